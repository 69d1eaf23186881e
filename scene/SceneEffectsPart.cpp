// The installed maker of the scene's effects part.
#include "scene/SceneEffectsPart.h"

namespace
{

SceneEffectsPartMaker gSceneEffectsPartMaker = nullptr;

} // namespace

void SetSceneEffectsPartMaker(SceneEffectsPartMaker maker)
{
    gSceneEffectsPartMaker = maker;
}

SceneEffectsPartMaker GetSceneEffectsPartMaker()
{
    return gSceneEffectsPartMaker;
}

std::unique_ptr<ISceneEffectsPart> MakeSceneEffectsPart()
{
    return gSceneEffectsPartMaker != nullptr ? gSceneEffectsPartMaker() : nullptr;
}
