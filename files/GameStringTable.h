// CGameStringTable (gGameStringTable): the texts the game shows in the player's language,
// read from UTF-16 ".gamestr" tables of alternating key and value lines; and the
// conversions between the system code page and UTF-16 that the user interface uses.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// Converts a NUL-terminated text in the system code page into `buffer` of `bufferSize`
// bytes (bufferSize / 2 units, terminator included). The result is always terminated, a
// text that does not fit is cut. Returns the units written, the terminator included.
int32_t AnsiToWide(const char* ansi, char16_t* buffer, int32_t bufferSize);
// The reverse: at most `bufferSize` bytes, terminator included; characters the code page
// cannot hold become '?'. Returns the bytes written, the terminator included.
int32_t WideToAnsi(char* buffer, const char16_t* wide, int32_t bufferSize);

class CGameStringTable
{
public:
    // Longest key and value kept; longer lines are cut.
    static constexpr int32_t kMaxKeyLength = 255;
    static constexpr int32_t kMaxValueLength = 65535;

    CGameStringTable() = default;
    CGameStringTable(const CGameStringTable&) = delete;
    CGameStringTable& operator=(const CGameStringTable&) = delete;

    // Appends the pairs of a ".gamestr" file of the mount "globals" (the name includes
    // its extension). False, with the table unchanged, when the file cannot be opened.
    bool Load(const char* fileName);
    // The value of the first pair whose key equals `key` without regard to the code
    // page's letter case; null for a null key or no match. The text belongs to the table.
    const char16_t* Find(const char* key) const;
    void Clear();

    int32_t GetCount() const { return int32_t(m_pairs.size()); }
    // The key of a pair in load order; null outside the table.
    const char* GetKey(int32_t index) const;

private:
    struct Pair
    {
        std::string key;
        std::u16string value;
    };

    // A deque keeps every text where it is while later files are appended, so a text
    // found earlier stays valid until Clear.
    std::deque<Pair> m_pairs;
};

extern CGameStringTable gGameStringTable;
