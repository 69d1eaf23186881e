// The drive over a mounted ".zip" archive: an ordered index of its entries built once at
// mount, and a stream per opened entry. The archive is mapped whole and read-only; each
// stream has its own ZIP reader over that mapping, so entries read independently.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "files/FileDrive.h"
#include "files/IString.h"
#include "platform/LocalFiles.h"
#include "platform/Threads.h"

struct ZipIndexEntry
{
    uint8_t isDirectory = 0;
    // MS-DOS date (high 16 bits) and time (low 16 bits) as the archive stores them.
    uint32_t dosDate = 0;
    // Uncompressed size.
    uint32_t size = 0;
    // Where the reader finds the entry again: its offset in the central directory and
    // its number.
    uint64_t entryOffset = 0;
    uint64_t entryNumber = 0;
};

class CZipDrive;

// Names are keyed with '\' separators and no trailing separator.
using ZipIndex = std::map<CIString, ZipIndexEntry>;

// One open entry. Must be destroyed before its drive (it reads the drive's mapping).
class CZipStream : public CFileStream
{
public:
    ~CZipStream() override;
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

    bool Seek(long position) override;
    // Bytes delivered by the reader; an ungot character is not subtracted.
    long Tell() override;
    bool IsEof() override;
    // A request of 0 bytes is true.
    bool Read(void* buffer, uint32_t n) override;
    void Unget(int character) override;
    bool ReadChar(char& out) override;
    uint32_t ReadSome(void* buffer, uint32_t n) override;

private:
    friend class CZipDrive;
    CZipStream(CZipDrive& drive, void* reader, const ZipIndexEntry& entry);
    bool Reopen();
    bool Skip(uint64_t count);

    CZipDrive* m_drive;
    // The minizip reader (unzFile) with the entry open; owned until it goes back to the
    // drive's idle readers.
    void* m_reader;
    uint64_t m_entryOffset;
    uint64_t m_entryNumber;
    int m_pending = -1;
};

class CZipDrive : public CFileDrive
{
public:
    // Names longer than this are skipped with a message instead of being cut.
    static constexpr size_t kMaxNameLength = 4095;

    // archivePath: absolute path of the archive. ok tells whether it opened and indexed.
    explicit CZipDrive(const char* archivePath);
    ~CZipDrive() override;
    CZipDrive(const CZipDrive&) = delete;
    CZipDrive& operator=(const CZipDrive&) = delete;

    // A new empty stream for an empty entry, a folder or the root.
    CFileStream* OpenFile(const CIString& path, bool binary) override;
    bool Exists(const CIString& path) override;
    bool FindFirst(CFileFinder& finder, DirEntry& out) override;
    bool FindNext(CFileFinder& finder, DirEntry& out) override;
    bool EndFind(CFileFinder&) override { return true; }
    bool GetFileInfo(const CIString& path, FileInfo& out) override;

    const ZipIndex& GetIndex() const { return m_index; }

private:
    friend class CZipStream;
    // Opening a reader searches the archive's end records; readers of closed streams are
    // kept and reused, so opening an entry costs only the entry's own headers.
    static constexpr size_t kMaxIdleReaders = 16;

    bool BuildIndex(void* reader);
    bool List(CFileFinder& finder, DirEntry& out, const CIString& currentName, bool currentIsDirectory);
    // An idle reader or a new one over the mapping; null when the archive cannot be read.
    void* TakeReader();
    void ReturnReader(void* reader);

    platform::LocalFileMapping m_mapping;
    ZipIndex m_index;
    // The entry a listing returned last, or the end.
    ZipIndex::const_iterator m_cursor;
    // Streams come and go outside the file system's lock.
    platform::CriticalSection m_readerLock;
    std::vector<void*> m_idleReaders;
};
