// Shadow casters of the graphics-card lightmaps on the OpenGL device: which material groups
// throw shadows, one quad per triangle carrying the world corners, batches through the
// shared quad index buffer (also past its 10,922 quads), and the box taken once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "effects/PointLightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "core/EngineMode.h"
#include "render/EngineCore.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "tests/render/GlTestDevice.h"
#include "tools/GpuLightmapRendering.h"
#include "tools/GpuShadowCasters.h"

namespace gpushadowcasterstest
{

// One material group for FillCasterGroups: a run of consecutive triangles whose kind goes into the
// material's enabled field and whose castsShadow goes into lightmapShadow.
struct CasterGroup
{
    int32_t triangles;
    uint8_t kind;
    uint8_t castsShadow;
};

// Triangles over three shared vertices (corner k of triangle t at (t + k, k, 2 k), texture
// coordinates (k, 1 - k)), cut into the groups given.
void FillCasterGroups(CMeshGeometry& g, const std::vector<CasterGroup>& groups)
{
    int32_t total = 0;
    for (const CasterGroup& group : groups)
        total += group.triangles;
    // At most 16 distinct triangles (48 vertices) are made, however large the total, so the batch
    // test with thousands of triangles needs no more vertices than a small one.
    const int32_t vertexCount = 3 * std::min(total, 16);
    g.AllocateVertices(vertexCount, false);
    CMeshGeometryVertex* v = g.GetVertices();
    // Clears the whole vertex, so fields not set below are zero rather than leftover memory.
    std::memset(static_cast<void*>(v), 0, size_t(vertexCount) * sizeof(CMeshGeometryVertex));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        const int32_t t = i / 3;
        const int32_t k = i % 3;
        v[i].x = float(t + k);
        v[i].y = float(k);
        v[i].z = float(2 * k);
        v[i].u = float(k);
        v[i].v = float(1 - k);
    }
    // Triangles from the 17th on reuse the vertices of triangle t % 16: triangle 17 takes vertices
    // 3, 4 and 5, the same as triangle 1. With a smaller total, t % 16 is t itself, so no index
    // passes the vertices made.
    auto triangles = std::make_unique<uint16_t[]>(size_t(total) * 3);
    for (int32_t t = 0; t < total; ++t)
        for (int32_t k = 0; k < 3; ++k)
            triangles[size_t(t) * 3 + size_t(k)] = uint16_t((t % 16) * 3 + k);
    g.SetTriangles(total, std::move(triangles), nullptr);
    CMeshMaterial* first = nullptr;
    int32_t end = 0;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        // Each material stores the running end of its triangles, not its own count: groups of 2,
        // 3, 4 and 1 triangles end at 2, 5, 9 and 10. The chain must therefore stay in group
        // order.
        end += groups[i].triangles;
        auto* material = new CMeshMaterial(("group" + std::to_string(i)).c_str());
        material->endTriangle = end;
        material->enabled = groups[i].kind;
        material->lightmapShadow = groups[i].castsShadow;
        if (first == nullptr)
            first = material;
        else
            first->Append(material);
    }
    g.SetMaterials(first);
}

} // namespace gpushadowcasterstest

using namespace gpushadowcasterstest;

