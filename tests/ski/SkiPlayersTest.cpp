// The two player lists of the ski data store: binary files byte for byte, the text list
// of computer players, ids of new players, the cursor, damaged files, safe saves, the
// list number check and the references scripts get.
#include "ski/SkiDataFixture.h"

#include "ski/SkiDataContainer.h"

#include <gtest/gtest.h>

using SkiPlayersTest = SkiDataTest;

// The expected size is 82 bytes: 4 for the count, a 64-byte block, then two texts of 4 length
// bytes and 3 characters each. A change to the layout breaks this test before it breaks players'
// files.
TEST_F(SkiPlayersTest, OnePlayerSavesAsItsGoldenBytesAndRoundTrips)
{
    // Without a fifth argument the add also saves, which is why the file can be read right after.
    // The new id is written back into `p`.
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance() ok = c:AddEntryToPlayers(0, p, 'Jan', "
        "'Kos')");
    EXPECT_EQ(Eval("ok"), "1");
    EXPECT_EQ(Eval("p.playerId"), "1");
    const std::string golden = Int32Bytes(1) + PlayerEntryBytes(1, "Jan", "Kos");
    ASSERT_EQ(golden.size(), 82u);
    EXPECT_EQ(ReadFileBytes(Locals("players.list")), golden);

    // Lua's assert stops the script when a call answers nil, so a failed load cannot pass for an
    // unchanged file.
    Run("assert(c:LoadPlayers(0)) assert(c:SavePlayers(0))");
    EXPECT_EQ(ReadFileBytes(Locals("players.list")), golden);
    EXPECT_EQ(Eval("c:GetPlayerName(0, 1) .. ' ' .. c:GetPlayerSurname(0, 1)"), "Jan Kos");

    // Reserved bytes a file gives are kept through a load and a save.
    std::string reserved = golden;
    // The 4 skips the count. Offsets 9 and 63 lie inside the entry's 64-byte block, 63 being its
    // last byte.
    reserved[4 + 9] = 'R';
    reserved[4 + 63] = 'Z';
    WriteFileBytes(Locals("comPlayers.list"), reserved);
    Run("assert(c:LoadPlayers(1)) assert(c:SavePlayers(1))");
    EXPECT_EQ(ReadFileBytes(Locals("comPlayers.list")), reserved);

    // A count of 0 is an empty list, loaded with true.
    WriteFileBytes(Locals("players.list"), Int32Bytes(0));
    EXPECT_EQ(Eval("c:LoadPlayers(0)"), "1");
    EXPECT_EQ(Eval("c:GetPlayersSize(0)"), "0");
    // The exact folder listing also shows that saving left no temporary file behind.
    EXPECT_EQ(FolderNames(root / "Locals"), (std::vector<std::string>{"comPlayers.list", "players.list"}));
}

