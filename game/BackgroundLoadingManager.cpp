// The background loader's thread, its jobs and the result list that hands finished jobs
// back to the game thread.
#include "game/BackgroundLoadingManager.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "game/Game.h"
#include "platform/Threads.h"
#include "scene/FrameClock.h"

#include <algorithm>
#include <new>

CBackgroundLoadingManager* gBackgroundLoadingManager = nullptr;

namespace backgroundloader
{
constexpr int32_t kLogColour = COLOR_PURPLE;

std::string OrNone(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

const char* OrNull(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}
} // namespace backgroundloader

// --- Jobs ------------------------------------------------------------------------------

CLoadingJob::CLoadingJob() : StartTime(gFrameClock.CurrentSystemTime) {}

bool CLoadingJob::OnFinished()
{
    ConsolePrint(backgroundloader::kLogColour, "Job finished in: %.2f sec\n",
                 gFrameClock.CurrentSystemTime.TimeDifference(StartTime));
    return true;
}

CFileLoadingJob::CFileLoadingJob(const char* fileName, const char* subDirectory, const char* mountName)
    : FileName(backgroundloader::OrNone(fileName)), SubDirectory(backgroundloader::OrNone(subDirectory)),
      MountName(backgroundloader::OrNone(mountName))
{
}

void CFileLoadingJob::Run()
{
    CInputFile file;
    if (!file.Open(backgroundloader::OrNull(FileName), true, backgroundloader::OrNull(SubDirectory),
                   backgroundloader::OrNull(MountName)))
        return;
    const int32_t size = file.GetSize();
    if (size <= 0)
        return;
    Data.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (!Data)
    {
        ConsolePrint(backgroundloader::kLogColour, "Out of memory");
        return;
    }
    ConsolePrint(backgroundloader::kLogColour, "Reading %d bytes", size);
    // Half a file is no data: whoever collects the job must never take the rest of the
    // buffer for the file's contents.
    if (!file.Read(Data.get(), uint32_t(size)))
    {
        ConsolePrint(COLOR_RED, "Reading %s failed; the job finishes without data", FileName.c_str());
        Data.reset();
        return;
    }
    DataSize = size;
}

// --- The loader thread -----------------------------------------------------------------

CBackgroundLoadingManager::CBackgroundLoadingManager(uintptr_t instance) : CMessageQueueThread(-1, true)
{
    SetName("BackgroundLoadingManager");
    Start(instance);
}

CBackgroundLoadingManager::~CBackgroundLoadingManager()
{
    Stop();
}

bool CBackgroundLoadingManager::PostJob(CLoadingJob* job, CLoadingJobList* list)
{
    if (job == nullptr)
        return false;
    if (!IsRunning())
    {
        delete job;
        return false;
    }
    CThreadMessage message;
    message.SetCode(LOADER_MESSAGE_JOB);
    message.AddPointer(job);
    message.AddPointer(list);
    Post(message);
    return true;
}

void CBackgroundLoadingManager::Flush()
{
    if (IsRunning() && !IsQueueThread())
        PostCodeAndWait(LOADER_MESSAGE_FLUSH);
}

void CBackgroundLoadingManager::OnMessage(int32_t code, CThreadMessage& message)
{
    HandleMessage(code, message);
}

void CBackgroundLoadingManager::HandleMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case THREAD_MESSAGE_START:
    case THREAD_MESSAGE_STOP:
    case LOADER_MESSAGE_FLUSH:
        return;
    case LOADER_MESSAGE_JOB:
    {
        auto* job = static_cast<CLoadingJob*>(message.ReadPointer());
        auto* list = static_cast<CLoadingJobList*>(message.ReadPointer());
        if (job == nullptr)
            return;
        ConsolePrint(backgroundloader::kLogColour, "New job!");
        job->Run();
        if (job->DeleteAfterRun() || list == nullptr)
            delete job;
        else
            list->Append(job);
        return;
    }
    default:
        ConsolePrint(COLOR_RED, "CBackgroundLoadingManager - unrecognized message");
        return;
    }
}

// --- The result list -------------------------------------------------------------------

// Only the loader thread sets kAppending and kLoaderWaiting (together, and clears them
// together); only the game thread sets kDraining. Whichever read-modify-write comes first
// wins: a game thread that finds kAppending backs off and clears kLoaderWaiting, which lets
// a loader that saw its brief kDraining go on; a loader that finds kDraining with its own
// kLoaderWaiting still set knows the drain began first and waits for it to end.
CLoadingJobList::~CLoadingJobList()
{
    // A job still on its way to this list would be appended to freed memory.
    if (gBackgroundLoadingManager != nullptr)
        gBackgroundLoadingManager->Flush();
    ProcessFinished(false, true);
}

void CLoadingJobList::Append(CLoadingJob* job)
{
    m_lock.fetch_or(kAppending | kLoaderWaiting);
    while ((m_lock.load() & (kDraining | kLoaderWaiting)) == (kDraining | kLoaderWaiting))
        platform::SleepMs(kWaitStepMs);

    // Grown before it is full from 16 slots on, so that a long burst of jobs rarely
    // finds the array at its limit.
    if (m_count == m_capacity || double(m_count) > 0.9 * double(m_capacity))
        Grow();
    m_items[size_t(m_count)] = job;
    ++m_count;

    if (AppendHook hook = m_appendHook.load())
        hook(m_appendHookContext.load());
    m_lock.fetch_and(uint8_t(~(kAppending | kLoaderWaiting)));
}

void CLoadingJobList::Grow()
{
    const int32_t capacity = m_capacity == 0 ? 2 : m_capacity * 2;
    auto items = std::make_unique<CLoadingJob*[]>(size_t(capacity));
    std::copy(m_items.get(), m_items.get() + m_count, items.get());
    m_items = std::move(items);
    m_capacity = capacity;
}

int32_t CLoadingJobList::ProcessFinished(bool notify, bool wait)
{
    for (;;)
    {
        const uint8_t old = m_lock.fetch_or(kDraining);
        if ((old & kAppending) == 0)
            break;
        m_lock.fetch_and(uint8_t(~(kDraining | kLoaderWaiting)));
        if (!wait)
            return 0;
        platform::SleepMs(kWaitStepMs);
    }

    const int32_t collected = m_count;
    for (int32_t i = 0; i < collected; ++i)
    {
        CLoadingJob* job = m_items[size_t(i)];
        m_items[size_t(i)] = nullptr;
        if (!notify || job->OnFinished())
            delete job;
    }
    m_count = 0;
    m_lock.fetch_and(uint8_t(~kDraining));
    return collected;
}
