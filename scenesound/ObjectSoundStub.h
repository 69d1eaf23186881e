// CObjectSoundStub: the emitter of a scene object. It takes its place, range and template
// from its owner, follows the owner's template through a self-clearing link, ties the
// owner's running animations to their sound keys, and finds the room it is in. The sound
// thread reaches the template only under the template handles' lock (LockTemplate,
// GetSpeechSettings).
#pragma once

#include "scene/BaseTemplate.h"
#include "scene/SceneSoundStub.h"

class CBaseObject;
class CMeshTemplate;

class CObjectSoundStub : public CSceneSoundStub
{
public:
    // Null for an emitter without owner.
    explicit CObjectSoundStub(CBaseObject* owner);

    // Position = centre of the owner's own bounding box in world space.
    void UpdatePositionFromOwner(CBaseObject* owner) override;
    // Ties an animation of the owner's template to a free stub slot (or the one already
    // holding that animation slot); the stub slot, or -1 when all four are busy.
    int32_t SetAnimationSound(CBaseObject* owner, int32_t slotIndex, const CGameTime& startTime, bool looping,
                              bool keep, float length) override;
    // The owner took another template: the link follows it, and the running animations'
    // slots, numbered in the old template, are freed.
    void OnTemplateChanged(CBaseTemplate* newTemplate) override;

    // The owner's template with its slot-list lock taken for the sound thread, or null
    // when the template is gone, is not a mesh template or is busy. Release with
    // UnlockTemplate.
    CMeshTemplate* LockTemplate();
    static void UnlockTemplate(CMeshTemplate* meshTemplate);

    bool GetSpeechSettings(float& volumeMultiplicator, bool& speech3D) const override;

    // Self-clearing link to the owner's template.
    CTemplateHandle TemplateLink;
};

// Environment = the reverb environment of the room box around the stub's position, 0
// outside rooms.
void UpdateSoundStubEnvironment(CSoundStub& stub);

// Installs the object emitters and their environment update with the scene
// (scene/SceneSoundStub.h).
void InstallObjectSoundStubs();
