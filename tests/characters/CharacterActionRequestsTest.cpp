// The player character's action requests: attacks and the flags the shoot action gets,
// throws, the queries asked before throwing, switching the camera and placing, placing
// itself, crawling into and out of a tunnel, reloading and the no-ammunition range.
#include "CharacterGameHost.h"
#include "PlayerRequestFixture.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "mesh/ItemObject.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace characteractionrequeststest
{
// An NPC that notes the reloads asked of it.
class ReloadingNPC : public CBaseCharacterObject
{
public:
    bool NPCReload(const char* animationName, bool) override
    {
        reloads.push_back(animationName ? animationName : "<none>");
        return false;
    }
    std::vector<std::string> reloads;
};

// Both translations of an object's matrices.
void PlaceAt(CBaseObject& object, const CVector3& at)
{
    // The list holds pointers, so the object's own matrices are written and not copies. Just the
    // translation row changes, so a rotation set earlier survives. Both matrices get the same
    // position because the code under test may read either of them.
    for (Matrix* matrix : {&object.locationMatrix, &object.renderMatrix})
    {
        matrix->m[3][0] = at.x;
        matrix->m[3][1] = at.y;
        matrix->m[3][2] = at.z;
    }
}
} // namespace characteractionrequeststest

using characteractionrequeststest::PlaceAt;
using characteractionrequeststest::ReloadingNPC;

// Each test starts with the player in the free action, the gun in hand and an empty call log. The
// Lua handlers append to `calls`, and Calls() hands that text over and empties it, so every
// comparison covers just what happened since the previous read.
class CharacterActionRequestsTest : public PlayerRequestFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes first, then the scene with its CActor class,
        // and then the chunk that writes handlers into that class. The chunk indexes CActor, so it
        // would fail if the class did not exist yet.
        PlayerRequestFixture::SetUp();
        MakeScene("CActor");
        // Handlers note their name and argument in `calls`; the handler named by doom deletes
        // the object doomId.
        Run("calls = '' doom = '' "
            "function doomed(name) if doom == name then destroy(doomId) end end "
            "for _, name in ipairs({'OnStartingAttack', 'StartLoadSound', 'OnStartingHitAttack'}) do "
            "CActor[name] = function(self, v) calls = calls .. name .. ' ' .. tostring(v) .. ';' "
            "doomed(name) "
            "end end "
            "for _, name in ipairs({'ChangeMovementController', 'UnBlockInventory'}) do "
            "CActor[name] = function(self) doomed(name) end end "
            "for _, name in ipairs({'TunnelJumpInBegin', 'TunnelJumpOutBegin'}) do "
            "CActor[name] = function(self, v) calls = calls .. name .. ' ' .. (v and v:GetId() or 'nil') .. "
            "';' "
            "end end");
        // The gun is the player's current weapon before any request is made. The log is emptied
        // last, so whatever equipping the gun reported can't leak into the first comparison of a
        // test.
        m_gunTemplate = AddWeaponTemplate(90, "gun_int", 1, 1, false);
        m_gun = Place(new CWeaponObject(), m_gunTemplate, m_player, "Gun");
        m_player->SetCurrentWeapon(m_gun);
        ASSERT_EQ(m_player->GetCurrentWeapon(), m_gun);
        ASSERT_TRUE(m_player->TestActionCtrl(AM_FREE));
        Calls();
    }

    // Puts the player into an action by assigning the pointer, not by a request, so the current
    // action's Interruptible flag can't refuse it. The action is returned so that a caller can set
    // that flag in the same statement.
    CWeaponAction* Act(int32_t id)
    {
        m_player->CurrentWeaponAction = m_player->FindWeaponAction(id);
        return m_player->CurrentWeaponAction;
    }

    // The cast gives null if the attack action is missing or of another type. Callers use the
    // result at once, so a player with a CShootAction under AM_ATTACK is a precondition.
    CShootAction* Shoot() { return dynamic_cast<CShootAction*>(m_player->FindWeaponAction(AM_ATTACK)); }

    // Tests change Autorepeat, NA_Range and Ammo_types here to alter how the gun behaves. The
    // template outlives a single table row, so a row that depends on one of these values has to
    // set it itself.
    CWeaponTemplate* m_gunTemplate = nullptr;
    CWeaponObject* m_gun = nullptr;
};

