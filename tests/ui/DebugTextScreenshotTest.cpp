// Debug text, the axis indicator and screenshots drawn and read back on the headless GL
// device: character counts and widths, the nine lines, grey, numbering, the TGA and JPEG
// files written into a scratch folder and decoded again.
#include "render/DebugText.h"
#include "ui/Screenshots.h"

#include "platform/ImageFiles.h"
#include "render/FrameTextureStats.h"
#include "render/RenderStates.h"

#include "UiRenderSupport.h"
#include "script/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace debugtexttest
{
// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector, so
// callers check the size before they index.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Masks off alpha. Read-back pixels hold red in the low byte, so 0x0000FF is red and 0xFF0000 is
// blue, the reverse of the colours passed to Clear. Row 0 is the top of the frame.
uint32_t PixelRgb(const std::vector<uint32_t>& rgba, int width, int x, int y)
{
    return rgba[size_t(y * width + x)] & 0xFFFFFF;
}
} // namespace debugtexttest

using namespace debugtexttest;

// Adds a scratch folder and fresh screenshot numbering to the pixel fixture. Begin and DrawPattern
// leave the scene open, so each test has to call EndScene itself.
class DebugTextPixelTest : public UiPixelTest
{
protected:
    void SetUp() override
    {
        UiPixelTest::SetUp();
        // The numbering outlives a single test, so it is reset on both sides; otherwise the
        // expected names would depend on which tests ran before.
        ResetScreenshotNumbering();
        folder = MakeTempFolder("shots");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        ResetScreenshotNumbering();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        UiPixelTest::TearDown();
    }

    // Opens a scene on opaque black. Lighting is off so that colours read back as they were drawn.
    void Begin()
    {
        ASSERT_EQ(BeginScene(), 0);
        SetViewport(0, 0, -1, -1);
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
    }

    // Called after EndScene, when the frame is finished.
    std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(context.ReadPixels(0, 0, kWidth, kHeight, rgba));
        return rgba;
    }

    // Blue everywhere, green over the top-left 64 x 32 pixels.
    void DrawPattern()
    {
        Begin();
        platform::RenderDevice* device = GetRenderDevice();
        device->Clear(platform::CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        // Clear fills only the current viewport, which is how the green patch is made; the full
        // viewport is put back afterwards for whatever follows.
        device->SetViewport(platform::RenderViewport{0, 0, 64, 32, 0.0f, 1.0f});
        device->Clear(platform::CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        device->SetViewport(platform::RenderViewport{0, 0, uint32_t(kWidth), uint32_t(kHeight), 0.0f, 1.0f});
    }

    fs::path folder;
};

// The cells go on past the end of the string: this text has 18 characters, yet a limit of 1000
// gives 127 cells. These are only about 401 wide, so there the count stops the drawing and not the
// width.
TEST_F(DebugTextPixelTest, DebugTextStopsAfterTheCharacterThatCrossesTheWidth)
{
    const struct
    {
        float height;
        float maxWidth;
        // At height 5 a cell is about 3.16 wide: 12 cells make 37.9, still under 40, and the 13th
        // reaches 41.1 and is the last. A limit of 0 is crossed by the first cell, which is still
        // drawn.
        int characters;
    } cases[] = {{5.0f, 40.0f, 13}, {19.0f, 36.0f, 4}, {5.0f, 1000.0f, 127}, {5.0f, 0.0f, 1}};
    for (const auto& c : cases)
    {
        // The counter keeps running across scenes, so only the difference counts. Each cell adds
        // two primitives.
        const int32_t before = gFrameTextureStats.GetPrimitives();
        Begin();
        Set2DMode(true, kWidth, kHeight);
        const float width = DrawDebugText("Hello, debug text!", 10.0f, 20.0f, 0.0f, c.height, c.maxWidth);
        Set2DMode(false, kWidth, kHeight);
        EndScene();
        EXPECT_NEAR(width, float(c.characters) * c.height * kDebugTextCharacterWidth, 1e-3) << c.maxWidth;
        EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, 2 * c.characters) << c.maxWidth;
    }
    // Without a glyph sheet the cells are plain white: 13 cells of 3.16 pixels from x = 10.
    Begin();
    Set2DMode(true, kWidth, kHeight);
    DrawDebugText("abc", 10.0f, 20.0f, 0.0f, 5.0f, 40.0f);
    Set2DMode(false, kWidth, kHeight);
    EndScene();
    const std::vector<uint32_t> rgba = Pixels();
    EXPECT_EQ(PixelRgb(rgba, kWidth, 12, 17), 0xFFFFFFu);
    // The 13th cell covers about 47.9 to 51.1, so column 49 lies inside it and column 53 beyond
    // the text. Row 17 is within the height of 5 above the base line at 20.
    EXPECT_EQ(PixelRgb(rgba, kWidth, 49, 17), 0xFFFFFFu) << "the 13th cell";
    EXPECT_EQ(PixelRgb(rgba, kWidth, 53, 17), 0u) << "no 14th cell";
    EXPECT_EQ(PixelRgb(rgba, kWidth, 12, 22), 0u) << "nothing below the base line";
}

