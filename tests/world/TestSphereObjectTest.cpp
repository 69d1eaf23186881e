// Test spheres: the ball of the first "Size" component with its strict surface, the soft
// edge along the radius, the squared radius kept by property updates and scaling, the
// editor drawing, and the "ts_1" chunk with its damaged forms.
#include "core/ConsoleLogCapture.h"
#include "files/ChunkSaver.h"
#include "scene/ObjectManager.h"
#include "scene/Scene.h"
#include "schemas/PropertySchemas.h"
#include "tests/effects/BillboardTestBench.h"
#include "tests/files/ChunkBytes.h"
#include "world/TestSphereObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace testsphereobjecttest
{
// Checks test spheres as geometry, as an editor drawing and as a saved chunk. The fixture builds a
// scene for each test, and its Sphere helper sets the sizes and runs the property update that
// derives the squared radius. The chunk tests pass bytes between Save and Load, while Payload cuts
// one record out of them for comparison.
std::vector<uint8_t> Save(CBaseObject& object)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    object.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());
    return bytes;
}

// Reads the bytes into an object that already exists and leaves references to other objects
// unresolved. ASSERT_TRUE needs a void function, so a failed open returns from here and the
// calling test goes on.
void Load(CBaseObject& object, std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    gChunkSaver.SetIdLimit(1000);
    object.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
}

// The payload of the first chunk with the tag.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& bytes, const char* tag)
{
    // A result at or past the end means that the tag is absent, and the payload is then empty.
    // Otherwise it starts 8 bytes on, after the four-byte tag and the four-byte size.
    const size_t at = chunkbytes::FindTag(bytes, tag);
    if (at >= bytes.size())
        return {};
    const int32_t size = chunkbytes::SizeAt(bytes, at);
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(at + 8),
                                bytes.begin() + std::ptrdiff_t(at + 8 + size_t(size)));
}
} // namespace testsphereobjecttest

using namespace testsphereobjecttest;

class TestSphereObjectTest : public ::testing::Test
{
protected:
    // The schemas are built before any object exists. The root object gives the manager the scene
    // that Sphere adds to, so the test stops here if there is none.
    void SetUp() override
    {
        BuildPropertySchemas();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        ASSERT_NE(m_manager->GetScene(), nullptr);
    }
    void TearDown() override { m_manager.reset(); }

    // The sizes are plain fields, so UpdateProperties must follow them or the squared radius would
    // keep its old value. The scene holds the sphere, and the caller does not delete it.
    CTestSphereObject* Sphere(float x, float y, float z)
    {
        auto* sphere = new CTestSphereObject();
        m_manager->GetScene()->AddChild(sphere);
        sphere->Size[0] = x;
        sphere->Size[1] = y;
        sphere->Size[2] = z;
        sphere->UpdateProperties();
        sphere->SetPosition(0.0f, 0.0f, 0.0f);
        return sphere;
    }

    std::unique_ptr<CObjectManager> m_manager;
};

