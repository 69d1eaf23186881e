// CObjectSetIterator over the object-set manager's walks: the five starts, restarting,
// taking over, members that die, and a manager that goes before the iterator.
#include "scene/ObjectSetIterator.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace objectsetiteratortest
{
// The names answered, sorted: walks follow identity (address) order, not names.
std::string Drain(CObjectSetIterator& walk)
{
    std::string names;
    while (CBaseObject* object = walk.Next())
        names += object->Name;
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace objectsetiteratortest

using namespace objectsetiteratortest;

// Objects A to E under the root; sets "Lights" {A, B, C}, "Doors" {C, D} and "Empty".
class ObjectSetIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        for (char name = 'A'; name <= 'E'; ++name)
        {
            CBaseObject* object = new CBaseObject();
            object->Name[0] = name;
            manager->GetScene()->AddChild(object);
            objects[name - 'A'] = object;
        }
        CObjectSetManager& sets = *manager->objectSetManager;
        CObjectSet* lights = sets.CreateSet("Lights");
        CObjectSet* doors = sets.CreateSet("Doors");
        sets.CreateSet("Empty");
        for (char name : std::string("ABCA"))
            sets.AddObjectToSet(lights, Get(name), true);
        for (char name : std::string("CD"))
            sets.AddObjectToSet(doors, Get(name), true);
    }
    void TearDown() override
    {
        manager.reset();
        gObjectManager = m_savedManager;
    }

    CBaseObject* Get(char name) { return objects[name - 'A']; }
    // C's sets come in identity order: the index of "Doors" among them.
    int32_t CIndexOfDoors()
    {
        return Get('C')->GetObjectSet(0) == manager->objectSetManager->FindSet("Doors") ? 0 : 1;
    }

    std::unique_ptr<CObjectManager> manager;
    CBaseObject* objects[5] = {};

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(ObjectSetIteratorTest, TheFiveStartsWalkTheirMembers)
{
    struct Case
    {
        const char* label;
        std::unique_ptr<CObjectSetIterator> walk;
        const char* expected;
    };
    Case cases[] = {
        {"name", std::make_unique<CObjectSetIterator>("Lights"), "ABC"},
        {"names match case", std::make_unique<CObjectSetIterator>("lights"), ""},
        {"unknown name", std::make_unique<CObjectSetIterator>("Windows"), ""},
        {"index in name order", std::make_unique<CObjectSetIterator>(0), "CD"},
        {"index of the empty set", std::make_unique<CObjectSetIterator>(1), ""},
        {"index equal to the count", std::make_unique<CObjectSetIterator>(3), ""},
        {"index outside", std::make_unique<CObjectSetIterator>(7), ""},
        {"object shares", std::make_unique<CObjectSetIterator>(Get('C')), "ABD"},
        {"object without sets", std::make_unique<CObjectSetIterator>(Get('E')), ""},
        {"null object", std::make_unique<CObjectSetIterator>(static_cast<CBaseObject*>(nullptr)), ""},
        {"object, its sets by index", std::make_unique<CObjectSetIterator>(Get('C'), CIndexOfDoors()), "D"},
        {"object, no such set", std::make_unique<CObjectSetIterator>(Get('A'), 1), ""},
        {"object and name", std::make_unique<CObjectSetIterator>(Get('A'), "Doors"), "CD"},
        {"setless object and name", std::make_unique<CObjectSetIterator>(Get('E'), "Doors"), ""},
        {"empty", std::make_unique<CObjectSetIterator>(), ""},
    };
    for (Case& c : cases)
    {
        EXPECT_EQ(Drain(*c.walk), c.expected) << c.label;
        EXPECT_EQ(c.walk->Next(), nullptr) << c.label;
    }
}

// A walk over the members of several large overlapping sets answers each other member
// once, in the address order of the membership records (as every member list is kept).
TEST_F(ObjectSetIteratorTest, SharingWalkOverLargeSetsAnswersEachMemberOnceInRecordOrder)
{
    constexpr int32_t kObjects = 900;
    CObjectSetManager& sets = *manager->objectSetManager;
    std::vector<CBaseObject*> many;
    for (int32_t i = 0; i < kObjects; ++i)
    {
        many.push_back(new CBaseObject());
        manager->GetScene()->AddChild(many.back());
    }
    CBaseObject* center = Get('E');
    // Members 0-399, 300-699 and 600-899 plus every fifth one again.
    const int32_t ranges[][2] = {{0, 400}, {300, 700}, {600, kObjects}};
    for (int32_t s = 0; s < 3; ++s)
    {
        CObjectSet* set = sets.CreateSet(("large" + std::to_string(s)).c_str());
        sets.AddObjectToSet(set, center, true);
        for (int32_t i = ranges[s][0]; i < ranges[s][1]; ++i)
            sets.AddObjectToSet(set, many[size_t(i)], true);
        for (int32_t i = 0; i < kObjects; i += 5)
            sets.AddObjectToSet(set, many[size_t(i)], true);
    }
    std::vector<CBaseObject*> expected = many;
    std::sort(expected.begin(), expected.end(),
              [](const CBaseObject* a, const CBaseObject* b)
              { return std::less<const CObjectSetMembership*>()(a->objectSets, b->objectSets); });
    std::vector<CBaseObject*> walked;
    CObjectSetIterator walk(center);
    while (CBaseObject* object = walk.Next())
        walked.push_back(object);
    EXPECT_EQ(walked, expected);
}

TEST_F(ObjectSetIteratorTest, RestartTakeOverAndDyingMembers)
{
    CObjectSetIterator walk("Lights");
    EXPECT_NE(walk.Next(), nullptr);
    walk.Restart("Doors");
    EXPECT_EQ(Drain(walk), "CD");

    // The order of the walk, then a second walk that loses members on both sides of its
    // position: the one answered already and the one due next.
    std::vector<CBaseObject*> order;
    {
        CObjectSetIterator probe("Lights");
        while (CBaseObject* object = probe.Next())
            order.push_back(object);
    }
    ASSERT_EQ(order.size(), 3u);
    CObjectSetIterator first("Lights");
    EXPECT_EQ(first.Next(), order[0]);
    CObjectSetIterator second(std::move(first));
    EXPECT_TRUE(first.IsEmpty());
    EXPECT_EQ(first.Next(), nullptr);

    for (CBaseObject* dying : {order[0], order[1]})
    {
        manager->GetScene()->RemoveChild(dying);
        delete dying;
    }
    EXPECT_EQ(second.Next(), order[2]);
    EXPECT_EQ(second.Next(), nullptr);
    EXPECT_EQ(manager->objectSetManager->GetIterationCount(), 2);
}

TEST_F(ObjectSetIteratorTest, AnIteratorOutlivingItsSceneIsEmpty)
{
    CObjectSetIterator walk("Lights");
    manager.reset();
    EXPECT_TRUE(walk.IsEmpty());
    EXPECT_EQ(walk.Next(), nullptr);
    walk.Restart("Lights");
    EXPECT_TRUE(walk.IsEmpty());
}
