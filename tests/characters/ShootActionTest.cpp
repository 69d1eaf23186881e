// The player character's shoot action: the sequence from the request through the attack
// animation's "!ATTACK" event to the free action, the empty weapon, the loading while the
// fire key is held, the aim along the cursor ray (or at what the line meets), what leaving
// the action tells the scripts, handlers that delete the character or its weapon, and the
// action's saved chunks.
#include "CharacterAnimationFixture.h"
#include "ScriptedCharacterFixture.h"
#include "CharacterGameHost.h"

#include "../TestFiles.h"
#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "core/ByteOrder.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace shootactiontest
{
// A weapon whose ammunition the test decides: whether it has some, and whether a spare
// module would be found.
class TestWeapon : public CWeaponObject
{
public:
    // Ignores the request to try a reload and reports the `ammo` switch alone, so asking never
    // changes the state.
    bool HasAmmo(bool tryReload) const override
    {
        (void)tryReload;
        return ammo;
    }
    // Reports whether a reload would succeed but leaves `ammo` as it is, so an empty weapon stays
    // empty until the test sets the switch again.
    bool ReloadAmmo(const char*, const CWeaponModuleTemplate*, bool, bool) override { return spare; }

    // The defaults describe a weapon that can fire; only tests about an empty weapon or the
    // shorter range clear `ammo`.
    bool ammo = true;
    bool spare = false;
};

// A controller of any id that may say it handles the end of shooting itself.
class TestController : public CMovementController
{
public:
    // Only the id and the answer about the end of shooting vary; everything else comes from
    // CMovementController.
    TestController(CBaseCharacterObject* owner, int32_t id, bool handlesEnd)
        : CMovementController(owner, id, "test"), m_handlesEnd(handlesEnd)
    {
    }
    bool HandlesShootingEnd() override { return m_handlesEnd; }

private:
    bool m_handlesEnd;
};

// The three components within 1e-3.
void ExpectNear(const CVector3& actual, const CVector3& expected, const char* what)
{
    // Copying the components into arrays lets a failure name the component by its index.
    const float got[3] = {actual.x, actual.y, actual.z};
    const float wanted[3] = {expected.x, expected.y, expected.z};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], wanted[i], 1e-3f) << what << ", component " << i;
}

// The top-level chunks of a chunk file: tag -> payload.
std::multimap<std::string, std::string> Chunks(const std::string& bytes)
{
    // A multimap keeps repeated tags, so a test can use count() to prove that a chunk was written
    // exactly once.
    std::multimap<std::string, std::string> chunks;
    size_t at = 0;
    // Each chunk needs 8 bytes of header, the four-character tag and a little-endian payload size;
    // fewer bytes left end the walk.
    while (at + 8 <= bytes.size())
    {
        const std::string tag = bytes.substr(at, 4);
        const int32_t size = GetLeI32(reinterpret_cast<const uint8_t*>(bytes.data() + at + 4));
        // A negative size, or one reaching past the end of the file, stops the walk with the
        // chunks found so far. The sign is tested first because size_t(size) of a negative number
        // would be huge.
        if (size < 0 || at + 8 + size_t(size) > bytes.size())
            break;
        chunks.emplace(tag, bytes.substr(at + 8, size_t(size)));
        // The size excludes the header: a payload of 31 bytes moves the position on by 39.
        at += 8 + size_t(size);
    }
    return chunks;
}
} // namespace shootactiontest

// Builds a player whose script class records each handler call, armed with a TestWeapon, and
// drives it frame by frame with a clock the test sets. Tests usually put the character into the
// shoot action with Request, advance it with Step, and compare the text from Calls with the exact
// order of handlers expected. It shares the global script host, object manager and frame clock
// with the code under test, so SetUp and TearDown must bring them up and down in a fixed order.
class ShootActionTest : public CharacterAnimationFixture
{
protected:
    // The clock starts away from zero because CGameTime::ZERO is what the tests expect of a time
    // that has been cleared; a start at 0 could not be told from that.
    static constexpr double kStart = 10.0;
    // The attack animation: 1 s long, released over 0.25 s, its "!ATTACK" at 0.4 s (102 /
    // 255 of it); kFireAt is the first frame after it.
    static constexpr double kAttackAt = 0.4;
    static constexpr double kFireAt = 0.401;
    // The action ends when the release starts, 1 s - 0.25 s = 0.75 s after the shot begins, and
    // not when the animation has faded out.
    static constexpr double kAttackLength = 0.75;

