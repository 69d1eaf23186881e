// The ladder controller: the entry decision against the ladder's marker nodes, the step-in,
// the climbing animations with the held body moved at the climbing speed, the exits at the
// top, the bottom and the side, and the saved record. Also the frame angles the special
// kinds share.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshObject.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/ManagerBindings.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "script/LuaSystem.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"

#include <algorithm>
#include <cmath>

// ---- Shared helpers of the special kinds ---------------------------------------------------

namespace specialmovement
{
namespace
{
// The order of the two loops matters: a tiny negative angle plus 360 can round to exactly 360,
// which the second loop then turns into 0. The result lies in [0, 360), so -90 gives 270.
float Wrap360(float degrees)
{
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}
} // namespace

// Gives one orientation one set of angles, so that code using the yaw alone does not see a heading
// hidden in pitch and roll. (180, 0, 180) becomes (0, 180, 0). The roll test takes 179.5 up to but
// not including 180.5; a roll of -180 does not match, so such angles have to be wrapped before the
// call.
CVector3 TidyAngles(const CVector3& angles)
{
    CVector3 tidy = angles;
    // A roll of 180 describes the same orientation with pitch and yaw turned over.
    if (std::floor(tidy.z + 0.5f) == 180.0f)
    {
        tidy.x = std::fmod(tidy.x + 180.0f, 360.0f);
        // fmod keeps the sign of its first argument: a yaw of 270 gives -90 here, and the loop
        // below brings it back to 270.
        tidy.y = std::fmod(180.0f - tidy.y, 360.0f);
        while (tidy.y < 0.0f)
            tidy.y += 360.0f;
        tidy.z = std::fmod(tidy.z + 180.0f, 360.0f);
    }
    return CVector3(Wrap360(tidy.x), Wrap360(tidy.y), Wrap360(tidy.z));
}

// Reads the angles in degrees from the three axis rows of a matrix, ignoring its translation. A
// frame turned half round gives 180, 0, 180 from the formulas, because asin covers just -90 to 90;
// TidyAngles then makes that (0, 180, 0).
CVector3 FrameAngles(const Matrix& frame)
{
    CVector3 rows[3];
    for (int32_t r = 0; r < 3; ++r)
    {
        rows[r] = CVector3(frame.m[r][0], frame.m[r][1], frame.m[r][2]);
        // Scale has to go first, since asin and the limits on r below expect unit rows.
        rows[r].normalize();
    }
    // A mirrored frame: the third row turned round makes it right-handed.
    if (rows[0].cross(rows[1]).dot(rows[2]) < 0.0f)
        rows[2] = rows[2] * -1.0f;
    // This element is minus the sine of the second angle. Near 1 or -1 the first and third angles
    // turn about the same axis and cannot be told apart, so the third is set to 0 and the first
    // takes the whole turn. With r = 1 the second angle is 270 degrees, the same as the -90 of
    // asin(-1).
    const float r = rows[0].z;
    CVector3 angles;
    if (r >= 0.999999f)
        angles = CVector3(std::atan2(-rows[1].x, -rows[2].x), 1.5f * kPi, 0.0f);
    else if (r <= -0.999999f)
        angles = CVector3(std::atan2(rows[1].x, rows[2].x), 0.5f * kPi, 0.0f);
    else
        angles = CVector3(std::atan2(rows[1].z, rows[2].z), std::asin(-r), std::atan2(rows[0].y, rows[0].x));
    angles = angles * kRadiansToDegrees;
    // Wrapped before tidying because atan2 may return -180 for the roll, which TidyAngles would
    // not recognise as 180.
    return TidyAngles(CVector3(Wrap360(angles.x), Wrap360(angles.y), Wrap360(angles.z)));
}

} // namespace specialmovement

// ---- CLadderController ------------------------------------------------------------------

