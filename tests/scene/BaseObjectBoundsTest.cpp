// The geometric answers of scene objects: boxes in local, world and subtree space, the
// relative angle and sector of a point, the cone in front, the screen position through the
// current camera, camera distances and the once-a-frame frustum test.
#include "core/BoundingBox.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>

namespace baseobjectboundstest
{
// A game camera standing at a fixed point; it is the renderer's view camera too.
class FixedCamera : public CCamera
{
public:
    // The position is fixed at construction, so expected distances can be worked out by hand from
    // this one point.
    explicit FixedCamera(const CVector3& at) : m_at(at) {}
    CVector3 GetPosition() const override { return m_at; }

private:
    CVector3 m_at;
};

// Takes one low and one high value for all three axes, so it only suits cubes centred on the
// diagonal, such as an unmoved box.
void ExpectBox(const CBoundingBox& box, float lo, float hi)
{
    EXPECT_FLOAT_EQ(box.min.x, lo);
    EXPECT_FLOAT_EQ(box.min.y, lo);
    EXPECT_FLOAT_EQ(box.min.z, lo);
    EXPECT_FLOAT_EQ(box.max.x, hi);
    EXPECT_FLOAT_EQ(box.max.y, hi);
    EXPECT_FLOAT_EQ(box.max.z, hi);
}
} // namespace baseobjectboundstest

using baseobjectboundstest::ExpectBox;

// Keeps the global scene state away from the tests: the object manager is set aside, and cameras
// and matrices are put back afterwards.
class BaseObjectBoundsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        gObjectManager = nullptr;
        object.SetPosition(0.0f, 0.0f, 0.0f);
    }
    void TearDown() override
    {
        // The view camera is cleared first because it may still point at a camera local to the
        // test, or at the current camera deleted on the next line.
        SetViewCamera(nullptr, &Matrix::IDENTITY);
        DeleteCurrentCamera();
        // Fresh stacks drop the view and projection matrices a test has loaded, which would
        // otherwise reach later tests.
        rCreateMatrixStacks();
        gObjectManager = m_savedManager;
    }

    // Built before SetUp and destroyed after TearDown, so its constructor and destructor run with
    // the saved manager in place, not with null.
    CBaseObject object;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(BaseObjectBoundsTest, BoxesFollowTheRenderMatrix)
{
    CBoundingBox box;
    // Without a model of its own the object has a box reaching 10 units to each side; the other
    // tests in this fixture build on that size.
    object.GetGlobalBB(box);
    ExpectBox(box, -10.0f, 10.0f);
    object.SetScale(2.0f, 2.0f, 2.0f);
    object.GetGlobalBoundingBox(box);
    ExpectBox(box, -20.0f, 20.0f);
    // The scaled half size of 20 is kept around the new centre, which gives 80 to 120.
    object.SetPosition(100.0f, 0.0f, 0.0f);
    object.GetGlobalBoundingBox(box);
    EXPECT_FLOAT_EQ(box.min.x, 80.0f);
    EXPECT_FLOAT_EQ(box.max.x, 120.0f);

    CVector3 point;
    object.GetLOSStart(point);
    EXPECT_FLOAT_EQ(point.x, 100.0f);
    object.GetTopCenter(point);
    // The top centre is the middle of the box in x and z, at its highest y: 0 + 20.
    EXPECT_FLOAT_EQ(point.y, 20.0f);
    EXPECT_FLOAT_EQ(point.z, 0.0f);
}

// The parent's quarter turn about y carries the child's local +x to world -z, so an offset of 5
// from a parent at x = 10 ends at (10, 0, -5).
TEST_F(BaseObjectBoundsTest, ChildrenArePlacedInTheirParentsFrame)
{
    CBaseObject parent;
    parent.SetPosition(10.0f, 0.0f, 0.0f);
    parent.SetRotation(0.0f, 90.0f, 0.0f);
    auto* child = new CBaseObject();
    parent.AddChild(child);
    child->SetPosition(5.0f, 0.0f, 0.0f);
    CVector3 centre;
    child->GetGlobalCenter(centre);
    EXPECT_NEAR(centre.x, 10.0f, 1e-4);
    EXPECT_NEAR(centre.z, -5.0f, 1e-4);
    // The inverse matrix must undo the parent's transform as well as the child's, bringing the
    // world centre back to the child's own origin.
    const CVector3 back = child->inverseRenderMatrix.Mult(centre);
    EXPECT_NEAR(back.x, 0.0f, 1e-4);
    EXPECT_NEAR(back.z, 0.0f, 1e-4);
}

