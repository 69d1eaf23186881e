// The 26 movement controller kinds a player character owns, one class per kind, with the
// base values their constructors set and what the character hands each of them. A kind with
// movement of its own has its code in a file of its own (the basic kinds, the jumps, the
// ladder, the roll, the blocks, the move to a point, the fall, the target selection, the
// player teleport); the others keep the base controller's answers.
#pragma once

#include "movement/AnimationNameTable.h"
#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "movement/MovementController.h"
#include "movement/PhysicsJoint.h"
#include "scene/ObjectLink.h"

#include <memory>
#include <string>
#include <vector>

// Points a self-clearing link at another object (null: none).
inline void Retarget(CObjectPointer& link, CBaseObject* target)
{
    link.Detach();
    link.Attach(target);
}

// Run, walk and sneak: the speed wheel's three kinds. They turn the input into one of
// eight camera-relative directions with its animation, make noise while a direction is
// held and hand over to the jump, roll and ladder kinds when the input asks for them.
class CRunController : public CMovementController
{
public:
    explicit CRunController(CBaseCharacterObject* owner);
    // The speed of the clip the owner plays on its lower body.
    float GetMoveSpeed() override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override;
    bool HasMoveAnimation() override { return animationId != 0; }
};

class CWalkController : public CMovementController
{
public:
    explicit CWalkController(CBaseCharacterObject* owner);
    float GetMoveSpeed() override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override;
};

class CSneakController : public CMovementController
{
public:
    explicit CSneakController(CBaseCharacterObject* owner);
    float GetMoveSpeed() override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override;
    // The sneak variant the character asks for.
    void SetVariant(bool alternate) { variant = alternate ? 1 : 0; }
    uint8_t variant = 0;
};

// One jump: jump_walk (3) and, with the running jump's values, jump_run (2). Take-off
// animation, the take-off frame at its "!JUMP" event, the flight, the landing once the
// body stands again, then back to the basic kind the jump was entered from.
class CJumpWalkController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kJumpRecordSize = 44;

    explicit CJumpWalkController(CBaseCharacterObject* owner)
        : CJumpWalkController(owner, MM_JUMP_WALK, "jump_walk")
    {
    }
    // Take-off speed, gravity and start angle (degrees above the horizontal), kept in the
    // shared movement state.
    void SetJumpParameters(float velocity, float gravity, float startAngle);

    // The air speed of the direction's group (up, forward, back, sideways).
    float GetMoveSpeed() override;
    // Phase 0, ready for a new jump, no direction kept.
    void Reset() override;
    void Move(const CVector3& desired) override;
    // Starts the jump, then takes it through flight and landing to its end; always true.
    bool HandleInput(int32_t flags) override;
    // The take-off, flight or landing animation of the phase and direction; its length.
    float UpdateAnimation() override;
    // The common chunks, then "mvM1".
    void Serialize() override;

    bool IsRunningJump() const { return id == MM_JUMP; }

    // ---- Saved in "mvM1", in this order.
    uint8_t reservedJump = 0;
    // 1 from the start of a jump until its take-off frame was computed.
    uint8_t paramsPending = 0;
    // When the take-off animation's "!JUMP" event falls.
    CGameTime takeoffTime;
    // The camera-relative input direction at take-off.
    CVector3 jumpDirection{0.0f, 0.0f, 0.0f};
    // 1: no jump in progress (the next HandleInput starts one).
    uint8_t ready = 1;
    // The values of the body's jump request.
    float bodyJumpA = 10.0f;
    float bodyJumpB = 10.0f;
    float bodyJumpC = 0.0f;

protected:
    CJumpWalkController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName);
};

class CJumpRunController : public CJumpWalkController
{
public:
    explicit CJumpRunController(CBaseCharacterObject* owner);
};

// Id 4: carries the character onto a ladder, up and down it and off at the top, the
// bottom or the side. Entering chooses how it steps on (entry kind 34 from above with
// "Ladder-Step-In-Up", 35 from below with "Ladder-Step-In-Down"); climbing plays one
// climbing animation after another with the held body moved at the climbing speed; an exit
// (entry kind 32 at the top, 33 at the bottom or side) steps off and returns to the
// controller the ladder was entered from. After leaving it refuses activation for 1 s.
class CLadderController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 224;

    explicit CLadderController(CBaseCharacterObject* owner);

    // While a climbing animation runs its speed; else by direction: up the template's
    // Ladder_speed, down its negation, otherwise 0 (kept as climbSpeed).
    float GetMoveSpeed() override;
    void Reset() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override;
    // The common chunks, then "mvM1": the fields from ladderReserved0 to blockedUntil.
    void Serialize() override;
    // A climber does not land.
    void OnLanded() override {}
    // Until blockedUntil.
    bool IsActivationBlocked() override;

    // The ladder the character touches: it bounds the climb at both ends.
    void SetLadderObject(CBaseObject* ladder);
    // The two ladders that bound the climb and whether the top has no exit; nothing when
    // either is missing.
    void SetTopAndBottomLadder(CBaseObject* top, CBaseObject* bottom, bool noTopExit);
    // The world matrix of the ladder's marker 11 (upper) or 9; GetLadderMarkerB reads 12
    // and 10. An absent marker is the identity at (0, 1000, 0).
    Matrix GetLadderMarker(bool upper) const;
    Matrix GetLadderMarkerB(bool upper) const;
    // Which of the two climbing cycles plays next: 1 <-> 2.
    void ToggleClimbAlternate() { climbAlternate = climbAlternate == 1 ? 2 : 1; }
    // How the character steps on: 34 from above (the free-space probe answered yes), 35
    // otherwise; sets the frames, the yaws and the step-in move. Asks the ladder's script
    // for the ladders bounding the climb first ("RequestLaddersInfo").
    int32_t ChooseEntry();
    // Whether the climb leaves here: 2 at the top, 1 at the bottom or side (`sideways`: a
    // sideways step was asked), 0 not; starts the step-off move.
    int32_t CheckExit(bool sideways);

    // ---- Saved in "mvM1", in this order.
    int32_t ladderReserved0 = 0;
    // Half of it raises the exit and entry heights.
    float heightOffset = 0.0f;
    // When the "!START" event of the step-in from above falls.
    CGameTime stepInEventTime;
    // Where the body goes during the step-in from above.
    CVector3 entryTarget;
    // 34 or 35 on entry, then 32 leaving at the top or 33 at the bottom or side.
    int32_t entryKind = 0;
    int32_t ladderReserved32 = 0;
    // The owner's yaw when it entered; the ladder's facing yaw minus 180 (degrees).
    float startYaw = 0.0f;
    float ladderYaw = 0.0f;
    // The signed climbing speed.
    float climbSpeed = 0.0f;
    // When the current climbing animation ends.
    CGameTime climbAnimEnd;
    // The frames of the lower and the upper end of the climb.
    Matrix lowerFrame = Matrix::IDENTITY;
    Matrix upperFrame = Matrix::IDENTITY;
    // Reaching the top leaves at the side.
    uint8_t noTopExit = 0;
    // The length of the last climbing animation.
    float climbDuration = 0.0f;
    // The step-in move from above has started.
    uint8_t stepInMoved = 0;
    uint8_t ladderReserved193[15] = {};
    // 1: not on the ladder; the next input enters it.
    uint8_t ready = 1;
    // 1 or 2: which climbing cycle plays next.
    int32_t climbAlternate = 1;
    // Activation is refused until then.
    CGameTime blockedUntil;

    // ---- Not saved.
    CObjectPointer ladderObject;
    CObjectPointer topLadder;
    CObjectPointer bottomLadder;
};

