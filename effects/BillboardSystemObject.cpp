// CBillboardSystemObject: the copy of its template's system, its visibility, animation,
// drawing, savegame chunks and script steering.
#include "effects/BillboardSystemObject.h"

#include "effects/BillboardObjectSteps.h"
#include "scene/BillboardSystemTemplate.h"
#include "scene/FrameClock.h"
#include "schemas/PropertySchemas.h"

CBillboardSystemObject::CBillboardSystemObject()
{
    typeBits |= TYPE_BILLBOARD_SYSTEM;
    displayColor = Vector(0.75f, 0.75f, 1.0f, 1.0f);
}

CBillboardSystemObject::~CBillboardSystemObject()
{
    SetAnimatingFlag(false);
}

const CPropertyList* CBillboardSystemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardSystemObject);
}

void CBillboardSystemObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    if (auto* systemTemplate = dynamic_cast<CBillboardSystemTemplate*>(newTemplate))
        CItem::CopyPropertiesFrom(&billboardSystem, &systemTemplate->billboardSystem, nullptr);
    billboardSystem.syncSlot = Flare_animation_sync_id;
    billboardSystem.LoadResources();
}

void CBillboardSystemObject::GetScale(CVector3& scale) const
{
    const float size = billboardSystem.Size;
    scale = CVector3(size, size * billboardSystem.Aspect, size);
}

bool CBillboardSystemObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (!billboardobjectsteps::PassShowsBillboards(flags))
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CBillboardSystemObject::Render(int32_t passKind, int32_t flags)
{
    billboardobjectsteps::Render(*this, billboardSystem, passKind, flags, true);
}

void CBillboardSystemObject::GetMyBoundingBox(CBoundingBox& box)
{
    box = billboardSystem.GetLocalBoundingBox();
}

void CBillboardSystemObject::AnimateAt(const CGameTime& now, bool)
{
    billboardobjectsteps::Animate(*this, billboardSystem, now);
}

bool CBillboardSystemObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    const bool result = CBaseObject::GameStart(time, kind, flag);
    if (kind == billboardobjectsteps::kPreparationPhase)
        billboardobjectsteps::StartAnimation(*this, billboardSystem, Flare_animation_sync_id, time);
    return result;
}

void CBillboardSystemObject::GameStop()
{
    SetAnimatingFlag(false);
    CBaseObject::GameStop();
}

void CBillboardSystemObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    billboardSystem.Serialize();
}

void CBillboardSystemObject::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    billboardSystem.LoadResources();
}

bool CBillboardSystemObject::SpecialBlendMode()
{
    return billboardSystem.Special_blend_mode != 0 || CBaseObject::SpecialBlendMode();
}

void CBillboardSystemObject::SetAnimationMode(int32_t mode)
{
    if (mode == billboardSystem.Flare_animation_mode)
        return;
    billboardSystem.Flare_animation_mode = mode;
    billboardSystem.RestartAnimation(gFrameClock.CurrentFrameTime);
    SetAnimatingFlag(mode != 0);
}

void CBillboardSystemObject::SetSizeAndAspect(float newSize, float newAspect)
{
    if (newSize >= 0.0f)
        billboardSystem.Size = newSize;
    if (newAspect >= 0.0f)
        billboardSystem.Aspect = newAspect;
}

void CBillboardSystemObject::FreeBillboardBuffers()
{
    for (std::vector<float>& buffer : billboardBuffers)
        std::vector<float>().swap(buffer);
}
