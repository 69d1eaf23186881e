// The ladder entry test: the sector the ladder lies in, the yaw window around the ladder's
// climbing side (with the ladder's default rotation), the reach to its markers 9 to 12 and
// the side rule of a ladder with only one pair of markers; and the top and bottom ladders
// handed to the ladder controller.
#include "ScriptedCharacterFixture.h"

#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace characterladdertest
{
// One marker in the ladder's own space: where it is and where its z axis points.
struct LadderMarkerRow
{
    CVector3 position;
    CVector3 axis;
};
using LadderMarkers = std::map<int32_t, LadderMarkerRow>;
} // namespace characterladdertest

using characterladdertest::LadderMarkerRow;
using characterladdertest::LadderMarkers;

class CharacterLadderTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        m_ladderTemplate = AddMeshTemplate(320, "ladder_int", {});
        m_ladderTemplate->Is_Ladder = 1;
        m_characterTemplate = AddCharacterTemplate(321, "climber_int", true);
        m_character = MakeCharacter(m_characterTemplate);
        AddToPlayerCharactersList(*gObjectManager, m_character);
        m_character->CollisionWidthTiles = 2.0f;
        Place(CVector3(0.0f, 0.0f, 0.0f), 0.0f);
    }

    // The character at a point, turned to the yaw; its reach is 5 x 2 x 0.5 + length.
    void Place(const CVector3& position, float yaw)
    {
        m_character->Rotation = Vector(0.0f, yaw, 0.0f, 1.0f);
        m_character->renderMatrix = CBaseObject::BuildLocationMatrix(
            Vector(position, 1.0f), m_character->Rotation, Vector(1.0f, 1.0f, 1.0f, 1.0f));
    }

    // A ladder with a body at the point and rotation, with the given markers, made the
    // character's contact.
    CMeshObject* Ladder(const CVector3& position, const CVector3& rotation, const LadderMarkers& markers)
    {
        CMeshObject* ladder = MakeMesh(m_ladderTemplate);
        ladder->physicsDoll = new CPhysicsDoll(ladder);
        ladder->Rotation = Vector(rotation, 1.0f);
        ladder->renderMatrix = CBaseObject::BuildLocationMatrix(Vector(position, 1.0f), ladder->Rotation,
                                                                Vector(1.0f, 1.0f, 1.0f, 1.0f));
        ladder->mountBlock = std::make_unique<Matrix[]>(markers.size());
        int32_t next = 0;
        for (const auto& [index, row] : markers)
        {
            Matrix& marker = ladder->mountBlock[size_t(next++)];
            marker = Matrix::IDENTITY;
            marker.m[2][0] = row.axis.x;
            marker.m[2][1] = row.axis.y;
            marker.m[2][2] = row.axis.z;
            marker.m[3][0] = row.position.x;
            marker.m[3][1] = row.position.y;
            marker.m[3][2] = row.position.z;
            ladder->mountPoints[index] = &marker;
        }
        m_character->Contact.Reset();
        m_character->Contact.Object.Attach(ladder);
        return ladder;
    }

    // Markers 9 and 11 at the ladder's sides: climbable from either side.
    static LadderMarkers BothSides()
    {
        const CVector3 back(0.0f, 0.0f, -1.0f);
        return {{9, {CVector3(1.0f, 0.0f, 0.0f), back}}, {11, {CVector3(-1.0f, 0.0f, 0.0f), back}}};
    }

    CMeshTemplate* m_ladderTemplate = nullptr;
    CBaseCharacterTemplate* m_characterTemplate = nullptr;
    CBaseCharacterObject* m_character = nullptr;
};

TEST_F(CharacterLadderTest, TheRelativeYawMustLieInsideAWindowAroundTheClimbingSide)
{
    // The character faces +z from the origin; the ladder stands 4 units ahead. With the
    // ladder turned by 180 + dY the relative yaw is dY.
    struct Case
    {
        float dY;
        bool passes;
    };
    const Case cases[] = {
        {0.0f, true},   {44.9f, true},  {45.0f, false}, {90.0f, false},  {135.0f, false},
        {135.1f, true}, {180.0f, true}, {224.9f, true}, {225.0f, false}, {315.0f, false},
        {315.1f, true}, {359.0f, true}, {-44.9f, true}, {-45.0f, false}, {720.0f + 10.0f, true},
    };
    for (const Case& c : cases)
    {
        Ladder(CVector3(0.0f, 0.0f, 4.0f), CVector3(0.0f, 180.0f + c.dY, 0.0f), BothSides());
        EXPECT_EQ(m_character->LadderEntryTest(90.0f, 5.0f), c.passes) << c.dY;
    }
}

