// gDrawFilter: bits of what the scene rendering leaves out (the debug commands' DISABLE_*
// flags). The world's renderers test them per object; the debug commands set them.
#pragma once

#include <cstdint>

extern uint32_t gDrawFilter;
