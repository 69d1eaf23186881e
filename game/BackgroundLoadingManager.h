// The background loader: CBackgroundLoadingManager (gBackgroundLoadingManager) runs
// loading jobs on its worker thread "BackgroundLoadingManager", so that reading a file
// never stops the frame loop; finished jobs come back to the game thread through a
// CLoadingJobList that the game object drains at the start of every frame.
#pragma once

#include "core/GameTime.h"
#include "core/MessageQueueThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CLoadingJobList;

// A job's message: the job, then its result list (may be null).
constexpr int32_t LOADER_MESSAGE_JOB = 95;
// Does nothing on the loader thread; posting it and waiting flushes every job posted
// before, so a result list can go away without a job still on its way to it.
constexpr int32_t LOADER_MESSAGE_FLUSH = 96;

// One unit of loading work. It runs on the loader thread and finishes on the game thread.
class CLoadingJob
{
public:
    // StartTime is the game object's CurrentSystemTime now.
    CLoadingJob();
    virtual ~CLoadingJob() = default;
    CLoadingJob(const CLoadingJob&) = delete;
    CLoadingJob& operator=(const CLoadingJob&) = delete;

    // The slow part, on the loader thread.
    virtual void Run() {}
    // Asked on the loader thread right after Run: true deletes the job there.
    virtual bool DeleteAfterRun() { return false; }
    // On the game thread when collected. Logs the time since StartTime; true asks the
    // list to delete the job, false leaves it with whoever holds it.
    virtual bool OnFinished();

    CGameTime StartTime;
};

// Reads one whole file into Data.
class CFileLoadingJob : public CLoadingJob
{
public:
    // Null or empty strings mean none.
    CFileLoadingJob(const char* fileName, const char* subDirectory, const char* mountName);
    ~CFileLoadingJob() override = default;

    void Run() override;

    // The file's bytes after Run; null when it could not be opened, was empty, no memory
    // was left or the read failed.
    std::unique_ptr<uint8_t[]> Data;
    int32_t DataSize = 0;
    std::string FileName;
    std::string SubDirectory;
    std::string MountName;
};

class CBackgroundLoadingManager : public CMessageQueueThread
{
public:
    // Starts its thread at once with the start-up's instance value as parameter.
    explicit CBackgroundLoadingManager(uintptr_t instance);
    ~CBackgroundLoadingManager() override;

    // Hands the job to the loader thread, which owns it from here on; returns at once.
    // A loader that no longer runs cannot take it: the job is deleted and false returned.
    bool PostJob(CLoadingJob* job, CLoadingJobList* list);
    // Returns once every job posted before has been run and handed on.
    void Flush();

    void OnMessage(int32_t code, CThreadMessage& message) override;
    void HandleMessage(int32_t code, CThreadMessage& message);
};

// The finished jobs that the loader hands back to the game thread. The two sides share
// it under one byte of lock bits, each change one atomic read-modify-write: the loader
// thread waits its turn in 5 ms steps while the game thread drains, and the game thread
// never waits during a frame: it gives way to an appending loader and collects later.
class CLoadingJobList
{
public:
    static constexpr uint8_t kAppending = 1;
    static constexpr uint8_t kDraining = 2;
    static constexpr uint8_t kLoaderWaiting = 4;
    static constexpr uint32_t kWaitStepMs = 5;

    CLoadingJobList() = default;
    // Deletes the jobs still held without finishing them, waiting while the loader
    // thread appends.
    ~CLoadingJobList();
    CLoadingJobList(const CLoadingJobList&) = delete;
    CLoadingJobList& operator=(const CLoadingJobList&) = delete;

    // The loader thread's side: takes ownership of the job.
    void Append(CLoadingJob* job);
    // The game thread's side: with notify each job's OnFinished decides whether it is
    // deleted; without, every job is deleted. Without wait it returns at once, touching
    // nothing, when the loader thread is appending. Returns the jobs collected.
    int32_t ProcessFinished(bool notify, bool wait);

    // Game thread, between drains.
    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    uint8_t GetLockBits() const { return m_lock.load(); }

    // Called on the loader thread inside Append while it holds the list (after the job
    // is stored, before the appending bit is cleared); tests hold the loader there to
    // meet a drain in the middle of an append.
    using AppendHook = void (*)(void* context);
    void SetAppendHook(AppendHook hook, void* context)
    {
        m_appendHook.store(hook);
        m_appendHookContext.store(context);
    }

private:
    void Grow();

    std::atomic<uint8_t> m_lock{0};
    std::unique_ptr<CLoadingJob*[]> m_items;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    std::atomic<AppendHook> m_appendHook{nullptr};
    std::atomic<void*> m_appendHookContext{nullptr};
};

// Null while the loader does not exist.
extern CBackgroundLoadingManager* gBackgroundLoadingManager;
