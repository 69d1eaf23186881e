// The hand-written part of the math package's glue: checked component and row access,
// vertex tables for the triangle and polygon forms, Vector:print over a script table, the
// corner references of the boxes and the freeing of boxes and corners.
#include "script/MathBindings.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <vector>

namespace mathbindings
{
// Key of the owner in a corner reference's environment table.
char gCornerOwnerKey;

// Control never comes back from here, so callers use the checked value right after the test, with
// no return of their own. `index` is the position in the script call, where self is argument 1.
[[noreturn]] void RefuseArgument(lua_State* L, const char* message, int index, const char* expected)
{
    tolua_Error error{};
    error.index = index;
    error.array = 0;
    error.type = expected;
    BindingRaiseError(L, message, &error);
}

// The script number as an index 0..count-1 of the object, or the function's refusal.
int32_t CheckedIndex(lua_State* L, double number, int64_t count, const char* message, const char* expected)
{
    // The range is tested in 64 bits, before the narrowing: 4294967297 would become 1 as an
    // int32_t and pass as a valid index.
    const int64_t index = BindingNumberToInt64(number);
    if (index < 0 || index >= count)
        RefuseArgument(L, message, 2, expected);
    return static_cast<int32_t>(index);
}

// The vertex table of the triangle and polygon forms is argument 2 of the call, the
// polygon's count argument 3 (the glue hands over 0 for a missing table).
constexpr int kVertexArgument = 2;
constexpr int kCountArgument = 3;

// The leading "#f" is tolua++'s mark for an argument error, whose text is completed with the
// argument's position and the expected type from the tolua_Error.
constexpr const char* kGetMessage = "#ferror in function 'operator_get'.";
constexpr const char* kSetMessage = "#ferror in function 'operator_set'.";

// Copies `count` vertices from the table at stack index `table`: each must be an object of
// the vertex class, of either kind, that still holds its value.
template <typename T>
void ReadVertices(lua_State* L, int table, int64_t count, const char* constType, const char* message,
                  const char* expected, T* out)
{
    if (!lua_istable(L, table))
        RefuseArgument(L, message, table, expected);
    // `out` needs room for `count` values. Script tables start at 1, so a count of 3 reads keys 1,
    // 2 and 3 into out[0] to out[2]; a hole in the table is refused like a wrong type.
    for (int64_t i = 0; i < count; ++i)
    {
        lua_rawgeti(L, table, static_cast<int>(i + 1));
        const int at = lua_gettop(L);
        const T* vertex = nullptr;
        tolua_Error error{};
        // The const name admits both kinds because tolua++ treats the plain class as derived from
        // its const form. A value whose pointer was cleared passes the type test but yields null,
        // and is refused below.
        if (lua_isuserdata(L, at) && tolua_isusertype(L, at, constType, 0, &error))
            vertex = static_cast<const T*>(tolua_tousertype(L, at, nullptr));
        // Popping here keeps the stack level for any count. The table still refers to the vertex,
        // so the collector cannot take it before the copy.
        lua_pop(L, 1);
        if (vertex == nullptr)
            RefuseArgument(L, message, table, expected);
        out[i] = *vertex;
    }
}

// Exactly three vertices are read from argument 2; further entries in the table are ignored.
template <typename T>
void ReadTriangle(lua_State* L, const char* constType, const char* function, const char* expected, T* out)
{
    ReadVertices(L, kVertexArgument, 3, constType, function, expected, out);
}

// Tells a reference into a box from an ordinary user value and leaves the stack as it was. The
// owner key is the test, not the presence of an environment, because Lua 5.1 gives every full user
// value an environment table.
bool IsCornerReference(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA)
        return false;
    lua_getfenv(L, index);
    bool reference = false;
    if (lua_istable(L, -1))
    {
        // The variable's address serves as the key, so no script string or number can collide with
        // it. Raw access keeps metamethods of an ordinary environment from running.
        lua_pushlightuserdata(L, &gCornerOwnerKey);
        lua_rawget(L, -2);
        reference = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return reference;
}

// Clears the corner reference at `index` (of the class `cornerType`): it leaves tolua++'s
// cache of user values, lets go of its box and reports an invalid self from now on.
void ForgetCornerReference(lua_State* L, int index, const char* cornerType)
{
    // `index` must be absolute, since values are pushed before it is used again. The user value's
    // block holds the object's address.
    void** slot = static_cast<void**>(lua_touserdata(L, index));
    luaL_getmetatable(L, cornerType);
    if (lua_istable(L, -1))
    {
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, *slot);
            lua_rawget(L, -2);
            // The entry is removed only if it is this very value; another user value cached under
            // the same address keeps its place. Were this one left in, a later push of that corner
            // would hand out the emptied value.
            const bool cached = lua_rawequal(L, -1, index) != 0;
            lua_pop(L, 1);
            if (cached)
            {
                lua_pushlightuserdata(L, *slot);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    *slot = nullptr;
    // The fresh, empty environment drops the link to the box, which may then be collected, and
    // makes IsCornerReference answer false for this value.
    lua_newtable(L);
    lua_setfenv(L, index);
}

// Clears the reference to the corner at `corner`, if a script holds one.
void ForgetCornerAt(lua_State* L, void* corner, const char* cornerType)
{
    const int top = lua_gettop(L);
    luaL_getmetatable(L, cornerType);
    if (lua_istable(L, -1))
    {
        lua_pushliteral(L, "tolua_ubox");
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, corner);
            lua_rawget(L, -2);
            const int reference = lua_gettop(L);
            // The type comes first because lua_touserdata gives null for a missing entry and would
            // be dereferenced. The other two tests spare an ordinary user value that is cached
            // under the corner's address.
            if (lua_type(L, reference) == LUA_TUSERDATA &&
                *static_cast<void**>(lua_touserdata(L, reference)) == corner &&
                IsCornerReference(L, reference))
                ForgetCornerReference(L, reference, cornerType);
        }
    }
    // One reset unwinds whichever depth the nested lookups reached.
    lua_settop(L, top);
}

