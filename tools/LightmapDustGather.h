// The lightmap dust of the scene that may tint a receiver: the spheres and the self-projecting
// dust quads near it, picked once per lightmap so the texel loops need not walk the scene.
#pragma once

#include "core/BoundingBox.h"

#include <functional>
#include <vector>

class CLightmapDustObject;
class CLightmapSphereDustObject;

struct CLightmapDustNearby
{
    std::vector<CLightmapSphereDustObject*> spheres;
    std::vector<CLightmapDustObject*> quads;

    bool IsEmpty() const { return spheres.empty() && quads.empty(); }
};

// True when the boxes share some volume; touching faces do not count.
bool BoxesOverlapStrictly(const CBoundingBox& a, const CBoundingBox& b);

// In scene order: the textured spheres whose box overlaps `receiverBox` strictly, and the
// self-projecting quads that `mayProject` accepts. An object with both dust type bits counts
// as a sphere only.
CLightmapDustNearby GatherLightmapDust(const CBoundingBox& receiverBox,
                                       const std::function<bool(CLightmapDustObject&)>& mayProject);
