// Objects mounted on the bones of a mesh object: refusals, moving between bones, the three
// ways of following a bone, the transform queries, counted trackers, destruction, and the
// savegame round trip with its damaged and stale records. The owner's pose is set in the
// shared node-matrix array, as the animate step leaves it.
#include "MeshObjectFixture.h"

#include "mesh/MeshObject.h"
#include "mesh/MountTable.h"

namespace mounttabletest
{
using meshobjectfixture::Translation;

// Nodes of the "arm" template: Root, arm under Root, hand under arm, tip under hand.
enum Node : int32_t
{
    ROOT = 0,
    ARM = 1,
    HAND = 2,
    TIP = 3,
};

// A quarter turn about y: x goes to -z.
Matrix QuarterTurn()
{
    Matrix m = Matrix::IDENTITY;
    m.Set(0, CVector3(0.0f, 0.0f, -1.0f), 0.0f);
    m.Set(2, CVector3(1.0f, 0.0f, 0.0f), 0.0f);
    return m;
}

// a x b as rows: a point goes through a first, then b.
Matrix Product(const Matrix& a, const Matrix& b)
{
    Matrix out;
    out.Mult(b, a);
    return out;
}

void ExpectMatrixNear(const Matrix& actual, const Matrix& expected)
{
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], 1e-4f)
                << "row " << row << " column " << column;
}

std::string Int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A mesh object that will not be mounted.
class RefusingMesh : public CMeshObject
{
public:
    bool SetMountTarget(CBaseObject*) override { return false; }
};

// A mesh object that, when moved, takes another object off its owner.
class UnmountingMesh : public CMeshObject
{
public:
    void SetGlobalLocation(const Matrix& world) override
    {
        CMeshObject::SetGlobalLocation(world);
        if (victim && mountTarget)
            mountTarget->UnmountFromHierarchy(victim, -1);
        ++moves;
    }
    CBaseObject* victim = nullptr;
    int32_t moves = 0;
};
} // namespace mounttabletest

// The tests stay inside the namespace: in a unity build a using-directive would meet
// other files' helpers of the same names.
namespace mounttabletest
{

class MountTableTest : public MeshObjectFixture
{
protected:
    void SetUp() override
    {
        MeshObjectFixture::SetUp();
        m_arm = AddChainTemplate(70, "arm_int");
        m_owner = MakeMesh(m_arm);
        m_owner->SetPosition(10.0f, 0.0f, 0.0f);
        m_lamp = MakeMesh(m_plain);
        m_lamp->SetPosition(1.0f, 2.0f, 3.0f);
    }

    void TearDown() override
    {
        for (Matrix& matrix : gNodeGlobalMatrices)
            matrix = Matrix::IDENTITY;
        MeshObjectFixture::TearDown();
    }

    // Root, arm, hand and tip, each under the one before.
    CMeshTemplate* AddChainTemplate(int32_t id, const char* name)
    {
        const std::string path = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            meshobjectfixture::BuildGeometry(
                source, {{"Root", {0, 0, 0}}, {"arm", {0, 0, 0}}, {"hand", {0, 0, 5}}, {"tip", {0, 0, 1}}});
            CMeshNode* nodes = source.GetNodes();
            for (int32_t node = ARM; node <= TIP; ++node)
            {
                nodes[node].parentIndex = uint8_t(node - 1);
                nodes[node - 1].childCount = 1;
            }
            nodes[TIP].childCount = 0;
            EXPECT_TRUE(source.WriteXBN(path.c_str()));
        }
        auto made = std::make_unique<meshobjectfixture::ObjectMakingTemplate>(id, name, nullptr);
        made->SetDefaults();
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(path.c_str()));
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    // The pose the animate step would leave, taken by the owner's entries.
    void Pose(CMeshObject* owner, std::initializer_list<std::pair<int32_t, Matrix>> bones)
    {
        for (const auto& [node, matrix] : bones)
            gNodeGlobalMatrices[node] = matrix;
        owner->UpdateHierarchyMounts();
    }

    CBoneMount* Entry(CMeshObject* owner, int32_t bone)
    {
        int32_t position = -1;
        CMountTable* table = owner->GetMountTable();
        return table ? table->FindMountedObject(nullptr, bone, position) : nullptr;
    }

    std::string FilePath() const { return (m_root / "mounts.chunks").string(); }

    void Save(CMeshObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
    }

