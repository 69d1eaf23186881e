// Message-queue worker threads: the ring, posting with its full-ring wait, the dispatch
// of built-in codes and the thread body's passes.
#include "core/MessageQueueThread.h"

#include "core/Console.h"
#include "platform/Log.h"

#include <chrono>
#include <cstring>

CThreadMessage::CThreadMessage() : size(0), readPosition(0), completionEvent(nullptr), spare(0) {}

void CThreadMessage::SetCode(int32_t code)
{
    size = 0;
    readPosition = 0;
    Append(&code, sizeof(code));
}

bool CThreadMessage::Append(const void* data, int32_t length)
{
    if (size < 0 || size > kPayloadSize || length > kPayloadSize - size)
    {
        return false;
    }
    std::memcpy(payload + size, data, static_cast<size_t>(length));
    size += length;
    return true;
}

bool CThreadMessage::AddInt(int32_t value)
{
    return Append(&value, sizeof(value));
}

bool CThreadMessage::AddByte(uint8_t value)
{
    return Append(&value, sizeof(value));
}

bool CThreadMessage::AddFloat(float value)
{
    return Append(&value, sizeof(value));
}

bool CThreadMessage::AddPointer(const void* value)
{
    return Append(&value, sizeof(value));
}

bool CThreadMessage::AddText(const char* text, int32_t maxLength)
{
    if (size < 0 || size >= kPayloadSize)
    {
        return false;
    }
    if (text == nullptr)
    {
        text = "";
    }
    const int32_t room = kPayloadSize - size - 1;
    const int32_t limit = maxLength < 0 ? 0 : (maxLength < room ? maxLength : room);
    const int32_t length = static_cast<int32_t>(strnlen(text, static_cast<size_t>(limit)));
    std::memcpy(payload + size, text, static_cast<size_t>(length));
    payload[size + length] = 0;
    size += length + 1;
    return true;
}

const char* CThreadMessage::ReadText()
{
    const int32_t end = size < kPayloadSize ? (size < 0 ? 0 : size) : kPayloadSize;
    if (readPosition < 0 || readPosition >= end)
    {
        readPosition = end;
        return "";
    }
    char* text = reinterpret_cast<char*>(payload + readPosition);
    const size_t available = static_cast<size_t>(end - readPosition);
    const size_t length = strnlen(text, available);
    if (length == available)
    {
        // The sender's text reached the end of the message without its NUL: end it in
        // place, losing its last character only when the payload is full.
        payload[end < kPayloadSize ? end : kPayloadSize - 1] = 0;
        readPosition = end;
        return text;
    }
    readPosition += static_cast<int32_t>(length + 1);
    return text;
}

CMessageQueueThread::CMessageQueueThread(int32_t waitTimeMs, bool ownThread)
    : m_ownThread(ownThread), m_waitTime(waitTimeMs), m_slots(new CThreadMessage[kSlotCount])
{
    m_name[0] = 0;
}

CMessageQueueThread::~CMessageQueueThread()
{
    Stop();
    if (m_thread)
    {
        m_thread->Join();
    }
}

