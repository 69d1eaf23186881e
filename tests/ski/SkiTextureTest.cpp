// The jumper texture: the skin buffer's checks and messages, decoding into the layers, and
// the composition drawn on the headless OpenGL device and read back: the hue change
// against the colour matrix evaluated here, the mask, the T-shirt and the start number,
// with three stages and with two.
#include "ski/SkiTexture.h"

#include "SkiDataFixture.h"
#include "TestFiles.h"
#include "TestJpeg.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "platform/ImageFiles.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/MeshMaterial.h"
#include "render/RenderTextureTarget.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace skitexturetest
{
namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;

// Packed rows, top first, of one colour per quadrant (top-left, top-right, bottom-left,
// bottom-right).
std::vector<uint8_t> Quadrants(int width, int height, const std::array<Rgb, 4>& colours, int components = 3)
{
    // The pixels go in row by row with no padding, which is the layout the encoder call in
    // JpegBytes is given along with width, height and component count.
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The lower half adds 2 and the right half adds 1 to the index. In a 4 x 4 picture,
            // pixel (3, 1) gives 0 + 1, the top-right colour, and pixel (0, 2) gives 2 + 0, the
            // bottom-left one.
            const Rgb& c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            // With one component only the first channel of the colour is written, so a grey
            // picture is asked for with the grey value in that channel.
            for (int i = 0; i < components; ++i)
                pixels.push_back(components == 1 ? c[0] : c[size_t(i)]);
        }
    }
    return pixels;
}

// The result is a string so that tests can write it to a file or cut it short. JPEG is lossy, so
// the bytes decoded later are only close to the colours given here; the drawing tests therefore
// compare against the decoded skin and not against these colours.
std::string JpegBytes(int width, int height, const std::array<Rgb, 4>& colours, int components = 3)
{
    const std::vector<uint8_t> bytes =
        EncodeTestJpeg(Quadrants(width, height, colours, components), width, height, components);
    return std::string(bytes.begin(), bytes.end());
}

// One colour in all four quadrants leaves no borders, so any texel of the decoded picture can
// speak for the whole.
std::string Solid(int width, int height, Rgb colour, int components = 3)
{
    return JpegBytes(width, height, {colour, colour, colour, colour}, components);
}

// A 24-bit TGA, rows bottom first; the colour of pixel (x, y counted from the bottom).
std::string Tga(int width, int height, const std::function<Rgb(int, int)>& colourAt)
{
    // The TGA header is 18 bytes, zero unless set below. Type 2 is uncompressed true colour, and
    // the zero in the last byte (the descriptor) puts the origin at the bottom left, which is why
    // rows are written bottom first.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    // Sizes are 16 bits, low byte first: 512 is 0x200, stored as 0 and then 2.
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const Rgb c = colourAt(x, y);
            // TGA stores each pixel as blue, green, red, so the channels are written in reverse.
            bytes += std::string{char(c[2]), char(c[1]), char(c[0])};
        }
    return bytes;
}

// The grey of digit d's cell on the test number sheet.
int DigitGrey(int digit)
{
    // The greys run from 40 for digit 0 to 220 for digit 9. The steps must stay wide enough that
    // the printed values, computed as 1 - t * t, remain apart: digits 0 and 1 are the closest
    // pair, at 249 and 241.
    return 40 + digit * 20;
}

// A 512 x 512 sheet: each digit's cell holds its own grey, inset from its edges; black
// elsewhere.
std::string NumberSheet()
{
    struct Cell
    {
        int digit;
        float u, v;
    };
    // Each u, v is the lower left corner of a cell, with v counted from the bottom as in the TGA
    // rows. Columns are 0.25 apart and rows 0.3086 apart, so 1 to 4 fill the top row and 9 and 0
    // the start of the bottom one.
    const Cell cells[] = {{1, 0.0f, 0.6914f}, {2, 0.25f, 0.6914f}, {3, 0.5f, 0.6914f}, {4, 0.75f, 0.6914f},
                          {5, 0.0f, 0.3828f}, {6, 0.25f, 0.3828f}, {7, 0.5f, 0.3828f}, {8, 0.75f, 0.3828f},
                          {9, 0.0f, 0.0742f}, {0, 0.25f, 0.0742f}};
    return Tga(512, 512,
               [&](int x, int y)
               {
                   // The half moves the test point to the centre of the pixel: x = 0 gives u of
                   // about 0.001, and x = 511 gives about 0.999.
                   const float u = (float(x) + 0.5f) / 512.0f;
                   const float v = (float(y) + 0.5f) / 512.0f;
                   for (const Cell& cell : cells)
                   {
                       // The inset leaves a black gap between neighbouring cells: digit 1 ends at
                       // u = 0.23 and digit 2 begins at 0.27. Filtering near a cell's edge
                       // therefore mixes its grey with black and not with the next digit's grey.
                       if (u > cell.u + 0.02f && u < cell.u + 0.23f && v > cell.v + 0.02f &&
                           v < cell.v + 0.29f)
                       {
                           const uint8_t g = uint8_t(DigitGrey(cell.digit));
                           return Rgb{g, g, g};
                       }
                   }
                   return Rgb{0, 0, 0};
               });
}

// Installed as the device reset sleep function by the drawing fixture, so a wait asked for there
// returns at once.
void NoSleep(uint32_t) {}

