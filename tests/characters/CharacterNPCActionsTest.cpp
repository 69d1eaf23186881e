// An NPC's timed actions: attacks from the request through the animation's "!ATTACK" event
// to the reports of shooting and of the attack's end, the spread of its shots, the attack
// range, drawing and reloading, simple and directional animations, aligning to a spot, the
// scripts' questions, and handlers that delete the NPC or what it holds.
#include "CharacterAnimationFixture.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "mesh/animation/AnimSoundKeys.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace characternpcactionstest
{
// A weapon that notes the attacks it is asked for and marks them as a shot.
class RecordingWeapon : public CWeaponObject
{
public:
    // One recorded shot, kept exactly as the NPC passed it, so the tests can check the start point
    // and the direction separately.
    struct Attack
    {
        CVector3 start;
        CVector3 direction;
    };
    // Records the shot in place of firing it, then marks it on the weapon. Without the mark the
    // weapon would not wait out its template's Delay_after_attack, which the tests of refused
    // actions depend on.
    void PerformAttack(const CVector3& start, const CVector3& direction) override
    {
        attacks.push_back({start, direction});
        MarkShot(0.0f, true, false);
    }
    std::vector<Attack> attacks;
};

// An NPC whose barrel the test places and whose named animations it notes.
class Guard : public CBaseCharacterObject
{
public:
    // Hands out the matrix the test has set. Row 3 is where barrel shots start and row 2 is the
    // axis they follow, so the identity shoots from the origin along +z.
    void GunitoBarrello(Matrix& out) override { out = barrel; }
    // Notes the name, flags and fade-in, then passes the call on to the base class. The real slot
    // still plays, and the returned length and the channels stay those of the character.
    float StartAnimationByName(const char* slotName, uint32_t flags, int32_t extra,
                               const CGameTime* startTime, float timeScale, float startOffset,
                               float fadeInTime, float releaseTime) override
    {
        // A std::string cannot be built from a null pointer, so a null name is noted as a marker
        // text.
        named.push_back(slotName != nullptr ? slotName : "<none>");
        namedFlags.push_back(flags);
        fadeIns.push_back(fadeInTime);
        return CBaseCharacterObject::StartAnimationByName(slotName, flags, extra, startTime, timeScale,
                                                          startOffset, fadeInTime, releaseTime);
    }
    Matrix barrel = Matrix::IDENTITY;
    std::vector<std::string> named;
    std::vector<uint32_t> namedFlags;
    std::vector<float> fadeIns;
};

// Something to shoot at, with the points the NPC aims at.
class Dummy : public CMeshObject
{
public:
    // Gives the same point whatever the two integers ask for. It differs from the line-of-sight
    // end only when a test sets the two apart, as the alternate aim point test does.
    void GetTargeterPoint(CVector3& point, int32_t, int32_t) override { point = targeter; }
    void GetLOSEnd(CVector3& point) override { point = losEnd; }
    CVector3 targeter{0.0f, 0.0f, 50.0f};
    CVector3 losEnd{0.0f, 0.0f, 50.0f};
};

// Compares each axis on its own, so a failure names the axis. A tolerance of 0 demands exact
// equality, which the repeated-seed check uses.
void ExpectNear(const CVector3& actual, const CVector3& expected, const char* what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what << " x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what << " y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what << " z";
}

// The vector must not have zero length, as nothing here guards the division. The callers pass aims
// that cannot shrink to zero.
CVector3 Normalized(const CVector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return v * (1.0f / length);
}

// The generator's next three draws in -1..1, x first.
CVector3 Draws(platform::CrtRandom& random)
{
    // Three separate statements fix the order of the draws. Written as constructor arguments, they
    // could be evaluated in a different order and the axes would swap. A draw of 0 gives -1 and
    // one of 32767 gives 1.
    const float x = 2.0f * float(random.Next()) / 32767.0f - 1.0f;
    const float y = 2.0f * float(random.Next()) / 32767.0f - 1.0f;
    const float z = 2.0f * float(random.Next()) / 32767.0f - 1.0f;
    return CVector3(x, y, z);
}
} // namespace characternpcactionstest

using namespace characternpcactionstest;

// Sets up a guard at the origin facing +z with a current gun, a target 50 units ahead, and Lua
// handlers that log their names. Tests move the frame clock by hand and call one update, so
// nothing happens between steps and each report belongs to a known moment.
class CharacterNPCActionsTest : public CharacterAnimationFixture
{
protected:
    // Well above zero, so that times before the start can be used and a time that was set cannot
    // be mistaken for CGameTime::ZERO.
    static constexpr double kStart = 10.0;
    // Weapon templates carry these numbers in Category. They choose which of the animation sets
    // filled by Map a weapon uses.
    static constexpr int32_t kGunSet = 0;
    static constexpr int32_t kPistolSet = 2;

    // The order matters: Lua must run and CGuard must be registered before the handlers are
    // assigned to it, and the slots, templates and NPC come after that.
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        // The global pointer is swapped for the fixture's own object, so the old value is kept and
        // put back in TearDown. Otherwise later tests would read a destroyed member.
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &m_globals;
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        gLua.RegisterClass("CGuard", "CBaseCharacterObject");
        // Each handler appends its name to `calls`; doom[name] names an object id the handler
        // deletes.
        Run("calls = '' doom = {} "
            "for _, name in ipairs({'OnBeginShooting', 'OnFinishShooting', 'OnAttackPerformed'}) do "
            "CGuard[name] = function(self) calls = calls .. name .. ';' "
            "if doom[name] then gObjectManager:DeleteObject(gObjectManager:FindObjectByID(doom[name])) end "
            "end end");

        // The attack: 0.1 s with its "!ATTACK" at 0.04 s; the close-combat blow has no event.
        m_attackSlot = AddEventSlot("attack", 0.1f, "!ATTACK", 0.4f);
        // The attack is reached through its kind number 52 in the gun's set. Tests that pass no
        // animation name get this one.
        Map(kGunSet, 52, {m_attackSlot});
        // Half a second without any event, so the close-combat attack has to fall back to firing
        // at once.
        Map(kGunSet, 71, {AddWholeSlot("blow", 0.5f)});
        // Not mapped to any kind, so it plays only when a test asks for it by name.
        AddWholeSlot("plain", 0.3f);
        // Drawing (its "!WEAPON" at 0.4 s) and putting away.
        Map(kPistolSet, 49, {AddEventSlot("draw", 0.8f, "!WEAPON", 0.5f)});
        // It has no "!WEAPON" event, which makes putting the gun away take effect at once, while
        // drawing the pistol waits for its event.
        Map(kGunSet, 50, {AddWholeSlot("holster", 0.6f)});
        Map(kGunSet, 62, {AddWholeSlot("reload", 0.7f)});
        // Its length and kind differ from the ordinary reload, so a test can tell which of the two
        // was chosen.
        Map(kGunSet, 64, {AddWholeSlot("flyreload", 0.9f)});
        AddWholeSlot("wave", 2.0f);

