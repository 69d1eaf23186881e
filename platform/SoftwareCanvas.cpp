// Software drawing into a 32-bit bitmap. Text goes through FreeType with a glyph cache
// per canvas: a canvas is drawn by one thread at a time, and FreeType faces must not be
// shared between threads.
#include "platform/SoftwareCanvas.h"

#include "platform/Log.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <unordered_map>

namespace platform
{

namespace
{

// One code point from UTF-8. A byte that does not start a valid sequence is taken as
// Latin-1, so text written in a single-byte code page still shows its letters.
uint32_t NextCodePoint(const unsigned char*& text)
{
    uint32_t lead = *text;
    size_t extra = 0;
    uint32_t codePoint = lead;
    // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
    // character. Continuation bytes 0x80 to 0xBF match no branch either and come out as
    // themselves. For C3 A9 the lead gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        extra = 1;
        codePoint = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        extra = 2;
        codePoint = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        extra = 3;
        codePoint = lead & 0x07;
    }
    for (size_t i = 1; i <= extra; ++i)
    {
        // The terminating zero fails this test too, so a sequence cut off at the end of the text
        // stops here and nothing past the terminator is read.
        if ((text[i] & 0xC0) != 0x80)
        {
            // Only the lead byte is consumed. The bytes after it are decoded afresh, so a valid
            // character that follows a broken one is not swallowed.
            ++text;
            return lead;
        }
        codePoint = (codePoint << 6) | (text[i] & 0x3F);
    }
    // A value that would have fitted in fewer bytes is refused: E0 81 81 decodes to 0x41, below
    // 0x800, so the lead is returned as 0xE0 instead. Two-byte forms need no check because the
    // range of lead bytes already rules them out.
    bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
    if (extra > 0 && (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)))
    {
        ++text;
        return lead;
    }
    text += extra + 1;
    return codePoint;
}

// Rectangles that do not meet give an empty result with right == left or bottom == top, never a
// negative size. Loops over the result then run zero times, and ExcludeClipRect can detect
// emptiness by plain equality.
WindowRect IntersectRects(const WindowRect& a, const WindowRect& b)
{
    WindowRect result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
    if (result.right < result.left)
    {
        result.right = result.left;
    }
    if (result.bottom < result.top)
    {
        result.bottom = result.top;
    }
    return result;
}

// Weighted mean of two 0 to 255 values. Adding 127 rounds to the nearest step: source 3 over 0 at
// coverage 128 gives (384 + 127) / 255 = 2, where truncation would give 1. Coverage 0 returns the
// destination exactly and 255 the source.
uint32_t BlendChannel(uint32_t source, uint32_t destination, uint32_t coverage)
{
    return (source * coverage + destination * (255 - coverage) + 127) / 255;
}

} // namespace

// Owns one FreeType library, one face at a fixed pixel size and the glyphs rendered from it so
// far. Glyph data depends on that size, so SetFont builds a new Font rather than changing an
// existing one.
struct SoftwareCanvas::Font
{
    // A copy of what FreeType rendered. The face has a single glyph slot that the next load
    // overwrites, so nothing here may point into it.
    struct Glyph
    {
        FT_UInt index = 0;
        int advance = 0;
        // Bitmap placement relative to the pen on the baseline.
        int left = 0;
        // Rows from the baseline up to the top row of the bitmap, positive upwards. Canvas y grows
        // downwards, which is why DrawText subtracts it.
        int top = 0;
        int width = 0;
        int rows = 0;
        std::vector<uint8_t> coverage;
    };

    // The pointer refers to an entry of the glyph map. An unordered_map keeps its elements in
    // place when it rehashes, and no entry is erased, so it stays valid while later glyphs of the
    // line are added.
    struct PlacedGlyph
    {
        const Glyph* glyph;
        int penX;
    };

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascent = 0;
    int descent = 0;
    bool kerning = false;
    std::unordered_map<uint32_t, Glyph> glyphs;

    // The face goes first, because closing the library also destroys the faces that belong to it.
    // The null checks let SetFont drop a Font that was only partly set up.
    ~Font()
    {
        if (face != nullptr)
        {
            FT_Done_Face(face);
        }
        if (library != nullptr)
        {
            FT_Done_FreeType(library);
        }
    }

