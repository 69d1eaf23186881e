// Dialogs begun with a character as actor: the actor table, stopping the dialog of an
// actor, a deleted actor and a dialog whose own step clears the manager.
#include "cutscene/DialogManager.h"
#include "characters/BaseCharacterObject.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "script/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dialogmanagertest
{
// The actors the next cutscene read names, and its end time.
std::vector<std::string> gLines;
float gEndTime = 5.0f;
bool gClearInUpdate = false;

// An action that clears every dialog from inside its update, as a script may.
class ClearingAction : public CCutsceneAction
{
public:
    explicit ClearingAction(CCutscene* cutscene) : CCutsceneAction(cutscene)
    {
        Ready = 1;
        Length = 100.0f;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    void Update(float) override
    {
        if (gClearInUpdate)
            gDialogManager.Clear();
    }
};

std::string Reader(CCutscene& cutscene, const char* path)
{
    if (std::string(path).find("missing") != std::string::npos)
        return CCutscene::MissingFileError(path);
    cutscene.EndTime = gEndTime;
    for (const std::string& actor : gLines)
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        std::snprintf(speech->ActorName, sizeof(speech->ActorName), "%s", actor.c_str());
        cutscene.AddAction(std::move(speech));
    }
    cutscene.AddAction(std::make_unique<ClearingAction>(&cutscene));
    return {};
}
} // namespace dialogmanagertest

using namespace dialogmanagertest;

class DialogManagerTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedReader = CCutscene::SetReader(&Reader);
        gLines.clear();
        gEndTime = 5.0f;
        gClearInUpdate = false;
        gLua.RegisterClass("CTalker", "CBaseCharacterObject");
        Run("ended = '' function CTalker:Over() ended = ended .. self.Name .. ' ' end");
    }

    void TearDown() override
    {
        gDialogManager.Clear();
        for (auto& character : characters)
            if (character)
                manager.RemoveFromNameIndex(character.get());
        characters.clear();
        if (door)
            manager.RemoveFromNameIndex(door.get());
        door.reset();
        CCutscene::SetReader(m_savedReader);
        ScriptHostFixture::TearDown();
    }

    CBaseCharacterObject* Character(const char* name)
    {
        characters.push_back(std::make_unique<CBaseCharacterObject>());
        CBaseCharacterObject* character = characters.back().get();
        character->SetID(int32_t(characters.size()) + 10);
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        CTextProperty::AssignText(character->LUA_class, "CTalker");
        manager.AddToNameIndex(character);
        return character;
    }

    std::vector<std::unique_ptr<CBaseCharacterObject>> characters;
    std::unique_ptr<CBaseObject> door;

private:
    CCutscene::Reader m_savedReader = nullptr;
};

TEST_F(DialogManagerTest, ADialogHoldsTheCharactersItsActionsName)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    CBaseCharacterObject* carl = Character("Carl");
    door = MakeObject(30, "Door");
    manager.AddToNameIndex(door.get());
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
}

TEST_F(DialogManagerTest, AMissingOrBusyActorKeepsTheDialogFromBeginning)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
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
    bert->ChangeAIState(3);
    EXPECT_FLOAT_EQ(anna->BeginDialog("talk", nullptr, 0), -1.0f) << "Bert's AI is busy";
    EXPECT_FALSE(anna->IsDialogActive());
    bert->ChangeAIState(0);
    EXPECT_FLOAT_EQ(anna->BeginDialog("missing", nullptr, 0), -1.0f);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "BeginDialog: can't load cutscene"), 1);

    // A dialog of only user-interface actions needs no actors.
    gLines = {"Nobody"};
    EXPECT_FLOAT_EQ(anna->BeginDialog("talk", nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY), 5.0f);
    EXPECT_FALSE(anna->IsDialogActive());
}

TEST_F(DialogManagerTest, ANewDialogTakesAnActorFromTheOneThatHeldIt)
{
    CBaseCharacterObject* anna = Character("Anna");
    CBaseCharacterObject* bert = Character("Bert");
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("first", bert, "Over", 0), 0.0f);
    CDialog* first = gDialogManager.GetDialogOfActor(anna);
    gLines = {"Anna", "Bert"};
    ASSERT_GT(gDialogManager.AddDialog("second", anna, nullptr, 0), 0.0f);
    EXPECT_EQ(GlobalText("ended"), "Bert ") << "the first dialog stopped at once";
    CDialog* second = gDialogManager.GetDialogOfActor(anna);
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
    manager.RemoveFromNameIndex(characters[1].get());
    characters[1].reset();
    EXPECT_EQ(GlobalText("ended"), "") << "nothing runs while the actor is being deleted";
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(gDialogManager.GetActorCount(), 0);

    // The owner deleted too: the end script runs as script text.
    gLines = {"Anna"};
    ASSERT_GT(gDialogManager.AddDialog("talk", anna, "ended = ended .. 'text'", 0), 0.0f);
    manager.RemoveFromNameIndex(characters[0].get());
    characters[0].reset();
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
    gClearInUpdate = true;
    CDialog* playing = gDialogManager.GetDialogOfActor(anna);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(playing->Player, nullptr);
    playing->Player->StartGameTime.SetTicks(playing->Player->StartGameTime.GetTicks() -
                                            CGameTime::TicksFromSeconds(1.0));
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
    EXPECT_EQ(GlobalText("ended"), "Anna Bert ") << "every dialog stopped once";
}

TEST_F(DialogManagerTest, ADialogClosesAtItsEndAndGoesAtTheStepAfter)
{
    CBaseCharacterObject* anna = Character("Anna");
    gLines = {"Anna"};
    ASSERT_FLOAT_EQ(gDialogManager.AddDialog("talk", anna, "Over", 0), 5.0f);
    CDialog* dialog = gDialogManager.GetDialogOfActor(anna);
    ASSERT_NE(dialog, nullptr);
    gDialogManager.Prune();
    EXPECT_EQ(dialog->Closed, 0) << "before the end it plays on";

    dialog->Player->StartGameTime.SetTicks(dialog->Player->StartGameTime.GetTicks() -
                                           CGameTime::TicksFromSeconds(6.0));
    gDialogManager.Prune();
    EXPECT_EQ(dialog->Closed, 1) << "the closing update ran";
    EXPECT_EQ(GlobalText("ended"), "");
    EXPECT_TRUE(anna->IsDialogActive());
    gDialogManager.Prune();
    EXPECT_EQ(GlobalText("ended"), "Anna ");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_FALSE(anna->IsDialogActive());
}
