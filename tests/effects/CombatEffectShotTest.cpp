// A combat effect's shot: the line of sight it asks for, the hit roll of the player's shots,
// the hit record and its delivery to the struck object (OnHit with the current precise hit,
// a refused hit, "OnAttackRollMiss"), none during a cutscene, the noises, the weapon's
// "OnHitObject" and its bullet, the reload after the shot, and scripts deleting the
// attacker, the weapon, the struck object or the effect itself while the shot runs.
#include "../characters/CharacterGameHost.h"
#include "../characters/ScriptedCharacterFixture.h"

#include "CombatEffectCount.h"
#include "characters/WeaponObject.h"
#include "core/RandomStreams.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/PreciseHit.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace combateffectshottest
{

// A character whose noises and reloads are written down.
class Shooter : public CBaseCharacterObject
{
public:
    struct Noise
    {
        int32_t kind;
        CVector3 position;
        float range;
    };
    void GenerateNoise(int32_t kind, const CVector3& position, float radius, bool) override
    {
        noises.push_back({kind, position, radius});
        if (onNoise)
            onNoise();
    }
    using CBaseCharacterObject::GenerateNoise;
    void ReloadAfterEmptyShot() override { ++reloads; }

    std::vector<Noise> noises;
    int reloads = 0;
    std::function<void()> onNoise;
};

// A weapon whose accuracy and ammunition the test decides.
class AimedWeapon : public CWeaponObject
{
public:
    bool HasAmmo(bool) const override { return loaded; }
    float GetCurrentAccuracy(float distance) const override
    {
        askedDistance = distance;
        return accuracy;
    }
    bool loaded = true;
    float accuracy = 100.0f;
    mutable float askedDistance = -1.0f;
};

// An object that writes down how it was hit and may refuse the hit or run a step.
class Struck : public CBaseObject
{
public:
    struct Taken
    {
        bool hit;
        int32_t value;
        bool currentIsTheRecord;
        CVector3 point;
        CBaseObject* attacker;
        CBaseObject* weapon;
    };
    void OnHit(void* record, CBaseObject* attacker, CBaseObject* weapon, int32_t value, bool hit) override
    {
        const auto* precise = static_cast<const CPreciseHit*>(record);
        taken.push_back({hit, value, precise != nullptr && gCurrentPreciseHit == precise,
                         precise ? precise->HitPoint : CVector3(), attacker, weapon});
        if (refuse && gObjectManager)
            gObjectManager->SetLuaReturnFlag(false);
        // A copy: the step may delete this object and the function with it.
        if (const std::function<void()> step = onHit)
            step();
    }
    std::vector<Taken> taken;
    bool refuse = false;
    std::function<void()> onHit;
};

// The next whole-number roll of 1..100 on the hit stream becomes `roll`.
void ForceRoll(int roll)
{
    for (int32_t state = 0; state < 100000; ++state)
    {
        SetRandomState(1, state);
        if (static_cast<int>(RandomRoll(1.0f, 100)) == roll)
        {
            SetRandomState(1, state);
            return;
        }
    }
    FAIL() << "no state rolls " << roll;
}

} // namespace combateffectshottest

using namespace combateffectshottest;

class CombatEffectShotTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        gLua.RegisterClass("CShotWeapon", "CWeaponObject");
        gLua.RegisterClass("CShotTarget", "CBaseObject");
        gLua.RegisterClass("CShotHero", "CBaseCharacterObject");
        Run("calls = '' "
            "function CShotWeapon:OnHitObject(point, normal, ...) "
            "  local rest = '' for i = 1, select('#', ...) do local v = select(i, ...) "
            "    if type(v) == 'userdata' then lastObject = v v = 'obj' end rest = rest .. ',' .. "
            "tostring(v) end "
            "  calls = calls .. string.format('OnHitObject %g %g %g|%g %g %g', point.x, point.y, point.z, "
            "    normal.x, normal.y, normal.z) .. rest .. ';' end "
            "function CShotHero:OnAttackRollMiss(target) missTarget = target calls = calls .. 'Miss obj;' "
            "end");
        m_heroTemplate = AddCharacterTemplate(70, "hero_int", false);
        m_rifle = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        m_rifle->Range = 50.0f;
        m_rifle->Category = 7;
        m_clip = AddModuleTemplate(90, "clip_int", "b", 10);
        m_hero = Place(new Shooter(), m_heroTemplate, nullptr, "Hero");
        CTextProperty::AssignText(m_hero->LUA_class, "CShotHero");
        m_weapon = Place(new AimedWeapon(), m_rifle, m_hero, "Rifle");
        CTextProperty::AssignText(m_weapon->LUA_class, "CShotWeapon");
        m_target = Place(new Struck(), m_crate, nullptr, "Barrel");
        CTextProperty::AssignText(m_target->LUA_class, "CShotTarget");
        m_target->SetPosition(0.0f, 0.0f, 20.0f);
    }

    void TearDown() override
    {
        gPhysicsWorld.SetLOSProvider({});
        ScriptedCharacterFixture::TearDown();
    }

    // The hero becomes the player's character (or stops being it).
    void MakePlayer(bool player)
    {
        if (player)
            AddToPlayerCharactersList(*gObjectManager, m_hero);
        else
            RemoveFromPlayerCharactersList(*gObjectManager, m_hero);
    }

    // An effect of the hero's rifle from the origin along +z over the range.
    CCombatEffect* Shot()
    {
        CCombatEffect* effect = CreateWeaponAttackEffect(m_hero, nullptr, m_weapon, false);
        EXPECT_NE(effect, nullptr);
        if (effect)
            effect->SetSourceAndDirection(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 50.0f));
        return effect;
    }

    // A line of sight that stops at the point on the object (type 3) or on the world (2).
    static LOSData HitAt(CBaseObject* object, const CVector3& point, int32_t type = 3)
    {
        LOSData result;
        result.Type = type;
        result.Point = point;
        result.Normal = CVector3(0.0f, 0.0f, -1.0f);
        result.Material = 2;
        result.Target = object;
        result.TriangleFlags = 5;
        result.GlassOnTheWay = true;
        return result;
    }

    // The engine object a script handler kept in the global; the global is cleared.
    static CBaseObject* TakeKeptObject(const char* global)
    {
        lua_State* L = gLua.GetState();
        lua_getglobal(L, global);
        void** box = lua_type(L, -1) == LUA_TUSERDATA ? static_cast<void**>(lua_touserdata(L, -1)) : nullptr;
        CBaseObject* object = box != nullptr ? static_cast<CBaseObject*>(*box) : nullptr;
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setglobal(L, global);
        return object;
    }

    static int CountEffects() { return CountCombatEffects(); }

    CharacterGameHost m_host;
    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CWeaponTemplate* m_rifle = nullptr;
    CWeaponModuleTemplate* m_clip = nullptr;
    Shooter* m_hero = nullptr;
    AimedWeapon* m_weapon = nullptr;
    Struck* m_target = nullptr;
};

