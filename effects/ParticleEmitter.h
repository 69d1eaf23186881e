// CParticleEmitter: the ring of particles one particle system owns, its spawn clock and
// what each newborn particle starts with. Particles keep only their birth record; drawing
// (ParticleEmitterDraw.cpp) ages, colours and kills them in closed form, so the emitter
// spawns from Draw and a system that is not drawn does not advance.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "mesh/LightSet.h"

#include <cstdint>
#include <memory>

class CBaseObject;
class CCamera;
class CParticleSystemTemplate;
class ChunkSaver;
namespace platform
{
class CrtRandom;
}

// One particle: when it was born (seconds of game time) and where and how it started.
struct CParticle
{
    float birthTime = 0.0f;
    CVector3 position;
    CVector3 velocity;
    CVector3 acceleration;
    // The node segment of the template's colour table it has reached.
    uint8_t nodeCursor = 0;
    uint8_t tile = 0;
    uint8_t randomA = 0;
    uint8_t randomB = 0;
};

class CParticleEmitter
{
public:
    // The most particles one ring holds.
    static constexpr int32_t kMaxCapacity = 16384;
    // Bytes of the "ps_1" record.
    static constexpr int32_t kStateRecordSize = 208;
    // Rates and spacings at or below this count as none.
    static constexpr float kNoRate = 1e-6f;
    // The bit of gDrawFilter that switches particle systems off (DISABLE_PARTICLES).
    static constexpr uint32_t kDisableParticlesBit = 4;
    static constexpr int32_t kDepthLessEqual = 4;
    static constexpr int32_t kDepthAlways = 8;

    // The first three components of a template vector.
    static CVector3 Vector3Of(const float (&v)[4]) { return CVector3(v[0], v[1], v[2]); }

    CParticleEmitter() = default;
    CParticleEmitter(const CParticleEmitter&) = delete;
    CParticleEmitter& operator=(const CParticleEmitter&) = delete;

    // The capacity a template asks for: ceil(Spawning_rate x Life_time) + 1, at most
    // kMaxCapacity; 0 without a template, for the hardware set or when rate x life is not
    // positive.
    static int32_t WantedCapacity(const CParticleSystemTemplate* particleTemplate, bool hardware);
    // Sizes the ring to WantedCapacity. A new buffer starts zeroed and the ring empty, so
    // no index ever points past the end or at stale bytes.
    void AllocateBuffer(bool hardware);
    void FreeBuffer();

    // Binds the template, takes the owner's scale as size multipliers (1 without an owner),
    // sets both clocks to time, empties the ring and sizes it.
    void Start(const CGameTime& time, const CParticleSystemTemplate* particleTemplate,
               const CBaseObject* owner);
    // The previous spawn frame: the owner's location with global physics, else identity.
    void SetLocalFrame(const CBaseObject& owner);
    void StartSpawning(const CGameTime& time);
    void StopSpawning() { m_spawning = false; }
    void SetTime(const CGameTime& time) { m_currentTime = time; }

    // Spawns what is due up to the current time from the frame m (see the .cpp); at most
    // capacity - 1 particles per call, the clock set back so a long pause cannot flood it.
    void Spawn(const Matrix& m);
    // One particle every `spacing` units from `from` to `to` (or back from `to` with a
    // negative time step), placed by m, births `spacing x |timeStep|` seconds apart. A
    // spacing at or below 1e-6 spawns nothing; a full ring stops it.
    void SpawnAlongLine(const Matrix& m, const CVector3& from, const CVector3& to, float spacing,
                        float timeStep);
    // Spawns, ages and writes the live particles into gParticleDataPool.
    void Draw(const Matrix& w, bool fog, float fade);

    // "tplN" (the template by name) and "ps_1" through gChunkSaver, both directions.
    void Serialize();
    void SerializeWith(ChunkSaver& file);
    // The "ps_1" record of the present state, and its reading. Reading refuses (false,
    // logged) a capacity outside 0..kMaxCapacity or other than the template's; the ring
    // always comes back empty, since particle contents are not stored.
    void StoreState(uint8_t (&record)[kStateRecordSize]) const;
    bool LoadState(const uint8_t (&record)[kStateRecordSize], const char* ownerName);

