// CPreciseHit: the record of one precise hit as the characters fill it while they pass
// a hit on: the placements scripts see through sPreciseHitWrp and the hit's code byte.
// gCurrentPreciseHit points at the hit being handled, null at any other time.
#pragma once

#include "world/LOSData.h"

#include <cstdint>

struct CPreciseHit : sPreciseHitWrp
{
    // What was hit (body part or surface kind), handed to the "OnHit" scripts.
    uint8_t code = 0;
};

extern const CPreciseHit* gCurrentPreciseHit;
