// Quaternion: matrices to quaternions and back, the product's order against the row-vector
// matrices, Euler angles against LoadComplexTransformation, the two interpolations'
// thresholds, blends and axis-angle construction.
#include "core/Quaternion.h"

#include "core/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quaterniontest
{

// Components are compared one by one, scalar part first, so q and -q count as different here
// although they turn points alike. A tolerance of 0 demands equal values and suits results that
// involve no rounding or repeat the same arithmetic.
void ExpectQuaternion(const Quaternion& q, float c, float x, float y, float z, float tolerance = 1e-6f)
{
    EXPECT_NEAR(q.c, c, tolerance);
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
}

// A quaternion and its negative describe one rotation, and a conversion from a matrix may return
// either. The sign of the dot product tells which of b and -b lies nearer to a, and that one is
// compared.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance)
{
    const float sign = a.dot(b) < 0.0f ? -1.0f : 1.0f;
    ExpectQuaternion(a, sign * b.c, sign * b.x, sign * b.y, sign * b.z, tolerance);
}

// A failure prints row and column as two digits: 12 means row 1, column 2.
void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << j;
}

// Lets the cases use rough components: (0.9, 0.1, 0.3, -0.2) has a squared length of 0.95 and is
// scaled to 1 here. The conversions and the conjugate check below rely on unit length.
Quaternion Unit(float c, float x, float y, float z)
{
    Quaternion q(c, x, y, z);
    return q.normalize();
}

} // namespace quaterniontest

using quaterniontest::ExpectQuaternion;

TEST(QuaternionTest, DefaultIsTheIdentity)
{
    ExpectQuaternion(Quaternion(), 1, 0, 0, 0, 0);
    quaterniontest::ExpectMatrixNear(LoadQuaternionRotation(Quaternion()), Matrix::IDENTITY, 0);
}

TEST(QuaternionTest, LoadMatrixTakesEveryBranch)
{
    Quaternion q;
    q.LoadMatrix(Matrix::IDENTITY);
    ExpectQuaternion(q, 1, 0, 0, 0);

    // A half turn about y: trace -1, the branch with i = 1.
    q.LoadMatrix(LoadYRotation(180));
    // The sign of y is left open, because (0, 0, 1, 0) and (0, 0, -1, 0) are the same half turn.
    EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-6f);
    EXPECT_NEAR(q.c, 0.0f, 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);

    // Round trips through the matrix, for rotations near each axis's half turn and general ones.
    const Quaternion cases[] = {
        quaterniontest::Unit(0.9f, 0.1f, 0.3f, -0.2f),
        quaterniontest::Unit(0.05f, 0.99f, 0.1f, 0.05f),
        quaterniontest::Unit(0.05f, 0.1f, 0.99f, 0.05f),
        quaterniontest::Unit(0.05f, 0.1f, 0.05f, 0.99f),
        quaterniontest::Unit(0, 0, 0, 1),
    };
    // For a unit quaternion the trace of the 3x3 part is 4c² - 1. The first case gives about 2.4;
    // the next three, with c near 0.05, give about -0.99 and have x, y and z in turn as their
    // largest component. The last is an exact half turn about z.
    for (const Quaternion& expected : cases)
    {
        q.LoadMatrix(LoadQuaternionRotation(expected));
        quaterniontest::ExpectSameRotation(q, expected, 1e-5f);
    }
}

TEST(QuaternionTest, ProductsComposeLikeMatrices)
{
    // The vector parts of a and b are not parallel, so a * b differs from b * a and a swapped
    // order would show.
    const Quaternion a = quaterniontest::Unit(0.8f, 0.2f, -0.4f, 0.3f);
    const Quaternion b = quaterniontest::Unit(0.5f, -0.5f, 0.1f, 0.7f);
    // The matrix of a (x) b is the matrix of b followed by that of a.
    quaterniontest::ExpectMatrixNear(LoadQuaternionRotation(a * b),
                                     LoadQuaternionRotation(a) * LoadQuaternionRotation(b), 1e-5f);
    Quaternion c = a;
    c.MultInPlace(b);
    ExpectQuaternion(c, (a * b).c, (a * b).x, (a * b).y, (a * b).z, 0);
    // The conjugate undoes the rotation only because a has unit length; otherwise the scalar part
    // would be the squared length instead of 1.
    ExpectQuaternion(a * a.conjugate(), 1, 0, 0, 0, 1e-6f);
    ExpectQuaternion(a * 2.0f, 2 * a.c, 2 * a.x, 2 * a.y, 2 * a.z, 0);
    ExpectQuaternion(-a, -a.c, -a.x, -a.y, -a.z, 0);
    ExpectQuaternion(a + b - b, a.c, a.x, a.y, a.z, 1e-6f);
    Quaternion unchanged = a;
    unchanged.ConjugatedMultInPlace(b);
    ExpectQuaternion(unchanged, a.c, a.x, a.y, a.z, 0);
}

TEST(QuaternionTest, EulerAnglesMatchTheComplexTransformation)
{
    const CVector3 angles[] = {{30, 40, 50}, {0, 0, 0},      {90, 0, 0},
                               {0, 90, 0},   {-45, 10, 170}, {200, -30, 75}};
    // The translation passed below is zero, so the expected matrix holds the rotation alone. The
    // single-axis rows show a wrong axis or sign, the mixed ones a wrong order of the three turns.
    for (const CVector3& a : angles)
    {
        Quaternion q;
        q.LoadEulerAngles(a);
        Matrix expected;
        LoadComplexTransformation(expected, CVector3(0, 0, 0), a);
        quaterniontest::ExpectMatrixNear(LoadQuaternionRotation(q), expected, 2e-6f);
        Quaternion numbers;
        numbers.LoadEulerAngles(a.x, a.y, a.z);
        ExpectQuaternion(numbers, q.c, q.x, q.y, q.z, 0);
    }
}

