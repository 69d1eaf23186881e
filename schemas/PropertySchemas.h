// The schema root: the builder that fills each described class's static descriptor list
// (files/SchemaRegistry.h) and the order in which the lists are linked to their base
// class's list and filled. BuildPropertySchemas runs once at start-up, before any
// settings group, template or object is loaded; afterwards the lists are read-only and
// every class answers GetPropertyList with GetClassPropertyList(its id).
//
// Builders place each descriptor at its member's real offset (PROPERTY_OFFSET), so a
// described class declares one public data member per variable, named as the variable and
// of the type its kind requires (files/PropertyDescriptor.h); headings, separators and
// layout markers need no member (a layout marker is an int32_t member). Every variable lies
// on a member of its own, so reading a file writes nothing else. The settings groups'
// variables are those their builders append (schemas/<Group>Schema.cpp; CFeel's is a
// public char Name[60]); a group class declares them in list order.
#pragma once

#include "files/SchemaRegistry.h"

#include <cstdint>
#include <vector>

class CPropertyDescriptor;
class CPropertyList;

// Runs one step per list in SchemaClass order: publishes each class list (linked to its
// parent's, files/SchemaRegistry.h) and runs each builder. Later calls do nothing.
void BuildPropertySchemas();
bool ArePropertySchemasBuilt();

// The builder of a class that lives in a tier above the schemas (the cutscene actions),
// registered by that tier at start-up, before BuildPropertySchemas; it runs at its class's
// step like the builders here. A class without a registered builder keeps an empty list, as
// if its tier were absent. Registering the same builder again changes nothing; another one
// once the schemas are built comes too late and is refused with a logged line.
using SchemaBuilderFunction = void (*)();
void RegisterSchemaBuilder(SchemaClass schemaClass, SchemaBuilderFunction builder);

// Where a builder put a descriptor on a real member: the member's offset and size and the
// size of the class that holds it. A descriptor placed so covers its member and nothing
// else, and lies inside its class.
struct SchemaMemberPlacement
{
    const CPropertyDescriptor* descriptor = nullptr;
    int32_t memberOffset = 0;
    int32_t memberSize = 0;
    int32_t classSize = 0;
};
// Every placement the builders made on a member, in building order.
const std::vector<SchemaMemberPlacement>& GetSchemaMemberPlacements();

// Builders of this root itself.
void BuildCameraClassSchema();
void BuildPerspectiveCameraSchema();
void BuildTemplatePlugSchema();

// Builders of the engine, object and option schemas.
void BuildBaseTemplateSchema();
void BuildBaseObjectSchema();
void BuildLightObjectSchema();
void BuildGroupObjectSchema();
void BuildMeshTemplateSchema();
void BuildMeshObjectSchema();
void BuildFeelSchema();
void BuildMainFeelSchema();
void BuildEngineFeelSchema();
void BuildRenderingFeelSchema();
void BuildEditFeelSchema();
void BuildSceneMainFeelSchema();
void BuildGameFeelSchema();
void BuildGameDebugFeelSchema();
void BuildParticleSystemTemplateSchema();

// Builders of the gameplay template and game settings schemas.
void BuildCharacterTemplateSchema();
void BuildSpotlightSchema();
void BuildTestBoxTemplateSchema();
void BuildTestBoxSchema();
void BuildFlagSchema();
void BuildPathTemplateSchema();
void BuildPathSchema();
void BuildGlobalFeelSchema();
void BuildItemStatisticsSchema();
void BuildItemObjectSchema();
void BuildCameraSchema();
void BuildBillboardSchema();
void BuildAlignMarkerSchema();
void BuildBillboardSystemTemplateSchema();
void BuildBillboardSystemObjectSchema();
void BuildLensFlareSchema();
void BuildLensFlareObjectSchema();
void BuildLensFlareSystemTemplateSchema();
void BuildVehicleTemplateSchema();
void BuildWeaponStatisticsSchema();
void BuildWeaponModuleSchema();
void BuildCommercialScreensSchema();
void BuildLightmapDustSchema();
void BuildLightmapSphereDustSchema();
void BuildTerrainTileTemplateSchema();
void BuildAnimatedSchema();
void BuildSceneParametersSchema();
void BuildSceneParamsBoxSchema();
