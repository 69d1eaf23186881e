// Schemas of the item family and the vehicle template: the item statistics with the
// inventory icons and the initializer, the item object's forced initializer, the weapon
// and weapon-module blocks and the vehicle block.
#include "files/PropertyDescriptor.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "schemas/SchemaBuilder.h"

namespace itemschemas
{
// Names for the Vehicle_type entry, ended by nullptr so that a reader can walk the table without a
// separate count. Car is at index 0, Quad at index 5 and the terminator at index 6. A new name has
// to go before the nullptr, and putting it between existing names shifts the index of those after
// it. The table has static storage, so a pointer to it stays valid after the builder that received
// it is gone.
const char* const kVehicleTypeNames[] = {"Car",        "Helicopter", "Scooter", "Pontoon",
                                         "Motorcycle", "Quad",       nullptr};
// Follows the same layout for Ammo_trajectory: None is at index 0, Throwed at index 4 and the
// nullptr at index 5. The strings are data, so their spelling, hyphen included, is part of the
// table.
const char* const kAmmoTrajectoryNames[] = {"None", "Static", "Linear", "Heat-Seek", "Throwed", nullptr};
} // namespace itemschemas

using itemschemas::kAmmoTrajectoryNames;
using itemschemas::kVehicleTypeNames;

// Registers the CItemTemplate members under a single group. Unlike a full set of item schemas, it
// covers this class alone and calls none of the other builders in the file, so each of them has to
// be called in its own right.
void BuildItemStatisticsSchema()
{
    // Each builder function has its own static flag, so building one schema does not mark another
    // as built. The function itself never assigns the flag; it passes it to SchemaAlreadyBuilt,
    // and a once-only build depends on that helper changing it.
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    // The SchemaClass value selects the class being described, while the macros below name the
    // class again. The two must agree in every builder function, which matters when a block is
    // copied to start a new one.
    CSchemaBuilder builder(SchemaClass::CItemTemplate);
    builder.Group("Item_statistics");
    SCHEMA_FLAG(builder, CItemTemplate, Uses_left_hand);
    SCHEMA_VECTOR(builder, CItemTemplate, Hand_offset);
    SCHEMA_VECTOR(builder, CItemTemplate, Hand_rotation);
    SCHEMA_TEXT(builder, CItemTemplate, Item_inventory_icon);
    SCHEMA_TEXT(builder, CItemTemplate, Item_background_inventory_icon);
    SCHEMA_FLOAT(builder, CItemTemplate, Item_inventory_priority);
    SCHEMA_FLAG(builder, CItemTemplate, Item_groupable);
    SCHEMA_FLAG(builder, CItemTemplate, Cannot_be_dropped);
    SCHEMA_FLAG(builder, CItemTemplate, Virtual_item);
    // The only text entry in this file that passes an extra argument. The macro is also used with
    // three arguments, so dropping the true would still compile and would silently fall back to
    // the shorter form.
    SCHEMA_TEXT(builder, CItemTemplate, Item_initializer, true);
}

// Registers the entries of CItemObject, the item object class, separately from those of
// CItemTemplate. No group is opened, so the text entry and the marker that follows it stand
// outside any named group.
void BuildItemObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CItemObject);
    // Registered ahead of the marker, so it comes before the start of the saved record. Moving it
    // below the marker would place it among whatever follows that start.
    SCHEMA_TEXT(builder, CItemObject, Forced_initializer);
    // Begins the saved "io_1" record; never written to text.
    SCHEMA_MARKER(builder, CItemObject, s_itemobject_blk1_begin);
}

