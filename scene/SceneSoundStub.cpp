// The hooks of scene emitters, installed at start-up by the object sounds.
#include "scene/SceneSoundStub.h"

namespace
{
SceneSoundHooks gSceneSoundHooks;
} // namespace

void SetSceneSoundHooks(const SceneSoundHooks& hooks)
{
    gSceneSoundHooks = hooks;
}

CSceneSoundStub* MakeSceneSoundStub(CBaseObject* owner)
{
    if (gSceneSoundHooks.makeStub != nullptr)
        return gSceneSoundHooks.makeStub(owner);
    return new CSceneSoundStub();
}

void UpdateSceneSoundEnvironment(CSoundStub& stub)
{
    if (gSceneSoundHooks.updateEnvironment != nullptr)
        gSceneSoundHooks.updateEnvironment(stub);
}
