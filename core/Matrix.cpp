// Matrix operations outside the routine table: transforms of vectors, determinant,
// adjugate and inverses, decomposition, and the rotation and look-at builders.
#include "core/Matrix.h"

#include <cmath>

namespace
{

// The 3x3 minor of m without row `row` and column `column`.
float MatrixMinor(const Matrix& m, int row, int column)
{
    // row and column must both lie in 0..3. Only then do the skips below leave exactly the nine
    // elements that e holds.
    float e[9];
    int k = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (i == row)
            continue;
        for (int j = 0; j < 4; ++j)
        {
            if (j != column)
                e[k++] = m.m[i][j];
        }
    }
    return MatrixDeterminant3x3(e);
}

// The determinant of columns 0-2 of three rows.
float MatrixRowsDeterminant(const Matrix& m, int r0, int r1, int r2)
{
    return Determinant3x3(m.m[r0][0], m.m[r0][1], m.m[r0][2], m.m[r1][0], m.m[r1][1], m.m[r1][2], m.m[r2][0],
                          m.m[r2][1], m.m[r2][2]);
}

void MatrixSinCos(double radians, float& s, float& c)
{
    s = float(std::sin(radians));
    c = float(std::cos(radians));
}

// Angles exactly 0 skip the functions: sine 0, cosine 1.
void MatrixAngleSinCos(float degrees, float& s, float& c)
{
    if (degrees == 0.0f)
    {
        s = 0.0f;
        c = 1.0f;
        return;
    }
    MatrixSinCos(double(degrees) * double(kDegreesToRadians), s, c);
}

// Angles in [0, 360): a tiny negative angle plus 360 can round to 360 itself.
float MatrixPositiveDegrees(double radians)
{
    float degrees = float(radians) * kRadiansToDegrees;
    // DecomposeLocationMatrix passes atan2 and asin results or a fixed 90 or 270 degrees, so
    // nothing lies below -180 and adding one turn is enough: -90 becomes 270.
    if (degrees < 0.0f)
        degrees += 360.0f;
    if (degrees >= 360.0f)
        degrees = 0.0f;
    return degrees;
}

} // namespace

// --- Matrix -------------------------------------------------------------------------

Matrix Matrix::operator+(const Matrix& b) const
{
    Matrix out;
    // The fourth column is summed too, so two affine matrices give m33 = 2. Mult ignores that
    // element, but Det and the product with a four-component vector use it.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = m[i][j] + b.m[i][j];
    return out;
}

Matrix Matrix::operator-(const Matrix& b) const
{
    Matrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = m[i][j] - b.m[i][j];
    return out;
}

Vector Matrix::operator*(const Vector& v) const
{
    Vector out;
    for (int j = 0; j < 4; ++j)
    {
        // Component j is v dotted with column j, since points are row vectors. The sum runs in
        // double and is rounded to float once, on the store.
        out[j] = float(double(v.x) * m[0][j] + double(v.y) * m[1][j] + double(v.z) * m[2][j] +
                       double(v.w) * m[3][j]);
    }
    return out;
}

CVector3 Matrix::Mult(const CVector3& v) const
{
    CVector3 out;
    // Row 3 is added unscaled, as if v had w = 1. Column 3 is not read, so there is no perspective
    // divide.
    for (int j = 0; j < 3; ++j)
        out[j] = float(double(v.x) * m[0][j] + double(v.y) * m[1][j] + double(v.z) * m[2][j] + m[3][j]);
    return out;
}

CVector3 Matrix::Mult3(const CVector3& v) const
{
    CVector3 out;
    for (int j = 0; j < 3; ++j)
        out[j] = float(double(v.x) * m[0][j] + double(v.y) * m[1][j] + double(v.z) * m[2][j]);
    return out;
}

CVector3 Matrix::TransMult3(const CVector3& v) const
{
    CVector3 out;
    // Dotting with row i instead of column i is what applies the transpose. The translation takes
    // no part: to undo Mult for an orthonormal matrix, subtract row 3 from the point first.
    for (int i = 0; i < 3; ++i)
        out[i] = float(double(v.x) * m[i][0] + double(v.y) * m[i][1] + double(v.z) * m[i][2]);
    return out;
}

