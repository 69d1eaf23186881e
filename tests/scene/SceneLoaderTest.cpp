// CSceneLoader's scene operations: load and its failures, save with its folders, backups,
// copies and objlst clean-up, game-mode files, refused paths and the empty scene.
#include "SceneFolderFixture.h"

#include "scene/SceneMainFeel.h"

// Runs gSceneLoader against real scene folders in the fixture's directory and checks three things
// after each call: the answer, the files on disk and the lines in the log. Most tests put one
// crate in the scene first, so that a load or reset which empties the scene can be told from one
// that leaves it alone. A successful save or load also moves the current scene path, which later
// saves use as the source for copying side files, so the order of the calls within a test matters.
class SceneLoaderTest : public SceneFolderFixture
{
};

TEST_F(SceneLoaderTest, AMissingSceneLeavesAnEmptySceneAndAnswersFalse)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    // A path is set beforehand so that the empty path checked below is a real change.
    gSceneLoader.SetCurrentSceneFolder("scenes\\old.scene");
    EXPECT_FALSE(gSceneLoader.LoadScene("scenes\\nowhere.scene", 0));
    ASSERT_NE(gObjectManager, nullptr);
    ASSERT_NE(gObjectManager->rootObject, nullptr);
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "");
    const std::string log = Log();
    // The log entry is framed by two lines of 74 dashes; the nine dashes before "Loading scene"
    // are too few to match.
    EXPECT_EQ(Count(log, std::string(74, '-')), 2u);
    EXPECT_EQ(Count(log, "--------- Loading scene scenes\\nowhere.scene"), 1u);
    EXPECT_EQ(Count(log, "Error: scene file not found."), 1u);

    // The other way to fail: the file exists but holds plain text instead of chunks. The answer is
    // again false and the scene stays empty.
    WriteFile(Scene("wrong.scene") / "scene.sce", "objcnt\nobject 1\n");
    EXPECT_FALSE(gSceneLoader.LoadScene("scenes\\wrong.scene", 0));
    EXPECT_EQ(CountObjects(), 0);
}

TEST_F(SceneLoaderTest, PathsOutsideTheSceneFoldersAreRefused)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    // Covers climbing out directly, climbing out after a valid mount, an absolute path, a drive
    // letter and a control character. The octal escape takes at most three digits, so the b after
    // \001 is a letter of its own.
    const char* paths[] = {"..\\escape.scene",  "scenes\\..\\..\\escape.scene",
                           "/tmp/escape.scene", "c:\\escape.scene",
                           "scenes\\a\001b",    ""};
    for (const char* path : paths)
    {
        EXPECT_FALSE(gSceneLoader.SaveScene(path, 0)) << path;
        EXPECT_FALSE(gSceneLoader.LoadScene(path, 0)) << path;
        // A refused load leaves the scene in memory alone.
        EXPECT_NE(Find("Crate"), nullptr) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root / "escape.scene"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape.scene"));
    // Each of the six paths is refused once by the save and once by the load, 12 lines in all.
    EXPECT_EQ(Count(Log(), "is refused"), 2 * std::size(paths));
    EXPECT_EQ(Count(Log(), "Scene saved successfully"), 0u);
}

TEST_F(SceneLoaderTest, NamesWithoutAMountLieInTheScenesMount)
{
    struct Case
    {
        const char* path;
        const char* confined;
    };
    const Case cases[] = {{"hills/Large Hill", "scenes\\hills/Large Hill"},
                          {"scenes\\a.scene", "scenes\\a.scene"},
                          {"LOCALS\\autosave.scene", "LOCALS\\autosave.scene"},
                          {"templates\\x.scene", "scenes\\templates\\x.scene"}};
    for (const Case& c : cases)
    {
        std::string confined;
        ASSERT_TRUE(CSceneLoader::ConfineScenePath(c.path, confined)) << c.path;
        EXPECT_EQ(confined, c.confined);
    }
    Make(m_crate, nullptr, "Crate", 1.0f);
    ASSERT_TRUE(gSceneLoader.SaveScene("plain.scene", 0));
    EXPECT_TRUE(std::filesystem::exists(Scene("plain.scene") / "scene.sce"));
    EXPECT_TRUE(gSceneLoader.LoadScene("plain.scene", 0));
    // The current path is the confined one, with the mount, not the bare name that was passed in.
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "scenes\\plain.scene");
}

