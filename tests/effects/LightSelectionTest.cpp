// CLightSelection and CLightSet: the four strongest lights in order, each light weighed once
// per pass, zone weights and priorities, the candidates of each operation, the set's
// colours, the dominant light and the shadow-light position.
#include "world/LightSelection.h"
#include "LightGridFixture.h"

#include "core/EngineGlobals.h"
#include "effects/LightObject.h"
#include "files/GlobalFeel.h"
#include "files/RenderingFeel.h"
#include "render/FrameTextureStats.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace light_selection_test
{
// A directional light of a given strength: its attenuation is 1 wherever the point is.
void MakeSun(CLightSource& light, float strength, uint8_t flags = LIGHT_ON)
{
    light.SetTravelDirection(0.0f, -1.0f, 0.0f);
    light.SetColor(strength, strength, strength, 1.0f);
    light.flags = flags;
}

// The light grid of LightGridFixture; the current light set is emptied after each test.
class GridFixture : public LightGridFixture
{
protected:
    void TearDown() override
    {
        LightGridFixture::TearDown();
        gCurrentLightSet = CLightSet();
    }
};

TEST_F(GridFixture, TheStrongestFourEndInOrderAndEqualWeightsKeepTheirOrder)
{
    std::array<CLightSource, 5> lights;
    const float strengths[] = {5, 9, 9, 2, 7};
    for (size_t i = 0; i < lights.size(); ++i)
    {
        MakeSun(lights[i], strengths[i]);
        lights[i].UpdateInGrid();
    }
    CLightSelection selection;
    selection.SetAmbient(CVector3(0.1f, 0.2f, 0.3f));
    selection.SelectLightsInCells(CVector3(10, 0, 10), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 4);
    EXPECT_EQ(gCurrentLightSet.lights[0], &lights[1]) << "the first of the two 9s";
    EXPECT_EQ(gCurrentLightSet.lights[1], &lights[2]);
    EXPECT_EQ(gCurrentLightSet.lights[2], &lights[4]);
    EXPECT_EQ(gCurrentLightSet.lights[3], &lights[0]);
    EXPECT_FLOAT_EQ(selection.GetWeight(2), 7.0f);
    EXPECT_FLOAT_EQ(gCurrentLightSet.weights[0], 1.0f) << "the set keeps the zone weight";
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[3], 1.0f);
}

TEST_F(GridFixture, ALightInSeveralCellsIsWeighedOnceAndZoneWeightsAndPrioritiesCount)
{
    // One point light over three cells, weighed once: with its stamp refreshed the second
    // and third cells pass it by.
    CLightSource lamp;
    lamp.position[0] = gTerrainTileSize * 1.5f;
    lamp.position[2] = gTerrainTileSize * 0.5f;
    lamp.SetRange(1.0f, gTerrainTileSize);
    lamp.UpdateInGrid();
    ASSERT_GE(lamp.gridRange[1] - lamp.gridRange[0], 2);
    CLightSelection once;
    once.SelectLightsInCells(CVector3(lamp.position[0], 0, lamp.position[2]), 0, 2, 0, 0);
    EXPECT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(once.GetLight(1), nullptr);

    // A prioritised light of 0.01 beats an ordinary 9; a zone weight of 0.0000005 is never
    // selected, prioritised or not.
    CLightObject faint;
    MakeSun(faint.GetLightSource(), 0.01f, LIGHT_ON | LIGHT_PRIORITIZED);
    faint.GetLightSource().UpdateInGrid();
    CLightSource strong;
    MakeSun(strong, 9.0f);
    strong.UpdateInGrid();
    CLightObject zoned;
    MakeSun(zoned.GetLightSource(), 100.0f, LIGHT_ON | LIGHT_PRIORITIZED);
    zoned.SetZoneWeight(0.0000005f);
    zoned.GetLightSource().UpdateInGrid();
    CLightSelection selection;
    selection.SelectLightsInCells(CVector3(5000, 0, 5000), 0, -1, 0, -1);
    ASSERT_EQ(gCurrentLightSet.count, 2) << "the whole-map cell alone";
    EXPECT_EQ(gCurrentLightSet.lights[0], &faint.GetLightSource());
    EXPECT_NEAR(selection.GetWeight(0), 10.0f, 1e-4f);
    EXPECT_EQ(gCurrentLightSet.lights[1], &strong);
    faint.GetLightSource().RemoveFromGrid();
    zoned.GetLightSource().RemoveFromGrid();
}

