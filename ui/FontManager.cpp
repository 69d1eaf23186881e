// The font manager's global.
#include "ui/FontManager.h"

#include <cctype>

CFontManager* gFontManager = nullptr;

namespace fontmanager
{
bool SameNameNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}
} // namespace fontmanager

void CFontManager::AddFont(const char* name, const char* file, float size, bool flag, bool, bool)
{
    if (name == nullptr)
        return;
    for (Font& font : m_fonts)
    {
        if (fontmanager::SameNameNoCase(font.name, name))
        {
            font.file = file ? file : "";
            font.size = size;
            font.flag = flag;
            ReloadFont(font);
            return;
        }
    }
    Font font;
    font.name = name;
    font.file = file ? file : "";
    font.size = size;
    font.flag = flag;
    m_fonts.push_back(font);
    ReloadFont(m_fonts.back());
}

void CFontManager::ReloadAllFonts()
{
    for (size_t i = 1; i < m_fonts.size(); ++i)
        ReloadFont(m_fonts[i]);
}

// The glyph pages come with the font renderer; until then a load only counts.
void CFontManager::ReloadFont(Font& font)
{
    ++font.loads;
}
