// Keyboard state and buffered mouse kept from pushed SDL events: key codes, acquisition
// with the focus, relative motion, buttons and wheel, and a full buffer.
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace input_test
{

using namespace platform;

// Pushed events wait in SDL's queue until this runs, so the tests push, pump and then check. It
// repeats until PumpMessages returns true and ignores the exit code.
void Pump()
{
    int exitCode = 0;
    while (!PumpMessages(exitCode))
    {
    }
}

// Takes the physical position and the layout's key separately, so a test can make them disagree.
// SDL_PushEvent returns 1 only if the event was queued. A failed ASSERT in a helper like this one
// marks the test as failed but leaves only the helper.
void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void PushFocus(bool gained)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Only the relative fields are set; the absolute position stays zero from the initialiser.
void PushMotion(int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void PushButton(uint8_t button, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Positive is away from the user in SDL, and one notch is expected to arrive as WHEEL_DELTA.
void PushWheel(int notches)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = notches;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// The count passed to Read goes in as the room available and comes back as the number of events
// written. The room is twice the buffer's size, so one call can empty it, and the vector is then
// cut to what arrived.
std::vector<MouseEvent> ReadAll(InputResult& result)
{
    std::vector<MouseEvent> events(MouseInput::kBufferSize * 2);
    size_t count = events.size();
    result = gMouseInput.Read(events.data(), count);
    events.resize(count);
    return events;
}

// Keyboard and mouse are global objects shared by all tests, so the fixture brings them to one
// known state before each test and cleans them afterwards.
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitVideo());
        WindowCreateInfo info;
        info.title = "input test";
        m_window = CreateWindow(info);
        ASSERT_NE(m_window, nullptr);
        Pump();
        // Pushed after the window's own events have been handled, so the last word on the focus is
        // that it was gained, whatever the system did with the window.
        PushFocus(true);
        Pump();
        gKeyboardInput.ReleaseAllKeys();
        // The game's input start takes the shared keyboard and never gives it back: every
        // test here starts with both devices unacquired.
        gKeyboardInput.Unacquire();
        gMouseInput.Unacquire();
        gMouseInput.Flush();
    }

    void TearDown() override
    {
        // Leave nothing held or acquired for the next test.
        gKeyboardInput.OnFocusChanged(false);
        gKeyboardInput.OnFocusChanged(true);
        gMouseInput.OnFocusChanged(false);
        gMouseInput.OnFocusChanged(true);
        gMouseInput.Flush();
        DestroyWindow(m_window);
        Pump();
    }

    PlatformWindow* m_window = nullptr;
};

TEST_F(InputTest, KeyStateFollowsEventsByDirectInputCode)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        uint8_t key;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_A, SDLK_a, DIK_A},
        {SDL_SCANCODE_Q, SDLK_a, DIK_Q}, // positions, whatever the layout
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, DIK_GRAVE},
        {SDL_SCANCODE_LALT, SDLK_LALT, DIK_LMENU},
        {SDL_SCANCODE_RALT, SDLK_RALT, DIK_RMENU},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, DIK_LWIN},
        {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, DIK_APPS},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, DIK_NUMPADENTER},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, DIK_DECIMAL},
        {SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, DIK_MULTIPLY},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, DIK_SYSRQ},
        {SDL_SCANCODE_PAUSE, SDLK_PAUSE, DIK_PAUSE},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, DIK_PRIOR},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, DIK_NUMLOCK},
    };
    // GetState answers only for an acquired keyboard, and the fixture leaves it unacquired.
    ASSERT_TRUE(gKeyboardInput.Acquire());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        uint8_t state[kKeyStateSize];
        PushKey(c.scancode, c.keycode, true);
        Pump();
        ASSERT_EQ(gKeyboardInput.GetState(state), InputResult::Ok);
        EXPECT_EQ(state[c.key], kKeyDownBit);
        // Counting the bytes that are not zero shows that one event sets one key only, and that
        // the key of the previous case has really been released. The array is not initialised, so
        // it also shows that GetState fills all of it.
        int down = 0;
        for (uint8_t byte : state)
        {
            down += byte != 0;
        }
        EXPECT_EQ(down, 1);
        PushKey(c.scancode, c.keycode, false);
        Pump();
        ASSERT_EQ(gKeyboardInput.GetState(state), InputResult::Ok);
        EXPECT_EQ(state[c.key], 0);
    }
}

// The keyboard is not acquired here: these queries and IsKeyDown answer all the same, unlike
// GetState. The plain shift code answers for either side, while the left and right codes keep them
// apart.
TEST_F(InputTest, VirtualKeyQueriesAnswerForEitherSide)
{
    PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
    PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
    Pump();
    EXPECT_TRUE(gKeyboardInput.IsVirtualKeyDown(VK_SHIFT));
    EXPECT_TRUE(gKeyboardInput.IsVirtualKeyDown(VK_RSHIFT));
    EXPECT_FALSE(gKeyboardInput.IsVirtualKeyDown(VK_LSHIFT));
    EXPECT_TRUE(gKeyboardInput.IsVirtualKeyDown(VK_CONTROL));
    EXPECT_FALSE(gKeyboardInput.IsVirtualKeyDown(VK_MENU));
    EXPECT_TRUE(gKeyboardInput.IsKeyDown(DIK_RSHIFT));
    PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
    PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    Pump();
    EXPECT_FALSE(gKeyboardInput.IsVirtualKeyDown(VK_SHIFT));
    EXPECT_FALSE(gKeyboardInput.IsVirtualKeyDown(VK_CONTROL));
}

