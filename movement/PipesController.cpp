// Crawling through a pipe (id 28): the path of points built from the pipe's segments, the
// jump in to the nearest point, crawling along the path with the heading turned at each
// bend, crouching with the speed wheel, turning round with back input, and the jump out
// into the fall.
#include "movement/MovementKinds.h"

#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "movement/MovementRecord.h"
#include "movement/SpecialMovementSupport.h"
#include "render/MeshDataPool.h"
#include "scene/ManagerBindings.h"
#include "scene/PlayerCameraHost.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The pipe animations, registered in this order.
constexpr const char* kPipeAnimationNames[] = {"Pipe_crouch_b",  "Pipe_crouch_f",       "Pipe_crouch_idle",
                                               "Pipe_crouch_in", "Pipe_crouch_out",     "Pipe_idle",
                                               "Pipe_jumpin",    "Pipe_move_f",         "Pipe_reverse",
                                               "Pipe-JumpOut",   "Pipe_crouch_jump_out"};
// Play flags: 2 keeps a channel that already plays the slot, 1 loops, 0x800 the pipe set.
constexpr uint32_t kPipeOnce = 2;
constexpr uint32_t kPipeLoop = 3;
constexpr uint32_t kPipeFlag = 0x800;

constexpr float kPipeUnitsPerTile = 5.0f;
// The path lies this far under the segments' origins, and lower by half the standing height.
constexpr float kPipePathDrop = 10.14f;
// A curved segment: six points at these angles on a quarter circle of this radius.
constexpr float kPipeCurveRadius = 8.5f;
constexpr int32_t kPipeCurvePoints = 6;
constexpr float kPipeCurveStepDegrees = 18.0f;
// A straight segment: its ends come in by this much.
constexpr float kPipeStraightInset = 2.0f;
// Nearer than this to the path (or on an inner segment) the crawl goes on.
constexpr float kPipeOnPathDistance = 0.2f;
constexpr float kPipeEntryTurnSeconds = 1.0f;
constexpr float kPipeBendTurnSeconds = 0.5f;
constexpr float kPipeMinJumpInSeconds = 0.1f;
// After the jump in the body is left to the timed move this long.
constexpr float kPipeJumpInSettleSeconds = 0.5f;
constexpr float kPipeBlendSeconds = 0.1f;
constexpr float kPipeShowTargetterDelay = 0.2f;
constexpr int32_t kPipeCollisionMode = 5;
constexpr uint32_t kPipeAllTypes = 0xFFFFFFFFu;
constexpr float kPipeStandingForwardSpeed = 10.0f;
constexpr float kPipeCrouchedSpeed = 7.0f;
// BeginPipe compares this with a squared length, Move with each component of a difference, so it
// is a guard against degenerate vectors and not a distance in world units.
constexpr float kPipeNearZero = 1e-6f;

// The template's height comes first; the character's own collision height stands in only when
// there is no template. Both are in tiles, so callers multiply by kPipeUnitsPerTile.
float PipeStandingTiles(const CBaseCharacterObject* character)
{
    const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
    return characterTemplate != nullptr ? characterTemplate->Y_tiles : character->CollisionHeightTiles;
}

// Left squared because the callers only compare distances with each other, which needs no root.
float PipeDistanceSquared(const CVector3& a, const CVector3& b)
{
    const CVector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The point of the segment a-b nearest to p, clamped to its ends.
CVector3 PipeProjectOnSegment(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 ab = b - a;
    const float length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    // Two equal points would make the division below 0/0, so a segment without length answers its
    // start.
    if (length2 <= 0.0f)
        return a;
    // The dot product over the squared length is the fraction of the way from a to b. For a = 0, b
    // = 10 and p = 4 along one axis, t = 40 / 100 = 0.4; a p of 12 gives 1.2 and is clamped to b.
    const float t =
        std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / length2, 0.0f, 1.0f);
    return a + ab * t;
}

