// ISceneEffectsPart: the running combat and special effects of a scene as the object manager
// steps, draws and clears them. The effects folder owns the concrete part and installs its
// maker at start-up; each object manager makes one part and owns it. Without a maker the
// manager has no part and the scene runs with no effects: nothing is stepped, drawn or
// deleted, and a dying object has no effect to stop.
#pragma once

#include <memory>

class CBaseObject;

class ISceneEffectsPart
{
public:
    virtual ~ISceneEffectsPart() = default;

    // The frame's effect step, in this order, each walk over the effects present when it
    // starts: combat fire steps, special frame hooks, combat updates, updates of the active
    // special effects, then the special effects that have ended are deleted.
    virtual void Step() = 0;
    // The effect pass of the main view: every combat effect, then every special effect.
    virtual void Draw() = 0;
    // Deletes every combat and special effect (the scene is cleared).
    virtual void DeleteAll() = 0;
    // The object is being deleted: its own special effects stop, and every special effect
    // lets go of it.
    virtual void OnObjectDeleted(CBaseObject* object) = 0;
};

// Makes the part of a new object manager; installed by the effects folder at start-up.
using SceneEffectsPartMaker = std::unique_ptr<ISceneEffectsPart> (*)();
// Null uninstalls.
void SetSceneEffectsPartMaker(SceneEffectsPartMaker maker);
SceneEffectsPartMaker GetSceneEffectsPartMaker();
// A part from the installed maker; null without one.
std::unique_ptr<ISceneEffectsPart> MakeSceneEffectsPart();
