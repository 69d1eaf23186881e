// What a character senses: its eye and aim points, whether it sees a target, its action
// ranges, the objects and flags the world grid holds around it, the collision shapes near
// it, the free-space answers, and its close-combat hit reaction.
#include "CharacterFixture.h"

#include "characters/WeaponObject.h"
#include "mesh/ItemObject.h"
#include "mesh/SceneCharacters.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "scene/LOSData.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "world/CollisionBody.h"
#include "world/CollisionQuery.h"
#include "world/FlagObject.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace charactersensestest
{
// A character that tells whether a special movement mode holds it.
class ModalCharacter : public CBaseCharacterObject
{
public:
    bool IsSpecialControllerMode() const override { return special; }
    // Written by the tests between calls; while it is true a hit brings no reaction.
    bool special = false;
};

// A physics doll standing somewhere, active or not.
class PlacedDoll : public CPhysicsDoll
{
public:
    // The active mark belongs to the base class, so it is assigned in the body and cannot stand in
    // the initializer list.
    PlacedDoll(const CVector3& at, bool isActive) : where(at) { active = isActive ? 1 : 0; }
    CVector3 GetPosition() const override { return where; }
    // Read afresh at each GetPosition call, so a test can move the doll by writing this field.
    CVector3 where;
};

} // namespace charactersensestest

using namespace charactersensestest;

// Gives the tests one NPC template with round numbers and helpers that fill the grid squares by
// hand. A test therefore decides itself which square lists which object, and in what order a query
// meets them.
class CharacterSensesTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        npcTemplate = AddCharacterTemplate(70, "npc_int", false);
        // The field of view goes from 120 degrees at distance 0 to 60 at the range of 100. With
        // exponent 1 it does so evenly: 120 - 60 * d / 100, half of it to each side of the facing
        // direction.
        npcTemplate->Visibility_range = 100.0f;
        npcTemplate->Front_quarter_angle = 60.0f;
        npcTemplate->Front_quarter_angle_at_zero = 120.0f;
        npcTemplate->Visibility_angle_exponent = 1.0f;
        npcTemplate->Eyes_height = 0.75f;
        npcTemplate->Target_height = 0.75f;
    }

    void TearDown() override
    {
        // The grid's lists are filled by hand here; their objects are about to go.
        for (CTerrainGridCell* cell : touchedCells)
        {
            cell->objects.RemoveAll();
            cell->bodies.RemoveAll();
            cell->flags.RemoveAll();
        }
        // The provider a test installs captures that test's locals by reference, so it must not
        // stay in the global physics world after the test.
        gPhysicsWorld.SetLOSProvider(nullptr);
        CharacterFixture::TearDown();
    }

    // Each square handed out is remembered for the tear-down. A square asked for twice is
    // remembered twice, which only empties it again.
    CTerrainGridCell* Cell(int32_t column, int32_t row)
    {
        CTerrainGridCell* cell = SceneTerrain().GetGridCell(column, row, true);
        touchedCells.push_back(cell);
        return cell;
    }
    // The grid square holding a point.
    CTerrainGridCell* CellAt(const CVector3& point)
    {
        const float size = SceneTerrain().GetTileSize();
        // The cast cuts towards zero, so this holds for coordinates that are not negative. For x
        // 962 it gives 962 / 160 = 6, while x 942 gives column 5.
        return Cell(static_cast<int32_t>(point.x / size), static_cast<int32_t>(point.z / size));
    }

    // The yaw is in degrees around the vertical axis. Leaving it out does not keep the old one but
    // turns the object back to 0, facing +z.
    static void Place(CBaseObject* object, const CVector3& at, float yaw = 0.0f)
    {
        object->Rotation = Vector(0.0f, yaw, 0.0f, 1.0f);
        object->SetPosition(at.x, at.y, at.z);
    }

    // A plain mesh at the point, listed with a physics body in its grid square.
    CMeshObject* Body(const CVector3& at)
    {
        CMeshObject* mesh = MakeMesh(m_plain);
        Place(mesh, at);
        // Only the square that holds the position lists the mesh. A test that wants it in a second
        // square has to append it there itself.
        CellAt(at)->bodies.Append(mesh);
        return mesh;
    }

    // The character is not put into any grid square here, so a test whose query should find it
    // appends it to a square's bodies.
    CBaseCharacterObject* Npc(const CVector3& at, float yaw = 0.0f)
    {
        CBaseCharacterObject* character = MakeCharacter(npcTemplate);
        Place(character, at, yaw);
        return character;
    }

    // Follows the manager's own chain from its first member, so the result also shows the order.
    // The tests compare it after a query to see that nothing was left behind or lost.
    std::vector<CBaseObject*> TemporaryList() const
    {
        std::vector<CBaseObject*> members;
        for (CBaseObject* member = gObjectManager->Temporary_first; member; member = member->Temporary_next)
            members.push_back(member);
        return members;
    }

    // The characters made by Npc share this template, so changing a field in the middle of a test
    // changes the ones already standing.
    CBaseCharacterTemplate* npcTemplate = nullptr;
    std::vector<CTerrainGridCell*> touchedCells;
    // Near the border of grid columns 5 and 6 (squares of 160 units), in row 6.
    const CVector3 here{962.0f, 0.0f, 1000.0f};
};

