// The weapon-chunk scene of fuzz/WeaponChunksFuzz.h.
#include "fuzz/WeaponChunksFuzz.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "files/ChunkSaver.h"
#include "fuzz/ChunkSceneSupport.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SavegameProcedure.h"
#include "scene/TemplateManager.h"

#include <cstdio>
#include <memory>

namespace fuzz
{
namespace
{
// Template ids after those of the scene area.
enum : int32_t
{
    kHeroTemplate = 70,
    kRifleTemplate,
    kClipTemplate,
    kDrumTemplate,
    kGemTemplate,
};

// Object ids, above anything an empty scene hands out.
enum : int32_t
{
    kHeroId = 5001,
    kRifleId,
    kClipId,
    kDrumId,
    kGemId,
};

// Tags pair by index with the objects array in SerializeWeaponChunkSections: "item" is the gem,
// "modu" the clip, "weap" the rifle. Reordering one list without the other hands a section to the
// wrong reader.
const char* const kSections[] = {"item", "modu", "weap"};
// Indexed by weapon action id, so the nine entries must match the loop bound in
// SerializeWeaponChunkSections.
const char* const kActionSections[] = {"act0", "act1", "act2", "act3", "act4",
                                       "act5", "act6", "act7", "act8"};

void RegisterTemplates()
{
    // The templates outlive a scene, so the flag keeps later scenes from registering the same ids
    // again.
    static bool done = false;
    if (done)
        return;
    done = true;
    AddReadyTemplate<CBaseCharacterTemplate>(kHeroTemplate, "hero_fz", "hero_fz.tpl")->Player_character = 1;
    CWeaponTemplate* rifle = AddReadyTemplate<CWeaponTemplate>(kRifleTemplate, "rifle_fz", "rifle_fz.tpl");
    // Holds the letters of both modules below, "A" of the clip and "B" of the drum.
    std::snprintf(rifle->Ammo_types, sizeof(rifle->Ammo_types), "%s", "AB");
    rifle->Time_to_use = 0.5f;
    rifle->Range = 40.0f;
    rifle->Series_min = 2;
    rifle->Series_max = 4;
    CWeaponModuleTemplate* clip =
        AddReadyTemplate<CWeaponModuleTemplate>(kClipTemplate, "clip_fz", "clip_fz.tpl");
    std::snprintf(clip->Ammo_type, sizeof(clip->Ammo_type), "%s", "A");
    clip->Size = 30;
    CWeaponModuleTemplate* drum =
        AddReadyTemplate<CWeaponModuleTemplate>(kDrumTemplate, "drum_fz", "drum_fz.tpl");
    std::snprintf(drum->Ammo_type, sizeof(drum->Ammo_type), "%s", "B");
    drum->Size = 100;
    drum->Infinite_number = 1;
    AddReadyTemplate<CItemTemplate>(kGemTemplate, "gem_fz", "gem_fz.tpl");
}

} // namespace

WeaponChunkScene MakeWeaponChunkScene()
{
    // The area comes first, then the templates, then the objects, since each object is placed by
    // its template id.
    InitSceneArea();
    RegisterTemplates();
    WeaponChunkScene scene;
    // The hero is placed before the rest because the rifle, both modules and the gem take it as
    // their parent.
    auto* hero =
        PlaceWithId(new CBaseCharacterObject(), kHeroTemplate, gObjectManager->rootObject, "hero", kHeroId);
    AddToPlayerCharactersList(*gObjectManager, hero);
    // SerializeWeaponChunkSections looks the actions up on the hero, and an action not created by
    // then gets no section.
    hero->CreateWeaponActions();
    scene.hero = hero;
    scene.rifle = PlaceWithId(new CWeaponObject(), kRifleTemplate, hero, "rifle", kRifleId);
    scene.clip = PlaceWithId(new CWeaponModuleObject(), kClipTemplate, hero, "clip", kClipId);
    scene.drum = PlaceWithId(new CWeaponModuleObject(), kDrumTemplate, hero, "drum", kDrumId);
    scene.gem = PlaceWithId(new CItemObject(), kGemTemplate, hero, "gem", kGemId);
    scene.drumTemplate = scene.drum->GetModuleTemplate();
    return scene;
}

void SerializeWeaponChunkSections(const WeaponChunkScene& scene, int32_t mode)
{
    // The drum has no section of its own; it is in the scene for ids to refer to.
    CBaseObject* const objects[] = {scene.gem, scene.clip, scene.rifle};
    for (size_t i = 0; i < sizeof objects / sizeof objects[0]; ++i)
    {
        gChunkSaver.BeginChunk(kSections[i]);
        objects[i]->Serialize(mode);
        gChunkSaver.EndChunk(kSections[i]);
    }
    for (int32_t id = 0; id < 9; ++id)
    {
        CWeaponAction* action = scene.hero->FindWeaponAction(id);
        // A skipped id does not shift the others: without action 3, action 4 still uses "act4".
        if (action == nullptr)
            continue;
        gChunkSaver.BeginChunk(kActionSections[id]);
        action->Serialize(mode);
        gChunkSaver.EndChunk(kActionSections[id]);
    }
}

void ResolveWeaponChunkReferences(const WeaponChunkScene& scene)
{
    CBaseObject* const objects[] = {scene.gem, scene.clip, scene.rifle};
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        // True when the fix-up writes into the leading CMeshObject part of the gem, clip or rifle.
        // Fields past that size, and those of the actions, which are separate objects, are
        // resolved.
        bool inBase = false;
        for (const CBaseObject* object : objects)
            inBase = inBase || Inside(fixup.destination, object, sizeof(CMeshObject));
        // An id of -1 stands for no object and resolves to null without a lookup; 5003 finds the
        // clip.
        if (!inBase)
            ResolveChunkFixup(fixup, fixup.id != -1 ? gObjectManager->FindObjectByID(fixup.id) : nullptr);
    }
    // Released only after the loop, which walks the saver's own fix-up list. RestoreAfterLoad runs
    // last so that the objects see their resolved references.
    gChunkSaver.ReleaseLoadState();
    for (CBaseObject* object : objects)
        object->RestoreAfterLoad();
}
} // namespace fuzz
