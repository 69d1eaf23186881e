// Items, ammunition modules and weapons as scripts reach them: the item's variable and its
// virtual inventory and hand operations, the module's bullets and letters, the weapon's
// loaded module (read under the module's own script class, written with no test, cleared by
// nil and by the module's deletion), the defaults of the optional arguments, the overloads
// of CheckModule and the errors of misused bindings.
#include "CharacterBindingsFixture.h"

#include "characters/WeaponObject.h"
#include "core/GlobalTimer.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "mesh/ItemObject.h"
#include "mesh/WeaponModuleObject.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/ObjectLink.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace weaponbindingstest
{
// An item that records which of its virtual operations the scripts reached.
class RecordingItem : public CItemObject
{
public:
    void GoToHand(bool otherHand) override { calls.push_back(otherHand ? "hand other" : "hand own"); }
    void GoToBackpack() override { calls.push_back("backpack"); }
    float InventoryPriority() const override { return 7.5f; }
    bool VisibleInInventory() const override { return false; }

    std::vector<std::string> calls;
};

// A weapon that records the arguments of its virtual ammunition questions.
class RecordingWeapon : public CWeaponObject
{
public:
    bool ReloadAmmo(const char* types, const CWeaponModuleTemplate* moduleTemplate, bool testOnly,
                    bool cycle) override
    {
        calls.push_back(std::string("reload ") + (types ? types : "<null>") +
                        (moduleTemplate ? " template" : "") + (testOnly ? " test" : "") +
                        (cycle ? " cycle" : ""));
        return true;
    }
    bool HasAmmo(bool tryReload) const override
    {
        calls.push_back(tryReload ? "has ammo, reload" : "has ammo");
        return tryReload;
    }

    mutable std::vector<std::string> calls;
};
} // namespace weaponbindingstest

using namespace weaponbindingstest;

class WeaponBindingsTest : public CharacterBindingsFixture
{
protected:
    void SetUp() override
    {
        CharacterBindingsFixture::SetUp();
        gLua.RegisterClass("CThing", "CItemObject");
        gLua.RegisterClass("CClip", "CWeaponModuleObject");
        gLua.RegisterClass("CGun", "CWeaponObject");
        // A script class of a module given by a scene to an object of another kind.
        gLua.RegisterClass("CFakeClip", "CWeaponModuleObject");
        Run("function CClip:Kind() return 'clip ' .. self.Name end");

        m_heroTemplate = AddCharacterTemplate(70, "hero_int", false);
        m_rifleTemplate = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        m_rifleTemplate->Main_category = 9;
        m_rifleTemplate->Range = 40.0f;
        std::snprintf(m_rifleTemplate->Ammo_types, sizeof(m_rifleTemplate->Ammo_types), "%s", "AB");
        m_gemTemplate = AddItemTemplate(82, "gem_int");
        m_gemTemplate->Item_inventory_priority = 2.5f;
        m_gemTemplate->Uses_left_hand = 1;
        m_clipTemplate = AddModuleTemplate(90, "clip_int", "BC", 30);
        m_drumTemplate = AddModuleTemplate(91, "drum_int", "Z", 100);
        m_drumTemplate->Infinite_max_size = 1;
    }

    CBaseCharacterObject* Hero()
    {
        CBaseCharacterObject* hero = MakeCharacter(m_heroTemplate);
        hero->Rename("hero");
        PushScriptObject(L, hero);
        lua_setglobal(L, "hero");
        return hero;
    }

    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CWeaponTemplate* m_rifleTemplate = nullptr;
    CItemTemplate* m_gemTemplate = nullptr;
    CWeaponModuleTemplate* m_clipTemplate = nullptr;
    CWeaponModuleTemplate* m_drumTemplate = nullptr;
};

