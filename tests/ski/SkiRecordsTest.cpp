// The computer players' result records read from the six record files.
#include "ski/SkiDataFixture.h"

#include <gtest/gtest.h>

using SkiRecordsTest = SkiDataTest;

TEST_F(SkiRecordsTest, RecordFilesSetTheirFieldsPerComputerPlayer)
{
    WriteFileBytes(Scenes("comPlayers2.list"),
                   TextPlayer("A", "a") + TextPlayer("B", "b") + TextPlayer("C", "c"));
    WriteFileBytes(Scenes("recWins.list"), "4 2\r\n");
    WriteFileBytes(Scenes("recPodiums.list"), "1 1\n9 1\n");
    WriteFileBytes(Scenes("recRows.list"), "3.7 8 2");
    WriteFileBytes(Scenes("recLongest.list"), "12.5 3 4 1\r\n");
    WriteFileBytes(Scenes("recHighest.list"), "0x10 -1 2 3\r\n");
    Run("c = SkiDataContainer:instance() c:LoadRecords()");
    console.TakeLines();

    EXPECT_EQ(Eval("c:GetWinsRecord(2)"), "4");
    EXPECT_EQ(Eval("c:GetWinsRecord(1)"), "0");
    // A later record for the same id overwrites the earlier one.
    EXPECT_EQ(Eval("c:GetPodiumsRecord(1)"), "9");
    // The last byte of a file belongs to its last token; 3.7 as an integer is 3.
    EXPECT_EQ(Eval("table.concat({c:GetRowRecord(2)}, ' ')"), "3 8");
    EXPECT_EQ(Eval("table.concat({c:GetLongestRecord(1)}, ' ')"), "12.5 3 4");
    // "0x10" as a float stops at the "x".
    EXPECT_EQ(Eval("table.concat({c:GetHighestRecord(3)}, ' ')"), "0 -1 2");
    // Named in no file: the defaults.
    EXPECT_EQ(Eval("table.concat({c:GetRowRecord(3)}, ' ')"), "0 5");
    EXPECT_EQ(Eval("table.concat({c:GetSeasonRecord(3)}, ' ')"), "0 5");
    EXPECT_EQ(Eval("table.concat({c:GetLongestRecord(3)}, ' ')"), "-1 0 0");
    EXPECT_EQ(Eval("table.concat({c:GetHighestRecord(2)}, ' ')"), "-1 0 0");
    // Further numbers are taken and ignored.
    EXPECT_EQ(Eval("table.concat({c:GetLongestRecord(1, 0, 0, 0)}, ' ')"), "12.5 3 4");
    EXPECT_NE(ErrorOf("c:GetLongestRecord(1, 0, 0, 0, 0)").find("error in function 'GetLongestRecord'."),
              std::string::npos);
    // Ids outside the table: nil.
    for (const char* call :
         {"c:GetWinsRecord(0)", "c:GetWinsRecord(4)", "c:GetRowRecord(-1)", "c:GetHighestRecord(99)"})
        EXPECT_EQ(Eval(call), "nil") << call;

    // Loaded twice, the table doubles and the files set the first entries only.
    Run("c:LoadRecords()");
    EXPECT_EQ(Eval("c:GetWinsRecord(6)"), "0");
    EXPECT_EQ(Eval("c:GetWinsRecord(5)"), "0");
    EXPECT_EQ(Eval("c:GetWinsRecord(2)"), "4");
    EXPECT_EQ(Eval("c:GetWinsRecord(7)"), "nil");
    Run("c:DeleteRecords()");
    EXPECT_EQ(Eval("c:GetWinsRecord(1)"), "nil");
}

TEST_F(SkiRecordsTest, RecordsOfNoComputerPlayerAreSkippedWithAWarning)
{
    WriteFileBytes(Scenes("comPlayers2.list"), TextPlayer("A", "a") + TextPlayer("B", "b"));
    WriteFileBytes(Scenes("recWins.list"), "5 0\r\n6 3\r\n7 2\r\n");
    Run("c = SkiDataContainer:instance()");
    console.TakeLines();
    Run("c:LoadRecords()");
    EXPECT_EQ(Logged("2 record(s) of Scenes\\recWins.list name no computer player"), 1);
    EXPECT_EQ(Eval("c:GetWinsRecord(2)"), "7");
    EXPECT_EQ(Eval("c:GetWinsRecord(1)"), "0");
    // A final CR LF makes no record of id 0.
    WriteFileBytes(Scenes("recWins.list"), "5 1\r\n");
    Run("c:DeleteRecords() c:LoadRecords()");
    EXPECT_EQ(Logged("name no computer player"), 0);
    EXPECT_EQ(Eval("c:GetWinsRecord(1)"), "5");
}