// Like a foreground device: losing the focus unacquires and forgets held keys; acquiring
// fails until the focus is back.
TEST_F(InputTest, KeyboardAcquisitionFollowsTheFocus)
{
    uint8_t state[kKeyStateSize] = {};
    // A marker value, to show that a refused GetState leaves the caller's array as it was.
    state[DIK_Z] = 0x55;
    EXPECT_EQ(gKeyboardInput.GetState(state), InputResult::NotAcquired);
    EXPECT_EQ(state[DIK_Z], 0x55); // untouched

    ASSERT_TRUE(gKeyboardInput.Acquire());
    // The press and the loss of focus are queued together and handled in that order, so W is held
    // at the moment the focus goes. No release event ever follows, so the key can only come up by
    // being forgotten.
    PushKey(SDL_SCANCODE_W, SDLK_w, true);
    PushFocus(false);
    Pump();
    EXPECT_FALSE(gKeyboardInput.IsAcquired());
    EXPECT_FALSE(gKeyboardInput.IsKeyDown(DIK_W));
    EXPECT_FALSE(gKeyboardInput.Acquire());
    EXPECT_EQ(gKeyboardInput.GetState(state), InputResult::NotAcquired);

    PushFocus(true);
    Pump();
    EXPECT_TRUE(gKeyboardInput.Acquire());
    ASSERT_EQ(gKeyboardInput.GetState(state), InputResult::Ok);
    EXPECT_EQ(state[DIK_W], 0);
}

TEST_F(InputTest, MouseBuffersRelativeMotionButtonsAndWheel)
{
    ASSERT_TRUE(gMouseInput.Acquire());
    // Each axis that moved makes its own event: this motion gives two, and the one with no x gives
    // one. With the wheel and five button events that makes nine.
    PushMotion(5, -3);
    PushButton(SDL_BUTTON_LEFT, true);
    PushMotion(0, 4); // no x motion: one event
    PushWheel(1);
    // SDL numbers the buttons left 1, middle 2, right 3, while the buffer has left 0, right 1,
    // middle 2. Right is pushed before middle, so a mapping that kept SDL's order would show.
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    PushButton(SDL_BUTTON_X1, true);
    PushButton(SDL_BUTTON_LEFT, false);
    Pump();
    EXPECT_TRUE(gMouseInput.IsButtonDown(1));
    EXPECT_FALSE(gMouseInput.IsButtonDown(0));

    InputResult result;
    std::vector<MouseEvent> events = ReadAll(result);
    EXPECT_EQ(result, InputResult::Ok);
    struct Expected
    {
        uint32_t offset;
        int32_t value;
    };
    const Expected expected[] = {
        {MOUSE_OFS_X, 5},          {MOUSE_OFS_Y, -3},          {MOUSE_OFS_BUTTON0, 0x80},
        {MOUSE_OFS_Y, 4},          {MOUSE_OFS_Z, WHEEL_DELTA}, {MOUSE_OFS_BUTTON1, 0x80},
        {MOUSE_OFS_BUTTON2, 0x80}, {MOUSE_OFS_BUTTON3, 0x80},  {MOUSE_OFS_BUTTON0, 0},
    };
    // Stops the test on a wrong count, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].offset, expected[i].offset);
        EXPECT_EQ(events[i].value, expected[i].value);
        // SDL stamps pushed events itself (milliseconds since it started).
        EXPECT_LE(events[i].timeStamp, SDL_GetTicks());
        if (i > 0)
        {
            EXPECT_GE(events[i].timeStamp, events[i - 1].timeStamp);
        }
    }
    EXPECT_EQ(events[0].sequence, events[1].sequence); // one motion, two axes
    EXPECT_NE(events[1].sequence, events[2].sequence);

    // An empty buffer is not an error: the read succeeds with no events.
    events = ReadAll(result);
    EXPECT_EQ(result, InputResult::Ok);
    EXPECT_TRUE(events.empty());
}

