// Placing an item high or low: the animation of the kind and the gait, the input lock and the
// inventory block from the first frame to the animation's end (and given back when a switch
// cuts the placing short), the drop at "!PLACE" or at the end, the placement, the choice of
// the kind by the obstacle ahead, and the saved record.
#include "WallCoverFixture.h"
#include "tests/files/ChunkBytes.h"

#include "mesh/ItemObject.h"

#include <cstring>

namespace placeobjectcontrollertest
{
using chunkbytes::LeFloat;
using chunkbytes::LeInt;
using chunkbytes::Payload;
} // namespace placeobjectcontrollertest

// Adds an item to place on top of the wall-cover fixture. Tests enter a placing kind through
// Begin, step the clock and call Frame, then compare the drained input locks, poses and script
// events with what that moment should have produced.
class PlaceObjectControllerTest : public WallCoverFixture
{
protected:
    void SetUp() override
    {
        WallCoverFixture::SetUp();
        item = new CItemObject();
        root.AddChild(item);
        heldItem.Attach(item);
    }

    void TearDown() override
    {
        // Asks the pointer for its target instead of using item, so the object is deleted only if
        // the pointer still has one. This comes before the base TearDown, while the manager is
        // still in use.
        if (CBaseObject* left = heldItem.GetTarget())
            manager.DeleteObject(left);
        heldItem.Detach();
        WallCoverFixture::TearDown();
    }

    // Switches from the controller to the kind with the object, as the script method does.
    CPlaceObjectController* Begin(CMovementController* from, int32_t kind, CBaseObject* object)
    {
        // The object is given after the switch and before the first Frame, so it is in place when
        // the placing begins. Events and poses from the switch are thrown away, so a test sees
        // only what the placing itself causes.
        character.CurrentMovementController = from;
        auto* placer = dynamic_cast<CPlaceObjectController*>(from->ChangeMovementController(kind, false));
        EXPECT_NE(placer, nullptr);
        if (placer != nullptr)
            placer->SetObject(object);
        Events();
        Poses();
        return placer;
    }

    CItemObject* item = nullptr;
    CObjectPointer heldItem;
};

TEST_F(PlaceObjectControllerTest, TheInputIsLockedFromTheFirstFrameToTheAnimationsEnd)
{
    // A one-second clip with its event at 0.6: started at 10.0, it drops the item at 10.6 and ends
    // at 11.0. The times 10.5, 10.65 and 11.05 below fall before the drop, between drop and end,
    // and after the end.
    AddPose(194, 1.0f, "!PLACE", 0.6f);
    CPlaceObjectController* placer = Begin(walk, MM_PLACEOBJECT, item);
    ASSERT_NE(placer, nullptr);
    Frame(0);
    EXPECT_EQ(Locks(), std::vector<bool>{true});
    EXPECT_TRUE(placer->HoldsInputLock());
    EXPECT_EQ(Poses(), std::vector<int32_t>{194}) << "PlaceObject-Walk-High";
    EXPECT_EQ(Events(), "BlockInventory:nil ");
    EXPECT_EQ(placer->phase, 1);
    EXPECT_NEAR(placer->dropTime.TimeDifference(Now()), 0.6, 1e-5);

    SetNow(10.5);
    Frame(0);
    EXPECT_EQ(Events(), "") << "before the place event";
    SetNow(10.65);
    Frame(0);
    EXPECT_EQ(Events(), "DropPlaceableObject:true ");
    EXPECT_EQ(placer->phase, 2);
    // No lock change is recorded at the drop: the input stays locked through phase 2 and is
    // released when the clip ends.
    EXPECT_TRUE(Locks().empty());
    SetNow(11.05);
    Frame(0);
    EXPECT_EQ(Locks(), std::vector<bool>{false});
    EXPECT_FALSE(placer->HoldsInputLock());
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:walk ChangeMovementController:walk ");
    EXPECT_EQ(placer->GetObject(), nullptr) << "reset on leaving";
}

TEST_F(PlaceObjectControllerTest, TheAnimationFollowsTheKindAndTheGait)
{
    struct Case
    {
        int32_t from;
        int32_t kind;
        int32_t pose;
    };
    // Sneaking has its own pair of poses, 196 high and 197 low, while the walking and running
    // cases use 194 and 195.
    const Case cases[] = {
        {MM_WALK, MM_PLACEOBJECT, 194},
        {MM_RUN, MM_PLACEOBJECTLOW, 195},
        {MM_SNEAK, MM_PLACEOBJECT, 196},
        {MM_SNEAK, MM_PLACEOBJECTLOW, 197},
    };
    double now = 10.0;
    for (const Case& c : cases)
    {
        // Five seconds between cases puts each one well clear of the last, and one second is
        // enough for the placing to finish and return to the controller it came from.
        SetNow(now += 5.0);
        CPlaceObjectController* placer = Begin(character.FindMovementController(c.from), c.kind, item);
        ASSERT_NE(placer, nullptr);
        Frame(0);
        EXPECT_EQ(Poses(), std::vector<int32_t>{c.pose}) << c.from << "/" << c.kind;
        SetNow(now + 1.0);
        Frame(0);
        EXPECT_EQ(character.CurrentMovementController->id, c.from);
        EXPECT_EQ(placer->placePose, c.kind == MM_PLACEOBJECT ? 194 : 195) << "reset to the kind's pose";
    }
}

