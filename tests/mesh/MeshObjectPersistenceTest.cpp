// A mesh object's savegame chunks on real files: the exact bytes after the base chunks, the
// round trip of the saved record and of every owned part, characters without "phWa", and
// "REeA" 0 deleting an effect the loading object has.
#include "MeshObjectFixture.h"

#include "mesh/MeshEffect.h"
#include "mesh/PhysicsDoll.h"
#include "scene/mounting/MountTable.h"
#include "world/AmbientZoneList.h"

#include <cfloat>

namespace meshobjectpersistencetest
{
std::string Int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string FloatBytes(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values)
        bytes.append(reinterpret_cast<const char*>(&value), 4);
    return bytes;
}

std::string ChunkBytes(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int32Bytes(static_cast<int32_t>(payload.size())) + payload;
}

std::string OneByte(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

// Counts the render-data resets of a loaded group name.
class LoadCountingObject : public CMeshObject
{
public:
    void ResetRenderData(bool rebuild) override
    {
        resets += rebuild ? 1 : 0;
        CMeshObject::ResetRenderData(rebuild);
    }
    int32_t resets = 0;
};
} // namespace meshobjectpersistencetest

using namespace meshobjectpersistencetest;

class MeshObjectPersistenceTest : public MeshObjectFixture
{
protected:
    std::string FilePath() const { return (m_root / "mesh.chunks").string(); }

    std::string Save(CMeshObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return ReadFile(FilePath());
    }

    // The mesh object's own chunks: everything from "mo_1" on.
    static std::string MeshChunks(const std::string& file)
    {
        const size_t at = file.find("mo_1");
        return at == std::string::npos ? std::string() : file.substr(at);
    }

    void Load(CMeshObject* object)
    {
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        object->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
    }

    // A loading target as a savegame makes it: a fresh object of the template.
    LoadCountingObject* MakeTarget(CMeshTemplate* meshTemplate)
    {
        auto* object = new LoadCountingObject();
        object->MakeDefaultName(meshTemplate);
        gObjectManager->rootObject->AddChild(object);
        return object;
    }

    // An object with every part: record values, a body, a mount table, a group, a zone
    // list and the gizmo.
    CMeshObject* MakeFull()
    {
        m_plain->Collision_Type = 0;
        CMeshObject* object = MakeMesh(m_plain);
        object->reserved = 0;
        object->Mesh_random_number = 4321;
        object->Fogged = 0;
        object->Cast_shadow = 1;
        object->Receive_shadow = 0;
        object->Obstacle = 1;
        object->Destroyed = 1;
        object->Is_Band = 1;
        object->CachedBoundingBox.Set(CVector3(-1.5f, -2.0f, -3.0f), CVector3(4.0f, 5.0f, 6.25f));
        object->ExtraAmbient = CVector3(0.25f, 0.5f, 0.75f);
        object->MemberIndex = 200;
        object->CreatePhysics(false);
        object->EnsureMountTable();
        object->ActivateShadersDefsGroup("Night");
        object->EnsureAmbientZoneList();
        object->EnsureMeshEffect(MESH_EFFECT_GIZMO);
        return object;
    }
};

TEST_F(MeshObjectPersistenceTest, ChunksFollowTheBaseChunksWithTheirExactBytes)
{
    CMeshObject* object = MakeFull();
    ASSERT_NE(object->physicsDoll, nullptr);
    const std::string record = Int32Bytes(0) + Int32Bytes(4321) + Int32Bytes(0) + Int32Bytes(1) +
                               Int32Bytes(0) + Int32Bytes(1) + Int32Bytes(1) + Int32Bytes(1) +
                               FloatBytes({-1.5f, -2.0f, -3.0f, 4.0f, 5.0f, 6.25f}) +
                               FloatBytes({0.25f, 0.5f, 0.75f}) + OneByte(200);
    ASSERT_EQ(record.size(), 69u);
    const std::string expected = ChunkBytes("mo_1", record) + ChunkBytes("phWa", OneByte(1)) +
                                 ChunkBytes("MOit", OneByte(1)) + ChunkBytes("Anim", OneByte(0)) +
                                 ChunkBytes("ASDG", std::string("Night", 6)) +
                                 ChunkBytes("SpBd", OneByte(1)) + ChunkBytes("ab_s", Int32Bytes(0)) +
                                 ChunkBytes("REeA", Int32Bytes(2));
    const std::string file = Save(object);
    EXPECT_EQ(MeshChunks(file), expected);
    // The base chunks come first.
    EXPECT_EQ(file.substr(0, 4), "$id$");

    // A plain object: no body, table, group, zones or effect.
    CMeshObject* plain = MakeMesh(m_plain);
    plain->Mesh_random_number = 7;
    const std::string plainRecord = Int32Bytes(0) + Int32Bytes(7) + Int32Bytes(1) + Int32Bytes(1) +
                                    Int32Bytes(1) + Int32Bytes(2) + Int32Bytes(0) + Int32Bytes(0) +
                                    FloatBytes({FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}) +
                                    FloatBytes({0.0f, 0.0f, 0.0f}) + OneByte(0);
    EXPECT_EQ(MeshChunks(Save(plain)), ChunkBytes("mo_1", plainRecord) + ChunkBytes("phWa", OneByte(0)) +
                                           ChunkBytes("MOit", OneByte(0)) + ChunkBytes("Anim", OneByte(0)) +
                                           ChunkBytes("ASDG", "") + ChunkBytes("SpBd", OneByte(0)) +
                                           ChunkBytes("REeA", Int32Bytes(0)));
}

