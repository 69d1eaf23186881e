// CVehicleObject: the scene object of every vehicle; its classes (among them
// CVehicleWithDriverObject, the base of the vehicles a character sits on) are in
// movement/VehicleKinds.h. A vehicle is driven by the null, the player or the AI
// controller, as far as its mask allows; it owns the AI control while the AI drives, the
// drive (gearbox and engine) once a script made one, the field-of-view effect and camera
// spring of the chase camera, and the physics hooks the physics step would call.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "mesh/animation/ProceduralNodeTransform.h"
#include "movement/VehicleAIControl.h"
#include "movement/VehicleChaseCamera.h"
#include "movement/VehicleDrive.h"

#include <cstdint>
#include <memory>

class CBaseCharacterObject;
class CFlagObject;
class CVehicleTemplate;

// Controller kinds of a vehicle, and the bits of the kinds it allows.
constexpr int32_t VEHICLE_CONTROLLER_NULL = 0;
constexpr int32_t VEHICLE_CONTROLLER_PLAYER = 1;
constexpr int32_t VEHICLE_CONTROLLER_AI = 2;
constexpr int32_t VEHICLE_ALLOWS_PLAYER = 0x1;
constexpr int32_t VEHICLE_ALLOWS_AI = 0x2;

// One axis of the vehicle's physics doll as the physics layer fills it.
struct CVehicleAxis
{
    // The physics layer's words for the axis: ConfigureAxis clears the first four, and the
    // next two for a steering axis.
    int32_t words[6] = {};
    // Words of the physics step.
    int32_t stepWords[4] = {};
    bool configured = false;
    bool steeringAxis = false;
    bool contact = false;
};

class CVehicleObject : public CMeshObject
{
public:
    static constexpr int32_t kAxisCount = 3;

    CVehicleObject();
    // Leaves player control when the player drives, then frees the drive, the effects and
    // the AI control.
    ~CVehicleObject() override;

