// Full-screen effects, render-texture targets and device recovery on the OpenGL device: a
// scene drawn through the render queue into the effects' target reaches the screen through
// the groups' shaders (one quad or a tessellated grid), the glow passes write their targets,
// two groups cross-fade, mip-mapped targets read right when minified, target viewports count
// from the bottom, and a reset device draws the same frame again.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "render/VertexBuffer.h"
#include "scene/FSEffectManager.h"
#include "scene/FrameClock.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "tests/render/BackgroundColorReset.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fullscreeneffectsgltest
{
// The pixel positions tested below rely on this size: the red corner quad covers 0 to 31 on both
// axes, so 8 falls inside it and 40, 48 and 56 fall outside.
constexpr int kScreen = 64;

// Bytes r, g, b, a from the low byte up, as ReadPixels gives them.
struct Rgba
{
    int r, g, b, a;
};

// Splits a packed pixel by shifting and masking, so 0xFF0000FF becomes r 255, g 0, b 0, a 255. The
// top byte needs no mask because the shift is on an unsigned value.
Rgba Unpack(uint32_t pixel)
{
    return {int(pixel & 0xFF), int((pixel >> 8) & 0xFF), int((pixel >> 16) & 0xFF), int(pixel >> 24)};
}

::testing::AssertionResult Near(uint32_t pixel, Rgba want, int tolerance = 3)
{
    const Rgba got = Unpack(pixel);
    // Alpha takes no part in the comparison, so the fourth number of an expected colour is there
    // only for completeness. The tolerance applies to each channel separately and absorbs rounding
    // in the shaders and the target formats.
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b
                                         << ") is not (" << want.r << ", " << want.g << ", " << want.b << ")";
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// Vertices come in clip space; the coordinate sets follow the grid's layout.
const char* const kVertexPart =
    "struct VI { float4 pos : POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };\n"
    "struct VO { float4 pos : POSITION; float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; };\n"
    "VO vertex(VI i) { VO o; o.pos = i.pos; o.uv0 = i.uv0; o.uv1 = i.uv1; return o; }\n";
// The passes between targets have one coordinate set.
const char* const kPassVertexPart = "struct VI { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
                                    "struct VO { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
                                    "VO vertex(VI i) { VO o; o.pos = i.pos; o.uv = i.uv; return o; }\n";

// A screen-sized quad of pixels (x0, y0)-(x1, y1) drawn through the queue with the constant
// colour built-in; one-sided, so the queue leaves back faces culled.
struct QueuedQuad
{
    // Builds a four-vertex strip and ties the material to it. The material keeps the addresses of
    // the sibling members range and vertices, so the object must stay where it was built, and must
    // live until the queue it was put in has been flushed.
    QueuedQuad(float x0, float y0, float x1, float y1, const float colour[4])
        : vertices(true, 0), range(nullptr, PRIMITIVE_TRIANGLE_STRIP)
    {
        // Strip order is top-left, bottom-left, top-right, bottom-right in y-down pixels. Changing
        // the order reverses the winding, and a one-sided quad facing the other way is culled.
        const float positions[12] = {x0, y0, 0, x0, y1, 0, x1, y0, 0, x1, y1, 0};
        const float normals[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        vertices.SetVertexArrays(4, positions, normals, nullptr, nullptr, nullptr, nullptr, true);
        range.SetRange(0, 4, 4);
        material.ranges = &range;
        material.stream0 = &vertices;
        // The colour fills parameter vector 0, four floats, which is where the built-in shader
        // chosen below takes its constant colour from.
        std::memcpy(material.parameters.vectors[0], colour, 4 * sizeof(float));
        material.SetShader(gHardwareShaderManager.GetStandardShader(4));
    }
    // Detaches the shader while the buffer and the range are still alive. Members then go in
    // reverse order of declaration, so the material is destroyed before the two objects it points
    // to.
    ~QueuedQuad() { material.SetShader(nullptr); }
    CVertexBuffer vertices;
    CPrimitiveRange range;
    CMaterial material;
};

class FullScreenEffectsGlTest : public ::testing::Test
{
protected:
    // The steps build on each other: the shader folder is mounted before anything asks for a
    // shader, the settings are swapped in before the device starts, and the effects are
    // initialised only once the engine core owns a device. GoogleTest runs TearDown even when an
    // assertion here fails, but skips the test body.
    void SetUp() override
    {
        BuildPropertySchemas();
        m_root = MakeTempFolder("fseffects");
        ASSERT_FALSE(m_root.empty());
        // WriteShader opens files in this folder without creating it, so it has to exist first.
        std::filesystem::create_directories(m_root / "HardwareShaders");
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", m_root.c_str()));

        // The engine reads its settings through global pointers. They are aimed at members of this
        // fixture for the length of one test, so TearDown must put the old values back before the
        // fixture is destroyed.
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_savedGame = gEngineGlobals.GameFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_savedMode = gEngineMode;
        m_rendering.Require_ps_20 = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        gEngineGlobals.GameDebugFeel = &m_debug;
        // A reset recomputes the back buffer from the game settings: keep it the test's size.
        m_game.ScreenWidth = float(kScreen);
        m_game.ScreenHeight = float(kScreen);
        gEngineGlobals.GameFeel = &m_game;
        gEngineMode = ENGINE_LOCAL_GAME;
        m_savedCurrent = gCurrentSceneFeel;
        gCurrentSceneFeel = nullptr;
        // Both clocks get the same fixed value and the tests do not set them again, so blends and
        // frames do not depend on real time.
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentSystemTime = CGameTime(100.0);

        ASSERT_TRUE(m_context.CreateHeadless(kScreen, kScreen));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        // Ownership of the device moves to the engine core here and the local pointer is empty
        // afterwards. Tests reach the device through GetRenderDevice().
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        gHardwareShaderManager.SelectProfiles();
        gPixelShadersSupported = true;
        // Closing first drops whatever an earlier test left in the global manager, so Init starts
        // from a clean state with this test's device and settings. Without an enabled manager and
        // a target, DrawFrame would have nothing to redirect into.
        gFSEffectManager.Close();
        gFSEffectManager.Init();
        ASSERT_TRUE(gFSEffectManager.IsEnabled());
        ASSERT_NE(gFSEffectManager.GetTarget(), nullptr);
        ClearRenderQueue();
        // The hook throws instead of sleeping, which turns an endless retry loop into an exception
        // that the reset test can report.
        SetDeviceResetSleepFunction(FailAfterRetries);
    }

    // Undoes SetUp roughly backwards. Everything that holds device resources, such as the effects
    // and the glow targets, is let go before CloseEngineCore, while the device still exists.
    void TearDown() override
    {
        SetDeviceResetSleepFunction(nullptr);
        ClearRenderQueue();
        m_groups.clear();
        gFSEffectManager.Close();
        // The source goes before the buffers, because it hands out raw pointers to the two objects
        // that are reset next.
        CFSEffectManager::SetGlowBufferSource(nullptr);
        m_glowA.reset();
        m_glowB.reset();
        gPixelShadersSupported = false;
        CloseEngineCore();
        gHardwareShaderManager.Close();
        gFileSystem.UnmountDirectory("globals");
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gEngineGlobals.GameFeel = m_savedGame;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gEngineMode = m_savedMode;
        gCurrentSceneFeel = m_savedCurrent;
        // The overload taking an error code does not throw for file system errors, so a leftover
        // file cannot fail a test that has otherwise passed.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // A reset refused over and over would never end the test.
    static void FailAfterRetries(uint32_t) { throw std::runtime_error("the device reset keeps failing"); }

    void WriteShader(const char* name, const std::string& text)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be loaded straight away. Call this before AddGroup or GetShader names
        // the shader. Binary mode keeps the line ends as written.
        std::ofstream(m_root / "HardwareShaders" / (std::string(name) + ".hlsl"), std::ios::binary) << text;
    }

    // The full-screen shader showing the scene target (texture 1, second coordinate set).
    void WriteSceneShader(const char* name)
    {
        WriteShader(name, std::string(kVertexPart) +
                              "sampler2D $Texture1_Scene;\n"
                              "float4 main(VO i) : COLOR0 { return tex2D($Texture1_Scene, i.uv1); }\n");
    }

    // The two 512 x 512 glow buffers, owned by the test.
    void UseOwnGlowBuffers()
    {
        // Tests that skip this helper leave the effects to borrow the shadow atlases, as the reset
        // test does on purpose. An assertion that fails here leaves only the helper, not the
        // calling test.
        m_glowA = std::make_unique<CRenderTextureTarget>();
        m_glowB = std::make_unique<CRenderTextureTarget>();
        ASSERT_TRUE(m_glowA->Init(512, 512, false, true, nullptr));
        ASSERT_TRUE(m_glowB->Init(512, 512, false, true, nullptr));
        // The source installed below is a lambda without captures, so it cannot see the fixture's
        // members. These static pointers carry the buffers to it.
        gGlowA = m_glowA.get();
        gGlowB = m_glowB.get();
        CFSEffectManager::SetGlowBufferSource(
            [](CRenderTextureTarget*& a, CRenderTextureTarget*& b)
            {
                a = gGlowA;
                b = gGlowB;
                return a != nullptr && b != nullptr;
            });
    }

    // Adds one effect group showing the named shader, whose file must already be written. The
    // returned reference stays valid when more groups are added, because the vector moves only the
    // owning pointers and not the groups.
    CSceneMainFeel& AddGroup(const char* fullScreenShader, int32_t tessellation, float weight)
    {
        m_groups.push_back(std::make_unique<CSceneMainFeel>("group"));
        CSceneMainFeel& group = *m_groups.back();
        group.Screen_tesselation_factor = tessellation;
        group.Full_screen_shader.SetShader(gHardwareShaderManager.GetShader(fullScreenShader, true, false));
        // A group starts without glow. A test that wants it sets both glow shaders and calls
        // AddEffect again, as the glow test does.
        group.Glow_detection_shader.SetShader(nullptr);
        group.Glow_blur_shader.SetShader(nullptr);
        EXPECT_TRUE(group.Full_screen_shader.GetShader() && group.Full_screen_shader.GetShader()->IsValid())
            << fullScreenShader;
        gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
        // The weight is the group's share in the final picture: 1 shows it alone, while 0.25 and
        // 0.75 mix two groups.
        group.SetBlend(weight, 0.0f, false, SCENE_EASING_LINEAR);
        return group;
    }

    // One frame as a camera draws it: the viewport, the redirect, the queue (green screen
    // with a red top-left quarter), the effects and the end of the scene.
    void DrawFrame()
    {
        // The screen starts grey, so a frame that draws nothing shows.
        ASSERT_EQ(BeginScene(), 0);
        // Grey (128, 128, 128) is more than 100 away in at least one channel from each colour the
        // tests expect, so it cannot pass for a drawn result.
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
        EndScene();
        SetViewport(0, 0, kScreen, kScreen);
        // From here on drawing goes to the effects' target, so the clear and the queued quads
        // below land there. Only EndFrame brings the picture to the screen.
        gFSEffectManager.BeginFrame(true);
        ASSERT_TRUE(gFSEffectManager.IsActive());
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        ClearRenderTarget();
        rMatrixMode(R_PROJECTION);
        rLoadIdentity();
        // Bottom is 64 and top is 0, which makes quad coordinates equal pixels with y running
        // down, so (0, 0) is the top-left corner.
        rOrtho2D(0.0f, float(kScreen), float(kScreen), 0.0f);
        rMatrixMode(R_VIEW);
        rLoadIdentity();
        const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        QueuedQuad screen(0, 0, float(kScreen), float(kScreen), green);
        QueuedQuad corner(0, 0, float(kScreen) / 2, float(kScreen) / 2, red);
        // Both quads lie at depth 0 and overlap in the top-left quarter, where the tests expect
        // red. The corner therefore has to be drawn after the green one, and the sort class sets
        // it apart in the queue's ordering.
        corner.material.forcedSortClass = 7;
        QueueMaterial(&screen.material);
        QueueMaterial(&corner.material);
        // The queue holds pointers to the materials of two local quads, so it must be flushed
        // before this function returns.
        FlushRenderQueue(true, false);
        // Runs the glow passes and draws the groups, and has to come before EndScene because it
        // still issues draw calls. It also leaves the report that the tests read with
        // GetLastFrameReport.
        gFSEffectManager.EndFrame();
        EndScene();
    }

    // Reads one pixel of the back buffer, with y counted from the top. A failed read is recorded
    // by the EXPECT and returns 0; that would compare as black, but the test has failed by then.
    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }

    static CRenderTextureTarget* gGlowA;
    static CRenderTextureTarget* gGlowB;

    std::filesystem::path m_root;
    platform::RenderContext m_context;
    CRenderingFeel m_rendering;
    CGameDebugFeel m_debug;
    CGameFeel m_game;
    CRenderingFeel* m_savedRendering = nullptr;
    CGameFeel* m_savedGame = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    int32_t m_savedMode = 0;
    CSceneMainFeel* m_savedCurrent = nullptr;
    // Held by pointer so that each group keeps its address: the effect manager is given that
    // address, and tests keep references to groups.
    std::vector<std::unique_ptr<CSceneMainFeel>> m_groups;
    std::unique_ptr<CRenderTextureTarget> m_glowA;
    std::unique_ptr<CRenderTextureTarget> m_glowB;
    BackgroundColorReset m_background;
};

CRenderTextureTarget* FullScreenEffectsGlTest::gGlowA = nullptr;
CRenderTextureTarget* FullScreenEffectsGlTest::gGlowB = nullptr;

TEST_F(FullScreenEffectsGlTest, SceneReachesTheScreenThroughQuadAndGrid)
{
    UseOwnGlowBuffers();
    WriteSceneShader("FSEScene");
    // Factor 1 draws a single quad and reports no grid triangles. Factor 4 gives 4 x 4 cells of
    // two triangles each, hence 32. Both must show the same picture.
    for (int32_t tessellation : {1, 4})
    {
        CSceneMainFeel& group = AddGroup("FSEScene", tessellation, 1.0f);
        CFSEffectItem* item = gFSEffectManager.GetItem(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetGridTriangleCount(), tessellation > 1 ? 32 : 0);
        DrawFrame();
        EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 1) << tessellation;
        // Red at the top-left with green at (8, 48) and (48, 8) also proves the orientation: a
        // picture flipped vertically would put red at (8, 48), and a mirrored one at (48, 8).
        EXPECT_TRUE(Near(Pixel(8, 8), kRed)) << "top-left quarter, factor " << tessellation;
        EXPECT_TRUE(Near(Pixel(48, 8), kGreen)) << "factor " << tessellation;
        EXPECT_TRUE(Near(Pixel(8, 48), kGreen)) << "factor " << tessellation;
        EXPECT_TRUE(Near(Pixel(56, 56), kGreen)) << "factor " << tessellation;
        // Close to the bottom-left corner, so a quad or grid that stops short of the edges shows
        // up here.
        EXPECT_TRUE(Near(Pixel(1, 62), kGreen)) << "factor " << tessellation;
        // Empties the manager so that GetItem(0) and the count of drawn items refer to the next
        // round's group alone. The group object itself lives on in m_groups until TearDown.
        gFSEffectManager.RemoveEffect(&group);
    }
}

TEST_F(FullScreenEffectsGlTest, GlowDetectionAndBlurWriteTheirTargets)
{
    UseOwnGlowBuffers();
    // The screen shows the glow buffer B (texture 0, first coordinate set).
    WriteShader("FSEGlowShow", std::string(kVertexPart) +
                                   "sampler2D $Texture0_Glow;\n"
                                   "float4 main(VO i) : COLOR0 { return tex2D($Texture0_Glow, i.uv0); }\n");
    // Detection turns green scene pixels blue; each blur pass adds a quarter of red.
    WriteShader("FSEDetect", std::string(kPassVertexPart) +
                                 "sampler2D $Texture0_Source;\n"
                                 "float4 main(VO i) : COLOR0 { float4 c = tex2D($Texture0_Source, i.uv);"
                                 " return float4(0, 0, c.g, 1); }\n");
    WriteShader("FSEBlurStep", std::string(kPassVertexPart) +
                                   "sampler2D $Texture0_Source;\n"
                                   "float4 main(VO i) : COLOR0 { float4 c = tex2D($Texture0_Source, i.uv);"
                                   " return float4(c.r + 0.25, 0, c.b, 1); }\n");
    CSceneMainFeel& group = AddGroup("FSEGlowShow", 1, 1.0f);
    group.Glow_detection_shader.SetShader(gHardwareShaderManager.GetShader("FSEDetect", true, false));
    group.Glow_blur_shader.SetShader(gHardwareShaderManager.GetShader("FSEBlurStep", true, false));
    group.Number_of_glow_passes = 2;
    // AddGroup had already added this group while its glow shaders were still null, so it is added
    // again now that they and the pass count are set.
    gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
    DrawFrame();
    const CFSEffectManager::FrameReport& report = gFSEffectManager.GetLastFrameReport();
    EXPECT_EQ(report.glowsMade, 1);
    EXPECT_EQ(report.blurPasses, 2);
    // Green scene: blue from the detection, red from two blur passes; the red corner stays dark.
    EXPECT_TRUE(Near(Pixel(48, 48), Rgba{128, 0, 255, 255}));
    // Detection writes red 0, so red counts the blur passes alone: 0 + 0.25 + 0.25 = 0.5, about
    // 128. Blue carries the scene's green through both passes: 255 over the green area and 0 here,
    // where the scene is red.
    EXPECT_TRUE(Near(Pixel(8, 8), Rgba{128, 0, 0, 255}));
}

TEST_F(FullScreenEffectsGlTest, TwoGroupsCrossFadeByTheirWeights)
{
    UseOwnGlowBuffers();
    WriteShader("FSEColour", std::string(kVertexPart) +
                                 "float4 $VectorParam0_EffectColor;\n"
                                 "float4 main(VO i) : COLOR0 { return $VectorParam0_EffectColor; }\n");
    CSceneMainFeel& first = AddGroup("FSEColour", 1, 0.25f);
    // The second group uses the grid while the first uses the quad, so the fade is also checked
    // across the two kinds of geometry.
    CSceneMainFeel& second = AddGroup("FSEColour", 4, 0.75f);
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    std::memcpy(first.Effect_color, red, sizeof red);
    std::memcpy(second.Effect_color, blue, sizeof blue);
    DrawFrame();
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 2);
    // Expected red is 0.25 * 255 = 63.75 and blue is 0.75 * 255 = 191.25. One point lies in the
    // scene's red corner and the other in its green part, yet both must match because this shader
    // ignores the scene.
    for (const int at : {8, 40})
        EXPECT_TRUE(Near(Pixel(at, at), Rgba{64, 0, 191, 255}, 4)) << at;
}

