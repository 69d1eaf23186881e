// Per-thread queues and timers: the event-or-input wait, the order PeekThreadMessage
// takes messages in, posting to threads with and without a queue, windowless timers.
// Deadlines are generous; only "did not happen within" checks use short waits.
#include "platform/ThreadPump.h"

#include "platform/Clock.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace thread_pump_test
{

using namespace platform;

// Dividing by a million turns counter ticks into whole milliseconds and rounds down: 29.9 ms reads
// as 29. That is why the lower bounds in the tests sit one below the time asked for.
int64_t ElapsedMs(int64_t startTicks)
{
    return (ReadPerformanceCounter() - startTicks) / 1000000;
}

// The timer callback has no user argument, so its results go through these globals. They have no
// lock, so the callback has to run on the thread that reads them.
std::vector<uintptr_t> gTimerCalls;
ThreadId gTimerThread = 0;

void RecordTimer(PlatformWindow*, uint32_t message, uintptr_t timerId, uint32_t)
{
    if (message == MSG_TIMER)
    {
        gTimerCalls.push_back(timerId);
        gTimerThread = CurrentThreadId();
    }
}

std::vector<uint32_t> gProcMessages;

// Doubling wParam gives each message its own result, which lets a test see that
// DispatchThreadMessage hands back what the procedure returned.
intptr_t RecordProc(PlatformWindow*, uint32_t message, uintptr_t wParam, intptr_t)
{
    gProcMessages.push_back(message);
    return static_cast<intptr_t>(wParam) * 2;
}

// Drops whatever an earlier test left in this thread's queue and timers.
void DrainThreadQueue()
{
    ThreadMessage message;
    // A peek takes the message out by default, so the loop ends once nothing is waiting. Nothing
    // is dispatched, so no callback runs here.
    while (PeekThreadMessage(message))
    {
    }
}

TEST(ThreadPumpTest, WaitWakesForTheEventForInputAndOtherwiseTimesOut)
{
    // The queue must exist before another thread posts to this one, or the post is refused.
    EnsureThreadQueue();
    DrainThreadQueue();
    const ThreadId self = CurrentThreadId();
    ThreadWakeEvent event;

    int64_t start = ReadPerformanceCounter();
    EXPECT_EQ(WaitForEventOrThreadInput(event, 30), PumpWaitResult::Timeout);
    EXPECT_GE(ElapsedMs(start), 29);

    std::thread setter(
        [&]
        {
            // The delay gives the main thread time to block first. If it is late, the result is
            // the same, because the event stays set until a wait consumes it.
            SleepMs(20);
            event.Set();
        });
    EXPECT_EQ(WaitForEventOrThreadInput(event, kInfinite), PumpWaitResult::Event);
    setter.join();
    // Auto-reset: the event was consumed by the wait.
    EXPECT_EQ(WaitForEventOrThreadInput(event, 0), PumpWaitResult::Timeout);

    std::thread poster(
        [&]
        {
            SleepMs(20);
            ThreadMessage message;
            message.message = MSG_USER + 5;
            // The target id was captured on the test thread; CurrentThreadId called here would
            // name the poster instead.
            EXPECT_TRUE(PostThreadMessage(self, message));
        });
    EXPECT_EQ(WaitForEventOrThreadInput(event, kInfinite), PumpWaitResult::Input);
    poster.join();
    // Input already waiting answers at once and is still there to take.
    EXPECT_EQ(WaitForEventOrThreadInput(event, kInfinite), PumpWaitResult::Input);
    ThreadMessage taken;
    ASSERT_TRUE(PeekThreadMessage(taken));
    EXPECT_EQ(taken.message, MSG_USER + 5);
    EXPECT_FALSE(PeekThreadMessage(taken));
    // A set event answers first and leaves the waiting input for the next wait.
    event.Set();
    ThreadMessage again;
    again.message = MSG_USER;
    PostThreadMessage(self, again);
    // Both sources are ready, so a zero timeout is enough. The first wait consumes the event,
    // which leaves only the message to answer the second.
    EXPECT_EQ(WaitForEventOrThreadInput(event, 0), PumpWaitResult::Event);
    EXPECT_EQ(WaitForEventOrThreadInput(event, 0), PumpWaitResult::Input);
    DrainThreadQueue();
}

TEST(ThreadPumpTest, PostedMessagesComeInOrderThenQuitThenTimers)
{
    EnsureThreadQueue();
    DrainThreadQueue();
    const ThreadId self = CurrentThreadId();
    gProcMessages.clear();
    gTimerCalls.clear();
    // The timer is started and the quit requested before the three messages are posted. Seeing
    // those messages come out first shows that the order is not simply the order of arrival.
    ASSERT_TRUE(SetThreadTimer(9, 0, &RecordTimer));
    SleepMs(15);
    PostThreadQuitMessage(3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        ThreadMessage message;
        message.message = MSG_USER + i;
        message.wParam = i;
        message.proc = &RecordProc;
        ASSERT_TRUE(PostThreadMessage(self, message));
    }

    ThreadMessage message;
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(PeekThreadMessage(message));
        EXPECT_EQ(message.message, MSG_USER + i);
        // The call reaches RecordProc through message.proc, so wParam 0, 1 and 2 give 0, 2 and 4.
        EXPECT_EQ(DispatchThreadMessage(message), intptr_t(i) * 2);
    }
    // Left in place for a pump that does not own the thread.
    ASSERT_TRUE(PeekThreadMessage(message, false));
    EXPECT_EQ(message.message, MSG_TIMER);
    ASSERT_TRUE(PeekThreadMessage(message));
    EXPECT_EQ(message.message, MSG_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekThreadMessage(message)) << "one timer message per period however late";
    EXPECT_EQ(gProcMessages, (std::vector<uint32_t>{MSG_USER, MSG_USER + 1, MSG_USER + 2}));
    EXPECT_TRUE(KillThreadTimer(9));
}