TEST_F(CharacterLadderTest, TheLaddersDefaultRotationTurnsItsClimbingSide)
{
    CMeshObject* ladder = Ladder(CVector3(0.0f, 0.0f, 4.0f), CVector3(0.0f, 90.0f, 0.0f), BothSides());
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f)) << "relative yaw 270";
    gLua.RegisterClass("CLadderClass", "CMeshObject");
    CTextProperty::AssignText(ladder->LUA_class, "CLadderClass");
    Run("CLadderClass.LadderDefaultRotation = 90");
    EXPECT_TRUE(m_character->LadderEntryTest(90.0f, 5.0f)) << "relative yaw 0";
    Run("CLadderClass.LadderDefaultRotation = 'up'");
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f)) << "not a number: the default 0";
}

TEST_F(CharacterLadderTest, ALadderOutsideTheFrontSectorFailsWhateverItsMarkers)
{
    struct Case
    {
        CVector3 at;
        float field;
        bool passes;
    };
    const Case cases[] = {
        {CVector3(0.0f, 0.0f, 4.0f), 90.0f, true},  {CVector3(0.0f, 0.0f, -4.0f), 90.0f, false},
        {CVector3(4.0f, 0.0f, 0.5f), 90.0f, false}, {CVector3(-4.0f, 0.0f, 0.5f), 90.0f, false},
        {CVector3(3.0f, 0.0f, 4.0f), 90.0f, true},  {CVector3(3.0f, 0.0f, 4.0f), 60.0f, false},
    };
    for (const Case& c : cases)
    {
        // The yaw window of the field is met: the ladder faces the character.
        Ladder(c.at, CVector3(0.0f, 180.0f, 0.0f), BothSides());
        EXPECT_EQ(m_character->LadderEntryTest(c.field, 5.0f), c.passes) << c.at.x << " " << c.at.z;
    }
}

TEST_F(CharacterLadderTest, TheReachCountsFromTheCharactersWidthAndTheLength)
{
    // Reach: 5 x 2 x 0.5 + length. A single marker 9 facing the character; the ladder is not
    // turned (relative yaw 180).
    const CVector3 facing(0.0f, 0.0f, -1.0f);
    struct Case
    {
        float markerZ;
        float length;
        bool passes;
    };
    const Case cases[] = {
        {10.0f, 5.0f, true},
        {10.5f, 5.0f, false},
        {12.0f, 7.0f, true},
        {12.5f, 7.0f, false},
    };
    for (const Case& c : cases)
    {
        Ladder(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f),
               {{9, {CVector3(0.0f, 0.0f, c.markerZ), facing}}});
        EXPECT_EQ(m_character->LadderEntryTest(90.0f, c.length), c.passes) << c.markerZ << " " << c.length;
    }
    // Without any of the markers every point sits 10000 units up.
    Ladder(CVector3(0.0f, 0.0f, 4.0f), CVector3(0.0f, 180.0f, 0.0f), {});
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
    EXPECT_FALSE(m_character->LadderEntryTest(360.0f, 9000.0f)) << "10000 up is beyond any plain reach";
}

TEST_F(CharacterLadderTest, MarkersNineAndElevenPassFacingEitherWay)
{
    for (const float yaw : {0.0f, 180.0f})
    {
        // Facing the ladder (dY 0), or with the ladder's climbing side turned to it (dY 180).
        Ladder(CVector3(0.0f, 0.0f, 4.0f), CVector3(0.0f, 180.0f + yaw, 0.0f), BothSides());
        EXPECT_TRUE(m_character->LadderEntryTest(90.0f, 5.0f)) << yaw;
    }
    // Out of reach they fail all the same.
    Ladder(CVector3(0.0f, 0.0f, 30.0f), CVector3(0.0f, 180.0f, 0.0f), BothSides());
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
}

