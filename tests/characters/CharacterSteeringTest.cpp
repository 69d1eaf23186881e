// How an NPC steers: seeking a point, progress and being stuck, turning at the template's
// speed, the movement animation chosen by the turn it starts with, the accelerated velocity
// it hands to its body, and the deflection around neighbours on a collision course.
#include "CharacterFixture.h"

#include "core/NamePool.h"
#include "mesh/SceneCharacters.h"
#include "scene/FrameClock.h"
#include "scene/PhysicsDoll.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace charactersteeringtest
{

// A body that moves at a set velocity and remembers the rotations it was handed.
class MovingDoll : public CPhysicsDoll
{
public:
    explicit MovingDoll(const CVector3& v) : velocity(v) {}
    CVector3 GetVelocity() const override { return velocity; }
    // The second argument is dropped and every hand-over is kept, so the size of the list tells
    // one rotation from several and an empty list proves that none was handed over.
    void SetRotation(const CVector3& rotation, bool) override { rotations.push_back(rotation); }
    CVector3 velocity;
    std::vector<CVector3> rotations;
};

// RecordingNpc fills this by position, so the fields must stay in the order of the arguments of
// PlayAnimationKind. Two neighbours of the same type that changed places would still compile.
struct AnimationCall
{
    int32_t mask;
    int32_t kind;
    uint32_t flags;
    int32_t key;
    int32_t set;
    // Whether a start time was given at all; the pointer itself is not kept, since the time it
    // points to may not outlive the call.
    bool hasStart;
    float offset;
    float speed;
    float interpolation;
    float release;
};

// An NPC whose animation starts and body hand-overs are recorded; a started kind reports
// a movement speed of 10 + kind.
class RecordingNpc : public CBaseCharacterObject
{
public:
    // Stands in for the real animation start. What matters to the steering is the side effect on
    // LowerBodyAnimSpeed: PlayMovementAnimation is expected to answer that speed, not the 1
    // returned here, and 10 + kind lets a test tell from the speed alone which kind was started.
    float PlayAnimationKind(int32_t mask, int32_t kind, uint32_t flags, int32_t key, int32_t set,
                            const CGameTime* start, float timeOffset, float speed, float interpolationTime,
                            float releaseTime) override
    {
        calls.push_back({mask, kind, flags, key, set, start != nullptr, timeOffset, speed, interpolationTime,
                         releaseTime});
        LowerBodyAnimSpeed = 10.0f + static_cast<float>(kind);
        return 1.0f;
    }
    // The base version is not called, so an NPC is not carried along by its own moves. A test that
    // wants progress has to call SetPosition, and one that wants a blocked NPC simply leaves it.
    void ApplyDesiredMove(const CVector3& velocity) override { moves.push_back(velocity); }

    std::vector<AnimationCall> calls;
    std::vector<CVector3> moves;
};

// Unit vector in the ground plane for a yaw: 0 degrees is +z and 90 degrees is +x, the same
// convention YawOf reads back.
CVector3 Heading(float degrees)
{
    return CVector3(std::sin(degrees * kDegreesToRadians), 0.0f, std::cos(degrees * kDegreesToRadians));
}

// Inverse of Heading, from -180 to 180 degrees; length and height of the vector do not matter. A
// zero vector reads as 0, so tests check the length where no direction is expected. Differences of
// two results are not wrapped, which holds for the small deflections compared here.
float YawOf(const CVector3& v)
{
    return std::atan2(v.x, v.z) / kDegreesToRadians;
}
} // namespace charactersteeringtest

using namespace charactersteeringtest;

