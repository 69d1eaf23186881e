// A character's weapons and held items: switching the current weapon at once and through
// the weapon actions, the script handlers over the weapons' hierarchies (also when they
// delete objects), taking and dropping items, the barrel and the weapon mounts through the
// holding hand, the hand items placed on the hand mounts and the boxes they grow.
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "scene/BaseObjectBindings.h"
#include "scene/FrameClock.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace characteritemstest
{
// A weapon whose ammunition the test decides, remembering what it was asked to reload.
class LoadedWeapon : public CWeaponObject
{
public:
    // Ignores tryReload, so asking about ammunition has no side effect here and a reload shows up
    // solely as an entry in reloads.
    bool HasAmmo(bool tryReload) const override
    {
        (void)tryReload;
        return loaded;
    }
    // Reports success but leaves loaded and CurrentAmmo as they were. Whatever else a test sees
    // change around a reload was therefore done by the caller.
    bool ReloadAmmo(const char* types, const CWeaponModuleTemplate*, bool, bool) override
    {
        // A std::string must not be built from a null pointer, so null is stored as a marker text.
        // It also stays distinct from an empty list of types.
        reloads.push_back(types ? types : "<null>");
        return true;
    }

    bool loaded = false;
    std::vector<std::string> reloads;
};

// A weapon action of a fixed id that keeps the weapon it is handed to draw.
class KeepingAction : public CWeaponAction
{
public:
    // The id is the point of the class: the character decides by it whether toDraw counts as a
    // queued weapon.
    KeepingAction(CBaseCharacterObject* owner, int32_t id) : CWeaponAction(owner, id, "keeping") {}
    void SetWeaponToDraw(CWeaponObject* weapon) override { toDraw = weapon; }
    CWeaponObject* GetWeaponToDraw() const override { return toDraw; }

    // Not owned. It is public so that a test can plant a weapon directly, without a switch having
    // handed it over.
    CWeaponObject* toDraw = nullptr;
};

// The wall controller in a pose it may or may not shoot from.
class WallController : public CMovementController
{
public:
    // The mode is fixed to MM_WALL_WALK, so the shooting flag alone separates the two wall cases
    // of the reload test.
    WallController(CBaseCharacterObject* owner, bool shooting)
        : CMovementController(owner, MM_WALL_WALK, "wallwalk"), m_shooting(shooting)
    {
    }
    bool IsShootingPose() const override { return m_shooting; }

private:
    bool m_shooting;
};

// A character that records the NPC draws it is asked for.
class DrawingCharacter : public CBaseCharacterObject
{
public:
    // Records the request and reports success without touching the current weapon, so a test can
    // tell a draw that was asked for from a weapon that was changed.
    bool NPCDrawWeapon(CWeaponObject* weapon, const char* animation) override
    {
        draws.push_back(weapon);
        animations.push_back(animation);
        return true;
    }

    std::vector<CWeaponObject*> draws;
    // Holds the pointers as passed, not copies of the text, so a null animation stays null and can
    // be checked as such.
    std::vector<const char*> animations;
};

::testing::AssertionResult Near(const CVector3& a, const CVector3& b)
{
    // The tolerance is per axis, not a distance: z values 3.0 and 3.0005 match, 3.0 and 3.002 do
    // not. A NaN on any axis fails, since its comparison is false.
    if (std::fabs(a.x - b.x) <= 1e-3f && std::fabs(a.y - b.y) <= 1e-3f && std::fabs(a.z - b.z) <= 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}
} // namespace characteritemstest

using namespace characteritemstest;

class CharacterItemsTest : public ScriptedCharacterFixture
{
protected:
    // The base set-up has to come first, because the steps after it register script classes, run
    // script and add templates. The global feel pointer is saved before it is redirected, so that
    // TearDown can put it back.
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        // Dropped weapons are raised by this height: from a character standing at y 0, the drop
        // test expects y 7.
        m_globals.Item_floating_height = 7.0f;
        gEngineGlobals.GlobalFeel = &m_globals;
        // Items and weapons run the same handlers, each class keeping its engine class as
        // its base so that scripts may pass them to the character's methods.
        gLua.RegisterClass("CHeldItem", "CItemObject");
        // Weapons get a class table apart from the items', so a test can redefine a handler for
        // one kind and leave the other recording as before.
        gLua.RegisterClass("CHeldWeapon", "CWeaponObject");
        // Each handler appends to the script global calls, which the tests compare as one string,
        // so the order of the handlers is checked along with their names. OnDropped also writes
        // the name of the item's parent, which shows that the item has already moved to its new
        // parent when the handler runs.
        Run("calls = '' "
            "for _, held in ipairs({CHeldItem, CHeldWeapon}) do "
            "function held:OnDisable() calls = calls .. 'disable ' .. self.Name .. ';' end "
            "function held:OnEnable() calls = calls .. 'enable ' .. self.Name .. ';' end "
            "function held:OnPickedUp(holder) calls = calls .. 'picked ' .. self.Name .. ' by ' .. "
            "holder.Name .. ';' end "
            "function held:OnDropped(holder) calls = calls .. 'dropped ' .. self.Name .. ' by ' .. "
            "holder.Name .. ' under ' .. self.belongsTo.Name .. ';' end end");

        // The two added nodes are the hand mounts, the left at x +3 and the right at x -3. The
        // positions the barrel and hand item tests expect are worked out from these numbers, so
        // changing them here means changing them there.
        std::vector<meshobjectfixture::NodeLayout> nodes = CharacterNodes();
        nodes.push_back({"L_dlon", {3, 10, 1}});
        nodes.push_back({"R_dlon", {-3, 10, 1}});
        m_heroTemplate = AddCharacterTemplate(70, "hero_int", true, nodes);
        m_handlessTemplate = AddCharacterTemplate(71, "handless_int", false);
        // The rifle reports animation set and category 3 and weapon type 12, and goes to the right
        // hand. The pistol has 5 and 7, and its last argument sends it to the left hand.
        m_rifle = AddWeaponTemplate(80, "rifle_int", 3, 12, false);
        m_pistol = AddWeaponTemplate(81, "pistol_int", 5, 7, true);
        m_gemTemplate = AddItemTemplate(82, "gem_int");
    }

    // The base tear-down runs while the engine still points at m_globals. The old pointer must be
    // back before the fixture ends, since m_globals is a member and dies with it.
    void TearDown() override
    {
        ScriptedCharacterFixture::TearDown();
        gEngineGlobals.GlobalFeel = m_savedGlobals;
    }

    // T lets a test put in its own subclass, such as LoadedWeapon, and get it back with its own
    // type.
    template <typename T = CWeaponObject>
    T* MakeWeapon(CWeaponTemplate* weaponTemplate, CBaseObject* parent, const char* name)
    {
        // The raw pointer is handed to the object tree when Name adds it to a parent. From then on
        // it is removed through the object manager or a script's destroy, not with delete.
        auto* weapon = new T();
        return Name(weapon, weaponTemplate, parent, name);
    }

    CItemObject* MakeItem(CBaseObject* parent, const char* name)
    {
        return Name(new CItemObject(), m_gemTemplate, parent, name);
    }

    // Shared last step for items and weapons: gives the object its template, hangs it below
    // parent, or below the root when parent is null, and then replaces the default name. The
    // handlers log that name, so tests tell objects apart by it.
    template <typename T>
    T* Name(T* object, CBaseTemplate* objectTemplate, CBaseObject* parent, const char* name)
    {
        object->MakeDefaultName(objectTemplate);
        (parent ? parent : gObjectManager->rootObject)->AddChild(object);
        object->Rename(name);
        // The script class is chosen by the object's type bits and not by T, so subclasses of the
        // weapon run the weapon handlers too. Without this assignment the object would not be tied
        // to the recording handlers.
        CTextProperty::AssignText(object->LUA_class,
                                  (object->typeBits & TYPE_WEAPON) ? "CHeldWeapon" : "CHeldItem");
        return object;
    }

    // Stands away from the origin and turned by 90 degrees, so local and world coordinates differ
    // and a check that mixed them up would fail. Two heroes made in one test stand on the same
    // spot.
    CBaseCharacterObject* Hero(const char* name = "Hero")
    {
        CBaseCharacterObject* hero = MakeCharacter(m_heroTemplate);
        hero->Rename(name);
        hero->SetPosition(CVector3(100.0f, 0.0f, 200.0f));
        hero->SetRotation(CVector3(0.0f, 90.0f, 0.0f));
        return hero;
    }

    // Held by value while the engine's global pointer aims at it, from SetUp to TearDown.
    CGlobalFeel m_globals;
    CGlobalFeel* m_savedGlobals = nullptr;
    CBaseCharacterTemplate* m_heroTemplate = nullptr;
    CBaseCharacterTemplate* m_handlessTemplate = nullptr;
    CWeaponTemplate* m_rifle = nullptr;
    CWeaponTemplate* m_pistol = nullptr;
    CItemTemplate* m_gemTemplate = nullptr;
};

