// The scene-parameter box and template lists and the commercial-screen keys: every entry
// with its kind, attribute and place, the interpolation names, the golden texts of a new
// box, template and settings group, markers never written, curves outside the names kept,
// a template without keys that tests every object, and the keys read from text driving the
// box: its attack and release curves and times, the zone fades of objects inside, and a box
// through saved scenes in the editor and game forms.
#include "../mesh/MeshObjectFixture.h"

#include "core/EngineMode.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/UserInterfaceFeel.h"
#include "scene/FrameClock.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "world/AmbientZoneList.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneParamsBoxTemplate.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace sceneparamsboxschematest
{
using schematests::VariablesText;

// One expected property entry. The arrays of these rows are compared by position with a class's
// property list, and the same rows also produce the text expected from a default record, so a
// changed key, order or default shows up in both checks.
struct Row
{
    const char* key;
    int32_t kind;
    int32_t flags;
    // The default as written; null for an entry that is never written.
    const char* value;
};

// The rows must stand in the order of the list, because the walk pairs entry i with row i.
// SceneParams has no value because its own key is never written; the nested set's keys appear in
// the text instead.
const Row kTemplateRows[] = {
    {"Scene_parameters", PROPERTY_GROUP, 0, nullptr},  {"Use_template_parameters", PROPERTY_FLAG, 0, "0"},
    {"Affects_shaders", PROPERTY_FLAG, 0, "1"},        {"Restore_shaders_on_exit", PROPERTY_FLAG, 0, "1"},
    {"Override_local_ambient", PROPERTY_FLAG, 0, "0"}, {"Attack_time", PROPERTY_FLOAT, 0, "0.000000"},
    {"Attack_interpolation", PROPERTY_ENUM, 0, "1"},   {"Release_time", PROPERTY_FLOAT, 0, "0.000000"},
    {"Release_interpolation", PROPERTY_ENUM, 0, "1"},  {"SceneParams", PROPERTY_BLOCK, 0, nullptr},
};

// Nineteen rows, the same number that the rebuild check states as a literal, so adding an entry
// means changing both. The two blk1 markers are the entries with PROPERTY_FLAGS_NOT_SAVED, while
// Crap_align carries the tools flag and is still written with its default.
const Row kObjectRows[] = {
    {"Effect_transition", PROPERTY_GROUP, 0, nullptr},
    {"s_sceneparamsboxobject_blk1_begin", PROPERTY_INT, PROPERTY_FLAGS_NOT_SAVED, nullptr},
    {"Affects_shaders", PROPERTY_FLAG, 0, "1"},
    {"Restore_shaders_on_exit", PROPERTY_FLAG, 0, "1"},
    {"Override_local_ambient", PROPERTY_FLAG, 0, "0"},
    {"Attack_time", PROPERTY_FLOAT, 0, "0.000000"},
    {"Attack_interpolation", PROPERTY_ENUM, 0, "1"},
    {"Release_time", PROPERTY_FLOAT, 0, "0.000000"},
    {"Release_interpolation", PROPERTY_ENUM, 0, "1"},
    {"Lighting", PROPERTY_GROUP, 0, nullptr},
    {"Affects_lightmap_lights", PROPERTY_FLAG, 0, "1"},
    {"Affects_lightmap_ambient", PROPERTY_FLAG, 0, "1"},
    {"Affects_dynamic_lights", PROPERTY_FLAG, 0, "1"},
    {"Affects_dynamic_ambient", PROPERTY_FLAG, 0, "1"},
    {"Dynamic_attack_time", PROPERTY_FLOAT, 0, "1.000000"},
    {"Dynamic_release_time", PROPERTY_FLOAT, 0, "1.000000"},
    {"s_sceneparamsboxobject_blk1_end", PROPERTY_INT, PROPERTY_FLAGS_NOT_SAVED, nullptr},
    {"Crap_align", PROPERTY_FLAG, PROPERTY_FLAGS_TOOLS, "0"},
    {"SceneParams", PROPERTY_BLOCK, 0, nullptr},
};

// The text entries use an empty string and not null: their line is still written, as the key, one
// space and nothing after it. Null here would wrongly claim that the key never appears.
const Row kUserInterfaceRows[] = {
    {"Commercial_screens", PROPERTY_GROUP, 0, nullptr},
    {"Commercial_screen_params", PROPERTY_TEXT, 0, ""},
    {"Commercial_screen_music", PROPERTY_TEXT, 0, ""},
    {"Commercial_screen_loop_music", PROPERTY_TEXT, 0, ""},
    {"Commercial_screen_background_color", PROPERTY_VECTOR, 0, "0 0 0 1"},
    {"Commercial_screen_fade_color", PROPERTY_VECTOR, 0, "0 0 0 1"},
    {"Min_display_time", PROPERTY_FLOAT, 0, "0.000000"},
};

// Pairs a class with the class whose list must be its parent, and with the rows of its own
// entries. Inherited entries are not in the rows, since the count and the walk cover the class's
// own list alone.
struct ListCase
{
    SchemaClass schemaClass;
    SchemaClass parent;
    const Row* rows;
    size_t count;
};

const ListCase kLists[] = {
    {SchemaClass::CSceneParamsBoxTemplate, SchemaClass::CTestBoxTemplate, kTemplateRows,
     std::size(kTemplateRows)},
    {SchemaClass::CSceneParamsBoxObject, SchemaClass::CTestBoxObject, kObjectRows, std::size(kObjectRows)},
    {SchemaClass::CUserInterfaceFeel, SchemaClass::CFeel, kUserInterfaceRows, std::size(kUserInterfaceRows)},
};

// The written lines of the rows, in order, for a default record.
std::string DefaultLines(const Row* rows, size_t count)
{
    // A row such as Attack_time with the value 0.000000 becomes four spaces, the key, a space, the
    // value and a newline. Rows with a null value add nothing, so the lines around them close up,
    // just as in the written text.
    std::string text;
    for (size_t i = 0; i < count; ++i)
        if (rows[i].value)
            text += std::string("    ") + rows[i].key + " " + rows[i].value + "\n";
    return text;
}

// The name is relative to the schemas folder under the test data directory, which the build
// supplies as ENGINE_TEST_DATA_DIR.
std::string Golden(const char* name)
{
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/" + name);
}

// The class lists have to exist before a test can look one up or write an item. SetUp runs again
// for each test, so this also relies on repeated builds leaving finished lists alone.
class SceneParamsBoxSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override { BuildPropertySchemas(); }
};

