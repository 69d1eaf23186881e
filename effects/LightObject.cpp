// CLightObject: construction and its descriptor list.
#include "effects/LightObject.h"

#include "effects/LightSelection.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "world/Terrain.h"

#include <algorithm>

CLightObject::CLightObject()
{
    typeBits |= TYPE_LIGHT;
    m_light.owner = this;
}

CLightObject::~CLightObject()
{
    UnregisterLight();
}

void CLightObject::RegisterLight()
{
    auto& globals = gSceneLighting.globalLights;
    if (m_light.IsDirectional() || gObjectManager == nullptr)
    {
        if (m_light.gridRange[0] != -1 && gObjectManager != nullptr)
            gObjectManager->terrain.RemoveLightFromGrid(&m_light);
        if (std::find(globals.begin(), globals.end(), &m_light) == globals.end())
            globals.push_back(&m_light);
        return;
    }
    globals.erase(std::remove(globals.begin(), globals.end(), &m_light), globals.end());
    gObjectManager->terrain.MoveLightInGrid(&m_light);
}

void CLightObject::UnregisterLight()
{
    auto& globals = gSceneLighting.globalLights;
    globals.erase(std::remove(globals.begin(), globals.end(), &m_light), globals.end());
    if (gObjectManager != nullptr && m_light.gridRange[0] != -1 && !m_light.IsDirectional())
        gObjectManager->terrain.RemoveLightFromGrid(&m_light);
    std::fill(m_light.gridRange, m_light.gridRange + 4, -1);
}

const CPropertyList* CLightObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CLightObject);
}

bool CLightObject::IsRuntimeLight() const
{
    return Dynamic_light != 0 || Affects_characters != 0 || Casts_dynamic_shadows != 0 ||
           Specular_source != 0;
}

bool CLightObject::IsEditorObject() const
{
    return CBaseObject::IsEditorObject() || !IsRuntimeLight();
}

void CLightObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = Color[i];
    int32_t flags = m_light.flags & CLightSource::kEnabled;
    if (Dynamic_light)
        flags |= CLightSource::kDynamic | CLightSource::kSpecular;
    if (Prioritize_light)
        flags |= CLightSource::kPrioritized;
    if (Casts_dynamic_shadows)
        flags |= CLightSource::kCastsDynamicShadows;
    if (Specular_source)
        flags |= CLightSource::kSpecular;
    if (Affects_characters)
        flags |= CLightSource::kAffectsCharacters;
    m_light.flags = flags;
    m_currentColor = Color;
}

void CLightObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    CBaseObject::UpdateLocation(rebuild, children);
    PlaceLightSource();
    RegisterLight();
}

void CLightObject::PlaceLightSource()
{
    for (int32_t i = 0; i < 4; ++i)
    {
        m_light.position[i] = locationMatrix.m[3][i];
        m_light.direction[i] = locationMatrix.m[2][i];
    }
}

void CLightObject::ApplyColor()
{
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = m_currentColor[i] * m_intensity;
    m_light.intensity = m_intensity;
}

void CLightObject::Enable(bool enable)
{
    if (enable)
        m_light.flags |= CLightSource::kEnabled;
    else
        m_light.flags &= ~CLightSource::kEnabled;
    if (Light_animation_mode == LIGHT_ANIMATION_NONE)
    {
        m_currentColor = Color;
        ApplyColor();
    }
}

void CLightObject::Fade(float time, float intensity)
{
    if (time != 0.0f)
    {
        m_fadeFrom = m_intensity;
        m_fadeTo = intensity;
        m_fadeStartTime = gFrameClock.CurrentFrameTime;
        m_fadeDuration = time;
        if (gObjectManager != nullptr)
            gObjectManager->AddToUpdateList(this);
        m_light.flags |= CLightSource::kEnabled;
        return;
    }
    m_fadeDuration = 0.0f;
    m_intensity = intensity;
    ApplyColor();
    if (intensity > 1e-6f)
        m_light.flags |= CLightSource::kEnabled;
    else
        m_light.flags &= ~CLightSource::kEnabled;
}

void CLightObject::SetAnimationMode(int32_t mode)
{
    Light_animation_mode = mode;
    m_lightClock.SetAdd(gFrameClock.CurrentFrameTime, -Light_animation_cycle_time);
    m_flareClock.SetAdd(gFrameClock.CurrentFrameTime, -Flare_animation_cycle_time);
    if (mode != LIGHT_ANIMATION_NONE && gObjectManager != nullptr)
        gObjectManager->AddToUpdateList(this);
}
