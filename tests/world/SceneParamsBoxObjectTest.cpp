// Scene parameter boxes: their variables and nested set in text, the "sp_1", set and "ActV"
// chunks on real files, the lights of their object sets, the boxes the lightmap computation
// uses and the ambient it gets at a point, and how the box's set is handed over at the
// start and end of play and when the box goes.
#include "../scene/SceneFolderFixture.h"
#include "../schemas/VariablesText.h"

#include "core/ByteOrder.h"
#include "effects/LightObject.h"
#include "files/PropertyDescriptor.h"
#include "scene/FSEffectManager.h"
#include "scene/ObjectSetManager.h"
#include "script/LuaSystem.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneParamsBoxTemplate.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sceneparamsboxtest
{
// destroy(id): a script deleting an object.
int DestroyById(lua_State* L)
{
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    // An id that is no longer in use finds nothing, so a second call for the same object does
    // nothing.
    if (CBaseObject* object = gObjectManager ? gObjectManager->FindObjectByID(id) : nullptr)
        gObjectManager->DeleteObject(object);
    return 0;
}
} // namespace sceneparamsboxtest

// Runs each test with a standard set of its own behind the two global set pointers, and puts the
// former pointers back at the end. Boxes from MakeBox belong to the scene, while boxes from Load
// stay outside it and belong to the fixture.
class SceneParamsBoxObjectTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedStandard = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        m_standard = std::make_unique<CSceneMainFeel>(nullptr);
        // The standard set is also the current one, so every test starts with no box active.
        gSceneMainFeel = m_standard.get();
        gCurrentSceneFeel = m_standard.get();
        m_template.SetDefaults();
    }

    void TearDown() override
    {
        // A failed assertion can leave a test with the file still open, and Load leaves its id
        // limit set, so the saver is reset before anything else.
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        // The boxes go with the scene, while the standard set and the script host still
        // stand.
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        SceneFolderFixture::TearDown();
        // Loaded boxes are not children of the root, so the loop above does not reach them. They
        // must go before m_standard does, because gSceneMainFeel still points to it.
        m_loaded.clear();
        m_standard.reset();
        gSceneMainFeel = m_savedStandard;
        gCurrentSceneFeel = m_savedCurrent;
    }

    // The box gets its id and its parent before its position, and the box lists and the top box
    // are brought up to date last, when its place is final. With a parent given, the new box can
    // become part of that parent's box.
    CSceneParamsBoxObject* MakeBox(float x = 0.0f, CBaseObject* parent = nullptr)
    {
        auto* box = new CSceneParamsBoxObject();
        box->SetID(gObjectManager->NextFreeObjectID());
        (parent ? parent : gObjectManager->rootObject)->AddChild(box);
        box->UpdateLocation(1, 1);
        box->SetPosition(x, 0.0f, 0.0f);
        box->UpdateBoxLists();
        box->UpdateTopTestBox();
        return box;
    }

    CLightObject* MakeLight(bool runtime)
    {
        auto* light = new CLightObject();
        light->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(light);
        // This variable is what tells a light used at run time from one that serves the lightmaps.
        light->Dynamic_light = runtime ? 1 : 0;
        return light;
    }

    // A new object set holding the objects.
    static void Group(std::initializer_list<CBaseObject*> objects)
    {
        CObjectSetManager& sets = *gObjectManager->objectSetManager;
        CObjectSet* set = sets.CreateSet("Group");
        // A failure here leaves this helper and not the calling test, which goes on with its
        // objects ungrouped.
        ASSERT_NE(set, nullptr);
        for (CBaseObject* object : objects)
            sets.AddObjectToSet(set, object, true);
    }

    // The fourth component keeps the value it had.
    static void SetColour(float (&colour)[4], float r, float g, float b)
    {
        colour[0] = r;
        colour[1] = g;
        colour[2] = b;
    }

    std::string FilePath(const char* name) const { return (m_root / name).string(); }

    // The pointer snapshot has to be on while the box is written and is turned off again
    // afterwards. The checks are EXPECT because the ASSERT macros cannot be used in a function
    // that returns a value.
    std::vector<uint8_t> Save(CSceneParamsBoxObject& box, const char* name)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath(name).c_str(), nullptr, nullptr));
        box.Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        // Read after Close, so that the file is complete.
        const std::string file = ReadFile(FilePath(name));
        return std::vector<uint8_t>(file.begin(), file.end());
    }

    // A fresh box outside the scene, with the saved box's id and name, read from the file.
    CSceneParamsBoxObject& Load(const CSceneParamsBoxObject& saved, const char* name)
    {
        // The vector holds pointers, so the reference returned stays valid when later loads make
        // the vector grow.
        m_loaded.push_back(std::make_unique<CSceneParamsBoxObject>());
        CSceneParamsBoxObject& box = *m_loaded.back();
        box.SetID(saved.id);
        std::snprintf(box.Name, sizeof(box.Name), "%s", saved.Name);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath(name).c_str(), nullptr, nullptr));
        // Leaves 100 ids of room above those in use. The limit stays in force after this function,
        // until TearDown sets it to 0.
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        box.Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        return box;
    }

    // The payload of the first chunk with the tag.
    static std::vector<uint8_t> Payload(const std::vector<uint8_t>& bytes, const char* tag)
    {
        // Steps byte by byte instead of from chunk to chunk, so a chunk nested in another is found
        // too. Eight bytes must remain for the tag and the size.
        for (size_t at = 0; at + 8 <= bytes.size(); ++at)
        {
            if (std::memcmp(bytes.data() + at, tag, 4) != 0)
                continue;
            int32_t size = 0;
            std::memcpy(&size, bytes.data() + at + 4, 4);
            // A negative size, or one that runs past the end of the data, ends the search with an
            // empty result. A chunk at 10 with size 56 needs 74 bytes in all.
            if (size < 0 || at + 8 + static_cast<size_t>(size) > bytes.size())
                break;
            return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
        }
        return {};
    }

    // The bytes from the first chunk with the tag to the end.
    static std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, const char* tag)
    {
        // Needs room for the tag alone, and the result begins with the tag itself. An absent tag
        // gives an empty vector.
        for (size_t at = 0; at + 4 <= bytes.size(); ++at)
            if (std::memcmp(bytes.data() + at, tag, 4) == 0)
                return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return {};
    }

    std::unique_ptr<CSceneMainFeel> m_standard;
    CSceneMainFeel* m_savedStandard = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    std::vector<std::unique_ptr<CSceneParamsBoxObject>> m_loaded;
    // Boxes refer to it after MakeDefaultName. TearDown deletes them before the fixture's members
    // are destroyed, so it outlives them.
    CSceneParamsBoxTemplate m_template{70, "Fog", nullptr};
};

