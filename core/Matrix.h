// Matrix (4x4, rows; row 3 is the translation; points are row vectors, p' = p . M) and
// Matrix3x4 (three rows of four), the rotation and look-at builders, determinants and
// the billboard orientation. The scalar and product operators run through the routine
// table of core/MathRoutines.h, which start-up switches to the SSE forms.
#pragma once

#include "core/MathRoutines.h"
#include "core/Vector.h"

#include <cstdint>

class alignas(16) Matrix
{
public:
    // m[row][column].
    float m[4][4];

    static const Matrix IDENTITY;

    // Elements left unset.
    Matrix() = default;
    constexpr Matrix(const Vector& r0, const Vector& r1, const Vector& r2, const Vector& r3)
        : m{{r0.x, r0.y, r0.z, r0.w},
            {r1.x, r1.y, r1.z, r1.w},
            {r2.x, r2.y, r2.z, r2.w},
            {r3.x, r3.y, r3.z, r3.w}}
    {
    }
    constexpr Matrix(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }

    // Row i (0..3; callers keep it in range).
    const Vector& operator[](int32_t i) const { return *reinterpret_cast<const Vector*>(m[i]); }
    Vector& operator[](int32_t i) { return *reinterpret_cast<Vector*>(m[i]); }

    void Set(int32_t i, const Vector& row) { (*this)[i] = row; }
    void Set(int32_t i, const CVector3& v, float w = 1.0f) { (*this)[i] = Vector(v, w); }
    void LoadIdentity() { *this = IDENTITY; }

    Matrix operator+(const Matrix& b) const;
    Matrix operator-(const Matrix& b) const;
    Matrix operator*(float s) const
    {
        Matrix out;
        gMathRoutines.MatrixScale(out.m[0], m[0], s);
        return out;
    }
    Matrix& operator*=(float s)
    {
        gMathRoutines.MatrixScaleInPlace(m[0], s);
        return *this;
    }
    // The storage product b . this: a point is transformed by b first, then by this.
    Matrix operator*(const Matrix& b) const
    {
        Matrix out;
        gMathRoutines.MatrixProduct(out.m[0], m[0], b.m[0]);
        return out;
    }
    // this = a * b; this must be neither a nor b.
    void Mult(const Matrix& a, const Matrix& b) { gMathRoutines.MatrixMult(m[0], a.m[0], b.m[0]); }
    // v . M on all four components.
    Vector operator*(const Vector& v) const;

    // Point transforms (with the translation).
    CVector3 Mult(const CVector3& v) const;
    CVector3 MultFrom3To3(const CVector3& v) const { return Mult(v); }
    void LoadMult(CVector3& out, const CVector3& v) const { out = Mult(v); }
    // Direction transforms (3x3 part only).
    CVector3 Mult3(const CVector3& v) const;
    void LoadMult3(CVector3& out, const CVector3& v) const { out = Mult3(v); }
    // By the transposed 3x3 part: the inverse rotation of an orthonormal matrix.
    CVector3 TransMult3(const CVector3& v) const;

    // Over columns 0-2 of all four rows, starting from 0.
    float Max() const;
    float Min() const;
    float AbsMax() const;

    // Within Vector::Epsilon of the identity, element by element (strict).
    bool IsIdentity() const;

    float Det() const;
    // The adjugate.
    Matrix Adjoint() const;
    // The adjugate over the determinant; a determinant below 1e-12 in magnitude counts as
    // 1, so a singular matrix gives its adjugate.
    Matrix InverseMatrix() const;
    void LoadInverseMatrix(Matrix& out) const { out = InverseMatrix(); }
    // The inverse of a rotation with a translation.
    void LoadInverseTRMatrix(Matrix& out) const;
    // Position (row 3), Euler angles in degrees in [0, 360) with w = 1, and the row
    // lengths as scale (z negative for a mirroring matrix).
    void DecomposeLocationMatrix(Vector& position, Vector& rotation, Vector& scale) const;
    // Rows 0-2 to unit length (w scaled too); a zero row becomes (1, 0, 0).
    void Normalize();
    // Solves x m00 + y m10 = v.x, x m01 + y m11 = v.y; the result is (x, y, 0, 1).
    Vector LinearEquation2(const Vector& v) const;
    // The rotation that looks from `from` to `to`, written into the columns; the fourth
    // column and the translation keep their values, m33 becomes 1.
    void LoadViewVector(const CVector3& from, const CVector3& to);
};

