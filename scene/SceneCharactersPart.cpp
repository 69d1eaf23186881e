// The installed maker of the scene's characters part.
#include "scene/SceneCharactersPart.h"

namespace
{

// Keeps the one installed maker, from which each object manager builds its characters part; with
// no maker installed the result is null, which callers must expect.
SceneCharactersPartMaker gSceneCharactersPartMaker = nullptr;

} // namespace

void SetSceneCharactersPartMaker(SceneCharactersPartMaker maker)
{
    gSceneCharactersPartMaker = maker;
}

SceneCharactersPartMaker GetSceneCharactersPartMaker()
{
    return gSceneCharactersPartMaker;
}

std::unique_ptr<ISceneCharactersPart> MakeSceneCharactersPart(CObjectManager& manager)
{
    return gSceneCharactersPartMaker != nullptr ? gSceneCharactersPartMaker(manager) : nullptr;
}
