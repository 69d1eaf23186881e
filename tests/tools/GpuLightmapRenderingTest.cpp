// Lightmaps computed on the OpenGL device (llvmpipe headless): the run's start with the
// setting off, four-float targets read back as floats, a floor lit by one point light and
// shadowed by a square compared with the processor's lighting and shadow rays of the same
// scene, directional lights that add nothing, and the light collection's attenuation limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/EngineMode.h"
#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "platform/RenderDevice.h"
#include "platform/RenderShader.h"
#include "platform/RenderTexture.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/LightmapTexture.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/RenderTextureTarget.h"
#include "render/TextureImage.h"
#include "render/VertexBuffer.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/render/GlTestDevice.h"
#include "tools/GpuLightmapRendering.h"
#include "tools/GpuShadowCasters.h"
#include "tools/LightmapShadows.h"
#include "tools/ToolHooks.h"

namespace gpulightmaprenderingtest
{

// The floor is 4 units wide, so 16 texels make each one 0.25 units across. ReadGpuTestImage also
// rejects an image whose width differs from this.
constexpr int32_t kLightmapSize = 16;
// The floor: x and z from 0 to 4 in its own space, moved by kFloorOffset.
constexpr float kFloorSide = 4.0f;
// Puts the floor at x and z from 1 to 5, so the lights that the tests hang at (3, 3, 3) stand over
// its centre. As the offset is not zero, a pass that left out the world matrix would light the
// wrong points.
const CVector3 kFloorOffset(1.0f, 0.0f, 1.0f);

// Vectors are rows here, so the translation goes into the fourth row of the matrix, not into its
// fourth column.
Matrix GpuTestTranslation(const CVector3& t)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// A floor facing +y whose lightmap coordinates are its x and z over the side, drawn
// through DrawReceiverMaterials as a lit surface would draw itself.
class GpuTestFloor : public CLightmapTexture
{
public:
    // Builds the quad in two streams, as a lightmapped surface has them: position, normal and
    // first texture coordinates in one, lightmap coordinates in the other. The material is given
    // plain pointers to the range, both streams and m_world, so these have to outlive it.
    explicit GpuTestFloor(std::string file) : m_file(std::move(file))
    {
        m_world = GpuTestTranslation(kFloorOffset);
        const float corners[4][2] = {{0, 0}, {kFloorSide, 0}, {kFloorSide, kFloorSide}, {0, kFloorSide}};
        // Eight floats per vertex: position in 0 to 2, normal in 3 to 5, texture coordinates in 6
        // and 7. What is not written below stays zero, so the normal is (0, 1, 0).
        float records[4][8] = {};
        float lightmap[4][2] = {};
        for (int32_t v = 0; v < 4; ++v)
        {
            records[v][0] = corners[v][0];
            records[v][2] = corners[v][1];
            records[v][4] = 1.0f;
            // Dividing by the side maps 0..4 onto 0..1, so the floor fills its whole lightmap and
            // TexelPoint can go back from a texel to a world point.
            lightmap[v][0] = corners[v][0] / kFloorSide;
            lightmap[v][1] = corners[v][1] / kFloorSide;
        }
        m_stream0 = std::make_unique<CVertexBuffer>(true, 0);
        m_stream0->SetData(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0, 4, records, true);
        m_stream1 = std::make_unique<CVertexBuffer>(true, 0);
        m_stream1->SetData(VERTEX_TEXCOORD1, 4, lightmap, true);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        m_indices = std::make_unique<CIndexBuffer>(true, 0);
        m_indices->SetData(6, indices, true);
        m_range = std::make_unique<CPrimitiveRange>(m_indices.get(), PRIMITIVE_TRIANGLE_LIST);
        // The 6 and the 4 match the index and vertex counts given to the buffers above; they have
        // to change together.
        m_range->SetRange(0, 6, 4);
        m_material = std::make_unique<CMaterial>(m_range.get(), m_stream0.get(), m_stream1.get());
        // The address of the member is stored, so a floor must stay where it is once it is built.
        m_material->worldMatrix = &m_world;
    }

    bool GetFileName(std::string& path) const override
    {
        path = m_file;
        return !m_file.empty();
    }
    int32_t GetWidth() const override { return kLightmapSize; }
    int32_t GetHeight() const override { return kLightmapSize; }
    void GetWorldBoundingBox(CBoundingBox& box) const override
    {
        // The box has no height, as the floor lies in the plane y = 0; it spans (1, 0, 1) to (5,
        // 0, 5).
        box = CBoundingBox(kFloorOffset, kFloorOffset + CVector3(kFloorSide, 0.0f, kFloorSide));
    }
    int32_t DrawReceiver(int32_t argument) override
    {
        // Counted so that a test can check how often one computation draws the surface.
        ++receiverDraws;
        return DrawReceiverMaterials({m_material.get()}, argument);
    }

    // The world point and normal of texel (x, y): its centre in lightmap space.
    static CVector3 TexelPoint(int32_t x, int32_t y)
    {
        // The half texel leads to the centre: texel 0 lies at 1 + 0.5 / 16 * 4 = 1.125, texel 8 at
        // 3.125 and texel 15 at 4.875.
        return kFloorOffset + CVector3((float(x) + 0.5f) / kLightmapSize * kFloorSide, 0.0f,
                                       (float(y) + 0.5f) / kLightmapSize * kFloorSide);
    }

