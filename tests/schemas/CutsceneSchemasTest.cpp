// The cutscene action lists: the tree of lists that follows the action classes, every own
// entry of every kind with its kind, attribute and default, the golden text of a new
// action of each kind, the speech, camera, script and animation actions as made, every key
// read back into its member, the weapon category as an identifier, names longer than their
// room cut with a logged line, and choices outside their names kept as numbers.
#include "cutscene/CutsceneSchemas.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneActionAnimation.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cutsceneschemastest
{
using schematests::VariablesText;

// One expected entry of an action's own list. Inherited entries are not repeated in the rows; they
// are checked through the parent's list and through the written text.
struct Row
{
    const char* key;
    int32_t kind;
    // Zero for most rows. The names of the actors an action works on carry the header attribute
    // instead.
    int32_t flags;
    // The default as written; null where the action leaves the value to the editor.
    const char* value;
};

// What is expected of one kind of action: the name the factory knows it by, its list, the list
// above it and its own rows. Several tests run over the same cases, so a new kind gets all their
// checks from one added entry.
struct KindCase
{
    const char* kindName;
    SchemaClass schemaClass;
    // The direct parent only. The lists between it and the common list are checked on their own in
    // the first test.
    SchemaClass parent;
    // The length a new action of the kind starts with: the effects, the animation, the
    // mount, the move and the fade come with a length of their own.
    const char* length;
    // Empty for a kind that adds no keys, such as ShowKeys, which gets its Script key from the
    // parent list.
    std::vector<Row> rows;
};

// A name's position is the number that is stored and written. The camera's default of 2 is
// therefore Linear, the move's default of 2 is Walk and the sound mode's 0 is 2D. The closing null
// marks the end for the comparison loop.
const char* const kInterpolationNames[] = {"Jump", "Instant jump", "Linear", "Bezier", nullptr};
const char* const kMoveNames[] = {"Custom", "Sneak", "Walk", "Run", "AutoVelocity", nullptr};
const char* const kSoundModeNames[] = {"2D", "3D", nullptr};

// The nineteen kinds in registry order with their own entries.
std::vector<KindCase> KindCases()
{
    using S = SchemaClass;
    // The order matters beyond tidiness: the golden test writes the kinds one after another in
    // this order and compares the result with a single file. A null length or row value means that
    // the value is not compared, not that it is empty.
    return {
        {"CameraCtrl",
         S::CCutsceneActionCameraCtrl,
         S::CCutsceneAction,
         "0.000000",
         {{"Interpolation", PROPERTY_ENUM, 0, "2"},
          {"Smooth", PROPERTY_FLAG, 0, "0"},
          {"Speed_control", PROPERTY_FLAG, 0, "0"},
          {"Speed_smooth", PROPERTY_FLAG, 0, "0"},
          {"Near_plane_distance", PROPERTY_FLOAT, 0, "0.000000"},
          {"Far_plane_distance", PROPERTY_FLOAT, 0, "0.000000"}}},
        {"CameraFrame",
         S::CCutsceneActionCameraFrame,
         S::CCutsceneAction,
         "0.000000",
         {{"Camera_track_number", PROPERTY_INT, 0, "0"}}},
        {"Animation",
         S::CCutsceneActionAnimation,
         S::CCutsceneMeshAction,
         "1.000000",
         {{"MeshName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"Animation", PROPERTY_ENUM, 0, nullptr},
          {"Loop", PROPERTY_FLAG, 0, "0"},
          {"Blend_time", PROPERTY_FLOAT, 0, "-1.000000"},
          {"Release_time", PROPERTY_FLOAT, 0, "-1.000000"},
          {"Animation_Begin", PROPERTY_FLOAT, 0, "0.000000"},
          {"Animation_End", PROPERTY_FLOAT, 0, "1.000000"}}},
        {"Blend",
         S::CCutsceneActionBlend,
         S::CutsceneObjectActionList,
         "0.000000",
         {{"ObjectName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"Begin_alpha", PROPERTY_FLOAT, 0, "1.000000"},
          {"End_alpha", PROPERTY_FLOAT, 0, "0.000000"}}},
        {"ChangeWeapon",
         S::CCutsceneActionChangeWeapon,
         S::CutsceneCharacterActionList,
         "0.000000",
         {{"CharacterName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"Weapon_category", PROPERTY_IDENTIFIER, 0, "0"},
          {"Weapon_template", PROPERTY_STRING, 0, ""}}},
        {"Efx3dvis",
         S::CCutsceneActionEfx3dvis,
         S::CCutsceneAction,
         "5.000000",
         {{"visualization", PROPERTY_TEXT, 0, ""}}},
        {"EfxQuake",
         S::CCutsceneActionEfxQuake,
         S::CCutsceneAction,
         "1.500000",
         {{"xAmplitude", PROPERTY_FLOAT, 0, "0.040000"},
          {"yAmplitude", PROPERTY_FLOAT, 0, "0.040000"},
          {"xFreqMult", PROPERTY_FLOAT, 0, "2.000000"},
          {"yFreqMult", PROPERTY_FLOAT, 0, "3.000000"}}},
        {"Lua script",
         S::CCutsceneActionLuaScript,
         S::CCutsceneAction,
         "0.000000",
         {{"Script", PROPERTY_TEXT, 0, ""}}},
        {"Lua object script",
         S::CCutsceneActionLuaObjectScript,
         S::CutsceneObjectActionList,
         "0.000000",
         {{"ObjectName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""}, {"Script", PROPERTY_TEXT, 0, ""}}},
        {"Mimicry",
         S::CCutsceneActionMimicry,
         S::CutsceneMimicryBaseList,
         "0.000000",
         {{"CharacterName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"Mimicry", PROPERTY_ENUM, 0, nullptr},
          {"Speech_mimicry", PROPERTY_FLAG, 0, "1"},
          {"Speech_jaw_scale", PROPERTY_FLOAT, 0, "1.000000"},
          {"Mimicry_animation_loop", PROPERTY_FLAG, 0, "0"},
          {"Mimicry_animation_blend_with_prev", PROPERTY_FLAG, 0, "1"},
          {"Mimicry_animation_blend_time", PROPERTY_FLOAT, 0, "-1.000000"}}},
        {"Move",
         S::CCutsceneActionMove,
         S::CCutsceneMeshAction,
         "1.000000",
         {{"MeshName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"Move", PROPERTY_ENUM, 0, "2"},
          {"Velocity", PROPERTY_FLOAT, 0, "1.000000"},
          {"Accelerate_time", PROPERTY_FLOAT, 0, "0.000000"},
          {"Decelerate_time", PROPERTY_FLOAT, 0, "0.000000"},
          {"Turn_Speed", PROPERTY_FLOAT, 0, "-1.000000"},
          {"Floor_material", PROPERTY_ENUM, 0, "0"},
          {"Rotate_object", PROPERTY_FLAG, 0, "1"},
          {"Blend_time", PROPERTY_FLOAT, 0, "-1.000000"}}},
        {"MountToHierarchy",
         S::CCutsceneActionMountToHierarchy,
         S::CCutsceneMeshAction,
         "1.000000",
         {{"MeshName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"BoneIndex", PROPERTY_ENUM, 0, "-1"},
          {"MountedObjectName", PROPERTY_TEXT, 0, ""},
          {"MountTranslation", PROPERTY_VECTOR, 0, "0 0 0 1"},
          {"MountRotation", PROPERTY_VECTOR, 0, "0 0 0 1"}}},
        {"Music",
         S::CCutsceneActionMusic,
         S::CCutsceneAction,
         "0.000000",
         {{"music_file", PROPERTY_TEXT, 0, ""},
          {"Loop", PROPERTY_FLAG, 0, "1"},
          {"Use_level_music", PROPERTY_FLAG, 0, "0"}}},
        {"Screen fade",
         S::CCutsceneActionScreenFade,
         S::CCutsceneAction,
         "0.300000",
         {{"Color", PROPERTY_VECTOR, 0, "0 0 0 0"},
          {"BeginAlpha", PROPERTY_FLOAT, 0, "0.000000"},
          {"EndAlpha", PROPERTY_FLOAT, 0, "1.000000"}}},
        {"Sound",
         S::CCutsceneActionSound,
         S::CCutsceneAction,
         "0.000000",
         {{"sound_file", PROPERTY_TEXT, 0, ""},
          {"Sound_Mode", PROPERTY_ENUM, 0, "0"},
          {"Loop", PROPERTY_FLAG, 0, "0"},
          {"Volume", PROPERTY_FLOAT, 0, "1.000000"},
          {"WorkingRange", PROPERTY_FLOAT, 0, "200.000000"},
          {"SmallWorkingRange", PROPERTY_FLOAT, 0, "20.000000"}}},
        {"Speech",
         S::CCutsceneActionSpeech,
         S::CutsceneCharacterActionList,
         "0.000000",
         {{"CharacterName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""},
          {"speech_file", PROPERTY_TEXT, 0, ""},
          {"Volume", PROPERTY_FLOAT, 0, "1.000000"},
          {"DisplaySubtitles", PROPERTY_FLAG, 0, "1"},
          {"Sound3D", PROPERTY_FLAG, 0, "0"}}},
        {"Teleport",
         S::CCutsceneActionTeleport,
         S::CCutsceneMeshAction,
         "0.000000",
         {{"MeshName", PROPERTY_STRING, PROPERTY_FLAGS_HEADER, ""}}},
        {"ShowKeys", S::CCutsceneActionShowKeyDesc, S::CCutsceneActionLuaScript, nullptr, {}},
        {"ShowUIText", S::CCutsceneActionShowUIText, S::CCutsceneActionLuaScript, nullptr, {}},
    };
}

std::string Golden()
{
    // One file for all kinds, each section opened by the kind's name in square brackets, as the
    // golden test puts it together.
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/cutscene_action_defaults.txt");
}

// A value unlike the default for every written own entry: flags the other way, numbers
// from `next` on, vectors 2 3 4 5, names after the key.
std::string DistinctLines(const std::vector<Row>& rows, int32_t& next)
{
    // The caller's counter runs on across kinds, so a number is not handed out twice. Starting
    // from 3, the camera gets Interpolation 3 and planes at 4.500000 and 5.500000, then the camera
    // frame gets track 6.
    std::string text;
    for (const Row& row : rows)
    {
        std::string value;
        switch (row.kind)
        {
        case PROPERTY_FLAG:
            // Flag rows need a value in the table, as it is read here. The rows with a null value
            // are choices, which end in the default case and never touch it.
            value = std::string(row.value) == "0" ? "1" : "0";
            break;
        case PROPERTY_FLOAT:
        {
            char printed[32];
            // The added half is exact in a float, so the printed digits survive reading and
            // writing, and it keeps floats apart from the whole numbers given to choices.
            std::snprintf(printed, sizeof(printed), "%.6f", float(next++) + 0.5f);
            value = printed;
            break;
        }
        case PROPERTY_VECTOR:
            value = "2 3 4 5";
            break;
        case PROPERTY_STRING:
        case PROPERTY_TEXT:
            // Short enough for the 60 characters of a fixed-width name, so nothing is cut and the
            // text can be compared in full.
            value = std::string("v_") + row.key;
            break;
        default:
            // Choices, integers and the identifier. With the counter starting at 3 the result
            // cannot equal their defaults, which are -1, 0 or 2. It need not be one of the names,
            // since a number outside them is kept.
            value = std::to_string(next++);
        }
        text += std::string("    ") + row.key + " " + value + "\n";
    }
    return text;
}

// Holds the cutscene that the actions are made for and brings the lists into the same state before
// every test, whatever order the tests run in.
class CutsceneSchemasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Whichever test built the schemas first, every list is built once.
        RegisterCutsceneSchemas();
        BuildPropertySchemas();
        // Calls the builders directly as well, after the registration, and does so again for each
        // test. If one of them appended on a repeated call, the entry counts checked below would
        // be too high.
        for (void (*builder)() :
             {BuildCutsceneEventSchemas, BuildCutsceneCameraCtrlSchema, BuildCutsceneCameraFrameSchema,
              BuildCutsceneEfx3dvisSchema, BuildCutsceneEfxQuakeSchema, BuildCutsceneSpeechSchema,
              BuildCutsceneScreenFadeSchema, BuildCutsceneAnimationSchema, BuildCutsceneTeleportSchema,
              BuildCutsceneMoveSchema, BuildCutsceneSoundSchema, BuildCutsceneLuaScriptSchema,
              BuildCutsceneLuaObjectScriptSchema, BuildCutsceneMusicSchema, BuildCutsceneBlendSchema,
              BuildCutsceneMimicrySchema, BuildCutsceneMountToHierarchySchema,
              BuildCutsceneChangeWeaponSchema})
            builder();
    }

    // Takes ownership of the action the factory returns. The check in here cannot stop the test,
    // because gtest's fatal checks need a function that returns nothing. That is why callers check
    // again before they use the action.
    std::unique_ptr<CCutsceneAction> Make(const char* kindName)
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(kindName, &cutscene));
        EXPECT_NE(action, nullptr) << kindName;
        return action;
    }

    // Actions are given its address. As a member it lives until the fixture is destroyed, after
    // the actions held in a test's own variables are gone.
    CCutscene cutscene;
};

TEST_F(CutsceneSchemasTest, TheListsFollowTheActionClasses)
{
    using S = SchemaClass;
    // The common list and the lists without entries of their own.
    const CPropertyList* common = GetClassPropertyList(S::CCutsceneAction);
    // With exactly two entries the head and the tail are the whole list, so looking at those two
    // covers it and its order.
    ASSERT_EQ(common->GetCount(), 2);
    EXPECT_STREQ(common->GetHead()->GetName(), "StartTime");
    EXPECT_STREQ(common->GetTail()->GetName(), "Length");
    EXPECT_EQ(common->GetHead()->GetKind(), PROPERTY_FLOAT);
    EXPECT_EQ(common->GetTail()->GetKind(), PROPERTY_FLOAT);
    EXPECT_EQ(common->GetParent(), GetClassPropertyList(S::CItem));
    EXPECT_EQ(GetClassPropertyList(S::CItem)->GetCount(), 0);
    // Each row hangs below the one before it: object, mesh, character, mimicry. A speech thus goes
    // up through character, mesh and object to the common list, and as those three are empty, only
    // StartTime and Length come before its own keys.
    const struct
    {
        S schemaClass;
        S parent;
    } bases[] = {
        {S::CutsceneObjectActionList, S::CCutsceneAction},
        {S::CCutsceneMeshAction, S::CutsceneObjectActionList},
        {S::CutsceneCharacterActionList, S::CCutsceneMeshAction},
        {S::CutsceneMimicryBaseList, S::CutsceneCharacterActionList},
    };
    for (const auto& base : bases)
    {
        const CPropertyList* list = GetClassPropertyList(base.schemaClass);
        EXPECT_EQ(list->GetCount(), 0) << GetSchemaClassName(base.schemaClass);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(base.parent))
            << GetSchemaClassName(base.schemaClass);
    }

    // Every kind answers its own list, whose parent chain ends in the common list.
    for (const KindCase& c : KindCases())
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kindName);
        ASSERT_NE(action, nullptr);
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        // The list has to be the one for the action's real class, asked through a base pointer. A
        // class that did not answer its own would be written with its parent's keys only.
        EXPECT_EQ(action->GetPropertyList(), list) << c.kindName;
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(c.parent)) << c.kindName;
        bool reachesCommon = false;
        // Follows the parents up to the null at the top and notes whether the common list was met.
        // ShowKeys gets there by way of the script action's list.
        for (const CPropertyList* l = list; l; l = l->GetParent())
            reachesCommon = reachesCommon || l == common;
        EXPECT_TRUE(reachesCommon) << c.kindName;
    }
}

TEST_F(CutsceneSchemasTest, EveryKindHoldsItsOwnEntriesWithKindsAttributesAndDefaults)
{
    // Kept in a variable because its size is checked before the loop.
    const std::vector<KindCase> cases = KindCases();
    // A kind added to the program without a case in the table stops the test here, so it cannot go
    // unchecked.
    ASSERT_EQ(cases.size(), size_t(kCutsceneKindCount));
    for (const KindCase& c : cases)
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kindName);
        ASSERT_NE(action, nullptr);
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        // Fatal on purpose: the loop below uses the position in the list as an index into the
        // rows, and equal counts keep it in range.
        ASSERT_EQ(list->GetCount(), int32_t(c.rows.size())) << c.kindName;
        // Starts at 0, so the first entry may lie anywhere in the object. From there on the
        // members must follow list order without overlapping.
        int32_t previousEnd = 0;
        size_t i = 0;
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext(), ++i)
        {
            const Row& row = c.rows[i];
            EXPECT_STREQ(d->GetName(), row.key) << c.kindName << " entry " << i;
            EXPECT_EQ(d->GetKind(), row.kind) << c.kindName << " " << row.key;
            EXPECT_EQ(d->GetFlags(), row.flags) << c.kindName << " " << row.key;
            EXPECT_GE(d->GetOffset(), previousEnd) << c.kindName << " " << row.key;
            previousEnd = d->GetOffset() + d->GetSize();
            if (row.kind == PROPERTY_STRING)
            {
                // 60 is the room including the terminator, which leaves the 59 characters that the
                // test of long names expects to be kept.
                EXPECT_EQ(static_cast<const CStringProperty*>(d)->GetWidth(), 60)
                    << c.kindName << " " << row.key;
            }
            // The key, kind, attribute and offset have been checked by now; only the comparison of
            // the default is left out for these choices.
            if (row.value == nullptr)
                continue;
            std::string printed;
            // Prints the member of the action just as the factory returned it. No default is set
            // by the test, so this shows the state a new action starts in.
            d->Print(action.get(), printed);
            EXPECT_EQ(printed, row.value) << c.kindName << " " << row.key;
        }
        // The common keys with the kind's starting length.
        if (c.length)
        {
            const std::string text = VariablesText(*action);
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the text begins with these two lines. For the quake that means a Length of
            // 1.500000 directly after the StartTime.
            EXPECT_EQ(text.rfind(std::string("    StartTime 0.000000\n    Length ") + c.length + "\n", 0), 0u)
                << c.kindName << "\n"
                << text;
        }
    }

    // The choice names: fixed tables for the camera curve, the move and the sound mode;
    // none for the lists the editor fills from the actor.
    struct NamesCase
    {
        SchemaClass schemaClass;
        const char* key;
        const char* const* names;
    };
    const NamesCase namesCases[] = {
        {SchemaClass::CCutsceneActionCameraCtrl, "Interpolation", kInterpolationNames},
        {SchemaClass::CCutsceneActionMove, "Move", kMoveNames},
        {SchemaClass::CCutsceneActionSound, "Sound_Mode", kSoundModeNames},
        {SchemaClass::CCutsceneActionAnimation, "Animation", nullptr},
        {SchemaClass::CCutsceneActionMimicry, "Mimicry", nullptr},
        {SchemaClass::CCutsceneActionMountToHierarchy, "BoneIndex", nullptr},
        {SchemaClass::CCutsceneActionMove, "Floor_material", nullptr},
    };
    for (const NamesCase& c : namesCases)
    {
        void* base = nullptr;
        // The cast gives null both for a key that was not found and for an entry of another kind,
        // so the check after it covers the two cases. Only the descriptor is used here, not the
        // base passed along with the key.
        const auto* d = dynamic_cast<const CEnumProperty*>(
            GetClassPropertyList(c.schemaClass)->FindProperty(c.key, base));
        ASSERT_NE(d, nullptr) << c.key;
        const char* const* names = d->GetNames();
        if (c.names == nullptr)
        {
            EXPECT_EQ(names, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(names, nullptr) << c.key;
        // Counts through the expected names and then wants the real table to end at the same
        // place. For Interpolation that is four equal names and a null at index 4, so an extra
        // name fails too.
        size_t n = 0;
        for (; c.names[n]; ++n)
            EXPECT_STREQ(names[n], c.names[n]) << c.key;
        EXPECT_EQ(names[n], nullptr) << c.key;
    }
    // The weapon category offers the first identifier list; every value comes back as
    // written, one that is no number as 0.
    void* changeBase = nullptr;
    const auto* category = dynamic_cast<const CIdentifierProperty*>(
        GetClassPropertyList(SchemaClass::CCutsceneActionChangeWeapon)
            ->FindProperty("Weapon_category", changeBase));
    ASSERT_NE(category, nullptr);
    // This number selects which identifier list is offered. The value stored in the member is
    // tried separately below.
    EXPECT_EQ(category->GetIdentifierList(), 0);
    // One action takes all three values in turn. After 7, the word pistol has to bring 0, so text
    // that is no number overwrites the old value and does not leave it standing. 4294967295 is the
    // largest unsigned 32-bit number and would come out as -1 if it were printed as signed.
    std::unique_ptr<CCutsceneAction> change = Make("ChangeWeapon");
    for (const auto& [line, written] :
         {std::pair<const char*, const char*>{"4294967295", "4294967295"}, {"7", "7"}, {"pistol", "0"}})
    {
        ASSERT_TRUE(
            schematests::ReadVariablesText(*change, std::string("    Weapon_category ") + line + "\n"));
        EXPECT_NE(VariablesText(*change).find(std::string("    Weapon_category ") + written + "\n"),
                  std::string::npos)
            << line;
    }

    // The floor materials come from the table the cutscene fills while running.
    void* base = nullptr;
    const auto* floor = static_cast<const CEnumProperty*>(
        GetClassPropertyList(SchemaClass::CCutsceneActionMove)->FindProperty("Floor_material", base));
    // Compares addresses: the entry has to refer to the cutscene's own table and not to a copy, so
    // that materials added later are offered as well. The fixed names of this entry were found to
    // be null above.
    EXPECT_EQ(floor->GetDynamicNames(), &CCutscene::GetMaterialNames());
}

TEST_F(CutsceneSchemasTest, NewActionsOfEveryKindWriteTheGoldenText)
{
    std::string text;
    for (const KindCase& c : KindCases())
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kindName);
        ASSERT_NE(action, nullptr);
        // The bracketed name separates the sections, so a difference can be traced to its kind. It
        // comes from the test and is not part of what an action writes.
        text += std::string("[") + c.kindName + "]\n" + VariablesText(*action);
    }
    const std::string golden = Golden();
    // Reports an empty golden text by itself, before all the sections are printed as one large
    // difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(text, golden);
}