    const Glyph& GetGlyph(uint32_t codePoint)
    {
        auto found = glyphs.find(codePoint);
        if (found != glyphs.end())
        {
            return found->second;
        }
        // The entry is inserted before anything is loaded, so a glyph that fails is remembered as
        // a blank and not tried again on every draw.
        Glyph& glyph = glyphs[codePoint];
        // Control characters (a tab, say) show as blanks rather than as missing-glyph boxes.
        uint32_t shown = codePoint < 0x20 ? uint32_t(' ') : codePoint;
        glyph.index = FT_Get_Char_Index(face, shown);
        if (FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) != 0)
        {
            return glyph;
        }
        FT_GlyphSlot slot = face->glyph;
        // FreeType advances are in 1/64 pixel. Adding 32 rounds to the nearest pixel: 608 (9.5
        // pixels) becomes 640 >> 6 = 10.
        glyph.advance = int((slot->advance.x + 32) >> 6);
        // The advance is already stored, so a space or a glyph that cannot be rendered still moves
        // the pen. With width and rows at 0, DrawText has nothing to blend for it.
        if (shown == ' ' || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        {
            return glyph;
        }
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = int(bitmap.width);
        glyph.rows = int(bitmap.rows);
        glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.rows));
        for (int row = 0; row < glyph.rows; ++row)
        {
            // The pitch may include padding and may be negative, meaning the bottom row comes
            // first in memory. With 3 rows and a pitch of -8, row 0 is read from buffer + 16. The
            // copy is always top to bottom with exactly width bytes per row, as DrawText indexes
            // it.
            const unsigned char* source =
                bitmap.pitch >= 0 ? bitmap.buffer + ptrdiff_t(row) * bitmap.pitch
                                  : bitmap.buffer + ptrdiff_t(glyph.rows - 1 - row) * -bitmap.pitch;
            std::copy(source, source + glyph.width, glyph.coverage.begin() + ptrdiff_t(row) * glyph.width);
        }
        return glyph;
    }

    int Kerning(FT_UInt previous, FT_UInt next) const
    {
        // Index 0 stands for the start of the line as well as for a character the font lacks, and
        // neither forms a pair to kern.
        if (!kerning || previous == 0 || next == 0)
        {
            return 0;
        }
        FT_Vector delta{0, 0};
        if (FT_Get_Kerning(face, previous, next, FT_KERNING_DEFAULT, &delta) != 0)
        {
            return 0;
        }
        return int(delta.x >> 6);
    }

    // Pen positions of every glyph of one line; returns the line's width.
    int Layout(const char* text, std::vector<PlacedGlyph>* placed)
    {
        const auto* cursor = reinterpret_cast<const unsigned char*>(text);
        int penX = 0;
        FT_UInt previous = 0;
        while (*cursor != 0)
        {
            const Glyph& glyph = GetGlyph(NextCodePoint(cursor));
            // Kerning moves the pen before the glyph is placed, so the stored position includes
            // it. With advances 8 and 7 and a kerning of -1, the second glyph sits at 7 and the
            // line is 14 wide.
            penX += Kerning(previous, glyph.index);
            if (placed != nullptr)
            {
                placed->push_back(PlacedGlyph{&glyph, penX});
            }
            penX += glyph.advance;
            previous = glyph.index;
        }
        return std::max(penX, 0);
    }
};

// The constructors and the destructor are defined here because m_font is a unique_ptr to Font,
// which is an incomplete type in the header.
SoftwareCanvas::SoftwareCanvas() = default;

SoftwareCanvas::SoftwareCanvas(int width, int height)
{
    Resize(width, height);
}

SoftwareCanvas::~SoftwareCanvas() = default;

void SoftwareCanvas::Resize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_pixels.assign(size_t(m_width) * size_t(m_height), 0xFF000000u);
    // The mask is indexed with the same width as the pixels, so one made for the old size must not
    // survive.
    m_excluded.clear();
}

CanvasColour SoftwareCanvas::GetPixel(int x, int y) const
{
    // A pixel outside reads the same as a black one; callers that need to tell them apart must
    // compare with the size.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    {
        return 0;
    }
    return m_pixels[size_t(y) * size_t(m_width) + size_t(x)] & 0x00FFFFFFu;
}