TEST_F(GridFixture, EachOperationOffersItsOwnCandidates)
{
    CLightSource plain, character, dynamic, off;
    MakeSun(plain, 1.0f);
    MakeSun(character, 2.0f, LIGHT_ON | LIGHT_AFFECTS_CHARACTERS);
    MakeSun(dynamic, 3.0f, LIGHT_ON | LIGHT_DYNAMIC);
    MakeSun(off, 4.0f, LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS);
    for (CLightSource* light : {&plain, &character, &dynamic, &off})
        light->UpdateInGrid();
    CLightSelection all;
    all.SelectLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    EXPECT_EQ(gCurrentLightSet.count, 3) << "every switched-on light";
    CLightSelection characters;
    characters.SelectCharacterLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(gCurrentLightSet.lights[0], &character);
    CLightSelection dynamics;
    dynamics.SelectDynamicLightsInCells(CVector3(0, 0, 0), 0, 0, 0, 0);
    ASSERT_EQ(gCurrentLightSet.count, 1);
    EXPECT_EQ(gCurrentLightSet.lights[0], &dynamic);
    CLightSelection sector;
    sector.SelectLightsForSector(*Terrain().FindGridCell(1, 1));
    EXPECT_EQ(gCurrentLightSet.count, 3);

    // Lists take switched-off lights too.
    character.next = &off;
    off.next = &dynamic;
    CLightSelection fromList;
    fromList.SelectCharacterLightsFromList(CVector3(0, 0, 0), &character);
    ASSERT_EQ(gCurrentLightSet.count, 2);
    EXPECT_EQ(gCurrentLightSet.lights[0], &off);
    CLightSelection dynamicList;
    dynamicList.SelectDynamicLightsFromList(CVector3(0, 0, 0), &character);
    EXPECT_EQ(gCurrentLightSet.count, 2);
    character.next = off.next = nullptr;

    // An empty grid gives the ambient alone.
    for (CLightSource* light : {&plain, &character, &dynamic, &off})
        light->RemoveFromGrid();
    CLightSelection empty;
    empty.SetAmbient(CVector3(0.5f, 0.5f, 0.5f));
    empty.SelectLightsInCells(CVector3(0, 0, 0), 0, 2, 0, 2);
    EXPECT_EQ(gCurrentLightSet.count, 0);
    EXPECT_FLOAT_EQ(gCurrentLightSet.ambient[0], 0.5f);
}

// A plain selection to compare the real one with: every candidate in the order it is
// offered, each light once (at its first offer), weighed as the selection weighs it; a
// stable sort, strongest first, keeps the first four.
struct ReferencePick
{
    CLightSource* light;
    float weight;
};

class ReferenceSelection
{
public:
    explicit ReferenceSelection(uint8_t required) : m_required(required) {}

    void Offer(CLightSource* light)
    {
        if (light == nullptr || (light->flags & m_required) != m_required)
            return;
        if (std::find(m_offered.begin(), m_offered.end(), light) == m_offered.end())
            m_offered.push_back(light);
    }
    void OfferCell(const CTerrainGridCell& cell)
    {
        for (int32_t i = 0; i < cell.lights.GetCount(); ++i)
            Offer(cell.lights[i]);
    }
    void OfferCells(CTerrain& terrain, int32_t x0, int32_t x1, int32_t z0, int32_t z1)
    {
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, CTerrain::kTilesPerSide - 1); ++x)
            for (int32_t z = std::max(z0, 0); z <= std::min(z1, CTerrain::kTilesPerSide - 1); ++z)
                if (const CTerrainGridCell* cell = terrain.FindGridCell(x, z))
                    OfferCell(*cell);
        OfferCell(terrain.GetWholeMapCell());
    }
    std::vector<ReferencePick> Choose(const CVector3& point) const
    {
        std::vector<ReferencePick> picks;
        for (CLightSource* light : m_offered)
        {
            if (light->GetZoneWeight() < 0.000001f)
                continue;
            const CVector3 at(light->position[0], light->position[1], light->position[2]);
            float weight = light->GetIntensityAt(SquaredDistance(at, point));
            if (light->flags & LIGHT_PRIORITIZED)
                weight *= 1000.0f;
            picks.push_back({light, weight});
        }
        std::stable_sort(picks.begin(), picks.end(),
                         [](const ReferencePick& a, const ReferencePick& b) { return a.weight > b.weight; });
        if (picks.size() > size_t(CLightSelection::kCapacity))
            picks.resize(size_t(CLightSelection::kCapacity));
        return picks;
    }

