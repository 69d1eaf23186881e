// The full-screen effect manager: blending of the scene parameters over the active groups,
// the cross-fade factors, glow sizes, blur kernels and pass pairs, the screen grid, the
// fallback for unusable shaders, the effect-parameter setters and a whole redirected frame
// on the recording device.
#include <gtest/gtest.h>

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderQueue.h"
#include "render/RenderTextureTarget.h"
#include "scene/FSEffectManager.h"
#include "scene/FrameClock.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "tests/render/RecordingEngineCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fseffectmanagertest
{
// A shader whose usability and pass results a test decides.
class ScriptedShader : public CHardwareShader
{
public:
    // The validity is fixed at construction, while beginResult stays open, so one shader can begin
    // to fail between two frames of a test.
    ScriptedShader(const char* name, bool valid) : CHardwareShader(name), m_valid(valid)
    {
        BuildPropertyList();
    }
    bool IsValid() const override { return m_valid; }
    // Counts the attempt even when it is about to refuse the pass. Thus begins can exceed ends,
    // and an equal count shows that each pass begun was also ended.
    bool BeginPass(CMaterial&, int32_t) override
    {
        ++begins;
        return beginResult;
    }
    void EndPass(CMaterial&) override { ++ends; }
    bool beginResult = true;
    int32_t begins = 0;
    int32_t ends = 0;

private:
    bool m_valid;
};

// Keeps the grid values (vector parameter 9) the material holds when each pass begins.
class GridReadingShader : public ScriptedShader
{
public:
    explicit GridReadingShader(const char* name) : ScriptedShader(name, true) {}
    // Copies the four values at once, since the pointer leads into the material's live parameters,
    // which may hold other numbers by the time the test looks.
    bool BeginPass(CMaterial& material, int32_t pass) override
    {
        const float* v = material.parameters.vectors[9];
        grids.push_back({v[0], v[1], v[2], v[3]});
        return ScriptedShader::BeginPass(material, pass);
    }
    // One entry for each pass begun, so its size also tells how often the shader was used.
    std::vector<std::vector<float>> grids;
};

// Not owned. They point to targets that are locals of a test and must be null again before those
// targets go out of scope.
CRenderTextureTarget* gGlowA = nullptr;
CRenderTextureTarget* gGlowB = nullptr;

// The glow buffer source handed to the manager. It is a plain function without a context argument,
// which is why the two targets travel through globals. It returns false if either is null, and the
// manager then has no buffers to make a glow in.
bool TestGlowBuffers(CRenderTextureTarget*& a, CRenderTextureTarget*& b)
{
    a = gGlowA;
    b = gGlowB;
    return a != nullptr && b != nullptr;
}

void SetColor(float out[4], float r, float g, float b, float a)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}
} // namespace fseffectmanagertest

using fseffectmanagertest::ScriptedShader;