// The expected flags are sums: 1 for a primary attack, 2 for a secondary one, and 8 more when an
// autorepeat weapon attacks again out of AM_ATTACK. So a repeated secondary gives 2 + 8 = 10 and a
// repeated primary 1 + 8 = 9. Coming from a reload the 8 is not added, even with autorepeat.
// StartLoadSound follows just the secondary attacks without the 8.
TEST_F(CharacterActionRequestsTest, ANormalAttackStoresItsFlagsInTheShootAction)
{
    struct Case
    {
        const char* what;
        int32_t kind;
        // The action the player is in when the request arrives. It decides whether the attack
        // counts as a repetition, which is why the same kind can give different flags in different
        // rows.
        int32_t from;
        bool autorepeat;
        int32_t flags;
        const char* calls;
    };
    const Case cases[] = {
        {"secondary", 0, AM_FREE, false, 2, "OnStartingAttack nil;StartLoadSound nil;"},
        {"primary", 1, AM_FREE, true, 1, "OnStartingAttack 1;"},
        {"any other kind is secondary", 2, AM_FREE, false, 2, "OnStartingAttack nil;StartLoadSound nil;"},
        {"secondary again, autorepeat", 0, AM_ATTACK, true, 10, "OnStartingAttack nil;"},
        {"primary again, autorepeat", 1, AM_ATTACK, true, 9, "OnStartingAttack 1;"},
        {"secondary again, single shots", 0, AM_ATTACK, false, 2, "OnStartingAttack nil;StartLoadSound nil;"},
        {"after a reload, autorepeat", 0, AM_RELOAD, true, 2, "OnStartingAttack nil;StartLoadSound nil;"},
    };
    for (const Case& c : cases)
    {
        m_gunTemplate->Autorepeat = c.autorepeat ? 1 : 0;
        // The starting action must allow interruption, otherwise the request would be refused and
        // the row would say nothing about the flags.
        Act(c.from)->Interruptible = true;
        // 0x40 occurs in no expected value, so it shows that the request replaces the flags and
        // does not add to them: merging it with a secondary attack would leave 0x42 instead of 2.
        Shoot()->ShotFlags = 0x40;
        m_player->RequestNormalAttack(c.kind);
        EXPECT_TRUE(m_player->TestActionCtrl(AM_ATTACK)) << c.what;
        EXPECT_EQ(Shoot()->ShotFlags, c.flags) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
    }
}

// Three obstacles are tried in turn: a locked action, the player block and missing weapon actions.
// In each the request must leave no trace, so neither the stored flags nor the script log may
// change, not just the current action.
TEST_F(CharacterActionRequestsTest, AnAttackThatCannotStartChangesNothing)
{
    // An action that may not be interrupted.
    Act(AM_RELOAD)->Interruptible = false;
    // A marker value that a started attack would overwrite. It is checked after the first two
    // obstacles, so flags written before the change of action was accepted would be noticed.
    Shoot()->ShotFlags = 0x40;
    m_player->RequestNormalAttack(0);
    m_player->RequestHitAttack(1);
    EXPECT_TRUE(m_player->TestActionCtrl(AM_RELOAD));
    EXPECT_EQ(Shoot()->ShotFlags, 0x40);
    // Unlocks the reload action again, so that the next refusals can be put down to the player
    // block alone.
    m_player->FindWeaponAction(AM_RELOAD)->Interruptible = true;

    // Under the player block every change becomes the free action.
    Act(AM_FREE);
    // The player is already in the free action, so a request turned into the free action looks
    // like no change at all. The untouched 0x40 is what shows that the shoot action was not
    // prepared on the way.
    Use(MM_BLOCK);
    m_player->RequestNormalAttack(0);
    m_player->RequestHitAttack(0);
    EXPECT_TRUE(m_player->TestActionCtrl(AM_FREE));
    EXPECT_EQ(Shoot()->ShotFlags, 0x40);

    // Without weapon actions.
    m_player->CurrentWeaponAction = nullptr;
    m_player->RequestNormalAttack(1);
    m_player->RequestHitAttack(1);
    EXPECT_EQ(m_player->CurrentWeaponAction, nullptr);
    // The log has not been read since SetUp, so this one comparison covers all six requests above.
    EXPECT_EQ(Calls(), "");
}

// The kind 1 reaches the script as 1, while the default argument arrives as nil. The player goes
// back to the free action in between so that the second blow starts from the same state as the
// first. Reading the log once at the end also checks the order of the two calls.
TEST_F(CharacterActionRequestsTest, AHitAttackTellsTheScriptsItsKind)
{
    m_player->RequestHitAttack(1);
    EXPECT_TRUE(m_player->TestActionCtrl(AM_HIT));
    Act(AM_FREE);
    m_player->RequestHitAttack();
    EXPECT_TRUE(m_player->TestActionCtrl(AM_HIT));
    EXPECT_EQ(Calls(), "OnStartingHitAttack 1;OnStartingHitAttack nil;");
}