TEST_F(SceneParamsBoxSchemaTest, EveryListHoldsItsEntriesInOrderAfterItsParent)
{
    for (const ListCase& c : kLists)
    {
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        ASSERT_NE(list, nullptr);
        const char* name = GetSchemaClassName(c.schemaClass);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(c.parent)) << name;
        // This has to be an ASSERT: the loop below indexes the rows by list position, and a list
        // longer than its rows would read past the end of the array.
        ASSERT_EQ(list->GetCount(), int32_t(c.count)) << name;
        // End of the last member that takes storage. Each further entry must start at or after it,
        // which proves that list order follows member order without overlap: after a 4-byte member
        // at offset 100, the next may start at 104 but not at 102.
        int32_t previousEnd = 0;
        size_t i = 0;
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++i)
        {
            const Row& row = c.rows[i];
            EXPECT_STREQ(d->GetName(), row.key) << name << " entry " << i;
            EXPECT_EQ(d->GetKind(), row.kind) << name << " " << row.key;
            EXPECT_EQ(d->GetFlags(), row.flags) << name << " " << row.key;
            // Group headers leave the loop body here, before the offset checks, so they neither
            // need a valid offset nor move previousEnd.
            if (row.kind == PROPERTY_GROUP)
                continue;
            EXPECT_GE(d->GetOffset(), previousEnd) << name << " " << row.key;
            // The embedded parameter block must start on a multiple of 8; for the other kinds a
            // multiple of 4 is enough.
            EXPECT_EQ(d->GetOffset() % (row.kind == PROPERTY_BLOCK ? 8 : 4), 0) << name << " " << row.key;
            previousEnd = d->GetOffset() + d->GetSize();
            if (row.kind == PROPERTY_BLOCK)
            {
                // The pointers are compared, not the contents: the block must refer to the very
                // list of CSceneMainFeel, so an entry added there reaches both the box and its
                // template.
                EXPECT_EQ(static_cast<const CBlockProperty*>(d)->GetNestedList(),
                          GetClassPropertyList(SchemaClass::CSceneMainFeel));
            }
            if (row.kind != PROPERTY_ENUM)
                continue;
            const char* const* names = static_cast<const CEnumProperty*>(d)->GetNames();
            ASSERT_NE(names, nullptr) << row.key;
            // The position of a name is the number stored in the member, so the default 1 in the
            // rows means "Half sine". The closing null is compared too, which proves that the
            // names stop after index 3.
            const char* const expected[] = {"Linear", "Half sine", "Inversed half sine", "Sine", nullptr};
            for (size_t n = 0; n < std::size(expected); ++n)
            {
                if (expected[n] == nullptr)
                {
                    EXPECT_EQ(names[n], nullptr) << row.key;
                }
                else
                {
                    EXPECT_STREQ(names[n], expected[n]) << row.key;
                }
            }
        }
    }

    // The markers enclose the box's transition and lighting members.
    const CSceneParamsBoxObject box;
    // Gives the byte offset of a member from the start of the box, measured on a real object.
    const auto at = [&box](const void* member)
    { return static_cast<const char*>(member) - reinterpret_cast<const char*>(&box); };
    EXPECT_LT(at(&box.s_sceneparamsboxobject_blk1_begin), at(&box.Affects_shaders));
    EXPECT_GT(at(&box.s_sceneparamsboxobject_blk1_end), at(&box.Dynamic_release_time));
    // The stored record runs from the first marker up to the second.
    EXPECT_EQ(at(&box.s_sceneparamsboxobject_blk1_end) - at(&box.s_sceneparamsboxobject_blk1_begin),
              CSceneParamsBoxObject::kVariableRecordSize);

    // Built once: further runs append nothing.
    BuildSceneParametersSchema();
    BuildSceneParamsBoxSchema();
    BuildCommercialScreensSchema();
    // If the build calls above appended their entries again, the count would rise, up to 38 with
    // the whole list doubled.
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CSceneParamsBoxObject)->GetCount(), 19);
}

