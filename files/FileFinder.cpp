// The engine's directory listings: CFileFinder over the mounts (through gFileSystem),
// CDirectoryWalker over one local folder of a directory drive.
#include "files/FileFinder.h"

#include "files/FileDrive.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/PathRules.h"

// Lists folders in two ways. CFileFinder turns its path into backslash form and leaves the listing
// to gFileSystem, which sets mountPoint while a search is open; once a search has ended or failed
// it is null, so FindNext and IsDirectory have nothing to report. CDirectoryWalker lists one local
// folder itself: Start only stores the request, the first Next opens the listing and later calls
// continue it, and the walk closes itself at the end or on failure.
CFileFinder::CFileFinder(const char* directoryPath, const char* searchPattern)
{
    if (directoryPath)
        FindFirst(directoryPath, searchPattern);
}

CFileFinder::~CFileFinder()
{
    if (mountPoint)
        gFileSystem.FindClose(*this);
    // Catches a handle that FindClose did not reset, which happens when the mount has lost its
    // folder drive during the search. After a normal close the handle is already
    // kInvalidFindHandle, so it is not closed twice.
    if (findHandle != platform::kInvalidFindHandle)
    {
        platform::FindCloseLocalFile(findHandle);
        findHandle = platform::kInvalidFindHandle;
    }
}

bool CFileFinder::FindFirst(const char* directoryPath, const char* searchPattern)
{
    if (mountPoint)
        gFileSystem.FindClose(*this);
    directory = CIString(directoryPath);
    for (size_t i = 0; i < directory.size(); ++i)
    {
        if (directory[i] == '/')
            directory[i] = '\\';
    }
    StripTrailingSeparator(directory);
    pattern = CIString(searchPattern);
    return gFileSystem.FindFirst(*this);
}

const char* CFileFinder::FindNext()
{
    if (!mountPoint)
        return nullptr;
    if (gFileSystem.FindNext(*this))
        return name.c_str();
    gFileSystem.FindClose(*this);
    return nullptr;
}

bool CFileFinder::IsDirectory() const
{
    return mountPoint && isDirectory != 0;
}

CDirectoryWalker::~CDirectoryWalker()
{
    Close();
}

void CDirectoryWalker::Close()
{
    if (m_handle != platform::kInvalidFindHandle)
        platform::FindCloseLocalFile(m_handle);
    m_handle = platform::kInvalidFindHandle;
    m_drive = nullptr;
}

void CDirectoryWalker::Start(CFileDrive* drive, const char* directory, const char* pattern)
{
    Close();
    m_drive = drive;
    const char* below = directory ? directory : "";
    // Next puts its own separator between the parts, so "\fx" and "fx" must both end up as "fx"
    // here.
    if (*below == '\\' || *below == '/')
        ++below;
    m_directory = CIString(below);
    m_pattern = CIString(pattern);
    m_name.clear();
    m_isDirectory = 0;
    m_isLink = 0;
}

const char* CDirectoryWalker::Next()
{
    if (!m_drive)
        return nullptr;
    platform::LocalFindData data;
    if (m_handle == platform::kInvalidFindHandle)
    {
        CIString listing = m_drive->path;
        listing += '\\';
        if (!m_directory.empty())
        {
            listing += m_directory.str();
            listing += '\\';
        }
        // The length passed in marks the drive's own folder, the part the path may not climb
        // above. The check has to come before the pattern is added and before anything is opened.
        if (!NormalizePath(listing, m_drive->path.size()))
        {
            m_name.clear();
            FileSystemLog("Proba dostepu do pliku/katalogu %s, ktory znajduje sie w katalogu nadrzednym do "
                          "zamontowanego %s.\n",
                          m_directory.c_str(), m_drive->path.c_str());
            Close();
            return nullptr;
        }
        const bool everything = m_pattern.empty() || m_pattern.str() == "*";
        listing += everything ? std::string_view("*.*") : std::string_view(m_pattern);
        m_handle = platform::FindFirstLocalFile(listing.str(), data);
        if (m_handle == platform::kInvalidFindHandle)
        {
            Close();
            return nullptr;
        }
    }
    else if (!platform::FindNextLocalFile(m_handle, data))
    {
        Close();
        return nullptr;
    }
    m_name = CIString(data.name);
    m_isDirectory = data.isDirectory ? 1 : 0;
    m_isLink = data.isLink ? 1 : 0;
    return m_name.c_str();
}

bool CDirectoryWalker::IsDirectory() const
{
    return m_drive && m_isDirectory != 0;
}

bool CDirectoryWalker::IsLink() const
{
    return m_drive && m_isLink != 0;
}