// The hue change of one colour (0..1) through the matrix, limited to 0..1.
std::array<float, 3> Recolour(const SkiTexture::HueMatrix& m, const std::array<float, 3>& c)
{
    // The colour is taken as a row vector: output channel i adds up column i of the matrix, and
    // row 3 is a constant offset. The identity matrix gives the colour back unchanged.
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = std::clamp(c[0] * m[0][i] + c[1] * m[1][i] + c[2] * m[2][i] + m[3][i], 0.0f, 1.0f);
    return out;
}

// Gives each test its own temporary folder, mounted under the two names the code reads from, and a
// running view of the log. Tests that need no device use it directly.
class SkiTextureTest : public testing::Test
{
protected:
    // The folders must exist before they are mounted. A failed ASSERT here is fatal, so the test
    // body does not run on a half-built fixture.
    void SetUp() override
    {
        root = MakeTempFolder("skitexture");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "skins");
        fs::create_directories(root / "textures");
        ASSERT_TRUE(gFileSystem.MountDirectory("skins", (root / "skins").c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (root / "textures").c_str()));
    }
    void TearDown() override
    {
        // The stage limit belongs to the class and not to an object, so a limit of 2 left by one
        // test would carry over into the next one.
        SkiTexture::SetStageLimit(0);
        // The mounts are global too, and they are taken away before the folder behind them is
        // deleted.
        gFileSystem.UnmountDirectory("skins");
        gFileSystem.UnmountDirectory("textures");
        // With an error code remove_all reports a failure there instead of throwing, so a file
        // that cannot be deleted does not fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Only ".jpg" is added. The caller writes "_mask" or "_alfa" into the name itself, which makes
    // it easy to leave out one picture of a set.
    void Skin(const std::string& name, const std::string& bytes)
    {
        WriteFileBytes(root / "skins" / (name + ".jpg"), bytes);
    }

    // Count of `text` in the log since the last call.
    int Logged(const std::string& text)
    {
        // The search starts where the last call stopped and the mark then moves to the end of the
        // log, past every message and not just the one asked for. Two messages from the same step
        // must therefore not be asked for in two calls: the second would find nothing.
        const std::string log = console.ReadLog();
        int count = 0;
        for (size_t at = log.find(text, readUpTo); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        readUpTo = log.size();
        return count;
    }

    ConsoleLogCapture console;
    // Offset into the log up to which messages have been counted.
    size_t readUpTo = 0;
    fs::path root;
};

// The skin fixture and the device: a headless GL device, a texture manager with the layer
// files and a bound mesh texture per part for the targets to stand in for.
class SkiTextureDrawTest : public SkiTextureTest
{
protected:
    // The order matters: the base fixture mounts the folders, then the device is made, then the
    // picture files are written, and only after that are the textures registered and loaded from
    // them.
    void SetUp() override
    {
        SkiTextureTest::SetUp();
        gEngineGlobals.GameFeel = &gameFeel;
        SetDeviceResetSleepFunction(&NoSleep);
        ASSERT_TRUE(context.CreateHeadless(32, 32));
        ASSERT_EQ(InitEngineCoreWithDevice(platform::CreateGlRenderDevice(context)), 0);
        const fs::path textures = root / "textures";
        // One small magenta picture serves for every texture file whose content the tests do not
        // look at. Layers that reached the result by mistake would show up as a strong colour.
        const std::string small = Tga(4, 4, [](int, int) { return Rgb{255, 0, 255}; });
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(textures / "system" / name, small);
        for (const char* name : {"Body/Body1.tga", "Body/Body1_Mask.tga", "Google/Google1.tga",
                                 "Google/Google1_Mask.tga", "Kaski/Kask1.tga", "Kaski/Kask1_Mask.tga",
                                 "Narty/Narty1.tga", "Narty/Narty1_Mask.tga", "TShirt/Koszulka2.tga"})
            WriteFileBytes(textures / "Jumper" / name, small);
        // The number sheet is the only layer file with real content, since the start number test
        // recognises digits by their grey.
        WriteFileBytes(textures / "Jumper" / "Numerki512.tga", NumberSheet());
        for (const char* name : {"suit.tga", "gogle.tga", "helmet.tga", "skis.tga", "face.tga"})
            WriteFileBytes(textures / name, small);
        // The global manager is replaced by the fixture's own for the length of the test; TearDown
        // puts the saved one back.
        savedTextures = gTextureManager;
        gTextureManager = &textures_;
        textures_.RegisterSystemTextures();
        for (const char* name : {"suit.tga", "gogle.tga", "helmet.tga", "skis.tga", "face.tga"})
        {
            const int32_t id = textures_.RegisterTexture(name, TEXTURE_KIND_OBJECT);
            ASSERT_EQ(textures_.LoadTextureIndex(id, TEXTURE_LOAD_NORMAL), id);
            // The texture has to be bound before a target can stand in for it, so a failure is
            // caught here and not in the middle of a drawing test.
            ASSERT_NE(textures_.GetTexture(id)->Bind(true), nullptr);
            // Tests pick a part by its position in this list: 0 suit, 1 goggles, 2 helmet, 3 skis,
            // 4 face.
            meshTextures.push_back(id);
        }
    }
    // Teardown runs against the order of SetUp. The skin object goes first, because its targets
    // use the texture manager and the device; the manager shuts down before the engine core
    // closes, and the base fixture removes the files last.
    void TearDown() override
    {
        skins.reset();
        gTextureManager = savedTextures;
        textures_.Shutdown();
        CloseEngineCore();
        SetDeviceResetSleepFunction(nullptr);
        gEngineGlobals.GameFeel = nullptr;
        SkiTextureTest::TearDown();
    }

    // Adds a skin of the given pictures; its buffer index.
    int32_t AddSkin(const std::string& name, const std::string& colour, const std::string& mask,
                    const std::string& alpha)
    {
        // The three pictures share a base name, from which AddTextureToBuffer finds the mask and
        // the alpha. Indices follow the order of the calls from 0, so the first skin a test adds
        // is entry 0.
        Skin(name, colour);
        Skin(name + "_mask", mask);
        Skin(name + "_alfa", alpha);
        return skins->AddTextureToBuffer(name.c_str(), "skins");
    }

    // The target's level 0 as red, green, blue, alpha bytes, rows as the device holds them.
    std::vector<uint8_t> ReadTarget(SkiTexture::Equip equip)
    {
        const CRenderTextureTarget* target = skins->GetTarget(equip);
        std::vector<uint8_t> rgba(size_t(target->GetWidth()) * target->GetHeight() * 4);
        // An alignment of 1 makes the rows follow each other without padding, matching the size of
        // the buffer above.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // This call names the texture directly, so reading it back does not disturb what is bound
        // for drawing.
        glGetTextureImage(target->GetDeviceTexture()->GetNativeHandle(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          GLsizei(rgba.size()), rgba.data());
        return rgba;
    }

    // Largest difference (in 1/255) between the target and the expected colour of each
    // decoded skin pixel, away from the quadrant borders, where sampling mixes texels.
    int CompareWithSkin(SkiTexture::Equip equip, int32_t skin,
                        const std::function<std::array<float, 4>(const uint8_t* texel)>& expected)
    {
        CTextureImage colour;
        EXPECT_TRUE(skins->DecodeSkin(skin, -1, colour, nullptr));
        const std::vector<uint8_t> target = ReadTarget(equip);
        const int width = colour.GetWidth();
        const int height = colour.GetHeight();
        // EXPECT is used because ASSERT needs a function that returns nothing.
        EXPECT_EQ(size_t(width) * height * 4, target.size());
        int worst = 0;
        // Every third pixel in each direction is enough for flat quadrants. Row y of the skin is
        // compared with row y of the target, so a picture drawn upside down would not match.
        for (int y = 0; y < height; y += 3)
        {
            for (int x = 0; x < width; x += 3)
            {
                // In a picture 1024 wide this skips x from 510 to 514 around the middle, and the
                // outermost pixels on either side.
                if (std::abs(x - width / 2) < 3 || std::abs(y - height / 2) < 3 || x < 2 || y < 2 ||
                    x > width - 3 || y > height - 3)
                    continue;
                const size_t at = (size_t(y) * width + x) * 4;
                const std::array<float, 4> want = expected(colour.GetData() + at);
                // The expected value is rounded to a byte before comparing, and the largest error
                // over all four channels is kept, so a single wrong pixel is not averaged away.
                for (int i = 0; i < 4; ++i)
                    worst = std::max(
                        worst, std::abs(int(target[at + i]) - int(std::lround(want[size_t(i)] * 255.0f))));
            }
        }
        return worst;
    }

    CGameFeel gameFeel;
    platform::RenderContext context;
    CTextureManager textures_;
    CTextureManager* savedTextures = nullptr;
    std::vector<int32_t> meshTextures;
    // Held by pointer so that TearDown can destroy it while the device and the texture manager
    // still work.
    std::unique_ptr<SkiTexture> skins = std::make_unique<SkiTexture>();
};

// The colours differ in their leading channel, so swapped channels or mirrored quadrants cannot
// pass as a match.
const std::array<Rgb, 4> kSuitColours = {Rgb{200, 40, 40}, Rgb{40, 200, 40}, Rgb{40, 40, 200},
                                         Rgb{180, 180, 60}};
} // namespace skitexturetest

using namespace skitexturetest;

TEST_F(SkiTextureTest, TheBufferChecksItsFilesAndLeavesItselfUnchangedOnFailure)
{
    SkiTexture skins;
    // "ok" is a full and valid set; each set after it departs from it in one point. "noalpha" has
    // no alpha file, "sizes" a wider alpha, "grey" a one-component colour picture, "empty" a mask
    // of no bytes and "broken" a colour file that is no JPEG. "colouralpha" is odd too but is
    // accepted.
    Skin("ok", Solid(16, 16, {10, 20, 30}));
    Skin("ok_mask", Solid(16, 16, {0, 255, 0}));
    Skin("ok_alfa", Solid(16, 16, {128, 128, 128}, 1));
    Skin("noalpha", Solid(16, 16, {10, 20, 30}));
    Skin("noalpha_mask", Solid(16, 16, {0, 255, 0}));
    Skin("sizes", Solid(16, 16, {10, 20, 30}));
    Skin("sizes_mask", Solid(16, 16, {0, 255, 0}));
    Skin("sizes_alfa", Solid(32, 16, {128, 128, 128}, 1));
    Skin("grey", Solid(16, 16, {10, 10, 10}, 1));
    Skin("grey_mask", Solid(16, 16, {0, 255, 0}));
    Skin("grey_alfa", Solid(16, 16, {128, 128, 128}, 1));
    Skin("colouralpha", Solid(16, 16, {10, 20, 30}));
    Skin("colouralpha_mask", Solid(16, 16, {0, 255, 0}));
    Skin("colouralpha_alfa", Solid(16, 16, {255, 0, 0}));
    Skin("empty", Solid(16, 16, {10, 20, 30}));
    Skin("empty_mask", "");
    Skin("empty_alfa", Solid(16, 16, {128, 128, 128}, 1));
    Skin("broken", "not a jpeg at all");
    Skin("broken_mask", Solid(16, 16, {0, 255, 0}));
    Skin("broken_alfa", Solid(16, 16, {128, 128, 128}, 1));

    EXPECT_EQ(skins.AddTextureToBuffer("ok", "skins"), 0);
    EXPECT_EQ(Logged("Texture added. Total texture count: 1"), 1);
    struct Case
    {
        const char* name;
        const char* message;
    } failures[] = {
        {"noalpha", "Cannot open textures"},     {"sizes", "All three textures must be of the same size"},
        {"grey", "Improper bpp for textures"},   {"empty", "At least one of files seems to be empty"},
        {"broken", "Improper bpp for textures"},
    };
    // Each refused set must give -1, log its message exactly once and leave the count at 1, so
    // that indices already handed to callers keep their meaning.
    for (const Case& c : failures)
    {
        EXPECT_EQ(skins.AddTextureToBuffer(c.name, "skins"), -1) << c.name;
        EXPECT_EQ(Logged(c.message), 1) << c.name;
        EXPECT_EQ(skins.GetBufferCount(), 1) << c.name;
    }
    // A colour alpha picture is taken and reduced to its luminance.
    EXPECT_EQ(skins.AddTextureToBuffer("colouralpha", "skins"), 1);
    CTextureImage decoded;
    ASSERT_TRUE(skins.DecodeSkin(1, -1, decoded, nullptr));
    // Byte 3 is the alpha of the first pixel. Pure red has a luminance of about 0.299 * 255, or
    // 76; the margin allows for JPEG loss and rounding.
    EXPECT_NEAR(decoded.GetData()[3], 76, 3);

    // The other three forms.
    EXPECT_EQ(skins.AddTextureWithoutMaskToBuffer("sizes", "skins"), -1);
    EXPECT_EQ(Logged("All textures must be of the same size"), 1);
    EXPECT_EQ(skins.AddTextureWithoutMaskToBuffer("noalpha", "skins"), -1);
    EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("grey", "skins"), -1);
    EXPECT_EQ(Logged("Improper bpp for texture"), 1);
    EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("missing", "skins"), -1);
    EXPECT_EQ(Logged("Cannot open texture"), 1);
    EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("empty_mask", "skins"), -1);
    // This form takes the file name as it stands and adds no "_mask": here it reads grey.jpg, and
    // further down "ok_mask" is passed in full.
    EXPECT_EQ(skins.AddTextureMaskToBuffer("grey", "skins"), -1);
    EXPECT_EQ(Logged("Improper bpp for textures"), 1);
    // Only "ok" and "colouralpha" have been taken so far; none of the refused calls left an entry
    // behind.
    EXPECT_EQ(skins.GetBufferCount(), 2);
    EXPECT_EQ(skins.AddTextureWithoutMaskToBuffer("ok", "skins"), 2);
    EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("ok", "skins"), 3);
    EXPECT_EQ(skins.AddTextureMaskToBuffer("ok_mask", "skins"), 4);
    // An entry made from a mask alone has no colour data, so whoever reads an entry must expect
    // empty parts.
    EXPECT_TRUE(skins.GetBufferEntry(4)->colour.empty());
    EXPECT_FALSE(skins.GetBufferEntry(4)->mask.empty());

    // Names from scripts stay below the base folder.
    WriteFileBytes(root / "outside.jpg", Solid(16, 16, {1, 2, 3}));
    for (const char* location : {"..", "skins\\..\\..", "/tmp"})
        EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("outside", location), -1) << location;
    EXPECT_EQ(skins.AddTextureWithoutMaskAndAlpha("..\\..\\outside", "skins"), -1);
    EXPECT_EQ(skins.GetBufferCount(), 5);

    skins.RemoveTexturesFromBuffer();
    EXPECT_EQ(skins.GetBufferCount(), 0);
}

