// Particle templates and emitters: capacity, node table and tiles, the spawn clock and its
// catch-up, spawn offsets, determinism, the ring across reallocation, and the "tplN" and
// "ps_1" chunks.
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"

#include "core/ByteOrder.h"
#include "core/GameTime.h"
#include "files/ChunkSaver.h"
#include "platform/CrtRandom.h"
#include "scene/BaseTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace particle_emitter_test
{
// Axis kind 3 puts the spawn offset at the constant centre on all three axes, so a template from
// here spawns at one exact point. Tests that need an edge or a random offset override the kinds
// afterwards. The same reference comes back, so the caller keeps ownership.
CParticleSystemTemplate& MakeTemplate(CParticleSystemTemplate& t)
{
    t.SetDefaults();
    t.Emitter_x_animation = t.Emitter_y_animation = t.Emitter_z_animation = 3;
    return t;
}

// A resolver that knows one template by its name.
class OneTemplateResolver : public IChunkObjectResolver
{
public:
    explicit OneTemplateResolver(CBaseTemplate* known) : m_known(known) {}
    int32_t IdOfObject(const CBaseObject*) const override { return -1; }
    CBaseObject* TargetOfHandle(const CObjectHandle&) const override { return nullptr; }
    // Saving turns the template pointer into this name and loading turns the name back through
    // FindTemplate, so both methods must use the same literal for a round trip to end at the same
    // object.
    const char* TemplateFileName(const CBaseTemplate* templ) const override
    {
        return templ == m_known ? "sparks.particles" : "";
    }
    CBaseTemplate* FindTemplate(const char* fileName) const override
    {
        return std::strcmp(fileName, "sparks.particles") == 0 ? m_known : nullptr;
    }

private:
    // Held as a plain pointer and not deleted here, so the template must outlive the resolver.
    CBaseTemplate* m_known;
};
} // namespace particle_emitter_test

using namespace particle_emitter_test;

TEST(ParticleSystemTemplateTest, CapacityFollowsRateTimesLifeWithinItsLimits)
{
    struct Case
    {
        float rate, life;
        bool hardware;
        int32_t capacity;
    };
    // The product of rate and life is raised to a whole number, one slot is added and the result
    // is capped at 16384: 10 x 10 gives 101, 0.5 x 3 = 1.5 gives 2 + 1 = 3, and 1000 x 100 hits
    // the cap. A rate or life that is zero, negative or NaN in these rows gives 0, and so does a
    // hardware system, which needs no ring on this side.
    const Case cases[] = {
        {10.0f, 10.0f, false, 101}, {16383.5f, 1.0f, false, 16384}, {1000.0f, 100.0f, false, 16384},
        {0.5f, 3.0f, false, 3},     {0.0f, 10.0f, false, 0},        {-5.0f, 10.0f, false, 0},
        {10.0f, -1.0f, false, 0},   {NAN, 10.0f, false, 0},         {10.0f, 10.0f, true, 0},
    };
    CParticleSystemTemplate t;
    MakeTemplate(t);
    for (const Case& c : cases)
    {
        t.Spawning_rate = c.rate;
        t.Life_time = c.life;
        EXPECT_EQ(CParticleEmitter::WantedCapacity(&t, c.hardware), c.capacity) << c.rate << " x " << c.life;
    }
    EXPECT_EQ(CParticleEmitter::WantedCapacity(nullptr, false), 0);
}

