// A weapon's close-combat mode, the pacing of its shots and bursts, its accuracy, damage and
// other attack values, and its attacks: the combat effect an attack makes, the script call
// that follows it (also when the script deletes the weapon) and the shot it marks.
#include "../core/MatrixExpect.h"
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "files/PropertyDescriptor.h"
#include "mesh/WeaponModuleObject.h"
#include "movement/MovementController.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace weaponcombattest
{
// effects(): how many combat effects run.
int CountEffects(lua_State* L)
{
    int count = 0;
    for (CCombatEffect* effect = SceneEffects().CombatEffects_first; effect;
         effect = effect->CombatEffects_next)
        ++count;
    lua_pushinteger(L, count);
    return 1;
}

// A weapon whose ammunition the test decides.
class LoadedWeapon : public CWeaponObject
{
public:
    bool HasAmmo(bool) const override { return loaded; }
    bool loaded = true;
};

// A controller that is (or is not) in a pose it fires from cover in.
class CoverController : public CMovementController
{
public:
    CoverController(CBaseCharacterObject* owner, bool cover)
        : CMovementController(owner, MM_WALL_WALK, "wallwalk"), m_cover(cover)
    {
    }
    bool IsCoverPose() override { return m_cover; }

private:
    bool m_cover;
};

CGameTime At(double seconds)
{
    return CGameTime(seconds);
}

// What an attack of the weapon reaches, hurts, pushes and sounds like.
struct AttackValues
{
    float range;
    float damage;
    float impulse;
    float attackNoise;
    float explosionNoise;
    float barrelDot;
};

void ExpectAttackValues(const CWeaponObject& weapon, const AttackValues& expected, const char* what)
{
    EXPECT_FLOAT_EQ(weapon.GetRange(), expected.range) << what;
    EXPECT_FLOAT_EQ(weapon.GetDamage(), expected.damage) << what;
    EXPECT_FLOAT_EQ(weapon.GetImpulse(), expected.impulse) << what;
    EXPECT_FLOAT_EQ(weapon.GetAttackNoiseRange(), expected.attackNoise) << what;
    EXPECT_FLOAT_EQ(weapon.GetExplosionNoiseRange(), expected.explosionNoise) << what;
    EXPECT_FLOAT_EQ(weapon.GetMinValidBarrelDot(), expected.barrelDot) << what;
}

void ExpectSamePoint(const CVector3& actual, const CVector3& expected)
{
    ExpectPoint(actual, expected.x, expected.y, expected.z, 1e-3f);
}

} // namespace weaponcombattest

using namespace weaponcombattest;

class WeaponCombatTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        m_savedClock = gFrameClock;
        gFrameClock.CurrentFrameTime = At(100.0);
        lua_register(gLua.GetState(), "effects", CountEffects);
        gLua.RegisterClass("CTestWeapon", "CWeaponObject");
        Run("calls = ''");

        m_heroTemplate = AddCharacterTemplate(70, "hero_int", false);
        m_rifle = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        m_rifle->Range = 50.0f;
        m_rifle->NA_Range = 2.0f;
        m_clip = AddModuleTemplate(90, "clip_int", "b", 10);
        m_hero = MakeCharacter(m_heroTemplate);
        m_hero->Rename("Hero");
    }

    void TearDown() override
    {
        gFrameClock = m_savedClock;
        ScriptedCharacterFixture::TearDown();
    }

    template <typename T = CWeaponObject> T* Weapon(CBaseObject* parent = nullptr)
    {
        T* weapon = Place(new T(), m_rifle, parent ? parent : m_hero, "Rifle");
        CTextProperty::AssignText(weapon->LUA_class, "CTestWeapon");
        return weapon;
    }

    CWeaponModuleObject* Clip(CWeaponObject* weapon, float multiplier)
    {
        CWeaponModuleObject* clip = Place(new CWeaponModuleObject(), m_clip, m_hero, "Clip");
        clip->CurrentBullets = 10;
        clip->AccuracyMultiplier = multiplier;
        weapon->SetCurrentAmmo(clip);
        return clip;
    }

    // The holder's close-combat flag, and the weapon's mode refreshed from it.
    void CloseCombat(CWeaponObject* weapon, bool on)
    {
        if (on)
            m_hero->CharacterFlags |= CBaseCharacterObject::kCloseCombatMode;
        else
            m_hero->CharacterFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kCloseCombatMode);
        weapon->UpdateCloseCombatMode();
    }

    static std::vector<CCombatEffect*> Effects()
    {
        std::vector<CCombatEffect*> effects;
        for (CCombatEffect* effect = SceneEffects().CombatEffects_first; effect;
             effect = effect->CombatEffects_next)
            effects.push_back(effect);
        return effects;
    }

    CFrameClock m_savedClock;
    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CWeaponTemplate* m_rifle = nullptr;
    CWeaponModuleTemplate* m_clip = nullptr;
    CBaseCharacterObject* m_hero = nullptr;
};

