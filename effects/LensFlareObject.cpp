// CLensFlareObject: its descriptor list.
#include "effects/LensFlareObject.h"

#include "scene/BaseTemplate.h"
#include "schemas/PropertySchemas.h"

CLensFlareObject::CLensFlareObject()
{
    typeBits |= kLensFlareTypeBit;
}

const CPropertyList* CLensFlareObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLensFlareObject);
}
