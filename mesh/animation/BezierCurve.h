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
