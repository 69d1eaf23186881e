// Dialogs begun with a character as actor: the actor table, stopping the dialog of an
// actor, a deleted actor, a dialog whose own step clears the manager, the dialog's run
// on the game clock, its savegame chunks and the scene's calls into the manager.
#include "cutscene/DialogManager.h"
#include "characters/BaseCharacterObject.h"
#include "core/AsciiCase.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dialogmanagertest
{
// The actors the next cutscene read names, its end time, and whether it holds a
// user-interface action and a plain action beside them.
std::vector<std::string> gLines;
// Reader copies this into the cutscene's EndTime, and AddDialog's positive result is this length:
// 5.0 here makes a dialog begun at game time 100 reach its end at 105.
float gEndTime = 5.0f;
// Read at each update of a ClearingAction, not when the cutscene is built, so a test can begin its
// dialogs first and switch the clearing on afterwards.
bool gClearInUpdate = false;
// Read by Reader while it builds a cutscene, so it has to be set before AddDialog; a later change
// has no effect on a dialog already begun.
bool gWithRecorders = false;
// The paths the reader was asked for, and what the recording actions did, in order.
std::vector<std::string> gPaths;
std::vector<std::string> gPlayed;

// An action that clears every dialog from inside its update, as a script may.
class ClearingAction : public CCutsceneAction
{
public:
    explicit ClearingAction(CCutscene* cutscene) : CCutsceneAction(cutscene)
    {
        Ready = 1;
        // Longer than the 5 s the cutscenes of these tests last, so the action's own span still
        // covers any moment at which gClearInUpdate is switched on.
        Length = 100.0f;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    void Update(float) override
    {
        if (gClearInUpdate)
            gDialogManager.Clear();
    }
};

// The actor through which the next cutscene's first action stops its dialog as it begins,
// as a script may; none while null.
CBaseObject* gStopThrough = nullptr;

// Reader places this action behind the speech actions and ahead of the recorders. That order lets
// a test tell from an empty gPlayed that no action after the stop was begun.
class StoppingAction : public CCutsceneAction
{
public:
    explicit StoppingAction(CCutscene* cutscene) : CCutsceneAction(cutscene)
    {
        Ready = 1;
        Length = 10.0f;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    // Runs inside AddDialog, while the dialog is still beginning its actions, so the manager is
    // entered a second time before its first call has returned.
    void Begin(bool) override { gDialogManager.StopDialogOfActor(gStopThrough); }
};

// Clears every dialog, as a game cutscene's start does.
int ClearDialogs(lua_State*)
{
    gDialogManager.Clear();
    // The number of results handed to Lua: the function leaves none on the stack.
    return 0;
}

// An action of the given kind flags that records its begin, updates and finish.
class RecordingAction : public CCutsceneAction
{
public:
    RecordingAction(CCutscene* cutscene, const char* name, int32_t kindFlags)
        : CCutsceneAction(cutscene), m_name(name), m_kindFlags(kindFlags)
    {
        Ready = 1;
        Length = 10.0f;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    // A dialog begun with DIALOG_FLAG_USER_INTERFACE_ONLY picks its actions by these flags: the
    // recorder "ui" carries CUTSCENE_KIND_USER_INTERFACE and plays, "plain" lacks it and stays
    // silent.
    int32_t GetKindFlags() const override { return m_kindFlags; }
    void Begin(bool) override { gPlayed.push_back(m_name + " begin"); }
    void Update(float time) override
    {
        char line[64];
        // Three decimals keep the update at the end and the closing one apart, "ui 5.000" and "ui
        // 5.001". The tests compare whole lines, so a change of format breaks their expected
        // lists.
        std::snprintf(line, sizeof(line), "%s %.3f", m_name.c_str(), double(time));
        gPlayed.push_back(line);
    }
    void Finish() override { gPlayed.push_back(m_name + " finish"); }

private:
    std::string m_name;
    int32_t m_kindFlags;
};

// Installed through CCutscene::SetReader, it builds the cutscene in memory from the globals above
// instead of opening a file. An empty answer means success; a path containing "missing" answers an
// error text, which makes the begin fail with -1. The path is noted in gPaths in both cases.
std::string Reader(CCutscene& cutscene, const char* path)
{
    gPaths.push_back(path);
    if (std::string(path).find("missing") != std::string::npos)
        return CCutscene::MissingFileError(path);
    cutscene.EndTime = gEndTime;
    // One speech action per name, repeats included: a name listed twice gives two actions, which
    // lets a test check that the actor is still registered once. snprintf cuts a name longer than
    // ActorName and keeps it terminated.
    for (const std::string& actor : gLines)
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        std::snprintf(speech->ActorName, sizeof(speech->ActorName), "%s", actor.c_str());
        cutscene.AddAction(std::move(speech));
    }
    // Has to be added before the recorders, since the actions begin in the order they were added
    // and the stop is expected to keep the recorders from beginning.
    if (gStopThrough != nullptr)
        cutscene.AddAction(std::make_unique<StoppingAction>(&cutscene));
    if (gWithRecorders)
    {
        cutscene.AddAction(std::make_unique<RecordingAction>(
            &cutscene, "ui", CUTSCENE_KIND_ACTION | CUTSCENE_KIND_USER_INTERFACE));
        cutscene.AddAction(std::make_unique<RecordingAction>(&cutscene, "plain", CUTSCENE_KIND_ACTION));
    }
    // Part of every cutscene, so even one with an empty gLines holds an action; it does nothing in
    // its update until gClearInUpdate is set.
    cutscene.AddAction(std::make_unique<ClearingAction>(&cutscene));
    return {};
}

// The tags of the chunks at the top level of a chunk file's bytes, and the first four
// payload bytes of each as a number (0 for a shorter payload).
struct StoredChunk
{
    std::string tag;
    int32_t size = 0;
    int32_t value = 0;
};

// Walks the chunks side by side without going into their payloads. A chunk is a 4-byte tag, a
// 4-byte payload size and the payload: with a size of 4 at offset 0, the value is read from byte 8
// and the next chunk starts at 12.
std::vector<StoredChunk> TopLevelChunks(const std::string& bytes)
{
    std::vector<StoredChunk> chunks;
    size_t at = 0;
    // A header needs 8 bytes, so a shorter rest at the end of the file is left out instead of
    // being read past its end.
    while (at + 8 <= bytes.size())
    {
        StoredChunk chunk;
        chunk.tag = bytes.substr(at, 4);
        std::memcpy(&chunk.size, bytes.data() + at + 4, 4);
        if (chunk.size >= 4)
            std::memcpy(&chunk.value, bytes.data() + at + 8, 4);
        chunks.push_back(chunk);
        // A negative size counts as 0, so the offset grows by at least the 8 header bytes each
        // round and the loop comes to an end.
        at += 8 + size_t(std::max(chunk.size, 0));
    }
    return chunks;
}
} // namespace dialogmanagertest

using namespace dialogmanagertest;

// Gives each test a scene of CTalker characters, a game clock it moves by hand and the in-memory
// Reader. The manager, the clock and the reader are global, so TearDown puts back what SetUp
// changed and leaves no dialog for the next test.
class DialogManagerTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        gGlobalTimer.SetPauseState(1);
        // Tests count from this start: SetNow(101.0) is one second into a dialog begun right after
        // SetUp, and 105.0 is the end of a 5 s one.
        SetNow(100.0);
        m_savedReader = CCutscene::SetReader(&Reader);
        gLines.clear();
        gPaths.clear();
        gPlayed.clear();
        gEndTime = 5.0f;
        gClearInUpdate = false;
        gWithRecorders = false;
        gStopThrough = nullptr;
        gLua.RegisterClass("CTalker", "CBaseCharacterObject");
        // Over appends its owner's name and a space to the Lua global `ended`, so one string shows
        // which end scripts ran, how often and in what order: "Anna Bert " means one run for each,
        // Anna's first.
        Run("ended = '' function CTalker:Over() ended = ended .. self.Name .. ' ' end");
    }

    void TearDown() override
    {
        gStopThrough = nullptr;
        // Comes before the characters are deleted, because stopping a dialog can run its end
        // script on the owner and lets go of its actors.
        gDialogManager.Clear();
        for (auto& character : characters)
            Remove(character);
        characters.clear();
        // Only the name index entry is removed here; a test that makes a door unlinks it from the
        // tree itself before it ends.
        if (door)
            manager.RemoveFromNameIndex(door.get());
        door.reset();
        CCutscene::SetReader(m_savedReader);
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    // Sets the clock only; the tests follow it with Prune or Tick to make the dialogs take a step
    // at the new time.
    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // A character of the scene (in its tree, filed by id and name) of script class CTalker.
    CBaseCharacterObject* Character(const char* name)
    {
        characters.push_back(std::make_unique<CBaseCharacterObject>());
        CBaseCharacterObject* character = characters.back().get();
        // The first character gets id 11, the second 12. Slots in the vector are kept after a
        // deletion, so an id is not given twice within a test, and the ids stay below the limit of
        // 100 that LoadDialogs sets.
        character->SetID(int32_t(characters.size()) + 10);
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        CTextProperty::AssignText(character->LUA_class, "CTalker");
        character->belongsTo = &root;
        // Appends to the end of the root's doubly linked child list. The old last child is needed
        // for prev and for its own next link, so objlast may be replaced only after both are set;
        // in an empty list objfirst takes the character instead.
        character->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = character;
        root.objlast = character;
        manager.AddToNameIndex(character);
        return character;
    }

    // Deletes a character made by Character.
    void Remove(std::unique_ptr<CBaseCharacterObject>& character)
    {
        if (!character)
            return;
        // The index and the tree hold plain pointers, so both must drop the character before it is
        // destroyed. The emptied slot stays in the vector, which keeps the other positions valid
        // and lets TearDown call this again without effect.
        manager.RemoveFromNameIndex(character.get());
        Unlink(character.get());
        character.reset();
    }

    // Writes the dialogs into a chunk file of the test's folder and answers its bytes.
    std::string SaveDialogs(const char* name)
    {
        const std::string path = (m_folder.Path() / name).string();
        ChunkSaver file;
        EXPECT_TRUE(file.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr));
        // The second argument picks the direction: 0 writes the manager's dialogs, 1 in
        // LoadDialogs reads them. The file is closed before its bytes are read back, so that they
        // are complete.
        gDialogManager.Serialize(file, 0);
        EXPECT_TRUE(file.Close());
        return ReadFileBytes(path);
    }

    // Reads the dialogs back from chunk-file bytes, ids below 100 being the scene's.
    void LoadDialogs(const char* name, const std::string& bytes)
    {
        const std::string path = (m_folder.Path() / name).string();
        WriteFileBytes(path, bytes);
        ChunkSaver file;
        // A failed ASSERT leaves only this helper, not the test that called it; the test would go
        // on with no dialogs read.
        ASSERT_TRUE(file.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
        file.SetIdLimit(100);
        gDialogManager.Serialize(file, 1);
        file.Close();
    }

    // In order of creation, so characters[1] is the second one a test made; null once Remove has
    // deleted it.
    std::vector<std::unique_ptr<CBaseCharacterObject>> characters;
    std::unique_ptr<CBaseObject> door;

private:
    TempFolder m_folder{"dialogs"};
    CCutscene::Reader m_savedReader = nullptr;
    int m_savedPause = 0;
    CGameTime m_savedTime;
};

TEST_F(DialogManagerTest, ADialogHoldsTheCharactersItsActionsName)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    CBaseCharacterObject* carl = Character("Carl");
    door = MakeObject(30, "Door");
    manager.AddToNameIndex(door.get());
    // Door is in the name index but is no character, and Anna comes twice, so these four speech
    // actions register two actors: Anna and Bert.
    gLines = {"Anna", "Door", "Bert", "Anna"};

    EXPECT_FLOAT_EQ(gDialogManager.AddDialog("talk", anna, "Over", 0), 5.0f);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 1);
    EXPECT_TRUE(anna->IsDialogActive());
    EXPECT_TRUE(bert->IsDialogActive());
    EXPECT_FALSE(carl->IsDialogActive()) << "named by no action";
    EXPECT_FALSE(gDialogManager.IsActor(door.get())) << "only characters are registered";
    EXPECT_EQ(gDialogManager.GetActorCount(), 2) << "each actor once";

    // Ending it through one actor stops it for all; it goes at the next step.
    EXPECT_TRUE(bert->EndDialog());
    EXPECT_EQ(GlobalText("ended"), "Anna ") << "the end script runs on the owner";
    EXPECT_TRUE(anna->IsDialogActive()) << "listed until the next step";
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
    EXPECT_FALSE(bert->EndDialog());
    EXPECT_EQ(GlobalText("ended"), "Anna ") << "the end script runs once";
    Unlink(door.get());
}

