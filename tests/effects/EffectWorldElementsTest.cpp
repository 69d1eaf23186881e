// The effect elements that hand their work to the world: the light in the scene's light grid
// with its fade, offset and mount; the hit mark's material blocks, its choice of texture and
// size and the mesh object or terrain tile its decal goes to; the quake and the back-shock
// handed to the game; the preloading of hit-mark textures; and a decal reaching the struck
// mesh object's hit-mark list and drawn by it.
#include "../characters/CharacterGameHost.h"
#include "BillboardTestBench.h"
#include "EffectKindsFixture.h"
#include "HitMarkFixture.h"

#include "effects/EffectWorldElements.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace effectworldtest
{
// Records the camera shakes the effects ask the game for.
class ShakingGameHost : public CharacterGameHost
{
public:
    void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                          float xFrequency, float yFrequency) const override
    {
        char line[160];
        std::snprintf(line, sizeof(line), "quake %.2f %g %g %g %g %g", start.tonumber(), life, xAmplitude,
                      yAmplitude, xFrequency, yFrequency);
        shakes.push_back(line);
    }
    void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split) const override
    {
        char line[160];
        std::snprintf(line, sizeof(line), "shock %.2f %g %g %g", start.tonumber(), life, amplitude, split);
        shakes.push_back(line);
    }
    mutable std::vector<std::string> shakes;
};

// Whether the light is listed in the first grid cell its range covers.
bool InGrid(CTerrain& terrain, CLightSource* light)
{
    if (light->gridRange[0] < 0)
        return false;
    CTerrainGridCell* cell = terrain.FindGridCell(light->gridRange[0], light->gridRange[2]);
    return cell != nullptr && cell->lights.Find(light) >= 0;
}

// How many lights the cells (0, 0) .. (2, 2) list.
int32_t ListedLights(CTerrain& terrain)
{
    int32_t count = 0;
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t z = 0; z < 3; ++z)
            if (CTerrainGridCell* cell = terrain.FindGridCell(x, z))
                count += cell->lights.GetCount();
    return count;
}

class EffectWorldElementsTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        // A scene of its own with light-grid cells (0, 0) .. (2, 2).
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        gObjectManager = manager.get();
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t z = 0; z < 3; ++z)
                SceneTerrain(*manager).GetGridCell(x, z, true);
        SetHitMarkElementObserver([this](const HitMarkRequest& request) { decals.push_back(request); });
    }
    void TearDown() override
    {
        SetHitMarkElementObserver({});
        DestroyElements();
        effect.SetParticipants(nullptr, nullptr, nullptr);
        effect.LocationMatrix.reset();
        effect.Hit = CPreciseHit();
        manager.reset();
        gObjectManager = m_savedManager;
        EffectKindsFixture::TearDown();
    }
    // The effect hit the point on the object (null: on nothing in particular).
    void HitAt(const CVector3& point, CBaseObject* object)
    {
        effect.Hit.Hit = true;
        effect.Hit.HitObject = object;
        effect.Hit.HitPoint = point;
        effect.Hit.Direction = CVector3(0.0f, -1.0f, 0.0f);
        effect.Hit.HitNormalMatrix = Matrix::IDENTITY;
        effect.Hit.HitNormalMatrix.Set(2, CVector3(0.0f, 1.0f, 0.0f), 0.0f);
    }
    std::vector<std::string> DecalTextures() const
    {
        std::vector<std::string> names;
        for (const HitMarkRequest& decal : decals)
            names.push_back(decal.texture);
        return names;
    }

    std::unique_ptr<CObjectManager> manager;
    std::vector<HitMarkRequest> decals;

private:
    CObjectManager* m_savedManager = nullptr;
};