// Heading in degrees from the horizontal components: +z is 0, +x is 90, and the height difference
// plays no part.
float PipeHeadingOf(const CVector3& v)
{
    return std::atan2(v.x, v.z) * kRadiansToDegrees;
}
} // namespace

CPipesController::CPipesController(CBaseCharacterObject* owner)
    : CMovementController(owner, MM_PIPES, "Pipes")
{
    // The table gets its owner before the names are registered. Reset comes last because it also
    // resets the table's channels.
    nameTable.owner = owner;
    for (const char* name : kPipeAnimationNames)
        nameTable.RegisterName(name);
    Reset();
}

// Puts the crawl back before its entry. Phase 0 together with a zero phaseEnd is what makes
// HandleInput run the jump in, and a zero time means "not running" for the turns. The path is
// emptied too, so SetPipe has to come after a Reset. The list of missing names is kept, so an
// animation is not reported again on the next pipe.
void CPipesController::Reset()
{
    CMovementController::Reset();
    currentSegment = 0;
    crawlDir = 0;
    path.clear();
    phase = 0;
    entryPoint = CVector3(0.0f, 0.0f, 0.0f);
    pathTarget = CVector3(0.0f, 0.0f, 0.0f);
    phaseStart = CGameTime::ZERO;
    phaseEnd = CGameTime::ZERO;
    turnStart = CGameTime::ZERO;
    reverseEnd = CGameTime::ZERO;
    jumpTime = CGameTime::ZERO;
    jumpOutTime = CGameTime::ZERO;
    crouchEnd = CGameTime::ZERO;
    turnFrom = 0.0f;
    turnTo = 0.0f;
    turnDuration = 0.0f;
    atPathEnd = 0;
    crouched = 0;
    standingUp = 0;
    nameTable.ResetChannels();
}

// Signed speed along the crawl direction, which Move multiplies with its unit vector: 10 forward
// standing, 7 forward crouched, -7 backward. The backward speed matters for crouched crawling,
// since standing back input makes HandleInput start a turn round, during which Move does not
// crawl.
float CPipesController::GetMoveSpeed()
{
    if (directionKind == 1)
        return crouched != 0 ? kPipeCrouchedSpeed : kPipeStandingForwardSpeed;
    if (directionKind == 2)
        return -kPipeCrouchedSpeed;
    return 0.0f;
}

// Takes the pipe and appends the points of each direct mesh child in sibling order, which thereby
// becomes the order of the path. Points are added to what the path already holds, and a null pipe
// leaves them as they are.
void CPipesController::SetPipe(CBaseObject* pipe)
{
    Retarget(pipeObject, pipe);
    if (pipe == nullptr)
        return;
    for (CBaseObject* child = pipe->objfirst; child != nullptr; child = child->next)
        if ((child->GetType() & TYPE_MESH) != 0)
            AddSegmentPoints(child);
}

