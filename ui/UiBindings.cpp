// The user-interface package's opening step: the binding layer, then its user types in
// the package's order.
#include "ui/UiBindings.h"

#include "script/Bindings.h"

void OpenUiPackage(lua_State* L)
{
    BindingOpen(L);
    // CVector3, CVector2, Vector and CBaseObject belong to other packages and are only
    // made known here; eEAXMaterialType stays opaque (scripts copy it between materials).
    static const char* const types[] = {
        "CVector3",
        "CLEUserInterfacePicture",
        "CLEUserInterfaceHWMapWindow",
        "CLEUserInterfaceTimer",
        "CLEUIActionExtraFontXScale",
        "CLEUserInterfaceText",
        "CBaseObject",
        "Vector",
        "CLEUserInterfaceBioRadar",
        "CLEUIActionPosition",
        "CLEUIActionScale",
        "CLEUIActionRotation",
        "CLEUIAction",
        "CLEUserInterfaceScreen",
        "CLEUserInterfaceProgressBar",
        "CLEUserInterfaceElementShader",
        "CLEUserInterfaceTextWindow",
        "CLEUserInterfaceCharacterWindow",
        "CLEUIActionSize",
        "CEAXMaterial",
        "CLEUIActionColor",
        "eEAXMaterialType",
        "CLEUIActionShowHide",
        "CLEUIUnicodeHelper",
        "CVector2",
        "CLEUserInterfaceDialogPlayer",
        "CLEUserInterfaceRoundProgress",
        "CLEUIActionProgress",
        "CLuaElement",
        "CLEUserInterfaceElement",
    };
    for (const char* type : types)
        BindingDeclareType(L, type);
}
