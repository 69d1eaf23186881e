// The move action: distances along straight and Bezier paths with acceleration and
// deceleration, the speed that fits the path into the length, the turning rate, characters
// that sneak, walk or run with their animations and floor material, the key chunks through
// real files (and damaged ones), and the editor's key operations.
#include "../characters/CharacterAnimationFixture.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionAnimation.h"
#include "cutscene/CutsceneActionMove.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/MaterialList.h"
#include "files/PropertyList.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"

#include "CutsceneBytes.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cutsceneactionmovetest
{
// Drives move actions frame by frame and compares the actor's position, heading, animation and
// floor sound with values worked out by hand. AddMove turns a list of key places into an action
// that the fixture's cutscene owns; Begin measures the path and sets the actor on it, Update moves
// it to the distance its elapsed time gives, and Finish puts it where the full length leads. The
// cutscene's CurrentTime holds the time of the previous frame, and turning depends on it. Other
// tests write the action to a file, damage the bytes and read them back, or use the editor's
// operations directly.
struct KeyPlace
{
    CVector3 at;
    // The shape of the segment that ends at this key, so a curve from key 0 to key 1 is marked on
    // key 1.
    int32_t interpolation;
};

// The int32 payload of the first whole chunk with the tag.
int32_t ChunkInt(const std::string& bytes, const char* tag)
{
    // Four bytes are compared whatever they hold; a three-letter literal brings its closing zero
    // as the fourth.
    const size_t at = bytes.find(std::string(tag, 4));
    // The payload starts 8 bytes after the tag, so an int32 needs 12 bytes from there. INT32_MIN
    // reports a tag that is missing or cut off.
    if (at == std::string::npos || at + 12 > bytes.size())
        return INT32_MIN;
    int32_t value = 0;
    // Copying avoids reading an int32 through a pointer that may not be aligned.
    std::memcpy(&value, bytes.data() + at + 8, 4);
    return value;
}
} // namespace cutsceneactionmovetest

using cutsceneactionmovetest::ChunkInt;
using cutsceneactionmovetest::KeyPlace;

class CutsceneActionMoveTest : public CharacterAnimationFixture
{
protected:
    void TearDown() override
    {
        // The material manager and list are globals that some tests fill with Wood and Snow. They
        // are reset here so that those names and their indices do not reach the next test.
        gMaterialManager.Clear();
        gMaterialList.Load();
        CharacterAnimationFixture::TearDown();
    }

    CMeshObject* MakeCrate(const char* name)
    {
        CMeshObject* crate = MakeMesh(m_plain);
        // The name is what SetActorName refers to later; snprintf cuts it to the size of the
        // member.
        std::snprintf(crate->Name, sizeof(crate->Name), "%s", name);
        return crate;
    }

    CBaseCharacterObject* MakeWalker(const char* name)
    {
        CBaseCharacterObject* walker = MakeCharacter();
        std::snprintf(walker->Name, sizeof(walker->Name), "%s", name);
        return walker;
    }

    // A move action of the cutscene on the actor along the points.
    CCutsceneActionMove* AddMove(const char* actor, const std::vector<KeyPlace>& points, int32_t type)
    {
        auto made = std::make_unique<CCutsceneActionMove>(&m_cutscene);
        // The plain pointer is taken before the cutscene becomes the owner. It stays usable as
        // long as the cutscene keeps the action.
        CCutsceneActionMove* move = made.get();
        move->SetActorName(actor);
        move->Move = type;
        // This replaces the two keys that a new action starts with.
        move->Keys.assign(points.size(), MoveKey{});
        for (size_t i = 0; i < points.size(); ++i)
        {
            move->Keys[i].KeyPosition = points[i].at;
            move->Keys[i].Interpolation = points[i].interpolation;
        }
        // The control points derive from neighbouring key positions, so this has to follow the
        // loop. A test that wants its own curve overwrites them afterwards.
        move->RecomputeControlPoints(0, 0);
        m_cutscene.AddAction(std::move(made));
        return move;
    }

    static CVector3 Position(CBaseObject* object)
    {
        CVector3 position;
        object->GetPositionCopy(position);
        return position;
    }

    static float Heading(CBaseObject* object)
    {
        CVector3 rotation;
        object->GetRotationCopy(rotation);
        return rotation.y;
    }

    // One frame of the player: the action updates, then the cutscene remembers the time.
    void Frame(CCutsceneActionMove* move, float time)
    {
        // The order matters: the action takes the frame's duration from the difference between
        // time and CurrentTime. Storing the time first would make that difference zero, and the
        // actor would not turn.
        move->Update(time);
        m_cutscene.CurrentTime = time;
    }

    // Actions are constructed with its address and it owns those that AddMove makes.
    CCutscene m_cutscene;
};

constexpr int32_t kLine = MoveKey::kStraight;
constexpr int32_t kCurve = MoveKey::kBezier;