// Id 31: the jump off a ladder: "Ladder-Jump-Out" with the body pushed back from the
// ladder during its lead-in, then the fall with "Ladder_Jump_Out_idle" and
// "Ladder_Jump_Out_end", which returns to the controller used before the ladder.
class CLadderJumpController : public CMovementController
{
public:
    static constexpr int32_t kRecordSize = 32;

    explicit CLadderJumpController(CBaseCharacterObject* owner);

    float GetMoveSpeed() override { return 0.0f; }
    void Reset() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // "Ladder-Jump-Out" (98) on the lower body; its length.
    float UpdateAnimation() override;
    void Serialize() override;

    // ---- Saved in "mvM1", in this order.
    int32_t jumpReserved0 = 0;
    int32_t jumpReserved4 = 0;
    // 1: no jump in progress.
    uint8_t ready = 1;
    // When the "!START" and "!STOP" events of "Ladder-Jump-Out" fall.
    CGameTime startEventTime;
    CGameTime stopEventTime;

protected:
    // A kind built on the ladder jump (the fence jump).
    CLadderJumpController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName);
    // The jump's start: the inventory blocked, idle targeting stopped, then the jump-out
    // animation (UpdateAnimation, of this kind) played from now, with the phase's end and
    // its "!START" and "!STOP" events timed from it; phase 1. Gives the animation's length
    // and the "!START" event's offset. False when a script on the way removed the owner or
    // this controller: the caller then touches nothing more.
    bool StartJumpOut(int32_t animationKind, float& length, float& startOffset);
    // The jump's end: the owner off the ground with its inventory free, then the fall with
    // these animations and this kind reset. Stops where a script on the way removed the
    // owner or this controller.
    void LeaveIntoFall(const char* loopName, const char* endName);
};

// Id 9: a dodge roll in one of eight directions: one directional roll animation with the
// inventory blocked, then back to run, walk or sneak (sneak after any other kind).
class CRollController : public CMovementController
{
public:
    static constexpr int32_t kRecordSize = 72;

    explicit CRollController(CBaseCharacterObject* owner);

    // The template's roll speed of the direction kind (0 without a direction).
    float GetMoveSpeed() override;
    void Reset() override;
    // Turns the body from the camera's heading back to the start heading over the end of
    // the roll, then to the owner's rotation (a body without physics ignores both).
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The roll animation of the direction kind on the lower body; its length.
    float UpdateAnimation() override;
    void Serialize() override;
    // The base stop, then a downward push on the body.
    void StopMovement() override;
    // The only kind that answers false.
    bool ReservedFlag() override { return false; }
    // A roll raises no "OnHitGround".
    void OnLanded() override {}
    // Refused in the first-person camera.
    bool IsActivationBlocked() override;

    // The roll goes along this world direction instead of the input's.
    void SetRollDirection(const CVector3& direction);

    // ---- Saved in "mvM1", in this order.
    uint8_t rollReserved0 = 0;
    uint8_t hasExplicitDirection = 0;
    CVector3 explicitDirection;
    // The owner's heading when the animation started (degrees).
    float startHeading = 0.0f;
    // The roll has been set up.
    uint8_t started = 0;
    CVector3 rollDirection;
    // The owner's movement speed, unsigned.
    float speedMagnitude = 0.0f;
    CGameTime stopEventTime;
    CGameTime startEventTime;
    CGameTime correctEventTime;
    // 1 until the roll animation has been started.
    uint8_t pending = 1;
    // The input flags the roll began with.
    int32_t inputFlags = 0;
};

class CPhysicsJoint;
struct LOSData;

// Id 10: the character with its back to a wall: sliding along it at +-12 units a second,
// standing or crouched (always crouched behind a low wall), leaning out at the wall's ends,
// shooting, throwing and reloading from cover, placing a carried object against the wall,
// and leaving with a step forward or a roll. The poses, and how the input moves from one
// to the next, are in WallWalkPoses.cpp.
class CWallWalkController : public CMovementController
{
public:
    // Stances: the walk and sneak controllers' ids.
    static constexpr int32_t kStanding = 5;
    static constexpr int32_t kCrouched = 6;
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 208;

    // Pose families; each has a standing and a crouched form, the shot families also two
    // cover forms.
    enum PoseFamily : int32_t
    {
        kIn,
        kOut,
        kIdle,
        kSlideLeftward,
        kSlideRightward,
        kRightLean,
        kRightLeanIdle,
        kRightLeanReturn,
        kLeftLean,
        kLeftLeanIdle,
        kLeftLeanReturn,
        kRightShotIn,
        kRightShot,
        kRightShotOut,
        kLeftShotIn,
        kLeftShot,
        kLeftShotOut,
        kRightThrowStart,
        kRightThrowIdle,
        kRightThrowEnd,
        kLeftThrowStart,
        kLeftThrowIdle,
        kLeftThrowEnd,
        kPoseFamilyCount
    };
    // Poses with one form (crouched only).
    static constexpr int32_t kLeanUpIdle = 187;
    static constexpr int32_t kLeanUpIdleIn = 188;
    static constexpr int32_t kLeanUpIdleOut = 189;
    static constexpr int32_t kSneakFireIn = 181;
    static constexpr int32_t kSneakFire = 182;
    static constexpr int32_t kSneakFireOut = 183;
    static constexpr int32_t kSneakCoverFireIn = 184;
    static constexpr int32_t kSneakCoverFire = 185;
    static constexpr int32_t kSneakCoverFireOut = 186;
    static constexpr int32_t kThrowUpBegin = 190;
    static constexpr int32_t kThrowUpIdle = 191;
    static constexpr int32_t kThrowUpEnd = 192;
    // Placing an object against the wall, standing and crouched, to the left and right.
    static constexpr int32_t kPlaceWalkLeft = 198;
    static constexpr int32_t kPlaceWalkRight = 199;
    static constexpr int32_t kPlaceSneakLeft = 200;
    static constexpr int32_t kPlaceSneakRight = 201;

    explicit CWallWalkController(CBaseCharacterObject* owner);
    ~CWallWalkController() override;