// The player's shot asks for the line of sight from the foot of the perpendicular from the
// eyes onto the shot line, with the shot flags, ignoring the shooter, and rolls against the
// weapon's accuracy at the distance: a chance in percent, so 100 always hits and 0 never.
TEST_F(CombatEffectShotTest, ThePlayersShotRollsAgainstTheAccuracy)
{
    MakePlayer(true);
    // The shot line passes 3 units beside and 1 above the eyes, starting 10 units behind
    // them: the query starts level with the eyes, and the hit is 20 units beyond.
    CVector3 eyes;
    m_hero->GetLOSStart(eyes);
    const CVector3 shotStart(eyes.x + 3.0f, eyes.y + 1.0f, eyes.z - 10.0f);
    const CVector3 foot(eyes.x + 3.0f, eyes.y + 1.0f, eyes.z);
    CVector3 from, to;
    int32_t flags = -1;
    CBaseObject* ignored = nullptr;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& a, const CVector3& b, int32_t f, CBaseObject* objectA,
            CBaseObject*, const CDynArray<void*>*)
        {
            from = a;
            to = b;
            flags = f;
            ignored = objectA;
            result = HitAt(m_target, foot + CVector3(0.0f, 0.0f, 20.0f));
        });

    struct Case
    {
        float accuracy;
        int roll;
        bool hit;
    };
    const Case cases[] = {{100.0f, 100, true}, {100.0f, 1, true}, {50.0f, 50, true},
                          {50.0f, 51, false},  {0.0f, 1, false},  {0.5f, 1, false}};
    for (const Case& c : cases)
    {
        const std::string what = std::to_string(c.accuracy) + " rolls " + std::to_string(c.roll);
        m_weapon->accuracy = c.accuracy;
        m_target->taken.clear();
        Calls();
        NewLog();
        CCombatEffect* effect = Shot();
        ASSERT_NE(effect, nullptr);
        effect->SetSourceAndDirection(shotStart, CVector3(0.0f, 0.0f, 50.0f));
        ForceRoll(c.roll);
        effect->FireStep();

        EXPECT_NEAR(from.distance(foot), 0.0f, 1e-3f) << what;
        EXPECT_NEAR(to.distance(shotStart + CVector3(0.0f, 0.0f, 50.0f)), 0.0f, 1e-3f) << what;
        EXPECT_EQ(flags, 0x2006) << what;
        EXPECT_EQ(ignored, m_hero) << what;
        EXPECT_NEAR(m_weapon->askedDistance, 20.0f, 1e-3f) << what;

        char line[128];
        std::snprintf(line, sizeof(line), "Current accuracy: %f, hit: %d (%f)", c.accuracy, c.hit ? 1 : 0,
                      static_cast<double>(c.roll));
        const std::string log = NewLog();
        EXPECT_NE(log.find(line), std::string::npos) << what << log;
        ASSERT_EQ(m_target->taken.size(), 1u) << what;
        EXPECT_EQ(m_target->taken[0].hit, c.hit) << what;
        EXPECT_EQ(effect->Hit.Hit, c.hit) << what;
        EXPECT_EQ(Calls().find("Miss obj;") != std::string::npos, !c.hit) << what << log;
        EXPECT_EQ(TakeKeptObject("missTarget"), c.hit ? nullptr : m_target) << what;
        EXPECT_EQ(effect->FireState, CCombatEffect::kFired);
        delete effect;
    }
}

// Anyone but the player hits whatever the roll, unless the struck object refuses the hit.
TEST_F(CombatEffectShotTest, AComputerCharactersShotAlwaysHitsUnlessRefused)
{
    for (bool refuse : {false, true})
    {
        for (int roll : {1, 57, 100})
        {
            m_target->refuse = refuse;
            m_target->taken.clear();
            CCombatEffect* effect = Shot();
            effect->SetLineOfSightResult(HitAt(m_target, CVector3(0.0f, 0.0f, 20.0f)));
            ForceRoll(roll);
            effect->FireStep();
            ASSERT_EQ(m_target->taken.size(), 1u);
            EXPECT_TRUE(m_target->taken[0].hit) << roll;
            EXPECT_EQ(effect->Hit.Hit, !refuse) << roll;
            EXPECT_EQ(Calls().find("Miss"), std::string::npos) << roll;
            delete effect;
        }
    }
}

