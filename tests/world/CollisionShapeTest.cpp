// Collision shapes of static models: the triangle build (kept groups, compacted vertices,
// per-triangle materials, mirroring), the segment test with glass, and the box list.
#include "CollisionTestFixture.h"

#include "../core/ConsoleLogCapture.h"
#include "../mesh/geometry/MeshGeometrySamples.h"
#include "world/CollisionShape.h"
#include "world/ModelCollisionBody.h"

#include <cmath>
#include <random>

namespace
{

// A wall at z 100 (material 2), glass at z 50 (its own triangle materials), and a quad at
// z 20 without a collision type.
const std::vector<CollisionQuad> kWallBehindGlass = {
    {100.0f, 1, 2, 1, 1, 0x00},
    {50.0f, 4, CMeshMaterial::kNoEnvironmentMaterial, 1, 6, 0x05},
    {20.0f, 0, 3, 1, 1, 0x00},
};

// A fresh CCollisionHit per call keeps one query's results out of the next. The return value of
// TestSegment is dropped, so tests read the outcome from the hit field.
CCollisionHit Segment(CCollisionShape& shape, const CVector3& from, const CVector3& to, int32_t flags)
{
    CCollisionHit hit;
    shape.TestSegment(from, to, hit, flags);
    return hit;
}

} // namespace

// Google Test makes a new fixture object for each test, so mesh starts out unfilled. Within a
// test, BuildCollisionMesh may fill it again for another shape, as the build test does three
// times.
class CollisionShapeTest : public ::testing::Test
{
protected:
    CMeshGeometry mesh;
};

TEST_F(CollisionShapeTest, BuildKeepsCollidableGroupsAtATenth)
{
    BuildCollisionMesh(mesh, kWallBehindGlass);
    CTriangleMeshShape shape;
    EXPECT_FALSE(shape.Build(Matrix::IDENTITY, mesh));
    EXPECT_FALSE(shape.mirrored);
    EXPECT_EQ(shape.kind, SHAPE_TRIANGLE_MESH);
    // Two of the three quads have a collision type: 2 x 2 triangles and 2 x 4 vertices. The third
    // quad's four vertices are left out too, so the indices refer to the compacted array, not to
    // the mesh's own.
    EXPECT_EQ(shape.triangleCount, 4);
    EXPECT_EQ(shape.vertexCount, 8);
    ASSERT_EQ(shape.groups.GetCount(), 2);
    EXPECT_EQ(shape.groups[0].first, 0);
    // The end is exclusive: group 0 covers triangles 0 and 1, and group 1 starts at 2.
    EXPECT_EQ(shape.groups[0].end, 2);
    EXPECT_EQ(shape.groups[0].typeFlags, 1);
    EXPECT_EQ(shape.groups[0].solid, 1);
    EXPECT_EQ(shape.groups[0].material, 2);
    EXPECT_EQ(shape.groups[1].first, 2);
    EXPECT_EQ(shape.groups[1].end, 4);
    EXPECT_EQ(shape.groups[1].material, -1);
    // The shape as a whole answers with the first group's material 2, although the glass group has
    // -1.
    EXPECT_EQ(shape.GetMaterial(), 2);
    ASSERT_NE(shape.triangleMaterials, nullptr);
    // Triangle 2 is the first of the glass group. Its source byte 0x05 comes out as material 4.
    EXPECT_EQ(shape.triangleMaterials[2], 4);
    // Mesh coordinates are scaled by 0.1 on the way in: z 100 becomes 10, and the corner at x 50
    // becomes 5.
    EXPECT_FLOAT_EQ(shape.vertices[0].z, 10.0f);
    EXPECT_FLOAT_EQ(shape.vertices[1].x, 5.0f);
    for (int32_t t = 0; t < shape.triangleCount; ++t)
        EXPECT_NEAR(shape.normals[t].z, 1.0f, 1e-6f);

    // A one-sided group sets bit 7; a glass group of a special mode makes Build say so.
    BuildCollisionMesh(mesh, {{100.0f, 3, 1, 0, 0, 0}, {50.0f, 5, 1, 1, 2, 0}});
    CTriangleMeshShape special;
    // The return value reports the special mode, not success: the ordinary builds above and the
    // empty one below both return false.
    EXPECT_TRUE(special.Build(Matrix::IDENTITY, mesh));
    EXPECT_EQ(special.flags, SHAPE_SPECIAL_MODE);
    EXPECT_EQ(special.groups[0].typeFlags, 3 | CTriangleGroup::kModeBit | CTriangleGroup::kOneSided);
    EXPECT_EQ(special.groups[0].solid, 0);
    EXPECT_EQ(special.groups[1].solid, 0);
    // No quad here carries a material byte of its own, so the array is not allocated. Code that
    // reads triangleMaterials has to allow for null.
    EXPECT_EQ(special.triangleMaterials, nullptr);

    // Nothing collidable: no geometry, no hit.
    BuildCollisionMesh(mesh, {{100.0f, 0, 1, 1, 1, 0}});
    CTriangleMeshShape empty;
    EXPECT_FALSE(empty.Build(Matrix::IDENTITY, mesh));
    EXPECT_EQ(empty.triangleCount, 0);
    EXPECT_FALSE(Segment(empty, CVector3(0, 0, 0), CVector3(0, 0, 20), 0).hit);
}