namespace laddercontroller
{
using specialmovement::FrameYaw;
using specialmovement::Now;
using specialmovement::OwnerYaw;
using specialmovement::PlayKind;
using specialmovement::TidyAngles;
using specialmovement::Translation;

// Animation kinds of the climb.
constexpr int32_t kLadderIdle = 91;
constexpr int32_t kLadderUp = 92;
constexpr int32_t kLadderDown = 93;
// For the step kinds, "Down" and "Up" name the end of the ladder: 94 is played for the entry at
// the lower end and 95 for the entry at the upper end, whichever way the character then moves.
constexpr int32_t kStepInDown = 94;
constexpr int32_t kStepInUp = 95;
constexpr int32_t kStepOutDown = 96;
constexpr int32_t kStepOutUp = 97;
// The three second variants are played while climbAlternate is not 1, so that successive climbing
// cycles can alternate.
constexpr int32_t kLadderUpPhase2 = 178;
constexpr int32_t kLadderDownPhase2 = 179;
constexpr int32_t kLadderIdlePhase2 = 180;
// Lower body, the kind kept while it plays, and one bit more (looped) for the idle kinds.
constexpr uint32_t kClimbPlayFlags = 0x20002;

// Marker nodes of a ladder object.
constexpr int32_t kMarker9 = 9;
// The markers form two sides of the ladder: 9 is the lower and 10 the upper end of one, 11 the
// lower and 12 the upper end of the other.
constexpr int32_t kMarker10 = 10;
constexpr int32_t kMarker11 = 11;
constexpr int32_t kMarker12 = 12;
// Where an absent marker counts to lie.
constexpr float kAbsentMarkerHeight = 1000.0f;

// How far in front of a marker the character stands on the ladder, how long the step onto
// it from below takes, and how far ahead of the upper marker the step-in probe looks.
constexpr float kStandOff = 2.5f;
constexpr float kStepOnSeconds = 0.25f;
constexpr float kStepInProbeAhead = 5.0f;
constexpr int32_t kStepInProbeMask = 74;
// The way up is probed 3 units ahead, from 5 to 20 units above the feet, with a capsule of
// radius 3 that ignores the player (query flags 202).
constexpr float kClimbProbeAhead = 3.0f;
constexpr float kClimbProbeLow = 5.0f;
constexpr float kClimbProbeHigh = 20.0f;
constexpr float kClimbProbeRadius = 3.0f;
constexpr int32_t kClimbProbeFlags = 202;
// Exits: out from the ladder, across it for a side step, the shortest bottom move, the side
// move's length, the head's margin below the top.
constexpr float kExitOut = 5.0f;
constexpr float kExitAcross = 3.0f;
// Lower limit for the duration of the bottom exit, whose computed time may be zero or negative.
constexpr float kShortestBottomExit = 0.1f;
constexpr float kSideExitSeconds = 0.4f;
constexpr float kHeadMargin = 0.5f;
// The weapon fades out over this long while climbing, and the ladder is refused this long
// after leaving.
constexpr float kWeaponFadeSeconds = 0.2f;
constexpr float kBlockAfterLeaving = 1.0f;
constexpr float kUnitsPerTile = 5.0f;

// The diagonals 5 and 6 climb like plain forward. Kinds 3 and 4 are neither upward nor downward;
// Move treats them as a wish to step off sideways.
bool IsUpward(int32_t direction)
{
    return direction == 1 || direction == 5 || direction == 6;
}

bool IsDownward(int32_t direction)
{
    return direction == 2 || direction == 7 || direction == 8;
}

// The world matrix of a marker node of the object; absent (or no mesh object): the
// identity at (0, 1000, 0).
Matrix MarkerOf(CBaseObject* object, int32_t index, bool* present = nullptr)
{
    // A null object or one that is not a mesh fails the cast and counts as having no marker. The
    // index is not checked, so callers must pass a valid mount point.
    auto* mesh = dynamic_cast<CMeshObject*>(object);
    const bool there = mesh != nullptr && mesh->mountPoints[index] != nullptr;
    if (present != nullptr)
        *present = there;
    if (there)
        return mesh->GetMarkerMatrix(index, false);
    Matrix absent = Matrix::IDENTITY;
    // The great height has a use: an absent upper marker leaves upperFrame at 1000, so a climber
    // whose head is below that does not trigger the top exit.
    absent.m[3][1] = kAbsentMarkerHeight;
    return absent;
}

// Leaves the height out, so that the two sides of a ladder are compared by position in plan alone,
// however tall the ladder is.
float HorizontalDistance(const CVector3& a, const CVector3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Yaw 0 gives (0, 0, 1) and yaw 90 gives (1, 0, 0). The vector has length 1, so multiplying it by
// a number moves a point by that many units.
CVector3 FacingOfYaw(float yawDegrees)
{
    const float a = yawDegrees * kDegreesToRadians;
    return CVector3(std::sin(a), 0.0f, std::cos(a));
}

// The owner's weapon fades towards the target (1 transparent, 0 visible).
void FadeWeapon(CBaseCharacterObject* owner, float target)
{
    if (CWeaponObject* weapon = owner->GetCurrentWeapon())
        weapon->BlendObject(kWeaponFadeSeconds, target, 0, 0xFFFFFFFFu);
}

// The owner's rotation, tidied, handed to the body.
void TurnBodyToOwner(CBaseCharacterObject* owner)
{
    if (owner->physicsDoll == nullptr)
        return;
    owner->physicsDoll->SetRotation(TidyAngles(CVector3(0.0f, OwnerYaw(owner), 0.0f)), true);
}

// Passes the yaw on untidied; ladderYaw can be negative, as it is a marker yaw less 180.
void TurnBodyTo(CBaseCharacterObject* owner, float yaw)
{
    if (owner->physicsDoll != nullptr)
        owner->physicsDoll->SetRotation(CVector3(0.0f, yaw, 0.0f), true);
}

// The 224 bytes of "mvM1".
template <typename Io, typename Ladder> void VisitLadderRecord(const Io& io, Ladder& l)
{
    // The offsets are the saved layout and must stay as they are, or existing records would be
    // read into the wrong fields. Bytes left out between fields, such as 185 to 187, are alignment
    // gaps.
    io.Int(0, l.ladderReserved0);
    io.Float(4, l.heightOffset);
    io.Time(8, l.stepInEventTime);
    io.Vector(16, l.entryTarget);
    io.Int(28, l.entryKind);
    io.Int(32, l.ladderReserved32);
    io.Float(36, l.startYaw);
    io.Float(40, l.ladderYaw);
    io.Float(44, l.climbSpeed);
    io.Time(48, l.climbAnimEnd);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
        {
            // Each matrix takes 64 bytes, the lower one from 56 and the upper one from 120. The
            // height of the lower frame, m[3][1], is element 13 and so lies at 56 + 52 = 108.
            io.Float(56 + (r * 4 + c) * 4, l.lowerFrame.m[r][c]);
            io.Float(120 + (r * 4 + c) * 4, l.upperFrame.m[r][c]);
        }
    io.Byte(184, l.noTopExit);
    io.Float(188, l.climbDuration);
    io.Byte(192, l.stepInMoved);
    for (int32_t i = 0; i < 15; ++i)
        io.Byte(193 + i, l.ladderReserved193[i]);
    io.Byte(208, l.ready);
    io.Int(212, l.climbAlternate);
    io.Time(216, l.blockedUntil);
}
} // namespace laddercontroller

CLadderController::CLadderController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_CLIMB, "Ladder")
{
    locksOnEnter = 1;
    kindMarker = 1;
    requestCamera = 0;
    // Named with its class because a virtual call in a constructor would not reach an override in
    // a derived class anyway.
    CLadderController::Reset();
}

