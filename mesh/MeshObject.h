// CMeshObject: the scene object that draws a mesh template. This holds what the base
// object and the scene walks ask of it: mounting and whether it is an obstacle.
#pragma once

#include "mesh/MeshRenderPiece.h"
#include "scene/BaseObject.h"

#include <memory>
#include <string>
#include <vector>

class CMeshTemplate;

class CMeshObject : public CBaseObject
{
public:
    CMeshObject();

    const char* GetClassName() const override { return "CMeshObject"; }
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CMeshObject)); }
    CBaseTemplate* GetRepresentedTemplate() const override { return objectTemplate; }

    // Takes a mounted object off this object's mount table and clears its mount target;
    // false when the object keeps no mount table.
    bool UnmountFromHierarchy(CBaseObject* object, int32_t slot);
    // Whether the walk of obstacles (scene walk kind 4) takes this mesh.
    bool IsObstacle() const;

    // 1 or 2: the object blocks movement.
    int32_t obstacleMode = 0;
    // The template's collision kind; 4 is never an obstacle.
    int32_t collisionKind = 0;

    // Rendering
    void AcquireRenderData() override;
    void ReleaseRenderData() override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    void Render(int32_t drawKind, int32_t flags) override;
    // The light selection of the editor views: the scene's ambient with the extra colour.
    void UpdateLighting(const Vector& extraAmbient);
    // The lights and ambient of the main pass, chosen for the object or its holder.
    void UpdateAmbient();
    // Draws the shadow pieces at once, in the colour (v, v, v, v).
    void UpdateRenderAlpha(bool withFade, float factor);
    void RenderDynamicShadow(float alpha);
    virtual bool CanCastDynamicShadow() { return true; }
    // 1 before the start distance, 0 beyond the end, linear between; a step at the start
    // when both are equal.
    float GetShadowDistanceFade(float distance) const;
    float GetShadowSetting() const;
    // The object's mesh template, or null.
    CMeshTemplate* GetMeshTemplate() const;
    // Without mount points: the render matrix.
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
    void SetShaderByRange(int32_t, int32_t, const char*) {}
    void DisableMaterial(int32_t) {}
    bool IsDestroyed() const { return Destroyed != 0; }
    void Destroy(float time, bool destroyed);
    // The destroy-fade value: 0 intact, 1 destroyed, between while fading.
    float GetDestroyFadeValue();
    // The current vertex positions with their stride; null for a totally disabled object.
    const float* GetCollisionPositions(int32_t& stride, bool forCollision);
    // Switches the group the pieces are built from; "Default" for null.
    void ActivateShadersDefsGroup(const char* name);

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
    uint8_t rebuildMergedVisibility = 0;
    std::vector<CMeshObject*> mergedMembers;
    float dynamicAmbientMultiplier = 1.0f;
    float dynamicLightMultiplier = 1.0f;
    std::unique_ptr<MeshDestroyFade> destroyFade;
    std::string activeShaderDefsGroup = "Default";
    // What the projected-shadow pass draws this object through.
    std::unique_ptr<CShadowCaster> shadowCaster;
    int32_t Mesh_random_number = 0;
    int32_t Fogged = 1;
    int32_t Destroyed = 0;
    Vector ExtraAmbient{0.0f, 0.0f, 0.0f, 0.0f};
};
