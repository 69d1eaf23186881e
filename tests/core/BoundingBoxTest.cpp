// CBoundingBox and the free geometric routines: the empty box and growth, collisions and
// gaps, corner/edge/face/octant numbering, the slab ray tests (plain and four-lane), segments, the swept box,
// triangle overlap, distances and the ground-plane segment routines.
#include "core/BoundingBox.h"

#include "core/MathRoutines.h"
#include "core/Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace boundingboxtest
{

// Each side runs from 0 to 1, so expected gaps and ray parameters can be worked out by eye. It is
// shared and const, so a test that grows a box takes a copy first.
const CBoundingBox kUnit(CVector3(0, 0, 0), CVector3(1, 1, 1));

// A tolerance of 0 makes EXPECT_NEAR demand exact equality, which the tests use where results are
// copied or small exact values; the default leaves room for rounding. A failed component is
// reported and the others are still compared.
void ExpectBoxPoint(const CVector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// A plane is the four numbers of a*x + b*y + c*z + d = 0. They are compared as they stand, so the
// same plane scaled or turned round counts as a mismatch.
void ExpectPlane(const Vector& p, float a, float b, float c, float d, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p.x, a, tolerance);
    EXPECT_NEAR(p.y, b, tolerance);
    EXPECT_NEAR(p.z, c, tolerance);
    EXPECT_NEAR(p.w, d, tolerance);
}

// The squared distance from a line to the box by dense sampling (an upper bound).
float SampledLineDistance(const CBoundingBox& box, const CVector3& o, const CVector3& d, float from, float to)
{
    float best = INFINITY;
    // Both ends are sampled, 20001 points in all. Over -20 to 20 the step in t is 0.002, so the
    // true minimum can fall between two samples; callers may therefore only assert that an exact
    // result is not larger than this one.
    for (int i = 0; i <= 20000; ++i)
    {
        const float t = from + (to - from) * float(i) / 20000.0f;
        best = std::fmin(best, box.SquaredDistanceToPoint(o + d * t));
    }
    return best;
}

} // namespace boundingboxtest

using boundingboxtest::ExpectBoxPoint;
using boundingboxtest::ExpectPlane;
using boundingboxtest::kUnit;

// Growth works from inverted extents: with min at FLT_MAX and max at -FLT_MAX, the first point
// replaces both ends on each axis, so no separate first-point case is needed by callers.
TEST(BoundingBoxTest, EmptyBoxAndGrowth)
{
    CBoundingBox box;
    EXPECT_FALSE(box.IsValid());
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.z, -FLT_MAX);
    box.Expand(CVector3(3, -4, 5));
    EXPECT_TRUE(box.IsValid());
    ExpectBoxPoint(box.min, 3, -4, 5, 0);
    ExpectBoxPoint(box.max, 3, -4, 5, 0);
    // Only the ends that are exceeded move: min.x goes from 3 to -1 and max.y from -4 to 10, while
    // z stays at 5 on both sides.
    box.Expand(-1, 10, 5);
    ExpectBoxPoint(box.min, -1, -4, 5, 0);
    ExpectBoxPoint(box.max, 3, 10, 5, 0);
    box.Expand(CBoundingBox(CVector3(0, -9, 0), CVector3(0, 0, 9)));
    ExpectBoxPoint(box.min, -1, -9, 0, 0);
    ExpectBoxPoint(box.max, 3, 10, 9, 0);

    // An empty box given with a matrix changes nothing; a placed one grows by its corners.
    CBoundingBox placed = kUnit;
    placed.Expand(CBoundingBox(), LoadTranslation(10, 10, 10));
    ExpectBoxPoint(placed.max, 1, 1, 1, 0);
    // The matrix moves the unit box to 10..11 on x, and the union with 0..1 is 0..11. The gap
    // between the two boxes becomes part of the result.
    placed.Expand(kUnit, LoadTranslation(10, 0, 0));
    ExpectBoxPoint(placed.max, 11, 1, 1, 0);
    ExpectBoxPoint(placed.min, 0, 0, 0, 0);

    box.Reset();
    EXPECT_FALSE(box.IsValid());

    CBoundingBox scaled(CVector3(1, 2, 3), CVector3(4, 5, 6));
    // The operator scales the box it is called on as well as returning the result: scaled.min
    // reads 2, 4, 6 afterwards. Code that still needs the old box has to copy it before
    // multiplying.
    const CBoundingBox copy = scaled * 2.0f;
    ExpectBoxPoint(scaled.min, 2, 4, 6, 0);
    ExpectBoxPoint(copy.max, 8, 10, 12, 0);
    // The sphere radius is half the diagonal, sqrt(3) / 2 here. The XZ radius leaves height out:
    // sides 3 and 4 give a diagonal of 5 and a radius of 2.5, whatever the 100 on y.
    EXPECT_FLOAT_EQ(kUnit.GetBoundingSphereRadius(), 0.5f * std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(CBoundingBox(CVector3(0, 0, 0), CVector3(3, 100, 4)).GetXZRadius(), 2.5f);
    ExpectBoxPoint(CBoundingBox(CVector3(0, 0, 0), CVector3(2, 4, 6)).GetCenter(), 1, 2, 3, 0);
}

TEST(BoundingBoxTest, CollisionsAndGaps)
{
    // The box test is strict, so boxes that meet at x = 1 do not collide. The point tests come in
    // two kinds, one counting the surface as inside and one not; swapping them changes the answer
    // for points exactly on a face.
    const CBoundingBox neighbour(CVector3(1, 0, 0), CVector3(2, 1, 1));
    EXPECT_FALSE(kUnit.CollidesWithAABB(neighbour)); // sharing a face
    EXPECT_TRUE(kUnit.CollidesWithAABB(CBoundingBox(CVector3(0.5f, 0.5f, 0.5f), CVector3(2, 2, 2))));
    EXPECT_TRUE(kUnit.IsPointInside(CVector3(1, 1, 1))); // a corner is inside...
    EXPECT_TRUE(kUnit.IsPointInside(Vector(0, 0, 0, 1)));
    EXPECT_FALSE(kUnit.CollidesWithVector(CVector3(1, 1, 1))); // ...but does not collide
    EXPECT_TRUE(kUnit.CollidesWithVector(CVector3(0.5f, 0.5f, 0.5f)));
    EXPECT_FALSE(kUnit.IsPointInside(CVector3(1.001f, 0.5f, 0.5f)));
    // A column has two ranges and no height, which is why the box at y 500 to 600 is still hit.
    EXPECT_TRUE(kUnit.CollidesWithInfiniteColumn(0.5f, 0.7f, 0.2f, 0.3f));
    EXPECT_TRUE(
        CBoundingBox(CVector3(0, 500, 0), CVector3(1, 600, 1)).CollidesWithInfiniteColumn(0, 1, 0, 1));
    EXPECT_FALSE(kUnit.CollidesWithInfiniteColumn(2, 3, 0, 1));

    // Overlapping on x, 2 apart on y and 3 apart on z.
    const CBoundingBox apart(CVector3(0.5f, 3, -4), CVector3(3, 4, -3));
    // Per axis the gap is 0 when the ranges overlap. CalderinDistance adds the gaps, 0 + 2 + 3 =
    // 5, and MaxDistance takes the largest, 3; neither is the straight-line distance, which would
    // be sqrt(13). For the point (3, -1, 0.5) the gaps are 2, 1 and 0, giving 3 and 2.
    EXPECT_FLOAT_EQ(kUnit.CalderinDistance(apart), 5);
    EXPECT_FLOAT_EQ(kUnit.MaxDistance(apart), 3);
    EXPECT_FLOAT_EQ(apart.CalderinDistance(kUnit), 5);
    EXPECT_FLOAT_EQ(kUnit.CalderinDistance(CVector3(3, -1, 0.5f)), 3);
    EXPECT_FLOAT_EQ(kUnit.MaxDistance(CVector3(3, -1, 0.5f)), 2);
    EXPECT_FLOAT_EQ(kUnit.CalderinDistance(CVector3(0.5f, 0.5f, 0.5f)), 0);
}

