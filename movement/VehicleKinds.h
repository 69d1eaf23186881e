// The vehicle classes a vehicle template chooses by its Vehicle_type: the car with its fake
// shadow, the helicopter with its own AI control, and the vehicles that carry a driver
// (scooter, pontoon, motorcycle, quad), whose driver's box, fading and bone transforms
// follow the vehicle. The scooter's, pontoon's and motorcycle's set-up values are kept for
// a physics layer that reads them.
#pragma once

#include "characters/BaseCharacterObject.h"
#include "core/DynArray.h"
#include "core/GameTime.h"
#include "movement/VehicleObject.h"
#include "scene/ObjectLink.h"

#include <cstdint>

class CCarObject : public CVehicleObject
{
public:
    CCarObject();

    const char* GetClassName() const override { return "CCarObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CCarObject)); }
    // The vehicle's chunks (the mesh object's state), then the block "_CFS" with "CFSo",
    // "CFSb", "CFSl", "CFSs", "CFSn", "CFSv".
    void Serialize(int32_t phase) override;
    // The vehicle's callback, then the shadow follows when one is set.
    void PhysicsUpdateCallback() override;

    void ConfigureFakeShadow(CBaseObject* shadow, const CVector3& offset, const CVector3& worldOffset);
    // The AI control while the AI drives, else null.
    CCarAIControl* GetCarAIControl() const;
    // With a shadow object: the contact's normal and the time it was reported.
    void SetShadowContact(const CVector3& normal);
    // Places the shadow object under the car; fades it by the contacts, which only run with
    // the contact flags the physics layer sets.
    void UpdateFakeShadow();

    CCarObject* owner;
    // Self-clearing: scripts may delete the shadow object.
    CObjectHandle shadowObject;
    CVector3 shadowOffset{0.0f, 0.0f, 0.0f};
    CVector3 shadowWorldOffset{0.0f, 0.0f, 0.0f};
    CGameTime lastContactTime;
    CVector3 contactNormal{0.0f, 1.0f, 0.0f};
    uint8_t shadowHidden = 0;

protected:
    std::unique_ptr<CVehicleAIControl> MakeAIControl() override;
};

class CHelicopterObject : public CVehicleObject
{
public:
    const char* GetClassName() const override { return "CHelicopterObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CHelicopterObject)); }

    // The AI control while the AI drives, else null.
    CHelicopterAIControl* GetHelicopterAIControl() const;

protected:
    std::unique_ptr<CVehicleAIControl> MakeAIControl() override;
};

class CVehicleWithDriverObject;

// Called by the driver before each evaluation of its animation: hands every driver node
// transform to the driver's bone overrides, in order.
class CDriverAnimationCallback : public ICharacterRenderHook
{
public:
    struct DriverNodeTransform
    {
        int32_t node = -1;
        CProceduralNodeTransform transform;
    };

    void OnRender(CBaseCharacterObject* driver) override;

    // The character the callback is attached to; self-clearing.
    CObjectHandle character;
    CDynArray<DriverNodeTransform> transforms;
};

class CVehicleWithDriverObject : public CVehicleObject
{
public:
    CVehicleWithDriverObject() = default;
    // The driver's callback is taken off the driver.
    ~CVehicleWithDriverObject() override;

