// The squares of a regular grid on the x-z plane that a segment may touch: the terrain
// walks its tiles this way and a tile its cells, so that a shadow ray tests only the
// triangles under it instead of every triangle of the map.
#pragma once

#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace terrainsegmentwalk
{
// The part [t0, t1] of [0, 1] over which start + t * segment lies within [low, high] on one
// axis (start s, step d); false when none does.
inline bool ClipToSlab(float s, float d, float low, float high, float& t0, float& t1)
{
    if (d == 0.0f)
        return s >= low && s <= high;
    float enter = (low - s) / d;
    float leave = (high - s) / d;
    if (enter > leave)
        std::swap(enter, leave);
    t0 = std::max(t0, enter);
    t1 = std::min(t1, leave);
    return t0 <= t1;
}

// The index of the square holding coordinate c, clamped to -1..count (the float is clamped
// first, so a far coordinate never overflows the integer).
inline int32_t SquareIndex(float c, float origin, float size, int32_t count)
{
    const float at = std::floor((c - origin) / size);
    return static_cast<int32_t>(std::clamp(at, -1.0f, static_cast<float>(count)));
}
} // namespace terrainsegmentwalk

// Calls visit(column, row, t0, t1) for every square (column, row), both 0..count - 1, of
// the grid whose square (column, row) spans origin + (column, row) * size to one size
// further, when the square widened by margin on every side holds a part of the segment
// start + t * segment with t in 0..1; t0 and t1 bound that part. Squares go column by
// column. Stops as soon as visit answers true, and answers true itself then; a segment
// with a coordinate that is not finite touches nothing.
template <typename Visit>
bool WalkSegmentSquares(const CVector3& start, const CVector3& segment, float originX, float originZ,
                        float size, float margin, int32_t count, Visit visit)
{
    using terrainsegmentwalk::ClipToSlab;
    using terrainsegmentwalk::SquareIndex;
    const CVector3 end = start + segment;
    if (!std::isfinite(start.x) || !std::isfinite(start.z) || !std::isfinite(end.x) ||
        !std::isfinite(end.z) || !std::isfinite(segment.x) || !std::isfinite(segment.z) || !(size > 0.0f))
        return false;
    const int32_t firstColumn =
        std::max(SquareIndex(std::min(start.x, end.x) - margin, originX, size, count), 0);
    const int32_t lastColumn =
        std::min(SquareIndex(std::max(start.x, end.x) + margin, originX, size, count), count - 1);
    for (int32_t column = firstColumn; column <= lastColumn; ++column)
    {
        const float left = originX + static_cast<float>(column) * size;
        float c0 = 0.0f;
        float c1 = 1.0f;
        if (!ClipToSlab(start.x, segment.x, left - margin, left + size + margin, c0, c1))
            continue;
        const float z0 = start.z + c0 * segment.z;
        const float z1 = start.z + c1 * segment.z;
        const int32_t firstRow = std::max(SquareIndex(std::min(z0, z1) - margin, originZ, size, count), 0);
        const int32_t lastRow =
            std::min(SquareIndex(std::max(z0, z1) + margin, originZ, size, count), count - 1);
        for (int32_t row = firstRow; row <= lastRow; ++row)
        {
            const float front = originZ + static_cast<float>(row) * size;
            float t0 = c0;
            float t1 = c1;
            if (ClipToSlab(start.z, segment.z, front - margin, front + size + margin, t0, t1) &&
                visit(column, row, t0, t1))
                return true;
        }
    }
    return false;
}