TEST(BoundingBoxTest, EdgesFacesAndOctants)
{
    const CBoundingBox box(CVector3(1, 2, 3), CVector3(4, 6, 8));
    struct EdgeCase
    {
        int32_t i;
        CVector3 start;
        CVector3 vector;
    };
    // The numbering and the direction of each vector are both fixed. Edges 4, 6, 7 and 5 form a
    // loop round the z = 3 side: (1,2) to (1,6), to (4,6), to (4,2) and back to (1,2), so the
    // signs matter to anyone walking the outline.
    const EdgeCase edges[] = {
        {0, {1, 2, 3}, {0, 0, 5}},  {3, {4, 6, 3}, {0, 0, 5}},   {4, {1, 2, 3}, {0, 4, 0}},
        {5, {4, 2, 3}, {-3, 0, 0}}, {6, {1, 6, 3}, {3, 0, 0}},   {7, {4, 6, 3}, {0, -4, 0}},
        {8, {1, 2, 8}, {0, 4, 0}},  {11, {4, 6, 8}, {0, -4, 0}},
    };
    for (const EdgeCase& c : edges)
    {
        CVector3 start;
        CVector3 vector;
        box.GetEdge(c.i, start, vector);
        ExpectBoxPoint(start, c.start.x, c.start.y, c.start.z, 0);
        ExpectBoxPoint(vector, c.vector.x, c.vector.y, c.vector.z, 0);
    }
    // The outputs start at 9 so that a call which wrote nothing would show. Index 12 is one past
    // the last edge and must give a zero vector.
    CVector3 start(9, 9, 9);
    CVector3 vector(9, 9, 9);
    box.GetEdge(12, start, vector);
    ExpectBoxPoint(vector, 0, 0, 0, 0);

    const CVector3 centre = box.GetCenter();
    for (int32_t face = 0; face < 6; ++face)
    {
        // Substituting the box centre proves the side the normal faces, and substituting the
        // triangle's points proves that plane and triangle use the same face number. The
        // coordinates are small whole numbers, so the point check can ask for exactly zero.
        const Vector plane = box.GetFacePlane(face);
        EXPECT_GT(plane.dot3(centre) + plane.w, 0.0f) << face; // the normal points inside
        CVector3 points[3];
        box.GetFaceTriangle(face, points);
        for (const CVector3& p : points)
            EXPECT_EQ(plane.dot3(p) + plane.w, 0.0f) << face;
        // The second triangle lies on the same face.
        box.GetFaceTriangle(face + 6, points);
        for (const CVector3& p : points)
            EXPECT_EQ(plane.dot3(p) + plane.w, 0.0f) << face + 6;
    }
    // Face 0 is x = 1, since 1 * 1 - 1 = 0, with its normal towards larger x. Face 5 is z = 8,
    // since -8 + 8 = 0, with its normal towards smaller z.
    ExpectPlane(box.GetFacePlane(0), 1, 0, 0, -1, 0);
    ExpectPlane(box.GetFacePlane(5), 0, 0, -1, 8, 0);

    // The box is split at its centre, (2.5, 4, 5.5), and the number selects the lower or upper
    // half on each axis. Numbers outside 0 to 7 give an empty box, so a caller can test IsValid.
    const CBoundingBox octant = box.GetOctant(2);
    ExpectBoxPoint(octant.min, 1, 2, 5.5f, 0); // lower x, lower y, upper z
    ExpectBoxPoint(octant.max, 2.5f, 4, 8, 0);
    ExpectBoxPoint(box.GetOctant(5).min, 2.5f, 4, 3, 0); // upper x and y
    EXPECT_FALSE(box.GetOctant(8).IsValid());
    EXPECT_FALSE(box.GetOctant(-1).IsValid());
}

TEST(BoundingBoxTest, SpheresAndPlacedBoxes)
{
    const CBoundingBox box(CVector3(-1, -1, -1), CVector3(1, 1, 1));
    // Scaling a plane does not change the answer.
    for (float scale : {1.0f, 2.0f, 0.5f})
    {
        // The sphere round this box has radius sqrt(3), about 1.73. The centre is 5 in front of
        // the first plane, so the sphere clears it, but only 1 in front of the second. The scale
        // loop would fail if the plane's length were not divided out.
        EXPECT_TRUE(box.IsSphereInFrontOfPlane(Vector(0, 1, 0, 5) * scale));
        EXPECT_FALSE(box.IsSphereInFrontOfPlane(Vector(0, 1, 0, 1) * scale));
    }
    // The line at y = 1 is nearer to the centre than 1.73 and the one at y = 2 is not. At y = 2
    // the line also misses the box, but at heights between 1 and 1.73 it would meet the sphere and
    // still miss the box.
    EXPECT_TRUE(box.SphereIntersectsLine(CVector3(-5, 1, 0), CVector3(1, 0, 0)));
    EXPECT_FALSE(box.SphereIntersectsLine(CVector3(-5, 2, 0), CVector3(1, 0, 0)));

    const Matrix placed = LoadTranslation(10, 0, 0);
    // The result leads from the nearest point of the placed box to the given point, and is zero
    // inside. Placed at 10, the box spans 9 to 11 on x, so (14, 3, 0) gives 14 - 11 = 3 and 3 - 1
    // = 2.
    ExpectBoxPoint(box.VectorFromPoint(CVector3(10.5f, 0.2f, 0), placed), 0, 0, 0);
    ExpectBoxPoint(box.VectorFromPoint(CVector3(14, 3, 0), placed), 3, 2, 0);
    // Scaled rows make the placed box larger.
    Matrix large = Matrix::IDENTITY * 2.0f;
    // The last row is put back to (0, 0, 0, 1) so that only the three axis rows carry the factor
    // 2. The box then reaches x = 2, and the point at 5 is 3 away.
    large[3] = Vector(0, 0, 0, 1);
    ExpectBoxPoint(box.VectorFromPoint(CVector3(5, 0, 0), large), 3, 0, 0);
}