TEST_F(CollisionShapeTest, GlassAndWallAlongOneSegment)
{
    BuildCollisionMesh(mesh, kWallBehindGlass);
    CTriangleMeshShape shape;
    shape.Build(Matrix::IDENTITY, mesh);
    const CVector3 from(1.0f, 1.0f, 0.0f);
    const CVector3 to(1.0f, 1.0f, 15.0f);

    // Through the glass: glass on the way, the wall still hit.
    CCollisionHit through = Segment(shape, from, to, SEGMENT_THROUGH_GLASS);
    EXPECT_EQ(through.hit, 1);
    EXPECT_TRUE(through.glassOnTheWay);
    EXPECT_FALSE(through.hitGlass);
    // Segment ends and hit points are in the shape's tenth units, but distance is in full units:
    // the wall lies 10 along the segment and is reported as 100, while point.z stays 10.
    EXPECT_FLOAT_EQ(through.distance, 100.0f);
    EXPECT_FLOAT_EQ(through.point.z, 10.0f);
    // The wall's triangle byte is 0, so its group's material 2 applies. The glass below takes its
    // 4 from the triangle instead.
    EXPECT_EQ(through.material, 2);
    EXPECT_EQ(through.triangleFlags, 1);

    // Without 0x20 and 0x80 the glass stops the segment, with its triangle's material.
    CCollisionHit glass = Segment(shape, from, to, 0);
    EXPECT_TRUE(glass.hitGlass);
    EXPECT_FALSE(glass.glassOnTheWay);
    EXPECT_FLOAT_EQ(glass.distance, 50.0f);
    EXPECT_EQ(glass.material, 4);

    // 0x80 skips glass without noting it.
    CCollisionHit skipped = Segment(shape, from, to, SEGMENT_SKIP_GLASS);
    EXPECT_FALSE(skipped.glassOnTheWay);
    EXPECT_FLOAT_EQ(skipped.distance, 100.0f);

    // A hit exactly at the segment's length counts; one beyond does not.
    EXPECT_EQ(Segment(shape, CVector3(1, 1, 5), CVector3(1, 1, 10), SEGMENT_SKIP_GLASS).hit, 1);
    // From 5.5 the wall is 4.5 away, but the segment reaches only 4.4.
    EXPECT_EQ(Segment(shape, CVector3(1, 1, 5.5f), CVector3(1, 1, 9.9f), SEGMENT_SKIP_GLASS).hit, 0);
    // Beside the quads nothing is hit.
    EXPECT_EQ(Segment(shape, CVector3(8, 1, 0), CVector3(8, 1, 15), 0).hit, 0);
}

TEST_F(CollisionShapeTest, BackFacesOfOneSidedGroupsAreCulledOnRequest)
{
    BuildCollisionMesh(mesh, {{100.0f, 1, 1, 0, 1, 0}});
    CTriangleMeshShape shape;
    shape.Build(Matrix::IDENTITY, mesh);
    // The quads face +z: a segment going -z sees their front.
    EXPECT_EQ(Segment(shape, CVector3(0, 0, 20), CVector3(0, 0, 0), SEGMENT_CULL_BACK_FACES).hit, 1);
    // Going +z, the segment runs along the normal and meets the back. The flag drops that hit;
    // without it, the next check shows that both sides count.
    EXPECT_EQ(Segment(shape, CVector3(0, 0, 0), CVector3(0, 0, 20), SEGMENT_CULL_BACK_FACES).hit, 0);
    EXPECT_EQ(Segment(shape, CVector3(0, 0, 0), CVector3(0, 0, 20), 0).hit, 1);
    // Non-solid groups are skipped with 0x10.
    BuildCollisionMesh(mesh, {{100.0f, 3, 1, 1, 1, 0}});
    CTriangleMeshShape soft;
    soft.Build(Matrix::IDENTITY, mesh);
    // Collision type 3 gives a group with solid 0. The quad is two-sided here, so only the solid
    // flag can account for the miss.
    EXPECT_EQ(Segment(soft, CVector3(0, 0, 0), CVector3(0, 0, 20), SEGMENT_SOLID_ONLY).hit, 0);
    EXPECT_EQ(Segment(soft, CVector3(0, 0, 0), CVector3(0, 0, 20), 0).hit, 1);
}