// Fixture holding the device, the lightmap run, one light and the objects the casters are built
// from. A test makes an object with AddObject, builds a caster on it with EnsureBuilt and counts
// its quads with Draw. Casters are locals of the test bodies, so they are gone before TearDown
// ends the run and stops the device.
class GpuShadowCastersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_device.Start("gpushadowcasters", 16, 16);
        // A fatal assertion inside Start returns only from Start, so SetUp has to check for it and
        // stop here itself.
        if (HasFatalFailure())
            return;
        const std::filesystem::path globals =
            std::filesystem::path(ENGINE_TEST_DATA_DIR) / ".." / ".." / "data" / "src" / "globals";
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", globals.string().c_str()));
        // TearDown runs even when SetUp fails, so this flag keeps it from unmounting a directory
        // that was never mounted.
        m_globalsMounted = true;
        gEngineGlobals.RenderingFeel->GPU_Lightmaps = 1;
        ASSERT_TRUE(BeginGpuLightmapRendering());
        m_light.GetLightSource().position[0] = 1.0f;
        m_light.GetLightSource().position[1] = 5.0f;
        m_light.GetLightSource().position[2] = 2.0f;
        m_light.GetLightSource().position[3] = 1.0f;
    }

    void TearDown() override
    {
        EndGpuLightmapRendering();
        // Objects go before templates because each holds a plain pointer to its template.
        m_objects.clear();
        m_templates.clear();
        if (m_globalsMounted)
            gFileSystem.UnmountDirectory("globals");
        m_device.Stop();
        gEngineMode = m_savedMode;
    }

    // The fixture owns the object and its template; the returned pointer is valid until TearDown.
    CMeshObject* AddObject(const std::vector<CasterGroup>& groups, const Matrix& world)
    {
        auto meshTemplate = std::make_unique<CMeshTemplate>(0, "caster", "templates\\caster.tmpdata");
        FillCasterGroups(*meshTemplate->GetMeshData(), groups);
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = meshTemplate.get();
        object->locationMatrix = object->renderMatrix = world;
        // A fixed box, not computed from the triangles or the world matrix.
        object->CachedBoundingBox = CBoundingBox(CVector3(-1, -1, -1), CVector3(1, 1, 1));
        CMeshObject* made = object.get();
        // Moving the unique_ptr leaves the template where it is, so the pointer stored in the
        // object stays valid, also when the vector grows.
        m_templates.push_back(std::move(meshTemplate));
        m_objects.push_back(std::move(object));
        return made;
    }

    // The quads the caster draws in one open frame.
    int32_t Draw(CGpuShadowCaster& caster)
    {
        // EXPECT, since a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(BeginScene(), 0);
        const int32_t quads = caster.RenderShadow(1, &m_light, 100.0f);
        EndScene();
        return quads;
    }

    GlTestDevice m_device;
    CPointLightObject m_light;

private:
    int32_t m_savedMode = 0;
    bool m_globalsMounted = false;
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

// Each triangle becomes a quad of 4 vertices and 6 indices, so 3 triangles give 12 vertices and 18
// indices.
TEST_F(GpuShadowCastersTest, AGroupOfThreeTrianglesDrawsEighteenIndicesOverTwelveVertices)
{
    CGpuMeshShadowCaster caster(AddObject({{3, 1, 1}}, Matrix::IDENTITY));
    EXPECT_FALSE(caster.built);
    caster.EnsureBuilt();
    ASSERT_TRUE(caster.built);
    ASSERT_EQ(caster.materials.size(), size_t(1));
    const CPrimitiveRange* range = caster.materials[0]->ranges;
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->GetIndexBuffer(), GetGpuLightmapRun().quadIndexBuffer);
    EXPECT_EQ(range->GetFirst(), 0);
    EXPECT_EQ(range->GetElementCount(), 18);
    EXPECT_EQ(range->GetVertexCount(), 12);
    EXPECT_EQ(caster.materials[0]->rawFormat0, kGpuShadowVertexFormat);
    EXPECT_EQ(caster.materials[0]->rawLayout0, 0);
    ASSERT_NE(caster.vertexBuffer, nullptr);
    EXPECT_EQ(Draw(caster), 3);
}

// In the last case the groups of 2 and 4 triangles, kinds 1 and 2, are drawn: two materials and 6
// quads. Kind 4 is left out despite its shadow flag, and the last group has no flag.
TEST_F(GpuShadowCastersTest, OnlyShadowCastingGroupsOfDrawnKindsMakeQuads)
{
    struct Case
    {
        std::vector<CasterGroup> groups;
        int32_t materials;
        int32_t quads;
    } cases[] = {
        {{{2, 0, 1}, {2, 3, 1}, {2, 4, 1}}, 0, 0},
        {{{2, 1, 0}, {2, 2, 0}}, 0, 0},
        {{{2, 1, 1}, {3, 4, 1}, {4, 2, 1}, {1, 5, 0}}, 2, 6},
    };
    for (const Case& c : cases)
    {
        CGpuMeshShadowCaster caster(AddObject(c.groups, Matrix::IDENTITY));
        caster.EnsureBuilt();
        // A caster with nothing to draw still counts as built; it just has no vertex buffer.
        EXPECT_TRUE(caster.built);
        EXPECT_EQ(int32_t(caster.materials.size()), c.materials);
        EXPECT_EQ(Draw(caster), c.quads);
        if (c.materials == 2)
        {
            // The second drawn group starts after the first one's two quads.
            EXPECT_EQ(caster.materials[1]->rawLayout0, 2 * kGpuShadowQuadBytes);
            // The second drawn group has 4 triangles, at 6 indices each.
            EXPECT_EQ(caster.materials[1]->ranges->GetElementCount(), 24);
        }
        else
            EXPECT_EQ(caster.vertexBuffer, nullptr);
    }
}