private:
    uint8_t m_required;
    std::vector<CLightSource*> m_offered;
};

// The selection and the current set hold exactly the reference's lights, in its order,
// with the same weights to the bit.
void ExpectSameAsReference(const CLightSelection& selection, const std::vector<ReferencePick>& expected,
                           const char* what, int32_t round)
{
    SCOPED_TRACE(testing::Message() << what << ", round " << round);
    ASSERT_EQ(gCurrentLightSet.count, int32_t(expected.size()));
    for (int32_t i = 0; i < CLightSelection::kCapacity; ++i)
    {
        if (size_t(i) >= expected.size())
        {
            EXPECT_EQ(selection.GetLight(i), nullptr) << "slot " << i;
            continue;
        }
        const ReferencePick& pick = expected[size_t(i)];
        EXPECT_EQ(selection.GetLight(i), pick.light) << "slot " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(selection.GetWeight(i)), std::bit_cast<uint32_t>(pick.weight))
            << "slot " << i << ": " << selection.GetWeight(i) << " against " << pick.weight;
        EXPECT_EQ(gCurrentLightSet.lights[i], pick.light) << "slot " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(gCurrentLightSet.weights[i]),
                  std::bit_cast<uint32_t>(pick.light->GetZoneWeight()))
            << "slot " << i;
    }
}

// Seeded random lights of every kind over the cells (0..2, 0..2) and the whole-map cell:
// positions and colours on coarse steps so that distances, weights and ranges tie, lights of
// no strength (black, or beyond a linear light's far range), near ranges beyond far ones,
// zone weights of owners, prioritised, switched-off, dynamic and character lights.
class RandomLights
{
public:
    explicit RandomLights(uint32_t seed, int32_t count) : m_random(seed)
    {
        static const float kRanges[][2] = {{5, 30}, {0, 60}, {20, 20}, {1, 160}, {10, 50}, {40, 20}};
        static const float kStrengths[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f, -0.5f};
        static const float kZoneWeights[] = {1.0f, 0.5f, 0.0f, 0.0000005f, 0.000001f};
        for (int32_t i = 0; i < count; ++i)
        {
            CLightSource* light = nullptr;
            if (Below(4) == 0)
            {
                owners.push_back(std::make_unique<CLightObject>());
                owners.back()->SetZoneWeight(kZoneWeights[Below(5)]);
                light = &owners.back()->GetLightSource();
            }
            else
            {
                plain.push_back(std::make_unique<CLightSource>());
                light = plain.back().get();
            }
            const float strength = kStrengths[Below(6)];
            light->SetColor(strength, kStrengths[Below(6)], strength * 0.5f, 1.0f);
            uint8_t flags = 0;
            if (Below(6) != 0)
                flags |= LIGHT_ON;
            if (Below(3) == 0)
                flags |= LIGHT_DYNAMIC;
            if (Below(3) == 0)
                flags |= LIGHT_AFFECTS_CHARACTERS;
            if (Below(8) == 0)
                flags |= LIGHT_PRIORITIZED;
            light->flags = flags;
            light->lightModel = Below(3) == 0 ? LIGHT_MODEL_OPENGL : LIGHT_MODEL_SOFTIMAGE;
            if (Below(12) == 0)
            {
                // Faint, so that they do not take every place from the point lights.
                light->SetTravelDirection(float(Below(3)) - 1.0f, -1.0f, 0.5f);
                light->SetColor(strength * 0.01f, strength * 0.01f, 0.0f, 1.0f);
            }
            else
            {
                light->position[0] = 10.0f * float(Below(49));
                light->position[1] = 10.0f * float(Below(2));
                light->position[2] = 10.0f * float(Below(49));
                const float* range = kRanges[Below(6)];
                light->SetRange(range[0], range[1]);
                if (range[0] > range[1])
                {
                    // As a stored record may hold them.
                    light->nearRange = range[0];
                    light->farRange = range[1];
                }
                if (Below(8) == 0)
                    light->SetSpot(45.0f, 2.0f);
            }
            light->UpdateInGrid();
            all.push_back(light);
        }
    }
    ~RandomLights()
    {
        for (CLightSource* light : all)
            light->RemoveFromGrid();
    }
    RandomLights(const RandomLights&) = delete;
    RandomLights& operator=(const RandomLights&) = delete;

