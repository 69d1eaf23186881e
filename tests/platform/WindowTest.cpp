// Window messages from injected SDL events: order, key and character translation, the
// close request, registered messages, sent and posted messages and the quit message.
#include "platform/Window.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/MessageBox.h"
#include "platform/WindowInternal.h"
#include "platform/WindowMessages.h"

#include "NeverAnsweredBox.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace window_test
{

using namespace platform;

// One call of RecordingProc. No thread is stored and no lock is needed, since the windows here are
// created, pumped and sent to on the test's own thread.
struct Message
{
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

std::vector<Message> gMessages;
// The switches below steer RecordingProc from the test. They outlive a single test, so SetUp puts
// them back.
bool gSwallowSystemCommands = false;
bool gQuitOnDestroy = false;
std::string gCreateTitle;
intptr_t gCreateAnswer = 0;

constexpr uint32_t kTestMessage = MSG_USER + 7;
// RecordingProc adds wParam to this value. An answer of 0x5EED + 3 therefore proves both that the
// procedure ran and that the parameter came through.
constexpr intptr_t kTestAnswer = 0x5EED;

// Each message is recorded before it is handled. Messages that the default handler sends from
// inside, such as the close that follows a system command, thus stand after the one that caused
// them.
intptr_t RecordingProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    gMessages.push_back(Message{message, wParam, lParam});
    switch (message)
    {
    case MSG_CREATE:
        // For MSG_CREATE lParam points to the creator's own WindowCreateInfo. The title is copied
        // into a string, so the test can read it later whatever happens to that structure.
        gCreateTitle = reinterpret_cast<const WindowCreateInfo*>(lParam)->title;
        return gCreateAnswer;
    case MSG_DESTROY:
        if (gQuitOnDestroy)
        {
            PostQuitMessage(0);
        }
        return 0;
    case MSG_SYSCOMMAND:
        // Returning without DefWindowProc stops a close command here: no MSG_CLOSE follows and the
        // window stays.
        if (gSwallowSystemCommands)
        {
            return 0;
        }
        break;
    case kTestMessage:
        return kTestAnswer + intptr_t(wParam);
    default:
        break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Every pending event and posted message is handled, quit messages included.
void Drain()
{
    int exitCode = 0;
    // The pump stops with false at a quit message and leaves what lies behind it for the next
    // call. The loop goes on until a pump finds nothing to stop it.
    while (!PumpMessages(exitCode))
    {
    }
}

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitVideo());
        gSwallowSystemCommands = false;
        gQuitOnDestroy = false;
        gCreateAnswer = 0;
        // No key or button left held by an earlier test.
        gKeyboardInput.OnFocusChanged(false);
        gKeyboardInput.OnFocusChanged(true);
        gMouseInput.OnFocusChanged(false);
        gMouseInput.OnFocusChanged(true);
        // Old events are handled before the new window exists, so none of them can be recorded as
        // its messages.
        Drain();
        m_window = MakeWindow();
        ASSERT_NE(m_window, nullptr);
    }

    // Makes the window and throws away what its creation recorded, so a test starts with an empty
    // list. A test of the creation itself has to call CreateWindow directly.
    static PlatformWindow* MakeWindow()
    {
        WindowCreateInfo info;
        info.title = "window test";
        info.width = 320;
        info.height = 200;
        info.proc = &RecordingProc;
        PlatformWindow* window = CreateWindow(info);
        Drain();
        gMessages.clear();
        return window;
    }

    void TearDown() override
    {
        // Cleared first, or destroying the window below would post a quit message of its own.
        gQuitOnDestroy = false;
        if (IsWindow(m_window))
        {
            DestroyWindow(m_window);
        }
        Drain();
        gMessages.clear();
    }

    uint32_t WindowId() const { return GetSdlWindowId(m_window); }

    void PushWindowEvent(uint8_t kind, int data1 = 0, int data2 = 0)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = WindowId();
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        // SDL_PushEvent returns 1 when the event is queued, 0 when a filter dropped it and a
        // negative number on failure. The check keeps a lost event from looking like a missing
        // message.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // The modifier field of the event stays zero. A test that wants Ctrl or Alt has to push that
    // key as an event of its own and release it afterwards. The repeat flag marks a held key, as
    // SDL does.
    void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down, bool repeat = false)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = WindowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = keycode;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    void PushText(const char* text)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        event.text.windowID = WindowId();
        // Copies at most one byte less than the field holds. The event starts zero-filled, so the
        // text keeps its terminator even when it is cut.
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    void PushMouseMotion(int x, int y)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = WindowId();
        event.motion.x = x;
        event.motion.y = y;
        event.motion.xrel = 1;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // The clicks value is SDL's own count: 2 marks the second press of a double click, which the
    // platform code turns into a message of its own.
    void PushMouseButton(uint8_t button, bool down, int x, int y, uint8_t clicks = 1)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = WindowId();
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = clicks;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Messages of the given kinds, in the order they arrived.
    static std::vector<Message> Only(std::initializer_list<uint32_t> kinds)
    {
        std::vector<Message> kept;
        for (const Message& message : gMessages)
        {
            for (uint32_t kind : kinds)
            {
                if (message.message == kind)
                {
                    kept.push_back(message);
                }
            }
        }
        return kept;
    }

    // The next pump ends with quit code 0, the window closed and then destroyed.
    void ExpectThePumpClosesTheWindow()
    {
        // Starts at -1 so that the 0 checked below must come from the quit message. The caller has
        // to set gQuitOnDestroy, because that quit is posted by RecordingProc on MSG_DESTROY.
        int exitCode = -1;
        EXPECT_FALSE(PumpMessages(exitCode));
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(IsWindow(m_window));
        std::vector<Message> endings = Only({MSG_CLOSE, MSG_DESTROY});
        ASSERT_EQ(endings.size(), 2u);
        EXPECT_EQ(endings[0].message, MSG_CLOSE);
        EXPECT_EQ(endings[1].message, MSG_DESTROY);
    }

    PlatformWindow* m_window = nullptr;
};

