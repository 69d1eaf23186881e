// The bundled hill and jumper drawn on the OpenGL device from their dotXSI sources, viewed
// as every camera of the engine views (right-handed, looking along -z): the hill's surfaces
// face up (seen from above they are drawn, from below they are culled) and the jumper's
// closed body shows from the front and from behind.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/EngineStartup.h"
#include "files/FileSystem.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "render/ViewCamera.h"
#include "tests/render/TgaBytes.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bundleddrawtest
{
constexpr int kDrawScreen = 64;
const std::filesystem::path kDrawSources = ENGINE_DATA_SOURCE_DIR;

// Rows of a render matrix for row vectors: the model's x, y and z axes and the offset.
Matrix Rows(const CVector3& x, const CVector3& y, const CVector3& z, const CVector3& offset)
{
    Matrix m = Matrix::IDENTITY;
    const CVector3* rows[4] = {&x, &y, &z, &offset};
    for (int r = 0; r < 4; ++r)
    {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
    }
    return m;
}
} // namespace bundleddrawtest

using namespace bundleddrawtest;

class BundledModelsDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("bundleddraw");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "textures" / "system");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "textures" / "system" / name, Tga32(4, 4, 255, 255, 255));
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.Require_ps_20 = 0;
        m_rendering.Dynamic_shadows = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;

        ASSERT_TRUE(m_context.CreateHeadless(kDrawScreen, kDrawScreen));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_textures = std::make_unique<CTextureManager>();
        m_savedTextures = gTextureManager;
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
        ClearRenderQueue();
    }

    void TearDown() override
    {
        ClearRenderQueue();
        for (auto& object : m_objects)
            object->objectTemplate = nullptr;
        m_objects.clear();
        m_templates.clear();
        gTextureManager = m_savedTextures;
        if (m_textures)
            m_textures->Shutdown();
        m_textures.reset();
        CloseEngineCore();
        SetTextureSettingsOverride(nullptr);
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gEngineMode = m_savedMode;
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // A template whose geometry is imported from a copy of the source (the import writes
    // its cache beside it).
    CMeshTemplate& Import(const char* file)
    {
        std::filesystem::copy_file(kDrawSources / "templates" / file, m_root / file);
        auto owned = std::make_unique<CMeshTemplate>(1, file, nullptr);
        owned->GetMeshData()->LoadMesh((m_root / file).string().c_str());
        EXPECT_GT(owned->GetMeshData()->GetTriangleCount(), 0) << file;
        owned->BuildRenderData();
        m_templates.push_back(std::move(owned));
        return *m_templates.back();
    }

    // One object of the template alone in the frame, in plain red.
    void Draw(CMeshTemplate& meshTemplate, const Matrix& at)
    {
        for (auto& object : m_objects)
            object->objectTemplate = nullptr;
        m_objects.clear();
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = at;
        ASSERT_TRUE(object->EnsureRenderData());
        object->KillSolidShadersAndSwitchToConstantColor(Vector(1.0f, 0.0f, 0.0f, 1.0f));
        m_objects.push_back(std::move(object));

        // The view looks along -z at the plane z = 0 from 50 units away, 20 units across; its
        // projection is right-handed like the perspective one of the game's cameras, so that
        // the faces the game culls are culled here too.
        SetViewport(0, 0, kDrawScreen, kDrawScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        rMatrixMode(R_PROJECTION);
        rLoadMatrix(MakeOrthoOffCenterRH(-10, 10, -10, 10, 1, 100));
        rMatrixMode(R_VIEW);
        rLoadMatrix(Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1));
        m_objects.back()->Render(11, 0);
        FlushRenderQueue(true, false);
        EndScene();
    }

    // Whether the pixel over view point (x, y) was drawn; rows are read from the top.
    bool Drawn(float x, float y)
    {
        const int px = int((x + 10.0f) / 20.0f * kDrawScreen);
        const int py = int((10.0f - y) / 20.0f * kDrawScreen);
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(px, py, 1, 1, rgba));
        return !rgba.empty() && (rgba[0] & 0x00FFFFFFu) == 0x0000FFu;
    }

    std::filesystem::path m_root;
    platform::RenderContext m_context;
    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    int32_t m_savedMode = 0;
    std::unique_ptr<CTextureManager> m_textures;
    CTextureManager* m_savedTextures = nullptr;
    CTextureSettings m_textureSettings;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

