// The wall-cover poses: which pose follows from the input and the timers (entering,
// sliding, leaning out at a wall end, shooting and throwing from the lean or over a low
// wall, returning, leaving), how a pose is started without cutting the running one short,
// the poses the shoot and throw actions play, and the stance switch of the speed wheel.
#include "movement/MovementKinds.h"

#include "mesh/BaseCharacterTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/SpecialMovementSupport.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"

namespace wallwalkposes
{
using specialmovement::Now;
using Wall = CWallWalkController;

// The forms of each family: standing, crouched, and for the shots with cover standing and
// crouched (0: none).
constexpr int32_t kForms[Wall::kPoseFamilyCount][4] = {
    {99, 118, 0, 0},      // In
    {100, 119, 0, 0},     // Out
    {107, 126, 0, 0},     // Idle
    {101, 120, 0, 0},     // Slide leftward
    {102, 121, 0, 0},     // Slide rightward
    {105, 124, 0, 0},     // Right lean
    {109, 111, 0, 0},     // Right lean idle
    {106, 125, 0, 0},     // Right lean return
    {103, 122, 0, 0},     // Left lean
    {108, 110, 0, 0},     // Left lean idle
    {104, 123, 0, 0},     // Left lean return
    {112, 127, 141, 142}, // Right shot in
    {114, 129, 139, 140}, // Right shot
    {113, 128, 143, 144}, // Right shot out
    {115, 130, 135, 136}, // Left shot in
    {117, 132, 133, 134}, // Left shot
    {116, 131, 137, 138}, // Left shot out
    {166, 172, 0, 0},     // Right throw start
    {168, 174, 0, 0},     // Right throw idle
    {170, 176, 0, 0},     // Right throw end
    {165, 171, 0, 0},     // Left throw start
    {167, 173, 0, 0},     // Left throw idle
    {169, 175, 0, 0},     // Left throw end
};

constexpr float kStanceBlend = 0.1f;
constexpr float kDefaultBlend = -1.0f;
// Shots from the other side are refused within this long of a change of side.
constexpr float kShotSideWindow = 1.0f;

// Kinds 3, 5 and 7 count as leftward, 4, 6 and 8 as rightward. Kinds 7 and 8 slide and lean like
// the others, but GetShootAnimation refuses them and ChooseCountedInput does not test them.
bool IsLeftward(int32_t kind)
{
    return kind == 3 || kind == 5 || kind == 7;
}

bool IsRightward(int32_t kind)
{
    return kind == 4 || kind == 6 || kind == 8;
}

bool IsAnyOf(int32_t pose, std::initializer_list<int32_t> poses)
{
    for (int32_t p : poses)
        if (p == pose)
            return true;
    return false;
}

// Both stances' forms of a family (the cover forms too).
bool IsFamilyAnyForm(int32_t pose, Wall::PoseFamily family)
{
    for (int32_t form : kForms[family])
        if (form != 0 && form == pose)
            return true;
    return false;
}

bool IsLeanUpFamily(int32_t pose)
{
    return pose >= 181 && pose <= 192;
}

bool IsSneakFireInOrFire(int32_t pose)
{
    return IsAnyOf(pose,
                   {Wall::kSneakFireIn, Wall::kSneakFire, Wall::kSneakCoverFireIn, Wall::kSneakCoverFire});
}

bool IsSneakFireOut(int32_t pose)
{
    return pose == Wall::kSneakFireOut || pose == Wall::kSneakCoverFireOut;
}

// The two ranges are exactly the six shot rows of kForms: 112 to 117 standing, 127 to 132
// crouched, 133 to 144 with cover. The gap from 118 to 126 holds the crouched enter, leave, idle,
// slide and lean poses, so a renumbered table needs new bounds here.
bool IsAnyShotPose(int32_t pose)
{
    return (pose >= 112 && pose <= 117) || (pose >= 127 && pose <= 144);
}

// The length of the clip the owner picks for the pose; negative when it has none.
float PoseLength(const CBaseCharacterObject* owner, int32_t pose)
{
    // A missing owner, template or slot and a slot index out of range all give the same negative
    // answer. GetShootAnimation then refuses the shot, while GetThrowAnimation still names the
    // pose but leaves the hold times alone.
    const CMeshTemplate* meshTemplate = owner != nullptr ? owner->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr)
        return -1.0f;
    const int32_t slotIndex = owner->PickAnimation(pose, -1);
    const CDynArray<CAnimationSlot*>& slots = meshTemplate->GetAnimationSlots();
    if (slotIndex < 0 || slotIndex >= slots.GetCount() || slots[slotIndex] == nullptr)
        return -1.0f;
    return slots[slotIndex]->time;
}
} // namespace wallwalkposes

