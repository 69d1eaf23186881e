// CVehicleObject: the vehicle's type bit, property list and AI control.
#include "movement/VehicleObject.h"

#include "schemas/PropertySchemas.h"

CVehicleObject::CVehicleObject()
{
    typeBits |= TYPE_VEHICLE;
}

CVehicleObject::~CVehicleObject() = default;

const CPropertyList* CVehicleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleObject);
}

CVehicleAIControl* CVehicleObject::CreateAIControl()
{
    m_aiControl = MakeAIControl();
    return m_aiControl.get();
}

std::unique_ptr<CVehicleAIControl> CVehicleObject::MakeAIControl()
{
    return std::make_unique<CVehicleAIControl>(this);
}

const CPropertyList* CVehicleWithDriverObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleWithDriverObject);
}