TEST_F(WindowTest, InjectedEventsArriveAsMessagesInOrder)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushKey(SDL_SCANCODE_A, SDLK_a, true);
    PushText("a");
    PushKey(SDL_SCANCODE_A, SDLK_a, false);
    PushMouseMotion(17, 23);
    PushMouseButton(SDL_BUTTON_LEFT, true, 17, 23);
    PushMouseButton(SDL_BUTTON_LEFT, false, 18, 24);
    PushMouseButton(SDL_BUTTON_RIGHT, true, 5, 6);
    PushMouseButton(SDL_BUTTON_RIGHT, false, 5, 6);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    int exitCode = -1;
    // A single pump handles the whole batch, and true means that it met no quit message.
    EXPECT_TRUE(PumpMessages(exitCode));

    // Key messages pack the repeat count into the low 16 bits of lParam and the scan code above
    // it: 1 with 0x1E shifted by 16 is 0x1E0001. The motion first asks for a cursor, with the hit
    // area in the low half and the causing message in the high half. A press already counts its
    // own button in wParam; a release no longer does.
    const Message expected[] = {
        {MSG_ACTIVATEAPP, 1, 0},
        {MSG_KEYDOWN, 'A', 1 | (intptr_t(0x1E) << 16)},
        {MSG_CHAR, 'a', 1},
        {MSG_KEYUP, 'A', 1 | (intptr_t(0x1E) << 16) | KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED},
        {MSG_SETCURSOR, reinterpret_cast<uintptr_t>(m_window), HIT_CLIENT | (intptr_t(MSG_MOUSEMOVE) << 16)},
        {MSG_MOUSEMOVE, 0, MakePointParam(17, 23)},
        {MSG_LBUTTONDOWN, MK_LBUTTON, MakePointParam(17, 23)},
        {MSG_LBUTTONUP, 0, MakePointParam(18, 24)},
        {MSG_RBUTTONDOWN, MK_RBUTTON, MakePointParam(5, 6)},
        {MSG_RBUTTONUP, 0, MakePointParam(5, 6)},
        {MSG_PAINT, 0, 0},
        {MSG_ACTIVATEAPP, 0, 0},
    };
    ASSERT_EQ(gMessages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(gMessages[i].message, expected[i].message);
        EXPECT_EQ(gMessages[i].wParam, expected[i].wParam);
        EXPECT_EQ(gMessages[i].lParam, expected[i].lParam);
    }
}