    void SetUp() override
    {
        // The base comes first: the slots and templates added below go into m_character and
        // m_templates, which it provides.
        CharacterAnimationFixture::SetUp();
        m_host.running = true;
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        // The class must be registered before the script below runs, since that script stores its
        // handlers in the CShooter table. Each handler goes through note(), which records the call
        // first and deletes the doomed object second, so even a fatal call shows up in `calls`.
        gLua.RegisterClass("CShooter", "CBaseCharacterObject");
        // Each handler appends its name (and number) to `calls`; doom[name] names an object
        // id the handler deletes.
        Run("calls = '' doom = {} "
            "function note(name, text) calls = calls .. text .. ';' "
            "if doom[name] then gObjectManager:DeleteObject(gObjectManager:FindObjectByID(doom[name])) end "
            "end "
            "for _, name in ipairs({'OnAttack', 'OnFinishShooting', 'OnOutOfAmmo', 'OnWeaponLoaded', "
            "'OnBeginShooting', 'BlockInventory', 'UnBlockInventory', 'SwitchToNonDevilWeapon'}) do "
            "CShooter[name] = function(self) note(name, name) end end "
            "for _, name in ipairs({'SetSpecialHandEffectValue', 'OnAttackPerformed', "
            "'ResetSpecialHandEffectValue'}) do "
            "CShooter[name] = function(self, v) note(name, string.format('%s %g', name, v)) end end "
            "function CShooter:SelectShootMode(flag) note('SelectShootMode', 'SelectShootMode ' .. "
            "tostring(flag)) end");

        const int32_t idle = AddCharacterSlot("idle", 2.0f);
        const int32_t attack = AddCharacterSlot("attack", 1.0f);
        // Must be added directly after "attack": TheAttackAnimationFollowsTheController finds this
        // slot as m_attackSlot + 1.
        const int32_t sneakAttack = AddCharacterSlot("sneakattack", 1.0f);
        for (int32_t slot : {attack, sneakAttack})
        {
            CAnimSoundKeys& keys = m_character->GetAnimationSlots()[slot]->soundKeys;
            // Both attack animations carry the event at the same time, so the expected event time
            // is the same whether the character runs or sneaks.
            const int32_t key = keys.AddKey("shot", float(kAttackAt), false);
            // GetKey hands out a const key, hence the cast. The event is stored as the 16-bit name
            // pool id of "!ATTACK", not as text.
            const_cast<SoundKey*>(keys.GetKey(key))->Event = uint16_t(gNamePool.AddName("!ATTACK"));
        }
        m_attackSlot = attack;
        // Ties animation kinds to slots: kind 0 plays idle, 52 the standing attack and 53 the
        // sneaking one. The tests read these kinds back from ChannelAnimKind.
        Map(0, 0, {idle});
        Map(0, 52, {attack});
        Map(0, 53, {sneakAttack});
        m_character->Eyes_height = 0.9f;

        m_player = MakeCharacter();
        m_player->Rename("Shooter");
        // The script class links the character to the CShooter handlers; without it no call would
        // reach `calls`.
        CTextProperty::AssignText(m_player->LUA_class, "CShooter");
        AddToPlayerCharactersList(*gObjectManager, m_player);
        // Creates the actions that FindWeaponAction later looks up; Shoot() and the direct
        // switches to AM_FREE rely on it.
        m_player->CreateWeaponActions();
        UseController(MM_RUN);

        auto made = std::make_unique<CWeaponTemplate>(90, "gun_int", nullptr);
        // Defaults go in before the individual fields, so that they cannot overwrite the values
        // the tests depend on.
        made->SetDefaults();
        made->Allow_shooting_without_target = 1;
        // The two ranges differ on purpose: an aim point 100 or 30 units on shows which of them
        // the shot used.
        made->Range = 100.0f;
        made->NA_Range = 30.0f;
        const int32_t at = m_templates->AddTemplate(std::move(made), 90);
        // Ownership moved into the template list above, so the pointer the tests edit is fetched
        // back by the index AddTemplate returned.
        m_gun = static_cast<CWeaponTemplate*>(m_templates->GetTemplate(at));
        // The weapon becomes a child of the player and, like every object of the scene, is deleted
        // in TearDown; m_weapon is only a plain pointer to it and dangles once a script deletes
        // the weapon.
        m_weapon = new shootactiontest::TestWeapon();
        m_weapon->MakeDefaultName(m_gun);
        m_player->AddChild(m_weapon);
        m_weapon->Rename("Gun");
        m_player->SetCurrentWeapon(m_weapon);
        // Stops here if the weapon was not accepted, since every test below assumes an armed
        // player.
        ASSERT_EQ(m_player->GetCurrentWeapon(), m_weapon);

        // The clock is set before the idle animation starts, so the legs' animation begins at
        // kStart as well.
        At(kStart);
        // The aiming pose is a state of the whole game; every test starts without it.
        m_player->CurrentMovementController->StopIdleTargeting(false, false);
        // The legs stand idle.
        m_player->PlayAnimationKind(kLowerBodyMask, 0, 0, 0, 0, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
        // Throws away whatever the setup itself made the handlers record, so each test starts from
        // an empty `calls`.
        Calls();
    }

    void TearDown() override
    {
        // Objects go while the script host is still open, because deleting them may still involve
        // their script side; the base is torn down last.
        scriptedcharacterfixture::CloseSceneAndScripts();
        CharacterAnimationFixture::TearDown();
    }

    static constexpr int32_t kLowerBodyMask = CBaseCharacterObject::kLowerBodyMask;

    // This fixture derives from CharacterAnimationFixture and not from ScriptedCharacterFixture,
    // so it forwards to the shared script helpers itself.
    void Run(const std::string& text) { scriptedcharacterfixture::RunScript(text); }

    // The handlers called since the last call.
    std::string Calls() { return scriptedcharacterfixture::TakeCalls(); }

    // The handler deletes the object. A handler the class holds itself stays; a bound function
    // of the same name it inherits does not count.
    void Doom(const char* handler, const CBaseObject* object)
    {
        // Writes the object's id into doom[handler] and makes sure CShooter has a handler that
        // calls note(). "OnAttack" already has one from SetUp and keeps it; "MarkIdleTargeting"
        // has none, so one is added that records its name and then deletes the object.
        Run(std::string("doom['") + handler + "'] = " + std::to_string(object->id) + " CShooter['" + handler +
            "'] = rawget(CShooter, '" + handler + "') or function(self) note('" + handler + "', '" + handler +
            "') end");
    }

    void UseController(int32_t id, bool handlesEnd = false)
    {
        // Controllers are added, never replaced, so earlier ones stay alive for anything still
        // pointing at them. The vector holds owning pointers, so its growth does not move the
        // controllers.
        m_player->MovementControllers.push_back(
            std::make_unique<shootactiontest::TestController>(m_player, id, handlesEnd));
        m_player->CurrentMovementController = m_player->MovementControllers.back().get();
    }

    // Sets the global frame clock, which is the only source of time here; nothing advances unless
    // a test says so.
    static void At(double seconds) { gFrameClock.CurrentFrameTime = CGameTime(seconds); }

    // The cast is unchecked and relies on the action registered under AM_ATTACK being a
    // CShootAction.
    CShootAction* Shoot() { return static_cast<CShootAction*>(m_player->FindWeaponAction(AM_ATTACK)); }
    int32_t CurrentId() const
    {
        // -1 stands for no current action, so a comparison with an AM_ id fails with a readable
        // number instead of a crash.
        return m_player->CurrentWeaponAction != nullptr ? m_player->CurrentWeaponAction->ActionId : -1;
    }

    // What the character's attack request does: the switch to shooting with the fire flags.
    void Request(int32_t flags)
    {
        // The switch comes first and the flags second, as they belong to the action just entered.
        // In the flags, 1 asks for a primary shot and 2 for a secondary one. A failed ASSERT
        // leaves only this helper, not the calling test.
        m_player->CurrentWeaponAction->ChangeAction(AM_ATTACK, false);
        ASSERT_EQ(CurrentId(), AM_ATTACK);
        Shoot()->ShotFlags = flags;
    }

    // One frame of the player's control at the time.
    void Step(double seconds, int32_t input = ACTION_NONE)
    {
        // The time must be set before the control call, which decides by the current frame time
        // whether the event or the end has been reached.
        At(seconds);
        m_player->ControlPlayerAction(input);
    }

    // Stands in for the game around the character: the tests set its fire keys, cursor ray and
    // camera mode and read back the cursor offsets asked for.
    CharacterGameHost m_host;
    CBaseCharacterObject* m_player = nullptr;
    CWeaponTemplate* m_gun = nullptr;
    shootactiontest::TestWeapon* m_weapon = nullptr;
    int32_t m_attackSlot = -1;
};

TEST_F(ShootActionTest, AShotFiresAtTheAttackEventAndTheActionReturnsToFree)
{
    Request(1);
    EXPECT_EQ(Calls(), "") << "the request itself tells nothing";

    // The first frame: the weapon needs no loading, so the shot begins at once.
    Step(kStart);
    EXPECT_EQ(Calls(), "OnAttack;") << "no loading: no hand effect value";
    CShootAction* shoot = Shoot();
    EXPECT_TRUE(shoot->Loaded);
    EXPECT_FALSE(shoot->Loading);
    EXPECT_TRUE(shoot->AttackPending);
    EXPECT_FALSE(shoot->Interruptible);
    // 10.0 + 0.4 = 10.4; the tolerance covers the event's time being stored as a fraction of the
    // animation.
    EXPECT_NEAR(shoot->EventTime.tonumber(), kStart + kAttackAt, 1e-6);
    EXPECT_NEAR(shoot->EndTime.tonumber(), kStart + kAttackLength, 1e-6);
    EXPECT_EQ(m_player->ChannelAnimKind[0], 52);
    EXPECT_NE(Channel(m_player, m_attackSlot, "BodyUp"), nullptr);
    EXPECT_NE(Channel(m_player, m_attackSlot, "BodyDown"), nullptr) << "standing legs shoot along";
    // The attack also plays on the lower body, but only the upper channel's kind becomes 52; the
    // legs still count as idle.
    EXPECT_EQ(m_player->ChannelAnimKind[1], 0) << "the legs' kind stays";

    Step(kStart + 0.2);
    EXPECT_EQ(Calls(), "");
    Step(kStart + kFireAt);
    // The argument 0 marks a primary shot; a secondary one reports 1.
    EXPECT_EQ(Calls(), "OnAttackPerformed 0;OnBeginShooting;");
    EXPECT_TRUE(shoot->Fired);
    EXPECT_FALSE(shoot->AttackPending);

    // The end of the animation: back to free, and the scripts hear that shooting ended.
    Step(kStart + kAttackLength);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "ResetSpecialHandEffectValue 2;OnFinishShooting;");
    // Leaving the action must clear all of this, or the next request would start with a stale
    // shot, event time or loaded state.
    EXPECT_FALSE(shoot->Fired);
    EXPECT_TRUE(shoot->Interruptible);
    EXPECT_EQ(shoot->EventTime, CGameTime::ZERO);
    EXPECT_EQ(shoot->EndTime, CGameTime::ZERO);
    EXPECT_FALSE(shoot->Loaded);
}

