// The bundled hill and jumper drawn on the OpenGL device from their dotXSI sources, viewed
// as every camera of the engine views (right-handed, looking along -z): the hill's surfaces
// face up (seen from above they are drawn, from below they are culled) and the jumper's
// closed body shows from the front and from behind.
#include <gtest/gtest.h>

#include "core/Matrix.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "tests/mesh/MeshDrawGlFixture.h"

#include <filesystem>
#include <memory>
#include <string>

namespace bundleddrawtest
{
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

class BundledModelsDrawTest : public MeshDrawGlFixture
{
protected:
    // A template whose geometry is imported from a copy of the source (the import writes
    // its cache beside it).
    CMeshTemplate& Import(const char* file)
    {
        std::filesystem::copy_file(kDrawSources / "templates" / file, m_device.Root() / file);
        auto owned = std::make_unique<CMeshTemplate>(1, file, nullptr);
        owned->GetMeshData()->LoadMesh((m_device.Root() / file).string().c_str());
        EXPECT_GT(owned->GetMeshData()->GetTriangleCount(), 0) << file;
        owned->BuildRenderData();
        return Keep(std::move(owned));
    }

    // One object of the template alone in the frame, in plain red.
    void Draw(CMeshTemplate& meshTemplate, const Matrix& at)
    {
        ClearObjects();
        Place(meshTemplate, at, Vector(1.0f, 0.0f, 0.0f, 1.0f));
        DrawFrame(GlTestDevice::Handedness::Right);
    }

    // Whether the pixel over view point (x, y) was drawn.
    bool Drawn(float x, float y) { return PixelAt(x, y) == 0x0000FFu; }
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
    std::filesystem::copy_file(kDrawSources / "templates" / "hillflag.xsi", m_device.Root() / "hillflag.xsi");
    CMeshTemplate meshTemplate(1, "hillflag.xsi", nullptr);
    const std::string file = (m_device.Root() / "hillflag.xsi").string();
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
