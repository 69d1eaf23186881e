// The lean: the pose sequences for the held directions, the camera requests, the up lean
// only after sneak, the shot hold, the room test against a world that answers the capsule
// query (free and colliding), the special camera's sine-eased blend with its parameter
// event once per visit, the pending reload, and the saved record byte by byte.
#include "MovementKindFixture.h"
#include "SpecialMovementFixture.h"

#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"

#include <cmath>

namespace leancontrollertest
{
// The game with the special camera: its parameter, angle and offset accumulators.
class LeanGameHost : public CharacterGameHost
{
public:
    bool GetSpecialCameraModeParam() const override { return specialParam; }
    float GetSpecialCameraAngle() const override { return angle; }
    void SetSpecialCameraAngle(float value) const override { angle = value; }
    void AccumulateSpecialCameraOffset(const CVector3& offset) const override { offsets.push_back(offset); }
    bool specialParam = false;
    // The host setters are const, so the fields they write have to be mutable for the tests to
    // read them back. The offsets stay as a list because the lean hands one over per call, and
    // back() is the newest.
    mutable float angle = 0.0f;
    mutable std::vector<CVector3> offsets;
};

constexpr int32_t kCover = MOVEMENT_INPUT_COVER;
constexpr int32_t kLeft = MOVEMENT_INPUT_LEFT;
constexpr int32_t kRight = MOVEMENT_INPUT_RIGHT;
constexpr int32_t kForward = MOVEMENT_INPUT_FORWARD;
} // namespace leancontrollertest

// The tests call single frames at chosen times and compare three traces: the slots in
// character.started, the script calls collected by Events(), and the controller's own fields.
class LeanControllerTest : public MovementKindFixture
{
protected:
    void SetUp() override
    {
        MovementKindFixture::SetUp();
        // The first number is the kind that leanPose and the shot functions report, the last one
        // the length in seconds. The frame times in the tests rest on these lengths: a 0.3 s pose
        // begun at 20.0 is over by 20.35.
        AddKind(0, "Idle", 1.0f);
        AddKind(72, "Sneak-Idle", 1.0f);
        AddKind(151, "Lean-Up", 0.4f);
        AddKind(152, "Lean-Left-Idle", 1.0f);
        AddKind(153, "Lean-Left-In", 0.3f);
        AddKind(154, "Lean-Left-Out", 0.3f);
        AddKind(155, "Lean-Right-Idle", 1.0f);
        AddKind(156, "Lean-Right-In", 0.3f);
        AddKind(157, "Lean-Right-Out", 0.3f);
        AddKind(158, "Lean-Left-Fire", 0.2f);
        AddKind(159, "Lean-Left-fire-In", 0.25f);
        // The "!STOP" event sits at 0.6 of the 0.4 s length, so this pose gives way after 0.24 s
        // rather than 0.4 s.
        AddKind(160, "Lean-Left-Fire-Out", 0.4f, 1.0f, "!STOP", 0.6f);
        AddKind(164, "Lean-Up-Fire", 0.2f);
        AddKind(52, "Attack-Run", 0.2f);
        AddKind(53, "Attack-Sneak", 0.2f);
        // These poses last until the input changes, so their slots are marked looped. The slot is
        // found by name, and a name that matches no slot is passed over without a failure.
        for (const char* looped : {"Idle", "Sneak-Idle", "Lean-Left-Idle", "Lean-Right-Idle", "Lean-Up"})
            for (int32_t i = 0; i < characterTemplate.GetAnimationSlots().GetCount(); ++i)
                if (std::string(characterTemplate.GetAnimationSlots()[i]->GetName()) == looped)
                    characterTemplate.GetAnimationSlots()[i]->looped = 1;
        // The script function notes its call and returns nothing, so the lean keeps its own
        // defaults, which the special camera test relies on: offset -5, angle 4 and blend time
        // 0.25 s.
        Run("CBaseObject.GetGoogleLeanParams = function(self) events = events .. 'GetGoogleLeanParams:nil ' "
            "end");
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        lean = character.Add<CLeanController>();
        character.CurrentMovementController = sneak;
    }

    void TearDown() override
    {
        // The capsule provider captures this fixture while gPhysicsWorld is global, so the world
        // is reset before the fixture goes away.
        gPhysicsWorld.Reset();
        MovementKindFixture::TearDown();
    }

    // Into the lean from a basic kind, as the scripts switch to it.
    void Enter(CMovementController* from)
    {
        character.CurrentMovementController = from;
        ASSERT_EQ(from->ChangeMovementController(MM_LEAN, false), lean);
        // What the switch itself logged and started is dropped here, so a test sees only what its
        // own frames cause.
        Events();
        character.started.clear();
    }

