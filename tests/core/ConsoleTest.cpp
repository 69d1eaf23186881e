// The console: the HTML log byte for byte (round-tripped through real files in a temp
// folder), line splitting and cutting, state strings, preformatted blocks, escaping,
// the game-mode gate, stream-style lines, progress, the window's line store, scrolling
// and drawing, and the "ConsolePrint" timing.
#include "core/Console.h"

#include "ConsoleLogCapture.h"
#include "core/ConsoleWindow.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "platform/Clock.h"
#include "platform/SoftwareCanvas.h"
#include "platform/Threads.h"
#include "platform/ToolWindow.h"
#include "platform/Window.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Takes the time as an argument because a test can't know the exact second the console used: it
// builds one header for the clock before the start and one for the clock after. The year keeps two
// digits, so 2031 is written as 31.
std::string ConsoleTestHeader(const platform::LocalTime& time)
{
    // The finished line has 28 characters, such as "created 01/02/31, 04:05:06" with its line end,
    // so it fits with its terminator.
    char created[64];
    std::snprintf(created, sizeof(created), "created %02d/%02d/%02d, %02d:%02d:%02d\r\n", time.month,
                  time.day, time.year % 100, time.hour, time.minute, time.second);
    return std::string("<html>\r\n<head>\r\n<title>Zirivivorar console debug output</title>\r\n</head>\r\n"
                       "<body text=\"#FFFFFF\" bgcolor=\"#000090\">\r\n"
                       "<center><font size=+2>Console debug output<br>\r\n") +
           created + "</font></center><font face=\"Arial,Helvetica\"><font size=-1>\r\n";
}

// Editor mode gives the console a window, which game mode doesn't have, so tests that look at
// window state start from these options. Saving stays on, as in the defaults.
ConsoleLogCapture::Options ConsoleTestEditorMode()
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    return options;
}

// Polls for up to five seconds.
template <typename Condition> bool ConsoleTestEventually(Condition condition)
{
    // 500 rounds of 10 ms make the five seconds. The extra check after the loop catches a
    // condition that came true during the last sleep.
    for (int i = 0; i < 500; ++i)
    {
        if (condition())
            return true;
        platform::SleepMs(10);
    }
    return condition();
}

} // namespace

TEST(ConsoleTest, HtmlHeaderAndCreatedLineAreWrittenByteForByte)
{
    ConsoleLogCapture::Options options;
    // The console is started by hand so that the clock can be read just before it. The capture's
    // constructor then skips its own sync too, which is why the test calls Sync after Start.
    options.start = false;
    ConsoleLogCapture log(options);
    const platform::LocalTime before = platform::ReadLocalTime();
    log.Console().Start(0);
    log.Sync();
    const platform::LocalTime after = platform::ReadLocalTime();
    EXPECT_TRUE(log.Console().IsFileLogActive());
    EXPECT_EQ(log.Console().GetLogPath(), log.LogPath());

    const std::string header = log.ReadLog();
    // The start may fall across a change of second, so the header may carry either of the two
    // times read around it.
    EXPECT_TRUE(header == ConsoleTestHeader(before) || header == ConsoleTestHeader(after)) << header;

    // No closing markup, ever: the file ends with the last line.
    log.Console().print("last");
    // Cutting the old header off the new contents leaves everything written since, so the
    // comparison would also show stray bytes after the line.
    const std::string withLine = log.ReadLog();
    EXPECT_EQ(withLine.substr(header.size()), "last<br>\r\n");
}

TEST(ConsoleTest, SeparateFilesCarryTheStartTimeInTheirName)
{
    ConsoleLogCapture::Options options;
    options.separateFiles = true;
    options.start = false;
    ConsoleLogCapture log(options);
    const platform::LocalTime before = platform::ReadLocalTime();
    log.Console().Start(0);
    log.Sync();
    const platform::LocalTime after = platform::ReadLocalTime();
    // Spells the expected name with zero-padded fields, for example
    // console_output_2031-01-02_04-05-06.html. As with the header, the time before or after the
    // start may be the one used.
    const auto name = [](const platform::LocalTime& t)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "console_output_%4d-%02d-%02d_%02d-%02d-%02d.html", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        return std::string(text);
    };
    const std::string path = log.Console().GetLogPath();
    EXPECT_TRUE(path == log.Folder() + name(before) || path == log.Folder() + name(after)) << path;
    EXPECT_TRUE(std::filesystem::exists(path));
    // The separate file replaces the shared console_output.html; it isn't written in addition to
    // it.
    EXPECT_FALSE(std::filesystem::exists(log.LogPath()));
}

TEST(ConsoleTest, ColoursWriteTheirFontMarkup)
{
    struct Case
    {
        int32_t colour;
        const char* expected;
    };
    // COLOR_WHITE is the page's own text colour and gets no font tag. The values 8 and -1 belong
    // to no named colour and fall back to white, but with the tag written out.
    const Case cases[] = {
        {COLOR_WHITE, "x<br>\r\n"},
        {COLOR_RED, "<font color=\"#FF4040\">x</font><br>\r\n"},
        {COLOR_YELLOW, "<font color=\"#FFFF00\">x</font><br>\r\n"},
        {COLOR_GREEN, "<font color=\"#00FF00\">x</font><br>\r\n"},
        {COLOR_PURPLE, "<font color=\"#FF80C0\">x</font><br>\r\n"},
        {COLOR_BLUE, "<font color=\"#8080FF\">x</font><br>\r\n"},
        {COLOR_ORANGE, "<font color=\"#FF9000\">x</font><br>\r\n"},
        {COLOR_LBLUE, "<font color=\"#00FFFF\">x</font><br>\r\n"},
        {8, "<font color=\"#FFFFFF\">x</font><br>\r\n"},
        {-1, "<font color=\"#FFFFFF\">x</font><br>\r\n"},
    };
    ConsoleLogCapture log;
    // All cases print into one log, so the comparison covers the order of the lines as well as
    // their markup.
    std::string expected;
    for (const Case& c : cases)
    {
        log.Console().print(c.colour, "x");
        expected += c.expected;
    }
    EXPECT_EQ(log.ReadLogBody(), expected);
}

// Each line end closes a piece, and empty pieces are dropped rather than written as blank lines. A
// piece that is too long loses its tail: the remainder doesn't continue on a further line.
TEST(ConsoleTest, TextIsSplitAtLineEndsAndCutTo297Characters)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Of these 400 characters 297 are kept and 103 dropped. In the last case the short lines on
    // both sides come through whole, so a cut ends at the next line end.
    const std::string long400(400, 'q');
    const Case cases[] = {
        {"a\n\nb", "a<br>\r\nb<br>\r\n"},
        {"\nlead\n", "lead<br>\r\n"},
        {"\n\n\n", ""},
        {"", ""},
        {long400, std::string(297, 'q') + "<br>\r\n"},
        {"ab\n" + long400 + "\ncd", "ab<br>\r\n" + std::string(297, 'q') + "<br>\r\ncd<br>\r\n"},
    };
    for (const Case& c : cases)
    {
        // Twenty characters are enough to tell the cases apart without filling a failure message
        // with 400 letters.
        SCOPED_TRACE(c.text.substr(0, 20));
        ConsoleLogCapture log;
        log.Console().print("%s", c.text.c_str());
        EXPECT_EQ(log.ReadLogBody(), c.expected);
    }
}