    uint32_t Below(uint32_t n) { return uint32_t(m_random() % n); }
    // A point on the 10-unit lattice around the cells, now and then a light's own place or
    // the edge of its far range (on it, or one step of float inside or outside it).
    CVector3 Point()
    {
        const CLightSource* light = all[Below(uint32_t(all.size()))];
        const CVector3 at(light->position[0], light->position[1], light->position[2]);
        switch (Below(8))
        {
        case 0:
            return at;
        case 1:
        case 2:
        {
            // Along x the distance is what the subtraction gives back; one float step of the
            // point moves it just inside or just outside the range.
            const float far = light->farRange;
            if (Below(3) == 0)
                return at + CVector3(far * 0.6f, 0.0f, far * 0.8f);
            const float edge = at.x + far;
            const float steps[] = {edge, std::nextafter(edge, at.x), std::nextafter(edge, 2.0f * edge)};
            return CVector3(steps[Below(3)], at.y, at.z);
        }
        default:
            break;
        }
        return CVector3(10.0f * float(Below(53)) - 20.0f, 10.0f * float(Below(2)),
                        10.0f * float(Below(53)) - 20.0f);
    }

    std::vector<std::unique_ptr<CLightObject>> owners;
    std::vector<std::unique_ptr<CLightSource>> plain;
    std::vector<CLightSource*> all;

private:
    std::mt19937 m_random;
};

// The Rendering settings asking for the corrected light range, for the length of a scope.
class CorrectedRangeScope
{
public:
    CorrectedRangeScope() : m_saved(gEngineGlobals.RenderingFeel)
    {
        m_feel.Corrected_light_range = 1;
        m_feel.Corrected_light_endFalloff_inv_min_atten = 5.0f;
        m_feel.Corrected_light_range_inv_min_atten = 25.0f;
        gEngineGlobals.RenderingFeel = &m_feel;
    }
    ~CorrectedRangeScope() { gEngineGlobals.RenderingFeel = m_saved; }
    CorrectedRangeScope(const CorrectedRangeScope&) = delete;
    CorrectedRangeScope& operator=(const CorrectedRangeScope&) = delete;

private:
    CRenderingFeel m_feel;
    CRenderingFeel* m_saved;
};