    int32_t receiverDraws = 0;

private:
    std::string m_file;
    // Members are destroyed in reverse order, so m_material, declared last, goes before the
    // matrix, streams and range it points to, and m_range goes before m_indices.
    Matrix m_world;
    std::unique_ptr<CVertexBuffer> m_stream0;
    std::unique_ptr<CVertexBuffer> m_stream1;
    std::unique_ptr<CIndexBuffer> m_indices;
    std::unique_ptr<CPrimitiveRange> m_range;
    std::unique_ptr<CMaterial> m_material;
};

// A lightmap whose world box is one point: its bounding sphere has no radius.
class GpuTestPointReceiver : public CLightmapTexture
{
public:
    // No path and no size: this receiver can be asked for lights and shadows, but has no image to
    // fill.
    bool GetFileName(std::string& path) const override
    {
        path.clear();
        return false;
    }
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    void GetWorldBoundingBox(CBoundingBox& box) const override
    {
        // With the box shrunk to the origin, the distance from a light to the receiver is just the
        // length of the light's position, which makes the attenuation limit easy to work out.
        box = CBoundingBox(CVector3(0, 0, 0), CVector3(0, 0, 0));
    }
};

// The using-declaration lets the fixture call AddOccluder, through which AddSquare lists a square
// for the processor's shadow rays.
class GpuTestLight : public CPointLightObject
{
public:
    using CLightObject::AddOccluder;
};

// Fills in a switched-on point light whose strength falls off between the two ranges. The colour
// goes into the light source and into the object's own Color, so both agree whichever of them is
// read.
void SetUpLight(CLightObject& light, const CVector3& at, float nearRange, float farRange, const float colour[3])
{
    CLightSource& source = light.GetLightSource();
    source.position[0] = at.x;
    source.position[1] = at.y;
    source.position[2] = at.z;
    // A fourth component of 1 marks a position; the directional lights in these tests carry 0
    // there.
    source.position[3] = 1.0f;
    source.nearRange = nearRange;
    source.farRange = farRange;
    source.lightModel = LIGHT_MODEL_SOFTIMAGE;
    source.flags = LIGHT_ON;
    for (int32_t c = 0; c < 3; ++c)
        source.color[c] = colour[c];
    source.color[3] = 1.0f;
    light.Color = Vector(colour[0], colour[1], colour[2], 1.0f);
}

// Horizontal squares (two triangles each) casting lightmap shadows.
void FillGpuTestSquare(CMeshGeometry& g, float x0, float z0, float x1, float z1, float y)
{
    g.AllocateVertices(4, false);
    CMeshGeometryVertex* v = g.GetVertices();
    // Clears the fields that are not set below, such as the other normal components. The cast to
    // void* tells the compiler that writing raw bytes over the vertex type is intended.
    std::memset(static_cast<void*>(v), 0, 4 * sizeof(CMeshGeometryVertex));
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    // Grows by each corner and becomes the query box, so it fits the square exactly and is flat in
    // y.
    CBoundingBox all;
    for (int32_t k = 0; k < 4; ++k)
    {
        v[k].x = corners[k][0];
        v[k].y = y;
        v[k].z = corners[k][1];
        v[k].ny = 1.0f;
        all.Expand(corners[k][0], y, corners[k][1]);
    }
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t corner[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), corner, sizeof(corner));
    g.SetTriangles(2, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("square");
    // The end is exclusive: 2 takes in triangles 0 and 1, the whole square.
    material->endTriangle = 2;
    material->obstacle = 1;
    material->lightmapShadow = 1;
    g.SetMaterials(material);
    g.SetQueryBox(all);
}

} // namespace gpulightmaprenderingtest

using namespace gpulightmaprenderingtest;

// Gives each test a headless device, a scene with known ambient light and an object manager of its
// own, and puts the engine's global pointers and mode back afterwards. A test adds lights and
// casters to the run by hand, or hangs them in the manager's tree and lets the run gather them.
class GpuLightmapRenderingTest : public ::testing::Test
{
protected:
    // The order matters: the device comes before the shaders, and the shaders before the scene.
    // m_globalsMounted and m_started record how far the set-up came, so that TearDown undoes just
    // the steps that were done.
    void SetUp() override
    {
        InstallToolHooks();
        m_savedMode = gEngineMode;
        // Lightmaps are computed on the device in the editor mode; in the game mode the run stays
        // inactive, as the first test shows.
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_device.Start("gpulightmap", 32, 32);
        // A failed ASSERT inside Start leaves just that function, so the set-up has to ask for
        // itself whether to go on.
        if (HasFatalFailure())
            return;
        const std::filesystem::path shaders =
            std::filesystem::path(ENGINE_TEST_DATA_DIR) / ".." / ".." / "data" / "src" / "globals";
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", shaders.string().c_str()));
        m_globalsMounted = true;
        // Lighting on the device needs pixel shaders, so without them the set-up stops here and
        // the test does not report misleading image differences.
        ASSERT_TRUE(gHardwareShaderManager.PixelShadersEnabled());
        gEngineGlobals.RenderingFeel->GPU_Lightmaps = 1;
        gEngineGlobals.RenderingFeel->Corrected_light_range = 0;

        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_savedScene = gSceneMainFeel;
        m_savedCurrentScene = gCurrentSceneFeel;
        m_scene = std::make_unique<CSceneMainFeel>("Current scene");
        gSceneMainFeel = m_scene.get();
        gCurrentSceneFeel = m_scene.get();
        // Hard shadows alone remain: terrain shadows, soft shadows and dust are off, because
        // CpuTexel reckons with nothing but ambient light and one visibility per channel.
        m_scene->Lightmap_shadowing = 1;
        m_scene->Lightmap_terrain_shadowing = 0;
        m_scene->Lightmap_soft_shadowing = 0;
        m_scene->Lightmap_soft_shadow_scale_samples_nr = 0;
        m_scene->Lightmap_dust = 0;
        for (int32_t c = 0; c < 3; ++c)
            m_scene->Scene_ambient_color[c] = kAmbient[c];
        m_scene->Scene_ambient_color[3] = 1.0f;
        // Set last, once both scene pointers and the manager are replaced, as TearDown restores
        // them all together.
        m_started = true;
    }

