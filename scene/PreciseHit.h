// CPreciseHit: the hit record of a combat effect (sPreciseHitWrp) with the hit's code byte.
// gCurrentPreciseHit points at the record of the hit whose OnHit is running, null at any
// other time; special effects started meanwhile may copy it.
#pragma once

#include "scene/LOSData.h"

#include <cstdint>

struct CPreciseHit : sPreciseHitWrp
{
    // What was hit (body part or surface kind), handed to the "OnHit" scripts.
    uint8_t code = 0;
};

// Whether the record describes a hit: its matrices are set then.
inline bool HoldsHitMatrices(const sPreciseHitWrp& hit)
{
    return hit.Hit || hit.HitObject != nullptr;
}

extern const CPreciseHit* gCurrentPreciseHit;
