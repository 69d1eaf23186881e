// CVehicleTemplate: the template of vehicles: the drive, steering, camera and wheel
// values, and the vehicle class its objects take, chosen by Vehicle_type.
#pragma once

#include "mesh/MeshTemplate.h"

// Holds the tuning values of one kind of vehicle as plain public fields, grouped by property
// section, and picks the class of the objects made from it. The fields have two starting states:
// the initialisers here, mostly zero, and the working values that SetDefaults writes over them.
// Neither constructor adds work of its own, so a template needs SetDefaults before its numbers are
// usable as defaults. Vehicle_type then steers both the class name reported and the object
// created.
class CVehicleTemplate : public CMeshTemplate
{
public:
    CVehicleTemplate() = default;
    // The id, name and file go straight to the base; the vehicle fields keep their initialisers.
    CVehicleTemplate(int32_t templateId, const char* name, const char* file)
        : CMeshTemplate(templateId, name, file)
    {
    }

    // Names the template's own class; GetObjectClassName names the class of the vehicles it makes.
    const char* GetClassName() const override { return "CVehicleTemplate"; }
    const CPropertyList* GetPropertyList() const override;
    void SetDefaults() override;
    // The class of Vehicle_type; "CVehicleObject" for an unknown type.
    const char* GetObjectClassName() const override;
    // Without Constructed: "Not initialised vehicle template used" and the program ends.
    // Reads the sections when needed; null when they stay unloaded or the type is unknown
    // (logged in red).
    CBaseObject* NewObject() override;

