// The savegame chunks of characters: the input is a chunk file whose sections
// (fuzz/CharacterChunksFuzz.h) are read by a player character and an NPC, in a fresh scene, as
// a savegame load reads them; the object ids they name then become the scene's objects and
// the manager checks its lists. What was accepted must hold together: the Characters and
// PlayerCharacters lists are sound, the current controller and weapon action are the
// character's own, channel slots and targetting keys lie inside the template's slots, the
// blended table fits the skeleton. It is written out and read into another fresh scene, which
// must write the same bytes again; then each character smooths its aim and takes a frame.
#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "files/ChunkSaver.h"
#include "fuzz/CharacterChunksFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "mesh/MeshTemplate.h"
#include "movement/MovementController.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
// Object ids above this read as none, as a savegame's limit makes them.
constexpr int32_t kIdLimit = 7000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "character_chunks: %s\n", what);
    std::abort();
}

bool Load(fuzz::CharacterChunkScene& scene, std::vector<uint8_t>& bytes)
{
    // The restore animates each character once, and its aim takes one smoothing step of the
    // frame's length: a load takes no game time, so that step is zero and leaves the aim
    // where the file put it, as a second load must find it again.
    gFrameClock.CurrentFrameElapsedTime = 0.0f;
    scene = fuzz::MakeCharacterChunkScene();
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    gChunkSaver.SetIdLimit(kIdLimit);
    fuzz::SerializeCharacterChunkSections(scene, ChunkSaver::MODE_READ);
    gChunkSaver.Close();
    fuzz::ResolveCharacterChunkReferences(scene);
    // The aim's spring moves an aim that lies within a millionth of a degree of its target
    // even in no time (it rests a degree off), so every restore would move such an aim
    // again. Each character is put on its target here and takes that step at once: the
    // aim then stays put through the next load's step, and the rest of its state still
    // travels both ways.
    for (CBaseCharacterObject* character : {scene.hero, scene.guard})
    {
        CTargettingState& aim = character->TargettingState;
        aim.CurrentAim = aim.TargetAim;
        aim.PreviousAim = aim.TargetAim;
        character->UpdateAimSmoothing();
    }
    return true;
}

std::vector<uint8_t> Save(const fuzz::CharacterChunkScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeCharacterChunkSections(scene, ChunkSaver::MODE_WRITE);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

// Both ways through a list of characters: every member flagged, each back link the one
// before, the manager's last the end, no member twice.
template <typename Next, typename Prev, typename Flag>
void CheckList(CSceneCharacter* first, CSceneCharacter* last, Next next, Prev prev, Flag flag,
               const char* name)
{
    std::unordered_set<const CSceneCharacter*> seen;
    const CSceneCharacter* before = nullptr;
    for (CSceneCharacter* member = first; member != nullptr; member = next(member))
    {
        if (!seen.insert(member).second || flag(member) == 0 || prev(member) != before)
            Fail(name);
        before = member;
    }
    if (before != last)
        Fail(name);
}

void CheckCharacter(const CBaseCharacterObject* character)
{
    if (character->CurrentMovementController != nullptr &&
        character->FindMovementController(character->CurrentMovementController->id) !=
            character->CurrentMovementController)
        Fail("the current controller is not one of the character's");
    if (character->CurrentWeaponAction != nullptr &&
        character->FindWeaponAction(character->CurrentWeaponAction->ActionId) !=
            character->CurrentWeaponAction)
        Fail("the current weapon action is not one of the character's");
    const CMeshTemplate* meshTemplate = character->GetMeshTemplate();
    const int32_t slots = meshTemplate != nullptr ? meshTemplate->GetAnimationSlots().GetCount() : 0;
    for (int32_t slot : character->ChannelAnimSlot)
        if (slot < -1 || slot >= slots)
            Fail("a channel slot lies outside the template's slots");
    for (const CBlendedAnimationRecord& record : character->BlendedAnimations)
        if (record.Key < -1 || record.Key >= slots)
            Fail("a targetting key lies outside the template's slots");
    if (character->BlendedAnimationTable != nullptr &&
        (character->BlendedAnimationTable->Count < 0 ||
         character->BlendedAnimationTable->Count > MAX_HIERARCHY_SIZE))
        Fail("the blended table does not fit the skeleton arrays");
}

void Check(const fuzz::CharacterChunkScene& scene)
{
    CheckList(
        gObjectManager->Characters_first, gObjectManager->Characters_last,
        [](CSceneCharacter* c) { return c->Characters_next; },
        [](CSceneCharacter* c) { return c->Characters_prev; },
        [](CSceneCharacter* c) { return c->IsOnCharactersList; }, "the Characters list is not sound");
    CheckList(
        gObjectManager->PlayerCharacters_first, gObjectManager->PlayerCharacters_last,
        [](CSceneCharacter* c) { return c->PlayerCharacters_next; },
        [](CSceneCharacter* c) { return c->PlayerCharacters_prev; },
        [](CSceneCharacter* c) { return c->IsOnPlayerCharactersList; },
        "the PlayerCharacters list is not sound");
    CheckCharacter(scene.hero);
    CheckCharacter(scene.guard);
}

void Exercise(const fuzz::CharacterChunkScene& scene)
{
    gFrameClock.CurrentFrameTime = CGameTime(100.0);
    gFrameClock.CurrentFrameElapsedTime = 0.02f;
    for (CBaseCharacterObject* character : {scene.hero, scene.guard})
    {
        character->UpdateAimSmoothing();
        volatile bool flying = character->IsFlying();
        (void)flying;
        if (character->CurrentWeaponAction != nullptr)
            character->CurrentWeaponAction->Update(0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::srand(1);
    std::vector<uint8_t> input(data, data + size);
    fuzz::CharacterChunkScene scene;
    if (!Load(scene, input))
        return 0;
    Check(scene);
    std::vector<uint8_t> saved = Save(scene);

    fuzz::CharacterChunkScene again;
    if (!Load(again, saved))
        Fail("a written chunk file cannot be read");
    Check(again);
    const std::vector<uint8_t> second = Save(again);
    if (second != saved)
    {
        size_t at = 0;
        while (at < saved.size() && at < second.size() && saved[at] == second[at])
            ++at;
        std::fprintf(stderr, "character_chunks: the bytes part at offset %zu of %zu and %zu\n", at,
                     saved.size(), second.size());
        Fail("what a load accepted does not write the same bytes after a second load");
    }
    Exercise(again);
    return 0;
}
