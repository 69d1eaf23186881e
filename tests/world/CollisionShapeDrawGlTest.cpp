// The debug drawing of a collision triangle mesh on the OpenGL device, read back: the solid
// groups' triangles filled at the model's size under the given matrix, the groups that are
// not solid left out. One world unit is one pixel.
#include <gtest/gtest.h>

#include "render/MeshDataPool.h"
#include "tests/render/GlTestDevice.h"
#include "world/CollisionShape.h"

#include <memory>

namespace collisionshapedraw
{
constexpr int kScreen = 64;

// A triangle of the model (x, y at z = 0) filling the lower left half of a square from
// (x, y) to (x + size, y + size); the shape keeps its vertices at a tenth of that size.
struct Square
{
    float x;
    float y;
    float size;
    uint8_t type;
};

std::unique_ptr<CTriangleMeshShape> MakeShape(std::initializer_list<Square> squares)
{
    auto shape = std::make_unique<CTriangleMeshShape>();
    const int32_t count = int32_t(squares.size());
    shape->vertices = std::make_unique<CVector3[]>(size_t(count) * 3);
    shape->indices = std::make_unique<uint16_t[]>(size_t(count) * 3);
    shape->vertexCount = count * 3;
    shape->triangleCount = count;
    int32_t t = 0;
    for (const Square& s : squares)
    {
        shape->vertices[size_t(t) * 3] = CVector3(s.x, s.y, 0.0f) * 0.1f;
        shape->vertices[size_t(t) * 3 + 1] = CVector3(s.x + s.size, s.y, 0.0f) * 0.1f;
        shape->vertices[size_t(t) * 3 + 2] = CVector3(s.x, s.y + s.size, 0.0f) * 0.1f;
        for (int32_t k = 0; k < 3; ++k)
            shape->indices[size_t(t) * 3 + size_t(k)] = uint16_t(t * 3 + k);
        CTriangleGroup group;
        group.first = uint16_t(t);
        group.end = uint16_t(t + 1);
        group.typeFlags = s.type;
        shape->groups.Append(group);
        ++t;
    }
    return shape;
}
} // namespace collisionshapedraw

class CollisionShapeDrawGlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_device.Start("collisiongl", collisionshapedraw::kScreen, collisionshapedraw::kScreen);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gMeshDataPool.Configure(8192, 256));
    }
    void TearDown() override { m_device.Stop(); }

    // The pixel whose square spans world units [x, x + 1) and [y, y + 1).
    uint32_t Pixel(int x, int y) { return m_device.Pixel(x, collisionshapedraw::kScreen - 1 - y); }

    void Draw(const CCollisionShape& shape, const Matrix& matrix)
    {
        m_device.Frame(32.0f, GlTestDevice::FrontView(-32.0f, -32.0f), [&] { shape.DebugDraw(matrix); });
    }

    GlTestDevice m_device;
};

TEST_F(CollisionShapeDrawGlTest, SolidGroupsDrawTheirTrianglesAtTheModelsSize)
{
    using collisionshapedraw::Square;
    // Types 3 and 5 are not solid; 4 (glass) is solid though a line passes it.
    const auto shape =
        collisionshapedraw::MakeShape({{4, 4, 20, 0}, {36, 4, 20, 3}, {4, 36, 20, 5}, {36, 36, 20, 4}});
    struct Case
    {
        const char* what;
        float shiftX;
        int x;
        int y;
        bool filled;
    };
    const Case cases[] = {
        {"type 0", 0, 8, 8, true},
        {"type 3", 0, 40, 8, false},
        {"type 5", 0, 8, 40, false},
        {"glass", 0, 40, 40, true},
        {"outside the triangle", 0, 20, 20, false},
        {"moved by the matrix", 10, 18, 8, true},
        {"where it stood before", 10, 6, 8, false},
    };
    for (const Case& c : cases)
    {
        Matrix matrix = Matrix::IDENTITY;
        matrix.m[3][0] = c.shiftX;
        Draw(*shape, matrix);
        const uint32_t pixel = Pixel(c.x, c.y);
        if (!c.filled)
        {
            EXPECT_EQ(pixel, 0u) << c.what;
            continue;
        }
        // The fill (0.5, 0.6, 0.7) as 0x00BBGGRR.
        EXPECT_NEAR(int(pixel & 0xFF), 128, 2) << c.what;
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), 153, 2) << c.what;
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), 179, 2) << c.what;
    }
}

TEST_F(CollisionShapeDrawGlTest, AShapeWithoutTrianglesDrawsNothing)
{
    CTriangleMeshShape empty;
    Draw(empty, Matrix::IDENTITY);
    EXPECT_EQ(m_device.CountLit(0, 0, collisionshapedraw::kScreen, collisionshapedraw::kScreen), 0);
    // A group whose indices name vertices the shape does not hold draws nothing either.
    auto broken = collisionshapedraw::MakeShape({{4, 4, 20, 0}});
    broken->vertexCount = 2;
    Draw(*broken, Matrix::IDENTITY);
    EXPECT_EQ(m_device.CountLit(0, 0, collisionshapedraw::kScreen, collisionshapedraw::kScreen), 0);
}
