// CVehicleTemplate: defaults of the class and the vehicle objects it makes by type.
#include "mesh/VehicleTemplate.h"

#include "core/Console.h"
#include "files/SchemaRegistry.h"
#include "scene/BaseObject.h"
#include "scene/KindFactories.h"

namespace vehicletemplate
{

// Gives a vehicle template its starting values and makes vehicle objects from it. Vehicle_type is
// the index into one table of class names, which both the name lookup and the object maker use
// behind the same range check. They differ on a bad type: the lookup falls back to a general class
// name, while the maker logs it and answers null. The maker loads the template on demand before it
// looks at the type.
void SetVector(float (&v)[4], float x, float y, float z, float w)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
}

// The classes of Vehicle_type 0 to 5.
constexpr const char* kClassNames[] = {"CCarObject",     "CHelicopterObject", "CScooterObject",
                                       "CPontoonObject", "CMotorcycleObject", "CQuadVehicleObject"};
// Has to equal the number of names in the table, because both range checks rest on it: a larger
// value would let an index run past the end. The order of the names matters as much, as type 3
// means CPontoonObject by position alone.
constexpr int32_t kTypeCount = 6;

} // namespace vehicletemplate

const CPropertyList* CVehicleTemplate::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CVehicleTemplate);
}

void CVehicleTemplate::SetDefaults()
{
    using vehicletemplate::SetVector;
    // The base runs first so that the vehicle values below win wherever both set the same field.
    CMeshTemplate::SetDefaults();
    // Or-ed in, so the type bits already set by the base stay.
    Type |= TYPE_VEHICLE;
    Receive_dynamic_shadows = 0;
    // Type 0 selects CCarObject, so a template that is given no other type makes cars.
    Vehicle_type = 0;
    Vehicle_forward_max = 50.0f;
    Vehicle_backward_max = 10.0f;
    Min_audible_secondary_slip = 0.0f;
    Max_audible_secondary_slip = 1.0f;
    Min_audible_wheel_diff = 0.0f;
    Max_audible_wheel_diff = 1.0f;
    Breaking_force = 200.0f;
    Full_break_time = 0.5f;
    Breaking_forward_ratio = 0.5f;
    Hand_break_available = 1;
    Hand_break_forward_ratio = 0.2f;
    Hand_break_force = 100.0f;
    Full_hand_break_time = 0.5f;
    Min_velocity_to_dir_breaking = 5.0f;
    Sterring_scale_at_max_speed = 1.0f;
    Sterring_speed_scale_at_max_speed = 1.0f;
    Sterring_max = 45.0f;
    Sterring_multiplier = 1.0f;
    Steering_wheel_max = 45.0f;
    Differential_sterring = 0.0f;
    Full_sterring_time = 0.5f;
    Sterring_auto_center_scale = 10.0f;
    Max_camera_yaw = 0.0f;
    Max_chassis_angular_velocity = 0.0f;
    Camera_yaw_Spring_Const = 7.0f;
    Camera_yaw_Damping_Const = 1.0f;
    Camera_yaw_Spring_Length = 0.5f;
    SetVector(View0_target, 0.0f, 0.0f, 0.0f, 1.0f);
    SetVector(View0_position, 0.0f, 40.0f, -100.0f, 1.0f);
    Camera_Tgt_Spring_Const = 7.0f;
    Camera_Tgt_Damping_Const = 1.0f;
    Camera_Tgt_Spring_Length = 1.0f;
    Camera_Pos_Spring_Const = 7.0f;
    Camera_Pos_Damping_Const = 1.0f;
    Camera_Pos_Spring_Length = 1.0f;
    CameraSpeed_Pos_Spring_Const = 7.0f;
    CameraSpeed_Pos_Damping_Const = 1.0f;
    CameraSpeed_Pos_Spring_Length = 1.0f;
    CameraSpeed_FovPosZoffset = 0.0f;
    Camera_Fov = 57.0f;
    Camera_FovEffect = 0.0f;
    Camera_FovEffect_VelFactor = 0.6f;
    Camera_FovEffect_AttackTime = 0.5f;
    Camera_FovEffect_ReleaseTime = 1.5f;
    SetVector(Camera_FovEffect_PosDelta, 0.0f, 0.0f, 0.0f, 1.0f);
    Extra_gravity_0_speed = 0.0f;
    Extra_gravity_max_speed = 0.0f;
    SetVector(Extra_dir_force_pos_offset, 0.0f, 0.0f, 0.0f, 1.0f);
    Extra_dir_force_max_speed = 0.0f;
    Extra_engine_force = 0.0f;
    Extra_engine_force_slowdown_start = 0.0f;
    Extra_engine_force_full_slowdown = 50.0f;
    Extra_jump_scale = 0.0f;
    // A scale of one in each component, where the member's initialiser has zeros in the first
    // three.
    SetVector(Extra_zdir_linvel_scale, 1.0f, 1.0f, 1.0f, 1.0f);
    SetVector(Handbreak_zdir_linvel_scale, 1.0f, 1.0f, 1.0f, 1.0f);
    Handbreak_zdir_linvel_mag = 1.0f;
    Handbreak_power_scale = 1.0f;
    Front2back_axis_distance = 0.0f;
    SetVector(Extra_ideal_angvel_blend, 0.2f, 0.4f, 0.0f, 1.0f);
    SetVector(Extra_ideal_angvel_blend_speed, 0.2f, 0.4f, 0.0f, 1.0f);
    SetVector(Handbreak_angvel_blend, 0.2f, 0.4f, 0.0f, 1.0f);
    Wheel_friction = 5000.0f;
    Normal_fwd_prim_min = 0.0001f;
    Normal_fwd_prim_max = 0.0005f;
    Normal_fwd_sec_min = 0.0f;
    Normal_fwd_sec_max = 0.0005f;
    Normal_bwd_prim_min = 0.0001f;
    Normal_bwd_prim_max = 0.0005f;
    Normal_bwd_sec_min = 0.0f;
    Normal_bwd_sec_max = 0.0005f;
    Forward_ratio = 0.5f;
    Forward_wheel_radius = 0.295f;
    Backward_wheel_radius = 0.295f;
    Wheels_contact_processing = 0;
    Engine_idle_drag = 2000.0f;
    Engine_rpm_acceleration = 2500;
    Engine_rpm_inertia = 5000;
    // The defaults rise from Min_RPM through RPM_with_max_torque to Max_RPM (1000, 4500, 6000),
    // and the automatic gear's limits of 1000 and 5500 lie inside that range. Keep the order when
    // changing one of them.
    Min_RPM = 1000;
    RPM_with_max_torque = 4500;
    Max_RPM = 6000;
    AutomaticGear_min_RPM_forward2N = 1050;
    AutomaticGear_min_RPM_backward2N = 2000;
    AutomaticGear_min_RPM_from_N = 1050;
    AutomaticGear_min_RPM = 1000;
    AutomaticGear_max_RPM = 5500;
    AutomaticGear_rpm_barrier = 2500;
    AutomaticGear_reaction_time = 0.5f;
    Min_RPM_torque = 400.0f;
    Max_torque = 500.0f;
    Max_RPM_torque = 400.0f;
    Differential_ratio = 3.4f;
    Gears_number = 1;
    Gear_reverse = 1.0f;
    Gear_1 = 1.0f;
    Gear_2 = 1.0f;
    Gear_3 = 1.0f;
    Gear_4 = 1.0f;
}