TEST(BoundingBoxTest, ConvexVolumes)
{
    const CVector3 beyond[3] = {{2, 0, 0}, {3, 1, 0}, {5, -9, 9}}; // all beyond max.x
    EXPECT_FALSE(kUnit.IntersectsConvexVolume(0, nullptr, 3, beyond));
    // Neither point is in the box, yet they lie on opposite sides of it, so no face separates them
    // and the answer is yes. The plane below changes it: the box's best corner has x = 0, and -0 -
    // 2 is negative, so the whole box is cut away.
    const CVector3 around[2] = {{-5, 0.5f, 0.5f}, {5, 0.5f, 0.5f}};
    EXPECT_TRUE(kUnit.IntersectsConvexVolume(0, nullptr, 2, around));
    const Vector plane(-1, 0, 0, -2); // x < -2
    EXPECT_FALSE(kUnit.IntersectsConvexVolume(1, &plane, 2, around));
    // An empty box is rejected even when there are no planes and no points that could reject it.
    EXPECT_FALSE(CBoundingBox().IntersectsConvexVolume(0, nullptr, 0, nullptr));
}

// A set of planes gives the verdict and the carried-over planes of the plane-by-plane test,
// to the bit: matrices that turn, scale and move, boxes on either side of a plane and on it
// (small whole numbers land corners exactly on planes), and any number of planes.
TEST(BoundingBoxTest, PlaneSetsAgreeWithThePlaneByPlaneTest)
{
    // A fixed seed repeats the same rounds on each run with a given library, so the round number
    // in a failure message is enough to find the case again.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> whole(-4, 4);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    // These two counters are not results of the code under test. They show at the end that the
    // random input really produced rejected boxes and exact ties; without them the comparisons
    // could agree on nothing but easy cases.
    int outside = 0;
    int onAPlane = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Matrix m = Matrix::IDENTITY;
        // The remainder picks the matrix: 0 keeps the identity, 1 turns and moves, 2 also scales
        // by 1.5. The plane count below is round % 12, and 12 is a multiple of 3, so each count
        // goes with one kind of matrix; changing either divisor changes the pairs covered.
        if (round % 3 != 0)
        {
            LoadComplexTransformation(m, CVector3(float(whole(random)), float(whole(random)), 0.5f),
                                      CVector3(angle(random), angle(random), angle(random)));
            if (round % 3 == 2)
                m = m * (Matrix::IDENTITY * 1.5f);
        }
        // 0 planes, a partial set, a full one and more than one set's worth.
        const int32_t count = round % 12;
        Vector planes[12];
        for (int32_t j = 0; j < count; ++j)
            planes[j] = Vector(float(whole(random)), float(whole(random)), float(whole(random)),
                               float(whole(random)));
        const CVector3 corner(float(whole(random)), float(whole(random)), float(whole(random)));
        // Adding 4 turns the range -4..4 into sizes 0 to 8. A box may thus be flat or a single
        // point, but max is never below min, so each one is valid.
        const CBoundingBox box(corner, corner + CVector3(float(whole(random) + 4), float(whole(random) + 4),
                                                         float(whole(random) + 4)));

        BoxPlaneSet set;
        BoxPlaneSetIntoSpace(set, m, count, planes);
        // The set keeps the first kCapacity planes and drops the rest, so a caller with more
        // planes must test the others separately.
        ASSERT_EQ(set.count, std::min(count, BoxPlaneSet::kCapacity));
        bool outsideOfSet = false;
        // Two verdicts are kept because the two functions see different input: the set test knows
        // just the planes that fitted, while IsInsidePlanes gets the full list.
        bool outsideOfAll = false;
        for (int32_t j = 0; j < count; ++j)
        {
            // The plane is brought into the box's own space, where the box is still axis-aligned,
            // so one corner per plane can decide.
            const Vector local = BoxPlaneIntoSpace(m, planes[j]);
            const bool beyond = BoxOutsidePlane(box, local);
            outsideOfAll |= beyond;
            // This skip has to follow the update of outsideOfAll. Planes beyond the set still
            // count for the full verdict, but have no lane to be compared with.
            if (j >= set.count)
                continue;
            outsideOfSet |= beyond;
            // Comparing bit patterns is stricter than comparing floats: 0 and -0 are equal as
            // floats but differ here. The set version must therefore do the same arithmetic as the
            // single-plane version, not just come close.
            EXPECT_EQ(bits(set.a[j]), bits(local.x)) << round << " plane " << j;
            EXPECT_EQ(bits(set.b[j]), bits(local.y)) << round << " plane " << j;
            EXPECT_EQ(bits(set.c[j]), bits(local.z)) << round << " plane " << j;
            EXPECT_EQ(bits(set.d[j]), bits(local.w)) << round << " plane " << j;
            // This picks the corner farthest along the normal: max where the component is zero or
            // positive, min where it is negative. For a normal (1, -2, 0) it is (max.x, min.y,
            // max.z). If that corner is exactly on the plane, the dot product equals -w and the
            // tie is counted.
            const float x = local.x < 0.0f ? box.min.x : box.max.x;
            const float y = local.y < 0.0f ? box.min.y : box.max.y;
            const float z = local.z < 0.0f ? box.min.z : box.max.z;
            onAPlane += local.x * x + local.y * y + local.z * z == -local.w;
        }
        // A wrong verdict ends the test at once, whereas a wrong coefficient above is only
        // recorded. IsInsidePlanes below takes the original planes together with the matrix, so it
        // also covers the step into the box's space.
        ASSERT_EQ(BoxOutsidePlaneSet(box, set), outsideOfSet) << round;
        ASSERT_EQ(box.IsInsidePlaneSet(set), !outsideOfSet) << round;
        ASSERT_EQ(box.IsInsidePlanes(count, planes, m), !outsideOfAll) << round;
        outside += outsideOfAll;
    }
    // These are lower bounds and not exact counts, because the standard leaves the distributions'
    // sequence, and the order in which constructor arguments are evaluated, to the implementation.
    EXPECT_GT(outside, 500);
    EXPECT_GT(onAPlane, 50);
}

