// A player character's close-combat blows: the hit's animation on the upper or the lower
// body, its strike at the "!ATTACK" moment (at the target under manual targeting, from the
// barrel along the facing under automatic targeting), the choice of its target, the end that
// gives the hands back; the ghost-run blow along the cursor ray; and script handlers that
// delete what the blow holds.
#include "../TestFiles.h"
#include "CharacterAnimationFixture.h"
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "scene/FrameClock.h"
#include "scene/MovementModes.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using animfixture::Seconds;

namespace hitactiontest
{
// What a weapon was asked to strike: where from, where to and when (game seconds).
struct Strike
{
    CVector3 start;
    CVector3 direction;
    double at;
};

// A weapon that records its attacks instead of making their effects.
class RecordingWeapon : public CWeaponObject
{
public:
    explicit RecordingWeapon(std::vector<Strike>& strikes) : m_strikes(strikes) {}
    void PerformAttack(const CVector3& start, const CVector3& direction) override
    {
        m_strikes.push_back({start, direction, gFrameClock.CurrentFrameTime.tonumber()});
        // The combat effect of a player's attack asks for the reload after its strike.
        if (reportLikeTheEffect)
            if (CBaseCharacterObject* holder = GetHolder())
                holder->ReloadAfterEmptyShot();
    }

    bool reportLikeTheEffect = false;

private:
    std::vector<Strike>& m_strikes;
};

::testing::AssertionResult Near(const CVector3& a, const CVector3& b)
{
    if (std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// The handlers every test records, in the order they are raised.
constexpr const char* kRecordedHandlers[] = {
    "BlockInventory",         "UnBlockInventory",       "StopIdleTargeting", "OnHitEnemyAction",
    "SwitchToNonDevilWeapon", "StartGhostRunHitAction", "OnGhostRunAction",  "OnOutOfAmmo"};
} // namespace hitactiontest

class HitActionTest : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_host.running = true;
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        lua_register(gLua.GetState(), "destroy", scriptedcharacterfixture::DestroyById);
        gLua.RegisterClass("CHitter", "CBaseCharacterObject");
        std::string handlers = "calls = '' ";
        for (const char* name : hitactiontest::kRecordedHandlers)
            handlers += std::string("function CHitter:") + name + "() calls = calls .. '" + name + ";' end ";
        Run(handlers);

        m_hit = AddCharacterSlot("hit", 1.0f);
        // Played once, the blow lasts its whole Time.
        m_character->GetAnimationSlots()[m_hit]->releaseTime = 0.0f;
        for (int32_t set = 0; set < CBaseCharacterTemplate::kAnimationSets; ++set)
            Map(set, kHitKind, {m_hit});
        m_idle = AddCharacterSlot("idle", 2.0f);
        Map(0, 0, {m_idle});

        MakePlayer();
        // The idle aim is a state of the whole game: a test before may have left it on.
        m_player->CurrentMovementController->StopIdleTargeting(false, false);
        gFrameClock.CurrentFrameTime = Seconds(10.0);
    }

    // The player character of script class CHitter, running, with its actions and a
    // recording weapon of animation set 0.
    void MakePlayer()
    {
        m_player = MakeCharacter();
        m_player->Rename("Hero");
        CTextProperty::AssignText(m_player->LUA_class, "CHitter");
        m_player->SetPosition(CVector3(100.0f, 0.0f, 200.0f));
        m_player->SetRotation(CVector3(0.0f, 90.0f, 0.0f));
        AddToPlayerCharactersList(*gObjectManager, m_player);
        m_player->CreateWeaponActions();
        m_player->MovementControllers.push_back(
            std::make_unique<CMovementController>(m_player, MM_RUN, "run"));
        m_player->CurrentMovementController = m_player->MovementControllers.back().get();
        m_weapon = Arm(0);
    }

    void TearDown() override
    {
        scriptedcharacterfixture::CloseSceneAndScripts();
        gFrameClock.CurrentFrameTime = m_savedTime;
        CharacterAnimationFixture::TearDown();
    }

    void Run(const std::string& text) { scriptedcharacterfixture::RunScript(text); }

