// Pictures, progress bars and round progress displays: sizes from textures, crops and
// animation cells, the vertices they send (a device that keeps every drawn vertex), layers
// emptied and refilled, screen-fixed layers, released and reacquired textures, bad layers
// and cells, and the pixels of a progress bar on a headless GL device.
#include "TestFiles.h"
#include "UiRenderSupport.h"
#include "UiScriptFixture.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "ui/FontManager.h"
#include "ui/UserInterfacePicture.h"
#include "ui/UserInterfaceText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace picturetest
{
// A 24-bit TGA of one colour.
std::string PlainTga(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    // The 18 header bytes start as zero, which in a TGA means no ID field, no colour map and an
    // image origin of 0; the fields set below are the exceptions.
    std::string bytes(18, '\0');
    // Image type 2 is uncompressed true colour, so the pixel bytes follow the header directly.
    bytes[2] = 2;
    // TGA stores sizes as 16-bit little-endian numbers: a width of 256 becomes byte 0 here and
    // byte 1 in the next field.
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    // TGA pixels are stored blue, green, red. Row order does not matter, because each pixel has
    // the same colour.
    for (int i = 0; i < width * height; ++i)
        bytes += std::string{char(b), char(g), char(r)};
    return bytes;
}

// The part of a vertex that the tests compare; the other bytes of the sent vertex are not kept.
struct DrawnVertex
{
    float x, y;
    // The first index picks the coordinate set, the second picks u or v. A set that the vertex
    // does not carry stays 0.
    float uv[2][2];
};

// One DrawPrimitiveUP call. The stride also tells how many coordinate sets were sent: 24 bytes
// hold one, 32 bytes hold two.
struct Drawing
{
    uint32_t primitives;
    uint32_t stride;
    std::vector<DrawnVertex> vertices;
};

// Records the calls and keeps the vertices of every fan drawn from memory.
class VertexKeepingDevice : public platform::RecordingRenderDevice
{
public:
    VertexKeepingDevice() : RecordingRenderDevice(1024, 768) {}
    // Copies the vertices while the caller's memory is at hand, then passes the call on, so the
    // base class still records it.
    platform::RenderResult DrawPrimitiveUP(platform::RenderPrimitive type, uint32_t primitiveCount,
                                           const void* vertices, uint32_t stride) override
    {
        Drawing drawing{primitiveCount, stride, {}};
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        // A fan of n triangles has n + 2 vertices: a quad of 2 triangles has 4, and a fan of 16
        // has 18.
        for (uint32_t i = 0; i < primitiveCount + 2; ++i)
        {
            DrawnVertex v{};
            // Copying bytes avoids any demand on the alignment or the type of the caller's vertex
            // memory.
            std::memcpy(&v.x, bytes + i * stride, 4);
            std::memcpy(&v.y, bytes + i * stride + 4, 4);
            // The first coordinate set lies at bytes 16 to 23 and the second at 24 to 31. The
            // stride checks keep the copy from running into the next vertex, or past the end of
            // the last one.
            if (stride >= 24)
                std::memcpy(v.uv[0], bytes + i * stride + 16, 8);
            if (stride >= 32)
                std::memcpy(v.uv[1], bytes + i * stride + 24, 8);
            drawing.vertices.push_back(v);
        }
        drawings.push_back(drawing);
        return RecordingRenderDevice::DrawPrimitiveUP(type, primitiveCount, vertices, stride);
    }
    std::vector<Drawing> drawings;
};

// A "textures" mount with the system textures and, in "ui", the test pictures, and a
// texture manager of its own.
class TextureGround
{
public:
    // The files are written first, then the folder is mounted, and only then is the new texture
    // manager made global and told to register and bind the system textures.
    void Start()
    {
        m_root = MakeTempFolder("uipictures");
        std::filesystem::create_directories(m_root / "system");
        std::filesystem::create_directories(m_root / "ui");
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "system" / name, PlainTga(4, 4, 255, 255, 255));
        WriteFileBytes(m_root / "ui" / "wide.tga", PlainTga(256, 128, 255, 255, 255));
        WriteFileBytes(m_root / "ui" / "red.tga", PlainTga(64, 16, 255, 0, 0));
        WriteFileBytes(m_root / "ui" / "green.tga", PlainTga(64, 16, 0, 255, 0));
        // With an error code the copy does not throw when the font is absent, so the picture tests
        // still run without it; the text test detects the gap and skips itself.
        std::error_code noFont;
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                   m_root / "ui" / "DejaVuSansMono.ttf", noFont);
        // The result is kept for two uses: the fixtures assert it through Mounted(), and Stop()
        // unmounts only a folder that was mounted.
        m_mounted = gFileSystem.MountDirectory("textures", m_root.string().c_str());
        m_settings.Use_texture_compression_extension_if_available = 0;
        // The override receives the address of a member, so the settings stay alive until Stop()
        // takes the override away again.
        SetTextureSettingsOverride(&m_settings);
        m_saved = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
    }
    // Undoes Start(). The manager shuts down while it is still the global one, and the former
    // manager returns only after the new one is destroyed.
    void Stop()
    {
        if (m_textures)
            m_textures->Shutdown();
        m_textures.reset();
        gTextureManager = m_saved;
        SetTextureSettingsOverride(nullptr);
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        // The error code form of remove_all keeps a failed deletion from throwing during a
        // fixture's teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::filesystem::path m_root;
    bool m_mounted = false;
    CTextureSettings m_settings;
    CTextureManager* m_saved = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
};
} // namespace picturetest

