// Schema of the "Editor" settings group (CEditFeel): snapping, selection, autosave,
// terrain editing, the preview lights and the editor's remembered window state.
#include "files/EditFeel.h"
#include "schemas/SchemaBuilder.h"

namespace EditFeelSchema
{
const char* const kSelectionBehaviourNames[] = {"Toggle", "Add to selection", "Remove from selection",
                                                "New selection", nullptr};
} // namespace EditFeelSchema

void BuildEditFeelSchema()
{
    using namespace EditFeelSchema;
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CEditFeel);
    SCHEMA_FLAG(builder, CEditFeel, Capture_focus);
    builder.Group("Snap");
    SCHEMA_FLAG(builder, CEditFeel, Snap_to_ground, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CEditFeel, Show_snap_buttons);
    SCHEMA_INT(builder, CEditFeel, Active_snap_grid);
    SCHEMA_VECTOR(builder, CEditFeel, Grid_size);
    SCHEMA_VECTOR(builder, CEditFeel, Grid_size1);
    SCHEMA_VECTOR(builder, CEditFeel, Grid_size2);
    SCHEMA_VECTOR(builder, CEditFeel, SectorBox_grid_size);
    builder.Group("Selection_and_creation");
    SCHEMA_ENUM(builder, CEditFeel, Default_selection_behaviour, kSelectionBehaviourNames);
    SCHEMA_FLAG(builder, CEditFeel, Unselect_before_adding_new_object);
    SCHEMA_FLAG(builder, CEditFeel, Select_created_object);
    SCHEMA_FLAG(builder, CEditFeel, Show_properties_window_when_creating_object);
    SCHEMA_FLAG(builder, CEditFeel, DirectX_Selection_soft_opt);
    builder.Group("General_behaviour");
    SCHEMA_FLOAT(builder, CEditFeel, Rotation_angle_step);
    SCHEMA_FLAG(builder, CEditFeel, Autosave);
    SCHEMA_FLOAT(builder, CEditFeel, Autosave_frequency);
    SCHEMA_FLAG(builder, CEditFeel, Show_tips_at_startup);
    builder.Group("Terrain_editor");
    SCHEMA_FLAG(builder, CEditFeel, Snap_textures);
    builder.Group("Functionality_features");
    SCHEMA_FLOAT(builder, CEditFeel, Terrain_horizontal_random_shift_strength);
    builder.Group("Preview_window");
    SCHEMA_VECTOR(builder, CEditFeel, Diffuse_light_color);
    SCHEMA_VECTOR(builder, CEditFeel, Ambient_light_color);
    SCHEMA_VECTOR(builder, CEditFeel, Specular_light_color);
    builder.Group("Cutscene_editor");
    SCHEMA_INT(builder, CEditFeel, Wnd_Left);
    SCHEMA_INT(builder, CEditFeel, Wnd_Right);
    SCHEMA_INT(builder, CEditFeel, Wnd_Top);
    SCHEMA_INT(builder, CEditFeel, Wnd_Bottom);
    SCHEMA_INT(builder, CEditFeel, Drag_brush_size, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEditFeel, Drag_brush_power, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEditFeel, Noise_brush_upper_level, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEditFeel, Noise_brush_lower_level, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CEditFeel, Report_loaded_files, PROPERTY_FLAGS_TOOLS);
    SCHEMA_INT(builder, CEditFeel, Tips_filepos, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Tips_stored_time, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, SAVE_load_slot_1, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, SAVE_load_slot_2, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, SAVE_load_slot_3, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, SAVE_load_slot_4, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_1, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_2, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_3, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_4, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_5, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_6, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_7, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_8, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Template_shortcut_9, PROPERTY_FLAGS_TOOLS);
    builder.Group("Lightmap_farm");
    SCHEMA_STRING(builder, CEditFeel, Lightmap_farm_server, PROPERTY_FLAGS_TOOLS);
    SCHEMA_STRING(builder, CEditFeel, Lightmap_farm_secret, PROPERTY_FLAGS_TOOLS);
}