    // Takes things down from user to used: the run first, then the light's list of occluders, then
    // the objects in it, then the templates those objects point to, and the device near the end.
    void TearDown() override
    {
        // Also reached by tests that have already ended their run or never began one, so ending
        // has to be harmless when there is nothing to release.
        EndGpuLightmapRendering();
        light.ClearOccluders();
        m_objects.clear();
        m_templates.clear();
        if (m_started)
        {
            // The global pointers go back before the scene is deleted, so they never point to a
            // deleted scene.
            gSceneMainFeel = m_savedScene;
            gCurrentSceneFeel = m_savedCurrentScene;
            m_scene.reset();
            m_manager.reset();
            gObjectManager = m_savedManager;
        }
        if (m_globalsMounted)
            gFileSystem.UnmountDirectory("globals");
        // Comes after the run, the objects and the templates have gone, since they may hold
        // buffers and textures made by this device.
        m_device.Stop();
        gEngineMode = m_savedMode;
    }

    // A mesh object holding a horizontal square, listed as a caster of the light.
    CMeshObject* AddSquare(float x0, float z0, float x1, float z1, float y)
    {
        auto meshTemplate = std::make_unique<CMeshTemplate>(0, "square", "templates\\square.tmpdata");
        FillGpuTestSquare(*meshTemplate->GetMeshData(), x0, z0, x1, z1, y);
        auto object = std::make_unique<CMeshObject>();
        // The object merely points to its template; m_templates keeps the template alive until the
        // objects are gone.
        object->objectTemplate = meshTemplate.get();
        object->CachedBoundingBox = CBoundingBox(CVector3(x0, y, z0), CVector3(x1, y, z1));
        // With identity matrices the corner values passed in are world coordinates. The inverses
        // are set as well, because nothing here derives them from the matrices.
        object->locationMatrix = object->renderMatrix = Matrix::IDENTITY;
        object->inverseLocationMatrix = object->inverseRenderMatrix = Matrix::IDENTITY;
        // Taken before the move. Moving a unique_ptr, or the vector growing, does not move the
        // object itself, so this pointer stays valid for the caller and the light.
        CMeshObject* made = object.get();
        m_templates.push_back(std::move(meshTemplate));
        m_objects.push_back(std::move(object));
        light.AddOccluder(made, false);
        return made;
    }

    // The processor's value of a texel: ambient plus the light's incidence times its
    // visibility through the shadow rays, clamped as the image is.
    CVector3 CpuTexel(int32_t x, int32_t y, bool withLight)
    {
        // Uses the texel's centre, the same point the device shades for that pixel, so the two
        // results can be compared texel by texel.
        const CVector3 p = GpuTestFloor::TexelPoint(x, y);
        CVector3 colour(kAmbient[0], kAmbient[1], kAmbient[2]);
        if (withLight)
        {
            const float* at = light.GetLightSource().position;
            const Vector lightPosition(at[0], at[1], at[2], at[3]);
            const float incidence = light.GetIncidentIntensity(p, CVector3(0, 1, 0), lightPosition, false);
            // Starts at full visibility, and the shadow rays lower it. At zero the sum below is
            // left at the ambient colour, which is how the tests recognise a shadowed texel.
            CVector3 visibility(1, 1, 1);
            ComputeLightVisibility(m_shadowState, visibility, Vector(p.x, p.y, p.z, 1.0f), lightPosition, light,
                                   nullptr, nullptr, 0);
            colour.x += kLightColour[0] * incidence * visibility.x;
            colour.y += kLightColour[1] * incidence * visibility.y;
            colour.z += kLightColour[2] * incidence * visibility.z;
        }
        // The image holds 0 to 1, so a brighter sum has to be cut off here too, or well-lit texels
        // would count as differences.
        return CVector3(std::min(colour.x, 1.0f), std::min(colour.y, 1.0f), std::min(colour.z, 1.0f));
    }

    // A relative path with the engine's backslash; the file ends up in the textures directory
    // under the test device's root, where the first test looks for it.
    std::string ImagePath(const char* name) const { return std::string("textures\\") + name; }

