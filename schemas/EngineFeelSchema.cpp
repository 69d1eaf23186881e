// Schema of the "Engine" settings group (CEngineFeel): processor extensions, script
// garbage collection, console behaviour and placement, texture memory.
#include "files/EngineFeel.h"
#include "schemas/SchemaBuilder.h"

void BuildEngineFeelSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CEngineFeel);
    SCHEMA_FLAG(builder, CEngineFeel, Use_SSE_extension);
    SCHEMA_FLAG(builder, CEngineFeel, Skeletal_normals_animation);
    SCHEMA_FLAG(builder, CEngineFeel, Save_bin_animations);
    SCHEMA_FLAG(builder, CEngineFeel, Enable_AGP_buffer_mapping);
    SCHEMA_INT(builder, CEngineFeel, LUA_gc_call_interval);
    SCHEMA_FLAG(builder, CEngineFeel, Break_on_assert);
    builder.Group("Console");
    SCHEMA_FLAG(builder, CEngineFeel, Show_console_automatically);
    SCHEMA_FLAG(builder, CEngineFeel, Save_console_to_file);
    SCHEMA_FLAG(builder, CEngineFeel, Unsafe_but_fast_console_saving);
    SCHEMA_FLAG(builder, CEngineFeel, Save_each_console_in_a_separate_file);
    builder.Group("Textures");
    SCHEMA_FLAG(builder, CEngineFeel, Disable_textures);
    SCHEMA_INT(builder, CEngineFeel, Textures_memory_buffer_in_MB);
    SCHEMA_FLOAT(builder, CEngineFeel, Console_X_coordinate, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEngineFeel, Console_Y_coordinate, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEngineFeel, Console_width, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLOAT(builder, CEngineFeel, Console_height, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CEngineFeel, Optimize_FSM, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CEngineFeel, AI_Map_Generation, PROPERTY_FLAGS_TOOLS);
}
