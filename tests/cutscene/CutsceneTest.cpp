// The cutscene service: file paths in the cutscene folder and the names refused there,
// the current-cutscene chain, the read operation's error texts, the skip bookkeeping,
// the camera-key speed integrals and the dialog manager's list.
#include "cutscene/Cutscene.h"

#include "core/EngineGlobals.h"
#include "cutscene/DialogManager.h"
#include "files/MainFeel.h"
#include "game/CutsceneCamera.h"
#include "scene/SceneLoader.h"

#include <gtest/gtest.h>

#include <string>

class CutsceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedMain = gEngineGlobals.MainFeel;
        m_savedWide = gCutsceneWideScreen;
    }
    void TearDown() override
    {
        gEngineGlobals.MainFeel = m_savedMain;
        gCutsceneWideScreen = m_savedWide;
        gSceneLoader.SetCurrentSceneFolder("");
        gDialogManager.Clear();
    }

private:
    CMainFeel* m_savedMain = nullptr;
    uint8_t m_savedWide = 1;
};

TEST_F(CutsceneTest, NamesGetTheSuffixUnlessTheyEndInIt)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"intro", "cutscenes\\intro.cutscene"},
        {"intro.CUTSCENE", "cutscenes\\intro.CUTSCENE"},
        {"intro.cutscene", "cutscenes\\intro.cutscene"},
        // The bare suffix is no longer than the suffix: it gets it once more.
        {".cutscene", "cutscenes\\.cutscene.cutscene"},
        {"a.cutscen", "cutscenes\\a.cutscen.cutscene"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCutscene::BuildPath(c.name), c.path) << c.name;

    // A name far longer than any fixed buffer is built whole.
    const std::string longName(600, 'x');
    EXPECT_EQ(CCutscene::BuildPath(longName.c_str()), "cutscenes\\" + longName + ".cutscene");
}

TEST_F(CutsceneTest, TheFolderFollowsTheLoadedScene)
{
    CMainFeel directories;
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "Scenes");
    std::snprintf(directories.Main_data_directory, sizeof(directories.Main_data_directory), "%s", "Data");
    gEngineGlobals.MainFeel = &directories;
    const CMainFeel::SceneFolderQuery installed = CMainFeel::GetSceneFolderQuery();
    CMainFeel::SetSceneFolderQuery(+[] { return gSceneLoader.GetCurrentSceneFolder().c_str(); });

    EXPECT_EQ(CCutscene::GetCutsceneFolder(false), "cutscenes") << "no scene: the fallback folder";
    gSceneLoader.SetCurrentSceneFolder("scenes\\hill\\big");
    EXPECT_EQ(CCutscene::GetCutsceneFolder(false), "Scenes\\hill\\big\\cutscenes");
    EXPECT_EQ(CCutscene::GetCutsceneFolder(true), "Data\\Scenes\\hill\\big\\cutscenes");
    EXPECT_EQ(CCutscene::BuildPath("jump"), "Scenes\\hill\\big\\cutscenes\\jump.cutscene");

    CMainFeel::SetSceneFolderQuery(installed);
}

TEST_F(CutsceneTest, NamesThatLeaveTheFolderAreRefused)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"intro", true},
        {"sub\\intro", true},
        {"a..b", true},
        {"..intro", true},
        {"", false},
        {"..", false},
        {"..\\x", false},
        {"sub/../../x", false},
        {"sub\\..", false},
        {"\\root\\x", false},
        {"/etc/passwd", false},
        {"c:\\x", false},
        {"c:x", false},
        {"\\\\server\\x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCutscene::IsSafeName(c.name), c.safe) << c.name;
    EXPECT_FALSE(CCutscene::IsSafeName(nullptr));
}

TEST_F(CutsceneTest, ReadAnswersAnErrorTextUntilFilesCanBeRead)
{
    CCutscene cutscene;
    cutscene.actions.push_back(std::make_unique<CCutsceneActionCameraCtrl>());
    EXPECT_EQ(cutscene.Read("cutscenes\\missing.cutscene", nullptr, true),
              "Can't open file for reading: cutscenes\\missing.cutscene.");
    EXPECT_TRUE(cutscene.actions.empty()) << "a read starts from an empty action list";

    const CCutscene::Reader previous =
        CCutscene::SetReader(+[](CCutscene& target, const char* path)
                             {
                                 target.duration = 4.0f;
                                 return std::string(path) == "good" ? std::string() : std::string("bad file");
                             });
    EXPECT_EQ(cutscene.Read("good", nullptr, true), "");
    EXPECT_EQ(cutscene.duration, 4.0f);
    EXPECT_EQ(cutscene.Read("other", nullptr, true), "bad file");
    CCutscene::SetReader(previous);
}

