// Schema of the "Directories" settings group (CMainFeel): the data folders and the
// project name.
#include "files/MainFeel.h"
#include "schemas/SchemaBuilder.h"

// Registers the members of CMainFeel with a schema builder, in the order of the calls and under
// two group headings. The step table in schemas/PropertySchemas.cpp names this function as the
// builder of the class and runs it right after publishing the list it fills. When the guard
// reports the schema as built, the list is left untouched.
void BuildMainFeelSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;

    CSchemaBuilder builder(SchemaClass::CMainFeel);
    // Registered before the first Group call, so this directory stands ahead of the
    // Data_directories heading, not under it.
    SCHEMA_STRING(builder, CMainFeel, Main_data_directory);
    builder.Group("Data_directories");
    SCHEMA_STRING(builder, CMainFeel, Templates_directory);
    SCHEMA_STRING(builder, CMainFeel, Animations_directory);
    SCHEMA_STRING(builder, CMainFeel, Scenes_directory);
    SCHEMA_STRING(builder, CMainFeel, Textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Compressed_textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Terrain_textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Compressed_terrain_textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Sounds_directory);
    SCHEMA_STRING(builder, CMainFeel, Movies_directory);
    SCHEMA_STRING(builder, CMainFeel, Lightmap_source_directory);
    SCHEMA_STRING(builder, CMainFeel, Deleted_templates_directory);
    SCHEMA_STRING(builder, CMainFeel, Deleted_textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Deleted_terrain_textures_directory);
    SCHEMA_STRING(builder, CMainFeel, Softimage_bin_directory);
    SCHEMA_STRING(builder, CMainFeel, Globals_directory);
    SCHEMA_STRING(builder, CMainFeel, Import_directory);
    SCHEMA_STRING(builder, CMainFeel, Dialogs_directory);
    SCHEMA_STRING(builder, CMainFeel, Screenshots_directory);
    SCHEMA_STRING(builder, CMainFeel, Backup_directory);
    SCHEMA_STRING(builder, CMainFeel, Project_name);
    // Project_name above still falls under Data_directories although it is no directory; this
    // heading covers just the two flags below.
    builder.Group("Options");
    SCHEMA_FLAG(builder, CMainFeel, Import_from_current_dir);
    SCHEMA_FLAG(builder, CMainFeel, Scenes_from_current_dir);
}
