// CBoundingBox against the renderer's view: visibility through a fake view's frustum and
// clip planes, and the wire box it queues for drawing.
#include "core/BoundingBox.h"

#include "core/Matrix.h"
#include "render/RenderContexts.h"
#include "render/ViewCamera.h"
#include "render/WireBoxQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace boundingboxviewtest
{

void ExpectBoxPoint(const CVector3& v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

} // namespace boundingboxviewtest

using boundingboxviewtest::ExpectBoxPoint;

TEST(BoundingBoxDrawTest, DrawQueuesValidBoxesOnly)
{
    ClearQueuedWireBoxes();
    CBoundingBox().Draw(Vector(1, 0, 0, 1));
    EXPECT_TRUE(GetQueuedWireBoxes().empty());
    const CBoundingBox box(CVector3(1, 2, 3), CVector3(4, 5, 6));
    box.Draw(Vector(1, 0.5f, 0, 1));
    ASSERT_EQ(GetQueuedWireBoxes().size(), 1u);
    const WireBoxRecord& record = GetQueuedWireBoxes()[0];
    EXPECT_EQ(record.colour, 0xFFFF7F00u);
    EXPECT_EQ(record.materialFlag, 1.0f);
    EXPECT_TRUE(record.world.IsIdentity());
    ExpectBoxPoint(record.vertices[0], 1, 2, 3, 0);
    ExpectBoxPoint(record.vertices[7], 4, 5, 6, 0);
    // Every index pair is one edge: the two corners differ on exactly one axis.
    for (int i = 0; i < WireBoxRecord::kIndexCount; i += 2)
    {
        const int difference = record.indices[i] ^ record.indices[i + 1];
        EXPECT_TRUE(difference == 1 || difference == 2 || difference == 4) << i;
    }
    ClearQueuedWireBoxes();
}

// A view with known frustum planes and clip planes, put back afterwards.
class BoundingBoxViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedCamera = gViewCamera;
        m_savedView = GetViewMatrix();
        for (int i = 0; i < kFrustumPlaneCount; ++i)
            m_savedFrustum[i] = GetFrustumPlanes()[i];
        for (int i = 0; i < kClipPlaneCount; ++i)
        {
            m_clipSet[i] = GetClipPlane(i) != nullptr;
            if (m_clipSet[i])
                m_savedClip[i] = *GetClipPlane(i);
        }
        // A box-shaped view volume: |x| < 10, |y| < 10, 1 < z < 100 in view space.
        const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 10},  {-1, 0, 0, 10}, {0, 1, 0, 10},
                                                   {0, -1, 0, 10}, {0, 0, 1, -1},  {0, 0, -1, 100}};
        SetFrustumPlanes(planes);
        for (int i = 0; i < kClipPlaneCount; ++i)
            SetClipPlane(i, nullptr);
        // The camera stands at z = -50 looking along +z.
        const Matrix view = LoadTranslation(0, 0, 50);
        SetViewCamera(nullptr, &view);
    }
    void TearDown() override
    {
        SetFrustumPlanes(m_savedFrustum);
        for (int i = 0; i < kClipPlaneCount; ++i)
            SetClipPlane(i, m_clipSet[i] ? &m_savedClip[i] : nullptr);
        SetViewCamera(m_savedCamera, &m_savedView);
    }

private:
    CViewCamera* m_savedCamera = nullptr;
    Matrix m_savedView;
    Vector m_savedFrustum[kFrustumPlaneCount];
    Vector m_savedClip[kClipPlaneCount];
    bool m_clipSet[kClipPlaneCount] = {};
};

TEST_F(BoundingBoxViewTest, FrustumAndClipPlanes)
{
    struct Case
    {
        CBoundingBox box;
        bool visible;
    };
    const Case cases[] = {
        {{{-1, -1, -1}, {1, 1, 1}}, true},     // in front of the camera
        {{{-1, -1, -60}, {1, 1, -55}}, false}, // behind it
        {{{20, -1, 0}, {30, 1, 1}}, false},    // off to the side
        {{{9, -1, 0}, {30, 1, 1}}, true},      // straddling the side plane
        {{{-1, -1, 60}, {1, 1, 70}}, false},   // beyond the far plane
        {CBoundingBox(), false},               // invalid
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.box.IsInViewFrustum(), c.visible) << c.box.min.x << " " << c.box.min.z;
        EXPECT_EQ(c.box.IsInViewFrustumTransformed(Matrix::IDENTITY), c.visible);
        EXPECT_EQ(c.box.IsInFrustum(GetViewMatrix(), Matrix::IDENTITY), c.visible);
    }

    // The box's own location is applied before the view.
    const CBoundingBox local(CVector3(-1, -1, -1), CVector3(1, 1, 1));
    EXPECT_FALSE(local.IsInViewFrustumTransformed(LoadTranslation(50, 0, 0)));
    EXPECT_TRUE(local.IsInViewFrustumTransformed(LoadTranslation(5, 0, 0)));
    EXPECT_TRUE(local.IsInFrustumPlanes(LoadTranslation(0, 0, 50)));
    EXPECT_FALSE(local.IsInFrustumPlanes(LoadTranslation(0, 0, -5))); // before the near plane

    // A world clip plane keeping x > 1.5 rejects the box at the origin.
    const Vector keepPositiveX(1, 0, 0, -1.5f);
    SetClipPlane(3, &keepPositiveX);
    EXPECT_FALSE(local.IsInViewFrustum());
    EXPECT_FALSE(local.IsInsideClipPlanes(Matrix::IDENTITY));
    EXPECT_TRUE(local.IsInsideClipPlanes(LoadTranslation(2, 0, 0)));
    EXPECT_TRUE(local.IsInViewFrustumTransformed(LoadTranslation(2, 0, 0)));
    SetClipPlane(3, nullptr);
    EXPECT_TRUE(local.IsInViewFrustum());

    const Vector halfSpace(0, 1, 0, -5); // y > 5
    EXPECT_FALSE(local.IsInsidePlanes(1, &halfSpace, Matrix::IDENTITY));
    EXPECT_TRUE(local.IsInsidePlanes(1, &halfSpace, LoadTranslation(0, 5, 0)));
}

