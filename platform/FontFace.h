// A TrueType face read from memory at one pixel size: its character map, glyphs rendered
// to 8-bit coverage and kerning between glyphs. The engine's fonts build their glyph
// textures from it; the font library stays inside the platform layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

// One rendered glyph. Coverage rows are one byte a pixel (0..255), top row first; a
// 1-bit source is expanded (most significant bit first, 0 or 255).
struct FontGlyphBitmap
{
    int width = 0;
    int rows = 0;
    // Pixels from the pen to the bitmap's left edge, and from the baseline up to its top.
    int left = 0;
    int top = 0;
    // Horizontal advance in 1/64 pixel.
    int32_t advance = 0;
    uint32_t glyphIndex = 0;
    std::vector<uint8_t> coverage;
};

// Two glyph indices the face's kerning table lists together.
struct FontKerningPair
{
    uint32_t left = 0;
    uint32_t right = 0;
};

class FontFace
{
public:
    FontFace();
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Reads face 0 of the bytes (kept by the face while it lives), sets the pixel height
    // and selects the Unicode character map, else the Apple Roman one. False on any
    // failure.
    bool Open(const uint8_t* data, size_t size, int pixelSize);
    // Character codes of the selected map in map order (first, then next until the glyph
    // index comes back 0), at most `limit`.
    std::vector<uint32_t> ListCharacters(size_t limit) const;
    // Loads and renders the character; false when the face refuses it.
    bool RenderCharacter(uint32_t code, FontGlyphBitmap& out) const;
    bool HasKerning() const;
    // Every pair of the horizontal format-0 subtables of the "kern" table, the only pairs
    // GetKerning can answer with anything but 0. Lengths are checked against the table.
    std::vector<FontKerningPair> ListKerningPairs() const;
    // Kerning of the pair in 1/64 pixel (default mode, x only); false with the library's
    // error code in `error` when it fails.
    bool GetKerning(uint32_t leftGlyph, uint32_t rightGlyph, int32_t& x, int& error) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