// Calls BeginShot directly, without a frame of control, to check which animation each controller
// leads to and whether standing legs join in. A falling character shoots with the upper body
// alone.
TEST_F(ShootActionTest, TheAttackAnimationFollowsTheController)
{
    struct Case
    {
        int32_t controller;
        int32_t upperKind;
        bool legsAlong;
        bool begins;
    };
    const Case cases[] = {
        {MM_RUN, 52, true, true},
        {MM_SNEAK, 53, true, true},
        {MM_FALL, 52, false, true},
        // The wall and lean controllers have no attack animation in their poses yet.
        {MM_WALL_WALK, -1, false, false},
        {MM_LEAN, -1, false, false},
    };
    for (const Case& c : cases)
    {
        UseController(c.controller);
        if (c.controller == MM_WALL_WALK)
        {
            // For the wall and lean ids the real controller classes take over from the
            // TestController just added, so that their own poses decide.
            m_player->MovementControllers.push_back(std::make_unique<CWallWalkController>(m_player));
            m_player->CurrentMovementController = m_player->MovementControllers.back().get();
        }
        else if (c.controller == MM_LEAN)
        {
            m_player->MovementControllers.push_back(std::make_unique<CLeanController>(m_player));
            m_player->CurrentMovementController = m_player->MovementControllers.back().get();
        }
        // Clears what the previous case played and puts the legs back to idle; otherwise a
        // leftover attack would pass for this case's result.
        m_player->ResetAnimations("BodyUp");
        m_player->ResetAnimations("BodyDown");
        m_player->PlayAnimationKind(kLowerBodyMask, 0, 0, 0, 0, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
        CShootAction* shoot = Shoot();
        // Exit clears the event time of the previous case, which the cases that begin no shot need
        // for their comparison with ZERO.
        shoot->Exit();
        shoot->ShotFlags = 1;
        EXPECT_EQ(shoot->BeginShot(), c.begins) << c.controller;
        EXPECT_EQ(m_player->ChannelAnimKind[0], c.upperKind) << c.controller;
        // Sneaking plays the second attack slot. For a case where the legs must not join in, the
        // check is that the ordinary attack slot is absent from them.
        const int32_t legsSlot = c.controller == MM_SNEAK ? m_attackSlot + 1 : m_attackSlot;
        EXPECT_EQ(Channel(m_player, legsSlot, "BodyDown") != nullptr, c.legsAlong) << c.controller;
        if (c.begins)
            EXPECT_NEAR(shoot->EventTime.tonumber(), kStart + kAttackAt, 1e-6) << c.controller;
        else
            EXPECT_EQ(shoot->EventTime, CGameTime::ZERO) << c.controller;
    }
    Calls();
}

// One frame with an empty weapon decides between reloading, striking and staying put. OnOutOfAmmo
// is heard only if the weapon is shown only with ammunition and no spare module was found. At a
// wall the action is not left, so no hand effect is reset.
TEST_F(ShootActionTest, AnEmptyWeaponReloadsOrStrikesInstead)
{
    struct Case
    {
        const char* what;
        bool spare;
        int32_t visibleOnlyWithAmmo;
        int32_t controller;
        int32_t current;
        const char* calls;
    };
    const Case cases[] = {
        {"a spare module: reload", true, 1, MM_RUN, AM_RELOAD, "ResetSpecialHandEffectValue 2;"},
        {"none, shown only with ammunition", false, 1, MM_RUN, AM_HIT,
         "OnOutOfAmmo;ResetSpecialHandEffectValue 2;"},
        {"none, always shown", false, 0, MM_RUN, AM_HIT, "ResetSpecialHandEffectValue 2;"},
        {"none, at a wall", false, 1, MM_WALL_WALK, AM_ATTACK, "OnOutOfAmmo;"},
    };
    for (const Case& c : cases)
    {
        // Assigned directly instead of through ChangeAction, so the previous case's action is
        // dropped without its leaving calls landing in `calls`.
        m_player->CurrentWeaponAction = m_player->FindWeaponAction(AM_FREE);
        UseController(c.controller);
        m_weapon->ammo = false;
        m_weapon->spare = c.spare;
        m_gun->Visible_only_when_ammo_available = c.visibleOnlyWithAmmo;
        Request(1);
        Step(kStart);
        EXPECT_EQ(CurrentId(), c.current) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
        EXPECT_TRUE(Shoot()->Interruptible) << c.what;
        EXPECT_EQ(m_player->ChannelAnimKind[0], -1) << c.what << ": nothing was played";
    }
}

// With a load time the shot waits for two things: the loading must finish and the fire key must be
// let go. Here loading ends at 12.0, the key goes up before the frame at 13.0, and only that frame
// begins the shot.
TEST_F(ShootActionTest, ALoadingWeaponFiresWhenTheFireKeyIsLetGo)
{
    m_gun->Load_time = 2.0f;
    m_host.weaponKeys[WEAPON_KEY_PRIMARY_FIRE] = true;
    Request(1);
    Step(kStart);
    CShootAction* shoot = Shoot();
    EXPECT_EQ(Calls(), "SetSpecialHandEffectValue 0;");
    EXPECT_TRUE(shoot->Loading);
    EXPECT_FALSE(shoot->Loaded);
    // Loading adds bit 4 to the requested flags, so a primary request of 1 becomes 5.
    EXPECT_EQ(shoot->ShotFlags, 1 | 4);
    EXPECT_NEAR(shoot->LoadEndTime.tonumber(), kStart + 2.0, 1e-6);
    Step(kStart + 1.5);
    // The hand effect is the loaded fraction: 1.5 s of 2 s gives 0.75.
    EXPECT_EQ(Calls(), "SetSpecialHandEffectValue 0.75;");

    // Loaded while the key is still down: the weapon waits for the key.
    Step(kStart + 2.0);
    EXPECT_EQ(Calls(), "OnWeaponLoaded;");
    EXPECT_TRUE(shoot->Loaded);
    Step(kStart + 2.5);
    EXPECT_EQ(Calls(), "") << "loaded once";
    EXPECT_EQ(CurrentId(), AM_ATTACK);

    m_host.weaponKeys[WEAPON_KEY_PRIMARY_FIRE] = false;
    Step(kStart + 3.0);
    EXPECT_EQ(Calls(), "OnAttack;");
    // Event and end count from the frame that began the shot, 13.0, and not from the request at
    // 10.0.
    Step(kStart + 3.0 + kFireAt);
    EXPECT_EQ(Calls(), "OnAttackPerformed 0;OnBeginShooting;");
    Step(kStart + 3.0 + kAttackLength);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "ResetSpecialHandEffectValue 2;OnFinishShooting;");
}

