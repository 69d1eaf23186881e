// The script face of an object's placement: references to its position, rotation and
// global position that die with it, the copies of points, vectors, matrices and boxes
// handed to scripts, the transforms between local and global space computed from the
// render matrix, the sector queries with their second result, and the attribute methods
// that read through the property descriptors.
#include "scene/ObjectPlacementBindings.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "files/PathRules.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/GameRunHost.h"
#include "scene/ObjectBindingSupport.h"
#include "scene/ObjectManager.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace objectplacementbindings
{
using objectbindings::SelfOf;
using objectbindings::StringArgument;

// Folds "." and ".." of a script-chosen file name in place ('/' counts as a backslash). False
// for a rooted name and for one whose ".." would climb above the mounts.
bool ConfineToMounts(std::string& name)
{
    if (CFileSystem::GetPathRoot(name.c_str()) != nullptr)
        return false;
    std::string folded;
    size_t begin = 0;
    while (begin <= name.size())
    {
        size_t end = name.find_first_of("\\/", begin);
        if (end == std::string::npos)
            end = name.size();
        const std::string component = name.substr(begin, end - begin);
        if (component == "..")
        {
            if (folded.empty())
                return false;
            const size_t cut = folded.rfind('\\');
            folded.erase(cut == std::string::npos ? 0 : cut);
        }
        else if (!component.empty() && component != ".")
        {
            if (!folded.empty())
                folded += '\\';
            folded += component;
        }
        begin = end + 1;
    }
    name = std::move(folded);
    return true;
}
// What one argument position must hold. A reference is a user value that may not be nil;
// an object may be nil (no object).
struct ArgTest
{
    enum Kind
    {
        kNumber,
        kOptionalNumber,
        kString,
        kObject,
        kReference,
    } kind;
    const char* type = nullptr;
};

constexpr ArgTest kNumberArg{ArgTest::kNumber};
constexpr ArgTest kOptionalNumberArg{ArgTest::kOptionalNumber};
constexpr ArgTest kStringArg{ArgTest::kString};
constexpr ArgTest kObjectArg{ArgTest::kObject};
constexpr ArgTest kVector3Arg{ArgTest::kReference, "const CVector3"};
constexpr ArgTest kFilledVector3Arg{ArgTest::kReference, "CVector3"};
constexpr ArgTest kVectorArg{ArgTest::kReference, "const Vector"};
constexpr ArgTest kFilledVectorArg{ArgTest::kReference, "Vector"};
constexpr ArgTest kMatrixArg{ArgTest::kReference, "const Matrix"};

// The type tests of one form: self, each argument, then nothing more.
bool ArgumentsMatch(lua_State* L, bool constSelf, std::initializer_list<ArgTest> args, tolua_Error* error)
{
    if (!BindingIsUserType(L, 1, constSelf ? "const CBaseObject" : "CBaseObject", 0, error))
        return false;
    int index = 2;
    for (const ArgTest& arg : args)
    {
        bool ok = false;
        switch (arg.kind)
        {
        case ArgTest::kNumber:
            ok = tolua_isnumber(L, index, 0, error) != 0;
            break;
        case ArgTest::kOptionalNumber:
            ok = tolua_isnumber(L, index, 1, error) != 0;
            break;
        case ArgTest::kString:
            ok = tolua_isstring(L, index, 0, error) != 0;
            break;
        case ArgTest::kObject:
            ok = BindingIsUserType(L, index, "CBaseObject", 0, error) != 0;
            break;
        case ArgTest::kReference:
            ok = !tolua_isvaluenil(L, index, error) && BindingIsUserType(L, index, arg.type, 0, error) != 0;
            break;
        }
        if (!ok)
            return false;
        ++index;
    }
    return tolua_isnoobj(L, index, error) != 0;
}

// The tests of the only (or first-registered) form: a failure reports
// "#ferror in function '<script name>'." and ends the call.
void RequireArguments(lua_State* L, const char* scriptName, bool constSelf,
                      std::initializer_list<ArgTest> args)
{
    tolua_Error error{};
    if (!ArgumentsMatch(L, constSelf, args, &error))
    {
        const std::string message = std::string("#ferror in function '") + scriptName + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
}

// The object at index 1 when it is a live plain CBaseObject value (its metatable is the
// class's own): the hot calls skip the general type test for it. Null otherwise.
CBaseObject* PlainObjectAt1(lua_State* L)
{
    return static_cast<CBaseObject*>(BindingFastSelf(L));
}

char gPlacementVectorMetatableKey;
char gPlacementConstVectorMetatableKey;

// Whether the metatable on top of the stack is the registered one of `typeName`; the
// lookup is remembered under `key`.
bool TopMetatableIs(lua_State* L, char* key, const char* typeName)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        luaL_getmetatable(L, typeName);
        lua_pushlightuserdata(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 1);
    return same;
}

// The point at index 2 when it is a live CVector3 value of either constness; null
// otherwise (the general test decides then).
const CVector3* PlainVector3At2(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TUSERDATA || !lua_getmetatable(L, 2))
        return nullptr;
    const bool plain = TopMetatableIs(L, &gPlacementVectorMetatableKey, "CVector3") ||
                       TopMetatableIs(L, &gPlacementConstVectorMetatableKey, "const CVector3");
    lua_pop(L, 1);
    return plain ? *static_cast<const CVector3**>(lua_touserdata(L, 2)) : nullptr;
}

