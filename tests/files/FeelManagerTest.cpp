// The settings registry and settings files: real files in a scratch folder mounted as
// "locals", "globals" and "backup", written and read back byte for byte.
#include "files/FeelManager.h"

#include "app/EngineStartup.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/EditFeel.h"
#include "files/EngineFeel.h"
#include "files/FileLog.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/MainFeel.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "files/UserInterfaceFeel.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "tests/app/StartupStateScope.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace feelmanagertest
{
namespace fs = std::filesystem;

// LF text as settings files hold it on disk.
std::string Crlf(const std::string& text)
{
    // A CR goes in before every LF. The input must not contain CR LF already, or the CR would be
    // doubled.
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The "    Name X" lines of a settings text, in file order.
std::vector<std::string> GroupNames(const std::string& bytes)
{
    std::vector<std::string> names;
    // The line end and the four blanks tie the match to a line's start, so keys such as
    // "Game_name" are not taken for a group's name. The header line ahead of the first block
    // supplies the line end that block needs.
    const std::string key = "\r\n    Name ";
    for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1))
    {
        const size_t begin = at + key.size();
        // With no CR left, the length becomes huge and substr cuts it at the end of the text.
        names.push_back(bytes.substr(begin, bytes.find('\r', begin) - begin));
    }
    return names;
}

// The names of the entries of a folder.
std::vector<std::string> FolderEntries(const fs::path& folder)
{
    // The order of a directory iterator is unspecified, so a comparison with a fixed list suits
    // folders of at most one entry.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace feelmanagertest

using namespace feelmanagertest;

// A fresh registry in force and a scratch folder mounted as "locals", "globals" and
// "backup"; the shared file system and globals are left as they were found.
class FeelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The schemas are built before any group is made or any settings are read or written.
        BuildPropertySchemas();
        root = MakeTempFolder("feel");
        ASSERT_FALSE(root.empty());
        for (const char* name : {"locals", "globals", "backup"})
        {
            fs::create_directories(root / name);
            ASSERT_TRUE(gFileSystem.MountDirectory(name, (root / name).c_str()));
        }
        m_savedManager = gEngineGlobals.FeelManager;
        m_manager = std::make_unique<CFeelManager>();
        // Groups join the registry that this global points to when they are constructed, so it has
        // to be set before the first one is created.
        gEngineGlobals.FeelManager = m_manager.get();
    }

    void TearDown() override
    {
        // Deletes the registry and the groups it still owns before the previous one is put back in
        // force. Pointers such as game and scene are invalid from here on.
        m_manager.reset();
        gEngineGlobals.FeelManager = m_savedManager;
        for (const char* name : {"locals", "globals", "backup"})
            gFileSystem.UnmountDirectory(name);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The nine groups of the start-up, in its order; the registry owns them.
    void MakeStandardGroups()
    {
        // Creation order is registry order, and so also the order of blocks in a saved file.
        main = new CMainFeel();
        edit = new CEditFeel();
        engine = new CEngineFeel();
        game = new CGameFeel();
        debug = new CGameDebugFeel();
        globals = new CGlobalFeel();
        rendering = new CRenderingFeel();
        ui = new CUserInterfaceFeel();
        // Marks the group that is last right now, "User interface". It must come before the scene
        // group is made, or the mark would land on that one.
        m_manager->MarkLastGroup();
        scene = new CSceneMainFeel("Current scene");
    }

    // A new registry in force, without groups (the old one deletes its own).
    void ReplaceRegistry()
    {
        // The new registry is complete before the assignment deletes the old one with its groups.
        // Until MakeStandardGroups runs again, the fixture's group pointers refer to deleted
        // objects.
        m_manager = std::make_unique<CFeelManager>();
        gEngineGlobals.FeelManager = m_manager.get();
    }

    CFeelManager& Manager() { return *m_manager; }

    // Holds one subfolder for each of the three mounts, so a test can read the files directly and
    // not through the engine.
    fs::path root;
    // This and the following group pointers are borrowed. They stay null until MakeStandardGroups
    // is called, and the registry deletes what they point to.
    CMainFeel* main = nullptr;
    CEditFeel* edit = nullptr;
    CEngineFeel* engine = nullptr;
    CGameFeel* game = nullptr;
    CGameDebugFeel* debug = nullptr;
    CGlobalFeel* globals = nullptr;
    CRenderingFeel* rendering = nullptr;
    CUserInterfaceFeel* ui = nullptr;
    CSceneMainFeel* scene = nullptr;

private:
    // Owns the registry in force, while the engine global holds only a plain pointer to it.
    std::unique_ptr<CFeelManager> m_manager;
    CFeelManager* m_savedManager = nullptr;
};

