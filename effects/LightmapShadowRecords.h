// The records the lightmap queries of light objects work with: the soft-shadow sampling
// kernel of a light and the hull between a receiver and a light that an occluder must meet.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>

class Matrix;

// A square kernel of (2n + 1)^2 weights over the soft-shadow area of a light.
struct CSoftShadowSampler
{
    // Square size s, x multiplier m, n samples to each side of the centre, blur width.
    CSoftShadowSampler(float size, float xMultiplier, int32_t samples, float blur);

    // The weight of sample (i, j), both in -n..n.
    float GetWeight(int32_t i, int32_t j) const
    {
        return weights[(i + sampleCount) + (j + sampleCount) * width];
    }

    float squareSize = 0.0f;
    float xMultiplier = 1.0f;
    float halfDiagonal = 0.0f;
    int32_t sampleCount = 0;
    // 2n + 1, or 0 without samples.
    int32_t width = 0;
    // width x width, row by row (j outer); null without samples or area.
    std::unique_ptr<float[]> weights;
    float weightSum = 0.0f;
};

// The hull of two spheres, the receiver's bounding sphere and the light's sphere: what an
// object must reach into to throw a shadow from the light onto the receiver.
struct COccluderVolume
{
    // From the receiver's box and the light's point and radius.
    COccluderVolume(const CBoundingBox& receiver, const CVector3& lightPoint, float lightRadius);
    COccluderVolume() = default;

    // The same volume seen through a rigid transform (rows x, y, z and translation).
    COccluderVolume Transformed(const Matrix& m) const;

    // The centre of the larger sphere, the unit axis towards the other centre and its
    // length, and the two radii.
    CVector3 start{0.0f, 0.0f, 0.0f};
    CVector3 axis{0.0f, 0.0f, 0.0f};
    float length = 0.0f;
    float largeRadius = 0.0f;
    float smallRadius = 0.0f;
    // The receiver's box grown to hold the light's sphere.
    CBoundingBox bounds;
    // Whether the hull test is worth it: the hull is smaller than its box.
    bool useVolume = false;
};

// Whether a box (in the volume's space) reaches into the volume: its axis segment meets the
// box, or the box's bounding sphere reaches the cone between the two spheres.
bool TestOccluderVolume(const COccluderVolume& volume, const CBoundingBox& box);
