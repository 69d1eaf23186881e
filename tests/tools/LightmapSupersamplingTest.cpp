// Supersampling of object lightmaps: which texels are refined (contrast, light passes,
// once each), the samples a texel takes (its neighbours on the same triangle inside the
// image, apart from it), the mean that replaces its colour, and when the passes stop.
#include "tests/core/ConsoleLogCapture.h"

#include "core/EngineGlobals.h"
#include "effects/PointLightObject.h"
#include "files/RenderingFeel.h"
#include "mesh/ObjectLightmapTexture.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tools/ObjectLightmapCompute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace lightmapsupersamplingtest
{
ConsoleLogCapture::Options SupersamplingConsole()
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    return options;
}

using Surface = ObjectLightmapTexelSurface;

Surface SurfaceAt(float x, float y, float z)
{
    Surface record;
    record.position[0] = x;
    record.position[1] = y;
    record.position[2] = z;
    record.normal[1] = 1.0f;
    return record;
}
} // namespace lightmapsupersamplingtest

using namespace lightmapsupersamplingtest;

class LightmapSupersamplingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_scene;
        for (float& component : m_scene.Scene_ambient_color)
            component = 0.0f;
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.Lightmap_supersampling_pases = 3;
        gEngineGlobals.RenderingFeel = &m_rendering;
        // A white point light one unit above the origin; no ambient.
        m_light = std::make_unique<CPointLightObject>();
        m_light->Cast_shadows = 0;
        m_light->UpdateProperties();
        float* position = m_light->GetLightSource().position;
        position[0] = 0.0f;
        position[1] = 1.0f;
        position[2] = 0.0f;
        position[3] = 1.0f;
        m_lights.push_back(m_light.get());
    }

    void TearDown() override
    {
        m_lights.clear();
        m_light.reset();
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gSceneMainFeel = m_savedScene;
        m_manager.reset();
        gObjectManager = m_savedManager;
    }

    void Supersample(int32_t width, int32_t height)
    {
        m_texture.width = width;
        m_texture.height = height;
        SupersampleObjectLightmap(m_texture, colours.data(), lastLight.data(), map.data(), surface.data(),
                                  m_lights, nullptr, {});
    }

    // What the light gives a sample at (x, 0, 0) facing up.
    float Lit(float x) const
    {
        return m_light->GetIncidentIntensity(CVector3(x, 0, 0), CVector3(0, 1, 0), Vector(0, 1, 0, 1), false);
    }

    ConsoleLogCapture m_console{SupersamplingConsole()};
    CSceneMainFeel m_scene{"Current scene"};
    CRenderingFeel m_rendering;
    CObjectLightmapTexture m_texture{nullptr, 0};
    std::vector<Vector> colours;
    std::vector<int32_t> lastLight;
    std::vector<uint32_t> map;
    std::vector<Surface> surface;

private:
    CObjectManager* m_savedManager = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    CSceneMainFeel* m_savedScene = nullptr;
    CRenderingFeel* m_savedRendering = nullptr;
    std::unique_ptr<CPointLightObject> m_light;
    std::vector<CLightObject*> m_lights;
};

TEST_F(LightmapSupersamplingTest, AUniformImageRunsOnePassAndTouchesNothing)
{
    colours.assign(9, Vector(0.5f, 0.5f, 0.5f, 1.0f));
    lastLight.assign(9, 0);
    map.assign(9, CObjectLightmapTexture::TEXEL_INSIDE);
    for (int32_t i = 0; i < 9; ++i)
        surface.push_back(SurfaceAt(float(i % 3), 0.0f, float(i / 3)));
    Supersample(3, 3);

    const std::string log = m_console.ReadLog();
    EXPECT_NE(log.find("Lightmap supersampling"), std::string::npos);
    EXPECT_NE(log.find("Pass 1/3 touch 0.00% pixels."), std::string::npos);
    EXPECT_EQ(log.find("Pass 2/3"), std::string::npos);
    for (const Vector& c : colours)
        EXPECT_EQ(c.x, 0.5f);
}

