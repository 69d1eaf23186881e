// The shadow casters of the graphics-card lightmap computation.
#include "tools/GpuShadowCasters.h"

#include "mesh/MeshObject.h"

CGpuShadowCaster::~CGpuShadowCaster() = default;

// The flag is set only after BuildGeometry returns, so later calls skip the build.
void CGpuShadowCaster::EnsureBuilt()
{
    if (built)
        return;
    BuildGeometry();
    built = true;
}

int32_t CGpuShadowCaster::RenderShadow(int32_t, CLightObject*, float)
{
    EnsureBuilt();
    return 0;
}

// The box is a snapshot: moving the object later does not update it. A null object leaves it
// default-constructed.
CGpuMeshShadowCaster::CGpuMeshShadowCaster(CMeshObject* meshObject) : object(meshObject)
{
    if (object)
        object->GetGlobalBB(worldBox);
}

void CGpuMeshShadowCaster::BuildGeometry() {}
