// The world kinds' lists on the object manager: each list keeps its own links on a member
// that is on several, the operations work on the manager's heads, a refused move names its
// list, and a dying member leaves its list.
#include "world/WorldObjectLists.h"

#include "scene/ObjectManager.h"
#include "tests/core/ConsoleLogCapture.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class WorldObjectListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before a manager is created and put back after it is destroyed, so whatever either
        // step does to the global does not reach the next test.
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
    }
    void TearDown() override
    {
        // Destroyed before the restore, so that the destructor cannot disturb the restored
        // pointer.
        manager.reset();
        gObjectManager = m_savedManager;
    }

    std::unique_ptr<CObjectManager> manager;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(WorldObjectListsTest, TheThreeBoxListsKeepTheirOwnLinks)
{
    // Held by unique_ptr so the test chooses when a box dies; what is left dies with the test
    // body, before TearDown destroys the manager.
    auto first = std::make_unique<CTestBoxObject>();
    auto second = std::make_unique<CTestBoxObject>();
    first->SetID(11);
    second->SetID(12);
    CWorldObjectLists lists(*manager);
    lists.AddToTestBoxesList(first.get());
    lists.AddToTestBoxesList(second.get());
    // A second add of the same box must change nothing. Appending it again would make first the
    // last member, but the checks below want the order first, second.
    lists.AddToTestBoxesList(first.get());
    lists.AddToOccupiedTestBoxesList(second.get());
    lists.AddToSectorBoxesList(first.get());

    EXPECT_EQ(manager->TestBoxes_first, first.get());
    EXPECT_EQ(manager->TestBoxes_last, second.get());
    EXPECT_EQ(second->TestBoxes_prev, first.get());
    EXPECT_EQ(manager->OccupiedTestBoxes_first, second.get());
    EXPECT_EQ(manager->SectorBoxes_first, first.get());
    EXPECT_EQ(lists.FindInTestBoxesList(12), second.get());
    // Box 11 exists and is on two other lists, yet the occupied list does not hold it, so the
    // search by id answers null.
    EXPECT_EQ(lists.FindInOccupiedTestBoxesList(11), nullptr);
    EXPECT_EQ(lists.IsOnSectorBoxesList(second.get()), 0);
    EXPECT_EQ(lists.IsOnSectorBoxesList(nullptr), 0);

    lists.MoveTestBoxesListMemberToFront(second.get());
    EXPECT_EQ(manager->TestBoxes_first, second.get());
    EXPECT_EQ(manager->TestBoxes_last, first.get());
    lists.RemoveFromTestBoxesList(second.get());
    EXPECT_EQ(manager->TestBoxes_first, first.get());
    EXPECT_EQ(manager->OccupiedTestBoxes_first, second.get()) << "the other lists keep the box";

    // A dying box leaves every list it is on.
    first.reset();
    EXPECT_EQ(manager->TestBoxes_first, nullptr);
    EXPECT_EQ(manager->SectorBoxes_first, nullptr);
    // Clearing resets the mark on the member as well as the manager's ends: second is still alive
    // and must no longer count itself as listed.
    lists.ClearOccupiedTestBoxesList();
    EXPECT_EQ(manager->OccupiedTestBoxes_last, nullptr);
    EXPECT_EQ(second->IsOnOccupiedTestBoxesList, 0);
}

TEST_F(WorldObjectListsTest, FlagsAndPathsMoveFindAndRefuseByName)
{
    auto a = std::make_unique<CFlagObject>();
    auto b = std::make_unique<CFlagObject>();
    auto road = std::make_unique<CPathObject>();
    a->SetID(1);
    b->SetID(2);
    road->SetID(3);
    CWorldObjectLists lists(*manager);
    lists.AddToFlagsList(a.get());
    lists.AddToFlagsList(b.get());
    lists.AddToPathsList(road.get());

    // Starting from a, b, the move gives b, a, so both ends change; the moved flag is returned.
    EXPECT_EQ(lists.MoveFlagsListMemberAfter(a.get(), b.get()), a.get());
    EXPECT_EQ(manager->Flags_first, b.get());
    EXPECT_EQ(manager->Flags_last, a.get());
    EXPECT_EQ(lists.FindInFlagsList(1), a.get());
    EXPECT_EQ(lists.FindInPathsList(3), road.get());
    EXPECT_EQ(lists.IsOnPathsList(road.get()), 1);

    ConsoleLogCapture capture;
    // Two moves that must be refused: a flag after itself and a null path.
    lists.MoveFlagsListMemberAfter(a.get(), a.get());
    lists.MovePathsListMemberToFront(nullptr);
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Cannot move a member of the Flags list"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot move a member of the Paths list"), std::string::npos) << log;
    EXPECT_EQ(manager->Flags_first, b.get()) << "a refused move changes nothing";

    // b is the head of the flags list, so its end must make a the new head and clear a's previous
    // link.
    b.reset();
    road.reset();
    EXPECT_EQ(manager->Flags_first, a.get());
    EXPECT_EQ(a->Flags_prev, nullptr);
    EXPECT_EQ(manager->Paths_first, nullptr);
    lists.ClearFlagsList();
    EXPECT_EQ(manager->Flags_first, nullptr);
}