    // Reads the file into a fresh object as a savegame does: ids become pointers (and the
    // mounted objects' records, given by linked, name the new owner), then the after-load
    // step runs.
    CMeshObject* Load(std::initializer_list<CBaseObject*> linked = {})
    {
        CMeshObject* loaded = MakeMesh(m_arm);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        loaded->Serialize(1);
        gChunkSaver.Close();
        for (const ChunkFixup& fixup : gChunkSaver.GetFixups())
        {
            CBaseObject* target = fixup.id == -1 ? nullptr : gObjectManager->FindObjectByID(fixup.id);
            if (fixup.kind == FIXUP_OBJECT_POINTER)
                *static_cast<CBaseObject**>(fixup.destination) = target;
        }
        gChunkSaver.ReleaseLoadState();
        for (CBaseObject* object : linked)
            object->mountTarget = loaded;
        loaded->RestoreAfterLoad();
        return loaded;
    }

    CMeshTemplate* m_arm = nullptr;
    CMeshObject* m_owner = nullptr;
    CMeshObject* m_lamp = nullptr;
};

// --- Mounting and refusals ------------------------------------------------------------------

TEST_F(MountTableTest, AChildOfAThirdObjectIsRefusedAndAChildOfTheOwnerIsAccepted)
{
    CMeshObject* shelf = MakeMesh(m_plain);
    CMeshObject* held = MakeMesh(m_plain, shelf);
    EXPECT_EQ(m_owner->MountToHierarchy(held, "hand", 0, nullptr), -1);
    EXPECT_NE(Log().find(std::string(m_owner->Name) + ":Can't mount " + held->Name +
                         " to hierarchy (object is parented)."),
              std::string::npos);
    EXPECT_EQ(held->mountTarget, nullptr);
    EXPECT_EQ(Entry(m_owner, HAND), nullptr);

    CMeshObject* child = MakeMesh(m_plain, m_owner);
    EXPECT_EQ(m_owner->MountToHierarchy(child, "hand", 0, nullptr), HAND);
    EXPECT_EQ(child->mountTarget, m_owner);
    // Mounted objects keep their place in the tree.
    EXPECT_EQ(child->belongsTo, m_owner);
}

TEST_F(MountTableTest, ABadBoneNameOrARefusingObjectIsLoggedAndLeftUnmounted)
{
    EXPECT_EQ(m_owner->MountToHierarchy(m_lamp, "elbow", 0, nullptr), -1);
    EXPECT_NE(Log().find(":Can't mount " + std::string(m_lamp->Name) + " to hierarchy (bad bone name)."),
              std::string::npos);
    EXPECT_EQ(m_lamp->mountTarget, nullptr);
    EXPECT_TRUE(m_owner->GetMountTable()->entries.empty());

    auto* refusing = new RefusingMesh();
    refusing->MakeDefaultName(m_plain);
    gObjectManager->rootObject->AddChild(refusing);
    EXPECT_EQ(m_owner->MountToHierarchy(refusing, "hand", 0, nullptr), -1);
    EXPECT_NE(
        Log().find(":Can't mount " + std::string(refusing->Name) + " to hierarchy (object refuse to do it)."),
        std::string::npos);
    EXPECT_EQ(m_owner->MountToHierarchy(nullptr, "hand", 0, nullptr), -1);
    EXPECT_TRUE(m_owner->GetMountTable()->entries.empty());
}

TEST_F(MountTableTest, MountingOnAnotherBoneMovesTheObjectAndDropsTheEmptiedEntry)
{
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "tip", 0, nullptr), TIP);
    EXPECT_EQ(Entry(m_owner, HAND), nullptr);
    ASSERT_NE(Entry(m_owner, TIP), nullptr);
    EXPECT_EQ(Entry(m_owner, TIP)->mounted.size(), 1u);
    EXPECT_EQ(m_lamp->mountTarget, m_owner);

    // An entry with a use count outlives its last object.
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("arm", 0), ARM);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "arm", 0, nullptr), ARM);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    EXPECT_EQ(Entry(m_owner, TIP), nullptr);
    ASSERT_NE(Entry(m_owner, ARM), nullptr);
    EXPECT_TRUE(Entry(m_owner, ARM)->mounted.empty());

    // Another owner takes the object off this one.
    CMeshObject* other = MakeMesh(m_arm);
    ASSERT_EQ(other->MountToHierarchy(m_lamp, "tip", 0, nullptr), TIP);
    EXPECT_EQ(Entry(m_owner, HAND), nullptr);
    EXPECT_EQ(m_lamp->mountTarget, other);
}

