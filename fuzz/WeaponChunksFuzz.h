// What the weapon-chunk target and its seed writer share: a scene with a player character
// that carries its nine weapon actions, a weapon, two ammunition modules and a plain item,
// each object under a fixed id, and an input's sections, one per reader: the item, the
// loaded module, the weapon, then every action in id order, each section a chunk of its own
// holding what that object's or action's serialize routine writes.
#pragma once

#include <cstdint>

class CBaseCharacterObject;
class CItemObject;
class CWeaponModuleObject;
class CWeaponObject;
class CWeaponModuleTemplate;

namespace fuzz
{
struct WeaponChunkScene
{
    CBaseCharacterObject* hero = nullptr;
    CWeaponObject* rifle = nullptr;
    // The module the rifle loads, and one of another kind.
    CWeaponModuleObject* clip = nullptr;
    CWeaponModuleObject* drum = nullptr;
    CItemObject* gem = nullptr;
    const CWeaponModuleTemplate* drumTemplate = nullptr;
};

// An empty scene (fuzz::InitSceneArea) with the objects made afresh from templates the
// template manager keeps (registered on the first call); every object keeps the same id in
// every scene, so ids written by the seed writer name the same objects in the target.
WeaponChunkScene MakeWeaponChunkScene();

// Writes (mode 0) or reads (mode 1) every section in gChunkSaver at its current level. A
// section missing from the input still runs its reader, as an older savegame would.
void SerializeWeaponChunkSections(const WeaponChunkScene& scene, int32_t mode);

// After reading: the object ids queued by the sections' readers become the scene's objects,
// as a savegame's fix-ups make them, and the objects finish their load. The ids of the base
// and mesh chunks (parent, mount, list links) are left alone: the tree is not rebuilt here,
// only the new readers are under test.
void ResolveWeaponChunkReferences(const WeaponChunkScene& scene);
} // namespace fuzz