// The record handed to OnHit is the effect's hit record, current while OnHit runs, with the
// attacker, the weapon and the weapon's value; its matrices stand at the hit point, one
// facing back along the shot, one along the surface normal.
TEST_F(CombatEffectShotTest, TheHitRecordIsCurrentWhileOnHitRuns)
{
    CCombatEffect* effect = Shot();
    effect->SetLineOfSightResult(HitAt(m_target, CVector3(1.0f, 2.0f, 20.0f)));
    effect->FireStep();
    ASSERT_EQ(m_target->taken.size(), 1u);
    const Struck::Taken& taken = m_target->taken[0];
    EXPECT_TRUE(taken.currentIsTheRecord);
    EXPECT_EQ(gCurrentPreciseHit, nullptr);
    EXPECT_EQ(taken.attacker, m_hero);
    EXPECT_EQ(taken.weapon, m_weapon);
    EXPECT_EQ(taken.value, 7);
    EXPECT_FLOAT_EQ(taken.point.y, 2.0f);

    const CPreciseHit& hit = effect->Hit;
    EXPECT_TRUE(hit.Hit);
    EXPECT_EQ(hit.HitObject, m_target);
    EXPECT_EQ(hit.TriangleFlags, 5);
    EXPECT_TRUE(hit.GlassOnTheWay);
    EXPECT_FALSE(hit.WallPathOnTheWay);
    EXPECT_EQ(effect->Material, 2);
    EXPECT_FLOAT_EQ(hit.Direction.z, 1.0f);
    EXPECT_FLOAT_EQ(effect->TargetPoint.y, 2.0f);
    struct Row
    {
        const Matrix& matrix;
        float axisZ;
    };
    for (const Row& row : {Row{hit.HitMatrix, -1.0f}, Row{hit.HitNormalMatrix, -1.0f}})
    {
        EXPECT_FLOAT_EQ(row.matrix.m[2][2], row.axisZ);
        EXPECT_FLOAT_EQ(row.matrix.m[3][0], 1.0f);
        EXPECT_FLOAT_EQ(row.matrix.m[3][1], 2.0f);
        EXPECT_FLOAT_EQ(row.matrix.m[3][2], 20.0f);
        // An orthonormal frame: the side is horizontal, the up row is the world's up.
        EXPECT_NEAR(std::fabs(row.matrix.m[0][0]), 1.0f, 1e-5f);
        EXPECT_NEAR(row.matrix.m[1][1], 1.0f, 1e-5f);
    }
    delete effect;

    // A surface facing straight up turns the frame around the shot's horizontal way.
    LOSData floor = HitAt(nullptr, CVector3(0.0f, 0.0f, 5.0f), 2);
    floor.Normal = CVector3(0.0f, 1.0f, 0.0f);
    effect = Shot();
    effect->SetLineOfSightResult(floor);
    effect->FireStep();
    EXPECT_TRUE(effect->HasStaticHit());
    EXPECT_NEAR(effect->Hit.HitNormalMatrix.m[2][1], 1.0f, 1e-6f);
    EXPECT_NEAR(effect->Hit.HitNormalMatrix.m[1][2], 1.0f, 1e-5f);
    EXPECT_TRUE(effect->Hit.Hit);
    delete effect;
}

// A shot that hits nothing keeps its target point at the end of the range and tells nobody
// but the weapon's script, which gets that point, a zero normal and no object.
TEST_F(CombatEffectShotTest, AShotThatHitsNothingEndsAtItsRange)
{
    CCombatEffect* effect = Shot();
    effect->TargetPoint = CVector3(0.0f, 0.0f, 50.0f);
    effect->FireStep();
    EXPECT_FALSE(effect->Hit.Hit);
    EXPECT_EQ(effect->Hit.HitObject, nullptr);
    EXPECT_EQ(effect->Material, -1);
    EXPECT_FLOAT_EQ(effect->TargetPoint.z, 50.0f);
    EXPECT_TRUE(m_target->taken.empty());
    EXPECT_EQ(Calls(), "OnHitObject 0 0 50|0 0 0;");
    EXPECT_EQ(NewLog().find("Current accuracy"), std::string::npos);
    delete effect;
}