// A secondary shot that was loaded resets the hand effect to 0, where the other shots reset it to
// 2. The calls are read once near the end, so the text also proves their order across four frames.
TEST_F(ShootActionTest, ASecondaryLoadedShotResetsTheHandEffectToZero)
{
    m_gun->Load_time = 1.0f;
    m_host.weaponKeys[WEAPON_KEY_SECONDARY_FIRE] = true;
    Request(2);
    Step(kStart);
    Step(kStart + 1.0);
    m_host.weaponKeys[WEAPON_KEY_SECONDARY_FIRE] = false;
    Step(kStart + 1.5);
    Step(kStart + 1.5 + kFireAt);
    EXPECT_EQ(Calls(),
              "SetSpecialHandEffectValue 0;OnWeaponLoaded;OnAttack;OnAttackPerformed 1;OnBeginShooting;");
    Step(kStart + 1.5 + kAttackLength);
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(Calls(), "ResetSpecialHandEffectValue 0;OnFinishShooting;");
}

// Loading goes on only while the requested key alone is held. Letting it go, or pressing the
// primary together with the secondary, cancels it with a hand effect reset but without OnAttack or
// OnFinishShooting.
TEST_F(ShootActionTest, LettingTheKeyGoWhileLoadingReturnsToFreeWithoutAShot)
{
    struct Case
    {
        const char* what;
        int32_t flags;
        bool primary;
        bool secondary;
    };
    const Case cases[] = {
        {"primary let go", 1, false, false},
        {"primary with the secondary down too", 1, true, true},
        {"secondary let go", 2, false, false},
        {"secondary shot with only the primary down", 2, true, false},
    };
    m_gun->Load_time = 2.0f;
    for (const Case& c : cases)
    {
        m_player->CurrentWeaponAction = m_player->FindWeaponAction(AM_FREE);
        // The keys first match the request, so the frame at kStart really starts loading; the
        // case's own key state follows one second into the two seconds of loading.
        m_host.weaponKeys[WEAPON_KEY_PRIMARY_FIRE] = (c.flags & 1) != 0;
        m_host.weaponKeys[WEAPON_KEY_SECONDARY_FIRE] = (c.flags & 2) != 0;
        Request(c.flags);
        Step(kStart);
        Calls();
        m_host.weaponKeys[WEAPON_KEY_PRIMARY_FIRE] = c.primary;
        m_host.weaponKeys[WEAPON_KEY_SECONDARY_FIRE] = c.secondary;
        Step(kStart + 1.0);
        EXPECT_EQ(CurrentId(), AM_FREE) << c.what;
        EXPECT_EQ(Calls(), "ResetSpecialHandEffectValue 2;") << c.what << ": no shot, no end of shooting";
        EXPECT_EQ(Shoot()->LoadEndTime, CGameTime::ZERO) << c.what;
        EXPECT_FALSE(Shoot()->Loaded) << c.what;
    }
}

