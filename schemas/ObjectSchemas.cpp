// Schemas of the scene-object and template base classes. Until the object classes lay
// out their members, their lists hold the variables the schema root's own rules rely on
// (template and object headings, the object name, the mesh attributes), placed by running
// offset after the base lists' members.
#include "files/PropertyDescriptor.h"
#include "schemas/SchemaBuilder.h"

namespace ObjectSchemas
{
// Width of object and template names and of the template's modification stamp.
constexpr int32_t kNameWidth = 60;
constexpr int32_t kLastModifiedWidth = 40;
} // namespace ObjectSchemas

void BuildObjectTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseTemplate);
    builder.Group("Object_template_properties");
    builder.Add(new CIntProperty("Format_version"), PROPERTY_FLAGS_HEADER);
    builder.Add(new CStringProperty("Last_modified", ObjectSchemas::kLastModifiedWidth),
                PROPERTY_FLAGS_HEADER);
}

void BuildBaseObjectSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseObject);
    builder.Add(new CIntProperty("s_baseobject_blk1_begin"), PROPERTY_FLAGS_NOT_SAVED);
    builder.Group("Object_properties");
    builder.Add(new CStringProperty("Name", ObjectSchemas::kNameWidth));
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
    builder.Add(new CTextProperty("Render_text"));
}

void BuildMeshTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CMeshTemplate);
    builder.Group("Attributes");
    builder.Add(new CFlagProperty("Is_tile"));
    builder.Add(new CFlagProperty("Has_geometry"), PROPERTY_FLAGS_TOOLS);
}

void BuildMeshObjectSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}

void BuildParticleSystemTemplateSchema()
{
    static bool built = false;
    SchemaAlreadyBuilt(built);
}
