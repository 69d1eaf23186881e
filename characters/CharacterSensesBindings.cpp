// The hand-written wrappers of characters/CharacterSensesBindings.h: the type tests and
// errors of the generated glue, and results pushed under each object's own script class.
#include "characters/CharacterSensesBindings.h"

#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>
#include <tolua++.h>

using namespace handbindings;

namespace charactersensesbindings
{
// Returns the number of Lua results, so a wrapper can hand this value straight back to Lua.
int Push(lua_State* L, CBaseObject* object)
{
    PushScriptObject(L, object);
    return 1;
}

// Does no type test itself: the caller's Check must already have accepted a vector at this index,
// since a null pointer would be dereferenced here. The reference points into the Lua value and
// holds only while that argument stays on the stack.
const CVector3& Vector3At(lua_State* L, int index)
{
    return *static_cast<const CVector3*>(tolua_tousertype(L, index, nullptr));
}
} // namespace charactersensesbindings

using namespace charactersensesbindings;

int tolua_objects_CBaseCharacterObject_GetObjectFromActionShere00(lua_State* L)
{
    // Must precede the argument reads; the list starts after self, so its first kind describes
    // stack slot 2.
    Check(L, "CBaseCharacterObject", "GetObjectFromActionShere", {kNumber});
    auto* self = Self<CBaseCharacterObject>(L, "GetObjectFromActionShere");
    return Push(L, self->GetObjectFromActionShere(BindingIntArgument(L, 2, 0)));
}

int tolua_objects_CBaseCharacterObject_GetNearestFlag00(lua_State* L)
{
    // Seven kinds cover slots 2 to 8; the vectors, second and sixth in the list, are therefore
    // read at 3 and 7.
    Check(L, "CBaseCharacterObject", "GetNearestFlag",
          {kNumber, kConstVector3Ref, kNumber, kString, kNumber, kConstVector3Ref, kNumber});
    auto* self = Self<CBaseCharacterObject>(L, "GetNearestFlag");
    // Lua owns the string from slot 5.
    return Push(L, self->GetNearestFlag(BindingFloatArgument(L, 2, 0.0f), Vector3At(L, 3),
                                        BindingFloatArgument(L, 4, 0.0f), lua_tostring(L, 5),
                                        BindingFloatArgument(L, 6, 0.0f), Vector3At(L, 7),
                                        BindingFloatArgument(L, 8, 0.0f)));
}

int tolua_objects_CBaseCharacterObject_GetNearestCharacterInActionRange00(lua_State* L)
{
    Check(L, "CBaseCharacterObject", "GetNearestCharacterInActionRange", {kNumber});
    auto* self = Self<CBaseCharacterObject>(L, "GetNearestCharacterInActionRange");
    return Push(L, self->GetNearestCharacterInActionRange(BindingIntArgument(L, 2, 0)));
}
