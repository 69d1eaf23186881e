// CParticleEmitter: the ring buffer, the spawn clock, the spawn offsets and start values of
// newborn particles, spawning along a line and the emitter's savegame chunks.
#include "effects/ParticleEmitter.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "files/RenderingFeel.h"
#include "platform/CrtRandom.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/Camera.h"
#include "scene/FixedChunk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// Half the emitter's width on an axis at scale 1: offsets then span -10 to 10.
constexpr float kOffsetRange = 10.0f;

// A uniform number in [-1, 1] from the shared run-time generator.
float SignedRandom(platform::CrtRandom& random)
{
    // A draw of 0 gives 1 and a draw of kCrtRandMax gives -1, so both ends can be reached.
    return 1.0f - 2.0f * float(random.Next()) / float(platform::kCrtRandMax);
}

float UnitRandom(platform::CrtRandom& random)
{
    return float(random.Next()) / float(platform::kCrtRandMax);
}

// Truncates toward zero; out-of-range values saturate and NaN gives 0, so no conversion
// is undefined.
int64_t TruncateToTicks(double value)
{
    // NaN is the one value unequal to itself; it has to be caught here because the range checks
    // below are false for it too.
    if (!(value == value))
        return 0;
    // The limit sits just under 2^63 (about 9.223e18), so whatever reaches the cast below fits an
    // int64_t.
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return int64_t(value);
}

// Row-vector transforms: points take the translation row, directions do not.
CVector3 TransformPoint(const CVector3& p, const Matrix& m)
{
    // The w of 1 is what brings in the translation row.
    return CVector3(m * Vector(p.x, p.y, p.z, 1.0f));
}

