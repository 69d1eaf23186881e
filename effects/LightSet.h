// CLightSet: up to four lights chosen for something being drawn, with their weights, an
// ambient colour, multipliers and a dominant-light block.
#pragma once

#include <cstdint>

class CLightSource;

class CLightSet
{
public:
    static constexpr int32_t kMaxLights = 4;

    // An empty set.
    CLightSet() = default;
    // Copies the count, lights, weights, ambient and dominant-light block.
    CLightSet(const CLightSet&) = default;
    CLightSet& operator=(const CLightSet&) = default;

    int32_t count = 0;
    CLightSource* lights[kMaxLights] = {};
    float weights[kMaxLights] = {};
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float multipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The strongest light's direction and colour.
    float dominantDirection[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    float dominantColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // --- Device lights ---
    // Sends the held lights to device lights 0 to count - 1 (diffuse = light multiplier x
    // weight x colour) and a white device material whose ambient is the set's ambient times
    // its multiplier; lights from count upward are left as they are.
    void ApplyToDevice() const;
    // Switches device lights 0 to count - 1 off again.
    void DisableDeviceLights() const;
    // --- end device lights ---
};
