// What a cutscene or a dialog changes of a character, its death and its speech, from the
// engine and from scripts.
#include "../script/ObjectScriptFixture.h"
#include "CharacterFixture.h"

#include "characters/BaseCharacterObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/NamePool.h"
#include "cutscene/DialogManager.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace charactercutscenestest
{
// A character that notes the calls the cutscene hooks make of the operations other themes
// complete.
class RecordingCharacter : public CBaseCharacterObject
{
public:
    // Only notes the call and changes no aim. The time is cut to an int, so a value such as 0.2 is
    // logged as 0.
    void SetTargettingMode(const char* animationName, float time) override
    {
        calls.push_back("targetting '" + std::string(animationName) + "' " + std::to_string(int(time)));
    }
    void SetNPCAction(int32_t action, float duration) override
    {
        calls.push_back("npc action " + std::to_string(action) + " " + std::to_string(int(duration)));
    }
    // Unlike the other overrides this one also runs the base version, so the character's
    // controller really switches and any calls that causes are noted after this entry.
    void ChangeMovementMode(int32_t mode, bool force, bool basicOnly) override
    {
        calls.push_back("mode " + std::to_string(mode) + (force ? " forced" : "") +
                        (basicOnly ? " basic" : ""));
        CBaseCharacterObject::ChangeMovementMode(mode, force, basicOnly);
    }
    // Plays nothing and answers a fixed 1. The unnamed parameters are left out of the note, the
    // key is reduced to NONE or "key" and the start to "at" or "now", so a difference in those
    // details does not show.
    float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t key, int32_t set,
                            const CGameTime* start, float, float speed, float, float) override
    {
        calls.push_back("kind " + std::to_string(kind) + " mask " + std::to_string(mask) + " flags " +
                        std::to_string(flags) + (key == gNoneNameId ? " NONE" : " key") + " set " +
                        std::to_string(set) + (start ? " at" : " now") + " speed " +
                        std::to_string(int(speed)));
        return 1.0f;
    }

    // The notes stay in call order, and the tests compare whole lists, so a swapped, missing or
    // extra call fails them.
    std::vector<std::string> calls;
};
} // namespace charactercutscenestest

using charactercutscenestest::RecordingCharacter;

class CharacterCutscenesTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The tests' scripts define handlers as "function CTalker:...", which in Lua needs CTalker
        // to exist as a table already. The class derives from CBaseCharacterObject, so the
        // engine's own bindings can be called on it too.
        gLua.RegisterClass("CTalker", "CBaseCharacterObject");
    }

    void TearDown() override
    {
        // The order matters: dialogs refer to characters as owner and actors, so they go first.
        // The characters go next, while the object manager is still there for them to leave its
        // lists.
        gDialogManager.Clear();
        characters.clear();
        ObjectScriptFixture::TearDown();
    }

    // A character of script class CTalker on the Characters list, handed to the scripts as
    // `global`.
    RecordingCharacter* Character(const char* global, int32_t id)
    {
        // The vector owns the character. The returned raw pointer stays valid when more are added,
        // because growth moves the unique_ptrs and not the objects.
        characters.push_back(std::make_unique<RecordingCharacter>());
        RecordingCharacter* character = characters.back().get();
        character->SetID(id);
        // The name equals the script global, so handlers that append self.Name show which
        // character they ran for. A name longer than the field is cut.
        std::snprintf(character->Name, sizeof(character->Name), "%s", global);
        CTextProperty::AssignText(character->LUA_class, "CTalker");
        AddToCharactersList(manager, character);
        PushScriptObject(L(), character);
        // Pops the pushed object, so the helper leaves the Lua stack as it found it.
        lua_setglobal(L(), global);
        return character;
    }

    std::vector<std::unique_ptr<RecordingCharacter>> characters;
};

TEST_F(CharacterCutscenesTest, ADialogStartsOnlyWithALivingCharacterWhoseAIStateIsZero)
{
    RecordingCharacter* anna = Character("anna", 10);
    struct Case
    {
        uint8_t dead;
        int32_t state;
        bool canStart;
    };
    // Only dead 0 with state 0 may start. The -3 row shows that the state is compared with zero
    // and not merely tested for being positive, and {1, 0} that death alone is enough to refuse.
    const Case cases[] = {{0, 0, true}, {0, 1, false}, {0, -3, false}, {1, 0, false}, {1, 2, false}};
    for (const Case& c : cases)
    {
        anna->Dead = c.dead;
        anna->AIState = c.state;
        EXPECT_EQ(anna->CanStartDialog(), c.canStart) << int(c.dead) << " " << c.state;
    }

    // Scripts set the state through ChangeAIState, which always answers true.
    anna->Dead = 0;
    // Eval returns text: a true answer reads "1" and a refusal "nil". State 4 blocks the dialog,
    // and going back to 0 allows it again.
    EXPECT_EQ(Eval("anna:ChangeAIState(4)"), "1");
    EXPECT_EQ(Eval("anna:GetAIState()"), "4");
    EXPECT_EQ(Eval("anna:CanStartDialog()"), "nil");
    EXPECT_EQ(Eval("anna:ChangeAIState(0)"), "1");
    EXPECT_EQ(Eval("anna:CanStartDialog()"), "1");
}