TEST_F(WindowTest, KeysBecomeVirtualKeysWithScanCodes)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        uint32_t virtualKey;
        uint32_t scanCode;
        bool extended;
    };
    // The virtual key follows the keycode and the scan code follows the physical key, which the
    // second row separates. Keys that share a virtual key are told apart by the extended flag:
    // both Enter keys give VK_RETURN with 0x1C, but only the keypad's is extended.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A', 0x1E, false},
        {SDL_SCANCODE_Q, SDLK_a, 'A', 0x10, false}, // another layout: the letter follows the keycode
        {SDL_SCANCODE_7, SDLK_7, '7', 0x08, false},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN, 0x1C, false},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN, 0x1C, true},
        {SDL_SCANCODE_UP, SDLK_UP, VK_UP, 0x48, true},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE, 0x53, true},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, VK_SHIFT, 0x2A, false},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL, 0x1D, true},
        {SDL_SCANCODE_F1, SDLK_F1, VK_F1, 0x3B, false},
        {SDL_SCANCODE_F12, SDLK_F12, VK_F12, 0x58, false},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, VK_OEM_3, 0x29, false},
        {SDL_SCANCODE_KP_5, SDLK_KP_5, VK_NUMPAD5, 0x4C, false},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, VK_DIVIDE, 0x35, true},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, VK_SPACE, 0x39, false},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT, 0x51, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        gMessages.clear();
        PushKey(c.scancode, c.keycode, true);
        PushKey(c.scancode, c.keycode, false);
        // Handles the press and the release of this case, so no key is still held when the next
        // one starts.
        Drain();
        std::vector<Message> keys = Only({MSG_KEYDOWN, MSG_KEYUP});
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].message, MSG_KEYDOWN);
        EXPECT_EQ(keys[0].wParam, c.virtualKey);
        // The scan code sits in bits 16 to 23 of lParam. The mask removes the flag bits above it,
        // which are checked separately.
        EXPECT_EQ((uint32_t(keys[0].lParam) >> 16) & 0xFF, c.scanCode);
        EXPECT_EQ((keys[0].lParam & KEYDATA_EXTENDED) != 0, c.extended);
        EXPECT_EQ(keys[1].message, MSG_KEYUP);
        EXPECT_EQ(keys[1].wParam, c.virtualKey);
    }
}

TEST_F(WindowTest, HeldKeyRepeatsWithPreviousStateBit)
{
    PushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
    PushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, true, true);
    PushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, false);
    Drain();
    std::vector<Message> keys = Only({MSG_KEYDOWN, MSG_KEYUP});
    ASSERT_EQ(keys.size(), 3u);
    // Only the two state bits are compared. The first press has neither, the repeat says that the
    // key was already down, and the release has both, because a key must have been down to be
    // released.
    EXPECT_EQ(keys[0].lParam & (KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED), 0);
    EXPECT_EQ(keys[1].lParam & (KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED), KEYDATA_PREVIOUS_DOWN);
    EXPECT_EQ(keys[2].lParam & (KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED),
              KEYDATA_PREVIOUS_DOWN | KEYDATA_RELEASED);
}

