// CMeshDataPool: the clamps of Configure, what it allocates and reports, and Release.
#include "render/MeshDataPool.h"

#include <gtest/gtest.h>

TEST(MeshDataPoolTest, ConfigureClampsItsCounts)
{
    struct Case
    {
        int32_t vertices;
        int32_t objects;
        int32_t keptVertices;
        int32_t keptObjects;
    };
    const Case cases[] = {
        {10 * 1024, 150, 10 * 1024, 150},
        {4, 1, 4, 1},
        {3, 0, 4, 1},
        {0, -5, 4, 1},
        {-100000, 2000, 4, 2000},
        {100, 2001, 100, 2000},
        {100, 1 << 30, 100, 2000},
        {CMeshDataPool::kMaxVertices + 1, 10, CMeshDataPool::kMaxVertices, 10},
    };
    for (const Case& c : cases)
    {
        CMeshDataPool pool;
        ASSERT_TRUE(pool.Configure(c.vertices, c.objects)) << c.vertices << " " << c.objects;
        EXPECT_TRUE(pool.IsConfigured());
        EXPECT_EQ(pool.GetVertexCapacity(), c.keptVertices) << c.vertices;
        EXPECT_EQ(pool.GetIndexCapacity(), c.keptVertices) << c.vertices;
        EXPECT_EQ(pool.GetVertexByteCapacity(), c.keptVertices * 32) << c.vertices;
        EXPECT_EQ(pool.GetObjectCapacity(), c.keptObjects) << c.objects;
        EXPECT_EQ(pool.GetRangeCapacity(), 2 * c.keptObjects) << c.objects;
        EXPECT_EQ(pool.GetMatrixCapacity(), c.keptObjects) << c.objects;
        EXPECT_EQ(pool.GetAllocatedTotal(),
                  c.keptVertices * 32 + c.keptVertices * 52 + c.keptObjects * 464 + 248);
    }
}

TEST(MeshDataPoolTest, MatricesStartAsIdentity)
{
    CMeshDataPool pool;
    ASSERT_TRUE(pool.Configure(64, 3));
    for (int32_t i = 0; i < 3; ++i)
    {
        const float* matrix = pool.GetMatrix(i);
        ASSERT_NE(matrix, nullptr);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(matrix[k], k % 5 == 0 ? 1.0f : 0.0f) << i << " " << k;
    }
    EXPECT_EQ(pool.GetMatrix(3), nullptr);
    EXPECT_EQ(pool.GetMatrix(-1), nullptr);
}

TEST(MeshDataPoolTest, ReconfigureReplacesAndReleaseEmpties)
{
    CMeshDataPool pool;
    EXPECT_FALSE(pool.IsConfigured());
    EXPECT_EQ(pool.GetMatrix(0), nullptr);
    ASSERT_TRUE(pool.Configure(1024, 10));
    ASSERT_TRUE(pool.Configure(2048, 20));
    EXPECT_EQ(pool.GetVertexCapacity(), 2048);
    EXPECT_EQ(pool.GetObjectCapacity(), 20);

    pool.Release();
    EXPECT_FALSE(pool.IsConfigured());
    EXPECT_EQ(pool.GetVertexCapacity(), 0);
    EXPECT_EQ(pool.GetIndexCapacity(), 0);
    EXPECT_EQ(pool.GetObjectCapacity(), 0);
    EXPECT_EQ(pool.GetRangeCapacity(), 0);
    EXPECT_EQ(pool.GetMatrixCapacity(), 0);
    EXPECT_EQ(pool.GetVertexByteCapacity(), 0);
    EXPECT_EQ(pool.GetAllocatedTotal(), 0);
    EXPECT_EQ(pool.GetMatrix(0), nullptr);
    // Releasing twice is harmless.
    pool.Release();
    EXPECT_FALSE(pool.IsConfigured());
}

// --- Writing objects on the recording device ---------------------------------------------------

#include "RecordingEngineCore.h"
#include "core/BoundingBox.h"
#include "core/ConsoleLogCapture.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "render/WireBoxQueue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace meshdatapooltest
{
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

int32_t RangeCount(const CMaterial* material)
{
    int32_t n = 0;
    for (const CPrimitiveRange* range = material ? material->ranges : nullptr; range;
         range = range->GetNext())
        ++n;
    return n;
}
} // namespace meshdatapooltest

class MeshDataPoolWriteTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        ClearRenderQueue();
    }
    void TearDown() override
    {
        ClearRenderQueue();
        m_pool.Release();
        gMeshDataPool.Release();
    }

    std::vector<uint8_t> DeviceVertices(CMeshDataPool& pool)
    {
        return m_core.ReadBuffer(pool.GetVertexBuffer()->GetDeviceBuffer());
    }
    std::vector<uint16_t> DeviceIndices(CMeshDataPool& pool, int32_t first, int32_t n)
    {
        const std::vector<uint8_t> bytes = m_core.ReadBuffer(pool.GetIndexBuffer()->GetDeviceBuffer());
        std::vector<uint16_t> indices(static_cast<size_t>(n));
        std::memcpy(indices.data(), bytes.data() + first * 2, static_cast<size_t>(n) * 2);
        return indices;
    }

    RecordingEngineCore m_core;
    CMeshDataPool m_pool;
};

TEST_F(MeshDataPoolWriteTest, ConfigureReportsItsMemory)
{
    ConsoleLogCapture capture;
    ASSERT_TRUE(m_pool.Configure(2, 5000));
    EXPECT_EQ(m_pool.GetVertexCapacity(), 4);
    EXPECT_EQ(m_pool.GetObjectCapacity(), 2000);
    const int32_t total = 4 * 32 + 4 * 52 + 2000 * 464 + 248;
    EXPECT_NE(capture.ReadLog().find("Allocated memory for NRA effects: " + std::to_string(total) + " bytes"),
              std::string::npos);
    EXPECT_EQ(m_pool.GetDeviceMemory(), 4 * 32 + 4 * 2);
}

TEST_F(MeshDataPoolWriteTest, ObjectsStartOnAMultipleOfTheirStride)
{
    ASSERT_TRUE(m_pool.Configure(1024, 10));
    // Position and one texture set: 20 bytes.
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 5, 0));
    EXPECT_EQ(m_pool.GetCurrentMaterial()->rawLayout0, 0);
    for (int i = 0; i < 5; ++i)
    {
        m_pool.SetTexCoord(0, float(i), 0.5f);
        m_pool.AddPosition(float(i), 1.0f, 2.0f);
    }
    m_pool.EndObject(false);
    EXPECT_EQ(m_pool.GetVertexBytesUsed(), 100);
    // Position and normal: 24 bytes, so 20 bytes are skipped.
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION | VERTEX_NORMAL, 1, 0));
    CMaterial* second = m_pool.GetCurrentMaterial();
    EXPECT_EQ(second->rawLayout0, 120);
    m_pool.SetNormal(0.0f, 1.0f, 0.0f);
    m_pool.AddPosition(7.0f, 8.0f, 9.0f);
    m_pool.EndObject(false);
    EXPECT_EQ(m_pool.GetVertexBytesUsed(), 144);
    EXPECT_EQ(second->rawFormat0, VERTEX_POSITION | VERTEX_NORMAL);
    EXPECT_EQ(second->stream0, m_pool.GetVertexBuffer());

    // The bytes on the device: the first object's vertex 4, then the second at 120.
    const std::vector<uint8_t> bytes = DeviceVertices(m_pool);
    float first[5];
    std::memcpy(first, bytes.data() + 80, sizeof first);
    EXPECT_EQ(first[0], 4.0f);
    EXPECT_EQ(first[2], 2.0f);
    EXPECT_EQ(first[3], 4.0f);
    EXPECT_EQ(first[4], 0.5f);
    float placed[6];
    std::memcpy(placed, bytes.data() + 120, sizeof placed);
    EXPECT_EQ(placed[0], 7.0f);
    EXPECT_EQ(placed[4], 1.0f);
}

TEST_F(MeshDataPoolWriteTest, ColoursAreStoredBlueGreenRedAlpha)
{
    ASSERT_TRUE(m_pool.Configure(64, 4));
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION | VERTEX_COLOR, 1, 0));
    m_pool.SetColor(0x80112233u);
    m_pool.AddPosition(1.0f, 2.0f, 3.0f);
    m_pool.EndObject(false);
    const std::vector<uint8_t> bytes = DeviceVertices(m_pool);
    EXPECT_EQ(bytes[12], 0x33);
    EXPECT_EQ(bytes[13], 0x22);
    EXPECT_EQ(bytes[14], 0x11);
    EXPECT_EQ(bytes[15], 0x80);
}