// A decoded skin holds, byte for byte, the colour picture's red, green and blue and in the
// fourth byte the grey alpha picture, or a colour alpha picture's luminance; shown on noisy
// pictures, whose decoding exercises every row and block.
TEST_F(SkiTextureTest, ADecodedSkinHoldsTheColourAndTheAlphaPicturesBytes)
{
    constexpr int kWidth = 48;
    constexpr int kHeight = 40;
    // The fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 random(3);
    const auto noise = [&](int components)
    {
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * components);
        for (uint8_t& p : pixels)
            p = uint8_t(random());
        const std::vector<uint8_t> bytes = EncodeTestJpeg(pixels, kWidth, kHeight, components);
        return std::string(bytes.begin(), bytes.end());
    };
    // Packed pixels of the picture as the decoder gives them.
    const auto decode = [](const std::string& bytes, uint32_t channels)
    {
        std::vector<uint8_t> out(size_t(kWidth) * kHeight * channels);
        platform::JpegInfo info;
        std::string error;
        EXPECT_TRUE(platform::DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false,
                                         channels, out.data(), out.size(), info, error));
        return out;
    };
    SkiTexture skins;
    const std::string colour = noise(3);
    for (int alphaComponents : {1, 3})
    {
        const std::string name = "noise" + std::to_string(alphaComponents);
        const std::string alpha = noise(alphaComponents);
        Skin(name, colour);
        // A mask is needed for the set to be accepted, but its content plays no part here: only
        // the colour and alpha bytes are compared.
        Skin(name + "_mask", colour);
        Skin(name + "_alfa", alpha);
        const int32_t index = skins.AddTextureToBuffer(name.c_str(), "skins");
        ASSERT_GE(index, 0);
        CTextureImage decoded;
        ASSERT_TRUE(skins.DecodeSkin(index, -1, decoded, nullptr));
        ASSERT_EQ(decoded.GetWidth(), kWidth);
        ASSERT_EQ(decoded.GetHeight(), kHeight);
        const std::vector<uint8_t> rgb = decode(colour, 3);
        const std::vector<uint8_t> a = decode(alpha, uint32_t(alphaComponents));
        const uint8_t* data = decoded.GetData();
        int wrong = 0;
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
        {
            const uint8_t* c = &a[i * size_t(alphaComponents)];
            // The weights 77, 150 and 29 add up to 256, so the shift by 8 divides the sum back
            // into byte range, and the 128 rounds it. White gives (255 * 256 + 128) >> 8 = 255 and
            // pure red gives 77.
            const auto expected =
                alphaComponents == 1 ? c[0] : uint8_t((77u * c[0] + 150u * c[1] + 29u * c[2] + 128u) >> 8);
            // A pixel counts once however many of its four bytes differ, so the result is a number
            // of bad pixels out of 48 * 40 = 1920.
            wrong += data[i * 4] != rgb[i * 3] || data[i * 4 + 1] != rgb[i * 3 + 1] ||
                             data[i * 4 + 2] != rgb[i * 3 + 2] || data[i * 4 + 3] != expected
                         ? 1
                         : 0;
        }
        EXPECT_EQ(wrong, 0) << alphaComponents << " alpha components";
    }
}

