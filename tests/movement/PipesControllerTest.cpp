// The pipe crawl: the path built from straight and curved segments, the jump in, crawling
// to the end of the path, turning round, crouching, the jump out into the fall, an
// animation the mesh lacks, and the saved record byte by byte with the path points.
#include "MovementKindFixture.h"
#include "SpecialMovementFixture.h"

#include "core/ByteOrder.h"
#include "files/PropertyDescriptor.h"
#include "mesh/MeshObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/PhysicsDoll.h"

#include <cmath>

namespace pipescontrollertest
{
// Places a scene object at the point, facing the yaw (degrees).
void PlaceThing(CBaseObject& thing, const CVector3& at, float yawDegrees)
{
    // Each row of the matrix is a local axis and the last row is the position. Yaw 0 gives the
    // identity. At 90 degrees the third row becomes (1, 0, 0), so local z runs along world +x, and
    // at 180 it becomes (0, 0, -1).
    const float a = yawDegrees * kPi / 180.0f;
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = std::cos(a);
    m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a);
    m.m[2][2] = std::cos(a);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    // Both matrices get the same pose, so the code under test reads one position and heading
    // whichever of the two it uses.
    thing.renderMatrix = m;
    thing.locationMatrix = m;
}

// A body that keeps the last rotation it was given.
class TurningBody : public CPhysicsDoll
{
public:
    // The bool is ignored and only the newest vector is kept. The starting y of -1 is not a
    // heading the test expects, so a body that was not turned fails the check.
    void SetRotation(const CVector3& rotation, bool) override { turnedTo = rotation; }
    CVector3 turnedTo{0.0f, -1.0f, 0.0f};
};

// Appends the child at the tail of the parent's list by relinking pointers, so children are
// visited in the order they were added. The child's own next pointer is left untouched, so pass
// one that is not linked into another list.
void AddChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}
} // namespace pipescontrollertest

