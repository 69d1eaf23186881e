// The folder drive: every path is joined to the mounted folder and folded before the disk
// is touched, so nothing above the folder can be read or listed through it.
#include "files/DirectoryDrive.h"

#include "files/FileFinder.h"
#include "files/FileLog.h"
#include "files/PathRules.h"
#include "platform/LocalFiles.h"

namespace directorydrive
{

const char* const kLeavesFolderMessage =
    "Proba dostepu do pliku/katalogu %s, ktory znajduje sie w katalogu nadrzednym do zamontowanego %s.\n";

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
    if (feof(m_file))
        return true;
    const int c = fgetc(m_file);
    if (c == EOF)
        return true;
    ungetc(c, m_file);
    return false;
}

bool CStdioStream::Read(void* buffer, uint32_t n)
{
    return fread(buffer, n, 1, m_file) == 1;
}

void CStdioStream::Unget(int character)
{
    ungetc(character, m_file);
}

bool CStdioStream::ReadChar(char& out)
{
    const int c = fgetc(m_file);
    if (c == EOF)
        return false;
    out = static_cast<char>(c);
    return true;
}

CDirectoryDrive::CDirectoryDrive(const char* folderPath)
{
    path = CIString(folderPath);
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

bool CDirectoryDrive::JoinInside(const CIString& pathWithin, CIString& joined) const
{
    joined = path;
    // A path within a drive starts with a separator; one that does not must not name a
    // sibling folder that merely begins with the same characters.
    if (!pathWithin.empty() && !directorydrive::IsPathSeparator(pathWithin[0]))
        joined += '\\';
    joined += pathWithin.str();
    if (NormalizePath(joined, path.size()))
        return true;
    FileSystemLog(directorydrive::kLeavesFolderMessage, pathWithin.c_str(), path.c_str());
    return false;
}

CFileStream* CDirectoryDrive::OpenFile(const CIString& pathWithin, bool binary)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return nullptr;
    platform::LocalFileAttributes attributes;
    // A folder is no file; text is read byte for byte, so both modes open alike.
    (void)binary;
    FILE* file = platform::OpenLocalFileForReading(joined.str(), attributes);
    if (!file)
        return nullptr;
    FileInfo info;
    directorydrive::FillFileInfo(attributes, info);
    return new CStdioStream(file, info);
}

bool CDirectoryDrive::Exists(const CIString& pathWithin)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return false;
    return platform::GetLocalFileAttributeBits(joined.str()) != platform::kInvalidFileAttributes;
}

bool CDirectoryDrive::GetFileInfo(const CIString& pathWithin, FileInfo& out)
{
    CIString joined;
    if (!JoinInside(pathWithin, joined))
        return false;
    platform::LocalFileAttributes attributes;
    if (!platform::GetLocalFileAttributes(joined.str(), attributes))
        return false;
    directorydrive::FillFileInfo(attributes, out);
    return true;
}

bool CDirectoryDrive::FindFirst(CFileFinder& finder, DirEntry& out)
{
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
    if (!NormalizePath(listing, path.size()))
    {
        out.name.clear();
        FileSystemLog(directorydrive::kLeavesFolderMessage, finder.directory.c_str(), path.c_str());
        return false;
    }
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
