// The kinds of the effect lists that hand their work to the world: "light" (a temporary
// point light), "hit-mark" (a decal chosen by the surface material), "quake" and
// "shock-camera" (the camera's quake and back-shock).
#include "effects/EffectElementKinds.h"

CEffectElement* MakeLightElement()
{
    return nullptr;
}

CEffectElement* MakeHitMarkElement()
{
    return nullptr;
}

CEffectElement* MakeQuakeElement()
{
    return nullptr;
}

CEffectElement* MakeShockCameraElement()
{
    return nullptr;
}

void LoadHitMarkEffectResources(const char*) {}
