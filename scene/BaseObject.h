// CBaseObject: the base class of every object placed in a scene, its TYPE_* bits and its
// flag bits. It fixes the data every object has (id, name, location and matrices, place in
// the object tree, template, state flags, list links) and the virtual operations that every
// object class keeps in the same order.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "files/Item.h"
#include "scene/CollisionProxy.h"
#include "scene/ObjectLink.h"

#include <cfloat>
#include <cstdint>

class CBaseTemplate;
class CPhysicsDoll;
class CObjectSetMembership;
class CObjectSet;
class CSceneSoundStub;
class CFrustum;
class ChunkSaver;
struct sPreciseHitWrp;

constexpr uint32_t TYPE_LIGHT = 0x1;
constexpr uint32_t TYPE_NULL = 0x2;
constexpr uint32_t TYPE_SCENE = 0x4;
constexpr uint32_t TYPE_MESH = 0x8;
constexpr uint32_t TYPE_TERRAIN_TILE = 0x20;
constexpr uint32_t TYPE_BASE_CHARACTER = 0x40;
constexpr uint32_t TYPE_LIGHT_POINT = 0x80;
constexpr uint32_t TYPE_LIGHT_SPOT = 0x100;
constexpr uint32_t TYPE_TEST_BOX = 0x200;
constexpr uint32_t TYPE_TEST_SPHERE = 0x400;
constexpr uint32_t TYPE_FLAG = 0x800;
constexpr uint32_t TYPE_PARTICLE_SYSTEM = 0x1000;
constexpr uint32_t TYPE_ITEM = 0x2000;
constexpr uint32_t TYPE_PATH = 0x4000;
constexpr uint32_t TYPE_CAMERA = 0x8000;
constexpr uint32_t TYPE_BILLBOARD_CONTAINER = 0x10000;
constexpr uint32_t TYPE_BILLBOARD = 0x20000;
constexpr uint32_t TYPE_VEHICLE = 0x40000;
constexpr uint32_t TYPE_WEAPON = 0x80000;
constexpr uint32_t TYPE_WEAPON_MODULE = 0x400000;
constexpr uint32_t TYPE_LIGHT_DIRECTIONAL = 0x1000000;
constexpr uint32_t TYPE_BILLBOARD_SYSTEM = 0x4000000;
constexpr uint32_t TYPE_LIGHTMAP_DUST = 0x8000000;
constexpr uint32_t TYPE_LIGHTMAP_SPHERE_DUST = 0x10000000;
constexpr uint32_t TYPE_SCENE_PARAMETERS_BOX = 0x20000000;

// Bits of flag byte 1.
constexpr uint8_t OBJFLAG1_ALWAYS_VISIBLE = 0x01;
constexpr uint8_t OBJFLAG1_ANIMATING = 0x02;
// The render matrix has a negative determinant.
constexpr uint8_t OBJFLAG1_MIRRORED = 0x04;
// Created by its parent's BindToTemplate from a group file.
constexpr uint8_t OBJFLAG1_GROUP_MEMBER = 0x08;
constexpr uint8_t OBJFLAG1_GROUP_ROOT = 0x10;
constexpr uint8_t OBJFLAG1_COLLISION_ENABLED = 0x20;
constexpr uint8_t OBJFLAG1_LOCATION_CALLBACK = 0x40;
// A weapon that is some character's current weapon.
constexpr uint8_t OBJFLAG1_CURRENT_WEAPON = 0x80;

// Bits of flag byte 2.
constexpr uint8_t OBJFLAG2_RENDER_CALLBACK = 0x01;
constexpr uint8_t OBJFLAG2_SELECTED = 0x02;
constexpr uint8_t OBJFLAG2_NOTICEABLE = 0x04;
constexpr uint8_t OBJFLAG2_USABLE = 0x08;

// Flags of BlendObject: include every descendant; use channel 1 (the camera's own blending).
constexpr int32_t BLEND_FLAG_DOWNTREE = 1;
constexpr int32_t BLEND_FLAG_AUTOMATIC_CAMERA = 2;

// Per-frame counters of gFrameTextureStats that objects feed.
constexpr int32_t FRAME_COUNTER_VISIBILITY_TESTS = 11;
constexpr int32_t FRAME_COUNTER_RENDER_CALLS = 12;

// Pass kinds of the game's own views; editor passes draw helpers instead of the object.
constexpr int32_t RENDER_PASS_GAME = 11;
constexpr int32_t RENDER_PASS_GAME_SECONDARY = 12;