TEST_F(CharacterItemsTest, AnImmediateSwitchMovesTheWeaponsAndCallsTheirHierarchies)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    MakeItem(rifle, "Scope");
    CWeaponObject* pistol = MakeWeapon(m_pistol, hero, "Pistol");
    // Throws away what creating the objects logged, so that the next NewLog holds the lines of the
    // switch alone.
    NewLog();

    hero->SetCurrentWeapon(rifle);
    std::string log = NewLog();
    EXPECT_NE(log.find("Hero: performing weapon change"), std::string::npos) << log;
    EXPECT_NE(log.find("(Hero) Current weapon set to Rifle"), std::string::npos) << log;
    // Nothing was held before, so there is no disable. The weapon's handler runs before that of
    // the scope hanging below it.
    EXPECT_EQ(Calls(), "enable Rifle;enable Scope;");
    EXPECT_EQ(hero->GetCurrentWeapon(), rifle);
    EXPECT_TRUE(rifle->IsCurrentWeaponMarked());
    EXPECT_EQ(rifle->HandState, CItemObject::kInHand);
    EXPECT_EQ(hero->GetRightHandItem(), rifle);
    EXPECT_EQ(hero->GetLeftHandItem(), nullptr);
    // Both numbers come from the rifle's template, as given in SetUp: set 3, type 12.
    EXPECT_EQ(hero->GetWeaponAnimationSet(), 3);
    EXPECT_EQ(hero->GetCurrentWeaponType(), 12);

    // The same weapon again: no line, no handler.
    hero->SetCurrentWeapon(rifle);
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(Calls(), "");

    // The left-handed pistol replaces the rifle, which goes to the backpack.
    hero->SetCurrentWeapon(pistol);
    // The old weapon and what hangs below it are disabled before the new one is enabled. A script
    // can rely on the two weapons not being enabled at once during a switch.
    EXPECT_EQ(Calls(), "disable Rifle;disable Scope;enable Pistol;");
    EXPECT_FALSE(rifle->IsCurrentWeaponMarked());
    EXPECT_EQ(rifle->HandState, CItemObject::kInBackpack);
    // The right hand is emptied by the rifle going to the backpack, not by the pistol, which takes
    // the other hand.
    EXPECT_EQ(hero->GetRightHandItem(), nullptr);
    EXPECT_EQ(hero->GetLeftHandItem(), pistol);
    EXPECT_EQ(hero->GetWeaponAnimationSet(), 5);

    NewLog();
    // Null is a valid argument and means putting the weapon away: the hands empty, and the
    // animation set and type fall back to 0.
    hero->SetCurrentWeapon(nullptr);
    log = NewLog();
    EXPECT_NE(log.find("Hero: performing weapon change"), std::string::npos) << log;
    EXPECT_NE(log.find("(Hero) Current weapon set to NULL"), std::string::npos) << log;
    EXPECT_EQ(Calls(), "disable Pistol;") << "only the old weapon's hierarchy";
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(hero->GetLeftHandItem(), nullptr);
    EXPECT_EQ(hero->GetWeaponAnimationSet(), 0);
    EXPECT_EQ(hero->GetCurrentWeaponType(), 0);
}

