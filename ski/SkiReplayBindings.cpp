// The replay's hand-written glue.
#include "ski/SkiReplayBindings.h"

#include "ski/SkiDataBindings.h"

#include <lua.hpp>

int tolua_ski_SkiReplay_SetSimulationFrame00(lua_State* L)
{
    SkiReplay* self = static_cast<SkiReplay*>(SkiCheckScriptCall(L, "SkiReplay", "SetSimulationFrame", 1, 3));
    const ReplayFrameValues values = self->SetSimulationFrame(static_cast<float>(lua_tonumber(L, 2)));
    lua_pushnumber(L, values.state);
    lua_pushnumber(L, values.valueA);
    lua_pushnumber(L, values.valueB);
    return 3;
}