    // Frames at the times with the flags; the names of the lower-body slots started, each
    // run of one name once.
    std::vector<std::string> Frames(const std::vector<std::pair<double, int32_t>>& frames)
    {
        std::vector<std::string> names;
        for (const auto& [at, flags] : frames)
        {
            SetNow(at);
            // Remembering the old size instead of clearing the list leaves the earlier starts in
            // place and still picks out those of this frame.
            const size_t before = character.started.size();
            Frame(flags);
            for (size_t i = before; i < character.started.size(); ++i)
            {
                const int32_t slot = character.started[i].slot;
                // A start with a negative slot is listed under an empty name, so it shows up in
                // the comparison instead of indexing out of range.
                const std::string name =
                    slot >= 0 ? characterTemplate.GetAnimationSlots()[slot]->GetName() : "";
                // The list spans all frames of one call, so a pose restarted on several frames in
                // a row counts once. The next call begins with an empty list and can report the
                // same pose again.
                if (names.empty() || names.back() != name)
                    names.push_back(name);
            }
        }
        return names;
    }

    // The world's capsule test answers `collides` and notes where it was asked.
    void CapsuleWorld(bool collides)
    {
        // The answer is captured by value because the provider is called long after this function
        // has returned.
        gPhysicsWorld.SetCapsuleProvider(
            [this, collides](const CVector3& at, float radius, float height, int32_t, int32_t,
                             CCollisionQuery& query)
            {
                capsules.push_back({at, radius, height, query.capsuleExtra});
                return collides;
            });
    }

    // One recorded query. The member order matters, because the provider fills it with a braced
    // list.
    struct Capsule
    {
        CVector3 at;
        float radius;
        float height;
        float extra;
    };
    std::vector<Capsule> capsules;
    leancontrollertest::LeanGameHost host;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CLeanController* lean = nullptr;
};

TEST_F(LeanControllerTest, LeftFromSneakLeansInIdlesAndComesBackToSneakIdleWithItsCameras)
{
    using namespace leancontrollertest;
    Enter(sneak);
    // The lean-in starts at 20.0 and lasts 0.3 s, so 20.1 changes nothing and 20.35 finds the
    // idle. Letting go of left at 20.6 starts the lean-out, which is over at 20.9, and 20.95
    // reaches the base pose.
    const std::vector<std::string> poses = Frames({{20.0, kCover | kLeft},
                                                   {20.1, kCover | kLeft},
                                                   {20.35, kCover | kLeft},
                                                   {20.5, kCover | kLeft},
                                                   {20.6, kCover},
                                                   {20.7, kCover},
                                                   {20.95, kCover}});
    EXPECT_EQ(poses,
              (std::vector<std::string>{"Lean-Left-In", "Lean-Left-Idle", "Lean-Left-Out", "Sneak-Idle"}));
    // The camera is asked for once per change of side, not once per frame.
    EXPECT_EQ(Events(), "RequestCamera:sneak_left RequestCamera:sneak ");
    EXPECT_EQ(lean->cameraSide, CLeanController::kCameraNormal);
    EXPECT_EQ(lean->headingHold, 0) << "the base pose lets the heading go";
    EXPECT_EQ(character.CurrentMovementController, lean) << "the key is still held";

    // The key let go in the base pose: the lean ends into sneak.
    Frames({{21.0, 0}});
    EXPECT_EQ(character.CurrentMovementController, sneak);
    // A switch by itself logs one camera request followed by the controller change, so the first
    // of the two requests is the lean's own on the way out.
    EXPECT_EQ(Events(), "RequestCamera:sneak RequestCamera:sneak ChangeMovementController:sneak ");
    EXPECT_EQ(lean->leanPose, -1) << "reset on leaving";
}

TEST_F(LeanControllerTest, RightMirrorsLeftAndTheInPoseHoldsTheHeading)
{
    using namespace leancontrollertest;
    Enter(sneak);
    // Pressing the opposite key does not jump across: the right lean closes first, from 20.5 to
    // 20.8, and the frame at 20.85 goes straight into the left lean without a base pose between.
    const std::vector<std::string> poses = Frames(
        {{20.0, kCover | kRight}, {20.35, kCover | kRight}, {20.5, kCover | kLeft}, {20.85, kCover | kLeft}});
    EXPECT_EQ(poses, (std::vector<std::string>{"Lean-Right-In", "Lean-Right-Idle", "Lean-Right-Out",
                                               "Lean-Left-In"}));
    EXPECT_EQ(lean->headingHold, 1);
    EXPECT_EQ(Events(), "RequestCamera:sneak_right RequestCamera:sneak RequestCamera:sneak_left ");
}

