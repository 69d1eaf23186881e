// CLightSet: filling and reading a set, and turning the held lights into fixed-function
// device lights.
#include "mesh/LightSet.h"

#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RendererHost.h"
#include "scene/LightSource.h"

#include <algorithm>

// Turns a list of weighted light sources and an ambient colour into drawing input by two routes:
// ApplyToDevice fills device light slots and a material, ReadForShaders packs the same lights into
// a plain structure. Both scale a light's colour by its weight and lightMultiplier and skip null
// entries. Copying a set shares the light sources instead of duplicating them. DisableDeviceLights
// goes by the current count, so it has to run before the set that was applied is refilled with
// fewer lights.
CLightSet gCurrentLightSet;

namespace
{
// Device lights all get this one range, so their fading with distance is left to the three
// attenuation factors.
constexpr float kDeviceRange = 1000000.0f;

// Twice the cutoff in radians; a cutoff of 180 (no cone) counts as a right angle, so the
// cone covers every direction.
float ConeRadians(float cutoffDegrees)
{
    const float cutoff = cutoffDegrees == 180.0f ? 90.0f : cutoffDegrees;
    return 2.0f * cutoff * kDegreesToRadians;
}

// A spot light when the exponent is not 0, else a point light when w is exactly 1, else a
// directional light shining away from its position vector.
platform::RenderLight DeviceLight(const CLightSource& source, float scale)
{
    platform::RenderLight light;
    if (source.spotExponent != 0.0f)
    {
        light.type = platform::RenderLightType::Spot;
        light.position = {source.position[0], source.position[1], source.position[2]};
        light.direction = {source.direction[0], source.direction[1], source.direction[2]};
        // An exponent of 64 gives a falloff of 0.5, and 128 gives 0.
        light.falloff = 1.0f - source.spotExponent / 128.0f;
        light.theta = ConeRadians(source.spotCutoff);
        // Inner and outer angle are equal, so there is no soft rim between them. A cutoff of 45
        // degrees gives 90 degrees for both, about 1.571.
        light.phi = light.theta;
    }
    else if (source.position[3] == 1.0f)
    {
        light.type = platform::RenderLightType::Point;
        light.position = {source.position[0], source.position[1], source.position[2]};
    }
    else
    {
        light.type = platform::RenderLightType::Directional;
        light.direction = {-source.position[0], -source.position[1], -source.position[2]};
    }
    light.range = kDeviceRange;
    light.attenuation0 = source.constantAttenuation;
    light.attenuation1 = source.linearAttenuation;
    light.attenuation2 = source.quadraticAttenuation;
    light.diffuse = {scale * source.color[0], scale * source.color[1], scale * source.color[2],
                     scale * source.color[3]};
    return light;
}
} // namespace

CLightSet& CLightSet::operator=(const CLightSet& other)
{
    if (this == &other)
        return *this;
    std::copy(other.ambient, other.ambient + 4, ambient);
    // Clamped before the loop, so a count out of range cannot run past the arrays. Entries beyond
    // it keep their old values, and lightMultiplier and ambientMultiplier are not assigned here.
    count = std::clamp(other.count, 0, kMaxLights);
    for (int32_t i = 0; i < count; ++i)
    {
        lights[i] = other.lights[i];
        weights[i] = other.weights[i];
    }
    dominant = other.dominant;
    return *this;
}

void CLightSet::SetAmbient(const Vector& colour)
{
    SetAmbient(colour.x, colour.y, colour.z, colour.w);
}

Vector CLightSet::GetLightColor(int32_t index) const
{
    if (index < 0 || index >= count || lights[index] == nullptr)
        return Vector(0.0f, 0.0f, 0.0f, 0.0f);
    // A weight of 0.5 with a multiplier of 2 leaves the colour unchanged; the fourth component is
    // scaled too.
    const float scale = lightMultiplier * weights[index];
    const float* c = lights[index]->color;
    return Vector(c[0] * scale, c[1] * scale, c[2] * scale, c[3] * scale);
}

Vector CLightSet::GetAmbientColor() const
{
    return Vector(ambient[0] * ambientMultiplier, ambient[1] * ambientMultiplier,
                  ambient[2] * ambientMultiplier, ambient[3] * ambientMultiplier);
}

void CLightSet::ApplyToDevice() const
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    for (int32_t i = 0; i < count && i < kMaxLights; ++i)
    {
        if (lights[i] == nullptr)
            continue;
        // The slot number is the list index, so a null entry leaves its slot as it was and
        // DisableDeviceLights can switch off the same range.
        device->SetLight(uint32_t(i), DeviceLight(*lights[i], lightMultiplier * weights[i]));
        device->LightEnable(uint32_t(i), true);
    }
    platform::RenderMaterial material{};
    // White diffuse leaves the light colours unchanged. The ambient colour travels in the material
    // because DeviceLight sets none on the lights.
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    const Vector a = GetAmbientColor();
    material.ambient = {a.x, a.y, a.z, a.w};
    device->SetMaterial(material);
}

void CLightSet::DisableDeviceLights() const
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    for (int32_t i = 0; i < count && i < kMaxLights; ++i)
        device->LightEnable(uint32_t(i), false);
}

void CLightSet::ReadForShaders(ShaderLightSet& out) const
{
    out = ShaderLightSet();
    for (int32_t i = 0; i < count && i < kMaxLights; ++i)
    {
        const CLightSource* light = lights[i];
        if (light == nullptr)
            continue;
        // Entries are packed: with lights 0 and 2 present and 1 null, they land in 0 and 1. Reads
        // therefore go by i and writes by out.count.
        std::copy(light->position, light->position + 4, out.positions[out.count]);
        const Vector colour = GetLightColor(i);
        float* c = out.colors[out.count];
        c[0] = colour.x;
        c[1] = colour.y;
        c[2] = colour.z;
        c[3] = colour.w;
        float* a = out.attenuations[out.count];
        if (light->IsDirectional())
        {
            a[0] = 1.0f;
        }
        else
        {
            const float range = light->GetRange();
            a[0] = light->constantAttenuation;
            a[1] = light->linearAttenuation;
            a[2] = light->quadraticAttenuation;
            // A range of 50 gives 0.02; a range of 0 or less gives 0 instead of a division by
            // zero.
            a[3] = range > 0.0f ? 1.0f / range : 0.0f;
        }
        ++out.count;
    }
    const Vector a = GetAmbientColor();
    out.ambient[0] = a.x;
    out.ambient[1] = a.y;
    out.ambient[2] = a.z;
    out.ambient[3] = a.w;
    // The dominant light is handed over as stored, without lightMultiplier or a weight.
    std::copy(dominant.position, dominant.position + 4, out.dominantPosition);
    std::copy(dominant.color, dominant.color + 4, out.dominantColor);
    std::copy(dominant.attenuation, dominant.attenuation + 3, out.dominantAttenuation);
}