        m_gunTemplate = AddWeapon(90, "gun_int", kGunSet);
        m_pistolTemplate = AddWeapon(91, "pistol_int", kPistolSet);
        m_npc = MakeGuard("Guard");
        // The gun is added to the NPC as a child first and made current afterwards. The assertion
        // stops the setup if the change was not immediate.
        m_gun = Carry(m_npc, m_gunTemplate, "Gun");
        m_npc->SetCurrentWeapon(m_gun);
        ASSERT_EQ(m_npc->GetCurrentWeapon(), m_gun);
        m_target = new Dummy();
        m_target->MakeDefaultName(m_plain);
        gObjectManager->rootObject->AddChild(m_target);
        At(kStart);
        // Throws away whatever the setup has logged, so each test starts with an empty list of
        // calls.
        Calls();
    }

    // The line-of-sight provider goes first, because it may hold references to locals of a test
    // body that has already ended. The scene and scripts close while m_globals is still installed,
    // and only then does the old pointer return.
    void TearDown() override
    {
        gPhysicsWorld.SetLOSProvider(nullptr);
        scriptedcharacterfixture::CloseSceneAndScripts();
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        CharacterAnimationFixture::TearDown();
    }

    void Run(const std::string& text) { scriptedcharacterfixture::RunScript(text); }
    // Returns the log and empties it, so each check sees only the reports made since the last one.
    std::string Calls() { return scriptedcharacterfixture::TakeCalls(); }
    // Only sets the frame time. Actions do not advance until an update is called.
    static void At(double seconds) { gFrameClock.CurrentFrameTime = CGameTime(seconds); }
    static CGameTime Time(double seconds) { return CGameTime(seconds); }

    // The handler deletes the object.
    void Doom(const char* handler, const CBaseObject* object)
    {
        // The object is named by its id and looked up when the handler runs, so the script holds
        // no pointer to it.
        Run(std::string("doom['") + handler + "'] = " + std::to_string(object->id));
    }

    // A slot without a release time: an animation started from it lasts its whole time.
    int32_t AddWholeSlot(const char* name, float time)
    {
        const int32_t slot = AddCharacterSlot(name, time);
        // With a release time left in place the animation would end early, and the end times the
        // tests compare with the slot's length would not match.
        m_character->GetAnimationSlots()[slot]->releaseTime = 0.0f;
        return slot;
    }

    // Such a slot with one event at the fraction of its length.
    int32_t AddEventSlot(const char* name, float time, const char* event, float fraction)
    {
        // The event sits at time x fraction: 0.1 s at 0.4 gives 0.04 s for the attack, and 0.8 s
        // at 0.5 gives about 0.4 s for the draw.
        const int32_t slot = AddWholeSlot(name, time);
        CAnimSoundKeys& keys = m_character->GetAnimationSlots()[slot]->soundKeys;
        const int32_t key = keys.AddKey(name, fraction, false);
        // The key stores its event as a 16-bit index into the name pool, so the name has to be
        // added there first. GetKey returns a const pointer, hence the cast.
        const_cast<SoundKey*>(keys.GetKey(key))->Event = uint16_t(gNamePool.AddName(event));
        return slot;
    }

    // The range of 100 and accuracy of 50 are the numbers the range and spread tests calculate
    // with, so changing them here changes the expected results there.
    CWeaponTemplate* AddWeapon(int32_t id, const char* name, int32_t set)
    {
        auto made = std::make_unique<CWeaponTemplate>(id, name, nullptr);
        made->SetDefaults();
        made->Category = set;
        made->Range = 100.0f;
        made->Accuracy = 50.0f;
        // Ownership moves into the template list here. The returned pointer is fetched from the
        // list by its index, since `made` is empty after the move.
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CWeaponTemplate*>(m_templates->GetTemplate(at));
    }

    // A module template taking the letter "A".
    CWeaponModuleTemplate* AddClipTemplate(int32_t size)
    {
        // The id is fixed, so a test should add this template only once.
        auto made = std::make_unique<CWeaponModuleTemplate>(95, "clip_int", nullptr);
        made->SetDefaults();
        // The letter has to appear in the weapon template's Ammo_types for the module to fit. The
        // tests write "A" there as well.
        std::snprintf(made->Ammo_type, sizeof(made->Ammo_type), "A");
        made->Size = size;
        const int32_t at = m_templates->AddTemplate(std::move(made), 95);
        return static_cast<CWeaponModuleTemplate*>(m_templates->GetTemplate(at));
    }

    // The guard joins the scene under the root object, and from then on it is removed through the
    // object manager, not with delete. Its name is what the tests look up after a deletion.
    Guard* MakeGuard(const char* name)
    {
        auto* guard = new Guard();
        guard->MakeDefaultName(m_character);
        gObjectManager->rootObject->AddChild(guard);
        guard->Rename(name);
        // Ties the object to the Lua class whose handlers log the calls. Without it no report
        // would reach `calls`.
        CTextProperty::AssignText(guard->LUA_class, "CGuard");
        // At the origin, facing +z.
        guard->Teleport3(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), true);
        return guard;
    }

    // The weapon becomes a child of the holder but is not made current. The caller decides that
    // with SetCurrentWeapon or a drawing action.
    RecordingWeapon* Carry(CBaseCharacterObject* holder, CWeaponTemplate* kind, const char* name)
    {
        auto* weapon = new RecordingWeapon();
        weapon->MakeDefaultName(kind);
        holder->AddChild(weapon);
        weapon->Rename(name);
        return weapon;
    }

    // One NPC step at the time: the action advance alone.
    void Step(double seconds)
    {
        // The clock must be set before the update, as the action compares its times with the
        // current frame time.
        At(seconds);
        m_npc->UpdateNPCAction();
    }

    CGlobalFeel m_globals;
    CGlobalFeel* m_savedGlobals = nullptr;
    CWeaponTemplate* m_gunTemplate = nullptr;
    CWeaponTemplate* m_pistolTemplate = nullptr;
    Guard* m_npc = nullptr;
    RecordingWeapon* m_gun = nullptr;
    Dummy* m_target = nullptr;
    int32_t m_attackSlot = -1;
};

// Sets up three different reasons for a refusal and checks that a refused request leaves the
// action, its object, the attack times and the animation exactly as they were.
TEST_F(CharacterNPCActionsTest, AnAttackIsRefusedWhileAnotherActionRunsOrTheWeaponIsNotReady)
{
    const char* const cases[] = {"another action runs", "no weapon", "the weapon waits"};
    for (int32_t i = 0; i < 3; ++i)
    {
        const char* what = cases[i];
        m_npc->SetCurrentWeapon(m_gun);
        // Clears the shot mark and, with the next line, the action, so that the reason for one
        // refusal does not leak into the next case.
        m_gun->ShotTime = CGameTime::ZERO;
        m_npc->BreakNPCAction();
        // A value that a successful attack would overwrite with the frame time, so an early write
        // by a refused attack would show.
        m_npc->NextAttackLOSTime = Time(1.0);
        if (i == 0)
            m_npc->NPCWait(5.0f);
        else if (i == 1)
            m_npc->SetCurrentWeapon(nullptr);
        else
            m_gun->MarkShot(1.0f, false, true);
        // Read after the case is set up, because NPCWait itself changes the action and its end.
        const int32_t action = m_npc->NPCAction;
        const CGameTime end = m_npc->NPCActionEnd;
        EXPECT_FALSE(m_npc->PerformAttack(m_target)) << what;
        EXPECT_EQ(m_npc->NPCAction, action) << what;
        EXPECT_EQ(m_npc->NPCActionEnd, end) << what;
        EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), nullptr) << what;
        EXPECT_EQ(m_npc->AttackEndTime, CGameTime::ZERO) << what;
        EXPECT_EQ(m_npc->NextAttackLOSTime, Time(1.0)) << what;
        EXPECT_EQ(m_npc->ChannelAnimKind[0], -1) << what << ": no animation";
    }
    EXPECT_EQ(Calls(), "");
}

// Follows one attack on the clock: request at 10.0, shot at 10.04, end at 10.1, shooting window
// closed at 10.2, and the report of its finish only after 10.4.
TEST_F(CharacterNPCActionsTest, AnAttackFiresAtItsEventAndReportsShootingAndItsEnd)
{
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    EXPECT_EQ(m_npc->NPCAction, 3);
    EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), m_target);
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 52) << "the upper body plays the attack";
    EXPECT_EQ(m_npc->NPCActionEnd, Time(kStart) + 0.1f);
    EXPECT_EQ(m_npc->AttackEndTime, Time(kStart) + 0.1f);
    // An accepted attack also allows the next line-of-sight test at once, by setting its time to
    // the present.
    EXPECT_EQ(m_npc->NextAttackLOSTime, Time(kStart));
    // The place 0.4 is exactly 102 of 255 steps, so the stored event loses nothing and a tight
    // tolerance holds.
    EXPECT_NEAR(m_npc->NPCActionEventTime.TimeDifference(Time(kStart)), 0.04, 1e-6);
    EXPECT_EQ(m_npc->CharacterFlags & 0x20, 0) << "not held still";

    Step(kStart + 0.03);
    EXPECT_TRUE(m_gun->attacks.empty());
    Step(kStart + 0.041);
    ASSERT_EQ(m_gun->attacks.size(), 1u);
    EXPECT_EQ(Calls(), "OnBeginShooting;");
    // Once fired, the event time moves to the end of time, which is what keeps later steps of the
    // same attack from firing again.
    EXPECT_EQ(m_npc->NPCActionEventTime, CGameTime::MAX_TIME);
    // The shot keeps the shooting window open until 0.1 s after the attack's end: 10.1 + 0.1 =
    // 10.2.
    EXPECT_EQ(m_npc->ShootingEndTime, m_npc->AttackEndTime + 0.1f);
    Step(kStart + 0.09);
    EXPECT_EQ(m_gun->attacks.size(), 1u) << "one shot per event";
    Step(kStart + 0.11);
    EXPECT_EQ(Calls(), "OnAttackPerformed;");
    EXPECT_EQ(m_npc->NPCAction, 0);
    EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), nullptr);
    EXPECT_EQ(m_npc->NPCActionEnd, CGameTime::MAX_TIME);
    // More than 0.2 s after the shooting end time.
    Step(kStart + 0.4);
    // At 10.4 exactly 0.2 s have passed since the window closed at 10.2. The comparison is strict,
    // so the report has to wait for a later step.
    EXPECT_EQ(Calls(), "");
    Step(kStart + 0.41);
    EXPECT_EQ(Calls(), "OnFinishShooting;");
    // Zero means not shooting, so the finish is not reported a second time and the next shot
    // begins shooting anew.
    EXPECT_EQ(m_npc->ShootingEndTime, CGameTime::ZERO);
}