// A box whose farthest corner lies on a frustum plane (carried into world space: the view
// moves z by 50) is visible; one float step further out it is not.
TEST_F(BoundingBoxViewTest, BoxesOnEachFrustumPlane)
{
    const auto out = [](float v, float away) { return std::nextafter(v, away); };
    struct Case
    {
        const char* plane;
        CBoundingBox onThePlane;
        CBoundingBox pastThePlane;
    };
    const Case cases[] = {
        {"x > -10", {{-20, 0, 0}, {-10, 1, 1}}, {{-20, 0, 0}, {out(-10, -20), 1, 1}}},
        {"x < 10", {{10, 0, 0}, {20, 1, 1}}, {{out(10, 20), 0, 0}, {20, 1, 1}}},
        {"y > -10", {{0, -20, 0}, {1, -10, 1}}, {{0, -20, 0}, {1, out(-10, -20), 1}}},
        {"y < 10", {{0, 10, 0}, {1, 20, 1}}, {{0, out(10, 20), 0}, {1, 20, 1}}},
        {"z > -49 (near)", {{0, 0, -60}, {1, 1, -49}}, {{0, 0, -60}, {1, 1, out(-49, -60)}}},
        {"z < 50 (far)", {{0, 0, 50}, {1, 1, 60}}, {{0, 0, out(50, 60)}, {1, 1, 60}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.plane);
        EXPECT_TRUE(c.onThePlane.IsInViewFrustum());
        EXPECT_FALSE(c.pastThePlane.IsInViewFrustum());
        // The paths that carry the planes over for each box agree.
        EXPECT_TRUE(c.onThePlane.IsInViewFrustumTransformed(Matrix::IDENTITY));
        EXPECT_FALSE(c.pastThePlane.IsInViewFrustumTransformed(Matrix::IDENTITY));
    }
}

// The world-space frustum the culling keeps follows every change it is made of: the view
// matrix, the current context's planes, the current context, and a reset of them all.
TEST_F(BoundingBoxViewTest, TheFrustumFollowsTheViewThePlanesAndTheContext)
{
    const CBoundingBox atOrigin(CVector3(-1, -1, -1), CVector3(1, 1, 1));
    ASSERT_TRUE(atOrigin.IsInViewFrustum());

    // The camera steps back past the box's far side.
    const Matrix ahead = LoadTranslation(0, 0, -60);
    SetViewCamera(nullptr, &ahead);
    EXPECT_FALSE(atOrigin.IsInViewFrustum());
    const Matrix back = LoadTranslation(0, 0, 50);
    SetViewCamera(nullptr, &back);
    EXPECT_TRUE(atOrigin.IsInViewFrustum());
    // A camera change that keeps the matrix keeps the verdict.
    SetViewCamera(nullptr, nullptr);
    EXPECT_TRUE(atOrigin.IsInViewFrustum());

    // Planes keeping only x > 5.
    const Vector rightOnly[kFrustumPlaneCount] = {{1, 0, 0, -5}, {}, {}, {}, {}, {}};
    Vector saved[kFrustumPlaneCount];
    std::copy(GetFrustumPlanes(), GetFrustumPlanes() + kFrustumPlaneCount, saved);
    SetFrustumPlanes(rightOnly);
    EXPECT_FALSE(atOrigin.IsInViewFrustum());
    SetFrustumPlanes(saved);
    EXPECT_TRUE(atOrigin.IsInViewFrustum());

    // Another context with its own planes, and back.
    const int32_t current = GetCurrentRenderContext();
    const int32_t other = current == 5 ? 6 : 5;
    SetCurrentRenderContext(other);
    Vector otherSaved[kFrustumPlaneCount];
    std::copy(GetFrustumPlanes(), GetFrustumPlanes() + kFrustumPlaneCount, otherSaved);
    SetFrustumPlanes(rightOnly);
    EXPECT_FALSE(atOrigin.IsInViewFrustum());
    SetCurrentRenderContext(current);
    EXPECT_TRUE(atOrigin.IsInViewFrustum());
    SetCurrentRenderContext(other);
    EXPECT_FALSE(atOrigin.IsInViewFrustum());
    SetFrustumPlanes(otherSaved);
    SetCurrentRenderContext(current);
    EXPECT_TRUE(atOrigin.IsInViewFrustum());

    // A reset leaves no context current and every plane zero, rejecting nothing.
    SetFrustumPlanes(rightOnly);
    EXPECT_FALSE(atOrigin.IsInViewFrustum());
    ResetRenderContexts();
    EXPECT_TRUE(atOrigin.IsInViewFrustum());
    SetCurrentRenderContext(current);
    SetFrustumPlanes(saved);
}