// Looks the pose up by family and stance, and answers 0 for a family outside the table. With cover
// on, a crouched kRightShot gives 140 instead of 129, but a crouched kIdle stays 126 because its
// cover columns are 0.
int32_t CWallWalkController::WallPoseFor(PoseFamily family, int32_t stanceId) const
{
    if (family < 0 || family >= kPoseFamilyCount)
        return 0;
    const int32_t* forms = wallwalkposes::kForms[family];
    // A stance other than kCrouched reads the standing column.
    const int32_t column = stanceId == kCrouched ? 1 : 0;
    if (coverMode != 0 && forms[2 + column] != 0)
        return forms[2 + column];
    return forms[column];
}

// The lean idles and kLeanUpIdle count as well, since a shot can start straight from them. The
// shot-out poses do not count.
bool CWallWalkController::IsShootingPose() const
{
    const int32_t pose = animationId;
    return pose == WallPose(kRightShot) || pose == WallPose(kRightShotIn) || pose == WallPose(kLeftShot) ||
           pose == WallPose(kLeftShotIn) || pose == WallPose(kRightLeanIdle) ||
           pose == WallPose(kLeftLeanIdle) || pose == (coverMode != 0 ? kSneakCoverFire : kSneakFire) ||
           pose == (coverMode != 0 ? kSneakCoverFireIn : kSneakFireIn) || pose == kLeanUpIdle;
}

// Starts a pose on the owner only after three gates: the running pose has finished, the hold time
// is over, and the pose is not already playing. It returns the length of the started pose, or 0
// when a gate kept the old one. Callers can therefore ask for the next pose on every update and
// get it when its turn comes.
float CWallWalkController::PlayWallPose(int32_t channels, int32_t pose, uint32_t flags, float blendTime,
                                        int32_t weaponSet)
{
    using namespace wallwalkposes;
    if (owner == nullptr)
        return 0.0f;
    const CGameTime now = Now();
    ownerAnimation = owner->ChannelAnimKind[1];
    // Slides and idle are loops, so poseEndTime does not protect them and the next pose may
    // replace them at once.
    const bool ownerMoving = ownerAnimation == WallPose(kSlideLeftward) ||
                             ownerAnimation == WallPose(kSlideRightward) || ownerAnimation == WallPose(kIdle);
    // The running pose finishes first.
    if (!ownerMoving && refreshPose == 0 && poseEndTime != CGameTime::ZERO && now < poseEndTime &&
        forcedPose == 0 && ownerAnimation >= 0)
    {
        // animationId goes back to what the owner really plays, so the next choice starts from the
        // running pose and not from the one that was refused.
        animationId = ownerAnimation;
        return 0.0f;
    }
    const bool slideOrIdle =
        pose == WallPose(kSlideLeftward) || pose == WallPose(kSlideRightward) || pose == WallPose(kIdle);
    if (slideOrIdle)
        flags |= ANIM_LOOPED;
    // The mark is read and cleared together, so one request restarts a pose that is already
    // playing at most once.
    const bool refresh = refreshPose != 0;
    refreshPose = 0;
    // forcedPose is not tested here, so even a forced pose waits for the hold. GetShootAnimation
    // and GetThrowAnimation set the hold to keep the lower body from cutting their clip.
    if (poseHoldTime != CGameTime::ZERO && now < poseHoldTime)
    {
        // During the hold this takes over the shot or throw pose found on the owner's channel, and
        // the later pose choices build on it.
        if (ownerAnimation >= 0)
            animationId = ownerAnimation;
        return 0.0f;
    }
    // A pose that already plays goes on unless it is forced or marked for a refresh.
    if (pose == ownerAnimation && forcedPose == 0 && !refresh)
    {
        animationId = pose;
        return 0.0f;
    }

    // The watch and the local copy of the owner are taken before anything is played, because
    // members may not be read once a script call has removed the controller.
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const float length = character->PlayAnimationKind(channels, pose, flags | ANIM_REUSE_CHANNEL, gNoneNameId,
                                                      weaponSet, nullptr, 0.0f, 1.0f, blendTime, -1.0f);
    animationId = pose;
    // The end time counts from the moment read on entry, and the first gate above compares against
    // it on later calls.
    poseEndTime = now + length;

    // The aiming mode, the camera and the player action each reach the scripts: every step
    // after the first waits for the controller to be still there.
    if (slideOrIdle)
    {
        character->SetTargettingMode("idlewall", kStanceBlend);
        if (watch.Intact())
            RequestWallCamera();
    }
    else if (pose == kLeanUpIdle || pose == kLeanUpIdleIn)
    {
        character->SetTargettingMode("idle", kStanceBlend);
        if (watch.Intact())
            RequestLeanUpCamera();
    }
    else if (IsFamilyAnyForm(pose, kRightLean) || IsFamilyAnyForm(pose, kLeftLean))
    {
        character->SetTargettingMode("idlewall", kStanceBlend);
        if (watch.Intact())
            character->CallOnPlayerAction("Lean-in");
    }
    else if (IsFamilyAnyForm(pose, kRightLeanIdle) || IsFamilyAnyForm(pose, kLeftLeanIdle))
        character->SetTargettingMode("idle", kStanceBlend);
    else if (IsFamilyAnyForm(pose, kRightLeanReturn) || IsFamilyAnyForm(pose, kLeftLeanReturn) ||
             pose == kLeanUpIdleOut)
    {
        character->SetTargettingMode("", kStanceBlend);
        if (watch.Intact())
            RequestWallCamera();
        if (watch.Intact())
            character->CallOnPlayerAction("Lean-out");
    }
    else if (IsFamilyAnyForm(pose, kRightShotOut) || IsFamilyAnyForm(pose, kLeftShotOut))
    {
        character->SetTargettingMode("", kStanceBlend);
        if (watch.Intact())
            character->CallOnPlayerAction("Lean-out");
    }
    else if (IsFamilyAnyForm(pose, kRightShotIn) || IsFamilyAnyForm(pose, kLeftShotIn))
        character->CallOnPlayerAction("Lean-in");
    if (!watch.Intact())
        return length;
    // The script event belongs to the end of shooting, so it fires for the lean shots and the
    // shots over the wall alike, but only when the pose really starts and not while it is waiting.
    if (IsFamilyAnyForm(pose, kRightShotOut) || IsFamilyAnyForm(pose, kLeftShotOut) || IsSneakFireOut(pose))
        gLua.Play(character, "OnFinishShooting");
    return length;
}

