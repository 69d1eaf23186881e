// A folder walk that looks at every entry with lstat: symbolic links are reported as
// links and never followed, devices and other special files are reported as such, and
// every entry says whether it lies on the walk's starting device. Entries can be removed
// while they are reported, relative to their open parent folder, so a folder swapped for
// a link during the walk is not walked through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform
{

enum class FolderEntryType
{
    File,
    Folder,
    Link,
    // A character or block device.
    Device,
    // A pipe or socket.
    Other,
};

struct FolderEntry
{
    // The name on disk, and the full POSIX path.
    std::string name;
    std::string path;
    FolderEntryType type = FolderEntryType::Other;
    uint64_t device = 0;
    uint64_t inode = 0;
    // On the device of the walk's starting folder.
    bool sameDevice = true;
    // 0 for the starting entry, 1 for its entries and so on.
    int32_t depth = 0;
    // The open parent folder, valid while the entry is reported.
    int parentDescriptor = -1;
};

class FolderWalkVisitor
{
public:
    virtual ~FolderWalkVisitor() = default;
    // Every entry, the starting one first. Answer true to enter a folder; links and
    // anything that is not a folder are never entered.
    virtual bool OnEntry(const FolderEntry& entry) = 0;
    // After the entries of a folder that was entered (the folder is still reported with
    // its parent open).
    virtual void OnFolderDone(const FolderEntry&) {}
    // A folder that was to be entered could not be listed.
    virtual void OnError(const FolderEntry&) {}
};

// Walks from a path (matched without regard to case, like every local path); its entries
// are reported sorted by name. False when the starting path does not exist.
bool WalkFolder(std::string_view path, FolderWalkVisitor& visitor);

// Removes a reported entry: a folder (which must be empty by then) with rmdir, anything
// else with unlink (a link itself, never what it points at). The cached folder listings
// of the local file services are not told: call ForgetLocalFileCache after a removal walk.
bool RemoveFolderEntry(const FolderEntry& entry);

// The current user's home folder ($HOME, else the user database); empty when unknown.
std::string GetHomeFolder();

} // namespace platform