TEST_F(MountTableTest, UnmountAndReleaseKeepEntriesWhileTheyHoldUsesOrObjects)
{
    EXPECT_FALSE(m_owner->UnmountFromHierarchy(m_lamp, -1));
    EXPECT_FALSE(m_owner->ReleaseHierarchyMountPoint(HAND));
    EXPECT_EQ(m_owner->AddHierarchyMountPoint("wrist", 0), -1);
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("hand", 0), HAND);
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("hand", 0), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    EXPECT_EQ(Entry(m_owner, HAND)->UseCount, 2);

    EXPECT_FALSE(m_owner->UnmountFromHierarchy(m_lamp, TIP));
    EXPECT_EQ(m_lamp->mountTarget, m_owner);
    EXPECT_TRUE(m_owner->ReleaseHierarchyMountPoint(HAND));
    EXPECT_TRUE(m_owner->ReleaseHierarchyMountPoint(HAND));
    EXPECT_FALSE(m_owner->ReleaseHierarchyMountPoint(HAND));
    ASSERT_NE(Entry(m_owner, HAND), nullptr);
    EXPECT_TRUE(m_owner->UnmountFromHierarchy(m_lamp, HAND));
    EXPECT_EQ(m_lamp->mountTarget, nullptr);
    EXPECT_EQ(Entry(m_owner, HAND), nullptr);
    EXPECT_FALSE(m_owner->ReleaseHierarchyMountPoint(-1));
}

TEST_F(MountTableTest, DeletingEitherSideLeavesNoStaleReference)
{
    CMeshObject* torch = MakeMesh(m_plain);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "hand", 0, nullptr), HAND);
    gObjectManager->DeleteObject(m_lamp);
    ASSERT_NE(Entry(m_owner, HAND), nullptr);
    ASSERT_EQ(Entry(m_owner, HAND)->mounted.size(), 1u);
    EXPECT_EQ(Entry(m_owner, HAND)->mounted[0].object, torch);

    gObjectManager->DeleteObject(m_owner);
    EXPECT_EQ(torch->mountTarget, nullptr);
}

// --- Following the bone -----------------------------------------------------------------------

TEST_F(MountTableTest, AnObjectThatChangesTheTableWhileMovedEndsTheWalkSafely)
{
    auto* mover = new UnmountingMesh();
    mover->MakeDefaultName(m_plain);
    gObjectManager->rootObject->AddChild(mover);
    CMeshObject* torch = MakeMesh(m_plain);
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "arm", 0, &Matrix::IDENTITY), ARM);
    ASSERT_EQ(m_owner->MountToHierarchy(mover, "hand", 0, &Matrix::IDENTITY), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, &Matrix::IDENTITY), HAND);
    // Moving the torch's entry away while the hand's entry is walked.
    mover->victim = torch;
    Pose(m_owner, {{HAND, Translation({0.0f, 0.0f, 5.0f})}});
    m_owner->AlignChildObjectsToMountPositions();
    EXPECT_EQ(mover->moves, 1);
    EXPECT_EQ(Entry(m_owner, ARM), nullptr);
    EXPECT_EQ(torch->mountTarget, nullptr);
    // The mover now takes itself off: the lamp after it follows on the next walk.
    mover->victim = mover;
    m_owner->AlignChildObjectsToMountPositions();
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(m_lamp->renderMatrix, Translation({10.0f, 0.0f, 5.0f}));
    ASSERT_NE(Entry(m_owner, HAND), nullptr);
    EXPECT_EQ(Entry(m_owner, HAND)->mounted.size(), 1u);
}

