// The scene's characters part: a scene without one (no maker installed) runs as one without
// characters, whatever its lists hold; with the mesh folder's maker every manager owns a
// part that updates its characters, carries their list memberships over a level switch
// and rebuilds a damaged Characters list after a load.
#include "scene/SceneCharactersPart.h"

#include "characters/BaseCharacterObject.h"
#include "core/GameTime.h"
#include "mesh/SceneCharacters.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace scenecharactersparttest
{

// A character that records the cutscene flag of each update the manager gives it.
class CountingCharacter : public CBaseCharacterObject
{
public:
    void GameUpdate(bool cutsceneActive, const CObjectLink&) override { updates.push_back(cutsceneActive); }

    std::vector<bool> updates;
};

} // namespace scenecharactersparttest

using namespace scenecharactersparttest;

class SceneCharactersPartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        m_savedMaker = GetSceneCharactersPartMaker();
    }
    void TearDown() override
    {
        characters.clear();
        manager.reset();
        gObjectManager = m_savedManager;
        SetSceneCharactersPartMaker(m_savedMaker);
    }
    // A manager with a root, made with the mesh folder's maker or with none; two characters
    // outside the tree on its Characters list, the first also on PlayerCharacters.
    void MakeScene(bool withPart)
    {
        SetSceneCharactersPartMaker(withPart ? m_savedMaker : nullptr);
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        for (int i = 0; i < 2; ++i)
        {
            characters.push_back(std::make_unique<CountingCharacter>());
            characters.back()->id = 100 + i;
            AddToCharactersList(*manager, characters.back().get());
        }
        AddToPlayerCharactersList(*manager, characters[0].get());
    }
    CountingCharacter* Character(size_t index) { return characters[index].get(); }

    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<CountingCharacter>> characters;
    SceneCharactersPartMaker m_savedMaker = nullptr;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(SceneCharactersPartTest, WithoutAPartTheSceneRunsWithoutCharacters)
{
    MakeScene(false);
    ASSERT_EQ(manager->charactersPart, nullptr);

    manager->GameUpdate(CGameTime::FromTicks(0));
    EXPECT_TRUE(Character(0)->updates.empty());
    EXPECT_TRUE(Character(1)->updates.empty());

    // A character flagged as a member that no link reaches is not filed again.
    Character(1)->IsOnCharactersList = 1;
    manager->Characters_last = Character(0);
    Character(0)->Characters_next = nullptr;
    const std::vector<CBaseObject*> loaded{Character(0), Character(1)};
    manager->CheckListsAfterLoad(loaded);
    EXPECT_EQ(manager->Characters_last, Character(0));
    EXPECT_EQ(Character(0)->Characters_next, nullptr);
    // The stray member leaves the damaged list by its flag alone: unlinking it would write
    // through its stale link into a neighbour that may already be gone at tear-down.
    Character(1)->IsOnCharactersList = 0;

    // The lists themselves and the head as an object still answer.
    EXPECT_EQ(manager->GetFirstPlayerCharacter(), static_cast<CBaseObject*>(Character(0)));
    EXPECT_EQ(FindCharacterByClass(*manager, ""), Character(0));
}

TEST_F(SceneCharactersPartTest, EachManagerOwnsAPartThatUpdatesItsCharactersAndRepairsTheirList)
{
    ASSERT_NE(m_savedMaker, nullptr) << "the mesh folder installs its maker at start-up";
    MakeScene(true);
    ASSERT_NE(manager->charactersPart, nullptr);

    manager->GameUpdate(CGameTime::FromTicks(0));
    EXPECT_EQ(Character(0)->updates, std::vector<bool>{false});
    EXPECT_EQ(Character(1)->updates, std::vector<bool>{false});
    manager->charactersPart->GameUpdate(true);
    EXPECT_EQ(Character(1)->updates, (std::vector<bool>{false, true}));

    Character(1)->IsOnCharactersList = 1;
    manager->Characters_last = Character(0);
    Character(0)->Characters_next = nullptr;
    const std::vector<CBaseObject*> loaded{Character(0), Character(1)};
    manager->CheckListsAfterLoad(loaded);
    EXPECT_EQ(manager->Characters_first, Character(0));
    EXPECT_EQ(manager->Characters_last, Character(1));
    EXPECT_EQ(Character(1)->Characters_prev, Character(0));
}

TEST_F(SceneCharactersPartTest, ALevelSwitchCarriesTheListsACharacterWasOn)
{
    MakeScene(true);
    ISceneCharactersPart& part = *manager->charactersPart;
    CBaseObject plain;

    CDynArray<CBaseObject*> carried;
    carried.Append(Character(0));
    AddToPlayerCharactersList(*manager, Character(1));
    part.CollectPlayerCharacters(carried);
    ASSERT_EQ(carried.GetCount(), 2) << "a player already carried is not added again";
    EXPECT_EQ(carried[1], Character(1));

    struct Row
    {
        CBaseObject* object;
        bool player;
        bool character;
    };
    const Row rows[] = {{Character(0), true, true}, {&plain, false, false}};
    for (const Row& row : rows)
    {
        const CharacterListMembership membership = part.LeaveCharacterLists(row.object);
        EXPECT_EQ(membership.player, row.player);
        EXPECT_EQ(membership.character, row.character);
        part.JoinCharacterLists(row.object, membership);
    }
    EXPECT_EQ(Character(0)->IsOnPlayerCharactersList, 1);
    EXPECT_EQ(Character(0)->IsOnCharactersList, 1);
    // Rejoining appends: the carried character now follows those that stayed.
    EXPECT_EQ(manager->PlayerCharacters_first, Character(1));
    EXPECT_EQ(manager->Characters_first, Character(1));
    EXPECT_EQ(manager->Characters_last, Character(0));

    // A character that was on no list joins none.
    RemoveFromCharactersList(*manager, Character(1));
    RemoveFromPlayerCharactersList(*manager, Character(1));
    part.JoinCharacterLists(Character(1), part.LeaveCharacterLists(Character(1)));
    EXPECT_EQ(Character(1)->IsOnCharactersList, 0);
    EXPECT_EQ(Character(1)->IsOnPlayerCharactersList, 0);

    part.ClearPlayerCharacters();
    EXPECT_EQ(manager->PlayerCharacters_first, nullptr);
    EXPECT_EQ(Character(0)->IsOnPlayerCharactersList, 0);
}
