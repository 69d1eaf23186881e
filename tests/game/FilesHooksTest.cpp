// The file layer's hooks as start-up installs them: runtime file access follows the game's
// state, and the Directories group names lightmaps by the scene loader's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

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

namespace fileshookstest
{
// The game's running flag, state and published playing state, put back when a test ends.
class SavedGameState
{
public:
    SavedGameState()
        : m_running(gGame.Run.GameRunning), m_state(gGame.Run.State),
          m_published(gGame.PublishedPlaying.load()), m_publisher(gGame.PlayingPublisher.load())
    {
    }
    ~SavedGameState()
    {
        gGame.Run.GameRunning = m_running;
        gGame.Run.State = m_state;
        gGame.PublishedPlaying = m_published;
        gGame.PlayingPublisher = m_publisher;
    }
    SavedGameState(const SavedGameState&) = delete;
    SavedGameState& operator=(const SavedGameState&) = delete;

private:
    bool m_running;
    int32_t m_state;
    bool m_published;
    platform::ThreadId m_publisher;
};

bool AskedFromAnotherThread()
{
    bool playing = false;
    std::thread([&playing] { playing = IsGamePlayingForFileAccess(); }).join();
    return playing;
}
} // namespace fileshookstest

TEST(FilesHooks, TheGameIsPlayingOnlyWhileRunningAndNotLoadingOrStarting)
{
    const fileshookstest::SavedGameState saved;
    struct Case
    {
        bool running;
        int32_t state;
        bool playing;
    };
    const Case cases[] = {
        {false, GAME_STATE_RUNNING, false}, {true, GAME_STATE_LOADING, false},
        {true, GAME_STATE_STARTING, false}, {true, GAME_STATE_RUNNING, true},
        {true, GAME_STATE_SAVING, true},
    };
    for (const Case& c : cases)
    {
        gGame.Run.GameRunning = c.running;
        gGame.SetState(c.state);
        EXPECT_EQ(IsGamePlayingForFileAccess(), c.playing) << c.running << " " << c.state;
        EXPECT_EQ(fileshookstest::AskedFromAnotherThread(), c.playing) << c.running << " " << c.state;
    }
}

TEST(FilesHooks, OtherThreadsSeeWhatTheGameThreadPublishedWhileItSeesItsOwnFields)
{
    const fileshookstest::SavedGameState saved;
    gGame.Run.GameRunning = true;
    gGame.SetState(GAME_STATE_RUNNING);
    // A close request clears the flag directly: the game thread sees it at once, other
    // threads once it is published (the next frame does that).
    gGame.Run.GameRunning = false;
    EXPECT_FALSE(IsGamePlayingForFileAccess());
    EXPECT_TRUE(fileshookstest::AskedFromAnotherThread());
    gGame.PublishPlayingState();
    EXPECT_FALSE(fileshookstest::AskedFromAnotherThread());
    EXPECT_FALSE(IsGamePlayingForFileAccess());

    // A loader thread asking all the while the game thread loads and plays: every answer
    // is one the game thread published (run under ThreadSanitizer to see no race).
    gGame.Run.GameRunning = true;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread loader(
        [&]
        {
            while (!stop.load())
            {
                IsGamePlayingForFileAccess();
                answers.fetch_add(1);
            }
        });
    for (int i = 0; i < 2000 || answers.load() == 0; ++i)
        gGame.SetState(i % 2 ? GAME_STATE_LOADING : GAME_STATE_RUNNING);
    stop = true;
    loader.join();
    EXPECT_GT(answers.load(), 0);
    gGame.SetState(GAME_STATE_LOADING);
    EXPECT_FALSE(fileshookstest::AskedFromAnotherThread());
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
