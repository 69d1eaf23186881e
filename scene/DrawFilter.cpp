// The draw filter the debug commands set.
#include "scene/DrawFilter.h"

uint32_t gDrawFilter = 0;