// Rewrites directionKind and atWallEnd before a pose is chosen, so that a pending reload or a lean
// to the other side first brings the owner back to a fitting pose. UpdateAnimation must call it
// before it reads either field.
void CWallWalkController::ChooseCountedInput(int32_t pose)
{
    using namespace wallwalkposes;
    if (IsLeanUpFamily(pose))
    {
        // Over a low wall sideways input does not count: what is not kind 1 becomes 0, which lets
        // the owner come down. A pending reload then sets kind 1, so the owner stays up while the
        // reload is asked for.
        atWallEnd = 0;
        if (directionKind != 1)
            directionKind = 0;
        if (reloadPending != 0)
            directionKind = 1;
    }
    else if (reloadPending != 0 && atWallEnd == 0)
        directionKind = 0;
    // Leftward input leads to the right lean, so a left-side pose together with leftward input is
    // a lean on the wrong side, and the mirrored case likewise.
    const bool leftSide =
        IsAnyOf(pose, {WallPose(kLeftLean), WallPose(kLeftLeanIdle), WallPose(kLeftLeanReturn),
                       WallPose(kLeftShotIn), WallPose(kLeftShot), WallPose(kLeftShotOut),
                       WallPose(kLeftThrowStart), WallPose(kLeftThrowIdle), WallPose(kLeftThrowEnd)});
    const bool rightSide =
        IsAnyOf(pose, {WallPose(kRightLean), WallPose(kRightLeanIdle), WallPose(kRightLeanReturn),
                       WallPose(kRightShotIn), WallPose(kRightShot), WallPose(kRightShotOut),
                       WallPose(kRightThrowStart), WallPose(kRightThrowIdle), WallPose(kRightThrowEnd)});
    if ((leftSide && (directionKind == 3 || directionKind == 5)) ||
        (rightSide && (directionKind == 4 || directionKind == 6)))
    {
        // Clearing both fields sends the update through ChooseStillPose, which plays the return
        // first. For example, a standing left lean idle (108) that meets input 3 goes to the left
        // return (104) before a right lean can begin.
        atWallEnd = 0;
        directionKind = 0;
    }
}

