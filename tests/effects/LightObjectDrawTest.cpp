// Light objects on screen: when they are drawn at all, the editor helper of each kind read
// from the pool objects it ends, and a spot light's cone in real pixels of the software
// rasteriser (lit inside the cone, dark outside it).
#include "../render/RecordingEngineCore.h"
#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "effects/SpotLightObject.h"
#include "mesh/LightSet.h"

#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/GameDebugFeel.h"
#include "files/RenderingFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "tests/render/BackgroundColorReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace light_object_draw_test
{
// The vertex count and colour of every object the pool ends.
struct Drawn
{
    int32_t vertexCount = 0;
    float colour[4] = {};
};

class Capture : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        Drawn drawn;
        drawn.vertexCount = object.vertexCount;
        std::memcpy(drawn.colour, object.material->parameters.vectors[0], sizeof(drawn.colour));
        objects.push_back(drawn);
    }
    std::vector<Drawn> objects;
};

// The settings groups the lights read, installed for one test and taken away after it.
class SettingsScope
{
public:
    SettingsScope() : m_debug(gEngineGlobals.GameDebugFeel), m_rendering(gEngineGlobals.RenderingFeel) {}
    ~SettingsScope()
    {
        gEngineGlobals.GameDebugFeel = m_debug;
        gEngineGlobals.RenderingFeel = m_rendering;
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    CGameDebugFeel* m_debug;
    CRenderingFeel* m_rendering;
};
} // namespace light_object_draw_test

// Lights show only as editor helpers: the game's view draws them with "Display_lights"
// alone, and requests with flag 0x200 never.
TEST(LightObjectVisibilityTest, TheGameViewShowsLightsOnlyWhenAsked)
{
    light_object_draw_test::SettingsScope scope;
    CGameDebugFeel debug;
    gEngineGlobals.GameDebugFeel = nullptr;
    CPointLightObject light;
    light.SetAlwaysVisible(true);
    struct Case
    {
        const char* name;
        CGameDebugFeel* debug;
        int32_t displayLights;
        int32_t pass;
        int32_t flags;
        bool visible;
    };
    const Case cases[] = {
        {"no debug group", nullptr, 0, RENDER_PASS_GAME, 0, false},
        {"game view", &debug, 0, RENDER_PASS_GAME, 0, false},
        {"game view showing lights", &debug, 1, RENDER_PASS_GAME, 0, true},
        {"editor view", &debug, 0, 3, 0, true},
        {"flag 0x200", &debug, 1, 3, 0x200, false},
        {"game view, flag 0x200", &debug, 1, RENDER_PASS_GAME, 0x200, false},
    };
    for (const Case& c : cases)
    {
        gFrameTextureStats.BeginFrame();
        gEngineGlobals.GameDebugFeel = c.debug;
        debug.Display_lights = c.displayLights;
        EXPECT_EQ(light.IsVisibleInFrustum(nullptr, c.pass, c.flags), c.visible) << c.name;
        EXPECT_EQ(light.HasVisibleGeometry(), c.debug != nullptr && c.displayLights != 0) << c.name;
    }
}

class LightObjectEditorDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 64));
        gMeshDataPool.SetSink(&capture);
        ClearRenderQueue();
        gEngineGlobals.RenderingFeel = nullptr;
    }
    void TearDown() override
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
    }

    // What one Render of the light draws, in order.
    std::vector<light_object_draw_test::Drawn> Draw(CLightObject& light)
    {
        capture.objects.clear();
        gMeshDataPool.ResetFrame();
        light.Render(3, 0);
        return capture.objects;
    }

    light_object_draw_test::SettingsScope m_scope;
    RecordingEngineCore m_core;
    light_object_draw_test::Capture capture;
};

// The point light: an axis cross and the sphere of End_falloff (dimmed to 0.8), then the
// sphere of Start_falloff where the start counts: for lightmaps, or without the corrected
// range.
TEST_F(LightObjectEditorDrawTest, PointLightsDrawTheirCrossAndFalloffSpheres)
{
    CRenderingFeel rendering;
    struct Case
    {
        const char* name;
        int32_t affectsLightmaps;
        CRenderingFeel* rendering;
        int32_t corrected;
        size_t objects;
    };
    const Case cases[] = {
        {"lightmaps, corrected", 1, &rendering, 1, 3},
        {"dynamic only, corrected", 0, &rendering, 1, 2},
        {"dynamic only, plain range", 0, &rendering, 0, 3},
        {"dynamic only, no Rendering group", 0, nullptr, 0, 3},
    };
    for (const Case& c : cases)
    {
        gEngineGlobals.RenderingFeel = c.rendering;
        rendering.Corrected_light_range = c.corrected;
        CPointLightObject light;
        light.Affects_lightmaps = c.affectsLightmaps;
        light.Dynamic_light = 1;
        light.UpdateProperties();
        const auto drawn = Draw(light);
        ASSERT_EQ(drawn.size(), c.objects) << c.name;
        EXPECT_EQ(drawn[0].vertexCount, 6) << c.name << ": the axis cross";
        EXPECT_FLOAT_EQ(drawn[0].colour[2], 0.7f) << c.name << ": a dynamic light is blue";
        EXPECT_FLOAT_EQ(drawn[1].colour[2], 0.7f * 0.8f) << c.name;
        EXPECT_FLOAT_EQ(drawn[1].colour[3], 0.8f) << c.name << ": all four components dimmed";
        if (c.objects == 3)
        {
            EXPECT_EQ(drawn[2].vertexCount, drawn[1].vertexCount) << c.name;
            EXPECT_FLOAT_EQ(drawn[2].colour[3], 1.0f) << c.name;
        }
    }
}

