// The hand-written script helper of scene/SceneBindings.h.
#include "scene/SceneBindings.h"

#include "scene/Scene.h"

// Forwards a script's fog call to the scene, widening the colour with 1.0, and ignores a null
// scene.
void SetSceneAlternativeFogForScript(CScene* self, float weight, const CVector3& colour, float start,
                                     float end)
{
    if (self != nullptr)
        self->SetAlternativeFogParams(weight, Vector(colour, 1.0f), start, end);
}