TEST_F(WeaponBindingsTest, TheItemsVariableAndOperationsReachTheObject)
{
    CBaseCharacterObject* hero = Hero();
    CItemObject* gem = Make(new CItemObject(), m_gemTemplate, hero, "gem", "CThing");
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"", "gem.flags", "0"},
        {"gem.flags = 3.9", "gem.flags", "3"},
        {"gem.flags = -1.5", "gem.flags", "-1"},
        {"gem.flags = 0", "gem:InventoryPriority()", "2.5"},
        {"", "gem:VisibleInInventory()", "1"},
        // Its template's hand is the left one; the other hand is the right one.
        {"gem:GoToHand()", "hero:GetLeftHandItem().Name", "gem"},
        {"gem:GoToHand(true)", "hero:GetRightHandItem().Name", "gem"},
        {"gem:GoToBackpack()", "hero:GetRightHandItem()", "nil"},
        {"", "hero:GetLeftHandItem()", "nil"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
        if (std::string(c.script) == "gem.flags = 3.9")
        {
            EXPECT_EQ(gem->flags, 3);
        }
    }
    EXPECT_EQ(gem->HandState, CItemObject::kInBackpack);

    m_gemTemplate->Virtual_item = 1;
    EXPECT_EQ(Eval("gem:VisibleInInventory()"), "nil");
}

TEST_F(WeaponBindingsTest, TheItemOperationsAreVirtual)
{
    auto* thing = Make(new RecordingItem(), m_gemTemplate, nullptr, "thing", "CThing");
    Run("thing:GoToHand() thing:GoToHand(1) thing:GoToHand(nil) thing:GoToHand(0) thing:GoToBackpack()");
    EXPECT_EQ(thing->calls,
              (std::vector<std::string>{"hand own", "hand other", "hand own", "hand own", "backpack"}));
    EXPECT_EQ(Eval("thing:InventoryPriority()"), "7.5");
    EXPECT_EQ(Eval("thing:VisibleInInventory()"), "nil");

    auto* gun = Make(new RecordingWeapon(), m_rifleTemplate, nullptr, "gun", "CGun");
    EXPECT_EQ(Eval("gun:HasAmmo()"), "nil");
    EXPECT_EQ(Eval("gun:HasAmmo(true)"), "1");
    EXPECT_EQ(Eval("gun:ReloadAmmo('A')"), "1");
    EXPECT_EQ(Eval("gun:ReloadAmmo(nil)"), "1");
    EXPECT_EQ(gun->calls,
              (std::vector<std::string>{"has ammo", "has ammo, reload", "reload A", "reload <null>"}))
        << "scripts reload by letters only: no template, no test, no cycling";
}

TEST_F(WeaponBindingsTest, TheModulesBulletsAndLettersReachTheObject)
{
    auto* clip = Make(new CWeaponModuleObject(), m_clipTemplate, nullptr, "clip", "CClip");
    auto* drum = Make(new CWeaponModuleObject(), m_drumTemplate, nullptr, "drum", "CClip");
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"", "clip.CurrentBullets", "-1"},
        {"clip.CurrentBullets = 12.7", "clip.CurrentBullets", "12"},
        {"", "clip:GetModuleSize()", "30"},
        {"", "clip:GetModuleMaxSize()", "30"},
        {"", "drum:GetModuleMaxSize()", "2147483647"},
        {"", "clip:GetAmmoString()", "BC"},
        {"", "clip:CheckAmmoString('xC')", "1"},
        {"", "clip:CheckAmmoString('AZ')", "nil"},
        {"", "clip:CheckAmmoString(nil)", "nil"},
        {"clip:SetAccuracyMultiplier(0.5)", "clip:GetModuleSize()", "30"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }
    EXPECT_EQ(clip->CurrentBullets, 12);
    EXPECT_EQ(clip->AccuracyMultiplier, 0.5f);
    EXPECT_EQ(drum->AccuracyMultiplier, 1.0f);
}