TEST_F(SceneParamsBoxObjectTest, VariablesStandInTheirOrderWithTheSetNested)
{
    CSceneParamsBoxObject box;
    // Defaults of the lighting values; the set knows its box.
    EXPECT_EQ(box.Affects_lightmap_lights, 1);
    EXPECT_EQ(box.Affects_lightmap_ambient, 1);
    EXPECT_EQ(box.Affects_dynamic_lights, 1);
    EXPECT_EQ(box.Affects_dynamic_ambient, 1);
    EXPECT_EQ(box.Dynamic_attack_time, 1.0f);
    EXPECT_EQ(box.Dynamic_release_time, 1.0f);
    // The nested set points back to the box that holds it.
    EXPECT_EQ(box.GetSceneParams().GetOwnerBox(), &box);
    EXPECT_NE(box.typeBits & TYPE_SCENE_PARAMETERS_BOX, 0u);

    const CPropertyList* list = box.GetPropertyList();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        names.push_back(d->GetName());
    const std::vector<std::string> expected = {"Effect_transition",
                                               "s_sceneparamsboxobject_blk1_begin",
                                               "Affects_shaders",
                                               "Restore_shaders_on_exit",
                                               "Override_local_ambient",
                                               "Attack_time",
                                               "Attack_interpolation",
                                               "Release_time",
                                               "Release_interpolation",
                                               "Lighting",
                                               "Affects_lightmap_lights",
                                               "Affects_lightmap_ambient",
                                               "Affects_dynamic_lights",
                                               "Affects_dynamic_ambient",
                                               "Dynamic_attack_time",
                                               "Dynamic_release_time",
                                               "s_sceneparamsboxobject_blk1_end",
                                               "Crap_align",
                                               "SceneParams"};
    EXPECT_EQ(names, expected);

    // Every variable of the set is found in the box's and in the template's lists at the
    // nested set, so no variable of the box or template hides one of the set.
    const CPropertyList* setList = box.GetSceneParams().GetPropertyList();
    for (const CPropertyDescriptor* d = setList->GetHead(); d; d = d->GetNext())
    {
        // Groups and separators are passed over; the lookup below is for the variables between
        // them.
        if (d->GetKind() == PROPERTY_GROUP || d->GetKind() == PROPERTY_SEPARATOR)
            continue;
        // FindProperty receives the outer object and moves this pointer to the object that really
        // holds the variable, here the nested set. It must therefore start from the box again for
        // each name.
        void* base = &box;
        EXPECT_EQ(list->FindProperty(d->GetName(), base), d) << d->GetName();
        EXPECT_EQ(base, &box.GetSceneParams()) << d->GetName();
        void* templateBase = &m_template;
        EXPECT_EQ(m_template.GetPropertyList()->FindProperty(d->GetName(), templateBase), d) << d->GetName();
        EXPECT_EQ(templateBase, &m_template.SceneParams) << d->GetName();
    }
}