TEST_F(CharacterActionRequestsTest, AThrowTakesItsObjectUnlessOneIsAlreadyThrown)
{
    CItemObject* stone = Place(new CItemObject(), AddItemTemplate(95, "stone_int"), nullptr, "Stone");
    // The high and the low throw are separate actions, each with its own ThrownObject. Both are
    // looked at in every row, so an object handed to the wrong one would show.
    auto* high = dynamic_cast<CThrowAction*>(m_player->FindWeaponAction(AM_THROW));
    auto* low = dynamic_cast<CThrowAction*>(m_player->FindWeaponAction(AM_THROWLOW));
    struct Case
    {
        const char* what;
        int32_t from;
        bool withObject;
        bool low;
        int32_t current;
        // The action that should hold the stone afterwards. Null matches neither action, so such a
        // row expects both pointers to be empty.
        CThrowAction* taker;
    };
    const Case cases[] = {
        {"no object", AM_FREE, false, false, AM_FREE, nullptr},
        {"high", AM_FREE, true, false, AM_THROW, high},
        {"low", AM_FREE, true, true, AM_THROWLOW, low},
        {"during a throw", AM_THROW, true, true, AM_THROW, nullptr},
        {"during a low throw", AM_THROWLOW, true, false, AM_THROWLOW, nullptr},
    };
    for (const Case& c : cases)
    {
        // The stone stays attached after a successful row. Without detaching it from both actions
        // the row "low" would still find it in the high throw, where it expects nothing.
        high->ThrownObject.Detach();
        low->ThrownObject.Detach();
        Act(c.from);
        // The rows that start during a throw ask for the other height. The running throw must
        // neither change its height nor pick up the new object, so the current action stays and
        // both pointers remain empty.
        m_player->ThrowObject(c.withObject ? stone : nullptr, c.low);
        EXPECT_TRUE(m_player->TestActionCtrl(c.current)) << c.what;
        EXPECT_EQ(high->ThrownObject.GetTarget(), c.taker == high ? stone : nullptr) << c.what;
        EXPECT_EQ(low->ThrownObject.GetTarget(), c.taker == low ? stone : nullptr) << c.what;
    }

    Act(AM_FREE);
    // RequestThrowObject starts the high throw without being given an object, whereas ThrowObject
    // with a null object stays in the free action.
    m_player->RequestThrowObject();
    EXPECT_TRUE(m_player->TestActionCtrl(AM_THROW));
    Act(AM_FREE);
    // This step comes last because the controller is not put back afterwards, and nothing after it
    // may rely on one.
    m_player->CurrentMovementController = nullptr;
    m_player->RequestThrowObject();
    EXPECT_TRUE(m_player->TestActionCtrl(AM_FREE)) << "only with a current controller";
}