// Pushes a reference to a corner of the box at stack index 1, with the box in its
// environment table.
void PushCorner(lua_State* L, void* corner, const char* cornerType)
{
    // The reference points into the box and does not own its memory. The environment table keeps
    // the box alive instead: after "local m = box.max; box = nil" the box stays until m is gone
    // too.
    tolua_pushusertype(L, corner, cornerType);
    lua_createtable(L, 0, 1);
    lua_pushlightuserdata(L, &gCornerOwnerKey);
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    lua_setfenv(L, -2);
}
} // namespace mathbindings

// The names must match those the glue looks up later, such as "COctElement" in PushCorner, because
// the class metatables are found by name.
void OpenMathTypes(lua_State* L)
{
    BindingOpen(L);
    static const char* const types[] = {
        "CVector3", "COctBox", "CVector2", "Vector", "COctElement", "CBoundingBox", "Matrix", "Quaternion",
    };
    for (const char* type : types)
        BindingDeclareType(L, type);
}

// Script indices count from 0 here, unlike Lua tables: 0, 1 and 2 are accepted, 3 is refused.
float GetComponent(const CVector3* self, lua_State* L, double index)
{
    return (*self)[mathbindings::CheckedIndex(L, index, 3, mathbindings::kGetMessage, "number in 0..2")];
}

void SetComponent(CVector3* self, lua_State* L, double index, float value)
{
    (*self)[mathbindings::CheckedIndex(L, index, 3, mathbindings::kSetMessage, "number in 0..2")] = value;
}

float GetComponent(const Vector* self, lua_State* L, double index)
{
    return (*self)[mathbindings::CheckedIndex(L, index, 4, mathbindings::kGetMessage, "number in 0..3")];
}

void SetComponent(Vector* self, lua_State* L, double index, float value)
{
    (*self)[mathbindings::CheckedIndex(L, index, 4, mathbindings::kSetMessage, "number in 0..3")] = value;
}

// The row is a copy, so changing a component of it leaves the matrix alone; the script has to
// store it back through SetRow or Set.
Vector GetRow(const Matrix* self, lua_State* L, double index)
{
    return (*self)[mathbindings::CheckedIndex(L, index, 4, mathbindings::kGetMessage, "number in 0..3")];
}

void SetRow(Matrix* self, lua_State* L, double index, const Vector& row)
{
    self->Set(mathbindings::CheckedIndex(L, index, 4, mathbindings::kSetMessage, "number in 0..3"), row);
}

