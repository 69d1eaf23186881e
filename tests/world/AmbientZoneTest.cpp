// Zones of mesh objects: fades in and out of scene parameter boxes, the ambient colour and
// light weights an object is drawn with, and the zone list's savegame chunks on real files.
#include "../mesh/MeshObjectFixture.h"

#include "effects/LightObject.h"
#include "game/Game.h"
#include "render/VertexBuffer.h"
#include "scene/FrameClock.h"
#include "scene/LightObjectHooks.h"
#include "scene/LightSource.h"
#include "scene/ObjectSetManager.h"
#include "world/AmbientZoneList.h"
#include "world/LightSelection.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <cstring>
#include <vector>

class AmbientZoneTest : public MeshObjectFixture
{
protected:
    static std::string Int32Bytes(int32_t value)
    {
        return std::string(reinterpret_cast<const char*>(&value), 4);
    }

    static std::string ChunkBytes(const char* tag, const std::string& payload)
    {
        return std::string(tag, 4) + Int32Bytes(static_cast<int32_t>(payload.size())) + payload;
    }

    static CGameTime Seconds(double seconds) { return CGameTime(seconds); }

    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        m_savedFrame = gFrameClock.CurrentFrame;
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_savedLighting = gSceneLighting;
        gSceneLighting.dynamicAmbient = CVector3(0.2f, 0.2f, 0.2f);
        gSceneLighting.lightmappedAmbient = CVector3(0.1f, 0.1f, 0.1f);
        SetClock(1, 0.0);
    }

    void TearDown() override
    {
        m_plain->lightmapVertexBuffer.reset();
        MeshObjectFixture::TearDown();
        gFrameClock.CurrentFrame = m_savedFrame;
        gFrameClock.CurrentFrameTime = m_savedTime;
        gSceneLighting = m_savedLighting;
        gCurrentLightSet = CLightSet();
    }

    static void SetClock(int32_t frame, double seconds)
    {
        gFrameClock.CurrentFrame = frame;
        gFrameClock.CurrentFrameTime = Seconds(seconds);
    }

    CSceneParamsBoxObject* MakeBox(float fadeIn, float fadeOut)
    {
        auto* box = new CSceneParamsBoxObject();
        box->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(box);
        box->Dynamic_attack_time = fadeIn;
        box->Dynamic_release_time = fadeOut;
        return box;
    }

    // Puts the box and the lights into a new object set and lets the box list them.
    void ListLights(CSceneParamsBoxObject* box, std::initializer_list<CLightObject*> lights)
    {
        CObjectSetManager& sets = *gObjectManager->objectSetManager;
        CObjectSet* set = sets.CreateSet("Zone");
        ASSERT_NE(set, nullptr);
        sets.AddObjectToSet(set, box, true);
        for (CLightObject* light : lights)
            sets.AddObjectToSet(set, light, true);
        box->CollectBoxLights();
        ASSERT_EQ(box->GetLightCount(), static_cast<int32_t>(lights.size()));
    }

    static void SetColour(float (&colour)[4], float r, float g, float b)
    {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
    }

    // A directional run-time light of the given mode and intensity, in the whole-map cell.
    CLightObject* MakeLight(int32_t mode, float intensity)
    {
        auto* light = new CLightObject();
        light->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(light);
        light->Dynamic_light_mode = mode;
        light->GetLightSource().position[3] = 0.0f;
        light->GetLightSource().SetColor(intensity, intensity, intensity, 1.0f);
        light->GetLightSource().flags = LIGHT_ON | LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS;
        light->Dynamic_light = 1;
        light->RegisterLight();
        return light;
    }

    // The light's strength as the current light set holds it: the zone weight it kept
    // times the light's colour; 0 when it is not chosen.
    static float ChosenWeight(CLightObject* light)
    {
        for (int32_t i = 0; i < gCurrentLightSet.count; ++i)
            if (gCurrentLightSet.lights[i] == &light->GetLightSource())
                return gCurrentLightSet.weights[i] * light->GetLightSource().color[0];
        return 0.0f;
    }

    static CVector3 Ambient()
    {
        return CVector3(gCurrentLightSet.ambient[0], gCurrentLightSet.ambient[1],
                        gCurrentLightSet.ambient[2]);
    }

    std::string FilePath() const { return (m_root / "zones.chunks").string(); }

    std::string Save(CMeshObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        const std::string file = ReadFile(FilePath());
        const size_t at = file.find("SpBd");
        return at == std::string::npos ? std::string() : file.substr(at);
    }

    CMeshObject* Load()
    {
        CMeshObject* object = MakeMesh(m_plain);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        object->Serialize(1);
        gChunkSaver.Close();
        // The box references resolve once every object is loaded, as a savegame does.
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            if (fixup.kind != FIXUP_OBJECT_HANDLE)
                continue;
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            handle->Detach();
            handle->Attach(fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id));
        }
        gChunkSaver.ReleaseLoadState();
        return object;
    }

    // Replaces the first occurrence of `from` in the saved file.
    void Patch(const std::string& from, const std::string& to)
    {
        std::string file = ReadFile(FilePath());
        const size_t at = file.find(from);
        ASSERT_NE(at, std::string::npos);
        file.replace(at, from.size(), to);
        WriteFile(FilePath(), file);
    }

    int32_t m_savedFrame = 0;
    CGameTime m_savedTime;
    SceneLighting m_savedLighting;
};

