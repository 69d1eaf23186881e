// The object lightmap computation on the processor: fixture scenes against golden images,
// ambient plus shadowed light at known texels, which objects and lights take part, the
// page file names, texels the passes never visit, the graphics-card and game-mode routes,
// and the mesh object's call through the tool hook.
#include "tests/tools/ObjectLightmapFixture.h"

#include "core/EngineMode.h"
#include "render/LightmapTexture.h"
#include "render/TextureImage.h"
#include "tools/LightmapFarm.h"
#include "tools/ObjectLightmapCompute.h"
#include "tools/ToolHooks.h"
#include "world/SceneParamsBoxObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace objectlightmapcomputetest
{
// The 24-bit colour of lightmap texel (x, y) in a TGA the computation wrote: 0xRRGGBB. The
// file holds texel row 0 first, which an image reader takes as the bottom row.
uint32_t LitPixel(const char* path, int32_t x, int32_t y)
{
    CTextureImage image;
    if (!image.LoadTGA(path, false))
        return 0xDEADBEEFu;
    const uint32_t p = image.GetPixel(x, image.GetHeight() - 1 - y);
    // GetPixel answers 0xAABBGGRR.
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

uint8_t Byte(float value)
{
    return uint8_t(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f);
}

uint32_t Rgb(float r, float g, float b)
{
    return (uint32_t(Byte(r)) << 16) | (uint32_t(Byte(g)) << 8) | Byte(b);
}

// Each channel within one step of the expected colour (the test's own arithmetic may round
// a product the other way).
void ExpectRgbNear(uint32_t got, float r, float g, float b, const char* what)
{
    const uint32_t want = Rgb(r, g, b);
    for (int32_t shift : {16, 8, 0})
        EXPECT_LE(std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)), 1)
            << what << ": got " << std::hex << got << ", want " << want;
}

std::string GoldenPath(const char* name)
{
    return std::string(ENGINE_TEST_DATA_DIR) + "/lightmaps/" + name;
}

// A farm server with the own computer as node 0, as a started farm has.
class ProgressFarmServer : public CLightmapFarmServer
{
public:
    ProgressFarmServer()
    {
        m_nodes.resize(1);
        m_nodes[0].name = "Local";
        m_active = true;
    }
};

// Graphics-card operations that only note which lightmap they were asked to compute.
class NotingGpuOperations : public CGpuLightmapOperations
{
public:
    void RenderLightGpu(CLightmapTexture&, CLightObject*) override {}
    void CollectLightsGpu(CLightmapTexture&, std::vector<CLightObject*>&) override {}
    void CollectShadowCastersGpu(CLightmapTexture&, CLightObject*, std::vector<CGpuShadowCaster*>&) override
    {
    }
    void RenderLightPassGpu(CLightmapTexture&, int32_t, CLightObject*) override {}
    void RenderShadowsGpu(CLightmapTexture&, int32_t, CLightObject*,
                          const std::vector<CGpuShadowCaster*>*) override
    {
    }
    int32_t DrawReceiverMaterials(CLightmapTexture&, const std::vector<CMaterial*>&, int32_t) override
    {
        return 0;
    }
    void AccumulateLightGpu(CLightmapTexture&) override {}
    bool SaveGpuResult(CLightmapTexture&) override { return false; }
    void RenderPositionsAndNormals(CLightmapTexture&) override {}
    bool ComputeOnGpu(CLightmapTexture& texture) override
    {
        computed.push_back(&texture);
        return true;
    }
    std::vector<CLightmapTexture*> computed;
};

// A point light whose attenuation is set by the test.
class FixedAttenuationLight : public CPointLightObject
{
public:
    float GetAttenuation(float) const override { return attenuation; }
    float attenuation = 1.0f;
};
} // namespace objectlightmapcomputetest

using namespace objectlightmapcomputetest;

class ObjectLightmapComputeTest : public ObjectLightmapFixture
{
protected:
    static constexpr const char* kFloorImage = "scenes\\lit.scene\\Lightmaps\\Floor.tga";

    void Compute(CMeshObject* object)
    {
        ASSERT_NE(object->GetLightmap(), nullptr);
        ComputeObjectLightmap(*object->GetLightmap(), object);
    }