// A box whose farthest corner lies on a plane is inside it; one float step further out it
// is not. Each of the six directions, with the plane in every lane of a set.
TEST(BoundingBoxTest, PlaneSetEdgesInEveryLane)
{
    const float edge = 2.0f;
    // Stepping towards 0 gives the largest float below 2. For the plane x - 2 a corner at 2 yields
    // exactly 0, which is inside, and a corner at this value yields about -1.2e-7, which is
    // outside. A tolerance in the test would hide that difference.
    const float beyond = std::nextafter(edge, 0.0f);
    struct Case
    {
        Vector plane; // keeps the far side of `edge` along one axis
        CBoundingBox onThePlane;
        CBoundingBox pastThePlane;
    };
    // The rows go through plus and minus x, y and z. A plus row depends on the box's max and a
    // minus row on its min: for -x - 2 the deciding corner is min.x = -2, which gives 0. A mix-up
    // of min and max on one axis fails in its own row.
    const Case cases[] = {
        {{1, 0, 0, -edge}, {{-5, 0, 0}, {edge, 1, 1}}, {{-5, 0, 0}, {beyond, 1, 1}}},
        {{-1, 0, 0, -edge}, {{-edge, 0, 0}, {5, 1, 1}}, {{-beyond, 0, 0}, {5, 1, 1}}},
        {{0, 1, 0, -edge}, {{0, -5, 0}, {1, edge, 1}}, {{0, -5, 0}, {1, beyond, 1}}},
        {{0, -1, 0, -edge}, {{0, -edge, 0}, {1, 5, 1}}, {{0, -beyond, 0}, {1, 5, 1}}},
        {{0, 0, 1, -edge}, {{0, 0, -5}, {1, 1, edge}}, {{0, 0, -5}, {1, 1, beyond}}},
        {{0, 0, -1, -edge}, {{0, 0, -edge}, {1, 1, 5}}, {{0, 0, -beyond}, {1, 1, 5}}},
    };
    // With a zero normal the plane's value is 1 at each finite corner, so it rejects no box used
    // in this loop. It fills the other lanes, leaving the verdict to the one lane under test.
    const Vector keepAll(0, 0, 0, 1);
    for (const Case& c : cases)
    {
        for (int32_t lane = 0; lane < BoxPlaneSet::kCapacity; ++lane)
        {
            SCOPED_TRACE(testing::Message() << "plane " << c.plane.x << " " << c.plane.y << " " << c.plane.z
                                            << ", lane " << lane);
            Vector planes[BoxPlaneSet::kCapacity];
            for (Vector& plane : planes)
                plane = keepAll;
            planes[lane] = c.plane;
            BoxPlaneSet set;
            // The count is lane + 1, so the plane under test is the last one in use and the lanes
            // after it are unused. An off-by-one in the count would drop exactly this plane.
            BoxPlaneSetIntoSpace(set, Matrix::IDENTITY, lane + 1, planes);
            EXPECT_TRUE(c.onThePlane.IsInsidePlaneSet(set));
            EXPECT_FALSE(c.pastThePlane.IsInsidePlaneSet(set));
            EXPECT_FALSE(BoxOutsidePlane(c.onThePlane, c.plane));
            EXPECT_TRUE(BoxOutsidePlane(c.pastThePlane, c.plane));
        }
    }

    // The lanes past the count reject nothing, not even a box reaching to infinity; an
    // invalid box is never inside.
    BoxPlaneSet none;
    // A null plane array is allowed when the count is 0. The infinite box is a harder check than
    // kUnit, because zero times infinity is NaN: unused lanes must not reject on such a value
    // either.
    BoxPlaneSetIntoSpace(none, LoadTranslation(3, 4, 5), 0, nullptr);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(
        CBoundingBox(CVector3(-INFINITY, -INFINITY, -INFINITY), CVector3(INFINITY, INFINITY, INFINITY))
            .IsInsidePlaneSet(none));
    EXPECT_TRUE(kUnit.IsInsidePlaneSet(none));
    EXPECT_FALSE(CBoundingBox().IsInsidePlaneSet(none));
}

TEST(BoundingBoxTest, RaySlabTest)
{
    struct Case
    {
        CVector3 origin;
        CVector3 direction;
        bool hit;
        float tNear;
        float tFar;
    };
    // Each axis gives a range of t and the hit is their overlap. From x = -1 with direction 1 the
    // range is 1 to 2; with direction 2 it is 0.5 to 1, so t counts in lengths of the direction,
    // not in units of distance. From x = 2 the range is -2 to -1, wholly behind the origin, and
    // that is a miss.
    const Case cases[] = {
        {{-1, 0.5f, 0.5f}, {1, 0, 0}, true, 1, 2},
        {{0.5f, 0.5f, 0.5f}, {1, 0, 0}, true, -0.5f, 0.5f}, // from inside
        {{-1, 2, 0.5f}, {1, 0, 0}, false, 0, 0},            // parallel, outside the y slab
        {{2, 0.5f, 0.5f}, {1, 0, 0}, false, 0, 0},          // pointing away
        {{-1, -1, -1}, {1, 1, 1}, true, 1, 2},
        {{-1, 0.5f, 0.5f}, {2, 0, 0}, true, 0.5f, 1},
    };
    for (const Case& c : cases)
    {
        float tNear;
        float tFar;
        EXPECT_EQ(kUnit.IntersectRay(c.origin, c.direction, tNear, tFar), c.hit);
        // After a miss the two parameters are not compared, so callers should not rely on them
        // then.
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(tNear, c.tNear);
            EXPECT_FLOAT_EQ(tFar, c.tFar);
        }
    }
    float tNear;
    float tFar;
    // The ray starts inside, so the near value is behind the origin and the far one ahead. Two
    // zero components must not disturb the one axis that moves.
    ASSERT_TRUE(kUnit.IntersectRay(CVector3(0.5f, 0.5f, 0.5f), CVector3(0, 0, 1), tNear, tFar));
    EXPECT_LT(tNear, 0.0f);
    EXPECT_GE(tFar, 0.0f);
}

TEST(BoundingBoxTest, FastRayTestAgreesWithTheSlabTest)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    const CBoundingBox box(CVector3(-1, -2, -0.5f), CVector3(2, 1, 3));
    int hits = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const CVector3 origin(coordinate(random), coordinate(random), coordinate(random));
        CVector3 direction(coordinate(random), coordinate(random), coordinate(random));
        // A zero component would have an infinite inverse. The random loop leaves such rays out,
        // and the fixed cases after it cover them.
        if (direction.x == 0 || direction.y == 0 || direction.z == 0)
            continue;
        const CVector3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
        float nearPlain;
        float farPlain;
        float nearFast;
        float farFast;
        const bool plain = box.IntersectRay(origin, direction, nearPlain, farPlain);
        const bool fast = box.IntersectRayFast(origin, inverse, nearFast, farFast);
        ASSERT_EQ(plain, fast) << i;
        if (plain)
        {
            ++hits;
            // The match is exact, not approximate. Multiplying by 1 / d can round differently from
            // dividing by d, so a change to the arithmetic of one routine has to be made in the
            // other too.
            EXPECT_EQ(nearPlain, nearFast);
            EXPECT_EQ(farPlain, farFast);
        }
    }
    EXPECT_GT(hits, 1000);

    // A zero direction component with the origin on that slab plane: the axis is ignored.
    float tNear;
    float tFar;
    // On y the origin is at 0 and the inverse is infinite, so one slab product is 0 * infinity,
    // which is NaN. On z the products are minus and plus infinity and set no limit. Only x is
    // left, with 1 to 2. With y = 5, as below, both products are minus infinity and the range is
    // empty.
    EXPECT_TRUE(kUnit.IntersectRayFast(CVector3(-1, 0, 0.5f), CVector3(1, INFINITY, INFINITY), tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, 1);
    EXPECT_FLOAT_EQ(tFar, 2);
    // Outside the slab it misses.
    EXPECT_FALSE(kUnit.IntersectRayFast(CVector3(-1, 5, 0.5f), CVector3(1, INFINITY, INFINITY), tNear, tFar));
}

