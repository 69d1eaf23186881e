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
