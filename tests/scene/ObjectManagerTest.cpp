// CObjectManager: construction and the clearing of a scene, the id and case-blind name
// indexes, renumbering, layers, the selection filter, room boxes, sectors, listeners and
// the small queries.
#include "scene/ObjectManager.h"

#include "characters/BaseCharacterObject.h"
#include "core/BoundingBox.h"
#include "effects/CombatEffect.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObject.h"
#include "scene/Scene.h"
#include "scene/TemplateManager.h"
#include "script/Bindings.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/script/ScriptHostFixture.h"
#include "world/PathObject.h"
#include "world/SceneWorld.h"
#include "world/Sector.h"
#include "world/TestBoxObject.h"
#include "world/TestBoxTemplate.h"
#include "world/WorldObjectLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace objectmanagertest
{

constexpr int32_t kSelect = 1;

std::string Lower(const char* text)
{
    std::string out(text);
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char
    // value, which plain char can hold.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts matches that do not overlap, since each search resumes just past the previous hit. The
// pattern must not be empty: an empty one is found at the same position again and the loop would
// not end.
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Counts how many of its kind died.
class DyingObject : public CBaseObject
{
public:
    // The counter is borrowed and written by the destructor, so it has to outlive the object.
    // Objects that stay in the scene until TearDown therefore use the fixture's counter, not a
    // local of the test body.
    explicit DyingObject(int* deaths) : m_deaths(deaths) {}
    ~DyingObject() override { ++*m_deaths; }
    // Records the id rather than a pointer, so the call order can be compared with plain numbers.
    void OnRenderingDeviceLost() override { order.push_back(id); }

    // Shared by all instances and kept between tests, so a test that reads it has to clear it
    // first.
    static std::vector<int32_t> order;

private:
    int* m_deaths;
};
std::vector<int32_t> DyingObject::order;

// The same death count for combat effects, which hang in the effects list and not in the object
// tree. The counter must outlive the effect here too.
class DyingEffect : public CCombatEffect
{
public:
    explicit DyingEffect(int* deaths) : m_deaths(deaths) {}
    ~DyingEffect() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// Keeps the two kinds of message apart: a whole-scene clear raises a count, a single death stores
// the pointer. Stored pointers may name dead objects, so they are for comparing only and must not
// be followed.
class RecordingListener : public IObjectDeletionListener
{
public:
    void OnAllObjectsDeleted() override { ++clears; }
    void OnObjectDeleted(CBaseObject* object) override { deleted.push_back(object); }

    int clears = 0;
    std::vector<CBaseObject*> deleted;
};

// A box with a fixed world box that records the point tests it is asked.
class ProbeBox : public CTestBoxObject
{
public:
    // The answer is the preset value whatever point is passed, so a test decides which box holds
    // the point and then reads from the count and the last flag how it was asked.
    bool IsInside(const CVector3&, bool flag) override
    {
        ++asked;
        lastFlag = flag;
        return inside;
    }
    // Reports the preset bounds wherever the object has been placed; SetPosition does not move
    // this box.
    void GetGlobalBoundingBox(CBoundingBox& box) override { box = bounds; }

    bool inside = false;
    bool lastFlag = false;
    int asked = 0;
    CBoundingBox bounds{CVector3(0, 0, 0), CVector3(1, 1, 1)};
};

// A path whose distance is set by the test, whatever point is measured from.
class DistancePath : public CPathObject
{
public:
    float Distance(const CVector3&) const override { return distanceValue; }
    float distanceValue = 0.0f;
};

} // namespace objectmanagertest

using namespace objectmanagertest;

// A fresh manager with its root for each test; objects hang in its tree, which owns them.
class ObjectManagerTest : public ::testing::Test
{
protected:
    // Constructing a manager publishes it in gObjectManager, so the old pointer is saved first.
    // The id counter is saved and restarted too, which keeps ids independent of the tests that ran
    // before.
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        m_savedNextId = gNextObjectID;
        gNextObjectID = 1;
        manager = new CObjectManager();
        manager->CreateRootObject();
    }
    // The pointer is restored only after the delete, because the destructor of the published
    // manager sets gObjectManager to null. A test that deletes the manager itself must set the
    // member to null, which turns this delete into a no-op.
    void TearDown() override
    {
        delete manager;
        gObjectManager = m_savedManager;
        gNextObjectID = m_savedNextId;
    }

    // Files the object under the parent (null: the root) and in the name index.
    template <typename T> T* Place(const char* name, CBaseObject* parent, T* object)
    {
        // The name has to be in place before the object is filed, as the index reads it from
        // there. The copy stops one byte short of the buffer and relies on the last byte already
        // being zero for names that fill it.
        std::strncpy(object->Name, name, sizeof(object->Name) - 1);
        (parent ? parent : manager->GetScene())->AddChild(object);
        // Filing can change the name: if an equal one is already indexed, the object comes back
        // renamed, so callers should not assume it still carries the name they passed.
        manager->AddToNameIndex(object);
        return object;
    }
    template <typename T = CBaseObject> T* Add(const char* name, CBaseObject* parent = nullptr)
    {
        return Place(name, parent, new T());
    }

    CObjectManager* manager = nullptr;
    // Outlives the scene, which the fixture clears after the test body.
    int deaths = 0;

private:
    CObjectManager* m_savedManager = nullptr;
    int32_t m_savedNextId = 1;
};

// The fixture has already built the manager and its root, so this reads their untouched state. The
// one starting layer has flag 2 on and flags 0 and 1 off, and the root is already in the id index
// under 0.
TEST_F(ObjectManagerTest, ConstructionPublishesTheManagerWithItsDefaults)
{
    EXPECT_EQ(gObjectManager, manager);
    ASSERT_NE(manager->GetScene(), nullptr);
    EXPECT_NE(dynamic_cast<CScene*>(manager->GetScene()), nullptr);
    EXPECT_EQ(manager->GetScene()->id, 0);
    EXPECT_STREQ(manager->GetScene()->Name, "#SCENE#");
    EXPECT_EQ(manager->FindObjectByID(0), manager->GetScene());
    EXPECT_EQ(manager->GetLayerCount(), 1);
    EXPECT_STREQ(manager->GetLayerName(0), "Default");
    EXPECT_EQ(manager->GetLayerFlag(0, 0), 0);
    EXPECT_EQ(manager->GetLayerFlag(0, 1), 0);
    EXPECT_EQ(manager->GetLayerFlag(0, 2), 1);
    EXPECT_EQ(manager->renderingEnabled, 1);
    EXPECT_FALSE(manager->IsNameIndexStale());
    EXPECT_EQ(SceneSectors(*manager), nullptr);
    EXPECT_NE(manager->worldPart, nullptr);
    EXPECT_NE(manager->objectSetManager, nullptr);
    EXPECT_NE(manager->occlusionCuller, nullptr);
    EXPECT_EQ(manager->dbl1.last, -1);
    for (const ObjectManagerSynchData& record : manager->synchData)
        EXPECT_EQ(record.flag, 0);
}

// The template manager must be published before the root is created, and the fixture's root was
// made without this one. Hence the manager is deleted and built again here. Taking a template must
// not cost the root its fixed id 0 or its name.
TEST_F(ObjectManagerTest, TheRootTakesTheBuiltInNullTemplate)
{
    CTemplateManager templates;
    templates.CreateBuiltInTemplates();
    CTemplateManager* const savedTemplates = gTemplateManager;
    gTemplateManager = &templates;
    delete manager;
    manager = new CObjectManager();
    manager->CreateRootObject();
    CBaseObject* root = manager->GetScene();
    ASSERT_NE(root->GetTemplate(), nullptr);
    EXPECT_EQ(root->GetTemplate(), templates.GetTemplate(templates.FindTemplateByName("Null")));
    EXPECT_EQ(root->id, 0);
    EXPECT_STREQ(root->Name, "#SCENE#");
    // The scene goes before the template it holds.
    delete manager;
    // Keeps TearDown from deleting the manager a second time.
    manager = nullptr;
    gTemplateManager = savedTemplates;
}

// The manager is deleted inside the body, so local counters and a local listener are still alive
// when the teardown reaches them. The nested child counts as well, giving two object deaths, while
// the listener hears of one clear.
TEST_F(ObjectManagerTest, DestructorClearsTheSceneAndLogsItsTiming)
{
    ConsoleLogCapture capture;
    int objectDeaths = 0;
    int effectDeaths = 0;
    CBaseObject* parent = Place("Parent", nullptr, new DyingObject(&objectDeaths));
    Place("Child", parent, new DyingObject(&objectDeaths));
    SceneEffects(*manager).AddToCombatEffectsList(new DyingEffect(&effectDeaths));
    SceneEffects(*manager).AddToCombatEffectsList(new DyingEffect(&effectDeaths));
    RecordingListener listener;
    manager->RegisterDeletionListener(&listener);

    delete manager;
    manager = nullptr;

    EXPECT_EQ(gObjectManager, nullptr);
    EXPECT_EQ(objectDeaths, 2);
    EXPECT_EQ(effectDeaths, 2);
    EXPECT_EQ(listener.clears, 1);
    const std::string log = capture.ReadLogBody();
    for (const char* label :
         {"Removing effects = ", "Removing gsc = ", "Removing sectors = ", "Removing scene objects = "})
    {
        // The search for the seconds starts at the label, so a timing logged before it cannot
        // satisfy the check.
        const size_t at = log.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_NE(log.find(" sec.", at), std::string::npos) << label;
    }
}

// Covers ids that are filed, ids that nobody has, and the id -1, which an object can carry without
// being filed under it.
TEST_F(ObjectManagerTest, IdIndexFindsFiledObjectsOnly)
{
    CBaseObject* a = Add("A");
    CBaseObject* b = Add("B");
    // An object takes its id from this counter when it is built, so the next one gets -1 and stays
    // out of the index. The counter is then moved to 100 so that later objects get ordinary ids
    // again.
    gNextObjectID = -1;
    CBaseObject* unregistered = Add("Unregistered");
    gNextObjectID = 100;

    struct Case
    {
        int32_t id;
        CBaseObject* expected;
    };
    const Case cases[] = {{-1, nullptr}, {0, manager->GetScene()}, {a->id, a}, {b->id, b}, {12345, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(manager->FindObjectByID(c.id), c.expected) << c.id;
    EXPECT_EQ(unregistered->id, -1);

    b->SetID(77);
    EXPECT_EQ(manager->FindObjectByID(77), b);
    // Only the index entry goes; the object stays in the tree with its id, and the other entries
    // still answer.
    manager->RemoveFromIdIndex(b);
    EXPECT_EQ(manager->FindObjectByID(77), nullptr);
    EXPECT_EQ(manager->FindObjectByID(a->id), a);
}

// A name must match in full, so neither the prefix "Bo" nor the longer "Boxes" finds "Box". The
// two long names differ only in their last character, which would expose an index that compared
// shortened names. Empty and null queries give null here, where no object is nameless.
TEST_F(ObjectManagerTest, FindObjectByNameIgnoresCase)
{
    CBaseObject* box = Add("Box");
    CBaseObject* longA = Add("A_very_long_object_name_number_1");
    CBaseObject* longB = Add("A_very_long_object_name_number_2");
    struct Case
    {
        const char* name;
        CBaseObject* expected;
    };
    const Case cases[] = {{"Box", box},
                          {"bOX", box},
                          {"BOX", box},
                          {"Bo", nullptr},
                          {"Boxes", nullptr},
                          {"a_VERY_long_object_name_number_1", longA},
                          {"A_very_long_object_name_number_2", longB},
                          {"A_very_long_object_name_number_", nullptr},
                          {"", nullptr},
                          {nullptr, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(manager->FindObjectByName(c.name), c.expected) << (c.name ? c.name : "(null)");
}

// The object filed first keeps its name and the newcomer is renamed. The new name is built from
// the spelling already in the index, so "crate" becomes "Crate-0" and not "crate-0", while the log
// line quotes the newcomer's own spelling first.
TEST_F(ObjectManagerTest, AddingAClashingNameRenamesWithALogLine)
{
    ConsoleLogCapture capture;
    CBaseObject* first = Add("Crate");
    CBaseObject* second = Add("crate");
    EXPECT_STREQ(first->Name, "Crate");
    EXPECT_STREQ(second->Name, "Crate-0");
    EXPECT_EQ(manager->FindObjectByName("crate-0"), second);
    EXPECT_NE(capture.ReadLogBody().find("Object named crate already exists! Renaming to Crate-0"),
              std::string::npos);

    // Re-filing drops the entry of the old name.
    second->Rename("Barrel");
    EXPECT_EQ(manager->FindObjectByName("Crate-0"), nullptr);
    EXPECT_EQ(manager->FindObjectByName("barrel"), second);
    manager->RemoveFromNameIndex(second);
    EXPECT_EQ(manager->FindObjectByName("Barrel"), nullptr);
    // A name changed in place is not answered under the name it was filed with.
    std::strcpy(first->Name, "Cask");
    EXPECT_EQ(manager->FindObjectByName("Crate"), nullptr);
    std::strcpy(first->Name, "Crate");
    EXPECT_EQ(manager->FindObjectByName("Crate"), first);
}

// With the index stale, the objects can be added under equal names without being renamed at once,
// which leaves all the clashes for the rebuild. The names are compared lowercased and sorted
// because the test does not fix which of the equal objects keeps the plain name.
TEST_F(ObjectManagerTest, RebuildKeepsOneOfEqualNamesAndRenamesTheRest)
{
    ConsoleLogCapture capture;
    manager->InvalidateNameIndex();
    EXPECT_TRUE(manager->IsNameIndexStale());
    CBaseObject* objects[] = {Add("Box"), Add("box"), Add("BOX"), Add("Other"), Add(""), Add("")};
    // A stale index neither files nor answers.
    EXPECT_EQ(manager->FindObjectByName("Other"), nullptr);

    manager->RebuildNameIndex();

    EXPECT_FALSE(manager->IsNameIndexStale());
    std::vector<std::string> names;
    for (CBaseObject* object : objects)
    {
        names.push_back(Lower(object->Name));
        // Each object must be found under its final name. That includes the one left nameless: an
        // empty query does answer once such an object is filed.
        EXPECT_EQ(manager->FindObjectByName(object->Name), object) << object->Name;
    }
    std::sort(names.begin(), names.end());
    // Nameless objects are equal names too: the later ones are numbered.
    EXPECT_EQ(names, (std::vector<std::string>{"", "-0", "box", "box-0", "box-1", "other"}));
    // Two of the three boxes and one of the two nameless objects are renamed, which makes three
    // log lines.
    EXPECT_EQ(CountOf(capture.ReadLogBody(), "already exists! Renaming to"), 3u);
    EXPECT_EQ(manager->FindObjectByName("#scene#"), manager->GetScene());
}

// Starting at 40 keeps the old ids clear of the new ones, so a leftover old id cannot pass for a
// new one. The walk goes root 0, A 1, its child B 2, then C 3, and leaves the counter at 4.
TEST_F(ObjectManagerTest, RenumberGivesDepthFirstIdsAndKeepsOptimizedSources)
{
    gNextObjectID = 40;
    CBaseObject* a = Add("A");
    CBaseObject* b = Add("B", a);
    CBaseObject* c = Add("C");
    // These links are stored as ids, not pointers, so renumbering has to translate them: B's link
    // follows C to 3 and C's follows A to 1. The 999 names no object, and such a link becomes 0.
    b->Optimized_source = c->id;
    c->Optimized_source = a->id;
    a->Optimized_source = 999;

    manager->RenumberObjectIDs();

    EXPECT_EQ(manager->GetScene()->id, 0);
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(b->id, 2);
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(b->Optimized_source, 3);
    EXPECT_EQ(c->Optimized_source, 1);
    EXPECT_EQ(a->Optimized_source, 0);
    EXPECT_EQ(gNextObjectID, 4);
    for (CBaseObject* object : {manager->GetScene(), a, b, c})
        EXPECT_EQ(manager->FindObjectByID(object->id), object);
    EXPECT_EQ(manager->FindObjectByID(40), nullptr);
    EXPECT_EQ(SceneFreeSpaceMap(*manager).renumberCount, 1);
}

// The id 500 on the nested B gives 501, and the call also writes that value to the global counter,
// so it is more than a query.
TEST_F(ObjectManagerTest, NextFreeIdAndPointerValidity)
{
    CBaseObject* a = Add("A");
    CBaseObject* b = Add("B", a);
    b->SetID(500);
    EXPECT_EQ(manager->NextFreeObjectID(), 501);
    EXPECT_EQ(gNextObjectID, 501);

    // A live object that was not put in the scene. It must count as invalid, since the check asks
    // whether the manager's scene holds the pointer and not whether the memory is alive.
    CBaseObject outside;
    EXPECT_FALSE(manager->IsObjectPointerValid(nullptr));
    EXPECT_TRUE(manager->IsObjectPointerValid(manager->GetScene()));
    EXPECT_TRUE(manager->IsObjectPointerValid(b));
    EXPECT_FALSE(manager->IsObjectPointerValid(&outside));
}

// Adding a layer returns its index. A layer with an empty name still takes an index, but its name
// reads as null, just as for an index out of range.
TEST_F(ObjectManagerTest, LayersStoreFlagsAndRemovalMovesObjectsDown)
{
    EXPECT_EQ(manager->AddLayer("Walls"), 1);
    EXPECT_EQ(manager->AddLayer(""), 2);
    EXPECT_EQ(manager->GetLayerName(2), nullptr);
    EXPECT_EQ(manager->GetLayerName(7), nullptr);
    EXPECT_EQ(manager->GetLayerFlag(1, 2), 1);
    manager->SetLayerFlag(1, 1, true);
    // Flag 2 reads back inverted: it starts as 1, and setting it to true makes it 0. Flag 1 just
    // above reads back as it was set.
    manager->SetLayerFlag(1, 2, true);
    EXPECT_EQ(manager->GetLayerFlag(1, 1), 1);
    EXPECT_EQ(manager->GetLayerFlag(1, 2), 0);
    // Setting a flag on a layer that does not exist is ignored and adds none, so reads outside 0
    // to 2 still give 0.
    manager->SetLayerFlag(9, 0, true);
    for (int32_t outside : {-1, 3, 100})
        EXPECT_EQ(manager->GetLayerFlag(outside, 0), 0) << outside;

    CBaseObject* onZero = Add("Zero");
    CBaseObject* onOne = Add("One");
    CBaseObject* onTwo = Add("Two", onOne);
    onOne->Layer = 1;
    onTwo->Layer = 2;
    // Objects on the removed layer fall back to layer 0 and those above it move down by one,
    // nested ones included: Two goes from 2 to 1. The flags move along, so layer 1 then shows the
    // untouched flag 2 of the former layer 2, not the 0 of the removed one.
    manager->RemoveLayer(1);
    EXPECT_EQ(manager->GetLayerCount(), 2);
    EXPECT_EQ(onZero->Layer, 0);
    EXPECT_EQ(onOne->Layer, 0);
    EXPECT_EQ(onTwo->Layer, 1);
    EXPECT_EQ(manager->GetLayerFlag(1, 2), 1);

    ConsoleLogCapture capture;
    manager->RemoveLayer(5);
    EXPECT_EQ(manager->GetLayerCount(), 2);
    EXPECT_NE(capture.ReadLogBody().find("Cannot remove layer 5"), std::string::npos);
}

// An object is filtered out if its type bit is in the mask or, for test boxes, if the switch for
// its kind is on. The first switch takes boxes whose Sector_box is 0, the second takes the others.
// Either works without the type bit, as the last row shows with a mask that names only lights.
TEST_F(ObjectManagerTest, SelectionFilterByTypeAndBoxKind)
{
    CBaseObject* mesh = Add("Mesh");
    mesh->typeBits = TYPE_MESH;
    auto* kindZero = Add<CTestBoxObject>("KindZero");
    auto* kindOne = Add<CTestBoxObject>("KindOne");
    kindOne->Sector_box = 1;

    struct Case
    {
        uint32_t mask;
        bool zeroBoxes;
        bool otherBoxes;
        bool mesh;
        bool kindZero;
        bool kindOne;
    };
    const Case cases[] = {
        {0, false, false, false, false, false},
        {TYPE_MESH, false, false, true, false, false},
        {TYPE_TEST_BOX, false, false, false, true, true},
        {0, true, false, false, true, false},
        {0, false, true, false, false, true},
        {TYPE_LIGHT, true, true, false, true, true},
    };
    for (const Case& c : cases)
    {
        // Each call replaces the whole filter; otherwise the mesh bit of the second row would
        // still hide the mesh in the third.
        manager->SetSelectionFilter(c.mask, c.zeroBoxes, c.otherBoxes);
        EXPECT_EQ(manager->IsFilteredOut(mesh), c.mesh) << c.mask << c.zeroBoxes << c.otherBoxes;
        EXPECT_EQ(manager->IsFilteredOut(kindZero), c.kindZero) << c.mask << c.zeroBoxes << c.otherBoxes;
        EXPECT_EQ(manager->IsFilteredOut(kindOne), c.kindOne) << c.mask << c.zeroBoxes << c.otherBoxes;
        EXPECT_FALSE(manager->IsFilteredOut(nullptr));
    }
}

// The search starts from the boxes filed in the grid cell of the point and considers only those
// whose template is marked as a room box. The flag decides whether the room itself or its top box
// is asked.
TEST_F(ObjectManagerTest, RoomBoxSearchAsksEachBoxOnce)
{
    CTestBoxTemplate roomTemplate(3, "Room", nullptr);
    roomTemplate.Is_room_box = 1;
    CTestBoxTemplate plainTemplate(4, "Plain", nullptr);
    const CVector3 point(100.0f, 0.0f, 100.0f);
    const CBoundingBox around(CVector3(50, -10, 50), CVector3(150, 10, 150));
    auto makeBox = [&](const char* name, CTestBoxTemplate* boxTemplate)
    {
        auto* box = Add<ProbeBox>(name);
        box->MakeDefaultName(boxTemplate);
        std::strncpy(box->Name, name, sizeof(box->Name) - 1);
        // The grid files a new object by its own global box.
        box->SetPosition(point.x, point.y, point.z);
        box->UpdateLocation(1, 1);
        // Files the box a second time under an area that covers the point. Its own bounds are the
        // unit cube at the origin and would not put it there.
        manager->InsertObjectIntoGrid(box, around);
        return box;
    };
    ProbeBox* shared = makeBox("Shared", &plainTemplate);
    ProbeBox* roomA = makeBox("RoomA", &roomTemplate);
    ProbeBox* roomB = makeBox("RoomB", &roomTemplate);
    ProbeBox* plain = makeBox("Plain", &plainTemplate);
    // Both rooms lead to the same top box, so a search that did not remember whom it had asked
    // would ask that box twice.
    roomA->SetTopTestBox(shared);
    roomB->SetTopTestBox(shared);
    // Put on the temporary list before the search to show that the search leaves that list empty
    // and resets the member's mark. Callers cannot keep their own entries there across this call.
    CBaseObject* bystander = Add("Bystander");
    manager->AddToTemporaryList(bystander);

    // Flag false: both rooms stand for the shared box, which is asked once (flag inverted).
    EXPECT_EQ(manager->FindRoomBoxAtPoint(point, false), nullptr);
    EXPECT_EQ(shared->asked, 1);
    EXPECT_TRUE(shared->lastFlag);
    EXPECT_EQ(roomA->asked + roomB->asked + plain->asked, 0);
    EXPECT_EQ(manager->Temporary_first, nullptr);
    EXPECT_EQ(bystander->IsOnTemporaryList, 0);

    // Flag true: the rooms are asked themselves; the first that holds the point answers.
    roomB->inside = true;
    EXPECT_EQ(manager->FindRoomBoxAtPoint(point, true), roomB);
    EXPECT_EQ(roomA->asked, 1);
    EXPECT_FALSE(roomA->lastFlag);
    EXPECT_EQ(plain->asked, 0);
    EXPECT_EQ(manager->Temporary_first, nullptr);

    // Truncation toward zero puts x = -5 in column 0; x = -200 lies off the map.
    for (const CVector3& outside : {CVector3(-200.0f, 0.0f, 10.0f), CVector3(10.0f, 0.0f, 1.0e7f)})
        EXPECT_EQ(manager->FindRoomBoxAtPoint(outside, true), nullptr);
    // The templates go before the boxes that hold them.
    delete manager;
    manager = nullptr;
}

// Sectors come from the boxes on the sector box list, one per box and in list order. The first
// spans x 0 to 1 and the second x 2 to 3, so they do not touch and the first build succeeds.
TEST_F(ObjectManagerTest, SectorsFileObjectsAndOverlappingBoxesLeaveNone)
{
    auto* first = Add<ProbeBox>("First");
    auto* second = Add<ProbeBox>("Second");
    second->bounds = CBoundingBox(CVector3(2, 0, 0), CVector3(3, 1, 1));
    WorldObjectLists(*manager).AddToSectorBoxesList(first);
    WorldObjectLists(*manager).AddToSectorBoxesList(second);

    manager->BuildSectors(false);
    ASSERT_NE(SceneSectors(*manager), nullptr);
    EXPECT_EQ(SceneSectors(*manager)->GetOwner(), first);
    ASSERT_NE(SceneSectors(*manager)->GetNext(), nullptr);
    EXPECT_EQ(SceneSectors(*manager)->GetNext()->GetOwner(), second);
    EXPECT_EQ(first->sector, SceneSectors(*manager));
    EXPECT_EQ(CSector::FindSectorAt(SceneSectors(*manager), CVector3(2.5f, 0.5f, 0.5f))->GetOwner(), second);

    // Placed objects are filed in the sectors their box overlaps, and leave them again.
    auto* mover = Add<ProbeBox>("Mover");
    mover->bounds = CBoundingBox(CVector3(2.2f, 0, 0), CVector3(2.4f, 1, 1));
    // Find gives an index, so 0 means the first entry and -1 means absent. The mover starts at x
    // 2.2, which is within the first sector's reach of 1 + 5 = 6, so both sectors take it.
    manager->UpdateObjectPlacement(mover, mover->bounds);
    CSector* secondSector = SceneSectors(*manager)->GetNext();
    EXPECT_EQ(secondSector->GetObjects().Find(mover), 0);
    // Sectors take what lies within 5 units of their box.
    EXPECT_EQ(SceneSectors(*manager)->GetObjects().Find(mover), 0);
    mover->bounds = CBoundingBox(CVector3(7.2f, 0, 0), CVector3(7.4f, 1, 1));
    // Now the mover starts at x 7.2, beyond the first sector's reach of 6 but within the second's
    // of 3 + 5 = 8. Placing it again must therefore drop it from the first sector and keep it in
    // the second.
    manager->UpdateObjectPlacement(mover, mover->bounds);
    EXPECT_EQ(SceneSectors(*manager)->GetObjects().Find(mover), -1);
    EXPECT_EQ(secondSector->GetObjects().Find(mover), 0);
    EXPECT_NE(SceneTerrain(*manager).FindGridCell(0, 0)->objects.Find(mover), -1);
    // Despite its name this also takes the object out of the sectors, and it resets the object's
    // own record of its grid cells.
    manager->RemoveObjectFromGrid(mover);
    EXPECT_EQ(secondSector->GetObjects().GetCount(), 0);
    EXPECT_EQ(SceneTerrain(*manager).FindGridCell(0, 0)->objects.Find(mover), -1);
    EXPECT_EQ(mover->gridCells[0], -1);

    ConsoleLogCapture capture;
    auto* third = Add<ProbeBox>("Third");
    // Spans x 0.5 to 2.5 and so cuts into both other boxes, yet the log is expected to report one
    // overlap only. A failed build leaves no sectors at all, the earlier ones included, and clears
    // the boxes' sector pointers.
    third->bounds = CBoundingBox(CVector3(0.5f, 0.5f, 0.5f), CVector3(2.5f, 2, 2));
    WorldObjectLists(*manager).AddToSectorBoxesList(third);
    manager->BuildSectors(false);
    EXPECT_EQ(SceneSectors(*manager), nullptr);
    EXPECT_EQ(first->sector, nullptr);
    const std::string log = capture.ReadLogBody();
    EXPECT_EQ(CountOf(log, "Detected overlapping sectors"), 1u);
    EXPECT_EQ(CountOf(log, "Error compiling sectors"), 1u);
    EXPECT_EQ(first->overlapMark, 1);
    EXPECT_EQ(third->overlapMark, 1);
    EXPECT_NE(log.find("Detected overlapping sectors (Third)"), std::string::npos);
}

// Registering returns the number of listeners after a success, and 0 for null or for one already
// registered.
TEST_F(ObjectManagerTest, DeletionListenersRegisterOnceAndHearOfDyingObjects)
{
    RecordingListener first;
    RecordingListener second;
    EXPECT_EQ(manager->RegisterDeletionListener(nullptr), 0);
    EXPECT_EQ(manager->RegisterDeletionListener(&first), 1);
    EXPECT_EQ(manager->RegisterDeletionListener(&second), 2);
    EXPECT_EQ(manager->RegisterDeletionListener(&first), 0);

    CBaseObject* doomed = Add("Doomed");
    // The object is detached before it is deleted, so the tree does not keep a pointer to it.
    // Afterwards the pointer serves only for comparing addresses.
    manager->GetScene()->RemoveChild(doomed);
    delete doomed;
    EXPECT_EQ(first.deleted, (std::vector<CBaseObject*>{doomed}));
    EXPECT_EQ(second.deleted.size(), 1u);

    manager->UnregisterDeletionListener(&first);
    // A null object stands for the whole scene, so listeners get the clear message and not a
    // single deletion.
    manager->NotifyDeletionListeners(nullptr);
    EXPECT_EQ(first.clears, 0);
    EXPECT_EQ(second.clears, 1);
    // The listener is local and dies before TearDown deletes the manager, which would otherwise
    // notify it while clearing the scene.
    manager->UnregisterDeletionListener(&second);
}

TEST_F(ObjectManagerTest, DeviceLossReachesUpdateMembersInListOrder)
{
    DyingObject::order.clear();
    auto* a = Place("A", nullptr, new DyingObject(&deaths));
    auto* b = Place("B", nullptr, new DyingObject(&deaths));
    Place("NotUpdated", nullptr, new DyingObject(&deaths));
    // B is added before A, the reverse of their order in the tree, so the expected order can only
    // come from the update list. The third object is not on that list and must not be called.
    manager->AddToUpdateList(b);
    manager->AddToUpdateList(a);
    manager->NotifyDeviceLost();
    EXPECT_EQ(DyingObject::order, (std::vector<int32_t>{b->id, a->id}));
}

// Slots from 0 up wrap around the eight records: 9 lands in record 1 and 15 in record 7. The tick
// values differ per row, so a write to the wrong record would show.
TEST_F(ObjectManagerTest, SynchDataIndexWrapsModuloEight)
{
    struct Case
    {
        int32_t index;
        int32_t record;
    };
    const Case cases[] = {{0, 0}, {9, 1}, {15, 7}};
    for (const Case& c : cases)
    {
        manager->SetSynchData(c.index, CGameTime::FromTicks(1000 + c.index), 2.5f, true);
        EXPECT_EQ(manager->synchData[c.record].time, CGameTime::FromTicks(1000 + c.index)) << c.index;
        EXPECT_EQ(manager->synchData[c.record].flag, 1) << c.index;
    }
    // A negative slot names none: nothing changes.
    for (int32_t index : {-1, -8})
    {
        // The remainder alone would not be enough of a guard: -8 % 8 is 0 and would overwrite
        // record 0, while -1 % 8 is -1 in C++ and would fall outside the array.
        manager->SetSynchData(index, CGameTime::FromTicks(5), 9.0f, false);
        for (const ObjectManagerSynchData& record : manager->synchData)
            EXPECT_NE(record.time, CGameTime::FromTicks(5)) << index;
    }
}

// With an empty class the smallest distance wins, and of the two paths at 5 the one listed first
// is returned. A class narrows the choice before distance counts, so "Road" gives the path at 50.
// A null object gives null.
TEST_F(ObjectManagerTest, NearestPathAndCharacterByClass)
{
    CBaseObject* walker = Add("Walker");
    auto* far = Add<DistancePath>("Far");
    auto* nearA = Add<DistancePath>("NearA");
    auto* nearB = Add<DistancePath>("NearB");
    far->distanceValue = 50.0f;
    nearA->distanceValue = 5.0f;
    nearB->distanceValue = 5.0f;
    // Class names are stored with a space on either side, while the queries pass the bare word.
    CTextProperty::AssignText(far->CurrentClass, " Road ");
    for (DistancePath* path : {far, nearA, nearB})
        WorldObjectLists(*manager).AddToPathsList(path);
    EXPECT_EQ(manager->GetNearestPath(walker, ""), nearA);
    EXPECT_EQ(manager->GetNearestPath(walker, "Road"), far);
    EXPECT_EQ(manager->GetNearestPath(walker, "River"), nullptr);
    EXPECT_EQ(manager->GetNearestPath(nullptr, ""), nullptr);

    auto* excluded = Add<CBaseCharacterObject>("Excluded");
    auto* guard = Add<CBaseCharacterObject>("Guard");
    // This character has the same class and is listed first, so the search returns the guard only
    // if it honours this mark.
    excluded->excluded = 1;
    CTextProperty::AssignText(excluded->CurrentClass, " Guard ");
    CTextProperty::AssignText(guard->CurrentClass, " Guard ");
    AddToCharactersList(*manager, excluded);
    AddToCharactersList(*manager, guard);
    EXPECT_EQ(FindCharacterByClass(*manager, "Guard"), guard);
    EXPECT_EQ(FindCharacterByClass(*manager, "-Guard"), nullptr);
}

// B is a child of A, but A stands at the origin, so the distance is the 3-4-5 triangle's 5 whether
// positions are relative or not. A null object gives 0. SelectAll reaches nested objects but
// leaves the root unselected.
TEST_F(ObjectManagerTest, DistanceAndSelectAll)
{
    CBaseObject* a = Add("A");
    CBaseObject* b = Add("B", a);
    a->SetPosition(CVector3(0.0f, 0.0f, 0.0f));
    b->SetPosition(CVector3(3.0f, 4.0f, 0.0f));
    EXPECT_FLOAT_EQ(manager->distance(a, b), 5.0f);
    EXPECT_FLOAT_EQ(manager->distance(a, nullptr), 0.0f);

    manager->SelectAll(kSelect);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(manager->GetScene()->IsSelected());
}

// The returned pointer is not deleted here, because the effect stays on the manager's list, where
// it is the first entry.
TEST_F(ObjectManagerTest, SpecialEffectsBelongToTheirList)
{
    CSpecialEffect* effect =
        SceneEffects(*manager).StartSpecialEffect("Smoke", 1.0f, 2.0f, "", CVector3(1, 2, 3));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(SceneEffects(*manager).SpecialEffects_first, effect);
    EXPECT_EQ(SceneEffects(*manager).IsOnSpecialEffectsList(effect), 1);
}

// The script host against the manager's own teardown.
class ObjectManagerScriptTest : public ScriptHostFixture
{
};

// A Lua global can outlive the C++ object it wraps. Using it after the delete must raise a Lua
// error rather than reach the dead manager.
TEST_F(ObjectManagerScriptTest, ScriptsHoldingADeletedManagerGetAnInvalidSelf)
{
    auto* doomed = new CObjectManager();
    // Constructing the second manager published it, so the fixture's own is put back. Deleting a
    // manager that is not the published one must then leave gObjectManager alone.
    gObjectManager = &manager;
    BindingPushUserType(L(), doomed, "CObjectManager");
    lua_setglobal(L(), "doomed");
    // Shows that the call works while the manager lives. This manager was given no root, so id 0
    // finds nothing and the result is nil, not an error.
    Run("before = tostring(doomed:FindObjectByID(0))");
    EXPECT_EQ(GlobalText("before"), "nil");

    delete doomed;
    EXPECT_EQ(gObjectManager, &manager);
    const int top = lua_gettop(L());
    ASSERT_NE(luaL_dostring(L(), "return doomed:FindObjectByID(0)"), 0);
    // lua_tostring gives null for a value that is neither string nor number, and std::string must
    // not be built from null. The text is copied before the stack is reset, because Lua may free
    // it once it is popped.
    const std::string message = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
    lua_settop(L(), top);
    EXPECT_NE(message.find("invalid 'self'"), std::string::npos) << message;
}
