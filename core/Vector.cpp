// The out-of-line operations of CVector2, CVector3 and Vector: projections, triangle and
// polygon tests, angles, normalisation and the text form.
#include "core/Vector.h"

#include "core/Matrix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The edge rule on a projection (u, v): the point is on the same side of every edge.
bool VectorInsideProjected(float pu, float pv, const float (&tu)[3], const float (&tv)[3])
{
    bool side[3];
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        // Compares the two halves of a cross product, which tells the side of edge i to j. For
        // (0,0), (1,0), (0,1) and the point (0.25, 0.25) all three tests are true; with the
        // opposite winding all three are false, which also counts as inside. A point exactly on an
        // edge gives false there, so whether it is inside depends on the winding.
        side[i] = (pv - tv[i]) * (pu - tu[j]) < (pu - tu[i]) * (pv - tv[j]);
    }
    return side[0] == side[1] && side[1] == side[2];
}

// Which plane a triangle with this normal is projected on: 0 (x, y), 1 (x, z), 2 (y, z).
int VectorProjectionPlane(float nx, float ny, float nz)
{
    const float ax = std::fabs(nx);
    const float ay = std::fabs(ny);
    const float m = std::fmax(ax, std::fmax(ay, std::fabs(nz)));
    // The axis with the largest normal component is dropped, which keeps the projected triangle
    // from collapsing to a line. On equal components x is dropped before y, and y before z.
    if (ax != m && ay != m)
        return 0;
    if (ay == m && ax != m)
        return 1;
    return 2;
}

template <typename P>
bool VectorInsideTriangle(float px, float py, float pz, const P* t, float nx, float ny, float nz)
{
    float tu[3];
    float tv[3];
    float pu;
    float pv;
    // The normal only selects the plane, and the point's distance from the triangle is not tested.
    // A point well off the surface still counts as inside when its projection does.
    switch (VectorProjectionPlane(nx, ny, nz))
    {
    case 0:
        for (int i = 0; i < 3; ++i)
        {
            tu[i] = t[i].x;
            tv[i] = t[i].y;
        }
        pu = px;
        pv = py;
        break;
    case 1:
        for (int i = 0; i < 3; ++i)
        {
            tu[i] = t[i].x;
            tv[i] = t[i].z;
        }
        pu = px;
        pv = pz;
        break;
    default:
        for (int i = 0; i < 3; ++i)
        {
            tu[i] = t[i].y;
            tv[i] = t[i].z;
        }
        pu = py;
        pv = pz;
        break;
    }
    return VectorInsideProjected(pu, pv, tu, tv);
}

bool VectorInsideTriangleXZ(float px, float pz, const CVector3* t)
{
    const float tu[3] = {t[0].x, t[1].x, t[2].x};
    const float tv[3] = {t[0].z, t[1].z, t[2].z};
    return VectorInsideProjected(px, pz, tu, tv);
}

// Into [0, 360). Huge finite angles are reduced first so that the stepping below ends;
// infinities and NaN are left as they are instead of looping forever.
float VectorWrapDegrees(float a)
{
    if (!std::isfinite(a))
        return a;
    // fmod keeps the sign, so -36100 becomes -100 here and 260 after the loop below.
    if (std::fabs(a) > 36000.0f)
        a = std::fmod(a, 360.0f);
    while (a < 0.0f)
        a += 360.0f;
    // Must follow the upward loop: a tiny negative angle plus 360 rounds to exactly 360, which
    // this step turns into 0.
    while (a >= 360.0f)
        a -= 360.0f;
    return a;
}

void VectorCorrectRotation(float& x, float& y, float& z)
{
    // A z that rounds to 180 is replaced by the equal rotation (x + 180, 180 - y, z + 180), which
    // brings z near 0. For example (0, 170, 180) becomes (180, 10, 0).
    if (std::floor(z + 0.5f) == 180.0f)
    {
        x = std::fmod(x + 180.0f, 360.0f);
        y = std::fmod(180.0f - y, 360.0f);
        z = std::fmod(z + 180.0f, 360.0f);
    }
    // Wrapping comes last because 180 - y may be negative: y = 200 gives -20, stored as 340.
    x = VectorWrapDegrees(x);
    y = VectorWrapDegrees(y);
    z = VectorWrapDegrees(z);
}

