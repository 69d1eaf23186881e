// Puts the scene loader's request state back when a test ends: a load or level-switch
// request the test asked for but never ran would otherwise run (or block the next request)
// in whichever test comes later in the same program.
#pragma once

#include "game/Game.h"
#include "scene/SceneLoader.h"

#include <cstdint>

class SceneLoaderRequestGuard
{
public:
    SceneLoaderRequestGuard()
        : m_mode(gSceneLoader.Mode), m_newGame(gSceneLoader.NewGame),
          m_savedLoadingFlag(gSceneLoader.savedLoadingFlag), m_copySaveFolder(gSceneLoader.copySaveFolder)
    {
    }

    ~SceneLoaderRequestGuard()
    {
        // A waiting request without a switch ends at the game's next frame without doing
        // anything; that frame runs here, with the game running as the hand-over needs.
        gSceneLoader.Mode = SM_NO_SWITCHING;
        const bool gameRunning = gGame.Run.GameRunning;
        gGame.Run.GameRunning = true;
        gSceneLoader.HandOverPendingRequest();
        gGame.Run.GameRunning = gameRunning;

        gSceneLoader.Mode = m_mode;
        gSceneLoader.NewGame = m_newGame;
        gSceneLoader.savedLoadingFlag = m_savedLoadingFlag;
        gSceneLoader.copySaveFolder = m_copySaveFolder;
    }

    SceneLoaderRequestGuard(const SceneLoaderRequestGuard&) = delete;
    SceneLoaderRequestGuard& operator=(const SceneLoaderRequestGuard&) = delete;

private:
    int32_t m_mode;
    uint8_t m_newGame;
    uint8_t m_savedLoadingFlag;
    uint8_t m_copySaveFolder;
};