float Matrix::Max() const
{
    // Starting from 0 puts a floor under the result: a matrix whose largest element is -2 gives 0,
    // not -2.
    float result = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] > result)
                result = m[i][j];
    return result;
}

float Matrix::Min() const
{
    float result = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (m[i][j] < result)
                result = m[i][j];
    return result;
}

float Matrix::AbsMax() const
{
    float result = 0.0f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(m[i][j]) > result)
                result = std::fabs(m[i][j]);
    return result;
}

bool Matrix::IsIdentity() const
{
    const float eps = Vector::Epsilon;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            const float target = i == j ? 1.0f : 0.0f;
            // Written as a negated "inside the range" test so that a NaN element, which fails both
            // comparisons, counts as not identity.
            if (!(target - eps < m[i][j] && m[i][j] < target + eps))
                return false;
        }
    }
    return true;
}

float Matrix::Det() const
{
    // Along the fourth column; terms whose element is exactly zero are skipped, which
    // makes the common affine case a single 3x3 determinant.
    double det = 0.0;
    // The signs alternate down the column as -, +, -, + because the cofactor sign is (-1)^(row +
    // 3). With a fourth column of 0, 0, 0, 1 only the last term runs.
    if (m[0][3] != 0.0f)
        det -= double(m[0][3]) * MatrixRowsDeterminant(*this, 1, 2, 3);
    if (m[1][3] != 0.0f)
        det += double(m[1][3]) * MatrixRowsDeterminant(*this, 0, 2, 3);
    if (m[2][3] != 0.0f)
        det -= double(m[2][3]) * MatrixRowsDeterminant(*this, 0, 1, 3);
    if (m[3][3] != 0.0f)
        det += double(m[3][3]) * MatrixRowsDeterminant(*this, 0, 1, 2);
    return float(det);
}

Matrix Matrix::Adjoint() const
{
    Matrix out;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            // The indices are swapped on purpose: element (i, j) takes the minor without row j and
            // column i. This transposes the cofactors, and InverseMatrix relies on it.
            const float minor = MatrixMinor(*this, j, i);
            out.m[i][j] = ((i + j) & 1) ? -minor : minor;
        }
    }
    return out;
}

Matrix Matrix::InverseMatrix() const
{
    // The threshold is formed at run time as 1e-6 * 1e-6, in float.
    volatile float epsilon = 1e-6f;
    const float threshold = epsilon * epsilon;
    float det = Det();
    // Replacing a tiny determinant by 1 keeps the division below finite. The test is absolute, so
    // small scales fall under it too: a uniform scale of 1e-5 has determinant 1e-15 and gets its
    // adjugate back unscaled.
    if (std::fabs(det) < threshold)
        det = 1.0f;
    const float r = 1.0f / det;
    Matrix out = Adjoint();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] *= r;
    return out;
}

void Matrix::LoadInverseTRMatrix(Matrix& out) const
{
    const CVector3 t(m[3][0], m[3][1], m[3][2]);
    // Built in a local and copied at the end, so out may be this same matrix; the transpose would
    // otherwise overwrite elements still to be read.
    Matrix result;
    for (int i = 0; i < 3; ++i)
    {
        // The transpose inverts the 3x3 part only while its rows are orthonormal; a scale would
        // not be undone.
        for (int j = 0; j < 3; ++j)
            result.m[i][j] = m[j][i];
        result.m[i][3] = 0.0f;
    }
    // The new translation is the old one, negated and taken through the transposed rotation. For
    // 90 degrees about Z and a translation of (5, 0, 0), row 1 is (-1, 0, 0) and the result is (0,
    // 5, 0).
    for (int j = 0; j < 3; ++j)
        result.m[3][j] = -t.dot((*this)[j].Xyz());
    result.m[3][3] = 1.0f;
    out = result;
}