// In floats: the spawn loop turns every particle's velocity.
CVector3 TurnDirection(const CVector3& d, const Matrix& m)
{
    return CVector3(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                    d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                    d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
}

// Strict on each axis: a component equal to epsilon already fails. RandomVelocity uses it to spot
// a direction too short to normalize.
bool AllWithin(const CVector3& v, float epsilon)
{
    return std::fabs(v.x) < epsilon && std::fabs(v.y) < epsilon && std::fabs(v.z) < epsilon;
}

// Looks at the first three components only, the same ones Vector3Of takes; the fourth may hold
// anything.
bool AllZero(const float (&v)[4])
{
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// Writes 64 bytes row by row: element 6, for example, is m[1][2] and lands at byte 24. GetMatrix
// reads the same order, so the two must change together.
void PutMatrix(uint8_t* at, const Matrix& m)
{
    for (int32_t i = 0; i < 16; ++i)
        PutLeFloat(at + 4 * i, m.m[i / 4][i % 4]);
}

Matrix GetMatrix(const uint8_t* at)
{
    Matrix m;
    for (int32_t i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = GetLeFloat(at + 4 * i);
    return m;
}

// Gives 1 while no rendering settings exist, which leaves the spawn rate as it is.
float RenderingRateMultiplier()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering ? rendering->Particle_rate_multiplicator : 1.0f;
}
} // namespace

// --- Buffer and state --------------------------------------------------------------------------

int32_t CParticleEmitter::WantedCapacity(const CParticleSystemTemplate* particleTemplate, bool hardware)
{
    if (particleTemplate == nullptr || hardware)
        return 0;
    const double product = double(particleTemplate->Spawning_rate) * double(particleTemplate->Life_time);
    // Written as a negated comparison so that a NaN product also ends in 0.
    if (!(product > 0.0))
        return 0;
    // The extra slot stays free, because equal indices mean an empty ring: rate 20 and life 2 give
    // 41 slots for 40 particles. The minimum is taken in doubles, before the cast, so a huge
    // product cannot overflow the integer.
    return int32_t(std::min(std::ceil(product) + 1.0, double(kMaxCapacity)));
}

void CParticleEmitter::AllocateBuffer(bool hardware)
{
    const int32_t wanted = WantedCapacity(m_template, hardware);
    // A ring that already has the right size is kept with its particles and indices. A caller that
    // wants it empty must reset the indices itself, as Start does.
    if (wanted == m_capacity && (wanted == 0 || m_particles))
        return;
    m_particles.reset(wanted > 0 ? new CParticle[size_t(wanted)]() : nullptr);
    m_capacity = wanted;
    m_oldest = 0;
    m_next = 0;
}

void CParticleEmitter::FreeBuffer()
{
    m_particles.reset();
    m_capacity = 0;
    m_oldest = 0;
    m_next = 0;
}

int32_t CParticleEmitter::GetLiveCount() const
{
    if (m_capacity <= 0)
        return 0;
    // The capacity is added before the modulo because m_next may have wrapped below m_oldest: with
    // 41 slots, oldest 38 and next 3, (3 - 38 + 41) % 41 is 6.
    return (m_next - m_oldest + m_capacity) % m_capacity;
}

// Leaves m_spawning and the rate and life multipliers as they were, so an emitter that was not
// spawning still needs StartSpawning before Spawn produces anything.
void CParticleEmitter::Start(const CGameTime& time, const CParticleSystemTemplate* particleTemplate,
                             const CBaseObject* owner)
{
    m_camera = nullptr;
    m_template = particleTemplate;
    if (owner)
    {
        for (int32_t i = 0; i < 4; ++i)
            m_scale[i] = owner->Scale[i];
    }
    else
    {
        std::fill(std::begin(m_scale), std::end(m_scale), 1.0f);
    }
    // Spawn blends positions from this matrix to the current one, so with global physics the first
    // particles start at the owner's place and not in a streak from the origin.
    m_previousSpawnMatrix =
        owner && particleTemplate && particleTemplate->Global_physics ? owner->locationMatrix : Matrix::IDENTITY;
    m_rotationAngles[0] = m_rotationAngles[1] = m_rotationAngles[2] = 0.0f;
    m_rotationAngles[3] = 1.0f;
    m_nextSpawnTime = time;
    m_currentTime = time;
    // Reset here as well because AllocateBuffer returns early, without touching the indices, when
    // the size has not changed.
    m_oldest = 0;
    m_next = 0;
    AllocateBuffer(particleTemplate && particleTemplate->HasHardwareSet());
}

void CParticleEmitter::SetLocalFrame(const CBaseObject& owner)
{
    // Sets the matrix the next Spawn blends from; m_localFrame is not touched. After an owner with
    // global physics has been moved, this keeps particles from being strewn between the old place
    // and the new one.
    m_previousSpawnMatrix = m_template && m_template->Global_physics ? owner.locationMatrix : Matrix::IDENTITY;
}

void CParticleEmitter::StartSpawning(const CGameTime& time)
{
    m_spawning = true;
    // Moving the clock up to the given time drops the time spent stopped; otherwise the next Spawn
    // would count it as owed particles.
    m_nextSpawnTime = time;
}

// --- Camera ----------------------------------------------------------------------------------

CCamera* CParticleEmitter::ResolveCamera(CCamera* camera)
{
    return camera ? camera : gCurrentCamera;
}

CVector3 CParticleEmitter::CameraPoint(const CCamera* camera, float distance)
{
    if (camera == nullptr)
        return CVector3(0.0f, 0.0f, 0.0f);
    CVector3 eye;
    camera->GetViewPoint(eye);
    // The view matrix's third column is the viewing direction in world space.
    const Matrix& view = camera->GetModelView();
    CVector3 ahead(view.m[0][2], view.m[1][2], view.m[2][2]);
    // Unit length makes the distance count in world units.
    ahead.normalize();
    return eye + ahead * distance;
}

// --- Spawning ----------------------------------------------------------------------------------

float CParticleEmitter::EmitterOffset(int32_t kind, float cycleTime, float cycleOffset, float scale,
                                      platform::CrtRandom& random) const
{
    // One axis of the offset, at most one random draw per call. Kinds 1, 2 and 3 are the fixed low
    // end, high end and centre.
    switch (kind)
    {
    case 0:
        return kOffsetRange * scale * SignedRandom(random);
    case 1:
        return -kOffsetRange * scale;
    case 2:
        return kOffsetRange * scale;
    case 3:
        return 0.0f;
    case 4:
    {
        // The phase is kept in counter ticks, truncated at each step, as stored cycles
        // were tuned against.
        const double twoPi = 2.0 * std::numbers::pi;
        // The phase amounts to 2 pi x (time / cycleTime + cycleOffset). At 1 s with a cycle of 4 s
        // and no offset it is pi / 2, so the result is 10 x scale. It follows m_currentTime, not
        // the birth time, so the particles of one Spawn call share it.
        const int64_t turned = TruncateToTicks(twoPi * double(m_currentTime.GetTicks()));
        // A cycle time near zero would divide by zero, so the axis then stands still at the phase
        // of its offset.
        const int64_t cycled = std::fabs(cycleTime) > kNoRate ? TruncateToTicks(double(turned) / cycleTime) : 0;
        const int64_t shifted = TruncateToTicks(twoPi * cycleOffset * gCounterFrequency);
        const double phase = double(cycled + shifted) / gCounterFrequency;
        return kOffsetRange * scale * float(std::sin(phase));
    }
    case 5:
        return kOffsetRange * scale * SignedRandom(random) - (kOffsetRange - scale);
    case 6:
        return kOffsetRange * scale * SignedRandom(random) + (kOffsetRange - scale);
    // An unknown kind from the template behaves like kind 3, the centre.
    default:
        return 0.0f;
    }
}

CVector3 CParticleEmitter::EmitterOffsets(platform::CrtRandom& random) const
{
    const CParticleSystemTemplate& t = *m_template;
    return CVector3(EmitterOffset(t.Emitter_x_animation, t.Emitter_x_cycle_time, t.Emitter_x_cycle_offset,
                                  t.Emitter_x_scale * t.Emitter_scale, random),
                    EmitterOffset(t.Emitter_y_animation, t.Emitter_y_cycle_time, t.Emitter_y_cycle_offset,
                                  t.Emitter_y_scale * t.Emitter_scale, random),
                    EmitterOffset(t.Emitter_z_animation, t.Emitter_z_cycle_time, t.Emitter_z_cycle_offset,
                                  t.Emitter_z_scale * t.Emitter_scale, random));
}

// Computed once before a spawn loop, so that InitParticle does not repeat the matrix work for each
// particle. It holds for that one matrix only.
CParticleEmitter::NewbornMotion CParticleEmitter::MotionFrom(const Matrix& m) const
{
    const CParticleSystemTemplate& t = *m_template;
    NewbornMotion motion;
    // Local gravity turns with the emitter's frame, while Gravity is added unturned and keeps its
    // direction however the emitter stands.
    motion.acceleration = TurnDirection(Vector3Of(t.Local_gravity), m) + Vector3Of(t.Gravity);
    // Circle velocity rules out a shared velocity even with spreads of 0, since its direction and
    // speed are drawn per particle.
    motion.fixedVelocity = t.Rand_velocity == 0.0f && AllZero(t.Extra_rand_velocity) && !t.Circle_velocity;
    if (motion.fixedVelocity)
    {
        // The sum RandomVelocity forms with spreads of 0, so the result is the same.
        CVector3 velocity;
        for (int32_t axis = 0; axis < 3; ++axis)
            velocity[axis] = 0.0f + t.Start_velocity[axis] + 0.0f;
        motion.velocity = TurnDirection(velocity, m);
    }
    motion.reverse = t.Reverse_velocity_and_position != 0;
    motion.lifeTime = t.Life_time;
    motion.tiles = t.Random_tile ? uint32_t(t.GetTileCount()) : 0;
    return motion;
}

CVector3 CParticleEmitter::RandomVelocity(const Matrix& m, platform::CrtRandom& random) const
{
    const CParticleSystemTemplate& t = *m_template;
    // A spread of 0 draws no number: catching up a long pause stays cheap for systems
    // without random velocities.
    auto spread = [&random](float scale) { return scale != 0.0f ? scale * SignedRandom(random) : 0.0f; };
    CVector3 velocity;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // Drawn in a statement of its own because C++ leaves the order of operands in a sum open;
        // this fixes which draw goes to which spread.
        const float randomPart = spread(t.Rand_velocity);
        velocity[axis] = randomPart + t.Start_velocity[axis] + spread(t.Extra_rand_velocity[axis]);
    }
    if (t.Circle_velocity)
    {
        // A random point in the box spanned by Circle_vector, normalized below, gives the
        // direction; an axis whose component is 0 stays out of it.
        CVector3 direction;
        for (int32_t axis = 0; axis < 3; ++axis)
            direction[axis] = t.Circle_vector[axis] * SignedRandom(random);
        // A draw this close to zero has no usable direction, so the circle vector itself takes its
        // place before normalizing.
        if (AllWithin(direction, kNoRate))
            direction = Vector3Of(t.Circle_vector);
        direction.normalize();
        // The speed is uniform between the two limits: 2 and 5 with a draw of 0.5 give 3.5.
        velocity = velocity + direction * (t.Circle_min + (t.Circle_max - t.Circle_min) * UnitRandom(random));
    }
    return TurnDirection(velocity, m);
}

