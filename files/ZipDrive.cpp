// The ZIP drive. minizip reads the archive through memory I/O functions over the drive's
// read-only mapping: every read is bounded by the mapping, so a corrupt offset in the
// archive ends in a reader error, never in a read outside it. Each open entry has a
// reader of its own, so entries of one archive read independently of each other.
#include "files/ZipDrive.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/ByteOrder.h"
#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/PathRules.h"

namespace zipdrive
{

struct MemoryCursor
{
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

voidpf ZCALLBACK OpenMemory(voidpf, const void* filename, int mode)
{
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const auto* mapping = static_cast<const platform::LocalFileMapping*>(filename);
    return new MemoryCursor{mapping->GetData(), mapping->GetSize(), 0};
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* cursor = static_cast<MemoryCursor*>(stream);
    if (cursor->position >= cursor->size)
        return 0;
    const uint64_t left = cursor->size - cursor->position;
    const uint64_t count = size < left ? size : left;
    std::memcpy(buffer, cursor->data + cursor->position, static_cast<size_t>(count));
    cursor->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream)
{
    return static_cast<MemoryCursor*>(stream)->position;
}

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* cursor = static_cast<MemoryCursor*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = cursor->position;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = cursor->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    if (offset > cursor->size || base > cursor->size - offset)
        return -1;
    cursor->position = base + offset;
    return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf stream)
{
    delete static_cast<MemoryCursor*>(stream);
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf)
{
    return 0;
}

zlib_filefunc64_def MakeMemoryFunctions()
{
    zlib_filefunc64_def functions = {};
    functions.zopen64_file = OpenMemory;
    functions.zread_file = ReadMemory;
    functions.zwrite_file = WriteMemory;
    functions.ztell64_file = TellMemory;
    functions.zseek64_file = SeekMemory;
    functions.zclose_file = CloseMemory;
    functions.zerror_file = ErrorMemory;
    functions.opaque = nullptr;
    return functions;
}

unzFile Reader(void* reader)
{
    return static_cast<unzFile>(reader);
}

// Goes to a stored entry and opens it for reading; false for an encrypted entry, which
// would read as noise without its password.
bool OpenEntry(unzFile reader, uint64_t entryOffset, uint64_t entryNumber)
{
    unz64_file_pos position = {};
    position.pos_in_zip_directory = entryOffset;
    position.num_of_file = entryNumber;
    if (unzGoToFilePos64(reader, &position) != UNZ_OK)
        return false;
    unz_file_info64 info = {};
    if (unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        (info.flag & 1))
        return false;
    return unzOpenCurrentFile(reader) == UNZ_OK;
}

constexpr size_t kEndRecordBytes = 22;

// The archive's end record, found as the reader finds it: the last signature from the end.
// Null when there is none.
const uint8_t* FindEndRecord(const uint8_t* data, size_t size)
{
    if (size < kEndRecordBytes)
        return nullptr;
    constexpr size_t kMaxComment = 0xFFFF;
    const size_t lowest = size - kEndRecordBytes > kMaxComment ? size - kEndRecordBytes - kMaxComment : 0;
    for (size_t at = size - kEndRecordBytes + 1; at-- > lowest;)
    {
        if (GetLe32(data + at) == 0x06054b50u)
            return data + at;
    }
    return nullptr;
}

// An archive without members: its end record counts no entries and gives its central
// directory no bytes, so that counts damaged to 0 in front of real entries are not taken
// for an empty archive, and the directory lies nowhere past the record.
bool ListsNothing(const uint8_t* data, const uint8_t* record)
{
    const uint32_t entriesHere = GetLe16(record + 8);
    const uint32_t entries = GetLe16(record + 10);
    const uint32_t directoryBytes = GetLe32(record + 12);
    const uint32_t directoryOffset = GetLe32(record + 16);
    return entriesHere == 0 && entries == 0 && directoryBytes == 0 &&
           directoryOffset <= static_cast<size_t>(record - data);
}

} // namespace zipdrive