TEST_F(CharacterSensesTest, EyeAimAndTargeterPointsFollowTheTemplateAndTheDisplacements)
{
    CBaseCharacterObject* character = Npc(here, 90.0f);
    CVector3 point;
    character->GetLOSStart(point);
    // 0.75 of four tiles of five units.
    EXPECT_NEAR(point.x, here.x, 1e-3f);
    EXPECT_NEAR(point.y, 15.0f, 1e-4f);

    // Facing +x after a quarter turn: left, up, forward.
    const CVector3 facing = character->GetGlobalDirVector();
    const CVector3 left = character->GetGlobalLeftVector();
    character->LOSStartDisplacement = CVector3(1.0f, 2.0f, 3.0f);
    character->GetLOSStart(point);
    // The unmoved eye is at height 15, and the displacement raises it by 2 to 17. Facing +x, the
    // left is +z, so the point comes to x 962 + 3 and z 1000 + 1.
    const CVector3 expected = here + CVector3(0.0f, 17.0f, 0.0f) + left * 1.0f + facing * 3.0f;
    EXPECT_NEAR(point.x, expected.x, 1e-3f);
    EXPECT_NEAR(point.y, expected.y, 1e-3f);
    EXPECT_NEAR(point.z, expected.z, 1e-3f);

    npcTemplate->Target_height = 0.5f;
    // Both factors differ from the start point's: 0.5 of two tiles of five units is 5.
    character->CollisionHeightTiles = 2.0f;
    character->GetLOSEnd(point);
    EXPECT_NEAR(point.y, 5.0f, 1e-4f);
    EXPECT_NEAR(point.x, here.x, 1e-3f) << "the start displacement does not move the end";

    // While the doll is active the end is the centre of the character's own box.
    character->physicsDoll = new PlacedDoll(CVector3(0.0f, 0.0f, 0.0f), true);
    character->GetLOSEnd(point);
    const CVector3 centre = character->GlobalCenter();
    EXPECT_NEAR(point.y, centre.y, 1e-4f);
    EXPECT_NEAR(point.x, centre.x, 1e-3f);

    // An NPC aims at its head, a player character at its barrel (the chest bone stands in
    // for a missing gun barrel); with neither mount, at the centre.
    character->GetTargeterPoint(point, 0, 0);
    EXPECT_NEAR(point.y, 17.0f, 1e-4f);
    AddToPlayerCharactersList(*gObjectManager, character);
    character->GetTargeterPoint(point, 0, 0);
    EXPECT_NEAR(point.y, 12.0f, 1e-4f);
    character->GetTargeterPoint(point, 0, 1);
    EXPECT_NEAR(point.y, 17.0f, 1e-4f) << "forced";
    RemoveFromPlayerCharactersList(*gObjectManager, character);
    // The mounts are taken away one at a time to walk down the fallbacks: without a head even the
    // forced call takes the barrel, and without either it takes the centre.
    character->mountPoints[SFXM_HEAD] = nullptr;
    character->GetTargeterPoint(point, 0, 1);
    EXPECT_NEAR(point.y, 12.0f, 1e-4f);
    character->mountPoints[SFXM_BARREL] = nullptr;
    character->GetTargeterPoint(point, 0, 1);
    EXPECT_NEAR(point.y, centre.y, 1e-4f);
}

TEST_F(CharacterSensesTest, TheCentreUsesTheFrameMarkersOnlyForADollAwayFromTheOrigin)
{
    CBaseCharacterObject* character = Npc(here);
    const CVector3 box = character->GlobalCenter();
    CVector3 point;
    character->GetCenterUsingMarkers(point);
    EXPECT_NEAR(point.y, box.y, 1e-4f) << "no doll";

    character->physicsDoll = new PlacedDoll(CVector3(0.0f, 0.0f, 0.0f), false);
    character->GetCenterUsingMarkers(point);
    EXPECT_NEAR(point.y, box.y, 1e-4f) << "a doll at the origin";

    // The doll stays inactive and only its position changes, so one unit away from the origin is
    // enough to switch to the markers.
    static_cast<PlacedDoll*>(character->physicsDoll)->where = CVector3(1.0f, 0.0f, 0.0f);
    character->GetCenterUsingMarkers(point);
    // The frame corners stand at heights 0, 0, 18 and 18.
    EXPECT_NEAR(point.y, 9.0f, 1e-4f);
    EXPECT_NEAR(point.x, here.x, 1e-3f);
}

