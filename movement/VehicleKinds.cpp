// The vehicle classes: property lists, AI controls by class, the car's fake shadow, the
// driver of the vehicles that carry one and the set-up values of the scooter, pontoon and
// motorcycle, with their saved chunks.
#include "movement/VehicleKinds.h"

#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "movement/MovementRecord.h"
#include "schemas/PropertySchemas.h"

namespace
{
// Adds what cars and driver-carrying vehicles need on top of CVehicleObject. For a car,
// SetShadowContact records the latest contact, and each physics callback then runs
// UpdateFakeShadow, which moves the shadow object and decides its fade from that record. For a
// driver, SetDriver hooks driverAnimation into the character, SetupDriverProceduralAnimation
// queues node transforms, and OnRender hands them to the character. SetDriver therefore has to
// come first: replacing a driver empties the queue. Saving and loading share the same Serialize
// code, with gChunkSaver's mode deciding the direction.
constexpr const char* kVehicleRecordOwner = "vehicle";
// The block that holds the chunks of a vehicle with a driver.
constexpr const char* kDriverBlock = "_VWD";

// The largest number of weld joints a save may ask room for: the joints themselves are
// not saved, so a count beyond this can only come from a damaged file.
constexpr int32_t kMaxSavedWeldJoints = 0;

// Null covers both an object without a template and a template without mesh data, so callers need
// a single test.
CMeshGeometry* GeometryOf(const CMeshObject& object)
{
    CMeshTemplate* meshTemplate = object.GetMeshTemplate();
    return meshTemplate ? meshTemplate->GetMeshData() : nullptr;
}

// The object's box of `which`, carried from its world space into the space of `into`.
CBoundingBox BoxInSpaceOf(const CBoundingBox& box, const CBaseObject& object, const CBaseObject& into)
{
    // With both objects unrotated, the object at x = 10 and the target at x = 4, a box corner at x
    // = 1 goes to 11 in the world and to 7 in the target's space.
    Matrix toInto;
    // Mult(a, b) stores b . a: the object's world matrix applies first.
    toInto.Mult(into.inverseRenderMatrix, object.renderMatrix);
    CBoundingBox moved;
    moved.Expand(box, toInto);
    return moved;
}
} // namespace

// ---- Property lists ----------------------------------------------------------------------------

const CPropertyList* CCarObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCarObject);
}

const CPropertyList* CHelicopterObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CHelicopterObject);
}

// The scooter, pontoon, motorcycle and quad derive from this class, so each overrides this again;
// without its own override a class would report this list as its own.
const CPropertyList* CVehicleWithDriverObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleWithDriverObject);
}

const CPropertyList* CScooterObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CScooterObject);
}

const CPropertyList* CPontoonObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPontoonObject);
}

const CPropertyList* CMotorcycleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMotorcycleObject);
}

const CPropertyList* CQuadVehicleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CQuadVehicleObject);
}

// ---- AI controls by class ------------------------------------------------------------------------

std::unique_ptr<CVehicleAIControl> CCarObject::MakeAIControl()
{
    return std::make_unique<CCarAIControl>(this);
}

// CVehicleObject::CreateAIControl calls this virtual and keeps the result in aiControl, so
// switching a vehicle to the AI yields the control of its own class without the base knowing
// which.
std::unique_ptr<CVehicleAIControl> CHelicopterObject::MakeAIControl()
{
    return std::make_unique<CHelicopterAIControl>(this);
}

std::unique_ptr<CVehicleAIControl> CQuadVehicleObject::MakeAIControl()
{
    return std::make_unique<CQuadVehicleAIControl>(this);
}

// The cast yields null both when there is no control and when the control is of another class, so
// callers must test the result.
CCarAIControl* CCarObject::GetCarAIControl() const
{
    return dynamic_cast<CCarAIControl*>(GetAIControl());
}

CHelicopterAIControl* CHelicopterObject::GetHelicopterAIControl() const
{
    return dynamic_cast<CHelicopterAIControl*>(GetAIControl());
}

// ---- CCarObject: the fake shadow -----------------------------------------------------------------

CCarObject::CCarObject() : owner(this), lastContactTime(gGlobalTimer.GetGameTime()) {}