// Handlers run in the middle of a switch and may delete what the switch is about to use: the next
// sibling in the hierarchy, the new weapon, or the character. Pointers held across a handler call
// must therefore be checked again before use.
TEST_F(CharacterItemsTest, HandlersThatDeleteObjectsLeaveTheSwitchSound)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    // Items go in front of their siblings: the rifle's hierarchy is Rifle, Scope, Strap.
    MakeItem(rifle, "Strap");
    // Kept because the script below needs its sibling: with Scope in front, scope->next is Strap.
    // The ids are written into the script text while both objects still exist.
    CItemObject* scope = MakeItem(rifle, "Scope");
    CWeaponObject* pistol = MakeWeapon(m_pistol, hero, "Pistol");
    hero->SetCurrentWeapon(rifle);
    Calls();

    // Disabling the rifle deletes the scope's sibling and the pistol about to be drawn.
    Run("function CHeldItem:OnDisable() calls = calls .. 'disable ' .. self.Name .. ';' "
        "if self.Name == 'Scope' then destroy(" +
        std::to_string(scope->next->id) + ") destroy(" + std::to_string(pistol->id) + ") end end");
    NewLog();
    hero->SetCurrentWeapon(pistol);
    // Strap is gone before its turn comes, so it has no entry, and the deleted pistol is not
    // enabled.
    EXPECT_EQ(Calls(), "disable Rifle;disable Scope;");
    // With the new weapon deleted on the way, the switch ends as if null had been asked for, and
    // the log line says so too.
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_NE(NewLog().find("(Hero) Current weapon set to NULL"), std::string::npos);

    // A handler deleting the character itself ends the switch.
    CWeaponObject* spare = MakeWeapon(m_rifle, hero, "Spare");
    Run("function CHeldWeapon:OnEnable() destroy(" + std::to_string(hero->id) + ") end");
    // No weapon is held at this point, so the enable handler is the one that runs, and it deletes
    // the hero. The hero pointer must not be used after this call.
    hero->SetCurrentWeapon(spare);
    // The hero was the one object below the root, with the rifle and the spare below it. An empty
    // root shows that the whole tree went.
    EXPECT_EQ(gObjectManager->rootObject->objfirst, nullptr);
}

TEST_F(CharacterItemsTest, AWeaponHandlerThatDeletesTheCharacterEndsItsTotalDisable)
{
    CBaseCharacterObject* guard = MakeCharacter(m_handlessTemplate);
    CWeaponObject* rifle = MakeWeapon(m_rifle, guard, "Rifle");
    guard->SetCurrentWeapon(rifle);
    CItemObject* gem = MakeItem(guard, "Gem");
    guard->SetHandItem(SFXM_HAND_L, gem);
    // The id is copied beforehand because guard dangles once the handler has run. Looking the id
    // up is the way left to ask whether the character still exists.
    const int32_t guardId = guard->id;
    Run("function CHeldWeapon:OnDisable() destroy(" + std::to_string(guardId) + ") end");
    // The call still reports success although the weapon's disable handler deletes the character
    // halfway through.
    EXPECT_TRUE(guard->TotalDisable(true, true));
    EXPECT_EQ(gObjectManager->FindObjectByID(guardId), nullptr);
}

// Runs both ways of dropping with a deletion at each placement in turn. For example, with doomAt 2
// and the gem doomed, DropItem gets through the first placement, loses the gem at the move, and
// must end there without the turn and without calling OnDropped.
TEST_F(CharacterItemsTest, LocationHandlersThatDeleteTheItemOrTheCharacterEndTheDrop)
{
    // The handler deletes doomId at the doomAt-th placement of the item.
    Run("moves = 0 doomAt = 0 doomId = 0 "
        "function CHeldItem:LocationUpdateCallback() moves = moves + 1 "
        "if moves == doomAt then destroy(doomId) end end");
    struct Case
    {
        const char* what;
        bool inPlace;
        bool deleteHero;
        // Counted from 1. A value of 0 matches no placement, because the handler raises moves
        // before it compares.
        int32_t doomAt;
        // Whether OnDropped is expected, which needs both the item and the character to have
        // survived each placement.
        bool dropped;
    };
    // The item is placed when it leaves the character, then moved (and turned) to the drop.
    const Case cases[] = {
        {"placing, item deleted as it leaves", false, false, 1, false},
        {"placing, item deleted at the move", false, false, 2, false},
        {"placing, item deleted at the turn", false, false, 3, false},
        {"placing, character deleted as the item leaves", false, true, 1, false},
        {"placing, character deleted at the move", false, true, 2, false},
        {"placing, character deleted at the turn", false, true, 3, false},
        {"placing, nothing deleted", false, false, 0, true},
        {"in place, item deleted as it leaves", true, false, 1, false},
        {"in place, item deleted at the placing", true, false, 2, false},
        {"in place, character deleted as the item leaves", true, true, 1, false},
        {"in place, character deleted at the placing", true, true, 2, false},
        {"in place, nothing deleted", true, false, 0, true},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* hero = Hero();
        CItemObject* gem = MakeItem(nullptr, "Gem");
        hero->TakeItem(gem);
        Calls();
        // Switched on after the gem is taken, so the placements of making and taking it do not
        // reach the handler. The doomAt and doomId of the previous case are still set in the
        // script until the next statement replaces them.
        gem->EnableLUALocationUpdateCallback(true);
        // Either pointer may dangle after the drop, so everything from there on goes by id.
        const int32_t heroId = hero->id;
        const int32_t gemId = gem->id;
        Run("moves = 0 doomAt = " + std::to_string(c.doomAt) +
            " doomId = " + std::to_string(c.deleteHero ? heroId : gemId));
        if (c.inPlace)
            hero->DropItemInPlace(gem);
        else
            hero->DropItem(gem, 10.0f, 4.0f);
        // With nothing doomed, -1 stands in as an id that no object is expected to have, so the
        // same check passes for every case.
        const int32_t doomed = c.doomAt == 0 ? -1 : c.deleteHero ? heroId : gemId;
        EXPECT_EQ(gObjectManager->FindObjectByID(doomed), nullptr) << c.what;
        EXPECT_EQ(Calls().find("dropped") != std::string::npos, c.dropped) << c.what;
        lua_State* L = gLua.GetState();
        lua_getglobal(L, "moves");
        const lua_Integer moves = lua_tointeger(L, -1);
        lua_pop(L, 1);
        if (c.dropped)
        {
            // In place there are two placements, leaving and placing. DropItem makes three:
            // leaving, moving and turning. A change in these counts shifts the meaning of doomAt
            // in the table above.
            EXPECT_EQ(moves, c.inPlace ? 2 : 3) << c.what;
        }
        // Clears the survivors so that the next case starts afresh. The hero goes first, and a gem
        // still below it goes along, which is why each id is looked up just before its deletion.
        for (int32_t id : {heroId, gemId})
        {
            if (CBaseObject* left = gObjectManager->FindObjectByID(id))
                gObjectManager->DeleteObject(left);
        }
    }
}

