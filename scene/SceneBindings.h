// The hand-written script helper of the scene root: the generated glue of the objects
// package includes this header and calls it through a tolua_outside declaration.
#pragma once

#include "core/Vector.h"

class CScene;

// CScene:SetAlternativeFogParams(weight, colour, start, end): the colour as three floats.
void SetSceneAlternativeFogForScript(CScene* self, float weight, const CVector3& colour, float start,
                                     float end);