// The caller must have set the position already, because reversed motion shifts it. The birth time
// is the caller's job too.
inline void CParticleEmitter::InitParticle(CParticle& particle, const Matrix& m, const NewbornMotion& motion,
                                           platform::CrtRandom& random) const
{
    CVector3 velocity = motion.velocity;
    if (!motion.fixedVelocity)
    {
        // Drawn through a copy handed back after: the spawn loop's generator never has its
        // address taken, so it stays in a register.
        platform::CrtRandom drawing = random;
        velocity = RandomVelocity(m, drawing);
        random = drawing;
    }
    if (motion.reverse)
    {
        // The particle starts where its velocity would have carried it and flies back: at 3 units
        // per second and a life of 2 s it begins 6 units ahead with velocity -3. Acceleration is
        // neither counted in the shift nor negated.
        particle.position = particle.position + velocity * motion.lifeTime;
        velocity = -velocity;
    }
    particle.velocity = velocity;
    particle.acceleration = motion.acceleration;
    particle.nodeCursor = 0;
    // Without random tiles no number is drawn, and the test also keeps the modulo from dividing by
    // zero.
    particle.tile = motion.tiles > 0 ? uint8_t(uint32_t(random.Next()) % motion.tiles) : 0;
    // Only the low eight bits of each draw are kept.
    particle.randomA = uint8_t(random.Next());
    particle.randomB = uint8_t(random.Next());
}