// Self of a form without arguments: the fast path, else the full test and report.
CBaseObject* SelfWithoutArguments(lua_State* L, const char* scriptName, bool constSelf)
{
    if (lua_gettop(L) == 1)
    {
        if (CBaseObject* self = PlainObjectAt1(L))
            return self;
    }
    RequireArguments(L, scriptName, constSelf, {});
    return SelfOf(L, scriptName);
}

float FloatArgument(lua_State* L, int index, float absent = 0.0f)
{
    return static_cast<float>(lua_isnoneornil(L, index) ? absent : lua_tonumber(L, index));
}

template <typename T> T& UserArgument(lua_State* L, int index)
{
    return *static_cast<T*>(tolua_tousertype(L, index, nullptr));
}

// Results copied for the script, which owns and collects them; each is held inside its
// user value, so a call allocates nothing else.
int PushNewVector3(lua_State* L, const CVector3& value)
{
    BindingPushInlineValue(L, value, "CVector3");
    return 1;
}

int PushNewVector(lua_State* L, const Vector& value)
{
    BindingPushInlineValue(L, value, "Vector");
    return 1;
}

int PushNewMatrix(lua_State* L, const Matrix& value)
{
    BindingPushInlineValue(L, value, "Matrix");
    return 1;
}

int PushNewBox(lua_State* L, const CBoundingBox& value)
{
    // A box's corners are references into it that its delete clears: a clone.
    BindingPushClone(L, new CBoundingBox(value), "CBoundingBox");
    return 1;
}

// (x, y, z, w) times m, all four columns, in single precision.
Vector TransformVector(const Vector& v, const Matrix& m)
{
    Vector out;
    float* o = &out.x;
    for (int j = 0; j < 4; ++j)
        o[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
    return out;
}

// The point (x, y, z, 1) times m, first three columns.
CVector3 TransformPoint(float x, float y, float z, const Matrix& m)
{
    return CVector3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                    x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                    x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
}

// The centre of the object's own box, (c, 1) times the render matrix.
Vector GlobalCentreOf(CBaseObject* self)
{
    CBoundingBox box;
    self->GetMyBoundingBox(box);
    const float cx = (box.min.x + box.max.x) * 0.5f;
    const float cy = (box.min.y + box.max.y) * 0.5f;
    const float cz = (box.min.z + box.max.z) * 0.5f;
    return TransformVector(Vector(cx, cy, cz, 1.0f), self->renderMatrix);
}

// The product m . r (m applied first), by the math library's multiplication.
Matrix MatrixThen(const Matrix& m, const Matrix& r)
{
    Matrix out;
    out.Mult(r, m);
    return out;
}

int PushSector(lua_State* L, int32_t sector, float angle)
{
    lua_pushnumber(L, static_cast<lua_Number>(sector));
    lua_pushnumber(L, static_cast<lua_Number>(angle));
    return 2;
}

// The descriptor of an object's variable, with the base its offset counts from.
const CPropertyDescriptor* FindObjectVariable(CBaseObject* self, const char* name, void*& base)
{
    CItem* item = self;
    base = item;
    const CPropertyList* list = item->GetPropertyList();
    return list ? list->FindProperty(name, base) : nullptr;
}

int PushOptionalString(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    return 1;
}
} // namespace objectplacementbindings

using namespace objectplacementbindings;

// --- Location ------------------------------------------------------------------------------

