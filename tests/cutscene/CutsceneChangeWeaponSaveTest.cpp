// A weapon the change action made travels through a savegame taken while its cutscene
// plays: the loaded cutscene's action takes the weapon back by object id and deletes it
// when the cutscene ends. Play states without the links still load; damaged links take
// nothing.
#include "CutsceneActorFixture.h"
#include "CutsceneBytes.h"

#include "core/ByteOrder.h"
#include "cutscene/CutsceneActionChangeWeapon.h"
#include "cutscene/DialogManager.h"
#include "scene/KindFactories.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace cutscenechangeweaponsavetest
{
// Every dialog cutscene: 5 s in which the hero takes a pistol it lacks at once.
std::string ReadPistolChange(CCutscene& cutscene, const char*)
{
    cutscene.EndTime = 5.0f;
    auto change = std::make_unique<CCutsceneActionChangeWeapon>(&cutscene);
    change->SetActorName("Hero");
    change->Weapon_category = 5;
    std::snprintf(change->Weapon_template, sizeof(change->Weapon_template), "%s", "pistol_int");
    cutscene.AddAction(std::move(change));
    return {};
}
} // namespace cutscenechangeweaponsavetest

class CutsceneChangeWeaponSaveTest : public CutsceneActorFixture
{
protected:
    void SetUp() override
    {
        CutsceneActorFixture::SetUp();
        RegisterObjectMaker("CWeaponObject", &MakeObjectOfClass<CWeaponObject>);
        m_pistol = AddWeaponTemplate(81, "pistol_int", kPistolCategory, 12, false);
        m_pistol->SetLoaded(true);
    }

    void TearDown() override
    {
        gDialogManager.Clear();
        if (m_readerSet)
            CCutscene::SetReader(m_savedReader);
        RegisterObjectMaker("CWeaponObject", nullptr);
        CutsceneActorFixture::TearDown();
    }

    // A cutscene of two changes on the hero: to the rifle it carries (nothing is made),
    // then to a pistol it lacks (one is made from the template).
    std::unique_ptr<CCutscene> TwoChanges()
    {
        auto cutscene = std::make_unique<CCutscene>(true);
        for (int32_t category : {kRifleCategory, kPistolCategory})
        {
            auto change = std::make_unique<CCutsceneActionChangeWeapon>(cutscene.get());
            change->SetActorName("Hero");
            change->Weapon_category = category;
            std::snprintf(change->Weapon_template, sizeof(change->Weapon_template), "%s", "pistol_int");
            cutscene->AddAction(std::move(change));
        }
        return cutscene;
    }

    static CCutsceneActionChangeWeapon* ChangeAt(CCutscene& cutscene, size_t index)
    {
        return dynamic_cast<CCutsceneActionChangeWeapon*>(cutscene.GetActions().at(index).get());
    }

    // The play state as a savegame stores it.
    static std::vector<uint8_t> SaveState(CCutscene& cutscene)
    {
        return cutscenebytes::Written([&](ChunkSaver& writer) { cutscene.SerializeState(writer, 0); });
    }

    // A hand-made play state: 27 bytes resuming at `resume`, then the given records.
    static std::vector<uint8_t> StateBytes(int32_t resume,
                                           const std::vector<std::pair<int32_t, int32_t>>& records)
    {
        std::vector<uint8_t> block(27 + 8 * records.size(), 0);
        std::memcpy(block.data() + 16, &resume, 4);
        for (size_t i = 0; i < records.size(); ++i)
        {
            PutLeI32(block.data() + 27 + 8 * i, records[i].first);
            PutLeI32(block.data() + 27 + 8 * i + 4, records[i].second);
        }
        return cutscenebytes::AsBytes(cutscenebytes::Chunk("dblk", std::string(block.begin(), block.end())));
    }

    // The cutscene read again from its file, then given the stored play state, as a
    // resumed dialog is.
    std::unique_ptr<CCutscene> Load(CCutscene& saved, const std::vector<uint8_t>& state)
    {
        std::unique_ptr<CCutscene> loaded = cutscenebytes::RoundTripCutscene(saved);
        cutscenebytes::ReadFrom(state,
                                [&](ChunkSaver& reader)
                                {
                                    reader.SetIdLimit(gObjectManager->NextFreeObjectID());
                                    loaded->SerializeState(reader, 1);
                                });
        return loaded;
    }

