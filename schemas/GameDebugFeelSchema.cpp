// Schema of the "Game debug" settings group (CGameDebugFeel): console reports, debug
// drawing and the statistics panels shown.
#include "files/GameDebugFeel.h"
#include "schemas/SchemaBuilder.h"

namespace GameDebugFeelSchema
{
const char* const kDescriptionNames[] = {"Disabled",   "Distance to player",       "All objects",
                                         "Characters", "Objects with debugstring", "Physics info",
                                         nullptr};
} // namespace GameDebugFeelSchema

void BuildGameDebugFeelSchema()
{
    static bool built = false;
    if (built)
        return;
    built = true;

    CSchemaBuilder builder(SchemaClass::CGameDebugFeel);
    SCHEMA_FLAG(builder, CGameDebugFeel, Ask_before_switching);
    SCHEMA_FLAG(builder, CGameDebugFeel, Precache_effect3dvis);
    SCHEMA_FLAG(builder, CGameDebugFeel, Force_freelook, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_LUA_gc_stats);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_loaded_animations);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_texture_loading);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_texture_degradation);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_progress_scheme_blocks_and_comments);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_agp_memory_access);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_hardware_shaders);
    SCHEMA_STRING(builder, CGameDebugFeel, Selected_events);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_LUA_validation);
    SCHEMA_FLAG(builder, CGameDebugFeel, Report_mouse_cursor_debug);
    SCHEMA_STRING(builder, CGameDebugFeel, Visible_statistics, PROPERTY_FLAGS_TOOLS);
    SCHEMA_ENUM(builder, CGameDebugFeel, Display_description, GameDebugFeelSchema::kDescriptionNames);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_Null_render_names);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_shadow_planes);
    SCHEMA_FLAG(builder, CGameDebugFeel, Display_lens_flares);
    SCHEMA_FLAG(builder, CGameDebugFeel, Use_uncompressed_savegame_format);
}