namespace objectplacementbindings
{
enum class LocationPart
{
    kPosition,
    kRotation,
    kScale,
};

void SetLocationPart(CBaseObject* self, LocationPart part, float x, float y, float z)
{
    switch (part)
    {
    case LocationPart::kPosition:
        self->SetPosition(x, y, z);
        break;
    case LocationPart::kRotation:
        self->SetRotation(x, y, z);
        break;
    case LocationPart::kScale:
        self->SetScale(x, y, z);
        break;
    }
}

void SetLocationPart(CBaseObject* self, LocationPart part, const CVector3& value)
{
    switch (part)
    {
    case LocationPart::kPosition:
        self->SetPosition(value);
        break;
    case LocationPart::kRotation:
        self->SetRotation(value);
        break;
    case LocationPart::kScale:
        self->SetScale(value);
        break;
    }
}

// The vector form, registered first: its tests report for both forms.
int SetFromVector(lua_State* L, LocationPart part, const char* name)
{
    CBaseObject* self = nullptr;
    const CVector3* value = nullptr;
    if (lua_gettop(L) == 2 && (self = PlainObjectAt1(L)) != nullptr)
        value = PlainVector3At2(L);
    if (value == nullptr)
    {
        RequireArguments(L, name, false, {kVector3Arg});
        value = &UserArgument<const CVector3>(L, 2);
        self = SelfOf(L, name);
    }
    SetLocationPart(self, part, *value);
    return 0;
}

// The three-number form, tried first; anything else goes on to the vector form.
int SetFromNumbers(lua_State* L, LocationPart part, const char* name, lua_CFunction vectorForm)
{
    CBaseObject* self = nullptr;
    if (lua_gettop(L) == 4 && lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER &&
        lua_type(L, 4) == LUA_TNUMBER)
        self = PlainObjectAt1(L);
    if (self == nullptr)
    {
        // A user value never passes a number test: no need to run the tests for it.
        if (lua_type(L, 2) == LUA_TUSERDATA)
            return vectorForm(L);
        tolua_Error error{};
        if (!ArgumentsMatch(L, false, {kNumberArg, kNumberArg, kNumberArg}, &error))
            return vectorForm(L);
        self = SelfOf(L, name);
    }
    SetLocationPart(self, part, static_cast<float>(lua_tonumber(L, 2)),
                    static_cast<float>(lua_tonumber(L, 3)), static_cast<float>(lua_tonumber(L, 4)));
    return 0;
}
} // namespace objectplacementbindings

int tolua_objects_CBaseObject_SetPosition00(lua_State* L)
{
    return SetFromVector(L, LocationPart::kPosition, "SetPosition");
}

int tolua_objects_CBaseObject_SetPosition01(lua_State* L)
{
    return SetFromNumbers(L, LocationPart::kPosition, "SetPosition", tolua_objects_CBaseObject_SetPosition00);
}

int tolua_objects_CBaseObject_SetRotation00(lua_State* L)
{
    return SetFromVector(L, LocationPart::kRotation, "SetRotation");
}

int tolua_objects_CBaseObject_SetRotation01(lua_State* L)
{
    return SetFromNumbers(L, LocationPart::kRotation, "SetRotation", tolua_objects_CBaseObject_SetRotation00);
}

int tolua_objects_CBaseObject_SetScale00(lua_State* L)
{
    return SetFromVector(L, LocationPart::kScale, "SetScale");
}

int tolua_objects_CBaseObject_SetScale01(lua_State* L)
{
    return SetFromNumbers(L, LocationPart::kScale, "SetScale", tolua_objects_CBaseObject_SetScale00);
}

int tolua_objects_CBaseObject_GetPosition00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetPosition", false);
    PushObjectReference(L, self, &self->GetPositionByReference(), "const CVector3");
    return 1;
}

int tolua_objects_CBaseObject_GetRotation00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetRotation", false);
    PushObjectReference(L, self, &self->GetRotationByReference(), "const CVector3");
    return 1;
}

int tolua_objects_CBaseObject_GetScale00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetScale", false);
    CVector3 scale;
    self->GetScale(scale);
    return PushNewVector3(L, scale);
}

int tolua_objects_CBaseObject_TeleportV00(lua_State* L)
{
    RequireArguments(L, "TeleportV", false, {kVectorArg, kVectorArg});
    const Vector& position = UserArgument<const Vector>(L, 2);
    const Vector& rotation = UserArgument<const Vector>(L, 3);
    SelfOf(L, "TeleportV")->Teleport(CVector3(position), CVector3(rotation));
    return 0;
}

