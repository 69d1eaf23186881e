// Wall entry and fence entry: whether the face ahead suits the wallwalk or fence controller,
// and, acting, placing the character and starting the controller. Both look at the touched
// wall or fence as a box in its own frame and probe it from 10 units above the character's
// feet, 7 units along its heading; the scripted fence entry only checks the facing.
#include "characters/BaseCharacterObject.h"

#include "characters/weapons/WeaponAction.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "movement/MovementKinds.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"
#include "world/ModelCollisionBody.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

constexpr float kEntryProbeHeight = 10.0f;
constexpr float kEntryProbeReach = 7.0f;
// The ray a model surface is asked along: 10 units along the facing, in the collision
// shapes' units (a tenth of the world's).
constexpr float kSurfaceRayLength = 10.0f;
constexpr float kCollisionUnits = 0.1f;
// Box-list parts of these types are the walls of a model surface.
constexpr int32_t kWallPartTypes[] = {1, 2};
constexpr float kMinEntryFaceLength = 5.0f;
// A box thinner than this along an axis is widened by as much on each side, so that a
// segment can still enter it.
constexpr float kThinBoxExtent = 0.1f;
// Angles and facing cosines this close to 0 (or to 1 and -1) count as exactly that.
constexpr float kTiltTolerance = 1e-6f;
constexpr float kFaceNormalTolerance = 1e-6f;
// An entry point nearer than "ToCornerDistance" to an end of the face is moved to this
// distance from that end.
constexpr float kCornerClearance = 5.0f;
constexpr float kDefaultToCornerDistance = 5.0f;
// The spacing of a touched surface, which has no template to give its own.
constexpr float kDefaultCornerDistance = 5.0f;
constexpr float kDefaultNearDistance = 1.5f;
// The character ends (Near_Distance + 0.5) x 8/3 units out from the face.
constexpr float kWallStandOffExtra = 0.5f;
constexpr float kWallStandOffFactor = 2.6666667f;
constexpr float kWallMoveSeconds = 0.1f;
constexpr float kFenceProbeSpread = 5.0f;
constexpr float kDefaultWallNearDistance = 2.5f;
constexpr float kFenceMoveSeconds = 0.1f;
constexpr float kForcedFenceMoveSeconds = 0.2f;
// The scripted entry goes on while the character faces the fence's front within this.
constexpr float kForcedFenceTolerance = 75.0f;
constexpr float kDefaultFenceFrontDirection = -2.0f;
constexpr float kDefaultFenceDownDirection = 10.0f;
constexpr float kStandingTileUnits = 5.0f;
constexpr float kFallbackStandingTiles = 4.0f;
// The collision modes of the crossings: standing one tile wide, and standing.
constexpr int32_t kFenceCollisionMode = 32;
constexpr int32_t kForcedFenceCollisionMode = 4;

// A wall or fence as the entries test it: its box, the frame that places the box in the
// world, and the yaw of that frame (degrees, [0, 360)).
struct EntryFrame
{
    CBoundingBox box;
    Matrix world = Matrix::IDENTITY;
    Matrix inverse = Matrix::IDENTITY;
    float yaw = 0.0f;
};

// Where a probe entered the box: the point and the face's plane (normal into the box,
// n . p + offset = 0 on the face), in the box's frame.
struct BoxFaceHit
{
    CVector3 point;
    CVector3 normal;
    float offset = 0.0f;
};

// The probe every entry starts from: above the character's feet, along its heading.
struct EntryProbe
{
    CVector3 start;
    CVector3 reach;
};

float HeadingYaw(const CBaseObject& object)
{
    CVector3 rotation;
    object.GetRotationCopy(rotation);
    return rotation.y;
}

EntryProbe EntryProbeOf(const CBaseCharacterObject& character)
{
    const float yaw = HeadingYaw(character) * kDegreesToRadians;
    return {character.GetWorldPosition() + CVector3(0.0f, kEntryProbeHeight, 0.0f),
            CVector3(kEntryProbeReach * std::sin(yaw), 0.0f, kEntryProbeReach * std::cos(yaw))};
}

