// Tool windows owned by a worker thread while the test's thread runs the video pump:
// creation and destruction from the worker, injected events reaching the worker's
// procedure in order, the scroll bar's state and requests, moving, sizing and painting.
#include "platform/ToolWindow.h"
#include "platform/Log.h"
#include "platform/ThreadPump.h"
#include "platform/Threads.h"
#include "platform/ToolWindowInternal.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"
#include "platform/WindowMessages.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tool_window_test
{

using namespace platform;

// ToolProc fills its canvas with this colour, and the painting test looks for it in the window's
// own pixels, so fill and check share one value.
constexpr CanvasColour kEraseColour = MakeCanvasColour(0xFF, 0x00, 0x00);

// One call of ToolProc. The thread is stored with the message so that a test can prove the owner
// ran the procedure and not the thread that pumps the video.
struct Received
{
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    ThreadId thread;
};

// Guards gReceived and gLogLines. ToolProc appends on the worker while the test's thread reads, so
// both sides must hold this lock. gGameMessages does without it, because the game window is
// created and pumped on the test's thread.
std::mutex gLock;
std::vector<Received> gReceived;
std::vector<uint32_t> gGameMessages;
std::vector<std::string> gLogLines;
// What ToolProc returns for MSG_CREATE; -1 makes the creation fail. It is atomic because the
// test's thread sets it and the worker reads it.
std::atomic<intptr_t> gCreateAnswer{0};

void CaptureLog(const char* line)
{
    std::lock_guard<std::mutex> lock(gLock);
    gLogLines.push_back(line);
}

// Records the message first, then answers it. Only MSG_CREATE and MSG_ERASEBKGND are answered
// here; the rest takes the default handling, so the tests also exercise DefToolWindowProc.
intptr_t ToolProc(ToolWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    {
        // The lock is held in a block of its own and is free again before the switch. If the
        // default handler sends another message to this procedure, the nested call locks again,
        // and a std::mutex taken twice by one thread would hang.
        std::lock_guard<std::mutex> lock(gLock);
        gReceived.push_back(Received{message, wParam, lParam, CurrentThreadId()});
    }
    switch (message)
    {
    case MSG_CREATE:
        return gCreateAnswer.load();
    case MSG_ERASEBKGND:
    {
        // MSG_ERASEBKGND carries the canvas itself in wParam. The fill takes its size from the
        // canvas, so it stays right after the window has been resized.
        auto* canvas = reinterpret_cast<SoftwareCanvas*>(wParam);
        canvas->FillRect(WindowRect{0, 0, canvas->GetWidth(), canvas->GetHeight()}, kEraseColour);
        return 1;
    }
    default:
        return DefToolWindowProc(window, message, wParam, lParam);
    }
}

intptr_t GameProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    gGameMessages.push_back(message);
    return DefWindowProc(window, message, wParam, lParam);
}

// Hands out a copy made under the lock, so the caller can walk it while the worker goes on
// appending. The copy does not grow; a test that waits for messages has to call again.
std::vector<Received> ReceivedSoFar()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gReceived;
}

// Filters a fresh snapshot and keeps the order of arrival. Two calls in a row may see different
// states when the worker is still busy.
std::vector<Received> ReceivedOf(uint32_t message)
{
    std::vector<Received> result;
    for (const Received& entry : ReceivedSoFar())
    {
        if (entry.message == message)
        {
            result.push_back(entry);
        }
    }
    return result;
}

// PumpMessages returns false when it has taken a quit message, with later events still waiting.
// Repeating until it returns true empties the queue and drops the exit code.
void PumpMain()
{
    int exitCode = 0;
    while (!PumpMessages(exitCode))
    {
    }
}

// Pumps the video thread until the condition holds; false after two seconds.
bool PumpUntil(const std::function<bool()>& condition)
{
    // The condition is checked before the clock, so one that already holds returns true without
    // pumping at all. The short sleep in the loop gives the worker time to run, since most
    // conditions wait for something it does.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        PumpMain();
        SleepMs(1);
    }
    return true;
}

