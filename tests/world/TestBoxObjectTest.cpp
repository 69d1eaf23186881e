// Test boxes: strict inside tests through nested boxes, soft-edge factors, relative
// vectors, activation counts, the occupant pass with its "OnEnter"/"OnExit" events, the
// self-clearing entries, battle sets, room lookups reaching sound stubs, and the savegame
// chunks.
#include "script/ScriptHostFixture.h"

#include "files/ChunkSaver.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectSetManager.h"
#include "scene/SceneLoader.h"
#include "scenesound/ObjectSoundStub.h"
#include "sound/SoundStub.h"
#include "tests/files/ChunkBytes.h"
#include "world/CollisionFilters.h"
#include "world/DeferredScriptCalls.h"
#include "world/FreeSpaceMap.h"
#include "world/PhysicsWorld.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Sector.h"
#include "world/TestBoxObject.h"
#include "world/TestBoxTemplate.h"
#include "world/TestSphereObject.h"
#include "world/WorldObjectLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Drives test boxes through their public calls and compares the results with hand-worked geometry,
// list membership and script events. SetUp gives every object Lua handlers that append to one
// events table, which Events() reads back, so a test sees both which events were sent and in what
// order. Make hangs objects in the scene tree and remembers those placed directly under the root,
// because TearDown has to delete them while the script host still runs. A test that deletes such
// an object itself must Disown it first. Boxes start at 20 x 10 x 20, so most coordinates below
// are chosen around faces at 10, 5 and 10 from the centre.
class TestBoxObjectTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        // The resolver is shared by the whole process, so the previous one is kept here before
        // ours is installed, and TearDown puts it back.
        m_savedResolver = ChunkSaver::GetObjectResolver();
        InstallChunkObjectResolver();
        root.typeBits |= TYPE_SCENE;
        gPhysicsWorld.SetInCallback(false);
        // Each event appends "<receiver>:<event>:<object>".
        Run("events = {} "
            "function CBaseObject:OnEnter(o) events[#events + 1] = self.Name .. ':enter:' .. o.Name end "
            "function CBaseObject:OnExit(o) events[#events + 1] = self.Name .. ':exit:' .. o.Name end");
    }

    // The order matters: objects go first, then the deferred script calls are flushed, and the
    // script host is torn down last because deleting an object can still send events to it.
    void TearDown() override
    {
        // Children go with their parents.
        while (!m_owned.empty())
        {
            CBaseObject* object = m_owned.back();
            // Taken off the list before the delete, so the list holds no dangling pointer while
            // the destructor runs.
            m_owned.pop_back();
            delete object;
        }
        gDeferredScriptCalls.Flush();
        ChunkSaver::SetObjectResolver(m_savedResolver);
        ScriptHostFixture::TearDown();
    }

    // Gives the object its ID and name before it joins the tree, and cuts a long name to the size
    // of Name. Only objects without a parent enter m_owned; a child listed there as well would be
    // deleted twice.
    template <typename T = CBaseObject> T* Make(int32_t id, const char* name, CBaseObject* parent = nullptr)
    {
        T* object = new T();
        object->SetID(id);
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
        if (parent)
        {
            parent->AddChild(object);
        }
        else
        {
            root.AddChild(object);
            m_owned.push_back(object);
        }
        object->UpdateLocation(1, 1);
        return object;
    }

    CTestBoxObject* Box(int32_t id, const char* name, CBaseObject* parent = nullptr,
                        CVector3 at = CVector3(0, 0, 0))
    {
        auto* box = Make<CTestBoxObject>(id, name, parent);
        box->SetPosition(at.x, at.y, at.z);
        return box;
    }

    // Copies the Lua table out one entry at a time through the globals n and e, counting from 1 as
    // Lua does. The table is not emptied, so each call returns everything sent since SetUp and
    // later expectations repeat the earlier events.
    std::vector<std::string> Events()
    {
        std::vector<std::string> out;
        Run("n = #events");
        const int n = std::stoi(GlobalText("n"));
        for (int i = 1; i <= n; ++i)
        {
            Run("e = events[" + std::to_string(i) + "]");
            out.push_back(GlobalText("e"));
        }
        return out;
    }

    // Forget a box taken out of the tree by hand.
    void Disown(CBaseObject* object) { std::erase(m_owned, object); }

    // The objects directly under the root that TearDown deletes, newest first. An object a test
    // has deleted must not remain here.
    std::vector<CBaseObject*> m_owned;
    const IChunkObjectResolver* m_savedResolver = nullptr;
    // Templates outlive the objects made from them.
    CTestBoxTemplate roomTemplate{8, "Room", nullptr};
    CTestBoxTemplate gateTemplate{9, "Gate", nullptr};
};