CVector3 PositionInWorld(const CBaseObject& object)
{
    return CVector3(object.renderMatrix[3]);
}

// The angle of a direction about y, atan2(x, z), in degrees within [0, 360).
float DirectionYaw(const CVector3& direction)
{
    float yaw = std::atan2(direction.x, direction.z) * kRadiansToDegrees;
    if (yaw < 0.0f)
        yaw += 360.0f;
    return yaw >= 360.0f ? yaw - 360.0f : yaw;
}

// A direction of the box's frame turned by the frame's yaw alone into world orientation.
CVector3 TurnedByYaw(const CVector3& direction, float yawDegrees)
{
    const float yaw = yawDegrees * kDegreesToRadians;
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    return CVector3(direction.x * c + direction.z * s, direction.y, direction.z * c - direction.x * s);
}

// Settles the frame the entries test in: the yaw comes from the frame's angles, written
// the plain way when they are turned over. A frame tilted in pitch or roll is replaced by
// one that carries only its yaw, with the box that encloses the tilted box's corners in it,
// so that the faces stay upright. Every extent below 0.1 is widened by 0.1 on both sides.
// False for a box without extent (an empty or damaged one).
bool SettleFrame(EntryFrame& frame)
{
    if (!frame.box.IsValid())
        return false;
    Vector position;
    Vector rotation;
    Vector scale;
    CBaseObject::DecomposeMatrix(frame.world, position, rotation, scale);
    const CVector3 angles = CBaseObject::TurnedRotation(CVector3(rotation));
    frame.yaw = angles.y;
    if (std::fabs(angles.x) > kTiltTolerance || std::fabs(angles.z) > kTiltTolerance)
    {
        const Vector yawOnly(0.0f, angles.y, 0.0f, 1.0f);
        const Vector unitScale(1.0f, 1.0f, 1.0f, 1.0f);
        const Matrix yawFrame = CBaseObject::BuildLocationMatrix(position, yawOnly, unitScale);
        const Matrix yawInverse = CBaseObject::BuildInverseLocationMatrix(position, yawOnly, unitScale);
        // Out of the tilted frame into the world, then into the yaw-only frame.
        Matrix tiltedToYaw;
        tiltedToYaw.Mult(yawInverse, frame.world);
        CBoundingBox enclosing;
        enclosing.Expand(frame.box, tiltedToYaw);
        frame.box = enclosing;
        frame.world = yawFrame;
        frame.inverse = yawInverse;
    }
    float* lows[] = {&frame.box.min.x, &frame.box.min.y, &frame.box.min.z};
    float* highs[] = {&frame.box.max.x, &frame.box.max.y, &frame.box.max.z};
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (*highs[axis] - *lows[axis] < kThinBoxExtent)
        {
            *lows[axis] -= kThinBoxExtent;
            *highs[axis] += kThinBoxExtent;
        }
    }
    return std::isfinite(frame.yaw);
}

// A wall or fence object: its own box in its world frame.
bool ObjectFrame(CBaseObject& object, EntryFrame& frame)
{
    object.GetMyBoundingBox(frame.box);
    frame.world = object.renderMatrix;
    frame.inverse = object.inverseRenderMatrix;
    return SettleFrame(frame);
}

// A touched surface. A model surface is asked along the character's facing which of its
// wall parts lies ahead; that part's box in the part's frame carried by the surface's is
// tested. Any other surface is tested as its own box.
bool SurfaceFrame(const CCollisionBody& surface, const EntryProbe& probe, const CVector3& facing,
                  EntryFrame& frame)
{
    if (surface.GetKind() != BODY_MODEL)
    {
        frame.box = surface.GetLocalBox();
        frame.world = surface.locationMatrix;
        frame.inverse = surface.inverseMatrix;
        return SettleFrame(frame);
    }
    const auto* model = dynamic_cast<const CModelCollisionBody*>(&surface);
    if (model == nullptr)
        return false;
    CCollisionHit hit;
    const CShapeListEntry* part = model->TestPrimitives(
        probe.start * kCollisionUnits, (probe.start + facing * kSurfaceRayLength) * kCollisionUnits, 0, hit);
    if (part == nullptr || std::find(std::begin(kWallPartTypes), std::end(kWallPartTypes), part->type) ==
                               std::end(kWallPartTypes))
        return false;
    frame.box = part->GetBounds();
    // The part's frame first, then the surface's.
    frame.world.Mult(surface.locationMatrix, part->GetMatrix());
    frame.inverse.Mult(part->inverse, surface.inverseMatrix);
    return SettleFrame(frame);
}

