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
    gParticleDataPool.Configure(70000, 16);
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

// The same ring written with fixed values, the floor a spawn could reach.
void BM_SpawnCatchUpBaseline(benchmark::State& state)
{
    FullRing ring;
    CParticle fixed;
    fixed.velocity = CVector3(0.0f, 1.0f, 0.0f);
    for (auto _ : state)
    {
        CParticle* particles = ring.emitter.GetParticles();
        const int32_t capacity = ring.emitter.GetCapacity();
        for (int32_t i = 0; i < capacity - 1; ++i)
        {
            fixed.birthTime = float(i) * 0.001f;
            particles[i] = fixed;
        }
        benchmark::DoNotOptimize(particles);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (ring.emitter.GetCapacity() - 1));
}
BENCHMARK(BM_SpawnCatchUpBaseline)->Unit(benchmark::kMicrosecond);
} // namespace particlebench
