// Wall entry and fence entry: which walls and fences a player character may enter from where
// it stands and faces, where entering places it, what the wallwalk and fence controllers are
// handed, the script numbers that shape both, and scripts that delete the character or the
// fence on the way.
#include "CharacterGameHost.h"
#include "ScriptedCharacterFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "core/GlobalTimer.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementKinds.h"
#include "scene/PhysicsDoll.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/ModelCollisionBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace characterwallfencetest
{

// A wall or fence whose own box the test chooses.
class BoxObject : public CMeshObject
{
public:
    // Answers the box in the object's own units, before scale, rotation and position, so a test
    // sets the size of a face exactly.
    void GetMyBoundingBox(CBoundingBox& out) override { out = box; }
    CBoundingBox box;
};

// Notes the order in which the wall entry hands its values over, and the heading the
// controller remembered when it was handed the wall rotation.
class RecordingWallController : public CWallWalkController
{
public:
    using CWallWalkController::CWallWalkController;
    // Each override notes its name and then calls the real controller, so the entry works as usual
    // and the values handed over can still be checked.
    void SetWallSide(int32_t side) override
    {
        order += "side ";
        CWallWalkController::SetWallSide(side);
    }
    void SetWallDirection(const CVector3& tangent) override
    {
        order += "direction ";
        CWallWalkController::SetWallDirection(tangent);
    }
    void SetWallRotation(const CVector3& rotation) override
    {
        order += "rotation ";
        CWallWalkController::SetWallRotation(rotation);
    }
    void SetWallDistances(float endA, float endB, float nearWall) override
    {
        order += "distances ";
        CWallWalkController::SetWallDistances(endA, endB, nearWall);
    }
    void SetWallNormal(const CVector3& normal) override
    {
        // No blank at the end, as this is expected to be the last call; anything noted after it
        // would run into the word and break the comparison.
        order += "normal";
        CWallWalkController::SetWallNormal(normal);
    }
    std::string order;
};

// A wall 20 long along x, 2 thick and 20 high, centred on its origin in x and z.
const CBoundingBox kWallBox(CVector3(-10.0f, 0.0f, -1.0f), CVector3(10.0f, 20.0f, 1.0f));
// (Near_Distance 1.5 + 0.5) x 8/3: how far out from the face the character ends.
constexpr float kStandOff = 5.3333335f;

} // namespace characterwallfencetest

using namespace characterwallfencetest;

// A hero on the ground, ready to enter, plus one template for walls and one for fences. Tests
// change a single condition and ask the entry methods, which either only test or also switch the
// controller and begin a move in gMovementPhysicsState.
class CharacterWallFenceTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        // Game time stands still while paused and moves only when the test sets it.
        m_savedTime = gGlobalTimer.GetGameTime();
        gGlobalTimer.SetPauseState(1);
        gGlobalTimer.SetGameTime(CGameTime(100.0), false);
        // The hero and the fences are given these classes, so a test can set a field or a handler
        // on the class in Lua and the entry finds it through the object.
        gLua.RegisterClass("CWallHero", "CBaseCharacterObject");
        gLua.RegisterClass("CFenceProp", "CMeshObject");
        // Script handlers append their calls to this string, which tests read back to see what was
        // called and with which numbers.
        Run("calls = ''");
        m_heroTemplate = AddCharacterTemplate(300, "wallhero_int", true);
        wallTemplate = AddMeshTemplate(400, "wall_int", {});
        wallTemplate->Is_Wall = 1;
        fenceTemplate = AddMeshTemplate(401, "fence_int", {});
        fenceTemplate->Is_Fence = 1;
        hero = MakeCharacter(m_heroTemplate);
        CTextProperty::AssignText(hero->LUA_class, "CWallHero");
        AddToPlayerCharactersList(*gObjectManager, hero);
        // Creating the controllers leaves the running one current, which the tests take as the
        // starting state. Several call this again to get back to it with fresh controllers.
        hero->CreateMovementControllers();
        hero->CreateWeaponActions();
        // The wall entry refuses a character in the air, and nothing in these tests lets the hero
        // land by itself.
        hero->MotionFlags |= CBaseCharacterObject::kOnGround;
    }

    void TearDown() override
    {
        // Pause and time belong to the global timer, so both are put back for the tests that
        // follow.
        gGlobalTimer.SetPauseState(0);
        gGlobalTimer.SetGameTime(m_savedTime, false);
        ScriptedCharacterFixture::TearDown();
    }

    BoxObject* AddBox(CMeshTemplate* objectTemplate, const CBoundingBox& box, const CVector3& position,
                      const CVector3& rotation = CVector3(0.0f, 0.0f, 0.0f),
                      const CVector3& scale = CVector3(1.0f, 1.0f, 1.0f))
    {
        // The box is set before the object is turned, scaled and placed, so whatever those steps
        // work out from the box already sees the right one.
        auto* object = Place(new BoxObject(), objectTemplate, nullptr, "box");
        object->box = box;
        object->SetScale(scale);
        object->SetRotation(rotation);
        object->SetPosition(position);
        // Contacts count only objects with a physics body.
        object->physicsDoll = new CPhysicsDoll();
        return object;
    }

    // The character at the point, turned to the yaw, touching the object.
    void StandBefore(CBaseObject* touched, const CVector3& position, float yaw)
    {
        // Both entries start from what the character touches. The contact is reset first, so that
        // an object or surface of the case before does not remain; a null object then means
        // touching nothing.
        hero->SetPosition(position);
        hero->SetRotation(CVector3(0.0f, yaw, 0.0f));
        hero->Contact.Reset();
        hero->Contact.Object.Attach(touched);
    }

    CMovementController* Current() const { return hero->CurrentMovementController; }
    CWallWalkController* Wall() const
    {
        // The cast relies on the controller kept under this id being of this class.
        // RecordingWallController, which one test puts in its place, derives from it and so keeps
        // that true.
        return static_cast<CWallWalkController*>(hero->FindMovementController(MM_WALL_WALK));
    }
    CFenceController* Fence() const
    {
        return static_cast<CFenceController*>(hero->FindMovementController(MM_FENCE));
    }
    // Makes the controller of the id current without a switch.
    void Use(int32_t id) { hero->CurrentMovementController = hero->FindMovementController(id); }

    // Null after a script has deleted the hero; the deletion test makes a new one before its next
    // case.
    CBaseCharacterObject* hero = nullptr;
    CMeshTemplate* wallTemplate = nullptr;
    CMeshTemplate* fenceTemplate = nullptr;
    // Kept beyond SetUp because a test that loses its hero needs the template for another.
    CBaseCharacterTemplate* m_heroTemplate = nullptr;

