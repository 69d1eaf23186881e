// Particle emitters.
// BM_EmitterDrawQuads: a full 16,384-particle ring, textured, camera-facing, with rotation,
// drawn into the particle pool with a sink that discards what it is shown (target: under
// 2 ms per draw). BM_SpawnCatchUp: one Spawn after a 60-second pause on a 16,384 ring
// (target: at most 1.5x BM_SpawnCatchUpBaseline, which writes 16,383 particles with fixed
// values through the same ring).
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/PropertyDescriptor.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"

#include <benchmark/benchmark.h>

namespace particlebench
{
class DiscardingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override { benchmark::DoNotOptimize(object.vertexCount); }
};

// A template whose ring holds 16,384 particles (1,638.4 per second for 10 seconds).
class FullRing
{
public:
    FullRing()
    {
        particles.SetDefaults();
        particles.Spawning_rate = 1638.4f;
        particles.Life_time = 10.0f;
        particles.Face_camera = 1;
        particles.Particle_rotation_speed = 45.0f;
        particles.Rand_velocity = 1.0f;
        CTextProperty::AssignText(particles.Texture, "spark.tga");
        particles.RebuildDerivedState();
        emitter.Start(CGameTime(0.0), &particles, nullptr);
    }
    ~FullRing() { CTextProperty::FreeText(particles.Texture); }
    FullRing(const FullRing&) = delete;
    FullRing& operator=(const FullRing&) = delete;

    CParticleSystemTemplate particles;
    CParticleEmitter emitter;
};

void BM_EmitterDrawQuads(benchmark::State& state)
{
    FullRing ring;
    DiscardingSink sink;
    // One index slot per vertex slot: room for the 6 indices per particle the draw asks.
    gParticleDataPool.Configure(6 * CParticleEmitter::kMaxCapacity, 16);
    gParticleDataPool.SetSink(&sink);
    // Fill the ring once, then draw it at a time where every particle is alive.
    ring.emitter.StartSpawning(CGameTime(0.0));
    ring.emitter.SetTime(CGameTime(10.0));
    ring.emitter.Spawn(Matrix::IDENTITY);
    ring.emitter.StopSpawning();
    for (auto _ : state)
    {
        ClearRenderQueue();
        gParticleDataPool.ResetFrame();
        ring.emitter.Draw(Matrix::IDENTITY, true, 1.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ring.emitter.GetLiveCount());
    ClearRenderQueue();
    gParticleDataPool.SetSink(nullptr);
    gParticleDataPool.Release();
}
BENCHMARK(BM_EmitterDrawQuads)->Unit(benchmark::kMicrosecond);

void BM_SpawnCatchUp(benchmark::State& state)
{
    FullRing ring;
    // Particles from the centre with the template's start velocity: the two random bytes
    // every particle keeps are the only draws.
    ring.particles.Rand_velocity = 0.0f;
    for (auto _ : state)
    {
        ring.emitter.Start(CGameTime(0.0), &ring.particles, nullptr);
        ring.emitter.StartSpawning(CGameTime(0.0));
        ring.emitter.SetTime(CGameTime(60.0));
        ring.emitter.Spawn(Matrix::IDENTITY);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ring.emitter.GetLiveCount());
}
BENCHMARK(BM_SpawnCatchUp)->Unit(benchmark::kMicrosecond);

// The same ring walked with fixed values: the index arithmetic, the overwrite of the oldest
// and the clock step of a spawn, without drawing a single random number.
void BM_SpawnCatchUpBaseline(benchmark::State& state)
{
    FullRing ring;
    CParticle fixed;
    fixed.velocity = CVector3(0.0f, 1.0f, 0.0f);
    const int32_t capacity = ring.emitter.GetCapacity();
    const int64_t step = CGameTime::TicksFromSeconds(ring.particles.Life_time / float(capacity));
    for (auto _ : state)
    {
        CParticle* particles = ring.emitter.GetParticles();
        int32_t next = 0, oldest = 0;
        int64_t clock = 0;
        for (int32_t i = 0; i < capacity - 1; ++i)
        {
            fixed.birthTime = float(double(clock) / gCounterFrequency);
            particles[next] = fixed;
            next = (next + 1) % capacity;
            if (next == oldest)
                oldest = (oldest + 1) % capacity;
            clock += step;
        }
        benchmark::DoNotOptimize(particles);
        benchmark::DoNotOptimize(oldest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (capacity - 1));
}
BENCHMARK(BM_SpawnCatchUpBaseline)->Unit(benchmark::kMicrosecond);
} // namespace particlebench