// A start outside both the x and the z range of the box stands off one of its corners,
// where no face can be stood against.
bool StandsOffCorner(const CBoundingBox& box, const CVector3& start)
{
    const int32_t outside = int32_t(start.x > box.max.x) + int32_t(start.x < box.min.x) +
                            int32_t(start.z > box.max.z) + int32_t(start.z < box.min.z);
    return outside > 1;
}

// The face the segment from start along reach enters within its length. A segment that
// starts inside the box, or enters through no upright face, has no face ahead.
bool EnterFace(const CBoundingBox& box, const CVector3& start, const CVector3& reach, BoxFaceHit& hit)
{
    float t = 0.0f;
    Vector plane(0.0f, 0.0f, 0.0f, 0.0f);
    if (!box.IntersectSegment(start, reach, t, hit.point, plane) || t < 0.0f)
        return false;
    hit.normal = CVector3(plane.x, plane.y, plane.z);
    hit.offset = plane.w;
    return hit.normal.x != 0.0f || hit.normal.z != 0.0f;
}

// A face across x runs along z and the other way round; either must be 5 units long.
bool IsFaceLongEnough(const CBoundingBox& box, const CVector3& normal)
{
    if (normal.x != 0.0f && box.SizeZ() < kMinEntryFaceLength)
        return false;
    return normal.z == 0.0f || box.SizeX() >= kMinEntryFaceLength;
}

// A damaged number (infinite or not a number) from a script or a template would carry the
// character off to nowhere: the default takes its place, with a log line.
float FiniteOr(float value, float fallback, const CBaseObject* owner, const char* name)
{
    if (std::isfinite(value))
        return value;
    ConsolePrint(COLOR_RED, "Error - %s: \"%s\" is not a finite number; %g used\n",
                 owner != nullptr ? owner->Name : "(none)", name, double(fallback));
    return fallback;
}

// A script number of the object; the default when it does not hold one.
float ScriptNumberOr(CBaseObject* object, const char* member, float fallback)
{
    float value = fallback;
    gLua.GetObjectNumber(object, member, value);
    return FiniteOr(value, fallback, object, member);
}

// The box and frame of the contact's wall, surface or object.
bool WallFrame(CBaseCharacterObject& character, const EntryProbe& probe, EntryFrame& frame)
{
    if (const CCollisionBody* surface = character.Contact.Surface)
        return SurfaceFrame(*surface, probe, character.GetGlobalDirVector(), frame);
    CBaseObject* object = character.Contact.Object.GetTarget();
    return object != nullptr && ObjectFrame(*object, frame);
}

// The end corners of the face, on the ground of the box's frame: the face at minimum x
// (normal +x) ends at corners 0 and 1, at maximum x at 2 and 3, at minimum z at 0 and 2,
// at maximum z at 3 and 1. Corners: 0 (min x, min z), 1 (min x, max z), 2 (max x, min z),
// 3 (max x, max z).
void FaceEndCorners(const CVector3& normal, bool ends[4])
{
    int32_t side = 0;
    if (normal.x > kFaceNormalTolerance)
        side = 1;
    if (normal.x < -kFaceNormalTolerance)
        side = 2;
    if (normal.z > kFaceNormalTolerance)
        side = 3;
    if (normal.z < -kFaceNormalTolerance)
        side = 4;
    static constexpr bool kEnds[5][4] = {{false, false, false, false},
                                         {true, true, false, false},
                                         {false, false, true, true},
                                         {true, false, true, false},
                                         {false, true, false, true}};
    for (int32_t i = 0; i < 4; ++i)
        ends[i] = kEnds[side][i];
}