    // The handlers raised since the last call.
    std::string Calls()
    {
        const char* calls = gLua.GetGlobalString("calls");
        const std::string text = calls != nullptr ? calls : "<nil>";
        Run("calls = ''");
        return text;
    }

    // The strike came from the player's barrel (its own place: the weapon is in no hand)
    // along its facing, as automatic targeting strikes.
    void ExpectStruckFromBarrelAlongFacing(const hitactiontest::Strike& strike)
    {
        EXPECT_TRUE(hitactiontest::Near(strike.start, CVector3(100.0f, 0.0f, 200.0f)));
        EXPECT_TRUE(hitactiontest::Near(strike.direction, m_player->GetGlobalDirVector()));
        EXPECT_NEAR(strike.direction.length(), 1.0f, 1e-4f);
    }

    // A recording weapon of the animation set (the template's "Category"), the player's
    // current one; the weapon it replaces is deleted.
    hitactiontest::RecordingWeapon* Arm(int32_t animationSet)
    {
        if (CWeaponObject* old = m_player->GetCurrentWeapon())
            gObjectManager->DeleteObject(old);
        const int32_t id = 90 + animationSet;
        CWeaponTemplate*& weaponTemplate = m_weaponTemplates[animationSet];
        if (weaponTemplate == nullptr)
        {
            auto made = std::make_unique<CWeaponTemplate>(id, ("blade" + std::to_string(id) + "_int").c_str(),
                                                          nullptr);
            made->SetDefaults();
            meshobjectfixture::BuildGeometry(*made->GetMeshData(), {});
            made->Category = animationSet;
            const int32_t at = m_templates->AddTemplate(std::move(made), id);
            weaponTemplate = static_cast<CWeaponTemplate*>(m_templates->GetTemplate(at));
        }
        auto* weapon = new hitactiontest::RecordingWeapon(m_strikes);
        weapon->MakeDefaultName(weaponTemplate);
        m_player->AddChild(weapon);
        m_player->CurrentWeapon.Attach(weapon);
        return weapon;
    }

    // The "!ATTACK" event of the slot at a fraction of its length (0..1, kept in steps of
    // 1/255), read from the text form of its sound keys.
    void SetAttackEvent(int32_t slotIndex, float fraction)
    {
        CAnimationSlot* slot = m_character->GetAnimationSlots()[slotIndex];
        slot->start = 0.0f;
        slot->end = 100.0f;
        const std::string path = (m_root / "keys.txt").string();
        char text[256];
        std::snprintf(text, sizeof(text),
                      "*version 1\n*soundKeys 1\n\t*name strike\n\t*time %g\n\t*event !ATTACK\n*soundKeyEnd\n"
                      "*endblock\n*end\n",
                      double(fraction));
        WriteFile(path, text);
        CInputFile in(path.c_str(), false);
        slot->soundKeys.Read(in);
    }

    CWeaponAction* Current() const { return m_player->CurrentWeaponAction; }
    int32_t CurrentId() const { return Current() != nullptr ? Current()->ActionId : -1; }

    // Makes the blow current (as the character's hit request does).
    void Request(int32_t id) { Current()->ChangeAction(id, true); }

    // One frame of the player's action input at the time.
    void Frame(double seconds)
    {
        gFrameClock.CurrentFrameTime = Seconds(seconds);
        m_player->ControlPlayerAction(ACTION_NONE);
    }

    // A character of the fixture's template under the root, alive or dead.
    CBaseCharacterObject* Other(const char* name, bool dead)
    {
        CBaseCharacterObject* other = MakeCharacter();
        other->Rename(name);
        other->Dead = dead ? 1 : 0;
        return other;
    }

    static constexpr int32_t kHitKind = 71;
    CharacterGameHost m_host;
    CBaseCharacterObject* m_player = nullptr;
    hitactiontest::RecordingWeapon* m_weapon = nullptr;
    std::map<int32_t, CWeaponTemplate*> m_weaponTemplates;
    std::vector<hitactiontest::Strike> m_strikes;
    int32_t m_hit = -1;
    int32_t m_idle = -1;
    CGameTime m_savedTime;
};