// Tests the one global effect manager, which keeps its items from call to call. A test has to take
// its groups out again, or let them fade out, before they are destroyed. The fixture resets what
// else is shared: the frame clocks, the current scene group, the glow source, the Rendering
// settings and the pixel shader flag.
class FSEffectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedCurrent = gCurrentSceneFeel;
        // With no current group, the blended values come only from the groups a test adds. The
        // first test sets one itself to check the fallback.
        gCurrentSceneFeel = nullptr;
        m_savedFrameTime = gFrameClock.CurrentFrameTime;
        m_savedSystemTime = gFrameClock.CurrentSystemTime;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentSystemTime = CGameTime(100.0);
        ClearRenderQueue();
    }

    void TearDown() override
    {
        // The manager closes first, while the settings and the pixel shader flag it was started
        // with are still in place.
        gFSEffectManager.Close();
        gPixelShadersSupported = false;
        // The flag decides and not the saved pointer, because null is a legitimate earlier value.
        // Without it, tests that never replaced the settings would overwrite them with null.
        if (m_renderingSet)
            gEngineGlobals.RenderingFeel = m_savedRendering;
        // Null selects the default source, the shadow atlas targets, so no later frame asks for
        // the test's buffers.
        CFSEffectManager::SetGlowBufferSource(nullptr);
        fseffectmanagertest::gGlowA = nullptr;
        fseffectmanagertest::gGlowB = nullptr;
        gCurrentSceneFeel = m_savedCurrent;
        gFrameClock.CurrentFrameTime = m_savedFrameTime;
        gFrameClock.CurrentSystemTime = m_savedSystemTime;
    }

    // A group in the manager at a fixed weight.
    static void Join(CSceneMainFeel& group, float weight)
    {
        gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
        // Comes after AddEffect so that the test's weight is the last one set. The zero duration
        // makes it hold at once, without a fade.
        group.SetBlend(weight, 0.0f, false, SCENE_EASING_LINEAR);
    }

    // The manager started again under Rendering settings of this test, with pixel shaders.
    void StartWithShaders()
    {
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_renderingSet = true;
        m_rendering = std::make_unique<CRenderingFeel>();
        gEngineGlobals.RenderingFeel = m_rendering.get();
        gPixelShadersSupported = true;
        // The manager is closed and started again only after the new settings and the flag are in
        // place, so that Init runs with both.
        gFSEffectManager.Close();
        gFSEffectManager.Init();
    }

    // Owned by the fixture, so the settings stay alive until TearDown has put the old pointer
    // back.
    std::unique_ptr<CRenderingFeel> m_rendering;
    CSceneMainFeel* m_savedCurrent = nullptr;
    CRenderingFeel* m_savedRendering = nullptr;
    bool m_renderingSet = false;
    CGameTime m_savedFrameTime;
    CGameTime m_savedSystemTime;
};

TEST_F(FSEffectManagerTest, SceneParametersAreTheWeightedAverageOfTheGroups)
{
    CSceneMainFeel first("first");
    CSceneMainFeel second("second");
    fseffectmanagertest::SetColor(first.Fog_color, 1.0f, 0.0f, 0.0f, 1.0f);
    fseffectmanagertest::SetColor(second.Fog_color, 0.0f, 1.0f, 0.0f, 1.0f);
    fseffectmanagertest::SetColor(first.Shadow_color, 0.0f, 0.0f, 0.0f, 0.2f);
    fseffectmanagertest::SetColor(second.Shadow_color, 0.0f, 0.0f, 0.0f, 0.6f);
    first.Fog_mode = 1;
    first.Linear_fog_start = 10.0f;
    first.Linear_fog_end = 100.0f;
    second.Fog_mode = 0; // no fog: counts as 1e7 at both ends
    // Has no effect, because the group's fog mode is 0: the value 1e7 is used in its place.
    second.Linear_fog_start = 20.0f;
    first.Visibility_end = 400.0f;
    second.Visibility_end = 800.0f;
    Join(first, 0.25f);
    Join(second, 0.75f);

    gFSEffectManager.BeginFrame(false);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogColor.x, 0.25f);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogColor.y, 0.75f);
    // Alpha is averaged like the colours: 0.25 x 0.2 + 0.75 x 0.6 = 0.5.
    EXPECT_FLOAT_EQ(gFSEffectManager.shadowColor.w, 0.5f);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogStart, 0.25f * 10.0f + 0.75f * 1e7f);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogEnd, 0.25f * 100.0f + 0.75f * 1e7f);
    // 0.25 x 400 + 0.75 x 800 = 700.
    EXPECT_FLOAT_EQ(gFSEffectManager.visibilityEnd, 700.0f);
    EXPECT_FALSE(gFSEffectManager.IsActive()) << "no redirect asked";

    // Weights need not sum to one: they are normalised.
    first.SetBlend(0.5f, 0.0f, false, SCENE_EASING_LINEAR);
    second.SetBlend(0.5f, 0.0f, false, SCENE_EASING_LINEAR);
    gFSEffectManager.BeginFrame(false);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogColor.x, 0.5f);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogColor.y, 0.5f);

    // Faded-out groups leave at the next frame; with none left the group in force decides.
    first.SetBlend(0.0f, 0.0f, false, SCENE_EASING_LINEAR);
    // A weight of 0 set with no duration means the fade is finished. The items are not dropped
    // here but by the next BeginFrame.
    second.SetBlend(0.0f, 0.0f, false, SCENE_EASING_LINEAR);
    CSceneMainFeel current("current");
    fseffectmanagertest::SetColor(current.Fog_color, 0.0f, 0.0f, 1.0f, 1.0f);
    current.Fog_mode = 0;
    current.Linear_fog_start = 5.0f;
    gCurrentSceneFeel = &current;
    gFSEffectManager.BeginFrame(false);
    EXPECT_EQ(gFSEffectManager.GetItemCount(), 0);
    EXPECT_FLOAT_EQ(gFSEffectManager.fogColor.z, 1.0f);
    // The fallback follows the same rule as the average: a group without fog counts as 1e7, not as
    // its own start of 5.
    EXPECT_FLOAT_EQ(gFSEffectManager.fogStart, 1e7f);
    // The group is a local, so the global pointer must let go of it before the test ends.
    gCurrentSceneFeel = nullptr;
}

