// The background loader: file jobs read through the mounts, jobs run on the loader thread
// and finish on the game thread a frame later, the result list's growth, and the lock
// protocol between an appending loader and a draining game thread (run these under
// ThreadSanitizer as well).
#include "game/BackgroundLoadingManager.h"

#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "files/FileSystem.h"
#include "files/ZipFixture.h"
#include "game/Game.h"
#include "platform/Threads.h"
#include "scene/FrameClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* kMount = "loadertest";

// Records what happens to it; the flags outlive the job.
struct JobTrace
{
    // The fields are atomic because the loader thread may run and delete a job while the test
    // thread reads the counts. A trace must outlive the jobs that refer to it, since a job's
    // destructor still writes here.
    std::atomic<int> runs{0};
    std::atomic<int> finishes{0};
    std::atomic<int> deletions{0};
    std::atomic<platform::ThreadId> deletedOn{0};
};

class TracedJob : public CLoadingJob
{
public:
    // deleteAfterRun is what the loader is told once the job has run. finishDeletes is what
    // OnFinished answers on collection; false there leaves the job to whoever created it.
    TracedJob(JobTrace& trace, bool deleteAfterRun = false, bool finishDeletes = true)
        : m_trace(trace), m_deleteAfterRun(deleteAfterRun), m_finishDeletes(finishDeletes)
    {
    }
    ~TracedJob() override
    {
        // The thread id is stored before the count goes up, so a reader that sees the deletion
        // counted also sees which thread did it.
        m_trace.deletedOn.store(platform::CurrentThreadId());
        ++m_trace.deletions;
    }
    void Run() override { ++m_trace.runs; }
    bool DeleteAfterRun() override { return m_deleteAfterRun; }
    bool OnFinished() override
    {
        ++m_trace.finishes;
        // The base call stands first so that it runs even when m_finishDeletes is false and the
        // combined answer is false anyway.
        return CLoadingJob::OnFinished() && m_finishDeletes;
    }

private:
    JobTrace& m_trace;
    bool m_deleteAfterRun;
    bool m_finishDeletes;
};

// A file job that keeps what it read when it finishes.
class KeptFileJob : public CFileLoadingJob
{
public:
    KeptFileJob(const char* name, std::string& out) : CFileLoadingJob(name, nullptr, nullptr), m_out(out) {}
    bool OnFinished() override
    {
        m_out = Data ? std::string(reinterpret_cast<const char*>(Data.get()), size_t(DataSize)) : "<none>";
        return CLoadingJob::OnFinished();
    }

private:
    // The string belongs to the test and has to live until the list has collected the job.
    std::string& m_out;
};

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". The part must not be
// empty, because the search moves on by its length.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace

class BackgroundLoadingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is saved before the assertions below, because TearDown runs even after a
        // failed SetUp and writes this value back. Fixing the clock makes the job durations in the
        // log predictable.
        m_savedTime = gFrameClock.CurrentSystemTime;
        gFrameClock.CurrentSystemTime = CGameTime::FromTicks(1000);
        ASSERT_TRUE(m_folder.Made());
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_folder.Path().c_str()));
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        gFileSystem.UnmountArchive(kMount);
        gFrameClock.CurrentSystemTime = m_savedTime;
    }

    ConsoleLogCapture m_log;
    TempFolder m_folder{"loader"};
    CGameTime m_savedTime;
};

