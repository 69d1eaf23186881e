// The schema registry: the static descriptor lists, their published pointers, the start
// offsets of classes laid out by running offset and the class names.
#include "files/SchemaRegistry.h"

#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"

namespace SchemaRegistry
{
// Keeps parallel static arrays indexed by the numeric value of SchemaClass, so one id selects a
// class's list, published pointer, start offset and name. Builders reach a list through
// GetSchemaList; PublishSchemaList links it to its base's list and makes it visible to
// GetClassPropertyList, which answers null before that. A start offset is either set outright or
// worked out from the parent chain, and the second way needs the base lists filled and the links
// made first. The public functions give an id out of range a fallback or ignore it.
constexpr int32_t kCount = kSchemaClassCount;
// Where an object's described members may begin at the earliest: past its table pointer.
constexpr int32_t kFirstMemberOffset = static_cast<int32_t>(sizeof(void*));

CPropertyList gLists[kCount];
// Null until PublishSchemaList stores the address of the matching gLists entry; static storage
// keeps that address good for the whole run.
const CPropertyList* gClassLists[kCount];
int32_t gStartOffsets[kCount];
// A flag apart from the offset, so that an explicit offset of 0 still counts as set.
bool gStartOffsetSet[kCount];

// The class names in SchemaClass order.
constexpr const char* kNames[] = {
    "CItem",
    "CCamera",
    "CTemplatePlug",
    "CBaseTemplate",
    "CBaseObject",
    "CLightTemplate",
    "CLightObject",
    "CGroupTemplate",
    "CGroupObject",
    "CScene",
    "CMeshTemplate",
    "CMeshObject",
    "CFeel",
    "CMainFeel",
    "CEngineFeel",
    "CRenderingFeel",
    "CEditFeel",
    "CSceneMainFeel",
    "OrthoCamera",
    "AlignedCamera",
    "PerspectiveCamera",
    "SchematicCamera",
    "GameCamera",
    "TPPGameCamera",
    "CutsceneCamera",
    "CGameFeel",
    "CGameDebugFeel",
    "CBaseCharacterTemplate",
    "CBaseCharacterObject",
    "CPointLightObject",
    "CSpotLightObject",
    "CDirectionalLightObject",
    "CPointLightTemplate",
    "CSpotLightTemplate",
    "CDirectionalLightTemplate",
    "CTestBoxTemplate",
    "CTestBoxObject",
    "CTestSphereTemplate",
    "CTestSphereObject",
    "CFlagTemplate",
    "CFlagObject",
    "CPathTemplate",
    "CPathObject",
    "CParticleSystemTemplate",
    "CParticleSystemObject",
    "CGlobalFeel",
    "CItemTemplate",
    "CItemObject",
    "CCameraTemplate",
    "CCameraObject",
    "CBillboardSystem",
    "CBillboardTemplate",
    "CBillboardObject",
    "CBillboardSystemTemplate",
    "CBillboardSystemObject",
    "CLensFlareSystem",
    "CLensFlareTemplate",
    "CLensFlareObject",
    "CLensFlareSystemTemplate",
    "CLensFlareSystemObject",
    "CVehicleTemplate",
    "CVehicleObject",
    "CVehicleWithDriverObject",
    "CCarObject",
    "CHelicopterObject",
    "CScooterObject",
    "CPontoonObject",
    "CMotorcycleObject",
    "CQuadVehicleObject",
    "CWeaponTemplate",
    "CWeaponObject",
    "CWeaponModuleTemplate",
    "CWeaponModuleObject",
    "CUserInterfaceFeel",
    "CHardwareShaderParamPackage",
    "CLightmapDustTemplate",
    "CLightmapDustObject",
    "CLightmapSphereDustTemplate",
    "CLightmapSphereDustObject",
    "CTerrainTileTemplate",
    "CBillboardContainerTemplate",
    "CBillboardContainerObject",
    "CSceneParamsBoxTemplate",
    "CSceneParamsBoxObject",
    "CCutsceneAction",
    "CCutsceneActionCameraCtrl",
    "CCutsceneActionCameraFrame",
    "CCutsceneActionEfx3dvis",
    "CCutsceneActionEfxQuake",
    "CutsceneObjectActionList",
    "CCutsceneMeshAction",
    "CutsceneCharacterActionList",
    "CCutsceneActionSpeech",
    "CCutsceneActionScreenFade",
    "CCutsceneActionAnimation",
    "CCutsceneActionTeleport",
    "CCutsceneActionMove",
    "CCutsceneActionSound",
    "CCutsceneActionLuaScript",
    "CCutsceneActionLuaObjectScript",
    "CCutsceneActionMusic",
    "CCutsceneActionBlend",
    "CutsceneMimicryBaseList",
    "CCutsceneActionMimicry",
    "CCutsceneActionMountToHierarchy",
    "CCutsceneActionChangeWeapon",
    "CCutsceneActionShowKeyDesc",
    "CCutsceneActionShowUIText",
};
// Checks the count only: two names swapped in the table would still compile, so the order has to
// be kept in step with the enum by hand.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kCount, "one name per described class");

constexpr int32_t Id(SchemaClass schemaClass)
{
    return static_cast<int32_t>(schemaClass);
}

bool IsValid(SchemaClass schemaClass)
{
    // An enum with a fixed int32_t base can hold values outside its enumerators, hence both
    // bounds: with 108 classes, 107 passes while -1 and 108 do not.
    const int32_t id = Id(schemaClass);
    return id >= 0 && id < kCount;
}

// Past every member the lists from the root down to this one describe so far.
int32_t ChainEnd(const CPropertyList* list)
{
    // Takes the largest end, not the last one. With 8-byte pointers the search starts at 8; ends
    // of 12 and 40 here and 24 in the parent give 40, and an empty chain gives 8. No alignment is
    // added.
    int32_t end = kFirstMemberOffset;
    for (; list; list = list->GetParent())
        for (const CPropertyDescriptor* descriptor = list->GetHead(); descriptor;
             descriptor = descriptor->GetNext())
            if (descriptor->GetEnd() > end)
                end = descriptor->GetEnd();
    return end;
}
} // namespace SchemaRegistry

