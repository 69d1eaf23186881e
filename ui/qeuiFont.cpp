// Glyph textures built with the platform's font face, and the text primitive.
#include "ui/qeuiFont.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "platform/FontFace.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace uifont
{
// Glyph cells end a row before this column, so a one-pixel gap stays at the right edge.
constexpr int32_t kRowLimit = 1022;
// Untransformed position, one diffuse colour and one texture coordinate set; it must describe the
// same bytes that MakeColoredTexturedVertex writes for DrawText.
constexpr uint32_t kQuadFvf =
    platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT);
// Twelve bytes of position, four of colour and eight of texture coordinates. FlushQuads passes
// this as the stride, so it has to change together with kQuadFvf.
constexpr int32_t kVertexBytes = 24;
// Rows drawn beyond a glyph's coverage: bilinear filtering reads one texel past the last
// inked row, and at a scale below one a pixel's footprint reaches a little further.
constexpr int32_t kInkMargin = 2;

// A power of two has a single bit set, so clearing the lowest one leaves zero: 64 & 63 is 0, while
// 96 & 95 is 64. Zero and negative values are refused first.
bool IsPowerOfTwo(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Rounds up to a power of two and keeps a value that is one already: 100 gives 128, 128 stays 128,
// and anything below 2 gives 1.
int32_t NextPowerOfTwo(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

uint8_t ToByte(float value)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    // Adding a half rounds to the nearest step instead of cutting off: 0.5 becomes 127.5 + 0.5 =
    // 128, and 1.0 becomes 255.5, which is cut to 255.
    return uint8_t(clamped * 255.0f + 0.5f);
}

// The growing vertex list of one batch of glyph quads (two triangles each).
std::vector<uint8_t>& ScratchVertices()
{
    // One list serves all fonts and keeps its capacity between calls, so drawing text rarely
    // allocates. Because it is shared, two DrawText calls must not overlap.
    static std::vector<uint8_t> vertices;
    return vertices;
}
} // namespace uifont

// Binary search by the number of the following glyph, which relies on Open having sorted the list.
// The result is in 1/64 pixel, and a pair that is not listed gives 0.
int32_t qeuiFont::GlyphRecord::KerningBefore(uint16_t next) const
{
    const auto found = std::lower_bound(kerning.begin(), kerning.end(), next,
                                        [](const std::pair<uint16_t, int32_t>& entry, uint16_t key)
                                        { return entry.first < key; });
    return found != kerning.end() && found->first == next ? found->second : 0;
}

qeuiFont::qeuiFont() = default;

qeuiFont::~qeuiFont()
{
    ReleaseTextures();
}

// Glyph records refer to textures by index, so they are stale after this call; Open empties the
// glyph list and the map before it comes here.
void qeuiFont::ReleaseTextures()
{
    for (Texture& texture : m_textures)
        rReleaseTextureHandle(texture.handle);
    m_textures.clear();
    m_textureBytes = 0;
}

int32_t qeuiFont::GetTextureHeight(int32_t index) const
{
    return index >= 0 && index < int32_t(m_textures.size()) ? m_textures[size_t(index)].height : 0;
}

// Each map entry holds the character code in the high 16 bits and the glyph number in the low 16.
// Searching for the code with a zero low half lands on its entry: for 0x41 with glyph 5 the key
// 0x00410000 finds 0x00410005. Returns -1 when the next entry belongs to another code or the map
// ends.
int32_t qeuiFont::FindGlyphNumber(char16_t code) const
{
    const uint32_t key = uint32_t(code) << 16;
    const auto found = std::lower_bound(m_map.begin(), m_map.end(), key);
    if (found == m_map.end() || (*found >> 16) != code)
        return -1;
    return int32_t(*found & 0xFFFF);
}

const qeuiFont::GlyphRecord* qeuiFont::FindGlyph(char16_t code) const
{
    const int32_t number = FindGlyphNumber(code);
    return number < 0 ? nullptr : &m_glyphs[size_t(number)];
}