TEST_F(WeaponBindingsTest, TheLoadedModuleIsReadAndRepointedWithoutATest)
{
    CBaseCharacterObject* hero = Hero();
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, hero, "rifle", "CGun");
    auto* clip = Make(new CWeaponModuleObject(), m_clipTemplate, hero, "clip", "CClip");
    // Neither the letters nor the bullets are asked: the drum fits nothing and is empty.
    auto* drum = Make(new CWeaponModuleObject(), m_drumTemplate, nullptr, "drum", "CClip");
    drum->CurrentBullets = 0;

    EXPECT_EQ(Eval("rifle.CurrentAmmo"), "nil");
    Run("rifle.CurrentAmmo = clip");
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
    // Read back under the module's own script class.
    EXPECT_EQ(Eval("rifle.CurrentAmmo:Kind()"), "clip clip");
    Run("rifle.CurrentAmmo = drum");
    EXPECT_EQ(rifle->GetCurrentAmmo(), drum);
    Run("rifle.CurrentAmmo = nil");
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);

    // The link clears itself when the module goes.
    Run("rifle.CurrentAmmo = drum");
    gObjectManager->DeleteObject(drum);
    EXPECT_EQ(Eval("rifle.CurrentAmmo"), "nil");
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);

    // Anything but a module (or nil) is refused and the loaded module stays.
    Run("rifle.CurrentAmmo = clip");
    auto* fake = Make(new CItemObject(), m_gemTemplate, nullptr, "fake", "CFakeClip");
    for (const char* script :
         {"rifle.CurrentAmmo = 5", "rifle.CurrentAmmo = 'clip'", "rifle.CurrentAmmo = hero",
          "rifle.CurrentAmmo = rifle", "rifle.CurrentAmmo = fake"})
    {
        EXPECT_EQ(ErrorOf(script), "invalid type in variable assignment.") << script;
        EXPECT_EQ(rifle->GetCurrentAmmo(), clip) << script;
    }
    EXPECT_EQ(fake->typeBits & TYPE_WEAPON_MODULE, 0u);
}

TEST_F(WeaponBindingsTest, TheWeaponsAnswersReachTheObject)
{
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, nullptr, "rifle", "CGun");
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"", "rifle:GetRange()", "40"},
        {"", "rifle:GetWeaponCategory()", "3"},
        {"", "rifle:GetWeaponMainCategory()", "9"},
        {"", "rifle:GetAmmoString()", "AB"},
        {"", "rifle:GetCloseCombatModeFlag()", "nil"},
        {"rifle:SetTimeToAimMultiplier(2.25)", "rifle:GetRange()", "40"},
        {"rifle:MarkIdleTargeting()", "rifle:GetRange()", "40"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }
    EXPECT_EQ(rifle->TimeToAimMultiplier, 2.25f);
    rifle->CloseCombat = true;
    EXPECT_EQ(Eval("rifle:GetCloseCombatModeFlag()"), "1");

    // A weapon taken into the hand of a character in close combat takes up the mode: the
    // item's hand move reaches the weapon's own.
    CBaseCharacterObject* hero = Hero();
    hero->CharacterFlags |= CBaseCharacterObject::kCloseCombatMode;
    auto* pistol = Make(new CWeaponObject(), m_rifleTemplate, hero, "pistol", "CGun");
    Run("pistol:GoToHand()");
    EXPECT_EQ(Eval("hero:GetRightHandItem().Name"), "pistol");
    EXPECT_EQ(Eval("pistol:GetCloseCombatModeFlag()"), "1");
    EXPECT_TRUE(pistol->CloseCombat);
}

TEST_F(WeaponBindingsTest, MisusedBindingsRaiseTheirErrors)
{
    Hero();
    Make(new CItemObject(), m_gemTemplate, nullptr, "gem", "CThing");
    Make(new CWeaponModuleObject(), m_clipTemplate, nullptr, "clip", "CClip");
    Make(new CWeaponObject(), m_rifleTemplate, nullptr, "rifle", "CGun");
    LOSData hit;
    BindingPushUserType(L, &hit, "LOSData");
    lua_setglobal(L, "hit");
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"gem.flags = 'hidden'", "invalid type in variable assignment."},
        {"clip.CurrentBullets = {}", "invalid type in variable assignment."},
        {"gem:GoToHand('left')", "error in function 'GoToHand'."},
        {"gem:GoToBackpack(1)", "error in function 'GoToBackpack'."},
        {"CItemObject.InventoryPriority(nil)", "invalid 'self' in function 'InventoryPriority'"},
        {"clip:SetAccuracyMultiplier()", "error in function 'SetAccuracyMultiplier'."},
        {"clip:CheckAmmoString({})", "error in function 'CheckAmmoString'."},
        {"rifle:HasAmmo(true, 1)", "error in function 'HasAmmo'."},
        {"rifle:HasAmmo('yes')", "error in function 'HasAmmo'."},
        {"CWeaponObject.HasAmmo(nil)", "invalid 'self' in function 'HasAmmo'"},
        {"gem.HasAmmo(gem)", "attempt to call field 'HasAmmo' (a nil value)"},
        {"rifle:ReloadAmmo()", "error in function 'ReloadAmmo'."},
        {"rifle:ReloadAmmoWithModule('A', rifle)", "error in function 'ReloadAmmoWithModule'."},
        {"rifle:MarkShot(1, false, false, false)", "error in function 'MarkShot'."},
        {"rifle:PerformInPlaceAttack(nil, CVector3:instance(0, 0, 1))", "error (nil passed as reference)"},
        {"rifle:PerformInPlaceAttack(hit, nil)", "error (nil passed as reference)"},
        {"rifle:PerformInPlaceAttack(hit)", "error in function 'PerformInPlaceAttack'."},
        // Neither form of CheckModule takes a character: the report names the module form.
        {"rifle:CheckModule(hero)", "error in function 'CheckModule'."},
        {"rifle:CheckModule(clip, 1)", "error in function 'CheckModule'."},
        {"clip:GetAmmoString(1)", "error in function 'GetAmmoString'."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.error) << c.script;
}

