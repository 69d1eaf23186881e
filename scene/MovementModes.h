// The ids of the character movement modes: one per movement controller kind, the ids the
// scripts see as MM_RUN and the others, and the ids the controllers carry.
#pragma once

#include <cstdint>

inline namespace objectsbindings
{
// Character movement modes (7, 14, 15, 16, 30 and 32..35 have no controller).
enum EObjMovementMode : int32_t
{
    MM_NONE = 0,
    MM_RUN = 1,
    MM_JUMP = 2,
    MM_JUMP_WALK = 3,
    MM_CLIMB = 4,
    MM_WALK = 5,
    MM_SNEAK = 6,
    MM_FLY = 7,
    MM_SILENTKILL = 8,
    MM_ROLL = 9,
    MM_WALL_WALK = 10,
    MM_NULL = 11,
    MM_BLOCK = 12,
    MM_TOPOINT = 13,
    MM_TUNEL_JUMP_IN = 14,
    MM_TUNEL_JUMP_OUT = 15,
    MM_SNEAK_TUNEL = 16,
    MM_LEAN = 17,
    MM_TAKEHEALTH = 18,
    MM_GHOSTRUN = 19,
    MM_ENERGYABSORBE = 20,
    MM_PLACEOBJECT = 21,
    MM_PLACEOBJECTLOW = 22,
    MM_FENCE = 23,
    MM_FENCE_JUMP = 24,
    MM_TELEPORT = 25,
    MM_SELECTARGET = 26,
    MM_PLAYERTELEPORT = 27,
    MM_PIPES = 28,
    MM_FALL = 29,
    MM_USER = 30,
    MM_CLIMB_JUMP = 31,
    MM_CLIMB_END_UP = 32,
    MM_CLIMB_END_DOWN = 33,
    MM_CLIMB_START_UP = 34,
    MM_CLIMB_START_DOWN = 35,
};
} // namespace objectsbindings