CVector3 VectorCross(double ax, double ay, double az, double bx, double by, double bz)
{
    return CVector3(float(ay * bz - az * by), float(az * bx - ax * bz), float(ax * by - ay * bx));
}

} // namespace

// --- CVector2 -------------------------------------------------------------------------

CVector2::CVector2(const CVector2& a, const CVector2& b, const CVector2& v)
{
    float s;
    float t;
    // Solves v = s * a + t * b and stores (s, t). The first two branches avoid dividing by a
    // component of a that is nearly zero. a and b must not be parallel, or the divisor for t or s
    // becomes zero.
    if (std::fabs(a.x) < 1e-6f)
    {
        t = v.x / b.x;
        s = (v.y - t * b.y) / a.y;
    }
    else if (std::fabs(a.y) < 1e-6f)
    {
        t = v.y / b.y;
        s = (v.x - t * b.x) / a.x;
    }
    else
    {
        // Eliminates s to get t first. With a = (1, 1), b = (0, 2) and v = (3, 7), t = (7 - 3) / 2
        // = 2 and s = 3.
        const float r = 1.0f / a.x;
        t = (v.y - r * a.y * v.x) / (b.y - r * a.y * b.x);
        s = (v.x - t * b.x) * r;
    }
    x = s;
    y = t;
}

void CVector2::projectOnLine(const CVector2& a, const CVector2& b)
{
    const CVector2 d = b - a;
    const float len2 = d.x * d.x + d.y * d.y;
    // When the ends nearly coincide there is no direction to project on, and the point stays where
    // it is instead of moving to a.
    if (len2 <= FLT_EPSILON)
        return;
    const float t = ((x - a.x) * d.x + (y - a.y) * d.y) / len2;
    // Clamped to the ends, so the result lies on the segment and not on the endless line. From (0,
    // 0) to (4, 0), the point (1, 3) has t = 0.25 and becomes (1, 0).
    if (t <= 0.0f)
        *this = a;
    else if (t >= 1.0f)
        *this = b;
    else
        *this = a + d * t;
}

bool CVector2::insideTriangle(const CVector2& a, const CVector2& b, const CVector2& c) const
{
    const CVector2 u = *this - a;
    const CVector2 w = *this - b;
    const CVector2 v = *this - c;
    const float e1 = w.x * u.y - u.x * w.y;
    const float e2 = v.x * w.y - v.y * w.x;
    const float e3 = v.y * u.x - v.x * u.y;
    // Either winding is accepted, but edges are treated differently: when the other terms are
    // positive, a point on edge a-b (e1 = 0) is outside, while the negative winding includes its
    // edges.
    return (e1 > 0.0f && e2 >= 0.0f && e3 >= 0.0f) || (e1 <= 0.0f && e2 <= 0.0f && e3 <= 0.0f);
}

bool CVector2::insideConvexPolygon(const CVector2* points, int32_t n) const
{
    if (points == nullptr || n < 1)
        return false;
    const CVector2& last = points[n - 1];
    // The closing edge, from the last point to the first, sets the side that the remaining edges
    // must agree with. This holds only for convex outlines.
    const bool s = (y - last.y) * (x - points[0].x) > (y - points[0].y) * (x - last.x);
    for (int32_t i = 0; i + 1 < n; ++i)
    {
        const float k = (y - points[i].y) * (x - points[i + 1].x);
        const float other = (x - points[i].x) * (y - points[i + 1].y);
        // Equality passes for both sides, so a point on the line of one of these edges is not
        // rejected by it.
        if ((s && k < other) || (!s && k > other))
            return false;
    }
    return true;
}

// --- CVector3 -------------------------------------------------------------------------

void CVector3::Interpolate(const CVector3& a, const CVector3& b, float t)
{
    if (t < 0.0f)
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    InterpolateFree(a, b, t);
}

void CVector3::InterpolateFree(const CVector3& a, const CVector3& b, float t)
{
    // t weights a, the reverse of Lerp: t = 1 gives a and t = 0 gives b. With a.x = 10, b.x = 20
    // and t = 0.25 this yields 17.5 where Lerp yields 12.5. Interpolate shares this direction, so
    // the calls cannot be swapped without also swapping the ends.
    const double u = 1.0 - double(t);
    x = float(t * double(a.x) + u * b.x);
    y = float(t * double(a.y) + u * b.y);
    z = float(t * double(a.z) + u * b.z);
}

