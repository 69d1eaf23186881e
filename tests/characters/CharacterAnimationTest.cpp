// A character's animation channels: kinds played on the upper and lower body through the
// template's mapping table, the legs keeping their phase, named animations and slots, the
// body's animation nodes, the kind queries, the facial mimicry with the speech sound, the
// turn about the vertical axis and the shadow values.
#include "CharacterAnimationFixture.h"

#include "core/NamePool.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "mesh/animation/AnimationNode.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using animfixture::Seconds;

namespace
{
// Drives characters through kinds, names and slots, then reads the result back from the channel
// fields and from the mixer's nodes. The two masks choose the body halves: the upper half is index
// 0 of the channel arrays and plays on the node "BodyUp", the lower half is index 1 and plays on
// "BodyDown". A kind leads through the template's mapping table to a slot, and the slot's index is
// the key its channel is found by. The mixer comes into being with the first start, so it is null
// before that. Later fixtures build on the first one and add mimicry slots or bind matrices.
constexpr int32_t kLower = CBaseCharacterObject::kLowerBodyMask;
constexpr int32_t kUpper = CBaseCharacterObject::kUpperBodyMask;

// Starts a kind at a chosen game time with the remaining arguments fixed. The answer is the
// longest length started, or 0 when nothing was started, so tests can tell a kept or empty channel
// from a new one.
float Play(CBaseCharacterObject* character, int32_t mask, int32_t kind, uint32_t flags, double at)
{
    const CGameTime start = Seconds(at);
    return character->PlayAnimationKind(mask, kind, flags, 0, 0, &start, 0.0f, 1.0f, -1.0f, -1.0f);
}
} // namespace

// Gives the template three kinds with one slot each: 0 idles for 2 s, 1 walks for 1 s and 2 runs
// for 2 s. With a single slot per kind the choice is fixed, so tests can name the key they expect.
// Mapping further kinds in a test leaves these runs as they are, since Map appends to the index
// list.
class CharacterAnimationTest : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_idle = AddCharacterSlot("idle", 2.0f);
        m_walk = AddCharacterSlot("walk", 1.0f, 0.0f);
        m_run = AddCharacterSlot("run", 2.0f, 0.1f);
        Map(0, 0, {m_idle});
        Map(0, 1, {m_walk});
        Map(0, 2, {m_run});
    }

    int32_t m_idle = -1;
    int32_t m_walk = -1;
    int32_t m_run = -1;
};

TEST_F(CharacterAnimationTest, KindsOutsideTheTablePlayNothing)
{
    CBaseCharacterObject* character = MakeCharacter();
    // One kind below the table and two beyond it. They are refused before the channel records
    // them, so the kinds stay -1, unlike a kind inside the table that has no slots.
    for (int32_t kind : {242, -1, 100000})
    {
        EXPECT_EQ(Play(character, kLower | kUpper, kind, 0, 0.0), 0.0f) << kind;
        EXPECT_EQ(character->ChannelAnimKind[0], -1) << kind;
        EXPECT_EQ(character->ChannelAnimKind[1], -1) << kind;
    }
    EXPECT_EQ(character->GetAnimationMixer(), nullptr) << "nothing was started";
}

TEST_F(CharacterAnimationTest, EachChannelOfTheMaskTakesTheKindOnItsNode)
{
    CBaseCharacterObject* character = MakeCharacter();
    EXPECT_FLOAT_EQ(Play(character, kLower, 1, ANIM_LOOPED, 0.0), 1.0f);
    EXPECT_EQ(character->ChannelAnimKind[1], 1);
    EXPECT_EQ(character->ChannelAnimSlot[1], m_walk);
    EXPECT_EQ(character->ChannelAnimKind[0], -1) << "the upper body was not asked";
    EXPECT_NE(Channel(character, m_walk, "BodyDown"), nullptr);
    EXPECT_EQ(Channel(character, m_walk, "BodyUp"), nullptr);

    // Both channels: the longest length is the answer.
    EXPECT_FLOAT_EQ(Play(character, kLower | kUpper, 2, ANIM_LOOPED, 1.0), 2.0f);
    EXPECT_EQ(character->ChannelAnimKind[0], 2);
    EXPECT_EQ(character->ChannelAnimKind[1], 2);
    EXPECT_NE(Channel(character, m_run, "BodyUp"), nullptr);
    EXPECT_NE(Channel(character, m_run, "BodyDown"), nullptr);

    // An empty mapping: the kind is taken, nothing plays.
    EXPECT_EQ(Play(character, kUpper, 30, 0, 2.0), 0.0f);
    // Kind 30 was never mapped, yet it lies inside the table: the channel takes the kind and gives
    // up the run's slot it held before.
    EXPECT_EQ(character->ChannelAnimKind[0], 30);
    EXPECT_EQ(character->ChannelAnimSlot[0], -1);
}

TEST_F(CharacterAnimationTest, FlagTwoKeepsAChannelThatPlaysTheKind)
{
    // Three slots of equal length share kind 3, so the returned length cannot tell them apart and
    // the test compares slot indices instead.
    const int32_t walk2 = AddCharacterSlot("walk2", 1.0f);
    const int32_t walk3 = AddCharacterSlot("walk3", 1.0f);
    Map(0, 3, {m_walk, walk2, walk3});
    CBaseCharacterObject* character = MakeCharacter();
    EXPECT_GT(Play(character, kLower, 3, ANIM_LOOPED, 0.0), 0.0f);
    const size_t before = ChannelCount(character, "BodyDown");
    const int32_t slot = character->ChannelAnimSlot[1];
    // Half a second in, the walk still loops. Bit 0x2 makes the start a no-op for a channel
    // already on this kind, which shows as length 0 and an unchanged slot and channel count.
    EXPECT_EQ(Play(character, kLower, 3, ANIM_LOOPED | 0x2, 0.5), 0.0f) << "kept: nothing started";
    EXPECT_EQ(ChannelCount(character, "BodyDown"), before);
    EXPECT_EQ(character->ChannelAnimSlot[1], slot);

    // Without the flag the kind starts again, each time with a slot of its run.
    std::set<int32_t> picked;
    // Thirty starts give all three slots room to turn up. Comparing whole sets also catches a slot
    // picked from outside the run.
    for (int32_t i = 0; i < 30; ++i)
    {
        EXPECT_GT(Play(character, kLower, 3, ANIM_LOOPED, 1.0 + i), 0.0f);
        picked.insert(character->ChannelAnimSlot[1]);
    }
    EXPECT_EQ(picked, (std::set<int32_t>{m_walk, walk2, walk3}));
}