// How far the entry point moves, in the box's frame: away from the first end corner of the
// face (in corner order) that lies nearer than toCornerDistance, to 5 units from it. The
// move runs along the line from that corner through the hit point; a hit on the corner
// itself moves along the face, towards its other end.
CVector3 CornerClearanceOffset(const CBoundingBox& box, const BoxFaceHit& hit, float toCornerDistance)
{
    const CVector3 corners[4] = {CVector3(box.min.x, 0.0f, box.min.z), CVector3(box.min.x, 0.0f, box.max.z),
                                 CVector3(box.max.x, 0.0f, box.min.z), CVector3(box.max.x, 0.0f, box.max.z)};
    bool ends[4];
    FaceEndCorners(hit.normal, ends);
    const CVector3 ground(hit.point.x, 0.0f, hit.point.z);
    for (int32_t i = 0; i < 4; ++i)
    {
        const float distance = corners[i].distance(ground);
        if (!ends[i] || !(distance < toCornerDistance))
            continue;
        CVector3 away = ground - corners[i];
        if (away.length() <= kFaceNormalTolerance)
        {
            for (int32_t other = 0; other < 4; ++other)
            {
                if (other != i && ends[other])
                    away = corners[other] - corners[i];
            }
        }
        return away.normalized() * (kCornerClearance - distance);
    }
    return CVector3(0.0f, 0.0f, 0.0f);
}

} // namespace

bool CBaseCharacterObject::WallEntry(bool testOnly)
{
    if (!Contact.HasContact() || CurrentMovementController == nullptr || !IsOnGround() ||
        !CurrentMovementController->IsBasicMovement())
        return false;
    const EntryProbe probe = EntryProbeOf(*this);
    EntryFrame frame;
    if (!WallFrame(*this, probe, frame))
        return false;
    const CVector3 start = frame.inverse.Mult(probe.start);
    const CVector3 reach = frame.inverse.Mult3(probe.reach);
    BoxFaceHit hit;
    if (StandsOffCorner(frame.box, start) || !EnterFace(frame.box, start, reach, hit) ||
        !IsFaceLongEnough(frame.box, hit.normal))
        return false;
    // 0: the face runs along z; 1: along x.
    const int32_t axis = hit.normal.z != 0.0f ? 1 : 0;
    if (!TestActionCtrl(AM_FREE))
        return false;
    if (testOnly)
        return true;

    // The template's spacing of an object; a surface keeps the defaults.
    float cornerDistances[2][2] = {{kDefaultCornerDistance, kDefaultCornerDistance},
                                   {kDefaultCornerDistance, kDefaultCornerDistance}};
    float nearDistance = kDefaultNearDistance;
    if (const CMeshTemplate* wallTemplate =
            Contact.Surface ? nullptr : MeshTemplateOf(Contact.Object.GetTarget()))
    {
        const CBaseObject* wallObject = Contact.Object.GetTarget();
        cornerDistances[0][0] = FiniteOr(wallTemplate->Corner_DistanceZmin, kDefaultCornerDistance,
                                         wallObject, "Corner_DistanceZmin");
        cornerDistances[0][1] = FiniteOr(wallTemplate->Corner_DistanceZmax, kDefaultCornerDistance,
                                         wallObject, "Corner_DistanceZmax");
        cornerDistances[1][0] = FiniteOr(wallTemplate->Corner_DistanceXmin, kDefaultCornerDistance,
                                         wallObject, "Corner_DistanceXmin");
        cornerDistances[1][1] = FiniteOr(wallTemplate->Corner_DistanceXmax, kDefaultCornerDistance,
                                         wallObject, "Corner_DistanceXmax");
        nearDistance =
            FiniteOr(wallTemplate->Near_Distance, kDefaultNearDistance, wallObject, "Near_Distance");
    }
    CObjectPointer self;
    self.Attach(this);
    const float toCornerDistance = ScriptNumberOr(this, "ToCornerDistance", kDefaultToCornerDistance);
    if (self.GetTarget() == nullptr)
        return false;
    const CVector3 offset = CornerClearanceOffset(frame.box, hit, toCornerDistance);
    const CVector3 normal = TurnedByYaw(hit.normal, frame.yaw);
    const CVector3 tangent = TurnedByYaw(CVector3(-hit.normal.z, 0.0f, hit.normal.x), frame.yaw).normalized();
    const CVector3 wallRotation(0.0f, DirectionYaw(normal), 0.0f);
    // The same orientation, written the plain way, before the controller reads the heading.
    Rotation = Vector(TurnedRotation(CVector3(Rotation)), Rotation.w);

    if (CurrentMovementController == nullptr)
        return false;
    CurrentMovementController->ChangeMovementController(MM_WALL_WALK, true);
    // The switch raises script events, which may have deleted or moved the character.
    if (self.GetTarget() == nullptr)
        return false;
    auto* wall = GetCurrentControllerAs<CWallWalkController>(MM_WALL_WALK);
    if (wall == nullptr)
        return false;
    const CVector3 position = GetWorldPosition();
    const float faceDistance = std::fabs(hit.normal.dot(frame.inverse.Mult(position)) + hit.offset);
    wall->SetWallSide(axis);
    wall->SetWallDirection(tangent);
    wall->SetWallRotation(wallRotation);
    wall->SetWallDistances(cornerDistances[axis][0], cornerDistances[axis][1], nearDistance);
    wall->SetWallNormal(normal * faceDistance);

    // Out of the wall (the normal points into it), at the character's own height.
    CVector3 entry = frame.world.Mult(hit.point + offset);
    entry.y = position.y;
    entry = entry - normal * ((nearDistance + kWallStandOffExtra) * kWallStandOffFactor);
    gMovementPhysicsState.BeginTimedMove(entry, gGlobalTimer.GetGameTime(), kWallMoveSeconds);
    return true;
}

