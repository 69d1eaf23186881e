// The base of every worker thread: a fixed ring of message records that any thread may
// post into and only the queue's own thread handles, in posting order. A queue either
// runs a thread of its own or is adopted by the thread that starts it and pumped there.
#pragma once

#include "platform/ThreadPump.h"
#include "platform/Threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

// Built-in message codes; derived classes number theirs from THREAD_MESSAGE_FIRST_USER.
constexpr int32_t THREAD_MESSAGE_START = 18;
constexpr int32_t THREAD_MESSAGE_STOP = 19;
constexpr int32_t THREAD_MESSAGE_ATTACH_INPUT = 20;
constexpr int32_t THREAD_MESSAGE_SET_TIMER = 21;
constexpr int32_t THREAD_MESSAGE_KILL_TIMER = 22;
constexpr int32_t THREAD_MESSAGE_SET_PRIORITY = 23;
constexpr int32_t THREAD_MESSAGE_SET_PRIORITY_BOOST = 24;
constexpr int32_t THREAD_MESSAGE_FIRST_USER = 25;

// One ring slot, and the record a caller fills before posting. The payload starts with
// the message code; the arguments follow packed in the order the handler reads them.
// Reads past the posted size give zeros (and an empty text), never stale bytes.
class alignas(64) CThreadMessage
{
public:
    static constexpr int32_t kPayloadSize = 512;

    CThreadMessage();

    // Building: SetCode starts the message (size 4); each Add appends at the end and
    // fails, appending nothing, when the argument does not fit.
    void SetCode(int32_t code);
    bool AddInt(int32_t value);
    bool AddByte(uint8_t value);
    bool AddFloat(float value);
    // Pointers and procedures take the full pointer width.
    bool AddPointer(const void* value);
    // Copies at most maxLength characters and what fits, then a NUL.
    bool AddText(const char* text, int32_t maxLength = kPayloadSize);

    // Reading, from the read position on.
    int32_t ReadInt()
    {
        int32_t value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    uint8_t ReadByte()
    {
        uint8_t value = 0;
        Take(&value, sizeof(value));
        return value;
    }
    float ReadFloat()
    {
        float value = 0.0f;
        Take(&value, sizeof(value));
        return value;
    }
    void* ReadPointer()
    {
        void* value = nullptr;
        Take(&value, sizeof(value));
        return value;
    }
    // The NUL-terminated text at the read position (terminated in place when the
    // sender's text ran to the end of the message); "" past the end.
    const char* ReadText();
    // True while unread argument bytes remain.
    bool HasMore() const { return readPosition < size; }

    // The bookkeeping comes first so that a short message fills one cache line of its
    // slot, not two.
    // Bytes copied when posted (4 for a code alone; at most kPayloadSize).
    int32_t size;
    // Offset of the next argument the handler reads; 0 when posted.
    int32_t readPosition;
    // Set by the queue's thread once the message was handled.
    platform::AutoResetEvent* completionEvent;
    int32_t spare;
    uint8_t payload[kPayloadSize];

private:
    bool Append(const void* data, int32_t length);
    bool Take(void* data, int32_t length)
    {
        const int32_t end = size < kPayloadSize ? size : kPayloadSize;
        if (readPosition < 0 || readPosition > end || length > end - readPosition)
        {
            std::memset(data, 0, static_cast<size_t>(length));
            readPosition = end;
            return false;
        }
        std::memcpy(data, payload + readPosition, static_cast<size_t>(length));
        readPosition += length;
        return true;
    }
};

class CMessageQueueThread
{
public:
    static constexpr int32_t kSlotCount = 512;
    // Posting waits from this many pending messages on, so a slot being handled is
    // never overwritten.
    static constexpr int32_t kMaxPending = 509;
    // Messages up to this size are copied whole with one fixed-size copy.
    static constexpr int32_t kShortMessage = 32;
    // Posters waiting for room are woken when no more than this many are pending.
    static constexpr int32_t kSpaceLowWater = kSlotCount / 2;

    // waitTimeMs: how long one pass waits for the wake-up event (-1: no limit).
    // ownThread: Start creates a thread; otherwise the starting thread is adopted.
    CMessageQueueThread(int32_t waitTimeMs, bool ownThread);
    // The owner stops the queue first; a running own thread is stopped here as a last
    // resort, before the ring goes away.
    virtual ~CMessageQueueThread();
    CMessageQueueThread(const CMessageQueueThread&) = delete;
    CMessageQueueThread& operator=(const CMessageQueueThread&) = delete;

