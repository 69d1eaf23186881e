// CLightSelection: picks the lights and ambient colour an object is drawn with. Lights are
// offered as candidates; the selection weighs each at the object's point by its range and
// attenuation and keeps the strongest four in a CLightSet. The scene keeps one ambient
// colour for lightmapped objects and one for the others; the renderer draws with one
// current light set.
#pragma once

#include "core/Vector.h"
#include "effects/LightSet.h"

#include <vector>

class CLightSource;

// The light set the next queued pieces are lit with.
extern CLightSet gCurrentLightSet;

struct SceneLighting
{
    CVector3 lightmappedAmbient{0.0f, 0.0f, 0.0f};
    CVector3 dynamicAmbient{0.0f, 0.0f, 0.0f};
    // Lights every object may be lit by (directional lights and lights outside any grid);
    // light objects add and remove their own.
    std::vector<CLightSource*> globalLights;
};
extern SceneLighting gSceneLighting;

class CLightSelection
{
public:
    // The set's ambient colour (alpha 1).
    void SetAmbient(const CVector3& colour);
    // Offers a light; null lights and lights offered twice are ignored.
    void AddCandidate(CLightSource* light);
    // Offers the global lights, the lights of the whole-map cell and those listed in the
    // world-grid squares the area (x and z bounds) covers.
    void AddSceneCandidates(float minX, float maxX, float minZ, float maxZ);
    // Lights of a lightmapped object: only static lights (without LIGHT_SOURCE_DYNAMIC).
    void SelectLightmap(const CVector3& point, CLightSet& out) const { Select(point, false, out); }
    // Lights of any other object: every light.
    void SelectDynamic(const CVector3& point, CLightSet& out) const { Select(point, true, out); }

    // The weight of a light at a point: 0 out of its range, else intensity over attenuation;
    // directional lights weigh their intensity.
    static float Weight(const CLightSource& light, const CVector3& point);

    static constexpr int32_t LIGHT_SOURCE_DYNAMIC = 0x1;

private:
    void Select(const CVector3& point, bool dynamicToo, CLightSet& out) const;

    CVector3 m_ambient{0.0f, 0.0f, 0.0f};
    std::vector<CLightSource*> m_candidates;
};