void CVector3::Lerp(const CVector3& a, const CVector3& b, float t)
{
    const double u = 1.0 - double(t);
    x = float(u * a.x + double(t) * b.x);
    y = float(u * a.y + double(t) * b.y);
    z = float(u * a.z + double(t) * b.z);
}

CVector3 CVector3::LoadReflection(const CVector3& v, const CVector3& n)
{
    // Mirrors v about n, which must have unit length; v points away from the surface, as the
    // result does. For v = (1, 1, 0) and n = (0, 1, 0), k = 2 and the result is (-1, 1, 0).
    const double k = 2.0 * (double(v.x) * n.x + double(v.y) * n.y + double(v.z) * n.z);
    return CVector3(float(k * n.x - v.x), float(k * n.y - v.y), float(k * n.z - v.z));
}

void CVector3::MultAddInPlace(const CVector3& v, float s)
{
    x = float(x + double(s) * v.x);
    y = float(y + double(s) * v.y);
    z = float(z + double(s) * v.z);
}

CVector3 CVector3::cross(const CVector3& v) const
{
    return VectorCross(x, y, z, v.x, v.y, v.z);
}

CVector3& CVector3::normalize()
{
    // A vector with no component above the threshold is left as it is, so the result is not
    // guaranteed to have unit length. Vector::normalize differs: it turns a zero vector into the x
    // axis.
    if (std::fabs(x) > kNormalizeThreshold || std::fabs(y) > kNormalizeThreshold ||
        std::fabs(z) > kNormalizeThreshold)
    {
        const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        x = float(x / len);
        y = float(y / len);
        z = float(z / len);
    }
    return *this;
}

float CVector3::IntersectTriangleXZ(const CVector3* t) const
{
    CVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    n.normalize();
    // Solves the plane equation for y at this x and z; the point's own y is not used, nor is it
    // checked to be over the triangle. On the plane y = x, x = 0.5 gives 0.5. An upright triangle
    // has n.y = 0 and no single height.
    return float((double(n.dot(t[0])) - double(n.x) * x - double(n.z) * z) / n.y);
}

bool CVector3::isInsideTriangleXZ(const CVector3* t) const
{
    return VectorInsideTriangleXZ(x, z, t);
}

bool CVector3::isInsideTriangle(const CVector3* t, const CVector3& normal) const
{
    return VectorInsideTriangle(x, y, z, t, normal.x, normal.y, normal.z);
}

CVector3& CVector3::setLength(float len)
{
    // Handled apart so that zero is reached even from a vector too short to be rescaled below.
    if (len == 0.0f)
    {
        *this = ZERO;
        return *this;
    }
    const float current = length();
    // Shorter vectors keep their value because their direction is unreliable. A negative len
    // reverses the direction.
    if (current > kNormalizeThreshold)
        *this = *this * (len / current);
    return *this;
}

CVector3& CVector3::setLengthXZ(float len)
{
    const float current = lengthXZ();
    if (current > 0.0f)
    {
        // Only the horizontal part is scaled: (3, 5, 4) with len 10 has k = 2 and becomes (6, 5,
        // 8).
        const float k = len / current;
        x *= k;
        z *= k;
    }
    return *this;
}

float CVector3::GetAngleXZ() const
{
    const double len = std::sqrt(double(z) * z + double(x) * x);
    if (len <= 1e-6)
        return 0.0f;
    const float angle = float(std::acos(z / len)) * kRadiansToDegrees;
    // Measured from +z and positive towards +x: x = z = 1 gives 45. acos alone cannot tell left
    // from right, so the sign comes from x; straight along -z gives -180.
    return x / len > 0.0 ? angle : -angle;
}

float CVector3::GetAngleXY() const
{
    const double len = std::sqrt(double(y) * y + double(x) * x);
    const float angle = float(std::acos(y / len)) * kRadiansToDegrees;
    // Measured from +y and positive towards -x, so (1, 0) gives -90. There is no short-vector exit
    // as in GetAngleXZ: x and y both zero divide 0 by 0 and give NaN.
    return x / len > 0.0 ? -angle : angle;
}