const CPropertyList* GetClassPropertyList(SchemaClass schemaClass)
{
    using namespace SchemaRegistry;
    return IsValid(schemaClass) ? gClassLists[Id(schemaClass)] : nullptr;
}

CPropertyList& GetSchemaList(SchemaClass schemaClass)
{
    using namespace SchemaRegistry;
    // A reference cannot be null, so an id out of range yields CItem's list; builders must pass a
    // valid id, or their entries would land there.
    return gLists[IsValid(schemaClass) ? Id(schemaClass) : Id(SchemaClass::CItem)];
}

void PublishSchemaList(SchemaClass schemaClass, SchemaClass base)
{
    using namespace SchemaRegistry;
    if (!IsValid(schemaClass))
        return;
    const int32_t id = Id(schemaClass);
    // The pointer refers to the static list itself, so entries added after publishing show up
    // through it too.
    gClassLists[id] = &gLists[id];
    // The base list is linked by address and need not be published yet. Passing the class itself
    // as base must give no parent, since a list that is its own parent would make ChainEnd loop
    // forever.
    gLists[id].SetParent(base == schemaClass || !IsValid(base) ? nullptr : &gLists[Id(base)]);
}

int32_t GetSchemaStartOffset(SchemaClass schemaClass)
{
    using namespace SchemaRegistry;
    if (!IsValid(schemaClass))
        return kFirstMemberOffset;
    const int32_t id = Id(schemaClass);
    if (gStartOffsetSet[id])
        return gStartOffsets[id];
    // A class that does not lay out its members itself follows those of its base lists.
    return ChainEnd(gLists[id].GetParent());
}

void SetSchemaStartOffset(SchemaClass schemaClass, int32_t offset)
{
    using namespace SchemaRegistry;
    if (!IsValid(schemaClass))
        return;
    gStartOffsets[Id(schemaClass)] = offset;
    gStartOffsetSet[Id(schemaClass)] = true;
}

const char* GetSchemaClassName(SchemaClass schemaClass)
{
    using namespace SchemaRegistry;
    return IsValid(schemaClass) ? kNames[Id(schemaClass)] : "";
}