TEST_F(CollisionShapeTest, MirroredPlacementReversesWindingAndBounds)
{
    BuildCollisionMesh(mesh, {{100.0f, 1, 1, 0, 1, 0}});
    CTriangleMeshShape plain;
    // The bounds are handed over before Build, because Build carries them through the placement
    // matrix together with the vertices.
    plain.SetBounds(CBoundingBox(CVector3(-50, -50, 90), CVector3(50, 50, 100)));
    plain.Build(Matrix::IDENTITY, mesh);
    Matrix mirror = Matrix::IDENTITY;
    mirror.m[2][2] = -1.0f;
    CTriangleMeshShape mirrored;
    mirrored.SetBounds(CBoundingBox(CVector3(-50, -50, 90), CVector3(50, 50, 100)));
    mirrored.Build(mirror, mesh);
    EXPECT_TRUE(mirrored.IsMirrored());
    EXPECT_FALSE(plain.IsMirrored());
    // Negating z swaps the ends: 90..100 becomes -100..-90, so min and max have to be sorted
    // again. Bounds stay in full units, while the vertex below is at -10.
    EXPECT_FLOAT_EQ(mirrored.bounds.min.z, -100.0f);
    EXPECT_FLOAT_EQ(mirrored.bounds.max.z, -90.0f);
    EXPECT_FLOAT_EQ(mirrored.vertices[0].z, -10.0f);
    for (int32_t t = 0; t < plain.triangleCount; ++t)
    {
        // Same corners, reversed order.
        for (int32_t c = 0; c < 3; ++c)
        {
            const CVector3& a = plain.vertices[plain.indices[t * 3 + c]];
            // Corner c pairs with 2 - c: 0 with 2, 1 with 1. Negating z leaves the winding seen in
            // x and y unchanged, so without the reversal the computed normal would still point to
            // +z and back-face culling would drop the wrong side.
            const CVector3& b = mirrored.vertices[mirrored.indices[t * 3 + 2 - c]];
            EXPECT_FLOAT_EQ(a.x, b.x);
            EXPECT_FLOAT_EQ(a.z, -b.z);
        }
        // The face is mirrored with its placement: still away from the origin.
        EXPECT_NEAR(mirrored.normals[t].z, -plain.normals[t].z, 1e-6f);
    }
    EXPECT_EQ(Segment(mirrored, CVector3(0, 0, -20), CVector3(0, 0, 0), SEGMENT_CULL_BACK_FACES).hit, 1);
    EXPECT_EQ(Segment(mirrored, CVector3(0, 0, 0), CVector3(0, 0, -20), SEGMENT_CULL_BACK_FACES).hit, 0);
}

TEST_F(CollisionShapeTest, FlatTemplateBoxesBecomeThick)
{
    CBoundsShape shape;
    shape.SetBounds(CBoundingBox(CVector3(-5, 2, -1), CVector3(5, 2, 1)));
    // The box has no height, y 2 to 2, so 0.1 is added on both sides. The x extent of 10 is left
    // alone.
    EXPECT_FLOAT_EQ(shape.bounds.min.y, 1.9f);
    EXPECT_FLOAT_EQ(shape.bounds.max.y, 2.1f);
    EXPECT_FLOAT_EQ(shape.bounds.min.x, -5.0f);
    EXPECT_FALSE(shape.Build(Matrix::IDENTITY, mesh));
    CCollisionHit hit;
    // The segment passes straight through the box, yet a bounds shape reports no hit: it does not
    // answer segment tests.
    EXPECT_FALSE(shape.TestSegment(CVector3(0, 0, 0), CVector3(0, 10, 0), hit, 0));
    EXPECT_EQ(shape.GetMaterial(), 0);
}

TEST_F(CollisionShapeTest, DegenerateTrianglesAreReported)
{
    ConsoleLogCapture console;
    BuildCollisionMesh(mesh, {{100.0f, 1, 1, 1, 1, 0}});
    // Two equal corners leave a triangle without area. Its cross product is zero and cannot be
    // scaled to length 1, which Build logs. The capture above has to exist before Build runs.
    mesh.GetVertices()[2] = mesh.GetVertices()[1];
    CTriangleMeshShape shape;
    shape.Build(Matrix::IDENTITY, mesh);
    EXPECT_NE(console.ReadLogBody().find("FSM: Quads Normal magnitude !=1.0"), std::string::npos);
}

