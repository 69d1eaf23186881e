// A character's aim: the angles towards a point (clamped, or level in the first-person
// camera), the player's aim at the targetter's point, the spring that smooths the angles,
// the five targetting weights they become, the targetting animations the blended table
// starts and stops, and the whole-skeleton pose the table blends in and out.
#include "CharacterAnimationFixture.h"
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "core/ConsoleLogCapture.h"
#include "core/Quaternion.h"
#include "mesh/animation/AnimationChannel.h"
#include "movement/MovementController.h"
#include "scene/FrameClock.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using animfixture::Seconds;

namespace characteraimingtest
{
// A game whose targetter has a ray and, when set, a held point.
class AimingGameHost : public CharacterGameHost
{
public:
    // On false both outputs stay untouched, so a caller may use them just after a true answer.
    bool GetTargetterRay(CVector3& start, CVector3& end) const override
    {
        if (!hasRay)
            return false;
        start = rayStart;
        end = rayEnd;
        return true;
    }
    // An empty optional stands for a targetter that holds no point. Tests use this to choose
    // between aiming at the point and aiming along the ray.
    bool GetTargetterHeldPoint(CVector3& point) const override
    {
        if (!heldPoint)
            return false;
        point = *heldPoint;
        return true;
    }

    bool hasRay = true;
    CVector3 rayStart{0.0f, 0.0f, 0.0f};
    CVector3 rayEnd{0.0f, 0.0f, 1.0f};
    std::optional<CVector3> heldPoint;
};

float Distance(const CVector3& a, const CVector3& b)
{
    const CVector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The angle is given in degrees for readable tables and converted to radians here. A turn about y
// is easy to halve by hand, so half of AboutY(60) is expected as AboutY(30).
Quaternion AboutY(float degrees)
{
    Quaternion q;
    q.SetAxisAlpha(CVector3(0.0f, 1.0f, 0.0f), degrees * kDegreesToRadians);
    return q;
}
} // namespace characteraimingtest

// The frame clock is global and drives both the time stamps and the smoothing, so the fixture pins
// it: every test starts at 10 s with a frame of 0.02 s. The two animation slots are added to the
// characters' template before a test makes a character.
class CharacterAimingTest : public CharacterAnimationFixture
{
protected:
    void SetUp() override
    {
        CharacterAnimationFixture::SetUp();
        m_centre = AddCharacterSlot("aim_centre", 1.0f);
        m_up = AddCharacterSlot("aim_up", 1.0f);
        gFrameClock.CurrentFrameTime = Seconds(10.0);
        gFrameClock.CurrentFrameElapsedTime = 0.02f;
    }

    void TearDown() override
    {
        // The clock outlives the test, so it goes back to zero here. Otherwise the next fixture
        // would start at a time left over from this one.
        gFrameClock.CurrentFrameTime = CGameTime::ZERO;
        gFrameClock.CurrentFrameElapsedTime = 0.0f;
        CharacterAnimationFixture::TearDown();
    }

    // The world position of skeleton bone 3, the eye the angles are measured from.
    static CVector3 Eye(CBaseCharacterObject* character)
    {
        // The bone is picked by its index and then looked up by name. Index 3 is not checked, so
        // the mesh must have at least four nodes. The last matrix row holds the translation, and
        // callers that move the character update its location before asking.
        const CMeshGeometry* geometry = character->GetMeshTemplate()->GetMeshData();
        const Matrix world = character->GetNullPositionSlow(geometry->GetNodes()[3].GetName());
        return CVector3(world.m[3][0], world.m[3][1], world.m[3][2]);
    }

    // Taking the array by reference keeps its size in the type, so a table row with another number
    // of channels would not compile.
    static void ExpectWeights(const CBaseCharacterObject* character, const float (&expected)[5],
                              const std::string& what)
    {
        for (int32_t channel = 0; channel < 5; ++channel)
            EXPECT_NEAR(character->BlendedAnimations[channel].Weight, expected[channel], 1e-5f)
                << what << " channel " << channel;
    }

