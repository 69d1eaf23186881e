// CBaseCharacterObject: the scene object of every character, the player character and the
// NPCs: an animated mesh (through CSceneCharacter, which keeps what the world model needs)
// with the two character lists, the player's movement controllers and weapon actions, the
// current weapon and the items in its hands, the two animation channels and the mimicry, the
// senses, and the per-frame update that drives its script.
//
// The class is one, its operations are spread by theme:
//   BaseCharacterObject.cpp      life cycle, lists, per-frame update, cutscene hooks
//   CharacterControllers.cpp     movement controllers, weapon actions, physics contacts
//   CharacterItems.cpp           current weapon, held items, barrel and hand mounts
//   CharacterAnimation.cpp       animation channels, mimicry, feet, drawing
//   CharacterSenses.cpp          eyes, visibility, action spheres, noise and hits
//   CharacterCutscenes.cpp       cutscene hooks, dialogs, death and speech
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "scene/SceneCharacter.h"

#include <memory>
#include <vector>

#include <cfloat>
#include <cstdint>

class CBaseCharacterTemplate;
class CCharacterMimicry;
class CCollisionSurface;
class CMovementController;
class CWeaponAction;
template <typename T> class CDynArray;
class CWeaponObject;

// The surface or object a character touched last, for the ladder, wall and fence entries.
// The reference clears itself when the object is deleted.
class CLadderAndWallContact
{
public:
    // A surface is set, or the referenced object exists and has a physics body.
    bool HasContact() const;
    // The surface's wall bit; without a surface, an object with a body whose template has
    // Is_Wall set.
    bool IsWall() const;
    // No surface, and an object with a body whose template has Is_Fence (Is_Ladder) set.
    bool IsFence() const;
    bool IsLadder() const;
    // Unlinks the reference and clears the record.
    void Reset();

    CGameTime Time = CGameTime::ZERO;
    // The last entry test for this contact succeeded.
    bool Usable = false;
    const CCollisionSurface* Surface = nullptr;
    CObjectPointer Object;
};

// A foot the character plants on the ground: its model matrix, its ground matrix (in the
// character's space) and whether it stands on something.
struct CFootPlacement
{
    Matrix ModelMatrix;
    Matrix GroundMatrix;
    bool Planted = false;
};

// Called with the character just before it is drawn.
class ICharacterRenderHook
{
public:
    virtual ~ICharacterRenderHook() = default;
    virtual void OnRender(class CBaseCharacterObject* character) = 0;
};

class CBaseCharacterObject : public CSceneCharacter
{
public:
    CBaseCharacterObject();
    ~CBaseCharacterObject() override;