TEST_F(SceneParamsBoxSchemaTest, NewBoxesTemplatesAndSettingsWriteTheGoldenTexts)
{
    CSceneParamsBoxObject box;
    CSceneParamsBoxTemplate boxTemplate(70, "Fog", nullptr);
    // The template is given its defaults by an explicit SetDefaults call, whereas the box and the
    // settings group are written just as their constructors leave them.
    boxTemplate.SetDefaults();
    CUserInterfaceFeel ui;
    // firstOwn and lastOwn mark where the class's own lines begin and end in the whole text, which
    // also holds other keys. firstOwn stops after the key and its space; lastOwn is a complete
    // line, so its length reaches the end of the run.
    struct Case
    {
        const CItem& item;
        const char* golden;
        const Row* rows;
        size_t count;
        const char* firstOwn;
        const char* lastOwn;
    };
    const Case cases[] = {
        {box, "scene_params_box_object_defaults.txt", kObjectRows, std::size(kObjectRows),
         "    Affects_shaders ", "    Crap_align 0\n"},
        {boxTemplate, "scene_params_box_template_defaults.txt", kTemplateRows, std::size(kTemplateRows),
         "    Use_template_parameters ", "    Release_interpolation 1\n"},
        {ui, "user_interface_defaults.txt", kUserInterfaceRows, std::size(kUserInterfaceRows),
         "    Commercial_screen_params ", "    Min_display_time 0.000000\n"},
    };
    for (const Case& c : cases)
    {
        const std::string text = VariablesText(c.item);
        const std::string golden = Golden(c.golden);
        // Stops before the comparison if the golden text is empty, so an empty file cannot pass by
        // matching an empty result.
        ASSERT_FALSE(golden.empty()) << c.golden;
        EXPECT_EQ(text, golden) << c.golden;
        // The own lines stand together in list order, each with its default.
        const size_t first = text.find(c.firstOwn);
        const size_t last = text.find(c.lastOwn);
        ASSERT_NE(first, std::string::npos) << c.golden;
        ASSERT_NE(last, std::string::npos) << c.golden;
        // The slice runs from the start of the first own line to the end of the last. With first
        // at 100 and last at 180, the 17 characters of the Crap_align line give a length of 180 +
        // 17 - 100 = 97. A foreign line inside the run would make the comparison fail.
        EXPECT_EQ(text.substr(first, last + std::strlen(c.lastOwn) - first), DefaultLines(c.rows, c.count))
            << c.golden;
        // Headers and markers are never written.
        for (size_t i = 0; i < c.count; ++i)
        {
            if (c.rows[i].value == nullptr)
            {
                // The four spaces before the key and the space after it make the search match a
                // whole key, not part of a longer one.
                EXPECT_EQ(text.find(std::string("    ") + c.rows[i].key + " "), std::string::npos)
                    << c.rows[i].key;
            }
        }
    }

    // The embedded set's keys stand among the box's own, after them.
    const std::string text = VariablesText(box);
    // This position needs no check of its own: npos is the largest size_t, so a missing line would
    // make the comparison at the end fail.
    const size_t own = text.find("    Crap_align 0\n");
    const size_t set = text.find("    Linear_fog_end ");
    ASSERT_NE(set, std::string::npos);
    EXPECT_GT(set, own);
}

