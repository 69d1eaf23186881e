// The list of the latest replays: its file, the 20-name limit and which files the list
// may delete when a name drops off its end.
#include "ski/SkiDataFixture.h"

#include "ski/SkiDataContainer.h"

#include <gtest/gtest.h>

using SkiReplayListTest = SkiDataTest;

namespace
{
// Builds the bytes a list file should hold: the number of names as a 32-bit integer, then the
// names in list order, newest first. The tests both feed it to the container and compare saved
// files with it.
std::string ReplayListBytes(const std::vector<std::string>& names)
{
    std::string bytes = Int32Bytes(static_cast<int32_t>(names.size()));
    for (const std::string& name : names)
        bytes += TextBytes(name);
    return bytes;
}

// names[0] is replay1, the newest, and names[19] is replay20, the one that falls off the end when
// a new name is added.
std::vector<std::string> TwentyReplays()
{
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i)
        names.push_back("Locals\\replay" + std::to_string(i) + ".rpl");
    return names;
}
} // namespace

TEST_F(SkiReplayListTest, ANewNameDeletesTheOldestReplayAtTwenty)
{
    const std::vector<std::string> names = TwentyReplays();
    for (int i = 1; i <= 20; ++i)
        WriteFileBytes(Locals("replay" + std::to_string(i) + ".rpl"), "r");
    // The list has to be on disk before the container is made, because the container reads it
    // while it is constructed.
    WriteFileBytes(Locals("autoreplays.list"), ReplayListBytes(names));
    Run("c = SkiDataContainer:instance()");
    EXPECT_EQ(Eval("c:AddEntryToSaveFiles('Locals\\\\new.rpl')"), "1");
    EXPECT_FALSE(std::filesystem::exists(Locals("replay20.rpl")));
    EXPECT_TRUE(std::filesystem::exists(Locals("replay19.rpl")));
    // The new name goes in front and begin() + 19 stops after replay19, so 1 + 19 names keep the
    // list at 20.
    std::vector<std::string> expected = {"Locals\\new.rpl"};
    expected.insert(expected.end(), names.begin(), names.begin() + 19);
    EXPECT_EQ(ReadFileBytes(Locals("autoreplays.list")), ReplayListBytes(expected));

    // A name already listed moves to the front; nothing is deleted.
    EXPECT_EQ(Eval("c:AddEntryToSaveFiles('locals/REPLAY5.rpl')"), "1");
    // A second container reads the file again, so these checks see what was saved and not what the
    // first one holds in memory.
    SkiDataContainer reloaded;
    ASSERT_EQ(reloaded.GetSaveFiles().size(), 20u);
    // The match ignores letter case and the kind of slash, and the spelling given last is the one
    // stored.
    EXPECT_EQ(reloaded.GetSaveFiles()[0], "locals/REPLAY5.rpl");
    EXPECT_EQ(reloaded.GetSaveFiles()[1], "Locals\\new.rpl");
    EXPECT_TRUE(std::filesystem::exists(Locals("replay19.rpl")));
    EXPECT_TRUE(std::filesystem::exists(Locals("replay5.rpl")));
}

TEST_F(SkiReplayListTest, OnlyPlainFilesInsideLocalsThatNoOtherEntryNamesAreDeleted)
{
    WriteFileBytes(Scenes("keep.txt"), "k");
    WriteFileBytes(root / "outside.rpl", "o");
    WriteFileBytes(Locals("shared.rpl"), "s");
    // A folder with a replay's name; its inner folder shows whether it was left whole.
    std::filesystem::create_directories(Locals("folder.rpl/inner"));
    struct Case
    {
        // Put at the end of the list, so the next new name pushes it out.
        std::string oldest;
        // What must still exist afterwards. For the missing file this is just the Locals folder.
        std::filesystem::path file;
        const char* reason;
    };
    const Case cases[] = {
        {"Scenes\\keep.txt", Scenes("keep.txt"), "not inside \"Locals\""},
        {"Locals\\..\\..\\outside.rpl", root / "outside.rpl", "holds \"..\""},
        {(root / "outside.rpl").string(), root / "outside.rpl", "not a relative name"},
        {"Locals\\folder.rpl", Locals("folder.rpl/inner"), "it is a folder"},
        {"Locals\\shared.rpl", Locals("shared.rpl"), "another entry names it"},
        {"Locals\\gone.rpl", Locals("."), "it is not there"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> names = TwentyReplays();
        names[19] = c.oldest;
        // For the shared case the fourth entry names the same file in other letter case, so
        // dropping the last entry must not delete a file that is still listed.
        names[3] = c.oldest == "Locals\\shared.rpl" ? "LOCALS/shared.rpl" : names[3];
        WriteFileBytes(Locals("autoreplays.list"), ReplayListBytes(names));
        SkiDataContainer container;
        ASSERT_EQ(container.GetSaveFiles().size(), 20u);
        console.TakeLines();
        EXPECT_TRUE(container.AddEntryToSaveFiles("Locals\\new.rpl")) << c.oldest;
        EXPECT_TRUE(std::filesystem::exists(c.file)) << c.oldest;
        EXPECT_EQ(Logged(c.reason), 1) << c.oldest;
        EXPECT_EQ(container.GetSaveFiles().size(), 20u);
        // The new name shifts the others back by one, so replay19, once at index 18, is now last.
        EXPECT_EQ(container.GetSaveFiles().back(), names[18]) << "the entry is dropped all the same";
    }
}

TEST_F(SkiReplayListTest, TheListFileIsCheckedAndReplacedSafely)
{
    // Built with Empty, the container starts without names, and with no list file yet the load
    // answers false.
    SkiDataContainer container{SkiDataContainer::Empty{}};
    EXPECT_FALSE(container.LoadSaveFiles());
    EXPECT_TRUE(container.AddEntryToSaveFiles("Locals\\a.rpl"));
    EXPECT_TRUE(container.AddEntryToSaveFiles("Locals\\b.rpl"));
    EXPECT_EQ(ReadFileBytes(Locals("autoreplays.list")), ReplayListBytes({"Locals\\b.rpl", "Locals\\a.rpl"}));

    // A negative count, a count of 5 with one name behind it, a name length of 100 with five bytes
    // left, and a file too short for the four-byte count.
    const std::string damaged[] = {
        Int32Bytes(-3),
        Int32Bytes(5) + TextBytes("x"),
        Int32Bytes(1) + Int32Bytes(100) + "short",
        "\x01\x00",
    };
    for (const std::string& bytes : damaged)
    {
        WriteFileBytes(Locals("autoreplays.list"), bytes);
        console.TakeLines();
        EXPECT_FALSE(container.LoadSaveFiles());
        EXPECT_EQ(Logged("is damaged; the list is kept"), 1);
        EXPECT_EQ(container.GetSaveFiles(), (std::vector<std::string>{"Locals\\b.rpl", "Locals\\a.rpl"}));
    }
    EXPECT_TRUE(container.SaveSaveFiles());
    // The save leaves just the list itself in the folder, with no temporary file beside it.
    EXPECT_EQ(FolderNames(root / "Locals"), std::vector<std::string>{"autoreplays.list"});
    EXPECT_TRUE(container.LoadSaveFiles());
    EXPECT_EQ(container.GetSaveFiles().size(), 2u);
}
