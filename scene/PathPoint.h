// PathPoint: one point of a computed path and the AI-map layer it lies on, the record the
// pathfinder writes and a character keeps (and saves) its path in.
#pragma once

#include <cstdint>

// Characters keep and save their paths as arrays of these, so the layout stays 16 bytes.
struct PathPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t layer = 0;
};
static_assert(sizeof(PathPoint) == 16);