using namespace picturetest;

class PictureTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last; the render globals, the device, the
        // textures and the screen follow in that order.
        UiScriptTest::SetUp();
        m_globals = std::make_unique<UiRenderGlobals>();
        auto device = std::make_unique<VertexKeepingDevice>();
        // The raw pointer is taken before the unique_ptr is moved into the engine core. It stays
        // usable for Render() only until CloseEngineCore().
        m_device = device.get();
        // A failed ASSERT leaves SetUp() at once, so the later steps do not run without a device.
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_ground.Start();
        ASSERT_TRUE(m_ground.Mounted());
        screen = std::make_unique<CLEUserInterfaceScreen>();
    }
    void TearDown() override
    {
        // The order runs against that of SetUp(): the screen goes first, then the textures, and
        // the engine core with its device closes after both.
        screen.reset();
        m_ground.Stop();
        CloseEngineCore();
        rCreateMatrixStacks();
        m_globals.reset();
        UiScriptTest::TearDown();
    }

    // Renders the element alone on the screen and answers its drawings.
    std::vector<Drawing> Render(CLEUserInterfaceElement& element)
    {
        // The element usually lives on the stack of the calling test, so it is taken off the
        // screen again before this method returns.
        screen->Add(&element);
        // Clearing just before the draw leaves only this frame's drawings; the caller gets a copy,
        // which a later Render() does not change.
        m_device->drawings.clear();
        screen->Render();
        screen->Remove(&element);
        return m_device->drawings;
    }

    std::unique_ptr<CLEUserInterfaceScreen> screen;

private:
    std::unique_ptr<UiRenderGlobals> m_globals;
    VertexKeepingDevice* m_device = nullptr;
    TextureGround m_ground;
};

