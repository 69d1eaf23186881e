// The physics body of mesh objects: the inert body's fixed answers, the body kinds made for
// each collision kind, the classes that get none, the flags taken from the template, the
// body's life with the game phases, and a replaced body that reports itself active.
#include "MeshObjectFixture.h"

#include "scene/PhysicsDoll.h"

#include <vector>

namespace physicsdolltest
{
// One CreateBody request with its three arguments as they came in, so a test can check both their
// values and how many requests were made.
struct CreateCall
{
    int32_t kind;
    int32_t value;
    int32_t value2;
};

// Records what the mesh object asks of its body and answers active when told.
class RecordingDoll : public CPhysicsDoll
{
public:
    using CPhysicsDoll::CPhysicsDoll;
    // Both activity answers come from the one flag, so they can't disagree: active goes with a
    // count of 1, inactive with 0.
    bool IsActive() const override { return reportActive; }
    int32_t GetActiveBodiesCount() const override { return reportActive ? 1 : 0; }
    // Only notes the request and builds nothing, so the number of entries in calls is the number
    // of times the object asked.
    void CreateBody(int32_t kind, int32_t value, int32_t value2) override
    {
        calls.push_back({kind, value, value2});
    }
    // Static because the mesh object creates its body inside CreatePhysics: the test holds no
    // pointer to it beforehand, so the answer has to be set for the class as a whole.
    static inline bool reportActive = false;
    std::vector<CreateCall> calls;
};

// Has the signature of CPhysicsDoll::Factory, so its address can stand in for the normal factory.
CPhysicsDoll* MakeRecordingDoll(CMeshObject* owner)
{
    return new RecordingDoll(owner);
}

// Installs the recording body for as long as it lives.
class RecordingFactoryScope
{
public:
    explicit RecordingFactoryScope(bool active)
    {
        // The old factory has to be read before the next line overwrites it, or the destructor
        // would have nothing to put back.
        m_saved = CPhysicsDoll::factory;
        CPhysicsDoll::factory = &MakeRecordingDoll;
        RecordingDoll::reportActive = active;
    }
    ~RecordingFactoryScope()
    {
        CPhysicsDoll::factory = m_saved;
        // The flag outlives the scope, so it is cleared here; otherwise an active answer would
        // carry over into later tests.
        RecordingDoll::reportActive = false;
    }
    // A copy would run the destructor a second time and put the factory back while the other scope
    // still needs it.
    RecordingFactoryScope(const RecordingFactoryScope&) = delete;
    RecordingFactoryScope& operator=(const RecordingFactoryScope&) = delete;

private:
    CPhysicsDoll::Factory m_saved;
};
} // namespace physicsdolltest

using namespace physicsdolltest;

class PhysicsDollTest : public MeshObjectFixture
{
};

