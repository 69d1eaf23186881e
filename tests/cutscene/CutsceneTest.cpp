// The cutscene service: file paths in the cutscene folder, the names refused there, and
// the dialog manager's list.
#include "cutscene/Cutscene.h"

#include "core/EngineGlobals.h"
#include "cutscene/DialogManager.h"
#include "files/MainFeel.h"
#include "scene/SceneLoader.h"

#include "TestFiles.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>

// Checks how cutscene names become paths, which names are refused and who owns the dialogs, using
// the program's global objects rather than fakes. The fixture saves the main settings pointer and
// the wide-screen flag before a test and puts them back afterwards, so a test may point the
// settings at a local object. The scene folder and the dialog list are emptied instead of
// restored. The scene folder query and mounted directories are not covered: a test that sets them
// undoes that itself.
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
        // The scene folder and the dialogs are global too: leftovers would change the paths and
        // the starting dialog count that other tests expect.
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
    // The suffix is matched without regard to case and the caller's spelling is kept, so
    // "intro.CUTSCENE" stays as it is.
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
    // 10 characters of folder, 600 of name and 9 of suffix make 619.
    EXPECT_EQ(CCutscene::BuildPath(longName.c_str()), "cutscenes\\" + longName + ".cutscene");
}

TEST_F(CutsceneTest, TheFolderFollowsTheLoadedScene)
{
    CMainFeel directories;
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "Scenes");
    std::snprintf(directories.Main_data_directory, sizeof(directories.Main_data_directory), "%s", "Data");
    gEngineGlobals.MainFeel = &directories;
    const CMainFeel::SceneFolderQuery installed = CMainFeel::GetSceneFolderQuery();
    // The plus turns the lambda into a plain function pointer. It asks the scene loader at each
    // call, so later folder changes are seen without installing it again.
    CMainFeel::SetSceneFolderQuery(+[] { return gSceneLoader.GetCurrentSceneFolder().c_str(); });

    EXPECT_EQ(CCutscene::GetCutsceneFolder(false), "cutscenes") << "no scene: the fallback folder";
    gSceneLoader.SetCurrentSceneFolder("scenes\\hill\\big");
    // The scene's leading "scenes" gives way to the configured "Scenes"; asking for the full path
    // puts "Data" in front.
    EXPECT_EQ(CCutscene::GetCutsceneFolder(false), "Scenes\\hill\\big\\cutscenes");
    EXPECT_EQ(CCutscene::GetCutsceneFolder(true), "Data\\Scenes\\hill\\big\\cutscenes");
    EXPECT_EQ(CCutscene::BuildPath("jump"), "Scenes\\hill\\big\\cutscenes\\jump.cutscene");

    CMainFeel::SetSceneFolderQuery(installed);
}

TEST_F(CutsceneTest, TheSceneFolderIsMadeWithItsParents)
{
    TempFolder data("cutscene_folder");
    // Both ASSERTs stand before the query is installed, so leaving early here leaves no query
    // behind.
    ASSERT_TRUE(data.Made());
    ASSERT_TRUE(gFileSystem.MountDirectory("Scenes", data.Path().string().c_str()));
    CMainFeel directories;
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "Scenes");
    gEngineGlobals.MainFeel = &directories;
    const CMainFeel::SceneFolderQuery installed = CMainFeel::GetSceneFolderQuery();
    CMainFeel::SetSceneFolderQuery(+[] { return gSceneLoader.GetCurrentSceneFolder().c_str(); });
    gSceneLoader.SetCurrentSceneFolder("scenes\\hill\\big");

    // Asking for the folder is also what creates it, so this call must come before the check on
    // disk. "Scenes" is mounted on the temporary folder, so the path lands in its
    // hill/big/cutscenes.
    EXPECT_EQ(CCutscene::GetCutsceneFolder(false), "Scenes\\hill\\big\\cutscenes");
    EXPECT_TRUE(std::filesystem::is_directory(data.Path() / "hill" / "big" / "cutscenes"));

    CMainFeel::SetSceneFolderQuery(installed);
    // Unmounted while the temporary folder still exists, so that the name does not lead there in
    // later tests.
    gFileSystem.UnmountDirectory("Scenes");
}

TEST_F(CutsceneTest, NamesThatLeaveTheFolderAreRefused)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    // Two dots are refused only as a whole path part, with either slash: "a..b" and "..intro"
    // pass, while "sub/.." fails though it leads no higher than the folder itself. A colon or a
    // leading slash is refused as well.
    const Case cases[] = {
        {"intro", true},
        {"sub\\intro", true},
        {"a..b", true},
        {"..intro", true},
        {"./sub/intro", true},
        {"sub/..", false},
        {"intro:stream", false},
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
    // Kept out of the table, whose failure message would print the null name.
    EXPECT_FALSE(CCutscene::IsSafeName(nullptr));
}

TEST_F(CutsceneTest, ClearDeletesEveryDialog)
{
    struct CountedDialog : CDialog
    {
        explicit CountedDialog(int& deaths) : m_deaths(deaths) {}
        ~CountedDialog() override { ++m_deaths; }
        // Refers to the test's own counter, which must outlive the dialogs.
        int& m_deaths;
    };
    int deaths = 0;
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    gDialogManager.AddDialog(std::make_unique<CountedDialog>(deaths));
    gDialogManager.AddDialog(std::make_unique<CountedDialog>(deaths));
    // A null dialog is not listed: the count below stays at 2.
    EXPECT_EQ(gDialogManager.AddDialog(nullptr), nullptr);
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    gDialogManager.Clear();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
    // Two deaths for two dialogs: the manager owns them and destroys each one once.
    EXPECT_EQ(deaths, 2);
}
