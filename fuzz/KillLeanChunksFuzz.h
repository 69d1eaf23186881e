// What the silent-kill, lean, telekinesis and life-drain chunk target and its seed writer
// share: a character owning those controllers and walk, and an input's sections, one per
// controller ("skil", "lean", "tele", "drai"), each a chunk holding what that controller's
// serialize routine writes (the common chunks, then its own, with its object references).
#pragma once

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "movement/MovementKinds.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace fuzz
{
struct KillLeanScene
{
    KillLeanScene()
    {
        hero = std::make_unique<CBaseCharacterObject>();
        auto add = [&](std::unique_ptr<CMovementController> controller)
        { hero->MovementControllers.push_back(std::move(controller)); };
        add(std::make_unique<CWalkController>(hero.get()));
        add(std::make_unique<CSilentKillController>(hero.get()));
        add(std::make_unique<CLeanController>(hero.get()));
        add(std::make_unique<CTakeHealthController>(hero.get()));
        add(std::make_unique<CTeleportController>(hero.get()));
        std::sort(hero->MovementControllers.begin(), hero->MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
        kill = static_cast<CSilentKillController*>(hero->FindMovementController(MM_SILENTKILL));
        lean = static_cast<CLeanController*>(hero->FindMovementController(MM_LEAN));
        drain = static_cast<CTakeHealthController*>(hero->FindMovementController(MM_TAKEHEALTH));
        teleport = static_cast<CTeleportController*>(hero->FindMovementController(MM_TELEPORT));
    }
    ~KillLeanScene()
    {
        hero->CurrentMovementController = nullptr;
        hero->MovementControllers.clear();
    }
    KillLeanScene(const KillLeanScene&) = delete;
    KillLeanScene& operator=(const KillLeanScene&) = delete;

    CMovementController* Controller(int32_t section) const
    {
        CMovementController* controllers[] = {kill, lean, teleport, drain};
        return controllers[section];
    }
    static constexpr int32_t kSections = 4;

    std::unique_ptr<CBaseCharacterObject> hero;
    CSilentKillController* kill = nullptr;
    CLeanController* lean = nullptr;
    CTakeHealthController* drain = nullptr;
    CTeleportController* teleport = nullptr;
};

// Writes or reads (the chunk file's mode) every section at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeKillLeanSections(const KillLeanScene& scene)
{
    static const char* const kTags[KillLeanScene::kSections] = {"skil", "lean", "tele", "drai"};
    for (int32_t i = 0; i < KillLeanScene::kSections; ++i)
    {
        gChunkSaver.BeginChunk(kTags[i]);
        scene.Controller(i)->Serialize();
        gChunkSaver.EndChunk(kTags[i]);
    }
}
} // namespace fuzz
