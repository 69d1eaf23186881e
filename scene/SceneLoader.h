// CSceneLoader (gSceneLoader): loads scenes and carries out scene and savegame switches.
// gSceneReady tells the game object whether a scene is ready to play and draw.
#pragma once

#include <cstdint>
#include <string>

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

private:
    std::string m_currentScenePath;
    std::string m_currentSceneFolder;
};

extern CSceneLoader gSceneLoader;
// Set while a scene is loaded and playing; cleared while one loads.
extern uint8_t gSceneReady;
