// Glue of the element kinds that scripts make with new alone (the radar, the dialog
// player, the character and map windows and the shader element).
// tolua++ first: the header renames its push, which must not rename tolua++'s declaration.
#include <lua.hpp>
#include <tolua++.h>

#include "ui/UiScriptBindings.h"

inline namespace uiscript
{
CLEUserInterfaceBioRadar* UiNewBioRadar()
{
    return new CLEUserInterfaceBioRadar();
}

CLEUserInterfaceDialogPlayer* UiNewDialogPlayer()
{
    return new CLEUserInterfaceDialogPlayer();
}

CLEUserInterfaceCharacterWindow* UiNewCharacterWindow()
{
    return new CLEUserInterfaceCharacterWindow();
}

CLEUserInterfaceHWMapWindow* UiNewHWMapWindow()
{
    return new CLEUserInterfaceHWMapWindow();
}

CLEUserInterfaceElementShader* UiNewElementShader()
{
    return new CLEUserInterfaceElementShader();
}
} // namespace uiscript
