// What the glue of the math package (script/bindings/mathtypes.pkg) calls besides the math
// types themselves: the `instance` forms, component and row access that refuses indices
// outside the object, the triangle and polygon forms that take a table of vertices, the
// text form of a Vector, and the corner references of the boxes, which keep their box
// alive. Included only by that glue, before script/BindingGlue.h.
#pragma once

#include "core/BoundingBox.h"
#include "core/MathRoutines.h"
#include "core/Matrix.h"
#include "core/OctCell.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

struct lua_State;

// Opens the binding layer and declares the package's types in its order (their
// type tags follow it), before the glue declares them again in an order of its own.
void OpenMathTypes(lua_State* L);

// --- instance -------------------------------------------------------------------------
// The forms without arguments zero the components: scripts set them before use, and a
// zero reads better than whatever the heap held.

inline CVector2 MakeCVector2()
{
    return CVector2(0.0f, 0.0f);
}
inline CVector2 MakeCVector2(float x, float y)
{
    return CVector2(x, y);
}
inline CVector2 MakeCVector2(const CVector3& v)
{
    return CVector2(v);
}
inline CVector2 MakeCVector2(const CVector2& v)
{
    return v;
}
inline CVector2 MakeCVector2(const Vector& v)
{
    return CVector2(v);
}
inline CVector2 MakeCVector2(const CVector2& a, const CVector2& b, const CVector2& v)
{
    return CVector2(a, b, v);
}

inline CVector3 MakeCVector3()
{
    return CVector3(0.0f, 0.0f, 0.0f);
}
inline CVector3 MakeCVector3(float x, float y, float z)
{
    return CVector3(x, y, z);
}
inline CVector3 MakeCVector3(const CVector3& v)
{
    return v;
}
inline CVector3 MakeCVector3(const CVector2& v)
{
    return CVector3(v);
}
inline CVector3 MakeCVector3(const Vector& v)
{
    return CVector3(v);
}

inline Vector MakeVector()
{
    return Vector(0.0f, 0.0f, 0.0f, 0.0f);
}
inline Vector MakeVector(const Vector& a, const Vector& b)
{
    return Vector(a, b);
}
inline Vector MakeVector(float x, float y, float z, float w)
{
    return Vector(x, y, z, w);
}
// The engine form reads four consecutive floats; a script supplies one number, which
// becomes x of the point (n, 0, 0, 1).
inline Vector MakeVector(float* n)
{
    return Vector(*n, 0.0f, 0.0f, 1.0f);
}
inline Vector MakeVector(const Vector& v)
{
    return v;
}
inline Vector MakeVector(const CVector3& v, float w)
{
    return Vector(v, w);
}

