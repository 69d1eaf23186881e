// CAnimTransform: the 28-byte pose of one node, a rotation quaternion (scalar first)
// followed by a translation. Curves sample into it, the node hierarchy poses from it and
// the mixer blends it; the identity is (1, 0, 0, 0, 0, 0, 0).
#pragma once

#include <cmath>

struct CAnimTransform
{
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float tx = 0.0f;
    float ty = 0.0f;
    float tz = 0.0f;
};

static_assert(sizeof(CAnimTransform) == 28, "poses are stored and copied as 28 bytes");

// Sets the rotation from Euler half-angles in radians about x, y and z (roll, pitch, yaw),
// applied in the order z, y, x; the translation stays.
inline void SetRotationFromHalfAngles(CAnimTransform& pose, float hx, float hy, float hz)
{
    const float cx = std::cos(hx), sx = std::sin(hx);
    const float cy = std::cos(hy), sy = std::sin(hy);
    const float cz = std::cos(hz), sz = std::sin(hz);
    pose.w = cx * cy * cz + sx * sy * sz;
    pose.x = sx * cy * cz - cx * sy * sz;
    pose.y = cx * sy * cz + sx * cy * sz;
    pose.z = cx * cy * sz - sx * sy * cz;
}
