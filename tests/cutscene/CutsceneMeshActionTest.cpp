// The actor base of the cutscene actions: the lookup by exact name among accepted objects,
// the editor's selection command and check, the can't-find line while loading, the
// conflict rule between actions on one actor, the game time of a cutscene moment and the
// shared choice list.
#include "CutsceneActorFixture.h"
#include "CutsceneBytes.h"

#include "cutscene/CutsceneActionBlend.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "cutscene/CutsceneActionMountToHierarchy.h"
#include "cutscene/CutsceneActionMove.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "cutscene/CutsceneMeshAction.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Builds small scenes of plain objects and meshes, hangs cutscene actions on them and compares
// what the actions find, report, store and answer. Most tests give an action its actor by name,
// through SetActorName or the editor's selection, and then look at the lookup's result, the Ready
// flag or a message text. The loading tests write a cutscene to bytes and read it back, so they
// see what a file keeps. The check text and the choice list are reached through static methods and
// outlive a single action, so a test that compares their contents clears them first.
class CutsceneMeshActionTest : public CutsceneActorFixture
{
};

TEST_F(CutsceneMeshActionTest, TheActorIsTheFirstAcceptedObjectOfExactlyThatName)
{
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    // The scene's renaming keeps names apart; a scene file may still hold equal names.
    CBaseObject* lamp = Plain("Lamp");
    CMeshObject* crane = Mesh("Crane");
    CMeshObject* lower = Mesh("Lower");
    // The lamp was created before the crane and now carries the same name. A lookup that took the
    // first equal name and only then tested the type would end at the lamp and report no actor, so
    // the type test has to be part of the search.
    std::snprintf(lamp->Name, sizeof(lamp->Name), "%s", "Crane");
    std::snprintf(lower->Name, sizeof(lower->Name), "%s", "crane");

    teleport.SetActorName("Crane");
    EXPECT_EQ(teleport.FindActor(), crane) << "the light of that name is passed over";
    // Ready is read only after ResolveTargets, which runs again after the change of name below.
    // The flag goes from 1 to 0 because the second lookup finds nothing.
    teleport.ResolveTargets();
    EXPECT_EQ(teleport.Ready, 1);

    teleport.SetActorName("CRANE");
    EXPECT_EQ(teleport.FindActor(), nullptr) << "letter case counts";
    teleport.ResolveTargets();
    EXPECT_EQ(teleport.Ready, 0);
    // The message carries the action's type and the name that was sought. A null result, as for
    // the weapon change on the hero below, means there is nothing to report.
    EXPECT_STREQ(teleport.CheckTargets(), "Teleport:: Unknown Mesh: CRANE");

    CCutsceneActionChangeWeapon change(&cutscene);
    change.SetActorName("Crane");
    EXPECT_EQ(change.FindActor(), nullptr) << "a mesh is no character";
    change.SetActorName("Hero");
    EXPECT_EQ(change.FindActor(), m_hero);
    EXPECT_EQ(change.CheckTargets(), nullptr);

    CCutsceneActionBlend blend(&cutscene);
    blend.SetActorName("Crane");
    // The name that gave the teleport the crane gives the blend the lamp: a blend does not filter
    // by type, so the earlier of the two objects wins.
    EXPECT_EQ(FindActionActor(blend, blend.GetActorName()), lamp) << "a blend takes any object";

    // 80 letters go in and 59 stay, followed by a terminator, which strlen needs to stop inside
    // the field.
    teleport.SetActorName(std::string(80, 'x').c_str());
    EXPECT_EQ(std::strlen(teleport.GetActorName()), 59u) << "names keep at most 59 characters";
}

