// A weapon's ammunition: which module of its holder it loads (by letter, by kind, cycling
// through kinds), how it spends bullets and what happens to an emptied module, the answers
// on ammunition, what a change of holder does to it, its inventory rule and its first
// game-start pass.
#include "WeaponFixture.h"

#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"

#include <gtest/gtest.h>

#include <string>

// Hangs small sets of ammunition modules under a character, calls one weapon method and reads back
// the loaded module, its bullets and the kind remembered for the next reload. The rifle takes
// kinds A and B but not C, so each search can be given modules it must pass over. New children go
// to the front of the holder's list and searches walk that list, so the order in which a test
// creates modules decides which one is found. Tests that loop over cases delete their objects at
// the end of each round, because the holder and the kinds live through the whole test.
class WeaponAmmoTest : public WeaponFixture
{
protected:
    void SetUp() override
    {
        WeaponFixture::SetUp();
        // The last argument is the size of a full clip: a refilled A module comes back to 30
        // bullets. "xB" has two letters, so fitting is tested as sharing one letter and not as
        // equal strings.
        m_clipA = AddModuleTemplate(90, "clip_a_int", "A", 30);
        m_clipB = AddModuleTemplate(91, "clip_b_int", "xB", 20);
        m_clipC = AddModuleTemplate(92, "clip_c_int", "C", 10);
        // Plain modules: each test sets the behaviour of an emptied one it needs.
        for (CWeaponModuleTemplate* kind : {m_clipA, m_clipB, m_clipC})
            kind->Delete_when_empty = 0;
    }

    // What happens to an emptied or infinite module is set by flags on these kinds, not on the
    // single module, so a test changes the kind.
    CWeaponModuleTemplate* m_clipA = nullptr;
    CWeaponModuleTemplate* m_clipB = nullptr;
    CWeaponModuleTemplate* m_clipC = nullptr;
};

// Having no letters means that no ammunition is needed, which differs from having run out: the two
// questions about ammunition answer true with nothing loaded, while every form of reload answers
// false.
TEST_F(WeaponAmmoTest, AWeaponWithoutAmmunitionLettersAlwaysHasAmmunitionAndLoadsNothing)
{
    SetLetters(m_rifle, "");
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* clip = Module(m_clipA, 5, m_hero, "Clip");
    EXPECT_TRUE(rifle->HasAmmo(false));
    EXPECT_TRUE(rifle->HasAmmo(true));
    EXPECT_TRUE(rifle->TryToLoadAmmo(false));
    EXPECT_FALSE(rifle->CheckModule(clip));
    EXPECT_FALSE(rifle->CheckModule("A"));
    EXPECT_FALSE(rifle->ReloadAmmo("A"));
    EXPECT_FALSE(rifle->ReloadAmmo(nullptr, m_clipA));
    // The third argument only asks whether a module would be found; the fourth cycles to another
    // kind.
    EXPECT_FALSE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    // The count goes in as the number asked for and comes back as the number taken. The returned
    // bool says something else, namely whether this call emptied the clip, so false with a count
    // of 0 is the normal answer here.
    int32_t count = 4;
    EXPECT_FALSE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(count, 0);
}

TEST_F(WeaponAmmoTest, AModuleFitsWhenItSharesALetterWithTheWeapon)
{
    CWeaponObject* rifle = Weapon(m_hero);
    struct Case
    {
        const char* what;
        CWeaponModuleTemplate* kind;
        bool fits;
    } const modules[] = {{"A", m_clipA, true}, {"xB", m_clipB, true}, {"C", m_clipC, false}};
    for (const Case& c : modules)
        EXPECT_EQ(rifle->CheckModule(Module(c.kind, 1, m_hero, c.what)), c.fits) << c.what;
    // The cast picks the overload: a bare nullptr would fit both the module and the letters form
    // and would not compile.
    EXPECT_FALSE(rifle->CheckModule(static_cast<const CWeaponModuleObject*>(nullptr)));

    struct Types
    {
        const char* types;
        bool fits;
    } const types[] = {{"A", true}, {"zzB", true}, {"C", false}, {"", false}, {"a", false}};
    // One shared letter is enough, so "zzB" passes through its B. The comparison minds case, so
    // "a" does not match "A".
    for (const Types& t : types)
        EXPECT_EQ(rifle->CheckModule(t.types), t.fits) << t.types;
    EXPECT_FALSE(rifle->CheckModule(static_cast<const char*>(nullptr)));
}