    const char* GetClassName() const override { return "CVehicleWithDriverObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CVehicleWithDriverObject)); }
    // The vehicle's chunks (the mesh object's state), then the block "_VWD" with "$bas" (the
    // driver), "oiCn" (the weld-joint count) and "blk2" (block word, largest weld force):
    // nested, since the object's own "blk2" holds its flags. Loading restores the driver
    // reference only; a savegame without the block has the three at the object's level.
    void Serialize(int32_t phase) override;
    // The mesh's fade, then the driver's with the same factor.
    void UpdateRenderAlpha(bool withFade, float factor) override;
    // The vehicle's local box, grown by the driver's in the vehicle's space.
    void GetRenderBoundingBox(CBoundingBox& box) override;
    // The vehicle's animated box (in place of the template's shadow bounds), grown by the
    // driver's in the vehicle's space.
    void GetCullingBoundingBox(CBoundingBox& box) override;

    CBaseCharacterObject* GetDriver() const override;
    // The vehicle's, then the weld joints go.
    void InvalidateVehiclePhysics() override;
    // The old driver loses the callback and its transforms; the new one gets the callback.
    // Without a driver the weld joints go.
    virtual void SetDriver(CBaseCharacterObject* character);
    // The driver's named node turned by the angles each animation; false without a driver
    // or the node.
    bool SetupDriverProceduralAnimation(const char* nodeName, const CVector3& angles);
    void AddDriverNodeTransform(int32_t node, const CVector3& translation, const CVector3& angles);
    // Weld joints need a physics layer: they answer fixed values and change nothing.
    int32_t WeldDriverWithBSJoint(const char*, const char*, const CVector3&) { return 0; }
    int32_t WeldDriverWithLinear1Joint(const char*, const char*, const CVector3&) { return 0; }
    int32_t AddConeLimitToBSJoint(int32_t, float, float, float, const CVector3&, const CVector3&,
                                  const CVector3&)
    {
        return 0;
    }
    bool EnableWeldJoint(bool, int32_t) { return true; }
    float GetWeldJointsMaxAppiledForce() const { return weldJointsMaxForce; }

    // Self-clearing: scripts may delete the driver.
    CObjectHandle driver;
    CDriverAnimationCallback driverAnimation;
    CDynArray<int32_t> weldJoints;
    int32_t blockWord = 0;
    float weldJointsMaxForce = 0.0f;

private:
    // "$bas", "oiCn" and "blk2" where the chunk file stands.
    void SerializeDriverChunks();
};

class CScooterObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CScooterObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CScooterObject)); }
    // The vehicle's chunks only: the scooter keeps nothing of the vehicle with a driver.
    void Serialize(int32_t phase) override { CVehicleObject::Serialize(phase); }
    void OnBeforeAnimationUpdate() override {}
    // Without a driver the side-force node is cleared.
    void SetDriver(CBaseCharacterObject* character) override;
    // Stores nothing.
    bool SetupDriverSideForce(const char*, float, float) { return true; }

    int32_t sideForceNode = 0;
    float sideForceA = 0.0f;
    float sideForceB = 0.0f;
};

class CPontoonObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CPontoonObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CPontoonObject)); }
    // The vehicle's chunks only: the pontoon keeps nothing of the vehicle with a driver.
    void Serialize(int32_t phase) override { CVehicleObject::Serialize(phase); }
    // The first axis's wheel transforms are handed to the mesh again.
    void OnBeforeAnimationUpdate() override;

    void SetupPontoonDrive(const CVector3& point, float a, float b, float c, float d);
    void SetupStereJoint(int32_t joint, const CVector3& first, const CVector3& second);

    uint8_t driveConfigured = 0;
    CVector3 drivePoint{0.0f, 0.0f, 0.0f};
    float driveValues[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    float reservedValue = 0.0f;
    int32_t steerJoint = -1;
    CVector3 steerJointFirst{0.0f, 0.0f, 0.0f};
    CVector3 steerJointSecond{0.0f, 0.0f, 0.0f};
};

class CMotorcycleObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CMotorcycleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CMotorcycleObject)); }
    // The motorcycle's motors and wheels are its physics layer's own.
    void PhysicsSetupMotors() override {}
    void OnBeforeAnimationUpdate() override {}

    void SetupMotorcycleChassis(float a, float b, float c, float d, float e, float f, float g);

    float chassisValues[7] = {0.3f, 0.3f, 0.1f, 1.0f, 0.2f, 100.0f, 100.0f};
};

class CQuadVehicleObject : public CVehicleWithDriverObject
{
public:
    const char* GetClassName() const override { return "CQuadVehicleObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CQuadVehicleObject)); }
    void OnBeforeAnimationUpdate() override {}

protected:
    std::unique_ptr<CVehicleAIControl> MakeAIControl() override;
};
