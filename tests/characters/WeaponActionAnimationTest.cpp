// The weapon actions on a character with a real skeleton and animation mixer: the draw and
// reload animations come from the template's mappings for the weapon's set and play on the
// upper body's node, their lengths time the weapon and clip changes, and the draw input
// releases what the upper body plays while the legs keep theirs.
#include "CharacterAnimationFixture.h"
#include "CharacterGameHost.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponActions.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "scene/ObjectsBindings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using animfixture::Seconds;

// Gives a hero two weapon templates with different animation sets and one running controller. The
// tests move the clock by hand from 5.0 and update the current weapon action directly, so each
// change of weapon or clip can be tied to an exact time.
class WeaponActionAnimationTest : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        // The frame clock is global, so its value is kept here and put back in TearDown.
        m_savedTime = gFrameClock.CurrentFrameTime;
        gFrameClock.CurrentFrameTime = Seconds(5.0);
        m_host.running = true;
        // The category, 3 for the rifle and 5 for the pistol, is the set number that the tests
        // pass to Map.
        m_rifle = AddWeaponTemplate(90, "rifle_int", 3);
        m_pistol = AddWeaponTemplate(91, "pistol_int", 5);

        m_hero = MakeCharacter();
        AddToPlayerCharactersList(*gObjectManager, m_hero);
        m_hero->CreateWeaponActions();
        m_hero->MovementControllers.push_back(std::make_unique<CMovementController>(m_hero, MM_RUN, "run"));
        // The list owns the controller and the hero only points at it, so the entry must stay in
        // the list while it is current.
        m_hero->CurrentMovementController = m_hero->MovementControllers.back().get();
    }

    void TearDown() override
    {
        // Each deletion must take the child out of the root's list, which brings up the next one
        // until none is left. The objects go before the fixture removes what they were made from.
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        gFrameClock.CurrentFrameTime = m_savedTime;
        CharacterAnimationFixture::TearDown();
    }

    CWeaponTemplate* AddWeaponTemplate(int32_t id, const char* name, int32_t category)
    {
        auto made = std::make_unique<CWeaponTemplate>(id, name, nullptr);
        // The defaults come first, or they could overwrite the category set after them.
        made->SetDefaults();
        made->Category = category;
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CWeaponTemplate*>(m_templates->GetTemplate(at));
    }

    CWeaponObject* Weapon(CWeaponTemplate* weaponTemplate, const char* name)
    {
        auto* weapon = new CWeaponObject();
        weapon->MakeDefaultName(weaponTemplate);
        m_hero->AddChild(weapon);
        // The name is given last, since MakeDefaultName has already set one from the template.
        weapon->Rename(name);
        return weapon;
    }

    // Goes straight to the action without the player control and leaves the clock alone, so a test
    // sets the time first.
    void Step() { m_hero->CurrentWeaponAction->Update(ACTION_NONE); }
    int32_t CurrentId() const { return m_hero->CurrentWeaponAction->ActionId; }

    CharacterGameHost m_host;
    CGameTime m_savedTime;
    CWeaponTemplate* m_rifle = nullptr;
    CWeaponTemplate* m_pistol = nullptr;
    CBaseCharacterObject* m_hero = nullptr;
};