void Matrix::DecomposeLocationMatrix(Vector& position, Vector& rotation, Vector& scale) const
{
    position = (*this)[3];
    const double sx = (*this)[0].Xyz().length();
    const double sy = (*this)[1].Xyz().length();
    double sz = (*this)[2].Xyz().length();
    // Row lengths cannot show a mirroring, so the determinant's sign is charged to z. Dividing row
    // 2 by the negative sz then leaves a proper rotation for the angles below.
    if (Det() < 0.0f)
        sz = -sz;
    scale = Vector(float(sx), float(sy), float(sz), 1.0f);

    const double pi = kPi;
    // In the layout LoadComplexTransformation builds, this element is minus the sine of the Y
    // angle. The two functions must keep the same rotation order and signs.
    const double m02 = m[0][2] / sx;
    double rx;
    double ry;
    double rz;
    if (m02 >= 0.999999)
    {
        // With Y at 270 degrees its cosine vanishes, and X and Z turn about the same axis. Z is
        // fixed at 0 and X takes the whole turn: m10 is then -sin x and m20 is -cos x, hence the
        // negations.
        rx = std::atan2(-m[1][0] / sy, -m[2][0] / sz);
        ry = 1.5 * pi;
        rz = 0.0;
    }
    else if (m02 > -0.999999)
    {
        // asin keeps Y within 90 degrees of 0, where its cosine is positive and cancels inside
        // each atan2. Angles can therefore return in another form: (0, 100, 0) comes back as (180,
        // 80, 180), the same rotation.
        rx = std::atan2(m[1][2] / sy, m[2][2] / sz);
        ry = std::asin(-m02);
        rz = std::atan2(m[0][1] / sx, m[0][0] / sx);
    }
    else
    {
        rx = std::atan2(m[1][0] / sy, m[2][0] / sz);
        ry = 0.5 * pi;
        rz = 0.0;
    }
    rotation = Vector(MatrixPositiveDegrees(rx), MatrixPositiveDegrees(ry), MatrixPositiveDegrees(rz), 1.0f);
}

void Matrix::Normalize()
{
    // Each row is scaled on its own; rows that are not perpendicular stay that way.
    for (int i = 0; i < 3; ++i)
        (*this)[i].normalize();
}

Vector Matrix::LinearEquation2(const Vector& v) const
{
    float x;
    float y;
    if (std::fabs(m[0][0]) >= 1e-6f && std::fabs(m[0][1]) >= 1e-6f)
    {
        // Subtracting f times the first equation from the second removes x. With m00 = 2, m10 = 1,
        // m01 = 4, m11 = 3 and v = (4, 10), f is 2, y is 2 and x is 1.
        const float f = m[0][1] / m[0][0];
        y = (v.y - f * v.x) / (m[1][1] - f * m[1][0]);
        x = (v.x - y * m[1][0]) / m[0][0];
    }
    else if (std::fabs(m[0][0]) >= 1e-6f)
    {
        // m01 counts as zero, so the second equation holds y alone.
        y = v.y / m[1][1];
        x = (v.x - y * m[1][0]) / m[0][0];
    }
    else
    {
        // m00 counts as zero, so the first equation gives y and the second then gives x.
        y = v.x / m[1][0];
        x = (v.y - y * m[1][1]) / m[0][1];
    }
    return Vector(x, y);
}

void Matrix::LoadViewVector(const CVector3& from, const CVector3& to)
{
    const CVector3 z = (to - from).normalized();
    // Removing the part of the up axis that lies along z leaves y perpendicular to z. The cross
    // product below is then already of unit length.
    const CVector3 y = (CVector3(0.0f, 1.0f, 0.0f) - z * z.y).normalized();
    const CVector3 x = y.cross(z);
    for (int i = 0; i < 3; ++i)
    {
        // With the axes in columns, Mult3 yields a vector's components along x, y and z, so the
        // viewing direction itself maps to (0, 0, 1).
        m[i][0] = x[i];
        m[i][1] = y[i];
        m[i][2] = z[i];
    }
    m[3][3] = 1.0f;
}

// --- Matrix3x4 ----------------------------------------------------------------------