// A request by letters is tested first against the weapon's own letters and then plays no part in
// the choice. With "A" the walk passes A0 (no bullets) and C1 (no shared letter) and stops at B1
// with its 4 bullets. With "C" the request itself is refused, although C1 holds 9.
TEST_F(WeaponAmmoTest, ReloadTakesTheFirstFittingModuleWithBullets)
{
    struct Case
    {
        const char* what;
        const char* types;
        bool byKindB; // the request names clip B's template instead of letters
        bool testOnly;
        bool answer;
        const char* loaded; // nullptr: nothing loaded
    } const cases[] = {
        // The empty A clip is passed over; the types only filter the request, so "A" loads the
        // first module sharing a letter with the weapon (the B clip stands before the full A).
        {"letters", "A", false, false, true, "B1"},
        {"letters from another string", "qB", false, false, true, "B1"},
        {"a letter the weapon lacks", "C", false, false, false, nullptr},
        {"by kind", nullptr, true, false, true, "B1"},
        {"nothing asked", nullptr, false, false, false, nullptr},
        {"testOnly", "A", false, true, true, nullptr},
        {"testOnly lacking", "C", false, true, false, nullptr},
    };
    for (const Case& c : cases)
    {
        // The weapon is created before the modules and so ends up behind them in the child list;
        // the modules are created in the reverse of the order in which they are searched.
        CWeaponObject* rifle = Weapon(m_hero);
        // In child order: A0, C1, B1, A1.
        Module(m_clipA, 12, m_hero, "A1");
        Module(m_clipB, 4, m_hero, "B1");
        Module(m_clipC, 9, m_hero, "C1");
        Module(m_clipA, 0, m_hero, "A0");
        // A kind the weapon cannot use serves as a marker: afterwards it shows whether the call
        // cleared the field or left it alone. It also shows that a reload does not consult the
        // field by itself, since B1 is still loaded.
        rifle->NextReloadTemplate = m_clipC;
        EXPECT_EQ(rifle->ReloadAmmo(c.types, c.byKindB ? m_clipB : nullptr, c.testOnly), c.answer) << c.what;
        CWeaponModuleObject* loaded = rifle->GetCurrentAmmo();
        // EXPECT_STREQ takes null pointers: two nulls are equal, and a null never equals a string,
        // so "nothing loaded" needs no separate check.
        EXPECT_STREQ(loaded ? loaded->Name : nullptr, c.loaded) << c.what;
        // Loading forgets the kind to reload first; asking or failing keeps it.
        EXPECT_EQ(rifle->NextReloadTemplate, c.loaded ? nullptr : m_clipC) << c.what;
        // Deleting a child takes it out of the list, which moves objfirst on and ends the loop.
        // The rifle goes too, so the next case starts with a bare holder.
        while (CBaseObject* child = m_hero->objfirst)
            gObjectManager->DeleteObject(child);
    }
}

// Naming a kind does not get round the letters: C1 has bullets and is of the kind asked for, but
// is still refused.
TEST_F(WeaponAmmoTest, ReloadByAKindTheWeaponCannotUseOrWithoutAHolderFindsNothing)
{
    CWeaponObject* rifle = Weapon(m_hero);
    Module(m_clipC, 9, m_hero, "C1");
    EXPECT_FALSE(rifle->ReloadAmmo(nullptr, m_clipC));
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);

    CWeaponObject* lying = Weapon(nullptr, "Lying");
    // This clip fits and holds bullets, so only the lack of a holder can make the reloads below
    // fail.
    Module(m_clipA, 9, nullptr, "LyingClip");
    EXPECT_FALSE(lying->ReloadAmmo("A"));
    EXPECT_FALSE(lying->ReloadAmmo(nullptr, m_clipA, true));
    EXPECT_EQ(lying->GetCurrentAmmo(), nullptr);
}