// Picks the pose at a wall end while there is sideways input. The usual path is lean, lean idle,
// shot in, shot, shot out and back to lean idle. A direction that is not leftward is handled as
// rightward, so the caller has to filter out kinds 0, 1 and 2 first.
float CWallWalkController::UpdateWallEndPose(const CControllerWatch& watch, CGameTime now, bool expired,
                                             int32_t pose)
{
    using namespace wallwalkposes;
    uint32_t looping = 0;
    // Leftward input leans the owner out to its right, rightward to its left.
    const bool leftward = IsLeftward(directionKind);
    const PoseFamily lean = leftward ? kRightLean : kLeftLean;
    const PoseFamily leanIdle = leftward ? kRightLeanIdle : kLeftLeanIdle;
    const PoseFamily shotIn = leftward ? kRightShotIn : kLeftShotIn;
    const PoseFamily shot = leftward ? kRightShot : kLeftShot;
    const PoseFamily shotOut = leftward ? kRightShotOut : kLeftShotOut;
    const PoseFamily throwEnd = leftward ? kRightThrowEnd : kLeftThrowEnd;
    if (expired)
    {
        // The aiming time is over, so the owner leaves the shot. The force gets past a poseEndTime
        // that still lies ahead.
        pose = WallPose(shotOut);
        forcedPose = 1;
    }
    else if (IsAnyOf(pose, {WallPose(lean), WallPose(leanIdle), WallPose(shotOut)}))
    {
        // Lean idle is asked for while the lean or the shot-out still plays. PlayWallPose holds it
        // back until that clip ends, so nothing is skipped.
        pose = WallPose(leanIdle);
        looping = ANIM_LOOPED;
        if (leftward)
            RequestLeanLeftCamera();
        else
            RequestLeanRightCamera();
        if (!watch.StillCurrent())
            return 0.0f;
        // A pending reload is started from the lean idle step, after a shot sequence has been led
        // out through shot out.
        if (reloadPending != 0)
        {
            ChangeWeaponAction(AM_RELOAD, true);
            if (!watch.StillCurrent())
                return 0.0f;
        }
    }
    else if (pose == WallPose(throwEnd))
    {
        pose = WallPose(leanIdle);
        looping = ANIM_LOOPED;
    }
    else if (pose == WallPose(shotIn) || pose == WallPose(shot))
    {
        // The shot plays on.
    }
    else if (now >= poseHoldTime)
    {
        if (stanceChanged != 0)
        {
            // After a stance switch the running pose can still be the other stance's form, such as
            // 109 when 111 is now wanted, and matches none of the cases above. The owner then goes
            // straight to the new lean idle instead of leaning out again.
            stanceChanged = 0;
            pose = WallPose(leanIdle);
            looping = ANIM_LOOPED;
        }
        else
            pose = WallPose(lean);
    }
    const float length = PlayWallPose(CBaseCharacterObject::kLowerBodyMask, pose, looping, kDefaultBlend, -1);
    if (!watch.StillCurrent())
        return length;
    // The owner may reach the wall end while a lean return still plays. PlayWallPose then answers
    // 0 and returnTime becomes now; ChooseSlidePose reads it to decide when a slide may follow.
    if (animationId == WallPose(kRightLeanReturn) || animationId == WallPose(kLeftLeanReturn))
        returnTime = now + length;
    // The force is spent only after PlayWallPose has read it, and holds for this one attempt.
    forcedPose = 0;
    return length;
}