// Each damaged file is loaded over a good list, and the good list has to survive. Damage and
// absence differ: a damaged file keeps the old list, a missing one empties it.
TEST_F(SkiPlayersTest, DamagedBinaryListsAnswerFalseAndKeepTheListHeld)
{
    const std::string good =
        Int32Bytes(2) + PlayerEntryBytes(4, "Adam", "Nowak") + PlayerEntryBytes(9, "Ewa", "Lis");
    // A sound entry that the cases below cut or extend. The first 64 bytes are the fixed block, so
    // whatever follows offset 64 is read as a text length.
    const std::string entry = PlayerEntryBytes(1, "A", "B");
    const std::string cases[] = {
        "",                                                             // no count
        Int32Bytes(-1),                                                 // negative count
        Int32Bytes(0x7FFFFFFF) + entry,                                 // count beyond the bytes
        Int32Bytes(2) + entry,                                          // one entry missing
        Int32Bytes(1) + entry.substr(0, 40),                            // block cut short
        Int32Bytes(1) + entry.substr(0, 64) + Int32Bytes(-5),           // negative text length
        Int32Bytes(1) + entry.substr(0, 64) + Int32Bytes(1000) + "abc", // text beyond the end
        Int32Bytes(1) + entry.substr(0, entry.size() - 1),              // last text cut short
    };
    SkiDataContainer container{SkiDataContainer::Empty{}};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // The good list is loaded anew for each case, so one case cannot hide or cause the failure
        // of the next.
        WriteFileBytes(Locals("players.list"), good);
        ASSERT_TRUE(container.LoadPlayers(0));
        // Throws away earlier console lines, so the count below belongs to this case alone.
        console.TakeLines();
        WriteFileBytes(Locals("players.list"), cases[i]);
        EXPECT_FALSE(container.LoadPlayers(0)) << i;
        EXPECT_EQ(Logged("is damaged; the list is kept"), 1) << i;
        // Stops the test if the list was lost, since the lookup below would then have no entry to
        // compare.
        ASSERT_EQ(container.GetPlayersSize(0), 2) << i;
        // 9 is the player's id, not a position; Ewa stands second in the list.
        EXPECT_STREQ(container.GetPlayerName(0, 9), "Ewa") << i;
    }
    // A missing file leaves the list empty.
    std::filesystem::remove(Locals("players.list"));
    EXPECT_FALSE(container.LoadPlayers(0));
    EXPECT_EQ(container.GetPlayersSize(0), 0);
}

// List 1 holds the computer players. It is filled while the container is made, so the sizes are
// right without a load call from the script.
TEST_F(SkiPlayersTest, ComputerPlayersComeFromTheTextListWhenTheirBinaryFileIsMissing)
{
    WriteFileBytes(Scenes("comPlayers2.list"),
                   TextPlayer("Adam", "Nowak") + TextPlayer("Piotr", "Zyla") + TextPlayer("Kamil", "Stoch"));
    Run("c = SkiDataContainer:instance()");
    EXPECT_EQ(Eval("c:GetPlayersSize(1)"), "3");
    // Ids count from 1 while list positions count from 0, so id 3 is found at position 2.
    for (int id = 1; id <= 3; ++id)
    {
        const std::string player = "c:GetPlayer(1, " + std::to_string(id) + ")";
        EXPECT_EQ(Eval(player + ".mode"), "3");
        EXPECT_EQ(Eval("c:GetPlayerByListIndex(1, " + std::to_string(id - 1) + ").playerId"),
                  std::to_string(id));
    }
    EXPECT_EQ(Eval("c:GetPlayerSurname(1, 3)"), "Stoch");
    EXPECT_EQ(Eval("c:GetPlayer(1, 2).face"), "6");
    EXPECT_EQ(Eval("c:GetPlayer(1, 2).landingSkill"), "4.5");
    // The list's final CR LF makes no phantom player.
    EXPECT_EQ(Eval("c:GetPlayer(1, 4)"), "nil");

    // With the binary file present, it wins.
    WriteFileBytes(Locals("comPlayers.list"), Int32Bytes(1) + PlayerEntryBytes(42, "Bin", "Ary"));
    // The three text players are replaced, not added to: one entry with id 42 remains.
    EXPECT_EQ(Eval("c:LoadPlayers2()"), "1");
    EXPECT_EQ(Eval("c:GetPlayersSize(1)"), "1");
    EXPECT_EQ(Eval("c:GetPlayerName(1, 42)"), "Bin");
}

