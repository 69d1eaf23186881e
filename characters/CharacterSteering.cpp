// NPC steering: seek and move steps, turning at the template's speed, the movement animation
// that fits the turn, accelerated velocity and collision avoidance around neighbours.
#include "characters/BaseCharacterObject.h"

#include "characters/CharacterAngles.h"

#include "core/EngineGlobals.h"
#include "core/NamePool.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "scene/PhysicsDoll.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Movement modes that have start animations.
constexpr int32_t kModeRun = 1;
constexpr int32_t kModeWalk = 5;
constexpr int32_t kModeSneak = 6;
constexpr int32_t kModeFly = 7;
// NPC actions during which the movement animation is left alone.
constexpr int32_t kSingleMovementAnimationAction = 5;
constexpr int32_t kSimpleAnimationAction = 7;

// The look-ahead SeekSteeringBehaviour avoids with, and how long an avoidance lasts.
constexpr float kSeekLookAhead = 1.5f;
constexpr double kAvoidanceSeconds = 2.0;
constexpr double kNPCAvoidedSeconds = 1.0;
// The avoidance direction weighs 80 % right after it was set and fades to nothing in 2 s.
constexpr float kAvoidanceBlend = 0.8f;
// Without 1 unit of progress in this time the NPC counts as stuck.
constexpr double kProgressSeconds = 1.5;
constexpr float kProgressDistance = 1.0f;
// Movement animations start within this time after the NPC starts moving.
constexpr double kStartWindowSeconds = 0.3;
constexpr float kMovingSquared = 0.1f;
constexpr float kStoppedSquared = 0.25f;
// Animation flags of a start animation and of an idle animation.
constexpr uint32_t kStartAnimationFlags = 67;
constexpr uint32_t kIdleAnimationFlags = 3;
constexpr float kStartSectorDegrees = 22.5f;
// Rotation rate factors when the caller gives none.
constexpr float kFastMinimumFactor = 0.1f;
constexpr float kSlowMinimumFactor = 0.000025f;
constexpr float kTurnThreshold = 0.01f;
// The deflection around a neighbour: 45 degrees at once, 5 degrees at the look-ahead.
constexpr float kDeflectionRangeDegrees = 40.0f;
constexpr float kDeflectionMinimumDegrees = 5.0f;
// A neighbour is avoided when the closest approach is within this many collision widths.
constexpr float kApproachWidths = 5.0f;
constexpr float kSmallestLookAhead = 1e-6f;

CVector3 PositionOf(const CBaseObject& object)
{
    CVector3 position;
    object.GetPositionCopy(position);
    return position;
}

CVector3 BodyVelocity(const CBaseObject& object)
{
    return object.physicsDoll != nullptr ? object.physicsDoll->GetVelocity() : CVector3(0.0f, 0.0f, 0.0f);
}

// Seconds from then until now.
double SecondsSince(const CGameTime& then)
{
    return gFrameClock.CurrentFrameTime.TimeDifference(then);
}

// The horizontal heading of a direction in degrees (0 along +z, 90 along +x).
float HeadingOf(const CVector3& direction)
{
    return std::atan2(direction.x, direction.z) * kRadiansToDegrees;
}

// The horizontal part of v turned about y by the angle (positive turns +z towards +x).
CVector3 TurnedAboutY(const CVector3& v, float degrees)
{
    const float radians = degrees * kDegreesToRadians;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return CVector3(v.x * c + v.z * s, 0.0f, -v.x * s + v.z * c);
}

