// Image filters of the lightmap computations over float colour images (one Vector a texel,
// rows of a given stride): a Gaussian blur of a rectangle, optionally limited to the texels
// of one id, a gamma-corrected luminance, and the contrast map that picks texels to refine.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <memory>

// The largest blur radius; larger ones act as this.
constexpr int32_t kMaxLightmapBlurRadius = 127;

// Blurs the inclusive rectangle [x0, x1] x [y0, y1] of src into dst (same stride) with a
// Gaussian of sigma radius / 3. Only texels inside the rectangle, and with ids given only
// those whose id equals id, contribute. Radius 0 or less leaves dst untouched. A texel whose
// window holds no contributing texel keeps its source colour.
void GaussianBlurColors(Vector* dst, const Vector* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t stride, int32_t radius, const int32_t* ids, int32_t id);
// The same with the (2r + 1)^2 kernel kept by the caller between calls: it is rebuilt only
// when kernelSize differs from 2r + 1 or no kernel is held.
void GaussianBlurColorsCached(Vector* dst, const Vector* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int32_t stride, int32_t radius, const int32_t* ids, int32_t id,
                              std::unique_ptr<float[]>& kernel, int32_t& kernelSize);

// (r + g + b) to the power 1 / 2.2; a negative sum counts as 0.
float ColorLuminance(const Vector& color);
void ComputeLuminances(const Vector* colors, float* luminances, int32_t count);

// For every texel whose skip byte is 0: the largest absolute luminance difference to its
// (up to eight) neighbours inside the image, 0 without any. Texels with a skip byte keep
// their output value.
void BuildContrastMap(const float* luminances, float* out, const uint8_t* skip, int32_t width,
                      int32_t height);
