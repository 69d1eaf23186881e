// The wrapper of mesh/SceneCharactersBindings.h: the type tests and errors of the
// generated glue, and the character pushed under its own script class.
#include "mesh/SceneCharactersBindings.h"

#include "mesh/SceneCharacter.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "script/HandBindingArgs.h"

#include <lua.hpp>

using namespace handbindings;

int tolua_objects_CObjectManager_FindCharacterByClass00(lua_State* L)
{
    Check(L, "CObjectManager", "FindCharacterByClass", {kString});
    CObjectManager* self = Self<CObjectManager>(L, "FindCharacterByClass");
    PushScriptObject(L, FindCharacterByClass(*self, lua_tostring(L, 2)));
    return 1;
}