TEST(QuaternionTest, InterpolationThresholds)
{
    const Quaternion q = quaterniontest::Unit(0.6f, 0.8f, 0, 0);
    Quaternion r;
    // The sign flip takes the shorter arc: q and -q are the same rotation.
    r.slerp(q, -q, 0.5f);
    // The dot product is -1 here. Without the flip, equal weights would give 0.5q - 0.5q = 0; with
    // it both ends are q, and so is the result.
    ExpectQuaternion(r, q.c, q.x, q.y, q.z);
    r.SLERP2(q, -q, 0.5f);
    ExpectQuaternion(r, q.c, q.x, q.y, q.z);

    struct Case
    {
        // Cosine of the angle between the two quaternions, which is what the thresholds are
        // compared with.
        float dot;
        bool slerpLinear;
        bool slerp2Linear;
    };
    // The rows place the switch to linear blending between 0.96 and 0.9995 for slerp, and between
    // 0.5 and 0.96 for SLERP2.
    const Case cases[] = {{0.9995f, true, true}, {0.96f, false, true}, {0.5f, false, false}};
    for (const Case& c : cases)
    {
        const Quaternion a(1, 0, 0, 0);
        // Built to have unit length and exactly the wanted dot product with a: 0.96 gives (0.96,
        // 0.28, 0, 0).
        const Quaternion b(c.dot, std::sqrt(1.0f - c.dot * c.dot), 0, 0);
        const float t = 0.3f;
        // The linear form is expected without renormalising: for a dot of 0.96 it is (0.988,
        // 0.084, 0, 0), slightly shorter than 1.
        const Quaternion linear = a * (1.0f - t) + b * t;
        Quaternion spherical;
        {
            // Worked out in double so that the reference adds little error of its own. For a dot
            // of 0.5, theta is 60 degrees and the weights are sin 42 / sin 60 = 0.773 and sin 18 /
            // sin 60 = 0.357.
            const double theta = std::acos(double(c.dot));
            const double wa = std::sin((1.0 - t) * theta) / std::sin(theta);
            const double wb = std::sin(t * theta) / std::sin(theta);
            spherical = a * float(wa) + b * float(wb);
        }
        Quaternion s1;
        s1.slerp(a, b, t);
        const Quaternion& e1 = c.slerpLinear ? linear : spherical;
        ExpectQuaternion(s1, e1.c, e1.x, e1.y, e1.z, 1e-6f);
        Quaternion s2;
        s2.SLERP2(a, b, t);
        const Quaternion& e2 = c.slerp2Linear ? linear : spherical;
        ExpectQuaternion(s2, e2.c, e2.x, e2.y, e2.z, 1e-6f);
        // The two forms differ where only one of them blends linearly.
        if (c.slerpLinear != c.slerp2Linear)
        {
            // Only the 0.96 row gets here. The results differ by about 0.009, far above the
            // tolerance of the checks before, so those checks can tell the two forms apart.
            EXPECT_GT(std::fabs(s1.c - s2.c) + std::fabs(s1.x - s2.x), 1e-5f);
        }
    }
}

TEST(QuaternionTest, BlendsNormalisationAndAxisAngle)
{
    const Quaternion q(2, 0, 2, 0);
    // The blend runs from the identity at 0 to q at 1 and returns unit length, although q itself
    // is about 2.83 long.
    ExpectQuaternion(q.blend(0), 1, 0, 0, 0);
    const float r = 1.0f / std::sqrt(2.0f);
    ExpectQuaternion(q.blend(1), r, 0, r, 0);
    Quaternion n = q;
    // normalize changes n and also returns the result, so both are checked.
    const Quaternion copy = n.normalize();
    ExpectQuaternion(n, r, 0, r, 0);
    ExpectQuaternion(copy, r, 0, r, 0);
    Quaternion zero(0, 0, 0, 0);
    zero.normalize();
    EXPECT_TRUE(std::isnan(zero.c)); // no guard for zero

    Quaternion axis;
    axis.SetAxisAlpha(CVector3(0, 0, 1), kPi);
    // Half the angle enters the quaternion: for a turn by pi, cos(pi/2) = 0 and sin(pi/2) = 1.
    ExpectQuaternion(axis, 0, 0, 0, 1);
    axis.SetAxisAlpha(CVector3(0, 0, 3), kPi); // not unit: normalised
    ExpectQuaternion(axis, 0, 0, 0, 1);
    axis.SetAxisAlpha(CVector3(0, 0, 0), 1.0f); // zero axis: only the angle remains
    ExpectQuaternion(axis, std::cos(0.5f), 0, 0, 0);
    // The axis-angle quaternion turns points the way LoadZRotation does.
    axis.SetAxisAlpha(CVector3(0, 0, 1), 30.0f * kDegreesToRadians);
    // SetAxisAlpha takes radians and LoadZRotation degrees, hence the conversion on one side only.
    quaterniontest::ExpectMatrixNear(LoadQuaternionRotation(axis), LoadZRotation(30), 1e-6f);
}
