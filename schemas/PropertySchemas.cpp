// The schema root: the order in which the descriptor lists (files/SchemaRegistry.h)
// are published and linked to their parents, the builder of each, and the three builders
// of the root itself (cameras and the template header, built in schemas/TemplateSchemas.cpp).
#include "schemas/PropertySchemas.h"

#include "core/Console.h"
#include "files/FileLog.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "render/ShaderPackageHooks.h"
#include "scene/Camera.h"
#include "schemas/SchemaBuilder.h"

namespace PropertySchemaRoot
{
// Sizes both the step table and the table of registered builders, so a class id from 0 to kCount -
// 1 is a valid index into either.
constexpr int32_t kCount = kSchemaClassCount;
// Class ids start at 0, so -1 cannot be mistaken for a class. CItem is the one step that uses it,
// as the root of the lists.
constexpr int32_t kNoParent = -1;

// Set when the build starts, not when it ends. It stops a second build and closes the registration
// of new builders.
bool gBuilt = false;

// One row of the build: which list to publish, what to link it to and which function fills it.
struct SchemaStep
{
    SchemaClass schemaClass;
    // A plain integer and not a SchemaClass, so that it can hold kNoParent as well as a class id.
    int32_t parent;
    // Null when the class has no builder in the table. The build then looks for a registered one,
    // and if there is none either, the list is published without members added by a builder.
    SchemaBuilderFunction builder;
};

// Turns a class into its table index. It is constexpr because the step table and the order check
// are evaluated at compile time.
constexpr int32_t Id(SchemaClass schemaClass)
{
    return static_cast<int32_t>(schemaClass);
}

// Puts SchemaClass:: in front of the class name, so a row names its class without the prefix. Both
// macros are undefined again after the table.
#define SCHEMA_STEP(cls, parent, builder)                                                                    \
    {                                                                                                        \
        SchemaClass::cls, parent, builder                                                                    \
    }
#define SCHEMA_PARENT(cls) Id(SchemaClass::cls)

// The steps in order; each class's parent list and builder.
constexpr SchemaStep kSteps[kCount] = {
    SCHEMA_STEP(CItem, kNoParent, nullptr),
    SCHEMA_STEP(CCamera, SCHEMA_PARENT(CItem), BuildCameraClassSchema),
    SCHEMA_STEP(CTemplatePlug, SCHEMA_PARENT(CItem), BuildTemplatePlugSchema),
    SCHEMA_STEP(CBaseTemplate, SCHEMA_PARENT(CTemplatePlug), BuildBaseTemplateSchema),
    SCHEMA_STEP(CBaseObject, SCHEMA_PARENT(CItem), BuildBaseObjectSchema),
    SCHEMA_STEP(CLightTemplate, SCHEMA_PARENT(CGroupTemplate), nullptr),
    SCHEMA_STEP(CLightObject, SCHEMA_PARENT(CBaseObject), BuildLightObjectSchema),
    SCHEMA_STEP(CGroupTemplate, SCHEMA_PARENT(CBaseTemplate), nullptr),
    SCHEMA_STEP(CGroupObject, SCHEMA_PARENT(CBaseObject), BuildGroupObjectSchema),
    SCHEMA_STEP(CScene, SCHEMA_PARENT(CGroupObject), nullptr),
    SCHEMA_STEP(CMeshTemplate, SCHEMA_PARENT(CBaseTemplate), BuildMeshTemplateSchema),
    SCHEMA_STEP(CMeshObject, SCHEMA_PARENT(CBaseObject), BuildMeshObjectSchema),
    SCHEMA_STEP(CFeel, SCHEMA_PARENT(CItem), BuildFeelSchema),
    SCHEMA_STEP(CMainFeel, SCHEMA_PARENT(CFeel), BuildMainFeelSchema),
    SCHEMA_STEP(CEngineFeel, SCHEMA_PARENT(CFeel), BuildEngineFeelSchema),
    SCHEMA_STEP(CRenderingFeel, SCHEMA_PARENT(CFeel), BuildRenderingFeelSchema),
    SCHEMA_STEP(CEditFeel, SCHEMA_PARENT(CFeel), BuildEditFeelSchema),
    SCHEMA_STEP(CSceneMainFeel, SCHEMA_PARENT(CFeel), BuildSceneMainFeelSchema),
    SCHEMA_STEP(OrthoCamera, SCHEMA_PARENT(CCamera), nullptr),
    SCHEMA_STEP(AlignedCamera, SCHEMA_PARENT(OrthoCamera), nullptr),
    SCHEMA_STEP(PerspectiveCamera, SCHEMA_PARENT(CCamera), BuildPerspectiveCameraSchema),
    SCHEMA_STEP(SchematicCamera, SCHEMA_PARENT(AlignedCamera), nullptr),
    SCHEMA_STEP(GameCamera, SCHEMA_PARENT(PerspectiveCamera), nullptr),
    SCHEMA_STEP(TPPGameCamera, SCHEMA_PARENT(GameCamera), nullptr),
    SCHEMA_STEP(CutsceneCamera, SCHEMA_PARENT(GameCamera), nullptr),
    SCHEMA_STEP(CGameFeel, SCHEMA_PARENT(CFeel), BuildGameFeelSchema),
    SCHEMA_STEP(CGameDebugFeel, SCHEMA_PARENT(CFeel), BuildGameDebugFeelSchema),
    SCHEMA_STEP(CBaseCharacterTemplate, SCHEMA_PARENT(CMeshTemplate), BuildCharacterTemplateSchema),
    SCHEMA_STEP(CBaseCharacterObject, SCHEMA_PARENT(CMeshObject), nullptr),
    SCHEMA_STEP(CPointLightObject, SCHEMA_PARENT(CLightObject), nullptr),
    SCHEMA_STEP(CSpotLightObject, SCHEMA_PARENT(CLightObject), BuildSpotlightSchema),
    SCHEMA_STEP(CDirectionalLightObject, SCHEMA_PARENT(CLightObject), nullptr),
    SCHEMA_STEP(CPointLightTemplate, SCHEMA_PARENT(CLightTemplate), nullptr),
    SCHEMA_STEP(CSpotLightTemplate, SCHEMA_PARENT(CLightTemplate), nullptr),
    SCHEMA_STEP(CDirectionalLightTemplate, SCHEMA_PARENT(CLightTemplate), nullptr),
    SCHEMA_STEP(CTestBoxTemplate, SCHEMA_PARENT(CGroupTemplate), BuildTestBoxTemplateSchema),
    SCHEMA_STEP(CTestBoxObject, SCHEMA_PARENT(CBaseObject), BuildTestBoxSchema),
    SCHEMA_STEP(CTestSphereTemplate, SCHEMA_PARENT(CTestBoxTemplate), nullptr),
    SCHEMA_STEP(CTestSphereObject, SCHEMA_PARENT(CTestBoxObject), nullptr),
    SCHEMA_STEP(CFlagTemplate, SCHEMA_PARENT(CGroupTemplate), nullptr),
    SCHEMA_STEP(CFlagObject, SCHEMA_PARENT(CGroupObject), BuildFlagSchema),
    SCHEMA_STEP(CPathTemplate, SCHEMA_PARENT(CGroupTemplate), BuildPathTemplateSchema),
    SCHEMA_STEP(CPathObject, SCHEMA_PARENT(CGroupObject), BuildPathSchema),
    SCHEMA_STEP(CParticleSystemTemplate, SCHEMA_PARENT(CGroupTemplate), BuildParticleSystemTemplateSchema),
    SCHEMA_STEP(CParticleSystemObject, SCHEMA_PARENT(CBaseObject), nullptr),
    SCHEMA_STEP(CGlobalFeel, SCHEMA_PARENT(CFeel), BuildGlobalFeelSchema),
    SCHEMA_STEP(CItemTemplate, SCHEMA_PARENT(CMeshTemplate), BuildItemStatisticsSchema),
    SCHEMA_STEP(CItemObject, SCHEMA_PARENT(CMeshObject), BuildItemObjectSchema),
    SCHEMA_STEP(CCameraTemplate, SCHEMA_PARENT(CGroupTemplate), nullptr),
    SCHEMA_STEP(CCameraObject, SCHEMA_PARENT(CGroupObject), BuildCameraSchema),
    // The billboard system's list is filled before the lists whose nested blocks take it.
    SCHEMA_STEP(CBillboardSystem, SCHEMA_PARENT(CItem), BuildBillboardSchema),
    SCHEMA_STEP(CBillboardTemplate, SCHEMA_PARENT(CBaseTemplate), nullptr),
    SCHEMA_STEP(CBillboardObject, SCHEMA_PARENT(CBaseObject), BuildAlignMarkerSchema),
    SCHEMA_STEP(CBillboardSystemTemplate, SCHEMA_PARENT(CGroupTemplate), BuildBillboardSystemTemplateSchema),
    SCHEMA_STEP(CBillboardSystemObject, SCHEMA_PARENT(CBaseObject), BuildBillboardSystemObjectSchema),
    SCHEMA_STEP(CLensFlareSystem, SCHEMA_PARENT(CItem), BuildLensFlareSchema),
    SCHEMA_STEP(CLensFlareTemplate, SCHEMA_PARENT(CBillboardTemplate), nullptr),
    SCHEMA_STEP(CLensFlareObject, SCHEMA_PARENT(CBillboardObject), BuildLensFlareObjectSchema),
    SCHEMA_STEP(CLensFlareSystemTemplate, SCHEMA_PARENT(CBillboardSystemTemplate),
                BuildLensFlareSystemTemplateSchema),
    SCHEMA_STEP(CLensFlareSystemObject, SCHEMA_PARENT(CBillboardSystemObject), nullptr),
    SCHEMA_STEP(CVehicleTemplate, SCHEMA_PARENT(CMeshTemplate), BuildVehicleTemplateSchema),
    SCHEMA_STEP(CVehicleObject, SCHEMA_PARENT(CMeshObject), nullptr),
    SCHEMA_STEP(CVehicleWithDriverObject, SCHEMA_PARENT(CVehicleObject), nullptr),
    SCHEMA_STEP(CCarObject, SCHEMA_PARENT(CVehicleObject), nullptr),
    SCHEMA_STEP(CHelicopterObject, SCHEMA_PARENT(CVehicleObject), nullptr),
    SCHEMA_STEP(CScooterObject, SCHEMA_PARENT(CVehicleWithDriverObject), nullptr),
    SCHEMA_STEP(CPontoonObject, SCHEMA_PARENT(CVehicleWithDriverObject), nullptr),
    SCHEMA_STEP(CMotorcycleObject, SCHEMA_PARENT(CVehicleWithDriverObject), nullptr),
    SCHEMA_STEP(CQuadVehicleObject, SCHEMA_PARENT(CVehicleWithDriverObject), nullptr),
    SCHEMA_STEP(CWeaponTemplate, SCHEMA_PARENT(CItemTemplate), BuildWeaponStatisticsSchema),
    SCHEMA_STEP(CWeaponObject, SCHEMA_PARENT(CItemObject), nullptr),
    SCHEMA_STEP(CWeaponModuleTemplate, SCHEMA_PARENT(CItemTemplate), BuildWeaponModuleSchema),
    SCHEMA_STEP(CWeaponModuleObject, SCHEMA_PARENT(CItemObject), nullptr),
    SCHEMA_STEP(CUserInterfaceFeel, SCHEMA_PARENT(CFeel), BuildCommercialScreensSchema),
    SCHEMA_STEP(CHardwareShaderParamPackage, SCHEMA_PARENT(CItem), nullptr),
    SCHEMA_STEP(CLightmapDustTemplate, SCHEMA_PARENT(CBaseTemplate), nullptr),
    SCHEMA_STEP(CLightmapDustObject, SCHEMA_PARENT(CBaseObject), BuildLightmapDustSchema),
    SCHEMA_STEP(CLightmapSphereDustTemplate, SCHEMA_PARENT(CBaseTemplate), nullptr),
    SCHEMA_STEP(CLightmapSphereDustObject, SCHEMA_PARENT(CBaseObject), BuildLightmapSphereDustSchema),
    SCHEMA_STEP(CTerrainTileTemplate, SCHEMA_PARENT(CGroupTemplate), BuildTerrainTileTemplateSchema),
    SCHEMA_STEP(CBillboardContainerTemplate, SCHEMA_PARENT(CGroupTemplate), nullptr),
    SCHEMA_STEP(CBillboardContainerObject, SCHEMA_PARENT(CBaseObject), BuildAnimatedSchema),
    SCHEMA_STEP(CSceneParamsBoxTemplate, SCHEMA_PARENT(CTestBoxTemplate), BuildSceneParametersSchema),
    SCHEMA_STEP(CSceneParamsBoxObject, SCHEMA_PARENT(CTestBoxObject), BuildSceneParamsBoxSchema),
    // The cutscene actions' builders are registered by the cutscene tier (RegisterSchemaBuilder).
    SCHEMA_STEP(CCutsceneAction, SCHEMA_PARENT(CItem), nullptr),
    SCHEMA_STEP(CCutsceneActionCameraCtrl, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionCameraFrame, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionEfx3dvis, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionEfxQuake, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CutsceneObjectActionList, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneMeshAction, SCHEMA_PARENT(CutsceneObjectActionList), nullptr),
    SCHEMA_STEP(CutsceneCharacterActionList, SCHEMA_PARENT(CCutsceneMeshAction), nullptr),
    SCHEMA_STEP(CCutsceneActionSpeech, SCHEMA_PARENT(CutsceneCharacterActionList), nullptr),
    SCHEMA_STEP(CCutsceneActionScreenFade, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionAnimation, SCHEMA_PARENT(CCutsceneMeshAction), nullptr),
    SCHEMA_STEP(CCutsceneActionTeleport, SCHEMA_PARENT(CCutsceneMeshAction), nullptr),
    SCHEMA_STEP(CCutsceneActionMove, SCHEMA_PARENT(CCutsceneMeshAction), nullptr),
    SCHEMA_STEP(CCutsceneActionSound, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionLuaScript, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionLuaObjectScript, SCHEMA_PARENT(CutsceneObjectActionList), nullptr),
    SCHEMA_STEP(CCutsceneActionMusic, SCHEMA_PARENT(CCutsceneAction), nullptr),
    SCHEMA_STEP(CCutsceneActionBlend, SCHEMA_PARENT(CutsceneObjectActionList), nullptr),
    SCHEMA_STEP(CutsceneMimicryBaseList, SCHEMA_PARENT(CutsceneCharacterActionList), nullptr),
    SCHEMA_STEP(CCutsceneActionMimicry, SCHEMA_PARENT(CutsceneMimicryBaseList), nullptr),
    SCHEMA_STEP(CCutsceneActionMountToHierarchy, SCHEMA_PARENT(CCutsceneMeshAction), nullptr),
    SCHEMA_STEP(CCutsceneActionChangeWeapon, SCHEMA_PARENT(CutsceneCharacterActionList), nullptr),
    SCHEMA_STEP(CCutsceneActionShowKeyDesc, SCHEMA_PARENT(CCutsceneActionLuaScript), nullptr),
    SCHEMA_STEP(CCutsceneActionShowUIText, SCHEMA_PARENT(CCutsceneActionLuaScript), nullptr),
};

#undef SCHEMA_STEP
#undef SCHEMA_PARENT

// The tables are indexed by class id, so row i must describe class i: CItem is row 0, CCamera row
// 1, CMainFeel row 13. A row that is left out is caught too, since the rows the initializer does
// not reach are zeroed and name class 0 at a later index.
constexpr bool StepsFollowClassOrder()
{
    for (int32_t i = 0; i < kCount; ++i)
        if (Id(kSteps[i].schemaClass) != i)
            return false;
    return true;
}
// Runs the check at compile time. Without it, a swapped pair of rows would make
// RegisterSchemaBuilder look at the builder of the wrong class.
static_assert(StepsFollowClassOrder(), "the steps must list the classes in SchemaClass order");

// The builders the tiers above registered, by class; a step's own builder takes precedence.
SchemaBuilderFunction gRegistered[kCount] = {};

} // namespace PropertySchemaRoot