void CMessageQueueThread::SetName(const char* name)
{
    std::snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

bool CMessageQueueThread::IsQueueThread() const
{
    const platform::ThreadId id = m_threadId.load();
    return id != 0 && id == platform::CurrentThreadId();
}

int32_t CMessageQueueThread::GetPendingCount() const
{
    return (m_writeIndex.load() - m_readIndex.load()) & (kSlotCount - 1);
}

bool CMessageQueueThread::HasPending() const
{
    return m_running.load() && GetPendingCount() != 0;
}

bool CMessageQueueThread::TakeSlot(int32_t& index)
{
    // The read index is the one record of what was taken: the handler, a nested Dispatch,
    // HasPending and an adopted queue's Stop all read and move this one value. Claiming a
    // slot by exchange means a Stop that drops the queue from another thread and this
    // thread never both own the same slot, and nobody writes an older position back.
    int32_t read = m_readIndex.load(std::memory_order_acquire);
    for (;;)
    {
        if (read == m_writeIndex.load(std::memory_order_acquire))
        {
            return false;
        }
        if (m_readIndex.compare_exchange_weak(read, (read + 1) & (kSlotCount - 1), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
        {
            break;
        }
    }
    index = read;
    // Posters waiting for room are woken once a good part of the ring is free, not for
    // every slot: a full ring then refills in bursts instead of one wake-up per message.
    if (m_spaceWaiters.load(std::memory_order_relaxed) > 0 && GetPendingCount() <= kSpaceLowWater)
    {
        WakeSpaceWaiters();
    }
    return true;
}

CThreadMessage* CMessageQueueThread::TakeNextMessage()
{
    int32_t index = 0;
    return TakeSlot(index) ? &m_slots[index] : nullptr;
}

void CMessageQueueThread::WakeSpaceWaiters()
{
    std::lock_guard<std::mutex> lock(m_spaceMutex);
    m_spaceFreed.notify_all();
}

void CMessageQueueThread::EndRunningLocked()
{
    m_running.store(false);
    // Posters hold the lock, so the write index stands still; the queue's thread may still
    // be taking, and each slot goes to whoever claims it first.
    int32_t index = 0;
    while (TakeSlot(index))
    {
        if (m_slots[index].completionEvent != nullptr)
        {
            m_slots[index].completionEvent->Set();
        }
    }
}

void CMessageQueueThread::Start(uintptr_t parameter)
{
    if (m_running.load())
    {
        return;
    }
    if (m_thread)
    {
        // A thread that ended on its own (its quit message) left its handle behind.
        m_thread->Join();
        m_thread.reset();
    }
    if (!m_ownThread)
    {
        m_threadId.store(platform::CurrentThreadId());
        platform::EnsureThreadQueue();
        m_startParameter = parameter;
        m_stopped.store(false);
        m_running.store(true);
        return;
    }
    // Running and the start message are in place before the thread exists, so its
    // first pass sees both.
    m_startParameter = parameter;
    m_stopped.store(false);
    m_running.store(true);
    PostCode(THREAD_MESSAGE_START);
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->Start(m_name[0] ? m_name : "Worker", &CMessageQueueThread::ThreadEntry, this))
    {
        Lock();
        EndRunningLocked();
        Unlock();
        m_stopped.store(true);
        return;
    }
    m_threadId.store(thread->GetId());
    m_thread = std::move(thread);
}

void CMessageQueueThread::EndRunning()
{
    Lock();
    EndRunningLocked();
    Unlock();
    WakeSpaceWaiters();
}

void CMessageQueueThread::ThreadEntry(void* self)
{
    auto* queue = static_cast<CMessageQueueThread*>(self);
    queue->m_threadId.store(platform::CurrentThreadId());
    platform::EnsureThreadQueue();
    queue->Run();
    // Run also ends on a quit message with the queue still marked running; nobody may
    // go on posting to (or waiting for) a thread that is gone.
    queue->Lock();
    queue->EndRunningLocked();
    queue->Unlock();
    queue->WakeSpaceWaiters();
    queue->m_stopped.store(true);
}

void CMessageQueueThread::Stop()
{
    if (!m_running.load())
    {
        // A thread that gave up running ends after its current pass; wait for it, unless
        // it is the caller.
        if (m_thread && (m_stopped.load() || !IsQueueThread()))
        {
            m_thread->Join();
            m_thread.reset();
        }
        return;
    }
    if (!m_ownThread)
    {
        m_stopped.store(true);
        Lock();
        EndRunningLocked();
        Unlock();
        WakeSpaceWaiters();
        return;
    }
    if (IsQueueThread())
    {
        // It would wait for itself: the stop message ends the thread after this pass,
        // and the handle is released by the next Start or the destructor.
        platform::PlatformLog("Thread %s asked to stop itself; stopping without waiting.", m_name);
        PostCode(THREAD_MESSAGE_STOP);
        return;
    }
    m_stopped.store(false);
    PostCode(THREAD_MESSAGE_STOP);
    // The entry sets the stopped flag as its last act, so joining waits for exactly that.
    if (m_thread)
    {
        m_thread->Join();
        m_thread.reset();
    }
}

void CMessageQueueThread::PostMessage(CThreadMessage& message, platform::AutoResetEvent* completion)
{
    message.completionEvent = nullptr;
    if (!m_running.load())
    {
        return;
    }
    const bool console = gConsole != nullptr && static_cast<CMessageQueueThread*>(gConsole) == this;
    Lock();
    for (;;)
    {
        if (!m_running.load())
        {
            Unlock();
            return;
        }
        const int32_t write = m_writeIndex.load(std::memory_order_relaxed);
        if (((write - m_knownReadIndex) & (kSlotCount - 1)) < kMaxPending)
        {
            break;
        }
        m_knownReadIndex = m_readIndex.load();
        if (((write - m_knownReadIndex) & (kSlotCount - 1)) < kMaxPending)
        {
            break;
        }
        const int32_t seenRead = m_knownReadIndex;
        Unlock();
        if (IsQueueThread())
        {
            // Only this thread can make room, so waiting would never end: the message is
            // dropped, and said so. The console's own line goes to the platform log, since
            // a console line would be one more post into the full ring.
            if (!console && gConsole != nullptr)
            {
                ConsolePrint(COLOR_RED,
                             "Message queue on %s thread is full; a message it posted to itself was dropped.",
                             m_name);
            }
            else
            {
                platform::PlatformLog(
                    "Message queue on %s thread is full; a message it posted to itself was dropped.", m_name);
            }
            return;
        }
        if (!console)
        {
            ConsolePrint(COLOR_RED, "Message queue on %s thread causes delay.", m_name);
        }
        ++m_spaceWaiters;
        {
            std::unique_lock<std::mutex> lock(m_spaceMutex);
            m_spaceFreed.wait_for(lock, std::chrono::milliseconds(10),
                                  [&] { return m_readIndex.load() != seenRead || !m_running.load(); });
        }
        --m_spaceWaiters;
        Lock();
    }
    message.completionEvent = completion;
    const int32_t index = m_writeIndex.load();
    CThreadMessage& slot = m_slots[index];
    int32_t size = message.size;
    if (size < 0)
    {
        size = 0;
    }
    if (size > CThreadMessage::kPayloadSize)
    {
        size = CThreadMessage::kPayloadSize;
    }
    if (size <= kShortMessage)
    {
        // Most messages are a code and a few words: a fixed-size copy is a couple of
        // moves, where a variable one starts a string instruction.
        std::memcpy(slot.payload, message.payload, kShortMessage);
    }
    else
    {
        std::memcpy(slot.payload, message.payload, static_cast<size_t>(size));
    }
    slot.readPosition = 0;
    slot.size = size;
    slot.completionEvent = completion;
    slot.spare = message.spare;
    const int32_t next = (index + 1) & (kSlotCount - 1);
    m_writeIndex.store(next);
    Unlock();
    // Slots just ahead were last read (and written) on the queue's thread; asking for one
    // now overlaps that transfer with the posts before it is needed.
    constexpr int32_t kPrefetchAhead = 4;
    const auto* ahead = reinterpret_cast<const char*>(&m_slots[(next + kPrefetchAhead) & (kSlotCount - 1)]);
    __builtin_prefetch(ahead, 1);
    __builtin_prefetch(ahead + 64, 1);
    if (m_wakeOnPost || completion != nullptr)
    {
        m_wakeEvent.Set();
    }
}

void CMessageQueueThread::Post(CThreadMessage& message)
{
    PostMessage(message, nullptr);
}

void CMessageQueueThread::PostCode(int32_t code)
{
    CThreadMessage message;
    message.SetCode(code);
    PostMessage(message, nullptr);
}

void CMessageQueueThread::PostAndWait(CThreadMessage& message)
{
    if (IsQueueThread())
    {
        platform::PlatformLog("Thread %s cannot wait for its own message; posted without waiting.", m_name);
        PostMessage(message, nullptr);
        return;
    }
    platform::AutoResetEvent completion;
    PostMessage(message, &completion);
    if (message.completionEvent == nullptr)
    {
        return;
    }
    completion.Wait();
    message.completionEvent = nullptr;
}

void CMessageQueueThread::PostCodeAndWait(int32_t code)
{
    CThreadMessage message;
    message.SetCode(code);
    PostAndWait(message);
}

void CMessageQueueThread::PostAttachInput(platform::ThreadId threadId)
{
    CThreadMessage message;
    message.SetCode(THREAD_MESSAGE_ATTACH_INPUT);
    message.AddInt(static_cast<int32_t>(threadId));
    PostAndWait(message);
}

void CMessageQueueThread::PostSetTimer(int32_t timerId, int32_t intervalMs, platform::TimerProc proc)
{
    CThreadMessage message;
    message.SetCode(THREAD_MESSAGE_SET_TIMER);
    message.AddInt(timerId);
    message.AddInt(intervalMs);
    message.AddPointer(reinterpret_cast<const void*>(proc));
    Post(message);
}

void CMessageQueueThread::PostKillTimer(int32_t timerId)
{
    CThreadMessage message;
    message.SetCode(THREAD_MESSAGE_KILL_TIMER);
    message.AddInt(timerId);
    Post(message);
}

void CMessageQueueThread::SetPriority(int32_t priority)
{
    CThreadMessage message;
    message.SetCode(THREAD_MESSAGE_SET_PRIORITY);
    message.AddInt(priority);
    Post(message);
}

void CMessageQueueThread::SetPriorityBoost(bool disable)
{
    CThreadMessage message;
    message.SetCode(THREAD_MESSAGE_SET_PRIORITY_BOOST);
    message.AddByte(disable ? 1 : 0);
    Post(message);
}

void CMessageQueueThread::HandleBuiltIn(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case THREAD_MESSAGE_ATTACH_INPUT:
        // Input is not bound to threads here: every thread reads the shared input state.
        message.ReadInt();
        break;
    case THREAD_MESSAGE_SET_TIMER:
    {
        const int32_t timerId = message.ReadInt();
        const int32_t interval = message.ReadInt();
        auto proc = reinterpret_cast<platform::TimerProc>(message.ReadPointer());
        platform::SetThreadTimer(static_cast<uintptr_t>(timerId), interval < 0 ? 0u : uint32_t(interval),
                                 proc);
        ConsolePrint(COLOR_YELLOW, "Creating timer %d", timerId);
        break;
    }
    case THREAD_MESSAGE_KILL_TIMER:
    {
        const int32_t timerId = message.ReadInt();
        platform::KillThreadTimer(static_cast<uintptr_t>(timerId));
        ConsolePrint(COLOR_YELLOW, "Deleting timer %d", timerId);
        break;
    }
    case THREAD_MESSAGE_SET_PRIORITY:
        platform::SetCurrentThreadPriority(message.ReadInt());
        break;
    case THREAD_MESSAGE_SET_PRIORITY_BOOST:
        // The scheduler here has no priority boost to turn off.
        message.ReadByte();
        break;
    default:
        break;
    }
}

void CMessageQueueThread::Dispatch()
{
    int32_t index = 0;
    while (m_running.load(std::memory_order_acquire) && TakeSlot(index))
    {
        CThreadMessage& message = m_slots[index];
        __builtin_prefetch(&m_slots[(index + 1) & (kSlotCount - 1)]);
        const int32_t code = message.ReadInt();
        if (code >= THREAD_MESSAGE_ATTACH_INPUT && code <= THREAD_MESSAGE_SET_PRIORITY_BOOST)
        {
            HandleBuiltIn(code, message);
        }
        else
        {
            OnMessage(code, message);
        }
        if (message.completionEvent != nullptr)
        {
            message.completionEvent->Set();
        }
        if (code == THREAD_MESSAGE_STOP)
        {
            Lock();
            EndRunningLocked();
            Unlock();
            WakeSpaceWaiters();
            return;
        }
    }
}

void CMessageQueueThread::OnMessage(int32_t, CThreadMessage&) {}

void CMessageQueueThread::OnIdle() {}

void CMessageQueueThread::Run()
{
    do
    {
        if (m_waitFlag)
        {
            const uint32_t timeout = m_waitTime < 0 ? platform::kInfinite : static_cast<uint32_t>(m_waitTime);
            platform::WaitForEventOrThreadInput(m_wakeEvent, timeout);
        }
        // An adopted thread's owner may run a pump of its own; its quit is left for it.
        platform::ThreadMessage threadMessage;
        while (platform::PeekThreadMessage(threadMessage, m_ownThread))
        {
            if (threadMessage.message == platform::MSG_QUIT)
            {
                return;
            }
            platform::DispatchThreadMessage(threadMessage);
        }
        Dispatch();
        OnIdle();
        if (m_ownThread)
        {
            platform::SleepMs(0);
        }
    } while (m_ownThread && m_running.load());
}

void CMessageQueueThread::Pump()
{
    if (!m_ownThread)
    {
        Run();
    }
}
