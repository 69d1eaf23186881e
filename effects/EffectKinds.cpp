// The makers of the effect template classes and of the scene's effects part, registered with
// the scene at start-up, and the effects' host the scene objects ask, and the light choice
// of mesh objects.
#include "effects/EffectKinds.h"

#include "effects/BillboardContainerTemplate.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/BillboardTemplate.h"
#include "effects/DirectionalLightTemplate.h"
#include "effects/LensFlareSystemTemplate.h"
#include "effects/LensFlareTemplate.h"
#include "effects/LightObject.h"
#include "effects/MeshObjectLighting.h"
#include "effects/ParticleSystemTemplate.h"
#include "effects/PointLightTemplate.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffectSceneHost.h"
#include "effects/SpotLightTemplate.h"
#include "scene/KindFactories.h"

namespace
{

// A billboard has no bare form: it only exists registered.
std::unique_ptr<CBaseTemplate> MakeBillboardTemplate(bool bare, int32_t id, const char* name,
                                                     const char* file)
{
    return bare ? nullptr : MakeTemplateOfClass<CBillboardTemplate>(bare, id, name, file);
}

} // namespace

void RegisterEffectKinds()
{
    InstallSpecialEffectHost();
    RegisterSceneEffects();
    InstallMeshObjectLighting();
    InstallLightObjectHooks();
    RegisterTemplateMaker(0x81, &MakeTemplateOfClass<CPointLightTemplate>);
    RegisterTemplateMaker(0x101, &MakeTemplateOfClass<CSpotLightTemplate>);
    RegisterTemplateMaker(0x1000, &MakeTemplateOfClass<CParticleSystemTemplate>);
    RegisterTemplateMaker(0x10000, &MakeTemplateOfClass<CBillboardContainerTemplate>);
    RegisterTemplateMaker(0x20000, &MakeBillboardTemplate);
    RegisterTemplateMaker(0x1000001, &MakeTemplateOfClass<CDirectionalLightTemplate>);
    RegisterTemplateMaker(0x4000000, &MakeTemplateOfClass<CBillboardSystemTemplate>);
    RegisterTemplateMaker(0x40020000, &MakeTemplateOfClass<CLensFlareTemplate>);
    RegisterTemplateMaker(0x44000000, &MakeTemplateOfClass<CLensFlareSystemTemplate>);
}