// Publishes the lists row by row and runs the builder of each class directly after its list is
// published. Builders from other tiers must be registered before this call, since
// RegisterSchemaBuilder refuses new ones from then on. Further calls return at once.
void BuildPropertySchemas()
{
    using namespace PropertySchemaRoot;
    if (gBuilt)
        return;
    // Set before the loop, so a builder that leads back into this function returns at once instead
    // of starting a second build inside the first.
    gBuilt = true;
    // Shader members take the renderer's package size, so its package operations come first.
    InstallShaderPackageHooks();
    for (const SchemaStep& step : kSteps)
    {
        // Publishing comes before the builder, because the CSchemaBuilder constructor fetches the
        // list and its start offset. A class without a parent is passed as its own parent: CItem
        // goes in as CItem, CItem, and CCamera as CCamera, CItem. A parent's row may come later
        // than the child's: CLightTemplate is row 5 and its parent CGroupTemplate row 7.
        PublishSchemaList(step.schemaClass, step.parent == kNoParent ? step.schemaClass
                                                                     : static_cast<SchemaClass>(step.parent));
        // The table's builder wins over a registered one. For the cutscene rows the table holds
        // null, so the registered builder is taken; with neither, nothing is called.
        if (const SchemaBuilderFunction builder =
                step.builder ? step.builder : gRegistered[Id(step.schemaClass)])
            builder();
    }
}