    // The bytes written against the golden file; with ENGINE_WRITE_GOLDEN set to a folder
    // the written image is copied there (for review before it replaces a golden).
    void ExpectGolden(const char* written, const char* golden)
    {
        const std::string bytes = ImageBytes(written);
        ASSERT_FALSE(bytes.empty()) << written;
        if (const char* out = std::getenv("ENGINE_WRITE_GOLDEN"))
            WriteFileBytes(std::filesystem::path(out) / golden, bytes);
        EXPECT_EQ(bytes, ReadFileBytes(GoldenPath(golden))) << golden;
    }
};

TEST_F(ObjectLightmapComputeTest, APointLightWithAHardShadowMatchesItsGoldenImage)
{
    CMeshObject* floor = AddFloor();
    AddRoof(CVector3(5, 5, 5));
    CPointLightObject* lamp =
        AddLight<CPointLightObject>("Lamp", Vector(5, 10, 5, 1), Vector(0.8f, 0.7f, 0.6f, 1));
    Compute(floor);

    EXPECT_EQ(floor->GetLightmap()->GetWidth(), 16);
    EXPECT_EQ(floor->GetLightmap()->GetHeight(), 16);
    ExpectGolden("Floor.tga", "floor_point_hard.tga");
    const std::string log = m_console.ReadLog();
    EXPECT_NE(log.find("Lightmap res: 16x16"), std::string::npos);
    EXPECT_NE(log.find("using light Lamp (0 objs)"), std::string::npos)
        << "a near light gathers per triangle";

    // Under the roof's middle only the ambient remains; at a corner the ambient and the
    // light's intensity at the sample point, which for texel (0, 0) moves one texel
    // inwards, to the centre of texel (1, 1): (0.9375, 0, 0.9375).
    ExpectRgbNear(LitPixel(kFloorImage, 8, 8), 0.1f, 0.15f, 0.2f, "under the roof");
    const float lit = lamp->GetIncidentIntensity(CVector3(0.9375f, 0, 0.9375f), CVector3(0, 1, 0),
                                                 Vector(5, 10, 5, 1), false);
    ASSERT_GT(lit, 0.3f);
    ExpectRgbNear(LitPixel(kFloorImage, 0, 0), 0.1f + 0.8f * lit, 0.15f + 0.7f * lit, 0.2f + 0.6f * lit,
                  "corner");
    ExpectRgbNear(LitPixel(kFloorImage, 1, 1), 0.1f + 0.8f * lit, 0.15f + 0.7f * lit, 0.2f + 0.6f * lit,
                  "next to the corner");
}

TEST_F(ObjectLightmapComputeTest, SoftShadowsSupersamplingAndBlurMatchTheirGoldenImage)
{
    m_scene->Lightmap_soft_shadowing = 1;
    m_scene->Lightmap_supersampling = 1;
    m_scene->Lightmap_blur = 1;
    m_scene->Lightmap_blur_radius = 0.8f;
    CMeshObject* floor = AddFloor();
    AddRoof(CVector3(5, 5, 5));
    CPointLightObject* lamp = AddLight<CPointLightObject>("Lamp", Vector(5, 10, 5, 1), Vector(1, 1, 1, 1));
    lamp->Soft_shadow_range = 2.0f;
    lamp->Soft_shadow_range_samples = 2;
    Compute(floor);

    ExpectGolden("Floor.tga", "floor_point_soft.tga");
    const std::string log = m_console.ReadLog();
    EXPECT_NE(log.find("Lightmap supersampling"), std::string::npos);
    EXPECT_NE(log.find("Pass 1/3 touch "), std::string::npos);
}

TEST_F(ObjectLightmapComputeTest, ADirectionalLightIsFarAndShadowsAlongItsDirection)
{
    CMeshObject* floor = AddFloor();
    AddRoof(CVector3(5, 5, 5));
    AddLight<CDirectionalLightObject>("Sun", Vector(0, 1, 0, 0), Vector(1, 1, 1, 1));
    Compute(floor);

    ExpectGolden("Floor.tga", "floor_sun_hard.tga");
    // Gathered once for the object: the floor itself and the roof.
    EXPECT_NE(m_console.ReadLog().find("using light Sun (2 objs)"), std::string::npos);
    ExpectRgbNear(LitPixel(kFloorImage, 8, 8), 0.1f, 0.15f, 0.2f, "under the roof");
    ExpectRgbNear(LitPixel(kFloorImage, 1, 1), 1.0f, 1.0f, 1.0f, "in the sun");
}