// The second request at 10.15 comes before the first window of 10.2 has run out, so the two
// attacks count as one stretch of shooting with a single begin and a single finish.
TEST_F(CharacterNPCActionsTest, TwoAttacksApartBeginShootingOnceAndFinishAfterTheLastWindow)
{
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    Step(kStart + 0.05);
    Step(kStart + 0.11);
    EXPECT_EQ(Calls(), "OnBeginShooting;OnAttackPerformed;");

    At(kStart + 0.15);
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    // The second event is due at 10.15 + 0.04 = 10.19, so this step has just passed it.
    Step(kStart + 0.2);
    EXPECT_EQ(m_gun->attacks.size(), 2u);
    EXPECT_EQ(Calls(), "") << "still shooting";
    // 0.1 s of attack plus 0.1 s of window, counted from the second request: the window now closes
    // at 10.35.
    EXPECT_NEAR(m_npc->ShootingEndTime.TimeDifference(Time(kStart + 0.15)), 0.2, 1e-6);
    Step(kStart + 0.26);
    EXPECT_EQ(Calls(), "OnAttackPerformed;");
    // The finish is due only after 10.35 + 0.2 = 10.55. This step comes just before that moment
    // and the next one just after it.
    Step(kStart + 0.54);
    EXPECT_EQ(Calls(), "");
    Step(kStart + 0.56);
    EXPECT_EQ(Calls(), "OnFinishShooting;");
}

TEST_F(CharacterNPCActionsTest, WithoutAnAttackEventTheShotFiresAtOnceAndTheLastBulletAddsTheDelay)
{
    // A module with its last bullet.
    CWeaponModuleTemplate* clip = AddClipTemplate(5);
    // From here on the gun needs ammunition, and the module made below carries the matching
    // letter.
    std::snprintf(m_gunTemplate->Ammo_types, sizeof(m_gunTemplate->Ammo_types), "A");
    m_gunTemplate->Delay_after_attack = 0.5f;
    auto* module = new CWeaponModuleObject();
    module->MakeDefaultName(clip);
    m_npc->AddChild(module);
    // A single bullet, so that this attack is the one that uses up the module.
    module->CurrentBullets = 1;
    m_gun->SetCurrentAmmo(module);

    ASSERT_TRUE(m_npc->PerformAttack(m_target, "plain"));
    EXPECT_EQ(m_npc->named, std::vector<std::string>{"plain"});
    // The attack itself ends with its animation at 10.3. Only the action lasts through the extra
    // 0.5 s, until 10.8.
    EXPECT_EQ(m_npc->AttackEndTime, Time(kStart) + 0.3f);
    EXPECT_EQ(m_npc->NPCActionEnd, Time(kStart) + 0.8f) << "the delay after the attack is waited out too";
    EXPECT_EQ(m_npc->NPCActionEventTime, Time(kStart));
    // The clock has not moved. An event time equal to the frame time already counts as reached.
    Step(kStart);
    EXPECT_EQ(m_gun->attacks.size(), 1u);
    EXPECT_EQ(Calls(), "OnBeginShooting;");
}

TEST_F(CharacterNPCActionsTest, TheFlagPlaysTheAttackOnTheLegsAndHoldsStill)
{
    // A null name falls back to the mapped attack kind, and the flag moves it from channel 0 to
    // channel 1 and sets the bit 0x20.
    ASSERT_TRUE(m_npc->PerformAttack(m_target, nullptr, true));
    EXPECT_EQ(m_npc->ChannelAnimKind[1], 52);
    EXPECT_NE(m_npc->CharacterFlags & 0x20, 0);
    Step(kStart + 0.11);
    EXPECT_EQ(m_npc->CharacterFlags & 0x20, 0) << "the end of the attack lets go";
}

// Repeats the generator's draws in the test and rebuilds the expected directions from them. The
// check therefore depends on how many numbers a shot takes and in which order.
TEST_F(CharacterNPCActionsTest, AimedShotsSpreadByAccuracyAndRepeatWithTheSeed)
{
    m_target->targeter = CVector3(0.0f, 0.0f, 50.0f);
    // Fires without waiting for the event by calling FireAtTarget directly. The shot mark and the
    // running action are cleared first, or the new attack would be refused.
    const auto fire = [&]()
    {
        m_gun->attacks.clear();
        m_gun->ShotTime = CGameTime::ZERO;
        m_npc->BreakNPCAction();
        EXPECT_TRUE(m_npc->PerformAttack(m_target));
        m_npc->FireAtTarget();
        EXPECT_EQ(m_gun->attacks.size(), 1u);
        return m_gun->attacks.empty() ? CVector3(0.0f, 0.0f, 0.0f) : m_gun->attacks[0].direction;
    };

    platform::CrtSrand(1);
    const CVector3 first = fire();
    platform::CrtSrand(1);
    const CVector3 second = fire();
    ExpectNear(second, first, "the same seed, the same shot", 0.0f);

    // Accuracy 50 mixes the two dispersions half and half: 0.5 x 10 + 0.5 x 2.
    platform::CrtRandom random(1);
    // The offset is added to the full vector to the target before it is normalized, so the spread
    // narrows with distance: up to 6 units on each axis at 50 units.
    const CVector3 expected = Normalized(CVector3(0.0f, 0.0f, 50.0f) + Draws(random) * 6.0f);
    ExpectNear(first, expected, "aimed");
    // Even the widest draw, 6 to both sides and 6 short, gives 44 / 44.8, or about 0.98, so this
    // bound leaves plenty of room.
    EXPECT_GT(first.dot(CVector3(0.0f, 0.0f, 1.0f)), 0.75f);

    // A target behind the barrel: the shot goes blind along the barrel with fresh draws.
    m_target->targeter = CVector3(0.0f, 0.0f, -50.0f);
    platform::CrtSrand(1);
    // The seed is the same as before, but the aimed attempt uses the first three draws before it
    // is given up.
    const CVector3 blind = fire();
    platform::CrtRandom again(1);
    // Skips the three draws spent on the aimed attempt. The blind shot uses the fourth to the
    // sixth.
    Draws(again);
    const CVector3 blindExpected = Normalized(CVector3(0.0f, 0.0f, 1.0f) + Draws(again) * 0.005f);
    ExpectNear(blind, blindExpected, "blind");

    // Without a target the shot goes straight along the barrel, from its point; a zero axis
    // shoots along x.
    m_npc->barrel = Matrix::IDENTITY;
    m_npc->barrel.m[3][0] = 4.0f;
    m_gun->attacks.clear();
    // Drops the target but leaves the attack running. No draws are involved now, so the shot must
    // follow the barrel exactly.
    m_npc->NPCActionObject.Detach();
    m_npc->FireAtTarget();
    ASSERT_EQ(m_gun->attacks.size(), 1u);
    ExpectNear(m_gun->attacks[0].start, CVector3(4.0f, 0.0f, 0.0f), "barrel point");
    ExpectNear(m_gun->attacks[0].direction, CVector3(0.0f, 0.0f, 1.0f), "barrel axis");
    // Row 2 of the matrix is now all zero and cannot be normalized, so the fallback direction has
    // to take over.
    m_npc->barrel.m[2][2] = 0.0f;
    m_gun->attacks.clear();
    m_npc->FireAtTarget();
    ASSERT_EQ(m_gun->attacks.size(), 1u);
    ExpectNear(m_gun->attacks[0].direction, CVector3(1.0f, 0.0f, 0.0f), "no axis");
}