// Call SetTime first: the number of particles follows from how far m_nextSpawnTime lags behind
// m_currentTime. The early returns for a stopped emitter or no rate change neither the clock nor
// the previous matrix.
void CParticleEmitter::Spawn(const Matrix& m)
{
    if (!m_spawning || m_template == nullptr || !m_particles || m_capacity <= 0)
        return;
    const CParticleSystemTemplate& t = *m_template;
    double rate = double(m_spawnRateMultiplier) * t.Spawning_rate;
    if (!(rate > kNoRate))
        return;
    // The rendering setting thins or thickens only large systems, judged by the template's own
    // values: 60 per second living 2 s make 120 and are affected, 20 per second make 40 and are
    // not.
    if (t.Life_time * t.Spawning_rate > 100.0f)
        rate *= RenderingRateMultiplier();
    // Tested again because the rendering multiplier may have brought the rate down to nothing.
    if (!(rate > kNoRate))
        return;

    const bool attached = t.Attached_to_camera != 0;
    const CVector3 cameraPoint = attached ? CameraPoint(ResolveCamera(m_camera), t.Camera_distance) : CVector3();

    // In doubles: a next spawn time of "never" must not overflow the tick difference.
    const int64_t owedTicks =
        TruncateToTicks((double(m_currentTime.GetTicks()) - double(m_nextSpawnTime.GetTicks())) * rate);
    // Owed ticks over the frequency are seconds times rate, so this is a particle count. Rounding
    // up means the smallest debt spawns one: 0.05 s at 30 per second is 1.5 and gives 2.
    int64_t count = int64_t(std::ceil(double(owedTicks) / gCounterFrequency));
    if (count <= 0)
    {
        // The frame is remembered even when nothing is due, so the next blend starts from the
        // latest position.
        m_previousSpawnMatrix = m;
        return;
    }
    // One slot must stay free, so more would overwrite particles of this same call. With 41 slots
    // and rate 20, 40 are spawned and the clock is set to 39 / 20 = 1.95 s before now, which drops
    // the older debt.
    if (count > m_capacity - 1)
    {
        count = m_capacity - 1;
        m_nextSpawnTime = m_currentTime - float(double(m_capacity - 2) / rate);
    }
    // Births in one call are spaced by the template's life over the slots: 2 s over 41 slots is
    // about 0.049 s.
    const int64_t stepTicks = CGameTime::TicksFromSeconds(t.Life_time / float(m_capacity));
    const CVector3 displacement = Vector3Of(t.Emitter_displacement);
    // Spawning at the centre places every particle on the same two points; only the blend
    // between this frame and the last changes.
    const bool centred = !attached && t.Start_in_center;
    const CVector3 centreNow = TransformPoint(displacement, m);
    const CVector3 centreBefore = TransformPoint(displacement, m_previousSpawnMatrix);
    const NewbornMotion motion = MotionFrom(m);
    // The thread's generator drawn through a copy kept in a register, handed back after the
    // loop: the same sequence without a store and reload of its state at every draw.
    platform::CrtRandom& threadRandom = platform::ThreadCrtRandom();
    platform::CrtRandom random = threadRandom;
    const double frequency = gCounterFrequency;
    // The ring indices and the clock in locals: the particles' byte fields may alias any
    // member, which would otherwise be stored and reloaded at every particle.
    CParticle* const ring = m_particles.get();
    const int32_t capacity = m_capacity;
    int32_t next = m_next;
    int32_t oldest = m_oldest;
    int64_t birthTicks = m_nextSpawnTime.GetTicks();
    for (int64_t i = 0; i < count; ++i)
    {
        // Runs from 0 to just under 1: four particles get 0, 0.25, 0.5 and 0.75. The earliest born
        // sits at the previous frame and later ones closer to the current one, so a moving emitter
        // leaves an even trail and not a clump per frame.
        const float f = float(i) / float(count);
        CParticle& particle = ring[next];
        if (centred)
        {
            particle.position = centreNow * f + centreBefore * (1.0f - f);
        }
        else
        {
            platform::CrtRandom drawing = random;
            const CVector3 offset = EmitterOffsets(drawing) + displacement;
            random = drawing;
            // Attached systems add the offset to the camera point in world axes, without m or any
            // blend; their velocity is still turned by m.
            particle.position = attached ? offset + cameraPoint
                                         : TransformPoint(offset, m) * f +
                                               TransformPoint(offset, m_previousSpawnMatrix) * (1.0f - f);
        }
        // Divided in double and narrowed last, so large tick counts lose no more precision than
        // the float itself costs.
        particle.birthTime = float(double(birthTicks) / frequency);
        InitParticle(particle, m, motion, random);
        if (++next == capacity)
            next = 0;
        // When the write index catches up with the oldest, that particle is given up, so a full
        // ring does not read as empty. With 5 slots, oldest 0 and next 4, writing slot 4 moves
        // next to 0 and oldest to 1, leaving 4 live.
        if (next == oldest && ++oldest == capacity)
            oldest = 0;
        birthTicks += stepTicks;
    }
    // Without handing the state back, the next user of the thread's generator would draw the same
    // numbers again.
    threadRandom = random;
    m_next = next;
    m_oldest = oldest;
    // The clock stays one step after the last birth rather than jumping to now, so the remainder
    // counts in the next call.
    m_nextSpawnTime.SetTicks(birthTicks);
    m_previousSpawnMatrix = m;
}

