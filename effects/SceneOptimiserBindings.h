// The script face of the scene optimiser and of the effect visualisations' loader, which
// scripts call as gObjectManager's methods (tolua_outside in the objects package). The
// generated glue includes this header. OptimizeMeshHierarchy's wrapper replaces the
// generated one (tolua++'s TOLUA_DISABLE_ switch) because it refuses a nil object with the
// argument error, which the generated test lets through.
#pragma once

struct lua_State;
class CBaseObject;
class CObjectManager;

void OptimizeSceneForScript(CObjectManager* self, bool selectedOnly);
void RemoveOptimizationForScript(CObjectManager* self, bool selectedOnly);
void OptimizeMeshHierarchyForScript(CObjectManager* self, CBaseObject* object);
// Nothing for a nil object.
void OptimizeBillboardHierarchyForScript(CObjectManager* self, CBaseObject* object);
// Loads the named visualisation into the effect library; false when it cannot be loaded.
bool LoadEfx3DVisualizationForScript(CObjectManager* self, const char* name);

#define TOLUA_DISABLE_tolua_objects_CObjectManager_OptimizeMeshHierarchy00
int tolua_objects_CObjectManager_OptimizeMeshHierarchy00(lua_State* L);