TEST_F(FeelManagerTest, RegistryKeepsCreationOrderAndUnlinksAnywhere)
{
    CFeel* a = new CFeel(FEEL_SCOPE_USER, "A");
    CFeel* b = new CFeel(FEEL_SCOPE_USER, "B");
    CFeel* c = new CFeel(FEEL_SCOPE_USER, "C");
    // A group without a name does not register. That also allows it to live on the stack, since no
    // registry will try to delete it.
    CFeel unnamed(FEEL_SCOPE_USER, nullptr);
    EXPECT_EQ(unnamed.GetManager(), nullptr);
    EXPECT_EQ(Manager().GetFirstFeel(), a);
    EXPECT_EQ(Manager().GetLastFeel(), c);
    EXPECT_EQ(a->GetNextFeel(), b);
    EXPECT_EQ(c->GetPrevFeel(), b);
    EXPECT_FALSE(c->IsMarked());
    Manager().MarkLastGroup();
    EXPECT_TRUE(c->IsMarked());
    EXPECT_FALSE(b->IsMarked());

    // Middle, then first, then last.
    Manager().RemoveFeel(b);
    EXPECT_EQ(a->GetNextFeel(), c);
    EXPECT_EQ(c->GetPrevFeel(), a);
    EXPECT_EQ(b->GetManager(), nullptr);
    Manager().RemoveFeel(a);
    EXPECT_EQ(Manager().GetFirstFeel(), c);
    EXPECT_EQ(c->GetPrevFeel(), nullptr);
    Manager().AddFeel(b);
    // Adding a group that is already listed changes nothing. Linking it a second time would make b
    // its own neighbour, which the null check on its next pointer would reveal.
    Manager().AddFeel(b);
    EXPECT_EQ(Manager().GetLastFeel(), b);
    EXPECT_EQ(b->GetNextFeel(), nullptr);
    Manager().RemoveFeel(b);
    EXPECT_EQ(Manager().GetLastFeel(), c);
    EXPECT_EQ(c->GetNextFeel(), nullptr);
    // Removal hands ownership back, so the test has to delete both groups itself.
    delete a;
    delete b;

    // A group deleted on its own leaves the list.
    delete c;
    EXPECT_EQ(Manager().GetFirstFeel(), nullptr);
    EXPECT_EQ(Manager().GetLastFeel(), nullptr);
    // With the list empty there is no last group, and the call has to cope with that.
    Manager().MarkLastGroup();
}

TEST_F(FeelManagerTest, FindsTheFirstGroupOfANameIgnoringCase)
{
    MakeStandardGroups();
    // A second group named "Game" placed after the first; the search has to stop at the earlier
    // one.
    CFeel* second = new CGameFeel();
    EXPECT_EQ(Manager().FindFeel("GAME"), game);
    EXPECT_EQ(Manager().FindFeel("game debug"), debug);
    EXPECT_EQ(Manager().FindFeel("current SCENE"), scene);
    // A prefix is not enough: the whole name has to match, though case does not count.
    EXPECT_EQ(Manager().FindFeel("Gam"), nullptr);
    EXPECT_EQ(Manager().FindFeel(nullptr), nullptr);
    EXPECT_TRUE(ui->IsMarked());
    EXPECT_FALSE(scene->IsMarked());
    EXPECT_EQ(Manager().GetLastFeel(), second);

    Manager().DeleteAll();
    EXPECT_EQ(Manager().GetFirstFeel(), nullptr);
}