// The start animation kind of a sector (the turn in steps of 22.5 degrees, negative to the
// left) for a movement mode; -1 for a mode without start animations.
int32_t StartAnimationKind(int32_t sector, int32_t mode)
{
    // Columns: run, walk, sneak, flying. Rows: sector 0, 1..2, 3..4, 5..6, -1..-2, -3..-4,
    // -5..-6, and beyond +-6.
    static constexpr int32_t kTable[8][4] = {{9, 1, 73, 234},  {14, 6, 78, 239}, {12, 4, 76, 237},
                                             {16, 8, 80, 241}, {13, 5, 77, 238}, {11, 3, 75, 236},
                                             {15, 7, 79, 240}, {10, 2, 74, 235}};
    int32_t column = -1;
    switch (mode)
    {
    case kModeRun:
        column = 0;
        break;
    case kModeWalk:
        column = 1;
        break;
    case kModeSneak:
        column = 2;
        break;
    case kModeFly:
        column = 3;
        break;
    default:
        return -1;
    }
    int32_t row = 7;
    if (sector == 0)
        row = 0;
    else if (sector >= 1 && sector <= 6)
        row = (sector + 1) / 2;
    else if (sector <= -1 && sector >= -6)
        row = 3 + (-sector + 1) / 2;
    return kTable[row][column];
}
} // namespace

bool CBaseCharacterObject::SeekSteeringBehaviour(const CVector3& target, bool faceAim,
                                                 const CVector3& aimPoint, bool noTurning, bool noAvoidance)
{
    SeekTarget = target;
    const CVector3 position = PositionOf(*this);
    CVector3 direction = (target - position).normalized();

    if (!noAvoidance)
    {
        const CVector3 avoidance = GetCollisionAvoidanceVector(kSeekLookAhead);
        if (avoidance.x != 0.0f || avoidance.y != 0.0f || avoidance.z != 0.0f)
        {
            AvoidanceDirection = avoidance;
            AvoidanceTime = gFrameClock.CurrentFrameTime;
        }
    }
    // The last avoidance keeps bending the path for a while, so that the NPC does not swing
    // back into the neighbour the moment it is no longer on a collision course.
    float weight = 1.0f - static_cast<float>(0.5 * SecondsSince(AvoidanceTime));
    if (weight > 0.0f)
    {
        weight *= kAvoidanceBlend;
        direction = (AvoidanceDirection * weight + direction * (1.0f - weight)).normalized();
    }
    MovementDir = direction;

    if (!noTurning)
    {
        // Turning places the character; its own "LocationUpdateCallback", or that of an
        // object it carries, may delete it.
        CObjectPointer self;
        self.Attach(this);
        RotateTowardsVector(faceAim ? aimPoint - position : direction, 0.01f, false, -1.0f);
        if (self.GetTarget() == nullptr)
            return false;
    }
    return MoveIntoDirection(MovementDir, faceAim, true);
}

bool CBaseCharacterObject::MoveIntoDirection(const CVector3& direction, bool faceMove, bool startAnimations)
{
    if (physicsDoll == nullptr)
        return false;
    const CGameTime now = gFrameClock.CurrentFrameTime;
    const CVector3 position = PositionOf(*this);

    const bool moving = direction.x * direction.x + direction.z * direction.z > kMovingSquared;
    if (moving != ((CharacterFlags & kMovingFlag) != 0))
    {
        if (moving)
        {
            CharacterFlags |= kMovingFlag;
            MoveStartTime = now;
        }
        else
        {
            CharacterFlags &= static_cast<uint8_t>(~kMovingFlag);
            ProgressMark = position;
        }
    }

    bool progressing;
    if ((position - ProgressMark).lengthXZ() > kProgressDistance)
    {
        MoveStartTime = now;
        ProgressMark = position;
        progressing = true;
    }
    else
        progressing = SecondsSince(MoveStartTime) < kProgressSeconds;

    const float speed = (CharacterFlags & kHoldStillFlag) != 0
                            ? 0.0f
                            : PlayMovementAnimation(direction, faceMove, startAnimations);
    CVector3 velocity = direction * speed;

    // The body accelerates within the template's limit on each horizontal axis.
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float acceleration =
        characterTemplate != nullptr ? characterTemplate->Character_acceleration : 0.0f;
    const float change = static_cast<float>(SecondsSince(LastVelocityTime)) * acceleration;
    LastVelocityTime = now;
    velocity.x = std::clamp(velocity.x, LastVelocity.x - change, LastVelocity.x + change);
    velocity.z = std::clamp(velocity.z, LastVelocity.z - change, LastVelocity.z + change);
    LastVelocity = velocity;

    if (!IsFlying())
        ApplyDesiredMove(velocity);
    return progressing;
}