TEST_F(CharacterSensesTest, VisibilityEndsAtTheRangeAndNarrowsWithDistance)
{
    CBaseCharacterObject* watcher = Npc(here);
    CBaseCharacterObject* target = Npc(here + CVector3(0.0f, 0.0f, 100.0f));
    // A value no distance can have, so that the check below can tell an untouched output from a
    // written one.
    float distance = -1.0f;
    EXPECT_FALSE(watcher->IsInVisibleArea(target, false, CVector3(0.0f, 0.0f, 0.0f), nullptr, &distance))
        << "exactly at the range";
    EXPECT_EQ(distance, -1.0f) << "no distance for a target out of range";
    // The range is exclusive: 100 is already too far and 99.5 is still seen. The target is
    // straight ahead, so the narrow field at that distance plays no part.
    Place(target, here + CVector3(0.0f, 0.0f, 99.5f));
    EXPECT_TRUE(watcher->IsInVisibleArea(target, false, CVector3(0.0f, 0.0f, 0.0f), nullptr, &distance));
    EXPECT_NEAR(distance, 99.5f, 1e-3f);

    // At half the range with exponent 1 the field of view is the mean of 120 and 60.
    struct Case
    {
        float degrees;
        bool seen;
    };
    // The field of 90 degrees leaves 45 to each side, so 44 is seen and 46 is not. Both signs are
    // tried to show that the field is symmetric.
    for (const Case& c : {Case{44.0f, true}, Case{-44.0f, true}, Case{46.0f, false}, Case{-46.0f, false}})
    {
        const float a = c.degrees * kDegreesToRadians;
        // The angle is counted from +z, the direction of yaw 0, so the sine goes to x and the
        // cosine to z. The distance stays 50 for each case.
        Place(target, here + CVector3(50.0f * std::sin(a), 0.0f, 50.0f * std::cos(a)));
        EXPECT_EQ(watcher->IsInVisibleArea(target, false), c.seen) << c.degrees;
    }
    // Turning the watcher turns its head.
    Place(watcher, here, 90.0f);
    // The target goes where the watcher now looks. The spot at +z that follows is then 90 degrees
    // off, outside the 45 allowed at this distance.
    Place(target, here + watcher->GetGlobalDirVector() * 50.0f);
    EXPECT_TRUE(watcher->IsInVisibleArea(target, false));
    Place(target, here + CVector3(0.0f, 0.0f, 50.0f));
    EXPECT_FALSE(watcher->IsInVisibleArea(target, false));

    // Near the eye the field is wider, far away narrower.
    Place(watcher, here);
    // The same 58 degrees are tried at two distances. At 5 units the field is 117 degrees, 58.5 to
    // a side, and the target is seen; at 90 units it is 66 degrees, 33 to a side, and it is not.
    const float wide = 58.0f * kDegreesToRadians;
    Place(target, here + CVector3(5.0f * std::sin(wide), 0.0f, 5.0f * std::cos(wide)));
    EXPECT_TRUE(watcher->IsInVisibleArea(target, false));
    Place(target, here + CVector3(90.0f * std::sin(wide), 0.0f, 90.0f * std::cos(wide)));
    EXPECT_FALSE(watcher->IsInVisibleArea(target, false));

    // The multiplier stretches the range; a range of 0 sees nothing.
    Place(target, here + CVector3(0.0f, 0.0f, 150.0f));
    EXPECT_FALSE(watcher->IsInVisibleArea(target, false));
    // The range becomes 100 * 2 = 200, which takes in the target at 150.
    watcher->VisibilityRangeMultiplier = 2.0f;
    EXPECT_TRUE(watcher->IsInVisibleArea(target, false));
    // The multiplier is still 2 here, and a range of 0 stays 0 under it: even a target one unit
    // straight ahead is not seen.
    npcTemplate->Visibility_range = 0.0f;
    Place(target, here + CVector3(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(watcher->IsInVisibleArea(target, false));
    EXPECT_FALSE(watcher->IsInVisibleArea(nullptr, false));
}

TEST_F(CharacterSensesTest, TheLineOfSightQueryTakesTheSightFlagsAndReportsGlassAndSmoke)
{
    CBaseCharacterObject* watcher = Npc(here);
    CBaseCharacterObject* target = Npc(here + CVector3(0.0f, 0.0f, 40.0f));
    // Its only use is its address, which the provider reports and the test finds again in the
    // smoke output.
    auto* smoke = new CTestBoxObject();
    gObjectManager->rootObject->AddChild(smoke);
    struct Asked
    {
        // A value the query does not pass, so it shows that the provider has not been called yet.
        int32_t flags = -1;
        CBaseObject* a = nullptr;
        CBaseObject* b = nullptr;
        CVector3 from;
        CVector3 to;
    } asked;
    int32_t answerType = 0;
    // The provider stands in for the world: it records what it was asked and answers with
    // answerType, where 0 is a free line and 1 a blocked one. Glass and smoke are reported on each
    // call, whether or not the caller wants them. The locals are captured by reference, so a later
    // change of answerType takes effect.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* a,
            CBaseObject* b, const CDynArray<void*>*)
        {
            asked = Asked{flags, a, b, from, to};
            result.Type = answerType;
            result.HitGlass = true;
            result.SmokeObject = smoke;
        });

    EXPECT_TRUE(watcher->IsInVisibleArea(target, false));
    EXPECT_EQ(asked.flags, -1) << "no query without the line-of-sight check";
    EXPECT_TRUE(watcher->IsInVisibleArea(target));
    EXPECT_EQ(asked.flags, 137);
    EXPECT_EQ(asked.a, watcher);
    EXPECT_EQ(asked.b, target);
    // The line starts at the watcher's eye, 0.75 * 4 * 5 = 15 high, and ends at the target's place
    // 40 units on.
    EXPECT_NEAR(asked.from.y, 15.0f, 1e-4f);
    EXPECT_NEAR(asked.to.z, here.z + 40.0f, 1e-3f);

    bool glass = false;
    CBaseObject* smokeOut = nullptr;
    EXPECT_TRUE(
        watcher->IsInVisibleArea(target, true, CVector3(0.0f, 0.0f, 0.0f), &glass, nullptr, &smokeOut));
    // Passing outputs for glass and smoke adds 32 to the flags of the plain query, 169 in all, and
    // the answer is still that the target is seen.
    EXPECT_EQ(asked.flags, 137 | 32);
    EXPECT_TRUE(glass);
    EXPECT_EQ(smokeOut, static_cast<CBaseObject*>(smoke));

    // The offset moves the aim point in the target's own directions.
    Place(target, here + CVector3(0.0f, 0.0f, 40.0f), 90.0f);
    EXPECT_TRUE(watcher->IsInVisibleArea(target, true, CVector3(0.0f, 1.0f, 2.0f)));
    EXPECT_NEAR(asked.to.x, here.x + 2.0f, 1e-3f);
    EXPECT_NEAR(asked.to.y, 16.0f, 1e-3f);

    answerType = 1;
    EXPECT_FALSE(watcher->IsInVisibleArea(target)) << "something is in the way";
}

