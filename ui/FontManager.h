// CFontManager (gFontManager): the fonts of the user interface. Start-up stage 4 makes it
// outside the lightmap-agent mode; the shutdown deletes it.
#pragma once

class CFontManager
{
public:
    CFontManager() = default;
    virtual ~CFontManager() = default;
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;
};

// Null while no font manager exists.
extern CFontManager* gFontManager;