TEST_F(InputTest, UnacquiredMouseBuffersNothing)
{
    PushMotion(3, 3);
    PushButton(SDL_BUTTON_LEFT, true);
    Pump();
    EXPECT_TRUE(gMouseInput.IsButtonDown(0)); // the system still knows
    InputResult result;
    EXPECT_TRUE(ReadAll(result).empty());
    EXPECT_EQ(result, InputResult::NotAcquired);
    // Acquiring starts from an empty buffer; the motion and the press from before do not turn up
    // afterwards.
    ASSERT_TRUE(gMouseInput.Acquire());
    EXPECT_TRUE(ReadAll(result).empty());
    EXPECT_EQ(result, InputResult::Ok);

    // Releases the button pressed above before the focus goes, so nothing is held when the test
    // ends.
    PushButton(SDL_BUTTON_LEFT, false);
    PushFocus(false);
    Pump();
    EXPECT_FALSE(gMouseInput.IsAcquired());
    EXPECT_FALSE(gMouseInput.Acquire());
    PushFocus(true);
    Pump();
    EXPECT_TRUE(gMouseInput.Acquire());
}

// More motion than the buffer holds merges instead of being lost: the sums stay exact
// and the buttons between the motions keep their places.
TEST_F(InputTest, FullBufferMergesMotionKeepingButtons)
{
    ASSERT_TRUE(gMouseInput.Acquire());
    // These calls go straight to the mouse object, so the test chooses the time stamps. Thirty
    // motions on two axes would need 60 entries; the buffer cannot hold even 40, as the button
    // overflow test shows, so merging has to happen.
    for (int i = 0; i < 30; ++i)
    {
        gMouseInput.OnMotion(1, 2, uint32_t(i));
    }
    gMouseInput.OnButton(0, true, 50);
    for (int i = 0; i < 30; ++i)
    {
        // Zero on the y axis, so any y found after the press must have leaked across from the
        // motions before it.
        gMouseInput.OnMotion(-1, 0, uint32_t(100 + i));
    }
    gMouseInput.OnButton(0, false, 200);

    InputResult result;
    std::vector<MouseEvent> events = ReadAll(result);
    EXPECT_EQ(result, InputResult::Ok);
    int beforeX = 0;
    int beforeY = 0;
    int afterX = 0;
    int afterY = 0;
    int buttons = 0;
    for (const MouseEvent& event : events)
    {
        if (event.offset == MOUSE_OFS_BUTTON0)
        {
            ++buttons;
            continue;
        }
        // The number of buttons seen so far decides which sums a motion adds to. The expected
        // totals are 30 * 1 and 30 * 2 before the press, and 30 * -1 and 0 after it.
        int& x = buttons == 0 ? beforeX : afterX;
        int& y = buttons == 0 ? beforeY : afterY;
        (event.offset == MOUSE_OFS_X ? x : y) += event.value;
    }
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(beforeX, 30);
    EXPECT_EQ(beforeY, 60);
    EXPECT_EQ(afterX, -30);
    EXPECT_EQ(afterY, 0);
    // The release came last and must still be last, even though the buffer was full when it
    // arrived.
    EXPECT_EQ(events.back().offset, MOUSE_OFS_BUTTON0);
    EXPECT_EQ(events.back().value, 0);
}

TEST_F(InputTest, BufferFullOfButtonsReportsOverflowOnce)
{
    ASSERT_TRUE(gMouseInput.Acquire());
    // Button events cannot be merged without losing a press or a release, so once the buffer is
    // full the later ones are dropped. The time stamps are the loop counter, so the kept events
    // run from 0 to kBufferSize - 1.
    for (int i = 0; i < 40; ++i)
    {
        gMouseInput.OnButton(1, i % 2 == 0, uint32_t(i));
    }
    EXPECT_EQ(gMouseInput.GetBufferedCount(), MouseInput::kBufferSize);
    InputResult result;
    std::vector<MouseEvent> events = ReadAll(result);
    EXPECT_EQ(result, InputResult::Overflow);
    ASSERT_EQ(events.size(), MouseInput::kBufferSize);
    EXPECT_EQ(events.front().timeStamp, 0u); // the oldest are kept
    EXPECT_EQ(events.back().timeStamp, MouseInput::kBufferSize - 1);
    // Overflow belongs to the read that follows it; the next read is back to Ok.
    ReadAll(result);
    EXPECT_EQ(result, InputResult::Ok);

    gMouseInput.OnButton(1, true, 1);
    gMouseInput.Flush();
    EXPECT_TRUE(ReadAll(result).empty());
}

// Reading one event at a time, as the engine's mouse does.
TEST_F(InputTest, ReadsOneEventAtATime)
{
    ASSERT_TRUE(gMouseInput.Acquire());
    gMouseInput.OnMotion(2, 0, 1);
    gMouseInput.OnWheel(-WHEEL_DELTA, 2);
    MouseEvent event;
    size_t count = 1;
    ASSERT_EQ(gMouseInput.Read(&event, count), InputResult::Ok);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(event.offset, MOUSE_OFS_X);
    count = 1;
    ASSERT_EQ(gMouseInput.Read(&event, count), InputResult::Ok);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(event.offset, MOUSE_OFS_Z);
    EXPECT_EQ(event.value, -WHEEL_DELTA);
    count = 1;
    ASSERT_EQ(gMouseInput.Read(&event, count), InputResult::Ok);
    EXPECT_EQ(count, 0u);
}

} // namespace input_test
