// The in-game console: printed lines, history, editing with Shift and Ctrl from the
// platform's key state, the clipboard, completion, the slide and what it draws.
#include "ui/GameConsole.h"

#include "core/Console.h"
#include "game/KeyBindings.h"
#include "platform/Clipboard.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "render/RenderStates.h"

#include "UiRenderSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace gameconsoletest
{
// These are Windows virtual-key numbers, the form OnKeyDown takes. Bindings use a different
// numbering, DirectInput scan codes, so the two cannot be mixed.
constexpr uint32_t kLeft = 37;
constexpr uint32_t kRight = 39;
constexpr uint32_t kUp = 38;
constexpr uint32_t kDown = 40;
constexpr uint32_t kHome = 36;
constexpr uint32_t kEnd = 35;
constexpr uint32_t kBackspace = 8;
constexpr uint32_t kDelete = 46;
constexpr uint32_t kEnter = 13;
constexpr uint32_t kTab = 9;

// Holds Shift and/or Ctrl in the platform's key state while it lives.
class HeldModifiers
{
public:
    // OnKeyDown and OnChar receive no modifier argument, so Shift and Ctrl have to be down in the
    // global keyboard state before the key is sent.
    HeldModifiers(bool shift, bool ctrl) : m_shift(shift), m_ctrl(ctrl) { Set(true); }
    // The release happens at the end of the enclosing scope, which is why tests wrap modified keys
    // in their own braces: a key sent after the closing brace counts as plain.
    ~HeldModifiers() { Set(false); }

private:
    void Set(bool down)
    {
        // A key that was not asked for is neither pressed nor released, so an object made with
        // both flags false changes nothing.
        if (m_shift)
            platform::gKeyboardInput.OnKey(platform::DIK_LSHIFT, platform::VK_LSHIFT, down);
        if (m_ctrl)
            platform::gKeyboardInput.OnKey(platform::DIK_LCONTROL, platform::VK_LCONTROL, down);
    }
    bool m_shift;
    bool m_ctrl;
};

// Sends text one character at a time through OnChar. The cast matters for high bytes: where char
// is signed, 0xE9 would otherwise arrive as -23 or a huge number instead of 233.
void Type(CGameConsole& console, const std::string& text)
{
    for (const char c : text)
        console.OnChar(static_cast<unsigned char>(c));
}
} // namespace gameconsoletest

using namespace gameconsoletest;

class GameConsoleTest : public testing::Test
{
protected:
    // Key state, the active flag and the bindings pointer are shared by the whole process, unlike
    // the console member. One test points gKeyBindings at a local table, so the pointer must not
    // outlive that test.
    void TearDown() override
    {
        platform::gKeyboardInput.ReleaseAllKeys();
        CGameConsole::SetActive(false);
        gKeyBindings = nullptr;
    }

    CGameConsole console;
};

TEST_F(GameConsoleTest, PrintKeepsTheLast200LinesCutAt297)
{
    for (int i = 0; i < 250; ++i)
        console.Print(("line " + std::to_string(i)).c_str());
    ASSERT_EQ(console.GetLines().size(), 200u);
    EXPECT_EQ(console.GetLines().front(), "line 50");
    EXPECT_EQ(console.GetLines().back(), "line 249");

    // Print splits at '\n', drops empty pieces and cuts each piece to 297 characters. Only '\n'
    // separates, so "\nc\r\n" yields the single line "c\r" with its carriage return kept.
    const struct
    {
        std::string text;
        std::vector<std::string> added;
    } cases[] = {
        {std::string(400, 'w'), {std::string(297, 'w')}},
        {"a\n\nb", {"a", "b"}},
        {"\nc\r\n", {"c\r"}},
        {"", {}},
        {"\n\n", {}},
    };
    for (const auto& c : cases)
    {
        // A new console for each row keeps the lines of earlier rows out of the comparison.
        CGameConsole fresh;
        fresh.Print(c.text.c_str());
        EXPECT_EQ(std::vector<std::string>(fresh.GetLines().begin(), fresh.GetLines().end()), c.added) << c.text;
    }
}