TEST_F(SceneParamsBoxSchemaTest, ATemplateWithoutKeysTestsEveryObjectNotOnlyThePlayer)
{
    TempFolder folder("scene_params_box_schema");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "fog.txt").string();
    // The file has a name and the closing line but none of the template's own keys, so the values
    // checked after the load cannot come from the file.
    WriteFileBytes(path, "    Name Fog\nend-variables\n");
    CSceneParamsBoxTemplate boxTemplate(70, "Fog", nullptr);
    boxTemplate.SetDefaults();
    // Two members are moved off their defaults before the second SetDefaults. Without that, the
    // checks below would pass even if SetDefaults left existing values untouched.
    boxTemplate.Check_for_player_only = 1;
    boxTemplate.Attack_interpolation = 3;
    boxTemplate.SetDefaults();
    ASSERT_TRUE(boxTemplate.LoadFromFile(path.c_str()));
    // The box template's default differs here from its parent class, whose default of 1 is checked
    // at the end of the test.
    EXPECT_EQ(boxTemplate.Check_for_player_only, 0);
    EXPECT_EQ(boxTemplate.Attack_interpolation, 1);
    EXPECT_EQ(boxTemplate.Affects_shaders, 1);
    EXPECT_EQ(VariablesText(boxTemplate), Golden("scene_params_box_template_defaults.txt"));
    // A plain test-box template still tests only the player.
    CTestBoxTemplate plain(71, "Trigger", nullptr);
    plain.SetDefaults();
    EXPECT_EQ(plain.Check_for_player_only, 1);
}

