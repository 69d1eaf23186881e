// CMeshObject's hand-written script wrappers (mesh/MeshObjectBindings.h).
#include "mesh/MeshObjectBindings.h"

#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace meshobjectbindings
{
// Raises the script error for a failed argument test, for instance "#ferror in function
// 'GetMeshVertex'.". It must not return, because the wrappers go on to use their arguments right
// after the test.
[[noreturn]] void ArgumentError(lua_State* L, const char* scriptName, tolua_Error* error)
{
    const std::string message = std::string("#ferror in function '") + scriptName + "'.";
    BindingRaiseError(L, message.c_str(), error);
}

// A value can pass the type test and still hold a null object pointer, so this second check stands
// between the test and the first use of self.
CMeshObject* SelfAt1(lua_State* L, const char* memberName)
{
    auto* self = static_cast<CMeshObject*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in function '") + memberName + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}

} // namespace meshobjectbindings

using namespace meshobjectbindings;

int tolua_objects_CMeshObject_GetAnimationTime00(lua_State* L)
{
    // The name is read first: a number argument becomes its text in place, which the full
    // test below accepts as well, and the fast path needs no separate type test.
    CMeshObject* self = nullptr;
    // With any other argument count the name stays null, which skips the fast path and leaves the
    // error report to the full test.
    const char* slotName = lua_gettop(L) == 2 ? lua_tostring(L, 2) : nullptr;
    if (slotName != nullptr)
        self = static_cast<CMeshObject*>(BindingFastSelf(L));
    // A null self from the fast path is not yet an error: the full test decides, and either raises
    // or fetches self and the name again.
    if (self == nullptr)
    {
        tolua_Error error{};
        if (!BindingIsUserType(L, 1, "CMeshObject", 0, &error) || !tolua_isstring(L, 2, 0, &error) ||
            !tolua_isnoobj(L, 3, &error))
            ArgumentError(L, "GetAnimationTime", &error);
        self = SelfAt1(L, "GetAnimationTime");
        slotName = lua_tostring(L, 2);
    }
    lua_pushnumber(L, lua_Number(self->GetAnimationTime(slotName)));
    return 1;
}

int tolua_objects_CMeshObject_GetMountPosition00(lua_State* L)
{
    CMeshObject* self = nullptr;
    const int top = lua_gettop(L);
    // Accepts the number alone or the number with a boolean; other forms, such as nil as the third
    // argument, go through the slower test.
    if ((top == 2 || (top == 3 && lua_type(L, 3) == LUA_TBOOLEAN)) && lua_type(L, 2) == LUA_TNUMBER)
        self = static_cast<CMeshObject*>(BindingFastSelf(L));
    if (self == nullptr)
    {
        tolua_Error error{};
        if (!BindingIsUserType(L, 1, "CMeshObject", 0, &error) || !tolua_isnumber(L, 2, 0, &error) ||
            !BindingIsFlag(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
            ArgumentError(L, "GetMountPosition", &error);
        self = SelfAt1(L, "GetMountPosition");
    }
    // An omitted third argument means true, so scripts get an up-to-date pose unless they pass
    // false.
    const bool animate = BindingToFlag(L, 3, true);
    const Matrix result = self->GetMountPosition(BindingIntArgument(L, 2, 0), animate);
    BindingPushInlineValue(L, result, "Matrix");
    return 1;
}

// Has no fast path: the types are tested on each call and the vertex is pushed as a value of its
// own.
int tolua_objects_CMeshObject_GetMeshVertex00(lua_State* L)
{
    tolua_Error error{};
    if (!BindingIsUserType(L, 1, "CMeshObject", 0, &error) || !tolua_isnumber(L, 2, 0, &error) ||
        !tolua_isnumber(L, 3, 0, &error) || !tolua_isnoobj(L, 4, &error))
        ArgumentError(L, "GetMeshVertex", &error);
    CMeshObject* self = SelfAt1(L, "GetMeshVertex");
    CVector3 position(0.0f, 0.0f, 0.0f);
    // The types were right here but the indices were not, so there is no tolua_Error record to
    // pass and null is given instead.
    if (!self->GetMeshVertex(BindingIntArgument(L, 2, 0), BindingIntArgument(L, 3, 0), position))
        ArgumentError(L, "GetMeshVertex", nullptr);
    BindingPushInlineValue(L, position, "const CVector3");
    return 1;
}

int tolua_objects_CMeshObject_GetSolidShaderVectorParameter00(lua_State* L)
{
    tolua_Error error{};
    // The third argument is optional and reads as 0 below when left out.
    if (!BindingIsUserType(L, 1, "CMeshObject", 0, &error) || !tolua_isnumber(L, 2, 0, &error) ||
        !tolua_isnumber(L, 3, 1, &error) || !tolua_isnoobj(L, 4, &error))
        ArgumentError(L, "GetSolidShaderVectorParameter", &error);
    CMeshObject* self = SelfAt1(L, "GetSolidShaderVectorParameter");
    const Vector value =
        self->GetSolidShaderVectorParameter(BindingIntArgument(L, 2, 0), BindingIntArgument(L, 3, 0));
    BindingPushInlineValue(L, value, "const Vector");
    return 1;
}
