// CGlobalFeel: the "Globals" settings group (global scope): the game's own tuning, read
// before any scene loads: effect budgets, dialog camera zooms, mouse and third-person
// camera behaviour, and the game's name. Members are the group's variables, in the order
// of its descriptor list.
#pragma once

#include "files/Feel.h"

class CGlobalFeel : public CFeel
{
public:
    // Room of the music extension: 59 characters and the terminator.
    static constexpr size_t kExtensionSize = 60;
    // Room of the game's name: 254 characters and the terminator.
    static constexpr size_t kGameNameSize = 255;

    CGlobalFeel();
    const char* GetClassName() const override { return "CGlobalFeel"; }
    const CPropertyList* GetPropertyList() const override;
    // Refreshes the descriptors, then the values derived from Max_blend_distance.
    void UpdateProperties() override;

    // Max_blend_distance squared, for comparisons with squared distances.
    float GetMaxBlendDistanceSquared() const { return m_maxBlendDistanceSquared; }
    // 1 / Max_blend_distance, or 0 when the distance is 0 (no blending range).
    float GetMaxBlendDistanceInverse() const { return m_maxBlendDistanceInverse; }

    char Music_files_extension[kExtensionSize] = {};
    int32_t Maximum_number_of_effects_per_frame = 150;
    int32_t Thousands_particle_vertices_per_frame = 30;
    int32_t Maximum_number_of_particle_effects_per_frame = 50;
    int32_t Thousands_effects_vertices_per_frame = 10;
    int32_t FinalGame_Maximum_number_of_effects_per_frame = 150;
    int32_t FinalGame_Thousands_particle_vertices_per_frame = 40;
    int32_t FinalGame_Maximum_number_of_particle_effects_per_frame = 50;
    int32_t FinalGame_Thousands_effects_vertices_per_frame = 10;
    float Shoulder_left_zoom = 11.6f;
    float Shoulder_right_zoom = 11.6f;
    float Head_left_up_zoom = 11.6f;
    float Head_left_down_zoom = 11.6f;
    float Head_right_up_zoom = 11.6f;
    float Head_right_down_zoom = 11.6f;
    float Face_direct_hit_zoom = 8.7f;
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
    float Isometric_camera_x_rotation = -35.0f;
    float Isometric_camera_min_x_rotation = -50.0f;
    float Isometric_camera_distance = 250.0f;
    float Isometric_camera_min_distance = 250.0f;
    float Mouse_wheel_zoom_sensitivity = 0.2f;
    float TPP_FOV = 60.0f;
    float TPP_near_clip_plane = 10.0f;
    float TPP_height = 18.0f;
    int32_t Disable_characters_colliding_with_camera = 1;
    float Max_blend_distance = 20.0f;
    float Camera_fw_translation = 10.0f;
    float Camera_crouch_y_translation = -5.0f;
    int32_t Enable_camera_collisions = 1;
    float Blending_time = 0.5f;
    float Blending_value = 0.5f;
    float Distance_to_jump = 100.0f;
    // The main window's title.
    char Game_name[kGameNameSize] = {};
    // Key reduction of imported animation: the largest distance from the line through its
    // neighbours at which a key is dropped (position units, degrees).
    float Animation_key_tolerance_translation = 0.1f;
    float Animation_key_tolerance_rotation = 1.0f;
    // Skin influences of imported meshes: weights at or below the threshold are dropped,
    // and a vertex keeps at most this many of the largest.
    float Invalid_weight_threshold = 0.01f;
    int32_t Max_bones_per_vertex = 255;
    // Projected shadows: no shadow is longer than 1 / this times the height of its light
    // above the shadowed point.
    float Max_shadow_len_factor = 0.7f;

    // --- Physics: the longest step of the physics step driver and the least time worth
    // a step, in seconds.
    float Time_Step = 0.03f;
    float Min_Time_Step = 0.001f;
    // --- end Physics

    // --- Doll physics: ragdolls may touch characters.
    int32_t Doll_Collides_With_Character = 1;
    // --- end Doll physics

    // --- Speech level meter: amplitude scale, peak fall-off time and smoothing time in
    // seconds.
    float Lips_amplitude_multiplicator = 1.0f;
    float Lips_amplitude_Falloff_time = 0.45f;
    float Lips_smoothing_time = 0.03f;
    // --- end Speech level meter

    // --- Targeting: the focus search's reach (distance, and the whole angle in degrees),
    // the least reach of a character's actions, and the aim marker's move time in seconds.
    float Max_pickup_distance = 30.0f;
    float Max_pickup_angle = 60.0f;
    float Character_early_collision_radius = 30.0f;
    float Autotargetter_move_time = 0.2f;
    // --- end Targeting

private:
    void UpdateDerivedValues();

    float m_maxBlendDistanceSquared = 0.0f;
    float m_maxBlendDistanceInverse = 0.0f;
};