// Appends the world points of a segment, then of its first child, that child's first child and so
// on, until the chain ends or meets a child that is no mesh. Siblings further down are not
// visited; SetPipe goes through those of the top level.
void CPipesController::AddSegmentPoints(CBaseObject* segment)
{
    if (owner == nullptr)
        return;
    // Worked out once per call, so a later change of the character's height does not move points
    // already stored. A character 2 tiles high gives -10.14 - 2 * 0.5 * 5 = -15.14.
    const float h = -kPipePathDrop - PipeStandingTiles(owner) * 0.5f * kPipeUnitsPerTile;
    // With capacity 4 the limit is 36 / 10 = 3 in whole numbers, so the fourth point already
    // raises the capacity to 8.
    const auto append = [&](const CBaseObject& on, const CVector3& local)
    {
        // The path grows by doubling from 2, before it is more than 90 % full.
        if (path.capacity() < 2)
            path.reserve(2);
        else if (path.size() + 1 > path.capacity() * 9 / 10)
            path.reserve(path.capacity() * 2);
        CVector3 point = on.renderMatrix.Mult(local);
        // Added after the matrix has been applied, so the drop is along the world's y axis however
        // the segment is rotated.
        point.y += h;
        path.push_back(point);
    };
    for (CBaseObject* at = segment; at != nullptr;)
    {
        // A mesh without a "PipeCurved" number, or with 0, is treated as straight.
        float curved = 0.0f;
        if (gLua.GetObjectNumber(at, "PipeCurved", curved) && curved != 0.0f)
        {
            for (int32_t i = 0; i < kPipeCurvePoints; ++i)
            {
                // The angles run from 0 to 5 * 18 = 90 degrees. Point 0 lies at (0, 0, -8.5),
                // point 1 at about (-2.63, 0, -8.08) and point 5 at about (-8.5, 0, 0).
                const float a = static_cast<float>(i) * kPipeCurveStepDegrees / kRadiansToDegrees;
                append(*at, CVector3(-kPipeCurveRadius * std::sin(a), 0.0f, -kPipeCurveRadius * std::cos(a)));
            }
        }
        else
        {
            CBoundingBox box;
            at->GetMyBoundingBox(box);
            // Far end, middle, near end along the local z axis. A box from z = -10 to 10 gives 8,
            // 0 and -8. The order matters, because crawlDir counts along the stored points.
            append(*at, CVector3(0.0f, 0.0f, box.max.z - kPipeStraightInset));
            append(*at, CVector3(0.0f, 0.0f, (box.min.z + box.max.z) * 0.5f));
            append(*at, CVector3(0.0f, 0.0f, box.min.z + kPipeStraightInset));
        }
        at = at->objfirst;
        if (at != nullptr && (at->GetType() & TYPE_MESH) == 0)
            break;
    }
}

// Plays a pipe clip on the lower-body channels and returns the table's answer, which callers add
// to the current time as the clip's length. A missing clip gives 0, so the state waiting for it
// ends at the next later time instead of hanging.
float CPipesController::PlayPipeAnimation(const char* name, uint32_t flags)
{
    // A name registered before changes nothing; one the table missed is resolved now.
    nameTable.RegisterName(name);
    const int32_t slot = nameTable.FindId(name);
    if (slot < 0)
    {
        // Clips are asked for again and again while crawling, so each missing name is remembered
        // and logged once.
        if (std::find(missingNames.begin(), missingNames.end(), name) == missingNames.end())
        {
            missingNames.emplace_back(name);
            ConsolePrint(COLOR_RED,
                         "Error - pipes controller: the character's mesh has no animation \"%s\"; "
                         "nothing played\n",
                         name);
        }
        return 0.0f;
    }
    return nameTable.PlayOnChannels(owner, CBaseCharacterObject::kLowerBodyMask, slot, flags);
}

// Steps below 1, 0 included, crouch; 1 or more stand up. Requests during a turn round or a running
// crouch change are dropped, not queued. Asking for the posture already held does nothing.
void CPipesController::SetCrouch(int32_t steps)
{
    const CGameTime now = specialmovement::Now();
    if (now < reverseEnd || now < crouchEnd)
        return;
    if (steps < 1 && crouched == 0)
    {
        crouchEnd = now + PlayPipeAnimation("Pipe_crouch_in", kPipeOnce | kPipeFlag);
        // Set as soon as the crouch begins, so the slower speed applies while the clip still
        // plays.
        crouched = 1;
    }
    else if (steps >= 1 && crouched != 0)
    {
        crouchEnd = now + PlayPipeAnimation("Pipe_crouch_out", kPipeOnce | kPipeFlag);
        // crouched stays set while the character gets up. HandleInput clears both flags once
        // crouchEnd has passed; until then the crouched speed holds and UpdateAnimation leaves the
        // stand-up clip alone.
        standingUp = 1;
    }
}

void CPipesController::StepSpeedWheel(int32_t steps)
{
    if (owner != nullptr && playercamera::IsFreeCamera())
        SetCrouch(steps);
}

