// Billboards turned towards the eye, by default a fake view camera's position.
#include "render/BillboardMatrix.h"

#include "core/MathRoutines.h"
#include "render/ViewCamera.h"
#include "tests/core/MatrixExpect.h"

#include <gtest/gtest.h>

#include <cmath>

// A view camera standing at a fixed place.
class MatrixTestCamera : public CViewCamera
{
public:
    explicit MatrixTestCamera(const CVector3& position) : m_position(position) {}
    CVector3 GetPosition() const override { return m_position; }

private:
    CVector3 m_position;
};

class MatrixBillboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedCamera = gViewCamera;
        m_savedView = GetViewMatrix();
    }
    void TearDown() override { SetViewCamera(m_savedCamera, &m_savedView); }

    CViewCamera* m_savedCamera = nullptr;
    Matrix m_savedView;
};

TEST_F(MatrixBillboardTest, KindsZeroAndFiveWithoutOffsetKeepTheLocation)
{
    MatrixTestCamera camera(CVector3(0, 0, -100));
    SetViewCamera(&camera, &Matrix::IDENTITY);
    Matrix location;
    LoadComplexTransformation(location, CVector3(1, 2, 3), CVector3(10, 20, 30));
    BillboardPlaneRecord record{{0, 0, 1}, 10, 5, 1, 99, 99};
    for (int kind : {0, 5, 6, -1})
    {
        Matrix out;
        EXPECT_EQ(BuildBillboardMatrix(out, location, kind, 0.0f, nullptr, &record), 1.0f);
        ExpectMatrixNear(out, location, 0);
    }
    EXPECT_EQ(record.outX, 99.0f);
}

TEST_F(MatrixBillboardTest, KindOneFacesTheViewCamera)
{
    Matrix cameraLocation;
    LoadComplexTransformation(cameraLocation, CVector3(10, 5, -20), CVector3(15, 30, 0));
    Matrix view;
    cameraLocation.LoadInverseTRMatrix(view);
    MatrixTestCamera camera(CVector3(10, 5, -20));
    SetViewCamera(&camera, &view);

    Matrix location;
    LoadComplexTransformation(location, CVector3(3, 4, 5), CVector3(40, 50, 60));
    Matrix out;
    BuildBillboardMatrix(out, location, 1, 0.0f, nullptr, nullptr);
    // Seen through the view matrix: no rotation, unit scale, the same position.
    const Matrix seen = (view * out);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(seen.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f) << i << j;
    ExpectPoint(out.Mult(CVector3(0, 0, 0)), 3, 4, 5, 1e-4f);
}

TEST_F(MatrixBillboardTest, AxisKindsTurnTowardsTheEye)
{
    Matrix location = LoadTranslation(0, 0, 0);
    location[0] = Vector(2, 0, 0, 0); // scaled local axes
    location[1] = Vector(0, 3, 0, 0);
    location[2] = Vector(0, 0, 4, 0);

    // The eye on the line of the Y axis: the cross product is zero, row 0 becomes (|row0|, 0, 0).
    const Vector above(0, 50, 0, 1);
    Matrix out;
    BuildBillboardMatrix(out, location, 2, 0.0f, &above, nullptr);
    ExpectRow(out[0], 2, 0, 0, 0);
    ExpectRow(out[1], 0, 3, 0, 0);

    // Kind 2 keeps row 1 and turns row 0 across the line of sight.
    const Vector eye(10, 0, 10, 1);
    BuildBillboardMatrix(out, location, 2, 0.0f, &eye, nullptr);
    ExpectRow(out[1], 0, 3, 0, 0);
    EXPECT_NEAR(out[0].length(), 2.0f, 1e-5f);
    EXPECT_NEAR(out[0].dot3(CVector3(10, 0, 10)), 0.0f, 1e-4f);
    EXPECT_NEAR(out[2].dot3(out[0]), 0.0f, 1e-4f);
    EXPECT_EQ(out[2].w, 0.0f);

    // Kind 3 keeps row 0, kind 4 keeps row 2.
    const Vector side(0, 10, 10, 1);
    BuildBillboardMatrix(out, location, 3, 0.0f, &side, nullptr);
    ExpectRow(out[0], 2, 0, 0, 0);
    EXPECT_NEAR(out[1].length(), 3.0f, 1e-5f);
    EXPECT_NEAR(out[1].dot3(CVector3(0, 10, 10)), 0.0f, 1e-4f);
    BuildBillboardMatrix(out, location, 4, 0.0f, &eye, nullptr);
    ExpectRow(out[2], 0, 0, 4, 0);
    EXPECT_NEAR(out[1].length(), 3.0f, 1e-5f);
    EXPECT_NEAR(out[0].dot3(out[1]), 0.0f, 1e-4f);

    // Without an eye and without a camera the origin is the eye; with one, its position.
    SetViewCamera(nullptr, nullptr);
    Matrix atOrigin;
    BuildBillboardMatrix(atOrigin, LoadTranslation(5, 0, 0), 2, 0.0f, nullptr, nullptr);
    MatrixTestCamera camera(CVector3(0, 0, 0));
    SetViewCamera(&camera, nullptr);
    Matrix fromCamera;
    BuildBillboardMatrix(fromCamera, LoadTranslation(5, 0, 0), 2, 0.0f, nullptr, nullptr);
    ExpectMatrixNear(atOrigin, fromCamera, 0);
}

TEST_F(MatrixBillboardTest, OffsetsMoveAlongTheLineOfSight)
{
    const Vector eye(0, 0, 0, 1);
    Matrix out;
    BuildBillboardMatrix(out, LoadTranslation(0, 0, 10), 0, 2.0f, &eye, nullptr);
    ExpectPoint(out.Mult(CVector3(0, 0, 0)), 0, 0, 12);
    // In local units: a location scaled by 3 moves three times as far.
    Matrix scaled = Matrix::IDENTITY * 3.0f;
    scaled[3] = Vector(0, 0, 10, 1);
    BuildBillboardMatrix(out, scaled, 0, 2.0f, &eye, nullptr);
    ExpectPoint(out.Mult(CVector3(0, 0, 0)), 0, 0, 16);

    // Kind 5 slides on the record's plane towards the eye's projection.
    BillboardPlaneRecord record{{0, 0, 1}, 10, 4, 0.5f, 0, 0};
    const Vector offAxis(3, 0, 20, 1);
    const float inside = BuildBillboardMatrix(out, Matrix::IDENTITY, 5, 1.0f, &offAxis, &record);
    // f = 20, q = 3, k = 3 * 10 / 30 = 1: ox = 1, oy = 0.
    EXPECT_NEAR(record.outX, 1.0f, 1e-6f);
    EXPECT_NEAR(record.outY, 0.0f, 1e-6f);
    EXPECT_NEAR(inside, 0.75f, 1e-6f);
    ExpectPoint(out.Mult(CVector3(0, 0, 0)), 1, 0, 0);
    // An eye behind the plane leaves it where it is.
    const Vector behind(3, 0, -20, 1);
    EXPECT_EQ(BuildBillboardMatrix(out, Matrix::IDENTITY, 5, 1.0f, &behind, &record), 1.0f);
    ExpectMatrixNear(out, Matrix::IDENTITY, 0);
}