Matrix3x4::Matrix3x4(const Matrix& a)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = a.m[i][j];
}

// --- Builders -------------------------------------------------------------------------

Matrix LoadXRotation(float degrees)
{
    float s;
    float c;
    MatrixSinCos(double(degrees) * double(kDegreesToRadians), s, c);
    Matrix out = Matrix::IDENTITY;
    // A positive angle turns +Y towards +Z.
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
    return out;
}

Matrix LoadYRotation(float degrees)
{
    // This one stores its radians as a float before the functions see them.
    const float radians = degrees * kDegreesToRadians;
    float s;
    float c;
    MatrixSinCos(radians, s, c);
    Matrix out = Matrix::IDENTITY;
    // A positive angle turns +Z towards +X, which puts the minus sign in row 0 here.
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
    return out;
}

Matrix LoadZRotation(float degrees)
{
    float s;
    float c;
    MatrixSinCos(double(degrees) * double(kDegreesToRadians), s, c);
    Matrix out = Matrix::IDENTITY;
    // A positive angle turns +X towards +Y.
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

Matrix LoadTranslation(float x, float y, float z)
{
    Matrix out = Matrix::IDENTITY;
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
    return out;
}

Matrix LoadIdentity()
{
    return Matrix::IDENTITY;
}

void LoadComplexTransformation(Matrix& out, const CVector3& position, const CVector3& rotation)
{
    float sx;
    float cx;
    float sy;
    float cy;
    float sz;
    float cz;
    MatrixAngleSinCos(rotation.x, sx, cx);
    MatrixAngleSinCos(rotation.y, sy, cy);
    MatrixAngleSinCos(rotation.z, sz, cz);
    const double dsx = sx;
    const double dcx = cx;
    const double dsy = sy;
    const double dcy = cy;
    const double dsz = sz;
    const double dcz = cz;
    // This is the product Rx . Ry . Rz written out, with each element rounded to float once.
    // DecomposeLocationMatrix reads the angles back from these positions.
    out = Matrix(
        float(dcz * dcy), float(dsz * dcy), -sy, 0.0f,                                                  //
        float(dcz * dsx * dsy - dsz * dcx), float(dcz * dcx + dsx * dsz * dsy), float(dsx * dcy), 0.0f, //
        float(dcz * dsy * dcx + dsx * dsz), float(dsz * dsy * dcx - dcz * dsx), float(dcy * dcx), 0.0f, //
        position.x, position.y, position.z, 1.0f);
}

void LoadLookAtMatrix2(Matrix& out, const CVector3& eye, const CVector3& target)
{
    const CVector3 z = (target - eye).normalized();
    // Within about 0.08 degrees of vertical, the cross product with the Y axis would nearly
    // vanish, so the X axis stands in for up.
    const CVector3 up = std::fabs(z.y) >= 0.999999f ? CVector3(1.0f, 0.0f, 0.0f) : CVector3(0.0f, 1.0f, 0.0f);
    // The order z cross up makes the three rows a mirroring basis: looking along +Z gives x = (-1,
    // 0, 0), y = (0, 1, 0) and determinant -1. DecomposeLocationMatrix reports that as a negative
    // z scale.
    const CVector3 x = z.cross(up).normalized();
    const CVector3 y = x.cross(z).normalized();
    out = Matrix(Vector(x, 0.0f), Vector(y, 0.0f), Vector(z, 0.0f), Vector(eye, 1.0f));
}

Matrix LoadLookAtMatrix(const CVector3& eye, const CVector3& target)
{
    Matrix out;
    LoadLookAtMatrix2(out, eye, target);
    return out;
}

float Determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    const double da = a, db = b, dc = c, dd = d, de = e, df = f, dg = g, dh = h, di = i;
    // The six products can nearly cancel, so they are summed in double and rounded only at the
    // end.
    return float(db * df * dg + dc * dd * dh + da * de * di - dh * df * da - di * db * dd - dg * dc * de);
}

float MatrixDeterminant3x3(const float* m)
{
    return Determinant3x3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}