// Three queries with overlapping but different conditions are compared side by side. In these rows
// an action other than AM_FREE refuses all of them, whatever the controller. Without a controller
// just the throw is refused, and a fence still allows placing. On a wall the answer depends on
// stance and pose together: pose 109 allows a throw when standing but not when crouched.
TEST_F(CharacterActionRequestsTest, TheQueriesBeforeAThrowACameraSwitchOrAPlacing)
{
    constexpr int32_t kNone = 0;
    constexpr int32_t kStand = CWallWalkController::kStanding;
    constexpr int32_t kCrouch = CWallWalkController::kCrouched;
    struct Case
    {
        const char* what;
        int32_t controller;
        int32_t stance;
        // The wall controller's animationId. Poses that allow a throw don't all allow the camera:
        // standing, 105 and 103 allow just the throw, while 108, 109 and 187 allow both. Placing
        // has a pose of its own for each stance, 107 standing and 126 crouched.
        int32_t pose;
        int32_t action;
        bool allowThrow, camera, place;
    };
    const Case cases[] = {
        {"no controller", kNone, 0, 0, AM_FREE, false, true, true},
        {"run", MM_RUN, 0, 0, AM_FREE, true, true, true},
        {"sneak", MM_SNEAK, 0, 0, AM_FREE, true, true, true},
        {"shooting", MM_WALK, 0, 0, AM_ATTACK, false, false, false},
        {"no controller, reloading", kNone, 0, 0, AM_RELOAD, false, false, false},
        {"fence", MM_FENCE, 0, 0, AM_FREE, false, false, true},
        {"lean", MM_LEAN, 0, 0, AM_FREE, false, false, false},
        {"wall 109", MM_WALL_WALK, kStand, 109, AM_FREE, true, true, false},
        {"wall 105", MM_WALL_WALK, kStand, 105, AM_FREE, true, false, false},
        {"wall 103", MM_WALL_WALK, kStand, 103, AM_FREE, true, false, false},
        {"wall 108", MM_WALL_WALK, kStand, 108, AM_FREE, true, true, false},
        {"wall 187", MM_WALL_WALK, kStand, 187, AM_FREE, true, true, false},
        {"wall 107", MM_WALL_WALK, kStand, 107, AM_FREE, false, false, true},
        {"wall 126 standing", MM_WALL_WALK, kStand, 126, AM_FREE, false, false, false},
        {"wall 111 crouched", MM_WALL_WALK, kCrouch, 111, AM_FREE, true, true, false},
        {"wall 124 crouched", MM_WALL_WALK, kCrouch, 124, AM_FREE, true, false, false},
        {"wall 122 crouched", MM_WALL_WALK, kCrouch, 122, AM_FREE, true, false, false},
        {"wall 110 crouched", MM_WALL_WALK, kCrouch, 110, AM_FREE, true, true, false},
        {"wall 187 crouched", MM_WALL_WALK, kCrouch, 187, AM_FREE, true, true, false},
        {"wall 126 crouched", MM_WALL_WALK, kCrouch, 126, AM_FREE, false, false, true},
        {"wall 109 crouched", MM_WALL_WALK, kCrouch, 109, AM_FREE, false, false, false},
        {"wall 107 crouched", MM_WALL_WALK, kCrouch, 107, AM_FREE, false, false, false},
        {"wall 109, other stance", MM_WALL_WALK, 0, 109, AM_FREE, true, true, false},
        {"wall 109, shooting", MM_WALL_WALK, kStand, 109, AM_ATTACK, false, false, false},
    };
    for (const Case& c : cases)
    {
        Use(c.controller);
        // The wall controller is fetched by its kind, so it is written even while another
        // controller is current. Setting both fields after Use makes the row's values the ones the
        // queries see, and the zeros of the other rows wipe out what a wall row left.
        if (auto* wall = Controller<CWallWalkController>(MM_WALL_WALK))
        {
            wall->stance = c.stance;
            wall->animationId = c.pose;
        }
        Act(c.action);
        EXPECT_EQ(m_player->AllowThrowObject(), c.allowThrow) << c.what;
        EXPECT_EQ(m_player->CanSwitchToGoogleCamera(), c.camera) << c.what;
        EXPECT_EQ(m_player->CanPlaceObject(), c.place) << c.what;
    }
    // Running with free hands allowed all three in the table above, so these refusals come from
    // the missing weapon action alone.
    m_player->CurrentWeaponAction = nullptr;
    Use(MM_RUN);
    EXPECT_FALSE(m_player->AllowThrowObject()) << "without weapon actions";
    EXPECT_FALSE(m_player->CanSwitchToGoogleCamera());
    EXPECT_FALSE(m_player->CanPlaceObject());
}

// PlaceObject answers true just when it switches to the low placing controller. On a wall or a
// fence the object is handed to the current controller, which stays current, and the answer is
// false. A false answer therefore does not mean that the object was left alone.
TEST_F(CharacterActionRequestsTest, PlacingSwitchesToTheLowPlacingOrLeavesItToTheController)
{
    CItemObject* mine = Place(new CItemObject(), AddItemTemplate(96, "mine_int"), nullptr, "Mine");
    auto* wall = Controller<CWallWalkController>(MM_WALL_WALK);
    auto* fence = Controller<CFenceController>(MM_FENCE);
    auto* low = Controller<CPlaceObjectController>(MM_PLACEOBJECTLOW);
    struct Case
    {
        const char* what;
        int32_t controller;
        bool withObject;
        int32_t action;
        bool answer;
        int32_t current;
        // Points at the pointer inside the controller that should hold the mine afterwards. Null
        // matches none of the three, so such a row expects all of them to stay empty.
        CObjectPointer* taker;
    };
    const Case cases[] = {
        {"no object", MM_RUN, false, AM_FREE, false, MM_RUN, nullptr},
        {"hands busy", MM_RUN, true, AM_ATTACK, false, MM_RUN, nullptr},
        {"no controller", 0, true, AM_FREE, false, 0, nullptr},
        {"wall", MM_WALL_WALK, true, AM_FREE, false, MM_WALL_WALK, &wall->placedObject},
        {"fence", MM_FENCE, true, AM_FREE, false, MM_FENCE, &fence->placedObject},
        {"lean", MM_LEAN, true, AM_FREE, false, MM_LEAN, nullptr},
        {"run", MM_RUN, true, AM_FREE, true, MM_PLACEOBJECTLOW, &low->placedObject},
        {"sneak", MM_SNEAK, true, AM_FREE, true, MM_PLACEOBJECTLOW, &low->placedObject},
    };
    for (const Case& c : cases)
    {
        // A mine taken in one row stays with its controller. All three pointers are cleared first
        // so that each row sees just its own result.
        for (CObjectPointer* placed : {&wall->placedObject, &fence->placedObject, &low->placedObject})
            placed->Detach();
        Use(c.controller);
        Act(c.action);
        EXPECT_EQ(m_player->PlaceObject(c.withObject ? mine : nullptr), c.answer) << c.what;
        // The mode is compared even where no controller is current, and then reads 0. So the row
        // without a controller also shows that the request does not create one.
        EXPECT_EQ(m_player->GetActualMovementMode(), c.current) << c.what;
        for (CObjectPointer* placed : {&wall->placedObject, &fence->placedObject, &low->placedObject})
            EXPECT_EQ(placed->GetTarget(), placed == c.taker ? mine : nullptr) << c.what;
    }

    // A refused switch places nothing: the first-person camera allows only the basic kinds.
    CharacterGameHost host;
    // From here on the host reports the first-person camera. The same run, object and free hands
    // were accepted in the table, so the camera is the one thing that changed.
    host.firstPersonCamera = true;
    Use(MM_RUN);
    // The row "sneak" left the mine in this controller, so it has to be detached or the last check
    // would find the old object.
    low->placedObject.Detach();
    EXPECT_FALSE(m_player->PlaceObject(mine));
    EXPECT_TRUE(m_player->TestMovementCtrl(MM_RUN));
    EXPECT_EQ(low->placedObject.GetTarget(), nullptr);
}

