// Particle drawing, read from the pool objects it ends: fading lines without a texture,
// indexed quads with atlas cells with one, the lifetime multiplier, velocity damping,
// particles born in the future, the camera wrap box, the draw filter and a refused pool.
#include "../render/RecordingEngineCore.h"
#include "effects/ParticleEmitter.h"
#include "effects/ParticleSystemTemplate.h"

#include "core/ConsoleLogCapture.h"
#include "files/PropertyDescriptor.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "scene/DrawFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace particle_draw_test
{
struct CapturedObject
{
    int32_t format = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint8_t blendRow = 0;
};

class Capture : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        CapturedObject copy;
        copy.format = object.format;
        copy.vertices.assign(object.vertices, object.vertices + object.vertexBytes);
        copy.indices.assign(object.indices, object.indices + object.indexCount);
        copy.blendRow = object.material->blendRow;
        objects.push_back(std::move(copy));
    }
    std::vector<CapturedObject> objects;
};

float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

CVector3 PointAt(const std::vector<uint8_t>& bytes, size_t at)
{
    return CVector3(FloatAt(bytes, at), FloatAt(bytes, at + 4), FloatAt(bytes, at + 8));
}
} // namespace particle_draw_test

using namespace particle_draw_test;

class ParticleDrawTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        ASSERT_TRUE(gParticleDataPool.Configure(65536, 16));
        gParticleDataPool.SetSink(&capture);
        ClearRenderQueue();
        m_savedFilter = gDrawFilter;
        t.SetDefaults();
        t.Emitter_x_animation = t.Emitter_y_animation = t.Emitter_z_animation = 3;
        t.Rand_velocity = 0.0f;
        t.Gravity[1] = -0.25f;
        std::strcpy(t.Name, "Sparks");
    }
    void TearDown() override
    {
        gDrawFilter = m_savedFilter;
        ClearRenderQueue();
        gParticleDataPool.SetSink(nullptr);
        gParticleDataPool.Release();
        CTextProperty::FreeText(t.Texture);
    }

    // One particle born at 100 s, spawning switched off again.
    void SpawnOne()
    {
        t.RebuildDerivedState();
        emitter.Start(CGameTime(100.0), &t, nullptr);
        emitter.StartSpawning(CGameTime(100.0));
        emitter.SetTime(CGameTime(100.05));
        emitter.Spawn(Matrix::IDENTITY);
        emitter.StopSpawning();
        ASSERT_EQ(emitter.GetLiveCount(), 1);
    }
    void DrawAt(double seconds)
    {
        capture.objects.clear();
        emitter.SetTime(CGameTime(seconds));
        emitter.Draw(Matrix::IDENTITY, true, 1.0f);
    }
    void Texture()
    {
        CTextProperty::AssignText(t.Texture, "spark.tga");
    }
    // The centre of the quad of particle `index` in the last capture.
    CVector3 QuadCentre(int32_t index, int32_t stride = 24) const
    {
        const std::vector<uint8_t>& v = capture.objects.at(0).vertices;
        CVector3 sum(0.0f, 0.0f, 0.0f);
        for (int32_t corner = 0; corner < 4; ++corner)
            sum = sum + PointAt(v, size_t((index * 4 + corner) * stride));
        return sum * 0.25f;
    }

    RecordingEngineCore m_core;
    Capture capture;
    CParticleSystemTemplate t;
    CParticleEmitter emitter;

private:
    uint32_t m_savedFilter = 0;
};