// Only the first size counts. A radius of 4 takes in (0, 3.9, 0) although the second size is 1.
TEST_F(TestSphereObjectTest, TheBallOfTheFirstSizeHoldsPointsStrictlyInside)
{
    CTestSphereObject* sphere = Sphere(4.0f, 1.0f, 1.0f);
    EXPECT_EQ(sphere->GetType(), TYPE_TEST_BOX | TYPE_TEST_SPHERE);
    EXPECT_EQ(sphere->GetSquaredRadius(), 16.0f);
    // (2.4, 2.4, 2.4) has a squared length of 17.28, over 16, while (2.3, 2.3, 2.3) gives 15.87
    // and is inside. Points at exactly 4 are outside.
    const struct
    {
        CVector3 point;
        bool inside;
    } cases[] = {{CVector3(3, 0, 0), true},      {CVector3(0, 3.9f, 0), true}, {CVector3(4, 0, 0), false},
                 {CVector3(0, 0, -4), false},    {CVector3(0, 0, 0), true},    {CVector3(2.4f, 2.4f, 2.4f), false},
                 {CVector3(2.3f, 2.3f, 2.3f), true}};
    for (const auto& c : cases)
    {
        // One call takes a local point and the other a world point. The sphere is at the origin,
        // so both must agree.
        EXPECT_EQ(sphere->IsInsideOwnBox(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
        EXPECT_EQ(sphere->IsInside(c.point, true), c.inside) << "world " << c.point.x << " " << c.point.y;
    }
}

// The factor is the distance left to the surface divided by the edge width, held between 0 and 1.
// At distance 3 that is (4 - 3) / 2 = 0.5, and from 2 inwards it is 1.
TEST_F(TestSphereObjectTest, TheSoftEdgeFallsAlongTheRadius)
{
    CTestSphereObject* sphere = Sphere(4.0f, 1.0f, 1.0f);
    sphere->Soft_edge = 2.0f;
    const struct
    {
        float distance;
        float factor;
    } cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 0.5f}, {4.0f, 0.0f}, {6.0f, 0.0f}};
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(sphere->GetOwnBoxInsideFactor(CVector3(0, c.distance, 0)), c.factor) << c.distance;
        EXPECT_FLOAT_EQ(sphere->GetOwnBoxInsideFactor(CVector3(-c.distance, 0, 0)), c.factor) << c.distance;
    }
    // An edge at or below a millionth is a hard one: no division by it.
    for (float edge : {0.0f, 1e-7f, -2.0f})
    {
        sphere->Soft_edge = edge;
        // Just inside the surface the factor is a full 1 and on it 0, with no slope between, even
        // for a negative edge.
        EXPECT_EQ(sphere->GetOwnBoxInsideFactor(CVector3(3.99f, 0, 0)), 1.0f) << edge;
        EXPECT_EQ(sphere->GetOwnBoxInsideFactor(CVector3(4.0f, 0, 0)), 0.0f) << edge;
    }
}