TEST_F(PlaceObjectControllerTest, ASwitchBeforeTheEndGivesTheInputAndTheInventoryBack)
{
    CPlaceObjectController* placer = Begin(walk, MM_PLACEOBJECTLOW, item);
    ASSERT_NE(placer, nullptr);
    Frame(0);
    ASSERT_TRUE(lockHost.inputLocked);
    // The lock and block events of the start are dropped here, so the checks after the switch show
    // only what leaving gives back.
    Events();
    Locks();
    ASSERT_EQ(placer->ChangeMovementController(MM_RUN, false), run) << "the kind may be left";
    EXPECT_FALSE(lockHost.inputLocked);
    EXPECT_EQ(Locks(), std::vector<bool>{false});
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:run ChangeMovementController:run ");
    EXPECT_FALSE(placer->HoldsInputLock());

    // A reset (the scripts blocking the player) does the same.
    placer = Begin(walk, MM_PLACEOBJECT, item);
    Frame(0);
    Events();
    Locks();
    placer->Reset();
    EXPECT_EQ(Locks(), std::vector<bool>{false});
    EXPECT_EQ(Events(), "UnBlockInventory:nil ");
    // Nothing to give back twice.
    placer->Reset();
    // Releases must pair one to one with the lock and block taken at the start. After the first
    // Reset nothing is held, so a second Reset and a leave must stay silent.
    placer->OnLeave();
    EXPECT_TRUE(Locks().empty());
    EXPECT_EQ(Events(), "");
}

TEST_F(PlaceObjectControllerTest, WithoutAPlaceEventTheDropComesAtTheEndAndOnlyItemsDrop)
{
    CBaseObject plain;
    CPlaceObjectController* placer = Begin(walk, MM_PLACEOBJECTLOW, &plain);
    ASSERT_NE(placer, nullptr);
    Frame(0);
    // Without a place event the drop time falls back to the clip's length, half a second here.
    EXPECT_NEAR(placer->dropTime.TimeDifference(Now()), 0.5, 1e-5);
    Events();
    SetNow(10.6);
    Frame(0);
    EXPECT_EQ(Events(), "UnBlockInventory:nil RequestCamera:walk ChangeMovementController:walk ")
        << "not an item: nothing dropped, the placing runs its course";

    // Placing again while the legs still hold the place animation goes on with it: nothing
    // starts again, and with no length left to wait for the item drops and the placing ends
    // in its first frame.
    SetNow(15.0);
    placer = Begin(walk, MM_PLACEOBJECTLOW, item);
    Frame(0);
    EXPECT_TRUE(Poses().empty());
    EXPECT_EQ(character.CurrentMovementController, walk);
    EXPECT_EQ(Events(), "BlockInventory:nil DropPlaceableObject:true UnBlockInventory:nil RequestCamera:walk "
                        "ChangeMovementController:walk ");

    // Once the legs play something else, a placing starts the animation.
    Frame(0);
    // By now the walk frame above has put another animation on the legs, so the placing has to
    // start its clip again.
    SetNow(20.0);
    placer = Begin(walk, MM_PLACEOBJECTLOW, item);
    Frame(0);
    EXPECT_EQ(Poses(), std::vector<int32_t>{195});
    EXPECT_EQ(placer->phase, 1);
    Events();
    // The clip runs from 20.0 to 20.5, so 20.49 must do nothing, and 20.51 must drop the item and
    // leave in the same frame.
    SetNow(20.49);
    Frame(0);
    EXPECT_EQ(Events(), "");
    SetNow(20.51);
    Frame(0);
    EXPECT_EQ(Events(), "DropPlaceableObject:true UnBlockInventory:nil RequestCamera:walk "
                        "ChangeMovementController:walk ");
}

TEST_F(PlaceObjectControllerTest, HighPlacingFacesTheSurfaceAndLowPlacingStaysUpright)
{
    Place(CVector3(4.0f, 1.0f, -2.0f), 0.0f);
    // The wall faces +z, so an item facing it looks along -z and the z axis of its matrix has -1
    // in its last component. Low placing keeps the identity orientation although the same wall is
    // there.
    world.wallNormal = CVector3(0.0f, 0.0f, 1.0f);
    const Matrix high = place->ComputePlacement();
    EXPECT_NEAR(high.m[3][0], 4.0f, 1e-6f);
    EXPECT_NEAR(high.m[3][2], -2.0f, 1e-6f);
    EXPECT_NEAR(high.m[2][2], -1.0f, 1e-6f) << "faces the surface";
    EXPECT_NEAR(high.m[1][1], 1.0f, 1e-6f) << "upright";
    const Matrix low = placeLow->ComputePlacement();
    EXPECT_NEAR(low.m[2][2], 1.0f, 1e-6f) << "identity orientation";
    EXPECT_NEAR(low.m[3][1], 1.0f, 1e-6f);
    world.wallAhead = false;
    EXPECT_NEAR(place->ComputePlacement().m[2][2], 1.0f, 1e-6f) << "no hit: identity";
}