TEST_F(PictureTest, SizeFollowsTheTextureCropAndScale)
{
    CLEUserInterfacePicture picture("wide.tga", 10.0f, 20.0f);
    EXPECT_FLOAT_EQ(picture.SizeX(), 256.0f);
    EXPECT_FLOAT_EQ(picture.SizeY(), 128.0f);
    // The crop keeps u from 0 to 0.5 and the whole v range, so the width is 256 * 0.5 = 128 and
    // the height stays 128.
    picture.Crop(0.0f, 0.0f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(picture.SizeX(), 128.0f);
    EXPECT_FLOAT_EQ(picture.SizeY(), 128.0f);

    std::vector<Drawing> drawn = Render(picture);
    ASSERT_EQ(drawn.size(), 1u);
    ASSERT_EQ(drawn[0].stride, 24u) << "one layer, one coordinate set";
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    // Corner 1 is the upper right and corner 2 the lower right. The picture stands at x 10, yet
    // the corner is at 128 and not 138: the vertices are relative to the picture's own position.
    EXPECT_FLOAT_EQ(v[1].x, 128.0f);
    EXPECT_FLOAT_EQ(v[2].y, 128.0f);
    // The left half, the top edge at 1 - 0.
    EXPECT_FLOAT_EQ(v[0].uv[0][0], 0.0f);
    EXPECT_FLOAT_EQ(v[0].uv[0][1], 1.0f);
    EXPECT_FLOAT_EQ(v[2].uv[0][0], 0.5f);
    EXPECT_FLOAT_EQ(v[2].uv[0][1], 0.0f);

    // The scale applies to the cropped size: 128 by 128 becomes 256 by 256.
    picture.SetScale(2.0f);
    EXPECT_FLOAT_EQ(picture.SizeX(), 256.0f);
    EXPECT_FLOAT_EQ(picture.SizeY(), 256.0f);
}

TEST_F(PictureTest, AnimationCellsRunLeftToRightThenDown)
{
    CLEUserInterfacePicture picture("wide.tga");
    // Cells of 64 by 64 in a 256 by 128 texture give 4 columns and 2 rows, so the 10 frames reach
    // two cells beyond the 8 in the texture.
    picture.DefineAnimation(64, 64, 10);
    EXPECT_EQ(picture.FramesPerRow(), 4);
    EXPECT_FLOAT_EQ(picture.SizeX(), 64.0f);
    EXPECT_FLOAT_EQ(picture.SizeY(), 64.0f);

    // The frame asked for, the frame expected after wrapping, and the cell's left and top edges as
    // fractions of the texture, with top counted downwards.
    struct Case
    {
        int32_t frame;
        int32_t shown;
        float left, top;
    };
    // Frame 5 is column 1, row 1: left 0.25, top 0.5. Frame 12 wraps by 10 to 2. Frame -1 wraps to
    // 9, column 1 of row 2, whose top edge of 1.0 is the texture's lower border.
    const Case cases[] = {{5, 5, 0.25f, 0.5f}, {12, 2, 0.5f, 0.0f}, {-1, 9, 0.25f, 1.0f}};
    for (const Case& c : cases)
    {
        picture.SetAnimationFrame(c.frame);
        EXPECT_EQ(picture.CurrentFrame(), c.shown) << c.frame;
        std::vector<Drawing> drawn = Render(picture);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].uv[0][0], c.left) << c.frame;
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].uv[0][1], 1.0f - c.top) << c.frame;
        // A cell spans 64 / 256 = 0.25 in u and 64 / 128 = 0.5 in v. The sent v is 1 - top, so it
        // falls towards the cell's lower edge.
        EXPECT_FLOAT_EQ(drawn[0].vertices[2].uv[0][0], c.left + 0.25f) << c.frame;
        EXPECT_FLOAT_EQ(drawn[0].vertices[2].uv[0][1], 1.0f - c.top - 0.5f) << c.frame;
    }

    // Cells without width or height are refused; without frames the frame stays 0.
    picture.DefineAnimation(0, 64, 10);
    // The refused call changes nothing: the cell size and the 10 frames of the earlier definition
    // stay.
    EXPECT_FLOAT_EQ(picture.SizeX(), 64.0f);
    EXPECT_EQ(picture.FrameCount(), 10);
    CLEUserInterfacePicture plain("wide.tga");
    plain.SetAnimationFrame(7);
    EXPECT_EQ(plain.CurrentFrame(), 0);
    // A count of 0 gives no range into which frame 3 could wrap, so the picture stays at frame 0.
    plain.DefineAnimation(64, 64, 0);
    plain.SetAnimationFrame(3);
    EXPECT_EQ(plain.CurrentFrame(), 0);
}

TEST_F(PictureTest, LayersStackAndEmpty)
{
    CLEUserInterfacePicture picture("wide.tga");
    EXPECT_TRUE(picture.SetTexture("red.tga", 1));
    std::vector<Drawing> drawn = Render(picture);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].stride, 32u) << "two layers in one quad, two coordinate sets";
    EXPECT_FLOAT_EQ(picture.SizeX(), 256.0f) << "layer 1 does not change the size";

    // A null name empties the layer and answers false, so false does not by itself mean that
    // something failed.
    EXPECT_FALSE(picture.SetTexture(nullptr, 1));
    EXPECT_EQ(picture.GetLayerTexture(1), -1);
    drawn = Render(picture);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].stride, 24u) << "back to one layer";

    EXPECT_TRUE(picture.SetTexture("wide.tga", 0, 7, true)) << "read again from its file";
    EXPECT_FLOAT_EQ(picture.SizeX(), 256.0f);
    ASSERT_EQ(Render(picture).size(), 1u);

    // The flag starts as true, so only the call can have turned it false. It marks the bad layer
    // index, which the return value alone cannot tell from an emptied layer.
    bool valid = true;
    EXPECT_FALSE(picture.SetTexture("red.tga", 4, 7, false, &valid));
    EXPECT_FALSE(valid);
    EXPECT_FALSE(picture.SetTexCoordMode(-1, 1));

    // A null icon empties layer 0. Layer 1 was emptied earlier, so the picture has neither of its
    // two textures left.
    picture.SetItemIcon(nullptr, false);
    EXPECT_EQ(picture.GetLayerTexture(0), -1);
    EXPECT_TRUE(Render(picture).empty()) << "no layer 0, nothing drawn";
}