// Changes values of several kinds, saves, loads into fresh groups and saves again. Equal bytes in
// both files prove more than comparing single fields, because any property that is lost, reordered
// or formatted differently would show up.
TEST_F(FeelManagerTest, UserSettingsRoundTripByteForByte)
{
    MakeStandardGroups();
    game->ScreenWidth = 1024.5f;
    game->Move_forward = 99;
    // Texts with blanks check that a value runs to the end of its line and does not stop at the
    // first word.
    std::snprintf(game->First_level_scene, sizeof(game->First_level_scene), "%s", "levels\\hill one");
    std::snprintf(main->Project_name, sizeof(main->Project_name), "%s", "my project");
    std::snprintf(debug->Selected_events, sizeof(debug->Selected_events), "%s", "JUMP LAND");
    // 0.3 has no exact binary form, so the number read back from text must print as the same text
    // again.
    engine->Console_width = 0.3f;
    CTextProperty::AssignText(rendering->HLSL_user_vs_profile, "vs_3_0");
    rendering->Grid_color[0] = 0.3f;
    edit->Default_selection_behaviour = 3;
    ASSERT_TRUE(Manager().SaveSettings("standard", FEEL_SCOPE_USER));
    const std::string first = ReadFileBytes(root / "locals" / "standard.feel");

    // Framing: the header, six user blocks in registry order, CR LF only.
    ASSERT_EQ(first.rfind("settings\r\n", 0), 0u);
    const std::vector<std::string> expected = {"Directories", "Editor",     "Engine",
                                               "Game",        "Game debug", "Rendering"};
    EXPECT_EQ(GroupNames(first), expected);
    for (size_t at = first.find('\n'); at != std::string::npos; at = first.find('\n', at + 1))
        ASSERT_EQ(first[at - 1], '\r') << "bare line feed at " << at;
    size_t blocks = 0;
    for (size_t at = first.find("end-variables\r\n\r\n"); at != std::string::npos;
         at = first.find("end-variables\r\n\r\n", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 6u);
    // "end-variables" has 13 characters and the two line ends add 4, hence 17. Even the last block
    // is followed by an empty line.
    EXPECT_EQ(first.substr(first.size() - 17), "end-variables\r\n\r\n");
    EXPECT_NE(first.find("\r\n    ScreenWidth 1024.500000\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n    First_level_scene levels\\hill one\r\n"), std::string::npos);

    // Read into fresh groups and written again: the same bytes.
    ReplaceRegistry();
    // Fresh groups hold their defaults, so the values checked after loading can only have come
    // from the file.
    MakeStandardGroups();
    ASSERT_TRUE(Manager().LoadSettings("standard", false));
    EXPECT_EQ(game->ScreenWidth, 1024.5f);
    EXPECT_EQ(game->Move_forward, 99);
    EXPECT_STREQ(main->Project_name, "my project");
    EXPECT_STREQ(rendering->HLSL_user_vs_profile, "vs_3_0");
    // The stored value 3 is read through its accessor, which gives 17 for it.
    EXPECT_EQ(edit->GetSelectionMode(), 17);
    ASSERT_TRUE(Manager().SaveSettings("again", FEEL_SCOPE_USER));
    EXPECT_EQ(ReadFileBytes(root / "locals" / "again.feel"), first);
}

TEST_F(FeelManagerTest, GroupBlockHasItsExactText)
{
    // The pointer can be dropped because the new group has joined the registry, which deletes it.
    new CUserInterfaceFeel();
    ASSERT_TRUE(Manager().SaveSettings("ui", FEEL_SCOPE_GLOBAL));
    // Empty texts still get their line, with the blank after the key kept. Colour parts print
    // short as "0 0 0 1", while a single number has six decimals.
    EXPECT_EQ(ReadFileBytes(root / "globals" / "ui.feel"),
              Crlf("settings\n"
                   "    Name User interface\n"
                   "    Commercial_screen_params \n"
                   "    Commercial_screen_music \n"
                   "    Commercial_screen_loop_music \n"
                   "    Commercial_screen_background_color 0 0 0 1\n"
                   "    Commercial_screen_fade_color 0 0 0 1\n"
                   "    Min_display_time 0.000000\n"
                   "end-variables\n"
                   "\n"));
}

// The three expected lists together name all nine standard groups once each, so no group is left
// out or saved under two scopes. User settings go to "locals", the other two scopes to "globals".
TEST_F(FeelManagerTest, EachScopeWritesOnlyItsGroups)
{
    MakeStandardGroups();
    struct Case
    {
        int32_t scope;
        const char* location;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {FEEL_SCOPE_USER, "locals", {"Directories", "Editor", "Engine", "Game", "Game debug", "Rendering"}},
        {FEEL_SCOPE_GLOBAL, "globals", {"Globals", "User interface"}},
        {FEEL_SCOPE_SCENE, "globals", {"Current scene"}},
    };
    for (const Case& c : cases)
    {
        const std::string name = "scope" + std::to_string(c.scope);
        ASSERT_TRUE(Manager().SaveSettings(name.c_str(), c.scope)) << c.scope;
        EXPECT_EQ(GroupNames(ReadFileBytes(root / c.location / (name + ".feel"))), c.names) << c.scope;
    }
}

TEST_F(FeelManagerTest, BlocksApplyByNameIgnoringCaseAndUnknownOnesAreSkipped)
{
    MakeStandardGroups();
    WriteFileBytes(root / "locals" / "mixed.feel", Crlf("settings\n"
                                                        "    Name Game\n"
                                                        "    ScreenWidth 800\n"
                                                        "    ScreenHeight 600\n"
                                                        "end-variables\n\n"
                                                        "    Name No such group\n"
                                                        "    ScreenWidth 1\n"
                                                        "    Music_volume 1\n"
                                                        "end-variables\n\n"
                                                        "    Name game\n"
                                                        "    ScreenWidth 1280\n"
                                                        "end-variables\n\n"
                                                        "    Name GAME DEBUG\n"
                                                        "    Selected_events jump Land\n"
                                                        "end-variables\n\n"));
    CFileLogCapture log;
    ASSERT_TRUE(Manager().LoadSettings("mixed", false));
    // Two blocks address the same group, and the later one overrides only what it names: the width
    // goes from 800 to 1280 and the height stays 600.
    EXPECT_EQ(game->ScreenWidth, 1280.0f);
    EXPECT_EQ(game->ScreenHeight, 600.0f);
    // Still its default. The value 1 stood in the block of the unknown group and must not spill
    // into the group read before it.
    EXPECT_EQ(game->Music_volume, 63.0f);
    // The file says "jump Land"; the event list is put into capitals on loading.
    EXPECT_STREQ(debug->Selected_events, "JUMP LAND");
    EXPECT_TRUE(log.Contains("Loading file mixed"));
    // An unknown block is announced like a known one, and then its lines are passed over.
    EXPECT_TRUE(log.Contains("Loading settings No such group"));
    // The spelling "game" in the file only selects the group and does not rename it.
    EXPECT_STREQ(game->GetName(), "Game");
}

TEST_F(FeelManagerTest, RefusedFilesLeaveTheGroupsAsTheyWere)
{
    MakeStandardGroups();
    struct Case
    {
        const char* file;
        const char* bytes;
    };
    // The header has to be exactly "settings", so even a capital letter refuses the file. Null
    // bytes mean that no file is written at all.
    const Case cases[] = {
        {"capital", "Settings\r\n    Name Game\r\n    ScreenWidth 800\r\nend-variables\r\n"},
        {"empty", ""},
        {"other", "variables\r\n    Name Game\r\n    ScreenWidth 800\r\nend-variables\r\n"},
        {"missing", nullptr},
    };
    for (const Case& c : cases)
    {
        if (c.bytes != nullptr)
            WriteFileBytes(root / "locals" / (std::string(c.file) + ".feel"), c.bytes);
        EXPECT_FALSE(Manager().LoadSettings(c.file, false)) << c.file;
        // 640 is the default width. The refused files carry 800, so a changed value would mean
        // that a block was read despite the header.
        EXPECT_EQ(game->ScreenWidth, 640.0f) << c.file;
    }
    // The same name in the other place is another file.
    WriteFileBytes(root / "globals" / "project.feel", "settings\r\n    Name Game\r\n    ScreenWidth 800\r\n");
    EXPECT_FALSE(Manager().LoadSettings("project", false));
    // The flag selects "globals" instead of "locals". The block in this file has no end line, and
    // its value is applied all the same.
    EXPECT_TRUE(Manager().LoadSettings("project", true));
    EXPECT_EQ(game->ScreenWidth, 800.0f);
}

// Once the header is right, damage further on does not make LoadSettings fail. It keeps the values
// read so far, reports the problem in the log and leaves group names untouched. Stray text between
// blocks ends the reading, while a bad name costs only its own block.
TEST_F(FeelManagerTest, DamagedTextKeepsWhatWasReadAndIsReported)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        float screenWidth;
        const char* logged;
    };
    const std::string longName(40000, 'G');
    // Holds a zero byte in the middle, so the string is later built from the array's size;
    // measured as a C string it would stop there.
    const char binary[] = "settings\r\n\x7f\x01\xff\xfe\0\x10\x80zz";
    // In the garbage case reading stops at "rubbish", so the later width of 900 is never applied.
    // The over-long name skips just that block, and the Game block behind it still sets 700.
    const Case cases[] = {
        {"block without its end", "settings\r\n    Name Game\r\n    ScreenWidth 800\r\n    ScreenHei", 800.0f,
         "end without end-variables"},
        {"garbage after a block",
         "settings\r\n    Name Game\r\n    ScreenWidth 800\r\nend-variables\r\n\r\nrubbish\r\n    Name "
         "Game\r\n"
         "    ScreenWidth 900\r\nend-variables\r\n",
         800.0f, "begins with rubbish instead of Name"},
        {"over-long group name",
         "settings\r\n    Name " + longName +
             "\r\n    ScreenWidth 5\r\nend-variables\r\n    Name Game\r\n"
             "    ScreenWidth 700\r\nend-variables\r\n",
         700.0f, "longer than 31999 characters"},
        {"binary bytes", std::string(binary, sizeof(binary) - 1), 640.0f, "instead of Name"},
        {"a Name line inside a block",
         "settings\r\n    Name Game\r\n    Name Other\r\n    ScreenWidth 720\r\nend-variables\r\n", 720.0f,
         "cannot be renamed"},
    };
    for (const Case& c : cases)
    {
        // Every case needs the default width of 640 again, or a value left by the previous case
        // could pass for a loaded one.
        ReplaceRegistry();
        MakeStandardGroups();
        WriteFileBytes(root / "locals" / "damaged.feel", c.bytes);
        CFileLogCapture log;
        EXPECT_TRUE(Manager().LoadSettings("damaged", false)) << c.what;
        EXPECT_EQ(game->ScreenWidth, c.screenWidth) << c.what;
        EXPECT_STREQ(game->GetName(), "Game") << c.what;
        EXPECT_EQ(Manager().FindFeel("Game"), game) << c.what;
        EXPECT_TRUE(log.Contains(c.logged)) << c.what << ": " << log.Text();
    }
}

