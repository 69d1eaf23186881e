// Per-thread message queues and windowless timers for the engine's worker threads,
// shaped like the thread side of the Windows message system: any thread may post to a
// thread's queue, the owning thread waits for "its wake-up event or any input" with a
// timeout, then peeks and dispatches. Timers belong to the thread that sets them and
// fire only while that thread pumps. Window events that must be handled on a worker
// thread (the console window) reach it as forwarded messages with their procedure.
#pragma once

#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform
{

// A timer's message; wParam carries the timer id. The value is the one the engine knew.
constexpr uint32_t MSG_TIMER = 0x0113;

// Called on the thread that set the timer, from DispatchThreadMessage.
using TimerProc = void (*)(PlatformWindow* window, uint32_t message, uintptr_t timerId, uint32_t tickMs);

// Shortest period a timer runs at (the Windows minimum); asking for less gives this.
constexpr uint32_t kMinimumTimerIntervalMs = 10;

// One message of a thread's queue. A message with a procedure is delivered by calling
// it; a timer message calls its timer procedure; anything else is taken and dropped.
struct ThreadMessage
{
    PlatformWindow* window = nullptr;
    WindowProc proc = nullptr;
    uint32_t message = MSG_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    TimerProc timerProc = nullptr;
};

// An auto-reset event that its waiter can also wake with input to its thread's queue:
// the wake-up event of a worker. Set releases one waiter (or the next to arrive);
// setting a set event changes nothing.
class ThreadWakeEvent
{
public:
    ThreadWakeEvent() = default;
    ThreadWakeEvent(const ThreadWakeEvent&) = delete;
    ThreadWakeEvent& operator=(const ThreadWakeEvent&) = delete;

    void Set();
    void Reset();
    // Waits for the event alone.
    WaitResult Wait(uint32_t timeoutMs = kInfinite);

private:
    friend class ThreadQueueAccess;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Changed under the mutex; read without it to make setting a set event cheap.
    std::atomic<bool> m_signalled{false};
    // Set by a post to the queue of the thread that waits here.
    std::atomic<bool> m_inputArrived{false};
    int m_waiters = 0;
};

enum class PumpWaitResult
{
    Event,   // the event was set (and is reset again)
    Input,   // a message was posted to this thread, or one of its timers is due
    Timeout, // neither within the time
};

// Gives the calling thread its queue now, so posts reach it before it first waits.
// Every other call below that works on the calling thread does this too. The queue goes
// away when the thread ends; messages still in it are dropped.
void EnsureThreadQueue();

// Waits until the event is set, a message is posted to the calling thread's queue or one
// of its timers is due; at most timeoutMs (kInfinite: no limit). A set event answers
// first (and is reset); input already waiting answers at once and stays in the queue
// for PeekThreadMessage.
PumpWaitResult WaitForEventOrThreadInput(ThreadWakeEvent& event, uint32_t timeoutMs);

// Queues a message for a thread. False when that thread has no queue (it never pumped,
// or it has ended): the message is dropped.
bool PostThreadMessage(ThreadId thread, const ThreadMessage& message);
// Makes the calling thread's PeekThreadMessage return MSG_QUIT (wParam: the code) once
// the messages posted before it are taken.
void PostThreadQuitMessage(int exitCode);

// Takes the calling thread's next message: posted ones in order, then a quit request,
// then one due timer. False when nothing is waiting. With takeQuit false a quit request
// is left in place (a thread that does not own its pump must not swallow it).
bool PeekThreadMessage(ThreadMessage& out, bool takeQuit = true);
// Delivers a taken message on the calling thread and returns the procedure's answer.
intptr_t DispatchThreadMessage(const ThreadMessage& message);

// Windowless timers of the calling thread, keyed by the caller's id: setting an id that
// runs restarts it with the new interval and procedure. A due timer yields one MSG_TIMER
// however late the thread pumps, then runs again from that moment.
bool SetThreadTimer(uintptr_t timerId, uint32_t intervalMs, TimerProc proc);
// False when the calling thread has no timer of that id.
bool KillThreadTimer(uintptr_t timerId);

// Milliseconds of the performance counter, wrapped to 32 bits: the tick timer procedures get.
uint32_t GetTickCountMs();

} // namespace platform
