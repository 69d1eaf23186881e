// Schemas of the gameplay templates and objects. Until those classes lay out their
// members, only the character template's list holds variables (its heading, which the
// template lookups reach through the mesh and base template lists, and two members).
#include "characters/BaseCharacterTemplate.h"
#include "files/PropertyDescriptor.h"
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
}

#define EMPTY_SCHEMA_BUILDER(function)                                                                       \
    void function()                                                                                          \
    {                                                                                                        \
        static bool built = false;                                                                           \
        SchemaAlreadyBuilt(built);                                                                           \
    }

EMPTY_SCHEMA_BUILDER(BuildSpotlightSchema)
EMPTY_SCHEMA_BUILDER(BuildTestBoxTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildTestBoxSchema)
EMPTY_SCHEMA_BUILDER(BuildFlagSchema)
EMPTY_SCHEMA_BUILDER(BuildPathTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildPathSchema)
EMPTY_SCHEMA_BUILDER(BuildItemStatisticsSchema)
EMPTY_SCHEMA_BUILDER(BuildItemObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildCameraSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSystemTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardSystemObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildLensFlareSystemTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildVehicleTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildWeaponStatisticsSchema)
EMPTY_SCHEMA_BUILDER(BuildWeaponModuleSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapDustSchema)
EMPTY_SCHEMA_BUILDER(BuildLightmapSphereDustSchema)
EMPTY_SCHEMA_BUILDER(BuildTerrainTileTemplateSchema)
EMPTY_SCHEMA_BUILDER(BuildBillboardContainerObjectSchema)
EMPTY_SCHEMA_BUILDER(BuildSceneParametersSchema)
EMPTY_SCHEMA_BUILDER(BuildSceneParamsBoxSchema)

#undef EMPTY_SCHEMA_BUILDER
