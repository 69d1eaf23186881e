// The background loader's thread.
#include "game/BackgroundLoadingManager.h"

CBackgroundLoadingManager* gBackgroundLoadingManager = nullptr;

CBackgroundLoadingManager::CBackgroundLoadingManager(uintptr_t instance) : CMessageQueueThread(-1, true)
{
    SetName("BackgroundLoadingManager");
    Start(instance);
}

CBackgroundLoadingManager::~CBackgroundLoadingManager()
{
    Stop();
}