TEST_F(SceneParamsBoxObjectTest, VariablesAndTheNestedSetRoundTripAsText)
{
    CSceneParamsBoxObject written;
    // The first two values differ from the defaults of 1 checked above, so a variable that the
    // text left out would show up in the box read back.
    written.Affects_dynamic_ambient = 0;
    written.Dynamic_release_time = 2.5f;
    written.Release_interpolation = 3;
    written.Crap_align = 1;
    written.GetSceneParams().Linear_fog_end = 77.0f;
    // The three components differ from one another and are exact in binary, so a swapped or
    // rounded one would be noticed.
    SetColour(written.GetSceneParams().Scene_ambient_color, 0.5f, 0.25f, 0.125f);
    const std::string text = schematests::VariablesText(written);
    EXPECT_NE(text.find("Linear_fog_end"), std::string::npos);
    EXPECT_EQ(text.find("s_sceneparamsboxobject_blk1_begin"), std::string::npos) << "markers are not written";

    CSceneParamsBoxObject read;
    ASSERT_TRUE(schematests::ReadVariablesText(read, text));
    EXPECT_EQ(read.Affects_dynamic_ambient, 0);
    EXPECT_FLOAT_EQ(read.Dynamic_release_time, 2.5f);
    EXPECT_EQ(read.Release_interpolation, 3);
    EXPECT_EQ(read.Crap_align, 1);
    EXPECT_FLOAT_EQ(read.GetSceneParams().Linear_fog_end, 77.0f);
    EXPECT_FLOAT_EQ(read.GetSceneParams().Scene_ambient_color[2], 0.125f);
}