TEST_F(CutsceneActionMoveTest, TheActorCoversTheDistanceOfItsSpeedAndPhases)
{
    struct Case
    {
        float velocity, accelerate, decelerate, length, elapsed, distance;
    };
    // With v 4, a 2 and c 1 the actor covers 4 x 1 / 4 = 1; at c 2 it is (2 - 1) x 4 = 4. Slowing
    // down with L 10, e 2 and c 9 gives 4 x (10 - 1 - 1/4) = 35, and the full run with both phases
    // 4 x (10 - 2) = 32.
    const Case cases[] = {
        {2.0f, 0.0f, 0.0f, 5.0f, 2.5f, 5.0f},    // cruising
        {4.0f, 2.0f, 0.0f, 10.0f, 1.0f, 1.0f},   // speeding up: v c^2 / 2a
        {4.0f, 2.0f, 0.0f, 10.0f, 2.0f, 4.0f},   // at cruising speed: (c - a/2) v
        {4.0f, 0.0f, 2.0f, 10.0f, 9.0f, 35.0f},  // slowing down: v (L - e/2 - (L-c)^2 / 2e)
        {4.0f, 2.0f, 2.0f, 10.0f, 10.0f, 32.0f}, // the end: v (L - (a + e) / 2)
        {3.0f, 0.0f, 0.0f, 4.0f, -1.0f, -3.0f},  // before the start (PlaceOnPath keeps it at 0)
    };
    // DistanceAt is plain arithmetic on the five fields set below, so the action needs neither an
    // actor nor a path of its own.
    CCutsceneActionMove move(&m_cutscene);
    for (const Case& c : cases)
    {
        move.Velocity = c.velocity;
        move.Accelerate_time = c.accelerate;
        move.Decelerate_time = c.decelerate;
        move.Length = c.length;
        EXPECT_NEAR(move.DistanceAt(c.elapsed), c.distance, 1e-4f) << c.accelerate << " " << c.elapsed;
    }
}

TEST_F(CutsceneActionMoveTest, AStraightPathIsWalkedAtItsVelocityAndEndsAtTheLastKey)
{
    CMeshObject* crate = MakeCrate("Crate");
    CCutsceneActionMove* move =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{10, 0, 0}, kLine}}, CCutsceneActionMove::kCustom);
    move->Velocity = 2.0f;
    move->Length = 5.0f;
    move->StartTime = 1.0f;
    // Begin measures the path and already places and turns the actor, before the first Update.
    move->Begin(false);
    EXPECT_FLOAT_EQ(move->TotalLength, 10.0f);
    EXPECT_NEAR(Position(crate).x, 0.0f, 1e-5f) << "the actor starts at the first key";
    EXPECT_NEAR(Heading(crate), 90.0f, 1e-3f) << "facing its way (+x) at once";

    m_cutscene.CurrentTime = 1.0f;
    // The time is the cutscene's, so the start of 1.0 is taken off: 3.5 - 1.0 = 2.5 seconds.
    Frame(move, 3.5f);
    EXPECT_NEAR(Position(crate).x, 5.0f, 1e-4f) << "2.5 s at 2 units per second";
    // Finish takes the distance of the full length, 2 x 5 = 10, which here is just the length of
    // the path.
    move->Finish();
    EXPECT_NEAR(Position(crate).x, 10.0f, 1e-4f);
    EXPECT_NEAR(Position(crate).z, 0.0f, 1e-5f);
}

TEST_F(CutsceneActionMoveTest, AutoVelocityFitsThePathIntoTheLength)
{
    CMeshObject* crate = MakeCrate("Crate");
    CCutsceneActionMove* move =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{0, 0, 10}, kLine}, {{0, 0, 30}, kLine}},
                CCutsceneActionMove::kAutoVelocity);
    move->Length = 10.0f;
    move->Begin(false);
    // The segments measure 10 and 20, and 30 units in 10 seconds make a speed of 3. After 5
    // seconds the actor is at 15, which is 5 units into the second segment.
    EXPECT_FLOAT_EQ(move->Velocity, 3.0f);
    Frame(move, 5.0f);
    EXPECT_NEAR(Position(crate).z, 15.0f, 1e-4f);

    // Begin works the speed out anew, so the 3 from before must not survive.
    move->Length = 0.0f;
    move->Begin(false);
    EXPECT_EQ(move->Velocity, 0.0f) << "no length, no speed (and no division by zero)";
}

TEST_F(CutsceneActionMoveTest, TheTurnIsLimitedByTheTurningRate)
{
    struct Case
    {
        float turnSpeed;
        float startHeading;
        int32_t rotate;
        float heading;
    };
    // The rate is scaled by the remaining angle over 180, but by no less than 0.3. From 92 the
    // remaining 2 degrees would allow a step of 2.7, which would end at 89.3, so the turn stops at
    // 90.
    const Case cases[] = {
        {90.0f, 0.0f, 1, 4.5f},   // 90 x (90/180) x 0.1
        {90.0f, 80.0f, 1, 82.7f}, // a 10-degree turn at the least share 0.3: 90 x 0.3 x 0.1
        {90.0f, 92.0f, 1, 90.0f}, // never beyond the way
        {-1.0f, 0.0f, 1, 90.0f},  // a negative rate turns at once
        {90.0f, 30.0f, 0, 30.0f}, // Rotate_object 0 keeps the actor's own turn
    };
    CMeshObject* crate = MakeCrate("Crate");
    CCutsceneActionMove* move =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{100, 0, 0}, kLine}}, CCutsceneActionMove::kCustom);
    move->Length = 10.0f;
    for (const Case& c : cases)
    {
        move->Turn_Speed = c.turnSpeed;
        move->Rotate_object = c.rotate;
        move->Begin(false);
        // The heading is set after Begin because Begin itself turns the actor to face the path.
        crate->SetRotation(CVector3(0.0f, c.startHeading, 0.0f));
        // The frame that follows lasts 0.1 seconds, the last factor in the sums above.
        m_cutscene.CurrentTime = 1.0f;
        Frame(move, 1.1f);
        EXPECT_NEAR(Heading(crate), c.heading, 1e-3f) << c.turnSpeed << " from " << c.startHeading;
    }
}

