// Cubic Bezier tangent, arc length and the parameter at an arc length.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/animation/BezierCurve.h"

namespace
{
const CVector3 kP0(0, 0, 0);
const CVector3 kP1(1, 2, 2);
const CVector3 kP2(2, 4, 4);
const CVector3 kP3(3, 6, 6);

// A quarter-circle-like arc whose length is not a closed form.
const CVector3 kA0(0, 0, 0);
const CVector3 kA1(0, 5, 0);
const CVector3 kA2(5, 10, 0);
const CVector3 kA3(10, 10, 0);
} // namespace

TEST(BezierCurveTest, TangentMatchesTheDerivativeAtEndsAndMiddle)
{
    // B'(0) = 3 (P1 - P0), B'(1) = 3 (P3 - P2).
    const CVector3 start = BezierTangent(kA0, kA1, kA2, kA3, 0.0f);
    const CVector3 end = BezierTangent(kA0, kA1, kA2, kA3, 1.0f);
    EXPECT_NEAR(start.x, 0.0f, 1e-6f);
    EXPECT_NEAR(start.y, 15.0f, 1e-5f);
    EXPECT_NEAR(end.x, 15.0f, 1e-5f);
    EXPECT_NEAR(end.y, 0.0f, 1e-6f);
    // Central difference at t = 0.3.
    auto point = [](float t)
    {
        const float s = 1.0f - t;
        return kA0 * (s * s * s) + kA1 * (3 * s * s * t) + kA2 * (3 * s * t * t) + kA3 * (t * t * t);
    };
    const float h = 1e-3f;
    const CVector3 numeric = (point(0.3f + h) - point(0.3f - h)) / (2 * h);
    const CVector3 exact = BezierTangent(kA0, kA1, kA2, kA3, 0.3f);
    EXPECT_NEAR(exact.x, numeric.x, 1e-2f);
    EXPECT_NEAR(exact.y, numeric.y, 1e-2f);
}

TEST(BezierCurveTest, StraightEvenlySpacedCubicMeasuresTheChord)
{
    EXPECT_NEAR(BezierLength(kP0, kP1, kP2, kP3, 0.0f, 1.0f), kP0.distance(kP3), 1e-4f);
    // Evenly spaced points move at constant speed: half the parameter range is half the length.
    EXPECT_NEAR(BezierLength(kP0, kP1, kP2, kP3, 0.25f, 0.75f), 4.5f, 1e-4f);
    EXPECT_NEAR(BezierLength(kP0, kP1, kP2, kP3, 0.4f, 0.4f), 0.0f, 1e-6f);
}

TEST(BezierCurveTest, CurvedLengthAgreesWithAFinePolyline)
{
    auto point = [](float t)
    {
        const float s = 1.0f - t;
        return kA0 * (s * s * s) + kA1 * (3 * s * s * t) + kA2 * (3 * s * t * t) + kA3 * (t * t * t);
    };
    double polyline = 0.0;
    for (int i = 0; i < 4000; ++i)
        polyline += point(float(i) / 4000).distance(point(float(i + 1) / 4000));
    EXPECT_NEAR(BezierLength(kA0, kA1, kA2, kA3, 0.0f, 1.0f), polyline, polyline * 2e-3);
}

TEST(BezierCurveTest, ParameterAtLengthFindsTheArcLength)
{
    const float tolerance = 1e-3f;
    // A straight constant-speed curve: the parameter is the length fraction.
    EXPECT_NEAR(BezierParameterAt(kP0, kP1, kP2, kP3, 4.5f, tolerance), 0.5f, 1e-3f);
    EXPECT_NEAR(BezierParameterAt(kP0, kP1, kP2, kP3, 2.25f, tolerance), 0.25f, 1e-3f);
    // Length 0 ends near 0 once the piece is below the tolerance; the full length near 1.
    EXPECT_LT(BezierParameterAt(kP0, kP1, kP2, kP3, 0.0f, tolerance), 1e-3f);
    EXPECT_GT(BezierParameterAt(kP0, kP1, kP2, kP3, 9.0f, tolerance), 0.999f);
    // On the curved arc the length up to the answer is the length asked for.
    const float total = BezierLength(kA0, kA1, kA2, kA3, 0.0f, 1.0f);
    const float t = BezierParameterAt(kA0, kA1, kA2, kA3, total * 0.3f, tolerance);
    EXPECT_NEAR(BezierLength(kA0, kA1, kA2, kA3, 0.0f, t), total * 0.3f, 0.01f);
}

