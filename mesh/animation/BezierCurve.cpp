#include "mesh/animation/BezierCurve.h"

#include <algorithm>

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

namespace
{
// The tangent as the polynomial B'(t) = c + t (b + t a), for many speeds on one curve.
class CTangentPolynomial
{
public:
    CTangentPolynomial(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3)
        : m_a((p3 - p0 + (p1 - p2) * 3.0f) * 3.0f), m_b((p0 + p2 - p1 * 2.0f) * 6.0f), m_c((p1 - p0) * 3.0f)
    {
    }
    float Speed(float t) const { return (m_c + (m_b + m_a * t) * t).length(); }

private:
    CVector3 m_a;
    CVector3 m_b;
    CVector3 m_c;
};

// Boole's rule over a piece whose quarter points are `h` apart, from the speeds there.
float BoolePiece(float h, const float speeds[5])
{
    return h * (14.0f / 45.0f * speeds[0] + 64.0f / 45.0f * speeds[1] + 24.0f / 45.0f * speeds[2] +
                64.0f / 45.0f * speeds[3] + 14.0f / 45.0f * speeds[4]);
}
} // namespace

float BezierParameterAt(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                        float length, float tolerance)
{
    const CTangentPolynomial curve(p0, p1, p2, p3);
    float lo = 0.0f;
    float hi = 1.0f;
    float done = 0.0f;
    float mid = 0.5f;
    // The speeds at the quarter points of [lo, hi]. Each halving measures the left half by
    // Boole's rule at its quarter points, three of which are already known here; the half
    // kept has all of its quarter points known or two new ones, so a halving costs two to
    // four speeds instead of five.
    float quarters[5];
    for (int32_t k = 0; k < 5; ++k)
        quarters[k] = curve.Speed(0.25f * float(k));
    for (int32_t step = 0; step < kMaxHalvings; ++step)
    {
        mid = (lo + hi) * 0.5f;
        const float h = (mid - lo) * 0.25f;
        const float left[5] = {quarters[0], curve.Speed(lo + h), quarters[1], curve.Speed(lo + 3.0f * h),
                               quarters[2]};
        const float f = BoolePiece(h, left);
        if (f <= tolerance)
            return mid;
        const float g = length - (done + f);
        if (g > tolerance)
        {
            lo = mid;
            done += f;
            const float right[5] = {quarters[2], curve.Speed(mid + h), quarters[3],
                                    curve.Speed(mid + 3.0f * h), quarters[4]};
            std::copy(right, right + 5, quarters);
        }
        else if (g < -tolerance)
        {
            hi = mid;
            std::copy(left, left + 5, quarters);
        }
        else
            return mid;
    }
    return mid;
}
