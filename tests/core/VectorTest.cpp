// CVector2, CVector3 and Vector: the module's constants to the bit, the two normalisation
// rules, comparisons and their tolerances, angle correction, projections, triangle and
// polygon tests, plane intersection and the text form.
#include "core/Vector.h"

#include "core/Matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vectortest
{

// A tolerance of 0 asks for equal values, which the tests use for results that are plain copies or
// whole numbers.
void ExpectVector3(const CVector3& v, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Checks w as well, since several operations below set it to 1 or scale it along with the rest.
void ExpectVector(const Vector& v, float x, float y, float z, float w, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

} // namespace vectortest

using vectortest::ExpectVector;
using vectortest::ExpectVector3;

TEST(VectorTest, ConstantsHaveTheirExactBits)
{
    // Bit patterns show a change in the last place that a tolerance would hide. This one is the
    // float nearest to 1e-6.
    EXPECT_EQ(std::bit_cast<uint32_t>(Vector::Epsilon), 0x358637BDu);
    EXPECT_EQ(std::bit_cast<uint32_t>(kPi), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<uint32_t>(kDegreesToRadians), 0x3C8EFA36u);
    // One unit in the last place above the float nearest to pi/180.
    EXPECT_EQ(std::bit_cast<uint32_t>(kDegreesToRadians),
              std::bit_cast<uint32_t>(float(3.14159265358979323846 / 180.0)) + 1);
    EXPECT_EQ(kRadiansToDegrees, 180.0f / 3.1415927f);

    // ZERO is a point with w = 1, while ZERO4 has w = 0; they are not interchangeable where w
    // counts.
    ExpectVector(Vector::ZERO, 0, 0, 0, 1, 0);
    ExpectVector(Vector::ZERO4, 0, 0, 0, 0, 0);
    ExpectVector(Vector::ONE, 1, 1, 1, 1, 0);
    ExpectVector3(CVector3::ZERO, 0, 0, 0, 0);
    EXPECT_EQ(CVector2::ZERO.x, 0.0f);
    EXPECT_EQ(CVector2::ZERO.y, 0.0f);
}

// The free products round at every step, so that their callers' results (and the collision
// normals stored with them) keep their bits; the members round once from double. Each row is a
// case where the two differ in the last bit.
TEST(VectorTest, FreeProductsRoundAtEveryStep)
{
    const CVector3 a(0.1f, 0.1f, 0.0f);
    const CVector3 b(0.1f, 3.7f, 0.0f);
    // 0.1 * 0.1 + 0.1 * 3.7 is 0.38, and the two results are neighbouring floats around it.
    // Replacing one form by the other changes stored results.
    EXPECT_EQ(std::bit_cast<uint32_t>(Dot(a, b)), 0x3EC28F5Cu);
    EXPECT_EQ(std::bit_cast<uint32_t>(a.dot(b)), 0x3EC28F5Du);

    const CVector3 c(0.1f, 0.3f, 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(Cross(a, c).z), 0x3CA3D70Au);
    EXPECT_EQ(std::bit_cast<uint32_t>(a.cross(c).z), 0x3CA3D70Bu);
    // Whole numbers leave nothing to round, so this row checks the handedness instead: x cross y
    // is z.
    const CVector3 crossed = Cross(CVector3(1.0f, 0.0f, 0.0f), CVector3(0.0f, 1.0f, 0.0f));
    ExpectVector3(crossed, 0.0f, 0.0f, 1.0f, 0.0f);

    EXPECT_EQ(std::bit_cast<uint32_t>(SquaredDistance(CVector3(0.1f, 0.2f, 0.0f), CVector3::ZERO)),
              0x3D4CCCCEu);
    EXPECT_EQ(std::bit_cast<uint32_t>(CVector3(0.1f, 0.2f, 0.0f).distance2(CVector3::ZERO)), 0x3D4CCCCDu);
}

TEST(VectorTest, EpsilonIsAVariableTheComparisonsRead)
{
    // Epsilon is shared by the whole program and must be put back below, or later tests would
    // compare with the looser value. The checks in between do not stop the test on failure, so the
    // last line is reached.
    const float saved = Vector::Epsilon;
    const Vector a(1.0f, 2.0f, 3.0f, 1.0f);
    // The gap of 5e-6 lies between the normal Epsilon of 1e-6 and the 1e-5 set below, so the same
    // pair is first unequal and then equal.
    const Vector b(1.0f + 5e-6f, 2.0f, 3.0f, 1.0f);
    EXPECT_FALSE(a.equalXYZ(b));
    Vector::Epsilon = 1e-5f;
    EXPECT_TRUE(a.equalXYZ(b));
    EXPECT_TRUE(a.equalXZ(b));
    Vector::Epsilon = saved;
}

TEST(VectorTest, CVector3NormalizeFollowsTheEngineRule)
{
    struct Case
    {
        CVector3 in;
        CVector3 out;
    };
    // The threshold applies to the size of single components and not to the length: the last row
    // is about 1.4e-6 long and is still left alone.
    const Case cases[] = {
        {{1e-7f, 0, 0}, {1e-7f, 0, 0}},           // no component above 1e-6: unchanged
        {{0, 0, 2e-6f}, {0, 0, 1}},               // one component above it is enough
        {{0, 0, 0}, {0, 0, 0}},                   // zero stays zero
        {{3, 4, 0}, {0.6f, 0.8f, 0}},             //
        {{0, -5, 0}, {0, -1, 0}},                 //
        {{-1e-6f, 1e-6f, 0}, {-1e-6f, 1e-6f, 0}}, // equal to the threshold is not above it
    };
    for (const Case& c : cases)
    {
        CVector3 v = c.in;
        CVector3& self = v.normalize();
        // normalize returns the vector itself and not a copy, so calls can be chained on it.
        EXPECT_EQ(&self, &v);
        ExpectVector3(v, c.out.x, c.out.y, c.out.z);
        ExpectVector3(c.in.normalized(), c.out.x, c.out.y, c.out.z);
    }
}

TEST(VectorTest, VectorNormalizeScalesAllFourAndFallsBackToX)
{
    struct Case
    {
        Vector in;
        Vector out;
    };
    // The length comes from x, y and z alone and then divides w too: (0, 3, 4, 2) has length 5, so
    // w becomes 2 / 5 = 0.4. In the last row w becomes 1 / 1e-7 = 1e7.
    const Case cases[] = {
        {{0, 0, 0, 5}, {1, 0, 0, 5}},          // zero xyz: (1, 0, 0), w kept
        {{0, 3, 4, 2}, {0, 0.6f, 0.8f, 0.4f}}, // w is scaled too
        {{1e-7f, 0, 0, 1}, {1, 0, 0, 1e7f}},   // tiny but non-zero is still normalised
    };
    for (const Case& c : cases)
    {
        Vector v = c.in;
        const Vector copy = v.normalize();
        // The tolerance grows with the expected w, because 1e7 cannot be met to within 1e-6 in a
        // float.
        ExpectVector(v, c.out.x, c.out.y, c.out.z, c.out.w, 1e-6f * std::fmax(1.0f, std::fabs(c.out.w)));
        // The returned copy and normalized() must agree with the in-place result exactly.
        ExpectVector(copy, v.x, v.y, v.z, v.w, 0);
        const Vector fresh = c.in.normalized();
        ExpectVector(fresh, v.x, v.y, v.z, v.w, 0);
    }
}

TEST(VectorTest, ComparisonsAreStrictWithTheirTolerances)
{
    // equalXZ compares x and y, whatever z is.
    EXPECT_TRUE(CVector3(1, 2, 3).equalXZ(CVector3(1, 2, 9)));
    EXPECT_FALSE(CVector3(1, 2, 3).equalXZ(CVector3(1, 3, 3)));
    EXPECT_TRUE(Vector(1, 2, 3, 1).equalXZ(Vector(1, 2, -40, 7)));

    // A difference exactly equal to the tolerance counts as unequal.
    EXPECT_FALSE(CVector3(0, 0, 0).equal(CVector3(FLT_EPSILON, 0, 0)));
    EXPECT_TRUE(CVector3(0, 0, 0).equal(CVector3(FLT_EPSILON / 2, 0, 0)));
    EXPECT_FALSE(CVector2(0, 0).equal(CVector2(0, 0.25f), 0.25f));
    EXPECT_TRUE(CVector2(0, 0).equal(CVector2(0, 0.2f), 0.25f));
    EXPECT_FALSE(CVector3(0, 0, 0).equalXYZ(CVector3(0, 0, 0.5f), 0.5f));
    // The three tolerances belong to x, y and z in turn: a gap of 0.5 passes on x, where 1.0 is
    // allowed, and fails on y in the next line, where only 0.1 is.
    EXPECT_TRUE(CVector3(0, 0, 0).equalXYZ(CVector3(0.5f, 0, 0), 1.0f, 0.1f, 0.1f));
    EXPECT_FALSE(CVector3(0, 0, 0).equalXYZ(CVector3(0, 0.5f, 0), 1.0f, 0.1f, 0.1f));

    const CVector3 v(1, 2, 3);
    // These comparisons need all three components to hold. A single equal pair makes the strict
    // forms false, as y does in the next line and z in the last one.
    EXPECT_TRUE(v.XYZ_G(CVector3(0, 1, 2)));
    EXPECT_FALSE(v.XYZ_G(CVector3(0, 2, 2)));
    EXPECT_TRUE(v.XYZ_GE(CVector3(1, 2, 3)));
    EXPECT_TRUE(v.XYZ_LE(CVector3(1, 2, 3)));
    EXPECT_FALSE(v.XYZ_L(CVector3(2, 3, 3)));
}

TEST(VectorTest, CorrectRotationBringsAnglesIntoRange)
{
    struct Case
    {
        CVector3 in;
        CVector3 out;
    };
    // The first row in numbers: x = 10 + 180 = 190, y = 180 - 20 = 160, and z = 180 + 180 = 360
    // becomes 0. In the third, z = 179.6 rounds to 180, which triggers the fold, but its fraction
    // is kept: 359.6. The last row gains three turns to reach -0.5 and one more to reach 359.5.
    const Case cases[] = {
        {{10, 20, 180}, {190, 160, 0}},       // a half turn on z is folded into x and y
        {{-30, 400, 0}, {330, 40, 0}},        //
        {{0, 0, 179.6f}, {180, 180, 359.6f}}, // floor(z + 0.5) = 180 too
        {{720, -720, 359.9f}, {0, 0, 359.9f}}, {{-1080.5f, 0, 0}, {359.5f, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CVector3 v = c.in;
        v.CorrectRotation();
        ExpectVector3(v, c.out.x, c.out.y, c.out.z, 1e-3f);
        // The Vector form follows the same rule and must leave w alone, hence the unusual 7.
        Vector w(c.in, 7.0f);
        w.CorrectRotation();
        ExpectVector(w, c.out.x, c.out.y, c.out.z, 7.0f, 1e-3f);
    }
}

TEST(VectorTest, CorrectRotationEndsOnHugeAndInfiniteAngles)
{
    // Around 1e30 neighbouring floats lie much further apart than 360, so adding 360 changes
    // nothing and a loop doing so would not end.
    CVector3 v(-1e30f, 3e9f, std::numeric_limits<float>::infinity());
    v.CorrectRotation();
    EXPECT_GE(v.x, 0.0f);
    EXPECT_LT(v.x, 360.0f);
    EXPECT_GE(v.y, 0.0f);
    EXPECT_LT(v.y, 360.0f);
    // Infinity has no remainder to reduce to and is kept, without spoiling x and y.
    EXPECT_TRUE(std::isinf(v.z));
    CVector3 n(std::nanf(""), 10, 20);
    n.CorrectRotation();
    // A NaN likewise stays in its own component, and y is still handled.
    EXPECT_TRUE(std::isnan(n.x));
    EXPECT_EQ(n.y, 10.0f);
}

TEST(VectorTest, CVector2BasisCoordinates)
{
    struct Case
    {
        CVector2 a, b, v;
        CVector2 st;
    };
    const Case cases[] = {
        {{0, 2}, {1, 0}, {3, 4}, {2, 3}},   // a.x is zero
        {{1, 0}, {0, 1}, {5, -7}, {5, -7}}, // a.y is zero: v unchanged
        {{1, 1}, {1, -1}, {3, 1}, {2, 1}},  // the general branch
    };
    for (const Case& c : cases)
    {
        // The constructor finds s and t with v = s * a + t * b. In the first row 2 * (0, 2) + 3 *
        // (1, 0) = (3, 4); in the last 2 * (1, 1) + 1 * (1, -1) = (3, 1).
        const CVector2 st(c.a, c.b, c.v);
        EXPECT_NEAR(st.x, c.st.x, 1e-6f);
        EXPECT_NEAR(st.y, c.st.y, 1e-6f);
    }
}

TEST(VectorTest, CVector2LinesTrianglesAndPolygons)
{
    const CVector2 a(0, 0);
    const CVector2 b(10, 0);
    // Which side counts as left is not fixed here, only that a point off the line has a side and
    // that its mirror image has the other.
    EXPECT_TRUE(CVector2(5, 1).leftOfLine(a, b) || CVector2(5, 1).rightOfLine(a, b));
    EXPECT_NE(CVector2(5, 1).leftOfLine(a, b), CVector2(5, -1).leftOfLine(a, b));
    EXPECT_TRUE(CVector2(5, 0).onLine(a, b));
    EXPECT_FALSE(CVector2(5, 0).leftOfLine(a, b));

    struct ProjectCase
    {
        CVector2 p;
        CVector2 out;
    };
    // The result is held to the segment: x = -5 and x = 15 go to the ends, and only 4 lies between
    // them.
    const ProjectCase projections[] = {{{-5, 3}, {0, 0}}, {{15, 3}, {10, 0}}, {{4, 3}, {4, 0}}};
    for (const ProjectCase& c : projections)
    {
        CVector2 p = c.p;
        p.projectOnLine(a, b);
        EXPECT_NEAR(p.x, c.out.x, 1e-6f);
        EXPECT_NEAR(p.y, c.out.y, 1e-6f);
    }
    CVector2 unchanged(3, 3);
    // A segment without length has no direction to project on, so the point stays where it is.
    unchanged.projectOnLine(a, a);
    EXPECT_EQ(unchanged.x, 3.0f);

    // Both windings count as inside.
    EXPECT_TRUE(CVector2(1, 1).insideTriangle(CVector2(0, 0), CVector2(4, 0), CVector2(0, 4)));
    EXPECT_TRUE(CVector2(1, 1).insideTriangle(CVector2(0, 0), CVector2(0, 4), CVector2(4, 0)));
    // The long edge is x + y = 4, and (3, 3) sums to 6.
    EXPECT_FALSE(CVector2(3, 3).insideTriangle(CVector2(0, 0), CVector2(4, 0), CVector2(0, 4)));

    const CVector2 square[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const CVector2 reversed[4] = {{0, 4}, {4, 4}, {4, 0}, {0, 0}};
    EXPECT_TRUE(CVector2(2, 2).insideConvexPolygon(square, 4));
    EXPECT_TRUE(CVector2(2, 2).insideConvexPolygon(reversed, 4));
    EXPECT_FALSE(CVector2(5, 2).insideConvexPolygon(square, 4));
    EXPECT_FALSE(CVector2(2, -1).insideConvexPolygon(reversed, 4));
    // No corners, or no array at all, means outside; the null pointer must be caught even though
    // the count says 4.
    EXPECT_FALSE(CVector2(2, 2).insideConvexPolygon(square, 0));
    EXPECT_FALSE(CVector2(2, 2).insideConvexPolygon(nullptr, 4));

    EXPECT_TRUE(CVector2(1, 1).insideBox(CVector2(0, 0), CVector2(2, 2)));
    // Points on the border are outside: here x equals the box's edge, and in the circle check
    // below the distance equals the radius.
    EXPECT_FALSE(CVector2(0, 1).insideBox(CVector2(0, 0), CVector2(2, 2)));
    EXPECT_TRUE(CVector2(1, 1).insideCircle(CVector2(0, 0), 1.5f));
    EXPECT_FALSE(CVector2(1, 0).insideCircle(CVector2(0, 0), 1.0f));
}

TEST(VectorTest, CVector3InterpolationsWeightTheirArgumentsDifferently)
{
    const CVector3 a(10, 0, 0);
    const CVector3 b(0, 10, 0);
    CVector3 v;
    // 0.25 * 10 = 2.5 comes from a and 0.75 * 10 = 7.5 from b. Replacing Interpolate by Lerp with
    // the same t therefore reverses the blend.
    v.Interpolate(a, b, 0.25f); // t weights a
    ExpectVector3(v, 2.5f, 7.5f, 0);
    v.Interpolate(a, b, 2.0f); // clamped
    ExpectVector3(v, 10, 0, 0);
    // The free form does not clamp: 2a - b = (20, -10, 0).
    v.InterpolateFree(a, b, 2.0f);
    ExpectVector3(v, 20, -10, 0);
    v.Lerp(a, b, 0.25f); // t weights b
    ExpectVector3(v, 7.5f, 2.5f, 0);

    CVector3 r(1, 1, 0);
    // The part along the normal is kept and the rest is negated, 2(v.n)n - v: twice (0, 1, 0)
    // minus (1, 1, 0) is (-1, 1, 0). A bounce off a surface would have the opposite sign.
    r.Reflect(CVector3(0, 1, 0));
    ExpectVector3(r, -1, 1, 0);
    ExpectVector3(CVector3::LoadReflection(CVector3(1, 1, 0), CVector3(1, 0, 0)), 1, -1, 0);

    CVector3 m(1, 2, 3);
    m.MultAddInPlace(CVector3(1, 1, 1), 2.0f);
    ExpectVector3(m, 3, 4, 5);
    ExpectVector3(CVector3(1, 0, 0).cross(CVector3(0, 1, 0)), 0, 0, 1);
    // The product of two vectors works component by component; it is not a dot product.
    ExpectVector3(CVector3(1, 2, 3) * CVector3(2, 3, 4), 2, 6, 12);
    ExpectVector3(CVector3(1, 2, 3) / 2.0f, 0.5f, 1, 1.5f);
    EXPECT_FLOAT_EQ(CVector3(3, -4, 12).manhattan_length(), 19);
    EXPECT_FLOAT_EQ(CVector3(3, -4, 12).max_length(), 12);
    // y is ignored by the XZ forms: sqrt(9 + 16) = 5, and in the next line the differences 3 and 4
    // again give 5.
    EXPECT_FLOAT_EQ(CVector3(3, 100, 4).lengthXZ(), 5);
    EXPECT_FLOAT_EQ(CVector3(1, 2, 3).distanceXZ(CVector3(4, -50, 7)), 5);
}

TEST(VectorTest, CVector3LengthsAndAngles)
{
    CVector3 v(3, 4, 0);
    EXPECT_EQ(&v.setLength(10), &v);
    ExpectVector3(v, 6, 8, 0, 1e-5f);
    v.setLength(0);
    ExpectVector3(v, 0, 0, 0, 0);
    CVector3 tiny(1e-7f, 0, 0);
    // Too short to have a direction by the rule of normalize, so it stays as it is; a caller
    // cannot count on the length asked for.
    tiny.setLength(5);
    ExpectVector3(tiny, 1e-7f, 0, 0, 0);
    CVector3 xz(3, 7, 4);
    // Only x and z are scaled, from 5 to 10, and the height of 7 stays.
    xz.setLengthXZ(10);
    ExpectVector3(xz, 6, 7, 8, 1e-5f);

    struct AngleCase
    {
        CVector3 v;
        float xz;
    };
    // The angle in degrees runs from +z towards +x, so +x is 90 and (1, 0, -1) is 135. A vertical
    // vector has no heading and gives 0.
    const AngleCase angles[] = {
        {{0, 0, 1}, 0}, {{1, 0, 0}, 90}, {{-1, 0, 0}, -90}, {{0, 5, 0}, 0}, {{1, 0, -1}, 135}};
    for (const AngleCase& c : angles)
        EXPECT_NEAR(c.v.GetAngleXZ(), c.xz, 1e-4f) << c.v.x << " " << c.v.z;
    // In XY the angle starts at +y and has the opposite sign: +x is -90 here but 90 in XZ.
    EXPECT_NEAR(CVector3(1, 0, 0).GetAngleXY(), -90, 1e-4f);
    EXPECT_NEAR(CVector3(0, 1, 1).GetAngleYZ(), -45, 1e-4f);

    const CVector3 a(0, 0, 0);
    const CVector3 b(10, 0, 0);
    // The nearest point is held to the ends of the segment, so x = -3 gives 0 and x = 13 gives 10.
    ExpectVector3(CVector3(-3, 1, 0).GetNearestPointOnSegment(a, b), 0, 0, 0);
    ExpectVector3(CVector3(13, 1, 0).GetNearestPointOnSegment(a, b), 10, 0, 0);
    ExpectVector3(CVector3(4, 5, 6).GetNearestPointOnSegment(a, b), 4, 0, 0, 1e-5f);

    Matrix m = LoadYRotation(30);
    CVector3 view;
    view.GetViewVector(m);
    // The view vector is the third column of the matrix, not its third row.
    ExpectVector3(view, m.m[0][2], m.m[1][2], m.m[2][2], 0);

    CVector3 indexed(1, 2, 3);
    // The index operator returns a reference, so z can be written through it.
    indexed[2] = 9;
    EXPECT_EQ(indexed[0], 1.0f);
    EXPECT_EQ(indexed[2], 9.0f);
}

TEST(VectorTest, TriangleTestsAndHeights)
{
    // The plane y = 0.5 x over the triangle.
    const CVector3 t[3] = {{0, 0, 0}, {4, 2, 0}, {0, 0, 4}};
    // At x = 2 the plane has height 0.5 * 2 = 1. The point's own y of 100 plays no part.
    EXPECT_NEAR(CVector3(2, 100, 1).IntersectTriangleXZ(t), 1.0f, 1e-5f);
    EXPECT_NEAR(Vector(2, 100, 1, 1).IntersectTriangleXZ(t), 1.0f, 1e-5f);
    EXPECT_TRUE(CVector3(1, 50, 1).isInsideTriangleXZ(t));
    // Seen from above, the slanted edge is x + z = 4, and (3, 3) lies beyond it.
    EXPECT_FALSE(CVector3(3, 50, 3).isInsideTriangleXZ(t));
    EXPECT_TRUE(Vector(1, 50, 1, 1).isInsideTriangleXZ(t));

    // A vertical triangle has no height: the division gives infinity or NaN, no trap.
    const CVector3 vertical[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_FALSE(std::isfinite(CVector3(0, 0, 0).IntersectTriangleXZ(vertical)));
    EXPECT_FALSE(std::isfinite(Vector(0, 0, 0, 1).IntersectTriangleXZ(vertical)));
    // A degenerate one: CVector3 keeps the zero normal, Vector falls back to (1, 0, 0).
    const CVector3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_TRUE(std::isnan(CVector3(0, 0, 0).IntersectTriangleXZ(line)));
    EXPECT_FALSE(std::isfinite(Vector(0, 0, 0, 1).IntersectTriangleXZ(line)));

    // The normal picks the projection: the largest component is dropped.
    const CVector3 upright[3] = {{0, 0, 5}, {4, 0, 5}, {0, 4, 5}};
    // With the normal along z only x and y are compared, so the point may lie far off the plane,
    // here at z = -100.
    EXPECT_TRUE(CVector3(1, 1, -100).isInsideTriangle(upright, CVector3(0, 0, 1)));
    EXPECT_FALSE(CVector3(3, 3, 5).isInsideTriangle(upright, CVector3(0, 0, 1)));
    const CVector3 side[3] = {{5, 0, 0}, {5, 4, 0}, {5, 0, 4}};
    EXPECT_TRUE(CVector3(-7, 1, 1).isInsideTriangle(side, CVector3(1, 0, 0)));
    const Vector sideV[3] = {{5, 0, 0, 1}, {5, 4, 0, 1}, {5, 0, 4, 1}};
    // The normal along x drops x, so -7 does not matter and y and z decide.
    EXPECT_TRUE(Vector(-7, 1, 1, 1).isInsideTriangle(sideV, Vector(1, 0, 0, 0)));
    EXPECT_FALSE(Vector(-7, 3, 3, 1).isInsideTriangle(sideV, Vector(1, 0, 0, 0)));

    // Only asks that the two sides get different answers, not which of them is called left.
    EXPECT_NE(CVector3(0, 0, 1).isOnLeftSideXZ(CVector3(0, 0, 0), CVector3(1, 0, 0)),
              CVector3(0, 0, -1).isOnLeftSideXZ(CVector3(0, 0, 0), CVector3(1, 0, 0)));
}

TEST(VectorTest, VectorTransformsAndHelpers)
{
    const Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // With these ones and zeros, v picks the first and fourth entry of each row or column, so the
    // sums below show which of the two was used.
    const Vector v(1, 0, 0, 1);
    // Vector * Matrix dots each row with v; Matrix * Vector is the row-vector transform.
    ExpectVector(v * m, 1 + 4, 5 + 8, 9 + 12, 13 + 16, 0);
    ExpectVector(m * v, 1 + 13, 2 + 14, 3 + 15, 4 + 16, 0);

    Vector p(1, 2, 3, 9);
    p.PreMul3(LoadZRotation(90));
    // A quarter turn about z takes (1, 2) to (-2, 1). The w of 9 is ignored and comes out as 1.
    ExpectVector(p, -2, 1, 3, 1, 1e-5f);

    // Gives the t with point = origin + t * direction: (9 - 1) / 4 = 2. In the next line z, the
    // direction's largest part, decides: (7 - 1) / -2 = -3.
    EXPECT_FLOAT_EQ(Vector(5, 9, 1, 1).GetT(Vector(1, 1, 1, 1), Vector(2, 4, 0, 0)), 2.0f);
    EXPECT_FLOAT_EQ(Vector(1, 1, 7, 1).GetT(Vector(1, 1, 1, 1), Vector(0, 1, -2, 0)), -3.0f);
    ExpectVector(Vector(1, 0, 0, 5).cross(Vector(0, 1, 0, 5)), 0, 0, 1, 1, 0);
    // Built from two points, a Vector is the second minus the first, with w set to 1 whatever the
    // points had.
    ExpectVector(Vector(Vector(1, 1, 1, 5), Vector(2, 3, 4, 9)), 1, 2, 3, 1, 0);

    Vector c(1.5f, -0.5f, 0.5f, 2);
    // Each of the four components is limited to 0..1, w included.
    c.clamp();
    ExpectVector(c, 1, 0, 0.5f, 1, 0);

    struct SignCase
    {
        Vector v;
        int32_t sign;
        int32_t axis;
    };
    // sign3 sets 4 for a negative x, 2 for y and 1 for z, so three negatives give 7.
    // projectionAxis is the index of the largest component by size; in the last row x and y tie
    // and y wins.
    const SignCase signs[] = {
        {{1, 2, 3, 1}, 0, 2},  {{-1, 2, 3, 1}, 4, 2}, {{-1, -2, -3, 1}, 7, 2},
        {{5, -2, 3, 1}, 2, 0}, {{1, -5, 3, 1}, 2, 1}, {{2, 2, 1, 1}, 0, 1},
    };
    for (const SignCase& s : signs)
    {
        EXPECT_EQ(s.v.sign3(), s.sign);
        EXPECT_EQ(s.v.projectionAxis(), s.axis) << s.v.x << " " << s.v.y << " " << s.v.z;
    }

    Vector scaled(1, 2, 3, 4);
    // scale changes the vector itself as well as returning the result.
    const Vector copy = scaled.scale(Vector(2, 2, 2, 2));
    ExpectVector(scaled, 2, 4, 6, 8, 0);
    ExpectVector(copy, 2, 4, 6, 8, 0);
    Vector lerp;
    lerp.Lerp(Vector(0, 0, 0, 0), Vector(4, 8, 12, 16), 0.25f);
    ExpectVector(lerp, 1, 2, 3, 4, 0);
    // Components left out become z = 0 and w = 1, which makes the result a point.
    EXPECT_EQ(Vector(1, 2).z, 0.0f);
    EXPECT_EQ(Vector(1, 2).w, 1.0f);
    EXPECT_EQ(Vector(CVector3(1, 2, 3)).w, 1.0f);
    Vector indexed(1, 2, 3, 4);
    indexed[3] = 7;
    EXPECT_EQ(indexed.w, 7.0f);
}

TEST(VectorTest, IsBetweenTestsTheAxisWhereTheEndsCoincide)
{
    const Vector a(1, 0, 0, 1);
    const Vector b(1, 0, 10, 1); // same x: the x axis is tested
    EXPECT_FALSE(Vector(1, 0, 5, 1).isBetween(a, b));
    const Vector c(0, 0, 3, 1);
    const Vector d(10, 0, 3, 1); // same z: the z axis is tested
    EXPECT_FALSE(Vector(5, 0, 3, 1).isBetween(c, d));
    const Vector e(0, 2, 0, 1);
    const Vector f(10, 2, 10, 1); // same y only
    EXPECT_FALSE(Vector(5, 2, 5, 1).isBetween(e, f));
    // No common axis: within Epsilon of a.
    EXPECT_TRUE(Vector(0, 0, 0, 1).isBetween(Vector(0, 0, 0, 1), Vector(1, 1, 1, 1)));
    EXPECT_FALSE(Vector(0.5f, 0.5f, 0.5f, 1).isBetween(Vector(0, 0, 0, 1), Vector(1, 1, 1, 1)));
}

TEST(VectorTest, PlanePlaneIntersection)
{
    CVector3 point;
    CVector3 dir;
    // x = 1 and y = 2: the line runs along z.
    ASSERT_TRUE(Vector(1, 0, 0, -1).PlanePlaneIntersection(Vector(0, 1, 0, -2), point, dir));
    // A plane is stored as normal and d with normal . p + d = 0, so (1, 0, 0, -1) is x = 1.
    ExpectVector3(dir, 0, 0, 1);
    // Of the many points on the line, the one returned has 0 in the coordinate the line runs
    // along; the two cases below show the same for x and y.
    ExpectVector3(point, 1, 2, 0);
    // y = 3 and z = -4: along x.
    ASSERT_TRUE(Vector(0, 1, 0, -3).PlanePlaneIntersection(Vector(0, 0, 1, 4), point, dir));
    ExpectVector3(point, 0, 3, -4);
    // x = 5 and z = 6: along y.
    ASSERT_TRUE(Vector(1, 0, 0, -5).PlanePlaneIntersection(Vector(0, 0, 1, -6), point, dir));
    ExpectVector3(point, 5, 0, 6);
    // Parallel planes.
    const CVector3 before(7, 7, 7);
    // Known values show that a failed call leaves the point as it was. The two normals are
    // opposite, which counts as parallel too.
    point = before;
    EXPECT_FALSE(Vector(0, 1, 0, 0).PlanePlaneIntersection(Vector(0, -1, 0, 5), point, dir));
    ExpectVector3(point, 7, 7, 7, 0);
}

TEST(VectorTest, PrintCutsTheTextToItsBuffer)
{
    // The 8 extra bytes behind the promised size are filled with X, so a write past the end
    // becomes visible.
    char buffer[Vector::kPrintBufferSize + 8];
    std::memset(buffer, 'X', sizeof(buffer));
    Vector(1, 2.5f, -3, 1).print(buffer);
    EXPECT_STREQ(buffer, "1 2.5 -3 1\n");

    std::memset(buffer, 'X', sizeof(buffer));
    Vector(1.0f / 3.0f, -2.0f / 3.0f, 1e-30f / 7.0f, -1e30f / 7.0f).print(buffer);
    // The four long numbers do not fit. The text is cut to one less than the size, which leaves
    // room for the terminator checked next.
    EXPECT_EQ(std::strlen(buffer), size_t(Vector::kPrintBufferSize - 1));
    EXPECT_EQ(buffer[Vector::kPrintBufferSize - 1], '\0');
    for (size_t i = Vector::kPrintBufferSize; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 'X') << i;
    // The float nearest to 1/3 printed with 16 significant digits, which shows its rounding error
    // from the eighth digit on.
    EXPECT_EQ(std::string(buffer).substr(0, 19), "0.3333333432674408 ");
}
