// Threads and the primitives the engine's workers are built from, shaped like the
// Windows ones it was written against: a recursive critical section, an auto-reset
// event, named threads, thread priorities kept as Windows values, and Sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform
{

// Timeout meaning "wait until signalled"; the same bits as a wait time of -1.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Thread priorities keep the Windows values: they travel in messages and settings.
constexpr int kThreadPriorityIdle = -15;
constexpr int kThreadPriorityLowest = -2;
constexpr int kThreadPriorityBelowNormal = -1;
constexpr int kThreadPriorityNormal = 0;
constexpr int kThreadPriorityAboveNormal = 1;
constexpr int kThreadPriorityHighest = 2;
constexpr int kThreadPriorityTimeCritical = 15;

// Longest thread name the OS shows; longer names are cut.
constexpr size_t kMaxThreadNameLength = 15;

using ThreadId = uint32_t;

// Recursive: the owning thread may enter again and must leave as often as it entered.
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for one scope.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~CriticalSectionLock() { m_section.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& m_section;
};

enum class WaitResult
{
    Signalled,
    Timeout,
};

// Auto-reset event, created non-signalled. Set releases exactly one waiter (or the next
// one to arrive) and the event resets as that waiter returns; setting an already
// signalled event changes nothing.
class AutoResetEvent
{
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    WaitResult Wait(uint32_t timeoutMs = kInfinite);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_signalled = false;
};

// The OS id of the calling thread (the kernel's thread id, as `ps -L` shows it).
ThreadId CurrentThreadId();

// Names the calling thread for debuggers and `top`; cut to kMaxThreadNameLength bytes.
void SetCurrentThreadName(const char* name);

// Applies a Windows priority value to the calling thread as a nice value. The value is
// kept even when the OS refuses it (raising needs privileges): that is logged once per
// refusal and is not an error. Returns true when the OS applied it; an unknown value is
// refused and not kept.
bool SetCurrentThreadPriority(int priority);
int GetCurrentThreadPriority();

// The process's scheduling class as the Windows priority-class number other computers
// expect in status reports (0x20 normal, 0x40 idle, 0x4000 below normal, 0x8000 above
// normal, 0x80 high, 0x100 realtime), derived from the process's nice value.
constexpr int kPriorityClassIdle = 0x40;
constexpr int kPriorityClassBelowNormal = 0x4000;
constexpr int kPriorityClassNormal = 0x20;
constexpr int kPriorityClassAboveNormal = 0x8000;
constexpr int kPriorityClassHigh = 0x80;
constexpr int kPriorityClassRealtime = 0x100;
int GetProcessPriorityClass();
// The class a nice value stands for (the mapping GetProcessPriorityClass uses).
int PriorityClassOfNice(int nice);

// Sleeps at least ms milliseconds; 0 gives up the rest of the time slice.
void SleepMs(uint32_t ms);

// A thread of our own with a name the OS shows. The destructor joins a thread that is
// still running, so the entry must be told to return before its Thread goes away.
class Thread
{
public:
    using EntryProc = void (*)(void* arg);

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts entry(arg) on a new thread; false (logged) when the OS cannot create it or
    // this object already runs a thread. The id and name are set when this returns.
    bool Start(const char* name, EntryProc entry, void* arg);
    // Waits for the entry to return; nothing when no thread was started.
    void Join();

    bool IsStarted() const;
    // 0 before Start.
    ThreadId GetId() const;

private:
    struct State;
    static void* Main(void* state);

    std::unique_ptr<State> m_state;
};

} // namespace platform
