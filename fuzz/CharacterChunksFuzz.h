// What the character-chunk target and its seed writer share: a scene with a player character
// (its controllers and weapon actions made), an NPC and a weapon, each under a fixed id, and
// an input's sections, one per character: the player's, then the NPC's, each a chunk of its
// own holding what the character's serialize routine writes.
#pragma once

#include <cstdint>

class CBaseCharacterObject;
class CWeaponObject;

namespace fuzz
{
struct CharacterChunkScene
{
    CBaseCharacterObject* hero = nullptr;
    CBaseCharacterObject* guard = nullptr;
    CWeaponObject* rifle = nullptr;
};

// An empty scene (fuzz::InitSceneArea) with the objects made afresh from templates the
// template manager keeps (registered on the first call); every object keeps the same id in
// every scene, so ids written by the seed writer name the same objects in the target. Both
// characters are on the Characters list, the player on PlayerCharacters.
CharacterChunkScene MakeCharacterChunkScene();

// Writes (mode 0) or reads (mode 1) both sections in gChunkSaver at its current level. A
// section missing from the input still runs its reader, as an older savegame would.
void SerializeCharacterChunkSections(const CharacterChunkScene& scene, int32_t mode);

// After reading: the object ids queued by the characters' own chunks become the scene's
// objects, as a savegame's fix-ups make them, and the manager checks its lists as a savegame
// load ends. The ids of the base and mesh chunks are left alone (only the character's reader
// is under test).
void ResolveCharacterChunkReferences(const CharacterChunkScene& scene);
} // namespace fuzz