// A mix factor is the share of the picture drawn so far that the next item leaves standing. It
// equals the sum of the earlier weights divided by the sum including this one. The first item has
// nothing before it and gets 0.
TEST_F(FSEffectManagerTest, MixFactorsCrossFadeByWeight)
{
    struct Case
    {
        std::vector<float> weights;
        std::vector<float> mix;
    };
    // For the weights 1, 1, 2 the factors are 0, then 1/2, then 2/4. An item of weight 0 in the
    // middle gets 1, which keeps the earlier picture whole, and the last one still gets 0.5 / 1.
    const Case cases[] = {
        {{1.0f}, {0.0f}},
        {{0.25f, 0.75f}, {0.0f, 0.25f}},
        {{1.0f, 1.0f, 2.0f}, {0.0f, 0.5f, 0.5f}},
        {{0.5f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        // Filled with -1, which is no valid factor, so an entry that was not written would show.
        std::vector<float> mix(c.weights.size(), -1.0f);
        CFSEffectManager::ComputeMixFactors(c.weights.data(), mix.data(), int32_t(mix.size()));
        for (size_t i = 0; i < mix.size(); ++i)
            EXPECT_FLOAT_EQ(mix[i], c.mix[i]) << "case of " << c.weights.size() << ", item " << i;
    }
}

TEST_F(FSEffectManagerTest, GlowSizesKernelsAndPassPairs)
{
    struct SizeCase
    {
        int32_t setting, b, a, expected;
    };
    // The setting is raised to at least 16 and then held to the smaller of the two sides. So 8 and
    // -5 give 16, 2048 gives 512, and 300 with sides of 512 and 128 gives 128.
    for (const SizeCase& c :
         {SizeCase{8, 512, 512, 16}, SizeCase{2048, 512, 512, 512}, SizeCase{256, 512, 512, 256},
          SizeCase{-5, 512, 512, 16}, SizeCase{300, 512, 128, 128}})
        EXPECT_EQ(CFSEffectManager::ComputeGlowSize(c.setting, c.b, c.a), c.expected) << c.setting;

    struct PassCase
    {
        int32_t passes, pairs;
    };
    // Blur passes are made in pairs, so the count is halved and an odd one is dropped: 3 gives 1
    // and 1 gives 0. Negative counts give none.
    for (const PassCase& c :
         {PassCase{3, 1}, PassCase{0, 0}, PassCase{-4, 0}, PassCase{4, 2}, PassCase{1, 0}})
        EXPECT_EQ(CFSEffectManager::GlowPassPairs(c.passes), c.pairs) << c.passes;

    const float gauss[4] = {0.20298778f, 0.18843734f, 0.13539374f, 0.07467503f};
    struct KernelCase
    {
        float k;
        bool flat;
    };
    // Zero and negative values give equal weights. The values 1 and 7 give the same bell curve, so
    // the size of a positive value does not matter here.
    for (const KernelCase& c :
         {KernelCase{0.0f, true}, KernelCase{-2.0f, true}, KernelCase{1.0f, false}, KernelCase{7.0f, false}})
    {
        float w[4];
        CFSEffectManager::ComputeBlurWeights(c.k, w);
        // Four weights describe seven taps: the centre once and the other three on both sides.
        // They must add up to 1, or each blur pass would brighten or darken the picture.
        EXPECT_NEAR(w[0] + 2.0f * (w[1] + w[2] + w[3]), 1.0f, 1e-6f);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(w[i], c.flat ? 1.0f / 7.0f : gauss[i], 1e-6f) << c.k << " tap " << i;
    }
}

TEST_F(FSEffectManagerTest, GridFollowsTheTessellationFactor)
{
    ScriptedShader shader("FSETestGrid", true);
    CSceneMainFeel group("grid");
    group.Full_screen_shader.SetShader(&shader);

    group.Screen_tesselation_factor = 1;
    // Adding a group that is already in the manager returns an item built from the group's present
    // settings. The tests use this to make a changed factor or shader take effect.
    CFSEffectItem* item = gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetGridVertices(), nullptr) << "one quad, no grid";
    EXPECT_EQ(item->GetGridTriangleCount(), 0);
    EXPECT_NE(item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN), nullptr);

    group.Screen_tesselation_factor = 2;
    // The pointer is taken again from the second call, since the first was for the item as it was
    // built with factor 1.
    item = gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
    ASSERT_NE(item->GetGridVertices(), nullptr);
    ASSERT_NE(item->GetGridIndices(), nullptr);
    // The factor counts cells along each side: 2 x 2 cells with two triangles each make 8.
    EXPECT_EQ(item->GetGridTriangleCount(), 8);
    // The material draws from the item's own vertices, so the two pointers have to stay the same
    // after a rebuild.
    EXPECT_EQ(item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN)->stream0, item->GetGridVertices());
    for (float extent : item->gridRect)
        EXPECT_FLOAT_EQ(extent, 0.0f) << "built with (0, 0, 0, 0)";

    item->BuildGrid(0.5f, 0.25f, 0.75f, 1.0f);
    const std::vector<float>& data = item->GetGridData();
    // Factor 2 has 3 x 3 corners, and each vertex holds 9 floats.
    ASSERT_EQ(data.size(), 9u * 9u);
    // Vertex of row 1, column 2: f = 0.5, g = 1.
    const float* v = &data[(1 * 3 + 2) * 9];
    // Three floats of position and three coordinate pairs. The first pair is g and f scaled by the
    // glow share: 1 x 0.5 and 0.5 x 0.25 = 0.125. The second is scaled by the frame share: 1 x
    // 0.75 and 0.5 x 1. The third is g and f unscaled.
    const float expected[9] = {1.0f, 0.0f, 0.0f, 0.5f, 0.125f, 0.75f, 0.5f, 1.0f, 0.5f};
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(v[i], expected[i]) << "component " << i;
    EXPECT_FLOAT_EQ(item->gridRect[2], 0.75f);
    // The item goes while the group and the shader it refers to still exist.
    gFSEffectManager.RemoveEffect(&group);
    group.Full_screen_shader.SetShader(nullptr);
}