TEST_F(CutsceneMeshActionTest, TheActorNameCountsUpToItsTerminatorOrTheWholeField)
{
    // The border cases below are built from the size of the real field, so they keep testing its
    // edge if that size changes.
    static constexpr size_t kField = sizeof(CBaseObject::Name);
    // Every name field is filled with 'z' first: what follows a terminator is no part of
    // the name.
    auto place = [this](const std::string& name, uint32_t type)
    {
        // The object is created under an ordinary name and its field is then overwritten byte by
        // byte, which allows equal, empty and unterminated names. For "Crate07" bytes 0 to 6 hold
        // the name, byte 7 the terminator and the rest stays 'z'.
        CBaseObject* object = Plain("Placed", type);
        std::memset(object->Name, 'z', kField);
        std::memcpy(object->Name, name.data(), std::min(name.size(), kField));
        // A name that fills the field gets no terminator, since writing one at that index would
        // land outside the array.
        if (name.size() < kField)
            object->Name[name.size()] = '\0';
        return object;
    };
    const std::string longest(kField - 1, 'L');
    const std::string whole(kField, 'F'); // no terminator in the field
    CBaseObject* light = place("Crate07", TYPE_LIGHT);
    CBaseObject* single = place("A", TYPE_MESH);
    CBaseObject* seven = place("Crate07", TYPE_MESH);
    CBaseObject* eight = place("Crate007", TYPE_MESH);
    // This name and the next both have 15 characters and share the ending "Object0042". A lookup
    // that compared only the length and the last bytes would return this object for both.
    CBaseObject* left = place("Left_Object0042", TYPE_MESH);
    CBaseObject* right = place("RightObject0042", TYPE_MESH);
    CBaseObject* full = place(longest, TYPE_MESH);
    CBaseObject* unterminated = place(whole, TYPE_MESH);
    ASSERT_NE(light, nullptr);

    struct Case
    {
        std::string name;
        CBaseObject* found;
        const char* why;
    };
    // The long names probe the field's end. The longest name plus one letter is as long as the
    // field and differs from the stored one only in the last byte, where the object has its
    // terminator. For the whole field plus "more", the extra letters lie beyond the field and are
    // not compared, so the object is still found.
    const Case cases[] = {
        {"Crate07", seven, "the light of that name comes first and is passed over"},
        {"A", single, "one letter"},
        {"Crate007", eight, "eight letters"},
        {"Crate0", nullptr, "a name's beginning is not the name"},
        {"Crate0071", nullptr, "nor is a longer name"},
        {"RightObject0042", right, "the same last eight bytes as an earlier name"},
        {"Left_Object0042", left, "the earlier one"},
        {"LefT_Object0042", nullptr, "letter case counts before the end too"},
        {longest, full, "the longest name a field holds"},
        {longest + "L", nullptr, "one letter more than the field holds"},
        {whole, unterminated, "a field without a terminator"},
        {whole + "more", unterminated, "only the field's length is compared"},
        {"", nullptr, "no object here has an empty name"},
    };
    CCutscene cutscene(true);
    CCutsceneActionTeleport teleport(&cutscene);
    // The names go straight to FindActionActor, because SetActorName would keep only 59 characters
    // of them.
    for (const Case& c : cases)
        EXPECT_EQ(FindActionActor(teleport, c.name.c_str()), c.found) << c.why;

    // This object is made only after the table has run, since the table expects an empty name to
    // find nothing. Its field starts with the terminator and goes on with 'z', so a match must be
    // decided at the first byte.
    CBaseObject* empty = place("", TYPE_MESH);
    EXPECT_EQ(FindActionActor(teleport, ""), empty) << "an empty name finds an empty name";
}