bool CBaseCharacterObject::FenceEntry(bool testOnly)
{
    CBaseObject* fence = Contact.Object.GetTarget();
    if (!Contact.HasContact() || fence == nullptr || !TestActionCtrl(AM_FREE) ||
        CurrentMovementController == nullptr)
        return false;
    const int32_t controllerId = CurrentMovementController->id;
    if (!CMovementController::IsJumpMovementId(controllerId) && !CurrentMovementController->IsBasicMovement())
        return false;
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer fenceLink;
    fenceLink.Attach(fence);
    // Any number under the name blocks, whatever its value.
    float blocked = 0.0f;
    if (gLua.GetObjectNumber(fence, "isFenceMovementBlocked", blocked))
        return false;
    if (self.GetTarget() == nullptr || fenceLink.GetTarget() == nullptr)
        return false;

    EntryFrame frame;
    if (!ObjectFrame(*fence, frame))
        return false;
    const EntryProbe probe = EntryProbeOf(*this);
    const CVector3 start = frame.inverse.Mult(probe.start);
    const CVector3 reach = frame.inverse.Mult3(probe.reach);
    if (StandsOffCorner(frame.box, start))
        return false;
    // The fence must stand across the character's whole width: the probes 5 units to
    // either side must meet it as well.
    const CVector3 side = frame.inverse.Mult3(GetGlobalLeftVector() * kFenceProbeSpread);
    BoxFaceHit hit;
    BoxFaceHit sideHit;
    if (!EnterFace(frame.box, start, reach, hit) || !EnterFace(frame.box, start + side, reach, sideHit) ||
        !EnterFace(frame.box, start - side, reach, sideHit) || !IsFaceLongEnough(frame.box, hit.normal))
        return false;
    if (testOnly)
        return true;

    const CVector3 normal = TurnedByYaw(hit.normal, frame.yaw).normalized();
    const float targetYaw = DirectionYaw(normal);
    const CVector3 facePoint = frame.world.Mult(hit.point);
    const float nearDistance = ScriptNumberOr(this, "WallNearDistance", kDefaultWallNearDistance);
    if (self.GetTarget() == nullptr || CurrentMovementController == nullptr)
        return false;
    CurrentMovementController->ChangeMovementController(MM_FENCE,
                                                        CMovementController::IsJumpMovementId(controllerId));
    if (self.GetTarget() == nullptr)
        return false;
    auto* climb = GetCurrentControllerAs<CFenceController>(MM_FENCE);
    if (climb == nullptr)
        return false;
    gMovementPhysicsState.SetCollisionMode(kFenceCollisionMode);
    CVector3 target = facePoint;
    target.y = GetWorldPosition().y;
    target = target - normal * nearDistance;
    gMovementPhysicsState.BeginTimedMove(target, gGlobalTimer.GetGameTime(), kFenceMoveSeconds);
    climb->SetTurnAngles(HeadingYaw(*this), targetYaw);
    // Scripts rely on the acting call answering false, even after the crossing started.
    return false;
}