// Shared ground for the steering tests. The frame clock is global, so it is saved and set to fixed
// values, and with the template's round speeds each expected step can be worked out by hand.
class CharacterSteeringTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        savedClock = gFrameClock;
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        // With this frame time a turn at 360 degrees a second is at most 36 degrees a frame, and
        // at the flying speed of 180 at most 18. The expected steps below rest on these two
        // numbers.
        gFrameClock.CurrentFrameElapsedTime = 0.1f;
        npcTemplate = AddCharacterTemplate(70, "npc_int", false);
        npcTemplate->Turn_speed = 360.0f;
        npcTemplate->Fly_turn_speed = 180.0f;
        // At 300 a second each axis of the velocity may change by 30 in a frame of 0.1 s.
        npcTemplate->Character_acceleration = 300.0f;
        // Different from 0, so that a start animation, which must pass this offset, can be told
        // from an idle one, which passes 0.
        npcTemplate->Movement_animation_offset = 0.25f;
    }

    void TearDown() override
    {
        // The cells hold plain pointers to the NPCs of this test, so they are emptied before the
        // base class tears down. Two NPCs in one tile put the same cell in the list twice;
        // emptying it again changes nothing.
        for (CTerrainGridCell* cell : touchedCells)
            cell->bodies.RemoveAll();
        gFrameClock = savedClock;
        CharacterFixture::TearDown();
    }

    // Without a velocity the NPC gets no body at all, which is a case of its own:
    // MoveIntoDirection then refuses to move. The doll copies the velocity, so the pointer need
    // not outlive the call, and a later change has to go through the doll.
    RecordingNpc* Npc(const CVector3& at, float yaw = 0.0f, const CVector3* velocity = nullptr)
    {
        auto* npc = Place(new RecordingNpc(), npcTemplate, nullptr, "npc");
        npc->Rotation = Vector(0.0f, yaw, 0.0f, 1.0f);
        npc->SetPosition(at.x, at.y, at.z);
        if (velocity != nullptr)
            npc->physicsDoll = new MovingDoll(*velocity);
        return npc;
    }

    // The NPC listed where the action-range search finds it.
    void List(CBaseObject* object)
    {
        // The cell index is the position divided by the tile size, cut to a whole number. That
        // equals rounding down only for positive coordinates, which the positions around here keep
        // to.
        const float size = SceneTerrain().GetTileSize();
        CVector3 at;
        object->GetPositionCopy(at);
        CTerrainGridCell* cell = SceneTerrain().GetGridCell(static_cast<int32_t>(at.x / size),
                                                            static_cast<int32_t>(at.z / size), true);
        cell->bodies.Append(object);
        touchedCells.push_back(cell);
    }

    // Moves the time but leaves the frame's elapsed time at 0.1 s, so waiting does not make the
    // next turn larger.
    static void Advance(float seconds)
    {
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + seconds;
    }
    static CGameTime Now() { return gFrameClock.CurrentFrameTime; }

    CBaseCharacterTemplate* npcTemplate = nullptr;
    CFrameClock savedClock;
    std::vector<CTerrainGridCell*> touchedCells;
    // Far enough from the origin that every offset used in the tests leaves both coordinates
    // positive.
    const CVector3 here{962.0f, 0.0f, 1000.0f};
};

TEST_F(CharacterSteeringTest, ASeekTargetAtTheOwnPositionGivesNoDirectionAndNoTurn)
{
    const CVector3 still(0.0f, 0.0f, 0.0f);
    RecordingNpc* npc = Npc(here, 30.0f, &still);
    // A stale direction, so that the zero length expected below proves it was overwritten and not
    // merely left unset.
    npc->MovementDir = CVector3(1.0f, 0.0f, 0.0f);
    npc->SeekSteeringBehaviour(here, false, here, false, true);
    EXPECT_EQ(npc->SeekTarget.x, here.x);
    EXPECT_EQ(npc->MovementDir.length(), 0.0f);
    EXPECT_FLOAT_EQ(npc->Rotation.y, 30.0f);
    EXPECT_TRUE(static_cast<MovingDoll*>(npc->physicsDoll)->rotations.empty());
    // Checked first because back() on an empty list is undefined. The hand-over itself is part of
    // the rule: a standing NPC still gives its body a velocity, namely zero.
    ASSERT_FALSE(npc->moves.empty());
    EXPECT_EQ(npc->moves.back().length(), 0.0f);

    // Towards a point the NPC turns to it and moves along the normalised direction.
    npc->SeekSteeringBehaviour(here + CVector3(0.0f, 0.0f, 50.0f), false, here, false, true);
    EXPECT_NEAR(npc->MovementDir.z, 1.0f, 1e-6f);
    // The turn from 30 to 0 degrees is scaled by 1 - cos 30 = 0.134, so one frame covers 36 x
    // 0.134 = 4.8 degrees and ends at 25.2.
    EXPECT_NEAR(npc->Rotation.y, 30.0f - 36.0f * (1.0f - std::cos(30.0f * kDegreesToRadians)), 1e-3f);
    // Facing the aim point turns towards it instead.
    npc->SeekSteeringBehaviour(here + CVector3(0.0f, 0.0f, 50.0f), true, here + CVector3(50.0f, 0.0f, 0.0f),
                               false, true);
    // The aim point lies at 90 degrees, so the yaw has to grow from the 25.2 of the step before,
    // although the movement still goes towards 0 degrees.
    EXPECT_GT(npc->Rotation.y, 30.0f - 36.0f * (1.0f - std::cos(30.0f * kDegreesToRadians)));
}