TEST_F(SkiTextureTest, TheHueMatrixKeepsGreyAndTurnsAFullCircle)
{
    SkiTexture::HueMatrix zero, full, quarter;
    SkiTexture::BuildHueMatrix(0.0f, zero);
    SkiTexture::BuildHueMatrix(360.0f, full);
    SkiTexture::BuildHueMatrix(90.0f, quarter);
    // No turn must give the identity matrix, and a full circle must come back to it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(zero[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
            EXPECT_NEAR(full[r][c], zero[r][c], 1e-5f);
        }
    // Grey stays grey; a colour's luminance stays close (the construction carries the
    // luminance weights as a point, which keeps it only nearly).
    const std::array<float, 3> grey = Recolour(quarter, {0.5f, 0.5f, 0.5f});
    for (float g : grey)
        EXPECT_NEAR(g, 0.5f, 1e-4f);
    const std::array<float, 3> red = Recolour(quarter, {0.6f, 0.2f, 0.2f});
    // The weights add up to 1. For this colour the luminance before the turn is 0.1852 + 0.1219 +
    // 0.0164, about 0.323, and it may move by no more than 0.005.
    EXPECT_NEAR(0.3086f * red[0] + 0.6094f * red[1] + 0.0820f * red[2],
                0.3086f * 0.6f + 0.6094f * 0.2f + 0.0820f * 0.2f, 5e-3f);
    // The identity matrix would pass both checks above, so the green channel must also be seen to
    // move.
    EXPECT_GT(std::abs(red[1] - 0.2f), 0.05f);
}