TEST_F(HitActionTest, TheStrikeComesAtTheAttackEventAndAtLeastAHundredthBeforeTheEnd)
{
    struct Case
    {
        const char* what;
        float slotTime;
        // The slot's release time: the animation ends that much before its Time.
        float release;
        // The event's place in the slot (negative: no event).
        float fraction;
        double endAt;
        // Negative: at the event's own time.
        double strikeAt;
    };
    // An event past the animation's end (its Time is 1 s but it ends after 0.75 s) strikes
    // 0.01 s before the end, and so does an event at the very end.
    const Case cases[] = {
        {"event past the end", 1.0f, 0.25f, 1.0f, 10.75, 10.74},
        {"event at the end", 1.0f, 0.0f, 1.0f, 11.0, 10.99},
        {"event inside", 2.0f, 0.0f, 0.25f, 12.0, -1.0},
        {"no event", 1.0f, 0.0f, -1.0f, 11.0, 10.0},
        {"animation shorter than a hundredth", 0.005f, 0.0f, 1.0f, 10.005, 10.0},
    };
    CAnimationSlot* slot = m_character->GetAnimationSlots()[m_hit];
    for (const Case& c : cases)
    {
        slot->time = c.slotTime;
        slot->releaseTime = c.release;
        slot->soundKeys.RemoveKey(0);
        if (c.fraction >= 0.0f)
            SetAttackEvent(m_hit, c.fraction);
        // The key keeps its place in steps of 1/255.
        const double strikeAt =
            c.strikeAt >= 0.0 ? c.strikeAt : 10.0 + c.slotTime * slot->soundKeys.GetKey(0)->Time / 255.0;
        m_strikes.clear();
        Request(AM_HIT);
        ASSERT_EQ(CurrentId(), AM_HIT) << c.what;
        Frame(10.0);
        // Just before the strike nothing is struck; at it, once.
        if (strikeAt > 10.0)
        {
            EXPECT_NEAR(Current()->EndTime.tonumber(), c.endAt, 1e-5) << c.what;
            EXPECT_NEAR(Current()->EventTime.tonumber(), strikeAt, 1e-5) << c.what;
            Frame(strikeAt - 1e-3);
            EXPECT_TRUE(m_strikes.empty()) << c.what;
            EXPECT_EQ(Calls(), "BlockInventory;") << c.what;
        }
        Frame(strikeAt + 1e-5);
        ASSERT_EQ(m_strikes.size(), 1u) << c.what;
        EXPECT_NEAR(m_strikes[0].at, strikeAt, 1e-4) << c.what;
        EXPECT_EQ(CurrentId(), c.endAt > strikeAt + 1e-5 ? AM_HIT : AM_FREE) << c.what;
        Frame(c.endAt + 1e-5);
        EXPECT_EQ(m_strikes.size(), 1u) << c.what << ": one strike per blow";
        EXPECT_EQ(CurrentId(), AM_FREE) << c.what;
        Calls();
    }
}

TEST_F(HitActionTest, ABlowRaisesItsEventsInOrderAndGivesTheHandsBack)
{
    SetAttackEvent(m_hit, 0.5f);
    m_player->ChannelAnimKind[0] = 17;
    m_player->ChannelAnimSlot[0] = 3;
    Request(AM_HIT);
    Frame(10.0);
    EXPECT_TRUE(m_player->IsCloseCombatMode()) << "close combat while the blow lasts";
    EXPECT_TRUE(m_weapon->GetCloseCombatModeFlag()) << "the weapon follows its holder";
    EXPECT_TRUE(Current()->Interruptible) << "a blow can be interrupted";
    Frame(10.6);
    EXPECT_EQ(Calls(), "BlockInventory;OnHitEnemyAction;");
    EXPECT_EQ(Current()->EventTime, CGameTime::ZERO);
    Frame(11.0);
    EXPECT_EQ(Calls(), "UnBlockInventory;SwitchToNonDevilWeapon;");
    EXPECT_FALSE(m_player->IsCloseCombatMode());
    EXPECT_FALSE(m_weapon->GetCloseCombatModeFlag());
    EXPECT_EQ(CurrentId(), AM_FREE);
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ(m_player->ChannelAnimKind[channel], -1) << channel;
        EXPECT_EQ(m_player->ChannelAnimSlot[channel], -1) << channel;
        EXPECT_EQ(m_player->ChannelWords[channel], 0) << channel;
    }
    const CWeaponAction* hit = m_player->FindWeaponAction(AM_HIT);
    EXPECT_EQ(hit->StartTime, CGameTime::ZERO);
    EXPECT_EQ(hit->EndTime, CGameTime::ZERO);
    EXPECT_EQ(hit->EventTime, CGameTime::ZERO);
}

