// CParticleSystemObject: the scene object of a particle system: its emitter (placement,
// spawn clock, spawning switch), the spawn-rate and lifetime multipliers scripts steer,
// and the particles it has spawned. Its template gives the spawn rate and whether the
// emitter follows the object (Global_physics).
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "scene/BaseObject.h"

#include <cstdint>
#include <vector>

class CParticleSystemTemplate;

// The emitter of a particle system: where new particles start and when the next is due.
struct CParticleEmitter
{
    Matrix placement;
    CGameTime nextSpawnTime;
    CGameTime lastSpawnTime;
    bool spawning = false;
};

// One spawned particle: its start in world space, the direction sign it moves along and
// when it was born.
struct CParticle
{
    CVector3 position;
    float direction = 1.0f;
    CGameTime birthTime;
};

class CParticleSystemObject : public CBaseObject
{
public:
    // A cap on the particles one system holds, so a tiny spacing cannot exhaust memory.
    static constexpr size_t kMaxParticles = 16384;

    CParticleSystemObject();

    const char* GetClassName() const override { return "CParticleSystemObject"; }
    const CPropertyList* GetPropertyList() const override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CParticleSystemObject)); }

    // Places the emitter, switches spawning on with the next spawn delay seconds from now
    // and calls the object's "OnStart".
    void StartSpawning(float delay = 0.0f);
    // Switches spawning off and calls the object's "OnStop".
    void StopSpawning();
    // Clamped to 0..1; a change above 1e-6 moves the next spawn to the last one plus one
    // spawn interval. A rate of 0 (multiplier or template) spawns nothing until raised.
    void SetSpawnRateMultiplicator(float multiplier = 1.0f);
    float GetSpawnRateMultiplicator() const { return m_spawnRateMultiplier; }
    void SetLifeTimeMultiplicator(float multiplier);
    float GetLifeTimeMultiplicator() const { return m_lifeTimeMultiplier; }
    bool IsSpawning() const { return m_emitter.spawning; }
    // Spawns length / spacing particles along the segment (object space), from `from`, or
    // from `to` with the direction reversed when direction is negative. A spacing at or
    // below 0 spawns nothing.
    void SpawnAlongTheLocalLine(const CVector3& from, const CVector3& to, float spacing,
                                float direction = 0.0f);

    const CParticleEmitter& GetEmitter() const { return m_emitter; }
    CParticleEmitter& GetEmitter() { return m_emitter; }
    const std::vector<CParticle>& GetParticles() const { return m_particles; }

private:
    const CParticleSystemTemplate* GetParticleTemplate() const;
    // The object's location matrix, or the identity when the template keeps particles in
    // the system's own space.
    Matrix EmitterPlacement() const;

    CParticleEmitter m_emitter;
    float m_spawnRateMultiplier = 1.0f;
    float m_lifeTimeMultiplier = 1.0f;
    std::vector<CParticle> m_particles;
};