TEST_F(LightmapSupersamplingTest, RefinedTexelsTakeTheMeanOfTheirSamplesOnce)
{
    // Three texels in a row on one triangle, one unit apart. The last was handled by no
    // light pass: it is never refined and gives no sample, though its contrast is high.
    colours = {Vector(0, 0, 0, 1), Vector(1, 1, 1, 1), Vector(0, 0, 0, 1)};
    lastLight = {0, 0, -1};
    map.assign(3, 7u | CObjectLightmapTexture::TEXEL_INSIDE);
    surface = {SurfaceAt(0, 0, 0), SurfaceAt(1, 0, 0), SurfaceAt(2, 0, 0)};
    Supersample(3, 1);

    // Texel 0 lies on the image border: its own point and the midpoint towards texel 1.
    const float first = (Lit(0.0f) + Lit(0.5f)) / 2.0f;
    // Texel 1: its own point and the midpoint towards texel 0 only.
    const float second = (Lit(1.0f) + Lit(0.5f)) / 2.0f;
    ASSERT_LT(first, 0.999f);
    ASSERT_GT(first - second, 0.01f);
    EXPECT_NEAR(colours[0].x, first, 1e-5f);
    EXPECT_NEAR(colours[0].z, first, 1e-5f);
    EXPECT_NEAR(colours[1].y, second, 1e-5f);
    // A refined texel's fourth component ends at 0.
    EXPECT_EQ(colours[0].w, 0.0f);
    EXPECT_EQ(colours[1].w, 0.0f);
    EXPECT_EQ(colours[2].x, 0.0f);
    EXPECT_EQ(colours[2].w, 1.0f);

    // Two of three texels touched; the second pass considers nothing and ends the run.
    const std::string log = m_console.ReadLog();
    EXPECT_NE(log.find("Pass 1/3 touch 66.67% pixels."), std::string::npos);
    EXPECT_NE(log.find("Pass 2/3 touch 0.00% pixels."), std::string::npos);
    EXPECT_EQ(log.find("Pass 3/3"), std::string::npos);
}

TEST_F(LightmapSupersamplingTest, TexelsWithoutSamplesApartFromThemKeepTheirColour)
{
    struct Case
    {
        const char* what;
        uint32_t secondTriangle;
        float secondX;
    };
    // Neighbours of different triangles exchange no samples; a neighbour at the same point
    // gives none either.
    const Case cases[] = {{"other triangle", 8u, 1.0f}, {"same point", 7u, 0.0f}};
    for (const Case& c : cases)
    {
        colours = {Vector(0, 0, 0, 1), Vector(1, 1, 1, 1)};
        lastLight = {0, 0};
        map = {7u, c.secondTriangle};
        surface = {SurfaceAt(0, 0, 0), SurfaceAt(c.secondX, 0, 0)};
        Supersample(2, 1);
        EXPECT_EQ(colours[0].x, 0.0f) << c.what;
        EXPECT_EQ(colours[0].w, 1.0f) << c.what;
        EXPECT_EQ(colours[1].x, 1.0f) << c.what;
    }
    // Both considered, neither touched, and the next pass ends it.
    const std::string log = m_console.ReadLog();
    EXPECT_EQ(log.find("touch 50.00%"), std::string::npos);
    EXPECT_NE(log.find("Pass 2/3 touch 0.00% pixels."), std::string::npos);
}

TEST_F(LightmapSupersamplingTest, NoPassesOrNoBuffersDoNothing)
{
    colours = {Vector(0, 0, 0, 1), Vector(1, 1, 1, 1)};
    lastLight = {0, 0};
    map = {7u, 7u};
    surface = {SurfaceAt(0, 0, 0), SurfaceAt(1, 0, 0)};
    m_rendering.Lightmap_supersampling_pases = 0;
    Supersample(2, 1);
    EXPECT_EQ(colours[0].x, 0.0f);
    m_rendering.Lightmap_supersampling_pases = 3;
    m_texture.width = 2;
    m_texture.height = 1;
    SupersampleObjectLightmap(m_texture, colours.data(), lastLight.data(), map.data(), nullptr, {}, nullptr,
                              {});
    EXPECT_EQ(colours[0].x, 0.0f);
    EXPECT_EQ(m_console.ReadLog().find("Pass 1/"), std::string::npos);
}
