// CBillboardObject: its variables, shape, visibility, animation, drawing and savegame
// chunks.
#include "effects/BillboardObject.h"

#include "effects/BillboardObjectSteps.h"
#include "scene/FrameClock.h"
#include "schemas/PropertySchemas.h"

#include <cmath>

namespace
{
// A width this close to 0 gives no aspect.
constexpr float kNoWidth = 1e-6f;
} // namespace

CBillboardObject::CBillboardObject()
{
    typeBits |= TYPE_BILLBOARD;
    displayColor = Vector(0.1f, 0.1f, 1.0f, 1.0f);
}

const CPropertyList* CBillboardObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardObject);
}

void CBillboardObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    billboardSystem.LoadResources();
}

void CBillboardObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    billboardSystem.syncSlot = Flare_animation_sync_id;
    billboardSystem.LoadResources();
}

void CBillboardObject::SetScale(const CVector3& scale)
{
    billboardSystem.Size = scale.x;
    if (std::fabs(scale.x) > kNoWidth)
        billboardSystem.Aspect = scale.y / scale.x;
}

void CBillboardObject::GetScale(CVector3& scale) const
{
    const float size = billboardSystem.Size;
    scale = CVector3(size, size * billboardSystem.Aspect, size);
}

bool CBillboardObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (!billboardobjectsteps::PassShowsBillboards(flags))
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CBillboardObject::Render(int32_t passKind, int32_t flags)
{
    billboardobjectsteps::Render(*this, billboardSystem, passKind, flags, false);
}

void CBillboardObject::GetMyBoundingBox(CBoundingBox& box)
{
    box = billboardSystem.GetLocalBoundingBox();
}

void CBillboardObject::AnimateAt(const CGameTime& now, bool)
{
    billboardobjectsteps::Animate(*this, billboardSystem, now);
}

bool CBillboardObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    const bool result = CBaseObject::GameStart(time, kind, flag);
    if (kind == billboardobjectsteps::kPreparationPhase)
        billboardobjectsteps::StartAnimation(*this, billboardSystem, Flare_animation_sync_id, time);
    return result;
}

void CBillboardObject::GameStop()
{
    SetAnimatingFlag(false);
    CBaseObject::GameStop();
}

void CBillboardObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    billboardSystem.Serialize();
}

void CBillboardObject::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    billboardSystem.LoadResources();
}

bool CBillboardObject::SpecialBlendMode()
{
    return billboardSystem.Special_blend_mode != 0 || CBaseObject::SpecialBlendMode();
}

void CBillboardObject::SetAnimationMode(int32_t mode)
{
    if (mode == billboardSystem.Flare_animation_mode)
        return;
    billboardSystem.Flare_animation_mode = mode;
    billboardSystem.RestartAnimation(gFrameClock.CurrentFrameTime);
    SetAnimatingFlag(mode != 0 || Flare_animation_sync_id >= 0);
}
