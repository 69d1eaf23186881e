// The scene's world part: a scene without one (no maker installed) saves, loads and runs as
// on an empty terrain; with the world folder's maker every manager owns its own part, and
// the world folder's accessors reach that part (making it when none was made).
#include "SceneFolderFixture.h"

#include "core/BoundingBox.h"
#include "core/GameTime.h"
#include "scene/SceneIterator.h"
#include "scene/SceneWorldPart.h"
#include "world/SceneWorld.h"

#include <string>

class SceneWorldPartTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedMaker = GetSceneWorldPartMaker();
    }
    void TearDown() override
    {
        SetSceneWorldPartMaker(m_savedMaker);
        SceneFolderFixture::TearDown();
    }
    // Replaces the fixture's manager by one made while no maker is installed.
    void UseManagerWithoutPart()
    {
        SetSceneWorldPartMaker(nullptr);
        delete gObjectManager;
        gNextObjectID = 1;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
    }

    SceneWorldPartMaker m_savedMaker = nullptr;
};

TEST_F(SceneWorldPartTest, WithoutAPartTheSceneSavesLoadsAndRunsOnNoTerrain)
{
    UseManagerWithoutPart();
    ASSERT_EQ(gObjectManager->worldPart, nullptr);
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 10.0f);
    const CBoundingBox box(CVector3(9.0f, 1.0f, 2.0f), CVector3(11.0f, 3.0f, 4.0f));
    gObjectManager->InsertObjectIntoGrid(crate, box);
    gObjectManager->UpdateObjectPlacement(crate, box);
    EXPECT_EQ(gObjectManager->FindRoomBoxAtPoint(CVector3(10.0f, 2.0f, 3.0f), true), nullptr);
    EXPECT_EQ(gObjectManager->GetNearestPath(crate, nullptr), nullptr);
    gObjectManager->BuildSectors(true);
    CSceneIterator tiles(CSceneIterator::kWalkTiles);
    EXPECT_EQ(tiles.NextTile(), nullptr);

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\bare.scene", 0));
    const std::string text = ReadFile(Scene("bare.scene") / "scene.sce");
    EXPECT_NE(text.find("\nterrain\nend-terrain\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nFreespace-map-defined\n"), std::string::npos);
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\bare.scene", 0));
    ASSERT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(Find("Crate")->Position.x, 10.0f);

    gObjectManager->GameUpdate(CGameTime::FromTicks(0));
    gObjectManager->sStopGame();
    gObjectManager->cStopGame();
    gObjectManager->RemoveObjectFromGrid(Find("Crate"));
    // Scene code never makes a part of its own.
    EXPECT_EQ(gObjectManager->worldPart, nullptr);
}

TEST_F(SceneWorldPartTest, TheWorldAccessorsReachTheManagersOwnPart)
{
    // With the world folder's maker each new manager owns a part of its own.
    ASSERT_NE(m_savedMaker, nullptr);
    ISceneWorldPart* installed = gObjectManager->worldPart.get();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(&SceneWorld(*gObjectManager), installed);
    ASSERT_TRUE(SceneTerrain().CreateTile(3, 4));
    EXPECT_EQ(installed->GetTile(3, 4), SceneTerrain().GetTile(3, 4));
    EXPECT_EQ(ScenePathfinder(), SceneWorld(*gObjectManager).pathfinder.get());
    EXPECT_NE(ScenePathfinder(), nullptr);

    // A manager made without a maker gets its part from the first world accessor that
    // asks, empty, and the scene code then uses it.
    UseManagerWithoutPart();
    ASSERT_EQ(gObjectManager->worldPart, nullptr);
    EXPECT_EQ(SceneTerrain().GetTile(3, 4), nullptr);
    ASSERT_NE(gObjectManager->worldPart, nullptr);
    ASSERT_TRUE(SceneTerrain().CreateTile(5, 6));
    CSceneIterator tiles(CSceneIterator::kWalkTiles);
    EXPECT_EQ(tiles.NextTile(), SceneTerrain().GetTile(5, 6));
    EXPECT_EQ(tiles.NextTile(), nullptr);
}
