// Text drawn on the OpenGL backend (headless): a glyph shows in the text colour, scaled
// by the colour's alpha, in each glyph-texture format the device may be limited to.
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderStates.h"
#include "ui/qeuiFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

class FontGlTest : public testing::Test
{
protected:
    // Serves as the width and height of the context, the 2D page and the readback alike, so one
    // page unit is one pixel.
    static constexpr int kScreen = 64;

    // The font check comes before anything is mounted or created. TearDown still runs after a skip
    // or a failed assertion, so the m_mounted and m_started flags tell it what there is to undo.
    void SetUp() override
    {
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(dejavu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        m_root = MakeTempFolder("fontgl");
        std::filesystem::create_directories(m_root / "ui");
        std::filesystem::copy_file(dejavu, m_root / "ui" / "DejaVuSans.ttf");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_mounted = true;
        ASSERT_TRUE(m_context.CreateHeadless(kScreen, kScreen));
    }

    void TearDown() override
    {
        if (m_started)
            CloseEngineCore();
        // The refusals are not tied to a device or context, so they would last into later tests if
        // they were not lifted here.
        platform::RefuseGlTextureFormat(platform::RenderFormat::A8, false);
        platform::RefuseGlTextureFormat(platform::RenderFormat::L8, false);
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
    }

    // Draws "I" at pen (10, 5) over black and returns the frame, row 0 at the top.
    std::vector<uint32_t> DrawGlyph(qeuiFont& font, const Vector& colour)
    {
        ::SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        // The helper returns a value, and ASSERT macros work only in functions returning void, so
        // its checks are EXPECTs.
        EXPECT_EQ(BeginScene(), 0);
        ClearRenderTarget();
        Set2DMode(true, kScreen, kScreen);
        // DrawText takes the pen by reference and moves it, so the start position needs variables
        // of its own.
        float x = 10.0f;
        float y = 5.0f;
        font.DrawText(u"I", x, y, true, colour, false, 1.0f, 1.0f, 0.0f, 1.0f);
        Set2DMode(false, kScreen, kScreen);
        EndScene();
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(0, 0, kScreen, kScreen, rgba));
        return rgba;
    }

    std::filesystem::path m_root;
    bool m_mounted = false;
    bool m_started = false;
    platform::RenderContext m_context;
};

TEST_F(FontGlTest, GlyphsShowInTheTextColourInEveryTextureFormat)
{
    struct Case
    {
        bool refuseA8;
        bool refuseL8;
        platform::RenderFormat format;
    };
    // Each row refuses one more format than the row before and so walks down the fallback order:
    // A8, then L8, then R5G6B5.
    const Case cases[] = {
        {false, false, platform::RenderFormat::A8},
        {true, false, platform::RenderFormat::L8},
        {true, true, platform::RenderFormat::R5G6B5},
    };
    for (const Case& c : cases)
    {
        // Set before the device and the font are made, since the font's format depends on them.
        // Both are written in every round, so a false also lifts an earlier refusal.
        platform::RefuseGlTextureFormat(platform::RenderFormat::A8, c.refuseA8);
        platform::RefuseGlTextureFormat(platform::RenderFormat::L8, c.refuseL8);
        ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(m_context)), 0);
        m_started = true;
        {
            // The inner block ends the font's life before CloseEngineCore, while the device behind
            // its textures still exists.
            qeuiFont font;
            ASSERT_TRUE(font.Open("DejaVuSans.ttf", 40, nullptr));
            ASSERT_EQ(font.GetTextureFormat(), uint32_t(c.format));
            const qeuiFont::GlyphRecord* glyph = font.FindGlyph(u'I');
            ASSERT_NE(glyph, nullptr);
            // The glyph's cell starts at the pen's x of 10 plus the left bearing, and right is the
            // first column past it.
            const int left = 10 + glyph->leftBearing;
            const int right = left + glyph->width;

            for (const float alpha : {1.0f, 0.5f})
            {
                const std::vector<uint32_t> frame = DrawGlyph(font, Vector(1.0f, 0.0f, 0.0f, alpha));
                ASSERT_EQ(frame.size(), size_t(kScreen * kScreen));
                int lit = 0;
                int brightest = 0;
                for (int y = 0; y < kScreen; ++y)
                    for (int x = 0; x < kScreen; ++x)
                    {
                        // Red is the lowest byte, then green, then blue.
                        const uint32_t pixel = frame[size_t(y * kScreen + x)];
                        const int red = int(pixel & 0xFF);
                        const int green = int((pixel >> 8) & 0xFF);
                        const int blue = int((pixel >> 16) & 0xFF);
                        EXPECT_LE(green + blue, 16) << "only red is drawn, at " << x << "," << y;
                        // Faint edge pixels count as background, so they neither add to lit nor
                        // have to lie inside the cell.
                        if (red < 16)
                            continue;
                        ++lit;
                        brightest = std::max(brightest, red);
                        // One column of spill is allowed on either side: left - 1 here, and right
                        // itself below.
                        EXPECT_GE(x, left - 1) << "inside the glyph's cell";
                        EXPECT_LE(x, right) << "inside the glyph's cell";
                        EXPECT_GE(y, 5);
                        EXPECT_LE(y, 5 + font.GetLineHeight());
                    }
                EXPECT_GT(lit, 40) << "the stem of the I at 40 pixels";
                // Over black, the alpha scales the red directly: 255 for alpha 1, and int(127.5) =
                // 127 for alpha 0.5, where 115 to 139 passes.
                EXPECT_NEAR(brightest, int(255 * alpha), 12)
                    << "format " << uint32_t(c.format) << " alpha " << alpha;
            }
        }
        CloseEngineCore();
        m_started = false;
    }
}