float CVector3::GetAngleYZ() const
{
    const double len = std::sqrt(double(z) * z + double(y) * y);
    const float angle = float(std::acos(z / len)) * kRadiansToDegrees;
    // Measured from +z and positive towards -y, with the same need for a non-zero y or z.
    return y / len > 0.0 ? -angle : angle;
}

CVector3 CVector3::GetNearestPointOnSegment(const CVector3& a, const CVector3& b) const
{
    const CVector3 d = b - a;
    const float r = 1.0f / d.length();
    // r enters twice, which divides by the squared length and makes t run from 0 at a to 1 at b.
    // The two ends must differ, or r is infinite. From (0, 0, 0) to (4, 0, 0), the point (1, 3, 0)
    // gives t = 0.25.
    const float t = r * (*this - a).dot(d * r);
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    const double u = 1.0 - double(t);
    return CVector3(float(a.x * u + double(b.x) * t), float(a.y * u + double(b.y) * t),
                    float(a.z * u + double(b.z) * t));
}

void CVector3::CorrectRotation()
{
    VectorCorrectRotation(x, y, z);
}

void CVector3::GetViewVector(const Matrix& m)
{
    // Takes the third column, not the third row: with row vectors this is the direction that feeds
    // the transformed z.
    x = m.m[0][2];
    y = m.m[1][2];
    z = m.m[2][2];
}

// --- Vector ---------------------------------------------------------------------------

Vector Vector::operator*(const Matrix& m) const
{
    Vector out;
    for (int i = 0; i < 4; ++i)
    {
        const float* row = m.m[i];
        // Multiplies rows of m by the vector, as for a column vector on the right. PreMul3 uses
        // the columns instead, so the two give transposed results for the same matrix.
        out[i] = float(double(row[0]) * x + double(row[1]) * y + double(row[2]) * z + double(row[3]) * w);
    }
    return out;
}

void Vector::PreMul3(const Matrix& m)
{
    // The inputs are copied first because x and y are overwritten while later lines still need
    // them.
    const double vx = x;
    const double vy = y;
    const double vz = z;
    x = float(vx * m.m[0][0] + vy * m.m[1][0] + vz * m.m[2][0]);
    y = float(vx * m.m[0][1] + vy * m.m[1][1] + vz * m.m[2][1]);
    z = float(vx * m.m[0][2] + vy * m.m[1][2] + vz * m.m[2][2]);
    // The fourth row of m is not read, so translation is left out, and the previous w is
    // discarded.
    w = 1.0f;
}

float Vector::GetT(const Vector& a, const Vector& d) const
{
    const float ax = std::fabs(d.x);
    const float ay = std::fabs(d.y);
    const float largest = std::fmax(ax, std::fmax(ay, std::fabs(d.z)));
    // Solves this = a + t * d on the largest component of d, to divide by the least sensitive
    // value. The point is taken to lie on the line. With a at the origin, d = (1, 4, 0) and the
    // point (0.5, 2, 0), k = 1 and t = 0.5.
    const int k = ax == largest ? 0 : (ay == largest ? 1 : 2);
    return ((*this)[k] - a[k]) / d[k];
}

Vector Vector::cross(const Vector& v) const
{
    return Vector(VectorCross(x, y, z, v.x, v.y, v.z), 1.0f);
}

Vector Vector::normalize()
{
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (len > 0.0)
    {
        const double r = 1.0 / len;
        x = float(x * r);
        y = float(y * r);
        z = float(z * r);
        // w is scaled along with the normal although the length ignores it, so a plane stored as
        // (normal, w) stays the same plane.
        w = float(w * r);
    }
    else
    {
        // A zero vector becomes the x axis, and w keeps its value.
        x = 1.0f;
        y = 0.0f;
        z = 0.0f;
    }
    return *this;
}

void Vector::clamp()
{
    for (int i = 0; i < 4; ++i)
    {
        float& c = (*this)[i];
        if (c > 1.0f)
            c = 1.0f;
        else if (c < 0.0f)
            c = 0.0f;
    }
}

