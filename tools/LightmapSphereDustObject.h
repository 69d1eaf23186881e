// CLightmapSphereDustObject: a sphere around the object's position that darkens or tints
// the lightmaps of the surfaces around it, fully inside the start falloff and fading out to
// the end falloff, optionally through a texture wrapped around the centre. An editor
// object: drawn as wire spheres in the editor, removed before play.
#pragma once

#include "core/Vector.h"
#include "scene/LightmapDustKeys.h"
#include "tools/LightmapDustTexture.h"

#include <cstdint>

class CBoundingBox;

class CLightmapSphereDustObject : public CLightmapSphereDustKeys
{
public:
    // Bytes of the "ld_1" chunk.
    static constexpr int32_t kRecordSize = 32;

    CLightmapSphereDustObject();
    ~CLightmapSphereDustObject() override;

    using CBaseObject::SetScale;

    const char* GetClassName() const override { return "CLightmapSphereDustObject"; }
    const CPropertyList* GetPropertyList() const override;
    // Registers the texture again.
    void UpdateProperties() override;
    bool IsEditorObject() const override { return true; }
    // The editor's scale handle edits the two falloff radii, keeping the start below the
    // end: x is the start, y the end.
    void SetScale(const CVector3& scale) override;
    // (Start_falloff, End_falloff, 1).
    void GetScale(CVector3& scale) const override;
    // Never in the game's pass, and only when the flag word asks for lightmap helpers.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    bool HasVisibleGeometry() const override { return false; }
    void Render(int32_t passKind, int32_t flags) override;
    // The cube of half size |End_falloff|.
    void GetMyBoundingBox(CBoundingBox& box) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CLightmapSphereDustObject)); }
    void Serialize(int32_t phase) override;

    // The r, g, b multiplier at a world point whose surface has the normal n: (1, 1, 1) on
    // surfaces facing away from the centre and beyond the end falloff.
    void GetSphereDustFactor(CVector3& out, const CVector3& point, const CVector3& normal);

    void RefreshTexture();
    int32_t GetTextureIndex() const { return m_texture.GetIndex(); }

private:
    CLightmapDustTexture m_texture;
};