TEST_F(AmbientZoneTest, FadesFollowTheBoxTimesAndRefreshOncePerFrame)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* instant = MakeBox(0.0f, 0.0f);
    CAmbientZoneList::EnterZone(object, instant);
    CAmbientZoneList* list = CAmbientZoneList::Of(*object);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->entries[0]->weight, 1.0f);
    EXPECT_EQ(list->entries[0]->fading, 0);
    CAmbientZoneList::ExitZone(object, instant);
    EXPECT_EQ(list->GetCount(), 0);
    // Leaving a box without an entry does nothing.
    CAmbientZoneList::ExitZone(object, instant);
    EXPECT_EQ(list->GetCount(), 0);

    CSceneParamsBoxObject* slow = MakeBox(2.0f, 4.0f);
    CAmbientZoneList::EnterZone(object, slow);
    ASSERT_EQ(list->GetCount(), 1);
    CAmbientZoneList::Entry& entry = *list->entries[0];
    EXPECT_EQ(entry.fading, 1);
    EXPECT_EQ(entry.fadeDuration, 2.0f);
    list->Refresh(2, Seconds(1.0));
    EXPECT_FLOAT_EQ(entry.weight, 0.5f);
    // A second refresh in the same frame changes nothing.
    list->Refresh(2, Seconds(1.5));
    EXPECT_FLOAT_EQ(entry.weight, 0.5f);
    // Leaving halfway fades out over half the fade-out time.
    SetClock(2, 1.0);
    CAmbientZoneList::ExitZone(object, slow);
    EXPECT_FLOAT_EQ(entry.fadeDuration, 2.0f);
    EXPECT_EQ(entry.targetWeight, 0.0f);
    list->Refresh(3, Seconds(1.5));
    EXPECT_FLOAT_EQ(entry.weight, 0.375f);
    // Coming back reverses the fade from the weight held.
    SetClock(3, 1.5);
    CAmbientZoneList::EnterZone(object, slow);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_FLOAT_EQ(entry.fadeDuration, 2.0f * 0.625f);
    list->Refresh(4, Seconds(10.0));
    EXPECT_EQ(entry.weight, 1.0f);
    EXPECT_EQ(entry.fading, 0);
    // A fade-out that ends removes the entry.
    SetClock(4, 10.0);
    CAmbientZoneList::ExitZone(object, slow);
    list->Refresh(5, Seconds(20.0));
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(AmbientZoneTest, BoxHandlersEnterOnlyMeshObjectsAndOnlyWhenTheBoxActs)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* box = MakeBox(0.0f, 0.0f);
    // A box that affects neither dynamic lights nor the dynamic ambient makes no zone.
    box->Affects_dynamic_lights = 0;
    box->Affects_dynamic_ambient = 0;
    box->OnEnter(object);
    EXPECT_EQ(CAmbientZoneList::Of(*object), nullptr);
    box->Affects_dynamic_ambient = 1;
    object->typeBits &= ~TYPE_MESH;
    box->OnEnter(object);
    EXPECT_EQ(CAmbientZoneList::Of(*object), nullptr);
    object->typeBits |= TYPE_MESH;
    box->OnEnter(object);
    ASSERT_NE(CAmbientZoneList::Of(*object), nullptr);
    EXPECT_EQ(CAmbientZoneList::Of(*object)->FindEntry(box), 0);
    box->OnExit(object);
    EXPECT_EQ(CAmbientZoneList::Of(*object)->GetCount(), 0);

    // Either dynamic flag is enough for a zone; the blend-in follows Dynamic_attack_time.
    struct Case
    {
        int32_t lights, ambient;
        float attack;
        bool zone;
        uint8_t fading;
    };
    const Case cases[] = {
        {1, 0, 0.0f, true, 0}, {0, 1, 2.0f, true, 1}, {1, 1, 2.0f, true, 1}, {0, 0, 2.0f, false, 0}};
    for (const Case& c : cases)
    {
        CSceneParamsBoxObject* zone = MakeBox(c.attack, 0.0f);
        zone->Affects_dynamic_lights = c.lights;
        zone->Affects_dynamic_ambient = c.ambient;
        CAmbientZoneList::EnterZoneBox(object, zone);
        CAmbientZoneList& list = *CAmbientZoneList::Of(*object);
        const int32_t entry = list.FindEntry(zone);
        EXPECT_EQ(entry >= 0, c.zone) << c.lights << c.ambient;
        if (entry >= 0)
        {
            EXPECT_EQ(list.entries[static_cast<size_t>(entry)]->fading, c.fading) << c.lights << c.ambient;
            CAmbientZoneList::LeaveZoneBox(object, zone);
            EXPECT_EQ(list.FindEntry(zone), -1) << "released at once by a release time of 0";
        }
    }
}

