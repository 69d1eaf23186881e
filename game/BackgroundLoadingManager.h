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

// CLoadingJobList: the finished jobs that the loader hands back to the game thread; the
// game object owns one as its loader client and drains it at the start of every frame.
class CLoadingJobList
{
public:
    CLoadingJobList() = default;
    // Drains what is left, waiting for the loader if it is appending.
    ~CLoadingJobList();
    CLoadingJobList(const CLoadingJobList&) = delete;
    CLoadingJobList& operator=(const CLoadingJobList&) = delete;

    // The game thread's side: hands every finished job to its owner (with notify) and
    // frees it. Without wait it never blocks a frame. Returns the jobs collected.
    int32_t ProcessFinished(bool notify, bool wait);
    int32_t GetCount() const { return m_count; }

private:
    // Jobs held; no job kind reaches the list yet, so it stays empty.
    int32_t m_count = 0;
};

// Null while the loader does not exist.
extern CBackgroundLoadingManager* gBackgroundLoadingManager;
