// Case-folding comparisons of the file system's strings.
#include "files/IString.h"

namespace
{
// ASCII letters only, whatever the process locale: the order of an archive's index must
// not change with it, and a name lookup folds every character of every name it compares.
int FoldChar(char c)
{
    // Plain char may be signed; the cast makes bytes from 0x80 up positive, so they sort after
    // ASCII on every platform.
    const auto u = static_cast<unsigned char>(c);
    // One unsigned test covers both ends of the range: 'Q' gives 81 - 65 = 16 and becomes 'q',
    // while '0' gives 48 - 65, which wraps to a huge number and stays as it is.
    return u + ((static_cast<unsigned>(u - 'A') < 26u) ? 'a' - 'A' : 0);
}
} // namespace

int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        const int ca = FoldChar(a[i]);
        const int cb = FoldChar(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // The common part is equal here, so length decides: "tex" against "Texture" gives -1.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Texts of different length cannot be equal, so the size test spares the character loop.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // An empty prefix matches every text, the empty one included.
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

size_t CIString::find(std::string_view what, size_t from) const
{
    if (what.size() > m_text.size())
        return npos;
    for (size_t i = from; i + what.size() <= m_text.size(); ++i)
    {
        if (CompareNoCase(std::string_view(m_text).substr(i, what.size()), what) == 0)
            return i;
    }
    return npos;
}

size_t CIString::rfind(std::string_view what, size_t from) const
{
    if (what.size() > m_text.size())
        return npos;
    // The last start at which `what` still fits; the size test above keeps this subtraction from
    // wrapping. `from` caps the start of a match, not its end.
    size_t i = m_text.size() - what.size();
    if (from < i)
        i = from;
    for (;; --i)
    {
        if (CompareNoCase(std::string_view(m_text).substr(i, what.size()), what) == 0)
            return i;
        // Tested before the decrement, since an unsigned 0 would wrap to a huge index.
        if (i == 0)
            return npos;
    }
}

size_t CIString::find(char c, size_t from) const
{
    return find(std::string_view(&c, 1), from);
}

size_t CIString::rfind(char c, size_t from) const
{
    return rfind(std::string_view(&c, 1), from);
}

CIString operator+(const CIString& a, std::string_view b)
{
    CIString result(a);
    result += b;
    return result;
}