TEST_F(PictureTest, AScreenFixedLayerStaysStillWhileThePictureMoves)
{
    CLEUserInterfacePicture picture("wide.tga", 100.0f, 50.0f);
    picture.OverridePictureSize(40.0f, 20.0f);
    picture.SetTexture("red.tga", 1);
    // The layer's rectangle is 400 by 200 from the screen's origin. The picture at (100, 50) gives
    // u = 100 / 400 = 0.25 and v = 1 - 50 / 200 = 0.75.
    picture.SetTexCoordMode(1, UI_TEXCOORD_SCREENMASK, 0.0f, 0.0f, 400.0f, 200.0f);
    const float u0 = Render(picture)[0].vertices[0].uv[1][0];
    const float v0 = Render(picture)[0].vertices[0].uv[1][1];
    EXPECT_FLOAT_EQ(u0, 0.25f);
    EXPECT_FLOAT_EQ(v0, 0.75f);
    // At (140, 70) the values are 140 / 400 = 0.35 and 1 - 70 / 200 = 0.65.
    picture.SetPosition(140.0f, 70.0f);
    const std::vector<Drawing> drawn = Render(picture);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].uv[1][0], 0.35f) << "the layer samples where the picture now is";
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].uv[1][1], 0.65f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].uv[0][0], 0.0f) << "layer 0 moves with the picture";

    // A source element moves the layer's rectangle; its death unlinks it.
    auto source = std::make_unique<CLEUserInterfaceElement>(40.0f, 0.0f, 1.0f, 1.0f);
    // The source stands at x 40 and shifts the rectangle there, so u is (140 - 40) / 400 = 0.25.
    picture.SetTexCoordMode(1, UI_TEXCOORD_SCREENMASK, 0.0f, 0.0f, 400.0f, 200.0f, 2, -1, source.get());
    EXPECT_FLOAT_EQ(Render(picture)[0].vertices[0].uv[1][0], 0.25f);
    // Without the source the shift is gone and u is 140 / 400 = 0.35 again. The picture must not
    // follow the pointer after this line.
    source.reset();
    EXPECT_FLOAT_EQ(Render(picture)[0].vertices[0].uv[1][0], 0.35f);
}

TEST_F(PictureTest, TexturesComeBackAfterTheScreenWasAway)
{
    CLEUserInterfacePicture picture("wide.tga");
    picture.SetTexture("red.tga", 1);
    const int32_t index = picture.GetLayerTexture(0);
    CTexture* texture = gTextureManager->GetTexture(index);
    ASSERT_NE(texture, nullptr);
    // The tests below compare with this starting count rather than a fixed number, so they check
    // only what the picture itself adds or gives back.
    const int32_t binds = texture->GetBindRefs();
    picture.UnacquireTextures(true);
    EXPECT_TRUE(picture.TexturesReleased());
    EXPECT_EQ(texture->GetBindRefs(), binds - 1);
    EXPECT_EQ(picture.GetLayerTexture(0), index) << "the index stays";
    picture.AcquireTextures(true);
    EXPECT_EQ(texture->GetBindRefs(), binds);

    // This time no AcquireTextures() follows; the draw itself has to reacquire the textures.
    picture.UnacquireTextures(true);
    const std::vector<Drawing> drawn = Render(picture);
    EXPECT_EQ(drawn.size(), 1u) << "the next drawing brings them back";
    EXPECT_FALSE(picture.TexturesReleased());
    EXPECT_NE(gTextureManager->GetDeviceTexture(index), nullptr);
}