TEST_F(CharacterNPCActionsTest, ACloseCombatFireMakesOneAimedAndOneBlindAttack)
{
    // Set on the NPC and expected on its weapon, which is what switches the attack to kind 71.
    m_npc->SetCloseCombatMode(true);
    ASSERT_TRUE(m_gun->GetCloseCombatModeFlag());
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 71);
    EXPECT_EQ(m_npc->NPCActionEventTime, Time(kStart)) << "the blow's animation has no event: at once";
    m_npc->FireAtTarget();
    // One FireAtTarget makes both attacks, the aimed one first, and the checks below rely on that
    // order.
    ASSERT_EQ(m_gun->attacks.size(), 2u);
    CVector3 eye;
    m_npc->GetLOSStart(eye);
    ExpectNear(m_gun->attacks[0].start, eye, "the blow starts at the eye");
    ExpectNear(m_gun->attacks[0].direction, Normalized(m_target->targeter - eye), "aimed at the target");
    ExpectNear(m_gun->attacks[1].start, CVector3(0.0f, 0.0f, 0.0f), "the blind one at the barrel");
    // The blind attack carries a small random offset of 0.005 per axis, so only a near match with
    // +z can be expected.
    EXPECT_GT(m_gun->attacks[1].direction.z, 0.99f);
    // No begin is reported and no shooting window opens, so no finish would follow either.
    EXPECT_EQ(Calls(), "") << "a close-combat weapon does not shoot";
    EXPECT_EQ(m_npc->ShootingEndTime, CGameTime::ZERO);
}

TEST_F(CharacterNPCActionsTest, HandlersMayDeleteTheNpcOrItsTarget)
{
    // The target goes before the event: the shot goes along the barrel.
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    // The action must lose its target along with the object. A raw pointer kept in the action
    // would be used after the deletion when the event fires.
    gObjectManager->DeleteObject(m_target);
    m_target = nullptr;
    Step(kStart + 0.041);
    ASSERT_EQ(m_gun->attacks.size(), 1u);
    ExpectNear(m_gun->attacks[0].direction, CVector3(0.0f, 0.0f, 1.0f), "along the barrel");
    EXPECT_EQ(Calls(), "OnBeginShooting;");

    // "OnAttackPerformed" deletes the NPC: the step ends there.
    Doom("OnAttackPerformed", m_npc);
    // The deletion happens inside the update itself. Nothing may touch the NPC after the handler
    // returns, and the test does not use m_npc or m_gun again.
    Step(kStart + 0.11);
    EXPECT_EQ(Calls(), "OnAttackPerformed;");
    // Looked up by name because the old pointer no longer refers to a live object.
    EXPECT_EQ(gObjectManager->FindObjectByName("Guard"), nullptr);

    // "OnBeginShooting" deletes the second NPC while it fires.
    Guard* other = MakeGuard("Other");
    other->SetCurrentWeapon(Carry(other, m_gunTemplate, "Rifle"));
    Doom("OnBeginShooting", other);
    // An attack without a target is accepted. It is requested at 10.11, so its event falls at
    // 10.15 and its end at 10.21.
    ASSERT_TRUE(other->PerformAttack(nullptr));
    // 10.2 lies between the event and the end, so only the shot's handler can run in this step.
    At(kStart + 0.2);
    other->UpdateNPCAction();
    EXPECT_EQ(Calls(), "OnBeginShooting;");
    EXPECT_EQ(gObjectManager->FindObjectByName("Other"), nullptr);
}

// Goes through the whole UpdateNPC instead of the action advance alone, so the work that follows
// the action in a step must also stop when a handler deletes the NPC.
TEST_F(CharacterNPCActionsTest, AnNpcStepEndsWithTheNpcAnActionHandlerDeletes)
{
    // "OnAttackPerformed" as the attack ends: the step that fires the shot and ends the
    // attack stops with the NPC.
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    Doom("OnAttackPerformed", m_npc);
    // Past both the event at 10.04 and the end at 10.1, so one late step must first fire the shot
    // and then end the attack, in that order.
    At(kStart + 0.11);
    m_npc->UpdateNPC();
    EXPECT_EQ(Calls(), "OnBeginShooting;OnAttackPerformed;");
    EXPECT_EQ(gObjectManager->FindObjectByName("Guard"), nullptr);

    // "OnFinishShooting" once the shooting window has long closed.
    Guard* other = MakeGuard("Other");
    // Set directly, without any attack. The window closed at 9.0 and the clock stands at 10.11,
    // well over the 0.2 s of waiting.
    other->ShootingEndTime = Time(kStart - 1.0);
    Doom("OnFinishShooting", other);
    other->UpdateNPC();
    EXPECT_EQ(Calls(), "OnFinishShooting;");
    EXPECT_EQ(gObjectManager->FindObjectByName("Other"), nullptr);
}

// Tries both sides of each limit: 59 and 61 degrees to the left and right, and a distance of 101
// against the template's range of 100.
TEST_F(CharacterNPCActionsTest, TheAttackRangeIsTheWeaponsRangeWithinSixtyDegrees)
{
    struct Case
    {
        float degrees;
        float distance;
        bool inRange;
    };
    const Case cases[] = {{0.0f, 50.0f, true},   {59.0f, 50.0f, true},   {-59.0f, 50.0f, true},
                          {61.0f, 50.0f, false}, {-61.0f, 50.0f, false}, {0.0f, 101.0f, false}};
    for (const Case& c : cases)
    {
        const float radians = c.degrees * kPi / 180.0f;
        // The NPC faces +z, so the sine goes to x and the cosine to z. 0 degrees lies straight
        // ahead and the distance is kept at any angle.
        const CVector3 point(std::sin(radians) * c.distance, 0.0f, std::cos(radians) * c.distance);
        // With the second argument set, several questions in the same frame are all answered. The
        // spacing of the line-of-sight tests does not apply.
        EXPECT_EQ(m_npc->InAttackRange(point, true), c.inRange) << c.degrees << " degrees at " << c.distance;
    }
    m_npc->SetCurrentWeapon(nullptr);
    EXPECT_FALSE(m_npc->InAttackRange(CVector3(0.0f, 0.0f, 10.0f), true)) << "no weapon";
}

TEST_F(CharacterNPCActionsTest, LineOfSightTestsAreSpacedAndABlockedOneSwitchesTheAimPoint)
{
    struct Asked
    {
        CVector3 from;
        CVector3 to;
        int32_t count = 0;
    } asked;
    int32_t answer = 0;
    // Replaces the physics test: notes the line asked for and gives the type chosen by `answer`, 0
    // for a clear line and 1 for a blocked one. It captures locals by reference, so it must not be
    // called once this test has ended.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            asked.from = from;
            asked.to = to;
            ++asked.count;
            result.Type = answer;
        });
    // Places the earliest time for the next test in the past, so the first question is allowed to
    // test a line.
    m_npc->NextAttackLOSTime = Time(kStart - 1.0);
    const CVector3 point(0.0f, 0.0f, 40.0f);
    EXPECT_TRUE(m_npc->InAttackRange(point));
    EXPECT_EQ(asked.count, 1);
    ExpectNear(asked.to, point, "to the point");
    // The pause varies between 0.1 and 0.2 s, so only its limits are checked. The small extra
    // allows for rounding.
    const double spacing = m_npc->NextAttackLOSTime.TimeDifference(Time(kStart));
    EXPECT_GE(spacing, 0.1);
    EXPECT_LE(spacing, 0.2 + 1e-6);
    // The clock has not moved since the last test. The answer is no although the line is clear,
    // and the unchanged count shows that no line was tested.
    EXPECT_FALSE(m_npc->InAttackRange(point)) << "too soon for another test";
    EXPECT_EQ(asked.count, 1);

    // The object form: a blocked line switches to the alternate aim point, and back.
    answer = 1;
    m_target->losEnd = CVector3(0.0f, 3.0f, 50.0f);
    // A full second is longer than the longest pause of 0.2 s, so a new line may be tested.
    At(kStart + 1.0);
    EXPECT_FALSE(m_npc->InAttackRange(m_target));
    ExpectNear(asked.to, m_target->targeter, "the targeter point first");
    // The blocked line itself flips the flag. The next allowed test therefore aims at the other
    // point, and a second blocked line flips it back.
    EXPECT_EQ(m_npc->UseAlternateAimPoint, 1);
    At(kStart + 2.0);
    EXPECT_FALSE(m_npc->InAttackRange(m_target));
    ExpectNear(asked.to, m_target->losEnd, "then the line-of-sight end");
    EXPECT_EQ(m_npc->UseAlternateAimPoint, 0);
    // Refused before any line is tested: the flag stays.
    m_npc->UseAlternateAimPoint = 1;
    // The clock still stands at the last test, so the question is refused by the spacing alone and
    // must not flip the flag.
    EXPECT_FALSE(m_npc->InAttackRange(m_target));
    EXPECT_EQ(m_npc->UseAlternateAimPoint, 1);
}

