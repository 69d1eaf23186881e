// The drive over a mounted local folder and the stream over one of its files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "files/FileDrive.h"

// A local file read through stdio. Owns its FILE.
class CStdioStream : public CFileStream
{
public:
    CStdioStream(FILE* file, const FileInfo& info);
    ~CStdioStream() override;
    CStdioStream(const CStdioStream&) = delete;
    CStdioStream& operator=(const CStdioStream&) = delete;

    bool Seek(long position) override;
    long Tell() override;
    bool IsEof() override;
    // One item of n bytes: a request of 0 bytes is false.
    bool Read(void* buffer, uint32_t n) override;
    void Unget(int character) override;
    FILE* GetFile() override { return m_file; }
    bool ReadChar(char& out) override;
    uint32_t ReadSome(void* buffer, uint32_t n) override;

private:
    FILE* m_file;
};

// A small local file read whole with one read(2) when opened: reads, seeks and character
// reads then work on memory, as the stdio stream would on the file. The descriptor stays
// open; GetFile hands out a stdio file at the stream's position and every later call goes
// through it.
class CLocalBufferStream : public CFileStream
{
public:
    // Files up to this size are read whole.
    static constexpr uint32_t kWholeReadLimit = 64 * 1024;

    // Takes the descriptor and the `count` bytes read from it.
    CLocalBufferStream(int descriptor, const FileInfo& info, std::unique_ptr<uint8_t[]> bytes,
                       uint32_t count);
    ~CLocalBufferStream() override;
    CLocalBufferStream(const CLocalBufferStream&) = delete;
    CLocalBufferStream& operator=(const CLocalBufferStream&) = delete;

    bool Seek(long position) override;
    long Tell() override;
    bool IsEof() override;
    bool Read(void* buffer, uint32_t n) override;
    void Unget(int character) override;
    FILE* GetFile() override;
    bool ReadChar(char& out) override;
    uint32_t ReadSome(void* buffer, uint32_t n) override;

private:
    int m_descriptor;
    // Set once GetFile was asked; from then on the stdio stream does the work.
    std::unique_ptr<CStdioStream> m_stdio;
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_count;
    long m_position = 0;
};

// A mounted folder. Every path is joined to the folder and folded, and one that would
// leave the folder is refused with a message.
class CDirectoryDrive : public CFileDrive
{
public:
    // path: absolute, without a trailing separator.
    explicit CDirectoryDrive(const char* folderPath);

    CFileStream* OpenFile(const CIString& path, bool binary) override;
    bool Exists(const CIString& path) override;
    bool FindFirst(CFileFinder& finder, DirEntry& out) override;
    bool FindNext(CFileFinder& finder, DirEntry& out) override;
    bool EndFind(CFileFinder&) override { return true; }
    bool GetFileInfo(const CIString& path, FileInfo& out) override;

private:
    // The folder joined with a path within it, folded; false (with the message) when it
    // would leave the folder.
    bool JoinInside(const CIString& pathWithin, CIString& joined) const;
};