private:
    CGameTime m_savedTime;
};

// Most cases differ from the first by one thing. In that first case the wall's origin is at z = 5
// and it is 2 thick, so its face is at z = 4, four units before the character. The probe runs at
// height 10, which is why a wall of 9 is missed.
TEST_F(CharacterWallFenceTest, TheWallTestRefusesCornersShortFacesAndWallsOutOfReach)
{
    struct Case
    {
        const char* name;
        CBoundingBox box;
        CVector3 wallAt;
        CVector3 heroAt;
        float yaw;
        bool passes;
    };
    // The faces of 4.9 and 5.0 enclose the smallest length allowed, and 5 itself is enough.
    const CBoundingBox shortFace(CVector3(-2.45f, 0.0f, -1.0f), CVector3(2.45f, 20.0f, 1.0f));
    const CBoundingBox fiveLong(CVector3(-2.5f, 0.0f, -1.0f), CVector3(2.5f, 20.0f, 1.0f));
    // The same wall lying along z. It shows that the length is taken along the face that is met,
    // since this box is only 2 wide in x.
    const CBoundingBox alongZ(CVector3(-1.0f, 0.0f, -10.0f), CVector3(1.0f, 20.0f, 10.0f));
    const CBoundingBox alongZShort(CVector3(-1.0f, 0.0f, -2.45f), CVector3(1.0f, 20.0f, 2.45f));
    const Case cases[] = {
        {"head-on", kWallBox, {0, 0, 5}, {0, 0, 0}, 0.0f, true},
        {"facing away", kWallBox, {0, 0, 5}, {0, 0, 0}, 180.0f, false},
        {"out of reach", kWallBox, {0, 0, 5}, {0, 0, -5}, 0.0f, false},
        // The probe from (12, 10, 0) at -45 degrees would enter the face at x = 8, but the
        // character stands outside both the x and the z range of the box.
        {"off a corner", kWallBox, {0, 0, 5}, {12, 0, 0}, -45.0f, false},
        {"aslant within the x range", kWallBox, {0, 0, 5}, {8, 0, 0}, -45.0f, true},
        {"face of 4.9", shortFace, {0, 0, 5}, {0, 0, 0}, 0.0f, false},
        {"face of 5.0", fiveLong, {0, 0, 5}, {0, 0, 0}, 0.0f, true},
        {"face across x", alongZ, {5, 0, 0}, {0, 0, 0}, 90.0f, true},
        {"face across x of 4.9", alongZShort, {5, 0, 0}, {0, 0, 0}, 90.0f, false},
        {"probe starting inside the wall", kWallBox, {0, 0, 0}, {0, 0, 0}, 0.0f, false},
        {"wall too low for the probe",
         CBoundingBox(CVector3(-10, 0, -1), CVector3(10, 9, 1)),
         {0, 0, 5},
         {0, 0, 0},
         0.0f,
         false},
    };
    for (const Case& c : cases)
    {
        BoxObject* wall = AddBox(wallTemplate, c.box, c.wallAt);
        StandBefore(wall, c.heroAt, c.yaw);
        // Testing alone switches nothing, so the hero is in the same state for every case and
        // needs no new controllers.
        EXPECT_EQ(hero->WallEntry(true), c.passes) << c.name;
        // Deleted at once, so the next case has one wall in the world and not a row of them.
        gObjectManager->DeleteObject(wall);
    }
}

TEST_F(CharacterWallFenceTest, TheWallEntryNeedsAStandingCharacterUnderABasicKindWithAnIdleAction)
{
    BoxObject* wall = AddBox(wallTemplate, kWallBox, {0, 0, 5});
    // One condition changed at a time from a case that passes. An action of 0 is the idle one and
    // 1 is shooting; a controller of 0 means none.
    struct Case
    {
        const char* name;
        int32_t controller;
        bool onGround;
        int32_t action;
        bool touching;
        bool passes;
    };
    const Case cases[] = {
        {"running", MM_RUN, true, 0, true, true},
        {"walking", MM_WALK, true, 0, true, true},
        {"sneaking", MM_SNEAK, true, 0, true, true},
        {"jumping", MM_JUMP, true, 0, true, false},
        {"on a ladder", MM_CLIMB, true, 0, true, false},
        {"without a controller", 0, true, 0, true, false},
        {"in the air", MM_RUN, false, 0, true, false},
        {"shooting", MM_RUN, true, 1, true, false},
        {"touching nothing", MM_RUN, true, 0, false, false},
    };
    for (const Case& c : cases)
    {
        StandBefore(c.touching ? wall : nullptr, {0, 0, 0}, 0.0f);
        Use(c.controller);
        // The flags are assigned whole and not added to, so the ground bit really is gone in the
        // case in the air.
        hero->MotionFlags = c.onGround ? CBaseCharacterObject::kOnGround : 0;
        hero->CurrentWeaponAction = hero->FindWeaponAction(c.action);
        EXPECT_EQ(hero->WallEntry(true), c.passes) << c.name;
    }
    hero->CurrentWeaponAction = nullptr;
    Use(MM_RUN);
    EXPECT_FALSE(hero->WallEntry(true)) << "without a weapon action";
}