// Works whether or not the emitter is spawning, and leaves m_previousSpawnMatrix alone. Both end
// points are in the space of m, which is applied to each position.
void CParticleEmitter::SpawnAlongLine(const Matrix& m, const CVector3& from, const CVector3& to, float spacing,
                                      float timeStep)
{
    // A ring of one slot could hold nothing, since its only slot must stay free.
    if (m_template == nullptr || !m_particles || m_capacity <= 1 || !(spacing > kNoRate))
        return;
    const CVector3 segment = to - from;
    const float length = segment.length();
    CVector3 step = segment.normalized() * spacing;
    CVector3 start = from;
    // A negative step walks the line from its far end while the birth times still increase.
    if (timeStep < 0.0f)
    {
        start = to;
        step = -step;
        timeStep = -timeStep;
    }
    // Any debt of the regular spawn clock is discarded; births start at the current time.
    m_nextSpawnTime = m_currentTime;
    const NewbornMotion motion = MotionFrom(m);
    platform::CrtRandom& threadRandom = platform::ThreadCrtRandom();
    platform::CrtRandom random = threadRandom;
    // More than the ring holds would only overwrite itself; the cap keeps the count finite.
    const double wanted = std::floor(double(length) / spacing);
    // The far end gets no particle of its own: length 10 with spacing 3 gives three, at 0, 3 and
    // 6. A line shorter than the spacing gives none.
    const int64_t count = wanted > 0.0 ? int64_t(std::min(wanted, double(m_capacity))) : 0;
    for (int64_t i = 0; i < count; ++i)
    {
        // A full ring stops the line: the oldest particles are kept, and the ring never
        // wraps onto itself and reads as empty.
        if ((m_next + 1) % m_capacity == m_oldest)
            break;
        CParticle& particle = m_particles[size_t(m_next)];
        particle.position = TransformPoint(start + EmitterOffsets(random), m);
        particle.birthTime = float(m_nextSpawnTime.tonumber());
        InitParticle(particle, m, motion, random);
        m_next = (m_next + 1) % m_capacity;
        // Spacing 3 with a time step of 0.01 puts births 0.03 s apart. They run ahead of the
        // current time, so the line appears particle by particle, and the clock ends after the
        // last one.
        m_nextSpawnTime.Advance(spacing * timeStep);
        start = start + step;
    }
    threadRandom = random;
}

