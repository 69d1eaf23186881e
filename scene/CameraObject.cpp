// CCameraObject: construction and its descriptor list.
#include "scene/CameraObject.h"

#include "schemas/PropertySchemas.h"

CCameraObject::CCameraObject()
{
    typeBits |= TYPE_CAMERA;
}

const CPropertyList* CCameraObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCameraObject);
}