// Life 2 with the fade "0 0 0 0.5": the colour holds for 1.5 s, then darkens to black; the
// light leaves the grid when the element is destroyed.
TEST_F(EffectWorldElementsTest, ALightKeepsItsColourThenFadesAndLeavesTheGrid)
{
    effect.LocationMatrix = std::make_unique<Matrix>(Matrix::IDENTITY);
    effect.LocationMatrix->Set(3, CVector3(15.0f, 0.0f, 15.0f));
    auto* light = Make<CEffectElementLight>("light", "life 2 fade 0 0 0 0.5 color 256 128 0 sfall 2 efall 5");
    ASSERT_NE(light, nullptr);
    EXPECT_NEAR(light->EndTime.TimeDifference(CGameTime(100.0)), 2.0, 1e-6);
    EXPECT_NEAR(light->FadeStart.TimeDifference(CGameTime(100.0)), 1.5, 1e-6);
    EXPECT_NE(light->Light.flags & LIGHT_DYNAMIC, 0);
    EXPECT_EQ(light->Light.nearRange, 2.0f);
    EXPECT_EQ(light->Light.farRange, 5.0f);
    EXPECT_EQ(light->Light.position[0], 15.0f);
    EXPECT_EQ(light->Light.position[2], 15.0f);
    EXPECT_TRUE(InGrid(SceneTerrain(*manager), &light->Light));
    EXPECT_FALSE(light->IsDrawable());

    struct Case
    {
        double seconds;
        float red;
        float green;
    };
    for (const Case& c : {Case{100.0, 1.0f, 0.5f}, Case{101.5, 1.0f, 0.5f}, Case{101.75, 0.5f, 0.25f},
                          Case{101.99, 0.02f, 0.01f}})
    {
        SCOPED_TRACE(c.seconds);
        light->Update(&effect, CGameTime(c.seconds));
        EXPECT_NEAR(light->Light.color[0], c.red, 1e-4f);
        EXPECT_NEAR(light->Light.color[1], c.green, 1e-4f);
        EXPECT_EQ(light->Light.color[2], 0.0f);
    }
    light->Update(&effect, CGameTime(102.0));
    EXPECT_EQ(light->State, CEffectElement::kFinished);
    EXPECT_GT(ListedLights(SceneTerrain(*manager)), 0);
    light->Destroy(&effect);
    EXPECT_EQ(ListedLights(SceneTerrain(*manager)), 0);
}

// A fade longer than the life starts at the start; moving the end moves the fade with it;
// without "life" the light lasts the duration it was given.
TEST_F(EffectWorldElementsTest, AFadeLongerThanTheLifeStartsAtTheStart)
{
    auto* light = Make<CEffectElementLight>("light", "life 1 fade 0 0 0 4");
    EXPECT_EQ(light->FadeStart, light->StartTime);
    light->Update(&effect, CGameTime(100.5));
    EXPECT_NEAR(light->Light.color[0], 0.5f, 1e-4f);

    light->SetEndTimeSeconds(110.0);
    EXPECT_NEAR(light->FadeStart.TimeDifference(CGameTime(106.0)), 0.0, 1e-6);

    auto* endless = Make<CEffectElementLight>("light", "color 0 256 0");
    EXPECT_EQ(endless->EndTime, CGameTime(kEffectEndless));
    EXPECT_EQ(endless->Light.color[1], 1.0f);
    EXPECT_EQ(endless->Light.color[3], 1.0f);
}

// "posvec" is read once, by the common parser: the light stands at that offset in the
// element's frame and the words after it are read as words.
TEST_F(EffectWorldElementsTest, ALightsPosvecIsReadOnceAndPlacesIt)
{
    effect.LocationMatrix = std::make_unique<Matrix>(Matrix::IDENTITY);
    effect.LocationMatrix->Set(3, CVector3(5.0f, 0.0f, 5.0f));
    auto* light =
        Make<CEffectElementLight>("light", "posvec 10 2 3 efall 7 linkWithMount 1 draw 1 useboff 4");
    EXPECT_EQ(light->LightOffset.x, 10.0f);
    EXPECT_EQ(light->Light.farRange, 7.0f) << "the word after the offset is still a word";
    EXPECT_TRUE(light->LinkWithMount);
    EXPECT_TRUE(light->DrawMark);
    EXPECT_EQ(light->UseBoff, 4.0f);
    EXPECT_EQ(light->Light.position[0], 15.0f);
    EXPECT_EQ(light->Light.position[1], 2.0f);
    EXPECT_EQ(light->Light.position[2], 8.0f);
    EXPECT_TRUE(InGrid(SceneTerrain(*manager), &light->Light));

    // With "linkWithMount" the light follows the element every frame.
    light->Update(&effect, CGameTime(100.0));
    effect.LocationMatrix->Set(3, CVector3(20.0f, 0.0f, 20.0f));
    light->Update(&effect, CGameTime(100.1));
    EXPECT_EQ(light->Light.position[0], 30.0f);
    EXPECT_EQ(light->Light.position[2], 23.0f);
    EXPECT_TRUE(InGrid(SceneTerrain(*manager), &light->Light));
}

