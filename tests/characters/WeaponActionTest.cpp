// A player character's weapon actions: the nine made at the game start, sorted and found by
// id; the switch between them; and the reaction to the player's action input.
#include "CharacterFixture.h"
#include "CharacterGameHost.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectsBindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace weaponactiontest
{

// An action whose leaving runs what a script handler may do: delete the owner, or make the
// owner's actions afresh.
class ScriptedExitAction : public CWeaponAction
{
public:
    // Id 4 is the reload's place in the id-ordered set, so a test can put this action into the
    // reload's slot and have FindWeaponAction(AM_RELOAD) return it.
    ScriptedExitAction(CBaseCharacterObject* actionOwner, bool deleteOwner)
        : CWeaponAction(actionOwner, 4, "reload"), deletes(deleteOwner)
    {
    }
    void Exit() override
    {
        // Both branches may end this action's own life while its Exit is still on the stack, since
        // the owner holds its actions. No member may be read after either call.
        if (deletes)
            gObjectManager->DeleteObject(Owner);
        else
            Owner->CreateWeaponActions();
    }

    bool deletes;
};

} // namespace weaponactiontest

using weaponactiontest::ScriptedExitAction;

class WeaponActionTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_host.running = true;
        // The third argument marks the template as a player's. With false, CreateWeaponActions
        // makes nothing, as the NPC test shows. No movement controller is made here, so a test
        // that needs one calls UseController first.
        m_player = MakeCharacter(AddCharacterTemplate(70, "player_int", true));
        AddToPlayerCharactersList(*gObjectManager, m_player);
        m_player->CreateWeaponActions();
    }

    // Makes the controller of that id the player's current one.
    void UseController(int32_t id)
    {
        // The character owns its controllers through unique_ptr and the current one is a plain
        // pointer into that list. A second call therefore leaves the earlier controller alive and
        // keeps pointers to it valid when the vector grows.
        m_player->MovementControllers.push_back(std::make_unique<CMovementController>(m_player, id, "test"));
        m_player->CurrentMovementController = m_player->MovementControllers.back().get();
    }
    CWeaponAction* Action(int32_t id) { return m_player->FindWeaponAction(id); }
    int32_t CurrentId() const
    {
        // The ids run from 0 to 8, so -1 can't be mistaken for an action.
        return m_player->CurrentWeaponAction != nullptr ? m_player->CurrentWeaponAction->ActionId : -1;
    }

    CharacterGameHost m_host;
    CBaseCharacterObject* m_player = nullptr;

private:
};