TEST_F(CutsceneActionMoveTest, ABezierPathFollowsItsArcLength)
{
    // An arch from (0, 0, 0) to (10, 0, 0) over the control points (0, 0, 10), (10, 0, 10).
    CMeshObject* crate = MakeCrate("Crate");
    CCutsceneActionMove* move =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{10, 0, 0}, kCurve}}, CCutsceneActionMove::kCustom);
    // These replace the control points AddMove worked out. The curve uses the one after key 0 and
    // the one before key 1.
    move->Keys[0].ControlAfter = CVector3(0.0f, 0.0f, 10.0f);
    move->Keys[1].ControlBefore = CVector3(10.0f, 0.0f, 10.0f);
    // The lengths must be measured again after the control points change, because
    // PositionAtDistance searches by them.
    const float total = move->ComputeSegmentLengths();
    const MoveKey& arch = move->Keys[1];
    EXPECT_EQ(total, arch.SegmentLength);
    EXPECT_GT(total, 10.0f) << "longer than the chord";
    EXPECT_LT(total, 30.0f) << "shorter than the control polygon";
    EXPECT_NEAR(arch.ThirdLengths[0] + arch.ThirdLengths[1] + arch.ThirdLengths[2], total, 0.05f);
    EXPECT_NEAR(arch.ThirdLengths[0], arch.ThirdLengths[2], 1e-3f) << "a symmetric arch";

    // In the middle of a cubic Bezier the four points weigh 1, 3, 3 and 1 eighths: x is (0 + 0 +
    // 30 + 10) / 8 = 5 and z is (0 + 30 + 30 + 0) / 8 = 7.5. The arch is symmetric, so half its
    // length is also the middle of the parameter.
    const CVector3 top = move->PositionAtDistance(total * 0.5f);
    EXPECT_NEAR(top.x, 5.0f, 1e-3f) << "half the arc is the top";
    EXPECT_NEAR(top.z, 7.5f, 1e-3f);
    const CVector3 start = move->PositionAtDistance(0.0f);
    EXPECT_NEAR(start.x, 0.0f, 1e-5f);
    const CVector3 end = move->PositionAtDistance(total + 5.0f);
    EXPECT_NEAR(end.x, 10.0f, 1e-5f) << "beyond the end: the last key";
    EXPECT_NEAR(end.z, 0.0f, 1e-5f);

    move->Length = 2.0f;
    // This speed covers the arc in exactly the 2 seconds, so the frame at 1 second lands on the
    // top.
    move->Velocity = total / 2.0f;
    move->Begin(false);
    // Heading 0 is +z. The wide tolerance is needed because the actor looks at a point slightly
    // ahead, where the curve has already begun to bend.
    EXPECT_NEAR(Heading(crate), 0.0f, 2.0f) << "it sets off along +z";
    Frame(move, 1.0f);
    EXPECT_NEAR(Position(crate).x, 5.0f, 1e-2f);
    EXPECT_NEAR(Position(crate).z, 7.5f, 1e-2f);
    // It faces the point a fifteenth of a second ahead, a little past +x on the way down.
    EXPECT_GT(Heading(crate), 90.0f);
    EXPECT_LT(Heading(crate), 100.0f);
}

TEST_F(CutsceneActionMoveTest, SegmentsWithoutLengthAnswerTheirEndPoint)
{
    CMeshObject* crate = MakeCrate("Crate");
    // The two keys of a new action stand together at the origin.
    auto fresh = std::make_unique<CCutsceneActionMove>(&m_cutscene);
    CCutsceneActionMove* move = fresh.get();
    m_cutscene.AddAction(std::move(fresh));
    move->SetActorName("Crate");
    move->Move = CCutsceneActionMove::kCustom;
    ASSERT_EQ(move->Keys.size(), 2u);
    // The crate stands away from the keys, so its x of 0 later shows that the action did place it.
    crate->SetPosition(CVector3(4.0f, 5.0f, 6.0f));
    move->Begin(false);
    // Both the segment and the whole path are 0 long, so a share of the length would be 0 / 0. The
    // finite checks would catch the NaN that results.
    Frame(move, 0.5f);
    CVector3 at = Position(crate);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    EXPECT_NEAR(at.x, 0.0f, 1e-6f);
    move->Finish();
    at = Position(crate);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));

    // A zero-length Bezier segment and a key without a segment: the keys themselves.
    CCutsceneActionMove jumps(&m_cutscene);
    // Key 1 ends a curve of no length. Key 2 has an interpolation that is neither line nor curve,
    // so the 7 units to it count as 0. Key 3 adds the straight 4 units that make up the total.
    jumps.Keys.assign(4, MoveKey{});
    jumps.Keys[1].Interpolation = kCurve;
    jumps.Keys[2].KeyPosition = CVector3(7.0f, 0.0f, 0.0f);
    jumps.Keys[2].Interpolation = 5;
    jumps.Keys[3].KeyPosition = CVector3(7.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(jumps.ComputeSegmentLengths(), 4.0f);
    // At the very start and just beyond it the search meets the segments of length 0, where a
    // division would go wrong.
    for (float distance : {0.0f, 0.0f + 1e-7f})
    {
        const CVector3 p = jumps.PositionAtDistance(distance);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << distance;
    }
    // The segments before key 3 take up no distance, so 2 units lie wholly on the last one.
    EXPECT_NEAR(jumps.PositionAtDistance(2.0f).z, 2.0f, 1e-5f);
    EXPECT_NEAR(jumps.PositionAtDistance(2.0f).x, 7.0f, 1e-5f) << "the jump to key 2 happened";
    CCutsceneActionMove empty(&m_cutscene);
    // Without keys the path has length 0 and the position falls back to the origin.
    empty.Keys.clear();
    EXPECT_EQ(empty.ComputeSegmentLengths(), 0.0f);
    EXPECT_EQ(empty.PositionAtDistance(3.0f).x, 0.0f);
}