TEST_F(HitActionTest, AutomaticTargetingStrikesFromTheBarrelAlongTheFacing)
{
    Request(AM_HIT);
    Frame(10.0);
    Frame(11.0);
    ASSERT_EQ(m_strikes.size(), 1u);
    ExpectStruckFromBarrelAlongFacing(m_strikes[0]);
}

TEST_F(HitActionTest, ManualTargetingStrikesAlongTheGroundAtTheTarget)
{
    CBaseCharacterObject* enemy = Other("Enemy", false);
    enemy->SetPosition(CVector3(103.0f, 40.0f, 204.0f));
    CVector3 aim;
    enemy->GetTargeterPoint(aim, 0, 0);
    m_host.targetterMode = 1;
    m_host.selectedObject = enemy;
    m_host.targetDistance = 5.0f;
    Request(AM_HIT);
    Frame(10.0);
    Frame(11.0);
    ASSERT_EQ(m_strikes.size(), 1u);
    EXPECT_TRUE(hitactiontest::Near(m_strikes[0].start, CVector3(100.0f, 0.0f, 200.0f)));
    const CVector3 expected = CVector3(aim.x - 100.0f, 0.0f, aim.z - 200.0f).normalized();
    EXPECT_TRUE(hitactiontest::Near(m_strikes[0].direction, expected));
    EXPECT_EQ(m_strikes[0].direction.y, 0.0f) << "the blow does not tilt";

    // Straight above or below the owner the direction stays as it is, not divided by zero.
    enemy->SetPosition(CVector3(100.0f, 0.0f, 200.0f));
    enemy->GetTargeterPoint(aim, 0, 0);
    m_strikes.clear();
    Request(AM_HIT);
    Frame(12.0);
    ASSERT_EQ(m_strikes.size(), 1u);
    EXPECT_TRUE(std::isfinite(m_strikes[0].direction.x) && std::isfinite(m_strikes[0].direction.z));
}

TEST_F(HitActionTest, ManualTargetingWithoutALivingCharacterNearStrikesNothingButTellsTheScripts)
{
    CBaseCharacterObject* corpse = Other("Corpse", true);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 101.0f);
    m_host.targetterMode = 1;
    m_host.targetDistance = 5.0f;
    struct Case
    {
        const char* what;
        CBaseObject* selected;
        CBaseObject* targeted;
    };
    const Case cases[] = {
        {"nothing selected or targeted", nullptr, nullptr},
        {"a dead character near", corpse, nullptr},
        {"an object that is no character", crate, corpse},
    };
    for (const Case& c : cases)
    {
        m_host.selectedObject = c.selected;
        m_host.targettedObject = c.targeted;
        Request(AM_HIT);
        Frame(10.0);
        Frame(11.0);
        EXPECT_TRUE(m_strikes.empty()) << c.what;
        EXPECT_EQ(Calls(), "BlockInventory;OnHitEnemyAction;UnBlockInventory;SwitchToNonDevilWeapon;")
            << c.what;
        EXPECT_EQ(CurrentId(), AM_FREE) << c.what;
    }
}