TEST_F(SceneParamsBoxObjectTest, ChunksRoundTripByteForByteAndAnActiveBoxIsActiveAgain)
{
    struct Case
    {
        bool active;
    };
    for (const Case& c : {Case{true}, Case{false}})
    {
        CSceneParamsBoxObject* box = MakeBox();
        // Values that differ from their neighbours where possible, so that a field written at the
        // wrong offset shows in the record below.
        box->Restore_shaders_on_exit = 0;
        box->Override_local_ambient = 1;
        box->Attack_time = 1.5f;
        box->Attack_interpolation = 2;
        box->Release_time = 2.5f;
        box->Release_interpolation = 0;
        box->Affects_lightmap_lights = 0;
        box->Affects_dynamic_ambient = 0;
        box->Dynamic_attack_time = 3.0f;
        box->Dynamic_release_time = 4.0f;
        box->GetSceneParams().Linear_fog_end = 66.0f;
        if (c.active)
            box->SetAsActiveParams(true);
        else
            gCurrentSceneFeel = m_standard.get();
        const std::vector<uint8_t> saved = Save(*box, "box.chunks");

        // "sp_1": the marker and the thirteen values, four bytes each, little-endian.
        const std::vector<uint8_t> record = Payload(saved, "sp_1");
        // One marker and thirteen values make 14 * 4 = 56 bytes. Crap_align, though in the
        // variable list, is not among them.
        ASSERT_EQ(record.size(), 56u);
        // The marker 0, then Affects_shaders, Restore_shaders_on_exit and Override_local_ambient,
        // which fill bytes 0 to 15.
        const int32_t ints[] = {0, 1, 0, 1};
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(GetLeI32(record.data() + 4 * i), ints[i]) << i;
        EXPECT_EQ(GetLeFloat(record.data() + 16), 1.5f);
        EXPECT_EQ(GetLeI32(record.data() + 20), 2);
        EXPECT_EQ(GetLeFloat(record.data() + 24), 2.5f);
        // Release_interpolation and the four lighting switches, from byte 28 on. Five values of
        // four bytes end at 48, where Dynamic_attack_time begins.
        const int32_t flags[] = {0, 0, 1, 1, 0};
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(GetLeI32(record.data() + 28 + 4 * i), flags[i]) << i;
        EXPECT_EQ(GetLeFloat(record.data() + 48), 3.0f);
        EXPECT_EQ(GetLeFloat(record.data() + 52), 4.0f);
        // The set's chunks come between, then "ActV".
        EXPECT_EQ(Payload(saved, "sc_1").size(), 128u);
        EXPECT_EQ(Payload(saved, "ActV"), std::vector<uint8_t>{uint8_t(c.active ? 1 : 0)});

        // The saved box no longer holds the current set, so a loaded box that is active got there
        // by its own "ActV" chunk.
        gCurrentSceneFeel = m_standard.get();
        CSceneParamsBoxObject& loaded = Load(*box, "box.chunks");
        EXPECT_EQ(loaded.Restore_shaders_on_exit, 0);
        EXPECT_EQ(loaded.Override_local_ambient, 1);
        EXPECT_EQ(loaded.Attack_interpolation, 2);
        EXPECT_EQ(loaded.Release_interpolation, 0);
        EXPECT_EQ(loaded.Affects_lightmap_lights, 0);
        EXPECT_EQ(loaded.Affects_dynamic_ambient, 0);
        EXPECT_EQ(loaded.Dynamic_release_time, 4.0f);
        EXPECT_EQ(loaded.GetSceneParams().Linear_fog_end, 66.0f);
        EXPECT_EQ(loaded.IsActiveParams(), c.active);
        EXPECT_EQ(loaded.GetSceneParams().GetBlendValue(), box->GetSceneParams().GetBlendValue());
        // From "sp_1" to the end, the bytes saved again are the bytes loaded.
        const std::vector<uint8_t> again = Save(loaded, "again.chunks");
        // The comparison leaves out the chunks in front of "sp_1", which the test box writes.
        EXPECT_EQ(Tail(again, "sp_1"), Tail(saved, "sp_1")) << (c.active ? "active" : "inactive");
        // Two missing records would also compare equal, so the tail must have something in it.
        EXPECT_FALSE(Tail(saved, "sp_1").empty());
        gObjectManager->DeleteObject(box);
    }
}