TEST_F(WeaponActionTest, APlayerCharacterHasTheNineActionsInIdOrderWithFreeCurrent)
{
    struct Expected
    {
        const char* name;
        // A reference, because std::type_info can't be copied. The objects typeid yields live
        // until the program ends.
        const std::type_info& type;
    };
    // The row number is the expected id: row 4 is "reload", so WeaponActions[4] must be a
    // CReloadAction with ActionId 4.
    const Expected expected[] = {
        {"free", typeid(CFreeAction)},
        {"hide_weapon", typeid(CHideWeaponAction)},
        {"draw_weapon", typeid(CDrawWeaponAction)},
        {"shoot", typeid(CShootAction)},
        {"reload", typeid(CReloadAction)},
        {"throw", typeid(CThrowAction)},
        {"throwlow", typeid(CThrowLowAction)},
        {"hit", typeid(CHitAction)},
        {"megahit", typeid(CGhostRunHitAction)},
    };
    ASSERT_EQ(m_player->WeaponActions.size(), 9u);
    for (int32_t id = 0; id < 9; ++id)
    {
        const CWeaponAction* action = m_player->WeaponActions[size_t(id)].get();
        EXPECT_EQ(action->ActionId, id);
        EXPECT_STREQ(action->Name, expected[id].name);
        // This compares the exact dynamic type, so a CThrowLowAction in the slot of the plain
        // throw would fail although it is a CThrowAction too.
        EXPECT_EQ(typeid(*action), expected[id].type);
        EXPECT_EQ(action->Owner, m_player);
        EXPECT_TRUE(action->Interruptible);
        EXPECT_EQ(m_player->FindWeaponAction(id), action);
    }
    // The two ids just outside 0 to 8 must give null instead of reading past the set.
    EXPECT_EQ(m_player->FindWeaponAction(-1), nullptr);
    EXPECT_EQ(m_player->FindWeaponAction(9), nullptr);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_NE(dynamic_cast<CThrowAction*>(Action(AM_THROWLOW)), nullptr) << "the low throw is a throw";
    EXPECT_TRUE(static_cast<CReloadAction*>(Action(AM_RELOAD))->ReleaseHold);
    EXPECT_EQ(static_cast<CThrowAction*>(Action(AM_THROW))->HoldAnimation, 55);

    // A second start makes the set afresh.
    m_player->CreateWeaponActions();
    // Nine again and not eighteen: the old actions are replaced, not added to.
    EXPECT_EQ(m_player->WeaponActions.size(), 9u);
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(WeaponActionTest, AnNPCHasNoActions)
{
    CBaseCharacterObject* npc = MakeCharacter(AddCharacterTemplate(71, "npc_int", false));
    npc->CreateWeaponActions();
    // Even id 0, which is a player's free action, isn't found for an NPC, so callers have to
    // expect null.
    EXPECT_TRUE(npc->WeaponActions.empty());
    EXPECT_EQ(npc->CurrentWeaponAction, nullptr);
    EXPECT_EQ(npc->FindWeaponAction(0), nullptr);
}

TEST_F(WeaponActionTest, ChangeActionLeavesAnInterruptibleActionOrAForcedOne)
{
    struct Case
    {
        int32_t from;
        bool interruptible;
        int32_t to;
        bool force;
        int32_t current;
    };
    // An interruptible action is left, a non-interruptible one stays unless forced, and the last
    // two rows show that force has limits: id 42 names no action, and a change to the current
    // action isn't a change.
    const Case cases[] = {
        {AM_FREE, true, AM_RELOAD, false, AM_RELOAD},  {AM_RELOAD, false, AM_FREE, false, AM_RELOAD},
        {AM_RELOAD, false, AM_FREE, true, AM_FREE},    {AM_FREE, true, 42, true, AM_FREE},
        {AM_ATTACK, true, AM_ATTACK, true, AM_ATTACK},
    };
    for (const Case& c : cases)
    {
        CWeaponAction* from = Action(c.from);
        // Setting the pointer directly runs no Exit and checks no rule, so each row starts from
        // exactly the state it names.
        m_player->CurrentWeaponAction = from;
        from->Interruptible = c.interruptible;
        from->ChangeAction(c.to, c.force);
        EXPECT_EQ(CurrentId(), c.current) << c.from << " to " << c.to;
        // The action that was current is the previous one, also when it stayed.
        EXPECT_EQ(m_player->CurrentWeaponAction->PreviousAction, from);
        // Leaving runs the left action's Exit, which makes it interruptible again.
        EXPECT_EQ(from->Interruptible, c.interruptible || c.current != c.from);
        // The rows share one set of actions. Row two ends with the reload still non-interruptible,
        // and this puts the flag back before the next row.
        from->Interruptible = true;
    }
}

TEST_F(WeaponActionTest, UnderTheBlockControllerEveryRequestForcesTheFreeAction)
{
    UseController(MM_BLOCK);
    CWeaponAction* reload = Action(AM_RELOAD);
    m_player->CurrentWeaponAction = reload;
    reload->Interruptible = false;
    // Without the block controller this request would be refused, since the reload may not be left
    // and nothing forces it. Here both the target and the missing force are overruled.
    reload->ChangeAction(AM_THROW, false);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Action(AM_FREE)->PreviousAction, reload);
}

TEST_F(WeaponActionTest, TheDrawActionForgetsItsWeaponWhenLeftOrWhenTheWeaponIsDeleted)
{
    auto* draw = static_cast<CDrawWeaponAction*>(Action(AM_DRAW_WEAPON));
    // The weapon becomes a child of the root object, so it is deleted through the object manager
    // and not by a delete here.
    auto* weapon = new CWeaponObject();
    gObjectManager->rootObject->AddChild(weapon);
    draw->SetWeaponToDraw(weapon);
    EXPECT_EQ(draw->GetWeaponToDraw(), weapon);
    EXPECT_EQ(Action(AM_FREE)->GetWeaponToDraw(), nullptr) << "only the draw action queues one";
    gObjectManager->DeleteObject(weapon);
    // The local pointer dangles now, but the action's own reference has to notice the deletion and
    // give null.
    EXPECT_EQ(draw->GetWeaponToDraw(), nullptr);

    weapon = new CWeaponObject();
    gObjectManager->rootObject->AddChild(weapon);
    draw->SetWeaponToDraw(weapon);
    m_player->CurrentWeaponAction = draw;
    // This second weapon is still alive, so the null below comes from leaving the action and not
    // from a deletion.
    draw->ChangeAction(AM_FREE, false);
    EXPECT_EQ(draw->GetWeaponToDraw(), nullptr);
}

TEST_F(WeaponActionTest, ActionInputChoosesTheActionUnderAControllerThatTakesIt)
{
    struct Case
    {
        int32_t input;
        int32_t current;
    };
    // The rows start from the hide action, so AM_HIDE_WEAPON in the second column means that the
    // input left the current action alone, as for the unknown input 99. ACTION_NONE does cause a
    // change, to the free action.
    const Case cases[] = {
        {ACTION_DRAW_WEAPON, AM_DRAW_WEAPON}, {ACTION_HIDE_WEAPON, AM_HIDE_WEAPON},
        {ACTION_RELOAD, AM_RELOAD},           {ACTION_NONE, AM_FREE},
        {ACTION_PICKUP, AM_HIDE_WEAPON},      {ACTION_BLOCK, AM_HIDE_WEAPON},
        {ACTION_USE_ITEM, AM_HIDE_WEAPON},    {ACTION_DROP_ITEM, AM_HIDE_WEAPON},
        {ACTION_ACTION, AM_HIDE_WEAPON},      {99, AM_HIDE_WEAPON},
    };
    UseController(MM_RUN);
    for (const Case& c : cases)
    {
        m_player->CurrentWeaponAction = Action(AM_HIDE_WEAPON);
        m_player->CurrentWeaponAction->HandleInput(c.input);
        EXPECT_EQ(CurrentId(), c.current) << c.input;
    }

    // The free action hands its frame's input to the same reaction.
    m_player->CurrentWeaponAction = Action(AM_FREE);
    Action(AM_FREE)->Update(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_DRAW_WEAPON);

    // A draw request reaches no action that may not be left.
    Action(AM_DRAW_WEAPON)->Interruptible = false;
    Action(AM_DRAW_WEAPON)->HandleInput(ACTION_HIDE_WEAPON);
    EXPECT_EQ(CurrentId(), AM_DRAW_WEAPON);
    Action(AM_DRAW_WEAPON)->Interruptible = true;
}

