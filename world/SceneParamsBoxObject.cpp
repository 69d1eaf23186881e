// CSceneParamsBoxObject: the lights it weights.
#include "world/SceneParamsBoxObject.h"

#include "effects/LightObject.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectManager.h"
#include "world/AmbientZoneList.h"

#include <algorithm>

void CSceneParamsBoxObject::AddLight(CLightObject* light)
{
    if (light == nullptr)
        return;
    for (const std::unique_ptr<CObjectPointer>& held : lights)
        if (held->GetTarget() == light)
            return;
    lights.push_back(std::make_unique<CObjectPointer>());
    lights.back()->Attach(light);
}

void CSceneParamsBoxObject::AddWeightToLights(float weight)
{
    for (const std::unique_ptr<CObjectPointer>& held : lights)
    {
        auto* light = static_cast<CLightObject*>(held->GetTarget());
        if (light == nullptr)
            continue;
        light->SetZoneWeight(std::min(light->GetZoneWeight() + weight, 1.0f));
        if (gObjectManager && !light->IsOnTemporaryList)
            gObjectManager->AddToTemporaryList(light);
    }
}

void CSceneParamsBoxObject::OnEnter(CBaseObject* object)
{
    if (object == nullptr || (object->typeBits & TYPE_MESH) == 0 || !(weightsLights || overridesAmbient))
        return;
    CAmbientZoneList::EnterZone(dynamic_cast<CMeshObject*>(object), this);
}

void CSceneParamsBoxObject::OnExit(CBaseObject* object)
{
    if (object == nullptr || (object->typeBits & TYPE_MESH) == 0)
        return;
    CAmbientZoneList::ExitZone(dynamic_cast<CMeshObject*>(object), this);
}
