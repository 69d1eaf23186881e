// The engine's mode, fixed paths and settings globals; the start-up stages fill them.
#include "core/EngineMode.h"

#include "core/EngineGlobals.h"

int32_t gEngineMode = ENGINE_LOCAL_GAME;
uintptr_t gEngineInstance = 0;
char gProgramFolder[kEnginePathSize] = "";
char gCurrentSavePath[kEnginePathSize] = "";
platform::PlatformWindow* gMainWindow = nullptr;
CEngineGlobals gEngineGlobals;

const char* GetStandardSettingsName(int32_t mode)
{
    return mode == ENGINE_LOCAL_GAME ? "standard_game" : "standard";
}