TEST_F(MeshDataPoolWriteTest, ObjectCapacityFailsOnceAFrame)
{
    ConsoleLogCapture capture;
    ASSERT_TRUE(m_pool.Configure(64, 5000));
    for (int32_t i = 0; i < 2000; ++i)
    {
        ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 0, 0)) << i;
        m_pool.EndObject(false);
    }
    EXPECT_FALSE(m_pool.BeginObject(VERTEX_POSITION, 0, 0));
    EXPECT_FALSE(m_pool.IsPoolOk());
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(m_pool.BeginObject(VERTEX_POSITION, 0, 0));
    std::string log = capture.ReadLog();
    EXPECT_EQ(meshdatapooltest::CountOf(log, "Insufficient memory for Shaders in NRA effects."), 1u);
    EXPECT_EQ(meshdatapooltest::CountOf(log, "BeginObject failed"), 0u) << "one line a frame";

    m_pool.ResetFrame();
    EXPECT_TRUE(m_pool.IsPoolOk());
    EXPECT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 0, 0));
    m_pool.EndObject(false);
    EXPECT_EQ(m_pool.GetMaterialsUsed(), 1);
}

TEST_F(MeshDataPoolWriteTest, BufferSpaceFailuresAndWriteErrors)
{
    ConsoleLogCapture capture;
    ASSERT_TRUE(m_pool.Configure(4, 10));
    struct Case
    {
        int32_t vertices;
        int32_t indices;
        const char* message;
    };
    const Case cases[] = {
        // 11 x 12 bytes pass the 4 x 32 the pool holds.
        {11, 0, "BeginObject failed - no vertex buffer space"},
        {1, 5, "BeginObject failed - no index buffer space"},
    };
    for (const Case& c : cases)
    {
        m_pool.ResetFrame();
        EXPECT_FALSE(m_pool.BeginObject(VERTEX_POSITION, c.vertices, c.indices));
        EXPECT_NE(capture.ReadLog().find(c.message), std::string::npos) << c.message;
    }

    // A component the format lacks: reported once per object; the vertex still counts.
    m_pool.ResetFrame();
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 1, 0));
    m_pool.SetNormal(0, 1, 0);
    m_pool.SetTexCoord(0, 0, 0);
    m_pool.AddPosition(0, 0, 0);
    // More vertices than asked for: warned, still written.
    m_pool.AddPosition(1, 0, 0);
    m_pool.EndObject(false);
    std::string log = capture.ReadLog();
    EXPECT_EQ(meshdatapooltest::CountOf(log, "MeshDataPool error - incorrect data type"), 1u);
    EXPECT_EQ(meshdatapooltest::CountOf(log, "object is using more vertices than requested"), 1u);
    EXPECT_EQ(m_pool.GetVerticesUsed(), 2);

    // Running past the vertex bytes while writing (the request said 0).
    m_pool.ResetFrame();
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 0, 0));
    for (int i = 0; i < 20; ++i)
        m_pool.AddPosition(0, 0, 0);
    m_pool.EndObject(false);
    log = capture.ReadLog();
    EXPECT_EQ(meshdatapooltest::CountOf(log, "MeshDataPool warning - out of memory"), 1u);
    EXPECT_FALSE(m_pool.IsPoolOk());
    EXPECT_LE(m_pool.GetVerticesUsed(), 11);
}

