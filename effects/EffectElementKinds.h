// The element kinds of the effect lists: mesh, sound, flare, particle, billboard,
// flash-screen and knock-stars.
#pragma once

#include "effects/EffectElement.h"