// Chooses where and which way the crawl starts: the nearest path point, then the nearest place on
// the segments beside it, then the direction from the character's facing. It stores entryPoint for
// HandleInput's timed move and the heading turn that Move carries out.
void CPipesController::BeginPipe()
{
    if (owner == nullptr)
        return;
    const CVector3 p = owner->GetWorldPosition();
    const int32_t count = static_cast<int32_t>(path.size());
    if (count == 0)
    {
        // Without a path the entry is the character's own position, so the timed move leads
        // nowhere.
        entryPoint = p;
        return;
    }
    int32_t n = 0;
    float nearest = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < count; ++i)
    {
        const float d = PipeDistanceSquared(p, path[size_t(i)]);
        // The strict comparison keeps the first of several equally near points.
        if (d < nearest)
        {
            nearest = d;
            n = i;
        }
    }
    // The entry lies on one of the two segments at the nearest point.
    int32_t other = n;
    bool found = false;
    if (n + 1 < count)
    {
        // The nearest point may be either end of the path, so each neighbour is tried only if it
        // exists, and the second one wins only by being strictly nearer.
        entryPoint = PipeProjectOnSegment(p, path[size_t(n)], path[size_t(n + 1)]);
        other = n + 1;
        found = true;
    }
    if (n > 0)
    {
        const CVector3 b = PipeProjectOnSegment(p, path[size_t(n)], path[size_t(n - 1)]);
        if (!found || PipeDistanceSquared(b, p) < PipeDistanceSquared(entryPoint, p))
        {
            entryPoint = b;
            other = n - 1;
        }
    }
    if (count == 1)
        entryPoint = path[0];
    const CVector3 f = owner->GetGlobalDirVector();
    // These point from each segment end to the entry, so toN leads towards the other point and
    // toOther back towards the nearest. With the nearest at z = 0, the other at z = 10 after it in
    // the path, the entry at z = 4 and the character facing +z, the products are 4 and -6, giving
    // crawlDir 1 and heading 0.
    const CVector3 toN = entryPoint - path[size_t(n)];
    const CVector3 toOther = entryPoint - path[size_t(other)];
    CVector3 crawl;
    // The crawl goes the way the character faces.
    if (f.dot(toOther) < f.dot(toN) && toN.dot(toN) >= kPipeNearZero)
    {
        crawlDir = n < other ? 1 : -1;
        crawl = toN;
    }
    else
    {
        crawlDir = n < other ? -1 : 1;
        crawl = toOther;
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A path of one point therefore gets index 1, which Move rejects by its range check.
    currentSegment = std::clamp(n, 1, std::max(1, count - 1));
    turnFrom = specialmovement::OwnerYaw(owner);
    turnTo = PipeHeadingOf(crawl);
    turnDuration = kPipeEntryTurnSeconds;
    turnStart = specialmovement::Now();
}