TEST_F(FSEffectManagerTest, UnusableShaderLeavesTheFixedFunctionPath)
{
    ScriptedShader good("FSETestGood", true);
    ScriptedShader bad("FSETestBad", false);
    struct Case
    {
        const char* name;
        ScriptedShader* full;
        ScriptedShader* detect;
        ScriptedShader* blur;
        bool valid, fullMade, detectMade, blurMade;
    };
    // Materials are made in the order full screen, detection, blur, and the first unusable shader
    // ends the work: a bad full-screen shader leaves none, a bad blur shader leaves the two before
    // it. A package without a shader is different. It gets no material, but the item stays valid
    // and the blur material is still made.
    const Case cases[] = {
        {"all usable", &good, &good, &good, true, true, true, true},
        {"bad full screen", &bad, &good, &good, false, false, false, false},
        {"bad blur", &good, &good, &bad, false, true, true, false},
        {"missing detect", &good, nullptr, &good, true, true, false, true},
    };
    for (const Case& c : cases)
    {
        CSceneMainFeel group("shaders");
        group.Screen_tesselation_factor = 4;
        group.Full_screen_shader.SetShader(c.full);
        group.Glow_detection_shader.SetShader(c.detect);
        group.Glow_blur_shader.SetShader(c.blur);
        CFSEffectItem* item = gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
        // The item exists even when its shaders are unusable; only its valid flag tells the
        // difference.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->valid, c.valid) << c.name;
        EXPECT_EQ(item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN) != nullptr, c.fullMade) << c.name;
        EXPECT_EQ(item->GetPackageMaterial(SCENE_PACKAGE_GLOW_DETECTION) != nullptr, c.detectMade) << c.name;
        EXPECT_EQ(item->GetPackageMaterial(SCENE_PACKAGE_GLOW_BLUR) != nullptr, c.blurMade) << c.name;
        // The group is made anew for each case, so its item has to leave before the loop body
        // ends.
        gFSEffectManager.RemoveEffect(&group);
        group.Full_screen_shader.SetShader(nullptr);
        group.Glow_detection_shader.SetShader(nullptr);
        group.Glow_blur_shader.SetShader(nullptr);
    }
}

