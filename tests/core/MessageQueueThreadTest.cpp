// Message-queue worker threads: posting order across the ring's wrap, the full-ring
// wait and its delay line, message records, stopped and adopted queues, built-in timer
// codes. Waits use generous deadlines; nothing asserts a tight timing.
#include "core/MessageQueueThread.h"

#include "ConsoleLogCapture.h"
#include "platform/ThreadPump.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// The recorder reads an integer argument only for this code. Tests use the codes just above it (41
// and 42) as marker messages, which are recorded in codes but stay out of Values().
constexpr int32_t kQueueTestCode = 40;

// Polls for up to five seconds.
template <typename Condition> bool QueueTestEventually(Condition condition)
{
    // 500 rounds of 10 ms make the five seconds. The condition may run hundreds of times on the
    // calling thread, so it should have no side effects and should read only state that is atomic
    // or locked.
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        platform::SleepMs(10);
    }
    // A last check after the final sleep, so a condition that became true during that sleep still
    // counts.
    return condition();
}

// Runs f on another thread; false when it has not returned within the deadline.
template <typename F> bool QueueTestReturnsWithin(F f, int milliseconds)
{
    // The explicit async policy forces a real thread; a deferred task would not run until waited
    // for, and wait_for would never report ready. The future's destructor joins the task, so f has
    // finished by the time this returns and whatever it captured by reference is no longer in use,
    // even after a missed deadline.
    auto done = std::async(std::launch::async, f);
    return done.wait_for(std::chrono::milliseconds(milliseconds)) == std::future_status::ready;
}

} // namespace

// Records every code it is handed, with the value that follows it.
class QueueTestRecorder : public CMessageQueueThread
{
public:
    // With ownThread true the queue handles messages on a thread of its own. With false it adopts
    // the thread that calls Start, and that thread must call Pump for anything to be handled.
    QueueTestRecorder(int32_t waitTime, bool ownThread, const char* name = "Recording")
        : CMessageQueueThread(waitTime, ownThread)
    {
        SetName(name);
    }
    // Stop has to run here and not later: the mutex and the vectors are still alive, so a stop
    // message handled on the queue's own thread can still be recorded. Once this body ends, those
    // members are destroyed.
    ~QueueTestRecorder() override { Stop(); }

    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        // Keeps codes, values and sizes the same length for readers on other threads. The lock is
        // also held through the slow handler's sleep, so Values() waits for a handler in progress.
        std::lock_guard<std::mutex> lock(mutex);
        codes.push_back(code);
        // The code has already been consumed when the handler is called, so this reads the
        // argument behind it. Other codes store 0, which keeps each value at the same index as its
        // code.
        values.push_back(code == kQueueTestCode ? message.ReadInt() : 0);
        sizes.push_back(message.size);
        handlerThread = platform::CurrentThreadId();
        // Stretches handling so that a backlog builds up behind the poster.
        if (slowHandler)
            platform::SleepMs(1);
    }

    // Posts an 8-byte record, 4 bytes of code and 4 of value. The record can be a local because
    // the ring slot receives its bytes.
    void PostValue(int32_t value)
    {
        CThreadMessage message;
        message.SetCode(kQueueTestCode);
        message.AddInt(value);
        Post(message);
    }

    // Returns a copy holding only the kQueueTestCode entries in handling order, so callers can
    // compare it without holding the lock and without start, stop or marker messages in the way.
    std::vector<int32_t> Values()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int32_t> result;
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == kQueueTestCode)
                result.push_back(values[i]);
        return result;
    }

    // Guards the vectors below. It is not recursive: a test that holds it must not call Values()
    // or Stop() an own-thread queue, since both need the handler's lock to become free.
    std::mutex mutex;
    std::vector<int32_t> codes;
    std::vector<int32_t> values;
    std::vector<int32_t> sizes;
    platform::ThreadId handlerThread = 0;
    bool slowHandler = false;
};

