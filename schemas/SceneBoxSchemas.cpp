// Schemas of the test-box template, the scene-parameter box and its template and the
// lens-flare system template: the options a test box takes from its template, how a box's
// scene parameters come in and go and what it lights, the parameter set both carry as a
// nested block, and the flare template's stored flag and lens-flare elements.
#include "effects/LensFlareSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "schemas/SchemaBuilder.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneParamsBoxTemplate.h"
#include "world/TestBoxTemplate.h"

namespace sceneboxschemas
{
// The transition curves, by their values 0 to 3.
const char* const kInterpolationNames[] = {"Linear", "Half sine", "Inversed half sine", "Sine", nullptr};
} // namespace sceneboxschemas

// The seven transition values the box and its template both carry, in their order (a
// macro: the descriptor macros name the class's members directly).
#define SCENE_TRANSITION_VALUES(builder, Class)                                                              \
    SCHEMA_FLAG(builder, Class, Affects_shaders);                                                            \
    SCHEMA_FLAG(builder, Class, Restore_shaders_on_exit);                                                    \
    SCHEMA_FLAG(builder, Class, Override_local_ambient);                                                     \
    SCHEMA_FLOAT(builder, Class, Attack_time);                                                               \
    SCHEMA_ENUM(builder, Class, Attack_interpolation, sceneboxschemas::kInterpolationNames);                 \
    SCHEMA_FLOAT(builder, Class, Release_time);                                                              \
    SCHEMA_ENUM(builder, Class, Release_interpolation, sceneboxschemas::kInterpolationNames)

void BuildTestBoxTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CTestBoxTemplate);
    builder.Group("Test_box_template_parameters");
    // The box's role: tools set these two when making sector and battle box templates.
    SCHEMA_FLAG(builder, CTestBoxTemplate, Sector_box, PROPERTY_FLAGS_TOOLS);
    SCHEMA_FLAG(builder, CTestBoxTemplate, Battle_box, PROPERTY_FLAGS_TOOLS);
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
    CSchemaBuilder builder(SchemaClass::CSceneParamsBoxTemplate);
    builder.Group("Scene_parameters");
    SCHEMA_FLAG(builder, CSceneParamsBoxTemplate, Use_template_parameters);
    SCENE_TRANSITION_VALUES(builder, CSceneParamsBoxTemplate);
    // The set's variables stand among the template's in its file.
    SCHEMA_BLOCK(builder, CSceneParamsBoxTemplate, SceneParams,
                 GetClassPropertyList(SchemaClass::CSceneMainFeel));
}

void BuildSceneParamsBoxSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CSceneParamsBoxObject);
    builder.Group("Effect_transition");
    SCHEMA_MARKER(builder, CSceneParamsBoxObject, s_sceneparamsboxobject_blk1_begin);
    SCENE_TRANSITION_VALUES(builder, CSceneParamsBoxObject);
    builder.Group("Lighting");
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_lightmap_lights);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_lightmap_ambient);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_dynamic_lights);
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Affects_dynamic_ambient);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Dynamic_attack_time);
    SCHEMA_FLOAT(builder, CSceneParamsBoxObject, Dynamic_release_time);
    SCHEMA_MARKER(builder, CSceneParamsBoxObject, s_sceneparamsboxobject_blk1_end);
    // A filler that puts the embedded set on its 8-byte boundary; written as a key.
    SCHEMA_FLAG(builder, CSceneParamsBoxObject, Crap_align, PROPERTY_FLAGS_TOOLS);
    // The box's own set is read and written among the box's variables.
    SCHEMA_BLOCK(builder, CSceneParamsBoxObject, SceneParams,
                 GetClassPropertyList(SchemaClass::CSceneMainFeel));
}

#undef SCENE_TRANSITION_VALUES

void BuildLensFlareSystemTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CLensFlareSystemTemplate);
    // A filler that puts the embedded system on its 8-byte boundary; written as a key.
    SCHEMA_FLAG(builder, CLensFlareSystemTemplate, Crap_align, PROPERTY_FLAGS_TOOLS);
    // The elements the template's objects copy stand among the template's variables.
    SCHEMA_BLOCK(builder, CLensFlareSystemTemplate, LensFlareSystem,
                 GetClassPropertyList(SchemaClass::CLensFlareSystem));
}