TEST_F(LeanControllerTest, UpLeansOnlyAfterSneak)
{
    using namespace leancontrollertest;
    Enter(walk);
    EXPECT_EQ(Frames({{20.0, kCover | kForward}}), std::vector<std::string>{"Idle"})
        << "after walk: the base pose";
    EXPECT_EQ(Events(), "");
    // The switch to sneak is forced and ends the first visit, so that the next Enter starts a new
    // one with sneak as the kind before it.
    character.CurrentMovementController = lean;
    lean->ChangeMovementController(MM_SNEAK, true);
    Enter(sneak);
    EXPECT_EQ(Frames({{30.0, kCover | kForward}}), std::vector<std::string>{"Lean-Up"});
    EXPECT_EQ(Events(), "RequestCamera:sneak_up ");
    EXPECT_EQ(lean->cameraSide, CLeanController::kCameraUp);
}

TEST_F(LeanControllerTest, AShotFromTheLeftIdleHoldsForItsLengthAndAThirdOfASecond)
{
    using namespace leancontrollertest;
    Enter(sneak);
    // The second frame is past the 0.3 s lean-in, which brings the pose to the left idle, from
    // which a lean shot can start.
    Frames({{20.0, kCover | kLeft}, {20.35, kCover | kLeft}});
    ASSERT_EQ(lean->leanPose, 152);
    bool started = false;
    SetNow(20.4);
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 159) << "Lean-Left-fire-In";
    EXPECT_TRUE(started);
    // The hold is the length of the animation chosen plus 0.3 s: 20.4 + 0.25 + 0.3 = 20.95.
    EXPECT_EQ(lean->shotHoldTime, CGameTime(20.4) + 0.25f + 0.3f);
    EXPECT_TRUE(lean->UsesOwnShootAnimation());
    SetNow(20.5);
    // At 20.5 the hold up to 20.95 is still running, so the weapon is already raised and the plain
    // fire animation is returned in place of the fire-in.
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 158) << "a repeat within the hold: Lean-Left-Fire";
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 158);
    character.started.clear();
    // The hold (20.5 + 0.2 + 0.3) keeps every pose where it is.
    EXPECT_TRUE(Frames({{20.6, kCover | kLeft}, {20.9, kCover | kLeft}, {20.99, kCover}}).empty());
    // Left was already let go at 20.99, but the hold ends at 21.0, so 21.05 is the first frame on
    // which the pose may change.
    EXPECT_EQ(Frames({{21.05, kCover}}), std::vector<std::string>{"Lean-Left-Fire-Out"});
    // Released without a direction, the fire-out lasts until its "!STOP".
    EXPECT_NEAR(lean->poseEndTime.TimeDifference(CGameTime(21.05)), 0.24, 1e-6);
    // The fire-out begun at 21.05 gives way at 21.29, just before this frame.
    EXPECT_EQ(Frames({{21.3, kCover}}), std::vector<std::string>{"Sneak-Idle"});

    // From the base pose the shot is the sneak attack; out of the hold, nothing new.
    lean->shotHoldTime = CGameTime::ZERO;
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 53);
    // The clock jumps far past the hold, so that the refusals below come from the pose and the
    // reload alone.
    SetNow(30.0);
    lean->leanPose = 153;
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 0) << "no shot from a lean-in";
    EXPECT_FALSE(started);
    // The left idle allowed a shot earlier in this test, so the waiting reload is the only thing
    // that can refuse it here.
    lean->reloadPending = 1;
    lean->leanPose = 152;
    EXPECT_EQ(lean->GetLeanShootAnimation(started), 0) << "no shot while a reload waits";
}