// Keys that type without text input: editing keys, Ctrl+letter control codes, and the
// system keys (Alt combinations, F10), which type nothing.
TEST_F(WindowTest, KeysMakeTheCharactersTextInputLacks)
{
    // One key press, with an optional modifier held. It states which down message the press must
    // give and which characters must follow; an empty list means that the key types nothing by
    // itself.
    struct Case
    {
        const char* name;
        SDL_Scancode modifier; // SDL_SCANCODE_UNKNOWN: none
        SDL_Keycode modifierKey;
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        uint32_t keyMessage;
        std::vector<uintptr_t> characters;
    };
    // Ctrl with a letter gives the letter's place in the alphabet: c is 3, v is 22, x is 24. The
    // plain letter gives no character, because its text would come from a text input event and
    // none is pushed here. Left Alt turns the press into a system key message, while right Alt,
    // used as AltGr, leaves it an ordinary one.
    const Case cases[] = {
        {"enter", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_RETURN, SDLK_RETURN, MSG_KEYDOWN, {0x0D}},
        {"backspace", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, MSG_KEYDOWN, {0x08}},
        {"tab", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_TAB, SDLK_TAB, MSG_KEYDOWN, {0x09}},
        {"escape", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, MSG_KEYDOWN, {0x1B}},
        {"ctrl+c", SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_SCANCODE_C, SDLK_c, MSG_KEYDOWN, {3}},
        {"ctrl+v", SDL_SCANCODE_RCTRL, SDLK_RCTRL, SDL_SCANCODE_V, SDLK_v, MSG_KEYDOWN, {22}},
        {"ctrl+x", SDL_SCANCODE_LCTRL, SDLK_LCTRL, SDL_SCANCODE_X, SDLK_x, MSG_KEYDOWN, {24}},
        {"letter", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_X, SDLK_x, MSG_KEYDOWN, {}},
        {"alt+x", SDL_SCANCODE_LALT, SDLK_LALT, SDL_SCANCODE_X, SDLK_x, MSG_SYSKEYDOWN, {}},
        {"altgr+q", SDL_SCANCODE_RALT, SDLK_RALT, SDL_SCANCODE_Q, SDLK_q, MSG_KEYDOWN, {}},
        {"f10", SDL_SCANCODE_UNKNOWN, 0, SDL_SCANCODE_F10, SDLK_F10, MSG_SYSKEYDOWN, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
        {
            PushKey(c.modifier, c.modifierKey, true);
        }
        Drain();
        // The modifier has been pressed and handled by now. Clearing here removes its own down
        // message, so that exactly one is left to check below.
        gMessages.clear();
        PushKey(c.scancode, c.keycode, true);
        Drain();
        std::vector<Message> downs = Only({MSG_KEYDOWN, MSG_SYSKEYDOWN});
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].message, c.keyMessage);
        std::vector<Message> characters = Only({MSG_CHAR});
        ASSERT_EQ(characters.size(), c.characters.size());
        for (size_t i = 0; i < characters.size(); ++i)
        {
            EXPECT_EQ(characters[i].wParam, c.characters[i]);
        }
        // The key is released before the modifier, and both are handled before the next case. A
        // modifier still held would change what the next key produces.
        PushKey(c.scancode, c.keycode, false);
        if (c.modifier != SDL_SCANCODE_UNKNOWN)
        {
            PushKey(c.modifier, c.modifierKey, false);
        }
        Drain();
    }
}

TEST_F(WindowTest, TextBecomesUtf16CodeUnits)
{
    struct Case
    {
        const char* text;
        std::vector<uintptr_t> units;
    };
    // The pair follows from U+1F600: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and whose lower ten bits 0x200 give 0xDE00. Each faulty sequence gives one
    // replacement character, 0xFFFD, not one per byte, and the text after it is kept, as the y
    // shows.
    const Case cases[] = {
        {"ab", {'a', 'b'}},
        {"\xC3\xA9", {0xE9}},                   // e acute
        {"\xE2\x82\xAC", {0x20AC}},             // euro sign
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}}, // outside the basic plane: a surrogate pair
        {"x\xFFy", {'x', 0xFFFD, 'y'}},         // a byte that starts nothing
        {"\xC3", {0xFFFD}},                     // cut short
        {"\xE0\x80\x80", {0xFFFD}},             // overlong
        {"\xED\xA0\x80", {0xFFFD}},             // an encoded surrogate
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        gMessages.clear();
        PushText(c.text);
        Drain();
        std::vector<Message> characters = Only({MSG_CHAR});
        // The count is asserted before the loop, which indexes the expected units by the received
        // ones.
        ASSERT_EQ(characters.size(), c.units.size());
        for (size_t i = 0; i < characters.size(); ++i)
        {
            EXPECT_EQ(characters[i].wParam, c.units[i]);
        }
    }
}