TEST_F(CharacterLadderTest, WithOnePairTheNearerMarkerDecidesWhichWayTheCharacterMustFace)
{
    // The ladder is not turned (relative yaw 180); the reference marker's axis against the
    // character's facing (+z), times the side sign, must be negative. Without marker 9 the
    // ladder's box centre decides the sector, so that ladder stands 5 units to the left.
    const CVector3 towards(0.0f, 0.0f, -1.0f);
    const CVector3 away(0.0f, 0.0f, 1.0f);
    struct Case
    {
        const char* name;
        int32_t reference;
        int32_t partner;
        float referenceZ;
        float partnerZ;
        CVector3 axis;
        bool passes;
    };
    const Case cases[] = {
        {"9 nearer, facing the character", 9, 10, 3.0f, 4.0f, towards, true},
        {"9 nearer, facing away", 9, 10, 3.0f, 4.0f, away, false},
        {"9 farther, facing away", 9, 10, 5.0f, 4.0f, away, true},
        {"9 farther, facing the character", 9, 10, 5.0f, 4.0f, towards, false},
        {"equal distances count as nearer", 9, 10, 4.0f, 4.0f, towards, true},
        {"equal distances, facing away", 9, 10, 4.0f, 4.0f, away, false},
        {"11 nearer than 12", 11, 12, 3.0f, 4.0f, towards, true},
        {"11 farther than 12", 11, 12, 5.0f, 4.0f, towards, false},
        {"11 farther than 12, facing away", 11, 12, 5.0f, 4.0f, away, true},
        {"a sideways marker faces no side", 9, 10, 3.0f, 4.0f, CVector3(1.0f, 0.0f, 0.0f), false},
    };
    for (const Case& c : cases)
    {
        const float shift = c.reference == 9 ? 0.0f : 5.0f;
        Ladder(CVector3(-shift, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f),
               {{c.reference, {CVector3(shift, 0.0f, c.referenceZ), c.axis}},
                {c.partner, {CVector3(shift, 0.0f, c.partnerZ), towards}}});
        EXPECT_EQ(m_character->LadderEntryTest(90.0f, 5.0f), c.passes) << c.name;
    }
    // Marker 12 alone: no reference marker, so no side is faced.
    Ladder(CVector3(-5.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f),
           {{12, {CVector3(5.0f, 0.0f, 3.0f), towards}}});
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
}

TEST_F(CharacterLadderTest, OnlyALadderContactIsExamined)
{
    CMeshObject* ladder = Ladder(CVector3(0.0f, 0.0f, 4.0f), CVector3(0.0f, 180.0f, 0.0f), BothSides());
    ASSERT_TRUE(m_character->LadderEntryTest(90.0f, 5.0f));
    // Without a body, as a wall, or gone: no ladder.
    delete ladder->physicsDoll;
    ladder->physicsDoll = nullptr;
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
    ladder->physicsDoll = new CPhysicsDoll(ladder);
    m_ladderTemplate->Is_Ladder = 0;
    m_ladderTemplate->Is_Wall = 1;
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
    m_ladderTemplate->Is_Ladder = 1;
    m_ladderTemplate->Is_Wall = 0;
    gObjectManager->DeleteObject(ladder);
    EXPECT_EQ(m_character->Contact.Object.GetTarget(), nullptr);
    EXPECT_FALSE(m_character->LadderEntryTest(90.0f, 5.0f));
}

TEST_F(CharacterLadderTest, TheLadderControllerAloneTakesTheTopAndBottomLadders)
{
    m_character->CreateMovementControllers();
    CMeshObject* top = MakeMesh(m_ladderTemplate);
    CMeshObject* bottom = MakeMesh(m_ladderTemplate);
    auto* ladder = dynamic_cast<CLadderController*>(m_character->FindMovementController(MM_CLIMB));
    ASSERT_NE(ladder, nullptr);

    m_character->SetTopAndBottomLadder(top, bottom, true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), nullptr) << "under run nothing is handed over";

    m_character->CurrentMovementController = ladder;
    m_character->SetTopAndBottomLadder(top, bottom, true);
    EXPECT_EQ(ladder->topLadder.GetTarget(), top);
    EXPECT_EQ(ladder->bottomLadder.GetTarget(), bottom);
    EXPECT_EQ(ladder->noTopExit, 1);
}
