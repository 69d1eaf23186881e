// The end of a game clears the hit marks laid while it ran: those of the terrain tiles and
// those of the mesh objects, so that the next game on the scene starts without them.
#include "../effects/HitMarkFixture.h"

#include "mesh/MeshObject.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class GameStopHitMarksTest : public HitMarkFixture
{
protected:
    void SetUp() override
    {
        HitMarkFixture::SetUp();
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        gObjectManager = manager.get();
        manager->CreateRootObject();
        for (int32_t x : {0, 3})
            SceneTerrain(*manager).CreateTile(x, x);
    }
    void TearDown() override
    {
        manager.reset();
        gObjectManager = m_savedManager;
        HitMarkFixture::TearDown();
    }

    // One mark of a triangle in the list's batch of the texture.
    static void Mark(CHitMarkList& list, const char* texture)
    {
        const int32_t batchIndex = list.FindOrAddBatch(texture);
        ASSERT_GE(batchIndex, 0);
        CHitMarkBatch& batch = *list.GetBatch(batchIndex);
        const uint16_t first = uint16_t(batch.vertices.GetCount());
        for (uint16_t i = 0; i < 3; ++i)
        {
            batch.vertices.Append(HitMarkVertex{});
            batch.indices.Append(uint16_t(first + i));
        }
        HitMarkEntry entry;
        entry.vertexCount = 3;
        entry.indexCount = 3;
        list.AddEntry(batchIndex, entry);
    }

    CMeshObject* MeshInScene(CBaseObject* parent)
    {
        auto* mesh = new CMeshObject();
        parent->AddChild(mesh);
        return mesh;
    }

    std::unique_ptr<CObjectManager> manager;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(GameStopHitMarksTest, StoppingTheGameClearsTheMarksOfTilesAndMeshObjects)
{
    std::vector<CHitMarkList*> lists;
    for (int32_t x : {0, 3})
        lists.push_back(&SceneTerrain(*manager).GetTile(x, x)->hitMarks);
    CMeshObject* wall = MeshInScene(manager->rootObject);
    CMeshObject* nested = MeshInScene(wall);
    lists.push_back(&wall->hitMarks);
    lists.push_back(&nested->hitMarks);
    for (CHitMarkList* list : lists)
    {
        Mark(*list, "mark.tga");
        Mark(*list, "first.tga");
        Mark(*list, "first.tga");
        ASSERT_EQ(list->GetMarkCount(), 3);
    }

    // The game's end: the client side first, then the simulation side.
    manager->cStopGame();
    manager->sStopGame();
    for (size_t i = 0; i < lists.size(); ++i)
    {
        EXPECT_EQ(lists[i]->GetMarkCount(), 0) << "list " << i;
        EXPECT_EQ(lists[i]->GetBatchCount(), 0) << "list " << i;
    }

    // A new game lays marks again where the old ones were.
    Mark(*lists[0], "mark.tga");
    EXPECT_EQ(lists[0]->GetMarkCount(), 1);
}