// A worker thread that pumps its queue the way the engine's workers do: wait for its
// event or any input, then dispatch everything waiting.
class Worker
{
public:
    // The thread is started in the body, not in the initialiser list. Main uses m_ready and
    // m_wake, which are declared after m_thread and would not be constructed yet.
    Worker() { m_thread.Start("ToolWinWorker", &Worker::Main, this); }
    ~Worker()
    {
        // The quit message is posted by the worker to its own queue, so it has to be asked for
        // through Run. Main returns when it takes that message, and the join comes before the
        // members that Main uses are destroyed.
        Run([] { PostThreadQuitMessage(0); });
        m_thread.Join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    ThreadId GetId() const { return m_thread.GetId(); }

    // Runs the command on the worker. The calling (video) thread pumps meanwhile unless
    // told not to.
    void Run(const std::function<void()>& command, bool pumpMain = true)
    {
        Command posted{command, {}};
        ThreadMessage message;
        // The message names its procedure instead of a window, so dispatching it calls RunCommand.
        // Commands share one queue with the tool window's messages and therefore run in order with
        // them, which the tests use as a fence.
        message.proc = &Worker::RunCommand;
        message.message = MSG_APP;
        message.lParam = reinterpret_cast<intptr_t>(&posted);
        // The worker needs its queue before anything can be posted to it. SetUp calls WaitReady
        // first for this reason.
        ASSERT_TRUE(PostThreadMessage(GetId(), message));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!posted.done.load())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker did not run the command";
            // Pumping lets the video thread do its share while the command runs. With pumpMain
            // false it stays idle, and a test can look at the state in between: a tool window that
            // exists while its SDL window does not, or the reverse after destruction.
            if (pumpMain)
            {
                PumpMain();
            }
            SleepMs(1);
        }
    }

private:
    struct Command
    {
        std::function<void()> run;
        // Set by the worker after run has returned. The atomic store and load also make what the
        // command wrote, such as m_window, visible to the thread that waits.
        std::atomic<bool> done;
    };

    static intptr_t RunCommand(PlatformWindow*, uint32_t, uintptr_t, intptr_t lParam)
    {
        auto* command = reinterpret_cast<Command*>(lParam);
        // The order matters: done is stored last, and the command must not be touched after it.
        // From then on the waiting thread may leave Run, which ends the life of the Command on its
        // stack.
        command->run();
        command->done.store(true);
        return 0;
    }

    static void Main(void* self)
    {
        auto* worker = static_cast<Worker*>(self);
        // The queue is made before m_ready is set, so a thread that has returned from WaitReady
        // can post at once.
        EnsureThreadQueue();
        worker->m_ready.Set();
        for (;;)
        {
            WaitForEventOrThreadInput(worker->m_wake, kInfinite);
            ThreadMessage message;
            // One wake-up may stand for several messages, so the queue is emptied before the next
            // wait. A quit message ends the thread on the spot, and what waits behind it is not
            // dispatched.
            while (PeekThreadMessage(message))
            {
                if (message.message == MSG_QUIT)
                {
                    return;
                }
                DispatchThreadMessage(message);
            }
        }
    }

public:
    // Returns once the worker has its queue. Main sets the event a single time and SetUp waits for
    // it a single time; a second wait on the same worker would find nothing new to wake it.
    void WaitReady() { m_ready.Wait(); }

private:
    Thread m_thread;
    AutoResetEvent m_ready;
    ThreadWakeEvent m_wake;
};

