// The input script of unattended runs: its steps and their errors, keys reaching the key
// state through the event path, frame and log-line waits, and the back buffer as TGA.
#include "platform/Input.h"
#include "platform/InputScript.h"
#include "platform/RenderContext.h"
#include "platform/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <string>
#include <vector>

namespace input_script_test
{

using namespace platform;

// Repeats until PumpMessages returns true, and drops the exit code. Key steps only show in the key
// state after this has run, so the key tests call it after each Advance.
void Pump()
{
    int exitCode = 0;
    while (!PumpMessages(exitCode))
    {
    }
}

TEST(InputScriptParse, ReadsEveryStepKind)
{
    InputScript script;
    std::string error;
    const std::string text = "# a jump\n"
                             "\n"
                             "after 3\n"
                             "wait   take-off table  \r\n"
                             "down Up\n"
                             "up up\n"
                             "tap Return\n"
                             "screenshot /tmp/x/shot.tga\n"
                             "quit\n"
                             "clock 30\n";
    ASSERT_TRUE(script.Parse(text, "jump.txt", error)) << error;
    const std::vector<InputScript::Step>& steps = script.GetSteps();
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].kind, InputScript::StepKind::After);
    EXPECT_EQ(steps[0].frames, 3);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, InputScript::StepKind::Wait);
    EXPECT_EQ(steps[1].text, "take-off table");
    EXPECT_EQ(steps[2].kind, InputScript::StepKind::Down);
    EXPECT_EQ(steps[2].scancode, int32_t(SDL_SCANCODE_UP));
    EXPECT_EQ(steps[3].kind, InputScript::StepKind::Up);
    EXPECT_EQ(steps[3].scancode, int32_t(SDL_SCANCODE_UP)) << "key names ignore case";
    EXPECT_EQ(steps[4].kind, InputScript::StepKind::Tap);
    EXPECT_EQ(steps[4].scancode, int32_t(SDL_SCANCODE_RETURN));
    EXPECT_EQ(steps[5].kind, InputScript::StepKind::Screenshot);
    EXPECT_EQ(steps[5].text, "/tmp/x/shot.tga");
    EXPECT_EQ(steps[6].kind, InputScript::StepKind::Quit);
    EXPECT_EQ(steps[7].kind, InputScript::StepKind::Clock);
    // A clock step keeps its rate in the same field an after step uses for its frame count.
    EXPECT_EQ(steps[7].frames, 30);
}

TEST(InputScriptParse, RefusesBadLinesNamingThem)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"after\n", "s.txt:1: 'after' needs a frame count"},
        {"after -1\n", "s.txt:1: 'after' needs a frame count"},
        {"after 12x\n", "s.txt:1: 'after' needs a frame count"},
        {"after 99999999\n", "s.txt:1: 'after' needs a frame count"},
        {"after 1\nwait\n", "s.txt:2: 'wait' needs the text"},
        {"tap\n", "s.txt:1: a key step needs a key name"},
        {"down NoSuchKey\n", "s.txt:1: unknown key name"},
        {"screenshot\n", "s.txt:1: 'screenshot' needs a file name"},
        {"quit now\n", "s.txt:1: 'quit' takes nothing more"},
        {"clock\n", "s.txt:1: 'clock' needs a frame rate"},
        {"clock 0\n", "s.txt:1: 'clock' needs a frame rate"},
        {"clock 1001\n", "s.txt:1: 'clock' needs a frame rate"},
        {"clock fast\n", "s.txt:1: 'clock' needs a frame rate"},
        {"\n\njump\n", "s.txt:3: unknown step (\"jump\")"},
    };
    for (const Case& c : cases)
    {
        InputScript script;
        std::string error;
        // A good script is loaded first, so the final check shows that a refused one clears the
        // old steps and does not merely fail to add new ones.
        ASSERT_TRUE(script.Parse("after 1\n", "s.txt", error));
        EXPECT_FALSE(script.Parse(c.text, "s.txt", error)) << c.text;
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with the expected text.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.text << " gave: " << error;
        EXPECT_TRUE(script.GetSteps().empty()) << "a refused script keeps no steps";
    }
}

TEST(InputScriptParse, AMissingFileIsAnError)
{
    const TempFolder folder("inputscript");
    ASSERT_TRUE(folder.Made());
    InputScript script;
    std::string error;
    EXPECT_FALSE(script.Load((folder.Path() / "none.txt").c_str(), error));
    EXPECT_NE(error.find("Cannot open the input script"), std::string::npos) << error;

    WriteFileBytes(folder.Path() / "one.txt", "after 2\nquit\n");
    // The same script object loads a good file after the failure, so a failed Load does not spoil
    // it for later use.
    EXPECT_TRUE(script.Load((folder.Path() / "one.txt").c_str(), error)) << error;
    EXPECT_EQ(script.GetSteps().size(), 2u);
}

