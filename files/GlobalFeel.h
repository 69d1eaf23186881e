// CGlobalFeel: the "Globals" settings group (global scope): the game's own tuning, read
// before any scene loads: effect budgets, dialog cameras, mouse and third-person camera
// behaviour, movement, AI, rendering and shadow limits, vehicles, cutscenes and physics
// with its contact materials. Members are the group's variables, in the order of its
// descriptor list (whose headings have no member).
#pragma once

#include "files/Feel.h"

// Names of the GameType values.
extern const char* const kGameTypeNames[];

class CGlobalFeel : public CFeel
{
public:
    // Room of the music extension: 59 characters and the terminator.
    static constexpr size_t kExtensionSize = 60;
    // Room of the game's name: 254 characters and the terminator.
    static constexpr size_t kGameNameSize = 255;
    // Pairs of surface materials in the contact table.
    static constexpr int32_t kContactPairCount = 23;

    CGlobalFeel();
    // Frees the heap texts.
    ~CGlobalFeel() override;
    CGlobalFeel(const CGlobalFeel&) = delete;
    CGlobalFeel& operator=(const CGlobalFeel&) = delete;
    const char* GetClassName() const override { return "CGlobalFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then the values derived from Max_blend_distance.
    void UpdateProperties() override;

    // Max_blend_distance squared, for comparisons with squared distances.
    float GetMaxBlendDistanceSquared() const { return m_maxBlendDistanceSquared; }
    // 1 / Max_blend_distance, or 0 when the distance is 0 (no blending range).
    float GetMaxBlendDistanceInverse() const { return m_maxBlendDistanceInverse; }

    char Music_files_extension[kExtensionSize] = {};
    // --- Effect budgets: the two per-frame effect pools in the editor; the FinalGame_
    // values size them in game mode.
    int32_t Maximum_number_of_effects_per_frame = 150;
    int32_t Thousands_particle_vertices_per_frame = 30;
    int32_t Maximum_number_of_particle_effects_per_frame = 50;
    int32_t Thousands_effects_vertices_per_frame = 10;
    int32_t FinalGame_Maximum_number_of_effects_per_frame = 150;
    int32_t FinalGame_Thousands_particle_vertices_per_frame = 40;
    int32_t FinalGame_Maximum_number_of_particle_effects_per_frame = 50;
    int32_t FinalGame_Thousands_effects_vertices_per_frame = 10;
    // --- Dialog cameras: per set-up a pivot offset, angles in degrees and a zoom.
    float Shoulder_left_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Shoulder_left_rot[4] = {-15.0f, 60.0f, 0.0f, 1.0f};
    float Shoulder_left_zoom = 11.6f;
    float Shoulder_right_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Shoulder_right_rot[4] = {-15.0f, -60.0f, 0.0f, 1.0f};
    float Shoulder_right_zoom = 11.6f;
    float Head_left_up_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Head_left_up_rot[4] = {-20.0f, 35.0f, 0.0f, 1.0f};
    float Head_left_up_zoom = 11.6f;
    float Head_left_down_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Head_left_down_rot[4] = {20.0f, 35.0f, 0.0f, 1.0f};
    float Head_left_down_zoom = 11.6f;
    float Head_right_up_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Head_right_up_rot[4] = {-20.0f, -35.0f, 0.0f, 1.0f};
    float Head_right_up_zoom = 11.6f;
    float Head_right_down_pos[4] = {0.0f, 0.88f, 0.0f, 1.0f};
    float Head_right_down_rot[4] = {20.0f, -35.0f, 0.0f, 1.0f};
    float Head_right_down_zoom = 11.6f;
    float Face_direct_hit_pos[4] = {0.0f, 0.87f, 4.0f, 1.0f};
    float Face_direct_hit_rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Face_direct_hit_zoom = 8.7f;
    // --- Camera and controls.
    float Mouse_sensitivity_Y = 0.2f;
    float Mouse_sensitivity_X = 0.2f;
    float Mouse_sensitivity_min = 60.0f;
    float Mouse_sensitivity_max = 900.0f;
    float Mouse_cursor_min_speed = 0.0f;
    float Mouse_cursor_max_speed = 250.0f;
    float Mouse_sensivity_min_scale = 0.2f;
    float Mouse_sensivity_max_scale = 1.0f;
    float Mouse_dbl_click_time = 0.2f;
    float Mouse_axis_units_mult = 1.0f;
    float Mouse_wheel_units_mult = 1.0f / 120.0f;
    int32_t Allow_y_rotation = 1;
    int32_t Allow_x_rotation = 0;
    float Isometric_camera_x_rotation = -35.0f;
    float Isometric_camera_min_x_rotation = -50.0f;
    float Isometric_camera_distance = 250.0f;
    float Isometric_camera_min_distance = 250.0f;
    float Mouse_wheel_zoom_sensitivity = 0.2f;
    int32_t Zoom_controls_x_rotation = 0;
    int32_t X_rotation_controls_zoom = 0;
    float TPP_FOV = 60.0f;
    float TPP_near_clip_plane = 10.0f;
    float TPP_height = 18.0f;
    int32_t Disable_characters_colliding_with_camera = 1;
    float Camera_collisions_distance = 0.0f;
    float Max_blend_distance = 20.0f;
    float Camera_fw_translation = 10.0f;
    float Camera_crouch_y_translation = -5.0f;
    int32_t Enable_camera_collisions = 1;
    int32_t Blend_objects_colliding_with_camera = 0;
    float Blending_time = 0.5f;
    float Blending_value = 0.5f;
    // --- Non-linear camera movement.
    int32_t Use_nonlinear_camera_movement = 0;
    int32_t NL_rotation_and_zoom = 0;
    float Distance_to_jump = 100.0f;
    float Camera_mov_acceleration = 0.0f;
    float Camera_mov_deceleration = 0.0f;
    float Camera_mov_max_velocity = 0.0f;
    float Camera_vel_deceleration = 10.0f;
    float Camera_rot_acceleration = 0.0f;
    float Camera_rot_deceleration = 0.0f;
    float Camera_rot_max_velocity = 0.0f;
    float Camera_zoom_acceleration = 0.0f;
    float Camera_zoom_deceleration = 0.0f;
    float Camera_zoom_max_velocity = 0.0f;
    // The main window's title.
    char Game_name[kGameNameSize] = {};
    float Item_floating_height = 10.0f;
    float Flying_max_curve_radius = 30.0f;
    float Max_pickup_distance = 30.0f;
    float Max_pickup_angle = 60.0f;
    float Targeting_time = 0.2f;
    float Character_early_collision_radius = 30.0f;
    float Max_accuracy_dispersion = 2.0f;
    float Min_accuracy_dispersion = 10.0f;
    float Visibility_spread = 6.0f;
    float Visibility_arm_down_displacement = -2.0f;
    // Speech level meter: amplitude scale, peak fall-off time and smoothing time in seconds.
    float Lips_amplitude_multiplicator = 1.0f;
    float Lips_amplitude_Falloff_time = 0.45f;
    float Lips_smoothing_time = 0.03f;
    // Heap texts owned by the group; null is the empty text.
    char* Combat_effects = nullptr;
    char* Special_effects = nullptr;
    float Hit_mark_start_blend_time = 60.0f;
    float Hit_mark_blend_time = 60.0f;
    float Camera_mode_switch_billboards_blend = 1.0f;
    float Heat_seek_scan_range = 120.0f;
    float Autotargetter_move_time = 0.2f;
    // --- Rendering. Key reduction of imported animation drops a key within these distances
    // (position units, degrees) of the line through its neighbours; skin influences at or
    // below the threshold are dropped and a vertex keeps at most Max_bones_per_vertex.
    int32_t Full_screen_glow_texture_size = 256;
    float Invalid_weight_threshold = 0.01f;
    int32_t Max_bones_per_vertex = 255;
    float Animation_key_tolerance_translation = 0.1f;
    float Animation_key_tolerance_rotation = 1.0f;
    // --- Shadows.
    float Shadow_gradient_factor = 1.0f;
    int32_t Max_shadow_smooting_samples = 8;
    float Shadow_smoothing_factor = 0.05f;
    float Max_shadow_len_factor = 0.7f;
    float Shadow_blend_start = 400.0f;
    float Shadow_blend_end = 700.0f;
    float Shadow_volume_blend_begin = 30.0f;
    float Shadow_volume_blend_end = 65.0f;
    float Shadow_volume_len = 70.0f;
    float Circle_shadow_intensity_multiplier = 0.5f;
    float Shadow_depth_bias = 0.0f;
    float Shadow_depth_alpha_bias = 0.0f;
    int32_t Mesh_shadow_texture_size = 64;
    int32_t Character_shadow_texture_size = 128;
    int32_t Player_character_shadow_texture_size = 128;
    int32_t Vehicle_shadow_texture_size = 256;
    // A position in kGameTypeNames; other numbers are kept as read.
    int32_t GameType = 1;
    // --- Ragdolls.
    int32_t Doll_Collides_With_Character = 1;
    float Acceleration = 10.0f;
    float VelocityLinear = 10.0f;
    float VelocityRotation = 10.0f;
    float AliveTime = 1.0f;
    float Explosion_vertical_velocity = 0.1f;
    // --- Vehicles.
    float Vehicle_max_yaxis_angle = 45.0f;
    float Vehicle_yaxis_force = 5.0f;
    float Vehicle_fallen_max_time = 5.0f;
    float Vehicle_fallen_max_up_height = 5.0f;
    float Car_fake_shadow_contact_normal_limit = -0.7f;
    float Car_fake_shadow_nocontact_max_time = 0.25f;
    float Car_fake_shadow_blend_time = 0.5f;
    // --- Cutscenes: seconds a subtitle stays after its speech, and of the scene-sound fade.
    float Cutscene_speech_subtitle_hide_delay = 2.0f;
    float Cutscene_scene_sounds_volume_fade = 0.5f;
    // --- Physics: the longest step of the physics step driver and the least time worth a
    // step, in seconds.
    float Time_Step = 0.03f;
    float Min_Time_Step = 0.001f;
    int32_t Safe_time_mode = 0;
    int32_t Limit_body_velocity = 1;
    float Physics_World_Epsilon = 0.001f;
    float Physics_World_Gamma = 0.2f;
    int32_t Physics_World_Max_LCP_Iterations = 10;
    float Contact_Collision_Min_Interval = 0.1f;
    float Optimized_BB_diffrence = 0.5f;
    // Contact materials: per pair of surfaces one record of friction, restitution, maximum
    // adhesive force and softness, the records back to back.
    float DrewnoDrewno_Friction = 40.0f;
    float DrewnoDrewno_Restitution = 0.01f;
    float DrewnoDrewno_MaxAdhesiveForce = 0.0f;
    float DrewnoDrewno_Softness = 0.0f;
    float LodLod_Friction = 0.2f;
    float LodLod_Restitution = 0.01f;
    float LodLod_MaxAdhesiveForce = 0.0f;
    float LodLod_Softness = 0.0f;
    float MetalMetal_Friction = 0.2f;
    float MetalMetal_Restitution = 0.01f;
    float MetalMetal_MaxAdhesiveForce = 0.0f;
    float MetalMetal_Softness = 0.0f;
    float DrewnoLod_Friction = 0.2f;
    float DrewnoLod_Restitution = 0.01f;
    float DrewnoLod_MaxAdhesiveForce = 0.0f;
    float DrewnoLod_Softness = 0.0f;
    float DrewnoMetal_Friction = 0.2f;
    float DrewnoMetal_Restitution = 0.01f;
    float DrewnoMetal_MaxAdhesiveForce = 0.0f;
    float DrewnoMetal_Softness = 0.0f;
    float GumGum_Friction = 20.0f;
    float GumGum_Restitution = 0.01f;
    float GumGum_MaxAdhesiveForce = 0.0f;
    float GumGum_Softness = 0.0f;
    float DrewnoGum_Friction = 300.0f;
    float DrewnoGum_Restitution = 0.01f;
    float DrewnoGum_MaxAdhesiveForce = 0.0f;
    float DrewnoGum_Softness = 0.0f;
    float GumMetal_Friction = 40.0f;
    float GumMetal_Restitution = 0.01f;
    float GumMetal_MaxAdhesiveForce = 0.0f;
    float GumMetal_Softness = 0.0f;
    float GumLod_Friction = 20.0f;
    float GumLod_Restitution = 0.01f;
    float GumLod_MaxAdhesiveForce = 0.0f;
    float GumLod_Softness = 0.0f;
    float VehicleVehicle_Friction = 100.0f;
    float VehicleVehicle_Restitution = 0.0f;
    float VehicleVehicle_MaxAdhesiveForce = 0.0f;
    float VehicleVehicle_Softness = 0.0f;
    float VehicleDrewno_Friction = 100.0f;
    float VehicleDrewno_Restitution = 0.0f;
    float VehicleDrewno_MaxAdhesiveForce = 0.0f;
    float VehicleDrewno_Softness = 0.0f;
    float VehicleMetal_Friction = 100.0f;
    float VehicleMetal_Restitution = 0.0f;
    float VehicleMetal_MaxAdhesiveForce = 0.0f;
    float VehicleMetal_Softness = 0.0f;
    float VehicleGum_Friction = 100.0f;
    float VehicleGum_Restitution = 0.0f;
    float VehicleGum_MaxAdhesiveForce = 0.0f;
    float VehicleGum_Softness = 0.0f;
    float VehicleLod_Friction = 0.0f;
    float VehicleLod_Restitution = 0.0f;
    float VehicleLod_MaxAdhesiveForce = 0.0f;
    float VehicleLod_Softness = 0.0f;
    float Gum2Metal_Friction = 300.0f;
    float Gum2Metal_Restitution = 0.0f;
    float Gum2Metal_MaxAdhesiveForce = 0.0f;
    float Gum2Metal_Softness = 0.01f;
    float Gum2Lod_Friction = 200.0f;
    float Gum2Lod_Restitution = 0.0f;
    float Gum2Lod_MaxAdhesiveForce = 0.0f;
    float Gum2Lod_Softness = 0.01f;
    float Gum2Drewno_Friction = 800.0f;
    float Gum2Drewno_Restitution = 0.0f;
    float Gum2Drewno_MaxAdhesiveForce = 0.0f;
    float Gum2Drewno_Softness = 0.01f;
    float LodMetal_Friction = 0.2f;
    float LodMetal_Restitution = 0.01f;
    float LodMetal_MaxAdhesiveForce = 0.0f;
    float LodMetal_Softness = 0.0f;
    float PlayerDrewno_Friction = 0.2f;
    float PlayerDrewno_Restitution = 0.01f;
    float PlayerDrewno_MaxAdhesiveForce = 0.0f;
    float PlayerDrewno_Softness = 0.0f;
    float PlayerLod_Friction = 0.2f;
    float PlayerLod_Restitution = 0.01f;
    float PlayerLod_MaxAdhesiveForce = 0.0f;
    float PlayerLod_Softness = 0.0f;
    float PlayerMetal_Friction = 0.2f;
    float PlayerMetal_Restitution = 0.01f;
    float PlayerMetal_MaxAdhesiveForce = 0.0f;
    float PlayerMetal_Softness = 0.0f;
    float PlayerVehicle_Friction = 0.2f;
    float PlayerVehicle_Restitution = 0.01f;
    float PlayerVehicle_MaxAdhesiveForce = 0.0f;
    float PlayerVehicle_Softness = 0.0f;
    float Water_Friction = 0.2f;
    float Water_Restitution = 0.01f;
    float Water_MaxAdhesiveForce = 0.0f;
    float Water_Softness = 0.0f;
    float Water_bouyancy = 1.0f;
    float Water_drag = 10.0f;
    float Water_splash_velocity_steal = 0.8f;

private:
    void UpdateDerivedValues();

    float m_maxBlendDistanceSquared = 0.0f;
    float m_maxBlendDistanceInverse = 0.0f;
};