// Two threads share the work in these tests. The worker owns m_window, so creating, showing and
// destroying it go through m_worker->Run. The test's thread owns the video system, the SDL windows
// and m_game, and its pump carries the worker's changes over to SDL.
class ToolWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitVideo());
        // Events left by an earlier test are pumped away before the lists are cleared, so that
        // they cannot show up in this test's records.
        PumpMain();
        {
            std::lock_guard<std::mutex> lock(gLock);
            gReceived.clear();
            gLogLines.clear();
        }
        gGameMessages.clear();
        gCreateAnswer = 0;
        m_worker = std::make_unique<Worker>();
        m_worker->WaitReady();
    }

    void TearDown() override
    {
        // Tests that destroy the window themselves skip this. The destruction must run on the
        // worker, as DestroyToolWindow refuses other threads, and so it has to come before the
        // worker is reset.
        if (IsToolWindow(m_window))
        {
            m_worker->Run([this] { DestroyToolWindow(m_window); });
        }
        m_worker.reset();
        if (IsWindow(m_game))
        {
            DestroyWindow(m_game);
        }
        // Runs after the worker has ended and closes the SDL window that the destroyed tool window
        // may have left behind.
        PumpMain();
        SetLogSink(nullptr);
    }

    // Created on the worker; the video thread pumps until the SDL window stands.
    void CreateOnWorker(int x, int y, int width, int height, bool show)
    {
        m_worker->Run(
            [&]
            {
                ToolWindowCreateInfo info;
                info.title = "Console";
                info.x = x;
                info.y = y;
                info.width = width;
                info.height = height;
                info.proc = &ToolProc;
                // The result goes straight into the fixture's member. The test's thread reads it
                // only after Run has seen the command finish.
                m_window = CreateToolWindow(info);
                if (show)
                {
                    ShowToolWindow(m_window, true);
                }
            });
        ASSERT_NE(m_window, nullptr);
        ASSERT_TRUE(PumpUntil([this] { return GetToolWindowSdlWindow(m_window) != nullptr; }));
        // The worker takes its messages in order: once this runs, the first paint is done.
        m_worker->Run([] {});
        // Drops the messages of creation, showing and first painting. Tests can then count from
        // zero, for instance expect exactly five messages after five injected events.
        ClearReceived();
    }

    // A second window, pumped by the test's thread, which shows whether events meant for the tool
    // window leak to the game. Its own creation messages are pumped and cleared, so only later
    // ones are checked.
    void CreateGameWindow()
    {
        WindowCreateInfo info;
        info.title = "game";
        info.width = 320;
        info.height = 200;
        info.proc = &GameProc;
        m_game = CreateWindow(info);
        ASSERT_NE(m_game, nullptr);
        PumpMain();
        gGameMessages.clear();
    }

    static void ClearReceived()
    {
        std::lock_guard<std::mutex> lock(gLock);
        gReceived.clear();
    }

    // Injected events find their window by this ID. It needs the SDL window to exist, so use it
    // after CreateOnWorker and before the window is destroyed.
    uint32_t SdlId() const { return SDL_GetWindowID(GetToolWindowSdlWindow(m_window)); }

    // Coordinates count from the window's left top corner and include the scroll bar at the right.
    // The event is merely queued here; nothing reaches the worker before the next pump.
    void PushButton(uint32_t type, int x, int y)
    {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = SdlId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }

    void PushMotion(int x, int y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = SdlId();
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
    }

    // The data fields hold a position for a moved event and a size for a size change. Pushing the
    // event only reports such a change; the SDL window itself keeps its place and size.
    void PushWindowEvent(uint8_t kind, int data1 = 0, int data2 = 0)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SdlId();
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        SDL_PushEvent(&event);
    }

    // Scroll requests the worker received, as (request, position) pairs.
    static std::vector<std::pair<uintptr_t, int>> ScrollRequests()
    {
        std::vector<std::pair<uintptr_t, int>> requests;
        // Request and position are packed together in wParam. Pairs let a test compare a whole
        // sequence of requests in one step.
        for (const Received& entry : ReceivedOf(MSG_VSCROLL))
        {
            requests.emplace_back(ScrollParamRequest(entry.wParam), ScrollParamPosition(entry.wParam));
        }
        return requests;
    }

    std::unique_ptr<Worker> m_worker;
    ToolWindow* m_window = nullptr;
    PlatformWindow* m_game = nullptr;
};