// Checks a box's own strict bounds, the union with its integrated children, and the difference
// between asking the top box and asking the box alone.
TEST_F(TestBoxObjectTest, InsideTestsAreStrictAndNestThroughIntegratedChildren)
{
    CTestBoxObject* top = Box(1, "Top");
    // Local sizes: top 20 x 10 x 20; the integrated child sits beyond +x, the other
    // child beyond -x.
    CTestBoxObject* joined = Box(2, "Joined", top, CVector3(20, 0, 0));
    CTestBoxObject* apart = Box(3, "Apart", top, CVector3(-20, 0, 0));
    apart->Integrate_with_parent = 0;
    // Integrate_with_parent is written as a plain field, so the property updates run before the
    // top boxes are read.
    top->UpdateProperties();
    joined->UpdateProperties();
    apart->UpdateProperties();
    ASSERT_EQ(joined->GetTopTestBox(), top);
    ASSERT_EQ(apart->GetTopTestBox(), apart);

    // With useTop set, the question goes to the box's top box and so covers its integrated
    // children; without it, only the box itself is asked.
    struct Case
    {
        CTestBoxObject* box;
        CVector3 point;
        bool useTop;
        bool inside;
    };
    // Top spans x from -10 to 10, Joined from 10 to 30 and Apart from -30 to -10. So x = 22 is
    // inside Top only by way of Joined, while x = -22 is inside Apart alone.
    const Case cases[] = {
        {top, CVector3(0, 0, 0), true, true},
        {top, CVector3(10, 0, 0), true, false}, // on the +x face
        {top, CVector3(0, 5, 0), true, false},  // on the +y face
        {top, CVector3(9.99f, 4.99f, -9.99f), true, true},
        {top, CVector3(22, 0, 0), true, true},   // in the integrated child
        {top, CVector3(-22, 0, 0), true, false}, // in the child that does not integrate
        {joined, CVector3(0, 0, 0), true, true}, // asks the top
        {joined, CVector3(0, 0, 0), false, false},
        {joined, CVector3(22, 0, 0), false, true},
        {apart, CVector3(-22, 0, 0), true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.box->IsInside(c.point, c.useTop), c.inside)
            << c.box->Name << " (" << c.point.x << ", " << c.point.y << ", " << c.point.z << ") " << c.useTop;

    CBaseObject* thing = Make(4, "Thing");
    // At x = 21 the object is outside Top's own bounds but inside Joined, so the overload that
    // takes an object must look at the children too. A null object counts as outside.
    thing->SetPosition(21.0f, 0.0f, 0.0f);
    EXPECT_TRUE(top->IsInside(thing, true));
    EXPECT_FALSE(top->IsInside(static_cast<CBaseObject*>(nullptr), true));
}

// Within the soft edge each axis gives its distance to the nearest face divided by the edge width,
// limited to 1, and the axes are multiplied. Without an edge the factor is simply 1 inside and 0
// outside.
TEST_F(TestBoxObjectTest, SoftEdgesWeighPointsAndEveryChildBoxCountsForTheFactor)
{
    CTestBoxObject* box = Box(1, "Soft");
    // Makes the box a cube with faces 10 from the centre, so the same numbers work on each axis.
    box->Size[0] = box->Size[1] = box->Size[2] = 20.0f;
    EXPECT_EQ(box->GetInsideFactor(CVector3(9, 0, 0)), 1.0f);
    EXPECT_EQ(box->GetInsideFactor(CVector3(11, 0, 0)), 0.0f);

    box->Soft_edge = 2.0f;
    // At -9 the face is 1 away, and 1 / 2 gives 0.5. With y = 9 as well, both axes give 0.5 and
    // the product is 0.25. On the face itself the distance, and so the factor, is 0.
    EXPECT_FLOAT_EQ(box->GetInsideFactor(CVector3(-9, 0, 0)), 0.5f);
    EXPECT_FLOAT_EQ(box->GetInsideFactor(CVector3(-9, 9, 0)), 0.25f);
    EXPECT_FLOAT_EQ(box->GetInsideFactor(CVector3(0, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(box->GetInsideFactor(CVector3(-10, 0, 0)), 0.0f);

    // A child that does not integrate still raises the factor, though not IsInside.
    CTestBoxObject* child = Box(2, "Child", box, CVector3(-30, 0, 0));
    // The child spans x from -40 to -20, wholly outside the parent's own -10 to 10, so a factor of
    // 1 there can come only from the child.
    child->Integrate_with_parent = 0;
    child->UpdateProperties();
    EXPECT_FLOAT_EQ(box->GetInsideFactor(CVector3(-30, 0, 0)), 1.0f);
    EXPECT_FALSE(box->IsInside(CVector3(-30, 0, 0), true));
}

// A test sphere is the ball of radius Size[0]: corners of its bounding box are outside, and
// its soft edge is measured along the radius.
TEST_F(TestBoxObjectTest, ASphereTestsTheBallOfItsRadius)
{
    auto* sphere = Make<CTestSphereObject>(1, "Ball");
    sphere->Size[0] = 10.0f;
    // An edited size reaches the sphere's tests through the property update.
    sphere->UpdateProperties();
    sphere->SetPosition(0.0f, 0.0f, 0.0f);
    // (6, 6, 6) has a squared length of 108, over the squared radius of 100, although each
    // component is below 10. (5, 5, 5) gives 75 and is inside. A point exactly 10 away is on the
    // surface and counts as outside.
    const struct
    {
        CVector3 point;
        bool inside;
    } cases[] = {{CVector3(0, 0, 0), true},
                 {CVector3(9.9f, 0, 0), true},
                 {CVector3(0, -10, 0), false},
                 {CVector3(6, 6, 6), false},
                 {CVector3(5, 5, 5), true}};
    for (const auto& c : cases)
        EXPECT_EQ(sphere->IsInside(c.point, true), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;

    sphere->Soft_edge = 4.0f;
    // At distance 8 the surface is 2 away, and 2 / 4 gives 0.5. At distance 5 it is 5 away, more
    // than the edge width, so the factor stays at 1.
    EXPECT_FLOAT_EQ(sphere->GetInsideFactor(CVector3(0, 8, 0)), 0.5f);
    EXPECT_FLOAT_EQ(sphere->GetInsideFactor(CVector3(0, 0, -5)), 1.0f);
    EXPECT_FLOAT_EQ(sphere->GetInsideFactor(CVector3(11, 0, 0)), 0.0f);
}

// A scene-parameter box sends the box's script events as well as fading its zone.
TEST_F(TestBoxObjectTest, ASceneParameterBoxStillSendsTheBoxEvents)
{
    CBaseObject* owner = Make(1, "Owner");
    auto* box = Make<CSceneParamsBoxObject>(2, "Params", owner);
    // Set before GameStart, since the receiver is read straight after that call and must by then
    // be the parent.
    box->Send_events_to_parent_object = 1;
    box->GameStart(CGameTime(), -3, false);
    ASSERT_EQ(box->GetEventReceiver(), owner);
    CBaseObject* guest = Make(3, "Guest");
    box->AddObjectInside(guest, false);
    box->SendEnterEvents();
    // The exit event goes out from the removal itself, while the enter event waits for
    // SendEnterEvents.
    box->RemoveObjectInside(guest);
    EXPECT_EQ(Events(), (std::vector<std::string>{"Owner:enter:Guest", "Owner:exit:Guest"}));
}

// The relative vector is how far a point lies beyond the box on each axis, with the sign of the
// side, and zero on an axis where the point is within the bounds.
TEST_F(TestBoxObjectTest, RelativeVectorsUseOnlyTheBoxOwnExtent)
{
    CTestBoxObject* box = Box(1, "Rel", nullptr, CVector3(100, 0, 0));
    const CVector3 inside = box->GetRelativeVector(CVector3(100, 0, 0));
    EXPECT_EQ(inside.x, 0.0f);
    EXPECT_EQ(inside.y, 0.0f);
    EXPECT_EQ(inside.z, 0.0f);
    // The box spans x from 90 to 110 and y from -5 to 5. So 111 is 1 past the +x face and -6 is 1
    // past the -y face, which gives (1, -1, 0).
    const CVector3 corner = box->GetRelativeVector(CVector3(111, -6, 0));
    EXPECT_EQ(corner.x, 1.0f);
    EXPECT_EQ(corner.y, -1.0f);
    EXPECT_EQ(corner.z, 0.0f);
    const CVector3 none = box->GetRelativeVector(static_cast<CBaseObject*>(nullptr));
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
}

// Deactivations are counted, so a box is active only once each has been matched by an Activate.
TEST_F(TestBoxObjectTest, ActivationCountsAndASectorBoxKeepsItsShape)
{
    CTestBoxObject* box = Box(1, "Counted");
    // Drops the console lines written so far, so that the error count below covers only what
    // follows.
    console.TakeLines();
    box->Deactivate();
    box->Deactivate();
    box->Activate();
    EXPECT_FALSE(box->IsActive());
    box->Activate();
    EXPECT_TRUE(box->IsActive());
    // The count has gone 0, 1, 2, 1, 0 by now. This extra Activate leaves it at 0 instead of -1,
    // keeps the box active and prints the error line once.
    box->Activate();
    EXPECT_TRUE(box->IsActive());
    EXPECT_EQ(box->deactivateCount, 0);
    int errors = 0;
    for (const ConsoleLine& line : console.TakeLines())
        if (line.text.find("Error! DeactivateCount<0 (Counted)") != std::string::npos)
        {
            ++errors;
            EXPECT_EQ(line.colour, COLOR_RED);
        }
    EXPECT_EQ(errors, 1);

    box->SetScale(CVector3(4, 5, 6));
    EXPECT_EQ(box->Size[0], 4.0f);
    EXPECT_EQ(box->Size[2], 6.0f);
    CTestBoxObject* sector = Box(2, "Sector");
    sector->Sector_box = 1;
    // Scaling writes the three sizes of an ordinary box, but a sector box keeps its size of 20 and
    // ignores the rotation as well.
    sector->SetScale(CVector3(4, 5, 6));
    sector->SetRotation(CVector3(0, 45, 0));
    EXPECT_EQ(sector->Size[0], 20.0f);
    EXPECT_EQ(sector->Rotation.y, 0.0f);
    // Puts the box on the list its Sector_box flag asks for. The two lists exclude each other, so
    // it is expected on one and not on the other.
    sector->UpdateBoxLists();
    EXPECT_EQ(WorldObjectLists(manager).IsOnSectorBoxesList(sector), 1);
    EXPECT_EQ(WorldObjectLists(manager).IsOnTestBoxesList(sector), 0);
}

// Follows one occupant through its states. An entry starts as new, becomes confirmed when its
// enter event is sent, and is set to waiting by an update. Offering the object again confirms it;
// if it is still waiting and outside at the next update, it is dropped with an exit event.
TEST_F(TestBoxObjectTest, TheOccupantPassSendsEachEventOnceToTheReceiverOfTheTopBox)
{
    // A trigger under a plain object that receives its events, with an integrated child.
    CBaseObject* owner = Make(1, "Owner");
    owner->SetPosition(0.0f, 0.0f, 0.0f);
    CTestBoxObject* top = Box(2, "Trigger", owner);
    top->Send_events_to_parent_object = 1;
    CTestBoxObject* child = Box(3, "Wing", top, CVector3(20, 0, 0));
    top->GameStart(CGameTime(), -3, false);
    child->GameStart(CGameTime(), -3, false);
    ASSERT_EQ(top->GetEventReceiver(), owner);
    ASSERT_EQ(child->GetTopTestBox(), top);

    CBaseObject* guest = Make(4, "Guest");
    // At x = 21 the guest is inside Wing, which spans 10 to 30, but outside Trigger's own bounds.
    // The top box must count its integrated child to accept it.
    guest->SetPosition(21.0f, 0.0f, 0.0f);
    // Offered to the child, listed on the top; the top's parent is never listed.
    child->AddObjectInside(guest, true);
    child->AddObjectInside(owner, false);
    EXPECT_EQ(child->GetObjectInsideCount(), 0);
    ASSERT_EQ(top->GetObjectInsideCount(), 1);
    EXPECT_EQ(WorldObjectLists(manager).IsOnOccupiedTestBoxesList(top), 1);
    EXPECT_EQ(top->GetEntries()[0]->state, CTestBoxObject::kEntryNew);

    top->SendEnterEvents();
    EXPECT_EQ(top->GetEntries()[0]->state, CTestBoxObject::kEntryConfirmed);
    EXPECT_TRUE(top->UpdateObjectsInside());
    EXPECT_EQ(top->GetEntries()[0]->state, CTestBoxObject::kEntryWaiting);
    // Offered again while waiting: confirmed, with no second "OnEnter".
    child->AddObjectInside(guest, true);
    EXPECT_EQ(top->GetEntries()[0]->state, CTestBoxObject::kEntryConfirmed);
    // The entry is confirmed, not new, so this call has nothing to report and the event list still
    // holds a single enter.
    top->SendEnterEvents();
    EXPECT_EQ(Events(), std::vector<std::string>{"Owner:enter:Guest"});

    // Gone: one update to wait, the next reports it.
    guest->SetPosition(500.0f, 0.0f, 0.0f);
    // The result tells whether the box still has occupants: true while the entry is waiting, false
    // once the last one has been dropped.
    EXPECT_TRUE(top->UpdateObjectsInside());
    EXPECT_FALSE(top->UpdateObjectsInside());
    EXPECT_EQ(Events(), (std::vector<std::string>{"Owner:enter:Guest", "Owner:exit:Guest"}));

    // A deactivated box refuses newcomers.
    top->Deactivate();
    // The count was already 0, so this shows that the refusal comes from the deactivation and
    // happens before an entry is made.
    top->AddObjectInside(guest, false);
    EXPECT_EQ(top->GetObjectInsideCount(), 0);
}

TEST_F(TestBoxObjectTest, ABoxWithoutReceiverCallsNoScriptAndDeletedOccupantsDrop)
{
    CTestBoxObject* box = Box(1, "SYSBox");
    box->GameStart(CGameTime(), -3, false);
    // No receiver was asked for, so GameStart leaves it null. The occupant is still listed below;
    // only the script calls are left out.
    EXPECT_EQ(box->GetEventReceiver(), nullptr);
    CBaseObject* a = Make(2, "A");
    box->AddObjectInside(a, false);
    box->SendEnterEvents();
    EXPECT_TRUE(Events().empty());

    // A sector box is off the TestBoxes list, so deletion does not tell it: the entry
    // clears itself instead.
    CTestBoxObject* sector = Box(3, "SectorBox");
    sector->Sector_box = 1;
    sector->UpdateBoxLists();
    CBaseObject* b = Make(4, "B");
    sector->AddObjectInside(b, false);
    ASSERT_EQ(sector->GetObjectInsideCount(), 1);
    // Must come before the delete, or TearDown would delete the object a second time.
    Disown(b);
    delete b;
    EXPECT_EQ(sector->GetObjectInsideCount(), 0);
    // An index outside the list gives null instead of an error, both here on an empty list and for
    // -1 below.
    EXPECT_EQ(sector->GetObjectInside(0), nullptr);
    EXPECT_FALSE(sector->UpdateObjectsInside());

    Disown(a);
    delete a;
    EXPECT_EQ(box->GetObjectInsideCount(), 0);
    EXPECT_EQ(box->GetObjectInside(-1), nullptr);
}

// Entries are kept sorted by object ID, whatever the order of arrival, and a repeated offer has to
// find the existing entry by that ID.
TEST_F(TestBoxObjectTest, EntriesAreKeptInObjectIdOrderAndFoundByIt)
{
    CTestBoxObject* box = Box(1, "Sorted");
    CBaseObject* c = Make(30, "C");
    CBaseObject* a = Make(10, "A");
    CBaseObject* b = Make(20, "B");
    // Added as 30, 10, 20, which needs an insertion at the front and one in the middle. They must
    // read back as 10, 20, 30.
    for (CBaseObject* object : {c, a, b})
        box->AddObjectInside(object, false);
    ASSERT_EQ(box->GetObjectInsideCount(), 3);
    EXPECT_EQ(box->GetObjectInside(0), a);
    EXPECT_EQ(box->GetObjectInside(1), b);
    EXPECT_EQ(box->GetObjectInside(2), c);
    EXPECT_EQ(box->GetObjectInside(3), nullptr);
    // Each is found again, not listed twice.
    for (CBaseObject* object : {b, c, a})
        box->AddObjectInside(object, false);
    EXPECT_EQ(box->GetObjectInsideCount(), 3);

    // Removing reports the leaving object.
    box->SetEventReceiver(box);
    // SendEnterEvents was never called here, so B leaves while its entry is still new. The exit
    // event is sent all the same.
    box->RemoveObjectInside(b);
    EXPECT_EQ(box->GetObjectInsideCount(), 2);
    EXPECT_EQ(Events(), std::vector<std::string>{"Sorted:exit:B"});
}

// Writes a box with unusual field values and occupants in different states, checks the layout of
// its records, then loads the bytes into a second box and compares the two.
TEST_F(TestBoxObjectTest, ChunksRoundTripWithTheOccupantsInOrder)
{
    CTestBoxObject* box = Box(1, "Saved");
    box->Size[0] = 7.0f;
    box->Soft_edge = 1.5f;
    box->Check_for_player_only = 0;
    box->Deactivate();
    box->SetSmokeVisibilityMult(0.25f);
    box->SetBodyFlag(true);
    CBaseObject* receiver = Make(2, "Receiver");
    box->SetEventReceiver(receiver);
    std::vector<CBaseObject*> guests = {Make(5, "G5"), Make(3, "G3"), Make(4, "G4")};
    // A deactivated box takes no newcomers, so it is activated while the guests are added. The
    // Deactivate after them brings the count back to 1, the value expected after loading.
    box->Activate();
    for (CBaseObject* guest : guests)
        box->AddObjectInside(guest, false);
    // These three calls make the saved states differ. All entries are confirmed, then all set to
    // waiting, and then G3 alone is confirmed again by a new offer.
    box->SendEnterEvents();
    box->UpdateObjectsInside();
    box->AddObjectInside(guests[1], false);
    box->Deactivate();

    std::vector<uint8_t> bytes;
    // Switched on before the write and off after it, so the snapshot covers the whole time in
    // which Serialize stores object references.
    manager.SnapshotObjectPointers(true);
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    box->Serialize(0);
    ASSERT_TRUE(gChunkSaver.Close());
    manager.SnapshotObjectPointers(false);

    // The two "tb_1" records, 48 and then 12 bytes, follow the base object's chunks.
    const auto find = [&](const char* tag, size_t from) { return chunkbytes::FindTag(bytes, tag, from); };
    // A chunk is a four-byte tag, a four-byte size and then the payload, so the size is read at
    // the tag plus 4. It is copied with memcpy because the position need not be aligned.
    const size_t first = find("tb_1", 0);
    ASSERT_LT(first, bytes.size());
    int32_t size = 0;
    std::memcpy(&size, bytes.data() + first + 4, 4);
    EXPECT_EQ(size, 48);
    // The search starts just after the first payload, so bytes within it cannot match by chance.
    // Finding the tag at exactly that place shows that the two records are adjacent.
    const size_t second = find("tb_1", first + 8 + 48);
    ASSERT_EQ(second, first + 8 + 48);
    std::memcpy(&size, bytes.data() + second + 4, 4);
    EXPECT_EQ(size, 12);

    // Uses the ID and name of the saved box but stays out of the tree. The unique_ptr below owns
    // it, not m_owned.
    auto* loaded = new CTestBoxObject();
    loaded->SetID(1);
    std::snprintf(loaded->Name, sizeof(loaded->Name), "%s", "Saved");
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    // Above the highest ID used in this test, so each saved reference is within the limit.
    gChunkSaver.SetIdLimit(1000);
    loaded->Serialize(1);
    gChunkSaver.Close();
    // Reading leaves references as fixups, each an ID with the place it belongs to. The loop
    // resolves them as this test needs: handles are attached to the object with that ID, or to
    // null for -1, and raw pointers are cleared. It has to run before ReleaseLoadState and before
    // RestoreAfterLoad.
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        CBaseObject* object = fixup.id == -1 ? nullptr : manager.FindObjectByID(fixup.id);
        if (fixup.kind == FIXUP_OBJECT_HANDLE)
            static_cast<CObjectHandle*>(fixup.destination)->Attach(object);
        else if (fixup.kind == FIXUP_OBJECT_POINTER && fixup.id != -1)
            *static_cast<CBaseObject**>(fixup.destination) = nullptr;
    }
    gChunkSaver.ReleaseLoadState();
    loaded->RestoreAfterLoad();
    std::unique_ptr<CTestBoxObject> owned(loaded);

    EXPECT_EQ(loaded->Size[0], 7.0f);
    EXPECT_EQ(loaded->Soft_edge, 1.5f);
    EXPECT_EQ(loaded->Check_for_player_only, 0);
    EXPECT_EQ(loaded->deactivateCount, 1);
    EXPECT_EQ(loaded->GetSmokeVisibilityMult(), 0.25f);
    EXPECT_EQ(loaded->bodyFlag, 1);
    EXPECT_EQ(loaded->GetEventReceiver(), receiver);
    EXPECT_EQ(WorldObjectLists(manager).IsOnOccupiedTestBoxesList(loaded), 1);
    ASSERT_EQ(loaded->GetObjectInsideCount(), 3);
    // The guests were made with IDs 5, 3 and 4, so in ID order they are guests[1], guests[2] and
    // guests[0].
    EXPECT_EQ(loaded->GetObjectInside(0), guests[1]);
    EXPECT_EQ(loaded->GetObjectInside(1), guests[2]);
    EXPECT_EQ(loaded->GetObjectInside(2), guests[0]);
    EXPECT_EQ(loaded->GetEntries()[0]->state, CTestBoxObject::kEntryConfirmed);
    EXPECT_EQ(loaded->GetEntries()[1]->state, CTestBoxObject::kEntryWaiting);
}

TEST_F(TestBoxObjectTest, ASavedCountBeyondTheEntriesPresentReadsOnlyThoseEntries)
{
    CTestBoxObject* box = Box(1, "Short");
    box->AddObjectInside(Make(2, "Only"), false);
    std::vector<uint8_t> bytes;
    manager.SnapshotObjectPointers(true);
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    box->Serialize(0);
    ASSERT_TRUE(gChunkSaver.Close());
    manager.SnapshotObjectPointers(false);
    // Claim a million entries.
    for (size_t at = 0; at + 12 <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, "oiCn", 4) == 0)
        {
            const int32_t huge = 1000000;
            std::memcpy(bytes.data() + at + 8, &huge, 4);
        }

    CTestBoxObject loaded;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    gChunkSaver.SetIdLimit(1000);
    loaded.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    // The fixups are not resolved here, so the one entry has no object attached. For that reason
    // the entries themselves are counted, not the objects inside.
    EXPECT_EQ(loaded.GetEntries().size(), 1u);
}

// A battle box owns a named object set. The test covers making it, merging it into the set of an
// outer battle box, refusing a name already taken, and renaming it along with the box.
TEST_F(TestBoxObjectTest, BattleBoxesMakeMergeAndRenameTheirSets)
{
    manager.objectSetManager = std::make_unique<CObjectSetManager>();
    // This template is local and is destroyed when the test body ends, which is before TearDown
    // runs. The boxes made from it are therefore deleted at the end of the body.
    CTestBoxTemplate battleTemplate(7, "Battle", nullptr);
    battleTemplate.SetDefaults();
    battleTemplate.MakeBattleBoxTemplate();
    CTestBoxObject* outer = Box(1, "Outer");
    outer->MakeDefaultName(&battleTemplate);
    // MakeDefaultName has just written a name of its own, so the wanted one is set after it and
    // before MakeBattleTestBox, which names the set after the box.
    std::snprintf(outer->Name, sizeof(outer->Name), "%s", "Outer");
    outer->MakeBattleTestBox();
    ASSERT_NE(outer->GetBattleSet(), nullptr);
    EXPECT_STREQ(outer->GetBattleSet()->GetName(), "Outer");
    EXPECT_TRUE(outer->IsBattleBox());

    CTestBoxObject* inner = Box(2, "Inner");
    inner->MakeDefaultName(&battleTemplate);
    std::snprintf(inner->Name, sizeof(inner->Name), "%s", "Inner");
    inner->MakeBattleTestBox();
    ASSERT_NE(manager.objectSetManager->FindSet("Inner"), nullptr);
    // Moved under the outer battle box, its set merges into the outer one.
    inner->ChangeParent(outer, true, false);
    EXPECT_EQ(inner->GetTopTestBox(), outer);
    EXPECT_EQ(manager.objectSetManager->FindSet("Inner"), nullptr);
    EXPECT_EQ(inner->GetBattleSet(), outer->GetBattleSet());

    // A name another set holds is refused; its own set's name is not.
    char clash[60] = {};
    manager.objectSetManager->CreateSet("Taken");
    // On a refusal the clashing name is copied to the second argument.
    EXPECT_FALSE(outer->IsNameUnique("Taken", clash));
    EXPECT_STREQ(clash, "Taken");
    EXPECT_TRUE(outer->IsNameUnique("Outer", clash));

    std::snprintf(outer->Name, sizeof(outer->Name), "%s", "Renamed");
    // The set does not follow a write to Name by itself; the property update carries the new name
    // over.
    outer->UpdateProperties();
    EXPECT_STREQ(outer->GetBattleSet()->GetName(), "Renamed");
    // The boxes go before the set manager.
    while (!m_owned.empty())
    {
        delete m_owned.back();
        m_owned.pop_back();
    }
    manager.objectSetManager.reset();
}

// A sound stub takes its reverb from the room box around its object, or 0 where there is none.
TEST_F(TestBoxObjectTest, ARoomBoxGivesItsReverbToTheStubsInsideIt)
{
    // Defaults first, since setting them afterwards could overwrite the room flag.
    roomTemplate.SetDefaults();
    roomTemplate.Is_room_box = 1;
    CTestBoxObject* room = Box(1, "Room", nullptr, CVector3(100, 0, 100));
    room->MakeDefaultName(&roomTemplate);
    room->EAX_Environment = 5;
    CBoundingBox world;
    room->GetGlobalBoundingBox(world);
    // The room is put into the grid by hand under its world bounds, so that the lookup by point
    // can find it. It is taken out again at the end, before TearDown deletes the box.
    manager.InsertObjectIntoGrid(room, world);

    CBaseObject* speaker = Make(2, "Speaker");
    speaker->SetPosition(101.0f, 0.0f, 99.0f);
    CObjectSoundStub stub(speaker);
    UpdateSoundStubEnvironment(stub);
    EXPECT_EQ(stub.Environment.load(), 5);
    EXPECT_EQ(manager.FindRoomBoxAtPoint(CVector3(101, 0, 99), false), room);

    // The room spans x and z from 90 to 110. The first position, (101, 0, 99), is inside; x = 140
    // is past the +x face.
    speaker->SetPosition(140.0f, 0.0f, 99.0f);
    CObjectSoundStub outside(speaker);
    UpdateSoundStubEnvironment(outside);
    EXPECT_EQ(outside.Environment.load(), 0);
    manager.RemoveObjectFromGrid(room);
}

// RunOccupantPass updates the occupied boxes first and sends the enter events afterwards, so an
// object added before the pass is reported by that same pass.
TEST_F(TestBoxObjectTest, TheStepPassUpdatesEveryOccupiedBoxThenSendsTheEnterEvents)
{
    CTestBoxObject* box = Box(1, "Pass");
    box->SetEventReceiver(box);
    CBaseObject* guest = Make(2, "Visitor");
    guest->SetPosition(1.0f, 0.0f, 0.0f);
    box->AddObjectInside(guest, true);
    CTestBoxObject::RunOccupantPass();
    EXPECT_EQ(Events(), std::vector<std::string>{"Pass:enter:Visitor"});
    guest->SetPosition(100.0f, 0.0f, 0.0f);
    CTestBoxObject::RunOccupantPass();
    // Two passes are needed after the guest has left: the first sets the entry to waiting, the
    // second drops it and sends the exit event. With no entries left, the box also leaves the
    // occupied list.
    CTestBoxObject::RunOccupantPass();
    EXPECT_EQ(Events(), (std::vector<std::string>{"Pass:enter:Visitor", "Pass:exit:Visitor"}));
    EXPECT_EQ(WorldObjectLists(manager).IsOnOccupiedTestBoxesList(box), 0);
}

// While a face is selected, reading or setting the position concerns that face and not the centre
// of the box.
TEST_F(TestBoxObjectTest, ASelectedFaceMovesAloneAndTheOppositeFaceStays)
{
    CTestBoxObject* box = Box(1, "Resized", nullptr, CVector3(50, 0, 0));
    // A value that names no face leaves nothing selected.
    box->SetSelectedFace(12345);
    EXPECT_EQ(box->GetSelectedFace(), 0);
    box->SetSelectedFace(CTestBoxObject::kFacePlusX);
    CVector3 face;
    box->GetPositionCopy(face);
    EXPECT_FLOAT_EQ(face.x, 60.0f);
    // The +x face moves from 60 to 64 while the -x face stays at 40. The size becomes 64 - 40 = 24
    // and the centre (40 + 64) / 2 = 52.
    box->SetPosition(CVector3(64.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(box->Size[0], 24.0f);
    EXPECT_FLOAT_EQ(box->Position.x, 52.0f);
    box->SetSelectedFace(CTestBoxObject::kFaceMinusX);
    box->GetPositionCopy(face);
    EXPECT_FLOAT_EQ(face.x, 40.0f);
    box->Select(0);
    EXPECT_EQ(box->GetSelectedFace(), 0);
    CBoundingBox local;
    box->GetMyBoundingBox(local);
    // Local bounds are half the size either way: 24 / 2 = 12 in x, and the untouched height of 10
    // gives -5 in y.
    EXPECT_FLOAT_EQ(local.max.x, 12.0f);
    EXPECT_FLOAT_EQ(local.min.y, -5.0f);
}

TEST_F(TestBoxObjectTest, ListsFollowTheSectorFlagAndTotalDisabling)
{
    CTestBoxObject* box = Box(1, "Listed");
    box->UpdateBoxLists();
    EXPECT_EQ(WorldObjectLists(manager).IsOnTestBoxesList(box), 1);
    box->EnableSector(false);
    EXPECT_EQ(box->sectorEnabled, 1) << "only a sector box takes the flag";
    // Total disabling takes the box off its list, and lifting it puts the box back.
    box->TotalDisable(true, false);
    EXPECT_EQ(WorldObjectLists(manager).IsOnTestBoxesList(box), 0);
    box->TotalDisable(false, false);
    EXPECT_EQ(WorldObjectLists(manager).IsOnTestBoxesList(box), 1);

    box->Sector_box = 1;
    // The flag is a plain field, so the box changes lists only when the property update runs.
    box->UpdateProperties();
    EXPECT_EQ(WorldObjectLists(manager).IsOnTestBoxesList(box), 0);
    EXPECT_EQ(WorldObjectLists(manager).IsOnSectorBoxesList(box), 1);
    box->EnableSector(false);
    EXPECT_EQ(box->sectorEnabled, 0);
    EXPECT_FALSE(box->IsVisibleInFrustum(nullptr, 11, 0));
    EXPECT_FALSE(box->HasVisibleGeometry());
}

// A box on the TestBoxes list is told when an object is deleted, so it drops the occupant at once
// instead of waiting for an update.
TEST_F(TestBoxObjectTest, ADeletedOccupantLeavesEveryListedBoxWithItsExitEvent)
{
    CTestBoxObject* box = Box(1, "Hall");
    box->UpdateBoxLists();
    box->SetEventReceiver(box);
    CBaseObject* guest = Make(2, "Leaving");
    box->AddObjectInside(guest, false);
    box->SendEnterEvents();
    Disown(guest);
    delete guest;
    EXPECT_EQ(box->GetObjectInsideCount(), 0);
    // The exit entry still carries the guest's name, so the event must be sent while the object
    // being deleted can still be read.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Hall:enter:Leaving", "Hall:exit:Leaving"}));
    // A deleted receiver takes no more events.
    CBaseObject* listener = Make(3, "Listener");
    box->SetEventReceiver(listener);
    Disown(listener);
    delete listener;
    EXPECT_EQ(box->GetEventReceiver(), nullptr);
    box->AddObjectInside(Make(4, "Late"), false);
    box->SendEnterEvents();
    // Still the two events from before: the deleted listener has left the receiver null, so Late
    // is taken in without a script call.
    EXPECT_EQ(Events().size(), 2u);
}

// The box's sensor proxy: contacts reach the box through the pair filters while it is named
// and active, and never once it is deactivated or gone.
TEST_F(TestBoxObjectTest, TheSensorProxyOffersContactsToTheBoxWhileItIsActive)
{
    // A member of the fixture, not a local, because TearDown deletes the box after the test body
    // has ended and the template must still exist then.
    CTestBoxTemplate& sensorTemplate = gateTemplate;
    sensorTemplate.Check_for_player_only = 0;
    CTestBoxObject* box = Box(1, "Gate");
    EXPECT_EQ(box->proxy.GetSensor(), nullptr) << "an unnamed box senses nothing";
    EXPECT_FALSE(box->proxy.IsCollected());
    EXPECT_EQ(box->proxy.cell, -1);
    box->MakeDefaultName(&sensorTemplate);
    ASSERT_EQ(box->proxy.GetKind(), PROXY_SENSOR);
    ASSERT_EQ(box->proxy.GetSensor(), &box->GetSensor());
    EXPECT_EQ(box->GetSensor().object, box);

    CBaseObject* item = Make(2, "Crate");
    item->typeBits |= TYPE_ITEM;
    item->SetPosition(1.0f, 0.0f, 0.0f);
    CBaseObject* scenery = Make(3, "Rock");
    scenery->SetPosition(2.0f, 0.0f, 0.0f);
    CBaseObject* far = Make(4, "Far");
    far->typeBits |= TYPE_ITEM;
    far->SetPosition(500.0f, 0.0f, 0.0f);
    // These proxies are made by hand, so pairs can go straight to the dispatcher without a
    // collision pass.
    CCollisionProxy itemProxy(PROXY_OBJECT, item);
    CCollisionProxy sceneryProxy(PROXY_OBJECT, scenery);
    CCollisionProxy farProxy(PROXY_OBJECT, far);
    CCollisionContacts contacts;

    // Sensors never collide; the item inside is taken in, the scenery and an item whose
    // centre lies outside are not.
    EXPECT_FALSE(DispatchCollisionPairByFirst(&itemProxy, &box->proxy, contacts));
    // Here the sensor comes first and in the call above second, so both orders of a pair are
    // covered.
    EXPECT_FALSE(DispatchCollisionPairByFirst(&box->proxy, &sceneryProxy, contacts));
    EXPECT_FALSE(DispatchCollisionPairByFirst(&box->proxy, &farProxy, contacts));
    ASSERT_EQ(box->GetObjectInsideCount(), 1);
    EXPECT_EQ(box->GetObjectInside(0), item);

    // The box's own field decides whether only the player counts, whenever it changes.
    box->Check_for_player_only = 1;
    CBaseObject* other = Make(5, "Barrel");
    other->typeBits |= TYPE_ITEM;
    other->SetPosition(3.0f, 0.0f, 0.0f);
    CCollisionProxy otherProxy(PROXY_OBJECT, other);
    DispatchCollisionPairByFirst(&otherProxy, &box->proxy, contacts);
    EXPECT_EQ(box->GetObjectInsideCount(), 1);
    box->Check_for_player_only = 0;

    // Deactivated, the proxy leads nowhere; active again, it leads to the box.
    box->Deactivate();
    EXPECT_EQ(box->proxy.GetSensor(), nullptr);
    DispatchCollisionPairByFirst(&otherProxy, &box->proxy, contacts);
    EXPECT_EQ(box->GetObjectInsideCount(), 1);
    box->Activate();
    ASSERT_EQ(box->proxy.GetSensor(), &box->GetSensor());
    DispatchCollisionPairByFirst(&otherProxy, &box->proxy, contacts);
    EXPECT_EQ(box->GetObjectInsideCount(), 2);

    // A contact with a child box is handed to the top box, which keeps the list.
    CTestBoxObject* wing = Box(6, "Wing", box, CVector3(20, 0, 0));
    wing->MakeDefaultName(&sensorTemplate);
    // Makes Box the top box of Wing, which is where a contact with Wing's sensor has to be listed.
    wing->UpdateTopTestBox();
    CBaseObject* visitor = Make(7, "Visitor");
    visitor->typeBits |= TYPE_ITEM;
    visitor->SetPosition(21.0f, 0.0f, 0.0f);
    CCollisionProxy visitorProxy(PROXY_OBJECT, visitor);
    DispatchCollisionPairByFirst(&visitorProxy, &wing->proxy, contacts);
    EXPECT_EQ(wing->GetObjectInsideCount(), 0);
    EXPECT_EQ(box->GetObjectInsideCount(), 3);
}

// A line of sight through a box leaves out the objects inside it, which the box hands to
// the free-space map (a child box hands over the list of its top box).
TEST_F(TestBoxObjectTest, ALineThroughABoxIgnoresTheObjectsInsideIt)
{
    // Holds one inner list for each line-of-sight query, filled with the pointers that query was
    // told to ignore.
    std::vector<std::vector<void*>> ignored;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData&, const CVector3&, const CVector3&, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>* ignore)
        {
            ignored.emplace_back();
            if (ignore)
                for (void* object : *ignore)
                    ignored.back().push_back(object);
        });
    CTestBoxObject* box = Box(1, "Smoke");
    CTestBoxObject* wing = Box(2, "Wing", box, CVector3(20, 0, 0));
    wing->UpdateTopTestBox();
    CBaseObject* first = Make(3, "First");
    CBaseObject* second = Make(4, "Second");
    // Second is added before First, yet the list runs by ID, so the expected order is First (3)
    // and then Second (4).
    box->AddObjectInside(second, false);
    box->AddObjectInside(first, false);
    CFreeSpaceMap map;
    const CVector3 from(-50, 0, 0);
    const CVector3 to(50, 0, 0);
    map.IsLOSTestBox(from, to, 0, box);
    map.IsLOSTestBox(from, to, 0, wing);
    map.IsLOSTestBox(from, to, 0, nullptr);
    // The provider refers to a local of this test, so it is removed before the assertions, which
    // may leave the body early.
    gPhysicsWorld.SetLOSProvider(nullptr);
    ASSERT_EQ(ignored.size(), 3u);
    EXPECT_EQ(ignored[0], (std::vector<void*>{&first->collisionProxy, &second->collisionProxy}))
        << "their collision members, in the list's order";
    EXPECT_EQ(static_cast<CCollisionProxy*>(ignored[0][0])->GetObject(), first) << "which lead back to them";
    EXPECT_EQ(ignored[1], ignored[0]);
    EXPECT_TRUE(ignored[2].empty());
}

// Moving a sector box builds the sectors again: the portal between two boxes that touch
// goes when one moves away and comes back when it returns; a pending scene switch
// leaves the sectors alone.
TEST_F(TestBoxObjectTest, MovingASectorBoxRecompilesTheSectors)
{
    CTestBoxObject* left = Box(1, "Left");
    CTestBoxObject* right = Box(2, "Right", nullptr, CVector3(20, 0, 0));
    for (CTestBoxObject* box : {left, right})
    {
        box->Sector_box = 1;
        // Moves both boxes to the sector box list before the sectors are built for the first time.
        box->UpdateBoxLists();
    }
    manager.BuildSectors(false);
    ASSERT_NE(SceneSectors(manager), nullptr);
    ASSERT_NE(SceneSectors(manager)->GetPortals(), nullptr) << "the boxes share the face x = 10";

    // Right now spans x from 30 to 50, leaving a gap of 20 to Left. No BuildSectors call follows,
    // so the new bounds must come from SetPosition itself.
    right->SetPosition(CVector3(40.0f, 0.0f, 0.0f));
    ASSERT_NE(right->sector, nullptr);
    EXPECT_FLOAT_EQ(right->sector->GetSectorBox().min.x, 30.0f);
    for (CSector* sector = SceneSectors(manager); sector; sector = sector->GetNext())
        EXPECT_EQ(sector->GetPortals(), nullptr) << "no portal of the old placement remains";

    // Resizing through a face moves the face: the boxes touch again.
    right->SetSelectedFace(CTestBoxObject::kFaceMinusX);
    // The -x face goes back to 10 while the +x face stays at 50, so Right is now 40 wide and
    // touches Left again.
    right->SetPosition(CVector3(10.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(right->sector->GetSectorBox().min.x, 10.0f);
    ASSERT_NE(SceneSectors(manager)->GetPortals(), nullptr);

    // The loader is global, so its mode is put back right after the move for the sake of later
    // tests.
    const int32_t savedMode = gSceneLoader.Mode;
    gSceneLoader.Mode = SM_SWITCH_TO_SCENE;
    CSector* before = right->sector;
    // With no face selected, the next SetPosition moves the whole box and does not resize it.
    right->SetSelectedFace(0);
    right->SetPosition(CVector3(80.0f, 0.0f, 0.0f));
    gSceneLoader.Mode = savedMode;
    EXPECT_EQ(right->sector, before) << "a pending switch replaces the sectors anyway";
    // The move above left the sectors as they were, so they are built again to match where the box
    // now stands.
    manager.BuildSectors(false);
}
