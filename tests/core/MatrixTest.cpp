// Matrix and Matrix3x4: the order of products, the builders, determinant, adjugate and
// inverses, decomposition, look-at, identity tolerance and the small solvers.
#include "core/Matrix.h"

#include "core/MathRoutines.h"
#include "tests/core/MatrixExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace matrixtest
{

// The storage product a . b (a first, then b).
Matrix Then(const Matrix& a, const Matrix& b)
{
    // The operator applies its right operand first, so the arguments are swapped to let the tests
    // read in the order the transformations happen.
    return b * a;
}

// The last column is not (0, 0, 0, 1) and the matrix is not symmetric, so code that assumed a
// plain location matrix or mixed up rows and columns would give wrong numbers.
const Matrix kGeneral(2, 1, 0, 0.5f, -1, 3, 1, 0, 0.5f, 2, 4, -1, 1, -2, 3, 1);

} // namespace matrixtest

// Runs each product test with the plain and with the SSE routines installed.
class MatrixTableTest : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the table: false for plain, true for SSE. The whole table is replaced,
    // so TearDown has to put the earlier one back for tests outside this fixture.
    void SetUp() override
    {
        m_saved = gMathRoutines;
        gMathRoutines = GetParam() ? GetSseMathRoutines() : GetPlainMathRoutines();
    }
    void TearDown() override { gMathRoutines = m_saved; }

private:
    MathRoutineTable m_saved{};
};

TEST_P(MatrixTableTest, ProductAppliesTheRightOperandFirst)
{
    const Matrix translation = LoadTranslation(10, 20, 30);
    // A quarter turn about z takes x to y and y to -x. In the second order, (1, 0, 0) is moved to
    // (11, 20, 30) first and then turned to (-20, 11, 30).
    const Matrix rotation = LoadZRotation(90);
    // Rotate (1, 0, 0) to (0, 1, 0), then translate.
    ExpectPoint((translation * rotation).Mult(CVector3(1, 0, 0)), 10, 21, 30);
    // The other order translates first.
    ExpectPoint((rotation * translation).Mult(CVector3(1, 0, 0)), -20, 11, 30);

    Matrix mult;
    mult.Mult(translation, rotation);
    ExpectMatrixNear(mult, translation * rotation, 0);

    // A = A * A goes through a temporary.
    Matrix a = matrixtest::kGeneral;
    // Computed from the constant before a is overwritten, so it cannot be affected by the aliasing
    // under test.
    const Matrix expected = matrixtest::kGeneral * matrixtest::kGeneral;
    a = a * a;
    ExpectMatrixNear(a, expected, 0);
    // The table slot itself accepts its result in place of either operand.
    Matrix b = matrixtest::kGeneral;
    // The result replaces the first operand here and the second one in the next call. A routine
    // that stored a row before it had read all it needs would spoil the remaining rows. The first
    // operand of the slot is the left side of the operator.
    gMathRoutines.MatrixProduct(b.m[0], b.m[0], translation.m[0]);
    ExpectMatrixNear(b, matrixtest::kGeneral * translation, 1e-6f);
    Matrix c = translation;
    gMathRoutines.MatrixProduct(c.m[0], matrixtest::kGeneral.m[0], c.m[0]);
    ExpectMatrixNear(c, matrixtest::kGeneral * translation, 1e-6f);
}