    // -12 for leftward input, +12 for rightward input, 0 otherwise (along wallDirection).
    float GetMoveSpeed() override;
    // "SetIdleMimicry" without argument on leaving, with "Normal" on entering.
    void OnLeave() override;
    void OnEnter() override;
    // A fresh visit: phase 0, first frame pending, no camera asked for, timers cleared, the
    // joint and the "PlayerWallHelper" object deleted.
    void Reset() override;
    // The slide along the wall, the entry turn and the turn while leaving.
    void Move(const CVector3& desired) override;
    // The frame's driver; false only when the owner was caught by a silent kill.
    bool HandleInput(int32_t flags) override;
    // The pose machine (WallWalkPoses.cpp): the length of the pose started, 0 for none.
    float UpdateAnimation() override;
    // The common chunks, "mvM1", "Sphr", "Plac", "hjnt" with the joint's own data, "MMod"
    // (wantedStance) and "FMod" (stance).
    void Serialize() override;
    // Only in the idle, the two lean idles and the lean-up idle.
    bool CanReload() override;
    void SetReloadPending(bool pending) override;
    bool DefersReload() override { return true; }
    bool IsReloadPending() override { return reloadPending != 0; }
    // 0 while leaning out (NPCs cannot see a character behind cover), else the base value.
    float GetVisibilityFactor() override;
    bool IsCoverPose() override;
    bool AllowsAimTarget() override { return false; }
    // The speed wheel changes the stance (ChangeWallStance), in the free camera only.
    void StepSpeedWheel(int32_t steps) override;

    // What the wall entry hands over, in this order: the side of the wall object, the wall
    // tangent, the wall rotation (the owner's heading is remembered as where the turn
    // starts), the two end distances with the near distance, and the wall normal (scaled).
    // Virtual, so that a test controller can note the order.
    virtual void SetWallSide(int32_t side) { wallSide = side; }
    virtual void SetWallDirection(const CVector3& tangent) { wallDirection = tangent; }
    virtual void SetWallRotation(const CVector3& rotation);
    virtual void SetWallDistances(float endA, float endB, float nearDistance);
    virtual void SetWallNormal(const CVector3& normal) { wallNormal = normal; }
    void SetWallObject(CBaseObject* wall) { Retarget(wallObject, wall); }
    // Places a carried object against the wall: the place pose of the side where the wall
    // is, the object dropped at its "!PLACE" event (or its end).
    void BeginPlaceObject(CBaseObject* object);
    // Leaves the wall: unforced only in phase 1 and not during an uncovered shot or throw;
    // forced always, switching to the next controller in the same call.
    void LeaveWall(bool force);
    // Whether the wall in front is low (crouching forced) or gone (the visit ends unless a
    // reload is pending); unless keepStance, the stance follows.
    void TestWallHeight(bool keepStance);
    // The look-ahead distance at the nearer end of the wall object.
    float GetCornerDistance() const;
    // Whether a capsule of the owner's size (crouched with mode bit 1) at the point
    // touches anything.
    bool TestCapsuleAhead(const CVector3& point, int32_t modeBits, float scale) const;
    // The drop point against the wall and the orientation facing it: side 1 (a hit on the
    // right offset) or 2 (the mirrored one, also when neither hits).
    int32_t ComputeDropMatrix(Matrix& out) const;
    // A frame at the point facing a surface of that normal: the third row against the
    // normal, the world up axis (the x axis for a nearly vertical normal) as reference.
    static Matrix FacingSurfaceMatrix(const CVector3& point, const CVector3& normal);
    int32_t GetStance() const { return stance; }
    // The current pose (an action animation id; 0: none).
    int32_t GetPoseAnimation() const { return animationId; }

    // ---- The pose machine and the weapon actions' questions (WallWalkPoses.cpp).
    // The form of a family for the current stance (and cover mode for the shot families),
    // or for a given stance.
    int32_t WallPose(PoseFamily family) const { return WallPoseFor(family, stance); }
    int32_t WallPoseFor(PoseFamily family, int32_t stanceId) const;
    // Starts a pose unless the running one must finish first; its length, 0 for none.
    float PlayWallPose(int32_t channels, int32_t pose, uint32_t flags, float blendTime, int32_t weaponSet);
    // The shot pose the shoot action plays (0: no shot from here) and whether it starts now.
    int32_t GetShootAnimation(bool& started);
    // The throw pose of a throw phase (0 start, 1 hold, 2 end); 0 for none. The flag is
    // always cleared.
    int32_t GetThrowAnimation(int32_t throwPhase, bool& flag);
    bool IsShootingPose() const override;
    // The shoot action's question: the shot pose; ok when a shot starts now.
    int32_t GetAttackAnimation(int32_t shot, bool& ok);
    // The reload pose for the stance and the pose; 0 for none.
    int32_t GetReloadAnimation() const;
    // The speed wheel's step: -1 crouches, +1 stands (unless the wall is low).
    void ChangeWallStance(int32_t step);
    void PlayLeanUpShootStance();
    void PlayWallShootStance(int32_t side);

    // Camera requests, each made once and remembered in cameraState.
    void RequestWallCamera();
    void RequestLeanLeftCamera();
    void RequestLeanRightCamera();
    void RequestLeanUpCamera();

