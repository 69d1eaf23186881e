// Critical sections, auto-reset events, named threads and priorities, checked across
// real threads. Waits use generous deadlines: nothing here asserts a tight timing.
#include "platform/Threads.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{

using platform::AutoResetEvent;
using platform::CriticalSection;
using platform::CriticalSectionLock;
using platform::Thread;
using platform::WaitResult;

// Polls a condition for up to five seconds; true when it became true.
template <typename Condition> bool ThreadsTestEventually(Condition condition)
{
    // 500 rounds of 10 ms make up the five seconds. A condition that is already true returns
    // without sleeping.
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        platform::SleepMs(10);
    }
    // One more check catches a condition that became true during the last sleep.
    return condition();
}

std::string ThreadsTestOsName(platform::ThreadId id)
{
    // Linux shows a thread's name in this file only while the thread lives, so callers must keep
    // it running. If the file can't be opened, the result is an empty string.
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Carries the question and the answer through the thread's void pointer. It lives on the caller's
// stack, so the caller must join before it returns.
struct TryEnterProbe
{
    CriticalSection* section;
    bool entered = false;
};

void TryEnterOnThread(void* arg)
{
    auto* probe = static_cast<TryEnterProbe*>(arg);
    probe->entered = probe->section->TryEnter();
    // Leaving happens on the same thread that entered, and the section is free again for the
    // caller's next check.
    if (probe->entered)
        probe->section->Leave();
}

// A second thread is needed because the section is recursive: its owner could enter again at any
// time. False also covers a thread that failed to start.
bool TryEnterFromOtherThread(CriticalSection& section)
{
    TryEnterProbe probe{&section};
    Thread thread;
    if (!thread.Start("TryEnter", &TryEnterOnThread, &probe))
        return false;
    thread.Join();
    return probe.entered;
}

TEST(CriticalSectionTest, IsRecursiveAndHeldUntilLeftAsOftenAsEntered)
{
    CriticalSection section;
    section.Enter();
    // The entry count goes 1 after Enter, 2 here, 3 inside the nested lock, back to 2 when that
    // lock ends, then 1 and 0 with the two Leave calls. Other threads get in only at 0.
    EXPECT_TRUE(section.TryEnter());
    {
        CriticalSectionLock nested(section);
        EXPECT_FALSE(TryEnterFromOtherThread(section));
    }
    section.Leave();
    EXPECT_FALSE(TryEnterFromOtherThread(section));
    section.Leave();
    EXPECT_TRUE(TryEnterFromOtherThread(section));
}

struct ExclusionShared
{
    CriticalSection section;
    long counter = 0; // deliberately not atomic: the section must protect it
    // Counts the threads between the two fetch calls in the loop, which should never exceed one.
    // Being atomic, it stays exact even if the section fails to exclude.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

void IncrementUnderLock(void* arg)
{
    auto* shared = static_cast<ExclusionShared*>(arg);
    for (int i = 0; i < 20000; ++i)
    {
        // The lock is taken anew in each round, so the threads compete 20000 times each instead of
        // running one after the other.
        CriticalSectionLock lock(shared->section);
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // was already inside.
        if (shared->inside.fetch_add(1) != 0)
            shared->overlaps.fetch_add(1);
        ++shared->counter;
        shared->inside.fetch_sub(1);
    }
}

TEST(CriticalSectionTest, ExcludesOtherThreads)
{
    ExclusionShared shared;
    // The vector is declared after the shared data and so is destroyed first. If an assertion
    // returns early, the thread destructors still join before the data goes away.
    std::vector<Thread> threads(4);
    for (Thread& thread : threads)
        ASSERT_TRUE(thread.Start("Exclusion", &IncrementUnderLock, &shared));
    for (Thread& thread : threads)
        thread.Join();
    // A lost update of the plain counter would leave it below 80000.
    EXPECT_EQ(shared.counter, 4 * 20000);
    EXPECT_EQ(shared.overlaps.load(), 0);
}

TEST(AutoResetEventTest, ResetsAfterReleasingOneWait)
{
    AutoResetEvent event;
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(event.Wait(20), WaitResult::Timeout);

    event.Set();
    event.Set(); // setting a signalled event does not count twice
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);

    event.Set();
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
}

TEST(AutoResetEventTest, TimedWaitReturnsAfterItsTimeout)
{
    AutoResetEvent event;
    const int64_t start = platform::ReadPerformanceCounter();
    EXPECT_EQ(event.Wait(30), WaitResult::Timeout);
    const int64_t elapsed = platform::ReadPerformanceCounter() - start;
    // The comparison is in raw ticks, with the multiplication before the division, so no rounding
    // to milliseconds can hide a wait that ended early.
    EXPECT_GE(elapsed, 30 * platform::kPerformanceFrequency / 1000);
}

struct Waiters
{
    AutoResetEvent event;
    // Raised just before the wait, so a count of 3 means the threads are about to block, not that
    // they have. A Set that comes in between is kept by the event.
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    uint32_t timeoutMs = platform::kInfinite;
};

void WaitForEvent(void* arg)
{
    auto* waiters = static_cast<Waiters*>(arg);
    waiters->waiting.fetch_add(1);
    if (waiters->event.Wait(waiters->timeoutMs) == WaitResult::Signalled)
        waiters->woken.fetch_add(1);
}

TEST(AutoResetEventTest, SetWakesExactlyOneWaiter)
{
    // Runs the same check for the untimed and the timed wait. The 60 seconds are far beyond the
    // polling limit, so the timeout should not end a wait during the test.
    for (uint32_t timeout : {platform::kInfinite, 60000u})
    {
        Waiters waiters;
        waiters.timeoutMs = timeout;
        std::vector<Thread> threads(3);
        for (Thread& thread : threads)
            ASSERT_TRUE(thread.Start("Waiter", &WaitForEvent, &waiters));
        ASSERT_TRUE(ThreadsTestEventually([&] { return waiters.waiting.load() == 3; }));

        for (int released = 1; released <= 3; ++released)
        {
            // The next Set comes only after the previous one has woken a thread. Two sets in a row
            // could merge into one signal and leave a waiter blocked.
            waiters.event.Set();
            EXPECT_TRUE(ThreadsTestEventually([&] { return waiters.woken.load() >= released; }));
            // Gives a second waiter, woken by mistake, time to show up before the exact count is
            // checked.
            platform::SleepMs(30);
            EXPECT_EQ(waiters.woken.load(), released) << "timeout " << timeout;
        }
        for (Thread& thread : threads)
            thread.Join();
        // Every Set was consumed by a waiter.
        EXPECT_EQ(waiters.event.Wait(0), WaitResult::Timeout);
    }
}

// The event keeps the thread alive while its name is read from outside. The id is written by the
// thread and read by the test only after the join.
struct NamedThreadProbe
{
    AutoResetEvent release;
    platform::ThreadId idInside = 0;
};

void HoldUntilReleased(void* arg)
{
    auto* probe = static_cast<NamedThreadProbe*>(arg);
    probe->idInside = platform::CurrentThreadId();
    probe->release.Wait();
}

TEST(ThreadTest, NameIsVisibleToTheOs)
{
    struct Case
    {
        std::string given;
        std::string shown;
    };
    // The limit is 15 bytes, not characters. In the accented case 14 letters plus a two-byte
    // character make 16, so the cut falls back to 14 instead of leaving half a character.
    const Case cases[] = {
        {"Console", "Console"},
        {"SoundEngine", "SoundEngine"},
        {"BackgroundLoadingManager", "BackgroundLoadi"},
        {"NC_net 10.0.0.1:4000", "NC_net 10.0.0.1"},
        // A two-byte character straddling the limit is dropped whole.
        {"abcdefghijklmn\xc3\xb3xyz", "abcdefghijklmn"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        NamedThreadProbe probe;
        Thread thread;
        ASSERT_TRUE(thread.Start(c.given.c_str(), &HoldUntilReleased, &probe));
        const platform::ThreadId id = thread.GetId();
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, platform::CurrentThreadId());
        // For an empty name only the length is checked, as the test does not fix which name the
        // system then shows.
        if (c.shown.empty())
            EXPECT_TRUE(ThreadsTestOsName(id).size() <= platform::kMaxThreadNameLength);
        else
            EXPECT_EQ(ThreadsTestOsName(id), c.shown) << c.given;
        // The release has to come before the join, because the thread waits on it without a
        // timeout.
        probe.release.Set();
        thread.Join();
        EXPECT_EQ(probe.idInside, id);
        EXPECT_FALSE(thread.IsStarted());
    }
}

TEST(ThreadTest, StartsOnceAndJoinsInItsDestructor)
{
    NamedThreadProbe probe;
    {
        Thread thread;
        EXPECT_FALSE(thread.IsStarted());
        EXPECT_EQ(thread.GetId(), 0u);
        thread.Join(); // nothing to join: returns at once
        // A missing entry function is refused and leaves the object unstarted, so the same object
        // can still be started below.
        EXPECT_FALSE(thread.Start("NoEntry", nullptr, nullptr));
        EXPECT_FALSE(thread.IsStarted());
        ASSERT_TRUE(thread.Start("Once", &HoldUntilReleased, &probe));
        EXPECT_TRUE(thread.IsStarted());
        EXPECT_FALSE(thread.Start("Twice", &HoldUntilReleased, &probe));
        // The closing brace joins the thread, so without this Set the destructor would wait
        // forever.
        probe.release.Set();
    }
    // The destructor's join has finished by now, so the id is written and can be read without a
    // lock.
    EXPECT_NE(probe.idInside, 0u);
}

TEST(ThreadTest, CurrentThreadIdIsTheKernelThreadId)
{
    EXPECT_EQ(platform::CurrentThreadId(), static_cast<platform::ThreadId>(syscall(SYS_gettid)));
    EXPECT_EQ(platform::CurrentThreadId(), platform::CurrentThreadId());
}

// The flags start at the opposite of the results that are fixed in advance, such as
// unknownAccepted = true, so a step that never ran can't pass as a success.
struct PriorityProbe
{
    bool idleApplied = false;
    int niceAfterIdle = 0;
    int keptAfterIdle = 0;
    bool unknownAccepted = true;
    int keptAfterUnknown = 0;
    bool criticalApplied = false;
    int niceAfterCritical = 0;
    int keptAfterCritical = 0;
};

void ChangePriorities(void* arg)
{
    auto* probe = static_cast<PriorityProbe*>(arg);
    // On Linux the nice value belongs to a thread, and getpriority accepts a kernel thread id to
    // read just that one.
    const id_t self = static_cast<id_t>(platform::CurrentThreadId());
    probe->idleApplied = platform::SetCurrentThreadPriority(platform::kThreadPriorityIdle);
    probe->niceAfterIdle = getpriority(PRIO_PROCESS, self);
    probe->keptAfterIdle = platform::GetCurrentThreadPriority();
    // 7 is not an accepted priority. The kept value is read next to show that the refusal left the
    // idle setting in place.
    probe->unknownAccepted = platform::SetCurrentThreadPriority(7);
    probe->keptAfterUnknown = platform::GetCurrentThreadPriority();
    probe->criticalApplied = platform::SetCurrentThreadPriority(platform::kThreadPriorityTimeCritical);
    probe->niceAfterCritical = getpriority(PRIO_PROCESS, self);
    probe->keptAfterCritical = platform::GetCurrentThreadPriority();
}

TEST(ThreadTest, PrioritiesAreKeptAsValuesAndAppliedBestEffort)
{
    EXPECT_EQ(platform::GetCurrentThreadPriority(), platform::kThreadPriorityNormal);
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId()));

    PriorityProbe probe;
    Thread thread;
    // The changes run on a thread of their own, because an unprivileged thread that has lowered
    // itself may not be able to rise again.
    ASSERT_TRUE(thread.Start("Priorities", &ChangePriorities, &probe));
    thread.Join();

    // Dropping to the lowest nice value is always allowed.
    EXPECT_TRUE(probe.idleApplied);
    EXPECT_EQ(probe.niceAfterIdle, 19);
    EXPECT_EQ(probe.keptAfterIdle, platform::kThreadPriorityIdle);
    EXPECT_FALSE(probe.unknownAccepted);
    EXPECT_EQ(probe.keptAfterUnknown, platform::kThreadPriorityIdle);
    // Raising may be refused without privileges; the value is kept either way.
    EXPECT_EQ(probe.keptAfterCritical, platform::kThreadPriorityTimeCritical);
    // If raising was refused, the thread still has the 19 from the idle step.
    EXPECT_EQ(probe.niceAfterCritical, probe.criticalApplied ? -20 : 19);

    // Priorities belong to one thread: this one is untouched.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(platform::CurrentThreadId())), mainNice);
    EXPECT_EQ(platform::GetCurrentThreadPriority(), platform::kThreadPriorityNormal);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked)
{
    // A sleep of zero only has to return; no minimum time is checked for it.
    platform::SleepMs(0);
    const int64_t start = platform::ReadPerformanceCounter();
    platform::SleepMs(25);
    EXPECT_GE(platform::ReadPerformanceCounter() - start, 25 * platform::kPerformanceFrequency / 1000);
}

TEST(ProcessPriorityClassTest, NiceValuesMapToTheWindowsClasses)
{
    struct Case
    {
        int nice;
        int priorityClass;
    };
    // The values sit on both sides of each boundary: 15 and 14, 1 and 0, 0 and -1, -9 and -10, -19
    // and -20. A limit moved by one would fail here.
    const Case cases[] = {
        {19, platform::kPriorityClassIdle},          {15, platform::kPriorityClassIdle},
        {14, platform::kPriorityClassBelowNormal},   {1, platform::kPriorityClassBelowNormal},
        {0, platform::kPriorityClassNormal},         {-1, platform::kPriorityClassAboveNormal},
        {-9, platform::kPriorityClassAboveNormal},   {-10, platform::kPriorityClassHigh},
        {-19, platform::kPriorityClassHigh},         {-20, platform::kPriorityClassRealtime},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PriorityClassOfNice(c.nice), c.priorityClass) << c.nice;
    // The process's own class follows its nice value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // The expected class is computed from the nice value just read, so the check holds however the
    // runner was started: 0 gives normal, 5 gives below normal.
    EXPECT_EQ(platform::GetProcessPriorityClass(), platform::PriorityClassOfNice(nice));
}

} // namespace
