// CBillboardObjectBase: the behaviour billboard objects and billboard-system objects share.
#include "effects/BillboardObjectBase.h"

#include "effects/BillboardObjectSteps.h"
#include "scene/FrameClock.h"

// Puts one billboard system behind the object's virtual calls, combining the base object's work
// with the shared billboard steps. GameStart sets the animate flag and restarts the system's
// clocks, AnimateAt advances the system until it reports rest, and Render draws the state this
// leaves. Derived classes steer this through GetSyncSlot, AnimatesInMode and DrawsFaintFades.
void CBillboardObjectBase::GetScale(CVector3& scale) const
{
    const float size = billboardSystem.Size;
    scale = CVector3(size, size * billboardSystem.Aspect, size);
}

bool CBillboardObjectBase::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (!billboardobjectsteps::PassShowsBillboards(flags))
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CBillboardObjectBase::Render(int32_t passKind, int32_t flags)
{
    billboardobjectsteps::Render(*this, billboardSystem, passKind, flags, DrawsFaintFades());
}

void CBillboardObjectBase::AnimateAt(const CGameTime& now, bool)
{
    billboardobjectsteps::Animate(*this, billboardSystem, now);
}

bool CBillboardObjectBase::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    const bool result = CBaseObject::GameStart(time, kind, flag);
    if (kind == billboardobjectsteps::kPreparationPhase)
        billboardobjectsteps::StartAnimation(*this, billboardSystem, GetSyncSlot(), time);
    return result;
}

void CBillboardObjectBase::GameStop()
{
    SetAnimatingFlag(false);
    CBaseObject::GameStop();
}

void CBillboardObjectBase::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    // Loading runs the same two calls, so their order fixes the order of the chunks.
    billboardSystem.Serialize();
}

void CBillboardObjectBase::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    // The chunks hold texture names only, so the textures are loaded again here.
    billboardSystem.LoadResources();
}

bool CBillboardObjectBase::SpecialBlendMode()
{
    return billboardSystem.Special_blend_mode != 0 || CBaseObject::SpecialBlendMode();
}

void CBillboardObjectBase::SetAnimationMode(int32_t mode)
{
    // Repeating the current mode does not restart its cycle.
    if (mode == billboardSystem.Flare_animation_mode)
        return;
    billboardSystem.Flare_animation_mode = mode;
    billboardSystem.RestartAnimation(gFrameClock.CurrentFrameTime);
    SetAnimatingFlag(AnimatesInMode(mode));
}
