// Savegames and level switches through the scene loader, on real folders: the working save
// folder with its main savegame and "saveparm.txt", named saves copied out and back (and
// kept when anything fails), refused names, level switches to new and visited levels with
// the player carried over, new games, failed switches and the pause state of a save.
#include "SceneFolderFixture.h"
#include "tests/files/SaveFolderRedirect.h"
#include "tests/scene/SceneLoaderRequestGuard.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/LoadingProgress.h"
#include "files/MainFeel.h"
#include "files/Savegame.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "mesh/SceneCharacters.h"
#include "scene/SceneMainFeel.h"
#include "scene/TimerCallList.h"
#include "script/HostProbe.h"
#include "script/LuaSystem.h"

#include <lua.hpp>
#include <tolua++.h>

#include "hostprobe_bind.h"

namespace levelswitchtest
{
// An object the level starts put on Update, so its script handlers run.
class WalkerObject : public CBaseObject
{
public:
    bool NeedsUpdate() override { return true; }
};

class PlayerObject : public CBaseCharacterObject
{
public:
    bool NeedsUpdate() override { return true; }
};

class MakerTemplate : public CBaseTemplate
{
public:
    MakerTemplate(int32_t id, const char* name, bool player)
        : CBaseTemplate(id, name, nullptr), m_player(player)
    {
        Type = player ? TYPE_BASE_CHARACTER : 1u;
        Version = 3;
    }
    CBaseObject* NewObject() override
    {
        CBaseObject* object = m_player ? static_cast<CBaseObject*>(new PlayerObject()) : new WalkerObject();
        object->MakeDefaultName(this);
        return object;
    }

private:
    bool m_player;
};

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace levelswitchtest

class SavegameLevelSwitchTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        std::filesystem::create_directories(m_root / "program" / "current-save");
        m_saveFolders.Redirect(m_root);

        m_walker = AddMaker(60, "walker_int", false);
        m_player = AddMaker(61, "player_int", true);
        m_savedGameRunning = gGame.Run.GameRunning;
        m_savedPaused = gGame.Run.Paused;
        gGame.Run.GameRunning = true;
        gGame.Run.Paused = false;
        gSceneLoader.Mode = SM_NO_SWITCHING;

        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        tolua_hostprobe_open(gLua.GetState());
        DefineHandlers();
    }

    void TearDown() override
    {
        gTimerCallList.Clear();
        gSceneLoader.transferList.RemoveAll();
        gSceneLoader.transferSet.RemoveAll();
        gSceneLoader.Mode = SM_NO_SWITCHING;
        // A request a test left waiting must not run in the next one.
        gSceneLoader.MarkGameStarted();
        gSceneLoader.loadedObjects.Clear();
        gLoadingProgress.EndScheme();
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        gGame.Run.GameRunning = m_savedGameRunning;
        gGame.Run.Paused = m_savedPaused;
        gGame.Run.State = GAME_STATE_RUNNING;
        m_saveFolders.Restore();
        SceneFolderFixture::TearDown();
    }

    CBaseTemplate* AddMaker(int32_t id, const char* name, bool player)
    {
        const int32_t at =
            m_templates->AddTemplate(std::make_unique<levelswitchtest::MakerTemplate>(id, name, player), id);
        return m_templates->GetTemplate(at);
    }

    // Writes the level "scenes\\<name>.scene" holding the named walkers.
    void WriteLevel(const char* name, std::initializer_list<const char*> walkers)
    {
        delete gObjectManager;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        float x = 0.0f;
        for (const char* walker : walkers)
            Make(m_walker, nullptr, walker, x += 1.0f);
        ASSERT_TRUE(gSceneLoader.SaveScene((std::string("scenes\\") + name + ".scene").c_str(), 0));
    }

    // Loads the level and begins it as a new game with a player on PlayerCharacters.
    CBaseObject* EnterFirstLevel(const char* name)
    {
        EXPECT_TRUE(gSceneLoader.LoadScene((std::string("scenes\\") + name + ".scene").c_str(), 0));
        CBaseObject* player = Make(m_player, nullptr, "Hero", 5.0f);
        EXPECT_TRUE(gObjectManager->sBeginGame(CGameTime::FromTicks(0), 0));
        // A new game starts without players; the game control names them.
        AddToPlayerCharactersList(*gObjectManager, static_cast<CBaseCharacterObject*>(player));
        DefineHandlers();
        NewLog();
        return player;
    }

    // The script state a new game opens gets the recording handlers again.
    void DefineHandlers()
    {
        tolua_hostprobe_open(gLua.GetState());
        ASSERT_EQ(luaL_dostring(gLua.GetState(), R"(
log = ''
function CBaseObject:OnInit() log = log .. 'I:' .. self.Name .. ';' end
function CBaseObject:OnInitLevel() log = log .. 'L:' .. self.Name .. ';' end
function CBaseObject:OnLevelReloaded() log = log .. 'R:' .. self.Name .. ';' end
)"),
                  0);
    }

    void ResetScriptLog() { ASSERT_EQ(luaL_dostring(gLua.GetState(), "log = ''"), 0); }
    std::string ScriptLog()
    {
        lua_getglobal(gLua.GetState(), "log");
        std::string text = lua_tostring(gLua.GetState(), -1) ? lua_tostring(gLua.GetState(), -1) : "";
        lua_pop(gLua.GetState(), 1);
        return text;
    }

    // Runs the waiting request as the game object's frame does.
    void NextFrame() { gSceneLoader.HandOverPendingRequest(); }

    std::filesystem::path Program() const { return m_root / "program"; }
    std::filesystem::path Working() const { return Program() / "current-save"; }
    // The log since the last call.
    std::string NewLog()
    {
        const std::string log = Log();
        const std::string fresh = log.substr(std::min(m_logSeen, log.size()));
        m_logSeen = log.size();
        return fresh;
    }

    CBaseTemplate* m_walker = nullptr;
    CBaseTemplate* m_player = nullptr;