TEST_F(ToolWindowTest, ExistsForItsOwnerBeforeTheVideoThreadPumps)
{
    // Run is told not to pump, so the video thread has done nothing for this window when the
    // checks below begin. What they find was made by the worker alone.
    m_worker->Run(
        [this]
        {
            ToolWindowCreateInfo info;
            info.title = "Console";
            info.x = 30;
            info.y = 40;
            info.width = 200;
            info.height = 100;
            info.proc = &ToolProc;
            m_window = CreateToolWindow(info);
            ShowToolWindow(m_window, true);
        },
        false);
    ASSERT_NE(m_window, nullptr);
    // MSG_CREATE and MSG_SHOWWINDOW ran on the worker before the calls returned.
    std::vector<Received> received = ReceivedSoFar();
    // At least two, not exactly two: only the first two messages are fixed here, and others may
    // follow the showing.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].message, MSG_CREATE);
    EXPECT_EQ(received[1].message, MSG_SHOWWINDOW);
    EXPECT_EQ(received[1].wParam, 1u);
    for (const Received& entry : received)
    {
        EXPECT_EQ(entry.thread, m_worker->GetId());
    }
    EXPECT_TRUE(IsToolWindow(m_window));
    EXPECT_TRUE(IsToolWindowVisible(m_window));
    EXPECT_EQ(GetToolWindowSdlWindow(m_window), nullptr);
    WindowRect rect;
    ASSERT_TRUE(GetToolWindowRect(m_window, rect));
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    // Right and bottom are one past the window: 30 + 200 = 230 and 40 + 100 = 140.
    EXPECT_EQ(rect.right, 230);
    EXPECT_EQ(rect.bottom, 140);
    int clientWidth = 0;
    int clientHeight = 0;
    ASSERT_TRUE(GetToolWindowClientSize(m_window, clientWidth, clientHeight));
    // The scroll bar takes its width from the client area even though no range has been set. The
    // height is not reduced.
    EXPECT_EQ(clientWidth, 200 - kToolWindowScrollBarWidth);
    EXPECT_EQ(clientHeight, 100);

    // The video thread's next pump makes the SDL window as the owner left it.
    PumpMain();
    SDL_Window* sdlWindow = GetToolWindowSdlWindow(m_window);
    ASSERT_NE(sdlWindow, nullptr);
    uint32_t flags = SDL_GetWindowFlags(sdlWindow);
    EXPECT_TRUE(flags & SDL_WINDOW_ALWAYS_ON_TOP);
    EXPECT_TRUE(flags & SDL_WINDOW_UTILITY);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "Console");
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    SDL_GetWindowSize(sdlWindow, &width, &height);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
}

// Five events of different kinds go in and must come out in the same order, on the worker's
// thread. The game window stands beside the tool window to show that none of the checked kinds is
// delivered to it instead.
TEST_F(ToolWindowTest, InjectedEventsReachTheWorkerInOrderAndNotTheGame)
{
    CreateGameWindow();
    CreateOnWorker(0, 0, 400, 200, true);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = SdlId();
    wheel.wheel.y = 1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&wheel);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SdlId();
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    key.key.keysym.sym = SDLK_BACKQUOTE;
    SDL_PushEvent(&key);
    PushButton(SDL_MOUSEBUTTONDOWN, 10, 12);
    PushButton(SDL_MOUSEBUTTONUP, 10, 12);
    // SDL_PushEvent copies the event into its queue, so changing this one does not alter the first
    // wheel event, which still scrolls by 1.
    wheel.wheel.y = -2;
    SDL_PushEvent(&wheel);

    // Waiting for five or more and then asserting exactly five also catches an extra message that
    // has arrived by then.
    ASSERT_TRUE(PumpUntil([] { return ReceivedSoFar().size() >= 5; }));
    std::vector<Received> received = ReceivedSoFar();
    ASSERT_EQ(received.size(), 5u);
    EXPECT_EQ(received[0].message, MSG_MOUSEWHEEL);
    // The wheel distance is in the upper 16 bits and is signed. Without the cast to int16_t the
    // downward turn below would read as a large positive number.
    EXPECT_EQ(int16_t(received[0].wParam >> 16), WHEEL_DELTA);
    EXPECT_EQ(received[1].message, MSG_KEYDOWN);
    EXPECT_EQ(received[1].wParam, VK_OEM_3);
    EXPECT_EQ(received[2].message, MSG_LBUTTONDOWN);
    EXPECT_EQ(PointParamX(received[2].lParam), 10);
    EXPECT_EQ(PointParamY(received[2].lParam), 12);
    EXPECT_EQ(received[3].message, MSG_LBUTTONUP);
    EXPECT_EQ(received[4].message, MSG_MOUSEWHEEL);
    EXPECT_EQ(int16_t(received[4].wParam >> 16), -2 * WHEEL_DELTA);
    for (const Received& entry : received)
    {
        EXPECT_EQ(entry.thread, m_worker->GetId());
    }
    for (uint32_t message : gGameMessages)
    {
        EXPECT_NE(message, MSG_MOUSEWHEEL);
        EXPECT_NE(message, MSG_KEYDOWN);
        EXPECT_NE(message, MSG_LBUTTONDOWN);
    }
}