TEST_F(BackgroundLoadingManagerTest, FileJobReadsTheWholeFileOrNothing)
{
    // The explicit length keeps the zero byte and what follows; built from the bare literal, the
    // string would end after "hello".
    WriteFileBytes(m_folder.Path() / "data.bin", std::string("hello\0world", 11));
    WriteFileBytes(m_folder.Path() / "empty.bin", "");
    // A deflated member whose compressed bytes are damaged: it opens with its size, and
    // the read fails part way.
    const std::string zipPath = (m_folder.Path() / "damaged.zip").string();
    ASSERT_TRUE(zipfixture::WriteArchive(zipPath, {{"bad.bin", std::string(4000, 'q'), true}}));
    std::string zip = ReadFileBytes(zipPath);
    ASSERT_GT(zip.size(), 30u);
    // A local file header in a ZIP takes 30 bytes and holds the name length at 26 and the extra
    // field length at 28, both little-endian. The data follows the name and the extra field, so
    // the 7 bytes of "bad.bin" with no extra field would put it at 37.
    const size_t nameLength = uint8_t(zip[26]) | size_t(uint8_t(zip[27])) << 8;
    const size_t extraLength = uint8_t(zip[28]) | size_t(uint8_t(zip[29])) << 8;
    const size_t dataStart = 30 + nameLength + extraLength;
    ASSERT_GT(zip.size(), dataStart + 4);
    // A first byte of 0xFF announces deflate block type 3, which the format reserves, so inflating
    // fails. The headers and the central directory stay intact, which is why the member can still
    // be opened.
    for (size_t i = dataStart; i < dataStart + 4; ++i)
        zip[i] = char(0xFF);
    WriteFileBytes(zipPath, zip);
    ASSERT_TRUE(gFileSystem.MountArchive("loaderzip", zipPath.c_str()));

    struct Case
    {
        const char* name;
        const char* subDirectory;
        const char* mount;
        bool hasData;
        std::string data;
        const char* line;
    };
    // The mount may be the first part of the name or be passed separately. An empty file ends like
    // a missing one, with no data and no line in the log, while the damaged member does log its
    // failure.
    const Case cases[] = {
        {"loadertest\\data.bin", nullptr, nullptr, true, std::string("hello\0world", 11), "Reading 11 bytes"},
        {"data.bin", "", "loadertest", true, std::string("hello\0world", 11), "Reading 11 bytes"},
        {"missing.bin", nullptr, "loadertest", false, "", nullptr},
        {"empty.bin", nullptr, "loadertest", false, "", nullptr},
        {"loaderzip\\bad.bin", nullptr, nullptr, false, "",
         "Reading loaderzip\\bad.bin failed; the job finishes without data"},
    };
    for (const Case& c : cases)
    {
        // The log keeps growing over the cases, so the length before the run marks where this
        // job's own lines begin.
        const std::string before = m_log.ReadLogBody();
        CFileLoadingJob job(c.name, c.subDirectory, c.mount);
        EXPECT_EQ(job.SubDirectory, "") << c.name;
        job.Run();
        const std::string added = m_log.ReadLogBody().substr(before.size());
        EXPECT_EQ(job.Data != nullptr, c.hasData) << c.name;
        const std::string data =
            job.Data ? std::string(reinterpret_cast<const char*>(job.Data.get()), size_t(job.DataSize)) : "";
        EXPECT_EQ(data, c.data) << c.name;
        if (!c.hasData)
        {
            EXPECT_EQ(job.DataSize, 0) << c.name;
        }
        // Without an expected line the search is for "Reading" itself, which must then be absent,
        // so one comparison serves both kinds of case.
        const bool lineFound = added.find(c.line != nullptr ? c.line : "Reading") != std::string::npos;
        EXPECT_EQ(lineFound, c.line != nullptr) << c.name << ": " << added;
    }
    gFileSystem.UnmountArchive("loaderzip");
}

TEST_F(BackgroundLoadingManagerTest, AFileJobIsCollectedInTheNextFrame)
{
    WriteFileBytes(m_folder.Path() / "level.dat", "0123456789");
    CBackgroundLoadingManager loader(0);
    CLoadingJobList list;
    std::string read;
    ASSERT_TRUE(loader.PostJob(new KeptFileJob("loadertest\\level.dat", read), &list));
    // Once Flush returns, the loader has run the job and appended it to the list. The checks below
    // therefore need no waiting, and the output is still empty because OnFinished has not been
    // called.
    loader.Flush();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(read, "") << "nothing finishes before the game thread collects it";

    EXPECT_EQ(list.ProcessFinished(true, false), 1);
    EXPECT_EQ(read, "0123456789");
    EXPECT_EQ(list.GetCount(), 0);
    const std::string log = m_log.ReadLogBody();
    const size_t newJob = log.find("New job!");
    const size_t reading = log.find("Reading 10 bytes");
    const size_t finished = log.find("Job finished in: 0.00 sec");
    ASSERT_NE(newJob, std::string::npos) << log;
    ASSERT_NE(reading, std::string::npos) << log;
    ASSERT_NE(finished, std::string::npos) << log;
    EXPECT_LT(newJob, reading);
    EXPECT_LT(reading, finished);

    // The finish line measures between the frame clock when the job was made and now.
    JobTrace trace;
    loader.PostJob(new TracedJob(trace), &list);
    loader.Flush();
    // The job was made before this step and is collected after it, so the log shows 1.25 seconds.
    // The first job was made and collected at the same clock value and showed 0.00.
    gFrameClock.CurrentSystemTime = gFrameClock.CurrentSystemTime + 1.25f;
    EXPECT_EQ(list.ProcessFinished(true, false), 1);
    EXPECT_EQ(trace.finishes.load(), 1);
    EXPECT_EQ(trace.deletions.load(), 1);
    EXPECT_NE(m_log.ReadLogBody().find("Job finished in: 1.25 sec"), std::string::npos);
}