    // ---- Saved in "mvM1", in this order.
    int32_t wallReserved0 = 0;
    // Seconds of the leaving phase, and the heading turned towards the camera's meanwhile.
    float leaveDuration = 0.0f;
    float leaveHeading = 0.0f;
    // The visit ends in a roll.
    uint8_t rollOut = 0;
    // The speed wheel changed the stance: the next lean goes straight to the lean idle.
    uint8_t stanceChanged = 0;
    // The next pose request plays even while the current pose runs.
    uint8_t refreshPose = 0;
    // Which side of the wall object the owner stands on.
    int32_t wallSide = 0;
    // The pose chosen this frame plays at once (cleared after every pose step).
    uint8_t forcedPose = 0;
    // The aiming marker is shown.
    uint8_t targetterShown = 1;
    // -10 none, 0 "Wall_Walk", 10 "Wall_Sneak", -1/9 left lean, 1/11 right lean, 2 lean up,
    // 99 placing.
    int32_t cameraState = -10;
    // Shooting over the cover: the "CoverF" forms.
    uint8_t coverMode = 0;
    float cornerDistanceA = 10.0f;
    float cornerDistanceB = 10.0f;
    float nearDistance = 1.5f;
    // The slide vector.
    CVector3 velocity{0.0f, 0.0f, 0.0f};
    // The slide was stopped by an obstacle ahead this frame.
    uint8_t atWallEnd = 0;
    CVector3 wallDirection{0.0f, 0.0f, 0.0f};
    CVector3 wallNormal{0.0f, 0.0f, 0.0f};
    CVector3 wallRotation{0.0f, 0.0f, 0.0f};
    // Until the visit's first input frame has run.
    uint8_t firstUpdate = 1;
    int32_t wallReserved100 = 0;
    CGameTime wallReservedTime104;
    CGameTime wallReservedTime112;
    // The end of the aim after a lean shot; no new pose before poseHoldTime; the end of a
    // lean return; the end of the shooting window on the current side.
    CGameTime aimHoldTime;
    CGameTime poseHoldTime;
    CGameTime returnTime;
    CGameTime shotSideTime;
    // Set 0.2 s ahead whenever the height to the wall helper changes sign.
    CGameTime heightChangeTime;
    float lastHeightDifference = 0.0f;
    // 1 right, 2 left, -1 none.
    int32_t lastShotSide = -1;
    // The owner's action animation at the last pose request.
    int32_t ownerAnimation = 0;
    int32_t wallReserved172 = 0;
    // The end of the pose last started.
    CGameTime poseEndTime;
    // The entry turn: from the heading at the contact to the one facing away from the wall.
    float headingFrom = 0.0f;
    float headingTo = 0.0f;
    // A reload waits for a pose that allows it.
    uint8_t reloadPending = 0;
    uint8_t wallReserved193 = 0;
    // The wall in front is low.
    uint8_t smallWall = 0;
    // Handed to the roll controller when the visit ends in a roll.
    CVector3 rollDirection{0.0f, 0.0f, -1.0f};
    // ---- Saved in their own chunks.
    // The stance played (5 or 6, "FMod") and the one the player chose ("MMod").
    int32_t stance = kStanding;
    int32_t wantedStance = kStanding;
    // The "PlayerWallHelper" object of the visit ("Sphr") and the object being placed
    // ("Plac").
    CObjectPointer wallHelper;
    CObjectPointer placedObject;
    // ---- Not saved.
    // The wall's object, for the corner distances.
    CObjectPointer wallObject;
    // Only ever made by loading a savegame that held one ("hjnt").
    std::unique_ptr<CPhysicsJoint> heldJoint;
    // The record the wall test's lines of sight answer into, kept from frame to frame: a
    // record made and dropped every frame costs the script host a search each time.
    std::unique_ptr<LOSData> lineRecord;

private:
    // The joint goes, and the helper object is deleted.
    void ReleaseWallHelper();
    // The first input frame of a visit.
    void EnterWall();
    // The drop and the return to the idle while a place pose plays.
    bool UpdatePlaceObject();
    // The end of the leaving phase: the switch to roll, sneak, walk or the previous kind.
    void FinishLeaving();
    // ---- The steps of UpdateAnimation (WallWalkPoses.cpp).
    // Which input counts: the lean-up family and a pending reload drop the sideways input, as
    // does input towards the side the owner already leans out to.
    void ChooseCountedInput(int32_t pose);
    // At a wall's end with sideways input: the lean out, its idle, the shot and the return;
    // the length of the pose started, 0 when a handler took the controller away.
    float UpdateWallEndPose(const CControllerWatch& watch, CGameTime now, bool expired, int32_t pose);
    // Along the wall without sideways input: the way back to the idle, the lean up and the
    // reload. False when a handler took the controller away.
    bool ChooseStillPose(const CControllerWatch& watch, CGameTime now, bool expired, int32_t& pose,
                         uint32_t& looping);
    // With sideways input: the slide, once a return or a shot has ended.
    int32_t ChooseSlidePose(CGameTime now, int32_t pose);
};

// Id 11: stands the character still; no weapon input while current. Only a forced switch
// leaves it.
class CBlockController : public CMovementController
{
public:
    explicit CBlockController(CBaseCharacterObject* owner);
    void Reset() override;
    void Move(const CVector3& desired) override { (void)desired; }
    // The direction kind follows the input; nothing else happens.
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override { return 0.0f; }
    // Leaves the block as the player block's Unblock does.
    void Unblock();
    // The controller to return to.
    int32_t followId = MM_WALK;
};

// Id 12: freezes the player for the scripts. While locked every switch is refused and the
// asked id is remembered as the one to return to.
class CPlayerBlockController : public CMovementController
{
public:
    explicit CPlayerBlockController(CBaseCharacterObject* owner);
    void Reset() override;
    // Holds the body where it is, or lets it go while the player may look around.
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override { return 0.0f; }
    // The common chunks, then "blck" (freeLook).
    void Serialize() override;
    void SetFreeLook(bool on) { freeLook = on ? 1 : 0; }
    // Locks the block against switches; the id to return to on release (0: walk).
    void Lock(int32_t returnId);
    // Releases the lock and switches back (forced) to the id to return to. The switch's
    // handlers may delete the owner, and this controller with it.
    void Unblock();

    int32_t followId = MM_WALK;
    uint8_t freeLook = 0;

protected:
    void OnSwitchRefused(int32_t requestedId) override;
};

// Id 13: walks the player in a straight line to a point with the input locked, in the gait
// of modeId, then tells a script function whether the point was reached (1.0 or 0.0) and
// switches to arrivedId (reached) or modeId (not reached); when that switch is refused it
// returns to the basic movement. A walk that stays slow for 0.25 s or lasts 5 s ends
// unreached.
class CMoveToPointController : public CMovementController
{
public:
    static constexpr int32_t kRecordSize = 56;

    explicit CMoveToPointController(CBaseCharacterObject* owner);
    ~CMoveToPointController() override;

    // The owner's movement speed.
    float GetMoveSpeed() override;
    // Also releases the input lock when this controller holds it.
    void Reset() override;
    void OnLeave() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The forward animation of modeId's gait (run, walk, sneak); its length.
    float UpdateAnimation() override;
    // The common chunks, "mvM1", "mmod" (modeId), "nmod" (arrivedId) and "$sch". The
    // callback's name is not saved: a walk loaded from a savegame calls none.
    void Serialize() override;

    // Where to go and in which gait (a basic kind's id, or 16 for the tunnel sneak).
    void SetTarget(const CVector3& point, int32_t mode);
    // The same, with the controller to switch to on arrival.
    void SetTarget(const CVector3& point, int32_t mode, int32_t arrived)
    {
        SetTarget(point, mode);
        arrivedId = arrived;
    }
    // The script function told whether the point was reached; null or empty for none.
    void SetArrivalCallback(const char* function);
    const char* GetArrivalCallback() const
    {
        return arrivalCallback.empty() ? nullptr : arrivalCallback.c_str();
    }
    // The tunnel the move crawls into or out of, and whether it is the long variant.
    void SetTunnel(CBaseObject* tunnel, bool longVariant)
    {
        Retarget(tunnelObject, tunnel);
        tunnelVariant = longVariant ? 1 : 0;
    }
    // Whether the walk still gets anywhere: true while the player moved fast within the
    // last 0.25 s; false once the walk has lasted 5 s.
    bool IsStillMoving();
    // Whether this controller holds the game control's input lock.
    bool HoldsInputLock() const { return inputLockHeld != 0; }

    // ---- Saved in "mvM1", in this order (the callback's slot is written as zero).
    int32_t mtpReserved0 = 0;
    std::string arrivalCallback;
    // 1: the walk still has to be set up.
    uint8_t pending = 1;
    // The last horizontal distance to the target.
    float distance = 5000.0f;
    CVector3 target;
    // Unit vector from the owner to the target.
    CVector3 direction;
    // The start of the current slow interval (zero: none), and when the walk began.
    CGameTime stuckSince;
    CGameTime walkStart;
    int32_t mtpReserved3 = 0;
    // ---- Saved in their own chunks.
    // The gait while walking, and where to go when the point is not reached ("mmod").
    int32_t modeId = MM_WALK;
    // Where to go when the point is reached ("nmod").
    int32_t arrivedId = MM_BLOCK;
    // "$sch"; nothing sets it but loading.
    CObjectPointer scriptObject;
    int32_t mtpReserved2 = 0;