TEST_F(CharacterAnimationTest, TheLegsKeepTheirPhaseFromOneMovementKindToAnother)
{
    // Each case plays two kinds on the same mask and looks at where the second one's cycle begins.
    // The phase carries over when both kinds are movements and the lower body plays them; failing
    // either, the run starts with its own offset alone. In numbers, the kept run begins at 1.25 -
    // 0.7 = 0.55 and the others at 1.25 - 0.2 = 1.05.
    struct Case
    {
        const char* what;
        int32_t firstKind;
        int32_t secondKind;
        int32_t mask;
        bool kept;
        // Where the second animation's phase starts, in seconds of game time.
        double phaseStart;
    };
    // walk (1 s) started at 0; run (2 s, Time-offset 0.1) at 1.25: the walk is a quarter
    // into its cycle, so the run starts at 0.25 - 0 + 0.1 of its length, 0.35 x 2 s before.
    const Case cases[] = {
        {"movement to movement", 1, 2, kLower, true, 1.25 - 0.35 * 2.0},
        {"idle to movement", 0, 2, kLower, false, 1.25 - 0.1 * 2.0},
        {"upper body only", 1, 2, kUpper | 0, false, 1.25 - 0.1 * 2.0},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* character = MakeCharacter();
        Play(character, c.mask, c.firstKind, ANIM_LOOPED, 0.0);
        Play(character, c.mask, c.secondKind, ANIM_LOOPED, 1.25);
        // The key is the same slot on either half, so the node name has to follow the mask.
        const CAnimationChannel* run = Channel(character, m_run, c.mask == kLower ? "BodyDown" : "BodyUp");
        ASSERT_NE(run, nullptr) << c.what;
        // A kept phase already has the run's 0.1 worked into its start time. The flag goes with it
        // so that the offset counts once, not twice.
        EXPECT_EQ((run->startFlags & ANIM_NO_TIME_OFFSET) != 0, c.kept) << c.what;
        EXPECT_NEAR(run->GetPhaseStartTime().tonumber(), c.phaseStart, 1e-4) << c.what;
    }
}

TEST_F(CharacterAnimationTest, ChannelsPlayOnTheBodyNodesOnlyWithABodySplit)
{
    CBaseCharacterObject* character = MakeCharacter();
    struct Case
    {
        int32_t mask;
        const char* split;
        const char* whole;
    };
    // With both bits set the lower node wins, and without bits the answer is the root in either
    // situation.
    const Case cases[] = {{kLower, "BodyDown", "root"},
                          {kUpper, "BodyUp", "root"},
                          {kLower | kUpper, "BodyDown", "root"},
                          {0, "root", "root"}};
    for (const Case& c : cases)
        EXPECT_STREQ(character->GetChannelNodeName(c.mask), c.split) << c.mask;
    // Losing the lower bone name ends the split for the upper body too: kUpper then answers "root"
    // although BodyUp_bone_name is still set. The same character gives the new answers, so the
    // name is worked out from the template at each call.
    CTextProperty::FreeText(m_character->BodyDown_bone_name);
    for (const Case& c : cases)
        EXPECT_STREQ(character->GetChannelNodeName(c.mask), c.whole) << c.mask;
}

TEST_F(CharacterAnimationTest, TheMixerGetsTheBodyNodesInOrderOnTheTemplatesBones)
{
    CBaseCharacterObject* character = MakeCharacter();
    CAnimationMixer* mixer = character->EnsureValidAnimationMixer();
    ASSERT_NE(mixer, nullptr);
    struct Case
    {
        const char* node;
        const char* bone;
        const char* parent;
    };
    // The mixer's top node is called "root", while the skeleton's bone is "Root"; the parent
    // column holds node names, the middle column bone names. A parent has to exist before its
    // child can be attached, which fixes the order from BodyUp to Head to JawsDown.
    const Case cases[] = {{"BodyDown", "jnt_brzuch", "root"},
                          {"BodyUp", "jnt_klata", "root"},
                          {"Head", "glowa", "BodyUp"},
                          {"JawsDown", "Wlosy", "Head"}};
    for (const Case& c : cases)
    {
        CAnimationNode* node = mixer->FindNode(c.node);
        ASSERT_NE(node, nullptr) << c.node;
        EXPECT_STREQ(node->GetBoneName(), c.bone) << c.node;
        ASSERT_NE(node->GetParentNode(), nullptr) << c.node;
        EXPECT_STREQ(node->GetParentNode()->GetName(), c.parent) << c.node;
    }
    // "BodyDown" was added first, so it is root's first child.
    EXPECT_STREQ(static_cast<CAnimationNode*>(mixer->GetRootNode()->firstChild)->GetName(), "BodyDown");

    // Without an upper-body bone neither the head nor the jaw has a parent to hang on.
    CBaseCharacterTemplate* partial = AddCharacterSkeletonTemplate(81, "partial_int");
    // The name must be gone before the mixer is made, since the nodes are built from the template
    // at that point. A second template is used so that the shared one keeps its full set of names.
    CTextProperty::FreeText(partial->BodyUp_bone_name);
    CBaseCharacterObject* other = MakeCharacter(partial);
    CAnimationMixer* otherMixer = other->EnsureValidAnimationMixer();
    EXPECT_NE(otherMixer->FindNode("BodyDown"), nullptr);
    // The loss runs down the chain: no BodyUp means no Head, and no Head means no JawsDown.
    // BodyDown hangs on the root directly and is unaffected.
    for (const char* missing : {"BodyUp", "Head", "JawsDown"})
        EXPECT_EQ(otherMixer->FindNode(missing), nullptr) << missing;
}