// Restores the state in which HandleInput makes a new entry: phase 0 with ready set. blockedUntil
// is left alone, so a reset does not lift the waiting time after leaving a ladder.
void CLadderController::Reset()
{
    CMovementController::Reset();
    phase = 0;
    lowerFrame = Matrix::IDENTITY;
    upperFrame = Matrix::IDENTITY;
    canLeave = 1;
    ready = 1;
    stepInEventTime = CGameTime::ZERO;
    climbAnimEnd = CGameTime::ZERO;
    // Makes the first climbing cycle after a reset use the first variant, 92 or 93.
    climbAlternate = 1;
    climbSpeed = 0.0f;
    climbDuration = 0.0f;
    requestCamera = 0;
    ladderObject.Detach();
    topLadder.Detach();
    bottomLadder.Detach();
    noTopExit = 0;
}

// A lone ladder bounds its own climb, so all three links start on it. This must come before
// SetTopAndBottomLadder, whose links it would overwrite.
void CLadderController::SetLadderObject(CBaseObject* ladder)
{
    Retarget(ladderObject, ladder);
    Retarget(topLadder, ladder);
    Retarget(bottomLadder, ladder);
}

// Lets a climb run over several stacked ladders. Both ends must be given: with either one null
// nothing changes, noTopExit included.
void CLadderController::SetTopAndBottomLadder(CBaseObject* top, CBaseObject* bottom, bool noExitAtTop)
{
    if (top == nullptr || bottom == nullptr)
        return;
    Retarget(topLadder, top);
    Retarget(bottomLadder, bottom);
    noTopExit = noExitAtTop ? 1 : 0;
}