    // ---- Not saved.
    CObjectPointer tunnelObject;
    uint8_t tunnelVariant = 0;
    // This controller locked the game control's input and has not released it.
    uint8_t inputLockHeld = 0;
};

// Id 8: the silent kill of a victim character with the knife. The owner turns to the
// victim's heading while "Silent-Kill" plays; a knife is mounted and faded in; at the
// animation's "!ATTACK" the scripts get "OnSilentKillUseDoll", blood is spawned and the
// victim computes its hit marks; at "!USEDOLL" the victim is told to die; at the end the
// knife goes and the owner returns to its basic movement.
class CSilentKillController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 216;

    explicit CSilentKillController(CBaseCharacterObject* owner);
    // The character to kill, the kill mode and its value; the victim counts as dead from
    // now on, and the owner's position, the victim's heading and world matrix are kept.
    void SetVictim(CBaseObject* character, int32_t mode, float value);

    // Links, timers and boxes cleared, killValue 500, firstUpdate 1; the name table's
    // channel records forgotten.
    void Reset() override;
    // Stands the body and turns the owner to the victim's heading over 0.5 s.
    void Move(const CVector3& desired) override;
    // Starts the kill on the first frame, then fires the events when their times pass and
    // ends the kill with the animation; always true.
    bool HandleInput(int32_t flags) override;
    // Starts "Silent-Kill" and sets the event times; its length.
    float UpdateAnimation() override;
    // The common chunks, "mvM1", "$ene", "$knf", "MMod" and the name table's "bpnm".
    void Serialize() override;
    // The debug box as a white wire box.
    void DrawDebug() override;
    // "HitBloodNormal" on the victim at its bone 5, facing nowhere in particular.
    void SpawnKillBlood();

    CObjectPointer victim;
    CObjectPointer knife;
    CAnimationNameTable animationNames;
    // ---- Saved in "mvM1", in this order.
    int32_t killReserved0 = 0;
    int32_t killReserved4 = 0;
    // When they pass, "Die" is raised on the victim and "OnSilentKillUseDoll" on the owner.
    CGameTime dieTime;
    CGameTime useDollTime;
    Matrix victimMatrix = Matrix::IDENTITY;
    CVector3 killerStartPosition{0.0f, 0.0f, 0.0f};
    // Degrees.
    float victimHeading = 0.0f;
    // 0 to 1: how far the owner has turned to victimHeading.
    float turnProgress = 0.0f;
    float killValue = 500.0f;
    // 1 until the first input frame of the kill has run.
    uint8_t firstUpdate = 1;
    int32_t killReserved116 = 0;
    CGameTime killReservedTime;
    CBoundingBox debugBox;
    Matrix debugMatrix = Matrix::IDENTITY;
    // ---- Saved as "MMod".
    int32_t killMode = 0;
    // ---- Not saved: the ids a loaded savegame named for the victim and the knife (-1:
    // none), checked on the next frame.
    int32_t loadedVictimId = -1;
    int32_t loadedKnifeId = -1;
};

// Id 17: while the cover key is held the owner leans out to the left, to the right or up
// and shoots from the lean; the camera follows by requests or, in the special camera
// mode, by a blend of the special camera. Releasing the key plays the way back and
// returns to the basic movement once the camera rests.
class CLeanController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 80;
    // Camera sides.
    static constexpr int32_t kCameraNormal = 0;
    static constexpr int32_t kCameraLeft = 1;
    static constexpr int32_t kCameraRight = -1;
    static constexpr int32_t kCameraUp = -3;

    explicit CLeanController(CBaseCharacterObject* owner);
    // The special camera's side offset, angle and blend time the scripts give.
    void SetLeanParams(float offset, float angle, float blendTime);
    // The pose the weapon's shot plays in the lean (0: no shot now); started tells whether
    // a shot begins. Starts the shot hold.
    int32_t GetLeanShootAnimation(bool& started);

    void Reset() override;
    // The body stands.
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // Chooses and plays the next pose; its length (0 when none started).
    float UpdateAnimation() override;
    bool UsesOwnShootAnimation() override { return leanPose != GetBasePose(); }
    bool CanReload() override { return leanPose == GetBasePose(); }
    void SetReloadPending(bool pending) override { reloadPending = pending ? 1 : 0; }
    bool DefersReload() override { return true; }
    bool IsReloadPending() override { return reloadPending != 0; }
    // The common chunks, then "mvM1".
    void Serialize() override;

    // Whether there is room to lean (or, shooting, to lean-shoot) in the direction held:
    // always for no direction, forward and back; sideways only when a capsule beside the
    // owner touches nothing.
    bool TestLeanSpace(bool shooting);
    // "Sneak-Idle" after sneak or with a reload pending, else "Idle".
    int32_t GetBasePose() const;

    // ---- Saved in "mvM1", in this order.
    int32_t leanReserved0 = 0;
    int32_t leanReserved4 = 0;
    CGameTime poseEndTime;
    // The end of the shot sequence: the shot's length + 0.3 s.
    CGameTime shotHoldTime;
    int32_t leanPose = -1;
    uint8_t reloadPending = 0;
    // "GetGoogleLeanParams" was raised in this visit.
    uint8_t paramsRequested = 0;
    // The cover key was held in the current input frame.
    uint8_t keyHeld = 0;
    int32_t cameraSide = kCameraNormal;
    int32_t leanReserved36 = 0;
    CGameTime cameraBlendStart;
    float cameraStartAngle = 0.0f;
    CVector3 cameraStartOffset{0.0f, 0.0f, 0.0f};
    // The camera is back in its normal state.
    uint8_t cameraAtRest = 0;
    float leanOffset = -5.0f;
    float leanAngle = 4.0f;
    float cameraBlendTime = 0.25f;
    // ---- Not saved.
    // How far sideways (in units) the character reaches when it leans.
    float leanReach = 5.0f;

private:
    // Plays the pose unless a shot hold or a running pose keeps the current one; its length.
    float PlayLeanPose(int32_t pose);
    // The camera of the pose: requests, or the special camera's blend.
    void NormalCamera();
    void SideCamera(int32_t side);
    void BlendSpecialCamera(int32_t side);
};

// Id 18: drains life from a target character while the player holds the key for it:
// "Life_drain_start", the looping "Life_drain_idle", then the exit ("Life_drain_end", or
// "TakeHealthExitTime" seconds without it) and back to the basic movement. The scripts
// hear every stage and move the health.
class CTakeHealthController : public CMovementController
{
public:
    explicit CTakeHealthController(CBaseCharacterObject* owner);
    void SetTarget(CBaseObject* character) { Retarget(target, character); }
    // Ends the drain (in its start and main stages only): the leaving stage starts at once,
    // with the exit animation or without.
    void RequestEnd(bool withAnimation);

    void Reset() override;
    // The owner stands.
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The animation of the stage; its length (0 for a stage without one or a missing slot).
    float UpdateAnimation() override;
    // The common chunks, then "$dol".
    void Serialize() override;

    // ---- Not saved.
    // When "OnTakeHealtPickupDoll" is due (the "!START" event of the start animation).
    CGameTime pickupTime;
    uint8_t pickupRaised = 0;
    uint8_t takeHealthReserved = 0;
    uint8_t exitWithAnimation = 0;
    // ---- Saved as "$dol".
    CObjectPointer target;
};

