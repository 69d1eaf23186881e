// Glue-only pieces of the screen, element and action bindings (ui/bindings/*_part.pkg):
// the operations that check an index and raise the function's error instead of writing
// out of bounds, the hand-written GetTargetPosition, and the push of elements, screens
// and actions under their own tag. Included by the generated glue and by
// ui/UiScriptBindings.cpp only.
#pragma once

#include "ui/UIAction.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfaceScreen.h"
// The element kinds and the tokenizer bound by the pictures, texts and tokenizer parts.
#include "ui/UIUnicodeHelper.h"
#include "ui/UserInterfaceBioRadar.h"
#include "ui/UserInterfaceCharacterWindow.h"
#include "ui/UserInterfaceDialogPlayer.h"
#include "ui/UserInterfaceElementShader.h"
#include "ui/UserInterfaceHWMapWindow.h"
#include "ui/UserInterfacePicture.h"
#include "ui/UserInterfaceText.h"
#include "ui/UserInterfaceTextWindow.h"

#include <cstdint>

struct lua_State;

inline namespace uiscript
{
// Each raises "#ferror in function '<name>'." for an index or slot out of range; nothing
// changes then.
void UiScreenInsert(CLEUserInterfaceScreen* self, lua_State* L, CLEUserInterfaceElement* element,
                    int32_t index);
void UiScreenLoadMouseCursor(CLEUserInterfaceScreen* self, lua_State* L, int32_t slot, const char* name);
void UiScreenRemoveMouseCursor(CLEUserInterfaceScreen* self, lua_State* L, int32_t slot);
void UiElementInsertChild(CLEUserInterfaceElement* self, lua_State* L, CLEUserInterfaceElement* child,
                          int32_t index);
void UiElementSetVertexColor(CLEUserInterfaceElement* self, lua_State* L, int32_t index, float r, float g,
                             float b, float a);
void UiElementSetVertexColor(CLEUserInterfaceElement* self, lua_State* L, int32_t index, const Vector& color);
void UiElementSetVertexDisplacement(CLEUserInterfaceElement* self, lua_State* L, int32_t index, float x,
                                    float y);
void UiElementSetPadNeighbour(CLEUserInterfaceElement* self, lua_State* L, int32_t index,
                              CLEUserInterfaceElement* element);

// Pictures: a layer outside 0 to 3 raises the function's error and changes nothing.
bool UiPictureSetTexture(CLEUserInterfacePicture* self, lua_State* L, const char* name, int32_t layer,
                         int32_t kind, bool reload);
void UiPictureSetTexCoordMode(CLEUserInterfacePicture* self, lua_State* L, int32_t layer, int32_t mode,
                              float x0, float y0, float x1, float y1, int32_t colourMode, int32_t alphaMode,
                              CLEUserInterfaceElement* source);

// The radar, the dialog player, the character and map windows and the shader element:
// made by new alone, owned by the scripts like every element they make (a script's
// delete, a screen or parent that deletes them, or the state's close frees them).
CLEUserInterfaceBioRadar* UiNewBioRadar(lua_State* L);
CLEUserInterfaceDialogPlayer* UiNewDialogPlayer(lua_State* L);
CLEUserInterfaceCharacterWindow* UiNewCharacterWindow(lua_State* L);
CLEUserInterfaceHWMapWindow* UiNewHWMapWindow(lua_State* L);
CLEUserInterfaceElementShader* UiNewElementShader(lua_State* L);

// Elements, screens and actions reach the scripts under their tag (the script class a
// script gave them with SetTag), so that their own methods answer; any other type, or a
// tag the scripts do not know, goes out as the glue names it.
void UiPushUserType(lua_State* L, void* value, const char* type);
} // namespace uiscript

#undef tolua_pushusertype
#define tolua_pushusertype(L, value, type) UiPushUserType(L, value, type)

// Written by hand in place of the generator's: the vector keeps its element alive.
#define TOLUA_DISABLE_tolua_ui_CLEUserInterfaceElement_GetTargetPosition00
int tolua_ui_CLEUserInterfaceElement_GetTargetPosition00(lua_State* L);