// A NUL would cut a key or file name short where SDL or the C library reads it, and other
// control characters make a line mean something other than what it shows.
TEST(InputScriptParse, RefusesControlCharactersQuotingTheLineSafely)
{
    // The lengths are given because a string built from a plain literal would stop at the NUL.
    // They count it and the line end: 10 + 1 + 6 + 1 = 18 for the first and 19 + 1 + 6 + 1 = 27
    // for the second.
    const std::string cases[] = {
        std::string("tap Return\0Escape\n", 18),
        std::string("screenshot shot.tga\0/etc/x\n", 27),
        "wait Flight\x1b[2J\n",
        "wait Fli\rght\n",
        "down Up\x7f\n",
    };
    for (const std::string& text : cases)
    {
        InputScript script;
        std::string error;
        EXPECT_FALSE(script.Parse("after 1\n" + text, "s.txt", error)) << text;
        EXPECT_EQ(error.rfind("s.txt:2: a control character in the line", 0), 0u) << error;
        // The message quotes the line, so the raw characters must not come through: a NUL would
        // cut the message short, and an escape could drive the terminal that prints it.
        EXPECT_EQ(error.find('\0'), std::string::npos);
        EXPECT_EQ(error.find('\x1b'), std::string::npos);
        EXPECT_TRUE(script.GetSteps().empty());
    }

    InputScript script;
    std::string error;
    // A tab is a control character too but counts as space, and a carriage return is accepted at
    // the end of a line, though not in the middle as in the cases above.
    ASSERT_TRUE(script.Parse("wait\tFlight:\t\r\n", "s.txt", error)) << "tabs separate words";
    ASSERT_EQ(script.GetSteps().size(), 1u);
    EXPECT_EQ(script.GetSteps()[0].text, "Flight:");

    // A long bad line is quoted in part.
    EXPECT_FALSE(script.Parse("jump" + std::string(5000, 'x') + "\n", "s.txt", error));
    EXPECT_LT(error.size(), 200u) << error;
    EXPECT_NE(error.find("...\")"), std::string::npos) << error;
}

TEST(InputScriptParse, LoadTakesOnlyAPlainFileOfAtMostOneMebibyte)
{
    const TempFolder folder("inputscript");
    ASSERT_TRUE(folder.Made());
    // Exactly at the bound: comment lines and one step.
    std::string largest = "after 1\n";
    // Each comment line is exactly 1024 bytes: the mark, 1022 dashes and the line end.
    const std::string comment = "#" + std::string(1022, '-') + "\n";
    while (largest.size() + comment.size() <= 1024 * 1024)
        largest += comment;
    // Tops up to the exact bound with empty lines. The step takes 8 bytes and 1023 comments fit
    // after it, making 1047560, so 1016 line ends are added.
    largest += std::string(1024 * 1024 - largest.size(), '\n');
    ASSERT_EQ(largest.size(), 1024u * 1024u);
    WriteFileBytes(folder.Path() / "largest.txt", largest);
    // The 5 added bytes are a valid step, so only the size can make this file fail.
    WriteFileBytes(folder.Path() / "over.txt", largest + "quit\n");
    std::filesystem::create_directory(folder.Path() / "folder");

    InputScript script;
    std::string error;
    ASSERT_TRUE(script.Load((folder.Path() / "largest.txt").c_str(), error)) << error;
    EXPECT_EQ(script.GetSteps().size(), 1u);

    struct Case
    {
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {(folder.Path() / "over.txt").string(), "is larger than 1024 KiB"},
        {(folder.Path() / "folder").string(), "is not a plain file"},
        // A device that never ends would otherwise be read until memory runs out.
        {"/dev/zero", "is not a plain file"},
        {"", "No input script named"},
    };
    for (const Case& c : cases)
    {
        // Reloading the good file before each case gives the script a step to lose, so the empty
        // check afterwards means something.
        ASSERT_TRUE(script.Load((folder.Path() / "largest.txt").c_str(), error)) << error;
        EXPECT_FALSE(script.Load(c.path.c_str(), error)) << c.path;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << " gave: " << error;
        EXPECT_TRUE(script.GetSteps().empty()) << c.path;
    }
    EXPECT_FALSE(script.Load(nullptr, error));
}

