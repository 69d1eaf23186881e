// The lightmap of a terrain tile: ambient from the scene-parameter boxes, the static lights
// that reach the tile's cell box with their shadows, supersampling where neighbouring texels
// differ, dust, then the image. Texels lie on a regular grid over the tile that includes
// both borders, so neighbouring tiles share their border texels' surface points.
#include "world/TerrainLightmapTexture.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "effects/LightObject.h"
#include "files/RenderingFeel.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapDustGather.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapFarm.h"
#include "tools/LightmapShadows.h"
#include "tools/LightmapSphereDustObject.h"
#include "world/LightmapFilters.h"
#include "world/SceneParamsBoxObject.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// A light whose attenuation at the tile's bounding sphere falls below this lights nothing
// worth a texel.
constexpr float kTerrainMinLightAttenuation = 1.0f / 36.0f;
// When the limit is reached the walk stops, so the lights kept are the first in scene order and
// not the strongest.
constexpr size_t kTerrainMaxLights = 10000;
// Used both as the smallest box factor that counts and as the smallest diffuse value for
// supersampling.
constexpr float kTerrainNegligible = 1e-6f;
// Texels whose luminance differs from a neighbour's by at least this are supersampled.
constexpr float kTerrainSupersampleContrast = 0.0625f;

float TerrainClamp01(float value)
{
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

// The tile's grid-cell box: the box of its cell in the terrain's world grid.
CBoundingBox TerrainTileCellBox(const CTerrainTile& tile)
{
    CTerrain* terrain = tile.GetTerrain();
    if (terrain == nullptr)
        return CBoundingBox();
    const CTerrainGridCell* cell = terrain->GetGridCell(tile.GetTileX(), tile.GetTileZ(), true);
    if (cell == nullptr)
        return CBoundingBox();
    // A copy, so that widening the heights below leaves the grid's own cell as it is.
    CBoundingBox box = cell->rect;
    // A cell whose heights were never measured spans the world's whole height.
    if (!(box.min.y <= box.max.y))
    {
        // With a tile size of 32 this gives heights from -2048 to 2048. The horizontal extent
        // stays that of the cell.
        box.min.y = -64.0f * gTerrainTileSize;
        box.max.y = 64.0f * gTerrainTileSize;
    }
    return box;
}

// The scene's lightmap parameter boxes that overlap the box.
void CollectTerrainParamsBoxes(const CBoundingBox& box, std::vector<CSceneParamsBoxObject*>& out)
{
    // Every lightmap box is gathered first and then filtered. The result replaces what out held
    // before, and its pointers still belong to the scene.
    std::vector<CSceneParamsBoxObject*> all;
    CSceneParamsBoxObject::CollectLightmapParamsBoxes(all);
    out.clear();
    for (CSceneParamsBoxObject* candidate : all)
    {
        CBoundingBox candidateBox;
        candidate->GetGlobalBB(candidateBox);
        if (BoxesOverlapStrictly(candidateBox, box))
            out.push_back(candidate);
    }
}

// The static lights that reach the box: every light object that is not dynamic, affects
// lightmaps and whose lightmap attenuation at the box's bounding sphere is at least 1/36.
void SelectTerrainLights(const CBoundingBox& box, std::vector<CLightObject*>& lights)
{
    lights.clear();
    // The sphere around the box has its centre in the middle and half the diagonal as radius: a
    // box of 8 x 4 x 8 has a diagonal of 12 and a radius of 6.
    const CVector3 centre = (box.min + box.max) * 0.5f;
    const float radius = (box.max - box.min).length() * 0.5f;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
    {
        // The type bit sorts out other objects before the dynamic_cast is tried.
        if ((object->GetType() & TYPE_LIGHT) == 0)
            continue;
        auto* light = dynamic_cast<CLightObject*>(object);
        if (light == nullptr || light->Dynamic_light != 0 || light->Affects_lightmaps == 0)
            continue;
        const float* p = light->GetLightSource().position;
        // The distance runs to the sphere's surface, not its centre, and is 0 for a light inside
        // it. A light 10 from the centre of a sphere of radius 6 is 4 away, and its attenuation is
        // asked for at 16, the square.
        const float distance = std::max((CVector3(p[0], p[1], p[2]) - centre).length() - radius, 0.0f);
        // The lightmap attenuation, as the object lightmaps select by: a light that lights
        // an object lights the terrain beside it.
        if (!(light->GetAttenuation(distance * distance) >= kTerrainMinLightAttenuation))
            continue;
        if (lights.size() >= kTerrainMaxLights)
            break;
        lights.push_back(light);
    }
}

Vector TerrainLightPosition(const CLightObject& light)
{
    const float* p = light.GetLightSource().position;
    return Vector(p[0], p[1], p[2], p[3]);
}

// One light's contribution at a surface point: box factor x diffuse x colour x visibility.
// Answers false when the point gets nothing from the light.
bool TerrainLightAt(CLightmapTexture& texture, CLightObject& light, const CVector3& point,
                    const CVector3& normal, const std::vector<CSceneParamsBoxObject*>& tileBoxes,
                    const std::vector<CSceneParamsBoxObject*>& lightBoxes, float minimumDiffuse,
                    CVector3& out)
{
    // The box weight comes first: where the light's zone does not reach the point, neither the
    // diffuse term nor the shadows are computed.
    const float factor = light.GetZoneWeightAt(point, tileBoxes, lightBoxes);
    if (!(factor > kTerrainNegligible))
        return false;
    const Vector lightPosition = TerrainLightPosition(light);
    const float diffuse = light.GetIncidentIntensity(point, normal, lightPosition, false);
    // With a minimum of 0 a surface that gets exactly nothing is refused. The negated form refuses
    // NaN as well, so it cannot enter a texel's sum.
    if (!(diffuse > minimumDiffuse))
        return false;
    // Starts at full visibility, which a light that casts no shadows keeps. It has one value per
    // channel, so a shadow can be coloured.
    CVector3 visibility(1.0f, 1.0f, 1.0f);
    if (diffuse > 0.0f && light.Cast_shadows != 0)
        ComputeLightVisibility(texture, visibility, Vector(point.x, point.y, point.z, 1.0f), lightPosition,
                               light, nullptr, nullptr, 0);
    const CVector3 colour(light.Color.x, light.Color.y, light.Color.z);
    // Visibility (1, 0.5, 0), a colour of 0.8 in each channel, diffuse 0.5 and factor 0.5 give
    // (0.2, 0.1, 0). This is the only write to out, so after a false answer the caller must not
    // use it.
    out = visibility * colour * (diffuse * factor);
    return true;
}

void ReportTerrainProgress(int32_t done, int32_t total)
{
    // The console and the farm are both optional. The test of total keeps the fraction from
    // dividing by zero.
    if (gConsole != nullptr)
        gConsole->ShowProgress(done, total);
    if (gLightmapFarm != nullptr && total > 0)
        gLightmapFarm->SetLocalProgress(float(done) / float(total));
}

// The surface point and normal of texel (i, j) of an n x n tile lightmap.
void TerrainTexelSample(const CTerrainTile& tile, int32_t i, int32_t j, int32_t n, CVector3& point,
                        CVector3& normal)
{
    // Converts the texel to cell units: index 0 falls on the tile's near border and n - 1 exactly
    // on the far one. n must be at least 2, which both callers check, as they do that the tile has
    // a terrain.
    const float fx = float(i) / float(n - 1) * float(CTerrain::kCellsPerTile);
    const float fz = float(j) / float(n - 1) * float(CTerrain::kCellsPerTile);
    // The coordinate is never negative, so the cast rounds down and leaves a fraction from 0 up to
    // but not including 1.
    const int32_t ix = int32_t(fx);
    const int32_t iz = int32_t(fz);
    // Cells are numbered across the whole terrain. The last column of tile 3 gives cell 4 *
    // kCellsPerTile with fraction 0, the same as the first column of tile 4, which is what makes
    // the shared border match.
    const int32_t cx = tile.GetTileX() * CTerrain::kCellsPerTile + ix;
    const int32_t cz = tile.GetTileZ() * CTerrain::kCellsPerTile + iz;
    const CTerrain* terrain = tile.GetTerrain();
    const CTerrainPoint p = terrain->GetSurfacePoint(cx, cz, fx - float(ix), fz - float(iz));
    const CTerrainPoint q = terrain->GetSurfaceNormal(cx, cz, fx - float(ix), fz - float(iz));
    point = CVector3(p.x, p.y, p.z);
    normal = CVector3(q.x, q.y, q.z);
}
} // namespace

