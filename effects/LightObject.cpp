// CLightObject: construction and its descriptor list.
#include "effects/LightObject.h"

#include "effects/LightSelection.h"
#include "game/Game.h"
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
    m_light.UpdateInGrid();
}

void CLightObject::UnregisterLight()
{
    m_light.RemoveFromGrid();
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
    uint8_t flags = m_light.flags & LIGHT_ON;
    if (Dynamic_light)
        flags |= LIGHT_DYNAMIC | LIGHT_SPECULAR;
    if (Prioritize_light)
        flags |= LIGHT_PRIORITIZED;
    if (Casts_dynamic_shadows)
        flags |= LIGHT_CASTS_DYNAMIC_SHADOWS;
    if (Specular_source)
        flags |= LIGHT_SPECULAR;
    if (Affects_characters)
        flags |= LIGHT_AFFECTS_CHARACTERS;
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
}

void CLightObject::Enable(bool enable)
{
    if (enable)
        m_light.flags |= LIGHT_ON;
    else
        m_light.flags &= uint8_t(~LIGHT_ON);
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
        m_fadeStartTime = gGame.CurrentFrameTime;
        m_fadeDuration = time;
        if (gObjectManager != nullptr)
            gObjectManager->AddToUpdateList(this);
        m_light.flags |= LIGHT_ON;
        return;
    }
    m_fadeDuration = 0.0f;
    m_intensity = intensity;
    ApplyColor();
    if (intensity > 1e-6f)
        m_light.flags |= LIGHT_ON;
    else
        m_light.flags &= uint8_t(~LIGHT_ON);
}

void CLightObject::SetAnimationMode(int32_t mode)
{
    Light_animation_mode = mode;
    m_lightClock.SetAdd(gGame.CurrentFrameTime, -Light_animation_cycle_time);
    m_flareClock.SetAdd(gGame.CurrentFrameTime, -Flare_animation_cycle_time);
    if (mode != LIGHT_ANIMATION_NONE && gObjectManager != nullptr)
        gObjectManager->AddToUpdateList(this);
}