// Texture a, then the block of material M, then texture b: b on M, a on anything else;
// a redirected material takes its parent's block; "Default" and unknown names switch the
// block on and off.
TEST_F(EffectWorldElementsTest, AHitMarkChoosesItsTextureByTheStruckMaterial)
{
    CMeshObject crate;
    HitAt(CVector3(1.0f, 2.0f, 3.0f), &crate);
    const int32_t metal = gMaterialList.FindIndex("Metal");
    // The fourth entry, Copper, is redirected to its parent Metal.
    const int32_t copper = 3;
    const int32_t wood = gMaterialList.FindIndex("Wood");
    ASSERT_GE(metal, 0);
    ASSERT_EQ(gMaterialList.GetParent(copper), metal);
    struct Case
    {
        int32_t material;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {metal, "texture \"a.tga\" material \"Metal\" texture \"b.tga\"", "b.tga"},
        {wood, "texture \"a.tga\" material \"Metal\" texture \"b.tga\"", "a.tga"},
        {-1, "texture \"a.tga\" material \"Metal\" texture \"b.tga\"", "a.tga"},
        {copper, "texture \"a.tga\" material \"Metal\" texture \"b.tga\"", "b.tga"},
        {42, "texture \"a.tga\" material \"Metal\" texture \"b.tga\"", "a.tga"},
        {wood, "material \"Metal\" texture \"b.tga\" material \"default\" texture \"c.tga\"", "c.tga"},
        {wood, "material \"Nowhere\" texture \"n.tga\" material \"Wood\" texture \"w.tga\"", "w.tga"},
        {metal, "texture \"a.tga\" material \"Nowhere\" texture \"n.tga\"", "a.tga"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text + std::string(" on ") + std::to_string(c.material));
        decals.clear();
        effect.Material = c.material;
        auto* mark = Make<CEffectElementHitMark>("hit-mark", c.text);
        ASSERT_EQ(decals.size(), 1u);
        EXPECT_EQ(decals[0].texture, c.expected);
        EXPECT_EQ(mark->Texture, c.expected);
        EXPECT_EQ(decals[0].meshObject, &crate);
        EXPECT_EQ(decals[0].tile, nullptr);
        EXPECT_FALSE(mark->IsDrawable());
        EXPECT_NEAR(mark->EndTime.TimeDifference(mark->StartTime), 0.05, 1e-6);
    }
    effect.Material = -1;
}

// The matching block replaces size and tiling too; size grows by rand x sizeVar / 32767 and
// the texture is drawn with the next rand; at most 16 candidates, names cut at 259.
TEST_F(EffectWorldElementsTest, AHitMarkDrawsItsSizeAndTextureAndSendsTheHit)
{
    CMeshObject crate;
    HitAt(CVector3(1.0f, 2.0f, 3.0f), &crate);
    effect.Material = gMaterialList.FindIndex("Metal");
    std::srand(1);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(1);
    auto* mark = Make<CEffectElementHitMark>(
        "hit-mark", "size 5 uTile 3 texture \"x.tga\" material \"Metal\" size 2 sizeVar 4 vTile 2 "
                    "texture \"m1.tga\" texture \"m2.tga\" texture \"m3.tga\"");
    ASSERT_EQ(decals.size(), 1u);
    const HitMarkRequest& decal = decals[0];
    EXPECT_FLOAT_EQ(decal.size, 2.0f + float(first) * 4.0f / 32767.0f);
    EXPECT_EQ(decal.texture, "m" + std::to_string(second % 3 + 1) + ".tga");
    EXPECT_EQ(decal.columns, 1) << "the matching block starts tiling afresh";
    EXPECT_EQ(decal.rows, 2);
    EXPECT_EQ(mark->GetCandidates().size(), 3u);
    EXPECT_EQ(decal.point.y, 2.0f);
    EXPECT_EQ(decal.normal.y, 1.0f);
    EXPECT_EQ(decal.direction.y, -1.0f);

    decals.clear();
    std::string many;
    for (int32_t i = 0; i < 20; ++i)
        many += "texture \"t" + std::to_string(i) + ".tga\" ";
    EXPECT_EQ(Make<CEffectElementHitMark>("hit-mark", many.c_str())->GetCandidates().size(), 16u);
    auto* longName =
        Make<CEffectElementHitMark>("hit-mark", ("texture \"" + std::string(300, 'q') + "\"").c_str());
    ASSERT_EQ(longName->GetCandidates().size(), 1u);
    EXPECT_EQ(longName->GetCandidates()[0].size(), CEffectElementHitMark::kNameLength);
    effect.Material = -1;
}

