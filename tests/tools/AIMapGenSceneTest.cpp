// The scene changes of an AI-map generation: a "Flat dynamic" mesh sharing an object set
// with a path stands at every flag (the mesh at the first, copies under a "Null" group at
// the others, each named after its flag's id) and comes back exactly; immovable meshes get
// bodies and wall paths walls with their indices for the run, and lose only what the run
// gave them.
#include "AIMapGenSceneFixture.h"

#include <cstring>

using namespace aimapgenscene;

namespace
{
// Compares bits, not values, so 0 and -0 differ. Restoring has to put back the very numbers saved,
// as a recomputed matrix could be off in the last digits.
bool SameMatrix(const Matrix& a, const Matrix& b)
{
    return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
}

std::string ForceIdName(const CBaseObject* flag)
{
    return "AIMapGenForceID=" + std::to_string(flag->GetID());
}

// A tolerance of 0.0001 allows for rounding in computed placements; w is not compared.
void ExpectNear(const Vector& a, const Vector& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}
} // namespace

class AIMapGenSceneTest : public AIMapGenSceneFixture
{
};

TEST_F(AIMapGenSceneTest, AFlatDynamicMeshStandsAtEveryFlagAndComesBackExactly)
{
    CMeshTemplate* lift = MeshTemplate("lift", kWalkFlatDynamic, kDynamicBBoxImmovable);
    struct Case
    {
        const char* name;
        bool looped;
        bool underParent;
    };
    // The second case closes the loop without gaining a copy, since four flags still give three.
    // Its turned parent makes the local matrix differ from the world one, so both have to be
    // restored.
    const Case cases[] = {{"open path at the root", false, false},
                          {"looped path, mesh under a turned parent", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBaseObject* parent = nullptr;
        if (c.underParent)
        {
            CBaseTemplate* null = m_templates->GetTemplate(m_templates->FindTemplateByName("Null"));
            parent = Place(null, "Holder", 1.5f, -2.0f, 0.25f, 17.0f);
        }
        CBaseObject* mesh = Place(lift, "Lift", 3.0f, 7.0f, 9.0f, 30.0f, parent);
        CPathObject* path = MakePath("Track", {{10, 0, 0}, {20, 1, 0}, {30, 2, 5}, {40, 3, 10}}, c.looped);
        ShareSet(c.looped ? "loop set" : "lift set", {mesh, path});
        // The third flag is turned: its copy takes the turn.
        CFlagObject* flags[4] = {path->GetFirstFlag(), nullptr, nullptr, nullptr};
        // Three steps from the first flag reach the fourth, so the walk does not wrap even on the
        // looped path.
        for (int32_t i = 1; i < 4; ++i)
            flags[i] = flags[i - 1]->GetNextFlag();
        flags[2]->SetRotation(0.0f, 90.0f, 0.0f);

        // Copies, not references: PrepareDynamicObjects moves the mesh, and the restored matrices
        // are checked against these.
        const Matrix world = mesh->renderMatrix;
        const Matrix local = mesh->locationMatrix;
        const int32_t objectsBefore = CountObjects();

        CAIMap& map = Map();
        map.PrepareDynamicObjects();
        ASSERT_EQ(map.DynamicObjectRecords.GetCount(), 1);
        EXPECT_EQ(map.DynamicObjectRecords[0].Path, path);
        EXPECT_EQ(ForceIdName(flags[0]), mesh->Name);
        // At the first flag, with its own turn.
        ExpectNear(mesh->renderMatrix[3], flags[0]->renderMatrix[3], "mesh position");
        // Rows 0 to 2 hold the axes and row 3 the position. The mesh keeps its own turn here,
        // unlike the copies below, which take all four rows from their flags.
        for (int32_t row = 0; row < 3; ++row)
            ExpectNear(mesh->renderMatrix[row], world[row], "mesh rotation");

        CBaseObject* group = map.DynamicObjectRecords[0].Group;
        ASSERT_NE(group, nullptr);
        EXPECT_STREQ(group->GetTemplate()->GetName(), "Null");
        EXPECT_EQ(group->belongsTo, m_manager->GetScene());
        // The mesh itself serves flag 0, so four flags need three copies, and the group counts
        // itself: 3 + 1 = 4. The count also keeps i within flags in the loop below.
        ASSERT_EQ(group->CountAllDowntree(), 4) << "the group and one copy per further flag";
        int32_t i = 1;
        for (CBaseObject* copy = group->objfirst; copy != nullptr; copy = copy->next, ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(ForceIdName(flags[i]), copy->Name);
            EXPECT_EQ(copy->GetTemplate(), lift);
            for (int32_t row = 0; row < 4; ++row)
                ExpectNear(copy->renderMatrix[row], flags[i]->renderMatrix[row], "copy placement");
        }

        map.RestoreDynamicObjects();
        EXPECT_EQ(map.DynamicObjectRecords.GetCount(), 0);
        EXPECT_STREQ(mesh->Name, "Lift");
        EXPECT_TRUE(SameMatrix(mesh->renderMatrix, world));
        EXPECT_TRUE(SameMatrix(mesh->locationMatrix, local));
        EXPECT_EQ(CountObjects(), objectsBefore);
        EXPECT_EQ(CountNullObjects(), c.underParent ? 1 : 0) << "only the test's own holder";

        // The next case reuses the names Lift and Track, so this one's objects go first. In the
        // second case the mesh hangs under the holder, so the holder is deleted in its place.
        m_manager->DeleteObject(path);
        m_manager->DeleteObject(parent ? parent : mesh);
    }
}

// The meshes that must be left alone miss a single condition each: Alone is in no set, NotDynamic
// has another walkable value, NotImmovable another collision type, and Optimised has Optimized set
// to 2.
TEST_F(AIMapGenSceneTest, OnlyImmovableFlatDynamicMeshesInASetWithAPathArePrepared)
{
    CMeshTemplate* flatDynamic = MeshTemplate("flatdyn", kWalkFlatDynamic, kDynamicFaceImmovable);
    CMeshTemplate* flat = MeshTemplate("flat", kWalkFlat, kDynamicBBoxImmovable);
    CMeshTemplate* movable = MeshTemplate("movable", kWalkFlatDynamic, kStaticBBox);
    CPathObject* path = MakePath("Route", {{0, 0, 0}, {10, 0, 0}});
    CPathObject* bare = MakePath("Bare", {});

    CBaseObject* taken = Place(flatDynamic, "Taken", 1, 0, 0);
    CBaseObject* alone = Place(flatDynamic, "Alone", 2, 0, 0);
    CBaseObject* notDynamic = Place(flat, "NotDynamic", 3, 0, 0);
    CBaseObject* notImmovable = Place(movable, "NotImmovable", 4, 0, 0);
    CBaseObject* optimised = Place(flatDynamic, "Optimised", 5, 0, 0);
    optimised->Optimized = 2;
    CBaseObject* noFlags = Place(flatDynamic, "NoFlags", 6, 0, 0);
    ShareSet("route set", {path, taken, notDynamic, notImmovable, optimised});
    ShareSet("bare set", {bare, noFlags});
    // A second set with a path does not give a second record.
    ShareSet("second set", {MakePath("Other", {{50, 0, 0}}), taken});

    // NoFlags gets a record although there is no flag to stand at, so its matrix is kept to show
    // that it was not moved.
    const Matrix noFlagsWorld = noFlags->renderMatrix;
    const int32_t objectsBefore = CountObjects();
    CAIMap& map = Map();
    map.PrepareDynamicObjects();
    // Taken is in two sets with a path and still gives one record; the other belongs to NoFlags.
    // The ASSERT guards the indexing below.
    ASSERT_EQ(map.DynamicObjectRecords.GetCount(), 2);
    EXPECT_EQ(map.DynamicObjectRecords[0].Mesh, taken);
    EXPECT_EQ(map.DynamicObjectRecords[1].Mesh, noFlags);
    EXPECT_EQ(map.DynamicObjectRecords[1].Path, bare);
    // A path without flags: the group is made, the mesh neither moved nor renamed.
    EXPECT_NE(map.DynamicObjectRecords[1].Group, nullptr);
    EXPECT_TRUE(SameMatrix(noFlags->renderMatrix, noFlagsWorld));
    EXPECT_STREQ(noFlags->Name, "NoFlags");
    for (CBaseObject* untouched : {alone, notDynamic, notImmovable, optimised})
        EXPECT_EQ(std::string(untouched->Name).find("AIMapGenForceID="), std::string::npos)
            << untouched->Name;

    // The group made for the flagless path must go as well, or the object count would stay one too
    // high.
    map.RestoreDynamicObjects();
    EXPECT_EQ(CountObjects(), objectsBefore);
    EXPECT_EQ(CountNullObjects(), 0);
    EXPECT_STREQ(taken->Name, "Taken");
}

// Wall indices count wall paths alone, in the order the paths were made: Road lies between WallA
// and WallB, yet WallB gets 1, not 2.
TEST_F(AIMapGenSceneTest, WallPathsGetIndicesWallsAndZeroStateBytesInWalkOrder)
{
    CPathObject* first = MakePath("WallA", {{0, 0, 0}, {10, 0, 0}}, false, true);
    CPathObject* plain = MakePath("Road", {{0, 0, 5}, {10, 0, 5}});
    CPathObject* second = MakePath("WallB", {{0, 0, 9}, {10, 0, 9}}, false, true);
    // A path that is a wall by itself but not by its template is no wall path.
    CPathObject* halfWall = MakePath("HalfWall", {{0, 0, 20}});
    halfWall->Wall_path = 1;

    CAIMap& map = Map();
    // Five leftover bytes of 7 show that the list is rebuilt: two wall paths must give exactly two
    // zeros, whatever was there before.
    map.WallPathStates.assign(5, 7);
    map.AddTemporaryPhysics();
    EXPECT_EQ(map.WallPathStates, std::vector<uint8_t>({0, 0}));
    ASSERT_EQ(map.WallPaths.GetCount(), 2);
    EXPECT_EQ(map.WallPaths[0], first);
    EXPECT_EQ(map.WallPaths[1], second);
    EXPECT_EQ(first->wallIndex, 0);
    EXPECT_EQ(second->wallIndex, 1);
    EXPECT_EQ(plain->wallIndex, -1);
    EXPECT_EQ(halfWall->wallIndex, -1);
    EXPECT_TRUE(first->HasTemporaryWall());
    EXPECT_TRUE(second->HasTemporaryWall());
    EXPECT_FALSE(plain->HasTemporaryWall());

    map.RemoveTemporaryPhysics();
    EXPECT_EQ(map.WallPaths.GetCount(), 0);
    EXPECT_FALSE(first->HasTemporaryWall());
    EXPECT_FALSE(second->HasTemporaryWall());
    EXPECT_EQ(map.WallPathStates.size(), 2u) << "the states belong to the map";

    // Without wall paths the states are emptied.
    m_manager->DeleteObject(first);
    m_manager->DeleteObject(second);
    // Road and HalfWall are still in the scene, so the empty result also shows that neither of
    // them counts as a wall path.
    map.AddTemporaryPhysics();
    EXPECT_TRUE(map.WallPathStates.empty());
    map.RemoveTemporaryPhysics();
}

// Of the five meshes, Crate alone gets a temporary body: Merged is marked Optimized, Door is a
// blockade, Floor is not immovable and Owned already has a body.
TEST_F(AIMapGenSceneTest, ImmovableMeshesCollideDuringTheRunAndKeepTheirOwnBodies)
{
    CMeshTemplate* immovable = MeshTemplate("crate", kWalkNone, kDynamicBBoxImmovable);
    CMeshTemplate* blockade = MeshTemplate("door", kWalkNone, kDynamicFaceImmovable);
    blockade->AIPath_DynamicBlockade = 1;
    CMeshTemplate* fixed = MeshTemplate("floor", kWalkFlat, kStaticFace);
    CBaseObject* crate = Place(immovable, "Crate", 0, 0, 0);
    CBaseObject* optimised = Place(immovable, "Merged", 5, 0, 0);
    optimised->Optimized = 2;
    CBaseObject* door = Place(blockade, "Door", 10, 0, 0);
    CBaseObject* floor = Place(fixed, "Floor", 20, 0, 0);
    // This one had its body before the run.
    CBaseObject* owned = Place(immovable, "Owned", 30, 0, 0);
    owned->CreatePhysics(false);
    CPhysicsDoll* ownBody = owned->physicsDoll;
    // Without this check a null ownBody would let the last comparison pass with no body at all.
    ASSERT_NE(ownBody, nullptr);

    CAIMap& map = Map();
    map.AddTemporaryPhysics();
    EXPECT_NE(crate->physicsDoll, nullptr);
    EXPECT_EQ(optimised->physicsDoll, nullptr);
    EXPECT_EQ(door->physicsDoll, nullptr);
    EXPECT_EQ(floor->physicsDoll, nullptr);
    // The list holds the mesh whose body the run made. Owned is absent from it, and its body is
    // still there after the removal.
    ASSERT_EQ(map.ImmovableMeshes.GetCount(), 1);
    EXPECT_EQ(map.ImmovableMeshes[0], crate);

    map.RemoveTemporaryPhysics();
    EXPECT_EQ(map.ImmovableMeshes.GetCount(), 0);
    EXPECT_EQ(crate->physicsDoll, nullptr);
    EXPECT_EQ(owned->physicsDoll, ownBody);
}
