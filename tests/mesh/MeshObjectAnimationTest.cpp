// The mesh object's animation interface: the per-frame animate step (one evaluation a
// frame, CPU skinning into the animation buffer, the draw filter, the template's Scale and
// the node-matrix outputs) and the start, stop, procedural and debug operations.
#include "animation/SkinningFixture.h"

#include "core/Quaternion.h"
#include "render/FrameTextureStats.h"
#include "scene/DrawFilter.h"
#include "scene/PhysicsDoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using animfixture::AngleZ;
using animfixture::Seconds;

namespace
{
// Counts the evaluations through the hook that runs before each one.
class CountingMeshObject : public CMeshObject
{
public:
    void OnBeforeAnimationUpdate() override { ++evaluations; }
    void OnAnimationMixerBound() override { ++binds; }
    int32_t evaluations = 0;
    // Goes up when a mixer is first bound as well as on each later rebind, so tests compare
    // against a value read after creation.
    int32_t binds = 0;
};

// The first three floats are the minimum and the last three the maximum. Empty means inverted on
// all three axes; a box shrunk to a point has equal ends and does not count.
bool BoxIsEmpty(const float box[6])
{
    return box[0] > box[3] && box[1] > box[4] && box[2] > box[5];
}

float Distance(const float* a, const float* b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}
} // namespace

class MeshObjectAnimationTest : public SkinningFixture
{
protected:
    void SetUp() override
    {
        SkinningFixture::SetUp();
        // The slot is 1 s long with a Release-time of 0.35 s, numbers the start and stop tests
        // rely on. At 0.5 s, where most tests look, Spine stands at 90 degrees.
        m_turn = AddSlot(m_skeleton, "Turn", SpineTurn(90.0f, 90.0f, 1.0f), 1.0f, 0.2f, 0.35f);
    }

    // Parents the object under the manager's root object, and the tests use the returned pointer
    // without deleting it.
    CountingMeshObject* MakeCounting(CMeshTemplate* meshTemplate)
    {
        auto* object = new CountingMeshObject();
        object->MakeDefaultName(meshTemplate);
        gObjectManager->rootObject->AddChild(object);
        return object;
    }

    int32_t m_turn = -1;
};

TEST_F(MeshObjectAnimationTest, OneEvaluationAFrameAndSkinningOnlyWhenNotDone)
{
    CountingMeshObject* object = MakeCounting(m_skeleton);
    EXPECT_GT(object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f),
              0.0f);
    EXPECT_NE(object->flagByte1 & OBJFLAG1_ANIMATING, 0);

    struct Case
    {
        bool first;
        bool second;
        // How often the vertices are expected to be skinned in the whole frame, not per call.
        int32_t skins;
    };
    // Two calls in one frame evaluate once; the second skins only when the first did not.
    const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 1}, {true, true, 1}};
    for (const Case& c : cases)
    {
        // Starts both a new game frame and an empty animation buffer, so the write positions below
        // count from zero.
        NewFrame();
        const int32_t evaluations = object->evaluations;
        object->AnimateAt(Seconds(0.5), c.first);
        // Read between the two calls to tell which of them did the skinning.
        const int32_t afterFirst = m_buffer->GetWritePosition();
        object->AnimateAt(Seconds(0.6), c.second);
        EXPECT_EQ(object->evaluations, evaluations + 1);
        EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_ANIMATED_OBJECTS), 1)
            << "the frame counts the object once";
        // The mesh has four vertices, so one skinning moves the write position by four strides and
        // a second one in the frame would show as eight.
        EXPECT_EQ(m_buffer->GetWritePosition(), c.skins * 4 * CAnimationBuffer::kNarrowStride)
            << c.first << c.second;
        EXPECT_EQ(afterFirst, c.first ? 4 * CAnimationBuffer::kNarrowStride : 0);
        // The second call asks for 0.6, but the time of the first stays in force for the frame, so
        // the late skinning uses the pose of 0.5.
        EXPECT_EQ(object->GetAnimationMixer()->animationTime, Seconds(0.5));
    }
    // A new buffer frame in the same game frame skins again without evaluating.
    m_buffer->ResetFrame();
    const int32_t evaluations = object->evaluations;
    object->AnimateAt(Seconds(0.6), true);
    EXPECT_EQ(object->evaluations, evaluations);
    // The stamp is one above the buffer's frame counter, and this is how the object knows that its
    // vertices belong to the current buffer frame.
    EXPECT_EQ(object->animationBufferStamp, m_buffer->GetFrameCounter() + 1);
}