TEST_F(CharacterSensesTest, ActionRangesByKind)
{
    CBaseCharacterObject* character = Npc(here);
    // Both values lie below 30, but only kind 0 is raised to the early collision radius; kind 1
    // gives its 12 unchanged further down.
    npcTemplate->Action_range_0 = 10.0f;
    npcTemplate->Action_range_1 = 12.0f;
    EXPECT_FLOAT_EQ(character->GetActionRange(0), 30.0f) << "never below the early collision radius";
    npcTemplate->Action_range_0 = 45.0f;
    EXPECT_FLOAT_EQ(character->GetActionRange(0), 45.0f);
    EXPECT_FLOAT_EQ(character->GetActionRange(1), 12.0f);
    EXPECT_FLOAT_EQ(character->GetActionRange(2), 100.0f);
    character->VisibilityRangeMultiplier = 2.0f;
    // Kind 2 is the visibility range with its multiplier, 100 * 2 = 200. Kinds outside 0 to 2 have
    // a range of 0.
    EXPECT_FLOAT_EQ(character->GetActionRange(2), 200.0f);
    EXPECT_FLOAT_EQ(character->GetActionRange(3), 0.0f);
    EXPECT_FLOAT_EQ(character->GetActionRange(-1), 0.0f);
}

TEST_F(CharacterSensesTest, TheActionSphereHoldsEachCountingBodyOnceAndLeavesTheTemporaryListAsItWas)
{
    CBaseCharacterObject* character = Npc(here);
    // An object on the temporary list from before, which also counts, and one that does not.
    CMeshObject* earlier = Body(here + CVector3(5.0f, 0.0f, 0.0f));
    earlier->SetNoticeable(true);
    CMeshObject* bystander = MakeMesh(m_plain);
    // The first of these is also within reach, so being on the list already must not make the
    // query take it for found. The second is in no square and must simply stay listed.
    gObjectManager->AddToTemporaryList(earlier);
    gObjectManager->AddToTemporaryList(bystander);

    CMeshObject* usable = Body(here + CVector3(-20.0f, 0.0f, 0.0f));
    usable->SetUsable(true);
    // Listed in two squares of the grid: columns 5 and 6.
    CMeshObject* straddling = Body(here + CVector3(0.0f, 0.0f, -25.0f));
    straddling->SetNoticeable(true);
    // At x 962 its own square is in column 6, so this adds the second listing. The query meets it
    // twice and must count it once.
    Cell(5, 6)->bodies.Append(straddling);
    // Nothing marks this character as noticeable or usable, and it is counted all the same. The
    // searching character is put into the same square and must not find itself.
    CBaseCharacterObject* other = Npc(here + CVector3(0.0f, 0.0f, 29.0f));
    CellAt(here)->bodies.Append(other);
    CellAt(here)->bodies.Append(character);

    // What does not count: too far, no collision, nothing to act on, not a mesh.
    CMeshObject* far = Body(here + CVector3(31.0f, 0.0f, 0.0f));
    far->SetNoticeable(true);
    CMeshObject* ghost = Body(here + CVector3(1.0f, 0.0f, 0.0f));
    ghost->SetNoticeable(true);
    // The complement is an int, so the cast brings it back to the byte's type; only the collision
    // bit is cleared.
    ghost->flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_COLLISION_ENABLED);
    Body(here + CVector3(2.0f, 0.0f, 0.0f));
    CMeshObject* notMesh = Body(here + CVector3(3.0f, 0.0f, 0.0f));
    notMesh->SetNoticeable(true);
    notMesh->typeBits &= ~TYPE_MESH;

    const int32_t count = character->FillActionSphereList(0, 30.0f);
    // Column 5 gives the usable object and the straddling one. Column 6 adds the earlier one and
    // the other character, passing over the second listing.
    EXPECT_EQ(count, 4);
    // Square by square: column 5 holds the usable object, then the straddling one.
    EXPECT_EQ(character->ActionSphereList, (std::vector<CBaseObject*>{usable, straddling, earlier, other}));
    EXPECT_EQ(TemporaryList(), (std::vector<CBaseObject*>{earlier, bystander}));
    EXPECT_EQ(character->GetObjectFromActionShere(3), other);
    // With four entries the last index is 3, so 4 is the first one past the end; it and a negative
    // index both give null.
    EXPECT_EQ(character->GetObjectFromActionShere(4), nullptr);
    EXPECT_EQ(character->GetObjectFromActionShere(-1), nullptr);

    character->ResetActionSphereList();
    EXPECT_EQ(character->GetObjectFromActionShere(0), nullptr);
    EXPECT_EQ(character->FillActionSphereList(7, 30.0f), 0) << "an unknown kind finds nothing";
    EXPECT_EQ(TemporaryList(), (std::vector<CBaseObject*>{earlier, bystander}));
}