// Returns true from the start of the build, so a builder that asks while it runs already gets true
// although later lists are not filled yet.
bool ArePropertySchemasBuilt()
{
    return PropertySchemaRoot::gBuilt;
}

// Stores a builder for a class whose row has none, to be called by the next build. Refusals are
// printed to the console and not returned, so the caller cannot tell from the call itself. Before
// the build, a different builder for the same class replaces the earlier one.
void RegisterSchemaBuilder(SchemaClass schemaClass, SchemaBuilderFunction builder)
{
    using namespace PropertySchemaRoot;
    const int32_t id = Id(schemaClass);
    // Has to come first: the id is used as an index right below, and an enumeration value made by
    // a cast can lie outside the tables.
    if (id < 0 || id >= kCount)
    {
        // Prints the number, as there is no known class whose name could be shown.
        ConsolePrint(COLOR_RED, "Schema builder of an unknown class (%d) refused\n", id);
        return;
    }
    if (kSteps[id].builder != nullptr)
    {
        ConsolePrint(COLOR_RED, "Schema builder of %s refused: the class has a builder of its own\n",
                     GetSchemaClassName(schemaClass));
        return;
    }
    // Tested before the built flag, so registering the same builder again stays silent even after
    // the build, where a different one would be refused.
    if (gRegistered[id] == builder)
        return;
    if (gBuilt)
    {
        ConsolePrint(COLOR_RED, "Schema builder of %s refused: the schemas are already built\n",
                     GetSchemaClassName(schemaClass));
        return;
    }
    gRegistered[id] = builder;
}