TEST_F(CutsceneSchemasTest, ASpeechActionWritesTheCommonKeysThenItsOwn)
{
    std::unique_ptr<CCutsceneAction> action = Make("Speech");
    // The factory returns the base type; the cast both gives access to the speech's members and
    // shows that the name Speech produced the right class.
    auto* speech = dynamic_cast<CCutsceneActionSpeech*>(action.get());
    ASSERT_NE(speech, nullptr);
    // Compares the complete text, so an additional key, a missing one or a changed order fails
    // here.
    EXPECT_EQ(VariablesText(*speech), "    StartTime 0.000000\n"
                                      "    Length 0.000000\n"
                                      "    CharacterName \n"
                                      "    speech_file \n"
                                      "    Volume 1.000000\n"
                                      "    DisplaySubtitles 1\n"
                                      "    Sound3D 0\n");
    // Every value differs from the one a new speech has, and the numbers are already in the
    // written form with six decimals. The same string can therefore serve as input and, at the
    // end, as the expected output.
    const std::string lines = "    StartTime 2.500000\n"
                              "    Length 4.000000\n"
                              "    CharacterName Anna\n"
                              "    speech_file speech\\anna_01.wav\n"
                              "    Volume 0.750000\n"
                              "    DisplaySubtitles 0\n"
                              "    Sound3D 1\n";
    ASSERT_TRUE(schematests::ReadVariablesText(*speech, lines));
    // Exact comparison is fine here, as 2.5, 4 and 0.75 have exact binary forms.
    EXPECT_EQ(speech->StartTime, 2.5f);
    EXPECT_EQ(speech->Length, 4.0f);
    // The actor's name is what was read under CharacterName; it is asked for through the method
    // the base lists' actors share.
    EXPECT_STREQ(speech->GetActorName(), "Anna");
    // The file name is a pointer, so it is checked for null before its characters are compared.
    // The backslash in it has to come through reading unchanged.
    ASSERT_NE(speech->speech_file, nullptr);
    EXPECT_STREQ(speech->speech_file, "speech\\anna_01.wav");
    EXPECT_EQ(speech->Volume, 0.75f);
    EXPECT_EQ(speech->DisplaySubtitles, 0);
    EXPECT_EQ(speech->Sound3D, 1);
    EXPECT_EQ(VariablesText(*speech), lines);
}

