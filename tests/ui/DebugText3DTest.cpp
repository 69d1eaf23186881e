// DrawDebugText3D: characters at a fixed advance of 0.6315789 x height, cut at the width
// limit, drawn as glyph quads of the system font in the scene's space (headless OpenGL).
#include "ui/DebugText3D.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "ui/FontManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

// Pins down the counting rule without a device: a character counts while its start offset, index
// times height times the advance, does not pass the limit.
TEST(DebugText3DLayoutTest, CharactersAdvanceByAFixedShareOfTheHeightUpToTheLimit)
{
    struct Case
    {
        const char* text;
        float height;
        float widthLimit;
        int32_t count;
    };
    const Case cases[] = {
        {"abcdef", 2.0f, 1000.0f, 6},
        // Offsets 0, 1.263 and 2.526: the third passes a limit of 2.
        {"abcdef", 2.0f, 2.0f, 2},
        {"abcdef", 2.0f, 0.0f, 1},
        {"abcdef", 2.0f, -1.0f, 0},
        {"", 2.0f, 1000.0f, 0},
        {nullptr, 2.0f, 1000.0f, 0},
        {"abc", 0.0f, 1000.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountDebugText3DCharacters(c.text, c.height, c.widthLimit), c.count)
            << (c.text ? c.text : "(null)") << " " << c.widthLimit;
    EXPECT_FLOAT_EQ(kDebugText3DAdvance, 0.6315789f);
}

// Runs the text drawing on a real headless device with a font manager of its own. SetUp records
// each stage it completes, and TearDown undoes just those stages, because a skip or a failed
// assertion leaves SetUp early and TearDown still runs.
class DebugText3DGlTest : public testing::Test
{
protected:
    static constexpr int kScreen = 64;

    void SetUp() override
    {
        const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(dejavu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        m_root = MakeTempFolder("debugtext3d");
        std::filesystem::create_directories(m_root / "ui");
        // The font is copied under this name inside the folder mounted as "textures"; the test
        // later asks the manager for it as "system".
        std::filesystem::copy_file(dejavu, m_root / "ui" / "_system.ttf");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        // Set only after the mount succeeded, so that TearDown does not unmount something that was
        // never mounted.
        m_mounted = true;
        ASSERT_TRUE(m_context.CreateHeadless(kScreen, kScreen));
        // The device is built on m_context, so the context has to exist first; 0 means the engine
        // started.
        ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(m_context)), 0);
        m_started = true;
        m_savedFonts = gFontManager;
        m_fonts = std::make_unique<CFontManager>();
        gFontManager = m_fonts.get();
    }

    void TearDown() override
    {
        // The global pointer goes back to its old value before the manager is destroyed, so it
        // never points at a freed object. The fonts are also released while the engine is still
        // running.
        if (m_fonts)
        {
            gFontManager = m_savedFonts;
            m_fonts.reset();
        }
        if (m_started)
            CloseEngineCore();
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }

    // Draws the text at (4, 8) with height 16 in a space of one unit per pixel, y up;
    // the lit columns of the frame.
    std::vector<int> LitColumns(const char* text, float widthLimit)
    {
        ::SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(BeginScene(), 0);
        ClearRenderTarget();
        Set2DMode(true, kScreen, kScreen);
        // Loaded after Set2DMode so that this projection is the one in force when the text is
        // drawn.
        rMatrixMode(R_PROJECTION);
        rLoadIdentity();
        rOrtho2D(0.0f, float(kScreen), 0.0f, float(kScreen));
        rMatrixMode(R_WORLD);
        rLoadIdentity();
        DrawDebugText3D(text, 4.0f, 8.0f, 0.0f, 16.0f, widthLimit, Vector(1.0f, 1.0f, 1.0f, 1.0f));
        Set2DMode(false, kScreen, kScreen);
        EndScene();
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(0, 0, kScreen, kScreen, rgba));
        // Gets one entry per lit pixel, row by row, so columns repeat and are not sorted; callers
        // search it for the minimum and maximum instead of taking the ends. The low byte is red,
        // and the threshold of 64 drops faint glyph edges.
        std::vector<int> columns;
        for (int y = 0; y < kScreen; ++y)
            for (int x = 0; x < kScreen; ++x)
                if ((rgba[size_t(y * kScreen + x)] & 0xFF) > 64)
                {
                    columns.push_back(x);
                    // Rows 0 at the top: the text stands from y = 8 to 24.
                    EXPECT_GE(y, kScreen - 25) << x;
                    // In 64 rows, y from 8 to 24 is rows 40 to 55; the bounds 39 and 57 leave a
                    // little slack.
                    EXPECT_LE(y, kScreen - 7) << x;
                }
        return columns;
    }

    std::filesystem::path m_root;
    bool m_mounted = false;
    bool m_started = false;
    platform::RenderContext m_context;
    CFontManager* m_savedFonts = nullptr;
    std::unique_ptr<CFontManager> m_fonts;
};

TEST_F(DebugText3DGlTest, GlyphsStandAtTheirFixedAdvanceAndStopAtTheLimit)
{
    const std::unique_ptr<qeuiFont>* system = m_fonts->FindFont("system");
    // FindFont returns a pointer to the owning pointer, so both levels are checked before the line
    // height is read.
    ASSERT_TRUE(system != nullptr && *system != nullptr && (*system)->GetLineHeight() > 0);

    // Four I's at offsets 0, 10.1, 20.2 and 30.3 from x = 4.
    const std::vector<int> all = LitColumns("IIII", 1000.0f);
    ASSERT_FALSE(all.empty());
    EXPECT_GE(*std::min_element(all.begin(), all.end()), 4);
    EXPECT_GE(*std::max_element(all.begin(), all.end()), 34) << "the fourth I";
    // 16 x 0.6315789 is 10.1, which puts the starts at 4, 14.1, 24.2 and 34.3. The windows are 8
    // columns wide, less than one advance, so they do not overlap and each needs lit pixels of its
    // own.
    for (int start : {4, 14, 24, 34})
        EXPECT_TRUE(
            std::any_of(all.begin(), all.end(), [start](int x) { return x >= start && x < start + 8; }))
            << "an I near " << start;

    // A limit of 25 keeps three characters: nothing from the fourth one's place on.
    const std::vector<int> cut = LitColumns("IIII", 25.0f);
    ASSERT_FALSE(cut.empty());
    // The limit is held against where a character starts, not where it ends: the third starts at
    // 20.2 and stays although its cell runs to 30.3, while the fourth would start at 30.3 and is
    // dropped.
    EXPECT_LT(*std::max_element(cut.begin(), cut.end()), 34);
    EXPECT_GE(*std::max_element(cut.begin(), cut.end()), 24) << "the third I";
}
