// CMeshObject: the light choice through the scene parameter boxes the object stands in.
#include "core/BoundingBox.h"
#include "effects/LightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "world/AmbientZoneList.h"
#include "world/LightSelection.h"
#include "world/SceneParamsBoxObject.h"
#include "world/Terrain.h"

#include <algorithm>
#include <vector>

namespace meshobjectzones
{
// Shadow-casting lights count from this height above the holder's position.
constexpr float kShadowLightHeight = 18.0f;

// The chain of lights whose zone weights the current selection changed (game thread only).
std::vector<CLightSource*>& Chain()
{
    static std::vector<CLightSource*> chain;
    return chain;
}

bool IsStaticLit(const CMeshObject& object)
{
    const CMeshTemplate* meshTemplate = object.GetMeshTemplate();
    return meshTemplate && meshTemplate->lightmapVertexBuffer != nullptr;
}

bool IsCharacter(const CMeshObject& object)
{
    return (object.typeBits & TYPE_BASE_CHARACTER) != 0 || object.TracksAmbientZones();
}

CVector3 SceneColour(bool staticLit)
{
    return staticLit ? gSceneLighting.lightmappedAmbient : gSceneLighting.dynamicAmbient;
}

CVector3 TargeterPoint(const CMeshObject& object)
{
    return CVector3(object.renderMatrix.m[3][0], object.renderMatrix.m[3][1], object.renderMatrix.m[3][2]);
}

// The object whose zones light `source`: itself when it has zones or is a character, else
// the first player character; null when there is none.
CMeshObject* ZoneHolder(CMeshObject* source)
{
    if (CAmbientZoneList::Of(*source) != nullptr || IsCharacter(*source))
        return source;
    if (gObjectManager == nullptr)
        return nullptr;
    return dynamic_cast<CMeshObject*>(gObjectManager->GetFirstPlayerCharacter());
}

// Selects into gCurrentLightSet from the grid cells under the box: a lightmapped object
// the dynamic lights (the others are in its lightmap), a character the lights that affect
// characters, anything else every switched-on light.
void Choose(CMeshObject& object, const CVector3& ambient, const CBoundingBox& box)
{
    CLightSelection selection;
    selection.SetAmbient(ambient);
    int32_t range[4];
    CTerrain::ComputeRange(box.min.x, box.max.x, box.min.z, box.max.z, range);
    const CVector3 point = TargeterPoint(object);
    if (IsStaticLit(object))
        selection.SelectDynamicLightsInCells(point, range[0], range[1], range[2], range[3]);
    else if (IsCharacter(object))
        selection.SelectCharacterLightsInCells(point, range[0], range[1], range[2], range[3]);
    else
        selection.SelectLightsInCells(point, range[0], range[1], range[2], range[3]);
}

// Links the chain's light sources through their next links for one list operation;
// Unlink clears the links again.
CLightSource* Link(const std::vector<CLightSource*>& chain)
{
    CLightSource* first = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        CLightSource& light = **it;
        light.next = first;
        first = &light;
    }
    return first;
}

void Unlink(const std::vector<CLightSource*>& chain)
{
    for (CLightSource* light : chain)
        light->next = nullptr;
}

// The dominant light of the chain's specular lights at the object's point.
void ChooseDominant(CMeshObject& object, const std::vector<CLightSource*>& chain)
{
    CLightSelection::ComputeDominantLight(TargeterPoint(object), Link(chain), 1.0f);
    meshobjectzones::Unlink(chain);
}

// Weights the gathered lights by the zones: boxes' weights, scaled when they add to more
// than 1, and the lights outside the boxes raised by what the boxes leave.
void WeightLights(CAmbientZoneList& list, std::vector<CLightSource*>& chain)
{
    const float lightWeight = list.SumLightWeights();
    zonelights::ScaleTemporary(lightWeight);
    zonelights::Raise(chain, std::clamp(1.0f - lightWeight, 0.0f, 1.0f));
}
} // namespace meshobjectzones

void SelectMeshObjectLights(CMeshObject& object, const CVector3& extraAmbient)
{
    using namespace meshobjectzones;
    CBoundingBox box;
    object.GetGlobalBoundingBox(box);
    const bool staticLit = IsStaticLit(object);
    CMeshObject* holder = ZoneHolder(&object);
    std::vector<CLightSource*>& chain = Chain();
    zonelights::Gather(box.min.x, box.max.x, box.min.z, box.max.z, holder != nullptr, chain);
    CAmbientZoneList* list = holder ? CAmbientZoneList::Of(*holder) : nullptr;
    if (list == nullptr)
    {
        if (holder != nullptr)
            zonelights::Raise(chain, 1.0f);
        Choose(object, extraAmbient + SceneColour(staticLit), box);
        ChooseDominant(object, chain);
        zonelights::Release(chain);
        return;
    }
    CVector3 ambient(0.0f, 0.0f, 0.0f);
    if (staticLit)
        ambient = SceneColour(true);
    else
    {
        // Box colours by weight; when the boxes weigh less than 1 in all, the scene's colour
        // makes up the rest.
        const float ambientWeight = list->SumAmbient(IsCharacter(object), ambient);
        if (ambientWeight > 1.0f)
            ambient = ambient * (1.0f / ambientWeight);
        else
            ambient = ambient + SceneColour(false) * (1.0f - ambientWeight);
    }
    WeightLights(*list, chain);
    Choose(object, ambient + extraAmbient, box);
    ChooseDominant(object, chain);
    zonelights::ResetTemporary();
    zonelights::Release(chain);
}

void SelectMeshObjectLightsWithColour(CMeshObject& object, const CVector3& colour)
{
    CBoundingBox box;
    object.GetGlobalBoundingBox(box);
    meshobjectzones::Choose(object, colour, box);
}

CVector3 GetMeshObjectShadowLightPosition(CMeshObject& object)
{
    using namespace meshobjectzones;
    // A carried item casts its shadow from where its holder stands.
    CBaseObject* holder = &object;
    if ((object.typeBits & TYPE_ITEM) != 0 && object.belongsTo != nullptr &&
        (object.belongsTo->typeBits & TYPE_BASE_CHARACTER) != 0)
        holder = object.belongsTo;
    const CVector3 point = TargeterPoint(object);
    const float height = holder->renderMatrix.m[3][1] + kShadowLightHeight;
    auto* meshHolder = (holder->typeBits & TYPE_MESH) != 0 ? dynamic_cast<CMeshObject*>(holder) : nullptr;
    CAmbientZoneList* list = meshHolder ? CAmbientZoneList::Of(*meshHolder) : nullptr;
    CBoundingBox box;
    object.GetGlobalBoundingBox(box);
    std::vector<CLightSource*>& chain = Chain();
    zonelights::Gather(box.min.x, box.max.x, box.min.z, box.max.z, list != nullptr, chain);
    if (list != nullptr)
        WeightLights(*list, chain);
    const CVector3 position =
        CLightSelection::ComputeShadowLightPosition(point, meshobjectzones::Link(chain), height);
    meshobjectzones::Unlink(chain);
    if (list != nullptr)
        zonelights::ResetTemporary();
    zonelights::Release(chain);
    return position;
}

void InstallMeshObjectLighting()
{
    CMeshObject::LightingHooks hooks;
    hooks.selectLights = &SelectMeshObjectLights;
    hooks.loadSingleLight = &CLightSelection::LoadSingleLight;
    CMeshObject::SetLightingHooks(hooks);
}
