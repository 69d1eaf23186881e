// CBillboardSystemObject: one billboard placed in a scene whose settings come from its
// template's billboard system, copied when the object is made. It draws and animates like
// a billboard object, lets scripts set its colours, animation, size and aspect, and keeps
// the two buffers of billboard data its template frees when it is edited.
#pragma once

#include "effects/BillboardSystem.h"
#include "scene/BaseObject.h"

#include <vector>

class CBillboardSystemObject : public CBaseObject
{
public:
    CBillboardSystemObject();
    ~CBillboardSystemObject() override;

    const char* GetClassName() const override { return "CBillboardSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CBillboardSystemObject)); }
    // The base; the template's billboard system copied into the object's, the sync slot
    // passed on and the system prepared.
    void MakeDefaultName(CBaseTemplate* objectTemplate) override;
    // The shape comes from the template: scaling changes nothing.
    void SetScale(const CVector3&) override {}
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
    // object animates while the mode is not 0.
    void SetAnimationMode(int32_t mode);
    // Each value is stored only when it is not negative.
    void SetSizeAndAspect(float size, float aspect);
    // --- end script steering ---

    // Frees and empties both billboard buffers.
    void FreeBillboardBuffers();

    // For the lightmap computation.
    bool CastsLightmapShadow() const { return billboardSystem.CastsLightmapShadow(); }
    float GetRayTransmission(const Vector& start, const Vector& ray) const
    {
        return billboardSystem.GetRayTransmission(renderMatrix, start, ray);
    }

    // The object manager's synchronisation slot the billboard follows; -1 for none. The
    // object's only variable.
    int32_t Flare_animation_sync_id = -1;
    CBillboardSystem billboardSystem;
    std::vector<float> billboardBuffers[2];
};