TEST_F(CharacterItemsTest, ACarriedItemsLocationHandlerMayDeleteTheCharacterWhileItTurns)
{
    // The frame time is global and shared with other tests, so it is put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early, so the restoring line is
    // reached.
    const float savedElapsed = gFrameClock.CurrentFrameElapsedTime;
    gFrameClock.CurrentFrameElapsedTime = 0.1f;
    CBaseCharacterObject* guard = MakeCharacter(m_heroTemplate);
    CItemObject* gem = MakeItem(guard, "Gem");
    gem->EnableLUALocationUpdateCallback(true);
    const int32_t guardId = guard->id;
    Run("function CHeldItem:LocationUpdateCallback() destroy(" + std::to_string(guardId) + ") end");
    // A point behind the guard: it turns towards it before it moves.
    CVector3 behind = guard->GetWorldPosition() - guard->GetGlobalDirVector() * 10.0f;
    // Turning the guard moves the gem it carries, the gem's location handler deletes the guard,
    // and the call has to notice that and return false instead of going on to move a deleted
    // character.
    EXPECT_FALSE(guard->SeekSteeringBehaviour(behind, false, behind, false, true));
    EXPECT_EQ(gObjectManager->FindObjectByID(guardId), nullptr);
    gFrameClock.CurrentFrameElapsedTime = savedElapsed;
}

// A reload is expected when three things hold together: the weapon has no ammunition, its template
// names ammunition types, and the character is not at a wall in a shooting pose. Being at a wall
// in another pose does not prevent it.
TEST_F(CharacterItemsTest, ADrawnWeaponWithoutAmmunitionReloadsUnlessShootingAtAWall)
{
    CBaseCharacterObject* hero = Hero();
    struct Case
    {
        const char* name;
        bool loaded;
        const char* types;
        int wall; // 0 none, 1 wall not shooting, 2 wall shooting
        std::vector<std::string> reloads;
    };
    const Case cases[] = {
        {"empty", false, "AB", 0, {"AB"}},     {"loaded", true, "AB", 0, {}},
        {"needs none", false, "", 0, {}},      {"all ten letters", false, "ABCDEFGHIJ", 0, {"ABCDEFGHIJ"}},
        {"at a wall", false, "AB", 1, {"AB"}}, {"shooting at a wall", false, "AB", 2, {}},
    };
    for (const Case& c : cases)
    {
        // Copies the terminator as well when it fits, so "AB" takes three bytes and hides what the
        // previous case left behind it. When text and terminator exceed the field, the copy stops
        // at the field's size, and the reload must still receive exactly the ten letters.
        std::memcpy(m_rifle->Ammo_types, c.types,
                    std::min(std::strlen(c.types) + 1, sizeof(m_rifle->Ammo_types)));
        // Lives on the stack for one pass of the loop. The character's pointer to it has to be
        // cleared before the pass ends, or it would dangle.
        WallController wall(hero, c.wall == 2);
        hero->CurrentMovementController = c.wall != 0 ? &wall : nullptr;
        auto* rifle = MakeWeapon<LoadedWeapon>(m_rifle, hero, "Rifle");
        CItemObject* clip = MakeItem(hero, "Clip");
        rifle->loaded = c.loaded;
        // Gives the weapon a clip to lose. LoadedWeapon does not touch CurrentAmmo when reloading,
        // so a cleared target comes from the switch itself.
        rifle->CurrentAmmo.Attach(clip);
        hero->SetCurrentWeapon(rifle);
        EXPECT_EQ(rifle->reloads, c.reloads) << c.name;
        // The old clip is let go exactly in the cases that ask for a reload. In the others it
        // stays attached.
        EXPECT_EQ(rifle->CurrentAmmo.GetTarget() == nullptr, !c.reloads.empty()) << c.name;
        // The hero is shared by all cases, so the weapon is put away before it is deleted and the
        // next case again starts with empty hands.
        hero->SetCurrentWeapon(nullptr);
        hero->CurrentMovementController = nullptr;
        gObjectManager->DeleteObject(rifle);
        gObjectManager->DeleteObject(clip);
    }
}

TEST_F(CharacterItemsTest, APlayerCharacterRestartsTheAim)
{
    // Installs itself as the game hosts for this scope, which is how the aim restarts reach the
    // counter.
    CharacterGameHost host;
    CBaseCharacterObject* npc = Hero("Npc");
    CBaseCharacterObject* player = Hero("Player");
    AddToPlayerCharactersList(*gObjectManager, player);
    npc->SetCurrentWeapon(MakeWeapon(m_rifle, npc, "NpcRifle"));
    // The NPC is not in the player characters list, so its switch leaves the player's aim alone.
    EXPECT_EQ(host.aimResets, 0);
    player->SetCurrentWeapon(MakeWeapon(m_rifle, player, "PlayerRifle"));
    EXPECT_EQ(host.aimResets, 1);
    player->SetCurrentWeapon(nullptr);
    // Putting the weapon away counts as a change too, so the count rises by one per switch and not
    // per weapon drawn.
    EXPECT_EQ(host.aimResets, 2);
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}