TEST(MessageQueueThreadTest, OwnThreadHandlesInPostingOrderAcrossTheWrap)
{
    QueueTestRecorder queue(-1, true);
    queue.Start(0);
    ASSERT_TRUE(queue.IsRunning());
    // Three full turns of the ring and 7 slots more, so the wrap happens several times and the
    // last post does not land where the first one did. This is more than the ring can hold, so
    // posting depends on the queue thread making room meanwhile.
    constexpr int kPosts = 3 * CMessageQueueThread::kSlotCount + 7;
    for (int i = 0; i < kPosts; ++i)
        queue.PostValue(i);
    // Messages are handled in posting order, so when this marker has been handled, every value
    // before it has been too. Without it Values() could be read too early.
    queue.PostCodeAndWait(kQueueTestCode + 1);

    std::vector<int32_t> values = queue.Values();
    ASSERT_EQ(values.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i)
        ASSERT_EQ(values[i], i) << "at " << i;
    {
        // The inner scope gives the lock back before Stop below. The stop message is recorded
        // under the same mutex, so holding it across Stop would leave both threads waiting for
        // each other.
        std::lock_guard<std::mutex> lock(queue.mutex);
        EXPECT_EQ(queue.codes.front(), THREAD_MESSAGE_START);
        EXPECT_EQ(queue.handlerThread, queue.GetThreadId());
        EXPECT_NE(queue.handlerThread, platform::CurrentThreadId());
    }
    queue.Stop();
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_TRUE(queue.IsStopped());
    std::lock_guard<std::mutex> lock(queue.mutex);
    // The stop message passes through the handler like any other and is the last one, recorded
    // before Stop returns.
    EXPECT_EQ(queue.codes.back(), THREAD_MESSAGE_STOP);
}

TEST(MessageQueueThreadTest, AdoptedQueueKeepsOrderWhenTheRingWraps)
{
    QueueTestRecorder queue(0, false);
    // Adopts the test's own thread. No second thread is involved, so codes can be read further
    // down without the lock.
    queue.Start(0);
    EXPECT_EQ(queue.GetThreadId(), platform::CurrentThreadId());
    // Runs on across both batches, so the expected values form one sequence from 0 to 599.
    int next = 0;
    // 300 + 300 posts take the write index past the ring's end and round to the start.
    for (int batch = 0; batch < 2; ++batch)
    {
        // 300 stays below the limit of 509 pending messages. That matters here because the posting
        // thread is also the owner, and a post of its own into a full ring would be dropped.
        for (int i = 0; i < 300; ++i)
            queue.PostValue(next++);
        EXPECT_EQ(queue.GetPendingCount(), 300);
        queue.Pump();
        EXPECT_EQ(queue.GetPendingCount(), 0);
    }
    std::vector<int32_t> values = queue.Values();
    ASSERT_EQ(values.size(), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(values[i], i);
    // An adopted queue is never sent the start message.
    EXPECT_EQ(queue.codes.front(), kQueueTestCode);
}

TEST(MessageQueueThreadTest, FullRingMakesThe510thPostWaitAndLogTheDelay)
{
    ConsoleLogCapture log;
    QueueTestRecorder queue(0, false, "Busy");
    queue.Start(0);
    // Posts the values 0 to 508, which fills the ring to its limit without waiting.
    for (int i = 0; i < CMessageQueueThread::kMaxPending; ++i)
        queue.PostValue(i);
    ASSERT_EQ(queue.GetPendingCount(), 509);

    std::atomic<bool> posted{false};
    // The extra post must come from another thread, because only a thread that does not own the
    // queue waits for room.
    std::thread poster(
        [&]
        {
            queue.PostValue(509);
            posted = true;
        });
    // Gives the poster time to reach the wait. If it starts late, the two checks below still hold,
    // so a slow machine cannot make them fail.
    platform::SleepMs(100);
    EXPECT_FALSE(posted.load()) << "the 510th post must wait for room";
    EXPECT_EQ(queue.GetPendingCount(), 509);

    // Handling on the owner thread makes room; the waiting post goes in behind.
    queue.Pump();
    EXPECT_TRUE(QueueTestEventually([&] { return posted.load(); }));
    poster.join();
    // The waiting post may have gone in during the first Pump or only after it. This second Pump
    // handles it in the latter case and finds nothing to do in the former.
    queue.Pump();
    std::vector<int32_t> values = queue.Values();
    ASSERT_EQ(values.size(), 510u);
    EXPECT_EQ(values.back(), 509);

    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("<font color=\"#FF4040\">Message queue on Busy thread causes delay.</font><br>\r\n"),
              std::string::npos)
        << body;
}

