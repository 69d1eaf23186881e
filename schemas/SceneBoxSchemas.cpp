// Schemas of the test-box template, the scene-parameter box and its template and the
// lens-flare system template: the options a test box takes from its template, how a box's
// scene parameters come in and go and what it lights, the parameter set both carry as a
// nested block, and the flare template's one stored flag.
#include "files/PropertyDescriptor.h"
#include "scene/LensFlareSystemTemplate.h"
#include "scene/SceneParamsBoxTemplate.h"
#include "scene/TestBoxTemplate.h"
#include "schemas/SchemaBuilder.h"
#include "world/SceneParamsBoxObject.h"

namespace sceneboxschemas
{
// The transition curves, by their values 0 to 3.
const char* const kInterpolationNames[] = {"Linear", "Half sine", "Inversed half sine", "Sine", nullptr};
} // namespace sceneboxschemas

void BuildTestBoxTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CTestBoxTemplate);
    builder.Group("Test_box_template_parameters");
    SCHEMA_FLAG(builder, CTestBoxTemplate, Sector_box);
    SCHEMA_FLAG(builder, CTestBoxTemplate, Battle_box);
    SCHEMA_FLAG(builder, CTestBoxTemplate, Check_for_player_only);
    SCHEMA_FLAG(builder, CTestBoxTemplate, No_physics);
    SCHEMA_FLAG(builder, CTestBoxTemplate, Is_room_box);
    SCHEMA_FLAG(builder, CTestBoxTemplate, TestBoxBody);
    SCHEMA_FLAG(builder, CTestBoxTemplate, No_inside_test);
    SCHEMA_INT(builder, CTestBoxTemplate, Wireframe_line_width);
}

void BuildSceneParametersSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    using sceneboxschemas::kInterpolationNames;
    CSchemaBuilder builder(SchemaClass::CSceneParamsBoxTemplate);
    builder.Group("Scene_parameters");
    SCHEMA_FLAG(builder, CSceneParamsBoxTemplate, Use_template_parameters);
    SCHEMA_FLAG(builder, CSceneParamsBoxTemplate, Affects_shaders);
    SCHEMA_FLAG(builder, CSceneParamsBoxTemplate, Restore_shaders_on_exit);
    SCHEMA_FLAG(builder, CSceneParamsBoxTemplate, Override_local_ambient);
    SCHEMA_FLOAT(builder, CSceneParamsBoxTemplate, Attack_time);
    SCHEMA_ENUM(builder, CSceneParamsBoxTemplate, Attack_interpolation, kInterpolationNames);
    SCHEMA_FLOAT(builder, CSceneParamsBoxTemplate, Release_time);
    SCHEMA_ENUM(builder, CSceneParamsBoxTemplate, Release_interpolation, kInterpolationNames);
    // The set's variables stand among the template's in its file.
    SCHEMA_BLOCK(builder, CSceneParamsBoxTemplate, SceneParams,
                 GetClassPropertyList(SchemaClass::CSceneMainFeel));
}

void BuildSceneParamsBoxSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    using sceneboxschemas::kInterpolationNames;
    CSchemaBuilder builder(SchemaClass::CSceneParamsBoxObject);
    builder.Group("Effect_transition");
    SCHEMA_MARKER(builder, CSceneParamsBoxObject, s_sceneparamsboxobject_blk1_begin);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_shaders);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Restore_shaders_on_exit);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Override_local_ambient);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Attack_time);
    SCHEMA_ENUM(builder, CSceneParamsBoxObject, Attack_interpolation, kInterpolationNames);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Release_time);
    SCHEMA_ENUM(builder, CSceneParamsBoxObject, Release_interpolation, kInterpolationNames);
    builder.Group("Lighting");
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_lightmap_lights);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_lightmap_ambient);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_dynamic_lights);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_dynamic_ambient);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Dynamic_attack_time);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Dynamic_release_time);
    SCHEMA_MARKER(builder, CSceneParamsBoxObject, s_sceneparamsboxobject_blk1_end);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Crap_align);
    // The box's own set is read and written among the box's variables.
    SCHEMA_BLOCK(builder, CSceneParamsBoxObject, SceneParams,
                 GetClassPropertyList(SchemaClass::CSceneMainFeel));
}

void BuildLensFlareSystemTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLensFlareSystemTemplate);
    SCHEMA_FLAG(builder, CLensFlareSystemTemplate, Crap_align);
}
