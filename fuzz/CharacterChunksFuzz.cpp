// The character-chunk scene of fuzz/CharacterChunksFuzz.h.
#include "fuzz/CharacterChunksFuzz.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "files/ChunkSaver.h"
#include "fuzz/ChunkSceneSupport.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SavegameProcedure.h"
#include "scene/TemplateManager.h"

#include <memory>
#include <vector>

namespace fuzz
{
// Named: the fuzz support files build as one unit, beside the weapon-chunk scene's own.
namespace characterchunks
{
// Template ids after those of the scene area and of the weapon-chunk scene.
enum : int32_t
{
    // The values count up from here, so the guard's template is 81 and the rifle's 82; a new id
    // goes at the end to keep these.
    kHeroTemplate = 80,
    kGuardTemplate,
    kRifleTemplate,
};

// Object ids, above anything an empty scene hands out.
enum : int32_t
{
    kHeroId = 6001,
    kGuardId,
    kRifleId,
};

// Indexed in step with the characters array in SerializeCharacterChunkSections: 0 is the hero's
// tag, 1 the guard's. Reordering one means reordering the other. The rifle has no section of its
// own.
const char* const kSections[] = {"plyr", "npc_"};

void RegisterTemplates()
{
    // Scenes may be made repeatedly in one process, but the three template ids are registered only
    // on the first call.
    static bool done = false;
    if (done)
        return;
    done = true;
    AddReadyTemplate<CBaseCharacterTemplate>(kHeroTemplate, "hero_cfz", "hero_cfz.tpl")->Player_character = 1;
    AddReadyTemplate<CBaseCharacterTemplate>(kGuardTemplate, "guard_cfz", "guard_cfz.tpl");
    AddReadyTemplate<CWeaponTemplate>(kRifleTemplate, "rifle_cfz", "rifle_cfz.tpl");
}

} // namespace characterchunks

CharacterChunkScene MakeCharacterChunkScene()
{
    InitSceneArea();
    characterchunks::RegisterTemplates();
    CharacterChunkScene scene;
    // Read after InitSceneArea, which has to come before anything is placed under the root.
    CBaseObject* root = gObjectManager->rootObject;
    scene.hero = PlaceWithId(new CBaseCharacterObject(), characterchunks::kHeroTemplate, root, "hero",
                             characterchunks::kHeroId);
    // Only the hero is made a player with movement controllers and weapon actions, so the two
    // sections cover differently equipped characters.
    scene.hero->SetPlayerCharacter(true);
    scene.hero->CreateMovementControllers();
    scene.hero->CreateWeaponActions();
    scene.guard = PlaceWithId(new CBaseCharacterObject(), characterchunks::kGuardTemplate, root, "guard",
                              characterchunks::kGuardId);
    // The parent is the hero, not the root, so the hero must be placed first.
    scene.rifle = PlaceWithId(new CWeaponObject(), characterchunks::kRifleTemplate, scene.hero, "rifle",
                              characterchunks::kRifleId);
    return scene;
}

void SerializeCharacterChunkSections(const CharacterChunkScene& scene, int32_t mode)
{
    CBaseCharacterObject* const characters[] = {scene.hero, scene.guard};
    for (size_t i = 0; i < sizeof characters / sizeof characters[0]; ++i)
    {
        gChunkSaver.BeginChunk(characterchunks::kSections[i]);
        characters[i]->Serialize(mode);
        gChunkSaver.EndChunk(characterchunks::kSections[i]);
    }
}

void ResolveCharacterChunkReferences(const CharacterChunkScene& scene)
{
    CBaseObject* const characters[] = {scene.hero, scene.guard};
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        // A fixup whose destination lies in the CMeshObject part of either character is left
        // unresolved here; the rest are resolved.
        bool inBase = false;
        for (const CBaseObject* object : characters)
            inBase = inBase || Inside(fixup.destination, object, sizeof(CMeshObject));
        // An id of -1 stands for no object and resolves to null without a lookup.
        if (!inBase)
            ResolveChunkFixup(fixup, fixup.id != -1 ? gObjectManager->FindObjectByID(fixup.id) : nullptr);
    }
    // Comes after the loop, which still walks the saver's fixups.
    gChunkSaver.ReleaseLoadState();
    std::vector<CBaseObject*> loaded;
    for (CBaseObject* object : characters)
    {
        object->RestoreAfterLoad();
        loaded.push_back(object);
    }
    // Runs once both characters are restored; the rifle is not in the list.
    gObjectManager->CheckListsAfterLoad(loaded);
}
} // namespace fuzz
