// What the movement-kind chunk target and its seed writer share: one player character owning
// run, walk, the running jump, the player block and the fall, and an input's sections, one
// per reader (the jump, the block, the fall), each a chunk of its own holding what that
// controller's Serialize writes.
#pragma once

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"

#include <cstdint>
#include <memory>

namespace fuzz
{
// The character with its controllers sorted by id (the fall's name table resolves through
// the character's mesh, which has none here: every name answers -1).
struct MovementKindScene
{
    MovementKindScene()
    {
        character = std::make_unique<CBaseCharacterObject>();
        auto add = [&](std::unique_ptr<CMovementController> controller)
        { character->MovementControllers.push_back(std::move(controller)); };
        add(std::make_unique<CRunController>(character.get()));
        add(std::make_unique<CJumpRunController>(character.get()));
        add(std::make_unique<CWalkController>(character.get()));
        add(std::make_unique<CPlayerBlockController>(character.get()));
        add(std::make_unique<CFallController>(character.get()));
        jump = static_cast<CJumpRunController*>(character->FindMovementController(MM_JUMP));
        block = static_cast<CPlayerBlockController*>(character->FindMovementController(MM_BLOCK));
        fall = static_cast<CFallController*>(character->FindMovementController(MM_FALL));
        character->CurrentMovementController = character->FindMovementController(MM_RUN);
    }
    ~MovementKindScene()
    {
        character->CurrentMovementController = nullptr;
        character->MovementControllers.clear();
    }
    MovementKindScene(const MovementKindScene&) = delete;
    MovementKindScene& operator=(const MovementKindScene&) = delete;

    std::unique_ptr<CBaseCharacterObject> character;
    CJumpRunController* jump = nullptr;
    CPlayerBlockController* block = nullptr;
    CFallController* fall = nullptr;
};

// Writes or reads (the chunk file's direction) the three sections at the current level. A
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeMovementKindSections(MovementKindScene& scene)
{
    const struct
    {
        const char* tag;
        CMovementController* controller;
    } sections[] = {{"mkJP", scene.jump}, {"mkBL", scene.block}, {"mkFL", scene.fall}};
    for (const auto& section : sections)
    {
        gChunkSaver.BeginChunk(section.tag);
        section.controller->Serialize();
        gChunkSaver.EndChunk(section.tag);
    }
}
} // namespace fuzz
