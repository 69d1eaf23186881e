// CObjectLightmapTexture::ApplyDust: the dust pass of an object lightmap. The scene's dust
// spheres and self-projecting dust quads that may reach the object are picked once; then
// every texel of every lit triangle is multiplied by their factors at the texel's world
// point, spheres first, each group in scene order.
#include "world/SceneLightmaps.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/ObjectLightmapTexels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// min < other max and max > other min on all three axes.
bool BoxesOverlapStrictly(const CBoundingBox& a, const CBoundingBox& b)
{
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
           a.min.z < b.max.z && a.max.z > b.min.z;
}

// The product, with NaN written as 0: no lightmap texel ever holds NaN.
float Tinted(float colour, float factor)
{
    const float product = colour * factor;
    return std::isnan(product) ? 0.0f : product;
}
} // namespace

void CObjectLightmapTexture::ApplyDust(CMeshObject* object, Vector* lightAccumulator,
                                       const uint32_t* texelTriangleMap, int32_t* lastLightIndex)
{
    const CSceneMainFeel* scene = gSceneMainFeel;
    if (scene == nullptr || scene->Lightmap_dust == 0 || object == nullptr)
        return;

    CBoundingBox objectBox;
    object->GetGlobalBB(objectBox);
    std::vector<CLightmapSphereDustObject*> spheres;
    std::vector<CLightmapDustObject*> boxes;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* candidate = walk.Next(); candidate != nullptr; candidate = walk.Next())
    {
        const uint32_t type = candidate->GetType();
        // An object with both bits counts as a sphere only.
        if (type & TYPE_LIGHTMAP_SPHERE_DUST)
        {
            auto* sphere = dynamic_cast<CLightmapSphereDustObject*>(candidate);
            if (sphere == nullptr || sphere->GetTextureIndex() <= 0)
                continue;
            CBoundingBox dustBox;
            sphere->GetGlobalBB(dustBox);
            if (BoxesOverlapStrictly(objectBox, dustBox))
                spheres.push_back(sphere);
        }
        else if (type & TYPE_LIGHTMAP_DUST)
        {
            auto* quad = dynamic_cast<CLightmapDustObject*>(candidate);
            if (quad != nullptr && quad->IsSelfProjectionEnabled() && quad->MayProjectOnObject(object))
                boxes.push_back(quad);
        }
    }
    if (spheres.empty() && boxes.empty())
        return;

    const CMeshTemplate* meshTemplate = object->GetMeshTemplate();
    CMeshGeometry* meshGeometry =
        meshTemplate != nullptr ? const_cast<CMeshTemplate*>(meshTemplate)->GetMeshData() : nullptr;
    if (lightAccumulator == nullptr || texelTriangleMap == nullptr || lastLightIndex == nullptr ||
        width <= 0 || height <= 0)
        return;
    std::fill(lastLightIndex, lastLightIndex + int64_t(width) * height, -1);
    geometry = meshGeometry;
    if (meshGeometry == nullptr || meshGeometry->GetVertices() == nullptr ||
        meshGeometry->GetLightmapCoordinates() == nullptr || meshGeometry->GetTriangles() == nullptr)
    {
        ConsolePrint(COLOR_RED, "Lightmap dust: %s has no vertex data or lightmap coordinates", object->Name);
        return;
    }

    const Matrix& world = object->renderMatrix;
    const int32_t triangles = meshGeometry->GetTriangleCount();
    for (int32_t triangle = 0; triangle < triangles; ++triangle)
    {
        const CMeshMaterial* material = meshGeometry->FindSubMeshOfTriangle(triangle);
        if (material == nullptr || !material->UsesLightmap())
            continue;
        const LightmapTriangleTexels texels(*meshGeometry, triangle, world, width, height);
        for (int32_t y = texels.y0; y <= texels.y1; ++y)
            for (int32_t x = texels.x0; x <= texels.x1; ++x)
            {
                const int64_t index = int64_t(y) * width + x;
                if ((texelTriangleMap[index] & ~LightmapTriangleTexels::kInside) != uint32_t(triangle) ||
                    lastLightIndex[index] >= 0)
                    continue;
                lastLightIndex[index] = 0;
                CVector3 point;
                CVector3 normal;
                texels.SurfaceAt(x, y, point, normal);
                Vector& colour = lightAccumulator[index];
                CVector3 factor;
                for (CLightmapSphereDustObject* sphere : spheres)
                {
                    sphere->GetSphereDustFactor(factor, point, normal);
                    colour.x = Tinted(colour.x, factor.x);
                    colour.y = Tinted(colour.y, factor.y);
                    colour.z = Tinted(colour.z, factor.z);
                }
                for (CLightmapDustObject* quad : boxes)
                {
                    quad->GetSelfProjectionFactor(factor, point, normal);
                    colour.x = Tinted(colour.x, factor.x);
                    colour.y = Tinted(colour.y, factor.y);
                    colour.z = Tinted(colour.z, factor.z);
                }
            }
    }
}