private:
    SceneLoaderRequestGuard m_loaderRequests;
    SaveFolderRedirect m_saveFolders;
    bool m_savedGameRunning = false;
    bool m_savedPaused = false;
    size_t m_logSeen = 0;
};

TEST_F(SavegameLevelSwitchTest, SaveGameWritesTheWorkingFolderAndItsNamedCopy)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    struct Case
    {
        const char* name;
        bool quick;
        const char* title;
    };
    const Case cases[] = {{"", false, "hill"}, {"slot 1", false, "hill"}, {"Quick", true, "Quicksave"}};
    for (const Case& c : cases)
    {
        gSceneLoader.SaveGame(c.name, c.quick);
        EXPECT_TRUE(std::filesystem::exists(Working() / "-(MAIN)-.savegame")) << c.name;
        const std::vector<std::string> lines =
            levelswitchtest::LinesOf(levelswitchtest::ReadText(Working() / "saveparm.txt"));
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_EQ(lines[0], c.title);
        EXPECT_FALSE(lines[1].empty());
        EXPECT_FALSE(lines[2].empty());
        EXPECT_EQ(levelswitchtest::ReadText(Working() / "saveparm.txt").back(), '\n');
        if (*c.name)
        {
            EXPECT_EQ(levelswitchtest::ReadText(Program() / c.name / "saveparm.txt"),
                      levelswitchtest::ReadText(Working() / "saveparm.txt"));
            EXPECT_TRUE(std::filesystem::exists(Program() / c.name / "-(MAIN)-.savegame"));
        }
        EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
        EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);
        EXPECT_FALSE(gGame.Run.Paused) << "the pause state is put back";
    }
    // Nothing but the saves and the working folder lies beside the program: no
    // temporary folder is left behind.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(Program()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"Quick", "current-save", "slot 1"}));
}

TEST_F(SavegameLevelSwitchTest, ANamedSaveIsReplacedWholeOrNotAtAll)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    gSceneLoader.SaveGame("slot", false);
    WriteFile(Program() / "slot" / "stale.txt", "old");
    gSceneLoader.SaveGame("slot", false);
    EXPECT_FALSE(std::filesystem::exists(Program() / "slot" / "stale.txt")) << "the old save was replaced";
    EXPECT_TRUE(std::filesystem::exists(Program() / "slot" / "saveparm.txt"));

    // A folder that is no save (no "saveparm.txt") is never replaced.
    WriteFile(Program() / "notes" / "mine.txt", "keep me");
    gSceneLoader.SaveGame("notes", false);
    EXPECT_EQ(levelswitchtest::ReadText(Program() / "notes" / "mine.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(Program() / "notes" / "saveparm.txt"));
    EXPECT_EQ(Count(NewLog(), "is not a save folder"), 1u);
}

TEST_F(SavegameLevelSwitchTest, RefusedSaveNamesChangeNothing)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    WriteFile(Working() / "marker.txt", "here");
    const std::string tooLong(65, 'a');
    const char* names[] = {"..",      ".",     "current-save", "Current-Save", "locals",
                           "scenes",  "a/b",   "a\\b",         "/etc",         "c:x",
                           ".hidden", " lead", "tab\tname",    "semi;colon",   tooLong.c_str()};
    for (const char* name : names)
    {
        EXPECT_FALSE(CSceneLoader::IsSafeSaveName(name)) << name;
        gSceneLoader.SaveGame(name, false);
        gSceneLoader.LoadGame(name);
        EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING) << name;
        EXPECT_FALSE(gSceneLoader.IsRequestPending()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(Working() / "-(MAIN)-.savegame")) << "nothing was saved";
    EXPECT_EQ(levelswitchtest::ReadText(Working() / "marker.txt"), "here");
    EXPECT_EQ(Count(NewLog(), "is refused"), 2 * std::size(names));
    for (const char* name : {"", "slot 1", "Zapis (2)", "it's", "ski-jump_3.v2", "\xc5\xbc\xc3\xb3\xc5\x82w"})
        EXPECT_TRUE(CSceneLoader::IsSafeSaveName(name)) << name;
}