TEST_F(SkiTextureTest, MeshSlotsCountTheMaterialsInOrder)
{
    CMeshTemplate meshTemplate;
    auto* first = new CMeshMaterial("a.tga");
    first->SetTextureIndex(7);
    auto* second = new CMeshMaterial("b.tga");
    second->SetTextureIndex(9);
    // Slots are counted along this chain, so the second material becomes slot 1. The indices 7 and
    // 9 are just looked up and need no registered texture.
    first->Append(second);
    meshTemplate.GetMeshData()->SetMaterials(first);
    CMeshObject object;
    object.objectTemplate = &meshTemplate;
    EXPECT_EQ(SkiTexture::MeshTextureOfSlot(&object, 0), 7);
    EXPECT_EQ(SkiTexture::MeshTextureOfSlot(&object, 1), 9);
    // A slot past the last material and a missing object both give -1 and do not fail in any other
    // way.
    EXPECT_EQ(SkiTexture::MeshTextureOfSlot(&object, 2), -1);
    EXPECT_EQ(SkiTexture::MeshTextureOfSlot(nullptr, 0), -1);
    object.objectTemplate = nullptr;
    SkiTexture skins;
    // Without a mesh both calls return false, here even with an empty skin buffer.
    EXPECT_FALSE(skins.ShowJumperTexture(nullptr, 0, 0, 0.0f));
    EXPECT_FALSE(skins.ShowFaceTexture(nullptr, 0, 0));
}