// Loads a face in two passes: the first renders and measures the glyphs, the second packs them
// into textures row by row; kerning comes last. The old font is dropped before anything can fail,
// so a false result leaves this one empty. A filter, when given, is indexed by character code and
// must cover the codes up to 0xFFFF that the face lists.
bool qeuiFont::Open(const char* fileName, int32_t pixelSize, const uint8_t* filter)
{
    using namespace uifont;
    m_map.clear();
    m_glyphs.clear();
    m_lineHeight = 0;
    ReleaseTextures();

    ConsolePrint(COLOR_WHITE, "Loading font %s...", fileName ? fileName : "");
    CInputFile file;
    if (fileName == nullptr || !file.Open(fileName, true, nullptr, "textures\\ui"))
    {
        ConsolePrint(COLOR_RED, "Unable to open font file: %s\n", fileName ? fileName : "");
        return false;
    }
    // A negative size counts as zero, and the emptiness check before the face is opened then ends
    // the load. The buffer is declared before the face, so it outlives it.
    std::vector<uint8_t> bytes(size_t(std::max(0, file.GetSize())));
    if (!bytes.empty() && !file.Read(bytes.data(), uint32_t(bytes.size())))
        return false;
    file.Close();

    platform::FontFace face;
    if (bytes.empty() || pixelSize <= 0 || !face.Open(bytes.data(), bytes.size(), pixelSize))
        return false;

    // Measuring pass: the cell height of the whole font and each glyph's width.
    // Each glyph is rendered once; the placing pass copies the bitmap of the measuring pass.
    struct Listed
    {
        char16_t code;
        // Width of the cell in the texture, which may be less than the bitmap's own width; the
        // copy loop therefore still steps through the source by bitmap.width.
        int32_t width;
        platform::FontGlyphBitmap bitmap;
    };
    std::vector<Listed> listed;
    // Extents are measured downwards from the baseline. A glyph reaching 10 rows above it with 13
    // rows in all gives top -10 and bottom 3, a line height of 13. The extreme start values let
    // the first glyph set both.
    int32_t top = 100000;
    int32_t bottom = -100000;
    int32_t lastBitmapTop = 0;
    platform::FontGlyphBitmap bitmap;
    for (uint32_t code : face.ListCharacters(kMaxCharacters))
    {
        // Text is UTF-16 one unit a character, so codes beyond 16 bits are never drawn.
        if (code > 0xFFFF || !face.RenderCharacter(code, bitmap))
            continue;
        // Only a glyph with no size and no advance is dropped. A space has no pixels but must
        // stay, because its advance moves the pen.
        if (bitmap.width == 0 && bitmap.rows == 0 && bitmap.advance == 0)
            continue;
        // The extents are taken before the filter is applied, so the line height does not depend
        // on which characters the filter keeps.
        top = std::min(top, -bitmap.top);
        bottom = std::max(bottom, bitmap.rows - bitmap.top);
        lastBitmapTop = bitmap.top;
        // The cap of 1020 lets the widest cell fit a fresh row: 1020 + 1 + 1 is 1022, which does
        // not exceed kRowLimit. Without it such a glyph would fail the row test even at the left
        // edge.
        if (filter == nullptr || filter[code] != 0)
            listed.push_back({char16_t(code), std::min(bitmap.width, kRowLimit - 2), std::move(bitmap)});
    }
    // A face with nothing to list still counts as loaded: the line height stays 0, there are no
    // textures, and every lookup reports a missing glyph.
    if (listed.empty())
    {
        ConsolePrint(COLOR_WHITE, "Font map size: %d\n", 0);
        return true;
    }
    m_lineHeight = bottom - top;
    // One empty row between cells keeps bilinear filtering from picking up the neighbour below.
    const int32_t rowStep = m_lineHeight + 1;

    // Dry run of the packing with the same wrap test as the placing pass, to learn how many pixel
    // rows the glyphs need. The two tests must stay alike or the texture heights are chosen from a
    // wrong estimate.
    int32_t estimate = rowStep;
    for (int32_t x = 1; const Listed& glyph : listed)
    {
        if (glyph.width + x + 1 > kRowLimit)
        {
            estimate += rowStep;
            x = 1;
        }
        x += glyph.width + 1;
    }
    int32_t remaining = std::max(estimate, 8);
    // Picks the height of the next texture and takes it off the rows still to be placed. When this
    // texture would cover the rest, the height is doubled as reserve: 100 remaining rows, with no
    // baseline correction, round to 128 and become 256. The trimming after the placing pass halves
    // the last texture again if the reserve was not needed.
    const auto nextTextureHeight = [&](int32_t bitmapTop)
    {
        int32_t height = remaining + (-top) - bitmapTop;
        if (height > 4 && height < kTextureWidth && !IsPowerOfTwo(height))
            height = NextPowerOfTwo(height);
        if (height > kTextureWidth)
            height = kTextureWidth;
        const int32_t before = remaining;
        remaining -= height;
        if (remaining < 0)
        {
            remaining = 0;
            height *= 2;
        }
        else if (before == height)
        {
            height *= 2;
        }
        // A texture always holds at least one row of cells.
        return std::max(height, NextPowerOfTwo(rowStep + 2));
    };

    int32_t height = nextTextureHeight(lastBitmapTop);
    // One pixel block serves every texture of every font: fresh megabytes cost page faults.
    static std::vector<uint8_t> block;
    // This clears as well as resizes. The block still holds the pixels of the previous use, which
    // would otherwise show up in the gaps and around smaller glyphs.
    block.assign(size_t(kTextureWidth) * size_t(height), 0);
    // Packing starts at 1 in both directions, leaving an empty column and row at the texture's
    // edge.
    int32_t x = 1;
    int32_t y = 1;
    // Kerning pairs name glyphs by the face's own index, and several characters can share one, so
    // each index maps to a list of our glyph numbers.
    std::unordered_map<uint32_t, std::vector<uint16_t>> numbersOfIndex;
    m_glyphs.reserve(listed.size());
    m_map.reserve(listed.size());
    for (const Listed& glyph : listed)
    {
        const platform::FontGlyphBitmap& bitmap = glyph.bitmap;
        if (glyph.width + x + 1 > kRowLimit)
        {
            y += rowStep;
            x = 1;
        }
        // The cell and one empty row must fit below y. With a line height of 20 and a height of
        // 128 the last usable y is 107; rows start at 1, 22, 43, 64, 85 and 106, and the next, at
        // 127, opens a new texture.
        if (y > height - m_lineHeight - 1)
        {
            BindNextBitmap(block.data(), kTextureWidth, height);
            height = nextTextureHeight(bitmap.top);
            block.assign(size_t(kTextureWidth) * size_t(height), 0);
            x = 1;
            y = 1;
        }
        const int32_t copyWidth = std::min(glyph.width, kTextureWidth - x);
        for (int32_t r = 0; r < bitmap.rows; ++r)
        {
            // Puts all baselines at the same depth in their cells. With top at -10, a glyph that
            // rises 7 rows starts 10 - 7 = 3 rows below the cell's top.
            const int32_t row = y + (-top) - bitmap.top + r;
            if (row < 0 || row >= height)
                continue;
            std::copy_n(bitmap.coverage.data() + size_t(r) * size_t(bitmap.width), copyWidth,
                        block.data() + size_t(row) * kTextureWidth + size_t(x));
        }
        const uint16_t number = uint16_t(m_glyphs.size());
        const uint32_t entry = (uint32_t(glyph.code) << 16) | number;
        // Inserting in order keeps the map sorted for FindGlyphNumber, whatever order the face
        // lists its characters in.
        m_map.insert(std::lower_bound(m_map.begin(), m_map.end(), entry), entry);
        GlyphRecord record;
        // The block being filled is not in the list yet; it gets this index when BindNextBitmap
        // appends it. That function appends an entry even when creation fails, so the indices stay
        // in step.
        record.texture = int32_t(m_textures.size());
        record.leftU = float(x) / float(kTextureWidth);
        record.topV = float(y) / float(height);
        record.rightU = float(x + glyph.width) / float(kTextureWidth);
        record.bottomV = float(y + m_lineHeight) / float(height);
        record.width = glyph.width;
        // The inked rows are kept relative to the cell and clamped to it, so DrawText can leave
        // out the empty rows above and below.
        record.inkTop = std::clamp((-top) - bitmap.top, 0, m_lineHeight);
        record.inkRows = std::clamp(bitmap.rows, 0, m_lineHeight - record.inkTop);
        record.leftBearing = bitmap.left;
        record.advance = bitmap.advance;
        m_glyphs.push_back(std::move(record));
        numbersOfIndex[bitmap.glyphIndex].push_back(number);
        x += glyph.width + 1;
    }
    ConsolePrint(COLOR_WHITE, "Font map size: %d\n", int32_t(m_map.size()));
    const int32_t last = int32_t(m_textures.size());
    // Halves the last texture while its used rows fill less than half of it. A height of 256 with
    // 100 rows used becomes 128 and stops there, since 200 is not below 128. The pixels do not
    // move, so the V coordinates of the glyphs on this texture double each time, while the U
    // coordinates hold.
    while ((y + m_lineHeight + 1) * 2 < height)
    {
        height /= 2;
        for (GlyphRecord& record : m_glyphs)
            if (record.texture == last)
            {
                record.topV *= 2.0f;
                record.bottomV *= 2.0f;
            }
    }
    BindNextBitmap(block.data(), kTextureWidth, height);

    if (!face.HasKerning())
    {
        ConsolePrint(COLOR_YELLOW, "Font loader: no kerning information!");
        return true;
    }
    // Only pairs the face lists can kern; every other pair is 0.
    for (const platform::FontKerningPair& pair : face.ListKerningPairs())
    {
        const auto lefts = numbersOfIndex.find(pair.left);
        const auto rights = numbersOfIndex.find(pair.right);
        // The face can list pairs for characters that were filtered out or not rendered; those
        // have no glyph record to attach to.
        if (lefts == numbersOfIndex.end() || rights == numbersOfIndex.end())
            continue;
        int32_t value = 0;
        int error = 0;
        if (!face.GetKerning(pair.left, pair.right, value, error))
        {
            ConsolePrint(COLOR_RED, "Error: FT_Get_Kerning = %d", error);
            continue;
        }
        if (value == 0)
            continue;
        // The value applies to every combination of characters that share the two face indices.
        for (uint16_t left : lefts->second)
            for (uint16_t right : rights->second)
                m_glyphs[left].kerning.emplace_back(right, value);
    }
    for (GlyphRecord& record : m_glyphs)
    {
        // KerningBefore needs this order. Pairs sort by glyph and then by value, so of several
        // entries for one glyph the smallest value is kept.
        std::sort(record.kerning.begin(), record.kerning.end());
        record.kerning.erase(std::unique(record.kerning.begin(), record.kerning.end(),
                                         [](const auto& a, const auto& b) { return a.first == b.first; }),
                             record.kerning.end());
        record.kerning.shrink_to_fit();
    }
    return true;
}