TEST_F(ToolWindowTest, ScrollBarStateIsKeptInsideItsRange)
{
    CreateOnWorker(0, 0, 300, 200, false);
    struct Case
    {
        ScrollBarInfo set;
        ScrollBarInfo expected;
    };
    // Fields are minimum, maximum, page and position. The last position is maximum - page + 1 when
    // there is a page: 10 - 4 + 1 = 7. A page is cut to the length of the range, 11 values for 0
    // to 10, which leaves 10 - 11 + 1 = 0 as the one position. Without a page the position may
    // reach the maximum.
    const Case cases[] = {
        {{0, 10, 0, 5}, {0, 10, 0, 5}},
        {{0, 10, 0, 20}, {0, 10, 0, 10}},
        {{0, 10, 0, -3}, {0, 10, 0, 0}},
        {{0, 10, 4, 10}, {0, 10, 4, 7}},  // the last page starts at 7
        {{5, 2, 0, 9}, {5, 5, 0, 5}},     // maximum below minimum
        {{0, 10, 50, 3}, {0, 10, 11, 0}}, // page larger than the range
        {{-20, -10, 0, -15}, {-20, -10, 0, -15}},
    };
    for (const Case& c : cases)
    {
        // Called from the test's thread and expected to succeed: the scroll state, unlike showing
        // and destroying, is not reserved for the owner.
        ASSERT_TRUE(SetToolWindowScrollInfo(m_window, c.set));
        ScrollBarInfo info;
        ASSERT_TRUE(GetToolWindowScrollInfo(m_window, info));
        EXPECT_EQ(info.minimum, c.expected.minimum);
        EXPECT_EQ(info.maximum, c.expected.maximum);
        EXPECT_EQ(info.page, c.expected.page);
        EXPECT_EQ(info.position, c.expected.position) << "set " << c.set.position;
    }

    ASSERT_TRUE(SetToolWindowScrollInfo(m_window, ScrollBarInfo{0, 0, 0, 0}));
    EXPECT_TRUE(SetToolWindowScrollRange(m_window, 0, 100));
    // The setter answers with the position before the call: first 0, then 60. The 200 is pulled
    // back to the maximum of 100, which the query below shows.
    EXPECT_EQ(SetToolWindowScrollPos(m_window, 60), 0);
    EXPECT_EQ(SetToolWindowScrollPos(m_window, 200), 60);
    ScrollBarInfo info;
    ASSERT_TRUE(GetToolWindowScrollInfo(m_window, info));
    EXPECT_EQ(info.position, 100);
    // Shrinking the range pulls the position in.
    EXPECT_TRUE(SetToolWindowScrollRange(m_window, 0, 40));
    ASSERT_TRUE(GetToolWindowScrollInfo(m_window, info));
    EXPECT_EQ(info.position, 40);
}

TEST_F(ToolWindowTest, ScrollBarClicksBecomeScrollRequests)
{
    CreateOnWorker(0, 0, 200, 100, true);
    // The middle column of the bar, so the clicks hit it whatever its exact edges are.
    int barX = 200 - kToolWindowScrollBarWidth / 2;

    // A bar without a range takes no clicks.
    PushButton(SDL_MOUSEBUTTONDOWN, barX, 5);
    PushButton(SDL_MOUSEBUTTONUP, barX, 5);
    // A click in the client area is the client's.
    PushButton(SDL_MOUSEBUTTONDOWN, 100, 50);
    // Events keep their order. Once the later click in the client area has arrived, the bar clicks
    // pushed before it have been handled too, and the empty list of requests means something.
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_LBUTTONDOWN).empty(); }));
    EXPECT_TRUE(ScrollRequests().empty());
    PushButton(SDL_MOUSEBUTTONUP, 100, 50);
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_LBUTTONUP).empty(); }));

    ASSERT_TRUE(SetToolWindowScrollInfo(m_window, ScrollBarInfo{0, 50, 0, 10}));
    ClearReceived();
    PushButton(SDL_MOUSEBUTTONDOWN, barX, 5); // up arrow
    PushButton(SDL_MOUSEBUTTONUP, barX, 5);
    PushButton(SDL_MOUSEBUTTONDOWN, barX, 95); // down arrow
    PushButton(SDL_MOUSEBUTTONUP, barX, 95);
    ASSERT_TRUE(PumpUntil([] { return ScrollRequests().size() >= 4; }));
    // Rows 0 to 15 are the upper arrow and 84 to 99 the lower one in a window of 100 rows. A press
    // gives the line request and a release the end of scrolling; these carry 0 in place of a
    // position.
    std::vector<std::pair<uintptr_t, int>> expectedArrows = {
        {SCROLL_LINEUP, 0}, {SCROLL_ENDSCROLL, 0}, {SCROLL_LINEDOWN, 0}, {SCROLL_ENDSCROLL, 0}};
    EXPECT_EQ(ScrollRequests(), expectedArrows);
    // The bar's own clicks are not the client's.
    EXPECT_TRUE(ReceivedOf(MSG_LBUTTONDOWN).empty());

    // The thumb (16 pixels, at row 16 + 52 * 10 / 50 = 26) dragged to the bottom and back
    // to the top of the track.
    ClearReceived();
    // The press at row 30 grips the thumb 4 rows below its top at 26. Moving to 99 would put the
    // top at 95, which stops at the track's end, 16 + 52 = 68, and means position 50. Moving to 20
    // puts the top at 16 and means position 0. The release reports the final position and then the
    // end.
    PushButton(SDL_MOUSEBUTTONDOWN, barX, 30);
    PushMotion(barX, 99);
    PushMotion(barX, 20);
    PushButton(SDL_MOUSEBUTTONUP, barX, 20);
    ASSERT_TRUE(PumpUntil([] { return ScrollRequests().size() >= 4; }));
    std::vector<std::pair<uintptr_t, int>> expectedDrag = {
        {SCROLL_THUMBTRACK, 50}, {SCROLL_THUMBTRACK, 0}, {SCROLL_THUMBPOSITION, 0}, {SCROLL_ENDSCROLL, 0}};
    EXPECT_EQ(ScrollRequests(), expectedDrag);
}

