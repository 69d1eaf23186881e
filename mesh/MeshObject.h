// CMeshObject: the scene object that shows a mesh template's geometry, and the base of the
// character, item, weapon and vehicle objects. It keeps the template's mount points, its
// boxes, its savegame chunks, its play-phase handling, its physics body and its mesh effect.
#pragma once

#include "core/DynArray.h"
#include "core/GameTime.h"
#include "mesh/HitMarkList.h"
#include "mesh/MeshRenderPiece.h"
#include "scene/BaseObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimationChannel;
class CAnimationMixer;
class CAnimationSlot;
class CProceduralNodeTransform;
class CMeshEffect;
class CMeshGeometry;
class CPhysicsPoseSource;
class CLightSource;
class Quaternion;
class Vector;
struct CAdditiveRotationTable;
class CMeshTemplate;
class CMountTable;
class CObjectLightmapTexture;
struct CMeshPlacement;
struct LightmapImage;

// What the world keeps of the scene parameter boxes an object stands in
// (world/AmbientZoneList.h's CAmbientZoneList). The object owns it and saves it inside its
// chunks; only the world makes one.
class CMeshObjectZones
{
public:
    virtual ~CMeshObjectZones() = default;
    // The record's chunks; direction 1 reads.
    virtual void Serialize(int32_t direction) = 0;
};

// What a physics body reports of one contact: the other object (null for the world), the
// point and the normal in world space.
struct MeshContact
{
    CBaseObject* other = nullptr;
    CVector3 point{0.0f, 0.0f, 0.0f};
    CVector3 normal{0.0f, 0.0f, 0.0f};
};

// Physics body kinds a mesh object asks for, by its template's Collision_Type; 0 for the
// static and "None" kinds, which make no body.
int32_t PhysicsBodyKindOfCollisionType(int32_t collisionType);

class CMeshObject : public CBaseObject
{
public:
    // Mount indices 0 to 13 (the script constants SFXM_HAND_L to SFXM_MAXMESHMOUNTS).
    static constexpr int32_t kMountPointCount = 14;
    // Mount points the object itself uses: the barrel, and the first and last frame marker.
    static constexpr int32_t kBarrelMount = 3;
    static constexpr int32_t kFirstFrameMount = 9;
    static constexpr int32_t kLastFrameMount = 12;

    CMeshObject();
    // Drops, in order: the mesh effect, the shader-definitions group name, the destroy fade,
    // the render data, the lightmap record, the ambient-zone list, the mount block and the
    // mount table; then the base part.
    ~CMeshObject() override;