// The mode follows the holder's flag; a change edits the script class, clears the shot and
// attack marks and draws a new burst. In close combat the no-ammunition values count.
TEST_F(WeaponCombatTest, CloseCombatFollowsTheHolderAndSwitchesTheValues)
{
    m_rifle->Series_min = m_rifle->Series_max = 4;
    m_rifle->Damage_multiplier = 2.0f;
    m_rifle->Damage = 5.0f;
    m_rifle->NA_Damage = 30.0f;
    m_rifle->NA_Impulse = 7.0f;
    m_rifle->ImpulseForce = 3.0f;
    m_rifle->Min_valid_barrel_dot = 0.8f;
    m_rifle->Attack_noise_range = 40.0f;
    m_rifle->Explosion_noise_range = 9.0f;
    CWeaponObject* rifle = Weapon();
    rifle->ShotTime = At(90.0);
    rifle->AttackTime = At(91.0);

    rifle->UpdateCloseCombatMode();
    EXPECT_FALSE(rifle->GetCloseCombatModeFlag());
    EXPECT_EQ(rifle->ShotTime, At(90.0)) << "no change, nothing reset";
    EXPECT_EQ(rifle->SeriesShotsLeft, 0);

    CloseCombat(rifle, true);
    EXPECT_TRUE(rifle->GetCloseCombatModeFlag());
    EXPECT_TRUE(rifle->TestClass("CloseCombat"));
    EXPECT_EQ(rifle->ShotTime, CGameTime::ZERO);
    EXPECT_EQ(rifle->AttackTime, CGameTime::ZERO);
    EXPECT_EQ(rifle->SeriesShotsLeft, 4);
    ExpectAttackValues(*rifle, {2.0f, 30.0f, 7.0f, 0.0f, 0.0f, 1.0f}, "close combat");
    EXPECT_EQ(rifle->GetShotEffectList(), nullptr);

    // No Ammo_types: the multiplier times the weapon's own damage.
    CloseCombat(rifle, false);
    EXPECT_FALSE(rifle->GetCloseCombatModeFlag());
    EXPECT_FALSE(rifle->TestClass("CloseCombat"));
    ExpectAttackValues(*rifle, {50.0f, 10.0f, 3.0f, 40.0f, 9.0f, 0.8f}, "ranged");

    // A weapon with no holder is never in close combat.
    CWeaponObject* loose = Weapon(gObjectManager->rootObject);
    loose->UpdateCloseCombatMode();
    EXPECT_FALSE(loose->GetCloseCombatModeFlag());
}

// With Ammo_types the loaded module's values count (scaled by the weapon's multipliers);
// without a loaded module the damage is 0 and the weapon's own values stand.
TEST_F(WeaponCombatTest, AmmunitionValuesComeFromTheLoadedModule)
{
    std::snprintf(m_rifle->Ammo_types, sizeof(m_rifle->Ammo_types), "%s", "ab");
    m_rifle->Damage_multiplier = 1.5f;
    m_rifle->Damage = 100.0f;
    m_rifle->Attack_noise_range = 40.0f;
    m_rifle->Explosion_noise_range = 9.0f;
    m_rifle->ImpulseForce = 3.0f;
    m_rifle->Ammo_explosion_range_multiplier = 2.0f;
    m_rifle->Ammo_impulse_multiplier = 4.0f;
    m_clip->Damage = 8.0f;
    m_clip->Attack_noise_range = 25.0f;
    m_clip->Explosion_noise_range = 6.0f;
    m_clip->ImpulseForce = 0.5f;
    CWeaponObject* rifle = Weapon();

    ExpectAttackValues(*rifle, {50.0f, 0.0f, 3.0f, 40.0f, 9.0f, 0.75f}, "no module");
    EXPECT_EQ(rifle->GetAmmoShotEffectList(), nullptr);
    Clip(rifle, 1.0f);
    ExpectAttackValues(*rifle, {50.0f, 12.0f, 2.0f, 25.0f, 12.0f, 0.75f}, "module");
}

