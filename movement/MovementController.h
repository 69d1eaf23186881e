// CMovementController: the base of a character's movement controllers. A player character
// owns one controller per kind (ids MM_RUN and the others, scene/MovementModes.h) and runs
// exactly one of them; the controller turns the frame's input into movement and calls back
// into the character. The base holds what every kind has, the operations the character,
// its weapon actions and its senses call, and the switch between controllers.
//
// CMovementPhysicsState (gMovementPhysicsState): the one movement state block that the
// controllers hand to the character's physics body between frames. It belongs to the
// character whose controllers were constructed last.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "mesh/animation/WeightFader.h"
#include "scene/MovementModes.h"
#include "scene/ObjectLink.h"

#include <cstdint>

class CBaseCharacterObject;
class CBaseObject;
class CPhysicsDoll;
class CWeaponAction;

// Movement input flags handed to a controller each frame.
constexpr int32_t MOVEMENT_INPUT_FORWARD = 0x1;
constexpr int32_t MOVEMENT_INPUT_BACK = 0x2;
constexpr int32_t MOVEMENT_INPUT_LEFT = 0x4;
constexpr int32_t MOVEMENT_INPUT_RIGHT = 0x8;
constexpr int32_t MOVEMENT_INPUT_ROLL = 0x20;
constexpr int32_t MOVEMENT_INPUT_JUMP = 0x40;
constexpr int32_t MOVEMENT_INPUT_USE = 0x80;
constexpr int32_t MOVEMENT_INPUT_COVER = 0x100;

class CMovementPhysicsState
{
public:
    // Bytes of the saved block "$phs".
    static constexpr int32_t kSavedSize = 254;

    // The values of a reset, with the reserved words 0.
    CMovementPhysicsState() = default;

    // Owner none, every vector and time zero, the counters and the jump values 0, the jump
    // counted as landed, the pipe-jump request cleared. The first reserved word and the
    // ramp restart byte keep their values.
    void Reset();
    // Makes the character the block's owner (the controllers of the character constructed
    // last own it).
    void TakeOver(CBaseCharacterObject* character);
    // The character is going away: the block forgets it when it is the owner.
    void Forget(const CBaseCharacterObject* character);

    // The owner's collision height and width in tiles for a mode: 1 crouched, 32 standing
    // one tile wide, every other mode (2 standing; 4 and 5 the ladder, fence and pipe
    // kinds) standing; from the owner's character template while both explicit values are
    // negative, else height and width as given. Nothing when the mode is already applied.
    void SetCollisionMode(int32_t mode, float width = -1.0f, float height = -1.0f);
    // A player character's body moves from where it is to target between start and
    // start + duration, with zero velocity meanwhile. Nothing for other characters.
    void BeginTimedMove(const CVector3& target, const CGameTime& start, float duration);
    // The body touches something that moves: carried for the next `seconds`.
    void StartContactTimer(float seconds);
    // Whether the body still counts as carried at the time.
    bool IsCarried(const CGameTime& now) const { return contactFlag != 0 && now < contactTime; }
    // The step of the owner's physics body while it has a current controller: in body
    // mode 2 the body is held at the owner's held position with zero velocity.
    void PhysicsStep(float stepTime);
    // The first 254 bytes as "$phs" in the chunk file's direction; the collision mode is
    // applied afresh afterwards.
    void Serialize();
    // Take-off speed, gravity and start angle (degrees above the horizontal) of a jump.
    void SetJumpParameters(float velocity, float gravity, float startAngle);
    // The take-off of a jump towards the direction's horizontal part: the up vector tilted
    // towards it by the start angle, at the jump's speed (straight up without a horizontal
    // direction); the jump counts as not landed from now on.
    void BeginJump(const CVector3& direction);
    // shortTimer := now + 0.1 s.
    void StartShortTimer();
    // The owner's held position and the fall start.
    void SetHeldPosition(const CVector3& position);
    // The body is held (body mode 2) and moved from the held position by velocity x scale
    // over the frame's seconds; its velocity is zeroed and it is woken. The fall start
    // becomes the owner's position.
    void MoveHeldBy(const CVector3& velocity, float scale);
    // The same with an offset (times the frame's seconds when asked); the body's velocity
    // is zeroed only when asked. The new held position.
    CVector3 MoveHeldByOffset(const CVector3& offset, bool scaleByFrame, bool stopVelocity);
    // The body is free again (body mode 0).
    void ReleaseBody();
    // The owner's physics body (null without owner or body) and what the kinds read of it
    // or hand to it.
    CPhysicsDoll* GetBody() const;
    CVector3 GetBodyPosition() const;
    CVector3 GetBodyVelocity() const;
    float GetBodyMass() const;
    bool IsBodyOnGround() const;
    void SetBodyPosition(const CVector3& position) const;
    void SetBodyVelocity(const CVector3& velocity) const;
    void SetBodyRotation(const CVector3& rotation) const;
    void AddBodyForce(const CVector3& force) const;
    // The body's velocity; the kinds pass the zero vector.
    void SetVelocity(const CVector3& velocity) const { SetBodyVelocity(velocity); }

