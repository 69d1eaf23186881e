// The 26 movement controller kinds a player character owns, one class per kind, with the
// base values their constructors set and what the character hands each of them. The kinds'
// own movement, animations and camera requests are not here yet: until then each keeps the
// base controller's answers.
#pragma once

#include "movement/AnimationNameTable.h"
#include "movement/MovementController.h"
#include "scene/ObjectLink.h"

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

class CLadderController : public CMovementController
{
public:
    explicit CLadderController(CBaseCharacterObject* owner);
    // The ladder the character touches: it bounds the climb at both ends.
    void SetLadderObject(CBaseObject* ladder);
    // The two ladders that bound the climb and whether the top has no exit; nothing when
    // either is missing.
    void SetTopAndBottomLadder(CBaseObject* top, CBaseObject* bottom, bool noTopExit);

    CObjectPointer ladderObject;
    CObjectPointer topLadder;
    CObjectPointer bottomLadder;
    uint8_t noTopExit = 0;
};

class CLadderJumpController : public CMovementController
{
public:
    explicit CLadderJumpController(CBaseCharacterObject* owner);
};

class CRollController : public CMovementController
{
public:
    explicit CRollController(CBaseCharacterObject* owner);
};

// The character with its back to a wall.
class CWallWalkController : public CMovementController
{
public:
    // Stances.
    static constexpr int32_t kStanding = 5;
    static constexpr int32_t kCrouched = 6;

    explicit CWallWalkController(CBaseCharacterObject* owner);
    // What the wall entry hands over, in this order: the axis flag, the wall tangent, the
    // wall rotation (the owner's heading is remembered as where the turn starts), the two
    // end distances with the near distance, and the wall normal (scaled). Virtual, so that
    // a test controller can note the order.
    virtual void SetWallSide(int32_t side) { wallSide = side; }
    virtual void SetWallDirection(const CVector3& tangent) { wallDirection = tangent; }
    virtual void SetWallRotation(const CVector3& rotation);
    virtual void SetWallDistances(float endA, float endB, float nearDistance);
    virtual void SetWallNormal(const CVector3& normal) { wallNormal = normal; }
    void SetWallObject(CBaseObject* wall) { Retarget(wallObject, wall); }
    // A carried object the character places against the wall.
    void BeginPlaceObject(CBaseObject* object) { Retarget(placedObject, object); }
    // Leaves the wall: forced at once (back to the basic movement), else through the
    // leaving phase.
    void LeaveWall(bool force);
    int32_t GetStance() const { return stance; }
    // The pose animation kind it plays (0: none).
    int32_t GetPoseAnimation() const { return animationId; }
    // The shooting or lean animation kind for a shot kind (0, 1, 2) in the current pose;
    // 0 when the pose has none.
    int32_t GetShootAnimation(int32_t shotKind) const
    {
        (void)shotKind;
        return 0;
    }
    // Whether the current pose allows firing.
    bool IsShootingPose() const override { return false; }
    // The attack animation kind of a shot in the current pose; ok tells whether there is one.
    int32_t GetAttackAnimation(int32_t shot, bool& ok) const;
    // The reload animation kind of the current pose; 0 when there is none.
    int32_t GetReloadAnimation() const { return 0; }

    int32_t wallSide = 0;
    CVector3 wallDirection;
    CVector3 wallNormal;
    float headingFrom = 0.0f;
    float headingTo = 0.0f;
    float cornerDistanceA = 5.0f;
    float cornerDistanceB = 5.0f;
    float nearDistance = 1.5f;
    int32_t stance = kStanding;
    CObjectPointer wallObject;
    CObjectPointer placedObject;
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

class CMoveToPointController : public CMovementController
{
public:
    explicit CMoveToPointController(CBaseCharacterObject* owner);
    // Where to go, how (a basic kind's id) and the controller to switch to on arrival.
    void SetTarget(const CVector3& point, int32_t mode, int32_t returnId);
    // The script function told whether the point was reached; empty for none.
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

