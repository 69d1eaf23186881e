// A character's contacts with static geometry, scene objects and other characters: the
// ground they find, the surfaces and objects they refuse or register, the floor material
// and the body that carries the character.
#include "CharacterFixture.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GlobalFeel.h"
#include "files/MaterialList.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "scenesound/ObjectSoundStub.h"
#include "world/CollisionBody.h"
#include "world/CollisionFilters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace charactercontacts
{

// Records what the contacts hand to the special movement and how often it landed.
class ContactCharacter : public CBaseCharacterObject
{
public:
    // Refuses just the one body whose address is stored in refusedSurface. With the default null
    // pointer a real body is never refused, so a test that doesn't set the field sees only the
    // refusals that come from the body's own flags.
    bool AcceptsContactSurface(const CCollisionBody* surface) const override
    {
        return surface != refusedSurface;
    }
    // Keeps the bare pointer and repeats it if called twice with the same body, so a test can
    // count the calls. The bodies are locals of the tests, so the list has to be cleared before a
    // new body is judged.
    void SetContactPrimitive(const CCollisionBody* surface) override { surfaces.push_back(surface); }
    void SetContactObject(CBaseObject* object) override { objects.push_back(object); }
    void OnLanded() override { ++landings; }

    const CCollisionBody* refusedSurface = nullptr;
    std::vector<const CCollisionBody*> surfaces;
    std::vector<CBaseObject*> objects;
    int32_t landings = 0;
};

// Masks out the single ground bit, because MotionFlags also holds others such as kStopped and
// comparing the whole value would fail when one of those is set.
bool Standing(const CBaseCharacterObject* character)
{
    return (character->MotionFlags & CBaseCharacterObject::kOnGround) != 0;
}

// A collision body of a kind that answers one material wherever it is touched.
class MaterialBody : public CCollisionBody
{
public:
    // Only the kind goes to the base class. The material is kept here and returned for whatever
    // point is asked, so the coordinates in Points have no influence on the material a test sees.
    MaterialBody(int32_t bodyKind, int32_t bodyMaterial) : CCollisionBody(bodyKind), answer(bodyMaterial) {}
    int32_t GetMaterialAt(const CVector3&) const override { return answer; }

    int32_t answer;
};

// A physics body that moves at a fixed velocity.
class MovingDoll : public CPhysicsDoll
{
public:
    // The velocity stays a public field so that a test can slow the body down later without
    // replacing the doll.
    explicit MovingDoll(const CVector3& dollVelocity) : velocity(dollVelocity) {}
    CVector3 GetVelocity() const override { return velocity; }

    CVector3 velocity;
};

// Contact points whose normals have the given y (the rest of each normal along x).
struct Points
{
    // Builds one record per entry, in the given order. With swapped set, the contacts say that the
    // normals are seen from the other body, so a y of -0.9 counts as 0.9 for the character.
    Points(const std::vector<float>& normalYs, bool swapped = false)
    {
        // The normals are not unit length: a y of 1.0 gives (0.5, 1.0, 0.0). The tests compare y
        // alone, so the constant x doesn't alter their results.
        for (const float y : normalYs)
            records.push_back({CVector3(0.5f, y, 0.0f), CVector3(1.0f, 2.0f, 3.0f)});
        contacts.count = static_cast<int32_t>(records.size());
        // Taken only after the last push_back, since growing the vector may move its storage. For
        // the same reason records must not be changed afterwards, and a Points should stay where
        // it was built: a copy would still point at the first one's records.
        contacts.records = records.data();
        contacts.swapped = swapped;
    }

    std::vector<CCollisionContact> records;
    CCollisionContacts contacts;
};

} // namespace charactercontacts

using namespace charactercontacts;