TEST(ConsoleTest, PercentSignsAndHugeTextsPrintSafely)
{
    ConsoleLogCapture log;
    // The text is passed as an argument to "%s", so its own percent sequences are plain characters
    // and must reach the file unchanged.
    log.Console().print("%s", "100% done %d %s %n");
    // Far more than the 16384-character format buffer holds.
    const std::string huge(20000, 'h');
    log.Console().print("%s", huge.c_str());
    std::string manyLines;
    // 300 lines of 61 characters, the line end included, make 18300, so the format buffer runs out
    // before the last lines.
    for (int i = 0; i < 300; ++i)
        manyLines += std::string(60, char('a' + i % 26)) + "\n";
    log.Console().print(COLOR_GREEN, "%s", manyLines.c_str());
    const std::string body = log.ReadLogBody();
    EXPECT_EQ(body.find("100% done %d %s %n<br>\r\n"), 0u);
    EXPECT_NE(body.find(std::string(297, 'h') + "<br>\r\n"), std::string::npos);
    // A run of 298 would mean that the cut came too late or that the dropped tail was joined on
    // again.
    EXPECT_EQ(body.find(std::string(298, 'h')), std::string::npos);
    // 16383 characters hold 268 lines of 61 and a cut 15th-character piece of the next.
    size_t greenLines = 0;
    // Each green line carries the colour code once, so counting the code counts the lines that got
    // through.
    for (size_t at = body.find("#00FF00"); at != std::string::npos; at = body.find("#00FF00", at + 1))
        ++greenLines;
    // 16383 / 61 is 268 in whole numbers, and the line that was cut short counts as one more: 269
    // of the 300.
    EXPECT_EQ(greenLines, 16383u / 61u + 1u);
}

// Held strings are joined with ", " inside parentheses in front of the text, oldest first. The
// prefix disappears completely when none is held, as the "z" line shows.
TEST(ConsoleTest, StateStringsPrefixEveryLine)
{
    ConsoleLogCapture log;
    log.Console().PushStateString("load");
    log.Console().PushStateString("tex");
    log.Console().print("x");
    log.Console().PopStateString();
    log.Console().print(COLOR_RED, "y");
    log.Console().PopStateString();
    log.Console().PopStateString(); // none held: ignored
    log.Console().print("z");
    // Nine pushes against room for eight: the last one, "8", is refused and the earlier ones stay,
    // so the prefix ends in 7.
    for (int i = 0; i < 9; ++i)
        log.Console().PushStateString(std::to_string(i).c_str());
    log.Console().print("w");
    const std::string longState(300, 's');
    // Pushes are handled on the console thread, so the count is only settled after a sync.
    log.Sync();
    EXPECT_EQ(log.Console().GetStateStringCount(), 8);
    // Eight pops empty the store, so the long string pushed next stands alone in its prefix.
    for (int i = 0; i < 8; ++i)
        log.Console().PopStateString();
    log.Console().PushStateString(longState.c_str());
    log.Console().print("v");
    // The 300-character state string comes out as 255, the limit for one state string, while the
    // line's own text is unaffected.
    EXPECT_EQ(log.ReadLogBody(), "(load, tex) x<br>\r\n"
                                 "<font color=\"#FF4040\">(load) y</font><br>\r\n"
                                 "z<br>\r\n"
                                 "(0, 1, 2, 3, 4, 5, 6, 7) w<br>\r\n"
                                 "(" +
                                     std::string(255, 's') + ") v<br>\r\n");
}

// Inside a preformatted block a line ends with the bare line end, since the block keeps line ends
// itself and a <br> would double them. The line that opens the block already goes without the
// break, and the line that closes it has one again.
TEST(ConsoleTest, PreformattedBlockLinesHaveNoBreak)
{
    ConsoleLogCapture log;
    log.Console().print("before\n<pre>\ncode a\ncode b\n</pre>\nafter");
    // The block state outlives a single print call and doesn't need the tag to stand alone on its
    // line. Colour markup is still written inside the block.
    log.Console().print(COLOR_RED, "text <pre> inline");
    log.Console().print(COLOR_RED, "still inside");
    log.Console().print("end </pre>");
    EXPECT_EQ(log.ReadLogBody(), "before<br>\r\n"
                                 "<pre>\r\n"
                                 "code a\r\n"
                                 "code b\r\n"
                                 "</pre><br>\r\n"
                                 "after<br>\r\n"
                                 "<font color=\"#FF4040\">text <pre> inline</font>\r\n"
                                 "<font color=\"#FF4040\">still inside</font>\r\n"
                                 "end </pre><br>\r\n");
}