// Moves the pose one step along its chain back to the wall when there is no sideways input. A
// standing left shot goes 117, 116 (shot out), 104 (lean return), 107 (idle) over successive
// updates, each step waiting in PlayWallPose for the one before. It returns false only when the
// controller is no longer current after a reload call, and the caller must then stop.
bool CWallWalkController::ChooseStillPose(const CControllerWatch& watch, CGameTime now, bool expired,
                                          int32_t& pose, uint32_t& looping)
{
    using namespace wallwalkposes;
    if (expired || aimHoldTime != CGameTime::ZERO)
    {
        // While the aiming time runs the pose stays as it is, ready for another shot.
        if (aimHoldTime != CGameTime::ZERO && now < aimHoldTime)
            return true;
        // The old end time is dropped so that the way out of the shot can start without waiting.
        poseEndTime = CGameTime::ZERO;
        if (IsSneakFireInOrFire(pose))
        {
            pose = coverMode != 0 ? kSneakCoverFireOut : kSneakFireOut;
            return true;
        }
    }
    bool justEntered = false;
    if (directionKind == 1 && reloadPending == 0)
    {
        if (pose == WallPose(kIdle) && stance == kCrouched && smallWall != 0)
        {
            // Rising over the wall needs a crouched owner, a small wall and idle as the running
            // pose. justEntered stops the chain below from turning this entry pose into
            // kLeanUpIdle within the same call, which would skip the rise.
            pose = kLeanUpIdleIn;
            justEntered = true;
        }
        else if (pose == kLeanUpIdleIn || IsSneakFireOut(pose))
        {
            pose = kLeanUpIdle;
            justEntered = true;
        }
    }
    if (pose == kLeanUpIdle)
    {
        if (reloadPending != 0)
        {
            ChangeWeaponAction(AM_RELOAD, true);
            if (!watch.StillCurrent())
                return false;
        }
        if (directionKind != 1)
        {
            // Coming down is forced, since the end time of the running lean-up pose could
            // otherwise delay it.
            pose = kLeanUpIdleOut;
            forcedPose = 1;
        }
    }
    else if (pose == kLeanUpIdleIn && !justEntered)
        pose = kLeanUpIdle;
    else if (pose == kLeanUpIdleOut)
    {
        pose = WallPose(kIdle);
        looping = ANIM_LOOPED;
    }
    else if (pose == WallPose(kLeftThrowEnd))
        pose = WallPose(kLeftLeanReturn);
    else if (pose == kThrowUpEnd)
        pose = kLeanUpIdle;
    else if (pose == WallPose(kRightThrowEnd))
        pose = WallPose(kRightLeanReturn);
    else if (pose == WallPose(kLeftShotIn) || pose == WallPose(kLeftShot))
        pose = WallPose(kLeftShotOut);
    else if (pose == WallPose(kRightShotIn) || pose == WallPose(kRightShot))
        pose = WallPose(kRightShotOut);
    else if (pose == WallPose(kRightShotOut))
        pose = WallPose(kRightLeanReturn);
    else if (pose == WallPose(kLeftShotOut))
        pose = WallPose(kLeftLeanReturn);
    else if (pose == WallPose(kLeftLean) || pose == WallPose(kLeftLeanIdle))
    {
        // The return is forced so that letting go of the input ends the lean at once, even in the
        // middle of the lean or its idle clip.
        pose = WallPose(kLeftLeanReturn);
        forcedPose = 1;
    }
    else if (pose == WallPose(kRightLean) || pose == WallPose(kRightLeanIdle))
    {
        pose = WallPose(kRightLeanReturn);
        forcedPose = 1;
    }
    else if (pose == WallPose(kLeftLeanReturn) || pose == WallPose(kRightLeanReturn))
    {
        pose = WallPose(kIdle);
        looping = ANIM_LOOPED;
    }
    else if (IsSneakFireOut(pose))
    {
        if (!justEntered)
            pose = kLeanUpIdle;
    }
    else if (pose == WallPose(kIn) || pose == WallPose(kSlideLeftward) || pose == WallPose(kSlideRightward) ||
             pose == WallPose(kIdle) || pose == WallPoseFor(kIn, kStanding) ||
             pose == WallPoseFor(kIn, kCrouched) || pose == WallPoseFor(kIdle, kStanding) ||
             pose == WallPoseFor(kIdle, kCrouched) || pose == WallPoseFor(kSlideLeftward, kStanding) ||
             pose == WallPoseFor(kSlideLeftward, kCrouched) ||
             pose == WallPoseFor(kSlideRightward, kStanding) ||
             pose == WallPoseFor(kSlideRightward, kCrouched))
    {
        // The condition lists both stances' forms, so a slide or idle left over from before a
        // stance switch still ends in the idle of the present stance.
        pose = WallPose(kIdle);
        looping = ANIM_LOOPED;
        if (reloadPending != 0)
        {
            ChangeWeaponAction(AM_RELOAD, true);
            if (!watch.StillCurrent())
                return false;
        }
    }
    return true;
}