TEST_F(MeshObjectAnimationTest, ANewAnimationGenerationEvaluatesAgainWithinTheFrame)
{
    CountingMeshObject* object = MakeCounting(m_skeleton);
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    NewFrame();
    object->AnimateAt(Seconds(0.5), false);
    object->AnimateAt(Seconds(0.5), false);
    EXPECT_EQ(object->evaluations, 1);
    // The frame alone does not decide whether a pose is current: the mixer also compares the
    // generation, so a change in mid-frame forces one more evaluation and no more than one.
    AdvanceAnimationGeneration();
    object->AnimateAt(Seconds(0.5), false);
    EXPECT_EQ(object->evaluations, 2) << "the new generation makes the mixer evaluate again";
    object->AnimateAt(Seconds(0.5), false);
    EXPECT_EQ(object->evaluations, 2) << "once";
}

TEST_F(MeshObjectAnimationTest, ResetAnimationsLeavesTheBareNodeTree)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    // Hangs a second mixer node, Upper, below root, so the reset can be seen to reach child nodes
    // too.
    ASSERT_TRUE(object->AddAnimationNode("Upper", "Scene.Spine", "root"));
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    object->StartAnimation(m_turn, "Upper", Seconds(0), ANIM_LOOPED, 1.0f, 0.0f, 0.0f, 1.0f);
    NewFrame();
    object->AnimateAt(Seconds(0.5), true);
    CAnimationMixer* mixer = object->GetAnimationMixer();
    // Without these two checks the test could pass with nothing ever started, as the expectations
    // after the reset would hold anyway.
    ASSERT_TRUE(mixer->HasAnimations("root", true));
    ASSERT_TRUE(mixer->HasAnimations("Upper", true));

    object->ResetAnimations();
    EXPECT_FALSE(mixer->HasAnimations("root", true));
    EXPECT_FALSE(mixer->HasAnimations("Upper", true)) << "the nodes below the root lose theirs too";
    EXPECT_NE(mixer->FindNode("Upper"), nullptr) << "the nodes stay";
    // Frame -1 matches no real frame, so the next animate step has to evaluate rather than take
    // the cleared pose as current.
    EXPECT_EQ(mixer->evaluationFrame, -1);
    EXPECT_EQ(mixer->timeFrame, 0);
    EXPECT_EQ(mixer->animationTime, CGameTime::ZERO);
    EXPECT_EQ(mixer->skinnedVerticesValid, 0);
    EXPECT_FALSE(mixer->IsPoseValid());

    // Without a mixer nothing is made.
    CMeshObject* plain = MakeMesh(m_skeleton);
    plain->ResetAnimations();
    // Resetting must not create a mixer as a side effect, or an object that was never animated
    // would carry one from then on.
    EXPECT_EQ(plain->GetAnimationMixer(), nullptr);
}

TEST_F(MeshObjectAnimationTest, SkinnedVerticesFollowTheirBones)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    NewFrame();
    object->AnimateAt(Seconds(0.5), true);
    ASSERT_NE(object->GetAnimationMixer()->skinnedVertices, nullptr);
    // The mixer keeps its skinned vertices as raw bytes; under CPU skinning they have the layout
    // of the geometry's own vertices, which makes the direct comparison with the rest vertices
    // possible.
    const auto* skinned =
        reinterpret_cast<const CMeshGeometryVertex*>(object->GetAnimationMixer()->skinnedVertices);
    const CMeshGeometryVertex* rest = m_skeleton->GetMeshData()->GetVertices();
    // Vertex 0 hangs on Root, at rest.
    EXPECT_EQ(std::memcmp(&skinned[0], &rest[0], 12), 0);
    // Vertex 1 hangs on Spine, turned 90 degrees about its joint at (0, 1, 0).
    const float joint[3] = {0.0f, 1.0f, 0.0f};
    const float* moved = &skinned[1].x;
    const float* was = &rest[1].x;
    // Turning about the joint keeps the distance to it, and after a quarter turn the old and new
    // arms are perpendicular, so their dot product is 0. Together the two checks pin the angle
    // without spelling out the target position.
    EXPECT_NEAR(Distance(moved, joint), Distance(was, joint), 1e-4f);
    const float dot =
        (moved[0] - joint[0]) * (was[0] - joint[0]) + (moved[1] - joint[1]) * (was[1] - joint[1]);
    EXPECT_NEAR(dot, 0.0f, 1e-3f);
    // This object is the first to skin in the new buffer frame, so its vertices begin at the start
    // of the buffer.
    EXPECT_EQ(object->animationBufferOffset, 0);
}