TEST_F(SceneParamsBoxObjectTest, AWrongSizedRecordIsSkippedWithALogLine)
{
    CSceneParamsBoxObject* box = MakeBox();
    box->Attack_time = 9.0f;
    // The test box's chunks, then a record four bytes too long.
    gObjectManager->SnapshotObjectPointers(true);
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath("long.chunks").c_str(), nullptr, nullptr));
    // The qualified call writes the base class's chunks alone, which leaves room for a hand-made
    // "sp_1" behind them.
    box->CTestBoxObject::Serialize(0);
    uint8_t record[60] = {};
    // Byte 16 is where Attack_time stands in a proper record. If the long record were read after
    // all, the loaded value would be 5, and not the 0 expected below.
    PutLeFloat(record + 16, 5.0f);
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "sp_1", sizeof(record), record);
    ASSERT_TRUE(gChunkSaver.Close());
    gObjectManager->SnapshotObjectPointers(false);

    CSceneParamsBoxObject& loaded = Load(*box, "long.chunks");
    EXPECT_EQ(loaded.Attack_time, 0.0f) << "the values keep their defaults";
    EXPECT_EQ(loaded.Affects_shaders, 1);
    // The file has no "ActV" chunk either, so the box stays inactive.
    EXPECT_FALSE(loaded.IsActiveParams());
    const std::string log = Log();
    EXPECT_EQ(Count(log, "chunk sp_1 holds 60 bytes, 56 expected"), 1u) << log;
}

TEST_F(SceneParamsBoxObjectTest, BoxesListTheRuntimeLightsOfTheirSets)
{
    CSceneParamsBoxObject* box = MakeBox();
    CLightObject* runtime = MakeLight(true);
    CLightObject* lightmapOnly = MakeLight(false);
    CLightObject* elsewhere = MakeLight(true);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 0.0f);
    // One light qualifies: the second is not for run time, the crate is no light, and the fourth
    // object is a runtime light in a set the box does not belong to.
    Group({box, runtime, lightmapOnly, crate});
    Group({elsewhere});
    box->CollectBoxLights();
    ASSERT_EQ(box->GetLightCount(), 1);
    EXPECT_EQ(box->GetLight(0), runtime);
    // An index past the end gives null.
    EXPECT_EQ(box->GetLight(1), nullptr);

    // Weights add up to 1 at most.
    runtime->SetZoneWeight(0.0f);
    // Starting from 0, the first call gives 0.7. The second would give 1.4 and is held at 1.
    box->AddWeightToLights(0.7f);
    EXPECT_FLOAT_EQ(runtime->GetZoneWeight(), 0.7f);
    box->AddWeightToLights(0.7f);
    EXPECT_EQ(runtime->GetZoneWeight(), 1.0f);
    EXPECT_EQ(gObjectManager->Temporary_first, runtime) << "kept for the caller to reset";
    // The test does the caller's part here, so that the list is empty again for the check after
    // the deletion.
    gObjectManager->RemoveFromTemporaryList(runtime);

    // A deleted light clears its reference; weighting passes over it.
    gObjectManager->DeleteObject(runtime);
    EXPECT_EQ(box->GetLight(0), nullptr);
    box->AddWeightToLights(0.5f);
    // The cleared entry put nothing on the list, and the call did not touch the deleted light.
    EXPECT_EQ(gObjectManager->Temporary_first, nullptr);

    // The start of play lists them again, the end forgets them.
    CLightObject* late = MakeLight(true);
    Group({box, late});
    box->GameStart(CGameTime(), 1, false);
    // The list is built anew and not added to, so the entry of the deleted light is gone and the
    // late one stands at 0.
    ASSERT_EQ(box->GetLightCount(), 1);
    EXPECT_EQ(box->GetLight(0), late);
    box->GameStop();
    EXPECT_EQ(box->GetLightCount(), 0);
}

