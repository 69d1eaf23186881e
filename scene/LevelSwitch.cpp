// Savegames and level switches of the scene loader. Scripts ask for them; saving runs at
// once, loading and switching wait for the game object's next frame (HandOverPendingRequest)
// and end in begin game. The working save folder holds the main savegame, one savegame per
// level left and "saveparm.txt"; named saves are copies of it beside the program.
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/GameRunHost.h"
#include "scene/SceneLoader.h"
#include "scene/SceneLog.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "core/LoadingProgress.h"
#include "core/PerfCounter.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "platform/Clock.h"
#include "platform/LocalFiles.h"
#include "render/EngineCore.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/SavegameProcedure.h"
#include "scene/SceneCharactersPart.h"
#include "scene/SceneFile.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"
#include "sound/SoundEngine.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace levelswitch
{

constexpr char kMainSavegame[] = "-(MAIN)-";

void LogText(const char* text)
{
    ConsolePrint("%s", text);
}

int64_t Now()
{
    return platform::ReadPerformanceCounter();
}

// "<label> = <seconds> sec.", restarting the step's clock.
void LogTime(const char* label, int64_t& started)
{
    const double seconds =
        static_cast<double>(Now() - started) / static_cast<double>(platform::ReadPerformanceFrequency());
    ConsolePrint("%s = %.3f sec.", label, seconds);
    started = Now();
}

// A save or load must not run inside an open frame: the frame is closed for it and
// opened again afterwards.
class FrameBreak
{
public:
    FrameBreak() : m_open(IsSceneOpen())
    {
        if (m_open)
            EndScene();
    }
    ~FrameBreak()
    {
        if (m_open)
            BeginScene();
    }
    FrameBreak(const FrameBreak&) = delete;
    FrameBreak& operator=(const FrameBreak&) = delete;

private:
    bool m_open;
};

void StartSchemeQuietly(LoadingScheme scheme)
{
    const uint8_t redraw = gLoadingProgressRedraw;
    gLoadingProgressRedraw = 0;
    gLoadingProgress.StartScheme(scheme);
    gLoadingProgressRedraw = redraw;
}

// The lists of the old scene a carried object belonged to. The old manager's lists must
// not keep pointing at objects that outlive it, and the new manager's lists must hold
// them: they leave the old lists when they are cut out and join the new ones before the
// game begins. Update is left to the transfer itself, which files every carried object
// that needs it.
struct CarriedMembership
{
    std::unique_ptr<CObjectPointer> object;
    CharacterListMembership characterLists;
    bool luaUpdate = false;
};
std::vector<CarriedMembership> gCarried;

void LeaveOldLists(CObjectManager& manager, CBaseObject* object)
{
    CarriedMembership entry;
    entry.object = std::make_unique<CObjectPointer>();
    entry.object->Attach(object);
    entry.luaUpdate = manager.IsOnLuaUpdateList(object) != 0;
    if (manager.charactersPart)
        entry.characterLists = manager.charactersPart->LeaveCharacterLists(object);
    manager.RemoveFromAllLists(object);
    manager.RemoveObjectFromGrid(object);
    gCarried.push_back(std::move(entry));
}

void JoinNewLists(CObjectManager& manager)
{
    for (CarriedMembership& entry : gCarried)
    {
        CBaseObject* object = entry.object->GetTarget();
        if (!object)
            continue;
        if (entry.luaUpdate)
            manager.AddToLuaUpdateList(object);
        if (manager.charactersPart)
            manager.charactersPart->JoinCharacterLists(object, entry.characterLists);
    }
    gCarried.clear();
}

// The title of a save: the scene folder's last component without its extension.
std::string SceneTitle(const std::string& folder)
{
    std::string title = folder;
    const size_t separator = title.find_last_of("\\/");
    if (separator != std::string::npos)
        title.erase(0, separator + 1);
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0)
        title.resize(dot);
    return title;
}

void MakeEmptyScene()
{
    delete gObjectManager;
    CObjectManager* manager = new CObjectManager();
    manager->CreateRootObject();
}