// Despite its name, the flag chooses between markers 9 and 11, which ChooseEntry uses as the lower
// ends of the two sides; GetLadderMarkerB does the same for the upper ends, 10 and 12.
Matrix CLadderController::GetLadderMarker(bool upper) const
{
    return laddercontroller::MarkerOf(ladderObject.GetTarget(),
                                      upper ? laddercontroller::kMarker11 : laddercontroller::kMarker9);
}

Matrix CLadderController::GetLadderMarkerB(bool upper) const
{
    return laddercontroller::MarkerOf(ladderObject.GetTarget(),
                                      upper ? laddercontroller::kMarker12 : laddercontroller::kMarker10);
}

// HandleInput sets the time when a step-out has finished. Leaving by a jump does not set it, so a
// jump brings no waiting time.
bool CLadderController::IsActivationBlocked()
{
    return laddercontroller::Now() < blockedUntil;
}

// Also stores the speed. During a climbing cycle the stored value is returned unchanged, so a new
// direction takes effect when the cycle ends. With a Ladder_speed of 30, direction 1 gives 30,
// direction 2 gives -30 and direction 3 gives 0.
float CLadderController::GetMoveSpeed()
{
    if (laddercontroller::Now() < climbAnimEnd)
        return climbSpeed;
    const CBaseCharacterTemplate* characterTemplate = owner ? owner->GetCharacterTemplate() : nullptr;
    const float speed = characterTemplate != nullptr ? characterTemplate->Ladder_speed : 20.0f;
    climbSpeed = laddercontroller::IsUpward(directionKind)     ? speed
                 : laddercontroller::IsDownward(directionKind) ? -speed
                                                               : 0.0f;
    return climbSpeed;
}

