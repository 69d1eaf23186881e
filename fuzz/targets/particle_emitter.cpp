// Particle emitter chunks: "tplN" and "ps_1" read by an emitter as a savegame load does,
// then the emitter spawns and spawns along a line over the ring it came back with.
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/ParticleEmitter.h"
#include "files/ChunkSaver.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ParticleEmitterFuzz.h"

#include <vector>

namespace
{
fuzz::ParticleTemplateResolver* gResolver = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    static fuzz::ParticleTemplateResolver resolver;
    gResolver = &resolver;
    ChunkSaver::SetObjectResolver(gResolver);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    CParticleEmitter emitter;
    ChunkSaver saver;
    if (!saver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return 0;
    emitter.SerializeWith(saver);
    saver.Close();
    // Whatever was accepted must be a ring the emitter can work on.
    emitter.SetTime(emitter.GetCurrentTime() + 1.5f);
    emitter.Spawn(Matrix::IDENTITY);
    emitter.SpawnAlongLine(Matrix::IDENTITY, CVector3(0.0f, 0.0f, 0.0f), CVector3(30.0f, 0.0f, 0.0f), 0.5f, -0.1f);
    const CParticle* particles = emitter.GetParticles();
    float sum = 0.0f;
    for (int32_t i = emitter.GetOldest(); particles && i != emitter.GetNext(); i = (i + 1) % emitter.GetCapacity())
        sum += particles[i].birthTime;
    volatile float sink = sum;
    (void)sink;
    return 0;
}
