// What a start-up stage and ShutdownEngine change beyond the objects they make and delete:
// the program and save folders (pointed at a test's scratch folder, which goes when the
// test ends), the engine mode and instance, the game marked as closing and the start-up
// services. A test holding this gives all of them back as it found them, so later tests
// keep their folders and find the game running.
#pragma once

#include "app/EngineStartup.h"
#include "game/Game.h"

#include <cstdint>
#include <cstring>

class StartupStateScope
{
public:
    StartupStateScope()
        : m_engineMode(gEngineMode), m_engineInstance(gEngineInstance), m_gameState(gGame.Run.State)
    {
        std::memcpy(m_programFolder, gProgramFolder, sizeof(m_programFolder));
        std::memcpy(m_currentSavePath, gCurrentSavePath, sizeof(m_currentSavePath));
    }

    ~StartupStateScope()
    {
        SetEngineStartupServices(GetDefaultEngineStartupServices());
        std::memcpy(gProgramFolder, m_programFolder, sizeof(m_programFolder));
        std::memcpy(gCurrentSavePath, m_currentSavePath, sizeof(m_currentSavePath));
        gEngineMode = m_engineMode;
        gEngineInstance = m_engineInstance;
        gGame.Run.State = m_gameState;
    }

    StartupStateScope(const StartupStateScope&) = delete;
    StartupStateScope& operator=(const StartupStateScope&) = delete;

private:
    char m_programFolder[kEnginePathSize] = {};
    char m_currentSavePath[kEnginePathSize] = {};
    int32_t m_engineMode;
    uintptr_t m_engineInstance;
    int32_t m_gameState;
};
