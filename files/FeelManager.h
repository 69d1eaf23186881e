// CFeelManager: the settings registry. It keeps every named settings group in creation
// order, reads settings files (a group block applies to the registered group of the same
// name, whatever file it comes from) and writes the groups of one scope into a file.
//
// A settings file is the word "settings" on its first line, then per group its variables
// text (opening with the group's Name line), the word "end-variables" and two line feeds.
// Files are named (name, "feel", location) and written with CR LF line ends.
#pragma once

#include <cstdint>
#include <string>

class CFeel;
class CInputFile;
class COutputFile;

class CFeelManager
{
public:
    // Longest group-name line a settings file may carry.
    static constexpr int32_t kMaxGroupLine = 31999;

    CFeelManager() = default;
    // Deletes every group it still holds.
    ~CFeelManager();
    CFeelManager(const CFeelManager&) = delete;
    CFeelManager& operator=(const CFeelManager&) = delete;

    // Appends the group at the end of the list; a group held by another registry leaves
    // it first, and one already held here stays where it is.
    void AddFeel(CFeel* feel);
    // Unlinks the group (first, last or in between); nothing when this registry does not
    // hold it.
    void RemoveFeel(CFeel* feel);
    // Destroys every group in list order.
    void DeleteAll();
    // Marks the group at the end of the list (nothing when it is empty).
    void MarkLastGroup();

    CFeel* GetFirstFeel() const { return m_first; }
    CFeel* GetLastFeel() const { return m_last; }
    // The first group whose name equals name, ignoring case; null when none does.
    CFeel* FindFeel(const char* name) const;

    // Reads (fileName, "feel", "globals" or "locals"): false when the file cannot be opened
    // or does not begin with the word "settings"; the groups keep their values then.
    bool LoadSettings(const char* fileName, bool fromGlobals);
    // Reads group blocks from an open file until the input ends or a block does not begin
    // with "Name". Blocks of unknown groups are skipped whole.
    void ReadGroups(CInputFile& file);
    // Writes the groups of the scope to (fileName, "feel", location): "locals" for scope 1,
    // else "globals" after copying the file there to "backup\\globals". The new file
    // replaces the old one only when it was written whole; false (old file kept) otherwise.
    bool SaveSettings(const char* fileName, int32_t scope);
    // The text SaveSettings writes for the scope, with LF line ends; false when it could
    // not be composed.
    bool ComposeSettings(int32_t scope, std::string& text) const;
    // Writes every group of the scope into an open file (variables text, "end-variables"
    // and two line feeds per group); false when a write failed.
    bool WriteGroups(COutputFile& file, int32_t scope) const;

private:
    CFeel* m_first = nullptr;
    CFeel* m_last = nullptr;
};