    const char* GetClassName() const override { return "CVehicleObject"; }
    const CPropertyList* GetPropertyList() const override;
    // The mesh object's drawing, then the AI debug lines.
    void Render(int32_t passKind, int32_t flags) override;
    // The mesh object's physics body, then ConfigureVehiclePhysics.
    void CreatePhysics(bool argument) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CVehicleObject)); }
    // The mesh object's state; the vehicle adds nothing of its own.
    void Serialize(int32_t phase) override;
    void PhysicsSetupMotors() override;
    void PhysicsUpdateCallback() override;
    // The chase camera's step while the player drives.
    void OnPhysicsStep() override;
    bool IsVehicle() const override { return true; }
    // The Globals setting Vehicle_shadow_texture_size.
    int32_t GetShadowTextureSize() const override;

    // The vehicle template the object was made from; null without one.
    const CVehicleTemplate* GetVehicleTemplate() const;
    // Raises a script event (no argument) on the vehicle and answers whether the vehicle
    // outlived the handler.
    bool RaiseVehicleEvent(const char* eventName);
    // The debug pass's lines: to the AI destination and along the vehicle's axes.
    void DrawAIDebugLines();
    // None here; the vehicles a character sits on answer their driver.
    virtual CBaseCharacterObject* GetDriver() const { return nullptr; }

    // ---- Controllers.
    // Refuses (false, nothing changed) a kind whose bit is clear in the mask; otherwise
    // stores it. The AI kind creates the AI control when there is none; the null and player
    // kinds delete it.
    bool SetControler(int32_t kind);
    // SetControler (1) for true, SetControler (0) for false.
    bool SetPlayerControlled(bool on);
    // Exclusive: only the player (or the AI) may drive; otherwise the kind is added.
    void GrantPlayerControl(bool exclusive);
    void GrantAIControl(bool exclusive);
    bool IsUnderPlayerControl() const { return controllerKind == VEHICLE_CONTROLLER_PLAYER; }
    bool AllowsPlayerControl() const { return (controllerMask & VEHICLE_ALLOWS_PLAYER) != 0; }
    // Replaces the vehicle's AI control by a new one of the class's kind and answers it.
    CVehicleAIControl* CreateAIControl();
    CVehicleAIControl* GetAIControl() const { return aiControl.get(); }
    // The AI control's mode (0 without one), and its step of that mode.
    int32_t GetAIMode() const;
    void SetAIMode(int32_t mode);
    void ProcessAIControl(float step);

    // ---- The control record: steering axis, second, third and fourth axis.
    // The game control's record of the frame, copied as it is.
    void SetControlInput(float steering, float second, float third, float fourth);
    // From a script: steering clamped to +-Sterring_max and divided by it, second axis 0.
    void SetMotors2(float steeringAngle, float third, float fourth);
    float GetVehicleSteering() const { return steering; }
    // 0: no controller reports a speed in this system.
    float GetVehicleVelocity() const;
    // Direction 0 counts as forward; 0 or less answers Vehicle_backward_max, more
    // Vehicle_forward_max (0 without a template).
    float GetMaxVelocity(int32_t direction = 0) const;

    // ---- Drive.
    // Makes the drive from the template when there is none (a template the drive refuses is
    // logged and leaves the vehicle without one), then sets its automatic flag.
    void CreateVehicleDrive(bool automaticGearBox = true);
    bool HasDrive() const { return drive != nullptr; }
    void SetAutomaticGearBox(bool on);
    bool HasAutomaticGearBox() const { return drive != nullptr && drive->automatic; }
    // Positive: one gear up; negative: one down; nothing without a drive.
    void ChangeGear(int32_t step);
    // 0 without a drive.
    int32_t GetVehicleRPM() const { return drive ? drive->engine.rpm : 0; }
    int32_t GetMinRPM() const { return drive ? drive->engine.GetMinRPM() : 0; }
    int32_t GetMaxRPM() const { return drive ? drive->engine.GetMaxRPM() : 0; }
    // 'R', 'N' or the gear's digit; '?' without a drive.
    int32_t GetGearSymbol() const { return drive ? drive->GetGearSymbol() : '?'; }
    CVehicleDrive* GetDrive() const { return drive.get(); }

    // ---- Chase camera.
    // Only while the player drives: seeds the global chase camera, and creates, resets or
    // deletes the field-of-view effect as the template's Camera_FovEffect asks.
    void StartPlayerCamera(const CVector3& position, const CVector3& target);
    // Only while the player drives: the chase camera back to the template's View0 points
    // carried by the world matrix, and the field-of-view effect back to Camera_Fov.
    void ResetCamera();
    CVector3 GetChaseCameraTarget() const;
    CVector3 GetChaseCameraPosition() const;
    // The effect's current field of view, else Camera_Fov (0 without a template).
    float GetChaseCameraFov() const;
    void EnableCameraSpringEffect(float springConst, float damping, float springLength, float duration);
    float GetFovEffectPower() const { return fovEffect ? fovEffect->power : 0.0f; }
    CVehicleFovEffect* GetFovEffect() const { return fovEffect.get(); }
    CVehicleCameraSpring* GetCameraSpring() const { return cameraSpring.get(); }
    // One physics step of the chase camera.
    void UpdatePlayerCamera(float step);

    // ---- Physics configuration (no physics layer builds bodies here).
    // Logs why the doll cannot be configured, or checks the chassis and the axes.
    void ConfigureVehiclePhysics();
    virtual void InvalidateVehiclePhysics();
    // Always false; an index outside 0..2 or an axis already configured changes nothing.
    bool ConfigureAxis(int32_t index, bool steeringAxis, const char* node1, const char* node2,
                       const char* node3, const char* node4);
    bool AxisHasContact(int32_t index) const;
    bool ConfigureChassisBone(const char*) { return true; }
    bool ConfigureSteeringWheel(const char*, const char*) { return false; }
    void EnableVehiclePhysicsCallback(float motors, float update);
    void SetAnalogInput(bool on) { analogInput = on; }
    void SetVehicleVelocity(float) {}
    // Raise "BreakStateChangedCallback" when the brake state changes.
    void RaiseBrakeOn();
    void RaiseBrakeOff();
    // The physics step's motor work, with the step length.
    virtual void PhysicsMotorStep(float) {}

    // ---- Flags.
    // Whether the path's direction at the flag (to its next flag, or from its previous one
    // at the end) lies within acos(minCosine) of the vehicle's z axis; true without a
    // direction.
    bool IsAlignedToFlag(CFlagObject* flag, float minCosine = 0.5f) const;
    bool CanBeTeleportedTo(const CVector3&) const { return true; }
    void SetVehicleType(int32_t type) { vehicleType = type; }

    // VEHICLE_ALLOWS_* bits; 0 at construction.
    int32_t controllerMask = 0;
    int32_t controllerKind = VEHICLE_CONTROLLER_NULL;
    float steering = 0.0f;
    bool raiseMotorsEvent = false;
    bool raiseUpdateEvent = false;
    bool analogInput = false;
    float controlInput[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The doll's chassis body (0: not found) and two further chassis words.
    int32_t chassis[3] = {0, 0, 0};
    CVehicleAxis axes[kAxisCount];
    // Measures of the physics step; they stay 0 without one.
    float xWheelVelDiff = 0.0f;
    float zWheelVelDiff = 0.0f;
    float wheelVDiff = 0.0f;
    float rotDiff = 0.0f;
    // The game control's camera view; 0 uses the template's View0 points.
    int32_t cameraView = 0;
    float tcsMinRot = 0.0f;
    float tcsMaxRot = 0.0f;
    float velocityFactor = 0.0f;
    float breakingTime = 0.0f;
    // The chase camera's yaw offset in degrees.
    float cameraYaw = 0.0f;
    float maxWheelSecondarySlip = 0.0f;
    float maxWheelVehicleDiff = 0.0f;
    float forwardDiff = 0.0f;
    float backwardDiff = 0.0f;
    // Axes without steering, at least 1.
    int32_t drivenAxisCount = 1;
    bool brakeState = false;
    float frontWheelAngle = 0.0f;
    float rearWheelAngle = 0.0f;
    // VEHICLE_TYPE_*: only the debug drawing reads it.
    int32_t vehicleType = 0;

private:
    // Exists exactly while the AI controller drives.
    std::unique_ptr<CVehicleAIControl> aiControl;
    std::unique_ptr<CVehicleCameraSpring> cameraSpring;
    std::unique_ptr<CVehicleDrive> drive;
    std::unique_ptr<CVehicleFovEffect> fovEffect;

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
    // ---- end of wheel animation.

    // ---- The script face's own getters and controller forms (movement/VehicleBindings.cpp).
    // The measures of the physics step read as they stand (0 without one).
    int32_t GetVehicleType() const;
    float GetVehicleWheelsVelocity() const { return 0.0f; }
    float GetMaxWheelSecondarySlip() const;
    float GetMaxWheelVehicleDiff() const;
    // The slip (the absolute wheel difference) clamped to the template's audible range and
    // scaled to 0..1; 0 for a range of no width.
    float GetMaxWheelSecondarySlipVolume() const;
    float GetMaxWheelVehicleDiffVolume() const;
    float GetForwardDiff() const;
    float GetBackwardDiff() const;
    float GetXWheelVelDiff() const;
    float GetZWheelVelDiff() const;
    float GetWheelVDiff() const;
    float GetRotDiff() const;
    float GetVelocityFactor() const;
    float GetBreakingTime() const;
    float GetTCSMinRot() const;
    float GetTCSMaxRot() const;
    // SetControler (1), (2) and (0).
    bool SetPlayerControler();
    bool SetAIControler();
    bool SetNullControler();
    // ---- end of the script face.
};