TEST_F(BackgroundLoadingManagerTest, JobsThatEndOnTheLoaderThreadNeverFinish)
{
    CBackgroundLoadingManager loader(0);
    CLoadingJobList list;
    struct Case
    {
        const char* what;
        bool withList;
        bool deleteAfterRun;
    };
    // Either condition alone is enough to end a job on the loader: having no list to go to, or
    // asking to be deleted after its run although a list was given.
    const Case cases[] = {{"no result list", false, false}, {"deleted after its run", true, true}};
    for (const Case& c : cases)
    {
        JobTrace trace;
        loader.PostJob(new TracedJob(trace, c.deleteAfterRun), c.withList ? &list : nullptr);
        loader.Flush();
        EXPECT_EQ(trace.runs.load(), 1) << c.what;
        EXPECT_EQ(trace.deletions.load(), 1) << c.what;
        // The loader deletes the job itself, so the trace holds the loader's thread id and nothing
        // is left for the list to collect.
        EXPECT_EQ(trace.deletedOn.load(), loader.GetThreadId()) << c.what;
        EXPECT_EQ(list.GetCount(), 0) << c.what;
        EXPECT_EQ(list.ProcessFinished(true, false), 0) << c.what;
        EXPECT_EQ(trace.finishes.load(), 0) << c.what;
    }
    const std::string log = m_log.ReadLogBody();
    EXPECT_EQ(CountOf(log, "New job!"), 2u);
    EXPECT_EQ(log.find("Job finished in"), std::string::npos);
}

