// The script wrappers of effects/SceneOptimiserBindings.h: each runs its pass on the
// manager the script called.
#include "effects/SceneOptimiserBindings.h"

#include "effects/Efx3DVisualizationLibrary.h"
#include "effects/SceneOptimiser.h"
#include "scene/ObjectManager.h"
#include "script/HandBindingArgs.h"

#include <tolua++.h>

// Runs the optimiser's passes for scripts, each on a temporary CSceneOptimiser, so the object and
// material totals start at zero and last for one call. The merge results are dropped; a script
// learns of a refusal only from the console or message box.
void OptimizeSceneForScript(CObjectManager* self, bool selectedOnly)
{
    CSceneOptimiser(*self).OptimizeScene(selectedOnly);
}

void RemoveOptimizationForScript(CObjectManager* self, bool selectedOnly)
{
    CSceneOptimiser(*self).RemoveOptimization(selectedOnly);
}

void OptimizeMeshHierarchyForScript(CObjectManager* self, CBaseObject* object)
{
    CSceneOptimiser(*self).OptimizeMeshHierarchy(object);
}

void OptimizeBillboardHierarchyForScript(CObjectManager* self, CBaseObject* object)
{
    if (object)
        CSceneOptimiser(*self).OptimizeBillboardHierarchy(object);
}

bool LoadEfx3DVisualizationForScript(CObjectManager*, const char* name)
{
    // The manager is not used: visualisations go into the one global library.
    return gEfx3DVisualizationLibrary.LoadVisualization(name);
}

int tolua_objects_CObjectManager_OptimizeMeshHierarchy00(lua_State* L)
{
    using namespace handbindings;
    // The argument check comes before the object is read from stack index 2; index 1 holds the
    // manager.
    Check(L, "CObjectManager", "OptimizeMeshHierarchy", {kObject});
    OptimizeMeshHierarchyForScript(Self<CObjectManager>(L, "OptimizeMeshHierarchy"),
                                   static_cast<CBaseObject*>(tolua_tousertype(L, 2, nullptr)));
    return 0;
}
