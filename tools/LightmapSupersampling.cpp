// SupersampleObjectLightmap: after the first lighting of an object lightmap, the
// texels whose luminance differs from a neighbour's by 0.0625 or more are lit again from up
// to nine points (the texel's own and the midpoints towards its neighbours on the same
// triangle), and their mean replaces the colour. Each texel is refined at most once; a
// refined texel changes the luminance the next pass sees, which may bring its neighbours
// over the threshold. The passes stop at the scene's number or at the first pass that
// considers nothing.
#include "tools/ObjectLightmapCompute.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "effects/LightObject.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "tools/LightmapShadows.h"
#include "world/LightmapFilters.h"
#include "world/SceneParamsBoxObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// Relights high-contrast texels of a finished lightmap in place. Luminances are taken once from
// the accumulated colours, and each pass derives a contrast map from them, walks the image in row
// order, and writes every new colour back to both the accumulator and the luminances. The lights
// must already have been applied, because the last-light marks, the texel map and the stored
// surface points decide what is sampled and where. For each texel, a light's occluders and
// parameter boxes are gathered, used and emptied before the next light.
constexpr float kSupersampleContrast = 0.0625f;
// Serves three tests: squared distance between sample points, where it means 0.001 units, the
// summed extent of the sample box, and light weights too small to count.
constexpr float kSupersampleNegligible = 0.000001f;

CVector3 SurfacePosition(const ObjectLightmapTexelSurface& record)
{
    return CVector3(record.position[0], record.position[1], record.position[2]);
}
} // namespace