// The previous file is copied to the "backup" mount under a folder named after its location, so
// "globals/project.feel" ends up as "backup/globals/project.feel".
TEST_F(FeelManagerTest, GlobalSaveBacksUpThePreviousFile)
{
    MakeStandardGroups();
    const std::string old = "settings\r\n    Name Globals\r\n    Game_name Old\r\nend-variables\r\n\r\n";
    WriteFileBytes(root / "globals" / "project.feel", old);
    std::snprintf(globals->Game_name, sizeof(globals->Game_name), "%s", "New game");
    ASSERT_TRUE(Manager().SaveSettings("project", FEEL_SCOPE_GLOBAL));
    EXPECT_EQ(ReadFileBytes(root / "backup" / "globals" / "project.feel"), old);
    const std::string saved = ReadFileBytes(root / "globals" / "project.feel");
    EXPECT_NE(saved.find("\r\n    Game_name New game\r\n"), std::string::npos);

    // A first save has nothing to back up.
    ASSERT_TRUE(Manager().SaveSettings("fresh", FEEL_SCOPE_GLOBAL));
    // With no earlier file there must be no backup either, not even an empty one.
    EXPECT_FALSE(fs::exists(root / "backup" / "globals" / "fresh.feel"));
}

TEST_F(FeelManagerTest, FailedSaveKeepsTheOldFile)
{
    MakeStandardGroups();
    const std::string old = "settings\r\n    Name Game\r\n    ScreenWidth 800\r\nend-variables\r\n\r\n";
    WriteFileBytes(root / "locals" / "standard.feel", old);

    // A file size limit makes every write past it fail, as a full disk would.
    CFileLogCapture log;
    // Starts as true so that only the save itself can turn it false. It is declared outside the
    // block because the checks wait until the size limit is lifted.
    bool saved256 = true;
    {
        // Applies until the end of the block. The nine groups' user settings need far more than
        // 256 bytes, so the save breaks off part way.
        const FileSizeLimit limit(256);
        ASSERT_TRUE(limit.Active());
        saved256 = Manager().SaveSettings("standard", FEEL_SCOPE_USER);
    }

    EXPECT_FALSE(saved256);
    EXPECT_TRUE(log.Contains("could not be written; the old file is kept"));
    EXPECT_EQ(ReadFileBytes(root / "locals" / "standard.feel"), old);
    // The old file is alone in the folder: no half-written file may be left beside it.
    EXPECT_EQ(FolderEntries(root / "locals"), std::vector<std::string>{"standard.feel"});

    // Nowhere to write: no mount.
    gFileSystem.UnmountDirectory("locals");
    EXPECT_FALSE(Manager().SaveSettings("standard", FEEL_SCOPE_USER));
    // Mounted again so that the folder is back in the state TearDown expects.
    ASSERT_TRUE(gFileSystem.MountDirectory("locals", (root / "locals").c_str()));
    EXPECT_EQ(ReadFileBytes(root / "locals" / "standard.feel"), old);
}