// Both weapons have a draw animation of a different length, so the event time also shows which set
// was used: the pistol's 0.75 s gives 5.75, the rifle's 0.5 s would give 5.5.
TEST_F(WeaponActionAnimationTest, TheDrawPlaysTheDrawnWeaponsSetOnTheUpperBodyAndTimesTheChange)
{
    const int32_t rifleDraw = AddCharacterSlot("draw_rifle", 0.5f);
    const int32_t pistolDraw = AddCharacterSlot("draw_pistol", 0.75f);
    Map(3, 49, {rifleDraw});
    Map(5, 49, {pistolDraw});
    // Without a release the animation's length is its whole time.
    for (const int32_t slot : {rifleDraw, pistolDraw})
        m_character->GetAnimationSlots()[slot]->releaseTime = 0.0f;
    CWeaponObject* rifle = Weapon(m_rifle, "Rifle");
    CWeaponObject* pistol = Weapon(m_pistol, "Pistol");
    m_hero->SetCurrentWeapon(rifle);

    // With the second argument true the change goes through the draw action, and the pistol is in
    // hand only when its event time is reached.
    m_hero->SetCurrentWeapon(pistol, true);
    ASSERT_EQ(CurrentId(), AM_DRAW_WEAPON);
    Step();
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 49);
    EXPECT_EQ(m_hero->ChannelAnimSlot[0], pistolDraw) << "the set of the weapon being drawn";
    EXPECT_NE(Channel(m_hero, pistolDraw, "BodyUp"), nullptr);
    EXPECT_EQ(Channel(m_hero, pistolDraw, "BodyDown"), nullptr);
    EXPECT_EQ(m_hero->FindWeaponAction(AM_DRAW_WEAPON)->EventTime, Seconds(5.75));

    gFrameClock.CurrentFrameTime = Seconds(5.75);
    Step();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol);
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(WeaponActionAnimationTest, AReloadPlaysOnTheUpperBodyAndChangesTheClipWhenItsAnimationEnds)
{
    const int32_t reload = AddCharacterSlot("reload", 1.5f);
    m_character->GetAnimationSlots()[reload]->releaseTime = 0.0f;
    Map(3, 62, {reload});
    auto moduleTemplate = std::make_unique<CWeaponModuleTemplate>(92, "clip_int", nullptr);
    moduleTemplate->SetDefaults();
    std::snprintf(moduleTemplate->Ammo_type, sizeof(moduleTemplate->Ammo_type), "A");
    moduleTemplate->Size = 10;
    const int32_t at = m_templates->AddTemplate(std::move(moduleTemplate), 92);
    auto* clipTemplate = static_cast<CWeaponModuleTemplate*>(m_templates->GetTemplate(at));
    // The rifle must list the clip's ammo type, "A", for the spare to count as a fitting clip.
    std::snprintf(m_rifle->Ammo_types, sizeof(m_rifle->Ammo_types), "A");

    CWeaponObject* rifle = Weapon(m_rifle, "Rifle");
    auto* used = new CWeaponModuleObject();
    used->MakeDefaultName(clipTemplate);
    m_hero->AddChild(used);
    // Three of ten bullets are left, so the clip is neither full nor empty and the spare with ten
    // is the one to load.
    used->CurrentBullets = 3;
    auto* spare = new CWeaponModuleObject();
    spare->MakeDefaultName(clipTemplate);
    m_hero->AddChild(spare);
    spare->CurrentBullets = 10;
    rifle->SetCurrentAmmo(used);
    m_hero->SetCurrentWeapon(rifle);
    // The reload deletes the used clip, so the test watches it through a link that empties itself;
    // the plain pointer would dangle.
    CObjectPointer usedLink;
    usedLink.Attach(used);

    m_hero->CurrentWeaponAction->HandleInput(ACTION_RELOAD);
    ASSERT_EQ(CurrentId(), AM_RELOAD);
    Step();
    EXPECT_EQ(m_hero->ChannelAnimKind[0], 62);
    EXPECT_NE(Channel(m_hero, reload, "BodyUp"), nullptr);
    // The start at 5.0 plus the animation's 1.5 s, with the release time set to zero above.
    EXPECT_EQ(m_hero->FindWeaponAction(AM_RELOAD)->EndTime, Seconds(6.5));

    gFrameClock.CurrentFrameTime = Seconds(6.5);
    Step();
    EXPECT_EQ(usedLink.GetTarget(), nullptr) << "the partly used clip is thrown away";
    EXPECT_EQ(rifle->GetCurrentAmmo(), spare);
    EXPECT_EQ(CurrentId(), AM_FREE);
}

TEST_F(WeaponActionAnimationTest, TheDrawInputReleasesTheUpperBodyAndLeavesTheLegs)
{
    const int32_t aim = AddCharacterSlot("aim", 2.0f);
    const int32_t walk = AddCharacterSlot("walk", 1.0f);
    Map(0, 52, {aim});
    Map(0, 1, {walk});
    m_hero->PlayAnimationKind(CBaseCharacterObject::kUpperBodyMask, 52, 0, 0, 0, nullptr, 0, 1, -1, -1);
    m_hero->PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, 1, ANIM_LOOPED, 0, 0, nullptr, 0, 1, -1,
                              -1);
    // The reload is made current without entering it, so it plays nothing and the aim stays on the
    // upper body.
    m_hero->CurrentWeaponAction = m_hero->FindWeaponAction(AM_RELOAD);
    // An action that may not be interrupted refuses the draw, which leaves the release of the
    // upper body as the input's only visible effect.
    m_hero->CurrentWeaponAction->Interruptible = false;

    m_hero->CurrentWeaponAction->HandleInput(ACTION_DRAW_WEAPON);
    EXPECT_EQ(CurrentId(), AM_RELOAD) << "the draw was not entered";
    ASSERT_NE(Channel(m_hero, aim, "BodyUp"), nullptr);
    // A releasing channel still exists while it fades, so the test asks for its state and not for
    // its absence.
    EXPECT_TRUE(Channel(m_hero, aim, "BodyUp")->IsReleasing());
    ASSERT_NE(Channel(m_hero, walk, "BodyDown"), nullptr);
    EXPECT_FALSE(Channel(m_hero, walk, "BodyDown")->IsReleasing());
}