TEST_F(ShootActionTest, AWeaponThatMayNotShootWithoutATargetBeginsNoShot)
{
    // No target is set up either, so the shot is refused although the weapon has ammunition.
    m_gun->Allow_shooting_without_target = 0;
    Request(1);
    Step(kStart);
    // No animation, no shot; the hands are free again instead of held by the action.
    EXPECT_EQ(Calls(), "ResetSpecialHandEffectValue 2;");
    EXPECT_EQ(CurrentId(), AM_FREE);
    EXPECT_EQ(m_player->ChannelAnimKind[0], -1);
    EXPECT_FALSE(Shoot()->AttackPending);
    EXPECT_TRUE(Shoot()->Interruptible);
}

// Sets the action's state by hand and leaves it once, so each condition can be checked alone.
// OnFinishShooting needs a fired shot, a change to another action, and a controller that neither
// ends shooting itself nor is the wall one. The hand effect resets to 0 only for a loaded
// secondary shot.
TEST_F(ShootActionTest, LeavingTheActionTellsTheScriptsHowShootingEnded)
{
    struct Case
    {
        const char* what;
        int32_t controller;
        bool handlesEnd;
        int32_t flags;
        bool fired;
        bool loading;
        int32_t autorepeat;
        int32_t to;
        const char* calls;
    };
    const Case cases[] = {
        {"after a shot", MM_RUN, false, 1, true, false, 0, AM_FREE,
         "ResetSpecialHandEffectValue 2;OnFinishShooting;"},
        {"before any shot", MM_RUN, false, 1, false, false, 0, AM_FREE, "ResetSpecialHandEffectValue 2;"},
        {"the controller ends shooting itself", MM_RUN, true, 1, true, false, 0, AM_FREE,
         "ResetSpecialHandEffectValue 2;"},
        {"at a wall", MM_WALL_WALK, false, 1, true, false, 0, AM_FREE, "ResetSpecialHandEffectValue 2;"},
        {"a loaded secondary shot", MM_RUN, false, 2, true, true, 0, AM_FREE,
         "ResetSpecialHandEffectValue 0;OnFinishShooting;"},
        {"a secondary shot that did not load", MM_RUN, false, 2, true, false, 0, AM_FREE,
         "ResetSpecialHandEffectValue 2;OnFinishShooting;"},
        {"shooting again, secondary", MM_RUN, false, 2, true, false, 0, AM_ATTACK,
         "ResetSpecialHandEffectValue 2;"},
        {"shooting again, secondary autorepeat", MM_RUN, false, 2, true, false, 1, AM_ATTACK, ""},
        {"shooting again, primary", MM_RUN, false, 1, true, false, 0, AM_ATTACK, ""},
    };
    for (const Case& c : cases)
    {
        UseController(c.controller, c.handlesEnd);
        // Matters only when shooting again: a secondary shot without autorepeat resets the hand
        // effect between shots, one with autorepeat keeps it.
        m_gun->Autorepeat = c.autorepeat;
        CShootAction* shoot = Shoot();
        m_player->CurrentWeaponAction = shoot;
        shoot->ShotFlags = c.flags;
        shoot->Fired = c.fired;
        shoot->Loading = c.loading;
        shoot->Interruptible = true;
        shoot->ChangeAction(c.to, false);
        EXPECT_EQ(CurrentId(), c.to) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
        // Going back to AM_ATTACK keeps Fired, which marks the next shot as a continuation; any
        // other target clears it.
        EXPECT_EQ(shoot->Fired, c.to == AM_ATTACK && c.fired) << c.what << ": leaving forgets the shot";
        // What the end of shooting was told from is still there for the next request.
        EXPECT_EQ(shoot->ShotFlags, c.flags) << c.what;
        EXPECT_EQ(shoot->Loading, c.loading) << c.what;
    }
}