TEST_F(SavegameLevelSwitchTest, LoadingAMissingSaveKeepsTheWorkingFolder)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    WriteFile(Working() / "marker.txt", "here");
    // A folder without "saveparm.txt", and one without its main savegame, are no saves.
    WriteFile(Program() / "bare" / "-(MAIN)-.savegame", "x");
    WriteFile(Program() / "empty" / "saveparm.txt", "t\nd\nt\n");
    for (const char* name : {"nowhere", "bare", "empty"})
    {
        gSceneLoader.LoadGame(name);
        EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING) << name;
        EXPECT_EQ(levelswitchtest::ReadText(Working() / "marker.txt"), "here") << name;
    }
    EXPECT_EQ(Count(NewLog(), "LoadGame: there is no save"), 3u);
    EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);
}

TEST_F(SavegameLevelSwitchTest, LoadGameCopiesTheSaveBackAndRestoresItsPauseState)
{
    WriteLevel("hill", {"Tree", "Rock"});
    EnterFirstLevel("hill");
    for (const bool paused : {true, false})
    {
        gGame.Run.Paused = paused;
        gSceneLoader.SaveGame("slot", false);
        gGame.Run.Paused = !paused;
        WriteFile(Working() / "later.txt", "after the save");
        NewLog();

        gSceneLoader.LoadGame("slot");
        EXPECT_FALSE(std::filesystem::exists(Working() / "later.txt"))
            << "the save replaced the working folder";
        EXPECT_EQ(gSceneLoader.Mode, SM_LOAD_SAVEGAME);
        EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "-(MAIN)-");
        EXPECT_TRUE(gSceneLoader.IsRequestPending());
        EXPECT_EQ(gSceneLoader.NewGame, 0);
        ResetScriptLog();
        NextFrame();

        const std::string log = NewLog();
        EXPECT_EQ(Count(log, "Copying save dir: "), 1u);
        EXPECT_EQ(Count(log, "Status: 1"), 1u);
        EXPECT_EQ(Count(log, "Scene loader mode: LOAD SAVEGAME"), 1u);
        EXPECT_EQ(Count(log, "Loading savegame -(MAIN)-"), 1u);
        EXPECT_EQ(Count(log, "Playing INIT"), 0u) << "a loaded game plays only the level handlers";
        EXPECT_EQ(Count(log, "Playing LEVEL-RELOADED scripts"), 1u);
        EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
        EXPECT_FALSE(gSceneLoader.IsRequestPending());
        EXPECT_FALSE(gSceneLoader.IsRequestRunning());
        EXPECT_EQ(gGame.Run.Paused, paused) << "\"lsGP\" brings back the pause state";
        EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);
        EXPECT_NE(Find("Tree"), nullptr);
        EXPECT_NE(Find("Rock"), nullptr);
        EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "scenes\\hill.scene");
    }
}