TEST_F(WindowTest, DoubleClickAndWheelMessages)
{
    PushMouseButton(SDL_BUTTON_LEFT, true, 1, 2, 1);
    PushMouseButton(SDL_BUTTON_LEFT, false, 1, 2, 1);
    // The second press carries a click count of 2 and must arrive as the double click message in
    // place of another button-down. Its release is an ordinary one.
    PushMouseButton(SDL_BUTTON_LEFT, true, 1, 2, 2);
    PushMouseButton(SDL_BUTTON_LEFT, false, 1, 2, 2);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = WindowId();
    wheel.wheel.y = -2;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    Drain();
    std::vector<Message> mouse = Only({MSG_LBUTTONDOWN, MSG_LBUTTONUP, MSG_LBUTTONDBLCLK, MSG_MOUSEWHEEL});
    ASSERT_EQ(mouse.size(), 5u);
    EXPECT_EQ(mouse[0].message, MSG_LBUTTONDOWN);
    EXPECT_EQ(mouse[1].message, MSG_LBUTTONUP);
    EXPECT_EQ(mouse[2].message, MSG_LBUTTONDBLCLK);
    EXPECT_EQ(mouse[3].message, MSG_LBUTTONUP);
    EXPECT_EQ(mouse[4].message, MSG_MOUSEWHEEL);
    // The wheel distance is a signed value in the upper half of wParam, so it is cut to 16 bits
    // and then read as signed: two notches towards the user.
    EXPECT_EQ(int16_t(uint16_t(mouse[4].wParam >> 16)), -2 * WHEEL_DELTA);
}

// The close button is the system menu's close command; the procedure decides.
TEST_F(WindowTest, CloseArrivesAsSystemCommand)
{
    struct Case
    {
        bool swallow;
        bool stillAlive;
    };
    // The swallowed case leaves its window alive for the case that follows it.
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.swallow ? "swallowed" : "default");
        // Lets the cases stand in either order: after one that destroyed the window, the next gets
        // a new one.
        if (!IsWindow(m_window))
        {
            m_window = MakeWindow();
            ASSERT_NE(m_window, nullptr);
        }
        gMessages.clear();
        gSwallowSystemCommands = c.swallow;
        PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        Drain();
        ASSERT_FALSE(gMessages.empty());
        EXPECT_EQ(gMessages[0].message, MSG_SYSCOMMAND);
        EXPECT_EQ(gMessages[0].wParam & SYSCMD_MASK, SYSCMD_CLOSE);
        EXPECT_EQ(IsWindow(m_window), c.stillAlive);
        // Unswallowed, the command runs through the default handling to MSG_CLOSE and on to
        // MSG_DESTROY. Swallowed, it must cause neither.
        std::vector<Message> endings = Only({MSG_CLOSE, MSG_DESTROY});
        if (c.stillAlive)
        {
            EXPECT_TRUE(endings.empty());
        }
        else
        {
            ASSERT_EQ(endings.size(), 2u);
            EXPECT_EQ(endings[0].message, MSG_CLOSE);
            EXPECT_EQ(endings[1].message, MSG_DESTROY);
        }
    }
}

