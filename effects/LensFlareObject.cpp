// CLensFlareObject: its descriptor list and what it adds to the billboard object.
#include "effects/LensFlareObject.h"

#include "files/SchemaRegistry.h"
#include "scene/BaseTemplate.h"

CLensFlareObject::CLensFlareObject()
{
    typeBits |= kLensFlareTypeBit;
}

const CPropertyList* CLensFlareObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareObject);
}

void CLensFlareObject::UpdateProperties()
{
    // The elements are laid out in screen space around a glow that faces the camera.
    billboardSystem.Face_camera = CBillboardSystem::FACE_ROTATE_XYZ;
    CBillboardObject::UpdateProperties();
    LensFlareSystem.LoadResources();
}

void CLensFlareObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBillboardObject::MakeDefaultName(newTemplate);
    LensFlareSystem.LoadResources();
}

void CLensFlareObject::Serialize(int32_t phase)
{
    CBillboardObject::Serialize(phase);
    LensFlareSystem.Serialize();
}

void CLensFlareObject::RestoreAfterLoad()
{
    CBillboardObject::RestoreAfterLoad();
    LensFlareSystem.LoadResources();
}