TEST_F(CharacterSteeringTest, MoveIntoDirectionReportsProgressAndBeingStuck)
{
    // An NPC without a body answers false and hands over nothing, not even a zero velocity.
    RecordingNpc* bodiless = Npc(here);
    EXPECT_FALSE(bodiless->MoveIntoDirection(CVector3(0.0f, 0.0f, 1.0f), false, true)) << "no body, no move";
    EXPECT_TRUE(bodiless->moves.empty());

    const CVector3 still(0.0f, 0.0f, 0.0f);
    RecordingNpc* npc = Npc(here, 0.0f, &still);
    const CVector3 ahead(0.0f, 0.0f, 1.0f);
    // The first call towards a direction sets the moving bit and opens the window in which
    // progress has to show.
    EXPECT_TRUE(npc->MoveIntoDirection(ahead, false, true));
    EXPECT_EQ(npc->CharacterFlags & 0x01, 0x01) << "the moving bit";
    Advance(1.4f);
    EXPECT_TRUE(npc->MoveIntoDirection(ahead, false, true));
    // The two waits add up to 1.6 s without a change of position. The checks at 1.4 and 1.6 s
    // enclose the limit of 1.5 s without standing right on it, where rounding of the time would
    // decide.
    Advance(0.2f);
    EXPECT_FALSE(npc->MoveIntoDirection(ahead, false, true)) << "blocked for 1.5 s";

    // 1.01 units of progress restart the window.
    npc->SetPosition(here.x, here.y, here.z + 1.01f);
    EXPECT_TRUE(npc->MoveIntoDirection(ahead, false, true));
    Advance(1.4f);
    // This is 3 s after the very first move, so an answer of true shows that the window counts
    // from the progress and not from the start.
    EXPECT_TRUE(npc->MoveIntoDirection(ahead, false, true));
    Advance(0.2f);
    EXPECT_FALSE(npc->MoveIntoDirection(ahead, false, true));

    // Stopping clears the bit and marks where the NPC stood.
    npc->MoveIntoDirection(CVector3(0.0f, 0.0f, 0.0f), false, true);
    EXPECT_EQ(npc->CharacterFlags & 0x01, 0);
    // The mark moves to the place of the stop, so the next move measures its progress from there.
    EXPECT_EQ(npc->ProgressMark.z, here.z + 1.01f);
}