TEST_F(PictureTest, ProgressBarGrowsFromTheLeft)
{
    struct Case
    {
        float min, max, value;
        // Two drawings are the background and then the bar; one is the background alone.
        size_t drawings;
        float barRight;
        float barU;
    };
    // The bar's width is the value's share of the range times 64: 25 of 100 gives 16. Values
    // outside the range are held at its ends, so -5 draws no bar and 150 a full one. With equal
    // limits there is no range to divide by: 50 counts as full and 49 as empty.
    const Case cases[] = {
        {0, 100, 25, 2, 16.0f, 0.25f}, {0, 100, 0, 1, 0, 0},         {0, 100, -5, 1, 0, 0},
        {0, 100, 150, 2, 64.0f, 1.0f}, {50, 50, 50, 2, 64.0f, 1.0f}, {50, 50, 49, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        CLEUserInterfaceProgressBar bar("red.tga", "green.tga", 0.0f, 0.0f, c.min, c.max);
        bar.SetCurrentValue(c.value);
        bar.SetBackgroundColor(0.5f, 0.5f, 0.5f, 1.0f);
        const std::vector<Drawing> drawn = Render(bar);
        ASSERT_EQ(drawn.size(), c.drawings) << c.value;
        EXPECT_FLOAT_EQ(drawn[0].vertices[1].x, 64.0f) << "the background spans the whole width";
        if (c.drawings == 2)
        {
            EXPECT_FLOAT_EQ(drawn[1].vertices[1].x, c.barRight) << c.value;
            // The bar is cut off, not squeezed: at 16 of 64 units its right edge samples u 0.25,
            // so the visible part keeps its scale.
            EXPECT_FLOAT_EQ(drawn[1].vertices[1].uv[0][0], c.barRight / 64.0f) << c.value;
        }
        EXPECT_FLOAT_EQ(bar.SizeX(), 64.0f) << "the width is restored";
    }
}

TEST_F(PictureTest, RoundProgressOpensClockwiseFromThreeOClock)
{
    CLEUserInterfaceRoundProgress round("red.tga", 0.0f, 0.0f, 0.0f, 100.0f);
    // An oblong size shows that both radii are used: the centre is (50, 30), the rim reaches 50
    // units sideways and 30 up and down.
    round.OverridePictureSize(100.0f, 60.0f);
    round.SetCurrentValue(50.0f);
    const std::vector<Drawing> drawn = Render(round);
    ASSERT_EQ(drawn.size(), 1u);
    // Half the range is a half turn of 16 triangles, 11.25 degrees each. Vertex 0 is the centre
    // and 1 to 17 are the rim, so vertex 9 is 8 steps or 90 degrees on, and vertex 17 is at 180.
    EXPECT_EQ(drawn[0].primitives, 16u);
    const std::vector<DrawnVertex>& v = drawn[0].vertices;
    ASSERT_EQ(v.size(), 18u);
    EXPECT_FLOAT_EQ(v[0].x, 50.0f);
    EXPECT_FLOAT_EQ(v[0].y, 30.0f);
    // The rim points are compared with a tolerance, since points computed on a curve carry
    // rounding errors.
    EXPECT_NEAR(v[1].x, 100.0f, 1e-4f) << "3 o'clock";
    EXPECT_NEAR(v[1].y, 30.0f, 1e-4f);
    EXPECT_NEAR(v[9].x, 50.0f, 1e-4f) << "6 o'clock, y downwards";
    EXPECT_NEAR(v[9].y, 60.0f, 1e-4f);
    EXPECT_NEAR(v[17].x, 0.0f, 1e-4f) << "9 o'clock";
    EXPECT_NEAR(v[17].y, 30.0f, 1e-4f);

    round.SetCurrentValue(0.0f);
    EXPECT_TRUE(Render(round).empty());
}

TEST_F(PictureTest, ScriptsGetTheFunctionsErrorForABadLayer)
{
    // The calls that C++ answers with false come out differently in scripts: a bad layer raises an
    // error, while emptying a layer gives nil.
    Run("p = CLEUserInterfacePicture:new('wide.tga', 5, 6) note(p:SizeX(), p:SizeY()) "
        "note(fails(p.SetTexture, p, 'red.tga', 4)) note(fails(p.SetTexCoordMode, p, -1)) "
        "note(p:SetTexture('red.tga', 1), p:SetTexture(nil, 1)) "
        "p:DefineAnimation(64, 64, 10) p:SetAnimationFrame(12) note(p:CurrentFrame(), p:FrameCount()) "
        "b = CLEUserInterfaceProgressBar:new('red.tga', nil, 0, 0, 10, 20) "
        "note(b:SizeX(), b:MinValue(), b:MaxValue(), b:CurrentValue()) p:delete() b:delete()");
    const std::string log = TakeLog();
    EXPECT_NE(log.find("256 128 | "), std::string::npos) << log;
    EXPECT_NE(log.find("function 'SetTexture'"), std::string::npos) << log;
    EXPECT_NE(log.find("function 'SetTexCoordMode'"), std::string::npos) << log;
    // Frame 12 of 10 wraps to 2. The bar without a background takes its width of 64 from its own
    // texture, and its value starts at the maximum, 20.
    EXPECT_NE(log.find("| 1 nil | 2 10 | 64 10 20 10"), std::string::npos) << log;
}

// --- Pixels -----------------------------------------------------------------------------

class PicturePixelTest : public UiPixelTest
{
protected:
    void SetUp() override
    {
        UiPixelTest::SetUp();
        // A fatal failure in the base SetUp() returns only from that function, so it has to be
        // asked for here before anything is built on the device.
        if (HasFatalFailure())
            return;
        m_ground.Start();
        ASSERT_TRUE(m_ground.Mounted());
    }
    void TearDown() override
    {
        // The textures go before the device.
        screen.reset();
        m_ground.Stop();
        UiPixelTest::TearDown();
    }

private:
    TextureGround m_ground;
};

TEST_F(PicturePixelTest, AProgressBarShowsItsBarOverItsBackground)
{
    CLEUserInterfaceProgressBar bar("red.tga", "green.tga", 20.0f, 40.0f, 0.0f, 100.0f);
    // The bar covers x 20 to 220 and y 40 to 80. A quarter of 200 is 50, so red ends at x 70,
    // between the samples at 65 and 75.
    bar.OverridePictureSize(200.0f, 40.0f);
    bar.SetCurrentValue(25.0f);
    screen->Add(&bar);
    RenderFrame();
    EXPECT_EQ(Pixel(30, 60), 'r');
    EXPECT_EQ(Pixel(65, 60), 'r');
    EXPECT_EQ(Pixel(75, 60), 'g') << "a quarter of 200 units from x 20";
    EXPECT_EQ(Pixel(210, 60), 'g');
    EXPECT_EQ(Pixel(230, 60), '.');
    EXPECT_EQ(Pixel(100, 90), '.');

    bar.SetCurrentValue(0.0f);
    RenderFrame();
    EXPECT_EQ(Pixel(30, 60), 'g') << "the background alone";
    // The bar dies with this test but the screen lives until TearDown(), so the bar has to leave
    // it first.
    screen->Remove(&bar);
}

TEST_F(PicturePixelTest, ATextDrawsItsGlyphsInItsColourInsideItsBox)
{
    auto fonts = std::make_unique<CFontManager>();
    // The global font manager is swapped for this test alone; both the skip below and the normal
    // end put the saved one back.
    CFontManager* saved = gFontManager;
    gFontManager = fonts.get();
    fonts->AddFont("dialog", "DejaVuSansMono.ttf", 24.0f, false);
    {
        CLEUserInterfaceText text("HHHH");
        // No width means that no glyphs came from the font. GTEST_SKIP returns from the test, so
        // the global is restored before it.
        if (text.SizeX() <= 0.0f)
        {
            gFontManager = saved;
            fonts.reset();
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        }
        text.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
        text.SetPosition(120.0f, 60.0f);
        screen->Add(&text);
        RenderFrame();
        int red = 0;
        int strayOutside = 0;
        // Samples every second pixel in an area that starts 20 units to the left of and above the
        // text's box, so strokes drawn outside it are counted too.
        for (int y = 40; y < 120; y += 2)
            for (int x = 100; x < 250; x += 2)
            {
                const char p = Pixel(x, y);
                const bool inside =
                    x >= 120 && x < 120 + int(text.SizeX()) && y >= 60 && y < 60 + int(text.SizeY());
                // Each condition adds 0 or 1: red counts hits within the box, strayOutside any
                // drawn pixel beyond it.
                red += inside && p == 'r';
                strayOutside += !inside && p != '.';
            }
        EXPECT_GT(red, 10) << "the glyphs' strokes are red";
        EXPECT_EQ(strayOutside, 0);

        // With this alignment the box runs from 120 minus the width up to 120, so x 120 divides
        // the two counts below.
        text.SetAlignment(2, 0);
        RenderFrame();
        int left = 0;
        int right = 0;
        for (int y = 60; y < 60 + int(text.SizeY()); y += 2)
            for (int x = 120 - int(text.SizeX()); x < 120 + int(text.SizeX()); x += 2)
                (x < 120 ? left : right) += Pixel(x, y) == 'r';
        EXPECT_GT(left, 10) << "right-aligned, the text ends at its position";
        EXPECT_EQ(right, 0);
        screen->Remove(&text);
    }
    gFontManager = saved;
    fonts.reset();
}