bool Vector::isBetween(const Vector& a, const Vector& b) const
{
    const float eps = Epsilon;
    const auto strictlyBetween = [](float v, float p, float q)
    { return (p < v && v < q) || (q < v && v < p); };
    if (b.x - eps < a.x && a.x < b.x + eps)
        return strictlyBetween(x, a.x, b.x);
    if (b.z - eps < a.z && a.z < b.z + eps)
        return strictlyBetween(z, a.z, b.z);
    if (b.y - eps < a.y && a.y < b.y + eps)
        return strictlyBetween(y, a.y, b.y);
    return a.x - eps < x && x < a.x + eps && a.y - eps < y && y < a.y + eps && a.z - eps < z && z < a.z + eps;
}

bool Vector::isInsideTriangle(const Vector* t, const Vector& normal) const
{
    return VectorInsideTriangle(x, y, z, t, normal.x, normal.y, normal.z);
}

bool Vector::isInsideTriangleXZ(const CVector3* t) const
{
    return VectorInsideTriangleXZ(x, z, t);
}

float Vector::IntersectTriangleXZ(const CVector3* t) const
{
    CVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    // Unlike CVector3's version, this has no threshold, so the normal of a very small triangle is
    // scaled to unit length too.
    const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    if (len > 0.0)
        n = n * float(1.0 / len);
    else
        n = CVector3(1.0f, 0.0f, 0.0f);
    return float((double(n.dot(t[0])) - double(n.x) * x - double(n.z) * z) / n.y);
}

void Vector::CorrectRotation()
{
    VectorCorrectRotation(x, y, z);
}

int32_t Vector::projectionAxis() const
{
    const float a = std::fabs(x);
    const float b = std::fabs(y);
    const float c = std::fabs(z);
    // Gives the index of the largest component by size. When x and y tie for largest the answer is
    // 1, whereas VectorProjectionPlane favours x. The numbering differs as well: this names an
    // axis, the other a plane.
    if (a > b)
        return a < c ? 2 : 0;
    return c > b ? 2 : 1;
}

bool Vector::PlanePlaneIntersection(const Vector& other, CVector3& point, CVector3& dir) const
{
    const CVector3 na(x, y, z);
    const CVector3 nb(other.x, other.y, other.z);
    const double da = w;
    const double db = other.w;
    // Both normals must have unit length for this parallel test to mean anything. On false, point
    // and dir are left untouched.
    if (1.0f - std::fabs(na.dot(nb)) < FLT_EPSILON)
        return false;
    dir = na.cross(nb);
    const float ax = std::fabs(dir.x);
    const float ay = std::fabs(dir.y);
    const float az = std::fabs(dir.z);
    // Planes satisfy normal . p + w = 0. The coordinate along the largest part of dir is set to 0
    // and the other two are solved, which divides by the largest value available. For x = 2 and y
    // = 3, stored as (1, 0, 0, -2) and (0, 1, 0, -3), dir is (0, 0, 1) and point is (2, 3, 0).
    if (az > std::fmax(ay, ax))
        point =
            CVector3(float((db * na.y - da * nb.y) / dir.z), float((da * nb.x - db * na.x) / dir.z), 0.0f);
    else if (ay > ax)
        point =
            CVector3(float((da * nb.z - db * na.z) / dir.y), 0.0f, float((db * na.x - da * nb.x) / dir.y));
    else
        point =
            CVector3(0.0f, float((db * na.z - da * nb.z) / dir.x), float((da * nb.y - db * na.y) / dir.x));
    return true;
}

void Vector::print(char* buffer) const
{
    // Four doubles at 16 digits can take up to 97 characters; the text is cut to fit.
    char text[128];
    std::snprintf(text, sizeof(text), "%.16g %.16g %.16g %.16g\n", double(x), double(y), double(z),
                  double(w));
    // buffer must hold kPrintBufferSize bytes, one of them for the terminator; a long text may
    // lose its final newline.
    const size_t length = std::min(std::strlen(text), size_t(kPrintBufferSize - 1));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

void Vector::Lerp(const Vector& a, const Vector& b, float t)
{
    const double u = 1.0 - double(t);
    // Each component reads only its own index, so this may be a or b. w is interpolated too.
    for (int i = 0; i < 4; ++i)
        (*this)[i] = float(u * a[i] + double(t) * b[i]);
}