TEST_F(SceneParamsBoxSchemaTest, CurvesOutsideTheNamesAreKeptAsNumbersAndTheCommercialKeysReadBack)
{
    CSceneParamsBoxObject box;
    // The names cover 0 to 3, so 7 lies above them and -2 below. Both must survive reading and
    // writing unchanged, neither clamped nor replaced by the default 1.
    ASSERT_TRUE(schematests::ReadVariablesText(box,
                                               "    Attack_interpolation 7\n    Release_interpolation -2\n"
                                               "    Dynamic_attack_time 2.5\n    Crap_align 1\n"));
    EXPECT_EQ(box.Attack_interpolation, 7);
    EXPECT_EQ(box.Release_interpolation, -2);
    const std::string text = VariablesText(box);
    EXPECT_NE(text.find("    Attack_interpolation 7\n"), std::string::npos);
    EXPECT_NE(text.find("    Release_interpolation -2\n"), std::string::npos);
    EXPECT_NE(text.find("    Dynamic_attack_time 2.500000\n"), std::string::npos);
    EXPECT_NE(text.find("    Crap_align 1\n"), std::string::npos);
    // A curve outside the names blends linearly.
    EXPECT_FLOAT_EQ(CSceneMainFeel::Ease(7, 0.25f), 0.25f);

    CUserInterfaceFeel ui;
    // These lines are both the input and the text expected back, so they must match the writer's
    // order and number format exactly: six decimals for a single float, but the short form for
    // vector parts.
    const std::string lines = "    Commercial_screen_params logo1.tga 3 logo2.tga 4\n"
                              "    Commercial_screen_music intro.ogg\n"
                              "    Commercial_screen_loop_music loop.ogg\n"
                              "    Commercial_screen_background_color 0.25 0.5 0.75 1\n"
                              "    Commercial_screen_fade_color 1 1 1 0.5\n"
                              "    Min_display_time 2.500000\n";
    ASSERT_TRUE(schematests::ReadVariablesText(ui, lines));
    ASSERT_NE(ui.Commercial_screen_params, nullptr);
    EXPECT_STREQ(ui.Commercial_screen_params, "logo1.tga 3 logo2.tga 4");
    EXPECT_STREQ(ui.Commercial_screen_music, "intro.ogg");
    EXPECT_STREQ(ui.Commercial_screen_loop_music, "loop.ogg");
    // Exact comparison works because 0.75, 0.5 and 2.5 have exact binary float values.
    EXPECT_EQ(ui.Commercial_screen_background_color[2], 0.75f);
    EXPECT_EQ(ui.Commercial_screen_fade_color[3], 0.5f);
    EXPECT_EQ(ui.Min_display_time, 2.5f);
    EXPECT_NE(VariablesText(ui).find(lines), std::string::npos);
    // An empty value holds no text.
    ASSERT_TRUE(schematests::ReadVariablesText(ui, "    Commercial_screen_music \n"));
    // The member held intro.ogg from the earlier read, so null shows that an empty value clears
    // the old text and does not leave an empty string behind.
    EXPECT_EQ(ui.Commercial_screen_music, nullptr);
}

// Boxes in a scene with a standard parameter set and a mesh object to enter them.
class SceneParamsBoxSchemaPlayTest : public MeshObjectFixture
{
protected:
    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        m_savedStandard = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        // One fresh set serves as both the standard and the current one, so each test starts with
        // no box active and can recognise the return to the standard by comparing pointers.
        m_standard = std::make_unique<CSceneMainFeel>(nullptr);
        gSceneMainFeel = m_standard.get();
        gCurrentSceneFeel = m_standard.get();
        m_savedFrame = gFrameClock.CurrentFrame;
        m_savedTime = gFrameClock.CurrentFrameTime;
        gFrameClock.CurrentFrame = 1;
        gFrameClock.CurrentFrameTime = CGameTime(0.0);
    }
    void TearDown() override
    {
        // Deletes the first child until none is left, so the loop ends only because DeleteObject
        // takes the child out of the list. The objects go while the object manager and the
        // standard set still exist.
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        gFrameClock.CurrentFrame = m_savedFrame;
        gFrameClock.CurrentFrameTime = m_savedTime;
        gEngineMode = m_savedMode;
        MeshObjectFixture::TearDown();
        m_standard.reset();
        gSceneMainFeel = m_savedStandard;
        gCurrentSceneFeel = m_savedCurrent;
    }

    // A box in the scene whose variables are read from the lines.
    CSceneParamsBoxObject* BoxFromText(const std::string& lines)
    {
        // The scene tree holds the box from AddChild on; a test removes it through
        // gObjectManager->DeleteObject, or TearDown does. Empty lines leave the box with its
        // constructor's defaults. The read uses EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        auto* box = new CSceneParamsBoxObject();
        box->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(box);
        EXPECT_TRUE(schematests::ReadVariablesText(*box, lines));
        return box;
    }

    std::unique_ptr<CSceneMainFeel> m_standard;
    CSceneMainFeel* m_savedStandard = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    int32_t m_savedFrame = 0;
    CGameTime m_savedTime;
    // Taken when the fixture is constructed, before SetUp runs, so a test may change the engine
    // mode freely and TearDown puts it back.
    int32_t m_savedMode = gEngineMode;
};