TEST_F(FSEffectManagerTest, EffectSettersWriteOnlySlotsInRange)
{
    // Without an item nothing happens (and nothing crashes).
    gFSEffectManager.SetEffectVector(0, 1.0f, 2.0f, 3.0f, 4.0f);
    gFSEffectManager.SetEffectFloat(0, 1.0f);

    ScriptedShader shader("FSETestSetters", true);
    CSceneMainFeel group("setters");
    group.Full_screen_shader.SetShader(&shader);
    CFSEffectItem* item = gFSEffectManager.AddEffect(&group, 0.0f, 0, false, SCENE_EASING_LINEAR);
    CMaterial* material = item->GetPackageMaterial(SCENE_PACKAGE_FULL_SCREEN);
    ASSERT_NE(material, nullptr);
    // A copy, not a reference, so that it can show any change made by the calls below.
    const ShaderParameterBlock before = material->parameters;

    // Vector slots run from 0 to 9 and float slots from 0 to 7. The values tried are one below,
    // one past the end and far past it.
    for (int32_t slot : {-1, 10, 1000})
        gFSEffectManager.SetEffectVector(slot, 9.0f, 9.0f, 9.0f, 9.0f);
    for (int32_t slot : {-1, 8, 1000})
        gFSEffectManager.SetEffectFloat(slot, 9.0f);
    EXPECT_EQ(std::memcmp(&before, &material->parameters, sizeof(before)), 0);

    // The last valid slot of each kind, so that a limit set one too low fails as well.
    gFSEffectManager.SetEffectVector(9, 1.0f, 2.0f, 3.0f, 4.0f);
    gFSEffectManager.SetEffectFloat(7, 0.5f);
    EXPECT_FLOAT_EQ(material->parameters.vectors[9][3], 4.0f);
    EXPECT_FLOAT_EQ(material->parameters.floats[7], 0.5f);
    gFSEffectManager.RemoveEffect(&group);
    group.Full_screen_shader.SetShader(nullptr);
}

