// CVehicleObject: the scene object of a vehicle, and CVehicleWithDriverObject, the base
// of the vehicles a character sits on. A vehicle owns the AI control that drives it; the
// class decides which kind it creates. The player control drives a vehicle through the
// frame's control input, the player/null controller switch, the gearbox, the speed for the
// automatic brake, and the vehicle camera.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/ProceduralNodeTransform.h"
#include "movement/VehicleAIControl.h"

#include <cstdint>
#include <memory>

// Controller kinds of a vehicle, and the bits of the kinds it allows.
constexpr int32_t VEHICLE_CONTROLLER_NULL = 0;
constexpr int32_t VEHICLE_CONTROLLER_PLAYER = 1;
constexpr int32_t VEHICLE_CONTROLLER_AI = 2;
constexpr int32_t VEHICLE_ALLOWS_PLAYER = 0x1;
constexpr int32_t VEHICLE_ALLOWS_AI = 0x2;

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

    // ---- What the player control uses.
    // Stores the frame's control input.
    void SetControlInput(float steering, float second, float throttle, bool brake);
    // True: the player controller drives the vehicle; false: the null controller.
    void SetPlayerControlled(bool on);
    // Shifts the gearbox up (positive) or down (negative).
    void ChangeGear(int32_t step);
    // The AI control's speed while the AI controller is active, otherwise 0.
    float GetVehicleVelocity() const;
    // The vehicle camera's eye point and target for the frame, and its field of view in degrees.
    CVector3 GetCameraEye() const;
    CVector3 GetCameraTarget() const;
    float GetCameraFieldOfView() const;
    // Only while under the player controller: the vehicle camera back to the template's.
    void ResetCamera();
    // Only while under the player controller: the vehicle camera's eye point and target.
    void SeedCamera(const CVector3& eye, const CVector3& target);

    // Written by the player control.
    int32_t VehicleView = 0;
    // ---- end of what the player control uses.

    // ---- The controller switch, control input, gearbox and camera records behind it.
    // Stores a kind the mask allows (0 always); false, with nothing changed, otherwise.
    bool SetControler(int32_t kind);
    // Exclusive: only the player (or the AI) may drive; otherwise the kind is added.
    void GrantPlayerControl(bool exclusive);
    void GrantAIControl(bool exclusive);
    bool IsUnderPlayerControl() const { return controllerKind == VEHICLE_CONTROLLER_PLAYER; }
    bool AllowsPlayerControl() const { return (controllerMask & VEHICLE_ALLOWS_PLAYER) != 0; }

    // VEHICLE_ALLOWS_* bits; 0 at construction.
    int32_t controllerMask = 0;
    int32_t controllerKind = VEHICLE_CONTROLLER_NULL;
    // Steering axis, second axis, throttle axis, brake (0 or 1).
    float controlInput[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // -1 reverse, 0 neutral, 1..gearCount the forward gears.
    int32_t currentGear = 0;
    int32_t gearCount = 4;
    // The camera points: the current one, the desired one and the previous desired one.
    CVector3 cameraEye[3] = {};
    CVector3 cameraTarget[3] = {};
    float cameraTimer = 0.0f;
    float cameraYaw = 0.0f;
    // The field-of-view record, when the template asks for one (degrees).
    uint8_t hasFovRecord = 0;
    float fovRecord = 0.0f;
    // ---- end of the records.

protected:
    // The AI control of this class of vehicle.
    virtual std::unique_ptr<CVehicleAIControl> MakeAIControl();

public:
    // ---- Wheel animation (movement/VehicleWheels.cpp).
    // Index 0..5 of the axis records; indices outside it are refused with a logged line.
    static constexpr int32_t kAxisWheelAnimationCount = 6;
    // Two wheel nodes of the mesh, turned by procedural transforms. Set up when all four
    // indices are 0 or more.
    struct CAxisWheelAnimation
    {
        int32_t firstTransform = -1;
        int32_t secondTransform = -1;
        int32_t firstNode = -1;
        int32_t secondNode = -1;
        CVector3 firstRestPosition{0.0f, 0.0f, 0.0f};
        CVector3 secondRestPosition{0.0f, 0.0f, 0.0f};
        // Degrees, each in 0..360.
        CVector3 firstRestAngles{0.0f, 0.0f, 0.0f};
        CVector3 secondRestAngles{0.0f, 0.0f, 0.0f};
        bool IsSetUp() const
        {
            return firstTransform >= 0 && secondTransform >= 0 && firstNode >= 0 && secondNode >= 0;
        }
    };
    // Names the two wheel nodes of an axis among the template geometry's named nodes and
    // appends their transforms once; true at once for an axis already set up. A missing
    // node is logged and refused.
    bool SetupTemplateAxisProceduralAnimations(int32_t index, const char* firstNodeName,
                                               const char* secondNodeName);
    // Before each animation evaluation: in AI mode 2 the wheels turn by the partial-physics
    // speed over the frame (front radius for axis 0, rear for 1 and 2).
    void UpdateWheelSpin();
    CProceduralNodeTransform* GetAxisWheelTransform(int32_t index, bool first);
    bool GetAxisWheelRestPose(int32_t index, bool first, CVector3& position, CVector3& angles);
    // The transforms take the angles and go to the mesh's bone overrides; false for an
    // axis not set up.
    bool ApplyAxisWheelAnimation(int32_t index, const CVector3& firstAngles, const CVector3& secondAngles);
    // The stored transforms to the mesh again, unchanged.
    bool ReapplyAxisWheelAnimation(int32_t index);
    // The pre-animation hook: UpdateWheelSpin.
    void OnBeforeAnimationUpdate() override;

    // Grows by CDynArray's rule.
    CDynArray<CProceduralNodeTransform> wheelNodeTransforms;
    CAxisWheelAnimation axisWheelAnimations[kAxisWheelAnimationCount];
    // Degrees.
    float frontWheelAngle = 0.0f;
    float rearWheelAngle = 0.0f;
    // ---- end of wheel animation.

private:
    std::unique_ptr<CVehicleAIControl> m_aiControl;
};