    CVector3 target;
    int32_t modeId = MM_WALK;
    int32_t followId = MM_BLOCK;
    std::string arrivalCallback;
    CObjectPointer tunnelObject;
    uint8_t tunnelVariant = 0;
};

class CSilentKillController : public CMovementController
{
public:
    explicit CSilentKillController(CBaseCharacterObject* owner);
    // The character to kill, the kill mode and its value; the victim counts as dead from
    // now on.
    void SetVictim(CBaseObject* character, int32_t mode, float value);

    CObjectPointer victim;
    int32_t killMode = 0;
    float killValue = 0.0f;
};

class CLeanController : public CMovementController
{
public:
    explicit CLeanController(CBaseCharacterObject* owner);
    // The special camera's side offset, angle and blend time the scripts give.
    void SetLeanParams(float offset, float angle, float blendTime);
    // The attack animation kind of a shot in the lean; ok tells whether there is one.
    int32_t GetAttackAnimation(int32_t shot, bool& ok) const;

    float leanOffset = -5.0f;
    float leanAngle = 4.0f;
    float cameraBlendTime = 0.25f;
};

class CTakeHealthController : public CMovementController
{
public:
    explicit CTakeHealthController(CBaseCharacterObject* owner);
    void SetTarget(CBaseObject* character) { Retarget(target, character); }
    // Ends the drain (in its start and main stages only): the leaving stage starts at once,
    // with the exit animation or without.
    void RequestEnd(bool withAnimation);

    CObjectPointer target;
    uint8_t exitWithAnimation = 0;
};

class CGhostRunController : public CMovementController
{
public:
    explicit CGhostRunController(CBaseCharacterObject* owner);
};

class CEnergyAbsorbeController : public CMovementController
{
public:
    explicit CEnergyAbsorbeController(CBaseCharacterObject* owner);
};

class CPlaceObjectController : public CMovementController
{
public:
    explicit CPlaceObjectController(CBaseCharacterObject* owner)
        : CPlaceObjectController(owner, MM_PLACEOBJECT, "PlaceObject")
    {
    }
    void SetObjectToPlace(CBaseObject* object) { Retarget(placedObject, object); }
    CObjectPointer placedObject;

protected:
    CPlaceObjectController(CBaseCharacterObject* owner, int32_t kindId, const char* kindName);
};

class CPlaceObjectLowController : public CPlaceObjectController
{
public:
    explicit CPlaceObjectLowController(CBaseCharacterObject* owner)
        : CPlaceObjectController(owner, MM_PLACEOBJECTLOW, "PlaceObjectLow")
    {
    }
};

class CFenceController : public CMovementController
{
public:
    explicit CFenceController(CBaseCharacterObject* owner);
    // The heading the climb turns from and to.
    void SetTurnAngles(float startHeading, float endHeading);
    // The climb was entered from above.
    void MarkEntryUp() { entryMode = 1; }
    // A script started the crossing over a fence it named, not a touch: the character was
    // lined up with the fence and the climb starts at the entry point.
    void MarkForced() { forced = 1; }
    void SetEntryPoint(const CVector3& point) { entryPoint = point; }
    // An object the character places on the fence.
    void PlaceOnFence(CBaseObject* object) { Retarget(placedObject, object); }
    // Also forgets the forced mark, so that a later contact-driven crossing is not taken
    // for a scripted one.
    void Reset() override;

    float startHeading = 0.0f;
    float endHeading = 0.0f;
    int32_t entryMode = 0;
    uint8_t forced = 0;
    CVector3 entryPoint;
    CObjectPointer placedObject;
};

class CFenceJumpController : public CMovementController
{
public:
    explicit CFenceJumpController(CBaseCharacterObject* owner);
};

class CTeleportController : public CMovementController
{
public:
    explicit CTeleportController(CBaseCharacterObject* owner);
    // Ends the telekinesis (only in its main phase): "OnStopTeleportObject".
    void StopTeleport();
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

class CPipesController : public CMovementController
{
public:
    explicit CPipesController(CBaseCharacterObject* owner);
    // The pipe (a chain of segment objects) to crawl through.
    void SetPipe(CBaseObject* pipe) { Retarget(pipeObject, pipe); }
    CObjectPointer pipeObject;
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
