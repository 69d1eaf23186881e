#include "mesh/animation/BezierCurve.h"

namespace
{
constexpr int32_t kMaxHalvings = 64;
} // namespace

CVector3 BezierTangent(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                       float t)
{
    const float s = 1.0f - t;
    return p0 * (-3.0f * s * s) + p1 * (3.0f * s * s - 6.0f * t * s) + p2 * (6.0f * t * s - 3.0f * t * t) +
           p3 * (3.0f * t * t);
}

float BezierLength(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t0,
                   float t1)
{
    const float h = (t1 - t0) * 0.25f;
    auto speed = [&](float t) { return BezierTangent(p0, p1, p2, p3, t).length(); };
    return h *
           (14.0f / 45.0f * speed(t0) + 64.0f / 45.0f * speed(t0 + h) + 24.0f / 45.0f * speed(t0 + 2.0f * h) +
            64.0f / 45.0f * speed(t0 + 3.0f * h) + 14.0f / 45.0f * speed(t1));
}

float BezierParameterAt(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                        float length, float tolerance)
{
    float lo = 0.0f;
    float hi = 1.0f;
    float done = 0.0f;
    float mid = 0.5f;
    for (int32_t step = 0; step < kMaxHalvings; ++step)
    {
        mid = (lo + hi) * 0.5f;
        const float f = BezierLength(p0, p1, p2, p3, lo, mid);
        if (f <= tolerance)
            return mid;
        const float g = length - (done + f);
        if (g > tolerance)
        {
            lo = mid;
            done += f;
        }
        else if (g < -tolerance)
            hi = mid;
        else
            return mid;
    }
    return mid;
}
