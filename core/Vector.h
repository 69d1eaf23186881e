// The engine's vector value types: CVector2 (x, y), CVector3 (positions, directions,
// Euler angles in degrees, scales) and Vector (points with w, planes, colours), with the
// math module's constants. Everything is float; multi-term expressions are evaluated in
// double and rounded once on store.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

class CVector3;
class Vector;
class Matrix;

// Pi as a float (bits 0x40490FDB), the one the whole engine uses.
inline constexpr float kPi = 3.1415927f;
// The float product 3.1415927 x 0.0055555557 (bits 0x3C8EFA36): one unit in the last place
// above the float nearest to pi/180. Angle conversions of the whole engine use it.
inline constexpr float kDegreesToRadians = kPi * 0.0055555557f;
inline constexpr float kRadiansToDegrees = 180.0f / kPi;
// The engine's normalisation rule: a vector is scaled to unit length only when some
// component exceeds this; smaller vectors are left as they are.
inline constexpr float kNormalizeThreshold = 1e-6f;

class CVector2
{
public:
    float x;
    float y;

    static const CVector2 ZERO;

    // Components left unset.
    CVector2() = default;
    constexpr CVector2(float x_, float y_) : x(x_), y(y_) {}
    explicit CVector2(const CVector3& v);
    explicit CVector2(const Vector& v);
    // The coordinates (s, t) of v in the basis a, b: v = s*a + t*b.
    CVector2(const CVector2& a, const CVector2& b, const CVector2& v);

    void Set(float x_, float y_)
    {
        x = x_;
        y = y_;
    }
    void Set(const CVector2& v) { *this = v; }

    bool equal(const CVector2& v, float eps = FLT_EPSILON) const
    {
        return std::fabs(v.x - x) < eps && std::fabs(v.y - y) < eps;
    }

    CVector2 operator+(const CVector2& v) const { return CVector2(x + v.x, y + v.y); }
    CVector2 operator-(const CVector2& v) const { return CVector2(x - v.x, y - v.y); }
    CVector2 operator-() const { return CVector2(-x, -y); }
    CVector2 operator*(float s) const { return CVector2(x * s, y * s); }
    CVector2 operator/(float s) const
    {
        const float r = 1.0f / s;
        return CVector2(x * r, y * r);
    }

    float length() const { return std::sqrt(length2()); }
    float length2() const { return x * x + y * y; }

    bool leftOfLine(const CVector2& a, const CVector2& b) const
    {
        return (y - a.y) * (x - b.x) > (y - b.y) * (x - a.x);
    }
    bool rightOfLine(const CVector2& a, const CVector2& b) const
    {
        return (y - a.y) * (x - b.x) < (y - b.y) * (x - a.x);
    }
    bool onLine(const CVector2& a, const CVector2& b) const
    {
        return (y - a.y) * (x - b.x) == (y - b.y) * (x - a.x);
    }

    // Moves this point onto the segment a-b (its nearest point there).
    void projectOnLine(const CVector2& a, const CVector2& b);
    bool insideTriangle(const CVector2& a, const CVector2& b, const CVector2& c) const;
    // n points; a count below 1 is never inside.
    bool insideConvexPolygon(const CVector2* points, int32_t n) const;
    // Strictly inside on both axes.
    bool insideBox(const CVector2& min, const CVector2& max) const
    {
        return x > min.x && x < max.x && y > min.y && y < max.y;
    }
    bool insideCircle(const CVector2& c, float r) const { return r * r > (*this - c).length2(); }
};

class CVector3
{
public:
    float x;
    float y;
    float z;

    static const CVector3 ZERO;

    // Components left unset.
    CVector3() = default;
    constexpr CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // (v.x, v.y, 0).
    explicit constexpr CVector3(const CVector2& v) : x(v.x), y(v.y), z(0.0f) {}
    explicit CVector3(const Vector& v);

    void Set(float x_, float y_, float z_)
    {
        x = x_;
        y = y_;
        z = z_;
    }
    void Set(const CVector3& v) { *this = v; }
    void Set(const Vector& v);

    // i in 0..2; callers keep it in range.
    float operator[](int32_t i) const { return this->*kComponents[i]; }
    float& operator[](int32_t i) { return this->*kComponents[i]; }

