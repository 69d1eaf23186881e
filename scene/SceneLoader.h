// CSceneLoader (gSceneLoader): loads scenes and carries out scene and savegame switches.
// gSceneReady tells the game object whether a scene is ready to play and draw.
#pragma once

#include "core/DynArray.h"
#include "scene/ObjectIdMap.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CBaseTemplate;

// Switch modes (Mode): the request waiting to be carried out.
constexpr int32_t SM_NO_SWITCHING = 0;
constexpr int32_t SM_LOAD_SAVEGAME = 1;
constexpr int32_t SM_SWITCH_TO_SCENE = 2;
constexpr int32_t SM_SWITCH_TO_SAVEGAME = 3;

class CSceneLoader
{
public:
    CSceneLoader() = default;
    virtual ~CSceneLoader() = default;
    CSceneLoader(const CSceneLoader&) = delete;
    CSceneLoader& operator=(const CSceneLoader&) = delete;

    // Replaces the scene by the one in the folder `path` ("scenes\\name.scene"). Kinds: 0
    // ordinary, 2 keep the scene's imported templates, 3 the autosave (restore mode).
    // False (logged) when the scene file is missing or not a scene: an empty scene with its
    // root remains. The path is confined to the scene area (ConfineScenePath); a refused
    // one leaves the scene in memory as it is.
    virtual bool LoadScene(const char* path, int32_t kind);
    // The reading step of LoadScene into a fresh object manager.
    bool ReadScene(const char* path, int32_t kind);
    // Writes the scene into the folder (kinds: 0 ordinary, 1 keep unchanged imported
    // templates, 3 the autosave "locals\\autosave.scene", 4 as "scene.scb"). False (logged)
    // when the path is refused or the scene file cannot be written.
    virtual bool SaveScene(const char* path, int32_t kind);
    // An empty scene (fresh object manager and root) replaces the current one.
    bool ResetToEmptyScene();
    // Unloads every unused template not in `keep`, with texture statistics around it.
    void UnloadUnusedTemplatesReport(const std::vector<CBaseTemplate*>& keep);
    // The after-load step of the scene data.
    void UpdateSceneData();
    // Reads an object container file into the scene (kinds 0 to 3); false on failure.
    bool ImportObjects(const char* path, int32_t kind);
    // Writes the selected objects into a container file; false when nothing was written.
    bool ExportObjects(const char* path);
    // Whether a scene folder path from data or scripts may be used: relative, no ".."
    // component and no control character.
    static bool IsSafeScenePath(const char* path);
    // The path confined to the scene area: a path led by the "scenes" or "locals" mount
    // stays, one led by the scenes folder of the "Directories" settings lies at the same
    // place in the scenes mount (which stands for that folder), any other lies in the
    // scenes mount ("hills\\a" -> "scenes\\hills\\a"). False (confined empty) for a path
    // IsSafeScenePath refuses.
    static bool ConfineScenePath(const char* path, std::string& confined);
    // The scenes folder of the "Directories" settings as scene paths begin with it
    // ("Scenes" by default); "scenes" without the group, or when the setting is empty or
    // not one plain relative folder.
    static std::string GetScenesFolder();

    // The scene in memory; empty until one has loaded.
    const std::string& GetCurrentScenePath() const { return m_currentScenePath; }
    // The folder of the scene in memory ("scenes\\name.scene"), where its scripts live;
    // empty until one has loaded.
    const std::string& GetCurrentSceneFolder() const { return m_currentSceneFolder; }
    void SetCurrentSceneFolder(const char* folder) { m_currentSceneFolder = folder ? folder : ""; }
    // Whether the path names the current scene folder: without regard to case, "/" and
    // "\\" equal; false when no scene folder is set or the path is empty.
    bool IsCurrentScene(const char* path) const;

    // "DELETE SCENE": with `keep` (and an object manager present) the scene stays in
    // memory without the objects made at run time (RemoveDynamicObjects); otherwise the
    // object manager is destroyed and gObjectManager cleared.
    void DeleteScene(bool keep);
    // Whether the last DeleteScene kept the scene.
    bool IsSceneKept() const { return m_sceneKept; }