    // Vehicle_template_properties
    int32_t Vehicle_type = 0;
    // SetDefaults sets 50 here and 10 for backward, so the two directions start with different
    // limits.
    float Vehicle_forward_max = 0.0f;
    float Vehicle_backward_max = 0.0f;
    float Min_audible_secondary_slip = 0.0f;
    float Max_audible_secondary_slip = 0.0f;
    float Min_audible_wheel_diff = 0.0f;
    float Max_audible_wheel_diff = 0.0f;
    float Breaking_force = 0.0f;
    float Full_break_time = 0.0f;
    float Breaking_forward_ratio = 0.0f;
    int32_t Hand_break_available = 0;
    float Hand_break_forward_ratio = 0.0f;
    float Hand_break_force = 0.0f;
    float Full_hand_break_time = 0.0f;
    float Min_velocity_to_dir_breaking = 0.0f;
    float Sterring_scale_at_max_speed = 0.0f;
    float Sterring_speed_scale_at_max_speed = 0.0f;
    float Sterring_max = 0.0f;
    float Sterring_multiplier = 0.0f;
    float Steering_wheel_max = 0.0f;
    float Differential_sterring = 0.0f;
    float Full_sterring_time = 0.0f;
    float Sterring_auto_center_scale = 0.0f;
    // Camera
    float Max_camera_yaw = 0.0f;
    float Max_chassis_angular_velocity = 0.0f;
    // The first of four spring groups, each with a constant, a damping and a length. SetDefaults
    // gives all four 7 and 1 for the first two; the length is 0.5 for yaw and 1 for the others.
    float Camera_yaw_Spring_Const = 0.0f;
    float Camera_yaw_Damping_Const = 0.0f;
    float Camera_yaw_Spring_Length = 0.0f;
    // The fourth component is 1 both here and after SetDefaults. The target keeps its zeros there,
    // while the position moves to 0, 40, -100.
    float View0_target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float View0_position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Camera_Tgt_Spring_Const = 0.0f;
    float Camera_Tgt_Damping_Const = 0.0f;
    float Camera_Tgt_Spring_Length = 0.0f;
    float Camera_Pos_Spring_Const = 0.0f;
    float Camera_Pos_Damping_Const = 0.0f;
    float Camera_Pos_Spring_Length = 0.0f;
    float CameraSpeed_Pos_Spring_Const = 0.0f;
    float CameraSpeed_Pos_Damping_Const = 0.0f;
    float CameraSpeed_Pos_Spring_Length = 0.0f;
    float CameraSpeed_FovPosZoffset = 0.0f;
    // CameraFov
    float Camera_Fov = 0.0f;
    // Stays 0 after SetDefaults, although the velocity factor and the attack and release times
    // below get values of their own.
    float Camera_FovEffect = 0.0f;
    float Camera_FovEffect_VelFactor = 0.0f;
    float Camera_FovEffect_AttackTime = 0.0f;
    float Camera_FovEffect_ReleaseTime = 0.0f;
    float Camera_FovEffect_PosDelta[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Devil_forces
    float Extra_gravity_0_speed = 0.0f;
    float Extra_gravity_max_speed = 0.0f;
    float Extra_dir_force_pos_offset[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Extra_dir_force_max_speed = 0.0f;
    float Extra_engine_force = 0.0f;
    // SetDefaults leaves the start at 0 and sets the full slowdown to 50, the same number as
    // Vehicle_forward_max.
    float Extra_engine_force_slowdown_start = 0.0f;
    float Extra_engine_force_full_slowdown = 0.0f;
    float Extra_jump_scale = 0.0f;
    // Until SetDefaults writes ones, the first three components are 0, so neither this nor the
    // handbrake scale below is a neutral scale.
    float Extra_zdir_linvel_scale[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Handbreak_zdir_linvel_scale[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Handbreak_zdir_linvel_mag = 0.0f;
    float Handbreak_power_scale = 0.0f;
    float Front2back_axis_distance = 0.0f;
    float Extra_ideal_angvel_blend[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Extra_ideal_angvel_blend_speed[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Handbreak_angvel_blend[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Wheel_friction = 0.0f;
    // Vehicle_forward_wheels_slip
    float Normal_fwd_prim_min = 0.0f;
    // By default each minimum lies below its maximum, 0.0001 to 0.0005 for the primary pair and 0
    // to 0.0005 for the secondary, and the backward wheels get the same numbers.
    float Normal_fwd_prim_max = 0.0f;
    float Normal_fwd_sec_min = 0.0f;
    float Normal_fwd_sec_max = 0.0f;
    // Vehicle_backward_wheels_slip
    float Normal_bwd_prim_min = 0.0f;
    float Normal_bwd_prim_max = 0.0f;
    float Normal_bwd_sec_min = 0.0f;
    float Normal_bwd_sec_max = 0.0f;
    // Vehicle_drive_properties
    float Forward_ratio = 0.0f;
    float Forward_wheel_radius = 0.0f;
    float Backward_wheel_radius = 0.0f;
    int32_t Wheels_contact_processing = 0;
    float Engine_idle_drag = 0.0f;
    // Whole numbers from here down to AutomaticGear_rpm_barrier, so a fractional value assigned to
    // one of them loses its fraction.
    int32_t Engine_rpm_acceleration = 0;
    int32_t Engine_rpm_inertia = 0;
    int32_t Min_RPM = 0;
    int32_t RPM_with_max_torque = 0;
    int32_t Max_RPM = 0;
    int32_t AutomaticGear_min_RPM_forward2N = 0;
    int32_t AutomaticGear_min_RPM_backward2N = 0;
    int32_t AutomaticGear_min_RPM_from_N = 0;
    int32_t AutomaticGear_min_RPM = 0;
    int32_t AutomaticGear_max_RPM = 0;
    int32_t AutomaticGear_rpm_barrier = 0;
    float AutomaticGear_reaction_time = 0.0f;
    // SetDefaults makes the middle one of these three the peak: 400, 500, 400.
    float Min_RPM_torque = 0.0f;
    float Max_torque = 0.0f;
    float Max_RPM_torque = 0.0f;
    float Differential_ratio = 0.0f;
    // SetDefaults sets 1. The fields below have room for four forward gears and reverse, so a
    // fifth forward gear would need a new field.
    int32_t Gears_number = 0;
    float Gear_reverse = 0.0f;
    float Gear_1 = 0.0f;
    float Gear_2 = 0.0f;
    float Gear_3 = 0.0f;
    float Gear_4 = 0.0f;
};