// Sets up a character with sneak, fall and pipes controllers and the clips the crawl asks for by
// name. Most clips last one second, and the crouch-in, crouch-out and reverse clips half a second;
// tests step the clock just inside or past those lengths. The character owns the controllers, so
// the raw pointers here are dead once the base TearDown clears its list.
class PipesControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // The inner function is called at once with n, which binds a separate name for each
        // handler. A call appends "Name:argument " to events, and a call without an argument reads
        // as "Name:nil ". The similar helper in the base fixture is local to its own script chunk,
        // so it can't be reused here.
        Run("for _, n in ipairs({'HideTargetter', 'ShowTargetter', 'PipeRequestFlipDirection', "
            "'BlockInventory', 'UnBlockInventory'}) do CBaseObject[n] = (function(name) return "
            "function(self, a) events = events .. name .. ':' .. tostring(a) .. ' ' end end)(n) end");
        // Slot 0 stands for "none" in the name table's channel records.
        AddSlot("Stand", 1.0f);
        for (const char* name : {"Pipe_crouch_b", "Pipe_crouch_f", "Pipe_crouch_idle", "Pipe_idle",
                                 "Pipe_move_f", "Pipe-JumpOut", "Pipe_crouch_jump_out", "Pipe-JumpOut_idle",
                                 "Pipe-JumpOut_end", "Pipe_crouch_jump_out_idle", "Pipe_crouch_jump_out_end"})
            AddSlot(name, 1.0f);
        AddSlot("Pipe_crouch_in", 0.5f);
        AddSlot("Pipe_crouch_out", 0.5f);
        // The event sits a quarter of the way through a one-second clip, so a jump in started at
        // 10.0 has its jump time at 10.25.
        AddSlot("Pipe_jumpin", 1.0f, 1.0f, "!JUMP", 0.25f);
        // The flag is read during SetUp, so a derived fixture has to change it before calling this
        // one.
        if (withReverse)
            AddSlot("Pipe_reverse", 0.5f);
        // Add sorts the controller list by id on every call, but it moves the owning pointers and
        // not the controllers, so the addresses kept here stay valid.
        sneak = character.Add<CSneakController>();
        fall = character.Add<CFallController>();
        pipes = character.Add<CPipesController>();
        character.CurrentMovementController = sneak;
        AddToPlayerCharactersList(manager, &character);
        PlaceCharacter(CVector3(0.0f, 0.0f, 1.0f), 0.0f);
    }

    void TearDown() override
    {
        // Undoes the registration while the character still has its controllers and template,
        // which the base TearDown takes away next.
        RemoveFromPlayerCharactersList(manager, &character);
        MovementKindFixture::TearDown();
    }

    static CGameTime Now() { return gGlobalTimer.GetGameTime(); }

    void PlaceCharacter(const CVector3& at, float yaw)
    {
        pipescontrollertest::PlaceThing(character, at, yaw);
    }

    // A straight path along +z: points at z = 0, 10, 20 and 30.
    void StraightPath()
    {
        // Replaces whatever path is there. The tests call it after switching to the pipes and
        // before the first HandleInput or BeginPipe, because the jump in picks its entry point
        // from these points.
        pipes->path.clear();
        for (int32_t i = 0; i < 4; ++i)
            pipes->path.push_back(CVector3(0.0f, 0.0f, 10.0f * static_cast<float>(i)));
    }

    // Switched in from sneak with the straight path and through the jump in: crawling.
    void Crawl()
    {
        // The first HandleInput starts the one-second jump in at 10.0 and moves to phase 1, and
        // the clock then goes to 11.1, just past its end. Events and started slots are dropped
        // last, so a test sees only what it causes itself. A failed ASSERT here returns from this
        // helper only, and the calling test carries on.
        ASSERT_EQ(sneak->ChangeMovementController(MM_PIPES, true), pipes);
        StraightPath();
        EXPECT_TRUE(pipes->HandleInput(0));
        ASSERT_EQ(pipes->phase, 1);
        SetNow(11.1);
        Events();
        character.started.clear();
    }

    // Names come back in the order the slots were started, whatever part of the body they were
    // for. The recorded slot is used as an index without a check, so a start with a negative slot
    // must not be in the list when this is called.
    std::vector<std::string> StartedNames() const
    {
        std::vector<std::string> names;
        for (const auto& s : character.started)
            names.push_back(const_cast<CBaseCharacterTemplate&>(characterTemplate)
                                .GetAnimationSlots()[s.slot]
                                ->GetName());
        return names;
    }

    // Whether the template gets the "Pipe_reverse" clip; cleared to test an animation the mesh
    // lacks.
    bool withReverse = true;
    CSneakController* sneak = nullptr;
    CFallController* fall = nullptr;
    CPipesController* pipes = nullptr;
};