TEST_F(ShootActionTest, AnAutorepeatWeaponShootsAgainWhileTheActionLasts)
{
    m_gun->Autorepeat = 1;
    Request(1);
    Step(kStart);
    Step(kStart + kFireAt);
    EXPECT_EQ(Calls(), "OnAttack;OnAttackPerformed 0;OnBeginShooting;");
    // The fire input is still there at the end: the scripts choose the shot mode again and
    // the request comes back to the same action as a continuation.
    Step(kStart + kAttackLength, ACTION_ACTION);
    EXPECT_EQ(Calls(), "SelectShootMode 1;");
    EXPECT_EQ(CurrentId(), AM_ATTACK);
    // The SelectShootMode handler here only records its call, so the test makes the request a
    // script would make. Bit 8 marks it as a continuation.
    Shoot()->ChangeAction(AM_ATTACK, false);
    Shoot()->ShotFlags = 1 | 8;
    EXPECT_EQ(Calls(), "") << "a primary autorepeat shot keeps its hand effect";
    Step(kStart + 1.0);
    Step(kStart + 1.0 + kFireAt);
    // The second shot begins at 11.0 and fires after 11.4. Fired survived the switch to the same
    // action, so OnBeginShooting is not repeated.
    EXPECT_EQ(Calls(), "OnAttack;OnAttackPerformed 0;") << "no second begin of shooting";
}

// Checks AimShot alone: it starts at the barrel, or at the ray's start in first person, and
// returns a unit direction to the aim point.
TEST_F(ShootActionTest, TheShotAimsAlongTheCursorRayExtendedByTheRange)
{
    m_player->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    CVector3 eye;
    // The expected points use the eye's height, so that the nearest point of each ray differs from
    // the eye only in x and z.
    m_player->GetLOSStart(eye);
    const CVector3 barrel(m_weapon->GunitoBarrello()[3]);
    struct Case
    {
        const char* what;
        bool cursor;
        bool firstPerson;
        bool ammo;
        CVector3 nearPoint;
        CVector3 farPoint;
        // The expected start and the point the shot goes to.
        CVector3 start;
        CVector3 towards;
    };
    // The ray runs from z = -50 to z = 950 and passes the eye at z = 0. Adding the range gives z =
    // 100 with ammunition and z = 30 without.
    const CVector3 side(5.0f, eye.y, -50.0f);
    const Case cases[] = {
        // The ray along z passes the eye 5 units to the side; its point nearest the eye lies
        // 50 units along, and the range carries it on by 100.
        {"third person", true, false, true, side, CVector3(5.0f, eye.y, 950.0f), barrel,
         CVector3(5.0f, eye.y, 100.0f)},
        {"without ammunition: NA_Range", true, false, false, side, CVector3(5.0f, eye.y, 950.0f), barrel,
         CVector3(5.0f, eye.y, 30.0f)},
        // A ray starting ahead of the eye: its nearest point is its start.
        {"ray ahead of the eye", true, false, true, CVector3(0.0f, eye.y, 40.0f),
         CVector3(0.0f, eye.y, 1040.0f), barrel, CVector3(0.0f, eye.y, 140.0f)},
        {"first person: the ray itself", true, true, true, CVector3(1.0f, 2.0f, 3.0f),
         CVector3(1.0f, 2.0f, 903.0f), CVector3(1.0f, 2.0f, 3.0f), CVector3(1.0f, 2.0f, 903.0f)},
        {"no cursor: along the facing", false, false, true, CVector3(), CVector3(), barrel,
         eye + m_player->GetGlobalDirVector().normalized() * 100.0f},
    };
    for (const Case& c : cases)
    {
        m_host.hasCursorRay = c.cursor;
        m_host.firstPersonCamera = c.firstPerson;
        m_host.cursorNear = c.nearPoint;
        m_host.cursorFar = c.farPoint;
        // Emptied for each case, so the size check below proves that AimShot asked for the cursor
        // ray exactly once.
        m_host.cursorOffsets.clear();
        m_weapon->ammo = c.ammo;
        CVector3 start;
        CVector3 direction;
        Shoot()->AimShot(start, direction);
        shootactiontest::ExpectNear(start, c.start, c.what);
        // The direction runs from the barrel to the aim point, so in third person it is not
        // parallel to the cursor ray.
        shootactiontest::ExpectNear(direction, (c.towards - c.start).normalized(), c.what);
        EXPECT_NEAR(direction.length(), 1.0f, 1e-5f) << c.what;
        if (c.cursor)
        {
            ASSERT_EQ(m_host.cursorOffsets.size(), 1u) << c.what;
            EXPECT_EQ(m_host.cursorOffsets[0], std::make_pair(0.0f, 0.0f)) << c.what;
        }
    }

    // Something on the line from the ray's start to the aim point is aimed at instead.
    m_host.hasCursorRay = true;
    m_host.firstPersonCamera = false;
    m_host.cursorNear = side;
    m_host.cursorFar = CVector3(5.0f, eye.y, 950.0f);
    CVector3 asked[2];
    const CVector3 wall(5.0f, eye.y, 60.0f);
    // The provider captures locals of this test by reference, so it must be removed before the
    // test ends; the call right after AimShot does that.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject* objectA,
            CBaseObject*, const CDynArray<void*>*)
        {
            asked[0] = from;
            asked[1] = to;
            EXPECT_EQ(objectA, m_player) << "the shooter does not stop its own shot";
            result.Type = 1;
            // At z = 60 the point lies between the ray's start at -50 and the extended point at
            // 100, so it really is on the line that was asked for.
            result.Point = wall;
        });
    CVector3 start;
    CVector3 direction;
    Shoot()->AimShot(start, direction);
    gPhysicsWorld.SetLOSProvider({});
    shootactiontest::ExpectNear(asked[0], side, "the line starts at the ray's start");
    shootactiontest::ExpectNear(asked[1], CVector3(5.0f, eye.y, 100.0f), "and ends at the extended point");
    shootactiontest::ExpectNear(direction, (wall - barrel).normalized(), "aimed at what the line met");

    // A ray of no length (and a barrel on the aim point) leaves the zero direction alone.
    m_host.hasCursorRay = true;
    m_host.firstPersonCamera = true;
    m_host.cursorNear = m_host.cursorFar = CVector3(4.0f, 4.0f, 4.0f);
    // Filled with nines beforehand, so the zero vector checked below must have been written by
    // AimShot.
    direction = CVector3(9.0f, 9.0f, 9.0f);
    Shoot()->AimShot(start, direction);
    shootactiontest::ExpectNear(direction, CVector3(0.0f, 0.0f, 0.0f), "a ray of no length");
}