// A termination request (SIGTERM arrives as SDL_QUIT) closes the window even when the
// procedure swallows system commands, and the quit posted on destruction ends the pump.
TEST_F(WindowTest, TerminationRequestClosesThroughDestroyAndQuit)
{
    gSwallowSystemCommands = true;
    gQuitOnDestroy = true;
    // SDL_QUIT names no window, so the pump itself has to find the one to close.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    ExpectThePumpClosesTheWindow();
}

// SIGTERM while a message box is open: the box returns at once, and the signal still
// reaches the window system's handler, so the next pump closes the window as any
// termination request does.
TEST_F(WindowTest, TerminationSignalClosesAnOpenMessageBoxAndThenTheWindow)
{
    // The word struct is needed, because a function of the same name hides the type. Passing no
    // new action makes the call below read the present handler without changing it.
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    // With the default action in place the signal would end the whole test program, so the test
    // stops here instead of sending it.
    ASSERT_NE(current.sa_handler, SIG_DFL) << "the window system turns SIGTERM into a close request";
    gSwallowSystemCommands = true;
    gQuitOnDestroy = true;
    // The shower is exchanged for the time of this test, and the one it replaced is put back
    // below.
    const MessageBoxShower previous = SetMessageBoxShower(never_answered_box::Show);
    // The sender must be running before the box opens, because MessageBox holds this thread until
    // the box has returned.
    std::thread sender = never_answered_box::SignalWhenOpen(SIGTERM);
    MessageBox("Warning", "The box stays open until the program is asked to end", m_window);
    sender.join();
    SetMessageBoxShower(previous);

    EXPECT_FALSE(never_answered_box::gClosedByTheTest) << "the box stayed open after SIGTERM";
    // Only what the following pump delivers may count as the ending, so earlier messages are
    // dropped.
    gMessages.clear();
    ExpectThePumpClosesTheWindow();
}

TEST_F(WindowTest, QuitMessageEndsThePumpAfterEarlierPostedMessages)
{
    // Three things wait in a fixed order: a posted message, the quit with code 7, and an expose
    // event. The first pump delivers the posted message, takes the quit and returns false, so the
    // paint is not in the list yet.
    ASSERT_TRUE(PostMessage(m_window, kTestMessage, 1, 0));
    PostQuitMessage(7);
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    int exitCode = -1;
    EXPECT_FALSE(PumpMessages(exitCode));
    EXPECT_EQ(exitCode, 7);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].message, kTestMessage);
    // The quit message is taken once; what waited behind it comes with the next pump.
    gMessages.clear();
    EXPECT_TRUE(PumpMessages(exitCode));
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(gMessages[0].message, MSG_PAINT);
}

TEST_F(WindowTest, RegisteredMessagesAreStablePerName)
{
    uint32_t first = RegisterWindowMessage("window test: first");
    uint32_t second = RegisterWindowMessage("window test: second");
    // Zero is the answer for a name that cannot be registered, so a valid number has to lie in the
    // registered range.
    EXPECT_GE(first, MSG_REGISTERED_FIRST);
    EXPECT_GE(second, MSG_REGISTERED_FIRST);
    EXPECT_LE(first, MSG_REGISTERED_LAST);
    EXPECT_NE(first, second);
    EXPECT_EQ(RegisterWindowMessage("window test: first"), first);
    // Names are compared without regard to case, so code that spells a name differently still gets
    // the same number.
    EXPECT_EQ(RegisterWindowMessage("WINDOW TEST: First"), first);
    EXPECT_EQ(RegisterWindowMessage("window test: second"), second);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(WindowTest, SendMessageReturnsTheProcedureAnswer)
{
    // The procedure runs inside the call, with no pump in between, and its answer is returned:
    // 0x5EED + 3.
    EXPECT_EQ(SendMessage(m_window, kTestMessage, 3, 0), kTestAnswer + 3);
    uint32_t registered = RegisterWindowMessage("window test: answered");
    EXPECT_EQ(SendMessage(m_window, registered, 0, 0), 0); // reaches DefWindowProc
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[1].message, registered);
    ASSERT_TRUE(DestroyWindow(m_window));
    // Sending to a destroyed window gives 0 and does not reach the procedure, whose answer would
    // have been different. Destroying it again reports false.
    EXPECT_EQ(SendMessage(m_window, kTestMessage, 3, 0), 0);
    EXPECT_FALSE(DestroyWindow(m_window));
}