TEST(ParticleSystemTemplateTest, NodeTableAndTileCount)
{
    CParticleSystemTemplate t;
    MakeTemplate(t);
    t.Life_time = 4.0f;
    t.Start_size = 1.0f;
    t.End_size = 3.0f;
    // Node_0 is off and Node_1 on, so the table must close the gap: start, node 1, end, then an
    // unused entry. Time_1 is a fraction of the life, which makes 0.5 x 4 s = 2 s.
    t.Node_0 = 0;
    t.Node_1 = 1;
    t.Time_1 = 0.5f;
    t.Size_1 = 7.0f;
    t.RebuildDerivedState();
    const CParticleNode(&nodes)[4] = t.GetNodes();
    // The unused last entry lies at 5, past the life of 4, with size 0.
    const float times[4] = {0.0f, 2.0f, 4.0f, 5.0f};
    const float sizes[4] = {1.0f, 7.0f, 3.0f, 0.0f};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(nodes[i].time, times[i]) << i;
        EXPECT_FLOAT_EQ(nodes[i].size, sizes[i]) << i;
    }
    EXPECT_FLOAT_EQ(nodes[2].color[3], 0.0f) << "the end colour";

    struct TileCase
    {
        int32_t x, y, count, columns, rows;
    };
    // Columns and rows are each raised to at least 1, but the count comes from the values as
    // given: 0 x 3 has 1 column and 3 rows, yet counts 1 tile and not 3. A product of zero or less
    // also ends as 1, so the count is never 0 in these cases.
    const TileCase tiles[] = {{4, 2, 8, 4, 2}, {0, 3, 1, 1, 3}, {-2, 5, 1, 1, 5}, {3, 0, 1, 3, 1}};
    for (const TileCase& c : tiles)
    {
        t.Tiles_x = c.x;
        t.Tiles_y = c.y;
        t.RebuildDerivedState();
        EXPECT_EQ(t.GetTileCount(), c.count) << c.x << "x" << c.y;
        EXPECT_EQ(t.GetTileColumns(), c.columns);
        EXPECT_EQ(t.GetTileRows(), c.rows);
    }

    // The box is read straight from the template's fields, with no RebuildDerivedState after the
    // change. Its unscaled half size is 10 and the centre is subtracted: x runs from -10 - 2 = -12
    // to 10 - 2 = 8, while the y scale of 0.5 gives -5.
    const CBoundingBox box = [&]
    {
        t.BBox_center[0] = 2.0f;
        t.BBox_scale[1] = 0.5f;
        return t.GetDefaultBoundingBox();
    }();
    EXPECT_FLOAT_EQ(box.min.x, -12.0f);
    EXPECT_FLOAT_EQ(box.max.x, 8.0f);
    EXPECT_FLOAT_EQ(box.min.y, -5.0f);
    EXPECT_FLOAT_EQ(box.max.z, 10.0f);
}

class ParticleEmitterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MakeTemplate(t);
        t.Rand_velocity = 0.0f;
        // Start sizes the ring from the template, so fields that affect capacity must be set
        // before it or be followed by AllocateBuffer. It does not switch spawning on; the tests
        // call StartSpawning for that.
        emitter.Start(CGameTime(100.0), &t, nullptr);
    }

    CParticleSystemTemplate t;
    CParticleEmitter emitter;
};

TEST_F(ParticleEmitterTest, EachParticleMovesTheClockByLifeOverCapacity)
{
    // Rate 10 and life 10 s are the template's defaults here, and the step below and the counts in
    // later tests depend on them.
    ASSERT_EQ(emitter.GetCapacity(), 101);
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(100.5));
    emitter.Spawn(Matrix::IDENTITY);
    // 0.5 s at 10 per second: five particles, births 10/101 s apart.
    ASSERT_EQ(emitter.GetLiveCount(), 5);
    const double step = 10.0 / 101.0;
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NEAR(emitter.GetParticles()[i].birthTime, 100.0 + i * step, 1e-4) << i;
    // The clock ends at about 100.495, still before the current 100.5, and yet there is no sixth
    // particle. The number to spawn is settled from the elapsed time and the rate, not by stepping
    // the clock until it passes now.
    EXPECT_NEAR(emitter.GetNextSpawnTime().tonumber(), 100.0 + 5 * step, 1e-6);
}

TEST_F(ParticleEmitterTest, ALongPauseSpawnsCapacityLessOneAndSetsTheClockBack)
{
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(160.0));
    emitter.Spawn(Matrix::IDENTITY);
    // At 10 per second, 60 s would owe 600 particles. The ring of 101 holds at most 100, because
    // one slot stays free to tell a full ring from an empty one.
    EXPECT_EQ(emitter.GetLiveCount(), 100);
    // Set back to now - (capacity - 2) / rate, then 100 steps of 10/101 s.
    const double expected = 160.0 - 99.0 / 10.0 + 100.0 * 10.0 / 101.0;
    EXPECT_NEAR(emitter.GetNextSpawnTime().tonumber(), expected, 1e-6);
    EXPECT_NEAR(emitter.GetParticles()[0].birthTime, 160.0 - 9.9, 1e-4);
    // The next frame owes only what a frame owes.
    emitter.SetTime(CGameTime(160.1));
    // The clock stood at about 160.001, so roughly one particle is owed at 160.1 and not another
    // burst. The live count cannot rise above 100 whatever is added.
    emitter.Spawn(Matrix::IDENTITY);
    EXPECT_EQ(emitter.GetLiveCount(), 100) << "the ring is full: the oldest are overwritten";
}