TEST_F(CharacterWallFenceTest, TestingOnlyLeavesTheCharacterAsItWas)
{
    BoxObject* wall = AddBox(wallTemplate, kWallBox, {0, 0, 5});
    StandBefore(wall, {0, 3, 0}, 0.0f);
    // The same orientation as (0, 0, 0), written turned over.
    hero->Rotation = Vector(180.0f, 180.0f, 180.0f, 1.0f);
    // The rotation was written straight into the field, so the world location has to be brought up
    // to date before the entry reads it.
    hero->UpdateLocation(1, 1);
    // A begun move writes its end time here, so an unchanged value proves that no move was
    // started.
    const CGameTime moveEnd = gMovementPhysicsState.moveEnd;

    EXPECT_TRUE(hero->WallEntry(true));
    EXPECT_EQ(Current()->id, MM_RUN);
    // The plain way of writing this rotation is all zeros. Still finding 180 shows that testing
    // did not rewrite it.
    EXPECT_EQ(hero->Rotation.x, 180.0f);
    EXPECT_EQ(hero->Rotation.z, 180.0f);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, moveEnd) << "no move begun";
    EXPECT_EQ(hero->GetWorldPosition().y, 3.0f);

    // Acting writes the same orientation the plain way before the controller reads it.
    EXPECT_TRUE(hero->WallEntry(false));
    EXPECT_EQ(Current()->id, MM_WALL_WALK);
    EXPECT_NEAR(hero->Rotation.x, 0.0f, 1e-4f);
    EXPECT_NEAR(hero->Rotation.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hero->Rotation.z, 0.0f, 1e-4f);
}

// Checks each value the controller gets and the move of the body. The target can lie behind the
// character: with the face at 4 and a stand-off of 5.33 it is at -1.33, so a character at 0 is
// moved back from the wall.
TEST_F(CharacterWallFenceTest, EnteringAWallPlacesTheCharacterOutFromTheFaceAndStartsTheController)
{
    struct Case
    {
        const char* name;
        CBoundingBox box;
        CVector3 wallAt;
        float wallYaw;
        CVector3 heroAt;
        float heroYaw;
        float nearDistance;
        // What the controller is handed and where the body goes.
        int32_t axis;
        // The direction along the wall in world terms, a quarter turn back from the heading
        // towards it: heading 0 gives (-1, 0, 0) and heading 90 gives (0, 0, 1).
        CVector3 tangent;
        float wallRotation;
        // The corner distances of the template, from the X pair for a face along the wall's own x
        // and from the Z pair for the other.
        float endA;
        float endB;
        // Not of unit length: for a face at z = 4 it is (0, 0, 4), so the place of the face can be
        // read from it.
        CVector3 normal;
        CVector3 target;
    };
    // Face along x at z = 4; the character 4 units before it.
    const CBoundingBox acrossX(CVector3(-1.0f, 0.0f, -10.0f), CVector3(1.0f, 20.0f, 10.0f));
    const Case cases[] = {
        {"face along x",
         kWallBox,
         {0, 0, 5},
         0.0f,
         {0, 3, 0},
         0.0f,
         1.5f,
         1,
         {-1, 0, 0},
         0.0f,
         3.0f,
         4.0f,
         {0, 0, 4},
         {0, 3, 4.0f - kStandOff}},
        {"face across x",
         acrossX,
         {5, 0, 0},
         0.0f,
         {0, 3, 0},
         90.0f,
         1.5f,
         0,
         {0, 0, 1},
         90.0f,
         6.0f,
         7.0f,
         {4, 0, 0},
         {4.0f - kStandOff, 3, 0}},
        // The wall turned a quarter: its face along its own x now runs along world z.
        {"turned wall",
         kWallBox,
         {5, 0, 0},
         90.0f,
         {0, -2, 0},
         90.0f,
         2.5f,
         1,
         {0, 0, 1},
         90.0f,
         3.0f,
         4.0f,
         {4, 0, 0},
         {4.0f - 8.0f, -2, 0}},
        {"facing back along z",
         kWallBox,
         {0, 0, -5},
         0.0f,
         {0, 0, 0},
         180.0f,
         1.5f,
         1,
         {1, 0, 0},
         180.0f,
         3.0f,
         4.0f,
         {0, 0, -4},
         {0, 0, -4.0f + kStandOff}},
    };
    // Four different values, so a swapped pair or a swapped end shows up in the comparison.
    wallTemplate->Corner_DistanceXmin = 3.0f;
    wallTemplate->Corner_DistanceXmax = 4.0f;
    wallTemplate->Corner_DistanceZmin = 6.0f;
    wallTemplate->Corner_DistanceZmax = 7.0f;
    for (const Case& c : cases)
    {
        wallTemplate->Near_Distance = c.nearDistance;
        BoxObject* wall = AddBox(wallTemplate, c.box, c.wallAt, CVector3(0.0f, c.wallYaw, 0.0f));
        StandBefore(wall, c.heroAt, c.heroYaw);
        // Walking rather than running, so the entry is made from another of the kinds that allow
        // it.
        Use(MM_WALK);
        // Set apart from the 100 of SetUp, so the start time below must come from the clock at the
        // entry.
        gGlobalTimer.SetGameTime(CGameTime(200.0), false);

        ASSERT_TRUE(hero->WallEntry(false)) << c.name;
        ASSERT_EQ(Current(), Wall()) << c.name;
        EXPECT_EQ(Wall()->wallSide, c.axis) << c.name;
        EXPECT_NEAR(Wall()->wallDirection.x, c.tangent.x, 1e-4f) << c.name;
        EXPECT_NEAR(Wall()->wallDirection.z, c.tangent.z, 1e-4f) << c.name;
        EXPECT_NEAR(Wall()->headingTo, c.wallRotation, 1e-3f) << c.name;
        EXPECT_EQ(Wall()->cornerDistanceA, c.endA) << c.name;
        EXPECT_EQ(Wall()->cornerDistanceB, c.endB) << c.name;
        EXPECT_EQ(Wall()->nearDistance, c.nearDistance) << c.name;
        EXPECT_NEAR(Wall()->wallNormal.x, c.normal.x, 1e-4f) << c.name;
        EXPECT_NEAR(Wall()->wallNormal.z, c.normal.z, 1e-4f) << c.name;
        // For the turned wall the near distance is 2.5, so the stand-off is (2.5 + 0.5) x 8/3 = 8
        // and the target is 4 - 8 = -4.
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, c.target.x, 1e-4f) << c.name;
        // Compared exactly because the height is taken over and not worked out; the wall has no
        // say in it, not even in the case that stands at -2.
        EXPECT_EQ(gMovementPhysicsState.moveTarget.y, c.target.y) << c.name << ": the character's own height";
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, c.target.z, 1e-4f) << c.name;
        EXPECT_EQ(gMovementPhysicsState.moveStart, CGameTime(200.0)) << c.name;
        EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime(200.0) + 0.1f) << c.name;

        gObjectManager->DeleteObject(wall);
        // Puts running back without a switch, since the controller current at this point belongs
        // to the wall that has just been deleted.
        Use(MM_RUN);
    }

    // Damaged template numbers give way to the defaults, each with a log line.
    wallTemplate->Near_Distance = std::nanf("");
    wallTemplate->Corner_DistanceXmin = HUGE_VALF;
    StandBefore(AddBox(wallTemplate, kWallBox, {0, 0, 5}), {0, 0, 0}, 0.0f);
    // Reading the log also empties it, so the text fetched after the entry holds the lines of this
    // entry alone.
    NewLog();
    ASSERT_TRUE(hero->WallEntry(false));
    EXPECT_EQ(Wall()->nearDistance, 1.5f);
    EXPECT_EQ(Wall()->cornerDistanceA, 5.0f);
    // The undamaged end keeps its 4. Each number is judged on its own, not the whole template.
    EXPECT_EQ(Wall()->cornerDistanceB, 4.0f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 4.0f - kStandOff, 1e-4f);
    const std::string log = NewLog();
    EXPECT_NE(log.find("\"Near_Distance\" is not a finite number; 1.5 used"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Corner_DistanceXmin\" is not a finite number; 5 used"), std::string::npos) << log;
}