// The four buffers hold width * height entries, indexed y * width + x. If one is null or the size
// is empty, the colours stay as they are. Without a geometry the texels are lit as one-sided, with
// no material.
void SupersampleObjectLightmap(CObjectLightmapTexture& lightmap, Vector* lightAccumulator,
                               const int32_t* lastLightIndex, const uint32_t* texelTriangleMap,
                               const ObjectLightmapTexelSurface* texelSurface,
                               const std::vector<CLightObject*>& lights, CMeshObject* object,
                               const std::vector<CSceneParamsBoxObject*>& overlappingBoxes)
{
    const int32_t w = lightmap.width;
    const int32_t h = lightmap.height;
    const CMeshGeometry* geometry = lightmap.geometry;
    if (lightAccumulator == nullptr || lastLightIndex == nullptr || texelTriangleMap == nullptr ||
        texelSurface == nullptr || w <= 0 || h <= 0)
        return;
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    // With no rendering settings the number is 0, so the loop below never runs.
    const int32_t passes = rendering != nullptr ? rendering->Lightmap_supersampling_pases : 0;

    ConsolePrint("Lightmap supersampling");
    // Widened before multiplying, so that the product of two large sides cannot overflow 32 bits.
    const int64_t texels = int64_t(w) * h;
    std::vector<float> luminance(size_t(texels), 0.0f);
    std::vector<float> contrast(size_t(texels), 0.0f);
    std::vector<uint8_t> done(size_t(texels), 0);
    ComputeLuminances(lightAccumulator, luminance.data(), int32_t(texels));

    const bool receivesShadows = object != nullptr && object->UsesLightmap();
    std::vector<CSceneParamsBoxObject*> lightSetBoxes;
    CVector3 samples[9];

    for (int32_t pass = 0; pass < passes; ++pass)
    {
        int64_t touched = 0;
        bool nothingConsidered = true;
        // Built once per pass and not touched while texels are relit, so the order of the walk
        // does not decide which texels this pass picks.
        BuildContrastMap(luminance.data(), contrast.data(), done.data(), w, h);
        for (int32_t y = 0; y < h; ++y)
        {
            if (gConsole != nullptr)
                gConsole->ShowProgress(y, h);
            for (int32_t x = 0; x < w; ++x)
            {
                const int64_t index = int64_t(y) * w + x;
                // A negative light index means no light pass has visited the texel. The negated
                // comparison also skips a contrast that is not a number.
                if (lastLightIndex[index] < 0 || done[size_t(index)] != 0 ||
                    !(contrast[size_t(index)] >= kSupersampleContrast))
                    continue;
                // Marked before the extent test below, so a texel dropped there is not tried
                // again, though it still counts as considered.
                done[size_t(index)] = 1;
                nothingConsidered = false;

                // The inside flag shares the word with the triangle number and has to be masked
                // off before the number is used or compared.
                const int32_t triangle =
                    int32_t(texelTriangleMap[index] & ~CObjectLightmapTexture::TEXEL_INSIDE);
                const CMeshMaterial* material =
                    geometry != nullptr ? geometry->FindSubMeshOfTriangle(triangle) : nullptr;
                const bool twoSided = material != nullptr && material->twoSided == 1;
                const CVector3 centre = SurfacePosition(texelSurface[index]);
                const CVector3 normal(texelSurface[index].normal[0], texelSurface[index].normal[1],
                                      texelSurface[index].normal[2]);

                // The texel's own point and the midpoints towards its neighbours of the
                // same triangle that lie apart from it.
                int32_t count = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        if (dx == 0 && dy == 0)
                        {
                            // Added without conditions, so count is at least 1 and the divisions
                            // by it are sound. The 3 x 3 walk gives at most 9 points, the size of
                            // the array.
                            samples[count++] = centre;
                            continue;
                        }
                        const int32_t nx = x + dx;
                        const int32_t ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const int64_t neighbour = int64_t(ny) * w + nx;
                        if (lastLightIndex[neighbour] < 0 ||
                            int32_t(texelTriangleMap[neighbour] & ~CObjectLightmapTexture::TEXEL_INSIDE) !=
                                triangle)
                            continue;
                        const CVector3 other = SurfacePosition(texelSurface[neighbour]);
                        if (!((centre - other).length2() > kSupersampleNegligible))
                            continue;
                        // Halfway only: a centre at x = 2 and a neighbour at x = 3 give a sample
                        // at 2.5.
                        samples[count++] = (centre + other) * 0.5f;
                    }

                CVector3 ambient(0.0f, 0.0f, 0.0f);
                CBoundingBox sampleBox;
                for (int32_t k = 0; k < count; ++k)
                {
                    ambient =
                        ambient + CSceneParamsBoxObject::ComputeAmbientAtPoint(samples[k], overlappingBoxes);
                    sampleBox.Expand(samples[k]);
                }
                ambient = ambient * (1.0f / float(count));
                const CVector3 extent = sampleBox.max - sampleBox.min;
                // If the centre is the only sample, the box has no extent and the texel keeps the
                // colour of the first lighting.
                if (!(extent.x + extent.y + extent.z >= kSupersampleNegligible))
                    continue;

                CVector3 lit(0.0f, 0.0f, 0.0f);
                for (CLightObject* light : lights)
                {
                    light->CollectOwnParamsBoxes(lightSetBoxes);
                    // One gathering around all samples serves every shadow test of this light at
                    // this texel.
                    light->CollectOccludersForBox(object, sampleBox);
                    const float* p = light->GetLightSource().position;
                    // The fourth component must be kept: 0 there marks a directional light.
                    const Vector lightVector(p[0], p[1], p[2], p[3]);
                    const bool castsShadows = light->Cast_shadows != 0 && receivesShadows;
                    CVector3 sum(0.0f, 0.0f, 0.0f);
                    for (int32_t k = 0; k < count; ++k)
                    {
                        const CVector3& q = samples[k];
                        const float factor = light->GetZoneWeightAt(q, overlappingBoxes, lightSetBoxes);
                        // The weight and incidence tests come before the shadow test, so points
                        // the light does not reach skip it.
                        if (!(factor > kSupersampleNegligible))
                            continue;
                        const float diffuse = light->GetIncidentIntensity(q, normal, lightVector, twoSided);
                        if (!(diffuse > kSupersampleNegligible))
                            continue;
                        CVector3 shadow(1.0f, 1.0f, 1.0f);
                        if (castsShadows)
                            ComputeLightVisibility(lightmap, shadow, Vector(q.x, q.y, q.z, 1.0f), lightVector,
                                                   *light, object, material, triangle);
                        sum.x += factor * light->Color.x * diffuse * shadow.x;
                        sum.y += factor * light->Color.y * diffuse * shadow.y;
                        sum.z += factor * light->Color.z * diffuse * shadow.z;
                    }
                    // Divides by all samples, including those skipped above. With 9 samples of
                    // which 3 receive 0.6 each, the light adds 0.2, which softens the edge.
                    lit = lit + sum * (1.0f / float(count));
                    // Both lists are reused, so they are emptied before the next light fills them.
                    light->ClearOccluders();
                    lightSetBoxes.clear();
                }

                Vector& colour = lightAccumulator[index];
                // Ambient and every light were computed afresh, so the sum replaces the old colour
                // instead of adding to it. An ambient of 0.3 and a light sum of 0.9 end at 1.
                colour.x = std::clamp(ambient.x + lit.x, 0.0f, 1.0f);
                colour.y = std::clamp(ambient.y + lit.y, 0.0f, 1.0f);
                colour.z = std::clamp(ambient.z + lit.z, 0.0f, 1.0f);
                colour.w = 0.0f;
                luminance[size_t(index)] = ColorLuminance(colour);
                ++touched;
            }
        }
        // The share is of the whole image, including texels no triangle owns: 1024 relit texels of
        // a 64 x 64 map print 25.00%.
        ConsolePrint("Pass %d/%d touch %.2f%% pixels.", pass + 1, passes,
                     double(touched) * 100.0 / double(texels));
        // No luminance or mark changed in such a pass, so another would start from the same values
        // and find nothing either.
        if (nothingConsidered)
            break;
    }
}