bool CBaseCharacterObject::ForcedFenceEntry(CBaseObject* fence)
{
    if (fence == nullptr || !TestActionCtrl(AM_FREE))
        return false;
    if (CurrentMovementController != nullptr && !CurrentMovementController->IsBasicMovement())
        return false;
    // The angle between the fence's facing and the character's: the character must face
    // the fence's front, within 75 degrees of head-on.
    const CVector3 fenceFacing = fence->GetGlobalDirVector();
    const CVector3 facing = GetGlobalDirVector();
    const float c = fenceFacing.dot(facing);
    float angle = 0.0f;
    if (c <= -1.0f + kTiltTolerance)
        angle = 180.0f;
    else if (c < 1.0f - kTiltTolerance)
        angle = std::acos(c) * kRadiansToDegrees;
    if (!(std::fabs(angle - 180.0f) < kForcedFenceTolerance))
        return false;

    CObjectPointer self;
    self.Attach(this);
    CObjectPointer fenceLink;
    fenceLink.Attach(fence);
    // Each step below may run script events; every one goes on only while the character,
    // the fence and the fence controller are still there.
    const auto climbing = [&]() -> CFenceController*
    {
        if (self.GetTarget() == nullptr || fenceLink.GetTarget() == nullptr)
            return nullptr;
        return GetCurrentControllerAs<CFenceController>(MM_FENCE);
    };
    if (CurrentMovementController != nullptr)
        CurrentMovementController->ChangeMovementController(MM_FENCE, true);
    if (climbing() == nullptr)
        return false;
    const float frontDirection = ScriptNumberOr(fence, "FenceFrontDirection", kDefaultFenceFrontDirection);
    const float downDirection = ScriptNumberOr(fence, "FenceDownDirection", kDefaultFenceDownDirection);
    CVector3 fenceRotation;
    fence->GetRotationCopy(fenceRotation);
    const float fenceYaw = CBaseObject::TurnedRotation(fenceRotation).y;
    if (climbing() == nullptr)
        return false;
    gLua.PlayWithNumber(this, "SetFenceUpCamera", fenceYaw);
    CFenceController* climb = climbing();
    if (climb == nullptr)
        return false;
    climb->MarkEntryUp();
    gMovementPhysicsState.SetCollisionMode(kForcedFenceCollisionMode);

    // Where the character's line of sight meets the fence's vertical plane, moved along the
    // fence's facing and its up axis, then lowered by the standing height. |E . V| is at
    // least cos 75 degrees here, so the division is safe.
    const CVector3 position = GetWorldPosition();
    const CVector3 fencePosition = PositionInWorld(*fence);
    const CVector3 level(position.x, fencePosition.y, position.z);
    const float t = -fenceFacing.dot(level - fencePosition) / fenceFacing.dot(facing);
    const CVector3 crossing = level + facing * t;
    const CVector3 up = fence->GetGlobalLeftVector().cross(fenceFacing);
    CVector3 entry = crossing + fenceFacing * frontDirection + up * downDirection;
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float standingTiles =
        FiniteOr(characterTemplate != nullptr ? characterTemplate->Y_tiles : CollisionHeightTiles,
                 kFallbackStandingTiles, this, "Y_tiles");
    entry.y -= kStandingTileUnits * standingTiles;

    // The body keeps its height; only the controller climbs from the lowered point.
    gMovementPhysicsState.BeginTimedMove(CVector3(entry.x, position.y, entry.z), gGlobalTimer.GetGameTime(),
                                         kForcedFenceMoveSeconds);
    climb->SetEntryPoint(entry);
    climb->SetTurnAngles(HeadingYaw(*this), fenceYaw + 180.0f);
    return true;
}