void Set(Matrix* self, lua_State* L, double index, const Vector& row)
{
    self->Set(mathbindings::CheckedIndex(L, index, 4, "#ferror in function 'Set'.", "number in 0..3"), row);
}

void Set(Matrix* self, lua_State* L, double index, const CVector3& v, float w)
{
    self->Set(mathbindings::CheckedIndex(L, index, 4, "#ferror in function 'Set'.", "number in 0..3"), v, w);
}

// Sameness is judged by address: m:Mult(m, b) goes through the temporary, while an equal matrix
// stored elsewhere is multiplied directly.
void Mult(Matrix* self, const Matrix& a, const Matrix& b)
{
    // The routine writes straight into this, so an operand that is this goes through a copy.
    if (self == &a || self == &b)
        *self = a * b;
    else
        self->Mult(a, b);
}

bool insideConvexPolygon(const CVector2* self, lua_State* L, int, double count)
{
    constexpr const char* message = "#ferror in function 'insideConvexPolygon'.";
    constexpr const char* expected = "table of CVector2";
    constexpr int polygon = mathbindings::kVertexArgument;
    // Needed before the length test, since lua_objlen also gives a length for strings and user
    // values.
    if (!lua_istable(L, polygon))
        mathbindings::RefuseArgument(L, message, polygon, expected);
    const int64_t vertices = BindingNumberToInt64(count);
    if (vertices < 1)
        mathbindings::RefuseArgument(L, message, mathbindings::kCountArgument, "number >= 1");
    // A count beyond the table's length would name vertices that are not there.
    if (vertices > static_cast<int64_t>(lua_objlen(L, polygon)))
        mathbindings::RefuseArgument(L, message, polygon, expected);
    // Allocated only after the count has been held against the table's length, so a huge count
    // from a script cannot ask for a huge block.
    std::vector<CVector2> points(static_cast<size_t>(vertices));
    mathbindings::ReadVertices(L, polygon, vertices, "const CVector2", message, expected, points.data());
    return self->insideConvexPolygon(points.data(), static_cast<int32_t>(vertices));
}

float IntersectTriangleXZ(const CVector3* self, lua_State* L, int)
{
    CVector3 points[3];
    mathbindings::ReadTriangle(L, "const CVector3", "#ferror in function 'IntersectTriangleXZ'.",
                               "table of 3 CVector3", points);
    return self->IntersectTriangleXZ(points);
}

bool isInsideTriangleXZ(const CVector3* self, lua_State* L, int)
{
    CVector3 points[3];
    mathbindings::ReadTriangle(L, "const CVector3", "#ferror in function 'isInsideTriangleXZ'.",
                               "table of 3 CVector3", points);
    return self->isInsideTriangleXZ(points);
}

bool isInsideTriangle(CVector3* self, lua_State* L, int, const CVector3& normal)
{
    CVector3 points[3];
    mathbindings::ReadTriangle(L, "const CVector3", "#ferror in function 'isInsideTriangle'.",
                               "table of 3 CVector3", points);
    return self->isInsideTriangle(points, normal);
}

// Here the vertices are of class Vector, like self; the XZ forms for Vector below take CVector3
// vertices.
bool isInsideTriangle(const Vector* self, lua_State* L, int, const Vector& normal)
{
    Vector points[3];
    mathbindings::ReadTriangle(L, "const Vector", "#ferror in function 'isInsideTriangle'.",
                               "table of 3 Vector", points);
    return self->isInsideTriangle(points, normal);
}

bool isInsideTriangleXZ(const Vector* self, lua_State* L, int)
{
    CVector3 points[3];
    mathbindings::ReadTriangle(L, "const CVector3", "#ferror in function 'isInsideTriangleXZ'.",
                               "table of 3 CVector3", points);
    return self->isInsideTriangleXZ(points);
}

float IntersectTriangleXZ(const Vector* self, lua_State* L, int)
{
    CVector3 points[3];
    mathbindings::ReadTriangle(L, "const CVector3", "#ferror in function 'IntersectTriangleXZ'.",
                               "table of 3 CVector3", points);
    return self->IntersectTriangleXZ(points);
}