TEST_F(CharacterSteeringTest, TurningRunsAtTheTemplateSpeedScaledByTheRemainingTurn)
{
    // One turn from yaw 0. A minimum of -1 leaves the smallest factor to the fast flag: none when
    // it is off, 10 % when it is on.
    struct Case
    {
        float difference;
        float tolerance;
        bool fast;
        float minimum;
        int32_t mode;
        float expectedStep;
        const char* why;
    };
    // About 0.0152, which makes a step of 0.55 degrees. That is below the 3.6 of the fast case
    // with the same difference, so the two cannot be confused.
    const float slow = 1.0f - std::cos(10.0f * kDegreesToRadians);
    const Case cases[] = {
        {100.0f, 0.01f, false, -1.0f, 5, 36.0f, "beyond 90 degrees the full speed"},
        {-100.0f, 0.01f, false, -1.0f, 5, -36.0f, "to the other side"},
        {10.0f, 0.01f, false, -1.0f, 5, 36.0f * slow, "1 - cos 10 of it for 10 degrees"},
        {10.0f, 0.01f, true, -1.0f, 5, 3.6f, "fast: at least 10 %"},
        {30.0f, 0.01f, false, 0.5f, 5, 18.0f, "a given minimum factor"},
        {100.0f, 0.01f, false, -1.0f, 7, 18.0f, "flying turns at the flying speed"},
        {0.5f, 0.01f, true, -1.0f, 5, 0.5f, "never beyond the difference"},
        {10.0f, 15.0f, false, -1.0f, 5, 0.0f, "within the tolerance no turn"},
    };
    for (const Case& c : cases)
    {
        // A new NPC for each case, because a turn changes the yaw the next case would start from.
        RecordingNpc* npc = Npc(here, 0.0f);
        npc->MovementMode = c.mode;
        // The factor 5 makes the vector longer than 1; the turn must depend on its direction
        // alone.
        const float answer =
            npc->RotateTowardsVector(Heading(c.difference) * 5.0f, c.tolerance, c.fast, c.minimum);
        // The answer is the unsigned angle measured before the turn, so it reads 100 for -100
        // degrees and 10 even where the tolerance stops the turn.
        EXPECT_NEAR(answer, std::fabs(c.difference), 1e-3f) << c.why;
        // A turn to the negative side may be stored as 324 instead of -36; folding it back lets
        // both spellings match the expected step.
        float yaw = npc->Rotation.y;
        if (yaw > 180.0f)
            yaw -= 360.0f;
        EXPECT_NEAR(yaw, c.expectedStep, 1e-3f) << c.why;
    }

    RecordingNpc* npc = Npc(here, 350.0f, nullptr);
    // Both ground components are 0.009, too short to count as a direction, and the height of 5
    // must not stand in for them. The yaw therefore stays at 350 for the next check.
    EXPECT_EQ(npc->RotateTowardsVector(CVector3(0.009f, 5.0f, -0.009f), 0.01f, false), 0.0f)
        << "no horizontal direction";
    // From 350 to 20 degrees is 30 across zero, not 330 the long way round. The tolerance is wider
    // than elsewhere because adding a unit vector to coordinates near 1000 loses a few thousandths
    // of a degree in float.
    EXPECT_NEAR(npc->RotateTowardsPoint(here + Heading(20.0f), 0.01f, false), 30.0f, 1e-2f)
        << "a yaw above 180 counts from -180";

    // A body is handed the new rotation; the character takes it too.
    const CVector3 still(0.0f, 0.0f, 0.0f);
    RecordingNpc* bodied = Npc(here, 0.0f, &still);
    bodied->RotateTowardsVector(Heading(100.0f), 0.01f, false);
    const auto& handed = static_cast<MovingDoll*>(bodied->physicsDoll)->rotations;
    // Exactly one hand-over for one turn; a second one would also make the element read below
    // ambiguous.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_NEAR(handed[0].y, 36.0f, 1e-3f);
    EXPECT_NEAR(bodied->Rotation.y, 36.0f, 1e-3f);
}

TEST_F(CharacterSteeringTest, ANeighbourOnACollisionCourseDeflectsByItsTimeToClosestApproach)
{
    // The body's own speed differs from some of the directions passed in below. In the first case
    // only the passed direction gives a closest approach at once, so that is what the time is
    // worked out from.
    const CVector3 ahead(0.0f, 0.0f, 2.0f);
    RecordingNpc* npc = Npc(here, 0.0f, &ahead);
    struct Case
    {
        CVector3 offset;
        CVector3 neighbourVelocity;
        CVector3 d;
        bool avoids;
        float turn;
        const char* why;
    };
    // With r as passed direction minus neighbour velocity, the time to closest approach is
    // offset·r / r·r, held to the look-ahead of 1.5 s, and the turn is 45 - 40 x time / 1.5
    // degrees. Example: r = (0, 0, 4) and an offset of 3 give 12 / 16 = 0.75 s and 25 degrees.
    // Moving along with us makes r zero, so there is no such time. A neighbour straight ahead
    // turns the NPC to the negative side.
    const Case cases[] = {
        {{0, 0, 3}, {1, 0, 1}, {0, 0, 1}, true, -45.0f, "closest approach at once: 45 degrees"},
        {{0, 0, 3}, {0, 0, 0}, {0, 0, 2}, true, -5.0f, "at the look-ahead: 5 degrees"},
        {{0, 0, 3}, {0, 0, 0}, {0, 0, 1}, true, -5.0f, "later than the look-ahead counts as at it"},
        {{0, 0, 3}, {0, 0, -2}, {0, 0, 2}, true, -25.0f, "half-way through the look-ahead"},
        {{-3, 0, 3}, {0, 0, 0}, {0, 0, 2}, true, 5.0f, "on the other side: the other way"},
        {{0, 0, -3}, {0, 0, 0}, {0, 0, 2}, false, 0.0f, "behind"},
        {{0, 0, 31}, {0, 0, 0}, {0, 0, 2}, false, 0.0f, "beyond the early collision radius"},
        {{20, 0, 3}, {0, 0, 0}, {0, 0, 2}, false, 0.0f, "passes wider than five collision widths"},
        {{0, 0, 3}, {0, 0, 2}, {0, 0, 2}, false, 0.0f, "moving along with us"},
        {{0, 0, 3}, {0, 0, 5}, {0, 0, 2}, false, 0.0f, "moving away faster"},
    };
    for (const Case& c : cases)
    {
        RecordingNpc* neighbour = Npc(here + c.offset, 0.0f, &c.neighbourVelocity);
        CVector3 away;
        // The assertion ends the test on a wrong answer, since the vector is compared below only
        // on the ground that the call filled it.
        ASSERT_EQ(npc->AvoidanceFromNeighbour(c.d, neighbour, 1.5f, away), c.avoids) << c.why;
        if (!c.avoids)
            continue;
        EXPECT_NEAR(away.length(), 1.0f, 1e-5f) << c.why;
        EXPECT_NEAR(YawOf(away) - YawOf(c.d), c.turn, 1e-3f) << c.why;
    }
    RecordingNpc* neighbour = Npc(here + CVector3(0.0f, 0.0f, 3.0f));
    CVector3 away;
    EXPECT_FALSE(npc->AvoidanceFromNeighbour(CVector3(0.0f, 0.0f, 2.0f), neighbour, 0.0f, away))
        << "no look-ahead";
}