// The hit chance falls with the distance to a floor; the loaded module scales both, under
// cover the cover values count, and close combat uses its own line.
TEST_F(WeaponCombatTest, AccuracyFallsToTheFloorTimesTheMultiplier)
{
    m_rifle->Accuracy = 90.0f;
    m_rifle->Minimal_accuracy = 30.0f;
    m_rifle->CoverFire_Accuracy = 70.0f;
    m_rifle->CoverFire_MinAccuracy = 20.0f;
    m_rifle->CoverFire_Accuracy_Decrease = 2.0f;
    m_rifle->NA_Accuracy = 80.0f;
    m_rifle->NA_Minimal_accuracy = 10.0f;
    m_rifle->NA_Accuracy_decrease_per_distance_unit = 5.0f;
    m_clip->Accuracy_decrease_per_distance_unit = 1.0f;
    CWeaponObject* rifle = Weapon();

    struct Case
    {
        const char* what;
        bool module;
        float multiplier;
        int cover; // 0 no controller, 1 not in cover, 2 in cover
        bool closeCombat;
        float distance;
        float expected;
        float floor;
    };
    const Case cases[] = {
        {"no module: no decrease", false, 1.0f, 0, false, 100.0f, 90.0f, 30.0f},
        {"start x multiplier at 0", true, 0.5f, 0, false, 0.0f, 45.0f, 30.0f},
        {"on the line", true, 0.5f, 1, false, 20.0f, 35.0f, 30.0f},
        {"floor x multiplier", true, 0.5f, 1, false, 1000.0f, 15.0f, 30.0f},
        {"cover: the larger decrease", true, 1.0f, 2, false, 10.0f, 50.0f, 20.0f},
        {"cover floor", true, 2.0f, 2, false, 100.0f, 40.0f, 20.0f},
        {"close combat", true, 0.5f, 0, true, 4.0f, 60.0f, 10.0f},
        {"close combat floor", false, 1.0f, 0, true, 100.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        rifle->SetCurrentAmmo(nullptr);
        if (c.module)
            Clip(rifle, c.multiplier);
        CoverController controller(m_hero, c.cover == 2);
        m_hero->CurrentMovementController = c.cover != 0 ? &controller : nullptr;
        CloseCombat(rifle, c.closeCombat);
        EXPECT_FLOAT_EQ(rifle->GetCurrentAccuracy(c.distance), c.expected) << c.what;
        EXPECT_FLOAT_EQ(rifle->GetMinimalAccuracy(), c.floor) << c.what;
        m_hero->CurrentMovementController = nullptr;
    }
}

// ShotTime only moves later unless forced; the weapon is ready once Time_to_use has passed
// since it; progress and the attack delay count from the attack.
TEST_F(WeaponCombatTest, MarkShotKeepsTheLaterMarkUnlessForced)
{
    m_rifle->Time_to_use = 1.0f;
    m_rifle->Delay_after_attack = 0.5f;
    CWeaponObject* rifle = Weapon();
    EXPECT_TRUE(rifle->ReadyToShoot());

    rifle->MarkShot(5.0f, true, false);
    EXPECT_EQ(rifle->ShotTime, At(105.0));
    EXPECT_EQ(rifle->AttackTime, At(100.0));
    EXPECT_EQ(rifle->IdleTargetingMark, At(100.0));
    EXPECT_FALSE(rifle->ReadyToShoot());
    EXPECT_TRUE(rifle->InAttackDelay());
    EXPECT_FLOAT_EQ(rifle->GetReloadingProgress(), 0.0f);

    rifle->MarkShot(2.0f, false, false);
    EXPECT_EQ(rifle->ShotTime, At(105.0)) << "the later mark stays";
    rifle->MarkShot(2.0f, false, true);
    EXPECT_EQ(rifle->ShotTime, At(102.0)) << "forced: the mark moves back";

    gFrameClock.CurrentFrameTime = At(100.25);
    EXPECT_FLOAT_EQ(rifle->GetReloadingProgress(), 0.25f);
    EXPECT_NEAR(rifle->GetTimeSinceAttack(), 0.25f, 1e-4f);
    EXPECT_TRUE(rifle->InAttackDelay());
    gFrameClock.CurrentFrameTime = At(102.5);
    EXPECT_FLOAT_EQ(rifle->GetReloadingProgress(), 1.0f);
    EXPECT_FALSE(rifle->InAttackDelay());
    EXPECT_FALSE(rifle->ReadyToShoot());
    gFrameClock.CurrentFrameTime = At(103.0);
    EXPECT_TRUE(rifle->ReadyToShoot());

    // Before any attack the time since it is not negative.
    gFrameClock.CurrentFrameTime = At(50.0);
    EXPECT_EQ(rifle->GetTimeSinceAttack(), 0.0f);

    // A Time_to_use of 0 (or less) is always fully reloaded; close combat has no delay.
    for (float timeToUse : {0.0f, -1.0f})
    {
        m_rifle->Time_to_use = timeToUse;
        EXPECT_EQ(rifle->GetReloadingProgress(), 1.0f) << timeToUse;
    }
    CloseCombat(rifle, true);
    rifle->MarkShot(0.0f, true, false);
    EXPECT_FALSE(rifle->InAttackDelay());
}

// A burst counts down with each shot and pauses at its end; a weapon without bursts never
// pauses; seeded alike, bursts and pauses repeat exactly.
TEST_F(WeaponCombatTest, BurstsPauseAtTheirEndAndRepeatWithTheSeed)
{
    CWeaponObject* rifle = Weapon();
    rifle->DrawBurstLength();
    EXPECT_EQ(rifle->SeriesShotsLeft, 0);
    for (int shot = 0; shot < 20; ++shot)
    {
        rifle->MarkShot(0.0f, false, false);
        EXPECT_EQ(rifle->ShotTime, At(100.0)) << "Series 0/0 never pauses, shot " << shot;
    }

    m_rifle->Series_min = 2;
    m_rifle->Series_max = 5;
    m_rifle->Series_min_delay = 1.0f;
    m_rifle->Series_max_delay = 3.0f;
    // One shot every 10 s: each records the shots left and how far ShotTime lies ahead.
    const auto record = [&]
    {
        std::vector<std::pair<int32_t, int64_t>> seen;
        platform::CrtSrand(1);
        rifle->ShotTime = CGameTime::ZERO;
        rifle->DrawBurstLength();
        for (int shot = 0; shot < 12; ++shot)
        {
            gFrameClock.CurrentFrameTime = At(100.0 + 10.0 * shot);
            rifle->MarkShot(0.0f, false, false);
            seen.emplace_back(rifle->SeriesShotsLeft,
                              (rifle->ShotTime - gFrameClock.CurrentFrameTime).GetTicks());
        }
        return seen;
    };
    const auto first = record();
    EXPECT_EQ(record(), first);

    // Each burst is 2..5 shots; its last shot (where a new burst is drawn) pushes ShotTime
    // 1..3 s ahead, the others leave it at now.
    int pauses = 0;
    int32_t previous = 0;
    for (const auto& [left, ticks] : first)
    {
        EXPECT_GE(left, 1);
        EXPECT_LE(left, 5);
        const double ahead = CGameTime::FromTicks(ticks).TimeDifference(CGameTime::ZERO);
        if (previous == 1)
        {
            ++pauses;
            EXPECT_GE(ahead, 1.0 - 1e-6);
            EXPECT_LE(ahead, 3.0 + 1e-6);
        }
        else
        {
            EXPECT_EQ(ticks, 0);
        }
        previous = left;
    }
    EXPECT_GE(pauses, 2);

    // Close combat counts no burst.
    CloseCombat(rifle, true);
    const int32_t left = rifle->SeriesShotsLeft;
    rifle->MarkShot(0.0f, false, false);
    EXPECT_EQ(rifle->SeriesShotsLeft, left);
}

// Idle targeting runs for Idle_targeting_time after a mark (never in close combat). The
// targetter marks every frame it holds a target: the player's aim restarts when an aim
// begins, not on every mark, and only for the player's weapon.
TEST_F(WeaponCombatTest, IdleTargetingRestartsThePlayersAimOncePerAim)
{
    CharacterGameHost host;
    m_rifle->Idle_targeting_time = 1.0f;
    CWeaponObject* rifle = Weapon();
    rifle->MarkIdleTargeting();
    EXPECT_TRUE(rifle->IdleTargetingActive());
    EXPECT_EQ(host.aimResets, 0) << "not the player's weapon";

    m_hero->SetPlayerCharacter(true);
    rifle->ClearIdleTargeting();
    EXPECT_FALSE(rifle->IdleTargetingActive());
    for (int frame = 0; frame < 10; ++frame)
    {
        gFrameClock.CurrentFrameTime = At(100.0 + frame * 0.1);
        rifle->MarkIdleTargeting();
    }
    EXPECT_EQ(host.aimResets, 1);
    gFrameClock.CurrentFrameTime = At(101.8);
    EXPECT_TRUE(rifle->IdleTargetingActive());
    gFrameClock.CurrentFrameTime = At(102.0);
    EXPECT_FALSE(rifle->IdleTargetingActive());
    rifle->MarkIdleTargeting();
    EXPECT_EQ(host.aimResets, 2) << "a new aim after the last one lapsed";

    // A marked attack restarts the aim every time.
    rifle->MarkShot(0.0f, true, false);
    rifle->MarkShot(0.0f, true, false);
    EXPECT_EQ(host.aimResets, 4);

    CloseCombat(rifle, true);
    rifle->MarkIdleTargeting();
    EXPECT_FALSE(rifle->IdleTargetingActive());
    EXPECT_EQ(host.aimResets, 4) << "close combat hides the aim without ending it";
}

// The attack appends one effect with its start, direction x range, damage, noise ranges
// and close-combat flag; then "OnPerformAttack" gets script-owned copies and Range; then the
// shot is marked.
TEST_F(WeaponCombatTest, PerformAttackMakesTheEffectThenCallsTheScriptThenMarksTheShot)
{
    m_rifle->Damage_multiplier = 2.0f;
    m_rifle->Damage = 6.0f;
    m_rifle->Attack_noise_range = 30.0f;
    m_rifle->Explosion_noise_range = 4.0f;
    CWeaponObject* rifle = Weapon();
    Run("function CTestWeapon:OnPerformAttack(start, direction, range) "
        "kept = {start, direction} "
        "calls = calls .. string.format('%g %g %g|%g %g %g|%g|%d|', start.x, start.y, start.z, "
        "direction.x, direction.y, direction.z, range, effects()) "
        "start.x = 1000 end");

    rifle->PerformAttack(CVector3(1.0f, 2.0f, 3.0f), CVector3(0.0f, 0.0f, 1.0f));
    Run("collectgarbage() calls = calls .. string.format('%g %g', kept[1].x, kept[2].z)");
    EXPECT_EQ(Calls(), "1 2 3|0 0 1|50|1|1000 1");

    const std::vector<CCombatEffect*> effects = Effects();
    ASSERT_EQ(effects.size(), 1u);
    const CCombatEffect* effect = effects[0];
    ExpectSamePoint(effect->StartPoint, CVector3(1.0f, 2.0f, 3.0f));
    ExpectSamePoint(effect->Direction, CVector3(0.0f, 0.0f, 50.0f));
    EXPECT_EQ(effect->Damage, 12.0f);
    EXPECT_EQ(effect->AttackNoiseRange, 30.0f);
    EXPECT_EQ(effect->ExplosionNoiseRange, 4.0f);
    EXPECT_FALSE(effect->CloseCombat);
    EXPECT_EQ(effect->GetWeapon(), rifle);
    EXPECT_EQ(effect->GetSource(), m_hero);
    EXPECT_EQ(effect->GetTargetObject(), nullptr);
    EXPECT_EQ(effect->StartTime, At(100.0));
    EXPECT_EQ(effect->FireState, CCombatEffect::kMade);
    EXPECT_FALSE(effect->HasLineOfSightResult);
    EXPECT_EQ(rifle->AttackTime, At(100.0));
    EXPECT_EQ(rifle->ShotTime, At(100.0));

    // In close combat the effect reaches NA_Range, while the script still gets Range.
    CloseCombat(rifle, true);
    m_rifle->Scripted_attack = 1;
    gFrameClock.CurrentFrameTime = At(101.0);
    rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Calls(), "0 0 0|1 0 0|50|2|");
    ASSERT_EQ(Effects().size(), 2u);
    ExpectSamePoint(Effects()[1]->Direction, CVector3(2.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Effects()[1]->CloseCombat);
    EXPECT_EQ(rifle->AttackTime, At(101.0));
}

// A scripted attack outside close combat makes no effect (the script does the work) and
// takes one bullet; the script is still called and the shot marked. A clip that runs out
// and is deleted may take the weapon with it: the attack then ends there.
TEST_F(WeaponCombatTest, AScriptedAttackTakesOneBulletAndMakesNoEffect)
{
    m_rifle->Scripted_attack = 1;
    std::snprintf(m_rifle->Ammo_types, sizeof(m_rifle->Ammo_types), "%s", "b");
    CWeaponObject* rifle = Weapon();
    CWeaponModuleObject* clip = Clip(rifle, 1.0f);
    Run("function CTestWeapon:OnPerformAttack(start, direction, range) calls = calls .. range .. ';' end");
    rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Calls(), "50;");
    EXPECT_TRUE(Effects().empty());
    EXPECT_EQ(clip->CurrentBullets, 9);
    EXPECT_EQ(rifle->AttackTime, At(100.0));

    // The last bullet of a clip deleted when empty; its deletion deletes the weapon.
    m_clip->Delete_when_empty = 1;
    clip->CurrentBullets = 1;
    gLua.RegisterClass("CDoomedClip", "CWeaponModuleObject");
    CTextProperty::AssignText(clip->LUA_class, "CDoomedClip");
    Run("function CDoomedClip:OnDelete() "
        "gObjectManager:DeleteObject(gObjectManager:FindObjectByID(" +
        std::to_string(rifle->id) + ")) end");
    const int32_t rifleId = rifle->id;
    const int32_t clipId = clip->id;
    rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(gObjectManager->FindObjectByID(clipId), nullptr);
    EXPECT_EQ(gObjectManager->FindObjectByID(rifleId), nullptr);
    EXPECT_EQ(Calls(), "") << "no script call once the weapon is gone";
}

