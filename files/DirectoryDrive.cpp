// The folder drive: every path is joined to the mounted folder and folded before the disk
// is touched, so nothing above the folder can be read or listed through it.
#include "files/DirectoryDrive.h"

#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/PathRules.h"
#include "platform/LocalFiles.h"

#include <algorithm>
#include <cstring>

namespace directorydrive
{

// The first %s takes the refused path and the second the mounted folder; JoinInside and FindFirst
// both pass them in this order.
const char* const kLeavesFolderMessage =
    "Proba dostepu do pliku/katalogu %s, ktory znajduje sie w katalogu nadrzednym do zamontowanego %s.\n";

// OpenFile and GetFileInfo both convert here, so a stream and a query describe one file in the
// same way.
void FillFileInfo(const platform::LocalFileAttributes& attributes, FileInfo& out)
{
    out.isDirectory = attributes.isDirectory ? 1 : 0;
    out.dosDateTime = attributes.dosDateTime;
    out.size = attributes.size;
}

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace directorydrive

// file must be an open stream: the destructor alone tests it for null, the other methods use it
// directly.
CStdioStream::CStdioStream(FILE* file, const FileInfo& info) : m_file(file)
{
    isDirectory = info.isDirectory;
    dosDateTime = info.dosDateTime;
    size = info.size;
    packed = 0;
}

CStdioStream::~CStdioStream()
{
    if (m_file)
        fclose(m_file);
}

bool CStdioStream::Seek(long position)
{
    return fseek(m_file, position, SEEK_SET) == 0;
}

long CStdioStream::Tell()
{
    return ftell(m_file);
}

bool CStdioStream::IsEof()
{
    // feof is set only after a read has run into the end, so a stream standing exactly at the end
    // must still be probed.
    if (feof(m_file))
        return true;
    const int c = fgetc(m_file);
    if (c == EOF)
        return true;
    // The probed character goes back, so the position is the same as before the call.
    ungetc(c, m_file);
    return false;
}

bool CStdioStream::Read(void* buffer, uint32_t n)
{
    // The whole request is one item, so fread gives 1 only when all n bytes came; a shorter rest
    // is consumed and reported as false.
    return fread(buffer, n, 1, m_file) == 1;
}

void CStdioStream::Unget(int character)
{
    ungetc(character, m_file);
}

bool CStdioStream::ReadChar(char& out)
{
    const int c = fgetc(m_file);
    // The test must come before the cast: fgetc gives byte 0xFF as 255, which as a signed char
    // could no longer be told from EOF.
    if (c == EOF)
        return false;
    out = static_cast<char>(c);
    return true;
}

uint32_t CStdioStream::ReadSome(void* buffer, uint32_t n)
{
    // Items of one byte make fread return the number of bytes read, so a short rest counts, unlike
    // in Read.
    return static_cast<uint32_t>(fread(buffer, 1, n, m_file));
}

CLocalBufferStream::CLocalBufferStream(int descriptor, const FileInfo& info, std::unique_ptr<uint8_t[]> bytes,
                                       uint32_t count)
    : m_descriptor(descriptor), m_bytes(std::move(bytes)), m_count(count)
{
    isDirectory = info.isDirectory;
    dosDateTime = info.dosDateTime;
    size = info.size;
    packed = 0;
}

CLocalBufferStream::~CLocalBufferStream()
{
    // The stdio stream, when there is one, owns the descriptor.
    if (!m_stdio)
        platform::CloseLocalDescriptor(m_descriptor);
}

bool CLocalBufferStream::Seek(long position)
{
    if (m_stdio)
        return m_stdio->Seek(position);
    // A negative position is refused and the old one kept. One past the end is accepted, as fseek
    // does; IsEof is then true and reads deliver nothing.
    if (position < 0)
        return false;
    m_position = position;
    return true;
}

long CLocalBufferStream::Tell()
{
    return m_stdio ? m_stdio->Tell() : m_position;
}

bool CLocalBufferStream::IsEof()
{
    return m_stdio ? m_stdio->IsEof() : m_position >= static_cast<long>(m_count);
}

bool CLocalBufferStream::Read(void* buffer, uint32_t n)
{
    if (m_stdio)
        return m_stdio->Read(buffer, n);
    // As one fread item: what is there is consumed, and only a whole item counts.
    const long left = m_position < static_cast<long>(m_count) ? static_cast<long>(m_count) - m_position : 0;
    // With 10 bytes, position 7 and n 5, left and taken are 3: three bytes are copied, the
    // position becomes 10 and the result is false. A position past the end gives left 0 and does
    // not move.
    const long taken = std::min(left, static_cast<long>(n));
    if (taken > 0)
        std::memcpy(buffer, m_bytes.get() + m_position, static_cast<size_t>(taken));
    m_position += taken;
    return n > 0 && taken == static_cast<long>(n);
}

void CLocalBufferStream::Unget(int character)
{
    if (m_stdio)
    {
        m_stdio->Unget(character);
        return;
    }
    // At position 0 there is no byte to step back over, and past the end there is none in the
    // buffer, so the call does nothing.
    if (character == EOF || m_position <= 0 || m_position > static_cast<long>(m_count))
        return;
    --m_position;
    // The character replaces the byte in memory; the file on disk is not changed.
    m_bytes[static_cast<size_t>(m_position)] = static_cast<uint8_t>(character);
}

bool CLocalBufferStream::ReadChar(char& out)
{
    if (m_stdio)
        return m_stdio->ReadChar(out);
    if (m_position < 0 || m_position >= static_cast<long>(m_count))
        return false;
    out = static_cast<char>(m_bytes[static_cast<size_t>(m_position++)]);
    return true;
}

uint32_t CLocalBufferStream::ReadSome(void* buffer, uint32_t n)
{
    if (m_stdio)
        return m_stdio->ReadSome(buffer, n);
    // This test must precede the subtraction below, which is unsigned and would wrap to a huge
    // count for a position past the end.
    if (m_position < 0 || m_position >= static_cast<long>(m_count))
        return 0;
    const uint32_t left = m_count - static_cast<uint32_t>(m_position);
    const uint32_t taken = std::min(left, n);
    std::memcpy(buffer, m_bytes.get() + m_position, taken);
    m_position += taken;
    return taken;
}

FILE* CLocalBufferStream::GetFile()
{
    if (m_stdio)
        return m_stdio->GetFile();
    // Handing over m_position lets the caller's FILE go on where the memory reads stopped.
    FILE* file = platform::LocalDescriptorAsFile(m_descriptor, m_position);
    // On failure m_stdio stays empty, so the stream keeps working from memory and still closes the
    // descriptor itself.
    if (!file)
        return nullptr;
    FileInfo info;
    info.isDirectory = isDirectory;
    info.dosDateTime = dosDateTime;
    info.size = size;
    // From here m_position and m_bytes are no longer consulted, and a second GetFile returns this
    // same FILE.
    m_stdio = std::make_unique<CStdioStream>(file, info);
    return file;
}

CDirectoryDrive::CDirectoryDrive(const char* folderPath)
{
    path = CIString(folderPath);
    // Folding is tried on a copy, so path keeps the spelling it was given; its length later serves
    // as the limit for NormalizePath.
    CIString checked = path;
    platform::LocalFileAttributes attributes;
    if (NormalizePath(checked, checked.size()) &&
        platform::GetLocalFileAttributes(checked.str(), attributes) && attributes.isDirectory)
    {
        ok = 1;
    }
    else
    {
        FileSystemLog("Nie mozna pobrac informacji o katalogu? (%s)", path.c_str());
    }
}

// OpenFile, Exists and GetFileInfo go through here before they touch the disk. joined is
// overwritten even when the result is false, so callers must not use it then.
bool CDirectoryDrive::JoinInside(const CIString& pathWithin, CIString& joined) const
{
    joined = path;
    // A path within a drive starts with a separator; one that does not must not name a
    // sibling folder that merely begins with the same characters.
    if (!pathWithin.empty() && !directorydrive::IsPathSeparator(pathWithin[0]))
        joined += '\\';
    // For the folder C:\data, the path 2\a.txt gives C:\data\2\a.txt and not C:\data2\a.txt.
    joined += pathWithin.str();
    if (NormalizePath(joined, path.size()))
        return true;
    FileSystemLog(directorydrive::kLeavesFolderMessage, pathWithin.c_str(), path.c_str());
    return false;
}

// Returns a stream made with new, or null when the path is refused or cannot be opened. Until a
// stream has taken the descriptor, this method has to close it.
CFileStream* CDirectoryDrive::OpenFile(const CIString& pathWithin, bool binary)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return nullptr;
    platform::LocalFileAttributes attributes;
    // A folder is no file; text is read byte for byte, so both modes open alike.
    (void)binary;
    const int descriptor = platform::OpenLocalDescriptorForReading(joined.str(), attributes);
    if (descriptor < 0)
        return nullptr;
    FileInfo info;
    directorydrive::FillFileInfo(attributes, info);
    // The limit is inclusive: a file of 65536 bytes is read whole, one of 65537 goes through
    // stdio.
    if (attributes.size <= CLocalBufferStream::kWholeReadLimit)
    {
        // An empty file gets a one-byte buffer but a count of 0, so its stream is at the end at
        // once.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[attributes.size > 0 ? attributes.size : 1]);
        if (platform::ReadLocalDescriptor(descriptor, bytes.get(), attributes.size))
            return new CLocalBufferStream(descriptor, info, std::move(bytes), attributes.size);
    }
    // Large, or changed since its size was taken: read through stdio from the start.
    FILE* file = platform::LocalDescriptorAsFile(descriptor, 0);
    // No stream owns the descriptor yet, so it would stay open without this close.
    if (!file)
    {
        platform::CloseLocalDescriptor(descriptor);
        return nullptr;
    }
    return new CStdioStream(file, info);
}