// Gives each test one character on a fresh three-entry material list and its own global settings.
// The character starts with no refused surface, no recorded contacts and no landings.
class CharacterContactsTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        // The old pointer is kept so that TearDown can put it back. m_globals dies with the
        // fixture, and leaving the global pointing at it would make later tests read a destroyed
        // object.
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &m_globals;
        // "Wood:Oak" belongs to the group "Wood".
        gMaterialList.Load();
        // The order of these three calls fixes the indices that the tests use as materials: "Wood"
        // is 0, "Wood:Oak" is 1 and "Snow" is 2. Index 3 is therefore the first one outside the
        // list.
        gMaterialList.Add("Wood");
        gMaterialList.Add("Wood:Oak");
        gMaterialList.Add("Snow");
        m_characterTemplate = AddCharacterTemplate(70, "walker_int", false);
        m_character = MakeContactCharacter();
        m_character->GetSoundStub();
    }
    void TearDown() override
    {
        gMaterialList.Load();
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        CharacterFixture::TearDown();
    }

    // The new character is named from the shared template and then hung under the root object; the
    // tests keep only a plain pointer and never delete it.
    ContactCharacter* MakeContactCharacter()
    {
        auto* character = new ContactCharacter();
        character->MakeDefaultName(m_characterTemplate);
        gObjectManager->rootObject->AddChild(character);
        return character;
    }
    int32_t FloorMaterial() { return m_character->GetSoundStub()->Material.load(); }

    CGlobalFeel m_globals;
    CBaseCharacterTemplate* m_characterTemplate = nullptr;
    ContactCharacter* m_character = nullptr;

private:
    CGlobalFeel* m_savedGlobals = nullptr;
};

TEST_F(CharacterContactsTest, OnlyANormalPointingUpMoreThanHalfwayIsGround)
{
    struct Case
    {
        std::vector<float> normalYs;
        bool swapped;
        bool ground;
        // Zero in the rows without ground is the value reset before each run, so it shows that
        // GroundNormal was not written. In the row 0.2, 0.8, 0.1 the first point is skipped, 0.8
        // is the ground, and 0.1 then overwrites it as the last one stored.
        float groundNormalY;
    };
    const Case cases[] = {
        {{0.5f}, false, false, 0.0f},
        {{0.0f, -0.3f, 0.5f, 0.4f}, false, false, 0.0f},
        {{-0.9f}, false, false, 0.0f},
        {{0.9f}, true, false, 0.0f},
        {{-0.9f}, true, true, 0.9f},
        // From the ground point on, the following normals are stored as well.
        {{0.2f, 0.8f, 0.1f}, false, true, 0.1f},
        {{0.51f}, false, true, 0.51f},
    };
    MaterialBody floor(BODY_BOX, 0);
    for (const Case& c : cases)
    {
        // Each row runs from both states. Starting on the ground, a contact without ground must
        // not clear the flag, and one with ground must not count a second landing, though it still
        // stores the normal.
        for (const bool standing : {false, true})
        {
            m_character->MotionFlags = standing ? CBaseCharacterObject::kOnGround : 0;
            m_character->GroundNormal = CVector3(0.0f, 0.0f, 0.0f);
            m_character->landings = 0;
            Points points(c.normalYs, c.swapped);
            // The result tells whether the contact is accepted, not whether ground was found, so
            // it is true even in the rows that leave the character in the air.
            EXPECT_TRUE(m_character->OnStaticContact(floor.proxy, points.contacts));
            EXPECT_EQ(Standing(m_character), standing || c.ground) << c.normalYs[0];
            EXPECT_EQ(m_character->landings, !standing && c.ground ? 1 : 0)
                << "lands only when it comes to stand";
            EXPECT_FLOAT_EQ(m_character->GroundNormal.y, c.groundNormalY);
        }
    }
}

