// The savegame chunks of items, ammunition modules, weapons and a player's weapon actions:
// the input is a chunk file whose sections (fuzz/WeaponChunksFuzz.h) are read by a plain item,
// a module, a weapon and each of the nine actions, in a fresh scene, as a savegame load reads
// them; the object ids they name then become the scene's objects. What was accepted must hold
// together: a loaded module is a module, a weapon to draw a weapon, a previous action one of
// the character's own. It is written out and read into another fresh scene, which must write
// the same bytes again; then the weapon answers its questions and each action takes a frame.
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/WeaponChunksFuzz.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/FrameClock.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
// Object ids above this read as none, as a savegame's limit makes them.
constexpr int32_t kIdLimit = 6000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "weapon_chunks: %s\n", what);
    std::abort();
}

// Reads the sections into a fresh scene and resolves their ids; false when the bytes are no
// chunk file at all.
bool Load(fuzz::WeaponChunkScene& scene, std::vector<uint8_t>& bytes)
{
    scene = fuzz::MakeWeaponChunkScene();
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    gChunkSaver.SetIdLimit(kIdLimit);
    fuzz::SerializeWeaponChunkSections(scene, ChunkSaver::MODE_READ);
    gChunkSaver.Close();
    fuzz::ResolveWeaponChunkReferences(scene);
    return true;
}

std::vector<uint8_t> Save(const fuzz::WeaponChunkScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeWeaponChunkSections(scene, ChunkSaver::MODE_WRITE);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

void CheckLinks(const fuzz::WeaponChunkScene& scene)
{
    if (const CWeaponModuleObject* loaded = scene.rifle->GetCurrentAmmo();
        loaded != nullptr && (loaded->GetType() & TYPE_WEAPON_MODULE) == 0)
        Fail("the weapon's loaded module is no module");
    for (int32_t id = 0; id < 9; ++id)
    {
        const CWeaponAction* action = scene.hero->FindWeaponAction(id);
        if (action == nullptr)
            continue;
        const CWeaponAction* previous = action->PreviousAction;
        if (previous != nullptr && scene.hero->FindWeaponAction(previous->ActionId) != previous)
            Fail("a previous action is not one of the character's");
        const CWeaponObject* toDraw = action->GetWeaponToDraw();
        if (toDraw != nullptr && (toDraw->GetType() & TYPE_WEAPON) == 0)
            Fail("the weapon to draw is no weapon");
    }
}

void Exercise(const fuzz::WeaponChunkScene& scene)
{
    CWeaponObject* rifle = scene.rifle;
    volatile float sink =
        rifle->GetCurrentAccuracy(25.0f) + rifle->GetMinimalAccuracy() + rifle->GetDamage() +
        rifle->GetRange() + rifle->GetReloadingProgress() + rifle->GetTimeSinceAttack() +
        static_cast<float>(int64_t{rifle->ReadyToShoot()} + rifle->InAttackDelay() + rifle->IdleTargetingActive() +
                           rifle->HasAmmo(false) + rifle->VisibleInInventory() + scene.clip->GetGroupCount() +
                           scene.gem->VisibleInInventory());
    (void)sink;
    int32_t count = 3;
    rifle->ConsumeBullets(count, scene.hero);
    rifle->MarkShot(0.25f, true, false);
    rifle->TryToLoadAmmo(true);
    // The frame after the load: each action in turn is current and takes one step.
    gFrameClock.CurrentFrameTime = CGameTime(100.0);
    for (int32_t id = 0; id < 9; ++id)
    {
        CWeaponAction* action = scene.hero->FindWeaponAction(id);
        if (action == nullptr)
            continue;
        scene.hero->CurrentWeaponAction = action;
        action->Update(0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::srand(1);
    std::vector<uint8_t> input(data, data + size);
    fuzz::WeaponChunkScene scene;
    if (!Load(scene, input))
        return 0;
    CheckLinks(scene);
    std::vector<uint8_t> saved = Save(scene);

    fuzz::WeaponChunkScene again;
    if (!Load(again, saved))
        Fail("a written chunk file cannot be read");
    CheckLinks(again);
    if (Save(again) != saved)
        Fail("what a load accepted does not write the same bytes after a second load");
    Exercise(again);
    return 0;
}
