// CBoneOverrideEntry: angles to and from quaternions.
#include "mesh/animation/BoneOverrideEntry.h"

#include "core/NamePool.h"
#include "core/Vector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rotation is stored as three degree angles and becomes a quaternion only in GetTransform;
// SetTransform goes the other way, so a pose written and read back passes through the angles. The
// constant turns degrees straight into half-angles: 90 becomes about 0.785.
constexpr float kDegreesToHalfRadians = 0.5f * 3.14159265358979f / 180.0f;
} // namespace

CBoneOverrideEntry::CBoneOverrideEntry(const char* name, int32_t index)
    : nameId(gNamePool.AddName(name)), boneIndex(index)
{
}

void CBoneOverrideEntry::SetAngles(float x, float y, float z)
{
    angles[0] = x;
    angles[1] = y;
    angles[2] = z;
}

void CBoneOverrideEntry::SetTranslation(float x, float y, float z)
{
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
}

void CBoneOverrideEntry::SetTransform(const CAnimTransform& t)
{
    SetTranslation(t.tx, t.ty, t.tz);
    // The inverse of q = qz . qy . qx (x applied first).
    const float sinPitch = std::clamp(2.0f * (t.w * t.y - t.z * t.x), -1.0f, 1.0f);
    // For w = x = 0.7071 and y = z = 0 this is atan2(1, 0), or 90 degrees. Angles x and z come out
    // within -180..180 and y within -90..90; none is wrapped to 0..360.
    angles[0] =
        std::atan2(2.0f * (t.w * t.x + t.y * t.z), 1.0f - 2.0f * (t.x * t.x + t.y * t.y)) * kRadiansToDegrees;
    angles[1] = std::asin(sinPitch) * kRadiansToDegrees;
    angles[2] =
        std::atan2(2.0f * (t.w * t.z + t.x * t.y), 1.0f - 2.0f * (t.y * t.y + t.z * t.z)) * kRadiansToDegrees;
}

CAnimTransform CBoneOverrideEntry::GetTransform(float) const
{
    CAnimTransform out;
    SetRotationFromHalfAngles(out, angles[0] * kDegreesToHalfRadians, angles[1] * kDegreesToHalfRadians,
                              angles[2] * kDegreesToHalfRadians);
    out.tx = translation[0];
    out.ty = translation[1];
    out.tz = translation[2];
    return out;
}