// Lets a slide begin only from poses that may turn into one. Other poses come back unchanged, so a
// lean or a throw is not broken off by sideways input here.
int32_t CWallWalkController::ChooseSlidePose(CGameTime now, int32_t pose)
{
    using namespace wallwalkposes;
    const PoseFamily slide = IsLeftward(directionKind) ? kSlideLeftward : kSlideRightward;
    const bool moving =
        IsAnyOf(pose, {WallPoseFor(kIn, kStanding), WallPoseFor(kIn, kCrouched),
                       WallPoseFor(kIdle, kStanding), WallPoseFor(kIdle, kCrouched),
                       WallPoseFor(kSlideLeftward, kStanding), WallPoseFor(kSlideLeftward, kCrouched),
                       WallPoseFor(kSlideRightward, kStanding), WallPoseFor(kSlideRightward, kCrouched)});
    if (moving)
        pose = WallPose(slide);
    else if ((pose == WallPose(kLeftLeanReturn) || pose == WallPose(kRightLeanReturn)) && now >= returnTime)
    {
        returnTime = CGameTime::ZERO;
        pose = WallPose(slide);
    }
    else if (IsSneakFireOut(pose))
    {
        // The slide waits for the whole shot-out clip; with no end time set the pose is kept.
        if (poseEndTime != CGameTime::ZERO && now >= poseEndTime)
            pose = WallPose(slide);
    }
    else if (IsSneakFireInOrFire(pose) && now >= poseHoldTime)
    {
        // The shot itself has played out by now. Clearing the end time lets the shot-out pose
        // start on this update, and the slide follows once that has finished.
        pose = coverMode != 0 ? kSneakCoverFireOut : kSneakFireOut;
        poseEndTime = CGameTime::ZERO;
    }
    return pose;
}

// Advances the wall pose by at most one step and returns the length of a newly started pose, or 0.
// It settles the timers first, stops while a reload plays, corrects the input, and then chooses by
// wall end, phase and direction. PlayWallPose has the last word on whether the choice starts.
float CWallWalkController::UpdateAnimation()
{
    using namespace wallwalkposes;
    if (owner == nullptr)
        return 0.0f;
    const CControllerWatch watch(*this);
    const CGameTime now = Now();
    bool expired = false;
    // The time is cleared as soon as it is noticed, so the end of a shot sequence is reported to
    // the pose choice by one update only.
    if (aimHoldTime != CGameTime::ZERO && now >= aimHoldTime)
    {
        aimHoldTime = CGameTime::ZERO;
        expired = true;
    }
    // No pose changes while a reload plays.
    if (TestWeaponAction(AM_RELOAD))
        return 0.0f;
    // A pending reload breaks off the shot sequence. Both times go, because a remaining hold would
    // block the shot-out pose even when it is forced.
    if (reloadPending != 0 && aimHoldTime != CGameTime::ZERO)
    {
        poseHoldTime = CGameTime::ZERO;
        aimHoldTime = CGameTime::ZERO;
        expired = true;
    }

    int32_t pose = animationId;
    ChooseCountedInput(pose);
    const bool noSideways = directionKind == 0 || directionKind == 1 || directionKind == 2;
    if (atWallEnd != 0)
    {
        if (noSideways)
        {
            // Without sideways input nothing new starts at the wall end, and a waiting force is
            // dropped so that it cannot push through a later pose.
            forcedPose = 0;
            return 0.0f;
        }
        return UpdateWallEndPose(watch, now, expired, pose);
    }

    uint32_t looping = 0;
    // On entering, the pose follows the wanted stance, named explicitly, while the later phases go
    // through WallPose.
    if (phase == 0)
        pose = WallPoseFor(kIn, wantedStance);
    else if (phase == 2)
        pose = WallPose(kOut);
    else if (noSideways)
    {
        if (!ChooseStillPose(watch, now, expired, pose, looping))
            return 0.0f;
    }
    else
        pose = ChooseSlidePose(now, pose);

    const float length = PlayWallPose(CBaseCharacterObject::kLowerBodyMask, pose, looping, kDefaultBlend, -1);
    // Playing the pose can reach scripts, so the member is written only if this controller is
    // still in charge.
    if (watch.StillCurrent())
        forcedPose = 0;
    return length;
}

void CWallWalkController::PlayLeanUpShootStance()
{
    if (owner != nullptr)
        owner->SetTargettingMode(coverMode != 0 ? "wallshootupcover" : "wallshootup",
                                 wallwalkposes::kStanceBlend);
}

// Side 1 is right and 2 is left. Other values, such as the -1 used for shots over the wall, change
// nothing.
void CWallWalkController::PlayWallShootStance(int32_t side)
{
    if (owner == nullptr)
        return;
    const bool cover = coverMode != 0;
    if (side == 2)
        owner->SetTargettingMode(cover ? "wallshootleftcover" : "wallshootleft", wallwalkposes::kStanceBlend);
    else if (side == 1)
        owner->SetTargettingMode(cover ? "wallshootrightcover" : "wallshootright",
                                 wallwalkposes::kStanceBlend);
}

