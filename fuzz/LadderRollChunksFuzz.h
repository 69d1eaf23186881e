// What the special-movement chunk target and its seed writer share: a character with its
// ladder, ladder jump, roll and move-to-point controllers, and an input's sections, one per
// controller ("ladr", "ljmp", "roll", "mtop"), each a chunk holding what that controller's
// serialize routine writes (the common chunks, then its own).
#pragma once

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"

#include <memory>

namespace fuzz
{
struct LadderRollScene
{
    LadderRollScene()
    {
        hero = std::make_unique<CBaseCharacterObject>();
        ladder = std::make_unique<CLadderController>(hero.get());
        ladderJump = std::make_unique<CLadderJumpController>(hero.get());
        roll = std::make_unique<CRollController>(hero.get());
        mover = std::make_unique<CMoveToPointController>(hero.get());
    }
    CMovementController* Controller(int32_t section) const
    {
        CMovementController* controllers[] = {ladder.get(), ladderJump.get(), roll.get(), mover.get()};
        return controllers[section];
    }
    static constexpr int32_t kSections = 4;

    std::unique_ptr<CBaseCharacterObject> hero;
    std::unique_ptr<CLadderController> ladder;
    std::unique_ptr<CLadderJumpController> ladderJump;
    std::unique_ptr<CRollController> roll;
    std::unique_ptr<CMoveToPointController> mover;
};

// Writes or reads (the chunk file's mode) every section at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeLadderRollSections(const LadderRollScene& scene)
{
    static const char* const kTags[LadderRollScene::kSections] = {"ladr", "ljmp", "roll", "mtop"};
    for (int32_t i = 0; i < LadderRollScene::kSections; ++i)
    {
        gChunkSaver.BeginChunk(kTags[i]);
        scene.Controller(i)->Serialize();
        gChunkSaver.EndChunk(kTags[i]);
    }
}
} // namespace fuzz