// Printed text must show up in the page as it was typed, so markup characters are replaced. The
// exact <pre> and </pre> of the preformatted test pass through; a change of case or an added space
// makes them ordinary text.
TEST(ConsoleTest, MarkupInLinesIsEscaped)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The "&amp;" case shows that text which already looks escaped is escaped again; otherwise the
    // page would show a bare ampersand instead of what was printed.
    const Case cases[] = {
        {"a < b && c > d", "a &lt; b &amp;&amp; c &gt; d<br>\r\n"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;<br>\r\n"},
        {"&amp;", "&amp;amp;<br>\r\n"},
        {"<PRE>", "&lt;PRE&gt;<br>\r\n"},
        {"<pre >", "&lt;pre &gt;<br>\r\n"},
        {"</font><br>", "&lt;/font&gt;&lt;br&gt;<br>\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ConsoleLogCapture log;
        log.Console().print("%s", c.text);
        EXPECT_EQ(log.ReadLogBody(), c.expected);
    }
    ConsoleLogCapture log;
    // State strings go through the same escaping, while the parentheses and the font tag that the
    // console adds itself stay as they are.
    log.Console().PushStateString("<b>");
    log.Console().print(COLOR_BLUE, "x");
    EXPECT_EQ(log.ReadLogBody(), "<font color=\"#8080FF\">(&lt;b&gt;) x</font><br>\r\n");
}

// Holds the console thread inside a timer procedure until released.
namespace console_test_blocker
{
// Set by the console thread once it is inside Block, so the test knows from then on that the
// thread handles nothing else.
std::atomic<bool> entered{false};
// Set by the test to let Block return. It stays true afterwards, so if the timer fires again
// before it is killed, Block returns at once.
std::atomic<bool> release{false};
void Block(platform::PlatformWindow*, uint32_t, uintptr_t, uint32_t)
{
    entered = true;
    while (!release.load())
        platform::SleepMs(1);
}
} // namespace console_test_blocker

// Holding the console thread makes silence measurable: a call that posted anything would leave it
// pending, because nobody takes it out. The log is compared at the end to show that none of the
// "hidden" text arrived later either.
TEST(ConsoleTest, GameModeWithSavingOffPostsNothing)
{
    ConsoleLogCapture log;
    CConsole& console = log.Console();
    console.print("shown 1");
    // These flags are globals and keep their values when the test is repeated in one process, so
    // both are cleared before the timer is set.
    console_test_blocker::entered = false;
    console_test_blocker::release = false;
    console.PostSetTimer(4, 1, &console_test_blocker::Block);
    // The test may only go on once the thread is really held; before that, a posted message could
    // be handled and the pending count would prove nothing.
    ASSERT_TRUE(ConsoleTestEventually([] { return console_test_blocker::entered.load(); }));
    // An empty ring is the baseline that gives the second check for 0 its meaning.
    ASSERT_EQ(console.GetPendingCount(), 0);

    // With the console thread held, anything posted would stay in the ring.
    log.Engine()->Save_console_to_file = 0;
    console.print("hidden");
    console.print(COLOR_RED, "hidden");
    console.PushStateString("state");
    console.PopStateString();
    console.BeginProgress("t");
    console.ShowProgress(5, 10);
    console.ShowProgress(50.0f);
    console.EndProgress();
    // The stream operators must still return the console when they post nothing, or a chain of
    // them would break in quiet mode.
    EXPECT_EQ(&(console << "hidden" << 5 << 1.5f << 2.5 << COLOR_RED << EOLN), &console);
    console.AppendVector3(1, 2, 3);
    console.Show(true);
    console.AutoShow(true);
    EXPECT_EQ(console.GetPendingCount(), 0);

    // Saving is back on before the thread is released, so the console thread finds it on for
    // everything it handles from here.
    log.Engine()->Save_console_to_file = 1;
    console_test_blocker::release = true;
    // Printed before the kill is posted: the console thread logs "Deleting timer" only
    // when it handles the kill, so this order is the same on every run.
    console.print("shown 2");
    console.PostKillTimer(4);
    // The console thread logs the kill by posting to its own queue, behind the first
    // sync marker: a second sync makes sure that line is written.
    log.Sync();
    // ReadLog makes the second sync itself before it reads the file. Both timer lines are yellow
    // and come from the console, not from this test.
    EXPECT_EQ(log.ReadLogBody(), "shown 1<br>\r\n"
                                 "<font color=\"#FFFF00\">Creating timer 4</font><br>\r\n"
                                 "shown 2<br>\r\n"
                                 "<font color=\"#FFFF00\">Deleting timer 4</font><br>\r\n");
    EXPECT_EQ(console.GetWindow(), nullptr) << "no window in game mode";
}

// The settings hook is still installed here but returns false, since the capture has no settings
// to hand out. Without a setting that asks for saving, no file is opened, and the sync returning
// shows that the print was handled all the same.
TEST(ConsoleTest, WithoutEngineSettingsNoFileIsWrittenButPrintingWorks)
{
    ConsoleLogCapture::Options options;
    options.engineSettings = false;
    ConsoleLogCapture log(options);
    log.Console().print("x");
    log.Sync();
    EXPECT_FALSE(log.Console().IsFileLogActive());
    EXPECT_FALSE(std::filesystem::exists(log.LogPath()));
}

TEST(ConsoleTest, SavingSwitchedOffWritesNoFile)
{
    ConsoleLogCapture::Options options;
    // Game mode with saving off would post nothing at all, so agent mode is used: it has a window,
    // where the line can be seen to arrive without a file.
    options.engineMode = ENGINE_LOCAL_AGENT;
    options.saveToFile = false;
    ConsoleLogCapture log(options);
    log.Console().print("x");
    log.Sync();
    EXPECT_FALSE(log.Console().IsFileLogActive());
    EXPECT_FALSE(std::filesystem::exists(log.LogPath()));
    ASSERT_NE(log.Console().GetWindow(), nullptr);
    EXPECT_STREQ(log.Console().GetWindow()->GetLines().GetLine(0), "x");
}

TEST(ConsoleTest, UncreatableLogFileLeavesPrintingWorking)
{
    ConsoleLogCapture::Options options = ConsoleTestEditorMode();
    options.start = false;
    ConsoleLogCapture log(options);
    // Replaces the temp folder before the start, because the log file is created while the console
    // starts.
    log.Console().SetLogFolder("/nonexistent-folder/for/the/console/");
    log.Console().Start(0);
    log.Console().print("%s", "still printed");
    log.Sync();
    EXPECT_FALSE(log.Console().IsFileLogActive());
    const CConsoleWindow* window = log.Console().GetWindow();
    ASSERT_NE(window, nullptr);
    const CConsoleLines& lines = window->GetLines();
    // The failure is reported as a red line in the window, ahead of the first printed line, and
    // there is no second report for the line printed afterwards.
    ASSERT_EQ(lines.GetCount(), 2);
    EXPECT_EQ(std::string(lines.GetLine(0)).find("Cannot create the console log"), 0u) << lines.GetLine(0);
    EXPECT_EQ(lines.GetColour(0), COLOR_RED);
    EXPECT_STREQ(lines.GetLine(1), "still printed");
}

TEST(ConsoleTest, LogFileThatCannotBeReopenedIsReportedOnceAndPrintingGoesOn)
{
    ConsoleLogCapture log(ConsoleTestEditorMode());
    log.Console().print("first");
    // The first line has to be in the file before the file is swapped for a folder; otherwise it
    // could fail as well.
    log.Sync();
    ASSERT_TRUE(log.Console().IsFileLogActive());
    // The log's name now belongs to a folder: appending to it fails.
    std::filesystem::remove(log.LogPath());
    std::filesystem::create_directory(log.LogPath());
    log.Console().print("second");
    log.Console().print("third");
    log.Sync();
    const CConsoleLines& lines = log.Console().GetWindow()->GetLines();
    // The texts are copied so that the count is asserted before single entries are looked at.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < lines.GetCount(); ++i)
        texts.push_back(lines.GetLine(i));
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "second");
    // The report follows "second", the line that could not be saved. "third" can't be saved either
    // but brings no further report, so a lost log doesn't flood the window.
    EXPECT_EQ(texts[2].find("Cannot open the console log"), 0u) << texts[2];
    EXPECT_EQ(texts[3], "third");
}

