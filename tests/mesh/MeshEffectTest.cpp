// Mesh effects: the motion-blur curve, its sampling ring and blurred pose and the copies it
// queues after the owner's pieces; the gizmo's welded outline of a static mesh.
#include "MeshRenderFixture.h"

#include "../core/ConsoleLogCapture.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "mesh/MeshEffect.h"
#include "mesh/MeshObject.h"
#include "render/FrameTextureStats.h"
#include "render/RenderQueue.h"
#include "render/ViewCamera.h"

#include <cmath>

namespace mesheffecttest
{
// Reports a fixed unit box whatever geometry the template holds, so sizes asked of a test object
// never depend on the mesh built for it.
class QuadObject : public CMeshObject
{
public:
    void GetMyBoundingBox(CBoundingBox& box) override { box.Set(CVector3(0, 0, 0), CVector3(1, 1, 1)); }
};

// The six faces of a unit cube, each two triangles over four own vertices.
void BuildCube(CMeshGeometry& g, uint8_t kind)
{
    // The faces lie at z 0, z 1, x 0, x 1, y 0 and y 1. Each face repeats its corners, so the 24
    // vertices hold only 8 distinct positions, three copies of each; an outline that compared
    // vertex indices instead of positions would find no edge shared between faces.
    static const float corners[6][4][3] = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}};
    g.Clear();
    g.AllocateVertices(24, false);
    auto triangles = std::make_unique<uint16_t[]>(36);
    for (int32_t f = 0; f < 6; ++f)
    {
        for (int32_t c = 0; c < 4; ++c)
            g.GetVertices()[f * 4 + c] = {
                corners[f][c][0], corners[f][c][1], corners[f][c][2], 0, 0, 1, 0, 0};
        // Both triangles of a face contain the diagonal from b to b + 2. Face 2, for example, has
        // b = 8 and gives 8 9 10 and 8 10 11, with 8-10 as the inner edge that the outline has to
        // leave out.
        const uint16_t b = uint16_t(f * 4);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(triangles.get() + f * 6, quad, sizeof(quad));
    }
    g.SetTriangles(12, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("cube");
    // The kind decides in which state the faces count: in the cases below 1 is shown, 3 is
    // collision only, 4 belongs to the destroyed object and 5 to the intact one.
    material->enabled = kind;
    material->endTriangle = 12;
    g.SetMaterials(material);
}
} // namespace mesheffecttest

using namespace mesheffecttest;

// Pins what the effects read from global state: game time is paused and set to 10 s, the engine
// runs as the local editor, and the render queue starts empty. Tests then move time with SetNow,
// or hand RunCurve a time of their own, and look at the effect's fields or at the queue.
class MeshEffectTest : public MeshRenderFixture
{
protected:
    void SetUp() override
    {
        MeshRenderFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        gGlobalTimer.SetPauseState(1);
        // Read after pausing, so the saved value is the one at which the timer stood still;
        // TearDown puts it back before it restores the pause state.
        m_savedGameTime = gGlobalTimer.GetGameTime();
        m_savedCamera = gViewCamera;
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_EDITOR;
        m_console = std::make_unique<ConsoleLogCapture>(options);
        ClearRenderQueue();
        SetNow(10.0);
    }