// The target is found in the tunnel's own frame, along the direction its matrix turns towards +x.
// For the short variant the distance is 5 x 3 tiles = 15, less twice the clear width 2, so 11, and
// the target lies at 100 + 11 = 111. The long variant ends at 110.
TEST_F(CharacterActionRequestsTest, CrawlingIntoATunnelStartsInFrontOfIt)
{
    // The tunnel faces +x; its box is 10 x 10 x 2, so its clear width is 2.
    CMeshObject* tunnel = MakeMesh(m_plain);
    tunnel->locationMatrix = Matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 5, 50, 1);
    // The two matrices must agree, because the position may be taken from either.
    tunnel->renderMatrix = tunnel->locationMatrix;
    m_template->XZ_tiles = 3.0f;
    // The player differs from the tunnel on every axis (90, 7, 40 against 100, 5, 50). A target of
    // y = 7 and z = 50 therefore shows that the height comes from the player and the line from the
    // tunnel.
    PlaceAt(*m_player, CVector3(90.0f, 7.0f, 40.0f));
    auto* mover = Controller<CMoveToPointController>(MM_TOPOINT);
    struct Case
    {
        const char* what;
        const char* variant;
        float x;
        // The expected tunnelVariant: 0 when no text was given, 1 for "long". It travels with the
        // mover, so the choice is still known when the player arrives.
        uint8_t mark;
    };
    const Case cases[] = {
        {"short: 5 x 3 tiles less twice the width", nullptr, 111.0f, 0},
        {"long", "long", 110.0f, 1},
        {"an empty text is the long variant", "", 110.0f, 1},
    };
    for (const Case& c : cases)
    {
        // The previous row left the player moving to a point with its weapon put away. Both are
        // restored before each request, and the log is emptied after equipping so that just the
        // request's own calls are compared.
        Use(MM_WALK);
        m_player->SetCurrentWeapon(m_gun);
        ASSERT_EQ(m_player->GetCurrentWeapon(), m_gun);
        Calls();
        m_player->TunnelOperate(tunnel, c.variant);
        // The mover's fields describe this request just while the move is running, so the row
        // stops here if the move did not start.
        ASSERT_TRUE(m_player->IsPlayerMoving()) << c.what;
        EXPECT_FLOAT_EQ(mover->target.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(mover->target.y, 7.0f) << c.what << ": at the character's height";
        EXPECT_FLOAT_EQ(mover->target.z, 50.0f) << c.what;
        EXPECT_EQ(mover->modeId, MM_WALK) << c.what << ": the way it moved before";
        EXPECT_EQ(mover->arrivedId, MM_TUNEL_JUMP_IN) << c.what;
        // What follows the arrival is chosen by arrivedId and not by a callback, so none may be
        // left behind.
        EXPECT_EQ(mover->GetArrivalCallback(), nullptr) << c.what;
        EXPECT_EQ(mover->tunnelObject.GetTarget(), tunnel) << c.what;
        EXPECT_EQ(mover->tunnelVariant, c.mark) << c.what;
        EXPECT_EQ(m_player->GetCurrentWeapon(), nullptr) << c.what << ": the weapon is put away";
        // The handler asks its argument for an id, so the text can match just if the tunnel object
        // itself was passed to the script.
        EXPECT_EQ(Calls(), "TunnelJumpInBegin " + std::to_string(tunnel->id) + ";") << c.what;
    }
}

