// CSoundStub: placement from the owner, occlusion and room, the animation slots and the
// protected ways the sound thread reaches the owner's template.
#include "sound/SoundStub.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/TwoSideLock.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "sound/SoundSource.h"
#include "world/TestBoxObject.h"

#include <cstdio>
#include <cstring>

std::atomic<int32_t> gSoundStubSerial{0};

namespace soundstub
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
} // namespace soundstub

CSoundStub::CSoundStub(CBaseObject* owner)
{
    Serial = gSoundStubSerial.fetch_add(1);
    if (owner == nullptr)
        return;
    HasOwner = true;
    Owner.store(owner);
    std::snprintf(OwnerName, sizeof(OwnerName), "%s", owner->Name);
    CBaseTemplate* ownerTemplate = owner->GetTemplate();
    TemplateLink.Set(ownerTemplate);
    m_position = soundstub::OwnerCentre(*owner);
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

CSoundStub::~CSoundStub()
{
    while (Sources)
        RemoveSource(Sources);
}

void CSoundStub::UpdatePositionFromOwner(CBaseObject* owner)
{
    if (owner)
        SetPosition(soundstub::OwnerCentre(*owner));
}

void CSoundStub::SetPosition(const CVector3& position)
{
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_position = position;
}

CVector3 CSoundStub::GetPosition() const
{
    std::lock_guard<std::mutex> lock(m_positionLock);
    return m_position;
}

void CSoundStub::SetOcclusion(int32_t off, float occlusion, float lfRatio, float roomRatio)
{
    const bool changed = OcclusionOff.load() != off || Occlusion.load() != occlusion ||
                         OcclusionLFRatio.load() != lfRatio || OcclusionRoomRatio.load() != roomRatio;
    OcclusionOff.store(off);
    Occlusion.store(occlusion);
    OcclusionLFRatio.store(lfRatio);
    OcclusionRoomRatio.store(roomRatio);
    if (changed)
        RoomChanged.store(true);
}

void CSoundStub::UpdateEnvironment()
{
    int32_t environment = 0;
    if (gObjectManager)
    {
        if (const CTestBoxObject* room = gObjectManager->FindRoomBoxAtPoint(GetPosition(), true))
            environment = room->GetEAXEnvironment();
    }
    if (Environment.exchange(environment) != environment)
        RoomChanged.store(true);
}

int32_t CSoundStub::SetAnimationSound(CBaseObject* owner, int32_t slotIndex, const CGameTime& startTime,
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

void CSoundStub::ClearAnimationSound(int32_t stubSlot, int32_t slotIndex)
{
    if (stubSlot < 0 || stubSlot >= kAnimationSlots)
        return;
    AnimationSoundSlot& slot = AnimationSounds[stubSlot];
    if (slot.Slot.load() != slotIndex)
        return;
    slot.Restart.store(false);
    slot.KeysSlot.store(-1);
    slot.Slot.store(-1);
}

void CSoundStub::ClearAnimationSounds()
{
    for (AnimationSoundSlot& slot : AnimationSounds)
    {
        slot.Restart.store(false);
        slot.KeysSlot.store(-1);
        slot.Slot.store(-1);
    }
}

void CSoundStub::OnTemplateChanged(CBaseTemplate* newTemplate)
{
    TemplateLink.Set(newTemplate);
    ClearAnimationSounds();
}

void CSoundStub::ClearOwner()
{
    Owner.store(nullptr);
}

CMeshTemplate* CSoundStub::LockTemplate()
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

void CSoundStub::UnlockTemplate(CMeshTemplate* meshTemplate)
{
    if (meshTemplate)
        meshTemplate->UnlockResourcesForSound();
}

void CSoundStub::AddSpeechReference()
{
    gSoundEngineLock.LockSecond();
    PendingSpeech.fetch_add(1);
    gSoundEngineLock.UnlockSecond();
}

void CSoundStub::AddSource(CSoundSource* source)
{
    if (source == nullptr)
        return;
    if (source->OwnerStub)
        source->OwnerStub->RemoveSource(source);
    source->OwnerStub = this;
    source->StubPrev = nullptr;
    source->StubNext = Sources;
    if (Sources)
        Sources->StubPrev = source;
    Sources = source;
    ActiveSources.fetch_add(1);
}

void CSoundStub::RemoveSource(CSoundSource* source)
{
    if (source == nullptr || source->OwnerStub != this)
        return;
    if (source->StubPrev)
        source->StubPrev->StubNext = source->StubNext;
    else if (Sources == source)
        Sources = source->StubNext;
    if (source->StubNext)
        source->StubNext->StubPrev = source->StubPrev;
    source->StubPrev = source->StubNext = nullptr;
    source->OwnerStub = nullptr;
    // A one-shot plays on after its stub went; its room and occlusion must not be read
    // through the stub any more.
    if (source->EnvironmentStub == this)
        source->EnvironmentStub = nullptr;
    ActiveSources.fetch_sub(1);
}