// The weapon's script hears of the hit (the close-combat flag and the struck object after
// the point and normal); a bullet is taken unless the attack is scripted; the player's
// character reloads after its shot.
TEST_F(CombatEffectShotTest, TheWeaponHearsOfTheHitAndGivesItsBullet)
{
    std::snprintf(m_rifle->Ammo_types, sizeof(m_rifle->Ammo_types), "%s", "b");
    CWeaponModuleObject* clip = Place(new CWeaponModuleObject(), m_clip, m_hero, "Clip");
    clip->CurrentBullets = 10;
    m_weapon->SetCurrentAmmo(clip);

    struct Case
    {
        bool scripted;
        bool closeCombat;
        bool player;
        std::string calls;
        int32_t bullets;
        int reloads;
    };
    const std::string struck = ",obj;";
    const Case cases[] = {
        {false, false, false, "OnHitObject 0 0 20|0 0 -1" + struck, 9, 0},
        {true, false, true, "OnHitObject 0 0 20|0 0 -1" + struck, 9, 1},
        {false, true, true, "OnHitObject 0 0 20|0 0 -1,1" + struck, 8, 2},
    };
    for (const Case& c : cases)
    {
        m_rifle->Scripted_attack = c.scripted ? 1 : 0;
        MakePlayer(c.player);
        CCombatEffect* effect = Shot();
        effect->CloseCombat = c.closeCombat;
        effect->SetLineOfSightResult(HitAt(m_target, CVector3(0.0f, 0.0f, 20.0f)));
        effect->FireStep();
        EXPECT_EQ(Calls(), c.calls) << NewLog();
        EXPECT_EQ(TakeKeptObject("lastObject"), m_target);
        EXPECT_EQ(clip->CurrentBullets, c.bullets);
        EXPECT_EQ(m_hero->reloads, c.reloads);
        delete effect;
    }
}

// The player's shot is heard where it is fired, and its impact where it lands unless it
// lands in a character; nobody else's shot makes noise here.
TEST_F(CombatEffectShotTest, ThePlayersShotMakesNoise)
{
    m_rifle->Attack_noise_range = 30.0f;
    m_rifle->Explosion_noise_range = 8.0f;
    CBaseCharacterObject* other = MakeCharacter(m_heroTemplate);
    struct Case
    {
        bool player;
        CBaseObject* struck;
        int32_t type;
        std::vector<int32_t> kinds;
    };
    const Case cases[] = {
        {false, m_target, 3, {}}, {true, m_target, 3, {1, 2}}, {true, nullptr, 2, {1, 2}},
        {true, other, 3, {1}},    {true, nullptr, 0, {1}},
    };
    for (const Case& c : cases)
    {
        MakePlayer(c.player);
        m_hero->noises.clear();
        CCombatEffect* effect = Shot();
        if (c.type != 0)
            effect->SetLineOfSightResult(HitAt(c.struck, CVector3(0.0f, 0.0f, 20.0f), c.type));
        effect->FireStep();
        std::vector<int32_t> kinds;
        for (const Shooter::Noise& noise : m_hero->noises)
            kinds.push_back(noise.kind);
        EXPECT_EQ(kinds, c.kinds) << c.type;
        if (kinds.size() == 2)
        {
            EXPECT_FLOAT_EQ(m_hero->noises[0].range, 30.0f);
            EXPECT_FLOAT_EQ(m_hero->noises[1].range, 8.0f);
            EXPECT_FLOAT_EQ(m_hero->noises[1].position.z, 20.0f);
        }
        delete effect;
    }
}

// While a cutscene plays the struck object is not told of the hit.
TEST_F(CombatEffectShotTest, NoHitIsDeliveredDuringACutscene)
{
    m_host.cutscene = true;
    CCombatEffect* effect = Shot();
    effect->SetLineOfSightResult(HitAt(m_target, CVector3(0.0f, 0.0f, 20.0f)));
    effect->FireStep();
    EXPECT_TRUE(m_target->taken.empty());
    EXPECT_EQ(effect->FireState, CCombatEffect::kFired);
    delete effect;
}

