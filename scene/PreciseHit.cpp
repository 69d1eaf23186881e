// The hit being handled, set by a combat effect while the struck object's OnHit runs.
#include "scene/PreciseHit.h"

const CPreciseHit* gCurrentPreciseHit = nullptr;
