// The ZAP drive, its two streams and the archive writer. Every number of an archive goes
// through one bounds-checked reader: a damaged table keeps the archive from mounting, a
// member whose bytes lie outside the data opens nothing, and nothing reads past the map.
#include "files/ZapDrive.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "core/ByteOrder.h"
#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/PathRules.h"
#include "platform/LocalFiles.h"

namespace zapdrive
{

// Two 16-bit counts and the 32-bit offset of the file table. Entry offsets of a directory table
// are counted from behind this head.
constexpr uint32_t kDirHeadBytes = 8;
// Five 32-bit numbers (20 bytes), the deflated flag and three padding bytes make 24. ReadFile and
// WriteFileTables both walk exactly this layout, so a change here must be made in both.
constexpr uint32_t kFileRecordBytes = 24;
constexpr uint32_t kOffsetBytes = 4;
// The length of a stored name is one byte, so 255 is the most it can express.
constexpr uint32_t kMaxNameBytes = 255;
// The largest count a 16-bit field can hold. With 65536 entries the cast in WriteDirTables would
// store 0.
constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kSkipChunk = 16384;
// The archive stores its offsets as 32-bit numbers, so no byte may lie beyond what such an offset
// can reach.
constexpr uint64_t kDefaultSizeLimit = 0xFFFFFFFFull;

// Checked by WriteBytes before each write. SetZapArchiveSizeLimitForTests replaces it.
uint64_t gSizeLimit = kDefaultSizeLimit;

// Little-endian reads over the view up to an end offset; a read that would pass the end
// fails and reads nothing.
class ZapReader
{
public:
    // The position is taken as it comes, even beyond the end, because it is often computed from
    // numbers in the archive. Left then gives 0 and the first read fails.
    ZapReader(const uint8_t* view, uint64_t end, uint64_t position)
        : m_view(view), m_end(end), m_position(position)
    {
    }

    // The comparison comes before the subtraction because both values are unsigned: with end 100
    // and position 120 the difference would wrap to a huge count instead of 0.
    uint64_t Left() const { return m_position < m_end ? m_end - m_position : 0; }

    // Compares n with the bytes left rather than adding n to the position, so a large n cannot
    // wrap past the test. With end 100 and position 98, a 4-byte request finds 2 left, fails and
    // leaves the position at 98. The pointer given back leads into the view; nothing is copied.
    bool Bytes(uint64_t n, const uint8_t*& out)
    {
        if (n > Left())
            return false;
        out = m_view + m_position;
        m_position += n;
        return true;
    }

    bool U8(uint8_t& value)
    {
        const uint8_t* p;
        if (!Bytes(1, p))
            return false;
        value = p[0];
        return true;
    }

    bool U16(uint16_t& value)
    {
        const uint8_t* p;
        if (!Bytes(2, p))
            return false;
        value = GetLe16(p);
        return true;
    }

    bool U32(uint32_t& value)
    {
        const uint8_t* p;
        if (!Bytes(4, p))
            return false;
        value = GetLe32(p);
        return true;
    }

    // A name: its length byte (1 to 255) and its bytes.
    bool Name(std::string_view& name)
    {
        // The length byte is consumed before the name is tested, so after a failure the reader
        // stands somewhere inside the entry. Callers give up on the entry at that point.
        uint8_t length;
        const uint8_t* p;
        if (!U8(length) || length == 0 || !Bytes(length, p))
            return false;
        // The name refers to bytes of the mapping and has no terminating zero. It is valid only
        // while the archive stays mapped.
        name = std::string_view(reinterpret_cast<const char*>(p), length);
        return true;
    }

private:
    const uint8_t* m_view;
    uint64_t m_end;
    uint64_t m_position;
};

// Start of a directory table. The number of files is kept here and not in the file table, which
// begins directly with its offsets.
struct DirHead
{
    uint16_t nSubdirs = 0;
    uint16_t nFiles = 0;
    uint32_t fileTable = 0;
};

// What a file entry holds behind its name. For a deflated member packedSize tells how many bytes
// are stored; otherwise size does.
struct FileRecord
{
    uint32_t dataOffset = 0;
    uint32_t size = 0;
    uint32_t packedSize = 0;
    uint32_t dosDateTime = 0;
    uint8_t deflated = 0;
};

// The tables of a mapped archive. Directory tables lie between dirTablesOffset and the
// trailer, file tables and member data before dirTablesOffset.
class ZapTables
{
public:
    // Only keeps the numbers, so it may be built from an unchecked trailer. The reads need
    // dirTablesOffset to be no greater than trailerOffset, since file tables are bounded by
    // dirTablesOffset alone; CZapDrive::Open tests that before it calls CheckAll.
    ZapTables(const uint8_t* view, const ZapTrailer& trailer, uint64_t trailerOffset)
        : m_view(view), m_dirTables(trailer.dirTablesOffset), m_trailerOffset(trailerOffset),
          m_root(trailer.rootTableOffset)
    {
    }

    uint32_t Root() const { return m_root; }
    // Bytes before the directory tables: member data and file tables.
    uint32_t DataEnd() const { return m_dirTables; }

    bool ReadDirHead(uint32_t table, DirHead& head) const
    {
        // The reader below guards only the upper end of the region, so a table that starts among
        // the member data has to be turned away here.
        if (table < m_dirTables)
            return false;
        ZapReader reader(m_view, m_trailerOffset, table);
        return reader.U16(head.nSubdirs) && reader.U16(head.nFiles) && reader.U32(head.fileTable);
    }

    bool ReadSubdir(uint32_t table, uint32_t index, std::string_view& name, uint32_t& child) const
    {
        // Offsets of the entries count from behind the head. For table 1000 and index 2 the slot
        // lies at 1000 + 8 + 2 * 4 = 1016; if it holds 15, the entry starts at 1008 + 15 = 1023.
        // The sums are 64-bit, so large 32-bit values cannot wrap back into the region.
        const uint64_t entries = uint64_t(table) + kDirHeadBytes;
        ZapReader offsets(m_view, m_trailerOffset, entries + uint64_t(index) * kOffsetBytes);
        uint32_t entryOffset;
        if (!offsets.U32(entryOffset))
            return false;
        ZapReader entry(m_view, m_trailerOffset, entries + entryOffset);
        // The entry is the name followed by the position of the child's table. That position is
        // not checked here; ReadDirHead does it when the child is read.
        return entry.Name(name) && entry.U32(child);
    }