TEST_F(TestSphereObjectTest, ScalingTakesTheFirstComponentForEverySize)
{
    CTestSphereObject* sphere = Sphere(4.0f, 1.0f, 1.0f);
    // The 2 and the 9 are dropped and 6 is used throughout. The squared radius becomes 36 without
    // a separate property update.
    sphere->SetScale(CVector3(6.0f, 2.0f, 9.0f));
    EXPECT_EQ(sphere->Size[0], 6.0f);
    EXPECT_EQ(sphere->Size[1], 6.0f);
    EXPECT_EQ(sphere->Size[2], 6.0f);
    EXPECT_EQ(sphere->GetSquaredRadius(), 36.0f);
    EXPECT_TRUE(sphere->IsInsideOwnBox(CVector3(5.9f, 0, 0)));

    // A sector box keeps its size, and its radius with it.
    sphere->Sector_box = 1;
    sphere->SetScale(CVector3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(sphere->Size[0], 6.0f);
    EXPECT_EQ(sphere->GetSquaredRadius(), 36.0f);
    sphere->Sector_box = 0;
}

TEST_F(TestSphereObjectTest, TheEditorDrawsAWireSphereOutsideTheGame)
{
    billboardtestbench::BillboardTestBench bench;
    bench.Start("sphere-draw");
    CTestSphereObject* sphere = Sphere(4.0f, 1.0f, 1.0f);
    // The game pass must add nothing to the capture, so the single object found after the next
    // call belongs to the editor pass.
    sphere->Render(RENDER_PASS_GAME, 0);
    EXPECT_TRUE(bench.capture.objects.empty());
    sphere->Render(1, 0);
    ASSERT_EQ(bench.capture.objects.size(), 1u) << "the sphere alone, no box corners";
    const billboardtestbench::CapturedObject& wire = bench.capture.objects[0];
    float reach = 0.0f;
    for (int32_t i = 0; i < wire.vertexCount; ++i)
    {
        // The bytes per vertex are the buffer size divided by the vertex count, so the test does
        // not depend on the vertex format beyond a position in the first 12 bytes.
        const size_t at = size_t(i) * size_t(wire.vertices.size() / size_t(wire.vertexCount));
        const float x = billboardtestbench::FloatAt(wire.vertices, at);
        const float y = billboardtestbench::FloatAt(wire.vertices, at + 4);
        const float z = billboardtestbench::FloatAt(wire.vertices, at + 8);
        // Keeps the distance of the farthest vertex from the centre, which is then compared with
        // the radius.
        reach = std::max(reach, std::sqrt(x * x + y * y + z * z));
    }
    EXPECT_NEAR(reach, 4.0f, 1e-3f) << "every line on the sphere of the radius";
    bench.capture.objects.clear();
    bench.Stop();
}

TEST_F(TestSphereObjectTest, TheSquaredRadiusRoundTripsInTs1)
{
    CTestSphereObject* sphere = Sphere(4.0f, 1.0f, 1.0f);
    std::vector<uint8_t> bytes = Save(*sphere);
    const std::vector<uint8_t> payload = Payload(bytes, "ts_1");
    ASSERT_EQ(payload.size(), size_t(CTestSphereObject::kRadiusChunkSize));
    EXPECT_EQ(payload[0], 0);
    EXPECT_EQ(payload[1], 0);
    EXPECT_EQ(payload[2], 0);
    float stored = 0.0f;
    // The payload is three zero bytes and then the float, 7 in all. At offset 3 the float is
    // unaligned, so it is copied out with memcpy.
    std::memcpy(&stored, payload.data() + 3, 4);
    EXPECT_EQ(stored, 16.0f);

    CTestSphereObject loaded;
    // The default size of 20 gives 400, which differs from the stored 16, so the value after
    // loading can come only from the bytes.
    ASSERT_EQ(loaded.GetSquaredRadius(), 400.0f) << "the default size";
    Load(loaded, bytes);
    EXPECT_EQ(loaded.GetSquaredRadius(), 16.0f);
    EXPECT_EQ(Payload(Save(loaded), "ts_1"), payload) << "byte for byte";
}

TEST_F(TestSphereObjectTest, ADamagedTs1IsSkippedWithALine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float negative = -4.0f;
    // Puts the value at offset 3 of a zeroed payload. The size has to be at least 7 for the float
    // to fit.
    auto record = [](float value, size_t size)
    {
        std::vector<uint8_t> payload(size, 0);
        std::memcpy(payload.data() + 3, &value, 4);
        return payload;
    };
    struct Case
    {
        std::vector<uint8_t> payload;
        const char* line;
    };
    // The 8-byte record holds a valid 9, so it is refused for its length alone. The last two have
    // the right length but a value that cannot be a square.
    const Case cases[] = {
        {record(9.0f, 8), "chunk ts_1 holds 8 bytes, 7 expected; skipped"},
        {{0, 0, 0, 0}, "chunk ts_1 holds 4 bytes, 7 expected; skipped"},
        {record(nan, 7), "chunk ts_1 holds no squared radius"},
        {record(negative, 7), "chunk ts_1 holds no squared radius"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "ts_1", int32_t(c.payload.size()),
                            const_cast<uint8_t*>(c.payload.data()));
        ASSERT_TRUE(gChunkSaver.Close());
        CTestSphereObject sphere;
        // Created before Load so that it catches the line written while reading.
        ConsoleLogCapture log;
        Load(sphere, bytes);
        EXPECT_NE(log.ReadLogBody().find(c.line), std::string::npos) << log.ReadLogBody();
        // Neither the wrong length nor the bad value may touch the radius, which keeps its default
        // of 400.
        EXPECT_EQ(sphere.GetSquaredRadius(), 400.0f) << c.line;
    }
}
