// The user-interface package: its user types in order, its constants with their values
// and their order among the classes, and the class tree every class answers through.
#include "script/BindingTestState.h"

#include "script/Bindings.h"
#include "script/LuaElement.h"
#include "script/PackageTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Checks the Lua package opened by tolua_ui_open against tables written out by hand. Constants and
// classes share one table in registration order, while the user types and the functions of each
// class have tables of their own. Two tests look at the package from outside, one at the types it
// makes and one at the declarations in ui.pkg. The rest run scripts in a live Lua state and
// compare globals, class tables and acceptance of objects with the same tables. A change to the
// package therefore has to be matched here, in content and, for types and declarations, in
// position.
int tolua_ui_open(lua_State* L);

namespace uipackagetest
{
// Tells the two sorts of row in kUiEntries apart, because both sit in one array to keep their
// relative order. Tests that concern one sort skip the other by this value.
enum UiEntryKind
{
    kUiConstant,
    kUiClass,
};

// One global name the package registers. The kind decides which of the last two fields has
// meaning: a constant uses value and leaves base null, a class uses base and leaves value at 0.
struct UiEntry
{
    // Has to be checked before base is read, since base is null on constant rows and building a
    // std::string from null is undefined.
    UiEntryKind kind;
    const char* name;
    // The number a script must read from the global. Different names may share a value, as
    // STDKEY_NONE, R_NONE and UIDATA_NONE all hold 0, so rows are identified by name and not by
    // value.
    int32_t value;
    const char* base; // classes: "" when the class has no base
};

// Constants and classes in the order the package registers them.
const UiEntry kUiEntries[] = {
    {kUiConstant, "STDKEY_NONE", 0, nullptr},
    {kUiConstant, "STDKEY_A", 1, nullptr},
    {kUiConstant, "STDKEY_B", 2, nullptr},
    {kUiConstant, "STDKEY_C", 3, nullptr},
    {kUiConstant, "STDKEY_D", 4, nullptr},
    {kUiConstant, "STDKEY_E", 5, nullptr},
    {kUiConstant, "STDKEY_F", 6, nullptr},
    {kUiConstant, "STDKEY_G", 7, nullptr},
    {kUiConstant, "STDKEY_H", 8, nullptr},
    {kUiConstant, "STDKEY_I", 9, nullptr},
    {kUiConstant, "STDKEY_J", 10, nullptr},
    {kUiConstant, "STDKEY_K", 11, nullptr},
    {kUiConstant, "STDKEY_L", 12, nullptr},
    {kUiConstant, "STDKEY_M", 13, nullptr},
    {kUiConstant, "STDKEY_N", 14, nullptr},
    {kUiConstant, "STDKEY_O", 15, nullptr},
    {kUiConstant, "STDKEY_P", 16, nullptr},
    {kUiConstant, "STDKEY_Q", 17, nullptr},
    {kUiConstant, "STDKEY_R", 18, nullptr},
    {kUiConstant, "STDKEY_S", 19, nullptr},
    {kUiConstant, "STDKEY_T", 20, nullptr},
    {kUiConstant, "STDKEY_U", 21, nullptr},
    {kUiConstant, "STDKEY_V", 22, nullptr},
    {kUiConstant, "STDKEY_W", 23, nullptr},
    {kUiConstant, "STDKEY_X", 24, nullptr},
    {kUiConstant, "STDKEY_Y", 25, nullptr},
    {kUiConstant, "STDKEY_Z", 26, nullptr},
    {kUiConstant, "STDKEY_0", 27, nullptr},
    {kUiConstant, "STDKEY_1", 28, nullptr},
    {kUiConstant, "STDKEY_2", 29, nullptr},
    {kUiConstant, "STDKEY_3", 30, nullptr},
    {kUiConstant, "STDKEY_4", 31, nullptr},
    {kUiConstant, "STDKEY_5", 32, nullptr},
    {kUiConstant, "STDKEY_6", 33, nullptr},
    {kUiConstant, "STDKEY_7", 34, nullptr},
    {kUiConstant, "STDKEY_8", 35, nullptr},
    {kUiConstant, "STDKEY_9", 36, nullptr},
    {kUiConstant, "STDKEY_ARROW_LEFT", 37, nullptr},
    {kUiConstant, "STDKEY_ARROW_RIGHT", 38, nullptr},
    {kUiConstant, "STDKEY_ARROW_UP", 39, nullptr},
    {kUiConstant, "STDKEY_ARROW_DOWN", 40, nullptr},
    {kUiConstant, "STDKEY_SPACE", 41, nullptr},
    {kUiConstant, "STDKEY_NUMPAD0", 42, nullptr},
    {kUiConstant, "STDKEY_NUMPAD1", 43, nullptr},
    {kUiConstant, "STDKEY_NUMPAD2", 44, nullptr},
    {kUiConstant, "STDKEY_NUMPAD3", 45, nullptr},
    {kUiConstant, "STDKEY_NUMPAD4", 46, nullptr},
    {kUiConstant, "STDKEY_NUMPAD5", 47, nullptr},
    {kUiConstant, "STDKEY_NUMPAD6", 48, nullptr},
    {kUiConstant, "STDKEY_NUMPAD7", 49, nullptr},
    {kUiConstant, "STDKEY_NUMPAD8", 50, nullptr},
    {kUiConstant, "STDKEY_NUMPAD9", 51, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_DEL", 52, nullptr},
    {kUiConstant, "STDKEY_SHIFT", 53, nullptr},
    {kUiConstant, "STDKEY_COMMA", 54, nullptr},
    {kUiConstant, "STDKEY_PERIOD", 55, nullptr},
    {kUiConstant, "STDKEY_SLASH", 56, nullptr},
    {kUiConstant, "STDKEY_RSHIFT", 57, nullptr},
    {kUiConstant, "STDKEY_BACKSLASH", 58, nullptr},
    {kUiConstant, "STDKEY_CTRL", 59, nullptr},
    {kUiConstant, "STDKEY_LWIN", 60, nullptr},
    {kUiConstant, "STDKEY_ALT", 61, nullptr},
    {kUiConstant, "STDKEY_RALT", 62, nullptr},
    {kUiConstant, "STDKEY_RWIN", 63, nullptr},
    {kUiConstant, "STDKEY_APPS", 64, nullptr},
    {kUiConstant, "STDKEY_RCTRL", 65, nullptr},
    {kUiConstant, "STDKEY_TAB", 66, nullptr},
    {kUiConstant, "STDKEY_LBRACKET", 67, nullptr},
    {kUiConstant, "STDKEY_RBRACKET", 68, nullptr},
    {kUiConstant, "STDKEY_ENTER", 69, nullptr},
    {kUiConstant, "STDKEY_CAPSLOCK", 70, nullptr},
    {kUiConstant, "STDKEY_SEMICOLON", 71, nullptr},
    {kUiConstant, "STDKEY_APOSTROPHE", 72, nullptr},
    {kUiConstant, "STDKEY_TILDE", 73, nullptr},
    {kUiConstant, "STDKEY_MINUS", 74, nullptr},
    {kUiConstant, "STDKEY_EQUALS", 75, nullptr},
    {kUiConstant, "STDKEY_BACKSPACE", 76, nullptr},
    {kUiConstant, "STDKEY_F1", 77, nullptr},
    {kUiConstant, "STDKEY_F2", 78, nullptr},
    {kUiConstant, "STDKEY_F3", 79, nullptr},
    {kUiConstant, "STDKEY_F4", 80, nullptr},
    {kUiConstant, "STDKEY_F5", 81, nullptr},
    {kUiConstant, "STDKEY_F6", 82, nullptr},
    {kUiConstant, "STDKEY_F7", 83, nullptr},
    {kUiConstant, "STDKEY_F8", 84, nullptr},
    {kUiConstant, "STDKEY_F9", 85, nullptr},
    {kUiConstant, "STDKEY_F10", 86, nullptr},
    {kUiConstant, "STDKEY_F11", 87, nullptr},
    {kUiConstant, "STDKEY_F12", 88, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_MINUS", 89, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_PLUS", 90, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_ENTER", 91, nullptr},
    {kUiConstant, "STDKEY_ESCAPE", 92, nullptr},
    {kUiConstant, "STDKEY_SYSRQ", 93, nullptr},
    {kUiConstant, "STDKEY_SCROLL", 94, nullptr},
    {kUiConstant, "STDKEY_PAUSE", 95, nullptr},
    {kUiConstant, "STDKEY_INSERT", 96, nullptr},
    {kUiConstant, "STDKEY_HOME", 97, nullptr},
    {kUiConstant, "STDKEY_PGUP", 98, nullptr},
    {kUiConstant, "STDKEY_DELETE", 99, nullptr},
    {kUiConstant, "STDKEY_END", 100, nullptr},
    {kUiConstant, "STDKEY_PGDN", 101, nullptr},
    {kUiConstant, "STDKEY_NUMLOCK", 102, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_DIVIDE", 103, nullptr},
    {kUiConstant, "STDKEY_NUMPAD_MULTIPLY", 104, nullptr},
    {kUiConstant, "STDKEY_JOYPAD_0", 105, nullptr},
    {kUiConstant, "STDKEY_JOYPAD_UP", 137, nullptr},
    {kUiConstant, "STDKEY_JOYPAD_DOWN", 138, nullptr},
    {kUiConstant, "STDKEY_JOYPAD_LEFT", 139, nullptr},
    {kUiConstant, "STDKEY_JOYPAD_RIGHT", 140, nullptr},
    {kUiConstant, "STDKEY_MOUSE_0", 141, nullptr},
    {kUiConstant, "STDKEY_MOUSE_1", 142, nullptr},
    {kUiConstant, "STDKEY_MOUSE_2", 143, nullptr},
    {kUiConstant, "STDKEY_XPAD_A", 144, nullptr},
    {kUiConstant, "STDKEY_XPAD_B", 145, nullptr},
    {kUiConstant, "STDKEY_XPAD_X", 146, nullptr},
    {kUiConstant, "STDKEY_XPAD_Y", 147, nullptr},
    {kUiConstant, "STDKEY_XPAD_WHITE", 148, nullptr},
    {kUiConstant, "STDKEY_XPAD_BLACK", 149, nullptr},
    {kUiConstant, "STDKEY_XPAD_LTRIGGER", 150, nullptr},
    {kUiConstant, "STDKEY_XPAD_RTRIGGER", 151, nullptr},
    {kUiConstant, "STDKEY_XPAD_LSTICK", 152, nullptr},
    {kUiConstant, "STDKEY_XPAD_RSTICK", 153, nullptr},
    {kUiConstant, "STDKEY_XPAD_UP", 154, nullptr},
    {kUiConstant, "STDKEY_XPAD_DOWN", 155, nullptr},
    {kUiConstant, "STDKEY_XPAD_LEFT", 156, nullptr},
    {kUiConstant, "STDKEY_XPAD_RIGHT", 157, nullptr},
    {kUiConstant, "STDKEY_XPAD_BACK", 158, nullptr},
    {kUiConstant, "STDKEY_XPAD_START", 159, nullptr},
    {kUiConstant, "STDKEY_MAX", 160, nullptr},
    {kUiConstant, "R_NONE", 0, nullptr},
    {kUiConstant, "R_ADD", 1, nullptr},
    {kUiConstant, "R_ADD_WITH_ALPHA", 2, nullptr},
    {kUiConstant, "R_MODULATE", 3, nullptr},
    {kUiConstant, "R_ALPHA", 4, nullptr},
    {kUiConstant, "R_INV_ALPHA", 5, nullptr},
    {kUiConstant, "R_SRC_ALPHA_ZERO", 6, nullptr},
    {kUiConstant, "R_MODULATE2", 7, nullptr},
    {kUiConstant, "R_MODULATE_ADD_SRC", 8, nullptr},
    {kUiConstant, "R_ONE_SRC_ALPHA", 9, nullptr},
    {kUiConstant, "TEXTURE_OBJECT", 0, nullptr},
    {kUiConstant, "TEXTURE_CHARACTER", 1, nullptr},
    {kUiConstant, "TEXTURE_SFX", 2, nullptr},
    {kUiConstant, "TEXTURE_ABS_PATH", 3, nullptr},
    {kUiConstant, "TEXTURE_LOCAL_FILE", 4, nullptr},
    {kUiConstant, "MARK_UI", 5, nullptr},
    {kUiConstant, "TEXTURE_SYSTEM", 6, nullptr},
    {kUiConstant, "TEXTURE_UI", 7, nullptr},
    {kUiConstant, "TEXTURE_UI_LARGE", 8, nullptr},
    {kUiConstant, "TEXTURE_UI_CLAMPED", 9, nullptr},
    {kUiConstant, "MARK_NON_SCALABLE", 10, nullptr},
    {kUiConstant, "TEXTURE_UI_NON_SCALABLE", 11, nullptr},
    {kUiConstant, "LIGHTMAP", 12, nullptr},
    {kUiConstant, "R_TEXENV_DEFAULT", 0, nullptr},
    {kUiConstant, "R_TEXENV_ADD", 1, nullptr},
    {kUiConstant, "R_TEXENV_MODULATE", 2, nullptr},
    {kUiConstant, "R_TEXENV_ALPHA", 3, nullptr},
    {kUiConstant, "R_TEXENV_REPLACE", 4, nullptr},
    {kUiConstant, "R_TEXENV_INV_MODULATE", 5, nullptr},
    {kUiConstant, "R_TEXENV_MODULATE_PRIMARY_ADD_PREVIOUS", 6, nullptr},
    {kUiConstant, "R_TEXENV_PREVIOUS", 7, nullptr},
    {kUiConstant, "R_TEXENV_MODULATE_WITH_TEXTURE_ALPHA", 8, nullptr},
    {kUiConstant, "UICLIP_LEFT", 1, nullptr},
    {kUiConstant, "UICLIP_RIGHT", 2, nullptr},
    {kUiConstant, "UICLIP_TOP", 4, nullptr},
    {kUiConstant, "UICLIP_BOTTOM", 8, nullptr},
    {kUiConstant, "UICLIP_ALL", 15, nullptr},
    {kUiClass, "CLuaElement", 0, ""},
    {kUiClass, "CLEUserInterfaceScreen", 0, "CLuaElement"},
    {kUiClass, "CLEUserInterfaceElement", 0, "CLuaElement"},
    {kUiConstant, "UITEXCOORD_STANDARD", 0, nullptr},
    {kUiConstant, "UITEXCOORD_SCREENMASK", 1, nullptr},
    {kUiConstant, "UIDATA_NONE", 0, nullptr},
    {kUiConstant, "UIDATA_COPYCOLOR", 1, nullptr},
    {kUiConstant, "UIDATA_COPYALPHA", 2, nullptr},
    {kUiConstant, "UIDATA_MULTIPLYCOLOR", 3, nullptr},
    {kUiConstant, "UIDATA_MULTIPLYALPHA", 4, nullptr},
    {kUiClass, "CLEUserInterfacePicture", 0, "CLEUserInterfaceElement"},
    {kUiClass, "CLEUserInterfaceProgressBar", 0, "CLEUserInterfacePicture"},
    {kUiClass, "CLEUserInterfaceRoundProgress", 0, "CLEUserInterfaceProgressBar"},
    {kUiClass, "CLEUserInterfaceBioRadar", 0, "CLEUserInterfaceElement"},
    {kUiClass, "CLEUserInterfaceDialogPlayer", 0, "CLEUserInterfaceElement"},
    {kUiConstant, "UITEXTALIGN_LEFT", 0, nullptr},
    {kUiConstant, "UITEXTALIGN_CENTER", 1, nullptr},
    {kUiConstant, "UITEXTALIGN_RIGHT", 2, nullptr},
    {kUiClass, "CLEUserInterfaceText", 0, "CLEUserInterfaceElement"},
    {kUiClass, "CLEUserInterfaceTimer", 0, "CLEUserInterfaceText"},
    {kUiClass, "CLEUserInterfaceTextWindow", 0, "CLEUserInterfaceText"},
    {kUiClass, "CLEUserInterfaceCharacterWindow", 0, "CLEUserInterfaceElement"},
    {kUiClass, "CLEUserInterfaceHWMapWindow", 0, "CLEUserInterfaceElement"},
    {kUiClass, "CLEUserInterfaceElementShader", 0, "CLEUserInterfaceElement"},
    {kUiConstant, "UIACTION_LINEAR", 0, nullptr},
    {kUiConstant, "UIACTION_HALFSINE", 1, nullptr},
    {kUiConstant, "UIACTION_INVHALFSINE", 2, nullptr},
    {kUiConstant, "UIACTION_SINE", 3, nullptr},
    {kUiClass, "CLEUIAction", 0, "CLuaElement"},
    {kUiClass, "CLEUIActionColor", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionScale", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionExtraFontXScale", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionRotation", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionPosition", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionSize", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionShowHide", 0, "CLEUIAction"},
    {kUiClass, "CLEUIActionProgress", 0, "CLEUIAction"},
    {kUiClass, "CLEUIUnicodeHelper", 0, "CLUAElement"},
    {kUiConstant, "EAX_MATERIAL_OCCLUDE", 0, nullptr},
    {kUiConstant, "EAX_MATERIAL_OBSTRUCT", 1, nullptr},
    {kUiClass, "CEAXMaterial", 0, "CLuaElement"},
};

// The expected type names, compared position by position. This order is not that of kUiEntries:
// CLuaElement is the first class there but stands near the end here. The 31 names are the 25
// classes, five further types (CVector3, CBaseObject, Vector, eEAXMaterialType and CVector2) and
// the CLUAElement base name.
const char* const kUiTypes[] = {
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
    // The tokenizer's base name, known to the glue alone: no class is registered under it.
    "CLUAElement",
};

// Every class's functions when all its owners have landed (each form of an overloaded
// name counted, the binding entries included), and the names bound so far. A class's
// owner adds its names here as it binds them.
struct UiClassFunctions
{
    // Also the name of the global that holds the class table, so it must match the spelling in
    // kUiEntries exactly.
    const char* className;
    // Counts forms and not names, so it can be larger than the number of strings in bound.
    // CLEUIActionColor has 6 here against 4 names. The sum over all rows is checked, so changing
    // one total means changing that sum too.
    int total;
    // Names are compared as a set, so their order within a row is free. Only what the class table
    // itself holds belongs here: SetTag is listed under CLuaElement and not repeated under the
    // classes that inherit it.
    std::vector<std::string> bound;
};

// One row for each of the 25 classes in kUiEntries. The function check walks this table and not
// kUiEntries, so a new class needs a row in both to have its functions compared.
const UiClassFunctions kUiFunctions[] = {
    {"CLuaElement", 5, {"new", "delete", "tolua_raw_delete", "instance", "SetTag"}},
    {"CLEUserInterfaceScreen",
     48,
     {"new",
      "delete",
      "instance",
      "tolua_raw_delete",
      "SetSize",
      "GetSizeX",
      "GetSizeY",
      "SetDisplayDims",
      "GetDisplayWidth",
      "GetDisplayHeight",
      "UIToScreen",
      "ScreenToUI",
      "Add",
      "Insert",
      "Remove",
      "DeleteContent",
      "GetElementCount",
      "GetElementByIndex",
      "OnDeleteObject",
      "PauseAware",
      "CallScript",
      "AcquireTextures",
      "UnacquireTextures",
      "SetFullScreen",
      "IsFullScreen",
      "ReturnBool",
      "AppendSpeakerName",
      "AppendDialogText",
      "EnableMouse",
      "SetCurrentCursor",
      "LoadMouseCursor",
      "RemoveMouseCursor",
      "GetCursorPosition",
      "SetCursorPosition",
      "GetMouseLimit",
      "SetMouseLimit",
      "KeyPressed",
      "KeyPressedForTheFirstTime",
      "KeyReleasedForTheFirstTime",
      "ResetKeyboard",
      "GetActiveElement",
      "Enter3DMode",
      "Exit3DMode",
      "Render",
      "PureRender",
      "RenderFreeElement"}},
    {"CLEUserInterfaceElement",
     65,
     {"new",
      "delete",
      "instance",
      "tolua_raw_delete",
      "SetParent",
      "GetParent",
      "GetScreen",
      "AddChild",
      "InsertChild",
      "RemoveChild",
      "GetElementCount",
      "GetElementByIndex",
      "Show",
      "Hide",
      "IsVisible",
      "GetPosition",
      "GetTargetPosition",
      "SetPosition",
      "SetCenter",
      "SetSize",
      "SizeX",
      "SizeY",
      "SetScale",
      "GetScale",
      "SetRotation",
      "Rotation",
      "SetDepth",
      "GetGlobalPosition",
      "SetColor",
      "GetColor",
      "SetVertexColor",
      "SetVertexDisplacement",
      "SetTransparent",
      "IsTransparent",
      "SetFocusable",
      "IsFocusable",
      "SetBlendMode",
      "BlendMode",
      "ClipChildren",
      "SetClipFlags",
      "GetWindowUnderCursor",
      "PauseAware",
      "CallScript",
      "EnableRenderCallbacks",
      "RenderFreeChild",
      "SetDataSource",
      "InsertUIAction",
      "AddUIAction",
      "RemoveUIAction",
      "RemoveUIActionsByClass",
      "RemoveAllUIActions",
      "ProcessUIActions",
      "IsUIActionActive",
      "SetPadNeighbour",
      "SetFocusableWithPad",
      "IsFocusableWithPad",
      "SetPadFocus",
      "ReturnBool"}},
    {"CLEUserInterfacePicture",
     14,
     {"new", "delete", "instance", "tolua_raw_delete", "SetTexture", "SetItemIcon", "SetTexCoordMode", "Crop",
      "OverridePictureSize", "DefineAnimation", "SetAnimationFrame", "CurrentFrame", "FrameCount"}},
    {"CLEUserInterfaceProgressBar",
     12,
     {"new", "delete", "instance", "tolua_raw_delete", "SetMaxValue", "MaxValue", "SetMinValue", "MinValue",
      "SetCurrentValue", "CurrentValue", "SetBackgroundColor"}},
    {"CLEUserInterfaceRoundProgress", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUserInterfaceBioRadar",
     12,
     {"new", "delete", "tolua_raw_delete", "SetMapExtents", "SetMapSize", "SetTrackerLength", "SetObjectTexture",
      "SetScale", "GetScale", "Clear", "AddObject", "InvalidateObject"}},
    {"CLEUserInterfaceDialogPlayer",
     8,
     {"new", "delete", "tolua_raw_delete", "LoadCutscene", "AddWave", "ClearData", "Play", "Stop"}},
    {"CLEUserInterfaceText",
     13,
     {"new", "delete", "instance", "tolua_raw_delete", "SetText", "SetGameText", "SetFont", "SetAlignment",
      "SetCharSpace", "AppendText", "AppendGameText", "SetExtraXScale", "GetExtraXScale"}},
    {"CLEUserInterfaceTimer", 5, {"new", "delete", "instance", "tolua_raw_delete", "SetGameStartTime"}},
    {"CLEUserInterfaceTextWindow",
     7,
     {"new", "delete", "instance", "tolua_raw_delete", "SetLineSpacing", "SetYScalability", "SetSlope"}},
    {"CLEUserInterfaceCharacterWindow",
     14,
     {"new", "delete", "tolua_raw_delete", "InvalidateObject", "SetCharacter", "SetAssociatedCamera", "SetZRange",
      "SetCameraRotation", "SetAmbient", "SetLightColor", "SetLightDir", "UseGameSystemTime", "RenderChildren"}},
    {"CLEUserInterfaceHWMapWindow", 4, {"new", "delete", "tolua_raw_delete", "RenderEnemyIndicators"}},
    {"CLEUserInterfaceElementShader",
     7,
     {"new", "delete", "tolua_raw_delete", "SetShader", "SetShaderParameter", "SetTextureTiling",
      "SetTimeScale"}},
    {"CLEUIAction",
     8,
     {"new", "delete", "instance", "tolua_raw_delete", "SetParent", "GetParent", "GetFactor",
      "EnableHandlers"}},
    {"CLEUIActionColor", 6, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionScale", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionExtraFontXScale", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionRotation", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionPosition", 6, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionSize", 6, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionShowHide", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIActionProgress", 4, {"new", "delete", "instance", "tolua_raw_delete"}},
    {"CLEUIUnicodeHelper",
     8,
     {"new", "delete", "instance", "tolua_raw_delete", "OpenGameString", "Clear", "NextToken",
      "PushCurrentTokenToUITextWindow"}},
    {"CEAXMaterial", 4, {"new", "delete", "tolua_raw_delete", "instance"}},
};

// Finds the row of a class by exact, case-sensitive name and returns a pointer into kUiEntries, so
// two results can be compared to see which class is registered first. Constants are passed over
// even when the name matches.
const UiEntry* FindClass(const std::string& name)
{
    // A linear scan is enough for a table of 208 rows, and the first match is the only one because
    // the names are distinct, which the globals test checks by their count.
    for (const UiEntry& entry : kUiEntries)
        if (entry.kind == kUiClass && name == entry.name)
            return &entry;
    // Reached for the empty base of CLuaElement, which ends a walk up the class tree, and for
    // CLUAElement, which differs from CLuaElement in case and has no row.
    return nullptr;
}

} // namespace uipackagetest

using namespace uipackagetest;

// Opens the package through its entry function and compares the complete list of types it made. A
// missing, extra, renamed or moved type fails the test.
TEST(UiPackageTest, MakesExactlyItsThirtyOneTypesInThePackageOrder)
{
    const OpenedPackage result = OpenPackageAndListTypes(&tolua_ui_open);

    EXPECT_EQ(result.opened, 1);
    // Vector equality covers length, content and order at once, so the figure of thirty-one needs
    // no separate check.
    EXPECT_EQ(result.types, std::vector<std::string>(std::begin(kUiTypes), std::end(kUiTypes)));
}

// Compares the declarations read from ui.pkg with kUiEntries, constants and classes interleaved.
// Values play no part here; they are checked in a live state by ConstantsHoldTheirValues.
TEST(UiPackageTest, RegistersConstantsAndClassesInTheirOrder)
{
    std::vector<std::string> expected;
    // Builds one line of text per row, in the form the reader of the package file must return. The
    // first row gives "constant STDKEY_NONE" and the screen gives "class CLEUserInterfaceScreen :
    // CLuaElement". A class without a base keeps the separator, so CLuaElement becomes "class
    // CLuaElement : " with a trailing space.
    for (const UiEntry& entry : kUiEntries)
        expected.push_back(entry.kind == kUiConstant
                               ? std::string("constant ") + entry.name
                               : std::string("class ") + entry.name + " : " + entry.base);
    std::vector<std::string> declared;
    // The path is given relative to the source tree, so the test needs the sources at run time and
    // not only the built binary.
    ReadPackageDeclarations(SourceTreeFile("ui/bindings/ui.pkg"), declared);
    EXPECT_EQ(declared, expected);
}

// Adds to the Lua state fixture a way to present C++ elements to scripts under any class name. The
// fixture owns those elements, so a test may use the returned pointers until its end.
class UiPackageStateTest : public BindingStateTest
{
protected:
    // A fresh element handed to the scripts as `className`, under the global `global`.
    CLuaElement* PushElementAs(const char* className, const char* global)
    {
        // The object is a plain CLuaElement whatever className says; only the type recorded on the
        // Lua side changes. Scripts may therefore call on it just what CLuaElement itself
        // provides, such as SetTag. A function of the named class would work on an object that is
        // not of that class.
        elements.push_back(std::make_unique<CLuaElement>());
        BindingPushUserType(L, elements.back().get(), className);
        // Takes the pushed value off the stack while naming it, so the stack is level again and
        // the global keeps the userdata reachable for later scripts.
        lua_setfield(L, LUA_GLOBALSINDEX, global);
        return elements.back().get();
    }

    bool IsAccepted(const char* global, const char* type) { return IsGlobalAcceptedAs(L, global, type); }

    // Holds the elements by unique_ptr so that growth of the vector moves the pointers and not the
    // objects. The raw addresses given to Lua stay valid when a later element is added.
    std::vector<std::unique_ptr<CLuaElement>> elements;
};

// Reads each constant back through a script, so what is checked is what script code sees and not
// what the package file declares.
TEST_F(UiPackageStateTest, ConstantsHoldTheirValues)
{
    int constants = 0;
    for (const UiEntry& entry : kUiEntries)
    {
        if (entry.kind != kUiConstant)
            continue;
        ++constants;
        // The type is checked apart from the value because the next comparison is made on text,
        // where the number 105 and the string "105" would look alike.
        EXPECT_EQ(Eval(std::string("type(") + entry.name + ")"), "number") << entry.name;
        // Lua 5.1 writes a whole number without a decimal part, so 105 reads back as "105" and
        // matches the text made from the int32_t.
        EXPECT_EQ(Eval(entry.name), std::to_string(entry.value)) << entry.name;
    }
    // Guards against rows dropped from the table itself, which the loop could not notice. The 183
    // are 130 key codes and 53 constants of the other groups.
    EXPECT_EQ(constants, 183);
    // These literals do not come from the table, so a shift made in both the table and the package
    // is still caught. They pin the points around the gap in the key codes, 105 then 137, and the
    // end value 160, one above STDKEY_XPAD_START.
    EXPECT_EQ(Eval("STDKEY_JOYPAD_0"), "105");
    EXPECT_EQ(Eval("STDKEY_JOYPAD_UP"), "137");
    EXPECT_EQ(Eval("STDKEY_MAX"), "160");
    // The four sides are separate bits, 1, 2, 4 and 8, which add up to 15. The sum is worked out
    // in Lua, so the relation holds for the registered values themselves.
    EXPECT_EQ(Eval("UICLIP_ALL"), Eval("UICLIP_LEFT + UICLIP_RIGHT + UICLIP_TOP + UICLIP_BOTTOM"));
}

// Compares the names recorded for the package in the registry with the names in kUiEntries, in
// both directions. Order is lost in the sets and is left to the declaration test.
TEST_F(UiPackageStateTest, PutsExactlyItsConstantsAndClassesIntoTheGlobals)
{
    std::set<std::string> expected;
    for (const UiEntry& entry : kUiEntries)
        expected.insert(entry.name);
    // 183 constants and 25 classes make 208. A name used twice would collapse in the set and lower
    // the count, so this also shows that all names are distinct.
    ASSERT_EQ(expected.size(), 208u);

    std::set<std::string> recorded;
    // Walks down three nested tables, binding_packages, ui and names, leaving each on the stack
    // while the next is fetched. Each level is checked first, because indexing a value that is not
    // a table would raise a Lua error outside a protected call.
    lua_getfield(L, LUA_REGISTRYINDEX, "binding_packages");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "ui");
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "names");
    ASSERT_TRUE(lua_istable(L, -1));
    // Lua arrays start at 1, hence the inclusive upper bound. The length is read again on each
    // pass from the top of the stack, so the body must pop what it pushes to leave the names table
    // there.
    for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i)
    {
        lua_rawgeti(L, -1, i);
        // The text is copied into the set before the pop, since the pointer from lua_tostring is
        // only sure to be valid while the string is still on the stack.
        recorded.insert(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Removes the three tables fetched above, in one step.
    lua_pop(L, 3);
    EXPECT_EQ(recorded, expected);

    // The joypad buttons 1 to 31 have codes but no names.
    for (const std::string& name : recorded)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
        // Class names lead to tables and are passed over; only numeric globals can hold a key
        // code.
        if (lua_type(L, -1) == LUA_TNUMBER)
        {
            const lua_Number value = lua_tonumber(L, -1);
            // With button 0 at 105, buttons 1 to 31 take 106 to 136, and STDKEY_JOYPAD_UP follows
            // at 137. The range is closed to every numeric name of the package, not just those
            // that begin with STDKEY.
            EXPECT_FALSE(value >= 106 && value <= 136) << name << " = " << value;
        }
        lua_pop(L, 1);
    }
}

// For each class, pushes an element under that class name, walks its bases and then calls the
// inherited SetTag on it. Acceptance and method lookup are checked separately.
TEST_F(UiPackageStateTest, EveryClassIsAcceptedAsItsBasesAndAnswersSetTag)
{
    int index = 0;
    for (const UiEntry& entry : kUiEntries)
    {
        if (entry.kind != kUiClass)
            continue;
        // The counter gives each element its own global, uiValue0 to uiValue24, and ends as the
        // number of classes visited.
        const std::string global = "uiValue" + std::to_string(index++);
        CLuaElement* element = PushElementAs(entry.name, global.c_str());
        EXPECT_EQ(Eval("type(" + global + ")"), "userdata") << entry.name;

        // The tokenizer stands over a base name without a class: it answers its own
        // methods only.
        if (std::strcmp(entry.base, "CLUAElement") == 0)
        {
            // CLUAElement and CLuaElement differ only in case, and Lua names are case-sensitive,
            // so the link to the real base is never made. The missing SetTag follows from that.
            // Skipping the rest here is required, since the code below expects a chain that ends
            // at CLuaElement.
            EXPECT_FALSE(IsAccepted(global.c_str(), "CLuaElement")) << entry.name;
            EXPECT_EQ(Eval("type(" + global + ".SetTag)"), "nil") << entry.name;
            continue;
        }
        // The whole chain up to CLuaElement, each base registered before the class.
        for (const UiEntry* at = &entry; at != nullptr; at = FindClass(at->base))
        {
            EXPECT_TRUE(IsAccepted(global.c_str(), at->name)) << entry.name << " as " << at->name;
            if (at->base[0] != '\0')
                EXPECT_LT(FindClass(at->base), at) << at->name;
            else
                EXPECT_STREQ(at->name, "CLuaElement");
        }

        // The tag contains the class name, so a value left on another element could not pass for
        // this one.
        const std::string tag = std::string("tag of ") + entry.name;
        Run(global + ":SetTag('" + tag + "')");
        // Must stop the test on null, because the next line builds a std::string from the pointer.
        // Reading the tag from the C++ object shows that the script call reached this very
        // element.
        ASSERT_NE(element->GetTag(), nullptr) << entry.name;
        EXPECT_EQ(std::string(element->GetTag()), tag);
    }
    // Includes the tokenizer, whose turn ends early but after the counter has moved on.
    EXPECT_EQ(index, 25);
}

// Fails when a class holds a function nobody listed; reports, without failing, how many
// are still to come.
TEST_F(UiPackageStateTest, ClassesHoldOnlyListedFunctions)
{
    int total = 0;
    int bound = 0;
    for (const UiClassFunctions& entry : kUiFunctions)
    {
        total += entry.total;
        bound += static_cast<int>(entry.bound.size());
        lua_getfield(L, LUA_GLOBALSINDEX, entry.className);
        ASSERT_TRUE(lua_istable(L, -1)) << entry.className;
        // Gathers the names found in the class table, to be set against the row for that class.
        const std::set<std::string> present = PopPackageKeys(L, true);
        const std::set<std::string> listed(entry.bound.begin(), entry.bound.end());
        // Set equality works both ways: a function bound but not listed fails, and so does a name
        // listed here that the class table lacks.
        EXPECT_EQ(present, listed) << entry.className;
    }
    // Keeps the totals per class from drifting: changing one row, say the 48 of
    // CLEUserInterfaceScreen, without changing this sum fails.
    EXPECT_EQ(total, 276);
    if (bound < total)
        std::printf("[ note ] user-interface package: %d of %d functions bound, %d still to come\n", bound,
                    total, total - bound);
}

// The reverse of the chain test: an object must be refused as any class that is not itself or one
// of its bases.
TEST_F(UiPackageStateTest, ClassesOutsideTheChainAreRefused)
{
    PushElementAs("CLEUIActionColor", "uiAction");
    PushElementAs("CLEUserInterfaceTimer", "uiTimer");
    PushElementAs("CLEUIUnicodeHelper", "uiHelper");
    EXPECT_FALSE(IsAccepted("uiAction", "CLEUserInterfaceElement"));
    // Siblings are not interchangeable. Color and scale actions both derive from CLEUIAction, yet
    // neither is accepted as the other; the timer and the text window below are the same case
    // under CLEUserInterfaceText.
    EXPECT_FALSE(IsAccepted("uiAction", "CLEUIActionScale"));
    EXPECT_FALSE(IsAccepted("uiTimer", "CLEUserInterfaceTextWindow"));
    EXPECT_FALSE(IsAccepted("uiHelper", "CLEUIAction"));
    EXPECT_FALSE(IsAccepted("uiHelper", "CLuaElement"));
    // An inherited function takes any element, whatever class table it is reached through.
    Run("CLEUIActionColor.SetTag(uiTimer, 'x')");
    // A nil self has to end in a Lua error with this exact text, which scripts can catch, and not
    // in a call on a null object.
    EXPECT_EQ(ErrorOf("CLuaElement.SetTag(nil, 'x')"), "invalid 'self' in function 'SetTag'");
}

// Follows an element made by a script through its life, from both constructors to an explicit
// delete for one and release of the last reference for the other.
TEST_F(UiPackageStateTest, LuaElementEntriesMakeAndFreeElements)
{
    // Both names are globals on purpose, since the later scripts and AddressOf look them up again
    // after this chunk has ended.
    Run("made = CLuaElement:new() made:SetTag('made') "
        "copy = CLuaElement:instance() copy:SetTag('copy')");
    // The address comes back untyped and is cast to the type that CLuaElement:new made, which
    // allows the tag to be read directly from C++.
    CLuaElement* made = static_cast<CLuaElement*>(AddressOf("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetTag(), "made");
    // An element from new is recorded as owned until delete takes the record away, so the same
    // question is asked before and after.
    EXPECT_TRUE(BindingIsOwned(L, made));
    Run("made:delete()");
    // The element is gone by now, so its address serves only to ask about the record. Reading
    // through made, as GetTag did above, is no longer allowed.
    EXPECT_FALSE(BindingIsOwned(L, made));
    // The global made still holds its userdata after the delete. Using it must raise the same
    // error as a nil self and must not reach the freed memory.
    EXPECT_EQ(ErrorOf("made:SetTag('again')"), "invalid 'self' in function 'SetTag'");
    // Drops the only script reference to the element from instance, so that the collection that
    // follows can take it without a delete call.
    Run("copy = nil");
    Collect();
}
