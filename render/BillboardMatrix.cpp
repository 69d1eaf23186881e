// The billboard orientation: a location turned towards the eye, by default the view
// camera's position.
#include "render/BillboardMatrix.h"

#include "render/ViewCamera.h"

#include <cmath>

namespace
{

// The storage product a . b: a point is transformed by a first, then by b.
Matrix MatrixStorageProduct(const Matrix& a, const Matrix& b)
{
    return b * a;
}

// Slides the location on the record's plane towards the eye's projection; returns how
// far inside the plane's rectangle the result stays (1 at the centre).
float BillboardPlaneStep(Matrix& location, const Vector& eye, BillboardPlaneRecord& extra)
{
    const CVector3 p = location[3].Xyz();
    const CVector3 e = eye.Xyz();
    const CVector3 n(extra.normal[0], extra.normal[1], extra.normal[2]);
    const float f = (e - p).dot(n);
    const CVector3 q = e - n * f;
    const float qLength = (q - p).length();
    if (!(f >= 1e-6f) || !(qLength > 1e-6f))
        return 1.0f;
    const CVector3 u = (q - p) * (1.0f / qLength);
    const float k = qLength * extra.depth / (f + extra.depth);
    const float hw = extra.halfWidth;
    const float hh = std::fmax(extra.aspect, 0.01f) * hw;
    const CVector3 axisX = location[0].Xyz().normalized();
    const CVector3 axisY = location[1].Xyz().normalized();
    const float ox = std::fmin(std::fmax(k * axisX.dot(u), -hw), hw);
    const float oy = std::fmin(std::fmax(k * axisY.dot(u), -hh), hh);
    extra.outX = ox;
    extra.outY = oy;
    const CVector3 moved = p + u * std::sqrt(ox * ox + oy * oy);
    // The new position is a world position, so it replaces the translation directly; a
    // translation applied before the location would be turned by its rotation.
    location.m[3][0] = moved.x;
    location.m[3][1] = moved.y;
    location.m[3][2] = moved.z;
    return 1.0f - std::fmax(std::fabs(oy) / hh, std::fabs(ox) / hw);
}

// Moves the location `offset` local units away from the eye along the line of sight.
void BillboardOffsetStep(Matrix& location, const Vector& eye, float offset)
{
    const CVector3 d = location[3].Xyz() - eye.Xyz();
    CVector3 local(d.dot(location[0].Xyz()), d.dot(location[1].Xyz()), d.dot(location[2].Xyz()));
    local.normalize();
    local.mult(offset);
    const Matrix t = LoadTranslation(local.x, local.y, local.z);
    location = MatrixStorageProduct(t, location);
}

// Row `turned` = normalize(e x kept) |old row|, with the zero cross product giving (1, 0, 0).
Vector BillboardTurnedRow(const CVector3& e, const Vector& kept, const Vector& old)
{
    Vector row = Vector(e, 1.0f).cross(kept);
    row.normalize();
    return row * old.length();
}

} // namespace

float BuildBillboardMatrix(Matrix& out, const Matrix& location, int32_t kind, float offset, const Vector* eye,
                           BillboardPlaneRecord* extra)
{
    Vector eyePoint(0.0f, 0.0f, 0.0f, 1.0f);
    if (eye != nullptr)
        eyePoint = *eye;
    else if (gViewCamera != nullptr)
        eyePoint = Vector(gViewCamera->GetPosition(), 1.0f);

    float result = 1.0f;
    Matrix l = location;
    if (offset != 0.0f)
    {
        if (kind == 5 && extra != nullptr)
            result = BillboardPlaneStep(l, eyePoint, *extra);
        else
            BillboardOffsetStep(l, eyePoint, offset);
    }

    const CVector3 e = eyePoint.Xyz() - l[3].Xyz();
    Matrix o = l;
    switch (kind)
    {
    case 1:
    {
        const Matrix v = MatrixStorageProduct(l, GetViewMatrix());
        Matrix inverse = v.InverseMatrix();
        inverse[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        o = MatrixStorageProduct(inverse, l);
        break;
    }
    case 2:
        o[0] = BillboardTurnedRow(e, l[1], l[0]);
        o[2] = o[0].cross(o[1]);
        break;
    case 3:
        o[1] = BillboardTurnedRow(e, l[0], l[1]);
        o[2] = o[0].cross(o[1]);
        break;
    case 4:
        o[1] = BillboardTurnedRow(e, l[2], l[1]);
        o[0] = o[1].cross(o[2]);
        break;
    default:
        break;
    }
    if (kind >= 2 && kind <= 4)
    {
        for (int i = 0; i < 3; ++i)
            o.m[i][3] = 0.0f;
    }
    out = o;
    return result;
}