// `text` must hold kPrintBufferSize numbers. All of them go in and come back, so characters the
// inner print leaves untouched survive the round trip.
void print(Vector* self, int* text)
{
    // Explicitly signed, because the sign of plain char depends on the platform: a 200 in the
    // table comes back as -56 everywhere.
    signed char buffer[Vector::kPrintBufferSize];
    for (int i = 0; i < Vector::kPrintBufferSize; ++i)
        buffer[i] = static_cast<signed char>(text[i]);
    self->print(reinterpret_cast<char*>(buffer));
    for (int i = 0; i < Vector::kPrintBufferSize; ++i)
        text[i] = buffer[i];
}

// Only the min corner of `c` is handed on; its max has no effect.
bool Intersects(const COctBox* self, const COctBox& b, const COctBox& c, float& t, Vector& v)
{
    return self->Intersects(b, c.min, t, v);
}

// The object that contains `member` must be at stack index 1, because PushCorner keeps that value
// alive for as long as the script holds the vector.
void PushMemberVector(lua_State* L, CVector3* member)
{
    mathbindings::PushCorner(L, member, "CVector3");
}

// Meant for the end of the owner's life: a script still holding the vector then meets an invalid
// self instead of a pointer into freed memory.
void ForgetMemberVector(lua_State* L, CVector3* member)
{
    mathbindings::ForgetCornerAt(L, member, "CVector3");
}

// The script gets the corner itself, not a copy, so writing to its components changes the box.
int PushBoundingBoxCorner(lua_State* L, bool max)
{
    auto* self = static_cast<CBoundingBox*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L,
                          max ? "invalid 'self' in accessing variable 'max'"
                              : "invalid 'self' in accessing variable 'min'",
                          nullptr);
    mathbindings::PushCorner(L, max ? &self->max : &self->min, "CVector3");
    return 1;
}

int PushOctBoxCorner(lua_State* L, bool max)
{
    auto* self = static_cast<COctBox*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L,
                          max ? "invalid 'self' in accessing variable 'max'"
                              : "invalid 'self' in accessing variable 'min'",
                          nullptr);
    // The class name has to agree with the one BindingDeleteObject uses for this box, or the
    // reference would not be found when the box is freed.
    mathbindings::PushCorner(L, max ? &self->max : &self->min, "COctElement");
    return 1;
}

// Ownership is checked before anything is changed, and the delete comes last because the corner
// addresses are taken from the box. Corners a script still holds are emptied first, so none points
// into the freed box.
void BindingDeleteObject(lua_State* L, CBoundingBox* box)
{
    BindingRequireOwned(L, box);
    BindingForgetObject(L, box);
    mathbindings::ForgetCornerAt(L, &box->min, "CVector3");
    mathbindings::ForgetCornerAt(L, &box->max, "CVector3");
    delete box;
}

void BindingDeleteObject(lua_State* L, COctBox* box)
{
    BindingRequireOwned(L, box);
    BindingForgetObject(L, box);
    mathbindings::ForgetCornerAt(L, &box->min, "COctElement");
    mathbindings::ForgetCornerAt(L, &box->max, "COctElement");
    delete box;
}

// Inline values and corner references lie inside other memory, so both are sorted out before the
// delete, which is only for a vector with a block of its own.
void BindingDeleteObject(lua_State* L, CVector3* vector)
{
    // A result held inside its user value is cleared, never freed.
    if (BindingReleaseInlineValue(L, vector))
        return;
    // Stack index 1 is the value being deleted. For a corner only the reference ends; the box and
    // its numbers stay as they are.
    if (mathbindings::IsCornerReference(L, 1))
    {
        mathbindings::ForgetCornerReference(L, 1, "CVector3");
        return;
    }
    BindingRequireOwned(L, vector);
    BindingForgetObject(L, vector);
    delete vector;
}

// As with vectors, an element that is a corner of a COctBox only loses its reference, and only a
// separately allocated one reaches the delete.
void BindingDeleteObject(lua_State* L, COctElement* element)
{
    if (mathbindings::IsCornerReference(L, 1))
    {
        mathbindings::ForgetCornerReference(L, 1, "COctElement");
        return;
    }
    BindingRequireOwned(L, element);
    BindingForgetObject(L, element);
    delete element;
}
