// Element-wise expectations on matrices, rows and points, shared by the matrix tests of
// every layer.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

#include <gtest/gtest.h>

// The tolerance is an absolute difference, and 0 demands equal values. A NaN fails at any
// tolerance.
inline void ExpectMatrixNear(const Matrix& a, const Matrix& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "element " << i << j;
}

// The w column is compared as well, so callers must state what they expect there.
inline void ExpectRow(const Vector& row, float x, float y, float z, float w, float tolerance = 1e-6f)
{
    EXPECT_NEAR(row.x, x, tolerance);
    EXPECT_NEAR(row.y, y, tolerance);
    EXPECT_NEAR(row.z, z, tolerance);
    EXPECT_NEAR(row.w, w, tolerance);
}

// The checks do not stop at the first failure, so one call reports each wrong coordinate.
inline void ExpectPoint(const CVector3& p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}