// Picks the pose for a shot and sets the timers that protect it, but does not play it. The first
// shot from a lean idle or from kLeanUpIdle uses the shot-in pose; while the aiming time runs,
// further shots go straight to the shot pose. started tells whether the shot may go ahead; the
// function returns 0 when it may not.
int32_t CWallWalkController::GetShootAnimation(bool& started)
{
    using namespace wallwalkposes;
    started = false;
    if (owner == nullptr || reloadPending != 0 || !IsAnyOf(directionKind, {1, 3, 4, 5, 6}))
        return 0;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const CGameTime now = Now();
    const int32_t pose = animationId;
    int32_t shot = 0;
    int32_t side = 0;
    bool leanUp = false;
    // Lean idle is accepted here too, so a shot during the aiming time skips the shot-in pose even
    // if the owner has already settled back.
    if (aimHoldTime != CGameTime::ZERO && now < aimHoldTime)
    {
        // A shot sequence runs: the next shot of it.
        if (IsAnyOf(pose, {WallPose(kRightShot), WallPose(kRightShotIn), WallPose(kRightLeanIdle)}))
        {
            shot = WallPose(kRightShot);
            side = 1;
        }
        else if (IsAnyOf(pose, {WallPose(kLeftShot), WallPose(kLeftShotIn), WallPose(kLeftLeanIdle)}))
        {
            shot = WallPose(kLeftShot);
            side = 2;
        }
        else if (IsSneakFireInOrFire(pose) || IsSneakFireOut(pose))
        {
            shot = coverMode != 0 ? kSneakCoverFire : kSneakFire;
            side = -1;
            leanUp = true;
        }
        else
            return 0;
        started = true;
    }
    else
    {
        if (pose == WallPose(kRightLeanIdle) || pose == WallPose(kLeftLeanIdle))
        {
            const bool right = pose == WallPose(kRightLeanIdle);
            shot = WallPose(right ? kRightShotIn : kLeftShotIn);
            side = right ? 1 : 2;
            character->CallOnPlayerAction("Lean-in");
            if (!watch.Intact())
                return 0;
        }
        else if (pose == kLeanUpIdle)
        {
            shot = coverMode != 0 ? kSneakCoverFireIn : kSneakFireIn;
            side = -1;
            leanUp = true;
        }
        else
            return 0;
        started = true;
    }
    // Standing, the wall is too high to shoot over.
    if (leanUp && stance == kStanding)
    {
        started = false;
        return 0;
    }
    // The first shot from a side has no earlier side to clash with, so it is taken without
    // starting the window.
    if (lastShotSide < 0 && !leanUp)
        lastShotSide = side;
    else if (side != lastShotSide)
    {
        if (now >= shotSideTime)
            lastShotSide = side;
        else
            started = false;
        // A refused change restarts the window too. A switch accepted at 10.0 opens it until 11.0;
        // a try for the other side at 10.5 is refused and moves it to 11.5, so a further try at
        // 11.6 succeeds.
        shotSideTime = now + kShotSideWindow;
    }
    // The aiming mode is set even for a refused shot, and then follows lastShotSide, which still
    // names the old side.
    if (leanUp)
        PlayLeanUpShootStance();
    else
        PlayWallShootStance(lastShotSide);
    if (!watch.Intact())
    {
        started = false;
        return 0;
    }
    const float length = PoseLength(character, shot);
    if (length < 0.0f)
    {
        started = false;
        return 0;
    }
    if (!started)
        return 0;
    const CBaseCharacterTemplate* characterTemplate = character->GetCharacterTemplate();
    const float aiming = characterTemplate != nullptr ? characterTemplate->Wall_Idle_Targeting_Time : 0.0f;
    // With a clip of 0.5 and an aiming time of 2.0, the pose is held until now + 0.5 and the
    // sequence stays open until now + 2.5. A shot in between continues the sequence and renews
    // both times; otherwise UpdateAnimation sees the expiry and leads the owner out.
    aimHoldTime = now + (length + aiming);
    poseHoldTime = now + length;
    return shot;
}

// The shot argument has no influence. ok needs both a pose and the started mark.
int32_t CWallWalkController::GetAttackAnimation(int32_t shot, bool& ok)
{
    (void)shot;
    bool started = false;
    const int32_t pose = GetShootAnimation(started);
    ok = pose != 0 && started;
    return pose;
}