// An in-place attack makes its effect from the hit it is given: no bullet, no script, no
// mark, and no ammunition needed.
TEST_F(WeaponCombatTest, AnInPlaceAttackTakesTheHitAndNothingElse)
{
    auto* rifle = Weapon<LoadedWeapon>();
    rifle->loaded = false;
    Run("function CTestWeapon:OnPerformAttack() calls = 'called' end");
    LOSData hit;
    hit.Type = 3;
    hit.Point = CVector3(4.0f, 5.0f, 6.0f);
    hit.Target = m_hero;
    rifle->PerformInPlaceAttack(hit, CVector3(0.0f, 1.0f, 0.0f));

    ASSERT_EQ(Effects().size(), 1u);
    const CCombatEffect* effect = Effects()[0];
    EXPECT_TRUE(effect->HasLineOfSightResult);
    EXPECT_EQ(effect->LineOfSight.Type, 3);
    EXPECT_EQ(effect->LineOfSight.Target, m_hero);
    ExpectSamePoint(effect->StartPoint, CVector3(4.0f, 5.0f, 6.0f));
    ExpectSamePoint(effect->Direction, CVector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(rifle->AttackTime, CGameTime::ZERO);
    EXPECT_EQ(rifle->ShotTime, CGameTime::ZERO);

    // The normal attack of a character needs ammunition.
    rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Effects().size(), 1u);
    EXPECT_EQ(Calls(), "called");
}