// Decides between the two ends and prepares everything the climb needs: the bounding frames, the
// two yaws and, as a rule, the first timed move. MM_CLIMB_START_DOWN stands for an entry from
// below and MM_CLIMB_START_UP for one from above.
int32_t CLadderController::ChooseEntry()
{
    if (owner == nullptr || ladderObject.GetTarget() == nullptr)
        return MM_CLIMB_START_DOWN;
    // The ladder's script may name the ladders bounding the climb now.
    const CControllerWatch watch(*this);
    gLua.PlayWithObject(ladderObject.GetTarget(), "RequestLaddersInfo", owner);
    // The value returned here carries no meaning: HandleInput tests its own watch before it goes
    // on.
    if (!watch.Intact())
        return MM_CLIMB_START_DOWN;

    // Read after the script call, since the script may just have changed these links.
    CBaseObject* bottom = bottomLadder.GetTarget();
    CBaseObject* top = topLadder.GetTarget();
    bool bottomHas9 = false;
    bool bottomHas11 = false;
    // The a and b frames come from the bounding ladders and limit the height of the climb; the m
    // frames below come from the ladder being entered and place the character on it.
    const Matrix a1 = laddercontroller::MarkerOf(bottom, laddercontroller::kMarker9, &bottomHas9);
    const Matrix a2 = laddercontroller::MarkerOf(top, laddercontroller::kMarker10);
    const Matrix b1 = laddercontroller::MarkerOf(bottom, laddercontroller::kMarker11, &bottomHas11);
    const Matrix b2 = laddercontroller::MarkerOf(top, laddercontroller::kMarker12);
    CBaseObject* ladder = ladderObject.GetTarget();
    const Matrix m9 = laddercontroller::MarkerOf(ladder, laddercontroller::kMarker9);
    const Matrix m10 = laddercontroller::MarkerOf(ladder, laddercontroller::kMarker10);
    const Matrix m11 = laddercontroller::MarkerOf(ladder, laddercontroller::kMarker11);
    const Matrix m12 = laddercontroller::MarkerOf(ladder, laddercontroller::kMarker12);

    const CVector3 position = owner->GetWorldPosition();
    const CGameTime now = laddercontroller::Now();
    // Full distance, height included: whoever is nearer marker 9 than marker 10 enters from below,
    // and a tie counts as from above.
    if (position.distance(laddercontroller::Translation(m9)) <
        position.distance(laddercontroller::Translation(m10)))
    {
        // From below: onto the nearer lower end, turning to the ladder over the step.
        const bool sideA =
            bottomHas9 &&
            (!bottomHas11 ||
             laddercontroller::HorizontalDistance(position, laddercontroller::Translation(m11)) >=
                 laddercontroller::HorizontalDistance(position, laddercontroller::Translation(m9)));
        lowerFrame = sideA ? a1 : b1;
        upperFrame = sideA ? a2 : b2;
        const Matrix& marker = sideA ? m9 : m11;
        const float yaw = laddercontroller::FrameYaw(marker);
        startYaw = laddercontroller::OwnerYaw(owner);
        // The marker faces away from the ladder and the climber faces it, hence the half turn. A
        // marker yaw of 90 puts the character 2.5 units towards +x with a ladder yaw of -90,
        // looking back along -x.
        ladderYaw = yaw - 180.0f;
        gMovementPhysicsState.BeginTimedMove(laddercontroller::Translation(marker) +
                                                 laddercontroller::FacingOfYaw(yaw) *
                                                     laddercontroller::kStandOff,
                                             now, laddercontroller::kStepOnSeconds);
        return MM_CLIMB_START_DOWN;
    }

    // From above. With both lower markers on the bottom ladder the side whose upper marker
    // (10 or 12) is not nearer than marker 10 is taken.
    bool sideA;
    if (!bottomHas11)
        sideA = bottomHas9;
    else if (!bottomHas9)
        sideA = false;
    else
        sideA = laddercontroller::HorizontalDistance(position, laddercontroller::Translation(m10)) >
                laddercontroller::HorizontalDistance(position, laddercontroller::Translation(m12));
    lowerFrame = sideA ? a1 : b1;
    upperFrame = sideA ? a2 : b2;
    const float yaw = laddercontroller::FrameYaw(sideA ? m9 : m11);
    const CVector3 facing = laddercontroller::FacingOfYaw(yaw);
    startYaw = laddercontroller::OwnerYaw(owner);
    ladderYaw = yaw - 180.0f;
    const CVector3 upperPoint = laddercontroller::Translation(sideA ? m10 : m12);
    const CVector3 standPoint = upperPoint + facing * laddercontroller::kStandOff;
    const float startEvent = GetAnimationEventTime("!START", laddercontroller::kStepInUp);
    // The entry from above has two moves: one up to this moment that brings the character over the
    // stand point, and one after it, started by Move, that lowers the body.
    stepInEventTime = now + startEvent;

    const float height = owner->GetStandingHeight();
    CVector3 probe = upperPoint + facing * laddercontroller::kStepInProbeAhead;
    probe.y -= height * 0.5f;
    const bool probed = gObjectManager != nullptr &&
                        SceneFreeSpaceMap().IsPointBlocked(probe, owner, laddercontroller::kStepInProbeMask);
    // The step-in from above needs the probed point to be blocked. Otherwise the other entry kind
    // is returned with frames and yaws already set but no timed move started.
    if (!probed)
        return MM_CLIMB_START_DOWN;
    // One standing height below the upper marker. With the marker at 100 and a height of 18 the
    // feet end near 82; CheckExit then sees the head at 82 + 18 - 0.5 = 99.5, below the top, so
    // the climb does not end as soon as it begins.
    entryTarget = CVector3(standPoint.x, standPoint.y - (height + 1e-6f), standPoint.z);
    gMovementPhysicsState.BeginTimedMove(
        CVector3(standPoint.x, position.y + heightOffset * 0.5f, standPoint.z), now, startEvent);
    // Arms the second move, which Move starts once per entry.
    stepInMoved = 0;
    return MM_CLIMB_START_UP;
}