    int32_t reserved0 = 0;
    // The last collision mode applied (0 after a reset, -1 after loading).
    int32_t collisionMode = 0;
    // The timed move: target, start position, vertical difference, end and start.
    CVector3 moveTarget;
    CVector3 moveFrom;
    CVector3 moveDelta;
    int32_t reserved44 = 0;
    CGameTime moveEnd;
    CGameTime moveStart;
    // Until then the body counts as carried by something moving (with contactFlag).
    CGameTime contactTime;
    CGameTime shortTimer;
    uint8_t contactFlag = 0;
    int32_t moveCounter = 0;
    // The take-off of a jump.
    CVector3 takeoffVertical;
    CVector3 takeoffHorizontal;
    float jumpGravity = 0.0f;
    int32_t reserved116 = 0;
    CGameTime jumpStart;
    int32_t reserved128 = 0;
    // Where a fall is measured from; also the body's last held position.
    CVector3 fallStart;
    CVector3 takeoffVelocity;
    CVector3 jumpVelocity;
    float jumpLanded = 1.0f;
    float jumpAngleFromVertical = 0.0f;
    CVector3 reserved176;
    float jumpVelocityScalar = 0.0f;
    int32_t reserved192[2] = {0, 0};
    CVector3 jumpAxis;
    CVector3 reserved212;
    // 0 free; 2 the body is held at the owner's held position every step.
    int32_t bodyMode = 0;
    CVector3 reserved228[2];
    // Set by the scripts: a switch to a jump raises "RequestPipeJump" instead.
    uint8_t pipeJumpRequest = 0;
    uint8_t rampRestartFlag = 0;
    // Not saved.
    CBaseCharacterObject* owner = nullptr;
    // Steps the block ran (not saved; for the physics body that reads the block).
    int32_t stepCount = 0;
};

extern CMovementPhysicsState gMovementPhysicsState;

// A link target: code that raises a script event holds its controller through a
// CControllerWatch (below) and stops once a handler deleted it.
class CMovementController : public CLinkTarget
{
public:
    // Bytes of the saved common record "mv_C".
    static constexpr int32_t kSavedSize = 96;

    // A search key: no owner; the shared block is left alone.
    CMovementController() = default;
    // A controller of a kind: the shared block is reset and taken over by the owner.
    CMovementController(CBaseCharacterObject* controllerOwner, int32_t kindId, const char* kindName);
    virtual ~CMovementController();
    CMovementController(const CMovementController&) = delete;
    CMovementController& operator=(const CMovementController&) = delete;

