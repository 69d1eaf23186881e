// Glue-only helpers of the time bindings (script/bindings/time_part.pkg): the members
// whose script form raises errors the engine class reports by value, and the
// assignment to gGlobalTimer. Included by the generated glue only.
#pragma once

#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

inline namespace timebindings
{
[[noreturn]] inline void RaiseTimeArgumentError(lua_State* L, const char* message, const char* expected)
{
    tolua_Error error;
    error.index = 2;
    error.array = 0;
    error.type = expected;
    BindingRaiseError(L, message, &error);
}

// operator_div: a divisor that narrows to 0 raises a script error.
inline CGameTime DivideChecked(const CGameTime* self, lua_State* L, float divisor)
{
    if (divisor == 0.0f)
        RaiseTimeArgumentError(L, "#ferror in function 'operator_div'.", "non-zero number");
    return *self / divisor;
}

// Anything but 16 hexadecimal digits raises a script error and leaves the value.
inline void _SetValue(CGameTime* self, lua_State* L, const char* text)
{
    if (!self->_SetValue(text))
        RaiseTimeArgumentError(L, "#ferror in function '_SetValue'.", "16 hexadecimal digits");
}
} // namespace timebindings

// The engine has one timer, which cannot be copied: assigning it to gGlobalTimer is
// accepted and changes nothing; any other value is refused.
#define TOLUA_DISABLE_tolua_set_gGlobalTimer
static int tolua_set_gGlobalTimer(lua_State* L)
{
    tolua_Error error;
    if (lua_isnil(L, 2) || !tolua_isusertype(L, 2, "CGlobalTimer", 0, &error))
    {
        error.index = 2;
        error.array = 0;
        error.type = "CGlobalTimer";
        BindingRaiseError(L, "#vinvalid type in variable assignment.", &error);
    }
    return 0;
}