float CBaseCharacterObject::PlayMovementAnimation(const CVector3& direction, bool faceMove,
                                                  bool startAnimations)
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // Plays the kind on the lower body and answers the speed its animation moves at.
    auto start = [this](int32_t kind, uint32_t flags, float offset)
    {
        PlayAnimationKind(kLowerBodyMask, kind, flags, gNoneNameId, -1, nullptr, offset, 1.0f, -1.0f, -1.0f);
        return LowerBodyAnimSpeed;
    };

    float turn = 0.0f;
    if (faceMove)
        turn = WrapToHalfTurn(HeadingOf(direction) - Rotation.y);
    const double sinceStart = SecondsSince(MoveStartTime);
    const bool stopped = direction.x * direction.x + direction.z * direction.z < kStoppedSquared;

    float speed = 0.0f;
    if (!stopped && sinceStart <= kStartWindowSeconds)
    {
        // A start: the animation fits the turn the NPC starts with.
        if (NPCAction == kSingleMovementAnimationAction)
            return LowerBodyAnimSpeed;
        CharacterFlags |= kMovementAnimationStarted;
        const int32_t sector = static_cast<int32_t>(-turn / kStartSectorDegrees);
        const int32_t kind = StartAnimationKind(sector, MovementMode);
        if (kind < 0)
            return 0.0f;
        StoredMovementSpeed =
            start(kind, kStartAnimationFlags,
                  characterTemplate != nullptr ? characterTemplate->Movement_animation_offset : 0.0f);
        return StoredMovementSpeed;
    }
    if (sinceStart > kStartWindowSeconds)
        speed = StoredMovementSpeed;

    if (!startAnimations || gFrameClock.CurrentFrameTime <= AnimationBlockerEnd)
        return speed;
    CharacterFlags |= kMovementAnimationStarted;
    // A moving NPC keeps the movement animation it started; only a standing one falls back
    // to its idle stance.
    if (!stopped || NoIdleAnim != 0 || NPCAction == kSimpleAnimationAction)
        return speed;
    const int32_t idleKind = MovementMode == kModeSneak ? 72 : MovementMode == kModeFly ? 233 : 0;
    return start(idleKind, kIdleAnimationFlags, 0.0f);
}

float CBaseCharacterObject::RotateTowardsVector(const CVector3& direction, float tolerance, bool fast,
                                                float minSpeedFactor)
{
    if (std::fabs(direction.x) < kTurnThreshold && std::fabs(direction.z) < kTurnThreshold)
        return 0.0f;
    float yaw = Rotation.y;
    if (yaw > 180.0f)
        yaw -= 360.0f;
    const float difference = WrapToHalfTurn(HeadingOf(direction) - yaw);
    const float magnitude = std::fabs(difference);
    if (minSpeedFactor < 0.0f)
        minSpeedFactor = fast ? kFastMinimumFactor : kSlowMinimumFactor;

    if (magnitude > tolerance)
    {
        // Large turns run at the full turn speed, small ones slow down as they close in.
        const float factor =
            std::max(1.0f - std::cos(std::min(magnitude, 90.0f) * kDegreesToRadians), minSpeedFactor);
        const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
        const float turnSpeed = characterTemplate == nullptr ? 0.0f
                                : MovementMode == kModeFly   ? characterTemplate->Fly_turn_speed
                                                             : characterTemplate->Turn_speed;
        const float step = std::min(factor * turnSpeed * gFrameClock.CurrentFrameElapsedTime, magnitude);
        const CVector3 rotation(0.0f, yaw + std::copysign(step, difference), 0.0f);
        // A body that simulates turns the character itself; the character takes the yaw
        // as well, so that steering works whether the body moves anything or not.
        if (physicsDoll != nullptr)
            physicsDoll->SetRotation(rotation, false);
        SetRotation(rotation);
    }
    return magnitude;
}

