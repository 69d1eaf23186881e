// FreeType behind platform::FontFace.
#include "platform/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>

namespace platform
{

struct FontFace::State
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    ~State()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

FontFace::FontFace() = default;
FontFace::~FontFace() = default;

bool FontFace::Open(const uint8_t* data, size_t size, int pixelSize)
{
    m_state = std::make_unique<State>();
    if (FT_Init_FreeType(&m_state->library) != 0)
    {
        m_state.reset();
        return false;
    }
    if (FT_New_Memory_Face(m_state->library, data, FT_Long(size), 0, &m_state->face) != 0 ||
        FT_Set_Pixel_Sizes(m_state->face, 0, FT_UInt(pixelSize)) != 0 ||
        (FT_Select_Charmap(m_state->face, FT_ENCODING_UNICODE) != 0 &&
         FT_Select_Charmap(m_state->face, FT_ENCODING_APPLE_ROMAN) != 0))
    {
        m_state.reset();
        return false;
    }
    return true;
}

std::vector<uint32_t> FontFace::ListCharacters(size_t limit) const
{
    std::vector<uint32_t> codes;
    if (!m_state)
        return codes;
    FT_UInt index = 0;
    FT_ULong code = FT_Get_First_Char(m_state->face, &index);
    while (index != 0 && codes.size() < limit)
    {
        codes.push_back(uint32_t(code));
        code = FT_Get_Next_Char(m_state->face, code, &index);
    }
    return codes;
}

bool FontFace::RenderCharacter(uint32_t code, FontGlyphBitmap& out) const
{
    out = FontGlyphBitmap();
    if (!m_state || FT_Load_Char(m_state->face, code, FT_LOAD_RENDER) != 0)
        return false;
    const FT_GlyphSlot slot = m_state->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = int(bitmap.width);
    out.rows = int(bitmap.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = int32_t(slot->advance.x);
    out.glyphIndex = FT_Get_Char_Index(m_state->face, code);
    out.coverage.assign(size_t(out.width) * size_t(out.rows), 0);
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int row = 0; row < out.rows; ++row)
    {
        const unsigned char* source = bitmap.pitch >= 0
                                          ? bitmap.buffer + ptrdiff_t(row) * bitmap.pitch
                                          : bitmap.buffer + ptrdiff_t(out.rows - 1 - row) * -bitmap.pitch;
        uint8_t* destination = out.coverage.data() + size_t(row) * size_t(out.width);
        for (int x = 0; x < out.width; ++x)
            destination[x] = mono ? ((source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : source[x];
    }
    return true;
}

bool FontFace::HasKerning() const
{
    return m_state && FT_HAS_KERNING(m_state->face);
}

std::vector<FontKerningPair> FontFace::ListKerningPairs() const
{
    std::vector<FontKerningPair> pairs;
    if (!m_state)
        return pairs;
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(m_state->face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
        return pairs;
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(m_state->face, TTAG_kern, 0, table.data(), &length) != 0)
        return pairs;
    const auto u16 = [&table](size_t at) { return uint32_t(table[at] << 8 | table[at + 1]); };
    if (u16(0) != 0)
        return pairs;
    const uint32_t subtables = u16(2);
    size_t at = 4;
    for (uint32_t i = 0; i < subtables && at + 6 <= table.size(); ++i)
    {
        const uint32_t subtableLength = u16(at + 2);
        const uint32_t coverage = u16(at + 4);
        const size_t end = std::min(table.size(), at + std::max<size_t>(subtableLength, 6));
        // Format 0, horizontal, not cross-stream.
        if ((coverage >> 8) == 0 && (coverage & 0x5) == 0x1 && at + 14 <= end)
        {
            const uint32_t count = u16(at + 6);
            for (uint32_t p = 0; p < count && at + 14 + p * 6 + 6 <= table.size(); ++p)
                pairs.push_back({u16(at + 14 + p * 6), u16(at + 14 + p * 6 + 2)});
        }
        if (subtableLength < 6)
            break;
        at = end;
    }
    return pairs;
}

bool FontFace::GetKerning(uint32_t leftGlyph, uint32_t rightGlyph, int32_t& x, int& error) const
{
    x = 0;
    error = 0;
    if (!m_state)
        return false;
    FT_Vector delta;
    error = FT_Get_Kerning(m_state->face, leftGlyph, rightGlyph, FT_KERNING_DEFAULT, &delta);
    if (error != 0)
        return false;
    x = int32_t(delta.x);
    return true;
}

} // namespace platform