int tolua_objects_CBaseObject_UpdateLocation00(lua_State* L)
{
    SelfWithoutArguments(L, "UpdateLocation", false)->UpdateLocation(1, 1);
    return 0;
}

int tolua_objects_CBaseObject_Get2ndObjectPosition00(lua_State* L)
{
    RequireArguments(L, "Get2ndObjectPosition", true, {kObjectArg, kNumberArg, kOptionalNumberArg});
    auto* other = static_cast<CBaseObject*>(tolua_tousertype(L, 2, nullptr));
    const float cone = FloatArgument(L, 3);
    float angle = FloatArgument(L, 4);
    CBaseObject* self = SelfOf(L, "Get2ndObjectPosition");
    const int32_t sector = self->Get2ndObjectPosition(other, cone, &angle);
    return PushSector(L, sector, angle);
}

int tolua_objects_CBaseObject_Get2ndObjectPositionV00(lua_State* L)
{
    RequireArguments(L, "Get2ndObjectPositionV", true, {kVector3Arg, kNumberArg, kOptionalNumberArg});
    const CVector3& point = UserArgument<const CVector3>(L, 2);
    const float cone = FloatArgument(L, 3);
    float angle = FloatArgument(L, 4);
    const CBaseObject* self = SelfOf(L, "Get2ndObjectPositionV");
    const int32_t sector = self->Get2ndObjectPositionV(point, cone, &angle);
    return PushSector(L, sector, angle);
}

int tolua_objects_CBaseObject_GetLOSStart00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetLOSStart", true);
    CVector3 point;
    self->GetLOSStart(point);
    return PushNewVector3(L, point);
}

int tolua_objects_CBaseObject_GetLOSEnd00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetLOSEnd", true);
    CVector3 point;
    self->GetLOSEnd(point);
    return PushNewVector3(L, point);
}

int tolua_objects_CBaseObject_GetTargeterPoint00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetTargeterPoint", false);
    CVector3 point;
    self->GetTargeterPoint(point, 0, 0);
    return PushNewVector3(L, point);
}

// --- Transforms --------------------------------------------------------------------------------

int tolua_objects_CBaseObject_LocalToGlobalCoordinatesV00(lua_State* L)
{
    RequireArguments(L, "LocalToGlobalCoordinatesV", true, {kVectorArg});
    const Vector& v = UserArgument<const Vector>(L, 2);
    const CBaseObject* self = SelfOf(L, "LocalToGlobalCoordinatesV");
    return PushNewVector(L, TransformVector(v, self->renderMatrix));
}

int tolua_objects_CBaseObject_LocalToGlobalCoordinates00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "LocalToGlobalCoordinates", true);
    PushObjectReference(L, self, self->renderMatrix.m[3], "const Vector");
    return 1;
}

// The three forms of LocalToGlobalCoordinates3, tried from the last registered: three
// numbers, then a point, then none (the global position, by reference).
int tolua_objects_CBaseObject_LocalToGlobalCoordinates300(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "LocalToGlobalCoordinates3", true);
    PushObjectReference(L, self, self->renderMatrix.m[3], "const CVector3");
    return 1;
}

int tolua_objects_CBaseObject_LocalToGlobalCoordinates301(lua_State* L)
{
    tolua_Error error{};
    if (!ArgumentsMatch(L, true, {kVector3Arg}, &error))
        return tolua_objects_CBaseObject_LocalToGlobalCoordinates300(L);
    const CVector3& p = UserArgument<const CVector3>(L, 2);
    const CBaseObject* self = SelfOf(L, "LocalToGlobalCoordinates3");
    return PushNewVector3(L, TransformPoint(p.x, p.y, p.z, self->renderMatrix));
}

int tolua_objects_CBaseObject_LocalToGlobalCoordinates302(lua_State* L)
{
    // Three plain numbers on a plain object is the common call; it skips the general tests.
    const CBaseObject* self = nullptr;
    if (lua_gettop(L) == 4 && lua_type(L, 2) == LUA_TNUMBER && lua_type(L, 3) == LUA_TNUMBER &&
        lua_type(L, 4) == LUA_TNUMBER)
        self = PlainObjectAt1(L);
    if (self == nullptr)
    {
        tolua_Error error{};
        if (!ArgumentsMatch(L, true, {kNumberArg, kNumberArg, kNumberArg}, &error))
            return tolua_objects_CBaseObject_LocalToGlobalCoordinates301(L);
        self = SelfOf(L, "LocalToGlobalCoordinates3");
    }
    const float x = static_cast<float>(lua_tonumber(L, 2));
    const float y = static_cast<float>(lua_tonumber(L, 3));
    const float z = static_cast<float>(lua_tonumber(L, 4));
    return PushNewVector3(L, TransformPoint(x, y, z, self->renderMatrix));
}