TEST_F(CharacterWallFenceTest, AnEntryNearAnEndOfTheFaceMovesFiveUnitsFromIt)
{
    struct Case
    {
        const char* name;
        // Written as Lua source: nil leaves the default distance of 5.
        const char* toCornerDistance;
        float heroX;
        float targetX;
    };
    // The face runs from x = -10 to x = 10.
    const Case cases[] = {
        {"3 from the right end", "nil", 7.0f, 5.0f},    {"6 from the right end", "nil", 4.0f, 4.0f},
        {"3 from the left end", "nil", -7.0f, -5.0f},   {"a tenth from the right end", "nil", 9.9f, 5.0f},
        {"inside a smaller distance", "2", 7.0f, 7.0f}, {"inside a larger distance", "8", 4.0f, 5.0f},
    };
    BoxObject* wall = AddBox(wallTemplate, kWallBox, {0, 0, 5});
    for (const Case& c : cases)
    {
        // The number decides whether the entry is moved, not how far: within it the target is 5
        // units from the end. With 8, a hero at x = 4 is 6 from the end at 10 and goes to 5, which
        // is nearer to that end. With 2, a hero 3 from the end stays where it is. The field is on
        // the class and outlives a case, so nil has to be written too.
        Run(std::string("CWallHero.ToCornerDistance = ") + c.toCornerDistance);
        StandBefore(wall, {c.heroX, 0, 0}, 0.0f);
        Use(MM_RUN);
        ASSERT_TRUE(hero->WallEntry(false)) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, c.targetX, 1e-4f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 4.0f - kStandOff, 1e-4f) << c.name;
    }

    // A probe along the very end of a face meets the face at its corner: the entry moves
    // along the face towards its other end.
    Run("CWallHero.ToCornerDistance = nil");
    BoxObject* across =
        AddBox(wallTemplate, CBoundingBox(CVector3(-1, 0, -10), CVector3(1, 20, 10)), {5, 0, 0});
    // The hero stands level with the end of the face at z = 10, so the probe meets the box exactly
    // at its corner. Five units along the face from there is z = 5.
    StandBefore(across, {0, 0, 10}, 90.0f);
    Use(MM_RUN);
    ASSERT_TRUE(hero->WallEntry(false));
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, 4.0f - kStandOff, 1e-4f);
    EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 5.0f, 1e-4f);
}

TEST_F(CharacterWallFenceTest, ATiltedWallIsTestedThroughItsUprightEnclosingBox)
{
    // Tilted 10 degrees about x, the box's lowest front edge sits cos(10) in front of the
    // wall's origin: the upright box around the tilted one has its face there. Tilted the
    // other way, its top leans out over the character, and the face is where the top's
    // front edge is.
    const float tilt = 10.0f * kDegreesToRadians;
    // Half the thickness is 1 and cos 10 is 0.985, so the face is at 5 - 0.985 = 4.015.
    const float faceZ = 5.0f - std::cos(tilt);
    // The top is 20 up and leans out by 20 x sin 10 = 3.47, which brings the face to about 0.54
    // and the target to about -4.79.
    const float leaningFaceZ = 5.0f - 20.0f * std::sin(tilt) - std::cos(tilt);
    struct Case
    {
        const char* name;
        CVector3 rotation;
        float faceZ;
    };
    const Case cases[] = {
        {"upright", {0, 0, 0}, 4.0f},
        {"tilted about x", {10, 0, 0}, faceZ},
        {"tilted towards the character", {-10, 0, 0}, leaningFaceZ},
    };
    for (const Case& c : cases)
    {
        BoxObject* wall = AddBox(wallTemplate, kWallBox, {0, 0, 5}, c.rotation);
        StandBefore(wall, {0, 0, 0}, 0.0f);
        Use(MM_RUN);
        ASSERT_TRUE(hero->WallEntry(false)) << c.name;
        // The controller gets the yaw the wall has on the ground. A tilt passed on would lean the
        // character along with the wall.
        EXPECT_NEAR(Wall()->headingTo, 0.0f, 1e-3f) << c.name << ": the yaw alone";
        EXPECT_NEAR(Wall()->wallNormal.x, 0.0f, 1e-4f) << c.name;
        EXPECT_NEAR(Wall()->wallNormal.y, 0.0f, 1e-4f) << c.name << ": upright";
        EXPECT_NEAR(Wall()->wallNormal.z, c.faceZ, 1e-4f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, c.faceZ - kStandOff, 1e-4f) << c.name;
        gObjectManager->DeleteObject(wall);
    }
}

