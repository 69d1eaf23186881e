// Per-thread queues, the event-or-input wait and windowless timers. A thread's queue is
// created the first time the thread uses it and lives in a registry keyed by thread id,
// so any thread can post to it; it is unregistered when the thread ends.
#include "platform/ThreadPump.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace platform
{

namespace
{

using PumpClock = std::chrono::steady_clock;

struct ThreadTimer
{
    uintptr_t id = 0;
    uint32_t intervalMs = 0;
    PumpClock::time_point due;
    TimerProc proc = nullptr;
};

struct ThreadQueueState
{
    ThreadId owner = 0;

    // Guards everything up to `timers`; posters on other threads take it.
    std::mutex mutex;
    // Set with every post or quit request, cleared when the queue is found empty: lets
    // the owner's pump skip the lock while nothing is waiting.
    std::atomic<bool> maybeInput{false};
    std::deque<ThreadMessage> posted;
    bool quitPosted = false;
    int quitCode = 0;
    // The event the owner is waiting on, told about every post while it waits.
    ThreadWakeEvent* waitingEvent = nullptr;

    // Touched by the owner only.
    std::vector<ThreadTimer> timers;
};

struct ThreadQueueRegistry
{
    std::mutex mutex;
    std::vector<std::shared_ptr<ThreadQueueState>> queues;
};

// Never destroyed: threads may end (and unregister) while the process exits.
ThreadQueueRegistry& GetThreadQueueRegistry()
{
    static ThreadQueueRegistry* registry = new ThreadQueueRegistry;
    return *registry;
}

std::shared_ptr<ThreadQueueState> FindThreadQueue(ThreadId thread)
{
    ThreadQueueRegistry& registry = GetThreadQueueRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& queue : registry.queues)
    {
        if (queue->owner == thread)
        {
            return queue;
        }
    }
    return nullptr;
}

class ThreadQueueHolder
{
public:
    ~ThreadQueueHolder()
    {
        if (!m_state)
        {
            return;
        }
        ThreadQueueRegistry& registry = GetThreadQueueRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto& queues = registry.queues;
        queues.erase(std::remove(queues.begin(), queues.end(), m_state), queues.end());
    }

    ThreadQueueState& Get()
    {
        if (!m_state)
        {
            m_state = std::make_shared<ThreadQueueState>();
            m_state->owner = CurrentThreadId();
            ThreadQueueRegistry& registry = GetThreadQueueRegistry();
            std::lock_guard<std::mutex> lock(registry.mutex);
            registry.queues.push_back(m_state);
        }
        return *m_state;
    }

private:
    std::shared_ptr<ThreadQueueState> m_state;
};

thread_local ThreadQueueHolder t_threadQueue;

bool EarliestTimerDue(const ThreadQueueState& queue, PumpClock::time_point& due)
{
    if (queue.timers.empty())
    {
        return false;
    }
    due = queue.timers.front().due;
    for (const ThreadTimer& timer : queue.timers)
    {
        due = std::min(due, timer.due);
    }
    return true;
}

} // namespace

// The queue side's access to a wake event's state.
class ThreadQueueAccess
{
public:
    // Caller holds the posting queue's mutex; queue mutex before event mutex, always.
    static void NotifyInput(ThreadWakeEvent& event)
    {
        std::lock_guard<std::mutex> lock(event.m_mutex);
        event.m_inputArrived = true;
        event.m_wake.notify_all();
    }

    static bool TryTakeSignal(ThreadWakeEvent& event)
    {
        if (!event.m_signalled.load())
        {
            return false;
        }
        std::lock_guard<std::mutex> lock(event.m_mutex);
        if (!event.m_signalled.load())
        {
            return false;
        }
        event.m_signalled.store(false);
        return true;
    }

    static void ClearInput(ThreadWakeEvent& event)
    {
        std::lock_guard<std::mutex> lock(event.m_mutex);
        event.m_inputArrived = false;
    }

    static PumpWaitResult Wait(ThreadWakeEvent& event, bool hasDeadline, PumpClock::time_point deadline,
                               bool timerBoundsDeadline)
    {
        std::unique_lock<std::mutex> lock(event.m_mutex);
        const auto woken = [&event] { return event.m_signalled.load() || event.m_inputArrived; };
        ++event.m_waiters;
        bool awake = true;
        if (hasDeadline)
        {
            awake = event.m_wake.wait_until(lock, deadline, woken);
        }
        else
        {
            event.m_wake.wait(lock, woken);
        }
        --event.m_waiters;
        if (event.m_signalled.load())
        {
            event.m_signalled.store(false);
            event.m_inputArrived = false;
            return PumpWaitResult::Event;
        }
        event.m_inputArrived = false;
        if (awake || timerBoundsDeadline)
        {
            return PumpWaitResult::Input;
        }
        return PumpWaitResult::Timeout;
    }
};

void ThreadWakeEvent::Set()
{
    // A set event stays set until a waiter takes it, and that waiter looks at what was
    // posted before this call after taking it: nothing to do.
    if (m_signalled.load())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_signalled.load())
    {
        return;
    }
    m_signalled.store(true);
    // Held while notifying: the event's owner may destroy it as soon as a wait returns.
    if (m_waiters > 0)
    {
        m_wake.notify_all();
    }
}

void ThreadWakeEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled.store(false);
}

