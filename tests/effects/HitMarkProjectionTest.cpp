// Hit-mark projection: the mark's square cut from the faces of a mesh object (in its own
// space) or of the terrain (in world space) that face the shot, its frame, atlas cell and
// texture coordinates, the owners and faces that take no mark, and the batch limits.
#include "HitMarkFixture.h"
#include "TestFiles.h"

#include "core/EngineMode.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/BaseObject.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace
{
// One quad of a mesh: corners a, b, c, d make the triangles (a, b, c) and (c, b, d), which
// face the side (b - a) x (c - a) points to; its material's enabled and obstacle values.
struct Quad
{
    CVector3 a, b, c, d;
    // With these defaults a quad takes marks, so a test changes them just to have a surface
    // refused or accepted for another reason.
    uint8_t enabled = 1;
    int32_t obstacle = 1;
};

// A wall across z = 0 facing -z, over x and y from lo to hi.
Quad FrontWall(float lo, float hi)
{
    // For lo = -5 and hi = 5, (b - a) x (c - a) is (0, 10, 0) x (10, 0, 0) = (0, 0, -100), which
    // points to -z. Swapping b and c would turn the wall's back to the shots.
    return Quad{CVector3(lo, lo, 0.0f), CVector3(lo, hi, 0.0f), CVector3(hi, lo, 0.0f),
                CVector3(hi, hi, 0.0f)};
}

class HitMarkProjectionTest : public HitMarkFixture
{
protected:
    void TearDown() override
    {
        // Objects go before the templates they point to without owning. Both go before the base
        // class drops the texture manager, because the objects' mark lists still hold texture
        // references to give back.
        m_objects.clear();
        m_templates.clear();
        HitMarkFixture::TearDown();
    }

    // Builds a template in which each quad has four vertices of its own, two triangles and one
    // material, so neighbouring quads share no vertices. The returned reference stays valid when
    // more meshes are made, since the vector holds pointers and the template itself does not move.
    // Vertex numbers are 16 bits wide, which limits a mesh to 16384 quads.
    CMeshTemplate& MakeMesh(const std::vector<Quad>& quads)
    {
        auto owned = std::make_unique<CMeshTemplate>(1, "marked", nullptr);
        CMeshGeometry& g = *owned->GetMeshData();
        const int32_t n = int32_t(quads.size());
        g.AllocateVertices(n * 4, false);
        auto triangles = std::make_unique<uint16_t[]>(size_t(n) * 6);
        CMeshMaterial* first = nullptr;
        for (int32_t q = 0; q < n; ++q)
        {
            const CVector3 corners[4] = {quads[q].a, quads[q].b, quads[q].c, quads[q].d};
            for (int32_t k = 0; k < 4; ++k)
                g.GetVertices()[q * 4 + k] = {corners[k].x, corners[k].y, corners[k].z, 0, 0, 0, 0, 0};
            const auto base = uint16_t(q * 4);
            // The second triangle runs (c, b, d), so both wind the same way and face the same
            // side. Quad 1 has base 4 and gives 4, 5, 6 and 6, 5, 7.
            const uint16_t two[6] = {base,
                                     uint16_t(base + 1),
                                     uint16_t(base + 2),
                                     uint16_t(base + 2),
                                     uint16_t(base + 1),
                                     uint16_t(base + 3)};
            std::memcpy(triangles.get() + q * 6, two, sizeof(two));
            auto* material = new CMeshMaterial(("q" + std::to_string(q)).c_str());
            material->enabled = quads[q].enabled;
            material->obstacle = quads[q].obstacle;
            // One past the quad's last triangle: quad 0 ends at 2 and covers triangles 0 and 1,
            // quad 1 ends at 4. Materials must therefore be appended in the order of the quads.
            material->endTriangle = (q + 1) * 2;
            if (first)
                first->Append(material);
            else
                first = material;
        }
        // One byte per triangle goes along with the indices; make_unique sets them to zero.
        g.SetTriangles(n * 2, std::move(triangles), std::make_unique<uint8_t[]>(size_t(n) * 2));
        g.SetMaterials(first);
        m_templates.push_back(std::move(owned));
        return *m_templates.back();
    }

    // A square of cells x cells quads over the wall z = 0 from -half to half, facing -z.
    CMeshTemplate& MakeDenseWall(int32_t cells, float half)
    {
        // With 30 cells and half = 1 the step is 2 / 30 and the mesh has 900 quads with 3600
        // vertices. Corners keep FrontWall's order, so the quads face -z too.
        std::vector<Quad> quads;
        const float step = 2.0f * half / float(cells);
        for (int32_t i = 0; i < cells; ++i)
        {
            for (int32_t j = 0; j < cells; ++j)
            {
                const float x = -half + float(i) * step;
                const float y = -half + float(j) * step;
                quads.push_back(Quad{CVector3(x, y, 0), CVector3(x, y + step, 0), CVector3(x + step, y, 0),
                                     CVector3(x + step, y + step, 0)});
            }
        }
        return MakeMesh(quads);
    }

    // The matrix and its inverse are set together because marks are cut in the object's space, and
    // a stale inverse would carry the shot to the wrong place. The template is borrowed and must
    // outlive the object.
    CMeshObject& Place(CMeshTemplate& meshTemplate, const Matrix& at = Matrix::IDENTITY)
    {
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = at;
        object->inverseRenderMatrix = at.InverseMatrix();
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    // A shot straight at the front wall (along +z) at (x, y).
    static void ShootWall(CMeshObject& object, float x, float y, float size, int32_t columns = 1,
                          int32_t rows = 1)
    {
        // The surface normal points back at the shooter and the direction into the wall, so the
        // two are opposite for a square hit.
        object.hitMarks.AddMeshHitMark(&object, CVector3(x, y, 0.0f), CVector3(0.0f, 0.0f, -1.0f),
                                       CVector3(0.0f, 0.0f, 1.0f), size, "mark.tga", columns, rows, 0.0f);
    }

    // Area of the batch's triangles, and of their images in texture space.
    static double Area(const CHitMarkBatch& batch, bool texture)
    {
        // Triangle areas are added without sign, so overlapping triangles make the sum too large
        // instead of cancelling out. A whole mark of size 2 gives 4 on the surface and, with a
        // single atlas cell, 1 in texture space.
        double area = 0.0;
        for (int32_t i = 0; i + 2 < batch.indices.GetCount(); i += 3)
        {
            const HitMarkVertex& p = batch.vertices[batch.indices[i]];
            const HitMarkVertex& q = batch.vertices[batch.indices[i + 1]];
            const HitMarkVertex& r = batch.vertices[batch.indices[i + 2]];
            if (texture)
            {
                area += 0.5 * std::fabs(double(q.u - p.u) * (r.v - p.v) - double(q.v - p.v) * (r.u - p.u));
                continue;
            }
            const CVector3 e1(q.x - p.x, q.y - p.y, q.z - p.z);
            const CVector3 e2(r.x - p.x, r.y - p.y, r.z - p.z);
            const CVector3 c(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            area += 0.5 * std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
        }
        return area;
    }

    std::vector<std::unique_ptr<CMeshTemplate>> m_templates;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

TEST_F(HitMarkProjectionTest, AxesAcrossAnUpwardNormalUseXAsUp)
{
    CVector3 t;
    CVector3 b;
    // The first axis is the normal crossed with an up vector, the second the normal crossed with
    // the first. For this normal an up of (0, 1, 0) would give a zero vector, so x serves instead:
    // (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    ComputeHitMarkAxes(CVector3(0.0f, 1.0f, 0.0f), t, b);
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, -1.0f);
    EXPECT_EQ(b.x, -1.0f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
    ComputeHitMarkAxes(CVector3(0.0f, 0.0f, -1.0f), t, b);
    EXPECT_EQ(t.x, 1.0f) << "(0, 0, -1) x (0, 1, 0)";
    EXPECT_EQ(b.y, -1.0f) << "(0, 0, -1) x (1, 0, 0)";
}

TEST_F(HitMarkProjectionTest, SegmentsMeetPlanesWhereTheirSignedDistanceIsZero)
{
    HitMarkClipPlane plane;
    // Normal (0, 1, 0) and d = -2 make the signed distance y - 2, so the plane lies at y = 2.
    plane.normal[1] = 1.0f;
    plane.d = -2.0f;
    struct Case
    {
        CVector3 a, b;
        float y;
    };
    // The first segment has distances -2 and 2 and meets the plane half way. The second has 4 and
    // 1, both on one side, so the result lies on its extension: t = 4 / 3 and y = 6 - 4 = 2. The
    // third runs parallel, where dividing by the difference of the distances would divide by zero;
    // its own height comes back.
    const Case cases[] = {{CVector3(0, 0, 0), CVector3(0, 4, 0), 2.0f},
                          {CVector3(1, 6, 3), CVector3(1, 3, 3), 2.0f},
                          {CVector3(0, 5, 0), CVector3(7, 5, 0), 5.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(IntersectSegmentWithPlane(c.a, c.b, plane).y, c.y);
}

// A size-2 mark shot square on at a flat wall is a 2 x 2 square, turned by the drawn angle,
// its texture running 0..1 across it.
TEST_F(HitMarkProjectionTest, SquareShotAtAFlatWallIsTheWholeSquareTurnedByTheDrawnAngle)
{
    // A size-2 square reaches at most 1.42 from its centre at whatever angle, so this wall never
    // trims it and the areas below are exact.
    CMeshObject& wall = Place(MakeMesh({FrontWall(-5.0f, 5.0f)}));
    std::srand(5);
    // Replays the draws the projection will make from the same seed: first the alpha, then the
    // angle. The order matters, because a draw added or moved ahead of these in the projection
    // would shift both expected values.
    const int32_t alphaDraw = std::rand() & 0x7FFF;
    // Draws run from 0 to 32767, and at 0.010986663 degrees a step the largest comes to about 360
    // degrees, a full turn.
    const int32_t angleDraw = std::rand() & 0x7FFF;
    std::srand(5);
    ShootWall(wall, 0.0f, 0.0f, 2.0f);
    ASSERT_EQ(wall.hitMarks.GetMarkCount(), 1);
    const CHitMarkBatch& batch = *wall.hitMarks.GetBatch(0);
    EXPECT_GE(batch.indices.GetCount(), 6);
    EXPECT_NEAR(Area(batch, false), 4.0, 1e-4);
    EXPECT_NEAR(Area(batch, true), 1.0, 1e-4);
    // Maps the draw to 0.5 .. 1: 0 gives 0.5 and 32767 gives 1. The colour byte below cuts off the
    // fraction, so an alpha of 0.75 would be stored as 191.
    const float alpha = float(alphaDraw) / 65534.0f + 0.5f;
    EXPECT_EQ(batch.entries[0].alpha, alpha);
    EXPECT_EQ(batch.vertices[0].colour >> 24, uint32_t(int32_t(alpha * 255.0f)));

    // Normal (0, 0, -1): T = (1, 0, 0), B = (0, -1, 0); turned by theta about the normal,
    // u runs along -(T R) = (-c, -s, 0) and v along B R = (s, -c, 0), so the corner at
    // texture (0, 0) lies at P - W - U = (c - s, c + s, 0).
    const float theta = float(angleDraw) * 0.010986663f * kDegreesToRadians;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // The half size is 1, so the axes need no scaling. At theta = 0 the corner is (1, 1, 0), and
    // at 90 degrees, with c = 0 and s = 1, it is (-1, 1, 0).
    const CVector3 origin(c - s, c + s, 0.0f);
    // Cutting at the wall's diagonal adds vertices and fixes no order for them, so the corner is
    // looked up by its texture coordinates.
    bool found = false;
    for (const HitMarkVertex& v : batch.vertices)
    {
        EXPECT_GE(v.u, -1e-4f);
        EXPECT_LE(v.u, 1.0001f);
        EXPECT_EQ(v.z, 0.0f);
        if (std::fabs(v.u) < 1e-4f && std::fabs(v.v) < 1e-4f)
        {
            found = true;
            EXPECT_NEAR(v.x, origin.x, 1e-4f);
            EXPECT_NEAR(v.y, origin.y, 1e-4f);
        }
    }
    EXPECT_TRUE(found) << "a corner of the square is a vertex at texture (0, 0)";
}

TEST_F(HitMarkProjectionTest, AtlasCellsStartAtWholeColumnsAndRows)
{
    CMeshObject& wall = Place(MakeMesh({FrontWall(-5.0f, 5.0f)}));
    std::set<float> starts;
    for (int32_t seed = 1; seed <= 40; ++seed)
    {
        // Clear removes the batch as well, so batch 0 below holds the mark of this seed alone.
        wall.hitMarks.Clear();
        std::srand(uint32_t(seed));
        ShootWall(wall, 0.0f, 0.0f, 1.0f, 4, 2);
        const CHitMarkBatch& batch = *wall.hitMarks.GetBatch(0);
        // The starting values lie outside 0..1 on the far side, so the first vertex replaces them.
        float uMin = 2.0f, uMax = -1.0f, vMin = 2.0f, vMax = -1.0f;
        for (const HitMarkVertex& v : batch.vertices)
        {
            uMin = std::min(uMin, v.u);
            uMax = std::max(uMax, v.u);
            vMin = std::min(vMin, v.v);
            vMax = std::max(vMax, v.v);
        }
        EXPECT_NEAR(uMax - uMin, 0.25f, 1e-4f) << "a quarter of the width";
        EXPECT_NEAR(vMax - vMin, 0.5f, 1e-4f) << "half the height";
        // Snaps the left edge to the nearest quarter, which a float holds exactly, so rounding
        // noise cannot put one column into the set twice: 0.24999 and 0.25001 both become 0.25.
        const float cell = std::round(uMin * 4.0f) / 4.0f;
        EXPECT_NEAR(uMin, cell, 1e-4f);
        EXPECT_NEAR(vMin, std::round(vMin * 2.0f) / 2.0f, 1e-4f);
        starts.insert(cell);
    }
    // Holds only if the 40 seeds reach all four columns between them. Rows are checked above for
    // starting at a multiple of one half, but which rows occur is not collected.
    EXPECT_EQ(starts, (std::set<float>{0.0f, 0.25f, 0.5f, 0.75f}));
}

TEST_F(HitMarkProjectionTest, TheSameSeedMakesTheSameMark)
{
    CMeshObject& wall = Place(MakeMesh({FrontWall(-5.0f, 5.0f)}));
    // A second list keeps the two marks in separate batches while both use the wall's matrix. It
    // is a local, so it is gone before TearDown drops the textures.
    CHitMarkList other(&wall.renderMatrix);
    std::srand(1);
    ShootWall(wall, 0.3f, -0.2f, 1.5f, 2, 2);
    std::srand(1);
    other.AddMeshHitMark(&wall, CVector3(0.3f, -0.2f, 0.0f), CVector3(0.0f, 0.0f, -1.0f),
                         CVector3(0.0f, 0.0f, 1.0f), 1.5f, "mark.tga", 2, 2, 0.0f);
    const CHitMarkBatch& a = *wall.hitMarks.GetBatch(0);
    const CHitMarkBatch& b = *other.GetBatch(0);
    ASSERT_EQ(a.vertices.GetCount(), b.vertices.GetCount());
    ASSERT_GT(a.vertices.GetCount(), 0);
    // Compares the 24 bytes of every vertex bit for bit, so position, texture coordinates and
    // colour must agree without tolerance. The 2 x 2 atlas brings the choice of cell into the
    // comparison.
    EXPECT_EQ(std::memcmp(a.vertices.GetData(), b.vertices.GetData(), size_t(a.vertices.GetCount()) * 24), 0);
    EXPECT_EQ(a.entries[0].alpha, b.entries[0].alpha);
}

// The block x < 0, z > 0: its front face (z = 0) and its side face (x = 0) meet at an outer
// corner. Shot from the front right, both faces face the shot, and the mark goes round.
TEST_F(HitMarkProjectionTest, MarksGoRoundOuterCornersOnFacesThatFaceTheShot)
{
    const Quad front{CVector3(-5, -5, 0), CVector3(-5, 5, 0), CVector3(0, -5, 0), CVector3(0, 5, 0)};
    const Quad side{CVector3(0, -5, 0), CVector3(0, 5, 0), CVector3(0, -5, 5), CVector3(0, 5, 5)};
    CMeshObject& block = Place(MakeMesh({front, side}));
    // The shot runs along (-r, 0, r), and the faces look to -z and +x, so it meets both at a
    // cosine of about 0.707.
    const float r = std::sqrt(0.5f);
    std::srand(3);
    // The point lies 0.5 from the corner and the mark's half size is 1, so the square reaches past
    // the edge at any angle.
    block.hitMarks.AddMeshHitMark(&block, CVector3(-0.5f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, -1.0f),
                                  CVector3(-r, 0.0f, r), 2.0f, "mark.tga", 1, 1, 0.0f);
    ASSERT_EQ(block.hitMarks.GetMarkCount(), 1);
    const CHitMarkBatch& batch = *block.hitMarks.GetBatch(0);
    int32_t onSide = 0;
    for (const HitMarkVertex& v : batch.vertices)
    {
        EXPECT_LE(v.x, 1e-5f) << "nothing in the air beside the block";
        EXPECT_LE(v.z, 1.0001f) << "within the slab";
        // Vertices on the shared edge have x = 0 as well but belong to the front face too, so z
        // must exceed 0.01 to count as the side face.
        if (v.x == 0.0f && v.z > 0.01f)
            ++onSide;
    }
    EXPECT_GT(onSide, 0) << "part of the mark lies on the side face";
}

TEST_F(HitMarkProjectionTest, FacesMetAtAGrazingAngleTakeNothing)
{
    CMeshObject& wall = Place(MakeMesh({FrontWall(-5.0f, 5.0f)}));
    struct Case
    {
        float cosine;
        int32_t marks;
    };
    // The limit lies between 0.2, which is refused, and 0.21, which takes a mark. The negative
    // cosine is a shot from behind the wall.
    for (const Case& c : {Case{0.2f, 0}, Case{0.21f, 1}, Case{-0.9f, 0}})
    {
        wall.hitMarks.Clear();
        // A unit vector whose z is the cosine asked for, since the wall's normal is (0, 0, -1).
        // For 0.21 the x part is sqrt(1 - 0.0441), about 0.978.
        const CVector3 direction(std::sqrt(1.0f - c.cosine * c.cosine), 0.0f, c.cosine);
        wall.hitMarks.AddMeshHitMark(&wall, CVector3(0, 0, 0), CVector3(0, 0, -1), direction, 1.0f,
                                     "mark.tga", 1, 1, 0.0f);
        EXPECT_EQ(wall.hitMarks.GetMarkCount(), c.marks) << "cosine " << c.cosine;
    }
}

TEST_F(HitMarkProjectionTest, OwnersAndSurfacesWithoutMarksTakeNone)
{
    struct Case
    {
        const char* what;
        uint32_t typeBits;
        int32_t allow;
        uint8_t enabled;
        int32_t obstacle;
        int32_t destroyed;
        int32_t marks;
    };
    // The first row takes a mark, and the rows after it change the owner, the template or the
    // material. Values 4 and 5 of enabled depend on the object's Destroyed state, so 4 appears
    // with both states and gives opposite results.
    const Case cases[] = {
        {"plain mesh", 0, 1, 1, 1, 0, 1},
        {"character", TYPE_BASE_CHARACTER, 1, 1, 1, 0, 0},
        {"item", TYPE_ITEM, 1, 1, 1, 0, 0},
        {"template without hit marks", 0, 0, 1, 1, 0, 0},
        {"material never drawn", 0, 1, 0, 1, 0, 0},
        {"material of kind 3", 0, 1, 3, 1, 0, 0},
        {"destroyed-only material, intact", 0, 1, 4, 1, 0, 0},
        {"destroyed-only material, destroyed", 0, 1, 4, 1, 1, 1},
        {"intact-only material, destroyed", 0, 1, 5, 1, 1, 0},
        {"no obstacle", 0, 1, 1, 0, 0, 0},
        {"obstacle class 2", 0, 1, 1, 2, 0, 0},
        {"obstacle class 3", 0, 1, 1, 3, 0, 1},
    };
    for (const Case& c : cases)
    {
        Quad quad = FrontWall(-5.0f, 5.0f);
        quad.enabled = c.enabled;
        quad.obstacle = c.obstacle;
        CMeshTemplate& t = MakeMesh({quad});
        t.Allow_hit_marks = c.allow;
        CMeshObject& object = Place(t);
        // The bits are added, so those the object was constructed with stay set.
        object.typeBits |= c.typeBits;
        object.Destroyed = c.destroyed;
        ShootWall(object, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(object.hitMarks.GetMarkCount(), c.marks) << c.what;
    }
    // This wall would take a mark otherwise, so the setting alone refuses it. It does so before a
    // batch is opened, unlike a shot that finds no faces.
    rendering.Enable_decal_textures = 0;
    CMeshObject& wall = Place(MakeMesh({FrontWall(-5.0f, 5.0f)}));
    ShootWall(wall, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(wall.hitMarks.GetBatchCount(), 0) << "decals off";
}

// A placed object keeps its marks in its own space, and a shot that misses its faces leaves
// the batch it opened empty.
TEST_F(HitMarkProjectionTest, MeshMarksAreCutInTheObjectsOwnSpace)
{
    // The translation sits in row 3, so the object stands at (20, 0, 3) and a hit at that point
    // becomes (0, 0, 0) in its own space.
    Matrix at = Matrix::IDENTITY;
    at.m[3][0] = 20.0f;
    at.m[3][2] = 3.0f;
    CMeshObject& wall = Place(MakeMesh({FrontWall(-1.0f, 1.0f)}), at);
    wall.hitMarks.AddMeshHitMark(&wall, CVector3(20.0f, 0.0f, 3.0f), CVector3(0, 0, -1), CVector3(0, 0, 1),
                                 1.0f, "mark.tga", 1, 1, 0.0f);
    ASSERT_EQ(wall.hitMarks.GetMarkCount(), 1);
    for (const HitMarkVertex& v : wall.hitMarks.GetBatch(0)->vertices)
    {
        // Half the diagonal of a size-1 square is 0.7071. Vertices left in world space would have
        // x near 20 and fail here.
        EXPECT_LE(std::fabs(v.x), 0.71f);
        EXPECT_EQ(v.z, 0.0f);
    }
    // In the object's space this point is (-20, 0, 0), while the wall spans x from -1 to 1.
    wall.hitMarks.AddMeshHitMark(&wall, CVector3(0.0f, 0.0f, 3.0f), CVector3(0, 0, -1), CVector3(0, 0, 1),
                                 1.0f, "mark.tga", 1, 1, 0.0f);
    EXPECT_EQ(wall.hitMarks.GetMarkCount(), 1) << "20 units beside the wall: no faces";
}

TEST_F(HitMarkProjectionTest, GameModeCutsFromThePositionsKeptAfterTheVerticesAreReleased)
{
    std::vector<uint8_t> editorBytes;
    // The editor pass must come first, because it records the bytes the game pass is compared
    // with. Both use the same seed and the same shot.
    for (const bool game : {false, true})
    {
        SCOPED_TRACE(game ? "game" : "editor");
        CMeshTemplate& t = MakeMesh({FrontWall(-5.0f, 5.0f)});
        const TempFolder folder("hitmarkgame");
        const int32_t savedMode = gEngineMode;
        if (game)
        {
            // Released vertices must come back from a cache, so one is written first.
            ASSERT_TRUE(t.GetMeshData()->SaveXBN((folder.String() + "/wall.xsi").c_str()));
            gEngineMode = ENGINE_LOCAL_GAME;
            t.GetMeshData()->ReleaseVertexData(true, false);
            // Makes sure that the vertices are really gone, so the cut below cannot be reading
            // them.
            ASSERT_EQ(t.GetMeshData()->GetVertices(), nullptr);
        }
        CMeshObject& wall = Place(t);
        std::srand(9);
        ShootWall(wall, 0.5f, 0.5f, 2.0f);
        // The mode goes back right after the cut, so a failed check below cannot leave game mode
        // on for other tests.
        gEngineMode = savedMode;
        ASSERT_EQ(wall.hitMarks.GetMarkCount(), 1);
        const CHitMarkBatch& batch = *wall.hitMarks.GetBatch(0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(batch.vertices.GetData());
        // Copied as a vector, so the comparison covers the number of vertices as well as their
        // bytes.
        const std::vector<uint8_t> copy(bytes, bytes + size_t(batch.vertices.GetCount()) * 24);
        if (!game)
            editorBytes = copy;
        else
            EXPECT_EQ(copy, editorBytes);
    }
}

// A mark whose cut would take a batch beyond what 16-bit indices reach is not made at all:
// the batch goes back to where it was.
TEST_F(HitMarkProjectionTest, AMarkPastTheBatchVertexLimitIsRolledBack)
{
    // The wall's corners are 1.42 from the centre and a size-4 square covers a radius of 2 at any
    // angle, so nothing is clipped and the counts are exact: 961 vertices and 5400 indices.
    CMeshObject& wall = Place(MakeDenseWall(30, 1.0f));
    ShootWall(wall, 0.0f, 0.0f, 4.0f);
    ASSERT_EQ(wall.hitMarks.GetMarkCount(), 1);
    const CHitMarkBatch& fresh = *wall.hitMarks.GetBatch(0);
    EXPECT_EQ(fresh.vertices.GetCount(), 31 * 31) << "shared corners are welded";
    EXPECT_EQ(fresh.indices.GetCount(), 30 * 30 * 6);

    // Clear ends the batch that the reference above names, so it must not be used from here on;
    // the batch is opened and fetched anew.
    wall.hitMarks.Clear();
    const int32_t batchIndex = wall.hitMarks.FindOrAddBatch("mark.tga");
    CHitMarkBatch& batch = *wall.hitMarks.GetBatch(batchIndex);
    // Leaves room for 500 vertices, too few for the 961 of the large mark but plenty for the small
    // one at the end.
    const int32_t filled = CHitMarkList::kMaxBatchVertices - 500;
    for (int32_t i = 0; i < filled; ++i)
        batch.vertices.Append(HitMarkVertex{});
    for (uint16_t i : {0, 1, 2})
        batch.indices.Append(i);
    HitMarkEntry entry;
    // The entry's counts must match the filler just appended, because a batch finds the geometry
    // of its marks through them.
    entry.vertexCount = filled;
    entry.indexCount = 3;
    wall.hitMarks.AddEntry(batchIndex, entry);
    ShootWall(wall, 0.0f, 0.0f, 4.0f);
    EXPECT_EQ(wall.hitMarks.GetMarkCount(), 1);
    EXPECT_EQ(batch.vertices.GetCount(), filled);
    EXPECT_EQ(batch.indices.GetCount(), 3);
    // A mark that fits is still made.
    ShootWall(wall, 0.0f, 0.0f, 0.05f);
    // The small mark touches at most the four cells around the centre, so it fits in the room
    // left. This also shows that the refused mark did not close the batch.
    EXPECT_EQ(wall.hitMarks.GetMarkCount(), 2);
    for (uint16_t index : batch.indices)
        EXPECT_LT(index, batch.vertices.GetCount());
}

class TerrainHitMarkTest : public HitMarkProjectionTest
{
protected:
    void SetUp() override
    {
        HitMarkProjectionTest::SetUp();
        // Saved before the terrain is made, so that TearDown can restore the size whatever the
        // terrain does to it.
        m_savedCellSize = gTerrainCellSize;
        terrain = std::make_unique<CTerrain>();
        terrain->CreateTile(0, 0);
        tile = terrain->GetTile(0, 0);
    }
    void TearDown() override
    {
        tile = nullptr;
        // The tile's marks hold texture references, so the terrain must go before the base class
        // drops the texture manager.
        terrain.reset();
        gTerrainCellSize = m_savedCellSize;
        // A tile is 16 cells wide, so its size is worked out again from the restored cell size to
        // keep the two in step.
        gTerrainTileSize = 16.0f * m_savedCellSize;
        HitMarkProjectionTest::TearDown();
    }

    std::unique_ptr<CTerrain> terrain;
    // Borrowed from the terrain, and cleared before the terrain is destroyed.
    CTerrainTile* tile = nullptr;

private:
    float m_savedCellSize = 10.0f;
};

TEST_F(TerrainHitMarkTest, GroundMarksLieInWorldSpaceWithinTheirSlab)
{
    EXPECT_EQ(tile->hitMarks.GetTerrain(), terrain.get());
    LayGroundMark(tile->hitMarks, 25.0f, 0.0f, 35.0f, 2.0f, "mark.tga");
    ASSERT_EQ(tile->hitMarks.GetMarkCount(), 1);
    const CHitMarkBatch& batch = *tile->hitMarks.GetBatch(0);
    EXPECT_NEAR(Area(batch, false), 4.0, 1e-3);
    for (const HitMarkVertex& v : batch.vertices)
    {
        // Half the diagonal of a size-2 square is 1.4142, so the bound holds for any drawn angle.
        EXPECT_NEAR(v.x, 25.0f, 1.42f);
        EXPECT_NEAR(v.z, 35.0f, 1.42f);
        EXPECT_EQ(v.y, 0.0f);
    }
    // The slab is 0.6 either side of the point whatever the mark's size.
    struct Case
    {
        float height;
        float size;
        int32_t marks;
    };
    // At 0.55 the flat ground is within 0.6 of the point, at 0.65 above or below it is not. A slab
    // that grew to half the mark's size, 2 here, would take all three.
    for (const Case& c : {Case{0.55f, 4.0f, 1}, Case{0.65f, 4.0f, 0}, Case{-0.65f, 4.0f, 0}})
    {
        tile->hitMarks.Clear();
        LayGroundMark(tile->hitMarks, 25.0f, c.height, 35.0f, c.size, "mark.tga");
        EXPECT_EQ(tile->hitMarks.GetMarkCount(), c.marks) << "point at height " << c.height;
    }
}

TEST_F(TerrainHitMarkTest, CellsWithBothTrianglesMissingGiveNothing)
{
    // Cell (2, 3) holds the point (25, 35); the mark stays inside it.
    CTerrainCellRecord& cell = tile->GetCell(2, 3);
    // A size-1 mark reaches 0.71 from the point, well inside the 10-unit cell, so no neighbouring
    // cell adds to the area. The last case hides both triangles with the other diagonal.
    struct Case
    {
        uint16_t flags;
        double area;
    };
    const Case cases[] = {
        {0, 1.0},
        {CTerrainCellRecord::FLAG_HIDE_FIRST | CTerrainCellRecord::FLAG_HIDE_SECOND, 0.0},
        {CTerrainCellRecord::FLAG_DIAGONAL | CTerrainCellRecord::FLAG_HIDE_FIRST |
             CTerrainCellRecord::FLAG_HIDE_SECOND,
         0.0},
    };
    for (const Case& c : cases)
    {
        tile->hitMarks.Clear();
        cell.flags = c.flags;
        LayGroundMark(tile->hitMarks, 25.0f, 0.0f, 35.0f, 1.0f, "mark.tga");
        const CHitMarkBatch* batch = tile->hitMarks.GetBatch(0);
        ASSERT_NE(batch, nullptr) << "the batch is opened before the cut";
        EXPECT_NEAR(Area(*batch, false), c.area, 1e-3) << "flags " << c.flags;
        EXPECT_EQ(tile->hitMarks.GetMarkCount(), c.area > 0.0 ? 1 : 0);
    }
    cell.flags = 0;
}

TEST_F(TerrainHitMarkTest, ABatchTakesWholeMarksUntilItHolds4096Indices)
{
    const int32_t batchIndex = tile->hitMarks.FindOrAddBatch("mark.tga");
    CHitMarkBatch& batch = *tile->hitMarks.GetBatch(batchIndex);
    for (int32_t i = 0; i < 3; ++i)
        batch.vertices.Append(HitMarkVertex{});
    // The indices cycle through the same three vertices, making 1365 triangles. That fills the
    // index count while the vertex count stays far from its own limit.
    for (int32_t i = 0; i < 4095; ++i)
        batch.indices.Append(uint16_t(i % 3));
    HitMarkEntry entry;
    entry.vertexCount = 3;
    entry.indexCount = 4095;
    tile->hitMarks.AddEntry(batchIndex, entry);
    LayGroundMark(tile->hitMarks, 25.0f, 0.0f, 35.0f, 1.0f, "mark.tga");
    tile->hitMarks.UpdateFading();
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), 2) << "4095 indices still take a whole mark";
    // The limit is compared with what the batch holds before the cut, so a mark begun at 4095 is
    // added whole and carries the count past 4096.
    EXPECT_GT(batch.indices.GetCount(), 4096);
    const int32_t indices = batch.indices.GetCount();
    LayGroundMark(tile->hitMarks, 25.0f, 0.0f, 35.0f, 1.0f, "mark.tga");
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), 2) << "the next is refused";
    EXPECT_EQ(batch.indices.GetCount(), indices);
    // Once fading has removed the filler, there is room again.
    SetNow(121.0);
    // Both marks are older than the 20 s they last by now, so their indices go and the batch,
    // which stays open, is below the limit again.
    tile->hitMarks.UpdateFading();
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), 0);
    LayGroundMark(tile->hitMarks, 25.0f, 0.0f, 35.0f, 1.0f, "mark.tga");
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), 1);
}
} // namespace
