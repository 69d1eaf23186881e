// Glue-only pieces of the replay's script bindings (ski/bindings/replay_part.pkg): the
// making of replays for scripts over a jumper data and a container, and the calls whose
// script forms differ from the class's. Included by the generated glue only.
#pragma once

#include "ski/SkiDataContainer.h"
#include "ski/SkiReplay.h"

struct lua_State;

class CSkiJumperData;

// instance(): a replay on the jumper data's view; the glue hands scripts a copy they own.
inline SkiReplay NewSkiReplayForScript(CSkiJumperData& jumperData, SkiDataContainer& container)
{
    return SkiReplay(SkiReplay::JumperOf(&jumperData), &container);
}

inline void SetDataSource(SkiReplay* self, CSkiJumperData& jumperData, SkiDataContainer& container)
{
    self->SetDataSource(SkiReplay::JumperOf(&jumperData), &container);
}

inline void AllocateReplayMemory(SkiReplay* self, float duration, float frameStep)
{
    self->AllocateReplayMemory(duration, frameStep);
}

// SetSimulationFrame(time, three numbers ignored): the frame's state, A and B; written by
// hand so that it answers the three numbers however many were passed.
#define TOLUA_DISABLE_tolua_ski_SkiReplay_SetSimulationFrame00
int tolua_ski_SkiReplay_SetSimulationFrame00(lua_State* L);