TEST_F(CharacterWallFenceTest, TheWallControllerIsHandedItsValuesInOrder)
{
    // The recording controller takes the place of the character's own wallwalk controller.
    for (auto& controller : hero->MovementControllers)
    {
        // Replacing the element destroys the old controller. That can be done here because running
        // is the current one; a current wallwalk controller would leave its pointer behind.
        if (controller->id == MM_WALL_WALK)
            controller = std::make_unique<RecordingWallController>(hero);
    }
    auto* wall = static_cast<RecordingWallController*>(hero->FindMovementController(MM_WALL_WALK));
    // The hero's 30 degrees differ from the wall's 0, so the two headings remembered by the
    // controller can be told apart.
    StandBefore(AddBox(wallTemplate, kWallBox, {0, 0, 5}), {0, 0, 0}, 30.0f);
    Use(MM_RUN);
    ASSERT_TRUE(hero->WallEntry(false));
    // The order counts because the controller takes the hero's own heading as its starting point
    // at the moment it is handed the rotation; the check after this one depends on that.
    EXPECT_EQ(wall->order, "side direction rotation distances normal");
    EXPECT_NEAR(wall->headingFrom, 30.0f, 1e-3f) << "the character's heading when handed the rotation";
    EXPECT_NEAR(wall->headingTo, 0.0f, 1e-3f);
}

// A touched surface is a collision body and not an object, so it has neither a box method nor a
// template. A box body counts as its bounds; a model counts through its parts, of which types 1
// and 2 pass here and type 0 does not.
TEST_F(CharacterWallFenceTest, TouchedSurfacesAreTestedAsTheirBoxOrTheirWallPartAhead)
{
    // A box body, and model bodies whose one part is of a type; all 20 long at z = 5.
    CBoundsShape bounds;
    bounds.SetBounds(kWallBox);
    CBoxCollisionBody boxBody;
    boxBody.SetShape(&bounds);
    struct Case
    {
        const char* name;
        // The type of the model's one part; -1 picks the box body in its place.
        int32_t partType;
        float yaw;
        bool passes;
    };
    const Case cases[] = {
        {"box body", -1, 0.0f, true},
        {"wall part of type 1", 1, 0.0f, true},
        {"wall part of type 2", 2, 0.0f, true},
        {"part of type 0", 0, 0.0f, false},
        {"model facing away", 1, 180.0f, false},
    };
    for (const Case& c : cases)
    {
        // Parts and model live for one pass of the loop and the model keeps using the list it was
        // given, so the list is declared before it and outlives it.
        CShapeList parts;
        auto part = std::make_unique<CShapeListEntry>();
        part->Set(1, c.partType, 0);
        part->SetMatrix(Matrix::IDENTITY);
        part->SetBounds(kWallBox);
        parts.entries.push_back(std::move(part));
        CModelCollisionBody model;
        model.SetShape(&parts);
        // Bound by reference to one of the two bodies through their common base, so nothing is
        // copied or cut down to the base.
        CCollisionBody& surface = c.partType < 0 ? static_cast<CCollisionBody&>(boxBody) : model;
        surface.AddFlags(BODY_WALL);
        // The same place as the wall objects of the other tests, with the face at z = 4, so the
        // expected values are the same too.
        surface.SetTransform(LoadTranslation(0.0f, 0.0f, 5.0f));

        StandBefore(nullptr, {0, 0, 0}, c.yaw);
        hero->Contact.Surface = &surface;
        Use(MM_RUN);
        EXPECT_EQ(hero->WallEntry(true), c.passes) << c.name;
        if (!c.passes)
            continue;
        ASSERT_TRUE(hero->WallEntry(false)) << c.name;
        // A surface has no template: the default spacing.
        EXPECT_EQ(Wall()->cornerDistanceA, 5.0f) << c.name;
        EXPECT_EQ(Wall()->nearDistance, 1.5f) << c.name;
        EXPECT_NEAR(Wall()->wallNormal.z, 4.0f, 1e-4f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, 4.0f - kStandOff, 1e-4f) << c.name;
        // The body ends with this pass, so the contact must let go of it first.
        hero->Contact.Surface = nullptr;
    }
    // A refused case skips the line above, and the last one is refused. The pointer is cleared
    // here as well before the hero is torn down.
    hero->Contact.Surface = nullptr;
}

// Two separate conditions: probes 5 units to each side must meet the fence, and the face must be
// at least 5 long. A half width of 4.9 has a face of 9.8 but misses the probes, so the length
// alone does not help it.
TEST_F(CharacterWallFenceTest, TheFenceMustSpanTheSideProbesWithAFaceOfFive)
{
    struct Case
    {
        const char* name;
        float halfWidth;
        // Scaled by 2.2, a half width of 2.5 spans 5.5 in the world and catches the probes, while
        // its face still measures 5. With 2.45 the probes meet it as well, at 5.39, and the face
        // of 4.9 is what refuses it.
        float scaleX;
        bool passes;
    };
    // The probes run 5 units to either side of the character. Scaled, a fence's face is
    // measured in its own units while the probes are the world's.
    const Case cases[] = {
        {"narrower than the probes", 4.9f, 1.0f, false},
        {"wider than the probes", 6.0f, 1.0f, true},
        {"face of exactly 5, scaled wide", 2.5f, 2.2f, true},
        {"face of 4.9, scaled wide", 2.45f, 2.2f, false},
    };
    for (const Case& c : cases)
    {
        // Deep 0.5 to each side of its origin, so at z = 5 the face is at 4.5.
        const CBoundingBox box(CVector3(-c.halfWidth, 0.0f, -0.5f), CVector3(c.halfWidth, 15.0f, 0.5f));
        BoxObject* fence = AddBox(fenceTemplate, box, {0, 0, 5}, {0, 0, 0}, {c.scaleX, 1, 1});
        StandBefore(fence, {0, 0, 0}, 0.0f);
        EXPECT_EQ(hero->FenceEntry(true), c.passes) << c.name;
        gObjectManager->DeleteObject(fence);
    }
}

TEST_F(CharacterWallFenceTest, AnyNumberUnderIsFenceMovementBlockedBlocksTheTouchedFence)
{
    BoxObject* fence =
        AddBox(fenceTemplate, CBoundingBox(CVector3(-8, 0, -0.5f), CVector3(8, 15, 0.5f)), {0, 0, 5});
    CTextProperty::AssignText(fence->LUA_class, "CFenceProp");
    struct Case
    {
        // Lua source for the field. What counts is the type and not the value: 0 and -3.5 block,
        // while true, a string or a table do not.
        const char* value;
        bool passes;
    };
    const Case cases[] = {{"0", false},       {"1", false},   {"-3.5", false}, {"nil", true},
                          {"'closed'", true}, {"true", true}, {"{}", true}};
    for (const Case& c : cases)
    {
        // Set on the class, since the fence itself carries no such field and the entry finds it
        // through the fence's class.
        Run(std::string("CFenceProp.isFenceMovementBlocked = ") + c.value);
        StandBefore(fence, {0, 0, 0}, 0.0f);
        EXPECT_EQ(hero->FenceEntry(true), c.passes) << c.value;
    }
}