TEST(ConsoleTest, UnsafeButFastSavingKeepsTheFileOpenUntilStop)
{
    ConsoleLogCapture::Options options;
    options.unsafeButFast = true;
    ConsoleLogCapture log(options);
    for (int i = 0; i < 3; ++i)
        log.Console().print("line %d", i);
    log.Sync();
    // The file stays open between lines in this mode, so it is read after Stop. The capture's
    // destructor stops the console once more, so Stop has to accept a second call.
    log.Console().Stop();
    // Read directly, because ReadLog would first post a sync to a console that has already
    // stopped.
    const std::string body = ConsoleLogCapture::ReadFileBytes(log.LogPath());
    EXPECT_NE(body.find("line 0<br>\r\nline 1<br>\r\nline 2<br>\r\n"), std::string::npos);
}

// Covers the time when the settings group is torn down before the console. Detaching must freeze
// the choices in force, so the lines printed under changed settings and under no hook at all land
// in the same file without a gap.
TEST(ConsoleTest, DetachedConsoleKeepsLoggingWithoutTheSettingsGroup)
{
    // Game mode, saving on, the file kept open between lines.
    ConsoleLogCapture::Options options;
    options.unsafeButFast = true;
    ConsoleLogCapture log(options);
    log.Console().print("before");
    EXPECT_FALSE(log.Console().IsDetachedFromSettings());
    log.Console().DetachSettings();
    EXPECT_TRUE(log.Console().IsDetachedFromSettings());

    // The group's settings change to ones that would silence game mode, then the group
    // goes altogether: a detached console reads neither and logs as it did.
    log.Engine()->Save_console_to_file = 0;
    log.Engine()->Unsafe_but_fast_console_saving = 0;
    log.Console().print("after");
    // This sync closes the first phase: "after" is handled while the hook still hands out the
    // changed settings, and "last" only once there is no hook.
    log.Sync();
    const ConsoleSettingsHook hook = GetConsoleSettingsHook();
    SetConsoleSettingsHook(nullptr);
    log.Console().print("last");
    log.Sync();
    log.Console().Stop();
    // The capture's hook goes back once the console has stopped, so the running console never sees
    // it again after detaching.
    SetConsoleSettingsHook(hook);
    const std::string body = ConsoleLogCapture::ReadFileBytes(log.LogPath());
    EXPECT_NE(body.find("before<br>\r\nafter<br>\r\nlast<br>\r\n"), std::string::npos) << body;
}

// Streamed values collect in a pending line until EOLN turns it into a printed line and resets the
// pending colour to white. That is why "plain -7" has no font tag although the line before it was
// red. Floats and doubles are written with three decimals.
TEST(ConsoleTest, StreamStyleBuildsAPendingLine)
{
    ConsoleLogCapture log;
    CConsole& console = log.Console();
    console << COLOR_RED << "v=" << 5 << " f=" << 1.5f << " d=" << 2.25 << EOLN;
    console << "plain " << -7 << EOLN;
    console.AppendVector4(1, 2, 3, 4) << " ";
    console.AppendVector3(0.5f, -0.25f, 1) << " ";
    console.AppendShortVector3(-3, 0, 32767) << EOLN;
    // The sixteen values are written in storage order as four groups of four, so 5, 6, 7, 1 form
    // the last group.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    console.AppendMatrix(matrix) << EOLN;
    // Only the end-of-line value ends a line.
    console << "kept" << static_cast<ConsoleEndOfLine>(3);
    // The pending line is built on the console thread, so it can only be read reliably after a
    // sync.
    log.Sync();
    EXPECT_STREQ(console.GetPendingLine(), "kept");
    console << EOLN;
    const std::string long400(400, 'p');
    // The pending line holds 299 characters, two more than a printed line. The 400 letters fill
    // it, so "more" finds no room and is dropped, and EOLN still ends the line normally.
    console << COLOR_GREEN << long400.c_str() << "more" << EOLN;
    log.Sync();
    EXPECT_STREQ(console.GetPendingLine(), "");
    EXPECT_EQ(console.GetPendingColour(), COLOR_WHITE);
    EXPECT_EQ(log.ReadLogBody(), "<font color=\"#FF4040\">v=5 f=1.500 d=2.250</font><br>\r\n"
                                 "plain -7<br>\r\n"
                                 "(1.000,2.000,3.000,4.000) (0.500,-0.250,1.000) (-3,0,32767)<br>\r\n"
                                 "(1.000,0.000,0.000,0.000)(0.000,1.000,0.000,0.000)(0.000,0.000,1.000,0.000)"
                                 "(5.000,6.000,7.000,1.000)<br>\r\n"
                                 "kept<br>\r\n"
                                 "<font color=\"#00FF00\">" +
                                     std::string(299, 'p') + "</font><br>\r\n");
}

TEST(ConsoleTest, ProgressIsKeptAsAWholePercent)
{
    struct Case
    {
        const char* name;
        int32_t done;
        int32_t total;
        float percent; // used when total is -1000
        int32_t expected;
    };
    // Results are cut to whole numbers, not rounded: 1 of 3 gives 33 and 42.9 gives 42. They are
    // held within 0 to 100, and a total of zero or less counts as finished. The "huge" case needs
    // more than 32 bits, since 2000000000 * 100 doesn't fit; 95.2 becomes 95.
    const Case cases[] = {
        {"3 of 4", 3, 4, 0, 75},
        {"5 of 2", 5, 2, 0, 100},
        {"1 of 3", 1, 3, 0, 33},
        {"0 of 0", 0, 0, 0, 100},
        {"3 of -4", 3, -4, 0, 100},
        {"-1 of 4", -1, 4, 0, 0},
        {"huge", 2000000000, 2100000000, 0, 95},
        {"150.5 percent", 0, -1000, 150.5f, 100},
        {"42.9 percent", 0, -1000, 42.9f, 42},
        {"-5 percent", 0, -1000, -5.0f, 0},
    };
    ConsoleLogCapture log(ConsoleTestEditorMode());
    CConsole& console = log.Console();
    console.BeginProgress("Loading");
    log.Sync();
    const CConsoleWindow* window = console.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsProgressShown());
    EXPECT_STREQ(window->GetProgressTitle(), "Loading");
    // A new progress starts at 0, so the first case can't pass on a leftover value.
    EXPECT_EQ(window->GetProgressPercent(), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The marker total picks the overload: -1000 calls the one that takes a percentage, any
        // other total the one that takes done and total.
        if (c.total == -1000)
            console.ShowProgress(c.percent);
        else
            console.ShowProgress(c.done, c.total);
        // The percentage is stored by the console thread, so each step waits for it before
        // looking.
        log.Sync();
        EXPECT_EQ(window->GetProgressPercent(), c.expected);
    }
    console.EndProgress();
    log.Sync();
    EXPECT_FALSE(window->IsProgressShown());
}

