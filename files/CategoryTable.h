// CCategoryTable (gCategoryTable): the editor's name categories (weapon types, weapon
// prototypes, weapon classes, standard animations): built-in entries plus the extra ones
// of "Categories.set" in the mount "globals", one per line under its category's letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CCategoryTable
{
public:
    static constexpr int32_t kMaxCategories = 32;
    // Longest line of "Categories.set" read as one.
    static constexpr int32_t kMaxLineLength = 2047;
    // Exit code of the program when "Categories.set" can be neither found nor created.
    static constexpr int32_t kCreateFailedExitCode = 1;

    // Ends the program with the given code; tests put a recorder in its place.
    using ExitHandler = void (*)(int32_t exitCode);

    CCategoryTable() = default;
    CCategoryTable(const CCategoryTable&) = delete;
    CCategoryTable& operator=(const CCategoryTable&) = delete;

    // Outside the game mode a missing "Categories.set" is first created with its default
    // content; when that fails a message box tells the player and the program ends.
    // Then the built-in categories are filled and the file's lines added. False when the
    // file could not be read (the built-in entries are there in any case).
    bool Load();

    // Index of the first entry of a category equal to `text` (case counts); 0 when none
    // matches, the category is empty or unknown, or the text is null.
    int32_t FindEntry(int32_t category, const char* text) const;
    // Copies an entry's text into `output` (cut to fit, always terminated); an empty text
    // for indices outside the table.
    void GetEntryText(int32_t category, int32_t entry, char* output, size_t outputSize) const;

    int32_t GetCategoryCount() const { return m_count; }
    // Null / 0 for an index outside the categories in use.
    const char* GetCategoryName(int32_t category) const;
    char GetCategoryLetter(int32_t category) const;
    int32_t GetEntryCount(int32_t category) const;
    // Null for indices outside the table.
    const char* GetEntry(int32_t category, int32_t entry) const;

    // Null puts the normal exit back.
    static void SetExitHandler(ExitHandler handler);

private:
    struct Category
    {
        std::string name;
        char letter = 0;
        std::vector<std::string> entries;
    };

    bool CreateDefaultFile();
    void AddEntry(Category& category, std::string text);

    Category m_categories[kMaxCategories];
    int32_t m_count = 0;
};

extern CCategoryTable gCategoryTable;