TEST_F(CharacterWallFenceTest, TheTouchedFenceNeedsAnIdleActionAndARunningWalkingOrJumpingCharacter)
{
    BoxObject* fence =
        AddBox(fenceTemplate, CBoundingBox(CVector3(-8, 0, -0.5f), CVector3(8, 15, 0.5f)), {0, 0, 5});
    struct Case
    {
        const char* name;
        int32_t controller;
        // Action 0 is idle and 2 is reloading, which refuses the entry although the character
        // runs.
        int32_t action;
        bool passes;
    };
    const Case cases[] = {
        {"running", MM_RUN, 0, true},
        {"walking", MM_WALK, 0, true},
        {"sneaking", MM_SNEAK, 0, true},
        {"jumping", MM_JUMP, 0, true},
        {"jumping from a walk", MM_JUMP_WALK, 0, true},
        {"on a wall", MM_WALL_WALK, 0, false},
        {"without a controller", 0, 0, false},
        {"reloading", MM_RUN, 2, false},
    };
    for (const Case& c : cases)
    {
        StandBefore(fence, {0, 0, 0}, 0.0f);
        Use(c.controller);
        hero->CurrentWeaponAction = hero->FindWeaponAction(c.action);
        EXPECT_EQ(hero->FenceEntry(true), c.passes) << c.name;
    }
    hero->CurrentWeaponAction = hero->FindWeaponAction(0);
    // The last case left the hero reloading, so idle and running are restored. The touched surface
    // is then the one reason left to refuse.
    Use(MM_RUN);
    StandBefore(nullptr, {0, 0, 0}, 0.0f);
    CBoundsShape bounds;
    bounds.SetBounds(kWallBox);
    CBoxCollisionBody surface;
    surface.SetShape(&bounds);
    hero->Contact.Surface = &surface;
    EXPECT_FALSE(hero->FenceEntry(true)) << "a touched surface is no fence";
    // The surface is a local of this test, so the contact lets go of it before it ends.
    hero->Contact.Surface = nullptr;
}

// A real entry answers false even when it succeeds, so neither a caller nor a test can tell
// success by the answer. The current controller and the begun move show it.
TEST_F(CharacterWallFenceTest, EnteringATouchedFenceStartsTheCrossingYetAnswersFalse)
{
    struct Case
    {
        const char* name;
        int32_t controller;
        float fenceYaw;
        CVector3 fenceAt;
        float heroYaw;
        // Lua source: nil gives the default of 2.5, and 0/0 is not a number and is replaced by it
        // with a log line. From the face at 4.5 the default leads to 2.0 and a distance of 1 leads
        // to 3.5.
        const char* nearDistance;
        CVector3 target;
        float targetYaw;
    };
    // The fence's face is half a unit before its origin.
    const Case cases[] = {
        {"running", MM_RUN, 0.0f, {0, 0, 5}, 0.0f, "nil", {0, 3, 4.5f - 2.5f}, 0.0f},
        {"walking, nearer", MM_WALK, 0.0f, {0, 0, 5}, 0.0f, "1", {0, 3, 3.5f}, 0.0f},
        // A damaged distance gives way to the default.
        {"damaged distance", MM_WALK, 0.0f, {0, 0, 5}, 0.0f, "0/0", {0, 3, 2.0f}, 0.0f},
        // A jump may only be left by force: the switch is forced then.
        {"jumping", MM_JUMP, 0.0f, {0, 0, 5}, 0.0f, "nil", {0, 3, 2.0f}, 0.0f},
        {"turned fence", MM_RUN, 90.0f, {5, 0, 0}, 90.0f, "nil", {2.0f, 3, 0}, 90.0f},
    };
    for (const Case& c : cases)
    {
        BoxObject* fence = AddBox(fenceTemplate, CBoundingBox(CVector3(-8, 0, -0.5f), CVector3(8, 15, 0.5f)),
                                  c.fenceAt, CVector3(0.0f, c.fenceYaw, 0.0f));
        Run(std::string("CWallHero.WallNearDistance = ") + c.nearDistance);
        StandBefore(fence, {0, 3, 0}, c.heroYaw);
        Use(c.controller);
        // Reset for each case, so the 32 expected below must come from this entry.
        gMovementPhysicsState.collisionMode = 0;

        NewLog();
        EXPECT_FALSE(hero->FenceEntry(false)) << c.name;
        // Compared both ways: the line must be there for the damaged distance and must not be
        // there for the others.
        EXPECT_EQ(NewLog().find("\"WallNearDistance\" is not a finite number; 2.5 used") != std::string::npos,
                  std::string(c.nearDistance) == "0/0")
            << c.name;
        ASSERT_EQ(Current(), Fence()) << c.name;
        EXPECT_EQ(gMovementPhysicsState.collisionMode, 32) << c.name;
        EXPECT_EQ(hero->CollisionWidthTiles, 1.0f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, c.target.x, 1e-4f) << c.name;
        EXPECT_EQ(gMovementPhysicsState.moveTarget.y, 3.0f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, c.target.z, 1e-4f) << c.name;
        // The clock still has the 100 of SetUp; the move to the fence takes 0.1 s.
        EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime(100.0) + 0.1f) << c.name;
        EXPECT_NEAR(Fence()->startHeading, c.heroYaw, 1e-3f) << c.name;
        EXPECT_NEAR(Fence()->endHeading, c.targetYaw, 1e-3f) << c.name;
        // The mark 0 is what tells this entry from the scripted one, which sets 1.
        EXPECT_EQ(Fence()->entryMode, 0) << c.name << ": entered from below";
        gObjectManager->DeleteObject(fence);
        // The fence controller is current at this point. New controllers bring back running and
        // drop what the crossing remembered, so the next case starts afresh.
        hero->CreateMovementControllers();
    }
}