TEST_F(WeaponActionTest, OutsideTheFreeCameraInputForcesTheFreeActionAndWithoutAControllerNothing)
{
    CWeaponAction* reload = Action(AM_RELOAD);
    m_player->CurrentWeaponAction = reload;
    reload->Interruptible = false;
    reload->HandleInput(ACTION_NONE);
    EXPECT_EQ(CurrentId(), AM_RELOAD) << "no controller: nothing";

    UseController(MM_RUN);
    // With the free camera off an input loses its own meaning: the draw request below ends in the
    // free action, not in the draw action.
    m_host.freeCamera = false;
    reload->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_FREE) << "forced, though the reload may not be left";

    // Under the block controller the fire keys also give up the hands.
    m_host.freeCamera = true;
    UseController(MM_BLOCK);
    m_player->CurrentWeaponAction = reload;
    reload->Interruptible = false;
    // Under MM_RUN this input leaves the current action as it is, so the change to the free action
    // comes from the block controller.
    reload->HandleInput(ACTION_ACTION);
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(WeaponActionTest, AChangeSurvivesAnExitThatDeletesTheOwnerOrRemakesItsActions)
{
    UseController(MM_RUN);
    // The actions made afresh: the new free action is current, with no previous action
    // from the old set.
    m_player->WeaponActions[AM_RELOAD] = std::make_unique<ScriptedExitAction>(m_player, false);
    m_player->CurrentWeaponAction = Action(AM_RELOAD);
    // The action this is called on may be gone when the call returns, so the checks go through
    // m_player and look the actions up again.
    m_player->CurrentWeaponAction->HandleInput(ACTION_NONE);
    ASSERT_EQ(m_player->WeaponActions.size(), 9u);
    EXPECT_EQ(m_player->CurrentWeaponAction, Action(AM_FREE));
    // The action that was left belonged to the replaced set, and a pointer to it would dangle.
    // Null is the right previous action here.
    EXPECT_EQ(m_player->CurrentWeaponAction->PreviousAction, nullptr);

    // The owner deleted while the draw request leaves the current action.
    CObjectPointer alive;
    // The object pointer turns null when its target is deleted, which lets the test ask about the
    // character after m_player has become a dangling pointer.
    alive.Attach(m_player);
    m_player->WeaponActions[AM_RELOAD] = std::make_unique<ScriptedExitAction>(m_player, true);
    m_player->CurrentWeaponAction = Action(AM_RELOAD);
    m_player->CurrentWeaponAction->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(alive.GetTarget(), nullptr);
}

TEST_F(WeaponActionTest, AControllerWithoutWeaponInputOrWithItsOwnUseOfTheKeysKeepsTheHands)
{
    // A controller that does not take weapon input forces the free action.
    UseController(MM_CLIMB);
    m_player->CurrentMovementController->enabledFlag = 0;
    CWeaponAction* hide = Action(AM_HIDE_WEAPON);
    m_player->CurrentWeaponAction = hide;
    hide->Interruptible = false;
    // The request for a reload isn't carried out, and the non-interruptible hide is left all the
    // same: the controller's refusal outranks both.
    hide->HandleInput(ACTION_RELOAD);
    EXPECT_EQ(CurrentId(), AM_FREE);

    // The target selection takes the keys: the second action key ends the selection.
    m_player->MovementControllers.push_back(std::make_unique<CSelectTargetController>(m_player));
    // The cast is sound because the controller pushed just above is the last one in the list.
    auto* selection = static_cast<CSelectTargetController*>(m_player->MovementControllers.back().get());
    m_player->CurrentMovementController = selection;
    Action(AM_FREE)->HandleInput(ACTION_SECONDACTION);
    EXPECT_EQ(selection->selectState, 5);
    Action(AM_FREE)->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_FREE);

    // The same request under MM_RUN leads from the free action to the draw action, so staying free
    // is the work of these two controllers.
    for (const int32_t id : {MM_TELEPORT, MM_GHOSTRUN})
    {
        UseController(id);
        Action(AM_FREE)->HandleInput(ACTION_DRAW_WEAPON);
        EXPECT_EQ(CurrentId(), AM_FREE) << id;
    }
}
