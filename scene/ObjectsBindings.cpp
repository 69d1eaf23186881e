// The objects package's opening step (the binding layer, then its user types in the
// package's order) and the function the package frame adds after it.
#include "scene/ObjectsBindings.h"

#include "scene/BaseTemplate.h"
#include "script/Bindings.h"
#include "script/Packages.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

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

namespace objectspackage
{
// CBaseObject:GetTemplateName(): the display name of the object's template.
int GetTemplateName(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "const CBaseObject", 0, &error) || !tolua_isnoobj(L, 2, &error))
        BindingRaiseError(L, "#ferror in function 'CBaseObject:GetTemplateName'.", &error);
    const CBaseObject* self = static_cast<const CBaseObject*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'CBaseObject:GetTemplateName'", nullptr);
    const CBaseTemplate* objectTemplate = self->GetTemplate();
    const std::string name = objectTemplate ? objectTemplate->GetTemplateName() : std::string();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}
} // namespace objectspackage

void AddObjectsPackageExtras(lua_State* L)
{
    AddBindingClassFunction(L, "CBaseObject", "GetTemplateName", objectspackage::GetTemplateName);
}