TEST(BoundingBoxTest, SegmentsAndFaceNormals)
{
    // The two arguments are end points. The first segment reaches x = 0 on its way to 0.5; the
    // second stops at -0.5, before the box.
    EXPECT_TRUE(kUnit.IntersectsSegment(CVector3(-1, 0.5f, 0.5f), CVector3(0.5f, 0.5f, 0.5f)));
    EXPECT_FALSE(kUnit.IntersectsSegment(CVector3(-1, 0.5f, 0.5f), CVector3(-0.5f, 0.5f, 0.5f)));
    const CVector3 pair[2] = {{-1, 0.5f, 0.5f}, {1, 0, 0}};
    EXPECT_TRUE(kUnit.IntersectsRaySegment(pair));

    float t = -7;
    CVector3 point;
    Vector plane;
    // The end exactly on the surface: tNear = 1 is not a hit.
    EXPECT_FALSE(kUnit.IntersectSegment(CVector3(-1, 0.5f, 0.5f), CVector3(1, 0, 0), t, point, plane));
    // A miss leaves t as the caller set it, so a value from an earlier hit can survive; the return
    // value has to be checked first.
    EXPECT_EQ(t, -7.0f);
    // The third argument is a direction whose full length is the segment: it runs from x = -1 to 1
    // and enters at t = 1 / 2. The plane returned has the inward normal of the face, which here
    // points along the motion, not against it.
    ASSERT_TRUE(kUnit.IntersectSegment(CVector3(-1, 0.5f, 0.5f), CVector3(2, 0, 0), t, point, plane));
    EXPECT_FLOAT_EQ(t, 0.5f);
    ExpectBoxPoint(point, 0, 0.5f, 0.5f);
    ExpectPlane(plane, 1, 0, 0, 0);

    const CBoundingBox box(CVector3(2, 3, 4), CVector3(5, 6, 7));
    struct FaceCase
    {
        CVector3 p;
        bool found;
        Vector plane;
    };
    // The plane is laid through the given point and not through the face: at z = 7.0005 the last
    // number is 7.0005 although the face is at 7. A point 0.0005 off a face is accepted and one
    // 0.002 off is not.
    const FaceCase faces[] = {
        {{2, 4, 5}, true, {1, 0, 0, -2}},      {{5, 4, 5}, true, {-1, 0, 0, 5}},
        {{3, 3, 5}, true, {0, 1, 0, -3}},      {{3, 6, 5}, true, {0, -1, 0, 6}},
        {{3, 4, 4}, true, {0, 0, 1, -4}},      {{3, 4, 7.0005f}, true, {0, 0, -1, 7.0005f}},
        {{2.002f, 3.002f, 4.002f}, false, {}},
    };
    for (const FaceCase& c : faces)
    {
        Vector found(9, 9, 9, 9);
        EXPECT_EQ(box.GetFaceNormal(c.p, found), c.found);
        if (c.found)
            ExpectPlane(found, c.plane.x, c.plane.y, c.plane.z, c.plane.w);
        else
            ExpectPlane(found, 9, 9, 9, 9, 0);
    }
}

TEST(BoundingBoxTest, SweepAgainstTriangle)
{
    const CVector3 start(0, 0, 0);
    const CVector3 up(0, 1, 0);
    struct Case
    {
        float height; // of a large horizontal triangle over the box's top face
        bool hit;
        float t;
    };
    // The top face is at y = 1 and the motion is 1 up, so t is height - 1: 1.5 gives 0.5. A
    // slightly negative t is kept as a contact, which lets a box that has sunk in by 0.005 still
    // be stopped. At 0.98 the top no longer counts and the bottom, starting at y = 0, arrives at t
    // = 0.98.
    const Case cases[] = {
        {1.0f, true, 0.0f},      // already touching
        {0.995f, true, -0.005f}, // just behind
        {1.5f, true, 0.5f},      //
        {5.0f, false, 1.0f},     // no contact before the end
        {0.98f, true, 0.98f},    // 2 behind the top is too far behind: the bottom corners meet it
    };
    for (const Case& c : cases)
    {
        const CVector3 triangle[3] = {{-10, c.height, -10}, {30, c.height, -10}, {-10, c.height, 30}};
        Vector trianglePlane;
        // This point order gives the plane (0, -1, 0, height), with its normal facing down against
        // the upward motion. The sweep takes the plane ready-made, so it must belong to the same
        // triangle.
        PlaneFromTriangle(trianglePlane, triangle);
        Vector plane(9, 9, 9, 9);
        float t = -1;
        CVector3 point(9, 9, 9);
        EXPECT_EQ(kUnit.SweepAgainstTriangle(triangle, trianglePlane, start, up, plane, t, point), c.hit)
            << c.height;
        // On a miss t is set to 1, the whole motion, while the plane keeps the caller's values.
        EXPECT_NEAR(t, c.t, 1e-5f) << c.height;
        if (c.hit)
        {
            ExpectPlane(plane, trianglePlane.x, trianglePlane.y, trianglePlane.z, trianglePlane.w);
            EXPECT_NEAR(point.y, c.height, 1e-5f);
        }
        else
        {
            ExpectPlane(plane, 9, 9, 9, 9, 0);
        }
    }

    // An edge of a vertical triangle meets the box's top edge: the contact plane faces
    // against the motion.
    const CVector3 wall[3] = {{-5, 2, 0.5f}, {5, 2, 0.5f}, {0, 10, 0.5f}};
    // The wall's own normal lies along z, at right angles to the motion, so it cannot serve as the
    // contact plane.
    Vector wallPlane;
    PlaneFromTriangle(wallPlane, wall);
    Vector plane;
    float t;
    CVector3 point;
    const CVector3 motion(0, 2, 0);
    // The wall's lower edge is at y = 2 and the box top at 1, so a motion of 2 meets it at (2 - 1)
    // / 2 = 0.5. The plane is built from the contact: -y + 2 is zero at y = 2.
    ASSERT_TRUE(kUnit.SweepAgainstTriangle(wall, wallPlane, start, motion, plane, t, point));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    ExpectBoxPoint(point, 0, 2, 0.5f);
    EXPECT_LT(plane.dot3(motion), 0.0f);
    ExpectPlane(plane, 0, -1, 0, 2);

    // A triangle point running into a face.
    const CVector3 spike[3] = {{0.5f, 3, 0.5f}, {0.5f, 9, 10}, {10, 9, 0.5f}};
    Vector spikePlane;
    PlaneFromTriangle(spikePlane, spike);
    // The lowest point is at y = 3, which is 2 above the top face, and a motion of 4 gives t =
    // 0.5. The contact plane is that of the face, turned against the motion and laid through the
    // triangle's point.
    ASSERT_TRUE(kUnit.SweepAgainstTriangle(spike, spikePlane, start, CVector3(0, 4, 0), plane, t, point));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    ExpectBoxPoint(point, 0.5f, 3, 0.5f);
    ExpectPlane(plane, 0, -1, 0, 3);
}

