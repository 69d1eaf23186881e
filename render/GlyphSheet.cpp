// The debug text's glyph sheet, held for the text drawing above the renderer.
#include "render/GlyphSheet.h"

namespace glyphsheet
{
const TextureHandle* gGlyphSheet = nullptr;
} // namespace glyphsheet

void SetDebugTextTexture(const TextureHandle* texture)
{
    glyphsheet::gGlyphSheet = texture;
}

void ClearDebugTextTexture()
{
    glyphsheet::gGlyphSheet = nullptr;
}

const TextureHandle* GetDebugTextTexture()
{
    return glyphsheet::gGlyphSheet;
}