TEST_F(SkiTextureDrawTest, TheHueRecoloursWhereTheMaskIsGreenWithThreeStagesAndWithTwo)
{
    // Green over the whole mask lets the hue act on every pixel; the black mask of the next skin
    // lets it act on none. Alpha is 200 in both, to show that it passes through unchanged.
    const int32_t green = AddSkin("green", JpegBytes(1024, 1024, kSuitColours),
                                  Solid(1024, 1024, {0, 255, 0}), Solid(1024, 1024, {200, 200, 200}, 1));
    const int32_t plain = AddSkin("plain", JpegBytes(1024, 1024, kSuitColours), Solid(1024, 1024, {0, 0, 0}),
                                  Solid(1024, 1024, {200, 200, 200}, 1));
    ASSERT_EQ(plain, 1);
    // Besides the angles, the table covers no turn and a full turn, which must both give back the
    // skin's own colours, and repeats one masked and one unmasked case with the limit of two
    // stages.
    struct Case
    {
        uint32_t stageLimit;
        int32_t skin;
        float hue;
        bool recoloured;
    } cases[] = {
        {0, green, 0.0f, true},   {0, green, 90.0f, true},   {0, green, 360.0f, true},
        {0, green, 200.0f, true}, {0, plain, 120.0f, false}, {2, green, 90.0f, true},
        {2, plain, 45.0f, false},
    };
    for (const Case& c : cases)
    {
        SkiTexture::SetStageLimit(c.stageLimit);
        ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], c.skin, c.hue)) << c.hue;
        SkiTexture::HueMatrix m;
        // The drawing turns the hue the opposite way to the matrix's angle, so a hue of 90 is
        // checked against the matrix for -90.
        SkiTexture::BuildHueMatrix(-c.hue, m);
        const int worst = CompareWithSkin(
            SkiTexture::EQUIP_BODY, c.skin,
            [&](const uint8_t* texel)
            {
                std::array<float, 3> own = {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f};
                const std::array<float, 3> out = c.recoloured ? Recolour(m, own) : own;
                return std::array<float, 4>{out[0], out[1], out[2], texel[3] / 255.0f};
            });
        // A few steps out of 255 are allowed for rounding on the device.
        EXPECT_LE(worst, 3) << "stages " << c.stageLimit << " hue " << c.hue << " skin " << c.skin;
    }
    // The mesh's texture shows the target.
    EXPECT_TRUE(skins->GetTarget(SkiTexture::EQUIP_BODY)->StillStandsIn());
}

TEST_F(SkiTextureDrawTest, ASkinIsDecodedOnceAndAHueAloneRedraws)
{
    const int32_t skin = AddSkin("s", JpegBytes(1024, 1024, kSuitColours), Solid(1024, 1024, {0, 255, 0}),
                                 Solid(1024, 1024, {255, 255, 255}, 1));
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 0.0f));
    // The second call with the same skin and hue must reuse the decoded layers, so the count stays
    // at 1.
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 0.0f));
    EXPECT_EQ(skins->GetDecodeCount(), 1);
    const std::vector<uint8_t> before = ReadTarget(SkiTexture::EQUIP_BODY);
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 120.0f));
    EXPECT_EQ(skins->GetDecodeCount(), 1);
    // The mask is green throughout and the colours are not grey, so a new hue has to change the
    // picture.
    EXPECT_NE(ReadTarget(SkiTexture::EQUIP_BODY), before);

    // The buffer holds one entry, so index 5 is out of range; the call fails and says so in the
    // log.
    EXPECT_FALSE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], 5, 0.0f));
    EXPECT_EQ(Logged("TextureNr out of range!"), 1);
    // An unknown part name draws nothing.
    const std::vector<uint8_t> drawn = ReadTarget(SkiTexture::EQUIP_BODY);
    skins->ComposeLayer(45.0f, "hat");
    EXPECT_EQ(Logged("Invalid equip string"), 1);
    EXPECT_EQ(ReadTarget(SkiTexture::EQUIP_BODY), drawn);
    // A slot past the mesh's textures leaves the part without a target.
    EXPECT_FALSE(skins->ShowEquip(SkiTexture::EQUIP_GOGGLES, -1, skin, 0.0f));
    EXPECT_EQ(Logged("TextureIds out of range!"), 1);
}

TEST_F(SkiTextureDrawTest, TheTShirtReplacesTheSuitOnlyWhereTheBodyMaskIsRed)
{
    const std::string colour = JpegBytes(1024, 1024, kSuitColours);
    const std::string alpha = Solid(1024, 1024, {200, 200, 200}, 1);
    const int32_t red = AddSkin("red", colour, Solid(1024, 1024, {255, 0, 0}), alpha);
    const int32_t none = AddSkin("none", colour, Solid(1024, 1024, {0, 0, 0}), alpha);
    // The shirt differs from the suit in alpha as well, 90 against 200, so the check shows that
    // all four channels are replaced.
    const int32_t shirt = AddSkin("shirt", Solid(1024, 1024, {20, 60, 230}), Solid(1024, 1024, {0, 0, 0}),
                                  Solid(1024, 1024, {90, 90, 90}, 1));
    struct Case
    {
        int32_t skin;
        int32_t tshirt;
        bool shows;
    } cases[] = {{red, shirt, true}, {none, shirt, false}, {red, -1, false}};
    // The hue of 30 must leave no trace in any case, since none of the masks contains green. The
    // last argument, 0, prints no start number.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], c.skin, 30.0f, c.tshirt, 0));
        CTextureImage shirtColour;
        ASSERT_TRUE(skins->DecodeSkin(shirt, -1, shirtColour, nullptr));
        // The shirt is one solid colour, so its first texel is the expected value for the whole
        // target.
        const uint8_t* s = shirtColour.GetData();
        const int worst = CompareWithSkin(
            SkiTexture::EQUIP_BODY, c.skin,
            [&](const uint8_t* texel)
            {
                if (c.shows)
                    return std::array<float, 4>{s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f};
                return std::array<float, 4>{texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f,
                                            texel[3] / 255.0f};
            });
        EXPECT_LE(worst, 3) << c.skin << " " << c.tshirt;
    }
    // The buffer holds three entries, so shirt 9 does not exist. The suit is still shown and the
    // call succeeds; only the log tells of the missing shirt.
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], red, 0.0f, 9, 0));
    EXPECT_EQ(Logged("TShirt textureNr out of range!"), 1);
}