// Every form of every item, module and weapon function refuses an argument after its last
// one and a nil self before anything reaches the object.
TEST_F(WeaponBindingsTest, EveryFormRefusesAWrongCallBeforeCallingAnything)
{
    auto* gun = Make(new RecordingWeapon(), m_rifleTemplate, nullptr, "gun", "CGun");
    Make(new CWeaponModuleObject(), m_clipTemplate, nullptr, "clip", "CClip");
    LOSData hit;
    BindingPushUserType(L, &hit, "LOSData");
    lua_setglobal(L, "hit");
    Run("v = CVector3:instance(0, 0, 1)");
    struct Form
    {
        const char* className;
        const char* self;
        const char* name;
        const char* arguments;
    };
    const Form forms[] = {
        {"CItemObject", "gun", "InventoryPriority", ""},
        {"CItemObject", "gun", "VisibleInInventory", ""},
        {"CItemObject", "gun", "GoToHand", "false"},
        {"CItemObject", "gun", "GoToBackpack", ""},
        {"CWeaponModuleObject", "clip", "SetAccuracyMultiplier", "1"},
        {"CWeaponModuleObject", "clip", "GetModuleSize", ""},
        {"CWeaponModuleObject", "clip", "GetModuleMaxSize", ""},
        {"CWeaponModuleObject", "clip", "GetAmmoString", ""},
        {"CWeaponModuleObject", "clip", "CheckAmmoString", "'A'"},
        {"CWeaponObject", "gun", "ReloadAmmo", "'A'"},
        {"CWeaponObject", "gun", "ReloadAmmoWithModule", "'A', clip"},
        {"CWeaponObject", "gun", "HasAmmo", "false"},
        {"CWeaponObject", "gun", "TryToLoadAmmo", "true"},
        {"CWeaponObject", "gun", "ReadyToShoot", ""},
        {"CWeaponObject", "gun", "GetReloadingProgress", ""},
        {"CWeaponObject", "gun", "ThrowAwayCurrentAmmoClip", ""},
        {"CWeaponObject", "gun", "MarkShot", "0, false, false"},
        {"CWeaponObject", "gun", "MarkIdleTargeting", ""},
        {"CWeaponObject", "gun", "IdleTargetingActive", ""},
        {"CWeaponObject", "gun", "SetTimeToAimMultiplier", "1"},
        {"CWeaponObject", "gun", "GetRange", ""},
        {"CWeaponObject", "gun", "GetWeaponCategory", ""},
        {"CWeaponObject", "gun", "GetWeaponMainCategory", ""},
        {"CWeaponObject", "gun", "GetCloseCombatModeFlag", ""},
        {"CWeaponObject", "gun", "PerformInPlaceAttack", "hit, v"},
        {"CWeaponObject", "gun", "CheckModule", "clip"},
        {"CWeaponObject", "gun", "CheckModule", "'A'"},
        {"CWeaponObject", "gun", "GetAmmoString", ""},
    };
    for (const Form& form : forms)
        ExpectWrongCallsRefused(form.className, form.self, form.name, form.arguments);
    EXPECT_TRUE(gun->calls.empty());
    EXPECT_EQ(gun->TimeToAimMultiplier, 1.0f);
    EXPECT_EQ(Eval("gun:GetRange()"), "40") << "the state stays usable";

    // A variable's nil self.
    EXPECT_EQ(ErrorOf("local get = getmetatable(clip)['.get'] return get.CurrentBullets(nil)"),
              "invalid 'self' in accessing variable 'CurrentBullets'");
}