TEST_F(MeshObjectPersistenceTest, EveryPartRoundTrips)
{
    CMeshObject* source = MakeFull();
    Save(source);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    Load(loaded);
    EXPECT_EQ(loaded->Mesh_random_number, 4321);
    EXPECT_EQ(loaded->Fogged, 0);
    EXPECT_EQ(loaded->Cast_shadow, 1);
    EXPECT_EQ(loaded->Receive_shadow, 0);
    EXPECT_EQ(loaded->Obstacle, 1);
    EXPECT_EQ(loaded->Destroyed, 1);
    EXPECT_EQ(loaded->Is_Band, 1);
    EXPECT_EQ(loaded->CachedBoundingBox.min.x, -1.5f);
    EXPECT_EQ(loaded->CachedBoundingBox.max.z, 6.25f);
    EXPECT_EQ(loaded->ExtraAmbient.z, 0.75f);
    EXPECT_EQ(loaded->MemberIndex, 200);
    ASSERT_NE(loaded->physicsDoll, nullptr);
    EXPECT_EQ(loaded->physicsDoll->owner, loaded);
    ASSERT_NE(loaded->GetMountTable(), nullptr);
    EXPECT_EQ(loaded->GetMountTable()->owner, loaded);
    ASSERT_NE(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_STREQ(loaded->GetShadersDefsGroup(), "Night");
    // The loaded group rebuilds the render data once.
    EXPECT_EQ(loaded->resets, 1);
    ASSERT_NE(loaded->GetAmbientZoneList(), nullptr);
    ASSERT_NE(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetMeshEffect()->GetKind(), MESH_EFFECT_GIZMO);
    // Saving the loaded object gives the same chunks.
    const std::string first = MeshChunks(ReadFile(FilePath()));
    EXPECT_EQ(MeshChunks(Save(loaded)), first);
}

TEST_F(MeshObjectPersistenceTest, LoadingAPlainObjectDropsTheEffectAndTheGroup)
{
    CMeshObject* plain = MakeMesh(m_plain);
    Save(plain);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    loaded->ActivateShadersDefsGroup("Night");
    loaded->resets = 0;
    Load(loaded);
    EXPECT_EQ(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_EQ(loaded->resets, 1);
    EXPECT_EQ(loaded->physicsDoll, nullptr);
    EXPECT_EQ(loaded->GetMountTable(), nullptr);
}

TEST_F(MeshObjectPersistenceTest, AnInactiveEffectIsSavedAsNone)
{
    CMeshObject* object = MakeMesh(m_plain);
    auto* blur = static_cast<CMotionBlurEffect*>(object->EnsureMeshEffect(MESH_EFFECT_MOTION_BLUR));
    EXPECT_FALSE(blur->IsActive());
    EXPECT_NE(MeshChunks(Save(object)).find(ChunkBytes("REeA", Int32Bytes(0))), std::string::npos);
    blur->Start(0.25f);
    EXPECT_NE(MeshChunks(Save(object)).find(ChunkBytes("REeA", Int32Bytes(1))), std::string::npos);
}

TEST_F(MeshObjectPersistenceTest, CharactersKeepTheirBodyOutOfTheMeshChunks)
{
    m_plain->Collision_Type = 0;
    CMeshObject* character = MakeMesh(m_plain);
    character->typeBits |= TYPE_BASE_CHARACTER;
    character->CreatePhysics(false);
    ASSERT_NE(character->physicsDoll, nullptr);
    const std::string chunks = MeshChunks(Save(character));
    EXPECT_EQ(chunks.find("phWa"), std::string::npos);
    EXPECT_EQ(chunks.substr(4 + 4 + 69, 4), "MOit");

    // Loading a character reads no "phWa" and makes no body from it.
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->typeBits |= TYPE_BASE_CHARACTER;
    Load(loaded);
    EXPECT_EQ(loaded->physicsDoll, nullptr);
}

TEST_F(MeshObjectPersistenceTest, ADamagedEffectKindMakesNoEffect)
{
    CMeshObject* object = MakeMesh(m_plain);
    std::string file = Save(object);
    const size_t at = file.find(ChunkBytes("REeA", Int32Bytes(0)));
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 12, ChunkBytes("REeA", Int32Bytes(77)));
    WriteFile(FilePath(), file);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    Load(loaded);
    EXPECT_EQ(loaded->GetMeshEffect(), nullptr);
}

TEST_F(MeshObjectPersistenceTest, AnOlderFileWithoutTheLaterChunksKeepsThoseParts)
{
    CMeshObject* plain = MakeMesh(m_plain);
    std::string file = Save(plain);
    for (const std::string& chunk : {ChunkBytes("ASDG", ""), ChunkBytes("REeA", Int32Bytes(0))})
    {
        const size_t at = file.find(chunk);
        ASSERT_NE(at, std::string::npos);
        file.erase(at, chunk.size());
    }
    WriteFile(FilePath(), file);
    LoadCountingObject* loaded = MakeTarget(m_plain);
    loaded->ActivateShadersDefsGroup("Night");
    loaded->EnsureMeshEffect(MESH_EFFECT_GIZMO);
    loaded->resets = 0;
    Load(loaded);
    ASSERT_NE(loaded->GetShadersDefsGroup(), nullptr);
    EXPECT_STREQ(loaded->GetShadersDefsGroup(), "Night");
    EXPECT_EQ(loaded->resets, 0);
    ASSERT_NE(loaded->GetMeshEffect(), nullptr);
    EXPECT_EQ(loaded->GetMeshEffect()->GetKind(), MESH_EFFECT_GIZMO);
}