// The result is distance over range, so 50 of 100 gives 0.5 and 200 gives 2. Values above 1 are
// out of reach, and FLT_MAX stands for no usable weapon or target.
TEST_F(CharacterNPCActionsTest, WeaponRangeUsageMeasuresInWeaponRanges)
{
    EXPECT_FLOAT_EQ(m_npc->WeaponRangeUsage(CVector3(0.0f, 0.0f, 50.0f)), 0.5f);
    m_target->targeter = CVector3(0.0f, 0.0f, 200.0f);
    EXPECT_FLOAT_EQ(m_npc->WeaponRangeUsage(m_target), 2.0f);
    // The cast picks the object form of the call, as a bare nullptr would not say which overload
    // is meant.
    EXPECT_EQ(m_npc->WeaponRangeUsage(static_cast<CBaseObject*>(nullptr)), FLT_MAX);
    // A weapon that reaches nowhere is as good as none.
    for (float range : {0.0f, 1e-7f, -5.0f})
    {
        // Changes the shared template, and the gun follows at once. The value 1e-7 shows that a
        // range close to zero is treated like zero and not divided by.
        m_gunTemplate->Range = range;
        EXPECT_EQ(m_npc->WeaponRangeUsage(CVector3(0.0f, 0.0f, 50.0f)), FLT_MAX) << range;
    }
    m_npc->SetCurrentWeapon(nullptr);
    EXPECT_EQ(m_npc->WeaponRangeUsage(CVector3(0.0f, 0.0f, 50.0f)), FLT_MAX);
}

TEST_F(CharacterNPCActionsTest, DirectionalAnimationsJoinTheSectorsSuffix)
{
    // One slot per suffix, each of its own length.
    const char* suffixes[] = {"F", "FR", "R", "BR", "FL", "L", "BL", "B"};
    // Different lengths keep the eight slots apart. "F" lasts 1.0 s and "B" 1.0 + 7 x 0.125 =
    // 1.875 s.
    for (int32_t i = 0; i < 8; ++i)
        AddWholeSlot(("turn-" + std::string(suffixes[i])).c_str(), 1.0f + 0.125f * float(i));
    struct Case
    {
        float degrees;
        const char* suffix;
    };
    // The sector counts the angle against the facing's turn: a point at +40 degrees lies
    // in sector -1.
    const Case cases[] = {{0.0f, "F"},  {-30.0f, "FR"}, {-80.0f, "R"}, {-130.0f, "BR"}, {40.0f, "FL"},
                          {80.0f, "L"}, {140.0f, "BL"}, {170.0f, "B"}, {-170.0f, "B"},  {180.0f, "B"}};
    for (const Case& c : cases)
    {
        // Each successful start leaves an action running, and a running action would refuse the
        // next case.
        m_npc->NPCAction = 0;
        m_npc->named.clear();
        const float radians = c.degrees * kPi / 180.0f;
        // The NPC faces +z, so negative angles give negative x, which is its right: -80 degrees
        // puts the point near (-9.8, 0, 1.7) and picks "R".
        const CVector3 point(std::sin(radians) * 10.0f, 0.0f, std::cos(radians) * 10.0f);
        m_npc->StartDirectionalSingleMovementAnimation("turn", point);
        ASSERT_FALSE(m_npc->named.empty()) << c.degrees;
        EXPECT_EQ(m_npc->named.back(), std::string("turn-") + c.suffix) << c.degrees;
    }

    // Straight behind with only the underscore form.
    AddWholeSlot("dash_B", 1.2f);
    m_npc->NPCAction = 0;
    m_npc->AnimationBlockerEnd = CGameTime::ZERO;
    m_npc->named.clear();
    // The return value is the length of the animation. The same length then sets the end of the
    // action and of the blocker.
    EXPECT_FLOAT_EQ(m_npc->StartDirectionalSingleMovementAnimation("dash", CVector3(0.0f, 0.0f, -10.0f)),
                    1.2f);
    // Only one name is noted, so the hyphen form was ruled out before any animation was started.
    EXPECT_EQ(m_npc->named, std::vector<std::string>{"dash_B"});
    EXPECT_EQ(m_npc->NPCAction, 5);
    EXPECT_EQ(m_npc->NPCActionEnd, Time(kStart) + 1.2f);
    EXPECT_EQ(m_npc->AnimationBlockerEnd, Time(kStart) + 1.2f);
    // A later blocker end stays.
    m_npc->NPCAction = 0;
    // The blocker already reaches to 15.0, beyond the 11.2 this animation needs, and must not be
    // shortened.
    m_npc->AnimationBlockerEnd = Time(kStart + 5.0);
    m_npc->StartDirectionalSingleMovementAnimation("dash", CVector3(0.0f, 0.0f, -10.0f));
    EXPECT_EQ(m_npc->AnimationBlockerEnd, Time(kStart + 5.0));
    // Only without an action.
    m_npc->named.clear();
    // Action 5 from the previous call is still set, so the request returns 0 before any name is
    // tried.
    EXPECT_EQ(m_npc->StartDirectionalSingleMovementAnimation("dash", CVector3(0.0f, 0.0f, -10.0f)), 0.0f);
    EXPECT_TRUE(m_npc->named.empty());

    // A name longer than the limit is cut to 1014 characters before the suffix; nothing
    // runs past it.
    m_npc->NPCAction = 0;
    const std::string longName(5000, 'x');
    EXPECT_EQ(m_npc->StartDirectionalSingleMovementAnimation(longName.c_str(), CVector3(0.0f, 0.0f, -10.0f)),
              0.0f);
    ASSERT_EQ(m_npc->named.size(), 1u);
    // 1014 characters plus the two of the suffix. The underscore form is the last one tried, so it
    // is the name passed on when neither slot exists.
    EXPECT_EQ(m_npc->named[0], std::string(1014, 'x') + "_B") << "the hyphen form is missing too";
    EXPECT_EQ(m_npc->NPCAction, 0) << "no animation, no action";
    // A missing name plays nothing, not the default animation.
    EXPECT_EQ(m_npc->StartSingleMovementAnimation(nullptr), 0.0f);
    EXPECT_EQ(m_npc->NPCAction, 0);
}