// --- Persistence -------------------------------------------------------------------------------

void CParticleEmitter::StoreState(uint8_t (&record)[kStateRecordSize]) const
{
    // Bytes 0 to 3, 8 to 11 and 29 to 31 are not written below; clearing keeps stray memory out of
    // the savegame.
    std::fill(std::begin(record), std::end(record), uint8_t(0));
    PutLeI32(record + 4, m_capacity);
    PutLe64(record + 12, uint64_t(m_nextSpawnTime.GetTicks()));
    PutLe64(record + 20, uint64_t(m_currentTime.GetTicks()));
    record[28] = m_spawning ? 1 : 0;
    // Both ring indices are written to the record, but LoadState does not read them because the
    // ring comes back empty.
    PutLeI32(record + 32, m_oldest);
    PutLeI32(record + 36, m_next);
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(record + 40 + 4 * i, m_scale[i]);
    // Each matrix takes 64 bytes, hence the offsets 56, 120 and 184.
    PutMatrix(record + 56, m_previousSpawnMatrix);
    PutMatrix(record + 120, m_localFrame);
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(record + 184 + 4 * i, m_rotationAngles[i]);
    PutLeFloat(record + 200, m_spawnRateMultiplier);
    PutLeFloat(record + 204, m_lifeTimeMultiplier);
}

// The template must be bound beforehand, since the expected capacity is worked out from it.
bool CParticleEmitter::LoadState(const uint8_t (&record)[kStateRecordSize], const char* ownerName)
{
    const int32_t capacity = GetLeI32(record + 4);
    const int32_t expected = WantedCapacity(m_template, m_template && m_template->HasHardwareSet());
    // Checked before any member is assigned, so a refused record leaves the emitter's state as it
    // was.
    if (capacity < 0 || capacity > kMaxCapacity || capacity != expected)
    {
        ConsolePrint(COLOR_RED, "Error - %s: particle state holds capacity %d, %d expected; not loaded\n",
                     ownerName ? ownerName : "particle system", capacity, expected);
        return false;
    }
    m_nextSpawnTime.SetTicks(int64_t(GetLe64(record + 12)));
    m_currentTime.SetTicks(int64_t(GetLe64(record + 20)));
    m_spawning = record[28] != 0;
    for (int32_t i = 0; i < 4; ++i)
        m_scale[i] = GetLeFloat(record + 40 + 4 * i);
    m_previousSpawnMatrix = GetMatrix(record + 56);
    m_localFrame = GetMatrix(record + 120);
    for (int32_t i = 0; i < 4; ++i)
        m_rotationAngles[i] = GetLeFloat(record + 184 + 4 * i);
    m_spawnRateMultiplier = GetLeFloat(record + 200);
    m_lifeTimeMultiplier = GetLeFloat(record + 204);
    // A pointer cannot be stored in the record; null makes Spawn use the current camera.
    m_camera = nullptr;
    // The particles themselves are not stored: a fresh buffer of the stored capacity with
    // an empty ring.
    FreeBuffer();
    // FreeBuffer has already set both indices to 0, so only the storage and its size remain to be
    // set.
    m_particles.reset(capacity > 0 ? new CParticle[size_t(capacity)]() : nullptr);
    m_capacity = capacity;
    return true;
}

// The order of the two chunks matters: when reading, LoadState compares the record with the
// template that "tplN" has just delivered.
void CParticleEmitter::SerializeWith(ChunkSaver& file)
{
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    CBaseTemplate* reference = const_cast<CParticleSystemTemplate*>(m_template);
    file.SerializeTemplateRef("tplN", &reference);
    // A reference to a template of another class becomes null; LoadState then expects capacity 0
    // and accepts no other.
    if (reading)
        m_template = dynamic_cast<const CParticleSystemTemplate*>(reference);
    uint8_t record[kStateRecordSize] = {};
    if (!reading)
        StoreState(record);
    // The same call serves both directions; the record is taken over only when reading and when
    // the chunk call reports success.
    if (SerializeFixedChunk(file, "ps_1", record, kStateRecordSize, "CParticleEmitter") && reading)
        LoadState(record, m_template ? m_template->Name : nullptr);
}

void CParticleEmitter::Serialize()
{
    SerializeWith(gChunkSaver);
}