CZipStream::CZipStream(CZipDrive& drive, void* reader, const ZipIndexEntry& entry)
    : m_drive(&drive), m_reader(reader), m_entryOffset(entry.entryOffset), m_entryNumber(entry.entryNumber)
{
    isDirectory = 0;
    dosDateTime = entry.dosDate;
    size = entry.size;
    packed = 1;
}

CZipStream::~CZipStream()
{
    unzCloseCurrentFile(zipdrive::Reader(m_reader));
    m_drive->ReturnReader(m_reader);
}

bool CZipStream::Reopen()
{
    unzFile reader = zipdrive::Reader(m_reader);
    unzCloseCurrentFile(reader);
    return zipdrive::OpenEntry(reader, m_entryOffset, m_entryNumber);
}

bool CZipStream::Skip(uint64_t count)
{
    // Skipped bytes are discarded: a buffer on the stack serves every stream and thread.
    char scratch[16384];
    while (count > 0)
    {
        const unsigned chunk = count < sizeof(scratch) ? static_cast<unsigned>(count) : sizeof(scratch);
        if (unzReadCurrentFile(zipdrive::Reader(m_reader), scratch, chunk) != static_cast<int>(chunk))
            return false;
        count -= chunk;
    }
    return true;
}

bool CZipStream::Seek(long position)
{
    m_pending = -1;
    if (position < 0)
        return false;
    const uint64_t target = static_cast<uint64_t>(position);
    const uint64_t current = unztell64(zipdrive::Reader(m_reader));
    if (target == current)
        return true;
    if (target < current)
    {
        if (!Reopen())
            return false;
        return Skip(target);
    }
    return Skip(target - current);
}

long CZipStream::Tell()
{
    return static_cast<long>(unztell64(zipdrive::Reader(m_reader)));
}

bool CZipStream::IsEof()
{
    if (m_pending >= 0)
        return false;
    return unzeof(zipdrive::Reader(m_reader)) != 0;
}

bool CZipStream::Read(void* buffer, uint32_t n)
{
    return ReadSome(buffer, n) == n;
}

uint32_t CZipStream::ReadSome(void* buffer, uint32_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    if (n > 0 && m_pending >= 0)
    {
        *out++ = static_cast<uint8_t>(m_pending);
        m_pending = -1;
        ++delivered;
    }
    while (delivered < n)
    {
        // The reader counts in int.
        const uint32_t needed = n - delivered;
        const unsigned chunk = needed < (1u << 30) ? needed : (1u << 30);
        const int got = unzReadCurrentFile(zipdrive::Reader(m_reader), out, chunk);
        if (got <= 0)
            break;
        out += got;
        delivered += static_cast<uint32_t>(got);
        if (static_cast<unsigned>(got) < chunk)
            break;
    }
    return delivered;
}

void CZipStream::Unget(int character)
{
    m_pending = character & 0xFF;
}

bool CZipStream::ReadChar(char& out)
{
    return Read(&out, 1);
}

CZipDrive::CZipDrive(const char* archivePath)
{
    path = CIString(archivePath);
    m_cursor = m_index.end();
    if (!m_mapping.Open(path.str()))
        return;
    void* reader = TakeReader();
    if (!reader)
    {
        // The reader takes an end record found at the very start of the file for no record
        // at all, so an archive that is nothing but its end record is recognised here. An
        // empty index never asks for a reader again.
        const uint8_t* data = m_mapping.GetData();
        const uint8_t* record = zipdrive::FindEndRecord(data, m_mapping.GetSize());
        ok = record != nullptr && record == data && zipdrive::ListsNothing(data, record) ? 1 : 0;
        return;
    }
    ok = BuildIndex(reader) ? 1 : 0;
    if (ok)
    {
        ReturnReader(reader);
    }
    else
    {
        unzClose(zipdrive::Reader(reader));
        m_index.clear();
    }
    m_cursor = m_index.end();
}