// Each row uses a normal that would be ground, so a character left in the air shows that the
// surface was refused and not that the normal was too flat.
TEST_F(CharacterContactsTest, RefusedSurfacesHoldNoOneAndWallsAreRegisteredPerBit)
{
    struct Case
    {
        int32_t flags;
        bool accepted;
        // Counts calls, not different bodies: with both bits set the same surface is handed over
        // twice. A refusing flag wins over the wall bits, and then nothing is registered.
        size_t registered;
    };
    const Case cases[] = {
        {0, true, 0},
        {BODY_WALL, true, 1},
        {0x2, true, 1},
        {BODY_WALL | 0x2, true, 2},
        {BODY_WALL | BODY_PATH_WALL_OFF_1, false, 0},
        {0x2 | BODY_PATH_WALL_OFF_1, false, 0},
        {BODY_WALL | BODY_LOS_ONLY, false, 0},
    };
    for (const Case& c : cases)
    {
        MaterialBody surface(BODY_BOX, 0);
        surface.flags = c.flags;
        m_character->MotionFlags = 0;
        m_character->surfaces.clear();
        Points points({1.0f});
        EXPECT_EQ(m_character->OnStaticContact(surface.proxy, points.contacts), c.accepted) << c.flags;
        EXPECT_EQ(Standing(m_character), c.accepted) << c.flags;
        ASSERT_EQ(m_character->surfaces.size(), c.registered) << c.flags;
        for (const CCollisionBody* registered : m_character->surfaces)
            EXPECT_EQ(registered, &surface);
    }

    // The special movement's acceptance test comes first.
    MaterialBody refused(BODY_BOX, 0);
    // The wall bit would get this body registered if it were accepted, so the empty list below
    // proves that the refusal comes before the registration.
    refused.flags = BODY_WALL;
    m_character->refusedSurface = &refused;
    m_character->surfaces.clear();
    m_character->MotionFlags = 0;
    Points points({1.0f});
    EXPECT_FALSE(m_character->OnStaticContact(refused.proxy, points.contacts));
    EXPECT_TRUE(m_character->surfaces.empty());
    EXPECT_FALSE(Standing(m_character));

    // A proxy of another owner is no static contact: accepted, nothing changes.
    CCollisionProxy objectProxy(PROXY_OBJECT, MakeMesh(m_plain));
    EXPECT_TRUE(m_character->OnStaticContact(objectProxy, points.contacts));
    EXPECT_FALSE(Standing(m_character));
}

// A stored material is replaced by the index of its group: 1 is "Wood:Oak", its group "Wood" has
// index 0, so 0 is stored. "Snow" has no group and stays 2, and an index outside the list becomes
// -1.
TEST_F(CharacterContactsTest, GroundGivesTheStubTheFloorsMaterialGroup)
{
    struct Case
    {
        int32_t bodyKind;
        int32_t material;
        float normalY;
        int32_t stored;
    };
    // Differs from the list's indices and from -1, so a stub that was never written can be told
    // from one that was given "no material".
    const int32_t untouched = 77;
    const Case cases[] = {
        {BODY_BOX, 1, 1.0f, 0}, // "Wood:Oak" sounds as "Wood"
        {BODY_BOX, 2, 1.0f, 2}, // no group: the material itself
        {BODY_TERRAIN_TILE, 0, 1.0f, 0},
        {2, 2, 1.0f, 2},
        {BODY_BOX, 3, 1.0f, -1}, // outside the list
        {BODY_BOX, -4, 1.0f, -1},
        {BODY_MESH, 1, 1.0f, untouched},
        {BODY_COMPOUND, 1, 1.0f, untouched},
        {BODY_BOX, 1, 0.3f, untouched}, // no ground
    };
    // MotionFlags is not reset between rows. After the first one the character already stands, so
    // the later rows also show that the material is stored on a contact with ground and not only
    // on landing.
    for (const Case& c : cases)
    {
        MaterialBody surface(c.bodyKind, c.material);
        m_character->GetSoundStub()->Material.store(untouched);
        Points points({c.normalY});
        EXPECT_TRUE(m_character->OnStaticContact(surface.proxy, points.contacts));
        EXPECT_EQ(FloorMaterial(), c.stored) << c.bodyKind << " " << c.material;
    }
}

