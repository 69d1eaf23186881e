// ComputeObjectLightmap: the lightmap of one mesh object on the processor. The
// texel map ties every texel to a triangle; the static lights whose attenuation still
// reaches the object's bounding sphere are selected; each texel takes the scene's ambient at
// its sample point and then every selected light (its zone weight, incidence and shadow);
// the image is refined by supersampling, dusted, blurred along the mapping and written as a
// run-length TGA into the scene's lightmap folder.
#include "tools/ObjectLightmapCompute.h"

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
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapFarm.h"
#include "tools/LightmapShadows.h"
#include "tools/LightmapTexelWalk.h"
#include "world/ObjectLightmapBlur.h"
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

namespace
{
using TexelSurface = ObjectLightmapTexelSurface;
using TexelRect = CObjectLightmapTexture::TexelRect;

// The per-texel buffers of one computation, width * height entries each: the colours summed
// so far, the owning triangles, the ambient pass's marks, the last light that lit each texel
// and, when supersampling, the sample points.
struct ObjectLightmapTexels
{
    std::vector<Vector> accumulator;
    std::vector<uint32_t> texelMap;
    std::vector<uint8_t> visited;
    std::vector<int32_t> lastLightIndex;
    std::vector<TexelSurface> surface;
    bool supersampling = false;
};

// The scene-parameter boxes around the object, for the blur: the largest radius wins.
std::vector<CObjectBoxRecord> CollectBlurBoxRecords(const CBoundingBox& objectBox, float& blurRadius)
{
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
    return sceneBoxRecords;
}

// Ambient: once per texel, at its sample point; the sample points are kept for supersampling.
void AddAmbientToTexels(const CObjectLightmapTexture& lightmap, const Matrix& world,
                        const std::vector<CSceneParamsBoxObject*>& overlappingBoxes,
                        ObjectLightmapTexels& texels)
{
    lightmaptexels::ForEachLitTexel(
        lightmap, world, texels.texelMap.data(),
        [&](int64_t index) { return std::exchange(texels.visited[size_t(index)], uint8_t(1)) == 0; },
        [&](const lightmaptexels::LitTriangle& lit, const lightmaptexels::TriangleTexel& texel)
        {
            const CVector3 ambient =
                CSceneParamsBoxObject::ComputeAmbientAtPoint(texel.point, overlappingBoxes);
            Vector& colour = texels.accumulator[size_t(texel.index)];
            colour.x += ambient.x;
            colour.y += ambient.y;
            colour.z += ambient.z;
            if (texels.supersampling)
            {
                const CVector3 normal =
                    CObjectLightmapTexture::InterpolateTexelNormal(lit.normals, texel.t, texel.s);
                TexelSurface& record = texels.surface[size_t(texel.index)];
                record.position[0] = texel.point.x;
                record.position[1] = texel.point.y;
                record.position[2] = texel.point.z;
                record.normal[0] = normal.x;
                record.normal[1] = normal.y;
                record.normal[2] = normal.z;
            }
        });
}

// Where the object stands for the lights: its box, the box's centre and half diagonal, and
// the parameter boxes that overlap it.
struct ObjectLightmapPlace
{
    CBoundingBox objectBox;
    CVector3 centre;
    float radius = 0.0f;
    const std::vector<CSceneParamsBoxObject*>* overlappingBoxes = nullptr;
};

// Light k of lightCount: its zone weight, incidence and (when the object receives shadows)
// shadow at every texel it has not lit yet, triangle by triangle.
void AddLightToTexels(CObjectLightmapTexture& lightmap, CMeshObject* object, const ObjectLightmapPlace& place,
                      CLightObject& light, int32_t k, int32_t lightCount,
                      std::vector<CSceneParamsBoxObject*>& lightSetBoxes, ObjectLightmapTexels& texels)
{
    const CMeshGeometry* geometry = lightmap.geometry;
    const int32_t triangleCount = geometry->GetTriangleCount();
    const float totalSteps = float(lightCount) * float(triangleCount);
    const Matrix& world = object->renderMatrix;
    const bool receivesShadows = object->UsesLightmap();
    const CVector3& centre = place.centre;
    light.CollectOwnParamsBoxes(lightSetBoxes);
    CVector3 lightPoint = LightVectorPoint(light);
    if (IsDirectionalLightVector(light))
        lightPoint = centre + ObjectLightmapUnit(lightPoint) * kDirectionalLightDistance;
    // A far light gathers its shadow casters once for the object, a near one per
    // triangle, so that it tests only the casters around that triangle.
    const bool far = (lightPoint - centre).length() >= 2.0f * place.radius;
    if (far)
        light.CollectOccludersForBox(object, place.objectBox);
    ConsolePrint("using light %s (%d objs)", light.Name, int32_t(light.GetOccluders().size()));
    const Vector lightVector = LightVector(light);
    const bool castsShadows = light.Cast_shadows != 0 && receivesShadows;

    for (int32_t triangle = 0; triangle < triangleCount; ++triangle)
    {
        ShowObjectLightmapProgress((float(k) * float(triangleCount) + float(triangle)) / totalSteps);
        lightmaptexels::LitTriangle lit;
        if (!lightmaptexels::PrepareLitTriangle(lightmap, triangle, world, lit))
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
            lightmap, lit, texels.texelMap.data(),
            [&](int64_t index) { return std::exchange(texels.lastLightIndex[size_t(index)], k) != k; },
            [&](const lightmaptexels::TriangleTexel& texel)
            {
                const float factor =
                    light.GetZoneWeightAt(texel.point, *place.overlappingBoxes, lightSetBoxes);
                if (!(factor > kNegligibleFactor))
                    return;
                float t = texel.t;
                float s = texel.s;
                const CVector3 normal = CObjectLightmapTexture::InterpolateTexelNormal(lit.normals, t, s);
                const float diffuse = light.GetIncidentIntensity(texel.point, normal, lightVector, twoSided);
                if (!(diffuse > 0.0f))
                    return;
                CVector3 shadow(1.0f, 1.0f, 1.0f);
                if (castsShadows)
                {
                    // Shadows are tested on the triangle itself, also for texels whose
                    // sample point lies beside it.
                    CObjectLightmapTexture::ClampWeightsToTriangle(t, s);
                    const CVector3 onTriangle = CObjectLightmapTexture::InterpolateTexelPoint(points, t, s);
                    ComputeLightVisibility(lightmap, shadow,
                                           Vector(onTriangle.x, onTriangle.y, onTriangle.z, 1.0f),
                                           lightVector, light, object, lit.material, triangle);
                }
                Vector& colour = texels.accumulator[size_t(texel.index)];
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

// Colours into 0..1; the alpha becomes one minus its clamped sum.
void ClampLightmapColours(std::vector<Vector>& accumulator)
{
    for (Vector& colour : accumulator)
    {
        colour.x = std::clamp(colour.x, 0.0f, 1.0f);
        colour.y = std::clamp(colour.y, 0.0f, 1.0f);
        colour.z = std::clamp(colour.z, 0.0f, 1.0f);
        colour.w = 1.0f - std::clamp(colour.w, 0.0f, 1.0f);
    }
}
} // namespace

void ComputeObjectLightmap(CObjectLightmapTexture& lightmap, CMeshObject* object)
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

    lightmap.geometry = meshTemplate->GetMeshData();
    CMeshGeometry* geometry = lightmap.geometry;
    int32_t w = 0;
    int32_t h = 0;
    geometry->GetLightmapSize(w, h, nullptr);
    if (w <= 0 || h <= 0)
        return;
    ConsolePrint("Lightmap res: %dx%d\n", w, h);
    lightmap.width = w;
    lightmap.height = h;

    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    if (rendering != nullptr && rendering->GPU_Lightmaps != 0)
    {
        // The graphics card computes and writes the whole lightmap.
        lightmap.ComputeOnGpu();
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
    ObjectLightmapTexels texels;
    texels.supersampling = scene != nullptr && scene->Lightmap_supersampling != 0 && passes >= 1;
    const int64_t texelCount = int64_t(w) * h;
    texels.accumulator.assign(size_t(texelCount), Vector(0.0f, 0.0f, 0.0f, 0.0f));
    texels.visited.assign(size_t(texelCount), 0);
    texels.lastLightIndex.assign(size_t(texelCount), -1);
    if (texels.supersampling)
        texels.surface.resize(size_t(texelCount));

    ObjectLightmapPlace place;
    object->GetGlobalBB(place.objectBox);
    const std::vector<CSceneParamsBoxObject*> overlappingBoxes =
        objectlightmap::CollectOverlappingParamsBoxes(place.objectBox);
    place.overlappingBoxes = &overlappingBoxes;
    float blurRadius = scene != nullptr ? scene->Lightmap_blur_radius : 0.0f;
    const std::vector<CObjectBoxRecord> sceneBoxRecords = CollectBlurBoxRecords(place.objectBox, blurRadius);

    CObjectLightmapTexture::TexelCoverageExtent extent;
    lightmap.BuildTexelTriangleMap(texels.texelMap, &extent);

    if (gConsole != nullptr)
        gConsole->BeginProgress(object->Name);

    place.centre = (place.objectBox.min + place.objectBox.max) * 0.5f;
    place.radius = (place.objectBox.max - place.objectBox.min).length() * 0.5f;
    const std::vector<CLightObject*> lights = objectlightmap::SelectLights(place.centre, place.radius);

    AddAmbientToTexels(lightmap, object->renderMatrix, overlappingBoxes, texels);

    ResetOccluderCache(lightmap);

    const int32_t lightCount = static_cast<int32_t>(lights.size());
    std::vector<CSceneParamsBoxObject*> lightSetBoxes;
    for (int32_t k = 0; k < lightCount; ++k)
        AddLightToTexels(lightmap, object, place, *lights[size_t(k)], k, lightCount, lightSetBoxes, texels);

    ClampLightmapColours(texels.accumulator);

    if (texels.supersampling)
    {
        SupersampleObjectLightmap(lightmap, texels.accumulator.data(), texels.lastLightIndex.data(),
                                  texels.texelMap.data(), texels.surface.data(), lights, object,
                                  overlappingBoxes);
        std::vector<TexelSurface>().swap(texels.surface);
    }

    ApplyObjectLightmapDust(lightmap, object, texels.accumulator.data(), texels.texelMap.data(),
                            texels.lastLightIndex.data());

    if (scene != nullptr && scene->Lightmap_blur != 0 && meshTemplate->Received_lightmap_shadow_blur != 0 &&
        extent.widestTriangle >= 0 && extent.tallestTriangle >= 0)
    {
        const int32_t reference =
            extent.largestWidth > extent.largestHeight ? extent.widestTriangle : extent.tallestTriangle;
        BlurObjectLightmapTriangles(lightmap, texels.accumulator.data(), object, reference,
                                    extent.largestWidth, extent.largestHeight, blurRadius, sceneBoxRecords);
    }

    lightmap.SaveImage(texels.accumulator.data(), w, h);

    if (gConsole != nullptr)
        gConsole->EndProgress();
}