// Two rules for ids meet here. Single adds take the highest id present plus one, while players
// from a text file are numbered on from the size of the list.
TEST_F(SkiPlayersTest, NewPlayersGetFreshIds)
{
    // The highest id, 7, stands in the middle, so taking the last entry or the count would give a
    // wrong answer. Each entry is 64 + 5 + 5 = 74 bytes, which makes a file of 226 bytes that must
    // stay untouched by the unsaved adds.
    WriteFileBytes(Locals("players.list"), Int32Bytes(3) + PlayerEntryBytes(3, "A", "a") +
                                               PlayerEntryBytes(7, "B", "b") + PlayerEntryBytes(5, "C", "c"));
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance() p.age = 19");
    // The final false turns saving off. The new entry goes to the front, so it is found at
    // position 0, and its id is 7 + 1 = 8.
    EXPECT_EQ(Eval("c:AddEntryToPlayers(0, p, 'New', 'One', false)"), "1");
    EXPECT_EQ(Eval("p.playerId"), "8");
    EXPECT_EQ(Eval("c:GetPlayerName(p)"), "New");
    EXPECT_EQ(Eval("c:GetPlayerByListIndex(0, 0).playerId"), "8");
    EXPECT_EQ(Eval("c:GetPlayerByListIndex(0, 0).age"), "19");
    // The list holds a copy: the script's record stays its own.
    Run("p.age = 30");
    EXPECT_EQ(Eval("c:GetPlayer(0, 8).age"), "19");
    // This variant appends: after three loaded players and one added in front, the new one is at
    // position 4. The highest id is now 8, so it gets 9.
    EXPECT_EQ(Eval("c:AddEntryToPlayersEnd(0, p, 'Last', 'One', false)"), "1");
    EXPECT_EQ(Eval("c:GetPlayerByListIndex(0, 4).playerId"), "9");
    // Not saved when asked not to.
    EXPECT_EQ(ReadFileBytes(Locals("players.list")).size(), 4u + 3u * 74u);

    // On an empty list the first id is 1; ids below 0 count as none.
    EXPECT_EQ(Eval("c:AddEntryToPlayers(1, p, 'X', 'Y', false)"), "1");
    EXPECT_EQ(Eval("p.playerId"), "1");
    // Writes through the reference into the stored entry. The highest id is then -4, and the next
    // add gives 1 instead of -3.
    Run("c:GetPlayer(1, 1).playerId = -4");
    EXPECT_EQ(Eval("c:AddEntryToPlayers(1, p, 'X', 'Y', false)"), "1");
    EXPECT_EQ(Eval("p.playerId"), "1");

    // Players of a text file continue from the list's size, whatever ids are present.
    WriteFileBytes(Scenes("more.list"), TextPlayer("T1", "t1") + TextPlayer("T2", "t2"));
    Run("q = SkiDataContainer:instance()");
    WriteFileBytes(Locals("players.list"), Int32Bytes(4) + PlayerEntryBytes(5, "A", "a") +
                                               PlayerEntryBytes(1, "B", "b") + PlayerEntryBytes(2, "C", "c") +
                                               PlayerEntryBytes(3, "D", "d"));
    // The four backslashes pass through two layers of escaping, C++ and then Lua, and arrive as
    // one.
    Run("assert(q:LoadPlayers(0)) assert(q:AddPlayersFromFile(0, 'Scenes\\\\more.list'))");
    EXPECT_EQ(Eval("q:GetPlayersSize(0)"), "6");
    // The list held four players, so the two new ones get 5 and 6. Id 5 now occurs twice, because
    // the first entry already had it.
    EXPECT_EQ(Eval("q:GetPlayerByListIndex(0, 4).playerId"), "5");
    EXPECT_EQ(Eval("q:GetPlayerByListIndex(0, 5).playerId"), "6");
    // With a duplicate id the first match in list order wins, so this finds the old player and not
    // T1.
    EXPECT_EQ(Eval("q:GetPlayerName(0, 5)"), "A");
    // Valid positions are 0 to 5 here; the size itself and negative numbers answer nil without an
    // error.
    EXPECT_EQ(Eval("q:GetPlayerByListIndex(0, 6)"), "nil");
    EXPECT_EQ(Eval("q:GetPlayerByListIndex(0, -1)"), "nil");
}

