// A character's per-frame update as scripts see it (the player's targetter and aim before
// its "GameUpdate" handler, the NPC step after it, and what stops the update), and the
// methods and variables of its life cycle that scripts reach.
#include "../script/ObjectScriptFixture.h"
#include "CharacterGameHost.h"

#include "characters/BaseCharacterObject.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace characterlifecyclescripttest
{
// Appends a step to the script global "steps", so that the engine's steps and the
// handlers' entries share one order.
void AppendStep(const char* step)
{
    // The step is pasted into a quoted Lua literal, so it must hold no quote itself. "aim" runs as
    // steps = steps .. 'aim ', and the trailing space separates the entries. The global "steps"
    // must already be a string, because joining to nil is a Lua error and the result of
    // luaL_dostring is dropped here.
    lua_State* L = gLua.GetState();
    const std::string line = std::string("steps = steps .. '") + step + " '";
    luaL_dostring(L, line.c_str());
}

// Only the two step methods are replaced, by ones that log instead of doing the work. The
// GameUpdate under test stays the base class's, so the log shows when and whether it reaches each
// step.
class SteppingCharacter : public CBaseCharacterObject
{
public:
    void UpdatePlayerAim() override { AppendStep("aim"); }
    void UpdateNPC() override { AppendStep("npc"); }
};

// The log lives in the Lua state rather than in the host, which is how a const override can still
// record its call.
class SteppingHost : public CharacterGameHost
{
public:
    void UpdatePlayerTargetter() const override { AppendStep("targetter"); }
};

// A body that records the rotations it is given.
class TurningDoll : public CPhysicsDoll
{
public:
    using CPhysicsDoll::CPhysicsDoll;
    // The base method isn't called: the rotation is only stored, and the second argument is
    // ignored.
    void SetRotation(const CVector3& rotation, bool) override { rotations.push_back(rotation); }
    std::vector<CVector3> rotations;
};
} // namespace characterlifecyclescripttest

using namespace characterlifecyclescripttest;

class CharacterLifeCycleScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The class must be registered before the script below runs, since "function
        // CStepper:GameUpdate()" stores the handler in the CStepper table. The script also sets
        // "steps" to an empty string, which AppendStep and the handler both need before their
        // first append.
        gLua.RegisterClass("CStepper", "CBaseCharacterObject");
        Run("steps = '' "
            "function CStepper:GameUpdate() steps = steps .. self.Name .. ' ' end");
    }

    void TearDown() override
    {
        // Characters leave the manager's lists while the manager is still there.
        characters.clear();
        ObjectScriptFixture::TearDown();
    }

    // A character of script class CStepper on the Characters and Update lists, handed to
    // the scripts as `name`.
    SteppingCharacter* Add(const char* name)
    {
        // The fixture owns the character. The vector may move its unique_ptrs as it grows, but the
        // objects stay put, so returned pointers remain valid. Characters that a handler deletes
        // must not be made here, or they would be freed twice; those tests use plain new and hang
        // them under root.
        characters.push_back(std::make_unique<SteppingCharacter>());
        SteppingCharacter* character = characters.back().get();
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        CTextProperty::AssignText(character->LUA_class, "CStepper");
        // The order of the Add calls becomes the order of the list, and the expected step strings
        // depend on it.
        AddToCharactersList(manager, character);
        manager.AddToUpdateList(character);
        // The push leaves the object on the Lua stack and lua_setglobal pops it, so the stack ends
        // balanced.
        PushScriptObject(L(), character);
        lua_setglobal(L(), name);
        return character;
    }

    std::string TakeSteps()
    {
        // Reading also empties the log, so each check sees only the steps since the previous one.
        const std::string steps = GlobalText("steps");
        Run("steps = ''");
        return steps;
    }

    SteppingHost host;
    std::vector<std::unique_ptr<SteppingCharacter>> characters;
};

TEST_F(CharacterLifeCycleScriptTest, ThePlayerAimsBeforeItsHandlerAndAnNPCStepsAfterIt)
{
    SteppingCharacter* hero = Add("Hero");
    Add("Guard");
    hero->SetPlayerCharacter(true);
    manager.GameUpdate(CGameTime::ZERO);
    // Hero, a player character, gives "targetter aim Hero" and no NPC step. Guard, second on the
    // list, gives "Guard npc" with no targetter or aim.
    EXPECT_EQ(TakeSteps(), "targetter aim Hero Guard npc ");

    // A handler that makes its character a player character takes it out of the NPC step.
    Run("function CStepper:GameUpdate() self:SetPlayerCharacter(true) end");
    manager.GameUpdate(CGameTime::ZERO);
    // The new handler logs no names. Guard is still an NPC when its update begins, so it gets no
    // targetter or aim, and it is a player character by the time the handler returns, so "npc" is
    // missing too. The NPC step therefore depends on the state after the handler, not on the state
    // at the start.
    EXPECT_EQ(TakeSteps(), "targetter aim ");
}