// Id 19: a fast run in the eight directions at the owner's speed times a script-tunable
// factor, with its own noise and collision mode; the weapon keys choose only "megahit" or
// "free" while it runs.
class CGhostRunController : public CMovementController
{
public:
    explicit CGhostRunController(CBaseCharacterObject* owner);
    // The owner's movement speed times speedMultiplier.
    float GetMoveSpeed() override;
    // "OnGhostRunBegin", the idle aim ended, the inventory blocked.
    void OnEnter() override;
    // "OnGhostRunEnd", the inventory unblocked.
    void OnLeave() override;
    void Reset() override;
    bool HandleInput(int32_t flags) override;
    // The run animation of the direction (the idle kind standing); its length.
    float UpdateAnimation() override;
    bool HasMoveAnimation() override { return animationId != 0; }
    // Key 1 (the action key) switches to "megahit", any other key to "free".
    void SelectGhostRunWeaponAction(int32_t key);

    float speedMultiplier = 1.5f;
};

// Id 20: frames a scripted energy absorb: "OnEnergyAbsorbeBegin" on entering, then on the
// first input frame "OnEnergyAbsorbeEndStartPhase" and straight back to the previous
// controller, whose switch raises "OnEnergyAbsorbeEnd".
class CEnergyAbsorbeController : public CMovementController
{
public:
    explicit CEnergyAbsorbeController(CBaseCharacterObject* owner);
    float GetMoveSpeed() override { return 0.0f; }
    void OnEnter() override;
    void OnLeave() override;
    void Reset() override;
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override;
    bool HasMoveAnimation() override { return animationId != 0; }

    // Kept at 1.5; nothing reads it.
    float speedFactor = 1.5f;
};

// Id 21: puts a carried item down high against the obstacle in front, turned to face its
// surface; id 22 (CPlaceObjectLowController) puts it down at the feet. Both play the place
// animation with the player's input locked and the inventory blocked, drop the item at the
// animation's "!PLACE" event (or its end) and return to the basic movement when it ends.
class CPlaceObjectController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 84;
    // Place animations: standing high and low, sneaking high and low.
    static constexpr int32_t kWalkHigh = 194;
    static constexpr int32_t kWalkLow = 195;
    static constexpr int32_t kSneakHigh = 196;
    static constexpr int32_t kSneakLow = 197;

    explicit CPlaceObjectController(CBaseCharacterObject* owner)
        : CPlaceObjectController(owner, MM_PLACEOBJECT, "PlaceObject")
    {
    }
    ~CPlaceObjectController() override;

    // No object, phase 0, no drop time, the kind's pose; the input lock and the inventory
    // block this controller holds are released.
    void Reset() override;
    // Also releases the input lock and the inventory block when a switch comes before the
    // animation's end.
    void OnLeave() override;
    // The body stands still.
    void Move(const CVector3& desired) override;
    // Start, drop, end; always true.
    bool HandleInput(int32_t flags) override;
    // The place animation of the kind (the sneak form after sneak) on the legs; its length.
    float UpdateAnimation() override;
    // The common chunks, "mvM1" (84 bytes) and "$Obj" (the object).
    void Serialize() override;

    void SetObject(CBaseObject* object) { Retarget(placedObject, object); }
    CBaseObject* GetObject() const { return placedObject.GetTarget(); }
    // The character's script method calls it by this name.
    void SetObjectToPlace(CBaseObject* object) { SetObject(object); }
    bool IsLowPlacement() const { return id == MM_PLACEOBJECTLOW; }
    // Where the object goes: the owner's root point, turned to face the surface hit ahead
    // (high placing only); the identity orientation otherwise.
    Matrix ComputePlacement() const;
    // Whether this controller holds the game control's input lock and the inventory block.
    bool HoldsInputLock() const { return inputLockHeld != 0; }

    // ---- Saved in "mvM1", in this order.
    int32_t placeReserved0 = 0;
    // The place animation's action id.
    int32_t placePose = kWalkHigh;
    // When it passes, the object is dropped.
    CGameTime dropTime;
    int32_t placeReserved16 = 0;
    // Where the object is put.
    Matrix placementMatrix = Matrix::IDENTITY;
    // ---- "$Obj".
    CObjectPointer placedObject;
    // ---- Not saved: this controller locked the input and blocked the inventory.
    uint8_t inputLockHeld = 0;

protected:
    CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName);

private:
    // Unlocks the input and unblocks the inventory when this controller holds them.
    void ReleaseInputLock();
    void DropObject();
};

class CPlaceObjectLowController : public CPlaceObjectController
{
public:
    explicit CPlaceObjectLowController(CBaseCharacterObject* owner)
        : CPlaceObjectController(owner, MM_PLACEOBJECTLOW, "PlaceObjectLow")
    {
    }
};

class CFenceJoint;

// Id 23: the player climbs a climbable fence (a template with Is_Fence). Forward climbs up,
// back climbs down, left and right move sideways; at the top the fence's markers decide
// between climbing out on top and climbing over; at the bottom the character steps off
// backwards; the jump key jumps off into the fence jump. An object can be placed on the
// fence meanwhile.
class CFenceController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 116;

    explicit CFenceController(CBaseCharacterObject* owner);
    ~CFenceController() override;

    // The heading the climb turns from and to.
    void SetTurnAngles(float startHeading, float endHeading);
    // The climb was entered upwards (the scripted entry): the slide to the entry point
    // follows the entry animation.
    void MarkEntryUp() { entryMode = 1; }
    void SetEntryPoint(const CVector3& point) { entryPoint = point; }
    // 1 raises "FenceOutNormalCamera"; the climb sets the mode itself.
    void SetOutMode(int32_t mode);
    // Starts "PlaceObject-Fence" with the object; it leaves the hand at the "!PLACE" event.
    void PlaceOnFence(CBaseObject* object);
    // Teleports the owner to where its being bone stands (offset added, its height kept
    // when asked); nothing without a being bone or an animation mixer.
    void TeleportToBeingPosition(const CVector3& offset, bool keepHeight);
    void Finish() { phase = 2; }

    // 1.0 while a direction is held, else 0.
    float GetMoveSpeed() override;
    // Phase, times, vectors, modes and the entry point cleared; the placed object
    // forgotten and the joint deleted.
    void Reset() override;
    void Move(const CVector3& desired) override;
    void ReservedHook(int32_t a, int32_t b) override
    {
        (void)a;
        (void)b;
    }
    // False when the jump key hands over to the fence jump, else true.
    bool HandleInput(int32_t flags) override;
    // The entry, climbing or step-off animation of the phase; its length (0 while the
    // current one still runs or nothing changed).
    float UpdateAnimation() override;
    // The common chunks, then "mvM1". The joint and the placed object are not saved: the
    // joint comes back on the next climbing frame.
    void Serialize() override;
    // Runs the move step with the zero vector, with the way-down test left out.
    void StopMovement() override;
    void ReservedAction() override {}

    // The climbing vector of the direction kind, turned by the owner's heading.
    CVector3 GetFenceMoveVector();
    // Whether the climb may go on in moveVector's direction; zeroes it and may choose the
    // way out at the top when not.
    bool CanMoveOnFence();
    CFenceJoint* GetJoint() const { return joint; }

    // ---- Not saved.
    CFenceJoint* joint = nullptr;
    CObjectPointer placedObject;
    // ---- Saved in "mvM1", in this order.
    int32_t reserved = 0;
    // The move vector the current animation was chosen for, and the direction kind then.
    CVector3 lastMoveVector{0.0f, 0.0f, 0.0f};
    int32_t lastMoveKind = 0;
    CGameTime animationEnd;
    // This frame's climbing vector.
    CVector3 moveVector{0.0f, 0.0f, 0.0f};
    // Nonzero: the climb ends.
    int32_t endRequest = 0;
    // The end of the grace time after the way down was found blocked (zero: none).
    CGameTime blockedSince;
    CGameTime entryTime;
    // 1 only while StopMovement runs the move step.
    uint8_t stopping = 0;
    float startHeading = 0.0f;
    // On the fence: the fence's heading + 180.
    float endHeading = 0.0f;
    // 0 climbing, 1 climbing out on top, 2 climbing over to the other side.
    int32_t outMode = 0;
    // 0 from below ("Fence-In-Down"), 1 upwards ("Fence-In-Up"), 3 from a jump.
    int32_t entryMode = 0;
    CVector3 entryPoint{0.0f, 0.0f, 0.0f};
    // When the placed object leaves the hand (zero: none) and when the placing ends.
    CGameTime placeTime;
    CGameTime placeEnd;
    // The end of the slide to the entry point after an upward entry (zero: none).
    CGameTime upTimer;