TEST_F(SkiPlayersTest, DeletingAndWalkingTheList)
{
    WriteFileBytes(Locals("players.list"),
                   Int32Bytes(2) + PlayerEntryBytes(1, "Jan", "Kos") + PlayerEntryBytes(2, "Ewa", "Lis"));
    const std::string before = ReadFileBytes(Locals("players.list"));
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance() p.playerId = 77");
    // Removing the file makes an unwanted save visible, since saving would create it again. The
    // container keeps its loaded list.
    std::filesystem::remove(Locals("players.list"));
    EXPECT_EQ(Eval("c:DeleteEntryFromPlayers(0, p)"), "nil");
    EXPECT_FALSE(std::filesystem::exists(Locals("players.list"))) << "nothing is saved";

    // The cursor belongs to the list. GetPlayerName and GetPlayer with just a list number read at
    // the cursor without moving it, while GetNextPlayerSurname reads and then steps on: Kos, then
    // Lis, then nil. Past the end the reading calls answer nil too.
    Run("c:ResetPlayersIndex(0)");
    EXPECT_EQ(Eval("c:GetPlayerName(0)"), "Jan");
    EXPECT_EQ(Eval("c:GetNextPlayerSurname(0)"), "Kos");
    EXPECT_EQ(Eval("c:GetPlayer(0).playerId"), "2");
    EXPECT_EQ(Eval("c:GetNextPlayerSurname(0)"), "Lis");
    EXPECT_EQ(Eval("c:GetNextPlayerSurname(0)"), "nil");
    EXPECT_EQ(Eval("c:GetPlayerName(0)"), "nil");
    EXPECT_EQ(Eval("c:GetPlayer(0)"), "nil");
    EXPECT_EQ(Eval("c:GetPlayerName(0, 5)"), "nil");

    // The entry to delete is found by id, so a separate record carrying id 1 is enough. By default
    // the shortened list is saved at once.
    Run("p.playerId = 1");
    EXPECT_EQ(Eval("c:DeleteEntryFromPlayers(0, p)"), "1");
    EXPECT_EQ(ReadFileBytes(Locals("players.list")), Int32Bytes(1) + PlayerEntryBytes(2, "Ewa", "Lis"));
    EXPECT_NE(before, ReadFileBytes(Locals("players.list")));

    // These setters work on a record the script owns, outside any list, and an empty text is a
    // valid value.
    Run("c:SetPlayerName(p, 'Ola') c:SetPlayerSurname(p, '')");
    EXPECT_EQ(Eval("c:GetPlayerName(p)"), "Ola");
    EXPECT_EQ(Eval("c:GetPlayerSurname(p)"), "");
}

// Wrong arguments must raise a script error that names the function, unlike an unknown id or
// position, which answers nil.
TEST_F(SkiPlayersTest, ScriptErrorsNameTheFunction)
{
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance()");
    struct Case
    {
        const char* call;
        const char* error;
    };
    // List numbers 0 and 1 are valid, and anything else is refused before a list is touched. The
    // last two cases call through the class table with nil in place of the container, which gives
    // the 'self' message.
    const Case cases[] = {
        {"c:LoadPlayers(2)", "error in function 'LoadPlayers'."},
        {"c:SavePlayers(-1)", "error in function 'SavePlayers'."},
        {"c:GetPlayer(5)", "error in function 'GetPlayer'."},
        {"c:GetPlayer(3, 1)", "error in function 'GetPlayer'."},
        {"c:GetPlayerName(7, 1)", "error in function 'GetPlayerName'."},
        {"c:GetPlayersSize(2)", "error in function 'GetPlayersSize'."},
        {"c:ResetPlayersIndex(9)", "error in function 'ResetPlayersIndex'."},
        {"c:AddEntryToPlayers(2, p, 'a', 'b')", "error in function 'AddEntryToPlayers'."},
        {"c:GetPlayerByListIndex(1)", "error in function 'GetPlayerByListIndex'."},
        {"c:LoadPlayers('x')", "error in function 'LoadPlayers'."},
        {"c:DeleteEntryFromPlayers(0, nil)", "error (nil passed as reference)"},
        {"SkiDataContainer.LoadPlayers(nil, 0)", "invalid 'self' in function 'LoadPlayers'"},
        {"SkiDataContainer.GetPlayer(nil, 0)", "invalid 'self' in function 'GetPlayer'"},
    };
    for (const Case& c : cases)
        EXPECT_NE(ErrorOf(c.call).find(c.error), std::string::npos) << c.call << ": " << ErrorOf(c.call);
    // 1.9 is list 1.
    EXPECT_EQ(Eval("c:GetPlayersSize(1.9)"), "0");
}