int tolua_objects_CBaseObject_GlobalToLocalCoordinates00(lua_State* L)
{
    RequireArguments(L, "GlobalToLocalCoordinates", true, {kVectorArg});
    const Vector& v = UserArgument<const Vector>(L, 2);
    const CBaseObject* self = SelfOf(L, "GlobalToLocalCoordinates");
    return PushNewVector(L, TransformVector(v, self->inverseRenderMatrix));
}

int tolua_objects_CBaseObject_GlobalToLocalCoordinates300(lua_State* L)
{
    RequireArguments(L, "GlobalToLocalCoordinates3", true, {kVector3Arg});
    const CVector3& p = UserArgument<const CVector3>(L, 2);
    const CBaseObject* self = SelfOf(L, "GlobalToLocalCoordinates3");
    return PushNewVector3(L, TransformPoint(p.x, p.y, p.z, self->inverseRenderMatrix));
}

int tolua_objects_CBaseObject_LocalToGlobalMatrix00(lua_State* L)
{
    const CBaseObject* self = SelfWithoutArguments(L, "LocalToGlobalMatrix", true);
    return PushNewMatrix(L, self->renderMatrix);
}

int tolua_objects_CBaseObject_LocalToGlobalMatrixM00(lua_State* L)
{
    RequireArguments(L, "LocalToGlobalMatrixM", true, {kMatrixArg});
    const Matrix& m = UserArgument<const Matrix>(L, 2);
    const CBaseObject* self = SelfOf(L, "LocalToGlobalMatrixM");
    return PushNewMatrix(L, MatrixThen(m, self->renderMatrix));
}

int tolua_objects_CBaseObject_GlobalToLocalMatrix00(lua_State* L)
{
    RequireArguments(L, "GlobalToLocalMatrix", true, {kMatrixArg});
    const Matrix& m = UserArgument<const Matrix>(L, 2);
    const CBaseObject* self = SelfOf(L, "GlobalToLocalMatrix");
    return PushNewMatrix(L, MatrixThen(m, self->inverseRenderMatrix));
}

int tolua_objects_CBaseObject_LoadLocalAxisInGlobalCoords00(lua_State* L)
{
    RequireArguments(L, "LoadLocalAxisInGlobalCoords", false, {kFilledVector3Arg, kNumberArg});
    CVector3& axisVector = UserArgument<CVector3>(L, 2);
    const int32_t axis = BindingNumberToInt32(lua_tonumber(L, 3));
    axisVector = SelfOf(L, "LoadLocalAxisInGlobalCoords")->GetLocalAxisInGlobalCoords(axis);
    return 0;
}

// --- Centres and boxes ---------------------------------------------------------------------------

int tolua_objects_CBaseObject_GlobalCenter00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GlobalCenter", true);
    return PushNewVector(L, GlobalCentreOf(self));
}

int tolua_objects_CBaseObject_GetGlobalCenter00(lua_State* L)
{
    RequireArguments(L, "GetGlobalCenter", true, {kFilledVectorArg});
    Vector& centre = UserArgument<Vector>(L, 2);
    centre = GlobalCentreOf(SelfOf(L, "GetGlobalCenter"));
    return 0;
}

int tolua_objects_CBaseObject_GetGlobalCenter300(lua_State* L)
{
    RequireArguments(L, "GetGlobalCenter3", true, {kFilledVector3Arg});
    CVector3& centre = UserArgument<CVector3>(L, 2);
    centre = CVector3(GlobalCentreOf(SelfOf(L, "GetGlobalCenter3")));
    return 0;
}

int tolua_objects_CBaseObject_GetCenterUsingMarkers00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetCenterUsingMarkers", false);
    CVector3 point;
    self->GetCenterUsingMarkers(point);
    return PushNewVector3(L, point);
}

int tolua_objects_CBaseObject_GetLocalMarkersBoundingBox00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetLocalMarkersBoundingBox", false);
    CBoundingBox box;
    self->GetLocalMarkersBoundingBox(box);
    return PushNewBox(L, box);
}

