// CLightmapDustObject: construction and its descriptor list.
#include "tools/LightmapDustObject.h"

#include "schemas/PropertySchemas.h"

CLightmapDustObject::CLightmapDustObject()
{
    typeBits |= TYPE_LIGHTMAP_DUST;
}

const CPropertyList* CLightmapDustObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapDustObject);
}
