// CMeshTemplate: its animation slot list (own or shared) and the lookups on it.
#include "mesh/MeshTemplate.h"

#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationSlot.h"

CMeshTemplate::~CMeshTemplate()
{
    if (sharedSlotSet && gAnimationManager)
        gAnimationManager->ReleaseSlotSet(sharedSlotSet);
    sharedSlotSet = nullptr;
    for (CAnimationSlot* slot : animationSlots)
        delete slot;
}

CDynArray<CAnimationSlot*>& CMeshTemplate::GetAnimationSlots()
{
    return sharedSlotSet ? sharedSlotSet->slots : animationSlots;
}

const CDynArray<CAnimationSlot*>& CMeshTemplate::GetAnimationSlots() const
{
    return sharedSlotSet ? sharedSlotSet->slots : animationSlots;
}

const char* CMeshTemplate::GetAnimationSlotName(int32_t index) const
{
    const CDynArray<CAnimationSlot*>& slots = GetAnimationSlots();
    if (index < 0 || index >= slots.GetCount() || !slots[index])
        return nullptr;
    return slots[index]->GetName();
}

int32_t CMeshTemplate::FindAnimationSlot(const char* name, bool random) const
{
    return ::FindAnimationSlot(GetAnimationSlots(), name, random);
}

float CMeshTemplate::GetAnimationEventTime(int32_t slotIndex, int32_t eventIndex) const
{
    return ::GetAnimationEventTime(GetAnimationSlots(), slotIndex, eventIndex);
}

void CMeshTemplate::ResolveSlotReferences(CAnimationSlotLegs& slot) const
{
    slot.ResolveSlotReferences(GetAnimationSlots());
}