TEST_F(CharacterLifeCycleScriptTest, DeadCutsceneOnlyAndResting_CharactersRunNothing)
{
    struct Case
    {
        const char* name;
        uint8_t dead;
        uint8_t cutsceneFlags;
        bool updated;
    };
    // The first three rows each have one reason to stop the update. The last shows that the
    // kActiveInCutscenes flag alone doesn't stop it outside a cutscene.
    const Case cases[] = {{"Dead", 1, 0, true},
                          {"Actor", 0, CBaseCharacterObject::kCutsceneOnly, true},
                          {"Resting", 0, 0, false},
                          {"Active", 0, CBaseCharacterObject::kActiveInCutscenes, true}};
    for (const Case& c : cases)
    {
        SteppingCharacter* character = Add(c.name);
        character->SetPlayerCharacter(true);
        character->Dead = c.dead;
        character->CutsceneFlags = c.cutsceneFlags;
        if (!c.updated)
            manager.RemoveFromUpdateList(character);
        // Called directly rather than through the manager, so the "Resting" row shows that the
        // character itself refuses to run when off the Update list. It also keeps the characters
        // of earlier rows, which are still listed, out of the log.
        character->GameUpdate(false);
        const bool runs =
            c.dead == 0 && (c.cutsceneFlags & CBaseCharacterObject::kCutsceneOnly) == 0 && c.updated;
        EXPECT_EQ(TakeSteps(), runs ? std::string("targetter aim ") + c.name + " " : "") << c.name;
    }
}

TEST_F(CharacterLifeCycleScriptTest, DuringACutsceneOnlyTheBodyKeepsItsStartingYaw)
{
    SteppingCharacter* hero = Add("Hero");
    SteppingCharacter* guard = Add("Guard");
    hero->SetPlayerCharacter(true);
    auto* doll = new TurningDoll(hero);
    hero->physicsDoll = doll;
    // Three different non-zero angles, so the zeros expected for x and z below prove that pitch
    // and roll are dropped and only the yaw of 30 is kept.
    hero->CutsceneStartRotation = CVector3(15.0f, 30.0f, 45.0f);
    host.cutscene = true;
    manager.GameUpdate(CGameTime::ZERO);
    EXPECT_EQ(TakeSteps(), "") << "no targetter, aim, handler or NPC step";
    // One update must give exactly one rotation; the assert also guards the indexing that follows.
    ASSERT_EQ(doll->rotations.size(), 1u);
    EXPECT_EQ(doll->rotations[0].x, 0.0f);
    EXPECT_EQ(doll->rotations[0].y, 30.0f);
    EXPECT_EQ(doll->rotations[0].z, 0.0f);
    EXPECT_EQ(guard->physicsDoll, nullptr) << "a character without a body only waits";
}

TEST_F(CharacterLifeCycleScriptTest, AHandlerThatDeletesItsCharacterEndsTheUpdate)
{
    // Made with new and left out of the characters vector, because the handler deletes it through
    // the object manager.
    auto* doomed = new SteppingCharacter();
    std::snprintf(doomed->Name, sizeof(doomed->Name), "%s", "Doomed");
    CTextProperty::AssignText(doomed->LUA_class, "CStepper");
    root.AddChild(doomed);
    AddToCharactersList(manager, doomed);
    manager.AddToUpdateList(doomed);
    Add("Guard");
    Run("function CStepper:GameUpdate() "
        "  steps = steps .. self.Name .. ' ' "
        "  if self.Name == 'Doomed' then gObjectManager:DeleteObject(self) end "
        "end");
    manager.GameUpdate(CGameTime::ZERO);
    EXPECT_EQ(TakeSteps(), "Doomed Guard npc ") << "the deleted character takes no NPC step";
    // characters[0] is Guard, as Doomed never entered the vector. Guard at the head of the list
    // means Doomed was unlinked.
    EXPECT_EQ(manager.Characters_first, characters[0].get());
}