TEST_F(SceneParamsBoxObjectTest, ObjectSetsAndTheSceneGiveTheirTopBoxes)
{
    CSceneParamsBoxObject* top = MakeBox();
    CSceneParamsBoxObject* integrated = MakeBox(0.0f, top);
    // The checks below rest on this: the child at its parent's place must have become part of it.
    ASSERT_EQ(integrated->GetTopTestBox(), top);
    CSceneParamsBoxObject* noLightmap = MakeBox(50.0f);
    noLightmap->Affects_lightmap_lights = 0;
    noLightmap->Affects_lightmap_ambient = 0;
    // Keeps Affects_lightmap_ambient at its default of 1, which is enough for the lightmap
    // computation to use the box.
    CSceneParamsBoxObject* ambientOnly = MakeBox(100.0f);
    ambientOnly->Affects_lightmap_lights = 0;
    CSceneParamsBoxObject* flat = MakeBox(150.0f);
    // A box without height encloses nothing, so the lightmap list has to leave it out.
    flat->Size[1] = 0.0f;
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 0.0f);
    Group({crate, top, integrated, noLightmap});

    // In any order.
    auto sorted = [](std::vector<CSceneParamsBoxObject*> boxes)
    {
        // The vector comes in by value, so sorting by id leaves the caller's list as it was.
        std::sort(boxes.begin(), boxes.end(), [](auto* a, auto* b) { return a->id < b->id; });
        return boxes;
    };
    // Starts with a box that belongs in neither answer, to show that the function replaces the
    // contents instead of adding to them.
    std::vector<CSceneParamsBoxObject*> boxes = {flat};
    CSceneParamsBoxObject::CollectSceneParamsBoxes(crate, boxes);
    // The top box appears once, although it is in the set both by itself and through its
    // integrated child. The lightmap switches play no part here, so noLightmap is listed.
    EXPECT_EQ(sorted(boxes), (std::vector<CSceneParamsBoxObject*>{top, noLightmap}));
    CSceneParamsBoxObject::CollectSceneParamsBoxes(nullptr, boxes);
    EXPECT_TRUE(boxes.empty());

    boxes = {flat};
    CSceneParamsBoxObject::CollectLightmapParamsBoxes(boxes);
    // Here noLightmap drops out because both its switches are off, and the integrated child is
    // again represented by its top box.
    EXPECT_EQ(sorted(boxes), (std::vector<CSceneParamsBoxObject*>{top, ambientOnly}));
}