// The spot light draws its cone; the directional light a sphere and the line to the
// world's centre; both in the editor colour (red for a light that is not dynamic).
TEST_F(LightObjectEditorDrawTest, SpotAndDirectionalLightsDrawTheirOwnHelpers)
{
    CSpotLightObject spot;
    spot.UpdateProperties();
    auto drawn = Draw(spot);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_GT(drawn[0].vertexCount, 100) << "the cone's rings and spokes";
    EXPECT_FLOAT_EQ(drawn[0].colour[0], 0.7f);

    CDirectionalLightObject sun;
    sun.End_falloff = 5.0f;
    sun.UpdateProperties();
    drawn = Draw(sun);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_GT(drawn[0].vertexCount, 100) << "the sphere";
    EXPECT_EQ(drawn[1].vertexCount, 2) << "the line to the centre";
    EXPECT_FLOAT_EQ(drawn[1].colour[0], 0.7f);
}

namespace light_object_draw_test
{
// Red in the low byte, as ReadPixels gives it.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int kSize = 32;
constexpr int kCells = 8;

// A square over the whole view at z = 0 facing -z, cut into 8 x 8 cells so that the
// per-vertex lighting can show a cone smaller than the square.
struct LitGrid
{
    LitGrid() : vertices(true, 0), range(nullptr, PRIMITIVE_TRIANGLE_LIST)
    {
        const float step = float(kSize) / float(kCells);
        for (int z = 0; z < kCells; ++z)
        {
            for (int x = 0; x < kCells; ++x)
            {
                const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& corner : corners)
                {
                    positions.insert(positions.end(),
                                     {(float(x) + corner[0]) * step, (float(z) + corner[1]) * step, 0.0f});
                    normals.insert(normals.end(), {0.0f, 0.0f, -1.0f});
                }
            }
        }
        const int32_t count = int32_t(positions.size() / 3);
        vertices.SetVertexArrays(count, positions.data(), normals.data(), nullptr, nullptr, nullptr, nullptr,
                                 true);
        range.SetRange(0, count, uint16_t(count));
        material.ranges = &range;
        material.stream0 = &vertices;
        material.flags = uint16_t(material.flags | MATERIAL_TWO_SIDED);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::memcpy(material.parameters.vectors[0], white, sizeof white);
    }
    std::vector<float> positions;
    std::vector<float> normals;
    CVertexBuffer vertices;
    CPrimitiveRange range;
    CMaterial material;
};
} // namespace light_object_draw_test

class LightObjectPixelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_context.CreateHeadless(light_object_draw_test::kSize, light_object_draw_test::kSize));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        ClearRenderQueue();
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        ClearRenderQueue();
        CloseEngineCore();
    }

    // One frame of the grid lit by the light's record alone, as the light set sends it to
    // the device.
    void DrawLitBy(CLightObject& light)
    {
        ASSERT_EQ(BeginScene(), 0);
        rMatrixMode(R_PROJECTION);
        rLoadIdentity();
        rOrtho2D(0.0f, float(light_object_draw_test::kSize), float(light_object_draw_test::kSize), 0.0f);
        rMatrixMode(R_VIEW);
        rLoadIdentity();
        CLightSet set;
        set.AddLight(&light.GetLightSource(), 1.0f);
        set.ApplyToDevice();
        light_object_draw_test::LitGrid grid;
        grid.material.SetShader(gHardwareShaderManager.GetStandardShader(3));
        ASSERT_NE(grid.material.GetShader(), nullptr);
        QueueMaterial(&grid.material);
        FlushRenderQueue(true, false);
        EndScene();
        set.DisableDeviceLights();
        grid.material.SetShader(nullptr);
    }

    uint32_t Pixel(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0];
    }
    static uint32_t Red(uint32_t pixel) { return pixel & 0xFFu; }

    platform::RenderContext m_context;
    BackgroundColorReset m_background;
};

// A red spot light 10 units in front of the square's centre, shining at it with a spread
// of 30 degrees, lights the centre and leaves a point 40 degrees off its axis dark; the
// same light without an exponent is a point light and lights that point too.
TEST_F(LightObjectPixelTest, ASpotLightLightsInsideItsConeOnly)
{
    struct Case
    {
        const char* name;
        float exponent;
        bool edgeLit;
    };
    for (const Case& c : {Case{"spot", 10.0f, false}, Case{"no exponent", 0.0f, true}})
    {
        CSpotLightObject spot;
        spot.Color = Vector(1.0f, 0.0f, 0.0f, 1.0f);
        spot.Spot_exponent = c.exponent;
        spot.SetScale(CVector3(60.0f, 74.234f, 30.0f));
        spot.UpdateProperties();
        spot.Enable(true);
        spot.SetPosition(16.0f, 16.0f, -10.0f);
        spot.UpdateLocation(1, 0);
        DrawLitBy(spot);
        EXPECT_GT(Red(Pixel(16, 16)), 200u) << c.name << ": the centre is lit";
        EXPECT_EQ(Pixel(16, 16) & 0x00FFFF00u, 0u) << c.name << ": by a red light";
        const uint32_t edge = Pixel(5, 16);
        if (c.edgeLit)
            EXPECT_GT(Red(edge), 60u) << c.name;
        else
            EXPECT_EQ(edge, light_object_draw_test::kBlack) << c.name << ": outside the cone";
        EXPECT_EQ(Pixel(1, 1) == light_object_draw_test::kBlack, !c.edgeLit) << c.name;
    }
}