TEST_F(CharacterAnimationTest, NamedAnimationsForgetTheKinds)
{
    struct Case
    {
        const char* what;
        uint32_t flags;
        int32_t upperKind;
        int32_t lowerKind;
    };
    // Both halves hold kind 2 before the named start. A whole-body name clears both kinds, while
    // 0x20 limits it to the upper half, so the lower one still reports 2.
    const Case cases[] = {{"whole body", 0, -1, -1}, {"upper body only", 0x20, -1, 2}};
    for (const Case& c : cases)
    {
        CBaseCharacterObject* character = MakeCharacter();
        Play(character, kLower | kUpper, 2, ANIM_LOOPED, 0.0);
        const CGameTime at = Seconds(1.0);
        // The answer 1.0 is the walk's length, which shows that the name led to the walk and not
        // to the 2 s run already playing.
        EXPECT_FLOAT_EQ(
            character->StartAnimationByName("walk", c.flags | ANIM_LOOPED, 0, &at, 1.0f, 0.0f, -1.0f, -1.0f),
            1.0f)
            << c.what;
        EXPECT_EQ(character->ChannelAnimKind[0], c.upperKind) << c.what;
        EXPECT_EQ(character->ChannelAnimKind[1], c.lowerKind) << c.what;
    }
}

TEST_F(CharacterAnimationTest, NoNameLoopsKindZeroOnTheLowerBody)
{
    CBaseCharacterObject* character = MakeCharacter();
    // The starts below pass a null start time, so the frame clock is given a known time first.
    gFrameClock.CurrentFrameTime = Seconds(3.0);
    // Without a name the call falls back to kind 0, whose idle slot lasts 2 s. It touches the
    // lower channel and leaves the upper kind at -1.
    EXPECT_FLOAT_EQ(character->StartAnimationByName(nullptr, 4, 0, nullptr, 1.0f, 0.0f, -1.0f, -1.0f), 2.0f);
    EXPECT_EQ(character->ChannelAnimKind[1], 0);
    EXPECT_EQ(character->ChannelAnimKind[0], -1);
    const CAnimationChannel* idle = Channel(character, m_idle, "BodyDown");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->startFlags & 0x3u, 0x3u) << "looped, and kept while it plays";
    // Asked again, the idle animation goes on.
    EXPECT_EQ(character->StartAnimationByName(nullptr, 4, 0, nullptr, 1.0f, 0.0f, -1.0f, -1.0f), 0.0f);
}

TEST_F(CharacterAnimationTest, LowerBodySlotsSetTheSpeedTheyMoveAt)
{
    // This refers to the template's array itself, not to an element, so it can still be indexed
    // after AddCharacterSlot below has added to the array.
    CDynArray<CAnimationSlot*>& slots = m_character->GetAnimationSlots();
    slots[m_run]->velocity = 30.0f;
    slots[m_run]->direction = 90.0f;
    const int32_t still = AddCharacterSlot("still", 0.0f);
    slots[still]->velocity = 5.0f;
    struct Case
    {
        const char* what;
        int32_t slot;
        int32_t mask;
        float speed;
        float expectedSpeed;
        float expectedDirection;
    };
    // The expected speed is the slot's velocity divided by its time and by the speed argument: 30
    // / 2 / 1 = 15 and 30 / 2 / 2 = 7.5. A slot with time 0 gives 0 for speed and direction
    // instead of a division by zero. An upper-body start or slot -1 must not write either field.
    const Case cases[] = {
        {"lower body", m_run, kLower, 1.0f, 15.0f, 90.0f},
        {"lower body at double speed", m_run, kLower, 2.0f, 7.5f, 90.0f},
        {"upper body leaves them", m_run, kUpper, 1.0f, -1.0f, -1.0f},
        {"a slot without time", still, kLower, 1.0f, 0.0f, 0.0f},
        {"no slot leaves them", -1, kLower, 1.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* character = MakeCharacter();
        // No case computes -1, so finding it afterwards means the start left the field alone,
        // while a 0 means it was written.
        character->LowerBodyAnimSpeed = -1.0f;
        character->LowerBodyAnimDirection = -1.0f;
        character->StartAnimationBySlot(c.slot, Seconds(0.0), ANIM_LOOPED, 0, c.mask, 0, c.speed, 0.0f, -1.0f,
                                        -1.0f);
        EXPECT_FLOAT_EQ(character->LowerBodyAnimSpeed, c.expectedSpeed) << c.what;
        EXPECT_FLOAT_EQ(character->LowerBodyAnimDirection, c.expectedDirection) << c.what;
    }
}

TEST_F(CharacterAnimationTest, ResettingANodeForgetsTheChannels)
{
    CBaseCharacterObject* character = MakeCharacter();
    Play(character, kLower | kUpper, 1, ANIM_LOOPED, 0.0);
    // The words are made non-zero first, as otherwise the check for 0 below would pass without any
    // reset.
    character->ChannelWords[0] = 7;
    character->ChannelWords[1] = 8;
    // Naming one node still clears the records of both halves. The upper animation goes on in the
    // mixer, but the character no longer knows its kind or slot, so the fields and the mixer may
    // disagree after this call.
    character->ResetAnimations("BodyDown");
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ(character->ChannelAnimKind[channel], -1);
        EXPECT_EQ(character->ChannelAnimSlot[channel], -1);
        EXPECT_EQ(character->ChannelWords[channel], 0);
    }
    EXPECT_EQ(ChannelCount(character, "BodyDown"), 0u);
    EXPECT_EQ(ChannelCount(character, "BodyUp"), 1u) << "another node keeps its animations";
    // The whole-body form empties every node.
    character->ResetAnimations();
    EXPECT_EQ(ChannelCount(character, "BodyUp"), 0u);
}