// Uploads one block of 8-bit coverage, trying A8, then L8, then R5G6B5; a byte count of 0 means
// that the attempt failed and the next one is due. With no device, or when all fail, an entry with
// a null handle is still appended.
void qeuiFont::BindNextBitmap(const uint8_t* pixels, int32_t width, int32_t height)
{
    Texture texture;
    texture.height = height;
    platform::RenderDevice* device = GetRenderStateDevice();
    const size_t count = size_t(width) * size_t(height);
    uint32_t format = 0;
    int32_t bytes = 0;
    if (device != nullptr && width > 0 && height > 0)
    {
        texture.handle = rCreateTextureHandle(false);
        texture.handle->flags = TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V;
        if (IsA8TextureSupported())
        {
            bytes = rD3DTexImage(0, platform::RenderFormat::A8, width, height, pixels, 0, texture.handle);
            format = uint32_t(platform::RenderFormat::A8);
        }
        if (bytes == 0 && IsL8TextureSupported())
        {
            bytes = rD3DTexImage(0, platform::RenderFormat::L8, width, height, pixels, 0, texture.handle);
            format = uint32_t(platform::RenderFormat::L8);
        }
        if (bytes == 0)
        {
            std::vector<uint16_t> grey(count);
            for (size_t i = 0; i < count; ++i)
            {
                const uint16_t v = pixels[i];
                // Spreads the coverage over all three channels as grey, dropping the low bits: 255
                // becomes 0xFFFF and 128 becomes 0x8410.
                grey[i] = uint16_t(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3));
            }
            bytes = rD3DTexImage(0, platform::RenderFormat::R5G6B5, width, height, grey.data(), 0,
                                 texture.handle);
            format = uint32_t(platform::RenderFormat::R5G6B5);
        }
    }
    if (bytes == 0)
    {
        ConsolePrint(COLOR_RED, "qeuiFont::BindNextBitmap -> D3D CreateTexture failed");
        rReleaseTextureHandle(texture.handle);
        texture.handle = nullptr;
        format = 0;
    }
    // One format is kept for the whole font, and DrawText chooses its blending from it; 0 is
    // treated there like a format without alpha.
    m_textureFormat = format;
    m_textures.push_back(texture);
    m_textureBytes += int64_t(kTextureWidth) * height;
}