TEST(BoundingBoxTest, TriangleAgainstBox)
{
    struct Case
    {
        CVector3 t[3];
        bool intersects;
    };
    // The past-a-corner case is the one that simple range checks cannot settle. Its points span
    // -1.3 to 2.3 on each axis, overlapping the box, but x + y + z is 3.3 at all three, while the
    // box's largest sum is 3 at (1, 1, 1).
    const Case cases[] = {
        {{{0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, -5, 5}}, true},          // one point inside
        {{{2, 0, 0}, {3, 1, 0}, {2, 1, 1}}, false},                   // beyond one face entirely
        {{{-10, 0.5f, -10}, {30, 0.5f, -10}, {-10, 0.5f, 30}}, true}, // a large triangle cutting through
        {{{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {2, 5, 5}}, true},       // an edge through the box
        {{{2.3f, 2.3f, -1.3f}, {-1.3f, 2.3f, 2.3f}, {2.3f, -1.3f, 2.3f}},
         false},                                               // past a corner, no common side
        {{{0.5f, 3, -5}, {0.5f, 3, 5}, {0.5f, 10, 0}}, false}, // above
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnit.IntersectsTriangle(c.t), c.intersects)
            << c.t[0].x << " " << c.t[0].y << " " << c.t[0].z;

    // The outcodes refer to a cube of side 1 centred on the origin, so the faces are at 0.5 and a
    // point exactly there is not outside. The plane through the edge x = y = 0.5 is x + y = 1, and
    // 0.6 + 0.6 lies beyond it; at the corner the sum 1.8 lies beyond 1.5.
    EXPECT_EQ(CubeFaceOutcode(CVector3(0.6f, -0.6f, 0)), 1 | 8);
    EXPECT_EQ(CubeFaceOutcode(CVector3(0.5f, 0.5f, -0.5f)), 0);
    EXPECT_EQ(CubeEdgeOutcode(CVector3(0.6f, 0.6f, 0)), 0x001);
    EXPECT_EQ(CubeEdgeOutcode(CVector3(0, -0.6f, -0.6f)), 0x800);
    EXPECT_EQ(CubeCornerOutcode(CVector3(0.6f, 0.6f, 0.6f)), 0x01);
    EXPECT_EQ(CubeCornerOutcode(CVector3(-0.6f, -0.6f, -0.6f)), 0x80);
    EXPECT_EQ(CubeCornerOutcode(CVector3(0, 0, 0)), 0);
}

TEST(BoundingBoxTest, Distances)
{
    CVector3 closest;
    // The point is 2 past the box on x and 2 before it on z, so the square is 4 + 4 = 8. The
    // closest point is the input clamped to the box on each axis.
    EXPECT_FLOAT_EQ(kUnit.SquaredDistanceToPoint(CVector3(3, 0.5f, -2), &closest), 8);
    ExpectBoxPoint(closest, 1, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(BoxSquaredDistance(CVector3(0.5f, 0.5f, 0.5f), 0, 1, 0, 1, 0, 1), 0);

    OrientedBoxRecord record = kUnit.GetOrientedBoxRecord();
    float l0;
    float l1;
    float l2;
    // The three values are the closest point measured from the box's centre along its axes: (1,
    // 0.5, 0) minus (0.5, 0.5, 0.5) is (0.5, 0, -0.5).
    EXPECT_FLOAT_EQ(OrientedBoxSquaredDistance(CVector3(3, 0.5f, -2), record, &l0, &l1, &l2), 8);
    EXPECT_FLOAT_EQ(l0, 0.5f);
    EXPECT_FLOAT_EQ(l1, 0.0f);
    EXPECT_FLOAT_EQ(l2, -0.5f);

    struct LineCase
    {
        CVector3 origin;
        CVector3 direction;
        float squared;
        float parameter;
    };
    // A parameter of -99 marks a row where the value is not compared, because a stretch of the
    // line is equally near. In the last row the gaps to the edge are 2 and 4, so the square is 4 +
    // 16 = 20. The row without a direction gives 3 * 4 = 12 and parameter 0.
    const LineCase lines[] = {
        {{-5, 3, 0.5f}, {1, 0, 0}, 4, -99},    // parallel to x, 2 above: any parameter over the box
        {{-5, 0.5f, 0.5f}, {1, 0, 0}, 0, -99}, // through the box
        {{3, 3, 3}, {0, 0, 0}, 12, 0},         // no direction: the origin's distance
        {{0, 2, 0.5f}, {1, -1, 0}, 0, 1},      // touches the edge x = y = 1 only
        {{3, 0, 5}, {0, 1, 0}, 20, -99},       // nearest to the edge at x = 1, z = 1
    };
    for (const LineCase& c : lines)
    {
        float parameter;
        const float squared = kUnit.SquaredDistanceToLine(c.origin, c.direction, &parameter, &l0, &l1, &l2);
        EXPECT_NEAR(squared, c.squared, 1e-4f) << c.origin.x;
        if (c.parameter != -99)
        {
            EXPECT_NEAR(parameter, c.parameter, 1e-5f);
        }
        // The parameter and the local point describe the same closest pair.
        const CVector3 onLine = c.origin + c.direction * parameter;
        // The box is axis-aligned, so its local values can be added straight to the centre. This
        // check also covers the rows whose parameter is left open, since whichever closest pair
        // was chosen must have the reported distance.
        const CVector3 onBox = record.centre + CVector3(l0, l1, l2);
        EXPECT_NEAR(onLine.distance2(onBox), squared, 1e-4f);
    }

    // Random lines: the result is what the closest pair gives, no sample is closer, and
    // no step along the allowed range gets closer either (the distance is convex).
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    const CBoundingBox box(CVector3(-1, -0.5f, 0), CVector3(2, 1, 0.25f));
    const auto at = [&](const CVector3& o, const CVector3& d, float t)
    { return box.SquaredDistanceToPoint(o + d * t); };
    for (int i = 0; i < 200; ++i)
    {
        const CVector3 o(coordinate(random), coordinate(random), coordinate(random));
        const CVector3 d(coordinate(random), coordinate(random), coordinate(random));
        const float step = 1e-3f;
        struct Range
        {
            float lo;
            float hi;
        };
        // The allowed parameters for line, ray and segment, in the same order as the calls chosen
        // by kind below; the two have to be changed together.
        const Range ranges[3] = {{-INFINITY, INFINITY}, {0, INFINITY}, {0, 1}};
        for (int kind = 0; kind < 3; ++kind)
        {
            float parameter;
            const float squared = kind == 0   ? box.SquaredDistanceToLine(o, d, &parameter)
                                  : kind == 1 ? box.SquaredDistanceToRay(o, d, &parameter)
                                              : box.SquaredDistanceToSegment(o, d, &parameter);
            // Rounding error grows with the squared distance, so the tolerance does as well, with
            // 1e-4 as its smallest value for lines close to the box.
            const float tolerance = 1e-4f * std::fmax(1.0f, squared);
            EXPECT_GE(parameter, ranges[kind].lo) << i << " " << kind;
            EXPECT_LE(parameter, ranges[kind].hi) << i << " " << kind;
            EXPECT_NEAR(at(o, d, parameter), squared, tolerance) << i << " " << kind;
            // Since the distance is convex in t, checking one small step on each side is enough to
            // rule out a better value further away. A step that leaves the range is skipped,
            // because a clamped result may well have a nearer point beyond its end.
            if (parameter - step >= ranges[kind].lo)
            {
                EXPECT_GE(at(o, d, parameter - step), squared - tolerance) << i << " " << kind;
            }
            if (parameter + step <= ranges[kind].hi)
            {
                EXPECT_GE(at(o, d, parameter + step), squared - tolerance) << i << " " << kind;
            }
        }
        const float line = box.SquaredDistanceToLine(o, d);
        // Sampling covers only -20 to 20 of the endless line, but it remains an upper bound, so
        // the comparison holds even if the true minimum lies elsewhere.
        EXPECT_LE(line, boundingboxtest::SampledLineDistance(box, o, d, -20, 20) + 1e-4f) << i;
        EXPECT_LE(box.SquaredDistanceToSegment(o, d),
                  boundingboxtest::SampledLineDistance(box, o, d, 0, 1) + 1e-4f)
            << i;
    }

    // Clamping: a ray pointing away uses its origin, a segment its nearer end.
    float parameter;
    // The origin is 2 from the face, giving 4 at parameter 0. The segment below runs from x = -5
    // to -3, so its far end is nearest: 3 away, giving 9 at parameter 1.
    EXPECT_FLOAT_EQ(kUnit.SquaredDistanceToRay(CVector3(3, 0.5f, 0.5f), CVector3(1, 0, 0), &parameter), 4);
    EXPECT_EQ(parameter, 0.0f);
    EXPECT_FLOAT_EQ(kUnit.SquaredDistanceToSegment(CVector3(-5, 0.5f, 0.5f), CVector3(2, 0, 0), &parameter),
                    9);
    EXPECT_EQ(parameter, 1.0f);
}

TEST(BoundingBoxTest, RaysAgainstTrianglesAndParallelograms)
{
    const CVector3 triangle[3] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    float t;
    CVector3 hit;
    ASSERT_TRUE(RayTriangleIntersect(triangle, CVector3(1, 5, 1), CVector3(0, -1, 0), t, &hit));
    EXPECT_FLOAT_EQ(t, 5);
    ExpectBoxPoint(hit, 1, 0, 1);
    // Two-sided, and t is not limited.
    ASSERT_TRUE(RayTriangleIntersect(triangle, CVector3(1, -5, 1), CVector3(0, -1, 0), t));
    EXPECT_FLOAT_EQ(t, -5);
    // With legs of 4 the point (3, 3) has shares 0.75 and 0.75, whose sum of 1.5 is over 1, so it
    // is outside the triangle. The parallelogram limits each share separately and accepts the same
    // point; at x = 5 the first share is 1.25 and it misses.
    EXPECT_FALSE(RayTriangleIntersect(triangle, CVector3(3, 5, 3), CVector3(0, -1, 0), t));
    EXPECT_FALSE(RayTriangleIntersect(triangle, CVector3(1, 5, 1), CVector3(1, 0, 0), t)); // parallel

    float u;
    float v;
    ASSERT_TRUE(RayParallelogramIntersect(triangle[0], triangle[1], triangle[2], CVector3(3, 5, 3),
                                          CVector3(0, -1, 0), t, &hit, &u, &v));
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 0.75f);
    EXPECT_FALSE(RayParallelogramIntersect(triangle[0], triangle[1], triangle[2], CVector3(5, 5, 3),
                                           CVector3(0, -1, 0), t));

    // The projected test accepts one winding only.
    const Vector up[3] = {{0, 0, 0, 1}, {0, 0, 4, 1}, {4, 0, 0, 1}};
    const Vector down[3] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 0, 4, 1}};
    Vector point;
    // A hit returns its distance along the ray. Wrong winding, a point outside and a parallel ray
    // all return -1, so the result alone does not tell a caller which of them happened.
    EXPECT_FLOAT_EQ(RayTriangleIntersectProjected(up, Vector(1, 5, 1, 1), Vector(0, -1, 0, 0), point), 5);
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    EXPECT_EQ(RayTriangleIntersectProjected(down, Vector(1, 5, 1, 1), Vector(0, -1, 0, 0), point), -1.0f);
    EXPECT_EQ(RayTriangleIntersectProjected(up, Vector(3, 5, 3, 1), Vector(0, -1, 0, 0), point), -1.0f);
    EXPECT_EQ(RayTriangleIntersectProjected(up, Vector(1, 5, 1, 1), Vector(1, 0, 0, 0), point), -1.0f);

    Vector plane;
    // The normal is the cross product of the edges from the first point, (4, 0, 0) and (0, 0, 4),
    // which is (0, -16, 0), brought to length 1. Swapping two points would turn it upwards.
    PlaneFromTriangle(plane, triangle);
    ExpectPlane(plane, 0, -1, 0, 0);
    // Points in one line have no normal. The result falls back to the x axis through the first
    // point: 1 * 1 - 1 = 0.
    const CVector3 degenerate[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    PlaneFromTriangle(plane, degenerate);
    ExpectPlane(plane, 1, 0, 0, -1);
}

