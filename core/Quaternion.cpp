// Quaternion products, normalisation and blends, the conversions from axis and angle,
// Euler angles and matrices, the interpolations, and the matrix of a quaternion.
#include "core/Quaternion.h"

#include "core/Matrix.h"

#include <cmath>

// Does rotation arithmetic on (c, x, y, z) quaternions, mostly widening to double and rounding to
// float as each component is stored. Rotations come in through SetAxisAlpha, LoadEulerAngles or
// LoadMatrix, are combined by the product, blend or the interpolations, and leave through
// LoadQuaternionRotation. LoadMatrix reads the same element layout that LoadQuaternionRotation
// writes, so a sign changed in one must change in the other. The matrix formulas assume unit
// length, which the product and the interpolations do not restore; normalize does.
Quaternion Quaternion::operator*(const Quaternion& q) const
{
    const double c1 = c, x1 = x, y1 = y, z1 = z;
    const double c2 = q.c, x2 = q.x, y2 = q.y, z2 = q.z;
    return Quaternion(
        float(c1 * c2 - x1 * x2 - y1 * y2 - z1 * z2), float(c1 * x2 + c2 * x1 + y1 * z2 - z1 * y2),
        float(c1 * y2 + c2 * y1 + z1 * x2 - x1 * z2), float(c1 * z2 + c2 * z1 + x1 * y2 - y1 * x2));
}

void Quaternion::ConjugatedMultInPlace(const Quaternion&) {}

Quaternion Quaternion::normalize()
{
    const double r = 1.0 / std::sqrt(double(c) * c + double(x) * x + double(y) * y + double(z) * z);
    c = float(c * r);
    x = float(x * r);
    y = float(y * r);
    z = float(z * r);
    return *this;
}

Quaternion Quaternion::blend(float t) const
{
    // The identity is (1, 0, 0, 0), so its share 1 - t goes into c alone. For 90 degrees about x,
    // t = 0.5 gives (0.854, 0.354, 0, 0), which normalises to (0.924, 0.383, 0, 0), or 45 degrees.
    Quaternion out(t * c + (1.0f - t), t * x, t * y, t * z);
    return out.normalize();
}

void Quaternion::SetAxisAlpha(const CVector3& axis, float alpha)
{
    const double h = double(alpha) * 0.5;
    double s = std::sin(h);
    const double length2 = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
    // The sine is divided instead of the axis: axis (0, 2, 0) with alpha pi gives s = 0.5 and y =
    // 1. An axis of almost no length is not divided, which leaves x, y and z near 0.
    if (std::fabs(1.0 - length2) > 1e-6 && length2 > 1e-6)
        s /= std::sqrt(length2);
    x = float(axis.x * s);
    y = float(axis.y * s);
    z = float(axis.z * s);
    c = float(std::cos(h));
}

void Quaternion::LoadEulerAngles(float ax, float ay, float az)
{
    const double hx = double(ax) * kDegreesToRadians * 0.5;
    const double hy = double(ay) * kDegreesToRadians * 0.5;
    const double hz = double(az) * kDegreesToRadians * 0.5;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    // These are the terms of qz * qy * qx, so the turn about x is applied first and the one about
    // z last.
    c = float(cx * cy * cz + sx * sy * sz);
    x = float(sx * cy * cz - cx * sy * sz);
    y = float(cx * sy * cz + sx * cy * sz);
    z = float(cx * cy * sz - sx * sy * cz);
}

