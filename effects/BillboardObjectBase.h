// CBillboardObjectBase: what billboard objects and billboard-system objects share, the
// one billboard system they place: its drawing, its animation while visible and animated,
// its bounds, savegame chunks, lightmap rays and the colour and animation calls of scripts.
// The two classes differ in where the system's settings come from and in their variables.
#pragma once

#include "effects/BillboardSystem.h"
#include "scene/BaseObject.h"

class CBillboardObjectBase : public CBaseObject
{
public:
    // (size, size x aspect, size).
    void GetScale(CVector3& scale) const override;
    // Only in passes that draw billboards, and not while the draw filter hides them.
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    // Editor helpers outside the game pass; the billboard at the object's fade outside
    // pass 0.
    void Render(int32_t passKind, int32_t flags) override;
    void GetMyBoundingBox(CBoundingBox& box) override { box = billboardSystem.GetLocalBoundingBox(); }
    // One animation step; at rest the object stops animating.
    void AnimateAt(const CGameTime& now, bool) override;
    // In the preparation phase (-3): animating when the billboard animates, drifts or
    // follows a sync slot; the system takes the sync slot and restarts at the start time.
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
    // object then animates as AnimatesInMode says.
    void SetAnimationMode(int32_t mode);
    // --- end script steering ---

    // For the lightmap computation.
    bool CastsLightmapShadow() const { return billboardSystem.CastsLightmapShadow(); }
    float GetRayTransmission(const Vector& start, const Vector& ray) const
    {
        return billboardSystem.GetRayTransmission(renderMatrix, start, ray);
    }

    // The object manager's synchronisation slot the billboard follows; -1 for none.
    virtual int32_t GetSyncSlot() const = 0;

    CBillboardSystem billboardSystem;

protected:
    CBillboardObjectBase() = default;
    // Whether the object animates after a script set this mode.
    virtual bool AnimatesInMode(int32_t mode) const = 0;
    // Whether a fade factor below 1/255 (but above 0) is still drawn.
    virtual bool DrawsFaintFades() const = 0;
};