    // The thread body: passes of wait, window messages, Dispatch and OnIdle, repeated
    // while the queue runs on its own thread.
    virtual void Run();
    // Handles every pending message.
    virtual void Dispatch();
    virtual void OnMessage(int32_t code, CThreadMessage& message);
    // Called after each dispatch pass.
    virtual void OnIdle();
    // One pass of Run on an adopted thread; nothing for an own thread.
    virtual void Pump();

    // Nothing when already running. An own thread receives the start message first.
    void Start(uintptr_t parameter);
    // Nothing when not running. An own thread is sent the stop message and waited for;
    // an adopted queue stops at once. Not from the queue's own thread.
    void Stop();

    // Posting is dropped silently while the queue does not run.
    void Post(CThreadMessage& message);
    void PostCode(int32_t code);
    // Returns once the queue's thread has handled the message, or at once when dropped.
    void PostAndWait(CThreadMessage& message);
    void PostCodeAndWait(int32_t code);

    bool HasPending() const;
    // The slot at the read index, which advances; null when nothing is pending. Queue
    // thread only.
    CThreadMessage* TakeNextMessage();
    void Lock() { m_lock.Enter(); }
    void Unlock() { m_lock.Leave(); }

    void PostAttachInput(platform::ThreadId threadId);
    void PostSetTimer(int32_t timerId, int32_t intervalMs, platform::TimerProc proc);
    void PostKillTimer(int32_t timerId);
    void SetPriority(int32_t priority);
    void SetPriorityBoost(bool disable);

    bool IsRunning() const { return m_running.load(); }
    bool IsOwnThread() const { return m_ownThread; }
    bool IsStopped() const { return m_stopped.load(); }
    int32_t GetWaitTime() const { return m_waitTime; }
    platform::ThreadId GetThreadId() const { return m_threadId.load(); }
    uintptr_t GetStartParameter() const { return m_startParameter; }
    const char* GetName() const { return m_name; }
    int32_t GetPendingCount() const;

protected:
    // Each derived class names its thread before Start.
    void SetName(const char* name);
    // Set by the constructor; the sound engine turns the wake-up on post off.
    void SetWaitFlag(bool wait) { m_waitFlag = wait; }
    void SetWakeOnPost(bool wake) { m_wakeOnPost = wake; }
    bool IsQueueThread() const;
    // The queue's own thread gives up: posts are dropped from now on and the thread ends
    // after its current pass.
    void EndRunning();

private:
    static void ThreadEntry(void* self);
    void PostMessage(CThreadMessage& message, platform::AutoResetEvent* completion);
    // Claims the slot at the read index and advances it; false when nothing is pending.
    bool TakeSlot(int32_t& index);
    // Under the lock: the queue no longer runs; what is still queued is dropped and
    // anyone waiting on a dropped message is released.
    void EndRunningLocked();
    void WakeSpaceWaiters();
    void HandleBuiltIn(int32_t code, CThreadMessage& message);

    std::atomic<bool> m_running{false};
    const bool m_ownThread;
    const int32_t m_waitTime;
    // The two indices live on cache lines of their own: posters write one, the queue's
    // thread the other, and neither should slow the other down.
    alignas(64) std::atomic<int32_t> m_writeIndex{0};
    // The posters' last look at the read index (under the lock); it only ever lags, so
    // the pending count it gives is never too small and is refreshed near the limit.
    int32_t m_knownReadIndex = 0;
    alignas(64) std::atomic<int32_t> m_readIndex{0};
    std::unique_ptr<platform::Thread> m_thread;
    std::atomic<platform::ThreadId> m_threadId{0};
    uintptr_t m_startParameter = 0;
    char m_name[260];
    std::unique_ptr<CThreadMessage[]> m_slots;
    bool m_waitFlag = true;
    bool m_wakeOnPost = true;
    // Posters take the lock, the queue's thread the event: apart, they never share a line.
    alignas(64) platform::CriticalSection m_lock;
    alignas(64) platform::ThreadWakeEvent m_wakeEvent;
    std::atomic<bool> m_stopped{false};

    // Posters that found the ring full wait here for the queue's thread to take one.
    alignas(64) std::atomic<int32_t> m_spaceWaiters{0};
    std::mutex m_spaceMutex;
    std::condition_variable m_spaceFreed;
};
