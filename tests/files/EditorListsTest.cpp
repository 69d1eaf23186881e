// The editor list files: "Material.set" with its parent:child links, and the category
// table with its built-in entries and the extra lines of "Categories.set", read from (and
// created in) a scratch folder mounted as "globals".
#include "files/CategoryTable.h"
#include "files/MaterialList.h"

#include "TestFiles.h"
#include "core/EngineMode.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace editorliststest
{

// Exit codes in the order they were reported; SetUp empties the list, so each test sees only its
// own.
std::vector<int32_t> gExitCodes;

// Stands in for ending the process. Because it returns, Load carries on after a failed creation
// and the test can look at the table afterwards.
void RecordExit(int32_t exitCode)
{
    gExitCodes.push_back(exitCode);
}

} // namespace editorliststest

// Mounts a fresh scratch folder as "globals", switches the engine to editor mode and routes the
// category table's exit request to RecordExit. Tests write a list file there, load it through
// CMaterialList or CCategoryTable and compare entries, log text and exit codes. The engine mode,
// the mount and the exit handler are shared by the whole process, so TearDown has to put back all
// three.
class EditorListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = MakeTempFolder("editor-lists");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory("globals", m_root.c_str()));
        m_savedMode = gEngineMode;
        // Editor mode makes CCategoryTable::Load create a missing "Categories.set"; the test of
        // the game switches the mode itself.
        gEngineMode = ENGINE_LOCAL_EDITOR;
        editorliststest::gExitCodes.clear();
        CCategoryTable::SetExitHandler(&editorliststest::RecordExit);
    }

    void TearDown() override
    {
        CCategoryTable::SetExitHandler(nullptr);
        gEngineMode = m_savedMode;
        gFileSystem.UnmountDirectory("globals");
        // With an error code, a failed removal is ignored instead of throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Replaces the whole file and translates nothing, so CR LF and LF reach the loader exactly as
    // a test spells them.
    void Write(const char* name, const std::string& bytes)
    {
        std::ofstream out(m_root / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::string Read(const char* name)
    {
        std::ifstream in(m_root / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    bool Exists(const char* name) { return std::filesystem::exists(m_root / name); }

    std::vector<std::string> Names(const CMaterialList& list)
    {
        std::vector<std::string> names;
        // GetName may return null, and a std::string must not be built from null, hence the
        // visible placeholder.
        for (int32_t i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetName(i) ? list.GetName(i) : "<null>");
        return names;
    }

    // Capturing begins when the fixture is constructed, before SetUp. A test that expects an empty
    // log has to clear it first.
    CFileLogCapture log;
    std::filesystem::path m_root;

private:
    int32_t m_savedMode = 0;
};

// Each case adds names one by one and then compares every parent index; -1 means no parent. Links
// must come out the same whether the parent or the child was added first, so Add has to look both
// ways.
TEST_F(EditorListsTest, ChildrenLinkToTheirParentsInEitherOrder)
{
    struct Case
    {
        const char* label;
        std::vector<const char*> names;
        // Parent index of each record, in order.
        std::vector<int32_t> parents;
    };
    // With "Ice", "Ice", "Ice:Thin" the child takes index 1, the latest parent so far. With "Ice",
    // "Ice:Thin", "ICE" the child first belongs to 0 and moves to 2 when the third name arrives.
    // The two rules agree: the last matching parent wins.
    const Case cases[] = {
        {"parent first", {"Stone", "Stone:Wet"}, {-1, 0}},
        {"child first", {"Stone:Wet", "Stone"}, {1, -1}},
        {"case is ignored", {"stone:wet", "STONE"}, {1, -1}},
        {"several children", {"Wood:Dry", "Grass", "Wood", "Wood:Wet"}, {2, -1, -1, 2}},
        {"the last parent of several", {"Ice", "Ice", "Ice:Thin"}, {-1, -1, 1}},
        {"a later parent takes the children", {"Ice", "Ice:Thin", "ICE"}, {-1, 2, -1}},
        {"the part before the first colon", {"Snow:Wet:Deep", "Snow"}, {1, -1}},
        {"a longer name is no parent", {"Stones", "Stone:Wet"}, {-1, -1}},
        {"a prefix without a colon is no child", {"Stoneware", "Stone"}, {-1, -1}},
        {"names starting with a colon are ignored", {":Wet", "Mud", nullptr}, {-1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        CMaterialList list;
        for (const char* name : c.names)
            list.Add(name);
        // Fatal on purpose, since a different count would index past the expected parents. In the
        // last case three names give one record: ":Wet" and null are dropped.
        ASSERT_EQ(list.GetCount(), int32_t(c.parents.size()));
        for (int32_t i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.GetParent(i), c.parents[size_t(i)]) << i;
        EXPECT_TRUE(list.IsChanged());
    }
}

TEST_F(EditorListsTest, NamesAreFoundWithoutCase)
{
    CMaterialList list;
    for (const char* name : {"Stone", "Stone:Wet", "\x8Elab", "Metal"})
        list.Add(name);
    struct Case
    {
        const char* name;
        int32_t index;
    };
    // Bytes 8E and 9E match as two cases of one letter, so case folding reaches beyond ASCII.
    // "Meta" shows that the whole name is compared, not a prefix.
    const Case cases[] = {
        {"stone", 0},
        {"STONE:WET", 1},
        {"\x9E"
         "LAB",
         2},
        {"Metal", 3},
        {"Meta", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindIndex(c.name), c.index) << (c.name ? c.name : "null");
    EXPECT_STREQ(list.GetName(1), "Stone:Wet");
    // Four records exist, so 4 is the first index past the end. Indices out of range give null or
    // -1.
    EXPECT_EQ(list.GetName(4), nullptr);
    EXPECT_EQ(list.GetName(-1), nullptr);
    EXPECT_EQ(list.GetParent(9), -1);

    // Unlike null, an empty string does add a record. Index 4 is valid now, yet GetName still
    // returns null for it.
    list.Add("");
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.GetName(4), nullptr) << "an empty record has no name";
}

// The count on the first line is an upper bound, not a promise. Reading stops at that many names,
// at "*end" or at the end of the file, whichever comes first. Only a missing or negative count
// makes Load fail; other differences are logged and the names kept.
TEST_F(EditorListsTest, MaterialSetLoads)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        bool loaded;
        std::vector<std::string> names;
        const char* logged;
    };
    // Longer than a record can hold: with room for 59 characters and the terminator, 70 are cut to
    // 59.
    const std::string longName(70, 'n');
    // In the case with a short count, one name is announced. "A" is taken, the next word is "B"
    // where "*end" was due, and so the end word is reported missing although it follows later.
    const Case cases[] = {
        {"count, names, end",
         "3\r\nStone\r\nStone:Wet\r\nGrass\r\n*end\r\n",
         true,
         {"Stone", "Stone:Wet", "Grass"},
         nullptr},
        {"LF lines and blanks", "2\n  Ice \n\tMud\n*end", true, {"Ice", "Mud"}, nullptr},
        {"a huge count stops at *end",
         "1000000000\r\nA\r\nB\r\n*end\r\nC\r\n",
         true,
         {"A", "B"},
         "1000000000 names announced, 2 found"},
        {"a huge count stops at the end",
         "2147483647\r\nA\r\nB",
         true,
         {"A", "B"},
         "2147483647 names announced, 2 found"},
        {"a missing end word", "1\r\nA\r\n", true, {"A"}, "\"*end\" missing after 1 names"},
        {"a short count leaves the rest",
         "1\r\nA\r\nB\r\n*end\r\n",
         true,
         {"A"},
         "\"*end\" missing after 1 names"},
        {"zero names", "0\r\n*end\r\n", true, {}, nullptr},
        {"no count", "Stone\r\n*end\r\n", false, {}, "holds no count"},
        {"a negative count", "-4\r\nStone\r\n*end\r\n", false, {}, "holds no count"},
        {"an empty file", "", false, {}, "holds no count"},
        {"a long name is cut",
         "1\r\n" + longName + "\r\n*end\r\n",
         true,
         {std::string(CMaterialList::kNameSize - 1, 'n')},
         "is longer than 59 characters; it is cut"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Needed because cases without an expected message demand a completely empty log.
        log.Clear();
        Write("Material.set", c.bytes);
        CMaterialList list;
        // Leaves the list filled and marked as changed, so the checks below prove that Load clears
        // both, even when it returns false.
        list.Add("Old");
        EXPECT_EQ(list.Load(), c.loaded);
        EXPECT_EQ(Names(list), c.names);
        EXPECT_FALSE(list.IsChanged());
        // The time is taken from any file that was found, including those refused for lack of a
        // count.
        EXPECT_NE(list.GetFileTime(), 0u);
        if (c.logged)
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
}

TEST_F(EditorListsTest, AMissingMaterialSetLeavesTheListEmpty)
{
    CMaterialList list;
    list.Add("Old");
    // A missing file also discards the old names. The zero file time tells this case from a file
    // that was found but refused.
    EXPECT_FALSE(list.Load());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFileTime(), 0u);
    EXPECT_FALSE(list.IsChanged());
}

// Pins the order, letters and sizes of the built-in table. Load returns true here because editor
// mode creates the missing file first.
TEST_F(EditorListsTest, TheBuiltInCategories)
{
    CCategoryTable table;
    ASSERT_TRUE(table.Load());
    ASSERT_EQ(table.GetCategoryCount(), 4);
    struct Case
    {
        char letter;
        const char* name;
        int32_t entries;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {'W', "Weapon types", 11, "White-Unarmed-S", "Sp1-Ghost-D"},
        {'X', "Weapon prototypes", 4, "White", "Sp1"},
        {'V', "Weapon classes", 2, "Close combat", "Ranged"},
        {'A', "Standard animations", 242, "Idle", "Fly-BR"},
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.GetCategoryLetter(i), c.letter);
        EXPECT_STREQ(table.GetCategoryName(i), c.name);
        // Must hold before the entries are read, since the last one is addressed by this count.
        ASSERT_EQ(table.GetEntryCount(i), c.entries);
        EXPECT_STREQ(table.GetEntry(i, 0), c.first);
        EXPECT_STREQ(table.GetEntry(i, c.entries - 1), c.last);
    }
    // Fixed positions deep inside the longest list: an entry inserted or dropped before them would
    // shift these numbers even if both ends still matched.
    EXPECT_EQ(table.FindEntry(3, "Wall-Lean-Left-Idle-Crounch"), 110);
    EXPECT_EQ(table.FindEntry(3, "Ladder-Idle-Phase2"), 180);
    EXPECT_EQ(table.GetCategoryName(4), nullptr);
    EXPECT_EQ(table.GetCategoryLetter(-1), 0);
    // Eleven entries end at index 10, so 11 is already outside.
    EXPECT_EQ(table.GetEntry(0, 11), nullptr);
}

TEST_F(EditorListsTest, TheEditorCreatesTheDefaultCategoriesFile)
{
    ASSERT_FALSE(Exists("Categories.set"));
    CCategoryTable table;
    EXPECT_TRUE(table.Load());
    // The text has no line end after its last line, and the comparison is exact.
    EXPECT_EQ(Read("Categories.set"), "; E - attitudes\r\nE - Neutral");
    // Neither line names a category: the comment and the letter E add nothing.
    for (int32_t i = 0; i < table.GetCategoryCount(); ++i)
        EXPECT_EQ(table.FindEntry(i, "Neutral"), 0);
    // FindEntry answers 0 for "not found" as well as for the first entry, so an unchanged count is
    // the firmer evidence that nothing was added.
    EXPECT_EQ(table.GetEntryCount(0), 11);
    EXPECT_TRUE(editorliststest::gExitCodes.empty());

    // An existing file is left as it is.
    Write("Categories.set", "W Mine\r\n");
    EXPECT_TRUE(table.Load());
    EXPECT_EQ(Read("Categories.set"), "W Mine\r\n");
}

TEST_F(EditorListsTest, TheGameNeitherCreatesNorNeedsTheFile)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    CCategoryTable table;
    // False only says that no file was read. The built-in categories are filled in regardless, and
    // the program is not ended.
    EXPECT_FALSE(table.Load());
    EXPECT_FALSE(Exists("Categories.set"));
    EXPECT_EQ(table.GetCategoryCount(), 4);
    EXPECT_EQ(table.GetEntryCount(3), 242);
    EXPECT_TRUE(editorliststest::gExitCodes.empty());
}

TEST_F(EditorListsTest, AFailedCreationEndsTheProgramWithAnError)
{
    // Nothing mounted as "globals": the file can be neither found nor created.
    gFileSystem.UnmountDirectory("globals");
    CCategoryTable table;
    // In editor mode a missing file has to be created, and with no mount that fails. Load then
    // reports the exit code once and returns false with the built-in table still usable.
    EXPECT_FALSE(table.Load());
    EXPECT_EQ(editorliststest::gExitCodes, std::vector<int32_t>{CCategoryTable::kCreateFailedExitCode});
    // A zero would tell the caller of the program that all went well.
    EXPECT_NE(CCategoryTable::kCreateFailedExitCode, 0);
    EXPECT_EQ(table.GetCategoryCount(), 4);
}

TEST_F(EditorListsTest, LinesJoinTheCategoryOfTheirLetter)
{
    // The first character picks the category, the second is skipped whatever it is, and the rest
    // is trimmed at both ends. So "WRocket" gives "ocket", and "Bow" keeps its inner tab but loses
    // the last one. Letters are matched by case, and a line with nothing after the letter adds
    // nothing.
    Write("Categories.set", "; comment\r\n"
                            "W Rifle-S\r\n"
                            "W  Rifle-D  \r\n"
                            "WRocket\r\n"
                            "V Thrown\n"
                            "w lower case letter\r\n"
                            "E - Neutral\r\n"
                            "W \r\n"
                            "W\r\n"
                            "X Bow\tx\t\r\n"
                            "A Wave");
    CCategoryTable table;
    ASSERT_TRUE(table.Load());
    struct Case
    {
        int32_t category;
        std::vector<std::string> added;
    };
    const Case cases[] = {
        {0, {"Rifle-S", "Rifle-D", "ocket"}},
        {1, {"Bow\tx"}},
        {2, {"Thrown"}},
        {3, {"Wave"}},
    };
    // Extra entries are appended, so these counts are also the indices of the first added ones:
    // "Rifle-S" becomes 11, "Rifle-D" 12 and "ocket" 13.
    const int32_t builtIn[] = {11, 4, 2, 242};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(table.GetCategoryName(c.category));
        ASSERT_EQ(table.GetEntryCount(c.category), builtIn[c.category] + int32_t(c.added.size()));
        for (size_t i = 0; i < c.added.size(); ++i)
        {
            EXPECT_EQ(table.GetEntry(c.category, builtIn[c.category] + int32_t(i)), c.added[i]);
            EXPECT_EQ(table.FindEntry(c.category, c.added[i].c_str()), builtIn[c.category] + int32_t(i));
        }
    }

    // Loading again starts from the built-in entries.
    Write("Categories.set", "");
    // An empty file counts as loaded, and the three entries added to category 0 before are gone.
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(table.GetEntryCount(0), 11);
}

TEST_F(EditorListsTest, LookupsOutsideTheTable)
{
    CCategoryTable table;
    ASSERT_TRUE(table.Load());
    struct Case
    {
        int32_t category;
        const char* text;
        int32_t index;
    };
    // Unlike material names, entries are matched by exact case. A zero from the failing rows
    // cannot be told from a hit on the first entry.
    const Case cases[] = {
        {0, "Gun-MP5-S", 7}, {0, "gun-mp5-s", 0}, {0, "Nothing", 0}, {-1, "Gun-MP5-S", 0},
        {4, "Gun-MP5-S", 0}, {0, nullptr, 0},     {2, "Ranged", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.FindEntry(c.category, c.text), c.index)
            << c.category << " " << (c.text ? c.text : "null");

    // Filled to the brim, so a terminator found later was written by GetEntryText. Eight bytes
    // hold seven characters: "Gun-MP5-S" becomes "Gun-MP5".
    char text[8] = "xxxxxxx";
    table.GetEntryText(0, 7, text, sizeof(text));
    EXPECT_STREQ(text, "Gun-MP5");
    table.GetEntryText(2, 0, text, sizeof(text));
    EXPECT_STREQ(text, "Close c");
    table.GetEntryText(1, 4, text, sizeof(text));
    EXPECT_STREQ(text, "");
    // The buffer is already empty from the call above; new text makes it visible that a bad
    // category clears it too.
    std::snprintf(text, sizeof(text), "keep");
    table.GetEntryText(-1, 0, text, sizeof(text));
    EXPECT_STREQ(text, "");
}