TEST_F(CutsceneMeshActionTest, PlacingTakesTheOneSelectedObjectTheActionAccepts)
{
    struct Case
    {
        const char* what;
        const char* kind;
        // Selected: "mesh", "two", "parent" (a mesh with a child), "light", "none".
        const char* selection;
        // Null means that the placement is accepted. Otherwise this is the exact text the editor
        // gets back, and the expected actor name is then empty.
        const char* message;
        const char* actor;
    };
    const Case cases[] = {
        {"one mesh", "Teleport", "mesh", nullptr, "Single"},
        {"two meshes", "Teleport", "two", "Teleport:Too many selected objects", ""},
        {"a mesh with a child", "Teleport", "parent", "Teleport:Too many selected objects", ""},
        {"a light", "Move", "light", "Move: You have to select Mesh", ""},
        {"nothing", "ChangeWeapon", "none", "ChangeWeapon: You have to select Character", ""},
        {"a light for a blend", "Blend", "light", nullptr, "Lamp"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The scene is shared by all rounds, so whatever is still selected under the root is
        // unselected first, children included. A leftover selection would turn a case with one
        // mesh into one with too many objects.
        for (CBaseObject* object = gObjectManager->rootObject->objfirst; object != nullptr;
             object = object->next)
            object->Select(SELMODE_UNSELECT | SELMODE_DOWNTREE);
        // Every round creates the same objects and only the selection differs, so a result cannot
        // come from a candidate that was absent.
        CMeshObject* single = Mesh("Single");
        CMeshObject* other = Mesh("Other");
        CMeshObject* parent = Mesh("Parent");
        Mesh("Child", parent);
        CBaseObject* lamp = Plain("Lamp");
        const std::string selection = c.selection;
        if (selection == "mesh")
            Select({single});
        else if (selection == "two")
            Select({single, other});
        else if (selection == "parent")
            Select({parent});
        else if (selection == "light")
            Select({lamp});

        CCutscene cutscene(true);
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(c.kind, &cutscene));
        ASSERT_NE(action, nullptr);
        const char* message = action->PlaceFromEditor(nullptr);
        if (c.message == nullptr)
            EXPECT_EQ(message, nullptr) << message;
        else
            EXPECT_STREQ(message, c.message);
        // A refused placement must leave the name empty, so the action does not keep an actor that
        // the user was told is wrong.
        EXPECT_STREQ(action->GetActorName(), c.actor);
        // The objects go before the next round creates them again under the same names. If they
        // stayed, the scene's renaming would give the new ones other names, and the table expects
        // exactly "Single" and "Lamp".
        for (CBaseObject* object : {static_cast<CBaseObject*>(single), static_cast<CBaseObject*>(other),
                                    static_cast<CBaseObject*>(parent), lamp})
            gObjectManager->DeleteObject(object);
    }
}

TEST_F(CutsceneMeshActionTest, TheKindsConflictByWhatTheyDriveOfTheActor)
{
    CCutscene cutscene(true);
    // All actions get the same actor, so a difference in the answers comes from the kind alone.
    // The cast yields null for kinds other than a move, and the move type is then ignored.
    auto make = [&cutscene](const char* kind, int32_t moveType = CCutsceneActionMove::kWalk)
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(kind, &cutscene));
        action->SetActorName("Hero");
        if (auto* move = dynamic_cast<CCutsceneActionMove*>(action.get()))
            move->Move = moveType;
        return action;
    };
    const auto animation = make("Animation");
    const auto otherAnimation = make("Animation");
    const auto teleport = make("Teleport");
    const auto walk = make("Move", CCutsceneActionMove::kWalk);
    const auto run = make("Move", CCutsceneActionMove::kRun);
    const auto sneak = make("Move", CCutsceneActionMove::kSneak);
    const auto custom = make("Move", CCutsceneActionMove::kCustom);
    const auto mount = make("MountToHierarchy");
    const auto change = make("ChangeWeapon");
    const auto speech = make("Speech");
    const auto otherSpeech = make("Speech");
    const auto otherTeleport = make("Teleport");
    const auto otherMount = make("MountToHierarchy");
    const auto otherChange = make("ChangeWeapon");
    const auto blend = make("Blend");
    const auto elsewhere = make("Animation");
    // Two animations conflict when they share an actor. This one is renamed to show that the same
    // pair of kinds does not conflict across two actors.
    elsewhere->SetActorName("Guard");
    struct Case
    {
        const char* what;
        // The table holds references, so the owning pointers above must live as long as the table
        // does.
        const CCutsceneAction& a;
        const CCutsceneAction& b;
        bool conflict;
    };
    // For a move the answer depends on its type as well. A walk conflicts with both an animation
    // and a teleport, while a custom move conflicts with the teleport but leaves room for an
    // animation.
    const Case cases[] = {
        {"two animations", *animation, *otherAnimation, true},
        {"animation and teleport", *animation, *teleport, false},
        {"walk and animation", *walk, *animation, true},
        {"walk and teleport", *walk, *teleport, true},
        {"run and animation", *run, *animation, true},
        {"sneak and animation", *sneak, *animation, true},
        {"custom move and teleport", *custom, *teleport, true},
        {"custom move and animation", *custom, *animation, false},
        {"mount and animation", *mount, *animation, false},
        {"weapon change and walk", *change, *walk, false},
        {"two speech lines", *speech, *otherSpeech, true},
        {"speech and animation", *speech, *animation, false},
        {"two teleports", *teleport, *otherTeleport, true},
        {"animations on two actors", *animation, *elsewhere, false},
        {"two mounts have no category", *mount, *otherMount, false},
        {"two weapon changes have no category", *change, *otherChange, false},
        {"a blend is no actor action", *teleport, *blend, false},
    };
    for (const Case& c : cases)
    {
        // Each pair is asked in both directions, because the rule must not depend on which of the
        // two actions is asked.
        EXPECT_EQ(c.a.IsSameKind(c.b), c.conflict) << c.what;
        EXPECT_EQ(c.b.IsSameKind(c.a), c.conflict) << c.what << " (the other way)";
    }
}

