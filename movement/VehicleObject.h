// CVehicleObject: the scene object of a vehicle, and CVehicleWithDriverObject, the base
// of the vehicles a character sits on. A vehicle owns the AI control that drives it; the
// class decides which kind it creates.
#pragma once

#include "mesh/MeshObject.h"
#include "movement/VehicleAIControl.h"

#include <memory>

class CVehicleObject : public CMeshObject
{
public:
    CVehicleObject();
    ~CVehicleObject() override;

    const char* GetClassName() const override { return "CVehicleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CVehicleObject)); }

    // Replaces the vehicle's AI control by a new one of the class's kind and answers it.
    CVehicleAIControl* CreateAIControl();
    CVehicleAIControl* GetAIControl() const { return m_aiControl.get(); }

protected:
    // The AI control of this class of vehicle.
    virtual std::unique_ptr<CVehicleAIControl> MakeAIControl();

private:
    std::unique_ptr<CVehicleAIControl> m_aiControl;
};

class CVehicleWithDriverObject : public CVehicleObject
{
public:
    const char* GetClassName() const override { return "CVehicleWithDriverObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CVehicleWithDriverObject)); }
};
