// CLightSelection: the candidates of each operation, the weighing, and the dominant and
// shadow lights of a list.
#include "world/LightSelection.h"

#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "render/FrameTextureStats.h"
#include "scene/BaseObject.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <algorithm>
#include <cmath>

int32_t gLightSelectionStamp = 0;
SceneLighting gSceneLighting;

namespace
{
constexpr float kNegligibleWeight = 0.000001f;
constexpr float kPriorityFactor = 1000.0f;
constexpr float kShadowReach = 50.0f;
constexpr float kDefaultShadowLengthFactor = 0.7f;

bool Offered(const CLightSource* light, uint8_t required)
{
    return light != nullptr && (light->flags & required) == required;
}

// Whether the light has no strength at all at that squared distance, known without its
// square root: a linear light (neither dynamic nor of the OpenGL model, while the range is
// not corrected: linearReach) falls to 0 at its far range. The squares are compared
// exactly (in double), so a distance that rounds onto the far range goes the long way and
// is weighed exactly as GetAttenuation weighs it.
bool BeyondLinearReach(const CLightSource& light, float squaredDistance, bool linearReach)
{
    if (!linearReach || light.IsDirectional() || light.lightModel == LIGHT_MODEL_OPENGL ||
        (light.flags & LIGHT_DYNAMIC) != 0)
        return false;
    const double far = light.farRange;
    return double(squaredDistance) >= far * far && light.nearRange <= light.farRange;
}

// Without the Globals settings the shadow length factor is its default.
float ShadowLengthFactor()
{
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    return globals ? globals->Max_shadow_len_factor : kDefaultShadowLengthFactor;
}

// The lights of a grid rectangle's cells and of the whole-map cell, each once, in the order
// the cells offer them (columns, then rows, then the whole map), switched on or not: the
// candidates of every selection over that rectangle while no light list changes. Objects
// that keep to their squares select from the same rectangle frame after frame; read from
// here, a selection skips the cell lookups and the lights that several cells list.
// A slot keeps its block when another rectangle takes it, so once the slots have held the
// largest rectangles no selection allocates.
struct RectangleCandidates
{
    const CTerrain* terrain = nullptr;
    uint64_t version = 0;
    int32_t range[4] = {};
    CDynArray<CLightSource*> lights;
};
constexpr int32_t kRememberedRectangles = 64;
RectangleCandidates gRememberedRectangles[kRememberedRectangles];

bool SameRectangle(const RectangleCandidates& entry, const CTerrain& terrain, const int32_t range[4])
{
    return entry.terrain == &terrain && entry.version == CTerrainGridCell::GetLightListsVersion() &&
           entry.range[0] == range[0] && entry.range[1] == range[1] && entry.range[2] == range[2] &&
           entry.range[3] == range[3];
}

RectangleCandidates& RememberedSlot(const int32_t range[4])
{
    const uint32_t corner = uint32_t(range[0]) * 0x9E3779B1u + uint32_t(range[2]) * 0x85EBCA77u;
    const uint32_t size = uint32_t(range[1] - range[0]) * 0xC2B2AE3Du + uint32_t(range[3] - range[2]);
    return gRememberedRectangles[((corner ^ size) * 0x27D4EB2Fu) >> 26];
}
static_assert(kRememberedRectangles == 64, "RememberedSlot keeps the top 6 bits of the hash");

// The cell's lights not yet met in this gathering (their stamp is its pass).
void Remember(CDynArray<CLightSource*>& list, const CTerrainGridCell& cell)
{
    for (CLightSource* light : cell.lights)
    {
        if (light == nullptr || light->selectionStamp == gLightSelectionStamp)
            continue;
        light->selectionStamp = gLightSelectionStamp;
        list.Append(light);
    }
}

// The candidates of the rectangle (clamped to the map), gathered again when a light list
// changed since they were read or another rectangle took their slot. The gathering is a
// stamp pass of its own.
const CDynArray<CLightSource*>& Candidates(CTerrain& terrain, const int32_t range[4])
{
    RectangleCandidates& entry = RememberedSlot(range);
    if (SameRectangle(entry, terrain, range))
        return entry.lights;
    entry.terrain = &terrain;
    entry.version = CTerrainGridCell::GetLightListsVersion();
    std::copy(range, range + 4, entry.range);
    entry.lights.Truncate(0);
    ++gLightSelectionStamp;
    for (int32_t x = range[0]; x <= range[1]; ++x)
        for (int32_t z = range[2]; z <= range[3]; ++z)
            if (const CTerrainGridCell* cell = terrain.FindGridCell(x, z))
                Remember(entry.lights, *cell);
    Remember(entry.lights, terrain.GetWholeMapCell());
    ++gLightSelectionStamp;
    return entry.lights;
}
} // namespace

