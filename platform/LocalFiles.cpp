// Local file services over POSIX. Every path goes through one lexical fold and one
// case-insensitive resolution (the literal spelling is tried first, then a cached walk of
// folder listings from "/"); every change made here tells that cache about it.
#include "platform/LocalFiles.h"

#include "platform/PathResolver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

// Turns loosely spelt paths into real ones and acts on them with plain POSIX calls. An operation
// gets its real path from localfiles::Resolve, asking with forCreate where the last name may still
// be missing, and then calls stat, open, rename and the like on the result. Functions that add,
// remove or rename a name finish with ForgetFolderOf, so that the one shared resolver does not
// answer later lookups from an outdated listing. A folder listing is a heap snapshot, the struct
// here, which FindFirstLocalFile fills and the caller steps through and must close.
struct LocalFind
{
    std::vector<LocalFindData> entries;
    // Index of the entry the next FindNextLocalFile call hands out; it starts at 1 in practice,
    // because FindFirstLocalFile has already returned entry 0.
    size_t next = 0;
};

namespace localfiles
{

PathResolver& SharedResolver()
{
    // Built on first use and shared by lookups and invalidations alike: a second resolver would
    // keep listings that ForgetFolderOf could not reach. Its root is "/", so callers pass paths
    // without the leading slash.
    static PathResolver resolver("/");
    return resolver;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Folds ASCII letters only, independent of the locale, so the bytes of a multi-byte UTF-8
// character pass through unchanged.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool ReadCurrentFolder(std::string& out)
{
    // PATH_MAX is a first guess, since a deeper current folder is possible. The buffer doubles
    // after each ERANGE; from 4096 bytes the eighth and last attempt uses 524288.
    std::string buffer(PATH_MAX, '\0');
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        if (getcwd(buffer.data(), buffer.size()))
        {
            // Going through c_str() cuts the string at the terminator and drops the padding zeros
            // behind it.
            out.assign(buffer.c_str());
            return true;
        }
        if (errno != ERANGE)
            return false;
        buffer.resize(buffer.size() * 2);
    }
    return false;
}

// Appends to what `parts` already holds, so a ".." in a relative path can remove components of the
// current folder split before it. The parts are views into `path`, whose storage must outlive
// them.
void SplitComponents(std::string_view path, std::vector<std::string_view>& parts)
{
    size_t start = 0;
    // A start equal to the size gives one empty part, which is skipped, and then ends the loop.
    // For "a/b" the starts are 0, 2 and then 4, past the size of 3.
    while (start <= path.size())
    {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            // A ".." with nothing left to remove is dropped, so "/../x" folds to "/x".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
}

// The lexical absolute form of a path with the given separator.
bool MakeFullPath(std::string_view path, char separator, std::string& out)
{
    // A null character would end the C string handed to the system early, and the call would act
    // on a different, shorter path.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    // Declared outside the block below because `parts` keeps views into it until the result is
    // joined.
    std::string current;
    std::vector<std::string_view> parts;
    if (!IsSeparator(path[0]))
    {
        if (!ReadCurrentFolder(current))
            return false;
        SplitComponents(current, parts);
    }
    SplitComponents(path, parts);

    std::string result;
    for (const std::string_view part : parts)
    {
        result += separator;
        result.append(part.data(), part.size());
    }
    // An empty result means the root, as for "/a/..", and needs its single separator. Otherwise a
    // trailing one is kept if the caller wrote it: "/a/b/" stays "/a/b/".
    if (result.empty() || IsSeparator(path.back()))
        result += separator;
    out = std::move(result);
    return true;
}

// The absolute POSIX spelling as given, without a trailing separator (except "/").
bool MakePosixPath(std::string_view path, std::string& out)
{
    if (!MakeFullPath(path, '/', out))
        return false;
    // With a trailing slash lstat would follow a symbolic link instead of describing it. The size
    // check keeps the root from becoming an empty string.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

bool Resolve(std::string_view path, std::string& real, bool forCreate)
{
    std::string posix;
    if (!MakePosixPath(path, posix))
        return false;
    struct stat info = {};
    // lstat rather than stat, so a link whose target is missing still counts as found and can be
    // deleted or renamed.
    if (lstat(posix.c_str(), &info) == 0)
    {
        real = std::move(posix);
        return true;
    }
    // Another case of the same letters is just as long, so a search could not help. Other errors
    // go on to the case-blind walk.
    if (errno == ENAMETOOLONG)
        return false;
    // The full path starts with '/', so cutting one character is valid even for the root, which
    // becomes an empty relative path.
    const std::string_view relative = std::string_view(posix).substr(1);
    return forCreate ? SharedResolver().ResolveForCreate(relative, real)
                     : SharedResolver().Resolve(relative, real);
}

// After a name below a folder appeared, vanished or changed.
void ForgetFolderOf(const std::string& real)
{
    // The root itself has no containing folder to forget.
    if (real.size() > 1)
        SharedResolver().InvalidateFolderOf(std::string_view(real).substr(1));
}

bool Exists(const std::string& real)
{
    struct stat info = {};
    return lstat(real.c_str(), &info) == 0;
}

uint32_t ToDosDateTime(time_t seconds)
{
    struct tm local = {};
    if (!localtime_r(&seconds, &local))
        return 0;
    const int year = local.tm_year + 1900;
    // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
    if (year < 1980 || year > 2107)
        return 0;
    // The day takes bits 0-4, the month bits 5-8 and the year the bits above. 15 March 2024 gives
    // 44 << 9 | 3 << 5 | 15 = 0x586F; tm_mon counts from 0, hence the + 1.
    const uint32_t date =
        static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored in steps of two to fit five bits. 14:30:10 gives 14 << 11 | 30 << 5 | 5 =
    // 0x73C5, so with the date above the result is 0x586F73C5.
    const uint32_t time =
        static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

// '*' any run, '?' one character, letters folded; "*.*" is every name, as it always was.
bool MatchListingPattern(std::string_view name, std::string_view pattern)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    size_t n = 0;
    size_t p = 0;
    // Where the latest '*' stands and where the text it covers ends. On a mismatch the star takes
    // one more character and matching resumes behind it. For "a*bc" and "abbc", the star first
    // covers nothing, 'c' fails against the second 'b', the star then takes the first 'b', and
    // "bc" matches the rest. Going back to the latest star is enough, so there is no recursion.
    size_t starPattern = std::string_view::npos;
    size_t starName = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && pattern[p] == '*')
        {
            starPattern = p++;
            starName = n;
        }
        else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n])))
        {
            ++p;
            ++n;
        }
        else if (starPattern != std::string_view::npos)
        {
            p = starPattern + 1;
            n = ++starName;
        }
        else
        {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool LessIgnoringCase(const LocalFindData& a, const LocalFindData& b)
{
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i)
    {
        const char x = FoldCase(a.name[i]);
        const char y = FoldCase(b.name[i]);
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    // Names equal but for case, such as "Data" and "data", fall back to the exact bytes, so the
    // order does not depend on how the folder was read.
    return a.name < b.name;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    // write may take fewer bytes than asked, so the loop advances by what was taken until nothing
    // remains.
    while (size > 0)
    {
        const ssize_t written = write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CopyBytes(int from, int to)
{
    std::vector<char> buffer(1 << 17);
    for (;;)
    {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Zero bytes mean the end of the source, the one way this loop succeeds.
        if (got == 0)
            return true;
        if (!WriteAll(to, buffer.data(), static_cast<size_t>(got)))
            return false;
    }
}

// "/a/b" gives "/a"; "/a" has its last slash at 0 and gives "/" rather than an empty string.
std::string ParentOf(const std::string& real)
{
    const size_t slash = real.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : real.substr(0, slash);
}

// Trailing separators are skipped first, so "data\New\" gives "New". The result is a view into
// `path`, and is empty when there are only separators.
std::string_view LastComponent(std::string_view path)
{
    while (!path.empty() && IsSeparator(path.back()))
        path.remove_suffix(1);
    size_t start = path.size();
    while (start > 0 && !IsSeparator(path[start - 1]))
        --start;
    return path.substr(start);
}

} // namespace localfiles

bool GetLocalFileAttributes(std::string_view path, LocalFileAttributes& out)
{
    std::string real;
    struct stat info = {};
    // Resolve accepts a link with a missing target, but stat follows it and fails, so such a link
    // is reported as not there.
    if (!localfiles::Resolve(path, real, false) || stat(real.c_str(), &info) != 0)
        return false;
    out.isDirectory = S_ISDIR(info.st_mode);
    out.readOnly = (info.st_mode & S_IWUSR) == 0;
    // The size wraps at 4 GiB: a 5 GiB file reports 1073741824.
    out.size = out.isDirectory ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
    out.dosDateTime = localfiles::ToDosDateTime(info.st_mtim.tv_sec);
    return true;
}

uint32_t GetLocalFileAttributeBits(std::string_view path)
{
    LocalFileAttributes attributes;
    if (!GetLocalFileAttributes(path, attributes))
        return kInvalidFileAttributes;
    uint32_t bits = 0;
    if (attributes.isDirectory)
        bits |= kFileAttributeDirectory;
    if (attributes.readOnly)
        bits |= kFileAttributeReadOnly;
    return bits ? bits : kFileAttributeNormal;
}

bool SetLocalFileAttributeBits(std::string_view path, uint32_t attributes)
{
    std::string real;
    struct stat info = {};
    if (!localfiles::Resolve(path, real, false) || stat(real.c_str(), &info) != 0)
        return false;
    // The mask drops the file type bits, which chmod does not take, and keeps the set-id and
    // sticky bits.
    mode_t mode = info.st_mode & 07777;
    // Read-only takes write permission from everyone, while clearing it gives it back to the owner
    // alone: 0664 becomes 0444 and then 0644.
    if (attributes & kFileAttributeReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(real.c_str(), mode) == 0;
}

bool GetLocalFileIdentity(std::string_view path, LocalFileIdentity& out, bool followLinks)
{
    std::string real;
    struct stat info = {};
    if (!localfiles::Resolve(path, real, false))
        return false;
    // Resolve leaves a final link unfollowed, so the choice is made here. With followLinks the
    // data describes the target and isLink comes out false.
    if ((followLinks ? stat(real.c_str(), &info) : lstat(real.c_str(), &info)) != 0)
        return false;
    out.device = static_cast<uint64_t>(info.st_dev);
    out.inode = static_cast<uint64_t>(info.st_ino);
    out.isLink = S_ISLNK(info.st_mode);
    out.isDirectory = S_ISDIR(info.st_mode);
    return true;
}

LocalFindHandle FindFirstLocalFile(std::string_view pattern, LocalFindData& out)
{
    // Splits after the last separator: "\data\*.txt" gives the folder "\data\" and the name
    // pattern "*.txt". Wildcards in the folder part are taken literally by Resolve's first lookup.
    size_t split = pattern.size();
    while (split > 0 && !localfiles::IsSeparator(pattern[split - 1]))
        --split;
    const std::string_view namePattern = pattern.substr(split);
    if (namePattern.empty())
        return kInvalidFindHandle;
    std::string_view folder = pattern.substr(0, split);
    // MakeFullPath refuses an empty path, so a bare pattern such as "*.txt" names the current
    // folder explicitly.
    if (folder.empty())
        folder = ".";
    std::string real;
    if (!localfiles::Resolve(folder, real, false))
        return kInvalidFindHandle;
    DIR* dir = opendir(real.c_str());
    if (!dir)
        return kInvalidFindHandle;

    // Owned here until release() passes it to the caller, so the return for an empty listing frees
    // it.
    auto find = std::make_unique<LocalFind>();
    std::string fullPath;
    while (const dirent* item = readdir(dir))
    {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || !localfiles::MatchListingPattern(name, namePattern))
            continue;
        LocalFindData entry;
        entry.name.assign(name.data(), name.size());
        unsigned char type = item->d_type;
        // The type from readdir normally spares a status call per entry. It is not enough when the
        // file system does not report it, or for a link, whose target must be looked at.
        if (type == DT_UNKNOWN || type == DT_LNK)
        {
            fullPath = real == "/" ? "" : real;
            fullPath += '/';
            fullPath += entry.name;
            struct stat info = {};
            // The entry may have vanished since readdir returned it; it is then left out.
            if (lstat(fullPath.c_str(), &info) != 0)
                continue;
            entry.isLink = S_ISLNK(info.st_mode);
            // A link with a missing target is still listed, as a link that is not a folder.
            if (entry.isLink)
                entry.isDirectory = stat(fullPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            else
                entry.isDirectory = S_ISDIR(info.st_mode);
        }
        else
        {
            entry.isDirectory = type == DT_DIR;
        }
        find->entries.push_back(std::move(entry));
    }
    closedir(dir);
    if (find->entries.empty())
        return kInvalidFindHandle;
    std::sort(find->entries.begin(), find->entries.end(), localfiles::LessIgnoringCase);
    out = find->entries[0];
    find->next = 1;
    return find.release();
}

bool FindNextLocalFile(LocalFindHandle handle, LocalFindData& out)
{
    if (!handle || handle->next >= handle->entries.size())
        return false;
    out = handle->entries[handle->next++];
    return true;
}

bool FindCloseLocalFile(LocalFindHandle handle)
{
    if (!handle)
        return false;
    delete handle;
    return true;
}

bool CreateLocalDirectory(std::string_view path)
{
    std::string real;
    if (!localfiles::Resolve(path, real, true))
        return false;
    // Resolving takes an existing name in its spelling on disk, so asking for "DATA" beside an
    // existing "data" is refused here instead of making a second folder.
    if (localfiles::Exists(real))
    {
        errno = EEXIST;
        return false;
    }
    const bool made = mkdir(real.c_str(), 0777) == 0;
    // Runs after the change, so that a lookup cannot cache the old listing again in between, and
    // also on failure, which may mean the cached listing no longer matches the disk.
    localfiles::ForgetFolderOf(real);
    return made;
}

bool RemoveLocalDirectory(std::string_view path)
{
    std::string real;
    if (!localfiles::Resolve(path, real, false))
        return false;
    const bool removed = rmdir(real.c_str()) == 0;
    localfiles::ForgetFolderOf(real);
    return removed;
}

bool DeleteLocalFile(std::string_view path)
{
    std::string real;
    struct stat info = {};
    // lstat makes a link to a folder count as a link, so it gets past the folder check below and
    // is unlinked itself.
    if (!localfiles::Resolve(path, real, false) || lstat(real.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    const bool deleted = unlink(real.c_str()) == 0;
    localfiles::ForgetFolderOf(real);
    return deleted;
}

bool CopyLocalFile(std::string_view source, std::string_view destination, bool overwrite)
{
    std::string from;
    std::string to;
    if (!localfiles::Resolve(source, from, false) || !localfiles::Resolve(destination, to, true))
        return false;
    // Opened without blocking: a named pipe or device would otherwise wait for a writer
    // forever before the check below could refuse it.
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    struct stat sourceInfo = {};
    // Checked on the open descriptor, so the file examined is the one that will be read. Once it
    // is known to be regular, blocking reads are restored for the copy.
    if (fstat(in, &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode) ||
        fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK) != 0)
    {
        close(in);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return false;
    }
    struct stat targetInfo = {};
    if (stat(to.c_str(), &targetInfo) == 0)
    {
        // The same file under another name, a read-only file or a folder is never replaced.
        const bool sameFile =
            targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino;
        if (sameFile || !overwrite || S_ISDIR(targetInfo.st_mode) || (targetInfo.st_mode & S_IWUSR) == 0)
        {
            close(in);
            errno = sameFile ? EINVAL : EEXIST;
            return false;
        }
    }

    // The copy is written beside the destination and renamed over it, so a failure
    // half-way never leaves a damaged destination behind.
    std::string temporary = to + ".copy-XXXXXX";
    // mkostemp writes the chosen name into the string, so the later rename and unlink use the real
    // one. Being in the destination's folder normally keeps it on the same file system, which
    // rename requires.
    const int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
    {
        close(in);
        return false;
    }
    // The first entry leaves the access time alone; the second carries over the source's
    // last-write time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.st_mtim};
    // The order matters: writing bytes would update the last-write time again, so it is set last.
    bool copied = localfiles::CopyBytes(in, out) && fchmod(out, sourceInfo.st_mode & 07777) == 0 &&
                  futimens(out, times) == 0;
    close(in);
    // close stands first so that it runs even after a failed copy; it may also report a write
    // error that came late.
    copied = close(out) == 0 && copied;
    if (copied)
        copied = rename(temporary.c_str(), to.c_str()) == 0;
    if (!copied)
        unlink(temporary.c_str());
    localfiles::ForgetFolderOf(to);
    return copied;
}

bool MoveLocalFile(std::string_view source, std::string_view destination, bool replaceExisting)
{
    std::string from;
    std::string to;
    if (!localfiles::Resolve(source, from, false) || !localfiles::Resolve(destination, to, true))
        return false;
    // Resolving ignores case, so moving "/g/Save.dat" to "/g/save.dat" finds the source as its own
    // destination. The target is then rebuilt from the source's folder and the requested name.
    if (to == from)
    {
        // Only the case of the name changes: the new spelling is used as given.
        const std::string_view name = localfiles::LastComponent(destination);
        to = localfiles::ParentOf(from);
        if (to != "/")
            to += '/';
        to.append(name.data(), name.size());
    }
    struct stat sourceInfo = {};
    struct stat targetInfo = {};
    if (lstat(from.c_str(), &sourceInfo) != 0)
        return false;
    if (lstat(to.c_str(), &targetInfo) == 0)
    {
        // On a file system that ignores case, the new spelling finds the source itself. Comparing
        // device and inode lets that rename through instead of reporting an existing file.
        const bool sameFile =
            targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino;
        if (!sameFile && (!replaceExisting || S_ISDIR(targetInfo.st_mode)))
        {
            errno = EEXIST;
            return false;
        }
    }
    // rename does not cross file systems; such a move fails, and no copy is tried in its place.
    const bool moved = rename(from.c_str(), to.c_str()) == 0;
    localfiles::ForgetFolderOf(from);
    localfiles::ForgetFolderOf(to);
    return moved;
}

bool GetFullLocalPath(std::string_view path, std::string& out)
{
    return localfiles::MakeFullPath(path, '\\', out);
}

bool ResolveLocalPath(std::string_view path, std::string& real, bool forCreate)
{
    return localfiles::Resolve(path, real, forCreate);
}

FILE* OpenLocalFile(std::string_view path, const char* mode)
{
    if (!mode || !mode[0])
        return nullptr;
    // "r+" counts as reading too, as it also needs an existing file. Modes such as "w" and "a"
    // resolve for creation.
    const bool reading = mode[0] == 'r';
    std::string real;
    if (!localfiles::Resolve(path, real, !reading))
        return nullptr;
    // 't' means nothing here: text is read byte for byte.
    std::string posixMode;
    for (const char* c = mode; *c; ++c)
    {
        if (*c != 't')
            posixMode += *c;
    }
    // Must be asked before fopen, which creates the file. The folder's listing is dropped only for
    // a new name, since rewriting an existing file does not change it.
    const bool existed = reading || localfiles::Exists(real);
    FILE* file = fopen(real.c_str(), posixMode.c_str());
    if (file && !existed)
        localfiles::ForgetFolderOf(real);
    return file;
}

int OpenLocalDescriptorForReading(std::string_view path, LocalFileAttributes& attributes)
{
    // The path as given usually names the file exactly; the case-blind search runs only
    // when it does not.
    std::string real;
    if (!localfiles::MakePosixPath(path, real))
        return -1;
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing name is worth a search; a refusal such as lacking permission is final.
    if (fd < 0 && errno == ENOENT)
    {
        if (!localfiles::Resolve(path, real, false))
            return -1;
        fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat info = {};
    // Opening a folder for reading succeeds on POSIX systems, so it has to be turned away here.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        close(fd);
        return -1;
    }
    attributes.isDirectory = false;
    attributes.readOnly = (info.st_mode & S_IWUSR) == 0;
    attributes.size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
    attributes.dosDateTime = localfiles::ToDosDateTime(info.st_mtim.tv_sec);
    return fd;
}

FILE* OpenLocalFileForReading(std::string_view path, LocalFileAttributes& attributes)
{
    const int fd = OpenLocalDescriptorForReading(path, attributes);
    if (fd < 0)
        return nullptr;
    // fdopen takes over the descriptor only when it succeeds; after a failure it must be closed
    // here.
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

bool ReadLocalDescriptor(int descriptor, void* buffer, size_t size)
{
    auto* at = static_cast<char*>(buffer);
    while (size > 0)
    {
        const ssize_t got = read(descriptor, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file before `size` bytes arrived, and counts as failure; the
        // buffer may then be partly filled. A size of 0 succeeds without reading.
        if (got <= 0)
            return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

FILE* LocalDescriptorAsFile(int descriptor, long offset)
{
    // Moved before the stream exists, so no buffered data can disagree with the position.
    if (lseek(descriptor, offset, SEEK_SET) < 0)
        return nullptr;
    return fdopen(descriptor, "rb");
}

void CloseLocalDescriptor(int descriptor)
{
    // Accepts the -1 of a failed open, so callers need not test for it.
    if (descriptor >= 0)
        close(descriptor);
}

LocalFileMapping::~LocalFileMapping()
{
    Close();
}

bool LocalFileMapping::Open(std::string_view path)
{
    // Releases an earlier mapping first; if this Open then fails, the object is left closed rather
    // than holding the old file.
    Close();
    std::string real;
    if (!localfiles::Resolve(path, real, false))
        return false;
    const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(fd);
        return false;
    }
    // mmap refuses a length of zero, so an empty file skips it and keeps the null pointer and zero
    // size; m_open alone tells it from a closed mapping.
    if (info.st_size > 0)
    {
        void* data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
        {
            close(fd);
            return false;
        }
        m_data = static_cast<const uint8_t*>(data);
        m_size = static_cast<size_t>(info.st_size);
    }
    // The mapping stays valid without the descriptor, so none is held while the file is open.
    close(fd);
    m_open = true;
    return true;
}

void LocalFileMapping::Close()
{
    // An empty or closed mapping has nothing to unmap. The fields are reset below, so the
    // destructor may call Close again after an explicit one.
    if (m_data)
        munmap(const_cast<uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_open = false;
}

void ForgetLocalFileCache()
{
    localfiles::SharedResolver().Invalidate();
}

} // namespace platform
