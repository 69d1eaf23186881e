// CMeshTemplate: the template of mesh objects. Its model data comes with the mesh subsystem; until then
// it reads and writes the common variables and the grouping section of its file.
#pragma once

#include "core/DynArray.h"
#include "scene/BaseTemplate.h"

class CAnimationSlot;
class CAnimationSlotLegs;
struct CAnimationSlotSet;

class CMeshTemplate : public CBaseTemplate
{
public:
    CMeshTemplate() = default;
    CMeshTemplate(int32_t templateId, const char* name, const char* file)
        : CBaseTemplate(templateId, name, file)
    {
    }

    const char* GetClassName() const override { return "CMeshTemplate"; }
    void SetDefaults() override;
    const char* GetObjectClassName() const override { return "CMeshObject"; }
    void ReadTemplateSections() override;
    void WriteTemplateSections() override;
    void RecordUsedFiles() override;
    bool IsPlaceable() const override { return true; }

    // Deletes the slots of its own list and gives a shared slot set back.
    ~CMeshTemplate() override;

    // The animation slots: the shared set's list when the template has one, else its own.
    CDynArray<CAnimationSlot*>& GetAnimationSlots();
    const CDynArray<CAnimationSlot*>& GetAnimationSlots() const;
    // Null for an index out of range or an empty entry.
    const char* GetAnimationSlotName(int32_t index) const;
    int32_t FindAnimationSlot(const char* name, bool random) const;
    float GetAnimationEventTime(int32_t slotIndex, int32_t eventIndex) const;
    // For a legs slot of this template, after its animations section.
    void ResolveSlotReferences(CAnimationSlotLegs& slot) const;

    CDynArray<CAnimationSlot*> animationSlots;
    CAnimationSlotSet* sharedSlotSet = nullptr;
};