TEST_F(GameConsoleTest, GcprintReachesTheInstalledConsole)
{
    // Being static, the pointer can be used by the printer lambda without a capture. It is set
    // again on the next line because the initializer runs only once.
    static CGameConsole* target = nullptr;
    target = &console;
    // The printer is shared state, and the one installed here writes to this test's console, so
    // the saved one has to be put back before that console is destroyed.
    const CConsole::GameConsolePrinter saved = CConsole::GetGameConsolePrinter();
    CConsole::SetGameConsolePrinter([](const char* text) { target->Print(text); });
    CConsole core;
    // The formatted text is "x|7", a newline and 70000 z's. It must arrive whole, be split in two
    // and only then have its second line cut to 297.
    const std::string wide(70000, 'z');
    core.gcprint("%s|%d\n%s", "x", 7, wide.c_str());
    CConsole::SetGameConsolePrinter(saved);
    ASSERT_EQ(console.GetLines().size(), 2u) << "no fixed buffer cuts the text before the lines are split";
    EXPECT_EQ(console.GetLines()[0], "x|7");
    EXPECT_EQ(console.GetLines()[1], std::string(297, 'z'));
    EXPECT_TRUE(core.GetGameConsoleLines().empty());
}

TEST_F(GameConsoleTest, HistoryKeepsTwentyAndUpWalksBackFromTheNewest)
{
    // Twenty-one commands overflow the history by one, so cmd0 is lost and cmd1 moves to index 0.
    // The cursor then rests at 20, one past the newest entry at index 19.
    for (int i = 0; i < 21; ++i)
    {
        Type(console, "cmd" + std::to_string(i));
        console.OnKeyDown(kEnter);
        EXPECT_TRUE(console.GetEditLine().empty());
    }
    ASSERT_EQ(console.GetHistory().size(), 20u);
    EXPECT_EQ(console.GetHistory().front(), "cmd1");
    EXPECT_EQ(console.GetHistoryCursor(), 20);
    for (const char* expected : {"cmd20", "cmd19", "cmd18"})
    {
        console.OnKeyDown(kUp);
        EXPECT_EQ(console.GetEditLine(), expected);
        EXPECT_EQ(console.GetCursor(), int32_t(console.GetEditLine().size()));
    }
    console.OnKeyDown(kDown);
    EXPECT_EQ(console.GetEditLine(), "cmd19");
    // The cursor stands on cmd19 at index 18. The first Down reaches cmd20 at 19, the second moves
    // past it to 20, where the edit line is empty.
    console.OnKeyDown(kDown);
    console.OnKeyDown(kDown);
    EXPECT_EQ(console.GetEditLine(), "") << "Down past the newest empties the line";
    console.OnKeyDown(kEnter);
    EXPECT_EQ(console.GetHistory().size(), 20u) << "an empty line is not entered";
}

TEST_F(GameConsoleTest, EnterHandsTheLineToTheCommandExecutor)
{
    CKeyBindings table;
    gKeyBindings = &table;
    // The effect of the command is visible in the table: the letter q is stored as scan code 0x10,
    // and the rest of the line becomes the command.
    Type(console, "bind q Foo");
    console.OnKeyDown(kEnter);
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetBindings()[0].key, 0x10);
    EXPECT_EQ(table.GetBindings()[0].command, "Foo");
}

TEST_F(GameConsoleTest, ShiftSelectsAndTypingReplacesTheSelection)
{
    Type(console, "abcdef");
    {
        // Three steps left from position 6 put the cursor at 3 and select "def". The selection end
        // is inclusive, hence 5 and not 6.
        HeldModifiers shift(true, false);
        for (int i = 0; i < 3; ++i)
            console.OnKeyDown(kLeft);
    }
    EXPECT_EQ(console.GetSelectionStart(), 3);
    EXPECT_EQ(console.GetSelectionEnd(), 5);
    EXPECT_EQ(console.GetCursor(), 3);
    // The typed character takes the place of "def" and the cursor moves past it, from 3 to 4. A
    // start of -1 means that nothing is selected.
    console.OnChar('x');
    EXPECT_EQ(console.GetEditLine(), "abcx");
    EXPECT_EQ(console.GetCursor(), 4);
    EXPECT_EQ(console.GetSelectionStart(), -1);

    // Shift+Right from the start selects forward; a plain key clears the selection.
    console.OnKeyDown(kHome);
    {
        HeldModifiers shift(true, false);
        console.OnKeyDown(kRight);
        console.OnKeyDown(kRight);
    }
    EXPECT_EQ(console.GetSelectionStart(), 0);
    EXPECT_EQ(console.GetSelectionEnd(), 1);
    // With a selection, Backspace removes the selected "ab" rather than the character before the
    // cursor; at position 2 the latter would have left "acx".
    console.OnKeyDown(kBackspace);
    EXPECT_EQ(console.GetEditLine(), "cx");
    EXPECT_EQ(console.GetCursor(), 0);
}

