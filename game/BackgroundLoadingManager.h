// CBackgroundLoadingManager (gBackgroundLoadingManager): the worker thread
// "BackgroundLoadingManager" on which loading jobs run, so that reading a file does not
// stop the frame loop. The engine start-up makes the one instance; the shutdown stops and
// deletes it.
#pragma once

#include "core/MessageQueueThread.h"

#include <cstdint>

class CBackgroundLoadingManager : public CMessageQueueThread
{
public:
    // Starts its thread at once with the start-up's instance value as parameter.
    explicit CBackgroundLoadingManager(uintptr_t instance);
    ~CBackgroundLoadingManager() override;
};

// Null while the loader does not exist.
extern CBackgroundLoadingManager* gBackgroundLoadingManager;