bool SoftwareCanvas::IsInsideClip(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    {
        return false;
    }
    return m_excluded.empty() || m_excluded[size_t(y) * size_t(m_width) + size_t(x)] == 0;
}

void SoftwareCanvas::FillRect(const WindowRect& rect, CanvasColour colour)
{
    WindowRect area = IntersectRects(rect, WindowRect{0, 0, m_width, m_height});
    uint32_t pixel = 0xFF000000u | colour;
    for (int y = area.top; y < area.bottom; ++y)
    {
        size_t row = size_t(y) * size_t(m_width);
        // An empty mask means nothing is excluded, so whole rows can be filled without testing
        // each pixel.
        if (m_excluded.empty())
        {
            std::fill(m_pixels.begin() + ptrdiff_t(row + size_t(area.left)),
                      m_pixels.begin() + ptrdiff_t(row + size_t(area.right)), pixel);
            continue;
        }
        for (int x = area.left; x < area.right; ++x)
        {
            if (m_excluded[row + size_t(x)] == 0)
            {
                m_pixels[row + size_t(x)] = pixel;
            }
        }
    }
}

void SoftwareCanvas::ExcludeClipRect(const WindowRect& rect)
{
    WindowRect area = IntersectRects(rect, WindowRect{0, 0, m_width, m_height});
    // Returning before the mask is allocated keeps FillRect on its fast path when the rectangle
    // covers no pixel of the canvas.
    if (area.left == area.right || area.top == area.bottom)
    {
        return;
    }
    if (m_excluded.empty())
    {
        m_excluded.assign(m_pixels.size(), 0);
    }
    for (int y = area.top; y < area.bottom; ++y)
    {
        size_t row = size_t(y) * size_t(m_width);
        std::fill(m_excluded.begin() + ptrdiff_t(row + size_t(area.left)),
                  m_excluded.begin() + ptrdiff_t(row + size_t(area.right)), uint8_t(1));
    }
}

void SoftwareCanvas::ResetClip()
{
    m_excluded.clear();
}

bool SoftwareCanvas::SetFont(const char* path, int pixelHeight)
{
    // The old font is dropped before any check, so a failed call leaves the canvas without a font
    // instead of with the previous one. Setting m_fontTried at once keeps EnsureFont from then
    // loading the default in its place or repeating a failed load.
    m_font.reset();
    m_fontTried = true;
    if (path == nullptr || *path == '\0' || pixelHeight <= 0)
    {
        PlatformLog("Cannot use a font without a file or of %d pixels; text will not be drawn.", pixelHeight);
        return false;
    }
    // The font stays local until every step has succeeded. Each early return destroys it, and its
    // destructor releases whatever had been opened.
    auto font = std::make_unique<Font>();
    if (FT_Init_FreeType(&font->library) != 0)
    {
        font->library = nullptr;
        PlatformLog("Cannot start FreeType; text will not be drawn.");
        return false;
    }
    if (FT_New_Face(font->library, path, 0, &font->face) != 0)
    {
        font->face = nullptr;
        PlatformLog("Cannot load the font \"%s\"; text will not be drawn.", path);
        return false;
    }
    if (FT_Set_Pixel_Sizes(font->face, 0, FT_UInt(pixelHeight)) != 0)
    {
        PlatformLog("The font \"%s\" has no size of %d pixels; text will not be drawn.", path, pixelHeight);
        return false;
    }
    const FT_Size_Metrics& metrics = font->face->size->metrics;
    // Both metrics are in 1/64 pixel and are rounded up so the line has room for them: 890 gives
    // 953 >> 6 = 14. The descender is negative below the baseline, so it is negated to make a
    // positive height.
    font->ascent = int((metrics.ascender + 63) >> 6);
    font->descent = int((-metrics.descender + 63) >> 6);
    font->kerning = FT_HAS_KERNING(font->face);
    m_font = std::move(font);
    return true;
}

bool SoftwareCanvas::EnsureFont()
{
    if (!m_fontTried)
    {
        SetFont(kCanvasDefaultFontPath, kCanvasDefaultFontHeight);
    }
    return m_font != nullptr;
}

bool SoftwareCanvas::HasFont()
{
    return EnsureFont();
}

TextSize SoftwareCanvas::TextExtent(const char* text)
{
    if (text == nullptr || !EnsureFont())
    {
        return TextSize{};
    }
    return TextSize{m_font->Layout(text, nullptr), m_font->ascent + m_font->descent};
}