TEST_F(HitActionTest, WithoutAWeaponNothingIsStruckAndTheBlowStillEnds)
{
    gObjectManager->DeleteObject(m_weapon);
    Request(AM_HIT);
    Frame(10.0);
    Frame(11.0);
    EXPECT_TRUE(m_strikes.empty());
    EXPECT_EQ(Calls(), "BlockInventory;OnHitEnemyAction;UnBlockInventory;SwitchToNonDevilWeapon;");
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(HitActionTest, WholeBodySetsBlockMovementAndPlayOnTheLowerBody)
{
    for (int32_t set = 0; set < CBaseCharacterTemplate::kAnimationSets; ++set)
    {
        const bool wholeBody = set == 2 || set == 4 || set == 6 || set == 8 || set == 10;
        Arm(set);
        // Legs at rest: an upper-body blow takes them along on the lower-body node.
        m_player->ResetAnimations(nullptr);
        m_player->ChannelAnimKind[1] = 0;
        Request(AM_HIT);
        Frame(10.0 + set * 2.0);
        EXPECT_EQ(Current()->BlocksMovement, wholeBody) << set;
        EXPECT_NE(Channel(m_player, m_hit, "BodyDown"), nullptr) << set;
        EXPECT_EQ(Channel(m_player, m_hit, "BodyUp") != nullptr, !wholeBody) << set;
        Frame(11.0 + set * 2.0);
        EXPECT_EQ(CurrentId(), AM_FREE) << set;
        EXPECT_FALSE(m_player->FindWeaponAction(AM_HIT)->BlocksMovement) << set << ": freed at the end";
    }
}

TEST_F(HitActionTest, ABlowLeftByForceDoesNotHoldTheLegsOfTheNextOne)
{
    Arm(2);
    Request(AM_HIT);
    Frame(10.0);
    ASSERT_TRUE(Current()->BlocksMovement);
    // The block controller's request, say, takes the hands away in the middle of the blow.
    Current()->ChangeAction(AM_FREE, true);
    ASSERT_EQ(CurrentId(), AM_FREE);
    Arm(1);
    Request(AM_HIT);
    Frame(10.5);
    EXPECT_FALSE(Current()->BlocksMovement) << "an upper-body blow leaves the legs free";
    EXPECT_NE(Channel(m_player, m_hit, "BodyUp"), nullptr);
}

TEST_F(HitActionTest, ABlowLeftBeforeItsEndGivesBackTheInventoryAndCloseCombat)
{
    Run("CHitter.LastStartedAnimationTime = 1 CHitter.LastStartedAnimationEventTime = 0.5");
    struct Case
    {
        const char* what;
        int32_t blow;
        // The frame the blow is left in: before its strike, or after it.
        double leftAt;
        const char* strikeEvents;
    };
    const Case cases[] = {
        {"hit before its strike", AM_HIT, 10.2, ""},
        {"hit after its strike", AM_HIT, 10.7, "OnHitEnemyAction;"},
        {"ghost blow before its strike", AM_MEGAHIT, 10.2, "StartGhostRunHitAction;"},
        {"ghost blow after its strike", AM_MEGAHIT, 10.7, "StartGhostRunHitAction;OnGhostRunAction;"},
    };
    for (const Case& c : cases)
    {
        m_weapon = Arm(2);
        SetAttackEvent(m_hit, 0.5f);
        Request(c.blow);
        Frame(10.0);
        Frame(c.leftAt);
        ASSERT_TRUE(m_player->IsCloseCombatMode()) << c.what;
        EXPECT_EQ(Calls(), std::string("BlockInventory;") + c.strikeEvents) << c.what;
        // The block controller's request, say, takes the hands away in the middle of the blow.
        Current()->ChangeAction(AM_FREE, true);
        EXPECT_EQ(CurrentId(), AM_FREE) << c.what;
        EXPECT_EQ(Calls(), "UnBlockInventory;") << c.what << ": the inventory comes back once";
        EXPECT_FALSE(m_player->IsCloseCombatMode()) << c.what;
        EXPECT_FALSE(m_weapon->GetCloseCombatModeFlag()) << c.what;
        const CWeaponAction* left = m_player->FindWeaponAction(c.blow);
        EXPECT_FALSE(left->BlocksMovement) << c.what << ": the legs are free at once";
        EXPECT_EQ(left->EndTime, CGameTime::ZERO) << c.what;
        EXPECT_EQ(left->EventTime, CGameTime::ZERO) << c.what;
    }

    // A blow left before its first frame took nothing and gives nothing back.
    Request(AM_HIT);
    Current()->ChangeAction(AM_FREE, true);
    EXPECT_EQ(Calls(), "");

    // Leaving runs "UnBlockInventory", whose handler may delete the owner.
    Request(AM_HIT);
    Frame(10.0);
    const int32_t ownerId = m_player->id;
    Run("function CHitter:UnBlockInventory() destroy(" + std::to_string(ownerId) + ") end");
    Current()->ChangeAction(AM_FREE, true);
    EXPECT_EQ(gObjectManager->FindObjectByID(ownerId), nullptr);
}

TEST_F(HitActionTest, ABlowAfterAReloadThatFoundNoModuleRunsToItsEnd)
{
    // The weapon emptied a module of this kind, and the reload after it found no other: the
    // kind stays remembered until a module is loaded.
    auto made = std::make_unique<CWeaponModuleTemplate>(120, "slug120_int", nullptr);
    made->SetDefaults();
    meshobjectfixture::BuildGeometry(*made->GetMeshData(), {});
    const int32_t at = m_templates->AddTemplate(std::move(made), 120);
    m_weapon->NextReloadTemplate = static_cast<CWeaponModuleTemplate*>(m_templates->GetTemplate(at));
    m_weaponTemplates[0]->Visible_only_when_ammo_available = 1;
    m_weapon->reportLikeTheEffect = true;
    for (int32_t blow = 0; blow < 2; ++blow)
    {
        const double start = 10.0 + 2.0 * blow;
        Request(AM_HIT);
        Frame(start);
        Frame(start + 1.0);
        EXPECT_EQ(m_strikes.size(), size_t(blow + 1));
        EXPECT_EQ(Calls(), "BlockInventory;OnHitEnemyAction;UnBlockInventory;SwitchToNonDevilWeapon;")
            << blow;
        EXPECT_EQ(CurrentId(), AM_FREE) << blow;
        EXPECT_FALSE(m_player->IsCloseCombatMode()) << blow;
    }
}

TEST_F(HitActionTest, AnUpperBodyBlowLeavesMovingLegsAlone)
{
    struct Case
    {
        const char* what;
        int32_t lowerKind;
        int32_t controller;
        bool legsTaken;
    };
    const Case cases[] = {
        {"idle legs", 0, MM_RUN, true},
        {"the other idle kind", 72, MM_RUN, true},
        {"walking legs", 1, MM_RUN, false},
        {"on a wall", 0, MM_WALL_WALK, false},
    };
    for (const Case& c : cases)
    {
        m_player->ResetAnimations(nullptr);
        m_player->ChannelAnimKind[1] = c.lowerKind;
        m_player->CurrentMovementController->id = c.controller;
        Request(AM_HIT);
        Frame(10.0);
        EXPECT_NE(Channel(m_player, m_hit, "BodyUp"), nullptr) << c.what;
        EXPECT_EQ(Channel(m_player, m_hit, "BodyDown") != nullptr, c.legsTaken) << c.what;
        Current()->ChangeAction(AM_FREE, true);
        Calls();
    }
}

TEST_F(HitActionTest, FindHitTargetPrefersANearSelectedThenTheTargetedThenAFarSelected)
{
    CBaseCharacterObject* friendNear = Other("Selected", false);
    CBaseCharacterObject* targeted = Other("Targeted", false);
    CBaseCharacterObject* corpse = Other("Corpse", true);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 1.0f);
    struct Case
    {
        const char* what;
        CBaseObject* selected;
        float distance;
        CBaseObject* targeted;
        bool includeDead;
        CBaseObject* expected;
    };
    const Case cases[] = {
        {"near selected before targeted", friendNear, 5.0f, targeted, false, friendNear},
        {"at the distance it is not near", friendNear, 20.0f, targeted, false, targeted},
        {"far selected behind targeted", friendNear, 30.0f, targeted, false, targeted},
        {"far selected when nothing is targeted", friendNear, 30.0f, nullptr, false, friendNear},
        {"dead selected is no target", corpse, 5.0f, nullptr, false, nullptr},
        {"dead selected when the dead count", corpse, 5.0f, nullptr, true, corpse},
        {"dead targeted is no target", nullptr, 5.0f, corpse, false, nullptr},
        {"dead targeted when the dead count", nullptr, 5.0f, corpse, true, corpse},
        {"dead selected, living targeted", corpse, 5.0f, targeted, false, targeted},
        {"an object that is no character", crate, 5.0f, crate, true, nullptr},
        {"nothing at all", nullptr, 5.0f, nullptr, true, nullptr},
    };
    const auto* hit = static_cast<const CHitAction*>(m_player->FindWeaponAction(AM_HIT));
    for (const Case& c : cases)
    {
        m_host.selectedObject = c.selected;
        m_host.targettedObject = c.targeted;
        m_host.targetDistance = c.distance;
        EXPECT_EQ(hit->FindHitTarget(c.includeDead, 20.0f), c.expected) << c.what;
    }
}

