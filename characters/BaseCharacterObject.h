// CBaseCharacterObject: the scene object of every character, the player character and the
// NPCs: an animated mesh (through CSceneCharacter, which keeps what the world model needs)
// with the two character lists, the player's movement controllers and weapon actions, the
// current weapon and the items in its hands, the two animation channels and the mimicry, the
// senses, and the per-frame update that drives its script.
//
// The class is one, its operations are spread by theme:
//   BaseCharacterObject.cpp      life cycle, lists, per-frame update, cutscene hooks
//   CharacterControllers.cpp     movement controllers, physics step hooks
//   weapons/WeaponActions.cpp    the player character's weapon actions
//   CharacterContacts.cpp        physics contacts, ground, floor material, carrier
//   CharacterItems.cpp           current weapon, held items, barrel and hand mounts
//   CharacterAnimation.cpp       animation channels, mimicry, feet, drawing
//   CharacterSenses.cpp          eyes, visibility, action spheres, noise and hits
//   CharacterCutscenes.cpp       cutscene hooks, dialogs, death and speech
//   CharacterSpecialMovement.cpp player input, special contacts, landing
//   CharacterLadder.cpp          ladder entry
//   CharacterWallFence.cpp       wall and fence entry
//   CharacterMovementRequests.cpp movement modes and special-mode requests
//   CharacterActionRequests.cpp  tunnels, throwing, placing and attack requests
//   CharacterAiming.cpp          aiming and the blended targetting animations
//   CharacterFlying.cpp          flying parameters and the body velocity hand-over
//   CharacterPersistence.cpp     savegame chunks
//   CharacterSteering.cpp        NPC steering, turning and collision avoidance
//   CharacterPathQueries.cpp     NPC path queries
//   CharacterPerception.cpp      NPC perception and the per-frame AI step
//   CharacterNPCActions.cpp      NPC actions and the attack flow
#pragma once

#include "characters/CharacterAiming.h"
#include "characters/CharacterFlying.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/SceneCharacter.h"
#include "scene/ObjectLink.h"

#include <memory>
#include <vector>

#include <cfloat>
#include <cstdint>