    // The slot numbers that a blended channel's Key is compared with. They start at -1, which is
    // also the Key of a channel without an animation.
    int32_t m_centre = -1;
    int32_t m_up = -1;
};

TEST_F(CharacterAimingTest, AimAnglesTowardsAPointAreClampedAndLevelInTheFirstPersonCamera)
{
    using namespace characteraimingtest;
    AimingGameHost host;
    CBaseCharacterObject* character = MakeCharacter();
    // The character stands away from the origin and is turned by 30 degrees, so angles measured
    // from the world's axes or origin would not match the table. The location has to be updated
    // before the eye and the directions are read.
    character->SetPosition(20.0f, 5.0f, -30.0f);
    character->SetRotation(0.0f, 30.0f, 0.0f);
    character->UpdateLocation(1, 1);
    const CVector3 eye = Eye(character);
    const CVector3 ahead = character->GetGlobalDirVector();
    const CVector3 left = character->GetGlobalLeftVector();
    const CVector3 up(0.0f, 1.0f, 0.0f);
    struct Case
    {
        const char* what;
        CVector3 target;
        float minYaw;
        float maxYaw;
        float pitch;
        float yaw;
    };
    // The targets are built from the character's own directions, so the angles follow from simple
    // ratios. 10 ahead and 10 left is 45 degrees. 1 ahead and 10 left would be about 84.3 degrees
    // and is held to 70, and the same to the right is held to the row's minimum of -20.
    const Case cases[] = {
        {"straight ahead", eye + ahead * 10.0f, -70.0f, 70.0f, 0.0f, 0.0f},
        {"straight above clamps 90 to 80", eye + up * 10.0f, -70.0f, 70.0f, 80.0f, 0.0f},
        {"straight below", eye - up * 10.0f, -70.0f, 70.0f, -80.0f, 0.0f},
        {"up 30 degrees", eye + ahead * 10.0f + up * (10.0f * std::tan(30.0f * kDegreesToRadians)), -70.0f,
         70.0f, 30.0f, 0.0f},
        {"45 degrees left", eye + ahead * 10.0f + left * 10.0f, -70.0f, 70.0f, 0.0f, 45.0f},
        {"45 degrees right", eye + ahead * 10.0f - left * 10.0f, -70.0f, 70.0f, 0.0f, -45.0f},
        {"left beyond the maximum", eye + ahead * 1.0f + left * 10.0f, -70.0f, 70.0f, 0.0f, 70.0f},
        {"right beyond the minimum", eye + ahead * 1.0f - left * 10.0f, -20.0f, 70.0f, 0.0f, -20.0f},
        {"the maximum wins over a larger minimum", eye + ahead * 10.0f, 10.0f, 5.0f, 0.0f, 10.0f},
    };
    for (const Case& c : cases)
    {
        // -1000 lies outside every expected result, so an output that was never written would fail
        // the row.
        float pitch = -1000.0f;
        float yaw = -1000.0f;
        character->ComputeAimAngles(c.target, c.minYaw, c.maxYaw, pitch, yaw);
        EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.what;
        EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.what;
    }

    // The first-person camera: the player looks along its facing, an NPC still aims.
    host.firstPersonCamera = true;
    // The point is both above and to the side. Each angle would therefore differ from zero if the
    // player's aim were not levelled.
    const CVector3 aside = eye + ahead * 10.0f + left * 10.0f + up * 10.0f;
    float pitch = -1.0f;
    float yaw = -1.0f;
    character->ComputeAimAngles(aside, -70.0f, 70.0f, pitch, yaw);
    EXPECT_NEAR(yaw, 45.0f, 1e-3f) << "an NPC";
    // The same character is asked again with the same point, and just its being the player changes
    // the result. The zeros are compared exactly because they are set and not computed.
    character->SetPlayerCharacter(true);
    character->ComputeAimAngles(aside, -70.0f, 70.0f, pitch, yaw);
    EXPECT_EQ(pitch, 0.0f);
    EXPECT_EQ(yaw, 0.0f);
}

TEST_F(CharacterAimingTest, AimAnglesBecomeTheFiveTargettingWeights)
{
    using namespace characteraimingtest;
    CBaseCharacterObject* character = MakeCharacter();
    struct Case
    {
        float pitch;
        float yaw;
        bool mirrored;
        float weights[5];
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {80.0f, 0.0f, false, {0.0f, 0.5f, 0.5f, 0.0f, 0.0f}},
        {0.0f, 55.0f, false, {0.0f, 0.0f, 0.5f, 0.0f, 0.5f}},
        {-80.0f, 0.0f, false, {0.0f, 0.0f, 0.0f, 0.5f, 0.5f}},
        {0.0f, -55.0f, false, {0.0f, 0.5f, 0.0f, 0.5f, 0.0f}},
        {40.0f, 27.5f, false, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
        {200.0f, 0.0f, false, {0.0f, 0.5f, 0.5f, 0.0f, 0.0f}},
        {80.0f, 110.0f, false, {0.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
        // Mirrored, the yaw counts the other way round.
        {0.0f, 55.0f, true, {0.0f, 0.5f, 0.0f, 0.5f, 0.0f}},
        {40.0f, -27.5f, true, {0.5f, 0.0f, 0.5f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        // The mirroring is set before the angles are applied, since it is read while the weights
        // are computed. With it a yaw of 55 gives the weights that -55 gives without it.
        character->SetAimMirrored(c.mirrored);
        character->ApplyAimAngles(c.pitch, c.yaw);
        ExpectWeights(character, c.weights,
                      std::to_string(c.pitch) + ", " + std::to_string(c.yaw) +
                          (c.mirrored ? " mirrored" : ""));
    }
    // The flag is the second byte of channel 0's word; the rest of the word stays.
    character->BlendedAnimations[0].Word = 0xAB0000CDu;
    // The marker bytes AB and CD on either side would reveal a write to more than the one byte.
    // Setting the flag turns 0x00 into 0x01 there, and clearing it must give back the starting
    // word.
    character->SetAimMirrored(true);
    EXPECT_EQ(character->BlendedAnimations[0].Word, 0xAB0001CDu);
    character->SetAimMirrored(false);
    EXPECT_EQ(character->BlendedAnimations[0].Word, 0xAB0000CDu);
}

TEST_F(CharacterAimingTest, TheSpringRestsOneDegreeOffTheTarget)
{
    using namespace characteraimingtest;
    const CVector3 target(10.0f, -20.0f, 0.0f);
    const float dt = 0.01f;
    // From 10 degrees off one step closes 15 x (10 - 1) x dt, and the damping adds dt x dt x 10.
    const CVector3 far = target + CVector3(10.0f, 0.0f, 0.0f);
    // With a distance of 10 and a step of 0.01 this is 10 - 15 x 9 x 0.01 + 0.0001 x 10 = 10 -
    // 1.35 + 0.001 = 8.651.
    const CVector3 step = CBaseCharacterObject::SpringApproach(far, target, far, dt, 15.0f, 1.0f, 1.0f);
    EXPECT_NEAR(Distance(step, target), 10.0f - 15.0f * 9.0f * dt + dt * dt * 10.0f, 1e-4f);
    EXPECT_NEAR(step.y, target.y, 1e-5f) << "it moves along the line to the target";
    // Points 0.5 and 3 degrees off settle at 1 degree, on their own side of the target.
    for (float start : {0.5f, 3.0f})
    {
        CVector3 current = target + CVector3(0.0f, start, 0.0f);
        // 400 steps of 0.01 are 4 seconds. The first step from 3 closes 15 x 2 x 0.01 = 0.3, and
        // the steps get smaller as the gap to 1 shrinks. The tolerance below leaves room for the
        // small damping term.
        for (int32_t i = 0; i < 400; ++i)
            current = CBaseCharacterObject::SpringApproach(current, target, current, dt, 15.0f, 1.0f, 1.0f);
        EXPECT_NEAR(Distance(current, target), 1.0f, 2e-3f) << start;
        // The distance alone would not notice a point that swung through the target to the other
        // side, so the side is checked as well.
        EXPECT_GT(current.y, target.y) << start;
    }
    // On the target itself it stays.
    const CVector3 still = CBaseCharacterObject::SpringApproach(target, target, far, dt, 15.0f, 1.0f, 1.0f);
    // At zero distance there is no direction to move in, and dividing by that distance would give
    // no number. The exact comparison would also fail for such a result, as it is not equal to
    // anything.
    EXPECT_EQ(still.x, target.x);
    EXPECT_EQ(still.y, target.y);
}

// Aims far beyond any turn overflow the spring's arithmetic; the answer stays a finite
// number, since a non-finite aim would stay one for every later step.
TEST_F(CharacterAimingTest, TheSpringAnswersFiniteAimsForAnglesThatOverflowItsStep)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* what;
        CVector3 current;
        CVector3 target;
        float dt;
        CVector3 expected;
    };
    // A float ends near 3.4e38. From 3e38 to -3e38 the distance is 6e38, and the pull on 3e37 is
    // 15 x 3e37 = 4.5e38, so both become infinite. Multiplied by a step of 0 an infinite pull is
    // no number at all. In these rows the answer is the target itself, but when the target is not
    // finite the current aim is kept.
    const Row rows[] = {
        {"a distance that overflows", {3e38f, 0.0f, 0.0f}, {-3e38f, 0.0f, 0.0f}, 0.0f, {-3e38f, 0.0f, 0.0f}},
        {"a pull that overflows, no time", {0.0f, 3e37f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
        {"a pull that overflows, a frame", {0.0f, 3e37f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.02f, {0.0f, 0.0f, 0.0f}},
        {"a target that is no number", {5.0f, 6.0f, 0.0f}, {inf, 0.0f, 0.0f}, 0.02f, {5.0f, 6.0f, 0.0f}},
    };
    for (const Row& row : rows)
    {
        const CVector3 next =
            CBaseCharacterObject::SpringApproach(row.current, row.target, row.current, row.dt, 15.0f, 1.0f, 1.0f);
        // Exact comparison is intended: the fallback returns one of the given points unchanged,
        // and a result that is no number fails against every value.
        EXPECT_EQ(next.x, row.expected.x) << row.what;
        EXPECT_EQ(next.y, row.expected.y) << row.what;
        EXPECT_EQ(next.z, row.expected.z) << row.what;
    }
    // Large but sound angles keep the spring's own step: no time, no move.
    const CVector3 large(0.0f, 5e18f, 0.0f);
    // The distance is 1.2e19, whose square 1.44e38 still fits into a float. The fallback must not
    // step in here, as it would jump to the target, whereas a step of no time has to leave the aim
    // in place.
    const CVector3 still =
        CBaseCharacterObject::SpringApproach(large, CVector3(0.0f, 1.7e19f, 0.0f), large, 0.0f, 15.0f, 1.0f, 1.0f);
    EXPECT_EQ(still.y, large.y);
}

TEST_F(CharacterAimingTest, SettingTheAimModeResetsAimsAtAPointOrTakesAngles)
{
    using namespace characteraimingtest;
    CBaseCharacterObject* character = MakeCharacter();
    CTargettingState& state = character->TargettingState;
    // The state is filled with values that differ from the defaults, so that the reset further
    // down has something to undo and the earlier modes can be seen to leave the current aim alone.
    state.BlendTime = 0.7f;
    state.CurrentAim = CVector3(5.0f, 6.0f, 0.0f);
    state.PreviousAim = CVector3(5.0f, 6.0f, 0.0f);
    // In mode 2 the vector already holds the angles, x as pitch and y as yaw. The third component
    // has no meaning there, so 99 is replaced by 0.
    character->SetAimMode(2, CVector3(12.0f, -30.0f, 99.0f), -70.0f, 70.0f);
    EXPECT_EQ(state.AimKind, 2);
    EXPECT_EQ(state.TargetAim.x, 12.0f);
    EXPECT_EQ(state.TargetAim.y, -30.0f);
    EXPECT_EQ(state.TargetAim.z, 0.0f);
    EXPECT_EQ(state.AimTime, Seconds(10.0));
    EXPECT_EQ(state.CurrentAim.x, 5.0f) << "only the target moves";

    gFrameClock.CurrentFrameTime = Seconds(11.0);
    // In mode 1 the vector is a point in the world and is turned into angles. A point 50 above the
    // eye is 90 degrees up, which is held to 80. The clock was moved on first, so the stamp of 11
    // s can come from this call alone.
    character->SetAimMode(1, Eye(character) + CVector3(0.0f, 50.0f, 0.0f), -70.0f, 70.0f);
    EXPECT_EQ(state.AimKind, 1);
    EXPECT_NEAR(state.TargetAim.x, 80.0f, 1e-4f);
    EXPECT_EQ(state.AimTime, Seconds(11.0));

    // Mode 0 ignores the vector, so none of its ones may appear in the state. It clears the aims
    // and the time stamp and puts the blend time back to 0.2.
    character->SetAimMode(0, CVector3(1.0f, 1.0f, 1.0f), -70.0f, 70.0f);
    EXPECT_EQ(state.AimKind, 0);
    EXPECT_EQ(state.BlendTime, 0.2f);
    for (const CVector3* aim : {&state.CurrentAim, &state.TargetAim, &state.PreviousAim})
        EXPECT_EQ(Distance(*aim, CVector3(0.0f, 0.0f, 0.0f)), 0.0f);
    EXPECT_EQ(state.AimTime, CGameTime::ZERO);
}

TEST_F(CharacterAimingTest, ThePlayerAimsAtTheHeldPointOrAlongTheTargettersRay)
{
    using namespace characteraimingtest;
    AimingGameHost host;
    CBaseCharacterObject* player = MakeCharacter();
    player->SetPosition(0.0f, 0.0f, 0.0f);
    player->UpdateLocation(1, 1);
    const CVector3 eye = Eye(player);
    const CVector3 ahead = player->GetGlobalDirVector();
    const CVector3 left = player->GetGlobalLeftVector();
    player->SetPlayerCharacter(true);
    CTargettingState& state = player->TargettingState;

    // Without a current controller nothing aims.
    host.heldPoint = eye + ahead * 10.0f + left * 10.0f;
    // The held point is already set, so the missing controller is the one reason why no aim is
    // taken. The controllers are created just after this check.
    player->UpdatePlayerAim();
    EXPECT_EQ(state.AimKind, 0);

    player->CreateMovementControllers();
    ASSERT_NE(player->CurrentMovementController, nullptr);
    struct Case
    {
        const char* what;
        std::optional<CVector3> held;
        CVector3 rayStart;
        CVector3 rayEnd;
        float yaw;
        float pitch;
    };
    // A ray from beside the eye: its point 1000 units on lies almost ahead of the eye.
    const CVector3 beside = eye + left * 10.0f;
    // 10 to the side over 1000 ahead is about 0.57 degrees. The ray in the table is 3 long, so
    // stretching it by 1000 without normalising would put the point 3000 away and give about 0.19
    // degrees, well outside the tolerance.
    const float yawAlongRay = std::atan2(10.0f, 1000.0f) * kRadiansToDegrees;
    // The first row has both a held point and a ray, and the held point decides. The zero-length
    // ray has no direction to normalise, so its start is used as the target. In the last row the
    // angle would be about 84.3 degrees before it is held to 70.
    const Case cases[] = {
        {"the held point", eye + ahead * 10.0f + left * 10.0f, beside, beside + ahead * 3.0f, 45.0f, 0.0f},
        {"1000 units along the normalised ray", std::nullopt, beside, beside + ahead * 3.0f, yawAlongRay,
         0.0f},
        {"a zero-length ray aims at its start", std::nullopt, eye + ahead * 10.0f - left * 10.0f,
         eye + ahead * 10.0f - left * 10.0f, -45.0f, 0.0f},
        {"the yaw is held to 70", eye + ahead * 1.0f + left * 10.0f, beside, beside, 70.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        host.heldPoint = c.held;
        host.rayStart = c.rayStart;
        host.rayEnd = c.rayEnd;
        // The time moves on for each row, so a matching stamp can't be left over from the row
        // before.
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + 1.0f;
        player->UpdatePlayerAim();
        EXPECT_EQ(state.AimKind, 1) << c.what;
        EXPECT_NEAR(state.TargetAim.y, c.yaw, 1e-3f) << c.what;
        EXPECT_NEAR(state.TargetAim.x, c.pitch, 1e-3f) << c.what;
        EXPECT_EQ(state.AimTime, gFrameClock.CurrentFrameTime) << c.what;
    }

    // Without a game's targetter the aim stays as it was.
    host.heldPoint.reset();
    host.hasRay = false;
    const CVector3 before = state.TargetAim;
    player->UpdatePlayerAim();
    EXPECT_EQ(state.TargetAim.y, before.y);
}

TEST_F(CharacterAimingTest, TheFirstPersonPlayerKeepsTheCentredWeight)
{
    using namespace characteraimingtest;
    AimingGameHost host;
    host.firstPersonCamera = true;
    // A point far to the side and above. It would pull the weight away from the centre if the
    // first-person camera did not level the aim.
    host.heldPoint = CVector3(300.0f, 400.0f, 100.0f);
    CBaseCharacterObject* player = MakeCharacter();
    player->SetPlayerCharacter(true);
    player->CreateMovementControllers();
    player->SetAimMode(0, CVector3(0.0f, 0.0f, 0.0f), -70.0f, 70.0f);
    // Each frame first sets the target aim and then lets the smoothing move the current aim and
    // the weights. The weight is checked in every frame, because a short swing away from the
    // centre would otherwise go unnoticed.
    for (int32_t frame = 0; frame < 30; ++frame)
    {
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + 0.02f;
        player->UpdatePlayerAim();
        player->UpdateAimSmoothing();
        ASSERT_EQ(player->BlendedAnimations[0].Weight, 1.0f) << frame;
    }
    // In the third-person camera the same point turns the body up and to the side.
    host.firstPersonCamera = false;
    // The smoothing approaches the target over several frames, so one pass would not be enough for
    // a clear change. 30 frames of 0.02 s give it 0.6 s.
    for (int32_t frame = 0; frame < 30; ++frame)
    {
        player->UpdatePlayerAim();
        player->UpdateAimSmoothing();
    }
    EXPECT_LT(player->BlendedAnimations[0].Weight, 0.5f);
}

TEST_F(CharacterAimingTest, TheBlendedTableStartsAndStopsTargettingAnimations)
{
    using namespace characteraimingtest;
    CBaseCharacterObject* character = MakeCharacter();
    const char* node = character->GetTargettingNodeName();
    ASSERT_STREQ(node, "BodyUp");
    character->TargettingState.BlendTime = 0.4f;

    // A known name: the slot starts on the targetting node at weight 0 in the aim group, the
    // table fades in over the time.
    character->FillBlendedAnimationTable(0, "aim_centre", 0.6f);
    EXPECT_EQ(character->BlendedAnimations[0].Key, m_centre);
    ASSERT_NE(character->BlendedAnimationTable, nullptr);
    // The reference is taken once and used for all later checks, so these also rely on the
    // character refilling this table instead of making a new one.
    const CBlendedAnimationTable& table = *character->BlendedAnimationTable;
    EXPECT_EQ(table.Count, character->GetMeshTemplate()->GetMeshData()->GetNodeCount());
    // Kind 1 goes with a fade from 0 to 1, kind 0 with one from 1 to 0, as the unknown name below
    // shows. The duration is the time passed in the call.
    EXPECT_EQ(table.Kind, 1);
    EXPECT_EQ(table.Fader.startValue, 0.0f);
    EXPECT_EQ(table.Fader.targetValue, 1.0f);
    EXPECT_EQ(table.Fader.duration, 0.6f);
    EXPECT_EQ(table.Fader.kind, FADE_EASE_IN_OUT);
    const CAnimationChannel* centre = Channel(character, m_centre, node);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(centre->GetGroup(), 1);
    // The mask looks at the required flags alone, so other flags may be set without failing the
    // check.
    EXPECT_EQ(centre->startFlags & 0x40A01u, 0x40A01u);
    EXPECT_EQ(centre->additive, 0) << "the aim pose is not turned by itself";

    // The weights reach the channel through its key.
    character->ApplyAimAngles(40.0f, 27.5f);
    // 40 and 27.5 degrees put half of the weight on channel 0. Finding that 0.5 in the animation
    // channel shows that the key stored for the record leads to the right one.
    EXPECT_EQ(centre->fadeTargetWeight, 0.5f);

    // A negative time takes the blend time; the old animation of the channel stops.
    character->FillBlendedAnimationTable(0, "aim_up");
    EXPECT_EQ(character->BlendedAnimations[0].Key, m_up);
    // No time was passed, so the default applies and the duration is the 0.4 set in the targetting
    // state.
    EXPECT_EQ(table.Fader.duration, 0.4f);
    // The replaced animation is still there, since it fades out and is not cut off. It is marked
    // to stop and released over 0.4 / 2 = 0.2 s while the new one comes in.
    const CAnimationChannel* oldCentre = Channel(character, m_centre, node);
    ASSERT_NE(oldCentre, nullptr);
    EXPECT_NE(oldCentre->state & CHANNEL_STOP_REQUESTED, 0u);
    EXPECT_EQ(oldCentre->releaseTime, 0.2f) << "half the blend time";

    // An unknown name fades the table out and starts nothing.
    const size_t channels = ChannelCount(character, node);
    // The channels are counted beforehand, so an animation started by mistake would be noticed.
    // The key of channel 1 ends up at -1, which later steps read as nothing to weight or stop.
    character->FillBlendedAnimationTable(1, "no_such_animation", 0.3f);
    EXPECT_EQ(character->BlendedAnimations[1].Key, -1);
    EXPECT_EQ(table.Kind, 0);
    EXPECT_EQ(table.Fader.startValue, 1.0f);
    EXPECT_EQ(table.Fader.targetValue, 0.0f);
    EXPECT_EQ(table.Fader.duration, 0.3f);
    EXPECT_EQ(ChannelCount(character, node), channels);

    // Stopping: every keyed channel stops with 0.1 s and forgets its key.
    character->StopTargettingAnimations();
    for (const CBlendedAnimationRecord& record : character->BlendedAnimations)
        EXPECT_EQ(record.Key, -1);
    // The slot that was still running is released in 0.1 s, a fixed time that does not follow the
    // blend time, whose half would be 0.2.
    const CAnimationChannel* up = Channel(character, m_up, node);
    ASSERT_NE(up, nullptr);
    EXPECT_NE(up->state & CHANNEL_STOP_REQUESTED, 0u);
    EXPECT_EQ(up->releaseTime, 0.1f);

    // A channel outside 0..4 is refused with a log line.
    ConsoleLogCapture log;
    // The table has five records, so 5 is the first index past its end. The call must be turned
    // away before it writes there.
    character->FillBlendedAnimationTable(5, "aim_up");
    EXPECT_NE(log.ReadLogBody().find("channel 5 is not one of 0..4"), std::string::npos);
}

TEST_F(CharacterAimingTest, TheTablesPoseFadesInBySlerpAndOutTowardsIdentity)
{
    using namespace characteraimingtest;
    CBaseCharacterObject* character = MakeCharacter();
    character->EnsureValidAnimationMixer();
    character->EnsureBlendedAnimationTable();
    ASSERT_NE(character->BlendedAnimationTable, nullptr);
    CBlendedAnimationTable& table = *character->BlendedAnimationTable;
    ASSERT_GE(table.Count, 2);
    // The mixer and the table were ensured first. This checks that the character hands out this
    // very table as its additive rotations, so the pose blended below is the one the skeleton
    // would be given.
    ASSERT_EQ(character->GetAdditiveRotationTable(), &table.Rotations);
    EXPECT_EQ(table.Rotations.activeSet, CBlendedAnimationTable::kCurrentSet);
    const Quaternion turned = AboutY(60.0f);
    const Quaternion slight = AboutY(4.0f);
    const Quaternion identity;
    struct Case
    {
        const char* what;
        int32_t kind;
        // The value of the table's fader. For kind 1 it is the way from the current pose to the
        // target, so 1 means arrived. For kind 0 it is the share of the current pose that remains,
        // so 1 changes nothing and 0 gives the identity.
        float fade;
        Quaternion current;
        Quaternion target;
        Quaternion expected;
    };
    // The negated target is the same rotation with all signs turned. Blended as it stands, the
    // half-way pose would be 150 degrees the other way round, not 30. The near target is 4 degrees
    // off, and 1 - cos 2 degrees is about 0.0006, under the 0.001 limit. Its expected value is
    // therefore the plain average, slightly shorter than a unit quaternion.
    const Case cases[] = {
        {"fading in, half way", 1, 0.5f, identity, turned, AboutY(30.0f)},
        {"fading in, all the way", 1, 1.0f, identity, turned, turned},
        {"fading in, the shorter arc", 1, 0.5f, identity, -turned, AboutY(30.0f)},
        // Within 0.001 of each other (1 - cos) the two are blended linearly, not normalised.
        {"fading in, a near target", 1, 0.5f, identity, slight, (identity + slight) * 0.5f},
        {"fading out, half way", 0, 0.5f, turned, identity, AboutY(30.0f)},
        {"fading out, all the way", 0, 0.0f, turned, identity, identity},
        {"fading out, not yet", 0, 1.0f, turned, identity, turned},
    };
    for (const Case& c : cases)
    {
        table.Kind = c.kind;
        // A fade of no duration stands at its target from its start on.
        table.Fader.SetValue(0.0f);
        table.Fader.Start(gFrameClock.CurrentFrameTime, c.fade, 0.0f, FADE_LINEAR);
        // The blend writes its result back into the current set, so every bone has to be given its
        // start and target again for each row.
        for (int32_t bone = 0; bone < table.Count; ++bone)
        {
            float* current = table.Current(bone);
            float* target = table.Target(bone);
            // The table stores the scalar part first and then x, y and z. The reads further down
            // use the same order.
            current[0] = c.current.c, current[1] = c.current.x, current[2] = c.current.y,
            current[3] = c.current.z;
            target[0] = c.target.c, target[1] = c.target.x, target[2] = c.target.y, target[3] = c.target.z;
        }
        // The angles don't matter here. Applying them is the step that also advances the table's
        // pose, which is what the row looks at.
        character->ApplyAimAngles(0.0f, 0.0f);
        for (int32_t bone = 0; bone < table.Count; ++bone)
        {
            const float* q = table.Current(bone);
            // q and -q are the same rotation.
            const float sign = q[0] * c.expected.c < 0.0f ? -1.0f : 1.0f;
            EXPECT_NEAR(sign * q[0], c.expected.c, 1e-5f) << c.what << " bone " << bone;
            EXPECT_NEAR(sign * q[1], c.expected.x, 1e-5f) << c.what << " bone " << bone;
            EXPECT_NEAR(sign * q[2], c.expected.y, 1e-5f) << c.what << " bone " << bone;
            EXPECT_NEAR(sign * q[3], c.expected.z, 1e-5f) << c.what << " bone " << bone;
        }
    }
}

// Adds a running Lua state to the aiming fixture, with CAimer registered as a script class below
// CBaseCharacterObject. The state must be running before a class can be registered and before a
// test's script can add methods to it.
class CharacterAimingScriptTest : public CharacterAimingTest
{
protected:
    void SetUp() override
    {
        CharacterAimingTest::SetUp();
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        gLua.RegisterClass("CAimer", "CBaseCharacterObject");
    }

    void TearDown() override
    {
        // The scene and the scripts are closed first and the base fixture afterwards, the reverse
        // of the set-up, so objects tied to the scripts are gone before the things they were built
        // on.
        scriptedcharacterfixture::CloseSceneAndScripts();
        CharacterAimingTest::TearDown();
    }
};

TEST_F(CharacterAimingScriptTest, TheTargettingModeStoresItsTimeAndAsksTheScript)
{
    using namespace characteraimingtest;
    using namespace scriptedcharacterfixture;
    // The handler writes each name in brackets, so a call with an empty name still leaves a trace
    // and can be told from no call.
    RunScript("calls = '' "
              "function CAimer:RequestBlendedAnimation(name) calls = calls .. '[' .. name .. ']' end");
    CBaseCharacterObject* character = MakeCharacter();
    // The character finds its handler through this class name, so it has to be set before the
    // first mode change.
    CTextProperty::AssignText(character->LUA_class, "CAimer");
    character->SetTargettingMode("shoot", 0.35f);
    EXPECT_EQ(character->TargettingState.BlendTime, 0.35f);
    // The null name reaches the script as an empty text. As nil it would make the handler's
    // concatenation raise an error. A time of 0 is stored as it is and not replaced by a default.
    character->SetTargettingMode(nullptr, 0.0f);
    EXPECT_EQ(character->TargettingState.BlendTime, 0.0f);
    EXPECT_EQ(TakeCalls(), "[shoot][]");
}