TEST_F(CutsceneMeshActionTest, LoadingAnActionWithoutItsActorKeepsItAndNotesTheName)
{
    Mesh("Crane");
    CCutscene cutscene(true);
    // The found actor goes with a teleport: an animation also asks for its clip.
    auto found = Make<CCutsceneMeshAction>("Teleport", cutscene);
    found->SetActorName("Crane");
    auto missing = Make<CCutsceneMeshAction>("Animation", cutscene);
    missing->SetActorName("Ghost");
    cutscene.AddAction(std::move(found));
    cutscene.AddAction(std::move(missing));

    CCutsceneAction::ClearCheckText();
    std::unique_ptr<CCutscene> read = cutscenebytes::RoundTripCutscene(cutscene);
    // The text holds one entry, closed by a comma. That also shows that the teleport, whose mesh
    // exists, added nothing.
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "Animation: can't find Mesh: Ghost,");
    ASSERT_EQ(read->GetActions().size(), 2u) << "the action stays in the cutscene";
    CCutsceneAction& ghost = *read->GetActions()[1];
    EXPECT_STREQ(ghost.GetActorName(), "Ghost");
    ghost.ResolveTargets();
    EXPECT_EQ(ghost.Ready, 0) << "and is never ready";
    read->GetActions()[0]->ResolveTargets();
    EXPECT_EQ(read->GetActions()[0]->Ready, 1);

    // A warning that would make the text reach 4096 characters is dropped.
    CCutsceneAction::ClearCheckText();
    // The warning has 34 characters, so 4070 + 34 = 4104 would pass the limit. It is dropped whole
    // and not cut to fit, which is why the length is still exactly 4070 after the load.
    CCutsceneAction::AppendCheckText(std::string(4070, '.').c_str());
    cutscenebytes::RoundTripCutscene(cutscene);
    EXPECT_EQ(std::strlen(CCutsceneAction::GetCheckText()), 4070u);
}