TEST_F(ParticleEmitterTest, NothingSpawnsWithoutRateSwitchOrWhileNotYetDue)
{
    emitter.SetTime(CGameTime(101.0));
    emitter.Spawn(Matrix::IDENTITY);
    EXPECT_EQ(emitter.GetLiveCount(), 0) << "not spawning";
    // Each step from here lifts the previous obstacle and leaves a single one, so that a zero
    // count has one cause. With the time at 101 and the switch now on, only the start time of 102
    // holds spawning back.
    emitter.StartSpawning(CGameTime(102.0));
    emitter.Spawn(Matrix::IDENTITY);
    EXPECT_EQ(emitter.GetLiveCount(), 0) << "due only from 102";
    // At 110 the spawn is 8 s overdue, so the zero rate alone must stop it. The multiplier returns
    // to 1 before the last step, or it would hide what MAX_TIME does.
    emitter.SetSpawnRateMultiplier(0.0f);
    emitter.SetTime(CGameTime(110.0));
    emitter.Spawn(Matrix::IDENTITY);
    EXPECT_EQ(emitter.GetLiveCount(), 0) << "rate 0";
    emitter.SetSpawnRateMultiplier(1.0f);
    emitter.SetNextSpawnTime(CGameTime::MAX_TIME);
    emitter.Spawn(Matrix::IDENTITY);
    EXPECT_EQ(emitter.GetLiveCount(), 0) << "never due";
}

TEST_F(ParticleEmitterTest, ConstantCentreSpawnsAtTheOriginAndOffsetsFollowTheirKinds)
{
    // With this flag off the position comes from the axis kinds, so the zeros below are the result
    // of kind 3 and not of a forced centre.
    t.Start_in_center = 0;
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(101.0));
    emitter.Spawn(Matrix::IDENTITY);
    ASSERT_GT(emitter.GetLiveCount(), 0);
    for (int32_t i = 0; i < emitter.GetLiveCount(); ++i)
    {
        // The stored position is the place of birth. Movement is worked out from the age when
        // drawing, so exact zeros hold even for particles that are nearly a second old.
        const CVector3& p = emitter.GetParticles()[i].position;
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.z, 0.0f);
    }

    // Constant min and max on x, with the axis scale; the displacement is added.
    struct Case
    {
        int32_t kind;
        float x;
    };
    // Kind 1 is the minimum and kind 2 the maximum of a range of -10 to 10, which the scale of 0.5
    // turns into -5 and 5. On y the kind is still the centre, so only the displacement of 3 is
    // left.
    for (const Case& c : {Case{1, -5.0f}, Case{2, 5.0f}})
    {
        CParticleEmitter other;
        t.Emitter_x_animation = c.kind;
        t.Emitter_x_scale = 0.5f;
        t.Emitter_displacement[1] = 3.0f;
        other.Start(CGameTime(100.0), &t, nullptr);
        other.StartSpawning(CGameTime(100.0));
        other.SetTime(CGameTime(100.3));
        other.Spawn(Matrix::IDENTITY);
        ASSERT_GT(other.GetLiveCount(), 0);
        EXPECT_FLOAT_EQ(other.GetParticles()[0].position.x, c.x) << c.kind;
        EXPECT_FLOAT_EQ(other.GetParticles()[0].position.y, 3.0f);
    }
}

TEST_F(ParticleEmitterTest, TheSameSeedGivesTheSameParticles)
{
    t.Emitter_x_animation = 0;
    t.Rand_velocity = 2.0f;
    t.Circle_velocity = 1;
    t.Random_tile = 1;
    t.Tiles_x = 4;
    t.Tiles_y = 4;
    t.RebuildDerivedState();
    // Each run reseeds and uses a fresh emitter, so neither the generator nor an earlier ring can
    // carry over. Fields are copied out one by one, which keeps any padding in the struct out of
    // the comparison.
    auto run = [&]
    {
        platform::CrtSrand(1);
        CParticleEmitter e;
        e.Start(CGameTime(100.0), &t, nullptr);
        e.StartSpawning(CGameTime(100.0));
        e.SetTime(CGameTime(103.0));
        e.Spawn(Matrix::IDENTITY);
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; i < e.GetLiveCount(); ++i)
        {
            const CParticle& p = e.GetParticles()[i];
            const float values[10] = {p.birthTime,   p.position.x, p.position.y, p.position.z,
                                      p.velocity.x,  p.velocity.y, p.velocity.z, p.acceleration.x,
                                      p.acceleration.y, p.acceleration.z};
            const auto* raw = reinterpret_cast<const uint8_t*>(values);
            bytes.insert(bytes.end(), raw, raw + sizeof(values));
            bytes.insert(bytes.end(), {p.nodeCursor, p.tile, p.randomA, p.randomB});
        }
        return bytes;
    };
    const std::vector<uint8_t> first = run();
    // 3 s at 10 per second make 30 particles, each of ten 4-byte floats and four single bytes. The
    // check also keeps two empty runs from passing as equal.
    EXPECT_EQ(first.size(), 30u * 44u);
    EXPECT_EQ(first, run());
}