TEST_F(MountTableTest, KeepingThePlacementDoesNotMoveTheObjectAndWithoutItTheObjectJumps)
{
    m_lamp->SetGlobalLocation(Product(QuarterTurn(), Translation({1.0f, 2.0f, 3.0f})));
    const Matrix before = m_lamp->renderMatrix;
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("hand", 0), HAND);
    Pose(m_owner, {{HAND, Product(QuarterTurn(), Translation({0.0f, 1.0f, 5.0f}))}});
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", MOUNT_KEEP_WORLD_PLACEMENT, nullptr), HAND);
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(m_lamp->renderMatrix, before);

    // The object follows: the owner moves by 5 along x, the hand by 1 along y.
    m_owner->SetPosition(15.0f, 0.0f, 0.0f);
    Pose(m_owner, {{HAND, Product(QuarterTurn(), Translation({0.0f, 2.0f, 5.0f}))}});
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(m_lamp->renderMatrix, Product(QuarterTurn(), Translation({6.0f, 3.0f, 3.0f})));

    // Without the flag and without an offset the world matrix becomes the offset.
    CMeshObject* torch = MakeMesh(m_plain);
    torch->SetGlobalLocation(Translation({1.0f, 0.0f, 0.0f}));
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "hand", 0, nullptr), HAND);
    m_owner->AlignChildObjectsToMountPositions();
    const Matrix bone =
        Product(Product(QuarterTurn(), Translation({0.0f, 2.0f, 5.0f})), m_owner->renderMatrix);
    ExpectMatrixNear(torch->renderMatrix, Product(Translation({1.0f, 0.0f, 0.0f}), bone));

    // A given offset is kept as it is.
    const Matrix offset = Translation({0.0f, 0.0f, 2.0f});
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "tip", 0, &offset), TIP);
    Pose(m_owner, {{TIP, Translation({0.0f, 0.0f, 6.0f})}});
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(torch->renderMatrix, Translation({15.0f, 0.0f, 8.0f}));

    // Switched off, nothing moves.
    m_owner->GetMountTable()->AlignEnabled = false;
    Pose(m_owner, {{TIP, Translation({0.0f, 0.0f, 9.0f})}});
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(torch->renderMatrix, Translation({15.0f, 0.0f, 8.0f}));
}

TEST_F(MountTableTest, AimingFollowsTheBoneFromItsGrandparentOrFromTheOwner)
{
    // The hand's grandparent is Root; the arm has none, so it aims from the owner's position.
    CMeshObject* torch = MakeMesh(m_plain);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", MOUNT_AIM_ALONG_BONE, &Matrix::IDENTITY), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "arm", MOUNT_AIM_ALONG_BONE, &Matrix::IDENTITY), ARM);
    EXPECT_EQ(Entry(m_owner, HAND)->TrackNode, ROOT);
    EXPECT_EQ(Entry(m_owner, ARM)->TrackNode, CMountTable::kNoTrackNode);
    // The bones' own rotations play no part.
    Pose(m_owner, {{ROOT, Translation({0.0f, 0.0f, 1.0f})},
                   {HAND, Product(QuarterTurn(), Translation({0.0f, 0.0f, 5.0f}))},
                   {ARM, Product(QuarterTurn(), Translation({10.0f, 0.0f, 3.0f}))}});
    m_owner->AlignChildObjectsToMountPositions();

    // Along +z with up y: X = z x y = -x, Z = z x X = -y.
    Matrix aimed = Matrix::IDENTITY;
    aimed.Set(0, CVector3(0.0f, -1.0f, 0.0f), 0.0f);
    aimed.Set(1, CVector3(-1.0f, 0.0f, 0.0f), 0.0f);
    aimed.Set(2, CVector3(0.0f, 0.0f, 1.0f), 0.0f);
    aimed.Set(3, CVector3(10.0f, 0.0f, 5.0f), 1.0f);
    ExpectMatrixNear(m_lamp->renderMatrix, aimed);
    aimed.Set(3, CVector3(20.0f, 0.0f, 3.0f), 1.0f);
    ExpectMatrixNear(torch->renderMatrix, aimed);

    // Straight up, the up vector becomes x: X = y x x = -z, Z = y x X = -x.
    Pose(m_owner, {{HAND, Translation({0.0f, 4.0f, 1.0f})}});
    m_owner->AlignChildObjectsToMountPositions();
    Matrix upright = Matrix::IDENTITY;
    upright.Set(0, CVector3(-1.0f, 0.0f, 0.0f), 0.0f);
    upright.Set(1, CVector3(0.0f, 0.0f, -1.0f), 0.0f);
    upright.Set(2, CVector3(0.0f, 1.0f, 0.0f), 0.0f);
    upright.Set(3, CVector3(10.0f, 4.0f, 1.0f), 1.0f);
    ExpectMatrixNear(m_lamp->renderMatrix, upright);
}

TEST_F(MountTableTest, PositionOnlyKeepsTheWorldRotation)
{
    m_lamp->SetGlobalLocation(Product(QuarterTurn(), Translation({1.0f, 2.0f, 3.0f})));
    const Matrix offset = Translation({0.0f, 1.0f, 0.0f});
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "tip", MOUNT_POSITION_ONLY, &offset), TIP);
    Pose(m_owner, {{TIP, Product(QuarterTurn(), Translation({0.0f, 0.0f, 6.0f}))}});
    m_owner->AlignChildObjectsToMountPositions();
    ExpectMatrixNear(m_lamp->renderMatrix, Product(QuarterTurn(), Translation({10.0f, 1.0f, 6.0f})));
}