TEST_F(CutsceneMeshActionTest, TheNameFieldIsStoredWhole)
{
    CCutscene cutscene(true);
    auto teleport = Make<CCutsceneActionTeleport>("Teleport", cutscene);
    // What a longer name left behind the terminator goes into the file as it is.
    teleport->SetActorName("LongerName");
    // "LongerName" fills indexes 0 to 9. "Crane" then overwrites 0 to 4 and puts its terminator at
    // 5, so "Name" is still there from index 6. The test relies on SetActorName not clearing the
    // rest of the field.
    teleport->SetActorName("Crane");
    cutscene.AddAction(std::move(teleport));
    std::unique_ptr<CCutscene> read = cutscenebytes::RoundTripCutscene(cutscene);
    auto* copy = Only<CCutsceneActionTeleport>(*read);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->ActorName, "Crane");
    EXPECT_STREQ(copy->ActorName + 6, "Name");
}

TEST_F(CutsceneMeshActionTest, TheGameTimeOfAMomentFollowsTheCutsceneStart)
{
    CCutscene cutscene(true);
    CCutsceneActionTeleport action(&cutscene);
    // A moment counts from this start, so 4 seconds in is 94 and 15 seconds in is 105.
    cutscene.StartGameTime = CGameTime(90.0);
    EXPECT_NEAR(action.GameTimeAt(4.0f, 0.5f).tonumber(), 94.0, 1e-6);
    EXPECT_NEAR(action.GameTimeAt(15.0f, 0.5f).tonumber(), 105.0, 1e-6) << "ahead of now while playing";

    // The fixture's clock stands at 100. With the end flag set, 94 lies behind it and is kept,
    // while 105 lies ahead and becomes 100 - 0.5 = 99.5.
    cutscene.AtEnd = 1;
    EXPECT_NEAR(action.GameTimeAt(4.0f, 0.5f).tonumber(), 94.0, 1e-6) << "a moment behind now stays";
    EXPECT_NEAR(action.GameTimeAt(15.0f, 0.5f).tonumber(), 99.5, 1e-6)
        << "at the closing update a moment ahead becomes now minus the fallback";
}

TEST_F(CutsceneMeshActionTest, TheChoiceListSortsWithLettersFoldedAndFindsExactNames)
{
    CCutsceneMeshAction::ClearChoiceList();
    std::vector<std::string> source = {"walk", "Idle", "_under", "Run", "idle", "b2", "B10"};
    for (const std::string& name : source)
        CCutsceneMeshAction::AddChoice(name.c_str());
    // The source strings are destroyed before the list is read, so entries that merely pointed at
    // them would be dangling by now.
    source.clear();
    // A null text is stored as an empty entry and not skipped, which makes eight entries out of
    // seven names. It sorts to the front.
    CCutsceneMeshAction::AddChoice(nullptr);
    CCutsceneMeshAction::SortChoiceList();

    // "_under" stands before the B names because an underscore comes before the small letters, so
    // the folding is to lower case. "B10" precedes "b2" because digits are compared as characters,
    // not as numbers.
    const std::vector<std::string> sorted = {"", "_under", "B10", "b2", "Idle", "idle", "Run", "walk"};
    ASSERT_EQ(CCutsceneMeshAction::GetChoiceCount(), int32_t(sorted.size()));
    for (size_t i = 0; i < sorted.size(); ++i)
        EXPECT_STREQ(CCutsceneMeshAction::GetChoiceList()[i], sorted[i].c_str())
            << "the list keeps its own texts";
    // Valid indexes run from 0 to 7 here. The index just outside either end gives null instead of
    // reading past the list.
    EXPECT_EQ(CCutsceneMeshAction::GetChoice(-1), nullptr);
    EXPECT_EQ(CCutsceneMeshAction::GetChoice(int32_t(sorted.size())), nullptr);

    // The results are indexes into the sorted order. "idle" is present at index 5, yet the search
    // settles on "Idle" at 4, finds that the case differs and gives up with -1. A null name also
    // gives -1, although the list holds an empty entry.
    EXPECT_EQ(CCutsceneMeshAction::FindChoice("Run"), 6);
    EXPECT_EQ(CCutsceneMeshAction::FindChoice("Idle"), 4);
    EXPECT_EQ(CCutsceneMeshAction::FindChoice("idle"), -1)
        << "the first of equal folded names must match exactly";
    EXPECT_EQ(CCutsceneMeshAction::FindChoice("run"), -1);
    EXPECT_EQ(CCutsceneMeshAction::FindChoice("zzz"), -1);
    EXPECT_EQ(CCutsceneMeshAction::FindChoice(nullptr), -1);

    // Grown far past its first block, the list keeps every entry.
    CCutsceneMeshAction::ClearChoiceList();
    // The entries run from 1000 down to 701. As text "1000" comes first, because '1' precedes '7',
    // and "999" comes last, so the two ends show that the whole grown list was sorted.
    for (int32_t i = 0; i < 300; ++i)
        CCutsceneMeshAction::AddChoice(std::to_string(1000 - i).c_str());
    CCutsceneMeshAction::SortChoiceList();
    ASSERT_EQ(CCutsceneMeshAction::GetChoiceCount(), 300);
    EXPECT_STREQ(CCutsceneMeshAction::GetChoice(0), "1000");
    EXPECT_STREQ(CCutsceneMeshAction::GetChoice(299), "999");
    CCutsceneMeshAction::ClearChoiceList();
    EXPECT_EQ(CCutsceneMeshAction::GetChoiceCount(), 0);
}

