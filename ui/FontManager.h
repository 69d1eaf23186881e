// CFontManager (gFontManager): the fonts of the user interface. Start-up stage 4 makes it
// outside the lightmap-agent mode; the shutdown deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontManager
{
public:
    CFontManager() = default;
    virtual ~CFontManager() = default;
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;

    struct Font
    {
        std::string name;
        std::string file;
        float size = 0.0f;
        bool flag = true;
        // How often the font was (re)loaded.
        int32_t loads = 0;
    };

    // A font of a name already present (case ignored) takes the new file, size and flag
    // and is reloaded; any other name is added. A null name does nothing. The last two
    // flags are accepted for scripts and not used.
    void AddFont(const char* name, const char* file, float size, bool flag = true, bool = true, bool = true);
    // Reloads every font but the first, the default system font.
    void ReloadAllFonts();

    const std::vector<Font>& GetFonts() const { return m_fonts; }

private:
    void ReloadFont(Font& font);

    std::vector<Font> m_fonts;
};

// Null while no font manager exists.
extern CFontManager* gFontManager;