void CLightSelection::SetAmbient(const CVector3& colour)
{
    m_ambient[0] = colour.x;
    m_ambient[1] = colour.y;
    m_ambient[2] = colour.z;
    m_ambient[3] = 1.0f;
}

void CLightSelection::OfferCell(const CTerrainGridCell& cell, const CVector3& point, uint8_t required,
                                bool linearReach)
{
    CLightSource* const* lights = cell.lights.GetData();
    const int32_t count = cell.lights.GetCount();
    for (int32_t i = 0; i < count; ++i)
        if (Offered(lights[i], required))
            ConsiderLight(lights[i], point, linearReach);
}

void CLightSelection::ConsiderLight(CLightSource* light, const CVector3& point)
{
    ConsiderLight(light, point, !CLightSource::IsRangeCorrected());
}

// Inline in the loop over a rectangle's candidates, the selection's hot path.
[[gnu::always_inline]] inline void CLightSelection::Weigh(CLightSource* light, const CVector3& point,
                                                          bool linearReach)
{
    const float squared =
        SquaredDistance(CVector3(light->position[0], light->position[1], light->position[2]), point);
    const bool beyondReach = BeyondLinearReach(*light, squared, linearReach);
    // A full list keeps no light that is not stronger than its weakest: with many lights
    // most are turned away here instead of compared with every place. A light beyond its
    // reach weighs 0 (or NaN), which never beats a weakest weight that is not negative.
    const bool full = m_lights[kCapacity - 1] != nullptr;
    if (full && beyondReach && !(m_weights[kCapacity - 1] < 0.0f))
        return;
    const float zoneWeight = light->GetZoneWeight();
    if (zoneWeight < kNegligibleWeight)
        return;
    // GetIntensityAt's product, whose attenuation is 0 beyond the reach.
    float weight = beyondReach ? std::max(light->color[0], std::max(light->color[1], light->color[2])) *
                                     zoneWeight * 0.0f
                               : light->GetIntensityAt(squared);
    if (light->flags & LIGHT_PRIORITIZED)
        weight *= kPriorityFactor;
    if (full && !(weight > m_weights[kCapacity - 1]))
        return;
    // Strongest first; of equal weights the one offered first keeps the better place.
    int32_t at = 0;
    while (at < kCapacity)
    {
        if (m_lights[at] == nullptr)
            break;
        if (weight > m_weights[at])
        {
            for (int32_t i = kCapacity - 1; i > at; --i)
            {
                m_lights[i] = m_lights[i - 1];
                m_weights[i] = m_weights[i - 1];
            }
            break;
        }
        ++at;
    }
    if (at < kCapacity)
    {
        m_lights[at] = light;
        m_weights[at] = weight;
    }
}

void CLightSelection::ConsiderLight(CLightSource* light, const CVector3& point, bool linearReach)
{
    if (light->selectionStamp == gLightSelectionStamp)
        return;
    light->selectionStamp = gLightSelectionStamp;
    Weigh(light, point, linearReach);
}

void CLightSelection::LoadIntoCurrentSet()
{
    gCurrentLightSet.SetAmbient(m_ambient[0], m_ambient[1], m_ambient[2], m_ambient[3]);
    gCurrentLightSet.Clear();
    for (int32_t i = 0; i < kCapacity && m_lights[i] != nullptr; ++i)
        gCurrentLightSet.AddLight(m_lights[i], m_lights[i]->GetZoneWeight());
    gCurrentLightSet.EndUpdate();
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_LIT_OBJECTS, 1);
    gFrameTextureStats.AddToCounter(FRAME_COUNTER_SELECTED_LIGHTS, gCurrentLightSet.count);
}

