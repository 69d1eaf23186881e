// The lstat-based folder walk over descriptors: each folder is opened with O_NOFOLLOW
// and checked against what lstat saw before it is listed.
#include "platform/FolderWalk.h"

#include "platform/LocalFiles.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace folderwalk
{

// Deeper trees are not walked: each level keeps one folder open.
constexpr int32_t kMaxDepth = 256;

FolderEntryType TypeOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return FolderEntryType::Link;
    if (S_ISDIR(mode))
        return FolderEntryType::Folder;
    if (S_ISREG(mode))
        return FolderEntryType::File;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FolderEntryType::Device;
    return FolderEntryType::Other;
}

bool Describe(int parent, const std::string& name, const std::string& path, uint64_t rootDevice,
              int32_t depth, FolderEntry& out)
{
    struct stat info = {};
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    out.name = name;
    out.path = path;
    out.type = TypeOf(info.st_mode);
    out.device = static_cast<uint64_t>(info.st_dev);
    out.inode = static_cast<uint64_t>(info.st_ino);
    out.sameDevice = depth == 0 || out.device == rootDevice;
    out.depth = depth;
    out.parentDescriptor = parent;
    return true;
}

// Reports the entry and, when the visitor asks, everything below it.
void Visit(FolderEntry& entry, uint64_t rootDevice, FolderWalkVisitor& visitor)
{
    if (!visitor.OnEntry(entry) || entry.type != FolderEntryType::Folder)
        return;
    if (entry.depth >= kMaxDepth)
    {
        visitor.OnError(entry);
        return;
    }
    const int folder =
        openat(entry.parentDescriptor, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info = {};
    if (folder < 0 || fstat(folder, &info) != 0 || static_cast<uint64_t>(info.st_dev) != entry.device ||
        static_cast<uint64_t>(info.st_ino) != entry.inode)
    {
        // Gone, or swapped for something else since it was looked at.
        if (folder >= 0)
            close(folder);
        visitor.OnError(entry);
        return;
    }
    std::vector<std::string> names;
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* stream = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!stream)
    {
        if (listing >= 0)
            close(listing);
        close(folder);
        visitor.OnError(entry);
        return;
    }
    while (const dirent* item = readdir(stream))
    {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(stream);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names)
    {
        FolderEntry child;
        const std::string path = entry.path == "/" ? "/" + name : entry.path + "/" + name;
        if (Describe(folder, name, path, rootDevice, entry.depth + 1, child))
            Visit(child, rootDevice, visitor);
    }
    visitor.OnFolderDone(entry);
    close(folder);
}

} // namespace folderwalk

bool WalkFolder(std::string_view path, FolderWalkVisitor& visitor)
{
    std::string real;
    if (!ResolveLocalPath(path, real, false))
        return false;
    std::string parentPath = "/";
    std::string name = ".";
    if (real != "/")
    {
        const size_t slash = real.rfind('/');
        parentPath = slash == 0 ? "/" : real.substr(0, slash);
        name = real.substr(slash + 1);
    }
    const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    FolderEntry root;
    const bool found = folderwalk::Describe(parent, name, real, 0, 0, root);
    if (found)
        folderwalk::Visit(root, root.device, visitor);
    close(parent);
    return found;
}

bool RemoveFolderEntry(const FolderEntry& entry)
{
    if (entry.parentDescriptor < 0 || entry.name.empty() || entry.name == "." || entry.name == "..")
        return false;
    const int flags = entry.type == FolderEntryType::Folder ? AT_REMOVEDIR : 0;
    return unlinkat(entry.parentDescriptor, entry.name.c_str(), flags) == 0;
}

std::string GetHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buffer(16384);
    struct passwd record = {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

} // namespace platform
