// CLightSet: the lights something is drawn with: at most four light sources with the
// zone weight each had when it was added, an ambient colour, two multipliers its owner
// sets, and the dominant light (position, colour, attenuation) for shader constants. Mesh
// objects and terrain tiles keep one each; the light selection fills gCurrentLightSet.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CLightSource;
struct ShaderLightSet;

// The mean of the specular lights as one light: position (x, y, z, 1), colour (r, g, b,
// 1) and attenuation (constant, linear, quadratic).
struct DominantLight
{
    float position[4] = {};
    float color[4] = {};
    float attenuation[3] = {};
};

class CLightSet
{
public:
    static constexpr int32_t kMaxLights = 4;

    // Empty: no lights, weights 1, ambient (0, 0, 0, 1), multipliers 1, dominant light 0.
    CLightSet() = default;
    CLightSet(const CLightSet&) = default;
    // Copies the ambient, the held lights and weights and the dominant light; the two
    // multipliers belong to the set's owner and stay.
    CLightSet& operator=(const CLightSet& other);

    // Inline, as the light selection fills the set once per lit object and frame.
    // No lights held (weights and the rest unchanged).
    void Clear()
    {
        count = 0;
        for (CLightSource*& light : lights)
            light = nullptr;
    }
    // Stores a light with its weight while fewer than four are held; a fifth is ignored.
    void AddLight(CLightSource* light, float weight)
    {
        if (count >= kMaxLights)
            return;
        lights[count] = light;
        weights[count] = weight;
        ++count;
    }
    // Called after the set has been filled.
    void EndUpdate() {}
    void SetAmbient(const Vector& colour);
    void SetAmbient(float r, float g, float b, float a)
    {
        ambient[0] = r;
        ambient[1] = g;
        ambient[2] = b;
        ambient[3] = a;
    }
    // (r, g, b, intensity) x light multiplier x weight; zero for an index not held.
    Vector GetLightColor(int32_t index) const;
    // Ambient x ambient multiplier, all four components.
    Vector GetAmbientColor() const;

    // --- Device lights ---
    // Sends the held lights to device lights 0 to count - 1 and a white device material
    // whose ambient is the set's ambient colour; lights from count upward are left as they
    // are.
    void ApplyToDevice() const;
    // Switches device lights 0 to count - 1 off again.
    void DisableDeviceLights() const;
    // The set as shader constants read it (the renderer asks through its host).
    void ReadForShaders(ShaderLightSet& out) const;
    // --- end device lights ---

    int32_t count = 0;
    CLightSource* lights[kMaxLights] = {};
    float weights[kMaxLights] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float ambientMultiplier = 1.0f;
    float lightMultiplier = 1.0f;
    DominantLight dominant;
};

// The set every light selection writes to and the drawing code copies or hands on.
extern CLightSet gCurrentLightSet;
