// The hand-written parts of the screen, element and action bindings: index checks that
// raise the function's error, the push under an element's own tag, and the writable
// position vector, which keeps its element alive (a weak-keyed registry table maps the
// vector to the element's user value) and raises "invalid 'self' ..." once the element
// is deleted (the element's destructor makes the bindings forget the vector).
// tolua++ first: the header renames its push, which must not rename tolua++'s declaration.
#include <lua.hpp>
#include <tolua++.h>

#include "ui/UiScriptBindings.h"

#include "script/Bindings.h"

// Here the push goes to tolua++ itself.
#undef tolua_pushusertype

#include <cstring>
#include <string>

namespace
{
constexpr const char* kPositionOwnersKey = "ui_position_owners";

[[noreturn]] void RaiseFunctionError(lua_State* L, const char* function, int index, const char* expected)
{
    tolua_Error error{};
    error.index = index;
    error.array = 0;
    error.type = expected;
    const std::string message = std::string("#ferror in function '") + function + "'.";
    BindingRaiseError(L, message.c_str(), &error);
}

void RequireCornerIndex(lua_State* L, int32_t index, const char* function)
{
    if (index < 0 || index > 3)
        RaiseFunctionError(L, function, 2, "0 to 3");
}

// Types whose objects are script elements (CLuaElement first in their layout).
bool IsElementType(const char* type)
{
    return type != nullptr && (std::strncmp(type, "CLE", 3) == 0 || std::strcmp(type, "CLuaElement") == 0);
}
} // namespace

inline namespace uiscript
{
void UiScreenInsert(CLEUserInterfaceScreen* self, lua_State* L, CLEUserInterfaceElement* element,
                    int32_t index)
{
    if (!self->Insert(element, index))
        RaiseFunctionError(L, "Insert", 3, "0 to the element count");
}

void UiScreenLoadMouseCursor(CLEUserInterfaceScreen* self, lua_State* L, int32_t slot, const char* name)
{
    if (!self->LoadMouseCursor(slot, name))
        RaiseFunctionError(L, "LoadMouseCursor", 2, "0 to 7");
}

void UiScreenRemoveMouseCursor(CLEUserInterfaceScreen* self, lua_State* L, int32_t slot)
{
    if (!self->RemoveMouseCursor(slot))
        RaiseFunctionError(L, "RemoveMouseCursor", 2, "0 to 7");
}

void UiElementInsertChild(CLEUserInterfaceElement* self, lua_State* L, CLEUserInterfaceElement* child,
                          int32_t index)
{
    if (!self->InsertChild(child, index))
        RaiseFunctionError(L, "InsertChild", 3, "0 to the child count");
}

void UiElementSetVertexColor(CLEUserInterfaceElement* self, lua_State* L, int32_t index, float r, float g,
                             float b, float a)
{
    RequireCornerIndex(L, index, "SetVertexColor");
    self->SetVertexColor(index, r, g, b, a);
}

void UiElementSetVertexColor(CLEUserInterfaceElement* self, lua_State* L, int32_t index, const Vector& color)
{
    RequireCornerIndex(L, index, "SetVertexColor");
    self->SetVertexColor(index, color);
}

void UiElementSetVertexDisplacement(CLEUserInterfaceElement* self, lua_State* L, int32_t index, float x,
                                    float y)
{
    RequireCornerIndex(L, index, "SetVertexDisplacement");
    self->SetVertexDisplacement(index, x, y);
}

void UiElementSetPadNeighbour(CLEUserInterfaceElement* self, lua_State* L, int32_t index,
                              CLEUserInterfaceElement* element)
{
    RequireCornerIndex(L, index, "SetPadNeighbour");
    self->SetPadNeighbour(index, element);
}

bool UiPictureSetTexture(CLEUserInterfacePicture* self, lua_State* L, const char* name, int32_t layer,
                         int32_t kind, bool reload)
{
    bool layerValid = false;
    const bool answer = self->SetTexture(name, layer, kind, reload, &layerValid);
    if (!layerValid)
        RaiseFunctionError(L, "SetTexture", 3, "0 to 3");
    return answer;
}

void UiPictureSetTexCoordMode(CLEUserInterfacePicture* self, lua_State* L, int32_t layer, int32_t mode,
                              float x0, float y0, float x1, float y1, int32_t colourMode, int32_t alphaMode,
                              CLEUserInterfaceElement* source)
{
    if (!self->SetTexCoordMode(layer, mode, x0, y0, x1, y1, colourMode, alphaMode, source))
        RaiseFunctionError(L, "SetTexCoordMode", 2, "0 to 3");
}

void UiPushUserType(lua_State* L, void* value, const char* type)
{
    if (value != nullptr && IsElementType(type))
    {
        const char* tag = static_cast<CLuaElement*>(value)->GetTag();
        if (tag != nullptr && std::strcmp(tag, type) != 0)
        {
            // The tag is the scripts' to choose: only a class derived from the type the
            // glue names may stand for the object, never an unrelated one such as a vector.
            BindingPushUserType(L, value, tag);
            tolua_Error error{};
            if (!lua_isnil(L, -1) && BindingIsUserType(L, lua_gettop(L), type, 0, &error))
                return;
            lua_pop(L, 1);
        }
    }
    tolua_pushusertype(L, value, type);
}
} // namespace uiscript

int tolua_ui_CLEUserInterfaceElement_GetTargetPosition00(lua_State* L)
{
    tolua_Error error{};
    if (!BindingIsUserType(L, 1, "CLEUserInterfaceElement", 0, &error) || !tolua_isnoobj(L, 2, &error))
        BindingRaiseError(L, "#ferror in function 'GetTargetPosition'.", &error);
    auto* self = static_cast<CLEUserInterfaceElement*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'GetTargetPosition'", nullptr);
    BindingPushUserType(L, &self->GetTargetPosition(), "CVector2");
    if (!lua_isuserdata(L, -1))
        return 1;
    BindingTieToOwner(L, kPositionOwnersKey, 1);
    return 1;
}