TEST_F(SceneParamsBoxSchemaPlayTest, TheAttackAndReleaseKeysChooseTheTransition)
{
    struct Case
    {
        const char* lines;
        float attack;
        int32_t attackCurve;
        int32_t releaseCurve;
    };
    const Case cases[] = {
        // A new box: at once, with half-sine curves.
        {"", 0.0f, 1, 1},
        {"    Attack_time 2\n    Attack_interpolation 0\n    Release_time 3\n    Release_interpolation 3\n",
         2.0f, 0, 3},
        {"    Attack_time 0.5\n    Attack_interpolation 2\n", 0.5f, 2, 1},
    };
    for (const Case& c : cases)
    {
        CSceneParamsBoxObject* box = BoxFromText(c.lines);
        box->SetAsActiveParams();
        EXPECT_TRUE(box->IsActiveParams()) << c.lines;
        // The attack is found in the blend of the box's own parameter set, heading for 1 over the
        // box's attack time.
        const SceneEffectBlend& attack = box->GetSceneParams().GetBlend();
        EXPECT_EQ(attack.targetValue, 1.0f) << c.lines;
        EXPECT_FLOAT_EQ(attack.duration, c.attack) << c.lines;
        EXPECT_EQ(attack.easing, c.attackCurve) << c.lines;
        box->RemoveAsActiveParams(true);
        EXPECT_EQ(gCurrentSceneFeel, m_standard.get()) << c.lines;
        // The release curve is read from the standard set, because that set becomes current again
        // when the box steps down. In the third case no release key is given, so the default curve
        // 1 is expected.
        EXPECT_EQ(m_standard->GetBlend().easing, c.releaseCurve) << c.lines;
        gObjectManager->DeleteObject(box);
    }

    // A box that does not affect shaders never becomes the active set.
    CSceneParamsBoxObject* off = BoxFromText("    Affects_shaders 0\n    Attack_time 2\n");
    off->SetAsActiveParams();
    // The attack time of 2 makes no difference: with Affects_shaders at 0 the call leaves the
    // current set as it was.
    EXPECT_FALSE(off->IsActiveParams());
    EXPECT_EQ(gCurrentSceneFeel, m_standard.get());
}

TEST_F(SceneParamsBoxSchemaPlayTest, ObjectsInsideFadeByTheDynamicKeys)
{
    // zone tells whether entering should give the object an entry in its zone list. Either lights
    // or ambient is enough for one; only with both switched off is none expected, and the two
    // times are then unused.
    struct Case
    {
        const char* lines;
        bool zone;
        float attack;
        float release;
    };
    const Case cases[] = {
        // A new box: both kinds of dynamic lighting, one second in and one out.
        {"", true, 1.0f, 1.0f},
        {"    Dynamic_attack_time 2\n    Dynamic_release_time 4\n", true, 2.0f, 4.0f},
        {"    Affects_dynamic_lights 0\n", true, 1.0f, 1.0f},
        {"    Affects_dynamic_ambient 0\n    Dynamic_release_time 0.5\n", true, 1.0f, 0.5f},
        {"    Affects_dynamic_lights 0\n    Affects_dynamic_ambient 0\n", false, 0.0f, 0.0f},
    };
    // Raised before each use, so no two steps share a frame number, even across cases. The first
    // case enters on frame 2, refreshes on 3 and 4, leaves on 5 and refreshes on 6, while the time
    // starts again from 0 in each case.
    int32_t frame = 1;
    for (const Case& c : cases)
    {
        CMeshObject* object = MakeMesh(m_plain);
        CSceneParamsBoxObject* box = BoxFromText(c.lines);
        gFrameClock.CurrentFrame = ++frame;
        gFrameClock.CurrentFrameTime = CGameTime(0.0);
        box->OnEnter(object);
        CAmbientZoneList* list = CAmbientZoneList::Of(*object);
        if (!c.zone)
        {
            // Both a missing list and an empty one count as no zone.
            EXPECT_TRUE(list == nullptr || list->GetCount() == 0) << c.lines;
            gObjectManager->DeleteObject(box);
            gObjectManager->DeleteObject(object);
            continue;
        }
        ASSERT_NE(list, nullptr) << c.lines;
        ASSERT_EQ(list->GetCount(), 1) << c.lines;
        // The reference is kept through entering and leaving, so the test relies on OnExit
        // changing this same entry and not replacing it.
        CAmbientZoneList::Entry& entry = *list->entries[0];
        EXPECT_FLOAT_EQ(entry.fadeDuration, c.attack) << c.lines;
        // Halfway through the attack the object holds half the box.
        list->Refresh(++frame, CGameTime(c.attack / 2.0f));
        EXPECT_FLOAT_EQ(entry.weight, 0.5f) << c.lines;
        list->Refresh(++frame, CGameTime(c.attack));
        EXPECT_FLOAT_EQ(entry.weight, 1.0f) << c.lines;
        // Leaving fades out over the release time.
        gFrameClock.CurrentFrame = ++frame;
        gFrameClock.CurrentFrameTime = CGameTime(c.attack);
        box->OnExit(object);
        // The same field that held the attack time now holds the release time.
        EXPECT_FLOAT_EQ(entry.fadeDuration, c.release) << c.lines;
        // Time counts on from the moment of leaving. With an attack of 2 and a release of 4, the
        // object leaves at 2 and is checked at 2 + 4 / 2 = 4, where half the weight remains.
        list->Refresh(++frame, CGameTime(c.attack + c.release / 2.0f));
        EXPECT_FLOAT_EQ(entry.weight, 0.5f) << c.lines;
        gObjectManager->DeleteObject(box);
        gObjectManager->DeleteObject(object);
    }
}