TEST_F(CutsceneMeshActionTest, PreparingAnActorForgetsItsAnimationChoices)
{
    // The slots and the animating flag are set to something other than the expected result first,
    // so the checks fail if PrepareActor does nothing.
    m_hero->RememberedAnimations[0] = 3;
    m_hero->RememberedAnimations[1] = 5;
    m_hero->SetAnimatingFlag(true);
    CCutsceneMeshAction::PrepareActor(*m_hero);
    EXPECT_EQ(m_hero->RememberedAnimations[0], -1);
    EXPECT_EQ(m_hero->RememberedAnimations[1], -1);
    EXPECT_EQ(m_hero->flagByte1 & OBJFLAG1_ANIMATING, 0) << "the cutscene animates its actors itself";
}

TEST_F(CutsceneMeshActionTest, CutOrDamagedFilesReadWithoutHarm)
{
    CCutscene cutscene(true);
    for (const char* kind : {"Teleport", "Blend", "ChangeWeapon", "MountToHierarchy", "Animation"})
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(kind, &cutscene));
        ASSERT_NE(action, nullptr) << kind;
        // The name is as long as the field allows, so there is no spare zero byte behind it:
        // damage to its one terminator leaves the stored name without an end.
        action->SetActorName(std::string(59, 'n').c_str());
        if (auto* mount = dynamic_cast<CCutsceneActionMountToHierarchy*>(action.get()))
        {
            CTextProperty::AssignText(mount->BoneName, "RHand");
            CTextProperty::AssignText(mount->MountedObjectName, "Lantern");
        }
        cutscene.AddAction(std::move(action));
    }
    const std::vector<uint8_t> whole = cutscenebytes::WriteCutsceneBytes(cutscene);
    // Every third cut of the file, and the file with each third byte turned over.
    std::vector<std::vector<uint8_t>> damaged;
    // Each offset yields two files: the first bytes up to it, beginning with an empty file, and a
    // full copy with that single byte inverted. A file of 10 bytes would give offsets 0, 3, 6 and
    // 9 and so 8 files.
    for (size_t at = 0; at < whole.size(); at += 3)
    {
        damaged.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(at));
        damaged.push_back(whole);
        damaged.back()[at] = uint8_t(~damaged.back()[at]);
    }
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        CCutscene read(true);
        // No action is required to survive the damage. The loop below checks only those that were
        // read, and a file that yields none passes.
        cutscenebytes::ReadCutsceneBytes(read, bytes);
        for (const std::unique_ptr<CCutsceneAction>& action : read.GetActions())
        {
            const char* name = action->GetActorName();
            ASSERT_NE(name, nullptr) << action->GetTypeName();
            // strnlen stops at the field's size, so a name without a terminator fails the check
            // here instead of sending the test past the end of the field.
            EXPECT_LT(strnlen(name, CCutsceneMeshAction::kActorNameSize), CCutsceneMeshAction::kActorNameSize)
                << action->GetTypeName() << " at " << bytes.size() << " bytes";
        }
    }
    // The damaged reads can leave can't-find lines in the shared text, so it is emptied for
    // whatever runs next.
    CCutsceneAction::ClearCheckText();
}

