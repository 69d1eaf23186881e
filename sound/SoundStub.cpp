// CSoundStub: placement, occlusion and room, the animation slots and the source list.
#include "sound/SoundStub.h"

#include "core/Console.h"
#include "core/TwoSideLock.h"
#include "sound/SoundSource.h"

#include <cstdio>
#include <cstring>

// Keeps the shared state of one sound emitter. Setters called from the game thread store atomics
// or lock the position, and raise RoomChanged when an occlusion or room value really differs; the
// sound thread picks the values up in its pass. The playing sources hang on a doubly linked list
// threaded through the sources themselves, so AddSource and RemoveSource must keep OwnerStub, both
// links, the head and ActiveSources in step. That list has no lock, which is why it belongs to the
// sound thread alone.
std::atomic<int32_t> gSoundStubSerial{0};

CSoundStub::CSoundStub()
{
    Serial = gSoundStubSerial.fetch_add(1);
}

CSoundStub::~CSoundStub()
{
    // RemoveSource unlinks the head and moves Sources on, so the loop ends with an empty list and
    // no listed source keeps an OwnerStub pointing here.
    while (Sources)
        RemoveSource(Sources);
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
    // Compared before the stores below overwrite the old values. RoomChanged goes up after them,
    // so a pass that sees the flag also finds the new values.
    const bool changed = OcclusionOff.load() != off || Occlusion.load() != occlusion ||
                         OcclusionLFRatio.load() != lfRatio || OcclusionRoomRatio.load() != roomRatio;
    OcclusionOff.store(off);
    Occlusion.store(occlusion);
    OcclusionLFRatio.store(lfRatio);
    OcclusionRoomRatio.store(roomRatio);
    if (changed)
        RoomChanged.store(true);
}

void CSoundStub::ClearAnimationSound(int32_t stubSlot, int32_t slotIndex)
{
    if (stubSlot < 0 || stubSlot >= kAnimationSlots)
        return;
    AnimationSoundSlot& slot = AnimationSounds[stubSlot];
    // The slot may have been taken by another animation since; a late clear for the old one must
    // leave it alone.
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

void CSoundStub::SetEnvironment(int32_t environment)
{
    if (Environment.exchange(environment) != environment)
        RoomChanged.store(true);
}

bool CSoundStub::GetSpeechSettings(float&, bool&) const
{
    return false;
}

void CSoundStub::ClearOwner()
{
    Owner.store(nullptr);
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
    // A source sits on one stub's list at a time, because its StubPrev and StubNext can serve a
    // single list.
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