// The progress panel adds 32 pixels to the window's height of 40 and takes them away again. Growth
// and shrinking must happen once per shown panel, not once per call, or the height would drift.
TEST(ConsoleTest, ProgressPanelGrowsAndShrinksTheWindow)
{
    ConsoleLogCapture log(ConsoleTestEditorMode());
    CConsole& console = log.Console();
    log.Sync();
    platform::ToolWindow* window = console.GetWindow()->GetToolWindow();
    ASSERT_NE(window, nullptr);
    platform::WindowRect rect;
    ASSERT_TRUE(platform::GetToolWindowRect(window, rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 40);
    // The window exists from the start of the console but stays hidden until something shows it.
    EXPECT_FALSE(platform::IsToolWindowVisible(window));

    console.BeginProgress("a");
    console.BeginProgress("b"); // already shown: no second growth
    log.Sync();
    ASSERT_TRUE(platform::GetToolWindowRect(window, rect));
    EXPECT_EQ(rect.bottom - rect.top, 72);
    // The second BeginProgress still replaces the title, although the size stays at 72.
    EXPECT_STREQ(console.GetWindow()->GetProgressTitle(), "b");
    console.EndProgress();
    // The panel is already gone, so this call must not shrink the window again; 40 - 32 would
    // leave 8.
    console.EndProgress();
    log.Sync();
    ASSERT_TRUE(platform::GetToolWindowRect(window, rect));
    EXPECT_EQ(rect.bottom - rect.top, 40);
}

TEST(ConsoleTest, ShowAndAutoShowFollowTheModes)
{
    {
        // Each mode gets its own scope, so one capture has stopped its console and put the engine
        // mode back before the next one begins.
        ConsoleLogCapture log(ConsoleTestEditorMode());
        CConsole& console = log.Console();
        log.Sync();
        platform::ToolWindow* window = console.GetWindow()->GetToolWindow();
        ASSERT_NE(window, nullptr);
        console.Show(true);
        log.Sync();
        EXPECT_TRUE(platform::IsToolWindowVisible(window));
        console.Show(false);
        // The window is hidden when the automatic showing begins, and this is the state that
        // AutoShow(false) has to bring back.
        console.AutoShow(true);
        log.Sync();
        EXPECT_TRUE(platform::IsToolWindowVisible(window));
        // A repeated AutoShow(true) must not remember the visible state it finds now; if it did,
        // the AutoShow(false) after it would leave the window open.
        console.AutoShow(true);
        console.AutoShow(false);
        log.Sync();
        EXPECT_FALSE(platform::IsToolWindowVisible(window)) << "the remembered hidden state comes back";

        // With the setting off, the request to show is ignored and the window stays hidden from
        // the step before.
        log.Engine()->Show_console_automatically = 0;
        console.AutoShow(true);
        log.Sync();
        EXPECT_FALSE(platform::IsToolWindowVisible(window));
    }
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_AGENT;
        ConsoleLogCapture log(options);
        CConsole& console = log.Console();
        log.Sync();
        platform::ToolWindow* window = console.GetWindow()->GetToolWindow();
        ASSERT_NE(window, nullptr);
        // Agent mode has a window but doesn't show it by itself; only the explicit Show(true)
        // further down opens it.
        console.AutoShow(true);
        log.Sync();
        EXPECT_FALSE(platform::IsToolWindowVisible(window)) << "no automatic showing in agent mode";
        console.Show(true);
        log.Sync();
        EXPECT_TRUE(platform::IsToolWindowVisible(window));
    }
    {
        ConsoleLogCapture log;
        // Game mode has no window, so both calls must do nothing.
        log.Console().Show(true);
        log.Console().AutoShow(true);
        EXPECT_FALSE(log.Console().IsVisible());
        EXPECT_EQ(log.Console().GetWindow(), nullptr);
    }
}

// The place is stored as fractions of the screen, so it carries over to another resolution: on a
// screen 1000 pixels wide, a left edge of 100 becomes 0.1 and a width of 300 becomes 0.3. The
// value -1 stands for a window that was never placed.
TEST(ConsoleTest, PlacedWindowWritesItsPlaceBackIntoTheSettings)
{
    ConsoleLogCapture log(ConsoleTestEditorMode());
    CConsole& console = log.Console();
    log.Sync();
    // Before placing, moves are not written back.
    EXPECT_FALSE(console.IsPlaced());
    EXPECT_EQ(log.Engine()->Console_X_coordinate, -1.0f);

    int screenWidth = 0;
    int screenHeight = 0;
    // The screen size turns the pixel values of this test into the expected fractions, whatever
    // display the test runs on.
    ASSERT_TRUE(platform::GetScreenSize(screenWidth, screenHeight));
    console.SetWindowRect(100, 50, 300, 200);
    log.Sync();
    EXPECT_TRUE(console.IsPlaced());
    platform::WindowRect rect;
    ASSERT_TRUE(platform::GetToolWindowRect(console.GetWindow()->GetToolWindow(), rect));
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 200);
    // The console thread keeps the place to itself: the group is written on the thread
    // that owns it, before the settings are written out.
    EXPECT_EQ(log.Engine()->Console_X_coordinate, -1.0f);
    EXPECT_EQ(log.Engine()->Console_width, -1.0f);
    // Copies the place kept by the console into the settings, on the thread that calls it.
    console.StoreWindowPlace();
    EXPECT_FLOAT_EQ(log.Engine()->Console_X_coordinate, 100.0f / float(screenWidth));
    EXPECT_FLOAT_EQ(log.Engine()->Console_Y_coordinate, 50.0f / float(screenHeight));
    EXPECT_FLOAT_EQ(log.Engine()->Console_width, 300.0f / float(screenWidth));
    EXPECT_FLOAT_EQ(log.Engine()->Console_height, 200.0f / float(screenHeight));

    // Once the console let go of the group, it writes nothing into it.
    console.SetWindowRect(10, 20, 300, 200);
    log.Sync();
    console.DetachSettings();
    console.StoreWindowPlace();
    // The value of the first store is still there; a write after detaching would have left 10 /
    // screenWidth.
    EXPECT_FLOAT_EQ(log.Engine()->Console_X_coordinate, 100.0f / float(screenWidth));
}

