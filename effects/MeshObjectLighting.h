// The light choice of mesh objects: the lights of the terrain's grid under the object,
// weighted by the scene parameter boxes the object (or, for an object without boxes that is
// no character, the first player character) stands in. The effects install it as
// CMeshObject's lighting hooks at start-up.
#pragma once

#include "core/Vector.h"

class CMeshObject;

// The lights and ambient colour gCurrentLightSet draws the object with: box colours blend
// into the ambient by weight and the boxes scale their lights ("Inside boxes" lights stay
// off outside every box).
void SelectMeshObjectLights(CMeshObject& object, const CVector3& extraAmbient);
// The lights at the object's point with the given ambient colour, without zones.
void SelectMeshObjectLightsWithColour(CMeshObject& object, const CVector3& colour);
// Where the light that casts the object's projected shadow stands, its lights weighted by
// the zones as in SelectMeshObjectLights.
CVector3 GetMeshObjectShadowLightPosition(CMeshObject& object);

// Hands the light choice and the single-light loading to CMeshObject (RegisterEffectKinds
// calls it).
void InstallMeshObjectLighting();