class alignas(16) Matrix3x4
{
public:
    float m[3][4];

    static const Matrix3x4 IDENTITY;

    // Elements left unset.
    Matrix3x4() = default;
    constexpr Matrix3x4(const Vector& r0, const Vector& r1, const Vector& r2)
        : m{{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}}
    {
    }
    // Rows 0-2 of a.
    explicit Matrix3x4(const Matrix& a);

    const Vector& operator[](int32_t i) const { return *reinterpret_cast<const Vector*>(m[i]); }
    Vector& operator[](int32_t i) { return *reinterpret_cast<Vector*>(m[i]); }

    void Scale(float s) { gMathRoutines.Matrix3x4ScaleNoResult(m[0], s); }
    Matrix3x4 operator+(const Matrix3x4& b) const
    {
        Matrix3x4 out;
        gMathRoutines.Matrix3x4Add(out.m[0], m[0], b.m[0]);
        return out;
    }
    Matrix3x4 operator-(const Matrix3x4& b) const
    {
        Matrix3x4 out;
        gMathRoutines.Matrix3x4Subtract(out.m[0], m[0], b.m[0]);
        return out;
    }
    // The compound forms change this value and return a copy of it.
    Matrix3x4 operator+=(const Matrix3x4& b)
    {
        gMathRoutines.Matrix3x4AddInPlace(m[0], b.m[0]);
        return *this;
    }
    Matrix3x4 operator-=(const Matrix3x4& b)
    {
        gMathRoutines.Matrix3x4SubtractInPlace(m[0], b.m[0]);
        return *this;
    }
    Matrix3x4 operator*(float s) const
    {
        Matrix3x4 out;
        gMathRoutines.Matrix3x4Scale(out.m[0], m[0], s);
        return out;
    }
    Matrix3x4 operator/(float s) const
    {
        Matrix3x4 out;
        gMathRoutines.Matrix3x4Divide(out.m[0], m[0], s);
        return out;
    }
    Matrix3x4 operator*=(float s)
    {
        gMathRoutines.Matrix3x4ScaleInPlace(m[0], s);
        return *this;
    }
    Matrix3x4 operator/=(float s)
    {
        gMathRoutines.Matrix3x4DivideInPlace(m[0], s);
        return *this;
    }
};

inline constexpr Matrix Matrix::IDENTITY{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix3x4 Matrix3x4::IDENTITY{Vector(1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f),
                                               Vector(0.0f, 0.0f, 1.0f, 0.0f)};

// --- Builders (angles in degrees) ------------------------------------------------------

Matrix LoadXRotation(float degrees);
Matrix LoadYRotation(float degrees);
Matrix LoadZRotation(float degrees);
Matrix LoadTranslation(float x, float y, float z);
Matrix LoadIdentity();
// Rotation about X, then Y, then Z (storage product Rx . Ry . Rz), translated to position.
void LoadComplexTransformation(Matrix& out, const CVector3& position, const CVector3& rotation);
// A location at eye whose Z axis points at target.
Matrix LoadLookAtMatrix(const CVector3& eye, const CVector3& target);
void LoadLookAtMatrix2(Matrix& out, const CVector3& eye, const CVector3& target);

// Rows (a b c), (d e f), (g h i).
float Determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i);
// Nine consecutive floats, row by row.
float MatrixDeterminant3x3(const float* m);