// Tests the top first, then the side and the bottom. An exit sets phase 2 and entryKind, from
// which HandleInput and UpdateAnimation go on, and starts the timed move. Returns 0 to stay, 2 for
// the top and 1 for the bottom or side.
int32_t CLadderController::CheckExit(bool sideways)
{
    if (owner == nullptr)
        return 0;
    const CVector3 position = owner->GetWorldPosition();
    const CGameTime now = laddercontroller::Now();
    // With a standing height of 18 and the top at 100, the exit comes once the feet are above
    // 82.5.
    const float head = position.y + owner->GetStandingHeight() - laddercontroller::kHeadMargin;
    bool topRefused = false;
    if (head > upperFrame.m[3][1])
    {
        if (noTopExit == 0)
        {
            phase = 2;
            entryKind = MM_CLIMB_END_UP;
            CVector3 target = laddercontroller::Translation(upperFrame) +
                              owner->GetGlobalDirVector() * laddercontroller::kExitOut;
            target.y += heightOffset * 0.5f;
            const float start = GetAnimationEventTime("!START", laddercontroller::kStepOutUp);
            const float stop = GetAnimationEventTime("!STOP", laddercontroller::kStepOutUp);
            // The body moves just between the two events of the step-out animation, so it stays in
            // place until "!START" is reached.
            gMovementPhysicsState.BeginTimedMove(target, now + start, stop - start);
            return 2;
        }
        // When leaving at the top is forbidden, the climber steps off the ladder at the present
        // height, as in a side exit.
        topRefused = true;
    }
    if (!sideways && !topRefused && position.y >= lowerFrame.m[3][1] - 1e-6f)
        return 0;

    // For the bottom exit the move starts from the lower marker and takes what is left of the
    // current phase. While climbing, phaseEnd is still the end of the step-in and already past, so
    // the lower limit of 0.1 seconds applies.
    CVector3 base = laddercontroller::Translation(lowerFrame);
    float seconds =
        std::max(static_cast<float>(phaseEnd.TimeDifference(now)), laddercontroller::kShortestBottomExit);
    if (sideways || topRefused)
    {
        base = position;
        seconds = laddercontroller::kSideExitSeconds;
    }
    const float across = directionKind == 4   ? laddercontroller::kExitAcross
                         : directionKind == 3 ? -laddercontroller::kExitAcross
                                              : 0.0f;
    const float a = laddercontroller::FrameYaw(lowerFrame) * kDegreesToRadians;
    // Turns the outward and sideways parts by the yaw of the lower marker. At yaw 0 direction 4
    // gives 3 along x and 5 along z, and direction 3 gives -3 and 5; a bottom exit without side
    // direction has just the outward part.
    const CVector3 offset(across * std::cos(a) + laddercontroller::kExitOut * std::sin(a),
                          heightOffset * 0.5f,
                          -across * std::sin(a) + laddercontroller::kExitOut * std::cos(a));
    phase = 2;
    entryKind = MM_CLIMB_END_DOWN;
    gMovementPhysicsState.BeginTimedMove(base + offset, now, seconds);
    return 1;
}