// A deferred switch takes one of two routes, chosen by whether the character is in the player
// characters list: the current weapon action gets the weapon, or NPCDrawWeapon is called. On both
// routes the current weapon stays as it was for the time being.
TEST_F(CharacterItemsTest, ADeferredSwitchGoesThroughTheActionOrTheNPCDraw)
{
    // A player character hands the weapon to its drawing action; nothing changes yet.
    CBaseCharacterObject* player = Hero("Player");
    AddToPlayerCharactersList(*gObjectManager, player);
    CWeaponObject* rifle = MakeWeapon(m_rifle, player, "Rifle");
    NewLog();
    player->SetCurrentWeapon(rifle, true);
    EXPECT_EQ(player->GetCurrentWeapon(), nullptr) << "no action: nothing happens";
    // The actions here are locals that the character merely points at, so CurrentWeaponAction is
    // set back to null before they go out of scope.
    KeepingAction draw(player, AM_DRAW_WEAPON);
    player->CurrentWeaponAction = &draw;
    player->SetCurrentWeapon(rifle, true);
    EXPECT_EQ(draw.toDraw, rifle);
    EXPECT_EQ(player->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(player->GetCurrentOrQueuedWeapon(), rifle);
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(Calls(), "");
    KeepingAction free(player, AM_FREE);
    // Given the same weapon as the drawing action, so the two differ in their id alone. That makes
    // the id the reason why nothing is reported as queued.
    free.toDraw = rifle;
    player->CurrentWeaponAction = &free;
    EXPECT_EQ(player->GetCurrentOrQueuedWeapon(), nullptr) << "only the drawing action queues";
    player->CurrentWeaponAction = nullptr;
    RemoveFromPlayerCharactersList(*gObjectManager, player);

    // An NPC draws through its own action.
    auto* npc = new DrawingCharacter();
    npc->MakeDefaultName(m_heroTemplate);
    gObjectManager->rootObject->AddChild(npc);
    CWeaponObject* pistol = MakeWeapon(m_pistol, npc, "Pistol");
    npc->SetCurrentWeapon(pistol, true);
    npc->SetCurrentWeapon(nullptr, true);
    // An ASSERT, because the next lines read the first entry and would go out of bounds if nothing
    // had been recorded.
    ASSERT_EQ(npc->draws.size(), 1u) << "putting away nothing when nothing is held draws nothing";
    EXPECT_EQ(npc->draws[0], pistol);
    // A plain deferred switch names no animation and leaves that choice to the draw.
    EXPECT_EQ(npc->animations[0], nullptr);
    EXPECT_EQ(npc->GetCurrentWeapon(), nullptr);
}

TEST_F(CharacterItemsTest, TakingAnItemHoldsItInTheBackpack)
{
    CBaseCharacterObject* hero = Hero();
    CItemObject* gem = MakeItem(nullptr, "Gem");
    hero->TakeItem(gem);
    EXPECT_EQ(gem->belongsTo, hero);
    EXPECT_EQ(gem->flags, CItemObject::kItemHeld);
    EXPECT_EQ(gem->HandState, CItemObject::kInBackpack);
    EXPECT_EQ(Calls(), "picked Gem by Hero;");

    // Taken again without force: nothing changes.
    gem->HandState = CItemObject::kInHand;
    gem->flags = 0;
    hero->TakeItem(gem);
    EXPECT_EQ(gem->HandState, CItemObject::kInHand);
    EXPECT_EQ(gem->flags, 0);
    EXPECT_EQ(Calls(), "");
    // Forced: held again, silently.
    hero->TakeItem(gem, true);
    EXPECT_EQ(gem->HandState, CItemObject::kInBackpack);
    EXPECT_EQ(gem->flags, CItemObject::kItemHeld);
    EXPECT_EQ(Calls(), "");
    // Taking null is allowed and does nothing.
    hero->TakeItem(nullptr);

    // Taking another character's current weapon leaves that character without it.
    CBaseCharacterObject* thief = Hero("Thief");
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    hero->SetCurrentWeapon(rifle);
    Calls();
    thief->TakeItem(rifle);
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(hero->GetRightHandItem(), nullptr);
    EXPECT_EQ(rifle->belongsTo, thief);
    // The previous holder's switch to no weapon comes first, with its disable handler, and the
    // pick-up by the new holder follows.
    EXPECT_EQ(Calls(), "disable Rifle;picked Rifle by Thief;");

    // A character cannot take an item it hangs below.
    CItemObject* saddle = MakeItem(nullptr, "Saddle");
    // The saddle is the rider's parent. Taking it would make each the other's ancestor and close a
    // loop in the object tree, so the request has to be refused with nothing changed.
    CBaseCharacterObject* rider = MakeCharacter(m_heroTemplate, saddle);
    rider->TakeItem(saddle);
    EXPECT_EQ(saddle->belongsTo, gObjectManager->rootObject);
    EXPECT_EQ(saddle->flags, 0);
}

TEST_F(CharacterItemsTest, DroppingTheCurrentWeaponClearsItFirstAndPlacesIt)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    hero->TakeItem(rifle);
    hero->SetCurrentWeapon(rifle);
    Calls();
    // Both blends are marked active beforehand so that the drop can be seen to stop them.
    rifle->blend[0].active = 1;
    rifle->blend[1].active = 1;
    // The weapon still belongs to the character while it is disabled.
    Run("function CHeldWeapon:OnDisable() calls = calls .. 'disable under ' .. self.belongsTo.Name .. ';' "
        "end");

    hero->DropItem(rifle, 10.0f, 4.0f);
    EXPECT_EQ(Calls(), "disable under Hero;dropped Rifle by Hero under " +
                           std::string(gObjectManager->rootObject->Name) + ";");
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(rifle->belongsTo, gObjectManager->rootObject);
    EXPECT_EQ(rifle->flags & CItemObject::kItemHeld, 0);
    EXPECT_EQ(rifle->HandState, CItemObject::kInBackpack);
    // Forward along the facing, sideways along its left, raised by the floating height; at
    // yaw 90 the facing lies along the x axis.
    ASSERT_NEAR(std::fabs(hero->GetGlobalDirVector().x), 1.0f, 1e-4f);
    // Starts from the hero's x and z with the floating height of 7 as y. The 10 and the 4 are the
    // two distances passed to DropItem.
    const CVector3 expected = CVector3(100.0f, 7.0f, 200.0f) + hero->GetGlobalDirVector() * 10.0f +
                              hero->GetGlobalLeftVector() * 4.0f;
    EXPECT_TRUE(Near(CVector3(rifle->renderMatrix[3]), expected));
    EXPECT_FLOAT_EQ(rifle->Rotation.x, 0.0f);
    // The yaw is the character's own 90 degrees, so a dropped weapon points the way its holder
    // faced.
    EXPECT_FLOAT_EQ(rifle->Rotation.y, 90.0f);
    EXPECT_FLOAT_EQ(rifle->Rotation.z, 0.0f);
    EXPECT_EQ(rifle->blend[0].active, 0);
    EXPECT_EQ(rifle->blend[1].active, 0);

    // An item of someone else is not the character's to drop.
    hero->DropItem(rifle, 1.0f, 1.0f);
    EXPECT_TRUE(Near(CVector3(rifle->renderMatrix[3]), expected));
    EXPECT_EQ(Calls(), "");
}