TEST_F(CutsceneSchemasTest, NewCameraScriptAndAnimationActionsStartAsTheyShould)
{
    // A camera key read from a text without keys interpolates linearly, without smoothing
    // or speed control.
    std::unique_ptr<CCutsceneAction> camera = Make("CameraCtrl");
    // A text without keys counts as read successfully and leaves every member as the factory set
    // it.
    ASSERT_TRUE(schematests::ReadVariablesText(*camera, ""));
    auto* ctrl = dynamic_cast<CCutsceneActionCameraCtrl*>(camera.get());
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->Interpolation, 2);
    EXPECT_EQ(ctrl->Smooth, 0);
    EXPECT_EQ(ctrl->Speed_control, 0);
    EXPECT_EQ(ctrl->Speed_smooth, 0);

    // The key-description and screen-text actions write the common keys and the script.
    for (const char* kind : {"ShowKeys", "ShowUIText", "Lua script"})
    {
        std::unique_ptr<CCutsceneAction> action = Make(kind);
        // Length is left out of the input, and for two of these kinds the table names no starting
        // value. The comparison below therefore stops right after the Length key and accepts any
        // number there.
        ASSERT_TRUE(schematests::ReadVariablesText(*action, "    StartTime 1.5\n    Script keys_jump\n"));
        const std::string text = VariablesText(*action);
        EXPECT_EQ(text.substr(0, std::strlen("    StartTime 1.500000\n    Length ")),
                  "    StartTime 1.500000\n    Length ")
            << kind;
        // The line ends on both sides make this match a whole line and not a part of one.
        EXPECT_NE(text.find("\n    Script keys_jump\n"), std::string::npos) << kind;
        // Three line ends stand for StartTime, Length and Script, which rules out further keys.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << kind;
    }

    // A new animation action.
    std::unique_ptr<CCutsceneAction> made = Make("Animation");
    auto* animation = dynamic_cast<CCutsceneActionAnimation*>(made.get());
    ASSERT_NE(animation, nullptr);
    // Read from the members themselves, where the table test goes through the descriptors.
    // Together they show that each key is tied to the member of the same name.
    EXPECT_EQ(animation->Length, 1.0f);
    EXPECT_EQ(animation->Blend_time, -1.0f);
    EXPECT_EQ(animation->Release_time, -1.0f);
    EXPECT_EQ(animation->Animation_Begin, 0.0f);
    EXPECT_EQ(animation->Animation_End, 1.0f);
    EXPECT_EQ(animation->Loop, 0);
    // An unset name in a fixed-width member is an empty string and not null. An unset text, by
    // contrast, can be a null pointer, as the character template's bone names are.
    EXPECT_STREQ(animation->GetActorName(), "");
}