TEST_F(ObjectLightmapComputeTest, LightsAreSelectedByAttenuationAtTheBoundingSphere)
{
    CMeshObject* floor = AddFloor();
    struct Case
    {
        const char* name;
        float attenuation;
        bool dynamic;
        bool affectsLightmaps;
        bool used;
    };
    const float limit = 1.0f / 36.0f;
    const Case cases[] = {
        {"AtTheLimit", limit, false, true, true},
        {"JustBelow", std::nextafter(limit, 0.0f), false, true, false},
        {"Dynamic", 1.0f, true, true, false},
        {"NotForLightmaps", 1.0f, false, false, false},
    };
    for (const Case& c : cases)
    {
        auto* light = AddLight<FixedAttenuationLight>(c.name, Vector(5, 50, 5, 1), Vector(0, 0, 0, 1));
        light->attenuation = c.attenuation;
        light->Dynamic_light = c.dynamic ? 1 : 0;
        light->Affects_lightmaps = c.affectsLightmaps ? 1 : 0;
    }
    // A directional light has attenuation 1 wherever it points.
    AddLight<CDirectionalLightObject>("Below", Vector(0, -1, 0, 0), Vector(0, 0, 0, 1));
    Compute(floor);

    const std::string log = m_console.ReadLog();
    for (const Case& c : cases)
        EXPECT_EQ(log.find(std::string("using light ") + c.name + " ") != std::string::npos, c.used)
            << c.name;
    EXPECT_NE(log.find("using light Below "), std::string::npos);
    // Black lights add nothing: every texel holds the ambient.
    ExpectRgbNear(LitPixel(kFloorImage, 3, 12), 0.1f, 0.15f, 0.2f, "ambient only");
}

TEST_F(ObjectLightmapComputeTest, PagesNameTheirFilesInTheScenesLightmapFolder)
{
    CMeshObject* crate = AddMesh(m_floorTemplate, "Crate", CVector3(0, 0, 0));
    struct Case
    {
        int32_t page;
        const char* file;
    };
    for (const Case& c : {Case{0, "\\Crate.tga"}, Case{2, "\\Crate__2.tga"}})
    {
        CObjectLightmapTexture page(crate, c.page);
        std::string path;
        ASSERT_TRUE(page.GetFileName(path));
        EXPECT_EQ(path, std::string(kSceneFolder) + "\\Lightmaps" + c.file);
    }
    CObjectLightmapTexture second(crate, 2);
    ComputeObjectLightmap(second, crate);
    EXPECT_TRUE(ImageExists("Crate__2.tga"));
    EXPECT_FALSE(ImageExists("Crate.tga"));

    // A name that would leave the folder is refused: logged, nothing written anywhere.
    CMeshObject* climber = AddMesh(m_floorTemplate, "Climber", CVector3(0, 0, 0));
    std::strncpy(climber->Name, "..\\Escape", sizeof(climber->Name) - 1);
    Compute(climber);
    EXPECT_FALSE(std::filesystem::exists(m_root / "scenes" / "lit.scene" / "Escape.tga"));
    EXPECT_NE(m_console.ReadLog().find("is not a plain file name"), std::string::npos);
}

TEST_F(ObjectLightmapComputeTest, ObjectsWithoutALightmapWriteNothing)
{
    CMeshObject* floor = AddFloor();
    // An object merged into another by the optimiser.
    floor->Optimized = 1;
    Compute(floor);
    floor->Optimized = 0;
    // A template without lightmapped geometry.
    m_floorTemplate->usesLightmapCoordinates = 0;
    Compute(floor);
    m_floorTemplate->usesLightmapCoordinates = 1;
    EXPECT_TRUE(std::filesystem::is_empty(LightmapFolder()));
    EXPECT_EQ(m_console.ReadLog().find("Lightmap res:"), std::string::npos);
}