// The filling is part of loading: 3 bullets become the clip size of 30 only once the module is
// really taken.
TEST_F(WeaponAmmoTest, AnInfiniteModuleIsFilledWhenLoaded)
{
    m_clipA->Infinite_number = 1;
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* clip = Module(m_clipA, 3, m_hero, "Clip");
    EXPECT_TRUE(rifle->ReloadAmmo("A", nullptr, true));
    EXPECT_EQ(clip->CurrentBullets, 3) << "asking loads and fills nothing";
    EXPECT_TRUE(rifle->ReloadAmmo("A"));
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
    EXPECT_EQ(clip->CurrentBullets, 30);
}

// The loaded module is both the start and the stop of the search. The walk begins behind it, goes
// round the end of the list once and gives up on meeting it again. Modules that are empty, do not
// fit or are of the loaded kind are passed over.
TEST_F(WeaponAmmoTest, CyclingTakesTheNextModuleOfAnotherKindAfterTheLoadedOne)
{
    CWeaponObject* rifle = Weapon(m_hero);
    // In child order: A1, B1, C1, A2, B0 (empty).
    Module(m_clipB, 0, m_hero, "B0");
    // B0 stands behind A2 so that the wrap is really tested: a search that ignored bullets would
    // take B0 here and never come round to B1.
    CWeaponModuleObject* a2 = Module(m_clipA, 5, m_hero, "A2");
    Module(m_clipC, 5, m_hero, "C1");
    CWeaponModuleObject* b1 = Module(m_clipB, 5, m_hero, "B1");
    CWeaponModuleObject* a1 = Module(m_clipA, 5, m_hero, "A1");

    // Nothing loaded: the first module of any of the weapon's kinds.
    EXPECT_TRUE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), a1);
    EXPECT_TRUE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), b1);
    // C does not fit; A2 is of another kind than B1.
    EXPECT_TRUE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), a2);
    // Past the end (the empty B is passed over) round to the first child: A1 is of A2's
    // kind, B1 is not.
    EXPECT_TRUE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), b1);
    // Asking finds the next kind and changes nothing.
    EXPECT_TRUE(rifle->ReloadAmmo(nullptr, nullptr, true, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), b1);

    // Only modules of the loaded kind left: back at the loaded one, nothing.
    for (CWeaponModuleObject* other : {a1, a2})
        gObjectManager->DeleteObject(other);
    // The list still holds C1, which does not fit, and B0, which is empty, so the walk comes back
    // to B1. A failed cycle keeps the loaded module.
    EXPECT_FALSE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), b1);
}

TEST_F(WeaponAmmoTest, CyclingFromAModuleOutsideTheHoldersChildrenEnds)
{
    CWeaponObject* rifle = Weapon(m_hero);
    Module(m_clipA, 5, m_hero, "A1");
    Module(m_clipB, 5, m_hero, "B1");
    // The loaded module lies elsewhere: there is no place in the children to start from or
    // to come back to.
    CWeaponModuleObject* elsewhere = Module(m_clipA, 5, nullptr, "Elsewhere");
    // SetCurrentAmmo takes a module whatever its parent, so a weapon can hold one that its
    // holder's list does not contain.
    rifle->SetCurrentAmmo(elsewhere);
    // A1 and B1 could both be used, yet neither is taken, because the search never finds its
    // starting point. It must end here instead of going round for ever.
    EXPECT_FALSE(rifle->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), elsewhere);

    // A weapon without a holder cycles nowhere.
    CWeaponObject* lying = Weapon(nullptr, "Lying");
    lying->SetCurrentAmmo(elsewhere);
    EXPECT_FALSE(lying->ReloadAmmo(nullptr, nullptr, false, true));
    EXPECT_FALSE(lying->ReloadAmmo("AB", nullptr, true, true));
    EXPECT_EQ(lying->GetCurrentAmmo(), elsewhere);
}

