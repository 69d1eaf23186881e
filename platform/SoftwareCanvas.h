// A 32-bit bitmap drawn in software with the few calls a simple tool window needs:
// filled rectangles, single-line text through FreeType, a clip that grows by excluded
// rectangles, and the two-pixel 3D edges of classic dialog controls.
#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

// 0x00RRGGBB.
using CanvasColour = uint32_t;

constexpr CanvasColour MakeCanvasColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
}

// The edge colours of the classic 3D look.
constexpr CanvasColour kEdgeHighlight = MakeCanvasColour(0xFF, 0xFF, 0xFF);
constexpr CanvasColour kEdgeLight = MakeCanvasColour(0xDF, 0xDF, 0xDF);
constexpr CanvasColour kEdgeShadow = MakeCanvasColour(0x80, 0x80, 0x80);
constexpr CanvasColour kEdgeDarkShadow = MakeCanvasColour(0x00, 0x00, 0x00);

// The font every canvas starts with: a variable-pitch sans serif whose characters are
// 15 pixels high (the em square, not the line).
constexpr const char* kCanvasDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kCanvasDefaultFontHeight = 15;

enum class EdgeStyle
{
    Raised, // light top-left, dark bottom-right: a button
    Sunken, // dark top-left, light bottom-right: a well
};

// Width of a text and the height of its line (ascent plus descent), in pixels.
struct TextSize
{
    int width = 0;
    int height = 0;
};

class SoftwareCanvas
{
public:
    SoftwareCanvas();
    SoftwareCanvas(int width, int height);
    ~SoftwareCanvas();
    SoftwareCanvas(const SoftwareCanvas&) = delete;
    SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

    // Sizes the bitmap (negative sizes count as 0). The pixels become black and the
    // clip is reset.
    void Resize(int width, int height);
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Rows top to bottom, GetWidth() pixels each. A pixel is 0xFFRRGGBB, so its bytes
    // in memory are B, G, R, A (SDL's ARGB8888).
    const uint32_t* GetPixels() const { return m_pixels.data(); }
    // 0x00RRGGBB; 0 outside the bitmap.
    CanvasColour GetPixel(int x, int y) const;

    // Fills the part of the rectangle (right and bottom excluded) inside the clip.
    void FillRect(const WindowRect& rect, CanvasColour colour);
    // Later drawing leaves these pixels alone until ResetClip.
    void ExcludeClipRect(const WindowRect& rect);
    void ResetClip();
    bool IsInsideClip(int x, int y) const;

    // Replaces the font; false (one log line) when the file cannot be used, and text
    // then draws nothing and measures 0 x 0. The default font is loaded on first use.
    bool SetFont(const char* path, int pixelHeight);
    bool HasFont();

    // Measures one line of text (UTF-8; a byte that is not part of a valid sequence is
    // taken as Latin-1), kerning included.
    TextSize TextExtent(const char* text);
    // Draws one line with its top-left corner at (x, y) and returns its extent. Opaque
    // text first fills its extent with the background colour; transparent text blends
    // onto what is there. Glyphs are clipped to the extent and to the clip.
    TextSize DrawText(int x, int y, const char* text, CanvasColour textColour, CanvasColour backgroundColour,
                      bool opaque);

    // The two-pixel frame just inside the rectangle; the inside is left alone.
    void DrawEdge(const WindowRect& rect, EdgeStyle style);

private:
    struct Font;

    bool EnsureFont();
    void BlendPixel(int x, int y, CanvasColour colour, uint32_t coverage);

    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
    // One byte per pixel, 1 where an excluded rectangle covers it; empty while nothing
    // is excluded.
    std::vector<uint8_t> m_excluded;
    std::unique_ptr<Font> m_font;
    bool m_fontTried = false;
};

} // namespace platform
