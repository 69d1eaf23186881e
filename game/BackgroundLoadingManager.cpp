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

CLoadingJobList::~CLoadingJobList()
{
    ProcessFinished(false, true);
}

int32_t CLoadingJobList::ProcessFinished(bool, bool)
{
    const int32_t collected = m_count;
    m_count = 0;
    return collected;
}
