// The makers of the mesh template classes, of the clip registry a template manager keeps
// and of the object managers' characters parts, registered with the scene at start-up.
#include "mesh/MeshKinds.h"

#include "mesh/BaseCharacterTemplate.h"
#include "mesh/ItemTemplate.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "scene/KindFactories.h"
#include "scene/TemplateSharedData.h"

namespace
{

// Every template manager keeps a clip registry for the slots of its mesh templates.
std::unique_ptr<CTemplateSharedData> MakeAnimationManager()
{
    return std::make_unique<CAnimationManager>();
}

} // namespace

void RegisterMeshKinds()
{
    RegisterTemplateSharedDataMaker(&MakeAnimationManager);
    RegisterTemplateMaker(0x8, &MakeTemplateOfClass<CMeshTemplate>);
    RegisterTemplateMaker(0x48, &MakeTemplateOfClass<CBaseCharacterTemplate>);
    RegisterTemplateMaker(0x2008, &MakeTemplateOfClass<CItemTemplate>);
    RegisterTemplateMaker(0x40008, &MakeTemplateOfClass<CVehicleTemplate>);
    RegisterTemplateMaker(0x82008, &MakeTemplateOfClass<CWeaponTemplate>);
    RegisterTemplateMaker(0x402008, &MakeTemplateOfClass<CWeaponModuleTemplate>);
    RegisterSceneCharacters();
}