// The window gets the same splitting, the same dropping of empty pieces and the same state prefix
// as the file, but no HTML. The colour is kept beside the text instead of as markup, and streamed
// lines take the prefix too.
TEST(ConsoleTest, WindowLinesAreComposedLikeTheFile)
{
    ConsoleLogCapture log(ConsoleTestEditorMode());
    CConsole& console = log.Console();
    console.PushStateString("load");
    console.print(COLOR_ORANGE, "a\n\nb");
    console << "c" << EOLN;
    log.Sync();
    const CConsoleLines& lines = console.GetWindow()->GetLines();
    ASSERT_EQ(lines.GetCount(), 3);
    EXPECT_STREQ(lines.GetLine(0), "(load) a");
    EXPECT_STREQ(lines.GetLine(1), "(load) b");
    EXPECT_STREQ(lines.GetLine(2), "(load) c");
    EXPECT_EQ(lines.GetColour(0), COLOR_ORANGE);
    EXPECT_EQ(lines.GetColour(2), COLOR_WHITE);
    platform::ScrollBarInfo info;
    ASSERT_TRUE(platform::GetToolWindowScrollInfo(console.GetWindow()->GetToolWindow(), info));
    EXPECT_EQ(info.minimum, 0);
    // The scroll range runs to the number of lines, so it grows with each line added.
    EXPECT_EQ(info.maximum, 3);
}

// Looks at the console window's canvas on the console thread, which owns it.
struct ConsoleCanvasProbe
{
    platform::ToolWindow* window = nullptr;
    int width = 0;
    int height = 0;
    bool redInFirstRow = false;
    platform::CanvasColour corner = 0;
    // Set last by the console thread and polled by the test. Being atomic, it also makes the plain
    // fields written before it visible to the test.
    std::atomic<bool> done{false};

    // Runs as a message procedure on the console thread. The probe's address travels in lParam, so
    // the probe has to stay alive until done is set.
    static intptr_t Look(platform::PlatformWindow*, uint32_t, uintptr_t, intptr_t lParam)
    {
        auto* probe = reinterpret_cast<ConsoleCanvasProbe*>(lParam);
        const platform::SoftwareCanvas* canvas = platform::GetToolWindowCanvas(probe->window);
        if (canvas != nullptr)
        {
            probe->width = canvas->GetWidth();
            probe->height = canvas->GetHeight();
            // A text line is 16 pixels high, so this region covers the start of the first line.
            // One pixel of the exact red is enough, which keeps the test independent of letter
            // shapes.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 60; ++x)
                    probe->redInFirstRow |=
                        canvas->GetPixel(x, y) == platform::MakeCanvasColour(0xFF, 0x40, 0x40);
            // The bottom right pixel is far from the single printed line, so it shows whether the
            // rest of the window was filled.
            probe->corner = canvas->GetPixel(probe->width - 1, probe->height - 1);
        }
        probe->done = true;
        return 0;
    }
};

TEST(ConsoleTest, PrintedLinesAreDrawnIntoTheShownWindow)
{
    ConsoleLogCapture log(ConsoleTestEditorMode());
    CConsole& console = log.Console();
    // The window is made by the console thread, so it is waited for before it is used.
    log.Sync();
    console.Show(true);
    console.print(COLOR_RED, "MMMM");
    log.Sync();

    ConsoleCanvasProbe probe;
    probe.window = console.GetWindow()->GetToolWindow();
    ASSERT_NE(probe.window, nullptr);
    platform::ThreadMessage look;
    // The message carries its own procedure, so it is handled on the console thread without the
    // window having to know about it.
    look.proc = &ConsoleCanvasProbe::Look;
    look.message = platform::MSG_USER;
    look.lParam = reinterpret_cast<intptr_t>(&probe);
    ASSERT_TRUE(platform::PostThreadMessage(console.GetThreadId(), look));
    ASSERT_TRUE(ConsoleTestEventually([&] { return probe.done.load(); }));
    // The canvas covers only the area left of the scroll bar, so it is narrower than the window's
    // 400 pixels.
    EXPECT_EQ(probe.width, 400 - platform::kToolWindowScrollBarWidth);
    EXPECT_TRUE(probe.redInFirstRow);
    EXPECT_EQ(probe.corner, CConsoleWindow::kBackground);
}

namespace consoletest
{

// The counter the panel hook of the timing test hands out, for the "ConsolePrint" panel only.
CPerfCounter* gPrintCounter = nullptr;
// The last panel the console asked for. It starts at -1, which is no panel, so the check in the
// timing test fails if the hook was never called.
int gAskedPanel = -1;

// Other panels get no counter, so time measured for them can't end up in the "ConsolePrint"
// figure.
CPerfCounter* PrintCounterOfPanel(int panel)
{
    gAskedPanel = panel;
    return panel == FindStatisticsPanel("ConsolePrint") ? gPrintCounter : nullptr;
}

// Puts the panel counter hook back as the test found it.
class PanelCounterHookScope
{
public:
    // The old hook is read in the initialiser, before the body replaces it; the other way round
    // the scope would save its own hook.
    explicit PanelCounterHookScope(ConsolePanelCounterHook hook) : m_saved(GetConsolePanelCounterHook())
    {
        SetConsolePanelCounterHook(hook);
    }
    ~PanelCounterHookScope() { SetConsolePanelCounterHook(m_saved); }
    // A copy would put the old hook back a second time, perhaps over one that was installed in
    // between.
    PanelCounterHookScope(const PanelCounterHookScope&) = delete;
    PanelCounterHookScope& operator=(const PanelCounterHookScope&) = delete;

private:
    ConsolePanelCounterHook m_saved;
};

} // namespace consoletest

TEST(ConsoleTest, PrintingIsTimedOnTheGameThreadOnly)
{
    const int panel = FindStatisticsPanel("ConsolePrint");
    ASSERT_GE(panel, 0);
    CPerfCounter timer;
    consoletest::gPrintCounter = &timer;
    // Declared before the capture, so it is destroyed after it: the hook stays in place until this
    // console has stopped.
    consoletest::PanelCounterHookScope hook(&consoletest::PrintCounterOfPanel);
    CPerfCounter* counter = &timer;
    counter->SetEnabled(true);
    ConsoleLogCapture log;
    // TakeSeconds returns the time gathered so far and resets it. This call throws away what was
    // gathered during the start.
    counter->TakeSeconds();

    std::thread other(
        [&]
        {
            for (int i = 0; i < 200; ++i)
                log.Console().print("from another thread %d", i);
        });
    // After the join all 200 prints have returned, so a total of exactly 0 means that none of them
    // was timed.
    other.join();
    EXPECT_EQ(counter->TakeSeconds(), 0.0);

    // The same number of prints from this thread must add time, which shows that the thread makes
    // the difference and not the amount of work.
    for (int i = 0; i < 200; ++i)
        log.Console().print("from the game thread %d", i);
    EXPECT_GT(counter->TakeSeconds(), 0.0);

    EXPECT_EQ(consoletest::gAskedPanel, panel);

    // With the id set to 0, this thread no longer counts as the game thread, so its next print
    // adds nothing.
    log.Console().SetGameThreadId(0);
    log.Console().print("untimed");
    EXPECT_EQ(counter->TakeSeconds(), 0.0);
    counter->SetEnabled(false);
    // The console still runs until the end of the test; from here on the hook hands it no counter.
    consoletest::gPrintCounter = nullptr;
}

