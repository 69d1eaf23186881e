// Schema of the "Globals" settings group (CGlobalFeel): effect budgets, dialog camera
// zooms, mouse and third-person camera behaviour and the game's name.
#include "files/GlobalFeel.h"
#include "schemas/SchemaBuilder.h"

// Registers members of CGlobalFeel with the schema system on the first call only. That call sets a
// static flag, runs two other schema builders, and then passes the members one after another to a
// single CSchemaBuilder. An entry macro receives the builder, the class and the member but no
// group, so an entry falls under whichever group was opened last. The order of calls is therefore
// part of the result: moving an entry across a Group call moves it to another group.
void BuildGlobalFeelSchema()
{
    static bool built = false;
    if (built)
        return;
    // Set before the nested builders run, so if one of them led back here the call would return at
    // once instead of recursing. Such a call would return before the entries below are registered.
    built = true;
    BuildSpotlightSchema();
    BuildTestBoxTemplateSchema();

    // Created after both nested builders have finished, so their work does not interleave with the
    // entries of this class. The first entry comes before any Group call and so has no named
    // group.
    CSchemaBuilder builder(SchemaClass::CGlobalFeel);
    SCHEMA_STRING(builder, CGlobalFeel, Music_files_extension);
    // This group stays open down to Game_name. The zoom, mouse and camera entries belong to it
    // too, although its name speaks only of effects.
    builder.Group("Effects_rendering");
    SCHEMA_INT(builder, CGlobalFeel, Maximum_number_of_effects_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, Thousands_particle_vertices_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, Maximum_number_of_particle_effects_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, Thousands_effects_vertices_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, FinalGame_Maximum_number_of_effects_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, FinalGame_Thousands_particle_vertices_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, FinalGame_Maximum_number_of_particle_effects_per_frame);
    SCHEMA_INT(builder, CGlobalFeel, FinalGame_Thousands_effects_vertices_per_frame);
    SCHEMA_FLOAT(builder, CGlobalFeel, Shoulder_left_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Shoulder_right_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Head_left_up_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Head_left_down_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Head_right_up_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Head_right_down_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Face_direct_hit_zoom);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensitivity_Y);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensitivity_X);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensitivity_min);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensitivity_max);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_cursor_min_speed);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_cursor_max_speed);
    // This pair is spelt "sensivity", unlike Mouse_sensitivity_min above. The spelling is the
    // token handed to the macro, so it must stay in step with the class.
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensivity_min_scale);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_sensivity_max_scale);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_dbl_click_time);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_axis_units_mult);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_wheel_units_mult);
    SCHEMA_FLAG(builder, CGlobalFeel, Allow_y_rotation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Isometric_camera_x_rotation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Isometric_camera_min_x_rotation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Isometric_camera_distance);
    SCHEMA_FLOAT(builder, CGlobalFeel, Isometric_camera_min_distance);
    SCHEMA_FLOAT(builder, CGlobalFeel, Mouse_wheel_zoom_sensitivity);
    SCHEMA_FLOAT(builder, CGlobalFeel, TPP_FOV);
    SCHEMA_FLOAT(builder, CGlobalFeel, TPP_near_clip_plane);
    SCHEMA_FLOAT(builder, CGlobalFeel, TPP_height);
    SCHEMA_FLAG(builder, CGlobalFeel, Disable_characters_colliding_with_camera);
    SCHEMA_FLOAT(builder, CGlobalFeel, Max_blend_distance);
    SCHEMA_FLOAT(builder, CGlobalFeel, Camera_fw_translation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Camera_crouch_y_translation);
    SCHEMA_FLAG(builder, CGlobalFeel, Enable_camera_collisions);
    SCHEMA_FLOAT(builder, CGlobalFeel, Blending_time);
    SCHEMA_FLOAT(builder, CGlobalFeel, Blending_value);
    SCHEMA_FLOAT(builder, CGlobalFeel, Distance_to_jump);
    SCHEMA_STRING(builder, CGlobalFeel, Game_name);
    builder.Group("Rendering");
    SCHEMA_FLOAT(builder, CGlobalFeel, Animation_key_tolerance_translation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Animation_key_tolerance_rotation);
    SCHEMA_FLOAT(builder, CGlobalFeel, Invalid_weight_threshold);
    SCHEMA_INT(builder, CGlobalFeel, Max_bones_per_vertex);
    builder.Group("Shadow");
    SCHEMA_FLOAT(builder, CGlobalFeel, Max_shadow_len_factor);
    builder.Group("Physics");
    SCHEMA_FLOAT(builder, CGlobalFeel, Time_Step);
    SCHEMA_FLOAT(builder, CGlobalFeel, Min_Time_Step);
    builder.Group("Doll_Physics");
    SCHEMA_FLAG(builder, CGlobalFeel, Doll_Collides_With_Character);

    // ---- Targeting
    builder.Group("General_movement_settings");
    // The Targeting banner is only a comment and opens no group. The entries inside it are spread
    // over three groups.
    SCHEMA_FLOAT(builder, CGlobalFeel, Max_pickup_distance);
    SCHEMA_FLOAT(builder, CGlobalFeel, Max_pickup_angle);
    builder.Group("AI");
    SCHEMA_FLOAT(builder, CGlobalFeel, Character_early_collision_radius);
    builder.Group("Autotargetter_rendering");
    SCHEMA_FLOAT(builder, CGlobalFeel, Autotargetter_move_time);
    // ---- end of Targeting
}