TEST_F(GameConsoleTest, EditingKeys)
{
    // Each row starts from "foo.bar" with the cursor at 7. Ctrl+Left jumps from there to 3,
    // stopping in front of the dot, while Ctrl+Backspace leaves the line as it was.
    const struct
    {
        const char* name;
        std::vector<uint32_t> keys;
        bool ctrl;
        const char* line;
        int32_t cursor;
    } cases[] = {
        {"backspace", {kBackspace}, false, "foo.ba", 6},
        {"home delete", {kHome, kDelete}, false, "oo.bar", 0},
        {"left backspace", {kLeft, kLeft, kBackspace}, false, "foo.ar", 4},
        {"delete at the end", {kDelete}, false, "foo.bar", 7},
        {"ctrl backspace", {kBackspace}, true, "foo.bar", 7},
        {"ctrl left", {kLeft}, true, "foo.bar", 3},
        {"home ctrl right", {kHome, kRight}, false, "foo.bar", 1},
        {"end after home", {kHome, kEnd}, false, "foo.bar", 7},
    };
    for (const auto& c : cases)
    {
        CGameConsole edit;
        Type(edit, "foo.bar");
        // Ctrl goes down only after the text is typed, so it affects the listed keys and not the
        // typing.
        HeldModifiers ctrl(false, c.ctrl);
        for (const uint32_t key : c.keys)
            edit.OnKeyDown(key);
        EXPECT_EQ(edit.GetEditLine(), c.line) << c.name;
        EXPECT_EQ(edit.GetCursor(), c.cursor) << c.name;
    }
}

TEST_F(GameConsoleTest, LineTakesAllowedCharactersUpTo201)
{
    Type(console, "`|\t\x7f\xe9");
    EXPECT_EQ(console.GetEditLine(), "") << "backquote, vertical bar, controls and high bytes are refused";
    const std::string allowed = "Az09_?.-+=\"~;:, /\\!@#$^%&*()[]<>{}'";
    Type(console, allowed);
    EXPECT_EQ(console.GetEditLine(), allowed);
    // Fills the line to exactly 200 characters, so the next two single characters test both sides
    // of the limit.
    Type(console, std::string(200 - allowed.size(), 'k'));
    ASSERT_EQ(console.GetEditLine().size(), 200u);
    console.OnChar('m');
    EXPECT_EQ(console.GetEditLine().size(), 201u) << "the 201st character is taken";
    console.OnChar('n');
    EXPECT_EQ(console.GetEditLine().size(), 201u) << "the 202nd is not";
    EXPECT_EQ(console.GetEditLine().back(), 'm');
}

TEST_F(GameConsoleTest, TabWithoutNamesKeepsOnlyTheFirstWord)
{
    // With no names to complete, Tab cuts the line at the first space, dot, equals sign or comma.
    // A line without one of these stays whole.
    const struct
    {
        const char* line;
        const char* after;
    } cases[] = {{"print hello", "print"}, {"a.b", "a"}, {"x=1", "x"}, {"f,g", "f"}, {"word", "word"}};
    for (const auto& c : cases)
    {
        CGameConsole tab;
        Type(tab, c.line);
        tab.OnKeyDown(kTab);
        EXPECT_EQ(tab.GetEditLine(), c.after) << c.line;
        EXPECT_FALSE(tab.IsCompleting());
    }
}