TEST_F(CharacterNPCActionsTest, ASimpleAnimationRunsForWhatIsLeftAfterItsBlend)
{
    ASSERT_TRUE(m_npc->NPCSimpleAnimation("wave", 0.0f, 0.5f));
    EXPECT_EQ(m_npc->NPCAction, 7);
    // The 2.0 s of the animation less the 0.5 s of blend leave 1.5 s for the action.
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 1.5, 1e-6);
    EXPECT_EQ(m_npc->fadeIns.back(), 0.5f);

    // Without a blend the whole length; a given duration wins; an animation blocker may be
    // replaced.
    m_npc->StartAnimationBlocker(1.0f);
    // The blocker requested just before did not replace the running action 7, so the new animation
    // is still refused.
    EXPECT_FALSE(m_npc->NPCSimpleAnimation("wave")) << "another action runs";
    m_npc->BreakNPCAction();
    m_npc->StartAnimationBlocker(1.0f);
    EXPECT_EQ(m_npc->NPCAction, 2);
    ASSERT_TRUE(m_npc->NPCSimpleAnimation("wave"));
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 2.0, 1e-6);
    EXPECT_EQ(m_npc->fadeIns.back(), 0.0f);
    m_npc->BreakNPCAction();
    ASSERT_TRUE(m_npc->NPCSimpleAnimation("wave", 3.0f, 0.5f, 4.0f));
    // The end follows the fourth argument alone: neither the 2.0 s length nor the 0.5 s blend
    // changes it.
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 4.0, 1e-6);
    m_npc->BreakNPCAction();
    ASSERT_TRUE(m_npc->NPCSimpleAnimation("wave", 0.0f, 2.5f)) << "a blend longer than the animation";
    // 2.0 - 2.5 would end the action half a second in the past. The rest is held at zero, so it
    // ends at the present time.
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 0.0, 1e-6);

    // Not while the weapon waits after an attack.
    m_npc->BreakNPCAction();
    m_gunTemplate->Delay_after_attack = 1.0f;
    // Marks a shot without an attack, so no action is running and the weapon's delay is the only
    // reason left to refuse.
    m_gun->MarkShot(0.0f, true, false);
    EXPECT_FALSE(m_npc->NPCSimpleAnimation("wave"));
    EXPECT_FALSE(m_npc->ReadyForNewAction());
    At(kStart + 1.0);
    // The delay is over exactly at its end: at 11.0 the NPC is ready again.
    EXPECT_TRUE(m_npc->ReadyForNewAction());
}

TEST_F(CharacterNPCActionsTest, DrawingMakesTheWeaponCurrentAtItsEvent)
{
    RecordingWeapon* pistol = Carry(m_npc, m_pistolTemplate, "Pistol");
    // The NPC's deferred change is a drawing action.
    m_npc->SetCurrentWeapon(pistol, true);
    // The deferred form only starts the action. The old gun stays in hand until the event.
    EXPECT_EQ(m_npc->GetCurrentWeapon(), m_gun);
    EXPECT_EQ(m_npc->NPCAction, 8);
    EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), pistol);
    // Kind 49 is mapped in the pistol's set only, so the drawing animation comes from the weapon
    // being drawn, not from the one in hand.
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 49);
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 0.8, 1e-6);
    // The event's place is kept in 255ths of the animation.
    EXPECT_NEAR(m_npc->NPCActionEventTime.TimeDifference(Time(kStart)), 0.4, 0.005);
    // Half of 255 is not a whole number, so the event may sit at 127 or 128 steps, about 0.398 or
    // 0.402 s. The steps at 0.39 and 0.41 lie on either side of both.
    Step(kStart + 0.39);
    EXPECT_EQ(m_npc->GetCurrentWeapon(), m_gun);
    Step(kStart + 0.41);
    EXPECT_EQ(m_npc->GetCurrentWeapon(), pistol);
    // The action lets go of the pistol once it is current, so the swap is not made twice while the
    // animation plays on.
    EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), nullptr);
    EXPECT_EQ(m_npc->NPCAction, 8) << "the animation goes on";
    Step(kStart + 0.81);
    EXPECT_EQ(m_npc->NPCAction, 0);

    // Putting away: the current set's kind 50, at once without a "!WEAPON" event.
    m_npc->SetCurrentWeapon(m_gun);
    ASSERT_TRUE(m_npc->NPCDrawWeapon(nullptr, nullptr));
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 50);
    // Without an event the change is due at the present time, and a step at the same clock time
    // carries it out.
    EXPECT_EQ(m_npc->NPCActionEventTime, Time(kStart + 0.81));
    Step(kStart + 0.81);
    EXPECT_EQ(m_npc->GetCurrentWeapon(), nullptr);

    // Refused while attacking and while the weapon waits after an attack.
    m_npc->SetCurrentWeapon(m_gun);
    m_npc->BreakNPCAction();
    ASSERT_TRUE(m_npc->PerformAttack(m_target));
    // An attack in progress may not be interrupted by drawing, even though the weapon to draw is
    // there.
    EXPECT_FALSE(m_npc->NPCDrawWeapon(pistol, nullptr));
    m_npc->BreakNPCAction();
    m_gunTemplate->Delay_after_attack = 1.0f;
    m_gun->MarkShot(0.0f, true, false);
    // The action was broken off, so the refusal now comes from the marked shot and its delay of 1
    // s.
    EXPECT_FALSE(m_npc->NPCDrawWeapon(pistol, nullptr));
    EXPECT_EQ(m_npc->NPCAction, 0);
}

TEST_F(CharacterNPCActionsTest, ReloadingLoadsAModuleThenPlays)
{
    CWeaponModuleTemplate* clip = AddClipTemplate(10);
    std::snprintf(m_gunTemplate->Ammo_types, sizeof(m_gunTemplate->Ammo_types), "A");
    EXPECT_EQ(m_npc->NumOfBulletsToReload(), 0) << "nothing loaded";
    // The gun needs ammunition, but the NPC carries no module yet. A failed reload must not start
    // an action.
    EXPECT_FALSE(m_npc->NPCReload(nullptr)) << "nothing to load";
    EXPECT_EQ(m_npc->NPCAction, 0);

    auto* module = new CWeaponModuleObject();
    module->MakeDefaultName(clip);
    m_npc->AddChild(module);
    // Four of ten bullets, so that 10 - 4 = 6 remain to be reloaded once the module is in the gun.
    module->CurrentBullets = 4;
    m_npc->NPCWait(1.0f);
    EXPECT_FALSE(m_npc->NPCReload(nullptr)) << "another action runs";
    // The refusal has to come before the module is loaded. Otherwise the gun would be filled
    // without the animation ever playing.
    EXPECT_EQ(m_gun->GetCurrentAmmo(), nullptr);
    m_npc->BreakNPCAction();
    ASSERT_TRUE(m_npc->NPCReload(nullptr));
    // The module is in the gun as soon as the request succeeds, not when the animation ends.
    EXPECT_EQ(m_gun->GetCurrentAmmo(), module);
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 62);
    EXPECT_EQ(m_npc->NPCAction, 4);
    EXPECT_NEAR(m_npc->NPCActionEnd.TimeDifference(Time(kStart)), 0.7, 1e-6);
    EXPECT_EQ(m_npc->NumOfBulletsToReload(), 6);

    // Flying reloads with its own kind; a named animation plays with its flag word. The
    // script form of the player's request reaches the same action.
    m_npc->BreakNPCAction();
    m_npc->MovementMode = 7;
    ASSERT_TRUE(m_npc->NPCReload(nullptr));
    EXPECT_EQ(m_npc->ChannelAnimKind[0], 64);
    m_npc->BreakNPCAction();
    m_npc->ReloadWeapon("wave");
    EXPECT_EQ(m_npc->named.back(), "wave");
    // The flag word is passed along only with a named animation. The mapped kinds above are
    // started without going through a name.
    EXPECT_EQ(m_npc->namedFlags.back(), 256u);
    EXPECT_EQ(m_npc->NPCAction, 4);
}

