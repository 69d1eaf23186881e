// CBillboardObject: construction, its descriptor list and the colour animation switch.
#include "effects/BillboardObject.h"

#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

void SetObjectFrameUpdate(CBaseObject* object, bool on)
{
    if (gObjectManager == nullptr || object == nullptr)
        return;
    if (on)
        gObjectManager->AddToUpdateList(object);
    else
        gObjectManager->RemoveFromUpdateList(object);
}

CBillboardObject::CBillboardObject()
{
    typeBits |= TYPE_BILLBOARD;
}

const CPropertyList* CBillboardObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardObject);
}

void CBillboardObject::SetAnimationMode(int32_t mode)
{
    if (!animation.SetMode(mode, gFrameClock.CurrentFrameTime))
        return;
    SetObjectFrameUpdate(this, mode != 0 || HasOwnFrameWork());
}