TEST_P(MatrixTableTest, ScalarAndThreeByFourArithmetic)
{
    Matrix m = matrixtest::kGeneral;
    // Doubling a float is exact, so the scaled matrix and the sum must match with no tolerance.
    ExpectMatrixNear(m * 2.0f, matrixtest::kGeneral + matrixtest::kGeneral, 0);
    // The operator must return the object itself and not a copy, hence the address check. Element
    // (2, 2) goes from 4 to 2.
    Matrix& self = (m *= 0.5f);
    EXPECT_EQ(&self, &m);
    EXPECT_EQ(m.m[2][2], 2.0f);

    const Matrix3x4 a(Vector(1, 2, 3, 4), Vector(5, 6, 7, 8), Vector(9, 10, 11, 12));
    // Adding or subtracting the identity changes just the diagonal: element (1, 1) goes from 6 to
    // 7 and element (2, 2) from 11 to 10.
    const Matrix3x4 b = Matrix3x4::IDENTITY;
    EXPECT_EQ((a + b).m[1][1], 7.0f);
    EXPECT_EQ((a - b).m[2][2], 10.0f);
    EXPECT_EQ((a * 2.0f).m[2][3], 24.0f);
    EXPECT_EQ((a / 4.0f).m[0][3], 1.0f);
    Matrix3x4 c = a;
    // Both the changed object and the returned value are checked, because a compound operator
    // could update one and return something else.
    const Matrix3x4 sum = (c += b);
    EXPECT_EQ(c.m[0][0], 2.0f);
    EXPECT_EQ(sum.m[0][0], 2.0f);
    const Matrix3x4 difference = (c -= b);
    EXPECT_EQ(c.m[0][0], 1.0f);
    EXPECT_EQ(difference.m[0][0], 1.0f);
    const Matrix3x4 product = (c *= 3.0f);
    EXPECT_EQ(c.m[1][0], 15.0f);
    EXPECT_EQ(product.m[1][0], 15.0f);
    c /= 3.0f;
    EXPECT_NEAR(c.m[1][0], 5.0f, 1e-6f);
    // The steps above have undone each other, so c equals a again up to rounding and element (2,
    // 3) goes from 12 to 24.
    c.Scale(2.0f);
    EXPECT_NEAR(c.m[2][3], 24.0f, 1e-5f);
    // The conversion keeps the first three rows with all four columns. Element (2, 3) is -1, while
    // a transposed copy would have 3 there.
    const Matrix3x4 fromMatrix(matrixtest::kGeneral);
    EXPECT_EQ(fromMatrix.m[2][3], -1.0f);
}

// Bool supplies false and true, so each TEST_P above runs once per table.
INSTANTIATE_TEST_SUITE_P(PlainAndSse, MatrixTableTest, ::testing::Bool());

TEST(MatrixTest, RotationBuildersTurnTheAxes)
{
    // Positive angles turn y to z, z to x and x to y.
    ExpectPoint(LoadXRotation(90).Mult(CVector3(0, 1, 0)), 0, 0, 1);
    ExpectPoint(LoadYRotation(90).Mult(CVector3(0, 0, 1)), 1, 0, 0);
    ExpectPoint(LoadZRotation(90).Mult(CVector3(1, 0, 0)), 0, 1, 0);
    ExpectMatrixNear(LoadIdentity(), Matrix::IDENTITY, 0);
    ExpectPoint(LoadTranslation(1, 2, 3).Mult(CVector3(1, 1, 1)), 2, 3, 4);
    // Mult3 uses the 3x3 part alone, so the translation leaves the point where it was.
    ExpectPoint(LoadTranslation(1, 2, 3).Mult3(CVector3(1, 1, 1)), 1, 1, 1);

    // The complex transformation rotates about X first, then Y, then Z.
    const CVector3 angles[] = {{30, 40, 50}, {0, 0, 0}, {-10, 200, 5}, {90, 0, 0}, {0, -90, 45}};
    for (const CVector3& r : angles)
    {
        Matrix complex;
        LoadComplexTransformation(complex, CVector3(4, 5, 6), r);
        Matrix expected =
            matrixtest::Then(matrixtest::Then(LoadXRotation(r.x), LoadYRotation(r.y)), LoadZRotation(r.z));
        // The product of rotations has no translation, so row 3, where the builder stores the
        // position, is filled in by hand.
        expected[3] = Vector(4, 5, 6, 1);
        ExpectMatrixNear(complex, expected, 2e-6f);
    }

    // TransMult3 undoes a rotation.
    Matrix rotation;
    // Built without a translation or scale, because the transpose of a matrix is its inverse just
    // for a pure rotation.
    LoadComplexTransformation(rotation, CVector3(0, 0, 0), CVector3(10, 20, 30));
    ExpectPoint(rotation.TransMult3(rotation.Mult3(CVector3(1, 2, 3))), 1, 2, 3);
    CVector3 out;
    // The form that writes to an output argument must give exactly what Mult3 returns, hence the
    // tolerance of 0.
    rotation.LoadMult3(out, CVector3(1, 2, 3));
    ExpectPoint(out, rotation.Mult3(CVector3(1, 2, 3)).x, rotation.Mult3(CVector3(1, 2, 3)).y,
                rotation.Mult3(CVector3(1, 2, 3)).z, 0);
}