TEST_F(MountTableTest, TransformQueriesAnswerTheBoneTheObjectOrTheIdentity)
{
    const Matrix offset = Translation({0.0f, 1.0f, 0.0f});
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, &offset), HAND);
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("tip", 0), TIP);
    const Matrix hand = Product(QuarterTurn(), Translation({0.0f, 0.0f, 5.0f}));
    Pose(m_owner, {{HAND, hand}, {TIP, Translation({0.0f, 0.0f, 6.0f})}});

    struct Case
    {
        int32_t bone;
        int32_t kind;
        Matrix expected;
    };
    const Case cases[] = {
        {HAND, 0, hand},
        {HAND, 1, Product(offset, hand)},
        {-1, 1, Product(offset, hand)},
        {HAND, 2, Product(Product(offset, hand), m_owner->renderMatrix)},
        {HAND, 3, Matrix::IDENTITY},
        // The tip holds no lamp: only its own matrix is answered.
        {TIP, 0, Translation({0.0f, 0.0f, 6.0f})},
        {TIP, 1, Matrix::IDENTITY},
        {TIP, 2, Matrix::IDENTITY},
        {ARM, 0, Matrix::IDENTITY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bone " << c.bone << " kind " << c.kind);
        Matrix out = Translation({9.0f, 9.0f, 9.0f});
        m_owner->LoadHierarchyMountTransform(out, m_lamp, c.bone, c.kind);
        ExpectMatrixNear(out, c.expected);
    }
    ExpectMatrixNear(m_owner->LoadHierarchyMountPureTransform(TIP), Translation({0.0f, 0.0f, 6.0f}));
    ExpectMatrixNear(m_owner->LoadHierarchyMountPureTransform(ARM), Matrix::IDENTITY);

    // Without a table every query is the identity.
    CMeshObject* bare = MakeMesh(m_arm);
    Matrix out = hand;
    bare->LoadHierarchyMountTransform(out, m_lamp, HAND, 0);
    ExpectMatrixNear(out, Matrix::IDENTITY);
    ExpectMatrixNear(bare->LoadHierarchyMountPureTransform(HAND), Matrix::IDENTITY);
}

TEST_F(MountTableTest, ASingularBoneIsInvertedAsIfItsDeterminantWereOne)
{
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("hand", 0), HAND);
    // Flattened onto the xz plane: no inverse exists.
    Matrix flat = Translation({0.0f, 0.0f, 5.0f});
    flat.m[1][1] = 0.0f;
    Pose(m_owner, {{HAND, flat}});
    m_owner->SetPosition(0.0f, 0.0f, 0.0f);
    const Matrix world = m_lamp->renderMatrix;
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", MOUNT_KEEP_WORLD_PLACEMENT, nullptr), HAND);
    const Matrix bone = Product(flat, m_owner->renderMatrix);
    ExpectMatrixNear(Entry(m_owner, HAND)->mounted[0].MountOffset, Product(world, bone.Adjoint()));
}

// --- Savegames -------------------------------------------------------------------------------

TEST_F(MountTableTest, LoadedMountsFindTheirTrackNodesAgainAndKeepAiming)
{
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", MOUNT_AIM_ALONG_BONE, &Matrix::IDENTITY), HAND);
    ASSERT_EQ(m_owner->AddHierarchyMountPoint("tip", 0), TIP);
    Save(m_owner);
    ASSERT_TRUE(m_owner->UnmountFromHierarchy(m_lamp, -1));

    CMeshObject* loaded = Load({m_lamp});
    ASSERT_NE(loaded->GetMountTable(), nullptr);
    // The tracker alone was not saved.
    ASSERT_EQ(loaded->GetMountTable()->entries.size(), 1u);
    const CBoneMount& entry = *loaded->GetMountTable()->entries[0];
    EXPECT_EQ(entry.BoneIndex, HAND);
    EXPECT_EQ(entry.UseCount, 0);
    EXPECT_EQ(entry.TrackNode, ROOT);

    loaded->SetPosition(0.0f, 0.0f, 0.0f);
    Pose(loaded, {{ROOT, Matrix::IDENTITY}, {HAND, Translation({0.0f, 0.0f, 5.0f})}});
    loaded->AlignChildObjectsToMountPositions();
    EXPECT_NEAR(m_lamp->renderMatrix.m[0][1], -1.0f, 1e-5f);
    EXPECT_NEAR(m_lamp->renderMatrix.m[2][2], 1.0f, 1e-5f);
    EXPECT_NEAR(m_lamp->renderMatrix.m[3][2], 5.0f, 1e-5f);
}