// Blocks the console thread inside a timer procedure until released.
namespace queue_test_blocker
{
// These flags live at namespace scope because the timer procedure is a plain function without a
// context argument. They are atomic because the console thread and the test thread both use them.
std::atomic<bool> entered{false};
std::atomic<bool> release{false};
void BlockingTimer(platform::PlatformWindow*, uint32_t, uintptr_t, uint32_t)
{
    entered = true;
    // While the console thread spins here it handles no messages, so posts to its queue pile up.
    while (!release.load())
        platform::SleepMs(1);
}
} // namespace queue_test_blocker

TEST(MessageQueueThreadTest, ConsoleQueueWaitsWhenFullWithoutLoggingTheDelay)
{
    ConsoleLogCapture log;
    // The flags are global and keep their values between runs in one process. A release left over
    // from an earlier run would let the timer through at once, so both are reset before the timer
    // is posted.
    queue_test_blocker::entered = false;
    queue_test_blocker::release = false;
    log.Console().PostSetTimer(3, 1, &queue_test_blocker::BlockingTimer);
    ASSERT_TRUE(QueueTestEventually([] { return queue_test_blocker::entered.load(); }));

    std::atomic<int> printed{0};
    std::thread printer(
        [&]
        {
            // Without a window each print posts its line alone: 600 prints are 600 posts.
            for (int i = 0; i < 600; ++i)
            {
                log.Console().print("line %d", i);
                // Raised only after print has returned, so a print that is still waiting for room
                // is not counted.
                ++printed;
            }
        });
    EXPECT_TRUE(QueueTestEventually([&] { return log.Console().GetPendingCount() >= 509; }));
    platform::SleepMs(50);
    // 600 posts do not fit into a ring that takes 509 while nobody handles them, so the printer
    // must be stuck partway.
    EXPECT_LT(printed.load(), 600);
    // The flag stays set, so later ticks of the 1 ms timer return immediately. It must be set
    // before the join, since the printer can finish only once the console thread handles messages
    // again.
    queue_test_blocker::release = true;
    printer.join();
    log.Console().PostKillTimer(3);

    const std::string body = log.ReadLogBody();
    // The very last line is in the log, so the prints that had to wait were delivered and not
    // dropped.
    EXPECT_NE(body.find("line 599<br>"), std::string::npos);
    EXPECT_EQ(body.find("causes delay"), std::string::npos);
}