// Finds the segment nearest to the owner and returns the index of the point the crawl is leaving.
// On the way it updates pathTarget, may set atPathEnd, and starts a heading turn when the segment
// changes. With segment 3-4 nearest, it returns 3 going forward and 4 going backward.
int32_t CPipesController::FindPathSegment()
{
    const int32_t count = static_cast<int32_t>(path.size());
    if (owner == nullptr || count < 2)
        return currentSegment;
    const CVector3 p = owner->GetWorldPosition();
    // Plain floats in the loop: the crawl asks this every frame of a path of any length.
    int32_t best = 0;
    float bestT = 0.0f;
    float bestDistance = std::numeric_limits<float>::max();
    const CVector3* points = path.data();
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        const CVector3& a = points[i];
        const CVector3& b = points[i + 1];
        // Projected with the horizontal components only.
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float dz = b.z - a.z;
        const float length2 = dx * dx + dz * dz;
        float t = 0.0f;
        // A vertical segment has no horizontal length; t stays 0 and its first point is used.
        if (length2 > 0.0f)
        {
            t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / length2;
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        }
        const float qx = a.x + dx * t - p.x;
        const float qy = a.y + dy * t - p.y;
        const float qz = a.z + dz * t - p.z;
        // The distance does count the height, so of two stretches above each other the nearer one
        // is chosen.
        const float d = qx * qx + qy * qy + qz * qz;
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
            bestT = t;
        }
    }
    const CVector3& bestFrom = points[best];
    const CVector3& bestTo = points[best + 1];
    const CVector3 bestPoint(bestFrom.x + (bestTo.x - bestFrom.x) * bestT,
                             bestFrom.y + (bestTo.y - bestFrom.y) * bestT,
                             bestFrom.z + (bestTo.z - bestFrom.z) * bestT);
    if (p.x == path[size_t(best)].x && p.z == path[size_t(best)].z)
        atPathEnd = 1;
    int32_t from = best;
    int32_t to = best + 1;
    if (crawlDir < 0)
        std::swap(from, to);
    // An inner segment touches neither end of the path, whichever way the crawl goes.
    const bool inner = best != 0 && best + 1 != count - 1;
    if (std::sqrt(bestDistance) <= kPipeOnPathDistance || inner)
    {
        pathTarget = bestPoint;
        // AddSegmentPoints took off half the standing height and this adds it back, so the two
        // cancel. For 2 tiles the correction here is -10.14 + 5 = -5.14.
        pathTarget.y += -kPipePathDrop + PipeStandingTiles(owner) * kPipeUnitsPerTile * 0.5f;
    }
    else
        atPathEnd = 1;
    // Move stores the returned index right after this call, so the turn starts once per change of
    // segment and is not restarted every frame.
    if (from != currentSegment)
    {
        turnFrom = specialmovement::OwnerYaw(owner);
        turnTo = PipeHeadingOf(path[size_t(to)] - path[size_t(from)]);
        turnDuration = kPipeBendTurnSeconds;
        turnStart = specialmovement::Now();
    }
    return from;
}

// Chooses the clip from phase, posture and input and returns its length, or 0 when nothing is
// played. HandleInput must call it before advancing the phase, because phases 0 and 2 select the
// jump clips and phase 3 selects none.
float CPipesController::UpdateAnimation()
{
    const CGameTime now = specialmovement::Now();
    const char* name = nullptr;
    uint32_t flags = kPipeOnce | kPipeFlag;
    if (crouched == 0)
    {
        // The turn-round clip has to play out; an idle or move clip started here would replace it.
        if (now < reverseEnd)
            return 0.0f;
        if (phase == 0)
            name = "Pipe_jumpin";
        else if (phase == 1)
        {
            name = atPathEnd == 0 && directionKind == 1 ? "Pipe_move_f" : "Pipe_idle";
            flags = kPipeLoop | kPipeFlag;
        }
        else if (phase == 2)
            name = "Pipe-JumpOut";
    }
    else
    {
        if (now < crouchEnd || standingUp != 0)
            return 0.0f;
        if (phase == 1)
        {
            // The crouched clips are named for the legs' motion: forward input plays "_b".
            name = directionKind == 1   ? "Pipe_crouch_b"
                   : directionKind == 2 ? "Pipe_crouch_f"
                                        : "Pipe_crouch_idle";
            flags = kPipeLoop | kPipeFlag;
        }
        else if (phase == 2)
            name = "Pipe_crouch_jump_out";
    }
    return name != nullptr ? PlayPipeAnimation(name, flags) : 0.0f;
}