TEST_F(CollisionShapeTest, BoxListSegments)
{
    CMeshCollisionBox wall = meshsamples::UnturnedCollisionBox(1, 4);
    wall.centre[2] = 100.0f;
    wall.halfExtents[0] = wall.halfExtents[1] = wall.halfExtents[2] = 10.0f;
    mesh.AddCollisionBox(wall);
    CShapeList list;
    EXPECT_FALSE(list.Build(Matrix::IDENTITY, mesh));
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0]->tag, 4);
    EXPECT_EQ(list.entries[0]->type, 1);
    EXPECT_EQ(list.entries[0]->index, 0);
    EXPECT_TRUE(list.HasSpecialPrimitives());

    CModelCollisionBody body;
    // The body is given the address of a local list. The list is declared first and therefore
    // destroyed last, so the pointer stays valid for the body's lifetime.
    body.SetShape(&list);
    CCollisionHit hit;
    // From outside: the near face at 90 full units, normal against the segment.
    const CShapeListEntry* met =
        body.TestPrimitives(CVector3(0, 0, 0), CVector3(0, 0, 20), SEGMENT_WANT_NORMAL, hit);
    // The result points at the entry owned by the list, not at a copy, so it is good only as long
    // as that entry lives.
    ASSERT_EQ(met, list.entries[0].get());
    EXPECT_EQ(hit.hit, 1);
    EXPECT_FLOAT_EQ(hit.distance, 90.0f);
    EXPECT_FLOAT_EQ(hit.point.z, 9.0f);
    EXPECT_FLOAT_EQ(hit.normal.z, -1.0f);
    // From inside: distance 0.
    CCollisionHit inside;
    // z 10 is the box's centre, 100 in full units. A start inside still counts as a hit and still
    // gives a normal against the segment's direction.
    EXPECT_EQ(body.TestPrimitives(CVector3(0, 0, 10), CVector3(0, 0, 30), SEGMENT_WANT_NORMAL, inside), met);
    EXPECT_FLOAT_EQ(inside.distance, 0.0f);
    EXPECT_FLOAT_EQ(inside.normal.z, -1.0f);
    // Short of the box: nothing.
    CCollisionHit miss;
    // The segment ends at 80 full units, 10 short of the near face.
    EXPECT_EQ(body.TestPrimitives(CVector3(0, 0, 0), CVector3(0, 0, 8), 0, miss), nullptr);
    EXPECT_EQ(miss.hit, 0);
}

TEST_F(CollisionShapeTest, SkippingBlocksLeavesEveryAnswerAsItWas)
{
    // 40 quads stacked along z, so that blocks of triangles lie apart.
    std::vector<CollisionQuad> quads;
    // Every fifth quad is glass (type 4), the others are type 1. The quads lie 1 apart after
    // scaling, and the material is the quad's number, so comparing materials also compares which
    // quad was hit.
    for (int32_t i = 0; i < 40; ++i)
        quads.push_back(
            {10.0f * static_cast<float>(i), 1 + (i % 5 == 4 ? 3 : 0), static_cast<uint8_t>(i), 1, 6, 0});
    BuildCollisionMesh(mesh, quads);
    CTriangleMeshShape blocked;
    blocked.Build(Matrix::IDENTITY, mesh);
    // 80 triangles in 5 blocks, 16 to a block when evenly filled.
    ASSERT_EQ(blocked.blockBounds.size(), 5u);
    CTriangleMeshShape scanned;
    scanned.Build(Matrix::IDENTITY, mesh);
    // With no block bounds there is nothing to skip by, so this shape tests its triangles one
    // after another and serves as the reference.
    scanned.blockBounds.clear();
    // The fixed seed repeats the same segments on every run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-6.0f, 45.0f);
    for (int32_t i = 0; i < 200; ++i)
    {
        const CVector3 from(spread(random) * 0.1f, spread(random) * 0.1f, spread(random));
        const CVector3 to(spread(random) * 0.1f, spread(random) * 0.1f, spread(random));
        for (int32_t flags : {0, SEGMENT_THROUGH_GLASS, SEGMENT_FIRST_HIT_PER_GROUP})
        {
            const CCollisionHit a = Segment(blocked, from, to, flags);
            const CCollisionHit b = Segment(scanned, from, to, flags);
            ASSERT_EQ(a.hit, b.hit);
            // Compared exactly, not within a tolerance: skipping may save work but must not change
            // the arithmetic of a hit.
            EXPECT_EQ(a.distance, b.distance);
            EXPECT_EQ(a.material, b.material);
            EXPECT_EQ(a.glassOnTheWay, b.glassOnTheWay);
        }
    }
}