// The gem's position is set relative to the hero, but the drop has to keep its place in the world.
// The comparison therefore uses the translation row of the render matrix and not the position
// property.
TEST_F(CharacterItemsTest, DroppingInPlaceKeepsThePlaceAtScaleOne)
{
    CBaseCharacterObject* hero = Hero();
    CItemObject* gem = MakeItem(nullptr, "Gem");
    hero->TakeItem(gem);
    gem->SetPosition(CVector3(1.0f, 2.0f, 3.0f));
    gem->SetScale(CVector3(2.0f, 2.0f, 2.0f));
    // Copied before the drop, since the matrix itself is rewritten by it.
    const CVector3 where(gem->renderMatrix[3]);
    Calls();
    hero->DropItemInPlace(gem);
    EXPECT_EQ(gem->belongsTo, gObjectManager->rootObject);
    EXPECT_TRUE(Near(CVector3(gem->renderMatrix[3]), where));
    EXPECT_EQ(gem->Scale.x, 1.0f);
    EXPECT_EQ(gem->Scale.w, 1.0f);
    // The first row of the matrix has the length of the x scale. A length of 1 shows that the
    // matrix was rebuilt after the scale went from 2 to 1, and not just the Scale property
    // changed.
    EXPECT_NEAR(CVector3(gem->renderMatrix[0]).length(), 1.0f, 1e-4f);
    EXPECT_EQ(gem->flags, 0);
    EXPECT_EQ(Calls(), "dropped Gem by Hero under " + std::string(gObjectManager->rootObject->Name) + ";");
}

TEST_F(CharacterItemsTest, TheBarrelFollowsTheHoldingHand)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    CWeaponObject* pistol = MakeWeapon(m_pistol, hero, "Pistol");

    // Not in hand: the line-of-sight start and the facing; the mounts are the world matrix.
    CVector3 eye;
    // The hero is not moved in this test, so this point stays valid as the fallback value for the
    // later checks too.
    hero->GetLOSStart(eye);
    EXPECT_TRUE(Near(hero->GetGunBarrelPosition(), eye));
    EXPECT_TRUE(Near(hero->GetGunBarrelDirection(), hero->GetGlobalDirVector()));
    EXPECT_TRUE(Near(CVector3(hero->GunitoBarrello()[3]), CVector3(hero->renderMatrix[3])));

    // The barrel (0, 1, 4) turned by the hand matrix to (4, 1, 0), moved (0, 0, 2), then
    // put at the hand mount and carried by the character's world matrix.
    const struct
    {
        CWeaponObject* weapon;
        CVector3 hand;
    } cases[] = {{rifle, {-3, 10, 1}}, {pistol, {3, 10, 1}}};
    for (const auto& c : cases)
    {
        hero->SetCurrentWeapon(c.weapon);
        // Takes a point given relative to the hand, adds the hand mount and carries it into the
        // world. For the rifle, (4, 1, 2) + (-3, 10, 1) gives (1, 11, 3) in the character's space;
        // for the pistol it gives (7, 11, 3).
        const auto inHand = [&](const CVector3& local) { return hero->renderMatrix.Mult(local + c.hand); };
        EXPECT_TRUE(Near(hero->GetGunBarrelPosition(), inHand({4, 1, 2})));
        EXPECT_TRUE(Near(CVector3(hero->GunitoBarrello()[3]), inHand({4, 1, 2})));
        // Undoing the shift (0, 0, 2) and the turn puts this mount at (0, 1, 6) in the weapon, and
        // the mount below at (0, 2, 0). They go through the same chain as the barrel.
        EXPECT_TRUE(Near(CVector3(hero->GetWeaponMount4Matrix()[3]), inHand({6, 1, 2})));
        EXPECT_TRUE(Near(CVector3(hero->GetWeaponMount5Matrix()[3]), inHand({0, 2, 2})));
        // Forward (0, 0, 1) in the weapon is +x in the hand.
        EXPECT_TRUE(Near(hero->GetGunBarrelDirection(), hero->renderMatrix.Mult3({1, 0, 0}).normalized()));
    }

    // In the backpack again: the fallbacks.
    rifle->GoToBackpack();
    // No switch to null is made here: leaving the hand is enough to bring the fallbacks back.
    pistol->GoToBackpack();
    EXPECT_TRUE(Near(hero->GetGunBarrelPosition(), eye));
    EXPECT_TRUE(Near(CVector3(hero->GetWeaponMount5Matrix()[3]), CVector3(hero->renderMatrix[3])));

    // A model without the hand mount has no barrel.
    CBaseCharacterObject* handless = MakeCharacter(m_handlessTemplate);
    CWeaponObject* carbine = MakeWeapon(m_rifle, handless, "Carbine");
    handless->SetCurrentWeapon(carbine);
    // Makes sure the weapon really is in hand. Otherwise the fallbacks below would appear for that
    // reason and say nothing about the absent mount.
    ASSERT_EQ(carbine->HandState, CItemObject::kInHand);
    CVector3 handlessEye;
    handless->GetLOSStart(handlessEye);
    EXPECT_TRUE(Near(handless->GetGunBarrelPosition(), handlessEye));
    EXPECT_TRUE(Near(handless->GetGunBarrelDirection(), handless->GetGlobalDirVector()));
}