// The first offset is in the car's space and turns with it; the second runs along the world's
// axes. UpdateFakeShadow combines them on each physics callback.
void CCarObject::ConfigureFakeShadow(CBaseObject* shadow, const CVector3& offset, const CVector3& worldOffset)
{
    shadowObject.Attach(shadow);
    shadowOffset = offset;
    shadowWorldOffset = worldOffset;
}

void CCarObject::SetShadowContact(const CVector3& normal)
{
    if (shadowObject.GetTarget() == nullptr)
        return;
    // Normal and time are stored together because the fade test judges them as a pair: how old the
    // contact is and how far it is tilted.
    contactNormal = normal;
    lastContactTime = gGlobalTimer.GetGameTime();
}

void CCarObject::PhysicsUpdateCallback()
{
    CVehicleObject::PhysicsUpdateCallback();
    if (shadowObject.GetTarget() != nullptr)
        UpdateFakeShadow();
}

// The position is refreshed on every call, while the fade below is reached only with the contact
// flags and the feel values present, and acts only when the wanted state changes.
void CCarObject::UpdateFakeShadow()
{
    CBaseObject* shadow = shadowObject.GetTarget();
    if (shadow == nullptr)
        return;
    // The world offset is added after the matrix, so the car's rotation does not turn it. An
    // unrotated car at (10, 2, 0) with offset (0, -1, 0) and world offset (0, 0.5, 0) gives (10,
    // 1.5, 0).
    CVector3 p = renderMatrix.Mult(shadowOffset);
    p = CVector3(p.x + shadowWorldOffset.x, p.y + shadowWorldOffset.y, p.z + shadowWorldOffset.z);
    // The point is handed over in the car's space, not the world's: the example above becomes (0,
    // -0.5, 0).
    shadow->SetPosition(inverseRenderMatrix.Mult(p));

    // The contacts that drive the fade are reported only under these flags, which the
    // physics layer sets.
    if ((GetContactProcessingFlags(nullptr) & 0xC0) == 0 || (GetContactPostprocessingFlags(nullptr) & 1) == 0)
        return;
    const CGlobalFeel* feel = gEngineGlobals.GlobalFeel;
    if (feel == nullptr)
        return;
    const double sinceContact = gGlobalTimer.GetGameTime().TimeDifference(lastContactTime);
    // Hiding needs a recent contact and a normal whose y lies below the limit. With a time limit
    // of 0.5 and a normal limit of 0.7, a contact 0.2 old with y = 0.3 hides the shadow; once it
    // is 0.6 old the shadow shows again.
    const bool hidden = sinceContact <= feel->Car_fake_shadow_nocontact_max_time &&
                        contactNormal.y < feel->Car_fake_shadow_contact_normal_limit;
    // Only a change of state starts a blend; without this test every physics update would request
    // a new one.
    if (hidden == (shadowHidden != 0))
        return;
    shadowHidden = hidden ? 1 : 0;
    // Blend values run from 0 (visible) to 1 (transparent).
    shadow->BlendObject(feel->Car_fake_shadow_blend_time, hidden ? 1.0f : 0.0f, 0, 0xFFFFFFFFu);
}

void CCarObject::Serialize(int32_t phase)
{
    CVehicleObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    // A save without this block leaves the shadow fields as they were. EndChunk is still called on
    // that path, so each BeginChunk has its partner.
    file.BeginChunk("_CFS");
    if (reading && file.IsChunkMissing())
    {
        file.EndChunk("_CFS");
        return;
    }
    file.SerializeObjectHandle("CFSo", shadowObject);
    // The template argument is the record's size in bytes: 12 for three floats. It has to match
    // what the lambda transfers.
    ProcessRecord<12>(
        "CFSb", shadowOffset, [](const auto& io, CVector3& v) { io.Vector(0, v); }, kVehicleRecordOwner);
    ProcessRecord<12>(
        "CFSl", shadowWorldOffset, [](const auto& io, CVector3& v) { io.Vector(0, v); }, kVehicleRecordOwner);
    ProcessRecord<8>(
        "CFSs", lastContactTime, [](const auto& io, CGameTime& t) { io.Time(0, t); }, kVehicleRecordOwner);
    ProcessRecord<12>(
        "CFSn", contactNormal, [](const auto& io, CVector3& v) { io.Vector(0, v); }, kVehicleRecordOwner);
    ProcessRecord<1>(
        "CFSv", shadowHidden, [](const auto& io, uint8_t& b) { io.Byte(0, b); }, kVehicleRecordOwner);
    // Any non-zero byte from a save becomes 1, so a loaded 5 is kept as 1 and the field holds only
    // 0 or 1.
    shadowHidden = shadowHidden != 0 ? 1 : 0;
    file.EndChunk("_CFS");
}

