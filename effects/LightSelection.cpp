// Light selection: the strongest four lights at a point, with the ambient colour.
#include "effects/LightSelection.h"

#include "effects/LightObject.h"
#include "effects/LightSource.h"
#include "render/FrameTextureStats.h"
#include "scene/ObjectManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <algorithm>
#include <cmath>

// Scores the offered lights at one point and keeps the strongest in a CLightSet, sorted by falling
// weight, with the ambient colour and a dominant light taken from the first slot. The ambient
// colour and the candidates have to be set before selecting; selecting changes neither, so one
// CLightSelection can serve several points. Lights are held as raw pointers, so they must outlive
// the selection and the sets filled from it.
CLightSet gCurrentLightSet;
SceneLighting gSceneLighting;

void CLightSelection::SetAmbient(const CVector3& colour)
{
    m_ambient = colour;
}

void CLightSelection::AddCandidate(CLightSource* light)
{
    if (light == nullptr || std::find(m_candidates.begin(), m_candidates.end(), light) != m_candidates.end())
        return;
    m_candidates.push_back(light);
}

void CLightSelection::AddSceneCandidates(float minX, float maxX, float minZ, float maxZ)
{
    for (CLightSource* light : gSceneLighting.globalLights)
        AddCandidate(light);
    // The terrain belongs to the object manager; without one only the global lights are offered.
    if (gObjectManager == nullptr)
        return;
    CTerrain& terrain = gObjectManager->terrain;
    const CTerrainGridCell& whole = terrain.GetWholeMapCell();
    for (int32_t i = 0; i < whole.lights.GetCount(); ++i)
        AddCandidate(whole.lights[i]);
    int32_t range[4];
    CTerrain::ComputeRange(minX, maxX, minZ, maxZ, range);
    // Clamped to the grid: columns -2 to 1 visit only 0 and 1, and an area wholly outside visits
    // none. A light listed in several squares is still added once.
    for (int32_t x = std::max(range[0], 0); x <= std::min(range[1], CTerrain::kTilesPerSide - 1); ++x)
        for (int32_t z = std::max(range[2], 0); z <= std::min(range[3], CTerrain::kTilesPerSide - 1); ++z)
            if (const CTerrainGridCell* cell = terrain.FindGridCell(x, z))
                for (int32_t i = 0; i < cell->lights.GetCount(); ++i)
                    AddCandidate(cell->lights[i]);
}

float CLightSelection::Weight(const CLightSource& light, const CVector3& point)
{
    // The scene parameter boxes the object stands in scale (or switch off) the light.
    const float zone = light.owner ? light.owner->GetZoneWeight() : 1.0f;
    // Written as a negated test so that a NaN weight also counts as 0.
    if (!(zone > 0.0f))
        return 0.0f;
    // With w = 0 the position is no place, so distance, range and attenuation do not apply.
    if (light.position[3] == 0.0f)
        return light.intensity * zone;
    const float dx = point.x - light.position[0];
    const float dy = point.y - light.position[1];
    const float dz = point.z - light.position[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A range of 0 or less sets no limit.
    if (light.range > 0.0f && d > light.range)
        return 0.0f;
    // With attenuation 1, 0, 0.01 at distance 10 the sum is 2, so the light counts at half its
    // intensity.
    const float attenuation = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
    // A zero attenuation would divide by nothing: the light counts at full intensity.
    return zone * (attenuation > 1e-6f ? light.intensity / attenuation : light.intensity);
}

void CLightSelection::Select(const CVector3& point, bool dynamicToo, CLightSet& out) const
{
    out = CLightSet();
    out.ambient[0] = m_ambient.x;
    out.ambient[1] = m_ambient.y;
    out.ambient[2] = m_ambient.z;
    out.ambient[3] = 1.0f;
    for (CLightSource* light : m_candidates)
    {
        if (!dynamicToo && (light->flags & LIGHT_SOURCE_DYNAMIC) != 0)
            continue;
        const float weight = Weight(*light, point);
        if (!(weight > 0.0f))
            continue;
        // Kept strongest first; a weaker light than the four held is dropped.
        int32_t at = out.count;
        // Strictly less, so of two equal weights the light offered first stays ahead. With 5, 3,
        // 2, 1 held, a new 4 stops at slot 1; 3 and 2 move back one slot and 1 drops out.
        while (at > 0 && out.weights[at - 1] < weight)
            --at;
        if (at >= CLightSet::kMaxLights)
            continue;
        const int32_t last = std::min(out.count, CLightSet::kMaxLights - 1);
        for (int32_t i = last; i > at; --i)
        {
            out.lights[i] = out.lights[i - 1];
            out.weights[i] = out.weights[i - 1];
        }
        out.lights[at] = light;
        out.weights[at] = weight;
        out.count = std::min(out.count + 1, CLightSet::kMaxLights);
    }
    if (out.count > 0)
    {
        const CLightSource& strongest = *out.lights[0];
        if (strongest.position[3] == 0.0f)
        {
            std::copy(std::begin(strongest.direction), std::end(strongest.direction), out.dominantDirection);
        }
        else
        {
            CVector3 d(point.x - strongest.position[0], point.y - strongest.position[1],
                       point.z - strongest.position[2]);
            // At the light itself the length is near 0 and cannot be normalised.
            if (d.length() > 1e-6f)
                d.normalize();
            out.dominantDirection[0] = d.x;
            out.dominantDirection[1] = d.y;
            out.dominantDirection[2] = d.z;
            out.dominantDirection[3] = 0.0f;
        }
        // Scaled by intensity, not by the weight, so distance and zone do not dim this colour.
        for (int32_t c = 0; c < 3; ++c)
            out.dominantColor[c] = strongest.color[c] * strongest.intensity;
        out.dominantColor[3] = 1.0f;
    }
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_LIT_OBJECTS, 1);
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_SELECTED_LIGHTS, out.count);
}
