// CObjectLightmapTexture::Compute: the lightmap of one mesh object on the processor. The
// texel map ties every texel to a triangle; the static lights whose attenuation still
// reaches the object's bounding sphere are selected; each texel takes the scene's ambient at
// its sample point and then every selected light (its zone weight, incidence and shadow);
// the image is refined by supersampling, dusted, blurred along the mapping and written as a
// run-length TGA into the scene's lightmap folder.
#include "world/SceneLightmaps.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "effects/LightObject.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapFarm.h"
#include "tools/LightmapShadows.h"
#include "tools/LightmapTexelWalk.h"
#include "world/SceneParamsBoxObject.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
// A light whose attenuation at the object's bounding sphere falls below this lights
// nothing of the object worth a texel.
constexpr float kLightmapAttenuationLimit = 0.027777778f;
// A directional light stands this far from the object for the near/far test.
constexpr float kDirectionalLightDistance = 100000.0f;
constexpr float kNegligibleFactor = 0.000001f;

bool ObjectLightmapBoxesOverlap(const CBoundingBox& a, const CBoundingBox& b)
{
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y &&
           a.min.z < b.max.z && a.max.z > b.min.z;
}

// (x, y, z) normalised; a zero vector becomes (1, 0, 0).
CVector3 ObjectLightmapUnit(const CVector3& v)
{
    const float length = v.length();
    if (!(length > 0.0f))
        return CVector3(1.0f, 0.0f, 0.0f);
    return v * (1.0f / length);
}

CVector3 LightVectorPoint(const CLightObject& light)
{
    const float* p = light.GetLightSource().position;
    return CVector3(p[0], p[1], p[2]);
}

Vector LightVector(const CLightObject& light)
{
    const float* p = light.GetLightSource().position;
    return Vector(p[0], p[1], p[2], p[3]);
}

bool IsDirectionalLightVector(const CLightObject& light)
{
    return light.GetLightSource().position[3] == 0.0f;
}

bool TwoSidedMaterial(const CMeshMaterial* material)
{
    return material != nullptr && material->twoSided == 1;
}

void ShowObjectLightmapProgress(float fraction)
{
    if (gConsole != nullptr)
        gConsole->ShowProgress(fraction * 100.0f);
    if (gLightmapFarm != nullptr)
        gLightmapFarm->SetLocalProgress(fraction);
}
} // namespace

// --- Light selection and boxes ----------------------------------------------------------------

namespace objectlightmap
{
// The static lights of the scene (walk order) that affect lightmaps and whose attenuation at
// the sphere (centre, radius) is at least 1/36.
std::vector<CLightObject*> SelectLights(const CVector3& centre, float radius)
{
    std::vector<CLightObject*> lights;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* candidate = walk.Next(); candidate != nullptr; candidate = walk.Next())
    {
        if ((candidate->GetType() & TYPE_LIGHT) == 0)
            continue;
        auto* light = dynamic_cast<CLightObject*>(candidate);
        if (light == nullptr || light->Dynamic_light != 0 || light->Affects_lightmaps == 0)
            continue;
        CVector3 position = LightVectorPoint(*light);
        if (IsDirectionalLightVector(*light))
            position = ObjectLightmapUnit(position);
        const float distance = std::max(0.0f, (position - centre).length() - radius);
        if (light->GetAttenuation(distance * distance) >= kLightmapAttenuationLimit)
            lights.push_back(light);
    }
    return lights;
}

// The scene's lightmap parameter boxes (each its own parameter source) overlapping the box.
std::vector<CSceneParamsBoxObject*> CollectOverlappingParamsBoxes(const CBoundingBox& box)
{
    std::vector<CSceneParamsBoxObject*> all;
    CSceneParamsBoxObject::CollectLightmapParamsBoxes(all);
    std::vector<CSceneParamsBoxObject*> overlapping;
    for (CSceneParamsBoxObject* candidate : all)
    {
        CBoundingBox other;
        candidate->GetGlobalBB(other);
        if (ObjectLightmapBoxesOverlap(box, other))
            overlapping.push_back(candidate);
    }
    return overlapping;
}
} // namespace objectlightmap