TEST_F(SceneLoaderTest, SavingMakesTheFolderBackupAndSubFolders)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\new.scene", 0));
    for (const char* entry : {"scene.sce", "scene.dat", "objlst_templates", "lightmaps", "cutscenes"})
        EXPECT_TRUE(std::filesystem::exists(Scene("new.scene") / entry)) << entry;
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "scenes\\new.scene");
    // The first save finds no earlier scene file, so there is nothing to back up yet.
    EXPECT_FALSE(std::filesystem::exists(m_root / "backup" / "scene.sce"));

    const std::string first = ReadFile(Scene("new.scene") / "scene.sce");
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\new.scene", 0));
    // The second save moves the state of the first into the backup folder, which is why the file
    // was read before saving again.
    EXPECT_EQ(ReadFile(m_root / "backup" / "scene.sce"), first);
    EXPECT_EQ(Count(Log(), "Scene saved successfully"), 2u);
}

TEST_F(SceneLoaderTest, AFailedWriteAnswersFalseWithoutTheSuccessLine)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    // A folder where the scene file should be: the file cannot be created.
    std::filesystem::create_directories(Scene("blocked.scene") / "scene.sce");
    EXPECT_FALSE(gSceneLoader.SaveScene("scenes\\blocked.scene", 0));
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Scene saved successfully"), 0u);
    EXPECT_EQ(Count(log, "could not be written"), 1u);
}

TEST_F(SceneLoaderTest, LightmapsAndScriptsCopyOnlyIntoAnotherFolder)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    WriteFile(Scene("home.scene") / "lightmaps" / "lm0.dds", "light");
    WriteFile(Scene("home.scene") / "cutscenes" / "intro.cut", "cut");
    WriteFile(Scene("home.scene") / "_local.lua", "x = 1");
    gSceneLoader.SetCurrentSceneFolder("scenes\\home.scene");

    // HOME and home count as the same folder, so nothing is copied. The side files must keep their
    // contents; copying a file onto itself could empty it.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\HOME.scene", 0));
    EXPECT_EQ(ReadFile(Scene("home.scene") / "lightmaps" / "lm0.dds"), "light");
    EXPECT_EQ(ReadFile(Scene("home.scene") / "_local.lua"), "x = 1");

    // The save above changed the current scene path, so the source folder is named again before
    // the real copy.
    gSceneLoader.SetCurrentSceneFolder("scenes\\home.scene");
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\copy.scene", 0));
    EXPECT_EQ(ReadFile(Scene("copy.scene") / "lightmaps" / "lm0.dds"), "light");
    EXPECT_EQ(ReadFile(Scene("copy.scene") / "cutscenes" / "intro.cut"), "cut");
    EXPECT_EQ(ReadFile(Scene("copy.scene") / "_local.lua"), "x = 1");
}

TEST_F(SceneLoaderTest, UnusedObjlstFilesAreRemoved)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    // No template in the scene refers to this file, so the save has to delete it and log that.
    WriteFile(Scene("lst.scene") / "objlst_templates" / "stale_model.tmpdata", "old");
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\lst.scene", 0));
    EXPECT_FALSE(std::filesystem::exists(Scene("lst.scene") / "objlst_templates" / "stale_model.tmpdata"));
    EXPECT_EQ(Count(Log(), "Removing unused file stale_model.tmpdata (1)"), 1u);
}

TEST_F(SceneLoaderTest, GameModeReadsTheScbFile)
{
    Make(m_crate, nullptr, "GameCrate", 1.0f);
    // With mode 4 the scene goes to scene.scb and no scene.sce is written.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\game.scene", 4));
    EXPECT_TRUE(std::filesystem::exists(Scene("game.scene") / "scene.scb"));
    EXPECT_FALSE(std::filesystem::exists(Scene("game.scene") / "scene.sce"));

    // Outside game mode the loader wants scene.sce and fails. Since a failed load empties the
    // scene, the crate found below can only have come from the scb file.
    EXPECT_FALSE(gSceneLoader.LoadScene("scenes\\game.scene", 0));
    gEngineMode = ENGINE_LOCAL_GAME;
    EXPECT_TRUE(gSceneLoader.LoadScene("scenes\\game.scene", 0));
    EXPECT_NE(Find("GameCrate"), nullptr);
}