// The same object can be accepted or refused depending on who touches it: the character counts as
// an NPC until it is put on the player list halfway through.
TEST_F(CharacterContactsTest, ObjectsAreRefusedByTheirTemplatesCollisionFlags)
{
    CMeshTemplate* sightOnly = AddMeshTemplate(80, "sight_int", {});
    sightOnly->Collision_with_LOS_only = 1;
    CMeshTemplate* npcOnly = AddMeshTemplate(81, "npc_only_int", {});
    npcOnly->Collision_with_NPC_only = 1;
    Points points({1.0f});
    CCollisionProxy sightProxy(PROXY_OBJECT, MakeMesh(sightOnly));
    CCollisionProxy npcProxy(PROXY_OBJECT, MakeMesh(npcOnly));
    EXPECT_FALSE(m_character->OnObjectContact(sightProxy, points.contacts));
    EXPECT_TRUE(m_character->OnObjectContact(npcProxy, points.contacts)) << "an NPC touches it";
    EXPECT_TRUE(Standing(m_character));

    AddToPlayerCharactersList(*gObjectManager, m_character);
    // The accepted contact above left the character standing. Without this reset the check after
    // the refusal would fail on the old flag.
    m_character->MotionFlags = 0;
    EXPECT_FALSE(m_character->OnObjectContact(npcProxy, points.contacts)) << "the player passes through";
    EXPECT_FALSE(Standing(m_character));

    // A body proxy is no object contact: accepted, nothing changes.
    MaterialBody body(BODY_BOX, 0);
    EXPECT_TRUE(m_character->OnObjectContact(body.proxy, points.contacts));
    EXPECT_FALSE(Standing(m_character));
}

// A wall is handed over only when the contact gives no ground: with a y of 0.0 it is, with 1.0 it
// isn't. A ladder is registered in both cases, and a fence even when its contact is ground.
TEST_F(CharacterContactsTest, WallsWithoutGroundFencesAndLaddersBecomeTheContactObject)
{
    struct Case
    {
        int32_t wall;
        int32_t fence;
        int32_t ladder;
        float normalY;
        bool registered;
    };
    const Case cases[] = {
        {1, 0, 0, 0.0f, true}, {1, 0, 0, 1.0f, false}, {0, 1, 0, 1.0f, true},
        {0, 0, 1, 1.0f, true}, {0, 0, 1, 0.0f, true},  {0, 0, 0, 0.0f, false},
    };
    int32_t id = 90;
    for (const Case& c : cases)
    {
        // Each row gets its own template, with the id (90 to 95) built into the name, so the flags
        // of one row can't leak into the next.
        const std::string name = "kind_int_" + std::to_string(id);
        CMeshTemplate* kind = AddMeshTemplate(id++, name.c_str(), {});
        kind->Is_Wall = c.wall;
        kind->Is_Fence = c.fence;
        kind->Is_Ladder = c.ladder;
        CMeshObject* object = MakeMesh(kind);
        CCollisionProxy proxy(PROXY_OBJECT, object);
        m_character->objects.clear();
        Points points({c.normalY});
        // Accepted in each row, registered or not: becoming the contact object is separate from
        // whether the contact holds.
        EXPECT_TRUE(m_character->OnObjectContact(proxy, points.contacts));
        if (c.registered)
        {
            ASSERT_EQ(m_character->objects.size(), 1u);
            EXPECT_EQ(m_character->objects[0], object);
        }
        else
        {
            EXPECT_TRUE(m_character->objects.empty());
        }
    }
}