bool FileIsThere(const std::string& path)
{
    platform::LocalFileAttributes attributes;
    return platform::GetLocalFileAttributes(path, attributes) && !attributes.isDirectory;
}

} // namespace levelswitch

// --- Requests from scripts ---------------------------------------------------------------

void CSceneLoader::SwitchLevel(const char* scene, const char* destination, bool newGame, bool clearSave)
{
    using namespace levelswitch;
    if (Mode != SM_NO_SWITCHING)
        return;
    if (!IsSafeSceneName(scene))
    {
        ConsolePrint(COLOR_RED, "SwitchLevel: the scene name \"%s\" is refused.", scene ? scene : "");
        return;
    }
    NewGame = newGame ? 1 : 0;
    if (newGame || clearSave)
        ResetWorkingSaveFolder();

    transferList.RemoveAll();
    if (!newGame && gObjectManager)
    {
        CObjectManager& manager = *gObjectManager;
        CObjectSnapshot updated;
        for (CBaseObject* object = manager.Update_first; object; object = object->Update_next)
            updated.Add(object);
        updated.ForEach([&](CBaseObject* object) { object->OnSwitchLevel(scene); });
        if (gObjectManager && gObjectManager->charactersPart)
            gObjectManager->charactersPart->CollectPlayerCharacters(transferList);
        CDynArray<CBaseObject*> carried;
        for (CBaseObject* object : transferList)
            object->CollectHierarchy(carried, true);
        for (CBaseObject* object : carried)
            if (!object->OriginalSceneName || !object->OriginalSceneName[0])
                CTextProperty::AssignText(object->OriginalSceneName, m_currentSceneFolder.c_str());
    }

    // The level lies in the scenes folder of the settings; the loader works with the path
    // as the scene area holds it.
    const std::string targetPath = GetScenesFolder() + "\\" + scene + ".scene";
    if (!ConfineScenePath(targetPath.c_str(), m_pendingScenePath))
        m_pendingScenePath = std::string("scenes\\") + scene + ".scene";
    m_pendingDestination = destination ? destination : "";
    Mode = newGame ? SM_SWITCH_TO_SCENE : SM_SWITCH_TO_SAVEGAME;
    m_requestPending = 1;
    StartSchemeQuietly(newGame ? LoadingScheme::LOAD_SAVEGAME : LoadingScheme::SWITCH_TO_SAVEGAME);
}

void CSceneLoader::LoadGame(const char* name)
{
    using namespace levelswitch;
    if (!IsSafeSaveName(name))
    {
        ConsolePrint(COLOR_RED, "LoadGame: the save name \"%s\" is refused.", name ? name : "");
        return;
    }
    // Checked before anything changes: the working folder is replaced only by a whole
    // save.
    const std::string named = GetNamedSavePath(name);
    if (*name && (!IsSaveFolder(named) || !FileIsThere(named + "/" + kMainSavegame + ".savegame")))
    {
        ConsolePrint(COLOR_RED, "LoadGame: there is no save \"%s\".", name);
        return;
    }

    FrameBreak frame;
    StartSchemeQuietly(LoadingScheme::LOAD_SAVEGAME);
    gamerun::SetState(GAME_STATE_LOADING);
    copySaveFolder = 0;
    savedLoadingFlag = gamerun::IsPaused() ? 1 : 0;
    gamerun::PauseGame(true, false);

    if (*name)
    {
        ConsolePrint(COLOR_WHITE, "Copying save dir: %s into: %s\n", named.c_str(), gCurrentSavePath);
        const bool copied = ReplaceFolderWithCopy(named, gCurrentSavePath, false);
        ConsolePrint(COLOR_WHITE, "Status: %d\n", copied ? 1 : 0);
        if (!copied)
        {
            gamerun::PauseGame(savedLoadingFlag != 0, false);
            gamerun::SetState(GAME_STATE_RUNNING);
            gLoadingProgress.EndScheme();
            return;
        }
    }
    transferList.RemoveAll();
    // The sound listener moves out of the way while nothing of the new scene is placed.
    ObjectSoundEngine().SetListener(Matrix::IDENTITY, Vector(-1000.0f, -1000.0f, -1000.0f, 1.0f), 1.0f);
    if (*name)
    {
        Mode = SM_LOAD_SAVEGAME;
        m_pendingScenePath = kMainSavegame;
    }
    else
    {
        Mode = SM_SWITCH_TO_SAVEGAME;
        m_pendingScenePath = m_currentSceneFolder;
    }
    m_pendingDestination.clear();
    m_requestPending = 1;
    NewGame = 0;
}

