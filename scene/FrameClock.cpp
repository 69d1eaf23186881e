// The world's frame clock.
#include "scene/FrameClock.h"

CFrameClock gFrameClock;