CZipDrive::~CZipDrive()
{
    for (void* reader : m_idleReaders)
        unzClose(zipdrive::Reader(reader));
}

void* CZipDrive::TakeReader()
{
    {
        platform::CriticalSectionLock lock(m_readerLock);
        if (!m_idleReaders.empty())
        {
            void* reader = m_idleReaders.back();
            m_idleReaders.pop_back();
            return reader;
        }
    }
    static zlib_filefunc64_def functions = zipdrive::MakeMemoryFunctions();
    return unzOpen2_64(&m_mapping, &functions);
}

void CZipDrive::ReturnReader(void* reader)
{
    {
        platform::CriticalSectionLock lock(m_readerLock);
        if (m_idleReaders.size() < kMaxIdleReaders)
        {
            m_idleReaders.push_back(reader);
            return;
        }
    }
    unzClose(zipdrive::Reader(reader));
}

bool CZipDrive::BuildIndex(void* readerHandle)
{
    unzFile reader = zipdrive::Reader(readerHandle);
    unz_global_info64 global = {};
    if (unzGetGlobalInfo64(reader, &global) != UNZ_OK)
        return false;
    // A well-formed archive without members mounts and lists nothing.
    if (global.number_entry == 0)
    {
        const uint8_t* record = zipdrive::FindEndRecord(m_mapping.GetData(), m_mapping.GetSize());
        return record && zipdrive::ListsNothing(m_mapping.GetData(), record);
    }
    if (unzGoToFirstFile(reader) != UNZ_OK)
        return false;
    std::vector<char> name(kMaxNameLength + 1);
    std::string key;
    for (;;)
    {
        unz_file_info64 info = {};
        if (unzGetCurrentFileInfo64(reader, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK)
            return false;
        if (info.size_filename > kMaxNameLength)
        {
            // A cut name could collide with another entry; such an entry is left out.
            FileSystemLog("Archiwum %s: pominieto plik o zbyt dlugiej nazwie (%lu znakow).\n", path.c_str(),
                          static_cast<unsigned long>(info.size_filename));
        }
        else
        {
            key.assign(name.data(), strnlen(name.data(), info.size_filename));
            std::replace(key.begin(), key.end(), '/', '\\');
            const bool directory = !key.empty() && key.back() == '\\';
            if (directory)
                key.pop_back();
            if (!key.empty())
            {
                unz64_file_pos position = {};
                if (unzGetFilePos64(reader, &position) != UNZ_OK)
                    return false;
                ZipIndexEntry& entry = m_index[CIString(key)];
                entry.isDirectory = directory ? 1 : 0;
                entry.dosDate = static_cast<uint32_t>(info.dosDate);
                entry.size = static_cast<uint32_t>(info.uncompressed_size);
                entry.entryOffset = position.pos_in_zip_directory;
                entry.entryNumber = position.num_of_file;
            }
        }
        const int next = unzGoToNextFile(reader);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (next != UNZ_OK)
            return false;
    }

    // Every folder on the way to an entry is listed, also when the archive names only
    // the files inside it.
    std::set<CIString> parents;
    for (const auto& [entryKey, entry] : m_index)
    {
        const std::string& text = entryKey.str();
        size_t end = text.rfind('\\');
        while (end != std::string::npos && end > 0)
        {
            if (!parents.insert(CIString(std::string_view(text).substr(0, end))).second)
                break;
            end = text.rfind('\\', end - 1);
        }
    }
    for (const CIString& parent : parents)
    {
        ZipIndexEntry folder;
        folder.isDirectory = 1;
        m_index[parent] = folder;
    }
    m_cursor = m_index.end();
    return true;
}

namespace zipdrive
{
// The index key of a path within the drive: the path without its leading separator.
std::string_view KeyOf(const CIString& path)
{
    std::string_view key = path;
    if (!key.empty() && (key[0] == '\\' || key[0] == '/'))
        key.remove_prefix(1);
    return key;
}
} // namespace zipdrive

CFileStream* CZipDrive::OpenFile(const CIString& pathWithin, bool)
{
    if (!ok)
        return nullptr;
    const std::string_view key = zipdrive::KeyOf(pathWithin);
    if (key.empty())
        return new CEmptyStream(1, 0);
    const auto found = m_index.find(CIString(key));
    if (found == m_index.end())
        return nullptr;
    const ZipIndexEntry& entry = found->second;
    if (entry.size == 0)
        return new CEmptyStream(entry.isDirectory, entry.dosDate);
    void* reader = TakeReader();
    if (!reader)
        return nullptr;
    if (!zipdrive::OpenEntry(zipdrive::Reader(reader), entry.entryOffset, entry.entryNumber))
    {
        ReturnReader(reader);
        return nullptr;
    }
    return new CZipStream(*this, reader, entry);
}

bool CZipDrive::Exists(const CIString& pathWithin)
{
    const std::string_view key = zipdrive::KeyOf(pathWithin);
    return key.empty() || m_index.find(CIString(key)) != m_index.end();
}

bool CZipDrive::GetFileInfo(const CIString& pathWithin, FileInfo& out)
{
    const std::string_view key = zipdrive::KeyOf(pathWithin);
    if (key.empty())
    {
        out.isDirectory = 1;
        out.dosDateTime = 0;
        out.size = 0;
        return true;
    }
    const auto found = m_index.find(CIString(key));
    if (found == m_index.end())
        return false;
    out.isDirectory = found->second.isDirectory;
    out.dosDateTime = found->second.dosDate;
    out.size = found->second.size;
    return true;
}

bool CZipDrive::FindFirst(CFileFinder& finder, DirEntry& out)
{
    return List(finder, out, CIString(), false);
}

bool CZipDrive::FindNext(CFileFinder& finder, DirEntry& out)
{
    return List(finder, out, finder.name, finder.isDirectory != 0);
}

bool CZipDrive::List(CFileFinder& finder, DirEntry& out, const CIString& currentName, bool currentIsDirectory)
{
    CIString prefix = finder.directory;
    if (!prefix.empty())
        prefix += '\\';
    const CIString searchKey = prefix + currentName.str();

    ZipIndex::const_iterator candidate;
    if (m_cursor != m_index.end() && m_cursor->first == searchKey)
        candidate = std::next(m_cursor);
    else
        candidate = m_index.upper_bound(searchKey);
    // ']' follows '\' in the folded order: one search passes over a whole sub-tree.
    if (currentIsDirectory && !currentName.empty() && candidate != m_index.end() &&
        StartsWithNoCase(candidate->first, searchKey + "\\"))
        candidate = m_index.lower_bound(searchKey + "]");

    while (candidate != m_index.end())
    {
        const std::string& key = candidate->first.str();
        if (!prefix.empty() && !StartsWithNoCase(key, prefix))
            break;
        const std::string_view rest = std::string_view(key).substr(prefix.size());
        const size_t separator = rest.find('\\');
        if (separator != std::string_view::npos)
        {
            // Deeper than the listed folder: past all of that sub-folder at once.
            candidate = m_index.lower_bound(
                CIString(std::string_view(key).substr(0, prefix.size() + separator)) + "]");
            continue;
        }
        const ZipIndexEntry& entry = candidate->second;
        if (!entry.isDirectory && !finder.pattern.empty() &&
            !MatchWildcard(std::string(rest).c_str(), finder.pattern.c_str()))
        {
            ++candidate;
            continue;
        }
        out.name = CIString(rest);
        out.isDirectory = entry.isDirectory;
        m_cursor = candidate;
        return true;
    }
    out.name.clear();
    return false;
}