TEST(ConsoleTest, WithoutHooksPrintingWorksUntimedAndWithoutSettings)
{
    // No layer above the console installed anything: no settings group, no game counters.
    const ConsoleSettingsHook savedSettings = GetConsoleSettingsHook();
    consoletest::PanelCounterHookScope noCounter(nullptr);
    ConsoleLogCapture::Options options;
    // This makes the capture's hook return false; inside the scope the hook is then removed
    // altogether, so the console meets both forms of missing settings.
    options.engineSettings = false;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    {
        ConsoleLogCapture log(options);
        SetConsoleSettingsHook(nullptr);
        for (int i = 0; i < 50; ++i)
            log.Console().print("line %d", i);
        log.Console().AutoShow(true);
        // Called directly, as if the window had been moved and sized. These paths touch the stored
        // place and have to cope with no settings to look at.
        log.Console().OnWindowMoved(10, 10);
        log.Console().OnWindowSized(100, 100);
        log.Console().DetachSettings();
        log.Console().print("after detaching");
        log.Sync();
        EXPECT_FALSE(std::filesystem::exists(log.LogPath()));
    }
    // Checked after the scope has ended: the capture must put the earlier hook back even though
    // the test replaced its hook with none.
    EXPECT_EQ(GetConsoleSettingsHook(), savedSettings);
}

// The line store and drawing of a window record on its own, without a thread.
class ConsoleWindowTest : public testing::Test
{
protected:
    // Declared before the window, which takes a reference to it when it is constructed. The
    // console is never started, so the tests work on the line store from their own thread alone.
    CConsole console;
    CConsoleWindow window{console};
};

TEST_F(ConsoleWindowTest, ThousandLinesAreHeldAndTheNextDropsTheOldestTwenty)
{
    CConsoleLines& lines = window.GetLines();
    // Colours cycle through 0 to 7 and each text holds its number, so every surviving line can be
    // identified after the drop.
    for (int i = 0; i < 1000; ++i)
        lines.AddLine(i % 8, ("line " + std::to_string(i)).c_str());
    ASSERT_EQ(lines.GetCount(), 1000);
    EXPECT_STREQ(lines.GetLine(0), "line 0");
    lines.SetFirstVisible(10);
    lines.RequestJump(500);

    // The full store drops 20 lines before it takes the new one, which leaves 1000 - 20 + 1 = 981.
    lines.AddLine(COLOR_RED, "line 1000");
    ASSERT_EQ(lines.GetCount(), 981);
    EXPECT_STREQ(lines.GetLine(0), "line 20");
    EXPECT_STREQ(lines.GetLine(980), "line 1000");
    EXPECT_EQ(lines.GetFirstVisible(), 0) << "moved down by 20, not below 0";
    EXPECT_FALSE(lines.IsJumpPending()) << "dropping clears the jump";
    EXPECT_EQ(lines.GetOffset(0), 0);
    for (int32_t i = 1; i < lines.GetCount(); ++i)
    {
        ASSERT_EQ(lines.GetOffset(i),
                  lines.GetOffset(i - 1) + int32_t(std::strlen(lines.GetLine(i - 1))) + 1);
        ASSERT_EQ(std::string(lines.GetLine(i)), "line " + std::to_string(i + 20));
        if (i < 980)
        {
            ASSERT_EQ(lines.GetColour(i), (i + 20) % 8);
        }
    }
    EXPECT_EQ(lines.GetColour(980), COLOR_RED);

    // Far enough down that the next drop can move the view by the full 20: 900 becomes 880, and
    // the same lines stay in sight.
    lines.SetFirstVisible(900);
    // Nineteen lines bring 981 back to 1000 without a drop; the single line after them causes the
    // next one.
    for (int i = 1001; i < 1020; ++i)
        lines.AddLine(0, "x");
    EXPECT_EQ(lines.GetCount(), 1000);
    lines.AddLine(0, "y");
    EXPECT_EQ(lines.GetFirstVisible(), 880);
}

TEST_F(ConsoleWindowTest, StoreHoldsAThousandLinesOfTheLongestComposedLength)
{
    CConsoleLines& lines = window.GetLines();
    // The longest composed line: eight state strings of 255, seven ", " separators, three
    // characters for the parentheses and the space, and 299 of text, 2356 in all.
    const std::string longest(8 * 255 + 7 * 2 + 3 + 299, 'L');
    for (int i = 0; i < 1500; ++i)
        lines.AddLine(0, longest.c_str());
    // The 500 lines beyond the first thousand cause 25 drops of 20, so the count is back at 1000
    // after the last line.
    EXPECT_EQ(lines.GetCount(), 1000 - 20 + 500 - 480);
    EXPECT_EQ(std::string(lines.GetLine(lines.GetCount() - 1)), longest);
}