TEST_F(MeshObjectAnimationTest, DrawFilterBitTurnsCpuSkinningOff)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    gDrawFilter = 0x800;
    NewFrame();
    // Skinning is asked for here, yet the filter bit wins: no bytes are written and the vertices
    // are not marked valid. The pose is still evaluated, because other readers depend on it.
    object->AnimateAt(Seconds(0.5), true);
    EXPECT_EQ(m_buffer->GetWritePosition(), 0);
    EXPECT_EQ(object->GetAnimationMixer()->skinnedVerticesValid, 0);
    EXPECT_TRUE(object->GetAnimationMixer()->IsPoseValid());
}

TEST_F(MeshObjectAnimationTest, TemplateScaleScalesTheRootOnlyForTheEvaluation)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    // The scale is read during AnimateAt, so it is set just around that call and put back on the
    // shared template at once.
    m_skeleton->Scale = 2.0f;
    NewFrame();
    object->AnimateAt(Seconds(0.5), false);
    m_skeleton->Scale = 1.0f;
    // Root's skin matrix (its bind matrix is the identity) carries the scale.
    const Matrix3x4& root = object->GetAnimationMixer()->GetPose()->GetPalette()[0];
    EXPECT_NEAR(root.m[0][0], 2.0f, 1e-5f);
    EXPECT_NEAR(root.m[1][1], 2.0f, 1e-5f);
    EXPECT_NEAR(root.m[2][2], 2.0f, 1e-5f);
    // The scale passes through the global root matrix while the pose is evaluated. Left there, it
    // would enlarge the next object evaluated as well, so it has to be the identity again
    // afterwards.
    for (int32_t r = 0; r < 4; ++r)
    {
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(gNodeRootMatrix.m[r][c], r == c ? 1.0f : 0.0f);
    }
}