TEST_F(MountTableTest, LoadingDropsUnknownBonesAndObjectsThatAreGone)
{
    CMeshObject* torch = MakeMesh(m_plain);
    CMeshObject* candle = MakeMesh(m_plain);
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "hand", 0, nullptr), HAND);
    ASSERT_EQ(m_owner->MountToHierarchy(candle, "tip", 0, nullptr), TIP);
    Save(m_owner);
    // The tip becomes a bone the owner does not have; the lamp no longer exists.
    std::string file = ReadFile(FilePath());
    const std::string tip = "HMbi" + Int32Bytes(4) + Int32Bytes(TIP);
    const size_t at = file.find(tip);
    ASSERT_NE(at, std::string::npos);
    file.replace(at + 8, 4, Int32Bytes(40));
    WriteFile(FilePath(), file);
    m_owner->GetMountTable()->AlignEnabled = false;
    gObjectManager->DeleteObject(m_lamp);
    ASSERT_TRUE(m_owner->UnmountFromHierarchy(torch, -1));
    ASSERT_TRUE(m_owner->UnmountFromHierarchy(candle, -1));

    CMeshObject* loaded = Load({torch, candle});
    ASSERT_EQ(loaded->GetMountTable()->entries.size(), 1u);
    const CBoneMount& entry = *loaded->GetMountTable()->entries[0];
    EXPECT_EQ(entry.BoneIndex, HAND);
    ASSERT_EQ(entry.mounted.size(), 1u);
    EXPECT_EQ(entry.mounted[0].object, torch);
    // The candle's entry went and the candle let go of the owner.
    EXPECT_EQ(candle->mountTarget, nullptr);
    const std::string log = Log();
    EXPECT_NE(log.find("mount table: no bone 40; its 1 mounted objects are dropped"), std::string::npos);
    EXPECT_NE(log.find("mount table: 1 mounted objects no longer exist"), std::string::npos);
}

TEST_F(MountTableTest, CountsBeyondTheChunkAreDamageAndKeepTheHeldEntries)
{
    ASSERT_EQ(m_owner->MountToHierarchy(m_lamp, "hand", 0, nullptr), HAND);
    Save(m_owner);
    ASSERT_TRUE(m_owner->UnmountFromHierarchy(m_lamp, -1));
    const std::string intact = ReadFile(FilePath());

    struct Case
    {
        const char* tag;
        int32_t value;
        const char* message;
    };
    const Case cases[] = {
        // 132 bytes hold at most five entries and one object.
        {"HMsz", 6, "damaged entry count 6"},
        {"HMsz", 100000000, "damaged entry count 100000000"},
        {"HMmo", 2, "damaged object count 2"},
        {"HMmo", -1, "damaged object count -1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        std::string file = intact;
        const size_t at = file.find(c.tag);
        ASSERT_NE(at, std::string::npos);
        file.replace(at + 8, 4, Int32Bytes(c.value));
        WriteFile(FilePath(), file);
        CMeshObject* loaded = Load();
        ASSERT_NE(loaded->GetMountTable(), nullptr);
        EXPECT_TRUE(loaded->GetMountTable()->entries.empty());
        EXPECT_NE(Log().find(c.message), std::string::npos);
        EXPECT_EQ(m_lamp->mountTarget, nullptr);
    }
}

TEST_F(MountTableTest, ALoadedMountRecordThatNoTableBacksIsDropped)
{
    CMeshObject* torch = MakeMesh(m_plain);
    ASSERT_EQ(m_owner->MountToHierarchy(torch, "hand", 0, nullptr), HAND);
    auto* plain = new CBaseObject();
    gObjectManager->rootObject->AddChild(plain);
    CMeshObject* bare = MakeMesh(m_arm);
    // As a damaged savegame leaves them: a target without a table, a target whose table does
    // not list the object, and a target that is no mesh at all.
    for (CMeshObject* target : {bare, m_owner, reinterpret_cast<CMeshObject*>(plain)})
    {
        m_lamp->mountTarget = target;
        m_lamp->RestoreAfterLoad();
        EXPECT_EQ(m_lamp->mountTarget, nullptr);
    }
    // A record the table backs stays.
    torch->RestoreAfterLoad();
    EXPECT_EQ(torch->mountTarget, m_owner);
}

} // namespace mounttabletest