    // Finds the entry through its slot, as ReadSubdir does, but the offsets count from the start
    // of the file table, which has no head. The index is not compared with a count, so callers
    // must keep it below nFiles. Pass null for record when only the name matters.
    bool ReadFile(uint32_t fileTable, uint32_t index, std::string_view& name, FileRecord* record) const
    {
        ZapReader offsets(m_view, m_dirTables, uint64_t(fileTable) + uint64_t(index) * kOffsetBytes);
        uint32_t entryOffset;
        if (!offsets.U32(entryOffset))
            return false;
        ZapReader entry(m_view, m_dirTables, uint64_t(fileTable) + entryOffset);
        if (!entry.Name(name))
            return false;
        // Without a record the fields go to a scratch copy. They are still read, so that CheckAll,
        // which passes null, also proves that the whole entry lies inside the region.
        FileRecord scratch;
        FileRecord& r = record ? *record : scratch;
        uint32_t reserved;
        uint8_t padding;
        // Reserved and padding bytes are read for their extent, and their values are ignored. If a
        // read fails midway, the record may already be partly filled.
        return entry.U32(r.dataOffset) && entry.U32(r.size) && entry.U32(r.packedSize) &&
               entry.U32(r.dosDateTime) && entry.U32(reserved) && entry.U8(r.deflated) && entry.U8(padding) &&
               entry.U8(padding) && entry.U8(padding);
    }

    // Searches by name and then reads the winning entry once more for its child table. The table
    // is passed by value and child is written only on success, so a caller may use one variable
    // for both, as Walk and FindFirst do.
    bool FindSubdir(uint32_t table, std::string_view name, uint32_t& child) const
    {
        DirHead head;
        if (!ReadDirHead(table, head))
            return false;
        uint32_t index;
        auto nameAt = [&](uint32_t i, std::string_view& entryName)
        {
            uint32_t unused;
            return ReadSubdir(table, i, entryName, unused);
        };
        if (!Search(head.nSubdirs, name, nameAt, index))
            return false;
        std::string_view found;
        return ReadSubdir(table, index, found, child);
    }

    // Like FindSubdir, but the names come from the file table that the directory's head points to.
    // The full record is read only for the entry that matched.
    bool FindFile(uint32_t table, std::string_view name, FileRecord& record) const
    {
        DirHead head;
        if (!ReadDirHead(table, head))
            return false;
        uint32_t index;
        auto nameAt = [&](uint32_t i, std::string_view& entryName)
        { return ReadFile(head.fileTable, i, entryName, nullptr); };
        if (!Search(head.nFiles, name, nameAt, index))
            return false;
        std::string_view found;
        return ReadFile(head.fileTable, index, found, &record);
    }

    // Descends through every component but the last; the last is given back as leaf
    // (empty for the root, or for a path ending in a separator).
    bool Walk(std::string_view path, uint32_t& table, std::string_view& leaf) const
    {
        table = m_root;
        // One leading separator is dropped, so "\a\b.txt" and "a\b.txt" lead to the same place.
        if (!path.empty() && path[0] == '\\')
            path.remove_prefix(1);
        // For "a\b\c.txt" the loop enters a, then b, and then finds no further separator, so leaf
        // becomes "c.txt" and table is that of b. Whether the leaf exists is left to the caller.
        for (;;)
        {
            const size_t separator = path.find('\\');
            if (separator == std::string_view::npos)
            {
                leaf = path;
                return true;
            }
            if (!FindSubdir(table, path.substr(0, separator), table))
                return false;
            path.remove_prefix(separator + 1);
        }
    }

    // Every directory reachable from the root, its sub-directory entries and its file
    // entries must lie inside their regions. Each table is checked once, so tables that
    // are shared or point back up cannot make this loop.
    bool CheckAll() const
    {
        // Directory tables still to be visited are kept in a list instead of being followed by
        // recursion, so a deeply nested archive does not use up the call stack.
        std::set<uint32_t> seenDirs;
        std::set<uint64_t> seenFileTables;
        std::vector<uint32_t> pending{m_root};
        while (!pending.empty())
        {
            const uint32_t table = pending.back();
            pending.pop_back();
            if (!seenDirs.insert(table).second)
                continue;
            DirHead head;
            // An offset equal to the end of the region is accepted, because the writer produces
            // it: when the root holds no files, its empty table is placed exactly where the
            // directory tables begin.
            if (!ReadDirHead(table, head) || head.fileTable > m_dirTables)
                return false;
            for (uint32_t i = 0; i < head.nSubdirs; ++i)
            {
                std::string_view name;
                uint32_t child;
                if (!ReadSubdir(table, i, name, child))
                    return false;
                pending.push_back(child);
            }
            // Offset and count together form the key, the count filling the low 16 bits: offset
            // 0x1234 with 3 files gives 0x12340003. The count has to be part of it, since the same
            // offset with a higher count reaches entries that were not checked before.
            const uint64_t fileTableKey = (uint64_t(head.fileTable) << 16) | head.nFiles;
            if (!seenFileTables.insert(fileTableKey).second)
                continue;
            for (uint32_t i = 0; i < head.nFiles; ++i)
            {
                std::string_view name;
                if (!ReadFile(head.fileTable, i, name, nullptr))
                    return false;
            }
        }
        return true;
    }