TEST_F(PipesControllerTest, StraightSegmentsAddThreePointsAndCurvedOnesSixOnAQuarterCircle)
{
    // A segment counts as curved through its script class: PipeCurved is set on CurvedPipe, and
    // only the mesh given that class below gets the six points.
    gLua.RegisterClass("CurvedPipe", "CMeshObject");
    Run("CurvedPipe.PipeCurved = 1");
    CBaseObject pipe;
    CMeshObject straight;
    CMeshObject curved;
    CMeshObject nested;
    CBaseObject notMesh;
    pipescontrollertest::PlaceThing(straight, CVector3(0.0f, 50.0f, 0.0f), 0.0f);
    pipescontrollertest::PlaceThing(curved, CVector3(100.0f, 50.0f, 0.0f), 0.0f);
    pipescontrollertest::PlaceThing(nested, CVector3(0.0f, 50.0f, 100.0f), 90.0f);
    CTextProperty::AssignText(curved.LUA_class, "CurvedPipe");
    pipescontrollertest::AddChild(pipe, straight);
    // The plain object sits between the two meshes on purpose: it must add no points and must not
    // stop the walk from reaching the curved segment after it.
    pipescontrollertest::AddChild(pipe, notMesh);
    pipescontrollertest::AddChild(pipe, curved);
    // A segment's first child with TYPE_MESH continues it.
    pipescontrollertest::AddChild(curved, nested);

    pipes->SetPipe(&pipe);
    ASSERT_EQ(pipes->path.size(), 12u) << "3 straight, 6 curved, 3 for the nested straight one";
    // The path lies 10.14 units and half the standing height (4 tiles of 5) under the segments.
    const float y = 50.0f - 10.14f - 10.0f;
    // A straight segment: along its z axis, 2 units in from either end of its box (-10..10).
    const float straightZ[3] = {8.0f, 0.0f, -8.0f};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(pipes->path[size_t(i)].x, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(pipes->path[size_t(i)].y, y, 1e-4f) << i;
        EXPECT_NEAR(pipes->path[size_t(i)].z, straightZ[i], 1e-4f) << i;
    }
    // The curved one: (0, 0, -8.5) turned by 0, 18 .. 90 degrees about its vertical axis.
    for (int32_t i = 0; i < 6; ++i)
    {
        const CVector3 p = pipes->path[size_t(3 + i)];
        const float dx = p.x - 100.0f;
        EXPECT_NEAR(std::sqrt(dx * dx + p.z * p.z), 8.5f, 1e-3f) << i;
        EXPECT_NEAR(p.y, y, 1e-4f) << i;
        // The signs are chosen so that the start point (0, 0, -8.5) reads as 0 degrees and (-8.5,
        // 0, 0) as 90. For i = 1 the expected 18 degrees is roughly dx = -2.63 and z = -8.08.
        const float angle = std::atan2(-dx, -p.z) * 180.0f / kPi;
        EXPECT_NEAR(angle, 18.0f * static_cast<float>(i), 1e-2f) << i;
    }
    // The nested segment faces 90 degrees: its z axis runs along world x.
    EXPECT_NEAR(std::fabs(pipes->path[9].x - pipes->path[11].x), 16.0f, 1e-3f);
    // Point 10 is the middle one of the nested segment's three (indices 9 to 11), so it lies at
    // that segment's own z of 100.
    EXPECT_NEAR(pipes->path[10].z, 100.0f, 1e-3f);

    CBaseObject empty;
    pipes->path.clear();
    pipes->SetPipe(&empty);
    EXPECT_TRUE(pipes->path.empty()) << "no segments, no path";
}