TEST_F(LeanControllerTest, ASidewaysLeanNeedsACapsuleBesideTheOwnerThatTouchesNothing)
{
    using namespace leancontrollertest;
    // One world answer with the pose and the shot it must lead to; a shot of 0 means that no
    // animation is returned.
    struct Case
    {
        const char* what;
        bool collides;
        const char* pose;
        int32_t shot;
    };
    const Case cases[] = {
        {"open space: the lean goes out", false, "Lean-Left-In", 159},
        {"a wall beside: no lean, no lean shot", true, "Sneak-Idle", 0},
    };
    double now = 20.0;
    for (const Case& c : cases)
    {
        CapsuleWorld(c.collides);
        capsules.clear();
        Enter(sneak);
        EXPECT_EQ(Frames({{now, kCover | kLeft}}), std::vector<std::string>{c.pose}) << c.what;
        // This stops the test when the lean asked nothing, since the checks below index the first
        // query.
        ASSERT_FALSE(capsules.empty()) << c.what;
        // 10 up, three reaches of 5 units across the heading (the owner faces yaw 0).
        const CVector3 at = character.GetWorldPosition();
        EXPECT_FLOAT_EQ(capsules[0].at.y - at.y, 10.0f) << c.what;
        // The side is left out with fabs here; the end of the test compares the signs.
        EXPECT_FLOAT_EQ(std::fabs(capsules[0].at.x - at.x), 15.0f) << c.what;
        EXPECT_FLOAT_EQ(capsules[0].at.z, at.z) << c.what;
        EXPECT_FLOAT_EQ(capsules[0].radius, 6.0f) << c.what;
        EXPECT_FLOAT_EQ(capsules[0].extra, 0.22f) << c.what;
        EXPECT_FLOAT_EQ(capsules[0].height, 6.0f) << c.what;
        // The idle pose is set by hand because the blocked case never gets there. The shot can
        // then be refused only by the room test, which it makes again for itself.
        lean->leanPose = 152;
        lean->directionKind = 3;
        lean->shotHoldTime = CGameTime::ZERO;
        bool started = false;
        EXPECT_EQ(lean->GetLeanShootAnimation(started), c.shot) << c.what;
        lean->ChangeMovementController(MM_SNEAK, true);
        // Ten seconds between the cases keep the times of one out of the other.
        now += 10.0;
    }
    // Left and right look on opposite sides.
    CapsuleWorld(false);
    // The list is cleared once for both visits, so front() belongs to the left lean and back() to
    // the right one.
    capsules.clear();
    Enter(sneak);
    Frames({{50.0, kCover | kLeft}});
    lean->ChangeMovementController(MM_SNEAK, true);
    Enter(sneak);
    Frames({{60.0, kCover | kRight}});
    ASSERT_GE(capsules.size(), 2u);
    const float x = character.GetWorldPosition().x;
    EXPECT_FLOAT_EQ(capsules.front().at.x - x, x - capsules.back().at.x);
}

TEST_F(LeanControllerTest, TheSpecialCameraBlendsOverAQuarterSecondWithTheSineEase)
{
    using namespace leancontrollertest;
    host.specialParam = true;
    // The index follows the order of the AddKind calls in SetUp, where Lean-Left-In is the fifth.
    // A kind added before it would move it.
    characterTemplate.GetAnimationSlots()[4]->time = 0.05f; // a short Lean-Left-In
    Enter(sneak);
    Frames({{20.0, kCover | kLeft}});
    EXPECT_EQ(Events(), "GetGoogleLeanParams:nil ") << "no camera requests in this mode";
    EXPECT_EQ(lean->cameraBlendStart, CGameTime(20.0));
    EXPECT_FLOAT_EQ(host.angle, 0.0f);
    // A quarter of the blend: w = (sin(-pi/4) + 1) / 2.
    Frames({{20.0625, kCover | kLeft}});
    // 0.0625 s of 0.25 s is a quarter of the way from -pi/2 to pi/2, which gives a weight of about
    // 0.146: an angle near 0.59 and an offset near 0.73.
    const float quarter = (std::sin(-0.25f * kPi) + 1.0f) * 0.5f;
    EXPECT_NEAR(host.angle, 4.0f * quarter, 1e-4f);
    ASSERT_FALSE(host.offsets.empty());
    EXPECT_NEAR(host.offsets.back().x, 5.0f * quarter, 1e-4f)
        << "the left lean moves the offset to -leanOffset";
    Frames({{20.25, kCover | kLeft}});
    EXPECT_NEAR(host.angle, 4.0f, 1e-4f);
    EXPECT_NEAR(host.offsets.back().x, 5.0f, 1e-4f);
    EXPECT_EQ(Events(), "") << "the parameter event once per visit";

    // Let go: the way back to the base pose, and the camera back to normal (over 1 s now)
    // before the lean ends.
    lean->cameraBlendTime = 1.0f;
    console.TakeLines();
    EXPECT_EQ(Frames({{20.3, 0}, {20.65, 0}, {20.7, 0}}),
              (std::vector<std::string>{"Lean-Left-Out", "Sneak-Idle"}));
    // Three frames ran without the key, yet the line is logged only when the return starts.
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Normal camera"), 1);
    EXPECT_EQ(character.CurrentMovementController, lean) << "the camera is not at rest yet";
    EXPECT_EQ(lean->cameraBlendStart, CGameTime(20.3));
    Frames({{21.31, 0}});
    EXPECT_EQ(character.CurrentMovementController, sneak);
    EXPECT_NEAR(host.angle, 0.0f, 1e-4f);
    Events();

    Enter(sneak);
    // No direction is held here, so the parameter event depends on the visit and not on leaning
    // out.
    Frames({{30.0, kCover}});
    EXPECT_EQ(Events(), "GetGoogleLeanParams:nil ") << "once again in the next visit";
}

