// The object manager's intrusive lists: the operations of each list, the links they
// leave behind, and the lists of the member classes other than the base object.
#include "scene/ObjectManager.h"

#include "characters/BaseCharacterObject.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObject.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundStub.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace objectliststest
{

// The Update list's members from the front, checked against the backward links.
std::string UpdateOrder(const CObjectManager& manager)
{
    // Each name is a single letter, so the joined string shows the order directly, such as ABC.
    std::string forward;
    const CBaseObject* previous = nullptr;
    for (const CBaseObject* member = manager.Update_first; member; member = member->Update_next)
    {
        EXPECT_EQ(member->Update_prev, previous) << member->Name;
        EXPECT_EQ(member->IsOnUpdateList, 1) << member->Name;
        forward += member->Name;
        previous = member;
    }
    // Also holds for an empty list, where both sides are null.
    EXPECT_EQ(manager.Update_last, previous);
    return forward;
}

} // namespace objectliststest

using namespace objectliststest;

// Five objects A to E outside any tree, and a manager whose lists they join.
class ObjectListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global is saved before the test's manager is created and restored after that manager
        // is gone, so other tests find the value they left.
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        for (char name = 'A'; name <= 'E'; ++name)
        {
            objects.push_back(std::make_unique<CBaseObject>());
            objects.back()->Name[0] = name;
        }
    }
    void TearDown() override
    {
        // The objects go first, because a dying object takes itself off the manager's lists and
        // needs the manager for that.
        objects.clear();
        manager.reset();
        gObjectManager = m_savedManager;
    }

    // Valid for A to E only; the index is not checked.
    CBaseObject* Get(char name) { return objects[static_cast<size_t>(name - 'A')].get(); }
    void Append(const char* names)
    {
        for (const char* c = names; *c; ++c)
            manager->AddToUpdateList(Get(*c));
    }

    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<CBaseObject>> objects;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(ObjectListsTest, AddAppendsOnceAndRemoveUnlinks)
{
    struct Case
    {
        const char* added;
        const char* removed;
        const char* expected;
    };
    // Adding a member again keeps its place, so ABCB gives ABC. In the BB case the second removal
    // must do nothing: B still holds its old links, and unlinking through them again could disturb
    // the neighbours.
    const Case cases[] = {
        {"AA", "", "A"},    {"ABCB", "", "ABC"}, {"A", "A", ""},     {"ABC", "A", "BC"},  {"ABC", "B", "AC"},
        {"ABC", "C", "AB"}, {"ABC", "D", "ABC"}, {"ABC", "CAB", ""}, {"ABC", "BB", "AC"},
    };
    for (const Case& c : cases)
    {
        // The cases share the five objects, so each starts from an emptied list.
        manager->ClearUpdateList();
        Append(c.added);
        for (const char* r = c.removed; *r; ++r)
            manager->RemoveFromUpdateList(Get(*r));
        EXPECT_EQ(UpdateOrder(*manager), c.expected) << c.added << " - " << c.removed;
        for (const char* r = c.removed; *r; ++r)
            EXPECT_EQ(manager->IsOnUpdateList(Get(*r)), 0) << c.added << " - " << c.removed;
    }
    manager->ClearUpdateList();
    EXPECT_EQ(manager->Update_first, nullptr);
    EXPECT_EQ(manager->Update_last, nullptr);
}

TEST_F(ObjectListsTest, RemovedMemberKeepsItsOwnLinks)
{
    Append("ABC");
    manager->RemoveFromUpdateList(Get('B'));
    // A walk standing on B when it left can still go on to C.
    EXPECT_EQ(Get('B')->Update_next, Get('C'));
    EXPECT_EQ(Get('B')->Update_prev, Get('A'));
}

TEST_F(ObjectListsTest, ClearResetsEveryMembershipByte)
{
    // Clearing a list that is already empty must work too.
    manager->ClearUpdateList();
    EXPECT_EQ(UpdateOrder(*manager), "");
    Append("ABCDE");
    manager->ClearUpdateList();
    EXPECT_EQ(UpdateOrder(*manager), "");
    // The emptied list alone would not show this: a byte left at 1 makes an object pass for a
    // member although no link leads to it.
    for (const auto& object : objects)
        EXPECT_EQ(manager->IsOnUpdateList(object.get()), 0) << object->Name;
    EXPECT_EQ(manager->IsOnUpdateList(nullptr), 0);
}

TEST_F(ObjectListsTest, FindAnswersTheMemberNearerTheFront)
{
    Append("ABC");
    // Two members get the same id, so the answer depends on position: B in ABC, then C once the
    // order is CAB.
    Get('B')->id = 500;
    Get('C')->id = 500;
    EXPECT_EQ(manager->FindInUpdateList(500), Get('B'));
    manager->MoveUpdateListMemberToFront(Get('C'));
    EXPECT_EQ(manager->FindInUpdateList(500), Get('C'));
    EXPECT_EQ(manager->FindInUpdateList(501), nullptr);
}