TEST_F(FeelManagerTest, WriteGroupsFillsAnOpenFile)
{
    MakeStandardGroups();
    {
        // The inner block closes the file before its bytes are read back below.
        COutputFile out("scene", false, "txt", "locals");
        // WriteGroups writes only the blocks, so the caller supplies the header. With it the
        // result equals a SaveSettings file byte for byte.
        ASSERT_TRUE(out.WriteLine("settings"));
        ASSERT_TRUE(Manager().WriteGroups(out, FEEL_SCOPE_GLOBAL));
    }
    ASSERT_TRUE(Manager().SaveSettings("same", FEEL_SCOPE_GLOBAL));
    EXPECT_EQ(ReadFileBytes(root / "locals" / "scene.txt"), ReadFileBytes(root / "globals" / "same.feel"));
}

TEST(FeelStartup, StageZeroMakesTheNineGroupsInOrderAndShutdownDeletesThem)
{
    // Start-up makes the registry itself, so none may be left in force by an earlier test.
    ASSERT_EQ(gEngineGlobals.FeelManager, nullptr);
    const StartupStateScope startupState;
    // Stage 0 makes the save folders and settings files in the program folder: a scratch
    // one here, never the test program's own.
    const TempFolder program("feel-startup");
    ASSERT_TRUE(program.Made());
    // The services keep only a plain pointer to this text, so the string has to outlive every use
    // of them.
    const std::string programText = program.String();
    EngineStartupServices services = GetDefaultEngineStartupServices();
    services.executableFolder = programText.c_str();
    SetEngineStartupServices(services);
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    // The program folder is stored with a closing slash, although the service gives it without
    // one.
    EXPECT_EQ(std::string(gProgramFolder), programText + "/");
    const CFeelManager* registry = gEngineGlobals.FeelManager;
    ASSERT_NE(registry, nullptr);

    struct Expected
    {
        const char* name;
        const CFeel* held;
    };
    // Pairs each name with the global that start-up fills. Comparing pointers as well as names
    // proves that the globals refer to the registered groups and not to other objects of the same
    // name.
    const Expected expected[] = {
        {"Directories", gEngineGlobals.MainFeel},
        {"Editor", gEditFeel},
        {"Engine", gEngineGlobals.EngineFeel},
        {"Game", gEngineGlobals.GameFeel},
        {"Game debug", gEngineGlobals.GameDebugFeel},
        {"Globals", gEngineGlobals.GlobalFeel},
        {"Rendering", gEngineGlobals.RenderingFeel},
        {"User interface", gEngineGlobals.UserInterfaceFeel},
        {"Current scene", gSceneMainFeel},
    };
    const CFeel* feel = registry->GetFirstFeel();
    for (const Expected& e : expected)
    {
        // Checked before each step, so a list that is too short stops here instead of following
        // null.
        ASSERT_NE(feel, nullptr) << e.name;
        EXPECT_STREQ(feel->GetName(), e.name);
        EXPECT_EQ(feel, e.held) << e.name;
        // Only the last of the standard groups is marked.
        EXPECT_EQ(feel->IsMarked(), std::strcmp(e.name, "User interface") == 0) << e.name;
        feel = feel->GetNextFeel();
    }
    // After nine steps the list has to be at its end; an extra group would show here.
    EXPECT_EQ(feel, nullptr);
    EXPECT_EQ(gCurrentSceneFeel, gSceneMainFeel);

    if (gConsole != nullptr)
        gConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
    ShutdownEngine();
    // Put back only after shutdown, and before the folder text the replaced services point to goes
    // out of scope.
    SetEngineStartupServices(GetDefaultEngineStartupServices());
    // The registry and its groups are deleted by now, so each global has to be null and not keep
    // an old address. The local registry and feel pointers must not be used any more.
    EXPECT_EQ(gEngineGlobals.FeelManager, nullptr);
    EXPECT_EQ(gEngineGlobals.MainFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.UserInterfaceFeel, nullptr);
    EXPECT_EQ(gEditFeel, nullptr);
    EXPECT_EQ(gSceneMainFeel, nullptr);
    EXPECT_EQ(gCurrentSceneFeel, nullptr);
}