    // Save and scene names reach these from scripts and become folders and paths. A save
    // name is one path component of letters, digits, spaces and "-_.()[]!,'+" (or bytes
    // above 127), not led by a dot or a space, at most 64 bytes, and not a name the program
    // folder uses itself ("current-save", "locals", "scenes", ...); the empty name means
    // the working save folder only. A scene name may hold sub-folders but no ".."
    // component, no leading separator or drive and no control character.
    static bool IsSafeSaveName(const char* name);
    static bool IsSafeSceneName(const char* name);

    // --- Savegames and level switching (LevelSwitch.cpp) -------------------------------
    // Copies the named save over the working save folder and asks for its load at the next
    // frame (SM_LOAD_SAVEGAME); the empty name restarts the current level
    // (SM_SWITCH_TO_SAVEGAME). A refused name, a save that is not there or a failed copy
    // is logged and changes nothing.
    virtual void LoadGame(const char* name);
    // Writes the main savegame and "saveparm.txt" into the working save folder, then (for
    // a name) copies the folder to the named save, replacing an older one only once the
    // copy is whole. A refused name is logged and changes nothing.
    virtual void SaveGame(const char* name, bool quickSave);
    // Asks for a switch to the level "<scenes>\\<scene>.scene" at the next frame, the
    // player characters arriving at the destination; with newGame (or clearSave) every
    // level savegame is forgotten, and a new game carries nobody. Nothing while another
    // request waits or runs, or for a refused scene name.
    virtual void SwitchLevel(const char* scene, const char* destination, bool newGame, bool clearSave);
    // The game object's hand-over at the start of a frame: a waiting request runs when the
    // game runs and no other is running.
    void HandOverPendingRequest();
    // Carries out the recorded request (Mode).
    void RunPendingMode();
    // Begins the game after any of the three requests.
    void ProcessAfterSaveLoad();
    // Cuts the carried objects out of the scene and keeps their timer calls.
    void PrepareTransfer();
    // After a switch whose level could not be loaded: the carried objects go and an empty
    // scene remains (only while Mode is SM_NO_SWITCHING).
    void SwitchFailed();
    // The scene path of the waiting request ("scenes\\name.scene", or "-(MAIN)-" for a
    // savegame load) and the destination point of a switch.
    const std::string& GetPendingScenePath() const { return m_pendingScenePath; }
    const std::string& GetPendingDestination() const { return m_pendingDestination; }
    bool IsRequestPending() const { return m_requestPending != 0; }
    bool IsRequestRunning() const { return m_requestRunning != 0; }
    // A begun game: the game counts as started and a request left from before is dropped.
    void MarkGameStarted()
    {
        m_gameStarted = true;
        m_requestPending = 0;
    }
    bool IsGameStarted() const { return m_gameStarted; }

    // The chunk "lsGP" of a savegame (savedLoadingFlag), in gChunkSaver's direction.
    void SerializeLoadingFlag();

    // The pending switch (SM_...), reset once carried out.
    int32_t Mode = SM_NO_SWITCHING;
    // The new-game flag of the last switch request.
    uint8_t NewGame = 1;
    // The objects a savegame load put into a kept scene.
    CObjectIdMap loadedObjects;
    // The objects the pending scene switch carries to the next scene; emptied when the
    // switch has ended.
    CDynArray<CBaseObject*> transferList;
    // The transfer list with every descendant, while a switch runs.
    CDynArray<CBaseObject*> transferSet;
    // Takes every occurrence of the object out of transferList and transferSet; each
    // object does so when it is destroyed.
    void ForgetCarriedObject(const CBaseObject* object);
    // The game's loading flag as it was when a savegame operation began.
    uint8_t savedLoadingFlag = 0;
    // After the save, copy the working save folder to the named save.
    uint8_t copySaveFolder = 0;

private:
    std::string m_currentScenePath;
    std::string m_currentSceneFolder;
    bool m_sceneKept = false;
    std::string m_pendingScenePath;
    std::string m_pendingDestination;
    uint8_t m_requestPending = 0;
    uint8_t m_requestRunning = 0;
    bool m_gameStarted = false;
};

extern CSceneLoader gSceneLoader;
// Set while a scene is loaded and playing; cleared while one loads.
extern uint8_t gSceneReady;