TEST_F(DialogManagerTest, ANameWithOrWithoutItsExtensionOpensTheSameFile)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    // The middle spelling checks that the extension is recognised whatever its case. Its path
    // keeps the capitals, so it is compared without case below, while the third has to match the
    // first exactly.
    for (const char* name : {"talk", "talk.CUTSCENE", "talk.cutscene"})
    {
        ASSERT_FLOAT_EQ(gDialogManager.AddDialog(name, anna, nullptr, 0), 5.0f) << name;
        gDialogManager.Clear();
    }
    ASSERT_EQ(gPaths.size(), 3u);
    EXPECT_EQ(gPaths[0], CCutscene::GetCutsceneFolder(false) + "\\talk.cutscene");
    EXPECT_TRUE(AsciiEqualNoCase(gPaths[1].c_str(), gPaths[0].c_str())) << "the extension is not added twice";
    EXPECT_EQ(gPaths[2], gPaths[0]);
}

TEST_F(DialogManagerTest, AMissingOrBusyActorKeepsTheDialogFromBeginning)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    // Empties the console first, so that the counts below cover only what the failed begin writes.
    console.TakeLines();
    gLines = {"Anna", "Nobody"};
    EXPECT_FLOAT_EQ(anna->BeginDialog("talk", "Over", 0), -1.0f);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "Can't start dialog, no actor Nobody in scene"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "BeginDialog: can't init dialog pointers"), 1);
    EXPECT_EQ(GlobalText("ended"), "Anna ") << "a failed begin still runs the end script";
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive()) << "the actors registered before the failure are let go";

    gLines = {"Anna", "Bert"};
    // A state other than 0 makes Bert unavailable. He is set back to 0 before the next begin, so
    // that the unreadable cutscene is the only reason left for it to fail.
    bert->ChangeAIState(3);
    EXPECT_FLOAT_EQ(anna->BeginDialog("talk", nullptr, 0), -1.0f) << "Bert's AI is busy";
    EXPECT_FALSE(anna->IsDialogActive());
    bert->ChangeAIState(0);
    EXPECT_FLOAT_EQ(anna->BeginDialog("missing", "Over", 0), -1.0f);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "BeginDialog: can't load cutscene"), 1);
    // Two names for three failures: the begin refused over Bert's AI was given no end script.
    EXPECT_EQ(GlobalText("ended"), "Anna Anna ") << "an unreadable cutscene still runs the end script";

    // A dialog of only user-interface actions needs no actors.
    gLines = {"Nobody"};
    EXPECT_FLOAT_EQ(anna->BeginDialog("talk", nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY), 5.0f);
    EXPECT_FALSE(anna->IsDialogActive());
}