    // The channels differ in both colours, so swapping red and blue would show in the comparisons
    // of x and z.
    static constexpr float kAmbient[3] = {0.1f, 0.15f, 0.2f};
    static constexpr float kLightColour[3] = {1.0f, 0.8f, 0.6f};

    GlTestDevice m_device;
    GpuTestLight light;
    // Passed to ComputeLightVisibility as the lightmap that asks for the shadow rays; CpuTexel
    // uses this one receiver for all texels.
    GpuTestPointReceiver m_shadowState;
    std::unique_ptr<CObjectManager> m_manager;

private:
    int32_t m_savedMode = 0;
    bool m_started = false;
    bool m_globalsMounted = false;
    CObjectManager* m_savedManager = nullptr;
    CSceneMainFeel* m_savedScene = nullptr;
    CSceneMainFeel* m_savedCurrentScene = nullptr;
    std::unique_ptr<CSceneMainFeel> m_scene;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

// Two cases, each with a single reason to do nothing: first the setting is off in the editor, then
// it is on in the game mode. Beginning still returns true, since an inactive run is not an error.
TEST_F(GpuLightmapRenderingTest, WithTheSettingOffOrInTheGameTheRunMakesNothing)
{
    m_manager->CreateRootObject();
    CBaseObject* root = m_manager->GetScene();
    // A light in the tree gives the run something to gather, so an empty list shows that the
    // gathering was skipped and not that the scene was empty.
    root->AddChild(new CPointLightObject());
    for (const bool game : {false, true})
    {
        gEngineGlobals.RenderingFeel->GPU_Lightmaps = game ? 1 : 0;
        gEngineMode = game ? ENGINE_LOCAL_GAME : ENGINE_LOCAL_EDITOR;
        ASSERT_TRUE(BeginGpuLightmapRendering());
        const GpuLightmapRunState& run = GetGpuLightmapRun();
        EXPECT_FALSE(run.active) << game;
        EXPECT_EQ(run.quadIndexBuffer, nullptr) << game;
        EXPECT_EQ(run.queryCount, 0) << game;
        EXPECT_TRUE(run.lights.empty()) << game;
        EXPECT_TRUE(run.casters.empty()) << game;
        GpuTestFloor floor(ImagePath("game.tga"));
        if (game)
        {
            // Even a direct request computes nothing while the run is inactive; the last check
            // makes sure that no image was written either.
            EXPECT_FALSE(floor.ComputeOnGpu());
        }
        EndGpuLightmapRendering();
    }
    gEngineMode = ENGINE_LOCAL_EDITOR;
    EXPECT_FALSE(std::filesystem::exists(m_device.Root() / "textures" / "game.tga"));
}

TEST_F(GpuLightmapRenderingTest, TheRunMakesQueriesAndTheQuadIndexBuffer)
{
    ASSERT_TRUE(BeginGpuLightmapRendering());
    // A reference to the run's lasting state, not a copy, so the checks after the end see the
    // released values.
    const GpuLightmapRunState& run = GetGpuLightmapRun();
    EXPECT_TRUE(run.active);
    EXPECT_EQ(run.queryCount, 6);
    ASSERT_NE(run.quadIndexBuffer, nullptr);
    // 65532 is 10922 quads of six indices, the largest multiple of six that stays within 65535.
    ASSERT_EQ(run.quadIndexBuffer->GetCount(), 65532);
    EndGpuLightmapRendering();
    EXPECT_EQ(run.quadIndexBuffer, nullptr);
    EXPECT_EQ(run.queryCount, 0);
    EXPECT_FALSE(run.active);
}

// Clears two float targets at once and reads both back, then checks that a byte texture is
// refused.
TEST_F(GpuLightmapRenderingTest, FourFloatTargetsReadBackAsFloats)
{
    platform::RenderDevice* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    std::vector<std::unique_ptr<CRenderTextureTarget>> targets;
    for (int32_t i = 0; i < 5; ++i)
    {
        targets.push_back(std::make_unique<CRenderTextureTarget>());
        ASSERT_TRUE(targets.back()->InitWithFormat(8, 4, false, false, nullptr,
                                                   CRenderTextureTarget::FORMAT_A32B32G32R32F));
        EXPECT_EQ(targets.back()->GetDeviceTexture()->GetFormat(), platform::RenderFormat::A32B32G32R32F);
    }
    // Two at once: what is drawn goes to both.
    platform::RenderTargetView second;
    // The getter returns a const texture while the view wants one it may draw to, hence the
    // const_cast.
    second.texture = const_cast<platform::RenderTexture*>(targets[1]->GetDeviceTexture());
    ASSERT_EQ(BeginScene(), 0);
    ASSERT_TRUE(targets[0]->SetAsRenderTarget());
    ASSERT_EQ(device->SetRenderTarget(1, second), platform::RenderResult::Ok);
    // The colour is packed as alpha, red, green, blue: 0x40, 0x80, 0x40, 0x20. Read back in red,
    // green, blue, alpha order it gives 128, 64, 32 and 64 over 255.
    device->Clear(platform::CLEAR_TARGET, 0x40804020u, 1.0f, 0);
    // Both targets are unbound, the second one first, before the scene ends, so neither texture is
    // still being drawn to when it is read.
    device->SetRenderTarget(1, platform::RenderTargetView{});
    device->SetRenderTarget(0, platform::RenderTargetView{});
    EndScene();
    for (int32_t t = 0; t < 2; ++t)
    {
        std::vector<float> rgba;
        ASSERT_TRUE(device->ReadTextureFloats(*targets[size_t(t)]->GetDeviceTexture(), rgba));
        ASSERT_EQ(rgba.size(), size_t(8 * 4 * 4));
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            // The tolerance is finer than half floats allow: they would return 128 / 255 about
            // 8e-6 too low, so passing needs full 32-bit channels.
            EXPECT_NEAR(rgba[i + 0], 128.0f / 255.0f, 1e-6f);
            EXPECT_NEAR(rgba[i + 1], 64.0f / 255.0f, 1e-6f);
            EXPECT_NEAR(rgba[i + 2], 32.0f / 255.0f, 1e-6f);
            EXPECT_NEAR(rgba[i + 3], 64.0f / 255.0f, 1e-6f);
        }
    }
    // A byte texture is not read as floats.
    CRenderTextureTarget bytes;
    ASSERT_TRUE(bytes.Init(4, 4, false, true, nullptr));
    std::vector<float> none;
    // The refusal has to leave the output empty, so that a caller who ignores the result does not
    // read stale values.
    EXPECT_FALSE(device->ReadTextureFloats(*bytes.GetDeviceTexture(), none));
    EXPECT_TRUE(none.empty());
}