    int32_t ChildCount() const
    {
        int32_t count = 0;
        for (CBaseObject* child = m_hero->objfirst; child != nullptr; child = child->next)
            ++count;
        return count;
    }

    // Dialogs read their cutscenes through the reader until the test ends.
    void UseReader(CCutscene::Reader reader)
    {
        const CCutscene::Reader previous = CCutscene::SetReader(reader);
        if (!m_readerSet)
            m_savedReader = previous;
        m_readerSet = true;
    }

    static constexpr int32_t kRifleCategory = 3;
    static constexpr int32_t kPistolCategory = 5;
    CWeaponTemplate* m_pistol = nullptr;

private:
    CCutscene::Reader m_savedReader = nullptr;
    bool m_readerSet = false;
};

TEST_F(CutsceneChangeWeaponSaveTest, AWeaponMadeBeforeTheSaveGoesWhenTheLoadedCutsceneEnds)
{
    struct Case
    {
        const char* name;
        // Ends the loaded cutscene's hold on the weapon.
        void (*end)(std::unique_ptr<CCutscene>& loaded);
    };
    const Case cases[] = {
        {"the game cutscene's end",
         [](std::unique_ptr<CCutscene>& loaded) { ChangeAt(*loaded, 1)->OnCutsceneEnd(); }},
        {"a dialog's retired player", [](std::unique_ptr<CCutscene>& loaded) { loaded.reset(); }},
    };
    Weapon(m_hero, "Rifle");
    const int32_t children = ChildCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CCutscene> playing = TwoChanges();
        ChangeAt(*playing, 0)->Begin(false);
        ChangeAt(*playing, 1)->Begin(false);
        playing->ResumeIndex = 2;
        CBaseObject* made = ChangeAt(*playing, 1)->GetCreatedWeapon();
        ASSERT_NE(made, nullptr) << NewLog();
        ASSERT_GE(made->GetID(), 0);
        EXPECT_EQ(ChangeAt(*playing, 0)->GetCreatedWeapon(), nullptr);
        ASSERT_EQ(ChildCount(), children + 1);

        NewLog();
        std::vector<uint8_t> state = SaveState(*playing);
        std::unique_ptr<CCutscene> loaded = Load(*playing, state);
        const std::string log = NewLog();
        EXPECT_EQ(loaded->ResumeIndex, 2) << "the play state itself is read as before";
        EXPECT_EQ(ChangeAt(*loaded, 0)->GetCreatedWeapon(), nullptr) << "the first change made nothing";
        EXPECT_EQ(ChangeAt(*loaded, 1)->GetCreatedWeapon(), made) << log;
        EXPECT_EQ(log.find("does not take back"), std::string::npos) << log;

        c.end(loaded);
        EXPECT_EQ(ChildCount(), children) << "the made weapon is gone";
        EXPECT_EQ(ChangeAt(*playing, 1)->GetCreatedWeapon(), nullptr) << "every link to it cleared itself";
    }
}

TEST_F(CutsceneChangeWeaponSaveTest, APlayStateWithoutLinksLoadsAndLeavesTheWeapon)
{
    std::unique_ptr<CCutscene> playing = TwoChanges();
    ChangeAt(*playing, 1)->Begin(false);
    CBaseObject* made = ChangeAt(*playing, 1)->GetCreatedWeapon();
    ASSERT_NE(made, nullptr);
    const int32_t children = ChildCount();

    // A savegame written before the links were kept: 27 bytes of play state only.
    NewLog();
    std::vector<uint8_t> state = StateBytes(1, {});
    std::unique_ptr<CCutscene> loaded = Load(*playing, state);
    EXPECT_EQ(loaded->ResumeIndex, 1);
    EXPECT_EQ(ChangeAt(*loaded, 1)->GetCreatedWeapon(), nullptr) << "no weapon to remove";
    EXPECT_EQ(NewLog().find("does not take back"), std::string::npos) << "nothing is missing";
    loaded.reset();
    EXPECT_EQ(ChildCount(), children);
    EXPECT_EQ(ChangeAt(*playing, 1)->GetCreatedWeapon(), made);
}