const char* CVehicleTemplate::GetObjectClassName() const
{
    // The type is signed, so both ends are tested: 5 gives CQuadVehicleObject, while -1 and 6 give
    // the fallback.
    if (Vehicle_type < 0 || Vehicle_type >= vehicletemplate::kTypeCount)
        return "CVehicleObject";
    return vehicletemplate::kClassNames[Vehicle_type];
}

CBaseObject* CVehicleTemplate::NewObject()
{
    if ((GetFlags() & MESH_TEMPLATE_CONSTRUCTED) == 0)
        RaiseCriticalError("Not initialised vehicle template used");
    // Asked twice on purpose: the first test avoids reading sections already loaded, the second
    // finds out whether the reading worked, since the read call's own result is not used.
    if (!IsLoaded())
        ReadTemplateSections();
    if (!IsLoaded())
        return nullptr;
    // Tested after loading, because the sections can bring a different type than the default. The
    // check also guards the table index in the last line, which has no fallback.
    if (Vehicle_type < 0 || Vehicle_type >= vehicletemplate::kTypeCount)
    {
        ConsolePrint(COLOR_RED, "CVehicleTemplate: bad vehicle type %d", Vehicle_type);
        return nullptr;
    }
    // The vehicle classes live with the movement code, which registers their makers.
    return MakeRegisteredTemplateObject(this, vehicletemplate::kClassNames[Vehicle_type]);
}