TEST_F(DialogManagerTest, AUserInterfaceOnlyDialogPlaysOnlyItsUserInterfaceActions)
{
    CBaseCharacterObject* anna = Character("Anna");
    gWithRecorders = true;
    struct Case
    {
        int32_t flags;
        std::vector<std::string> played;
    };
    // Begin and the update at 0 run for one action before the next action begins, all inside
    // AddDialog, so "ui 0.000" comes ahead of "plain begin". The Prune at 101 then adds one update
    // at 1.000 for each action that plays.
    const Case cases[] = {
        {DIALOG_FLAG_USER_INTERFACE_ONLY, {"ui begin", "ui 0.000", "ui 1.000"}},
        {0, {"ui begin", "ui 0.000", "plain begin", "plain 0.000", "ui 1.000", "plain 1.000"}},
    };
    for (const Case& c : cases)
    {
        gPlayed.clear();
        // Sets the clock back for the second case, so that both dialogs run through the same
        // times, 0 and 1.
        SetNow(100.0);
        ASSERT_GT(gDialogManager.AddDialog("talk", anna, nullptr, c.flags), 0.0f);
        SetNow(101.0);
        gDialogManager.Prune();
        EXPECT_EQ(gPlayed, c.played) << "flags " << c.flags;
        gDialogManager.Clear();
    }
}

