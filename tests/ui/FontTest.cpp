// Fonts: pixel sizes, the entry list, glyph textures and their formats, and the metrics of
// the text primitive with DejaVu fonts loaded through the file system.
#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "files/FileSystem.h"
#include "game/Game.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "ui/FontManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

// Ends in a slash because file names are appended to it directly.
static constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";

// A "textures" mount whose "ui" folder holds DejaVu Sans (kerned) and DejaVu Sans Mono
// (no kerning table), with a recording device that may refuse texture formats.
class UiFontTest : public testing::Test
{
protected:
    // Starts no device: tests that only measure text run without one, and those that need one call
    // StartDevice themselves.
    void SetUp() override
    {
        m_root = MakeTempFolder("fonts");
        std::filesystem::create_directories(m_root / "ui");
        for (const char* name : {"DejaVuSans.ttf", "DejaVuSansMono.ttf"})
        {
            if (!std::filesystem::exists(std::string(kDejaVuFolder) + name))
                GTEST_SKIP() << "fonts-dejavu-core is not installed";
            std::filesystem::copy_file(std::string(kDejaVuFolder) + name, m_root / "ui" / name);
        }
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_mounted = true;
        m_savedWidth = gGame.DisplayWidth;
    }

    void TearDown() override
    {
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        // A set m_device means the engine core is running. A test that closes the core itself has
        // to null the pointer, or it would be closed a second time here.
        if (m_device)
            CloseEngineCore();
        gGame.DisplayWidth = m_savedWidth;
    }

    // Starts the engine core on a recording device whose format support is settled before the
    // handover, so fonts opened afterwards choose their format from it. m_device is only borrowed
    // and dangles once the core is closed.
    void StartDevice(bool refuseA8 = false, bool refuseL8 = false)
    {
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 48);
        device->SetTextureFormatSupported(platform::RenderFormat::A8, !refuseA8);
        device->SetTextureFormatSupported(platform::RenderFormat::L8, !refuseL8);
        m_device = device.get();
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
    }

    // Measures by letting DrawText move the pen with drawing off, which needs no device. The
    // result is the distance from the start at 10, and the vertical move is dropped.
    static float Width(qeuiFont& font, const char16_t* text, float scale = 1.0f, float spacing = 1.0f)
    {
        float x = 10.0f;
        float y = 0.0f;
        font.DrawText(text, x, y, false, Vector(1, 1, 1, 1), false, spacing, scale, 0.0f, 1.0f);
        return x - 10.0f;
    }

    std::filesystem::path m_root;
    bool m_mounted = false;
    int32_t m_savedWidth = 0;
    platform::RecordingRenderDevice* m_device = nullptr;
};