TEST_F(PipesControllerTest, TheJumpInGoesToTheNearestPointOnThePathFacingTheCrawl)
{
    ASSERT_EQ(sneak->ChangeMovementController(MM_PIPES, true), pipes);
    StraightPath();
    // The character stands one unit beside the path between the points at z = 10 and z = 20. The
    // nearest point on the path is therefore (0, 0, 12), on segment 1.
    PlaceCharacter(CVector3(1.0f, 0.0f, 12.0f), 0.0f);
    Events();
    EXPECT_TRUE(pipes->HandleInput(0));
    EXPECT_EQ(Events(), "BlockInventory:nil HideTargetter:nil ");
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe_jumpin"});
    EXPECT_EQ(character.started[0].flags, 0x802u);
    EXPECT_EQ(character.started[0].mask, CBaseCharacterObject::kLowerBodyMask);
    EXPECT_NEAR(pipes->entryPoint.x, 0.0f, 1e-4f);
    EXPECT_NEAR(pipes->entryPoint.z, 12.0f, 1e-4f) << "projected onto the path";
    EXPECT_EQ(pipes->crawlDir, 1) << "the character faces +z, up the indices";
    EXPECT_EQ(pipes->currentSegment, 1);
    EXPECT_NEAR(pipes->turnTo, 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(pipes->turnDuration, 1.0f);
    // The body moves to the entry point from the "!JUMP" event on.
    EXPECT_NEAR(pipes->jumpTime.TimeDifference(Now()), 0.25, 0.01);
    // The physics state is told to move the body from the jump event to the clip's end, here from
    // 10.25 to 11.0, so the first quarter second plays on the spot.
    EXPECT_EQ(gMovementPhysicsState.moveStart, pipes->jumpTime);
    EXPECT_NEAR(gMovementPhysicsState.moveEnd.TimeDifference(Now()), 1.0, 1e-5);
    EXPECT_EQ(gMovementPhysicsState.collisionMode, 5);

    // Facing the other way the crawl goes down the indices.
    pipes->Reset();
    StraightPath();
    PlaceCharacter(CVector3(1.0f, 0.0f, 12.0f), 180.0f);
    pipes->BeginPipe();
    EXPECT_EQ(pipes->crawlDir, -1);
    // Adding 360 before fmod folds -180 and 180 into the same value, so the check accepts either
    // form of the heading.
    EXPECT_NEAR(std::fmod(pipes->turnTo + 360.0f, 360.0f), 180.0f, 1e-3f);
}

TEST_F(PipesControllerTest, CrawlingForwardReachesTheLastPointAndStops)
{
    Crawl();
    EXPECT_TRUE(pipes->HandleInput(MOVEMENT_INPUT_FORWARD));
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe_move_f"});
    EXPECT_FLOAT_EQ(pipes->GetMoveSpeed(), 10.0f);
    // Later than half a second after the jump in, the crawl follows the path.
    SetNow(11.6);
    // Half a unit off the path at z = 15, which is inside segment 1 (z from 10 to 20); the target
    // is expected back on the path at the same z.
    PlaceCharacter(CVector3(0.5f, 0.0f, 15.0f), 0.0f);
    pipes->Move(CVector3());
    EXPECT_EQ(pipes->currentSegment, 1);
    EXPECT_EQ(pipes->atPathEnd, 0);
    EXPECT_NEAR(pipes->pathTarget.z, 15.0f, 1e-4f);
    EXPECT_NEAR(pipes->pathTarget.y, -10.14f + 10.0f, 1e-4f) << "raised back to the crawl height";

    // Past the last point (beyond 0.2 units of the path on an end segment): the end.
    PlaceCharacter(CVector3(0.0f, 0.0f, 31.0f), 0.0f);
    pipes->Move(CVector3());
    EXPECT_EQ(pipes->atPathEnd, 1);
    character.started.clear();
    // The forward clip began at 11.1 and lasts one second, so by 12.7 it is over and the
    // controller chooses again. With the path end reached, forward input now gives the idle clip.
    SetNow(12.7);
    pipes->HandleInput(MOVEMENT_INPUT_FORWARD);
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe_idle"}) << "the crawl stops at the end";
}

// The path runs along +z for 10 units and then turns to +x. A segment is numbered by the point it
// starts from in the crawl direction, so the stretch between points 0 and 1 is segment 0 going up
// and segment 1 going down.
TEST_F(PipesControllerTest, FindPathSegmentTurnsTheHeadingAtABend)
{
    pipes->path = {CVector3(0, 0, 0), CVector3(0, 0, 10), CVector3(10, 0, 10), CVector3(20, 0, 10)};
    struct Case
    {
        const char* name;
        CVector3 at;
        int32_t crawlDir;
        int32_t segment;
        float turnTo;
        bool atEnd;
    };
    const Case cases[] = {
        {"first segment up", {0, 0, 5}, 1, 0, 0.0f, false},
        {"after the bend", {5, 0, 10}, 1, 1, 90.0f, false},
        {"first segment down", {0, 0, 5}, -1, 1, 180.0f, false},
        {"far past the start", {0, 0, -3}, -1, 1, 180.0f, true},
    };
    for (const Case& c : cases)
    {
        pipes->atPathEnd = 0;
        pipes->crawlDir = c.crawlDir;
        // With -1 as the current segment, whatever is found counts as a change, so each case
        // starts a fresh turn and sets turnTo and turnDuration.
        pipes->currentSegment = -1;
        PlaceCharacter(c.at, 0.0f);
        EXPECT_EQ(pipes->FindPathSegment(), c.segment) << c.name;
        EXPECT_EQ(pipes->atPathEnd != 0, c.atEnd) << c.name;
        EXPECT_NEAR(std::fmod(pipes->turnTo + 360.0f, 360.0f), c.turnTo, 1e-3f) << c.name;
        EXPECT_FLOAT_EQ(pipes->turnDuration, 0.5f) << c.name;
    }
    // No turn while the segment stays the same.
    pipes->crawlDir = 1;
    // The same spot as in the "after the bend" case, but with its segment already current. The
    // turn start must stay zero, otherwise the half-second turn would begin again on each call.
    pipes->currentSegment = 1;
    pipes->turnStart = CGameTime::ZERO;
    PlaceCharacter(CVector3(5.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(pipes->FindPathSegment(), 1);
    EXPECT_EQ(pipes->turnStart, CGameTime::ZERO);
}

TEST_F(PipesControllerTest, BackInputTurnsRoundAndTheJumpKeyWaitsForTheTurn)
{
    Crawl();
    // Set by hand so that the later check can show the finished turn clearing it.
    pipes->atPathEnd = 1;
    // With both keys in one frame the turn wins: the reverse clip starts at 11.1 and runs to 11.6,
    // and the jump request is dropped, not queued.
    EXPECT_TRUE(pipes->HandleInput(MOVEMENT_INPUT_BACK | MOVEMENT_INPUT_JUMP));
    EXPECT_EQ(StartedNames().back(), "Pipe_reverse");
    EXPECT_EQ(character.started.back().flags, 2u);
    EXPECT_EQ(Events(), "PipeRequestFlipDirection:0.5 ");
    EXPECT_EQ(pipes->reverseEnd, Now() + 0.5f);
    EXPECT_EQ(pipes->phase, 1) << "the jump key is ignored during the turn";
    // Still inside the turn, which lasts until 11.6, so the jump key has no effect here either.
    SetNow(11.3);
    pipes->HandleInput(MOVEMENT_INPUT_JUMP);
    EXPECT_EQ(pipes->phase, 1);

    pipescontrollertest::TurningBody body;
    character.physicsDoll = &body;
    // Yaw 30 makes the expected heading 30 + 180 = 210, which can't be mistaken for the unturned
    // value or for a bare 180.
    PlaceCharacter(CVector3(0.0f, 0.0f, 15.0f), 30.0f);
    SetNow(11.6);
    EXPECT_TRUE(pipes->HandleInput(0));
    character.physicsDoll = nullptr;
    EXPECT_NEAR(body.turnedTo.y, 210.0f, 1e-3f) << "the heading turns by 180";
    EXPECT_EQ(pipes->crawlDir, -1) << "the crawl direction flips";
    EXPECT_EQ(pipes->atPathEnd, 0) << "turning round leaves the end";
    EXPECT_EQ(pipes->reverseEnd, CGameTime::ZERO);
    // The frame that finished the turn also started the idle clip. Clearing the list leaves just
    // the jump-out clip to be seen.
    character.started.clear();
    pipes->HandleInput(MOVEMENT_INPUT_JUMP);
    EXPECT_EQ(pipes->phase, 3) << "the jump out starts at once";
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe-JumpOut"}) << "Pipe_idle already plays";
}

TEST_F(PipesControllerTest, CrouchedTheLegsClipsAreNamedTheOtherWayRound)
{
    Crawl();
    // A negative argument crouches and a positive one stands up. Both play a half-second clip, and
    // until the crouch-in ends at 11.6 the request to stand is ignored.
    pipes->SetCrouch(-1);
    EXPECT_EQ(pipes->crouched, 1);
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe_crouch_in"});
    EXPECT_EQ(pipes->crouchEnd, Now() + 0.5f);
    pipes->SetCrouch(1);
    EXPECT_EQ(pipes->standingUp, 0) << "no standing up while the crouch-in plays";
    struct Case
    {
        int32_t flags;
        const char* name;
        float speed;
    };
    const Case cases[] = {{MOVEMENT_INPUT_FORWARD, "Pipe_crouch_b", 7.0f},
                          {MOVEMENT_INPUT_BACK, "Pipe_crouch_f", -7.0f},
                          {0, "Pipe_crouch_idle", 0.0f}};
    // The first case runs after the crouch-in has ended at 11.6, and the steps of one second let
    // each one-second clip finish before the next input is judged.
    double now = 12.0;
    for (const Case& c : cases)
    {
        SetNow(now);
        character.started.clear();
        pipes->HandleInput(c.flags);
        EXPECT_EQ(StartedNames(), std::vector<std::string>{c.name}) << c.flags;
        // Crouched crawling moves at 7 where upright crawling moves at 10. Back input gives -7, a
        // real backward move, where upright it starts the turn round.
        EXPECT_FLOAT_EQ(pipes->GetMoveSpeed(), c.speed) << c.flags;
        EXPECT_EQ(pipes->reverseEnd, CGameTime::ZERO) << c.flags << ": no turning round while crouched";
        now += 1.0;
    }
    SetNow(now);
    character.started.clear();
    pipes->SetCrouch(1);
    EXPECT_EQ(StartedNames(), std::vector<std::string>{"Pipe_crouch_out"});
    EXPECT_EQ(pipes->standingUp, 1);
    // The crouch-out started at 15.0 and ends at 15.5. The crouched state is given up by the first
    // HandleInput after that, not by SetCrouch itself.
    SetNow(now + 0.6);
    pipes->HandleInput(0);
    EXPECT_EQ(pipes->crouched, 0);
    EXPECT_EQ(pipes->standingUp, 0);
}

TEST_F(PipesControllerTest, TheJumpOutEndsInTheFallWithThePipesNames)
{
    struct Case
    {
        bool crouched;
        const char* jumpOut;
        std::vector<std::string> fallNames;
    };
    const Case cases[] = {
        {false, "Pipe-JumpOut", {"Pipe-JumpOut_idle", "Pipe-JumpOut_end"}},
        {true, "Pipe_crouch_jump_out", {"Pipe_crouch_jump_out_idle", "Pipe_crouch_jump_out_end"}},
    };
    for (const Case& c : cases)
    {
        // Crawl sets absolute times and expects the jump in to begin at 10.0, so the clock goes
        // back before each case.
        SetNow(10.0);
        character.CurrentMovementController = sneak;
        Crawl();
        // Set directly, without SetCrouch, so no crouch-in clip plays that would hold up the jump.
        pipes->crouched = c.crouched ? 1 : 0;
        pipes->HandleInput(MOVEMENT_INPUT_JUMP);
        // The crawl animation was over: the jump out follows in the same frame.
        EXPECT_EQ(pipes->phase, 3) << c.jumpOut;
        EXPECT_EQ(StartedNames().back(), c.jumpOut);
        EXPECT_EQ(pipes->phaseEnd, Now() + 1.0f) << c.jumpOut;
        // The jump out began at 11.1 and ends at 12.1: 11.2 is still within it, and 12.3 below is
        // past it and hands over to the fall.
        SetNow(11.2);
        pipes->HandleInput(0);
        EXPECT_EQ(pipes->phase, 3) << c.jumpOut << ": the jump out plays";
        Events();
        SetNow(12.3);
        pipes->HandleInput(0);
        EXPECT_EQ(character.CurrentMovementController, fall) << c.jumpOut;
        const std::string events = Events();
        // Position 0 means the targetter is shown before the other events. Just the beginning of
        // the number is compared, because a float 0.2 may print with more digits.
        EXPECT_EQ(events.find("ShowTargetter:0.2"), 0u) << events;
        EXPECT_NE(events.find("UnBlockInventory:nil RequestCamera:Fall"), std::string::npos) << events;
        ASSERT_EQ(fall->animationList.size(), 2u) << c.jumpOut;
        EXPECT_EQ(fall->animationList[0], fall->nameTable.FindId(c.fallNames[0].c_str())) << c.jumpOut;
        EXPECT_GE(fall->animationList[0], 0) << c.jumpOut;
        EXPECT_EQ(fall->followId, MM_SNEAK) << c.jumpOut;
        // Leaves the fall again, so the next case starts from sneak and not from a fall already
        // under way.
        fall->ChangeMovementController(MM_SNEAK, true);
    }
}

// Runs the pipes fixture without the "Pipe_reverse" clip; the flag has to be cleared before the
// base SetUp fills the template.
class PipesMissingAnimationTest : public PipesControllerTest
{
protected:
    void SetUp() override
    {
        withReverse = false;
        PipesControllerTest::SetUp();
    }
};

TEST_F(PipesMissingAnimationTest, AnAnimationTheMeshLacksStartsNothingAndIsLoggedOnce)
{
    Crawl();
    // Drops lines logged so far, so the count below covers just the two back inputs, at 11.1 and
    // at 12.0.
    console.TakeLines();
    pipes->HandleInput(MOVEMENT_INPUT_BACK);
    SetNow(12.0);
    pipes->HandleInput(MOVEMENT_INPUT_BACK);
    // Slot 0 is "Stand". A failed name lookup that fell through to index 0 would play that clip,
    // and this check catches it.
    for (const auto& s : character.started)
        EXPECT_NE(s.slot, 0) << "slot 0 is another clip";
    for (const std::string& name : StartedNames())
        EXPECT_EQ(name, "Pipe_idle") << "the turn round starts nothing";
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Pipe_reverse"), 1) << "the name, logged once";
    EXPECT_FLOAT_EQ(pipes->PlayPipeAnimation("Pipe_reverse", 2), 0.0f);
}

TEST_F(PipesControllerTest, SavedInTheCrawlTheRecordAndThePathComeBack)
{
    Crawl();
    pipes->HandleInput(MOVEMENT_INPUT_FORWARD);
    // The fields get mostly different values, so two that were swapped or written at the wrong
    // offset show up in the byte checks below.
    pipes->reserved = 9;
    pipes->crouched = 1;
    pipes->currentSegment = 2;
    pipes->crawlDir = -1;
    pipes->entryPoint = CVector3(1.0f, 2.0f, 3.0f);
    pipes->turnFrom = 10.0f;
    pipes->turnTo = 20.0f;
    pipes->atPathEnd = 1;
    pipes->turnStart = CGameTime(5.0);
    pipes->turnDuration = 0.5f;
    pipes->reserved2 = 11;
    pipes->reverseEnd = CGameTime(6.0);
    pipes->pathTarget = CVector3(4.0f, 5.0f, 6.0f);
    pipes->reserved3 = 12;
    pipes->jumpTime = CGameTime(7.0);
    pipes->jumpOutTime = CGameTime(8.0);
    pipes->crouchEnd = CGameTime(9.0);
    pipes->standingUp = 1;
    std::vector<uint8_t> bytes = Save(*pipes);

    using namespace specialmovementfixture;
    const std::vector<uint8_t> r = ChunkPayload(bytes, "mvM2");
    ASSERT_EQ(r.size(), 101u);
    EXPECT_EQ(r[0], 9);
    EXPECT_EQ(r[1], 1);
    // Two filler bytes bring the integer after the two flags to offset 4, and three more after the
    // flag at 32 bring the time to 36. The times take eight bytes but are aligned to four, as
    // offsets 36, 52 and 76 show.
    EXPECT_EQ(r[2] | r[3], 0) << "padding";
    EXPECT_EQ(LeInt(r, 4), 2);
    EXPECT_EQ(LeInt(r, 8), -1);
    EXPECT_FLOAT_EQ(LeFloat(r, 12), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 16), 2.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 20), 3.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 24), 10.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 28), 20.0f);
    EXPECT_EQ(r[32], 1);
    EXPECT_EQ(r[33] | r[34] | r[35], 0) << "padding";
    EXPECT_EQ(LeTicks(r, 36), CGameTime(5.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(r, 44), 0.5f);
    EXPECT_EQ(LeInt(r, 48), 11);
    EXPECT_EQ(LeTicks(r, 52), CGameTime(6.0).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(r, 60), 4.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 64), 5.0f);
    EXPECT_FLOAT_EQ(LeFloat(r, 68), 6.0f);
    EXPECT_EQ(LeInt(r, 72), 12);
    EXPECT_EQ(LeTicks(r, 76), CGameTime(7.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 84), CGameTime(8.0).GetTicks());
    EXPECT_EQ(LeTicks(r, 92), CGameTime(9.0).GetTicks());
    EXPECT_EQ(r[100], 1);
    const std::vector<uint8_t> count = ChunkPayload(bytes, "sPDW");
    // The path follows the fixed record as a count in its own chunk and then one 12-byte chunk of
    // three floats per point.
    ASSERT_EQ(count.size(), 4u);
    EXPECT_EQ(LeInt(count, 0), 4);
    const std::vector<uint8_t> firstPoint = ChunkPayload(bytes, "Tim1");
    ASSERT_EQ(firstPoint.size(), 12u);
    EXPECT_EQ(ChunkPayload(bytes, "bpnm").size(), 4u);

    CPipesController loaded(&character);
    Load(loaded, bytes);
    ASSERT_EQ(loaded.path.size(), pipes->path.size());
    for (size_t i = 0; i < loaded.path.size(); ++i)
        EXPECT_FLOAT_EQ(loaded.path[i].z, pipes->path[i].z) << i;
    EXPECT_EQ(loaded.crawlDir, -1);
    EXPECT_EQ(loaded.phase, 1);
    EXPECT_EQ(loaded.crouchEnd, CGameTime(9.0));
    EXPECT_EQ(loaded.standingUp, 1);
    EXPECT_EQ(loaded.nameTable.currentId[1], pipes->nameTable.currentId[1]);
}