TEST_F(CharacterSteeringTest, TheAvoidanceVectorSumsTheLivingNeighboursAhead)
{
    const CVector3 ahead(0.0f, 0.0f, 2.0f);
    const CVector3 still(0.0f, 0.0f, 0.0f);
    // The NPC is listed in the grid along with its neighbour, so the search meets the NPC itself
    // too and must not avoid it.
    RecordingNpc* npc = Npc(here, 0.0f, &ahead);
    RecordingNpc* front = Npc(here + CVector3(0.0f, 0.0f, 3.0f), 0.0f, &still);
    for (CBaseObject* object : {static_cast<CBaseObject*>(npc), static_cast<CBaseObject*>(front)})
        List(object);
    // Zero lies 100 s before the test clock, so the NPC starts out as not avoiding anyone.
    npc->NPCAvoidedTime = CGameTime::ZERO;

    // No look-ahead: nothing to scale the deflection by, no avoidance.
    for (float lookAhead : {0.0f, 1e-7f, -1.0f})
        EXPECT_EQ(npc->GetCollisionAvoidanceVector(lookAhead).length(), 0.0f) << lookAhead;
    EXPECT_FALSE(npc->IsAvoidingNPC());

    const CVector3 away = npc->GetCollisionAvoidanceVector(1.5f);
    // The neighbour stands 3 ahead and the NPC moves at 2, so they meet in 1.5 s, just the
    // look-ahead, which gives the smallest turn of 5 degrees.
    EXPECT_NEAR(YawOf(away), -5.0f, 1e-3f);
    EXPECT_TRUE(npc->IsAvoidingNPC());
    Advance(1.0f);
    EXPECT_FALSE(npc->IsAvoidingNPC());

    // Dead neighbours and, unless asked, the player are not avoided.
    front->Dead = 1;
    EXPECT_EQ(npc->GetCollisionAvoidanceVector(1.5f).length(), 0.0f);
    front->Dead = 0;
    // The same neighbour now counts as a player character, so the answer below changes by that
    // alone and not by a different position. It is taken off the list again before the last check.
    AddToPlayerCharactersList(*gObjectManager, front);
    npc->SetAvoidingPlayerCollision(false);
    EXPECT_EQ(npc->GetCollisionAvoidanceVector(1.5f).length(), 0.0f);
    npc->SetAvoidingPlayerCollision(true);
    EXPECT_NEAR(YawOf(npc->GetCollisionAvoidanceVector(1.5f)), -5.0f, 1e-3f);
    // The clock has not moved since the false answer above, so a true here could come only from
    // this avoidance having been noted as one of an NPC.
    EXPECT_FALSE(npc->IsAvoidingNPC()) << "avoiding the player is not avoiding an NPC";
    RemoveFromPlayerCharactersList(*gObjectManager, front);

    // A slow NPC avoids nothing.
    static_cast<MovingDoll*>(npc->physicsDoll)->velocity = CVector3(0.0f, 0.0f, 0.05f);
    // The neighbour is alive and no longer a player character here, so the speed of 0.05 is the
    // one reason left for not avoiding it.
    EXPECT_EQ(npc->GetCollisionAvoidanceVector(1.5f).length(), 0.0f);
}