TEST_F(FSEffectManagerTest, RedirectedFrameCrossFadesThroughTheShaders)
{
    // The recording device has to run before the manager is started, as Init makes its scene
    // target on it.
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    StartWithShaders();
    ASSERT_NE(gFSEffectManager.GetTarget(), nullptr);
    ASSERT_TRUE(gFSEffectManager.IsEnabled());

    ASSERT_EQ(BeginScene(), 0);
    CRenderTextureTarget glowA;
    CRenderTextureTarget glowB;
    ASSERT_TRUE(glowA.Init(512, 512, false, true, nullptr));
    ASSERT_TRUE(glowB.Init(512, 512, false, true, nullptr));

    ScriptedShader full("FSETestFrameFull", true);
    ScriptedShader detect("FSETestFrameDetect", true);
    ScriptedShader blur("FSETestFrameBlur", true);
    CSceneMainFeel first("first");
    CSceneMainFeel second("second");
    for (CSceneMainFeel* group : {&first, &second})
    {
        group->Screen_tesselation_factor = 1;
        group->Full_screen_shader.SetShader(&full);
        group->Glow_detection_shader.SetShader(&detect);
        group->Glow_blur_shader.SetShader(&blur);
        // An odd count on purpose: it makes one pair, which is two blur passes for each item and
        // not three.
        group->Number_of_glow_passes = 3;
    }
    Join(first, 0.25f);
    Join(second, 0.75f);

    // Without glow buffers the items draw nothing.
    CFSEffectManager::SetGlowBufferSource(fseffectmanagertest::TestGlowBuffers);
    // Both glow pointers are still null, so the source reports failure. The frame is redirected
    // all the same and must give the back buffer back.
    gFSEffectManager.BeginFrame(true);
    ASSERT_TRUE(gFSEffectManager.IsActive());
    EXPECT_TRUE(gFSEffectManager.GetTarget()->IsCurrentRenderTarget(0, 0));
    gFSEffectManager.EndFrame();
    EXPECT_FALSE(gFSEffectManager.IsActive());
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 0);
    EXPECT_FALSE(gFSEffectManager.GetTarget()->IsCurrentRenderTarget(0, 0)) << "back buffer restored";

    fseffectmanagertest::gGlowA = &glowA;
    fseffectmanagertest::gGlowB = &glowB;
    gFSEffectManager.BeginFrame(true);
    // Cleared between the two calls so that only what EndFrame does is left in the record.
    core.ClearCalls();
    gFSEffectManager.EndFrame();
    const CFSEffectManager::FrameReport& report = gFSEffectManager.GetLastFrameReport();
    EXPECT_EQ(report.itemsDrawn, 2);
    EXPECT_EQ(report.glowsMade, 2);
    // Two items with one pair each: 2 x 1 x 2 = 4.
    EXPECT_EQ(report.blurPasses, 4) << "three passes make one pair for each item";
    EXPECT_EQ(report.glowWidth, 256) << "the default glow size";
    EXPECT_EQ(report.fixedFunctionItems, 0);
    EXPECT_FLOAT_EQ(gFSEffectManager.GetItem(0)->mix, 0.0f);
    // The weights 0.25 and 0.75 give 0.25 / (0.25 + 0.75) for the second item.
    EXPECT_FLOAT_EQ(gFSEffectManager.GetItem(1)->mix, 0.25f);
    EXPECT_EQ(full.begins, 2);
    EXPECT_EQ(full.ends, 2);
    EXPECT_EQ(detect.begins, 2);
    EXPECT_EQ(blur.begins, 4);

    // The second item is blended with the grey factor of its mix (0.25 x 255).
    const std::vector<std::string> factors = core.CallsStartingWith("SetRenderState(193, ");
    // Only one factor is set in the whole frame. The first item has mix 0 and covers what was
    // there, so it needs no blending.
    ASSERT_EQ(factors.size(), 1u);
    // The product is 63.75, cut to 63 or 0x3F, and repeated in red, green and blue under a full
    // alpha. The record holds the number in decimal.
    EXPECT_EQ(factors[0], "SetRenderState(193, " + std::to_string(0xFF3F3F3Fu) + ")");

    // A failing BeginPass draws nothing for the item; the frame still ends cleanly.
    full.beginResult = false;
    gFSEffectManager.BeginFrame(true);
    gFSEffectManager.EndFrame();
    // Both groups share this shader, so neither item counts as drawn. The shader goes on failing
    // until the end of the test, which is why the later parts check other counts of the report.
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 0);

    // An unusable full-screen shader falls back to the fixed-function path.
    ScriptedShader bad("FSETestFrameBad", false);
    second.Full_screen_shader.SetShader(&bad);
    // Changing the package alone does not rebuild the item's materials. Adding the group again
    // does, and the item then finds its shader unusable.
    gFSEffectManager.AddEffect(&second, 0.0f, 0, false, SCENE_EASING_LINEAR);
    gFSEffectManager.BeginFrame(true);
    gFSEffectManager.EndFrame();
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().fixedFunctionItems, 1);

    // By default the glow borrows the shadow atlas targets, made on demand.
    second.Full_screen_shader.SetShader(&full);
    gFSEffectManager.AddEffect(&second, 0.0f, 0, false, SCENE_EASING_LINEAR);
    CFSEffectManager::SetGlowBufferSource(nullptr);
    // Closing the shadow manager first removes its targets, so finding them afterwards proves that
    // the frame itself had them made.
    gProjectedShadowManager.Close();
    gFSEffectManager.BeginFrame(true);
    gFSEffectManager.EndFrame();
    ASSERT_NE(gProjectedShadowManager.GetAtlas(), nullptr);
    ASSERT_NE(gProjectedShadowManager.GetCasterAtlas(), nullptr);
    // The glow is made before the full-screen pass, so it counts for both items although that pass
    // still fails.
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().glowsMade, 2);
    EXPECT_EQ(gFSEffectManager.GetLastFrameReport().glowWidth, 256);
    // Frees the atlas targets while the recording device that made them is still there.
    gProjectedShadowManager.Close();

    EndScene();
    // The groups and shaders are locals, so both items leave the manager before the end of the
    // test.
    gFSEffectManager.RemoveEffect(&first);
    gFSEffectManager.RemoveEffect(&second);
    for (CSceneMainFeel* group : {&first, &second})
    {
        group->Full_screen_shader.SetShader(nullptr);
        group->Glow_detection_shader.SetShader(nullptr);
        group->Glow_blur_shader.SetShader(nullptr);
    }
}