TEST_F(SkiTextureDrawTest, StartNumbersPrintTheirCellsFrontAndBack)
{
    // On plain white with a black mask, anything darker than white in the target must come from
    // the number.
    const int32_t white = AddSkin("white", Solid(1024, 1024, {255, 255, 255}), Solid(1024, 1024, {0, 0, 0}),
                                  Solid(1024, 1024, {255, 255, 255}, 1));
    // 7 prints one digit and 10 prints two, including a zero; 0 and -1 both mean no number at all.
    struct Case
    {
        int32_t number;
        std::vector<int> digits;
    } cases[] = {{7, {7}}, {10, {1, 0}}, {0, {}}, {-1, {}}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], white, 0.0f, -1, c.number));
        const std::vector<uint8_t> target = ReadTarget(SkiTexture::EQUIP_BODY);
        // On a white suit a sheet grey t prints as 1 - t * t.
        int counts[10] = {};
        int changed = 0;
        for (size_t at = 0; at < target.size(); at += 4)
        {
            const int value = target[at];
            // The lightest print is digit 0, at 255 - 40 * 40 / 255, about 249, so a limit of 250
            // catches every digit and leaves a little room for white.
            if (value < 250)
                ++changed;
            for (int d = 0; d < 10; ++d)
            {
                const float t = DigitGrey(d) / 255.0f;
                // Digit 7 has grey 180 and prints as 255 - 180 * 180 / 255, about 128. A tolerance
                // of 2 cannot mix up two digits, as their prints are at least 8 apart; red and
                // green must also be equal, as the print is grey.
                if (std::abs(value - int(std::lround((1.0f - t * t) * 255.0f))) <= 2 &&
                    target[at + 1] == target[at])
                    ++counts[d];
            }
        }
        if (c.digits.empty())
        {
            EXPECT_EQ(changed, 0) << c.number;
            continue;
        }
        // Starts above any possible count, then becomes the count of the expected digit that
        // covers the fewest pixels. For 10 that is the smaller of the counts for 1 and 0.
        int least = 1 << 30;
        for (int d : c.digits)
            least = std::min(least, counts[d]);
        EXPECT_GT(least, 2000) << c.number;
        for (int d = 0; d < 10; ++d)
        {
            if (std::find(c.digits.begin(), c.digits.end(), d) == c.digits.end())
            {
                // Filtered edges pass through the values of other digits, so their counts need not
                // be 0. They must stay under a quarter of the expected digit's count: with 8000
                // pixels for that one, below 2000.
                EXPECT_LT(counts[d] * 4, least) << c.number << " shows digit " << d;
            }
        }
    }
}

TEST_F(SkiTextureDrawTest, TheHelmetTakesTheMaskOfEntryOne)
{
    const std::string colour = JpegBytes(512, 256, kSuitColours);
    const std::string alpha = Solid(512, 256, {255, 255, 255}, 1);
    // The buffer is still empty here, so this call logs the first of the two messages counted
    // below.
    EXPECT_FALSE(skins->ShowEquip(SkiTexture::EQUIP_HELMET, meshTextures[2], 0, 90.0f));
    AddSkin("h0", colour, Solid(512, 256, {0, 0, 0}), alpha);
    // Only one entry: the helmet's shared mask is missing.
    EXPECT_FALSE(skins->ShowEquip(SkiTexture::EQUIP_HELMET, meshTextures[2], 0, 90.0f));
    EXPECT_EQ(Logged("TextureNr out of range!"), 2);
    AddSkin("h1", colour, Solid(512, 256, {0, 255, 0}), alpha);
    // Entry 1 alone has a green mask. Skin 5 has a black one, so a change of hue on it can come
    // only from the mask of entry 1.
    for (int i = 2; i <= 5; ++i)
        AddSkin("h" + std::to_string(i), colour, Solid(512, 256, {0, 0, 0}), alpha);
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_HELMET, meshTextures[2], 5, 90.0f));
    SkiTexture::HueMatrix m;
    SkiTexture::BuildHueMatrix(-90.0f, m);
    const int worst =
        CompareWithSkin(SkiTexture::EQUIP_HELMET, 5,
                        [&](const uint8_t* texel)
                        {
                            const std::array<float, 3> out =
                                Recolour(m, {texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f});
                            return std::array<float, 4>{out[0], out[1], out[2], texel[3] / 255.0f};
                        });
    EXPECT_LE(worst, 3);
}

