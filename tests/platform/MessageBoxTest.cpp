// Question boxes without a display: logged, answered at once with the set's dismissal
// answer, and an unknown style falls back to OK alone; termination signals close an open
// box; long lines wrap to the box's width.
#include "platform/MessageBox.h"

#include "platform/Log.h"

#include "NeverAnsweredBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace messageboxtest
{
std::vector<std::string> gLogLines;

void RecordLogLine(const char* line)
{
    gLogLines.emplace_back(line);
}
} // namespace messageboxtest

TEST(MessageBoxTest, HeadlessQuestionsAreLoggedAndDismissed)
{
    struct Case
    {
        int style;
        int answer;
    };
    const Case cases[] = {
        {platform::MESSAGEBOX_OK, platform::MESSAGEBOX_ANSWER_OK},
        {platform::MESSAGEBOX_OKCANCEL, platform::MESSAGEBOX_ANSWER_CANCEL},
        {platform::MESSAGEBOX_RETRYCANCEL, platform::MESSAGEBOX_ANSWER_CANCEL},
        {platform::MESSAGEBOX_YESNO, platform::MESSAGEBOX_ANSWER_NO},
        {platform::MESSAGEBOX_YESNOCANCEL, platform::MESSAGEBOX_ANSWER_CANCEL},
        {2, platform::MESSAGEBOX_ANSWER_OK},
        {-1, platform::MESSAGEBOX_ANSWER_OK},
    };
    platform::SetLogSink(messageboxtest::RecordLogLine);
    for (const Case& c : cases)
    {
        messageboxtest::gLogLines.clear();
        EXPECT_EQ(platform::AskMessageBox("Title", "Question?", c.style), c.answer) << c.style;
        ASSERT_FALSE(messageboxtest::gLogLines.empty());
        EXPECT_EQ(messageboxtest::gLogLines.front(), "Title: Question?");
    }
    messageboxtest::gLogLines.clear();
    platform::AskMessageBox(nullptr, nullptr, 77);
    platform::SetLogSink(nullptr);
    const std::vector<std::string> expected = {": ", "Unknown message box style 77; showing OK alone.",
                                               "No display for the message box; answering 1."};
    EXPECT_EQ(messageboxtest::gLogLines, expected);
}

TEST(MessageBoxTest, ResponderAnswersInsteadOfTheBox)
{
    const platform::MessageBoxResponder previous =
        platform::SetMessageBoxResponder([](const char*, const char*, int style) { return 100 + style; });
    EXPECT_EQ(platform::AskMessageBox("t", "x", platform::MESSAGEBOX_YESNOCANCEL), 103);
    EXPECT_EQ(platform::AskMessageBox("t", "x", 9), 100);
    platform::SetMessageBoxResponder(previous);
}

namespace messageboxtest
{
std::atomic<int> gPreviousHandlerCalls{0};

int ShowBoxAnsweringYes(const char*, const char*, int)
{
    return platform::MESSAGEBOX_ANSWER_YES;
}

extern "C" void CountPreviousHandlerCall(int)
{
    ++gPreviousHandlerCalls;
}
} // namespace messageboxtest