// The same TunnelOperate call leads out instead of in because the player is in MM_SNEAK_TUNEL when
// it is made. Without a text the target lies 3 units back from the tunnel on x, 100 - 3 = 97, and
// with one 100 - 8.37 = 91.63. In both cases it is 3 units to the side, 50 - 3 = 47 on z.
TEST_F(CharacterActionRequestsTest, CrawlingOutOfATunnelEndsBesideItsFarEnd)
{
    CMeshObject* tunnel = MakeMesh(m_plain);
    tunnel->locationMatrix = Matrix(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 100, 5, 50, 1);
    tunnel->renderMatrix = tunnel->locationMatrix;
    PlaceAt(*m_player, CVector3(100.0f, 6.0f, 50.0f));
    AddProbe(MM_SNEAK_TUNEL);
    auto* mover = Controller<CMoveToPointController>(MM_TOPOINT);
    struct Case
    {
        const char* variant;
        float x;
        uint8_t mark;
    };
    const Case cases[] = {{nullptr, 97.0f, 0}, {"", 91.63f, 1}, {"out", 91.63f, 1}};
    for (const Case& c : cases)
    {
        // Each request switches the player to the move, so the crawling mode has to be entered
        // again. It is also what makes TunnelOperate choose the way out.
        Use(MM_SNEAK_TUNEL);
        m_player->TunnelOperate(tunnel, c.variant);
        ASSERT_TRUE(m_player->IsPlayerMoving()) << c.x;
        // A tolerance is used here because 91.63 has no exact float value and the target is the
        // result of several operations.
        EXPECT_NEAR(mover->target.x, c.x, 1e-4f);
        EXPECT_FLOAT_EQ(mover->target.y, 6.0f);
        EXPECT_FLOAT_EQ(mover->target.z, 47.0f);
        EXPECT_EQ(mover->modeId, MM_SNEAK_TUNEL);
        EXPECT_EQ(mover->arrivedId, MM_TUNEL_JUMP_OUT);
        EXPECT_EQ(mover->tunnelObject.GetTarget(), tunnel);
        EXPECT_EQ(mover->tunnelVariant, c.mark);
        // On the way out nothing is put away. That is why this loop, unlike the one for crawling
        // in, does not equip the gun again for each row.
        EXPECT_EQ(m_player->GetCurrentWeapon(), m_gun) << "the weapon stays";
        EXPECT_EQ(Calls(), "TunnelJumpOutBegin " + std::to_string(tunnel->id) + ";");
    }
}

TEST_F(CharacterActionRequestsTest, ATunnelRequestWithoutATunnelOrAControllerDoesNothing)
{
    // The first read throws away what was logged before. The second read below therefore holds
    // just the message of this request.
    NewLog();
    m_player->TunnelOperate(nullptr, "long");
    EXPECT_TRUE(m_player->TestMovementCtrl(MM_RUN));
    EXPECT_NE(NewLog().find("TunnelOperate without a tunnel"), std::string::npos);

    CMeshObject* tunnel = MakeMesh(m_plain);
    // With a real tunnel but no controller the request must give up before its first side effect,
    // so the gun stays in hand and no handler is called.
    m_player->CurrentMovementController = nullptr;
    m_player->TunnelOperate(tunnel, nullptr);
    EXPECT_EQ(m_player->CurrentMovementController, nullptr);
    EXPECT_EQ(m_player->GetCurrentWeapon(), m_gun);
    EXPECT_EQ(Calls(), "");
}

// ReloadWeapon takes one of two paths: the player changes to its reload action, while an NPC
// passes the animation name on to the virtual NPCReload. The NPC has no weapon action before the
// call and must not get one from it.
TEST_F(CharacterActionRequestsTest, APlayerReloadsThroughItsActionAnNPCThroughItsOwn)
{
    m_player->ReloadWeapon("reload_fast", true);
    EXPECT_TRUE(m_player->TestActionCtrl(AM_RELOAD));

    auto* npc = Place(new ReloadingNPC(), AddCharacterTemplate(310, "npc_int", false), nullptr, "Npc");
    npc->ReloadWeapon("reload_fast");
    npc->ReloadWeapon();
    EXPECT_EQ(npc->reloads, (std::vector<std::string>{"reload_fast", "<none>"}));
    EXPECT_EQ(npc->CurrentWeaponAction, nullptr);
}