TEST_F(ObjectLightmapComputeTest, ASizeOfZeroWritesNoFileAndLogsNothingAfterTheCheck)
{
    // No lightmapped triangle: the automatic size is 0.
    const objectlightmapfixture::LitVertex flat[4] = {
        {0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {10, 0, 10, 1, 1}, {0, 0, 10, 0, 1}};
    CMeshTemplate* unlit = AddLitTemplate(82, "unlit_int", flat, false);
    unlit->usesLightmapCoordinates = 1;
    CMeshObject* object = AddMesh(unlit, "Unlit", CVector3(0, 0, 0));
    ASSERT_NE(object->GetLightmap(), nullptr);
    Compute(object);
    EXPECT_EQ(object->GetLightmap()->GetWidth(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(LightmapFolder()));
    EXPECT_EQ(m_console.ReadLog().find("Lightmap res:"), std::string::npos);
}

TEST_F(ObjectLightmapComputeTest, ATexelFilledOnlyByItsBlockOutsideTheRectangleStaysBlack)
{
    // A 4 x 4 lightmap and one triangle whose texel rectangle is x, y in [1, 3]: it covers
    // texel (2, 2), dilation hands it (1..3, 1..3), and the 2 x 2 block fill hands it
    // (0, 0), (1, 0), (0, 1) and the rest of the first column and row, which lie outside
    // its rectangle and are visited by no pass.
    const objectlightmapfixture::LitVertex corners[4] = {
        {0, 0, 0, 0.4f, 0.4f}, {10, 0, 0, 0.86f, 0.4f}, {0, 0, 10, 0.4f, 0.86f}, {0, 0, 10, 0.4f, 0.86f}};
    CMeshTemplate* small = AddLitTemplate(83, "small_int", corners, true);
    small->Lightmap_resolution_x = 3;
    CMeshObject* object = AddMesh(small, "Small", CVector3(0, 0, 0));
    AddLight<CDirectionalLightObject>("Sun", Vector(0, 1, 0, 0), Vector(1, 1, 1, 1));
    Compute(object);

    const char* path = "scenes\\lit.scene\\Lightmaps\\Small.tga";
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {0, 3}, {3, 0}})
        EXPECT_EQ(LitPixel(path, x, y), 0u) << x << "," << y;
    for (const auto& [x, y] : {std::pair{1, 1}, {2, 2}, {3, 3}})
        EXPECT_EQ(LitPixel(path, x, y), 0xFFFFFFu) << x << "," << y;
}

TEST_F(ObjectLightmapComputeTest, TheGraphicsCardRouteStoresTheSizeAndNothingElseOfThisRoute)
{
    m_rendering->GPU_Lightmaps = 1;
    CMeshObject* floor = AddFloor();
    AddLight<CPointLightObject>("Lamp", Vector(5, 10, 5, 1), Vector(1, 1, 1, 1));
    NotingGpuOperations gpu;
    CGpuLightmapOperations* saved = GetGpuLightmapOperations();
    SetGpuLightmapOperations(&gpu);
    Compute(floor);
    SetGpuLightmapOperations(saved);
    EXPECT_EQ(gpu.computed, std::vector<CLightmapTexture*>{floor->GetLightmap()});
    EXPECT_FALSE(ImageExists("Floor.tga"));
    EXPECT_EQ(floor->GetLightmap()->GetWidth(), 16);
    EXPECT_EQ(floor->GetLightmap()->GetHeight(), 16);
    const std::string log = m_console.ReadLog();
    EXPECT_NE(log.find("Lightmap res: 16x16"), std::string::npos);
    EXPECT_EQ(log.find("using light"), std::string::npos);
}

TEST_F(ObjectLightmapComputeTest, GameModeComputesNothing)
{
    CMeshObject* floor = AddFloor();
    const int32_t saved = gEngineMode;
    gEngineMode = ENGINE_LOCAL_GAME;
    Compute(floor);
    gEngineMode = saved;
    EXPECT_TRUE(std::filesystem::is_empty(LightmapFolder()));
}

