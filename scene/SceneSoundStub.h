// CSceneSoundStub: the emitter of a scene object as the scene, the meshes and the effects
// use it. The emitter that follows its owner's place, template and animations lives with
// the object sounds (scenesound/ObjectSoundStub.h), which install its maker at start-up.
// Without a maker an object's emitter is a plain one that stays where it was made and
// ties no animation, as if the object sounds were absent.
#pragma once

#include "sound/SoundStub.h"

#include <cstdint>

class CBaseObject;
class CBaseTemplate;
class CGameTime;

class CSceneSoundStub : public CSoundStub
{
public:
    // Moves the emitter to where its owner is now.
    virtual void UpdatePositionFromOwner(CBaseObject* /*owner*/) {}
    // Ties an animation of the owner's template to a stub slot; the stub slot, or -1 when
    // none is free (or the emitter ties none).
    virtual int32_t SetAnimationSound(CBaseObject* /*owner*/, int32_t /*slotIndex*/,
                                      const CGameTime& /*startTime*/, bool /*looping*/, bool /*keep*/,
                                      float /*length*/)
    {
        return -1;
    }
    // The owner took another template.
    virtual void OnTemplateChanged(CBaseTemplate* /*newTemplate*/) {}
};

// What the object sounds install at start-up (SetSceneSoundHooks). Each member says what
// happens while it is unset.
struct SceneSoundHooks
{
    // The emitter of an object (null for an emitter without owner), which the caller owns.
    // Unset: a plain emitter.
    CSceneSoundStub* (*makeStub)(CBaseObject* owner) = nullptr;
    // Sets the emitter's reverb environment from the room it is in. Unset: it keeps its
    // environment.
    void (*updateEnvironment)(CSoundStub& stub) = nullptr;
};
void SetSceneSoundHooks(const SceneSoundHooks& hooks);

// A new emitter from the installed maker, or a plain one without a maker.
CSceneSoundStub* MakeSceneSoundStub(CBaseObject* owner);
// The installed environment update; nothing without one.
void UpdateSceneSoundEnvironment(CSoundStub& stub);
