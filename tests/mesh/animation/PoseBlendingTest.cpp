// Pose blending through the bone tree: weight normalisation over nodes, shorter-arc
// blends, yielding channels, masks, root motion, pass 1 and additive rotations.
#include "AnimationMixerFixture.h"

#include <cmath>

using animfixture::AngleZ;
using animfixture::Key;
using animfixture::Seconds;

namespace
{
// A mesh object that plays the part of a character: it excludes bones from pass 1 and
// hands out an additive rotation table.
class CharacterLikeObject : public CMeshObject
{
public:
    CharacterLikeObject() { typeBits |= TYPE_BASE_CHARACTER; }
    const char* GetPassExclusionBones() const override { return exclusions; }
    CAdditiveRotationTable* GetAdditiveRotationTable() override { return &table; }

    const char* exclusions = nullptr;
    CAdditiveRotationTable table;
};

void SetZ(float* q, float degrees)
{
    const float h = degrees * kPi / 360.0f;
    q[0] = std::cos(h);
    q[1] = 0.0f;
    q[2] = 0.0f;
    q[3] = std::sin(h);
}
} // namespace

class PoseBlendingTest : public AnimationMixerFixture
{
protected:
    void SetUp() override
    {
        AnimationMixerFixture::SetUp();
        m_object = MakeMesh(m_skeleton);
    }

    // A slot whose clip holds Spine at a fixed angle about z and Root at a translation.
    int32_t Fixed(float spineZ, CAnimationKey rootPosition = Key(0, 0, 0, 0))
    {
        CAnimationClip* clip = MakeClip({{"Root", {Key(0, 0, 0, 0)}, rootPosition},
                                         {"Spine", {Key(0, 0, 0, spineZ)}, Key(0, 0, 1, 0)},
                                         {"Head", {Key(0, 0, 0, 0)}, Key(0, 0, 1, 0)},
                                         {"Arm", {Key(0, 0, 0, 0)}, Key(0, 1, 0, 0)}},
                                        1.0f);
        return AddSlot(m_skeleton, "Fixed", clip, 1.0f);
    }

    CAnimationChannel* Play(CMeshObject* object, int32_t slot, float weight, const char* node = "root",
                            uint32_t flags = ANIM_LOOPED | ANIM_KEEP_OTHERS, int32_t group = 0)
    {
        object->StartAnimation(slot, node, Seconds(0), flags, weight, 0.0f, 0.0f, 1.0f, group, 0.0f);
        return object->GetAnimationMixer()->FindNode(node)->channels.back().get();
    }

    // Spine's angle about z after an evaluation (its parent, Root, stays at rest).
    float SpineAngle(CMeshObject* object, double at = 0.5)
    {
        EvaluateAt(object, at);
        return AngleZ(GlobalPose(1));
    }

    CMeshObject* m_object = nullptr;
};

TEST_F(PoseBlendingTest, ChannelsOfOneNodeAverageByWeight)
{
    const int32_t zero = Fixed(0.0f);
    const int32_t ninety = Fixed(90.0f);
    Play(m_object, zero, 0.5f);
    Play(m_object, ninety, 0.5f);
    EXPECT_NEAR(SpineAngle(m_object), 45.0f, 1e-3f);

    // A single channel of weight 0.3 on the root gives its pose unchanged.
    CMeshObject* single = MakeMesh(m_skeleton);
    CAnimationChannel* channel = Play(single, ninety, 0.3f);
    EXPECT_NEAR(SpineAngle(single), 90.0f, 1e-3f);
    EXPECT_FLOAT_EQ(channel->blendFactor, 1.0f);
    // Translations come through as sampled.
    const CAnimTransform spine = GlobalPose(1);
    EXPECT_NEAR(spine.ty, 1.0f, 1e-5f);
}