TEST(MessageQueueThreadTest, SizeFiveMessageCarriesItsCodeAndOneByte)
{
    CThreadMessage message;
    // A fresh record is empty: even the code takes no room until SetCode writes it.
    EXPECT_EQ(message.size, 0);
    EXPECT_EQ(message.readPosition, 0);
    EXPECT_EQ(message.completionEvent, nullptr);
    EXPECT_EQ(message.spare, 0);
    message.SetCode(kQueueTestCode);
    message.AddByte(0xA5);
    // Set after the arguments and not counted in size, which stays at 4 bytes of code plus 1 byte
    // of payload.
    message.spare = 77;
    ASSERT_EQ(message.size, 5);

    // Through the ring: the slot gets the size, the bytes and the spare word, read from 0.
    struct ByteQueue : CMessageQueueThread
    {
        ByteQueue() : CMessageQueueThread(0, false) {}
        void OnMessage(int32_t code, CThreadMessage& slot) override
        {
            seenCode = code;
            seenSize = slot.size;
            seenSpare = slot.spare;
            seenByte = slot.ReadByte();
            positionAfter = slot.readPosition;
            more = slot.HasMore();
            // Only one byte followed the code, so this read lies beyond the end and yields 0
            // instead of bytes left in the slot.
            pastEnd = slot.ReadInt();
        }
        // The starting values of pastEnd and more (-1 and true) are the opposite of what the test
        // expects, so a handler that never ran cannot pass.
        int32_t seenCode = 0, seenSize = 0, seenSpare = 0, positionAfter = 0, pastEnd = -1;
        uint8_t seenByte = 0;
        bool more = true;
    } queue;
    queue.Start(0);
    queue.Post(message);
    queue.Pump();
    EXPECT_EQ(queue.seenCode, kQueueTestCode);
    EXPECT_EQ(queue.seenSize, 5);
    EXPECT_EQ(queue.seenSpare, 77);
    EXPECT_EQ(queue.seenByte, 0xA5);
    EXPECT_EQ(queue.positionAfter, 5);
    EXPECT_FALSE(queue.more);
    EXPECT_EQ(queue.pastEnd, 0);
}

TEST(MessageQueueThreadTest, RecordsPackAndReadBackTheirArguments)
{
    CThreadMessage message;
    message.SetCode(kQueueTestCode);
    EXPECT_TRUE(message.AddInt(-5));
    EXPECT_TRUE(message.AddFloat(2.5f));
    EXPECT_TRUE(message.AddText("hello"));
    // The length argument takes only the first three characters; a terminator is added behind
    // them.
    EXPECT_TRUE(message.AddText("abcdef", 3));
    // Code 4, integer 4, float 4, "hello" with its terminator 6, "abc" with its terminator 4: 22
    // bytes.
    EXPECT_EQ(message.size, 4 + 4 + 4 + 6 + 4);
    // Outside a queue, reading starts at position 0, so the code comes out first. In a handler it
    // has already been consumed.
    EXPECT_EQ(message.ReadInt(), kQueueTestCode);
    EXPECT_EQ(message.ReadInt(), -5);
    EXPECT_EQ(message.ReadFloat(), 2.5f);
    EXPECT_STREQ(message.ReadText(), "hello");
    EXPECT_STREQ(message.ReadText(), "abc");
    EXPECT_STREQ(message.ReadText(), "");

    // A text longer than the room left is cut to fit; nothing fits in a full record.
    std::string longText(1000, 'x');
    // SetCode starts the record over: the size goes back to the code's 4 bytes and reading to
    // position 0. The checks below depend on both.
    message.SetCode(kQueueTestCode);
    EXPECT_TRUE(message.AddText(longText.c_str()));
    EXPECT_EQ(message.size, CThreadMessage::kPayloadSize);
    EXPECT_FALSE(message.AddByte(1));
    EXPECT_FALSE(message.AddText("y"));
    // Steps over the 4-byte code by hand, as a ReadInt would.
    message.readPosition = 4;
    // The payload loses 4 bytes to the code and 1 to the terminator, which leaves kPayloadSize - 5
    // characters of the text.
    EXPECT_EQ(std::string(message.ReadText()), std::string(CThreadMessage::kPayloadSize - 5, 'x'));

    // A sender's text without its terminator is ended in place, never read past.
    message.SetCode(kQueueTestCode);
    message.AddByte('a');
    message.AddByte('b');
    message.ReadInt();
    EXPECT_STREQ(message.ReadText(), "ab");
}