// ---- CVehicleWithDriverObject ----------------------------------------------------------------------

void CDriverAnimationCallback::OnRender(CBaseCharacterObject* driver)
{
    if (driver == nullptr)
        return;
    for (const DriverNodeTransform& record : transforms)
    {
        const CProceduralNodeTransform& t = record.transform;
        driver->SetBoneOverride(record.node, t.GetTranslation(), t.angles[0], t.angles[1], t.angles[2]);
    }
}

CVehicleWithDriverObject::~CVehicleWithDriverObject()
{
    // RenderHook points at a member of this vehicle, so it would dangle if the character outlived
    // the vehicle.
    auto* attached = static_cast<CBaseCharacterObject*>(driverAnimation.character.GetTarget());
    // The hook is cleared only while it is still this vehicle's, since another vehicle may have
    // taken the character over and installed its own.
    if (attached != nullptr && attached->RenderHook == &driverAnimation)
        attached->RenderHook = nullptr;
}

// The cast is unchecked: whatever is attached to this handle has to be a CBaseCharacterObject.
CBaseCharacterObject* CVehicleWithDriverObject::GetDriver() const
{
    return static_cast<CBaseCharacterObject*>(driver.GetTarget());
}

void CVehicleWithDriverObject::InvalidateVehiclePhysics()
{
    CVehicleObject::InvalidateVehiclePhysics();
    weldJoints.RemoveAll();
}

// Setting the same character again also empties its node transforms, so procedural animation must
// be set up again after each call.
void CVehicleWithDriverObject::SetDriver(CBaseCharacterObject* character)
{
    driver.Attach(character);
    auto* attached = static_cast<CBaseCharacterObject*>(driverAnimation.character.GetTarget());
    if (attached != nullptr)
    {
        if (attached->RenderHook == &driverAnimation)
            attached->RenderHook = nullptr;
        driverAnimation.transforms.RemoveAll();
    }
    driverAnimation.character.Attach(character);
    if (character != nullptr)
        character->RenderHook = &driverAnimation;
    else
        weldJoints.RemoveAll();
}

bool CVehicleWithDriverObject::SetupDriverProceduralAnimation(const char* nodeName, const CVector3& angles)
{
    CBaseCharacterObject* character = GetDriver();
    if (character == nullptr || nodeName == nullptr)
        return false;
    const CMeshGeometry* geometry = GeometryOf(*character);
    if (geometry == nullptr)
        return false;
    const int32_t node = geometry->FindNodeByName(nodeName);
    // FindNodeByName's answer is checked at both ends before it indexes the node array.
    if (node < 0 || node >= geometry->GetNodeCount())
        return false;
    // An override carries a translation as well as angles. Passing the rest pose's translation
    // keeps the node at its usual offset, so that only its rotation is altered.
    const CAnimTransform& rest = geometry->GetNodes()[node].restPose;
    AddDriverNodeTransform(node, CVector3(rest.tx, rest.ty, rest.tz), angles);
    return true;
}

// Records are appended, not replaced: a second call for the same node adds another record, which
// OnRender hands over after the first.
void CVehicleWithDriverObject::AddDriverNodeTransform(int32_t node, const CVector3& translation,
                                                      const CVector3& angles)
{
    CDriverAnimationCallback::DriverNodeTransform record;
    record.node = node;
    record.transform.SetTranslation(translation);
    record.transform.SetAngles(angles);
    driverAnimation.transforms.Append(record);
}

void CVehicleWithDriverObject::Serialize(int32_t phase)
{
    CVehicleObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    file.BeginChunk(kDriverBlock);
    // When writing, or when the block is found, the three chunks are handled inside it. When
    // reading a save without the block, it is closed first and they are looked for at the object's
    // own level.
    const bool nested = !(file.GetMode() == ChunkSaver::MODE_READ && file.IsChunkMissing());
    if (nested)
        SerializeDriverChunks();
    file.EndChunk(kDriverBlock);
    if (!nested)
        SerializeDriverChunks();
}