TEST_F(AmbientZoneTest, ADeletedBoxDropsOutAtTheNextRefresh)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* kept = MakeBox(0.0f, 0.0f);
    CSceneParamsBoxObject* doomed = MakeBox(0.0f, 0.0f);
    CAmbientZoneList::EnterZone(object, doomed);
    CAmbientZoneList::EnterZone(object, kept);
    CAmbientZoneList* list = CAmbientZoneList::Of(*object);
    gObjectManager->DeleteObject(doomed);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetBox(0), nullptr);
    list->Refresh(2, Seconds(0.0));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetBox(0), kept);
    EXPECT_EQ(list->FindEntry(kept), 0);
}

TEST_F(AmbientZoneTest, BoxColoursBlendIntoTheAmbientByWeight)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* red = MakeBox(0.0f, 0.0f);
    CSceneParamsBoxObject* blue = MakeBox(0.0f, 0.0f);
    SetColour(red->SceneParams.No_lightmap_ambient_color, 1.0f, 0.0f, 0.0f);
    SetColour(blue->SceneParams.No_lightmap_ambient_color, 0.0f, 0.0f, 1.0f);
    SetColour(red->SceneParams.Game_ambient_color, 0.0f, 1.0f, 0.0f);
    CAmbientZoneList::EnterZone(object, red);
    CAmbientZoneList::EnterZone(object, blue);

    struct Case
    {
        float redWeight;
        float blueWeight;
        bool character;
        bool staticLit;
        CVector3 ambient;
    };
    const Case cases[] = {
        // Two boxes at full weight: the average.
        {1.0f, 1.0f, false, false, {0.5f, 0.0f, 0.5f}},
        // One box at 0.25: a quarter of its colour, three quarters of the scene's.
        {0.25f, 0.0f, false, false, {0.25f + 0.15f, 0.15f, 0.15f}},
        // Characters take the box's game colour.
        {1.0f, 0.0f, true, false, {0.0f, 1.0f, 0.0f}},
        // A static-lit object keeps the lightmapped scene colour.
        {1.0f, 1.0f, false, true, {0.1f, 0.1f, 0.1f}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        CAmbientZoneList* list = CAmbientZoneList::Of(*object);
        list->entries[0]->weight = c.redWeight;
        list->entries[1]->weight = c.blueWeight;
        object->typeBits = c.character ? (object->typeBits | TYPE_BASE_CHARACTER)
                                       : (object->typeBits & ~TYPE_BASE_CHARACTER);
        if (c.staticLit)
            m_plain->lightmapVertexBuffer = std::make_unique<CVertexBuffer>(true, 0);
        else
            m_plain->lightmapVertexBuffer.reset();
        object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
        const CVector3 ambient = Ambient();
        EXPECT_NEAR(ambient.x, c.ambient.x, 1e-5f) << "case " << i;
        EXPECT_NEAR(ambient.y, c.ambient.y, 1e-5f) << "case " << i;
        EXPECT_NEAR(ambient.z, c.ambient.z, 1e-5f) << "case " << i;
    }
    // The extra colour adds on top.
    CAmbientZoneList::Of(*object)->entries[1]->weight = 0.0f;
    object->typeBits &= ~TYPE_BASE_CHARACTER;
    m_plain->lightmapVertexBuffer.reset();
    object->SelectLights(CVector3(0.0f, 0.5f, 0.0f));
    EXPECT_NEAR(Ambient().y, 0.5f, 1e-5f);
}