TEST_F(ObjectLightmapComputeTest, TheMeshObjectComputesThroughTheToolHook)
{
    CMeshObject* floor = AddFloor();
    const auto saved = CObjectLightmapTexture::GetComputeHook();
    CObjectLightmapTexture::SetComputeHook(nullptr);
    floor->ComputeLightmap();
    EXPECT_FALSE(ImageExists("Floor.tga")) << "without the hook nothing is computed";
    InstallToolHooks();
    ASSERT_NE(CObjectLightmapTexture::GetComputeHook(), nullptr);
    floor->ComputeLightmap();
    EXPECT_TRUE(ImageExists("Floor.tga"));
    CObjectLightmapTexture::SetComputeHook(saved);
}

TEST_F(ObjectLightmapComputeTest, TheFarmHearsTheShareOfTrianglesAndLightsDone)
{
    CMeshObject* floor = AddFloor();
    AddLight<CPointLightObject>("First", Vector(5, 10, 5, 1), Vector(0.2f, 0.2f, 0.2f, 1));
    AddLight<CPointLightObject>("Second", Vector(2, 10, 5, 1), Vector(0.2f, 0.2f, 0.2f, 1));
    ProgressFarmServer farm;
    CLightmapFarm* saved = gLightmapFarm;
    gLightmapFarm = &farm;
    Compute(floor);
    gLightmapFarm = saved;
    // Two lights over two triangles: the last step reported is the second light's second
    // triangle, (1 * 2 + 1) / (2 * 2).
    EXPECT_FLOAT_EQ(farm.GetNodeProgress(0), 0.75f);
}

TEST_F(ObjectLightmapComputeTest, SceneParameterBoxesOverTheObjectGiveTheirAmbient)
{
    CMeshObject* floor = AddFloor();
    // A 20 x 10 x 20 box centred at x = -7.5 reaches x = 2.5: the first four columns of
    // texels lie inside it.
    auto* box = new CSceneParamsBoxObject();
    box->SetID(gObjectManager->NextFreeObjectID());
    gObjectManager->rootObject->AddChild(box);
    box->UpdateLocation(1, 1);
    box->SetPosition(-7.5f, 0.0f, 5.0f);
    box->UpdateBoxLists();
    box->UpdateTopTestBox();
    float* red = box->GetSceneParams().Scene_ambient_color;
    red[0] = 1.0f;
    red[1] = 0.0f;
    red[2] = 0.0f;
    Compute(floor);

    for (int32_t y : {0, 7, 15})
    {
        ExpectRgbNear(LitPixel(kFloorImage, 1, y), 1.0f, 0.0f, 0.0f, "inside the box");
        ExpectRgbNear(LitPixel(kFloorImage, 12, y), 0.1f, 0.15f, 0.2f, "outside the box");
    }
}

TEST_F(ObjectLightmapComputeTest, AGeometryWithoutLightmapCoordinatesIsLoggedAndWritesNothing)
{
    // A template that claims lightmapped geometry and sets its size, over a geometry whose
    // vertices carry no lightmap coordinates.
    const std::string cache = (m_root / "bare.xbn").string();
    {
        CMeshGeometry source;
        source.SetName("bare");
        meshsamples::SetSampleQuad(source, false, nullptr);
        auto* material = new CMeshMaterial("white.tga");
        material->endTriangle = 2;
        material->SetStandardShaderByName(meshsamples::BuiltInShaderName(1).c_str());
        source.SetMaterials(material);
        ASSERT_TRUE(source.WriteXBN(cache.c_str()));
    }
    auto made = std::make_unique<objectlightmapfixture::LitMeshTemplate>(84, "bare_int", nullptr);
    made->SetDefaults();
    ASSERT_TRUE(made->GetMeshData()->ReadXBN(cache.c_str()));
    made->usesLightmapCoordinates = 1;
    made->Lightmap_resolution_x = 3;
    const int32_t at = m_templates->AddTemplate(std::move(made), 84);
    auto* bare = static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    ASSERT_EQ(bare->GetMeshData()->GetLightmapCoordinates(), nullptr);
    CMeshObject* object = AddMesh(bare, "Bare", CVector3(0, 0, 0));
    AddLight<CPointLightObject>("Lamp", Vector(5, 10, 5, 1), Vector(1, 1, 1, 1));
    Compute(object);
    EXPECT_TRUE(std::filesystem::is_empty(LightmapFolder()));
    EXPECT_NE(m_console.ReadLog().find("Lightmap of Bare not computed"), std::string::npos);
}
