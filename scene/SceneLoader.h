// CSceneLoader (gSceneLoader): loads scenes and carries out scene and savegame switches.
// gSceneReady tells the game object whether a scene is ready to play and draw.
#pragma once

#include "core/DynArray.h"
#include "core/ObjectIdMap.h"

#include <cstdint>
#include <string>

class CBaseObject;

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

    // Loads the scene file at `path` (such as "scenes\\name.scene"); the flag is 0 from
    // every caller. False (logged) when the scene cannot be read; the engine goes on
    // without a scene.
    virtual bool LoadScene(const char* path, int32_t flag);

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
    // memory; otherwise the object manager is destroyed and gObjectManager cleared.
    void DeleteScene(bool keep);
    // Whether the last DeleteScene kept the scene.
    bool IsSceneKept() const { return m_sceneKept; }

    // Save and scene names reach these from scripts and become folders and paths: a save
    // name is one path component (no separator, no "..", no drive, no control character);
    // a scene name may hold sub-folders but no ".." component, no leading separator or
    // drive and no control character.
    static bool IsSafeSaveName(const char* name);
    static bool IsSafeSceneName(const char* name);

    // Asks for a savegame load: SM_LOAD_SAVEGAME for a named save, SM_SWITCH_TO_SAVEGAME
    // for an empty name (the working save folder). An unsafe name is refused (logged).
    virtual void LoadGame(const char* name);
    // Saves the game under the name (empty: the working save folder only). An unsafe name
    // is refused (logged).
    virtual void SaveGame(const char* name, bool quickSave);
    // Asks for a switch to the scene, the carried-over characters arriving at the
    // destination point. Nothing while another switch is pending or for an unsafe scene
    // name.
    virtual void SwitchLevel(const char* scene, const char* destination, bool newGame, bool clearSave);
    // The scene path ("scenes\\name.scene") and destination point of the pending switch.
    const std::string& GetPendingScenePath() const { return m_pendingScenePath; }
    const std::string& GetPendingDestination() const { return m_pendingDestination; }

    // The chunk "lsGP" of a savegame (savedLoadingFlag), in gChunkSaver's direction.
    void SerializeLoadingFlag();

    // The pending switch (SM_...), reset once carried out.
    int32_t Mode = SM_NO_SWITCHING;
    // The new-game flag of the last switch request.
    uint8_t NewGame = 1;
    // The objects a savegame load put into a kept scene.
    CObjectIdMap loadedObjects;
    // The objects the pending scene switch carries to the next scene.
    CDynArray<CBaseObject*> transferList;
    // The game's loading flag as it was when a savegame operation began.
    uint8_t savedLoadingFlag = 0;

private:
    std::string m_currentScenePath;
    std::string m_currentSceneFolder;
    bool m_sceneKept = false;
    std::string m_pendingScenePath;
    std::string m_pendingDestination;
};

extern CSceneLoader gSceneLoader;
// Set while a scene is loaded and playing; cleared while one loads.
extern uint8_t gSceneReady;