float CBaseCharacterObject::RotateTowardsPoint(const CVector3& point, float tolerance, bool fast,
                                               float minSpeedFactor)
{
    return RotateTowardsVector(point - PositionOf(*this), tolerance, fast, minSpeedFactor);
}

CVector3 CBaseCharacterObject::GetCollisionAvoidanceVector(float lookAhead)
{
    const CVector3 none(0.0f, 0.0f, 0.0f);
    // The deflection is scaled by the share of the look-ahead; without one nothing is ahead.
    if (!(lookAhead > kSmallestLookAhead))
        return none;
    const CVector3 velocity = BodyVelocity(*this);
    if (velocity.lengthXZ() < 0.1f)
        return none;

    // Kept between calls: every NPC asks each frame.
    static std::vector<CBaseObject*> neighbours;
    CollectNearbyObjects(0, GetActionRange(0), neighbours);
    CVector3 sum = none;
    for (CBaseObject* object : neighbours)
    {
        if (object == this || (object->GetType() & TYPE_BASE_CHARACTER) == 0)
            continue;
        auto* neighbour = static_cast<CBaseCharacterObject*>(object);
        const bool player = neighbour->IsPlayerCharacter();
        if (neighbour->IsDead() || (player && !IsAvoidingPlayerCollision()))
            continue;
        CVector3 away;
        if (!AvoidanceFromNeighbour(velocity, neighbour, lookAhead, away))
            continue;
        sum = sum + away;
        if (!player)
            NPCAvoidedTime = gFrameClock.CurrentFrameTime;
    }
    neighbours.clear();
    if (sum.length2() < 1e-12f)
        return none;
    return sum.normalized();
}

bool CBaseCharacterObject::CollisionAvoidanceActive() const
{
    return SecondsSince(AvoidanceTime) < kAvoidanceSeconds;
}

bool CBaseCharacterObject::IsAvoidingNPC() const
{
    return SecondsSince(NPCAvoidedTime) < kNPCAvoidedSeconds;
}

bool CBaseCharacterObject::AvoidanceFromNeighbour(const CVector3& d, CBaseObject* neighbour, float lookAhead,
                                                  CVector3& result) const
{
    if (neighbour == nullptr || !(lookAhead > kSmallestLookAhead))
        return false;
    const CVector3 offset = PositionOf(*neighbour) - PositionOf(*this);
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const float radius = globals != nullptr ? globals->Character_early_collision_radius : 30.0f;
    if (offset.length() > radius || offset.dot(d) < 0.0f)
        return false;

    // The neighbour's motion relative to ours, on the ground plane.
    CVector3 relative = BodyVelocity(*neighbour) - d;
    relative.y = 0.0f;
    const float relativeSquared = relative.x * relative.x + relative.z * relative.z;
    if (relativeSquared < 0.0001f)
        return false;
    float t = -(offset.x * relative.x + offset.z * relative.z) / relativeSquared;
    if (t < 0.0f)
        return false;
    t = std::min(t, lookAhead);
    const CVector3 closest = offset + relative * t;
    if (closest.lengthXZ() >= kApproachWidths * CollisionWidthTiles)
        return false;

    // Turn away from the side the neighbour will be on.
    // d turned by 90 degrees about y, exactly: (d.z, 0, -d.x).
    const float side = closest.x * d.z - closest.z * d.x >= 0.0f ? -1.0f : 1.0f;
    const float angle = ((1.0f - t / lookAhead) * kDeflectionRangeDegrees + kDeflectionMinimumDegrees) * side;
    result = TurnedAboutY(d, angle).normalized();
    return true;
}