// Does no bounds or clip check of its own: the caller must have passed the position through
// IsInsideClip, as DrawText does.
void SoftwareCanvas::BlendPixel(int x, int y, CanvasColour colour, uint32_t coverage)
{
    uint32_t& pixel = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
    uint32_t red = BlendChannel((colour >> 16) & 0xFF, (pixel >> 16) & 0xFF, coverage);
    uint32_t green = BlendChannel((colour >> 8) & 0xFF, (pixel >> 8) & 0xFF, coverage);
    uint32_t blue = BlendChannel(colour & 0xFF, pixel & 0xFF, coverage);
    pixel = 0xFF000000u | (red << 16) | (green << 8) | blue;
}

TextSize SoftwareCanvas::DrawText(int x, int y, const char* text, CanvasColour textColour,
                                  CanvasColour backgroundColour, bool opaque)
{
    if (text == nullptr || !EnsureFont())
    {
        return TextSize{};
    }
    std::vector<Font::PlacedGlyph> placed;
    // The layout comes before any drawing, since the background needs the full width of the line.
    TextSize size{m_font->Layout(text, &placed), m_font->ascent + m_font->descent};
    WindowRect extent{x, y, x + size.width, y + size.height};
    if (opaque)
    {
        FillRect(extent, backgroundColour);
    }
    // Everything is limited to the extent, so a glyph part that overhangs it, such as a negative
    // left bearing on the first character, is cut off.
    WindowRect visible = IntersectRects(extent, WindowRect{0, 0, m_width, m_height});
    int baseline = y + m_font->ascent;
    for (const Font::PlacedGlyph& entry : placed)
    {
        const Font::Glyph& glyph = *entry.glyph;
        int left = x + entry.penX + glyph.left;
        int top = baseline - glyph.top;
        WindowRect area =
            IntersectRects(visible, WindowRect{left, top, left + glyph.width, top + glyph.rows});
        for (int py = area.top; py < area.bottom; ++py)
        {
            // Rows count from the unclipped top of the glyph. With top at -3 the first visible py
            // is 0, which picks row 3 of the coverage; px - left does the same for columns.
            const uint8_t* coverage = glyph.coverage.data() + ptrdiff_t(py - top) * glyph.width;
            for (int px = area.left; px < area.right; ++px)
            {
                uint32_t alpha = coverage[px - left];
                if (alpha != 0 && IsInsideClip(px, py))
                {
                    BlendPixel(px, py, textColour, alpha);
                }
            }
        }
    }
    return size;
}

void SoftwareCanvas::DrawEdge(const WindowRect& rect, EdgeStyle style)
{
    bool raised = style == EdgeStyle::Raised;
    CanvasColour outerTopLeft = raised ? kEdgeLight : kEdgeShadow;
    CanvasColour outerBottomRight = raised ? kEdgeDarkShadow : kEdgeHighlight;
    CanvasColour innerTopLeft = raised ? kEdgeHighlight : kEdgeDarkShadow;
    CanvasColour innerBottomRight = raised ? kEdgeShadow : kEdgeLight;
    WindowRect frame = rect;
    // The outer ring is drawn first, then the frame shrinks by one pixel on each side for the
    // inner one. A rectangle one or two pixels wide or high has nothing left after the first ring,
    // and the size test ends the loop.
    for (int ring = 0; ring < 2; ++ring)
    {
        if (frame.right <= frame.left || frame.bottom <= frame.top)
        {
            return;
        }
        CanvasColour topLeft = ring == 0 ? outerTopLeft : innerTopLeft;
        CanvasColour bottomRight = ring == 0 ? outerBottomRight : innerBottomRight;
        // The bottom and right lines own the corners they share with the others.
        FillRect(WindowRect{frame.left, frame.top, frame.right - 1, frame.top + 1}, topLeft);
        FillRect(WindowRect{frame.left, frame.top, frame.left + 1, frame.bottom - 1}, topLeft);
        FillRect(WindowRect{frame.left, frame.bottom - 1, frame.right, frame.bottom}, bottomRight);
        FillRect(WindowRect{frame.right - 1, frame.top, frame.right, frame.bottom}, bottomRight);
        frame = WindowRect{frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
    }
}

} // namespace platform
