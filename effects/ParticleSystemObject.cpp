// CParticleSystemObject: the emitter's switches and clock, and spawning along a line.
#include "effects/ParticleSystemObject.h"

#include "effects/ParticleSystemTemplate.h"
#include "scene/FrameClock.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"

#include <algorithm>
#include <cmath>

namespace particlesystemobject
{
constexpr float kEpsilon = 1e-6f;

float Clamp01(float value)
{
    // NaN clamps to 0 as well.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}
// The point as a row vector times the placement (translation in the fourth row).
CVector3 PlacePoint(const CVector3& point, const Matrix& placement)
{
    CVector3 placed;
    for (int32_t column = 0; column < 3; ++column)
        placed[column] = point.x * placement.m[0][column] + point.y * placement.m[1][column] +
                         point.z * placement.m[2][column] + placement.m[3][column];
    return placed;
}
} // namespace particlesystemobject

CParticleSystemObject::CParticleSystemObject()
{
    typeBits |= TYPE_PARTICLE_SYSTEM;
}

const CPropertyList* CParticleSystemObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CParticleSystemObject);
}

const CParticleSystemTemplate* CParticleSystemObject::GetParticleTemplate() const
{
    return dynamic_cast<const CParticleSystemTemplate*>(objectTemplate);
}

Matrix CParticleSystemObject::EmitterPlacement() const
{
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    return particleTemplate != nullptr && particleTemplate->Global_physics != 0 ? locationMatrix
                                                                                : Matrix::IDENTITY;
}

void CParticleSystemObject::StartSpawning(float delay)
{
    m_emitter.placement = EmitterPlacement();
    m_emitter.nextSpawnTime.SetAdd(gFrameClock.CurrentFrameTime, delay);
    m_emitter.spawning = true;
    gLua.Play(this, "OnStart");
}

void CParticleSystemObject::StopSpawning()
{
    m_emitter.spawning = false;
    gLua.Play(this, "OnStop");
}

void CParticleSystemObject::SetSpawnRateMultiplicator(float multiplier)
{
    using namespace particlesystemobject;
    multiplier = Clamp01(multiplier);
    if (!(std::fabs(multiplier - m_spawnRateMultiplier) > kEpsilon))
        return;
    m_spawnRateMultiplier = multiplier;
    const CParticleSystemTemplate* particleTemplate = GetParticleTemplate();
    const float rate = multiplier * (particleTemplate != nullptr ? particleTemplate->Spawning_rate : 0.0f);
    // Without a rate there is no interval: nothing is due until the rate is raised again.
    if (rate > kEpsilon)
        m_emitter.nextSpawnTime.SetAdd(m_emitter.lastSpawnTime, 1.0f / rate);
    else
        m_emitter.nextSpawnTime = CGameTime::MAX_TIME;
}

void CParticleSystemObject::SetLifeTimeMultiplicator(float multiplier)
{
    m_lifeTimeMultiplier = particlesystemobject::Clamp01(multiplier);
}

void CParticleSystemObject::SpawnAlongTheLocalLine(const CVector3& from, const CVector3& to, float spacing,
                                                   float direction)
{
    if (!(spacing > 0.0f))
        return;
    const CVector3 segment = to - from;
    const float length = segment.length();
    const double wanted = std::floor(static_cast<double>(length) / spacing);
    if (!(wanted >= 1.0))
        return;
    const size_t room = kMaxParticles - std::min(m_particles.size(), kMaxParticles);
    const size_t count = static_cast<size_t>(std::min(wanted, static_cast<double>(room)));
    const bool reversed = direction < 0.0f;
    const CVector3 start = reversed ? to : from;
    const CVector3 step = (reversed ? from - to : segment) * (spacing / length);
    const Matrix placement = EmitterPlacement();
    for (size_t i = 0; i < count; ++i)
    {
        const CVector3 local = start + step * static_cast<float>(i);
        CParticle particle;
        particle.position = particlesystemobject::PlacePoint(local, placement);
        particle.direction = reversed ? -1.0f : 1.0f;
        particle.birthTime = gFrameClock.CurrentFrameTime;
        m_particles.push_back(particle);
    }
}