// A glyph's quad covers only the rows of its cell that hold coverage (and a margin the
// filtering reads): every inked row still shows, from an accent's top to a descender's
// foot, unscaled and scaled down.
TEST_F(FontGlTest, GlyphQuadsKeepEveryInkedRowAtAnyScale)
{
    ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(m_context)), 0);
    m_started = true;
    // Destroyed when the test body ends, which is before TearDown closes the engine core.
    qeuiFont font;
    ASSERT_TRUE(font.Open("DejaVuSans.ttf", 14, nullptr));
    constexpr float kPenY = 5.0f;
    // The whole cell has to fit in the frame at scale 1, or a descender's foot would be cut off by
    // the frame and not by the quad.
    ASSERT_LT(kPenY + float(font.GetLineHeight()), float(kScreen));
    struct Case
    {
        char16_t glyph;
        float scale;
    };
    // An accent reaches high in the cell, while a descender and the underscore reach low, so both
    // ends of the ink range are tried.
    const Case cases[] = {{u'\u00C9', 1.0f}, {u'g', 1.0f}, {u'_', 1.0f}, {u'\u00C9', 0.6f}, {u'g', 0.6f}};
    for (const Case& c : cases)
    {
        const qeuiFont::GlyphRecord* glyph = font.FindGlyph(c.glyph);
        ASSERT_NE(glyph, nullptr);
        ASSERT_GT(glyph->inkRows, 0);
        EXPECT_LT(glyph->inkRows, font.GetLineHeight()) << "the cell is taller than any one glyph";
        ::SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        ClearRenderTarget();
        Set2DMode(true, kScreen, kScreen);
        float x = 10.0f;
        float y = kPenY;
        // DrawText reads up to a terminating zero, so the single character needs one after it.
        const char16_t text[2] = {c.glyph, 0};
        font.DrawText(text, x, y, true, Vector(1, 0, 0, 1), false, 1.0f, c.scale, 0.0f, 1.0f);
        Set2DMode(false, kScreen, kScreen);
        EndScene();
        std::vector<uint32_t> frame;
        ASSERT_TRUE(m_context.ReadPixels(0, 0, kScreen, kScreen, frame));
        // Both start outside the frame, so if nothing is drawn they stay at 64 and -1 and the
        // checks below fail.
        int top = kScreen;
        int bottom = -1;
        for (int row = 0; row < kScreen; ++row)
            for (int column = 0; column < kScreen; ++column)
                if ((frame[size_t(row * kScreen + column)] & 0xFF) > 24)
                {
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
        // The ink rows count from the top of the cell, so they are scaled first and then moved to
        // the pen. With inkTop 3, inkRows 10 and scale 0.6, the ink starts at 5 + 1.8 = 6.8 and
        // its last row is 5 + 7.8 - 1 = 11.8. The 1 comes off because bottom is the last lit row,
        // not the one after it.
        const float inkTop = kPenY + float(glyph->inkTop) * c.scale;
        const float inkBottom = kPenY + float(glyph->inkTop + glyph->inkRows) * c.scale - 1.0f;
        EXPECT_NEAR(float(top), inkTop, 1.5f) << "glyph " << int(c.glyph) << " at scale " << c.scale;
        EXPECT_NEAR(float(bottom), inkBottom, 1.5f) << "glyph " << int(c.glyph) << " at scale " << c.scale;
    }
}