// Draws the collected quads with the texture bound at that moment and empties the list. The
// caller's quad count is passed by value, so the caller must set it back to 0 before collecting
// more.
void qeuiFont::FlushQuads(std::vector<uint8_t>& vertices, int32_t quads)
{
    if (quads == 0)
        return;
    if (platform::RenderDevice* device = GetRenderStateDevice())
    {
        device->SetFvf(uifont::kQuadFvf);
        device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleList, uint32_t(quads * 2), vertices.data(),
                                uifont::kVertexBytes);
    }
    gFrameTextureStats.AddPrimitives(quads * 2);
    vertices.clear();
}

void qeuiFont::DrawText(const char* text, float& penX, float& penY, bool draw, const Vector& colour,
                        bool additive, float spacing, float scale, float unused, float extraXScale)
{
    std::u16string wide;
    // The cast through uint8_t stops sign extension where char is signed: byte 0xE9 becomes code
    // 0x00E9, not 0xFFE9. A byte is thus taken as the character code itself, without UTF-8
    // decoding.
    for (const char* c = text ? text : ""; *c != '\0'; ++c)
        wide.push_back(char16_t(uint8_t(*c)));
    DrawText(wide.c_str(), penX, penY, draw, colour, additive, spacing, scale, unused, extraXScale);
}