TEST(FontPixelSizeTest, ScaledSizesFollowTheDisplayWidth)
{
    struct Case
    {
        float size;
        bool scaled;
        int32_t width;
        int32_t pixels;
    };
    // The scale is the display width over 640: 20 x 800 / 640 = 25. Unscaled sizes ignore the
    // width, which is why 0 is fine in the last row, where 10.4 plus 0.5 is cut to 10.
    const Case cases[] = {
        {12.0f, true, 1024, 19}, // 12 x 1.6 = 19.2, plus 0.5, cut
        {12.0f, false, 1024, 12}, {12.0f, true, 640, 12}, {20.0f, true, 800, 25}, {10.4f, false, 0, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFontManager::GetPixelSize(c.size, c.scaled, c.width), c.pixels)
            << c.size << " " << c.width;
}

TEST_F(UiFontTest, EntriesAreFoundAndReloadedByNameWithoutCase)
{
    // Fixes the scale at 1.6, so the size 12 asked for below loads at 19 pixels.
    gGame.DisplayWidth = 1024;
    CFontManager fonts;
    ASSERT_EQ(fonts.GetFonts().size(), 1u);
    EXPECT_EQ(fonts.GetFonts()[0]->name, "system");
    EXPECT_FALSE(fonts.GetFonts()[0]->flag) << "the system font does not scale";

    fonts.AddFont("Dialog", "DejaVuSans.ttf", 12.0f);
    // FindFont answers the address of the entry's unique_ptr and not the font, so a holder reaches
    // whatever font a later reload puts there.
    const std::unique_ptr<qeuiFont>* slot = fonts.FindFont("dialog");
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(*slot);
    // Kept as a number because the reload below replaces the font it was read from.
    const int32_t lineAt19 = (*slot)->GetLineHeight();
    EXPECT_GT(lineAt19, 19) << "the cell spans the highest and lowest glyph of the font at 19 pixels";

    // The last argument turns scaling off, so this loads at 24 pixels and not at 24 x 1.6.
    fonts.AddFont("DIALOG", "DejaVuSans.ttf", 24.0f, false);
    ASSERT_EQ(fonts.GetFonts().size(), 2u) << "an existing name in other case reloads that entry";
    EXPECT_EQ(fonts.FindFont("Dialog"), slot) << "holders keep the same slot";
    EXPECT_GT((*slot)->GetLineHeight(), lineAt19) << "and see the reloaded font at 24 pixels";
    EXPECT_EQ(fonts.GetFonts()[1]->loads, 2);

    const int32_t systemLoads = fonts.GetFonts()[0]->loads;
    fonts.ReloadAllFonts();
    EXPECT_EQ(fonts.GetFonts()[0]->loads, systemLoads) << "ReloadAllFonts leaves the system font alone";
    // Two AddFont calls and one ReloadAllFonts make three loads of this entry.
    EXPECT_EQ(fonts.GetFonts()[1]->loads, 3);
    EXPECT_EQ(fonts.FindFont("nothing"), nullptr);
    EXPECT_EQ(fonts.FindFont(nullptr), nullptr);
    // A null name adds no entry, just as looking one up finds none.
    fonts.AddFont(nullptr, "DejaVuSans.ttf", 12.0f);
    EXPECT_EQ(fonts.GetFonts().size(), 2u);
}

TEST_F(UiFontTest, MissingFilesAndFacesWithoutKerningAreLogged)
{
    // Made before the fonts are opened, so that it catches what their loading prints.
    ConsoleLogCapture log;
    qeuiFont missing;
    EXPECT_FALSE(missing.Open("no_such_font.ttf", 12, nullptr));
    EXPECT_EQ(missing.GetLineHeight(), 0);
    float x = 5.0f;
    float y = 7.0f;
    missing.DrawText(u"abc", x, y, false, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(x, 5.0f) << "an empty font skips every character";
    // DrawText moves the pen down by one line height, which is 0 for a font that failed to open,
    // so y stays put as well.
    EXPECT_EQ(y, 7.0f);

    qeuiFont mono;
    EXPECT_TRUE(mono.Open("DejaVuSansMono.ttf", 12, nullptr));
    const std::string text = log.ReadLog();
    EXPECT_NE(text.find("Unable to open font file: no_such_font.ttf"), std::string::npos);
    EXPECT_NE(text.find("Loading font DejaVuSansMono.ttf..."), std::string::npos);
    EXPECT_NE(text.find("Font loader: no kerning information!"), std::string::npos);
    EXPECT_NE(text.find("Font map size: "), std::string::npos);
    EXPECT_EQ(Width(mono, u"AV"), Width(mono, u"A") + Width(mono, u"V")) << "a face without kerning";
}

TEST_F(UiFontTest, KerningMovesTheFollowingGlyphButNotAcrossALineFeed)
{
    qeuiFont font;
    ASSERT_TRUE(font.Open("DejaVuSans.ttf", 32, nullptr));
    const qeuiFont::GlyphRecord* a = font.FindGlyph(u'A');
    const qeuiFont::GlyphRecord* v = font.FindGlyph(u'V');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(v, nullptr);
    // The two advances with no pair between them: the unkerned width that the cases scale and
    // compare with.
    const float separate = Width(font, u"A") + Width(font, u"V");
    struct Case
    {
        float scale;
        float kerning;
    };
    // FreeType kerns "AV" by -2 pixels at 32 pixels, grid-fitted.
    for (const Case& c : {Case{1.0f, -2.0f}, Case{2.0f, -4.0f}, Case{0.5f, -1.0f}})
    {
        // The kerning scales with the text: -2 x 2 = -4 and -2 x 0.5 = -1.
        EXPECT_FLOAT_EQ(Width(font, u"AV", c.scale), separate * c.scale + c.kerning) << c.scale;
        // The width is still the sum of both glyphs, so a line feed does not send the pen's x back
        // to the start; it just breaks the kerning pair.
        EXPECT_FLOAT_EQ(Width(font, u"A\nV", c.scale), separate * c.scale) << "no kerning across a line feed";
        EXPECT_FLOAT_EQ(Width(font, u"A\rV", c.scale), separate * c.scale);
    }
    float x = 0.0f;
    float y = 3.0f;
    font.DrawText(u"AV", x, y, false, Vector(1, 1, 1, 1), false, 1.0f, 2.0f, 0.0f, 1.0f);
    // The move down comes after the whole text, even though this one has no line feed.
    EXPECT_FLOAT_EQ(y, 3.0f + 2.0f * float(font.GetLineHeight())) << "the pen moves down one scaled line";
    // Spacing is a factor on the horizontal advance, so at 0 even two kerned glyphs leave x where
    // it was.
    EXPECT_FLOAT_EQ(Width(font, u"AV", 1.0f, 0.0f), 0.0f) << "spacing 0 keeps the pen";
    EXPECT_FLOAT_EQ(Width(font, u"\x4E00\x4E01"), 0.0f) << "characters the font lacks are skipped";
}

TEST_F(UiFontTest, NarrowTextOfAnyLengthIsWidened)
{
    qeuiFont font;
    ASSERT_TRUE(font.Open("DejaVuSans.ttf", 12, nullptr));
    // The same 5000 characters go through the char and the char16_t overloads, which have to move
    // the pen equally far.
    const std::string narrow(5000, 'x');
    const std::u16string wide(5000, u'x');
    float narrowX = 0.0f;
    float wideX = 0.0f;
    // Shared by both calls, so the second starts lower; that does not touch x, the value compared.
    float y = 0.0f;
    font.DrawText(narrow.c_str(), narrowX, y, false, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    font.DrawText(wide.c_str(), wideX, y, false, Vector(1, 1, 1, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(narrowX, wideX);
    // The plain product is right because no kerning applies between two x glyphs.
    EXPECT_FLOAT_EQ(narrowX, 5000.0f * Width(font, u"x"));
}

TEST_F(UiFontTest, GlyphTexturesAre1024WideInTheBestFormatTheDeviceTakes)
{
    struct Case
    {
        bool refuseA8;
        bool refuseL8;
        platform::RenderFormat format;
    };
    const Case cases[] = {
        {false, false, platform::RenderFormat::A8},
        {true, false, platform::RenderFormat::L8},
        {true, true, platform::RenderFormat::R5G6B5},
    };
    for (const Case& c : cases)
    {
        StartDevice(c.refuseA8, c.refuseL8);
        // Drops the calls made while the core started, so the textures counted below are the
        // font's.
        m_device->ClearCalls();
        {
            // Scoped so that the font is gone before the core is closed at the end of the round.
            qeuiFont font;
            ASSERT_TRUE(font.Open("DejaVuSans.ttf", 40, nullptr));
            EXPECT_EQ(font.GetTextureFormat(), uint32_t(c.format));
            ASSERT_GE(font.GetTextureCount(), 2) << "every glyph at 40 pixels needs several textures";
            int64_t bytes = 0;
            for (int32_t i = 0; i < font.GetTextureCount(); ++i)
            {
                const int32_t height = font.GetTextureHeight(i);
                // A power of two shares no bit with the number below it: 256 & 255 is 0, while 384
                // & 383 is 256.
                EXPECT_TRUE(height > 0 && (height & (height - 1)) == 0) << height;
                bytes += 1024 * height;
            }
            EXPECT_EQ(font.GetTextureBytes(), bytes);
            int created = 0;
            for (const std::string& call : m_device->GetCalls())
                if (call.rfind("CreateTexture(1024, ", 0) == 0)
                {
                    ++created;
                    // The text after the height has to name the expected format, which ties the
                    // device call to what GetTextureFormat reports.
                    EXPECT_NE(call.find(", " + std::to_string(uint32_t(c.format)) + ", 1, plain)"),
                              std::string::npos)
                        << call;
                }
            EXPECT_EQ(created, font.GetTextureCount());
            // Cells lie inside their texture.
            const qeuiFont::GlyphRecord* w = font.FindGlyph(u'W');
            ASSERT_NE(w, nullptr);
            // Texture coordinates run from 0 to 1, so the cell must have a positive size and end
            // no further than 1.
            EXPECT_GT(w->rightU, w->leftU);
            EXPECT_LE(w->rightU, 1.0f);
            EXPECT_LE(w->bottomV, 1.0f);
            EXPECT_LT(w->topV, w->bottomV);
        }
        CloseEngineCore();
        // Tells TearDown that the core is already closed; the next round's StartDevice sets it
        // again.
        m_device = nullptr;
    }
}

TEST_F(UiFontTest, DrawingBatchesGlyphQuadsAndAdvancesLikeMeasuring)
{
    StartDevice();
    qeuiFont font;
    ASSERT_TRUE(font.Open("DejaVuSans.ttf", 12, nullptr));
    // Opening the font created textures, and those calls are not part of what is checked here.
    m_device->ClearCalls();
    float x = 0.0f;
    float y = 0.0f;
    font.DrawText(u"Hi\nyou", x, y, true, Vector(1, 0, 0, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    int drawn = 0;
    for (const std::string& call : m_device->GetCalls())
        if (call.rfind("DrawPrimitiveUP(", 0) == 0)
        {
            // The line feed has no quad, so "Hi" and "you" give 2 + 3 = 5 glyphs at two triangles
            // each.
            ++drawn;
            EXPECT_NE(call.find("10"), std::string::npos) << "five glyphs, ten triangles: " << call;
        }
    EXPECT_EQ(drawn, 1) << "glyphs of one texture go in one batch";
    // A space has no coverage: it moves the pen and draws no quad.
    m_device->ClearCalls();
    float spacedX = 0.0f;
    float spacedY = 0.0f;
    font.DrawText(u"a  b", spacedX, spacedY, true, Vector(1, 0, 0, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    // The two spaces draw nothing but still advance the pen, so the text is wider than "ab".
    EXPECT_GT(spacedX, Width(font, u"ab"));
    std::vector<std::string> draws;
    for (const std::string& call : m_device->GetCalls())
        if (call.rfind("DrawPrimitiveUP(", 0) == 0)
            draws.push_back(call);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find(", 4, "), std::string::npos) << "two glyphs, four triangles: " << draws[0];
    float measuredX = 0.0f;
    float measuredY = 0.0f;
    // The same text from the same start at (0, 0) with drawing off, so the end positions can be
    // compared directly.
    font.DrawText(u"Hi\nyou", measuredX, measuredY, false, Vector(1, 0, 0, 1), false, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(measuredX, x) << "drawing and measuring advance the pen alike";
    EXPECT_EQ(measuredY, y);
}
