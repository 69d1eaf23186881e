// CFontManager (gFontManager): the named fonts of the user interface. Start-up stage 4
// makes it outside the lightmap-agent mode, with the system font; the scripts add the
// others by name; the shutdown deletes it.
#pragma once

#include "ui/qeuiFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One named font: its file, nominal size and whether the size follows the display width.
class CFontEntry
{
public:
    CFontEntry() = default;
    virtual ~CFontEntry() = default;
    CFontEntry(const CFontEntry&) = delete;
    CFontEntry& operator=(const CFontEntry&) = delete;

    std::string name;
    std::string file;
    float size = 0.0f;
    bool flag = true;
    // Replaced by every reload; holders of &font see the new one.
    std::unique_ptr<qeuiFont> font;
    // How often the entry was (re)loaded.
    int32_t loads = 0;
};

class CFontManager
{
public:
    // Adds "system" ("_system.ttf", 12 pixels, not scaled).
    CFontManager();
    virtual ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    // A font of a name already present (case ignored) takes the new file, size and flag
    // and is reloaded; any other name is added and loaded. A null name does nothing. The
    // last two flags are accepted for scripts and not used.
    void AddFont(const char* name, const char* file, float size, bool flag = true, bool = true, bool = true);
    // Reloads every font but the first, the system font, whose size never changes.
    void ReloadAllFonts();
    // The slot of the first entry of that name (case ignored); null when none. The slot
    // stays valid as long as the manager and shows the entry's current font.
    const std::unique_ptr<qeuiFont>* FindFont(const char* name) const;
    // Glyph textures and their bytes over all fonts.
    void GetStatistics(int32_t& textures, int64_t& bytes) const;

    // The pixel size an entry loads at on a display of that width.
    static int32_t GetPixelSize(float size, bool scaleWithDisplay, int32_t displayWidth);

    const std::vector<std::unique_ptr<CFontEntry>>& GetFonts() const { return m_fonts; }

private:
    void ReloadFont(CFontEntry& entry);

    std::vector<std::unique_ptr<CFontEntry>> m_fonts;
};

// Null while no font manager exists.
extern CFontManager* gFontManager;