TEST_F(CutsceneSchemasTest, EveryKeyReadsBackAsWritten)
{
    // Declared outside the loop so that the numbers go on from one kind to the next. A value that
    // reached the wrong action or member would then not match by chance.
    int32_t next = 3;
    for (const KindCase& c : KindCases())
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kindName);
        ASSERT_NE(action, nullptr);
        // For ShowKeys and ShowUIText this is empty, as they have no rows, and the inherited key
        // is added by hand afterwards.
        std::string own = DistinctLines(c.rows, next);
        // The key-description and screen-text actions hold the script's key.
        if (c.parent == SchemaClass::CCutsceneActionLuaScript)
            own += "    Script v_Script\n";
        // The keys stand in the order in which they are written, the common ones before the kind's
        // own. Otherwise the texts could not be compared character by character.
        const std::string lines = "    StartTime 0.250000\n    Length 0.750000\n" + own;
        ASSERT_TRUE(schematests::ReadVariablesText(*action, lines)) << c.kindName;
        EXPECT_EQ(VariablesText(*action), lines) << c.kindName;
        EXPECT_EQ(action->StartTime, 0.25f) << c.kindName;
        EXPECT_EQ(action->Length, 0.75f) << c.kindName;

        // A second action of the kind reads the first one's text into the same text.
        std::unique_ptr<CCutsceneAction> copy = Make(c.kindName);
        // The input is now the writer's own output, which shows that a saved action can be loaded
        // again without loss.
        ASSERT_TRUE(schematests::ReadVariablesText(*copy, VariablesText(*action))) << c.kindName;
        EXPECT_EQ(VariablesText(*copy), lines) << c.kindName;
    }
}

