// Schemas of the scene-object and template base classes: the variables the schema root's
// own rules rely on (template and object headings, the object name, the mesh attributes),
// each placed at its member.
#include "files/PropertyDescriptor.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/GroupObject.h"
#include "schemas/SchemaBuilder.h"

namespace ObjectSchemas
{
// Width of object names.
constexpr int32_t kNameWidth = 60;
} // namespace ObjectSchemas

void BuildBaseObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseObject);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_begin);
    builder.Group("Object_properties");
    SCHEMA_STRING(builder, CBaseObject, Name);
    SCHEMA_VECTOR(builder, CBaseObject, Position);
    SCHEMA_VECTOR(builder, CBaseObject, Rotation);
    SCHEMA_VECTOR(builder, CBaseObject, Scale);
    SCHEMA_INT(builder, CBaseObject, Hidden);
    SCHEMA_INT(builder, CBaseObject, Optimized);
    SCHEMA_INT(builder, CBaseObject, Optimized_source);
    SCHEMA_MARKER(builder, CBaseObject, s_baseobject_blk1_end);
    SCHEMA_INT(builder, CBaseObject, Frozen);
    SCHEMA_INT(builder, CBaseObject, Layer);
    SCHEMA_FLAG(builder, CBaseObject, Schematic_collapsed);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_X);
    SCHEMA_FLOAT(builder, CBaseObject, Schematic_position_Y);
    SCHEMA_TEXT(builder, CBaseObject, Object_class_modifier);
    SCHEMA_TEXT(builder, CBaseObject, LUA_class);
    SCHEMA_TEXT(builder, CBaseObject, LUA_initializer, true);
    SCHEMA_TEXT(builder, CBaseObject, LUA_params);
    SCHEMA_TEXT(builder, CBaseObject, Icon_string);
}

void BuildLightObjectSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

void BuildGroupObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CGroupObject);
    SCHEMA_TEXT(builder, CGroupObject, Render_text);
}

void BuildMeshTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CMeshTemplate);
    builder.Group("Attributes");
    SCHEMA_FLAG(builder, CMeshTemplate, Is_tile);
    SCHEMA_FLAG(builder, CMeshTemplate, Has_geometry, PROPERTY_FLAGS_TOOLS);
}

void BuildMeshObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    static const char* const kObstacleNames[] = {"false", "true", "Use template default", nullptr};
    CSchemaBuilder builder(SchemaClass::CMeshObject);
    SCHEMA_INT(builder, CMeshObject, Mesh_random_number, PROPERTY_FLAGS_TOOLS);
    builder.Group("Mesh_properties");
    SCHEMA_FLAG(builder, CMeshObject, Fogged);
    SCHEMA_FLAG(builder, CMeshObject, Cast_shadow);
    SCHEMA_FLAG(builder, CMeshObject, Receive_shadow);
    SCHEMA_ENUM(builder, CMeshObject, Obstacle, kObstacleNames);
    SCHEMA_FLAG(builder, CMeshObject, Destroyed);
    SCHEMA_FLAG(builder, CMeshObject, Is_Band);
}

void BuildParticleSystemTemplateSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
