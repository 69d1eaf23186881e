// The hand-written wrappers of world/LOSDataBindings.h: the line-of-sight record's
// object fields, its vector references and its delete.
#include "world/LOSDataBindings.h"

#include "core/Vector.h"
#include "scene/BaseObjectBindings.h"
#include "scene/LOSData.h"
#include "script/Bindings.h"
#include "world/TestBoxObject.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace losdatabindings
{
// Reads index 1, where Lua puts the object whose variable is accessed. The accessors below
// dereference the result without a test, so they rely on BindingRaiseError not returning when self
// is null.
LOSData* RecordSelf(lua_State* L, const char* variable)
{
    auto* self = static_cast<LOSData*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in accessing variable '") + variable + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}

// A reference into the record that keeps the record's user value alive: a script may
// hold the vector after dropping the record.
int PushRecordVector(lua_State* L, CVector3* field)
{
    // Pushes the field's own address, not a copy, so the script sees later changes to the record.
    tolua_pushusertype(L, field, "const CVector3");
    if (lua_type(L, -1) == LUA_TUSERDATA)
    {
        // The table becomes the vector's environment with the record in slot 1. Lua's collector
        // marks a userdata's environment, so the record lives as long as the vector does.
        // lua_rawseti pops the record and lua_setfenv the table, which leaves the vector on top as
        // the one result.
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, 1);
        lua_rawseti(L, -2, 1);
        lua_setfenv(L, -2);
    }
    return 1;
}

int SetRecordVector(lua_State* L, CVector3& field)
{
    if (lua_isnil(L, 2))
        return 0;
    tolua_Error error{};
    if (!BindingIsUserType(L, 2, "const CVector3", 0, &error))
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    // Assigns by value into the record, so vectors handed out earlier by the getter show the new
    // value.
    field = *static_cast<const CVector3*>(tolua_tousertype(L, 2, nullptr));
    return 0;
}
} // namespace losdatabindings

using namespace losdatabindings;

int tolua_get_LOSData_Target_ptr(lua_State* L)
{
    PushScriptObject(L, RecordSelf(L, "Target")->Target);
    return 1;
}

int tolua_get_LOSData_SmokeObject_ptr(lua_State* L)
{
    PushScriptObject(L, RecordSelf(L, "SmokeObject")->SmokeObject);
    return 1;
}

int tolua_get_LOSData_Point(lua_State* L)
{
    return PushRecordVector(L, &RecordSelf(L, "Point")->Point);
}

int tolua_set_LOSData_Point(lua_State* L)
{
    return SetRecordVector(L, RecordSelf(L, "Point")->Point);
}

int tolua_get_LOSData_Normal(lua_State* L)
{
    return PushRecordVector(L, &RecordSelf(L, "Normal")->Normal);
}

int tolua_set_LOSData_Normal(lua_State* L)
{
    return SetRecordVector(L, RecordSelf(L, "Normal")->Normal);
}

int tolua_objects_LOSData_delete00(lua_State* L)
{
    tolua_Error error{};
    if (!BindingIsUserType(L, 1, "LOSData", 0, &error) || !tolua_isnoobj(L, 2, &error))
        BindingRaiseError(L, "#ferror in function 'delete'.", &error);
    auto* self = static_cast<LOSData*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'delete'", nullptr);
    // Stands before the first change, so an error raised here leaves the record and its references
    // whole.
    BindingRequireOwned(L, self);
    // Both vectors lie inside the record, so their addresses end with it. The type name has to
    // match the one PushRecordVector pushes.
    BindingRemoveMate(L, &self->Point, "const CVector3");
    BindingRemoveMate(L, &self->Normal, "const CVector3");
    // Drops the collector's record too: the record is freed here and only here.
    BindingForgetObject(L, self);
    delete self;
    return 0;
}