TEST_F(MeshDataPoolWriteTest, IndexedRangeWithoutIndicesCountsFromZero)
{
    ASSERT_TRUE(m_pool.Configure(64, 4));
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 4, 4));
    ASSERT_TRUE(m_pool.BeginRange(PRIMITIVE_TRIANGLE_STRIP));
    for (int i = 0; i < 4; ++i)
        m_pool.AddPosition(float(i), 0, 0);
    m_pool.EndIndexedRange();
    CMaterial* material = m_pool.GetCurrentMaterial();
    m_pool.EndObject(false);
    ASSERT_NE(material->ranges, nullptr);
    EXPECT_EQ(material->ranges->GetElementCount(), 4);
    EXPECT_EQ(material->ranges->GetVertexCount(), 4);
    EXPECT_EQ(DeviceIndices(m_pool, 0, 4), (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(GetRenderQueueLength(), 1) << "EndObject queues an object with ranges";

    // A non-indexed range draws from its first vertex relative to the object.
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 6, 0));
    m_pool.AddPosition(0, 0, 0);
    m_pool.AddPosition(0, 0, 0);
    ASSERT_TRUE(m_pool.BeginRange(PRIMITIVE_LINE_LIST));
    for (int i = 0; i < 4; ++i)
        m_pool.AddPosition(0, 0, 0);
    m_pool.EndRange(0);
    material = m_pool.GetCurrentMaterial();
    m_pool.EndObject(false);
    EXPECT_EQ(material->ranges->GetIndexBuffer(), nullptr);
    EXPECT_EQ(material->ranges->GetFirst(), 2);
    EXPECT_EQ(material->ranges->GetElementCount(), 4);
    EXPECT_EQ(material->ranges->GetVertexCount(), 6);
}

TEST_F(MeshDataPoolWriteTest, IndexListsLargerThanTheStagingArriveWhole)
{
    constexpr int32_t kCount = 20000;
    ASSERT_TRUE(m_pool.Configure(kCount, 4));
    std::vector<uint16_t> indices(kCount);
    for (int32_t i = 0; i < kCount; ++i)
        indices[i] = uint16_t(i % 7);
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 7, kCount));
    ASSERT_TRUE(m_pool.BeginRange(PRIMITIVE_LINE_LIST));
    for (int i = 0; i < 7; ++i)
        m_pool.AddPosition(0, 0, 0);
    m_pool.AddIndices(indices.data(), 100, 0);
    m_pool.AddIndices(indices.data() + 100, kCount - 100, 0);
    m_pool.EndIndexedRange();
    CMaterial* material = m_pool.GetCurrentMaterial();
    m_pool.EndObject(false);
    EXPECT_EQ(material->ranges->GetElementCount(), kCount);
    EXPECT_EQ(DeviceIndices(m_pool, 0, kCount), indices);

    // More than the index capacity left: cut to what fits.
    m_pool.ResetFrame();
    ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 1, 10));
    ASSERT_TRUE(m_pool.BeginRange(PRIMITIVE_POINT_LIST));
    m_pool.AddPosition(0, 0, 0);
    std::vector<uint16_t> many(kCount + 50, 0);
    m_pool.AddIndices(many.data(), kCount + 50, 0);
    m_pool.EndIndexedRange();
    EXPECT_EQ(m_pool.GetIndicesCommitted(), kCount);
    m_pool.EndObject(false);
}

// Keeps a copy of every object the pool ends.
class CopyingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        vertices.emplace_back(object.vertices, object.vertices + object.vertexBytes);
        indices.emplace_back(object.indices, object.indices + object.indexCount);
    }
    std::vector<std::vector<uint8_t>> vertices;
    std::vector<std::vector<uint16_t>> indices;
};