// The full-screen shader reads the grid values from vector parameter 9 while it draws: the
// glow's share of shadow target B and the frame's share of the scene target, whether one quad
// (factor 1) or a grid (factor 4) carries them.
TEST_F(FSEffectManagerTest, TheFullScreenPassReadsTheGridValuesFromVectorNine)
{
    RecordingEngineCore core;
    ASSERT_TRUE(core.IsStarted());
    StartWithShaders();
    ASSERT_NE(gFSEffectManager.GetTarget(), nullptr);
    ASSERT_EQ(BeginScene(), 0);
    constexpr int32_t kFrameWidth = 320;
    constexpr int32_t kFrameHeight = 200;
    // One run: the tessellation factor, the side of both glow targets, the share of them the glow
    // fills, and the triangles of the grid, where 0 stands for a single quad.
    struct Case
    {
        int32_t factor;
        int32_t glowSide;
        float glowShare;
        int32_t gridTriangles;
    };
    // The default glow is 256 texels square, at most the targets' own size.
    const Case cases[] = {{1, 512, 0.5f, 0}, {4, 512, 0.5f, 32}, {4, 128, 1.0f, 32}, {1, 1024, 0.25f, 0}};
    // The share is the glow size divided by the target's side: 256 / 512 = 0.5, 128 / 128 = 1 and
    // 256 / 1024 = 0.25. Factor 4 gives 4 x 4 x 2 = 32 triangles, and factor 1 gives no grid.
    for (const Case& c : cases)
    {
        // New targets for each case, since their size is part of it. The globals that point to
        // them are therefore cleared at the end of each round.
        CRenderTextureTarget glowA;
        CRenderTextureTarget glowB;
        ASSERT_TRUE(glowA.Init(c.glowSide, c.glowSide, false, true, nullptr));
        ASSERT_TRUE(glowB.Init(c.glowSide, c.glowSide, false, true, nullptr));
        fseffectmanagertest::gGlowA = &glowA;
        fseffectmanagertest::gGlowB = &glowB;
        CFSEffectManager::SetGlowBufferSource(fseffectmanagertest::TestGlowBuffers);
        fseffectmanagertest::GridReadingShader full("FSETestGridVector");
        // One shader serves both glow steps. It only has to let its passes begin; what the test
        // reads comes from the full-screen shader.
        ScriptedShader glow("FSETestGridVectorGlow", true);
        CSceneMainFeel group("grid vector");
        group.Screen_tesselation_factor = c.factor;
        group.Full_screen_shader.SetShader(&full);
        group.Glow_detection_shader.SetShader(&glow);
        group.Glow_blur_shader.SetShader(&glow);
        Join(group, 1.0f);
        // The viewport has to be set before BeginFrame, since its size decides how much of the
        // scene target the frame fills.
        SetViewport(0, 0, kFrameWidth, kFrameHeight);
        gFSEffectManager.BeginFrame(true);
        gFSEffectManager.EndFrame();
        EXPECT_EQ(gFSEffectManager.GetLastFrameReport().itemsDrawn, 1) << c.factor;
        CFSEffectItem* item = gFSEffectManager.GetItem(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetGridTriangleCount(), c.gridTriangles) << c.factor;
        // A single item has one full-screen pass, so exactly one set of values was kept. The test
        // stops here otherwise, as the next line reads entry 0.
        ASSERT_EQ(full.grids.size(), 1u) << c.factor;
        const std::vector<float>& grid = full.grids[0];
        EXPECT_FLOAT_EQ(grid[0], c.glowShare) << c.factor << " " << c.glowSide;
        EXPECT_FLOAT_EQ(grid[1], c.glowShare) << c.factor << " " << c.glowSide;
        // The frame's share of the scene target, as the grid was built with.
        const CRenderTextureTarget* target = gFSEffectManager.GetTarget();
        // The frame covers 320 x 200 texels of a target that may be larger. Taking the smaller of
        // the two sides keeps the share at 1 or below if the target is the smaller one.
        EXPECT_FLOAT_EQ(grid[2],
                        float(std::min(kFrameWidth, target->GetWidth())) / float(target->GetWidth()));
        EXPECT_FLOAT_EQ(grid[3],
                        float(std::min(kFrameHeight, target->GetHeight())) / float(target->GetHeight()));
        EXPECT_GT(grid[2], 0.0f);
        // With a grid the same four numbers are also built into its vertices and kept in gridRect,
        // and the two must agree. A single quad has no grid to compare.
        if (c.gridTriangles > 0)
        {
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(grid[size_t(i)], item->gridRect[i])
                    << "the grid carries the same values " << i;
        }
        gFSEffectManager.RemoveEffect(&group);
        group.Full_screen_shader.SetShader(nullptr);
        group.Glow_detection_shader.SetShader(nullptr);
        group.Glow_blur_shader.SetShader(nullptr);
        // The source is reset before the pointers it reads, and both before the targets go out of
        // scope at the end of this round.
        CFSEffectManager::SetGlowBufferSource(nullptr);
        fseffectmanagertest::gGlowA = nullptr;
        fseffectmanagertest::gGlowB = nullptr;
    }
    EndScene();
}
