// The ski-jumping package's opening step and the accessors of the records' texts. A text
// reads as a script string; assigning one takes a script string or a value of the binding
// layer's `string` type, which older scripts hand over.
#include "ski/SkiBindings.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace skibindings
{
// Scripts compare and print the texts (a hill's name against the chosen hill), so a text
// reads as a plain script string, a copy that outlives the record.
template <typename Record, std::string Record::*Text> int GetText(lua_State* L, const char* message)
{
    Record* self = static_cast<Record*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, message, nullptr);
    const std::string& text = self->*Text;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

template <typename Record, std::string Record::*Text> int SetText(lua_State* L, const char* message)
{
    Record* self = static_cast<Record*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, message, nullptr);
    // A number converts to a script string too, but a number as a name is a script
    // mistake, so only true strings are taken.
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        self->*Text = std::string(text, length);
        return 0;
    }
    tolua_Error error;
    if (tolua_isvaluenil(L, 2, &error) || !BindingIsUserType(L, 2, "string", 0, &error))
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    self->*Text = *static_cast<const std::string*>(tolua_tousertype(L, 2, nullptr));
    return 0;
}

// The collector of the text values the getters hand out.
int CollectText(lua_State* L)
{
    std::string* text = static_cast<std::string*>(tolua_tousertype(L, 1, nullptr));
    if (text == nullptr)
        return 0;
    BindingRequireOwned(L, text, "tolua_raw_delete");
    BindingForgetObject(L, text);
    delete text;
    return 0;
}
} // namespace skibindings

#define SKI_TEXT_ACCESSORS(Record, Text)                                                                     \
    int tolua_get_##Record##_##Text(lua_State* L)                                                            \
    {                                                                                                        \
        return skibindings::GetText<Record, &Record::Text>(L, "invalid 'self' in accessing variable '" #Text \
                                                              "'");                                          \
    }                                                                                                        \
    int tolua_set_##Record##_##Text(lua_State* L)                                                            \
    {                                                                                                        \
        return skibindings::SetText<Record, &Record::Text>(L, "invalid 'self' in accessing variable '" #Text \
                                                              "'");                                          \
    }

SKI_TEXT_ACCESSORS(PlayerInfo, name)
SKI_TEXT_ACCESSORS(PlayerInfo, surname)
SKI_TEXT_ACCESSORS(SkoczniaInfo, name)
SKI_TEXT_ACCESSORS(SkoczniaInfo, recordHolder)
SKI_TEXT_ACCESSORS(SkoczniaInfo, sceneFile)
SKI_TEXT_ACCESSORS(SponsorInfo, name)
SKI_TEXT_ACCESSORS(StuffInfo, name)

#undef SKI_TEXT_ACCESSORS

void OpenSkiPackage(lua_State* L)
{
    BindingOpen(L);
    // CVector3 and CMeshObject belong to other packages and are only made known here;
    // `string` is the text type older scripts assign to records' texts.
    static const char* const types[] = {
        "CVector3",  "CSkiJumperData", "CMeshObject",      "SponsorInfo",   "string",
        "SkiReplay", "SkoczniaInfo",   "SkiTexture",       "PlayerInfo",    "SkiCamera",
        "StuffInfo", "SkiCamera2",     "SkiDataContainer", "SkiDirBrowser",
    };
    for (const char* type : types)
        BindingDeclareType(L, type);
    luaL_getmetatable(L, "string");
    lua_pushcfunction(L, skibindings::CollectText);
    lua_setfield(L, -2, ".collector");
    lua_pop(L, 1);
}
