// The game-string tokenizer: its own position in a copy of the value, the narrow piece
// for scripts and the wide piece for text elements.
#include "ui/UIUnicodeHelper.h"

#include "files/GameStringTable.h"
#include "platform/CodePage.h"
#include "ui/UserInterfaceText.h"

#include <cstring>

namespace
{
// A space is not a delimiter, so one piece can hold several words.
bool IsPieceDelimiter(char16_t unit)
{
    return unit == u'\t' || unit == u'\n' || unit == u'\r';
}
} // namespace

CLEUIUnicodeHelper::CLEUIUnicodeHelper()
{
    SetTag("CLEUIUnicodeHelper");
}

// A copy takes the text and the current piece along, so both objects then walk on independently
// from the same place.
CLEUIUnicodeHelper::CLEUIUnicodeHelper(const CLEUIUnicodeHelper& other) = default;
CLEUIUnicodeHelper& CLEUIUnicodeHelper::operator=(const CLEUIUnicodeHelper& other) = default;

CLEUIUnicodeHelper::~CLEUIUnicodeHelper()
{
    Clear();
}

void CLEUIUnicodeHelper::Clear()
{
    m_text.clear();
    m_text.shrink_to_fit();
    m_open = false;
    m_position = 0;
    m_pieceStart = 0;
    m_pieceLength = 0;
    m_hasPiece = false;
    m_narrowPiece[0] = '\0';
}

bool CLEUIUnicodeHelper::OpenGameString(const char* key)
{
    return OpenText(gGameStringTable.Find(key));
}

bool CLEUIUnicodeHelper::OpenText(const char16_t* value)
{
    // The old text goes even when the new value is refused, so a failed open leaves nothing to
    // walk.
    Clear();
    if (value == nullptr || value[0] == u'\0')
        return false;
    m_text = value;
    m_open = true;
    return true;
}

const char* CLEUIUnicodeHelper::NextToken()
{
    if (!m_open)
        return nullptr;
    // The search resumes right after the current piece. For "a\t\tb\n" the pieces start at 0 and
    // 3; the third search starts at 4, skips the line end and reaches the size, 5.
    size_t i = m_hasPiece ? m_pieceStart + m_pieceLength : 0;
    while (i < m_text.size() && IsPieceDelimiter(m_text[i]))
        ++i;
    if (i >= m_text.size())
    {
        Clear();
        return nullptr;
    }
    size_t end = i;
    while (end < m_text.size() && !IsPieceDelimiter(m_text[end]))
        ++end;
    m_pieceStart = i;
    m_pieceLength = end - i;
    m_position = end;
    m_hasPiece = true;
    const std::u16string piece = m_text.substr(m_pieceStart, m_pieceLength);
    // The result lies in the object's own buffer, so the returned pointer holds this piece only
    // until the next call or Clear.
    platform::Utf16ToCodePage(piece.c_str(), m_narrowPiece, sizeof m_narrowPiece);
    return m_narrowPiece;
}

void CLEUIUnicodeHelper::PushCurrentTokenToUITextWindow(CLEUserInterfaceText* text) const
{
    if (text == nullptr)
        return;
    text->SetText(nullptr);
    if (m_hasPiece)
        text->AppendText(m_text.substr(m_pieceStart, m_pieceLength).c_str());
}