TEST_F(CharacterSensesTest, KindOneFindsTheItemsLyingInTheScene)
{
    CBaseCharacterObject* character = Npc(here);
    auto* lying = new CItemObject();
    lying->MakeDefaultName(m_plain);
    gObjectManager->rootObject->AddChild(lying);
    Place(lying, here + CVector3(10.0f, 0.0f, 0.0f));
    // An item that hangs on a character is not lying in the scene, so it must be left out although
    // the square lists it.
    auto* held = new CItemObject();
    held->MakeDefaultName(m_plain);
    character->AddChild(held);
    CMeshObject* mesh = MakeMesh(m_plain);
    Place(mesh, here + CVector3(4.0f, 0.0f, 0.0f));
    CTerrainGridCell* cell = CellAt(here);
    // Kind 1 is answered from the square's objects, where kind 0 used its bodies. The lying item
    // is appended twice to show that it is found once, and the plain mesh is there as something
    // that is not an item.
    for (CBaseObject* object : {static_cast<CBaseObject*>(lying), static_cast<CBaseObject*>(held),
                                static_cast<CBaseObject*>(mesh), static_cast<CBaseObject*>(lying)})
        cell->objects.Append(object);

    std::vector<CBaseObject*> found;
    EXPECT_EQ(character->CollectNearbyObjects(1, 20.0f, found), 1);
    EXPECT_EQ(found, std::vector<CBaseObject*>{lying});
    // The item lies 10 units away, just beyond this radius.
    EXPECT_EQ(character->CollectNearbyObjects(1, 9.0f, found), 0);
    EXPECT_TRUE(TemporaryList().empty());
}

TEST_F(CharacterSensesTest, TheNearestCharacterInRangeIsALivingNpc)
{
    CBaseCharacterObject* character = Npc(here);
    CBaseCharacterObject* dead = Npc(here + CVector3(2.0f, 0.0f, 0.0f));
    dead->Dead = 1;
    CBaseCharacterObject* player = Npc(here + CVector3(3.0f, 0.0f, 0.0f));
    AddToPlayerCharactersList(*gObjectManager, player);
    CBaseCharacterObject* first = Npc(here + CVector3(0.0f, 0.0f, 10.0f));
    CBaseCharacterObject* equal = Npc(here + CVector3(-10.0f, 0.0f, 0.0f));
    CBaseCharacterObject* further = Npc(here + CVector3(20.0f, 0.0f, 0.0f));
    // The crate at 1 unit, the dead character at 2 and the player at 3 are all nearer than the
    // expected answer at 10, so each of them would win if it were not left out.
    CMeshObject* crate = Body(here + CVector3(1.0f, 0.0f, 0.0f));
    crate->SetNoticeable(true);
    // All stand in one square's list, so they are met in this order. The two at distance 10 come
    // one after the other, and the later one must not replace the earlier.
    for (CBaseCharacterObject* c : {character, dead, player, further, first, equal})
        CellAt(here)->bodies.Append(c);

    EXPECT_EQ(character->GetNearestCharacterInActionRange(0), first) << "the first of equals wins";
    EXPECT_EQ(character->GetNearestCharacterInActionRange(1), nullptr) << "an action range of 0";
    EXPECT_TRUE(character->ActionSphereList.empty()) << "its own list is not the action sphere";
    // Off the player list the same character counts as an NPC, and at 3 units it is the nearest
    // living one.
    RemoveFromPlayerCharactersList(*gObjectManager, player);
    EXPECT_EQ(character->GetNearestCharacterInActionRange(0), player);
}