// A terrain hit goes to the tile under the point; a hit on an object that is no mesh object,
// a miss, no candidate or no effect leave no decal.
TEST_F(EffectWorldElementsTest, AHitMarkGoesToTheTerrainTileOrNowhere)
{
    ASSERT_TRUE(SceneTerrain(*manager).CreateTile(0, 0));
    CTerrainTile* tile = SceneTerrain(*manager).GetTile(0, 0);
    ASSERT_NE(tile, nullptr);
    const float inside = SceneTerrain(*manager).GetTileSize() * 0.5f;
    HitAt(CVector3(inside, 0.0f, inside), nullptr);
    effect.LineOfSight.Type = 2;
    Make<CEffectElementHitMark>("hit-mark", "texture \"mud.tga\"");
    ASSERT_EQ(DecalTextures(), std::vector<std::string>{"mud.tga"});
    EXPECT_EQ(decals[0].tile, tile);
    EXPECT_EQ(decals[0].meshObject, nullptr);

    decals.clear();
    CBaseObject ghost;
    HitAt(CVector3(inside, 0.0f, inside), &ghost);
    effect.LineOfSight.Type = 4;
    EXPECT_EQ(Make<CEffectElementHitMark>("hit-mark", "texture \"mud.tga\"")->Texture, "");
    effect.Hit = CPreciseHit();
    effect.LineOfSight.Type = 0;
    Make<CEffectElementHitMark>("hit-mark", "texture \"mud.tga\"");
    CMeshObject crate;
    HitAt(CVector3(0.0f, 0.0f, 0.0f), &crate);
    Make<CEffectElementHitMark>("hit-mark", "size 3");
    const CEffectKindInfo* kind = FindEffectKind("hit-mark");
    std::unique_ptr<CEffectElement> orphan(kind->make());
    orphan->Start(EFFECT_EVENT_HT, 100.0, kind->duration);
    CEffectParams params("texture \"mud.tga\"");
    orphan->ParseParameters(nullptr, params);
    EXPECT_TRUE(decals.empty());
    effect.Hit = CPreciseHit();
}

// Hit-mark textures are registered as object textures and kept in the cache without a
// reference; names that leave their folder are refused.
TEST_F(EffectWorldElementsTest, HitMarkTexturesArePreloadedIntoTheCache)
{
    billboardtestbench::BillboardTestBench bench;
    bench.Start("hitmark-preload");
    ASSERT_FALSE(HasFatalFailure());
    LoadHitMarkEffectResources(
        "texture \"hole.tga\" material \"Metal\" texture \"dent.tga\" texture \"../x.tga\"");
    for (const char* name : {"hole.tga", "dent.tga"})
    {
        const int32_t id = gTextureManager->FindTextureOfKind(name, TEXTURE_KIND_OBJECT);
        ASSERT_GT(id, 0) << name;
        CTexture* texture = gTextureManager->GetTexture(id);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetLoadRefs(), 0) << name;
        EXPECT_EQ(texture->GetBindRefs(), 0) << name;
    }
    EXPECT_LT(gTextureManager->FindTextureOfKind("../x.tga", TEXTURE_KIND_OBJECT), 0);
    EXPECT_EQ(CountLogged("texture name '../x.tga'"), 1u);
    bench.Stop();
}