    void TearDown() override
    {
        // Emptied before the objects go, because a queued material can point into one: the gizmo's
        // worldMatrix is the address of its object's renderMatrix.
        ClearRenderQueue();
        for (auto& object : m_objects)
            object->objectTemplate = nullptr;
        m_objects.clear();
        m_console.reset();
        gViewCamera = m_savedCamera;
        gGlobalTimer.SetGameTime(m_savedGameTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        MeshRenderFixture::TearDown();
    }

    // The reference stays good while more objects are added, since the vector holds pointers and
    // growing it moves only those. The name set here is the one the animated-mesh message must
    // contain.
    CMeshObject& MakeObject(CMeshTemplate& meshTemplate)
    {
        auto object = std::make_unique<QuadObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = Matrix::IDENTITY;
        std::snprintf(object->Name, sizeof(object->Name), "effect_object");
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    std::string ConsoleText() { return m_console->ReadLogBody(); }
    // The gizmo of a unit cube: eight welded corners, twelve unit edges along the axes.
    void CheckCubeGizmo(CMeshTemplate& t);

    int m_savedPause = 0;
    CGameTime m_savedGameTime;
    CViewCamera* m_savedCamera = nullptr;
    std::unique_ptr<ConsoleLogCapture> m_console;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

TEST_F(MeshEffectTest, StartAndSetTimeFollowTheirLimits)
{
    CMeshObject& object = MakeObject(MakeTemplate({MeshTestRun{1}}));
    CMotionBlurEffect blur(&object);
    blur.Start(1.0f);
    // Start is given 1.0 and is expected to leave 0.5, with the weight still 0 although the effect
    // already counts as active.
    EXPECT_FLOAT_EQ(blur.blurTime, 0.5f);
    EXPECT_FLOAT_EQ(blur.weight, 0.0f);
    EXPECT_TRUE(blur.IsActive());
    // With all three times zero the target applies at once, at full weight and with no curve left
    // to run. 0.8 is kept as given, so the 0.5 seen after Start is no limit here.
    blur.SetTime(0.8f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(blur.blurTime, 0.8f);
    EXPECT_FLOAT_EQ(blur.weight, 1.0f);
    EXPECT_FALSE(blur.curveActive);
}

TEST_F(MeshEffectTest, TimedCurveRisesHoldsAndFalls)
{
    CMeshObject& object = MakeObject(MakeTemplate({MeshTestRun{1}}));
    CMotionBlurEffect blur(&object);
    // Gives the second call a start value: its curve rises from the current 0.1, while the weight
    // begins again at 0.
    blur.SetTime(0.1f, 0.0f, 0.0f, 0.0f);
    // Target 0.4, rise 0.2 s, hold 1 s, release 0.5 s. Counted from 10.0, the rise ends at 0.2,
    // the hold at 1.2 and the release at 1.7.
    blur.SetTime(0.4f, 0.2f, 1.0f, 0.5f);
    ASSERT_TRUE(blur.curveActive);
    struct Case
    {
        double after;
        float blurTime;
        float weight;
    };
    // Halfway up the rise, at 0.1, the time is 0.1 + 0.3 * 0.5 = 0.25. The release follows a
    // quarter sine: at 1.3 it is 0.1 s in, sin(0.2 * 90 degrees) is about 0.309, so the weight is
    // 0.691 and the time 0.276. The last row must stay last, as it ends the curve for the checks
    // after the loop.
    const Case cases[] = {
        {0.0, 0.1f, 0.0f},
        {0.1, 0.25f, 0.5f},
        {0.5, 0.4f, 1.0f},
        {1.1, 0.4f, 1.0f},
        {1.3, 0.4f * (1.0f - std::sin(0.1f / 0.5f * kPi / 2.0f)), 1.0f - std::sin(0.1f / 0.5f * kPi / 2.0f)},
        {1.6, 0.4f * (1.0f - std::sin(0.4f / 0.5f * kPi / 2.0f)), 1.0f - std::sin(0.4f / 0.5f * kPi / 2.0f)},
        {1.75, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        blur.RunCurve(CGameTime(10.0 + c.after));
        EXPECT_NEAR(blur.blurTime, c.blurTime, 1e-4f) << c.after;
        EXPECT_NEAR(blur.weight, c.weight, 1e-4f) << c.after;
    }
    EXPECT_FALSE(blur.curveActive);
    EXPECT_FALSE(blur.IsActive());
    // Once stopped, sampling stops too.
    SetNow(20.0);
    blur.Update(Matrix::IDENTITY, nullptr);
    // Equal indices mean an empty ring.
    EXPECT_EQ(blur.writeIndex, blur.readIndex);

    // A negative release keeps the target after the hold.
    blur.SetTime(0.3f, 0.1f, 0.2f, -1.0f);
    // Rise and hold are over 0.3 s after the start, so 5 s is far beyond both; the curve ends
    // there but leaves time and weight in force.
    blur.RunCurve(CGameTime(20.0 + 5.0));
    EXPECT_FLOAT_EQ(blur.blurTime, 0.3f);
    EXPECT_FLOAT_EQ(blur.weight, 1.0f);
    EXPECT_FALSE(blur.curveActive);
}

TEST_F(MeshEffectTest, SamplesComeThirtyASecondIntoARingOfSixteen)
{
    CMeshObject& object = MakeObject(MakeTemplate({MeshTestRun{1}}));
    CMotionBlurEffect blur(&object);
    blur.SetTime(0.5f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(blur.history.size(), 16u);
    SetNow(11.0);
    blur.Update(Matrix::IDENTITY, nullptr);
    EXPECT_EQ(blur.writeIndex, 1);
    // The cast drops the fraction, so the expected step has to be computed the same way: at 1e9
    // ticks a second, 33333333.3 becomes 33333333.
    const int64_t step = int64_t(gCounterFrequency * (1.0 / 30.0));
    EXPECT_EQ(blur.nextSampleTime.GetTicks() - gGlobalTimer.GetGameTime().GetTicks(), step);
    if (gCounterFrequency == 1e9)
    {
        EXPECT_EQ(step, 33333333);
    }
    // Not due yet: nothing recorded.
    blur.Update(Matrix::IDENTITY, nullptr);
    EXPECT_EQ(blur.writeIndex, 1);
    // Twenty samples in all: the ring wraps and the read index is pushed ahead.
    for (int32_t i = 1; i < 20; ++i)
    {
        // Steps of 0.05 s exceed the sampling interval of about 0.033 s, so each call of the loop
        // records. Sample i carries x = i and lands in slot i % 16.
        SetNow(11.0 + 0.05 * i);
        Matrix m = Matrix::IDENTITY;
        m.m[3][0] = float(i);
        blur.Update(m, nullptr);
    }
    EXPECT_EQ(blur.writeIndex, 20 % 16);
    // One slot stays free to tell a full ring from an empty one. With the next write at 4, the
    // live samples are slots 5 to 15 and 0 to 3, fifteen in all, and the newest, number 19, sits
    // in slot 3.
    EXPECT_EQ(blur.readIndex, 5);
    EXPECT_FLOAT_EQ(blur.history[3].matrix.m[3][0], 19.0f);
}

TEST_F(MeshEffectTest, BlurredPoseInterpolatesBetweenTheSamplesAroundTheTarget)
{
    CMeshObject& object = MakeObject(MakeTemplate({MeshTestRun{1}}));
    CMotionBlurEffect blur(&object);
    blur.SetTime(0.2f, 0.0f, 0.0f, 0.0f);
    auto record = [&](double at, float x)
    {
        SetNow(at);
        Matrix m = Matrix::IDENTITY;
        m.m[3][0] = x;
        blur.Update(m, nullptr);
    };
    // One sample: the pose is that sample.
    record(10.1, 4.0f);
    SetNow(10.15);
    // The pose is computed once a frame, so a new frame has to begin before each check that
    // expects a fresh result.
    gFrameTextureStats.BeginFrame();
    ASSERT_TRUE(blur.ComputeBlurredSample());
    EXPECT_FLOAT_EQ(blur.blurred.matrix.m[3][0], 4.0f);
    // Samples at 10.1 (x 4) and 10.3 (x 8); at 10.4 the target 10.2 lies halfway.
    record(10.3, 8.0f);
    SetNow(10.4);
    gFrameTextureStats.BeginFrame();
    ASSERT_TRUE(blur.ComputeBlurredSample());
    EXPECT_NEAR(blur.blurred.matrix.m[3][0], 6.0f, 1e-3f);
    EXPECT_NEAR(blur.blurredColumns[3], 6.0f, 1e-3f);
    // The sample at 10.1 is still the older neighbour of the target, so it must not be dropped
    // from the ring yet.
    EXPECT_EQ(blur.readIndex, 0);
    // Later calls in the same frame keep the result.
    SetNow(10.45);
    // A fresh computation would aim at 10.25 and give x = 7; the 6 shows that the stored pose was
    // used.
    ASSERT_TRUE(blur.ComputeBlurredSample());
    EXPECT_NEAR(blur.blurred.matrix.m[3][0], 6.0f, 1e-3f);
    // Without weight nothing is drawn.
    blur.weight = 0.0f;
    gFrameTextureStats.BeginFrame();
    EXPECT_FALSE(blur.ComputeBlurredSample());
}

TEST_F(MeshEffectTest, MotionBlurQueuesACopyOfEachDrawnPieceAfterTheObject)
{
    CMeshTemplate& t =
        MakeTemplate({MeshTestRun{1, 0}, MeshTestRun{4, 1}, MeshTestRun{5, 2}, MeshTestRun{0, 3}});
    t.BuildRenderData();
    CMeshObject& object = MakeObject(t);
    object.SetMotionBlurTime(0.2f, 0.0f, 0.0f, 0.0f);
    auto* blur = static_cast<CMotionBlurEffect*>(object.GetMeshEffect());
    ASSERT_NE(blur, nullptr);
    SetNow(10.1);
    blur->Update(object.renderMatrix, nullptr);
    SetNow(10.2);
    // The material kinds of the pieces the queued blur copies were made from.
    auto blurredKinds = [&]()
    {
        // Both resets are needed on each call: the new frame lets the pose be computed again, and
        // the empty queue keeps copies from the previous call out of the list.
        gFrameTextureStats.BeginFrame();
        ClearRenderQueue();
        object.Render(11, 0);
        std::vector<int> kinds;
        for (int32_t i = 0; i < GetRenderQueueLength(); ++i)
        {
            CMaterial* m = GetQueuedMaterial(i);
            // The object's own pieces are CMeshRenderPiece and are skipped; of the rest, only
            // entries forced into sort class 7 count as blur copies.
            if (dynamic_cast<CMeshRenderPiece*>(m) != nullptr || m->forcedSortClass != 7)
                continue;
            EXPECT_EQ(m->flags & MATERIAL_DEPTH_WRITE, 0);
            EXPECT_FLOAT_EQ(m->depthBias, 3.0f);
            for (const auto& piece : object.solidPieces)
                if (piece->ranges == m->ranges)
                    kinds.push_back(piece->materialKind);
        }
        return kinds;
    };
    EXPECT_EQ(blurredKinds(), (std::vector<int>{1, 5})) << "intact";
    // Destroying swaps kind 5 for kind 4; kind 0 is copied in neither state.
    object.Destroy(0.0f, true);
    EXPECT_EQ(blurredKinds(), (std::vector<int>{1, 4})) << "destroyed";
    ASSERT_EQ(blur->drawn.size(), 2u);
    for (const auto& copy : blur->drawn)
    {
        // Element 3 is the x translation: vector 2 carries it for the current pose and vector 5
        // for the blurred one.
        EXPECT_EQ(copy->parameters.vectors[2][3], blur->currentColumns[3]);
        EXPECT_EQ(copy->parameters.vectors[5][3], blur->blurredColumns[3]);
    }
}

// In the editor the vertices are there; in game mode only their positions stay once the
// device holds them. The outline needs positions only and is the same in both.
TEST_F(MeshEffectTest, CubeGizmoKeepsItsTwelveOutlineEdges)
{
    for (const bool game : {false, true})
    {
        SCOPED_TRACE(game ? "game mode, vertices released" : "editor");
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1}});
        BuildCube(*t.GetMeshData(), 1);
        t.staticMesh = 1;
        // Declared outside the branch so that the cache file still exists while CheckCubeGizmo
        // runs.
        const TempFolder folder("gizmo");
        if (game)
        {
            // Released vertices must come back from a cache, so one is written first.
            ASSERT_TRUE(t.GetMeshData()->SaveXBN((folder.String() + "/cube.xsi").c_str()));
            // Game mode is on only around the release; the object and its gizmo are then made in
            // editor mode, as in the first pass.
            gEngineMode = ENGINE_LOCAL_GAME;
            t.GetMeshData()->ReleaseVertexData(true, false);
            gEngineMode = ENGINE_LOCAL_EDITOR;
            ASSERT_EQ(t.GetMeshData()->GetVertices(), nullptr);
            ASSERT_NE(t.GetMeshData()->GetPositions(), nullptr);
        }
        CheckCubeGizmo(t);
    }
}

void MeshEffectTest::CheckCubeGizmo(CMeshTemplate& t)
{
    CMeshObject& object = MakeObject(t);
    object.StartGizmoEffect();
    auto* gizmo = dynamic_cast<CGizmoEffect*>(object.GetMeshEffect());
    ASSERT_NE(gizmo, nullptr);
    EXPECT_EQ(gizmo->positions.size(), 8u * 3u);
    // Twelve triangles have 36 sides, which pair up into 18 edges once corners are welded. Six are
    // face diagonals between coplanar triangles and drop out, leaving 12 with two indices each.
    ASSERT_EQ(gizmo->edges.size(), 12u * 2u);
    // Each edge is one unit long and runs along one axis.
    for (size_t e = 0; e < gizmo->edges.size(); e += 2)
    {
        const float* a = &gizmo->positions[gizmo->edges[e] * 3u];
        const float* b = &gizmo->positions[gizmo->edges[e + 1] * 3u];
        // Corner coordinates are 0 or 1, so a sum of 1 means that exactly one axis differs. A
        // leftover face diagonal would give 2.
        const float d = std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
        EXPECT_FLOAT_EQ(d, 1.0f) << e;
    }
    ASSERT_NE(gizmo->material, nullptr);
    EXPECT_EQ(gizmo->material->worldMatrix, &object.renderMatrix);
    ClearRenderQueue();
    gizmo->Render();
    EXPECT_EQ(GetRenderQueueLength(), 1);
    // Asking for motion blur replaces the gizmo.
    object.SetMotionBlurTime(0.1f, 0.0f, 0.0f, 0.0f);
    // The effect is fetched again because the gizmo pointer no longer stands for the object's
    // effect.
    EXPECT_EQ(object.GetMeshEffect()->GetKind(), MESH_EFFECT_MOTION_BLUR);
}

TEST_F(MeshEffectTest, GizmoRefusesAnimatedMeshesAndHiddenPieces)
{
    struct Case
    {
        const char* label;
        uint8_t staticMesh;
        uint8_t kind;
        bool destroyed;
        // Counts indices, not edges: 24 stands for the twelve edges of the cube.
        size_t edges;
        bool logged;
    };
    const Case cases[] = {
        {"animated mesh", 0, 1, false, 0, true},
        {"collision-only material", 1, 3, false, 0, false},
        {"destroyed variant while intact", 1, 4, false, 0, false},
        {"destroyed variant once destroyed", 1, 4, true, 24, false},
        {"intact variant once destroyed", 1, 5, true, 0, false},
    };
    for (const Case& c : cases)
    {
        // The log keeps the text of earlier cases, so only what is appended after this point is
        // searched.
        const size_t before = ConsoleText().size();
        CMeshTemplate& t = MakeTemplate({MeshTestRun{1}});
        BuildCube(*t.GetMeshData(), c.kind);
        t.staticMesh = c.staticMesh;
        CMeshObject& object = MakeObject(t);
        // Set before the effect starts, since the edges are collected in StartGizmoEffect and
        // checked without a Render call.
        object.Destroyed = c.destroyed ? 1 : 0;
        object.StartGizmoEffect();
        auto* gizmo = dynamic_cast<CGizmoEffect*>(object.GetMeshEffect());
        // Even a refused mesh gets its effect object; it merely has no edges and no material.
        ASSERT_NE(gizmo, nullptr) << c.label;
        EXPECT_EQ(gizmo->edges.size(), c.edges) << c.label;
        EXPECT_EQ(gizmo->material != nullptr, c.edges > 0) << c.label;
        EXPECT_EQ(ConsoleText().substr(before).find(
                      "Gizmo effect has no support for animated meshes yet. effect_object is an "
                      "animated one") != std::string::npos,
                  c.logged)
            << c.label;
    }
}