inline Matrix MakeMatrix()
{
    return Matrix(Vector(0.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f, 0.0f),
                  Vector(0.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f, 0.0f));
}
inline Matrix MakeMatrix(const Vector& r0, const Vector& r1, const Vector& r2, const Vector& r3)
{
    return Matrix(r0, r1, r2, r3);
}
inline Matrix MakeMatrix(const float* t)
{
    return Matrix(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13],
                  t[14], t[15]);
}
inline Matrix MakeMatrix(const Matrix& m)
{
    return m;
}
inline Matrix MakeMatrix(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                         float m13, float m20, float m21, float m22, float m23, float m30, float m31,
                         float m32, float m33)
{
    return Matrix(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}

inline CBoundingBox MakeBoundingBox(const CBoundingBox& b)
{
    return b;
}
inline CBoundingBox MakeBoundingBox()
{
    return CBoundingBox();
}
inline CBoundingBox MakeBoundingBox(const CVector3& min, const CVector3& max)
{
    return CBoundingBox(min, max);
}

inline COctElement MakeOctElement()
{
    return COctElement(0, 0, 0);
}
inline COctElement MakeOctElement(int32_t x, int32_t y, int32_t z)
{
    return COctElement(x, y, z);
}
inline COctElement MakeOctElement(const COctElement& e)
{
    return e;
}

inline COctBox MakeOctBox()
{
    return COctBox();
}
inline COctBox MakeOctBox(const COctBox& b)
{
    return b;
}
inline COctBox MakeOctBox(const COctElement& min, const COctElement& max)
{
    return COctBox(min, max);
}

inline Quaternion MakeQuaternion()
{
    return Quaternion();
}
inline Quaternion MakeQuaternion(float c, float x, float y, float z)
{
    return Quaternion(c, x, y, z);
}
inline Quaternion MakeQuaternion(const Quaternion& q)
{
    return q;
}

// --- Components and rows ----------------------------------------------------------------
// The index is truncated toward zero through int64; one outside the object raises
// "#ferror in function 'operator_get'." (operator_set, Set) and touches nothing.

float GetComponent(const CVector3* self, lua_State* L, double index);
void SetComponent(CVector3* self, lua_State* L, double index, float value);
float GetComponent(const Vector* self, lua_State* L, double index);
void SetComponent(Vector* self, lua_State* L, double index, float value);
Vector GetRow(const Matrix* self, lua_State* L, double index);
void SetRow(Matrix* self, lua_State* L, double index, const Vector& row);
void Set(Matrix* self, lua_State* L, double index, const Vector& row);
void Set(Matrix* self, lua_State* L, double index, const CVector3& v, float w);

// this = a * b, also when this is a or b.
void Mult(Matrix* self, const Matrix& a, const Matrix& b);

// --- Triangles and polygons --------------------------------------------------------------
// The vertices come as a table of vertex objects at keys 1..3 (1..count), argument 2 of
// the call: anything else, one object alone, a nil or a count below 1 or beyond the table
// raises the function's "#ferror" text. `vertices` is the glue's handle on the argument.

bool insideConvexPolygon(const CVector2* self, lua_State* L, int vertices, double count);
float IntersectTriangleXZ(const CVector3* self, lua_State* L, int vertices);
bool isInsideTriangleXZ(const CVector3* self, lua_State* L, int vertices);
bool isInsideTriangle(CVector3* self, lua_State* L, int vertices, const CVector3& normal);
bool isInsideTriangle(const Vector* self, lua_State* L, int vertices, const Vector& normal);
bool isInsideTriangleXZ(const Vector* self, lua_State* L, int vertices);
float IntersectTriangleXZ(const Vector* self, lua_State* L, int vertices);

// --- The rest ---------------------------------------------------------------------------

// The 64 numbers of a script table as characters (low 8 bits, signed) in, Vector::print
// over them (63 characters at most and the terminator), the 64 characters out.
void print(Vector* self, int* text);

// The moving test with c's min corner as the target cell; t comes back as a second result.
bool Intersects(const COctBox* self, const COctBox& b, const COctBox& c, float& t, Vector& v);

// --- Corner references ------------------------------------------------------------------
// `min` and `max` of a box read as references to the box's own corner. A reference keeps
// its box alive (the box sits in the reference's environment table), and freeing the box
// clears every reference to its corners, so a later use reports an invalid self.

int PushBoundingBoxCorner(lua_State* L, bool max);
int PushOctBoxCorner(lua_State* L, bool max);

#define TOLUA_DISABLE_tolua_get_CBoundingBox_min
#define TOLUA_DISABLE_tolua_get_CBoundingBox_max
#define TOLUA_DISABLE_tolua_get_COctBox_min
#define TOLUA_DISABLE_tolua_get_COctBox_max

inline int tolua_get_CBoundingBox_min(lua_State* L)
{
    return PushBoundingBoxCorner(L, false);
}
inline int tolua_get_CBoundingBox_max(lua_State* L)
{
    return PushBoundingBoxCorner(L, true);
}
inline int tolua_get_COctBox_min(lua_State* L)
{
    return PushOctBoxCorner(L, false);
}
inline int tolua_get_COctBox_max(lua_State* L)
{
    return PushOctBoxCorner(L, true);
}

// A CVector3 field of another script-visible record (the record at stack index 1), read
// as a reference into it under the same rule as the box corners; ForgetMemberVector
// clears the references to the field before its record is freed.
void PushMemberVector(lua_State* L, CVector3* member);
void ForgetMemberVector(lua_State* L, CVector3* member);

// The glue frees objects through BindingDeleteObject (script `delete` and the collector),
// objects the script side owns only. A box also clears the references to its corners;
// `delete` on a corner reference releases the reference and leaves the box's corner alone.
void BindingDeleteObject(lua_State* L, CBoundingBox* box);
void BindingDeleteObject(lua_State* L, COctBox* box);
void BindingDeleteObject(lua_State* L, CVector3* vector);
void BindingDeleteObject(lua_State* L, COctElement* element);
