// The vehicle classes a vehicle template chooses by its Vehicle_type: car, helicopter,
// scooter, pontoon, motorcycle and quad. The helicopter is flown by its own AI control;
// the others keep their base class's behaviour.
#pragma once

#include "movement/VehicleObject.h"

class CCarObject : public CVehicleObject
{
public:
    const char* GetClassName() const override { return "CCarObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CCarObject)); }
};

class CHelicopterObject : public CVehicleObject
{
public:
    const char* GetClassName() const override { return "CHelicopterObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CHelicopterObject)); }

protected:
    std::unique_ptr<CVehicleAIControl> MakeAIControl() override;
};

class CScooterObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CScooterObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CScooterObject)); }
};

class CPontoonObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CPontoonObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CPontoonObject)); }
};

class CMotorcycleObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CMotorcycleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CMotorcycleObject)); }
};

class CQuadVehicleObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CQuadVehicleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CQuadVehicleObject)); }
};