TEST_F(MeshDataPoolWriteTest, VertexBlocksOfAnySizeArriveWholeAndInOrder)
{
    // Position and colour: 16 bytes a vertex. The staging holds 4,096 of them.
    constexpr int32_t kFormat = VERTEX_POSITION | VERTEX_COLOR;
    constexpr int32_t kStride = 16;
    constexpr int32_t kStagingVertices = CMeshDataPool::kVertexStagingBytes / kStride;
    struct Case
    {
        const char* name;
        // Vertices in the order written: single positions, then blocks of these sizes.
        int32_t singles;
        std::vector<int32_t> blocks;
        int32_t indexOffset;
    };
    const Case cases[] = {
        {"one block of the staging's size", 0, {kStagingVertices}, 0},
        {"one block just past the staging", 0, {kStagingVertices + 2}, 0},
        {"single vertices waiting before a large block", 3, {2 * kStagingVertices + 5, 7}, 0},
        {"small blocks filling the staging and one past it", 0, {kStagingVertices - 1, 3, 10}, 5},
    };
    for (const Case& c : cases)
    {
        CopyingSink sink;
        CMeshDataPool pool;
        ASSERT_TRUE(pool.Configure(4 * kStagingVertices, 4));
        pool.SetSink(&sink);
        int32_t total = c.singles;
        for (int32_t n : c.blocks)
            total += n;
        // A first object of 20-byte vertices leaves the second's start to be aligned.
        ASSERT_TRUE(pool.BeginObject(VERTEX_POSITION | VERTEX_TEXCOORD0, 1, 0));
        pool.AddPosition(1.0f, 2.0f, 3.0f);
        pool.EndObject(false);
        ASSERT_TRUE(pool.BeginObject(kFormat, total, 4)) << c.name;
        ASSERT_TRUE(pool.BeginRange(PRIMITIVE_TRIANGLE_LIST));
        std::vector<uint8_t> expected;
        float next = 0.0f;
        auto vertex = [&](float* out)
        {
            out[0] = next;
            out[1] = -next;
            out[2] = 0.5f;
            const uint32_t colour = 0xFF000000u | uint32_t(next);
            std::memcpy(&out[3], &colour, 4);
            next += 1.0f;
        };
        for (int32_t i = 0; i < c.singles; ++i)
        {
            float v[4];
            vertex(v);
            uint32_t colour;
            std::memcpy(&colour, &v[3], 4);
            pool.SetColor(colour);
            pool.AddPosition(v[0], v[1], v[2]);
            expected.insert(expected.end(), reinterpret_cast<uint8_t*>(v),
                            reinterpret_cast<uint8_t*>(v) + kStride);
        }
        for (int32_t n : c.blocks)
        {
            std::vector<float> block(size_t(n) * 4);
            for (int32_t i = 0; i < n; ++i)
                vertex(&block[size_t(i) * 4]);
            pool.AddVertices(block.data(), kStride, n);
            const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
            expected.insert(expected.end(), bytes, bytes + size_t(n) * kStride);
        }
        const uint16_t indices[4] = {0, 1, 2, 65535};
        pool.AddIndices(indices, 4, c.indexOffset);
        pool.EndIndexedRange();
        CMaterial* material = pool.GetCurrentMaterial();
        pool.EndObject(false);

        EXPECT_EQ(pool.GetVerticesUsed(), total + 1) << c.name;
        ASSERT_EQ(sink.vertices.size(), 2u) << c.name;
        EXPECT_TRUE(sink.vertices[1] == expected) << c.name;
        const std::vector<uint16_t> shifted = {uint16_t(c.indexOffset), uint16_t(1 + c.indexOffset),
                                               uint16_t(2 + c.indexOffset), uint16_t(65535 + c.indexOffset)};
        EXPECT_EQ(sink.indices[1], shifted) << c.name;
        // On the device the object starts where its material says, after the aligned gap.
        ASSERT_EQ(material->rawLayout0, 32) << c.name;
        const std::vector<uint8_t> device = DeviceVertices(pool);
        ASSERT_GE(device.size(), size_t(32) + expected.size()) << c.name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), device.begin() + 32)) << c.name;
        EXPECT_EQ(DeviceIndices(pool, 0, 4), shifted) << c.name;
        pool.SetSink(nullptr);
        pool.Release();
    }
}