private:
    void ClimbOutUp();
    void ChangeSide();
    void CreateJoint();
    void DeleteJoint();
    void DropPlaceableObject();
};

// Id 24: the jump backwards off a fence: "Fence-Jump-Out" with the body pushed 5 units
// away during its second half, the heading turned towards the camera's from the "!START"
// event on, then the fall with "Fence_jump_out_idle" and "Fence_jump_out_end".
class CFenceJumpController : public CLadderJumpController
{
public:
    // Bytes of the second record "mvM1".
    static constexpr int32_t kFenceRecordSize = 8;

    explicit CFenceJumpController(CBaseCharacterObject* owner);
    void Reset() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // "Fence-Jump-Out" (218) on the lower body; its length.
    float UpdateAnimation() override;
    // The common chunks, the ladder jump's "mvM1", then this kind's "mvM1".
    void Serialize() override;

    // ---- Saved in the second "mvM1".
    int32_t fenceReserved = 0;
    // The player's heading during the jump (degrees).
    float heading = 0.0f;
};

// Id 25: the player's telekinesis. The player sneaks with the "Teleport-obj" animations,
// asks the scripts for the object under the targetter, and carries the object held (the
// gizmo object) in front of the camera by forces on its body.
class CTeleportController : public CMovementController
{
public:
    // Bytes of the saved record "mvM1".
    static constexpr int32_t kRecordSize = 17;
    // The carry distance's bounds and the wheel's step.
    static constexpr float kMinCarryDistance = 30.0f;
    static constexpr float kMaxCarryDistance = 200.0f;
    static constexpr float kWheelStep = 10.0f;

    explicit CTeleportController(CBaseCharacterObject* owner);

    // The player's action key (1 first, 2 second): asks the scripts for the object under
    // the targetter ("RequestTeleportedObject"), only with action 1 in the main phase
    // without a held object.
    void RequestTeleportedObject(int32_t action);
    // Ends the telekinesis (only in its main phase without a held object):
    // "OnStopTeleportObject" and the end animation.
    void StopTeleport();
    // The wheel moves the held object nearer or farther, 10 units a step, within 30..200.
    void AdjustCarryDistance(int32_t steps);
    // The teleported object went: the held object gets "DestroyGizmoObject" and is let go,
    // then "OnDeleteTeleportedObject".
    void OnTeleportedObjectDeleted();
    // The objects the telekinesis works on (null: none).
    void SetTeleportedObject(CBaseObject* object);
    void SetGizmoObject(CBaseObject* object) { Retarget(gizmoObject, object); }
    CBaseObject* GetTeleportedObject() const { return teleportedObject.GetTarget(); }
    CBaseObject* GetGizmoObject() const { return gizmoObject.GetTarget(); }
    // The point the held object is pulled to this step: the camera target point plus the
    // targetter's direction times the carry distance, no higher than TeleportUpDistance
    // above the camera target point.
    CVector3 ComputeCarryTarget(float upDistance) const;

    // The owner's movement speed; 0 without owner.
    float GetMoveSpeed() override;
    void Reset() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The start, the directional carrying animation or the end; its length.
    float UpdateAnimation() override;
    // The common chunks, "hjnt", "tlpr", "gzmo", "mvM1" and the joint's own chunks.
    void Serialize() override;
    // The carry step: forces on the held object's body towards the carry target.
    void StopMovement() override;
    // The wheel (in the free camera, as every kind's wheel) moves the held object.
    void StepSpeedWheel(int32_t steps) override;

    // ---- Saved in "mvM1", in this order.
    uint8_t teleportReserved = 0;
    uint8_t started = 0;
    float carryDistance = 0.0f;
    uint8_t secondKeyDown = 0;
    uint8_t distanceSet = 0;
    int32_t distanceStep = 0;
    uint8_t idleMovingOn = 0;
    // ---- Saved as "hjnt", "tlpr" and "gzmo".
    // Tells this controller when its object is deleted.
    class TeleportedLink : public CObjectPointer
    {
    public:
        // Notes the loss for the controller's next frame: the deletion is under way, so
        // no script runs from inside it.
        void OnTargetDeleted() override;
        CTeleportController* controller = nullptr;
    };
    TeleportedLink teleportedObject;
    CObjectPointer gizmoObject;
    std::unique_ptr<CCarryJoint> joint;
    // ---- Not saved.
    // The teleported object was deleted; the next frame lets the held object go.
    uint8_t teleportedDeleted = 0;
    // The ids a loaded savegame named (-1: none), checked on the next frame.
    int32_t loadedTeleportedId = -1;
    int32_t loadedGizmoId = -1;
};

// Id 27: lasts one frame (its input handling returns to run, walk or sneak at once). It
// also carries a timed teleport sequence for the scripts: start, teleport, end.
class CPlayerTeleportController : public CMovementController
{
public:
    // Bytes of the kind's record "mvM1".
    static constexpr int32_t kRecordSize = 29;

    explicit CPlayerTeleportController(CBaseCharacterObject* owner);
    float GetMoveSpeed() override { return 0.0f; }
    void Reset() override;
    // The body stands still.
    void Move(const CVector3& desired) override;
    // Back to the basic kind this one was entered from.
    bool HandleInput(int32_t flags) override;
    float UpdateAnimation() override { return 0.0f; }
    void Serialize() override;