TEST_F(ParticleDrawTest, WithoutATextureEachParticleIsAFadingLine)
{
    SpawnOne();
    DrawAt(102.0);
    ASSERT_EQ(capture.objects.size(), 1u);
    const CapturedObject& object = capture.objects[0];
    EXPECT_EQ(object.format, VERTEX_POSITION | VERTEX_COLOR);
    EXPECT_TRUE(object.indices.empty()) << "a line list asks the pool for no indices";
    ASSERT_EQ(object.vertices.size(), 2u * 16u);
    // Age 2: head = v a + g a^2 / 2 = (0, 1.5, 0); tail = head - size (v + g a) = (0, 1, 0).
    const CVector3 tail = PointAt(object.vertices, 0);
    const CVector3 head = PointAt(object.vertices, 16);
    EXPECT_NEAR(head.y, 1.5f, 1e-4f);
    EXPECT_NEAR(tail.y, 1.0f, 1e-4f);
    // Colour at 20% of the life: (0.2, 0.2, 0.2, 0.8), stored B, G, R, A; the tail clear.
    const uint8_t* tailColour = object.vertices.data() + 12;
    const uint8_t* headColour = object.vertices.data() + 28;
    EXPECT_EQ(headColour[0], 51);
    EXPECT_EQ(headColour[3], 204);
    EXPECT_EQ(tailColour[2], 51);
    EXPECT_EQ(tailColour[3], 0);
}

TEST_F(ParticleDrawTest, WithATextureEachParticleIsAnIndexedQuadOfItsAtlasCell)
{
    Texture();
    t.Face_camera = 0;
    t.Tiles_x = 2;
    t.Tiles_y = 2;
    t.RebuildDerivedState();
    emitter.Start(CGameTime(100.0), &t, nullptr);
    emitter.StartSpawning(CGameTime(100.0));
    emitter.SetTime(CGameTime(100.15));
    emitter.Spawn(Matrix::IDENTITY);
    emitter.StopSpawning();
    ASSERT_EQ(emitter.GetLiveCount(), 2);
    emitter.GetParticles()[1].tile = 3;
    DrawAt(101.0);
    ASSERT_EQ(capture.objects.size(), 1u);
    const CapturedObject& object = capture.objects[0];
    EXPECT_EQ(object.format, VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0);
    ASSERT_EQ(object.vertices.size(), 8u * 24u);
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    EXPECT_EQ(object.indices, expected);
    // Tile 0 and tile 3 (column 1, row 1) of a 2 x 2 atlas.
    const float uv[2][4][2] = {{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}},
                               {{0.5f, 0.5f}, {1.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}}};
    for (int32_t quad = 0; quad < 2; ++quad)
    {
        for (int32_t corner = 0; corner < 4; ++corner)
        {
            const size_t at = size_t((quad * 4 + corner) * 24 + 16);
            EXPECT_FLOAT_EQ(FloatAt(object.vertices, at), uv[quad][corner][0]) << quad << corner;
            EXPECT_FLOAT_EQ(FloatAt(object.vertices, at + 4), uv[quad][corner][1]) << quad << corner;
        }
    }
    // "None" faces the plane of Face_plane_u and _v: every corner lies at y of the centre.
    const CVector3 centre = QuadCentre(0);
    EXPECT_NEAR(PointAt(object.vertices, 0).y, centre.y, 1e-5f);
    EXPECT_GT((PointAt(object.vertices, 0) - centre).length(), 0.5f);
}

TEST_F(ParticleDrawTest, HalfTheLifetimeKillsAtHalfLifeAndRunsColoursTwiceAsFast)
{
    t.Spawning_rate = 1.0f;
    SpawnOne();
    emitter.SetLifeTimeMultiplier(0.5f);
    DrawAt(102.0);
    ASSERT_EQ(capture.objects.size(), 1u);
    const std::vector<uint8_t>& v = capture.objects[0].vertices;
    ASSERT_EQ(v.size(), 32u);
    // Colour at effective age 4 of 10 (0.4, alpha 0.6); position at the raw age 2.
    EXPECT_EQ(v[28], 102);
    EXPECT_EQ(v[31], 153);
    EXPECT_NEAR(PointAt(v, 16).y, 1.5f, 1e-4f);
    // Raw age 5 is the whole effective life: the particle dies at the oldest end.
    DrawAt(105.1);
    EXPECT_EQ(emitter.GetLiveCount(), 0);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_TRUE(capture.objects[0].vertices.empty());
    // With the ring empty the next draw has no work and asks the pool for nothing.
    DrawAt(105.2);
    EXPECT_TRUE(capture.objects.empty());
}