namespace
{
// The image written for the floor, as colours 0..1 by texel (rows from the top, as the
// lightmap coordinates run).
std::vector<CVector3> ReadGpuTestImage(const std::string& path)
{
    // Stays empty when the file does not load or has the wrong width, so callers check the size
    // before they index it. Texel (x, y) is at y * 16 + x.
    std::vector<CVector3> texels;
    CTextureImage image;
    if (!image.LoadTGA(path.c_str(), false) || image.GetWidth() != kLightmapSize)
        return texels;
    for (int32_t y = 0; y < kLightmapSize; ++y)
        for (int32_t x = 0; x < kLightmapSize; ++x)
        {
            // Red is in the low byte, then green, then blue; the top byte is ignored. A pixel
            // ending in 0x33261A gives 26, 38 and 51 over 255, close to the ambient colour.
            const uint32_t pixel = image.GetPixel(x, y);
            texels.emplace_back(float(pixel & 0xFF) / 255.0f, float((pixel >> 8) & 0xFF) / 255.0f,
                                float((pixel >> 16) & 0xFF) / 255.0f);
        }
    return texels;
}
} // namespace

TEST_F(GpuLightmapRenderingTest, OnePointLightGivesAmbientPlusTheShadowedLightAsTheProcessorDoes)
{
    SetUpLight(light, CVector3(3.0f, 3.0f, 3.0f), 0.0f, 10.0f, kLightColour);
    // Seen from the light at height 3, a square at height 1.5 doubles in size on the floor: its
    // shadow covers x and z from 2 to 4. The texel centres inside run from 2.125 (texel 4) to
    // 3.875 (texel 11), so 8 x 8 texels are dark.
    CMeshObject* square = AddSquare(2.5f, 2.5f, 3.5f, 3.5f, 1.5f);
    ASSERT_TRUE(BeginGpuLightmapRendering());
    GpuLightmapRunState& run = GetGpuLightmapRun();
    // Added after the run has begun and by hand, because neither the light nor the square hangs in
    // the manager's tree, where the run gathers them.
    run.lights.push_back(&light);
    run.casters.push_back(new CGpuMeshShadowCaster(square));

    GpuTestFloor floor(ImagePath("lit.tga"));
    ASSERT_TRUE(floor.ComputeOnGpu());
    EXPECT_EQ(floor.receiverDraws, 1);
    EXPECT_EQ(run.positionTarget, nullptr) << "the targets live only inside one computation";
    const std::vector<CVector3> gpu = ReadGpuTestImage(ImagePath("lit.tga"));
    ASSERT_EQ(gpu.size(), size_t(kLightmapSize * kLightmapSize));

    // Every texel within a few steps of the processor's value; the shadow's edge may fall
    // on the other side of a texel centre.
    int32_t shadowed = 0;
    // Counts texels that differ by more than 0.03, nearly eight steps of a byte. At most 8 of 256
    // may do so, which leaves room for rounding along the 28 texels at the rim of the shadow but
    // not for a shadow in the wrong place.
    int32_t outliers = 0;
    for (int32_t y = 0; y < kLightmapSize; ++y)
        for (int32_t x = 0; x < kLightmapSize; ++x)
        {
            const CVector3 cpu = CpuTexel(x, y, true);
            const CVector3& got = gpu[size_t(y * kLightmapSize + x)];
            const float difference = std::max(
                {std::fabs(cpu.x - got.x), std::fabs(cpu.y - got.y), std::fabs(cpu.z - got.z)});
            if (difference > 0.03f)
                ++outliers;
            // Judged by the processor's value, so this proves that the reference itself has a
            // shadow; two images without one would otherwise agree.
            if (std::fabs(cpu.x - kAmbient[0]) < 0.01f)
                ++shadowed;
        }
    EXPECT_GT(shadowed, 4) << "the square throws a shadow on the floor";
    EXPECT_LE(outliers, 2 * kLightmapSize / 4) << "beyond the shadow's edge texels";
    // Under the square, straight below the light: ambient only.
    const CVector3& under = gpu[size_t(8 * kLightmapSize + 8)];
    EXPECT_NEAR(under.x, kAmbient[0], 2.0f / 255.0f);
    EXPECT_NEAR(under.z, kAmbient[2], 2.0f / 255.0f);
    // A lit corner: ambient plus the light.
    const CVector3 corner = CpuTexel(0, 0, true);
    EXPECT_NEAR(gpu[0].x, corner.x, 0.02f);
    EXPECT_NEAR(gpu[0].y, corner.y, 0.02f);
    // A lower limit of its own, so the test fails if the device and the processor both leave the
    // corner dark.
    EXPECT_GT(gpu[0].x, kAmbient[0] + 0.1f);
}

