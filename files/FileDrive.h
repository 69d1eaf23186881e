// The drive and stream interfaces behind every mount: a drive is one mounted folder or
// archive, a stream one open file of it. The file system asks a mount's folder drive
// first and its archive drive second.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/IString.h"

class CFileFinder;

struct FileInfo
{
    int32_t isDirectory = 0;
    // MS-DOS date in the high 16 bits, time in the low 16 bits (local time); 0 when unknown.
    uint32_t dosDateTime = 0;
    // Low 32 bits of the size.
    uint32_t size = 0;
};

struct DirEntry
{
    CIString name;
    uint8_t isDirectory = 0;
};

// An input stream. Fields are filled when the stream is opened.
class CFileStream
{
public:
    virtual ~CFileStream() = default;
    virtual bool Seek(long position) = 0;
    virtual long Tell() = 0;
    virtual bool IsEof() = 0;
    // True only when all n bytes were delivered.
    virtual bool Read(void* buffer, uint32_t n) = 0;
    virtual void Unget(int character) = 0;
    // The stdio FILE of a local file; null for every other stream.
    virtual FILE* GetFile() { return nullptr; }
    virtual bool ReadChar(char& out) = 0;
    // Up to n bytes, as many as are there: the count delivered, 0 at the end. The input
    // handle fills its buffer with it, so a text reader costs one call per block rather
    // than one per character. Streams without a block read give characters one by one.
    virtual uint32_t ReadSome(void* buffer, uint32_t n);

    int32_t isDirectory = 0;
    uint32_t dosDateTime = 0;
    uint32_t size = 0;
    // Set when the data pass through a decompressor.
    uint8_t packed = 0;
};

// The stream of no file: what a closed input handle holds. One shared instance, never
// deleted; no drive hands it out.
class CNullStream : public CFileStream
{
public:
    bool Seek(long) override { return false; }
    long Tell() override { return -1; }
    bool IsEof() override { return true; }
    bool Read(void*, uint32_t) override { return false; }
    void Unget(int) override {}
    bool ReadChar(char&) override { return false; }
    uint32_t ReadSome(void*, uint32_t) override { return 0; }

    static CNullStream& Instance();
};

// An archive's empty member, folder or root. Whoever opens a file owns the stream it gets,
// so archives hand out a new one of these rather than the shared null stream: the file is
// there and open, and it simply holds no bytes.
class CEmptyStream : public CFileStream
{
public:
    CEmptyStream(int32_t directory, uint32_t dateTime);

    bool Seek(long position) override { return position == 0; }
    long Tell() override { return 0; }
    bool IsEof() override { return true; }
    // Only a request of 0 bytes is met.
    bool Read(void*, uint32_t n) override { return n == 0; }
    // Nothing was ever read, so nothing can go back.
    void Unget(int) override {}
    bool ReadChar(char&) override { return false; }
    uint32_t ReadSome(void*, uint32_t) override { return 0; }
};

// One mounted folder or archive. Paths within a drive begin with a backslash
// ("\hills\hill.scene"); the empty path is the drive's root.
class CFileDrive
{
public:
    virtual CFileStream* OpenFile(const CIString& path, bool binary) = 0;
    virtual bool Exists(const CIString& path) = 0;
    virtual bool FindFirst(CFileFinder& finder, DirEntry& out) = 0;
    virtual bool FindNext(CFileFinder& finder, DirEntry& out) = 0;
    virtual bool EndFind(CFileFinder&) { return true; }
    virtual bool GetFileInfo(const CIString& path, FileInfo& out) = 0;
    virtual ~CFileDrive() = default;

    uint8_t ok = 0;
    // Absolute path of the folder or archive, without a trailing separator.
    CIString path;
};