// Walks the text once, moving the pen and, when drawing, queueing a quad for each inked glyph. On
// return penX is behind the last glyph and penY one scaled line lower, even for empty or null
// text.
void qeuiFont::DrawText(const char16_t* text, float& penX, float& penY, bool draw, const Vector& colour,
                        bool additive, float spacing, float scale, float, float extraXScale)
{
    using platform::RenderState;
    using platform::RenderTextureOp;
    using platform::RenderTextureStageState;
    const float lineHeight = float(m_lineHeight) * scale;
    const float xScale = scale * extraXScale;
    // With draw off the device stays null and all rendering is skipped, yet the pen takes the same
    // steps, so a measured width matches the drawn one.
    platform::RenderDevice* device = draw ? GetRenderStateDevice() : nullptr;
    const bool alphaFont = m_textureFormat == uint32_t(platform::RenderFormat::A8);
    const uint8_t r = uifont::ToByte(colour.x);
    const uint8_t g = uifont::ToByte(colour.y);
    const uint8_t b = uifont::ToByte(colour.z);
    const uint8_t a = uifont::ToByte(colour.w);
    if (device != nullptr)
    {
        rFlushTransforms();
        const auto state = [device](RenderState s, auto value)
        { device->SetRenderState(s, uint32_t(value)); };
        const auto stage = [device](RenderTextureStageState s, auto value)
        { device->SetTextureStageState(0, s, uint32_t(value)); };
        // Glyph quads carry their colour in the vertices.
        state(RenderState::Lighting, 0);
        state(RenderState::AlphaBlendEnable, 1);
        if (additive)
        {
            state(RenderState::SrcBlend, platform::RenderBlend::SrcAlpha);
            state(RenderState::DestBlend, platform::RenderBlend::One);
        }
        else
        {
            state(RenderState::AlphaTestEnable, 0);
            if (alphaFont)
            {
                state(RenderState::SrcBlend, platform::RenderBlend::SrcAlpha);
                state(RenderState::DestBlend, platform::RenderBlend::InvSrcAlpha);
            }
            else
            {
                // Without texture alpha the text colour goes into the blend factor, and the source
                // colour carries coverage times alpha. The result is the text colour times that
                // value plus the frame times one minus it: coverage 0.5 at full alpha mixes the
                // two in halves.
                state(RenderState::BlendFactor,
                      (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
                state(RenderState::SrcBlend, platform::RenderBlend::BlendFactor);
                state(RenderState::DestBlend, platform::RenderBlend::InvSrcColor);
            }
        }
        if (alphaFont)
        {
            // An A8 texture has no colour of its own, so the colour comes from the vertices alone
            // and the texture contributes only through alpha.
            stage(RenderTextureStageState::ColorOp, RenderTextureOp::SelectArg1);
            stage(RenderTextureStageState::ColorArg1, platform::TA_DIFFUSE);
        }
        else
        {
            // The texel's grey times the vertex alpha gives the coverage that the blend factor
            // mode expects as source colour.
            stage(RenderTextureStageState::ColorOp, RenderTextureOp::Modulate);
            stage(RenderTextureStageState::ColorArg1, platform::TA_TEXTURE);
            stage(RenderTextureStageState::ColorArg2, platform::TA_DIFFUSE | platform::TA_ALPHAREPLICATE);
        }
        stage(RenderTextureStageState::AlphaOp, RenderTextureOp::Modulate);
        stage(RenderTextureStageState::AlphaArg1, platform::TA_TEXTURE);
        stage(RenderTextureStageState::AlphaArg2, platform::TA_DIFFUSE);
        device->SetSamplerState(0, platform::RenderSamplerState::MinFilter,
                                uint32_t(platform::RenderTextureFilter::Linear));
        device->SetSamplerState(0, platform::RenderSamplerState::MagFilter,
                                uint32_t(platform::RenderTextureFilter::Linear));
        // Matches the starting value of boundTexture below, so glyphs on texture 0 need no further
        // bind.
        if (!m_textures.empty())
            rBindTexture(0, m_textures[0].handle);
    }

    std::vector<uint8_t>& vertices = uifont::ScratchVertices();
    vertices.clear();
    int32_t quads = 0;
    int32_t boundTexture = 0;
    int32_t previous = -1;
    for (const char16_t* c = text ? text : u""; *c != 0; ++c)
    {
        // Line breaks neither draw nor move the pen; they only end the kerning chain. A caller
        // that wants several lines has to split the text and reset penX itself.
        if (*c == u'\n' || *c == u'\r')
        {
            previous = -1;
            continue;
        }
        const int32_t number = FindGlyphNumber(*c);
        if (number < 0)
        {
            previous = -1;
            continue;
        }
        const GlyphRecord& glyph = m_glyphs[size_t(number)];
        // Taken before kerning, so that the spacing factor and the backward check below act on
        // kerning and advance together.
        const float startX = penX;
        if (m_kerning && previous > 0 && !m_glyphs[size_t(previous)].kerning.empty())
            penX += float(m_glyphs[size_t(previous)].KerningBefore(uint16_t(number))) * xScale / 64.0f;
        // A glyph without coverage (a space) draws nothing.
        if (device != nullptr && glyph.inkRows > 0 && glyph.width > 0)
        {
            if (glyph.texture != boundTexture)
            {
                // Quads already queued belong to the texture still bound and have to be drawn
                // before the switch.
                FlushQuads(vertices, quads);
                quads = 0;
                boundTexture = glyph.texture;
                if (size_t(boundTexture) < m_textures.size())
                    rBindTexture(0, m_textures[size_t(boundTexture)].handle);
            }
            const float bearing = m_leftBearing ? float(glyph.leftBearing) : 0.0f;
            float x0 = penX + bearing;
            float y0 = penY;
            if (m_wholePixels)
            {
                // Only the drawn position is rounded; penX keeps its fraction, so rounding errors
                // do not add up along the line.
                x0 = std::floor(x0 + 0.5f);
                y0 = std::floor(y0 + 0.5f);
            }
            // The right edge is derived before x0 takes its own half-pixel shift. With x0 at 11
            // and a 9-pixel glyph at scale 1 the quad runs from 10.5 to 19.5, which lines texels
            // up with pixel centres in Direct3D 9 style rasterisation.
            const float x1 = x0 + std::trunc(float(glyph.width) * xScale) - 0.5f;
            x0 -= 0.5f;
            y0 -= 0.5f;
            // The quad covers the inked rows of the cell and two more on each side, which the
            // filtering reads, on the cell's own mapping: the rows left out are empty, so they
            // added nothing to the picture but were shaded all the same.
            const float cellTop = float(std::max(glyph.inkTop - uifont::kInkMargin, 0)) / float(m_lineHeight);
            // With a line height of 20 and ink in rows 5 to 14, the quad covers the cell from 3/20
            // to 17/20. The limits at 0 and the line height keep it from reaching into
            // neighbouring cells.
            const float cellBottom =
                float(std::min(glyph.inkTop + glyph.inkRows + uifont::kInkMargin, m_lineHeight)) /
                float(m_lineHeight);
            // The bottom has to be computed first, because the next line moves y0, from which both
            // are measured.
            const float y1 = y0 + lineHeight * cellBottom;
            y0 += lineHeight * cellTop;
            const float v0 = glyph.topV + (glyph.bottomV - glyph.topV) * cellTop;
            const float v1 = glyph.topV + (glyph.bottomV - glyph.topV) * cellBottom;
            const float corners[6][4] = {{x0, y0, glyph.leftU, v0},  {x1, y0, glyph.rightU, v0},
                                         {x1, y1, glyph.rightU, v1}, {x0, y0, glyph.leftU, v0},
                                         {x1, y1, glyph.rightU, v1}, {x0, y1, glyph.leftU, v1}};
            const size_t at = vertices.size();
            // The list may move when it grows, so the write pointer is taken from data() only
            // after the resize.
            vertices.resize(at + 6 * uifont::kVertexBytes);
            for (int i = 0; i < 6; ++i)
                MakeColoredTexturedVertex(vertices.data() + at + size_t(i) * uifont::kVertexBytes,
                                          corners[i][0], corners[i][1], 0.0f, r, g, b, a, corners[i][2],
                                          corners[i][3]);
            ++quads;
        }
        penX += float(glyph.advance) * xScale / 64.0f;
        // Strong negative kerning could otherwise pull the pen left of where this glyph began.
        if (m_noBackwardStep && penX < startX)
            penX = startX;
        // Spacing stretches the whole step: from 100, a step of 10 with spacing 1.5 ends at 115. A
        // spacing of 1 changes nothing.
        penX = startX + (penX - startX) * spacing;
        previous = number;
    }
    penY += lineHeight;
    if (device != nullptr)
    {
        // Draws the last batch while its texture and blend states are still set; the resets have
        // to come after it.
        FlushQuads(vertices, quads);
        rBindTexture(0, nullptr);
        device->SetRenderState(RenderState::AlphaBlendEnable, 0);
        device->SetRenderState(RenderState::SrcBlend, uint32_t(platform::RenderBlend::SrcAlpha));
        device->SetRenderState(RenderState::DestBlend, uint32_t(platform::RenderBlend::InvSrcAlpha));
        device->SetTextureStageState(0, RenderTextureStageState::ColorOp,
                                     uint32_t(RenderTextureOp::Modulate));
        device->SetTextureStageState(0, RenderTextureStageState::ColorArg1, platform::TA_TEXTURE);
        device->SetTextureStageState(0, RenderTextureStageState::ColorArg2, platform::TA_DIFFUSE);
    }
}