TEST_F(FullScreenEffectsGlTest, ResetDeviceDrawsTheSameFrame)
{
    // The whole renderer alive: the effects' target, the shadow atlases the glow borrows, the
    // geometry pools and the grid.
    WriteSceneShader("FSEScene");
    AddGroup("FSEScene", 4, 1.0f);
    ASSERT_TRUE(gMeshDataPool.Configure(1024, 8));
    ASSERT_TRUE(gParticleDataPool.Configure(1024, 8));
    DrawFrame();
    // No glow buffers were supplied in this test, so both atlases must exist once a frame has been
    // drawn. They are device resources that the reset has to bring back.
    ASSERT_NE(gProjectedShadowManager.GetAtlas(), nullptr);
    ASSERT_NE(gProjectedShadowManager.GetCasterAtlas(), nullptr);
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 1);
    std::vector<uint32_t> before;
    ASSERT_TRUE(m_context.ReadPixels(0, 0, kScreen, kScreen, before));
    // Index 8 * 64 + 8 is row 8, column 8. This check keeps the comparison below from passing on
    // two equally blank frames.
    EXPECT_TRUE(Near(before[8 * kScreen + 8], kRed));

    // If the device keeps refusing the reset, the hook set in SetUp throws and this assertion ends
    // the test.
    ASSERT_NO_THROW(RecoverLostDevice());
    EXPECT_EQ(GetRenderDevice()->GetViewport().width, uint32_t(kScreen));
    DrawFrame();
    std::vector<uint32_t> after;
    ASSERT_TRUE(m_context.ReadPixels(0, 0, kScreen, kScreen, after));
    // The loop below indexes both buffers with one counter, so their sizes must agree first.
    ASSERT_EQ(after.size(), before.size());
    int differing = 0;
    for (size_t i = 0; i < after.size(); ++i)
        differing += after[i] != before[i] ? 1 : 0;
    // No tolerance here: the same scene on the same device must give identical pixels, alpha
    // included.
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 1);
    EXPECT_TRUE(gProjectedShadowManager.GetAtlas()->HasTexture());
    // The fixture's TearDown does not touch the pools or the shadow manager, so the test that
    // brought them to life releases them while the device still exists.
    gMeshDataPool.Release();
    gParticleDataPool.Release();
    gProjectedShadowManager.Close();
}

