// Question boxes without a display: logged, answered at once with the set's dismissal
// answer, and an unknown style falls back to OK alone.
#include "platform/MessageBox.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <string>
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