// Each newborn draws from the thread's one generator in turn, and a spawn leaves the
// generator just past its last draw: fixed velocities draw only the two random bytes, random
// offsets and velocities draw three more each first; the same for a line of particles.
TEST_F(ParticleEmitterTest, SpawnsDrawTheThreadSequenceAndLeaveItPastTheirDraws)
{
    struct Case
    {
        const char* what;
        int32_t offsetKind;
        float randomVelocity;
        // Draws each newborn makes before its two random bytes: three for a random offset plus
        // three for a random velocity give 6. A new draw in the spawn path changes these numbers
        // and every seeded sequence after it.
        int32_t drawsBefore;
        bool alongLine;
    };
    const Case cases[] = {
        {"fixed velocity", 3, 0.0f, 0, false},
        {"random offsets and velocity", 0, 2.0f, 6, false},
        {"a line with random velocity", 3, 2.0f, 3, true},
    };
    // The generator is the thread's: later tests find it as this one found it.
    const uint32_t saved = platform::ThreadCrtRandom().GetState();
    for (const Case& c : cases)
    {
        t.Start_in_center = c.offsetKind == 3 ? 1 : 0;
        t.Emitter_x_animation = t.Emitter_y_animation = t.Emitter_z_animation = c.offsetKind;
        t.Rand_velocity = c.randomVelocity;
        CParticleEmitter e;
        e.Start(CGameTime(100.0), &t, nullptr);
        platform::CrtSrand(7);
        if (c.alongLine)
        {
            // A line of 5.5 at spacing 1 has room for five whole steps, the same count as 0.5 s of
            // timed spawning, so one loop checks both paths.
            e.SpawnAlongLine(Matrix::IDENTITY, CVector3(0, 0, 0), CVector3(5.5f, 0, 0), 1.0f, 0.1f);
        }
        else
        {
            e.StartSpawning(CGameTime(100.0));
            e.SetTime(CGameTime(100.5));
            e.Spawn(Matrix::IDENTITY);
        }
        ASSERT_EQ(e.GetLiveCount(), 5) << c.what;
        // A second generator with the same seed replays the sequence beside the thread's own.
        platform::CrtRandom expected(7);
        for (int32_t i = 0; i < 5; ++i)
        {
            for (int32_t k = 0; k < c.drawsBefore; ++k)
                expected.Next();
            const CParticle& p = e.GetParticles()[i];
            EXPECT_EQ(p.randomA, uint8_t(expected.Next())) << c.what << " " << i;
            EXPECT_EQ(p.randomB, uint8_t(expected.Next())) << c.what << " " << i;
        }
        // The next value agrees only if the spawn took exactly the expected draws and left the
        // thread's generator advanced. Working on a copy without storing it back would fail here.
        EXPECT_EQ(platform::CrtRand(), expected.Next()) << c.what;
    }
    platform::CrtSrand(saved);
}

TEST_F(ParticleEmitterTest, ReallocationEmptiesTheRing)
{
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(107.0));
    emitter.Spawn(Matrix::IDENTITY);
    ASSERT_EQ(emitter.GetNext(), 70);
    // Shrinking below the ring's indices and growing both start empty and zeroed.
    for (float rate : {2.0f, 50.0f})
    {
        t.Spawning_rate = rate;
        emitter.AllocateBuffer(false);
        EXPECT_EQ(emitter.GetCapacity(), CParticleEmitter::WantedCapacity(&t, false));
        EXPECT_EQ(emitter.GetOldest(), 0);
        EXPECT_EQ(emitter.GetNext(), 0);
        EXPECT_EQ(emitter.GetParticles()[emitter.GetCapacity() - 1].birthTime, 0.0f);
    }
}

TEST_F(ParticleEmitterTest, SpawnAlongLineRefusesTinySpacingAndStopsAtAFullRing)
{
    emitter.SetTime(CGameTime(100.0));
    const CVector3 from(0.0f, 0.0f, 0.0f), to(10.0f, 0.0f, 0.0f);
    // NaN compares false with everything, so a plain "less than the minimum" test would let it
    // through. The 11 is refused for another reason: no whole step fits in a line of 10.
    for (float spacing : {0.0f, 1e-7f, -2.0f, NAN, 11.0f})
    {
        emitter.SpawnAlongLine(Matrix::IDENTITY, from, to, spacing, 0.0f);
        EXPECT_EQ(emitter.GetLiveCount(), 0) << spacing;
    }
    // A billion points are asked for and 100 fit. Unlike Spawn, which overwrites the oldest
    // particles, a line stops when the ring is full.
    emitter.SpawnAlongLine(Matrix::IDENTITY, from, CVector3(1e9f, 0.0f, 0.0f), 1.0f, 0.0f);
    EXPECT_EQ(emitter.GetLiveCount(), emitter.GetCapacity() - 1);
    EXPECT_EQ(emitter.GetOldest(), 0) << "nothing already held is overwritten";
}