TEST_F(MeshObjectAnimationTest, NodeMatrixOutputsTakeTheirNodesOnANewFrame)
{
    // Head carries the name of output 5.
    CMeshTemplate* withOutput = AddSkeletonTemplate(71, "output_int", "Scene.glowa");
    const int32_t turn = AddSlot(withOutput, "Turn", SpineTurn(90.0f, 90.0f, 1.0f), 1.0f);
    CMeshObject* object = MakeMesh(withOutput);
    // The output is linked as soon as the object is made, before any animation starts; animating
    // only fills in its matrix.
    ASSERT_NE(object->mountPoints[5], nullptr);
    object->StartAnimationBySlot(turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    NewFrame();
    object->AnimateAt(Seconds(0.5), false);
    const CAnimTransform output = DecomposeMatrix(*object->mountPoints[5]);
    EXPECT_NEAR(AngleZ(output), 90.0f, 1e-3f);
    // The node sits one unit above Spine's joint at (0, 1). A quarter turn takes the offset (0, 1)
    // to (-1, 0), and added to the joint this gives (-1, 1).
    EXPECT_NEAR(output.tx, -1.0f, 1e-4f);
    EXPECT_NEAR(output.ty, 1.0f, 1e-4f);
    // Outputs without a node stay unset.
    EXPECT_EQ(object->mountPoints[0], nullptr);
}

TEST_F(MeshObjectAnimationTest, StartsStopsAndProceduralAnimations)
{
    CMeshObject* object = MakeMesh(m_skeleton);
    // An active physics body refuses slot starts.
    object->physicsDoll = new CPhysicsDoll(object);
    // Only the active flag matters: with the same body still attached but inactive, the starts
    // further down go through.
    object->physicsDoll->active = 1;
    EXPECT_FLOAT_EQ(
        object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    object->physicsDoll->active = 0;
    // The body no longer blocks anything, so this 0 comes from the slot number -1 itself.
    EXPECT_FLOAT_EQ(
        object->StartAnimationBySlot(-1, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    const CGameTime at = Seconds(2.0);
    // The result is the slot's length less its release, 1.0 - 0.35 = 0.65, the time after which
    // the release would begin. The lower-case name also shows that case is ignored.
    EXPECT_FLOAT_EQ(object->StartAnimationByName("turn", 0, 0, &at, 1.0f, 0.0f, 0.0f, -1.0f), 1.0f - 0.35f);
    EXPECT_EQ(object->FindAnimationByName("TURN", false), m_turn);
    EXPECT_EQ(object->FindAnimationByName("nothing", false), -1);

    // -1 releases over the slot's Release-time.
    object->StopAnimation("Turn", "root", -1.0f);
    // For an animation started from a slot the key is the slot number, so m_turn finds its
    // channel.
    CAnimationChannel* channel = object->GetAnimationMixer()->FindChannelByKey(m_turn, "root");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->IsReleasing());
    EXPECT_FLOAT_EQ(channel->releaseTime, 0.35f);

    // A missing node: key 0 and the animated bit as it was.
    CMeshObject* still = MakeMesh(m_skeleton);
    EXPECT_EQ(still->StartProceduralAnimation("nowhere", Quaternion(), CVector3(0, 0, 0), 0, 1.0f, 0.0f, 0.0f,
                                              Seconds(0), 1.0f),
              0);
    EXPECT_EQ(still->flagByte1 & OBJFLAG1_ANIMATING, 0);
    const int32_t key = still->StartProceduralAnimation("root", Quaternion(), CVector3(0, 0, 0), 0, 1.0f,
                                                        0.0f, 0.0f, Seconds(0), 1.0f);
    // Procedural keys are negative and begin at -2. They cannot collide with slot numbers, which
    // start at 0, nor with -1, the answer for a name that was not found.
    EXPECT_EQ(key, -2);
    EXPECT_NE(still->flagByte1 & OBJFLAG1_ANIMATING, 0);
    // Half of the 90 degree turn, since a quaternion holds the cosine and sine of half the angle;
    // here w comes first and z last.
    const float h = 45.0f * kPi / 180.0f;
    EXPECT_TRUE(still->SetProceduralAnimationSRT("root", key, Quaternion(std::cos(h), 0, 0, std::sin(h)),
                                                 CVector3(0, 0, 0)));
    // No channel has the key -9, so the call fails and the turn set just before remains to be
    // evaluated.
    EXPECT_FALSE(still->SetProceduralAnimationSRT("root", -9, Quaternion(), CVector3(0, 0, 0)));
    EvaluateAt(still, 0.1);
    EXPECT_NEAR(AngleZ(GlobalPose(0)), 90.0f, 1e-3f);
    // A channel without a slot keeps the -1: it fades at once.
    still->StopAnimationByKey(key, "root", -1.0f);
    // There is no slot to supply a Release-time, unlike the stop by name above, where -1 turned
    // into 0.35.
    EXPECT_FLOAT_EQ(still->GetAnimationMixer()->FindChannelByKey(key, "root")->releaseTime, -1.0f);
}

TEST_F(MeshObjectAnimationTest, NodeInfoIsPrintedOrItsNodeReportedMissing)
{
    ConsoleLogCapture log;
    CMeshObject* object = MakeMesh(m_skeleton);
    // Asked before anything was started, when the object has no animation to list; the call has to
    // cope with that.
    object->PrintNodeInfo("root");
    // The last argument, -1, leaves the release to the slot, which is why the printed RT is 0.35.
    // No animate step runs before the print, and W reads 0.00.
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, -1.0f);
    object->PrintNodeInfo("root");
    object->PrintNodeInfo("nowhere");
    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("Number: 1"), std::string::npos) << body;
    EXPECT_NE(body.find("Turn W: 0.00 RT: 0.35 AT: 0.00 Loop: 1 AutoFinish: 0"), std::string::npos) << body;
    EXPECT_NE(body.find("<font color=\"#FFFF00\">Node name not found</font>"), std::string::npos) << body;
}

TEST_F(MeshObjectAnimationTest, AnObjectWithASourceCopiesItsPoseEachFrame)
{
    CountingMeshObject* source = MakeCounting(m_skeleton);
    source->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    CountingMeshObject* copy = MakeCounting(m_skeleton);
    EXPECT_TRUE(copy->SetAnimationSource(source));
    EXPECT_NE(copy->flagByte1 & OBJFLAG1_ANIMATING, 0);
    // The reverse link is refused: two objects that take their pose from each other would form a
    // loop with nobody left to evaluate first.
    EXPECT_FALSE(source->SetAnimationSource(copy));
    NewFrame();
    // Only the copy is animated here, yet the source evaluates, because its pose has to be current
    // before it can be copied.
    copy->AnimateAt(Seconds(0.5), false);
    EXPECT_EQ(source->evaluations, 1);
    // The source's own turn comes later in the same frame and finds its pose already done, so the
    // order in which the two objects are animated does not matter.
    source->AnimateAt(Seconds(0.5), false);
    EXPECT_EQ(source->evaluations, 1);
    // Compared byte for byte over the four node matrices: the pose is copied, not worked out a
    // second time with possible rounding differences.
    EXPECT_EQ(std::memcmp(source->GetAnimationMixer()->GetPose()->GetPalette(),
                          copy->GetAnimationMixer()->GetPose()->GetPalette(), 4 * sizeof(Matrix3x4)),
              0);
}

// Play starts with the mixer bound afresh (phase 0 only), and stopping play forgets the
// boxes of the slot last played so the editor sizes the object by its template again.
TEST_F(MeshObjectAnimationTest, GameStartRebindsTheMixerAndGameStopEmptiesItsBoxes)
{
    CountingMeshObject* object = MakeCounting(m_skeleton);
    object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
    CAnimationMixer* mixer = object->GetAnimationMixer();
    ASSERT_NE(mixer, nullptr);
    // Making the mixer has already bound it, so the counts below are taken relative to this value.
    const int32_t boundAtCreation = object->binds;
    struct Case
    {
        int32_t phase;
        int32_t binds;
    };
    // The binds column is a running total: phases -3 and 1 add nothing, and each phase 0 adds one,
    // even when it comes twice in a row.
    const Case cases[] = {{-3, 0}, {1, 0}, {0, 1}, {0, 2}};
    for (const Case& c : cases)
    {
        object->GameStart(Seconds(0), c.phase, false);
        EXPECT_EQ(object->binds - boundAtCreation, c.binds) << "phase " << c.phase;
    }
    // The pointer was taken before the starts, so a rebind renews the existing mixer in place and
    // gives it a pose sized for the template's nodes.
    EXPECT_EQ(mixer->GetOwner(), object);
    ASSERT_NE(mixer->GetPose(), nullptr);
    EXPECT_EQ(mixer->GetPose()->nodeCount, m_skeleton->GetMeshData()->GetNodeCount());

    // The boxes a slot gave the mixer while it played.
    const float played[6] = {-1.0f, 0.0f, -1.0f, 1.0f, 2.0f, 1.0f};
    // Written by hand, so the test does not depend on a slot that has boxes of its own.
    std::copy(played, played + 6, mixer->box1);
    std::copy(played, played + 6, mixer->box2);
    // Makes sure there is something to empty; otherwise the checks after GameStop would say
    // nothing.
    ASSERT_FALSE(BoxIsEmpty(mixer->box1));
    object->GameStop();
    EXPECT_TRUE(BoxIsEmpty(mixer->box1));
    EXPECT_TRUE(BoxIsEmpty(mixer->box2));
    // A mesh object without a mixer stops as well.
    CMeshObject* still = MakeMesh(m_skeleton);
    still->GameStart(Seconds(0), 0, false);
    still->GameStop();
    EXPECT_EQ(still->GetAnimationMixer(), nullptr);
}

// The positions other parts read (lightmaps, collision) follow the pose: the skinned
// vertices under CPU skinning, positions skinned once a buffer frame under hardware
// skinning; the rest positions when collision asks and the template keeps it still.
TEST_F(MeshObjectAnimationTest, CollisionPositionsFollowThePose)
{
    struct Case
    {
        const char* what;
        uint8_t hardwareSkinning;
        bool forCollision;
        int32_t mayBeAnimated;
        int32_t stride; // 0: the template's own positions
    };
    const Case cases[] = {
        {"cpu skinning", 0, false, 1, CAnimationBuffer::kNarrowStride},
        {"cpu skinning, collision may animate", 0, true, 1, CAnimationBuffer::kNarrowStride},
        {"cpu skinning, collision kept still", 0, true, 0, 0},
        {"hardware skinning", 1, false, 1, 12},
        {"hardware skinning, collision kept still", 1, true, 0, 0},
    };
    const CMeshGeometry& geometry = *m_skeleton->GetMeshData();
    int32_t restStride = 0;
    // Kept for the whole test: cases that must not follow the pose have to return this very
    // pointer and stride, not a copy with equal values.
    const float* rest = geometry.GetPositionArray(restStride);
    ASSERT_NE(rest, nullptr);
    const float joint[3] = {0.0f, 1.0f, 0.0f};
    for (const Case& c : cases)
    {
        // Both settings live on the shared template, so they are set before the object is made and
        // put back after the loop.
        m_skeleton->hardwareSkinning = c.hardwareSkinning;
        m_skeleton->Collision_geometry_may_be_animated = c.mayBeAnimated;
        CMeshObject* object = MakeMesh(m_skeleton);
        object->StartAnimationBySlot(m_turn, Seconds(0), ANIM_LOOPED, 0, 3, 0, 1.0f, 0.0f, 0.0f, 0.0f);
        NewFrame();
        // No skinning is requested here, so GetCollisionPositions has to bring the positions up to
        // date by itself.
        object->AnimateAt(Seconds(0.5), false);
        // Taken before the call because the counter covers the whole buffer frame; it counts
        // vertices, not bytes.
        const int32_t usedBefore = m_buffer->GetCollisionPositionsUsed();
        int32_t stride = -1;
        const float* positions = object->GetCollisionPositions(stride, c.forCollision);
        ASSERT_NE(positions, nullptr) << c.what;
        if (c.stride == 0)
        {
            EXPECT_EQ(positions, rest) << c.what;
            EXPECT_EQ(stride, restStride) << c.what;
            continue;
        }
        EXPECT_EQ(stride, c.stride) << c.what;
        // Vertex 0 hangs on Root, at rest; vertex 1 on Spine, turned 90 degrees about its joint.
        const float* first = positions;
        // The stride is in bytes and the pointer steps in floats, hence the division: a stride of
        // 12 moves on by 3 floats, exactly one position.
        const float* second = positions + stride / 4;
        const float* wasSecond = rest + restStride / 4;
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(first[k], rest[k], 1e-5f) << c.what;
        EXPECT_NEAR(Distance(second, joint), Distance(wasSecond, joint), 1e-4f) << c.what;
        const float dot = (second[0] - joint[0]) * (wasSecond[0] - joint[0]) +
                          (second[1] - joint[1]) * (wasSecond[1] - joint[1]);
        EXPECT_NEAR(dot, 0.0f, 1e-3f) << c.what;
        // Shows that the vertex really left its rest place, so rest positions handed out by
        // mistake would fail here.
        EXPECT_GT(Distance(second, wasSecond), 0.5f) << c.what;
        if (c.hardwareSkinning == 0)
        {
            // CPU skinning needs no separate copy: positions lead each skinned vertex, so the
            // vertex array itself serves, with the vertex size as stride.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(positions),
                      object->GetAnimationMixer()->skinnedVertices);
            continue;
        }
        // Once a buffer frame: a second call answers the same positions without new room.
        EXPECT_EQ(m_buffer->GetCollisionPositionsUsed(), usedBefore + geometry.GetVertexCount()) << c.what;
        int32_t again = 0;
        EXPECT_EQ(object->GetCollisionPositions(again, c.forCollision), positions) << c.what;
        EXPECT_EQ(m_buffer->GetCollisionPositionsUsed(), usedBefore + geometry.GetVertexCount()) << c.what;
        NewFrame();
        object->GetCollisionPositions(again, c.forCollision);
        // The new buffer frame set the count back to zero. One more skinning then leaves exactly
        // one set of vertices, without another animate step in between.
        EXPECT_EQ(m_buffer->GetCollisionPositionsUsed(), geometry.GetVertexCount()) << "a new buffer frame";
    }
    // Restores the shared template before the last object is made, so that its result depends only
    // on being disabled.
    m_skeleton->hardwareSkinning = 0;
    m_skeleton->Collision_geometry_may_be_animated = 1;

    CMeshObject* disabled = MakeMesh(m_skeleton);
    ASSERT_TRUE(disabled->TotalDisable(true, false));
    // Starts at -1 so that the 0 expected below must have been written by the call; a disabled
    // object answers null and also clears the stride.
    int32_t stride = -1;
    EXPECT_EQ(disabled->GetCollisionPositions(stride, false), nullptr);
    EXPECT_EQ(stride, 0);
}