TEST(BezierCurveTest, ParameterSearchEndsWithoutAPositiveTolerance)
{
    // A curve of zero speed with tolerance 0 and -1: the search stops after its halvings.
    const CVector3 point(1, 2, 3);
    for (float tolerance : {0.0f, -1.0f})
    {
        const float t = BezierParameterAt(point, point, point, point, 5.0f, tolerance);
        EXPECT_TRUE(std::isfinite(t));
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
    }
    // Tolerance 0 on a real curve still converges to the parameter.
    EXPECT_NEAR(BezierParameterAt(kP0, kP1, kP2, kP3, 4.5f, 0.0f), 0.5f, 1e-4f);
}

// The tabulated search: the length up to its answer is the length asked for within the
// tolerance, on every piece of the table; the ends, a curve of zero speed and a tolerance of 0
// still give a parameter in 0..1; its four-step length is BezierLength's.
TEST(BezierCurveTest, ArcTableMeetsTheLengthAskedFor)
{
    struct Case
    {
        const char* what;
        CVector3 p0, p1, p2, p3;
    };
    const Case cases[] = {
        {"straight", kP0, kP1, kP2, kP3},
        {"curved", kA0, kA1, kA2, kA3},
        {"a camera path", CVector3(0, 20, 0), CVector3(30, 5, 10), CVector3(70, 35, 0), CVector3(100, 20, 0)},
        {"a cusp", CVector3(0, 0, 0), CVector3(10, 0, 0), CVector3(0, 0, 0), CVector3(10, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const CBezierArcTable table(c.p0, c.p1, c.p2, c.p3);
        const float whole = BezierLength(c.p0, c.p1, c.p2, c.p3, 0.0f, 1.0f);
        EXPECT_NEAR(table.GetFourStepLength(), whole, whole * 1e-5f) << c.what;
        // Measured by the bisection's own rule, finely, up to the answer.
        auto lengthTo = [&](float t)
        {
            float sum = 0.0f;
            for (int i = 0; i < 64; ++i)
                sum += BezierLength(c.p0, c.p1, c.p2, c.p3, t * float(i) / 64, t * float(i + 1) / 64);
            return sum;
        };
        for (int k = 1; k < 20; ++k)
        {
            const float wanted = whole * float(k) / 20.0f;
            const float t = table.ParameterAt(wanted, 0.01f);
            ASSERT_GE(t, 0.0f) << c.what;
            ASSERT_LE(t, 1.0f) << c.what;
            if (wanted < lengthTo(1.0f))
            {
                EXPECT_NEAR(lengthTo(t), wanted, 0.012f) << c.what << " " << k;
            }
        }
        EXPECT_EQ(table.ParameterAt(0.0f, 0.01f), 0.0f) << c.what;
        EXPECT_EQ(table.ParameterAt(whole * 2.0f, 0.01f), 1.0f) << c.what;
        const float exact = table.ParameterAt(whole * 0.3f, 0.0f);
        EXPECT_NEAR(lengthTo(exact), whole * 0.3f, 1e-3f * whole) << c.what;
    }
    const CVector3 point(1, 2, 3);
    const CBezierArcTable still(point, point, point, point);
    EXPECT_EQ(still.ParameterAt(5.0f, 0.01f), 1.0f);
    EXPECT_EQ(still.GetFourStepLength(), 0.0f);
}
