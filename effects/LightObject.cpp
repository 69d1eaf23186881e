// CLightObject: construction and its descriptor list.
#include "effects/LightObject.h"

#include "core/RandomStreams.h"
#include "effects/LightSelection.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "world/Terrain.h"

#include <cmath>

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
        m_fadeStartTime = gFrameClock.CurrentFrameTime;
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
    Flare_animation_mode = mode;
    RestartAnimationClocks(gFrameClock.CurrentFrameTime);
    if (mode != LIGHT_ANIMATION_NONE && gObjectManager != nullptr)
        gObjectManager->AddToUpdateList(this);
}

void CLightObject::RestartAnimationClocks(const CGameTime& now)
{
    m_lightClock =
        CGameTime::FromTicks(now.GetTicks() - CGameTime::TicksFromSeconds(Light_animation_time_offset));
    m_lightLastChange = m_lightClock;
    m_flareClock =
        CGameTime::FromTicks(now.GetTicks() - CGameTime::TicksFromSeconds(Flare_animation_time_offset));
    m_flareLastChange = m_flareClock;
}

void CLightObject::RunCycle(const CycleSettings& c, const CGameTime& now, const CGameTime& cycleStart,
                            CGameTime& lastChange, float random, Vector& colour) const
{
    // A cycle of no length has no animation to show.
    const int32_t mode = c.cycle <= 0.000001f ? LIGHT_ANIMATION_NONE : c.mode;
    const float elapsed = float(now.TimeDifference(cycleStart));
    auto blend = [&](float t)
    {
        colour = Vector(c.base.x * t + c.second.x * (1.0f - t), c.base.y * t + c.second.y * (1.0f - t),
                        c.base.z * t + c.second.z * (1.0f - t), c.base.w * t + c.second.w * (1.0f - t));
    };
    switch (mode)
    {
    case LIGHT_ANIMATION_SINE:
        blend(0.5f - 0.5f * std::cos(2.0f * 3.14159265f * elapsed / c.cycle));
        lastChange = now;
        break;
    case LIGHT_ANIMATION_RANDOM:
        if (now.TimeDifference(lastChange) >= c.cycle)
        {
            blend(random);
            lastChange = now;
        }
        break;
    case LIGHT_ANIMATION_SQUARE:
    {
        // The square wave follows the absolute game time, not the cycle start.
        const double seconds = double(now.GetTicks()) / gCounterFrequency;
        colour = std::fmod(seconds, double(c.cycle)) / c.cycle < c.fill ? c.base : c.second;
        break;
    }
    case LIGHT_ANIMATION_SYSTEM_1:
        blend(std::clamp(elapsed / c.cycle, 0.0f, 1.0f));
        break;
    case LIGHT_ANIMATION_SYSTEM_2:
        blend(1.0f - std::clamp(elapsed / c.cycle, 0.0f, 1.0f));
        break;
    case 6:
    case 7:
    case 8:
    case LIGHT_ANIMATION_CONST_RANDOM_3:
        if (now.TimeDifference(lastChange) >= c.cycle)
        {
            const int32_t value = gObjectManager ? gObjectManager->randomValues[mode - 6] : 0;
            blend(float(value) / 32767.0f);
            lastChange = now;
        }
        break;
    default:
        colour = c.base;
        break;
    }
}

void CLightObject::UpdateAnimation(const CGameTime& now)
{
    const float r = RandomFloat(3);
    auto restart = [&](CGameTime& cycleStart, float cycle, float delay, float spread)
    {
        if (!(now.TimeDifference(cycleStart) > cycle))
            return false;
        const float d = delay + (RandomFloat(3) - 0.5f) * 2.0f * spread;
        cycleStart = CGameTime::FromTicks(cycleStart.GetTicks() + CGameTime::TicksFromSeconds(cycle + d));
        return true;
    };
    if (!(now < m_flareClock))
    {
        RunCycle({Flare_animation_mode, Flare_color, Flare_secondary_color, Flare_animation_cycle_time,
                  Flare_animation_square_fill},
                 now, m_flareClock, m_flareLastChange, r, m_currentFlareColor);
        const bool oneShot = Flare_animation_mode == LIGHT_ANIMATION_SYSTEM_1 ||
                             Flare_animation_mode == LIGHT_ANIMATION_SYSTEM_2;
        if (oneShot && now.TimeDifference(m_flareClock) > Flare_animation_cycle_time)
        {
            if (gObjectManager != nullptr)
                gObjectManager->RemoveFromUpdateList(this);
        }
        else if (!oneShot)
        {
            restart(m_flareClock, Flare_animation_cycle_time, Flare_delay_time_after_cycle,
                    Flare_delay_time_after_cycle_rnd);
        }
    }

    if (!m_animationEnabled)
    {
        m_currentColor = Color;
    }
    else
    {
        int32_t mode = Light_animation_mode;
        if (Light_animation_sync_id >= 0 && gObjectManager != nullptr)
        {
            const ObjectManagerSynchData& slot = gObjectManager->synchData[Light_animation_sync_id % 8];
            m_lightClock = slot.time;
            mode = int32_t(slot.value);
        }
        if (!(now < m_lightClock))
        {
            RunCycle(
                {mode, Color, Light_secondary_color, Light_animation_cycle_time, Light_animation_square_fill},
                now, m_lightClock, m_lightLastChange, r, m_currentColor);
            const bool oneShot = mode == LIGHT_ANIMATION_SYSTEM_1 || mode == LIGHT_ANIMATION_SYSTEM_2;
            const float before = Light_delay_time_after_cycle;
            if (!oneShot &&
                restart(m_lightClock, Light_animation_cycle_time, before, Light_delay_time_after_cycle_rnd) &&
                mode == LIGHT_ANIMATION_SINE && now < m_lightClock)
                m_currentColor = Light_secondary_color;
        }
    }

    if (m_fadeDuration > 0.0f)
    {
        float t = float(now.TimeDifference(m_fadeStartTime)) / m_fadeDuration;
        if (t >= 1.0f)
        {
            t = 1.0f;
            if (m_fadeTo == 0.0f)
                Enable(false);
            if (Light_animation_mode == LIGHT_ANIMATION_NONE && gObjectManager != nullptr)
                gObjectManager->RemoveFromUpdateList(this);
            m_fadeDuration = 0.0f;
        }
        m_intensity = (1.0f - t) * m_fadeFrom + t * m_fadeTo;
    }
    for (int32_t i = 0; i < 4; ++i)
        m_light.color[i] = m_intensity * m_currentColor[i];
}

void CLightObject::SetScale(const CVector3& scale)
{
    float start = scale.x;
    float end = scale.y;
    if (start > end)
    {
        // The value that was not just moved gives way.
        if (start > Start_falloff)
            end = start * 1.05f;
        else
            start = end * 0.95f;
    }
    Start_falloff = start;
    End_falloff = end;
    m_light.SetRange(start, end);
    m_light.UpdateInGrid();
}

void CLightObject::GetScale(CVector3& scale) const
{
    scale = CVector3(Start_falloff, End_falloff, 1.0f);
}
