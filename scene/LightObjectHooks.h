// LightObjectHooks: what the world asks of the light object that owns a light record: the
// record of an object that is a light, the owner's dynamic light mode and whether the owner
// lights anything while the game runs. effects/ installs them at start-up; until then no
// object is a light, every mode is "Always" and no light is a run-time light.
#pragma once

#include <cstdint>

class CBaseObject;
class CLightSource;

// Light_mode and Dynamic_light_mode: how the scene parameter boxes weigh a light.
constexpr int32_t LIGHT_MODE_ALWAYS = 0;
constexpr int32_t LIGHT_MODE_INSIDE_BOXES = 1;
constexpr int32_t LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE = 2;

struct LightObjectHooks
{
    // The light record of a light object; null for any other object.
    CLightSource* (*recordOf)(CBaseObject& object) = nullptr;
    // The owning light object's Dynamic_light_mode.
    int32_t (*dynamicLightMode)(const CLightSource& record) = nullptr;
    // Whether the owning light object is one the game lights with (any run-time switch on).
    bool (*isRuntimeLight)(const CLightSource& record) = nullptr;
};

// Installs the hooks; a default-made set uninstalls them.
void SetLightObjectHooks(const LightObjectHooks& hooks);

// The hooks' answers, or the "nothing installed" ones.
namespace lightobjects
{
CLightSource* RecordOf(CBaseObject& object);
// "Always" for a record without an owner.
int32_t DynamicLightMode(const CLightSource& record);
// False for a record without an owner.
bool IsRuntimeLight(const CLightSource& record);
} // namespace lightobjects
