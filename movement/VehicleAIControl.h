// The AI controls of vehicles: CVehicleAIControl drives a vehicle for the AI, and
// CHelicopterAIControl is the helicopter's own kind. Each belongs to one vehicle.
#pragma once

class CVehicleObject;

class CVehicleAIControl
{
public:
    explicit CVehicleAIControl(CVehicleObject* vehicle) : m_vehicle(vehicle) {}
    virtual ~CVehicleAIControl() = default;
    CVehicleAIControl(const CVehicleAIControl&) = delete;
    CVehicleAIControl& operator=(const CVehicleAIControl&) = delete;

    virtual const char* GetClassName() const { return "CVehicleAIControl"; }
    CVehicleObject* GetVehicle() const { return m_vehicle; }

private:
    CVehicleObject* m_vehicle;
};

class CHelicopterAIControl : public CVehicleAIControl
{
public:
    using CVehicleAIControl::CVehicleAIControl;
    const char* GetClassName() const override { return "CHelicopterAIControl"; }
};
