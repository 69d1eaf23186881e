// The software canvas: filled rectangles read back pixel for pixel, text through
// FreeType staying inside its extent, clip exclusions, 3D edges and a missing font.
#include "platform/SoftwareCanvas.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace software_canvas_test
{

using namespace platform;

constexpr CanvasColour kBlack = MakeCanvasColour(0, 0, 0);
constexpr CanvasColour kRed = MakeCanvasColour(0xFF, 0, 0);
constexpr CanvasColour kGreen = MakeCanvasColour(0, 0xFF, 0);
constexpr CanvasColour kNavy = MakeCanvasColour(0, 0, 0x90);
constexpr CanvasColour kWhite = MakeCanvasColour(0xFF, 0xFF, 0xFF);

// Global because the log sink is a plain function pointer and carries no state of its own.
std::vector<std::string> gLogLines;

void CaptureLog(const char* line)
{
    gLogLines.push_back(line);
}

bool Inside(const WindowRect& rect, int x, int y)
{
    // Right and bottom are excluded: {2, 1, 5, 4} covers x 2 to 4 and y 1 to 3, nine pixels. An
    // empty or inverted rectangle therefore contains nothing.
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Counts pixels that differ from `colour`, inside and outside a rectangle.
struct Difference
{
    int inside = 0;
    int outside = 0;
};

// Walks the whole canvas, so `outside` also catches stray pixels far from the rectangle. With an
// empty rectangle every differing pixel counts as outside.
Difference CountDifferent(const SoftwareCanvas& canvas, CanvasColour colour, const WindowRect& rect)
{
    Difference result;
    for (int y = 0; y < canvas.GetHeight(); ++y)
    {
        for (int x = 0; x < canvas.GetWidth(); ++x)
        {
            if (canvas.GetPixel(x, y) != colour)
            {
                // The conditional yields one of the two counters itself, not a copy, so the
                // increment lands in the result.
                ++(Inside(rect, x, y) ? result.inside : result.outside);
            }
        }
    }
    return result;
}

TEST(SoftwareCanvasTest, FillRectPaintsExactlyTheClippedRectangle)
{
    struct Case
    {
        WindowRect rect;
        // The part of `rect` that lies on the 8 x 6 canvas, written out by hand so that the test
        // does not repeat the canvas's own clipping.
        WindowRect painted;
    };
    const Case cases[] = {
        {{2, 1, 5, 4}, {2, 1, 5, 4}},     // inside
        {{-3, -2, 2, 2}, {0, 0, 2, 2}},   // over the top-left corner
        {{6, 4, 20, 20}, {6, 4, 8, 6}},   // over the bottom-right corner
        {{5, 1, 3, 4}, {0, 0, 0, 0}},     // inverted: nothing
        {{10, 10, 12, 12}, {0, 0, 0, 0}}, // outside: nothing
    };
    for (const Case& c : cases)
    {
        // A new canvas per case starts black, which is what the unpainted pixels are compared
        // with.
        SoftwareCanvas canvas(8, 6);
        canvas.FillRect(c.rect, kRed);
        for (int y = 0; y < 6; ++y)
        {
            for (int x = 0; x < 8; ++x)
            {
                EXPECT_EQ(canvas.GetPixel(x, y), Inside(c.painted, x, y) ? kRed : kBlack)
                    << "rect " << c.rect.left << "," << c.rect.top << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(SoftwareCanvasTest, PixelsAreOpaqueBgraInMemory)
{
    SoftwareCanvas canvas(2, 1);
    canvas.FillRect(WindowRect{1, 0, 2, 1}, MakeCanvasColour(0x12, 0x34, 0x56));
    uint8_t bytes[8];
    std::memcpy(bytes, canvas.GetPixels(), sizeof(bytes));
    // The first pixel was never painted and is still opaque black; the second holds blue, green,
    // red and then alpha.
    const uint8_t expected[8] = {0, 0, 0, 0xFF, 0x56, 0x34, 0x12, 0xFF};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    }
    // x = 5 lies beyond the two-pixel width, and reading there gives 0.
    EXPECT_EQ(canvas.GetPixel(5, 0), 0u);
}

TEST(SoftwareCanvasTest, TextStaysInsideItsExtent)
{
    SoftwareCanvas canvas(220, 40);
    ASSERT_TRUE(canvas.HasFont());
    for (bool opaque : {true, false})
    {
        // Wipes the text of the previous round, which could otherwise make the second one pass.
        canvas.FillRect(WindowRect{0, 0, 220, 40}, kNavy);
        // The text background equals the canvas colour, so even opaque drawing changes nothing but
        // glyph pixels. The letters with descenders and the tall bar reach for the upper and lower
        // limits of the extent.
        TextSize size = canvas.DrawText(10, 5, "Hello, Wjgq|", kWhite, kNavy, opaque);
        ASSERT_GT(size.width, 40);
        // Ascent plus descent of the 15-pixel font.
        EXPECT_EQ(size.height, 18);
        WindowRect extent{10, 5, 10 + size.width, 5 + size.height};
        Difference difference = CountDifferent(canvas, kNavy, extent);
        EXPECT_GT(difference.inside, 50) << "opaque " << opaque;
        EXPECT_EQ(difference.outside, 0) << "opaque " << opaque;
        // Some pixel is fully the text colour: glyph stems are solid.
        bool solid = false;
        for (int y = extent.top; y < extent.bottom; ++y)
        {
            for (int x = extent.left; x < extent.right; ++x)
            {
                solid = solid || canvas.GetPixel(x, y) == kWhite;
            }
        }
        EXPECT_TRUE(solid);
        // Measuring and drawing must agree, because callers lay out and exclude areas by these
        // sizes.
        TextSize measured = canvas.TextExtent("Hello, Wjgq|");
        EXPECT_EQ(measured.width, size.width);
        EXPECT_EQ(measured.height, size.height);
    }
}

TEST(SoftwareCanvasTest, OpaqueTextFillsItsBackgroundAndTransparentTextDoesNot)
{
    SoftwareCanvas canvas(120, 30);
    canvas.FillRect(WindowRect{0, 0, 120, 30}, kGreen);
    TextSize size = canvas.DrawText(4, 4, "a b", kWhite, kNavy, true);
    // The top-left corner of the extent is above every glyph: background only.
    EXPECT_EQ(canvas.GetPixel(4, 4), kNavy);
    // The extent is half-open as well: its last column is 4 + width - 1, and the column after it
    // must still be green.
    EXPECT_EQ(canvas.GetPixel(4 + size.width - 1, 4), kNavy);
    EXPECT_EQ(canvas.GetPixel(4 + size.width, 4), kGreen);
    EXPECT_EQ(canvas.GetPixel(3, 4), kGreen);

    canvas.FillRect(WindowRect{0, 0, 120, 30}, kGreen);
    canvas.DrawText(4, 4, "a b", kWhite, kNavy, false);
    EXPECT_EQ(canvas.GetPixel(4, 4), kGreen);
    // Uses the size from the opaque drawing, since the mode must not change the extent.
    Difference text = CountDifferent(canvas, kGreen, WindowRect{4, 4, 4 + size.width, 4 + size.height});
    EXPECT_GT(text.inside, 0);
    EXPECT_EQ(text.outside, 0);
}

TEST(SoftwareCanvasTest, ExtentGrowsWithTheTextAndKerns)
{
    // Measuring needs the font but no pixels, so a canvas without a given size will do.
    SoftwareCanvas canvas;
    ASSERT_TRUE(canvas.HasFont());
    EXPECT_EQ(canvas.TextExtent("").width, 0);
    // An empty string still has the full line height, so blank lines keep their place.
    EXPECT_EQ(canvas.TextExtent("").height, 18);
    std::string text;
    int previous = 0;
    for (char c : std::string("Console output 123"))
    {
        text += c;
        int width = canvas.TextExtent(text.c_str()).width;
        // Each prefix must be wider than the one before, which means that spaces advance too.
        // `previous` starts at 0, so the first letter is checked as well.
        EXPECT_GT(width, previous) << text;
        previous = width;
    }
    // The pair A-V sits closer than the two letters apart.
    EXPECT_LT(canvas.TextExtent("AV").width, canvas.TextExtent("A").width + canvas.TextExtent("V").width);
    // Invalid UTF-8 still measures (as Latin-1), never stops the line.
    EXPECT_GT(canvas.TextExtent("a\xE9z").width, canvas.TextExtent("az").width);
    // C3 A9 is the UTF-8 form and E9 the Latin-1 form of the same accented letter, so both must
    // measure alike.
    EXPECT_EQ(canvas.TextExtent("caf\xC3\xA9").width, canvas.TextExtent("caf\xE9").width);
}

TEST(SoftwareCanvasTest, ExcludedRectanglesKeepTheirPixels)
{
    SoftwareCanvas canvas(40, 30);
    canvas.ExcludeClipRect(WindowRect{5, 5, 15, 10});
    canvas.ExcludeClipRect(WindowRect{30, 20, 60, 60}); // partly outside
    canvas.FillRect(WindowRect{0, 0, 40, 30}, kRed);
    // The pixels that kept their old colour: 10 x 5 here, then 10 x 10 for the part of the second
    // rectangle that lies on the canvas.
    EXPECT_EQ(CountDifferent(canvas, kRed, WindowRect{5, 5, 15, 10}).inside, 50);
    EXPECT_EQ(CountDifferent(canvas, kRed, WindowRect{30, 20, 40, 30}).inside, 100);
    // 50 + 100: the exclusions add up, and the other 1050 pixels were all painted.
    EXPECT_EQ(CountDifferent(canvas, kRed, WindowRect{0, 0, 40, 30}).inside, 150);
    EXPECT_FALSE(canvas.IsInsideClip(5, 5));
    EXPECT_TRUE(canvas.IsInsideClip(4, 5));

    canvas.ResetClip();
    canvas.FillRect(WindowRect{0, 0, 40, 30}, kGreen);
    EXPECT_EQ(CountDifferent(canvas, kGreen, WindowRect{0, 0, 40, 30}).inside, 0);
}

// The console's drawing: each line's text is excluded before the background fills the rest.
TEST(SoftwareCanvasTest, TextSurvivesTheBackgroundFillAroundIt)
{
    // The expected picture, made the simple way round: background first, text on top.
    SoftwareCanvas reference(200, 40);
    reference.FillRect(WindowRect{0, 0, 200, 40}, kNavy);
    reference.DrawText(0, 0, "first line", kWhite, kNavy, true);

    SoftwareCanvas canvas(200, 40);
    // Red stands for untouched: a pixel that neither the text nor the final fill reaches stays red
    // and differs from the reference.
    canvas.FillRect(WindowRect{0, 0, 200, 40}, kRed);
    TextSize size = canvas.DrawText(0, 0, "first line", kWhite, kNavy, true);
    // Has to come after the text, whose size it needs, and before the fill, which would wipe the
    // text out.
    canvas.ExcludeClipRect(WindowRect{0, 0, size.width, size.height});
    // Text into the excluded area leaves it alone too.
    canvas.DrawText(0, 0, "XXXXXXXX", kRed, kRed, true);
    canvas.FillRect(WindowRect{0, 0, 200, 40}, kNavy);
    for (int y = 0; y < 40; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            // Stops at the first difference rather than reporting up to 8000 of them.
            ASSERT_EQ(canvas.GetPixel(x, y), reference.GetPixel(x, y)) << x << "," << y;
        }
    }
}

TEST(SoftwareCanvasTest, EdgesShadeCornersByStyle)
{
    struct Probe
    {
        int x;
        int y;
        CanvasColour raised;
        CanvasColour sunken;
    };
    // A 10 x 8 edge at (2, 3).
    const Probe probes[] = {
        {2, 3, kEdgeLight, kEdgeShadow},           // outer top-left
        {11, 10, kEdgeDarkShadow, kEdgeHighlight}, // outer bottom-right
        {11, 3, kEdgeDarkShadow, kEdgeHighlight},  // outer top-right belongs to the right line
        {2, 10, kEdgeDarkShadow, kEdgeHighlight},  // outer bottom-left belongs to the bottom line
        {3, 4, kEdgeHighlight, kEdgeDarkShadow},   // inner top-left
        {10, 9, kEdgeShadow, kEdgeLight},          // inner bottom-right
        {6, 3, kEdgeLight, kEdgeShadow},           // outer top line
        {2, 6, kEdgeLight, kEdgeShadow},           // outer left line
        {6, 10, kEdgeDarkShadow, kEdgeHighlight},  // outer bottom line
        {6, 4, kEdgeHighlight, kEdgeDarkShadow},   // inner top line
        {10, 6, kEdgeShadow, kEdgeLight},          // inner right line
        {6, 6, kGreen, kGreen},                    // the inside is left alone
        {1, 3, kGreen, kGreen},                    // and so is the outside
        {12, 10, kGreen, kGreen},
    };
    for (EdgeStyle style : {EdgeStyle::Raised, EdgeStyle::Sunken})
    {
        // A fresh green canvas for each style, so that no line of the raised edge is left for the
        // sunken one.
        SoftwareCanvas canvas(16, 14);
        canvas.FillRect(WindowRect{0, 0, 16, 14}, kGreen);
        canvas.DrawEdge(WindowRect{2, 3, 12, 11}, style);
        for (const Probe& probe : probes)
        {
            CanvasColour expected = style == EdgeStyle::Raised ? probe.raised : probe.sunken;
            EXPECT_EQ(canvas.GetPixel(probe.x, probe.y), expected)
                << (style == EdgeStyle::Raised ? "raised " : "sunken ") << probe.x << "," << probe.y;
        }
    }
}

TEST(SoftwareCanvasTest, MissingFontDrawsNoTextAndLogsOnce)
{
    gLogLines.clear();
    // Installed before the canvas is made, so the single line expected below also means that
    // loading the default font logged nothing.
    SetLogSink(&CaptureLog);
    SoftwareCanvas canvas(60, 20);
    canvas.FillRect(WindowRect{0, 0, 60, 20}, kNavy);
    // A failed load also gives up the font the canvas had before, as HasFont shows further down.
    bool loaded = canvas.SetFont("/nonexistent/fonts/NoSuchFont.ttf", 15);
    TextSize drawn = canvas.DrawText(0, 0, "text", kWhite, kRed, true);
    TextSize measured = canvas.TextExtent("text");
    canvas.DrawText(0, 0, "more", kWhite, kRed, true);
    bool hasFont = canvas.HasFont();
    // Taken out before any expectation, since a failing ASSERT returns at once and would leave the
    // sink in place for later tests.
    SetLogSink(nullptr);

    EXPECT_FALSE(loaded);
    EXPECT_FALSE(hasFont);
    EXPECT_EQ(drawn.width, 0);
    EXPECT_EQ(drawn.height, 0);
    EXPECT_EQ(measured.width, 0);
    // The rectangle is empty, so this covers every pixel: not even the red background of the
    // opaque text was painted.
    EXPECT_EQ(CountDifferent(canvas, kNavy, WindowRect{}).outside, 0);
    // Three text calls followed the failed load, yet one line is all there may be. The check also
    // guards the index below.
    ASSERT_EQ(gLogLines.size(), 1u);
    EXPECT_NE(gLogLines[0].find("NoSuchFont.ttf"), std::string::npos);

    // A working font afterwards draws again.
    EXPECT_TRUE(canvas.SetFont(kCanvasDefaultFontPath, kCanvasDefaultFontHeight));
    EXPECT_GT(canvas.DrawText(0, 0, "text", kWhite, kRed, true).width, 0);
}

} // namespace software_canvas_test