TEST_F(CharacterCutscenesTest, DyingOnceStopsTheDialogTheCharacterPlaysIn)
{
    RecordingCharacter* anna = Character("anna", 10);
    // The end script counts its runs, which lets the test tell a dialog stopped once from one
    // stopped again by the second SetDead.
    Run("stops = 0 function CTalker:DialogOver() stops = stops + 1 end");
    auto dialog = std::make_unique<CDialog>();
    dialog->EndScript = "DialogOver";
    dialog->Owner.Attach(anna);
    // Ownership moves to the manager and the local pointer is empty afterwards, so the returned
    // pointer is the one to register the actor with.
    CDialog* held = gDialogManager.AddDialog(std::move(dialog));
    gDialogManager.RegisterActor(anna, held);
    EXPECT_EQ(Eval("anna:IsDialogActive()"), "1");

    Run("anna:SetDead()");
    EXPECT_EQ(Eval("anna:IsDead()"), "1");
    EXPECT_EQ(GlobalText("stops"), "1") << "the dialog stopped and ran its end script";
    Run("anna:SetDead()");
    EXPECT_EQ(GlobalText("stops"), "1") << "a dead character dies once";

    // The actor and the active count are checked only after this call, which clears out the
    // stopped dialog. The character still cannot start a dialog, now because it is dead.
    gDialogManager.Prune();
    EXPECT_EQ(Eval("anna:IsDialogActive()"), "nil") << "the stopped dialog let its actor go";
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(Eval("anna:CanStartDialog()"), "nil");
}

TEST_F(CharacterCutscenesTest, ScriptsReachDeafnessDialogsAndSpeech)
{
    RecordingCharacter* anna = Character("anna", 10);
    EXPECT_EQ(Eval("anna:IsDeaf()"), "nil");
    Run("anna:SetDeaf(true)");
    EXPECT_EQ(anna->Deaf, 1);
    EXPECT_EQ(Eval("anna:IsDeaf()"), "1");
    Run("anna:SetDeaf(false)");
    EXPECT_EQ(anna->Deaf, 0);

    EXPECT_EQ(Eval("anna:EndDialog()"), "nil") << "a character in no dialog";
    EXPECT_EQ(Eval("anna:IsDialogActive()"), "nil");

    // Without a sound stub the character is silent; with one it speaks at the stub's level.
    EXPECT_EQ(Eval("anna:GetSpeechAmplitude()"), "0");
    CObjectSoundStub stub(anna);
    anna->soundStub = &stub;
    // 0.25 has an exact float form, so the script's answer can be compared as text.
    stub.SpeechLevel.store(0.25f);
    EXPECT_EQ(Eval("anna:GetSpeechAmplitude()"), "0.25");
    stub.SpeechLevel.store(0.0f);
    EXPECT_EQ(Eval("anna:GetSpeechAmplitude()"), "0");
    // The stub is a local and the character lives until TearDown, so the pointer has to be cleared
    // here.
    anna->soundStub = nullptr;
}

TEST_F(CharacterCutscenesTest, BeginDialogOfAFileThatIsNotThereAnswersMinusOneAndRunsTheEndScript)
{
    Character("anna", 10);
    Run("ended = '' function CTalker:Over() ended = ended .. self.Name end");
    // The end script runs although no dialog was ever added, so a script waiting for it is not
    // left hanging. It runs once, with the character as self: a second run would give "annaanna".
    EXPECT_EQ(Eval("anna:BeginDialog('missing_talk', 'Over')"), "-1");
    EXPECT_EQ(GlobalText("ended"), "anna");
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(Eval("anna:BeginDialog('../outside')"), "-1") << "names stay inside the cutscene folder";
}