TEST_F(CharacterContactsTest, AMovingBodyCarriesTheCharacterAndItsTemplateGivesTheFloor)
{
    CMeshTemplate* lift = AddMeshTemplate(82, "lift_int", {});
    lift->DC_material = 1;
    CMeshObject* platform = MakeMesh(lift);
    CCollisionProxy proxy(PROXY_OBJECT, platform);

    // Standing still: no carrier.
    m_character->CarrierVelocity = CVector3(5.0f, 5.0f, 5.0f);
    // Set so that the test can see which contacts remove it: resting on a still object leaves the
    // bit alone, while being carried clears it.
    m_character->MotionFlags = CBaseCharacterObject::kStopped;
    Points resting({1.0f});
    EXPECT_TRUE(m_character->OnObjectContact(proxy, resting.contacts));
    EXPECT_FLOAT_EQ(m_character->GetCarrierVelocity().length2(), 0.0f);
    EXPECT_FALSE(resting.contacts.carrying);
    EXPECT_NE(m_character->MotionFlags & CBaseCharacterObject::kStopped, 0);
    EXPECT_EQ(FloorMaterial(), 0) << "the template's material, by its group";
    EXPECT_EQ(m_character->landings, 1);

    // Moving: the velocity is the carrier's, and the contacts carry it from their side.
    gMovementPhysicsState.Reset();
    platform->physicsDoll = new MovingDoll(CVector3(0.0f, 0.0f, 3.0f));
    // The character's own carrier velocity is 3 along z in both rounds. The copy in the contacts
    // is given from the side of the contact's first body, so it turns to -3 when swapped. The
    // normal is -1 in that round so that it still becomes ground.
    for (const bool swapped : {false, true})
    {
        m_character->MotionFlags = CBaseCharacterObject::kStopped;
        Points moving({swapped ? -1.0f : 1.0f}, swapped);
        EXPECT_TRUE(m_character->OnObjectContact(proxy, moving.contacts));
        EXPECT_FLOAT_EQ(m_character->GetCarrierVelocity().z, 3.0f);
        EXPECT_TRUE(moving.contacts.carrying);
        EXPECT_FLOAT_EQ(moving.contacts.carrierVelocity.z, swapped ? -3.0f : 3.0f);
        EXPECT_EQ(m_character->MotionFlags & CBaseCharacterObject::kStopped, 0);
        EXPECT_TRUE(Standing(m_character));
    }
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(gGlobalTimer.GetGameTime())) << "no controller, no mark";

    // With a controller, the shared body state counts the character carried for a while.
    m_character->MovementControllers.push_back(
        std::make_unique<CMovementController>(m_character, MM_RUN, "run"));
    m_character->CurrentMovementController = m_character->MovementControllers.back().get();
    // Read once, so that the checks below measure from the same moment: the mark still holds 0.24
    // later and has run out at 0.26.
    const CGameTime now = gGlobalTimer.GetGameTime();
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(now));
    Points carried({1.0f});
    EXPECT_TRUE(m_character->OnObjectContact(proxy, carried.contacts));
    EXPECT_TRUE(gMovementPhysicsState.IsCarried(now));
    EXPECT_TRUE(gMovementPhysicsState.IsCarried(now + 0.24f));
    EXPECT_FALSE(gMovementPhysicsState.IsCarried(now + 0.26f));
    // Must come before the clear: the list owns the controller, and this pointer would otherwise
    // be left pointing at a destroyed one.
    m_character->CurrentMovementController = nullptr;
    m_character->MovementControllers.clear();

    // Too slow to carry.
    static_cast<MovingDoll*>(platform->physicsDoll)->velocity = CVector3(0.0f, 0.0009f, 0.0f);
    Points slow({1.0f});
    EXPECT_TRUE(m_character->OnObjectContact(proxy, slow.contacts));
    EXPECT_FALSE(slow.contacts.carrying);
    EXPECT_FLOAT_EQ(m_character->GetCarrierVelocity().length2(), 0.0f);

    // A collision type 6 object leaves the floor alone.
    lift->Collision_Type = 6;
    // Material 2 has no group and would be stored as 2, so the 0 still found afterwards is the
    // value of the earlier contacts.
    lift->DC_material = 2;
    EXPECT_TRUE(m_character->OnObjectContact(proxy, slow.contacts));
    EXPECT_EQ(FloorMaterial(), 0);
}