TEST_F(AmbientZoneTest, LightModesFollowTheZones)
{
    CMeshObject* object = MakeMesh(m_plain);
    CLightObject* always = MakeLight(LIGHT_MODE_ALWAYS, 1.0f);
    CLightObject* inside = MakeLight(LIGHT_MODE_INSIDE_BOXES, 0.9f);
    CLightObject* both = MakeLight(LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE, 0.8f);

    // Without a zone holder every light lights.
    object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(gCurrentLightSet.count, 3);

    // With no zone entries, "Inside boxes" lights stay off.
    CAmbientZoneList::Ensure(*object);
    object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(ChosenWeight(always), 1.0f);
    EXPECT_FLOAT_EQ(ChosenWeight(inside), 0.0f);
    EXPECT_FLOAT_EQ(ChosenWeight(both), 0.8f);

    // Half inside a box that lists the "Inside boxes" light: that light at half weight,
    // the light inside and outside raised by the other half.
    CSceneParamsBoxObject* box = MakeBox(0.0f, 0.0f);
    box->Affects_dynamic_ambient = 0;
    ListLights(box, {inside, both});
    CAmbientZoneList::EnterZone(object, box);
    CAmbientZoneList::Of(*object)->entries[0]->weight = 0.5f;
    object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(ChosenWeight(always), 1.0f);
    EXPECT_FLOAT_EQ(ChosenWeight(inside), 0.45f);
    EXPECT_FLOAT_EQ(ChosenWeight(both), 0.8f);

    // Two such boxes at full weight are scaled back to one.
    CSceneParamsBoxObject* second = MakeBox(0.0f, 0.0f);
    second->Affects_dynamic_ambient = 0;
    ListLights(second, {inside});
    CAmbientZoneList::EnterZone(object, second);
    CAmbientZoneList::Of(*object)->entries[0]->weight = 1.0f;
    object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(ChosenWeight(inside), 0.45f);
    EXPECT_FLOAT_EQ(ChosenWeight(both), 0.4f);
    EXPECT_FLOAT_EQ(ChosenWeight(always), 1.0f);

    // Every weight is back to 1 and the temporary list is empty afterwards.
    for (CLightObject* light : {always, inside, both})
        EXPECT_EQ(light->GetZoneWeight(), 1.0f);
    EXPECT_EQ(gObjectManager->Temporary_first, nullptr);
}