// The scripted entry is given its fence and does not look at the contact. Passing at 106 and
// failing at 104 puts the limit between them, and 254 is 106 measured the other way round, so both
// sides are treated alike.
TEST_F(CharacterWallFenceTest, TheScriptedFenceEntryNeedsTheCharacterToFaceTheFencesFront)
{
    struct Case
    {
        const char* name;
        float fenceYaw;
        bool passes;
    };
    // The character faces +z; the fence's yaw is the angle between the two facings.
    const Case cases[] = {
        {"head-on", 180.0f, true},
        {"106 degrees apart", 106.0f, true},
        {"254 degrees round", 254.0f, true},
        {"at right angles", 90.0f, false},
        {"104 degrees apart", 104.0f, false},
        {"same facing", 0.0f, false},
    };
    for (const Case& c : cases)
    {
        BoxObject* fence = AddBox(fenceTemplate, kWallBox, {0, 0, 10}, CVector3(0.0f, c.fenceYaw, 0.0f));
        StandBefore(nullptr, {0, 0, 0}, 0.0f);
        // This entry answers true when it succeeds, unlike the one for a touched fence.
        EXPECT_EQ(hero->ForcedFenceEntry(fence), c.passes) << c.name;
        EXPECT_EQ(Current()->id, c.passes ? MM_FENCE : MM_RUN) << c.name;
        gObjectManager->DeleteObject(fence);
        hero->CreateMovementControllers();
    }

    BoxObject* fence = AddBox(fenceTemplate, kWallBox, {0, 0, 10}, CVector3(0.0f, 180.0f, 0.0f));
    EXPECT_FALSE(hero->ForcedFenceEntry(nullptr));
    // The touched fence can be entered from a jump; the scripted entry refuses it.
    Use(MM_JUMP);
    EXPECT_FALSE(hero->ForcedFenceEntry(fence)) << "not from a jump";
    Use(0);
    EXPECT_FALSE(hero->ForcedFenceEntry(fence)) << "no controller to switch";
    Use(MM_SNEAK);
    hero->CurrentWeaponAction = hero->FindWeaponAction(1);
    EXPECT_FALSE(hero->ForcedFenceEntry(fence)) << "while shooting";
    hero->CurrentWeaponAction = hero->FindWeaponAction(0);
    // The same fence and the same place as in the refusals above, so those came from the
    // character's state and not from where the fence stands.
    EXPECT_TRUE(hero->ForcedFenceEntry(fence)) << "sneaking";
}

TEST_F(CharacterWallFenceTest, TheScriptedFenceEntryLinesTheCharacterUpAndKeepsItsHeight)
{
    // Notes the yaw it is called with. A second call or another angle would change the text
    // compared below.
    Run("function CWallHero:SetFenceUpCamera(yaw) calls = calls .. 'camera ' .. yaw .. ';' end");
    struct Case
    {
        const char* name;
        // Lua source for two offsets of the fence. The front one counts along the fence's facing,
        // here -z, so 1 gives 10 - 1 = 9, and the default acts like -2 and gives 12.
        const char* front;
        // Added to the fence's height before the standing height of 20 is taken off: 0 gives 7 -
        // 20 = -13, and the default of 10 gives -3.
        const char* down;
        // The controller's entry point; the body goes to its x and z at the character's height.
        CVector3 entry;
    };
    // The character at (1, 3, 0) looks along +z at the fence at (0, 7, 10), which faces it:
    // the line of sight meets the fence's plane at (1, 7, 10); the standing height is 20.
    const Case cases[] = {
        {"defaults", "nil", "nil", {1, 7 + 10 - 20, 10 + 2}},
        {"the fence's own offsets", "1", "0", {1, 7 - 20, 10 - 1}},
    };
    for (const Case& c : cases)
    {
        BoxObject* fence = AddBox(fenceTemplate, kWallBox, {0, 7, 10}, CVector3(0.0f, 180.0f, 0.0f));
        CTextProperty::AssignText(fence->LUA_class, "CFenceProp");
        Run(std::string("CFenceProp.FenceFrontDirection = ") + c.front +
            " CFenceProp.FenceDownDirection = " + c.down);
        // Off the fence's middle by 1 in x, so the entry must follow the line of sight and not the
        // fence's origin.
        StandBefore(nullptr, {1, 3, 0}, 0.0f);
        gGlobalTimer.SetGameTime(CGameTime(300.0), false);

        ASSERT_TRUE(hero->ForcedFenceEntry(fence)) << c.name;
        EXPECT_EQ(Calls(), "camera 180;") << c.name;
        ASSERT_EQ(Current(), Fence()) << c.name;
        EXPECT_EQ(Fence()->entryMode, 1) << c.name << ": entered upwards";
        // A different mode from the 32 of a touched fence.
        EXPECT_EQ(gMovementPhysicsState.collisionMode, 4) << c.name;
        EXPECT_NEAR(Fence()->entryPoint.x, c.entry.x, 1e-4f) << c.name;
        EXPECT_NEAR(Fence()->entryPoint.y, c.entry.y, 1e-4f) << c.name;
        EXPECT_NEAR(Fence()->entryPoint.z, c.entry.z, 1e-4f) << c.name;
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.x, c.entry.x, 1e-4f) << c.name;
        // The entry point has a height of its own, but the body is not sent there: the target
        // takes x and z from it and keeps the character's 3.
        EXPECT_EQ(gMovementPhysicsState.moveTarget.y, 3.0f) << c.name << ": the body keeps its height";
        EXPECT_NEAR(gMovementPhysicsState.moveTarget.z, c.entry.z, 1e-4f) << c.name;
        EXPECT_EQ(gMovementPhysicsState.moveStart, CGameTime(300.0)) << c.name;
        // Twice as long as the 0.1 s of the other two entries.
        EXPECT_EQ(gMovementPhysicsState.moveEnd, CGameTime(300.0) + 0.2f) << c.name;
        EXPECT_NEAR(Fence()->startHeading, 0.0f, 1e-3f) << c.name;
        // 180 + 180 is left at 360 and not wrapped to 0, so the value is compared as it stands.
        EXPECT_NEAR(Fence()->endHeading, 360.0f, 1e-3f) << c.name << ": the fence's yaw and a half turn";

        // Leaving the fence controller forgets the forced mark.
        Current()->ChangeMovementController(MM_RUN, true);
        EXPECT_EQ(Fence()->entryMode, 0) << c.name << ": entered from below";
        gObjectManager->DeleteObject(fence);
    }
}