// Render-texture targets on the same device.
TEST_F(FullScreenEffectsGlTest, TargetViewportsCountFromTheBottom)
{
    // The engine viewport on a target converts with the target's own height.
    CRenderTextureTarget big;
    ASSERT_TRUE(big.Init(1024, 1024, false, true, nullptr));
    ASSERT_TRUE(big.SetAsRenderTarget());
    // Engine y counts from the bottom, so the device's y is 1024 - 544 - 480 = 0. Converting with
    // the 64-pixel screen height instead would give a negative value.
    SetViewport(0, 544, 640, 480);
    platform::RenderViewport device = GetRenderDevice()->GetViewport();
    EXPECT_EQ(device.x, 0u);
    EXPECT_EQ(device.y, 0u);
    EXPECT_EQ(device.width, 640u);
    EXPECT_EQ(device.height, 480u);
    EXPECT_EQ(GetViewportTopDown().y, 0);

    // The target's own viewport: (0, 0, 128, 128) is the bottom-left quarter.
    CRenderTextureTarget small;
    ASSERT_TRUE(small.Init(256, 256, false, true, nullptr));
    ASSERT_TRUE(small.SetAsRenderTarget());
    // From the bottom, y 0 with height 128 becomes 256 - 0 - 128 = 128 on the device.
    small.SetViewport(0, 0, 128, 128);
    device = GetRenderDevice()->GetViewport();
    EXPECT_EQ(device.y, 128u);
    EXPECT_EQ(device.height, 128u);
    // The largest y that fits this height: 200 + 56 = 256 touches the top edge exactly, and the
    // device gets 256 - 200 - 56 = 0.
    small.SetViewport(64, 200, 32, 56);
    EXPECT_EQ(GetRenderDevice()->GetViewport().y, 0u);
    // 201 + 56 = 257 exceeds the height by one and would convert to -1, so the previous viewport
    // has to remain.
    small.SetViewport(0, 201, 32, 56); // past the top edge: refused
    EXPECT_EQ(GetRenderDevice()->GetViewport().y, 0u);
    // Takes the local target off the device before it is destroyed at the end of the test.
    GetRenderDevice()->SetRenderTarget(0, platform::RenderTargetView{});
}