// --- CSchemaBuilder ---

CSchemaBuilder::CSchemaBuilder(SchemaClass schemaClass)
    : m_class(schemaClass), m_list(GetSchemaList(schemaClass)), m_running(GetSchemaStartOffset(schemaClass))
{
}

// Moves the running offset to the end of the new descriptor before adding it to the list. For the
// base object, a Name that ends 64 bytes into the run leaves the offset there, which is where
// Position begins.
CPropertyDescriptor* CSchemaBuilder::Append(CPropertyDescriptor* descriptor)
{
    m_running = descriptor->GetEnd();
    return m_list.Append(descriptor);
}

namespace PropertySchemaRoot
{
// One table shared by the builders of the different classes. As a static inside the function it is
// created on first use, so it exists whatever the order in which the globals of other files are
// set up.
std::vector<SchemaMemberPlacement>& MemberPlacements()
{
    static std::vector<SchemaMemberPlacement> placements;
    return placements;
}
} // namespace PropertySchemaRoot

// Read-only view of the table, in the order in which members were recorded. It is empty until a
// builder records something, and an element's address may change while members are still being
// added.
const std::vector<SchemaMemberPlacement>& GetSchemaMemberPlacements()
{
    return PropertySchemaRoot::MemberPlacements();
}

// Notes where a member lies and how large it and its class are. Nothing is checked or filtered
// here, so a builder that ran twice would leave double entries; the guards at the top of the
// builders prevent that. The descriptor is kept as a plain pointer and must outlive the table.
void CSchemaBuilder::RecordMember(const CPropertyDescriptor* descriptor, int32_t offset, int32_t size)
{
    PropertySchemaRoot::MemberPlacements().push_back({descriptor, offset, size, m_classSize});
}

