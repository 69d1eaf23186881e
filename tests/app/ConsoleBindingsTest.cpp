// The script face of the console: the constants, print's two forms, the window, the
// state strings and the progress display, gcprint, gConsole, and the error texts.
#include "script/BindingTestState.h"

#include "core/Console.h"
#include "core/ConsoleWindow.h"
#include "platform/Window.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

// The tests run Lua snippets through the fixture's Run, Eval and ErrorOf and compare the effects
// with the C++ side: log lines taken from the captured console, state read straight from gConsole
// and its window, and the exact error texts. Calls that touch the window are posted to the console
// thread, so the window test calls Sync between a script call and the check that depends on it. A
// second fixture starts the same bindings in game mode, where the Editor module is absent but
// gConsole is still there.
class ConsoleBindingsTest : public BindingStateTest
{
protected:
    // The editor mode gives the console its window.
    ConsoleBindingsTest() : BindingStateTest(ENGINE_LOCAL_EDITOR) {}

    // Lets the console thread handle what the scripts posted.
    void Sync() { gConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW); }
};

TEST_F(ConsoleBindingsTest, ConstantsHaveTheirValues)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    // EOLN and COLOR_WHITE are both 0, so a script that passes either as a colour gets white. The
    // values are compared as text.
    const Case cases[] = {
        {"EOLN", "0"},         {"COLOR_WHITE", "0"},  {"COLOR_RED", "1"},
        {"COLOR_YELLOW", "2"}, {"COLOR_GREEN", "3"},  {"COLOR_PURPLE", "4"},
        {"COLOR_BLUE", "5"},   {"COLOR_ORANGE", "6"}, {"COLOR_LBLUE", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.name), c.value) << c.name;
}

TEST_F(ConsoleBindingsTest, PrintTakesTheTextAsItIs)
{
    // One argument prints in white; with two, the colour comes first. The fraction of a colour is
    // dropped, so 2.9 becomes 2, yellow, while 9 lies past the last colour, 7, and falls back to
    // white. Percent signs come out untouched.
    Run("gConsole:print('100%d')\n"
        "gConsole:print(COLOR_RED, 'x')\n"
        "gConsole:print(2.9, 'two point nine')\n"
        "gConsole:print(9, 'outside')\n"
        "gConsole:print(COLOR_GREEN, '%s%s%n')");
    const std::vector<ConsoleLine> expected = {{COLOR_WHITE, "100%d"},
                                               {COLOR_RED, "x"},
                                               {COLOR_YELLOW, "two point nine"},
                                               {COLOR_WHITE, "outside"},
                                               {COLOR_GREEN, "%s%s%n"}};
    // TakeLines also empties the capture, which the emptiness check after the failing calls relies
    // on.
    EXPECT_EQ(console.TakeLines(), expected);

    // With the colon call the console itself is argument #1, so the text is #2 and the surplus
    // number is #3.
    EXPECT_EQ(ErrorOf("gConsole:print('x', 1)"),
              "error in function 'print'.\n     argument #3 is 'number'; '[no object]' expected.\n");
    EXPECT_EQ(ErrorOf("gConsole:print()"),
              "error in function 'print'.\n     argument #2 is '[no object]'; 'string' expected.\n");
    // The dot call passes self by hand. A nil self gets past the type check and is caught by a
    // check of its own, with its own message.
    EXPECT_EQ(ErrorOf("CConsole.print(nil, 'x')"), "invalid 'self' in function 'print'");
    // None of the refused calls may have printed before failing.
    EXPECT_TRUE(console.TakeLines().empty());

    // tolua++ lets nil pass for a text; it reads as an empty text.
    Run("gConsole:print(nil); gConsole:print(COLOR_RED, nil); gConsole:gcprint(nil)\n"
        "gConsole:PushStateString(nil); gConsole:PopStateString()\n"
        "gConsole:BeginProgress(nil); gConsole:EndProgress()\n"
        "gConsole:print('after')");
    // An empty text adds no line to the log, so of all these calls the last print alone leaves a
    // trace.
    const std::vector<ConsoleLine> after = {{COLOR_WHITE, "after"}};
    EXPECT_EQ(console.TakeLines(), after);
}