TEST(MatrixTest, DecomposeLocationMatrix)
{
    Vector position;
    Vector rotation;
    Vector scale;
    // The identity decomposes without rounding, so it is checked exactly; w is 1 in all three
    // results.
    Matrix::IDENTITY.DecomposeLocationMatrix(position, rotation, scale);
    ExpectRow(position, 0, 0, 0, 1, 0);
    ExpectRow(rotation, 0, 0, 0, 1, 0);
    ExpectRow(scale, 1, 1, 1, 1, 0);

    // The expected angles are listed apart from the input because they come back in the range 0 to
    // 360: -10 returns as 350 and -30 as 330.
    struct Case
    {
        CVector3 angles;
        CVector3 expected;
        CVector3 scale;
    };
    const Case cases[] = {
        {{30, 40, 50}, {30, 40, 50}, {1, 1, 1}},   {{-10, 0, 0}, {350, 0, 0}, {1, 1, 1}},
        {{0, -20, -30}, {0, 340, 330}, {1, 1, 1}}, {{10, 20, 30}, {10, 20, 30}, {2, 3, 4}},
        {{0, -90, 0}, {0, 270, 0}, {1, 1, 1}}, // the pole: y is 1.5 pi
        {{0, 90, 0}, {0, 90, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        Matrix m;
        LoadComplexTransformation(m, CVector3(7, 8, 9), c.angles);
        // Scaling row i by scale[i] makes the row's length equal to that scale, as the rotation
        // rows have length 1. With (2, 3, 4) the lengths are 2, 3 and 4, and the rotation must
        // come out as if they were 1.
        for (int i = 0; i < 3; ++i)
            m[i] = m[i] * c.scale[i];
        m.DecomposeLocationMatrix(position, rotation, scale);
        ExpectRow(position, 7, 8, 9, 1, 0);
        ExpectRow(rotation, c.expected.x, c.expected.y, c.expected.z, 1, 2e-3f);
        ExpectRow(scale, c.scale.x, c.scale.y, c.scale.z, 1, 1e-5f);
        for (int i = 0; i < 3; ++i)
        {
            // The tolerance above would accept -0.001 for an expected 0, so the range is checked
            // on its own: 0 is allowed and 360 is not.
            EXPECT_GE(rotation[i], 0.0f);
            EXPECT_LT(rotation[i], 360.0f);
        }
    }

    // A mirroring matrix gives a negative z scale.
    Matrix mirror = Matrix::IDENTITY;
    // Row lengths are never negative, so the mirroring has to be found another way, and its sign
    // is put on z.
    mirror.m[2][2] = -2;
    mirror.DecomposeLocationMatrix(position, rotation, scale);
    ExpectRow(scale, 1, 1, -2, 1, 0);
}

TEST(MatrixTest, LookAtMatrices)
{
    // Row 2 is the unit direction from eye to target and row 0 is its cross product with the up
    // vector: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). Row 1 is the up vector made perpendicular to
    // both.
    const Matrix ahead = LoadLookAtMatrix(CVector3(0, 0, 0), CVector3(0, 0, 1));
    ExpectRow(ahead[0], -1, 0, 0, 0);
    ExpectRow(ahead[1], 0, 1, 0, 0);
    ExpectRow(ahead[2], 0, 0, 1, 0);
    ExpectRow(ahead[3], 0, 0, 0, 1);

    // Straight above: the reference up is (1, 0, 0), and the rotation is still orthonormal.
    Matrix above;
    // The direction is (0, 1, 0), parallel to the usual up vector, so their cross product would be
    // zero. With (1, 0, 0) instead, row 0 becomes (0, 1, 0) x (1, 0, 0) = (0, 0, -1). Row 3 holds
    // the eye.
    LoadLookAtMatrix2(above, CVector3(1, 2, 3), CVector3(1, 12, 3));
    ExpectRow(above[2], 0, 1, 0, 0);
    ExpectRow(above[0], 0, 0, -1, 0);
    ExpectRow(above[1], 1, 0, 0, 0);
    ExpectRow(above[3], 1, 2, 3, 1);

    // The direction is (3, -4, 12) with length 13, so no axis is special and the rows must be
    // normalized to pass.
    const Matrix general = LoadLookAtMatrix(CVector3(1, 1, 1), CVector3(4, -3, 13));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(general[i].length(), 1.0f, 1e-5f);
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(general[i].dot3(general[j]), 0.0f, 1e-5f);
    }

    // Eye on the target: no direction, so rows 0 to 2 are zero.
    const Matrix none = LoadLookAtMatrix(CVector3(5, 5, 5), CVector3(5, 5, 5));
    // Dividing by the zero length would give NaN, which fails this comparison too.
    for (int i = 0; i < 3; ++i)
        ExpectRow(none[i], 0, 0, 0, 0, 0);
}

TEST(MatrixTest, DeterminantAdjugateAndInverses)
{
    EXPECT_FLOAT_EQ(Determinant3x3(2, 0, 0, 0, 3, 0, 0, 0, 4), 24);
    // By the first row: 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3. A last
    // element of 9 would make the matrix singular.
    EXPECT_FLOAT_EQ(Determinant3x3(1, 2, 3, 4, 5, 6, 7, 8, 10), -3);
    const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    EXPECT_FLOAT_EQ(MatrixDeterminant3x3(nine), -3);

    const Matrix& a = matrixtest::kGeneral;
    const float det = a.Det();
    // A . adj(A) = det I.
    const Matrix adjugate = a.Adjoint();
    ExpectMatrixNear(matrixtest::Then(adjugate, a), Matrix::IDENTITY * det, 1e-4f);
    ExpectMatrixNear(matrixtest::Then(a, a.InverseMatrix()), Matrix::IDENTITY, 1e-5f);
    Matrix inverse;
    a.LoadInverseMatrix(inverse);
    ExpectMatrixNear(inverse, a.InverseMatrix(), 0);

    // A singular matrix gives its adjugate.
    const Matrix singular(1, 2, 3, 0, 2, 4, 6, 0, 1, 0, 1, 0, 3, 1, 2, 1);
    // Row 1 is twice row 0, and small integers keep the arithmetic exact, so the determinant is
    // exactly 0 and the inverse must not divide by it.
    EXPECT_EQ(singular.Det(), 0.0f);
    ExpectMatrixNear(singular.InverseMatrix(), singular.Adjoint(), 0);

    // The inverse of a rotation with a translation.
    Matrix location;
    LoadComplexTransformation(location, CVector3(5, -6, 7), CVector3(15, 25, 35));
    Matrix tr;
    location.LoadInverseTRMatrix(tr);
    ExpectMatrixNear(matrixtest::Then(location, tr), Matrix::IDENTITY, 1e-5f);
    // The first three values are compared with themselves, so the check that matters is the 0 in
    // column 3.
    ExpectRow(tr[0], tr.m[0][0], tr.m[0][1], tr.m[0][2], 0, 0);
    EXPECT_EQ(tr.m[3][3], 1.0f);
}

TEST(MatrixTest, IsIdentityToleratesLessThanEpsilon)
{
    EXPECT_TRUE(Matrix::IDENTITY.IsIdentity());
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            Matrix off = Matrix::IDENTITY;
            // An error of 2e-6 must be noticed and one of 5e-7 ignored, so the limit lies between
            // them. One is added and the other subtracted, and each element is tried alone so that
            // none is skipped.
            off.m[i][j] += 2e-6f;
            EXPECT_FALSE(off.IsIdentity()) << i << j;
            Matrix close = Matrix::IDENTITY;
            close.m[i][j] -= 5e-7f;
            EXPECT_TRUE(close.IsIdentity()) << i << j;
        }
    }
}