TEST_F(CharacterCutscenesTest, ACutsceneBeginTakesThePlayersActionAndAimAndTheNPCsAction)
{
    RecordingCharacter* player = Character("player", 10);
    RecordingCharacter* npc = Character("npc", 11);
    AddToPlayerCharactersList(manager, player);
    Run("heard = '' function CTalker:OnCutsceneBegin() heard = heard .. self.Name .. ' ' end");

    // A player without a weapon action only hears the event.
    player->OnCutsceneBegin();
    EXPECT_TRUE(player->calls.empty());

    // The weapon action is what makes the hook reset the aim; the call before this one, without
    // it, noted nothing. It is a local, so the pointer is cleared again further down.
    CWeaponAction shooting(player, 3, "shoot");
    player->CurrentWeaponAction = &shooting;
    // With the automatic-camera flag the fade is read back from blend value 1. The cutscene-end
    // test at the bottom blends without that flag and reads value 0.
    player->BlendObject(0.0f, 1.0f, BLEND_FLAG_DOWNTREE | BLEND_FLAG_AUTOMATIC_CAMERA, 0xFFFFFFFFu);
    player->OnCutsceneBegin();
    EXPECT_EQ(player->calls, std::vector<std::string>{"targetting '' 0"});
    EXPECT_EQ(player->GetBlendValue(1), 0.0f) << "the camera's fade of the player is undone";
    player->CurrentWeaponAction = nullptr;

    // The NPC takes the other branch: its action is set to 0 for no time and its aim is left
    // alone. The handler has heard the player twice by then, hence "player player npc ".
    npc->OnCutsceneBegin();
    EXPECT_EQ(npc->calls, std::vector<std::string>{"npc action 0 0"});
    EXPECT_EQ(GlobalText("heard"), "player player npc ");
}

TEST_F(CharacterCutscenesTest, AHandlerThatDeletesThePlayerEndsTheHook)
{
    RecordingCharacter* player = Character("player", 10);
    AddToPlayerCharactersList(manager, player);
    CWeaponAction shooting(player, 3, "shoot");
    // Gives the hook something to do after the event. If it went on to reset the aim, it would be
    // working on a deleted character.
    player->CurrentWeaponAction = &shooting;
    // The script deletes the character it was called for.
    static std::vector<std::unique_ptr<RecordingCharacter>>* gOwned = nullptr;
    gOwned = &characters;
    lua_pushcfunction(L(),
                      [](lua_State*) -> int
                      {
                          gOwned->clear();
                          return 0;
                      });
    lua_setglobal(L(), "DeleteAll");
    Run("function CTalker:OnCutsceneBegin() DeleteAll() end");
    // From here on the player pointer is dead, so the checks read only the owning vector and the
    // manager's lists, which the character must have left when it was destroyed.
    player->OnCutsceneBegin();
    EXPECT_TRUE(characters.empty());
    EXPECT_EQ(manager.Characters_first, nullptr);
    EXPECT_EQ(manager.PlayerCharacters_first, nullptr);
}

TEST_F(CharacterCutscenesTest, AfterACutsceneThePlayerTakesTheModeAndItsStanceOnTheLegs)
{
    RecordingCharacter* player = Character("player", 10);
    AddToPlayerCharactersList(manager, player);
    player->OnPlayerCutsceneEnd(MM_SNEAK);
    EXPECT_TRUE(player->calls.empty()) << "without a controller nothing changes";

    // A controller made by hand and only pointed at, which is enough to pass the hook's null
    // check. It is cleared before the comparison because it is a local.
    CMovementController walking(player, MM_WALK, "walk");
    player->CurrentMovementController = &walking;
    Run("player:OnPlayerCutsceneEnd(6)");
    Run("player:OnPlayerCutsceneEnd(1)");
    player->CurrentMovementController = nullptr;
    // For each call the mode comes first, then the stance on the legs. The stance follows the
    // mode: kind 72 for sneak (6) and kind 0 for run (1).
    EXPECT_EQ(player->calls,
              (std::vector<std::string>{"mode 6 forced", "kind 72 mask 2 flags 3 NONE set 0 now speed 1",
                                        "mode 1 forced", "kind 0 mask 2 flags 3 NONE set 0 now speed 1"}));
}

TEST_F(CharacterCutscenesTest, ACutsceneBeginStepsThePlayerOffTheWallAndEndsItsIdleAim)
{
    RecordingCharacter* player = Character("player", 10);
    AddToPlayerCharactersList(manager, player);
    player->CreateMovementControllers();
    ASSERT_NE(player->CurrentMovementController, nullptr);
    CWeaponAction shooting(player, 3, "shoot");
    player->CurrentWeaponAction = &shooting;
    Run("heard = '' function CTalker:StopIdleTargeting() heard = heard .. 'stop ' end");

    player->CurrentMovementController->ChangeMovementController(MM_WALL_WALK, true);
    ASSERT_TRUE(player->TestMovementCtrl(MM_WALL_WALK));
    // The idle aim is asked for through a static method, so it is state shared by all controllers
    // and must be off again once the hook returns.
    player->CurrentMovementController->MarkIdleTargeting(0.2f);
    ASSERT_TRUE(CMovementController::IsIdleTargetingOn());
    // Getting onto the wall makes notes of its own; dropping them leaves just those of the
    // cutscene hook.
    player->calls.clear();

    player->OnCutsceneBegin();
    ASSERT_NE(player->CurrentMovementController, nullptr);
    EXPECT_TRUE(player->CurrentMovementController->IsBasicMovement()) << "off the wall at once";
    EXPECT_FALSE(CMovementController::IsIdleTargetingOn());
    EXPECT_EQ(GlobalText("heard"), "stop ") << "the scripts hear the aim end";
    // Leaving the wall ends its aim and plays "Wall-Out" (100) for no time before the idle
    // aim ends.
    const std::vector<std::string> calls{"targetting '' 0",
                                         "kind 100 mask 2 flags 2048 NONE set -1 now speed 1",
                                         "targetting 'idle' 0", "targetting '' 0"};
    EXPECT_EQ(player->calls, calls);
    player->CurrentWeaponAction = nullptr;
}