    const char* GetClassName() const override { return "CBaseCharacterObject"; }
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBaseCharacterObject)); }
    // The template as a character template; null for a template of another class.
    CBaseCharacterTemplate* GetCharacterTemplate() const;

    // ==== Life cycle, the character lists and the per-frame update (BaseCharacterObject.cpp)

    // Joins (true) or leaves the PlayerCharacters list; the class becomes "+#PC;-NPC" or
    // "-#PC;+NPC".
    virtual void SetPlayerCharacter(bool player);
    // The NPC's per-frame step after its "GameUpdate" handler (the AI's; nothing yet).
    virtual void UpdateNPC() {}

    // ==== Cutscenes, dialogs, death and speech (CharacterCutscenes.cpp) ====================

    // Stores the position and rotation the character has when a cutscene takes the scene.
    void RememberCutsceneStart();
    // The script events "OnCutsceneBegin" and "OnCutsceneEnd", with what a cutscene changes
    // of the player character and of NPCs around them.
    virtual void OnCutsceneBegin();
    virtual void OnCutsceneEnd();
    // The game cutscene marks the characters it moves.
    void SetInCutscene(bool inCutscene) { InCutscene = inCutscene ? 1 : 0; }
    bool IsInCutscene() const { return InCutscene != 0; }

    // ==== Movement controllers, weapon actions and physics contacts ======================
    // (CharacterControllers.cpp)

    // The player character's 26 movement controllers and 9 weapon actions; nothing for NPCs.
    void CreateMovementControllers();
    void CreateWeaponActions();
    // The floor material of the character's sound stub, as contacts set it (255: none).
    void SetFloorMaterial(uint8_t material);

    // ==== Weapons and held items (CharacterItems.cpp) ======================================

    // The weapon the character holds; null without one (or once it was deleted).
    CWeaponObject* GetCurrentWeapon() const;
    // Switches the current weapon, at once or (deferred) through the weapon actions.
    virtual void SetCurrentWeapon(CWeaponObject* weapon, bool deferred = false);
    // The "Category" of the current weapon's template: the weapon animation set; 0 without.
    int32_t GetWeaponAnimationSet() const;
    // The first child weapon whose template's "Category" is the value.
    CWeaponObject* FindWeaponByCategory(int32_t category) const;

    // ==== Animation channels, mimicry and drawing (CharacterAnimation.cpp) =================

    // Channel masks: channel 0 (the upper body) is 1, channel 1 (the lower body) 2.
    static constexpr int32_t kUpperBodyMask = 1;
    static constexpr int32_t kLowerBodyMask = 2;
    // Animation kinds run 0..kAnimationKindCount-1; 0 and 72 are idle kinds.
    static constexpr int32_t kAnimationKindCount = 242;

    // A random animation of a kind (0..241) on the channels of the mask (1 upper body,
    // 2 lower body); the longest length started, 0 when nothing played. Set -1 is the
    // current weapon's animation set; start null is now. Flag 2 keeps a channel that
    // already plays the kind; the legs keep their phase from one movement kind to another.
    virtual float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t key, int32_t set,
                                    const CGameTime* start, float timeOffset, float speed,
                                    float interpolationTime, float releaseTime);
    // The Time of a random slot of the kind for the current set; 0 when none.
    virtual float GetAnimationTimeByUniid(int32_t kind);
    // A random slot of the kind's mapping for the set (-1: the current set); -1 when none.
    int32_t PickAnimation(int32_t kind, int32_t set) const;
    // The mixer node a channel mask plays on: with a BodyDown bone, "BodyDown" for the lower
    // body, else "BodyUp" for the upper body, else "root"; without one always "root".
    const char* GetChannelNodeName(int32_t mask) const;
    static const char* ChannelNodeName(const CBaseCharacterTemplate* characterTemplate, int32_t mask);
    const char* GetAnimationNodeName(int32_t nodeKind, uint32_t flags) const override
    {
        (void)flags;
        return GetChannelNodeName(nodeKind);
    }
    // By name as a mesh object plays it, then both channels (only the upper one with flag
    // 0x20) forget their kind; without a name, kind 0 on the lower body.
    float StartAnimationByName(const char* slotName, uint32_t flags, int32_t extra,
                               const CGameTime* startTime, float timeScale, float startOffset,
                               float fadeInTime, float releaseTime) override;
    // As a mesh object plays a slot; a slot on the lower body also sets the speed and the
    // direction it moves the character at.
    float StartAnimationBySlot(int32_t slotIndex, const CGameTime& startTime, uint32_t flags, int32_t nameId,
                               int32_t nodeKind, int32_t extra, float timeScale, float startOffset,
                               float fadeInTime, float releaseTime) override;
    // "BodyDown", "BodyUp", "Head" and "JawsDown" on the template's bones, in this order.
    void CreateAnimationNodes() override;
    // The node's animations go, and so do the channels' slots and kinds.
    using CMeshObject::ResetAnimations;
    void ResetAnimations(const char* nodeName) override;
    // The upper channel plays an idle kind (0 or 72), and so does the lower one unless only
    // the upper body is asked about.
    bool IsIdleAnimation(bool upperOnly = false) const;
    // The upper channel plays a kind, and so does the lower one unless only the upper body
    // is asked about.
    bool IsSystemAnimation(bool upperOnly = false) const;
    // Kinds 1..16 and 73..80.
    static bool IsMovementKind(int32_t kind);
    // The kind moves in direction d (1..8): d, d + 8 or d + 72.
    static bool IsDirectionKind(int32_t direction, int32_t kind);
    // The upper channel plays 17, 18, 81 or 82, and so does the lower one unless only the
    // upper body is asked about.
    bool IsKind17GroupPlaying(bool upperOnly) const;

    // The facial mimicry of a name at a weight, with a pose name (null: the name).
    void ChangeMimicry(const char* name, float weight, const char* poseName);
    // Before drawing: the jaw and mouth follow the speech sound's amplitude.
    virtual void UpdateMimicry();
    // Back to no mimicry at the template's weight.
    void ResetMimicry();
    // The procedural jaw animation at a weight.
    void StartJawAnimation(float weight);

    // Plants each foot the template knows on what lies under it, in the character's space.
    virtual void UpdateFeetPlacement();
    // The mesh version, then BeingMatrix follows the template's Being bone.
    void OnAfterAnimationUpdate() override;
    // Before the pose is evaluated: the aim is smoothed (unless a doll moves the body), then
    // the render hook runs.
    void OnBeforeAnimationUpdate() override;
    // A clip animation that started joins the blended aiming pose.
    void OnAnimationStarted(CAnimationChannel* channel) override;
    // The aim's per-frame smoothing (the aiming code's; nothing yet).
    virtual void UpdateAimSmoothing() {}
    // Makes the blended aiming table when it is missing (the aiming code's; none yet).
    virtual void EnsureBlendedAnimationTable() {}
    // The template's MeshScale, at least 0.1; the skeleton is posed at this scale.
    float GetMeshScale() const;
    float GetAnimationScale() const override { return GetMeshScale(); }
    // A character turns about the vertical axis only: (x, y, z) becomes (0, y, 0), after a
    // z of 180 is turned the other way round.
    void SetRotation(const CVector3& rotation) override;
    void SetRotation(float x, float y, float z) override { SetRotation(CVector3(x, y, z)); }
    // Moves the character to where its Being bone has carried the body, optionally at its
    // own height, and puts the lower body's animations back under it.
    void TeleportToBeingPosition(bool keepHeight = true);

    // Drawing: the draw filter hides NPCs (bit 0) and player characters (bit 1).
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    // A player character is not drawn while the active camera looks from inside it.
    bool IsVisibleForCamera() const;
    // Mimicry first, then the mesh; the origin cross and the frame's statistics.
    void Render(int32_t passKind, int32_t flags) override;
    // The mesh's shadow pieces at factor x ShadowBlendMult, then both hand items'.
    void UpdateRenderAlpha(bool withFade, float factor) override;
    // The Globals' shadow blend distances; a body in doll use fades later as time goes on.
    float GetShadowDistanceFade(float distance) const override;
    // The Globals' shadow texture size for NPCs or for player characters.
    int32_t GetShadowTextureSize() const override;
    // The Game debug settings' views of the character: action spheres, lines of sight and
    // its path. Nothing for a dead character.
    void DrawDebug();

    // ==== Senses and spatial queries (CharacterSenses.cpp) =================================

    // Action range of a kind: 0 the larger of the Globals group's
    // Character_early_collision_radius and the template's Action_range_0, 1 Action_range_1,
    // 2 Visibility_range times the visibility multiplier; other kinds 0.
    virtual float GetActionRange(int32_t kind);
    // Fills the action-sphere list with the objects around the character of a kind
    // (0: colliding meshes that count for actions; 1: items lying in the scene) nearer than
    // range; answers the count.
    virtual int32_t FillActionSphereList(int32_t kind, float range);
    // An entry of the list (null outside it).
    CBaseObject* GetObjectFromActionShere(int32_t index) const;
    void ResetActionSphereList() { ActionSphereList.clear(); }

    // ==== Physics step hooks ===============================================================
    // The physics world's hooks: the controlled character's own step, and every character's
    // work after a step.
    virtual void PhysicsStep() {}
    virtual void PostPhysicsStep(bool anotherStepFollows) { (void)anotherStepFollows; }
    // Points the physics world's step hooks at the controlled character (null: none) and
    // the manager's character list; script calls the hooks make wait until the step ends.
    static void InstallStepHooks(CBaseCharacterObject* controlled);
    // The character landed after a fall of `height`: "OnHitGround" with the height, queued
    // while a physics step runs.
    void RaiseHitGround(float height);
    // The character touches a surface of environment material `material`: its sound stub
    // (when it has one) takes the material's sound material from the table when that is 0
    // or more, else the material itself; -1 for 255 (none) or a material outside the table.
    // Returns the value stored (or that would have been).
    int32_t SetSurfaceMaterial(int32_t material, const int32_t* soundMaterials, int32_t tableSize);

    // ==== Player control and camera ========================================================
    // A player character only: the frame's movement input (direction vector, two angles in
    // degrees, direction and action flags) goes to its movement handling.
    virtual void ControlPlayerMovement(const CVector3& direction, float firstAngle, float secondAngle,
                                       int32_t flags);
    // Unless the current movement controller is of kind 11, the frame's action code goes to
    // the character's current action.
    virtual void ControlPlayerAction(int32_t code);
    // True when the current movement controller has that kind id.
    bool TestMovementCtrl(int32_t kind) const;
    // The point the game camera aims at: while the physics body is active the centre of the
    // character's own box carried by its render matrix, otherwise its world position; raised
    // 20 units in y.
    virtual CVector3 GetCameraTargetPoint();
    // The objects the camera's rays look through: the character and its descendants.
    virtual void GetObjectsInRadius(float radius, CDynArray<void*>& out);
    // The script handlers "OnTargettedByPlayer" and "OnNoLongerTargettedByPlayer".
    void OnTargettedByPlayer();
    void OnNoLongerTargettedByPlayer();
    // Whether the current movement controller refuses the object as the character's focus
    // object; without a controller nothing is refused.
    virtual bool RefusesFocusObject(CBaseObject* object) const
    {
        (void)object;
        return false;
    }

    // ==== Members, in the order of the character's saved block ============================
    uint8_t reservedBytes[3] = {0, 0, 0};
    // Factor on the render alpha of the character and both hand items.
    float ShadowBlendMult = 1.0f;
    // (Dead and Deaf are kept by CSceneCharacter.)
    uint8_t InfiniteAmmo = 0;
    int32_t MovementMode = 5;
    // Speed and "Direction" of the animation last started on the lower-body channel.
    float LowerBodyAnimSpeed = 0.0f;
    float LowerBodyAnimDirection = 0.0f;
    // Multiplies every noise range the character makes.
    float NoiseRangeMultiplier = 1.0f;
    // Slot and kind (0..241) last started by kind on channel 0 (upper body) and 1 (lower
    // body); -1: none or an animation named by a script.
    int32_t ChannelAnimSlot[2] = {-1, -1};
    int32_t ChannelAnimKind[2] = {-1, -1};
    // Reset together with the channel members.
    int32_t ChannelWords[2] = {0, 0};
    uint8_t reservedBlock[12] = {};
    // NPC movement timing.
    CGameTime MoveStartTime = CGameTime::ZERO;
    CGameTime AnimationBlockerEnd = CGameTime::ZERO;
    // The next perception scan.
    CGameTime NextVisibilityCheckTime = CGameTime::ZERO;
    // The next line-of-sight test of an attack.
    CGameTime NextAttackLOSTime = CGameTime::ZERO;
    uint8_t UseAlternateAimPoint = 0;
    uint8_t NoIdleAnim = 0;
    // Suppresses the close-combat hit reaction.
    uint8_t NoHitAnim = 0;
    // The side the perception scan probes.
    int8_t PeekSide = 0;
    int8_t NextPeekSide = 0;
    float StoredMovementSpeed = 0.0f;
    int32_t NPCAction = 0;
    CGameTime NPCActionStart = CGameTime::ZERO;
    CGameTime NPCActionEnd = CGameTime::MAX_TIME;
    CGameTime NPCActionEventTime = CGameTime::MAX_TIME;
    CGameTime AttackEndTime = CGameTime::ZERO;
    CGameTime ShootingEndTime = CGameTime::ZERO;
    // When the last own noise was propagated, and its range.
    CGameTime LastNoiseTime = CGameTime::ZERO;
    CGameTime LastVelocityTime = CGameTime::ZERO;
    CVector3 LastVelocity{0.0f, 0.0f, 0.0f};
    // Where the character stood at the last progress mark.
    CVector3 ProgressMark{0.0f, 0.0f, 0.0f};
    // Bit 3 close-combat mode, bit 4 avoiding the player's collision; bits 0, 1 and 5 the AI's.
    static constexpr uint8_t kCloseCombatMode = 0x08;
    static constexpr uint8_t kAvoidingPlayerCollision = 0x10;
    uint8_t CharacterFlags = kAvoidingPlayerCollision;
    float NPCActionDuration = 0.0f;
    CGameTime AvoidanceTime = CGameTime::ZERO;
    CGameTime NPCAvoidedTime = CGameTime::ZERO;
    CVector3 AvoidanceDirection{0.0f, 0.0f, 0.0f};
    CVector3 MovementDir{0.0f, 0.0f, 0.0f};
    CVector3 SeekTarget{0.0f, 0.0f, 0.0f};
    // Movement applied in the physics step when no controller is active; also the movement
    // input handed over last.
    CVector3 DesiredMovement{0.0f, 0.0f, 0.0f};
    // Bit 0 on the ground, bit 1 stopped, bit 2 falling.
    static constexpr uint8_t kOnGround = 0x01;
    static constexpr uint8_t kStopped = 0x02;
    static constexpr uint8_t kFalling = 0x04;
    uint8_t MotionFlags = 0;
    CVector3 FallStart{0.0f, 0.0f, 0.0f};
    CVector3 BodyTargetVelocity{0.0f, 0.0f, 0.0f};
    // The last contact normal that points up.
    CVector3 GroundNormal{0.0f, 0.0f, 0.0f};
    // The velocity of the moving body the character stands on.
    CVector3 CarrierVelocity{0.0f, 0.0f, 0.0f};
    CVector3 AlignStartOffset{0.0f, 0.0f, 0.0f};
    CVector3 AlignEndOffset{0.0f, 0.0f, 0.0f};
    float AlignStartYaw = 0.0f;
    float AlignTargetYaw = 0.0f;
    uint8_t AlignFlags = 0;
    float LastNoiseRange = 0.0f;
    // Offsets (left, up, forward) of the line-of-sight end point and start (eye) point.
    CVector3 LOSEndDisplacement{0.0f, 0.0f, 0.0f};
    CVector3 LOSStartDisplacement{0.0f, 0.0f, 0.0f};
    // Multiplies the template's Visibility_range.
    float VisibilityRangeMultiplier = 1.0f;
    int32_t AIState = 0;
    CVector3 PathTarget{0.0f, 0.0f, 0.0f};
    int32_t PathfinderStatus = 0;
    int32_t PathRequestParam1 = 0;
    int32_t PathRequestParam2 = 0;
    // The current collision height and width in tiles of 5 units.
    float CollisionHeightTiles = 4.0f;
    float CollisionWidthTiles = 3.0f;
    // While clear, the character's active doll refuses contacts with other characters.
    uint8_t DollContactAllowed = 1;
    uint8_t AutoDisableCharacterDoll = 1;
    CGameTime WallInTime = CGameTime::ZERO;
    CLadderAndWallContact Contact;
    CObjectPointer CurrentWeapon;
    CObjectPointer LeftHandItem;
    CObjectPointer RightHandItem;
    CObjectPointer ShieldObject;
    CObjectPointer NPCActionObject;
    CFootPlacement FeetPlacement[2];
    // The current matrix of the template's Being bone.
    Matrix BeingMatrix;
    CMovementController* CurrentMovementController = nullptr;
    CWeaponAction* CurrentWeaponAction = nullptr;
    // Owned, sorted by id.
    std::vector<std::unique_ptr<CMovementController>> MovementControllers;
    std::vector<std::unique_ptr<CWeaponAction>> WeaponActions;
    // Facial mimicry, made on demand.
    std::unique_ptr<CCharacterMimicry> Mimicry;
    CVector3 CutsceneStartPosition{0.0f, 0.0f, 0.0f};
    CVector3 CutsceneStartRotation{0.0f, 0.0f, 0.0f};
    std::vector<CBaseObject*> ActionSphereList;
    // Bit 0: the object's class holds "CutsceneOnly" (no part in play); bit 1: the
    // character stays active during cutscenes.
    static constexpr uint8_t kCutsceneOnly = 0x01;
    static constexpr uint8_t kActiveInCutscenes = 0x02;
    uint8_t CutsceneFlags = 0;
    ICharacterRenderHook* RenderHook = nullptr;

    // ---- Not saved: the frame's input and the camera's and targetter's state.
    int32_t MovementInputFlags = 0;
    int32_t ActionInput = 0;
    // Camera values: the distance the third-person camera's forward and back distances reach
    // at most, the exemption from fading when the camera comes close, and the fade state
    // (cleared when the camera settings change whether colliding objects are blended).
    float CameraDistanceLimit = FLT_MAX;
    uint8_t CameraFadeExempt = 0;
    uint8_t CameraFadeState = 0;
    uint8_t InCutscene = 0;
    // The animations the character last chose for its body and its upper body (-1: none);
    // a cutscene that takes the character as an actor makes it choose afresh.
    int32_t RememberedAnimations[2] = {-1, -1};
    // Set while the player's automatic targeting must pass the character over.
    uint8_t targetingExcluded = 0;
};

// The character a list link or path-queue entry of the world model points at: every scene
// character is a CBaseCharacterObject (null stays null).
inline CBaseCharacterObject* AsBaseCharacter(CSceneCharacter* character)
{
    return static_cast<CBaseCharacterObject*>(character);
}
inline const CBaseCharacterObject* AsBaseCharacter(const CSceneCharacter* character)
{
    return static_cast<const CBaseCharacterObject*>(character);
}