TEST_F(DialogManagerTest, ANewDialogTakesAnActorFromTheOneThatHeldIt)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    gLines = {"Anna"};
    // Bert owns this dialog while Anna acts in it, so "Bert " in `ended` shows that the end script
    // goes to the owner and not to the actor who was taken away.
    ASSERT_GT(gDialogManager.AddDialog("first", bert, "Over", 0), 0.0f);
    CDialog* first = gDialogManager.GetDialogOfActor(anna);
    gLines = {"Anna", "Bert"};
    ASSERT_GT(gDialogManager.AddDialog("second", anna, nullptr, 0), 0.0f);
    EXPECT_EQ(GlobalText("ended"), "Bert ") << "the first dialog stopped at once";
    CDialog* second = gDialogManager.GetDialogOfActor(anna);
    // Comparing the addresses means something only before Prune: the stopped dialog is still
    // listed, so its memory cannot have been reused for the second.
    EXPECT_NE(second, first);
    EXPECT_EQ(gDialogManager.GetDialogOfActor(bert), second);
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 1) << "the stopped dialog went, the new one plays";
    EXPECT_TRUE(anna->IsDialogActive());
}

TEST_F(DialogManagerTest, ADeletedActorStopsItsDialogAtTheNextStep)
{
    CBaseCharacterObject* anna = Character("Anna");
    Character("Bert");
    gLines = {"Anna", "Bert"};
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "Over", 0), 0.0f);
    Remove(characters[1]);
    EXPECT_EQ(GlobalText("ended"), "") << "nothing runs while the actor is being deleted";
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(gDialogManager.GetActorCount(), 0);

    // The owner deleted too: the end script runs as script text.
    gLines = {"Anna"};
    // With its owner gone there is no object to run a method on, so this end script uses nothing
    // but the global `ended`.
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "ended = ended .. 'text'", 0), 0.0f);
    Remove(characters[0]);
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna text");
}