TEST_F(CharacterSensesTest, TheNearestFlagPassesRangeConeAlignmentClassAndReferenceDistance)
{
    CBaseCharacterObject* character = Npc(here);
    const CVector3 centre = character->GlobalCenter();
    // Offsets start at the centre of the character's box, the point the flags are measured from,
    // so the distances below can be read straight from the offsets. A null class leaves the flag's
    // class as it was made.
    auto flagAt = [&](const CVector3& offset, float yaw, const char* classWords)
    {
        auto* flag = new CFlagObject();
        gObjectManager->rootObject->AddChild(flag);
        Place(flag, centre + offset, yaw);
        if (classWords != nullptr)
            flag->ModifyClass(classWords);
        CellAt(centre + offset)->flags.Append(flag);
        return flag;
    };
    // Flags have no box of their own: their centre is their position.
    CFlagObject* ahead = flagAt(CVector3(0.0f, 0.0f, 30.0f), 0.0f, "Door");
    CFlagObject* nearer = flagAt(CVector3(5.0f, 0.0f, 20.0f), 0.0f, "Window");
    CFlagObject* behind = flagAt(CVector3(1.0f, 0.0f, -5.0f), 0.0f, "Door");
    CFlagObject* turned = flagAt(CVector3(-2.0f, 0.0f, 10.0f), 180.0f, "Door");
    const CVector3 north(0.0f, 0.0f, 2.0f);
    const CVector3 far(1e6f, 0.0f, 1e6f);

    EXPECT_EQ(character->GetNearestFlag(50.0f, north, 0.5f, "", 90.0f, centre, 100.0f), nearer)
        << "an empty class accepts any";
    EXPECT_EQ(character->GetNearestFlag(50.0f, north, 0.5f, nullptr, 90.0f, centre, 100.0f), nearer);
    // Three flags are closer than the answer: behind is outside the cone, turned faces the other
    // way and nearer has another class.
    EXPECT_EQ(character->GetNearestFlag(50.0f, north, 0.5f, "Door", 90.0f, centre, 100.0f), ahead);
    EXPECT_EQ(character->GetNearestFlag(25.0f, north, 0.5f, "Door", 90.0f, centre, 100.0f), nullptr)
        << "out of range";
    EXPECT_EQ(character->GetNearestFlag(50.0f, north, 0.5f, "Door", 90.0f, far, 100.0f), nullptr)
        << "too far from the reference point";
    // With the wanted direction reversed, the flags facing north fail the alignment, among them
    // behind, which the full cone would let in.
    EXPECT_EQ(character->GetNearestFlag(50.0f, -north, 0.5f, "Door", 360.0f, centre, 100.0f), turned)
        << "facing the other way, within a full cone";
    // No alignment is as low as -2, so the direction rejects nothing and the nearest door wins.
    EXPECT_EQ(character->GetNearestFlag(50.0f, north, -2.0f, "Door", 360.0f, centre, 100.0f), behind);
    // A cone of 330 degrees reaches 165 to each side. The flag behind is about 168.7 degrees off
    // and drops out, which leaves turned as the nearest.
    EXPECT_EQ(character->GetNearestFlag(50.0f, north, -2.0f, "Door", 330.0f, centre, 100.0f), turned)
        << "just outside the cone";
    // Each flag's alignment is then 0, which still passes a limit of 0. Of the flags in the cone
    // the nearest wins, whichever way it faces.
    EXPECT_EQ(character->GetNearestFlag(50.0f, CVector3(0.0f, 0.0f, 0.0f), 0.0f, "", 90.0f, centre, 100.0f),
              turned)
        << "a zero direction stays zero and aligns at 0";
    EXPECT_TRUE(TemporaryList().empty());
}

TEST_F(CharacterSensesTest, CollisionShapesTakeBodiesAndStaticEntriesOnceAndClearTheEntriesMarks)
{
    CBaseCharacterObject* character = Npc(here);
    CMeshObject* wall = Body(here + CVector3(10.0f, 0.0f, 0.0f));
    // At z 1170 this is the square in row 7, so the wall is listed in rows 6 and 7 and must still
    // appear once.
    CellAt(here + CVector3(0.0f, 0.0f, 170.0f))->bodies.Append(wall);
    CMeshObject* ghost = Body(here + CVector3(-10.0f, 0.0f, 0.0f));
    ghost->flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_COLLISION_ENABLED);
    CellAt(here)->bodies.Append(character);

    auto body = std::make_unique<CTerrainTileCollisionBody>();
    CBoundingBox box;
    // The box runs from z 995 to 1200, across the terrain's row border at 1120.
    box.Set(here + CVector3(-5.0f, 0.0f, -5.0f), here + CVector3(5.0f, 10.0f, 200.0f));
    body->SetBox(box);
    body->worldBox = box;
    SceneFreeSpaceMap().AddBodyToCells(body.get());

    CBaseCharacterObject::CollisionShapeList shapes;
    EXPECT_EQ(character->CollectCollisionShapes(200.0f, shapes), 2);
    EXPECT_EQ(shapes.bodies.GetCount(), 1);
    EXPECT_EQ(shapes.bodies[0], wall);
    ASSERT_EQ(shapes.entries.GetCount(), 1) << "an entry over two squares is taken once";
    EXPECT_EQ(shapes.entries[0], &body->proxy);
    // The entry stays in the map after the query, so its mark has to be off again when the query
    // returns.
    EXPECT_FALSE(body->proxy.IsCollected());
    EXPECT_TRUE(TemporaryList().empty());
    // The map was given a plain pointer to the body, so it is emptied while the body still exists.
    SceneFreeSpaceMap().Clear();
}