TEST_F(CharacterSteeringTest, TheAvoidanceBlendFadesFromEightyPercentToNothingInTwoSeconds)
{
    const CVector3 still(0.0f, 0.0f, 0.0f);
    RecordingNpc* npc = Npc(here, 0.0f, &still);
    // At right angles to the seek direction, so each component of the blended direction shows the
    // weight of one part. The body stands still and no neighbour is listed, so nothing in this
    // test renews this avoidance.
    npc->AvoidanceDirection = CVector3(1.0f, 0.0f, 0.0f);
    npc->AvoidanceTime = Now();
    struct Case
    {
        float after;
        float weight;
        bool active;
    };
    // The weight is 0.8 x (1 - t / 2): after 1 s it is 0.4, after 1.5 s it is 0.2. The case at
    // 2.01 s lies just past the end, where the avoidance also stops counting as active.
    const Case cases[] = {{0.0f, 0.8f, true},
                          {1.0f, 0.4f, true},
                          {1.5f, 0.2f, true},
                          {2.01f, 0.0f, false},
                          {3.0f, 0.0f, false}};
    const CGameTime start = Now();
    for (const Case& c : cases)
    {
        // Set from the start and not added up, so each case names its own age of the avoidance.
        gFrameClock.CurrentFrameTime = start + c.after;
        npc->SeekSteeringBehaviour(here + CVector3(0.0f, 0.0f, 40.0f), false, here, true, true);
        // The blend is normalised after the mixing. At a weight of 0.4 the vector (0.4, 0, 0.6) is
        // 0.72 long and becomes (0.55, 0, 0.83).
        const CVector3 expected = (CVector3(c.weight, 0.0f, 1.0f - c.weight)).normalized();
        EXPECT_NEAR(npc->MovementDir.x, expected.x, 1e-4f) << c.after;
        EXPECT_NEAR(npc->MovementDir.z, expected.z, 1e-4f) << c.after;
        EXPECT_EQ(npc->CollisionAvoidanceActive(), c.active) << c.after;
    }
}