// With 10,922 quads in the index buffer, 10,927 triangles split into a full batch and one of 5.
TEST_F(GpuShadowCastersTest, AGroupPastTheSharedIndexBufferIsDrawnInBatches)
{
    CGpuMeshShadowCaster caster(AddObject({{kGpuQuadCount + 5, 1, 1}}, Matrix::IDENTITY));
    caster.EnsureBuilt();
    ASSERT_EQ(caster.materials.size(), size_t(2));
    EXPECT_EQ(caster.materials[0]->ranges->GetElementCount(), kGpuQuadIndexCount);
    EXPECT_EQ(caster.materials[0]->ranges->GetVertexCount(), 4 * kGpuQuadCount);
    EXPECT_EQ(caster.materials[1]->ranges->GetElementCount(), 5 * 6);
    EXPECT_EQ(caster.materials[1]->ranges->GetVertexCount(), 5 * 4);
    // The second batch starts at a byte offset into the vertex buffer, just past the quads of the
    // first.
    EXPECT_EQ(caster.materials[1]->rawLayout0, intptr_t(kGpuQuadCount) * kGpuShadowQuadBytes);
    EXPECT_EQ(Draw(caster), kGpuQuadCount + 5);
}

TEST_F(GpuShadowCastersTest, QuadsCarryTheWorldCornersAndKeepWhatTheyWereBuiltWith)
{
    Matrix world = Matrix::IDENTITY;
    // The translation sits in the fourth row, so the local corner (1, 1, 2) lands at (11, 21, 32).
    world.m[3][0] = 10.0f;
    world.m[3][1] = 20.0f;
    world.m[3][2] = 30.0f;
    CMeshObject* object = AddObject({{1, 1, 1}}, world);
    CGpuMeshShadowCaster caster(object);
    // Copied before EnsureBuilt, as the box is already taken when the caster is constructed.
    const CBoundingBox box = caster.worldBox;
    caster.EnsureBuilt();
    // Moving the object afterwards changes nothing the caster holds.
    object->renderMatrix = Matrix::IDENTITY;
    // Both the matrix and the box change, so a second EnsureBuilt that read the object again would
    // fail the checks below.
    object->CachedBoundingBox = CBoundingBox(CVector3(50, 50, 50), CVector3(60, 60, 60));
    caster.EnsureBuilt();
    EXPECT_EQ(caster.worldBox.min.x, box.min.x);
    ASSERT_NE(caster.vertexBuffer, nullptr);
    ASSERT_TRUE(caster.vertexBuffer->Lock(true));
    const auto* floats = reinterpret_cast<const float*>(caster.vertexBuffer->GetLockedPointer());
    ASSERT_NE(floats, nullptr);
    // The four vertices of a quad differ only in this pair; the rest of the triangle's data is
    // repeated in each.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int32_t v = 0; v < 4; ++v)
    {
        // Expected order: P0, P1, the quad corner, the texture coordinates (0, 1), (1, 0) and (2,
        // -1) of the three corners, then P2 followed by 1.
        const float* q = floats + v * kGpuShadowVertexFloats;
        // P0 (10, 20, 30), P1 (11, 21, 32), P2 (12, 22, 34, 1).
        const float expected[18] = {10, 20, 30, 11, 21, 32, corners[v][0], corners[v][1], 0, 1, 1, 0, 2, -1,
                                    12, 22, 34, 1};
        for (int32_t f = 0; f < 18; ++f)
            EXPECT_FLOAT_EQ(q[f], expected[f]) << "vertex " << v << " float " << f;
    }
    caster.vertexBuffer->Unlock();
}
