// The vehicle classes: names and defaults, the car's fake shadow, the driver of the
// vehicles that carry one (its callback, bone transforms, box and fading), the set-up
// values of the scooter, pontoon and motorcycle, and the chunks each class saves, byte for
// byte, with a damaged weld-joint count refused.
#include "VehicleFixture.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"

#include <cstring>
#include <memory>
#include <vector>

namespace vehiclekindstest
{
// Appends one chunk: four tag bytes, the payload size as a little-endian 32-bit number, then the
// payload. The size leaves out the eight header bytes, so "CFSv" with the payload {1} takes nine
// bytes and says 1. For a nested block the inner chunks are built first and passed as the payload,
// so the outer size counts their headers too.
void AppendKindsChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload)
{
    // Exactly four characters are copied, so a tag must have at least four, and its terminating
    // zero does not get into the stream.
    out.insert(out.end(), tag, tag + 4);
    uint8_t size[4];
    PutLeI32(size, static_cast<int32_t>(payload.size()));
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Packs the values as little-endian 32-bit floats with no count in front, so three values give
// twelve bytes. The buffer is sized up front and filled by offset.
std::vector<uint8_t> KindsFloats(std::initializer_list<float> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    size_t at = 0;
    for (float v : values)
    {
        PutLeFloat(out.data() + at, v);
        at += 4;
    }
    return out;
}

// The same packing for 32-bit integers: {-1}, the value expected for an absent object reference,
// becomes four FF bytes.
std::vector<uint8_t> KindsInts(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    size_t at = 0;
    for (int32_t v : values)
    {
        PutLeI32(out.data() + at, v);
        at += 4;
    }
    return out;
}

// Saves the object through the global chunk saver into memory and returns the bytes once it is
// closed. Serialize takes 0 to write and 1 to read. The checks are EXPECT because a fatal gtest
// assertion cannot be used in a function that returns a value.
std::vector<uint8_t> SaveKinds(CBaseObject& object)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    object.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// What a plain vehicle with the vehicle's id and random number saves: the mesh object's state.
std::vector<uint8_t> SavePlainVehicleLike(const CVehicleObject& vehicle)
{
    // The id and the random number are copied because they belong to the object and not to its
    // class; left different, they would spoil a byte comparison that is meant to show only what
    // the class adds.
    CVehicleObject plain;
    plain.SetID(vehicle.GetID());
    plain.Mesh_random_number = vehicle.Mesh_random_number;
    std::vector<uint8_t> bytes = SaveKinds(plain);
    // Two failed saves would both be empty and compare equal, so an empty result is reported here.
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

// Reads the bytes into the object without applying the fixups the saver gathers, so object
// references in the file are not joined up; LoadJoined does that. The load state is released at
// the end, so the next load starts without this one's leftovers.
void LoadKinds(CBaseObject& object, std::vector<uint8_t>& bytes)
{
    // A failure here leaves only this helper. The test that called it goes on with an object that
    // has not been loaded.
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    object.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}
} // namespace vehiclekindstest

using namespace vehiclekindstest;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class VehicleKindsTest : public VehicleFixture
{
};

// The objects are made on the stack without a template, so the values checked are those the
// constructors leave.
TEST_F(VehicleKindsTest, ClassesNameThemselvesAndStartWithTheirDefaults)
{
    CCarObject car;
    CHelicopterObject helicopter;
    CVehicleWithDriverObject withDriver;
    CScooterObject scooter;
    CPontoonObject pontoon;
    CMotorcycleObject motorcycle;
    CQuadVehicleObject quad;
    // The names are asked for through base pointers, so each answer has to come from the object's
    // real class and not from the type of the pointer.
    const std::pair<CBaseObject*, const char*> names[] = {{&car, "CCarObject"},
                                                          {&helicopter, "CHelicopterObject"},
                                                          {&withDriver, "CVehicleWithDriverObject"},
                                                          {&scooter, "CScooterObject"},
                                                          {&pontoon, "CPontoonObject"},
                                                          {&motorcycle, "CMotorcycleObject"},
                                                          {&quad, "CQuadVehicleObject"}};
    for (const auto& [object, name] : names)
    {
        EXPECT_STREQ(object->GetClassName(), name);
        // Only the vehicle bit is tested, since a type may carry other bits as well.
        EXPECT_NE(object->GetType() & TYPE_VEHICLE, 0u) << name;
    }

    EXPECT_EQ(car.owner, &car);
    EXPECT_EQ(car.shadowObject.GetTarget(), nullptr);
    // The upward normal is the value later tests rely on to see that a refused contact or an empty
    // file changed nothing.
    EXPECT_EQ(car.contactNormal.y, 1.0f);
    EXPECT_EQ(car.shadowHidden, 0);
    EXPECT_EQ(withDriver.GetDriver(), nullptr);
    EXPECT_EQ(withDriver.weldJointsMaxForce, 0.0f);
    // Zero is also what SetDriver(nullptr) puts back, so a scooter that has been left looks like a
    // new one in this field.
    EXPECT_EQ(scooter.sideForceNode, 0);
    EXPECT_EQ(pontoon.steerJoint, -1);
    EXPECT_EQ(pontoon.driveValues[2], 1.0f);
    EXPECT_EQ(pontoon.driveValues[3], 0.5f);
    EXPECT_EQ(pontoon.driveConfigured, 0);
    // Exact comparison works for values like 0.3 because both sides are the same float constants
    // with no arithmetic between them.
    const float chassis[7] = {0.3f, 0.3f, 0.1f, 1.0f, 0.2f, 100.0f, 100.0f};
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(motorcycle.chassisValues[i], chassis[i]) << i;
    for (const auto& axis : car.axisWheelAnimations)
        EXPECT_FALSE(axis.IsSetUp());
}

// The set-up calls fall into two groups: those that store their arguments, which are read back,
// and those that only answer and leave the vehicle's fields and its joint list unchanged.
TEST_F(VehicleKindsTest, SetUpValuesAndWeldCallsOfThePhysicsLayer)
{
    CPontoonObject pontoon;
    pontoon.SetupPontoonDrive(CVector3(1.0f, 2.0f, 3.0f), 4.0f, 5.0f, 6.0f, 7.0f);
    EXPECT_EQ(pontoon.driveConfigured, 1);
    EXPECT_EQ(pontoon.drivePoint.y, 2.0f);
    // The four numbers after the point land in driveValues in argument order: 4 at index 0 and 7
    // at index 3, replacing the defaults.
    EXPECT_EQ(pontoon.driveValues[0], 4.0f);
    EXPECT_EQ(pontoon.driveValues[3], 7.0f);
    pontoon.SetupStereJoint(3, CVector3(1.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 9.0f));
    EXPECT_EQ(pontoon.steerJoint, 3);
    EXPECT_EQ(pontoon.steerJointSecond.z, 9.0f);

    CMotorcycleObject motorcycle;
    // Seven different numbers are passed so that a swapped or shifted index would show at the
    // first or last slot.
    motorcycle.SetupMotorcycleChassis(1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(motorcycle.chassisValues[0], 1.0f);
    EXPECT_EQ(motorcycle.chassisValues[6], 7.0f);

    CScooterObject scooter;
    // The call answers true even though the scooter has no driver and no such bone could be looked
    // up.
    EXPECT_TRUE(scooter.SetupDriverSideForce("Spine", 1.0f, 2.0f));
    EXPECT_EQ(scooter.sideForceNode, 0) << "stores nothing";
    const CVector3 p(1.0f, 2.0f, 3.0f);
    // The joint calls answer 0 and append nothing, so the list is still empty below.
    // EnableWeldJoint answers true for joint 7 although the list holds no joint at all.
    EXPECT_EQ(scooter.WeldDriverWithBSJoint("a", "b", p), 0);
    EXPECT_EQ(scooter.WeldDriverWithLinear1Joint("a", "b", p), 0);
    EXPECT_EQ(scooter.AddConeLimitToBSJoint(1, 1.0f, 2.0f, 3.0f, p, p, p), 0);
    EXPECT_TRUE(scooter.EnableWeldJoint(false, 7));
    EXPECT_EQ(scooter.weldJoints.GetCount(), 0);
    // The force is written straight to the field to show that the getter reports that field: 12
    // in, 12 out.
    scooter.weldJointsMaxForce = 12.0f;
    EXPECT_EQ(scooter.GetWeldJointsMaxAppiledForce(), 12.0f);
}

// Runs the shadow through its life in order: no shadow, a shadow configured and moved, a contact
// stored, and the shadow deleted while the car still links to it.
TEST_F(VehicleKindsTest, TheFakeShadowFollowsTheCar)
{
    CCarObject* car = Make<CCarObject>();
    root.AddChild(car);
    car->Teleport(CVector3(10.0f, 0.0f, 0.0f), CVector3(0.0f, 90.0f, 0.0f));

    // Without a shadow nothing is moved or stored.
    car->PhysicsUpdateCallback();
    // With no shadow linked the contact is dropped, so the normal keeps its starting y of 1. The
    // same call is repeated below with a shadow and then stores -1.
    car->SetShadowContact(CVector3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(car->contactNormal.y, 1.0f);

    CBaseObject* shadow = Make<CBaseObject>(&vehicleTemplate);
    car->AddChild(shadow);
    // A start far from the expected place, so a shadow that was never moved cannot pass the
    // checks.
    shadow->SetPosition(CVector3(7.0f, 7.0f, 7.0f));
    car->ConfigureFakeShadow(shadow, CVector3(0.0f, -1.0f, 2.0f), CVector3(0.0f, 0.5f, 0.0f));
    car->PhysicsUpdateCallback();
    CVector3 at;
    shadow->GetPositionCopy(at);
    // The world offset is added in world space; a lift along y reads the same in the car's.
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    // The shadow is a child of the car, so its position reads in the car's space and neither the
    // car's x of 10 nor its quarter turn shows. The two offsets add up to y = -1 + 0.5 = -0.5,
    // with z staying 2. The tolerance covers rounding on the way through world space.
    EXPECT_NEAR(at.y, -0.5f, 1e-4f);
    EXPECT_NEAR(at.z, 2.0f, 1e-4f);

    car->SetShadowContact(CVector3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(car->contactNormal.y, -1.0f);
    // The contact flags the fade needs are never set: the shadow stays as it is.
    car->UpdateFakeShadow();
    EXPECT_EQ(car->shadowHidden, 0);

    // A deleted shadow clears the car's link; the car goes on without one.
    Destroy(shadow);
    // The link has to empty itself when its target is deleted, because the physics callback just
    // below would otherwise follow a pointer to freed memory.
    EXPECT_EQ(car->shadowObject.GetTarget(), nullptr);
    car->PhysicsUpdateCallback();
}

// Follows one scooter through two drivers and then none. The state matters from step to step: what
// is set for the first driver is what the change of driver and the leaving are checked against.
TEST_F(VehicleKindsTest, TheDriverCarriesTheCallbackAndItsTransforms)
{
    CScooterObject* scooter = Make<CScooterObject>();
    CBaseCharacterObject* first = MakeDriver();
    CBaseCharacterObject* second = MakeDriver();
    EXPECT_FALSE(scooter->SetupDriverProceduralAnimation("Head", CVector3(10.0f, 0.0f, 0.0f))) << "no driver";

    scooter->SetDriver(first);
    EXPECT_EQ(scooter->GetDriver(), first);
    // The hook points at a member inside the scooter, so it is valid only as long as the scooter
    // lives and must be taken off a driver who leaves.
    EXPECT_EQ(first->RenderHook, &scooter->driverAnimation);
    // The driver template has only Root, Spine and Head. An unknown bone is refused before
    // anything is appended, so the list stays empty.
    EXPECT_FALSE(scooter->SetupDriverProceduralAnimation("Tail", CVector3(10.0f, 0.0f, 0.0f)));
    EXPECT_EQ(scooter->driverAnimation.transforms.GetCount(), 0);
    ASSERT_TRUE(scooter->SetupDriverProceduralAnimation("Head", CVector3(10.0f, 20.0f, 30.0f)));
    // This call takes the node index directly, where 1 is Spine, along with a full translation and
    // angles. The call by name looks the index up, giving 2 for Head, and takes only angles.
    scooter->AddDriverNodeTransform(1, CVector3(0.0f, 4.0f, 0.0f), CVector3(0.0f, 0.0f, 45.0f));
    ASSERT_EQ(scooter->driverAnimation.transforms.GetCount(), 2);
    EXPECT_EQ(scooter->driverAnimation.transforms[0].node, 2);
    // Head rests at z 0.5 in the template. The named call starts from that rest translation, so
    // turning the bone does not pull it to the origin.
    EXPECT_EQ(scooter->driverAnimation.transforms[0].transform.translation[2], 0.5f) << "the bone's rest";

    // The driver's animation step hands every transform to its bones.
    first->RenderHook->OnRender(first);
    // Until the hook has run the transforms are only in the scooter's list. After it they are
    // entries in the driver's own mixer, one for each node.
    const CProceduralNodeTransform* head = vehiclefixture::OverrideOf(*first, 2);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->angles[1], 20.0f);
    const CProceduralNodeTransform* spine = vehiclefixture::OverrideOf(*first, 1);
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->angles[2], 45.0f);
    EXPECT_EQ(spine->translation[1], 4.0f);

    // A second driver starts without the first one's transforms.
    scooter->weldJoints.Append(4);
    // A joint and a side-force node are planted so that changing drivers, which keeps both, can be
    // told from leaving, which clears both.
    scooter->sideForceNode = 9;
    scooter->SetDriver(second);
    EXPECT_EQ(first->RenderHook, nullptr);
    EXPECT_EQ(second->RenderHook, &scooter->driverAnimation);
    EXPECT_EQ(scooter->driverAnimation.transforms.GetCount(), 0);
    EXPECT_EQ(scooter->weldJoints.GetCount(), 1) << "a driver keeps the joints";
    EXPECT_EQ(scooter->sideForceNode, 9);

    // Leaving the scooter: the side-force node and the weld joints go.
    scooter->SetDriver(nullptr);
    EXPECT_EQ(second->RenderHook, nullptr);
    EXPECT_EQ(scooter->GetDriver(), nullptr);
    EXPECT_EQ(scooter->sideForceNode, 0);
    EXPECT_EQ(scooter->weldJoints.GetCount(), 0);
}

// Covers both orders of deletion, because the vehicle links to the driver and the driver's hook
// points into the vehicle.
TEST_F(VehicleKindsTest, DeletingTheDriverOrTheVehicleLeavesNoDanglingLink)
{
    CMotorcycleObject* motorcycle = Make<CMotorcycleObject>();
    CBaseCharacterObject* driver = MakeDriver();
    motorcycle->SetDriver(driver);
    Destroy(driver);
    EXPECT_EQ(motorcycle->GetDriver(), nullptr);
    // The driver is held in two places, by the vehicle and by its animation callback, and both
    // have to let go.
    EXPECT_EQ(motorcycle->driverAnimation.character.GetTarget(), nullptr);
    CBoundingBox box;
    // The box and fade calls both consult the driver, so they must also cope when the driver has
    // just been deleted.
    motorcycle->GetRenderBoundingBox(box);
    motorcycle->UpdateRenderAlpha(true, 0.5f);

    CBaseCharacterObject* rider = MakeDriver();
    motorcycle->SetDriver(rider);
    Destroy(motorcycle);
    // The hook pointed into the motorcycle, which is now freed. Left in place, it would be called
    // on the rider's next animation step.
    EXPECT_EQ(rider->RenderHook, nullptr) << "the vehicle took its callback with it";
}

// Takes the quad's boxes alone first, then again with a driver, and compares the two.
TEST_F(VehicleKindsTest, TheDriversBoxGrowsTheVehiclesInItsSpace)
{
    CQuadVehicleObject* quad = Make<CQuadVehicleObject>();
    root.AddChild(quad);
    quad->Teleport(CVector3(100.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    CBoundingBox alone;
    quad->GetRenderBoundingBox(alone);
    CBoundingBox aloneCulling;
    quad->GetCullingBoundingBox(aloneCulling);

    CBaseCharacterObject* driver = MakeDriver();
    root.AddChild(driver);
    // Neither object is turned and they differ only in height, so bringing the driver's box into
    // the quad's space is a plain shift by 50 in y.
    driver->Teleport(CVector3(100.0f, 50.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f));
    CBoundingBox driverBox;
    driver->GetRenderBoundingBox(driverBox);
    quad->SetDriver(driver);
    CBoundingBox with;
    quad->GetRenderBoundingBox(with);
    CBoundingBox withCulling;
    quad->GetCullingBoundingBox(withCulling);
    // A box whose top lies below its bottom is empty and adds nothing, so the height is checked
    // only for a real one. With a top of 2, the combined box would have to reach 52, less the
    // tolerance.
    if (driverBox.max.y >= driverBox.min.y)
    {
        // The driver stands 50 above the quad: its box, lifted by 50, is inside the result.
        EXPECT_GE(with.max.y, driverBox.max.y + 50.0f - 1e-3f);
        EXPECT_GE(withCulling.max.y, driverBox.max.y + 50.0f - 1e-3f);
    }
    // Adding a driver may only widen the box, so its lower edge can move down but never up.
    EXPECT_LE(with.min.x, alone.min.x);
    EXPECT_LE(withCulling.min.x, aloneCulling.min.x);
}

// Builds the expected file by hand in the order the car writes it. The comparison is byte for
// byte, so a changed order, tag or size fails as surely as a changed value.
TEST_F(VehicleKindsTest, TheCarSavesTheVehicleThenItsShadowBlock)
{
    CCarObject car;
    car.shadowOffset = CVector3(1.0f, 2.0f, 3.0f);
    car.shadowWorldOffset = CVector3(4.0f, 5.0f, 6.0f);
    // Eight different bytes, so a wrong byte order or a lost upper half of the tick count would
    // show.
    car.lastContactTime = CGameTime::FromTicks(0x0102030405060708LL);
    car.contactNormal = CVector3(0.0f, -1.0f, 0.5f);
    car.shadowHidden = 1;

    std::vector<uint8_t> inner;
    AppendKindsChunk(inner, "CFSo", KindsInts({-1}));
    AppendKindsChunk(inner, "CFSb", KindsFloats({1.0f, 2.0f, 3.0f}));
    AppendKindsChunk(inner, "CFSl", KindsFloats({4.0f, 5.0f, 6.0f}));
    std::vector<uint8_t> ticks(8);
    PutLe64(ticks.data(), 0x0102030405060708ULL);
    AppendKindsChunk(inner, "CFSs", ticks);
    AppendKindsChunk(inner, "CFSn", KindsFloats({0.0f, -1.0f, 0.5f}));
    AppendKindsChunk(inner, "CFSv", {1});
    // What a plain vehicle like it saves (the mesh object's state), then the shadow block.
    std::vector<uint8_t> expected = SavePlainVehicleLike(car);
    ASSERT_FALSE(expected.empty());
    // The six inner chunks take 12 + 20 + 20 + 16 + 20 + 9 = 97 bytes, so the block's size field
    // says 97 and the block adds 105 bytes to the plain vehicle's.
    AppendKindsChunk(expected, "_CFS", inner);

    std::vector<uint8_t> bytes = SaveKinds(car);
    EXPECT_EQ(bytes, expected);

    CCarObject loaded;
    LoadKinds(loaded, bytes);
    EXPECT_EQ(loaded.shadowOffset.z, 3.0f);
    EXPECT_EQ(loaded.shadowWorldOffset.x, 4.0f);
    EXPECT_EQ(loaded.lastContactTime.GetTicks(), 0x0102030405060708LL);
    EXPECT_EQ(loaded.contactNormal.z, 0.5f);
    EXPECT_EQ(loaded.shadowHidden, 1);
    EXPECT_EQ(loaded.shadowObject.GetTarget(), nullptr);

    // A file without the block leaves the car as it was.
    std::vector<uint8_t> empty;
    CCarObject untouched;
    // An empty stream opens and loads without error, and the normal keeps the value the
    // constructor gave it.
    LoadKinds(untouched, empty);
    EXPECT_EQ(untouched.contactNormal.y, 1.0f);
}

TEST_F(VehicleKindsTest, VehiclesWithADriverSaveTheVehicleThenTheirThreeChunksInABlock)
{
    CScooterObject scooter;
    CPontoonObject pontoon;
    // Both classes can carry a driver, yet they write no block for it: the bytes equal a plain
    // vehicle's exactly.
    EXPECT_EQ(SaveKinds(scooter), SavePlainVehicleLike(scooter)) << "the scooter saves only the vehicle";
    EXPECT_EQ(SaveKinds(pontoon), SavePlainVehicleLike(pontoon)) << "the pontoon saves only the vehicle";

    CMotorcycleObject motorcycle;
    motorcycle.blockWord = 0x11223344;
    motorcycle.weldJointsMaxForce = 2.5f;
    std::vector<uint8_t> inner;
    AppendKindsChunk(inner, "$bas", KindsInts({-1}));
    AppendKindsChunk(inner, "oiCn", KindsInts({0}));
    std::vector<uint8_t> block = KindsInts({0x11223344});
    const std::vector<uint8_t> force = KindsFloats({2.5f});
    block.insert(block.end(), force.begin(), force.end());
    // The word and the force share one chunk of eight bytes. The object's own state also uses the
    // tag blk2, and the enclosing _VWD block is what keeps the two apart.
    AppendKindsChunk(inner, "blk2", block);
    std::vector<uint8_t> expected = SavePlainVehicleLike(motorcycle);
    AppendKindsChunk(expected, "_VWD", inner);
    std::vector<uint8_t> bytes = SaveKinds(motorcycle);
    EXPECT_EQ(bytes, expected);

    CQuadVehicleObject quad;
    // A value set beforehand, so that finding the motorcycle's byte afterwards proves it was read.
    quad.flagByte0 = 0x5A;
    LoadKinds(quad, bytes);
    EXPECT_EQ(quad.blockWord, 0x11223344);
    EXPECT_EQ(quad.weldJointsMaxForce, 2.5f);
    EXPECT_EQ(quad.flagByte0, motorcycle.flagByte0) << "the object's own blk2 gives its flags";
    // A quad can read a motorcycle's bytes and write them back unchanged, so the stream holds
    // nothing that tells the two classes apart.
    EXPECT_EQ(SaveKinds(quad), expected) << "the quad saves as the vehicle with a driver";

    // A savegame from before the block has the three chunks at the object's level.
    CQuadVehicleObject older;
    // The inner chunks are passed without their _VWD wrapper, which is how the older layout has
    // them.
    LoadKinds(older, inner);
    EXPECT_EQ(older.blockWord, 0x11223344);
    EXPECT_EQ(older.weldJointsMaxForce, 2.5f);
}

namespace vehiclekindstest
{
// Reads the object back as a savegame does: the object references it holds are joined up
// by id after reading.
void LoadJoined(CBaseObject& object, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    const int32_t savedLimit = gChunkSaver.GetIdLimit();
    // The limit belongs to the global saver, so the previous value is kept and put back. 1 << 20
    // is 1048576, far above the ids 17 and 42 used here.
    gChunkSaver.SetIdLimit(1 << 20);
    object.Serialize(1);
    // The fixups hold addresses inside the object being loaded and belong to the load state, so
    // they are applied while the object is alive and before the saver is closed and released.
    for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
    {
        // A negative id, such as the -1 of an absent reference, becomes null without a lookup.
        CBaseObject* target = fixup.id < 0 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
        if (fixup.kind == FIXUP_OBJECT_POINTER)
            *static_cast<CBaseObject**>(fixup.destination) = target;
        else if (fixup.kind == FIXUP_OBJECT_HANDLE)
        {
            // The destination is untyped, so the kind decides how it is written. A handle has to
            // go through Detach and Attach to let go of its old target, while a raw pointer is
            // simply overwritten.
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            handle->Detach();
            handle->Attach(target);
        }
    }
    gChunkSaver.SetIdLimit(savedLimit);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}

// Gives each class a factory with the same signature, so that the case table can hold them as
// plain function pointers.
template <typename Vehicle> std::unique_ptr<CVehicleObject> MakeVehicleOf()
{
    return std::make_unique<Vehicle>();
}
} // namespace vehiclekindstest

TEST_F(VehicleKindsTest, EveryVehicleClassComesBackWithItsIdParentAndPlace)
{
    // The resolver is shared by every saver, so the one found here is put back at the end for the
    // tests that follow.
    const IChunkObjectResolver* savedResolver = ChunkSaver::GetObjectResolver();
    InstallChunkObjectResolver();
    CBaseObject parent;
    parent.SetID(17);
    root.AddChild(&parent);
    struct Case
    {
        const char* name;
        std::unique_ptr<CVehicleObject> (*make)();
    };
    const Case cases[] = {
        {"CVehicleObject", &MakeVehicleOf<CVehicleObject>},
        {"CCarObject", &MakeVehicleOf<CCarObject>},
        {"CHelicopterObject", &MakeVehicleOf<CHelicopterObject>},
        {"CScooterObject", &MakeVehicleOf<CScooterObject>},
        {"CPontoonObject", &MakeVehicleOf<CPontoonObject>},
        {"CMotorcycleObject", &MakeVehicleOf<CMotorcycleObject>},
        {"CQuadVehicleObject", &MakeVehicleOf<CQuadVehicleObject>},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes;
        {
            // The saved object lives only in this inner scope. It is gone before the loaded one
            // takes over id 42, so the two never share the id.
            std::unique_ptr<CVehicleObject> saved = c.make();
            saved->SetID(42);
            // The link is set by hand without AddChild, so the parent does not list this object.
            // It is cleared again before the object is destroyed, as is the loaded one's.
            saved->belongsTo = &parent;
            saved->renderMatrix = Matrix::IDENTITY;
            // Row 3 of the matrix holds the translation, and three different values show any
            // mix-up of the axes.
            saved->renderMatrix.m[3][0] = 100.0f;
            saved->renderMatrix.m[3][1] = 5.0f;
            saved->renderMatrix.m[3][2] = -250.0f;
            bytes = SaveKinds(*saved);
            saved->belongsTo = nullptr;
        }
        std::unique_ptr<CVehicleObject> loaded = c.make();
        ASSERT_STREQ(loaded->GetClassName(), c.name);
        LoadJoined(*loaded, bytes);
        EXPECT_EQ(loaded->GetID(), 42) << c.name;
        EXPECT_EQ(loaded->belongsTo, &parent) << c.name;
        EXPECT_EQ(loaded->renderMatrix.m[3][0], 100.0f) << c.name;
        EXPECT_EQ(loaded->renderMatrix.m[3][1], 5.0f) << c.name;
        EXPECT_EQ(loaded->renderMatrix.m[3][2], -250.0f) << c.name;
        loaded->belongsTo = nullptr;
    }
    // The parent is a local while root belongs to the fixture, so it has to leave root before it
    // goes out of scope.
    Unlink(&parent);
    ChunkSaver::SetObjectResolver(savedResolver);
}

// Each file carries a count with no joint records behind it, so 0 is the only count the data can
// support.
TEST_F(VehicleKindsTest, ASavedWeldJointCountIsBoundedByTheRecordsPresent)
{
    struct Case
    {
        int32_t count;
        bool logged;
    };
    // A count of 1 is already one too many. The largest positive number and a negative one must be
    // refused as well, before either is used as a size or a loop bound.
    const Case cases[] = {{0, false}, {1, true}, {0x7FFFFFFF, true}, {-5, true}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> inner;
        AppendKindsChunk(inner, "oiCn", KindsInts({c.count}));
        AppendKindsChunk(bytes, "_VWD", inner);
        CMotorcycleObject motorcycle;
        // A joint is present before loading, so a count of 0 afterwards shows that the old list is
        // dropped even when the saved count is refused.
        motorcycle.weldJoints.Append(3);
        // Empties the console, so that a message from an earlier case cannot count for this one.
        console.TakeLines();
        LoadKinds(motorcycle, bytes);
        EXPECT_EQ(motorcycle.weldJoints.GetCount(), 0) << c.count;
        EXPECT_EQ(Logged("saved weld joint count " + std::to_string(c.count) + " ignored"), c.logged)
            << c.count;
    }
}

// Plants a joint, a configured axis and a chassis value first, since on a fresh pontoon the checks
// would pass without anything being cleared.
TEST_F(VehicleKindsTest, InvalidatingThePhysicsDropsTheWeldJoints)
{
    CPontoonObject pontoon;
    pontoon.weldJoints.Append(1);
    pontoon.axes[0].configured = true;
    pontoon.chassis[0] = 5;
    pontoon.InvalidateVehiclePhysics();
    EXPECT_EQ(pontoon.weldJoints.GetCount(), 0);
    EXPECT_FALSE(pontoon.axes[0].configured);
    EXPECT_EQ(pontoon.chassis[0], 0);
    // A plain vehicle reference can also be asked for its driver and answers null here, so callers
    // need not know the class.
    CVehicleObject& asVehicle = pontoon;
    EXPECT_EQ(asVehicle.GetDriver(), nullptr);
}