TEST_F(GameConsoleTest, ClipboardCopyCutAndClippedPaste)
{
    ASSERT_TRUE(platform::InitVideo());
    Type(console, "abcdef");
    {
        HeldModifiers shift(true, false);
        console.OnKeyDown(kLeft);
        console.OnKeyDown(kLeft);
    }
    {
        // Ctrl with a letter reaches OnChar as a control code, the letter's place in the alphabet:
        // 3 for C, 24 for X and 22 for V.
        HeldModifiers ctrl(false, true);
        console.OnChar(3);
    }
    std::string clipboard;
    ASSERT_TRUE(platform::GetClipboardText(clipboard));
    EXPECT_EQ(clipboard, "ef");
    EXPECT_EQ(console.GetSelectionStart(), 4) << "copy keeps the selection";
    {
        // The cut relies on the selection that the copy left in place, and removes "ef" from the
        // line.
        HeldModifiers ctrl(false, true);
        console.OnChar(24);
    }
    EXPECT_EQ(console.GetEditLine(), "abcd");
    console.OnKeyDown(kHome);
    {
        HeldModifiers ctrl(false, true);
        console.OnChar(22);
    }
    EXPECT_EQ(console.GetEditLine(), "efabcd");
    EXPECT_EQ(console.GetCursor(), 2);

    // A paste is clipped to what could be typed and to the 201-character line.
    ASSERT_TRUE(platform::SetClipboardText("x|y`z\n" + std::string(300, 'q')));
    {
        HeldModifiers ctrl(false, true);
        console.OnChar(22);
    }
    // The paste goes in at position 2. The bar, backquote and newline are dropped, and the 6
    // existing characters leave room for 195: "xyz" and 192 q's. The old tail "abcd" therefore
    // starts at 197.
    EXPECT_EQ(console.GetEditLine().size(), 201u);
    EXPECT_EQ(console.GetEditLine().substr(0, 6), "efxyzq");
    EXPECT_EQ(console.GetEditLine().substr(197), "abcd");

    // Code-page text survives the trip through the UTF-8 clipboard.
    ASSERT_TRUE(platform::SetClipboardText("\xe9\xb9"));
    std::string back;
    ASSERT_TRUE(platform::GetClipboardText(back));
    EXPECT_EQ(back, "\xe9\xb9");
    EXPECT_EQ(platform::CodePageToUtf8("\xe9"), "\xc3\xa9");
    // The euro sign has the single byte 0x80 in the code page. The byte 0xFF is not valid UTF-8
    // and comes out as a question mark.
    EXPECT_EQ(platform::Utf8ToCodePage("\xe2\x82\xac\xff"), "\x80?");
}

TEST_F(GameConsoleTest, ToggleGlidesBetweenTheTwoOffsets)
{
    EXPECT_EQ(console.m_offsetY, -200.0f);
    EXPECT_FALSE(CGameConsole::IsActive());
    // The active flag and the target change at once; the offset itself is not expected to have
    // arrived yet.
    console.Toggle();
    EXPECT_TRUE(CGameConsole::IsActive());
    EXPECT_EQ(console.m_targetOffsetY, 0.0f);
    EXPECT_FLOAT_EQ(console.m_transitionTime, 0.1f);
    console.Toggle();
    EXPECT_FALSE(CGameConsole::IsActive());
    EXPECT_EQ(console.m_targetOffsetY, -200.0f);
}

class GameConsolePixelTest : public UiPixelTest
{
};

TEST_F(GameConsolePixelTest, DrawsBorderAndTextWhenDown)
{
    CGameConsole drawn;
    drawn.Reset();
    // The offset is set directly instead of through Toggle, so the picture does not depend on
    // elapsed time. At -100 the lower half of the 200-pixel console is on screen.
    drawn.m_offsetY = -100.0f;
    drawn.Print("hello");
    // Each frame is cleared to black first, so a pixel the console does not touch reads as 0 once
    // alpha is masked off. The 2D mode must surround the Draw call.
    auto frame = [&]
    {
        ASSERT_EQ(BeginScene(), 0);
        SetViewport(0, 0, -1, -1);
        GetRenderDevice()->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        GetRenderDevice()->SetRenderState(platform::RenderState::Lighting, 0);
        Set2DMode(true, kWidth, kHeight);
        drawn.Draw();
        Set2DMode(false, kWidth, kHeight);
        EndScene();
    };
    frame();
    std::vector<uint32_t> rgba;
    ASSERT_TRUE(context.ReadPixels(0, 0, kWidth, kHeight, rgba));
    // The border lines at y = 100 and 101 in (204, 204, 153); below them nothing.
    for (const int y : {100, 101})
        EXPECT_EQ(rgba[size_t(y * kWidth + 128)] & 0xFFFFFF, 0x99CCCCu) << y;
    // Row 140 lies below the console's lower edge, so it must still show the clear colour.
    EXPECT_EQ(rgba[size_t(140 * kWidth + 128)] & 0xFFFFFF, 0u);

    drawn.m_offsetY = -200.0f;
    frame();
    ASSERT_TRUE(context.ReadPixels(0, 0, kWidth, kHeight, rgba));
    EXPECT_EQ(rgba[size_t(1 * kWidth + 128)] & 0xFFFFFF, 0u) << "parked above the screen, nothing is drawn";
}
