// Quaternion: rotations for animation blending and orientation interpolation, stored as
// (c, x, y, z) with c the scalar part, matching the engine's row-vector matrices; with the
// conversions from matrices and Euler angles and the two spherical interpolations.
#pragma once

#include "core/Vector.h"

class Matrix;

class alignas(16) Quaternion
{
public:
    float c;
    float x;
    float y;
    float z;

    // The identity rotation (1, 0, 0, 0).
    constexpr Quaternion() : c(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Quaternion(float c_, float x_, float y_, float z_) : c(c_), x(x_), y(y_), z(z_) {}

    void Set(float c_, float x_, float y_, float z_) { *this = Quaternion(c_, x_, y_, z_); }

    Quaternion operator*(float s) const { return Quaternion(c * s, x * s, y * s, z * s); }
    // The Hamilton product this (x) q.
    Quaternion operator*(const Quaternion& q) const;
    void MultInPlace(const Quaternion& q) { *this = *this * q; }
    // Accepted for scripts and without effect.
    void ConjugatedMultInPlace(const Quaternion& q);

    Quaternion operator+(const Quaternion& q) const { return Quaternion(c + q.c, x + q.x, y + q.y, z + q.z); }
    Quaternion operator-(const Quaternion& q) const { return Quaternion(c - q.c, x - q.x, y - q.y, z - q.z); }
    Quaternion operator-() const { return Quaternion(-c, -x, -y, -z); }
    Quaternion conjugate() const { return Quaternion(c, -x, -y, -z); }

    // To unit length in place (a zero quaternion gives NaN); returns a copy.
    Quaternion normalize();
    // The normalised blend from the identity (t = 0) towards this rotation (t = 1).
    Quaternion blend(float t) const;

    // alpha in radians about axis (normalised here when it is not already).
    void SetAxisAlpha(const CVector3& axis, float alpha);
    // Degrees; the rotation of LoadComplexTransformation with the same angles.
    void LoadEulerAngles(const CVector3& angles) { LoadEulerAngles(angles.x, angles.y, angles.z); }
    void LoadEulerAngles(float ax, float ay, float az);
    // From the rotation part of m.
    void LoadMatrix(const Matrix& m);

    // this = the interpolation from a (t = 0) to b (t = 1) along the shorter arc; linear
    // when the two are within 0.001 (slerp) or 0.05 (SLERP2) of each other.
    void slerp(const Quaternion& a, const Quaternion& b, float t);
    void SLERP2(const Quaternion& a, const Quaternion& b, float t);

    float dot(const Quaternion& q) const
    {
        return float(double(c) * q.c + double(x) * q.x + double(y) * q.y + double(z) * q.z);
    }
};

// The rotation matrix of q (not normalised first).
Matrix LoadQuaternionRotation(const Quaternion& q);