TEST_F(SceneLoaderTest, TheAutosaveGoesToLocals)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\before.scene", 0));
    // With mode 3 the given path is not used: the scene goes to the autosave folder under locals,
    // and the current scene path stays on the last ordinary save.
    ASSERT_TRUE(gSceneLoader.SaveScene("ignored", 3));
    EXPECT_TRUE(std::filesystem::exists(m_root / "locals" / "autosave.scene" / "scene.sce"));
    EXPECT_FALSE(std::filesystem::exists(Scene("ignored")));
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "scenes\\before.scene");
}

TEST_F(SceneLoaderTest, ResetLeavesOnlyTheRootAndDefaultSceneSettings)
{
    CSceneMainFeel* const savedSettings = gSceneMainFeel;
    CSceneMainFeel settings("Current scene");
    // The reset works on the settings object behind this global, so the test points it at a local
    // one. The old pointer must be back before that local ends.
    gSceneMainFeel = &settings;
    settings.Fog_mode = 3;
    settings.Fog_color[0] = 0.9f;
    settings.Linear_fog_end = 42.0f;

    Make(m_crate, nullptr, "Crate", 1.0f);
    // Gives the loader a current path, so that its clearing by the reset can be seen.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\reset.scene", 0));
    EXPECT_TRUE(gSceneLoader.ResetToEmptyScene());
    ASSERT_NE(gObjectManager, nullptr);
    ASSERT_NE(gObjectManager->rootObject, nullptr);
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "");
    EXPECT_EQ(settings.Fog_mode, 0);
    EXPECT_EQ(settings.Fog_color[0], 0.0f);
    EXPECT_EQ(settings.Linear_fog_end, 500.0f);
    // New objects of the empty scene are found by name.
    CBaseObject* fresh = Make(m_crate, nullptr, "Fresh", 1.0f);
    EXPECT_EQ(Find("Fresh"), fresh);
    gSceneMainFeel = savedSettings;
}

TEST_F(SceneLoaderTest, OnlyReferencedImportedModelsKeepTheirFiles)
{
    // Makes a loaded temporary mesh template whose file lies in the scene's own objlst_templates
    // folder, and writes that file too. Both must exist for the save to have something to keep or
    // to remove.
    const auto model = [this](int32_t id, const char* name)
    {
        CBaseTemplate* item = AddTemplate(id, TYPE_MESH, name, false);
        item->TemporaryTemplate = 1;
        item->SetLoaded(true);
        std::snprintf(item->fileName, sizeof(item->fileName),
                      "scenes\\lst.scene\\objlst_templates\\%s.tmpdata", name);
        WriteFile(Scene("lst.scene") / "objlst_templates" / (std::string(name) + ".tmpdata"), "model");
        return item;
    };
    CBaseTemplate* used = model(60, "model_used");
    // No object uses slot 61, so the save frees the slot and deletes its file, while slot 60
    // survives through the statue.
    model(61, "model_unused");
    Make(used, nullptr, "Statue", 1.0f);

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\lst.scene", 0));
    EXPECT_TRUE(std::filesystem::exists(Scene("lst.scene") / "objlst_templates" / "model_used.tmpdata"));
    EXPECT_FALSE(std::filesystem::exists(Scene("lst.scene") / "objlst_templates" / "model_unused.tmpdata"));
    EXPECT_NE(m_templates->GetSlot(60), nullptr);
    EXPECT_EQ(m_templates->GetSlot(61), nullptr);
    EXPECT_EQ(Count(Log(), "Removing unused file model_unused.tmpdata (0)"), 1u);
    EXPECT_NE(used->stateFlags & TEMPLATE_STATE_FILE_UP_TO_DATE, 0);
}

TEST_F(SceneLoaderTest, GameModeKeepsImportedTemplatesOfTheSameScene)
{
    Make(m_crate, nullptr, "Crate", 1.0f);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\twice.scene", 4));
    gEngineMode = ENGINE_LOCAL_GAME;
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\twice.scene", 0));
    // Only the change in this count matters: a second game-mode load of the same scene must add no
    // further line.
    const size_t first = Count(Log(), "Loading OBJLST templates");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\twice.scene", 0));
    EXPECT_EQ(Count(Log(), "Loading OBJLST templates"), first);
    gEngineMode = ENGINE_LOCAL_EDITOR;
    // Mode 4 wrote only the scb file, so the editor needs an ordinary save before it can load the
    // scene. That editor load reads the templates again and adds exactly one line.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\twice.scene", 0));
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\twice.scene", 0));
    EXPECT_EQ(Count(Log(), "Loading OBJLST templates"), first + 1);
}