// One alpha blend of an object; channel 0 is the ordinary one, channel 1 the automatic
// camera blending.
struct BlendChannel
{
    uint8_t active = 0;
    CGameTime start;
    float duration = 0.0f;
    float from = 0.0f;
    float target = 0.0f;
};

class CBaseObject : public CItem
{
public:
    CBaseObject();
    // Runs the object's teardown in its fixed order: listeners, icons, effects, OnDelete,
    // script host, lists and indexes, physics, template, texts, children, sound, mounting,
    // then every link that still points here (newest first).
    ~CBaseObject() override;

    // --- Slots 1 to 9 (CItem) ---------------------------------------------------------
    const char* GetClassName() const override { return "CBaseObject"; }
    const CPropertyList* GetPropertyList() const override;
    void UpdateProperties() override;
    // Rebuilds the local matrix when rebuild is set, then the inverse and world matrices,
    // the mirrored bit and, with children set, the whole subtree; then tells the grid, the
    // sound emitter and the script location callback.
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    int32_t GetItemKind() const override { return 2; }

    // --- Slots 10 to 109 --------------------------------------------------------------
    // Binds the template (one reference) and names the object "<template>-<id>", or the
    // template's display name alone for a Unique template.
    virtual void MakeDefaultName(CBaseTemplate* objectTemplate);
    // Creates the members of a group template as children (not while a chunk file is open).
    virtual void BindToTemplate();
    virtual CBaseTemplate* GetTemplate() const { return objectTemplate; }
    virtual bool IsEditorObject() const;
    // Null means the object manager's root. Refuses the object itself, its parent and any
    // of its descendants. Keeps the world placement unless keepLocal is set.
    virtual void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal);
    virtual void OnChildAdded(CBaseObject*) {}
    // Moves child after sibling (null: to the front). Both must be children of this object.
    virtual void SetChildAfter(CBaseObject* child, CBaseObject* sibling);
    // Rotates the children so that child becomes last, keeping their cyclic order.
    virtual void SetLastChild(CBaseObject* child);
    virtual void ArrangeSchematicChildren();
    // True when no other object holds the name; otherwise copies the other object's name
    // into clashName (60 bytes) and answers false.
    virtual bool IsNameUnique(const char* name, char* clashName);
    // The axes at the render matrix, a quarter of the local box's largest extent long.
    virtual void DrawAxes();
    // Leaves the tree; the children move to this object's parent keeping their placement.
    virtual void Unlink();
    // Destroys every child, then Unlink. A child already being deleted is only unlinked:
    // the deletion under way frees it.
    virtual void DetachAllChildren();
    // Copies this object and its subtree (group members excepted) under parent (null: this
    // object's parent); null when the copy cannot be created.
    virtual CBaseObject* DuplicateMeAndChildren(CBaseObject* parent);
    // Every reference this object holds to oldObject points at newObject afterwards: the
    // script timer calls, a character's PlayerCharacters links (and the list's ends), a
    // test box's linked box and a light's objects. Nothing for a null or unchanged object.
    virtual void RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject);
    // The light classes' part of RenumberReferences: the objects a light keeps in its
    // array of references. Nothing here.
    virtual void RenumberLightReferences(CBaseObject*, CBaseObject*) {}
    // The characters' part of RenumberReferences: their PlayerCharacters links. Nothing here.
    virtual void RenumberPlayerLinks(CBaseObject*, CBaseObject*) {}
    // Raises the script event "OnDelete".
    virtual void OnDelete();
    // The centre of the local box in world space.
    virtual void GetLOSStart(CVector3& point);
    virtual void GetLOSEnd(CVector3& point);
    virtual void GetTargeterPoint(CVector3& point, int32_t, int32_t);
    virtual void PlaceItem() {}
    // Stores and updates without comparing.
    virtual void SetPosition(float x, float y, float z);
    // Nothing when x, y and z equal the present position exactly.
    virtual void SetPosition(const CVector3& position);
    virtual void SetRotation(float x, float y, float z);
    virtual void SetRotation(const CVector3& rotation);
    virtual void SetScale(float x, float y, float z);
    // Nothing when x, y and z equal the present scale exactly. Classes that derive values
    // from their scale (light ranges) re-derive them here.
    virtual void SetScale(const CVector3& scale);
    virtual void SetLocationMatrix(const Matrix& matrix);
    virtual void SetGlobalLocation(const Matrix& world);
    virtual void RecomputeLocalLocation(const Matrix& world);
    virtual void Teleport(const CVector3& position, const CVector3& rotation);
    virtual void Teleport(CBaseObject* destination);
    virtual void TeleportToMatrix(const Matrix& matrix, const CVector3& angleOffsets);
    virtual void Teleport3(const CVector3& position, const CVector3& rotation, bool flag);
    // False for an unknown template or one of another type (logged).
    virtual bool ChangeTemplate(const char* templateName);
    virtual void GetScale(CVector3& scale) const;
    virtual void GetPositionCopy(CVector3& position) const;
    virtual void GetRotationCopy(CVector3& rotation) const;
    // Sum over the axes of the view camera's distance to the global box; the largest
    // float without a view camera.
    virtual float CalderinDistanceFromCamera();
    virtual void GetGlobalBB(CBoundingBox& box);
    virtual void UpdateGlobalBoundingBox() {}
    // Bits 0-2: 1 select, 2 deselect, 4 toggle; 8 does the same to the whole subtree.
    // Frozen objects, locked layers, filtered types, group members and merged objects are
    // never selected.
    virtual void Select(int32_t mode);
    // Once per frame number; later calls in the frame get the cached answer. A null
    // frustum is the current render context's view frustum.
    virtual bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t);
    virtual bool IsPlacedInGrid() const { return true; }
    // Whether the object draws anything in the scene pass. Objects that do not are still
    // offered to the frame (through the temporary list) but never shape grid-cell bounds
    // once the game runs.
    virtual bool HasVisibleGeometry() const { return true; }
    // Whether the scene walk of obstacles takes the object; only a mesh object can be one.
    virtual bool IsObstacle() const { return false; }
    // The object sets let it be seen, and so does every ancestor below the scene.
    virtual bool IsVisibleInHierarchy();
    virtual void AcquireRenderData();
    virtual void ReleaseRenderData();
    // Rebuilding takes the data again unless the template released its resources or the
    // object is totally disabled.
    virtual void ResetRenderData(bool rebuild);
    virtual bool EnsureRenderData();
    // Raises "OnRenderingDeviceLost".
    virtual void OnRenderingDeviceLost();
    virtual void SelectLights(const CVector3&) {}
    // Raises "RenderCallback" for the game passes while the render callback is enabled.
    virtual void RenderCallback(int32_t passKind, int32_t);
    virtual void Render(int32_t passKind, int32_t);
    virtual void DrawSchematic() {}
    virtual void RenderObject() {}
    // The global box as 12 white lines.
    virtual void DrawBoundingBox();
    virtual void GetCenterUsingMarkers(CVector3& point);
    virtual void GetLocalMarkersBoundingBox(CBoundingBox& box);
    virtual void GetMyBoundingBox(CBoundingBox& box);
    virtual void GetGlobalBoundingBox(CBoundingBox& box);
    virtual void GetHierarchyBoundingBox(CBoundingBox& box, uint32_t includeBits, uint32_t excludeBits);
    virtual void AnimateAt(const CGameTime&, bool) {}
    // AnimateAt the current game time, timed by the "Animate" statistics counter.
    virtual void Animate(bool);
    virtual void AlignChildObjectsToMountPositions() {}
    // The screen rectangle (0..1, top left first) of the local box's corners through the
    // current camera; (1e6, 1e6) to (-1e6, -1e6) when nothing is projected.
    virtual void Get2DRect(CVector2& minimum, CVector2& maximum);
    // Where GetCenterUsingMarkers appears on the current camera's screen (0..1, top left).
    virtual void GetTargetPoint(CVector2& screenPoint);
    virtual void OnTemplateChanged(bool) {}
    // A frozen object is deselected.
    virtual void Freeze(bool frozen);
    // A totally disabled object is never shown again by Hide.
    virtual void Hide(bool hide, bool downTree);
    virtual void PassFlagsDown(int32_t first, int32_t second, bool downTree);
    virtual void EnableCollision(bool enable, int32_t first, int32_t second, bool downTree);
    // Counted: the state changes when the counter leaves or reaches 0, and only then is
    // the change carried out and true answered. The counter stops at 255 (logged).
    virtual bool TotalDisable(bool disable, bool downTree);
    virtual void EnableCollisionWithObject(CBaseObject*, bool) {}
    virtual void GenerateNoise(int32_t kind, float radius, bool nearestOnly);
    virtual void GenerateNoise(int32_t kind, const CVector3& position, float radius, bool nearestOnly);
    // Whether the template or the object carries anything scripts react to.
    virtual bool NeedsUpdate();
    // Kinds -3 (join Update), 0 (class words, "GameStart"), 1 (physics), 3 (cutscene-only
    // objects are disabled); the manager runs them in stages over all objects.
    virtual bool GameStart(const CGameTime& time, int32_t kind, bool flag);
    virtual void PrecacheRenderData(const CGameTime&) { EnsureRenderData(); }
    virtual void GameStop();
    // Raises "OnSwitchLevel" with the level name.
    virtual void OnSwitchLevel(const char* levelName);
    virtual void CreatePhysics(bool) {}
    virtual void ReleasePhysics();
    virtual int32_t GetSizeOf() const { return static_cast<int32_t>(sizeof(CBaseObject)); }
    // Object persistence (BaseObjectPersistence.cpp): the base chunks of a savegame
    // element through gChunkSaver, in the direction of its mode ("$id$" ... "blen").
    // Classes call this first and add their chunks after. phase 1 restores a savegame.
    virtual void Serialize(int32_t phase);
    // Runs for every object a savegame created, once its references are resolved: the
    // fade state starts afresh.
    virtual void RestoreAfterLoad();
    virtual bool HasExtraData() const { return false; }
    virtual void SerializeExtraData(ChunkSaver&) {}
    // The template's Special_blend_mode is set.
    virtual bool SpecialBlendMode();
    // Logs "Name: %s\n".
    virtual void GetDebugString();
    virtual void OnHit(void* hit, CBaseObject* attacker, CBaseObject* weapon, int32_t, bool flag);
    // The damage the object deals as the weapon of a hit; none for an object that is no weapon.
    virtual float GetDamage() const { return 0.0f; }
    virtual void OnHitByWave(float first, float second, const CVector3& point, CBaseObject* source);
    virtual void PhysicsSetupMotors() {}
    virtual void PhysicsUpdateCallback() {}
    virtual void OnPhysicsStep() {}
    // The mesh object whose mount table puts this object on a bone (null: none). Setting
    // one takes the object off the previous target first; clearing with a target given
    // keeps that target's table as it is.
    virtual bool SetMountTarget(CBaseObject* target);
    virtual void ClearMountTarget(CBaseObject* target);
    virtual bool DrawObjectSetMarkers() { return false; }
    virtual void GetTopCenter(CVector3& point);
    virtual CBaseTemplate* GetRepresentedTemplate() const { return nullptr; }
    // Mounting on bones, which mesh objects keep: takes the object off the bone (any bone
    // for -1) and answers whether it was there; whether the object is on one of the bones.
    // An object without bones holds nothing.
    virtual bool UnmountFromHierarchy(CBaseObject* object, int32_t boneIndex)
    {
        (void)object;
        (void)boneIndex;
        return false;
    }
    virtual bool HoldsMountedObject(const CBaseObject* object) const
    {
        (void)object;
        return false;
    }
    virtual void PrepareForGameLoad() {}
    virtual bool IsSavedInGame() const { return SavedInGame != 0; }

    // --- Identity and naming ----------------------------------------------------------
    int32_t GetID() const { return id; }
    uint32_t GetType() const { return typeBits; }
    // Moves the object in the manager's id index.
    void SetID(int32_t newId);
    // Keeps at most 59 characters and re-files the object in the name index.
    void Rename(const char* name);
    // Starting from base, numbers the name on until no other object holds it.
    void SetUniqueName(const char* base);
    // A character on the manager's PlayerCharacters list; no other object is one.
    virtual bool IsPlayerCharacter() const { return false; }
    void MarkSavedInGame() { SavedInGame = 1; }
    bool IsSelected() const { return (flagByte2 & OBJFLAG2_SELECTED) != 0; }

    // --- Script class, class words and script callbacks (BaseObjectScript.cpp) ----------
    // The class the object is handed to scripts under: its own LUA_class, else the
    // template's, else the template's object class name ("CBaseObject" without one).
    const char* GetScriptClassName() const;
    // Whether the class words (classText, else CurrentClass) pass the class expression:
    // every word present, every "-" word absent; an empty expression or "*" always passes.
    // Texts longer than kClassTextLimit are refused (logged, false).
    bool TestClass(const char* classExpression, const char* classText = nullptr) const;
    // TestClass against Object_class_modifier; false without one.
    bool TestClassModifier(const char* classExpression) const;
    // "-word" removes, "word" or "+word" adds once, "#word" replaces every earlier "#" word;
    // "*" changes nothing. No words left leaves CurrentClass null.
    void ModifyClass(const char* classExpression);
    void ResetClass();
    bool IsUnique() const;
    // Membership of the LuaUpdate list ("GameUpdateCallback" every frame).
    void EnableLUAGameUpdateCallback(bool enable);
    void EnableLUALocationUpdateCallback(bool enable);
    void EnableLUARenderCallback(bool enable);
    bool IsLuaRenderCallbackEnabled() const { return (flagByte2 & OBJFLAG2_RENDER_CALLBACK) != 0; }
    // Calls the script function `delaySeconds` of game time from now.
    void AddTimerCall(const char* functionName, float delaySeconds, int32_t flags);
    // The object's calls of that function; every one of them for null or "".
    void DeleteTimerCalls(const char* functionName);
    static constexpr size_t kClassTextLimit = 1000;

    // --- States, selection, blending and attributes (BaseObjectState.cpp) --------------
    bool IsHidden() const { return Hidden != 0; }
    bool IsTotallyDisabled() const { return TotallyDisabledCounter != 0; }
    int32_t TotallyDisabledCount() const { return TotallyDisabledCounter; }
    void SetDrawColor(const Vector& colour) { displayColor = colour; }
    // Re-files the object in the grid when the bit changes.
    void SetAlwaysVisible(bool on);
    bool IsAlwaysVisible() const { return (flagByte1 & OBJFLAG1_ALWAYS_VISIBLE) != 0; }
    void SetNoticeable(bool on);
    bool IsNoticeable() const { return (flagByte2 & OBJFLAG2_NOTICEABLE) != 0; }
    void SetUsable(bool on);
    bool IsUsable() const { return (flagByte2 & OBJFLAG2_USABLE) != 0; }
    void SetAnimatingFlag(bool on);
    void ClearIconTextureString();
    // Unbinds and unloads every editor icon and empties the icon array.
    void ReleaseIconTextures();
    // Appends ",name" to Icon_string (the name alone when it is empty).
    void AddIconTexture(const char* name);
    // The display colour, or with colouring by hierarchy on and the object not selected,
    // the editor colour of its top parent.
    Vector GetEditorColor(bool colourByHierarchy = false);

    // Variables by name, of the object or of its template. Unknown names answer null, 0 or
    // ZERO and set nothing; the setters run no property update.
    const char* GetStringObjectAttribute(const char* name);
    float GetFloatObjectAttribute(const char* name);
    Vector GetVectorObjectAttribute(const char* name);
    void SetObjectAttribute(const char* name, const char* value);
    const char* GetStringTemplateAttribute(const char* name);
    float GetFloatTemplateAttribute(const char* name);
    void SetTemplateAttribute(const char* name, const char* value);

    // Fades the opacity factor towards target (clamped to 0..1) over duration seconds,
    // from the channel's current value, for the objects whose type bits meet typeMask.
    void BlendObject(float duration, float target, int32_t flags, uint32_t typeMask);
    // Channel 0 or 1 at the current game time; 2 is the product of (1 - value) over the
    // active channels, the factor renderers apply to the object's opacity.
    float GetBlendValue(int32_t channel) const;
    float GetBlendValueAt(int32_t channel, const CGameTime& now) const;
    // The target of the active channel the flags name; 0 otherwise.
    float GetBlendDestAlpha(int32_t flags) const;

    bool IsOptimizationResult() const { return Optimized == 2 || Optimized == 3; }
    int32_t OptimizationResult() const { return Optimized_source; }
    // False for a merged object whose optimised object no longer exists.
    bool ValidateOptimizedObject() const;
    // Null or "" clears it.
    void SetDebugString(const char* text);
    // The debug string, else the name.
    const char* GetDebugText() const { return debugString ? debugString : Name; }
    float GetMaxSelectionDistance() const;

    // --- Spatial queries (BaseObjectBounds.cpp) -----------------------------------------
    void GetGlobalCenter(CVector3& point);
    CVector3 GlobalCenter();
    // Row index (0..2) of the render matrix, normalised.
    CVector3 GetLocalAxisInGlobalCoords(int32_t index) const;
    // The facing direction (row 2) normalised, and the direction to its left.
    CVector3 GetGlobalDirVector() const;
    CVector3 GetGlobalLeftVector() const;
    // Degrees in [-180, 180] from the facing direction to the point, about the y axis.
    float GetRelativeAngle(const CVector3& point) const;
    // Sector of the point as seen by the object: 0 ahead (within the field of view), 2
    // right, 3 left, 1 behind. angle (when given) receives the relative angle. -1 for a
    // null object.
    int32_t Get2ndObjectPosition(CBaseObject* other, float fieldOfView, float* angle);
    int32_t Get2ndObjectPositionV(const CVector3& point, float fieldOfView, float* angle) const;
    // Whether the point lies in a cone that goes from nearAngle at the object to farAngle
    // (nearAngle when negative) at 100 units and beyond, shaped by the exponent.
    bool IsPointInFront(const CVector3& point, float nearAngle, float farAngle, float exponent) const;
    // From the camera to the nearest point of the placed local box; the largest float
    // without a camera.
    float GetDistanceFromCamera();
    float GetDistance2FromCamera();
    // Files the object in the terrain grid again by its global box.
    void RefreshGridPlacement();

    // --- Sounds, effects, hits, noise, physics hooks and object sets (BaseObjectSound.cpp,
    // BaseObjectEffects.cpp) -----------------------------------------------------------
    // The emitter, created and registered with the sound engine when missing.
    CSceneSoundStub* GetSoundStub();
    // "%s.wav" on the emitter, the five values passed on in order; the play id, -1 when
    // sound is off or the file name is too long.
    int32_t PlayWave(const char* waveName, bool flag, float first, float second, bool flag2, int32_t value);
    int32_t Play2D(const char* waveName, bool flag, float first, float second, bool flag2, int32_t value);
    // "%s.ogg" at volume 63, priority 1; a negative channel is the template's default.
    void PlaySpeech(const char* speechName, bool option, int32_t channel);
    // The steering requests below do nothing while the object has no emitter.
    void StopSpeech();
    bool IsSpeechPlaying() const;
    void StopWaves(int32_t soundId);
    void FadeWaves(float volume, float fadeTime, int32_t soundId);
    void SetWaveFrequency(int32_t frequency, float time, int32_t soundId);
    void StoreWavesVolume(int32_t soundId);
    void RestoreWavesVolume(float fadeTime, int32_t soundId);
    void SetWaveLoopingMode(bool looping, int32_t soundId);
    // Each distance is stored only when above 0.
    void SetSoundRange(float first, float second);
    // True when no emitter is left; false while it still plays.
    bool DeleteSoundStubIfIdle();

    // hit, else (with useCurrentHit) the current hit, else the current hit placed at
    // *matrix; nothing when onlyWhenVisible and the object is not on the Visible list.
    void StartSpecialEffect(const char* effectName, float value, const sPreciseHitWrp* hit,
                            bool onlyWhenVisible, bool useCurrentHit, const Matrix* matrix);
    void StopSpecialEffects();
    void SendEventToSpecialEffects(const char* eventName);
    // The current hit's placements, else the identity rotation at the global centre.
    Matrix GetCurrentHitMatrix();
    Matrix GetCurrentHitTMatrix();
    void OnAttackRollMiss(CBaseObject* object);
    // Calls functionName(character, distance) on this object for every character within
    // range of the global centre raised by heightOffset, each once.
    void RunScriptForEachCharacterInRange(const char* functionName, float range, bool needLineOfSight,
                                          float heightOffset);
    void GenerateExplosionWave(float first, float second, float radius, float strength, bool flag,
                               float value, const char* text);
    void GenerateExplosionWaveAtPoint(const CVector3& point, float first, float second, float radius,
                                      float strength, bool flag, float value, const char* text);
    // Neutral physics: no physics engine stands behind these.
    bool IsPhysicsActive() const;
    bool HasMainPhysicsBody() const;
    bool PhysicsShouldBeEnabled() const;
    bool HasPhysicsMotor(const char* motorName) const;
    bool IsLUAPhysicsUpdateCallbackEnabled() const;
    int32_t GetActivePhysicsBodiesCount() const;
    bool IsPhysicsDynamicsEnabled() const;
    float GetPhysicsMotorPosition(const char* motorName) const;
    CVector3 GetPhysicsVelocityVector() const;
    CVector3 GetPhysicsAngularVelocityVector() const;
    void LoadPhysicsVelocityVector(CVector3& velocity) const;
    void LoadPhysicsAngularVelocityVector(CVector3& velocity) const;
    void LoadPhysicsLinearAccelerationVector(CVector3& acceleration) const;
    void LoadPhysicsAngularAccelerationVector(CVector3& acceleration) const;
    bool SetPhysicsGhostMode(bool mode, bool downTree);
    void PhysicsEnableDynamics(bool enable, bool downTree);
    void SetPhysicsIgnoreFlags(uint32_t flags);
    void UnsetPhysicsIgnoreFlags(uint32_t flags);
    uint32_t GetPhysicsIgnoreFlags() const;
    void SetOffscreenFreezing(bool freeze);
    void SetPhysicsVelocityVector(const CVector3& velocity, bool flag);
    void SetPhysicsSlideVector(const CVector3& slide);
    void SetPhysicsAngularVelocityVector(const CVector3& velocity);
    void AddPhysicsForceVector(const CVector3& force);
    void AddPhysicsTorqueVector(const CVector3& torque);
    void ApplyImpulse(const sPreciseHitWrp* hit, float strength);
    void ApplyImpulseAtDollElement(const char* elementName, const CVector3& impulse);
    void ApplyImpulseToDollElements(float strength, const CVector3& impulse, float first, float second);
    void ApplyRandomImpulse(float strength, const CVector3& impulse, float first, float second);
    void SetPhysicsMotorPosition(const char* motorName, float position, bool flag, float first, float second,
                                 float third);
    void BrakeJoint(const char* jointName);
    void TeleportDollToBigRoot();
    void MoveDollBody(const char* bodyName, const CVector3& position, float value);
    void SetBodyParams(const char* bodyName, float first, float second, const char* text);
    void PhysicsSetupInitialPosition(const char* text, float value);
    void SetKinematicMode(bool kinematic, bool flag);
    void SteerIntoDirection(const CVector3& direction, float value, bool flag);
    void SteerIntoDirection(float x, float y, float z, float value, bool flag);
    void EnableLUAPhysicsUpdateCallback(bool enable);
    // Object sets of the membership record, in its (identity) order; out-of-range
    // indexes answer 0 or null.
    int32_t GetObjectSetsCount() const;
    CObjectSet* GetObjectSet(int32_t index) const;
    int32_t GetObjectSetSize(int32_t index) const;
    CBaseObject* GetObjectSetElement(int32_t index, int32_t element) const;
    void CloneObjectSetsTo(CBaseObject* object);

    // --- Deletion -----------------------------------------------------------------------
    // Marks an object as being deleted for as long as the mark lives; CObjectManager's
    // DeleteObject and the destructor hold one while they run. The mark forgets an object
    // that is freed while it lives.
    class DeletionMark
    {
    public:
        explicit DeletionMark(CBaseObject* object);
        ~DeletionMark();
        DeletionMark(const DeletionMark&) = delete;
        DeletionMark& operator=(const DeletionMark&) = delete;

        CBaseObject* GetObject() const { return m_object.GetTarget(); }

    private:
        CObjectPointer m_object;
    };
    // Whether a deletion of this object is under way. The handlers that deletion raises
    // ("OnDelete" of the object, its children and descendants) cannot delete the object a
    // second time, and its parent's clean-up leaves it to that deletion.
    bool IsBeingDeleted() const;

    // --- Tree ---------------------------------------------------------------------------
    // Items go to the front, every other child to the end.
    void AddChild(CBaseObject* child);
    // Unlinks the child and clears its parent; its own sibling links are left.
    void RemoveChild(CBaseObject* child);
    // Appends the object and then, depth first in child order, all its descendants. With
    // `unique` an object already in the list is not appended again, but its children are
    // still visited.
    void CollectHierarchy(CDynArray<CBaseObject*>& list, bool unique);
    int32_t CountAllDowntree() const;
    // True when object is an ancestor of this one.
    bool HasParent(const CBaseObject* object) const;
    CBaseObject* GetTopParent();
    // The first direct child passing TestClass with the expression, or null.
    CBaseObject* FindChildByClass(const char* classExpression) const;
    // Among the direct children passing TestClass, the one whose world position is nearest
    // the point; the first of equal distances wins.
    CBaseObject* FindNearestChildByClass(const CVector3& point, const char* classExpression) const;
    CBaseObject* FindChildByTemplate(const char* templateFileName) const;
    CBaseObject* FindChildByID(int32_t childId) const;

    // --- Location -----------------------------------------------------------------------
    const Vector& GetPositionByReference() const { return Position; }
    const Vector& GetRotationByReference() const { return Rotation; }
    // The local matrix of a position, rotation in degrees and scale.
    static Matrix BuildLocationMatrix(const Vector& position, const Vector& rotation, const Vector& scale);
    // Its exact inverse.
    static Matrix BuildInverseLocationMatrix(const Vector& position, const Vector& rotation,
                                             const Vector& scale);
    // Position, scale (z negative for a mirrored matrix) and angles in [0, 360).
    static void DecomposeMatrix(const Matrix& matrix, Vector& position, Vector& rotation, Vector& scale);
    // Angles with a z of 180 (rounded) turned the other way round, (x + 180, 180 - y,
    // z + 180), then each brought into [0, 360): the same orientation with z near 0.
    static CVector3 TurnedRotation(const CVector3& rotation);
    // Has no effect: the system keeps no physics bodies.
    void UpdateChildrenPhysicsPosition() {}

    // --- Data, in declaration order -----------------------------------------------------
    // -1 while the object is not registered.
    int32_t id = -1;
    uint8_t SavedInGame = 0;
    // The begin and end markers bound the run "blk1" that an object's savegame chunk carries
    // as raw bytes, from the begin marker up to, not including, the end marker; text files
    // never list the markers.
    int32_t s_baseobject_blk1_begin = 0;
    // At most 59 characters and the terminator.
    char Name[60] = {};
    Vector Position{4000.0f, 0.0f, 4000.0f, 1.0f};
    Vector Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    Vector Scale{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t Hidden = 0;
    int32_t Optimized = 0;
    int32_t Optimized_source = 0;
    int32_t s_baseobject_blk1_end = 0;
    int32_t Frozen = 0;
    int32_t Layer = 0;
    int32_t Schematic_collapsed = 0;
    float Schematic_position_X = 0.0f;
    float Schematic_position_Y = 0.0f;
    // Owned texts (CTextProperty's allocator); null when absent.
    char* Object_class_modifier = nullptr;
    char* LUA_class = nullptr;
    char* LUA_initializer = nullptr;
    char* LUA_params = nullptr;
    char* Icon_string = nullptr;
    uint8_t flagByte0 = 0;
    uint8_t flagByte1 = OBJFLAG1_COLLISION_ENABLED;
    uint8_t flagByte2 = 0;
    uint8_t TotallyDisabledCounter = 0;
    int32_t fadeState = 1;
    uint8_t fadedOut = 0;
    float fadeDistance = FLT_MAX;
    float fadeAlpha = 1.0f;
    BlendChannel blend[2];
    // First and last column, first and last row of the terrain grid cells holding the
    // object; -1 while it is not in the grid.
    int32_t gridCells[4] = {-1, -1, -1, -1};
    // The TYPE_* bits of the object's class.
    uint32_t typeBits = 0;
    char* CurrentClass = nullptr;
    char* OriginalSceneName = nullptr;

    // Place in the object tree: parent, siblings, first and last child.
    CBaseObject* belongsTo = nullptr;
    CBaseObject* prev = nullptr;
    CBaseObject* next = nullptr;
    CBaseObject* objfirst = nullptr;
    CBaseObject* objlast = nullptr;

    // Holds one reference.
    CBaseTemplate* objectTemplate = nullptr;
    Matrix locationMatrix;
    Matrix inverseLocationMatrix;
    Matrix renderMatrix;
    Matrix inverseRenderMatrix;
    CSceneSoundStub* soundStub = nullptr;
    int32_t visibilityFrame = 0;
    uint8_t visibilityResult = 0;
    char* debugString = nullptr;
    CDynArray<int32_t> iconTextures;
    Vector displayColor{0.0f, 0.0f, 0.0f, 1.0f};
    Vector editorColor{0.0f, 0.0f, 0.0f, 1.0f};

    // Links in the manager lists Update, LuaUpdate, Visible, Temporary and Faded.
    uint8_t IsOnUpdateList = 0;
    CBaseObject* Update_prev = nullptr;
    CBaseObject* Update_next = nullptr;
    uint8_t IsOnLuaUpdateList = 0;
    CBaseObject* LuaUpdate_prev = nullptr;
    CBaseObject* LuaUpdate_next = nullptr;
    uint8_t IsOnVisibleList = 0;
    CBaseObject* Visible_prev = nullptr;
    CBaseObject* Visible_next = nullptr;
    uint8_t IsOnTemporaryList = 0;
    CBaseObject* Temporary_prev = nullptr;
    CBaseObject* Temporary_next = nullptr;
    uint8_t IsOnFadedList = 0;
    CBaseObject* Faded_prev = nullptr;
    CBaseObject* Faded_next = nullptr;

    // The most recently attached link still pointing at this object (the reference chain).
    CLink* linkTail = nullptr;
    CPhysicsDoll* physicsDoll = nullptr;
    // The object's collision member: its entry in the collision world, which a line of
    // sight that must pass through the object is given in its ignore list.
    CCollisionProxy collisionProxy{PROXY_OBJECT, this};
    // The object whose mount table holds this one (a mesh object), or null.
    CBaseObject* mountTarget = nullptr;
    CObjectSetMembership* objectSets = nullptr;
    uint8_t renderDataHeld = 0;
};

// The counter that gives each new object its id; -1 while a savegame recreates objects.
extern int32_t gNextObjectID;
