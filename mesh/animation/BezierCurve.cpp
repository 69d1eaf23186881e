/*
 * Measures cubic Bezier curves and finds the parameter at which a given arc length is reached.
 * Lengths are integrals of the tangent's length, estimated by Boole's rule from five evenly spaced
 * speeds. BezierParameterAt answers a single query by halving the curve, while CBezierArcTable
 * samples the speeds once and then answers many queries by Newton steps inside one piece. Both
 * searches stop at the caller's length tolerance, so their results are approximations.
 */
#include "mesh/animation/BezierCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bounds both searches, so they end even when rounding keeps the tolerance from being met.
constexpr int32_t kMaxHalvings = 64;
} // namespace

CVector3 BezierTangent(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                       float t)
{
    // The result is not normalised: its length is the speed along the curve, which the length
    // integrals rely on. At t = 0 it is 3 (p1 - p0).
    const float s = 1.0f - t;
    return p0 * (-3.0f * s * s) + p1 * (3.0f * s * s - 6.0f * t * s) + p2 * (6.0f * t * s - 3.0f * t * t) +
           p3 * (3.0f * t * t);
}

float BezierLength(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t0,
                   float t1)
{
    // h is a quarter of the interval. The weights add up to 180/45 = 4, so a constant speed v
    // gives 4 h v = (t1 - t0) v.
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

// Keeps the answer between lo and hi, with done as the length from 0 to lo. On an evenly spaced
// straight curve of length 8, a wanted length of 2 first measures 4 up to 0.5, moves hi there,
// then measures 2 and returns 0.25. Lengths outside the curve drive the bracket towards 0 or 1.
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
        // Ends the search once the left half is no longer than the tolerance; a curve of no length
        // therefore returns 0.5 at once.
        if (f <= tolerance)
            return mid;
        const float g = length - (done + f);
        if (g > tolerance)
        {
            lo = mid;
            // Has to move together with lo, or the next remainder would be measured from the wrong
            // place.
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

CBezierArcTable::CBezierArcTable(const CVector3& p0, const CVector3& p1, const CVector3& p2,
                                 const CVector3& p3)
    : m_a((p3 - p0 + (p1 - p2) * 3.0f) * 3.0f), m_b((p0 + p2 - p1 * 2.0f) * 6.0f), m_c((p1 - p0) * 3.0f)
{
    // Pieces share their end samples: piece i uses samples 4i to 4i + 4. This needs kPoints to be
    // 4 * kPieces + 1, which also makes kStep the quarter spacing of a piece.
    constexpr float kStep = 1.0f / float(kPoints - 1);
    for (int32_t k = 0; k < kPoints; ++k)
        m_speeds[k] = Speed(float(k) * kStep);
    m_lengths[0] = 0.0f;
    for (int32_t piece = 0; piece < kPieces; ++piece)
        m_lengths[piece + 1] = m_lengths[piece] + BoolePiece(kStep, m_speeds + 4 * piece);
    // A coarse length of the whole curve from five samples already taken, using the same rule as
    // BezierLength from 0 to 1.
    constexpr int32_t kQuarter = (kPoints - 1) / 4;
    const float quarters[5] = {m_speeds[0], m_speeds[kQuarter], m_speeds[2 * kQuarter],
                               m_speeds[3 * kQuarter], m_speeds[4 * kQuarter]};
    m_fourStepLength = BoolePiece(0.25f, quarters);
}

float CBezierArcTable::Speed(float t) const
{
    return (m_c + (m_b + m_a * t) * t).length();
}

float CBezierArcTable::LengthFromPiece(int32_t piece, float t, float& speedAtT) const
{
    const float from = float(piece) / float(kPieces);
    const float h = (t - from) * 0.25f;
    // Handed back because speed is the derivative of length, which the caller's Newton step
    // divides by.
    speedAtT = Speed(t);
    const float speeds[5] = {m_speeds[4 * piece], Speed(from + h), Speed(from + 2.0f * h),
                             Speed(from + 3.0f * h), speedAtT};
    return BoolePiece(h, speeds);
}

float CBezierArcTable::ParameterAt(float length, float tolerance) const
{
    // Written as a negated test so that a NaN length also returns 0 here.
    if (!(length > 0.0f))
        return 0.0f;
    if (!(length < m_lengths[kPieces]))
        return 1.0f;
    int32_t piece = 0;
    // Equality moves on to the next piece, so pieces of no length are passed over and the chosen
    // one has a positive length to divide by below.
    while (piece < kPieces - 1 && m_lengths[piece + 1] <= length)
        ++piece;
    const float pieceLength = m_lengths[piece + 1] - m_lengths[piece];
    const float wanted = length - m_lengths[piece];
    // The bracket [lo, hi] holds the answer; a Newton step that leaves it halves it instead.
    float lo = float(piece) / float(kPieces);
    float hi = float(piece + 1) / float(kPieces);
    if (pieceLength <= tolerance)
        return (lo + hi) * 0.5f;
    // First guess as if speed were constant in the piece: from 0.25 to 0.5 with length 4, a wanted
    // 1 gives 0.3125.
    float t = lo + (hi - lo) * (wanted / pieceLength);
    for (int32_t step = 0; step < kMaxHalvings; ++step)
    {
        float speed = 0.0f;
        const float miss = wanted - LengthFromPiece(piece, t, speed);
        if (std::fabs(miss) <= tolerance)
            return t;
        if (miss > 0.0f)
            lo = t;
        else
            hi = t;
        if (!(hi > lo))
            return t;
        // A miss of 0.1 at speed 2 moves t by 0.05. At zero speed next becomes lo, which fails the
        // strict test below and forces a halving.
        const float next = speed > 0.0f ? t + miss / speed : lo;
        t = next > lo && next < hi ? next : (lo + hi) * 0.5f;
    }
    return t;
}