bool CTerrainLightmapTexture::GetTerrainSample(const CTerrainTile* tile, float x, float z, CVector3& point,
                                               CVector3& normal)
{
    // x and z are in cells from the tile's corner. The negated comparisons refuse NaN along with
    // negative values.
    if (tile == nullptr || tile->GetTerrain() == nullptr || !(x >= 0.0f) || !(z >= 0.0f))
        return false;
    // The far border itself is refused, unlike in TerrainTexelSample, so samples stay within this
    // tile's own cells. After a false answer point and normal are unchanged.
    if (x >= float(CTerrain::kCellsPerTile) || z >= float(CTerrain::kCellsPerTile))
        return false;
    const int32_t ix = int32_t(x);
    const int32_t iz = int32_t(z);
    const int32_t cx = tile->GetTileX() * CTerrain::kCellsPerTile + ix;
    const int32_t cz = tile->GetTileZ() * CTerrain::kCellsPerTile + iz;
    const CTerrainPoint p = tile->GetTerrain()->GetSurfacePoint(cx, cz, x - float(ix), z - float(iz));
    const CTerrainPoint q = tile->GetTerrain()->GetSurfaceNormal(cx, cz, x - float(ix), z - float(iz));
    point = CVector3(p.x, p.y, p.z);
    normal = CVector3(q.x, q.y, q.z);
    return true;
}

