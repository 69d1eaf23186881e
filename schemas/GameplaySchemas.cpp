// Schemas of the gameplay templates and objects. Until those classes lay out their
// members, only the character template's list (its heading, which the template lookups
// reach through the mesh and base template lists, and two members) and the terrain tile
// template's list hold variables.
#include "files/PropertyDescriptor.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/TerrainTileTemplate.h"
#include "schemas/SchemaBuilder.h"

void BuildCharacterTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CBaseCharacterTemplate);
    builder.Group("Character_template_properties");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Player_character);
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Speech_3D_positioning);
    builder.Group("Character_Ragdoll_Physics");
    SCHEMA_FLAG(builder, CBaseCharacterTemplate, Doll_Collides_With_Doll);
}

void BuildTerrainTileTemplateSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CTerrainTileTemplate);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Texture);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Environment_material);
    SCHEMA_TEXT(builder, CTerrainTileTemplate, Normal_map_texture);
    SCHEMA_MARKER(builder, CTerrainTileTemplate, s_terraintiletemplate_blk1_begin);
    SCHEMA_INT(builder, CTerrainTileTemplate, Size_x);
    SCHEMA_INT(builder, CTerrainTileTemplate, Size_y);
    builder.Group("Shaders");
    SCHEMA_SHADER(builder, CTerrainTileTemplate, Single_texture_shader, 1, "Terrain");
    builder.Separator("Separator1");
    SCHEMA_SHADER(builder, CTerrainTileTemplate, Dual_texture_shader, 1, "Terrain");
}

#define EMPTY_SCHEMA_BUILDER(function)                                                                       \
    void function()                                                                                          \
    {                                                                                                        \
        static bool built = false;                                                                           \
        SchemaAlreadyBuilt(built);                                                                           \
    }

EMPTY_SCHEMA_BUILDER(BuildSpotlightSchema)
EMPTY_SCHEMA_BUILDER(BuildPathTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildCameraSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSystemTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSystemObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapDustSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapSphereDustSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardContainerObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildSceneParamsBoxSchema)

#undef EMPTY_SCHEMA_BUILDER
