// File utilities over the platform's local file services. Folder removal walks with
// lstat and refuses the folders whose loss would be a disaster; copies compare file
// identities rather than spellings.
#include "core/FileUtils.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "platform/FolderWalk.h"
#include "platform/LocalFiles.h"
#include "platform/SystemInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fileutils
{

// Block size of the copy.
constexpr size_t kCopyBlock = 512;

// Inode numbers are unique only within one device, so both fields must match. Two spellings of one
// path, or two hard links to one file, therefore compare equal.
bool SameIdentity(const platform::LocalFileIdentity& a, const platform::LocalFileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// Removes what the walk reports, children before their folder. "/", the home folder
// and the program folder are never removed, wherever they appear in the tree.
class TreeRemover : public platform::FolderWalkVisitor
{
public:
    // Records the protected folders by identity rather than by path text, so IsProtected
    // recognises them however the walk spells them. An empty path adds nothing to the list.
    TreeRemover()
    {
        std::vector<std::string> paths = {"/", platform::GetHomeFolder(), platform::GetExecutableFolder()};
        if (gProgramFolder[0])
            paths.push_back(gProgramFolder);
        for (const std::string& path : paths)
        {
            platform::LocalFileIdentity identity;
            if (!path.empty() && platform::GetLocalFileIdentity(path, identity, true))
                m_protected.push_back(identity);
        }
    }

    // The result tells the walk whether to go into the entry. It is true only for a folder that
    // may be emptied, whose own removal waits for OnFolderDone; files and links are removed here
    // at once.
    bool OnEntry(const platform::FolderEntry& entry) override
    {
        if (entry.type == platform::FolderEntryType::Folder)
        {
            if (IsProtected(entry))
            {
                ConsolePrint(COLOR_RED, "DeleteDirectoryTree refuses to delete %s", entry.path.c_str());
                failed = true;
                return false;
            }
            if (!entry.sameDevice)
            {
                // A file system mounted inside the tree is not ours to empty.
                ConsolePrint(COLOR_RED, "DeleteDirectoryTree does not enter %s: another device",
                             entry.path.c_str());
                failed = true;
                return false;
            }
            return true;
        }
        // Depth 0 is the path the caller passed. A link there passes this test and is removed
        // below like any other link.
        if (entry.depth == 0 && entry.type != platform::FolderEntryType::Link)
        {
            // Not a folder: nothing to do with a tree.
            failed = true;
            return false;
        }
        if (!platform::RemoveFolderEntry(entry))
            failed = true;
        return false;
    }

    // A folder has to be empty before the file system lets it go, so its removal comes after that
    // of its contents.
    void OnFolderDone(const platform::FolderEntry& folder) override
    {
        if (!platform::RemoveFolderEntry(folder))
            failed = true;
    }

    void OnError(const platform::FolderEntry&) override { failed = true; }

    // Once set it stays set, so a single refused or failed entry makes DeleteDirectoryTree return
    // -1, even if other entries are already gone.
    bool failed = false;

private:
    bool IsProtected(const platform::FolderEntry& folder) const
    {
        for (const platform::LocalFileIdentity& identity : m_protected)
        {
            if (identity.device == folder.device && identity.inode == folder.inode)
                return true;
        }
        return false;
    }

    std::vector<platform::LocalFileIdentity> m_protected;
};

} // namespace fileutils

int32_t DeleteDirectoryTree(const char* path)
{
    // Counts characters of the path as given: "/home" has five and returns 0 here, while "/tmp/a"
    // has six and goes on to the walk.
    if (!path || std::strlen(path) < 6)
        return 0;
    fileutils::TreeRemover remover;
    const bool found = platform::WalkFolder(path, remover);
    // Comes before the result is judged, because a walk that failed may still have removed files
    // that the cache remembers.
    platform::ForgetLocalFileCache();
    if (!found || remover.failed)
        return -1;
    return 0;
}

int32_t CopyDiskFile(const char* source, const char* target)
{
    if (!source || !target)
        return 1;
    platform::LocalFileIdentity from;
    platform::LocalFileIdentity to;
    // Has to run before the target is opened: "wb" truncates, so copying a file onto itself would
    // empty it before the first read. When the target does not exist yet its identity lookup
    // fails, and the copy goes ahead.
    if (platform::GetLocalFileIdentity(source, from, true) &&
        platform::GetLocalFileIdentity(target, to, true) && fileutils::SameIdentity(from, to))
        return 1;
    FILE* in = platform::OpenLocalFile(source, "rb");
    if (!in)
        return 1;
    FILE* out = platform::OpenLocalFile(target, "wb");
    if (!out)
    {
        std::fclose(in);
        return 1;
    }
    char block[fileutils::kCopyBlock];
    bool ok = true;
    for (;;)
    {
        const size_t got = std::fread(block, 1, sizeof(block), in);
        if (got > 0 && std::fwrite(block, 1, got, out) != got)
        {
            ok = false;
            break;
        }
        // A short block means either the end of the file or a read error, and ferror tells them
        // apart. A 1300-byte file is read as 512, 512 and 276 bytes; a 1024-byte file needs a
        // third read that returns 0.
        if (got < sizeof(block))
        {
            ok = std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    // Closing flushes what is still buffered, so a full disk may show up only here. fclose stands
    // first in the expression so that it runs even when the copy has already failed.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        ConsolePrint(COLOR_RED, "CopyDiskFile failed to copy %s to %s", source, target);
    return ok ? 0 : 1;
}

bool FileExists(const char* pathOrPattern)
{
    if (!pathOrPattern || !*pathOrPattern)
        return false;
    platform::LocalFindData data;
    const platform::LocalFindHandle handle = platform::FindFirstLocalFile(pathOrPattern, data);
    if (handle == platform::kInvalidFindHandle)
        return false;
    // Only a successful search has a handle to close; the entry found is not looked at.
    platform::FindCloseLocalFile(handle);
    return true;
}

std::unique_ptr<char[]> ReadWholeFile(const char* path, const char* mode, size_t* size)
{
    if (!path)
        return nullptr;
    FILE* file = platform::OpenLocalFile(path, mode && *mode ? mode : "rb");
    if (!file)
        return nullptr;
    // Stays -1 if the seek fails, so a failed seek and a failed ftell are both caught by the next
    // test.
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
    {
        std::fclose(file);
        return nullptr;
    }
    // The extra byte holds the terminator, so an empty file gives a one-byte buffer containing
    // zero rather than null.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(length) + 1]);
    const size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(length), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return nullptr;
    // A file that shrank while it was read ends where its data ended.
    buffer[got] = 0;
    // Receives the bytes actually read, not the length measured before. Every failure returns
    // earlier and leaves the caller's variable untouched.
    if (size)
        *size = got;
    return buffer;
}
