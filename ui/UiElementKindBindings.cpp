// Glue of the element kinds that scripts make with new alone (the radar, the dialog
// player, the character and map windows and the shader element).
// tolua++ first: the header renames its push, which must not rename tolua++'s declaration.
#include <lua.hpp>
#include <tolua++.h>

#include "script/Bindings.h"
#include "ui/UiScriptBindings.h"

inline namespace uiscript
{
CLEUserInterfaceBioRadar* UiNewBioRadar(lua_State* L)
{
    return BindingRecordMadeElement(L, new CLEUserInterfaceBioRadar());
}

CLEUserInterfaceDialogPlayer* UiNewDialogPlayer(lua_State* L)
{
    return BindingRecordMadeElement(L, new CLEUserInterfaceDialogPlayer());
}

CLEUserInterfaceCharacterWindow* UiNewCharacterWindow(lua_State* L)
{
    return BindingRecordMadeElement(L, new CLEUserInterfaceCharacterWindow());
}

CLEUserInterfaceHWMapWindow* UiNewHWMapWindow(lua_State* L)
{
    return BindingRecordMadeElement(L, new CLEUserInterfaceHWMapWindow());
}

CLEUserInterfaceElementShader* UiNewElementShader(lua_State* L)
{
    return BindingRecordMadeElement(L, new CLEUserInterfaceElementShader());
}
} // namespace uiscript