    // ---- What the character, its weapon actions and its senses call (base answers).
    // The speed of the movement.
    virtual float GetMoveSpeed() { return 0.0f; }
    // The controller is left (the old one of a switch) or entered (the new one).
    virtual void OnLeave() {}
    virtual void OnEnter() {}
    // The speed ramp stands at 0 and the kind's step number is cleared.
    virtual void Reset();
    virtual void SetNoiseMultiplier(float multiplier) { noiseMultiplier = multiplier; }
    virtual float GetNoiseMultiplier() const { return noiseMultiplier; }
    // The camera-relative unit direction of the input flags (-1: the last frame's): forward
    // -z, back +z, left -x, right +x (back and right win), turned by the current camera's
    // heading.
    virtual void GetInputDirection(CVector3& out, int32_t flags);
    // The vector turned about the vertical axis by the heading the last move step kept.
    virtual void RotateByHeading(CVector3& out, const CVector3& in);
    // The frame's movement step with the movement vector the character handed over: the
    // speed and the heading of the lower body's animation are kept for the physics body,
    // except while the speed ramp falls off (the last ones stay).
    virtual void Move(const CVector3& desired);
    // The frame's input flags (MOVEMENT_INPUT_*): the direction kind and the speed ramp; a
    // new direction reports the player action "run" (run) or "ghostrun" (ghostrun).
    // Whether the move step runs.
    virtual bool HandleInput(int32_t flags);
    // Starts the kind's animation; its length in seconds.
    virtual float UpdateAnimation() { return 0.0f; }
    // Hooks no kind uses; kept so that every kind answers the same set of operations.
    virtual void ReservedHook(int32_t a, int32_t b)
    {
        (void)a;
        (void)b;
    }
    virtual int32_t ReservedQuery() { return 0; }
    virtual bool ReservedFlag() { return true; }
    virtual void ReservedAction() {}
    // Debug drawing of the kind; nothing in the base.
    virtual void DrawDebug() {}
    // Whether the kind plays its own shooting animation.
    virtual bool UsesOwnShootAnimation() { return false; }
    // The common chunks "mv_C", "Prev" and "$phs" in the chunk file's direction; kinds
    // add theirs after.
    virtual void Serialize();
    // Reloading: allowed, and the reload the controller holds back (told to hold it or
    // release it, and asked whether it holds one).
    virtual bool CanReload() { return true; }
    virtual void SetReloadPending(bool pending) { (void)pending; }
    // Whether the kind puts a reload off until it can play one.
    virtual bool DefersReload() { return false; }
    virtual bool IsReloadPending() { return false; }
    // Whether the kind handles the end of shooting itself (then the weapon actions raise no
    // "OnFinishShooting").
    virtual bool HandlesShootingEnd() { return false; }
    // Whether the player may target the object.
    virtual bool CanTarget(CBaseObject* object)
    {
        (void)object;
        return true;
    }
    virtual bool HasMoveAnimation() { return false; }
    // How noticeable the character is to NPCs: the Globals group's Visibility_spread.
    virtual float GetVisibilityFactor();
    // The character stops: a full-speed ramp of a moving owner clears the shared block's
    // ramp restart byte.
    virtual void StopMovement();
    // Whether the character shoots from cover (only wall poses do).
    virtual bool IsCoverPose() { return false; }
    // Whether NPCs may notice the character at all while the kind is current.
    virtual bool IsNoticeable() const { return true; }
    // The landing report: a fall of more than 30 units while carried-contact was marked
    // queues "OnHitGround" with the height on the owner.
    virtual void OnLanded();
    // Falls are measured from here: the owner's position.
    virtual void BeginFallTracking();
    // Whether the character aims at the game control's aim target.
    virtual bool AllowsAimTarget() { return true; }
    // While true, switches to this controller are refused.
    virtual bool IsActivationBlocked() { return false; }
    // How far the character leans out (NPCs peek around it).
    virtual float GetLeanOffset() const { return 0.0f; }
    // The hook the character forwards from the physics step.
    virtual void OnPhysicsStep() {}
    // The speed wheel by steps (the script's AdvanceMovementMode), in the free camera only:
    // one step to the slower or faster neighbour, more steps along the chain; a jump only
    // changes where it returns to. The wall, teleport and pipe kinds turn the wheel their own
    // way; the player block and PlaceObject ignore it.
    virtual void StepSpeedWheel(int32_t steps);