// Runs the phases: 0 enters, 1 crawls, 2 asks for the jump out, 3 waits for its clip and goes over
// to the fall. Calls to scripts and the character are followed by a check of the watch, and a
// failed check returns before another member is touched. New calls of that kind need the same
// check.
bool CPipesController::HandleInput(int32_t flags)
{
    if (owner == nullptr)
        return true;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const CGameTime now = specialmovement::Now();
    gMovementPhysicsState.SetCollisionMode(kPipeCollisionMode, -1.0f, -1.0f);

    if (phase == 0 && phaseEnd == CGameTime::ZERO)
    {
        // Stays blocked for the whole crawl; the end of phase 3 releases it.
        BlockInventory(true);
        if (!watch.Intact())
            return true;
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        character->SetTargettingMode("", kPipeBlendSeconds);
        if (!watch.Intact())
            return true;
        // Has to precede the timed move below, which goes to the entryPoint found here.
        BeginPipe();
        gLua.Play(character, "HideTargetter");
        if (!watch.Intact())
            return true;
        // Phase is still 0 here, which is what selects the jump-in clip.
        const float length = UpdateAnimation();
        phaseStart = now;
        phaseEnd = now + length;
        const int32_t jumpIn = nameTable.FindId("Pipe_jumpin");
        const float j = jumpIn >= 0 ? character->GetEventTimeInSlot(jumpIn, "!JUMP") : 0.0f;
        jumpTime = now + j;
        phase = 1;
        // The body moves from the "!JUMP" event to the end of the clip. A clip of 1.2 seconds with
        // the event at 0.4 gives a move of 0.8 seconds; a missing clip still gets 0.1.
        gMovementPhysicsState.BeginTimedMove(entryPoint, now + j,
                                             std::max(length - j, kPipeMinJumpInSeconds));
        StopIdleTargeting(true, true);
        if (!watch.Intact())
            return true;
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kPipeBlendSeconds, 1.0f, 0, kPipeAllTypes);
    }

    // The comparison is strict, so even a jump in of length 0 does not start crawling in the same
    // call.
    if (phase == 1 && now > phaseEnd)
    {
        if (standingUp != 0 && now > crouchEnd)
        {
            crouched = 0;
            standingUp = 0;
        }
        if (reverseEnd != CGameTime::ZERO && now >= reverseEnd)
        {
            // Ends the turn round: the yaw is turned by 180 degrees at once, the channels are
            // cleared, and the crawl direction is reversed. Clearing atPathEnd lets a character
            // that stopped at one end crawl back.
            reverseEnd = CGameTime::ZERO;
            gMovementPhysicsState.SetBodyRotation(
                CVector3(0.0f, specialmovement::OwnerYaw(character) + 180.0f, 0.0f));
            character->ResetAnimations(nullptr);
            nameTable.ResetChannels();
            atPathEnd = 0;
            crawlDir = -crawlDir;
        }
        CMovementController::HandleInput(flags);
        if (!watch.Intact())
            return true;
        UpdateAnimation();
        const bool turning = reverseEnd != CGameTime::ZERO && now < reverseEnd;
        // Standing, back input turns the character round; crouched, it crawls backward through the
        // negative speed.
        if (directionKind == 2 && crouched == 0 && !turning)
        {
            const float length = PlayPipeAnimation("Pipe_reverse", kPipeOnce);
            reverseEnd = now + length;
            gLua.PlayWithNumber(character, "PipeRequestFlipDirection", length);
            if (!watch.Intact())
                return true;
        }
        // Tested afresh because a turn may have begun just above; a jump pressed during a turn is
        // ignored.
        if (!(reverseEnd != CGameTime::ZERO && now < reverseEnd) && (flags & MOVEMENT_INPUT_JUMP) != 0)
            phase = 2;
    }

    // phaseEnd still holds the end of the jump in, so a jump request from the block above is taken
    // up in the same call.
    if (phase == 2 && now > phaseEnd)
    {
        const float length = UpdateAnimation();
        phaseEnd = now + length;
        phase = 3;
        // Must name the same clip UpdateAnimation picks for this posture, since the event time is
        // read from it.
        const char* jumpOutName = crouched != 0 ? "Pipe_crouch_jump_out" : "Pipe-JumpOut";
        const int32_t jumpOut = nameTable.FindId(jumpOutName);
        jumpOutTime = now + (jumpOut >= 0 ? character->GetEventTimeInSlot(jumpOut, "!JUMPOUT") : 0.0f);
    }

    if (phase == 3 && now > phaseEnd)
    {
        nameTable.ResetChannels();
        gLua.PlayWithNumber(character, "ShowTargetter", kPipeShowTargetterDelay);
        if (!watch.Intact())
            return true;
        character->SetTargettingMode("idle", kPipeBlendSeconds);
        if (!watch.Intact())
            return true;
        if (CWeaponObject* weapon = character->GetCurrentWeapon())
            weapon->BlendObject(kPipeBlendSeconds, 0.0f, 0, kPipeAllTypes);
        BlockInventory(false);
        if (!watch.Intact())
            return true;
        // Entering the fall comes last, after everything the entry changed has been set back, and
        // no member is read after it.
        if (crouched != 0)
            EnterFall("Pipe_crouch_jump_out_idle", "Pipe_crouch_jump_out_end");
        else
            EnterFall("Pipe-JumpOut_idle", "Pipe-JumpOut_end");
    }
    return true;
}