// Drives the phases: 0 with ready set enters, 0 without it waits for the step-in, 1 climbs, 2
// starts the step-out and 3 waits for its end. Move causes the change from 1 to 2 through
// CheckExit. Scripts and events may delete the character, so the watch is tested after such calls
// before a member is touched. Returns false when this controller has given up control or is gone.
bool CLadderController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return false;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;

    if (flags & MOVEMENT_INPUT_JUMP)
    {
        // Off the ladder by a jump, which returns where the ladder would have.
        BlockInventory(false);
        if (!watch.Intact())
            return false;
        // Copied before the switch, as this controller must not be relied on once another one has
        // taken over.
        const int32_t returnId = previousId;
        if (CMovementController* jump = ChangeMovementController(MM_CLIMB_JUMP, true))
            jump->previousId = returnId;
        return false;
    }

    UpdateDirection(flags);
    const CGameTime now = laddercontroller::Now();
    if (phase == 0 && ready != 0)
    {
        // Each way off the ladder, by jump or by step-out, has a matching call with false.
        BlockInventory(true);
        if (!watch.Intact())
            return false;
        laddercontroller::FadeWeapon(character, 1.0f);
        // Must precede the script calls and the animation, which both depend on the entry kind.
        entryKind = ChooseEntry();
        if (!watch.Intact())
            return false;
        const float fromAbove = entryKind == MM_CLIMB_START_UP ? 1.0f : 0.0f;
        gLua.PlayWithNumber(character, "OnStartLadderController", fromAbove);
        if (!watch.Intact())
            return false;
        character->CallOnPlayerAction("LadderIn");
        if (!watch.Intact())
            return false;
        gLua.Play(character, "HideWeapon");
        if (!watch.Intact())
            return false;
        // Clearing ready keeps the entry from running again on the next call and locks the
        // controller until the step-out ends.
        canLeave = 0;
        ready = 0;
        const float length = UpdateAnimation();
        if (!watch.Intact())
            return false;
        phaseStart = now;
        phaseEnd = now + length;
    }
    else if (phase == 0 && ready == 0)
    {
        if (now >= phaseEnd)
        {
            float fromAbove = 0.0f;
            if (entryKind == MM_CLIMB_START_UP)
            {
                character->ResetAnimations(nullptr);
                fromAbove = 1.0f;
            }
            gLua.PlayWithNumber(character, "OnLadderStepIn", fromAbove);
            if (!watch.Intact())
                return false;
            phase = 1;
        }
    }
    else if (phase == 1 && ready == 0)
        UpdateAnimation();
    else if (phase == 2 && ready == 0)
    {
        const float length = UpdateAnimation();
        character->CallOnPlayerAction("LadderOut");
        if (!watch.Intact())
            return false;
        phaseStart = now;
        // Phase 2 lasts one call; in phase 3 UpdateAnimation is not called again, so the step-out
        // animation is not restarted.
        phase = 3;
        phaseEnd = now + length;
    }
    else if (phase == 3 && ready == 0 && now >= phaseEnd)
    {
        blockedUntil = now + laddercontroller::kBlockAfterLeaving;
        laddercontroller::FadeWeapon(character, 0.0f);
        ready = 1;
        canLeave = 1;
        phase = 0;
        CBaseObject* ladder = ladderObject.GetTarget();
        // Just the contact with this ladder is made unusable; a contact that has since moved to
        // another object keeps its state.
        if (ladder != nullptr && character->Contact.Object.GetTarget() == ladder)
            character->Contact.Usable = false;
        BlockInventory(false);
        if (!watch.Intact())
            return false;
        const int32_t returnId = previousId;
        // StillCurrent is tested too because a null result alone does not show that this
        // controller still exists and is in charge.
        if (ChangeMovementController(returnId, true) == nullptr && watch.StillCurrent())
        {
            // Staying would enter the ladder again on the next frame.
            ConsolePrint(COLOR_YELLOW, "%s: cannot return to movement controller %d after the ladder",
                         character->Name, returnId);
            ReturnToBasicMovement();
        }
        return false;
    }
    return true;
}

// Chooses the animation for the phase and returns its length, from which HandleInput sets the end
// of the step-in and step-out. Returns 0 when nothing new is started.
float CLadderController::UpdateAnimation()
{
    if (owner == nullptr)
        return 0.0f;
    const CGameTime now = laddercontroller::Now();
    int32_t kind = 0;
    bool idle = false;
    switch (phase)
    {
    case 0:
    {
        const CControllerWatch watch(*this);
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return 0.0f;
        owner->SetTargettingMode("", 0.1f);
        if (!watch.Intact())
            return 0.0f;
        kind = entryKind == MM_CLIMB_START_DOWN ? laddercontroller::kStepInDown : laddercontroller::kStepInUp;
        climbSpeed = 0.0f;
        break;
    }
    case 1:
        // A climbing cycle always plays to its end, even if the direction changes meanwhile.
        if (now < climbAnimEnd)
            return 0.0f;
        if (laddercontroller::IsUpward(directionKind))
        {
            kind = climbAlternate == 1 ? laddercontroller::kLadderUp : laddercontroller::kLadderUpPhase2;
            ToggleClimbAlternate();
        }
        else if (laddercontroller::IsDownward(directionKind))
        {
            kind = climbAlternate == 1 ? laddercontroller::kLadderDown : laddercontroller::kLadderDownPhase2;
            ToggleClimbAlternate();
        }
        else
        {
            // Standing still uses the variant that climbAlternate now names but does not toggle
            // it, so the next climbing cycle carries on from there.
            kind = climbAlternate == 1 ? laddercontroller::kLadderIdle : laddercontroller::kLadderIdlePhase2;
            idle = true;
        }
        // Has to come before climbAnimEnd is moved forward below; after that GetMoveSpeed would
        // return the old speed instead of working out the new one.
        climbSpeed = GetMoveSpeed();
        break;
    case 2:
        kind = entryKind == MM_CLIMB_END_UP ? laddercontroller::kStepOutUp : laddercontroller::kStepOutDown;
        climbSpeed = 0.0f;
        break;
    default:
        return 0.0f;
    }
    animationId = kind;
    const float length = laddercontroller::PlayKind(owner, CBaseCharacterObject::kLowerBodyMask, kind,
                                                    idle ? laddercontroller::kClimbPlayFlags + 1
                                                         : laddercontroller::kClimbPlayFlags);
    // Idling sets no end time, so a direction given while standing still is taken up on the next
    // call. A climbing animation of length 0 sets none either.
    if (phase == 1 && !idle && length > 0.0f)
    {
        climbDuration = length;
        climbAnimEnd = now + climbDuration;
    }
    return length;
}