TEST_F(CutsceneSchemasTest, LongNamesAreCutWithALoggedLineAndChoicesOutsideTheNamesAreKept)
{
    // Longer than the 60 characters of room, so each of the names below has to be cut.
    const std::string longName(100, 'm');
    struct Case
    {
        const char* kind;
        const char* key;
    };
    // Only fixed-width names are listed: three kinds of actor name and the weapon template, which
    // has the same width but is no header entry.
    const Case cases[] = {
        {"Animation", "MeshName"},           {"Speech", "CharacterName"},         {"Blend", "ObjectName"},
        {"ChangeWeapon", "Weapon_template"}, {"Lua object script", "ObjectName"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kind);
        // A new capture for each case, so a message logged for an earlier kind cannot satisfy the
        // check for this one.
        CFileLogCapture log;
        // StartTime follows the long name here although it is written first, so the keys need not
        // come in list order when they are read.
        ASSERT_TRUE(schematests::ReadVariablesText(*action, std::string("    ") + c.key + " " + longName +
                                                                "\n    StartTime 3\n"));
        // 59 characters and the terminator; the next line reads as usual.
        EXPECT_NE(
            VariablesText(*action).find(std::string("    ") + c.key + " " + std::string(59, 'm') + "\n"),
            std::string::npos)
            << c.kind;
        EXPECT_TRUE(log.Contains((std::string("Value of ") + c.key).c_str())) << c.kind << log.Text();
        // A remainder of the long name taken for a line of its own, or reading that stopped at the
        // cut, would leave StartTime at 0.
        EXPECT_EQ(action->StartTime, 3.0f) << c.kind;
    }

    struct ChoiceCase
    {
        const char* kind;
        const char* key;
        const char* value;
    };
    // Interpolation has names for 0 to 3 and Sound_Mode for 0 and 1, so 9 and 5 lie past the end,
    // and -3 lies before the first move name. The other four have no fixed names to be measured
    // against.
    const ChoiceCase choices[] = {
        {"CameraCtrl", "Interpolation", "9"}, {"Move", "Move", "-3"},
        {"Sound", "Sound_Mode", "5"},         {"Animation", "Animation", "77"},
        {"Mimicry", "Mimicry", "12"},         {"MountToHierarchy", "BoneIndex", "300"},
        {"Move", "Floor_material", "40"},
    };
    for (const ChoiceCase& c : choices)
    {
        std::unique_ptr<CCutsceneAction> action = Make(c.kind);
        const std::string line = std::string("    ") + c.key + " " + c.value + "\n";
        ASSERT_TRUE(schematests::ReadVariablesText(*action, line)) << c.kind;
        // The text read in is also the text looked for. A number pulled back into the range of the
        // names, or replaced by the default, would not be found.
        EXPECT_NE(VariablesText(*action).find(line), std::string::npos) << c.kind << " " << c.key;
    }
}
} // namespace cutsceneschemastest