// Maps the throw phase (0 start, 1 idle, 2 end) and the running pose to a throw pose, or to 0 when
// no throw fits. flag stays false on every path.
int32_t CWallWalkController::GetThrowAnimation(int32_t throwPhase, bool& flag)
{
    using namespace wallwalkposes;
    flag = false;
    if (owner == nullptr)
        return 0;
    const CControllerWatch watch(*this);
    CBaseCharacterObject* character = owner;
    const int32_t pose = animationId;
    int32_t answer = 0;
    const char* action = nullptr;
    switch (throwPhase)
    {
    case 0:
        if (IsAnyOf(pose, {WallPose(kRightLeanIdle), WallPose(kRightLean)}))
        {
            answer = WallPose(kRightThrowStart);
            action = "Lean-in";
        }
        else if (IsAnyOf(pose, {WallPose(kLeftLeanIdle), WallPose(kLeftLean)}))
        {
            answer = WallPose(kLeftThrowStart);
            action = "Lean-in";
        }
        else if (pose == kLeanUpIdle)
            answer = kThrowUpBegin;
        break;
    // Phases 1 and 2 also accept the poses from before the throw, so a throw that did not pass
    // through the earlier phase still gets its pose.
    case 1:
        if (IsAnyOf(pose, {WallPose(kRightThrowStart), WallPose(kRightLeanIdle), WallPose(kRightLean)}))
            answer = WallPose(kRightThrowIdle);
        else if (IsAnyOf(pose, {WallPose(kLeftThrowStart), WallPose(kLeftLeanIdle), WallPose(kLeftLean)}))
            answer = WallPose(kLeftThrowIdle);
        else if (pose == kThrowUpBegin || pose == kLeanUpIdle)
            answer = kThrowUpIdle;
        break;
    case 2:
        if (IsAnyOf(pose, {WallPose(kRightLeanIdle), WallPose(kRightLean), WallPose(kRightThrowIdle),
                           WallPose(kRightThrowStart)}))
        {
            answer = WallPose(kRightThrowEnd);
            action = "Lean-out";
        }
        else if (IsAnyOf(pose, {WallPose(kLeftLeanIdle), WallPose(kLeftLean), WallPose(kLeftThrowIdle),
                                WallPose(kLeftThrowStart)}))
        {
            answer = WallPose(kLeftThrowEnd);
            action = "Lean-out";
        }
        else if (IsAnyOf(pose, {kLeanUpIdle, kThrowUpBegin, kThrowUpIdle}))
            answer = kThrowUpEnd;
        break;
    default:
        break;
    }
    if (action != nullptr)
    {
        character->CallOnPlayerAction(action);
        if (!watch.Intact())
            return 0;
    }
    if (answer != 0)
    {
        const float length = PoseLength(character, answer);
        if (length >= 0.0f)
        {
            // The time is read afresh after the script call. Hold and end are set to the same
            // moment, so PlayWallPose lets nothing replace the throw pose before its clip is over;
            // the next phase sets both anew.
            poseHoldTime = Now() + length;
            poseEndTime = poseHoldTime;
        }
    }
    return answer;
}

// A negative step asks for crouching, a positive one for standing, and a step that changes nothing
// still tests the wall height. During shot poses the request is ignored, so the forms do not
// change in mid-shot.
void CWallWalkController::ChangeWallStance(int32_t step)
{
    using namespace wallwalkposes;
    if (owner == nullptr || IsAnyShotPose(animationId))
        return;
    const CControllerWatch watch(*this);
    const int32_t entry = wantedStance;
    if (step < 0 && wantedStance == kStanding)
    {
        wantedStance = kCrouched;
        forcedPose = 1;
    }
    else if (step > 0 && wantedStance == kCrouched)
    {
        wantedStance = kStanding;
        forcedPose = 1;
    }
    TestWallHeight(false);
    if (!watch.Intact())
        return;
    // After the height test the actual stance decides: if it does not match the wish, the wish is
    // dropped.
    if (stance != wantedStance)
        wantedStance = stance;
    else if (IsAnyOf(animationId, {WallPose(kSlideLeftward), WallPose(kSlideRightward), WallPose(kIdle)}))
    {
        owner->CallOnPlayerAction("Lean-in");
        if (!watch.Intact())
            return;
    }
    // Only a change that lasted is marked. A standing owner who asks to crouch but stays standing
    // has wantedStance back at its entry value, so UpdateWallEndPose does not take the direct way
    // to lean idle.
    if (wantedStance != entry)
        stanceChanged = 1;
}