void CLightSelection::SelectInCells(const CVector3& point, const int32_t range[4], uint8_t required)
{
    ++gLightSelectionStamp;
    if (gObjectManager != nullptr)
    {
        const bool linearReach = !CLightSource::IsRangeCorrected();
        CTerrain& terrain = SceneTerrain();
        const int32_t clamped[4] = {std::max(range[0], 0), std::min(range[1], CTerrain::kTilesPerSide - 1),
                                    std::max(range[2], 0), std::min(range[3], CTerrain::kTilesPerSide - 1)};
        const CDynArray<CLightSource*>& candidates = Candidates(terrain, clamped);
        // Each listed once: the stamp is written for the pass, never compared (read once
        // here, as the stores through the lights could otherwise change it for the compiler).
        const int32_t stamp = gLightSelectionStamp;
        for (CLightSource* light : candidates)
        {
            if ((light->flags & required) == required)
            {
                light->selectionStamp = stamp;
                Weigh(light, point, linearReach);
            }
        }
    }
    LoadIntoCurrentSet();
}

void CLightSelection::SelectFromList(const CVector3& point, CLightSource* first, uint8_t required)
{
    ++gLightSelectionStamp;
    const bool linearReach = !CLightSource::IsRangeCorrected();
    for (CLightSource* light = first; light != nullptr; light = light->next)
        if (Offered(light, required))
            ConsiderLight(light, point, linearReach);
    LoadIntoCurrentSet();
}

void CLightSelection::SelectLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0,
                                          int32_t z1)
{
    const int32_t range[4] = {x0, x1, z0, z1};
    SelectInCells(point, range, LIGHT_ON);
}

void CLightSelection::SelectCharacterLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0,
                                                   int32_t z1)
{
    const int32_t range[4] = {x0, x1, z0, z1};
    SelectInCells(point, range, LIGHT_ON | LIGHT_AFFECTS_CHARACTERS);
}

void CLightSelection::SelectDynamicLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0,
                                                 int32_t z1)
{
    const int32_t range[4] = {x0, x1, z0, z1};
    SelectInCells(point, range, LIGHT_ON | LIGHT_DYNAMIC);
}

void CLightSelection::SelectLightsForObject(CBaseObject& object)
{
    CVector3 point;
    object.GetTargeterPoint(point, 0, 0);
    SelectInCells(point, object.gridCells, LIGHT_ON);
}

void CLightSelection::SelectCharacterLightsForObject(CBaseObject& object)
{
    CVector3 point;
    object.GetTargeterPoint(point, 0, 0);
    SelectInCells(point, object.gridCells, LIGHT_ON | LIGHT_AFFECTS_CHARACTERS);
}

void CLightSelection::SelectDynamicLightsForObject(CBaseObject& object)
{
    CVector3 point;
    object.GetTargeterPoint(point, 0, 0);
    SelectInCells(point, object.gridCells, LIGHT_ON | LIGHT_DYNAMIC);
}

void CLightSelection::SelectLightsForSector(const CTerrainGridCell& cell)
{
    ++gLightSelectionStamp;
    const CVector3 point = cell.rect.GetCenter();
    const bool linearReach = !CLightSource::IsRangeCorrected();
    OfferCell(cell, point, LIGHT_ON, linearReach);
    if (gObjectManager != nullptr)
        OfferCell(SceneTerrain().GetWholeMapCell(), point, LIGHT_ON, linearReach);
    LoadIntoCurrentSet();
}

void CLightSelection::SelectCharacterLightsFromList(const CVector3& point, CLightSource* first)
{
    SelectFromList(point, first, LIGHT_AFFECTS_CHARACTERS);
}

void CLightSelection::SelectDynamicLightsFromList(const CVector3& point, CLightSource* first)
{
    SelectFromList(point, first, LIGHT_DYNAMIC);
}