TEST_F(SavegameLevelSwitchTest, SwitchingLevelsCarriesThePlayerAndKeepsEachLevel)
{
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    EnterFirstLevel("a");
    Find("Alpha")->SetPosition(42.0f, 0.0f, 0.0f);

    gSceneLoader.SwitchLevel("b", "", false, false);
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SAVEGAME);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\b.scene");
    ASSERT_EQ(gSceneLoader.transferList.GetCount(), 1);
    EXPECT_STREQ(gSceneLoader.transferList[0]->OriginalSceneName, "scenes\\a.scene");
    // A second request in the same frame is ignored.
    gSceneLoader.SwitchLevel("a", "", true, false);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\b.scene");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SAVEGAME);
    NewLog();
    NextFrame();

    std::string log = NewLog();
    EXPECT_EQ(Count(log, "Scene loader mode: SWITCH LEVEL"), 1u);
    EXPECT_EQ(Count(log, "** -- Hero"), 1u);
    EXPECT_EQ(Count(log, "Switching to savegame b.scene..."), 1u);
    EXPECT_EQ(Count(log, "Loading scene scenes\\b.scene..."), 1u) << "a new level comes from its scene file";
    EXPECT_TRUE(std::filesystem::exists(Working() / "a.scene.savegame")) << "the level left is kept";
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "scenes\\b.scene");
    EXPECT_NE(Find("Beta"), nullptr);
    EXPECT_EQ(Find("Alpha"), nullptr);
    ASSERT_NE(Find("Hero"), nullptr) << "the player arrives";
    EXPECT_EQ(gObjectManager->PlayerCharacters_first, Find("Hero"));
    EXPECT_EQ(ScriptLog().find("I:Hero"), std::string::npos) << "the carried player is not initialised again";
    EXPECT_NE(ScriptLog().find("I:Beta;"), std::string::npos);
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);

    // Back to a level visited before: restored from its level savegame.
    ResetScriptLog();
    gSceneLoader.SwitchLevel("a", "", false, false);
    NextFrame();
    log = NewLog();
    EXPECT_EQ(Count(log, "Switching to savegame a.scene..."), 1u);
    EXPECT_EQ(Count(log, "Loading scene scenes\\a.scene..."), 0u);
    EXPECT_EQ(Count(log, "Playing INIT scripts"), 0u);
    EXPECT_EQ(Count(log, "Playing INIT-LEVEL scripts"), 1u);
    EXPECT_TRUE(std::filesystem::exists(Working() / "b.scene.savegame"));
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "scenes\\a.scene");
    ASSERT_NE(Find("Alpha"), nullptr);
    ASSERT_NE(Find("Hero"), nullptr);
    EXPECT_NE(ScriptLog().find("R:"), std::string::npos) << "OnLevelReloaded is called";
}

TEST_F(SavegameLevelSwitchTest, ACarriedPlayerDeletedBeforeTheSwitchRunsStaysBehind)
{
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    CBaseObject* hero = EnterFirstLevel("a");
    gSceneLoader.SwitchLevel("b", "", false, false);
    ASSERT_EQ(gSceneLoader.transferList.GetCount(), 1);

    gObjectManager->DeleteObject(hero);
    EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0) << "a destroyed object is not carried";
    NextFrame();
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "scenes\\b.scene");
    EXPECT_NE(Find("Beta"), nullptr);
    EXPECT_EQ(Find("Hero"), nullptr);
    EXPECT_EQ(gObjectManager->PlayerCharacters_first, nullptr);
}

TEST_F(SavegameLevelSwitchTest, TheTransferListIsEmptiedWhenTheSwitchEnds)
{
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    EnterFirstLevel("a");
    gSceneLoader.SwitchLevel("b", "", false, false);
    NextFrame();
    ASSERT_NE(Find("Hero"), nullptr);
    EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0);
    EXPECT_EQ(gSceneLoader.transferSet.GetCount(), 0);

    // The player that arrived goes, then another scene is read: nothing reaches it again.
    gObjectManager->DeleteObject(Find("Hero"));
    EXPECT_TRUE(gSceneLoader.LoadScene("scenes\\a.scene", 0));
    EXPECT_NE(Find("Alpha"), nullptr);
    EXPECT_EQ(Find("Hero"), nullptr);
}

TEST_F(SavegameLevelSwitchTest, ANewGameForgetsTheLevelsAndCarriesNobody)
{
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    EnterFirstLevel("a");
    WriteFile(Working() / "b.scene.savegame", "an old level state");

    gSceneLoader.SwitchLevel("b", "", true, false);
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SCENE);
    EXPECT_EQ(gSceneLoader.NewGame, 1);
    EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(Working())) << "the working folder is emptied";
    NextFrame();

    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "Scene loader mode: NEW GAME"), 1u);
    EXPECT_EQ(Count(log, "Loading scene scenes\\b.scene..."), 1u);
    EXPECT_EQ(Find("Hero"), nullptr);
    EXPECT_NE(Find("Beta"), nullptr);
    EXPECT_NE(ScriptLog().find("I:Beta;L:Beta;"), std::string::npos) << ScriptLog();
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "scenes\\b.scene");
}