TEST_F(MeshDataPoolWriteTest, VerticesWrittenInTheStagingArriveAsCopiedOnes)
{
    // Blocks written in place through StagingRoom, beside copied ones, arrive whole and in
    // order, a block that would not follow what waits included; a block larger than the
    // staging, and any block while no object is open, get no room.
    constexpr int32_t kFormat = VERTEX_POSITION | VERTEX_COLOR;
    constexpr int32_t kStride = 16;
    constexpr int32_t kStagingVertices = CMeshDataPool::kVertexStagingBytes / kStride;
    CopyingSink sink;
    CMeshDataPool pool;
    ASSERT_TRUE(pool.Configure(4 * kStagingVertices, 4));
    pool.SetSink(&sink);
    EXPECT_EQ(pool.StagingRoom(kStride, 1), nullptr);
    const int32_t blocks[] = {3, kStagingVertices - 2, 5, kStagingVertices};
    int32_t total = 0;
    for (int32_t n : blocks)
        total += n;
    ASSERT_TRUE(pool.BeginObject(kFormat, total, 1));
    ASSERT_TRUE(pool.BeginRange(PRIMITIVE_POINT_LIST));
    EXPECT_EQ(pool.StagingRoom(kStride, kStagingVertices + 1), nullptr);
    EXPECT_EQ(pool.StagingRoom(0, 1), nullptr);
    std::vector<uint8_t> expected;
    float next = 0.0f;
    for (size_t b = 0; b < std::size(blocks); ++b)
    {
        const int32_t n = blocks[b];
        std::vector<float> block(size_t(n) * 4);
        for (float& value : block)
            value = next++;
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
        expected.insert(expected.end(), bytes, bytes + block.size() * 4);
        if (b % 2 == 0)
        {
            pool.AddVertices(block.data(), kStride, n);
            continue;
        }
        void* room = pool.StagingRoom(kStride, n);
        ASSERT_NE(room, nullptr) << b;
        std::memcpy(room, block.data(), block.size() * 4);
        pool.AddVertices(room, kStride, n);
    }
    const uint16_t index = 0;
    pool.AddIndices(&index, 1, 0);
    pool.EndIndexedRange();
    pool.EndObject(false);
    EXPECT_EQ(pool.GetVerticesUsed(), total);
    ASSERT_EQ(sink.vertices.size(), 1u);
    EXPECT_TRUE(sink.vertices[0] == expected);
    EXPECT_EQ(pool.StagingRoom(kStride, 1), nullptr);
    pool.SetSink(nullptr);
    pool.Release();
}

TEST_F(MeshDataPoolWriteTest, EmittersWriteTheirShapes)
{
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 50));
    const Vector colour(1.0f, 0.5f, 0.25f, 1.0f);
    struct Case
    {
        const char* name;
        void (*draw)(const Vector& colour);
        int32_t vertices;
        int32_t indices;
        int32_t ranges;
    };
    const Case cases[] = {
        {"wire box",
         [](const Vector& c)
         {
             CMeshDataPool::DrawWireBox(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 2, 3)), c,
                                        Matrix::IDENTITY, 2.0f);
         },
         8, 24, 1},
        {"wire box corners",
         [](const Vector& c) {
             CMeshDataPool::DrawWireBoxCorners(CVector3(0, 0, 0), CVector3(1, 1, 1), c, Matrix::IDENTITY,
                                               1.0f);
         },
         8, 24, 1},
        {"solid box",
         [](const Vector& c) {
             CMeshDataPool::DrawSolidBox(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 1, 1)), c,
                                         Matrix::IDENTITY);
         },
         8, 36, 1},
        {"axis cross", [](const Vector& c) { CMeshDataPool::DrawAxisCross(1.0f, c, Matrix::IDENTITY); }, 6, 0,
         1},
        {"tiny axis cross", [](const Vector& c) { CMeshDataPool::DrawAxisCross(0.05f, c, Matrix::IDENTITY); },
         0, 0, 0},
        {"wire sphere",
         [](const Vector& c) { CMeshDataPool::DrawWireSphere(1.0f, c, Matrix::IDENTITY, 2, 3); }, 165, 165,
         5},
        {"tiny wire sphere",
         [](const Vector& c) { CMeshDataPool::DrawWireSphere(0.05f, c, Matrix::IDENTITY, 2, 3); }, 0, 0, 0},
        {"spot cone",
         [](const Vector& c) { CMeshDataPool::DrawSpotCone(1.0f, 10.0f, 30.0f, c, Matrix::IDENTITY); }, 157,
         164, 6},
        {"axes", [](const Vector&) { CMeshDataPool::DrawAxes(Matrix::IDENTITY, 2.0f); }, 12, 18, 1},
        {"vector spike",
         [](const Vector& c) { CMeshDataPool::DrawVectorSpike(Matrix::IDENTITY, CVector3(0, 5, 0), c); }, 6,
         9, 1},
        {"camera icon", [](const Vector& c) { CMeshDataPool::DrawCameraIcon(c, Matrix::IDENTITY); }, 46, 49,
         7},
        {"flag icon", [](const Vector& c) { CMeshDataPool::DrawFlagIcon(c, Matrix::IDENTITY); }, 15, 18, 3},
        {"grid", [](const Vector& c) { CMeshDataPool::DrawGrid(c, Matrix::IDENTITY, 1.0f, 2.0f, 2); }, 12, 0,
         1},
    };
    for (const Case& c : cases)
    {
        gMeshDataPool.ResetFrame();
        ClearRenderQueue();
        c.draw(colour);
        EXPECT_EQ(gMeshDataPool.GetVerticesUsed(), c.vertices) << c.name;
        EXPECT_EQ(gMeshDataPool.GetIndicesCommitted(), c.indices) << c.name;
        EXPECT_EQ(GetRenderQueueLength(), c.vertices > 0 ? 1 : 0) << c.name;
        CMaterial* material = gMeshDataPool.GetMaterial(0);
        EXPECT_EQ(meshdatapooltest::RangeCount(c.vertices > 0 ? material : nullptr), c.ranges) << c.name;
        if (c.vertices > 0 && c.draw != cases[8].draw)
        {
            EXPECT_EQ(material->parameters.vectors[0][1], 0.5f) << c.name;
        }
    }
    // The flag's material is bounded by its last vertex.
    gMeshDataPool.ResetFrame();
    CMeshDataPool::DrawFlagIcon(colour, Matrix::IDENTITY);
    const CMaterial* flag = gMeshDataPool.GetMaterial(0);
    EXPECT_EQ(flag->bounds.min.y, 10.0f);
    EXPECT_EQ(flag->bounds.max.y, 10.0f);
    // The wire box takes the size as its point size and its corners in order.
    gMeshDataPool.ResetFrame();
    CMeshDataPool::DrawWireBox(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 2, 3)), colour, Matrix::IDENTITY,
                               2.0f);
    EXPECT_EQ(gMeshDataPool.GetMaterial(0)->pointSize, 2.0f);
    const std::vector<uint8_t> bytes = DeviceVertices(gMeshDataPool);
    float corner[3];
    std::memcpy(corner, bytes.data() + 2 * 12, sizeof corner);
    EXPECT_EQ(corner[0], 1.0f);
    EXPECT_EQ(corner[1], 0.0f);
    EXPECT_EQ(corner[2], 3.0f);
    EXPECT_EQ(DeviceIndices(gMeshDataPool, 0, 6), (std::vector<uint16_t>{0, 1, 1, 2, 2, 3}));
}