TEST(BoundingBoxTest, GroundPlaneSegments)
{
    const Vector a(0, 0, 0, 1);
    const Vector b(4, 0, 4, 1);
    // Height is ignored: this segment falls from 9 to -9 and still counts as crossing at x = z =
    // 2. An end lying on the other segment is a touch, not a crossing, which is what separates the
    // two functions.
    EXPECT_TRUE(SegmentsCrossXZ(a, b, Vector(0, 9, 4, 1), Vector(4, -9, 0, 1)));
    EXPECT_FALSE(SegmentsCrossXZ(a, b, Vector(0, 0, 4, 1), Vector(2, 0, 2, 1))); // only touches
    EXPECT_TRUE(SegmentsTouchXZ(a, b, Vector(0, 0, 4, 1), Vector(2, 0, 2, 1)));
    EXPECT_FALSE(SegmentsTouchXZ(a, b, Vector(0, 0, 4, 1), Vector(1, 0, 3, 1)));

    Vector out;
    // The two meet at x = z = 2 when seen from above, although their heights differ there. Only x
    // and z of the result are checked.
    SegmentIntersectionXZ(out, a, b, Vector(0, 0, 4, 1), Vector(4, 8, 0, 1), 1e-6f);
    EXPECT_NEAR(out.x, 2, 1e-6f);
    EXPECT_NEAR(out.z, 2, 1e-6f);
    // Collinear and overlapping: an end point inside the overlap.
    SegmentIntersectionXZ(out, a, b, Vector(2, 0, 2, 1), Vector(9, 0, 9, 1), 1e-6f);
    EXPECT_EQ(out.x, 2.0f);
    SegmentIntersectionXZ(out, a, b, Vector(-3, 0, -3, 1), Vector(1, 0, 1, 1), 1e-6f);
    EXPECT_EQ(out.x, 1.0f);
    // Here the first segment lies wholly inside the second, so the overlap is the first segment
    // itself and its start is returned.
    SegmentIntersectionXZ(out, Vector(1, 0, 1, 1), Vector(2, 0, 2, 1), Vector(0, 0, 0, 1), Vector(9, 0, 9, 1),
                          1e-6f);
    EXPECT_EQ(out.x, 1.0f);

    // The third argument picks the axis and the last the value wanted on it: y = 5 of 20 is a
    // quarter of the way, giving x = 2.5 and z = 7.5. The w of 3 is not carried over; the result
    // gets 1. Axis 3 is out of range and gives x = 0 and w = 1.
    const Vector p = PointOnSegmentAtCoordinate(Vector(0, 0, 0, 3), Vector(10, 20, 30, 3), 1, 5);
    EXPECT_NEAR(p.x, 2.5f, 1e-6f);
    EXPECT_EQ(p.y, 5.0f);
    EXPECT_NEAR(p.z, 7.5f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
    const Vector none = PointOnSegmentAtCoordinate(a, b, 3, 1);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.w, 1.0f);

    float t;
    EXPECT_TRUE(IsPointOnSegment(a, b, a, t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(IsPointOnSegment(a, b, b, t));
    EXPECT_EQ(t, 1.0f);
    EXPECT_TRUE(IsPointOnSegment(a, b, Vector(1, 0, 1, 1), t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FALSE(IsPointOnSegment(a, b, Vector(1, 1, 1, 1), t));
    EXPECT_FALSE(IsPointOnSegment(a, b, Vector(8, 0, 8, 1), t)); // on the line, beyond b
    // The parameter is written even when the answer is no: the point at 8 is twice the length of
    // the segment away. For a segment of no length it is set to 2147483648 instead of being
    // divided by zero.
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(IsPointOnSegment(a, a, Vector(1, 0, 1, 1), t));
    EXPECT_EQ(t, 2147483648.0f);

    const Vector s(0, 0, 0, 1);
    const Vector e(10, 0, 0, 1);
    const auto at = [](float x) { return Vector(x, 0, 0, 1); };
    struct OverlapCase
    {
        float p;
        float q;
        int32_t code;
    };
    // Both ends on the segment give 3 when they run the same way, as 2 to 8, and 7 when they run
    // the other way, as 8 to 2. Two equal points give 2. When the first point is off the line and
    // the second on it, the code is 1.
    const OverlapCase overlaps[] = {
        {2, 8, 3}, {0, 10, 3}, {8, 2, 7}, {10, 0, 7}, {0, 0, 2}, {10, 10, 2}, {2, 5, 3},
    };
    for (const OverlapCase& c : overlaps)
        EXPECT_EQ(ClassifySegmentOverlap(s, e, at(c.p), at(c.q)), c.code) << c.p << " " << c.q;
    EXPECT_EQ(ClassifySegmentOverlap(s, e, Vector(5, 1, 0, 1), at(2)), 1);

    float z;
    // The second argument is a direction: x = 2 is reached at t = 2 / 1, where z = 2 * 2 = 4. A
    // negative t or a zero x component gives false. The Z variant swaps the roles, so z = 4 is
    // reached at t = 2 and x is 2.
    EXPECT_TRUE(IsLineAheadAtX(Vector(0, 0, 0, 1), Vector(1, 0, 2, 0), 2, z));
    EXPECT_FLOAT_EQ(z, 4);
    EXPECT_FALSE(IsLineAheadAtX(Vector(0, 0, 0, 1), Vector(1, 0, 2, 0), -2, z)); // behind
    EXPECT_FALSE(IsLineAheadAtX(Vector(0, 0, 0, 1), Vector(0, 0, 2, 0), 2, z));  // never reaches x
    float x;
    EXPECT_TRUE(IsLineAheadAtZ(Vector(0, 0, 0, 1), Vector(1, 0, 2, 0), 4, x));
    EXPECT_FLOAT_EQ(x, 2);

    ClosestPointOnLine(out, Vector(0, 0, 0, 1), Vector(10, 0, 0, 1), Vector(3, 5, 0, 1));
    EXPECT_NEAR(out.x, 3, 1e-6f);
    EXPECT_NEAR(out.y, 0, 1e-6f);
    ClosestPointOnLine(out, Vector(0, 0, 0, 1), Vector(10, 0, 0, 1), Vector(-3, 5, 0, 1));
    EXPECT_NEAR(out.x, -3, 1e-6f); // not clamped
}

TEST(BoundingBoxTest, DegenerateInputGivesNoTrap)
{
    const float nan = std::nanf("");
    float tNear;
    float tFar;
    // No particular answer is required for NaN input; what is ruled out is a hit reported ahead of
    // the origin. If tNear is itself NaN, the comparison is false and the check holds.
    EXPECT_FALSE(kUnit.IntersectRay(CVector3(nan, 0, 0), CVector3(1, 0, 0), tNear, tFar) && tNear > 0);
    const CBoundingBox flat(CVector3(0, 0, 0), CVector3(1, 0, 1));
    const CVector3 triangle[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // The results are dropped on purpose: a triangle shrunk to a point, against a box without
    // height, is only required to return.
    flat.IntersectsTriangle(triangle);
    kUnit.IntersectsTriangle(triangle);
    // A line without direction gives no hit, even though its point is within the sphere.
    EXPECT_FALSE(kUnit.SphereIntersectsLine(CVector3(0, 0, 0), CVector3(0, 0, 0)));
    Vector out;
    ClosestPointOnLine(out, Vector(1, 1, 1, 1), Vector(1, 1, 1, 1), Vector(0, 0, 0, 1));
    // Both ends are the same, so the projection has no length to divide by and the result is NaN;
    // callers must make sure the ends differ. The distance routine below treats the same situation
    // as a point and stays finite.
    EXPECT_TRUE(std::isnan(out.x));
    EXPECT_TRUE(std::isfinite(kUnit.SquaredDistanceToLine(CVector3(3, 3, 3), CVector3(0, 0, 0))));
}
