// Hit marks sprayed around a point (a shot's or a blast's scatter): rays cast from the
// point through the scene's world part lay marks on the terrain tiles and mesh objects
// they meet.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CBaseObject;
class CObjectManager;

// Casts count rays of the radius from the centre through the world's line-of-sight query
// (the first half turned downwards; oriented sets start with six fixed rays and shrink
// marks from 1 unit out to nothing at the radius) and lays a mark of the texture and size,
// one cell of a columns x rows atlas fading in over fadeIn seconds, on the hit terrain
// tile or mesh object. Nothing while decals are off or without a world part. Answers the
// marks placed.
int32_t ComputeRandomHitMarks(CObjectManager& manager, const CVector3& center, float radius, float size,
                              const char* markName, int32_t count = 8, int32_t columns = 1, int32_t rows = 1,
                              float fadeIn = 0.25f, CBaseObject* orientObject = nullptr,
                              bool oriented = false);

// The script's gObjectManager:ComputeRandomHitMarks (a tolua_outside method of the objects
// package; the generated glue includes this header).
void ComputeRandomHitMarksForScript(CObjectManager* self, const CVector3& centre, float range, float size,
                                    const char* markName, int count, int firstParameter, int secondParameter,
                                    float thirdParameter, CBaseObject* source, bool directed);
