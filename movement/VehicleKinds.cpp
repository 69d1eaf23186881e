// The vehicle classes' property lists and the helicopter's AI control.
#include "movement/VehicleKinds.h"

#include "schemas/PropertySchemas.h"

const CPropertyList* CCarObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCarObject);
}

const CPropertyList* CHelicopterObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CHelicopterObject);
}

const CPropertyList* CScooterObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CScooterObject);
}

const CPropertyList* CPontoonObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CPontoonObject);
}

const CPropertyList* CMotorcycleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CMotorcycleObject);
}

const CPropertyList* CQuadVehicleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CQuadVehicleObject);
}

std::unique_ptr<CVehicleAIControl> CHelicopterObject::MakeAIControl()
{
    return std::make_unique<CHelicopterAIControl>(this);
}
