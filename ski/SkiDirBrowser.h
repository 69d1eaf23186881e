// The scripts' folder browser: one folder's ".." entry, sub-folders and the files that
// match a pattern, handed out one by one, plus copying and deleting single files.
// Names are confined below the file system's base folder (SkiConfinePath); a ".." that
// stays inside works for navigation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SkiDirBrowser
{
public:
    struct Entry
    {
        std::string name;
        bool isDirectory = false;
    };

    // Scans at once. An empty pattern or "*" lists every file.
    SkiDirBrowser(const char* directory, const char* pattern);

    // Cursor to 0 and a new scan of the same folder and pattern.
    void ResetFiles();
    void ChangeExtension(const char* pattern);
    void ChangeDirectory(const char* directory);
    // The entry at the cursor, then the cursor moves on; null and false past the end.
    const char* GetNextFile(bool& isDirectory);
    // 1 when the file was copied; otherwise 0 when the destination can be read, -1 when
    // not (also for a refused name).
    int32_t CopyFile(const char* source, const char* destination);
    // Removes a file, or a folder with its whole tree; false when the file system
    // refuses (a mount's own folder, a folder holding a mount) or the name is refused.
    bool DelFile(const char* fileName);

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    const std::string& GetDirectory() const { return m_directory; }

private:
    // ".." first (not for the folder spelled exactly "Locals"), then the sub-folders, then
    // the matching files; folders and files each sorted by name, letter case aside.
    void Scan();

    std::vector<Entry> m_entries;
    std::string m_directory;
    std::string m_pattern;
    int32_t m_cursor = 0;
};