    // t clamped to [0, 1]; t weights a.
    void Interpolate(const CVector3& a, const CVector3& b, float t);
    // t weights a, unclamped.
    void InterpolateFree(const CVector3& a, const CVector3& b, float t);
    // t weights b, unclamped.
    void Lerp(const CVector3& a, const CVector3& b, float t);
    // this = 2 (this.n) n - this.
    void Reflect(const CVector3& n) { *this = LoadReflection(*this, n); }
    static CVector3 LoadReflection(const CVector3& v, const CVector3& n);

    bool equal(const CVector3& v, float eps = FLT_EPSILON) const
    {
        return std::fabs(v.x - x) < eps && std::fabs(v.y - y) < eps && std::fabs(v.z - z) < eps;
    }
    bool XYZ_G(const CVector3& v) const { return x > v.x && y > v.y && z > v.z; }
    bool XYZ_L(const CVector3& v) const { return x < v.x && y < v.y && z < v.z; }
    bool XYZ_GE(const CVector3& v) const { return x >= v.x && y >= v.y && z >= v.z; }
    bool XYZ_LE(const CVector3& v) const { return x <= v.x && y <= v.y && z <= v.z; }

    CVector3 operator+(const CVector3& v) const { return CVector3(x + v.x, y + v.y, z + v.z); }
    CVector3 operator-(const CVector3& v) const { return CVector3(x - v.x, y - v.y, z - v.z); }
    CVector3 operator-() const { return CVector3(-x, -y, -z); }
    // Component-wise product.
    CVector3 operator*(const CVector3& v) const { return CVector3(x * v.x, y * v.y, z * v.z); }
    CVector3 operator*(float s) const { return CVector3(x * s, y * s, z * s); }
    CVector3 operator/(float s) const { return *this * (1.0f / s); }

    void add(const CVector3& v) { *this = *this + v; }
    void diff(const CVector3& v) { *this = *this - v; }
    void mult(float s) { *this = *this * s; }
    void div(float s) { *this = *this / s; }
    // this += s v.
    void MultAddInPlace(const CVector3& v, float s);

    CVector3 cross(const CVector3& v) const;
    float dot(const CVector3& v) const { return float(double(x) * v.x + double(y) * v.y + double(z) * v.z); }

    // Divides by the length when some component exceeds 1e-6, else leaves the vector.
    CVector3& normalize();
    CVector3 normalized() const
    {
        CVector3 copy = *this;
        return copy.normalize();
    }

    float distance(const CVector3& v) const { return (*this - v).length(); }
    float distance2(const CVector3& v) const { return (*this - v).length2(); }
    float distanceXZ(const CVector3& v) const { return (*this - v).lengthXZ(); }
    float length() const { return float(std::sqrt(double(x) * x + double(y) * y + double(z) * z)); }
    float length2() const { return float(double(x) * x + double(y) * y + double(z) * z); }
    float lengthXZ() const { return float(std::sqrt(double(x) * x + double(z) * z)); }
    float manhattan_length() const { return std::fabs(x) + std::fabs(y) + std::fabs(z); }
    float max_length() const { return std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z))); }

    // Strictly inside.
    bool insideBox(const CVector3& min, const CVector3& max) const
    {
        return x > min.x && x < max.x && y > min.y && y < max.y && z > min.z && z < max.z;
    }
    bool insideSphere(const CVector3& c, float r) const { return r * r > distance2(c); }

    // The three triangle forms read t[0], t[1] and t[2].
    // The height of the triangle's plane at this point's x and z.
    float IntersectTriangleXZ(const CVector3* t) const;
    bool isInsideTriangleXZ(const CVector3* t) const;
    // Projected on the plane the normal's largest component leaves.
    bool isInsideTriangle(const CVector3* t, const CVector3& normal) const;

    bool isOnLeftSideXZ(const CVector3& a, const CVector3& b) const
    {
        return (z - a.z) * (x - b.x) < (z - b.z) * (x - a.x);
    }
    bool isOnLeftSideXY(const CVector3& a, const CVector3& b) const
    {
        return (y - a.y) * (x - b.x) < (y - b.y) * (x - a.x);
    }
    bool isOnLeftSideYZ(const CVector3& a, const CVector3& b) const
    {
        return (y - b.y) * (z - a.z) < (z - b.z) * (y - a.y);
    }

    // Strictly within eps on every axis.
    bool equalXYZ(const CVector3& v, float eps = 1e-6f) const { return equalXYZ(v, eps, eps, eps); }
    bool equalXYZ(const CVector3& v, float ex, float ey, float ez) const
    {
        return v.x - ex < x && x < v.x + ex && v.y - ey < y && y < v.y + ey && v.z - ez < z && z < v.z + ez;
    }
    // Compares the first two components, x and y (the name is historical; z is ignored).
    bool equalXZ(const CVector3& v, float eps = 1e-6f) const
    {
        return v.x - eps < x && x < v.x + eps && v.y - eps < y && y < v.y + eps;
    }

    CVector3& setLength(float len);
    CVector3& setLengthXZ(float len);

    // Angles in degrees.
    float GetAngleXZ() const;
    float GetAngleXY() const;
    float GetAngleYZ() const;

    CVector3 GetNearestPointOnSegment(const CVector3& a, const CVector3& b) const;
    // Brings Euler angles in degrees into [0, 360).
    void CorrectRotation();
    // The third column of m's rotation part.
    void GetViewVector(const Matrix& m);