TEST_F(CutsceneActionMoveTest, ACharacterWalksWithItsAnimationAndFloorMaterial)
{
    gMaterialList.Load();
    gMaterialList.Add("Wood");
    gMaterialList.Add("Snow");
    gMaterialManager.AddMaterial("Wood");
    gMaterialManager.AddMaterial("Snow");
    const int32_t stand = AddCharacterSlot("stand", 1.0f);
    const int32_t walk = AddCharacterSlot("walk", 1.0f);
    const int32_t run = AddCharacterSlot("run", 1.0f);
    // The second number is the animation kind that ChannelAnimKind shows later: 0 stands, 1 walks
    // and 9 runs.
    Map(0, 0, {stand});
    Map(0, 1, {walk});
    Map(0, 9, {run});
    m_character->Turn_speed = 120.0f;
    m_character->Run_turn_speed = 250.0f;
    CBaseCharacterObject* walker = MakeWalker("Walker");
    walker->GetSoundStub();
    CMeshObject* crate = MakeCrate("Crate");

    CCutsceneActionMove* move =
        AddMove("Walker", {{{0, 0, 0}, kLine}, {{100, 0, 0}, kLine}}, CCutsceneActionMove::kWalk);
    std::snprintf(move->FloorMaterialName, sizeof(move->FloorMaterialName), "%s", "SNOW");
    move->Length = 3.0f;
    // Preload takes the speed and turning rate from the character and turns the material's name
    // into its index in the list, so it must come before Begin.
    move->Preload();
    EXPECT_EQ(move->Velocity, 20.0f) << "a walking character's own speed";
    EXPECT_EQ(move->Turn_Speed, 120.0f);
    EXPECT_EQ(move->Floor_material, 1) << "found without regard to case";
    EXPECT_EQ(move->GetConflictCategory(), CUTSCENE_CONFLICT_POSITION | CUTSCENE_CONFLICT_BODY_ANIMATION);

    move->Begin(false);
    EXPECT_EQ(walker->ChannelAnimKind[1], 1) << "the legs walk";
    // The kind alone is a number; this also checks that the walk slot really plays on the lower
    // body's channel.
    EXPECT_NE(Channel(walker, walk, walker->GetChannelNodeName(CBaseCharacterObject::kLowerBodyMask)),
              nullptr);
    EXPECT_EQ(walker->GetSoundStub()->Material.load(), 1) << "the steps sound on snow";
    Frame(move, 1.0f);
    EXPECT_NEAR(Position(walker).x, 20.0f, 1e-3f);
    move->Finish();
    EXPECT_EQ(walker->ChannelAnimKind[1], 0) << "it stands at the end";
    // Finish puts the actor where 3 seconds at 20 units lead, at 60, and not at the last key at
    // 100.
    EXPECT_NEAR(Position(walker).x, 60.0f, 1e-3f);

    // Running takes the run speed and turning rate; a material not in the list is none.
    move->Move = CCutsceneActionMove::kRun;
    std::snprintf(move->FloorMaterialName, sizeof(move->FloorMaterialName), "%s", "Lava");
    move->Preload();
    EXPECT_EQ(move->Velocity, 34.0f);
    EXPECT_EQ(move->Turn_Speed, 250.0f);
    move->Begin(false);
    EXPECT_EQ(walker->ChannelAnimKind[1], 9);
    EXPECT_EQ(walker->GetSoundStub()->Material.load(), -1);

    // A custom move starts no walking, but the end still lets the character stand.
    move->Move = CCutsceneActionMove::kCustom;
    // 42 is a mark that none of the mapped kinds uses. It survives Begin if no animation is
    // started, and Finish still replaces it with 0.
    walker->ChannelAnimKind[1] = 42;
    move->Begin(false);
    EXPECT_EQ(walker->ChannelAnimKind[1], 42);
    move->Finish();
    EXPECT_EQ(walker->ChannelAnimKind[1], 0);

    // A crate cannot walk: it moves as Custom.
    CCutsceneActionMove* crateMove =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{10, 0, 0}, kLine}}, CCutsceneActionMove::kWalk);
    // The action turns into a custom move in Preload, so this speed stays instead of being
    // replaced by a character's.
    crateMove->Velocity = 5.0f;
    crateMove->Preload();
    EXPECT_EQ(crateMove->Move, CCutsceneActionMove::kCustom);
    EXPECT_EQ(crateMove->Velocity, 5.0f);
    EXPECT_EQ(crateMove->GetConflictCategory(), CUTSCENE_CONFLICT_POSITION);
    (void)crate;
}

