// AI map generation shapes: the ray-triangle test, box-top quads (plain, mirrored, turned,
// degenerate, snapped), the heights quads and meshes report on a vertical line, force ids,
// groups, the cheap contribution test, seeded colours and the per-object step.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/GameDebugFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshRecords.h"
#include "platform/CrtRandom.h"
#include "render/MeshMaterial.h"
#include "scene/ObjectManager.h"
#include "tests/render/MaterialTestBench.h"
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

namespace aimapgenshapestest
{
// The offset sits in the fourth row, so points are row vectors here. In a product such as rotation
// * translation the left matrix acts first: the box is turned, then moved.
Matrix ShapesTestTranslation(const CVector3& t)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// The determinant is x * y * z. A factor of -1 therefore mirrors (determinant -1), and a factor of
// 0 flattens the box to a sheet. The tests use both to reach the special cases of the box-top
// code.
Matrix ShapesTestScale(float x, float y, float z)
{
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// The tolerance is far below the 0.01 by which bounds widen, so a missing or doubled widening
// shows up. Keep test coordinates small: from 128 upwards neighbouring floats lie about 1.5e-5
// apart, which is more than the tolerance.
void ExpectShapesTestPoint(const CVector3& got, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

// Horizontal squares (two triangles each, in the template's own space) in one material group
// of the given collision kind, then the collision boxes.
void FillShapesTestGeometry(CMeshGeometry& g, const std::vector<CBoundingBox>& squares, int32_t obstacle,
                            const std::vector<CMeshCollisionBox>& boxes)
{
    const int32_t count = int32_t(squares.size());
    // Without squares the geometry gets no vertices, triangles or material at all. The collision
    // box case relies on this to prove that boxes are found on their own.
    if (count > 0)
    {
        g.AllocateVertices(count * 4, false);
        CMeshGeometryVertex* v = g.GetVertices();
        // The loop below writes just x, y and z, so the remaining vertex fields would otherwise
        // keep whatever the allocation left in them.
        std::memset(static_cast<void*>(v), 0, size_t(count) * 4 * sizeof(CMeshGeometryVertex));
        auto triangles = std::make_unique<uint16_t[]>(size_t(count) * 6);
        for (int32_t s = 0; s < count; ++s)
        {
            const CBoundingBox& b = squares[size_t(s)];
            const float corners[4][2] = {
                {b.min.x, b.min.z}, {b.max.x, b.min.z}, {b.max.x, b.max.z}, {b.min.x, b.max.z}};
            for (int32_t k = 0; k < 4; ++k)
            {
                v[s * 4 + k].x = corners[k][0];
                // Only the lower height of the box is used. A square is flat at min.y, whatever
                // max.y says.
                v[s * 4 + k].y = b.min.y;
                v[s * 4 + k].z = corners[k][1];
            }
            // Squares share no vertices, so square s owns indices s * 4 to s * 4 + 3. The indices
            // are 16 bits wide, which limits one geometry to 16384 squares.
            const uint16_t base = uint16_t(s * 4);
            // Both triangles share the diagonal from the (min x, min z) corner to the (max x, max
            // z) corner. The second square has base 4 and gives 4, 5, 6 and 4, 6, 7.
            const uint16_t corner[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                        base, uint16_t(base + 2), uint16_t(base + 3)};
            std::memcpy(&triangles[size_t(s) * 6], corner, sizeof(corner));
        }
        g.SetTriangles(count * 2, std::move(triangles), nullptr);
        auto* material = new CMeshMaterial("floor");
        // One material group spans all the triangles, two per square, so the collision kind passed
        // in applies to the whole geometry. Two squares end at triangle 4.
        material->endTriangle = count * 2;
        material->obstacle = obstacle;
        g.SetMaterials(material);
    }
    // This stands outside the branch above so that a geometry can have boxes without squares.
    for (const CMeshCollisionBox& box : boxes)
        g.AddCollisionBox(box);
}

// A mesh object whose local box is the box of its squares and collision boxes.
class ShapesTestMesh : public CMeshObject
{
public:
    // The box comes from the field, not from the template's geometry. AddMesh must fill localBox
    // before it asks for the global box.
    void GetMyBoundingBox(CBoundingBox& box) override { box = localBox; }
    CBoundingBox localBox;
};

// The extents are half sizes measured from the centre. A centre of (0, 1, 0) with halves (2, 1, 2)
// spans y from 0 to 2 and x and z from -2 to 2.
CMeshCollisionBox ShapesTestCollisionBox(const CVector3& centre, const CVector3& half)
{
    CMeshCollisionBox box;
    box.kind = 3;
    // The rotation is the identity. AddMesh grows the local box by centre plus and minus half
    // extents and ignores the rotation, so a turned box would need different handling there.
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(axes, axes + 9, box.rotation);
    box.centre[0] = centre.x;
    box.centre[1] = centre.y;
    box.centre[2] = centre.z;
    box.halfExtents[0] = half.x;
    box.halfExtents[1] = half.y;
    box.halfExtents[2] = half.z;
    return box;
}
} // namespace aimapgenshapestest

using namespace aimapgenshapestest;

// Each test runs with its own object manager and debug settings behind the engine's globals, and
// adds its shapes to `map`. The fixture owns the mesh objects and templates, while shapes and
// objects refer to them by plain pointers, so the clean-up order matters.
class AIMapGenShapesTest : public MaterialTestBench
{
protected:
    void SetUp() override
    {
        MaterialTestBench::SetUp();
        // The old pointers are kept before they are replaced, so that TearDown can put them back
        // for tests of other fixtures in the same process.
        m_savedManager = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        // The global points straight at the member, so a test switches an option by writing to
        // m_debug, with no further call.
        gEngineGlobals.GameDebugFeel = &m_debug;
        // Shapes draw their colours from this stream when they are made. A fixed seed makes the
        // runs repeatable.
        map.GenerationRandom.Seed(7);
    }

    void TearDown() override
    {
        // Things go in the reverse order of their references: shapes point at source objects, and
        // objects point at templates. Clearing the templates first would leave the objects with
        // dangling template pointers.
        map.Clear();
        m_objects.clear();
        m_templates.clear();
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        // The manager is destroyed after the objects are gone and while the global still names it.
        // The earlier manager comes back only then.
        m_manager.reset();
        gObjectManager = m_savedManager;
        MaterialTestBench::TearDown();
    }

    // A mesh object placed by `world`, its template of the collision type holding the squares
    // and collision boxes.
    CMeshObject* AddMesh(const char* name, int32_t collisionType, const Matrix& world,
                         const std::vector<CBoundingBox>& squares, int32_t obstacle = 1,
                         const std::vector<CMeshCollisionBox>& boxes = {})
    {
        auto meshTemplate = std::make_unique<CMeshTemplate>(0, "floor", "templates\\floor.tmpdata");
        meshTemplate->Collision_Type = collisionType;
        FillShapesTestGeometry(*meshTemplate->GetMeshData(), squares, obstacle, boxes);
        auto object = std::make_unique<ShapesTestMesh>();
        // The object merely borrows the template. It stays alive because m_templates takes it over
        // below and is cleared after m_objects.
        object->objectTemplate = meshTemplate.get();
        // Expand only grows a box, so it has to start from the reset state. Otherwise its earlier
        // contents would remain part of the result.
        object->localBox.Reset();
        for (const CBoundingBox& square : squares)
            object->localBox.Expand(square);
        for (const CMeshCollisionBox& box : boxes)
            object->localBox.Expand(CBoundingBox(
                CVector3(box.centre[0] - box.halfExtents[0], box.centre[1] - box.halfExtents[1],
                         box.centre[2] - box.halfExtents[2]),
                CVector3(box.centre[0] + box.halfExtents[0], box.centre[1] + box.halfExtents[1],
                         box.centre[2] + box.halfExtents[2])));
        std::strncpy(object->Name, name, sizeof(object->Name) - 1);
        // Ids count up from 100 by the number of objects made so far in the test: the first mesh
        // gets 100, the third 102.
        object->id = 100 + int32_t(m_objects.size());
        // The location and render matrices get the same value, and so do their inverses below. The
        // placement is then the same whichever pair the code under test reads.
        object->locationMatrix = object->renderMatrix = world;
        object->inverseLocationMatrix = object->inverseRenderMatrix = world.InverseMatrix();
        // This has to come after the matrices and the local box are set, because the world box is
        // derived from them.
        object->UpdateGlobalBoundingBox();
        // The raw pointer is taken before the move, which leaves `object` null. It stays valid
        // until TearDown: when the vector grows it moves the owning pointers, not the objects.
        CMeshObject* made = object.get();
        m_templates.push_back(std::move(meshTemplate));
        m_objects.push_back(std::move(object));
        return made;
    }

    // The map keeps the shape, so the result is valid until map.Clear(). Null means either that no
    // shape was made or that it was not a quad, and callers check for it before use.
    CAIMapGenQuadShape* BoxTop(const CBoundingBox& box, const Matrix& world, CBaseObject* source = nullptr)
    {
        return dynamic_cast<CAIMapGenQuadShape*>(map.AddBoxTopShape(AIMAP_WALKABLE_FLAT, box, world, source));
    }

    CAIMap map;
    CGameDebugFeel m_debug;

private:
    CObjectManager* m_savedManager = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    // Declared before m_objects because members are destroyed in reverse order. The objects
    // therefore go before their templates even without the explicit clearing in TearDown.
    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

TEST(AIMapGenRayTriangle, HitsBothFacesAndMissesOutsideOrParallel)
{
    // A right triangle in the plane y = 0, covering x >= 0, z >= 0 and x + z <= 4. The probe at
    // (3, 3) has a sum of 6 and misses, while (1, 1) lies inside.
    const CVector3 a(0, 0, 0);
    const CVector3 b(0, 0, 4);
    const CVector3 c(4, 0, 0);
    // t is the signed distance along the direction, so a hit behind the origin counts too. From y
    // = -2 looking down, the plane is reached at t = -2.
    struct Case
    {
        const char* what;
        CVector3 origin;
        CVector3 direction;
        bool hit;
        float t;
    };
    const Case cases[] = {
        {"down onto it from above", {1, 5, 1}, {0, -1, 0}, true, 5.0f},
        {"down from below: the hit lies behind", {1, -2, 1}, {0, -1, 0}, true, -2.0f},
        {"up from below (the other face)", {1, -3, 1}, {0, 1, 0}, true, 3.0f},
        {"on the hypotenuse's far side", {3, 5, 3}, {0, -1, 0}, false, 0.0f},
        {"beside the first edge", {-0.5f, 5, 1}, {0, -1, 0}, false, 0.0f},
        {"parallel to the plane", {1, 5, 1}, {1, 0, 0}, false, 0.0f},
        {"within the plane, parallel", {1, 0, 1}, {0, 0, 1}, false, 0.0f},
    };
    for (const Case& k : cases)
    {
        // A value no case can produce, so that a write on a miss is noticed.
        float t = 12345.0f;
        EXPECT_EQ(IntersectRayTriangle(k.origin, k.direction, t, a, b, c), k.hit) << k.what;
        if (k.hit)
            EXPECT_NEAR(t, k.t, 1e-5f) << k.what;
        else
            EXPECT_EQ(t, 12345.0f) << k.what << ": t is written only on a hit";
    }
}

TEST_F(AIMapGenShapesTest, AxisAlignedBoxGivesItsTopFaceWithSnappedWidenedBounds)
{
    CAIMapGenQuadShape* quad = BoxTop(CBoundingBox(CVector3(0, 0, 0), CVector3(2, 1, 4)), Matrix::IDENTITY);
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(map.Shapes.size(), 1u);
    EXPECT_EQ(map.Shapes[0].get(), quad);
    // The corners run along z first and then along x. That order makes the normal point up: (0, 0,
    // 4) cross (2, 0, 4) is (0, 8, 0).
    ExpectShapesTestPoint(quad->Corners[0], 0, 1, 0, "P0");
    ExpectShapesTestPoint(quad->Corners[1], 0, 1, 4, "P1");
    ExpectShapesTestPoint(quad->Corners[2], 2, 1, 4, "P2");
    ExpectShapesTestPoint(quad->Corners[3], 2, 1, 0, "P3");
    // A flat quad has no height of its own, so its bounds reach 0.1 below the surface, from 0.9 to
    // 1.0. In x and z they are 0.01 wider on each side.
    ExpectShapesTestPoint(quad->Bounds.min, -0.01f, 0.9f, -0.01f, "bounds min");
    ExpectShapesTestPoint(quad->Bounds.max, 2.01f, 1.0f, 4.01f, "bounds max");
    EXPECT_EQ(quad->Kind, AIMAP_WALKABLE_FLAT);
    EXPECT_EQ(quad->ForceId, -1);
    EXPECT_EQ(quad->Visited, 0);
    EXPECT_TRUE(quad->Overlaps.empty());
    EXPECT_EQ(quad->Layer, nullptr);

    CBaseObject marker;
    // The source is set after the shape was made, which shows that GetHeight reports the current
    // SourceObject and not one captured at construction.
    quad->SourceObject = &marker;
    // The height is both input and output: the best height so far goes in and can only be raised.
    // Starting far below the surface lets the hit at 1 show.
    float height = -100.0f;
    CBaseObject* source = nullptr;
    quad->GetHeight(CVector3(1, 5, 1), height, source);
    EXPECT_NEAR(height, 1.0f, 1e-5f);
    EXPECT_EQ(source, &marker);
}

TEST_F(AIMapGenShapesTest, MirroredAndTurnedBoxesStillGiveTheUpwardFace)
{
    const CBoundingBox box(CVector3(0, 0, 0), CVector3(2, 1, 4));

    // Mirrored in x: the determinant is negative, the corners come in reverse order.
    const Matrix mirrored = ShapesTestScale(-1, 1, 1);
    // The case is meaningful only if the matrix really mirrors, so this is checked before anything
    // else.
    ASSERT_LT(mirrored.Det(), 0.0f);
    CAIMapGenQuadShape* quad = BoxTop(box, mirrored);
    ASSERT_NE(quad, nullptr);
    // Mirroring sends the old fourth corner (2, 1, 0) to (-2, 1, 0), and reversing the order puts
    // it first. In the old order the normal would be (0, 0, 4) cross (-2, 0, 4), which points
    // down.
    ExpectShapesTestPoint(quad->Corners[0], -2, 1, 0, "mirrored P0 (was the fourth)");
    ExpectShapesTestPoint(quad->Corners[1], -2, 1, 4, "mirrored P1");
    ExpectShapesTestPoint(quad->Corners[2], 0, 1, 4, "mirrored P2");
    ExpectShapesTestPoint(quad->Corners[3], 0, 1, 0, "mirrored P3");
    float height = -100.0f;
    CBaseObject* source = nullptr;
    quad->GetHeight(CVector3(-1, 5, 1), height, source);
    EXPECT_NEAR(height, 1.0f, 1e-5f);

    // Turned 90 degrees about x, 180 degrees about x and 90 about z: whatever face points up
    // now is taken, its corners at the top of the placed box.
    const Matrix turns[] = {LoadXRotation(90.0f), LoadXRotation(180.0f), LoadZRotation(90.0f),
                            LoadXRotation(90.0f) * ShapesTestTranslation(CVector3(10, 3, -7))};
    for (const Matrix& turn : turns)
    {
        CBoundingBox placed;
        // The world box of the turned box gives the expected top without having to know which of
        // the six faces ended up there.
        placed.Expand(box, turn);
        CAIMapGenQuadShape* turned = BoxTop(box, turn);
        ASSERT_NE(turned, nullptr);
        // Corners snap to a grid of 0.1, which can move a coordinate by up to 0.05. The extra
        // 0.001 leaves room for rounding in the rotation.
        for (const CVector3& corner : turned->Corners)
            EXPECT_NEAR(corner.y, placed.max.y, 0.051f) << "a corner of the upward face";
        const CVector3 centre = placed.GetCenter();
        float h = -100.0f;
        CBaseObject* s = nullptr;
        turned->GetHeight(CVector3(centre.x, placed.max.y + 5.0f, centre.z), h, s);
        EXPECT_NEAR(h, placed.max.y, 0.051f);
    }
}

TEST_F(AIMapGenShapesTest, BoxWithoutAnUpwardFaceGivesNoShape)
{
    // A point box has no face with a normal at all; a box flattened to a vertical sheet has
    // none pointing up.
    EXPECT_EQ(BoxTop(CBoundingBox(CVector3(1, 1, 1), CVector3(1, 1, 1)), Matrix::IDENTITY), nullptr);
    // With x scaled to 0 the top face shrinks to a line without area, and the faces that keep an
    // area point sideways.
    EXPECT_EQ(BoxTop(CBoundingBox(CVector3(0, 0, 0), CVector3(2, 3, 4)), ShapesTestScale(0, 1, 1)), nullptr);
    // A refused box must leave nothing behind in the map, neither a null entry nor a half-made
    // shape.
    EXPECT_TRUE(map.Shapes.empty());
}

TEST_F(AIMapGenShapesTest, QuadCornersSnapToTheTenthGrid)
{
    // The last two heights, 1.04 and 0.96, lie on either side of 1.0 and both snap to it. The quad
    // is level only after snapping, and its bounds must follow the snapped corners.
    CAIMapGenQuadShape quad(AIMAP_WALKABLE_FLAT, CVector3(0.04f, 1.0f, 0.05f), CVector3(0.04f, 1.0f, 5.0f),
                            CVector3(5.0f, 1.04f, 5.0f), CVector3(5.0f, 0.96f, 0.05f), nullptr, map.GenerationRandom);
    EXPECT_FLOAT_EQ(quad.Corners[0].x, 0.0f) << "0.04 snaps down";
    EXPECT_FLOAT_EQ(quad.Corners[0].z, 0.1f) << "0.05 snaps up";
    EXPECT_FLOAT_EQ(quad.Corners[2].y, 1.0f);
    EXPECT_FLOAT_EQ(quad.Corners[3].y, 1.0f);
    EXPECT_FLOAT_EQ(quad.Corners[3].z, 0.1f);
    // Flat after snapping, so the box is 0.1 tall; x and z widen by 0.01.
    ExpectShapesTestPoint(quad.Bounds.min, -0.01f, 0.9f, 0.09f, "bounds min");
    // The bounds start from the snapped corners: z begins at 0.1 - 0.01 = 0.09, not at 0.05 -
    // 0.01.
    ExpectShapesTestPoint(quad.Bounds.max, 5.01f, 1.0f, 5.01f, "bounds max");

    // A sloped quad keeps its own height span.
    CAIMapGenQuadShape slope(AIMAP_WALKABLE_FLAT, CVector3(0, 0, 0), CVector3(0, 0, 5), CVector3(5, 2, 5),
                             CVector3(5, 2, 0), nullptr, map.GenerationRandom);
    // The extra 0.1 of depth is for level quads. This one already spans 0 to 2 and gets none.
    EXPECT_FLOAT_EQ(slope.Bounds.min.y, 0.0f);
    EXPECT_FLOAT_EQ(slope.Bounds.max.y, 2.0f);
}

TEST_F(AIMapGenShapesTest, QuadHeightIsTheSameFromAboveAndBelowAndOutsideChangesNothing)
{
    CBaseObject owner;
    // The surface rises by 2 over 5 units of x, so its height is 0.4 * x: 1.0 at x = 2.5 and 1.6
    // at x = 4.
    CAIMapGenQuadShape slope(AIMAP_WALKABLE_STAIRS, CVector3(0, 0, 0), CVector3(0, 0, 5), CVector3(5, 2, 5),
                             CVector3(5, 2, 0), &owner, map.GenerationRandom);
    // `start` is the height passed in. With a start of 3 over a surface at 1 the height stays 3,
    // yet the probe still counts as found and the source is written.
    struct Case
    {
        const char* what;
        CVector3 probe;
        float start;
        bool found;
        float expected;
    };
    const Case cases[] = {
        {"above the middle", {2.5f, 50, 2.5f}, -100, true, 1.0f},
        {"below the middle", {2.5f, -50, 2.5f}, -100, true, 1.0f},
        {"above the second triangle", {4, 9, 1}, -100, true, 1.6f},
        {"a lower surface never lowers the height", {2.5f, 9, 2.5f}, 3, true, 3.0f},
        {"outside in x", {5.5f, 9, 2.5f}, -100, false, -100.0f},
        {"outside in z", {2.5f, 9, -0.5f}, -100, false, -100.0f},
    };
    for (const Case& c : cases)
    {
        float height = c.start;
        CBaseObject* source = nullptr;
        slope.GetHeight(c.probe, height, source);
        EXPECT_NEAR(height, c.expected, 1e-4f) << c.what;
        EXPECT_EQ(source, c.found ? &owner : nullptr) << c.what;
    }
}

TEST_F(AIMapGenShapesTest, ForceIdsGroupsAndTheContributionTest)
{
    CBaseObject plain;
    plain.id = 41;
    std::strcpy(plain.Name, "Crate");
    CBaseObject placed;
    placed.id = 42;
    std::strcpy(placed.Name, "AIMapGenForceID=1234");
    CBaseObject clashed;
    clashed.id = 43;
    // The object manager's clash rule may number a taken name on; the leading number counts.
    std::strcpy(clashed.Name, "AIMapGenForceID=77_1");
    // The name has the prefix but no digits after it, so the id has to be used instead.
    CBaseObject broken;
    broken.id = 44;
    std::strcpy(broken.Name, "AIMapGenForceID=x");

    platform::CrtRandom& random = map.GenerationRandom;
    const CBoundingBox box(CVector3(0, 0, 0), CVector3(5, 1, 5));
    struct Case
    {
        const char* what;
        int32_t kind;
        CBaseObject* source;
        int32_t forceId;
    };
    // Just the flat dynamic kind looks at its source for a number. The same object that yields
    // 1234 there yields -1 for a plain flat shape.
    const Case cases[] = {
        {"a flat surface has none", AIMAP_WALKABLE_FLAT, &placed, -1},
        {"stairs have none", AIMAP_WALKABLE_STAIRS, &plain, -1},
        {"flat dynamic: the name's number", AIMAP_WALKABLE_FLAT_DYNAMIC, &placed, 1234},
        {"flat dynamic: the leading number of a renamed clash", AIMAP_WALKABLE_FLAT_DYNAMIC, &clashed, 77},
        {"flat dynamic without the name: the id", AIMAP_WALKABLE_FLAT_DYNAMIC, &plain, 41},
        {"flat dynamic with no number: the id", AIMAP_WALKABLE_FLAT_DYNAMIC, &broken, 44},
    };
    for (const Case& c : cases)
    {
        CAIMapGenMeshShape shape(c.kind, box, c.source, random);
        EXPECT_EQ(shape.ForceId, c.forceId) << c.what;
        EXPECT_EQ(shape.SourceObject, c.source) << c.what;
    }

    // Shapes a and c share the object named with 1234, while b falls back to its id 41. Grouping
    // needs an equal kind and an equal force id.
    CAIMapGenMeshShape a(AIMAP_WALKABLE_FLAT_DYNAMIC, box, &placed, random);
    CAIMapGenMeshShape b(AIMAP_WALKABLE_FLAT_DYNAMIC, box, &plain, random);
    CAIMapGenMeshShape c(AIMAP_WALKABLE_FLAT_DYNAMIC, box, &placed, random);
    CAIMapGenMeshShape flat(AIMAP_WALKABLE_FLAT, box, &placed, random);
    CAIMapGenMeshShape stairs(AIMAP_WALKABLE_STAIRS, box, &placed, random);
    // Its source differs from that of `flat`, but both shapes carry force id -1 and so belong
    // together.
    CAIMapGenMeshShape flat2(AIMAP_WALKABLE_FLAT, box, &plain, random);
    EXPECT_FALSE(a.IsSameGroup(b)) << "one kind, different force ids";
    EXPECT_TRUE(a.IsSameGroup(c));
    EXPECT_FALSE(flat.IsSameGroup(stairs)) << "different kinds";
    EXPECT_TRUE(flat.IsSameGroup(flat2)) << "ordinary shapes of one kind";

    // Mesh bounds widen by 0.01 in x and z only.
    ExpectShapesTestPoint(flat.Bounds.min, -0.01f, 0.0f, -0.01f, "mesh bounds min");
    ExpectShapesTestPoint(flat.Bounds.max, 5.01f, 1.0f, 5.01f, "mesh bounds max");
    struct Probe
    {
        const char* what;
        CVector3 point;
        float height;
        bool contributes;
    };
    // A point passes if it lies within the widened bounds in x and z, borders included, and not
    // below the box, and if the height found so far is not above the box. With a top of 1.0, a
    // height of 1.5 cannot be raised any more, while 1.0 still passes.
    const Probe probes[] = {
        {"inside, above", {2, 3, 2}, -10, true},
        {"on the widened border", {5.01f, 3, -0.01f}, -10, true},
        {"just outside in x", {5.02f, 3, 2}, -10, false},
        {"just outside in z", {2, 3, -0.02f}, -10, false},
        {"probe below the box", {2, -0.5f, 2}, -10, false},
        {"probe at the box's bottom", {2, 0, 2}, -10, true},
        {"height already above the box", {2, 3, 2}, 1.5f, false},
        {"height at the box's top", {2, 3, 2}, 1.0f, true},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(flat.CanContribute(p.point, p.height), p.contributes) << p.what;

    // The address of an ordinary object serves as a recognisable value here. It is not a layer and
    // must only be stored and compared, never used as one.
    flat.SetLayer(reinterpret_cast<CAIMapLayer*>(&plain));
    EXPECT_EQ(flat.Layer, reinterpret_cast<CAIMapLayer*>(&plain));
    // AddOverlap returns the number of overlaps after adding.
    EXPECT_EQ(flat.AddOverlap(&a), 1);
    EXPECT_EQ(flat.AddOverlap(&b), 2);
}

TEST_F(AIMapGenShapesTest, ColoursComeFromTheSeededStream)
{
    auto colours = [&](uint32_t seed)
    {
        // The map is emptied before reseeding, so that each run makes the same three shapes from
        // the same starting point.
        map.Clear();
        map.GenerationRandom.Seed(seed);
        std::vector<float> out;
        for (int32_t i = 0; i < 3; ++i)
        {
            CAIMapGenShape* shape =
                map.AddBoxTopShape(1, CBoundingBox(CVector3(0, 0, 0), CVector3(1, 1, 1)), Matrix::IDENTITY, nullptr);
            out.insert(out.end(), shape->Color, shape->Color + 4);
        }
        return out;
    };
    const std::vector<float> first = colours(1);
    EXPECT_EQ(colours(1), first) << "the same seed gives the same colours";
    EXPECT_NE(colours(2), first);
    // The stream's first draws with seed 1 are 41, 18467 and 6334.
    EXPECT_FLOAT_EQ(first[0], 41.0f / 32767.0f);
    // Each of the first three components takes one draw, in order, divided by 32767. The draws 41,
    // 18467 and 6334 become about 0.0013, 0.5636 and 0.1933.
    EXPECT_FLOAT_EQ(first[1], 18467.0f / 32767.0f);
    EXPECT_FLOAT_EQ(first[2], 6334.0f / 32767.0f);
    EXPECT_FLOAT_EQ(first[3], 1.0f);
}

TEST_F(AIMapGenShapesTest, MeshShapeFindsItsCollidingTrianglesAndBoxes)
{
    // A floor 6 x 6 at local height 0 and a raised 2 x 2 slab at 3, the object lifted by 10.
    const Matrix world = ShapesTestTranslation(CVector3(20, 10, 30));
    // In world space the floor covers x 17 to 23 and z 27 to 33 at height 10. The slab covers x 19
    // to 21 and z 29 to 31 at height 13.
    CMeshObject* floor = AddMesh("floor", 3, world,
                                 {CBoundingBox(CVector3(-3, 0, -3), CVector3(3, 0, 3)),
                                  CBoundingBox(CVector3(-1, 3, -1), CVector3(1, 3, 1))});
    CAIMapGenShape* shape = map.AddMeshShape(AIMAP_WALKABLE_FLAT, floor);
    ASSERT_NE(shape, nullptr);
    ExpectShapesTestPoint(shape->Bounds.min, 16.99f, 10.0f, 26.99f, "world box widened in x and z");
    ExpectShapesTestPoint(shape->Bounds.max, 23.01f, 13.0f, 33.01f, "world box widened in x and z");

    struct Case
    {
        const char* what;
        CVector3 probe;
        bool found;
        float height;
    };
    const Case cases[] = {
        {"over the floor", {22.5f, 40, 32.5f}, true, 10.0f},
        {"over the slab (the highest hit wins)", {20.5f, 40, 30.5f}, true, 13.0f},
        {"between floor and slab, under the slab", {20.5f, 11, 30.5f}, true, 13.0f},
        {"beside the object", {40, 40, 30}, false, -100.0f},
    };
    // The probe's own height is no ceiling: from y = 11, under the slab, the answer is still the
    // slab's 13.
    for (const Case& c : cases)
    {
        float height = -100.0f;
        CBaseObject* source = nullptr;
        shape->GetHeight(c.probe, height, source);
        EXPECT_NEAR(height, c.height, 1e-4f) << c.what;
        EXPECT_EQ(source, c.found ? floor : nullptr) << c.what;
    }

    // Triangles of a group that does not collide (kinds 0, 3 and 5) are not walked; the
    // collision boxes are, even without any triangle.
    for (const int32_t kind : {0, 3, 5})
    {
        CMeshObject* ghost = AddMesh("ghost", 3, world, {CBoundingBox(CVector3(-3, 0, -3), CVector3(3, 0, 3))}, kind);
        // The shape is made all the same. The collision kind matters when the triangles are
        // searched, not when the shape is added.
        CAIMapGenShape* ghostShape = map.AddMeshShape(AIMAP_WALKABLE_FLAT, ghost);
        float height = -100.0f;
        CBaseObject* source = nullptr;
        ghostShape->GetHeight(CVector3(21, 40, 31), height, source);
        EXPECT_EQ(height, -100.0f) << "collision kind " << kind;
        EXPECT_EQ(source, nullptr) << "collision kind " << kind;
    }
    // The box spans local heights 0 to 2. Lifted by 10, its top lies at 12.
    CMeshObject* boxed =
        AddMesh("boxed", 3, world, {}, 1, {ShapesTestCollisionBox(CVector3(0, 1, 0), CVector3(2, 1, 2))});
    CAIMapGenShape* boxShape = map.AddMeshShape(AIMAP_WALKABLE_FLAT, boxed);
    float height = -100.0f;
    CBaseObject* source = nullptr;
    boxShape->GetHeight(CVector3(20.5f, 40, 30.5f), height, source);
    EXPECT_NEAR(height, 12.0f, 1e-3f) << "the top of the collision box";
    EXPECT_EQ(source, boxed);
}

TEST_F(AIMapGenShapesTest, ObjectShapesFollowTheCollisionTypeAndLogOnlyWhenAsked)
{
    const CBoundingBox square(CVector3(-2, 1, -2), CVector3(2, 1, 2));
    struct Case
    {
        int32_t collisionType;
        const char* expected;
    };
    // Types 1 and 5 give the top of the object's box, and types 2, 3 and 6 its mesh. The other
    // types listed give nothing.
    const Case cases[] = {
        {0, "none"},  {1, "quad"}, {2, "mesh"}, {3, "mesh"},  {4, "none"},  {5, "quad"},
        {6, "mesh"},  {7, "none"}, {8, "none"}, {9, "none"},  {10, "none"}, {11, "none"},
    };
    m_debug.Report_AI_map_generation_stats = 1;
    for (const Case& c : cases)
    {
        const std::string name = "Mesh_type_" + std::to_string(c.collisionType);
        CMeshObject* object = AddMesh(name.c_str(), c.collisionType, Matrix::IDENTITY, {square});
        // Drops the shape of the previous case, so that Shapes[0] belongs to this object. The
        // objects themselves stay with the fixture.
        map.Clear();
        map.AddObjectShapes(AIMAP_WALKABLE_STAIRS, object);
        std::string made = "none";
        if (!map.Shapes.empty())
        {
            // Whatever is not a quad is counted as a mesh shape.
            made = dynamic_cast<CAIMapGenQuadShape*>(map.Shapes[0].get()) ? "quad" : "mesh";
            EXPECT_EQ(map.Shapes[0]->Kind, AIMAP_WALKABLE_STAIRS);
            EXPECT_EQ(map.Shapes[0]->SourceObject, object);
        }
        EXPECT_EQ(made, c.expected) << "Collision_Type " << c.collisionType;
        EXPECT_LE(map.Shapes.size(), 1u);
    }
    m_debug.Report_AI_map_generation_stats = 0;
    // Type 1 does produce a shape, so a missing log line here comes from the switched-off option
    // and not from a skipped object.
    CMeshObject* quiet = AddMesh("Quiet_mesh", 1, Matrix::IDENTITY, {square});
    map.AddObjectShapes(AIMAP_WALKABLE_FLAT, quiet);

    // The log has to be brought up to date before its text is read back.
    m_log.Sync();
    const std::string log = m_log.ReadLogBody();
    for (const Case& c : cases)
        EXPECT_NE(log.find("Processing mesh: Mesh_type_" + std::to_string(c.collisionType)), std::string::npos)
            << "every taken mesh is logged, with or without a shape";
    EXPECT_EQ(log.find("Quiet_mesh"), std::string::npos);
}