TEST_F(DialogManagerTest, ADialogWhoseStepClearsTheManagerEndsCleanly)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "Over", 0), 0.0f);
    ASSERT_GT(gDialogManager.AddDialog("talk", Character("Bert"), "Over", DIALOG_FLAG_USER_INTERFACE_ONLY),
              0.0f);
    // Set only after both dialogs have begun, because AddDialog already runs an update at 0 and
    // would clear the manager there. Now the Clear comes from inside Prune, while it is stepping
    // the dialogs.
    gClearInUpdate = true;
    SetNow(101.0);
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
    EXPECT_EQ(GlobalText("ended"), "Anna Bert ") << "every dialog stopped once";
}

TEST_F(DialogManagerTest, ADialogOfLengthFivePlaysUntilFiveClosesAndGoesAtTheStepAfter)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    gWithRecorders = true;
    gEndTime = 5.0f;
    ASSERT_FLOAT_EQ(gDialogManager.AddDialog("talk", anna, "Over", 0), 5.0f);
    CDialog* dialog = gDialogManager.GetDialogOfActor(anna);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->Player, nullptr);
    for (double t : {1.0, 4.99})
    {
        SetNow(100.0 + t);
        ASSERT_TRUE(dialog->Tick()) << t;
        EXPECT_EQ(dialog->Closed, 0) << "before the end it plays on";
    }
    gPlayed.clear();
    SetNow(105.0);
    EXPECT_TRUE(dialog->Tick()) << "the step at the end runs the closing update";
    EXPECT_EQ(dialog->Closed, 1);
    // The step at the end updates every recorder at 5.000 and then all of them once more at 5.001.
    // No "finish" line is expected yet: the dialog is closed but still listed.
    EXPECT_EQ(gPlayed, (std::vector<std::string>{"ui 5.000", "plain 5.000", "ui 5.001", "plain 5.001"}));
    EXPECT_EQ(GlobalText("ended"), "");
    EXPECT_TRUE(anna->IsDialogActive());

    // Through the manager: the step after removes it and runs the end script.
    SetNow(105.02);
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
    EXPECT_FALSE(anna->EndDialog()) << "a character in no dialog";
}

