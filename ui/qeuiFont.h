// qeuiFont: one TrueType font rendered once, at one pixel size, into 1024-pixel-wide glyph
// textures; it measures and draws UTF-16 text with kerning. Every text the engine draws in
// 2D goes through DrawText.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TextureHandle;

class qeuiFont
{
public:
    // Width of every glyph texture.
    static constexpr int32_t kTextureWidth = 1024;
    // Character codes a font lists at most.
    static constexpr size_t kMaxCharacters = 65536;

    struct GlyphRecord
    {
        int32_t texture = 0;
        float leftU = 0.0f;
        float topV = 0.0f;
        float rightU = 0.0f;
        float bottomV = 0.0f;
        int32_t width = 0;
        // The rows of the cell the glyph's coverage lies in (the rest of the cell is empty).
        int32_t inkTop = 0;
        int32_t inkRows = 0;
        int32_t leftBearing = 0;
        // 1/64 pixel.
        int32_t advance = 0;
        // Non-zero kerning after this glyph, sorted by the following glyph's number; values
        // in 1/64 pixel.
        std::vector<std::pair<uint16_t, int32_t>> kerning;

        // 0 when the pair has no kerning.
        int32_t KerningBefore(uint16_t next) const;
    };

    qeuiFont();
    virtual ~qeuiFont();
    qeuiFont(const qeuiFont&) = delete;
    qeuiFont& operator=(const qeuiFont&) = delete;

    // Reads the file from "textures\ui" and renders every character the filter admits
    // (null or a 65536-entry table of non-zero bytes admits all). False, with the font left
    // empty, when the file or the face cannot be read.
    bool Open(const char* fileName, int32_t pixelSize, const uint8_t* filter);

    // Measures (draw false) or draws the text from the pen, which advances over it; the
    // pen y then moves down one line. `unused` is not read.
    void DrawText(const char16_t* text, float& penX, float& penY, bool draw, const Vector& colour,
                  bool additive, float spacing, float scale, float unused, float extraXScale);
    // Narrow text: each byte becomes the character of the same code.
    void DrawText(const char* text, float& penX, float& penY, bool draw, const Vector& colour, bool additive,
                  float spacing, float scale, float unused, float extraXScale);

    // Turns an 8-bit pixel block into the next glyph texture: alpha when the device takes
    // it, else luminance, else grey 5-6-5.
    void BindNextBitmap(const uint8_t* pixels, int32_t width, int32_t height);

    int32_t GetLineHeight() const { return m_lineHeight; }
    // 28 alpha, 50 luminance, 23 5-6-5; 0 when the last texture could not be made.
    uint32_t GetTextureFormat() const { return m_textureFormat; }
    int32_t GetTextureCount() const { return int32_t(m_textures.size()); }
    int64_t GetTextureBytes() const { return m_textureBytes; }
    // Height of a glyph texture; 0 outside the list.
    int32_t GetTextureHeight(int32_t index) const;
    int32_t GetMapSize() const { return int32_t(m_map.size()); }
    int32_t GetGlyphCount() const { return int32_t(m_glyphs.size()); }
    // The record of a character; null when the font does not map it.
    const GlyphRecord* FindGlyph(char16_t code) const;

private:
    struct Texture
    {
        TextureHandle* handle = nullptr;
        int32_t height = 0;
    };

    int32_t FindGlyphNumber(char16_t code) const;
    void ReleaseTextures();
    void FlushQuads(std::vector<uint8_t>& vertices, int32_t quads);

    uint32_t m_textureFormat = 0;
    // Character code in the high 16 bits, glyph number in the low 16, sorted by code.
    std::vector<uint32_t> m_map;
    int32_t m_lineHeight = 0;
    std::vector<GlyphRecord> m_glyphs;
    std::vector<Texture> m_textures;
    int64_t m_textureBytes = 0;
    // Fixed by the constructor: kerning applied, the pen never steps back over a glyph,
    // glyphs placed by their left bearing, quads on whole pixels.
    const bool m_kerning = true;
    const bool m_noBackwardStep = true;
    const bool m_leftBearing = true;
    const bool m_wholePixels = true;
};