// Registers the CWeaponTemplate members in five groups: general statistics, use without ammo, use
// with ammo, series and combat effects. The groups are opened in sequence on one builder, so a new
// entry must be added before the Group call that starts the next block.
void BuildWeaponStatisticsSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CWeaponTemplate);
    builder.Group("Weapon_statistics");
    // Tools offer the type from identifier list 2, the categories from lists 0 and 1.
    SCHEMA_IDENTIFIER(builder, CWeaponTemplate, Weapon_type, 2);
    // The list numbers do not follow the order of the entries, which use 2, 0 and 1 in turn. They
    // are plain integers, so swapping the numbers of the two categories would still compile but
    // would offer the wrong list for both.
    SCHEMA_IDENTIFIER(builder, CWeaponTemplate, Category, 0);
    SCHEMA_IDENTIFIER(builder, CWeaponTemplate, Main_category, 1);
    SCHEMA_STRING(builder, CWeaponTemplate, Ammo_types);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Accuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Minimal_accuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, CoverFire_Accuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, CoverFire_MinAccuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, CoverFire_Accuracy_Decrease);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Blind_shooting_tangent);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Min_valid_barrel_dot);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Time_to_use);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Delay_after_attack);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Time_to_aim_increase_per_distance_unit);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Max_time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Manual_time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Manual_time_to_aim_increase_per_distance_unit);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Manual_max_time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Manual_aim_decrease_time);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Range);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Critical_hit_range);
    SCHEMA_FLAG(builder, CWeaponTemplate, Allow_shooting_without_target);
    SCHEMA_FLAG(builder, CWeaponTemplate, Damages_attacker);
    SCHEMA_FLAG(builder, CWeaponTemplate, Damage_decreases_with_distance);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Min_damage_perc);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Distance_perc_for_max_damage);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Distance_perc_for_min_damage);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Damage_multiplier);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Ammo_impulse_multiplier);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Ammo_explosion_range_multiplier);
    SCHEMA_FLAG(builder, CWeaponTemplate, Allows_manual_reloading);
    SCHEMA_FLAG(builder, CWeaponTemplate, Autorepeat);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Idle_targeting_time);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Autotargeting_angle);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Autotargeting_angle_at_zero);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Time_to_shake);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Time_to_max_shake);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Min_shake);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Max_shake);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Load_time);
    SCHEMA_FLAG(builder, CWeaponTemplate, Visible_only_when_ammo_available);
    // Most entries here repeat a name from the other weapon groups with an NA_ prefix, such as
    // NA_Range beside Range. They are separate members, so changing the kind or name of one leaves
    // its twin as it was. NA_Accuracy_decrease_per_distance_unit has its unprefixed twin in the
    // weapon module class instead.
    builder.Group("Weapon_noammo");
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Range);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Time_to_use);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Time_to_aim_increase_per_distance_unit);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Max_time_to_aim);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Damage);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Accuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Minimal_accuracy);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Accuracy_decrease_per_distance_unit);
    SCHEMA_FLOAT(builder, CWeaponTemplate, NA_Impulse);
    // These three member names also occur in CWeaponModuleTemplate, as do ImpulseForce and
    // Effect_params further down. The class argument of the macro tells them apart, so it has to
    // be right when lines are copied between the two functions.
    builder.Group("Weapon_ammo");
    SCHEMA_FLOAT(builder, CWeaponTemplate, Damage);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Attack_noise_range);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Explosion_noise_range);
    builder.Group("Series");
    // The counts are integers and the delays are floats. Each bound is a separate entry and no
    // limits are passed here, so nothing in this function ties a minimum to its maximum.
    SCHEMA_INT(builder, CWeaponTemplate, Series_min);
    SCHEMA_INT(builder, CWeaponTemplate, Series_max);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Series_min_delay);
    SCHEMA_FLOAT(builder, CWeaponTemplate, Series_max_delay);
    builder.Group("Weapon_combat_effects");
    SCHEMA_FLOAT(builder, CWeaponTemplate, ImpulseForce);
    SCHEMA_FLAG(builder, CWeaponTemplate, Scripted_attack);
    SCHEMA_TEXT(builder, CWeaponTemplate, Effect_params);
}