// The effect made for an attack: the holder's placement along the range, the target's
// point, and the ammunition test only for a character holder.
TEST_F(WeaponCombatTest, TheAttackEffectStartsAtTheHolderAndAimsAtTheTarget)
{
    auto* rifle = Weapon<LoadedWeapon>();
    rifle->loaded = false;
    EXPECT_EQ(CreateWeaponAttackEffect(m_hero, nullptr, rifle, true), nullptr);
    EXPECT_TRUE(Effects().empty());
    EXPECT_EQ(CreateWeaponAttackEffect(nullptr, nullptr, nullptr, false), nullptr);

    // A holder that is not a mesh: the centre of its box and its facing.
    CBaseObject* post = Make(m_crate, nullptr, "Post", 10.0f);
    post->SetRotation(CVector3(0.0f, 90.0f, 0.0f));
    CCombatEffect* effect = CreateWeaponAttackEffect(post, m_hero, rifle, true);
    ASSERT_NE(effect, nullptr);
    CVector3 centre;
    post->GetGlobalCenter(centre);
    ExpectSamePoint(effect->StartPoint, centre);
    ExpectSamePoint(effect->Direction, post->GetGlobalDirVector() * 50.0f);
    CVector3 aimed;
    m_hero->GetTargeterPoint(aimed, 0, 0);
    ExpectSamePoint(effect->TargetPoint, aimed);
    EXPECT_EQ(effect->GetSource(), post);
    EXPECT_EQ(effect->GetTargetObject(), m_hero);

    // A character holder starts at its barrel; without a target the range's end is aimed at.
    rifle->loaded = true;
    effect = CreateWeaponAttackEffect(m_hero, nullptr, rifle, true);
    ASSERT_NE(effect, nullptr);
    const Matrix barrel = m_hero->GunitoBarrello();
    ExpectSamePoint(effect->StartPoint, CVector3(barrel[3]));
    ExpectSamePoint(effect->Direction, CVector3(barrel[2]) * 50.0f);
    ExpectSamePoint(effect->TargetPoint, effect->StartPoint + effect->Direction);
    EXPECT_EQ(Effects().size(), 2u);
}