// Moves the body for the current phase: the heading turn first, then the crawl along the path. The
// desired movement is ignored, because the path and GetMoveSpeed decide it.
void CPipesController::Move(const CVector3& desired)
{
    (void)desired;
    const CGameTime now = specialmovement::Now();
    const CVector3 zero(0.0f, 0.0f, 0.0f);
    if (phase == 3)
    {
        if (now >= jumpOutTime)
            gMovementPhysicsState.MoveHeldByOffset(zero, true, true);
        else
            gMovementPhysicsState.SetVelocity(zero);
    }
    const bool turning = reverseEnd != CGameTime::ZERO && now < reverseEnd;
    if (turnStart != CGameTime::ZERO && now >= turnStart && !turning)
    {
        // A quarter of a second into a bend's half second gives t = 0.5. A duration of 0 goes
        // straight to the final heading without dividing.
        float t =
            turnDuration > 0.0f ? static_cast<float>(now.TimeDifference(turnStart)) / turnDuration : 1.0f;
        // Past the end the turn is switched off, but t is still clamped to 1 and applied below, so
        // the exact final heading is set once more.
        if (t > 1.0f)
            turnStart = CGameTime::ZERO;
        t = std::clamp(t, 0.0f, 1.0f);
        gMovementPhysicsState.SetBodyRotation(CVector3(0.0f, interpolateRotation(turnFrom, turnTo, t), 0.0f));
    }
    if (phase != 1)
        return;
    if (now <= phaseEnd + kPipeJumpInSettleSeconds)
    {
        // The timed move of the jump in carries the body from the "!JUMP" event on.
        if (now < jumpTime)
            gMovementPhysicsState.MoveHeldByOffset(zero, true, true);
        return;
    }
    // Holds the body in place first, so each early return below leaves it standing still.
    gMovementPhysicsState.MoveHeldByOffset(zero, true, true);
    // Testing for a non-zero time also covers the moment after the clip has ended but before
    // HandleInput has flipped the direction.
    if (path.empty() || reverseEnd != CGameTime::ZERO)
        return;
    currentSegment = FindPathSegment();
    // FindPathSegment sets this flag without clearing it, so the crawl stays stopped until a turn
    // round resets it.
    if (atPathEnd != 0)
        return;
    gMovementPhysicsState.SetHeldPosition(pathTarget);
    // Added in 64 bits because currentSegment can come from a savegame, where the largest 32-bit
    // value plus 1 would overflow. Both indices are checked before the path is read.
    const int64_t next = int64_t(currentSegment) + crawlDir;
    if (next < 0 || next >= static_cast<int64_t>(path.size()) || currentSegment < 0 ||
        currentSegment >= static_cast<int32_t>(path.size()))
        return;
    CVector3 d = path[size_t(next)] - path[size_t(currentSegment)];
    // Two equal points give no direction to normalise; the difference is left as it is and the
    // body hardly moves.
    if (std::fabs(d.x) > kPipeNearZero || std::fabs(d.y) > kPipeNearZero || std::fabs(d.z) > kPipeNearZero)
        d.normalize();
    gMovementPhysicsState.MoveHeldByOffset(d * GetMoveSpeed(), true, true);
}