// Registers the CWeaponModuleTemplate members, with the module's own properties first and the
// ammo's properties and combat effects after them. Its single Ammo_type string stands opposite the
// Ammo_types string of the weapon schema.
void BuildWeaponModuleSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CWeaponModuleTemplate);
    builder.Group("Weapon_module_template_properties");
    SCHEMA_STRING(builder, CWeaponModuleTemplate, Ammo_type);
    SCHEMA_INT(builder, CWeaponModuleTemplate, Size);
    // The two infinite flags are entries of their own beside the integer Size, not special values
    // of it. A module can therefore hold a Size of 30 and still have Infinite_max_size set, and
    // the number is kept.
    SCHEMA_FLAG(builder, CWeaponModuleTemplate, Infinite_max_size);
    SCHEMA_FLAG(builder, CWeaponModuleTemplate, Infinite_number);
    SCHEMA_FLAG(builder, CWeaponModuleTemplate, Delete_when_empty);
    SCHEMA_FLAG(builder, CWeaponModuleTemplate, No_bullet_consumption);
    builder.Group("Ammo_properties");
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Accuracy_decrease_per_distance_unit);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Damage);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Attack_noise_range);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Explosion_noise_range);
    builder.Group("Ammo_combat_effects");
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, ImpulseForce);
    // The name table is passed as it stands, without a length, so its closing nullptr is the only
    // end mark that comes with it.
    SCHEMA_ENUM(builder, CWeaponModuleTemplate, Ammo_trajectory, kAmmoTrajectoryNames);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Bullet_movement_speed);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Bullet_parameter_A);
    SCHEMA_FLOAT(builder, CWeaponModuleTemplate, Bullet_length);
    SCHEMA_TEXT(builder, CWeaponModuleTemplate, Effect_params);
}