class CBaseCharacterTemplate;
class CBoundingBox;
class CCharacterMimicry;
class CCollisionBody;
struct CCollisionContacts;
struct CCollisionProxy;
class CItemObject;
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
    // The static collision body touched (its BODY_WALL flag marks a wall).
    const CCollisionBody* Surface = nullptr;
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

    // The character's list has no entries of its own and continues with the mesh object's.
    const CPropertyList* GetPropertyList() const override;
    // The scale stays (1, 1, 1). The character's own matrices first, then its children
    // (both flags set): all of them in order, or while the game runs from the last back to
    // the first item, which its hand mounts place instead.
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    // The mesh object's naming, then the Characters list; a player template's character
    // keeps its doll (AutoDisableCharacterDoll false).
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // Characters never change parent.
    void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal) override;
    // The scene object's teleport, then the character is no longer stopped; the first
    // player character takes the player's own camera along.
    void Teleport(const CVector3& position, const CVector3& rotation) override;
    void Teleport3(const CVector3& position, const CVector3& rotation, bool flag) override;
    // On success both channels forget their slot and kind.
    bool ChangeTemplate(const char* templateName) override;
    // (0, yaw, 0): the yaw of the world matrix's facing row, in degrees.
    void GetRotationCopy(CVector3& rotation) const override;
    // A player character refuses to be disabled (it only plays its default animation). A
    // character enabled again joins the Characters list; a disabled one leaves it, drops
    // its weapon and sends its hand items to the backpack.
    bool TotalDisable(bool disable, bool downTree) override;
    bool NeedsUpdate() override { return true; }
    // Pass 0: reset, wall paths, the lists (kept characters re-filed at the end of
    // PlayerCharacters), contact, the player's controllers and weapon actions. Pass 1: the
    // default animation.
    bool GameStart(const CGameTime& time, int32_t pass, bool kept) override;
    // The controllers and weapon actions go and the lists are left; a player character
    // stays marked as one, so that a kept start files it again.
    void GameStop() override;
    // Then refreshes whether the class holds "CutsceneOnly".
    void PrecacheRenderData(const CGameTime& time) override;
    // A body of kind 9, when the character has none.
    void CreatePhysics(bool argument) override;
    // A character always selects its own lights.
    bool TracksAmbientZones() const override { return true; }
    // The shield object when the character has one.
    CMeshObject* GetLightmapSubject() override;
    // The state play starts from (run by the constructor, the destructor and pass 0).
    void ResetState() override;
    // Nothing for a dead, cutscene-only or not updated character; during a cutscene only the
    // body's yaw is held; otherwise the player's targetter and aim, "GameUpdate", and the
    // NPC step.
    void GameUpdate(bool cutsceneActive, const CObjectLink& self) override;
    using CSceneCharacter::GameUpdate;
    // Drops every reference the character keeps to the object.
    void OnObjectDeleted(CBaseObject* object) override;

    // Joins (true) or leaves the PlayerCharacters list; the class becomes "+#PC;-NPC" or
    // "-#PC;+NPC".
    virtual void SetPlayerCharacter(bool player);
    // The player's per-frame aim at the targetter's point (CharacterAiming.cpp).
    virtual void UpdatePlayerAim();
    // Frees the blended aiming table (CharacterAiming.cpp).
    virtual void FreeBlendedAnimationTable();
    // Leaves flying mode and frees its block (CharacterFlying.cpp).
    virtual void DisableFlying();
    // The AI-map numbers of the scene's wall paths, each once (CharacterPathQueries.cpp).
    void CollectWallPaths();
    // The body kind a character asks for (no body factory makes one of it).
    static constexpr int32_t kCharacterBodyKind = 9;
    // The default animation: the nameless animation request, kind 0 on the lower body.
    void PlayDefaultAnimation();
    // After either teleport: no longer stopped, and the player's own camera follows the
    // first player character.
    void AfterTeleport();
    // Off the Characters list, with an empty action-sphere list: deletions reach only the
    // listed characters' lists.
    void LeaveCharacters();

    bool ChangeAIState(int32_t state)
    {
        AIState = state;
        return true;
    }
    int32_t GetAIState() const { return AIState; }
    void SetDeaf(bool deaf) { Deaf = deaf ? 1 : 0; }
    bool IsOnGround() const { return (MotionFlags & kOnGround) != 0; }
    bool IsAutoDisableCharacterDoll() const { return AutoDisableCharacterDoll != 0; }
    void SetAutoDisableCharacterDoll(bool on) { AutoDisableCharacterDoll = on ? 1 : 0; }
    bool IsCloseCombatMode() const { return (CharacterFlags & kCloseCombatMode) != 0; }
    bool IsAvoidingPlayerCollision() const { return (CharacterFlags & kAvoidingPlayerCollision) != 0; }
    void SetAvoidingPlayerCollision(bool on)
    {
        CharacterFlags = on ? CharacterFlags | kAvoidingPlayerCollision
                            : CharacterFlags & static_cast<uint8_t>(~kAvoidingPlayerCollision);
    }
    void SetLOSEndDisplacement(const CVector3& offset) { LOSEndDisplacement = offset; }
    void SetLOSEndDisplacement(float x, float y, float z) { LOSEndDisplacement = CVector3(x, y, z); }
    const CVector3& GetLOSEndDisplacement() const { return LOSEndDisplacement; }
    void SetLOSStartDisplacement(const CVector3& offset) { LOSStartDisplacement = offset; }
    void SetLOSStartDisplacement(float x, float y, float z) { LOSStartDisplacement = CVector3(x, y, z); }
    const CVector3& GetLOSStartDisplacement() const { return LOSStartDisplacement; }
    void SetVisibilityRangeMultiplier(float multiplier) { VisibilityRangeMultiplier = multiplier; }
    float GetVisibilityRangeMultiplier() const { return VisibilityRangeMultiplier; }
    void SetShadowBlendMult(float factor) { ShadowBlendMult = factor; }
    // Controller mode, procedural rotation and the line-of-sight test boxes have no part in
    // this game: the calls are accepted and do nothing.
    bool IsControllerModeEnabled() const { return false; }
    void SwitchToControllerMode(bool enable) { (void)enable; }
    void SetProceduralRotation(int32_t bone, const CVector3& rotation) { (void)bone, (void)rotation; }
    void SetProceduralRotation(int32_t bone, float x, float y, float z)
    {
        (void)bone, (void)x, (void)y, (void)z;
    }
    void ActivateTestBoxesOnLOS(const CVector3& from, const CVector3& to) { (void)from, (void)to; }

    // ==== Cutscenes, dialogs, death and speech (CharacterCutscenes.cpp) ====================

    // Stores the position and rotation the character has when a cutscene takes the scene.
    void RememberCutsceneStart();
    // The script events "OnCutsceneBegin" and "OnCutsceneEnd", with what a cutscene changes
    // of the player character and of NPCs around them: at the begin the player drops its
    // weapon action, comes back fully visible, leaves a wall and stops aiming, and an NPC
    // drops its action; at the end the player comes back visible and its channels forget
    // the kinds they played.
    virtual void OnCutsceneBegin();
    virtual void OnCutsceneEnd();
    // After a cutscene, a player character with a current controller changes to the
    // movement mode (forced) and its lower body plays the stance of the mode: kind 72 for
    // sneaking, else kind 0.
    void OnPlayerCutsceneEnd(int32_t mode);
    // The game cutscene marks the characters it moves.
    void SetInCutscene(bool inCutscene) { InCutscene = inCutscene ? 1 : 0; }
    bool IsInCutscene() const { return InCutscene != 0; }
    // Marks the character dead (once) and stops the dialog it plays in.
    void SetDead();
    // Not dead and AIState 0: a character takes part in dialogs only then.
    bool CanStartDialog() const;
    // Starts the dialog cutscene `name` with the character as its owner; endScript (null
    // or empty: none) runs when it stops. The dialog's length in seconds, -1 when it could
    // not start.
    float BeginDialog(const char* name, const char* endScript, int32_t flags);
    // Stops the dialog the character plays in; false when it plays in none.
    bool EndDialog();
    bool IsDialogActive() const;
    // The current level of the character's speech (0 when silent or without a sound stub).
    float GetSpeechAmplitude() const;
    // Call points the aiming and the NPC actions complete: the targetting mode with an
    // animation name ("shoot", "shootsneak", "idle"; empty: none) and its blend time, and the
    // NPC's action with its duration (seconds).
    virtual void SetTargettingMode(const char* animationName, float time);
    virtual void SetNPCAction(int32_t action, float duration);
    // Switches the current controller to the mode's id, forced or not (basicOnly: modes
    // other than run, walk and sneak become sneak). Nothing without a current controller.
    virtual void ChangeMovementMode(int32_t mode, bool force, bool basicOnly);

    // ==== Movement controllers, weapon actions and physics contacts ======================
    // (CharacterControllers.cpp)

    // The player character's movement controllers and weapon actions; nothing for NPCs.
    void CreateMovementControllers();
    void CreateWeaponActions();
    // The controller of a kind id (binary search of the id-sorted list); null when none.
    CMovementController* FindMovementController(int32_t id) const;
    // The character's part of a physics step: nothing while its doll is in use; with a
    // current controller the shared movement state's step; else the flight step while it
    // flies, the desired movement otherwise.
    void ApplyMovementInPhysicsStep(float stepTime);
    // The character must stop moving: the current controller's stop hook, off the ground,
    // carried by nothing.
    virtual void StopMovementController();
    // The physics step's hook after PhysicsUpdateCallback: the current controller's.
    void OnPhysicsStep() override;
    // Flying (the flight parameters), the flight step and the hand-over of the desired
    // movement to the physics body (CharacterFlying.cpp).
    virtual bool IsFlying() const;
    virtual void FlyStep();
    virtual void ApplyDesiredMove(const CVector3& velocity);
    // The floor material of the character's sound stub, as contacts set it (255: none).
    void SetFloorMaterial(uint8_t material);

    // -- Weapon actions (weapons/WeaponActions.cpp) and physics contacts
    // (CharacterContacts.cpp).
    // The action of that id, found by bisection over WeaponActions; null when there is none.
    CWeaponAction* FindWeaponAction(int32_t id) const;
    // Contacts the physics world reports, the other side's proxy with the contact points;
    // the answer is whether the pair collides. A proxy of another owner kind is accepted
    // without further work.
    bool OnStaticContact(const CCollisionProxy& other, CCollisionContacts& points) override;
    bool OnObjectContact(const CCollisionProxy& other, CCollisionContacts& points) override;
    // The other side is a character: refused while its doll is in use, unless dolls may
    // touch characters; never changes OnGround.
    bool OnCharacterContact(const CCollisionProxy& other, CCollisionContacts& points);
    // Unless the fence controller is current or the character already stands: the
    // on-ground bit takes the value, and the landing report runs when it becomes set.
    void SetOnGround(bool onGround);
    void SetCarrierVelocity(const CVector3& velocity) { CarrierVelocity = velocity; }
    CVector3 GetCarrierVelocity() const { return CarrierVelocity; }
    // -- The special-contact bookkeeping the contacts call (CharacterSpecialMovement.cpp).
    // Whether contacts with the surface count.
    virtual bool AcceptsContactSurface(const CCollisionBody* surface) const;
    // Records the touched surface or object for the ladder, wall and fence entries.
    virtual void SetContactPrimitive(const CCollisionBody* surface);
    virtual void SetContactObject(CBaseObject* object);
    // The landing report, when the character comes to stand.
    virtual void OnLanded();

    // ==== Weapons and held items (CharacterItems.cpp) ======================================
    // Items are the character's children; the current weapon and the two hand items are
    // among them. Every operation that raises a script event re-checks what it holds
    // afterwards: the handlers may delete the items or the character.

    // The weapon the character holds; null without one (or once it was deleted).
    CWeaponObject* GetCurrentWeapon() const;
    // While the current weapon action draws a weapon, the weapon it is going to draw;
    // otherwise the current weapon.
    CWeaponObject* GetCurrentOrQueuedWeapon() const;
    // The first child that is a weapon whose template's weapon category is `category`;
    // null without one.
    CWeaponObject* FindWeaponOfCategory(int32_t category) const;
    // Switches the current weapon. Deferred, a player character's current weapon action is
    // asked to draw or hide (it calls the immediate form when its animation gets there),
    // an NPC's draw goes through NPCDrawWeapon. Immediate: the old weapon goes to the
    // backpack and gets "OnDisable" over its hierarchy, the new one goes to the hand,
    // reloads when it holds no ammunition and gets "OnEnable" over its hierarchy; the
    // console reports the change. The same weapon again changes nothing.
    virtual void SetCurrentWeapon(CWeaponObject* weapon, bool deferred = false);
    // The items in the hands and the shield; null without one.
    CItemObject* GetLeftHandItem() const;
    CItemObject* GetRightHandItem() const;
    CMeshObject* GetShieldObject() const;
    void SetShieldObject(CMeshObject* shield);
    // The "Category" of the current weapon's template: the weapon animation set; 0 without.
    int32_t GetWeaponAnimationSet() const;
    // The "Weapon_type" of the current weapon's template; 0 without.
    int32_t GetCurrentWeaponType() const;
    // Sets or clears the close-combat bit of CharacterFlags; the current weapon, if any,
    // takes its close-combat mode from it.
    void SetCloseCombatMode(bool on);
    // The first child weapon made by the template, or whose template's "Category" is the
    // value.
    CWeaponObject* FindWeaponByTemplate(const CBaseTemplate* weaponTemplate) const;
    CWeaponObject* FindWeaponByCategory(int32_t category) const;
    // The item becomes the character's child with the held bit, in the backpack, and is
    // told of its holder (silently when forced). An item the character already has is
    // taken again only when forced. The time (seconds) is the caller's; taking does not
    // depend on it.
    void TakeItem(CItemObject* item, bool force = false, float time = -1.0f) override;
    // An item of the character goes to the backpack, stops being the current weapon,
    // leaves the character and lands `forward` ahead of it and `side` to its left, raised
    // by the Globals' Item_floating_height and turned with the character's yaw.
    void DropItem(CItemObject* item, float forward = 0.0f, float side = 0.0f);
    // As DropItem, but the item stays where it is, at scale 1.
    void DropItemInPlace(CItemObject* item);
    // The current weapon's barrel point and direction in the world while it is in its
    // hand; otherwise the line-of-sight start and the facing.
    CVector3 GetGunBarrelPosition();
    CVector3 GetGunBarrelDirection();
    // The world matrix of the current weapon's barrel (mount 3), tip (4) and head (5)
    // mounts through the holding hand; the character's world matrix without a weapon in a
    // hand.
    using CMeshObject::GunitoBarrello;
    void GunitoBarrello(Matrix& out) override;
    Matrix GetWeaponMount4Matrix() override;
    Matrix GetWeaponMount5Matrix() override;
    // The mounted objects, then the hand items placed on the hand mounts.
    void AlignChildObjectsToMountPositions() override;
    // The mesh object's boxes grown by the hand items' boxes placed where they are held.
    void GetRenderBoundingBox(CBoundingBox& box) override;
    void GetCullingBoundingBox(CBoundingBox& box) override;
    // What items ask of their character.
    void SetHandItem(int32_t hand, CBaseObject* item) override;
    void ClearHandItem(CBaseObject* item) override;
    void LetGoOfItem(CBaseObject* item) override;
    // The NPC's draw or put-away of a weapon as an action, the weapon changing at the
    // animation's weapon event; answers whether it started (CharacterNPCActions.cpp).
    virtual bool NPCDrawWeapon(CWeaponObject* weapon, const char* animation);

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
    float GetAnimationTimeByUniid(int32_t kind) override;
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
    // The aim's per-frame smoothing (CharacterAiming.cpp).
    virtual void UpdateAimSmoothing();
    // Makes the blended aiming table when it is missing (CharacterAiming.cpp).
    virtual void EnsureBlendedAnimationTable();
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

    // The eye: the position raised by Eyes_height (in collision-height tiles of 5 units),
    // moved by LOSStartDisplacement (left, up, forward) when that is set.
    void GetLOSStart(CVector3& point) override;
    // The point others look at: the own box's centre while the doll is active, otherwise
    // the position raised by Target_height and moved by LOSEndDisplacement.
    void GetLOSEnd(CVector3& point) override;
    // The point the targetter aims at: the head mount for an NPC (or when forced), else the
    // barrel mount, else GetCenterUsingMarkers.
    void GetTargeterPoint(CVector3& point, int32_t animateFirst, int32_t force) override;
    // The own box's centre while there is no doll or the doll stands at the origin; else
    // the mean of the four frame markers.
    void GetCenterUsingMarkers(CVector3& point) override;
    // Whether the character sees the target: nearer than the visibility range, inside the
    // field of view around the head's facing (which narrows with distance), and, when
    // asked, with a clear line of sight. The offset moves the aim point in the target's own
    // directions. The outs (each optional) take the glass hit, the distance and the smoke
    // object on the way.
    bool IsInVisibleArea(CBaseObject* target, bool checkLineOfSight = true,
                         const CVector3& offset = CVector3(0.0f, 0.0f, 0.0f), bool* hitGlass = nullptr,
                         float* distance = nullptr, CBaseObject** smokeObject = nullptr);
    // Action range of a kind: 0 the larger of the Globals group's
    // Character_early_collision_radius and the template's Action_range_0, 1 Action_range_1,
    // 2 Visibility_range times the visibility multiplier; other kinds 0.
    virtual float GetActionRange(int32_t kind);
    // The nearest living NPC among the objects of kind 0 within the action range of the kind.
    CBaseCharacterObject* GetNearestCharacterInActionRange(int32_t kind);
    // The objects around the character's box centre nearer than range, into the list
    // (emptied first): kind 0 the colliding physics-body meshes that count for actions
    // (characters, usable or noticeable objects, targetable or noticeable templates), kind 1
    // the items lying in the scene. Each object counts once; the object manager's temporary
    // list is left as it was. Answers the count.
    int32_t CollectNearbyObjects(int32_t kind, float range, std::vector<CBaseObject*>& list);
    // CollectNearbyObjects into the action-sphere list.
    virtual int32_t FillActionSphereList(int32_t kind, float range);
    // An entry of the list (null outside it).
    CBaseObject* GetObjectFromActionShere(int32_t index) const;
    void ResetActionSphereList() { ActionSphereList.clear(); }
    // The nearest flag within range of the character's box centre that lies inside the cone
    // (full angle in degrees) around the character's facing, faces along the direction at
    // least by minAlignment (a dot product), holds the class (null or "": any) and is nearer
    // than maxDistance to the reference point; null when none.
    class CFlagObject* GetNearestFlag(float range, const CVector3& direction, float minAlignment,
                                      const char* className, float coneAngle, const CVector3& reference,
                                      float maxDistance);
    // What the player's movement collides with around the character: the colliding
    // physics-body meshes of the grid squares within range, and the free-space map's static
    // entries there, each once (the entries' marks are cleared afterwards). Answers the
    // number added.
    struct CollisionShapeList
    {
        CDynArray<CBaseObject*> bodies;
        CDynArray<struct CCollisionProxy*> entries;
    };
    int32_t CollectCollisionShapes(float range, CollisionShapeList& shapes);
    // Whether the character has room at the point: nothing of the free-space map stands
    // there.
    bool Fits(const CVector3& point, int32_t flags = 0);
    bool Fits(float x, float y, float z, int32_t flags = 0);
    // Whether the character can walk straight to a point (from its position, or from a
    // start point): the physics world's free-way provider sweeps the capsule, ignoring the
    // character (and the first player character with includePlayer); without a provider the
    // way is never called free.
    bool IsFreeWay(const CVector3& to, int32_t flags = 0, float radius = 5.0f, float height = 20.0f,
                   bool includePlayer = false);
    bool IsFreeWay(const CVector3& from, const CVector3& to, int32_t flags = 0, float radius = 5.0f,
                   float height = 20.0f, bool includePlayer = false);
    // Noise scaled by NoiseRangeMultiplier. A repeated walking noise (kind 0) within half a
    // second that is not louder than the last one only tells the character's
    // "OnGenerateNoise" (with the range); every other noise reaches the characters around.
    void GenerateNoise(int32_t kind, const CVector3& position, float radius, bool nearestOnly) override;
    using CBaseObject::GenerateNoise;
    // The scene-object reaction ("OnHit", "OnHitObject"); then, unless a handler cleared the
    // object manager's script-return flag, a living character hit by a close-combat weapon
    // (with the hit flag) plays the hit animation of the attacker's side.
    void OnHit(void* hit, CBaseObject* attacker, CBaseObject* weapon, int32_t value, bool flag) override;
    // The close-combat hit reaction of a side (0 ahead, 1 behind, 2 right, 3 left).
    void PlayHitReaction(int32_t side, CBaseObject* weapon);
    // Whether a special movement mode (ladder, wall, fence and the like) holds the
    // character: a current controller other than run, walk and sneak; those play no hit
    // reaction (CharacterMovementRequests.cpp).
    virtual bool IsSpecialControllerMode() const;
    // The parameter t at which linePoint + t * lineDirection meets the plane; FLT_MAX for
    // a line parallel to the plane.
    static float IntersectLinePlane(const CVector3& planePoint, const CVector3& planeNormal,
                                    const CVector3& linePoint, const CVector3& lineDirection);

    // ==== Physics step hooks ===============================================================
    // Points the physics world's step hooks at the characters: the controlled character's
    // (the first on PlayerCharacters) physics-step hook, whose script calls wait until the
    // step ends; then, unless a cutscene plays, every character's movement (with a doll,
    // when another step follows) and its PhysicsUpdateCallback.
    static void InstallStepHooks();
    // The character landed after a fall of `height`: "OnHitGround" with the height, queued
    // while a physics step runs.
    void RaiseHitGround(float height);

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

    // ==== Player input and special contacts (CharacterSpecialMovement.cpp) =================
    // The ladder-reachable bit the movement input gains before it reaches the controller.
    static constexpr int32_t kLadderReachableInput = 0x80;
    // The contact checks and the hand-over of the direction and flags to the controller.
    void HandleMovementInput(const CVector3& direction, int32_t flags);
    // Under run, walk or sneak with a wall contact: the wall entry, acting.
    void WallOperate();
    // Re-evaluates whether the current contact is usable and arms the wall-in time.
    void CheckSpecialContact();
    // A script's entry into a special mode (4 ladder, 23 fence, 25 teleport, 26 SelectTarget,
    // 28 Pipes) without waiting for contact. Kind 4 answers false in every outcome and kind
    // 25 true whether or not the switch happened: scripts rely on both answers.
    bool ForceSpecialMovementMode(int32_t kind, CBaseObject* object);
    // Collision sizes count in tiles of this many units.
    static constexpr float kUnitsPerTile = 5.0f;
    // The standing height in units: the template's Y_tiles (its default without a
    // character template) in tiles.
    float GetStandingHeight() const;

    // ==== Ladder entry (CharacterLadder.cpp) ================================================
    // Whether the character stands and faces so that it can step onto the contact's ladder.
    bool LadderEntryTest(float maxAngle, float maxLength);
    // Under the ladder controller: the ladders bounding the climb and the no-top-exit flag.
    void SetTopAndBottomLadder(CMeshObject* top, CMeshObject* bottom, bool flag);

    // ==== Wall and fence entry (CharacterWallFence.cpp) =====================================
    // Whether the wall ahead (the contact's object or surface) is a face to stand against;
    // acting, also enters the wallwalk controller and moves the character out from the
    // face over 0.1 s. False when the switch to the wallwalk controller is refused.
    virtual bool WallEntry(bool testOnly);
    // Test only: whether a crossing of the touched fence may start. Acting: starts it and
    // answers false, which scripts rely on.
    virtual bool FenceEntry(bool testOnly);
    // The scripted entry over a named fence the character faces; true when the fence
    // controller was entered.
    bool ForcedFenceEntry(CBaseObject* fence);

    // ==== Movement modes and special-mode requests (CharacterMovementRequests.cpp) ==========
    // Switches the current controller (nothing without one). The controller of the id when
    // it is current afterwards; null when it is not, or when a handler of the switch deleted
    // the character (nothing of it may be touched then without a check).
    CMovementController* SwitchMovementController(int32_t id, bool force);
    // The current controller when it has the id and is of the kind; null otherwise.
    template <typename Kind> Kind* GetCurrentControllerAs(int32_t id) const
    {
        return TestMovementCtrl(id) ? dynamic_cast<Kind*>(CurrentMovementController) : nullptr;
    }
    // A current weapon action that has the id.
    bool TestActionCtrl(int32_t id) const;
    // The current controller's id; 0 without one.
    int32_t GetActualMovementMode() const;
    bool PlayerIsInWall() const;
    bool IsPlayerMoving() const;
    bool IsPlayerBlocked() const;
    bool IsPlayerInTunnel() const;
    bool IsPlayerLeanOut() const;
    bool isInGhostRunMode() const;
    // The script table holds a number under "EnergyAbsorbe".
    bool isInEnergyAbsorbeMode();
    // False while placing, silently killing or blocked; true without a controller.
    bool CanTeleportPlayer() const;
    // The current controller's answers; noticeable and not firing from cover without one.
    bool CanBeNoticed() const;
    bool IsCoverFireMode() const;
    void RequestRunMode();
    void RequestWalkMode();
    void RequestSneakMode(bool variant = false);
    void AdvanceMovementMode(int32_t step);
    void SetMovementModeNoiseMultiplier(int32_t id, float multiplier = 1.0f);
    // To the point in the mode's way of moving (1 run, 5 walk, 6 or 16 sneak), then to the
    // follow-up controller; the callback (null or empty: none) names the script function
    // told on arrival.
    void PlayerMoveToPoint(const CVector3& point, int32_t mode = 0, int32_t followUp = 12,
                           const char* callback = nullptr);
    // Holds the player still (the flag lets it look around) until PlayerUnBlock returns it
    // to where the block started from (walk when that is unknown).
    void PlayerBlock(bool flag = false);
    void PlayerUnBlock();
    void StartGhostRunMode();
    void StopGhostRunMode();
    void StartEnergyAbsorbeMode();
    void StopEnergyAbsorbeMode() {}
    void TakeHealthFromCharacter(CBaseCharacterObject* victim);
    void StopTakingHealth();
    // Switches to the silent kill; only a character victim is handed over (and dies). The
    // mode is an integer: the script glue turns a script number into one by the bindings'
    // rule (NaN 0, beyond the range saturated). The scripts' defaults are mode 0 and value
    // 500; the form with the victim alone passes mode 0 and value 10.
    void SilentKillNPC(CBaseObject* victim, int32_t mode, float value);
    void SilentKillNPC(CBaseObject* victim);
    void StopActualMovementController();
    bool OnTeleportPlayer();
    void ForceEndSelectTeleportPoints();
    void SetTeleportedObject(CBaseObject* object) { (void)object; }
    void SetPipeJumpRequest(bool request);
    void SetLeanParams(float a, float b, float c);
    void FillJumpParameters(float velocity, float gravity, float angle);
    void ResetProcBodyRotation() {}
    // "OnPlayerAction" with the name; nothing for null.
    void CallOnPlayerAction(const char* actionName);

    // ==== Tunnels, throwing, placing and attack requests (CharacterActionRequests.cpp) ======
    void RequestHitAttack(int32_t kind = 0);
    void RequestNormalAttack(int32_t kind = 0);
    void RequestThrowObject();
    void ThrowObject(CBaseObject* object, bool low = false);
    // With idle hands: under run, walk or sneak, or at a wall in one of the poses that
    // allow the action (the camera switch and placing also without a controller, placing
    // also on a fence).
    bool AllowThrowObject() const;
    bool CanSwitchToGoogleCamera() const;
    bool CanPlaceObject() const;
    // True when a placing controller took the object. At a wall or on a fence the controller
    // places it itself and the answer is false.
    bool PlaceObject(CBaseObject* object);
    // Any variant string, even empty, selects the long variant.
    void TunnelOperate(CBaseObject* tunnel, const char* variant = nullptr);
    // A player character's weapon action changes to reload (the arguments play no part);
    // any other character reloads as an NPC action with the animation name.
    void ReloadWeapon(const char* animationName = nullptr, bool flag = false);
    // The NPC's reload action with its animation name (null: the default one); answers
    // whether it started (CharacterNPCActions.cpp).
    virtual bool NPCReload(const char* animationName, bool flag = false);
    // The distance to the target in units of the current weapon's "NA_Range"; the largest
    // float without a target, a weapon or a range (one that is no finite number counts as
    // none).
    float GetPlayerWeaponNoAmmoRangeUsage(CBaseObject* target);
    // After a shot: when the shot has just run the current weapon's module out (the weapon's
    // ModuleJustEmptied), a reload starts; a blow in progress is never cut by it.
    void ReloadAfterEmptyShot() override;

    // ==== Aiming and blended targetting animations (CharacterAiming.cpp) ====================
    // (pitch, yaw) in degrees towards the point, relative to the facing.
    void ComputeAimAngles(const CVector3& target, float minYaw, float maxYaw, float& pitch, float& yaw);
    // 0 reset, 1 aim at the point, 2 the angles (pitch, yaw) given in value.
    void SetAimMode(int32_t kind, const CVector3& value, float minYaw, float maxYaw);
    void ApplyAimAngles(float pitch, float yaw);
    static CVector3 SpringApproach(const CVector3& current, const CVector3& target, const CVector3& previous,
                                   float dt, float stiffness, float damping, float rest);
    void SetAimMirrored(bool mirrored);
    void FillBlendedAnimationTable(int32_t index, const char* animationName, float time = -1.0f);
    void StopTargettingAnimations();
    // The node the targetting animations play on: the upper body's.
    const char* GetTargettingNodeName() const { return GetChannelNodeName(kUpperBodyMask); }
    // The five "ban1" records, "trgt", "$ATK" and, with a table, its "Type" and "weig".
    void SerializeAimingState(const char* owner);
    // The blended table's current rotations, which every blended animation turns by.
    CAdditiveRotationTable* GetAdditiveRotationTable() override;

    // ==== Flying (CharacterFlying.cpp) ======================================================
    void SetHoriFlyingParams(float a, float b, float c, float d);
    void SetVertFlyingParams(float a, float b, float c, float d);
    void SetFlyingAnimParams(float first, float second);
    // "$flD" and, with a block, "flb1", in the chunk file's direction.
    void SerializeFlyingParams();
    // The base callback; while flying, whether the doll is in use.
    void PhysicsUpdateCallback() override;

    // ==== NPC steering, turning and collision avoidance (CharacterSteering.cpp) =============
    bool SeekSteeringBehaviour(const CVector3& target, bool faceAim, const CVector3& aimPoint,
                               bool noTurning, bool noAvoidance);
    bool MoveIntoDirection(const CVector3& direction, bool faceMove, bool startAnimations);
    // Answers the absolute yaw difference before turning.
    float RotateTowardsVector(const CVector3& direction, float tolerance, bool fast,
                              float minSpeedFactor = -1.0f);
    float RotateTowardsPoint(const CVector3& point, float tolerance, bool fast,
                             float minSpeedFactor = -1.0f);
    CVector3 GetCollisionAvoidanceVector(float lookAhead);
    bool CollisionAvoidanceActive() const;
    bool IsAvoidingNPC() const;
    // The movement speed of the animation started or continued for the direction.
    float PlayMovementAnimation(const CVector3& direction, bool faceMove, bool startAnimations);
    // The direction that avoids the neighbour along d within lookAhead seconds; false: none.
    bool AvoidanceFromNeighbour(const CVector3& d, CBaseObject* neighbour, float lookAhead,
                                CVector3& result) const;

    // ==== NPC path requests and queries (CharacterPathQueries.cpp) ==========================
    // Clears the path, keeps the target and the two request parameters (the pathfinder's
    // flags and range), sets PATHFINDER_WORKING and queues (or re-queues at the tail) the
    // character.
    void RequestPath(const CVector3& destination, int32_t flags = 0, int32_t range = 0);
    // Whether an AI-map tile lies under the character (within 2 units up or down).
    bool InWalkableArea() const;
    // Moves the point to a free AI-map tile up to distance away: a random straight offset,
    // or the farthest tile along six straight rays with longest.
    void AlterPointInRandomDirection(CVector3& point, float distance = 40.0f, bool longest = false) const;
    // Clears target, status and parameters and frees the path points.
    virtual void ClearPath();
    int32_t GetPathfinderStatus() const;
    int32_t GetPathLength() const;
    // False when the index lies outside the path; otherwise the point's position.
    bool GetPathNode(int32_t index, CVector3& position) const;
    bool IsPathNodeValid(int32_t index) const;
    bool IsPathStraight(int32_t first = 0, int32_t count = -1, float tolerance = 10.0f) const;

    // ==== NPC perception and the per-frame AI step (CharacterPerception.cpp) ================
    // The NPC's per-frame step after its "GameUpdate" handler.
    virtual void UpdateNPC();
    // A scan when one is due. False once a report's handler deleted the NPC.
    bool UpdatePerception();
    // Raises "OnNoiseHeard" unless the NPC is dead.
    void HearNoise(int32_t kind, const CVector3& point, float radius, float weight,
                   CBaseObject* source, bool loudest) override;
    CVector3 GetPeekOffset(CBaseObject* target) const;
    // What the character sees from, taken once for a scan of many targets: its template,
    // visibility range, eye and the yaw its head faces. IsInSight is IsInVisibleArea from
    // such a view (CharacterSenses.cpp, beside IsInVisibleArea).
    struct CSightView
    {
        const CBaseCharacterTemplate* characterTemplate = nullptr;
        float range = 0.0f;
        CVector3 eye{0.0f, 0.0f, 0.0f};
        float headYaw = 0.0f;
    };
    CSightView GetSightView();
    bool IsInSight(const CSightView& view, CBaseObject* target, bool checkLineOfSight, const CVector3& offset,
                   bool* hitGlass = nullptr, float* distance = nullptr, CBaseObject** smokeObject = nullptr);

    // ==== NPC actions and the attack flow (CharacterNPCActions.cpp) ========================
    // The action's event, alignment and end when due. False once a handler deleted the NPC.
    bool UpdateNPCAction();
    void BreakNPCAction();
    void NPCWait(float seconds);
    void StartAnimationBlocker(float seconds);
    bool ReadyToAttack() const;
    bool ReadyForNewAction() const;
    void NPCDie();
    void AimAtPoint(const CVector3& point, bool flag = false, float minYaw = -90.0f,
                    float maxYaw = 90.0f);
    void AimAtObject(CBaseObject* object, bool flag = false, float minYaw = -90.0f,
                     float maxYaw = 90.0f);
    void MarkIdleTargeting();
    int32_t NumOfBulletsToReload() const;
    float WeaponRangeUsage(const CVector3& point) const;
    float WeaponRangeUsage(CBaseObject* object) const;
    bool InAttackRange(const CVector3& point, bool rangeOnly = false, CBaseObject* target = nullptr);
    bool InAttackRange(CBaseObject* target, bool rangeOnly = false);
    bool PerformAttack(CBaseObject* target, const char* animationName = nullptr, bool flag = false);
    void FireAtTarget();
    void NPCInstantBlindAttack();
    bool NPCSimpleAnimation(const char* animationName, float a = 0.0f, float blend = -1.0f,
                            float duration = -1.0f);
    float StartSingleMovementAnimation(const char* animationName);
    float StartDirectionalSingleMovementAnimation(const char* animationName, const CVector3& point);
    bool NPCSimpleAlign(const CVector3& point, float targetYaw, float duration, bool vertical,
                        bool turn, bool easeOut, CBaseObject* reference = nullptr);
    void UpdateAlign();

    // ==== Persistence (CharacterPersistence.cpp) ============================================
    // The mesh object's chunks, then the character's in their fixed order.
    void Serialize(int32_t phase) override;
    // "bc_1", the members from reservedBytes to AutoDisableCharacterDoll at fixed offsets;
    // reading drops channel slots the template does not have.
    void SerializeMemberBlock(const char* owner);
    // "^Ch1" and, while listed, the links "^Ch2" (next) and "^Ch3" (previous).
    void SerializeCharactersLinks(const char* owner);
    // "mcMd" (the current controller's id, -1 for none) and that controller's chunks.
    // Reading makes the saved controller current without a switch; an id the character has
    // no controller for is logged and the current controller stays.
    void SerializeCurrentMovementController(const char* owner);
    // After "PLYR" is read: a saved player character back on PlayerCharacters with new
    // controllers and weapon actions (before the member block, whose animation channels the
    // new controllers would reset). The physics body is made once the list chunks are read.
    void ReinstatePlayerAfterReading(bool playerFound, bool player);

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
    // Bit 0 moving, bit 1 a movement animation was started in this step, bit 3 close-combat
    // mode, bit 4 avoiding the player's collision, bit 5 holding still during an attack
    // animation.
    static constexpr uint8_t kMovingFlag = 0x01;
    static constexpr uint8_t kMovementAnimationStarted = 0x02;
    static constexpr uint8_t kCloseCombatMode = 0x08;
    static constexpr uint8_t kAvoidingPlayerCollision = 0x10;
    static constexpr uint8_t kHoldStillFlag = 0x20;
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
    // The flying parameter block (saved as "$flD"/"flb1", its word in "bc_1" only marks it).
    std::unique_ptr<CFlyingParams> FlyingParams;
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
    // (PathTarget, PathfinderStatus and the two request parameters are kept by
    // CSceneCharacter, where the pathfinder reads them.)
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
    // The aim state and the five targetting channels ("trgt", "ban1"), and the blended pose
    // table ("$ATK", made on first need).
    CTargettingState TargettingState;
    CBlendedAnimationRecord BlendedAnimations[5];
    std::unique_ptr<CBlendedAnimationTable> BlendedAnimationTable;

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