// Compares the place a descriptor reports with the place that was asked for, and logs a mismatch
// without stopping the build. If offset 6 was asked for and the descriptor reports 8, the message
// shows 6, the requested one.
void CSchemaBuilder::CheckPlacement(const CPropertyDescriptor* descriptor, int32_t offset) const
{
    if (descriptor->GetOffset() != offset)
        FileSystemLogColour(COLOR_RED, "Error! %s::%s lies at offset %d, which its kind cannot take\n",
                            GetSchemaClassName(m_class), descriptor->GetName(), offset);
}

// --- builders of the root ---

void BuildCameraClassSchema()
{
    static bool built = false;
    if (built)
        return;
    // Set before the first append, so that the members enter the CCamera list once. The flag is
    // handled by hand here, where the builders in schemas/ObjectSchemas.cpp call
    // SchemaAlreadyBuilt.
    built = true;

    // This list is the parent of the orthographic and perspective camera lists, so what it holds
    // is common to both branches. No Group call is made, so the members stand without a heading.
    CSchemaBuilder builder(SchemaClass::CCamera);
    SCHEMA_INT(builder, CCamera, cameraType);
    SCHEMA_INT(builder, CCamera, cameraKind);
    SCHEMA_VECTOR(builder, CCamera, camPosition);
    SCHEMA_VECTOR(builder, CCamera, camRotation);
    SCHEMA_FLOAT(builder, CCamera, camZoom);
    SCHEMA_INT(builder, CCamera, width);
    SCHEMA_INT(builder, CCamera, height);
    SCHEMA_FLOAT(builder, CCamera, aspect);
    SCHEMA_INT(builder, CCamera, renderMode);
    SCHEMA_INT(builder, CCamera, drawMode);
}

// Adds the field of view to the PerspectiveCamera list, a child of the CCamera list. The game
// camera list and, below it, the third-person and cutscene camera lists descend from this one,
// while the orthographic branch does not and so has no camFOV.
void BuildPerspectiveCameraSchema()
{
    static bool built = false;
    if (built)
        return;
    built = true;

    CSchemaBuilder builder(SchemaClass::PerspectiveCamera);
    SCHEMA_FLOAT(builder, PerspectiveCamera, camFOV);
}
