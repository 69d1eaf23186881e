// CLightmapSphereDustObject: construction and its descriptor list.
#include "tools/LightmapSphereDustObject.h"

#include "schemas/PropertySchemas.h"

CLightmapSphereDustObject::CLightmapSphereDustObject()
{
    typeBits |= TYPE_LIGHTMAP_SPHERE_DUST;
}

const CPropertyList* CLightmapSphereDustObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightmapSphereDustObject);
}