TEST_F(WeaponBindingsTest, ScriptsHoldingADeletedModuleGetErrorsNotItsMemory)
{
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, nullptr, "rifle", "CGun");
    auto* clip = Make(new CWeaponModuleObject(), m_clipTemplate, nullptr, "clip", "CClip");
    Run("rifle.CurrentAmmo = clip held = rifle.CurrentAmmo");
    gObjectManager->DeleteObject(clip);
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    EXPECT_EQ(ErrorOf("return held:GetModuleSize()"), "invalid 'self' in function 'GetModuleSize'");
    EXPECT_EQ(ErrorOf("return clip.CurrentBullets"), "invalid 'self' in accessing variable 'CurrentBullets'");
    EXPECT_EQ(ErrorOf("rifle.CurrentAmmo = held"), "invalid type in variable assignment.");
    EXPECT_EQ(Eval("rifle.CurrentAmmo"), "nil");
}

// The scripts' ammunition calls as the weapon answers them: the defaults of the optional
// arguments, the string form of CheckModule tried before the module form, the letters and
// bullets ReloadAmmo asks for and the module ReloadAmmoWithModule takes as it is.
TEST_F(WeaponBindingsTest, ScriptsLoadAndAskAboutAmmunitionThroughTheWeapon)
{
    CBaseCharacterObject* hero = Hero();
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, hero, "rifle", "CGun");
    auto* clip = Make(new CWeaponModuleObject(), m_clipTemplate, hero, "clip", "CClip");
    auto* drum = Make(new CWeaponModuleObject(), m_drumTemplate, hero, "drum", "CClip");
    clip->CurrentBullets = 5;
    drum->CurrentBullets = 0;
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        // The string form: any of the weapon's letters A and B in the text.
        {"", "rifle:CheckModule('xB')", "1"},
        {"", "rifle:CheckModule('Z')", "nil"},
        {"", "rifle:CheckModule(nil)", "nil"},
        // The module form: the clip's B and C share the B; the drum's Z shares nothing.
        {"", "rifle:CheckModule(clip)", "1"},
        {"", "rifle:CheckModule(drum)", "nil"},
        // Without an argument HasAmmo loads nothing; TryToLoadAmmo loads.
        {"", "rifle:HasAmmo()", "nil"},
        {"", "rifle.CurrentAmmo", "nil"},
        {"", "rifle:TryToLoadAmmo()", "1"},
        {"", "rifle.CurrentAmmo.Name", "clip"},
        {"rifle.CurrentAmmo = nil", "rifle:HasAmmo(true)", "1"},
        {"", "rifle.CurrentAmmo.Name", "clip"},
        {"rifle.CurrentAmmo = nil", "rifle:TryToLoadAmmo(false)", "nil"},
        // Letters the weapon lacks load nothing, whatever the holder carries.
        {"", "rifle:ReloadAmmo('Z')", "nil"},
        {"", "rifle:ReloadAmmo('B')", "1"},
        {"", "rifle.CurrentAmmo.Name", "clip"},
        // A module of the same holder is taken as it is, even empty and of other letters.
        {"", "rifle:ReloadAmmoWithModule(nil, drum)", "1"},
        {"", "rifle.CurrentAmmo.Name", "drum"},
        {"", "rifle:ReloadAmmoWithModule(nil, nil)", "1"},
        {"", "rifle.CurrentAmmo", "nil"},
        {"", "rifle:ReloadAmmoWithModule('A', nil)", "1"},
        {"", "rifle.CurrentAmmo.Name", "clip"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }

    // The whole clip thrown away: its five bullets gone, the empty module still loaded.
    m_clipTemplate->Delete_when_empty = 0;
    Run("rifle:ThrowAwayCurrentAmmoClip()");
    EXPECT_EQ(clip->CurrentBullets, 0);
    EXPECT_EQ(Eval("rifle:HasAmmo()"), "nil");
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);

    // A module deleted when empty goes while the script still holds it.
    m_clipTemplate->Delete_when_empty = 1;
    clip->CurrentBullets = 2;
    CObjectPointer watch;
    watch.Attach(clip);
    Run("rifle:ThrowAwayCurrentAmmoClip()");
    EXPECT_EQ(watch.GetTarget(), nullptr);
    EXPECT_EQ(Eval("rifle.CurrentAmmo"), "nil");
    EXPECT_EQ(ErrorOf("return clip:GetModuleSize()"), "invalid 'self' in function 'GetModuleSize'");
    EXPECT_EQ(rifle->NextReloadTemplate, m_clipTemplate);
}