TEST_F(CutsceneActionMoveTest, WalkingMovesConflictWithPositionAndAnimationActions)
{
    CCutsceneActionMove walk(&m_cutscene);
    CCutsceneActionMove custom(&m_cutscene);
    CCutsceneActionMove elsewhere(&m_cutscene);
    walk.SetActorName("Anna");
    custom.SetActorName("Anna");
    elsewhere.SetActorName("Bert");
    walk.Move = CCutsceneActionMove::kWalk;
    custom.Move = CCutsceneActionMove::kCustom;
    // The expected answers follow from the same actor name together with a shared conflict flag. A
    // walk claims both position and body animation, a custom move just the position. No objects
    // are made here, so the names alone decide.
    EXPECT_TRUE(walk.IsSameKind(custom)) << "both drive the position";
    EXPECT_TRUE(custom.IsSameKind(walk));
    EXPECT_FALSE(walk.IsSameKind(elsewhere)) << "another actor";
    CCutsceneActionAnimation animation(&m_cutscene);
    CCutsceneActionTeleport teleport(&m_cutscene);
    animation.SetActorName("Anna");
    teleport.SetActorName("Anna");
    EXPECT_TRUE(walk.IsSameKind(animation)) << "a walk plays the body's animation";
    EXPECT_TRUE(walk.IsSameKind(teleport));
    EXPECT_TRUE(animation.IsSameKind(walk));
    EXPECT_FALSE(custom.IsSameKind(animation)) << "a custom move leaves the animation alone";
    EXPECT_TRUE(custom.IsSameKind(teleport));
    EXPECT_STREQ(walk.GetDisplayName(), "Move [Walk]@ Anna");
    custom.Move = CCutsceneActionMove::kAutoVelocity;
    EXPECT_STREQ(custom.GetDisplayName(), "Move [AutoVelocity]@ Anna");
}

TEST_F(CutsceneActionMoveTest, ThePathTravelsThroughARealFile)
{
    MakeCrate("Crate");
    CCutsceneActionMove* move = AddMove("Crate",
                                        {{{0, 0, 0}, kLine},
                                         {{10, 1, 0}, kCurve},
                                         {{20, 2, 5}, kLine},
                                         {{30, 3, 5}, kCurve},
                                         {{40, 4, 0}, kLine}},
                                        CCutsceneActionMove::kRun);
    move->StartTime = 2.0f;
    move->Length = 6.0f;
    // The float settings from here on all differ, so two fields exchanged in writing or reading
    // would show up below.
    move->Velocity = 7.5f;
    move->Turn_Speed = 45.0f;
    move->Rotate_object = 0;
    move->Blend_time = 0.25f;
    move->Accelerate_time = 1.5f;
    move->Decelerate_time = 0.5f;
    std::snprintf(move->FloorMaterialName, sizeof(move->FloorMaterialName), "%s", "Gravel");

    CCutscene again;
    // The second cutscene is filled from the written file, and the returned bytes are searched for
    // the chunk tags.
    const std::string bytes = cutscenebytes::WriteReadAndRewrite(m_cutscene, again, m_root, false);
    // The count chunk comes with one chunk per key, whose tag is "Mk" and the two-digit index:
    // five keys give Mk00 to Mk04.
    EXPECT_EQ(ChunkInt(bytes, "MkpN"), 5);
    for (int32_t i = 0; i < 5; ++i)
    {
        char tag[8];
        std::snprintf(tag, sizeof(tag), "Mk%02d", i);
        EXPECT_NE(bytes.find(tag), std::string::npos) << tag;
    }
    EXPECT_EQ(bytes.find("Mk05"), std::string::npos);
    // The length of 4 is needed, since a string made from the literal alone would stop before the
    // zero.
    EXPECT_NE(bytes.find(std::string("Mbl\0", 4)), std::string::npos) << "the three-letter tag and its zero";

    ASSERT_EQ(again.GetActions().size(), 1u);
    auto* read = dynamic_cast<CCutsceneActionMove*>(again.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->ActorName, "Crate");
    EXPECT_EQ(read->Move, CCutsceneActionMove::kRun);
    EXPECT_EQ(read->Velocity, 7.5f);
    EXPECT_EQ(read->Turn_Speed, 45.0f);
    EXPECT_EQ(read->Rotate_object, 0);
    EXPECT_EQ(read->Blend_time, 0.25f);
    EXPECT_EQ(read->Accelerate_time, 1.5f);
    EXPECT_EQ(read->Decelerate_time, 0.5f);
    EXPECT_STREQ(read->FloorMaterialName, "Gravel");
    ASSERT_EQ(read->Keys.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(read->Keys[i].Interpolation, move->Keys[i].Interpolation) << i;
        // The vectors are compared byte for byte, so even a rounding in the last bit would fail.
        EXPECT_EQ(std::memcmp(&read->Keys[i].KeyPosition, &move->Keys[i].KeyPosition, sizeof(CVector3)), 0)
            << i;
        EXPECT_EQ(std::memcmp(&read->Keys[i].ControlAfter, &move->Keys[i].ControlAfter, sizeof(CVector3)), 0);
        EXPECT_EQ(std::memcmp(&read->Keys[i].ControlBefore, &move->Keys[i].ControlBefore, sizeof(CVector3)),
                  0);
    }
}