TEST_F(ShootActionTest, TheShotAtTheEventIsTheWeaponsAttackAlongTheAim)
{
    // The weapon gets a script class of its own, so OnPerformAttack can be recorded with its
    // arguments next to the shooter's handlers.
    gLua.RegisterClass("CShooterGun", "CWeaponObject");
    CTextProperty::AssignText(m_weapon->LUA_class, "CShooterGun");
    Run("function CShooterGun:OnPerformAttack(start, direction, range) "
        "calls = calls .. string.format('OnPerformAttack %g %g %g|%g %g %g|%g;', start.x, start.y, start.z, "
        "direction.x, direction.y, direction.z, range) end");
    m_host.hasCursorRay = true;
    m_host.firstPersonCamera = true;
    m_host.cursorNear = CVector3(1.0f, 2.0f, 3.0f);
    m_host.cursorFar = CVector3(1.0f, 2.0f, 903.0f);
    Request(2);
    Step(kStart);
    EXPECT_EQ(Calls(), "OnAttack;");
    Step(kStart + kFireAt);
    // The start and the unit direction come from the first-person ray, and the range is the
    // weapon's 100 although the ray is 900 long. The weapon's attack comes before the shooter
    // hears OnAttackPerformed, whose 1 marks the secondary shot.
    EXPECT_EQ(Calls(), "OnPerformAttack 1 2 3|0 0 1|100;OnAttackPerformed 1;OnBeginShooting;");
    // The shot is stamped with the frame that noticed the event, 10.401, not with the event's own
    // time of 10.4.
    EXPECT_EQ(m_weapon->ShotTime, CGameTime(kStart + kFireAt)) << "the attack marked the shot";
}

namespace shootactiontest
{
// A handler of the sequence deletes the character or its weapon.
struct DeletingHandler
{
    const char* handler;
    // True deletes the weapon, false the character holding it.
    bool weapon;
};

// The name of the case, for the test's name and its report.
std::string CaseName(const DeletingHandler& c)
{
    // GoogleTest wants unique names of letters and digits, so the parts are joined without a
    // separator, as in "OnAttackDeletingTheWeapon".
    return std::string(c.handler) + (c.weapon ? "DeletingTheWeapon" : "DeletingTheCharacter");
}

// GoogleTest finds this through the namespace of the type and prints the case's name in a failure
// instead of the raw bytes.
void PrintTo(const DeletingHandler& c, std::ostream* out)
{
    *out << CaseName(c);
}
} // namespace shootactiontest

// Adds a parameter to the fixture, so each case gets a fresh scene and script host from
// ShootActionTest; a deleted character cannot leak into the next case.
class ShootActionDeletionTest : public ShootActionTest,
                                public ::testing::WithParamInterface<shootactiontest::DeletingHandler>
{
};

// Runs a whole primary shot while one handler deletes an object in the middle of it. A deleted
// weapon must leave the character in the free action with no weapon in hand; a deleted character
// must simply be gone, without the step touching it afterwards.
TEST_P(ShootActionDeletionTest, TheStepEndsAndTheHandsComeFree)
{
    const shootactiontest::DeletingHandler& c = GetParam();
    // One side is cast to CBaseObject* because the two pointer types have no common type of their
    // own for the conditional operator.
    Doom(c.handler, c.weapon ? static_cast<CBaseObject*>(m_weapon) : m_player);
    // Kept aside because m_player may dangle after a step; only the id can still be asked about.
    const int32_t playerId = m_player->id;
    Request(1);
    // The first three times are the begin, the shot and the end of the sequence; the last two give
    // the action further frames in which to come free.
    for (double t : {0.0, kFireAt, kAttackLength, 1.0, 1.5})
    {
        // Step goes through m_player, so the loop must stop as soon as the character no longer
        // exists.
        if (gObjectManager->FindObjectByID(playerId) == nullptr)
            break;
        Step(kStart + t);
    }
    if (c.weapon)
    {
        // An ASSERT, since the checks after it read through m_player.
        ASSERT_NE(gObjectManager->FindObjectByID(playerId), nullptr);
        EXPECT_EQ(m_player->GetCurrentWeapon(), nullptr);
        EXPECT_EQ(CurrentId(), AM_FREE);
    }
    else
    {
        EXPECT_EQ(gObjectManager->FindObjectByID(playerId), nullptr);
    }
}

