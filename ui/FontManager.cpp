// The font manager's entries, their loading and the global.
#include "ui/FontManager.h"

#include "game/Game.h"

#include <cctype>
#include <cstring>

// Keeps the user interface's fonts as named entries and opens each at a pixel size worked out from
// its nominal size. AddFont and ReloadAllFonts both go through ReloadFont, which replaces the font
// inside its entry; code that keeps the slot from FindFont follows a reload, while a bare font
// pointer dangles after it. The constructor's system font has to stay the first entry, because
// ReloadAllFonts skips index 0.
CFontManager* gFontManager = nullptr;

namespace fontmanager
{
bool SameNameNoCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // The loop stops at the end of the shorter name, so both must end there: "sys" against
    // "system" stops at i = 3 with a 't' left over and is unequal.
    return i == a.size() && b[i] == '\0';
}
} // namespace fontmanager

CFontManager::CFontManager()
{
    AddFont("system", "_system.ttf", 12.0f, false);
}

CFontManager::~CFontManager() = default;

int32_t CFontManager::GetPixelSize(float size, bool scaleWithDisplay, int32_t displayWidth)
{
    // 0.0015625 is 1/640, so a scaled size is meant for a display 640 wide: 12 becomes 24 at 1280.
    // The 0.5 added below rounds to the nearest pixel.
    const float pixels = scaleWithDisplay ? size * (float(displayWidth) * 0.0015625f) : size;
    return int32_t(pixels + 0.5f);
}

void CFontManager::AddFont(const char* name, const char* file, float size, bool flag, bool, bool)
{
    if (name == nullptr)
        return;
    for (const std::unique_ptr<CFontEntry>& entry : m_fonts)
    {
        if (fontmanager::SameNameNoCase(entry->name, name))
        {
            entry->file = file ? file : "";
            entry->size = size;
            entry->flag = flag;
            ReloadFont(*entry);
            return;
        }
    }
    // Each entry is its own allocation, so growth of m_fonts does not move the slots FindFont has
    // given out.
    auto entry = std::make_unique<CFontEntry>();
    entry->name = name;
    entry->file = file ? file : "";
    entry->size = size;
    entry->flag = flag;
    ReloadFont(*entry);
    m_fonts.push_back(std::move(entry));
}

void CFontManager::ReloadAllFonts()
{
    for (size_t i = 1; i < m_fonts.size(); ++i)
        ReloadFont(*m_fonts[i]);
}

const std::unique_ptr<qeuiFont>* CFontManager::FindFont(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const std::unique_ptr<CFontEntry>& entry : m_fonts)
        if (fontmanager::SameNameNoCase(entry->name, name))
            return &entry->font;
    return nullptr;
}

void CFontManager::GetStatistics(int32_t& textures, int64_t& bytes) const
{
    textures = 0;
    bytes = 0;
    for (const std::unique_ptr<CFontEntry>& entry : m_fonts)
    {
        if (!entry->font)
            continue;
        textures += entry->font->GetTextureCount();
        bytes += entry->font->GetTextureBytes();
    }
}

void CFontManager::ReloadFont(CFontEntry& entry)
{
    ++entry.loads;
    entry.font.reset();
    entry.font = std::make_unique<qeuiFont>();
    // The display width is read at load time, so a scaled font keeps its old size after a change
    // of width until it is reloaded.
    entry.font->Open(entry.file.c_str(), GetPixelSize(entry.size, entry.flag, gGame.DisplayWidth), nullptr);
}