TEST_F(LeanControllerTest, AReloadWaitsForTheBasePose)
{
    using namespace leancontrollertest;
    Enter(sneak);
    Frames({{20.0, kCover | kLeft}, {20.35, kCover | kLeft}});
    EXPECT_FALSE(lean->CanReload()) << "not in a lean pose";
    EXPECT_TRUE(lean->DefersReload());
    lean->SetReloadPending(true);
    EXPECT_TRUE(lean->IsReloadPending());
    // With the reload waiting the lean closes even though left is held.
    EXPECT_EQ(Frames({{20.4, kCover | kLeft}, {20.75, kCover | kLeft}}),
              (std::vector<std::string>{"Lean-Left-Out", "Sneak-Idle"}));
    // The lean-out begun at 20.4 is over at 20.7, so the frame at 20.75 is in the base pose, where
    // reloading is allowed.
    EXPECT_TRUE(lean->CanReload());
}

TEST_F(LeanControllerTest, TheLeanRecordIs80BytesAtItsOffsetsAndLoadsBack)
{
    using specialmovementfixture::ChunkPayload;
    using specialmovementfixture::LeFloat;
    using specialmovementfixture::LeInt;
    using specialmovementfixture::LeTicks;
    // The values differ from the defaults, and nearly all from each other, so that a field written
    // at the wrong offset shows up.
    lean->poseEndTime = CGameTime(1.5);
    lean->shotHoldTime = CGameTime(2.5);
    lean->leanPose = 158;
    lean->reloadPending = 1;
    lean->paramsRequested = 1;
    lean->keyHeld = 1;
    lean->cameraSide = -1;
    lean->leanReserved36 = 0x0a0b0c0d;
    lean->cameraBlendStart = CGameTime(3.5);
    lean->cameraStartAngle = 1.25f;
    lean->cameraStartOffset = CVector3(1.0f, 2.0f, 3.0f);
    lean->cameraAtRest = 1;
    lean->SetLeanParams(-6.0f, 7.0f, 0.5f);
    std::vector<uint8_t> bytes = Save(*lean);
    const std::vector<uint8_t> record = ChunkPayload(bytes, "mvM1");
    ASSERT_EQ(record.size(), 80u);
    EXPECT_EQ(LeInt(record, 0), 0);
    EXPECT_EQ(LeTicks(record, 8), CGameTime(1.5).GetTicks());
    EXPECT_EQ(LeTicks(record, 16), CGameTime(2.5).GetTicks());
    EXPECT_EQ(LeInt(record, 24), 158);
    EXPECT_EQ(record[28], 1);
    EXPECT_EQ(record[29], 1);
    EXPECT_EQ(record[30], 1);
    // Three one-byte flags end at offset 30, and this byte aligns the integer at 32.
    EXPECT_EQ(record[31], 0) << "padding";
    EXPECT_EQ(LeInt(record, 32), -1);
    EXPECT_EQ(LeInt(record, 36), 0x0a0b0c0d);
    EXPECT_EQ(LeTicks(record, 40), CGameTime(3.5).GetTicks());
    EXPECT_FLOAT_EQ(LeFloat(record, 48), 1.25f);
    EXPECT_FLOAT_EQ(LeFloat(record, 52), 1.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 60), 3.0f);
    EXPECT_EQ(record[64], 1);
    // The bytes are joined with OR, so the result is zero only when all three are.
    EXPECT_EQ(record[65] | record[66] | record[67], 0);
    EXPECT_FLOAT_EQ(LeFloat(record, 68), -6.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 72), 7.0f);
    EXPECT_FLOAT_EQ(LeFloat(record, 76), 0.5f);

    // The reset puts the defaults back first, so the values checked after Load can only have come
    // from the bytes.
    lean->Reset();
    EXPECT_EQ(lean->leanPose, -1);
    EXPECT_FLOAT_EQ(lean->leanOffset, -5.0f);
    EXPECT_FLOAT_EQ(lean->cameraBlendTime, 0.25f);
    Load(*lean, bytes);
    EXPECT_EQ(lean->leanPose, 158);
    EXPECT_EQ(lean->cameraSide, -1);
    EXPECT_EQ(lean->cameraBlendStart, CGameTime(3.5));
    EXPECT_FLOAT_EQ(lean->cameraStartOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(lean->leanAngle, 7.0f);
}
