// A lazily filled tree of folder listings below the root, keyed by lower-cased names, and
// the walk that turns a relative data path into a real path through it.
#include "platform/PathResolver.h"

#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace platform
{

// Walk drives the lookup: Split cuts the path into components, Find matches each one in the
// current FolderNode, and a node for the next folder is made on the way down. The tree and the
// scratch members are shared by all of these, and none of them takes the mutex itself; the public
// methods lock it before calling in.
struct PathResolver::Impl
{
    // A link whose target lies inside the root takes the kind of that target, so Walk treats it
    // like a plain file or folder. LinkOutside also stands for links that cannot be resolved at
    // all.
    enum class EntryKind : unsigned char
    {
        File,
        Folder,
        LinkOutside,
    };

    struct FolderNode;

    struct Entry
    {
        std::string name;
        EntryKind kind = EntryKind::File;
        std::unique_ptr<FolderNode> folder; // filled when the walk first descends into it
    };

    // Entries own their child nodes, so clearing byFoldedName frees the whole cached subtree and
    // leaves every Entry pointer into this folder dangling.
    struct FolderNode
    {
        std::string path;
        bool listed = false;
        // The folder's modification time when it was listed: a name missing from the
        // listing is looked up again once this has changed.
        struct timespec modified = {};
        std::unordered_map<std::string, std::vector<Entry>> byFoldedName;
    };

    static void AppendComponent(std::string& path, std::string_view name)
    {
        // The check keeps a root of "/" from giving "//maps": "/" plus "maps" becomes "/maps", and
        // "/srv" plus "maps" becomes "/srv/maps".
        if (path.empty() || path.back() != '/')
            path += '/';
        path.append(name.data(), name.size());
    }

    std::string root;
    bool valid = false;
    std::mutex mutex;
    std::unique_ptr<FolderNode> top;
    // Scratch space reused under the mutex, so cached lookups do not allocate.
    std::string key;
    // These are views into the caller's path, so they are good only during the call that ran
    // Split.
    std::vector<std::string_view> components;

    // The new top node is unlisted, so the next Find reads the disk again. The root must be set
    // before this runs, because its text is copied into the node.
    void Reset()
    {
        top = std::make_unique<FolderNode>();
        top->path = root;
    }

    bool IsInsideRoot(const char* canonical) const
    {
        const size_t length = root.size();
        // The test below would look for a '/' at index 1 and refuse "/etc", so this root is
        // handled apart.
        if (root == "/")
            return true;
        // The character after the prefix decides: with the root "/srv/data", "/srv/data/a" and
        // "/srv/data" itself pass, while "/srv/data2" does not.
        return strncmp(canonical, root.c_str(), length) == 0 &&
               (canonical[length] == '\0' || canonical[length] == '/');
    }

    EntryKind ClassifyLink(const std::string& fullPath) const
    {
        // realpath follows the whole chain of links, so the place finally reached is what gets
        // compared. It fails for dangling and looping links.
        char* target = realpath(fullPath.c_str(), nullptr);
        if (!target)
            return EntryKind::LinkOutside;
        const bool inside = IsInsideRoot(target);
        free(target);
        if (!inside)
            return EntryKind::LinkOutside;
        struct stat info = {};
        if (stat(fullPath.c_str(), &info) != 0)
            return EntryKind::LinkOutside;
        return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File;
    }

    void List(FolderNode& folder)
    {
        // Set before opendir, so a folder that cannot be opened counts as an empty listing and is
        // not opened again on each lookup, only after an invalidation or a changed modification
        // time.
        folder.listed = true;
        folder.byFoldedName.clear();
        // Read before the entries: if the folder changes during the scan, the stored time is the
        // older one and the next missing name causes a new listing.
        folder.modified = ReadModified(folder.path);
        DIR* dir = opendir(folder.path.c_str());
        if (!dir)
        {
            PlatformLog("Cannot list folder %s: %s\n", folder.path.c_str(), strerror(errno));
            return;
        }
        std::string fullPath;
        while (const dirent* item = readdir(dir))
        {
            if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
                continue;
            Entry entry;
            entry.name = item->d_name;
            fullPath = folder.path;
            AppendComponent(fullPath, entry.name);

            unsigned char type = item->d_type;
            // Some file systems do not report the type here. lstat does not follow links, so a
            // link is still recognised as one and goes through ClassifyLink; an entry that cannot
            // be examined is left out.
            if (type == DT_UNKNOWN)
            {
                struct stat info = {};
                if (lstat(fullPath.c_str(), &info) != 0)
                    continue;
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_LNK)
                entry.kind = ClassifyLink(fullPath);
            else
                entry.kind = type == DT_DIR ? EntryKind::Folder : EntryKind::File;

            std::string folded = entry.name;
            // Only A to Z are folded, whatever the locale, and bytes of UTF-8 sequences stay as
            // they are. Lookup must fold in exactly the same way, or names would not be found.
            for (char& c : folded)
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
            folder.byFoldedName[folded].push_back(std::move(entry));
        }
        closedir(dir);
        for (auto& [folded, variants] : folder.byFoldedName)
        {
            // readdir gives no fixed order. Sorting makes the front entry, which Lookup falls back
            // on, the first in byte order: "Data" comes before "data".
            if (variants.size() > 1)
                std::sort(variants.begin(), variants.end(),
                          [](const Entry& a, const Entry& b) { return a.name < b.name; });
        }
    }

    static struct timespec ReadModified(const std::string& path)
    {
        struct stat info = {};
        // A failed stat gives a zero time. A folder that vanished after it was listed therefore
        // counts as changed.
        if (stat(path.c_str(), &info) != 0)
            return {};
        return info.st_mtim;
    }

    static bool ChangedSinceListed(const FolderNode& folder)
    {
        const struct timespec now = ReadModified(folder.path);
        // Any difference counts, not only a later time, so a clock that was set back is noticed
        // too.
        return now.tv_sec != folder.modified.tv_sec || now.tv_nsec != folder.modified.tv_nsec;
    }

    // A hit costs no system call; the modification time is read only for a missing name. A name
    // deleted on disk is therefore still found until its folder is listed again. Listing again
    // frees the folder's old entries, so the lookup has to be repeated.
    Entry* Find(FolderNode& folder, std::string_view name)
    {
        if (!folder.listed)
            List(folder);
        Entry* entry = Lookup(folder, name);
        if (!entry && ChangedSinceListed(folder))
        {
            List(folder);
            entry = Lookup(folder, name);
        }
        return entry;
    }

    // The per-character loops below work on raw pointers: this is the hot path of every
    // file open, and it must stay cheap in unoptimised builds too.
    Entry* Lookup(FolderNode& folder, std::string_view name)
    {
        const char* in = name.data();
        const size_t length = name.size();
        key.resize(length);
        char* out = key.data();
        for (size_t i = 0; i < length; ++i)
        {
            const char c = in[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        const auto found = folder.byFoldedName.find(key);
        if (found == folder.byFoldedName.end())
            return nullptr;
        std::vector<Entry>& variants = found->second;
        // With a single candidate the spelling does not matter. With "Map.txt" and "map.txt" on
        // disk, a request for "map.txt" gets that file, and "MAP.TXT" gets "Map.txt".
        if (variants.size() == 1)
            return &variants.front();
        for (Entry& variant : variants)
        {
            if (variant.name == name)
                return &variant;
        }
        return &variants.front();
    }

    // Splits into components with "." dropped and ".." folded; false when the path is
    // absolute, holds a null character or climbs above the root.
    bool Split(std::string_view path, PathError& error)
    {
        components.clear();
        const char* text = path.data();
        const size_t length = path.size();
        // "C:\maps" and "c:maps" both count as having a drive; "ab:c" does not, since its second
        // character is not a colon.
        const bool hasDrive = length >= 2 && text[1] == ':' &&
                              ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
        if ((length > 0 && (text[0] == '/' || text[0] == '\\')) || hasDrive)
        {
            error = PathError::Absolute;
            return false;
        }
        size_t start = 0;
        // An empty path and a trailing separator give one empty component at the end, which is
        // dropped below; "a//b/" yields just a and b.
        while (start <= length)
        {
            size_t end = start;
            while (end < length && text[end] != '/' && text[end] != '\\')
            {
                // C calls would end the name at the null character and so open something other
                // than what was checked.
                if (text[end] == '\0')
                {
                    error = PathError::BadName;
                    return false;
                }
                ++end;
            }
            const size_t size = end - start;
            const char* component = text + start;
            start = end + 1;
            if (size == 0 || (size == 1 && component[0] == '.'))
                continue;
            if (size == 2 && component[0] == '.' && component[1] == '.')
            {
                // The check is made at each "..", so "a/../../b" is refused at the second one.
                if (components.empty())
                {
                    error = PathError::OutsideRoot;
                    return false;
                }
                // The dropped component is never looked up: "missing/../a" resolves as "a" even
                // when "missing" does not exist.
                components.pop_back();
                continue;
            }
            components.emplace_back(component, size);
        }
        return true;
    }

    void ForgetFolderOf(std::string_view path)
    {
        PathError error = PathError::None;
        // A path that cannot be split, or that names the root itself, has no holding folder below
        // the root, so the whole tree is dropped.
        if (!Split(path, error) || components.empty())
        {
            Reset();
            return;
        }
        // Only what is cached already is walked: nothing is listed to be forgotten.
        FolderNode* folder = top.get();
        // Stops before the last component: "maps/a.dat" ends at the node of "maps", and "a.dat"
        // stays at the top node.
        for (size_t i = 0; i + 1 < components.size(); ++i)
        {
            if (!folder->listed)
                return;
            Entry* entry = Lookup(*folder, components[i]);
            if (!entry || !entry->folder)
                return;
            folder = entry->folder.get();
        }
        folder->listed = false;
        folder->byFoldedName.clear();
    }

    // For creating "MAPS\new\a.dat" with "Maps" on disk, the walk stops at "new" with next at 1,
    // and the result is the root, then "Maps", then "new/a.dat".
    bool Walk(std::string_view path, bool forCreate, std::string& resolved, PathError& error)
    {
        if (!valid)
        {
            error = PathError::BadRoot;
            return false;
        }
        if (!Split(path, error))
            return false;

        // Folders know their own real path, so the result is put together once at the end.
        FolderNode* folder = top.get();
        const Entry* last = nullptr;
        const size_t count = components.size();
        size_t next = 0;
        while (next < count)
        {
            Entry* entry = Find(*folder, components[next]);
            if (!entry)
            {
                if (!forCreate)
                {
                    error = PathError::NotFound;
                    return false;
                }
                break;
            }
            // Tested before the end of the path is, so such a link is refused as the last
            // component too, also for creating.
            if (entry->kind == EntryKind::LinkOutside)
            {
                error = PathError::LinkOutsideRoot;
                return false;
            }
            ++next;
            if (next == count)
            {
                // The last component may be a file or a folder; no node is made for it, because
                // nothing is looked up inside.
                last = entry;
                break;
            }
            if (entry->kind != EntryKind::Folder)
            {
                error = PathError::NotADirectory;
                return false;
            }
            if (!entry->folder)
            {
                entry->folder = std::make_unique<FolderNode>();
                // Built from the parent's path and the name on disk, not the requested spelling. A
                // link to a folder keeps its own name here, not its target's.
                entry->folder->path = folder->path;
                AppendComponent(entry->folder->path, entry->name);
            }
            folder = entry->folder.get();
        }
        // Nothing can fail any more: resolved is written only now.
        resolved = folder->path;
        // With no components, as for "" or ".", last stays null and the result is the root itself.
        if (last)
            AppendComponent(resolved, last->name);
        // For creating, the first missing component and the rest as given.
        for (; next < count; ++next)
            AppendComponent(resolved, components[next]);
        error = PathError::None;
        return true;
    }
};

const char* GetPathErrorText(PathError error)
{
    switch (error)
    {
    case PathError::None:
        return "no error";
    case PathError::BadRoot:
        return "the root folder is not usable";
    case PathError::Absolute:
        return "absolute paths are not allowed";
    case PathError::OutsideRoot:
        return "the path leads above the root folder";
    case PathError::BadName:
        return "the path holds a null character";
    case PathError::NotFound:
        return "no such file or folder";
    case PathError::NotADirectory:
        return "a component of the path is not a folder";
    case PathError::LinkOutsideRoot:
        return "a symbolic link leads outside the root folder";
    }
    return "unknown error";
}

PathResolver::PathResolver(const std::string& rootFolder) : m_impl(std::make_unique<Impl>())
{
    // The root has to be canonical, because IsInsideRoot compares it with paths that realpath
    // returned.
    char* canonical = realpath(rootFolder.c_str(), nullptr);
    struct stat info = {};
    if (canonical && stat(canonical, &info) == 0 && S_ISDIR(info.st_mode))
    {
        m_impl->root = canonical;
        m_impl->valid = true;
    }
    else
    {
        PlatformLog("Cannot use %s as a root folder: %s\n", rootFolder.c_str(),
                    canonical ? "not a folder" : strerror(errno));
        // Kept only so that GetRoot has something to return; valid stays false and Walk refuses
        // every path with BadRoot.
        m_impl->root = rootFolder;
    }
    free(canonical);
    m_impl->Reset();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
PathResolver::~PathResolver() = default;

bool PathResolver::IsValid() const
{
    // Read without the mutex, like the root below: both are set in the constructor and not changed
    // afterwards.
    return m_impl->valid;
}

const std::string& PathResolver::GetRoot() const
{
    return m_impl->root;
}

bool PathResolver::Resolve(std::string_view path, std::string& resolved, PathError* error) const
{
    // Held for the whole walk, including any reading of the disk, since even this const method
    // fills the cache and uses the shared scratch space.
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    PathError why = PathError::None;
    const bool ok = m_impl->Walk(path, false, resolved, why);
    if (error)
        *error = why;
    return ok;
}

bool PathResolver::ResolveForCreate(std::string_view path, std::string& resolved, PathError* error) const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    PathError why = PathError::None;
    const bool ok = m_impl->Walk(path, true, resolved, why);
    if (error)
        *error = why;
    return ok;
}

void PathResolver::Invalidate()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->Reset();
}

void PathResolver::InvalidateFolderOf(std::string_view path)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->ForgetFolderOf(path);
}

} // namespace platform