TEST_F(CharacterSteeringTest, TheStartAnimationFitsTheTurnAndTheMovementMode)
{
    // Each mode has a row of eight kinds, beginning at 1, 9, 73 and 234 for modes 5, 1, 6 and 7.
    // By whole steps of 22.5 degrees, the place in the row is 0 for no step, 4 or 5 for one or
    // two, 2 or 3 for three or four, 6 or 7 for five or six and 1 for seven; the second number of
    // a pair is for negative turns. So 68.5 degrees in mode 7 is three steps, and 234 + 2 = 236.
    struct Case
    {
        int32_t mode;
        float turn;
        int32_t kind;
    };
    // The sector is the turn in steps of 22.5 degrees, negative turns to the right.
    const Case cases[] = {
        {5, 0.0f, 1},     {5, 10.0f, 1},   {5, -30.0f, 6},    {5, -80.0f, 4},   {5, -130.0f, 8},
        {5, 30.0f, 5},    {5, 80.0f, 3},   {5, 130.0f, 7},    {5, 170.0f, 2},   {1, -170.0f, 10},
        {1, 0.0f, 9},     {1, -50.0f, 14}, {6, 0.0f, 73},     {6, 50.0f, 77},   {6, -170.0f, 74},
        {7, 68.5f, 236},  {7, 0.0f, 234},  {7, -130.0f, 241}, {7, 150.0f, 240}, {1, 100.0f, 11},
        {6, -100.0f, 76}, {1, 130.0f, 15},
    };
    for (const Case& c : cases)
    {
        RecordingNpc* npc = Npc(here, 40.0f);
        npc->MovementMode = c.mode;
        // Starting at this very moment puts the NPC in the start of its move, the phase in which a
        // start animation is chosen.
        npc->MoveStartTime = Now();
        // The heading is given in world terms, so the NPC's yaw of 40 is added; the choice must
        // rest on the difference between the two.
        const float speed = npc->PlayMovementAnimation(Heading(40.0f + c.turn), true, true);
        ASSERT_EQ(npc->calls.size(), 1u) << c.mode << " " << c.turn;
        const AnimationCall& call = npc->calls[0];
        EXPECT_EQ(call.kind, c.kind) << c.mode << " " << c.turn;
        EXPECT_EQ(call.mask, 2);
        EXPECT_EQ(call.flags, 67u);
        EXPECT_EQ(call.key, gNoneNameId);
        EXPECT_EQ(call.set, -1);
        EXPECT_FALSE(call.hasStart);
        EXPECT_EQ(call.offset, 0.25f);
        EXPECT_EQ(call.speed, 1.0f);
        EXPECT_EQ(call.interpolation, -1.0f);
        EXPECT_EQ(call.release, -1.0f);
        EXPECT_EQ(speed, 10.0f + static_cast<float>(c.kind));
        // The speed is kept for the frames after the start, in which no animation is started and
        // this value is answered instead.
        EXPECT_EQ(npc->StoredMovementSpeed, speed);
        EXPECT_EQ(npc->CharacterFlags & 0x02, 0x02);
    }

    // Without facing the move the turn is 0; a mode without start animations plays none.
    RecordingNpc* npc = Npc(here, 40.0f);
    npc->MoveStartTime = Now();
    // Facing the move, this would be a turn of -140 degrees and kind 8; with the second argument
    // false it has to be the straight start, kind 1.
    npc->PlayMovementAnimation(Heading(-100.0f), false, true);
    ASSERT_EQ(npc->calls.size(), 1u);
    EXPECT_EQ(npc->calls[0].kind, 1);
    npc->calls.clear();
    npc->MovementMode = 2;
    EXPECT_EQ(npc->PlayMovementAnimation(Heading(0.0f), false, true), 0.0f);
    EXPECT_TRUE(npc->calls.empty());
    // During a single movement animation the speed is that of the lower body.
    npc->MovementMode = 5;
    npc->NPCAction = 5;
    npc->LowerBodyAnimSpeed = 7.0f;
    // The stored speed is still 11 from the first start, so the answer of 7 must come from
    // LowerBodyAnimSpeed.
    EXPECT_EQ(npc->PlayMovementAnimation(Heading(0.0f), false, true), 7.0f);
    EXPECT_TRUE(npc->calls.empty());
}