TEST_F(SceneParamsBoxObjectTest, AmbientAtAPointWeighsTheBoxesAgainstTheStandardSet)
{
    // Soft edges of 1 unit on boxes 20 units wide: a box whose face stands w units past
    // the point weighs it w.
    auto boxAt = [&](float weight, float r, float g, float b)
    {
        // For a weight of 0.3 the centre goes to x = -9.7. Half the width is 10, so the face
        // stands at 0.3, and with a soft edge of 1 the point at the origin is 0.3 inside.
        CSceneParamsBoxObject* box = MakeBox(-(10.0f - weight));
        box->Soft_edge = 1.0f;
        SetColour(box->GetSceneParams().Scene_ambient_color, r, g, b);
        return box;
    };
    // The standard set is pure green and the weighted boxes are red or blue, so the y component
    // shows the share left to the standard set.
    SetColour(m_standard->Scene_ambient_color, 0.0f, 1.0f, 0.0f);
    const CVector3 point(0.0f, 0.0f, 0.0f);
    CSceneParamsBoxObject* red = boxAt(0.3f, 1.0f, 0.0f, 0.0f);
    CSceneParamsBoxObject* blue = boxAt(0.5f, 0.0f, 0.0f, 1.0f);
    CSceneParamsBoxObject* red6 = boxAt(0.6f, 1.0f, 0.0f, 0.0f);
    CSceneParamsBoxObject* blue6 = boxAt(0.6f, 0.0f, 0.0f, 1.0f);
    CSceneParamsBoxObject* ignored = boxAt(1.0f, 1.0f, 1.0f, 1.0f);
    ignored->Affects_lightmap_ambient = 0;
    // Confirms the placement first, so that a wrong ambient below cannot come from a misplaced
    // box.
    ASSERT_NEAR(red->GetInsideFactor(point), 0.3f, 1e-5f);

    struct Case
    {
        std::vector<CSceneParamsBoxObject*> boxes;
        bool standard;
        CVector3 expected;
    };
    // Weights of 0.3 and 0.5 leave 0.2 for the standard set. Twice 0.6 makes 1.2, more than 1, so
    // each box is scaled to 0.5 and nothing is left over. The ignored box would weigh a full 1 if
    // its switch did not exclude it.
    const Case cases[] = {
        {{red, blue}, true, {0.3f, 0.2f, 0.5f}},
        {{red6, blue6}, true, {0.5f, 0.0f, 0.5f}},
        {{red, blue, ignored}, true, {0.3f, 0.2f, 0.5f}},
        {{}, true, {0.0f, 1.0f, 0.0f}},
        // Without a scene the rest is black.
        {{red, blue}, false, {0.3f, 0.0f, 0.5f}},
        {{red6, blue6}, false, {0.5f, 0.0f, 0.5f}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        gSceneMainFeel = c.standard ? m_standard.get() : nullptr;
        const CVector3 ambient = CSceneParamsBoxObject::ComputeAmbientAtPoint(point, c.boxes);
        EXPECT_NEAR(ambient.x, c.expected.x, 1e-5f) << "case " << i;
        EXPECT_NEAR(ambient.y, c.expected.y, 1e-5f) << "case " << i;
        EXPECT_NEAR(ambient.z, c.expected.z, 1e-5f) << "case " << i;
    }
    // The last two cases cleared the pointer, and the boxes should be deleted with the standard
    // set in place again.
    gSceneMainFeel = m_standard.get();
}

TEST_F(SceneParamsBoxObjectTest, TheTemplateSetsTheBoxOnlyWhenItSaysSo)
{
    m_template.SceneParams.Linear_fog_end = 77.0f;
    m_template.Attack_time = 4.0f;
    m_template.Release_interpolation = 2;
    struct Case
    {
        bool useTemplate;
        int32_t kind;
        bool restored;
        bool applied;
    };
    // GameStart copies the template's values when the template asks for it, the kind is 0 and the
    // box was not restored. Every later row changes one of these three conditions.
    const Case cases[] = {
        {true, 0, false, true},
        {true, 0, true, false},
        {true, 1, false, false},
        {false, 0, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        m_template.Use_template_parameters = c.useTemplate ? 1 : 0;
        CSceneParamsBoxObject* box = MakeBox();
        box->MakeDefaultName(&m_template);
        box->GameStart(CGameTime(), c.kind, c.restored);
        // Compares the outcome with the expected flag, so a row that should not apply also fails
        // if the value arrives. One value of the nested set and two of the box are watched.
        EXPECT_EQ(box->GetSceneParams().Linear_fog_end == 77.0f, c.applied) << "case " << i;
        EXPECT_EQ(box->Attack_time == 4.0f, c.applied) << "case " << i;
        EXPECT_EQ(box->Release_interpolation == 2, c.applied) << "case " << i;
        // A change of the template reaches the box the same way.
        box->OnTemplateChanged(false);
        // Neither the kind nor the restored state counts here: rows 1 and 2, which GameStart left
        // alone, take the 4.0 now.
        EXPECT_EQ(box->Attack_time == 4.0f, c.useTemplate) << "case " << i;
        gObjectManager->DeleteObject(box);
    }
}

TEST_F(SceneParamsBoxObjectTest, OnlyABoxThatAffectsShadersTakesPartInPlay)
{
    CSceneParamsBoxObject* boxes[2] = {};
    for (int32_t affects : {0, 1})
    {
        CSceneParamsBoxObject* box = MakeBox();
        box->Affects_shaders = affects;
        box->Rename(affects ? "Shading" : "EditorOnly");
        // The two answers are opposites: a box that does not affect shaders is an editor object
        // and asks for no updates.
        EXPECT_EQ(box->IsEditorObject(), affects == 0) << affects;
        EXPECT_EQ(box->NeedsUpdate(), affects == 1) << affects;
        boxes[affects] = box;
    }
    // Going into play drops the editor's objects.
    gObjectManager->RemoveEditorObjects();
    // The first box is deleted by now, so it is looked up by name and its old pointer is not used.
    EXPECT_EQ(Find("EditorOnly"), nullptr);
    EXPECT_EQ(Find("Shading"), boxes[1]);
}

TEST_F(SceneParamsBoxObjectTest, TheSetIsHandedBackAtTheEndOfPlayAndWhenTheBoxGoes)
{
    // The end of play blends back to the standard set over the release time.
    CSceneParamsBoxObject* box = MakeBox();
    box->Release_time = 2.0f;
    box->SetAsActiveParams(true);
    ASSERT_TRUE(box->IsActiveParams());
    box->GameStop();
    // The standard set becomes current at once, while the blend towards it runs on as an effect
    // with the box's Release_time of 2 as its duration.
    EXPECT_EQ(gCurrentSceneFeel, m_standard.get());
    ASSERT_NE(m_standard->GetEffectItem(), nullptr);
    EXPECT_FLOAT_EQ(m_standard->GetBlend().duration, 2.0f);

    // A box that is neither active nor blending leaves the active set alone.
    CSceneParamsBoxObject* other = MakeBox();
    other->SetAsActiveParams(true);
    CSceneParamsBoxObject* idle = MakeBox();
    idle->GameStop();
    EXPECT_EQ(gCurrentSceneFeel, &other->GetSceneParams());

    // A box deleted while active hands over at once and leaves no effect behind.
    const CSceneMainFeel* otherSet = &other->GetSceneParams();
    gObjectManager->DeleteObject(other);
    EXPECT_EQ(gCurrentSceneFeel, m_standard.get());
    EXPECT_FALSE(gFSEffectManager.ContainsEffect(otherSet));
    // A full blend value right away shows that no release blend was started, in contrast to
    // GameStop above.
    EXPECT_FLOAT_EQ(m_standard->GetBlendValue(), 1.0f);
}

TEST_F(SceneParamsBoxObjectTest, SelectingTheStandardSetWithoutAScene)
{
    CSceneParamsBoxObject* box = MakeBox();
    box->SetAsActiveParams(true);
    // No scene, no standard set: nothing changes.
    gSceneMainFeel = nullptr;
    CSceneParamsBoxObject::SelectStandardSceneParams();
    EXPECT_TRUE(box->IsActiveParams());
    gSceneMainFeel = m_standard.get();
    CSceneParamsBoxObject::SelectStandardSceneParams();
    EXPECT_EQ(gCurrentSceneFeel, m_standard.get());
}

TEST_F(SceneParamsBoxObjectTest, AGameStartHandlerMayDeleteTheBox)
{
    // The script state has to exist before the function, the class and the handler can be
    // registered in it.
    gLua.Start(0);
    ASSERT_NE(gLua.GetState(), nullptr);
    lua_register(gLua.GetState(), "destroy", sceneparamsboxtest::DestroyById);
    // The new class is based on the box's own script class and gives the handler below a place
    // that other boxes do not share.
    gLua.RegisterClass("CDoomedBox", "CSceneParamsBoxObject");
    // With this on, GameStart has template values to copy into the box, which must not happen to a
    // box its handler has just deleted.
    m_template.Use_template_parameters = 1;
    m_template.Attack_time = 4.0f;
    CSceneParamsBoxObject* doomed = MakeBox();
    CSceneParamsBoxObject* kept = MakeBox();
    for (CSceneParamsBoxObject* box : {doomed, kept})
        box->MakeDefaultName(&m_template);
    // The other box keeps its ordinary class, so its start does not run the handler.
    CTextProperty::AssignText(doomed->LUA_class, "CDoomedBox");
    // Read now, because the pointer is no longer valid once GameStart has returned.
    const int32_t id = doomed->id;
    const std::string script = "started = 0 function CDoomedBox:GameStart() started = started + 1 destroy(" +
                               std::to_string(id) + ") end";
    lua_State* L = gLua.GetState();
    ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << lua_tostring(L, -1);

    doomed->GameStart(CGameTime(), 0, false);
    kept->GameStart(CGameTime(), 0, false);
    lua_getglobal(L, "started");
    // One run in total: the handler ran for the doomed box and not for the kept one.
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr);
    // The same template still reaches a box that survives its start.
    EXPECT_EQ(kept->Attack_time, 4.0f);
}