TEST_F(WindowTest, PostedMessagesWaitForThePumpAndDieWithTheirWindow)
{
    ASSERT_TRUE(PostMessage(m_window, kTestMessage, 1, 10));
    ASSERT_TRUE(PostMessage(m_window, kTestMessage, 2, 20));
    // Unlike sending, posting runs nothing by itself. The messages wait for the pump and then
    // arrive in the order they were posted.
    EXPECT_TRUE(gMessages.empty());
    Drain();
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[0].wParam, 1u);
    EXPECT_EQ(gMessages[1].lParam, 20);

    ASSERT_TRUE(PostMessage(m_window, kTestMessage, 3, 0));
    ASSERT_TRUE(DestroyWindow(m_window));
    // The destruction has recorded messages of its own. Without them, an empty list after the pump
    // shows that the third posted message was dropped along with its window.
    gMessages.clear();
    Drain();
    EXPECT_TRUE(gMessages.empty());
    EXPECT_FALSE(PostMessage(m_window, kTestMessage, 4, 0));
}

TEST_F(WindowTest, CreationRunsCreateAndMayBeRefused)
{
    WindowCreateInfo info;
    info.title = "second window";
    info.proc = &RecordingProc;
    PlatformWindow* window = CreateWindow(info);
    ASSERT_NE(window, nullptr);
    // No pump has run since CreateWindow, so MSG_CREATE was delivered inside that call, ahead of
    // other messages.
    ASSERT_FALSE(gMessages.empty());
    EXPECT_EQ(gMessages[0].message, MSG_CREATE);
    EXPECT_EQ(gCreateTitle, "second window");
    EXPECT_TRUE(DestroyWindow(window));

    gMessages.clear();
    // An answer of -1 refuses the window: CreateWindow returns null, but the procedure still gets
    // MSG_DESTROY after MSG_CREATE and can release what it had set up.
    gCreateAnswer = -1;
    info.title = "refused window";
    EXPECT_EQ(CreateWindow(info), nullptr);
    std::vector<Message> lifecycle = Only({MSG_CREATE, MSG_DESTROY});
    ASSERT_EQ(lifecycle.size(), 2u);
    EXPECT_EQ(lifecycle[1].message, MSG_DESTROY);

    info.width = 0;
    EXPECT_EQ(CreateWindow(info), nullptr);
}

TEST_F(WindowTest, CursorCaptureClipAndVisibility)
{
    EXPECT_EQ(GetCapture(), nullptr);
    // SetCapture returns the window that held the capture before: none at first, then this window
    // itself when it is set twice.
    EXPECT_EQ(SetCapture(m_window), nullptr);
    EXPECT_EQ(GetCapture(), m_window);
    EXPECT_EQ(SetCapture(m_window), m_window);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);

    SetCapture(m_window);
    WindowRect clip{10, 10, 100, 80};
    EXPECT_TRUE(ClipCursor(m_window, &clip));
    // Left and right are both 10, so no column lies inside. Such an area is refused, while a null
    // pointer lifts the limit and succeeds.
    WindowRect empty{10, 10, 10, 80};
    EXPECT_FALSE(ClipCursor(m_window, &empty));
    EXPECT_TRUE(ClipCursor(m_window, nullptr));
    SetCursorPos(5, 5); // nothing to move offscreen; must not fail loudly
    DestroyWindow(m_window);
    // Destroying the window must give up its capture, or GetCapture would go on returning a
    // pointer to a window that no longer exists.
    EXPECT_EQ(GetCapture(), nullptr);

    ShowCursor(false);
    EXPECT_FALSE(IsCursorShown());
    ShowCursor(true);
    EXPECT_TRUE(IsCursorShown());
}