// The pacing calls with their defaults: MarkShot() marks nothing later than now, a later
// mark holds back the next shot, force moves it back again.
TEST_F(WeaponBindingsTest, ScriptsPaceTheWeaponsShots)
{
    m_rifleTemplate->Time_to_use = 0.5f;
    m_rifleTemplate->Idle_targeting_time = 2.0f;
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, nullptr, "rifle", "CGun");
    gGlobalTimer.SetPauseState(1);
    const CGameTime saved = gFrameClock.CurrentFrameTime;
    gFrameClock.CurrentFrameTime = CGameTime(100.0);
    struct Case
    {
        const char* script;
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"", "rifle:ReadyToShoot()", "1"},
        {"rifle:MarkShot()", "rifle:ReadyToShoot()", "nil"},
        {"rifle:MarkShot(2)", "rifle:ReadyToShoot()", "nil"},
        {"rifle:MarkShot(-1, false, true)", "rifle:ReadyToShoot()", "1"},
        {"", "rifle:IdleTargetingActive()", "nil"},
        {"rifle:MarkIdleTargeting()", "rifle:IdleTargetingActive()", "1"},
        {"rifle:MarkShot(0, true)", "rifle:GetReloadingProgress()", "0"},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_EQ(Eval(c.expression), c.value) << c.script << " / " << c.expression;
    }
    EXPECT_EQ(rifle->ShotTime, CGameTime(100.0));
    EXPECT_EQ(rifle->AttackTime, CGameTime(100.0));
    gFrameClock.CurrentFrameTime = CGameTime(100.25);
    EXPECT_EQ(Eval("rifle:GetReloadingProgress()"), "0.5");
    gFrameClock.CurrentFrameTime = saved;
    gGlobalTimer.SetPauseState(0);
}

// An attack for a hit a script already knows: the script's record and direction reach the
// effect; no bullet goes, no handler runs, no shot is marked.
TEST_F(WeaponBindingsTest, AScriptsInPlaceAttackMakesOneEffectFromItsRecord)
{
    CBaseCharacterObject* hero = Hero();
    auto* rifle = Make(new CWeaponObject(), m_rifleTemplate, hero, "rifle", "CGun");
    auto* clip = Make(new CWeaponModuleObject(), m_clipTemplate, hero, "clip", "CClip");
    clip->CurrentBullets = 5;
    rifle->SetCurrentAmmo(clip);
    Run("attacks = 0 function CGun:OnPerformAttack() attacks = attacks + 1 end");
    LOSData hit;
    hit.Type = 3;
    hit.Point = CVector3(4.0f, 5.0f, 6.0f);
    BindingPushUserType(L, &hit, "LOSData");
    lua_setglobal(L, "hit");

    Run("rifle:PerformInPlaceAttack(hit, CVector3:instance(0, 1, 0))");
    CCombatEffect* effect = SceneEffects().CombatEffects_first;
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->CombatEffects_next, nullptr);
    EXPECT_TRUE(effect->HasLineOfSightResult);
    EXPECT_EQ(effect->LineOfSight.Type, 3);
    EXPECT_EQ(effect->StartPoint.x, 4.0f);
    EXPECT_EQ(effect->StartPoint.z, 6.0f);
    EXPECT_EQ(effect->Direction.y, 1.0f);
    EXPECT_EQ(effect->GetWeapon(), rifle);
    EXPECT_EQ(clip->CurrentBullets, 5);
    EXPECT_EQ(Eval("attacks"), "0");
    EXPECT_EQ(rifle->ShotTime, CGameTime::ZERO);
    EXPECT_EQ(rifle->AttackTime, CGameTime::ZERO);
}
