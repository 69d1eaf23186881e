// A character's savegame chunks: the mesh object's chunks now stand between the base
// object's and the path chunks, and a savegame written before characters were mesh objects
// (base chunks, then "PtLn" to "AiWd") still loads, its missing chunks keeping the state the
// character was made with.
#include "CharacterFixture.h"

#include "files/ChunkSaver.h"
#include "tests/files/ChunkBytes.h"

#include <gtest/gtest.h>

#include <vector>

class CharacterSavegameTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        m_template = AddCharacterTemplate(72, "walker_int", false);
    }

    void TearDown() override
    {
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        CharacterFixture::TearDown();
    }

    // A character with base, mesh and path values of its own.
    CBaseCharacterObject* MakeSaved()
    {
        CBaseCharacterObject* saved = MakeCharacter(m_template);
        saved->Rename("Saved");
        saved->SetPosition(12.0f, 3.0f, -7.5f);
        saved->Mesh_random_number = 4321;
        saved->Cast_shadow = 0;
        saved->ExtraAmbient = CVector3(0.25f, 0.5f, 0.75f);
        saved->PathPoints = {PathPoint{1.0f, 2.0f, 3.0f, 0}, PathPoint{4.5f, 5.5f, 6.5f, 2}};
        saved->AIWallPaths = {7, 9};
        return saved;
    }

    // The saving side of a savegame around `write`.
    template <typename Write> std::vector<uint8_t> Save(Write write) { return SaveToMemory(write); }

    void Load(CBaseCharacterObject* target, std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        target->Serialize(1);
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
    }

    // A loading target whose mesh values differ from the saved character's.
    CBaseCharacterObject* MakeTarget()
    {
        CBaseCharacterObject* target = MakeCharacter(m_template);
        target->Mesh_random_number = 77;
        target->Cast_shadow = 1;
        target->ExtraAmbient = CVector3(0.0f, 0.0f, 0.0f);
        return target;
    }

    static void ExpectPathAndGroups(const CBaseCharacterObject* loaded)
    {
        ASSERT_EQ(loaded->PathPoints.size(), 2u);
        EXPECT_EQ(loaded->PathPoints[1].x, 4.5f);
        EXPECT_EQ(loaded->PathPoints[1].z, 6.5f);
        EXPECT_EQ(loaded->PathPoints[1].layer, 2);
        EXPECT_EQ(loaded->AIWallPaths, (std::vector<int32_t>{7, 9}));
    }

    CBaseCharacterTemplate* m_template = nullptr;
};

TEST_F(CharacterSavegameTest, TheMeshChunksStandBetweenTheBaseAndThePathChunksAndRoundTrip)
{
    CBaseCharacterObject* saved = MakeSaved();
    std::vector<uint8_t> bytes = Save([saved] { saved->Serialize(0); });
    const size_t mesh = chunkbytes::FindTag(bytes, "mo_1");
    const size_t path = chunkbytes::FindTag(bytes, "PtLn");
    ASSERT_LT(mesh, bytes.size());
    EXPECT_LT(chunkbytes::FindTag(bytes, "$id$"), mesh) << "the base chunks come first";
    EXPECT_LT(mesh, path);
    EXPECT_LT(path, chunkbytes::FindTag(bytes, "AiWd"));
    EXPECT_EQ(chunkbytes::TaggedSize(bytes, "phWa"), -1) << "a character keeps no physics chunk";

    CBaseCharacterObject* loaded = MakeTarget();
    Load(loaded, bytes);
    EXPECT_EQ(loaded->Position.x, 12.0f);
    EXPECT_EQ(loaded->Position.z, -7.5f);
    EXPECT_EQ(loaded->Mesh_random_number, 4321);
    EXPECT_EQ(loaded->Cast_shadow, 0);
    EXPECT_EQ(loaded->ExtraAmbient.z, 0.75f);
    ExpectPathAndGroups(loaded);
}

TEST_F(CharacterSavegameTest, ASaveWithoutMeshChunksLoadsAndKeepsTheMadeState)
{
    CBaseCharacterObject* saved = MakeSaved();
    // The layout of the savegames written before: the base object's chunks, then the path,
    // the queued flag and the blocking groups.
    std::vector<uint8_t> bytes = Save(
        [saved]
        {
            saved->CBaseObject::Serialize(0);
            int32_t points = static_cast<int32_t>(saved->PathPoints.size());
            uint8_t queued = 0;
            int32_t groups = static_cast<int32_t>(saved->AIWallPaths.size());
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PtLn", 4, &points);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "NPcl", 1, &queued);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "PtDt", points * 16, saved->PathPoints.data());
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "AiWp", 4, &groups);
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, "AiWd", groups * 4, saved->AIWallPaths.data());
        });
    ASSERT_EQ(chunkbytes::TaggedSize(bytes, "mo_1"), -1);

    CBaseCharacterObject* loaded = MakeTarget();
    Load(loaded, bytes);
    EXPECT_EQ(loaded->Position.x, 12.0f) << "the base chunks are read";
    EXPECT_EQ(loaded->Position.y, 3.0f);
    ExpectPathAndGroups(loaded);
    EXPECT_EQ(loaded->Mesh_random_number, 77) << "missing mesh chunks keep the made state";
    EXPECT_EQ(loaded->Cast_shadow, 1);
    EXPECT_EQ(loaded->ExtraAmbient.z, 0.0f);
    EXPECT_EQ(loaded->IsOnPathfinderQueue, 0);
}
