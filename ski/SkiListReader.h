// The reader of the ski game's text lists. A list is a stream of tokens, not of lines:
// texts of hills, sponsors and equipment end at ";" and may hold blanks and line ends;
// names and numbers end at a blank or any other byte from 0 to 32. Bytes 0 to 32 before a
// token are skipped, so a line end only separates and a record may span lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class SkiListReader
{
public:
    // The terminator of blank-ended tokens: any byte from 0 to 32 ends them.
    static constexpr char kBlank = ' ';

    explicit SkiListReader(std::string_view bytes) : m_bytes(bytes) {}

    // The next token, ended by `terminator` (";" or kBlank), which is consumed and not
    // kept; the end of the bytes also ends a token and its last byte belongs to it. Bytes
    // 0 to 32 before the token are skipped; a token that starts with its terminator is
    // empty. False, with an empty token, when only such bytes were left.
    bool ReadToken(std::string& token, char terminator);
    // The same, as a view into the bytes (valid while they are).
    bool ReadTokenView(std::string_view& token, char terminator);
    // Whether a byte other than 0 to 32 is left: a record starts only then, so the
    // separators after a list's last record make no empty record.
    bool HasRecordLeft() const;

    // A token as an integer: an optional sign, then 0x or 0X hexadecimal, a leading 0
    // octal, otherwise decimal, read up to the first byte that does not fit; empty gives
    // 0 and values beyond the 32-bit range give the nearest limit.
    static int32_t ToInt(std::string_view token);
    // A token as a decimal floating-point number (optional sign, fraction and exponent),
    // read up to the first byte that does not fit; empty gives 0.
    static float ToFloat(std::string_view token);

    std::string Text(char terminator);
    // The next token into `text`, reusing its storage.
    void TextInto(std::string& text, char terminator);
    int32_t Int();
    float Float();

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

// Writers of the text forms the reader reads back: a float in its shortest exact form.
void AppendListFloat(std::string& out, float value);
void AppendListInt(std::string& out, int32_t value);