// A save either replaces the file completely or leaves what was there, so a failure never costs
// the player the older list.
TEST_F(SkiPlayersTest, SavesReplaceTheFileWholeOrNotAtAll)
{
    WriteFileBytes(Locals("players.list"), Int32Bytes(1) + PlayerEntryBytes(1, "Old", "File"));
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance()");
    EXPECT_EQ(Eval("c:AddEntryToPlayers(0, p, 'New', 'Player')"), "1");
    EXPECT_EQ(ReadFileBytes(Locals("players.list")),
              Int32Bytes(2) + PlayerEntryBytes(2, "New", "Player") + PlayerEntryBytes(1, "Old", "File"));

    // A file that cannot be replaced (here a folder stands in its way) answers false;
    // what stood there stays and no temporary is left behind.
    std::filesystem::create_directories(Scenes("blocked.list") / "inside");
    // The inner folder gives blocked.list some content, and finding it again below shows that the
    // obstacle was not cleared away.
    EXPECT_EQ(Eval("c:SavePlayers(0, 'Scenes\\\\blocked.list')"), "nil");
    EXPECT_TRUE(std::filesystem::is_directory(Scenes("blocked.list") / "inside"));
    EXPECT_EQ(FolderNames(root / "Scenes"), std::vector<std::string>{"blocked.list"});
    EXPECT_EQ(Logged("could not be written; the previous file is kept"), 1);
    // A folder that is not there.
    EXPECT_EQ(Eval("c:SavePlayers(0, 'Scenes\\\\missing\\\\x.list')"), "nil");
    // Saving does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(Scenes("missing")));
    // A name of the script's own is saved and loaded.
    EXPECT_EQ(Eval("c:SavePlayers(0, 'Scenes/mine.list')"), "1");
    // Saved with a forward slash and loaded with a backslash, so both separators lead to the same
    // file. The players of list 0 are loaded into list 1 here.
    EXPECT_EQ(Eval("c:LoadPlayers(1, 'Scenes\\\\mine.list')"), "1");
    EXPECT_EQ(Eval("c:GetPlayerName(1, 2)"), "New");
}

TEST_F(SkiPlayersTest, ScriptNamesStayBelowTheBaseFolder)
{
    WriteFileBytes(root / "outside.list", Int32Bytes(0));
    Run("c = SkiDataContainer:instance()");
    console.TakeLines();
    // Covers the ways a name can leave the base folder: an absolute path, a drive letter, a
    // leading backslash and climbing with "..". The third call goes one folder down and two up,
    // ending above its start. An empty name is refused as well, and each refusal logs one line.
    for (const char* call : {"c:LoadPlayers(0, '/etc/passwd')", "c:LoadPlayers(0, '..\\\\outside.list')",
                             "c:LoadPlayers(0, 'Locals\\\\..\\\\..\\\\outside.list')",
                             "c:SavePlayers(0, 'C:\\\\x.list')", "c:SavePlayers(0, '\\\\x.list')",
                             "c:AddPlayersFromFile(0, '../../outside.list')", "c:LoadPlayers(0, '')"})
    {
        EXPECT_EQ(Eval(call), "nil") << call;
        EXPECT_EQ(Logged("refused"), 1) << call;
    }
    EXPECT_EQ(ReadFileBytes(root / "outside.list"), Int32Bytes(0));
    // A ".." that stays inside works.
    Run("p = PlayerInfo:instance() c:AddEntryToPlayers(0, p, 'a', 'b', false)");
    // Scenes, back up, Locals, stay: the path never climbs above its start and ends as
    // Locals/copy.list.
    EXPECT_EQ(Eval("c:SavePlayers(0, 'Scenes\\\\..\\\\Locals\\\\.\\\\copy.list')"), "1");
    EXPECT_TRUE(std::filesystem::exists(Locals("copy.list")));
}