TEST_F(DialogManagerTest, TwoDialogsTravelThroughASavegameAndPlayOnWhereTheyWere)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("first", anna, "Over", 0), 0.0f);
    SetNow(102.0);
    gLines = {"Nobody"};
    ASSERT_GT(gDialogManager.AddDialog("second.cutscene", bert, nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY),
              0.0f);
    // At the save the first dialog is 3 s in and the second 1 s, so the restored timelines can be
    // told apart from ones begun anew.
    SetNow(103.0);
    gDialogManager.Prune();

    const std::string bytes = SaveDialogs("two.dialogs");
    std::vector<std::string> tags;
    for (const StoredChunk& chunk : TopLevelChunks(bytes))
        tags.push_back(chunk.tag);
    const std::vector<std::string> group = {"ctsA", "ctsF", "ctsL", "ddSc", "ddCl", "ddFl", "dblk"};
    std::vector<std::string> expected = {"dlgC"};
    expected.insert(expected.end(), group.begin(), group.end());
    expected.insert(expected.end(), group.begin(), group.end());
    EXPECT_EQ(tags, expected);
    const std::vector<StoredChunk> chunks = TopLevelChunks(bytes);
    ASSERT_EQ(chunks.size(), expected.size());
    // Chunk 0 is the count, then each dialog has a group of seven: 1 to 7 and 8 to 14. So 5 is the
    // first group's ddCl, and 13, which is 8 + 5, is the second group's ddFl.
    EXPECT_EQ(chunks[0].value, 2) << "the number of dialogs";
    EXPECT_EQ(chunks[5].value, anna->GetID()) << "the first dialog's owner";
    EXPECT_EQ(chunks[13].value, DIALOG_FLAG_USER_INTERFACE_ONLY);

    // Clearing stops both (the first's end script runs); reading brings them back.
    gDialogManager.Clear();
    ASSERT_EQ(GlobalText("ended"), "Anna ");
    Run("ended = ''");
    gPaths.clear();
    // Reader uses this list for both cutscenes, so the second now names Anna as well; being
    // user-interface only, it does not take her from the first.
    gLines = {"Anna"};
    LoadDialogs("two.dialogs", bytes);
    ASSERT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    EXPECT_EQ(GlobalText("ended"), "") << "resuming runs no end script";
    EXPECT_EQ(gPaths.size(), 2u) << "each cutscene is read again";
    CDialog* first = gDialogManager.GetDialogOfActor(anna);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name, "first");
    EXPECT_EQ(first->EndScript, "Over");
    EXPECT_EQ(first->Owner.GetTarget(), anna);
    ASSERT_NE(first->Player, nullptr);
    EXPECT_FLOAT_EQ(first->EndTime, 5.0f);
    EXPECT_FALSE(bert->IsDialogActive()) << "the user-interface dialog holds no actor";

    // The first ends 5 s after 100, the second 5 s after 102: the timeline went on as saved.
    SetNow(105.5);
    gDialogManager.Prune();
    // Has to be read between the two calls: the first Prune closes the dialog, the second removes
    // it, and the pointer is no longer valid after that.
    EXPECT_EQ(first->Closed, 1);
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 1);
    SetNow(107.5);
    gDialogManager.Prune();
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
}

