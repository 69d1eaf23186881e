// The weapon change action: a carried weapon of the category is taken in hand, a missing
// one is made from the template and goes away with the cutscene, and the settings survive
// the file.
#include "CutsceneActorFixture.h"

#include "cutscene/CutsceneActionChangeWeapon.h"
#include "scene/KindFactories.h"

#include <gtest/gtest.h>

#include <cstdio>

// Plays weapon-change actions on the hero of the actor fixture and tells from the number of the
// hero's child objects whether a weapon was made or deleted. SetUp registers the object maker and
// adds one loaded pistol template; TearDown clears the maker before the base fixture ends. Most
// tests drive an action through Begin and then OnCutsceneEnd or ResetTarget, comparing the held
// weapon, the created weapon and the child count with those taken before. The last two look only
// at the display name and at copies of the action.
class CutsceneActionChangeWeaponTest : public CutsceneActorFixture
{
protected:
    void SetUp() override
    {
        CutsceneActorFixture::SetUp();
        // Weapon templates make their objects through the maker the game registers.
        RegisterObjectMaker("CWeaponObject", &MakeObjectOfClass<CWeaponObject>);
        m_pistol = AddWeaponTemplate(81, "pistol_int", kPistolCategory, 12, false);
        // Its geometry is in: it makes weapons without reading a template file.
        m_pistol->SetLoaded(true);
    }

    void TearDown() override
    {
        // The registration is not tied to this fixture's lifetime, so a null maker is entered to
        // keep it from reaching later tests.
        RegisterObjectMaker("CWeaponObject", nullptr);
        CutsceneActorFixture::TearDown();
    }

    // A change on the hero to the pistol category.
    std::unique_ptr<CCutsceneActionChangeWeapon> Change(CCutscene& cutscene, const char* weaponTemplate)
    {
        // The caller owns the action and it is not added to the cutscene, so each test calls its
        // steps by hand.
        auto change = std::make_unique<CCutsceneActionChangeWeapon>(&cutscene);
        change->SetActorName("Hero");
        change->Weapon_category = kPistolCategory;
        std::snprintf(change->Weapon_template, sizeof(change->Weapon_template), "%s", weaponTemplate);
        return change;
    }

    int32_t ChildCount() const
    {
        // Counts direct children only, whatever they are, so tests compare with a count taken
        // earlier and not with a fixed number.
        int32_t count = 0;
        for (CBaseObject* child = m_hero->objfirst; child != nullptr; child = child->next)
            ++count;
        return count;
    }

    static constexpr int32_t kPistolCategory = 5;
    CWeaponTemplate* m_pistol = nullptr;
};

TEST_F(CutsceneActionChangeWeaponTest, ACarriedWeaponOfTheCategoryIsTakenInHand)
{
    // The rifle is carried too but must not be picked; the action has to search by category, not
    // take the first weapon.
    Weapon(m_hero, "Rifle");
    CWeaponObject* pistol = Weapon(m_hero, "Pistol", m_pistol);
    const int32_t children = ChildCount();
    CCutscene cutscene(true);
    auto change = Change(cutscene, "pistol_int");
    change->ResolveTargets();
    EXPECT_EQ(change->Ready, 1);
    change->Begin(false);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol);
    EXPECT_EQ(change->GetCreatedWeapon(), nullptr) << "nothing is made";
    EXPECT_EQ(ChildCount(), children);
    change->OnCutsceneEnd();
    EXPECT_EQ(ChildCount(), children) << "nothing is deleted";
    EXPECT_EQ(m_hero->GetCurrentWeapon(), pistol) << "the character keeps what it holds";
}