// The terrain tile's normal pass weighs its static lights by the zones of the object it is
// lit for, as a mesh object is: no holder lights everything, a holder with no entries
// switches the "Inside boxes" lights off, a box shares out its weight.
TEST_F(AmbientZoneTest, TerrainTileLightsFollowTheHolderZones)
{
    CTerrain& terrain = SceneTerrain();
    ASSERT_TRUE(terrain.CreateTile(0, 0));
    CTerrainTile* tile = terrain.GetTile(0, 0);
    ASSERT_NE(tile, nullptr);
    const float middle = 0.5f * gTerrainTileSize;
    // Static point lights over the tile's middle, taken by the terrain (on, lighting
    // terrain), not dynamic.
    auto makePoint = [&](int32_t mode, float intensity)
    {
        auto* light = new CLightObject();
        light->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(light);
        light->Dynamic_light_mode = mode;
        CLightSource& source = light->GetLightSource();
        source.position[0] = middle;
        source.position[1] = 0.0f;
        source.position[2] = middle;
        source.position[3] = 1.0f;
        source.farRange = 10.0f;
        source.SetColor(intensity, intensity, intensity, 1.0f);
        source.flags = LIGHT_ON | LIGHT_AFFECTS_CHARACTERS;
        light->Affects_characters = 1;
        light->RegisterLight();
        return light;
    };
    CLightObject* always = makePoint(LIGHT_MODE_ALWAYS, 1.0f);
    CLightObject* inside = makePoint(LIGHT_MODE_INSIDE_BOXES, 0.9f);
    CLightObject* both = makePoint(LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE, 0.8f);
    CMeshObject* holder = MakeMesh(m_plain);

    auto weightIn = [&](CLightObject* light)
    {
        for (int32_t i = 0; i < tile->lightSet.count; ++i)
            if (tile->lightSet.lights[i] == &light->GetLightSource())
                return tile->lightSet.weights[i] * light->GetLightSource().color[0];
        return 0.0f;
    };
    struct Expected
    {
        float always, inside, both;
    };
    auto check = [&](const Expected& e, const char* what)
    {
        EXPECT_FLOAT_EQ(weightIn(always), e.always) << what;
        EXPECT_FLOAT_EQ(weightIn(inside), e.inside) << what;
        EXPECT_FLOAT_EQ(weightIn(both), e.both) << what;
        for (CLightObject* light : {always, inside, both})
            EXPECT_EQ(light->GetZoneWeight(), 1.0f) << what;
        EXPECT_EQ(gObjectManager->Temporary_first, nullptr) << what;
    };

    // No player character: every light at full weight.
    tile->UpdateLights();
    check({1.0f, 0.9f, 0.8f}, "no player");
    tile->UpdateLights(holder);
    check({1.0f, 0.9f, 0.8f}, "holder without zones");

    CAmbientZoneList::Ensure(*holder);
    tile->UpdateLights(holder);
    check({1.0f, 0.0f, 0.8f}, "no entries");

    CSceneParamsBoxObject* box = MakeBox(0.0f, 0.0f);
    ListLights(box, {inside, both});
    CAmbientZoneList::EnterZone(holder, box);
    CAmbientZoneList::Of(*holder)->entries[0]->weight = 0.5f;
    tile->UpdateLights(holder);
    check({1.0f, 0.45f, 0.8f}, "half inside a box");

    // Two boxes at full weight are scaled back to one; nothing is left to raise by.
    CSceneParamsBoxObject* second = MakeBox(0.0f, 0.0f);
    ListLights(second, {inside});
    CAmbientZoneList::EnterZone(holder, second);
    CAmbientZoneList::Of(*holder)->entries[0]->weight = 1.0f;
    tile->UpdateLights(holder);
    check({1.0f, 0.45f, 0.4f}, "two boxes");
    EXPECT_EQ(gCurrentLightSet.count, tile->lightSet.count);
}

TEST_F(AmbientZoneTest, ChunksRoundTripAndAFadeContinuesAfterLoading)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* box = MakeBox(4.0f, 4.0f);
    SetClock(1, 2.0);
    CAmbientZoneList::EnterZone(object, box);
    const CAmbientZoneList::Entry& entry = *CAmbientZoneList::Of(*object)->entries[0];

    std::string record(32, '\0');
    record[1] = 1;
    const int64_t start = Seconds(2.0).GetTicks();
    std::memcpy(&record[8], &start, 8);
    const float values[4] = {4.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(&record[16], values, sizeof(values));
    const std::string expected = ChunkBytes("SpBd", std::string(1, '\1')) +
                                 ChunkBytes("ab_s", Int32Bytes(1)) + ChunkBytes("mbpt", Int32Bytes(box->id)) +
                                 ChunkBytes("mob1", record);
    const std::string saved = Save(object);
    EXPECT_EQ(saved.substr(0, expected.size()), expected);
    EXPECT_EQ(entry.weight, 0.0f);

    CMeshObject* loaded = Load();
    CAmbientZoneList* list = CAmbientZoneList::Of(*loaded);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetBox(0), box);
    EXPECT_EQ(list->entries[0]->fadeStart.GetTicks(), start);
    EXPECT_EQ(Save(loaded), saved);
    // The fade goes on from the saved start: a quarter of the way after one second.
    list->Refresh(7, Seconds(3.0));
    EXPECT_FLOAT_EQ(list->entries[0]->weight, 0.25f);
}