// The usage is the distance divided by the weapon's range: 30 / 10 = 3 means three ranges away,
// and 30 / 60 = 0.5 half a range. Where no sensible quotient exists the answer is FLT_MAX, so the
// target counts as out of reach.
TEST_F(CharacterActionRequestsTest, TheNoAmmunitionRangeUsageIsTheDistanceInRanges)
{
    auto* target = new CBaseObject();
    gObjectManager->rootObject->AddChild(target);
    // The points differ on z alone, 33 - 3 = 30, so the distance is exact and the quotients can be
    // checked by hand.
    PlaceAt(*m_player, CVector3(1.0f, 2.0f, 3.0f));
    PlaceAt(*target, CVector3(1.0f, 2.0f, 33.0f));
    struct Case
    {
        const char* what;
        bool withTarget;
        bool withWeapon;
        // Ranges below 1e-6 are refused and 1e-6 itself is still divided by: 30 / 1e-6 = 3e7. An
        // infinite range needs its own refusal, since dividing by it would give 0, as if the
        // target stood right at the player.
        float range;
        float usage;
    };
    const Case cases[] = {
        {"30 away, range 10", true, true, 10.0f, 3.0f},
        {"30 away, range 60", true, true, 60.0f, 0.5f},
        {"range at the limit", true, true, 1e-6f, 3e7f},
        {"range below the limit", true, true, 9e-7f, FLT_MAX},
        {"no target", false, true, 10.0f, FLT_MAX},
        {"no weapon", true, false, 10.0f, FLT_MAX},
        {"range not a number", true, true, std::nanf(""), FLT_MAX},
        {"infinite range", true, true, HUGE_VALF, FLT_MAX},
    };
    for (const Case& c : cases)
    {
        m_gunTemplate->NA_Range = c.range;
        m_player->SetCurrentWeapon(c.withWeapon ? m_gun : nullptr);
        EXPECT_FLOAT_EQ(m_player->GetPlayerWeaponNoAmmoRangeUsage(c.withTarget ? target : nullptr), c.usage)
            << c.what;
    }
}

// The step from shot to reload runs through the gun's ModuleJustEmptied mark: ConsumeBullets sets
// it when the last bullet goes, and ReloadAfterEmptyShot takes it and decides by the current
// action. A blow takes the mark too but starts no reload, so a later call can't act on an old
// mark.
TEST_F(CharacterActionRequestsTest, OnlyAShotThatHasJustEmptiedTheModuleStartsAReload)
{
    CWeaponModuleTemplate* clip = AddModuleTemplate(97, "clip_int", "a", 10);
    // The module is to vanish when empty, and its ammunition type "a" is the one the gun accepts,
    // so it can be loaded and used up within a row.
    clip->Delete_when_empty = 1;
    std::snprintf(m_gunTemplate->Ammo_types, sizeof(m_gunTemplate->Ammo_types), "a");
    struct Case
    {
        const char* what;
        // The bullets in the loaded module when the shot takes one (0: none loaded).
        int32_t bullets;
        int32_t from;
        int32_t current;
        // Every row starts with 0x9, that is 1 + 8. When shooting turns into a reload the repeat
        // bit 8 is removed and 0x1 remains. In all other rows the flags stay as they were.
        int32_t flags;
    };
    const Case cases[] = {
        {"the last bullet, while shooting", 1, AM_ATTACK, AM_RELOAD, 0x1},
        {"the last bullet, hands free", 1, AM_FREE, AM_RELOAD, 0x9},
        {"bullets left", 5, AM_ATTACK, AM_ATTACK, 0x9},
        // The module's kind stays remembered after a reload that found no spare one.
        {"nothing loaded since the last emptied module", 0, AM_ATTACK, AM_ATTACK, 0x9},
        // The combat effect of a blow reports after the strike as a shot does.
        {"a blow", 0, AM_HIT, AM_HIT, 0x9},
        {"a ghost-run blow", 0, AM_MEGAHIT, AM_MEGAHIT, 0x9},
        {"the last bullet, during a blow", 1, AM_HIT, AM_HIT, 0x9},
    };
    for (const Case& c : cases)
    {
        // The remembered module kind is set in every row, even where nothing is loaded, to show
        // that it alone does not start a reload. Unloading first removes the module the previous
        // row left in the gun.
        m_gun->NextReloadTemplate = clip;
        m_gun->SetCurrentAmmo(nullptr);
        if (c.bullets > 0)
            m_gun->SetCurrentAmmo(Place(new CWeaponModuleObject(), clip, m_player, "Clip"));
        if (CWeaponModuleObject* loaded = m_gun->GetCurrentAmmo())
            loaded->CurrentBullets = c.bullets;
        Shoot()->ShotFlags = 0x9;
        // The action is locked on purpose. The reload after the last bullet must get through all
        // the same, whereas a requested attack would be refused in this state.
        Act(c.from)->Interruptible = false;
        // What the combat effect of the attack does at its fire step.
        int32_t count = 1;
        // The bullet has to be consumed before the reload is asked for, because this call sets the
        // mark. With 1 bullet the module is empty afterwards, with 5 there are 4 left and no mark
        // is set.
        m_gun->ConsumeBullets(count, m_player);
        m_player->ReloadAfterEmptyShot();
        EXPECT_TRUE(m_player->TestActionCtrl(c.current)) << c.what;
        EXPECT_EQ(Shoot()->ShotFlags, c.flags) << c.what << ": the repeat flag goes";
        EXPECT_FALSE(m_gun->ModuleJustEmptied) << c.what << ": the mark is taken";
        // The same action objects serve the following rows and the checks after the loop, so none
        // may stay locked.
        Act(c.from)->Interruptible = true;
    }

    // The mark belongs to the attack that set it: the next one starts without it.
    m_gun->ModuleJustEmptied = true;
    // The mark is set by hand, as if an earlier attack had left it. Starting an attack has to
    // clear it, otherwise a shot with bullets left could lead to a reload.
    m_gun->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(m_gun->ModuleJustEmptied);

    // Without a weapon nothing changes.
    m_player->SetCurrentWeapon(nullptr);
    Act(AM_ATTACK);
    m_player->ReloadAfterEmptyShot();
    EXPECT_TRUE(m_player->TestActionCtrl(AM_ATTACK));
}