TEST_F(PhysicsDollTest, TheInertBodyAnswersItsFixedValues)
{
    // Declared before the body, so it is destroyed after it and the owner pointer stays valid
    // throughout.
    CMeshObject owner;
    CPhysicsDoll doll(&owner);
    EXPECT_EQ(doll.owner, &owner);
    EXPECT_EQ(doll.flags, 0u);
    EXPECT_EQ(doll.active, 0);
    EXPECT_FALSE(doll.IsActive());
    EXPECT_EQ(doll.GetActiveBodiesCount(), 0);
    EXPECT_EQ(doll.GetPoseSource(), nullptr);
    EXPECT_FLOAT_EQ(doll.GetMass(), 1.0f);
    EXPECT_FALSE(doll.StartRagdoll(2, 1.0f, 2.0f, 3.0f, 0));
    EXPECT_FALSE(doll.IsTouchingGround());
    // Pushes and placements change none of the answers.
    doll.ApplyImpulse(CVector3(1, 2, 3));
    doll.AddForce(CVector3(4, 5, 6));
    doll.SetVelocity(7, 8, 9);
    doll.SetPosition(1, 1, 1);
    doll.SetLocation(CVector3(1, 2, 3), CVector3(0, 90, 0), true);
    doll.Wake();
    doll.Enable(1);
    for (const CVector3& v : {doll.GetVelocity(), doll.GetPosition()})
    {
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    EXPECT_FLOAT_EQ(doll.GetMass(), 1.0f);
    EXPECT_FALSE(doll.IsActive());
}

TEST_F(PhysicsDollTest, CollisionKindsChooseTheBodyKind)
{
    // Must be in place before any CreatePhysics call, since that is where the body gets made.
    RecordingFactoryScope scope(false);
    // Collision_Type -> body kind; 0 for none.
    const int32_t kinds[12] = {2, 0, 0, 0, 0, 3, 4, 12, 5, 6, 7, 8};
    for (int32_t collision = 0; collision < 12; ++collision)
    {
        EXPECT_EQ(PhysicsBodyKindOfCollisionType(collision), kinds[collision]) << collision;
        // The template is shared by all rounds, so its collision type is set anew before each mesh
        // is made. Type 7, for example, must give a body of kind 12, while types 1 to 4 give none.
        m_plain->Collision_Type = collision;
        CMeshObject* object = MakeMesh(m_plain);
        object->CreatePhysics(true);
        if (kinds[collision] == 0)
        {
            EXPECT_EQ(object->physicsDoll, nullptr) << collision;
            continue;
        }
        // The cast gives null both for a missing body and for one of another class, so the check
        // below covers both.
        auto* doll = dynamic_cast<RecordingDoll*>(object->physicsDoll);
        ASSERT_NE(doll, nullptr) << collision;
        EXPECT_EQ(doll->owner, object);
        ASSERT_EQ(doll->calls.size(), 1u);
        EXPECT_EQ(doll->calls[0].kind, kinds[collision]);
        EXPECT_EQ(doll->calls[0].value, 1);
        EXPECT_EQ(doll->calls[0].value2, 1);
        // A second request keeps the body it has.
        object->CreatePhysics(false);
        // Same pointer and still one recorded call: the second request neither replaces the body
        // nor sets it up again, even with a different argument.
        EXPECT_EQ(object->physicsDoll, doll);
        EXPECT_EQ(doll->calls.size(), 1u);
    }
}

TEST_F(PhysicsDollTest, NoPhysicsAndCutsceneOnlyClassesGetNoBody)
{
    // Type 0 gives body kind 2 by itself, so a missing body below can only come from the class
    // words.
    m_plain->Collision_Type = 0;
    const struct
    {
        const char* classWords;
        bool body;
    } cases[] = {{"NoPhysics", false}, {"CutsceneOnly", false}, {"Crate", true}, {"Crate NoPhysics", false}};
    for (const auto& c : cases)
    {
        CMeshObject* object = MakeMesh(m_plain);
        // The class has to be set before CreatePhysics, which decides on the body. One excluding
        // word among several is enough, as "Crate NoPhysics" shows.
        object->ModifyClass(c.classWords);
        object->CreatePhysics(false);
        EXPECT_EQ(object->physicsDoll != nullptr, c.body) << c.classWords;
    }
}

TEST_F(PhysicsDollTest, TheTemplateSetsThePushAndMaterialFlags)
{
    m_plain->Collision_Type = 0;
    CMeshMaterial* material = m_plain->GetMeshData()->GetMaterials();
    ASSERT_NE(material, nullptr);
    struct Case
    {
        int32_t playerCanPush;
        int32_t obstacle;
        uint8_t kind;
        uint32_t flags;
    };
    // Pushable adds 0x8. Obstacle values 0, 2, 4 and 5 add 0x20 here, but only with material kinds
    // 1, 2, 4 or 5: row three has push 1, obstacle 0, kind 1 and gives 0x8 + 0x20 = 0x28. Obstacle
    // 1 or 3, or kind 0, 3 or 6, leaves 0x20 out.
    const Case cases[] = {
        {1, 1, 1, 0x8},  {0, 1, 1, 0x0}, {1, 0, 1, 0x28}, {0, 2, 2, 0x20}, {0, 4, 5, 0x20},
        {0, 5, 4, 0x20}, {0, 3, 1, 0x0}, {0, 0, 0, 0x0},  {0, 0, 3, 0x0},  {0, 0, 6, 0x0},
    };
    for (const Case& c : cases)
    {
        m_plain->Player_can_push = c.playerCanPush;
        material->obstacle = c.obstacle;
        // This field carries a kind from 0 to 6 here, not just on or off.
        material->enabled = c.kind;
        CMeshObject* object = MakeMesh(m_plain);
        object->CreatePhysics(false);
        ASSERT_NE(object->physicsDoll, nullptr);
        EXPECT_EQ(object->physicsDoll->flags, c.flags)
            << c.playerCanPush << " " << c.obstacle << " " << int(c.kind);
    }
}

TEST_F(PhysicsDollTest, TheBodyLivesFromTheGameStartToTheGameStop)
{
    m_plain->Collision_Type = 8;
    CMeshObject* object = MakeMesh(m_plain);
    const CGameTime now;
    // Starting with 0 as the second argument makes no body yet; the call with 1 does.
    object->GameStart(now, 0, false);
    EXPECT_EQ(object->physicsDoll, nullptr);
    object->GameStart(now, 1, false);
    ASSERT_NE(object->physicsDoll, nullptr);
    // The inert body is never active, and neither is the object.
    EXPECT_FALSE(object->IsPhysicsActive());
    EXPECT_EQ(object->GetActivePhysicsBodiesCount(), 0);
    object->GameStop();
    // The pointer is cleared as well, so the activity query that follows has to cope with an
    // object that has no body.
    EXPECT_EQ(object->physicsDoll, nullptr);
    EXPECT_FALSE(object->IsPhysicsActive());
}

TEST_F(PhysicsDollTest, AReplacedBodyReportsItselfActiveThroughTheObject)
{
    m_plain->Collision_Type = 0;
    {
        RecordingFactoryScope scope(true);
        CMeshObject* object = MakeMesh(m_plain);
        object->CreatePhysics(false);
        ASSERT_NE(dynamic_cast<RecordingDoll*>(object->physicsDoll), nullptr);
        EXPECT_TRUE(object->IsPhysicsActive());
        EXPECT_EQ(object->GetActivePhysicsBodiesCount(), 1);
    }
    // The scope put the inert body back.
    CMeshObject* later = MakeMesh(m_plain);
    later->CreatePhysics(false);
    // Checked first because the cast below also gives null for a null pointer; only together do
    // they prove that a body of another class was made.
    ASSERT_NE(later->physicsDoll, nullptr);
    EXPECT_EQ(dynamic_cast<RecordingDoll*>(later->physicsDoll), nullptr);
    EXPECT_FALSE(later->IsPhysicsActive());
}

TEST_F(PhysicsDollTest, AnActiveBodyTakesTheSkeletonThroughTheMixer)
{
    m_plain->Collision_Type = 0;
    // Each round has its own scope, so the factory is restored and the flag cleared before the
    // next one starts.
    for (const bool active : {false, true})
    {
        RecordingFactoryScope scope(active);
        CMeshObject* object = MakeMesh(m_plain);
        object->CreatePhysics(false);
        ASSERT_NE(object->physicsDoll, nullptr) << active;
        // Only an active body makes the mixer for its physics animation on "root".
        EXPECT_EQ(object->GetAnimationMixer() != nullptr, active) << active;
        EXPECT_EQ(object->IsUsingDoll(), active) << active;
    }
}
