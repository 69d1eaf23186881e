// The game cutscene's hold on the scene: characters told of the start and the end, the
// characters that do not act disabled and hidden meanwhile, the actors marked, and the
// objects meant only for cutscenes enabled while it plays.
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionScript.h"
#include "cutscene/CutsceneActionSpeech.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "mesh/SceneCharacters.h"
#include "mesh/animation/AnimationMixer.h"
#include "script/ScriptHostFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cutscenescenetest
{
// Notes the actions whose targets are put back.
class ResettingAction : public CCutsceneAction
{
public:
    ResettingAction(CCutscene* cutscene, const char* name, std::vector<std::string>& resets)
        : CCutsceneAction(cutscene), m_name(name), m_resets(resets)
    {
        // Ready is set by hand because these tests do not resolve targets. Without it the action
        // would be passed over when targets are put back.
        Ready = 1;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    void ResetTarget() override { m_resets.push_back(m_name); }

private:
    std::string m_name;
    // The vector belongs to the test and must outlive the cutscene that owns this action, since
    // targets may still be put back while the cutscene is being destroyed.
    std::vector<std::string>& m_resets;
};

// The cutscene that the script function "endCutscene" deletes, as its owner would.
std::unique_ptr<CCutscene> gOwned;

int EndCutscene(lua_State*)
{
    // reset empties the pointer before it deletes the object. A second call, even one made while
    // the cutscene is being destroyed, therefore finds nothing to delete. The 0 returned below
    // tells Lua that there are no results.
    gOwned.reset();
    return 0;
}

// Putting its target back deletes the owned cutscene, as a script reached from there may.
class DeletingAction : public CCutsceneAction
{
public:
    explicit DeletingAction(CCutscene* cutscene) : CCutsceneAction(cutscene) { Ready = 1; }
    const char* GetTypeName() const override { return "Lua script"; }
    // The cutscene owns this action, so the action is destroyed inside its own method. Neither it
    // nor its caller may touch a member of either object afterwards.
    void ResetTarget() override { gOwned.reset(); }
};
} // namespace cutscenescenetest

using cutscenescenetest::ResettingAction;

class CutsceneSceneTest : public ScriptHostFixture
{
protected:
    // A character placed under the scene root like MakeObject's objects and on the
    // Characters list; it leaves both when it is deleted.
    std::unique_ptr<CBaseCharacterObject> MakeCharacter(int32_t id, const char* name,
                                                        const char* classWords = "")
    {
        auto character = std::make_unique<CBaseCharacterObject>();
        character->typeBits |= TYPE_MESH;
        character->SetID(id);
        std::snprintf(character->Name, sizeof(character->Name), "%s", name);
        // The script class links the character to the handlers that a test defines on CActor. The
        // class words set below decide how the cutscene treats it: with none, a character that has
        // no part is disabled.
        CTextProperty::AssignText(character->LUA_class, "CActor");
        CTextProperty::AssignText(character->CurrentClass, classWords);
        Link(character.get());
        // Filed on the Characters list as the template's factory files it.
        AddToCharactersList(manager, character.get());
        return character;
    }

    void Link(CBaseObject* object)
    {
        object->belongsTo = &root;
        // Appends at the tail. The old last object is needed for the back link and for choosing
        // which pointer to fill, the last object's next or the root's first, so objlast moves only
        // at the end. Under an empty root the object becomes both first and last, with a null
        // prev.
        object->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = object;
        root.objlast = object;
    }

    // A speech line spoken by the named actor.
    void AddLine(CCutscene& cutscene, const char* actor)
    {
        auto speech = std::make_unique<CCutsceneActionSpeech>(&cutscene);
        // The name is written straight into the field, and no character has to exist under it. The
        // lookup happens later, in CollectActors.
        std::snprintf(speech->ActorName, sizeof(speech->ActorName), "%s", actor);
        cutscene.AddAction(std::move(speech));
    }
};

TEST_F(CutsceneSceneTest, TheSceneIsHeldWhileTheCutscenePlays)
{
    // The class has to be registered before the script below, which adds functions to its table.
    gLua.RegisterClass("CActor", "CBaseObject");
    Run("events = '' "
        "function CActor:OnCutsceneBegin() events = events .. 'begin ' end "
        "function CActor:OnCutsceneEnd() events = events .. 'end ' end");
    auto anna = MakeCharacter(10, "Anna");
    auto guard = MakeCharacter(11, "Guard");
    auto extra = MakeCharacter(12, "Extra", "EnableInCutscene");
    auto ghost = MakeCharacter(13, "Ghost", "CutsceneOnly");
    // The ghost starts out disabled, so being enabled during the cutscene and disabled again
    // afterwards are both real changes.
    ghost->TotalDisable(true, true);
    auto player = MakeCharacter(14, "Player");
    anna->RememberedAnimations[0] = 4;
    anna->RememberedAnimations[1] = 7;
    guard->RememberedAnimations[0] = 4;
    AddToPlayerCharactersList(manager, player.get());
    // Player and guard both get blend value 1, where 0 is fully visible. At the end only the
    // player's is set back to 0, which shows that the reset is meant for the player alone.
    player->BlendObject(0.0f, 1.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
    guard->BlendObject(0.0f, 1.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
    auto sword = std::make_unique<CWeaponObject>();
    player->SetCurrentWeapon(sword.get());

    CCutscene cutscene;
    AddLine(cutscene, "Anna");
    AddLine(cutscene, "Ghost");
    AddLine(cutscene, "Player");
    AddLine(cutscene, "Anna");
    // Five lines give three actors: the second "Anna" is a repeat, and "anna" in small letters
    // matches no character.
    AddLine(cutscene, "anna");
    cutscene.CollectActors();
    ASSERT_EQ(cutscene.GetActors().size(), 3u) << "each named actor once, names compared exactly";

    cutscene.PrepareScene();
    // The count is one word for each of the five characters. Those without a part and the ghost
    // that began disabled hear it too.
    EXPECT_EQ(GlobalText("events"), "begin begin begin begin begin ") << "every character hears the start";
    EXPECT_TRUE(anna->IsInCutscene());
    EXPECT_FALSE(anna->IsTotallyDisabled()) << "an actor plays";
    EXPECT_TRUE(guard->IsTotallyDisabled()) << "a character without a part is disabled";
    EXPECT_TRUE(guard->IsHidden());
    EXPECT_FALSE(extra->IsTotallyDisabled()) << "unless its class keeps it";
    EXPECT_FALSE(ghost->IsTotallyDisabled()) << "a cutscene-only actor is enabled";
    EXPECT_EQ(player->GetCurrentWeapon(), nullptr) << "the player holsters the weapon";
    EXPECT_EQ(anna->RememberedAnimations[0], -1) << "an actor chooses its animations afresh";
    EXPECT_EQ(anna->RememberedAnimations[1], -1);
    EXPECT_EQ(guard->RememberedAnimations[0], 4) << "a character without a part keeps its choice";

    // The record is emptied so that the next check counts only the end events.
    Run("events = ''");
    cutscene.EndScene();
    EXPECT_EQ(GlobalText("events"), "end end end end end ");
    EXPECT_FALSE(anna->IsInCutscene());
    EXPECT_FALSE(guard->IsTotallyDisabled());
    EXPECT_FALSE(guard->IsHidden()) << "shown again";
    EXPECT_TRUE(ghost->IsTotallyDisabled()) << "the cutscene-only actor is disabled again";
    EXPECT_EQ(player->GetCurrentWeapon(), sword.get()) << "the weapon comes back";
    EXPECT_EQ(player->GetBlendValue(0), 0.0f) << "the player is fully visible again";
    EXPECT_EQ(guard->GetBlendValue(0), 1.0f) << "other characters keep their blend";
    // The sword was declared after the player and is destroyed first, so the player must let go of
    // it here or it would be left with a dangling pointer.
    player->SetCurrentWeapon(nullptr);
}

TEST_F(CutsceneSceneTest, ADeletedActorIsPassedOver)
{
    gLua.RegisterClass("CActor", "CBaseObject");
    auto anna = MakeCharacter(10, "Anna");
    auto guard = MakeCharacter(11, "Guard");
    CCutscene cutscene;
    AddLine(cutscene, "Anna");
    cutscene.CollectActors();
    cutscene.PrepareScene();
    // A script deletes both while the cutscene plays.
    CCutscene::RemoveFromDisableList(guard.get());
    anna.reset();
    // The entry stays in the list and only its reference turns null, so index 0 is still valid and
    // EndScene has to skip it.
    EXPECT_EQ(cutscene.GetActors()[0].Get(), nullptr);
    cutscene.EndScene();
    EXPECT_TRUE(guard->IsTotallyDisabled()) << "taken off the disable list, it is not touched";
    // The cutscene will not bring the guard back any more, so the test enables it again itself.
    guard->TotalDisable(false, true);
}

TEST_F(CutsceneSceneTest, EditingPutsTheTargetsBackAndClearsTheEffects)
{
    std::vector<std::string> resets;
    CCutscene cutscene(true);
    cutscene.AddAction(std::make_unique<ResettingAction>(&cutscene, "ready", resets));
    auto disabled = std::make_unique<ResettingAction>(&cutscene, "disabled", resets);
    // This action is ready but not enabled, and the next is enabled but not ready. Each fails one
    // of the two conditions, so neither can stand in for the other.
    disabled->Enabled = 0;
    cutscene.AddAction(std::move(disabled));
    auto unresolved = std::make_unique<ResettingAction>(&cutscene, "unresolved", resets);
    unresolved->Ready = 0;
    cutscene.AddAction(std::move(unresolved));
    SceneEffects(manager).AddToSpecialEffectsList(new CSpecialEffect());
    SceneEffects(manager).AddToSpecialEffectsList(new CSpecialEffect());
    // The counter is read after the setup, so the later comparisons measure only what
    // ResetActionTargets does.
    const int32_t generation = GetAnimationGeneration();

    // The game leaves targets and effects to the actions.
    cutscene.ResetActionTargets();
    EXPECT_TRUE(resets.empty());
    EXPECT_NE(SceneEffects(manager).SpecialEffects_first, nullptr);
    EXPECT_EQ(GetAnimationGeneration(), generation);

    // The same call is made again with nothing changed but the mode. The mode goes back to 0 right
    // after it, because gLua is shared and the following checks and tests expect the game's mode.
    gLua.Mode = 1;
    cutscene.ResetActionTargets();
    gLua.Mode = 0;
    EXPECT_EQ(resets, std::vector<std::string>{"ready"}) << "only enabled and ready actions";
    EXPECT_EQ(SceneEffects(manager).SpecialEffects_first, nullptr) << "every special effect is deleted";
    EXPECT_EQ(GetAnimationGeneration(), generation + 1) << "every mixer evaluates again";
}

TEST_F(CutsceneSceneTest, ListedCharactersRememberWhereTheyStoodAndHandlersMayDeleteOthers)
{
    gLua.RegisterClass("CActor", "CBaseObject");
    auto anna = MakeCharacter(10, "Anna");
    // Bert and Carl keep playing through their class words, while Anna has none and is disabled.
    // That difference decides the order of the end events below.
    auto bert = MakeCharacter(11, "Bert", "EnableInCutscene");
    auto carl = MakeCharacter(12, "Carl", "EnableInCutscene");
    auto stray = std::make_unique<CBaseCharacterObject>();
    stray->typeBits |= TYPE_MESH;
    CTextProperty::AssignText(stray->CurrentClass, "EnableInCutscene");
    Link(stray.get());
    anna->Position.x = 5.0f;
    bert->Position.z = -7.0f;
    // The stored start positions are given values unlike the real ones, so a copy that was not
    // made shows up, as does one wrongly made for the stray.
    anna->CutsceneStartPosition = CVector3(1.0f, 1.0f, 1.0f);
    stray->CutsceneStartPosition = CVector3(9.0f, 9.0f, 9.0f);

    // Anna's handler deletes Carl, who comes after her on the list.
    static std::unique_ptr<CBaseCharacterObject>* gCarl = nullptr;
    // A lambda passed to Lua as a plain function cannot capture locals, so it reaches Carl through
    // this static pointer. The assignment is separate because a static's initializer runs only
    // once.
    gCarl = &carl;
    lua_pushcfunction(L(),
                      [](lua_State*) -> int
                      {
                          gCarl->reset();
                          return 0;
                      });
    lua_setglobal(L(), "DeleteCarl");
    Run("heard = '' "
        "function CActor:OnCutsceneBegin() heard = heard .. self.Name .. ' ' "
        "  if self.Name == 'Anna' then DeleteCarl() end end "
        "function CActor:OnCutsceneEnd() heard = heard .. 'end ' .. self.Name .. ' ' end");
    // The stray has the same handlers as the others, so its silence comes from being off the
    // Characters list and not from a missing script class.
    CTextProperty::AssignText(stray->LUA_class, "CActor");

    CCutscene cutscene;
    // Anna's handler deletes Carl while the characters are still being told of the start. The walk
    // must not keep a pointer to the next character across a handler call, or it would go on into
    // freed memory.
    cutscene.PrepareScene();
    EXPECT_EQ(carl, nullptr);
    EXPECT_EQ(GlobalText("heard"), "Anna Bert ") << "Carl went before his turn; off the list is not told";
    EXPECT_EQ(anna->CutsceneStartPosition.x, 5.0f);
    EXPECT_EQ(bert->CutsceneStartPosition.z, -7.0f);
    EXPECT_EQ(stray->CutsceneStartPosition.x, 9.0f) << "a character off the list is left alone";

    Run("heard = ''");
    cutscene.EndScene();
    // Being disabled took Anna off the list, and being enabled again put her back at its tail,
    // behind Bert. For her to be heard here at all, she must be enabled before the end is
    // announced.
    EXPECT_EQ(GlobalText("heard"), "end Bert end Anna ")
        << "Anna, disabled while the cutscene played, is back on the list at its end";
}

TEST_F(CutsceneSceneTest, ADisabledCharacterLeavesTheDisableListWhenItGoes)
{
    gLua.RegisterClass("CActor", "CBaseObject");
    auto guard = MakeCharacter(11, "Guard");
    auto cook = MakeCharacter(12, "Cook");
    CCutscene cutscene;
    cutscene.PrepareScene();
    ASSERT_TRUE(guard->IsTotallyDisabled());
    ASSERT_TRUE(cook->IsTotallyDisabled());
    // Deleted while disabled: the cutscene's end brings back only the one still there.
    guard.reset();
    // The guard must have left the disable list when it was deleted. Otherwise this call would
    // enable an object that no longer exists.
    cutscene.EndScene();
    EXPECT_FALSE(cook->IsTotallyDisabled());
}

// The owner deletes the cutscene from a handler of its start, of its end, or of an action's
// begin. The player stops touching the cutscene there; an end already under way still
// gives the whole scene back.
TEST_F(CutsceneSceneTest, TheOwnerMayDeleteTheCutsceneFromItsEvents)
{
    using cutscenescenetest::gOwned;
    gLua.RegisterClass("CActor", "CBaseObject");
    lua_register(L(), "endCutscene", &cutscenescenetest::EndCutscene);
    enum class Stage
    {
        Start,
        End,
        ActionBegin
    };
    struct Case
    {
        Stage stage;
        const char* handlers;
    };
    const Case cases[] = {
        {Stage::Start, "function CActor:OnCutsceneBegin() begins = begins + 1 endCutscene() end"},
        {Stage::End, "function CActor:OnCutsceneEnd() ends = ends + 1 endCutscene() end"},
        {Stage::ActionBegin, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.stage));
        // Each round defines both plain handlers anew and zeroes the counters, which removes the
        // deleting handler of the round before. The case's own script then replaces at most one of
        // them.
        Run("begins = 0 ends = 0 later = 'no' "
            "function CActor:OnCutsceneBegin() begins = begins + 1 end "
            "function CActor:OnCutsceneEnd() ends = ends + 1 end");
        Run(c.handlers);
        auto anna = MakeCharacter(10, "Anna");
        auto guard = MakeCharacter(11, "Guard");
        auto player = MakeCharacter(14, "Player");
        AddToPlayerCharactersList(manager, player.get());
        auto sword = std::make_unique<CWeaponObject>();
        player->SetCurrentWeapon(sword.get());
        gOwned = std::make_unique<CCutscene>();
        AddLine(*gOwned, "Anna");
        AddLine(*gOwned, "Player");
        gOwned->CollectActors();

        switch (c.stage)
        {
        case Stage::Start:
            // The cutscene is deleted inside its own method, at the first character's handler.
            // Three characters are listed but begins stays at 1, because the remaining ones are
            // not told.
            gOwned->PrepareScene();
            EXPECT_EQ(gOwned, nullptr);
            EXPECT_EQ(GlobalText("begins"), "1") << "no character hears the start of a deleted cutscene";
            EXPECT_FALSE(guard->IsTotallyDisabled()) << "a deleted cutscene disables nobody";
            EXPECT_FALSE(guard->IsHidden());
            break;
        case Stage::End:
            gOwned->PrepareScene();
            ASSERT_NE(gOwned, nullptr);
            ASSERT_TRUE(guard->IsTotallyDisabled());
            // The first handler deletes the cutscene, and the call still has to finish its work
            // without touching the object. All three characters are told, and the later
            // endCutscene calls find an empty pointer, so ends reaches 3 does no harm.
            gOwned->EndScene();
            EXPECT_EQ(gOwned, nullptr);
            EXPECT_EQ(GlobalText("ends"), "3") << "every character hears the end";
            EXPECT_FALSE(guard->IsTotallyDisabled()) << "the scene is given back";
            EXPECT_FALSE(anna->IsInCutscene());
            EXPECT_FALSE(player->IsInCutscene());
            EXPECT_EQ(player->GetCurrentWeapon(), sword.get()) << "the weapon comes back";
            break;
        case Stage::ActionBegin:
        {
            auto ending = std::make_unique<CCutsceneActionLuaScript>(gOwned.get());
            ending->SetScript("endCutscene()");
            // No targets are resolved here, so the actions are marked ready by hand. Otherwise
            // they might not begin at all, and "later" would stay at 'no' for the wrong reason.
            ending->Ready = 1;
            gOwned->AddAction(std::move(ending));
            auto later = std::make_unique<CCutsceneActionLuaScript>(gOwned.get());
            later->SetScript("later = 'yes'");
            later->Ready = 1;
            gOwned->AddAction(std::move(later));
            gOwned->Start(nullptr);
            EXPECT_EQ(gOwned, nullptr);
            EXPECT_EQ(GlobalText("later"), "no") << "nothing of the deleted cutscene begins";
            break;
        }
        }
        // Does nothing when the round went as expected. If a check failed and the cutscene is
        // still there, it goes now, before the characters it refers to.
        gOwned.reset();
        player->SetCurrentWeapon(nullptr);
    }
}

// In the editing mode starting puts the targets back, which may reach a script that deletes
// the cutscene: the start stops there, and the cutscene puts the rest back once as it goes.
TEST_F(CutsceneSceneTest, PuttingATargetBackMayDeleteTheCutscene)
{
    using cutscenescenetest::gOwned;
    std::vector<std::string> resets;
    gOwned = std::make_unique<CCutscene>(true);
    // The deleting action is added first, so the second one has not yet been put back when the
    // cutscene goes.
    gOwned->AddAction(std::make_unique<cutscenescenetest::DeletingAction>(gOwned.get()));
    gOwned->AddAction(std::make_unique<ResettingAction>(gOwned.get(), "after", resets));
    gLua.Mode = 1;
    gOwned->Start(nullptr);
    gLua.Mode = 0;
    EXPECT_EQ(gOwned, nullptr);
    // A single entry shows that the second target is neither forgotten nor put back twice, once by
    // the interrupted start and once by the destruction.
    EXPECT_EQ(resets, std::vector<std::string>{"after"});
}