    // Whether the current pose allows firing; only the wall controller has such poses.
    virtual bool IsShootingPose() const { return false; }

    // ---- The switch.
    // Called on the owner's current controller: makes the controller with the id current
    // (forced: even when this one may not be left, unless it is locked). Null when refused:
    // no owner, locked or not leavable, in the first-person camera any id but 1, 5 and 6,
    // a jump (2, 3) while a pipe jump is requested ("RequestPipeJump" is raised instead),
    // no controller of that id or one that blocks activation.
    CMovementController* ChangeMovementController(int32_t id, bool force);
    // Forced switch back to the basic kind this one was entered from (sneak for any other).
    CMovementController* ReturnToBasicMovement();
    // Run, walk and sneak.
    bool IsBasicMovement() const { return IsBasicMovementId(id); }
    static bool IsBasicMovementId(int32_t kind)
    {
        return kind == MM_RUN || kind == MM_WALK || kind == MM_SNEAK;
    }
    // The running and the walking jump.
    static bool IsJumpMovementId(int32_t kind) { return kind == MM_JUMP || kind == MM_JUMP_WALK; }
    void SetDesiredMove(const CVector3& desired) { desiredMove = desired; }
    // The direction kind and the speed ramp from the input flags: the ramp rises to 1 over
    // 0.2 s while the keys held share a key with the last frame's (once it stood at 0), and
    // falls to 0 over 0.1 s otherwise.
    void UpdateDirection(int32_t flags);
    // The previous, faster and slower id of the owner's controller of an id; 1, 0 and 0
    // when the owner has none.
    int32_t GetPreviousIdOf(int32_t kind) const;
    int32_t GetFasterIdOf(int32_t kind) const;
    int32_t GetSlowerIdOf(int32_t kind) const;
    // The speed and heading the last move step kept, and the last frame's input flags.
    static float GetLastMoveSpeed();
    static float GetLastMoveHeading();
    static int32_t GetLastInputFlags();

    // ---- The fall.
    // Forced switch to the fall kind; when it is then current it starts from its first
    // stage with the two animations (the loop, then the end) and returns afterwards to the
    // basic kind this controller was entered from (sneak for any other). The fall kind.
    CMovementController* EnterFall(const char* loopName, const char* endName);
    // What the fall kind does with EnterFall's animations and return id; nothing in the
    // other kinds.
    virtual void PrepareFall(const char* loopName, const char* endName, int32_t returnId)
    {
        (void)loopName;
        (void)endName;
        (void)returnId;
    }

    // ---- Calls into the owner.
    // "BlockInventory" (true) or "UnBlockInventory" (false) on the owner.
    void BlockInventory(bool block);
    // The owner's current weapon action: asked to change to the action of the id (nothing
    // without one), tested for an id, and itself.
    void ChangeWeaponAction(int32_t actionId, bool force);
    bool TestWeaponAction(int32_t actionId) const;
    CWeaponAction* GetWeaponAction() const;
    // Under the free weapon action: the idle aim is held while the current weapon's
    // idle-targeting time runs (true), else ended (false). False under any other action.
    bool UpdateIdleTargeting();
    // While the owner throws (actions 5 and 6): the throw kind its lower body plays (54..59),
    // else the one its upper body plays (55 or 58); 0 otherwise.
    int32_t GetIdleAnimationId() const;
    // The time in seconds of the named event, or of "!CAMERA", in the animation the owner
    // picks for the kind with its weapon set; 0 when there is none.
    float GetAnimationEventTime(const char* eventName, int32_t animationKind) const;
    float GetCameraEventTime(int32_t animationKind) const;
    // The speed the animation the owner picks for the kind moves it at: the clip's
    // distance over its length (0 without a slot or length).
    float GetAnimationMoveSpeed(int32_t animationKind) const;
    // Starts an animation kind on the owner's channels of the mask with the animation
    // system's own blend times, the owner's weapon set and weight 1; its length (0 without
    // owner).
    float PlayActionAnimation(int32_t mask, int32_t animationKind, uint32_t flags) const;
    // The idle aiming pose of a standing owner: starts with the blend time, ends (stopping
    // its animations, telling the scripts when asked).
    void MarkIdleTargeting(float blend);
    void StopIdleTargeting(bool stopChannels, bool notify);
    static bool IsIdleTargetingOn();
    // Whether the owner faces an obstacle within 10 units (a wall or an object of template
    // kind 5 or 6) along its facing, seen from its marker 5.
    bool IsObstacleAhead() const;