// A ragdoll is accepted only if the template, the global settings and the character itself all
// permit it; the last three rows each take away one of these. Without a ragdoll the contact is
// accepted with no such permission set up by the test.
TEST_F(CharacterContactsTest, ACharacterInRagdollIsTouchedOnlyWhenDollsMayTouchCharacters)
{
    ContactCharacter* other = MakeContactCharacter();
    CCollisionProxy proxy(PROXY_OBJECT, other);
    Points points({1.0f});
    EXPECT_TRUE(m_character->OnObjectContact(proxy, points.contacts));
    EXPECT_FALSE(Standing(m_character)) << "standing on a character is no ground";

    // Touching is restricted only from here on: the character needs a doll, and the doll must be
    // marked as in use.
    other->physicsDoll = new CPhysicsDoll();
    other->physicsDoll->ragdollInUse = 1;
    struct Case
    {
        int32_t templateAllows;
        int32_t settingAllows;
        uint8_t characterAllows;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, 1, true},
        {0, 1, 1, false},
        {1, 0, 1, false},
        {1, 1, 0, false},
    };
    for (const Case& c : cases)
    {
        // Both characters are made from this template, so the flag changes for both and the test
        // doesn't tell whose template is consulted.
        m_characterTemplate->Doll_Collides_With_Doll = c.templateAllows;
        m_globals.Doll_Collides_With_Character = c.settingAllows;
        other->DollContactAllowed = c.characterAllows;
        EXPECT_EQ(m_character->OnObjectContact(proxy, points.contacts), c.accepted);
        // Holds for the accepted row too: a normal of 1.0 on another character never makes ground,
        // in ragdoll or not.
        EXPECT_FALSE(Standing(m_character));
    }
}

// SetOnGround can only put a character on the ground. Passing false to a standing one changes
// nothing, and passing true again doesn't repeat the landing.
TEST_F(CharacterContactsTest, SetOnGroundLandsOnceAndNotWhileClimbingAFence)
{
    m_character->SetOnGround(false);
    EXPECT_FALSE(Standing(m_character));
    m_character->SetOnGround(true);
    m_character->SetOnGround(true);
    EXPECT_TRUE(Standing(m_character));
    EXPECT_EQ(m_character->landings, 1);
    m_character->SetOnGround(false);
    EXPECT_TRUE(Standing(m_character)) << "already standing: unchanged";

    // Cleared by hand, because SetOnGround(false) leaves a standing character as it is.
    m_character->MotionFlags = 0;
    m_character->MovementControllers.push_back(
        std::make_unique<CMovementController>(m_character, MM_FENCE, "fence"));
    m_character->CurrentMovementController = m_character->MovementControllers.back().get();
    // With a fence controller current the call is ignored, so neither the flag nor the landing
    // count, still 1 from above, may change.
    m_character->SetOnGround(true);
    EXPECT_FALSE(Standing(m_character));
    EXPECT_EQ(m_character->landings, 1);

    m_character->SetCarrierVelocity(CVector3(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(m_character->GetCarrierVelocity().y, 2.0f);
}

// Goes in through the dispatcher instead of calling the contact methods directly, which shows that
// a pair reaches the character whichever place its proxy takes.
TEST_F(CharacterContactsTest, ThePairFiltersHandTheCharacterItsContacts)
{
    MaterialBody floor(BODY_TERRAIN_TILE, 2);
    CCollisionProxy self(PROXY_OBJECT, m_character);
    Points points({1.0f});
    EXPECT_TRUE(DispatchCollisionPairByFirst(&self, &floor.proxy, points.contacts));
    EXPECT_TRUE(Standing(m_character));
    // Index 2 has no group, so it arrives unchanged; it shows that the floor body went through the
    // static contact with its material.
    EXPECT_EQ(FloorMaterial(), 2);

    // Seen from the other side, the pair is exchanged and the normals turn over.
    m_character->MotionFlags = 0;
    CMeshObject* block = MakeMesh(m_plain);
    CCollisionProxy blockProxy(PROXY_OBJECT, block);
    // Not marked as swapped here: the dispatcher does that when it exchanges the pair. The y of
    // -1.0 then becomes 1.0 for the character, which is ground.
    Points below({-1.0f});
    EXPECT_TRUE(DispatchCollisionPairByFirst(&blockProxy, &self, below.contacts));
    EXPECT_TRUE(Standing(m_character));
}
