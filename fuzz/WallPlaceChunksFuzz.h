// What the wall and place-object chunk target and its seed writer share: a character with
// its walk, roll, wall-cover and both place-object controllers, and an input's sections,
// one per read controller ("wall", "plhi", "pllo"), each a chunk holding what that
// controller's serialize routine writes (the common chunks, then its own).
#pragma once

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"
#include "movement/PhysicsJoint.h"

#include <memory>

namespace fuzz
{
struct WallPlaceScene
{
    WallPlaceScene()
    {
        hero = std::make_unique<CBaseCharacterObject>();
        walk = std::make_unique<CWalkController>(hero.get());
        roll = std::make_unique<CRollController>(hero.get());
        wall = std::make_unique<CWallWalkController>(hero.get());
        place = std::make_unique<CPlaceObjectController>(hero.get());
        placeLow = std::make_unique<CPlaceObjectLowController>(hero.get());
    }
    CMovementController* Controller(int32_t section) const
    {
        CMovementController* controllers[] = {wall.get(), place.get(), placeLow.get()};
        return controllers[section];
    }
    static constexpr int32_t kSections = 3;

    std::unique_ptr<CBaseCharacterObject> hero;
    std::unique_ptr<CWalkController> walk;
    std::unique_ptr<CRollController> roll;
    std::unique_ptr<CWallWalkController> wall;
    std::unique_ptr<CPlaceObjectController> place;
    std::unique_ptr<CPlaceObjectLowController> placeLow;
};

// Writes or reads (the chunk file's mode) every section at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeWallPlaceSections(const WallPlaceScene& scene)
{
    static const char* const kTags[WallPlaceScene::kSections] = {"wall", "plhi", "pllo"};
    for (int32_t i = 0; i < WallPlaceScene::kSections; ++i)
    {
        gChunkSaver.BeginChunk(kTags[i]);
        scene.Controller(i)->Serialize();
        gChunkSaver.EndChunk(kTags[i]);
    }
}
} // namespace fuzz
