// CXSITokenizer: the reading operations of the dotXSI text reader over one open text file:
// separators, whitespace-delimited tokens, numbers, quoted strings, matrices, searches for a
// token and the skipping of whole brace blocks.
#pragma once

#include "core/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CInputFile;

class CXSITokenizer
{
public:
    // A longer token or quoted string is cut to this many characters.
    static constexpr size_t kMaxTokenLength = 16383;

    explicit CXSITokenizer(CInputFile& file) : m_file(file) {}
    CXSITokenizer(const CXSITokenizer&) = delete;
    CXSITokenizer& operator=(const CXSITokenizer&) = delete;

    // Skips blanks, tabs, line ends, commas and semicolons; false when the file ends.
    bool SkipSeparators();
    // Reads the next whitespace-delimited token into GetToken(), replacing the previous one;
    // false at the end of the file (the token is then empty).
    bool ReadToken();
    // Reads a token and compares it with the text; on a mismatch the token stays consumed.
    bool ExpectToken(const char* text);
    // As ExpectToken, but fails at once when the file is already at its end.
    bool IsToken(const char* text);
    // A decimal integer ("%d"); false when none can be read.
    bool ReadInt(int32_t& out);
    // A float ("%f"); false when none can be read.
    bool ReadFloat(float& out);
    // Three floats, the fourth component 1.
    bool ReadVector3(Vector& out);
    // An opening token, 16 floats row by row and a closing token (neither token compared).
    bool ReadMatrix(Matrix& out);
    // The text between the next two double quotes (empty when empty); false when the file
    // ends before the opening quote or inside the text.
    bool ReadQuotedString(std::string& out);
    // One token that must begin with a double quote and hold a second one: the text between
    // them; false otherwise, the token consumed.
    bool ReadQuotedToken(std::string& out);
    // Reads tokens until one equals the first name (1) or the second one when given (0);
    // other tokens are passed over. At the end of the file 0, with AtEnd() true.
    int32_t FindToken(const char* first, const char* second = nullptr);
    // Skips to the next "{" and on to its matching "}"; false when the file ends first.
    bool SkipBlock();
    // Reads on to the "}" that closes a block whose "{" has been read; false when the file
    // ends first.
    bool SkipToBlockEnd();

    // The token read last.
    const std::string& GetToken() const { return m_token; }
    bool TokenIs(const char* text) const { return m_token == text; }
    // The file has no characters left.
    bool AtEnd();

private:
    CInputFile& m_file;
    std::string m_token;
};