TEST_F(DialogManagerTest, AStoppedDialogIsStoredWithoutCutsceneAndNotBegunAgain)
{
    CBaseCharacterObject* anna = Character("Anna");
    Character("Bert");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("first", anna, "Over", 0), 0.0f);
    // This dialog's end script runs here, while the second's is still due after its actor is
    // deleted. The save therefore holds one dialog of each kind, and only the second may add to
    // `ended` after loading.
    ASSERT_TRUE(anna->EndDialog());
    // A dialog whose actor was deleted has not run its end script yet.
    gLines = {"Bert"};
    ASSERT_GT(gDialogManager.AddDialog("second", anna, "Over", 0), 0.0f);
    Remove(characters[1]);
    ASSERT_EQ(gDialogManager.GetActiveDialogCount(), 2) << "both wait for the next step";
    Run("ended = ''");

    const std::string bytes = SaveDialogs("stopped.dialogs");
    std::vector<std::string> tags;
    for (const StoredChunk& chunk : TopLevelChunks(bytes))
        tags.push_back(chunk.tag);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "dblk"), 0) << "neither has a cutscene to store";

    gDialogManager.Clear();
    // Clear stops the waiting dialogs and may run the end script still due, so the text is emptied
    // again before the restored dialogs are judged.
    Run("ended = ''");
    gPaths.clear();
    console.TakeLines();
    LoadDialogs("stopped.dialogs", bytes);
    EXPECT_TRUE(gPaths.empty()) << "nothing is begun again";
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "BeginDialog"), 0);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(GlobalText("ended"), "Anna ") << "only the end script that had not run yet";
}

TEST_F(DialogManagerTest, AStoredEndScriptIsKeptOnlyAsAFunctionName)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    struct Case
    {
        const char* script;
        // What the live script's stop leaves in `ended`, and the restored one's.
        const char* live;
        const char* restored;
    };
    // Each script is run twice, once by stopping the live dialog and once after a save and load.
    // Only the plain name "Over" comes back; script text, a call and a dotted name are each
    // refused with one console line and leave `ended` empty.
    const Case cases[] = {
        {"Over", "Anna ", "Anna "},
        {"ended = 'text'", "text", ""},
        {"self:Over() ended = ended .. 'call'", "Anna call", ""},
        {"os.exit", "", ""},
    };
    for (const Case& c : cases)
    {
        Run("ended = ''");
        ASSERT_GT(gDialogManager.AddDialog("talk", anna, c.script, 0), 0.0f);
        const std::string bytes = SaveDialogs("script.dialogs");
        // A live end script stays as the script gave it.
        gDialogManager.Clear();
        EXPECT_EQ(GlobalText("ended"), c.live) << c.script;
        Run("ended = ''");
        console.TakeLines();
        LoadDialogs("script.dialogs", bytes);
        const bool refused = std::string(c.script) != "Over";
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "is not a function name"), refused ? 1 : 0)
            << c.script;
        // True in the refused cases too: the dialog itself is restored and can be stopped, only
        // its end script is dropped.
        EXPECT_TRUE(anna->EndDialog());
        EXPECT_EQ(GlobalText("ended"), c.restored) << c.script;
        gDialogManager.Clear();
    }

    // Script text from a live script runs as it did.
    Run("ended = ''");
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "ended = self.Name", 0), 0.0f);
    EXPECT_TRUE(anna->EndDialog());
    EXPECT_EQ(GlobalText("ended"), "Anna");
}

