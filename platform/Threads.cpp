// Threads, events and priorities over POSIX threads and per-thread nice values.
#include "platform/Threads.h"

#include "platform/Log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform
{

void AutoResetEvent::Set()
{
    // Notified while the mutex is held: a waiter that owns this event (a post-and-wait
    // completion event) may destroy it as soon as it can return.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    m_wake.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

WaitResult AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto signalled = [this] { return m_signalled; };
    if (timeoutMs == kInfinite)
    {
        m_wake.wait(lock, signalled);
    }
    else
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!m_wake.wait_until(lock, deadline, signalled))
            return WaitResult::Timeout;
    }
    m_signalled = false;
    return WaitResult::Signalled;
}

ThreadId CurrentThreadId()
{
    static thread_local const ThreadId id = static_cast<ThreadId>(syscall(SYS_gettid));
    return id;
}

void SetCurrentThreadName(const char* name)
{
    char shortName[kMaxThreadNameLength + 1] = {};
    size_t length = name ? strnlen(name, kMaxThreadNameLength + 1) : 0;
    if (length > kMaxThreadNameLength)
    {
        length = kMaxThreadNameLength;
        // Never leave half of a UTF-8 sequence at the end.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    if (length > 0)
        memcpy(shortName, name, length);
    pthread_setname_np(pthread_self(), shortName);
}

namespace
{

thread_local int t_threadPriority = kThreadPriorityNormal;

// Spread over the nice range, normal at 0 and the extremes at its ends, so that each
// priority step changes the thread's share of the processor noticeably.
bool NiceForThreadPriority(int priority, int& nice)
{
    switch (priority)
    {
    case kThreadPriorityIdle:
        nice = 19;
        return true;
    case kThreadPriorityLowest:
        nice = 10;
        return true;
    case kThreadPriorityBelowNormal:
        nice = 5;
        return true;
    case kThreadPriorityNormal:
        nice = 0;
        return true;
    case kThreadPriorityAboveNormal:
        nice = -5;
        return true;
    case kThreadPriorityHighest:
        nice = -10;
        return true;
    case kThreadPriorityTimeCritical:
        nice = -20;
        return true;
    default:
        return false;
    }
}

} // namespace

bool SetCurrentThreadPriority(int priority)
{
    int nice = 0;
    if (!NiceForThreadPriority(priority, nice))
    {
        PlatformLog("Unknown thread priority %d ignored.\n", priority);
        return false;
    }
    t_threadPriority = priority;
    // On Linux the nice value belongs to the thread named by its kernel id.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), nice) != 0)
    {
        PlatformLog("Thread priority %d kept but not applied (nice %d: %s).\n", priority, nice,
                    strerror(errno));
        return false;
    }
    return true;
}

int GetCurrentThreadPriority()
{
    return t_threadPriority;
}

int PriorityClassOfNice(int nice)
{
    if (nice >= 15)
        return kPriorityClassIdle;
    if (nice > 0)
        return kPriorityClassBelowNormal;
    if (nice == 0)
        return kPriorityClassNormal;
    if (nice > -10)
        return kPriorityClassAboveNormal;
    if (nice > -20)
        return kPriorityClassHigh;
    return kPriorityClassRealtime;
}

int GetProcessPriorityClass()
{
    // getpriority may return -1 as a value: errno tells it apart from a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (nice == -1 && errno != 0)
        return kPriorityClassNormal;
    return PriorityClassOfNice(nice);
}

void SleepMs(uint32_t ms)
{
    if (ms == 0)
    {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

struct Thread::State
{
    pthread_t handle{};
    EntryProc entry = nullptr;
    void* arg = nullptr;
    std::string name;
    std::atomic<ThreadId> id{0};
    bool joinable = false;
};

void* Thread::Main(void* param)
{
    auto* state = static_cast<State*>(param);
    SetCurrentThreadName(state->name.c_str());
    // Published only after the name is set, so Start returns with both in place.
    state->id.store(CurrentThreadId());
    state->id.notify_all();
    state->entry(state->arg);
    return nullptr;
}

Thread::Thread() = default;

Thread::~Thread()
{
    Join();
}

bool Thread::Start(const char* name, EntryProc entry, void* arg)
{
    if (IsStarted())
    {
        PlatformLog("Thread %s is already running.\n", m_state->name.c_str());
        return false;
    }
    if (!entry)
    {
        PlatformLog("Thread %s has no entry function.\n", name ? name : "");
        return false;
    }
    auto state = std::make_unique<State>();
    state->entry = entry;
    state->arg = arg;
    state->name = name ? name : "";
    const int error = pthread_create(&state->handle, nullptr, &Thread::Main, state.get());
    if (error != 0)
    {
        PlatformLog("Cannot create thread %s: %s\n", state->name.c_str(), strerror(error));
        return false;
    }
    state->joinable = true;
    state->id.wait(0);
    m_state = std::move(state);
    return true;
}

void Thread::Join()
{
    if (!m_state || !m_state->joinable)
        return;
    pthread_join(m_state->handle, nullptr);
    m_state->joinable = false;
}

bool Thread::IsStarted() const
{
    return m_state && m_state->joinable;
}

ThreadId Thread::GetId() const
{
    return m_state ? m_state->id.load() : 0;
}

} // namespace platform