bool CDirectoryDrive::Exists(const CIString& pathWithin)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return false;
    // There is no test for a directory here, so a path that names a folder is not turned away.
    return platform::GetLocalFileAttributeBits(joined.str()) != platform::kInvalidFileAttributes;
}

bool CDirectoryDrive::GetFileInfo(const CIString& pathWithin, FileInfo& out)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return false;
    platform::LocalFileAttributes attributes;
    // On failure out is left as the caller passed it.
    if (!platform::GetLocalFileAttributes(joined.str(), attributes))
        return false;
    directorydrive::FillFileInfo(attributes, out);
    return true;
}

bool CDirectoryDrive::FindFirst(CFileFinder& finder, DirEntry& out)
{
    // A finder may be used again: its earlier search is closed first, because the new handle
    // overwrites the old one.
    if (finder.findHandle != platform::kInvalidFindHandle)
    {
        platform::FindCloseLocalFile(finder.findHandle);
        finder.findHandle = platform::kInvalidFindHandle;
    }
    CIString listing = path;
    listing += '\\';
    if (!finder.directory.empty())
    {
        listing += finder.directory.str();
        listing += '\\';
    }
    // The pattern is appended directly to the folded text, so the closing separator has to survive
    // the folding.
    if (!NormalizePath(listing, path.size()))
    {
        out.name.clear();
        FileSystemLog(directorydrive::kLeavesFolderMessage, finder.directory.c_str(), path.c_str());
        return false;
    }
    // An empty pattern and "*" both list everything: folder C:\data with directory maps becomes
    // C:\data\maps\*.*.
    const bool everything = finder.pattern.empty() || finder.pattern.str() == "*";
    listing += everything ? std::string_view("*.*") : std::string_view(finder.pattern);

    platform::LocalFindData data;
    finder.findHandle = platform::FindFirstLocalFile(listing.str(), data);
    if (finder.findHandle == platform::kInvalidFindHandle)
    {
        out.name.clear();
        return false;
    }
    out.name = CIString(data.name);
    out.isDirectory = data.isDirectory ? 1 : 0;
    return true;
}

// Continues the search whose handle FindFirst left in the finder. With no handle, or no further
// entry, the name is cleared and the handle stays as it is.
bool CDirectoryDrive::FindNext(CFileFinder& finder, DirEntry& out)
{
    platform::LocalFindData data;
    if (finder.findHandle == platform::kInvalidFindHandle ||
        !platform::FindNextLocalFile(finder.findHandle, data))
    {
        out.name.clear();
        return false;
    }
    out.name = CIString(data.name);
    out.isDirectory = data.isDirectory ? 1 : 0;
    return true;
}