TEST_F(BaseObjectBoundsTest, HierarchyBoxChoosesChildrenByType)
{
    // A mesh 50 along x holding a light 50 further; a path 50 to the other side.
    auto* mesh = new CBaseObject();
    mesh->typeBits = TYPE_MESH;
    object.AddChild(mesh);
    mesh->SetPosition(50.0f, 0.0f, 0.0f);
    auto* light = new CBaseObject();
    light->typeBits = TYPE_LIGHT;
    mesh->AddChild(light);
    light->SetPosition(50.0f, 0.0f, 0.0f);
    auto* path = new CBaseObject();
    // Carries two type bits on purpose, so that one row can include it by mesh and exclude it by
    // path.
    path->typeBits = TYPE_PATH | TYPE_MESH;
    object.AddChild(path);
    path->SetPosition(-50.0f, 0.0f, 0.0f);

    struct Case
    {
        uint32_t include;
        uint32_t exclude;
        float minX;
        float maxX;
    };
    // Along x the boxes are -10 to 10 for the object, 40 to 60 for the mesh, 90 to 110 for the
    // light and -60 to -40 for the path. An include mask of 0 takes all children and ignores the
    // exclude mask. Otherwise exclusion wins over inclusion, and a child that is not chosen hides
    // its subtree: the light is not found because its parent mesh does not match.
    const Case cases[] = {
        {0, TYPE_MESH, -60.0f, 110.0f},
        {TYPE_MESH, 0, -60.0f, 60.0f},
        {TYPE_MESH, TYPE_PATH, -10.0f, 60.0f},
        {TYPE_LIGHT, 0, -10.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        CBoundingBox box;
        object.GetHierarchyBoundingBox(box, c.include, c.exclude);
        EXPECT_FLOAT_EQ(box.min.x, c.minX) << c.include << "/" << c.exclude;
        EXPECT_FLOAT_EQ(box.max.x, c.maxX) << c.include << "/" << c.exclude;
    }
}

TEST_F(BaseObjectBoundsTest, RelativeAnglesAndSectors)
{
    struct Case
    {
        CVector3 point;
        float angle;
        int32_t sector;
    };
    const float d45 = 0.70710678f;
    // Angles are measured from +z, positive towards +x, and ignore height, so the point 5 up
    // straight ahead gives 0. With a width of 90 degrees sector 0 is ahead, 1 behind, 2 on the +x
    // side and 3 on the -x side.
    const Case cases[] = {
        {CVector3(0.0f, 5.0f, 10.0f), 0.0f, 0},
        {CVector3(10.0f, 0.0f, 0.0f), 90.0f, 2},
        {CVector3(-10.0f, 0.0f, 0.0f), -90.0f, 3},
        {CVector3(10.0f * d45, 0.0f, 10.0f * d45), 45.0f, 0},
        {CVector3(-10.0f * d45, 0.0f, 10.0f * d45), -45.0f, 0},
    };
    for (const Case& c : cases)
    {
        // Starts from a value no angle can have, so a call that fails to write its result is
        // noticed.
        float angle = 1000.0f;
        EXPECT_NEAR(object.GetRelativeAngle(c.point), c.angle, 1e-3) << c.angle;
        EXPECT_EQ(object.Get2ndObjectPositionV(c.point, 90.0f, &angle), c.sector) << c.angle;
        EXPECT_NEAR(angle, c.angle, 1e-3);
    }
    // Straight behind may come out as 180 or -180, so only the size is compared.
    EXPECT_NEAR(std::fabs(object.GetRelativeAngle(CVector3(0.0f, 0.0f, -10.0f))), 180.0f, 1e-3);
    // The angle output is optional and may be null.
    EXPECT_EQ(object.Get2ndObjectPositionV(CVector3(0.0f, 0.0f, -10.0f), 90.0f, nullptr), 1);

    // Around the sector limits; equal components make exactly 45 degrees.
    struct Limit
    {
        float angle;
        int32_t sector;
    };
    // A width of 90 puts the limits at 45 and 135 degrees to each side, and exactly 45 still
    // counts as ahead.
    const Limit limits[] = {{45.0f, 0}, {46.0f, 2}, {-46.0f, 3}, {134.0f, 2}, {136.0f, 1}, {-136.0f, 1}};
    for (const Limit& l : limits)
    {
        const double radians = l.angle * std::numbers::pi / 180.0;
        // Sine and cosine of 45 degrees could round to slightly different floats and land on
        // either side of the limit, so this row uses equal components.
        const CVector3 point = l.angle == 45.0f ? CVector3(5.0f, 0.0f, 5.0f)
                                                : CVector3(float(10.0 * std::sin(radians)), 0.0f,
                                                           float(10.0 * std::cos(radians)));
        float angle = 0.0f;
        EXPECT_EQ(object.Get2ndObjectPositionV(point, 90.0f, &angle), l.sector) << l.angle;
        EXPECT_NEAR(angle, l.angle, 1e-3);
    }

    CBaseObject other;
    other.SetPosition(0.0f, 0.0f, 10.0f);
    object.SetRotation(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(object.Get2ndObjectPosition(&other, 90.0f, nullptr), 0);
    // A missing object gives -1, which is distinct from the four sectors.
    EXPECT_EQ(object.Get2ndObjectPosition(nullptr, 90.0f, nullptr), -1);
}

// Checks that direction vectors follow the rotation but not the scale, then tests a cone whose
// opening depends on distance.
TEST_F(BaseObjectBoundsTest, DirectionsAndTheConeInFront)
{
    object.SetRotation(0.0f, 90.0f, 0.0f);
    const CVector3 dir = object.GetGlobalDirVector();
    EXPECT_NEAR(dir.x, 1.0f, 1e-6);
    EXPECT_NEAR(dir.z, 0.0f, 1e-6);
    const CVector3 left = object.GetGlobalLeftVector();
    EXPECT_NEAR(left.x, 0.0f, 1e-6);
    EXPECT_NEAR(left.z, 1.0f, 1e-6);
    // The axis must keep length 1 under a scale of 3, so the scale is divided out of the matrix
    // axis.
    object.SetScale(3.0f, 3.0f, 3.0f);
    const CVector3 axis = object.GetLocalAxisInGlobalCoords(7);
    EXPECT_NEAR(axis.x, 1.0f, 1e-6);

    object.SetScale(1.0f, 1.0f, 1.0f);
    object.SetRotation(0.0f, 0.0f, 0.0f);
    // A cone of 90 degrees at the object narrowing to 20 degrees at 100 units.
    struct Case
    {
        CVector3 point;
        bool inFront;
    };
    // The limits are half angles: 45 degrees at the object and 10 at 100 units. The same 26.6
    // degrees therefore passes close by and fails far away.
    const Case cases[] = {
        {CVector3(0.5f, 0.0f, 1.0f), true},     // 26.6 degrees, close by
        {CVector3(50.0f, 0.0f, 100.0f), false}, // 26.6 degrees, far
        {CVector3(1.0f, 0.0f, 200.0f), true},   // 0.3 degrees, far
        {CVector3(0.0f, 0.0f, -1.0f), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object.IsPointInFront(c.point, 90.0f, 20.0f, 1.0f), c.inFront)
            << c.point.x << "," << c.point.z;
    // The point refused above now passes: a negative far angle switches the narrowing off, and
    // 26.6 is within the 45 of the near cone.
    EXPECT_TRUE(object.IsPointInFront(CVector3(50.0f, 0.0f, 100.0f), 90.0f, -1.0f, 1.0f));
}

TEST_F(BaseObjectBoundsTest, CameraDistancesAndScreenPlaces)
{
    // With neither a view camera nor a current camera the object counts as infinitely far, and no
    // query may dereference a null camera.
    EXPECT_EQ(object.CalderinDistanceFromCamera(), FLT_MAX);
    EXPECT_EQ(object.GetDistanceFromCamera(), FLT_MAX);
    EXPECT_EQ(object.GetDistance2FromCamera(), FLT_MAX);

    auto camera = std::make_unique<baseobjectboundstest::FixedCamera>(CVector3(30.0f, 14.0f, 0.0f));
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards and the
    // same camera is needed again as the view camera.
    baseobjectboundstest::FixedCamera* current = camera.get();
    SetCurrentCamera(std::move(camera));
    // Without a view camera the distance queries use the current camera.
    // The nearest corner edge point is (10, 10, 0): 20 along x and 4 along y.
    EXPECT_FLOAT_EQ(object.GetDistance2FromCamera(), 416.0f);
    EXPECT_FLOAT_EQ(object.GetDistanceFromCamera(), std::sqrt(416.0f));
    // This query does not fall back on the current camera; it needs a view camera.
    EXPECT_EQ(object.CalderinDistanceFromCamera(), FLT_MAX);
    SetViewCamera(current, &Matrix::IDENTITY);
    // Adds the distances along the axes, 20 + 4, instead of taking the straight line.
    EXPECT_FLOAT_EQ(object.CalderinDistanceFromCamera(), 24.0f);

    baseobjectboundstest::FixedCamera inside(CVector3(1.0f, 2.0f, 3.0f));
    // A camera within the box is at distance 0. The current camera still stands at (30, 14, 0), so
    // the zero also shows that the view camera goes first.
    SetViewCamera(&inside, &Matrix::IDENTITY);
    EXPECT_EQ(object.CalderinDistanceFromCamera(), 0.0f);
    EXPECT_EQ(object.GetDistanceFromCamera(), 0.0f);

    // View and projection that halve x and y: the box spans the middle half of the screen.
    rMatrixMode(R_VIEW);
    rLoadMatrix(Matrix::IDENTITY);
    rMatrixMode(R_PROJECTION);
    // A factor of 0.05 maps the box's 10 units to 0.5, and the range -0.5 to 0.5 becomes 0.25 to
    // 0.75 of the screen.
    rLoadMatrix(Matrix(0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    object.SetPosition(0.0f, 10.0f, 0.0f);
    CVector2 target;
    object.GetTargetPoint(target);
    EXPECT_FLOAT_EQ(target.x, 0.5f);
    // Screen y grows downwards: the centre at height 10 projects to 0.5 and lands at (1 - 0.5) / 2
    // = 0.25. The box top at 20 reaches the upper edge, 0, and its bottom at 0 the middle, 0.5.
    EXPECT_FLOAT_EQ(target.y, 0.25f);
    CVector2 minimum;
    CVector2 maximum;
    object.Get2DRect(minimum, maximum);
    EXPECT_FLOAT_EQ(minimum.x, 0.25f);
    EXPECT_FLOAT_EQ(maximum.x, 0.75f);
    EXPECT_FLOAT_EQ(minimum.y, 0.0f);
    EXPECT_FLOAT_EQ(maximum.y, 0.5f);

    DeleteCurrentCamera();
    object.Get2DRect(minimum, maximum);
    // Without a current camera the rectangle comes back inverted, with its minimum above its
    // maximum, so it is empty and callers can tell it from a real one.
    EXPECT_EQ(minimum.x, 1000000.0f);
    EXPECT_EQ(maximum.x, -1000000.0f);
}

TEST_F(BaseObjectBoundsTest, FrustumTestRunsOncePerFrame)
{
    // Planes keeping x >= 0 (in view space, identity view): the box at the origin touches it.
    const Vector planes[6] = {Vector(1.0f, 0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f),
                              Vector(0.0f, 0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f),
                              Vector(0.0f, 0.0f, 0.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f)};
    const Vector* saved = GetFrustumPlanes();
    Vector previous[6];
    // The planes are copied by value before the new ones are set, because the pointer may refer to
    // the very storage that SetFrustumPlanes overwrites.
    for (int i = 0; i < 6; ++i)
        previous[i] = saved[i];
    SetFrustumPlanes(planes);
    // With an identity view matrix, view space and world space agree, so the first plane cuts at
    // world x = 0; the other five accept every point.
    SetViewCamera(nullptr, &Matrix::IDENTITY);

    gFrameTextureStats.BeginFrame();
    const int32_t tests = gFrameTextureStats.GetCounter(FRAME_COUNTER_VISIBILITY_TESTS);
    EXPECT_TRUE(object.IsVisibleInFrustum(nullptr, 11, 0));
    object.SetPosition(-100.0f, 0.0f, 0.0f);
    // The object is now wholly outside, yet the answer of the first test in this frame stands, and
    // the counter below has grown by one only.
    EXPECT_TRUE(object.IsVisibleInFrustum(nullptr, 11, 0));
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_VISIBILITY_TESTS), tests + 1);

    struct Case
    {
        const char* what;
        bool alwaysVisible;
        int32_t hidden;
        int32_t optimized;
        bool visible;
    };
    // The object still stands at x = -100. Being always visible overrides the frustum test, but
    // the hidden and the merged flag each override that in turn.
    const Case cases[] = {
        {"outside", false, 0, 0, false},
        {"always visible", true, 0, 0, true},
        {"always visible but hidden", true, 1, 0, false},
        {"merged", true, 0, 1, false},
    };
    for (const Case& c : cases)
    {
        // Each row needs a new frame, or it would get the stored answer of the row before.
        gFrameTextureStats.BeginFrame();
        object.SetAlwaysVisible(c.alwaysVisible);
        object.Hidden = c.hidden;
        object.Optimized = c.optimized;
        EXPECT_EQ(object.IsVisibleInFrustum(nullptr, 11, 0), c.visible) << c.what;
    }
    // The planes are global, so they go back for later tests; the checks above are all EXPECT,
    // which lets a failing run reach this line too.
    SetFrustumPlanes(previous);
}
