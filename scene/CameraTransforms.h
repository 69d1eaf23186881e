// The matrix steps the camera classes build their views from. Matrices hold row vectors
// (translation in row 3), so a product's left factor acts first.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

namespace cameratransforms
{
// The storage product a . b: a point is transformed by a first, then by b.
inline Matrix Then(const Matrix& a, const Matrix& b)
{
    return b * a;
}

inline Matrix Translation(const CVector3& v)
{
    return LoadTranslation(v.x, v.y, v.z);
}

inline CVector3 ThirdRow(const Matrix& m)
{
    return CVector3(m.m[2][0], m.m[2][1], m.m[2][2]);
}

// The turn from view to world space by pitch then yaw: Rx(rx) . Ry(ry).
inline Matrix PitchYaw(const Vector& rotation)
{
    return Then(LoadXRotation(rotation.x), LoadYRotation(rotation.y));
}
} // namespace cameratransforms