TEST_F(ToolWindowTest, MovesAndSizesOnTheOwnerAndFollowsTheUser)
{
    CreateOnWorker(0, 0, 200, 100, true);
    SoftwareCanvas* canvas = nullptr;
    m_worker->Run(
        [&]
        {
            SetToolWindowPos(m_window, 50, 60, 300, 120);
            // Fetched in the same command, after the resize, so that the size checked below is the
            // canvas made for the new client area.
            canvas = GetToolWindowCanvas(m_window);
        });
    std::vector<Received> moves = ReceivedOf(MSG_MOVE);
    std::vector<Received> sizes = ReceivedOf(MSG_SIZE);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(PointParamX(moves[0].lParam), 50);
    EXPECT_EQ(PointParamY(moves[0].lParam), 60);
    // MSG_MOVE carries the window's position, but MSG_SIZE carries the client size, so the bar's
    // width is missing from it.
    EXPECT_EQ(PointParamX(sizes[0].lParam), 300 - kToolWindowScrollBarWidth);
    EXPECT_EQ(PointParamY(sizes[0].lParam), 120);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetWidth(), 300 - kToolWindowScrollBarWidth);
    EXPECT_EQ(canvas->GetHeight(), 120);

    // The SDL window follows; the echo of that move is not a second message.
    SDL_Window* sdlWindow = GetToolWindowSdlWindow(m_window);
    ASSERT_TRUE(PumpUntil(
        [sdlWindow]
        {
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(sdlWindow, &width, &height);
            return width == 300 && height == 120;
        }));
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    // An empty command works as a fence. Anything the video thread had sent to the worker before
    // it has been handled when Run returns, so a second move or size message would be in the list
    // by now.
    m_worker->Run([] {});
    EXPECT_EQ(ReceivedOf(MSG_MOVE).size(), 1u);
    EXPECT_EQ(ReceivedOf(MSG_SIZE).size(), 1u);

    // The user drags the frame: the owner hears of it and repaints at the new size.
    ClearReceived();
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 70, 80);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 140);
    // The repaint follows the move and the size, so both are in the list when the erase message is
    // seen.
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_ERASEBKGND).empty(); }));
    moves = ReceivedOf(MSG_MOVE);
    sizes = ReceivedOf(MSG_SIZE);
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(PointParamX(moves[0].lParam), 70);
    EXPECT_EQ(PointParamX(sizes[0].lParam), 320 - kToolWindowScrollBarWidth);
    EXPECT_EQ(PointParamY(sizes[0].lParam), 140);
    WindowRect rect;
    ASSERT_TRUE(GetToolWindowRect(m_window, rect));
    EXPECT_EQ(rect.left, 70);
    EXPECT_EQ(rect.top, 80);
    // The injected position and size now make up the rectangle: 70 + 320 = 390 and 80 + 140 = 220.
    EXPECT_EQ(rect.right, 390);
    EXPECT_EQ(rect.bottom, 220);

    // An empty size is refused.
    bool refused = false;
    m_worker->Run([&] { refused = !SetToolWindowPos(m_window, 0, 0, 0, 10); });
    EXPECT_TRUE(refused);
}