TEST_F(BackgroundLoadingManagerTest, AJobThatKeepsItselfIsOnlyDropped)
{
    CLoadingJobList list;
    JobTrace trace;
    auto* job = new TracedJob(trace, false, false);
    list.Append(job);
    // The return value counts the jobs taken off the list, not the ones deleted, so it is 1
    // although the job lives on. The test still owns the job and deletes it at the end.
    EXPECT_EQ(list.ProcessFinished(true, false), 1);
    EXPECT_EQ(trace.finishes.load(), 1);
    EXPECT_EQ(trace.deletions.load(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    delete job;
}

TEST_F(BackgroundLoadingManagerTest, TheListDoublesAndGrowsEarlyFromSixteenSlots)
{
    struct Case
    {
        int appended;
        int capacity;
    };
    // Below sixteen slots the array grows only when it is full: the 5th job turns 4 slots into 8.
    // From sixteen on it grows with room to spare: the 16th job makes 32 slots, the 30th makes 64
    // and the 59th makes 128.
    const Case cases[] = {{1, 2},   {2, 2},   {3, 4},   {4, 4},   {5, 8},   {8, 8},   {9, 16},
                          {15, 16}, {16, 32}, {29, 32}, {30, 64}, {58, 64}, {59, 128}};
    CLoadingJobList list;
    EXPECT_EQ(list.GetCapacity(), 0);
    // Atomics can be neither copied nor moved, so the vector is made at its final size. The jobs
    // keep references to its elements, which therefore must not move either.
    std::vector<JobTrace> traces(59);
    int appended = 0;
    for (const Case& c : cases)
    {
        while (appended < c.appended)
        {
            list.Append(new TracedJob(traces[size_t(appended)]));
            ++appended;
        }
        EXPECT_EQ(list.GetCount(), c.appended);
        EXPECT_EQ(list.GetCapacity(), c.capacity) << c.appended << " jobs";
    }
    // With false as the first argument the jobs are taken and deleted without OnFinished being
    // called, so the finish counts below stay at 0.
    EXPECT_EQ(list.ProcessFinished(false, false), 59);
    EXPECT_EQ(list.GetCapacity(), 128) << "the array stays for the next jobs";
    for (const JobTrace& trace : traces)
    {
        EXPECT_EQ(trace.deletions.load(), 1);
        EXPECT_EQ(trace.finishes.load(), 0);
    }
}

TEST_F(BackgroundLoadingManagerTest, ADrainThatMeetsAnAppendCollectsNextFrame)
{
    struct Gate
    {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
    } gate;
    CBackgroundLoadingManager loader(0);
    CLoadingJobList list;
    // The hook holds the loader in the middle of an append until the test opens the gate. It is a
    // lambda without captures, so the gate reaches it through the context pointer.
    list.SetAppendHook(
        [](void* context)
        {
            auto* gate = static_cast<Gate*>(context);
            gate->inside.store(true);
            while (!gate->release.load())
                platform::SleepMs(1);
        },
        &gate);
    JobTrace first;
    JobTrace second;
    loader.PostJob(new TracedJob(first), &list);
    loader.PostJob(new TracedJob(second), &list);
    // Waiting for the hook makes sure the append has begun; otherwise the drain below could find
    // the list idle and the result would depend on timing.
    while (!gate.inside.load())
        platform::SleepMs(1);

    EXPECT_EQ(list.ProcessFinished(true, false), 0) << "the frame gives way at once";
    EXPECT_EQ(first.finishes.load(), 0);
    EXPECT_EQ(list.GetLockBits() & CLoadingJobList::kAppending, CLoadingJobList::kAppending);
    EXPECT_EQ(list.GetLockBits() & CLoadingJobList::kDraining, 0);

    // The hook is removed while the loader is still parked inside it. The release that follows
    // makes the change visible to the loader before it appends the second job.
    list.SetAppendHook(nullptr, nullptr);
    gate.release.store(true);
    loader.Flush();
    EXPECT_EQ(list.ProcessFinished(true, false), 2);
    EXPECT_EQ(first.finishes.load(), 1);
    EXPECT_EQ(second.finishes.load(), 1);
    EXPECT_EQ(second.deletions.load(), 1);
    EXPECT_EQ(list.GetLockBits(), 0);
}

TEST_F(BackgroundLoadingManagerTest, DestroyingTheListDeletesHeldJobsSilently)
{
    std::vector<JobTrace> traces(3);
    CBackgroundLoadingManager loader(0);
    CBackgroundLoadingManager* const saved = gBackgroundLoadingManager;
    // The list is not told which loader feeds it, so the global names this one while the list is
    // destroyed. It is put back only after the inner scope has ended and the destructor has done
    // its waiting.
    gBackgroundLoadingManager = &loader;
    {
        CLoadingJobList list;
        for (JobTrace& trace : traces)
            loader.PostJob(new TracedJob(trace), &list);
        // The list's destructor waits for the jobs still on their way to it.
    }
    gBackgroundLoadingManager = saved;
    for (const JobTrace& trace : traces)
    {
        EXPECT_EQ(trace.runs.load(), 1);
        EXPECT_EQ(trace.deletions.load(), 1);
        EXPECT_EQ(trace.finishes.load(), 0);
    }
    EXPECT_EQ(m_log.ReadLogBody().find("Job finished in"), std::string::npos);
}

TEST_F(BackgroundLoadingManagerTest, UnknownMessagesAndStoppedLoaders)
{
    CBackgroundLoadingManager loader(0);
    EXPECT_TRUE(loader.IsRunning());
    EXPECT_STREQ(loader.GetName(), "BackgroundLoadingManager");
    // The call returns after the loader has handled the code, so the log can be read at once.
    loader.PostCodeAndWait(77);
    EXPECT_NE(m_log.ReadLogBody().find("CBackgroundLoadingManager - unrecognized message"),
              std::string::npos);

    loader.Stop();
    JobTrace trace;
    CLoadingJobList list;
    // PostJob takes over the job even when it answers false: it deletes the job, and the caller
    // must not delete it again.
    EXPECT_FALSE(loader.PostJob(new TracedJob(trace), &list));
    EXPECT_EQ(trace.runs.load(), 0);
    EXPECT_EQ(trace.deletions.load(), 1) << "a job nobody can run is not left behind";
}

// The loader appends without pause while the game thread drains as a frame would: every
// job arrives exactly once and the drain never blocks.
TEST_F(BackgroundLoadingManagerTest, ContinuousAppendsAndDrainsLoseNothing)
{
    constexpr int kJobs = 3000;
    CBackgroundLoadingManager loader(0);
    CLoadingJobList list;
    std::vector<JobTrace> traces(kJobs);
    for (JobTrace& trace : traces)
        loader.PostJob(new TracedJob(trace), &list);
    int collected = 0;
    // The limit on frames turns a lost job into a failed count instead of an endless loop.
    for (int frame = 0; frame < 100000 && collected < kJobs; ++frame)
    {
        collected += list.ProcessFinished(false, false);
        if (frame % 64 == 0)
            platform::SleepMs(0);
    }
    // After the flush no append is under way, so the last drain cannot give way and picks up what
    // the loop left behind.
    loader.Flush();
    collected += list.ProcessFinished(false, false);
    EXPECT_EQ(collected, kJobs);
    for (const JobTrace& trace : traces)
        ASSERT_EQ(trace.deletions.load(), 1);
}