TEST_F(FullScreenEffectsGlTest, MipMappedTargetReadsItsColourWhenMinified)
{
    CRenderTextureTarget target;
    ASSERT_TRUE(target.Init(64, 64, true, true, nullptr));
    ASSERT_EQ(BeginScene(), 0);
    target.ClearContent(Vector(1.0f, 0.0f, 0.0f, 1.0f));

    // The layout must match the vertex format set below: a transformed position of four floats,
    // then one set of two texture coordinates, 24 bytes in all.
    struct TexturedVertex
    {
        float x, y, z, rhw;
        float u, v;
    };
    platform::RenderDevice* device = GetRenderDevice();
    // This clear is meant for the back buffer, not for the target just filled with red; the black
    // pixel checked at the end depends on it.
    device->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(rBindTexture(0, target.BindAsTexture()), 0);
    rTexEnv(0, 0, -1);
    device->SetRenderState(platform::RenderState::Lighting, 0);
    device->SetRenderState(platform::RenderState::ZEnable, 0);
    device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
    using platform::RenderSamplerState;
    using platform::RenderTextureFilter;
    // Point filtering, also between mip levels, makes each square read a single level instead of a
    // blend. A level that missed the red clear would then show its own content.
    device->SetSamplerState(0, RenderSamplerState::MinFilter, uint32_t(RenderTextureFilter::Point));
    device->SetSamplerState(0, RenderSamplerState::MagFilter, uint32_t(RenderTextureFilter::Point));
    device->SetSamplerState(0, RenderSamplerState::MipFilter, uint32_t(RenderTextureFilter::Point));
    device->SetFvf(platform::FVF_XYZRHW | (1u << platform::FVF_TEXCOUNT_SHIFT));
    // An 8 x 8 square and a 2 x 2 one, each showing the whole 64 x 64 target.
    for (const float size : {8.0f, 2.0f})
    {
        // Shrinking 64 texels to 8 pixels is a factor of 8 and selects level 3; shrinking to 2
        // pixels is a factor of 32 and selects level 5. The squares sit apart so that each can be
        // read on its own.
        const float x0 = size == 8.0f ? 4.0f : 30.0f;
        // The half-pixel shift follows the Direct3D 9 rule that pixel centres lie on whole
        // coordinates. The large square spans 3.5 to 11.5 and covers pixels 4 to 11, while the
        // small one covers 30 and 31.
        const TexturedVertex quad[4] = {{x0 - 0.5f, x0 - 0.5f, 0, 1, 0, 0},
                                        {x0 + size - 0.5f, x0 - 0.5f, 0, 1, 1, 0},
                                        {x0 - 0.5f, x0 + size - 0.5f, 0, 1, 0, 1},
                                        {x0 + size - 0.5f, x0 + size - 0.5f, 0, 1, 1, 1}};
        ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  platform::RenderResult::Ok);
    }
    EndScene();
    EXPECT_TRUE(Near(Pixel(6, 6), kRed)) << "8 x 8";
    EXPECT_TRUE(Near(Pixel(31, 31), kRed)) << "2 x 2";
    EXPECT_TRUE(Near(Pixel(20, 20), kBlack));
    // Unbinds the texture before the local target that owns it goes out of scope.
    rBindTexture(0, nullptr);
}

} // namespace fullscreeneffectsgltest