// Stops each alignment halfway, at 1 of 2 seconds, where the straight and the eased course differ
// most clearly, and then checks that the action ends.
TEST_F(CharacterNPCActionsTest, AligningMovesAndTurnsTowardsTheSpot)
{
    struct Case
    {
        const char* what;
        bool vertical;
        bool turn;
        bool ease;
        CVector3 halfway;
        float halfwayYaw;
    };
    // The eased course follows the sine of a quarter turn. At half the time it has covered sin(45
    // degrees), about 0.707, so x stands near 7.07 instead of 5 and the yaw near 63.6 instead of
    // 45.
    const float eased = std::sin(0.25f * kPi);
    // The goal is the same each time: (10, 4, 0) at 90 degrees. Where the height or the turn is
    // switched off, the expected value stays at the starting 0.
    const Case cases[] = {
        {"flat, turning", false, true, false, {5.0f, 0.0f, 0.0f}, 45.0f},
        {"vertical, not turning", true, false, false, {5.0f, 2.0f, 0.0f}, 0.0f},
        {"eased", true, true, true, {10.0f * eased, 4.0f * eased, 0.0f}, 90.0f * eased},
    };
    for (const Case& c : cases)
    {
        At(kStart);
        m_npc->BreakNPCAction();
        // Back to the origin without a turn, since the course starts from where the NPC stands
        // when the alignment is requested.
        m_npc->Teleport3(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), true);
        ASSERT_TRUE(
            m_npc->NPCSimpleAlign(CVector3(10.0f, 4.0f, 0.0f), 90.0f, 2.0f, c.vertical, c.turn, c.ease))
            << c.what;
        EXPECT_EQ(m_npc->NPCAction, 6);
        m_npc->UpdateNPC();
        Step(kStart + 1.0);
        ExpectNear(m_npc->GetWorldPosition(), c.halfway, c.what, 1e-3f);
        CVector3 rotation;
        m_npc->GetRotationCopy(rotation);
        EXPECT_NEAR(rotation.y, c.halfwayYaw, 1e-2f) << c.what;
        // One second past the end, so this step must finish the action whatever the course was.
        Step(kStart + 3.0);
        EXPECT_EQ(m_npc->NPCAction, 0) << c.what;
    }

    // Relative to a reference that moves meanwhile.
    At(kStart);
    m_npc->BreakNPCAction();
    m_npc->Teleport3(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), true);
    m_target->SetPosition(100.0f, 0.0f, 0.0f);
    // The reference's location is brought up to date before the request, because the start and end
    // points are taken relative to it.
    m_target->UpdateLocation(1, 1);
    ASSERT_TRUE(
        m_npc->NPCSimpleAlign(CVector3(110.0f, 0.0f, 0.0f), 0.0f, 2.0f, false, false, false, m_target));
    EXPECT_EQ(m_npc->NPCActionObject.GetTarget(), m_target);
    m_target->SetPosition(100.0f, 0.0f, 20.0f);
    m_target->UpdateLocation(1, 1);
    Step(kStart + 1.0);
    // Halfway from (-100, 0, 0) to (10, 0, 0) around the reference, which now stands at
    // (100, 0, 20).
    ExpectNear(m_npc->GetWorldPosition(), CVector3(55.0f, 0.0f, 20.0f), "follows the reference", 1e-3f);

    // A reference deleted on the way leaves the NPC where it is, not around the origin.
    gObjectManager->DeleteObject(m_target);
    m_target = nullptr;
    Step(kStart + 1.5);
    ExpectNear(m_npc->GetWorldPosition(), CVector3(55.0f, 0.0f, 20.0f), "stays put", 1e-3f);
    // Losing the reference stops the movement but not the action, which still runs until its
    // planned end at 12.0.
    EXPECT_EQ(m_npc->NPCAction, 6);
    Step(kStart + 2.5);
    EXPECT_EQ(m_npc->NPCAction, 0);
}

// Durations that are zero, nearly zero or negative give no fraction to divide by, so the NPC must
// be put at the end point by the request itself.
TEST_F(CharacterNPCActionsTest, AnAlignWithoutTimeIsAtTheSpotAtOnce)
{
    for (float duration : {0.0f, 1e-7f, -1.0f})
    {
        At(kStart);
        m_npc->BreakNPCAction();
        m_npc->Teleport3(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f), true);
        ASSERT_TRUE(m_npc->NPCSimpleAlign(CVector3(10.0f, 4.0f, -2.0f), 90.0f, duration, true, true, true));
        ExpectNear(m_npc->GetWorldPosition(), CVector3(10.0f, 4.0f, -2.0f), "at the end point", 1e-3f);
        CVector3 rotation;
        m_npc->GetRotationCopy(rotation);
        EXPECT_NEAR(rotation.y, 90.0f, 1e-2f) << duration;
        // The next step must neither move the NPC nor produce a value that is not finite, and it
        // closes the action.
        Step(kStart + 0.001);
        EXPECT_TRUE(std::isfinite(m_npc->GetWorldPosition().x));
        ExpectNear(m_npc->GetWorldPosition(), CVector3(10.0f, 4.0f, -2.0f), "still there", 1e-3f);
        EXPECT_EQ(m_npc->NPCAction, 0) << duration;
    }
}

TEST_F(CharacterNPCActionsTest, TheScriptsQuestionsAndSmallActions)
{
    EXPECT_TRUE(m_npc->ReadyToAttack());
    EXPECT_TRUE(m_npc->ReadyForNewAction());
    m_npc->NPCWait(2.0f);
    EXPECT_EQ(m_npc->NPCAction, 1);
    EXPECT_EQ(m_npc->NPCActionEnd, Time(kStart) + 2.0f);
    EXPECT_FALSE(m_npc->ReadyToAttack());
    EXPECT_FALSE(m_npc->ReadyForNewAction());
    m_npc->StartAnimationBlocker(3.0f);
    EXPECT_EQ(m_npc->NPCAction, 1) << "a blocker waits for the action";
    m_npc->CharacterFlags |= 0x20;
    At(kStart + 0.5);
    // Breaking the action also clears the hold bit 0x20 and pulls the blocker's end to the
    // present, so no block outlasts it.
    m_npc->BreakNPCAction();
    EXPECT_EQ(m_npc->NPCAction, 0);
    EXPECT_EQ(m_npc->CharacterFlags & 0x20, 0);
    EXPECT_EQ(m_npc->AnimationBlockerEnd, Time(kStart + 0.5));
    m_npc->StartAnimationBlocker(3.0f);
    EXPECT_EQ(m_npc->NPCAction, 2);
    // A blocker leaves room for a new action but not for an attack. The two questions differ only
    // in such cases.
    EXPECT_TRUE(m_npc->ReadyForNewAction());
    EXPECT_FALSE(m_npc->ReadyToAttack());
    m_npc->SetCurrentWeapon(nullptr);
    // Without a weapon there is no delay to wait for.
    EXPECT_TRUE(m_npc->ReadyForNewAction());

    // Dying ends the shooting once.
    m_npc->NPCDie();
    // No shooting was open, so dying has nothing to report.
    EXPECT_EQ(Calls(), "");
    m_npc->ShootingEndTime = Time(kStart);
    m_npc->NPCDie();
    // The first call closes the shooting window, so the second one finds nothing left to report.
    m_npc->NPCDie();
    EXPECT_EQ(Calls(), "OnFinishShooting;");

    // The aim only turns to points in front of the targeter point.
    m_npc->SetAimMode(0, CVector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f);
    m_npc->AimAtPoint(CVector3(0.0f, 0.0f, -30.0f));
    // The aim was set to kind 0 just before, so an unchanged 0 shows that the request was ignored.
    EXPECT_EQ(m_npc->TargettingState.AimKind, 0) << "behind";
    m_npc->AimAtPoint(CVector3(0.0f, 10.0f, 30.0f));
    EXPECT_EQ(m_npc->TargettingState.AimKind, 1);
    EXPECT_EQ(m_npc->TargettingState.AimTime, Time(kStart + 0.5));
    m_npc->SetAimMode(0, CVector3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f);
    m_npc->AimAtObject(m_target);
    EXPECT_EQ(m_npc->TargettingState.AimKind, 1);
    m_npc->AimAtObject(nullptr);

    // Idle targeting is the weapon's.
    m_npc->SetCurrentWeapon(m_gun);
    m_npc->MarkIdleTargeting();
    // The mark is set on the current weapon with the frame time, which is why the gun is put back
    // in hand first.
    EXPECT_EQ(m_gun->IdleTargetingMark, Time(kStart + 0.5));
}