TEST_F(PlaceObjectControllerTest, WithNoObstacleAheadTheScriptMethodChoosesTheLowKind)
{
    world.wallAhead = false;
    character.CurrentMovementController = walk;
    EXPECT_TRUE(character.PlaceObject(item));
    EXPECT_EQ(character.CurrentMovementController, placeLow);
    EXPECT_EQ(placeLow->GetObject(), item);
    // Back to walk first, so the second choice also starts from an ordinary gait and not from a
    // placing.
    placeLow->ChangeMovementController(MM_WALK, true);

    world.wallAhead = true;
    EXPECT_TRUE(character.PlaceObject(item));
    EXPECT_EQ(character.CurrentMovementController, place);
}

TEST_F(PlaceObjectControllerTest, ThePlaceRecordIs84BytesAndLoadsBack)
{
    using namespace placeobjectcontrollertest;
    place->placeReserved0 = 9;
    place->placePose = 196;
    place->dropTime = CGameTime(12.5);
    place->placeReserved16 = 3;
    place->placementMatrix = Matrix::IDENTITY;
    place->placementMatrix.m[3][0] = 7.0f;
    place->placementMatrix.m[2][1] = 0.5f;
    place->phase = 1;
    std::vector<uint8_t> bytes = Save(*place);
    const std::vector<uint8_t> r = Payload(bytes, "mvM1");
    // Five 4-byte words make 20 bytes, with the drop time taking two of them, and the 16 floats of
    // the matrix add 64.
    ASSERT_EQ(r.size(), 84u);
    EXPECT_EQ(LeInt(r, 0), 9);
    EXPECT_EQ(LeInt(r, 4), 196);
    // The low word goes through an unsigned type first; otherwise a set top bit would be
    // sign-extended over the high word.
    EXPECT_EQ(int64_t(uint32_t(LeInt(r, 8))) | int64_t(LeInt(r, 12)) << 32, CGameTime(12.5).GetTicks());
    EXPECT_EQ(LeInt(r, 16), 3);
    EXPECT_FLOAT_EQ(LeFloat(r, 20), 1.0f);
    // The matrix is stored row by row, so row 2, column 1 is float 2 * 4 + 1 = 9 and row 3, column
    // 0 is float 12.
    EXPECT_FLOAT_EQ(LeFloat(r, 20 + 9 * 4), 0.5f);
    EXPECT_FLOAT_EQ(LeFloat(r, 20 + 12 * 4), 7.0f);
    const char* objectTag = "$Obj";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), objectTag, objectTag + 4), bytes.end())
        << "the object chunk";

    CPlaceObjectController loaded(&character);
    Load(loaded, bytes);
    EXPECT_EQ(loaded.placePose, 196);
    EXPECT_EQ(loaded.dropTime, CGameTime(12.5));
    EXPECT_FLOAT_EQ(loaded.placementMatrix.m[3][0], 7.0f);
    EXPECT_TRUE(loaded.HoldsInputLock()) << "a placing under way holds the saved lock";

    // A place animation that is not one of the kind's falls back, logged.
    bytes[std::search(bytes.begin(), bytes.end(), "mvM1", "mvM1" + 4) - bytes.begin() + 12] = 0x63;
    // The byte changed above lies 12 after the tag, which is offset 4 of the payload: the low byte
    // of the saved pose. It turns 196 into 99, which is no place pose, so the load is expected to
    // settle on 194.
    console.TakeLines();
    CPlaceObjectController damaged(&character);
    Load(damaged, bytes);
    EXPECT_EQ(damaged.placePose, 194);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "saved place animation"), 1);
}

TEST_F(PlaceObjectControllerTest, APlacingKeepsThePlaceAnimationTheLegsAlreadyPlay)
{
    for (CPlaceObjectController* placer :
         {static_cast<CPlaceObjectController*>(place), static_cast<CPlaceObjectController*>(placeLow)})
    {
        // With -1 on both channels no animation kind counts as playing, so the first
        // UpdateAnimation has to start the clip.
        character.ChannelAnimKind[0] = -1;
        character.ChannelAnimKind[1] = -1;
        character.CurrentMovementController = placer;
        // The gait comes from the controller that was left. It is set by hand because the placer
        // is made current here without a switch.
        placer->previousId = MM_WALK;
        character.started.clear();
        EXPECT_FLOAT_EQ(placer->UpdateAnimation(), 0.5f) << placer->name;
        ASSERT_EQ(character.started.size(), 1u) << placer->name;
        EXPECT_EQ(character.started[0].flags, 0x102u) << "released at its end, kept when playing";
        EXPECT_NE(character.started[0].mask & CBaseCharacterObject::kLowerBodyMask, 0);

        // A second placing while the legs still play the clip goes on with it.
        character.started.clear();
        // The channels still hold the place animation from the first call, so this one must leave
        // it running.
        placer->UpdateAnimation();
        EXPECT_TRUE(character.started.empty()) << placer->name << ": the clip is not started over";
    }
}