    // The bytes a member's stream will read lie in the data area.
    bool MemberInside(const FileRecord& record) const
    {
        // Added in 64 bits, so an offset near 4 GB plus a size cannot wrap to a small sum.
        // CheckAll does not look at member ranges; OpenFile asks here for the one member it opens,
        // and the rest of the archive stays usable.
        const uint64_t stored = record.deflated ? record.packedSize : record.size;
        return uint64_t(record.dataOffset) + stored <= m_dirTables;
    }

private:
    // Binary search in CIString order; the first and the last entry are tried before the
    // range is halved, which settles most misses at once.
    template <class NameAt>
    static bool Search(uint32_t count, std::string_view sought, NameAt nameAt, uint32_t& found)
    {
        // The entries must be stored in ascending CompareNoCase order, or a name that is present
        // can be missed. A name that cannot be read ends the search as not found.
        if (count == 0)
            return false;
        std::string_view name;
        if (!nameAt(0, name))
            return false;
        int order = CompareNoCase(sought, name);
        // A name that sorts before the first entry cannot be in the table, so order 0 is a hit and
        // anything below is a miss. The last entry is used in the same way further down.
        if (order <= 0)
        {
            found = 0;
            return order == 0;
        }
        if (count == 1)
            return false;
        if (!nameAt(count - 1, name))
            return false;
        order = CompareNoCase(sought, name);
        if (order >= 0)
        {
            found = count - 1;
            return order == 0;
        }
        // Both ends are settled, so the range leaves them out: of 5 entries 1 to 3 remain and 2 is
        // tried first. With 2 entries high is 0 and the loop does not run.
        int64_t low = 1;
        int64_t high = int64_t(count) - 2;
        while (low <= high)
        {
            const int64_t middle = (low + high) / 2;
            if (!nameAt(uint32_t(middle), name))
                return false;
            order = CompareNoCase(sought, name);
            if (order == 0)
            {
                found = uint32_t(middle);
                return true;
            }
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
        return false;
    }

    const uint8_t* m_view;
    uint32_t m_dirTables;
    uint64_t m_trailerOffset;
    uint32_t m_root;
};

} // namespace zapdrive

// ---------------------------------------------------------------------------------------
// Drive

struct CZapDrive::Mapping
{
    // Owns the mapped file. m_view and the streams handed out by OpenFile point into it without a
    // copy, so it must outlive them.
    platform::LocalFileMapping file;
};

CZapDrive::CZapDrive(const CIString& archivePath) : m_mapping(std::make_unique<Mapping>())
{
    path = archivePath;
    // Open may fail after the file was mapped and m_view was set. In that case the mapping is
    // closed and the view cleared, and the other methods test ok before they read a table.
    ok = Open() ? 1 : 0;
    if (!ok)
    {
        m_mapping->file.Close();
        m_view = nullptr;
        m_viewSize = 0;
    }
}

// Defined here rather than in the class, because destroying the mapping needs the complete Mapping
// type.
CZapDrive::~CZapDrive() = default;

bool CZapDrive::Open()
{
    // A missing archive is the caller's to report; only a file that is there but cannot
    // be mapped is worth a message of its own.
    platform::LocalFileAttributes attributes;
    if (!platform::GetLocalFileAttributes(path.str(), attributes) || attributes.isDirectory)
        return false;
    if (!m_mapping->file.Open(path.str()))
    {
        FileSystemLog("nie mozna utworzyc mapowania dla calego archiwum.\n");
        return false;
    }
    m_view = m_mapping->file.GetData();
    m_viewSize = m_mapping->file.GetSize();
    // A shorter file has no room for a trailer, and the subtraction that follows would wrap.
    if (m_viewSize < ZapTrailer::kBytes)
        return false;

    // The trailer is the last thing in the file. Its five numbers are read in the order in which
    // ZapWriter::Write appends them.
    const uint64_t trailerOffset = m_viewSize - ZapTrailer::kBytes;
    zapdrive::ZapReader reader(m_view, m_viewSize, trailerOffset);
    reader.U32(m_trailer.magic);
    reader.U32(m_trailer.version);
    reader.U32(m_trailer.dirTablesOffset);
    reader.U32(m_trailer.rootTableOffset);
    reader.U32(m_trailer.maxFileTableSize);
    if (m_trailer.magic != ZapTrailer::kMagic)
    {
        FileSystemLog("Niewlasciwy magiczny numerek :) dla ZAP %d, powinno byc %d\n",
                      static_cast<int>(m_trailer.magic), static_cast<int>(ZapTrailer::kMagic));
        return false;
    }
    if (m_trailer.version != ZapTrailer::kVersion)
    {
        FileSystemLog("Niewlasciwa wersja archuwum ZAP %d, powinna byc %d\n",
                      static_cast<int>(m_trailer.version), static_cast<int>(ZapTrailer::kVersion));
        return false;
    }
    const zapdrive::ZapTables tables(m_view, m_trailer, trailerOffset);
    // Fixes the order of the regions: the directory tables start no later than the trailer, and
    // the root table lies between the two. The bounds used by ZapTables rest on this, so CheckAll
    // may run only after it holds. A largest file table of 0 would mean an archive without files,
    // which the writer does not produce either.
    const bool headerOk = trailerOffset >= m_trailer.dirTablesOffset &&
                          m_trailer.rootTableOffset >= m_trailer.dirTablesOffset &&
                          m_trailer.rootTableOffset < trailerOffset && m_trailer.maxFileTableSize != 0;
    if (!headerOk || !tables.CheckAll())
    {
        FileSystemLog(
            "Uszkodzony naglowek archiwum ZAP, wejscie do katalogu glownego %d, max. rozm. zbioru plikow %d",
            static_cast<int>(m_trailer.rootTableOffset), static_cast<int>(m_trailer.maxFileTableSize));
        return false;
    }
    return true;
}

CFileStream* CZapDrive::OpenFile(const CIString& filePath, bool)
{
    if (!ok)
        return nullptr;
    const zapdrive::ZapTables tables(m_view, m_trailer, m_viewSize - ZapTrailer::kBytes);
    uint32_t table;
    std::string_view leaf;
    zapdrive::FileRecord record;
    // An empty leaf names a directory, which cannot be opened as a file.
    if (!tables.Walk(filePath, table, leaf) || leaf.empty() || !tables.FindFile(table, leaf, record))
        return nullptr;
    // Remembers the attributes of the file found, the same fields that GetFileInfo fills.
    m_foundIsDirectory = 0;
    m_foundDosDateTime = record.dosDateTime;
    m_foundSize = record.size;
    // Handled before the range check, because an empty member has no bytes and its offset does not
    // matter.
    if (record.size == 0)
        return new CEmptyStream(0, record.dosDateTime);
    if (!tables.MemberInside(record))
    {
        FileSystemLog("Uszkodzony wpis %s w archiwum ZAP %s.\n", filePath.c_str(), path.c_str());
        return nullptr;
    }
    const uint8_t* data = m_view + record.dataOffset;
    // The stream reads straight from the mapping. The caller takes over the returned object, which
    // must not be used once the drive is gone.
    if (!record.deflated)
        return new CZapStream(data, record.size, record.dosDateTime);
    auto stream =
        std::make_unique<CZapInflateStream>(data, record.packedSize, record.size, record.dosDateTime);
    if (!stream->IsReady())
    {
        FileSystemLog("Nie mozna utworzyc zstream.\n");
        return nullptr;
    }
    return stream.release();
}

// True for directories as well as files, since it relies on GetFileInfo, and like that method it
// changes the remembered attributes.
bool CZapDrive::Exists(const CIString& filePath)
{
    FileInfo scratch;
    return GetFileInfo(filePath, scratch);
}

bool CZapDrive::GetFileInfo(const CIString& filePath, FileInfo& out)
{
    if (!ok)
        return false;
    const zapdrive::ZapTables tables(m_view, m_trailer, m_viewSize - ZapTrailer::kBytes);
    uint32_t table;
    std::string_view leaf;
    if (!tables.Walk(filePath, table, leaf))
        return false;
    uint32_t child;
    zapdrive::FileRecord record;
    // An empty leaf stands for the root or for a path such as "a\", whose directory Walk has
    // already found. If a directory and a file share a name, the directory wins.
    if (leaf.empty() || tables.FindSubdir(table, leaf, child))
    {
        m_foundIsDirectory = 1;
        // Directory entries store no time and no size, so both are reported as 0.
        m_foundDosDateTime = 0;
        m_foundSize = 0;
    }
    else if (tables.FindFile(table, leaf, record))
    {
        m_foundIsDirectory = 0;
        m_foundDosDateTime = record.dosDateTime;
        m_foundSize = record.size;
    }
    else
    {
        return false;
    }
    out.isDirectory = m_foundIsDirectory;
    out.dosDateTime = m_foundDosDateTime;
    out.size = m_foundSize;
    return true;
}

namespace zapdrive
{

// Scans a listing from index on: sub-directories while inDirs, then files, for the first
// name the pattern accepts.
bool ScanListing(const zapdrive::ZapTables& tables, uint32_t table, bool inDirs, uint32_t index,
                 const CIString& pattern, DirEntry& out, uint32_t& foundIndex, bool& foundDir)
{
    zapdrive::DirHead head;
    if (!tables.ReadDirHead(table, head))
        return false;
    std::string_view name;
    if (inDirs)
    {
        // The index is that of the first entry to look at, not of the last one returned; FindNext
        // therefore adds 1 before calling.
        for (uint32_t i = index; i < head.nSubdirs; ++i)
        {
            uint32_t child;
            if (!tables.ReadSubdir(table, i, name, child))
                return false;
            // An empty pattern accepts every name. The copy into a string is needed because the
            // view into the archive has no terminating zero, which the C string passed on must
            // have.
            if (pattern.empty() || MatchWildcard(std::string(name).c_str(), pattern.c_str()))
            {
                out.name = CIString(name);
                out.isDirectory = 1;
                foundIndex = i;
                foundDir = true;
                return true;
            }
        }
        // The index counted sub-directories up to here. The files have a numbering of their own
        // and start from the first.
        index = 0;
    }
    for (uint32_t i = index; i < head.nFiles; ++i)
    {
        if (!tables.ReadFile(head.fileTable, i, name, nullptr))
            return false;
        if (pattern.empty() || MatchWildcard(std::string(name).c_str(), pattern.c_str()))
        {
            out.name = CIString(name);
            out.isDirectory = 0;
            foundIndex = i;
            foundDir = false;
            return true;
        }
    }
    return false;
}

} // namespace zapdrive

bool CZapDrive::FindFirst(CFileFinder& finder, DirEntry& out)
{
    // Cleared first, so that after any failure below FindNext sees an unset iterator and refuses
    // to go on.
    finder.opaque0 = 0;
    finder.opaque1 = 0;
    out.name.clear();
    out.isDirectory = 0;
    if (!ok)
        return false;
    const zapdrive::ZapTables tables(m_view, m_trailer, m_viewSize - ZapTrailer::kBytes);
    uint32_t table = tables.Root();
    std::string_view rest = finder.directory;
    while (!rest.empty())
    {
        const size_t separator = rest.find('\\');
        const std::string_view component = rest.substr(0, separator);
        // Empty components are skipped, so leading, trailing and doubled separators in the
        // directory do no harm. Unlike Walk, the last component is entered too, because the finder
        // names a directory.
        if (!component.empty() && !tables.FindSubdir(table, component, table))
            return false;
        if (separator == std::string_view::npos)
            break;
        rest.remove_prefix(separator + 1);
    }
    uint32_t index = 0;
    bool isDir = false;
    if (!zapdrive::ScanListing(tables, table, true, 0, finder.pattern, out, index, isDir))
    {
        out.name.clear();
        out.isDirectory = 0;
        return false;
    }
    // The position of the search is kept in the finder and not in the drive, so several searches
    // can run side by side. opaque0 is the address of the directory's table in the view, opaque1
    // the index of the entry just returned.
    finder.opaque0 = reinterpret_cast<uintptr_t>(m_view + table);
    finder.opaque1 = index;
    return true;
}

bool CZapDrive::FindNext(CFileFinder& finder, DirEntry& out)
{
    if (finder.opaque0 == 0)
    {
        FileSystemLog("Blad iteratora plikow (ZAP), opaque0 nie jest ustawiony.\n");
        return false;
    }
    const zapdrive::ZapTables tables(m_view, m_trailer, m_viewSize - ZapTrailer::kBytes);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_view);
    zapdrive::DirHead head;
    // Turns the stored address back into an offset. If the address lies below the view this wraps,
    // but the test that follows rejects that case before the offset is used.
    const uint64_t table = finder.opaque0 - base;
    if (!ok || finder.opaque0 < base || table > 0xFFFFFFFFull || !tables.ReadDirHead(uint32_t(table), head))
    {
        FileSystemLog("Blad iteratora plikow (ZAP), opaque0 nie jest ustawiony.\n");
        return false;
    }
    // The index in opaque1 belongs either to the sub-directories or to the files, and
    // finder.isDirectory tells which. It must still describe the entry returned last when this is
    // called.
    const bool lastWasDir = finder.isDirectory != 0;
    const uint32_t count = lastWasDir ? head.nSubdirs : head.nFiles;
    if (finder.opaque1 >= count)
    {
        FileSystemLog("Blad iteratora plikow (ZAP), opaque1 ma bledna wartosc %d.\n",
                      static_cast<int>(finder.opaque1));
        return false;
    }
    uint32_t index = 0;
    bool isDir = false;
    // With 2 sub-directories and the last one (index 1) just returned, the scan starts at 2, finds
    // no more directories and goes on with file 0.
    if (!zapdrive::ScanListing(tables, uint32_t(table), lastWasDir, uint32_t(finder.opaque1) + 1,
                               finder.pattern, out, index, isDir))
    {
        out.name.clear();
        out.isDirectory = 0;
        // Marks the search as finished. A further call stops at the first test and logs an unset
        // iterator.
        finder.opaque0 = 0;
        return false;
    }
    finder.opaque1 = index;
    return true;
}