int tolua_objects_CBaseObject_GetMyBoundingBox00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetMyBoundingBox", true);
    CBoundingBox box;
    self->GetMyBoundingBox(box);
    return PushNewBox(L, box);
}

int tolua_objects_CBaseObject_GetGlobalBB00(lua_State* L)
{
    CBaseObject* self = SelfWithoutArguments(L, "GetGlobalBB", true);
    CBoundingBox box;
    self->GetGlobalBB(box);
    return PushNewBox(L, box);
}

// --- Attributes ----------------------------------------------------------------------------------

int tolua_objects_CBaseObject_GetStringTemplateAttribute00(lua_State* L)
{
    RequireArguments(L, "GetStringTemplateAttribute", true, {kStringArg});
    const char* name = StringArgument(L, 2);
    return PushOptionalString(L, SelfOf(L, "GetStringTemplateAttribute")->GetStringTemplateAttribute(name));
}

int tolua_objects_CBaseObject_GetFloatTemplateAttribute00(lua_State* L)
{
    RequireArguments(L, "GetFloatTemplateAttribute", true, {kStringArg});
    const char* name = StringArgument(L, 2);
    lua_pushnumber(L, SelfOf(L, "GetFloatTemplateAttribute")->GetFloatTemplateAttribute(name));
    return 1;
}

int tolua_objects_CBaseObject_SetTemplateAttribute00(lua_State* L)
{
    RequireArguments(L, "SetTemplateAttribute", false, {kStringArg, kStringArg});
    const char* name = StringArgument(L, 2);
    const char* value = StringArgument(L, 3);
    SelfOf(L, "SetTemplateAttribute")->SetTemplateAttribute(name, value);
    return 0;
}

int tolua_objects_CBaseObject_GetStringObjectAttribute00(lua_State* L)
{
    RequireArguments(L, "GetStringObjectAttribute", true, {kStringArg});
    const char* name = StringArgument(L, 2);
    return PushOptionalString(L, SelfOf(L, "GetStringObjectAttribute")->GetStringObjectAttribute(name));
}

int tolua_objects_CBaseObject_GetFloatObjectAttribute00(lua_State* L)
{
    RequireArguments(L, "GetFloatObjectAttribute", true, {kStringArg});
    const char* name = StringArgument(L, 2);
    lua_pushnumber(L, SelfOf(L, "GetFloatObjectAttribute")->GetFloatObjectAttribute(name));
    return 1;
}

// A four-float variable by reference into the object; anything else the shared constant
// (0, 0, 0, 1), which scripts can read but never write.
int tolua_objects_CBaseObject_GetVectorObjectAttribute00(lua_State* L)
{
    RequireArguments(L, "GetVectorObjectAttribute", true, {kStringArg});
    const char* name = StringArgument(L, 2);
    CBaseObject* self = SelfOf(L, "GetVectorObjectAttribute");
    void* base = nullptr;
    const CPropertyDescriptor* descriptor = FindObjectVariable(self, name, base);
    if (descriptor != nullptr && descriptor->GetKind() == PROPERTY_VECTOR)
        PushObjectReference(L, self, descriptor->GetAddress(base), "const Vector");
    else
        BindingPushUserType(L, const_cast<Vector*>(&Vector::ZERO), "const Vector");
    return 1;
}

int tolua_objects_CBaseObject_SetObjectAttribute00(lua_State* L)
{
    RequireArguments(L, "SetObjectAttribute", false, {kStringArg, kStringArg});
    const char* name = StringArgument(L, 2);
    const char* value = StringArgument(L, 3);
    SelfOf(L, "SetObjectAttribute")->SetObjectAttribute(name, value);
    return 0;
}

// --- Debugging -----------------------------------------------------------------------------------

// The script picks the name, so the job reads only inside the mounts: the name is
// folded first, and a rooted one or one whose ".." climbs above the mounts is refused.
int tolua_objects_CBaseObject_DBGLoadingJob00(lua_State* L)
{
    RequireArguments(L, "DBGLoadingJob", false, {kStringArg});
    SelfOf(L, "DBGLoadingJob");
    std::string name = StringArgument(L, 2);
    if (!objectplacementbindings::ConfineToMounts(name))
    {
        ConsolePrint(COLOR_RED, "DBGLoadingJob: \"%s\" refused: names stay inside the mounts",
                     StringArgument(L, 2));
        return 0;
    }
    gamerun::PostFileLoadingJob(name.c_str());
    return 0;
}