private:
    static constexpr float CVector3::*kComponents[3] = {&CVector3::x, &CVector3::y, &CVector3::z};
};

class alignas(16) Vector
{
public:
    float x;
    float y;
    float z;
    float w;

    // (0, 0, 0, 1).
    static const Vector ZERO;
    static const Vector ZERO4;
    static const Vector ONE;
    // 1e-6 as a float; a variable so that the tolerance can be read (and tuned) at run time.
    static float Epsilon;

    // Components left unset: arrays of Vector are built without initialisation.
    Vector() = default;
    constexpr Vector(float x_, float y_, float z_ = 0.0f, float w_ = 1.0f) : x(x_), y(y_), z(z_), w(w_) {}
    explicit constexpr Vector(const CVector3& v, float w_ = 1.0f) : x(v.x), y(v.y), z(v.z), w(w_) {}
    // b - a as a point (w = 1).
    constexpr Vector(const Vector& a, const Vector& b) : x(b.x - a.x), y(b.y - a.y), z(b.z - a.z), w(1.0f) {}
    // Four consecutive floats.
    explicit Vector(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    void Set(float x_, float y_, float z_ = 0.0f, float w_ = 1.0f) { *this = Vector(x_, y_, z_, w_); }
    void Set(const CVector3& v, float w_ = 1.0f) { *this = Vector(v, w_); }
    void Set(const Vector& v) { *this = v; }
    void Set(const Vector& a, const Vector& b) { *this = Vector(a, b); }
    void Set(const float* f) { *this = Vector(f); }

    // i in 0..3; callers keep it in range.
    float operator[](int32_t i) const { return this->*kComponents[i]; }
    float& operator[](int32_t i) { return this->*kComponents[i]; }

    Vector operator+(const Vector& v) const { return Vector(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vector operator-(const Vector& v) const { return Vector(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vector operator-() const { return Vector(-x, -y, -z, -w); }
    Vector operator*(const Vector& v) const { return Vector(x * v.x, y * v.y, z * v.z, w * v.w); }
    Vector operator*(float s) const { return Vector(x * s, y * s, z * s, w * s); }
    Vector operator/(float s) const { return *this * (1.0f / s); }
    // m . v as a column: component i is row i of m dotted with (x, y, z, w).
    Vector operator*(const Matrix& m) const;

    void add(const Vector& v) { *this = *this + v; }
    void diff(const Vector& v) { *this = *this - v; }
    void mult(float s) { *this = *this * s; }
    void div(float s) { *this = *this / s; }

    // (x, y, z) through m's 3x3 part as a row vector; w becomes 1.
    void PreMul3(const Matrix& m);
    // The parameter of this point on the line a + t d, measured on d's largest axis.
    float GetT(const Vector& a, const Vector& d) const;
    Vector& SetW1()
    {
        w = 1.0f;
        return *this;
    }
    // Component-wise product in place; returns a copy.
    Vector scale(const Vector& v)
    {
        *this = *this * v;
        return *this;
    }

    // The xyz parts alone.
    CVector3 Xyz() const { return CVector3(x, y, z); }
    // Of the xyz parts; w = 1.
    Vector cross(const Vector& v) const;
    float dot3(const Vector& v) const { return float(double(x) * v.x + double(y) * v.y + double(z) * v.z); }
    float dot3(const CVector3& v) const { return float(double(x) * v.x + double(y) * v.y + double(z) * v.z); }
    float dot4(const Vector& v) const
    {
        return float(double(x) * v.x + double(y) * v.y + double(z) * v.z + double(w) * v.w);
    }
    float length() const { return float(std::sqrt(double(x) * x + double(y) * y + double(z) * z)); }
    float length2() const { return float(double(x) * x + double(y) * y + double(z) * z); }
    float lengthXZ() const { return float(std::sqrt(double(x) * x + double(z) * z)); }
    float max_length() const { return std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z))); }

    // All four components times 1/|xyz|; a zero xyz becomes (1, 0, 0) with w kept. Changes
    // this vector and returns a copy.
    Vector normalize();
    Vector normalized() const
    {
        Vector copy = *this;
        return copy.normalize();
    }
    // Each component into [0, 1].
    void clamp();

    bool equalXYZ(const Vector& v, float eps = Epsilon) const { return equalXYZ(v, eps, eps, eps); }
    bool equalXYZ(const Vector& v, float ex, float ey, float ez) const
    {
        return v.x - ex < x && x < v.x + ex && v.y - ey < y && y < v.y + ey && v.z - ez < z && z < v.z + ez;
    }
    // Compares x and y, like the CVector3 form.
    bool equalXZ(const Vector& v, float eps = Epsilon) const
    {
        return v.x - eps < x && x < v.x + eps && v.y - eps < y && y < v.y + eps;
    }
    // Tests the axis on which a and b coincide (x, then z, then y); without one, whether
    // this point is within Epsilon of a.
    bool isBetween(const Vector& a, const Vector& b) const;

    bool isOnLeftSideXZ(const Vector& a, const Vector& b) const
    {
        return (z - a.z) * (x - b.x) < (z - b.z) * (x - a.x);
    }
    bool isOnLeftSideXY(const Vector& a, const Vector& b) const
    {
        return (y - a.y) * (x - b.x) < (y - b.y) * (x - a.x);
    }
    bool isOnLeftSideYZ(const Vector& a, const Vector& b) const
    {
        return (y - b.y) * (z - a.z) < (z - b.z) * (y - a.y);
    }
    // The triangle forms read t[0], t[1] and t[2].
    bool isInsideTriangle(const Vector* t, const Vector& normal) const;
    bool isInsideTriangleXZ(const CVector3* t) const;
    float IntersectTriangleXZ(const CVector3* t) const;
    // w untouched.
    void CorrectRotation();

    // 4 [x < 0] + 2 [y < 0] + [z < 0].
    int32_t sign3() const { return (x < 0.0f ? 4 : 0) + (y < 0.0f ? 2 : 0) + (z < 0.0f ? 1 : 0); }
    // The axis (0, 1, 2) of the largest absolute component.
    int32_t projectionAxis() const;

    // This plane and another (n, d with n.p + d = 0): a point and the direction of their
    // common line; false for parallel planes.
    bool PlanePlaneIntersection(const Vector& other, CVector3& point, CVector3& dir) const;

    static constexpr int32_t kPrintBufferSize = 64;
    // "%.16g %.16g %.16g %.16g\n" into kPrintBufferSize characters, cut to fit.
    void print(char* buffer) const;

    // (1 - t) a + t b on all four components.
    void Lerp(const Vector& a, const Vector& b, float t);

private:
    static constexpr float Vector::*kComponents[4] = {&Vector::x, &Vector::y, &Vector::z, &Vector::w};
};

inline constexpr CVector2 CVector2::ZERO{0.0f, 0.0f};
inline constexpr CVector3 CVector3::ZERO{0.0f, 0.0f, 0.0f};
inline constexpr Vector Vector::ZERO{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Vector Vector::ZERO4{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector Vector::ONE{1.0f, 1.0f, 1.0f, 1.0f};
inline float Vector::Epsilon = 1e-6f;

// Products and differences rounded to float at every step, unlike the members (rounded once
// from double): the collision, path, light and decal code that uses them keeps its results to
// the bit, and the collision normals stored in "freespacemap.data" keep their bytes.
inline float Dot(const CVector3& a, const CVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline CVector3 Cross(const CVector3& a, const CVector3& b)
{
    return CVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline float SquaredDistance(const CVector3& a, const CVector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

inline CVector2::CVector2(const CVector3& v) : x(v.x), y(v.y) {}
inline CVector2::CVector2(const Vector& v) : x(v.x), y(v.y) {}
inline CVector3::CVector3(const Vector& v) : x(v.x), y(v.y), z(v.z) {}
inline void CVector3::Set(const Vector& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
}