TEST_F(CharacterCutscenesTest, TheModeAfterACutsceneSwitchesThePlayersController)
{
    RecordingCharacter* player = Character("player", 10);
    AddToPlayerCharactersList(manager, player);
    player->CreateMovementControllers();
    ASSERT_NE(player->CurrentMovementController, nullptr);
    struct Case
    {
        int32_t mode;
        bool basicOnly;
        int32_t current;
    };
    // Each row starts from the mode the one before left. Wall walk with basicOnly ends in sneak
    // although the player was running, so the result is a real switch and no leftover. Walk is
    // already basic and stays walk.
    const Case cases[] = {{MM_SNEAK, false, MM_SNEAK},
                          {MM_RUN, false, MM_RUN},
                          {MM_WALL_WALK, true, MM_SNEAK},
                          {MM_WALK, true, MM_WALK}};
    for (const Case& c : cases)
    {
        player->ChangeMovementMode(c.mode, true, c.basicOnly);
        ASSERT_NE(player->CurrentMovementController, nullptr);
        EXPECT_EQ(player->CurrentMovementController->id, c.current) << c.mode << " " << c.basicOnly;
    }
    Run("player:OnPlayerCutsceneEnd(6)");
    EXPECT_TRUE(player->TestMovementCtrl(MM_SNEAK));
    // Only the last note is checked, since the mode changes above left theirs in the same list;
    // the leg stance must come after the mode.
    EXPECT_EQ(player->calls.back(), "kind 72 mask 2 flags 3 NONE set 0 now speed 1");
}

TEST_F(CharacterFixture, AtACutscenesEndThePlayersChannelsForgetTheirKindsWhileNPCsKeepThem)
{
    CBaseCharacterTemplate* playerTemplate = AddCharacterTemplate(70, "hero_end", true);
    CBaseCharacterTemplate* npcTemplate = AddCharacterTemplate(71, "npc_end", false);
    CBaseCharacterObject* player = MakeCharacter(playerTemplate);
    CBaseCharacterObject* npc = MakeCharacter(npcTemplate);
    // Shares the player's template but is never given a mixer, which separates what the hook does
    // for a player from what it does for a mixer.
    CBaseCharacterObject* bare = MakeCharacter(playerTemplate);
    AddToPlayerCharactersList(*gObjectManager, player);
    AddToPlayerCharactersList(*gObjectManager, bare);
    ASSERT_NE(player->EnsureValidAnimationMixer(), nullptr);
    ASSERT_NE(npc->EnsureValidAnimationMixer(), nullptr);
    for (CBaseCharacterObject* character : {player, npc, bare})
    {
        // Any values other than -1 will do, as -1 is what a reset channel holds. Each character is
        // also fully blended before its hook runs, so an untouched fade would still read 1.
        character->ChannelAnimKind[0] = 4;
        character->ChannelAnimKind[1] = 9;
        character->BlendObject(0.0f, 1.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
        character->OnCutsceneEnd();
    }
    EXPECT_EQ(player->ChannelAnimKind[0], -1);
    EXPECT_EQ(player->ChannelAnimKind[1], -1);
    EXPECT_EQ(player->GetBlendValue(0), 0.0f) << "the player is fully visible again";
    EXPECT_EQ(npc->ChannelAnimKind[0], 4) << "an NPC keeps its channels";
    EXPECT_EQ(npc->GetBlendValue(0), 1.0f);
    // The hook must not create a mixer just to reset it. The channels of this player keep their
    // kinds, yet its fade is undone, so that part does not depend on the mixer.
    ASSERT_EQ(bare->GetAnimationMixer(), nullptr);
    EXPECT_EQ(bare->ChannelAnimKind[1], 9) << "without a mixer there is nothing to reset";
    EXPECT_EQ(bare->GetBlendValue(0), 0.0f);
}
