// The hit being handled, set by the character code around its hit handling.
#include "world/PreciseHit.h"

const CPreciseHit* gCurrentPreciseHit = nullptr;