TEST_F(CharacterItemsTest, HandItemsSitOnTheHandMountsAndGrowTheBoxes)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    CWeaponObject* pistol = MakeWeapon(m_pistol, hero, "Pistol");
    CBoundingBox bare;
    hero->GetRenderBoundingBox(bare);
    CBoundingBox bareCulling;
    hero->GetCullingBoundingBox(bareCulling);

    // False means the hand the template names, so the same call puts the rifle in the right hand
    // and the pistol in the left.
    rifle->GoToHand(false);
    pistol->GoToHand(false);
    EXPECT_EQ(hero->GetRightHandItem(), rifle);
    EXPECT_EQ(hero->GetLeftHandItem(), pistol);
    hero->AlignChildObjectsToMountPositions();
    // The weapon's origin sits (0, 0, 2) from the hand, its (1, 0, 0) turned to (0, 0, -1).
    EXPECT_TRUE(Near(CVector3(rifle->locationMatrix[3]), {-3, 10, 3}));
    EXPECT_TRUE(Near(CVector3(pistol->locationMatrix[3]), {3, 10, 3}));
    EXPECT_TRUE(Near(CVector3(pistol->locationMatrix[0]), {0, 0, -1}));
    EXPECT_TRUE(Near(CVector3(rifle->renderMatrix[3]), hero->renderMatrix.Mult({-3, 10, 3})));

    // The model spans (0, 0, 0) to (10, 10, 2); each weapon's box turned and moved.
    CBoundingBox grown;
    hero->GetRenderBoundingBox(grown);
    // Worked out a second way: the box without weapons, grown by each weapon's own box put through
    // its location matrix.
    CBoundingBox expected = bare;
    expected.Expand(rifle->GetMyBoundingBox(), rifle->locationMatrix);
    expected.Expand(pistol->GetMyBoundingBox(), pistol->locationMatrix);
    EXPECT_TRUE(Near(grown.min, expected.min));
    EXPECT_TRUE(Near(grown.max, expected.max));
    // The same result by hand: turning sends a weapon's z to x and its x to -z, so its box reaches
    // from -10 to 0 in z. Placed at the rifle's (-3, 10, 3), the least x is -3 and the least z is
    // 3 - 10 = -7, while the least y stays the body's 0.
    EXPECT_TRUE(Near(grown.min, {-3, 0, -7}));
    CBoundingBox culling;
    hero->GetCullingBoundingBox(culling);
    // Checks that the culling box grows as well, without fixing its size. A box that left out held
    // weapons could hide a weapon still in view.
    EXPECT_LT(culling.min.x, bareCulling.min.x);
    EXPECT_LT(culling.min.z, bareCulling.min.z);

    // A second item in the same hand replaces the first there.
    CWeaponObject* spare = MakeWeapon(m_rifle, hero, "Spare");
    spare->GoToHand(false);
    EXPECT_EQ(hero->GetRightHandItem(), spare);
    // True picks the hand opposite to the template's. The item is not taken out of its first hand
    // by this, so both hands report it afterwards.
    spare->GoToHand(true);
    EXPECT_EQ(hero->GetLeftHandItem(), spare) << "the other hand";
    EXPECT_EQ(hero->GetRightHandItem(), spare);
    // Outside a character nothing happens.
    CItemObject* loose = MakeItem(nullptr, "Loose");
    loose->GoToHand(false);
    loose->GoToBackpack();
    // Without a character as its holder, an item's hand state stays as it was, for going to the
    // hand and to the backpack alike.
    EXPECT_EQ(loose->HandState, CItemObject::kNowhere);
}

TEST_F(CharacterItemsTest, WeaponsAreFoundAmongTheChildrenAndTheShieldIsKept)
{
    CBaseCharacterObject* hero = Hero();
    MakeItem(hero, "Gem");
    CWeaponObject* rifle = MakeWeapon(m_rifle, hero, "Rifle");
    CWeaponObject* pistol = MakeWeapon(m_pistol, hero, "Pistol");
    // Items go in front of their siblings: the newer rifle comes first.
    CWeaponObject* newer = MakeWeapon(m_rifle, hero, "Newer rifle");
    MakeWeapon(m_pistol, rifle, "Under the rifle");
    EXPECT_EQ(hero->FindWeaponByTemplate(m_rifle), newer);
    EXPECT_EQ(hero->FindWeaponByTemplate(m_pistol), pistol);
    // The hero does have an item of this template, but it is not a weapon and so is not found.
    EXPECT_EQ(hero->FindWeaponByTemplate(m_gemTemplate), nullptr);
    EXPECT_EQ(hero->FindWeaponByCategory(3), newer);
    EXPECT_EQ(hero->FindWeaponByCategory(5), pistol);
    EXPECT_EQ(hero->FindWeaponByCategory(0), nullptr);

    CItemObject* shield = MakeItem(hero, "Shield");
    hero->SetShieldObject(shield);
    EXPECT_EQ(hero->GetShieldObject(), shield);
    gObjectManager->DeleteObject(shield);
    // The shield is held by a reference that empties itself when the object is deleted, so the
    // getter gives null and not a dangling pointer.
    EXPECT_EQ(hero->GetShieldObject(), nullptr);
}