void CSceneLoader::SaveGame(const char* name, bool quickSave)
{
    using namespace levelswitch;
    if (!IsSafeSaveName(name))
    {
        ConsolePrint(COLOR_RED, "SaveGame: the save name \"%s\" is refused.", name ? name : "");
        return;
    }
    FrameBreak frame;
    gLoadingProgress.StartScheme(LoadingScheme::SAVE_GAME);
    gamerun::SetState(GAME_STATE_SAVING);
    copySaveFolder = 1;
    savedLoadingFlag = gamerun::IsPaused() ? 1 : 0;
    gamerun::PauseGame(true, false);

    CGameTime time = gFrameClock.CurrentFrameTime;
    const bool saved = gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, kMainSavegame);
    WriteSaveParameters(quickSave ? "Quicksave" : SceneTitle(m_currentSceneFolder).c_str());
    if (copySaveFolder && *name)
    {
        // A named save is replaced only by a whole one.
        if (!saved)
            ConsolePrint(COLOR_RED, "SaveGame: the game could not be saved; the save \"%s\" is kept.", name);
        else if (!ReplaceFolderWithCopy(gCurrentSavePath, GetNamedSavePath(name), true))
            ConsolePrint(COLOR_RED,
                         "SaveGame: the save \"%s\" could not be written; the previous one is kept.", name);
        copySaveFolder = 0;
    }
    gamerun::PauseGame(savedLoadingFlag != 0, false);
    gLoadingProgress.EndScheme();
    gamerun::SetState(GAME_STATE_RUNNING);
}

// --- Carrying out a request --------------------------------------------------------------

void CSceneLoader::HandOverPendingRequest()
{
    if (!gamerun::IsGameRunning() || m_requestRunning || !m_requestPending)
        return;
    m_requestRunning = 1;
    m_requestPending = 0;
    RunPendingMode();
}

namespace levelswitch
{
// The first steps of every request.
void BeginLoad()
{
    gamerun::SetState(GAME_STATE_LOADING);
    gSceneReady = 0;
    // The game time stands still while the scene changes.
    gamerun::PauseGame(true, false);
    gGlobalTimer.SetLastFrameTime(gFrameClock.CurrentFrameTime);
    gSceneLoader.savedLoadingFlag = 0;
    gLoadingProgress.StartBlock(LoadingBlock::GAME_REINIT, 0);
    gamerun::ResetSessionState();
    gLoadingProgress.StartBlock(LoadingBlock::SOUNDENGINE_MARK, 0);
    // Nothing plays while the scene changes; every loaded wave is marked, and the new
    // scene's templates clear the marks of the waves they still use.
    gamerun::SetLoading(true);
    CSoundEngine& sound = ObjectSoundEngine();
    sound.SuspendUpdates();
    sound.ReleaseAllDuplicates();
    sound.MarkAllWavesUnused();
}

void CheckScriptsBeforeLoad()
{
    CheckLuaStateBeforeLoad(gLua.GetState());
}

bool LoadSavegame(const char* name)
{
    return gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, gFrameClock.CurrentFrameTime, name);
}
} // namespace levelswitch

