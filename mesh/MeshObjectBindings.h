// The wrappers of CMeshObject's script methods written by hand: the two hot queries with
// the binding layer's fast path for self, and the results that must be the script's own
// copies (a vertex position, a shader vector parameter) instead of views into storage that
// unloading frees. The generated glue of the objects package includes this header; each
// wrapper replaces the generated one of the same name (tolua++'s TOLUA_DISABLE_ switch).
#pragma once

#include "core/BoundingBox.h"
#include "core/Quaternion.h"
#include "mesh/MeshObject.h"
#include "render/RenderTextureTarget.h"

struct lua_State;

#define TOLUA_DISABLE_tolua_objects_CMeshObject_GetAnimationTime00
#define TOLUA_DISABLE_tolua_objects_CMeshObject_GetMountPosition00
#define TOLUA_DISABLE_tolua_objects_CMeshObject_GetMeshVertex00
#define TOLUA_DISABLE_tolua_objects_CMeshObject_GetSolidShaderVectorParameter00

int tolua_objects_CMeshObject_GetAnimationTime00(lua_State* L);
int tolua_objects_CMeshObject_GetMountPosition00(lua_State* L);
// Out-of-range indices raise "#ferror in function 'GetMeshVertex'.".
int tolua_objects_CMeshObject_GetMeshVertex00(lua_State* L);
int tolua_objects_CMeshObject_GetSolidShaderVectorParameter00(lua_State* L);