    // --- State ----------------------------------------------------------------------------
    const CParticleSystemTemplate* GetTemplate() const { return m_template; }
    void SetTemplate(const CParticleSystemTemplate* particleTemplate) { m_template = particleTemplate; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetOldest() const { return m_oldest; }
    int32_t GetNext() const { return m_next; }
    // Particles between the oldest and the next index.
    int32_t GetLiveCount() const;
    const CParticle* GetParticles() const { return m_particles.get(); }
    CParticle* GetParticles() { return m_particles.get(); }
    bool IsSpawning() const { return m_spawning; }
    const CGameTime& GetNextSpawnTime() const { return m_nextSpawnTime; }
    void SetNextSpawnTime(const CGameTime& time) { m_nextSpawnTime = time; }
    const CGameTime& GetCurrentTime() const { return m_currentTime; }
    const Matrix& GetPreviousSpawnMatrix() const { return m_previousSpawnMatrix; }
    const Matrix& GetLocalFrame() const { return m_localFrame; }
    float GetSpawnRateMultiplier() const { return m_spawnRateMultiplier; }
    void SetSpawnRateMultiplier(float multiplier) { m_spawnRateMultiplier = multiplier; }
    float GetLifeTimeMultiplier() const { return m_lifeTimeMultiplier; }
    void SetLifeTimeMultiplier(float multiplier) { m_lifeTimeMultiplier = multiplier; }
    float GetSizeMultiplier() const { return m_scale[0]; }
    int32_t GetTextureIndex() const { return m_textureIndex; }
    int32_t& TextureIndex() { return m_textureIndex; }
    CLightSet& GetLightSet() { return m_lights; }
    // Null: the current camera.
    void SetCamera(CCamera* camera) { m_camera = camera; }
    CCamera* GetCamera() const { return m_camera; }

    // The point attached systems follow: the camera position plus Camera_distance along
    // the unit direction to the camera's target; the origin without a camera.
    static CVector3 CameraPoint(const CCamera* camera, float distance);
    // The camera itself, else the current camera, else null.
    static CCamera* ResolveCamera(CCamera* camera);

private:
    // One axis of the spawn offset for an animation kind of the template.
    float EmitterOffset(int32_t kind, float cycleTime, float cycleOffset, float scale,
                        platform::CrtRandom& random) const;
    CVector3 EmitterOffsets(platform::CrtRandom& random) const;
    // What every particle spawned from the frame m starts with alike: its acceleration, and
    // its velocity when the template draws no random part of it.
    struct NewbornMotion
    {
        CVector3 acceleration;
        CVector3 velocity;
        bool fixedVelocity = false;
        bool reverse = false;
        float lifeTime = 0.0f;
        // The tiles a particle picks one of at random; 0 without Random_tile.
        uint32_t tiles = 0;
    };
    NewbornMotion MotionFrom(const Matrix& m) const;
    // The start velocity with its random spreads, turned into the frame m.
    CVector3 RandomVelocity(const Matrix& m, platform::CrtRandom& random) const;
    // Velocity, acceleration and random bytes of a newborn at its position, drawing from
    // `random` (the thread's generator, so the draws keep their order with the offsets').
    void InitParticle(CParticle& particle, const Matrix& m, const NewbornMotion& motion,
                      platform::CrtRandom& random) const;
    void DrawLines(const float fadeMultipliers[4]);
    void DrawQuads(const Matrix& drawMatrix, const float fadeMultipliers[4]);
    void SetUpMaterial(const Matrix& drawMatrix, bool fog, bool textured);
    // Age, colour and size of the particle at a ring index; false when it is not drawn:
    // born later than now (at the very moment too, unless bornNow), or dead, in which case
    // it leaves the ring when it is the oldest.
    bool EvaluateLiving(int32_t index, bool bornNow, const float fadeMultipliers[4], double& rawAge,
                        float colour[4], float& size);
    // Colour and size of a particle at effective age e, advancing its node cursor.
    void EvaluateNodes(CParticle& particle, float age, const float fadeMultipliers[4], float colour[4],
                       float& size) const;

    const CParticleSystemTemplate* m_template = nullptr;
    std::unique_ptr<CParticle[]> m_particles;
    CLightSet m_lights;
    int32_t m_textureIndex = 0;
    int32_t m_capacity = 0;
    CGameTime m_nextSpawnTime;
    CGameTime m_currentTime;
    bool m_spawning = false;
    int32_t m_oldest = 0;
    int32_t m_next = 0;
    // The size multiplier and three more values taken from the owner's scale.
    float m_scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Matrix m_previousSpawnMatrix = Matrix::IDENTITY;
    Matrix m_localFrame = Matrix::IDENTITY;
    float m_rotationAngles[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_spawnRateMultiplier = 1.0f;
    float m_lifeTimeMultiplier = 1.0f;
    CCamera* m_camera = nullptr;
};