// Computes the same floor three times within one run: with the point light, with the point light
// followed by the sun, and with the sun alone. The sun comes second on purpose, as whatever the
// point light left in the targets would then be added again and brighten the image.
TEST_F(GpuLightmapRenderingTest, ADirectionalLightAddsNothingNotEvenThePreviousLightAgain)
{
    SetUpLight(light, CVector3(3.0f, 3.0f, 3.0f), 0.0f, 10.0f, kLightColour);
    CDirectionalLightObject sun;
    sun.GetLightSource().position[0] = 0.0f;
    sun.GetLightSource().position[1] = 1.0f;
    sun.GetLightSource().position[2] = 0.0f;
    // Zero as the fourth component makes the first three a direction, here straight up towards the
    // sun.
    sun.GetLightSource().position[3] = 0.0f;
    ASSERT_TRUE(BeginGpuLightmapRendering());
    GpuLightmapRunState& run = GetGpuLightmapRun();

    run.lights = {&light};
    GpuTestFloor alone(ImagePath("alone.tga"));
    ASSERT_TRUE(alone.ComputeOnGpu());
    run.lights = {&light, &sun};
    GpuTestFloor withSun(ImagePath("withsun.tga"));
    {
        // The capture covers just this computation, so the counted messages cannot come from the
        // one before.
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_EDITOR;
        ConsoleLogCapture log(options);
        ASSERT_TRUE(withSun.ComputeOnGpu());
        const std::string text = log.ReadLogBody();
        const std::string message = "Directional lights not supported yet with GPU";
        int32_t said = 0;
        for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
            ++said;
        EXPECT_EQ(said, 2) << "by the caster collection and by the light's drawing";
        EXPECT_NE(text.find("Shadowing quads: 0 in"), std::string::npos) << "the point light's shadows";
    }
    // Read after the second computation. The first one made a light pass and an ambient pass too,
    // so the expected 2 also shows that the count starts again each time.
    EXPECT_EQ(run.accumulationCount, 2) << "the light and the ambient pass; the sun adds none";
    run.lights = {&sun};
    GpuTestFloor sunOnly(ImagePath("sunonly.tga"));
    ASSERT_TRUE(sunOnly.ComputeOnGpu());

    const std::vector<CVector3> a = ReadGpuTestImage(ImagePath("alone.tga"));
    const std::vector<CVector3> b = ReadGpuTestImage(ImagePath("withsun.tga"));
    const std::vector<CVector3> c = ReadGpuTestImage(ImagePath("sunonly.tga"));
    ASSERT_EQ(a.size(), size_t(kLightmapSize * kLightmapSize));
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(c.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The first two images must match to the byte, hence the tiny tolerance; the image of the
        // sun alone is compared with exact ambient values and may be off by a byte's rounding.
        EXPECT_NEAR(b[i].x, a[i].x, 1e-6f) << i;
        EXPECT_NEAR(b[i].z, a[i].z, 1e-6f) << i;
        EXPECT_NEAR(c[i].x, kAmbient[0], 1.0f / 255.0f) << i;
        EXPECT_NEAR(c[i].z, kAmbient[2], 1.0f / 255.0f) << i;
    }
}

// Neither lights nor casters are added, so what is written comes from the ambient pass. One byte
// step is allowed because 0.1 * 255 = 25.5 has no exact byte value.
TEST_F(GpuLightmapRenderingTest, ASceneWithoutLightsWritesTheAmbientPassAlone)
{
    ASSERT_TRUE(BeginGpuLightmapRendering());
    GpuTestFloor floor(ImagePath("ambient.tga"));
    ASSERT_TRUE(floor.ComputeOnGpu());
    const std::vector<CVector3> texels = ReadGpuTestImage(ImagePath("ambient.tga"));
    ASSERT_EQ(texels.size(), size_t(kLightmapSize * kLightmapSize));
    for (const CVector3& texel : texels)
    {
        EXPECT_NEAR(texel.x, kAmbient[0], 1.0f / 255.0f);
        EXPECT_NEAR(texel.y, kAmbient[1], 1.0f / 255.0f);
        EXPECT_NEAR(texel.z, kAmbient[2], 1.0f / 255.0f);
    }
}

