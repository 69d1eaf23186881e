// Builds ZIP archives for the drive tests with minizip's own writer, and lists a drive
// folder the way the file system drives a search.
#pragma once

#include "files/FileDrive.h"
#include "files/FileFinder.h"

#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

namespace zipfixture
{

struct Entry
{
    std::string name;
    std::string data;
    bool deflate = true;
    // MS-DOS date and time stored for the entry.
    unsigned year = 2004, month = 10, day = 31, hour = 13, minute = 45, second = 58;
};

inline bool WriteArchive(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const Entry& entry : entries)
    {
        zip_fileinfo info = {};
        info.tmz_date.tm_year = entry.year;
        info.tmz_date.tm_mon = entry.month - 1;
        info.tmz_date.tm_mday = entry.day;
        info.tmz_date.tm_hour = entry.hour;
        info.tmz_date.tm_min = entry.minute;
        info.tmz_date.tm_sec = entry.second;
        ok = ok && zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         entry.deflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        ok = ok &&
             (entry.data.empty() || zipWriteInFileInZip(zip, entry.data.data(),
                                                        static_cast<unsigned>(entry.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

inline uint32_t DosDateTime(const Entry& entry)
{
    const uint32_t date = ((entry.year - 1980) << 9) | (entry.month << 5) | entry.day;
    const uint32_t time = (entry.hour << 11) | (entry.minute << 5) | (entry.second / 2);
    return (date << 16) | time;
}

// Lists one folder of a drive as CFileSystem::FindNext does: the drive is handed the
// finder's last name and kind.
inline std::vector<std::pair<std::string, bool>> ListFolder(CFileDrive& drive, const char* directory,
                                                            const char* pattern = "")
{
    std::vector<std::pair<std::string, bool>> names;
    CFileFinder finder;
    finder.directory = CIString(directory);
    finder.pattern = CIString(pattern);
    DirEntry entry;
    bool found = drive.FindFirst(finder, entry);
    while (found && names.size() < 1000)
    {
        names.emplace_back(entry.name.str(), entry.isDirectory != 0);
        finder.name = entry.name;
        finder.isDirectory = entry.isDirectory;
        found = drive.FindNext(finder, entry);
    }
    if (finder.findHandle != platform::kInvalidFindHandle)
        platform::FindCloseLocalFile(finder.findHandle);
    finder.findHandle = platform::kInvalidFindHandle;
    return names;
}

} // namespace zipfixture