TEST_F(ConsoleWindowTest, DrawingFillsLinesAndSetsTheJumpWhenTheViewIsFull)
{
    // At 16 pixels a line, the four lines end at 64, which leaves plain background below them for
    // the checks.
    platform::SoftwareCanvas canvas(200, 100);
    CConsoleLines& lines = window.GetLines();
    for (int i = 0; i < 4; ++i)
        lines.AddLine(i == 1 ? COLOR_RED : COLOR_WHITE, "MMMM");
    window.Paint(canvas);
    EXPECT_FALSE(lines.IsJumpPending());
    // Background below the lines and right of the text.
    EXPECT_EQ(canvas.GetPixel(5, 90), CConsoleWindow::kBackground);
    EXPECT_EQ(canvas.GetPixel(190, 20), CConsoleWindow::kBackground);
    // Line 1 is red text on the background, line 0 white.
    const auto rowHas = [&](int top, platform::CanvasColour colour)
    {
        for (int y = top; y < top + 16; ++y)
            for (int x = 0; x < 60; ++x)
                if (canvas.GetPixel(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(rowHas(0, platform::MakeCanvasColour(0xFF, 0xFF, 0xFF)));
    EXPECT_FALSE(rowHas(0, platform::MakeCanvasColour(0xFF, 0x40, 0x40)));
    EXPECT_TRUE(rowHas(16, platform::MakeCanvasColour(0xFF, 0x40, 0x40)));

    // Six lines fit in 100 pixels; the seventh would reach the bottom.
    for (int i = 4; i < 10; ++i)
        lines.AddLine(COLOR_WHITE, "MMMM");
    window.Paint(canvas);
    ASSERT_TRUE(lines.IsJumpPending());
    // Painting notices that the lines no longer fit and asks for a jump that leaves the last three
    // on top: 10 - 3 = 7.
    EXPECT_EQ(lines.GetJumpTarget(), 10 - 3);
    EXPECT_TRUE(rowHas(80, platform::MakeCanvasColour(0xFF, 0xFF, 0xFF)));
    // Six lines cover rows 0 to 95; the four rows left over must stay background instead of
    // showing the top of another line.
    for (int y = 96; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(canvas.GetPixel(x, y), CConsoleWindow::kBackground)
                << "no seventh line at " << x << "," << y;
    // The pending jump is carried out by the next added line, not by the painting that asked for
    // it.
    lines.AddLine(COLOR_WHITE, "new");
    EXPECT_FALSE(lines.IsJumpPending());
    EXPECT_EQ(lines.GetFirstVisible(), 7);
}

TEST_F(ConsoleWindowTest, ProgressPanelDrawsTitleAndBar)
{
    platform::SoftwareCanvas canvas(300, 100);
    window.BeginProgress("Title");
    window.SetProgressPercent(50);
    for (int i = 0; i < 10; ++i)
        window.GetLines().AddLine(COLOR_WHITE, "MMMM");
    window.Paint(canvas);
    // The line area is 68 pixels high now: four lines, then the jump.
    EXPECT_TRUE(window.GetLines().IsJumpPending());

    // The panel takes the lowest 32 rows, so the band starts at row 68.
    const int bandTop = 100 - 32;
    EXPECT_EQ(canvas.GetPixel(0, bandTop), platform::kEdgeLight) << "raised edge";
    EXPECT_EQ(canvas.GetPixel(1, bandTop + 1), platform::kEdgeHighlight);
    EXPECT_EQ(canvas.GetPixel(299, 99), platform::kEdgeDarkShadow);
    // The title is measured on the same canvas, so the bar's expected place follows the font
    // instead of relying on a fixed width.
    const platform::TextSize title = canvas.TextExtent("Title");
    const int barLeft = 4 + title.width + 8;
    const int barRight = 300 - 12;
    const int insideLeft = barLeft + 2;
    const int insideRight = barRight - 2;
    const int middleY = bandTop + 16;
    // A title 40 pixels wide, for example, gives an inside from 54 to 286; half of those 232
    // pixels is 116, so blue ends at 169 and grey begins at 170.
    const int filled = (insideRight - insideLeft) * 50 / 100;
    EXPECT_EQ(canvas.GetPixel(barLeft, bandTop + 6), platform::kEdgeShadow) << "sunken bar";
    EXPECT_EQ(canvas.GetPixel(insideLeft, middleY), CConsoleWindow::kProgressBlue);
    EXPECT_EQ(canvas.GetPixel(insideLeft + filled - 1, middleY), CConsoleWindow::kProgressBlue);
    EXPECT_EQ(canvas.GetPixel(insideLeft + filled, middleY), CConsoleWindow::kPanelGrey);
    EXPECT_EQ(canvas.GetPixel(insideRight - 1, middleY), CConsoleWindow::kPanelGrey);
    EXPECT_EQ(canvas.GetPixel(barRight + 4, middleY), CConsoleWindow::kPanelGrey);
    // The title is black on grey, left of the bar.
    bool black = false;
    // The loops stop at the first pixel in the text colour; one is enough to show that the title
    // was drawn.
    for (int y = bandTop + 2; y < 98 && !black; ++y)
        for (int x = 4; x < 4 + title.width && !black; ++x)
            black = canvas.GetPixel(x, y) == CConsoleWindow::kPanelText;
    EXPECT_TRUE(black);
    // Above the panel the lines' background ends exactly at the band.
    EXPECT_EQ(canvas.GetPixel(250, bandTop - 1), CConsoleWindow::kBackground);
}

TEST_F(ConsoleWindowTest, ScrollRequestsAndTheWheelMoveTheView)
{
    CConsoleLines& lines = window.GetLines();
    for (int i = 0; i < 10; ++i)
        lines.AddLine(0, "x");
    struct Step
    {
        const char* name;
        bool wheel;
        uintptr_t request;
        int value;
        int expected;
    };
    // Each step starts from where the one before it ended, so the order matters. A wheel notch is
    // 120 units and moves one line, upwards when positive; smaller amounts move nothing. The view
    // stays between 0 and 10, the number of lines, and the value is used only by the thumb track
    // among the scroll requests.
    const Step steps[] = {
        {"line up at 0 stays", false, platform::SCROLL_LINEUP, 0, 0},
        {"line down", false, platform::SCROLL_LINEDOWN, 0, 1},
        {"thumb track", false, platform::SCROLL_THUMBTRACK, 8, 8},
        {"line up", false, platform::SCROLL_LINEUP, 0, 7},
        {"page down does nothing", false, platform::SCROLL_PAGEDOWN, 0, 7},
        {"wheel up two notches", true, 0, 2 * 120, 5},
        {"wheel up far stays at 0", true, 0, 9 * 120, 0},
        {"wheel up at 0 stays", true, 0, 120, 0},
        {"wheel down three", true, 0, -3 * 120, 3},
        {"part of a notch does nothing", true, 0, -119, 3},
        {"wheel down past the end stops at the maximum", true, 0, -50 * 120, 10},
        {"line down at the maximum stays", false, platform::SCROLL_LINEDOWN, 0, 10},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.wheel)
            window.OnWheel(step.value);
        else
            window.OnScroll(step.request, step.value);
        EXPECT_EQ(lines.GetFirstVisible(), step.expected);
    }
}

namespace console_observer_test
{
// Filled by the observer and kept between runs, so the test clears it before it installs the
// observer.
std::vector<std::pair<int32_t, std::string>> seen;
void Observe(int32_t colour, const char* line)
{
    seen.emplace_back(colour, line);
}
} // namespace console_observer_test

// The observer is called within print itself, on the printing thread. It therefore sees lines that
// quiet game mode never posts, and it can be removed right after the last print without a sync.
TEST(ConsoleTest, TheLineObserverSeesEveryLineAlsoWhenTheLogIsQuiet)
{
    ConsoleLogCapture log;
    CConsole& console = log.Console();
    console_observer_test::seen.clear();
    SetConsoleLineObserver(&console_observer_test::Observe);
    log.Engine()->Save_console_to_file = 0;
    // The carriage return before the line end is dropped along with it, so the observer gets
    // "first" without a trailing character.
    console.print(COLOR_RED, "first\r\nsecond\n");
    console.print("%d", 7);
    log.Engine()->Save_console_to_file = 1;
    // The observer receives the line after the cut, so only kMaxPrintedLine of the 400 characters
    // arrive.
    console.print(std::string(400, 'x').c_str());
    SetConsoleLineObserver(nullptr);
    console.print("unseen");
    log.Sync();
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {COLOR_RED, "first"}, {COLOR_RED, "second"}, {COLOR_WHITE, "7"},
        {COLOR_WHITE, std::string(CConsole::kMaxPrintedLine, 'x')}};
    EXPECT_EQ(console_observer_test::seen, expected);
    EXPECT_EQ(log.ReadLogBody().find("first"), std::string::npos) << "the quiet log kept nothing of it";
}
