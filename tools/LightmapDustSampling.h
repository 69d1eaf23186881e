// Texel arithmetic the dust factors share: clamping and wrapping texture coordinates,
// float-to-index conversion that stays defined for any float, and bilinear sampling.
// Every helper maps NaN to a defined value, so a damaged key never reaches a lightmap.
#pragma once

#include "tools/LightmapDustTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lightmapdustsampling
{
// 0..1; NaN gives 0.
inline float Clamp01(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// The fraction in 0..1: the value minus its integer part (toward zero), plus 1 when
// negative. NaN and infinities give 0.
inline float Wrap01(float value)
{
    if (!std::isfinite(value))
        return 0.0f;
    float rest = value - std::trunc(value);
    if (rest < 0.0f)
        rest += 1.0f;
    return rest;
}

// The integer part toward zero, held within +-2^30 so that it stays an int; NaN gives 0.
inline int32_t TruncToIndex(float value)
{
    constexpr float kLimit = 1073741824.0f;
    if (!(value == value))
        return 0;
    return int32_t(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// value mod count in 0..count - 1 (-1 gives count - 1).
inline int32_t Modulo(int32_t value, int32_t count)
{
    const int32_t rest = value % count;
    return rest < 0 ? rest + count : rest;
}

// Bytes 0 to 3 of the texels at (s, t) in 0..1 over the texel grid from texel 0 to the last
// one, interpolated bilinearly; the alpha is 255 for texels without one.
inline void SampleBilinear(const LightmapDustTexels& texels, float s, float t, float out[4])
{
    const float x = float(texels.width - 1) * s;
    const float y = float(texels.height - 1) * t;
    const int32_t x0 = std::clamp(TruncToIndex(x), 0, texels.width - 1);
    const int32_t y0 = std::clamp(TruncToIndex(y), 0, texels.height - 1);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const int32_t x1 = std::min(x0 + 1, texels.width - 1);
    const int32_t y1 = std::min(y0 + 1, texels.height - 1);
    const uint8_t* t00 = texels.At(x0, y0);
    const uint8_t* t10 = texels.At(x1, y0);
    const uint8_t* t01 = texels.At(x0, y1);
    const uint8_t* t11 = texels.At(x1, y1);
    const int32_t channels = texels.HasAlpha() ? 4 : 3;
    for (int32_t k = 0; k < channels; ++k)
        out[k] = (1.0f - fx) * (1.0f - fy) * float(t00[k]) + fx * (1.0f - fy) * float(t10[k]) +
                 (1.0f - fx) * fy * float(t01[k]) + fx * fy * float(t11[k]);
    if (!texels.HasAlpha())
        out[3] = 255.0f;
}
} // namespace lightmapdustsampling