TEST(MatrixTest, ExtremesNormalizeAndSolvers)
{
    // Column 3 is 100 in each row, yet the maximum is 9: the extremes leave that column out but do
    // include row 3.
    const Matrix m(1, -2, 3, 100, 4, 5, -6, 100, 0.5f, 0, 0, 100, 7, 8, 9, 100);
    EXPECT_EQ(m.Max(), 9.0f);
    EXPECT_EQ(m.Min(), -6.0f);
    EXPECT_EQ(m.AbsMax(), 9.0f);
    const Matrix positive(1, 2, 3, -50, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1);
    // The smallest element in columns 0 to 2 is 1, and the -50 in column 3 is not looked at. Max
    // likewise gives 0 when the elements it looks at are all negative.
    EXPECT_EQ(positive.Min(), 0.0f); // starts from 0
    EXPECT_EQ((positive * -1.0f).Max(), 0.0f);

    Matrix n(3, 4, 0, 10, 0, 0, 0, 7, 0, 0, 2, 0, 1, 2, 3, 1);
    // Row 0 has length 5 in its first three columns, and the fourth is divided as well, from 10 to
    // 2. Row 1 has no length, so it becomes the x axis and keeps its 7. Row 3 is left as it was.
    n.Normalize();
    ExpectRow(n[0], 0.6f, 0.8f, 0, 2);
    ExpectRow(n[1], 1, 0, 0, 7);
    ExpectRow(n[2], 0, 0, 1, 0);
    ExpectRow(n[3], 1, 2, 3, 1);

    struct SolveCase
    {
        Matrix m;
        Vector v;
        float x;
        float y;
    };
    // x m00 + y m10 = v.x, x m01 + y m11 = v.y.
    const SolveCase solves[] = {
        {Matrix(2, 1, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), Vector(4, 7), 1, 2}, // general
        {Matrix(2, 0, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), Vector(4, 6), 1, 2}, // m01 zero
        {Matrix(0, 1, 0, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), Vector(2, 7), 1, 2}, // m00 zero
    };
    // The first system is 2x + y = 4 and x + 3y = 7, solved by x = 1, y = 2. The other two have a
    // zero coefficient that elimination could not divide by, so they need a different path to the
    // same answer.
    for (const SolveCase& c : solves)
    {
        const Vector r = c.m.LinearEquation2(c.v);
        EXPECT_NEAR(r.x, c.x, 1e-6f);
        EXPECT_NEAR(r.y, c.y, 1e-6f);
    }

    // The elements differ from one another, so each one that was overwritten or kept can be
    // recognized; the last is 0 to show that it is set to 1.
    Matrix view(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0);
    view.LoadViewVector(CVector3(1, 1, 1), CVector3(1, 1, 11));
    // Columns 0-2 hold the rotation; column 3 and the translation are kept; m33 becomes 1.
    ExpectRow(view[0], 1, 0, 0, 4);
    // For a view along +z the rotation is the identity, unlike LoadLookAtMatrix, whose row 0 is
    // (-1, 0, 0) for that direction. The eye is not stored: row 3 keeps 13, 14, 15.
    ExpectRow(view[1], 0, 1, 0, 8);
    ExpectRow(view[2], 0, 0, 1, 12);
    ExpectRow(view[3], 13, 14, 15, 1);
}