TEST_F(DialogManagerTest, DamagedDialogChunksAreLoggedAndReadNoFurther)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("first", anna, "Over", 0), 0.0f);
    gLines = {"Nobody"};
    ASSERT_GT(gDialogManager.AddDialog("second", anna, "Over", DIALOG_FLAG_USER_INTERFACE_ONLY), 0.0f);
    const std::string bytes = SaveDialogs("whole.dialogs");
    gDialogManager.Clear();
    gLines = {"Anna"};

    // Every cut of the file reads without harm, and never more dialogs than were stored.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        LoadDialogs("cut.dialogs", bytes.substr(0, size));
        EXPECT_LE(gDialogManager.GetActiveDialogCount(), 2) << size;
        gDialogManager.Prune();
        gDialogManager.Clear();
    }

    // A count larger than the section can hold is cut to what it can.
    std::string inflated = bytes;
    const int32_t huge = 1000000;
    // Byte 8 is where the first chunk's payload starts, after its 4-byte tag and 4-byte size; that
    // payload is the number of dialogs.
    std::memcpy(&inflated[8], &huge, 4);
    console.TakeLines();
    LoadDialogs("inflated.dialogs", inflated);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Savegame holds 1000000 dialogs"), 1);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    gDialogManager.Clear();

    // The second group's first chunk renamed: its lookup would find the first group's.
    std::string renamed = bytes;
    // The search starts 4 bytes after the first match, just past the first group's tag, and so
    // finds the second group's.
    const size_t second = renamed.find("ctsA", renamed.find("ctsA") + 4);
    ASSERT_NE(second, std::string::npos);
    renamed.replace(second, 4, "xxxx");
    console.TakeLines();
    LoadDialogs("renamed.dialogs", renamed);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "a dialog's chunks are damaged"), 1);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 1) << "the first is read, the damaged one dropped";
}

TEST_F(DialogManagerTest, DeletingTheSceneEndsEveryDialog)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "Over", 0), 0.0f);
    gSceneLoader.DeleteScene(true);
    // No Prune comes before this, so the dialog must have been stopped and removed by DeleteScene
    // itself.
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(GlobalText("ended"), "Anna ") << "the owner was still there for its end script";
    EXPECT_FALSE(anna->IsDialogActive());
}

// An action stops its own dialog as it begins: the dialog's cutscene begins nothing more,
// and the dialog ends once.
TEST_F(DialogManagerTest, ADialogStoppedByItsOwnActionBeginsNothingMore)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    gWithRecorders = true;
    // Must be set before AddDialog, since Reader adds the StoppingAction only when it finds an
    // actor here.
    gStopThrough = anna;
    EXPECT_LT(gDialogManager.AddDialog("talk", anna, "Over", 0), 0.0f) << "stopped while it began";
    EXPECT_EQ(gPlayed, std::vector<std::string>{}) << "the actions behind the stop never begin";
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
}

// Stopping a dialog through its actor runs an end script that clears the manager (a game
// cutscene starts): the dialog outlives its own stop, and everything ends once.
TEST_F(DialogManagerTest, AnEndScriptMayClearTheManagerWhileItsDialogStops)
{
    lua_register(L(), "clearDialogs", &ClearDialogs);
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    gLines = {"Anna", "Bert"};
    // The text is appended before the clearing call, so a second run of the script would show as
    // "cleared cleared ". Bert's EndDialog stops the dialog, its script calls Clear, and Clear
    // meets the same dialog while that stop is still under way.
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "ended = ended .. 'cleared ' clearDialogs()", 0), 0.0f);
    EXPECT_TRUE(bert->EndDialog());
    EXPECT_EQ(GlobalText("ended"), "cleared ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(gDialogManager.GetActorCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
    // One more step checks that no remainder of the dialog is left in the manager to run its end
    // script again.
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "cleared ");
}