TEST_F(ParticleEmitterTest, StateRecordRoundTripsAndRefusesForeignCapacities)
{
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(104.0));
    emitter.Spawn(Matrix::IDENTITY);
    emitter.SetLifeTimeMultiplier(0.5f);
    uint8_t record[CParticleEmitter::kStateRecordSize];
    emitter.StoreState(record);
    // These offsets pin the stored layout: capacity at 4, the spawning switch at 28, the ring's
    // next index at 36 (4 s x 10 = 40) and the lifetime multiplier at 204. Moving a field breaks
    // records already saved.
    EXPECT_EQ(GetLeI32(record + 4), 101);
    EXPECT_EQ(record[28], 1);
    EXPECT_EQ(GetLeI32(record + 36), 40);
    EXPECT_FLOAT_EQ(GetLeFloat(record + 204), 0.5f);

    CParticleEmitter loaded;
    // The record does not carry the template, so it has to be set first: the stored capacity is
    // checked against what the template asks for.
    loaded.SetTemplate(&t);
    ASSERT_TRUE(loaded.LoadState(record, "test"));
    EXPECT_EQ(loaded.GetCapacity(), 101);
    EXPECT_EQ(loaded.GetLiveCount(), 0) << "particle contents are not stored";
    uint8_t again[CParticleEmitter::kStateRecordSize];
    loaded.StoreState(again);
    // Byte for byte apart from the ring indices, which come back empty.
    PutLeI32(record + 32, 0);
    PutLeI32(record + 36, 0);
    EXPECT_EQ(std::memcmp(record, again, sizeof(record)), 0);

    // The values are a negative, one above the cap of 16384, one within the limits that differs
    // from this template's 101, and a huge one. A refused record must leave the emitter without a
    // buffer.
    for (int32_t capacity : {-1, 16385, 100, 0x7FFFFFFF})
    {
        PutLeI32(record + 4, capacity);
        CParticleEmitter refused;
        refused.SetTemplate(&t);
        EXPECT_FALSE(refused.LoadState(record, "test")) << capacity;
        EXPECT_EQ(refused.GetCapacity(), 0);
    }
}

TEST_F(ParticleEmitterTest, ChunksRoundTripThroughTheChunkFile)
{
    std::strcpy(t.Name, "sparks");
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(101.0));
    emitter.Spawn(Matrix::IDENTITY);
    OneTemplateResolver resolver(&t);
    // The resolver is global to ChunkSaver while this one lives on the stack, so the installed one
    // is put back once the last saver is done.
    const IChunkObjectResolver* installed = ChunkSaver::GetObjectResolver();
    ChunkSaver::SetObjectResolver(&resolver);
    std::vector<uint8_t> bytes;
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        emitter.SerializeWith(saver);
        ASSERT_TRUE(saver.Close());
    }
    CParticleEmitter loaded;
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        // No template is set beforehand: it comes from the "tplN" chunk, which has to precede
        // "ps_1" because the state's capacity is checked against it.
        loaded.SerializeWith(saver);
        saver.Close();
    }
    std::vector<uint8_t> second;
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, second));
        loaded.SerializeWith(saver);
        ASSERT_TRUE(saver.Close());
    }
    ChunkSaver::SetObjectResolver(installed);
    EXPECT_EQ(loaded.GetTemplate(), &t);
    EXPECT_EQ(loaded.GetCapacity(), 101);
    EXPECT_EQ(loaded.GetLiveCount(), 0);
    // "tplN" and "ps_1" (8 + 17 and 8 + 208 bytes); the ring indices come back empty.
    ASSERT_EQ(bytes.size(), second.size());
    // The 17 bytes are the 16 characters of "sparks.particles" and a terminating zero; each chunk
    // has 8 bytes of header.
    ASSERT_EQ(bytes.size(), 8u + 17u + 8u + 208u);
    const size_t state = 8 + 17 + 8;
    PutLeI32(bytes.data() + state + 32, 0);
    PutLeI32(bytes.data() + state + 36, 0);
    EXPECT_EQ(bytes, second);
}