TEST_F(CharacterItemsTest, ScriptsSwitchTakeAndDropThroughTheirMethods)
{
    CBaseCharacterObject* hero = Hero();
    CWeaponObject* rifle = MakeWeapon(m_rifle, nullptr, "Rifle");
    CItemObject* gem = MakeItem(nullptr, "Gem");
    lua_State* L = gLua.GetState();
    for (const auto& [global, object] :
         {std::pair<const char*, CBaseObject*>{"hero", hero}, {"rifle", rifle}, {"gem", gem}})
    {
        // Sets each object as a script global under a short name, so that the snippets below can
        // use it directly.
        PushScriptObject(L, object);
        lua_setglobal(L, global);
    }
    // Evaluates one expression and returns it as text. The call to tostring makes nil and booleans
    // readable, so nothing held comes back as "nil".
    const auto eval = [&](const std::string& expression)
    {
        const int top = lua_gettop(L);
        EXPECT_EQ(luaL_dostring(L, ("return tostring(" + expression + ")").c_str()), 0)
            << lua_tostring(L, -1);
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        // Restores the stack only after the text has been copied, because Lua may free a string
        // once it is off the stack.
        lua_settop(L, top);
        return text;
    };
    // Returns the error message, or an empty text when the script ran through. A call that wrongly
    // succeeds therefore fails the search for the expected message.
    const auto error = [&](const std::string& text)
    {
        const int top = lua_gettop(L);
        const bool failed = luaL_dostring(L, text.c_str()) != 0;
        std::string message = failed && lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return message;
    };

    Run("hero:TakeItem(rifle) hero:SetCurrentWeapon(rifle)");
    EXPECT_EQ(rifle->belongsTo, hero);
    EXPECT_EQ(hero->GetCurrentWeapon(), rifle);
    EXPECT_EQ(eval("hero:GetCurrentWeapon().Name"), "Rifle");
    EXPECT_EQ(eval("hero:GetCurrentOrQueuedWeapon() == hero:GetCurrentWeapon()"), "true");
    EXPECT_EQ(eval("hero:GetRightHandItem().Name"), "Rifle");
    EXPECT_EQ(eval("hero:GetLeftHandItem()"), "nil");

    // The barrel comes back as a copy of its own.
    Run("barrel = hero:GetGunBarrelPosition() facing = hero:GetGunBarrelDirection()");
    const CVector3 barrel = hero->GetGunBarrelPosition();
    // Moves the hero after the script has stored its vector. The stored values must still match
    // the old barrel, which they would not if the script held a view of live data.
    hero->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(std::stof(eval("barrel.x")), barrel.x, 1e-3f);
    EXPECT_NEAR(std::stof(eval("barrel.z")), barrel.z, 1e-3f);
    // The squared length is 1, so the direction reaches the script normalized.
    EXPECT_NEAR(std::stof(eval("facing.x * facing.x + facing.y * facing.y + facing.z * facing.z")), 1.0f,
                1e-4f);

    Run("hero:SetShieldObject(gem)");
    EXPECT_EQ(eval("hero:GetShieldObject().Name"), "Gem");
    Run("hero:SetShieldObject(nil)");
    EXPECT_EQ(hero->GetShieldObject(), nullptr);

    // The sideways distance is left out, so scripts may pass the forward distance alone.
    Run("hero:DropItem(rifle, 10)");
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(rifle->belongsTo, gObjectManager->rootObject);
    Run("hero:TakeItem(gem, true, 5) hero:DropItemInPlace(gem)");
    EXPECT_EQ(gem->belongsTo, gObjectManager->rootObject);
    Run("hero:TakeItem(rifle) hero:SetCurrentWeapon(rifle, false) hero:SetCurrentWeapon(nil)");
    EXPECT_EQ(hero->GetCurrentWeapon(), nullptr);
    // Putting a weapon away does not give it up: it stays among the hero's children, unlike after
    // a drop.
    EXPECT_EQ(rifle->belongsTo, hero);

    // Three arguments were accepted above, and a fourth is an error. DropItem in turn refuses an
    // object that is not an item.
    EXPECT_NE(error("hero:TakeItem(rifle, false, 5, 6)").find("error in function 'TakeItem'."),
              std::string::npos);
    EXPECT_NE(error("hero:DropItem(hero)").find("error in function 'DropItem'."), std::string::npos);
}

TEST_F(CharacterItemsTest, ADeferredSwitchOfThePlayerGoesThroughItsWeaponActions)
{
    CBaseCharacterObject* player = Hero("Player");
    AddToPlayerCharactersList(*gObjectManager, player);
    player->CreateWeaponActions();
    // The character's list owns the controller, and the current controller is a plain pointer into
    // it, so the entry has to stay in the list as long as it is current.
    player->MovementControllers.push_back(std::make_unique<CMovementController>(player, MM_RUN, "run"));
    player->CurrentMovementController = player->MovementControllers.back().get();
    CWeaponObject* rifle = MakeWeapon(m_rifle, player, "Rifle");
    NewLog();

    // Drawing: the draw action takes the weapon; the weapon changes when it gets there.
    player->SetCurrentWeapon(rifle, true);
    // An ASSERT, since the following lines go through this pointer.
    ASSERT_NE(player->CurrentWeaponAction, nullptr);
    EXPECT_TRUE(player->CurrentWeaponAction->IsAction(AM_DRAW_WEAPON));
    EXPECT_EQ(player->CurrentWeaponAction->GetWeaponToDraw(), rifle);
    EXPECT_EQ(player->GetCurrentOrQueuedWeapon(), rifle);
    EXPECT_EQ(player->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(Calls(), "");

    // Putting it away: the hide action starts, the weapon stays until it gets there.
    player->SetCurrentWeapon(rifle);
    player->CurrentWeaponAction->ChangeAction(AM_FREE, true);
    Calls();
    player->SetCurrentWeapon(nullptr, true);
    EXPECT_TRUE(player->CurrentWeaponAction->IsAction(AM_HIDE_WEAPON));
    EXPECT_EQ(player->GetCurrentWeapon(), rifle);
    // Hiding is not drawing, so nothing is queued and the answer falls back to the weapon still
    // held.
    EXPECT_EQ(player->GetCurrentOrQueuedWeapon(), rifle);
    EXPECT_EQ(Calls(), "");
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}