void CObjectLightmapTexture::Compute(CMeshObject* object)
{
    if (object == nullptr)
        return;
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        ConsolePrint(COLOR_RED, "Lightmap of %s not computed: lightmaps are computed in the editor only",
                     object->Name);
        return;
    }
    CMeshTemplate* meshTemplate = object->GetMeshTemplate();
    if (object->Optimized == 1 || meshTemplate == nullptr || !meshTemplate->UsesLightmap())
        return;

    geometry = meshTemplate->GetMeshData();
    int32_t w = 0;
    int32_t h = 0;
    geometry->GetLightmapSize(w, h, nullptr);
    if (w <= 0 || h <= 0)
        return;
    ConsolePrint("Lightmap res: %dx%d\n", w, h);
    width = w;
    height = h;

    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    if (rendering != nullptr && rendering->GPU_Lightmaps != 0)
    {
        // The graphics card computes and writes the whole lightmap.
        ComputeOnGpu();
        return;
    }
    if (geometry->GetVertices() == nullptr || geometry->GetTriangles() == nullptr ||
        geometry->GetLightmapCoordinates() == nullptr)
    {
        ConsolePrint(COLOR_RED,
                     "Lightmap of %s not computed: its geometry has no vertex data or lightmap "
                     "coordinates",
                     object->Name);
        return;
    }

    const CSceneMainFeel* scene = gSceneMainFeel;
    const int32_t passes = rendering != nullptr ? rendering->Lightmap_supersampling_pases : 0;
    const bool supersampling = scene != nullptr && scene->Lightmap_supersampling != 0 && passes >= 1;

    const int64_t texels = int64_t(w) * h;
    std::vector<Vector> accumulator(size_t(texels), Vector(0.0f, 0.0f, 0.0f, 0.0f));
    std::vector<uint32_t> texelMap;
    std::vector<uint8_t> visited(size_t(texels), 0);
    std::vector<int32_t> lastLightIndex(size_t(texels), -1);
    std::vector<TexelSurface> surface;
    if (supersampling)
        surface.resize(size_t(texels));

    CBoundingBox objectBox;
    object->GetGlobalBB(objectBox);
    const std::vector<CSceneParamsBoxObject*> overlappingBoxes =
        objectlightmap::CollectOverlappingParamsBoxes(objectBox);
    const int32_t triangleCount = geometry->GetTriangleCount();

    // The scene-parameter boxes around the object, for the blur: the largest radius wins.
    float blurRadius = scene != nullptr ? scene->Lightmap_blur_radius : 0.0f;
    std::vector<CObjectBoxRecord> sceneBoxRecords;
    if (gObjectManager != nullptr)
    {
        for (CTestBoxObject* member = gObjectManager->TestBoxes_first; member != nullptr;
             member = member->TestBoxes_next)
        {
            if ((member->GetType() & TYPE_SCENE_PARAMETERS_BOX) == 0)
                continue;
            CObjectBoxRecord record(member);
            if (!ObjectLightmapBoxesOverlap(objectBox, record.box))
                continue;
            sceneBoxRecords.push_back(record);
            if (const auto* box = dynamic_cast<const CSceneParamsBoxObject*>(member))
                blurRadius = std::max(blurRadius, box->GetSceneParams().Lightmap_blur_radius);
        }
    }

    TexelCoverageExtent extent;
    BuildTexelTriangleMap(texelMap, &extent);

    if (gConsole != nullptr)
        gConsole->BeginProgress(object->Name);

    const CVector3 centre = (objectBox.min + objectBox.max) * 0.5f;
    const float radius = (objectBox.max - objectBox.min).length() * 0.5f;
    const std::vector<CLightObject*> lights = objectlightmap::SelectLights(centre, radius);
    const Matrix& world = object->renderMatrix;

    // Ambient: once per texel, at its sample point.
    lightmaptexels::ForEachLitTexel(
        *this, world, texelMap.data(),
        [&](int64_t index) { return std::exchange(visited[size_t(index)], uint8_t(1)) == 0; },
        [&](const lightmaptexels::LitTriangle& lit, const lightmaptexels::TriangleTexel& texel)
        {
            const CVector3 ambient =
                CSceneParamsBoxObject::ComputeAmbientAtPoint(texel.point, overlappingBoxes);
            Vector& colour = accumulator[size_t(texel.index)];
            colour.x += ambient.x;
            colour.y += ambient.y;
            colour.z += ambient.z;
            if (supersampling)
            {
                const CVector3 normal = InterpolateTexelNormal(lit.normals, texel.t, texel.s);
                TexelSurface& record = surface[size_t(texel.index)];
                record.position[0] = texel.point.x;
                record.position[1] = texel.point.y;
                record.position[2] = texel.point.z;
                record.normal[0] = normal.x;
                record.normal[1] = normal.y;
                record.normal[2] = normal.z;
            }
        });

    ResetOccluderCache(*this);

    const bool receivesShadows = object->UsesLightmap();
    const int32_t lightCount = static_cast<int32_t>(lights.size());
    const float totalSteps = float(lightCount) * float(triangleCount);
    std::vector<CSceneParamsBoxObject*> lightSetBoxes;
    for (int32_t k = 0; k < lightCount; ++k)
    {
        CLightObject& light = *lights[size_t(k)];
        light.CollectOwnParamsBoxes(lightSetBoxes);
        CVector3 lightPoint = LightVectorPoint(light);
        if (IsDirectionalLightVector(light))
            lightPoint = centre + ObjectLightmapUnit(lightPoint) * kDirectionalLightDistance;
        // A far light gathers its shadow casters once for the object, a near one per
        // triangle, so that it tests only the casters around that triangle.
        const bool far = (lightPoint - centre).length() >= 2.0f * radius;
        if (far)
            light.CollectOccludersForBox(object, objectBox);
        ConsolePrint("using light %s (%d objs)", light.Name, int32_t(light.GetOccluders().size()));
        const Vector lightVector = LightVector(light);
        const bool castsShadows = light.Cast_shadows != 0 && receivesShadows;

        for (int32_t triangle = 0; triangle < triangleCount; ++triangle)
        {
            ShowObjectLightmapProgress((float(k) * float(triangleCount) + float(triangle)) / totalSteps);
            lightmaptexels::LitTriangle lit;
            if (!lightmaptexels::PrepareLitTriangle(*this, triangle, world, lit))
                continue;
            const bool twoSided = TwoSidedMaterial(lit.material);
            const CVector3* points = lit.points;
            if (!far)
            {
                CBoundingBox triangleBox;
                triangleBox.Set(points[0], points[0]);
                triangleBox.Expand(points[1].x, points[1].y, points[1].z);
                triangleBox.Expand(points[2].x, points[2].y, points[2].z);
                light.CollectOccludersForBox(object, triangleBox);
            }
            lightmaptexels::ForEachTriangleTexel(
                *this, lit, texelMap.data(),
                [&](int64_t index) { return std::exchange(lastLightIndex[size_t(index)], k) != k; },
                [&](const lightmaptexels::TriangleTexel& texel)
                {
                    const float factor = light.GetZoneWeightAt(texel.point, overlappingBoxes, lightSetBoxes);
                    if (!(factor > kNegligibleFactor))
                        return;
                    float t = texel.t;
                    float s = texel.s;
                    const CVector3 normal = InterpolateTexelNormal(lit.normals, t, s);
                    const float diffuse =
                        light.GetIncidentIntensity(texel.point, normal, lightVector, twoSided);
                    if (!(diffuse > 0.0f))
                        return;
                    CVector3 shadow(1.0f, 1.0f, 1.0f);
                    if (castsShadows)
                    {
                        // Shadows are tested on the triangle itself, also for texels whose
                        // sample point lies beside it.
                        ClampWeightsToTriangle(t, s);
                        const CVector3 onTriangle = InterpolateTexelPoint(points, t, s);
                        ComputeLightVisibility(*this, shadow,
                                               Vector(onTriangle.x, onTriangle.y, onTriangle.z, 1.0f),
                                               lightVector, light, object, lit.material, triangle);
                    }
                    Vector& colour = accumulator[size_t(texel.index)];
                    colour.x += light.Color.x * diffuse * shadow.x * factor;
                    colour.y += light.Color.y * diffuse * shadow.y * factor;
                    colour.z += light.Color.z * diffuse * shadow.z * factor;
                });
            if (!far)
                light.ClearOccluders();
        }
        if (far)
            light.ClearOccluders();
    }

    for (Vector& colour : accumulator)
    {
        colour.x = std::clamp(colour.x, 0.0f, 1.0f);
        colour.y = std::clamp(colour.y, 0.0f, 1.0f);
        colour.z = std::clamp(colour.z, 0.0f, 1.0f);
        colour.w = 1.0f - std::clamp(colour.w, 0.0f, 1.0f);
    }

    if (supersampling)
    {
        Supersample(accumulator.data(), lastLightIndex.data(), texelMap.data(), surface.data(), lights,
                    object, overlappingBoxes);
        std::vector<TexelSurface>().swap(surface);
    }

    ApplyDust(object, accumulator.data(), texelMap.data(), lastLightIndex.data());

    if (scene != nullptr && scene->Lightmap_blur != 0 && meshTemplate->Received_lightmap_shadow_blur != 0 &&
        extent.widestTriangle >= 0 && extent.tallestTriangle >= 0)
    {
        const int32_t reference =
            extent.largestWidth > extent.largestHeight ? extent.widestTriangle : extent.tallestTriangle;
        BlurTriangles(accumulator.data(), object, reference, extent.largestWidth, extent.largestHeight,
                      blurRadius, sceneBoxRecords);
    }

    SaveImage(accumulator.data(), w, h);

    if (gConsole != nullptr)
        gConsole->EndProgress();
}
