// A combat effect's record of its attack: what a new one holds, the objects it names and
// letting go of or replacing each of them (its elements told first), events and stops
// passed to its elements, the links that watch it, and its life on the manager's list
// (fired on its first step, deleted on the next when it carries nothing).
#include "../scene/SceneFolderFixture.h"

#include "CombatEffectCount.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

class CombatEffectTest : public SceneFolderFixture
{
protected:
    static int CountEffects() { return CountCombatEffects(); }
};

TEST_F(CombatEffectTest, ANewEffectIsMadeWithAnEmptyLineOfSight)
{
    CCombatEffect effect;
    EXPECT_EQ(effect.FireState, CCombatEffect::kMade);
    EXPECT_EQ(effect.GetSource(), nullptr);
    EXPECT_EQ(effect.GetTargetObject(), nullptr);
    EXPECT_EQ(effect.GetWeapon(), nullptr);
    EXPECT_FALSE(effect.HasLineOfSightResult);
    EXPECT_EQ(effect.LineOfSight.Type, 0);
    EXPECT_EQ(effect.LineOfSight.Material, -1);
    EXPECT_EQ(effect.LineOfSight.Target, nullptr);
    EXPECT_EQ(effect.IsOnCombatEffectsList, 0);

    effect.SetSourceAndDirection(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 0.0f, 9.0f));
    EXPECT_EQ(effect.StartPoint.y, 2.0f);
    EXPECT_EQ(effect.Direction.z, 9.0f);
    LOSData result;
    result.Type = 2;
    result.Material = 4;
    effect.SetLineOfSightResult(result);
    EXPECT_TRUE(effect.HasLineOfSightResult);
    EXPECT_EQ(effect.LineOfSight.Type, 2);
    EXPECT_EQ(effect.LineOfSight.Material, 4);
}

// Each role the effect names is an association; dropping an object clears exactly the roles
// it holds, and deleting an object clears them by itself.
TEST_F(CombatEffectTest, DroppingAnObjectClearsEveryRoleItHolds)
{
    CBaseObject* attacker = Make(m_crate, nullptr, "Attacker", 0.0f);
    CBaseObject* victim = Make(m_crate, nullptr, "Victim", 1.0f);
    CBaseObject* gun = Make(m_crate, nullptr, "Gun", 2.0f);
    CBaseObject* wall = Make(m_crate, nullptr, "Wall", 3.0f);
    CBaseObject* bystander = Make(m_crate, nullptr, "Bystander", 4.0f);

    CCombatEffect effect;
    effect.SetParticipants(attacker, victim, gun);
    LOSData result;
    result.Target = wall;
    effect.SetLineOfSightResult(result);
    for (CBaseObject* object : {attacker, victim, gun, wall})
        EXPECT_TRUE(effect.IsAssociatedWith(object)) << object->Name;
    EXPECT_FALSE(effect.IsAssociatedWith(bystander));
    EXPECT_FALSE(effect.IsAssociatedWith(nullptr));

    effect.DropAssociation(bystander);
    effect.DropAssociation(nullptr);
    EXPECT_EQ(effect.GetSource(), attacker);
    effect.DropAssociation(wall);
    EXPECT_EQ(effect.LineOfSight.Target, nullptr);
    EXPECT_EQ(effect.GetSource(), attacker);
    effect.DropAssociation(attacker);
    EXPECT_EQ(effect.GetSource(), nullptr);
    EXPECT_EQ(effect.GetTargetObject(), victim);

    // One object in two roles leaves both.
    effect.SetParticipants(victim, victim, gun);
    effect.DropAssociation(victim);
    EXPECT_EQ(effect.GetSource(), nullptr);
    EXPECT_EQ(effect.GetTargetObject(), nullptr);
    EXPECT_EQ(effect.GetWeapon(), gun);

    // Deleted objects are let go of even when no one asks the effect to.
    effect.SetParticipants(attacker, victim, nullptr);
    gObjectManager->DeleteObject(gun);
    gObjectManager->DeleteObject(attacker);
    EXPECT_EQ(effect.GetWeapon(), nullptr);
    EXPECT_EQ(effect.GetSource(), nullptr);
    EXPECT_EQ(effect.GetTargetObject(), victim);
}

