// The makers of the mesh template classes, registered with the scene at start-up.
#include "mesh/MeshKinds.h"

#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/KindFactories.h"

void RegisterMeshKinds()
{
    RegisterTemplateMaker(0x8, &MakeTemplateOfClass<CMeshTemplate>);
    RegisterTemplateMaker(0x48, &MakeTemplateOfClass<CBaseCharacterTemplate>);
    RegisterTemplateMaker(0x2008, &MakeTemplateOfClass<CItemTemplate>);
    RegisterTemplateMaker(0x40008, &MakeTemplateOfClass<CVehicleTemplate>);
    RegisterTemplateMaker(0x82008, &MakeTemplateOfClass<CWeaponTemplate>);
    RegisterTemplateMaker(0x402008, &MakeTemplateOfClass<CWeaponModuleTemplate>);
}