TEST_F(CutsceneChangeWeaponSaveTest, DamagedLinksAreLoggedAndTakeNothing)
{
    CWeaponObject* rifle = Weapon(m_hero, "Rifle");
    std::unique_ptr<CCutscene> playing = TwoChanges();
    struct Case
    {
        const char* name;
        int32_t index;
        int32_t id;
    };
    const Case cases[] = {
        {"an action past the last", 2, rifle->GetID()},
        {"a negative action", -1, rifle->GetID()},
        {"an object that is no weapon", 1, m_hero->GetID()},
        {"an id past the savegame's limit", 1, gObjectManager->NextFreeObjectID()},
        {"a negative id", 1, -1},
    };
    const int32_t children = ChildCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewLog();
        std::vector<uint8_t> state = StateBytes(2, {{c.index, c.id}});
        std::unique_ptr<CCutscene> loaded = Load(*playing, state);
        EXPECT_EQ(loaded->ResumeIndex, 2) << "the play state is kept";
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(ChangeAt(*loaded, i)->GetCreatedWeapon(), nullptr);
        EXPECT_NE(NewLog().find("does not take back object"), std::string::npos);
        ChangeAt(*loaded, 1)->OnCutsceneEnd();
        loaded.reset();
        EXPECT_EQ(ChildCount(), children) << "nothing is deleted";
    }

    // A good record beside a damaged one is still taken.
    std::vector<uint8_t> state = StateBytes(2, {{5, rifle->GetID()}, {1, rifle->GetID()}});
    std::unique_ptr<CCutscene> loaded = Load(*playing, state);
    EXPECT_EQ(ChangeAt(*loaded, 1)->GetCreatedWeapon(), rifle);
}

TEST_F(CutsceneChangeWeaponSaveTest, ADialogResumedFromASavegameDeletesTheWeaponWhenItEnds)
{
    UseReader(&cutscenechangeweaponsavetest::ReadPistolChange);
    const int32_t children = ChildCount();
    ASSERT_FLOAT_EQ(gDialogManager.AddDialog("talk", m_hero, nullptr, 0), 5.0f) << NewLog();
    gGlobalTimer.SetGameTime(CGameTime(101.0), false);
    gDialogManager.Prune();
    CDialog* dialog = gDialogManager.GetDialogOfActor(m_hero);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->Player, nullptr);
    CBaseObject* made = ChangeAt(*dialog->Player, 0)->GetCreatedWeapon();
    ASSERT_NE(made, nullptr) << NewLog();
    const int32_t madeId = made->GetID();

    const std::vector<uint8_t> bytes =
        cutscenebytes::Written([](ChunkSaver& writer) { gDialogManager.Serialize(writer, 0); });
    // The loaded game: the old dialog (and with it its weapon) is gone, and the savegame has
    // made the weapon again under its stored id.
    gDialogManager.Clear();
    ASSERT_EQ(ChildCount(), children);
    CWeaponObject* loadedWeapon = Weapon(m_hero, "pistol_int-again", m_pistol);
    loadedWeapon->SetID(madeId);
    cutscenebytes::ReadFrom(bytes,
                            [](ChunkSaver& reader)
                            {
                                reader.SetIdLimit(gObjectManager->NextFreeObjectID());
                                gDialogManager.Serialize(reader, 1);
                            });
    dialog = gDialogManager.GetDialogOfActor(m_hero);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->Player, nullptr);
    EXPECT_EQ(ChangeAt(*dialog->Player, 0)->GetCreatedWeapon(), loadedWeapon);
    ASSERT_EQ(ChildCount(), children + 1);

    // The dialog plays to its end and goes: the weapon goes with it.
    gGlobalTimer.SetGameTime(CGameTime(105.5), false);
    gDialogManager.Prune();
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(ChildCount(), children) << "the weapon made before the save is deleted";
}