// The amount taken is the request held between 0 and the bullets in the clip. Five asked of three
// gives a count of 3, leaves 0 and answers true; minus three gives 0, so a negative request cannot
// add bullets. Without consumption the count is still 3, but the clip keeps its bullets and is
// never reported as emptied.
TEST_F(WeaponAmmoTest, ConsumingTakesWhatTheModuleHoldsAndReportsTheEmptiedClip)
{
    struct Case
    {
        const char* what;
        int32_t bullets;
        int32_t asked;
        int32_t taken;
        int32_t left;
        bool ranOut;
        bool noConsumption;
    } const cases[] = {
        {"five of three", 3, 5, 3, 0, true, false},
        {"two of ten", 10, 2, 2, 8, false, false},
        {"the last one", 1, 1, 1, 0, true, false},
        {"none asked of a full clip", 4, 0, 0, 4, false, false},
        {"a negative count", 4, -3, 0, 4, false, false},
        {"no consumption", 3, 5, 3, 3, false, true},
    };
    for (const Case& c : cases)
    {
        // Written in both directions, as the kind keeps its flag from one round to the next.
        m_clipA->No_bullet_consumption = c.noConsumption ? 1 : 0;
        CWeaponObject* rifle = Weapon(m_hero);
        CWeaponModuleObject* clip = Module(m_clipA, c.bullets, m_hero, "Clip");
        rifle->SetCurrentAmmo(clip);
        // Reading the log here discards what was written before, so the count below covers this
        // one call.
        NewLog();
        int32_t count = c.asked;
        EXPECT_EQ(rifle->ConsumeBullets(count, m_hero), c.ranOut) << c.what;
        EXPECT_EQ(count, c.taken) << c.what;
        EXPECT_EQ(clip->CurrentBullets, c.left) << c.what;
        EXPECT_EQ(Count(NewLog(), "ZERO BULLETS!"), c.ranOut ? 1u : 0u) << c.what;
        // An emptied plain module stays loaded.
        EXPECT_EQ(rifle->GetCurrentAmmo(), clip) << c.what;
        EXPECT_EQ(rifle->NextReloadTemplate, nullptr) << c.what;
        gObjectManager->DeleteObject(rifle);
        gObjectManager->DeleteObject(clip);
    }
}

// The count is set to 0 even though three were asked for, so a caller may read it as the bullets
// really spent whatever the bool says.
TEST_F(WeaponAmmoTest, NothingIsConsumedInCloseCombatOrWithoutAModule)
{
    CWeaponObject* rifle = Weapon(m_hero);
    int32_t count = 3;
    EXPECT_FALSE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(count, 0);

    CWeaponModuleObject* clip = Module(m_clipA, 3, m_hero, "Clip");
    rifle->SetCurrentAmmo(clip);
    rifle->CloseCombat = true;
    count = 3;
    EXPECT_FALSE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(clip->CurrentBullets, 3);
}

// The call still reports the clip as run out, although it is full again by the time it returns.
// The module is only unloaded and its kind remembered, so the caller has to reload by that kind,
// which finds the same clip with 30 bullets.
TEST_F(WeaponAmmoTest, AnEmptiedInfiniteModuleIsRefilledUnloadedAndTakenAgainByItsKind)
{
    struct Case
    {
        const char* what;
        bool infiniteKind;
        bool infiniteHolder;
    } const cases[] = {{"infinite kind", true, false}, {"holder with infinite ammunition", false, true}};
    for (const Case& c : cases)
    {
        // Each round turns on one source of endless ammunition and turns off the other, so either
        // is shown to be enough alone.
        m_clipA->Infinite_number = c.infiniteKind ? 1 : 0;
        m_hero->InfiniteAmmo = c.infiniteHolder ? 1 : 0;
        CWeaponObject* rifle = Weapon(m_hero);
        CWeaponModuleObject* clip = Module(m_clipA, 2, m_hero, "Clip");
        rifle->SetCurrentAmmo(clip);
        int32_t count = 2;
        EXPECT_TRUE(rifle->ConsumeBullets(count, m_hero)) << c.what;
        EXPECT_EQ(clip->CurrentBullets, 30) << c.what;
        EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr) << c.what;
        EXPECT_EQ(rifle->NextReloadTemplate, m_clipA) << c.what;

        EXPECT_TRUE(rifle->ReloadAmmo(nullptr, rifle->NextReloadTemplate)) << c.what;
        EXPECT_EQ(rifle->GetCurrentAmmo(), clip) << c.what;
        EXPECT_EQ(rifle->NextReloadTemplate, nullptr) << c.what;
        gObjectManager->DeleteObject(rifle);
        gObjectManager->DeleteObject(clip);
    }
    // A holder's flag counts only for a character holder.
    m_clipA->Infinite_number = 0;
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* clip = Module(m_clipA, 1, m_hero, "Clip");
    rifle->SetCurrentAmmo(clip);
    int32_t count = 1;
    // The hero's flag is still set from the last round, and he still carries the weapon. Passing
    // the clip as the holder shows that the flag is read from the object handed in, not from the
    // weapon's parent. The clip then ends as a plain one: at 0 and still loaded.
    EXPECT_TRUE(rifle->ConsumeBullets(count, clip));
    EXPECT_EQ(clip->CurrentBullets, 0);
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
}