TEST_F(CharacterAnimationTest, KindQueries)
{
    CBaseCharacterObject* character = MakeCharacter();
    struct Case
    {
        int32_t upper, lower;
        bool idle, idleUpper, system, systemUpper, group17, group17Upper;
    };
    // Without the flag both halves must satisfy the query; with it the upper half decides alone.
    // Idle means kind 0 or 72, system means that a kind is recorded at all, and 17, 81 and 82
    // count for the last group. So 72 above and 5 below is not idle as a whole but idle above, and
    // -1 above makes the system query false either way.
    const Case cases[] = {
        {0, 72, true, true, true, true, false, false},    {72, 5, false, true, true, true, false, false},
        {5, 0, false, false, true, true, false, false},   {-1, 0, false, false, false, false, false, false},
        {3, -1, false, false, false, true, false, false}, {17, 82, false, false, true, true, true, true},
        {81, 4, false, false, true, true, false, true},
    };
    for (const Case& c : cases)
    {
        // The queries read nothing but these two fields, so the table can set pairs directly
        // without playing anything.
        character->ChannelAnimKind[0] = c.upper;
        character->ChannelAnimKind[1] = c.lower;
        const std::string at = std::to_string(c.upper) + "/" + std::to_string(c.lower);
        EXPECT_EQ(character->IsIdleAnimation(false), c.idle) << at;
        EXPECT_EQ(character->IsIdleAnimation(true), c.idleUpper) << at;
        EXPECT_EQ(character->IsSystemAnimation(false), c.system) << at;
        EXPECT_EQ(character->IsSystemAnimation(true), c.systemUpper) << at;
        EXPECT_EQ(character->IsKind17GroupPlaying(false), c.group17) << at;
        EXPECT_EQ(character->IsKind17GroupPlaying(true), c.group17Upper) << at;
    }
    // The sweep covers -1 and every kind up to 242, so the neighbours of both ranges are checked
    // as well: 0, 17, 72 and 81 are not movements.
    for (int32_t kind = -1; kind < 243; ++kind)
    {
        const bool movement = (kind >= 1 && kind <= 16) || (kind >= 73 && kind <= 80);
        EXPECT_EQ(CBaseCharacterObject::IsMovementKind(kind), movement) << kind;
    }
    // A direction has three kinds, 8 and 72 apart from the first: direction 3 owns 3, 11 and 75.
    // Its refused kinds are 4, 19, 67 and 0. For direction 8 the refused d + 1 is 9, the second
    // kind of direction 1, so the groups must not run into each other.
    for (int32_t d = 1; d <= 8; ++d)
    {
        for (int32_t kind : {d, d + 8, d + 72})
            EXPECT_TRUE(CBaseCharacterObject::IsDirectionKind(d, kind)) << d << " " << kind;
        for (int32_t kind : {d + 1, d + 16, d + 64, 0})
            EXPECT_FALSE(CBaseCharacterObject::IsDirectionKind(d, kind)) << d << " " << kind;
    }
}

TEST_F(CharacterAnimationTest, ACharacterTurnsOnlyAboutTheVerticalAxis)
{
    CBaseCharacterObject* character = MakeCharacter();
    struct Case
    {
        CVector3 asked;
        float yaw;
    };
    // A z of 180 is the same orientation as (x + 180, 180 - y, 0).
    const Case cases[] = {{{10, 90, 0}, 90.0f},
                          {{0, -30, 0}, 330.0f},
                          {{30, 40, 180}, 140.0f},
                          {{0, 200, 179.6f}, 340.0f},
                          {{0, 720, 0}, 0.0f}};
    for (const Case& c : cases)
    {
        character->SetRotation(c.asked);
        EXPECT_FLOAT_EQ(character->Rotation.x, 0.0f) << c.asked.y;
        EXPECT_NEAR(character->Rotation.y, c.yaw, 1e-4f) << c.asked.y;
        EXPECT_FLOAT_EQ(character->Rotation.z, 0.0f) << c.asked.y;
    }
    // The overload with three floats has to follow the same rule as the one taking a vector.
    character->SetRotation(10.0f, 90.0f, 0.0f);
    EXPECT_FLOAT_EQ(character->Rotation.x, 0.0f);
    EXPECT_FLOAT_EQ(character->Rotation.y, 90.0f);
    EXPECT_FLOAT_EQ(character->Rotation.z, 0.0f);
}

TEST_F(CharacterAnimationTest, MeshScaleIsAtLeastATenth)
{
    CBaseCharacterObject* character = MakeCharacter();
    struct Case
    {
        float scale, expected;
    };
    // Values under 0.1, negative ones included, are raised to 0.1, so a character cannot vanish or
    // turn inside out. The scale is read from the template at each call, which is why one
    // character serves for all cases.
    for (const Case& c : {Case{2.0f, 2.0f}, Case{0.5f, 0.5f}, Case{0.01f, 0.1f}, Case{-3.0f, 0.1f}})
    {
        m_character->MeshScale = c.scale;
        EXPECT_FLOAT_EQ(character->GetMeshScale(), c.expected) << c.scale;
        EXPECT_FLOAT_EQ(character->GetAnimationScale(), c.expected) << c.scale;
    }
}

