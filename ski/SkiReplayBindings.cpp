// The replay's hand-written glue: making a replay and pointing it at its sources with the
// ties that keep them alive, and SetSimulationFrame's three answers.
#include "ski/SkiReplayBindings.h"

#include "script/Bindings.h"
#include "ski/SkiDataBindings.h"
#include "ski/SkiJumperData.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace
{
// Weak-keyed by the replay's user value: the jumper data's and the container's user values.
constexpr const char* kReplayJumpersKey = "ski_replay_jumpers";
constexpr const char* kReplayContainersKey = "ski_replay_containers";

// Checks (jumper data, container) at `first` and `first` + 1 with nothing after them,
// raising as the generated glue does.
void CheckSources(lua_State* L, int first, bool fits, tolua_Error& error, const char* function)
{
    fits = fits && !tolua_isvaluenil(L, first, &error) &&
           BindingIsUserType(L, first, "CSkiJumperData", 0, &error) != 0 &&
           !tolua_isvaluenil(L, first + 1, &error) &&
           BindingIsUserType(L, first + 1, "SkiDataContainer", 0, &error) != 0 &&
           tolua_isnoobj(L, first + 2, &error) != 0;
    if (!fits)
    {
        const std::string message = std::string("#ferror in function '") + function + "'.";
        BindingRaiseError(L, message.c_str(), &error);
    }
}

// Ties the replay's user value at `replay` to the sources at `first` and `first` + 1.
void TieSources(lua_State* L, int replay, int first)
{
    lua_pushvalue(L, replay);
    BindingTieToOwner(L, kReplayJumpersKey, first);
    BindingTieToOwner(L, kReplayContainersKey, first + 1);
    lua_pop(L, 1);
}
} // namespace

int tolua_ski_SkiReplay_instance00(lua_State* L)
{
    tolua_Error error{};
    CheckSources(L, 2, tolua_isusertable(L, 1, "SkiReplay", 0, &error) != 0, error, "instance");
    auto* jumperData = static_cast<CSkiJumperData*>(tolua_tousertype(L, 2, nullptr));
    auto* container = static_cast<SkiDataContainer*>(tolua_tousertype(L, 3, nullptr));
    void* replay = new SkiReplay(jumperData, container);
    tolua_pushusertype(L, replay, "SkiReplay");
    tolua_register_gc(L, lua_gettop(L));
    TieSources(L, lua_gettop(L), 2);
    return 1;
}

int tolua_ski_SkiReplay_SetDataSource00(lua_State* L)
{
    tolua_Error error{};
    CheckSources(L, 2, BindingIsUserType(L, 1, "SkiReplay", 0, &error) != 0, error, "SetDataSource");
    auto* self = static_cast<SkiReplay*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'SetDataSource'", nullptr);
    self->SetDataSource(static_cast<CSkiJumperData*>(tolua_tousertype(L, 2, nullptr)),
                        static_cast<SkiDataContainer*>(tolua_tousertype(L, 3, nullptr)));
    TieSources(L, 1, 2);
    return 0;
}

int tolua_ski_SkiReplay_SetSimulationFrame00(lua_State* L)
{
    SkiReplay* self = static_cast<SkiReplay*>(SkiCheckScriptCall(L, "SkiReplay", "SetSimulationFrame", 1, 3));
    const ReplayFrameValues values = self->SetSimulationFrame(static_cast<float>(lua_tonumber(L, 2)));
    lua_pushnumber(L, values.state);
    lua_pushnumber(L, values.valueA);
    lua_pushnumber(L, values.valueB);
    return 3;
}