TEST(MessageQueueThreadTest, PostAndWaitReturnsAfterTheMessageWasHandled)
{
    QueueTestRecorder queue(-1, true);
    // With 1 ms per message, the 20 values are most likely still queued when the wait begins, so a
    // wait that returned early would find 99 missing.
    queue.slowHandler = true;
    queue.Start(0);
    for (int i = 0; i < 20; ++i)
        queue.PostValue(i);
    CThreadMessage last;
    last.SetCode(kQueueTestCode);
    last.AddInt(99);
    queue.PostAndWait(last);
    // The event used for the wait is detached from the caller's record again, so the record does
    // not keep a pointer to something that ended with the wait.
    EXPECT_EQ(last.completionEvent, nullptr);
    std::vector<int32_t> values = queue.Values();
    ASSERT_EQ(values.size(), 21u);
    EXPECT_EQ(values.back(), 99);
}

TEST(MessageQueueThreadTest, StoppedOrNeverStartedQueuesDropPostsAndDoNotWait)
{
    struct Case
    {
        const char* name;
        bool ownThread;
        bool startAndStop;
    };
    // Crosses both kinds of queue with both ways of not running. In each case posts must vanish
    // and waits must return.
    const Case cases[] = {
        {"never started, own thread", true, false},
        {"stopped, own thread", true, true},
        {"never started, adopted", false, false},
        {"stopped, adopted", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QueueTestRecorder queue(0, c.ownThread);
        if (c.startAndStop)
        {
            queue.Start(0);
            queue.Stop();
        }
        EXPECT_FALSE(queue.IsRunning());
        queue.PostValue(1);
        queue.PostCode(kQueueTestCode);
        EXPECT_EQ(queue.GetPendingCount(), 0);
        // A waiting post to a queue that nobody serves must return by itself, since no handler
        // will ever complete it. It runs on another thread so that its time can be measured.
        EXPECT_TRUE(QueueTestReturnsWithin([&] { queue.PostCodeAndWait(kQueueTestCode); }, 2000));
        EXPECT_FALSE(queue.HasPending());
        // A queue that was started and stopped may have recorded those two codes, but Values()
        // filters them out.
        EXPECT_TRUE(queue.Values().empty());
    }
}

TEST(MessageQueueThreadTest, StopOnAnAdoptedQueueReturnsAtOnce)
{
    QueueTestRecorder queue(-1, false);
    queue.Start(0);
    queue.PostValue(1);
    // The owner is this test's thread, which sits in the timed wait and pumps nothing. A Stop that
    // waited for the owner to handle a message would miss the deadline.
    EXPECT_TRUE(QueueTestReturnsWithin([&] { queue.Stop(); }, 2000));
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_TRUE(queue.IsStopped());
    EXPECT_FALSE(queue.HasPending());
    // Stopping never handled what was still queued.
    EXPECT_TRUE(queue.Values().empty());
}

TEST(MessageQueueThreadTest, StopFromAnotherThreadWhileTheOwnerDispatchesDropsTheRestForGood)
{
    // The handler of value 1 holds the owner inside Dispatch until released.
    struct GatedQueue : QueueTestRecorder
    {
        GatedQueue() : QueueTestRecorder(0, false, "Gated") {}
        void OnMessage(int32_t code, CThreadMessage& message) override
        {
            QueueTestRecorder::OnMessage(code, message);
            // Reads values without the lock, which is enough here: only this handler writes to it,
            // and it runs on the owner thread.
            if (code == kQueueTestCode && values.back() == 1)
            {
                // A promise can be fulfilled only once, and a second set_value would throw. This
                // holds because value 1 is posted a single time.
                entered.set_value();
                release.wait();
            }
        }
        std::promise<void> entered;
        std::shared_future<void> release;
    } queue;
    std::promise<void> release;
    // Must be in place before the owner thread starts, because the handler waits on this future.
    queue.release = release.get_future().share();
    std::future<void> entered = queue.entered.get_future();
    // These three promises walk the owner through its steps: adopted, allowed to pump, allowed to
    // start again.
    std::promise<void> started, posted, restart;

    std::thread owner(
        [&]
        {
            // Start is called on the owner thread itself, because an adopted queue belongs to the
            // thread that starts it.
            queue.Start(0);
            started.set_value();
            posted.get_future().wait();
            queue.Pump();
            restart.get_future().wait();
            queue.Start(0);
            queue.PostValue(4);
            queue.Pump();
        });
    started.get_future().wait();
    queue.PostValue(1);
    queue.PostValue(2);
    // Only now may the owner pump, so value 2 is already queued behind value 1 when the handler
    // blocks.
    posted.set_value();
    entered.wait();
    // A waiter on a message behind the one being handled: Stop releases it.
    std::thread waiter(
        [&]
        {
            CThreadMessage message;
            message.SetCode(kQueueTestCode);
            message.AddInt(3);
            queue.PostAndWait(message);
        });
    // The two pending messages are 2 and the waiter's 3. Value 1 is being handled and no longer
    // counts. Stopping before 3 is queued would not test the release of a waiter.
    ASSERT_TRUE(QueueTestEventually([&] { return queue.GetPendingCount() == 2; }));
    // Comes from a thread that is not the owner and returns while the owner is still inside the
    // handler, which is released only further down.
    queue.Stop();
    // The join succeeds while the owner is still blocked, so it was Stop that freed the waiter and
    // not the handling of its message.
    waiter.join();
    EXPECT_FALSE(queue.HasPending());
    release.set_value();
    // Lets the owner start the queue a second time. It gets there only after its first Pump has
    // returned, so the dropped messages have had their chance to reappear.
    restart.set_value();
    owner.join();

    // 2 and 3 were dropped by the stop and stay dropped after the restart; the waiter's
    // completion event, gone with its stack, is never signalled again.
    EXPECT_EQ(queue.Values(), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(queue.GetPendingCount(), 0);
}

TEST(MessageQueueThreadTest, HandlerSeesTheMessagesAfterTheOneItHandles)
{
    // Inside the handler of the first message: what is pending, what TakeNextMessage
    // hands out, and what a nested Dispatch delivers.
    struct PeekingQueue : QueueTestRecorder
    {
        PeekingQueue() : QueueTestRecorder(0, false, "Peeking") {}
        void OnMessage(int32_t code, CThreadMessage& message) override
        {
            // The base handler has released the mutex by the time it returns. The nested Dispatch
            // below needs that, because it records further messages under the same lock.
            QueueTestRecorder::OnMessage(code, message);
            if (!first)
                return;
            // Cleared before the nested Dispatch, which enters this handler again for the next
            // messages. Otherwise each of them would probe and dispatch in turn and overwrite the
            // results of the first.
            first = false;
            pendingInside = GetPendingCount();
            hasPendingInside = HasPending();
            if (takeNext)
            {
                CThreadMessage* next = TakeNextMessage();
                // A taken record is read from its start, so the code comes first and the value
                // second, unlike the record passed to OnMessage.
                takenCode = next ? next->ReadInt() : -1;
                takenValue = next ? next->ReadInt() : -1;
            }
            else
            {
                Dispatch();
            }
        }
        bool takeNext = false;
        bool first = true;
        int32_t pendingInside = -1;
        bool hasPendingInside = false;
        int32_t takenCode = 0, takenValue = 0;
    };

    {
        PeekingQueue queue;
        queue.takeNext = true;
        queue.Start(0);
        queue.PostValue(1);
        queue.PostValue(2);
        queue.PostValue(3);
        queue.Pump();
        // Three were posted and the first is being handled, which leaves 2 and 3.
        EXPECT_EQ(queue.pendingInside, 2);
        EXPECT_TRUE(queue.hasPendingInside);
        EXPECT_EQ(queue.takenCode, kQueueTestCode);
        EXPECT_EQ(queue.takenValue, 2);
        // The taken message is not handled again.
        EXPECT_EQ(queue.Values(), (std::vector<int32_t>{1, 3}));
        // With the ring empty there is nothing to take, and the result is null.
        EXPECT_EQ(queue.TakeNextMessage(), nullptr);
    }
    {
        PeekingQueue queue;
        queue.Start(0);
        queue.PostValue(1);
        queue.Pump();
        EXPECT_EQ(queue.pendingInside, 0);
        EXPECT_FALSE(queue.hasPendingInside);
    }
    {
        PeekingQueue queue;
        queue.Start(0);
        queue.PostValue(1);
        queue.PostValue(2);
        queue.PostValue(3);
        queue.Pump();
        // The nested pump handles 2 and 3 once each; nothing reaches a handler as code 0.
        EXPECT_EQ(queue.Values(), (std::vector<int32_t>{1, 2, 3}));
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Exactly three entries, all with the posted code: a slot delivered twice or handled after
        // being emptied would show up here.
        EXPECT_EQ(queue.codes, (std::vector<int32_t>(3, kQueueTestCode)));
    }
}

TEST(MessageQueueThreadTest, PostFromTheQueueThreadIntoAFullRingIsDroppedWithALine)
{
    ConsoleLogCapture log;
    QueueTestRecorder queue(0, false, "Crowded");
    queue.Start(0);
    for (int i = 0; i < CMessageQueueThread::kMaxPending; ++i)
        queue.PostValue(i);
    // The owner itself posts the 510th: waiting for room would never end.
    queue.PostValue(509);
    EXPECT_EQ(queue.GetPendingCount(), CMessageQueueThread::kMaxPending);
    queue.Pump();
    // 509 messages were handled, the values 0 to 508; the extra one is gone for good and did not
    // slip in later.
    EXPECT_EQ(queue.Values().size(), size_t(CMessageQueueThread::kMaxPending));

    const std::string body = log.ReadLogBody();
    EXPECT_NE(
        body.find("Message queue on Crowded thread is full; a message it posted to itself was dropped."),
        std::string::npos)
        << body;
}

TEST(MessageQueueThreadTest, QueueCanBeStartedAgainAfterStop)
{
    QueueTestRecorder queue(-1, true);
    queue.Start(0);
    queue.Stop();
    queue.Start(0);
    queue.PostValue(5);
    queue.PostCodeAndWait(kQueueTestCode + 1);
    // The codes of both starts, the stop and the marker are filtered out, so only the value posted
    // after the restart remains.
    EXPECT_EQ(queue.Values(), std::vector<int32_t>{5});
}

namespace queue_test_timer
{
std::atomic<int> calls{0};
std::atomic<platform::ThreadId> thread{0};
std::atomic<uintptr_t> id{0};
void CountingTimer(platform::PlatformWindow*, uint32_t message, uintptr_t timerId, uint32_t)
{
    if (message == platform::MSG_TIMER)
    {
        // The thread and the id are stored before the count goes up, so a test that has seen the
        // count rise also sees them set.
        thread = platform::CurrentThreadId();
        id = timerId;
        ++calls;
    }
}
} // namespace queue_test_timer

TEST(MessageQueueThreadTest, TimerCodesLogAndRunTheProcedureOnTheQueueThread)
{
    ConsoleLogCapture log;
    QueueTestRecorder queue(-1, true, "Timers");
    queue.Start(0);
    queue_test_timer::calls = 0;
    queue.PostSetTimer(7, 10, &queue_test_timer::CountingTimer);
    // Three calls show that the timer repeats until it is killed and does not fire just once.
    ASSERT_TRUE(QueueTestEventually([] { return queue_test_timer::calls.load() >= 3; }));
    EXPECT_EQ(queue_test_timer::thread.load(), queue.GetThreadId());
    EXPECT_EQ(queue_test_timer::id.load(), 7u);

    queue.PostKillTimer(7);
    // The marker is queued behind the kill request, so once it is handled the timer is gone and
    // the count can be taken as final.
    queue.PostCodeAndWait(kQueueTestCode + 1);
    const int afterKill = queue_test_timer::calls.load();
    // Six periods of the 10 ms timer, long enough for a surviving timer to be noticed.
    platform::SleepMs(60);
    EXPECT_EQ(queue_test_timer::calls.load(), afterKill);

    // Built-in codes never reach the derived handler.
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        for (int32_t code : queue.codes)
        {
            EXPECT_NE(code, THREAD_MESSAGE_SET_TIMER);
            EXPECT_NE(code, THREAD_MESSAGE_KILL_TIMER);
        }
    }
    const std::string body = log.ReadLogBody();
    EXPECT_NE(body.find("<font color=\"#FFFF00\">Creating timer 7</font><br>\r\n"), std::string::npos)
        << body;
    EXPECT_NE(body.find("<font color=\"#FFFF00\">Deleting timer 7</font><br>\r\n"), std::string::npos)
        << body;
    EXPECT_LT(body.find("Creating timer 7"), body.find("Deleting timer 7"));
}

TEST(MessageQueueThreadTest, PriorityAndInputCodesAreHandledWithoutReachingTheHandler)
{
    QueueTestRecorder queue(-1, true);
    queue.Start(0);
    queue.SetPriority(platform::kThreadPriorityBelowNormal);
    queue.SetPriorityBoost(true);
    queue.PostAttachInput(platform::CurrentThreadId());
    queue.PostCodeAndWait(kQueueTestCode + 1);
    // Declared after the queue and therefore released before the queue's destructor calls Stop,
    // whose stop message needs this mutex.
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Only the start message and the marker were recorded; the requests made in between were dealt
    // with before the handler.
    ASSERT_EQ(queue.codes.size(), 2u);
    EXPECT_EQ(queue.codes[0], THREAD_MESSAGE_START);
    EXPECT_EQ(queue.codes[1], kQueueTestCode + 1);
}

TEST(MessageQueueThreadTest, QuitMessageEndsTheThreadAndLaterPostsAreDropped)
{
    struct QuittingQueue : QueueTestRecorder
    {
        QuittingQueue() : QueueTestRecorder(-1, true) {}
        void OnMessage(int32_t code, CThreadMessage& message) override
        {
            QueueTestRecorder::OnMessage(code, message);
            if (code == kQueueTestCode + 2)
                platform::PostThreadQuitMessage(0);
        }
    } queue;
    queue.Start(0);
    queue.PostCode(kQueueTestCode + 2);
    // The thread ends by itself here, with no Stop to wait for it, so the test has to poll.
    ASSERT_TRUE(QueueTestEventually([&] { return queue.IsStopped(); }));
    EXPECT_FALSE(queue.IsRunning());
    EXPECT_TRUE(QueueTestReturnsWithin([&] { queue.PostCodeAndWait(kQueueTestCode); }, 2000));
    // Stop must also return when the thread has already ended; the destructor then calls it once
    // more.
    EXPECT_TRUE(QueueTestReturnsWithin([&] { queue.Stop(); }, 2000));
}

TEST(MessageQueueThreadTest, WaitTimeBoundsEachPassOfTheThread)
{
    struct IdleCounter : CMessageQueueThread
    {
        IdleCounter() : CMessageQueueThread(5, true) { SetName("Idle"); }
        // Stops the thread while passes still exists and OnIdle still belongs to this class.
        ~IdleCounter() override { Stop(); }
        void OnIdle() override { ++passes; }
        // Raised on the queue's thread and polled by the test, hence atomic.
        std::atomic<int> passes{0};
    } queue;
    queue.Start(0);
    // Nothing is posted after the start message, yet passes keep coming every 5 ms.
    EXPECT_TRUE(QueueTestEventually([&] { return queue.passes.load() >= 5; }));
}
