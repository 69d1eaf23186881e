// Hit-mark projection: the mark's square cut out of the surface triangles that face the shot,
// for mesh objects in their own space and for terrain tiles in world space.
#include "effects/HitMarkList.h"

#include "core/Vector.h"

void CHitMarkList::AddMeshHitMark(CBaseObject*, const CVector3&, const CVector3&, const CVector3&,
                                  float, const char*, int32_t, int32_t, float)
{
}

void CHitMarkList::AddTerrainHitMark(CBaseObject*, const CVector3&, const CVector3&, const CVector3&,
                                     float, const char*, int32_t, int32_t, float)
{
}