TEST_F(CharacterLifeCycleScriptTest, AHandlerMayDeleteItsCharacterItsNeighboursOrTheWholeList)
{
    // Three NPCs in the scene, A, B and C in that order on the Characters list; B's handler
    // deletes the ones the case names. The deleted ones take no further step and the walk
    // goes on with the survivors.
    struct Case
    {
        const char* deleted;
        const char* steps;
        const char* left;
    };
    // Deleting B leaves B's handler entry but no "npc" after it. Deleting C removes both of its
    // steps. Deleting A changes no steps, since A had already finished its turn. With "ABC" the
    // log stops at B's handler and the list ends empty.
    const Case cases[] = {{"B", "A npc B C npc ", "A C"},
                          {"C", "A npc B npc ", "A B"},
                          {"A", "A npc B npc C npc ", "B C"},
                          {"ABC", "A npc B ", ""}};
    // The pattern '%a' matches one letter at a time, so "ABC" deletes A, B and C in turn. Each
    // letter is looked up in _G, where the loop below stores the characters. The name is logged
    // before anything is deleted, while self still exists.
    Run("function CStepper:GameUpdate() "
        "  steps = steps .. self.Name .. ' ' "
        "  if self.Name == 'B' then "
        "    for name in string.gmatch(deleted, '%a') do gObjectManager:DeleteObject(_G[name]) end "
        "  end "
        "end");
    for (const Case& c : cases)
    {
        for (const char* name : {"A", "B", "C"})
        {
            auto* character = new SteppingCharacter();
            std::snprintf(character->Name, sizeof(character->Name), "%s", name);
            CTextProperty::AssignText(character->LUA_class, "CStepper");
            root.AddChild(character);
            AddToCharactersList(manager, character);
            manager.AddToUpdateList(character);
            // Each round points the globals A, B and C at its new objects, replacing those left
            // from the round before.
            PushScriptObject(L(), character);
            lua_setglobal(L(), name);
        }
        Run(std::string("deleted = '") + c.deleted + "'");
        manager.GameUpdate(CGameTime::ZERO);
        EXPECT_EQ(TakeSteps(), c.steps) << c.deleted;
        std::string left;
        // Joins the names of the survivors in list order, with a space between but none at the
        // end, as in "A C".
        for (CSceneCharacter* character = manager.Characters_first; character;
             character = character->Characters_next)
            left += (left.empty() ? "" : " ") + std::string(character->Name);
        EXPECT_EQ(left, c.left) << c.deleted;
        // Clears the survivors so that the next case starts from an empty list. The loop ends only
        // because deleting the head takes it off the list.
        while (manager.Characters_first != nullptr)
            manager.DeleteObject(manager.Characters_first);
    }
}

