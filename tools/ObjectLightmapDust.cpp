// ApplyObjectLightmapDust: the dust pass of an object lightmap. The scene's dust
// spheres and self-projecting dust quads that may reach the object are picked once; then
// every texel of every lit triangle is multiplied by their factors at the texel's world
// point, spheres first, each group in scene order.
#include "tools/ObjectLightmapCompute.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapDustGather.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/LightmapTexelWalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The product, with NaN written as 0: no lightmap texel ever holds NaN.
float Tinted(float colour, float factor)
{
    // An infinite colour times a factor of 0 is one way to get NaN here. Infinite products are not
    // NaN and pass through unchanged.
    const float product = colour * factor;
    return std::isnan(product) ? 0.0f : product;
}
} // namespace

void ApplyObjectLightmapDust(CObjectLightmapTexture& lightmap, CMeshObject* object, Vector* lightAccumulator,
                             const uint32_t* texelTriangleMap, int32_t* lastLightIndex)
{
    const int32_t width = lightmap.width;
    const int32_t height = lightmap.height;
    const CSceneMainFeel* scene = gSceneMainFeel;
    if (scene == nullptr || scene->Lightmap_dust == 0 || object == nullptr)
        return;

    // The object's global box picks the candidates once for the whole lightmap. The lambda lets
    // the object itself decide which quads are kept, so the texel loop below needs no further test
    // of reach.
    CBoundingBox objectBox;
    object->GetGlobalBB(objectBox);
    const CLightmapDustNearby dust = GatherLightmapDust(objectBox, [object](CLightmapDustObject& quad)
                                                        { return quad.MayProjectOnObject(object); });
    // Leaving here keeps the caller's lastLightIndex and lightmap.geometry untouched, as both are
    // overwritten only further down.
    if (dust.IsEmpty())
        return;

    const CMeshTemplate* meshTemplate = object->GetMeshTemplate();
    CMeshGeometry* meshGeometry =
        meshTemplate != nullptr ? const_cast<CMeshTemplate*>(meshTemplate)->GetMeshData() : nullptr;
    if (lightAccumulator == nullptr || texelTriangleMap == nullptr || lastLightIndex == nullptr ||
        width <= 0 || height <= 0)
        return;
    // From here on -1 means "not tinted yet". The light indices are lost, so a pass that reads
    // them, such as supersampling, has to run before this one. The product is taken in 64 bits so
    // that a large image cannot overflow it.
    std::fill(lastLightIndex, lastLightIndex + int64_t(width) * height, -1);
    // Assigned before the checks, so an object without a template leaves a null geometry in the
    // lightmap.
    lightmap.geometry = meshGeometry;
    if (meshGeometry == nullptr || meshGeometry->GetVertices() == nullptr ||
        meshGeometry->GetLightmapCoordinates() == nullptr || meshGeometry->GetTriangles() == nullptr)
    {
        ConsolePrint(COLOR_RED, "Lightmap dust: %s has no vertex data or lightmap coordinates", object->Name);
        return;
    }

    lightmaptexels::ForEachLitTexel(
        lightmap, object->renderMatrix, texelTriangleMap,
        [&](int64_t index)
        {
            // The first call for a texel finds -1, stores 0 and answers true; a later call finds 0
            // and answers false. This claims a texel once even if several triangles reach it: with
            // a factor of 0.5, a second tint would leave 0.25 of the colour instead of 0.5.
            if (lastLightIndex[index] >= 0)
                return false;
            lastLightIndex[index] = 0;
            return true;
        },
        [&](const lightmaptexels::LitTriangle& lit, const lightmaptexels::TriangleTexel& texel)
        {
            const CVector3& point = texel.point;
            const CVector3 normal =
                CObjectLightmapTexture::InterpolateTexelNormal(lit.normals, texel.t, texel.s);
            // A reference, so each factor works on the result of the one before it. Only x, y and
            // z are tinted; w keeps its value.
            Vector& colour = lightAccumulator[texel.index];
            CVector3 factor;
            for (CLightmapSphereDustObject* sphere : dust.spheres)
            {
                // Factors multiply up: a channel of 0.8 under spheres of 0.5 and 0.9 ends at 0.36.
                // A channel that became 0 through NaN stays 0 for the rest of the dust.
                sphere->GetSphereDustFactor(factor, point, normal);
                colour.x = Tinted(colour.x, factor.x);
                colour.y = Tinted(colour.y, factor.y);
                colour.z = Tinted(colour.z, factor.z);
            }
            for (CLightmapDustObject* quad : dust.quads)
            {
                quad->GetSelfProjectionFactor(factor, point, normal);
                colour.x = Tinted(colour.x, factor.x);
                colour.y = Tinted(colour.y, factor.y);
                colour.z = Tinted(colour.z, factor.z);
            }
        });
}