// A script run by the shot deletes the attacker, the weapon, the struck object or every
// effect: the shot goes on without them (or stops with its effect), the deletion is logged
// and no pointer to a deleted object is left.
TEST_F(CombatEffectShotTest, ScriptsMayDeleteAnythingWhileTheShotRuns)
{
    enum Victim
    {
        kAttacker,
        kWeapon,
        kStruck,
        kEffects
    };
    for (Victim victim : {kAttacker, kWeapon, kStruck, kEffects})
    {
        if (m_hero == nullptr)
        {
            m_hero = Place(new Shooter(), m_heroTemplate, nullptr, "Hero");
            CTextProperty::AssignText(m_hero->LUA_class, "CShotHero");
        }
        if (m_weapon == nullptr)
        {
            m_weapon = Place(new AimedWeapon(), m_rifle, m_hero, "Rifle");
            CTextProperty::AssignText(m_weapon->LUA_class, "CShotWeapon");
        }
        if (m_target == nullptr)
            m_target = Place(new Struck(), m_crate, nullptr, "Barrel");
        MakePlayer(true);
        Struck* target = m_target;
        CCombatEffect* effect = Shot();
        effect->SetLineOfSightResult(HitAt(target, CVector3(0.0f, 0.0f, 20.0f)));
        const int32_t before = CountEffects();
        CEffectLink alive(effect);
        NewLog();
        target->onHit = [&]
        {
            switch (victim)
            {
            case kAttacker:
                // The rifle is the hero's child and goes with it.
                gObjectManager->DeleteObject(m_hero);
                m_hero = nullptr;
                m_weapon = nullptr;
                break;
            case kWeapon:
                gObjectManager->DeleteObject(m_weapon);
                m_weapon = nullptr;
                break;
            case kStruck:
                gObjectManager->DeleteObject(target);
                m_target = nullptr;
                break;
            case kEffects:
                while (CCombatEffect* any = SceneEffects().CombatEffects_first)
                    delete any;
                break;
            }
        };
        effect->FireStep();
        if (victim == kEffects)
        {
            EXPECT_EQ(alive.Get(), nullptr);
            EXPECT_EQ(CountEffects(), 0);
            target->onHit = nullptr;
            continue;
        }
        ASSERT_EQ(alive.Get(), effect) << victim;
        EXPECT_EQ(CountEffects(), before) << victim;
        EXPECT_EQ(effect->FireState, CCombatEffect::kFired) << victim;
        const char* name = victim == kAttacker ? "Hero" : victim == kWeapon ? "Rifle" : "Barrel";
        EXPECT_NE(NewLog().find(std::string("CCombatEffect - Dropping associations with: ") + name),
                  std::string::npos)
            << victim;
        EXPECT_EQ(effect->GetSource(), m_hero) << victim;
        EXPECT_EQ(effect->GetWeapon(), m_weapon) << victim;
        EXPECT_EQ(effect->Hit.HitObject, m_target) << victim;
        EXPECT_EQ(effect->LineOfSight.Target, m_target) << victim;
        if (m_target)
            m_target->onHit = nullptr;
        delete effect;
    }
}

// Made, fired on the first frame, and deleted on the next when its lists made nothing.
TEST_F(CombatEffectShotTest, AnEffectWithEmptyListsGoesTheFrameAfterItFires)
{
    CCombatEffect* effect = Shot();
    CEffectLink alive(effect);
    gObjectManager->GameUpdate(CGameTime(1.0));
    ASSERT_EQ(alive.Get(), effect);
    EXPECT_EQ(effect->FireState, CCombatEffect::kFired);
    EXPECT_EQ(CountEffects(), 1);
    gObjectManager->GameUpdate(CGameTime(1.1));
    EXPECT_EQ(alive.Get(), nullptr);
    EXPECT_EQ(CountEffects(), 0);
}