// Lua handlers run in the middle of an entry and may destroy the hero or the fence. The entry must
// notice, touch neither again, answer false and begin no move.
TEST_F(CharacterWallFenceTest, ScriptsDeletingTheCharacterOrTheFenceOnTheWayEndTheEntry)
{
    struct Case
    {
        const char* name;
        // The function on the hero's class that does the deleting. The switch calls one of them,
        // the scripted fence entry the other.
        const char* handler;
        bool deleteHero;
        int32_t entry; // 0 wall, 1 touched fence, 2 scripted fence
    };
    const Case cases[] = {
        {"wall: the character in the switch", "ChangeMovementController", true, 0},
        {"touched fence: the character in the switch", "ChangeMovementController", true, 1},
        {"scripted fence: the character in the switch", "ChangeMovementController", true, 2},
        {"scripted fence: the fence in the switch", "ChangeMovementController", false, 2},
        {"scripted fence: the character in the camera call", "SetFenceUpCamera", true, 2},
        {"scripted fence: the fence in the camera call", "SetFenceUpCamera", false, 2},
    };
    for (const Case& c : cases)
    {
        // A case before may have deleted the hero. The new one gets what SetUp gives it, apart
        // from the controllers, which are made for every case just below.
        if (hero == nullptr)
        {
            hero = MakeCharacter(m_heroTemplate);
            CTextProperty::AssignText(hero->LUA_class, "CWallHero");
            AddToPlayerCharactersList(*gObjectManager, hero);
            hero->CreateWeaponActions();
            hero->MotionFlags |= CBaseCharacterObject::kOnGround;
        }
        hero->CreateMovementControllers();
        const bool fenceEntry = c.entry != 0;
        // One box serves as wall and as fence. Just the scripted entry needs it turned by 180
        // degrees, because there the fence has to face the character.
        BoxObject* target = AddBox(fenceEntry ? fenceTemplate : wallTemplate,
                                   CBoundingBox(CVector3(-8, 0, -0.5f), CVector3(8, 15, 0.5f)), {0, 0, 5},
                                   CVector3(0.0f, c.entry == 2 ? 180.0f : 0.0f, 0.0f));
        StandBefore(c.entry == 2 ? nullptr : target, {0, 0, 0}, 0.0f);
        // The ids are read now, while both objects surely exist. Afterwards a pointer may lead to
        // a destroyed object, but an id can still be looked up.
        const int32_t doomed = c.deleteHero ? hero->id : target->id;
        const int32_t targetId = target->id;
        // Both handlers are emptied first, so the one from the case before cannot delete anything
        // during this one.
        Run("function CWallHero:SetFenceUpCamera() end function CWallHero:ChangeMovementController() end");
        Run(std::string("function CWallHero:") + c.handler + "() destroy(" + std::to_string(doomed) +
            ") end");
        const CGameTime moveEnd = gMovementPhysicsState.moveEnd;

        bool answer = true;
        if (c.entry == 0)
            answer = hero->WallEntry(false);
        else if (c.entry == 1)
            answer = hero->FenceEntry(false);
        else
            answer = hero->ForcedFenceEntry(target);
        EXPECT_FALSE(answer) << c.name;
        // For a touched fence the answer is false even on success, so the unchanged end time is
        // what shows that the entry stopped.
        EXPECT_EQ(gMovementPhysicsState.moveEnd, moveEnd) << c.name << ": no move begun";
        // The handlers name an id that may be gone, so they are emptied before the clean-up and
        // the next controllers can run them.
        Run("function CWallHero:SetFenceUpCamera() end function CWallHero:ChangeMovementController() end");
        if (c.deleteHero)
            hero = nullptr;
        // Looked up by id, because in some cases the script has already destroyed the target and
        // deleting it through the pointer would do so twice.
        if (CBaseObject* left = gObjectManager->FindObjectByID(targetId))
            gObjectManager->DeleteObject(left);
    }
}

// The test part of each entry does not ask whether the switch will be allowed, so it can say yes
// where the real entry fails. Nothing may be handed over or moved before the switch has succeeded.
TEST_F(CharacterWallFenceTest, ARefusedSwitchEntersNothingAndMovesNothing)
{
    // In the first-person camera only run, walk and sneak can be switched to.
    CharacterGameHost game;
    game.firstPersonCamera = true;
    const CBoundingBox box(CVector3(-8, 0, -0.5f), CVector3(8, 15, 0.5f));
    BoxObject* wall = AddBox(wallTemplate, box, {0, 0, 5});
    BoxObject* fence = AddBox(fenceTemplate, box, {0, 0, 5});
    // Wall and fences stand in the same place; the contact or the argument decides which one an
    // entry deals with.
    BoxObject* facingFence = AddBox(fenceTemplate, box, {0, 0, 5}, CVector3(0.0f, 180.0f, 0.0f));
    const CGameTime moveEnd = gMovementPhysicsState.moveEnd;

    StandBefore(wall, {0, 0, 0}, 0.0f);
    EXPECT_TRUE(hero->WallEntry(true)) << "the test itself does not switch";
    EXPECT_FALSE(hero->WallEntry(false));
    StandBefore(fence, {0, 0, 0}, 0.0f);
    EXPECT_TRUE(hero->FenceEntry(true));
    // The answer would be false after a success too, so the controller and the end time checked at
    // the end are the proof.
    EXPECT_FALSE(hero->FenceEntry(false));
    StandBefore(nullptr, {0, 0, 0}, 0.0f);
    EXPECT_FALSE(hero->ForcedFenceEntry(facingFence));

    EXPECT_EQ(Current()->id, MM_RUN);
    EXPECT_EQ(gMovementPhysicsState.moveEnd, moveEnd);
    // The face runs along the wall's own x, so a hand-over would have left 1 here.
    EXPECT_EQ(Wall()->wallSide, 0) << "nothing handed over";
    EXPECT_EQ(Fence()->entryMode, 0);
    // A scripted entry that went through would have left 360 here, the fence's 180 and a half
    // turn.
    EXPECT_EQ(Fence()->endHeading, 0.0f);
}
