// What the fence and pipe chunk target and its seed writer share: a character with its
// fence, fence-jump, pipes and ghost-run controllers, and an input's sections, one per
// controller ("fenc", "fjmp", "pipe", "ghst"), each a chunk holding what that controller's
// serialize routine writes (the common chunks, then its own).
#pragma once

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"

#include <memory>

namespace fuzz
{
struct FencePipesScene
{
    FencePipesScene()
    {
        hero = std::make_unique<CBaseCharacterObject>();
        fence = std::make_unique<CFenceController>(hero.get());
        fenceJump = std::make_unique<CFenceJumpController>(hero.get());
        pipes = std::make_unique<CPipesController>(hero.get());
        ghostRun = std::make_unique<CGhostRunController>(hero.get());
    }
    CMovementController* Controller(int32_t section) const
    {
        CMovementController* controllers[] = {fence.get(), fenceJump.get(), pipes.get(), ghostRun.get()};
        return controllers[section];
    }
    static constexpr int32_t kSections = 4;

    std::unique_ptr<CBaseCharacterObject> hero;
    std::unique_ptr<CFenceController> fence;
    std::unique_ptr<CFenceJumpController> fenceJump;
    std::unique_ptr<CPipesController> pipes;
    std::unique_ptr<CGhostRunController> ghostRun;
};

// Writes or reads (the chunk file's mode) every section at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeFencePipesSections(const FencePipesScene& scene)
{
    static const char* const kTags[FencePipesScene::kSections] = {"fenc", "fjmp", "pipe", "ghst"};
    for (int32_t i = 0; i < FencePipesScene::kSections; ++i)
    {
        gChunkSaver.BeginChunk(kTags[i]);
        scene.Controller(i)->Serialize();
        gChunkSaver.EndChunk(kTags[i]);
    }
}
} // namespace fuzz