TEST_F(MeshDataPoolWriteTest, QueuedObjectsDrawFromTheirOffset)
{
    ASSERT_TRUE(gMeshDataPool.Configure(1024, 10));
    ResetFrameRenderPools(false);
    ASSERT_EQ(BeginScene(), 0);
    // An object that leaves the next one at byte 8 x 12 = 96.
    CMeshDataPool::DrawWireBox(CBoundingBox(CVector3(0, 0, 0), CVector3(1, 1, 1)), Vector(1, 1, 1, 1),
                               Matrix::IDENTITY, 1.0f);
    CMeshDataPool::DrawAxisCross(2.0f, Vector(1, 1, 1, 1), Matrix::IDENTITY);
    m_core.ClearCalls();
    FlushRenderQueue(false, false);
    EndScene();
    EXPECT_EQ(m_core.CallsStartingWith("DrawIndexedPrimitive(2, 0, 0, 8, 0, 12)").size(), 1u);
    EXPECT_EQ(m_core.CallsStartingWith("DrawPrimitive(2, 0, 3)").size(), 1u);
    EXPECT_EQ(m_core.CallsStartingWith("SetStreamSource(0, buffer, 96, 12)").size(), 1u);

    // The frame reset empties the pool and the record of wire boxes.
    EXPECT_FALSE(GetQueuedWireBoxes().empty());
    ResetFrameRenderPools(false);
    EXPECT_EQ(gMeshDataPool.GetVerticesUsed(), 0);
    EXPECT_EQ(gMeshDataPool.GetMaterialsUsed(), 0);
    EXPECT_TRUE(GetQueuedWireBoxes().empty());
}