// A label costs 26 primitives, the same as 13 cells at two each. Passing true adds 4, and the
// variant with a back adds one more.
TEST_F(DebugTextPixelTest, LabelsCountTheirPrimitives)
{
    const int32_t before = gFrameTextureStats.GetPrimitives();
    Begin();
    DrawDebugLabel(50.0f, 50.0f, "x", true);
    EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, 26 + 4);
    DrawDebugLabelBack(50.0f, 50.0f, 0.0f, 0.0f, "x", true);
    EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, 2 * (26 + 4) + 1);
    DrawDebugLabel(50.0f, 50.0f, "x", false);
    // The running total is 30 + 31 + 26 = 87, which is 3 x 26 plus the 9 extras of the first two
    // labels.
    EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, 3 * 26 + 9);
    EndScene();

    // The object labels of the scene: screen pixels over the viewport, 40 wide from x - 20.
    Begin();
    WriteObjectDebugLabel(100.0f, 100.0f, "label", 1.0f);
    EndScene();
    const std::vector<uint32_t> rgba = Pixels();
    EXPECT_EQ(PixelRgb(rgba, kWidth, 82, 97), 0xFFFFFFu);
    // The text starts at 80 and its last cell overruns the width of 40, ending near 121, so column
    // 120 is still lit.
    EXPECT_EQ(PixelRgb(rgba, kWidth, 120, 97), 0xFFFFFFu);
    EXPECT_EQ(PixelRgb(rgba, kWidth, 78, 97), 0u);
    EXPECT_EQ(PixelRgb(rgba, kWidth, 100, 103), 0u);
}

TEST_F(DebugTextPixelTest, AxisIndicatorDrawsNineLinesInItsCorner)
{
    Begin();
    // The indicator draws in a small viewport of its own; the size is compared afterwards to show
    // that the caller's viewport came back.
    const ViewportRect saved = GetViewport();
    const int32_t before = gFrameTextureStats.GetPrimitives();
    DrawAxisIndicator(0.0f, 0.0f);
    EXPECT_EQ(gFrameTextureStats.GetPrimitives() - before, 9);
    EndScene();
    const ViewportRect after = GetViewport();
    EXPECT_EQ(after.width, saved.width);
    EXPECT_EQ(after.height, saved.height);
    std::vector<uint32_t> rgba = Pixels();
    // Both lambdas capture rgba by reference, so they look at the second frame once rgba is
    // assigned again below.
    auto count = [&](uint32_t colour)
    {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += PixelRgb(rgba, kWidth, x, y) == colour ? 1 : 0;
        return n;
    };
    auto inside = [&]
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (PixelRgb(rgba, kWidth, x, y) != 0 && (x > 50 || y < kHeight - 51))
                    return false;
        return true;
    };
    // Only exact colour matches are counted. With both angles at 0 the x and y axes lie across the
    // view, so these two are checked here and z after the turn.
    EXPECT_GT(count(0x0000FFu), 15) << "x axis red";
    EXPECT_GT(count(0x00FF00u), 15) << "y axis green";
    EXPECT_TRUE(inside()) << "all inside the 50 x 50 viewport in the bottom-left corner";

    Begin();
    DrawAxisIndicator(0.0f, 90.0f);
    EndScene();
    rgba = Pixels();
    EXPECT_GT(count(0xFF0000u), 15) << "turned about y, the z axis lies across the view";
    EXPECT_TRUE(inside());
}

// The input is in blue, green, red order, so {0, 0, 255} is pure red. The weights 174, 61 and 20
// add up to 255, which keeps white at 255.
TEST(ScreenshotGrey, WeightsGreenRedBlue)
{
    const struct
    {
        uint8_t bgr[3];
        uint8_t grey;
    } cases[] = {
        {{0, 255, 0}, 174}, {{0, 0, 255}, 61}, {{255, 0, 0}, 20}, {{255, 255, 255}, 255}, {{0, 0, 0}, 0}};
    for (const auto& c : cases)
    {
        // The conversion overwrites the pixel in place, so it works on a copy of the constant
        // case.
        uint8_t pixel[3] = {c.bgr[0], c.bgr[1], c.bgr[2]};
        MakeScreenshotGrey(pixel, 1);
        EXPECT_EQ(pixel[0], c.grey);
        EXPECT_EQ(pixel[1], c.grey);
        EXPECT_EQ(pixel[2], c.grey);
    }
}