TEST_F(WeaponAmmoTest, AnEmptiedDeleteWhenEmptyModuleIsDeleted)
{
    m_clipA->Delete_when_empty = 1;
    CWeaponObject* rifle = Weapon(m_hero);
    // No pointer to the clip is kept, since it would dangle once the clip is deleted; the test
    // looks it up by name instead.
    rifle->SetCurrentAmmo(Module(m_clipA, 2, m_hero, "Clip"));
    int32_t count = 5;
    EXPECT_TRUE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Find("Clip"), nullptr);
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    EXPECT_EQ(rifle->NextReloadTemplate, m_clipA);

    // Throwing the clip away spends all of it the same way; with none loaded nothing happens.
    rifle->SetCurrentAmmo(Module(m_clipA, 7, m_hero, "Second"));
    rifle->ThrowAwayCurrentAmmoClip();
    EXPECT_EQ(Find("Second"), nullptr);
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    // Clears the message left by the first throw, so that a second one could come only from the
    // call with nothing loaded.
    NewLog();
    rifle->ThrowAwayCurrentAmmoClip();
    EXPECT_EQ(Count(NewLog(), "ZERO BULLETS!"), 0u);
}

// The weapon is destroyed while its own ConsumeBullets is still running: emptying deletes the
// clip, and the clip's script destroys the weapon. After that deletion the method must not touch
// the weapon's members before it has made sure the weapon still exists, and it must still give its
// answer.
TEST_F(WeaponAmmoTest, TheDeletedModulesHandlerMayDeleteTheWeapon)
{
    m_clipA->Delete_when_empty = 1;
    gLua.RegisterClass("CSpentClip", "CWeaponModuleObject");
    Run("function CSpentClip:OnDelete() destroy(weapon) end");
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* clip = Module(m_clipA, 1, m_hero, "Clip");
    // The script class is set on this one module, not on its kind, and has to be in place before
    // the clip is emptied.
    CTextProperty::AssignText(clip->LUA_class, "CSpentClip");
    // The script knows the weapon by its ID in a Lua global, so the weapon has to be created
    // first.
    Run("weapon = " + std::to_string(rifle->GetID()));
    rifle->SetCurrentAmmo(clip);
    int32_t count = 1;
    EXPECT_TRUE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(Find("Rifle"), nullptr);
    EXPECT_EQ(Find("Clip"), nullptr);
}

