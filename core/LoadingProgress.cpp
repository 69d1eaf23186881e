// The loading progress: which scheme runs.
#include "core/LoadingProgress.h"

CLoadingProgress gLoadingProgress;

const char* GetLoadingSchemeName(LoadingScheme scheme)
{
    static const char* const kNames[] = {
        "NONE",
        "START_GAME_ONLY",
        "LOAD_SCENE_AND_START_GAME",
        "SWITCH_TO_SCENE",
        "SWITCH_TO_SAVEGAME",
        "LOAD_SAVEGAME",
        "FINISH_GAME",
        "SAVE_GAME",
        "ZERO",
        "FULL",
    };
    int32_t index = int32_t(scheme);
    if (index < 0 || index >= int32_t(sizeof(kNames) / sizeof(kNames[0])))
    {
        return "?";
    }
    return kNames[index];
}

void CLoadingProgress::StartScheme(LoadingScheme scheme)
{
    m_scheme = scheme;
    m_active = true;
}

void CLoadingProgress::EndScheme()
{
    if (!m_active)
    {
        return;
    }
    m_scheme = LoadingScheme::NONE;
    m_active = false;
}
