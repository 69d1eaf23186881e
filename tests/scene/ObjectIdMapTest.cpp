// CObjectIdMap: the walk by rising id with equal ids in the order they were filed,
// removal of one object among equal ids, lookups and the child forms.
#include <gtest/gtest.h>

#include "scene/BaseObject.h"
#include "scene/ObjectIdMap.h"

#include <memory>
#include <vector>

namespace objectidmaptest
{

// Checks an index that files objects by id and allows several objects under one id. The objects
// are built without a manager and given ids by hand, before Insert, which takes the id from the
// object itself. Two collectors record the order in which ForEach visits the ids or the objects,
// and the tests compare that with the expected order. The map is handed plain pointers while the
// tests keep ownership.
std::unique_ptr<CBaseObject> MakeObject(int32_t id)
{
    auto object = std::make_unique<CBaseObject>();
    object->id = id;
    return object;
}

// Appends the child by hand, setting both link directions and the parent, so that no manager is
// involved.
void AddChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}

std::vector<int32_t> Ids(const CObjectIdMap& map)
{
    std::vector<int32_t> ids;
    map.ForEach([&ids](int32_t id, CBaseObject*) { ids.push_back(id); });
    return ids;
}

// Tells apart objects that share an id, which the list of ids cannot.
std::vector<CBaseObject*> Objects(const CObjectIdMap& map)
{
    std::vector<CBaseObject*> objects;
    map.ForEach([&objects](int32_t, CBaseObject* object) { objects.push_back(object); });
    return objects;
}

} // namespace objectidmaptest

TEST(ObjectIdMapTest, InsertKeepsIdsSortedAndEqualIdsInFilingOrder)
{
    auto a = objectidmaptest::MakeObject(5);
    auto b = objectidmaptest::MakeObject(3);
    auto c = objectidmaptest::MakeObject(5);
    auto d = objectidmaptest::MakeObject(9);
    CObjectIdMap map;
    for (CBaseObject* object : {a.get(), b.get(), c.get(), d.get()})
        map.Insert(object);
    EXPECT_EQ(map.GetCount(), 4);
    EXPECT_EQ(objectidmaptest::Ids(map), (std::vector<int32_t>{3, 5, 5, 9}));
    EXPECT_EQ(objectidmaptest::Objects(map), (std::vector<CBaseObject*>{b.get(), a.get(), c.get(), d.get()}));
    EXPECT_EQ(map.Find(5), a.get()) << "the object filed first answers for a shared id";
    EXPECT_EQ(map.Find(3), b.get());
    EXPECT_EQ(map.Find(9), d.get());
    EXPECT_EQ(map.Find(4), nullptr);
    EXPECT_EQ(map.Find(10), nullptr);

    // Removal goes by object, not by id, so of the two with id 5 only this one leaves.
    map.Remove(a.get());
    EXPECT_EQ(objectidmaptest::Ids(map), (std::vector<int32_t>{3, 5, 9}));
    EXPECT_EQ(map.Find(5), c.get()) << "the other object with id 5 stays";
    map.Remove(a.get());
    EXPECT_EQ(map.GetCount(), 3) << "removing an absent object changes nothing";

    // Neither an id of -1 nor a null pointer is filed.
    auto unregistered = objectidmaptest::MakeObject(-1);
    map.Insert(unregistered.get());
    map.Insert(nullptr);
    EXPECT_EQ(map.GetCount(), 3);

    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.Find(3), nullptr);
}

TEST(ObjectIdMapTest, ChildFormsTakeDirectChildrenOnly)
{
    auto parent = objectidmaptest::MakeObject(10);
    auto first = objectidmaptest::MakeObject(30);
    auto second = objectidmaptest::MakeObject(20);
    auto grandchild = objectidmaptest::MakeObject(40);
    objectidmaptest::AddChild(*parent, *first);
    objectidmaptest::AddChild(*parent, *second);
    objectidmaptest::AddChild(*first, *grandchild);

    CObjectIdMap map;
    // The children hang in the order 30, 20 but are visited by id; 40 is a grandchild and stays
    // out.
    map.InsertWithChildren(parent.get());
    EXPECT_EQ(objectidmaptest::Ids(map), (std::vector<int32_t>{10, 20, 30}));

    auto other = objectidmaptest::MakeObject(20);
    map.Insert(other.get());
    // Removes the child with id 20 but not the unrelated object sharing that id.
    map.RemoveWithChildren(parent.get());
    EXPECT_EQ(objectidmaptest::Ids(map), (std::vector<int32_t>{20}));
    EXPECT_EQ(map.Find(20), other.get());
}
