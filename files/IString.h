// The file system's string: a std::string whose comparisons fold ASCII letters, so
// "Textures\A.TGA" and "textures\a.tga" are one key of the mount table and the
// archive indexes. Ordering is character by character after folding; a prefix sorts first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Builds equality, ordering, prefix tests and searches on one three-way comparison, so they cannot
// disagree about which texts match. CIString stores its text with the case it was given and folds
// only while comparing. It converts to std::string_view without copying, which lets it be passed
// straight to the free functions here.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

class CIString
{
public:
    static constexpr size_t npos = std::string::npos;

    CIString() = default;
    // A null pointer becomes the empty text; building a std::string from null is undefined.
    CIString(const char* text) : m_text(text ? text : "") {}
    CIString(std::string text) : m_text(std::move(text)) {}
    CIString(std::string_view text) : m_text(text) {}

    const char* c_str() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    std::string& str() { return m_text; }
    // The view points into m_text, so it must not outlive this object or a change to its text.
    operator std::string_view() const { return m_text; }

    size_t size() const { return m_text.size(); }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    char operator[](size_t i) const { return m_text[i]; }
    char& operator[](size_t i) { return m_text[i]; }

    void clear() { m_text.clear(); }
    CIString& operator+=(std::string_view text)
    {
        m_text += text;
        return *this;
    }
    CIString& operator+=(char c)
    {
        m_text += c;
        return *this;
    }
    // As with std::string, a `pos` past the end throws std::out_of_range, while `pos` equal to the
    // size gives an empty text.
    CIString substr(size_t pos, size_t count = npos) const { return CIString(m_text.substr(pos, count)); }
    void erase(size_t pos, size_t count = npos) { m_text.erase(pos, count); }
    void insert(size_t pos, std::string_view text) { m_text.insert(pos, text); }

    // Case-folding searches.
    size_t find(std::string_view what, size_t from = 0) const;
    size_t rfind(std::string_view what, size_t from = npos) const;
    size_t find(char c, size_t from = 0) const;
    size_t rfind(char c, size_t from = npos) const;

    friend bool operator==(const CIString& a, const CIString& b) { return EqualsNoCase(a.m_text, b.m_text); }
    // Agrees with ==: when neither text is less, the two are equal, so an ordered map holds
    // "A.tga" and "a.TGA" as one key.
    friend bool operator<(const CIString& a, const CIString& b)
    {
        return CompareNoCase(a.m_text, b.m_text) < 0;
    }

private:
    std::string m_text;
};

CIString operator+(const CIString& a, std::string_view b);
