// ZAP, the engine's own archive: a packed tree of stored or raw-deflated files behind
// sorted directory tables. The drive maps the whole archive read-only and finds a member
// by binary searches; the writer builds an archive from a recorded set of used files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <zlib.h>

#include "files/FileDrive.h"
#include "files/IString.h"

class CUsedFileSet;
struct UsedFile;

// The last 20 bytes of an archive.
struct ZapTrailer
{
    static constexpr uint32_t kMagic = 0x20031031;
    static constexpr uint32_t kVersion = 4;
    static constexpr uint32_t kBytes = 20;

    uint32_t magic = 0;
    uint32_t version = 0;
    // Offset of the first directory table written.
    uint32_t dirTablesOffset = 0;
    uint32_t rootTableOffset = 0;
    // Bytes of the largest file table (entry offsets plus entries); never 0.
    uint32_t maxFileTableSize = 0;
};

// A mounted ".zap" archive. Lookups fill the values of the entry found last, so one
// drive must not be searched from two threads at once (the file system's lock sees to
// that); its streams read the shared view and may be used from any thread, but must be
// destroyed before the drive.
class CZapDrive : public CFileDrive
{
public:
    explicit CZapDrive(const CIString& archivePath);
    ~CZapDrive() override;
    CZapDrive(const CZapDrive&) = delete;
    CZapDrive& operator=(const CZapDrive&) = delete;

    CFileStream* OpenFile(const CIString& path, bool binary) override;
    bool Exists(const CIString& path) override;
    bool FindFirst(CFileFinder& finder, DirEntry& out) override;
    bool FindNext(CFileFinder& finder, DirEntry& out) override;
    bool EndFind(CFileFinder&) override { return true; }
    bool GetFileInfo(const CIString& path, FileInfo& out) override;

    const ZapTrailer& GetTrailer() const { return m_trailer; }

private:
    struct Mapping;

    bool Open();

    std::unique_ptr<Mapping> m_mapping;
    const uint8_t* m_view = nullptr;
    uint64_t m_viewSize = 0;
    ZapTrailer m_trailer;

    // The entry found last.
    int32_t m_foundIsDirectory = 0;
    uint32_t m_foundDosDateTime = 0;
    uint32_t m_foundSize = 0;
};

// A stored member, read straight from the archive's view.
class CZapStream : public CFileStream
{
public:
    CZapStream(const uint8_t* data, uint32_t size, uint32_t dosDateTime);

    bool Seek(long position) override;
    long Tell() override;
    bool IsEof() override;
    bool Read(void* buffer, uint32_t n) override;
    void Unget(int character) override;
    bool ReadChar(char& out) override;
    uint32_t ReadSome(void* buffer, uint32_t n) override;

private:
    const uint8_t* m_data;
    uint32_t m_position = 0;
};

// A raw-deflated member, inflated from the archive's view.
class CZapInflateStream : public CFileStream
{
public:
    CZapInflateStream(const uint8_t* packedData, uint32_t packedSize, uint32_t size, uint32_t dosDateTime);
    ~CZapInflateStream() override;
    CZapInflateStream(const CZapInflateStream&) = delete;
    CZapInflateStream& operator=(const CZapInflateStream&) = delete;

    // False when the inflater could not be initialised; such a stream is never handed out.
    bool IsReady() const { return m_ready; }

    bool Seek(long position) override;
    // Bytes delivered by the inflater; a pending character is not taken off.
    long Tell() override;
    bool IsEof() override;
    bool Read(void* buffer, uint32_t n) override;
    void Unget(int character) override;
    bool ReadChar(char& out) override;
    uint32_t ReadSome(void* buffer, uint32_t n) override;

private:
    bool Restart();

    z_stream m_zstream{};
    const uint8_t* m_packedData;
    uint32_t m_packedSize;
    int m_pending = -1;
    bool m_ready = false;
};

// One directory of the writer's tree.
struct ZapDirNode
{
    uint32_t dirTableOffset = 0;
    uint32_t fileTableOffset = 0;
    // Offset of this directory's entry within its parent's directory table.
    uint32_t entryOffset = 0;
    std::map<CIString, std::unique_ptr<ZapDirNode>> subdirs;
    std::map<CIString, UsedFile*> files;
};

// Writes the set's archive name (a temporary name given by the file system) from the
// set's records, in key order, and sets the set's written flag. On failure the file is
// removed and false returned, so the caller keeps the old archive.
bool WriteZapArchive(CUsedFileSet& set);

// Prints a writer's tree to the standard output; a debugging aid the writer never calls.
void DumpZapDirTree(const ZapDirNode& node);

// Tests only: the largest offset an archive may reach (4 GiB - 1 unless changed), so the
// refusal of oversized archives can be seen without writing gigabytes. 0 restores it.
void SetZapArchiveSizeLimitForTests(uint64_t limit);