// ---------------------------------------------------------------------------------------
// Stored stream

CZapStream::CZapStream(const uint8_t* data, uint32_t memberSize, uint32_t memberDateTime) : m_data(data)
{
    isDirectory = 0;
    dosDateTime = memberDateTime;
    size = memberSize;
    packed = 0;
}

bool CZapStream::Seek(long position)
{
    // The size itself is a valid target and puts the stream at its end. A rejected position leaves
    // the stream where it was.
    if (position < 0 || static_cast<unsigned long>(position) > size)
        return false;
    m_position = static_cast<uint32_t>(position);
    return true;
}

long CZapStream::Tell()
{
    return static_cast<long>(m_position);
}

bool CZapStream::IsEof()
{
    return m_position == size;
}

bool CZapStream::Read(void* buffer, uint32_t n)
{
    // A short read still copies what is left and moves to the end, but returns false. With size 10
    // and position 8, asking for 4 bytes copies 2 and fails. ReadSome does the same and returns
    // the 2 instead.
    if (m_position >= size)
        return false;
    const uint32_t left = size - m_position;
    const uint32_t count = n < left ? n : left;
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count == n;
}

void CZapStream::Unget(int)
{
    // The byte is still in the view; stepping back is enough.
    if (m_position > 0)
        --m_position;
}