// The quake starts at the element's start with (life, amplitudes, frequencies), 2, 0.02, 0,
// 1, 1 by default, and lasts its life; the back-shock ends in the frame it starts.
TEST_F(EffectWorldElementsTest, QuakeAndShockCameraAskTheGameToShakeTheCamera)
{
    ShakingGameHost game;
    auto* quake = Make<CEffectElementQuake>("quake", "");
    auto* custom =
        Make<CEffectElementQuake>("quake", "life 3 xamplitude 0.5 yamplitude 0.25 xfreq 2 yfreq 4", 50.0);
    auto* shock = Make<CEffectElementShockCamera>("shock-camera", "");
    auto* split = Make<CEffectElementShockCamera>("shock-camera", "life 2 amplitude 4 split 0.5");
    EXPECT_EQ(game.shakes,
              (std::vector<std::string>{"quake 100.00 2 0.02 0 1 1", "quake 50.00 3 0.5 0.25 2 4",
                                        "shock 100.00 1 10 0", "shock 100.00 2 4 0.5"}));
    EXPECT_NEAR(quake->EndTime.TimeDifference(CGameTime(100.0)), 2.0, 1e-6);
    EXPECT_NEAR(custom->EndTime.TimeDifference(CGameTime(50.0)), 3.0, 1e-6);
    EXPECT_EQ(shock->EndTime, shock->StartTime);
    shock->Update(&effect, CGameTime(100.0));
    EXPECT_EQ(shock->State, CEffectElement::kFinished);
    EXPECT_FALSE(split->IsDrawable());
    EXPECT_FALSE(quake->IsDrawable());
}

// Without a game nothing shakes and nothing breaks.
TEST_F(EffectWorldElementsTest, WithoutAGameQuakesDoNothing)
{
    const IScreenEffectHost* saved = GetScreenEffectHost();
    SetScreenEffectHost(nullptr);
    auto* quake = Make<CEffectElementQuake>("quake", "life 1");
    EXPECT_NEAR(quake->EndTime.TimeDifference(CGameTime(100.0)), 1.0, 1e-6);
    Make<CEffectElementShockCamera>("shock-camera", "");
    SetScreenEffectHost(saved);
}

// ---- With the hit-mark lists ------------------------------------------------------------

// A hit-mark item of a hit list leaves its decal on the struck mesh object, cut from the
// faces that face the shot, and the list draws it.
class HitMarkElementDecalTest : public HitMarkFixture
{
};

TEST_F(HitMarkElementDecalTest, AHitListLeavesItsDecalOnTheStruckMeshObject)
{
    // One quad across z = 0 over x and y from -5 to 5, facing -z.
    CMeshTemplate wall(1, "wall", nullptr);
    CMeshGeometry& g = *wall.GetMeshData();
    g.AllocateVertices(4, false);
    const CVector3 corners[4] = {{-5, -5, 0}, {-5, 5, 0}, {5, -5, 0}, {5, 5, 0}};
    for (int32_t k = 0; k < 4; ++k)
        g.GetVertices()[k] = {corners[k].x, corners[k].y, corners[k].z, 0, 0, 0, 0, 0};
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(triangles.get(), quad, sizeof(quad));
    auto* material = new CMeshMaterial("wall");
    material->enabled = 1;
    material->obstacle = 1;
    material->endTriangle = 2;
    g.SetTriangles(2, std::move(triangles), std::make_unique<uint8_t[]>(2));
    g.SetMaterials(material);
    CMeshObject object;
    object.objectTemplate = &wall;
    object.renderMatrix = Matrix::IDENTITY;
    object.inverseRenderMatrix = Matrix::IDENTITY;

    CCombatEffect effect;
    effect.Hit.Hit = true;
    effect.Hit.HitObject = &object;
    effect.Hit.HitPoint = CVector3(0.0f, 0.0f, 0.0f);
    effect.Hit.Direction = CVector3(0.0f, 0.0f, 1.0f);
    effect.Hit.HitNormalMatrix.Set(2, CVector3(0.0f, 0.0f, -1.0f), 0.0f);
    EXPECT_TRUE(StartEffects(&effect, EFFECT_EVENT_HT, "HT(hit-mark) texture \"mark.tga\" size 2", -1,
                             nullptr, nullptr, nullptr));
    ASSERT_EQ(object.hitMarks.GetMarkCount(), 1);
    EXPECT_EQ(Draw(object.hitMarks).size(), 1u);
    effect.StopAllElements();
    object.hitMarks.Clear();
    object.objectTemplate = nullptr;
}

} // namespace effectworldtest
