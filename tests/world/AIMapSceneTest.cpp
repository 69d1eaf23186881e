// The AI map travels with its scene: the editor's save writes "aimap.data" beside the scene
// text, and loading the scene in the editor or in a game reads it into the pathfinder; a
// damaged file is reported and the scene still loads, with an empty map.
#include "../scene/SceneFolderFixture.h"
#include "AIMapSamples.h"
#include "core/EngineMode.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <filesystem>

class AIMapSceneTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        m_savedMode = gEngineMode;
        m_savedMin = gAIMapMinHeight;
        m_savedMax = gAIMapMaxHeight;
    }
    void TearDown() override
    {
        gEngineMode = m_savedMode;
        gAIMapMinHeight = m_savedMin;
        gAIMapMaxHeight = m_savedMax;
        SceneFolderFixture::TearDown();
    }
    CPathfinder& Map() { return *ScenePathfinder(); }

private:
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    float m_savedMin = 0.0f;
    float m_savedMax = 0.0f;
};

TEST_F(AIMapSceneTest, TheEditorSavesTheMapAndEveryModeLoadsIt)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    Make(m_crate, nullptr, "Crate", 1.0f);
    aimapsamples::FillEveryKind(Map());
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\nav.scene", 0));
    EXPECT_TRUE(std::filesystem::exists(Scene("nav.scene") / "aimap.data"));
    // The game reads the scene's exported text ("scene.scb").
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\nav.scene", 4));
    EXPECT_NE(ReadFile(Scene("nav.scene") / "scene.sce").find("\nAI-map-defined\n"), std::string::npos);
    EXPECT_NE(Log().find("Saving AI map"), std::string::npos);

    for (const int32_t mode : {ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME})
    {
        SCOPED_TRACE(mode);
        gEngineMode = mode;
        Map().Clear();
        gAIMapMinHeight = 0.0f;
        gAIMapMaxHeight = 1.0f;
        ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\nav.scene", 0));
        ASSERT_EQ(Map().GetLayerCount(), 3);
        EXPECT_EQ(Map().GetLayer(1)->ForceId, 42);
        EXPECT_EQ(Map().OctreeNodes.size(), 3u);
        EXPECT_EQ(gAIMapMinHeight, 10.0f);
        EXPECT_EQ(gAIMapMaxHeight, 20.0f);
        EXPECT_NE(Find("Crate"), nullptr);
    }

    // A game's save leaves the map's file alone.
    gEngineMode = ENGINE_LOCAL_GAME;
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\played.scene", 0));
    EXPECT_FALSE(std::filesystem::exists(Scene("played.scene") / "aimap.data"));
}

TEST_F(AIMapSceneTest, ADamagedMapFileLeavesTheSceneLoadedAndTheMapEmpty)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    Make(m_crate, nullptr, "Crate", 1.0f);
    aimapsamples::FillEveryKind(Map());
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\worn.scene", 0));
    std::string bytes = ReadFile(Scene("worn.scene") / "aimap.data");
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() - 9);
    WriteFile(Scene("worn.scene") / "aimap.data", bytes);

    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\worn.scene", 0));
    EXPECT_NE(Find("Crate"), nullptr);
    EXPECT_EQ(Map().GetLayerCount(), 0);
    EXPECT_TRUE(Map().OctreeNodes.empty());
    EXPECT_EQ(Count(Log(), "aimap.data: "), 1u) << Log();

    // Without the file the scene loads silently with an empty map.
    std::filesystem::remove(Scene("worn.scene") / "aimap.data");
    aimapsamples::FillEveryKind(Map());
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\worn.scene", 0));
    EXPECT_EQ(Map().GetLayerCount(), 0);
    EXPECT_EQ(Count(Log(), "aimap.data: "), 1u);
}