void CVehicleWithDriverObject::SerializeDriverChunks()
{
    ChunkSaver& file = gChunkSaver;
    // Loading fills only this handle; the render hook and the node transforms are set up by
    // SetDriver and the calls after it.
    file.SerializeObjectHandle("$bas", driver);

    // The count goes through a local copy, so a loaded number cannot resize the list.
    int32_t count = weldJoints.GetCount();
    if (ProcessRecord<4>(
            "oiCn", count, [](const auto& io, int32_t& n) { io.Int(0, n); }, kVehicleRecordOwner) &&
        file.GetMode() == ChunkSaver::MODE_READ)
    {
        // The joints themselves are never saved: the list starts empty whatever the count.
        weldJoints.RemoveAll();
        // With the limit at 0, any count other than 0 is reported: a saved 3 prints the message
        // and the list stays empty.
        if (count < 0 || count > kMaxSavedWeldJoints)
            ConsolePrint(COLOR_RED, "Vehicle %.60s: saved weld joint count %d ignored", Name, count);
    }

    ProcessRecord<8>(
        "blk2", *this,
        [](const auto& io, auto& vehicle)
        {
            io.Int(0, vehicle.blockWord);
            io.Float(4, vehicle.weldJointsMaxForce);
        },
        kVehicleRecordOwner);
}

void CVehicleWithDriverObject::UpdateRenderAlpha(bool withFade, float factor)
{
    CVehicleObject::UpdateRenderAlpha(withFade, factor);
    // The driver is passed true whatever withFade was for the vehicle; only the factor is shared.
    if (CBaseCharacterObject* character = GetDriver())
        character->UpdateRenderAlpha(true, factor);
}

void CVehicleWithDriverObject::GetRenderBoundingBox(CBoundingBox& box)
{
    GetMyBoundingBox(box);
    if (CBaseCharacterObject* character = GetDriver())
    {
        CBoundingBox driverBox;
        character->GetRenderBoundingBox(driverBox);
        // The driver's box comes in the driver's own space, so it must be converted before it can
        // be merged with the vehicle's.
        box.Expand(BoxInSpaceOf(driverBox, *character, *this));
    }
}

void CVehicleWithDriverObject::GetCullingBoundingBox(CBoundingBox& box)
{
    GetNodeRelativeBoundingBox(box);
    if (CBaseCharacterObject* character = GetDriver())
    {
        CBoundingBox driverBox;
        character->GetCullingBoundingBox(driverBox);
        box.Expand(BoxInSpaceOf(driverBox, *character, *this));
    }
}

// ---- Scooter, pontoon, motorcycle ------------------------------------------------------------------

void CScooterObject::SetDriver(CBaseCharacterObject* character)
{
    CVehicleWithDriverObject::SetDriver(character);
    // Only removing the driver clears the node; swapping one character for another keeps it.
    if (character == nullptr)
        sideForceNode = 0;
}

void CPontoonObject::OnBeforeAnimationUpdate()
{
    ReapplyAxisWheelAnimation(0);
}

void CPontoonObject::SetupPontoonDrive(const CVector3& point, float a, float b, float c, float d)
{
    drivePoint = point;
    driveValues[0] = a;
    driveValues[1] = b;
    driveValues[2] = c;
    driveValues[3] = d;
    // Tells values given by a call apart from the defaults in the class, which are otherwise
    // indistinguishable.
    driveConfigured = 1;
}

void CPontoonObject::SetupStereJoint(int32_t joint, const CVector3& first, const CVector3& second)
{
    steerJoint = joint;
    steerJointFirst = first;
    steerJointSecond = second;
}

void CMotorcycleObject::SetupMotorcycleChassis(float a, float b, float c, float d, float e, float f, float g)
{
    // Argument order is array order, a in slot 0 up to g in slot 6, and all seven defaults are
    // replaced at once.
    const float values[7] = {a, b, c, d, e, f, g};
    for (int32_t i = 0; i < 7; ++i)
        chassisValues[i] = values[i];
}