// Registers the CVehicleTemplate members, the longest block in the file. Driving limits come
// first, followed by camera, extra forces, wheel slip and finally engine and gears. One builder
// serves all the groups, so the group in force always comes from the nearest Group call above an
// entry.
void BuildVehicleTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CVehicleTemplate);
    builder.Group("Vehicle_template_properties");
    SCHEMA_ENUM(builder, CVehicleTemplate, Vehicle_type, kVehicleTypeNames);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Vehicle_forward_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Vehicle_backward_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Min_audible_secondary_slip);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_audible_secondary_slip);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Min_audible_wheel_diff);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_audible_wheel_diff);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Breaking_force);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Full_break_time);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Breaking_forward_ratio);
    SCHEMA_FLAG(builder, CVehicleTemplate, Hand_break_available);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Hand_break_forward_ratio);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Hand_break_force);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Full_hand_break_time);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Min_velocity_to_dir_breaking);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Sterring_scale_at_max_speed);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Sterring_speed_scale_at_max_speed);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Sterring_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Sterring_multiplier);
    // Spelt "Steering", while the neighbouring entries use "Sterring". These are the member names
    // passed to the macro, so a change has to be made in the class as well.
    SCHEMA_FLOAT(builder, CVehicleTemplate, Steering_wheel_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Differential_sterring);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Full_sterring_time);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Sterring_auto_center_scale);
    // Three sets of spring entries follow, for yaw, target and position, each with a constant, a
    // damping and a length. The CameraSpeed_Pos set repeats the position names under another
    // prefix and is stored separately.
    builder.Group("Camera");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_camera_yaw);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_chassis_angular_velocity);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_yaw_Spring_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_yaw_Damping_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_yaw_Spring_Length);
    SCHEMA_VECTOR(builder, CVehicleTemplate, View0_target);
    SCHEMA_VECTOR(builder, CVehicleTemplate, View0_position);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Tgt_Spring_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Tgt_Damping_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Tgt_Spring_Length);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Pos_Spring_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Pos_Damping_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Pos_Spring_Length);
    SCHEMA_FLOAT(builder, CVehicleTemplate, CameraSpeed_Pos_Spring_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, CameraSpeed_Pos_Damping_Const);
    SCHEMA_FLOAT(builder, CVehicleTemplate, CameraSpeed_Pos_Spring_Length);
    SCHEMA_FLOAT(builder, CVehicleTemplate, CameraSpeed_FovPosZoffset);
    // Camera_FovEffect_PosDelta is the one vector in this group; the other entries are single
    // floats.
    builder.Group("CameraFov");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_Fov);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_FovEffect);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_FovEffect_VelFactor);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_FovEffect_AttackTime);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Camera_FovEffect_ReleaseTime);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Camera_FovEffect_PosDelta);
    // This group runs on through Wheel_friction, so the handbrake entries, the axle distance and
    // the friction belong to it as well.
    builder.Group("Devil_forces");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_gravity_0_speed);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_gravity_max_speed);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Extra_dir_force_pos_offset);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_dir_force_max_speed);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_engine_force);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_engine_force_slowdown_start);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_engine_force_full_slowdown);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Extra_jump_scale);
    // Similar names differ in kind here: the two linvel_scale entries are vectors, while
    // Handbreak_zdir_linvel_mag is a single float. The macro has to match the kind of the member,
    // so check it when adding a neighbour.
    SCHEMA_VECTOR(builder, CVehicleTemplate, Extra_zdir_linvel_scale);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Handbreak_zdir_linvel_scale);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Handbreak_zdir_linvel_mag);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Handbreak_power_scale);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Front2back_axis_distance);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Extra_ideal_angvel_blend);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Extra_ideal_angvel_blend_speed);
    SCHEMA_VECTOR(builder, CVehicleTemplate, Handbreak_angvel_blend);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Wheel_friction);
    builder.Group("Vehicle_forward_wheels_slip");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_fwd_prim_min);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_fwd_prim_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_fwd_sec_min);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_fwd_sec_max);
    // Mirrors the forward group with the same four suffixes, and only fwd or bwd differs in the
    // names. An entry copied from one group to the other needs that part changed, or it registers
    // the same member twice.
    builder.Group("Vehicle_backward_wheels_slip");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_bwd_prim_min);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_bwd_prim_max);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_bwd_sec_min);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Normal_bwd_sec_max);
    builder.Group("Vehicle_drive_properties");
    SCHEMA_FLOAT(builder, CVehicleTemplate, Forward_ratio);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Forward_wheel_radius);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Backward_wheel_radius);
    SCHEMA_FLAG(builder, CVehicleTemplate, Wheels_contact_processing);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Engine_idle_drag);
    SCHEMA_INT(builder, CVehicleTemplate, Engine_rpm_acceleration);
    SCHEMA_INT(builder, CVehicleTemplate, Engine_rpm_inertia);
    // The engine speeds are integers, while the torques further down are floats. The names pair up
    // across the gap: Min_RPM with Min_RPM_torque, RPM_with_max_torque with Max_torque, and
    // Max_RPM with Max_RPM_torque.
    SCHEMA_INT(builder, CVehicleTemplate, Min_RPM);
    SCHEMA_INT(builder, CVehicleTemplate, RPM_with_max_torque);
    SCHEMA_INT(builder, CVehicleTemplate, Max_RPM);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_min_RPM_forward2N);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_min_RPM_backward2N);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_min_RPM_from_N);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_min_RPM);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_max_RPM);
    SCHEMA_INT(builder, CVehicleTemplate, AutomaticGear_rpm_barrier);
    SCHEMA_FLOAT(builder, CVehicleTemplate, AutomaticGear_reaction_time);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Min_RPM_torque);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_torque);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Max_RPM_torque);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Differential_ratio);
    // The count is a free integer, but the numbered ratios are four separate entries. A value of 5
    // would have no matching ratio in this schema; a fifth gear needs a new member and an entry of
    // its own.
    SCHEMA_INT(builder, CVehicleTemplate, Gears_number);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Gear_reverse);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Gear_1);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Gear_2);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Gear_3);
    SCHEMA_FLOAT(builder, CVehicleTemplate, Gear_4);
}
