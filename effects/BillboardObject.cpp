// CBillboardObject: its variables and its shape.
#include "effects/BillboardObject.h"

#include "files/SchemaRegistry.h"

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
    // UpdateAnimation reads the system's own slot and not the object's variable, so the value has
    // to be copied over.
    billboardSystem.syncSlot = Flare_animation_sync_id;
    billboardSystem.LoadResources();
}

void CBillboardObject::SetScale(const CVector3& scale)
{
    // A scale of (2, 3, 9) gives Size 2 and Aspect 1.5, and z is ignored. Size is stored even when
    // x is about 0.
    billboardSystem.Size = scale.x;
    if (std::fabs(scale.x) > kNoWidth)
        billboardSystem.Aspect = scale.y / scale.x;
}
