// The schema registry: one static descriptor list per described class, each linked to its
// base class's list. The lists start empty and unpublished; the schema root
// (BuildPropertySchemas, schemas/PropertySchemas.h) fills and publishes them once at
// start-up, before any settings group, template or object is loaded. Afterwards every
// described class answers GetPropertyList with GetClassPropertyList(its id).
#pragma once

#include <cstdint>

class CPropertyList;

// The described classes, in the order of the schema root's steps (step = value + 1).
enum class SchemaClass : int32_t
{
    CItem,
    CCamera,
    CTemplatePlug,
    CBaseTemplate,
    CBaseObject,
    CLightTemplate,
    CLightObject,
    CGroupTemplate,
    CGroupObject,
    CScene,
    CMeshTemplate,
    CMeshObject,
    CFeel,
    CMainFeel,
    CEngineFeel,
    CRenderingFeel,
    CEditFeel,
    CSceneMainFeel,
    OrthoCamera,
    AlignedCamera,
    PerspectiveCamera,
    SchematicCamera,
    GameCamera,
    TPPGameCamera,
    CutsceneCamera,
    CGameFeel,
    CGameDebugFeel,
    CBaseCharacterTemplate,
    CBaseCharacterObject,
    CPointLightObject,
    CSpotLightObject,
    CDirectionalLightObject,
    CPointLightTemplate,
    CSpotLightTemplate,
    CDirectionalLightTemplate,
    CTestBoxTemplate,
    CTestBoxObject,
    CTestSphereTemplate,
    CTestSphereObject,
    CFlagTemplate,
    CFlagObject,
    CPathTemplate,
    CPathObject,
    CParticleSystemTemplate,
    CParticleSystemObject,
    CGlobalFeel,
    CItemTemplate,
    CItemObject,
    CCameraTemplate,
    CCameraObject,
    CBillboardSystem,
    CBillboardTemplate,
    CBillboardObject,
    CBillboardSystemTemplate,
    CBillboardSystemObject,
    CLensFlareSystem,
    CLensFlareTemplate,
    CLensFlareObject,
    CLensFlareSystemTemplate,
    CLensFlareSystemObject,
    CVehicleTemplate,
    CVehicleObject,
    CVehicleWithDriverObject,
    CCarObject,
    CHelicopterObject,
    CScooterObject,
    CPontoonObject,
    CMotorcycleObject,
    CQuadVehicleObject,
    CWeaponTemplate,
    CWeaponObject,
    CWeaponModuleTemplate,
    CWeaponModuleObject,
    CUserInterfaceFeel,
    CHardwareShaderParamPackage,
    CLightmapDustTemplate,
    CLightmapDustObject,
    CLightmapSphereDustTemplate,
    CLightmapSphereDustObject,
    CTerrainTileTemplate,
    CBillboardContainerTemplate,
    CBillboardContainerObject,
    CSceneParamsBoxTemplate,
    CSceneParamsBoxObject,
    CCutsceneAction,
    CCutsceneActionCameraCtrl,
    CCutsceneActionCameraFrame,
    CCutsceneActionEfx3dvis,
    CCutsceneActionEfxQuake,
    // Parent lists of cutscene actions that belong to no class of their own.
    CutsceneObjectActionList,
    CCutsceneMeshAction,
    CutsceneCharacterActionList,
    CCutsceneActionSpeech,
    CCutsceneActionScreenFade,
    CCutsceneActionAnimation,
    CCutsceneActionTeleport,
    CCutsceneActionMove,
    CCutsceneActionSound,
    CCutsceneActionLuaScript,
    CCutsceneActionLuaObjectScript,
    CCutsceneActionMusic,
    CCutsceneActionBlend,
    CutsceneMimicryBaseList,
    CCutsceneActionMimicry,
    CCutsceneActionMountToHierarchy,
    CCutsceneActionChangeWeapon,
    CCutsceneActionShowKeyDesc,
    CCutsceneActionShowUIText,
};

constexpr int32_t kSchemaClassCount = 108;

// The class list pointer: what the class's GetPropertyList returns; null until the schema
// root has published it.
const CPropertyList* GetClassPropertyList(SchemaClass schemaClass);
// The static list itself, for builders (always exists).
CPropertyList& GetSchemaList(SchemaClass schemaClass);
// Links the class's list to its base class's list and publishes it as the class list
// pointer; the root class passes itself as its base (no parent).
void PublishSchemaList(SchemaClass schemaClass, SchemaClass base);
// Where a class laid out by running offset begins its described members; set by the
// start-up code before the schema root runs (0 until then).
int32_t GetSchemaStartOffset(SchemaClass schemaClass);
void SetSchemaStartOffset(SchemaClass schemaClass, int32_t offset);
const char* GetSchemaClassName(SchemaClass schemaClass);