void CompareWithReference(CTerrain& terrain, RandomLights& lights, int32_t rounds)
{
    struct Operation
    {
        const char* name;
        uint8_t required;
        void (CLightSelection::*select)(const CVector3&, int32_t, int32_t, int32_t, int32_t);
    };
    static const Operation kOperations[] = {
        {"every light", LIGHT_ON, &CLightSelection::SelectLightsInCells},
        {"character lights", LIGHT_ON | LIGHT_AFFECTS_CHARACTERS,
         &CLightSelection::SelectCharacterLightsInCells},
        {"dynamic lights", LIGHT_ON | LIGHT_DYNAMIC, &CLightSelection::SelectDynamicLightsInCells},
    };
    for (int32_t round = 0; round < rounds; ++round)
    {
        const CVector3 point = lights.Point();
        // Rectangles partly off the map, empty ones (the whole-map cell alone) and whole ones.
        const int32_t x0 = int32_t(lights.Below(5)) - 1, z0 = int32_t(lights.Below(5)) - 1;
        const int32_t x1 = x0 + int32_t(lights.Below(4)) - 1, z1 = z0 + int32_t(lights.Below(4)) - 1;
        for (const Operation& operation : kOperations)
        {
            ReferenceSelection reference(operation.required);
            reference.OfferCells(terrain, x0, x1, z0, z1);
            CLightSelection selection;
            (selection.*operation.select)(point, x0, x1, z0, z1);
            ExpectSameAsReference(selection, reference.Choose(point), operation.name, round);
        }

        CBaseObject object;
        object.gridCells[0] = x0;
        object.gridCells[1] = x1;
        object.gridCells[2] = z0;
        object.gridCells[3] = z1;
        CVector3 targeter;
        object.GetTargeterPoint(targeter, 0, 0);
        ReferenceSelection forObject(LIGHT_ON);
        forObject.OfferCells(terrain, x0, x1, z0, z1);
        CLightSelection objectSelection;
        objectSelection.SelectLightsForObject(object);
        ExpectSameAsReference(objectSelection, forObject.Choose(targeter), "an object's lights", round);
        object.gridCells[0] = object.gridCells[1] = object.gridCells[2] = object.gridCells[3] = -1;

        const CTerrainGridCell& cell =
            *terrain.FindGridCell(int32_t(lights.Below(3)), int32_t(lights.Below(3)));
        ReferenceSelection forSector(LIGHT_ON);
        forSector.OfferCell(cell);
        forSector.OfferCell(terrain.GetWholeMapCell());
        CLightSelection sectorSelection;
        sectorSelection.SelectLightsForSector(cell);
        ExpectSameAsReference(sectorSelection, forSector.Choose(cell.rect.GetCenter()), "a sector's lights",
                              round);

        // A list of a random part of the lights, switched off or not.
        CLightSource* first = nullptr;
        ReferenceSelection fromList(LIGHT_DYNAMIC);
        std::vector<CLightSource*> listed;
        for (CLightSource* light : lights.all)
            if (lights.Below(3) == 0)
                listed.push_back(light);
        for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        {
            (*it)->next = first;
            first = *it;
        }
        for (CLightSource* light : listed)
            fromList.Offer(light);
        CLightSelection listSelection;
        listSelection.SelectDynamicLightsFromList(point, first);
        ExpectSameAsReference(listSelection, fromList.Choose(point), "a list's dynamic lights", round);
        for (CLightSource* light : listed)
            light->next = nullptr;
        if (testing::Test::HasFailure())
            return;
    }
}

TEST_F(GridFixture, TheSelectionMatchesAPlainSelectionOverRandomLights)
{
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        RandomLights lights(seed, 90);
        CompareWithReference(Terrain(), lights, 150);
        CorrectedRangeScope corrected;
        CompareWithReference(Terrain(), lights, 50);
    }
}

