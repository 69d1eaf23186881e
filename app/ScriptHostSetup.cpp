// The hooks the script host asks the game and the scene through, and the registration of
// the upper layers' binding packages.
#include "app/ScriptHostSetup.h"

#include "core/EngineMode.h"
#include "core/StatisticsPanels.h"
#include "game/Game.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "script/Bindings.h"
#include "script/Packages.h"
#include "script/ScriptHooks.h"

// The packages' opening operations, generated from the bindings/*.pkg of their
// subsystems (a subsystem's generated headers are not on every include path), and the
// objects package's step after it opens (its glue header would bring every package
// constant into this file).
int tolua_objects_open(lua_State* L);
int tolua_engine_open(lua_State* L);
int tolua_ui_open(lua_State* L);
int tolua_ski_open(lua_State* L);
int tolua_editor_open(lua_State* L);
void AddObjectsPackageExtras(lua_State* L);

namespace scripthostsetup
{
CPerfCounter* StatisticsCounter(int32_t panel)
{
    return panel < kStatisticsPanelCount ? gGame.Counters[panel].Timer.get() : nullptr;
}

const char* CurrentSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}

void* ObjectManager()
{
    return gObjectManager;
}

const char* ObjectScriptClass(const CBaseObject* object)
{
    return object->GetScriptClassName();
}

const char* ObjectName(const CBaseObject* object)
{
    return object->Name;
}

int32_t ObjectId(const CBaseObject* object)
{
    return object->id;
}

void CollectSceneObjects(CDynArray<CBaseObject*>& objects)
{
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
        objects.Append(object);
}

void CollectTransferHierarchy(CDynArray<CBaseObject*>& objects)
{
    const CDynArray<CBaseObject*>& list = gSceneLoader.transferList;
    for (int32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list[i])
            list[i]->CollectHierarchy(objects, true);
    }
}

// Before the game-and-engine package opens: the user types it declares before anything
// else, in its order (tolua++ itself declares only the types the package's own
// declarations use).
void DeclareEnginePackageTypes(lua_State* L)
{
    static const char* const types[] = {
        "CVector3",
        "CVehicleObject",
        "CTargetter",
        "CMeshObject",
        "CGameTime",
        "CVector2",
        "CBaseObject",
        "CCameraSettings",
        "CCameraObject",
        "CLuaSystem",
        "CRenderTextureTarget",
        "CLEUserInterfaceScreen",
        "CEnvironmentMaterialManager",
        "CCameraSettingsMod",
        "CSoundEngine",
        "CGameControl",
        "CGame",
        "CGlobalTimer",
        "CTextureManager",
        "CFontManager",
        "CSceneLoader",
        "CDebug",
        "Vector",
        "LOSData",
    };
    for (const char* type : types)
        BindingDeclareType(L, type);
}

bool InEditorMode()
{
    return gEngineMode == ENGINE_LOCAL_EDITOR;
}
} // namespace scripthostsetup

void InstallScriptHooks()
{
    using namespace scripthostsetup;
    gScriptHooks.StatisticsCounter = StatisticsCounter;
    gScriptHooks.CurrentSceneFolder = CurrentSceneFolder;
    gScriptHooks.ObjectManager = ObjectManager;
    gScriptHooks.ObjectScriptClass = ObjectScriptClass;
    gScriptHooks.ObjectName = ObjectName;
    gScriptHooks.ObjectId = ObjectId;
    gScriptHooks.CollectSceneObjects = CollectSceneObjects;
    gScriptHooks.CollectTransferHierarchy = CollectTransferHierarchy;

    // The order scripts see the packages registered in.
    AddBindingPackage({"objects", tolua_objects_open, nullptr, AddObjectsPackageExtras, nullptr});
    AddBindingPackage({"engine", tolua_engine_open, DeclareEnginePackageTypes, nullptr, nullptr});
    AddBindingPackage({"ui", tolua_ui_open, nullptr, nullptr, nullptr});
    AddBindingPackage({"ski", tolua_ski_open, nullptr, nullptr, nullptr});
    AddBindingPackage({"editor", tolua_editor_open, nullptr, nullptr, InEditorMode});
}

void RemoveScriptHooks()
{
    gScriptHooks = SScriptHooks();
    ClearBindingPackages();
}
