// The sound keys of the objects' running animations, played by the sound thread once a
// pass.
#include "scenesound/AnimationSounds.h"

#include "core/GameTime.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundEngine.h"

#include <algorithm>
#include <cmath>

void PlayAnimationSoundKeys(CSoundEngine& engine, const CGameTime& time)
{
    const Vector listener = engine.Device.GetListener().Position;
    const double f = gCounterFrequency;
    for (CSoundStub* stub = engine.Device.Stubs; stub; stub = stub->DeviceListNext)
    {
        if (stub->Owner.load(std::memory_order_relaxed) == nullptr)
            continue;
        const CVector3 at = stub->GetPosition();
        const float dx = at.x - listener.x;
        const float dy = at.y - listener.y;
        const float dz = at.z - listener.z;
        const float range = stub->Range.load(std::memory_order_relaxed);
        if (!engine.OwnClock.load() && !(std::sqrt(dx * dx + dy * dy + dz * dz) < range))
            continue;
        // Looked up at the first running slot: most emitters run none.
        CObjectSoundStub* objectStub = nullptr;
        bool lookedUp = false;
        for (CSoundStub::AnimationSoundSlot& slot : stub->AnimationSounds)
        {
            const int32_t keysSlot = slot.KeysSlot.load(std::memory_order_relaxed);
            const int32_t slotIndex = slot.Slot.load(std::memory_order_relaxed);
            if (keysSlot < 0 || slotIndex < 0)
            {
                slot.Restart.store(false, std::memory_order_relaxed);
                continue;
            }
            if (!lookedUp)
            {
                objectStub = dynamic_cast<CObjectSoundStub*>(stub);
                lookedUp = true;
            }
            CMeshTemplate* meshTemplate = objectStub ? objectStub->LockTemplate() : nullptr;
            if (meshTemplate == nullptr)
                continue;
            const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
            const double length = static_cast<double>(slot.Length.load(std::memory_order_relaxed)) / f;
            if (keysSlot >= slots.GetCount() || slots[keysSlot] == nullptr || slotIndex >= slots.GetCount() ||
                slots[slotIndex] == nullptr || !(length > 0.0))
            {
                CObjectSoundStub::UnlockTemplate(meshTemplate);
                continue;
            }
            const int64_t start = slot.StartTime.load(std::memory_order_relaxed);
            int64_t previousTicks = 0;
            if (slot.Restart.exchange(false, std::memory_order_relaxed))
                previousTicks = 0;
            else
                previousTicks = std::max<int64_t>(0, engine.LastUpdateTime.GetTicks() - start);
            const int64_t currentTicks = time.GetTicks() - start;
            double previous = std::trunc(static_cast<double>(previousTicks) / length) / f;
            double current = std::trunc(static_cast<double>(currentTicks) / length) / f;
            const double empty = std::trunc(std::trunc(-f) / length) / f;
            double a = previous, b = current, c = empty, d = empty;
            if (slot.Looping.load(std::memory_order_relaxed))
            {
                previous = std::fmod(previous, 1.0);
                current = std::fmod(current, 1.0);
                if (previous <= current)
                {
                    a = previous;
                    b = current;
                }
                else
                {
                    // Wrapped: to the end (keys at 100 % included), then from the start.
                    a = previous;
                    b = 1.01;
                    c = 0.0;
                    d = current;
                }
            }
            else
            {
                a = previous;
                b = std::min(current, 1.0);
            }
            const double s = slots[slotIndex]->start * 0.01;
            const double e = slots[slotIndex]->end * 0.01;
            const auto map = [s, e](double bound) { return static_cast<float>(s + (e - s) * bound); };
            slots[keysSlot]->soundKeys.Play(stub, time, map(a), map(b), map(c), map(d));
            CObjectSoundStub::UnlockTemplate(meshTemplate);
        }
    }
}
