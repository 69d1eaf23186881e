// Box comparison for the visualisation tests: corners equal within a thousandth.
#pragma once

#include "core/BoundingBox.h"

#include <cmath>

inline bool NearlySameBox(const CBoundingBox& a, const CBoundingBox& b)
{
    for (int i = 0; i < 3; ++i)
    {
        if (std::fabs(a.min[i] - b.min[i]) > 1e-3f || std::fabs(a.max[i] - b.max[i]) > 1e-3f)
            return false;
    }
    return true;
}
