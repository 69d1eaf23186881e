// The hand-written character functions of characters/CharacterBindings.h.
#include "characters/CharacterBindings.h"

#include "characters/WeaponObject.h"
#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>

using namespace handbindings;

namespace characterbindings
{
// A held object, asked of the character without arguments.
template <typename Result>
int PushHeldObject(lua_State* L, const char* name, Result* (CBaseCharacterObject::*get)() const)
{
    // The empty list means the script passes nothing beyond the character itself; GetPathNode, by
    // contrast, lists one kNumber here.
    Check(L, "CBaseCharacterObject", name, {});
    // Result is deduced from the getter's return type, so each held object reaches
    // PushScriptObject with its own static type and not a common base.
    PushScriptObject(L, (Self<CBaseCharacterObject>(L, name)->*get)());
    return 1;
}

// A neighbour on one of the character lists.
int PushListNeighbour(lua_State* L, const char* name, CSceneCharacter* CSceneCharacter::*link)
{
    const auto* self = VariableSelf<CBaseCharacterObject>(L, name);
    // The link is declared in CSceneCharacter and points to that type, so it is converted first;
    // otherwise the script would be handed the neighbour as a plain scene character.
    PushScriptObject(L, AsBaseCharacter(self->*link));
    return 1;
}
} // namespace characterbindings

using namespace characterbindings;

int tolua_objects_CBaseCharacterObject_GetCurrentWeapon00(lua_State* L)
{
    return PushHeldObject(L, "GetCurrentWeapon", &CBaseCharacterObject::GetCurrentWeapon);
}

int tolua_objects_CBaseCharacterObject_GetCurrentOrQueuedWeapon00(lua_State* L)
{
    return PushHeldObject(L, "GetCurrentOrQueuedWeapon", &CBaseCharacterObject::GetCurrentOrQueuedWeapon);
}

int tolua_objects_CBaseCharacterObject_GetLeftHandItem00(lua_State* L)
{
    return PushHeldObject(L, "GetLeftHandItem", &CBaseCharacterObject::GetLeftHandItem);
}

int tolua_objects_CBaseCharacterObject_GetRightHandItem00(lua_State* L)
{
    return PushHeldObject(L, "GetRightHandItem", &CBaseCharacterObject::GetRightHandItem);
}

int tolua_objects_CBaseCharacterObject_GetShieldObject00(lua_State* L)
{
    return PushHeldObject(L, "GetShieldObject", &CBaseCharacterObject::GetShieldObject);
}

// Each read moves one step, so a script walks the list by reading the same variable again on the
// result until it gets nil.
int tolua_get_CBaseCharacterObject_Characters_prev_ptr(lua_State* L)
{
    return PushListNeighbour(L, "Characters_prev", &CSceneCharacter::Characters_prev);
}

int tolua_get_CBaseCharacterObject_Characters_next_ptr(lua_State* L)
{
    return PushListNeighbour(L, "Characters_next", &CSceneCharacter::Characters_next);
}

// These links are separate from the Characters ones, so the same character can have different
// neighbours on the two lists.
int tolua_get_CBaseCharacterObject_PlayerCharacters_prev_ptr(lua_State* L)
{
    return PushListNeighbour(L, "PlayerCharacters_prev", &CSceneCharacter::PlayerCharacters_prev);
}

int tolua_get_CBaseCharacterObject_PlayerCharacters_next_ptr(lua_State* L)
{
    return PushListNeighbour(L, "PlayerCharacters_next", &CSceneCharacter::PlayerCharacters_next);
}

// A copy, never a reference into the path: a later request or ClearPath frees the points
// while the script may still hold what it was given.
int tolua_objects_CBaseCharacterObject_GetPathNode00(lua_State* L)
{
    Check(L, "CBaseCharacterObject", "GetPathNode", {kNumber});
    auto* self = Self<CBaseCharacterObject>(L, "GetPathNode");
    CVector3 point(0.0f, 0.0f, 0.0f);
    // Stack slot 1 holds the character, so the index is in slot 2.
    if (self->GetPathNode(BindingIntArgument(L, 2, 0), point))
        BindingPushInlineValue(L, point, "CVector3");
    else
        lua_pushnil(L);
    // Both branches push exactly one value, so the count also holds for nil.
    return 1;
}

// Takes plain values and no lua_State, so unlike the wrappers above it leaves reading the script's
// arguments to its caller.
void AimAtPointXYZ(CBaseCharacterObject* self, float x, float y, float z, bool flag, float minYaw,
                   float maxYaw)
{
    self->AimAtPoint(CVector3(x, y, z), flag, minYaw, maxYaw);
}