TEST_F(CharacterSteeringTest, ContinuingKeepsTheStoredSpeedAndAStandingNpcFallsBackToItsIdle)
{
    // One standing NPC. blockerAhead is the time from now to the end of the blocker: -1 has
    // passed, and 0 still blocks because the end itself counts. An idleKind of -1 expects no
    // animation.
    struct Case
    {
        int32_t mode;
        uint8_t noIdle;
        int32_t action;
        float blockerAhead;
        bool startAnimations;
        int32_t idleKind;
        const char* why;
    };
    const Case cases[] = {
        {5, 0, 0, -1.0f, true, 0, "walking idle"},
        {6, 0, 0, -1.0f, true, 72, "sneaking idle"},
        {7, 0, 0, -1.0f, true, 233, "flying idle"},
        {5, 1, 0, -1.0f, true, -1, "no idle animation wanted"},
        {5, 0, 7, -1.0f, true, -1, "a simple animation runs"},
        {5, 0, 0, 0.0f, true, -1, "until the blocker's end has passed"},
        {5, 0, 0, 1.0f, true, -1, "blocked by an animation"},
        {5, 0, 0, -1.0f, false, -1, "no animations asked for"},
    };
    for (const Case& c : cases)
    {
        RecordingNpc* npc = Npc(here);
        npc->MovementMode = c.mode;
        npc->NoIdleAnim = c.noIdle;
        npc->NPCAction = c.action;
        npc->AnimationBlockerEnd = Now() + c.blockerAhead;
        // Below the 10 that the lowest idle kind reports, so the answer shows whether it came from
        // the store or from an idle start.
        npc->StoredMovementSpeed = 4.0f;
        // One second ago lies past the first 0.3 s, in which a standing NPC would answer 0 and not
        // its stored speed.
        npc->MoveStartTime = Now() - 1.0f;
        const float speed = npc->PlayMovementAnimation(CVector3(0.0f, 0.0f, 0.0f), true, c.startAnimations);
        if (c.idleKind < 0)
        {
            EXPECT_TRUE(npc->calls.empty()) << c.why;
            EXPECT_EQ(speed, 4.0f) << c.why;
            continue;
        }
        ASSERT_EQ(npc->calls.size(), 1u) << c.why;
        EXPECT_EQ(npc->calls[0].kind, c.idleKind) << c.why;
        EXPECT_EQ(npc->calls[0].flags, 3u) << c.why;
        // An idle start passes offset 0 and flags 3, where a movement start passes the template's
        // 0.25 and flags 67.
        EXPECT_EQ(npc->calls[0].offset, 0.0f) << c.why;
        EXPECT_EQ(speed, 10.0f + static_cast<float>(c.idleKind)) << c.why;
        EXPECT_EQ(npc->StoredMovementSpeed, 4.0f) << "an idle start keeps the stored speed";
    }

    // Stopped within the first 0.3 s the speed is 0; a moving NPC past its start keeps
    // going at the stored speed with the animation it started.
    RecordingNpc* npc = Npc(here);
    npc->StoredMovementSpeed = 4.0f;
    npc->MoveStartTime = Now();
    EXPECT_EQ(npc->PlayMovementAnimation(CVector3(0.0f, 0.0f, 0.0f), false, false), 0.0f);
    npc->MoveStartTime = Now() - 1.0f;
    // Animations are allowed and the NPC moves, yet none starts, because the start of the move is
    // already a second old.
    EXPECT_EQ(npc->PlayMovementAnimation(CVector3(0.0f, 0.0f, 1.0f), false, true), 4.0f);
    EXPECT_TRUE(npc->calls.empty());
}

TEST_F(CharacterSteeringTest, EachAxisOfTheVelocityChangesByAtMostTheAcceleration)
{
    const CVector3 still(0.0f, 0.0f, 0.0f);
    RecordingNpc* npc = Npc(here, 0.0f, &still);
    // The NPC is put in the middle of a move by hand: moving bit set, start a second ago, speed
    // 100 stored. The call then goes on at that speed and the test needs no animation to get
    // there.
    npc->MoveStartTime = Now() - 1.0f;
    npc->CharacterFlags |= 0x01;
    npc->StoredMovementSpeed = 100.0f;
    // Ten seconds at 300 allow a change of 3000, so the first call reaches the full 100 in one
    // step.
    npc->LastVelocityTime = Now() - 10.0f;
    npc->ProgressMark = here;
    npc->MoveIntoDirection(CVector3(1.0f, 0.0f, 0.0f), false, false);
    ASSERT_EQ(npc->moves.size(), 1u);
    EXPECT_FLOAT_EQ(npc->moves[0].x, 100.0f);

    // Reversing after 0.1 s: 300 x 0.1 = 30 per axis.
    Advance(0.1f);
    npc->MoveIntoDirection(CVector3(-0.6f, 0.0f, 0.8f), false, false);
    ASSERT_EQ(npc->moves.size(), 2u);
    // The wanted velocity is (-60, 0, 80). From (100, 0, 0) each axis may move by 30, which gives
    // 70 and 30. Limiting the axes one by one bends the path, so the result does not point along
    // the wanted direction.
    EXPECT_NEAR(npc->moves[1].x, 70.0f, 1e-3f);
    EXPECT_NEAR(npc->moves[1].z, 30.0f, 1e-3f);
    // What is kept is the limited velocity, not the wanted one, since the next call counts its
    // change from here.
    EXPECT_NEAR(npc->LastVelocity.x, 70.0f, 1e-3f);

    // Holding still during an attack: speed 0, reached within the limit.
    npc->CharacterFlags |= 0x20;
    Advance(0.1f);
    npc->MoveIntoDirection(CVector3(1.0f, 0.0f, 0.0f), false, false);
    // The wanted velocity is zero now: x falls from 70 to 40, while z covers its 30 exactly and
    // must stop at 0.
    EXPECT_NEAR(npc->moves.back().x, 40.0f, 1e-3f);
    EXPECT_NEAR(npc->moves.back().z, 0.0f, 1e-3f);
}