TEST_F(AmbientZoneTest, DamagedZoneChunksLoadAsNoZones)
{
    CMeshObject* object = MakeMesh(m_plain);
    CSceneParamsBoxObject* box = MakeBox(0.0f, 0.0f);
    CAmbientZoneList::EnterZone(object, box);
    Save(object);

    // A count the chunk cannot hold, and a negative one: an empty list, the object kept.
    for (int32_t count : {2, 1000000, -3})
    {
        Save(object);
        Patch(ChunkBytes("ab_s", Int32Bytes(1)), ChunkBytes("ab_s", Int32Bytes(count)));
        CMeshObject* loaded = Load();
        ASSERT_NE(CAmbientZoneList::Of(*loaded), nullptr) << count;
        EXPECT_EQ(CAmbientZoneList::Of(*loaded)->GetCount(), 0) << count;
    }

    // An id naming an object of another kind loads as none and drops out at the refresh.
    Save(object);
    Patch(ChunkBytes("mbpt", Int32Bytes(box->id)), ChunkBytes("mbpt", Int32Bytes(object->id)));
    CMeshObject* loaded = Load();
    CAmbientZoneList* list = CAmbientZoneList::Of(*loaded);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetBox(0), nullptr);
    list->Refresh(9, Seconds(0.0));
    EXPECT_EQ(list->GetCount(), 0);
}

// The world reaches a light object only through its record: which objects are lights,
// their run-time switches and their dynamic mode, read when asked, so a change made to the
// light object is what the next zone weighing sees.
TEST_F(AmbientZoneTest, WorldSeesLightObjectsThroughTheirRecords)
{
    CLightObject* light = MakeLight(LIGHT_MODE_INSIDE_BOXES, 1.0f);
    CSceneParamsBoxObject* box = MakeBox(0.0f, 0.0f);
    CLightSource& record = light->GetLightSource();
    EXPECT_EQ(lightobjects::RecordOf(*light), &record);
    EXPECT_EQ(lightobjects::RecordOf(*box), nullptr);
    EXPECT_TRUE(lightobjects::IsRuntimeLight(record));
    light->Dynamic_light = 0;
    EXPECT_FALSE(lightobjects::IsRuntimeLight(record));
    light->Specular_source = 1;
    EXPECT_TRUE(lightobjects::IsRuntimeLight(record));

    // A record no light object owns: mode "Always", no run-time light.
    CLightSource loose;
    EXPECT_EQ(lightobjects::DynamicLightMode(loose), LIGHT_MODE_ALWAYS);
    EXPECT_FALSE(lightobjects::IsRuntimeLight(loose));

    std::vector<CLightSource*> gathered;
    zonelights::Gather(-1.0f, 1.0f, -1.0f, 1.0f, true, gathered);
    ASSERT_EQ(gathered, std::vector<CLightSource*>{&record});
    EXPECT_EQ(record.zoneWeight, 0.0f);

    struct Step
    {
        int32_t mode;
        float raise;
        float weight;
    };
    const Step steps[] = {
        {LIGHT_MODE_INSIDE_BOXES, 0.5f, 0.0f},
        {LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE, 0.25f, 0.25f},
        {LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE, 2.0f, 1.0f},
        {LIGHT_MODE_INSIDE_BOXES, 0.5f, 1.0f},
    };
    for (const Step& step : steps)
    {
        light->Dynamic_light_mode = step.mode;
        EXPECT_EQ(lightobjects::DynamicLightMode(record), step.mode);
        zonelights::Raise(gathered, step.raise);
        EXPECT_FLOAT_EQ(record.zoneWeight, step.weight) << "mode " << step.mode << " raise " << step.raise;
    }
    record.zoneWeight = 0.0f;
    light->Dynamic_light_mode = LIGHT_MODE_ALWAYS;
    zonelights::Raise(gathered, 0.0f);
    EXPECT_EQ(record.zoneWeight, 1.0f);
    record.zoneWeight = 0.0f;
    zonelights::Release(gathered);
    EXPECT_TRUE(gathered.empty());
    EXPECT_EQ(record.zoneWeight, 1.0f);
}