TEST_F(CutsceneMeshActionTest, EachKindListsItsVariablesAfterItsParents)
{
    BuildPropertySchemas();
    struct Case
    {
        const char* kind;
        std::vector<std::string> names;
        // One variable set through its text form, and what the member then reads.
        const char* variable;
        const char* text;
        // Returns the member as text so that it can be compared with the text that was parsed. The
        // blend compares its float exactly, which works because 0.25 has an exact binary form.
        std::function<std::string(CCutsceneAction&)> member;
    };
    // The listed names are those of the property descriptors and need not match the members: the
    // teleport's MeshName fills ActorName.
    const Case cases[] = {
        {"Teleport",
         {"StartTime", "Length", "MeshName"},
         "MeshName",
         "Crane",
         [](CCutsceneAction& a) { return std::string(dynamic_cast<CCutsceneActionTeleport&>(a).ActorName); }},
        {"Blend",
         {"StartTime", "Length", "ObjectName", "Begin_alpha", "End_alpha"},
         "End_alpha",
         "0.25",
         [](CCutsceneAction& a)
         { return dynamic_cast<CCutsceneActionBlend&>(a).End_alpha == 0.25f ? "0.25" : "other"; }},
        {"ChangeWeapon",
         {"StartTime", "Length", "CharacterName", "Weapon_category", "Weapon_template"},
         "Weapon_template",
         "pistol",
         [](CCutsceneAction& a)
         { return std::string(dynamic_cast<CCutsceneActionChangeWeapon&>(a).Weapon_template); }},
        {"MountToHierarchy",
         {"StartTime", "Length", "MeshName", "BoneIndex", "MountedObjectName", "MountTranslation",
          "MountRotation"},
         "MountedObjectName",
         "Lantern",
         [](CCutsceneAction& a)
         {
             // The text is a pointer that may be null, and building a std::string from null is
             // undefined, so null is turned into a visible word.
             const char* name = dynamic_cast<CCutsceneActionMountToHierarchy&>(a).MountedObjectName;
             return std::string(name != nullptr ? name : "<none>");
         }},
    };
    CCutscene cutscene(true);
    for (const Case& c : cases)
    {
        std::unique_ptr<CCutsceneAction> action(CreateCutsceneAction(c.kind, &cutscene));
        ASSERT_NE(action, nullptr) << c.kind;
        std::vector<std::string> names;
        // The item root's list comes first; the action lists follow it.
        std::vector<const CPropertyList*> chain;
        // The walk goes from the action's own list up to its parents, and inserting at the front
        // turns it round. The names then come out parent first, with StartTime and Length before
        // the kind's own variables, while the root's list is left out.
        for (const CPropertyList* list = action->GetPropertyList(); list != nullptr; list = list->GetParent())
            chain.insert(chain.begin(), list);
        for (const CPropertyList* list : chain)
            for (const CPropertyDescriptor* d = list->GetHead(); d != nullptr; d = d->GetNext())
                if (list != chain.front())
                    names.emplace_back(d->GetName());
        EXPECT_EQ(names, c.names) << c.kind;

        // A void pointer carries no type, so the descriptors must get the address of the very
        // action whose list is asked. Parse writes the variable through this address.
        void* base = action.get();
        const CPropertyDescriptor* variable = action->GetPropertyList()->FindProperty(c.variable, base);
        ASSERT_NE(variable, nullptr) << c.kind;
        variable->Parse(base, c.text);
        EXPECT_EQ(c.member(*action), c.text) << c.kind;
    }
}
