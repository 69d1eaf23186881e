// CLightSet: turning the held lights into fixed-function device lights.
#include "effects/LightSet.h"

#include "effects/LightSource.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"

#include <numbers>

namespace lightsetdevice
{
// Turns a chosen light set into fixed-function device state. ApplyToDevice converts each held
// light to a platform light, scaled by its weight, and puts the ambient colour in the material;
// DisableDeviceLights is its counterpart. Both go by the set's count, so the count must not shrink
// between the two calls, or a device light stays on.
constexpr float kDeviceRange = 1000000.0f;

// Doubles the angle from the axis into the full cone: 45 degrees gives pi / 2, while 180 is cut to
// 90 and gives pi.
float ConeRadians(float degrees)
{
    // A cone of 180 degrees or more lights every direction.
    const float cutoff = degrees >= 180.0f ? 90.0f : degrees;
    return 2.0f * cutoff * std::numbers::pi_v<float> / 180.0f;
}

platform::RenderLight DeviceLight(const CLightSource& source, float scale)
{
    platform::RenderLight light;
    if (source.IsDirectional())
    {
        light.type = platform::RenderLightType::Directional;
        light.direction = {source.direction[0], source.direction[1], source.direction[2]};
    }
    else if (source.spotAngle < 180.0f)
    {
        light.type = platform::RenderLightType::Spot;
        light.position = {source.position[0], source.position[1], source.position[2]};
        light.direction = {source.direction[0], source.direction[1], source.direction[2]};
        light.falloff = source.falloff;
        light.theta = ConeRadians(source.spotAngle);
        light.phi = ConeRadians(source.spotOuterAngle);
    }
    else
    {
        light.type = platform::RenderLightType::Point;
        light.position = {source.position[0], source.position[1], source.position[2]};
    }
    // The light's own range is not sent; CLightSelection::Weight already gives a light beyond it
    // weight 0.
    light.range = kDeviceRange;
    light.attenuation0 = source.attenuation[0];
    light.attenuation1 = source.attenuation[1];
    light.attenuation2 = source.attenuation[2];
    light.diffuse = {scale * source.color[0], scale * source.color[1], scale * source.color[2],
                     scale * source.intensity};
    return light;
}
} // namespace lightsetdevice

void CLightSet::ApplyToDevice() const
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    for (int32_t i = 0; i < count && i < kMaxLights; ++i)
    {
        // A null slot leaves its device light as it was.
        if (lights[i] == nullptr)
            continue;
        // Multiplier 1 scales the lights and multiplier 0 the ambient: 0.5 with a weight of 0.8
        // scales the colour by 0.4.
        device->SetLight(uint32_t(i), lightsetdevice::DeviceLight(*lights[i], multipliers[1] * weights[i]));
        device->LightEnable(uint32_t(i), true);
    }
    platform::RenderMaterial material{};
    // White, so the material leaves the light colours unchanged.
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {multipliers[0] * ambient[0], multipliers[0] * ambient[1], multipliers[0] * ambient[2],
                        multipliers[0] * ambient[3]};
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
