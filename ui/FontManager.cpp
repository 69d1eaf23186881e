// The font manager's global.
#include "ui/FontManager.h"

CFontManager* gFontManager = nullptr;