TEST_F(HitActionTest, TheGhostBlowStrikesAlongTheCursorRayMovedByTheScriptsOffsets)
{
    Run("CHitter.LastStartedAnimationTime = 1.5 CHitter.LastStartedAnimationEventTime = 0.4 "
        "CHitter.GhostTargetterPositionX = 0.25 CHitter.GhostTargetterPositionY = -0.5");
    m_host.targetterMode = 1;
    m_host.hasCursorRay = true;
    m_host.cursorNear = CVector3(1.0f, 2.0f, 3.0f);
    m_host.cursorFar = CVector3(1.0f, 2.0f, 13.0f);
    Request(AM_MEGAHIT);
    Frame(10.0);
    EXPECT_EQ(Calls(), "BlockInventory;StartGhostRunHitAction;");
    EXPECT_NEAR(Current()->EndTime.tonumber(), 11.5, 1e-5);
    EXPECT_NEAR(Current()->EventTime.tonumber(), 10.4, 1e-5);
    EXPECT_TRUE(m_player->IsCloseCombatMode());
    EXPECT_EQ(Channel(m_player, m_hit, "BodyUp"), nullptr) << "the scripts play the ghost blow";
    Frame(10.3);
    EXPECT_TRUE(m_strikes.empty());
    Frame(10.40001);
    ASSERT_EQ(m_strikes.size(), 1u);
    EXPECT_TRUE(hitactiontest::Near(m_strikes[0].start, CVector3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(hitactiontest::Near(m_strikes[0].direction, CVector3(0.0f, 0.0f, 1.0f)));
    ASSERT_EQ(m_host.cursorOffsets.size(), 1u);
    EXPECT_FLOAT_EQ(m_host.cursorOffsets[0].first, 0.25f);
    EXPECT_FLOAT_EQ(m_host.cursorOffsets[0].second, -0.5f);
    EXPECT_EQ(Calls(), "OnGhostRunAction;");
    m_player->ChannelAnimKind[0] = 17;
    Frame(11.5);
    EXPECT_EQ(Calls(), "UnBlockInventory;") << "no weapon switch after the ghost blow";
    EXPECT_EQ(m_player->ChannelAnimKind[0], 17) << "the ghost blow leaves the channels alone";
    EXPECT_FALSE(m_player->IsCloseCombatMode());
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(HitActionTest, TheGhostBlowWithoutCursorRayOrUnderAutomaticTargeting)
{
    Run("CHitter.LastStartedAnimationTime = 0.5 CHitter.LastStartedAnimationEventTime = 0.2");
    // Manual targeting without a game camera: no ray, nothing struck; the scripts still hear
    // of the strike time.
    m_host.targetterMode = 1;
    Request(AM_MEGAHIT);
    Frame(10.0);
    Frame(10.20001);
    EXPECT_TRUE(m_strikes.empty());
    Frame(10.50001);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "BlockInventory;StartGhostRunHitAction;OnGhostRunAction;UnBlockInventory;");

    // Automatic targeting: from the barrel along the facing.
    m_host.targetterMode = 0;
    Request(AM_MEGAHIT);
    Frame(12.0);
    Frame(12.20001);
    ASSERT_EQ(m_strikes.size(), 1u);
    ExpectStruckFromBarrelAlongFacing(m_strikes[0]);

    // Without a length from the scripts the blow is over before a later strike time.
    Run("CHitter.LastStartedAnimationTime = nil");
    m_strikes.clear();
    Request(AM_MEGAHIT);
    Frame(14.0);
    EXPECT_EQ(CurrentId(), AM_FREE);
    Frame(14.3);
    EXPECT_TRUE(m_strikes.empty());
}

TEST_F(HitActionTest, ScriptNumbersThatAreNoFiniteNumbersAreLoggedAndCountAsZero)
{
    Run("CHitter.LastStartedAnimationTime = 0/0 CHitter.LastStartedAnimationEventTime = 1/0");
    Request(AM_MEGAHIT);
    Frame(10.0);
    EXPECT_EQ(CurrentId(), AM_FREE) << "both marks are now: the blow is over at once";
    const std::string log = Log();
    EXPECT_NE(log.find("LastStartedAnimationTime is not a finite number"), std::string::npos) << log;
    EXPECT_NE(log.find("LastStartedAnimationEventTime is not a finite number"), std::string::npos) << log;
}

TEST_F(HitActionTest, HandlersMayDeleteTheOwnerOrTheWeaponAtAnyStep)
{
    struct Case
    {
        const char* handler;
        bool deleteOwner;
        int32_t action;
        // Strikes made before the deletion stopped the blow.
        size_t strikes;
    };
    const Case cases[] = {
        {"BlockInventory", true, AM_HIT, 0},
        {"StopIdleTargeting", true, AM_HIT, 0},
        {"OnHitEnemyAction", true, AM_HIT, 1},
        {"UnBlockInventory", true, AM_HIT, 1},
        {"SwitchToNonDevilWeapon", true, AM_HIT, 1},
        {"StartGhostRunHitAction", true, AM_MEGAHIT, 0},
        {"OnGhostRunAction", true, AM_MEGAHIT, 1},
        {"BlockInventory", false, AM_HIT, 0},
        {"StartGhostRunHitAction", false, AM_MEGAHIT, 0},
    };
    for (const Case& c : cases)
    {
        m_strikes.clear();
        Run("calls = ''");
        // The idle aim is on, so that the blow's start stops it and tells the scripts.
        m_player->CurrentMovementController->MarkIdleTargeting(0.1f);
        const int32_t ownerId = m_player->id;
        hitactiontest::RecordingWeapon* weapon = m_weapon;
        const int32_t victim = c.deleteOwner ? ownerId : weapon->id;
        Run(std::string("function CHitter:") + c.handler + "() destroy(" + std::to_string(victim) + ") end");
        Request(c.action);
        gFrameClock.CurrentFrameTime = Seconds(10.0);
        m_player->ControlPlayerAction(ACTION_NONE);
        if (gObjectManager->FindObjectByID(ownerId) != nullptr)
        {
            gFrameClock.CurrentFrameTime = Seconds(20.0);
            m_player->ControlPlayerAction(ACTION_NONE);
        }
        EXPECT_EQ(m_strikes.size(), c.strikes) << c.handler;
        EXPECT_EQ(gObjectManager->FindObjectByID(victim), nullptr) << c.handler;
        if (c.deleteOwner)
        {
            EXPECT_EQ(gObjectManager->FindObjectByID(ownerId), nullptr) << c.handler;
            Run(std::string("function CHitter:") + c.handler + "() end");
            MakePlayer();
            continue;
        }
        EXPECT_EQ(CurrentId(), AM_FREE) << c.handler << ": the blow goes on without its weapon";
        EXPECT_EQ(m_player->GetCurrentWeapon(), nullptr) << c.handler;
        Run(std::string("function CHitter:") + c.handler + "() end");
        m_weapon = Arm(0);
    }
}