TEST_F(PoseBlendingTest, ADeeperNodeReplacesItsSubtreeByItsWeight)
{
    const int32_t zero = Fixed(0.0f);
    const int32_t ninety = Fixed(90.0f);
    ASSERT_TRUE(m_object->AddAnimationNode("upper", "Spine", "root"));
    Play(m_object, zero, 1.0f);
    CAnimationChannel* upper = Play(m_object, ninety, 1.0f, "upper");
    EXPECT_NEAR(SpineAngle(m_object), 90.0f, 1e-3f);
    upper->ChangeWeight(0.25f, 0.0f);
    EXPECT_NEAR(SpineAngle(m_object, 0.6), 22.5f, 1e-3f);
    // Root itself sits above the node and keeps the root channel's pose.
    EXPECT_NEAR(GlobalPose(0).w, 1.0f, 1e-5f);
}

TEST_F(PoseBlendingTest, AYieldingChannelTakesOnlyWhatIsLeft)
{
    const int32_t zero = Fixed(0.0f);
    const int32_t ninety = Fixed(90.0f);
    Play(m_object, zero, 1.0f);
    Play(m_object, ninety, 1.0f, "root", ANIM_LOOPED | ANIM_KEEP_OTHERS | ANIM_YIELD_WEIGHT);
    EXPECT_NEAR(SpineAngle(m_object), 0.0f, 1e-3f);
    // The bottom of the stack always takes factor 1, whatever it yields.
    CMeshObject* alone = MakeMesh(m_skeleton);
    Play(alone, ninety, 1.0f, "root", ANIM_LOOPED | ANIM_YIELD_WEIGHT);
    EXPECT_NEAR(SpineAngle(alone), 90.0f, 1e-3f);
}

TEST_F(PoseBlendingTest, OppositeSignsBlendAlongTheShorterArc)
{
    // 350 degrees is -10 with the opposite quaternion sign: halfway is 0, not 180.
    Play(m_object, Fixed(10.0f), 0.5f);
    Play(m_object, Fixed(350.0f), 0.5f);
    const float angle = SpineAngle(m_object);
    EXPECT_NEAR(std::fmod(angle + 360.0f, 360.0f), 0.0f, 1e-2f) << angle;
}

TEST_F(PoseBlendingTest, AMaskedBoneIsPosedAsIfTheChannelWereAbsent)
{
    Play(m_object, Fixed(30.0f), 0.5f);
    Play(m_object, Fixed(90.0f), 0.5f);
    const int32_t key = m_object->GetAnimationMixer()->GetRootNode()->channels.back()->key;
    ASSERT_NE(m_object->GetAnimationMixer()->SetChannelBoneMaskByNames(key, "root", "Spine"), nullptr);
    EXPECT_NEAR(SpineAngle(m_object), 30.0f, 1e-3f);
    // Head follows the Spine it hangs from: 30 degrees, one unit along the turned y.
    const CAnimTransform head = GlobalPose(2);
    EXPECT_NEAR(AngleZ(head), 30.0f, 1e-3f);
    EXPECT_NEAR(head.tx, -0.5f, 1e-4f);
    EXPECT_NEAR(head.ty, 1.0f + std::cos(30.0f * kPi / 180.0f), 1e-4f);
}

TEST_F(PoseBlendingTest, RootMotionKeepsOnlyTheHeightWhenAsked)
{
    const int32_t moving = Fixed(0.0f, Key(0, 3, 4, 5));
    Play(m_object, moving, 1.0f);
    EvaluateAt(m_object, 0.5);
    EXPECT_NEAR(GlobalPose(0).tx, 3.0f, 1e-5f);
    struct Case
    {
        bool keepHeight;
        float y;
    };
    for (const Case& c : {Case{true, 4.0f}, Case{false, 0.0f}})
    {
        m_object->GetAnimationMixer()->SetNodeAnimationsState("root", 0, c.keepHeight);
        EvaluateAt(m_object, 0.5);
        const CAnimTransform root = GlobalPose(0);
        EXPECT_NEAR(root.tx, 0.0f, 1e-5f);
        EXPECT_NEAR(root.ty, c.y, 1e-5f);
        EXPECT_NEAR(root.tz, 0.0f, 1e-5f);
    }
}

