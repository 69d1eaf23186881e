// Directory iteration: CFileFinder lists one folder of a mount (its folder drive first,
// then its archive), CDirectoryWalker one local folder of a directory drive for the copy
// and delete operations.
#pragma once

#include <cstdint>

#include "files/IString.h"
#include "platform/LocalFiles.h"

class CFileDrive;
class CMountPoint;

// The search record: filled by CFileSystem::FindFirst and handed to the drives, which
// keep their position in it.
class CFileFinder
{
public:
    // With a directory, a search starts at once.
    explicit CFileFinder(const char* directory = nullptr, const char* pattern = nullptr);
    ~CFileFinder();
    CFileFinder(const CFileFinder&) = delete;
    CFileFinder& operator=(const CFileFinder&) = delete;

    // directory is a logical path such as "globals\visefx"; a null or empty pattern lists
    // every name. An open search is ended first.
    bool FindFirst(const char* directory, const char* pattern = nullptr);
    // The next name (valid until the next call), or null at the end of the listing.
    const char* FindNext();
    bool IsDirectory() const;
    bool IsOpen() const { return mountPoint != nullptr; }

    // The directory drive's listing; kInvalidFindHandle when none.
    platform::LocalFindHandle findHandle = platform::kInvalidFindHandle;
    // A logical path until the search begins, then the path below the mount, with no
    // leading or trailing separator.
    CIString directory;
    // Empty lists every name.
    CIString pattern;
    // The entry returned last.
    CIString name;
    uint8_t isDirectory = 0;
    // Null while no search is open.
    CMountPoint* mountPoint = nullptr;
    // The drive the listing is on; null before the first entry.
    CFileDrive* drive = nullptr;
    // Position words of the ZAP drive.
    uintptr_t opaque0 = 0;
    uintptr_t opaque1 = 0;
};

// Lists one folder of a directory drive, without recursion. Symbolic links are reported
// as such so that the callers never walk or delete through them.
class CDirectoryWalker
{
public:
    CDirectoryWalker() = default;
    ~CDirectoryWalker();
    CDirectoryWalker(const CDirectoryWalker&) = delete;
    CDirectoryWalker& operator=(const CDirectoryWalker&) = delete;

    // directory is below the drive's folder (one leading separator is dropped); a null,
    // empty or "*" pattern lists every name.
    void Start(CFileDrive* drive, const char* directory, const char* pattern);
    // The next name, or null at the end (the walk is then closed).
    const char* Next();
    // Of the entry returned last: a folder (also when reached through a link).
    bool IsDirectory() const;
    // Of the entry returned last: a symbolic link itself.
    bool IsLink() const;

private:
    void Close();

    CFileDrive* m_drive = nullptr;
    platform::LocalFindHandle m_handle = platform::kInvalidFindHandle;
    CIString m_directory;
    CIString m_pattern;
    CIString m_name;
    uint8_t m_isDirectory = 0;
    uint8_t m_isLink = 0;
};