    // The weapon-input flag: while the current controller has it set the player's action
    // input reaches the current weapon action.
    bool AcceptsWeaponInput() const { return enabledFlag != 0; }

    // ---- Saved in "mv_C", in this order.
    uint8_t reserved0 = 0;
    // While set, every switch away is refused.
    uint8_t switchLocked = 0;
    // The speed wheel's neighbours (0: none).
    int32_t fasterId = 0;
    int32_t slowerId = 0;
    // 1: an unforced switch away is allowed.
    uint8_t canLeave = 1;
    // The weapon-input flag (see AcceptsWeaponInput).
    uint8_t enabledFlag = 1;
    CGameTime stateTime;
    // Nonzero: entering clears canLeave.
    int32_t locksOnEnter = 0;
    int32_t reserved28 = 0;
    CGameTime phaseStart;
    CGameTime phaseEnd;
    // 0 entering, 1 main, 2 leaving.
    int32_t phase = 0;
    int32_t kindMarker = 0;
    // The animation kind last chosen (0: none).
    int32_t animationId = 0;
    // 0 none, 1 forward, 2 back, 3 left, 4 right, 5..8 the diagonals.
    int32_t directionKind = 0;
    int32_t reserved64 = 0;
    // The movement vector the character hands over each frame.
    CVector3 desiredMove{0.0f, 0.0f, 0.0f};
    // While set on the current controller, the player control in the first-person camera
    // leaves the heading alone (the controller turns the character itself).
    uint8_t headingHold = 0;
    float noiseMultiplier = 1.0f;
    // Cleared on the controller a switch leaves.
    uint8_t activeFlag = 0;
    int32_t subState = 0;

    // ---- Not saved.
    CWeightFader speedFader;
    // The character that owns the controller (null only in a search key).
    CBaseCharacterObject* owner = nullptr;
    // 1: entering raises "RequestCamera" with the name.
    uint8_t requestCamera = 1;
    // The id of the controller that was current before this one became current ("Prev").
    int32_t previousId = 0;
    // The kind's name, a static string; also the camera name sent with "RequestCamera".
    const char* name = "";
    int32_t id = 0;

protected:
    // A refused switch; a locked player block remembers the id it was asked for.
    virtual void OnSwitchRefused(int32_t requestedId) { (void)requestedId; }
};

// Tells code that raised a script event whether its controller is still there: a handler may
// delete the character (its controllers go with it) or only its controllers (a game stop, a
// savegame load). The controller is held through a self-clearing link.
class CControllerWatch
{
public:
    explicit CControllerWatch(CMovementController& controller)
        : m_character(controller.owner), m_controller(&controller)
    {
    }
    // The controller, and with it its character, is still there.
    bool Intact() const { return m_character != nullptr && m_controller.Get() != nullptr; }
    // And it is still the character's current controller.
    bool StillCurrent() const;
    CBaseCharacterObject* Character() const { return m_character; }

private:
    CBaseCharacterObject* m_character;
    TLinkPointer<CMovementController> m_controller;
};