TEST_F(CharacterLifeCycleScriptTest, ScriptsReachTheLifeCycleMethodsAndVariables)
{
    SteppingCharacter* hero = Add("Hero");
    SteppingCharacter* guard = Add("Guard");
    Run("hero = Hero guard = Guard");
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    // The rows run in order on the same two characters and build on each other: the AI state set
    // to 3 in the second row is what the last rows read back, after calls whose own effect isn't
    // examined. Fractions are cut off for integer values (3.9 gives 3, 6.7 gives 6), and flags
    // read as 1 when set and nil when clear.
    const Case cases[] = {
        {"", "hero:GetAIState()", "0"},
        {"ok = hero:ChangeAIState(3.9)", "hero:GetAIState()", "3"},
        {"", "ok", "1"},
        {"", "hero:IsOnGround()", "nil"},
        {"", "hero:IsAutoDisableCharacterDoll()", "1"},
        {"hero:SetAutoDisableCharacterDoll(false)", "hero:IsAutoDisableCharacterDoll()", "nil"},
        {"", "hero:IsCloseCombatMode()", "nil"},
        {"", "hero:IsAvoidingPlayerCollision()", "1"},
        {"hero:SetAvoidingPlayerCollision(0)", "hero:IsAvoidingPlayerCollision()", "nil"},
        {"", "hero:IsDead()", "nil"},
        {"hero:SetDeaf(true)", "hero:IsDeaf()", "1"},
        {"hero.MovementMode = 6.7", "hero.MovementMode", "6"},
        {"hero.NoIdleAnim = true", "hero.NoIdleAnim", "1"},
        {"hero.NoHitAnim = 1", "hero.NoHitAnim", "1"},
        {"hero.InfiniteAmmo = false", "hero.InfiniteAmmo", "nil"},
        {"hero.NoiseRangeMultiplier = 2.5", "hero.NoiseRangeMultiplier", "2.5"},
        {"hero.MovementDir = CVector3:instance(1, 2, 3)", "hero.MovementDir.y", "2"},
        {"hero.MovementDir.z = 9", "hero.MovementDir.z", "9"},
        {"", "hero.IsOnCharactersList", "1"},
        {"", "hero.Characters_next.Name", "Guard"},
        {"", "guard.Characters_prev.Name", "Hero"},
        {"", "hero.Characters_prev", "nil"},
        {"", "hero.IsOnPlayerCharactersList", "nil"},
        {"hero:SetPlayerCharacter(true) guard:SetPlayerCharacter(1)", "guard.PlayerCharacters_prev.Name",
         "Hero"},
        {"", "hero.PlayerCharacters_next.Name", "Guard"},
        {"", "hero.IsOnPlayerCharactersList", "1"},
        {"guard:SetPlayerCharacter(false)", "hero.PlayerCharacters_next", "nil"},
        {"hero:SetLOSEndDisplacement(1, 2, 3)", "hero:GetLOSEndDisplacement().z", "3"},
        {"hero:SetLOSEndDisplacement(CVector3:instance(4, 5, 6))", "hero:GetLOSEndDisplacement().x", "4"},
        {"los = hero:GetLOSStartDisplacement() hero:SetLOSStartDisplacement(7, 8, 9)", "los.y", "8"},
        {"hero:SetVisibilityRangeMultiplier(1.5)", "hero:GetVisibilityRangeMultiplier()", "1.5"},
        {"hero:SetShadowBlendMult(0.25)", "hero:GetVisibilityRangeMultiplier()", "1.5"},
        {"hero:SwitchToControllerMode()", "hero:IsControllerModeEnabled()", "nil"},
        {"hero:SetProceduralRotation(1, CVector3:instance(1, 2, 3)) hero:SetProceduralRotation(1, 2, 3, 4)",
         "hero:GetAIState()", "3"},
        {"hero:ActivateTestBoxesOnLOS(CVector3:instance(0, 0, 0), CVector3:instance(1, 1, 1))",
         "hero:GetAIState()", "3"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }
    // The same results read from the C++ fields, which shows that the scripts changed the
    // character itself and not just values on the Lua side.
    EXPECT_EQ(hero->AIState, 3);
    EXPECT_EQ(hero->AutoDisableCharacterDoll, 0);
    EXPECT_EQ(hero->CharacterFlags & CBaseCharacterObject::kAvoidingPlayerCollision, 0);
    EXPECT_EQ(hero->Deaf, 1);
    EXPECT_EQ(hero->MovementMode, 6);
    EXPECT_EQ(hero->NoIdleAnim, 1);
    EXPECT_EQ(hero->NoiseRangeMultiplier, 2.5f);
    EXPECT_EQ(hero->MovementDir.z, 9.0f);
    EXPECT_EQ(hero->LOSEndDisplacement.x, 4.0f);
    // The "los" row fetched its vector before the setter ran and still read 8 from it, so the
    // getter hands out the character's own vector rather than a copy.
    EXPECT_EQ(hero->LOSStartDisplacement.y, 8.0f);
    EXPECT_EQ(hero->VisibilityRangeMultiplier, 1.5f);
    // Its row in the table could only show that the visibility multiplier stayed at 1.5; the value
    // set is checked here.
    EXPECT_EQ(hero->ShadowBlendMult, 0.25f);
    // The table left hero a player character, while guard was made one and then turned back.
    EXPECT_TRUE(hero->TestClass("#PC -NPC"));
    EXPECT_TRUE(guard->TestClass("NPC -#PC"));
}

TEST_F(CharacterLifeCycleScriptTest, MisusedLifeCycleBindingsRaiseTheirErrors)
{
    Add("Hero");
    struct Case
    {
        const char* script;
        const char* error;
    };
    // The rows cover an argument too many, wrong argument types, nil where a vector is expected, a
    // nil self passed with the dot call, and a string assigned to a numeric variable. Nil and a
    // string given for a vector raise different messages.
    const Case cases[] = {
        {"Hero:IsDead(1)", "error in function 'IsDead'."},
        {"Hero:ChangeAIState('x')", "error in function 'ChangeAIState'."},
        {"Hero:SetLOSEndDisplacement('far')", "error in function 'SetLOSEndDisplacement'."},
        {"Hero:SetLOSStartDisplacement(nil)", "error (nil passed as reference)"},
        {"CBaseCharacterObject.GetAIState(nil)", "invalid 'self' in function 'GetAIState'"},
        {"Hero.MovementMode = 'run'", "invalid type in variable assignment."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.error) << c.script;
    // The list variables have no writer: the character stays listed.
    Run("pcall(function() Hero.IsOnCharactersList = false end)");
    // The pcall swallows any error from the assignment, so only the outcome counts: the flag and
    // the head of the list are unchanged.
    EXPECT_EQ(characters[0]->IsOnCharactersList, 1);
    EXPECT_EQ(manager.Characters_first, characters[0].get());
}
