// CProceduralNodeTransform: angles to and from quaternions.
#include "mesh/animation/ProceduralNodeTransform.h"

#include "mesh/animation/AnimationManager.h"

#include <cmath>

namespace
{
// Rounded from pi/360, not 0.5 x kDegreesToRadians (a bit larger): with that, angles read back
// from the quaternion land a hair below 0 and wrap to 360.
constexpr float kDegreesToHalfRadians = 0.5f * kPi / 180.0f;
// A row element this close to +-1 puts the y rotation at a quarter turn, where x and z
// turn about the same axis: z is taken as 0 and x carries the whole turn.
constexpr float kGimbalLimit = 0.999999f;

void NormaliseRow(float row[4])
{
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    if (length > 1e-12f)
    {
        row[0] /= length;
        row[1] /= length;
        row[2] /= length;
    }
}
} // namespace

CProceduralNodeTransform::CProceduralNodeTransform(const char* nodeName)
{
    if (gAnimationManager != nullptr)
        node = gAnimationManager->GetNameId(nodeName);
}

void CProceduralNodeTransform::SetAngles(float x, float y, float z)
{
    angles[0] = x;
    angles[1] = y;
    angles[2] = z;
}

void CProceduralNodeTransform::SetTranslation(float x, float y, float z)
{
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
}

CAnimTransform CProceduralNodeTransform::GetTransform() const
{
    CAnimTransform out;
    SetRotationFromHalfAngles(out, angles[0] * kDegreesToHalfRadians, angles[1] * kDegreesToHalfRadians,
                              angles[2] * kDegreesToHalfRadians);
    out.tx = translation[0];
    out.ty = translation[1];
    out.tz = translation[2];
    return out;
}

void CProceduralNodeTransform::SetTransform(const CAnimTransform& t)
{
    SetTranslation(t.tx, t.ty, t.tz);
    float rows[3][4];
    QuaternionToRotationMatrix(t, rows);
    const CVector3 read = RotationMatrixToAngles(rows);
    SetAngles(read.x, read.y, read.z);
}

void QuaternionToRotationMatrix(const CAnimTransform& q, float rows[3][4])
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    const float out[3][4] = {
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f},
        {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f},
        {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f},
    };
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c)
            rows[r][c] = out[r][c];
}

float Determinant3x3(const float m[3][4])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

float WrapDegrees(float degrees)
{
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

CVector3 RotationMatrixToAngles(const float input[3][4])
{
    float m[3][4];
    for (int32_t r = 0; r < 3; ++r)
    {
        for (int32_t c = 0; c < 4; ++c)
            m[r][c] = input[r][c];
        NormaliseRow(m[r]);
    }
    // A mirrored matrix reads as the rotation with its third row turned back.
    if (Determinant3x3(m) < 0.0f)
        for (int32_t c = 0; c < 3; ++c)
            m[2][c] = -m[2][c];

    // Rows of R = Rx . Ry . Rz (row vectors): m[0][2] = -sin y.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    if (m[0][2] >= kGimbalLimit)
    {
        y = -0.5f * kPi;
        x = std::atan2(-m[2][1], m[1][1]);
    }
    else if (m[0][2] <= -kGimbalLimit)
    {
        y = 0.5f * kPi;
        x = std::atan2(-m[2][1], m[1][1]);
    }
    else
    {
        y = std::asin(-m[0][2]);
        x = std::atan2(m[1][2], m[2][2]);
        z = std::atan2(m[0][1], m[0][0]);
    }
    return CVector3(WrapDegrees(x * kRadiansToDegrees), WrapDegrees(y * kRadiansToDegrees),
                    WrapDegrees(z * kRadiansToDegrees));
}