TEST_F(PipesControllerTest, APathCountBeyondTheStoredPointsKeepsWhatIsThere)
{
    // The count is what the file claims and stored is how many points really follow. The load
    // keeps the smaller of the two, and a negative count keeps none; the log line is expected for
    // a count that is too large or negative, not for one that is too small.
    struct Case
    {
        int32_t count;
        int32_t stored;
        size_t kept;
        bool logged;
    };
    const Case cases[] = {{2000000000, 2, 2, true}, {2, 2, 2, false}, {1, 2, 1, false}, {-4, 2, 0, true}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        uint8_t record[101] = {};
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "mvM2", sizeof(record), record);
        uint8_t word[4];
        PutLeI32(word, c.count);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "sPDW", 4, word);
        // The points are written whatever the count says, so a count of 1 leaves an unread point
        // that the load has to get past.
        for (int32_t i = 0; i < c.stored; ++i)
        {
            uint8_t point[12];
            PutLeVector3(point, CVector3(float(i), 0.0f, 0.0f));
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "Tim1", 12, point);
        }
        // The 5 goes into both name chunks after the points. Finding it in the name table proves
        // that reading the path left the stream at a place where later chunks are still found.
        PutLeI32(word, 5);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "bpnm", 4, word);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "bpnm", 4, word);
        ASSERT_TRUE(gChunkSaver.Close());

        CPipesController loaded(&character);
        console.TakeLines();
        Load(loaded, bytes);
        EXPECT_EQ(loaded.path.size(), c.kept) << c.count;
        EXPECT_EQ(loaded.nameTable.currentId[1], 5) << c.count << ": the chunks after the path still load";
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "path points counted") > 0, c.logged) << c.count;
    }
}