void CTerrainLightmapTexture::Compute(CTerrainTile* tile, int32_t n)
{
    if (tile == nullptr || tile->GetTerrain() == nullptr)
    {
        ConsolePrint(COLOR_RED, "Terrain lightmap %d:%d: the tile has no terrain; nothing computed", m_tileX,
                     m_tileZ);
        return;
    }
    // The graphics card sizes the lightmap by the scene (GetWidth), also for a reduced-detail
    // tile.
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    // This path replaces the whole computation below: if the card fails, the processor does not
    // take over, and m_computedSize keeps its old value.
    if (rendering != nullptr && rendering->GPU_Lightmaps != 0)
    {
        if (ComputeOnGpu())
            m_computedSize = GetWidth();
        return;
    }
    // The texel spacing divides by n - 1.
    if (n < 2 || n > kMaxComputeSize)
    {
        ConsolePrint(COLOR_RED,
                     "Terrain lightmap %d:%d refused: size %d is outside 2 to %d; the old image stays",
                     m_tileX, m_tileZ, n, kMaxComputeSize);
        return;
    }

    char name[64];
    std::snprintf(name, sizeof(name), "terrain %d:%d", m_tileX, m_tileZ);
    ConsolePrint("Computing %s lightmap", name);
    // Progress begins only after the refusals above, so none of those returns has to end it.
    if (gConsole != nullptr)
        gConsole->BeginProgress(name);

    const CBoundingBox cellBox = TerrainTileCellBox(*tile);
    std::vector<CSceneParamsBoxObject*> tileBoxes;
    CollectTerrainParamsBoxes(cellBox, tileBoxes);

    const size_t texels = size_t(n) * size_t(n);
    // Points and normals are stored because every light reads them again. All three arrays are
    // indexed row by row, j * n + i.
    std::vector<Vector> colors(texels);
    std::vector<CVector3> points(texels);
    std::vector<CVector3> normals(texels);
    for (int32_t j = 0; j < n; ++j)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const size_t at = size_t(j) * size_t(n) + size_t(i);
            TerrainTexelSample(*tile, i, j, n, points[at], normals[at]);
            // Ambient is the starting value that the lights add to. The fourth component is 1 and
            // no light changes it.
            const CVector3 ambient = CSceneParamsBoxObject::ComputeAmbientAtPoint(points[at], tileBoxes);
            colors[at] = Vector(ambient.x, ambient.y, ambient.z, 1.0f);
        }
    }

    std::vector<CLightObject*> lights;
    SelectTerrainLights(cellBox, lights);
    // Must come before the first TerrainLightAt call of this run, which may ask for shadows
    // through the same texture.
    ResetOccluderCache(*this);

    const int32_t lightCount = int32_t(lights.size());
    std::vector<CSceneParamsBoxObject*> lightBoxes;
    // Lights are the outer loop so that a light's parameter boxes and occluders are gathered once
    // and then serve all texels of the tile.
    for (int32_t k = 0; k < lightCount; ++k)
    {
        CLightObject& light = *lights[size_t(k)];
        lightBoxes.clear();
        light.CollectOwnParamsBoxes(lightBoxes);
        // The occluders have to be in place before the texels are lit and are released by
        // ClearOccluders after the last row.
        light.CollectOccluders(m_tileX, m_tileZ);
        for (int32_t j = 0; j < n; ++j)
        {
            // Counts rows over all lights: with 3 lights and n = 64, row 32 of the second light is
            // 96 of 192.
            ReportTerrainProgress(k * n + j, lightCount * n);
            for (int32_t i = 0; i < n; ++i)
            {
                const size_t at = size_t(j) * size_t(n) + size_t(i);
                CVector3 lit;
                if (!TerrainLightAt(*this, light, points[at], normals[at], tileBoxes, lightBoxes, 0.0f, lit))
                    continue;
                // Sums may pass 1 here. Clamping after each light would not change a sum of
                // positive parts, but one clamp at the end is enough.
                colors[at].x += lit.x;
                colors[at].y += lit.y;
                colors[at].z += lit.z;
            }
        }
        light.ClearOccluders();
    }
    // Clamped before the luminances are taken, so two neighbours that are both overlit, say at 1.3
    // and 1.8, show no contrast and are not refined.
    for (Vector& colour : colors)
        colour = Vector(TerrainClamp01(colour.x), TerrainClamp01(colour.y), TerrainClamp01(colour.z),
                        TerrainClamp01(colour.w));

    const CSceneMainFeel* scene = gSceneMainFeel;
    // Without rendering settings there are no passes. The scene's switch and a positive count are
    // both needed.
    const int32_t passes = rendering != nullptr ? rendering->Lightmap_supersampling_pases : 0;
    if (scene != nullptr && scene->Lightmap_supersampling != 0 && passes > 0)
    {
        ConsolePrint("Terrain lightmap supersampling");
        std::vector<float> luminance(texels);
        std::vector<float> contrast(texels, 0.0f);
        // Marks texels already considered. It lives across the passes, so a texel is refined once
        // at most.
        std::vector<uint8_t> done(texels, 0);
        ComputeLuminances(colors.data(), luminance.data(), int32_t(texels));
        // The sample spacing in cells. For n = 96 it is 0.25, which puts the samples 0.0625 cells
        // to either side of the texel's point.
        const float step = 24.0f / float(n);
        for (int32_t pass = 1; pass <= passes; ++pass)
        {
            int32_t touched = 0;
            bool quiet = true;
            // Rebuilt in each pass from the updated luminances, so a refined texel can bring its
            // neighbours over the threshold in the next pass. Within a pass the map is fixed, and
            // the order of the texels does not matter.
            BuildContrastMap(luminance.data(), contrast.data(), done.data(), n, n);
            for (int32_t j = 0; j < n; ++j)
            {
                if (gConsole != nullptr)
                    gConsole->ShowProgress(j, n);
                for (int32_t i = 0; i < n; ++i)
                {
                    const size_t at = size_t(j) * size_t(n) + size_t(i);
                    if (done[at] != 0 || !(contrast[at] >= kTerrainSupersampleContrast))
                        continue;
                    // Marked before the samples are tried, so a texel that yields none is not
                    // picked again.
                    done[at] = 1;
                    quiet = false;
                    const float fx = float(i) / float(n - 1) * float(CTerrain::kCellsPerTile);
                    const float fz = float(j) / float(n - 1) * float(CTerrain::kCellsPerTile);
                    CVector3 subPoints[4];
                    CVector3 subNormals[4];
                    int32_t q = 0;
                    // A 2 x 2 pattern around the texel's point. A refused sample does not advance
                    // q, so its slot is reused and the valid ones stay together at the front. The
                    // corner texel (0, 0) keeps only the sample with u and w both 1, and a texel
                    // elsewhere on the border loses those that fall outside.
                    for (int32_t u = 0; u < 2; ++u)
                        for (int32_t w = 0; w < 2; ++w)
                            if (GetTerrainSample(tile, fx + (float(u) * 0.5f - 0.25f) * step,
                                                 fz + (float(w) * 0.5f - 0.25f) * step, subPoints[q],
                                                 subNormals[q]))
                                ++q;
                    // Without a valid sample the texel keeps its first colour, and the divisions
                    // by q below are avoided.
                    if (q == 0)
                        continue;
                    CVector3 ambient(0.0f, 0.0f, 0.0f);
                    for (int32_t s = 0; s < q; ++s)
                        ambient =
                            ambient + CSceneParamsBoxObject::ComputeAmbientAtPoint(subPoints[s], tileBoxes);
                    ambient = ambient / float(q);
                    CVector3 lightSum(0.0f, 0.0f, 0.0f);
                    for (CLightObject* light : lights)
                    {
                        // Here the texel is the outer loop, so boxes and occluders are gathered
                        // anew for each light at each refined texel.
                        lightBoxes.clear();
                        light->CollectOwnParamsBoxes(lightBoxes);
                        light->CollectOccluders(m_tileX, m_tileZ);
                        CVector3 sum(0.0f, 0.0f, 0.0f);
                        for (int32_t s = 0; s < q; ++s)
                        {
                            CVector3 lit;
                            if (TerrainLightAt(*this, *light, subPoints[s], subNormals[s], tileBoxes,
                                               lightBoxes, kTerrainNegligible, lit))
                                sum = sum + lit;
                        }
                        // Divided by all valid samples, lit or not: 0.8 at two of four samples
                        // gives 0.4, which softens the shadow's edge.
                        lightSum = lightSum + sum / float(q);
                        light->ClearOccluders();
                    }
                    const CVector3 total = ambient + lightSum;
                    // Replaces the old colour instead of blending with it, which is why ambient
                    // had to be sampled again as well.
                    colors[at] = Vector(TerrainClamp01(total.x), TerrainClamp01(total.y),
                                        TerrainClamp01(total.z), 1.0f);
                    // The next pass's contrast map reads this value, so it must follow the new
                    // colour.
                    luminance[at] = ColorLuminance(colors[at]);
                    ++touched;
                }
            }
            ConsolePrint("Pass %d/%d touch %.2f%% pixels.", pass, passes,
                         double(touched) * 100.0 / double(texels));
            // No texel was considered, so no luminance changed and another pass would find the
            // same map.
            if (quiet)
                break;
        }
    }

    // Dust comes after supersampling because a refined texel is rebuilt from ambient and lights
    // alone and would lose its tint. It also keeps the edges of dust from counting as contrast.
    ApplyDust(colors.data(), n, tile);
    m_computedSize = n;
    SaveImage(colors.data(), n, n);
    if (gConsole != nullptr)
        gConsole->EndProgress();
}