TEST_F(ToolWindowTest, PaintsOnTheOwnerAndShowsThePicture)
{
    CreateOnWorker(0, 0, 200, 100, false);
    // A hidden window is not painted.
    m_worker->Run([this] { RedrawToolWindow(m_window); });
    EXPECT_TRUE(ReceivedOf(MSG_ERASEBKGND).empty());

    SoftwareCanvas* canvas = nullptr;
    m_worker->Run(
        [&]
        {
            // The canvas is fetched by the owner, since other threads get a null pointer. The
            // address is later compared with the wParam of MSG_ERASEBKGND to show that the
            // procedure painted on this same canvas.
            canvas = GetToolWindowCanvas(m_window);
            ShowToolWindow(m_window, true);
        });
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_PAINT).empty(); }));
    std::vector<Received> received = ReceivedSoFar();
    std::vector<uint32_t> order;
    for (const Received& entry : received)
    {
        order.push_back(entry.message);
        EXPECT_EQ(entry.thread, m_worker->GetId());
    }
    // The list has not been cleared since CreateOnWorker, so an exact match also shows that
    // redrawing the hidden window sent no message of any kind.
    std::vector<uint32_t> expected = {MSG_SHOWWINDOW, MSG_ERASEBKGND, MSG_PAINT};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(ReceivedOf(MSG_ERASEBKGND)[0].wParam, reinterpret_cast<uintptr_t>(canvas));

    // The picture reaches the window, with the scroll bar at its right.
    SDL_Window* sdlWindow = GetToolWindowSdlWindow(m_window);
    // Reads one pixel from what the window shows. The pitch counts bytes, hence the division by 4
    // to get to pixels. The colour goes through SDL_GetRGB and back into a canvas colour, so the
    // surface's own channel order does not matter.
    auto pixelAt = [sdlWindow](int x, int y) -> uint32_t
    {
        SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
        if (surface == nullptr || surface->format->BytesPerPixel != 4)
        {
            return 0xFFFFFFFFu;
        }
        uint32_t raw = static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x];
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        SDL_GetRGB(raw, surface->format, &red, &green, &blue);
        return MakeCanvasColour(red, green, blue);
    };
    // The worker stores the picture after MSG_PAINT returns; once it has, one pump shows it.
    m_worker->Run([] {}, false);
    PumpMain();
    EXPECT_EQ(pixelAt(5, 5), kEraseColour);
    // The last client column and last row: the fill must reach up to the bar. The next column to
    // the right already belongs to the bar and must differ.
    EXPECT_EQ(pixelAt(200 - kToolWindowScrollBarWidth - 1, 99), kEraseColour);
    EXPECT_NE(pixelAt(200 - kToolWindowScrollBarWidth, 50), kEraseColour);
    EXPECT_NE(pixelAt(199, 50), kEraseColour);

    // An invalidation from another thread is painted by the owner.
    ClearReceived();
    // The call only requests a paint, so it is allowed from the test's thread. The painting itself
    // is waited for, and must come as one erase and not several.
    EXPECT_TRUE(InvalidateToolWindow(m_window));
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_PAINT).empty(); }));
    EXPECT_EQ(ReceivedOf(MSG_ERASEBKGND).size(), 1u);
}

TEST_F(ToolWindowTest, DestroyedFromTheWorker)
{
    CreateGameWindow();
    CreateOnWorker(0, 0, 200, 100, true);
    // Kept from before the destruction, because the SDL window cannot be looked up through a
    // destroyed tool window.
    uint32_t sdlId = SdlId();
    m_worker->Run([this] { EXPECT_TRUE(DestroyToolWindow(m_window)); }, false);
    std::vector<Received> destroys = ReceivedOf(MSG_DESTROY);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].thread, m_worker->GetId());
    EXPECT_FALSE(IsToolWindow(m_window));
    EXPECT_FALSE(IsToolWindowVisible(m_window));
    // Calls with a destroyed window must answer with zero or false, as other threads may still
    // hold the pointer when the owner destroys it.
    EXPECT_EQ(SetToolWindowScrollPos(m_window, 3), 0);
    ScrollBarInfo info;
    EXPECT_FALSE(GetToolWindowScrollInfo(m_window, info));

    // Until the video thread pumps, the SDL window stands, and its events go nowhere.
    ASSERT_NE(SDL_GetWindowFromID(sdlId), nullptr);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = sdlId;
    key.key.keysym.scancode = SDL_SCANCODE_GRAVE;
    key.key.keysym.sym = SDLK_BACKQUOTE;
    SDL_PushEvent(&key);
    ClearReceived();
    // This one pump meets both the key event and the closing of the SDL window. The key must reach
    // neither the worker nor, checked at the end, the game window.
    PumpMain();
    EXPECT_EQ(SDL_GetWindowFromID(sdlId), nullptr);
    m_worker->Run([] {});
    EXPECT_TRUE(ReceivedSoFar().empty());
    for (uint32_t message : gGameMessages)
    {
        EXPECT_NE(message, MSG_KEYDOWN);
    }
}