void Quaternion::LoadMatrix(const Matrix& m)
{
    // For a rotation matrix the trace is 4cc - 1, so a positive one means |c| > 0.5 and dividing
    // by c loses little precision.
    const double trace = double(m.m[0][0]) + m.m[1][1] + m.m[2][2];
    if (trace > 0.0)
    {
        const double s = std::sqrt(trace + 1.0);
        const double r = 0.5 / s;
        c = float(0.5 * s);
        x = float((double(m.m[1][2]) - m.m[2][1]) * r);
        y = float((double(m.m[2][0]) - m.m[0][2]) * r);
        z = float((double(m.m[0][1]) - m.m[1][0]) * r);
        return;
    }
    // With c small, the largest diagonal element picks the largest of x, y and z to divide by
    // instead.
    int i = 0;
    if (m.m[1][1] > m.m[0][0])
        i = 1;
    if (m.m[2][2] > m.m[i][i])
        i = 2;
    const int next[3] = {1, 2, 0};
    const int j = next[i];
    const int k = next[j];
    // s is twice |q[i]|. A half turn about y has the diagonal (-1, 1, -1), so i = 1, s = 2, y = 1
    // and c = 0.
    const double s = std::sqrt(double(m.m[i][i]) - (double(m.m[j][j]) + m.m[k][k]) + 1.0);
    const double r = s != 0.0 ? 0.5 / s : 0.0;
    float q[3];
    q[i] = float(0.5 * s);
    q[j] = float((double(m.m[i][j]) + m.m[j][i]) * r);
    q[k] = float((double(m.m[i][k]) + m.m[k][i]) * r);
    c = float((double(m.m[j][k]) - m.m[k][j]) * r);
    x = q[0];
    y = q[1];
    z = q[2];
}

namespace
{

// this = wa a + wb b, with b flipped onto a's hemisphere; `threshold` and `strict` pick
// where the spherical weights give way to the linear ones.
Quaternion QuaternionInterpolate(const Quaternion& a, const Quaternion& b, float t, double threshold,
                                 bool strict, bool roundAngle)
{
    double d = double(a.c) * b.c + double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    Quaternion target = b;
    // q and -q are the same rotation; a negative dot product means the unflipped b lies the long
    // way round.
    if (d < 0.0)
    {
        d = -d;
        target = -b;
    }
    const double gap = 1.0 - d;
    const bool spherical = strict ? gap > threshold : gap >= threshold;
    double wa;
    double wb;
    if (spherical)
    {
        // Here d is at most about 0.999, so the sine is well away from zero. With d = 0 and t =
        // 0.5 both weights are 0.707.
        double theta = std::acos(d);
        double inverseSin = 1.0 / std::sin(theta);
        if (roundAngle)
        {
            // The sine is taken again from the rounded angle so that both weights use one and the
            // same theta.
            theta = float(theta);
            inverseSin = float(1.0 / std::sin(theta));
        }
        wa = std::sin((1.0 - t) * theta) * inverseSin;
        wb = std::sin(t * theta) * inverseSin;
    }
    else
    {
        wa = 1.0 - t;
        wb = t;
    }
    // Not renormalised: linear weights at t = 0.5 and a gap just under 0.05 give a length of about
    // 0.987.
    return Quaternion(float(wa * a.c + wb * target.c), float(wa * a.x + wb * target.x),
                      float(wa * a.y + wb * target.y), float(wa * a.z + wb * target.z));
}

} // namespace

void Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t)
{
    *this = QuaternionInterpolate(a, b, t, 0.001, true, false);
}

void Quaternion::SLERP2(const Quaternion& a, const Quaternion& b, float t)
{
    *this = QuaternionInterpolate(a, b, t, 0.05, false, true);
}

Matrix LoadQuaternionRotation(const Quaternion& q)
{
    const double c = q.c, x = q.x, y = q.y, z = q.z;
    return Matrix(float(1.0 - 2.0 * (y * y + z * z)), float(2.0 * (x * y + z * c)),
                  float(2.0 * (x * z - y * c)), 0.0f, float(2.0 * (x * y - z * c)),
                  float(1.0 - 2.0 * (x * x + z * z)), float(2.0 * (y * z + x * c)), 0.0f,
                  float(2.0 * (x * z + y * c)), float(2.0 * (y * z - x * c)),
                  float(1.0 - 2.0 * (x * x + y * y)), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}
