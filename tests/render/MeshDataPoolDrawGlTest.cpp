// The effects pool drawn on the OpenGL device and read back: a range that starts after a
// frame has already committed more than 65,535 indices still draws its own indices.
#include <gtest/gtest.h>

#include "core/BoundingBox.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"
#include "tests/render/GlTestDevice.h"

#include <vector>

namespace meshdatapooldraw
{
constexpr int kScreen = 32;
// Past what a 16-bit first index can name.
constexpr int32_t kFillerIndices = 66000;
} // namespace meshdatapooldraw

class MeshDataPoolDrawGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device.Start("meshdatapoolgl", meshdatapooldraw::kScreen, meshdatapooldraw::kScreen);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(meshdatapooldraw::kFillerIndices + 4096, 16));
    }
    void TearDown() override { m_device.Stop(); }

    // An object of degenerate triangles (every index 0) that covers no pixel but commits
    // `count` indices.
    static void DrawFiller(int32_t count)
    {
        const std::vector<uint16_t> zeros(size_t(count), 0);
        ASSERT_TRUE(gMeshDataPool.BeginObject(VERTEX_POSITION, 3, count));
        ASSERT_TRUE(gMeshDataPool.BeginRange(PRIMITIVE_TRIANGLE_LIST));
        for (int i = 0; i < 3; ++i)
            gMeshDataPool.AddPosition(0.0f, 0.0f, 0.0f);
        gMeshDataPool.AddIndices(zeros.data(), count, 0);
        gMeshDataPool.EndIndexedRange();
        gMeshDataPool.EndObject(false);
    }

    GlTestDevice m_device;
};

TEST_F(MeshDataPoolDrawGlTest, ARangeAfterMoreThan65535IndicesDrawsItsOwnTriangles)
{
    using meshdatapooldraw::kFillerIndices;
    using meshdatapooldraw::kScreen;
    struct Case
    {
        const char* what;
        int32_t filler;
    };
    const Case cases[] = {
        {"the first object of the frame", 0},
        {"after a filler below 16 bits", 30000},
        {"after a filler past 16 bits", kFillerIndices},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_device.Frame(16.0f, GlTestDevice::FrontView(),
                       [&]
                       {
                           if (c.filler > 0)
                               DrawFiller(c.filler);
                           CMeshDataPool::DrawSolidBox(CBoundingBox(CVector3(-4, -4, -4), CVector3(4, 4, 4)),
                                                       Vector(1, 0, 0, 1), Matrix::IDENTITY);
                       });
        EXPECT_EQ(gMeshDataPool.GetIndicesCommitted(), c.filler + 36);
        const CMaterial* box = gMeshDataPool.GetMaterial(gMeshDataPool.GetMaterialsUsed() - 1);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->ranges, nullptr);
        EXPECT_EQ(box->ranges->GetFirst(), c.filler) << "the box's indices follow the filler's";
        // The box covers the middle of the view (one world unit per pixel); the rest is black.
        EXPECT_EQ(m_device.Pixel(kScreen / 2, kScreen / 2), 0x0000FFu);
        EXPECT_EQ(m_device.Pixel(1, 1), 0u);
        EXPECT_EQ(m_device.CountLit(0, 0, kScreen, kScreen), 8 * 8);
    }
}
