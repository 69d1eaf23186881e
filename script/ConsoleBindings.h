// Glue-only helpers of the console package (script/bindings/console.pkg): the script
// forms of print, and the assignment to gConsole. Included by the generated glue only.
#pragma once

#include "core/Console.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

inline namespace consolebindings
{
// The script's text is the argument of "%s", never a format; a nil text (tolua++ lets
// nil pass for a text) prints as an empty one.
inline void print(CConsole* self, const char* text)
{
    self->print(COLOR_WHITE, "%s", text ? text : "");
}

inline void print(CConsole* self, int colour, const char* text)
{
    self->print(colour, "%s", text ? text : "");
}
} // namespace consolebindings

// gConsole accepts a CConsole value only; tolua++'s own setter would also take nil and
// leave the engine without its console pointer.
#define TOLUA_DISABLE_tolua_set_gConsole_ptr
static int tolua_set_gConsole_ptr(lua_State* L)
{
    tolua_Error error;
    // A value cleared by RemoveMate holds no console either.
    if (lua_isnil(L, 2) || !BindingIsUserType(L, 2, "CConsole", 0, &error))
    {
        error.index = 2;
        error.array = 0;
        error.type = "CConsole";
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    }
    gConsole = static_cast<CConsole*>(tolua_tousertype(L, 2, nullptr));
    return 0;
}