TEST_F(CutsceneActionMoveTest, DamagedKeyCountsAndMissingKeysAreRefused)
{
    MakeCrate("Crate");
    AddMove("Crate", {{{0, 0, 0}, kLine}, {{1, 0, 0}, kLine}, {{2, 0, 0}, kLine}, {{3, 0, 0}, kLine}},
            CCutsceneActionMove::kCustom);
    // These intact bytes are the base; the loop copies them and damages one place per case.
    const std::string good = cutscenebytes::WriteCutsceneFile(m_cutscene, m_root / "path.cutscene");
    const size_t countAt = good.find("MkpN");
    ASSERT_NE(countAt, std::string::npos);

    struct Case
    {
        int32_t count;
        const char* renamedKey;
        const char* error;
    };
    // The limit is 100 keys, so 101 is refused by number alone, while 5 is within it and fails for
    // lack of data. The last row writes the true count back and shows that the patching itself
    // breaks nothing.
    const Case cases[] = {
        {101, nullptr, "Bad key count in a move path"},
        {-1, nullptr, "Bad key count in a move path"},
        {INT32_MAX, nullptr, "Bad key count in a move path"},
        {5, nullptr, "Bad key count in a move path"}, // more keys than bytes left
        {4, "Mk02", "Missing key chunk in a move path"},
        {4, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        std::string damaged = good;
        std::memcpy(damaged.data() + countAt + 8, &c.count, 4);
        // The tag becomes "Mx02", which keeps its length, so the sizes and positions of the other
        // chunks still hold.
        if (c.renamedKey != nullptr)
            damaged[damaged.find(c.renamedKey) + 1] = 'x';
        // A new reader per case keeps a failed read from influencing the next.
        CCutscene reader;
        const std::string error =
            cutscenebytes::ReadCutsceneFile(reader, m_root / "damaged.cutscene", damaged, false);
        if (c.error == nullptr)
            EXPECT_EQ(error, "") << c.count;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.count << ": " << error;
    }
}

TEST_F(CutsceneActionMoveTest, TheEditorInsertsDeletesAndBendsKeys)
{
    CCutsceneActionMove move(&m_cutscene);
    move.Keys.assign(2, MoveKey{});
    move.Keys[1].KeyPosition = CVector3(10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(move.InsertKeyAfterSelected()) << "no key selected";
    move.Keys[0].Selected = 1;
    ASSERT_TRUE(move.InsertKeyAfterSelected());
    ASSERT_EQ(move.Keys.size(), 3u);
    // The middle of 0 and 10 is 5. The control points lie a quarter of the way to the neighbours,
    // which are 5 units off: 5 - 1.25 and 5 + 1.25.
    EXPECT_FLOAT_EQ(move.Keys[1].KeyPosition.x, 5.0f) << "between its neighbours";
    EXPECT_FLOAT_EQ(move.Keys[1].ControlBefore.x, 3.75f);
    EXPECT_FLOAT_EQ(move.Keys[1].ControlAfter.x, 6.25f);

    // The marks are cleared before another key is picked, because inserting and toggling need
    // exactly one selected key.
    move.SetAllKeysSelected(0);
    move.Keys[2].Selected = 1;
    ASSERT_TRUE(move.InsertKeyAfterSelected());
    // Behind the last key there is no neighbour to halve the distance to, so the step from 5 to 10
    // is repeated and gives 15.
    EXPECT_FLOAT_EQ(move.Keys[3].KeyPosition.x, 15.0f) << "the last step again";

    move.SetAllKeysSelected(0);
    move.Keys[1].Selected = 1;
    EXPECT_EQ(move.GetSelectedKey(), 1);
    ASSERT_TRUE(move.ToggleSelectedKeyInterpolation());
    EXPECT_EQ(move.Keys[1].Interpolation, kCurve);
    ASSERT_TRUE(move.ToggleSelectedKeyInterpolation());
    EXPECT_EQ(move.Keys[1].Interpolation, kLine);
    move.Keys[2].Selected = 1;
    EXPECT_EQ(move.GetSelectedKey(), -1) << "two selected";
    EXPECT_FALSE(move.ToggleSelectedKeyInterpolation());
    // Unlike toggling, deleting accepts several keys. Those at 5 and 10 go, and 0 and 15 remain,
    // which the bounding box below relies on.
    ASSERT_TRUE(move.DeleteSelectedKeys());
    EXPECT_EQ(move.Keys.size(), 2u);
    move.SetAllKeysSelected(1);
    EXPECT_FALSE(move.DeleteSelectedKeys()) << "a two-key path stays";
    EXPECT_EQ(move.Keys.size(), 2u);
    move.SetEditorSelected(1);
    EXPECT_EQ(move.Keys[0].Selected, 0) << "selecting the action clears the key marks";

    CBoundingBox box;
    move.GetBoundingBox(box);
    EXPECT_FLOAT_EQ(box.min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.max.x, 15.0f);

    move.Keys.assign(size_t(CCutsceneActionMove::kMaxKeys), MoveKey{});
    move.Keys[0].Selected = 1;
    EXPECT_FALSE(move.InsertKeyAfterSelected()) << "the key tags have room for 100 keys";

    // Clone hands over a plain pointer, and the unique_ptr becomes its owner.
    std::unique_ptr<CCutsceneAction> copy(move.Clone(nullptr));
    auto* clone = dynamic_cast<CCutsceneActionMove*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Keys.size(), size_t(CCutsceneActionMove::kMaxKeys));
}

TEST_F(CutsceneActionMoveTest, ThePropertyListNamesTheVariablesAtTheirMembers)
{
    // The schema has to be built before the action is asked for its property list.
    BuildCutsceneMoveSchema();
    CCutsceneActionMove move(&m_cutscene);
    const CPropertyList* list = move.GetPropertyList();
    ASSERT_NE(list, nullptr);
    struct Case
    {
        const char* name;
        const char* text;
    };
    // The rows follow the order of the property list, because the loop steps through both
    // together. The texts are parsed into the action, and the members are read afterwards to show
    // that each name leads to the right one.
    const Case cases[] = {
        {"MeshName", "Anna"},     {"Move", "1"},        {"Velocity", "2.5"},     {"Accelerate_time", "1"},
        {"Decelerate_time", "2"}, {"Turn_Speed", "30"}, {"Floor_material", "3"}, {"Rotate_object", "0"},
        {"Blend_time", "0.5"}};
    const CPropertyDescriptor* d = list->GetHead();
    for (const Case& c : cases)
    {
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_STREQ(d->GetName(), c.name);
        d->Parse(&move, c.text);
        d = d->GetNext();
    }
    EXPECT_EQ(d, nullptr) << "nothing more";
    EXPECT_STREQ(move.ActorName, "Anna");
    EXPECT_EQ(move.Move, CCutsceneActionMove::kSneak);
    EXPECT_EQ(move.Velocity, 2.5f);
    EXPECT_EQ(move.Accelerate_time, 1.0f);
    EXPECT_EQ(move.Decelerate_time, 2.0f);
    EXPECT_EQ(move.Turn_Speed, 30.0f);
    EXPECT_EQ(move.Floor_material, 3);
    EXPECT_EQ(move.Rotate_object, 0);
    EXPECT_EQ(move.Blend_time, 0.5f);
    // The type is the second property. The position of a name is the value of the type, so "1"
    // became kSneak, and a null after the fifth name ends the array.
    const auto* type = dynamic_cast<const CEnumProperty*>(list->GetHead()->GetNext());
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->GetNames()[4], "AutoVelocity");
    EXPECT_EQ(type->GetNames()[5], nullptr);
}