WaitResult ThreadWakeEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto signalled = [this] { return m_signalled.load(); };
    ++m_waiters;
    bool woken = true;
    if (timeoutMs == kInfinite)
    {
        m_wake.wait(lock, signalled);
    }
    else
    {
        woken = m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
    }
    --m_waiters;
    if (!woken)
    {
        return WaitResult::Timeout;
    }
    m_signalled.store(false);
    return WaitResult::Signalled;
}

void EnsureThreadQueue()
{
    t_threadQueue.Get();
}

PumpWaitResult WaitForEventOrThreadInput(ThreadWakeEvent& event, uint32_t timeoutMs)
{
    ThreadQueueState& queue = t_threadQueue.Get();
    // A busy worker finds its event set on most passes: take it without the queue.
    if (ThreadQueueAccess::TryTakeSignal(event))
    {
        return PumpWaitResult::Event;
    }
    const PumpClock::time_point now = PumpClock::now();
    bool hasDeadline = timeoutMs != kInfinite;
    PumpClock::time_point deadline = now + std::chrono::milliseconds(hasDeadline ? timeoutMs : 0);
    bool timerBoundsDeadline = false;
    PumpClock::time_point timerDue;
    if (EarliestTimerDue(queue, timerDue))
    {
        if (timerDue <= now)
        {
            return PumpWaitResult::Input;
        }
        if (!hasDeadline || timerDue < deadline)
        {
            hasDeadline = true;
            deadline = timerDue;
            timerBoundsDeadline = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.posted.empty() || queue.quitPosted)
        {
            return PumpWaitResult::Input;
        }
        queue.waitingEvent = &event;
        // A flag left from an earlier wait's late post must not wake this one.
        ThreadQueueAccess::ClearInput(event);
    }
    PumpWaitResult result = ThreadQueueAccess::Wait(event, hasDeadline, deadline, timerBoundsDeadline);
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.waitingEvent = nullptr;
    }
    return result;
}

bool PostThreadMessage(ThreadId thread, const ThreadMessage& message)
{
    std::shared_ptr<ThreadQueueState> queue = FindThreadQueue(thread);
    if (!queue)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->posted.push_back(message);
    queue->maybeInput.store(true);
    if (queue->waitingEvent != nullptr)
    {
        ThreadQueueAccess::NotifyInput(*queue->waitingEvent);
    }
    return true;
}

void PostThreadQuitMessage(int exitCode)
{
    ThreadQueueState& queue = t_threadQueue.Get();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    queue.maybeInput.store(true);
}

bool PeekThreadMessage(ThreadMessage& out, bool takeQuit)
{
    ThreadQueueState& queue = t_threadQueue.Get();
    if (queue.maybeInput.load())
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.posted.empty())
        {
            out = queue.posted.front();
            queue.posted.pop_front();
            return true;
        }
        if (queue.quitPosted && takeQuit)
        {
            queue.quitPosted = false;
            queue.maybeInput.store(false);
            out = ThreadMessage{};
            out.message = MSG_QUIT;
            out.wParam = static_cast<uintptr_t>(queue.quitCode);
            return true;
        }
        queue.maybeInput.store(queue.quitPosted);
    }
    const PumpClock::time_point now = PumpClock::now();
    ThreadTimer* dueTimer = nullptr;
    for (ThreadTimer& timer : queue.timers)
    {
        if (timer.due <= now && (dueTimer == nullptr || timer.due < dueTimer->due))
        {
            dueTimer = &timer;
        }
    }
    if (dueTimer == nullptr)
    {
        return false;
    }
    dueTimer->due = now + std::chrono::milliseconds(dueTimer->intervalMs);
    out = ThreadMessage{};
    out.message = MSG_TIMER;
    out.wParam = dueTimer->id;
    out.lParam = static_cast<intptr_t>(GetTickCountMs());
    out.timerProc = dueTimer->proc;
    return true;
}

intptr_t DispatchThreadMessage(const ThreadMessage& message)
{
    if (message.message == MSG_TIMER && message.timerProc != nullptr)
    {
        message.timerProc(message.window, MSG_TIMER, message.wParam, static_cast<uint32_t>(message.lParam));
        return 0;
    }
    if (message.proc != nullptr)
    {
        return message.proc(message.window, message.message, message.wParam, message.lParam);
    }
    return 0;
}

bool SetThreadTimer(uintptr_t timerId, uint32_t intervalMs, TimerProc proc)
{
    ThreadQueueState& queue = t_threadQueue.Get();
    intervalMs = std::max(intervalMs, kMinimumTimerIntervalMs);
    const PumpClock::time_point due = PumpClock::now() + std::chrono::milliseconds(intervalMs);
    for (ThreadTimer& timer : queue.timers)
    {
        if (timer.id == timerId)
        {
            timer.intervalMs = intervalMs;
            timer.due = due;
            timer.proc = proc;
            return true;
        }
    }
    queue.timers.push_back(ThreadTimer{timerId, intervalMs, due, proc});
    return true;
}

bool KillThreadTimer(uintptr_t timerId)
{
    ThreadQueueState& queue = t_threadQueue.Get();
    auto& timers = queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [timerId](const ThreadTimer& timer) { return timer.id == timerId; });
    if (it == timers.end())
    {
        return false;
    }
    timers.erase(it);
    return true;
}

uint32_t GetTickCountMs()
{
    return static_cast<uint32_t>(ReadPerformanceCounter() / (kPerformanceFrequency / 1000));
}

} // namespace platform