void CTerrainLightmapTexture::ApplyDust(Vector* colors, int32_t n, CTerrainTile* tile)
{
    const CSceneMainFeel* scene = gSceneMainFeel;
    // The size is checked again because TerrainTexelSample divides by n - 1.
    if (scene == nullptr || scene->Lightmap_dust == 0 || colors == nullptr || tile == nullptr || n < 2 ||
        tile->GetTerrain() == nullptr)
        return;
    const CBoundingBox cellBox = TerrainTileCellBox(*tile);
    const CLightmapDustNearby dust = GatherLightmapDust(cellBox, [&cellBox](CLightmapDustObject& quad)
                                                        { return quad.MayProjectOnBox(cellBox); });
    if (dust.IsEmpty())
        return;
    for (int32_t j = 0; j < n; ++j)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            CVector3 point;
            CVector3 normal;
            // Only the colours are passed in, so the surface point is worked out again, on the
            // same grid as in Compute.
            TerrainTexelSample(*tile, i, j, n, point, normal);
            Vector& colour = colors[size_t(j) * size_t(n) + size_t(i)];
            CVector3 factor;
            for (CLightmapSphereDustObject* sphere : dust.spheres)
            {
                // The factor is overwritten by each call and multiplied in at once, so overlapping
                // dust darkens further: two factors of 0.5 leave a quarter. The fourth component
                // is not touched.
                sphere->GetSphereDustFactor(factor, point, normal);
                colour.x *= factor.x;
                colour.y *= factor.y;
                colour.z *= factor.z;
            }
            for (CLightmapDustObject* quad : dust.quads)
            {
                quad->GetSelfProjectionFactor(factor, point, normal);
                colour.x *= factor.x;
                colour.y *= factor.y;
                colour.z *= factor.z;
            }
        }
    }
}