// Zero width and height make the computation fail before an image is written. The failing path too
// must put back the render target that was bound earlier, here none.
TEST_F(GpuLightmapRenderingTest, ALightmapWithoutTexelsWritesNothing)
{
    GpuTestPointReceiver empty;
    EXPECT_FALSE(empty.ComputeOnGpu());
    EXPECT_EQ(GetRenderDevice()->GetRenderTarget(0).texture, nullptr) << "the saved target is back";
}

TEST_F(GpuLightmapRenderingTest, LightsAreCollectedAboveOneThirtySixthOfAttenuation)
{
    const float white[3] = {1, 1, 1};
    // Linear falloff to 36 units: 1/36 left at 35 units.
    GpuTestLight atLimit;
    // At 35 units (36 - 35) / 36 = 1/36 is left, which is exactly the limit and not above it, so
    // this light is dropped. The next one, at 34.5 units, keeps 1.5 / 36 = 1/24 and is taken.
    SetUpLight(atLimit, CVector3(35.0f, 0.0f, 0.0f), 0.0f, 36.0f, white);
    GpuTestLight inside;
    SetUpLight(inside, CVector3(0.0f, 34.5f, 0.0f), 0.0f, 36.0f, white);
    CDirectionalLightObject sun;
    // A directional light has no distance to fall off over, so it is collected whatever its
    // position says, and it keeps its place in the list's order.
    sun.GetLightSource().position[3] = 0.0f;
    GpuLightmapRunState& run = GetGpuLightmapRun();
    run.lights = {&atLimit, &inside, &sun};
    GpuTestPointReceiver receiver;
    std::vector<CLightObject*> collected;
    receiver.CollectLightsGpu(collected);
    ASSERT_EQ(collected.size(), size_t(2));
    EXPECT_EQ(collected[0], &inside);
    EXPECT_EQ(collected[1], &sun);
    // The list holds the addresses of lights local to this test, so it is emptied before they go
    // out of scope.
    run.lights.clear();
}

// Hangs one light and one mesh that qualify in the tree, and beside them others that each differ
// in a single setting, so every condition of the gathering is tested on its own.
TEST_F(GpuLightmapRenderingTest, TheRunGathersStaticLightsAndShadowCastingMeshesOfTheScene)
{
    m_manager->CreateRootObject();
    CBaseObject* root = m_manager->GetScene();
    ASSERT_NE(root, nullptr);
    auto addLight = [&](int32_t dynamic, int32_t affects, int32_t optimized)
    {
        auto* made = new CPointLightObject();
        made->Dynamic_light = dynamic;
        made->Affects_lightmaps = affects;
        made->Optimized = optimized;
        root->AddChild(made);
        return made;
    };
    // Not dynamic, affecting lightmaps and not optimized: the one combination that is taken. The
    // three lights after it each break one of these conditions.
    CLightObject* used = addLight(0, 1, 0);
    addLight(1, 1, 0);
    addLight(0, 0, 0);
    addLight(0, 1, 1);
    // These templates live on the stack while the tree's meshes point to them, which is why the
    // tree has to be deleted before the test returns.
    CMeshTemplate casting(0, "casting", "templates\\casting.tmpdata");
    CMeshTemplate silent(0, "silent", "templates\\silent.tmpdata");
    silent.Cast_lightmap_shadow = 0;
    auto addMesh = [&](CMeshTemplate& meshTemplate, int32_t optimized)
    {
        auto* made = new CMeshObject();
        made->objectTemplate = &meshTemplate;
        made->Optimized = optimized;
        root->AddChild(made);
        return made;
    };
    CMeshObject* caster = addMesh(casting, 0);
    addMesh(silent, 0);
    addMesh(casting, 1);

    ASSERT_TRUE(BeginGpuLightmapRendering());
    GpuLightmapRunState& run = GetGpuLightmapRun();
    ASSERT_EQ(run.lights.size(), size_t(1));
    EXPECT_EQ(run.lights[0], used);
    ASSERT_EQ(run.casters.size(), size_t(1));
    EXPECT_EQ(static_cast<CGpuMeshShadowCaster*>(run.casters[0])->object, caster);
    EXPECT_FALSE(run.casters[0]->built) << "geometry is built on first need";
    EndGpuLightmapRendering();
    EXPECT_TRUE(run.lights.empty());
    EXPECT_TRUE(run.casters.empty());
    // The tree goes before its templates.
    m_manager.reset();
    m_manager = std::make_unique<CObjectManager>();
}

// Makes the creation of device objects fail while the run begins, and checks that the run gives up
// cleanly, reports why and can be begun again.
TEST_F(GpuLightmapRenderingTest, ACardWithoutOcclusionQueriesEndsTheRunWithAnError)
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    ConsoleLogCapture log(options);
    GetRenderDevice()->SetFault(platform::RenderFault::Create, 1);
    EXPECT_FALSE(BeginGpuLightmapRendering());
    // Cleared straight away, since otherwise the second start below would fail in the same manner.
    GetRenderDevice()->SetFault(platform::RenderFault::Create, 0);
    const GpuLightmapRunState& run = GetGpuLightmapRun();
    EXPECT_FALSE(run.active);
    EXPECT_EQ(run.queryCount, 0);
    EXPECT_EQ(run.quadIndexBuffer, nullptr);
    const std::string text = log.ReadLogBody();
    const size_t query = text.find("Occlusion query not supported");
    ASSERT_NE(query, std::string::npos);
    // Searched from the first message onwards, so the general error has to follow the specific
    // reason in the log.
    EXPECT_NE(text.find("Lightmap error!", query), std::string::npos);
    // A later run on a sound card starts afresh.
    EXPECT_TRUE(BeginGpuLightmapRendering());
    // The reference taken after the failed start shows the new run as well, as both share one
    // state.
    EXPECT_EQ(run.queryCount, 6);
}

