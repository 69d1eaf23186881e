// The file layer's hooks as start-up installs them: runtime file access follows the game's
// state, and the Directories group names lightmaps by the scene loader's folder.
#include <gtest/gtest.h>

#include <string>

#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "game/FilesHooks.h"
#include "game/Game.h"
#include "scene/SceneLoader.h"

TEST(FilesHooks, EveryHookIsInstalled)
{
    InstallFilesHooks();
    EXPECT_NE(ChunkSaver::GetObjectResolver(), nullptr);
    ASSERT_NE(CShaderProperty::GetPackageHooks(), nullptr);
    EXPECT_GT(CShaderProperty::GetPackageHooks()->packageSize, 0);
    ASSERT_NE(CRenderingFeel::GetHooks(), nullptr);
    EXPECT_EQ(CRenderingFeel::GetHooks()->applied, &ApplyRenderingSettings);
    EXPECT_EQ(CRenderingFeel::GetHooks()->changed, &RenderingSettingsChanged);
}

TEST(FilesHooks, TheGameIsPlayingOnlyWhileRunningAndNotLoadingOrStarting)
{
    const bool wasRunning = gGame.GameRunning;
    const int32_t oldState = gGame.State;
    struct Case
    {
        bool running;
        int32_t state;
        bool playing;
    };
    const Case cases[] = {
        {false, GAME_STATE_RUNNING, false},
        {true, GAME_STATE_LOADING, false},
        {true, GAME_STATE_STARTING, false},
        {true, GAME_STATE_RUNNING, true},
    };
    for (const Case& c : cases)
    {
        gGame.GameRunning = c.running;
        gGame.State = c.state;
        EXPECT_EQ(IsGamePlayingForFileAccess(), c.playing) << c.running << " " << c.state;
    }
    gGame.GameRunning = wasRunning;
    gGame.State = oldState;
}

TEST(FilesHooks, SceneLightmapsFollowTheSceneInMemory)
{
    InstallFilesHooks();
    const std::string saved = gSceneLoader.GetCurrentSceneFolder();
    gSceneLoader.SetCurrentSceneFolder("");
    EXPECT_EQ(CMainFeel::GetSceneLightmapsDirectory(), nullptr);
    gSceneLoader.SetCurrentSceneFolder("scenes\\hill.scene");
    EXPECT_STREQ(CMainFeel::GetSceneLightmapsDirectory(), "scenes\\hill.scene\\Lightmaps");
    gSceneLoader.SetCurrentSceneFolder(saved.c_str());
}