    // --- Replaced operations of CBaseObject ---------------------------------------------
    const char* GetClassName() const override { return "CMeshObject"; }
    const CPropertyList* GetPropertyList() const override;
    // Binds and names as the base does, then takes the template's mount points.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // False for a template of the "Dynamic mesh" optimisation kind.
    bool IsEditorObject() const override;
    // The copy draws its own Mesh_random_number.
    CBaseObject* DuplicateMeAndChildren(CBaseObject* parent) override;
    // On success the lightmap record is dropped and the record and mount points are taken
    // again from the new template.
    bool ChangeTemplate(const char* templateName) override;
    void GetGlobalBB(CBoundingBox& box) override { box = CachedBoundingBox; }
    // CachedBoundingBox := the global box.
    void UpdateGlobalBoundingBox() override;
    void GetCenterUsingMarkers(CVector3& point) override;
    void GetLocalMarkersBoundingBox(CBoundingBox& box) override;
    void GetMyBoundingBox(CBoundingBox& box) override;
    void AlignChildObjectsToMountPositions() override;
    // The animation time, then (see AnimateStep) the pose once per frame and the skinning.
    void AnimateAt(const CGameTime& time, bool skin) override;
    bool TotalDisable(bool disable, bool downTree) override;
    bool NeedsUpdate() override;
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    void GameStop() override;
    // Makes the physics body its template's Collision_Type asks for (argument passed on).
    void CreatePhysics(bool argument) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CMeshObject)); }
    // The base chunks, then "mo_1", "phWa" (not for characters), "MOit", "Anim", "ASDG",
    // "SpBd" and "REeA", each followed by its member's own chunks.
    void Serialize(int32_t phase) override;
    // The base part, then the pose brought up to date unless the object is totally disabled.
    void RestoreAfterLoad() override;
    CBaseTemplate* GetRepresentedTemplate() const override { return objectTemplate; }

    // --- Added operations -----------------------------------------------------------------
    // Mount index below kMountPointCount with a matrix: mount matrix then render matrix;
    // otherwise the render matrix. animate brings the pose up to date first.
    virtual void GetMountPosition(Matrix& out, int32_t index, bool animate);
    // The world matrix of marker `index` (the head is 5), the pose brought up to
    // date first with `update`: the same matrix GetMountPosition gives.
    Matrix GetMarkerMatrix(int32_t index, bool update)
    {
        Matrix out;
        GetMountPosition(out, index, update);
        return out;
    }
    // The mount point's translation carried as a point by the render matrix; otherwise the
    // render matrix's translation.
    virtual void GetMountPositionVectorOnly(CVector3& out, int32_t index, bool animate);
    // The local mount matrix, or the identity.
    virtual const Matrix& GetPureMountPosition(int32_t index, bool animate);
    virtual void GunitoBarrello(Matrix& out) { GetMountPosition(out, kBarrelMount, true); }
    // Characters follow the zones themselves.
    virtual bool TracksAmbientZones() const { return false; }
    // Vehicles answer true.
    virtual bool IsVehicle() const { return false; }
    // The object whose lightmap lights this one.
    virtual CMeshObject* GetLightmapSubject() { return this; }
    virtual void ReverseAnimation() {}
    virtual const char* GetRootNodeName() const { return "root"; }
    // Characters also reset their own state.
    virtual void ResetState();
    // The object whose ambient light this one takes (items and weapons: their holder).
    virtual CMeshObject* GetAmbientSubject() { return this; }
    virtual void OnAnimationMixerBound() {}
    // Adds the object's own animation nodes under "root" once a new mixer is bound to it
    // (characters add their body, head and jaw nodes); plain meshes have only "root".
    virtual void CreateAnimationNodes() {}
    // The mesh effect's per-frame update with the render matrix and the node matrices.
    virtual void UpdateMeshEffect();
    virtual void OnBeforeAnimationUpdate() {}
    virtual void GetNodeRelativeBoundingBox(CBoundingBox& box);
    virtual void GetRenderBoundingBox(CBoundingBox& box) { GetMyBoundingBox(box); }
    virtual void GetCullingBoundingBox(CBoundingBox& box);
    virtual float GetAnimationTimeScale() const { return 1.0f; }
    // Hooks run before the matching script callbacks.
    virtual void OnContacts(const MeshContact&) {}
    virtual void OnContactHit(const MeshContact&) {}
    virtual void OnContactSlide(const MeshContact&) {}
    virtual void OnContactEnd() {}
    virtual void OnContactSlideEnd() {}
    // Script "WaterSplashCallback" with the point, the normal and an empty text.
    virtual void OnWaterSplash(const CVector3& point, const CVector3& normal, float ignored);

    // Contact callbacks of the physics body: the hook, then the script method of the same
    // name. "ContactsCallback" takes 1 or 0 (another object), the point, the normal and the
    // other object when there is one.
    void ContactsCallback(const MeshContact& contact);
    // The number, 1 or 0, the point (object space, carried to world space first), the
    // vector, "" and, with another object, that object and "".
    void ContactHitCallback(const MeshContact& contact, float number);
    void ContactSlideCallback(const MeshContact& contact, float number);
    void ContactEndCallback();
    void ContactSlideEndCallback();

    // The template as a mesh template; null for a template of another class.
    CMeshTemplate* GetMeshTemplate() const;
    // Whether the walk of obstacles (scene walk kind 4) takes this mesh: false when the
    // template's collision kind is "None", else Obstacle 1 or 2.
    bool IsObstacle() const override;

    // Null and "Default" (exactly) both name the default group; any change frees the old
    // name, keeps a copy of a new one and rebuilds the render data with the group's shaders.
    void ActivateShadersDefsGroup(const char* name);
    // The current group's name; null for "Default".
    const char* GetShadersDefsGroup() const { return activeShadersDefsGroup; }

    // An effect of another kind is deleted; kind 1 makes motion blur, 2 the gizmo, any other
    // kind nothing. Answers the effect (null for other kinds).
    CMeshEffect* EnsureMeshEffect(int32_t kind);
    void DeleteMeshEffect();
    CMeshEffect* GetMeshEffect() const { return meshEffect.get(); }
    void StartGizmoEffect() { EnsureMeshEffect(2); }
    // Only with vertex and pixel shader support.
    void StartMotionBlur(float time);
    void StopMotionBlur() {}
    void SetMotionBlurTime(float to, float attack, float hold, float release);
    void SetExtraAmbient(const CVector3& colour) { ExtraAmbient = colour; }
    void SetExtraAmbient(float r, float g, float b) { ExtraAmbient = CVector3(r, g, b); }

    // --- Queries of the template's geometry, materials and slots ----------------------------
    int32_t GetMeshTriangleCount() const;
    // The group holding the triangle collides unless its collision kind is 0, 3 or 5;
    // false for an index no group holds.
    bool IsCollidingTriangleSlow(int32_t triangle) const;
    // The position of a triangle's corner (0 to 2); false when either index is out of range.
    bool GetMeshVertex(int32_t triangle, int32_t corner, CVector3& out) const;
    // The named node's matrix after animating, times the render matrix (the render matrix
    // for a missing node); the local form answers the node matrix (identity when missing).
    Matrix GetNullPositionSlow(const char* nodeName);
    Matrix GetNullLocalPositionSlow(const char* nodeName);
    // Bytes of the distinct textures of the material groups, each counted once.
    int32_t GetTotalTextureSize() const;
    int32_t GetMaterialCount() const;
    // Some material group has material kind 0.
    bool HasCollidingTexture() const;
    // Null past the last group; "n/a" without an environment material.
    const char* GetEnvMaterialNameSlow(int32_t group) const;
    // The named slot of the template (null when missing) and its length, blend-in time
    // and the time of one of its events; 0 when missing.
    const CAnimationSlot* FindAnimationSlotByName(const char* slotName) const;
    float GetAnimationTime(const char* slotName) const;
    float GetAnimationInterpolationTime(const char* slotName) const;
    float GetEventTime(const char* slotName, const char* eventName) const;
    // The same for the slot of that index.
    float GetEventTimeInSlot(int32_t slotIndex, const char* eventName) const;
    const char* GetCollisionTypeString() const;
    bool HasCollisionGeometry() const;
    const char* CheckMeshTextures() const;
    // The argument is not kept: the template's AIPath_DynamicBlockade and a physics body.
    bool EnableAIPathBlockade(bool);
    bool CastsLightmapShadow() const;
    bool UsesLightmap() const;
    // Empties the mixer's animation boxes, then has the lightmap record compute the object's
    // map through the compute hook the tool side installs (nothing without one).
    void ComputeLightmap();
    // The lightmap record's texture from its image in the scene's lightmap pack (an empty
    // image keeps the dummy); the pieces take it when next built.
    void LoadLightmap(const LightmapImage& image, bool compressed);
    // Name, geometry statistics, shader and buffer counts, bones per shader, skinning.
    void GetDebugString() override;

    // --- The physics body as scripts see it (no physics engine stands behind it) ------------
    bool CanCreateDoll() const { return false; }
    // False without a body; with one, the body is asked to take over (it refuses), the
    // time asked is logged and the answer is false.
    bool ActivatePhysicsAnimation(int32_t, int32_t, int32_t, CMeshObject* other);
    // With a body and a mixer, every animation of the mixer is removed; always false.
    bool DeactivatePhysicsAnimation();
    bool SetDollGhostMode(bool) { return IsUsingDoll(); }
    bool IsDollInGhostMode() const { return false; }
    bool IsUsingDoll() const;
    void EnableDoll(bool, int32_t) {}
    void AddForceToDollBody(const char*, const CVector3&) {}
    void SetAntiGravityForce(float) {}
    CVector3 GetDollElementInitialPos(const char*) const { return CVector3(0.0f, 0.0f, 0.0f); }
    CVector3 GetDollElementInitialRot(const char*) const { return CVector3(0.0f, 0.0f, 0.0f); }
    void SetSkeletalDollJointAngularDrive(const char*, const CVector3&, const CVector3&, const CVector3&) {}
    void SetSkeletalDollJointHardLimits(const char*, float, float, float) {}
    void EnableSkeletalDollJointAngularDrive(const char*, bool) {}
    bool FreezeDollHingeJoint(const char*, float, float, float, float, float) { return true; }
    bool FreezeDollSkeletalJoint(const char*) { return false; }
    bool EnableCollisionWithDoll(bool, const char*, CMeshObject*, const char*) { return true; }
    bool IsInWater() const { return false; }
    float GetRollingVolume(float, const CVector3&, float, float, float, float) const { return 0.0f; }
    int32_t GetContactProcessingFlags(const char*) const { return 0; }
    void SetContactProcessingFlags(int32_t, const char*) {}
    int32_t GetContactPostprocessingFlags(const char*) const { return 0; }
    void SetContactPostprocessingFlags(int32_t, const char*) {}

    // --- Rendering through a camera of the template ------------------------------------------
    // Draws this object alone into the current render target through the template's camera
    // of that name; x, y, width and height are fractions of the target, y from its bottom.
    // Without scene lighting the object is lit by the ambient colour and one directional
    // light of lightColour turned by lightRotation (degrees).
    virtual void RenderThroughModelCamera(class CRenderTextureTarget* target, const char* cameraName, float x,
                                          float y, float width, float height, bool sceneLighting,
                                          const CVector3& ambient, const CVector3& lightColour,
                                          const CVector3& lightRotation);
    void RenderInRenderTextureTarget(class CRenderTextureTarget* target, const char* cameraName, float x,
                                     float y, float width, float height, const CVector3& ambient,
                                     const CVector3& lightColour, const CVector3& lightRotation)
    {
        RenderThroughModelCamera(target, cameraName, x, y, width, height, false, ambient, lightColour,
                                 lightRotation);
    }
    void RenderInRenderTextureTargetSceneLighting(class CRenderTextureTarget* target, const char* cameraName,
                                                  float x, float y, float width, float height)
    {
        const CVector3 zero(0.0f, 0.0f, 0.0f);
        RenderThroughModelCamera(target, cameraName, x, y, width, height, true, zero, zero, zero);
    }
    // The camera angles (degrees, each in [0, 360)) of a row-major matrix with translation
    // in the fourth row, as the model camera derives them.
    static CVector3 CameraAnglesOfMatrix(const Matrix& m);

    // --- The script face: the forms scripts call -------------------------------------------
    // StartAnimationByName with weight 1 on the object's own node; part is not used.
    float ActivateAnimation(const char* slotName, int32_t flags, const char*, const CGameTime* start,
                            float timeScale, float phase, float blendIn, float release)
    {
        return StartAnimationByName(slotName, uint32_t(flags), 0, start, timeScale, phase, blendIn, release);
    }
    // Does nothing, for every object class.
    void ReverseAnimation(bool) { ReverseAnimation(); }
    CBoundingBox GetMyBoundingBox() const
    {
        CBoundingBox box;
        const_cast<CMeshObject*>(this)->GetMyBoundingBox(box);
        return box;
    }
    CVector3 GetMountPositionVectorOnly(int32_t index, bool animate)
    {
        CVector3 out(0.0f, 0.0f, 0.0f);
        GetMountPositionVectorOnly(out, index, animate);
        return out;
    }
    Matrix GunitoBarrello()
    {
        Matrix out = Matrix::IDENTITY;
        GunitoBarrello(out);
        return out;
    }
    // A copy of the corner's position; out of range raises the script error.
    CVector3 GetMeshVertex(int32_t triangle, int32_t corner) const
    {
        CVector3 out(0.0f, 0.0f, 0.0f);
        GetMeshVertex(triangle, corner, out);
        return out;
    }
    // Scripts may pass nil for the out matrix, the colour or the vector: nothing happens.
    void LoadHierarchyMountTransform(Matrix* out, CBaseObject* object, int32_t boneIndex, int32_t kind)
    {
        if (out)
            LoadHierarchyMountTransform(*out, object, boneIndex, kind);
    }
    void LoadHierarchyMountPureTransform(Matrix* out, int32_t boneIndex)
    {
        if (out)
            *out = LoadHierarchyMountPureTransform(boneIndex);
    }
    void KillSolidShadersAndSwitchToConstantColor(const Vector* colour)
    {
        if (colour)
            KillSolidShadersAndSwitchToConstantColor(*colour);
    }
    void SetSolidShaderVectorParameter(int32_t n, const Vector* value, int32_t pieceIndex)
    {
        if (value)
            SetSolidShaderVectorParameter(n, *value, pieceIndex);
    }
    void SetExtraAmbient(const CVector3* colour)
    {
        if (colour)
            ExtraAmbient = *colour;
    }
    void SetShaderByRange(const char*, int32_t, int32_t, bool) {}
    void DisableMaterial(int32_t, bool) {}

    // --- Mounting objects on bones ---------------------------------------------------------
    // The mount table is made on first use. Bone keys are node indices of the geometry.
    CMountTable* GetMountTable() const { return mountTable.get(); }
    CMountTable* EnsureMountTable();
    // Mounts the object on the named bone (CMountTable::Mount); the bone's key or -1.
    int32_t MountToHierarchy(CBaseObject* object, const char* boneName, int32_t flags, const Matrix* offset);
    // Takes the object off the bone (any bone for -1); false without a table or when the
    // object is not mounted there. An object that names this one as its mount target but
    // is on no bone of it has its record cleared.
    bool UnmountFromHierarchy(CBaseObject* object, int32_t boneIndex) override;
    // The object is on one of the bones.
    bool HoldsMountedObject(const CBaseObject* object) const override;
    // CMountTable::GetMountTransform; the identity without a table.
    void LoadHierarchyMountTransform(Matrix& out, const CBaseObject* object, int32_t boneIndex, int32_t kind);
    // The bone entry's matrix; the identity without a table or entry.
    Matrix LoadHierarchyMountPureTransform(int32_t boneIndex);
    // A counted bone tracker: the bone's key, or -1 for a bone name that is not found.
    int32_t AddHierarchyMountPoint(const char* boneName, int32_t flags);
    // False without a table, entry or use.
    bool ReleaseHierarchyMountPoint(int32_t boneIndex);
    // The animate step calls this once the pose of a new frame is in the shared node
    // matrices: the mount entries take their bones' matrices.
    void UpdateHierarchyMounts();
    // A new bone entry wants the present pose: the pose is computed again now.
    void RecomputePoseForMounts();
    // --- End of mounting ------------------------------------------------------------------
    // The zone record, made by the world's maker when missing (null while none is installed).
    CMeshObjectZones* EnsureZones();
    using ZonesMaker = std::unique_ptr<CMeshObjectZones> (*)(CMeshObject& owner);
    static void SetZonesMaker(ZonesMaker maker);
    // Made with the object and page 0 when the template has lightmapped geometry.
    CObjectLightmapTexture* GetLightmap() const { return lightmap.get(); }

    // Optimised objects: clears the member list and marks the merged visibility for rebuild.
    void ReleaseMergedData();

    // --- Saved record ("mo_1", 69 bytes; its layout is fixed) ---------------------------
    int32_t reserved = 0;
    // Chooses among the destruction variant pieces; drawn anew for every object and copy.
    int32_t Mesh_random_number = 0;
    int32_t Fogged = 1;
    int32_t Cast_shadow = 1;
    int32_t Receive_shadow = 1;
    // 0 no obstacle; 1 and 2 an obstacle (2: as the template says).
    int32_t Obstacle = 2;
    int32_t Destroyed = 0;
    int32_t Is_Band = 0;
    CBoundingBox CachedBoundingBox;
    CVector3 ExtraAmbient{0.0f, 0.0f, 0.0f};
    // Index inside the merged geometry of an optimised group.
    uint8_t MemberIndex = 0;

    // --- Mount points ---------------------------------------------------------------------
    // One block of the template's mount matrices and a pointer per mount index (null where
    // the template has none).
    std::unique_ptr<Matrix[]> mountBlock;
    Matrix* mountPoints[kMountPointCount] = {};

    // --- Optimised groups -----------------------------------------------------------------
    // A merged object of this optimised object and its record in the merged geometry.
    struct MergedMember
    {
        CMeshObject* object = nullptr;
        const CMeshPlacement* placement = nullptr;
    };
    CDynArray<MergedMember> mergedMembers;
    uint8_t rebuildMergedVisibility = 0;

    // --- Owned on demand ------------------------------------------------------------------
    std::unique_ptr<CMountTable> mountTable;
    std::unique_ptr<CMeshObjectZones> ambientZones;
    std::unique_ptr<CMeshEffect> meshEffect;
    std::unique_ptr<CObjectLightmapTexture> lightmap;
    // Heap text (CTextProperty's allocator); null means "Default".
    char* activeShadersDefsGroup = nullptr;

    // --- Rendering ------------------------------------------------------------------------
    void AcquireRenderData() override;
    void ReleaseRenderData() override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    void Render(int32_t drawKind, int32_t flags) override;
    // The light selection of the editor views: the scene's ambient with the extra colour.
    void UpdateLighting(const CVector3& extraAmbient);
    // The lights and ambient of the main pass, chosen for the object or its holder.
    void UpdateAmbient();
    // --- Lighting ---
    // How mesh objects are lit, installed by the effects at start-up
    // (effects/MeshObjectLighting.h). Unset, SelectLights leaves gCurrentLightSet as it is
    // and an own light is not loaded.
    struct LightingHooks
    {
        // Loads gCurrentLightSet with the lights and ambient colour the object is drawn with.
        void (*selectLights)(CMeshObject& object, const CVector3& extraAmbient) = nullptr;
        // Loads gCurrentLightSet with one light over the ambient colour, for drawing outside
        // the scene's light grid.
        void (*loadSingleLight)(CLightSource& light, const Vector& ambient, const CVector3& point) = nullptr;
    };
    static void SetLightingHooks(const LightingHooks& hooks);
    static const LightingHooks& GetLightingHooks();
    // The lights and ambient colour gCurrentLightSet draws this object with (through the
    // installed light choice).
    void SelectLights(const CVector3& extraAmbient) override;
    // --- end lighting ---
    // Draws the shadow pieces at once, in the colour (v, v, v, v).
    virtual void UpdateRenderAlpha(bool withFade, float factor);
    void RenderDynamicShadow(float alpha);
    virtual bool CanCastDynamicShadow() { return true; }
    // The fade of the shadow tuning's blend distances (ShadowFadeBetween).
    virtual float GetShadowDistanceFade(float distance) const;
    // 1 before the start distance, 0 beyond the end, linear between; when the distances
    // are equal a step: 1 before the start, 0 from it on.
    static float ShadowFadeBetween(float distance, float start, float end);
    // The side in texels of the atlas cell the projected shadow asks for.
    virtual int32_t GetShadowTextureSize() const { return 64; }
    float GetShadowSetting() const;
    // GetMountPosition as a value.
    Matrix GetMountPosition(int32_t index, bool animateFirst);

    void KillSolidShadersAndSwitchToConstantColor(const Vector& colour);
    void ChangeSolidShader(const char* shaderName, int32_t pieceIndex);
    void CreateTemporaryShaders(const char* shaderName, int32_t blendMode);
    void DeleteTemporaryShaders();
    void SetShaderBlendMode(int32_t blendMode, int32_t pieceIndex);
    void SetSolidShaderFloatParameter(int32_t n, float value, int32_t pieceIndex);
    void SetSolidShaderVectorParameter(int32_t n, const Vector& value, int32_t pieceIndex);
    float GetSolidShaderFloatParameter(int32_t n, int32_t pieceIndex) const;
    Vector GetSolidShaderVectorParameter(int32_t n, int32_t pieceIndex) const;
    void EnableSolidShaderByIndex(int32_t pieceIndex, bool enable);
    void OverwriteDynamicLightingMult(float ambientMultiplier, float lightMultiplier);
    // The two multipliers into the current light set and the object's own.
    void ApplyLightingMultipliers();
    void SetShaderByRange(int32_t, int32_t, const char*) {}
    void DisableMaterial(int32_t) {}
    bool IsDestroyed() const { return Destroyed != 0; }
    void Destroy(float time, bool destroyed);
    // The destroy-fade value: 0 intact, 1 destroyed, between while fading.
    float GetDestroyFadeValue();
    // The current vertex positions with their stride; null for a totally disabled object.
    // An animated object answers its posed positions (skinned vertices of 32 or 48 bytes
    // under CPU skinning, 12-byte positions under hardware skinning), unless forCollision
    // asks and the template keeps its collision geometry still.
    const float* GetCollisionPositions(int32_t& stride, bool forCollision);

    using PieceList = std::vector<std::unique_ptr<CMeshRenderPiece>>;
    PieceList solidPieces;
    PieceList zFillPieces;
    PieceList shadowPieces;
    PieceList wirePieces;
    PieceList editorPieces[3];
    PieceList lightmapPieces;
    // -1: the template's own vertex buffer is drawn; else 1 + the animation-buffer frame
    // the vertices were copied in (0: not yet).
    int32_t animationBufferStamp = 0;
    int32_t animationBufferOffset = 0;
    float dynamicAmbientMultiplier = 1.0f;
    float dynamicLightMultiplier = 1.0f;
    std::unique_ptr<MeshDestroyFade> destroyFade;
    // What the projected-shadow pass draws this object through.
    std::unique_ptr<CShadowCaster> shadowCaster;
    // The lights the object's pieces were last queued with; every piece points at it.
    CLightSet lightSet;
    // The hit marks laid on the object, kept in its own space and drawn after its pieces
    // under its render matrix.
    CHitMarkList hitMarks{&renderMatrix};

    // --- Animation ------------------------------------------------------------------------
    // Operations that need a mixer make it first; the others do nothing (or answer false,
    // 0 or -1) without one.
    CAnimationMixer* GetAnimationMixer() const { return animationMixer.get(); }
    CAnimationMixer* EnsureValidAnimationMixer();
    bool AddAnimationNode(const char* nodeName, const char* boneName, const char* parentName);
    bool RemoveAnimationNode(const char* nodeName);
    float StartAnimation(const char* slotName, const char* nodeName, const CGameTime& startTime,
                         uint32_t flags, float weight, float fadeInTime, float releaseTime, float timeScale,
                         int32_t group = 0, float startOffset = 0.0f);
    float StartAnimation(int32_t slotIndex, const char* nodeName, const CGameTime& startTime, uint32_t flags,
                         float weight, float fadeInTime, float releaseTime, float timeScale,
                         int32_t group = 0, float startOffset = 0.0f);
    bool ChangeAnimationWeight(const char* slotName, const char* nodeName, float weight, float duration);
    bool ChangeAnimationWeightByKey(int32_t key, const char* nodeName, float weight, float duration);
    // A negative release time takes the slot's Release-time.
    void StopAnimation(const char* slotName, const char* nodeName, float releaseTime);
    void StopAnimationByKey(int32_t key, const char* nodeName, float releaseTime);
    // The channel's key (0 when the node is missing); a key sets the animated bit.
    int32_t StartProceduralAnimation(const char* nodeName, const Quaternion& rotation,
                                     const CVector3& translation, uint32_t flags, float weight,
                                     float fadeInTime, float releaseTime, const CGameTime& startTime,
                                     float length);
    bool SetProceduralAnimationSRT(const char* nodeName, int32_t key, const Quaternion& rotation,
                                   const CVector3& translation);
    void PrintNodeInfo(const char* nodeName);
    // False (logged) when the object's chain of sources leads back to this one.
    bool SetAnimationSource(CMeshObject* object);
    int32_t FindAnimationByName(const char* slotName, bool random) const;
    virtual void RemoveAllAnimations(const char* nodeName);
    virtual void ReleaseAllAnimations(const char* nodeName, bool recursive);
    void StartPhysicsAnimation(const char* nodeName, uint32_t flags, float weight, float fadeInTime);
    CProceduralNodeTransform* SetBoneOverride(int32_t boneIndex, const CVector3& translation, float ax, float ay,
                                        float az);
    virtual void SetAnimationTime(const CGameTime& time);
    virtual void ResetAnimation();
    // The mixer back to its bare "root" node: its time state reset and every animation of
    // every node removed (the nodes stay). Nothing without a mixer.
    void ResetAnimations() { ResetAnimations(nullptr); }
    // The same for the named node and the nodes below it (null: "root").
    virtual void ResetAnimations(const char* nodeName);
    // The time an animation started with these flags begins at: the start time when given,
    // else with flag 0x8 the universal time, else the game time of the frame.
    static CGameTime AnimationStartTime(const CGameTime* startTime, uint32_t flags);
    // Flag 0x8 takes the universal time, else the game time of the frame (without a start
    // time); 0x10 picks a random variant of the name; 0x20 plays on node kind 1.
    virtual float StartAnimationByName(const char* slotName, uint32_t flags, int32_t extra,
                                       const CGameTime* startTime, float timeScale, float startOffset,
                                       float fadeInTime, float releaseTime);
    // 0 for a negative index or while the physics body is active.
    virtual float StartAnimationBySlot(int32_t slotIndex, const CGameTime& startTime, uint32_t flags,
                                       int32_t nameId, int32_t nodeKind, int32_t extra, float timeScale,
                                       float startOffset, float fadeInTime, float releaseTime);
    virtual const char* GetAnimationNodeName(int32_t nodeKind, uint32_t flags) const;
    CPhysicsPoseSource* GetPhysicsPoseSource() const;
    // Hooks the mixer calls; characters replace them.
    virtual void OnAnimationStarted(CAnimationChannel*) {}
    // Hands the pose to the render pieces' skinning shaders.
    virtual void OnAfterAnimationUpdate();
    virtual float GetAnimationScale() const { return 1.0f; }
    virtual CAdditiveRotationTable* GetAdditiveRotationTable() { return nullptr; }
    // Bones (comma or blank separated, "+" for the whole subtree) that sit out pass 1.
    virtual const char* GetPassExclusionBones() const { return nullptr; }

    std::unique_ptr<CAnimationMixer> animationMixer;

    // The texture nodes in list order: each material of the geometry with the texture-manager
    // index of its texture. GetTextureNode answers -1 past the list.
    int32_t GetTextureNodeCount() const;
    int32_t GetTextureNode(int32_t slot) const;

private:
    // Takes the template's mount points into a fresh mount block.
    void SetUpForTemplate();
    // Once per frame the mixer's pose and the node-matrix outputs; the CPU skinning into
    // the animation buffer when asked and not yet done for the buffer's frame.
    void AnimateStep(bool skin);
    // Mount point 9 exists away from the origin: the four frame markers place the object.
    bool HasMarkers() const;
    // Hardware skinning leaves no posed vertices on this side: the positions are skinned
    // into the animation buffer's collision area once per buffer frame. Null when the
    // buffer, the pose or the room is missing.
    const float* SkinCollisionPositions(const CMeshGeometry& geometry);

    const float* m_collisionPositions = nullptr;
    // 1 + the animation-buffer frame the positions were skinned in (0: never).
    int32_t m_collisionPositionsFrame = 0;
};
