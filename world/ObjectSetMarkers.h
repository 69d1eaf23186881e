// The colour an object set's markers are drawn in: paths and test boxes mark the object
// sets they belong to with it while the editor shows object sets.
#pragma once

#include "core/Vector.h"
#include "scene/ObjectSetManager.h"

#include <cstdint>

// A set keeps its colour as long as it keeps its name, so that every member and every
// frame marks it alike, and sets of different names mostly differ.
inline Vector ObjectSetMarkerColour(const CObjectSet* set)
{
    static const float kPalette[8][3] = {{1.0f, 0.2f, 0.2f}, {0.2f, 1.0f, 0.2f}, {0.3f, 0.5f, 1.0f},
                                         {1.0f, 1.0f, 0.2f}, {1.0f, 0.3f, 1.0f}, {0.2f, 1.0f, 1.0f},
                                         {1.0f, 0.6f, 0.1f}, {0.7f, 0.4f, 1.0f}};
    uint32_t hash = 2166136261u;
    if (set != nullptr)
        for (const char* c = set->GetName(); c && *c; ++c)
            hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    const float* rgb = kPalette[hash % 8u];
    return Vector(rgb[0], rgb[1], rgb[2], 1.0f);
}