TEST_F(CharacterSensesTest, TheFreeSpaceAnswers)
{
    CBaseCharacterObject* character = Npc(here);
    CBaseCharacterObject* player = Npc(here + CVector3(5.0f, 0.0f, 0.0f));
    AddToPlayerCharactersList(*gObjectManager, player);
    // Both forms of Fits say yes. IsFreeWay says no because no free-way provider is installed in
    // this test.
    EXPECT_TRUE(character->Fits(here + CVector3(0.0f, 0.0f, 10.0f)));
    EXPECT_TRUE(character->Fits(1.0f, 2.0f, 3.0f, 1));
    EXPECT_FALSE(character->IsFreeWay(here + CVector3(0.0f, 0.0f, 10.0f)));
    EXPECT_FALSE(character->IsFreeWay(here, here + CVector3(0.0f, 0.0f, 10.0f), 0, 5.0f, 20.0f, true));
    RemoveFromPlayerCharactersList(*gObjectManager, player);
}

TEST_F(CharacterSensesTest, TheFreeWayIsTheSweptCapsuleAnswerWithTheCharacterIgnored)
{
    CBaseCharacterObject* character = Npc(here);
    CBaseCharacterObject* player = Npc(here + CVector3(5.0f, 0.0f, 0.0f));
    AddToPlayerCharactersList(*gObjectManager, player);
    struct Asked
    {
        CVector3 from;
        CVector3 to;
        float radius = 0.0f;
        float height = 0.0f;
        int32_t flags = 0;
        bool selfIgnored = false;
        bool playerIgnored = false;
    };
    std::vector<Asked> asked;
    bool free = true;
    gPhysicsWorld.SetFreeWayProvider(
        [&](const CVector3& from, const CVector3& to, float radius, float height,
            const CCollisionQuery& query)
        {
            // The ignore questions are put to the query inside the callback and only the answers
            // are kept, so the query need not live beyond the call.
            asked.push_back(
                {from, to, radius, height, query.flags, query.IsIgnored(character), query.IsIgnored(player)});
            return free;
        });
    const CVector3 ahead = here + CVector3(0.0f, 0.0f, 10.0f);
    // This form is given only the end point. The start, the radius of 5 and the height of 20 come
    // from the character, and the player is not ignored.
    EXPECT_TRUE(character->IsFreeWay(ahead));
    free = false;
    EXPECT_FALSE(character->IsFreeWay(here, ahead, 202, 3.0f, 20.0f, true));
    // The lambda refers to locals of this test, and the tear-down takes away only the
    // line-of-sight provider, so this one has to be removed here.
    gPhysicsWorld.SetFreeWayProvider({});
    RemoveFromPlayerCharactersList(*gObjectManager, player);

    // Stops the test if a call did not reach the provider, since the lines below index both
    // records.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FLOAT_EQ(asked[0].from.x, here.x) << "from the character's position";
    EXPECT_FLOAT_EQ(asked[0].to.z, ahead.z);
    EXPECT_FLOAT_EQ(asked[0].radius, 5.0f);
    EXPECT_FLOAT_EQ(asked[0].height, 20.0f);
    EXPECT_TRUE(asked[0].selfIgnored);
    EXPECT_FALSE(asked[0].playerIgnored);
    EXPECT_FLOAT_EQ(asked[1].radius, 3.0f);
    EXPECT_EQ(asked[1].flags, 202);
    EXPECT_TRUE(asked[1].playerIgnored) << "the player is ignored when asked to";
    EXPECT_FALSE(character->IsFreeWay(ahead)) << "no provider: no free way";
}

