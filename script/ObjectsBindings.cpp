// The objects package's opening step: the binding layer, then its user types in the
// package's order.
#include "script/ObjectsBindings.h"

#include "script/Bindings.h"

void OpenObjectsPackage(lua_State* L)
{
    BindingOpen(L);
    // The math types, CGameTime and CRenderTextureTarget belong to other packages and are
    // only made known here; BOOL stays opaque (scripts pass it back as they got it).
    static const char* const types[] = {
        "CVector3",
        "CVehicleAIControl",
        "BOOL",
        "CItemObject",
        "CLensFlareObject",
        "CVector2",
        "CBaseObject",
        "Vector",
        "LOSData",
        "CRenderTextureTarget",
        "CVehicleWithDriverObject",
        "CObjectManager",
        "CWeaponModuleObject",
        "CBattleTestBoxObject",
        "CBaseCharacterObject",
        "CSceneParamsBoxObject",
        "CLensFlareSystemObject",
        "CFreeSpaceMap",
        "CObjectSetIterator",
        "CBillboardContainerObject",
        "CHelicopterObject",
        "CGameTime",
        "CSceneIterator",
        "CBillboardSystemObject",
        "Quaternion",
        "CLightObject",
        "CParticleSystemObject",
        "CQuadVehicleObject",
        "CCameraObject",
        "CTestSphereObject",
        "Matrix",
        "CTemplateManager",
        "CHelicopterAIControl",
        "CMotorcycleObject",
        "sPreciseHitWrp",
        "CPontoonObject",
        "CCarAIControl",
        "CWeaponObject",
        "CScooterObject",
        "CScene",
        "CMeshObject",
        "CFlagObject",
        "CTestBoxObject",
        "CBillboardObject",
        "CBoundingBox",
        "CPathObject",
        "CCarObject",
        "CVehicleObject",
    };
    for (const char* type : types)
        BindingDeclareType(L, type);
}