TEST_F(CutsceneActionMoveTest, ThePlayerTurnsTheActorRoundACornerAtItsRate)
{
    CMeshObject* crate = MakeCrate("Crate");
    CCutsceneActionMove* move =
        AddMove("Crate", {{{0, 0, 0}, kLine}, {{0, 0, 10}, kLine}, {{10, 0, 10}, kLine}},
                CCutsceneActionMove::kCustom);
    move->Velocity = 2.0f;
    move->Length = 10.0f;
    move->Turn_Speed = 90.0f;
    // The cutscene itself drives the action here, so its targets must be resolved and Ready before
    // the first frame.
    move->ResolveTargets();
    ASSERT_EQ(move->Ready, 1);

    std::vector<float> headings;
    for (int32_t frame = 0; frame <= 52; ++frame)
    {
        m_cutscene.Update(float(frame) * 0.1f, nullptr, true, false);
        headings.push_back(Heading(crate));
    }
    EXPECT_NEAR(Position(crate).z, 10.0f, 1e-3f);
    // The distance is 10.4: the first segment takes 10, and 0.4 is left along +x.
    EXPECT_NEAR(Position(crate).x, 0.4f, 1e-3f) << "5.2 s at 2 units per second";
    // At frame 49 the actor has gone 9.8 units. The point it looks at, a fifteenth of a second or
    // about 0.13 units ahead, is still before the corner at 10.
    EXPECT_NEAR(headings[49], 0.0f, 1e-3f) << "along +z before the corner";
    EXPECT_NEAR(headings[50], 4.5f, 1e-3f) << "the corner ahead: 90 x (90/180) x 0.1";
    // The remaining angle shrinks and so do the steps: about 4.5, 8.8 and 12.8 degrees after
    // frames 50, 51 and 52.
    EXPECT_GT(headings[52], headings[51]);
    EXPECT_LT(headings[52], 15.0f) << "still turning";

    // This time lies beyond the length of 10, so the action ends. Its full distance of 2 x 10 = 20
    // equals both segments together.
    m_cutscene.Update(11.0f, nullptr, true, false);
    EXPECT_NEAR(Position(crate).x, 10.0f, 1e-3f) << "the end places it at the last key";
    EXPECT_NEAR(Heading(crate), 90.0f, 1e-3f) << "facing its last way";
}