    // The sequence, in its order of use: the start ("TeleportPlayer_TeleportStart", the
    // idle aim ended and remembered), the wait for "TeleportStartTimeEvent" seconds, the
    // teleport ("TeleportPlayer_Teleport"), the wait for "TeleportEndTimeEvent" seconds, the
    // end ("TeleportPlayer_TeleportEnd"), and the finish once the wait is over (the idle aim
    // back when it was on, then the basic kind).
    void TeleportStart();
    void CheckStartDone();
    void Teleport();
    void CheckTeleportDone();
    void TeleportEnd();
    void Finish();

    uint8_t reserved[28] = {};
    // The idle aim was on when the sequence started.
    uint8_t restoreIdleTargeting = 0;
};

// Id 26: the player walks or runs on while choosing target points for the scripts.
class CSelectTargetController : public CMovementController
{
public:
    // Bytes of the kind's record "mvM1".
    static constexpr int32_t kRecordSize = 8;
    // Steps of the selection.
    static constexpr int32_t kNotStarted = 0;
    static constexpr int32_t kInitialising = 1;
    static constexpr int32_t kStartWalking = 2;
    static constexpr int32_t kSelecting = 3;
    static constexpr int32_t kEndRequested = 4;
    static constexpr int32_t kEnding = 5;

    explicit CSelectTargetController(CBaseCharacterObject* owner);
    // The owner's movement speed.
    float GetMoveSpeed() override;
    void Reset() override;
    // The direction and the speed ramp, then the selection's step: "SelectTarget_Initialize"
    // on the first frame, the walk once the start is over, and on the frame after an end
    // "SelectTarget_Deinitialize" with the return to the basic kind.
    bool HandleInput(int32_t flags) override;
    // The run animation of the direction when the player came from running, else the walk
    // animation; the idle answer without direction. Its length.
    float UpdateAnimation() override;
    void Serialize() override;
    // The player's action keys while the kind is current: 1 asks the scripts to take the
    // point ("SelectTarget_SelectTargetPoint"), 2 ends the selection.
    void SelectTargetAction(int32_t action);
    // Ends the point selection: "SelectTarget_EndSelectPoint"; the next frame leaves.
    void EndSelection();
    // The point under the targetter's screen position: a ray "SelectTargetMaxDistance"
    // (500) units into the screen; true with the point when it hits something.
    bool PickTargetPoint(CVector3& point);

    int32_t reserved = 0;
    // kNotStarted .. kEnding.
    int32_t selectState = kNotStarted;
};

// Id 28: the player jumps into a pipe (a chain of segment objects), crawls along a path of
// points built from the segments, crouches and stands with the speed wheel, turns round
// with back input and jumps out with the jump key into the fall.
class CPipesController : public CMovementController
{
public:
    // Bytes of the saved record "mvM2".
    static constexpr int32_t kRecordSize = 101;

    explicit CPipesController(CBaseCharacterObject* owner);

    // The path of the pipe's segments: every child with TYPE_MESH, in child order.
    void SetPipe(CBaseObject* pipe);
    // The segment's points (and those of its first children with TYPE_MESH): six on a
    // quarter circle for a curved segment (script number "PipeCurved" not 0), else three
    // along its length.
    void AddSegmentPoints(CBaseObject* segment);
    // The speed wheel: down crouches, up stands, once no turn or crouch animation runs.
    void SetCrouch(int32_t steps);
    // Where the crawl starts: the nearest point on the path, the crawl direction by the
    // owner's facing, and the heading turn towards it.
    void BeginPipe();
    // The segment the owner crawls on (its start in crawl direction); sets pathTarget,
    // reaching an end sets atPathEnd.
    int32_t FindPathSegment();

    // Standing forward 10, crouched forward 7, back -7, else 0.
    float GetMoveSpeed() override;
    void Reset() override;
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The pipe animation of the phase, posture and direction; its length (0 while waiting).
    float UpdateAnimation() override;
    // The common chunks, "mvM2", "sPDW", one "Tim1" per path point, the two "bpnm".
    void Serialize() override;
    // Axes at every path point.
    void DrawDebug() override;
    // SetCrouch in the free camera.
    void StepSpeedWheel(int32_t steps) override;

    // Plays a pipe animation by name on the lower body; a name the mesh lacks starts
    // nothing, is logged once and answers 0.
    float PlayPipeAnimation(const char* name, uint32_t flags);

    CAnimationNameTable nameTable;
    std::vector<CVector3> path;
    // ---- Saved in "mvM2", in this order.
    uint8_t reserved = 0;
    uint8_t crouched = 0;
    // The path point that starts the current segment.
    int32_t currentSegment = 0;
    // +1 or -1 along the point indices.
    int32_t crawlDir = 0;
    CVector3 entryPoint{0.0f, 0.0f, 0.0f};
    float turnFrom = 0.0f;
    float turnTo = 0.0f;
    uint8_t atPathEnd = 0;
    // The start of the heading turn (zero: none) and its seconds.
    CGameTime turnStart;
    float turnDuration = 0.0f;
    int32_t reserved2 = 0;
    // The end of the turn-round animation (zero: none).
    CGameTime reverseEnd;
    // The nearest path point, lowered to the crawl height.
    CVector3 pathTarget{0.0f, 0.0f, 0.0f};
    int32_t reserved3 = 0;
    CGameTime jumpTime;
    CGameTime jumpOutTime;
    // The end of the crouch-in or crouch-out animation.
    CGameTime crouchEnd;
    uint8_t standingUp = 0;

    // ---- Not saved: the pipe handed over, and the names already logged as missing from
    // the mesh.
    CObjectPointer pipeObject;
    std::vector<std::string> missingNames;
};

// Id 29: the end of a jump out of a fence or a pipe: a falling loop played by name until
// the body stands, then the landing animation, then the follow-up controller.
class CFallController : public CMovementController
{
public:
    explicit CFallController(CBaseCharacterObject* owner);
    // The fall starts over with the loop and the landing animation named (registered in
    // the name table; a name the mesh lacks gives -1) and the controller to go to after.
    void PrepareFall(const char* loopName, const char* endName, int32_t returnId) override;

    float GetMoveSpeed() override { return 0.0f; }
    // No names, no animations, stage 0, follow-up walk, no turn; the owner's channel
    // records are forgotten.
    void Reset() override;
    // The turn towards the camera heading and the pull down.
    void Move(const CVector3& desired) override;
    bool HandleInput(int32_t flags) override;
    // The list's animation of the stage on the lower-body channel; its length, 0 when
    // nothing started.
    float UpdateAnimation() override;
    // The common chunks, then "$aid" (stage), "AIDL" (list size), one "Tim1" per list
    // entry and the name table's two "bpnm".
    void Serialize() override;
    void StopMovement() override { Move(CVector3(0.0f, 0.0f, 0.0f)); }

    int32_t followId = MM_WALK;
    // The list entry played next (0, 1, then 2 = done).
    int32_t stage = 0;
    std::vector<int32_t> animationList;
    CAnimationNameTable nameTable;
    float headingFrom = 0.0f;
    float headingTo = 0.0f;
    float turnDuration = 0.0f;
    // Zero while no turn runs.
    CGameTime turnStart;
};
