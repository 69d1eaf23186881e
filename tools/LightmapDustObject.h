// CLightmapDustObject: a textured rectangle (the square -1..1 in its local plane z = 0)
// that changes the lightmaps computed around it. Light whose path crosses the rectangle is
// tinted by its texture, and with self-projection on the texture is also projected along
// the rectangle's axis onto the surfaces inside a box behind it. An editor object: drawn
// as outlines in the editor, removed before play.
#pragma once

#include "core/Vector.h"
#include "scene/LightmapDustKeys.h"
#include "tools/LightmapDustTexture.h"

#include <cstdint>
#include <memory>

class CBoundingBox;

// A plane of the projection box: a point on it and its outward normal (not normalised;
// only its direction matters).
struct DustProjectionPlane
{
    CVector3 point;
    CVector3 normal;
};

// The box the texture is projected through: from the rectangle (origin O, axes X and Y)
// along the unit axis z to the end point E = O + far z.
struct DustProjectionVolume
{
    static constexpr int32_t kBackPlane = 0;
    static constexpr int32_t kEndPlane = 1;
    // Sides 1 to 4 follow, through the corners O + X + Y, O - X + Y, O - X - Y, O + X - Y.
    static constexpr int32_t kFirstSidePlane = 2;
    static constexpr int32_t kPlaneCount = 6;

    CVector3 origin;
    CVector3 end;
    CVector3 axisX;
    CVector3 axisY;
    DustProjectionPlane planes[kPlaneCount];
};

class CLightmapDustObject : public CLightmapDustKeys
{
public:
    // Bytes of the "ld_1" chunk.
    static constexpr int32_t kRecordSize = 60;

    CLightmapDustObject();
    ~CLightmapDustObject() override;

    const char* GetClassName() const override { return "CLightmapDustObject"; }
    const CPropertyList* GetPropertyList() const override;
    // Registers the texture again and builds (self-projection on) or frees the box.
    void UpdateProperties() override;
    // Moving, turning or scaling refreshes a box that exists.
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    bool IsEditorObject() const override { return true; }
    // Never in the game's pass, and only when the flag word asks for lightmap helpers.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    bool HasVisibleGeometry() const override { return false; }
    void Render(int32_t passKind, int32_t flags) override;
    // x and y from -1 to 1; z from 0 to the far falloff with self-projection, else flat.
    void GetMyBoundingBox(CBoundingBox& box) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLightmapDustObject)); }
    void Serialize(int32_t phase) override;

    // --- Lightmap factors -----------------------------------------------------------------
    // Each factor is an r, g, b multiplier: (1, 1, 1) leaves a colour as it is.
    bool IsSelfProjectionEnabled() const { return Self_projection_enabled != 0; }
    // Fills the box from the render matrix and the falloffs; without a box, makes one only
    // when create is set.
    void UpdateProjectionVolume(bool create);
    // False when the world box lies wholly outside the projection box.
    bool MayProjectOnBox(const CBoundingBox& box);
    // False when the object's local box lies wholly outside the projection box.
    bool MayProjectOnObject(CBaseObject* object);
    // The texture projected onto a world point along the rectangle's axis, fading from the
    // near to the far falloff. The normal takes no part.
    void GetSelfProjectionFactor(CVector3& out, const CVector3& point, const CVector3& normal);
    // The filter of the light path from the lit point a to the light b (both in the
    // rectangle's local space); (1, 1, 1) unless the path crosses the rectangle between
    // its two ends.
    void GetTransmissionFactor(CVector3& out, const CVector3& a, const CVector3& b);
    // The box's edges in world coordinates, in the editor colour.
    void DrawProjectionVolume();

    void RefreshTexture();
    int32_t GetTextureIndex() const { return m_texture.GetIndex(); }
    // Null while no box exists.
    const DustProjectionVolume* GetProjectionVolume() const { return m_projectionVolume.get(); }
    // The smaller and the larger falloff.
    float GetNearFalloff() const;
    float GetFarFalloff() const;

private:
    // The textured rectangle of the editor's textured passes.
    void DrawTexturedRectangle();

    CLightmapDustTexture m_texture;
    std::unique_ptr<DustProjectionVolume> m_projectionVolume;
};