TEST_F(ToolWindowTest, OnlyTheOwnerDestroysShowsOrPaints)
{
    CreateOnWorker(0, 0, 200, 100, false);
    // The sink is set just around the three calls, so the count at the end is one line for each
    // refusal and nothing else.
    SetLogSink(&CaptureLog);
    EXPECT_FALSE(DestroyToolWindow(m_window));
    EXPECT_FALSE(ShowToolWindow(m_window, true));
    EXPECT_EQ(GetToolWindowCanvas(m_window), nullptr);
    SetLogSink(nullptr);
    EXPECT_TRUE(IsToolWindow(m_window));
    EXPECT_FALSE(IsToolWindowVisible(m_window));
    std::lock_guard<std::mutex> lock(gLock);
    EXPECT_EQ(gLogLines.size(), 3u);
}

TEST_F(ToolWindowTest, CloseButtonHidesTheWindow)
{
    CreateOnWorker(0, 0, 200, 100, true);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    ASSERT_TRUE(PumpUntil([] { return !ReceivedOf(MSG_SYSCOMMAND).empty(); }));
    // The low bits of the command are masked off before the comparison, as they are not part of
    // the command's number.
    EXPECT_EQ(ReceivedOf(MSG_SYSCOMMAND)[0].wParam & SYSCMD_MASK, SYSCMD_CLOSE);
    EXPECT_TRUE(IsToolWindow(m_window));
    EXPECT_FALSE(IsToolWindowVisible(m_window));
    ASSERT_TRUE(PumpUntil(
        [this] { return !(SDL_GetWindowFlags(GetToolWindowSdlWindow(m_window)) & SDL_WINDOW_SHOWN); }));
}

TEST_F(ToolWindowTest, OutlivesAVideoRestart)
{
    CreateOnWorker(10, 20, 200, 100, true);
    // Takes the SDL window away while the worker still owns its tool window. After the restart a
    // pump has to build a new SDL window from what the tool window remembers: its position, 10 and
    // 20, and that it was shown.
    ShutdownVideo();
    // Without the video system the window lives on for its owner only.
    PumpMain();
    EXPECT_TRUE(IsToolWindow(m_window));
    EXPECT_EQ(GetToolWindowSdlWindow(m_window), nullptr);
    // Redrawing must still succeed for the owner with no SDL window to show the result. The video
    // thread does not pump here, as there is no video system to pump.
    m_worker->Run([this] { EXPECT_TRUE(RedrawToolWindow(m_window)); }, false);

    ASSERT_TRUE(InitVideo());
    PumpMain();
    SDL_Window* sdlWindow = GetToolWindowSdlWindow(m_window);
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
}

TEST_F(ToolWindowTest, ProcedureMayRefuseCreation)
{
    gCreateAnswer = -1;
    // A start value other than null, so that the null checked below can only come from
    // CreateToolWindow.
    ToolWindow* window = reinterpret_cast<ToolWindow*>(1);
    m_worker->Run(
        [&]
        {
            ToolWindowCreateInfo info;
            info.proc = &ToolProc;
            window = CreateToolWindow(info);
        });
    EXPECT_EQ(window, nullptr);
    std::vector<Received> received = ReceivedSoFar();
    // A refused window gets exactly MSG_CREATE and MSG_DESTROY, both before the call returns. A
    // procedure that set something up before it refused can release it there.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, MSG_CREATE);
    EXPECT_EQ(received[1].message, MSG_DESTROY);
    // Nothing is left for the video thread to show.
    PumpMain();
}

} // namespace tool_window_test
