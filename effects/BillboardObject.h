// CBillboardObject: one billboard placed in a scene, whose billboard settings are its own
// variables (the nested block "billboardSystem"). It draws its billboard system, animates
// it only while visible and animated, lets lightmap rays through by the texture's alpha and
// takes colour and animation calls from scripts.
#pragma once

#include "effects/BillboardSystem.h"
#include "scene/BaseObject.h"

class CBillboardObject : public CBaseObject
{
public:
    CBillboardObject();

    const char* GetClassName() const override { return "CBillboardObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardObject)); }
    // The base, then the billboard system prepares itself again.
    void UpdateProperties() override;
    // The base; the system takes the object's sync slot and prepares itself.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The scale is the billboard's shape: x its size, y / x its aspect (kept when x is
    // about 0, where the ratio has no meaning). The object's own scale stays.
    void SetScale(const CVector3& scale) override;
    using CBaseObject::SetScale;
    // (size, size x aspect, size).
    void GetScale(CVector3& scale) const override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    void Render(int32_t passKind, int32_t flags) override;
    void GetMyBoundingBox(CBoundingBox& box) override;
    void AnimateAt(const CGameTime& now, bool) override;
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override;
    void GameStop() override;
    // The base object's chunks, then the billboard system's.
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;
    bool SpecialBlendMode() override;

    // --- Script steering ---
    void SetBaseColor(const Vector& colour) { billboardSystem.Color = colour; }
    void SetBaseColor(float r, float g, float b, float a = 1.0f) { SetBaseColor(Vector(r, g, b, a)); }
    void SetSecondaryColor(const Vector& colour) { billboardSystem.Flare_secondary_color = colour; }
    void SetSecondaryColor(float r, float g, float b, float a = 1.0f)
    {
        SetSecondaryColor(Vector(r, g, b, a));
    }
    // A mode other than the current one is stored and restarts the animation now; the
    // object animates while the mode is not 0 or it follows a sync slot.
    void SetAnimationMode(int32_t mode);
    // --- end script steering ---

    // For the lightmap computation.
    bool CastsLightmapShadow() const { return billboardSystem.CastsLightmapShadow(); }
    float GetRayTransmission(const Vector& start, const Vector& ray) const
    {
        return billboardSystem.GetRayTransmission(renderMatrix, start, ray);
    }

    // Variables, in list order.
    int32_t Align_marker = 0;
    CBillboardSystem billboardSystem;
    // The object manager's synchronisation slot the billboard follows; -1 for none.
    int32_t Flare_animation_sync_id = -1;
};