TEST_F(SkiTextureDrawTest, TheFaceIsReplacedOncePerSkin)
{
    const int32_t skin = AddSkin("face", Solid(64, 64, {90, 60, 30}), Solid(64, 64, {0, 0, 0}),
                                 Solid(64, 64, {255, 255, 255}, 1));
    ASSERT_TRUE(skins->ShowFace(meshTextures[4], skin));
    EXPECT_EQ(skins->GetDecodeCount(), 1);
    const TextureHandle* handle = textures_.GetDeviceTexture(meshTextures[4]);
    ASSERT_NE(handle, nullptr);
    // The address is kept to compare after the second call: the same object means that the texture
    // was not replaced again.
    const platform::RenderTexture* replaced = handle->texture.get();
    // The mesh texture was 4 pixels wide, so 64 shows that the skin's picture has taken its place.
    EXPECT_EQ(replaced->GetLevelWidth(0), 64u);
    EXPECT_TRUE(skins->ShowFace(meshTextures[4], skin));
    EXPECT_EQ(skins->GetDecodeCount(), 1);
    EXPECT_EQ(textures_.GetDeviceTexture(meshTextures[4])->texture.get(), replaced);
    const uint8_t options = textures_.GetTexture(meshTextures[4])->GetOptions();
    // The mipmap bit is part of the mask but not of the expected value, so the check also demands
    // that mipmaps are off.
    EXPECT_EQ(options & (TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER |
                         TEXTURE_OPTION_MIPMAPS),
              TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER);
    EXPECT_FALSE(skins->ShowFace(-1, 3));
    EXPECT_EQ(Logged("TextureNr out of range!"), 1);
}

TEST_F(SkiTextureDrawTest, ATargetStandsInAgainWhenTheMeshTextureWasReplaced)
{
    const int32_t skin = AddSkin("s", JpegBytes(1024, 1024, kSuitColours), Solid(1024, 1024, {0, 0, 0}),
                                 Solid(1024, 1024, {255, 255, 255}, 1));
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 0.0f));
    CRenderTextureTarget* target = skins->GetTarget(SkiTexture::EQUIP_BODY);
    ASSERT_TRUE(target->StillStandsIn());
    CTextureImage picture;
    ASSERT_TRUE(picture.Create(4, 4, 24, true));
    // Replacing the image gives the mesh texture a new device texture, so the mesh no longer shows
    // the target.
    textures_.GetTexture(meshTextures[0])->ReplaceImage(picture);
    EXPECT_FALSE(target->StillStandsIn());

    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 0.0f));
    EXPECT_TRUE(target->StillStandsIn());
    // The composition went into the new stand-in: the layer as it was (hue 0, no mask).
    EXPECT_LE(CompareWithSkin(
                  SkiTexture::EQUIP_BODY, skin,
                  [](const uint8_t* t) {
                      return std::array<float, 4>{t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
                  }),
              3);
    // The skin was forgotten with the old stand-in: the next call decodes it again.
    EXPECT_EQ(skins->GetDecodeCount(), 1);
    ASSERT_TRUE(skins->ShowEquip(SkiTexture::EQUIP_BODY, meshTextures[0], skin, 0.0f));
    EXPECT_EQ(skins->GetDecodeCount(), 2);
}

TEST_F(SkiTextureDrawTest, DamagedSkinDataFailsWithoutDrawing)
{
    const std::string whole = JpegBytes(256, 1024, kSuitColours);
    // A third of the file still holds the header with size and components, so the buffer accepts
    // the skin. The damage shows only when the picture is decoded.
    const int32_t skin = AddSkin("cut", whole.substr(0, whole.size() / 3), Solid(256, 1024, {0, 255, 0}),
                                 Solid(256, 1024, {255, 255, 255}, 1));
    ASSERT_EQ(skin, 0);
    EXPECT_FALSE(skins->ShowEquip(SkiTexture::EQUIP_SKIS, meshTextures[3], skin, 10.0f));
    EXPECT_EQ(Logged("Cannot load textures from buffer!"), 1);
    // A skin that failed is not remembered as shown; otherwise the next call with it could take it
    // for already drawn.
    EXPECT_EQ(skins->GetLastSkin(SkiTexture::EQUIP_SKIS), -1);
    EXPECT_FALSE(skins->ShowFace(meshTextures[4], skin));
    EXPECT_EQ(Logged("Cannot load textures from buffer!"), 1);
}

using SkiTextureScriptTest = SkiDataTest;

TEST_F(SkiTextureScriptTest, ScriptsFillTheBufferAndGetFalseWithoutAMesh)
{
    // The pictures go into the Scenes folder of the script fixture, which the scripts name as the
    // location.
    WriteFileBytes(Scenes("skin.jpg"), Solid(16, 16, {10, 20, 30}));
    WriteFileBytes(Scenes("skin_mask.jpg"), Solid(16, 16, {0, 255, 0}));
    WriteFileBytes(Scenes("skin_alfa.jpg"), Solid(16, 16, {255, 255, 255}, 1));
    Run("t = SkiTexture:instance()");
    EXPECT_EQ(Eval("t:AddTextureToBuffer('skin', 'Scenes')"), "0");
    EXPECT_EQ(Eval("t:AddTextureWithoutMaskAndAlpha('skin', 'Scenes')"), "1");
    EXPECT_EQ(Eval("t:AddTextureToBuffer('missing', 'Scenes')"), "-1");
    // The limits on locations hold for calls from scripts as well.
    EXPECT_EQ(Eval("t:AddTextureToBuffer('skin', '..')"), "-1");
    // Without a mesh the script sees nil, both in the short form and with the two extra arguments
    // of the next line.
    EXPECT_EQ(Eval("t:ShowJumperTexture(nil, 0, 0, 0)"), "nil");
    EXPECT_EQ(Eval("t:ShowJumperTexture(nil, 0, 0, 0, 1, 7)"), "nil");
    EXPECT_EQ(Eval("t:ShowFaceTexture(nil, 0, 0)"), "nil");
    // The script empties the buffer and then deletes the object it got from instance().
    Run("t:RemoveTexturesFromBuffer() t:delete()");
}