TEST_F(CutsceneActionMoveTest, EditsAndChecksFollowTheActorAndTheMaterialList)
{
    // The materials must exist before the action is constructed, since a new action takes the
    // first one's name at once.
    gMaterialManager.AddMaterial("Wood");
    gMaterialManager.AddMaterial("Snow");
    CCutsceneActionMove fresh(&m_cutscene);
    EXPECT_STREQ(fresh.FloorMaterialName, "Wood") << "a new action walks on the first material";
    EXPECT_EQ(fresh.Length, 1.0f);

    MakeWalker("Walker");
    m_character->Turn_speed = 150.0f;
    CCutsceneActionMove* move =
        AddMove("Walker", {{{0, 0, 0}, kLine}, {{10, 0, 0}, kLine}}, CCutsceneActionMove::kSneak);
    // Negative phase times are raised to 0 by UpdateProperties.
    move->Accelerate_time = -1.0f;
    move->Decelerate_time = -2.0f;
    move->Floor_material = 1;
    move->UpdateProperties();
    EXPECT_EQ(move->Velocity, 13.0f) << "a sneaking character's speed";
    EXPECT_EQ(move->Turn_Speed, 150.0f);
    EXPECT_EQ(move->Accelerate_time, 0.0f);
    EXPECT_EQ(move->Decelerate_time, 0.0f);
    EXPECT_STREQ(move->FloorMaterialName, "Snow");
    // An edit goes from the index to the name, so a position without a material empties the name.
    move->Floor_material = 7;
    move->UpdateProperties();
    EXPECT_STREQ(move->FloorMaterialName, "") << "no material at that position";

    EXPECT_EQ(move->CheckTargets(), nullptr);
    // The check goes from the name to the index instead. The name is empty by now, so the 7
    // becomes -1.
    EXPECT_EQ(move->Floor_material, -1) << "the check prepares the action like a load";
    move->SetActorName("Nobody");
    const char* message = move->CheckTargets();
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "Move:: Unknown Mesh: Nobody");
    // The calls must pass quietly although the actor's name finds no object.
    move->Begin(false);
    move->Update(0.5f);
    move->Finish();
    EXPECT_EQ(move->ActorCache.GetTarget(), nullptr) << "without an actor nothing moves";
}

TEST_F(CutsceneActionMoveTest, UnknownTypesAndNonNumbersFromAFileFallBack)
{
    MakeCrate("Crate");
    AddMove("Crate", {{{0, 0, 0}, kLine}, {{10, 0, 0}, kLine}}, CCutsceneActionMove::kRun);
    const std::filesystem::path path = m_root / "odd.cutscene";
    std::string bytes = cutscenebytes::WriteCutsceneFile(m_cutscene, path);
    // The types run from 0 to 4, so 9 is unknown and is read as Custom.
    const int32_t type = 9;
    const float notANumber = std::nanf("");
    // The values are overwritten 8 bytes after their tags, where the payload starts. The size of
    // the file does not change.
    std::memcpy(bytes.data() + bytes.find("Mmtp") + 8, &type, 4);
    std::memcpy(bytes.data() + bytes.find("MVel") + 8, &notANumber, 4);
    // The second key's x.
    std::memcpy(bytes.data() + bytes.find("KpPs", bytes.find("Mk01")) + 8, &notANumber, 4);

    CCutscene reader;
    // Odd values do not make the read fail, unlike a wrong key count: the speed falls back to 1
    // and the coordinate to 0.
    ASSERT_EQ(cutscenebytes::ReadCutsceneFile(reader, path, bytes, false), "");
    auto* read = dynamic_cast<CCutsceneActionMove*>(reader.GetActions()[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Move, CCutsceneActionMove::kCustom);
    EXPECT_EQ(read->Velocity, 1.0f);
    EXPECT_EQ(read->Keys[1].KeyPosition.x, 0.0f);
    EXPECT_STREQ(read->GetDisplayName(), "Move [Custom]@ Crate");
}

TEST_F(CutsceneActionMoveTest, PlacingLaysATwoKeyPathFromTheSelectedActor)
{
    CMeshObject* crate = MakeCrate("Crate");
    crate->SetPosition(CVector3(3.0f, 4.0f, 5.0f));
    crate->Select(SELMODE_SELECT);
    CCutsceneActionMove move(&m_cutscene);
    // A path of one key shows that placing lays out both keys itself instead of relying on those
    // present.
    move.Keys.resize(1);
    EXPECT_EQ(move.PlaceFromEditor(nullptr), nullptr);
    EXPECT_STREQ(move.ActorName, "Crate");
    EXPECT_EQ(move.ActorCache.GetTarget(), crate);
    ASSERT_EQ(move.Keys.size(), 2u);
    EXPECT_FLOAT_EQ(move.Keys[0].KeyPosition.x, 3.0f);
    // The second key lies 200 units along +x from the actor: 3 + 200. A quarter of that way gives
    // the control point 3 + 50 = 53.
    EXPECT_FLOAT_EQ(move.Keys[1].KeyPosition.x, 203.0f);
    EXPECT_FLOAT_EQ(move.Keys[1].KeyPosition.z, 5.0f);
    EXPECT_FLOAT_EQ(move.Keys[0].ControlAfter.x, 53.0f) << "a quarter of the way to the next key";
    EXPECT_FLOAT_EQ(move.Keys[1].ControlAfter.x, 203.0f) << "the last key's own position";
    crate->Select(SELMODE_UNSELECT);
}