// An effect is fired on the frame it was made and, carrying nothing, leaves the list (and
// is deleted) on the next.
TEST_F(WeaponCombatTest, TheEffectLeavesTheListTheFrameAfterItIsMade)
{
    CWeaponObject* rifle = Weapon();
    rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(Effects().size(), 1u);
    gObjectManager->GameUpdate(At(100.0));
    ASSERT_EQ(Effects().size(), 1u);
    EXPECT_EQ(Effects()[0]->FireState, CCombatEffect::kFired);
    gObjectManager->GameUpdate(At(100.1));
    EXPECT_TRUE(Effects().empty());
}

// Deleting an object the effect names clears the effect's reference to it.
TEST_F(WeaponCombatTest, DeletingTheWeaponOrTheHolderClearsTheEffectsReferences)
{
    CWeaponObject* rifle = Weapon();
    LOSData hit;
    hit.Target = m_hero;
    rifle->PerformInPlaceAttack(hit, CVector3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(Effects().size(), 1u);
    CCombatEffect* effect = Effects()[0];
    EXPECT_TRUE(effect->IsAssociatedWith(rifle));
    EXPECT_TRUE(effect->IsAssociatedWith(m_hero));
    EXPECT_FALSE(effect->IsAssociatedWith(nullptr));

    gObjectManager->DeleteObject(rifle);
    EXPECT_EQ(effect->GetWeapon(), nullptr);
    EXPECT_EQ(effect->GetSource(), m_hero);
    gObjectManager->DeleteObject(m_hero);
    m_hero = nullptr;
    EXPECT_EQ(effect->GetSource(), nullptr);
    EXPECT_EQ(effect->LineOfSight.Target, nullptr);
    EXPECT_NE(Log().find("CCombatEffect - Dropping associations with: Hero"), std::string::npos);
    gObjectManager->GameUpdate(At(100.0));
    gObjectManager->GameUpdate(At(100.1));
    EXPECT_TRUE(Effects().empty());
}

// "OnPerformAttack" may delete the weapon or its holder: the attack ends there, the effect
// it made lets go of them and nothing touches them again.
TEST_F(WeaponCombatTest, AScriptDeletingTheWeaponOrHolderEndsTheAttack)
{
    for (bool holder : {false, true})
    {
        CBaseCharacterObject* hero = holder ? MakeCharacter(m_heroTemplate) : m_hero;
        CWeaponObject* rifle = Weapon(hero);
        const int32_t victim = holder ? hero->id : rifle->id;
        Run("function CTestWeapon:OnPerformAttack() "
            "gObjectManager:DeleteObject(gObjectManager:FindObjectByID(" +
            std::to_string(victim) + ")) end");
        rifle->PerformAttack(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 1.0f));
        EXPECT_EQ(gObjectManager->FindObjectByID(victim), nullptr) << holder;
        const std::vector<CCombatEffect*> effects = Effects();
        ASSERT_EQ(effects.size(), 1u) << holder;
        EXPECT_EQ(effects[0]->GetWeapon(), nullptr) << holder;
        EXPECT_EQ(effects[0]->GetSource(), holder ? nullptr : m_hero) << holder;
        gObjectManager->GameUpdate(At(100.0));
        gObjectManager->GameUpdate(At(100.1));
        EXPECT_TRUE(Effects().empty()) << holder;
    }
}