namespace gpulightmaprenderingtest
{
// The lit object's own lightmap, written where the test says.
class GpuTestObjectLightmap : public CObjectLightmapTexture
{
public:
    // Sets the size directly to that of the test floor, so both images have the same texels and
    // ReadGpuTestImage accepts this one.
    GpuTestObjectLightmap(CBaseObject* object, std::string file)
        : CObjectLightmapTexture(object, 0), m_file(std::move(file))
    {
        width = kLightmapSize;
        height = kLightmapSize;
    }
    bool GetFileName(std::string& path) const override
    {
        path = m_file;
        return true;
    }

private:
    std::string m_file;
};
} // namespace gpulightmaprenderingtest

// Builds the test floor again as a real mesh object and computes both in one run under one light.
// Matching images show that the object's own drawing puts each point at the right lightmap texel.
TEST_F(GpuLightmapRenderingTest, ALitMeshObjectDrawsItselfAtItsLightmapCoordinates)
{
    SetUpLight(light, CVector3(3.0f, 3.0f, 3.0f), 0.0f, 10.0f, kLightColour);
    // The floor of the other tests as a mesh object drawn with a lightmap shader.
    CMeshTemplate meshTemplate(1, "floor", nullptr);
    CMeshGeometry& g = *meshTemplate.GetMeshData();
    // True here, as the lightmap coordinates are written below; the shadow squares pass false and
    // write none.
    g.AllocateVertices(4, true);
    const float corners[4][2] = {{0, 0}, {kFloorSide, 0}, {kFloorSide, kFloorSide}, {0, kFloorSide}};
    for (int32_t v = 0; v < 4; ++v)
    {
        g.GetVertices()[v] = {corners[v][0], 0.0f, corners[v][1], 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        // Two floats per vertex, one after the other: vertex 2 at (4, 4) fills entries 4 and 5
        // with 1 and 1.
        g.GetLightmapArray()[2 * v] = corners[v][0] / kFloorSide;
        g.GetLightmapArray()[2 * v + 1] = corners[v][1] / kFloorSide;
    }
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), quad, sizeof(quad));
    g.SetTriangles(2, std::move(triangles), std::make_unique<uint8_t[]>(2));
    auto* material = new CMeshMaterial("floor");
    material->endTriangle = 2;
    material->SetStandardShaderByName("#Texture&Lightmap");
    g.SetMaterials(material);
    CMeshObject object;
    object.objectTemplate = &meshTemplate;
    // The same offset as in GpuTestFloor. The vertices are in the floor's own space, so the
    // matrices and the world box have to carry it alike.
    object.locationMatrix = object.renderMatrix = GpuTestTranslation(kFloorOffset);
    object.CachedBoundingBox = CBoundingBox(kFloorOffset, kFloorOffset + CVector3(kFloorSide, 0.0f, kFloorSide));

    // The device buffers are made from the geometry, so this comes after vertices, triangles and
    // material are complete. The check below makes sure that the lightmap coordinates have reached
    // a buffer of their own.
    meshTemplate.BuildRenderData();
    ASSERT_NE(meshTemplate.lightmapVertexBuffer, nullptr);
    ASSERT_TRUE(BeginGpuLightmapRendering());
    // No casters are added, so neither floor has shadows and a difference can come from nothing
    // but the drawing.
    GetGpuLightmapRun().lights = {&light};
    GpuTestObjectLightmap lightmap(&object, ImagePath("object.tga"));
    ASSERT_TRUE(lightmap.ComputeOnGpu());
    GpuTestFloor floor(ImagePath("floor.tga"));
    ASSERT_TRUE(floor.ComputeOnGpu());
    // Detached once the drawing is done, so the object is destroyed without a template attached.
    object.objectTemplate = nullptr;

    const std::vector<CVector3> fromObject = ReadGpuTestImage(ImagePath("object.tga"));
    const std::vector<CVector3> fromFloor = ReadGpuTestImage(ImagePath("floor.tga"));
    ASSERT_EQ(fromObject.size(), size_t(kLightmapSize * kLightmapSize));
    ASSERT_EQ(fromFloor.size(), fromObject.size());
    for (size_t i = 0; i < fromObject.size(); ++i)
    {
        EXPECT_NEAR(fromObject[i].x, fromFloor[i].x, 1.0f / 255.0f) << i;
        EXPECT_NEAR(fromObject[i].z, fromFloor[i].z, 1.0f / 255.0f) << i;
    }
    EXPECT_GT(fromObject[0].x, kAmbient[0] + 0.1f) << "lit, not ambient alone";
}
