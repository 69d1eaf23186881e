// CLoadingProgress (gLoadingProgress): the progress of long operations (game start,
// scene and savegame loads, level switches, saves, game end), each following a scheme.
#pragma once

#include <cstdint>

// Scheme ids; their names are what the log shows.
enum class LoadingScheme : int32_t
{
    NONE = 0,
    START_GAME_ONLY = 1,
    LOAD_SCENE_AND_START_GAME = 2,
    SWITCH_TO_SCENE = 3,
    SWITCH_TO_SAVEGAME = 4,
    LOAD_SAVEGAME = 5,
    FINISH_GAME = 6,
    SAVE_GAME = 7,
    ZERO = 8,
    FULL = 9,
};

// "NONE" ... "FULL"; "?" for a value outside the table.
const char* GetLoadingSchemeName(LoadingScheme scheme);

class CLoadingProgress
{
public:
    CLoadingProgress() = default;
    virtual ~CLoadingProgress() = default;
    CLoadingProgress(const CLoadingProgress&) = delete;
    CLoadingProgress& operator=(const CLoadingProgress&) = delete;

    virtual void StartScheme(LoadingScheme scheme);
    virtual void EndScheme();

    LoadingScheme GetScheme() const { return m_scheme; }
    bool IsActive() const { return m_active; }

private:
    LoadingScheme m_scheme = LoadingScheme::NONE;
    bool m_active = false;
};

extern CLoadingProgress gLoadingProgress;