// MarkIdleTargeting is not among the handlers SetUp defines, so Doom creates it for these cases.
// The last argument names each test after its case instead of by a number.
INSTANTIATE_TEST_SUITE_P(Handlers, ShootActionDeletionTest,
                         ::testing::Values(shootactiontest::DeletingHandler{"MarkIdleTargeting", false},
                                           shootactiontest::DeletingHandler{"MarkIdleTargeting", true},
                                           shootactiontest::DeletingHandler{"OnAttack", false},
                                           shootactiontest::DeletingHandler{"OnAttack", true},
                                           shootactiontest::DeletingHandler{"OnAttackPerformed", false},
                                           shootactiontest::DeletingHandler{"OnAttackPerformed", true},
                                           shootactiontest::DeletingHandler{"OnBeginShooting", false},
                                           shootactiontest::DeletingHandler{"ResetSpecialHandEffectValue",
                                                                            false},
                                           shootactiontest::DeletingHandler{"OnFinishShooting", false},
                                           shootactiontest::DeletingHandler{"OnFinishShooting", true}),
                         [](const ::testing::TestParamInfo<shootactiontest::DeletingHandler>& info)
                         { return shootactiontest::CaseName(info.param); });

// Writes a single action to a chunk file in the test's own folder and reads it back, without
// saving the character around it.
class ShootActionChunkTest : public ShootActionTest
{
protected:
    std::string FilePath() const { return (m_root / "shoot.chunks").string(); }

    // The action's chunks written to the file; the file's bytes.
    std::string Write(CShootAction* action)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        // Serialize takes 0 to write and 1 to read, and must run while the saver is open in the
        // matching mode.
        action->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        return ReadFileBytes(FilePath());
    }

    void Read(CShootAction* action)
    {
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        action->Serialize(1);
        // Callers pass actions that live on the stack, so after closing, the queued fix-up must be
        // dropped before such an action goes out of scope.
        gChunkSaver.Close();
        // The spare reference queued a fix-up pointing into the action.
        gChunkSaver.ReleaseLoadState();
    }
};

// Pins the exact bytes of the saved record, then reads them back and writes them again, so both
// the layout and the agreement of reading with writing are checked.
TEST_F(ShootActionChunkTest, TheActionsRecordAndSpareReferenceRoundTripByteForByte)
{
    CShootAction* shoot = Shoot();
    shoot->ShotFlags = 0x0D;
    shoot->AttackPending = true;
    // Every byte of this value is different, so a wrong byte order or a shifted field shows in the
    // comparison.
    shoot->LoadEndTime = CGameTime::FromTicks(0x0102030405060708);
    shoot->Loaded = true;
    shoot->Loading = true;
    const std::string bytes = Write(shoot);
    const auto chunks = shootactiontest::Chunks(bytes);
    ASSERT_EQ(chunks.count("acCC"), 1u);
    ASSERT_EQ(chunks.count("$obj"), 1u);
    const std::string record = chunks.find("acCC")->second;
    // The record is 4 zero bytes, the flags in 4, AttackPending in 1, 11 zero bytes, the 8 bytes
    // of LoadEndTime lowest byte first, and 3 single bytes: 4 + 4 + 1 + 11 + 8 + 3 = 31. The
    // length is given explicitly because the text would otherwise end at its first zero byte.
    const std::string expected("\0\0\0\0"
                               "\x0D\0\0\0"
                               "\x01"
                               "\0\0\0\0\0\0\0\0\0\0\0"
                               "\x08\x07\x06\x05\x04\x03\x02\x01"
                               "\x01"
                               "\0"
                               "\x01",
                               31);
    EXPECT_EQ(record, expected);
    // No spare object is saved as four 0xFF bytes, which reads back as a null target.
    EXPECT_EQ(chunks.find("$obj")->second, std::string("\xFF\xFF\xFF\xFF", 4));
    // The record follows the common chunks.
    EXPECT_LT(bytes.find("acCC"), bytes.find("$obj"));

    // Read into an action in its constructed state, and written again: the same bytes.
    CShootAction fresh(m_player);
    Read(&fresh);
    EXPECT_EQ(fresh.ShotFlags, 0x0D);
    EXPECT_TRUE(fresh.AttackPending);
    EXPECT_EQ(fresh.LoadEndTime.GetTicks(), 0x0102030405060708);
    EXPECT_TRUE(fresh.Loaded);
    EXPECT_TRUE(fresh.Loading);
    EXPECT_FALSE(fresh.Fired) << "not saved";
    EXPECT_EQ(fresh.SpareObject.GetTarget(), nullptr);
    // Write replaces the same file, but `bytes` is a copy taken earlier, so the two results can be
    // compared.
    EXPECT_EQ(Write(&fresh), bytes);
}

// The record must be exactly 31 bytes. One byte fewer, one more and none at all are tried, and
// each must leave the action's fields untouched.
TEST_F(ShootActionChunkTest, ARecordOfTheWrongSizeIsSkippedWithOneLogLine)
{
    for (int32_t size : {30, 32, 0})
    {
        {
            ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
            // One byte more than the record, so that data() points at real storage even for size
            // 0.
            std::vector<uint8_t> junk(size_t(size) + 1, 0x5A);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "acCC", size, junk.data());
            // A null reference follows the bad record, so reading has to get past the skipped
            // chunk to a well-formed one.
            CBaseObject* none = nullptr;
            gChunkSaver.SerializeObjectRef("$obj", &none);
            ASSERT_TRUE(gChunkSaver.Close());
        }
        // Measured after writing, so only the lines logged from here on, while reading, are
        // counted.
        const size_t logged = Log().size();
        CShootAction action(m_player);
        // Values unlike a fresh action's show that skipping keeps what was there instead of
        // resetting it.
        action.ShotFlags = 2;
        action.Loaded = true;
        Read(&action);
        const std::string log = Log().substr(logged);
        EXPECT_NE(log.find("acCC"), std::string::npos) << size << ": " << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << size << ": " << log;
        EXPECT_EQ(action.ShotFlags, 2) << size;
        EXPECT_TRUE(action.Loaded) << size;
        // The junk bytes are not zero, so a partly read record would probably have set this.
        EXPECT_FALSE(action.AttackPending) << size;
    }
}