TEST_F(SavegameLevelSwitchTest, AMissingLevelLeavesAnEmptyScene)
{
    WriteLevel("a", {"Alpha"});
    EnterFirstLevel("a");
    gSceneLoader.SwitchLevel("nowhere", "", false, false);
    NextFrame();
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "Error in switching level to scenes\\nowhere.scene"), 1u);
    ASSERT_NE(gObjectManager, nullptr);
    EXPECT_EQ(CountObjects(), 0) << "the carried player went too";
    EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0);
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "");
    EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);

    // The game goes on: the next switch works.
    WriteLevel("b", {"Beta"});
    gSceneLoader.LoadScene("scenes\\b.scene", 0);
    gSceneLoader.SwitchLevel("a", "", true, false);
    NextFrame();
    EXPECT_NE(Find("Alpha"), nullptr);
}

TEST_F(SavegameLevelSwitchTest, TheLevelLiesInTheScenesFolderOfTheSettings)
{
    CMainFeel* const savedDirectories = gEngineGlobals.MainFeel;
    CMainFeel directories;
    gEngineGlobals.MainFeel = &directories;
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    EnterFirstLevel("a");

    // The settings' own spelling of the folder leads the path.
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "Scenes");
    gSceneLoader.SwitchLevel("b", "", false, false);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "Scenes\\b.scene");
    NextFrame();
    EXPECT_EQ(Count(NewLog(), "Loading scene Scenes\\b.scene..."), 1u);
    EXPECT_NE(Find("Beta"), nullptr);

    // Another folder name stands for the scenes mount, where that folder is mounted.
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "Levels");
    EXPECT_EQ(CSceneLoader::GetScenesFolder(), "Levels");
    gSceneLoader.SwitchLevel("a", "", false, false);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\a.scene");
    NextFrame();
    EXPECT_NE(Find("Alpha"), nullptr);

    // A folder outside the data area is reached through the mount alone.
    std::snprintf(directories.Scenes_directory, sizeof(directories.Scenes_directory), "%s", "/data/levels");
    EXPECT_EQ(CSceneLoader::GetScenesFolder(), "scenes");
    gEngineGlobals.MainFeel = savedDirectories;
}

TEST_F(SavegameLevelSwitchTest, AFailedBeginGameEndsInAnEmptySceneWithDefaultSettings)
{
    CSceneMainFeel* const savedSettings = gSceneMainFeel;
    CSceneMainFeel settings("Current scene");
    gSceneMainFeel = &settings;
    WriteLevel("a", {"Alpha"});
    EnterFirstLevel("a");
    settings.Fog_mode = 2;
    settings.Linear_fog_end = 7.0f;

    // A switch whose load left a manager without a scene root: nothing can begin.
    delete gObjectManager;
    new CObjectManager();
    EXPECT_FALSE(gObjectManager->sBeginGame(CGameTime::FromTicks(0), 2));
    gSceneLoader.Mode = SM_SWITCH_TO_SCENE;
    gCameraTable.ResetGameCamera();
    gCameraTable.GetGameCamera()->camZoom = 123.0f;
    NewLog();
    gSceneLoader.ProcessAfterSaveLoad();
    // The new scene gets a new default game camera.
    ASSERT_NE(dynamic_cast<TPPGameCamera*>(gCameraTable.GetGameCamera()), nullptr);
    EXPECT_NE(gCameraTable.GetGameCamera()->camZoom, 123.0f);

    EXPECT_EQ(Count(NewLog(), "Error in switching level (starting game failed)"), 1u);
    ASSERT_NE(gObjectManager, nullptr);
    ASSERT_NE(gObjectManager->rootObject, nullptr) << "an empty scene replaces the broken one";
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "");
    EXPECT_EQ(gSceneLoader.GetCurrentScenePath(), "");
    EXPECT_EQ(settings.Fog_mode, 0) << "the failed level's fog does not stay";
    EXPECT_EQ(settings.Linear_fog_end, 500.0f);
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
    EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);
    gSceneMainFeel = savedSettings;
}