TEST_F(WindowTest, ClientAreaFillsBlackAndTheCursorTakesItsShape)
{
    SDL_Window* sdlWindow = GetSdlWindow(m_window);
    ASSERT_NE(sdlWindow, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    const uint32_t white = SDL_MapRGB(surface->format, 255, 255, 255);
    SDL_FillRect(surface, nullptr, white);
    // Fetches the surface anew on each call instead of keeping the pointer, since SDL may replace
    // a window's surface. The pitch counts bytes, so it is divided by 4 to step through whole
    // pixels.
    auto countWhite = [&]
    {
        SDL_Surface* shown = SDL_GetWindowSurface(sdlWindow);
        int count = 0;
        for (int y = 0; y < shown->h; ++y)
            for (int x = 0; x < shown->w; ++x)
                count += static_cast<const uint32_t*>(shown->pixels)[y * shown->pitch / 4 + x] == white;
        return count;
    };
    // Makes sure that the whole client area, 64000 pixels, really is white, so the zero after the
    // fill is the fill's doing.
    ASSERT_EQ(countWhite(), 320 * 200);
    EXPECT_TRUE(FillClientBlack(m_window));
    EXPECT_EQ(countWhite(), 0);
    SDL_Surface* shown = SDL_GetWindowSurface(sdlWindow);
    // The colours start at 1, so a sum of 0 must have been read from the surface. The pixel is the
    // last one, column 319 of row 199, which a fill that stops short would miss.
    uint8_t red = 1, green = 1, blue = 1;
    SDL_GetRGB(static_cast<const uint32_t*>(shown->pixels)[shown->pitch / 4 * 199 + 319], shown->format, &red,
               &green, &blue);
    EXPECT_EQ(red + green + blue, 0);
    DestroyWindow(m_window);
    EXPECT_FALSE(FillClientBlack(m_window));

    // The cursor shape belongs to the process and not to the window, so the old one is kept and
    // put back at the end. The setter returns the shape it replaces.
    const CursorShape before = SetCursorShape(CursorShape::None);
    EXPECT_EQ(GetCursorShape(), CursorShape::None);
    EXPECT_EQ(SetCursorShape(CursorShape::Arrow), CursorShape::None);
    EXPECT_EQ(GetCursorShape(), CursorShape::Arrow);
    SetCursorShape(before);
}

TEST_F(WindowTest, ScreenSizeAndWindowPlacement)
{
    int screenWidth = 0;
    int screenHeight = 0;
    ASSERT_TRUE(GetScreenSize(screenWidth, screenHeight));
    EXPECT_GT(screenWidth, 0);
    EXPECT_GT(screenHeight, 0);
    EXPECT_FALSE(HasRealDisplay());

    // The size given is that of the client area, as GetClientSize returns the same 400 by 300. A
    // width of zero is refused below.
    ASSERT_TRUE(SetWindowPos(m_window, 7, 9, 400, 300));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(GetClientSize(m_window, width, height));
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_FALSE(SetWindowPos(m_window, 0, 0, 0, 300));
}

std::vector<std::string> gLogLines;
void CaptureLog(const char* line)
{
    gLogLines.push_back(line);
}

TEST_F(WindowTest, MessageBoxLogsAndDoesNotBlockHeadless)
{
    gLogLines.clear();
    // The sink takes the lines between this call and the reset below, so exactly two are expected:
    // one from the message box and one from the direct call.
    SetLogSink(&CaptureLog);
    // With no real display the call has to return without an answer from a user, and leaves its
    // title and text in the log, joined by a colon.
    MessageBox("Warning", "Cannot start game", m_window);
    PlatformLog("trailing newline is dropped\n");
    SetLogSink(nullptr);
    ASSERT_EQ(gLogLines.size(), 2u);
    EXPECT_EQ(gLogLines[0], "Warning: Cannot start game");
    EXPECT_EQ(gLogLines[1], "trailing newline is dropped");
}

} // namespace window_test