bool CZapStream::ReadChar(char& out)
{
    if (m_position >= size)
        return false;
    out = static_cast<char>(m_data[m_position++]);
    return true;
}

uint32_t CZapStream::ReadSome(void* buffer, uint32_t n)
{
    if (m_position >= size)
        return 0;
    const uint32_t left = size - m_position;
    const uint32_t count = n < left ? n : left;
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

// ---------------------------------------------------------------------------------------
// Inflating stream

CZapInflateStream::CZapInflateStream(const uint8_t* packedData, uint32_t packedSize, uint32_t memberSize,
                                     uint32_t memberDateTime)
    : m_packedData(packedData), m_packedSize(packedSize)
{
    isDirectory = 0;
    dosDateTime = memberDateTime;
    size = memberSize;
    packed = 1;
    // The cast is needed because zlib declares its input pointer without const; inflate does not
    // write through it.
    m_zstream.next_in = const_cast<Bytef*>(m_packedData);
    m_zstream.avail_in = m_packedSize;
    // Negative window bits select raw deflate data without a zlib header or checksum.
    // DeflateMember must use the same setting, or members could not be unpacked.
    m_ready = inflateInit2(&m_zstream, -MAX_WBITS) == Z_OK;
}

CZapInflateStream::~CZapInflateStream()
{
    // The state exists only if inflateInit2 succeeded.
    if (m_ready)
        inflateEnd(&m_zstream);
}

// Puts the stream back at the first byte of the member. Resetting zlib also sets total_out to 0,
// which serves as the read position throughout this class.
bool CZapInflateStream::Restart()
{
    const int reset = inflateReset(&m_zstream);
    if (reset != Z_OK && reset != Z_DATA_ERROR)
    {
        if (m_ready)
            inflateEnd(&m_zstream);
        // The old state was released just above, so a cleared structure is set up from scratch.
        m_zstream = z_stream{};
        m_ready = inflateInit2(&m_zstream, -MAX_WBITS) == Z_OK;
        if (!m_ready)
            return false;
    }
    // A reset does not rewind the input, so pointer and count are set back to the start of the
    // packed data by hand.
    m_zstream.next_in = const_cast<Bytef*>(m_packedData);
    m_zstream.avail_in = m_packedSize;
    return true;
}

bool CZapInflateStream::Seek(long position)
{
    // A byte given back belongs to the old position and must not turn up at the new one.
    m_pending = -1;
    if (!m_ready || position < 0)
        return false;
    const uint64_t target = static_cast<uint64_t>(position);
    if (target == m_zstream.total_out)
        return true;
    // Deflate data can only be unpacked forwards, so going back means starting over. From 50000 to
    // 20000 the stream restarts and then unpacks and discards 16384 and 3616 bytes, which makes
    // backward jumps costly in large members.
    if (target < m_zstream.total_out && !Restart())
        return false;
    uint8_t scratch[zapdrive::kSkipChunk];
    while (m_zstream.total_out < target)
    {
        const uint64_t left = target - m_zstream.total_out;
        const uint32_t chunk =
            left < zapdrive::kSkipChunk ? static_cast<uint32_t>(left) : zapdrive::kSkipChunk;
        // Beyond the end of the member, or in damaged data, the read comes up short and Seek
        // fails. Unlike in the stored stream, the position has moved by then.
        if (!Read(scratch, chunk))
            return false;
    }
    return true;
}

long CZapInflateStream::Tell()
{
    return static_cast<long>(m_zstream.total_out);
}

bool CZapInflateStream::IsEof()
{
    // The byte given back has still to be read, even if zlib has already delivered the whole
    // member.
    if (m_pending >= 0)
        return false;
    return m_zstream.total_out == size;
}

bool CZapInflateStream::Read(void* buffer, uint32_t n)
{
    return ReadSome(buffer, n) == n;
}

uint32_t CZapInflateStream::ReadSome(void* buffer, uint32_t n)
{
    // First hands out the byte given back, if there is one, then inflates directly into the
    // caller's buffer. The result can be smaller than n at the end of the member or when the data
    // is damaged.
    Bytef* out = static_cast<Bytef*>(buffer);
    uint32_t delivered = 0;
    if (n > 0 && m_pending >= 0)
    {
        *out++ = static_cast<Bytef>(m_pending);
        m_pending = -1;
        ++delivered;
    }
    if (delivered == n || !m_ready || m_zstream.total_out >= size)
        return delivered;
    // The request is cut to what the recorded size still allows, so packed data that would unpack
    // to more bytes cannot go past it. With 100 bytes left, a request for 4096 asks zlib for 100.
    const uint64_t left = size - m_zstream.total_out;
    const uint32_t remaining = n - delivered;
    const uint32_t wanted = remaining < left ? remaining : static_cast<uint32_t>(left);
    m_zstream.next_out = out;
    m_zstream.avail_out = wanted;
    // Asking for the whole member at once lets zlib finish without a window of its own.
    const int flush = wanted < size ? Z_NO_FLUSH : Z_FINISH;
    int result;
    do
    {
        // Runs until the output is full, the data ends or zlib reports an error. The error code is
        // not passed on; it shows as a count smaller than requested, because only bytes actually
        // written are counted.
        result = inflate(&m_zstream, flush);
    } while (result == Z_OK && m_zstream.avail_out > 0);
    delivered += wanted - m_zstream.avail_out;
    // The buffer belongs to the caller, so no pointer to it is kept between calls.
    m_zstream.next_out = nullptr;
    m_zstream.avail_out = 0;
    return delivered;
}

void CZapInflateStream::Unget(int character)
{
    // Nothing was read yet, so there is nothing to give back.
    if (m_zstream.total_out == 0)
        return;
    // The mask keeps the value between 0 and 255, so a negative char such as -1 becomes 255 and is
    // not mistaken for -1, which means that no byte is waiting. There is room for one byte.
    m_pending = character & 0xFF;
}

bool CZapInflateStream::ReadChar(char& out)
{
    uint8_t byte;
    if (!Read(&byte, 1))
        return false;
    out = static_cast<char>(byte);
    return true;
}

// ---------------------------------------------------------------------------------------
// Writer

namespace zapwriter
{

constexpr uint32_t kBlockBytes = CUsedFileSet::kBlockSize;
// Size of a file entry apart from the characters of its name: the length byte and the record, 25
// bytes.
constexpr uint32_t kFileEntryExtra = 1 + zapdrive::kFileRecordBytes;
// Size of a sub-directory entry apart from the characters of its name: the length byte and the
// position of the child's table, 5 bytes.
constexpr uint32_t kDirEntryExtra = 1 + zapdrive::kOffsetBytes;

void PutName(std::vector<uint8_t>& out, const CIString& name)
{
    // The cast holds because CheckName has limited every name in the tree to 255 bytes.
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.str().begin(), name.str().end());
}

class ZapWriter
{
public:
    explicit ZapWriter(CUsedFileSet& set) : m_set(set) {}
    ~ZapWriter()
    {
        // Runs after success and failure alike. Write clears m_file once the archive is finished,
        // so a file still open here is an incomplete archive: it is closed and then deleted.
        if (m_deflaterReady)
            deflateEnd(&m_deflater);
        m_set.blocks[0].reset();
        m_set.blocks[1].reset();
        if (m_file)
        {
            std::fclose(m_file);
            platform::DeleteLocalFile(m_set.archiveName.str());
        }
    }
    ZapWriter(const ZapWriter&) = delete;
    ZapWriter& operator=(const ZapWriter&) = delete;

    bool Write()
    {
        // Names and counts are checked before the archive is opened for writing, so a set that
        // cannot be stored fails without creating a file.
        if (!BuildTree() || !CheckTree(*m_root, CIString("\\")))
            return false;
        m_file = platform::OpenLocalFile(m_set.archiveName.str(), "wb");
        if (!m_file)
            return false;
        m_set.blocks[0].reset(new (std::nothrow) uint8_t[kBlockBytes]);
        m_set.blocks[1].reset(new (std::nothrow) uint8_t[kBlockBytes]);
        if (!m_set.blocks[0] || !m_set.blocks[1])
        {
            FileSystemLog("Za malo pamieci dla buforow, przy tworzeniu archiwum ZAP.\n");
            return false;
        }
        // The parts must be written in this order, because each stores positions that the one
        // before has set: file tables need the members' offsets, directory tables those of the
        // file tables, and the trailer that of the root table. It is also the order of the regions
        // that ZapTables expects.
        for (auto& [key, file] : m_set.files)
        {
            if (!WriteMember(file))
                return false;
        }
        uint32_t maxFileTable = 0;
        // The largest table stays 0 when the set holds no files at all. Such an archive is not
        // written, and CZapDrive::Open would refuse it.
        if (!WriteFileTables(*m_root, maxFileTable) || maxFileTable == 0)
            return false;
        const uint32_t dirTablesOffset = static_cast<uint32_t>(m_position);
        if (!WriteDirTables(*m_root))
            return false;
        std::vector<uint8_t> trailer;
        AppendLe32(trailer, ZapTrailer::kMagic);
        AppendLe32(trailer, ZapTrailer::kVersion);
        AppendLe32(trailer, dirTablesOffset);
        AppendLe32(trailer, m_root->dirTableOffset);
        AppendLe32(trailer, maxFileTable);
        if (!WriteBytes(trailer.data(), trailer.size()))
            return false;
        FILE* file = m_file;
        // Cleared before closing, so the destructor does not close the file a second time.
        // Buffered data may reach the disk only in fclose, so its result decides whether the
        // archive is complete, and a failed one is deleted here.
        m_file = nullptr;
        if (std::fclose(file) != 0)
        {
            FileSystemLog("Blad zapisu archiwum ZAP %s.\n", m_set.archiveName.c_str());
            platform::DeleteLocalFile(m_set.archiveName.str());
            return false;
        }
        m_set.written = 1;
        return true;
    }

private:
    // Directories from the keys, parents first; a later key of the same name replaces
    // the earlier one.
    bool BuildTree()
    {
        m_root.reset(new (std::nothrow) ZapDirNode);
        if (!m_root)
        {
            FileSystemLog("Za malo pamieci podczas tworzenia archiwum ZAP.\n");
            return false;
        }
        for (auto& [key, file] : m_set.files)
        {
            // The key "data\gfx\a.bin" leads from the root to data and on to gfx, creating nodes
            // that do not exist yet, and enters a.bin there. A leading or doubled separator yields
            // an empty name, which CheckName rejects.
            ZapDirNode* node = m_root.get();
            std::string_view rest = key;
            for (size_t separator = rest.find('\\'); separator != std::string_view::npos;
                 separator = rest.find('\\'))
            {
                const CIString name(rest.substr(0, separator));
                if (!CheckName(name, key))
                    return false;
                // A reference to the slot in the parent, which is created empty if the name is
                // new. Filling it therefore puts the new node into the tree.
                std::unique_ptr<ZapDirNode>& child = node->subdirs[name];
                if (!child)
                {
                    child.reset(new (std::nothrow) ZapDirNode);
                    if (!child)
                    {
                        FileSystemLog(
                            "Za malo pamieci do utworzenia struktury katalogow przy tworzeniu archiwum "
                            "ZAP.\n");
                        return false;
                    }
                }
                node = child.get();
                rest.remove_prefix(separator + 1);
            }
            const CIString name(rest);
            if (!CheckName(name, key))
                return false;
            // The tree points to the entries of the set and does not copy them, so the offsets and
            // sizes that WriteMember stores there are seen later by WriteFileTables.
            node->files[name] = &file;
        }
        return true;
    }

    // A name is stored with a one-byte length and may not be empty.
    bool CheckName(const CIString& name, const CIString& key) const
    {
        if (!name.empty() && name.size() <= zapdrive::kMaxNameBytes)
            return true;
        FileSystemLog("Nazwa w sciezce %s ma %d bajtow, archiwum ZAP %s dopuszcza od 1 do 255.\n",
                      key.c_str(), static_cast<int>(name.size()), m_set.archiveName.c_str());
        return false;
    }

    // Both counts of a directory table are 16-bit.
    bool CheckTree(const ZapDirNode& node, const CIString& path) const
    {
        // Both counts have the same limit, so testing the larger one covers both.
        const size_t entries =
            node.subdirs.size() > node.files.size() ? node.subdirs.size() : node.files.size();
        if (entries > zapdrive::kMaxEntries)
        {
            FileSystemLog("Katalog %s ma %d wpisow, archiwum ZAP %s dopuszcza najwyzej 65535.\n",
                          path.c_str(), static_cast<int>(entries), m_set.archiveName.c_str());
            return false;
        }
        for (const auto& [name, child] : node.subdirs)
        {
            // The path serves only the message. The root is "\" itself, so its children get no
            // second separator: "\" and "a" give "\a", then "b" gives "\a\b".
            if (!CheckTree(*child, path.size() > 1 ? path + "\\" + name.str() : path + name.str()))
                return false;
        }
        return true;
    }

    bool WriteBytes(const void* data, size_t n)
    {
        // Tested before writing, so under the default limit m_position stays within 32 bits, and
        // the casts of it to offsets elsewhere in this class lose nothing.
        if (m_position + n > zapdrive::gSizeLimit)
        {
            FileSystemLog("Archiwum ZAP %s przekroczyloby 4 GB, nie zostanie zapisane.\n",
                          m_set.archiveName.c_str());
            return false;
        }
        // An empty table has no bytes and is skipped, but counts as written.
        if (n > 0 && std::fwrite(data, 1, n, m_file) != n)
        {
            FileSystemLog("Blad zapisu archiwum ZAP %s.\n", m_set.archiveName.c_str());
            return false;
        }
        // Advances only after a complete write, so the position matches the length of the file and
        // can be stored as an offset.
        m_position += n;
        return true;
    }

    bool WriteMember(UsedFile& file)
    {
        CInputFile input;
        if (!input.Open(file.key.c_str(), true, nullptr, m_set.mountName.c_str()))
        {
            FileSystemLog("Nie mozna otworzyc pliku %s przy tworzeniu archiwum ZAP.\n", file.key.c_str());
            return false;
        }
        file.dosDateTime = gFileSystem.GetFileTime(file.key.c_str(), nullptr, m_set.mountName.c_str());
        // The size is taken once, and exactly this many bytes are then read. If the file delivers
        // fewer, ReadBlock fails and with it the whole archive.
        file.size = static_cast<uint32_t>(input.GetSize());
        file.dataOffset = static_cast<uint32_t>(m_position);
        file.reserved = 0;
        // An empty file stores no data and loses its compress flag, which also keeps DeflateMember
        // from being called without input.
        if (file.size == 0)
        {
            file.packedSize = 0;
            file.compress = 0;
            return true;
        }
        if (file.compress)
            return DeflateMember(file, input);
        uint8_t* block = m_set.blocks[0].get();
        for (uint32_t left = file.size; left > 0;)
        {
            const uint32_t chunk = left < kBlockBytes ? left : kBlockBytes;
            if (!ReadBlock(input, block, chunk, file) || !WriteBytes(block, chunk))
                return false;
            left -= chunk;
        }
        file.packedSize = file.size;
        return true;
    }

    bool ReadBlock(CInputFile& input, uint8_t* block, uint32_t n, const UsedFile& file)
    {
        if (input.Read(block, n))
            return true;
        FileSystemLog("Blad odczytu pliku %s przy tworzeniu archiwum ZAP.\n", file.key.c_str());
        return false;
    }

    bool DeflateMember(UsedFile& file, CInputFile& input)
    {
        int result = Z_OK;
        if (!m_deflaterReady)
        {
            // One deflater serves all members: it is set up for the first and only reset for the
            // later ones. The negative window bits give raw deflate data, as CZapInflateStream
            // expects.
            result = deflateInit2(&m_deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
                                  Z_DEFAULT_STRATEGY);
            m_deflaterReady = result == Z_OK;
        }
        else
        {
            result = deflateReset(&m_deflater);
        }
        if (result != Z_OK)
        {
            FileSystemLog("Blad podczas kompresji %s, kod %d", file.key.c_str(), result);
            return false;
        }
        uint8_t* in = m_set.blocks[0].get();
        uint8_t* out = m_set.blocks[1].get();
        uint32_t left = file.size;
        int flush = Z_NO_FLUSH;
        while (flush != Z_FINISH)
        {
            const uint32_t chunk = left < kBlockBytes ? left : kBlockBytes;
            if (!ReadBlock(input, in, chunk, file))
                return false;
            left -= chunk;
            // The last block must be announced to zlib with Z_FINISH, or the end of the packed
            // data would not be written. This also ends the outer loop.
            flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            m_deflater.next_in = in;
            m_deflater.avail_in = chunk;
            // A full output block may mean that zlib holds more, so it is called again with an
            // empty one. Space left over shows that the current input is used up, and the input
            // block can be filled again.
            do
            {
                m_deflater.next_out = out;
                m_deflater.avail_out = kBlockBytes;
                result = deflate(&m_deflater, flush);
                // A buffer error only says no progress was possible with the space given.
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                {
                    FileSystemLog("Blad podczas kompresji %s, kod %d", file.key.c_str(), result);
                    return false;
                }
                // Writes only the part of the block that was filled, which may be nothing.
                if (!WriteBytes(out, kBlockBytes - m_deflater.avail_out))
                    return false;
            } while (m_deflater.avail_out == 0);
        }
        if (result != Z_STREAM_END)
        {
            FileSystemLog("Blad podczas kompresji %s, kod %d", file.key.c_str(), result);
            return false;
        }
        // The total counts from the last reset, so it covers this member alone.
        file.packedSize = static_cast<uint32_t>(m_deflater.total_out);
        if (CArchiveProgressListener* listener = gFileSystem.GetArchiveProgressListener())
            listener->OnArchiveFileWritten(file.key);
        return true;
    }

    // Sub-directories first, so each table's children lie before it.
    bool WriteFileTables(ZapDirNode& node, uint32_t& maxSize)
    {
        for (auto& [name, child] : node.subdirs)
        {
            if (!WriteFileTables(*child, maxSize))
                return false;
        }
        // Taken after the recursion, because the tables of the sub-directories have moved the
        // position.
        node.fileTableOffset = static_cast<uint32_t>(m_position);
        std::vector<uint8_t> table;
        // The first entry follows the offsets. For the files "a" and "bc" the offsets take 8
        // bytes, so the entries start at 8 and at 8 + 1 + 25 = 34, and the table is 34 + 2 + 25 =
        // 61 bytes long. Both loops go through the same container, so offsets and entries come in
        // the same order.
        uint32_t entryOffset = zapdrive::kOffsetBytes * static_cast<uint32_t>(node.files.size());
        for (const auto& [name, file] : node.files)
        {
            AppendLe32(table, entryOffset);
            entryOffset += static_cast<uint32_t>(name.size()) + kFileEntryExtra;
        }
        for (const auto& [name, file] : node.files)
        {
            PutName(table, name);
            AppendLe32(table, file->dataOffset);
            AppendLe32(table, file->size);
            AppendLe32(table, file->packedSize);
            AppendLe32(table, file->dosDateTime);
            // The reserved number and, behind the flag, three padding bytes fill the record up to
            // kFileRecordBytes. ReadFile reads them, so they cannot be left out.
            AppendLe32(table, 0);
            table.push_back(file->compress ? 1 : 0);
            table.insert(table.end(), 3, 0);
        }
        if (table.size() > maxSize)
            maxSize = static_cast<uint32_t>(table.size());
        return WriteBytes(table.data(), table.size());
    }

    bool WriteDirTables(ZapDirNode& node)
    {
        // Counts from behind the head, as ReadSubdir does. For the sub-directories "ab" and "c"
        // the offsets take 8 bytes, so the entries start at 8 and at 8 + 2 + 5 = 15.
        uint32_t entryOffset = zapdrive::kOffsetBytes * static_cast<uint32_t>(node.subdirs.size());
        for (auto& [name, child] : node.subdirs)
        {
            // Children are written first because the entry of a child stores the position of its
            // table. The root's table thus comes last, directly before the trailer.
            if (!WriteDirTables(*child))
                return false;
            child->entryOffset = entryOffset;
            entryOffset += static_cast<uint32_t>(name.size()) + kDirEntryExtra;
        }
        node.dirTableOffset = static_cast<uint32_t>(m_position);
        std::vector<uint8_t> table;
        // CheckTree has made sure that both counts fit into 16 bits.
        AppendLe16(table, static_cast<uint16_t>(node.subdirs.size()));
        AppendLe16(table, static_cast<uint16_t>(node.files.size()));
        AppendLe32(table, node.fileTableOffset);
        for (const auto& [name, child] : node.subdirs)
            AppendLe32(table, child->entryOffset);
        for (const auto& [name, child] : node.subdirs)
        {
            PutName(table, name);
            AppendLe32(table, child->dirTableOffset);
        }
        return WriteBytes(table.data(), table.size());
    }

    CUsedFileSet& m_set;
    std::unique_ptr<ZapDirNode> m_root;
    FILE* m_file = nullptr;
    // Bytes written so far, which is also the offset of the next byte. It is 64-bit so that the
    // sum in WriteBytes can be compared with the limit before it would wrap.
    uint64_t m_position = 0;
    // Cleared, because deflateInit2 reads the allocator fields; with null in them zlib uses its
    // own allocation.
    z_stream m_deflater{};
    bool m_deflaterReady = false;
};

} // namespace zapwriter

bool WriteZapArchive(CUsedFileSet& set)
{
    // The result is known before the writer is destroyed, and its destructor then removes an
    // archive that was not completed.
    zapwriter::ZapWriter writer(set);
    return writer.Write();
}

void DumpZapDirTree(const ZapDirNode& node)
{
    // Prints the files of a directory first, then each sub-directory's name followed by its
    // contents. Names appear without their path, and an entry without a file counts as size 0.
    std::printf("%d files.\n", static_cast<int>(node.files.size()));
    for (const auto& [name, file] : node.files)
        std::printf("%s\t%d\n", name.c_str(), file ? static_cast<int>(file->size) : 0);
    std::printf("%d subdirectories.\n", static_cast<int>(node.subdirs.size()));
    for (const auto& [name, child] : node.subdirs)
    {
        std::printf("[%s]\n", name.c_str());
        DumpZapDirTree(*child);
    }
}

void SetZapArchiveSizeLimitForTests(uint64_t limit)
{
    // A limit of 0 restores the default. The value applies to every archive written afterwards, so
    // a test that lowers it has to set it back.
    zapdrive::gSizeLimit = limit ? limit : zapdrive::kDefaultSizeLimit;
}
