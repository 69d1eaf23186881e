// Cubic Bezier helpers for camera paths and jump curves: the tangent at a parameter, the arc
// length between two parameters and the parameter at which an arc length is reached. The
// parameter runs from 0 (P0) to 1 (P3).
#pragma once

#include "core/Vector.h"

// The derivative B'(t) of the cubic with control points p0..p3.
CVector3 BezierTangent(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                       float t);

// The arc length from t0 to t1 by Boole's rule over four steps.
float BezierLength(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3, float t0,
                   float t1);

// The parameter at which the arc length from 0 reaches length, by bisection until the halved
// piece is no longer than tolerance or the length is met within it. Stops after 64 halvings,
// so a tolerance of 0 or less (or a curve of zero speed) still ends.
float BezierParameterAt(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3,
                        float length, float tolerance);

// The arc length of one cubic tabulated from parameter 0 at kPieces even steps (Boole's rule
// on each piece), for finding the parameter at a length without a bisection over the whole
// curve: the table picks the piece, and Newton steps on the arc length (each measured from
// the piece's start by Boole's rule) meet the length within the tolerance.
class CBezierArcTable
{
public:
    static constexpr int32_t kPieces = 4;

    CBezierArcTable(const CVector3& p0, const CVector3& p1, const CVector3& p2, const CVector3& p3);

    // The length by Boole's rule over four steps, as BezierLength measures [0, 1].
    float GetFourStepLength() const { return m_fourStepLength; }
    // The parameter at which the arc length from 0 reaches length, within tolerance (a piece
    // whose length is at most the tolerance counts as met); 0 for lengths up to 0, 1 from the
    // whole length on.
    float ParameterAt(float length, float tolerance) const;

private:
    static constexpr int32_t kPoints = 4 * kPieces + 1;

    float Speed(float t) const;
    // The length from the start of a piece to t, and the speed at t.
    float LengthFromPiece(int32_t piece, float t, float& speedAtT) const;

    // The tangent B'(t) = c + t (b + t a).
    CVector3 m_a;
    CVector3 m_b;
    CVector3 m_c;
    // The speeds at the quarter points of every piece.
    float m_speeds[kPoints];
    // The arc length from 0 to the start of each piece, and the whole length last.
    float m_lengths[kPieces + 1];
    float m_fourStepLength = 0.0f;
};
