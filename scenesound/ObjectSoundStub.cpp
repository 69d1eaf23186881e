// CObjectSoundStub: placement from the owner, the animation slots, the template link with
// the protected ways the sound thread reaches the template, and the room lookup.
#include "scenesound/ObjectSoundStub.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/TestBoxObject.h"

#include <cstdio>
#include <mutex>

namespace objectsoundstub
{
// The owner's own bounding box centre, carried to world space as a point.
CVector3 OwnerCentre(CBaseObject& owner)
{
    CBoundingBox box;
    owner.GetMyBoundingBox(box);
    CVector3 centre(0.0f, 0.0f, 0.0f);
    if (box.min.x <= box.max.x)
        centre = CVector3((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                          (box.min.z + box.max.z) * 0.5f);
    const Matrix& m = owner.renderMatrix;
    return CVector3(centre.x * m.m[0][0] + centre.y * m.m[1][0] + centre.z * m.m[2][0] + m.m[3][0],
                    centre.x * m.m[0][1] + centre.y * m.m[1][1] + centre.z * m.m[2][1] + m.m[3][1],
                    centre.x * m.m[0][2] + centre.y * m.m[1][2] + centre.z * m.m[2][2] + m.m[3][2]);
}
} // namespace objectsoundstub

CObjectSoundStub::CObjectSoundStub(CBaseObject* owner)
{
    if (owner == nullptr)
        return;
    HasOwner = true;
    Owner.store(owner);
    std::snprintf(OwnerName, sizeof(OwnerName), "%s", owner->Name);
    CBaseTemplate* ownerTemplate = owner->GetTemplate();
    TemplateLink.Set(ownerTemplate);
    SetPosition(objectsoundstub::OwnerCentre(*owner));
    if ((owner->GetType() & TYPE_TEST_SPHERE) != 0)
    {
        // A sphere is heard as far as it reaches.
        const auto* sphere = dynamic_cast<const CTestBoxObject*>(owner);
        Range.store(sphere ? sphere->Size[0] : 0.0f);
        SmallRangePercent.store(20.0f);
    }
    else if (ownerTemplate)
    {
        Range.store(ownerTemplate->Sound_range);
        SmallRangePercent.store(ownerTemplate->Sound_small_range_in_perc);
    }
}

void CObjectSoundStub::UpdatePositionFromOwner(CBaseObject* owner)
{
    if (owner)
        SetPosition(objectsoundstub::OwnerCentre(*owner));
}

int32_t CObjectSoundStub::SetAnimationSound(CBaseObject* owner, int32_t slotIndex, const CGameTime& startTime,
                                            bool looping, bool keep, float length)
{
    int32_t stubSlot = -1;
    for (int32_t i = 0; i < kAnimationSlots; ++i)
    {
        const int32_t held = AnimationSounds[i].Slot.load();
        if (held == -1 || held == slotIndex)
        {
            stubSlot = i;
            break;
        }
    }
    if (stubSlot < 0 || owner == nullptr)
        return stubSlot;
    const auto* meshTemplate = dynamic_cast<const CMeshTemplate*>(owner->GetTemplate());
    if (meshTemplate == nullptr || !meshTemplate->HasAnimationSlot(slotIndex))
        return stubSlot;
    const int32_t keysSlot = meshTemplate->GetAnimationSlots()[slotIndex]->GetSoundKeysSlot();
    AnimationSoundSlot& slot = AnimationSounds[stubSlot];
    if (!keep && keysSlot >= 0 && keysSlot != slot.KeysSlot.load())
    {
        ConsolePrint("%s: animationData[i].animationRestartFlag=true;\n", owner->Name);
        slot.Restart.store(true);
    }
    slot.Slot.store(slotIndex);
    slot.KeysSlot.store(keysSlot);
    slot.StartTime.store(startTime.GetTicks());
    slot.Length.store(CGameTime::TicksFromSeconds(length));
    slot.Looping.store(looping);
    return stubSlot;
}

void CObjectSoundStub::OnTemplateChanged(CBaseTemplate* newTemplate)
{
    TemplateLink.Set(newTemplate);
    ClearAnimationSounds();
}

CMeshTemplate* CObjectSoundStub::LockTemplate()
{
    // The handle's target is read and locked under the handles' lock: a template being
    // deleted clears its handles under the same lock before it frees anything, and then
    // waits for a sound-thread lock taken before that.
    std::lock_guard<std::mutex> handles(CTemplateHandle::ChainMutex());
    auto* meshTemplate = dynamic_cast<CMeshTemplate*>(TemplateLink.Get());
    if (meshTemplate == nullptr || !meshTemplate->TryLockResourcesForSound())
        return nullptr;
    return meshTemplate;
}

void CObjectSoundStub::UnlockTemplate(CMeshTemplate* meshTemplate)
{
    if (meshTemplate)
        meshTemplate->UnlockResourcesForSound();
}

bool CObjectSoundStub::GetSpeechSettings(float& volumeMultiplicator, bool& speech3D) const
{
    std::lock_guard<std::mutex> handles(CTemplateHandle::ChainMutex());
    const CBaseTemplate* tmpl = TemplateLink.Get();
    if (tmpl == nullptr)
        return false;
    volumeMultiplicator = tmpl->Speech_volume_multiplicator;
    const auto* character = dynamic_cast<const CBaseCharacterTemplate*>(tmpl);
    speech3D = character != nullptr && character->Speech_3D_positioning != 0;
    return true;
}

void UpdateSoundStubEnvironment(CSoundStub& stub)
{
    int32_t environment = 0;
    if (gObjectManager)
    {
        if (const CTestBoxObject* room = gObjectManager->FindRoomBoxAtPoint(stub.GetPosition(), true))
            environment = room->GetEAXEnvironment();
    }
    stub.SetEnvironment(environment);
}

void InstallObjectSoundStubs()
{
    SceneSoundHooks hooks;
    hooks.makeStub = [](CBaseObject* owner) -> CSceneSoundStub* { return new CObjectSoundStub(owner); };
    hooks.updateEnvironment = &UpdateSoundStubEnvironment;
    SetSceneSoundHooks(hooks);
}
