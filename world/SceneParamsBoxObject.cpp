// CSceneParamsBoxObject: the lights it weights and its scene parameter set.
#include "world/SceneParamsBoxObject.h"

#include "effects/LightObject.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneParamsBoxTemplate.h"
#include "schemas/PropertySchemas.h"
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
    // The test box's event first, then the zone.
    CTestBoxObject::OnEnter(object);
    if (object == nullptr || (object->typeBits & TYPE_MESH) == 0 || !(weightsLights || overridesAmbient))
        return;
    CAmbientZoneList::EnterZone(dynamic_cast<CMeshObject*>(object), this);
}

void CSceneParamsBoxObject::OnExit(CBaseObject* object)
{
    CTestBoxObject::OnExit(object);
    if (object == nullptr || (object->typeBits & TYPE_MESH) == 0)
        return;
    CAmbientZoneList::ExitZone(dynamic_cast<CMeshObject*>(object), this);
}

// --- The parameter set ---

CSceneParamsBoxObject::CSceneParamsBoxObject()
{
    typeBits |= TYPE_SCENE_PARAMETERS_BOX;
}

const CPropertyList* CSceneParamsBoxObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CSceneParamsBoxObject);
}

void CSceneParamsBoxObject::SetAsActiveParams(bool immediate)
{
    if (Affects_shaders == 0)
        return;
    params.Activate(immediate ? 0.0f : Attack_time, Attack_interpolation);
}

void CSceneParamsBoxObject::RemoveAsActiveParams(bool immediate, CSceneParamsBoxObject* next)
{
    if (gCurrentSceneFeel != &params && !(params.GetBlendValue() > 0.0f))
        return;
    CSceneMainFeel* following = next != nullptr ? &next->params : gSceneMainFeel;
    gCurrentSceneFeel = following;
    if (gSceneMainFeel != nullptr && Affects_shaders != 0 && following != nullptr)
        following->Activate(immediate ? 0.0f : Release_time, Release_interpolation);
}

void CSceneParamsBoxObject::SelectStandardSceneParams()
{
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->Activate(0.0f, SCENE_EASING_LINEAR);
}

void CSceneParamsBoxObject::SetFloatShaderParameter(int32_t index, float value, float time, int32_t curve,
                                                    int32_t package, bool systemTime)
{
    params.SetFloatShaderParameter(index, value, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetFloatShaderParameterByName(const char* name, float value, float time,
                                                          int32_t curve, int32_t package, bool systemTime)
{
    params.SetFloatShaderParameterByName(name, value, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetFloatParameterIndex(const char* name, int32_t package)
{
    return params.GetFloatParameterIndex(package, name);
}

void CSceneParamsBoxObject::SetVectorShaderParameter(int32_t index, const Vector& value, float time,
                                                     int32_t curve, int32_t package, bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    params.SetVectorShaderParameter(index, components, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetVectorShaderParameterByName(const char* name, const Vector& value, float time,
                                                           int32_t curve, int32_t package, bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    params.SetVectorShaderParameterByName(name, components, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetVectorParameterIndex(const char* name, int32_t package)
{
    return params.GetVectorParameterIndex(package, name);
}

void CSceneParamsBoxObject::SetMainFloatShaderParameter(int32_t index, float value, float time, int32_t curve,
                                                        int32_t package, bool systemTime)
{
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetFloatShaderParameter(index, value, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetMainFloatShaderParameterByName(const char* name, float value, float time,
                                                              int32_t curve, int32_t package, bool systemTime)
{
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetFloatShaderParameterByName(name, value, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetMainFloatParameterIndex(const char* name, int32_t package)
{
    return gSceneMainFeel != nullptr ? gSceneMainFeel->GetFloatParameterIndex(package, name) : -1;
}

void CSceneParamsBoxObject::SetMainVectorShaderParameter(int32_t index, const Vector& value, float time,
                                                         int32_t curve, int32_t package, bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetVectorShaderParameter(index, components, time, curve, package, systemTime);
}

void CSceneParamsBoxObject::SetMainVectorShaderParameterByName(const char* name, const Vector& value,
                                                               float time, int32_t curve, int32_t package,
                                                               bool systemTime)
{
    const float components[4] = {value.x, value.y, value.z, value.w};
    if (gSceneMainFeel != nullptr)
        gSceneMainFeel->SetVectorShaderParameterByName(name, components, time, curve, package, systemTime);
}

int32_t CSceneParamsBoxObject::GetMainVectorParameterIndex(const char* name, int32_t package)
{
    return gSceneMainFeel != nullptr ? gSceneMainFeel->GetVectorParameterIndex(package, name) : -1;
}

void CSceneParamsBoxObject::CopyParamsFromTemplate()
{
    auto* boxTemplate = dynamic_cast<CSceneParamsBoxTemplate*>(objectTemplate);
    if (boxTemplate == nullptr)
        return;
    CItem::CopyPropertiesFrom(&params, &boxTemplate->SceneParams, nullptr);
    Affects_shaders = boxTemplate->Affects_shaders;
    Restore_shaders_on_exit = boxTemplate->Restore_shaders_on_exit;
    Override_local_ambient = boxTemplate->Override_local_ambient;
    Attack_time = boxTemplate->Attack_time;
    Attack_interpolation = boxTemplate->Attack_interpolation;
    Release_time = boxTemplate->Release_time;
    Release_interpolation = boxTemplate->Release_interpolation;
}

void CSceneParamsBoxObject::CopyParamsFromCurrentSettings(const char* exclude)
{
    if (gCurrentSceneFeel == nullptr || gCurrentSceneFeel == &params)
        return;
    CItem::CopyPropertiesFrom(&params, gCurrentSceneFeel, exclude);
}