TEST_F(ObjectListsTest, MovesRelinkMembers)
{
    struct Case
    {
        const char* start;
        char member;
        char other;
        const char* expected;
    };
    // other 0: move to the front.
    const Case cases[] = {
        {"ABCD", 'A', 'D', "BCDA"}, {"ABCD", 'D', 'A', "ADBC"}, {"ABCD", 'B', 'C', "ACBD"},
        {"ABCD", 'C', 'B', "ABCD"}, {"ABCD", 'D', 0, "DABC"},   {"ABCD", 'A', 0, "ABCD"},
        {"ABCD", 'C', 0, "CABD"},   {"A", 'A', 0, "A"},
    };
    for (const Case& c : cases)
    {
        manager->ClearUpdateList();
        Append(c.start);
        CBaseObject* returned = c.other ? manager->MoveUpdateListMemberAfter(Get(c.member), Get(c.other))
                                        : manager->MoveUpdateListMemberToFront(Get(c.member));
        // Moves hand back the member they were given.
        EXPECT_EQ(returned, Get(c.member));
        EXPECT_EQ(UpdateOrder(*manager), c.expected) << c.start << " " << c.member << " " << c.other;
    }
}

TEST_F(ObjectListsTest, MovesOfNonMembersAreRefusedAndLogged)
{
    ConsoleLogCapture capture;
    Append("ABC");
    // The four refusals are a member not on the list, an anchor not on the list, a member behind
    // itself, and a move to the front of an object not on the list.
    manager->MoveUpdateListMemberAfter(Get('D'), Get('A'));
    manager->MoveUpdateListMemberAfter(Get('A'), Get('D'));
    manager->MoveUpdateListMemberAfter(Get('B'), Get('B'));
    manager->MoveUpdateListMemberToFront(Get('E'));
    EXPECT_EQ(UpdateOrder(*manager), "ABC");
    EXPECT_EQ(manager->IsOnUpdateList(Get('D')), 0);
    const std::string log = capture.ReadLogBody();
    size_t count = 0;
    // Searching on from one past the last hit counts each message once; one is expected for each
    // refused call.
    for (size_t at = log.find("Cannot move a member of the Update list"); at != std::string::npos;
         at = log.find("Cannot move a member of the Update list", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
}

TEST_F(ObjectListsTest, ListsAreIndependent)
{
    Append("AB");
    manager->AddToVisibleList(Get('B'));
    manager->AddToTemporaryList(Get('A'));
    manager->AddToLuaUpdateList(Get('C'));
    manager->AddToFadedList(Get('C'));
    // C is on two lists here, and one call has to take it off both.
    manager->RemoveFromAllLists(Get('C'));
    EXPECT_EQ(manager->LuaUpdate_first, nullptr);
    EXPECT_EQ(manager->Faded_first, nullptr);
    // Each list has its own links and membership byte, so B leaving the Update list stays on the
    // Visible one.
    manager->RemoveFromUpdateList(Get('B'));
    EXPECT_EQ(manager->Visible_first, Get('B'));
    EXPECT_EQ(manager->IsOnVisibleList(Get('B')), 1);
    EXPECT_EQ(manager->Temporary_first, Get('A'));
    EXPECT_EQ(UpdateOrder(*manager), "A");
}

TEST_F(ObjectListsTest, MemberClassesKeepTheirOwnLinks)
{
    auto hero = std::make_unique<CBaseCharacterObject>();
    auto guard = std::make_unique<CBaseCharacterObject>();
    AddToCharactersList(*manager, hero.get());
    AddToCharactersList(*manager, guard.get());
    // The hero is on two lists at once, so its destruction below has to relink both.
    AddToPlayerCharactersList(*manager, hero.get());
    EXPECT_EQ(FindInCharactersList(*manager, guard->id), guard.get());
    EXPECT_EQ(manager->PlayerCharacters_first, hero.get());
    // A dying character leaves its lists.
    hero.reset();
    EXPECT_EQ(manager->PlayerCharacters_first, nullptr);
    // The guard is now the sole member: first and last, with no link back to the freed hero.
    EXPECT_EQ(manager->Characters_first, guard.get());
    EXPECT_EQ(manager->Characters_last, guard.get());
    EXPECT_EQ(guard->Characters_prev, nullptr);

    auto effect = std::make_unique<CCombatEffect>();
    // Set by hand so that the lookup has a known key.
    effect->id = 9;
    SceneEffects(*manager).AddToCombatEffectsList(effect.get());
    EXPECT_EQ(SceneEffects(*manager).FindInCombatEffectsList(9), effect.get());
    effect.reset();
    EXPECT_EQ(SceneEffects(*manager).CombatEffects_first, nullptr);
}

TEST_F(ObjectListsTest, RemovingASoundStubRestartsTheOcclusionRound)
{
    CObjectSoundStub first(Get('A'));
    CObjectSoundStub second(Get('B'));
    manager->AddSoundStub(&first);
    manager->AddSoundStub(&second);
    // A repeated add is ignored; otherwise the single removal below would not leave the second
    // stub in front.
    manager->AddSoundStub(&first);
    EXPECT_EQ(manager->FindInSoundStubsList(second.GetSerial()), &second);
    manager->soundOcclusionCursor = &second;
    // The cursor stands on the other stub and is still reset, so a removal restarts the round
    // whichever stub leaves.
    manager->RemoveSoundStub(&first);
    EXPECT_EQ(manager->soundOcclusionCursor, nullptr);
    EXPECT_EQ(manager->SoundStubs_first, &second);
    manager->soundOcclusionCursor = &second;
    // This stub has already left the list, yet the call resets the cursor again.
    manager->RemoveSoundStub(&first);
    EXPECT_EQ(manager->soundOcclusionCursor, nullptr);
    manager->ClearSoundStubsList();
    // Clearing also resets the stub's own membership mark, not just the list's ends.
    EXPECT_EQ(second.IsOnSoundStubsList, 0);
}