void CLadderController::Move(const CVector3& desired)
{
    (void)desired;
    if (owner == nullptr)
        return;
    const CGameTime now = laddercontroller::Now();
    switch (phase)
    {
    case 0:
    {
        // Turning onto the ladder over the step: to face it from below, or with the back to
        // it from above.
        const double length = phaseEnd.TimeDifference(phaseStart);
        // One second of step-in gives 0.25 after a quarter of a second. A phase without length
        // counts as finished, which also avoids a division by zero.
        const float fraction =
            length > 0.0 ? std::clamp(static_cast<float>(now.TimeDifference(phaseStart) / length), 0.0f, 1.0f)
                         : 1.0f;
        const float to = entryKind == MM_CLIMB_START_DOWN ? ladderYaw : ladderYaw - 180.0f;
        laddercontroller::TurnBodyTo(owner, interpolateRotation(startYaw, to, fraction));
        if (entryKind == MM_CLIMB_START_UP && now >= stepInEventTime && stepInMoved == 0)
        {
            stepInMoved = 1;
            // Counted from the event and not from now, so a late frame does not delay the end.
            // With the event at 0.4 and the phase end at 1.2 seconds the move takes 0.8 seconds.
            gMovementPhysicsState.BeginTimedMove(
                entryTarget, stepInEventTime, static_cast<float>(phaseEnd.TimeDifference(stepInEventTime)));
        }
        break;
    }
    case 1:
    {
        laddercontroller::TurnBodyToOwner(owner);
        // Holds the body to the ladder's yaw during the climb, whatever way the owner is turned.
        laddercontroller::TurnBodyTo(owner, ladderYaw);
        const CVector3 ahead = laddercontroller::FacingOfYaw(laddercontroller::FrameYaw(lowerFrame)) *
                               laddercontroller::kClimbProbeAhead;
        const CVector3 position = owner->GetWorldPosition();
        const CVector3 low = position + ahead + CVector3(0.0f, laddercontroller::kClimbProbeLow, 0.0f);
        const CVector3 high = position + ahead + CVector3(0.0f, laddercontroller::kClimbProbeHigh, 0.0f);
        // Only an upward climb is probed. When it is blocked the return below also skips CheckExit
        // for this call.
        if (laddercontroller::IsUpward(directionKind) &&
            !owner->IsFreeWay(low, high, laddercontroller::kClimbProbeFlags,
                              laddercontroller::kClimbProbeRadius, laddercontroller::kClimbProbeHigh, true))
        {
            // Something above: the body stops where it is.
            gMovementPhysicsState.MoveHeldBy(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
            return;
        }
        // The direction is always up; a negative climbSpeed moves the body down, and 0 holds it in
        // place.
        gMovementPhysicsState.MoveHeldBy(CVector3(0.0f, 1.0f, 0.0f), climbSpeed);
        // Called after the held move, so that an exit's timed move is the last order the physics
        // state gets. The result is not needed, because the exit is recorded in phase.
        CheckExit(directionKind == 3 || directionKind == 4);
        break;
    }
    default:
        // During the step-out the timed move from CheckExit carries the body, and here it just
        // follows the owner's yaw.
        laddercontroller::TurnBodyToOwner(owner);
        break;
    }
}

// The base class part comes first and the ladder's own record after it; this order is part of the
// saved form. The links to the ladder objects are not among the fields of the ladder's record.
void CLadderController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>(
        "mvM1", *this, [](const auto& io, auto& ladder) { laddercontroller::VisitLadderRecord(io, ladder); });
}