TEST_F(SavegameLevelSwitchTest, AFailedSwitchDestroysEveryCarriedPlayerOnce)
{
    WriteLevel("a", {"Alpha"});
    EnterFirstLevel("a");
    for (const char* name : {"Second", "Third"})
    {
        CBaseObject* player = Make(m_player, nullptr, name, 6.0f);
        AddToPlayerCharactersList(*gObjectManager, static_cast<CBaseCharacterObject*>(player));
    }
    gSceneLoader.SwitchLevel("nowhere", "", false, false);
    ASSERT_EQ(gSceneLoader.transferList.GetCount(), 3);
    NextFrame();
    EXPECT_EQ(Count(NewLog(), "Error in switching level to scenes\\nowhere.scene"), 1u);
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(gSceneLoader.transferList.GetCount(), 0);
    EXPECT_EQ(gSceneLoader.transferSet.GetCount(), 0);
}

TEST_F(SavegameLevelSwitchTest, ScenesOutsideTheScenesMountAreRefused)
{
    WriteLevel("a", {"Alpha"});
    EnterFirstLevel("a");
    for (const char* scene : {"..\\x", "a\\..\\..\\x", "/abs", "\\abs", "c:\\x", ""})
    {
        gSceneLoader.SwitchLevel(scene, "", true, false);
        EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING) << scene;
        EXPECT_FALSE(gSceneLoader.IsRequestPending()) << scene;
    }
    EXPECT_EQ(Count(NewLog(), "is refused"), 6u);
    EXPECT_NE(Find("Alpha"), nullptr);
}

TEST_F(SavegameLevelSwitchTest, AnEmptyLoadNameRestartsTheCurrentLevel)
{
    WriteLevel("a", {"Alpha"});
    EnterFirstLevel("a");
    gSceneLoader.LoadGame("");
    EXPECT_EQ(gSceneLoader.Mode, SM_SWITCH_TO_SAVEGAME);
    EXPECT_EQ(gSceneLoader.GetPendingScenePath(), "scenes\\a.scene");
    NextFrame();
    const std::string log = NewLog();
    EXPECT_EQ(Count(log, "Copying save dir"), 0u) << "no copy in for the empty name";
    EXPECT_EQ(Count(log, "Switching to savegame a.scene..."), 1u);
    EXPECT_EQ(Count(log, "Playing LEVEL-RELOADED scripts"), 1u);
    EXPECT_NE(Find("Alpha"), nullptr);
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
}

TEST_F(SavegameLevelSwitchTest, NothingRunsWhileTheGameDoesNot)
{
    WriteLevel("a", {"Alpha"});
    WriteLevel("b", {"Beta"});
    EnterFirstLevel("a");
    gSceneLoader.SwitchLevel("b", "", true, false);
    gGame.Run.GameRunning = false;
    NextFrame();
    EXPECT_TRUE(gSceneLoader.IsRequestPending());
    EXPECT_NE(Find("Alpha"), nullptr);
    gGame.Run.GameRunning = true;
    NextFrame();
    EXPECT_FALSE(gSceneLoader.IsRequestPending());
    EXPECT_NE(Find("Beta"), nullptr);
}

TEST_F(SavegameLevelSwitchTest, AFailedCopyKeepsThePreviousSave)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    gSceneLoader.SaveGame("slot", false);
    WriteFile(Program() / "slot" / "earlier.txt", "the previous save");
    // A link to nothing cannot be copied, whoever runs the test.
    std::filesystem::create_symlink(m_root / "nothing-here", Working() / "dangling");
    gSceneLoader.SaveGame("slot", false);

    EXPECT_EQ(levelswitchtest::ReadText(Program() / "slot" / "earlier.txt"), "the previous save");
    EXPECT_EQ(Count(NewLog(), "could not be written; the previous one is kept"), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(Program()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "no half-made copy is left";
}

TEST_F(SavegameLevelSwitchTest, ADamagedMainSavegameEndsInAnEmptySceneWithoutAFolder)
{
    WriteLevel("hill", {"Tree"});
    EnterFirstLevel("hill");
    WriteFile(Program() / "broken" / "saveparm.txt", "broken\nd\nt\n");
    WriteFile(Program() / "broken" / "-(MAIN)-.savegame", "not a savegame at all");
    gSceneLoader.LoadGame("broken");
    EXPECT_EQ(gSceneLoader.Mode, SM_LOAD_SAVEGAME);
    NextFrame();
    EXPECT_EQ(Count(NewLog(), "Error in switching level to -(MAIN)-"), 1u);
    ASSERT_NE(gObjectManager, nullptr);
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_EQ(gSceneLoader.GetCurrentSceneFolder(), "") << "the savegame's name is no scene folder";
    EXPECT_EQ(gSceneLoader.Mode, SM_NO_SWITCHING);
    EXPECT_EQ(gGame.Run.State, GAME_STATE_RUNNING);
}