// Draws a set of axes at each stored path point; the position goes into the matrix's fourth row.
void CPipesController::DrawDebug()
{
    for (const CVector3& point : path)
    {
        Matrix at = Matrix::IDENTITY;
        at.m[3][0] = point.x;
        at.m[3][1] = point.y;
        at.m[3][2] = point.z;
        CMeshDataPool::DrawAxes(at, 1.0f);
    }
}

// Saves or loads in one fixed order: the base, the record, the point count, one chunk per point,
// the animation table. Both directions must keep it.
void CPipesController::Serialize()
{
    CMovementController::Serialize();
    ProcessRecord<kRecordSize>(
        "mvM2", *this,
        [](const auto& io, auto& p)
        {
            // The offsets are the savegame's layout and must not move. Bytes 2 and 3 are padding,
            // and a time takes 8 bytes: turnStart at 36 ends at 44, where turnDuration begins.
            io.Byte(0, p.reserved);
            io.Byte(1, p.crouched);
            io.Int(4, p.currentSegment);
            io.Int(8, p.crawlDir);
            io.Vector(12, p.entryPoint);
            io.Float(24, p.turnFrom);
            io.Float(28, p.turnTo);
            io.Byte(32, p.atPathEnd);
            io.Time(36, p.turnStart);
            io.Float(44, p.turnDuration);
            io.Int(48, p.reserved2);
            io.Time(52, p.reverseEnd);
            io.Vector(60, p.pathTarget);
            io.Int(72, p.reserved3);
            io.Time(76, p.jumpTime);
            io.Time(84, p.jumpOutTime);
            io.Time(92, p.crouchEnd);
            io.Byte(100, p.standingUp);
        },
        "pipes controller");
    // The crawl goes one point at a time, whatever a damaged savegame says.
    crawlDir = crawlDir > 0 ? 1 : (crawlDir < 0 ? -1 : 0);

    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    // When saving this is the number written; when loading it is overwritten by the chunk. If that
    // chunk fails, the path is left untouched.
    int32_t count = static_cast<int32_t>(path.size());
    const bool counted = ProcessRecord<4>(
        "sPDW", count, [](const auto& io, auto& v) { io.Int(0, v); }, "pipes controller");
    if (!reading)
    {
        for (CVector3& point : path)
            ProcessRecord<12>(
                "Tim1", point, [](const auto& io, auto& v) { io.Vector(0, v); }, "pipes controller");
    }
    else if (counted)
    {
        // The count comes from the file: only the "Tim1" chunks that follow are taken. A
        // lookup past the last one starts over at the first chunk of its level, so a chunk
        // found at or before the previous one is a repeat and ends the path.
        path.clear();
        // A negative count reads no points, and the mismatch is then logged below.
        const int32_t wanted = std::max(count, 0);
        for (int32_t i = 0; i < wanted; ++i)
        {
            const int64_t before = gChunkSaver.GetReadPosition();
            CVector3 point;
            if (!ProcessRecord<12>(
                    "Tim1", point, [](const auto& io, auto& v) { io.Vector(0, v); }, "pipes controller") ||
                gChunkSaver.GetReadPosition() <= before)
                break;
            path.push_back(point);
        }
        if (static_cast<int32_t>(path.size()) != count)
            ConsolePrint(COLOR_RED, "Error - pipes controller: %d path points counted, %d stored; %d kept\n",
                         count, static_cast<int32_t>(path.size()), static_cast<int32_t>(path.size()));
    }
    nameTable.Serialize();
}
