// The installed maker of the scene's world part.
#include "scene/SceneWorldPart.h"

namespace
{

SceneWorldPartMaker gSceneWorldPartMaker = nullptr;

} // namespace

void SetSceneWorldPartMaker(SceneWorldPartMaker maker)
{
    gSceneWorldPartMaker = maker;
}

SceneWorldPartMaker GetSceneWorldPartMaker()
{
    return gSceneWorldPartMaker;
}

std::unique_ptr<ISceneWorldPart> MakeSceneWorldPart()
{
    return gSceneWorldPartMaker != nullptr ? gSceneWorldPartMaker() : nullptr;
}