TEST(ThreadPumpTest, PostingNeedsATargetThreadWithAQueue)
{
    ThreadMessage message;
    message.message = MSG_USER;
    // The id doubles as a start signal: 0 means the thread has not stored its id yet.
    std::atomic<ThreadId> withoutQueue{0};
    std::atomic<bool> done{false};
    std::thread plain(
        [&]
        {
            withoutQueue = CurrentThreadId();
            // The thread has to stay alive during the attempt, so that the refusal comes from the
            // absent queue and not from a thread that has ended.
            while (!done.load())
                SleepMs(1);
        });
    while (withoutQueue.load() == 0)
        SleepMs(1);
    EXPECT_FALSE(PostThreadMessage(withoutQueue.load(), message));
    done = true;
    plain.join();

    std::atomic<ThreadId> ended{0};
    std::thread pumping(
        [&]
        {
            EnsureThreadQueue();
            ended = CurrentThreadId();
        });
    // Joining first makes sure the thread is gone before its id is used as a target.
    pumping.join();
    EXPECT_FALSE(PostThreadMessage(ended.load(), message)) << "the queue goes with its thread";
    EXPECT_FALSE(PostThreadMessage(0, message));
}

TEST(ThreadPumpTest, TimersFireOnTheirThreadWhileItPumps)
{
    EnsureThreadQueue();
    DrainThreadQueue();
    gTimerCalls.clear();
    ThreadWakeEvent event;
    EXPECT_FALSE(KillThreadTimer(77));
    // The second timer is far slower. An elapsed time below 900 ms therefore shows that the 20 ms
    // timer ended the wait.
    ASSERT_TRUE(SetThreadTimer(5, 20, &RecordTimer));
    ASSERT_TRUE(SetThreadTimer(6, 1000, &RecordTimer));

    const int64_t start = ReadPerformanceCounter();
    // An infinite wait still ends when a timer is due.
    EXPECT_EQ(WaitForEventOrThreadInput(event, kInfinite), PumpWaitResult::Input);
    EXPECT_GE(ElapsedMs(start), 19);
    EXPECT_LT(ElapsedMs(start), 900);
    ThreadMessage message;
    ASSERT_TRUE(PeekThreadMessage(message));
    EXPECT_EQ(message.message, MSG_TIMER);
    EXPECT_EQ(message.wParam, 5u);
    DispatchThreadMessage(message);
    // One entry after the dispatch means that neither the wait nor the peek had called the
    // callback as well.
    EXPECT_EQ(gTimerCalls, std::vector<uintptr_t>{5});
    EXPECT_EQ(gTimerThread, CurrentThreadId());

    // Setting a running id again restarts it with the new period.
    ASSERT_TRUE(SetThreadTimer(5, 5000, &RecordTimer));
    // 60 ms spans three of the old 20 ms periods, so a timeout shows the old schedule is gone. The
    // wait must also end before the 1000 ms timer is due.
    EXPECT_EQ(WaitForEventOrThreadInput(event, 60), PumpWaitResult::Timeout);
    EXPECT_TRUE(KillThreadTimer(5));
    EXPECT_TRUE(KillThreadTimer(6));
    // The result tells whether a timer was removed, so a second kill of the same id fails.
    EXPECT_FALSE(KillThreadTimer(6));
    EXPECT_EQ(WaitForEventOrThreadInput(event, 30), PumpWaitResult::Timeout);
    EXPECT_FALSE(PeekThreadMessage(message));
}

TEST(ThreadPumpTest, WakeEventReleasesOneWaitPerSet)
{
    ThreadWakeEvent event;
    // Two sets with no wait between them leave one signal: the first wait takes it and the next
    // times out.
    event.Set();
    event.Set();
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(10), WaitResult::Timeout);
    event.Set();
    // Reset discards a signal that no wait has taken yet.
    event.Reset();
    EXPECT_EQ(event.Wait(10), WaitResult::Timeout);
}

} // namespace thread_pump_test
