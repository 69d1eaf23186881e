// The maker of the mesh template class, registered with the scene at start-up.
#include "mesh/MeshKinds.h"

#include "mesh/MeshTemplate.h"
#include "scene/KindFactories.h"

void RegisterMeshKinds()
{
    RegisterTemplateMaker(0x8, &MakeTemplateOfClass<CMeshTemplate>);
}