TEST_F(CutsceneTest, TheCurrentCutsceneComesBackWhenTheNewerOneGoes)
{
    const CCutscene* before = CCutscene::GetCurrent();
    {
        CCutscene first;
        EXPECT_EQ(CCutscene::GetCurrent(), &first);
        {
            CCutscene reader(true);
            EXPECT_EQ(CCutscene::GetCurrent(), &first) << "a secondary cutscene never becomes current";
            CCutscene second;
            EXPECT_EQ(CCutscene::GetCurrent(), &second);
        }
        EXPECT_EQ(CCutscene::GetCurrent(), &first);
    }
    EXPECT_EQ(CCutscene::GetCurrent(), before);
}

TEST_F(CutsceneTest, SkipTimesAndTheEnd)
{
    CCutscene cutscene;
    cutscene.duration = 10.0f;
    EXPECT_EQ(cutscene.GetEndTime(), 10.0f) << "an explicit end of 0 ends after the duration";
    cutscene.endTime = 8.0f;
    EXPECT_EQ(cutscene.GetEndTime(), 8.0f);

    cutscene.Seek(4.0f, nullptr);
    cutscene.MarkSkip();
    EXPECT_EQ(cutscene.skipTime, 4.0f);
    cutscene.Seek(5.0f, nullptr);
    cutscene.MarkSkip();
    EXPECT_EQ(cutscene.skipTime, 4.0f) << "the first skip counts";
    EXPECT_FLOAT_EQ(cutscene.GetRemainingAfterSkip(4.5f), 0.5f);
    EXPECT_EQ(cutscene.GetRemainingAfterSkip(6.0f), 0.0f);
    cutscene.afterSkipTime = 10.0f;
    EXPECT_FLOAT_EQ(cutscene.GetRemainingAfterSkip(7.0f), 1.0f) << "never past the end";

    // A monotonic move back is ignored; the closing move at the end is taken.
    cutscene.Seek(3.0f, nullptr);
    EXPECT_EQ(cutscene.played, 5.0f);
    cutscene.Seek(8.0f + 1e-6f, nullptr, true, true);
    EXPECT_EQ(cutscene.played, 8.0f + 1e-6f);

    cutscene.FadeSceneSounds();
    EXPECT_TRUE(cutscene.sceneSoundsFaded);
    gCutsceneWideScreen = 1;
    cutscene.wideScreen = false;
    cutscene.Start(nullptr);
    EXPECT_FALSE(cutscene.sceneSoundsFaded) << "a start restores the scene sounds";
    EXPECT_EQ(cutscene.skipTime, -1.0f);
    EXPECT_EQ(cutscene.played, 0.0f);
    EXPECT_EQ(gCutsceneWideScreen, 0) << "the wide-screen flag follows the cutscene";
}

TEST_F(CutsceneTest, SpeedIntegralsAreQuartersOfTheRunningSums)
{
    const float speeds[4] = {4.0f, 8.0f, 0.0f, 4.0f};
    float integral[5] = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
    CCutsceneActionCameraCtrl::BuildSpeedIntegral(speeds, integral);
    const float expected[5] = {0.0f, 1.0f, 3.0f, 3.0f, 4.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(integral[i], expected[i]) << i;

    CCutsceneActionCameraCtrl key;
    EXPECT_EQ(key.GetKindFlags(), CUTSCENE_KIND_CAMERA_CTRL);
    EXPECT_STREQ(key.GetTypeName(), "CameraCtrl");
    EXPECT_EQ(key.Interpolation, 2);
}

TEST_F(CutsceneTest, ClearDeletesEveryDialog)
{
    struct CountedDialog : CDialog
    {
        explicit CountedDialog(int& deaths) : m_deaths(deaths) {}
        ~CountedDialog() override { ++m_deaths; }
        int& m_deaths;
    };
    int deaths = 0;
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    gDialogManager.AddDialog(std::make_unique<CountedDialog>(deaths));
    gDialogManager.AddDialog(std::make_unique<CountedDialog>(deaths));
    EXPECT_EQ(gDialogManager.AddDialog(nullptr), nullptr);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    gDialogManager.Clear();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    EXPECT_EQ(deaths, 2);
}