TEST_F(CutsceneActionChangeWeaponTest, AMissingWeaponIsMadeAndRemovedAtTheEnd)
{
    Weapon(m_hero, "Rifle");
    const int32_t children = ChildCount();
    CCutscene cutscene(true);
    auto change = Change(cutscene, "pistol_int");
    change->Begin(false);
    CBaseObject* made = change->GetCreatedWeapon();
    ASSERT_NE(made, nullptr) << NewLog();
    EXPECT_EQ(made->belongsTo, m_hero) << "the new weapon is the character's";
    EXPECT_EQ(m_hero->GetCurrentWeapon(), made);
    EXPECT_EQ(ChildCount(), children + 1);
    change->OnCutsceneEnd();
    EXPECT_EQ(change->GetCreatedWeapon(), nullptr);
    EXPECT_EQ(ChildCount(), children) << "the made weapon is gone";
    // The hand stays empty: the rifle the hero still carries is not drawn in place of the deleted
    // pistol.
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);

    // Put back in the editor: unarmed, and what was made is deleted.
    change->Begin(false);
    ASSERT_NE(change->GetCreatedWeapon(), nullptr);
    change->ResetTarget();
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(ChildCount(), children);

    // Started twice without being put back, the first weapon is not left behind.
    change->Weapon_category = 9;
    change->Begin(false);
    change->Begin(false);
    EXPECT_EQ(ChildCount(), children + 1);

    // A weapon a script deleted meanwhile is not deleted again; the action's end deletes
    // what it still holds.
    gObjectManager->DeleteObject(change->GetCreatedWeapon());
    // The action must notice a deletion it did not do; a stale pointer here would make
    // OnCutsceneEnd act on a deleted object.
    EXPECT_EQ(change->GetCreatedWeapon(), nullptr);
    change->OnCutsceneEnd();
    change->Begin(false);
    EXPECT_EQ(ChildCount(), children + 1);
    change.reset();
    EXPECT_EQ(ChildCount(), children) << "the action's end deletes its weapon";
}

TEST_F(CutsceneActionChangeWeaponTest, WithoutWeaponOrTemplateTheCharacterIsUnarmed)
{
    CWeaponObject* rifle = Weapon(m_hero, "Rifle");
    // The rifle is put in hand first, so an empty hand afterwards shows that Begin disarmed the
    // hero.
    m_hero->SetCurrentWeapon(rifle, false);
    const int32_t children = ChildCount();
    CCutscene cutscene(true);
    for (const char* weaponTemplate : {"", "no_such_template"})
    {
        SCOPED_TRACE(weaponTemplate);
        auto change = Change(cutscene, weaponTemplate);
        change->Begin(false);
        EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
        EXPECT_EQ(ChildCount(), children);
        // Armed again for the next round, and after the last one for the check that an unknown
        // actor's action leaves the rifle in hand.
        m_hero->SetCurrentWeapon(rifle, false);
    }

    // Begin and ResetTarget come before ResolveTargets here, so both have to cope with an actor
    // that was never found.
    CCutsceneActionChangeWeapon missing(&cutscene);
    missing.SetActorName("Nobody");
    missing.Begin(false);
    missing.ResetTarget();
    missing.ResolveTargets();
    EXPECT_EQ(missing.Ready, 0);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), rifle);
}

TEST_F(CutsceneActionChangeWeaponTest, TheDisplayNameNamesTheCategory)
{
    CCutscene cutscene(true);
    CCutsceneActionChangeWeapon change(&cutscene);
    change.SetActorName("Hero");
    struct Case
    {
        int32_t category;
        const char* display;
    };
    // Categories 0, 5 and 10 have names, while 11, 12 and -1 fall outside them, so the lookup is
    // checked at both ends.
    const Case cases[] = {
        {0, "Change weapon [White-Unarmed-S]@ Hero"}, {5, "Change weapon [Pistol-Brt-S]@ Hero"},
        {10, "Change weapon [Sp1-Ghost-D]@ Hero"},    {11, "Change weapon [Unknown]@ Hero"},
        {12, "Change weapon [Unknown]@ Hero"},        {-1, "Change weapon [Unknown]@ Hero"}};
    for (const Case& c : cases)
    {
        change.Weapon_category = c.category;
        EXPECT_STREQ(change.GetDisplayName(), c.display);
    }
    EXPECT_STREQ(change.GetActorKindName(), "Character");
    EXPECT_EQ(change.GetConflictCategory(), 0);
}

TEST_F(CutsceneActionChangeWeaponTest, TheSettingsSurviveTheFileAndTheClone)
{
    CCutscene cutscene(true);
    auto change = Change(cutscene, "pistol_int");
    // Replaces the 5 that Change() set. The copies are compared with literals because the action
    // itself has been moved away.
    change->Weapon_category = 7;
    for (CCutsceneActionChangeWeapon* copy : CopiesOf(std::move(change)))
    {
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->ActorName, "Hero");
        EXPECT_EQ(copy->Weapon_category, 7);
        EXPECT_STREQ(copy->Weapon_template, "pistol_int");
    }
}
