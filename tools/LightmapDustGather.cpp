/*
 * Walks the scene once and sorts the dust that may tint one receiver into spheres, chosen by
 * texture and box overlap, and quads, chosen by their own switch and the caller's test. The lists
 * hold plain pointers, so they must not outlive the objects found.
 */
#include "tools/LightmapDustGather.h"

#include "scene/BaseObject.h"
#include "scene/SceneIterator.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"

bool BoxesOverlapStrictly(const CBoundingBox& a, const CBoundingBox& b)
{
    // Boxes spanning 0 to 1 and 1 to 2 on x fail, since 1 > 1 is false.
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
           a.min.z < b.max.z && a.max.z > b.min.z;
}

CLightmapDustNearby GatherLightmapDust(const CBoundingBox& receiverBox,
                                       const std::function<bool(CLightmapDustObject&)>& mayProject)
{
    CLightmapDustNearby nearby;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* candidate = walk.Next(); candidate != nullptr; candidate = walk.Next())
    {
        const uint32_t type = candidate->GetType();
        if (type & TYPE_LIGHTMAP_SPHERE_DUST)
        {
            auto* sphere = dynamic_cast<CLightmapSphereDustObject*>(candidate);
            if (sphere == nullptr || sphere->GetTextureIndex() <= 0)
                continue;
            CBoundingBox dustBox;
            sphere->GetGlobalBB(dustBox);
            if (BoxesOverlapStrictly(receiverBox, dustBox))
                nearby.spheres.push_back(sphere);
        }
        else if (type & TYPE_LIGHTMAP_DUST)
        {
            auto* quad = dynamic_cast<CLightmapDustObject*>(candidate);
            // The callback runs last, only for quads with self-projection on; an empty
            // std::function would throw here.
            if (quad != nullptr && quad->IsSelfProjectionEnabled() && mayProject(*quad))
                nearby.quads.push_back(quad);
        }
    }
    return nearby;
}
