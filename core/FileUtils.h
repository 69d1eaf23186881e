// Plain file and folder routines on local paths (not mounts): deleting a folder tree,
// copying a file, testing for a file and reading a whole file. Packing and unpacking
// compressed stream files is in files/StreamFiles.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// 0 when the folder is gone, -1 when it could not be removed. A path shorter than 6
// characters is refused and 0 returned without touching anything. A symbolic link is
// removed itself, never what it points at; nothing on another device than the folder is
// entered; "/", the home folder and the program folder are refused (-1).
int32_t DeleteDirectoryTree(const char* path);

// 0 on success; 1 when source and target are the same file (under any spelling), when
// the source cannot be read or the target written.
int32_t CopyDiskFile(const char* source, const char* target);

// Whether a file-system search finds the path or pattern ('*' and '?' in its last part).
bool FileExists(const char* pathOrPattern);

// The file followed by a zero byte, or null when it cannot be opened or read. size (when
// given) receives the file's length.
std::unique_ptr<char[]> ReadWholeFile(const char* path, const char* mode, size_t* size = nullptr);