void CSceneLoader::RunPendingMode()
{
    using namespace levelswitch;
    const int32_t mode = Mode;
    int64_t started = Now();
    if (mode == SM_LOAD_SAVEGAME)
    {
        ConsolePrint(COLOR_PURPLE, "Scene loader mode: LOAD SAVEGAME");
        BeginLoad();
        if (gObjectManager)
            gObjectManager->ClearVisibleList();
        PrepareTransfer();
        CheckScriptsBeforeLoad();
        ConsolePrint(COLOR_WHITE, "Loading savegame %s", kMainSavegame);
        if (!LoadSavegame(kMainSavegame))
        {
            Mode = SM_NO_SWITCHING;
            SwitchFailed();
        }
        ProcessAfterSaveLoad();
        m_sceneKept = false;
        LogTime("Load savegame", started);
        return;
    }
    if (mode != SM_SWITCH_TO_SCENE && mode != SM_SWITCH_TO_SAVEGAME)
    {
        m_requestRunning = 0;
        return;
    }

    if (mode == SM_SWITCH_TO_SAVEGAME)
    {
        ConsolePrint(COLOR_PURPLE, "Scene loader mode: SWITCH LEVEL");
        BeginLoad();
        // The level left is kept as it is now in its own savegame.
        char levelName[260];
        FlattenCurrentScenePath(levelName);
        if (levelName[0])
        {
            CGameTime time = gFrameClock.CurrentFrameTime;
            if (!gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, levelName))
                ConsolePrint(COLOR_RED, "The level %s could not be saved.", m_currentSceneFolder.c_str());
        }
        gLoadingProgress.StartBlock(LoadingBlock::PLAY_SWITCHLEVEL, 0);
        {
            CPerfCounter counter;
            counter.Begin();
            if (gLua.GetState())
                gLua.DoString("gObjectManager:OnSwitchLevel()");
            counter.End();
        }
        if (gObjectManager)
            gObjectManager->ClearVisibleList();
        PrepareTransfer();
    }
    else
    {
        ConsolePrint(COLOR_PURPLE, "Scene loader mode: NEW GAME");
        BeginLoad();
        if (gObjectManager)
            gObjectManager->ClearVisibleList();
        PrepareTransfer();
    }

    gLoadingProgress.StartBlock(LoadingBlock::DEL_OBJMGR, 0);
    DeleteScene(false);
    CheckScriptsBeforeLoad();
    char savegameName[260];
    FlattenScenePath(m_pendingScenePath.c_str(), savegameName);
    ConsolePrint(COLOR_WHITE, "Switching to savegame %s...", savegameName);
    if (!LoadSavegame(savegameName))
    {
        Mode = SM_SWITCH_TO_SCENE;
        ConsolePrint(COLOR_WHITE, "Loading scene %s...", m_pendingScenePath.c_str());
        gLoadingProgress.ChangeScheme(LoadingScheme::SWITCH_TO_SCENE);
        if (!LoadScene(m_pendingScenePath.c_str(), 0))
        {
            Mode = SM_NO_SWITCHING;
            SwitchFailed();
        }
    }
    ProcessAfterSaveLoad();
    LogTime(mode == SM_SWITCH_TO_SAVEGAME ? "Switch to savegame" : "Switch to scene", started);
    if (gObjectManager)
        gObjectManager->AutoSave();
}

void CSceneLoader::PrepareTransfer()
{
    using namespace levelswitch;
    if (Mode == SM_SWITCH_TO_SCENE || Mode == SM_SWITCH_TO_SAVEGAME)
        gTimerCallList.PurgeForTransfer();
    else
        gTimerCallList.Clear();

    // An object whose ancestor travels goes with that ancestor.
    for (int32_t i = transferList.GetCount() - 1; i >= 0; --i)
    {
        CBaseObject* object = transferList[i];
        bool carriedByAncestor = object == nullptr;
        for (int32_t j = 0; j < transferList.GetCount() && !carriedByAncestor; ++j)
            carriedByAncestor = j != i && transferList[j] && object->HasParent(transferList[j]);
        if (carriedByAncestor)
            transferList.RemoveAt(i);
    }

    gLoadingProgress.StartBlock(LoadingBlock::LUA_VALIDATE, 0);
    ValidateScriptState();

    transferSet.RemoveAll();
    gCarried.clear();
    for (CBaseObject* object : transferList)
    {
        if (object->belongsTo)
            object->belongsTo->RemoveChild(object);
        object->belongsTo = nullptr;
        object->prev = nullptr;
        object->next = nullptr;
        object->CollectHierarchy(transferSet, true);
    }
    LogText("** Switching scene - following objects will be transferred:");
    for (CBaseObject* object : transferSet)
    {
        object->GameStop();
        ConsolePrint(COLOR_WHITE, "** -- %s", object->Name);
        if (gObjectManager)
            LeaveOldLists(*gObjectManager, object);
    }

    if (gObjectManager)
    {
        while (CBaseObject* object = gObjectManager->Temporary_first)
        {
            gObjectManager->RemoveFromTemporaryList(object);
            object->Unlink();
            delete object;
        }
    }
    gTimerCallList.KeepCalls();
}