TEST_F(MeshDataPoolWriteTest, RangesComeFromRecordsMadeAtConfigure)
{
    // Two objects of two ranges each fill the four records; the frame reset hands out the
    // same records again, with their chains and extents cleared.
    ASSERT_TRUE(m_pool.Configure(64, 2));
    auto frame = [&](std::vector<const CPrimitiveRange*>& seen)
    {
        for (int object = 0; object < 2; ++object)
        {
            ASSERT_TRUE(m_pool.BeginObject(VERTEX_POSITION, 6, 6));
            for (uint8_t kind : {PRIMITIVE_TRIANGLE_LIST, PRIMITIVE_LINE_LIST})
            {
                ASSERT_TRUE(m_pool.BeginRange(kind));
                for (int i = 0; i < 3; ++i)
                    m_pool.AddPosition(float(i), 0, 0);
                m_pool.EndIndexedRange();
            }
            CMaterial* material = m_pool.GetCurrentMaterial();
            m_pool.EndObject(false);
            ASSERT_EQ(meshdatapooltest::RangeCount(material), 2);
            for (const CPrimitiveRange* range = material->ranges; range; range = range->GetNext())
                seen.push_back(range);
        }
        EXPECT_FALSE(m_pool.BeginObject(VERTEX_POSITION, 3, 3)) << "no object records left";
    };
    std::vector<const CPrimitiveRange*> first;
    std::vector<const CPrimitiveRange*> second;
    frame(first);
    EXPECT_EQ(m_pool.GetRangesUsed(), 4);
    ClearRenderQueue();
    m_pool.ResetFrame();
    EXPECT_EQ(first[0]->GetNext(), nullptr) << "a reset record leaves its chain";
    EXPECT_EQ(first[0]->GetElementCount(), 0);
    frame(second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[1]->GetKind(), PRIMITIVE_LINE_LIST);
    EXPECT_EQ(second[1]->GetIndexBuffer(), m_pool.GetIndexBuffer());
}

// The line and point emitters: the points as given, the width or size in the material, and
// nothing for too few points or another primitive kind; a list keeps whole pairs only.
TEST_F(MeshDataPoolWriteTest, LineAndPointEmittersKeepTheirPointsAndWidth)
{
    ASSERT_TRUE(gMeshDataPool.Configure(4096, 50));
    const CVector3 points[5] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 3}, {4, 4, 4}};
    const Vector colour(0.2f, 0.4f, 0.6f, 1.0f);
    struct Case
    {
        const char* name;
        uint8_t kind;
        int32_t count;
        bool points;
        float width;
        int32_t vertices;
    };
    const Case cases[] = {
        {"strip", PRIMITIVE_LINE_STRIP, 5, false, 3.0f, 5},
        {"list of an odd count", PRIMITIVE_LINE_LIST, 5, false, 5.0f, 4},
        {"one point of a line", PRIMITIVE_LINE_STRIP, 1, false, 1.0f, 0},
        {"a triangle kind", PRIMITIVE_TRIANGLE_LIST, 3, false, 1.0f, 0},
        {"points", PRIMITIVE_POINT_LIST, 3, true, 8.0f, 3},
        {"no points", PRIMITIVE_POINT_LIST, 0, true, 8.0f, 0},
    };
    for (const Case& c : cases)
    {
        gMeshDataPool.ResetFrame();
        ClearRenderQueue();
        if (c.points)
            CMeshDataPool::DrawPoints(points, c.count, colour, Matrix::IDENTITY, c.width);
        else
            CMeshDataPool::DrawLines(c.kind, points, c.count, colour, Matrix::IDENTITY, c.width);
        EXPECT_EQ(gMeshDataPool.GetVerticesUsed(), c.vertices) << c.name;
        EXPECT_EQ(GetRenderQueueLength(), c.vertices > 0 ? 1 : 0) << c.name;
        if (c.vertices == 0)
            continue;
        const CMaterial* material = gMeshDataPool.GetMaterial(0);
        EXPECT_EQ(material->pointSize, c.width) << c.name;
        EXPECT_EQ(material->parameters.vectors[0][2], 0.6f) << c.name;
        ASSERT_EQ(meshdatapooltest::RangeCount(material), 1) << c.name;
        EXPECT_EQ(material->ranges->GetKind(), c.points ? PRIMITIVE_POINT_LIST : c.kind) << c.name;
        EXPECT_EQ(material->ranges->GetElementCount(), c.vertices) << c.name;
        const std::vector<uint8_t> bytes = DeviceVertices(gMeshDataPool);
        float last[3];
        std::memcpy(last, bytes.data() + (c.vertices - 1) * 12, sizeof last);
        EXPECT_EQ(last[0], points[c.vertices - 1].x) << c.name;
        EXPECT_EQ(last[2], points[c.vertices - 1].z) << c.name;
    }
}