// SIGTERM and SIGINT close an open box, which answers as if dismissed, and then reach the
// handler installed before it (the window system's, which ends the game); a box answered
// without a signal passes its answer on and leaves that handler alone.
TEST(MessageBoxTest, TerminationSignalsCloseAnOpenBoxAndReachThePreviousHandler)
{
    struct Case
    {
        int signal; // 0: none
        platform::MessageBoxShower shower;
        int answer;
        int previousCalls;
    };
    const Case cases[] = {
        {SIGTERM, never_answered_box::Show, platform::MESSAGEBOX_ANSWER_NO, 1},
        {SIGINT, never_answered_box::Show, platform::MESSAGEBOX_ANSWER_NO, 1},
        {0, messageboxtest::ShowBoxAnsweringYes, platform::MESSAGEBOX_ANSWER_YES, 0},
    };
    for (const Case& c : cases)
    {
        struct sigaction counting = {};
        counting.sa_handler = messageboxtest::CountPreviousHandlerCall;
        sigemptyset(&counting.sa_mask);
        struct sigaction savedTerm = {};
        struct sigaction savedInt = {};
        sigaction(SIGTERM, &counting, &savedTerm);
        sigaction(SIGINT, &counting, &savedInt);
        messageboxtest::gPreviousHandlerCalls = 0;
        messageboxtest::gLogLines.clear();
        platform::SetLogSink(messageboxtest::RecordLogLine);
        const platform::MessageBoxShower previous = platform::SetMessageBoxShower(c.shower);
        std::thread sender = never_answered_box::SignalWhenOpen(c.signal);
        const int answer = platform::AskMessageBox("Question", "Go on?", platform::MESSAGEBOX_YESNO);
        sender.join();

        platform::SetMessageBoxShower(previous);
        platform::SetLogSink(nullptr);
        sigaction(SIGTERM, &savedTerm, nullptr);
        sigaction(SIGINT, &savedInt, nullptr);
        EXPECT_FALSE(never_answered_box::gClosedByTheTest) << "the box stayed open after signal " << c.signal;
        EXPECT_EQ(answer, c.answer) << c.signal;
        EXPECT_EQ(messageboxtest::gPreviousHandlerCalls, c.previousCalls) << c.signal;
        const bool closedLine = std::find(messageboxtest::gLogLines.begin(), messageboxtest::gLogLines.end(),
                                          "The message box closes: the program was asked to end") !=
                                messageboxtest::gLogLines.end();
        EXPECT_EQ(closedLine, c.signal != 0) << c.signal;
    }
}

TEST(MessageBoxTest, LongLinesWrapToTheBoxWidth)
{
    struct Case
    {
        const char* text;
        size_t columns;
        const char* wrapped;
    };
    const Case cases[] = {
        {"short enough", 20, "short enough"},
        {"", 20, ""},
        {"the quick brown fox jumps", 10, "the quick\nbrown fox\njumps"},
        // A blank right after the width, and blanks where lines break, are dropped.
        {"0123456789 abc", 10, "0123456789\nabc"},
        {"one   two", 5, "one\ntwo"},
        {"0123456789   ", 10, "0123456789"},
        // Breaks already in the text stay; each line wraps on its own.
        {"first line\nsecond line here", 8, "first\nline\nsecond\nline\nhere"},
        // A long path breaks after a separator, a word without one at the width.
        {"see /a/bb/ccc/dddd/file.zip", 12, "see\n/a/bb/ccc/\ndddd/\nfile.zip"},
        {"abcdefghijklmnop", 5, "abcde\nfghij\nklmno\np"},
        // Characters, not bytes: "é" is two bytes of UTF-8.
        {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9", 3, "\xc3\xa9\xc3\xa9\xc3\xa9\n\xc3\xa9\xc3\xa9"},
        {"no wrapping at all", 0, "no wrapping at all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WrapMessageText(c.text, c.columns), c.wrapped) << c.text;

    // The reason of a game started from the wrong folder: one line wider than any screen,
    // shown in lines no wider than the box.
    const std::string reason =
        "Cannot start game: the game's data cannot be read: ./globals.zip is missing or "
        "damaged; start it from the folder that holds globals.zip";
    const std::string shown = platform::WrapMessageText(reason);
    size_t start = 0;
    size_t lines = 0;
    for (size_t end = shown.find('\n'); start <= shown.size(); end = shown.find('\n', start))
    {
        const size_t length = (end == std::string::npos ? shown.size() : end) - start;
        EXPECT_LE(length, platform::kMessageBoxColumns) << shown;
        ++lines;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    EXPECT_GE(lines, 2u) << shown;
}
