// Local file services for the file system: attributes, listings, folders, copies, renames,
// full paths, whole-file mappings and stdio opens. Paths may be written the Windows way:
// '\' and '/' both separate, each component is matched on disk without regard to case
// (the exact spelling first), and "/" is the only root (no drive letters, no UNC roots).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform
{

// The Windows attribute bits the engine stores or asks for. Only the read-only bit is
// kept on disk (as the owner's write permission); the others are reported, never set.
constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

struct LocalFileAttributes
{
    bool isDirectory = false;
    bool readOnly = false;
    // Low 32 bits of the size; 0 for a folder.
    uint32_t size = 0;
    // Last-write time in local time: MS-DOS date in the high 16 bits, time in the low 16
    // bits; 0 before 1980 or when it cannot be converted.
    uint32_t dosDateTime = 0;
};

// Follows symbolic links, like the Windows call it replaces. False when nothing is there.
bool GetLocalFileAttributes(std::string_view path, LocalFileAttributes& out);
// kFileAttributeDirectory and/or kFileAttributeReadOnly, kFileAttributeNormal when
// neither applies, kInvalidFileAttributes when nothing is there.
uint32_t GetLocalFileAttributeBits(std::string_view path);
// Applies the read-only bit (clears or restores write permission); other bits are ignored.
bool SetLocalFileAttributeBits(std::string_view path, uint32_t attributes);

// What lstat (or stat, when following links) tells about one path: enough to see that two
// spellings name one file, to stay on one device, and never to walk through a link.
struct LocalFileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool isLink = false;
    bool isDirectory = false;
};
bool GetLocalFileIdentity(std::string_view path, LocalFileIdentity& out, bool followLinks);

// Folder listing. The pattern is a path whose last component may hold '*' and '?'
// (matched without regard to case; "*" and "*.*" match every name), for example
// "\home\me\data\*.*". "." and ".." are never listed. The listing is read whole at the
// first call and sorted by name ignoring case, so deleting the listed entries while
// walking it is safe.
struct LocalFindData
{
    std::string name;
    // The entry, or what a symbolic link leads to, is a folder.
    bool isDirectory = false;
    // The entry itself is a symbolic link.
    bool isLink = false;
};
struct LocalFind;
using LocalFindHandle = LocalFind*;
constexpr LocalFindHandle kInvalidFindHandle = nullptr;

// kInvalidFindHandle when the folder cannot be listed or no name matches.
LocalFindHandle FindFirstLocalFile(std::string_view pattern, LocalFindData& out);
// False at the end of the listing (the handle stays open until FindCloseLocalFile).
bool FindNextLocalFile(LocalFindHandle handle, LocalFindData& out);
// False for kInvalidFindHandle.
bool FindCloseLocalFile(LocalFindHandle handle);

// One folder; fails when it exists already or its parent is missing.
bool CreateLocalDirectory(std::string_view path);
// An empty folder only.
bool RemoveLocalDirectory(std::string_view path);
// A file or a symbolic link (the link itself, never its target); never a folder.
bool DeleteLocalFile(std::string_view path);
// Copies the bytes, the permission bits and the last-write time, replacing an existing
// destination when overwrite is set (never a read-only one or a folder). Refuses to copy
// a file onto itself under any spelling (a link or another case would otherwise truncate
// the source). The copy is renamed into place, so a failed copy leaves the old file.
bool CopyLocalFile(std::string_view source, std::string_view destination, bool overwrite);
// Renames or moves a file or folder; an existing destination is replaced only when
// replaceExisting is set (and never when it is a folder).
bool MoveLocalFile(std::string_view source, std::string_view destination, bool replaceExisting);

// The absolute form of a path without touching the disk: relative paths are taken from the
// current folder, "." and ".." are folded (".." stops at the root) and every separator
// becomes '\', so "data/../x" gives "\home\me\x". A trailing separator is kept. False
// for an empty path or a null character.
bool GetFullLocalPath(std::string_view path, std::string& out);

// The real POSIX path of an existing file or folder (case resolved on disk). With
// forCreate the first missing component and everything after it are kept as spelt.
bool ResolveLocalPath(std::string_view path, std::string& real, bool forCreate = false);

// fopen of a Windows-style path. Reading modes need the file to exist; writing modes
// create it as spelt inside the resolved folder. Text and binary modes read the same
// bytes: callers that care about CR LF handle it themselves.
FILE* OpenLocalFile(std::string_view path, const char* mode);
// Opens an existing file for reading (binary or text alike) and fills `attributes` from
// the open file itself: one open and one status call where asking first and opening
// after takes several. Null for a folder or when nothing is there.
FILE* OpenLocalFileForReading(std::string_view path, LocalFileAttributes& attributes);
// The same answering the open descriptor, or -1.
int OpenLocalDescriptorForReading(std::string_view path, LocalFileAttributes& attributes);
// Reads exactly `size` bytes at the descriptor's position with read(2); false on an error
// or an early end.
bool ReadLocalDescriptor(int descriptor, void* buffer, size_t size);
// A stdio file over the descriptor, positioned at `offset`, owning the descriptor from
// then on. Null on failure, the descriptor still the caller's.
FILE* LocalDescriptorAsFile(int descriptor, long offset);
void CloseLocalDescriptor(int descriptor);

// A whole file mapped read-only, held from Open to Close (or destruction). An empty file
// maps as size 0 with a null data pointer and counts as open.
class LocalFileMapping
{
public:
    LocalFileMapping() = default;
    ~LocalFileMapping();
    LocalFileMapping(const LocalFileMapping&) = delete;
    LocalFileMapping& operator=(const LocalFileMapping&) = delete;

    bool Open(std::string_view path);
    void Close();

    bool IsOpen() const { return m_open; }
    const uint8_t* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_open = false;
};

// Forgets every cached folder listing: for tests, and after the game's folders were
// changed behind the file system's back.
void ForgetLocalFileCache();

} // namespace platform