TEST_F(BundledModelsDrawTest, HillSurfacesFaceTheSky)
{
    CMeshTemplate& hill = Import("hill.xsi");
    // Seen from above: the hill's up turned towards the viewer, down the hill to the top of
    // the view (a turn, not a mirror); the K point (z 1537) lands near the middle.
    constexpr float s = 0.00625f;
    Draw(hill, Rows({-s, 0, 0}, {0, 0, s}, {0, s, 0}, {0, -9.4f, 0}));
    EXPECT_TRUE(Drawn(0.0f, 0.2f)) << "the landing slope at the K point";
    EXPECT_TRUE(Drawn(0.0f, -6.0f)) << "the in-run";
    EXPECT_FALSE(Drawn(4.0f, 0.2f)) << "beside the slope";
    // Seen from below (turned about z, so nothing is mirrored) the surfaces are culled.
    Draw(hill, Rows({s, 0, 0}, {0, 0, -s}, {0, s, 0}, {0, -9.4f, 0}));
    EXPECT_FALSE(Drawn(0.0f, 0.2f)) << "the landing slope from below";
    EXPECT_FALSE(Drawn(0.0f, -6.0f)) << "the in-run from below";
}

TEST_F(BundledModelsDrawTest, JumperShowsFromBothSides)
{
    CMeshTemplate& jumper = Import("jumper.xsi");
    constexpr float s = 0.8f;
    struct Case
    {
        const char* what;
        Matrix at;
    };
    const Case cases[] = {
        {"from the front", Rows({s, 0, 0}, {0, s, 0}, {0, 0, s}, {0, -8.0f, 0})},
        {"from behind", Rows({-s, 0, 0}, {0, s, 0}, {0, 0, -s}, {0, -8.0f, 0})},
    };
    for (const Case& c : cases)
    {
        Draw(jumper, c.at);
        EXPECT_TRUE(Drawn(0.0f, 3.0f)) << "the back or chest, " << c.what;
        EXPECT_TRUE(Drawn(0.0f, 6.0f)) << "the helmet, " << c.what;
        EXPECT_TRUE(Drawn(0.8f, -4.0f)) << "a leg, " << c.what;
        EXPECT_FALSE(Drawn(6.0f, 3.0f)) << "beside the jumper, " << c.what;
    }
}

// Closed bodies show from every side whichever way their faces run, so their order is
// checked on the geometry: every triangle runs counter-clockwise seen from the side its
// normal points to, the side the hill's surfaces above show that the renderer draws.
TEST_F(BundledModelsDrawTest, EveryFaceRunsCounterClockwiseAroundItsNormal)
{
    for (const char* file : {"hill.xsi", "ground.xsi", "hillmarks.xsi", "tree.xsi", "hillflag.xsi", "jumper.xsi"})
    {
        const CMeshGeometry& geometry = *Import(file).GetMeshData();
        const CMeshGeometryVertex* vertices = geometry.GetVertices();
        const uint16_t* corners = geometry.GetTriangles();
        ASSERT_NE(vertices, nullptr) << file;
        ASSERT_NE(corners, nullptr) << file;
        int32_t against = 0;
        for (int32_t t = 0; t < geometry.GetTriangleCount(); ++t)
        {
            const CMeshGeometryVertex& a = vertices[corners[t * 3]];
            const CMeshGeometryVertex& b = vertices[corners[t * 3 + 1]];
            const CMeshGeometryVertex& c = vertices[corners[t * 3 + 2]];
            const CVector3 turn =
                CVector3(b.x - a.x, b.y - a.y, b.z - a.z).cross(CVector3(c.x - a.x, c.y - a.y, c.z - a.z));
            if (turn.dot(CVector3(a.nx, a.ny, a.nz)) <= 0.0f)
                ++against;
        }
        EXPECT_EQ(against, 0) << file << ": triangles running against their normal, of "
                              << geometry.GetTriangleCount();
    }
}

TEST_F(BundledModelsDrawTest, AMeshTemplatesResourcesAreTheRenderDataOfItsMeshFile)
{
    std::filesystem::copy_file(kDrawSources / "templates" / "hillflag.xsi", m_root / "hillflag.xsi");
    CMeshTemplate meshTemplate(1, "hillflag.xsi", nullptr);
    const std::string file = (m_root / "hillflag.xsi").string();
    meshTemplate.GetMeshData()->LoadMesh(file.c_str());
    // Without a mesh file the template has nothing to build from and keeps no render data.
    meshTemplate.AcquireResources();
    EXPECT_EQ(meshTemplate.FindShaderDefsGroup(nullptr), nullptr);
    meshTemplate.SetMeshFileName(file.c_str());
    meshTemplate.AcquireResources();
    ASSERT_NE(meshTemplate.FindShaderDefsGroup(nullptr), nullptr) << "the objects have batches to draw";
    EXPECT_FALSE(meshTemplate.FindShaderDefsGroup(nullptr)->batches.empty());
    meshTemplate.ReleaseResources();
    EXPECT_EQ(meshTemplate.FindShaderDefsGroup(nullptr), nullptr);
}