TEST_F(CharacterNPCActionsTest, TheAimFallsBackAtTheFirstTickThatReachesTheHoldTime)
{
    // The first tick count whose seconds (as TimeDifference gives them) reach 0.1 s lets the
    // aim fall back, the one before does not: at several counter rates, across the wrap of
    // the tick count, and long after the request.
    const CGameTime starts[] = {Time(kStart), CGameTime::FromTicks(INT64_MAX - 5)};
    // 0 stands for leaving the counter as it is. The low rate of 3 makes a single tick longer than
    // the hold time, so rounding mistakes show clearly.
    for (const int64_t frequency : {int64_t(0), int64_t(3), int64_t(1000003), int64_t(1000000000)})
    {
        if (frequency != 0)
            CGlobalTimer::SetCounterSource([]() -> int64_t { return 0; }, frequency);
        for (const CGameTime& start : starts)
        {
            SCOPED_TRACE(testing::Message()
                         << "rate " << gCounterFrequency << ", start " << start.GetTicks());
            // Starts a little below the estimate and climbs one tick at a time until the measured
            // seconds reach the limit. At a rate of 3 it goes from -2 to 1, since 1/3 s is the
            // first value not below 0.1.
            int64_t hold = int64_t(0.1 * gCounterFrequency) - 2;
            while ((start + CGameTime::FromTicks(hold)).TimeDifference(start) < 0.1)
                ++hold;
            // One tick too early, the exact tick, and a thousand times as long. From the start
            // close to INT64_MAX the longer waits carry the tick count past its largest value.
            const struct
            {
                int64_t after;
                int32_t kind;
            } cases[] = {{hold - 1, 1}, {hold, 2}, {hold * 1000, 2}};
            for (const auto& c : cases)
            {
                m_npc->SetAimMode(1, CVector3(10.0f, 5.0f, 30.0f), -90.0f, 90.0f);
                // Overwrites the request time that SetAimMode has set, so the wait can be counted
                // from any start.
                m_npc->TargettingState.AimTime = start;
                gFrameClock.CurrentFrameTime = start + CGameTime::FromTicks(c.after);
                m_npc->UpdateNPC();
                EXPECT_EQ(m_npc->TargettingState.AimKind, c.kind) << c.after << " ticks after";
            }
        }
        // Gives the counter back before the next rate is tried and before other tests run. The
        // checks above do not leave the function when they fail, so this line is reached.
        CGlobalTimer::SetCounterSource(nullptr, 0);
    }
}

TEST_F(CharacterNPCActionsTest, TheNpcStepLetsTheAimFallBackAndFollowsIdleTargeting)
{
    const int32_t aiming = AddWholeSlot("aiming", 1.0f);
    Map(kGunSet, 60, {aiming});

    // 0.1 s after the last aim request the aim returns to straight ahead.
    m_npc->SetAimMode(1, CVector3(10.0f, 5.0f, 30.0f), -90.0f, 90.0f);
    At(kStart + 0.05);
    m_npc->UpdateNPC();
    EXPECT_EQ(m_npc->TargettingState.AimKind, 1);
    // Exactly 0.1 s after the request, which is already enough for the fallback, unlike the strict
    // 0.2 s before shooting is reported as finished.
    At(kStart + 0.1);
    m_npc->UpdateNPC();
    EXPECT_EQ(m_npc->TargettingState.AimKind, 2);
    ExpectNear(m_npc->TargettingState.TargetAim, CVector3(0.0f, 0.0f, 0.0f), "straight ahead");
    EXPECT_EQ(m_npc->TargettingState.AimTime, Time(kStart + 0.1));

    // A movement start with the weapon still aiming: the upper body holds the aiming pose.
    m_gun->MarkIdleTargeting();
    // The weapon is marked as aiming, but the movement bit is not set, so no pose may start yet.
    m_npc->UpdateNPC();
    EXPECT_EQ(Channel(m_npc, aiming, "BodyUp"), nullptr) << "nothing without a movement start";
    m_npc->CharacterFlags |= 0x02;
    m_npc->UpdateNPC();
    // The bit is a one-time signal: the step that handles it clears it.
    EXPECT_EQ(m_npc->CharacterFlags & 0x02, 0);
    CAnimationChannel* pose = Channel(m_npc, aiming, "BodyUp");
    ASSERT_NE(pose, nullptr);
    EXPECT_FALSE(pose->IsReleasing());
    // Once the weapon no longer aims, the next movement start lets go of it.
    At(kStart + 5.0);
    m_npc->CharacterFlags |= 0x02;
    m_npc->UpdateNPC();
    EXPECT_EQ(m_npc->CharacterFlags & 0x02, 0);
    pose = Channel(m_npc, aiming, "BodyUp");
    // The channel still exists while it fades out, so letting go shows as a release and not as a
    // missing channel.
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsReleasing());
}

TEST_F(CharacterNPCActionsTest, ADeadNpcTakesNoStep)
{
    // A wait of zero length is due at once, so the next step would end it if the NPC were alive.
    m_npc->NPCWait(0.0f);
    m_npc->Dead = 1;
    m_npc->UpdateNPC();
    EXPECT_EQ(m_npc->NPCAction, 1) << "the action does not advance";
    m_npc->Dead = 0;
    // The clock has not moved, so it is the cleared flag alone that lets the action end.
    m_npc->UpdateNPC();
    EXPECT_EQ(m_npc->NPCAction, 0);
}

TEST_F(CharacterNPCActionsTest, AnInstantBlindAttackShootsAlongTheBarrelWhenTheWeaponHasAmmunition)
{
    platform::CrtSrand(1);
    // No action, event or target is needed: the shot is fired within the call.
    m_npc->NPCInstantBlindAttack();
    ASSERT_EQ(m_gun->attacks.size(), 1u);
    platform::CrtRandom random(1);
    // Takes the first three draws after the seed, as no aimed attempt comes before it.
    ExpectNear(m_gun->attacks[0].direction, Normalized(CVector3(0.0f, 0.0f, 1.0f) + Draws(random) * 0.005f),
               "blind along the barrel");
    EXPECT_EQ(Calls(), "OnBeginShooting;");
    EXPECT_EQ(m_npc->ShootingEndTime, Time(kStart) + 0.1f);
    At(kStart + 0.05);
    m_npc->NPCInstantBlindAttack();
    EXPECT_EQ(Calls(), "") << "still shooting";
    // A further shot within the window only pushes its end forward, to 10.15.
    EXPECT_EQ(m_npc->ShootingEndTime, Time(kStart + 0.05) + 0.1f);

    // A weapon that needs ammunition and finds none does not fire.
    std::snprintf(m_gunTemplate->Ammo_types, sizeof(m_gunTemplate->Ammo_types), "A");
    m_gun->attacks.clear();
    m_npc->NPCInstantBlindAttack();
    // The gun now asks for ammunition of type "A", and the NPC carries no module yet.
    EXPECT_TRUE(m_gun->attacks.empty());
    // It loads a module it carries first.
    auto* module = new CWeaponModuleObject();
    module->MakeDefaultName(AddClipTemplate(5));
    m_npc->AddChild(module);
    module->CurrentBullets = 5;
    // The same call as the one that failed above. The only difference is the module in the NPC's
    // possession, which is loaded and fired in one go.
    m_npc->NPCInstantBlindAttack();
    EXPECT_EQ(m_gun->attacks.size(), 1u);
    EXPECT_EQ(m_gun->GetCurrentAmmo(), module);
}

TEST_F(CharacterNPCActionsTest, ANewActionFirstEndsAShootingThatIsOver)
{
    // The window closed 0.2 s ago, right on the limit, and the next value goes just beyond it.
    // Starting an action applies the same strict limit as a step.
    m_npc->ShootingEndTime = Time(kStart - 0.2);
    m_npc->NPCWait(1.0f);
    EXPECT_EQ(Calls(), "") << "exactly 0.2 s is not over";
    m_npc->ShootingEndTime = Time(kStart - 0.21);
    m_npc->NPCWait(1.0f);
    EXPECT_EQ(Calls(), "OnFinishShooting;");
    EXPECT_EQ(m_npc->ShootingEndTime, CGameTime::ZERO);

    // A handler that deletes the NPC leaves the new action unset.
    m_npc->ShootingEndTime = Time(kStart - 1.0);
    Doom("OnFinishShooting", m_npc);
    // The report runs before the new action is set, so the handler can delete the NPC in the
    // middle of this call. Nothing may be written to it afterwards.
    m_npc->NPCWait(1.0f);
    EXPECT_EQ(Calls(), "OnFinishShooting;");
    EXPECT_EQ(gObjectManager->FindObjectByName("Guard"), nullptr);
}