// Every request here calls a script handler that destroys the player in the middle of it. After
// such a call the request must stop without touching the character again. The five rows reach the
// handlers by different routes, through attacks, controller changes and the exit of an action.
TEST_F(CharacterActionRequestsTest, HandlersThatDeleteThePlayerEndTheRequest)
{
    CMeshObject* tunnel = MakeMesh(m_plain);
    CItemObject* mine = Place(new CItemObject(), AddItemTemplate(98, "mine2_int"), nullptr, "Mine");
    CWeaponModuleTemplate* clip = AddModuleTemplate(99, "clip2_int", "a", 10);
    struct Case
    {
        const char* what;
        const char* handler;
        // A plain function pointer is enough because the lambdas capture nothing. Each one gets
        // the tunnel and the mine, and uses just what its request needs.
        void (*request)(CBaseCharacterObject&, CBaseObject*, CBaseObject*);
    };
    const Case cases[] = {
        {"attack", "OnStartingAttack",
         [](CBaseCharacterObject& c, CBaseObject*, CBaseObject*) { c.RequestNormalAttack(0); }},
        {"hit", "OnStartingHitAttack",
         [](CBaseCharacterObject& c, CBaseObject*, CBaseObject*) { c.RequestHitAttack(1); }},
        {"tunnel", "ChangeMovementController",
         [](CBaseCharacterObject& c, CBaseObject* t, CBaseObject*) { c.TunnelOperate(t, nullptr); }},
        {"place", "ChangeMovementController",
         [](CBaseCharacterObject& c, CBaseObject*, CBaseObject* o) { c.PlaceObject(o); }},
        {"reload after the shot", "UnBlockInventory",
         [](CBaseCharacterObject& c, CBaseObject*, CBaseObject*) { c.ReloadAfterEmptyShot(); }},
    };
    for (const Case& c : cases)
    {
        // The previous row deleted its player, so each row needs a new one with its own gun. The
        // mark is set by hand to give the reload row a reason to act without firing a shot.
        m_player = MakePlayer();
        auto* gun = Place(new CWeaponObject(), m_gunTemplate, m_player, "Gun");
        m_player->SetCurrentWeapon(gun);
        gun->NextReloadTemplate = clip;
        gun->ModuleJustEmptied = true;
        // The reload action's exit unblocks the inventory.
        m_player->CurrentWeaponAction =
            m_player->FindWeaponAction(c.handler == std::string("UnBlockInventory") ? AM_RELOAD : AM_FREE);
        // The id is copied while the player still exists. Afterwards the pointer may no longer be
        // used, so the check asks the object manager for the id.
        const int32_t id = m_player->id;
        // The doom is armed just before the request. Had it been set earlier, a handler called
        // while the player was being prepared could have deleted it too soon.
        Run(std::string("doom = '") + c.handler + "' doomId = " + std::to_string(id));
        c.request(*m_player, tunnel, mine);
        EXPECT_EQ(gObjectManager->FindObjectByID(id), nullptr) << c.what;
        // Disarms the handlers before the next player is made and equipped.
        Run("doom = ''");
    }
    // A secondary attack normally calls OnStartingAttack and then StartLoadSound, and here the
    // first call deletes the player. The log was not read inside the loop, so this looks back over
    // all rows.
    EXPECT_EQ(Calls().find("StartLoadSound"), std::string::npos) << "nothing after the deletion";
}