// Advance stands for one frame of the program. No step in this script presses a key, so no window
// is passed.
TEST(InputScriptRun, AfterAndWaitHoldTheStepsBack)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("after 2\nwait flight\nwait landing\nscreenshot a.tga\nquit\nscreenshot b.tga\n",
                             "s", error));
    // "after 2" holds the script for two calls; the third passes it and stops at the first wait
    // within the same call.
    InputScript::FrameActions actions = script.Advance(nullptr);
    EXPECT_TRUE(actions.screenshots.empty());
    EXPECT_FALSE(actions.quit);
    script.Advance(nullptr);
    ASSERT_NE(script.GetWaitingStep(), nullptr);
    EXPECT_EQ(script.GetWaitingStep()->kind, InputScript::StepKind::After);
    // Third frame: the frames are over, the first wait holds.
    script.Advance(nullptr);
    ASSERT_NE(script.GetWaitingStep(), nullptr);
    EXPECT_EQ(script.GetWaitingStep()->text, "flight");

    // One line matches one wait only: "landing" must come after "flight".
    script.NoteLine("landing gear");
    script.NoteLine("in flight now");
    actions = script.Advance(nullptr);
    ASSERT_NE(script.GetWaitingStep(), nullptr);
    EXPECT_EQ(script.GetWaitingStep()->text, "landing");
    EXPECT_TRUE(actions.screenshots.empty());

    script.NoteLine("landing: telemark");
    // Once the wait is met, the steps behind it run in the same frame until the quit, which ends
    // the frame's steps. The second screenshot therefore comes only with another call.
    actions = script.Advance(nullptr);
    EXPECT_EQ(actions.screenshots, std::vector<std::string>{"a.tga"});
    EXPECT_TRUE(actions.quit);
    EXPECT_FALSE(script.IsFinished()) << "the step after a quit waits for the next frame";
    actions = script.Advance(nullptr);
    EXPECT_EQ(actions.screenshots, std::vector<std::string>{"b.tga"});
    EXPECT_TRUE(script.IsFinished());
}

// Key steps travel as events, so these tests need a real window. The keyboard state is global and
// outlives a test, so keys are released on both sides of it.
class InputScriptKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitVideo());
        WindowCreateInfo info;
        info.title = "input script test";
        m_window = CreateWindow(info);
        ASSERT_NE(m_window, nullptr);
        // Events from creating the window are handled first, so they cannot undo the focus set
        // next. The focus is set directly because the system may not give it to a test window.
        Pump();
        gKeyboardInput.OnFocusChanged(true);
        gKeyboardInput.ReleaseAllKeys();
    }

    void TearDown() override
    {
        gKeyboardInput.ReleaseAllKeys();
        DestroyWindow(m_window);
        Pump();
    }

    PlatformWindow* m_window = nullptr;
};

// Advance sends the key events and Pump delivers them, so the state is checked after both. Frame 1
// presses Left and waits, frame 2 releases it and starts the tap, frame 3 holds Return, and frame
// 4 releases it and finishes the script.
TEST_F(InputScriptKeys, KeysReachTheKeyStateThroughTheEventPath)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("down Left\nafter 1\nup Left\ntap Return\n", "s", error));

    script.Advance(m_window);
    Pump();
    EXPECT_TRUE(gKeyboardInput.IsKeyDown(DIK_LEFT));

    script.Advance(m_window);
    Pump();
    EXPECT_FALSE(gKeyboardInput.IsKeyDown(DIK_LEFT)) << "up after the one frame waited";
    EXPECT_TRUE(gKeyboardInput.IsKeyDown(DIK_RETURN));
    EXPECT_FALSE(script.IsFinished());

    script.Advance(m_window);
    Pump();
    EXPECT_TRUE(gKeyboardInput.IsKeyDown(DIK_RETURN)) << "a tap is down for a whole frame";
    script.Advance(m_window);
    Pump();
    EXPECT_FALSE(gKeyboardInput.IsKeyDown(DIK_RETURN));
    EXPECT_TRUE(script.IsFinished());
}

TEST(InputScriptScreenshot, WritesTheBackBufferAsTga)
{
    const TempFolder folder("inputscript");
    ASSERT_TRUE(folder.Made());
    RenderContext context;
    ASSERT_TRUE(context.CreateHeadless(8, 4));
    context.Clear(1.0f, 0.5f, 0.0f, 1.0f, 1.0f);
    const std::filesystem::path path = folder.Path() / "shot.tga";
    std::string error;
    ASSERT_TRUE(SaveBackBufferTga(context, path.c_str(), error)) << error;
    const std::string bytes = ReadFileBytes(path);
    // An 18-byte TGA header, then 8 * 4 pixels of 4 bytes: 146 bytes in all.
    ASSERT_EQ(bytes.size(), 18u + 8u * 4u * 4u);
    // Type 2 is uncompressed true colour. Width and height follow as 16-bit values with the low
    // byte first; the casts matter because char may be signed, which would turn 255 into -1.
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(uint8_t(bytes[12]) | (uint8_t(bytes[13]) << 8), 8);
    EXPECT_EQ(uint8_t(bytes[14]) | (uint8_t(bytes[15]) << 8), 4);
    EXPECT_EQ(uint8_t(bytes[16]), 32);
    // Blue, green, red, alpha.
    EXPECT_EQ(uint8_t(bytes[18]), 0);
    // Half of 255 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(uint8_t(bytes[19]), 128, 1);
    EXPECT_EQ(uint8_t(bytes[20]), 255);
    EXPECT_EQ(uint8_t(bytes[21]), 255);

    // The folders in this path do not exist; saving must report that and not create them.
    EXPECT_FALSE(SaveBackBufferTga(context, (folder.Path() / "no" / "such" / "x.tga").c_str(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

} // namespace input_script_test
