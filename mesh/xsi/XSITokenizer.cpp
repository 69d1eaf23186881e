// CXSITokenizer: tokens, numbers, quoted strings and block skipping of dotXSI text.
#include "mesh/xsi/XSITokenizer.h"

#include "files/InputFile.h"

#include <cstring>

namespace
{
// Carriage returns, vertical tabs and form feeds end tokens like any white space, so they
// are skipped with the separators; otherwise a CR LF file would yield empty tokens.
bool IsXSISeparator(char c)
{
    // Comma and semicolon are skipped before a token but do not end one: ",;a,b" yields the single
    // token "a,b".
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ',' || c == ';';
}

bool IsXSIWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

bool CXSITokenizer::AtEnd()
{
    char c;
    if (!m_file.ReadChar(c))
        return true;
    // The character goes back, so the check consumes nothing. The cast keeps codes above 127 from
    // turning negative where char is signed.
    m_file.Unget(static_cast<unsigned char>(c));
    return false;
}

bool CXSITokenizer::SkipSeparators()
{
    char c;
    while (m_file.ReadChar(c))
    {
        if (!IsXSISeparator(c))
        {
            m_file.Unget(static_cast<unsigned char>(c));
            return true;
        }
    }
    return false;
}

bool CXSITokenizer::ReadToken()
{
    // Cleared before anything can fail, so an empty token in hand means the file has ended.
    // Callers rely on this to tell the end from a real token.
    m_token.clear();
    if (!SkipSeparators())
        return false;
    char c;
    while (m_file.ReadChar(c))
    {
        if (IsXSIWhiteSpace(c))
        {
            m_file.Unget(static_cast<unsigned char>(c));
            break;
        }
        // The surplus of an over-long token is dropped, not left to become the next token.
        if (m_token.size() < kMaxTokenLength)
            m_token.push_back(c);
    }
    return !m_token.empty();
}

bool CXSITokenizer::ExpectToken(const char* text)
{
    // The token is used up even when it differs, and stays in hand for the caller to look at.
    return ReadToken() && m_token == text;
}

bool CXSITokenizer::IsToken(const char* text)
{
    // At the very end of the file this returns before ReadToken would clear the token in hand.
    if (AtEnd())
        return false;
    return ExpectToken(text);
}

bool CXSITokenizer::ReadInt(int32_t& out)
{
    if (!SkipSeparators())
        return false;
    // The scan stops at the first character that cannot belong to the number, so "0300txt" gives
    // 300 and "txt" begins the next token. The token in hand does not change.
    return m_file.Scanf("%d", &out) == 1;
}

bool CXSITokenizer::ReadFloat(float& out)
{
    if (!SkipSeparators())
        return false;
    return m_file.Scanf("%f", &out) == 1;
}

bool CXSITokenizer::ReadVector3(Vector& out)
{
    out.w = 1.0f;
    return ReadFloat(out.x) && ReadFloat(out.y) && ReadFloat(out.z);
}

bool CXSITokenizer::ReadMatrix(Matrix& out)
{
    // One token before and one after the sixteen numbers are taken without being compared; the
    // numbers fill the matrix row by row.
    if (!ReadToken())
        return false;
    for (int32_t row = 0; row < 4; ++row)
    {
        for (int32_t column = 0; column < 4; ++column)
        {
            if (!ReadFloat(out.m[row][column]))
                return false;
        }
    }
    return ReadToken();
}

bool CXSITokenizer::ReadQuotedString(std::string& out)
{
    out.clear();
    if (!SkipSeparators())
        return false;
    char c;
    // Passes over everything up to the first quote, even whole tokens. Unlike ReadQuotedToken, the
    // text may then contain white space.
    do
    {
        if (!m_file.ReadChar(c))
            return false;
    } while (c != '"');
    while (m_file.ReadChar(c))
    {
        if (c == '"')
            return true;
        if (out.size() < kMaxTokenLength)
            out.push_back(c);
    }
    // A string without its closing quote yields nothing rather than a part.
    out.clear();
    return false;
}

bool CXSITokenizer::ReadQuotedToken(std::string& out)
{
    out.clear();
    if (!ReadToken() || m_token[0] != '"')
        return false;
    const size_t close = m_token.find('"', 1);
    if (close == std::string::npos)
        return false;
    // For "a.pic" in quotes the closing quote is at 6, so five characters are copied from position
    // 1.
    out.assign(m_token, 1, close - 1);
    return true;
}

int32_t CXSITokenizer::FindToken(const char* first, const char* second)
{
    // Braces are not counted, so a match may lie at any depth.
    while (ReadToken())
    {
        if (m_token == first)
            return 1;
        if (second && m_token == second)
            return 0;
    }
    return 0;
}

bool CXSITokenizer::SkipBlock()
{
    return FindToken("{") == 1 && SkipToBlockEnd();
}

bool CXSITokenizer::SkipToBlockEnd()
{
    // The opening brace must already be taken. After it, "{ } }" moves the depth through 2 and 1
    // to 0. A brace counts only when it stands as a token of its own.
    int32_t depth = 1;
    while (depth > 0)
    {
        if (!ReadToken())
            return false;
        if (m_token == "{")
            ++depth;
        else if (m_token == "}")
            --depth;
    }
    return true;
}