TEST_F(ConsoleBindingsTest, WindowStateStringsAndProgress)
{
    // Wait for the console thread before the first look at the window, so that what was posted
    // earlier has been handled.
    Sync();
    ASSERT_NE(gConsole->GetWindow(), nullptr);
    platform::ToolWindow* window = gConsole->GetWindow()->GetToolWindow();
    ASSERT_NE(window, nullptr);
    // Leaving the argument out means show, while an explicit nil means hide. Numbers follow C
    // rather than Lua, where 0 would count as true.
    Run("gConsole:Show()");
    Sync();
    EXPECT_TRUE(platform::IsToolWindowVisible(window));
    Run("gConsole:Show(0)");
    Sync();
    EXPECT_FALSE(platform::IsToolWindowVisible(window)) << "0 reads as false";
    Run("gConsole:Show(1)");
    Sync();
    EXPECT_TRUE(platform::IsToolWindowVisible(window));
    Run("gConsole:Show(nil)");
    Sync();
    EXPECT_FALSE(platform::IsToolWindowVisible(window));

    // Two pushes give a count of 2 and one pop leaves 1; the last pop clears the state strings
    // before the progress part starts.
    Run("gConsole:PushStateString('loading'); gConsole:PushStateString('hill')");
    Sync();
    EXPECT_EQ(gConsole->GetStateStringCount(), 2);
    Run("gConsole:PopStateString()");
    Sync();
    EXPECT_EQ(gConsole->GetStateStringCount(), 1);
    Run("gConsole:PopStateString()");

    const CConsoleWindow* consoleWindow = gConsole->GetWindow();
    Run("gConsole:BeginProgress('Jumping')");
    Sync();
    EXPECT_TRUE(consoleWindow->IsProgressShown());
    EXPECT_STREQ(consoleWindow->GetProgressTitle(), "Jumping");
    // Two values are a position and a total: 3 of 4 gives 75 percent.
    Run("gConsole:ShowProgress(3, 4)");
    Sync();
    EXPECT_EQ(consoleWindow->GetProgressPercent(), 75);
    // A single value is the percentage itself, cut to a whole number: 42.9 gives 42.
    Run("gConsole:ShowProgress(42.9)");
    Sync();
    EXPECT_EQ(consoleWindow->GetProgressPercent(), 42);
    Run("gConsole:EndProgress()");
    Sync();
    EXPECT_FALSE(consoleWindow->IsProgressShown());

    // Three arguments fit neither form, yet the message blames the first wrong type, not the
    // surplus argument.
    EXPECT_EQ(ErrorOf("gConsole:ShowProgress('a', 'b', 'c')"),
              "error in function 'ShowProgress'.\n     argument #2 is 'string'; 'number' expected.\n");
    EXPECT_EQ(ErrorOf("gConsole:Show('yes')"),
              "error in function 'Show'.\n     argument #2 is 'string'; 'boolean' expected.\n");
    EXPECT_EQ(ErrorOf("gConsole:EndProgress(1)"),
              "error in function 'EndProgress'.\n     argument #2 is 'number'; '[no object]' expected.\n");
}

