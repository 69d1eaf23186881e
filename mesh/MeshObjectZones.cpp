// CMeshObject: the light choice through the scene parameter boxes the object stands in.
#include "core/BoundingBox.h"
#include "effects/LightObject.h"
#include "effects/LightSelection.h"
#include "effects/LightSource.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/ObjectManager.h"
#include "world/AmbientZoneList.h"

#include <algorithm>
#include <vector>

namespace meshobjectzones
{
constexpr float kShadowLightHeight = 18.0f;
constexpr float kDirectionalDistance = 1000.0f;

// The chain of lights whose zone weights the current selection changed (game thread only).
std::vector<CLightObject*>& Chain()
{
    static std::vector<CLightObject*> chain;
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
    if (source->GetAmbientZoneList() != nullptr || IsCharacter(*source))
        return source;
    if (gObjectManager == nullptr)
        return nullptr;
    return dynamic_cast<CMeshObject*>(gObjectManager->GetFirstPlayerCharacter());
}

void Choose(CMeshObject& object, const CVector3& ambient, const CBoundingBox& box, CLightSet& out)
{
    CLightSelection selection;
    selection.SetAmbient(ambient);
    selection.AddSceneCandidates(box.min.x, box.max.x, box.min.z, box.max.z);
    if (IsStaticLit(object))
        selection.SelectLightmap(TargeterPoint(object), out);
    else
        selection.SelectDynamic(TargeterPoint(object), out);
}

// Weights the gathered lights by the zones: boxes' weights, scaled when they add to more
// than 1, and the lights outside the boxes raised by what the boxes leave.
void WeightLights(CAmbientZoneList& list, std::vector<CLightObject*>& chain)
{
    const float lightWeight = list.SumLightWeights();
    zonelights::ScaleTemporary(lightWeight);
    zonelights::Raise(chain, std::clamp(1.0f - lightWeight, 0.0f, 1.0f));
}
} // namespace meshobjectzones

void CMeshObject::SelectLights(const CVector3& extraAmbient)
{
    using namespace meshobjectzones;
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    const bool staticLit = IsStaticLit(*this);
    CMeshObject* holder = ZoneHolder(this);
    std::vector<CLightObject*>& chain = Chain();
    if (holder == nullptr)
    {
        Choose(*this, extraAmbient + SceneColour(staticLit), box, gCurrentLightSet);
        return;
    }
    CAmbientZoneList* list = holder->GetAmbientZoneList();
    zonelights::Gather(box.min.x, box.max.x, box.min.z, box.max.z, true, chain);
    if (list == nullptr)
    {
        zonelights::Raise(chain, 1.0f);
        Choose(*this, extraAmbient + SceneColour(staticLit), box, gCurrentLightSet);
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
        const float ambientWeight = list->SumAmbient(IsCharacter(*this), ambient);
        if (ambientWeight > 1.0f)
            ambient = ambient * (1.0f / ambientWeight);
        else
            ambient = ambient + SceneColour(false) * (1.0f - ambientWeight);
    }
    WeightLights(*list, chain);
    Choose(*this, ambient + extraAmbient, box, gCurrentLightSet);
    zonelights::ResetTemporary();
    zonelights::Release(chain);
}

void CMeshObject::SelectLightsWithColour(const CVector3& colour)
{
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    meshobjectzones::Choose(*this, colour, box, gCurrentLightSet);
}

CVector3 CMeshObject::GetShadowLightPosition()
{
    using namespace meshobjectzones;
    // A carried item casts its shadow from where its holder stands.
    CBaseObject* holder = this;
    if ((typeBits & TYPE_ITEM) != 0 && belongsTo != nullptr &&
        (belongsTo->typeBits & TYPE_BASE_CHARACTER) != 0)
        holder = belongsTo;
    const CVector3 point = TargeterPoint(*this);
    const float height = holder->renderMatrix.m[3][1] + kShadowLightHeight;
    auto* meshHolder = (holder->typeBits & TYPE_MESH) != 0 ? dynamic_cast<CMeshObject*>(holder) : nullptr;
    CAmbientZoneList* list = meshHolder ? meshHolder->GetAmbientZoneList() : nullptr;
    CBoundingBox box;
    GetGlobalBoundingBox(box);
    std::vector<CLightObject*>& chain = Chain();
    zonelights::Gather(box.min.x, box.max.x, box.min.z, box.max.z, list != nullptr, chain);
    if (list != nullptr)
        WeightLights(*list, chain);
    CLightSet strongest;
    Choose(*this, CVector3(0.0f, 0.0f, 0.0f), box, strongest);
    if (list != nullptr)
        zonelights::ResetTemporary();
    zonelights::Release(chain);
    // Without a light the shadow falls straight down from the reference height.
    CVector3 position(point.x, height, point.z);
    if (strongest.count > 0)
    {
        const CLightSource& light = *strongest.lights[0];
        if (light.IsDirectional())
            position = point - CVector3(light.direction[0], light.direction[1], light.direction[2]) *
                                   kDirectionalDistance;
        else
            position = CVector3(light.position[0], std::max(light.position[1], height), light.position[2]);
    }
    return position;
}