TEST_F(ParticleDrawTest, LargeDampingStopsTheVelocityWhileGravityActs)
{
    Texture();
    t.Gravity[1] = -1.0f;
    struct Case
    {
        float damping;
        float centreY;
    };
    // No damping: v a + g a^2 / 2 = 2 - 2 = 0; full damping: only gravity, -2.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{1e7f, -2.0f}})
    {
        t.Start_velocity_dumping = c.damping;
        SpawnOne();
        DrawAt(102.0);
        ASSERT_EQ(capture.objects.size(), 1u) << c.damping;
        EXPECT_NEAR(QuadCentre(0).y, c.centreY, 1e-3f) << c.damping;
    }
}

TEST_F(ParticleDrawTest, AParticleBornInTheFutureIsSkippedAndKept)
{
    Texture();
    SpawnOne();
    emitter.GetParticles()[0].birthTime = 105.0f;
    DrawAt(102.0);
    ASSERT_EQ(capture.objects.size(), 1u);
    EXPECT_TRUE(capture.objects[0].vertices.empty());
    EXPECT_EQ(emitter.GetLiveCount(), 1);
    DrawAt(106.0);
    EXPECT_EQ(capture.objects.at(0).vertices.size(), 4u * 24u);
}

TEST_F(ParticleDrawTest, TheCameraBoxWrapsOnlyItsPositiveAxes)
{
    Texture();
    t.Attached_to_camera = 1;
    t.Gravity[1] = 0.0f;
    t.Start_velocity[0] = 2.5f;
    t.Start_velocity[1] = 3.5f;
    t.Camera_clip_box[0] = 4.0f;
    t.Camera_clip_box[1] = 0.0f;
    t.Camera_clip_box[2] = 4.0f;
    SpawnOne();
    DrawAt(102.0);
    ASSERT_EQ(capture.objects.size(), 1u);
    // Without a camera the box is centred on the origin: x 5 wraps into -2..2 as 1, y 7
    // stays since its box size is 0.
    const CVector3 centre = QuadCentre(0);
    EXPECT_NEAR(centre.x, 1.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 7.0f, 1e-3f);
}

TEST_F(ParticleDrawTest, TheDrawFilterStopsSpawningAndDrawing)
{
    t.RebuildDerivedState();
    emitter.Start(CGameTime(100.0), &t, nullptr);
    emitter.StartSpawning(CGameTime(100.0));
    gDrawFilter |= CParticleEmitter::kDisableParticlesBit;
    DrawAt(101.0);
    EXPECT_TRUE(capture.objects.empty());
    EXPECT_EQ(emitter.GetLiveCount(), 0);
    gDrawFilter &= ~CParticleEmitter::kDisableParticlesBit;
    DrawAt(101.0);
    EXPECT_EQ(capture.objects.size(), 1u);
    EXPECT_EQ(emitter.GetLiveCount(), 10);
}

TEST_F(ParticleDrawTest, ARefusedPoolIsLoggedAndTheEmitterKeepsItsState)
{
    gParticleDataPool.SetSink(nullptr);
    gParticleDataPool.Release();
    ASSERT_TRUE(gParticleDataPool.Configure(64, 16));
    gParticleDataPool.SetSink(&capture);
    t.RebuildDerivedState();
    emitter.Start(CGameTime(100.0), &t, nullptr);
    emitter.StartSpawning(CGameTime(100.0));
    ConsoleLogCapture log;
    DrawAt(101.0);
    EXPECT_TRUE(capture.objects.empty());
    EXPECT_EQ(emitter.GetLiveCount(), 10) << "spawning ran before the pool was asked";
    EXPECT_TRUE(emitter.IsSpawning());
    const std::string text = log.ReadLogBody();
    EXPECT_NE(text.find("No buffer space for particle system: Sparks (101 particles)"), std::string::npos) << text;
}
