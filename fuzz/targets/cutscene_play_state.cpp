// A cutscene's play state as a savegame keeps it for a dialog ("dblk": the timeline state,
// then the links to the objects its actions made), read into a cutscene of two weapon
// changes over a fresh scene holding a weapon and a plain object; the cutscene then ends,
// deleting what its actions took back.
#include "characters/WeaponObject.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "scene/ObjectManager.h"

#include <memory>
#include <vector>

namespace
{
// The ids the savegame links may name.
constexpr int32_t kWeaponId = 5;
constexpr int32_t kPlainId = 6;
constexpr int32_t kIdLimit = 16;

void Place(CBaseObject* object, int32_t id)
{
    gObjectManager->rootObject->AddChild(object);
    object->SetID(id);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InitSceneArea();
    Place(new CWeaponObject(), kWeaponId);
    Place(new CBaseObject(), kPlainId);
    auto cutscene = std::make_unique<CCutscene>(true);
    for (int32_t i = 0; i < 2; ++i)
    {
        auto change = std::make_unique<CCutsceneActionChangeWeapon>(cutscene.get());
        change->SetActorName("Hero");
        cutscene->AddAction(std::move(change));
    }
    std::vector<uint8_t> bytes(data, data + size);
    ChunkSaver reader;
    if (reader.OpenMemory(ChunkSaver::MODE_READ, bytes))
    {
        reader.SetIdLimit(kIdLimit);
        cutscene->SerializeState(reader, 1);
        reader.Close();
    }
    cutscene.reset();
    return 0;
}