TEST_F(ConsoleBindingsTest, GcprintPrintsTextLiterallyAndFormatsOnlyWithValues)
{
    // A text on its own is printed as it is; further values turn it into a format. Surplus values
    // are dropped, as with 'a', 'b', and an inserted value is not scanned again, so '%n%s'
    // survives as an argument. In '%5.1f%%' the 2.5 is padded to five characters and followed by
    // one percent sign.
    const struct
    {
        const char* call;
        const char* line;
    } cases[] = {
        {"gConsole:gcprint('50%s done')", "50%s done"},
        {"gConsole:gcprint('%n%n%s%x')", "%n%n%s%x"},
        {"gConsole:gcprint('%d of %s', 3, 'them')", "3 of them"},
        {"gConsole:gcprint('%5.1f%%', 2.5)", "  2.5%"},
        {"gConsole:gcprint('a', 'b')", "a"},
        {"gConsole:gcprint('%s', '%n%s')", "%n%s"},
    };
    for (const auto& c : cases)
    {
        const size_t before = gConsole->GetGameConsoleLines().size();
        Run(c.call);
        // The game console keeps at most 200 lines: 199 grows to 200, and 200 stays at 200 as the
        // oldest makes room. The count alone cannot prove the print then, so the last line is
        // compared too.
        ASSERT_EQ(gConsole->GetGameConsoleLines().size(), std::min<size_t>(before + 1, 200)) << c.call;
        EXPECT_EQ(gConsole->GetGameConsoleLines().back(), c.line) << c.call;
    }
    EXPECT_TRUE(console.TakeLines().empty()) << "not the log console";

    // A conversion without its value is string.format's error, never a read of memory.
    const size_t before = gConsole->GetGameConsoleLines().size();
    EXPECT_NE(ErrorOf("gConsole:gcprint('%s %d', 'x')").find("bad argument"), std::string::npos);
    // The formatting fails before anything is added, so no partial line is left behind.
    EXPECT_EQ(gConsole->GetGameConsoleLines().size(), before);
    EXPECT_EQ(ErrorOf("gConsole:gcprint({})"),
              "error in function 'gcprint'.\n     argument #2 is 'table'; 'string' expected.\n");
    EXPECT_EQ(ErrorOf("CConsole.gcprint(nil, 'a')"), "invalid 'self' in function 'gcprint'");
}

TEST_F(ConsoleBindingsTest, GConsoleTakesOnlyTheConsole)
{
    // Kept from the C++ side, so the checks below can tell whether a script assignment moved the
    // global.
    CConsole* const engineConsole = gConsole;
    EXPECT_EQ(AddressOf("gConsole"), engineConsole);
    Run("gConsole = gConsole");
    EXPECT_EQ(gConsole, engineConsole);
    // Unlike a text argument, the variable does not accept nil.
    EXPECT_EQ(ErrorOf("gConsole = nil"),
              "invalid type in variable assignment.\n     value is 'nil'; 'CConsole' expected.\n");
    EXPECT_EQ(ErrorOf("gConsole = 'console'"),
              "invalid type in variable assignment.\n     value is 'string'; 'CConsole' expected.\n");
    EXPECT_EQ(gConsole, engineConsole);
}

// The package frame's registry access belongs with the console extras.
TEST_F(ConsoleBindingsTest, GetRegistryAnswersOnlyItsTwoForms)
{
    // Without an argument the whole registry table comes back; with one string, the entry of that
    // name, or nil if there is none.
    EXPECT_EQ(Eval("type(getregistry())"), "table");
    EXPECT_EQ(Eval("type(getregistry('tolua_tbl_mate'))"), "table");
    EXPECT_EQ(Eval("getregistry('no such entry')"), "nil");
    // select counts the results, so 0 means that nothing at all is returned, which differs from
    // the single nil for an unknown name.
    EXPECT_EQ(Eval("select('#', getregistry(5))"), "0");
    EXPECT_EQ(Eval("select('#', getregistry('a', 'b'))"), "0");
    EXPECT_EQ(Eval("type(Editor)"), "table") << "the editor mode opens the Editor module";
}

class ConsoleBindingsGameModeTest : public BindingStateTest
{
protected:
    ConsoleBindingsGameModeTest() : BindingStateTest(ENGINE_LOCAL_GAME) {}
};

TEST_F(ConsoleBindingsGameModeTest, GameModeHasNoEditorModule)
{
    EXPECT_EQ(Eval("Editor"), "nil");
    EXPECT_EQ(Eval("type(gConsole)"), "userdata");
}