// --- Mimicry ---------------------------------------------------------------------------------

class CharacterMimicryTest : public CharacterAnimationTest
{
protected:
    // A mimicry name is found through slot names made of "Mimicry_", the name and a part ending.
    // The set has gaps on purpose of the tests: smile has no second pose and angry has no mouth.
    // The names must be in the template before ChangeMimicry looks for them.
    void SetUp() override
    {
        CharacterAnimationTest::SetUp();
        m_smileMouth = AddCharacterSlot("Mimicry_smile_mouth", 1.0f);
        m_smilePose = AddCharacterSlot("Mimicry_smile_pose", 1.0f);
        m_angryPose = AddCharacterSlot("Mimicry_angry_pose", 1.0f);
        m_angryPose2 = AddCharacterSlot("Mimicry_angry_pose2", 1.0f);
        CTextProperty::AssignText(m_character->No_mimicry_bone_names, "szyja");
    }

    // True means the channel is still on the head and fading out. False can also mean that there
    // is no such channel, so a false answer is worth reading together with the record's key.
    static bool Releasing(CBaseCharacterObject* character, int32_t key)
    {
        const CAnimationChannel* channel = Channel(character, key, "Head");
        return channel != nullptr && channel->IsReleasing();
    }

    int32_t m_smileMouth = -1;
    int32_t m_smilePose = -1;
    int32_t m_angryPose = -1;
    int32_t m_angryPose2 = -1;
};

TEST_F(CharacterMimicryTest, ANameStartsItsPartsOnTheHead)
{
    // The scale is multiplied into the weight when the mimicry is changed, 0.8 x 0.5 = 0.4, so it
    // has to be set before the call.
    m_character->JawsDown_Scale = 0.5f;
    CBaseCharacterObject* character = MakeCharacter();
    character->ChangeMimicry("smile", 0.8f, nullptr);
    ASSERT_NE(character->Mimicry, nullptr);
    // The reference is used again after the second ChangeMimicry, which relies on the character
    // updating its record in place and not making a new one.
    const CCharacterMimicry& mimicry = *character->Mimicry;
    EXPECT_FLOAT_EQ(mimicry.weight, 0.4f) << "weight x JawsDown_Scale";
    EXPECT_EQ(mimicry.mouthKey, m_smileMouth);
    EXPECT_EQ(mimicry.poseKey, m_smilePose);
    EXPECT_EQ(mimicry.secondPoseKey, -1) << "no Mimicry_smile_pose2 slot";
    const CAnimationChannel* mouth = Channel(character, m_smileMouth, "Head");
    const CAnimationChannel* pose = Channel(character, m_smilePose, "Head");
    ASSERT_NE(mouth, nullptr);
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(mouth->startFlags, 264705u);
    // Both carry the same mask: the head and the bones named not to move.
    ASSERT_TRUE(mimicry.hasPoseMask);
    // The masks are compared by value, as a channel may hold its own copy.
    ASSERT_NE(mouth->boneMask, nullptr);
    ASSERT_NE(pose->boneMask, nullptr);
    EXPECT_EQ(*mouth->boneMask, mimicry.poseMask);
    EXPECT_EQ(*pose->boneMask, mimicry.poseMask);
    // Bones are asked by their index in the skeleton. The neck is masked by the template's list;
    // Wlosy hangs below the masked head and is still free, so a mask does not spread to child
    // bones.
    EXPECT_TRUE(mouth->IsBoneMasked(5)) << "szyja";
    EXPECT_TRUE(mouth->IsBoneMasked(6)) << "glowa";
    EXPECT_FALSE(mouth->IsBoneMasked(7)) << "Wlosy";

    // A pose name of its own; the smile's mouth stays.
    character->ChangeMimicry("smile", 1.0f, "angry");
    EXPECT_EQ(mimicry.mouthKey, m_smileMouth);
    // The third argument replaces the name for both poses but not for the mouth. Angry has a
    // second pose, so that key is filled now, while the old smile pose is faded out instead of
    // being cut.
    EXPECT_EQ(mimicry.poseKey, m_angryPose);
    EXPECT_EQ(mimicry.secondPoseKey, m_angryPose2);
    EXPECT_TRUE(Releasing(character, m_smilePose));
    EXPECT_FALSE(Releasing(character, m_smileMouth));
}

TEST_F(CharacterMimicryTest, AMissingMouthStopsTheOldOneAndLeavesNoKey)
{
    CBaseCharacterObject* character = MakeCharacter();
    character->ChangeMimicry("smile", 1.0f, nullptr);
    character->ChangeMimicry("angry", 1.0f, nullptr);
    // The key is cleared at once although the old mouth is still fading on the head. A key of -1
    // therefore says that no part is current, not that the node is empty.
    EXPECT_EQ(character->Mimicry->mouthKey, -1);
    EXPECT_TRUE(Releasing(character, m_smileMouth));
    EXPECT_EQ(character->Mimicry->poseKey, m_angryPose);

    // No name stops everything but keeps the record.
    character->ResetMimicry();
    EXPECT_EQ(character->Mimicry->poseKey, -1);
    EXPECT_EQ(character->Mimicry->secondPoseKey, -1);
    EXPECT_TRUE(Releasing(character, m_angryPose));
    EXPECT_FLOAT_EQ(character->Mimicry->weight, 1.0f);
}

TEST_F(CharacterMimicryTest, WithoutANameNoRecordIsMade)
{
    CBaseCharacterObject* character = MakeCharacter();
    // A pose name alone is not enough; the first argument decides whether a record is made.
    character->ChangeMimicry(nullptr, 1.0f, "smile");
    EXPECT_EQ(character->Mimicry, nullptr);
    character->UpdateMimicry();
    EXPECT_EQ(character->Mimicry, nullptr) << "silent: no record either";
}