TEST_F(GridFixture, LightsAtTheEdgeOfTheirReachAreWeighedExactly)
{
    // A linear light of far range 30 at x = 100: on the range it has no strength, one float
    // step inside it a little, one step outside none.
    CLightSource lamp;
    lamp.position[0] = lamp.position[2] = 100.0f;
    lamp.SetRange(5.0f, 30.0f);
    lamp.UpdateInGrid();
    // Near beyond far, as a stored record may hold them: full strength up to the near range.
    CLightSource odd;
    odd.position[0] = odd.position[2] = 100.0f;
    odd.SetRange(20.0f, 40.0f);
    odd.nearRange = 40.0f;
    odd.farRange = 20.0f;
    odd.SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    odd.UpdateInGrid();
    // Of negative strength: -0 where it has no strength.
    CLightSource dim;
    dim.position[0] = dim.position[2] = 100.0f;
    dim.SetRange(5.0f, 30.0f);
    dim.SetColor(-1.0f, -1.0f, -1.0f, 1.0f);
    dim.UpdateInGrid();
    const auto weightOf = [](const CLightSelection& selection, const CLightSource& light)
    {
        for (int32_t slot = 0; slot < CLightSelection::kCapacity; ++slot)
            if (selection.GetLight(slot) == &light)
                return selection.GetWeight(slot);
        return std::nanf("");
    };
    const struct
    {
        float x;
        bool lampLit;
    } cases[] = {
        {130.0f, false},
        {std::nextafter(130.0f, 0.0f), true},
        {std::nextafter(130.0f, 200.0f), false},
        {110.0f, true},
        {160.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        const CVector3 point(c.x, 0.0f, 100.0f);
        ReferenceSelection reference(LIGHT_ON);
        reference.OfferCells(Terrain(), 0, 0, 0, 0);
        CLightSelection selection;
        selection.SelectLightsInCells(point, 0, 0, 0, 0);
        ExpectSameAsReference(selection, reference.Choose(point), "the edge", 0);
        EXPECT_EQ(weightOf(selection, lamp) > 0.0f, c.lampLit);
        EXPECT_EQ(weightOf(selection, odd), c.x < 140.0f ? 0.5f : 0.0f) << "the odd light";
        EXPECT_EQ(std::signbit(weightOf(selection, dim)), true) << "the dim light";
    }

    // Four lights of negative strength fill the list; a light out of its reach weighs 0 and
    // still takes the first place from them.
    std::array<CLightSource, 4> dark;
    for (CLightSource& light : dark)
    {
        light.position[0] = light.position[2] = 300.0f;
        light.SetRange(5.0f, 30.0f);
        light.SetColor(-1.0f, -1.0f, -1.0f, 1.0f);
        light.UpdateInGrid();
    }
    CLightSource beyond;
    beyond.position[0] = beyond.position[2] = 400.0f;
    beyond.SetRange(5.0f, 30.0f);
    beyond.UpdateInGrid();
    const CVector3 point(300.0f, 0.0f, 300.0f);
    ReferenceSelection reference(LIGHT_ON);
    reference.OfferCells(Terrain(), 1, 2, 1, 2);
    CLightSelection selection;
    selection.SelectLightsInCells(point, 1, 2, 1, 2);
    ExpectSameAsReference(selection, reference.Choose(point), "negative strengths", 0);
    EXPECT_EQ(selection.GetLight(0), &beyond);
}

// A few lights about the rectangle of cells (0, 0) and (1, 0): two of equal strength at the
// point, two listed in both cells and beyond their reach, one in (2, 2), a faint sun, one not
// yet listed and one that can be destroyed.
struct GridScene
{
    GridScene()
    {
        const float places[][2] = {{100, 120}, {150, 100}, {170, 170}, {400, 400}, {100, 80}, {90, 100}};
        for (size_t i = 0; i < std::size(places); ++i)
        {
            lights[i].position[0] = places[i][0];
            lights[i].position[2] = places[i][1];
            lights[i].SetRange(5.0f, 30.0f);
            if (i != 5)
                lights[i].UpdateInGrid();
        }
        MakeSun(sun, 0.001f);
        sun.UpdateInGrid();
        doomed->position[0] = doomed->position[2] = 110.0f;
        doomed->SetRange(5.0f, 30.0f);
        doomed->UpdateInGrid();
    }
    void MoveTo(CLightSource& light, float x, float z)
    {
        light.position[0] = x;
        light.position[2] = z;
        light.UpdateInGrid();
    }
    void SetReach(CLightSource& light, float far)
    {
        light.SetRange(5.0f, far);
        light.UpdateInGrid();
    }

    std::array<CLightSource, 6> lights;
    CLightSource sun;
    std::unique_ptr<CLightSource> doomed = std::make_unique<CLightSource>();
};

// Whether the current selection holds the light.
bool Holds(const CLightSelection& selection, const CLightSource* light)
{
    for (int32_t slot = 0; slot < CLightSelection::kCapacity; ++slot)
        if (selection.GetLight(slot) == light)
            return true;
    return false;
}

TEST_F(GridFixture, ASelectionFollowsEveryChangeOfTheLightLists)
{
    struct Case
    {
        const char* change;
        void (*apply)(CTerrain& terrain, GridScene& scene);
        // The light whose place the change decides (none when it is gone) and whether the
        // second selection holds it.
        int32_t light;
        bool heldAfter;
    };
    constexpr int32_t kSun = 6, kNone = -1;
    const Case cases[] = {
        {"nothing", [](CTerrain&, GridScene&) {}, 0, true},
        {"a light listed", [](CTerrain&, GridScene& s) { s.lights[5].UpdateInGrid(); }, 5, true},
        {"a light moved in", [](CTerrain&, GridScene& s) { s.MoveTo(s.lights[3], 110.0f, 100.0f); }, 3, true},
        {"a light moved out", [](CTerrain&, GridScene& s) { s.MoveTo(s.lights[0], 400.0f, 300.0f); }, 0, false},
        {"a light moved within its cells", [](CTerrain&, GridScene& s) { s.MoveTo(s.lights[0], 101.0f, 121.0f); },
         0, true},
        {"a light taken out", [](CTerrain&, GridScene& s) { s.lights[4].RemoveFromGrid(); }, 4, false},
        {"a reach grown over the rectangle", [](CTerrain&, GridScene& s) { s.SetReach(s.lights[3], 500.0f); }, 3,
         true},
        {"a reach shrunk off the rectangle", [](CTerrain&, GridScene& s) { s.SetReach(s.lights[2], 5.0f); }, 2,
         false},
        {"a point light turned directional",
         [](CTerrain&, GridScene& s)
         {
             MakeSun(s.lights[3], 1.0f);
             s.lights[3].UpdateInGrid();
         },
         3, true},
        {"the sun turned into a point light far away",
         [](CTerrain&, GridScene& s)
         {
             s.sun.position[3] = 1.0f;
             s.MoveTo(s.sun, 400.0f, 400.0f);
         },
         kSun, false},
        {"a light switched off", [](CTerrain&, GridScene& s) { s.lights[0].flags = 0; }, 0, false},
        {"a light destroyed", [](CTerrain&, GridScene& s) { s.doomed.reset(); }, kNone, false},
        {"the cells' lists emptied", [](CTerrain& terrain, GridScene&) { terrain.ClearGridLists(); }, kSun, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        GridScene scene;
        const CVector3 point(100.0f, 0.0f, 100.0f);
        CLightSelection before;
        before.SelectLightsInCells(point, 0, 1, 0, 0);
        ASSERT_EQ(gCurrentLightSet.count, 4);
        c.apply(Terrain(), scene);
        ReferenceSelection reference(LIGHT_ON);
        reference.OfferCells(Terrain(), 0, 1, 0, 0);
        CLightSelection after;
        after.SelectLightsInCells(point, 0, 1, 0, 0);
        ExpectSameAsReference(after, reference.Choose(point), c.change, 0);
        if (c.light != kNone)
        {
            const CLightSource* light = c.light == kSun ? &scene.sun : &scene.lights[size_t(c.light)];
            EXPECT_EQ(Holds(after, light), c.heldAfter);
        }
    }
}

TEST(LightSelectionGridTest, ANewGridInTheOldOnesPlaceStartsWithoutItsLights)
{
    // Two grids one after the other, likely at the same address: the second's selection
    // over the same rectangle never meets the first one's light.
    CObjectManager* saved = gObjectManager;
    CLightSource lamp;
    lamp.position[0] = lamp.position[2] = 100.0f;
    lamp.SetRange(5.0f, 30.0f);
    for (int32_t grid = 0; grid < 2; ++grid)
    {
        SCOPED_TRACE(testing::Message() << "grid " << grid);
        auto manager = std::make_unique<CObjectManager>();
        SceneTerrain(*manager).GetGridCell(0, 0, true);
        if (grid == 0)
            lamp.UpdateInGrid();
        CLightSelection selection;
        selection.SelectLightsInCells(CVector3(100.0f, 0.0f, 100.0f), 0, 0, 0, 0);
        EXPECT_EQ(gCurrentLightSet.count, grid == 0 ? 1 : 0);
        // The grid goes first, as a scene's end may leave it; the light forgets it.
        manager.reset();
        std::fill(lamp.gridRange, lamp.gridRange + 4, -1);
    }
    gObjectManager = saved;
    gCurrentLightSet = CLightSet();
}

TEST(LightSetTest, ColoursMultipliersAndCopies)
{
    CLightSource a, b;
    a.SetColor(0.5f, 0.25f, 1.0f, 2.0f);
    CLightSet set;
    for (int32_t i = 0; i < 5; ++i)
        set.AddLight(i == 1 ? &b : &a, i == 0 ? 0.5f : 1.0f);
    EXPECT_EQ(set.count, 4) << "a fifth light is ignored";
    set.lightMultiplier = 2.0f;
    set.ambientMultiplier = 0.5f;
    set.SetAmbient(0.2f, 0.4f, 0.6f, 1.0f);
    const Vector colour = set.GetLightColor(0);
    EXPECT_FLOAT_EQ(colour.x, 0.5f);
    EXPECT_FLOAT_EQ(colour.w, 2.0f);
    const Vector none = set.GetLightColor(4);
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
    EXPECT_FLOAT_EQ(set.GetAmbientColor().y, 0.2f);
    EXPECT_FLOAT_EQ(set.GetAmbientColor().w, 0.5f);

    CLightSet own;
    own.ambientMultiplier = 3.0f;
    own = set;
    EXPECT_EQ(own.count, 4);
    EXPECT_FLOAT_EQ(own.ambientMultiplier, 3.0f) << "the owner's multipliers stay";
    EXPECT_FLOAT_EQ(own.ambient[1], 0.4f);
    own.Clear();
    EXPECT_EQ(own.count, 0);
    EXPECT_EQ(own.lights[0], nullptr);
}

TEST(LightSelectionListTest, DominantLightAndShadowPosition)
{
    // Without specular lights: zeros with w 1.
    CLightSource plain;
    CLightSelection::ComputeDominantLight(CVector3(1, 2, 3), &plain, 1.0f);
    const DominantLight& d = gCurrentLightSet.dominant;
    EXPECT_EQ(std::vector<float>(d.position, d.position + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(d.color, d.color + 4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(d.attenuation, d.attenuation + 3), (std::vector<float>{0, 0, 0}));

    // A specular light standing on the point: the mean position has no distance, the
    // quadratic term is 0 and nothing becomes NaN.
    CLightSource lamp;
    lamp.flags = LIGHT_ON | LIGHT_SPECULAR;
    lamp.lightModel = LIGHT_MODEL_OPENGL;
    lamp.SetColor(0.5f, 0.5f, 0.5f, 1.0f);
    lamp.position[0] = 1.0f;
    lamp.position[1] = 2.0f;
    lamp.position[2] = 3.0f;
    CLightSelection::ComputeDominantLight(CVector3(1, 2, 3), &lamp, 1.0f);
    EXPECT_FLOAT_EQ(d.position[0], 1.0f);
    EXPECT_FLOAT_EQ(d.color[0], 0.5f);
    EXPECT_FLOAT_EQ(d.attenuation[2], 0.0f);
    EXPECT_FALSE(std::isnan(d.attenuation[2]));

    // A directional specular light stands at P + D x its position vector.
    CLightSource sun;
    MakeSun(sun, 0.25f, LIGHT_ON | LIGHT_SPECULAR);
    CLightSelection::ComputeDominantLight(CVector3(0, 0, 0), &sun, 2.0f);
    EXPECT_FLOAT_EQ(d.position[1], 2.0f);
    EXPECT_NEAR(d.attenuation[2], (1.0f / 0.25f - 1.0f) / 4.0f, 1e-6f);

    // No shadow casters: straight up, 50 units.
    const CVector3 up = CLightSelection::ComputeShadowLightPosition(CVector3(4, 5, 6), &plain, 0.0f);
    EXPECT_FLOAT_EQ(up.x, 4.0f);
    EXPECT_FLOAT_EQ(up.y, 55.0f);
    EXPECT_FLOAT_EQ(up.z, 6.0f);
    // One caster 10 above the threshold at full strength: its own position, raised to the
    // shadow length factor times its horizontal distance.
    CLightSource caster;
    caster.flags = LIGHT_ON | LIGHT_CASTS_DYNAMIC_SHADOWS;
    caster.lightModel = LIGHT_MODEL_OPENGL;
    caster.position[0] = 100.0f;
    caster.position[1] = 10.0f;
    const CVector3 raised = CLightSelection::ComputeShadowLightPosition(CVector3(0, 0, 0), &caster, 0.0f);
    EXPECT_FLOAT_EQ(raised.x, 100.0f);
    EXPECT_FLOAT_EQ(raised.y, 70.0f);
    gCurrentLightSet = CLightSet();
}

TEST(LightSelectionListTest, SelectionsAreCountedForTheFrameStatistics)
{
    std::array<CLightSource, 6> lights;
    for (size_t i = 0; i + 1 < lights.size(); ++i)
    {
        MakeSun(lights[i], float(i + 1), LIGHT_ON | LIGHT_DYNAMIC);
        lights[i].next = &lights[i + 1];
    }
    MakeSun(lights.back(), 1.0f, LIGHT_ON | LIGHT_DYNAMIC);
    gFrameTextureStats.BeginFrame();
    CLightSelection crowded;
    crowded.SelectDynamicLightsFromList(CVector3(0, 0, 0), &lights[0]);
    CLightSelection single;
    single.SelectDynamicLightsFromList(CVector3(0, 0, 0), &lights.back());
    CLightSelection empty;
    empty.SelectDynamicLightsFromList(CVector3(0, 0, 0), nullptr);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_LIT_OBJECTS), 3);
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_SELECTED_LIGHTS), 4 + 1 + 0);
    gCurrentLightSet = CLightSet();
}
} // namespace light_selection_test