void CLightSelection::ComputeDominantLight(const CVector3& point, CLightSource* first, float distance)
{
    CVector3 position(0.0f, 0.0f, 0.0f);
    CVector3 colour(0.0f, 0.0f, 0.0f);
    CVector3 attenuation(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (CLightSource* light = first; light != nullptr; light = light->next)
    {
        if ((light->flags & LIGHT_SPECULAR) == 0)
            continue;
        CVector3 p(light->position[0], light->position[1], light->position[2]);
        CVector3 a(light->constantAttenuation, light->linearAttenuation, light->quadraticAttenuation);
        if (light->IsDirectional())
        {
            p = point + p * distance;
            a = CVector3(1.0f, 0.0f, 0.0f);
        }
        const float h = light->GetIntensityAt((p - point).length2());
        position = position + p * h;
        colour = colour + CVector3(light->color[0], light->color[1], light->color[2]) * h;
        attenuation = attenuation + a * h;
        total += h;
    }
    if (total > 0.0f)
    {
        position = position * (1.0f / total);
        colour = colour * (1.0f / total);
        // Placed at the mean position, the light has strength `total` at the point; a mean
        // that falls on the point itself has no distance to spread that over.
        const float squared = (position - point).length2();
        const float quadratic = squared > kNegligibleWeight * kNegligibleWeight
                                    ? std::max(0.0f, (1.0f / total - 1.0f) / squared)
                                    : 0.0f;
        attenuation = CVector3(1.0f, 0.0f, quadratic);
    }
    DominantLight& dominant = gCurrentLightSet.dominant;
    dominant.position[0] = position.x;
    dominant.position[1] = position.y;
    dominant.position[2] = position.z;
    dominant.position[3] = 1.0f;
    dominant.color[0] = colour.x;
    dominant.color[1] = colour.y;
    dominant.color[2] = colour.z;
    dominant.color[3] = 1.0f;
    dominant.attenuation[0] = attenuation.x;
    dominant.attenuation[1] = attenuation.y;
    dominant.attenuation[2] = attenuation.z;
}

void CLightSelection::LoadSingleLight(CLightSource& light, const Vector& ambient, const CVector3& point)
{
    gCurrentLightSet = CLightSet();
    gCurrentLightSet.SetAmbient(ambient);
    gCurrentLightSet.AddLight(&light, 1.0f);
    light.next = nullptr;
    ComputeDominantLight(point, &light, 1.0f);
}

CVector3 CLightSelection::ComputeShadowLightPosition(const CVector3& point, CLightSource* first, float height)
{
    CVector3 sum(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    const CLightSource* directional = nullptr;
    for (CLightSource* light = first; light != nullptr; light = light->next)
    {
        if ((light->flags & LIGHT_CASTS_DYNAMIC_SHADOWS) == 0)
            continue;
        if (light->IsDirectional())
        {
            directional = light;
            continue;
        }
        const float y = light->position[1];
        if (!(y > height))
            continue;
        const CVector3 p(light->position[0], light->position[1], light->position[2]);
        const float weight =
            std::min(1.0f, 0.2f * (y - height)) * light->GetIntensityAt((p - point).length2());
        sum = sum + p * weight;
        total += weight;
    }
    CVector3 result = total > kNegligibleWeight ? sum * (1.0f / total) : sum;
    if (total < 1.0f)
    {
        CVector3 fallback(0.0f, 1.0f, 0.0f);
        if (directional != nullptr)
        {
            const CVector3 e(directional->position[0], directional->position[1], directional->position[2]);
            const float length = e.length();
            fallback = length > 0.0f ? e * (1.0f / length) : CVector3(1.0f, 0.0f, 0.0f);
        }
        CVector3 v = result - point;
        if (std::fabs(v.x) > kNegligibleWeight || std::fabs(v.y) > kNegligibleWeight ||
            std::fabs(v.z) > kNegligibleWeight)
            v = v * (1.0f / v.length());
        result = point + (fallback * (1.0f - total) + v * total) * kShadowReach;
    }
    const float dx = result.x - point.x, dz = result.z - point.z;
    const float reach = std::sqrt(dx * dx + dz * dz) * ShadowLengthFactor();
    if (result.y - point.y < reach)
        result.y = point.y + reach;
    return result;
}