TEST_F(CharacterMimicryTest, TheJawAndMouthFollowTheSpeech)
{
    struct Case
    {
        const char* what;
        bool dead;
        float amplitude;
        bool jaw;
        float jawWeight;
        float mouthWeight;
    };
    // The mimicry weight is 0.8. The jaw aims at the capped loudness times that weight, the mouth
    // at the capped loudness and the pose at the rest: at 0.5 these are 0.4, 0.5 and 0.5, and at
    // 3.0 they are 0.8, 1 and 0. A dead character gets no jaw animation, and its mouth and pose
    // both stay at 1.
    const Case cases[] = {
        {"speaking", false, 0.5f, true, 0.5f * 0.8f, 0.5f},
        {"loud speech is capped", false, 3.0f, true, 0.8f, 1.0f},
        {"dead", true, 0.5f, false, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        CBaseCharacterObject* character = MakeCharacter();
        character->ChangeMimicry("smile", 0.8f, nullptr);
        // The level goes into the sound stub first, because UpdateMimicry picks it up from there.
        character->GetSoundStub()->SpeechLevel.store(c.amplitude);
        character->Dead = c.dead ? 1 : 0;
        character->UpdateMimicry();
        // The record keeps the loudness as it came, 3.0 included; the cap applies to the weights
        // and not to this field.
        EXPECT_FLOAT_EQ(character->Mimicry->speechAmplitude, c.amplitude) << c.what;
        EXPECT_EQ(character->Mimicry->jawKey != -1, c.jaw) << c.what;
        if (c.jaw)
        {
            const CAnimationChannel* jaw = Channel(character, character->Mimicry->jawKey, "JawsDown");
            ASSERT_NE(jaw, nullptr) << c.what;
            EXPECT_EQ(jaw->GetType(), ANIMATION_CHANNEL_PROCEDURAL);
            // The fader's target is set as soon as the update runs, so the test need not wait for
            // the fade itself.
            EXPECT_FLOAT_EQ(jaw->fader.targetValue, c.jawWeight) << c.what;
        }
        const CAnimationChannel* mouth = Channel(character, m_smileMouth, "Head");
        const CAnimationChannel* pose = Channel(character, m_smilePose, "Head");
        EXPECT_FLOAT_EQ(mouth->fader.targetValue, c.mouthWeight) << c.what;
        EXPECT_FLOAT_EQ(pose->fader.targetValue, c.dead ? 1.0f : 1.0f - c.mouthWeight) << c.what;
    }
}

TEST_F(CharacterMimicryTest, SpeechMakesTheRecordAndAnExistingJawFades)
{
    CBaseCharacterObject* character = MakeCharacter();
    character->GetSoundStub()->SpeechLevel.store(0.25f);
    character->UpdateMimicry();
    ASSERT_NE(character->Mimicry, nullptr);
    const int32_t jawKey = character->Mimicry->jawKey;
    ASSERT_NE(jawKey, -1);
    // The second update must steer the running jaw channel, not start another. No name was ever
    // given, so the weight is 1 and the target equals the new level of 0.75.
    character->soundStub->SpeechLevel.store(0.75f);
    character->UpdateMimicry();
    EXPECT_EQ(character->Mimicry->jawKey, jawKey) << "the jaw animation goes on";
    EXPECT_FLOAT_EQ(Channel(character, jawKey, "JawsDown")->fader.targetValue, 0.75f);
}

// --- Shadow values ------------------------------------------------------------------------------

TEST_F(CharacterAnimationTest, ShadowFadeAndTextureSizeComeFromTheGlobals)
{
    CGlobalFeel globals;
    CGlobalFeel* saved = gEngineGlobals.GlobalFeel;
    // The global points to a local object until the last line puts the old pointer back. The
    // checks in between are EXPECTs, which go on after a failure; an ASSERT here could leave the
    // test early with the pointer still set.
    gEngineGlobals.GlobalFeel = &globals;
    globals.Character_shadow_texture_size = 96;
    globals.Player_character_shadow_texture_size = 256;
    CBaseCharacterObject* npc = MakeCharacter();
    struct Case
    {
        // Between the two distances the fade falls in a straight line: at 200 of 100..300 it is
        // (300 - 200) / 200 = 0.5.
        float start, end, distance, fade;
    };
    // Equal distances are a step: full shadow before the start, none from it on.
    const Case cases[] = {{100, 300, 50, 1.0f}, {100, 300, 200, 0.5f}, {100, 300, 400, 0.0f},
                          {80, 80, 79, 1.0f},   {80, 80, 80, 0.0f},    {80, 80, 81, 0.0f}};
    for (const Case& c : cases)
    {
        globals.Shadow_blend_start = c.start;
        globals.Shadow_blend_end = c.end;
        const float fade = npc->GetShadowDistanceFade(c.distance);
        // With start and end both 80 a plain division would be 0 / 0 at distance 80, so the result
        // is checked for NaN as well as for its value.
        EXPECT_FALSE(std::isnan(fade));
        EXPECT_FLOAT_EQ(fade, c.fade) << c.start << ".." << c.end << " at " << c.distance;
    }
    EXPECT_EQ(npc->GetShadowTextureSize(), 96);
    CBaseCharacterTemplate* player = AddCharacterSkeletonTemplate(82, "player_int");
    // The flag sits on the template, and it alone decides which of the two global sizes is used.
    player->Player_character = 1;
    EXPECT_EQ(MakeCharacter(player)->GetShadowTextureSize(), 256);
    gEngineGlobals.GlobalFeel = saved;
}

// --- Feet and the Being bone -----------------------------------------------------------------

class CharacterBodyTest : public CharacterAnimationTest
{
protected:
    // Prepares the template for tests that compare a posed bone with its base place. The skeleton
    // gives index 1 to jnt_brzuch, the Being bone here, and 2 and 3 to the feet.
    void SetUp() override
    {
        CharacterAnimationTest::SetUp();
        // The base pose's global matrices, for the bind inverses.
        CMeshGeometry& g = *m_character->GetMeshData();
        // This fills the global node matrices with the base pose. They are shared by whatever
        // poses a mesh, so the inverses have to be taken before anything else is posed.
        g.ResetNodePose();
        for (int32_t foot = 0; foot < 2; ++foot)
        {
            m_character->FootBoneIndices[foot] = 2 + foot;
            m_character->FootBindInverse[foot] = gNodeGlobalMatrices[2 + foot].InverseMatrix();
        }
        m_character->BeingBoneIndex = 1;
        m_character->BeingBindInverse = gNodeGlobalMatrices[1].InverseMatrix();
    }

    void TearDown() override
    {
        // The provider set by a test captures that test's locals by reference, so it must not stay
        // in the physics world after the test.
        gPhysicsWorld.SetLOSProvider({});
        CharacterAnimationTest::TearDown();
    }

    // A slot whose clip carries jnt_brzuch to `translation`, turned by `yaw` degrees about
    // y, and the feet turned by `footTilt` degrees about x.
    int32_t BodySlot(const char* name, const CVector3& translation, float yaw, float footTilt)
    {
        using animfixture::Key;
        // The feet keep the offsets they have in the skeleton, so a tilt turns them in place and
        // any shift comes from jnt_brzuch.
        CAnimationClip* clip = MakeClip(
            {{"Root", {Key(0, 0, 0, 0)}, Key(0, 0, 0, 0)},
             {"jnt_brzuch", {Key(0, 0, yaw, 0)}, Key(0, translation.x, translation.y, translation.z)},
             {"L__stopa", {Key(0, footTilt, 0, 0)}, Key(0, 1, -8, 1)},
             {"R_stopa", {Key(0, footTilt, 0, 0)}, Key(0, -1, -8, 1)}},
            1.0f);
        return AddSlot(m_character, name, clip, 1.0f, 0.0f, 0.0f);
    }

    // The character at (10, 0, 0) facing along +z, playing the slot on the whole body.
    CBaseCharacterObject* Posed(int32_t slot)
    {
        CBaseCharacterObject* character = MakeCharacter();
        // The place away from the origin separates the two spaces: a bone 5 along x is at 5 for
        // the character but at 15 in the world.
        character->SetPosition(CVector3(10.0f, 0.0f, 0.0f));
        character->StartAnimationBySlot(slot, Seconds(0.0), ANIM_LOOPED, 0, 0, 0, 1.0f, 0.0f, 0.0f, 0.0f);
        // A pose is made once per frame, so the frame has to move on before Animate or the new
        // slot might not show.
        NextFrame();
        character->Animate(true);
        return character;
    }
};

TEST_F(CharacterBodyTest, TheBeingMatrixFollowsTheBoneAfterEachPose)
{
    CBaseCharacterObject* character = Posed(BodySlot("shift", CVector3(5, 8, 0), 0.0f, 0.0f));
    // The row m[3] holds the translation. It reads 5 and not 15, so the matrix is in the
    // character's own space.
    EXPECT_NEAR(character->BeingMatrix.m[3][0], 5.0f, 1e-4f);
    EXPECT_NEAR(character->BeingMatrix.m[3][1], 8.0f, 1e-4f);
    // Without a Being bone the matrix stays as it was.
    m_character->BeingBoneIndex = -1;
    // Identity serves as a marker: an update would put the bone's shift of 5 back into the matrix.
    character->BeingMatrix = Matrix::IDENTITY;
    NextFrame();
    character->Animate(true);
    EXPECT_TRUE(character->BeingMatrix.IsIdentity());
}

TEST_F(CharacterBodyTest, TeleportToBeingPositionMovesTheBodyWhereTheBoneWent)
{
    struct Case
    {
        const char* what;
        bool keepHeight;
        float y;
    };
    // The bone went 5 along x and 3 up from its base place, turned a quarter about y.
    const Case cases[] = {{"keeping the height", true, 0.0f}, {"with the bone's height", false, 3.0f}};
    for (const Case& c : cases)
    {
        CBaseCharacterObject* character = Posed(BodySlot(c.what, CVector3(5, 11, 0), 90.0f, 0.0f));
        character->TeleportToBeingPosition(c.keepHeight);
        CVector3 position;
        character->GetPositionCopy(position);
        EXPECT_NEAR(position.x, 15.0f, 1e-3f) << c.what;
        EXPECT_NEAR(position.y, c.y, 1e-3f) << c.what;
        EXPECT_NEAR(position.z, 0.0f, 1e-3f) << c.what;
        // The distance from 180 is 90 for a yaw of 90 as well as 270, so the check accepts a
        // quarter turn either way.
        EXPECT_NEAR(std::fabs(character->Rotation.y - 180.0f), 90.0f, 1e-2f) << c.what << " a quarter turn";
        EXPECT_FLOAT_EQ(character->Rotation.x, 0.0f) << c.what;
        EXPECT_FLOAT_EQ(character->Rotation.z, 0.0f) << c.what;
        // The channels on the lower body now name the Being bone, index 1, as their root motion
        // bone.
        for (const auto& channel : character->GetAnimationMixer()->FindNode("BodyDown")->channels)
            EXPECT_EQ(channel->rootMotionBone, 1) << c.what;
    }
    // Nothing without a Being bone.
    m_character->BeingBoneIndex = -1;
    // The pose is the same as above, so the unchanged x of 10 comes from the missing bone index
    // and not from a clip that stands still.
    CBaseCharacterObject* still = Posed(BodySlot("still", CVector3(5, 11, 0), 90.0f, 0.0f));
    still->TeleportToBeingPosition(true);
    CVector3 position;
    still->GetPositionCopy(position);
    EXPECT_FLOAT_EQ(position.x, 10.0f);
}

TEST_F(CharacterBodyTest, FeetArePlantedOnWhatTheLineUnderThemHits)
{
    struct Case
    {
        const char* what;
        float tilt;
        bool ground;
        bool planted;
        int32_t queries;
    };
    // Two queries mean one line per foot. Feet tilted by 60 degrees are rejected before any line
    // is cast, hence 0 queries although there is ground.
    const Case cases[] = {{"ground under the feet", 0.0f, true, true, 2},
                          {"nothing under the feet", 0.0f, false, false, 2},
                          {"feet turned on their side", 60.0f, true, false, 0}};
    for (const Case& c : cases)
    {
        int32_t queries = 0;
        // The provider is in place before the character is posed, so the count also shows that
        // posing alone sends no lines.
        gPhysicsWorld.SetLOSProvider(
            [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t flags, CBaseObject*,
                CBaseObject*, const CDynArray<void*>*)
            {
                ++queries;
                EXPECT_EQ(flags, COLLISION_IGNORE_CHARACTERS);
                EXPECT_GT(from.y, to.y) << "downwards";
                // Leaving the result untouched is how this provider reports that nothing was hit.
                if (!c.ground)
                    return;
                result.Type = 1;
                // The hit lies straight below the start of the line, half a unit under the
                // character's origin, with a level normal. An upright ground frame is therefore
                // expected.
                result.Point = CVector3(from.x, -0.5f, from.z);
                result.Normal = CVector3(0.0f, 1.0f, 0.0f);
            });
        CBaseCharacterObject* character = Posed(BodySlot(c.what, CVector3(0, 8, 0), 0.0f, c.tilt));
        character->UpdateFeetPlacement();
        EXPECT_EQ(queries, c.queries) << c.what;
        for (const CFootPlacement& foot : character->FeetPlacement)
        {
            EXPECT_EQ(foot.Planted, c.planted) << c.what;
            if (!c.planted)
                continue;
            // The ground frame stands upright at the hit point, in the character's space.
            EXPECT_NEAR(foot.GroundMatrix.m[1][1], 1.0f, 1e-5f) << c.what;
            // The character stands at height 0, so the hit's -0.5 is the same in its space and in
            // the world.
            EXPECT_NEAR(foot.GroundMatrix.m[3][1], -0.5f, 1e-5f) << c.what;
            EXPECT_NEAR(foot.GroundMatrix.m[2][2], 1.0f, 1e-5f) << c.what << " facing on";
        }
    }
}

// --- Hooks around the pose --------------------------------------------------------------------

namespace
{
// Counts the aiming code's calls, and gives a blended pose table once asked to make one.
class AimingCharacter : public CBaseCharacterObject
{
public:
    // Counting without calling the base version keeps real aiming out of the test.
    void UpdateAimSmoothing() override { ++smoothings; }
    void EnsureBlendedAnimationTable() override { made = true; }
    // The table is null until EnsureBlendedAnimationTable has been called, so a start that reads
    // it without asking first finds nothing to join. The table is a member and lives as long as
    // the character.
    CAdditiveRotationTable* GetAdditiveRotationTable() override { return made ? &table : nullptr; }

    int32_t smoothings = 0;
    bool made = false;
    CAdditiveRotationTable table;
};

class CountingRenderHook : public ICharacterRenderHook
{
public:
    // Keeping the pointers shows both how often the hook ran and for which character.
    void OnRender(CBaseCharacterObject* character) override { seen.push_back(character); }
    std::vector<CBaseCharacterObject*> seen;
};
} // namespace

TEST_F(CharacterAnimationTest, EachPoseSmoothsTheAimAndRunsTheRenderHookFirst)
{
    // MakeCharacter would build a plain character, so its steps are repeated here for the derived
    // one. The scene root owns it after AddChild, and the test must not delete it.
    auto* character = new AimingCharacter();
    character->MakeDefaultName(m_character);
    gObjectManager->rootObject->AddChild(character);
    CountingRenderHook hook;
    character->RenderHook = &hook;
    Play(character, kLower, 1, ANIM_LOOPED, 0.0);
    NextFrame();
    character->Animate(true);
    EXPECT_EQ(character->smoothings, 1);
    EXPECT_EQ(hook.seen, (std::vector<CBaseCharacterObject*>{character}));
    // Within the same frame the pose is not made again.
    character->Animate(true);
    EXPECT_EQ(character->smoothings, 1);
    // The hook is a local while the character lives on under the root, so the pointer is cleared
    // before the hook goes away.
    character->RenderHook = nullptr;
}

TEST_F(CharacterAnimationTest, StartedClipsJoinTheBlendedPose)
{
    auto* character = new AimingCharacter();
    character->MakeDefaultName(m_character);
    gObjectManager->rootObject->AddChild(character);
    Play(character, kLower, 1, ANIM_LOOPED, 0.0);
    EXPECT_TRUE(character->made) << "the first start asks for the table";
    const CAnimationChannel* walk = Channel(character, m_walk, "BodyDown");
    ASSERT_NE(walk, nullptr);
    // The mark is set on the channel during the start itself; no frame has passed and no pose was
    // made.
    EXPECT_EQ(walk->additive, 1);
    // A plain character makes its own table at the first start, and its clips join it.
    CBaseCharacterObject* plain = MakeCharacter();
    Play(plain, kLower, 1, ANIM_LOOPED, 0.0);
    ASSERT_NE(plain->BlendedAnimationTable, nullptr);
    EXPECT_EQ(Channel(plain, m_walk, "BodyDown")->additive, 1);
}