TEST_F(PoseBlendingTest, PassOneSkipsMarkedBonesAndKeepsTheirEntries)
{
    auto* character = new CharacterLikeObject();
    character->exclusions = "+Scene.Spine, Scene.Root";
    character->MakeDefaultName(m_skeleton);
    gObjectManager->rootObject->AddChild(character);
    Play(character, Fixed(30.0f, Key(0, 1, 2, 3)), 1.0f, "root", ANIM_LOOPED, 1);
    CAnimationMixer* mixer = character->GetAnimationMixer();
    CAnimTransform sentinel;
    sentinel.tx = 99.0f;
    for (int32_t b = 0; b < 4; ++b)
        gPassPose[b] = sentinel;
    NextFrame();
    mixer->SetTime(Seconds(0.5));
    mixer->Evaluate(1, nullptr);
    // Root (mark 2) takes part, its children do not; Spine (mark 1) and its subtree keep
    // their entries.
    EXPECT_NEAR(gPassPose[0].tx, 1.0f, 1e-5f);
    for (int32_t b = 1; b < 4; ++b)
        EXPECT_FLOAT_EQ(gPassPose[b].tx, 99.0f) << b;

    // Without marks every bone gets its entry.
    character->exclusions = nullptr;
    CMeshObject* plain = new CharacterLikeObject();
    plain->MakeDefaultName(m_skeleton);
    gObjectManager->rootObject->AddChild(plain);
    Play(plain, Fixed(30.0f), 1.0f, "root", ANIM_LOOPED, 1);
    NextFrame();
    plain->GetAnimationMixer()->SetTime(Seconds(0.5));
    plain->GetAnimationMixer()->Evaluate(1, nullptr);
    EXPECT_NEAR(AngleZ(gPassPose[1]), 30.0f, 1e-3f);
}

TEST_F(PoseBlendingTest, AdditiveRotationsComeFromTheOwnersTable)
{
    auto* character = new CharacterLikeObject();
    character->MakeDefaultName(m_skeleton);
    gObjectManager->rootObject->AddChild(character);
    for (auto& rotation : character->table.rotations[0])
        SetZ(rotation, 0.0f);
    SetZ(character->table.rotations[0][1], 40.0f);
    CAnimationChannel* channel = Play(character, Fixed(20.0f), 1.0f);
    EXPECT_NEAR(SpineAngle(character), 20.0f, 1e-3f);
    channel->additive = 1;
    EXPECT_NEAR(SpineAngle(character, 0.6), 60.0f, 1e-3f);
    // A plain mesh object has no table: the flag changes nothing.
    CAnimationChannel* plain = Play(m_object, Fixed(20.0f), 1.0f);
    plain->additive = 1;
    EXPECT_NEAR(SpineAngle(m_object), 20.0f, 1e-3f);

    // The table from a slot: the pass pose relative to the slot's first key, from the
    // clip's third curve (Head) on.
    CAnimationClip* clip = MakeClip({{"Root", {Key(0, 0, 0, 0)}, Key(0, 0, 0, 0)},
                                     {"Spine", {Key(0, 0, 0, 0)}, Key(0, 0, 1, 0)},
                                     {"Head", {Key(0, 0, 0, 10)}, Key(0, 0, 1, 0)}},
                                    1.0f);
    const int32_t aim = AddSlot(m_skeleton, "Aim", clip, 1.0f);
    float pass[4];
    SetZ(pass, 30.0f);
    gPassPose[2].w = pass[0];
    gPassPose[2].x = pass[1];
    gPassPose[2].y = pass[2];
    gPassPose[2].z = pass[3];
    SetZ(character->table.rotations[2][2], 0.0f);
    character->GetAnimationMixer()->ComputeAdditiveRotations(aim, 1, &character->table, 2);
    const float* q = character->table.rotations[2][2];
    EXPECT_NEAR(2.0f * std::atan2(q[3], q[0]) * 180.0f / kPi, 20.0f, 1e-3f);
}