// A script reference is tied to an entry, not to a position or an address, so it survives growth
// of the list and ends when its entry or container goes.
TEST_F(SkiPlayersTest, ReferencesFollowTheirEntriesAndDieWithThem)
{
    WriteFileBytes(Locals("players.list"),
                   Int32Bytes(2) + PlayerEntryBytes(1, "Jan", "Kos") + PlayerEntryBytes(2, "Ewa", "Lis"));
    Run("c = SkiDataContainer:instance() p = PlayerInfo:instance() r = c:GetPlayer(0, 2) r.age = 33");
    EXPECT_EQ(Eval("c:GetPlayerByListIndex(0, 1).age"), "33");
    // The list grows: the reference still names the same entry.
    Run("for i = 1, 200 do c:AddEntryToPlayers(0, p, 'n', 's', false) end");
    // 200 adds at the front move the entry from position 1 to 201 and are likely to move its
    // storage as well.
    EXPECT_EQ(Eval("r.age"), "33");
    // The same entry gives the very same script value each time, so a script may compare
    // references or use them as table keys.
    EXPECT_EQ(Eval("rawequal(r, c:GetPlayer(0, 2))"), "true");
    Run("r.age = 34");
    EXPECT_EQ(Eval("c:GetPlayerByListIndex(0, 201).age"), "34");

    // Removed: a later use is a script error.
    Run("gone = c:GetPlayer(0, 2) assert(c:DeleteEntryFromPlayers(0, gone, false))");
    // `r` was not the value passed to the delete, yet it ends as well, because both names hold the
    // one reference.
    EXPECT_EQ(ErrorOf("return r.age"), "invalid 'self' in accessing variable 'age'");
    EXPECT_EQ(ErrorOf("r.age = 1"), "invalid 'self' in accessing variable 'age'");
    EXPECT_NE(ErrorOf("return c:GetPlayerName(gone)"), "");

    // Reloaded: every reference into the list dies.
    Run("k = c:GetPlayer(0, 1) h = c:GetPlayerByListIndex(0, 0)");
    // The 200 added players were never saved, so this reads back the two from the file. Even
    // player 1, present before and after, needs a fresh lookup.
    Run("c:LoadPlayers(0)");
    EXPECT_EQ(ErrorOf("return k.playerId"), "invalid 'self' in accessing variable 'playerId'");
    EXPECT_EQ(ErrorOf("return h.playerId"), "invalid 'self' in accessing variable 'playerId'");
    EXPECT_EQ(Eval("c:GetPlayer(0, 1).playerId"), "1");

    // A reference keeps its container alive; deleting the container ends the reference.
    Run("k = c:GetPlayer(0, 1) c = nil collectgarbage() collectgarbage()");
    // The container has lost its last script variable and two collections have run, so `k` alone
    // keeps it alive.
    EXPECT_EQ(Eval("k.playerId"), "1");
    // An explicit delete is stronger than a live reference: the container goes at once and `m`
    // ends with it.
    Run("d = SkiDataContainer:instance() m = d:GetPlayer(0, 2) d:delete()");
    EXPECT_EQ(ErrorOf("return m.playerId"), "invalid 'self' in accessing variable 'playerId'");
    // Lets go of the last reference, so the container can now be collected. Nothing is compared
    // afterwards; the step is there to exercise that release.
    Run("k = nil collectgarbage() collectgarbage()");
}
