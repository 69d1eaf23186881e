// CLEUIUnicodeHelper: walks the UTF-16 value of a game string piece by piece. Pieces are
// separated by runs of tabs and line ends (empty lines give no piece); each is handed to
// scripts as narrow text of the system code page, and can be put, still in UTF-16, into
// any text element. Its position is its own: no other tokenizing moves it.
#pragma once

#include "script/LuaElement.h"

#include <cstdint>
#include <string>

class CLEUserInterfaceText;

class CLEUIUnicodeHelper : public CLuaElement
{
public:
    // Longest narrow piece in bytes, terminator excluded.
    static constexpr int32_t kMaxNarrowPiece = 1023;

    CLEUIUnicodeHelper();
    CLEUIUnicodeHelper(const CLEUIUnicodeHelper& other);
    CLEUIUnicodeHelper& operator=(const CLEUIUnicodeHelper& other);
    ~CLEUIUnicodeHelper() override;

    // Drops the previous text; true when the key has a non-empty value, kept as a copy.
    bool OpenGameString(const char* key);
    // The same for a value at hand: a copy of it is walked.
    bool OpenText(const char16_t* value);
    void Clear();
    // The next piece as narrow text (characters the code page lacks become '?'), or null
    // when none is left; the text is then dropped and later calls answer null too.
    const char* NextToken();
    // Clears the element's text and puts the current piece into it, when there is one.
    void PushCurrentTokenToUITextWindow(CLEUserInterfaceText* text) const;

    bool IsOpen() const { return m_open; }
    int32_t Length() const { return int32_t(m_text.size()); }

private:
    std::u16string m_text;
    bool m_open = false;
    // Where the next search starts.
    size_t m_position = 0;
    // The current piece; none while m_hasPiece is false.
    size_t m_pieceStart = 0;
    size_t m_pieceLength = 0;
    bool m_hasPiece = false;
    char m_narrowPiece[kMaxNarrowPiece + 1] = {};
};
