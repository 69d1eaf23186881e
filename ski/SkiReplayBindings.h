// Glue-only pieces of the replay's script bindings (ski/bindings/replay_part.pkg): the
// making of replays for scripts over a jumper data and a container, and the calls whose
// script forms differ from the class's. Included by the generated glue only.
#pragma once

#include "ski/SkiDataContainer.h"
#include "ski/SkiReplay.h"

struct lua_State;

class CSkiJumperData;

inline void AllocateReplayMemory(SkiReplay* self, float duration, float frameStep)
{
    self->AllocateReplayMemory(duration, frameStep);
}

// Written by hand in place of the generator's. instance(jumperData, container) makes a
// replay the script owns and SetDataSource(jumperData, container) points one elsewhere;
// both tie the replay's user value to the jumper data's and the container's, so that the
// collector frees neither while a script keeps only the replay.
#define TOLUA_DISABLE_tolua_ski_SkiReplay_instance00
#define TOLUA_DISABLE_tolua_ski_SkiReplay_SetDataSource00
int tolua_ski_SkiReplay_instance00(lua_State* L);
int tolua_ski_SkiReplay_SetDataSource00(lua_State* L);

// SetSimulationFrame(time, three numbers ignored): the frame's state, A and B; written by
// hand so that it answers the three numbers however many were passed.
#define TOLUA_DISABLE_tolua_ski_SkiReplay_SetSimulationFrame00
int tolua_ski_SkiReplay_SetSimulationFrame00(lua_State* L);