TEST_F(CharacterSensesTest, IntersectLinePlaneGivesTheLineParameter)
{
    struct Case
    {
        CVector3 planePoint, normal, linePoint, direction;
        float t;
    };
    // The parameter is the distance from the line's point to the plane along the normal, divided
    // by the direction's share along the normal. The first case gives 10 / 2 = 5, and a start
    // above the plane gives -10 / 2 = -5. The last line runs parallel to the plane, the divisor is
    // 0 and the answer is FLT_MAX.
    const Case cases[] = {
        {{0, 10, 0}, {0, 1, 0}, {3, 0, 4}, {0, 2, 0}, 5.0f},
        {{0, 10, 0}, {0, 1, 0}, {3, 20, 4}, {0, 2, 0}, -5.0f},
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, 1.0f},
        {{0, 10, 0}, {0, 1, 0}, {3, 0, 4}, {1, 0, 0}, FLT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(
            CBaseCharacterObject::IntersectLinePlane(c.planePoint, c.normal, c.linePoint, c.direction), c.t);
}

// Adds a victim with four hit animations and an armed attacker in close combat. The set-up leaves
// each condition for a reaction fulfilled, so a test changes just the one it is about.
class CharacterHitReactionTest : public CharacterSensesTest
{
protected:
    void SetUp() override
    {
        CharacterSensesTest::SetUp();
        // One slot per side's kind, in the unarmed set.
        const char* names[4] = {"HitFront", "HitBack", "HitRight", "HitLeft"};
        // These pair with the names by position. Right is 68 and left is 67, so the row is not
        // ascending and sorting it would swap the two sides.
        const int32_t kinds[4] = {65, 66, 68, 67};
        clip = std::make_unique<CAnimationClip>();
        clip->Clear();
        clip->length = 1.0f;
        for (int32_t i = 0; i < 4; ++i)
        {
            auto* slot = new CAnimationSlot(static_cast<int16_t>(i));
            slot->SetName(names[i]);
            slot->SetClip(clip.get(), false);
            slot->time = 1.0f;
            npcTemplate->animationSlots.Append(slot);
            // The same number is the slot's place, its entry in the index list and the first value
            // of the mapping, so the three have to be filled in step.
            npcTemplate->AnimationIndexList.push_back(static_cast<uint16_t>(i));
            npcTemplate->AnimationMappings[0][kinds[i]] = {static_cast<uint16_t>(i), 1};
        }
        // Made by hand because the fixture's helper makes plain characters, whose special mode a
        // test could not switch.
        victim = new ModalCharacter();
        victim->MakeDefaultName(npcTemplate);
        gObjectManager->rootObject->AddChild(victim);
        Place(victim, here);
        // The attacker starts behind the victim, which faces +z, so a hit from here plays
        // "HitBack". The test of the refused reactions looks for that name.
        attacker = Npc(here + CVector3(0.0f, 0.0f, -20.0f));
        attacker->CharacterFlags |= CBaseCharacterObject::kCloseCombatMode;
        weapon = new CWeaponObject();
        attacker->AddChild(weapon);
    }

    // The animation of that slot name playing on the upper-body channel node.
    const CAnimationChannel* Playing(const char* slotName) const
    {
        // A victim that has not reacted yet may have no mixer, which counts as nothing playing.
        if (!victim->animationMixer)
            return nullptr;
        return victim->animationMixer->FindChannelBySlotName(slotName, victim->GetChannelNodeName(1));
    }

    // Outlives the template's slots, which the fixture's tear-down deletes.
    std::unique_ptr<CAnimationClip> clip;
    ModalCharacter* victim = nullptr;
    CBaseCharacterObject* attacker = nullptr;
    CWeaponObject* weapon = nullptr;
};

TEST_F(CharacterHitReactionTest, TheAttackersSideChoosesTheHitAnimation)
{
    struct Case
    {
        CVector3 attackerAt;
        const char* slot;
    };
    // The attacker ahead, behind, to the right and to the left of a victim facing +z
    // (its left is -x).
    const Case cases[] = {{{0.0f, 0.0f, 20.0f}, "HitFront"},
                          {{0.0f, 0.0f, -20.0f}, "HitBack"},
                          {{20.0f, 0.0f, 1.0f}, "HitRight"},
                          {{-20.0f, 0.0f, 1.0f}, "HitLeft"}};
    for (const Case& c : cases)
    {
        // The attacker's yaw is 0 in each case and the victim never turns, so only the attacker's
        // position makes the difference. The side positions lie one unit ahead, so they are not
        // exactly at 90 degrees.
        Place(attacker, here + c.attackerAt);
        victim->OnHit(nullptr, attacker, weapon, 0, true);
        const CAnimationChannel* channel = Playing(c.slot);
        // An assertion that ends the test, because the channel is read right after it.
        ASSERT_NE(channel, nullptr) << c.slot;
        EXPECT_EQ(channel->startFlags, 2944u);
        EXPECT_FLOAT_EQ(channel->fadeTargetWeight, 0.75f);
        // Clears the animation so that the next side starts with nothing playing.
        victim->ResetAnimations();
    }
}

TEST_F(CharacterHitReactionTest, NoReactionWithoutACloseCombatHitOnAFreeLivingCharacter)
{
    // Gives one full hit, notes whether the animation plays and then clears it, so that an earlier
    // reaction cannot be taken for a new one.
    auto reacts = [&]
    {
        victim->OnHit(nullptr, attacker, weapon, 0, true);
        const bool played = Playing("HitBack") != nullptr;
        if (victim->animationMixer)
            victim->ResetAnimations();
        return played;
    };
    // Shows that the unchanged set-up does react. Without this the refusals below would prove
    // nothing.
    ASSERT_TRUE(reacts());

    // From here each condition is broken alone and put back before the next, so each refusal has a
    // single cause.
    victim->NoHitAnim = 1;
    EXPECT_FALSE(reacts()) << "NoHitAnim";
    victim->NoHitAnim = 0;
    victim->special = true;
    EXPECT_FALSE(reacts()) << "a special movement mode";
    victim->special = false;
    victim->Dead = 1;
    EXPECT_FALSE(reacts()) << "dead";
    victim->Dead = 0;
    attacker->CharacterFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kCloseCombatMode);
    EXPECT_FALSE(reacts()) << "a weapon not in close combat";
    attacker->CharacterFlags |= CBaseCharacterObject::kCloseCombatMode;

    // The helper always passes a weapon and a set hit flag, so these two cases call OnHit
    // directly. Nothing is playing at this point, since the helper cleared up and the last hits
    // brought no reaction.
    victim->OnHit(nullptr, attacker, weapon, 0, false);
    EXPECT_EQ(Playing("HitBack"), nullptr) << "the hit flag is clear";
    victim->OnHit(nullptr, attacker, nullptr, 0, true);
    EXPECT_EQ(Playing("HitBack"), nullptr) << "no weapon";
    // A last hit under full conditions shows that all of them were restored and that the refused
    // hits did not leave the victim unable to react.
    EXPECT_TRUE(reacts());
}