TEST_F(SceneParamsBoxSchemaPlayTest, ABoxComesBackFromSavedScenes)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    CBaseTemplate* boxTemplate = m_templates->CreateTemplate(0x20000200, "Fog", nullptr);
    ASSERT_NE(boxTemplate, nullptr);
    // The cast also proves that a template made under this ID creates parameter boxes and not
    // plain test boxes.
    auto* box = dynamic_cast<CSceneParamsBoxObject*>(Make(boxTemplate, nullptr, "FogBox", 1.0f));
    ASSERT_NE(box, nullptr);
    // Four members of the box and one of its embedded set are moved off their defaults.
    // Affects_dynamic_lights and Dynamic_attack_time stay as they were, to show that untouched
    // values come back as well.
    box->Attack_time = 2.0f;
    box->Release_interpolation = 3;
    box->Affects_dynamic_ambient = 0;
    box->Dynamic_release_time = 4.0f;
    box->GetSceneParams().Linear_fog_end = 77.0f;
    auto expectLoaded = [this]()
    {
        // Looks the box up by name after each load, so the values come from the object now in the
        // scene and not through the pointer from before the save.
        auto* loaded = dynamic_cast<CSceneParamsBoxObject*>(Find("FogBox"));
        ASSERT_NE(loaded, nullptr);
        EXPECT_FLOAT_EQ(loaded->Attack_time, 2.0f);
        EXPECT_EQ(loaded->Release_interpolation, 3);
        EXPECT_EQ(loaded->Affects_dynamic_ambient, 0);
        EXPECT_EQ(loaded->Affects_dynamic_lights, 1);
        EXPECT_FLOAT_EQ(loaded->Dynamic_release_time, 4.0f);
        EXPECT_FLOAT_EQ(loaded->Dynamic_attack_time, 1.0f);
        EXPECT_FLOAT_EQ(loaded->GetSceneParams().Linear_fog_end, 77.0f);
    };

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\fog.scene", 0));
    const std::string text = ReadFile(Scene("fog.scene") / "scene.sce");
    for (const char* line : {"    Release_interpolation 3\n", "    Dynamic_release_time 4.000000\n",
                             "    Crap_align 0\n", "    Linear_fog_end 77.000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Neither the markers nor the block's own key may reach the scene file, although the block's
    // members, such as Linear_fog_end, do.
    EXPECT_EQ(text.find("s_sceneparamsboxobject_blk1"), std::string::npos);
    EXPECT_EQ(text.find("    SceneParams"), std::string::npos);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\fog.scene", 0));
    expectLoaded();

    // This save starts from the scene just loaded, so the values have already been through one
    // round trip. It is made while still in editor mode; the mode changes only before the load.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\fog_game.scene", 4));
    gEngineMode = ENGINE_LOCAL_GAME;
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\fog_game.scene", 0));
    expectLoaded();
}
} // namespace sceneparamsboxschematest