// On the list: the first step fires the effect, the second deletes it; effects made later
// keep their own count. Deleting an effect takes it off the list.
TEST_F(CombatEffectTest, AnEffectLeavesTheListOnTheStepAfterItFired)
{
    CCombatEffect* first = SceneEffects().AddToCombatEffectsList(new CCombatEffect());
    gObjectManager->GameUpdate(CGameTime(1.0));
    EXPECT_EQ(first->FireState, CCombatEffect::kFired);
    CCombatEffect* second = SceneEffects().AddToCombatEffectsList(new CCombatEffect());
    EXPECT_EQ(CountEffects(), 2);

    gObjectManager->GameUpdate(CGameTime(2.0));
    EXPECT_EQ(CountEffects(), 1);
    EXPECT_EQ(SceneEffects().CombatEffects_first, second);
    EXPECT_EQ(second->FireState, CCombatEffect::kFired);
    gObjectManager->GameUpdate(CGameTime(3.0));
    EXPECT_EQ(CountEffects(), 0);

    CCombatEffect* third = SceneEffects().AddToCombatEffectsList(new CCombatEffect());
    delete third;
    EXPECT_EQ(CountEffects(), 0);
    EXPECT_EQ(SceneEffects().CombatEffects_last, nullptr);
}

namespace combateffecttest
{
// An element that writes down what its effect tells it.
class ToldElement : public CEffectElement
{
public:
    void DropAssociation(CBaseObject* object) override { dropped.push_back(object); }
    void ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject) override
    {
        replaced.push_back({oldObject, newObject});
    }
    void OnEndEvent(const CGameTime&, int32_t eventId) override { events.push_back(eventId); }
    void Finish(const CGameTime& time) override
    {
        finishedAt = time;
        ++finishes;
    }

    std::vector<CBaseObject*> dropped;
    std::vector<std::pair<CBaseObject*, CBaseObject*>> replaced;
    std::vector<int32_t> events;
    CGameTime finishedAt;
    int finishes = 0;
};
} // namespace combateffecttest

// The struck object is an association too; the elements hear of every drop and replacement
// before the effect lets go, and of every event and stop.
TEST_F(CombatEffectTest, ElementsHearOfDropsReplacementsEventsAndStops)
{
    CBaseObject* attacker = Make(m_crate, nullptr, "Attacker", 0.0f);
    CBaseObject* struck = Make(m_crate, nullptr, "Struck", 1.0f);
    CBaseObject* standIn = Make(m_crate, nullptr, "StandIn", 2.0f);
    CCombatEffect effect;
    effect.SetParticipants(attacker, nullptr, nullptr);
    effect.Hit.HitObject = struck;
    auto* element = new combateffecttest::ToldElement();
    element->Register(&effect);
    EXPECT_TRUE(effect.IsAssociatedWith(struck));

    effect.ReplaceAssociation(attacker, standIn);
    EXPECT_EQ(effect.GetSource(), standIn);
    effect.ReplaceAssociation(struck, attacker);
    EXPECT_EQ(effect.Hit.HitObject, attacker);
    ASSERT_EQ(element->replaced.size(), 2u);
    EXPECT_EQ(element->replaced[0].first, attacker);
    EXPECT_EQ(element->replaced[0].second, standIn);

    effect.DropAssociation(struck);
    EXPECT_TRUE(element->dropped.empty()) << "no longer associated: nothing to drop";
    effect.DropAssociation(attacker);
    EXPECT_EQ(element->dropped, std::vector<CBaseObject*>{attacker});
    EXPECT_EQ(effect.Hit.HitObject, nullptr);
    EXPECT_EQ(effect.GetSource(), standIn);

    effect.SendEvent(17);
    EXPECT_EQ(element->events, std::vector<int32_t>{17});
    effect.StopAllElements();
    EXPECT_EQ(element->finishes, 1);
    EXPECT_EQ(element->State, CEffectElement::kFinished);

    LOSData wall;
    wall.Type = 2;
    wall.Target = struck;
    effect.SetLineOfSightResult(wall);
    EXPECT_TRUE(effect.HasStaticHit());
    EXPECT_EQ(effect.GetLineOfSightTarget(), struck);
}

// A link to an effect clears itself when the effect goes, however many watch it, and a link
// that goes first leaves the others watching.
TEST_F(CombatEffectTest, EffectLinksClearWhenTheEffectIsDeleted)
{
    auto* effect = new CCombatEffect();
    auto early = std::make_unique<CEffectLink>(effect);
    CEffectLink first(effect);
    CEffectLink second(effect);
    early.reset();
    EXPECT_EQ(first.Get(), effect);
    EXPECT_EQ(second.Get(), effect);
    delete effect;
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);

    // Watching another effect lets go of the first.
    CCombatEffect a;
    CCombatEffect b;
    CEffectLink moving(&a);
    moving.Attach(&b);
    EXPECT_EQ(moving.Get(), &b);
    moving.Detach();
    EXPECT_EQ(moving.Get(), nullptr);
}