void CSceneLoader::SwitchFailed()
{
    using namespace levelswitch;
    if (Mode != SM_NO_SWITCHING)
        return;
    Mode = SM_SWITCH_TO_SCENE;
    ConsolePrint(COLOR_RED, "Error in switching level to %s", m_pendingScenePath.c_str());
    gCarried.clear();
    // Each object leaves the list before it is destroyed; its destruction would take it
    // out of the list being walked.
    while (transferList.GetCount() > 0)
    {
        CBaseObject* object = transferList[0];
        transferList.RemoveAt(0);
        object->DetachAllChildren();
        delete object;
    }
    transferSet.RemoveAll();
    // No level was entered: the empty scene is no scene folder.
    m_pendingScenePath.clear();
    ResetToEmptyScene();
}

void CSceneLoader::ProcessAfterSaveLoad()
{
    using namespace levelswitch;
    int64_t started = Now();
    if (Mode == SM_SWITCH_TO_SCENE)
    {
        m_currentSceneFolder = m_pendingScenePath;
        m_currentScenePath = m_pendingScenePath;
        gCameraTable.ResetGameCamera();
    }
    else
        UpdateSceneData();
    if (!gObjectManager)
        MakeEmptyScene();
    gObjectManager->NextFreeObjectID();
    LogTime("ProcessAfterSaveLoad: ObjectManager Renum", started);
    if (gLua.GetState())
        CheckMates(gLua.GetState(), &transferSet);
    JoinNewLists(*gObjectManager);

    CGameTime time = gFrameClock.CurrentFrameTime;
    gGlobalTimer.SetGameTime(time);
    gFrameClock.CurrentFrameTime = time;
    gFrameClock.PreviousFrameTime = time;
    gFrameClock.FrameStartSystemTime = gGlobalTimer.GetUniversalTime();
    gFrameClock.CurrentFrame = 0;

    const bool begun = gObjectManager->sBeginGame(time, Mode);
    if (!begun)
    {
        ConsolePrint(COLOR_RED, "Error in switching level (starting game failed)");
        gTimerCallList.Clear();
        m_currentSceneFolder.clear();
        ResetToEmptyScene();
    }
    LogTime("sBeginGame data", started);

    gamerun::SetGameBegun();
    Mode = SM_NO_SWITCHING;
    m_requestRunning = 0;

    gObjectManager->ClearTemporaryList();
    gLoadingProgress.StartBlock(LoadingBlock::RESUME_SE, 0);
    if (gTemplateManager)
    {
        gTemplateManager->PreloadAllSpecialEffects(true);
        for (CBaseTemplate* item : CollectReadyTemplates())
            item->MarkSounds();
    }
    LogTime("Mark sfx sounds", started);
    // The waves nobody asked for again are dropped, and sound goes on.
    ObjectSoundEngine().DeleteUnusedWaves();
    ObjectSoundEngine().ResumeUpdates();
    gamerun::SetLoading(false);

    gObjectManager->cBeginGame(time);
    gLoadingProgress.StartBlock(LoadingBlock::GAME_CBEGINGAME, 0);
    LogTime("cBeginGame data", started);
    gamerun::AfterLoadControl();
    if (begun)
        gamerun::PauseGame(savedLoadingFlag != 0, false);

    gamerun::AfterLoadPhysics();
    gamerun::SetState(GAME_STATE_RUNNING);
    gSceneReady = 1;
    gLoadingProgress.EndScheme();
    loadedObjects.Clear();
    // The carried objects have arrived: they are ordinary objects of this level now.
    transferList.RemoveAll();
    transferSet.RemoveAll();
}
