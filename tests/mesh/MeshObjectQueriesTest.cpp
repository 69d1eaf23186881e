// CMeshObject's queries on real template geometry: node matrices after animating, the
// environment material names, the doll's refusal with its log line, and the statistics
// print of the debug console.
#include "MeshObjectFixture.h"

#include "files/MaterialList.h"
#include "render/MeshMaterial.h"
#include "scene/PhysicsDoll.h"

#include <gtest/gtest.h>

// Adds one thing to the base fixture: the global material list, which the environment material
// test fills, is reloaded before the base teardown runs. Without it the names "Wood" and "Snow"
// would still be there for later tests.
class MeshObjectQueriesTest : public MeshObjectFixture
{
protected:
    void TearDown() override
    {
        // Empties the list again (the test folder has no "Material.set").
        gMaterialList.Load();
        MeshObjectFixture::TearDown();
    }
};

TEST_F(MeshObjectQueriesTest, NodeMatricesAreTakenAfterAnimating)
{
    CMeshObject* object = MakeMesh(m_crane);
    object->renderMatrix = Matrix::IDENTITY;
    object->renderMatrix.m[3][0] = 100.0f;
    // The local matrix is in the object's space, so the render matrix's x of 100 does not show in
    // it: x is 1. The global one below includes the render matrix: 1 + 100 = 101, while z stays 3.
    const Matrix local = object->GetNullLocalPositionSlow("lufa");
    EXPECT_FLOAT_EQ(local.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(local.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(local.m[3][2], 3.0f);
    const Matrix global = object->GetNullPositionSlow("lufa");
    EXPECT_FLOAT_EQ(global.m[3][0], 101.0f);
    EXPECT_FLOAT_EQ(global.m[3][2], 3.0f);
    // A missing node: the identity, and so the render matrix itself.
    EXPECT_FLOAT_EQ(object->GetNullLocalPositionSlow("nothing").m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(object->GetNullPositionSlow("nothing").m[3][0], 100.0f);
    EXPECT_FLOAT_EQ(object->GetNullPositionSlow(nullptr).m[0][0], 1.0f);
}

TEST_F(MeshObjectQueriesTest, EnvironmentMaterialNamesComeFromTheMaterialList)
{
    // Loading first empties the list, so "Wood" gets index 0 and "Snow" index 1 whatever ran
    // before.
    gMaterialList.Load();
    gMaterialList.Add("Wood");
    gMaterialList.Add("Snow");
    CMeshObject* object = MakeMesh(m_plain);
    CMeshMaterial* material = m_plain->GetMeshData()->GetMaterials();
    struct Case
    {
        uint8_t index;
        const char* name;
    };
    const Case cases[] = {{1, "Snow"}, {0, "Wood"}, {255, "n/a"}, {2, "n/a"}, {200, "n/a"}};
    for (const Case& c : cases)
    {
        // The index is changed on the template's material while the object stays the same, so the
        // name has to be looked up on each call. An index with no entry (2, 200, 255) gives the
        // text "n/a"; an argument outside the mesh, 1 or -1 below, gives null instead.
        material->environmentMaterial = c.index;
        ASSERT_NE(object->GetEnvMaterialNameSlow(0), nullptr) << int(c.index);
        EXPECT_STREQ(object->GetEnvMaterialNameSlow(0), c.name) << int(c.index);
    }
    EXPECT_EQ(object->GetEnvMaterialNameSlow(1), nullptr);
    EXPECT_EQ(object->GetEnvMaterialNameSlow(-1), nullptr);
}

TEST_F(MeshObjectQueriesTest, CollisionKindsDecideObstaclesAndCollidingTriangles)
{
    CMeshObject* object = MakeMesh(m_plain);
    CMeshMaterial* material = m_plain->GetMeshData()->GetMaterials();
    for (const int32_t obstacle : {0, 1, 2, 3, 4, 5})
    {
        material->obstacle = obstacle;
        // Kinds 1, 2 and 4 collide; 0, 3 and 5 do not. Triangles 0 and 1 follow the material, and
        // indices outside the mesh answer false even for a colliding kind.
        const bool colliding = obstacle != 0 && obstacle != 3 && obstacle != 5;
        EXPECT_EQ(object->IsCollidingTriangleSlow(0), colliding) << obstacle;
        EXPECT_EQ(object->IsCollidingTriangleSlow(1), colliding) << obstacle;
        EXPECT_FALSE(object->IsCollidingTriangleSlow(2)) << obstacle;
        EXPECT_FALSE(object->IsCollidingTriangleSlow(-1)) << obstacle;
    }
    // The type is set on the template, not on the object, so it is kept here and put back at the
    // end. The checks in between are EXPECTs, which do not leave the test early.
    const int32_t savedType = m_plain->Collision_Type;
    for (const int32_t mode : {0, 1, 2})
    {
        object->Obstacle = mode;
        // Type 4 overrules the object's own Obstacle value, so all three modes answer false. With
        // type 11 the mode decides: 0 is no obstacle, 1 and 2 are.
        m_plain->Collision_Type = 4;
        EXPECT_FALSE(object->IsObstacle()) << mode;
        EXPECT_STREQ(object->GetCollisionTypeString(), "None");
        m_plain->Collision_Type = 11;
        EXPECT_EQ(object->IsObstacle(), mode != 0) << mode;
        EXPECT_STREQ(object->GetCollisionTypeString(), "Dynamic Capsule");
    }
    // Past the last name (where the name list closes) and below 0 there is no name.
    for (const int32_t kind : {12, 13, -1})
    {
        m_plain->Collision_Type = kind;
        EXPECT_STREQ(object->GetCollisionTypeString(), "") << kind;
    }
    m_plain->Collision_Type = savedType;
}

TEST_F(MeshObjectQueriesTest, PhysicsAnimationIsRefusedAndLoggedOnlyWithABody)
{
    CMeshObject* object = MakeMesh(m_plain);
    // The log is compared from this length on, so text written by the setup cannot satisfy or
    // spoil the searches.
    const size_t before = Log().size();
    EXPECT_FALSE(object->ActivatePhysicsAnimation(-1, -1, -1, nullptr));
    EXPECT_EQ(Log().substr(before).find("UseDoll"), std::string::npos);
    // With a doll in place the call is still refused, but now it leaves its line in the log.
    object->physicsDoll = new CPhysicsDoll(object);
    EXPECT_FALSE(object->ActivatePhysicsAnimation(-1, -1, -1, object));
    const std::string log = Log().substr(before);
    const size_t line = log.find("UseDoll:  = ");
    ASSERT_NE(line, std::string::npos) << log;
    // The search starts at the line found above, so a " sec." from an earlier message does not
    // count.
    EXPECT_NE(log.find(" sec.", line), std::string::npos);
    EXPECT_FALSE(object->IsUsingDoll());
    EXPECT_FALSE(object->SetDollGhostMode(true));
    EXPECT_FALSE(object->DeactivatePhysicsAnimation());
}

TEST_F(MeshObjectQueriesTest, DebugStringPrintsTheMeshStatistics)
{
    CMeshObject* object = MakeMesh(m_plain);
    const size_t before = Log().size();
    object->GetDebugString();
    const std::string log = Log().substr(before);
    // The search is case-sensitive, so "Shader count: " is not satisfied by the "Solid shader
    // count: " line.
    for (const char* line : {"Name: ", "Shader count: ", "Solid shader count: ",
                             "No static vertex buffer present. Animation buffer in use.",
                             "    Shader 00: ", "Max bones per shader: ", "Software skinning in use"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_LT(log.find("Shader count: "), log.find("Max bones per shader: "));
}
