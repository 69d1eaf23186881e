// The scripts' folder browser.
#include "ski/SkiDirBrowser.h"

#include "files/FileFinder.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "platform/LocalFiles.h"
#include "ski/SkiPaths.h"

#include <algorithm>

namespace
{
// Folds only A to Z, whatever the locale; bytes from 0x80 up stay as they are.
char Fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares as unsigned char, so bytes from 0x80 up sort after the ASCII letters whether or not
// plain char is signed.
bool FoldedLess(const SkiDirBrowser::Entry& a, const SkiDirBrowser::Entry& b)
{
    return std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](char x, char y)
        { return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y)); });
}

// Must use the same folding as FoldedLess, or equal names would not end up side by side for
// std::unique. The sizes are compared first because std::equal walks b for the length of a.
bool FoldedEqual(const SkiDirBrowser::Entry& a, const SkiDirBrowser::Entry& b)
{
    return a.name.size() == b.name.size() && std::equal(a.name.begin(), a.name.end(), b.name.begin(),
                                                        [](char x, char y) { return Fold(x) == Fold(y); });
}

// One search's entries of one kind, sorted, each name once (a mount's folder and its
// archive may both hold it).
std::vector<SkiDirBrowser::Entry> Search(const std::string& directory, const char* pattern, bool directories)
{
    std::vector<SkiDirBrowser::Entry> found;
    CFileFinder finder(directory.c_str(), pattern);
    while (const char* name = finder.FindNext())
    {
        if (finder.IsDirectory() == directories)
            found.push_back({name, directories});
    }
    std::sort(found.begin(), found.end(), FoldedLess);
    // std::unique drops only neighbours, so the sort has to come first. "Hill.dat" and "HILL.DAT"
    // count as one name; which spelling stays is not fixed, as std::sort does not keep the order
    // of equals.
    found.erase(std::unique(found.begin(), found.end(), FoldedEqual), found.end());
    return found;
}
} // namespace

SkiDirBrowser::SkiDirBrowser(const char* directory, const char* pattern)
    : m_directory(directory ? directory : ""), m_pattern(pattern ? pattern : "")
{
    Scan();
}

void SkiDirBrowser::Scan()
{
    // Cleared before the name is checked, so a refused folder gives an empty list, without even
    // the ".." entry.
    m_entries.clear();
    std::string confined;
    if (!SkiConfinePath(m_directory.c_str(), confined, "SkiDirBrowser"))
        return;
    if (m_directory != "Locals")
        m_entries.push_back({"..", true});
    // The pattern applies to files only, so all sub-folders stay reachable whatever the pattern
    // is.
    for (Entry& entry : Search(confined, "*.*", true))
        m_entries.push_back(std::move(entry));
    const char* pattern = m_pattern.empty() || m_pattern == "*" ? "*.*" : m_pattern.c_str();
    for (Entry& entry : Search(confined, pattern, false))
        m_entries.push_back(std::move(entry));
}

// The cursor goes back too, because the new list may be shorter. Names handed out earlier by
// GetNextFile are no longer valid after the scan.
void SkiDirBrowser::ResetFiles()
{
    m_cursor = 0;
    Scan();
}

void SkiDirBrowser::ChangeExtension(const char* pattern)
{
    m_pattern = pattern ? pattern : "";
    ResetFiles();
}

// Replaces the stored path and does not add to it, so a sub-folder must be passed together with
// the path that leads to it.
void SkiDirBrowser::ChangeDirectory(const char* directory)
{
    m_directory = directory ? directory : "";
    ResetFiles();
}

// The returned name belongs to the entry list and holds until the next scan.
const char* SkiDirBrowser::GetNextFile(bool& isDirectory)
{
    if (m_cursor < 0 || static_cast<size_t>(m_cursor) >= m_entries.size())
    {
        isDirectory = false;
        return nullptr;
    }
    const Entry& entry = m_entries[static_cast<size_t>(m_cursor++)];
    isDirectory = entry.isDirectory;
    return entry.name.c_str();
}

namespace
{
// A failed query counts as "not a folder", so a missing source goes on to the copy itself.
bool IsFolder(const std::string& confined)
{
    uint32_t attributes = 0;
    return gFileSystem.GetFileAttribs(attributes, confined.c_str(), nullptr, nullptr) &&
           (attributes & platform::kFileAttributeDirectory) != 0;
}
} // namespace

int32_t SkiDirBrowser::CopyFile(const char* source, const char* destination)
{
    std::string from;
    std::string to;
    if (!SkiConfinePath(source, from, "CopyFile") || !SkiConfinePath(destination, to, "CopyFile"))
        return -1;
    // A folder is logged and then treated like a failed copy: the result depends on the check of
    // the destination below.
    if (IsFolder(from))
        SkiLogError("CopyFile: \"%s\" is a folder; only files are copied.", source);
    else if (gFileSystem.CopyFile(from.c_str(), nullptr, nullptr, to.c_str(), nullptr, nullptr, false, false))
        return 1;
    // After a failed copy, an older destination file that can still be read gives 0, so 0 does not
    // mean that the new content arrived.
    CInputFile check;
    return check.Open(to.c_str(), true) ? 0 : -1;
}

// The path is confined before anything is removed, as a folder takes its whole tree with it.
bool SkiDirBrowser::DelFile(const char* fileName)
{
    std::string confined;
    if (!SkiConfinePath(fileName, confined, "DelFile"))
        return false;
    // A folder goes with everything in it. The file system keeps its refusals: a mount's
    // own folder, a folder holding a mount, and a link goes itself, never what it leads to.
    return gFileSystem.KillFile(confined.c_str(), nullptr, nullptr, true);
}
