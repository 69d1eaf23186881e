// The world's hooks into light objects, unset until start-up installs them.
#include "scene/LightObjectHooks.h"

#include "scene/LightSource.h"

namespace
{
LightObjectHooks gHooks;
} // namespace

void SetLightObjectHooks(const LightObjectHooks& hooks)
{
    gHooks = hooks;
}

namespace lightobjects
{
CLightSource* RecordOf(CBaseObject& object)
{
    return gHooks.recordOf ? gHooks.recordOf(object) : nullptr;
}

int32_t DynamicLightMode(const CLightSource& record)
{
    return gHooks.dynamicLightMode && record.owner ? gHooks.dynamicLightMode(record) : LIGHT_MODE_ALWAYS;
}

bool IsRuntimeLight(const CLightSource& record)
{
    return gHooks.isRuntimeLight && record.owner && gHooks.isRuntimeLight(record);
}
} // namespace lightobjects
