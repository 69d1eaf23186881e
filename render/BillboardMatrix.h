// Billboards: the orientation that turns a location towards the eye.
#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

// The kind-5 record of BuildBillboardMatrix: a screen plane the billboard slides on.
struct BillboardPlaneRecord
{
    float normal[3];
    float depth;
    float halfWidth;
    float aspect;
    // Written: the offset found on the plane's two axes.
    float outX;
    float outY;
};

// Turns a location towards the eye (null: the view camera's position, else the origin).
// Kinds: 1 faces the camera, 2/3/4 turn about the local Y/X/Z axis, others keep the
// rotation. A non-zero offset first moves the location along the line of sight (kind 5
// with a record: slides it on the record's plane). Returns 1 unless the kind-5 step
// lowers it.
float BuildBillboardMatrix(Matrix& out, const Matrix& location, int32_t kind, float offset, const Vector* eye,
                           BillboardPlaneRecord* extra);