// The flag allows a reload only while nothing is loaded. Once a module is in, its bullets alone
// decide, and replacing a spent clip is left to other calls.
TEST_F(WeaponAmmoTest, HasAmmoAndTryToLoadAmmoAskTheLoadedModule)
{
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* clip = Module(m_clipB, 4, m_hero, "Clip");
    // Nothing loaded: only the reloading forms load.
    EXPECT_FALSE(rifle->HasAmmo(false));
    EXPECT_FALSE(rifle->TryToLoadAmmo(false));
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    EXPECT_TRUE(rifle->HasAmmo(true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
    rifle->SetCurrentAmmo(nullptr);
    EXPECT_TRUE(rifle->TryToLoadAmmo(true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);

    // An empty loaded clip is no ammunition, and reloading does not replace it.
    clip->CurrentBullets = 0;
    Module(m_clipB, 4, m_hero, "Spare");
    EXPECT_FALSE(rifle->HasAmmo(true));
    EXPECT_FALSE(rifle->TryToLoadAmmo(true));
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);

    // Close combat needs none; TryToLoadAmmo still asks the module.
    rifle->CloseCombat = true;
    EXPECT_TRUE(rifle->HasAmmo(false));
    EXPECT_FALSE(rifle->TryToLoadAmmo(false));
}

// The arguments have an order of precedence. Letters, when given, decide alone and the module is
// ignored; otherwise the module is used, and with neither the weapon is unloaded, which counts as
// success.
TEST_F(WeaponAmmoTest, ReloadWithAModuleLoadsItOrItsKind)
{
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* own = Module(m_clipC, 0, m_hero, "Own");
    CWeaponModuleObject* ownB = Module(m_clipB, 6, m_hero, "OwnB");
    CWeaponModuleObject* lyingB = Module(m_clipB, 9, nullptr, "LyingB");

    // A module of the holder's own is loaded as it is: no test of letters or bullets.
    rifle->NextReloadTemplate = m_clipA;
    // Own is of kind C and has no bullets, so a search would refuse it twice over. A caller that
    // needs a usable clip has to check that beforehand.
    EXPECT_TRUE(rifle->ReloadAmmoWithModule(nullptr, own));
    EXPECT_EQ(rifle->GetCurrentAmmo(), own);
    EXPECT_EQ(rifle->NextReloadTemplate, nullptr);
    // Another parent's module stands for its kind among the holder's ammunition.
    EXPECT_TRUE(rifle->ReloadAmmoWithModule(nullptr, lyingB));
    EXPECT_EQ(rifle->GetCurrentAmmo(), ownB);
    // Neither: unloaded.
    rifle->NextReloadTemplate = m_clipA;
    EXPECT_TRUE(rifle->ReloadAmmoWithModule(nullptr, nullptr));
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    EXPECT_EQ(rifle->NextReloadTemplate, nullptr);
    // With types, a plain reload.
    EXPECT_FALSE(rifle->ReloadAmmoWithModule("C", own));
    EXPECT_TRUE(rifle->ReloadAmmoWithModule("B", nullptr));
    EXPECT_EQ(rifle->GetCurrentAmmo(), ownB);
}

// Clips of one kind are added up over the holder's children, here 5 + 11 = 16. The 100 bullets
// lying elsewhere do not count, and a null kind or a missing holder gives 0.
TEST_F(WeaponAmmoTest, TheHoldersBulletsAreCountedByKind)
{
    CWeaponObject* rifle = Weapon(m_hero);
    Module(m_clipA, 5, m_hero, "A1");
    Module(m_clipB, 7, m_hero, "B1");
    Module(m_clipA, 11, m_hero, "A2");
    // A count of -1 must be left out, not added: a plain sum would give 15.
    Module(m_clipA, -1, m_hero, "NotStarted");
    Module(m_clipA, 100, nullptr, "Elsewhere");
    EXPECT_EQ(rifle->CountHolderBullets(m_clipA), 16);
    EXPECT_EQ(rifle->CountHolderBullets(m_clipB), 7);
    EXPECT_EQ(rifle->CountHolderBullets(m_clipC), 0);
    EXPECT_EQ(rifle->CountHolderBullets(nullptr), 0);
    EXPECT_EQ(Weapon(nullptr, "Lying")->CountHolderBullets(m_clipA), 0);
}

// The virtual flag is decisive and hides the weapon even with 5 bullets loaded. For the other flag
// the rule matches HasAmmo without reloading: close combat or a weapon without letters counts as
// having ammunition, while a fitting clip that is not loaded would not help.
TEST_F(WeaponAmmoTest, TheInventoryShowsAnAmmunitionOnlyWeaponWhileItsClipHoldsBullets)
{
    struct Case
    {
        const char* what;
        bool virtualItem;
        bool onlyWithAmmo;
        const char* letters;
        int32_t bullets; // -2: nothing loaded
        bool closeCombat;
        bool visible;
    } const cases[] = {
        {"plain", false, false, "AB", -2, false, true},
        {"virtual", true, false, "AB", 5, false, false},
        {"only with ammunition, none loaded", false, true, "AB", -2, false, false},
        {"only with ammunition, empty clip", false, true, "AB", 0, false, false},
        {"only with ammunition, bullets", false, true, "AB", 5, false, true},
        {"only with ammunition, close combat", false, true, "AB", -2, true, true},
        {"only with ammunition, needs none", false, true, "", -2, false, true},
    };
    for (const Case& c : cases)
    {
        m_rifle->Virtual_item = c.virtualItem ? 1 : 0;
        m_rifle->Visible_only_when_ammo_available = c.onlyWithAmmo ? 1 : 0;
        SetLetters(m_rifle, c.letters);
        CWeaponObject* rifle = Weapon(m_hero);
        if (c.bullets != -2)
            rifle->SetCurrentAmmo(Module(m_clipA, c.bullets, m_hero, "Clip"));
        rifle->CloseCombat = c.closeCombat;
        EXPECT_EQ(rifle->VisibleInInventory(), c.visible) << c.what;
        while (CBaseObject* child = m_hero->objfirst)
            gObjectManager->DeleteObject(child);
    }
}

// The weapon has to stop being current before it moves, or the character would go on naming a
// weapon it no longer holds.
TEST_F(WeaponAmmoTest, LeavingTheHolderPutsTheCurrentWeaponAwayFirst)
{
    CWeaponObject* rifle = Weapon(m_hero);
    m_hero->SetCurrentWeapon(rifle);
    // Without this the null checks below would pass even if the weapon had never become current.
    ASSERT_EQ(m_hero->GetCurrentWeapon(), rifle);
    // Even under the same character again.
    rifle->ChangeParent(m_hero, false, true);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(rifle->belongsTo, m_hero);

    m_hero->SetCurrentWeapon(rifle);
    rifle->ChangeParent(gObjectManager->rootObject, false, true);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
    EXPECT_EQ(rifle->belongsTo, gObjectManager->rootObject);
}

// Putting the weapon away runs its OnDisable script inside ChangeParent. When the script destroys
// the weapon, the method has to stop there, as nothing is left to move under the new parent.
TEST_F(WeaponAmmoTest, PuttingTheWeaponAwayMayDeleteIt)
{
    gLua.RegisterClass("CSelfDestroying", "CWeaponObject");
    CWeaponObject* rifle = Weapon(m_hero);
    // The weapon's ID is written into the script text, so the handler can be defined only after
    // the weapon exists.
    Run("function CSelfDestroying:OnDisable() destroy(" + std::to_string(rifle->GetID()) + ") end");
    CTextProperty::AssignText(rifle->LUA_class, "CSelfDestroying");
    m_hero->SetCurrentWeapon(rifle);
    rifle->ChangeParent(gObjectManager->rootObject, false, true);
    EXPECT_EQ(Find("Rifle"), nullptr);
    EXPECT_EQ(m_hero->GetCurrentWeapon(), nullptr);
}

// The module belongs to the holder, not to the weapon: a weapon that is dropped while loaded would
// go on pointing at a clip left behind with the character.
TEST_F(WeaponAmmoTest, ADroppedWeaponUnloadsATakenOneKeepsItsModule)
{
    CWeaponObject* rifle = Weapon(nullptr);
    CWeaponModuleObject* clip = Module(m_clipA, 5, m_hero, "Clip");
    m_hero->TakeItem(rifle);
    rifle->SetCurrentAmmo(clip);
    // The true stands for being taken; this direction leaves the loaded module alone.
    rifle->NotifyHolderChange(m_hero, true);
    EXPECT_EQ(rifle->GetCurrentAmmo(), clip);
    m_hero->DropItem(rifle);
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);

    // A handler deleting the dropped weapon leaves nothing to unload.
    gLua.RegisterClass("CDroppedAway", "CWeaponObject");
    CWeaponObject* pistol = Weapon(nullptr, "Pistol");
    Run("function CDroppedAway:OnDropped(holder) destroy(" + std::to_string(pistol->GetID()) + ") end");
    CTextProperty::AssignText(pistol->LUA_class, "CDroppedAway");
    m_hero->TakeItem(pistol);
    // The pistol is loaded before it is dropped, so there would be something to unload. OnDropped
    // runs first and destroys the weapon, so the unloading must not go ahead on it.
    pistol->SetCurrentAmmo(clip);
    m_hero->DropItem(pistol);
    EXPECT_EQ(Find("Pistol"), nullptr);
}

TEST_F(WeaponAmmoTest, TheFirstGameStartPassClearsTheMarks)
{
    CWeaponObject* rifle = Weapon(m_hero);
    const CGameTime marked = CGameTime::FromTicks(123456);
    // The pass with 1 comes first and must leave the marks alone; the pass with 0 then clears
    // them. They are set anew in each round, so neither result depends on the other.
    for (const int32_t kind : {1, 0})
    {
        rifle->ShotTime = marked;
        rifle->AttackTime = marked;
        rifle->IdleTargetingMark = marked;
        rifle->GameStart(CGameTime::ZERO, kind, false);
        const CGameTime expected = kind == 0 ? CGameTime::ZERO : marked;
        EXPECT_EQ(rifle->ShotTime, expected) << kind;
        EXPECT_EQ(rifle->AttackTime, expected) << kind;
        EXPECT_EQ(rifle->IdleTargetingMark, expected) << kind;
    }
}

// Drawing is stricter than HasAmmo: that call leaves a spent clip in place, while drawing replaces
// it. The search skips Spent, which stands first in the list, and takes Full.
TEST_F(WeaponAmmoTest, ADrawnWeaponLoadsFromItsHoldersModulesUnlessItHoldsBullets)
{
    CWeaponObject* rifle = Weapon(m_hero);
    CWeaponModuleObject* full = Module(m_clipB, 8, m_hero, "Full");
    CWeaponModuleObject* spent = Module(m_clipA, 0, m_hero, "Spent");
    m_hero->SetCurrentWeapon(rifle);
    EXPECT_EQ(rifle->GetCurrentAmmo(), full);

    // A spent clip is replaced by the first full one; a loaded clip with bullets is kept.
    m_hero->SetCurrentWeapon(nullptr);
    rifle->SetCurrentAmmo(spent);
    m_hero->SetCurrentWeapon(rifle);
    EXPECT_EQ(rifle->GetCurrentAmmo(), full);
    m_hero->SetCurrentWeapon(nullptr);
    spent->CurrentBullets = 3;
    rifle->SetCurrentAmmo(spent);
    m_hero->SetCurrentWeapon(rifle);
    EXPECT_EQ(rifle->GetCurrentAmmo(), spent);
}

// The weapon keeps its own close combat flag, and changing the holder's does not reach it at once.
// It is brought up to date when a reload finds a module, even if only asked, and when the weapon
// goes to the hand. Until then the two can differ.
TEST_F(WeaponAmmoTest, FindingAModuleAndGoingToTheHandFollowTheHoldersCloseCombat)
{
    CWeaponObject* rifle = Weapon(m_hero);
    Module(m_clipC, 5, m_hero, "C1");
    m_hero->CharacterFlags |= CBaseCharacterObject::kCloseCombatMode;
    // Nothing found: the mode is left as it was.
    EXPECT_FALSE(rifle->ReloadAmmo("A"));
    EXPECT_FALSE(rifle->GetCloseCombatModeFlag());
    // Asking alone refreshes it once a module is found.
    CWeaponModuleObject* clip = Module(m_clipA, 5, m_hero, "A1");
    EXPECT_TRUE(rifle->ReloadAmmo("A", nullptr, true));
    EXPECT_TRUE(rifle->GetCloseCombatModeFlag());
    EXPECT_EQ(rifle->GetCurrentAmmo(), nullptr);
    // In close combat nothing is spent.
    rifle->SetCurrentAmmo(clip);
    int32_t count = 2;
    // The flag picked up by the mere question above is enough to stop spending, even with a full
    // request and a loaded clip.
    EXPECT_FALSE(rifle->ConsumeBullets(count, m_hero));
    EXPECT_EQ(clip->CurrentBullets, 5);

    // The ~ works on an int; the cast brings the mask back to eight bits, so this one flag is
    // cleared and the others stay.
    m_hero->CharacterFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kCloseCombatMode);
    // Going to the hand copies the cleared mode without any search for ammunition.
    rifle->GoToHand(false);
    EXPECT_FALSE(rifle->GetCloseCombatModeFlag());
    EXPECT_EQ(rifle->HandState, CItemObject::kInHand);
}
