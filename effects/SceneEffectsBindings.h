// The script face of the scene's effects part: what the object manager's tolua_outside
// StartSpecialEffect calls. The generated glue of the objects package includes this header
// (effects/bindings/particles_part.pkg names it).
#pragma once

#include "core/Vector.h"

class CObjectManager;

// Plays the named special effect at the position, as CSceneEffects::StartSpecialEffect does
// for the manager's scene.
void StartSpecialEffectForScript(CObjectManager* self, const char* name, float duration, float delay,
                                 const char* effectSet, const CVector3& position);