TEST_F(DebugTextPixelTest, UnnamedShotsAreNumberedSkippingExistingFiles)
{
    const std::string base = folder.string();
    EXPECT_EQ(NextScreenshotName(base.c_str(), true), base + "\\screen_00000.jpg");
    // Asking for a name uses up its number: the second call moves on to 1 although no file was
    // written for 0.
    EXPECT_EQ(NextScreenshotName(base.c_str(), true), base + "\\screen_00001.jpg");
    ResetScreenshotNumbering();
    EXPECT_EQ(NextScreenshotName(base.c_str(), false), base + "\\screen_00000.tga");

    ResetScreenshotNumbering();
    // With this setting at 0, shots without a name are written as TGA.
    globals.m_gameFeel.JPG_screenshots = 0;
    DrawPattern();
    ASSERT_TRUE(TakeScreenshot(ScreenshotRequest{base.c_str(), nullptr, 0, 0, false}));
    ASSERT_TRUE(TakeScreenshot(ScreenshotRequest{base.c_str(), nullptr, 0, 0, false}));
    EndScene();
    // The generated names join the folder with a backslash, and the files still have to land
    // inside the folder.
    EXPECT_TRUE(fs::exists(folder / "screen_00000.tga"));
    EXPECT_TRUE(fs::exists(folder / "screen_00001.tga"));

    // A new run starts counting at 0 again but keeps the shots already there.
    ResetScreenshotNumbering();
    EXPECT_EQ(NextScreenshotName(base.c_str(), false), base + "\\screen_00002.tga");
}

// The name ends in .bmp and the content is TGA all the same; the extension does not select a BMP
// writer.
TEST_F(DebugTextPixelTest, TgaHoldsTheHeaderAndBottomUpBgrRows)
{
    DrawPattern();
    const std::string path = (folder / "shot.bmp").string();
    ASSERT_TRUE(TakeScreenshot(ScreenshotRequest{nullptr, path.c_str(), 0, 0, false}));
    EndScene();
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), 18u + size_t(kWidth) * kHeight * 3);
    // Type 2 is uncompressed true colour. The sizes are little-endian, so 0, 1 is a width of 256
    // and 192, 0 a height of 192, followed by 24 bits per pixel.
    const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 192, 0, 24, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18), header);
    auto pixel = [&](int x, int rowFromBottom)
    {
        const size_t at = 18 + (size_t(rowFromBottom) * kWidth + size_t(x)) * 3;
        return std::vector<uint8_t>{bytes[at], bytes[at + 1], bytes[at + 2]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0})) << "the bottom row first, blue";
    EXPECT_EQ(pixel(0, kHeight - 1), (std::vector<uint8_t>{0, 255, 0})) << "the top row last, green";
    // Row 160 from the bottom is row 31 from the top, so this is the last green pixel of the patch
    // at its lower right corner; column 64 is the first blue one.
    EXPECT_EQ(pixel(63, kHeight - 32), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(pixel(64, kHeight - 1), (std::vector<uint8_t>{255, 0, 0}));
}

// The three spellings of the extension show that its case does not matter. A width and height of 0
// keep the size of the frame.
TEST_F(DebugTextPixelTest, JpegByNameDecodesBackGreyAndResized)
{
    DrawPattern();
    const struct
    {
        const char* name;
        int32_t width;
        int32_t height;
        bool grey;
    } cases[] = {{"shot.JPEG", 0, 0, false}, {"small.jpg", 64, 48, false}, {"grey.Jpg", 0, 0, true}};
    for (const auto& c : cases)
    {
        const std::string path = (folder / c.name).string();
        ASSERT_TRUE(TakeScreenshot(ScreenshotRequest{nullptr, path.c_str(), c.width, c.height, c.grey}))
            << c.name;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GT(bytes.size(), 2u);
        // FF D8 is the marker that opens every JPEG stream.
        EXPECT_EQ(bytes[0], 0xFF) << c.name;
        EXPECT_EQ(bytes[1], 0xD8) << c.name;
        platform::JpegInfo info;
        std::string error;
        ASSERT_TRUE(platform::ReadJpegHeader(bytes.data(), bytes.size(), info, error)) << error;
        EXPECT_EQ(int32_t(info.width), c.width ? c.width : kWidth) << c.name;
        EXPECT_EQ(int32_t(info.height), c.height ? c.height : kHeight) << c.name;
        std::vector<uint8_t> rgb(size_t(info.width) * info.height * 3);
        ASSERT_TRUE(
            platform::DecodeJpeg(bytes.data(), bytes.size(), true, 3, rgb.data(), rgb.size(), info, error));
        // The top-left pixel: green, or its grey 174.
        const int expected[3] = {c.grey ? 174 : 0, c.grey ? 174 : 255, c.grey ? 174 : 0};
        // Samples pixel (4, 4), away from the border. In the 64 x 48 shot this corresponds to
        // about (16, 16) of the frame, still inside the green patch. The tolerance of 12 allows
        // for lossy compression.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(int(rgb[size_t(4 * info.width * 3 + 4 * 3 + i)]), expected[i], 12) << c.name << i;
    }
    EndScene();
}

TEST_F(DebugTextPixelTest, FailedWriteIsLogged)
{
    // Created before the shot so that it can collect the line logged by the failure.
    ScriptConsole console(ENGINE_LOCAL_GAME);
    DrawPattern();
    // The folder "missing" is never created, and the shot must fail instead of creating it.
    const std::string path = (folder / "missing" / "shot.tga").string();
    EXPECT_FALSE(TakeScreenshot(ScreenshotRequest{nullptr, path.c_str(), 0, 0, false}));
    EndScene();
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "could not be written"), 1);
    EXPECT_FALSE(fs::exists(path));
}
