// CLightSelection: picks the four strongest lights at a point from the terrain's sector
// light grid or from a linked list, and loads them with an ambient colour into the one
// global light set, gCurrentLightSet, which the drawing code then copies or hands on.
// Each pass weighs a light once (its selection stamp). A rectangle's candidates are remembered
// until a light list changes; their blocks are kept, so selections allocate only until the
// largest rectangles have been seen. It stands beside the grid it reads; terrain tiles, the
// effects and the mesh objects' light choice use it.
#pragma once

#include "core/Vector.h"
#include "mesh/LightSet.h"

#include <cstdint>

class CBaseObject;
class CLightSource;
class CTerrainGridCell;

// Counts selection passes; a light remembers the last pass that looked at it.
extern int32_t gLightSelectionStamp;

// The scene's ambient colours: of lightmapped surfaces and of everything else.
struct SceneLighting
{
    CVector3 lightmappedAmbient{0.0f, 0.0f, 0.0f};
    CVector3 dynamicAmbient{0.0f, 0.0f, 0.0f};
};
extern SceneLighting gSceneLighting;

class CLightSelection
{
public:
    static constexpr int32_t kCapacity = 4;

    CLightSelection() = default;
    virtual ~CLightSelection() = default;

    // The ambient colour (alpha 1) the set receives.
    void SetAmbient(const CVector3& colour);

    // Lights of the grid cells x0..x1, z0..z1 (cells that exist, in list order), then the
    // whole-map cell: every switched-on light, those affecting characters, the dynamic ones.
    void SelectLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0, int32_t z1);
    void SelectCharacterLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0, int32_t z1);
    void SelectDynamicLightsInCells(const CVector3& point, int32_t x0, int32_t x1, int32_t z0, int32_t z1);
    // The same over the object's grid rectangle at its targeter point.
    void SelectLightsForObject(CBaseObject& object);
    void SelectCharacterLightsForObject(CBaseObject& object);
    void SelectDynamicLightsForObject(CBaseObject& object);
    // The cell's own lights and the whole-map cell's, at the centre of the cell's box.
    void SelectLightsForSector(const CTerrainGridCell& cell);
    // Lights of a list linked through their next links, switched off or not.
    void SelectCharacterLightsFromList(const CVector3& point, CLightSource* first);
    void SelectDynamicLightsFromList(const CVector3& point, CLightSource* first);

    // Weighs one candidate and keeps it when it is among the four strongest so far.
    void ConsiderLight(CLightSource* light, const CVector3& point);
    // gCurrentLightSet := the ambient and the held lights with their zone weights.
    void LoadIntoCurrentSet();

    // The specular lights of a list as one light in gCurrentLightSet's dominant block;
    // directional lights count as standing `distance` away along their position vector.
    static void ComputeDominantLight(const CVector3& point, CLightSource* first, float distance);
    // Where the light that throws the object's projected shadow stands: the shadow-casting
    // lights above `height` weighted, blended towards a default direction 50 units up.
    static CVector3 ComputeShadowLightPosition(const CVector3& point, CLightSource* first, float height);

    // gCurrentLightSet := one light of weight 1 over the ambient, and the light (when it is
    // specular) as the dominant light at the point; for drawing outside the scene's grid.
    static void LoadSingleLight(CLightSource& light, const Vector& ambient, const CVector3& point);

    CLightSource* GetLight(int32_t slot) const
    {
        return slot >= 0 && slot < kCapacity ? m_lights[slot] : nullptr;
    }
    float GetWeight(int32_t slot) const { return slot >= 0 && slot < kCapacity ? m_weights[slot] : 0.0f; }

private:
    void SelectInCells(const CVector3& point, const int32_t range[4], uint8_t required);
    void SelectFromList(const CVector3& point, CLightSource* first, uint8_t required);
    // The cell's lights with the required flags, each weighed once.
    void OfferCell(const CTerrainGridCell& cell, const CVector3& point, uint8_t required, bool linearReach);
    // ConsiderLight with the range setting read once per selection: linearReach is set
    // while linear lights fall to 0 at their far range (the range is not corrected).
    void ConsiderLight(CLightSource* light, const CVector3& point, bool linearReach);
    // The same without the stamp's test, for a candidate known to come once in the pass.
    void Weigh(CLightSource* light, const CVector3& point, bool linearReach);

    CLightSource* m_lights[kCapacity] = {};
    float m_weights[kCapacity] = {};
    float m_ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
