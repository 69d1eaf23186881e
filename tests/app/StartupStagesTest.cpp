// The start-up stages and the shutdown over a program folder and a data folder of their
// own: the steps of stage 0, the mounts of each mode, the managers and threads of
// stages 1 to 4, and the shutdown's order, with recording fakes for the sound thread, the
// game object and the loading progress.
#include "app/EngineStartup.h"

#include "TestFiles.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/LoadingProgress.h"
#include "core/MathRoutines.h"
#include "core/RandomStreams.h"
#include "effects/Efx3DVisualizationLibrary.h"
#include "files/CategoryTable.h"
#include "files/EngineFeel.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "files/MaterialList.h"
#include "files/ZapDrive.h"
#include "game/BackgroundLoadingManager.h"
#include "game/Game.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "platform/Cpu.h"
#include "render/AnimationBuffer.h"
#include "render/MeshDataPool.h"
#include "render/MeshMaterial.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "scene/TemplateManager.h"
#include "script/BindingTestState.h"
#include "sound/SoundEngine.h"
#include "tests/app/StartupStateScope.h"
#include "tests/mesh/MeshObjectFixture.h"
#include "tools/LightmapFarm.h"
#include "ui/FontManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace startupstagestest
{

namespace fs = std::filesystem;

// Names of the reported steps in the order they ran. A test that looks at one stage empties the
// list after the stages before it.
std::vector<std::string> gStartupSteps;
// Whether the console thread had let go of the settings groups when each step began.
std::vector<bool> gStartupStepConsoleDetached;
// Filled by CountStartupSoundPoll: the number of waits asked for, and the length in milliseconds
// of the latest one.
int gStartupSoundPolls = 0;
uint32_t gStartupSoundPollMs = 0;
// The answer FakeStartupSse gives. SetUp puts it back to true, so a test that needs a processor
// without SSE sets it itself.
bool gStartupFakeSse = true;

// Stays at -1 until the exit handler is called, which is how TearDown tells that no step asked the
// program to end.
int gStartupExitCode = -1;

// Installed as the exit handler of CCategoryTable. It notes the code and returns, so an exit
// request shows up as a failed check in TearDown instead of ending the test program.
void RecordStartupExit(int32_t code)
{
    gStartupExitCode = code;
}

// Called through the onStep service. Both lists grow together, so an index means the same step in
// each as long as both were emptied at the same moment. The null check is needed because steps are
// also reported before the console exists, such as "random streams".
void RecordStartupStep(const char* step)
{
    gStartupSteps.push_back(step);
    gStartupStepConsoleDetached.push_back(gConsole != nullptr && gConsole->IsDetachedFromSettings());
}

// Takes the place of the real wait between two looks at the sound thread. It returns at once, so a
// full timeout costs the test no time.
void CountStartupSoundPoll(uint32_t ms)
{
    ++gStartupSoundPolls;
    gStartupSoundPollMs = ms;
}

bool FakeStartupSse()
{
    return gStartupFakeSse;
}

// A fixed screen size keeps the start-up independent of the display of the machine that runs the
// tests, or of its having none.
bool FakeStartupScreen(int& width, int& height)
{
    width = 1920;
    height = 1080;
    return true;
}

// Creates the missing parent folders and replaces a file that is already there. Binary mode keeps
// the line ends exactly as given, which the tests that compare whole files rely on.
void WriteStartupFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that is missing reads as an empty string, without an error. A caller that must tell a
// missing file from an empty one asks fs::exists as well.
std::string ReadStartupFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A settings file: "settings", then per group its Name line, the lines and end-variables.
std::string StartupSettingsText(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups)
{
    // For example, the group "Game" with the line "ScreenWidth 800" gives "settings", "    Name
    // Game", "    ScreenWidth 800", "end-variables" and an empty line, each ended by CR LF.
    std::string text = "settings\r\n";
    for (const auto& [name, lines] : groups)
    {
        text += "    Name " + name + "\r\n";
        for (const std::string& line : lines)
            text += "    " + line + "\r\n";
        text += "end-variables\r\n\r\n";
    }
    return text;
}

// A ZAP archive of the files below `source` (keys relative to it).
bool WriteStartupZap(const fs::path& source, const fs::path& archive)
{
    // The archive writer gets its files through a mount, so the source folder is mounted under a
    // name of its own for the time of the writing.
    if (!gFileSystem.MountDirectory("startup zap source", source.string().c_str()))
        return false;
    CUsedFileSet set(CIString(archive.string()), CIString("startup zap source"), false);
    for (const auto& entry : fs::recursive_directory_iterator(source))
    {
        if (!entry.is_regular_file())
            continue;
        // Keys are relative to the source and use backslashes, so a file "a/b.txt" gets the key
        // "a\b.txt".
        std::string key = fs::relative(entry.path(), source).string();
        for (char& c : key)
            c = c == '/' ? '\\' : c;
        UsedFile file;
        file.key = CIString(key);
        file.compress = 1;
        set.files[file.key] = file;
    }
    const bool written = WriteZapArchive(set);
    // Runs whether or not the writing succeeded, so that the next archive of the same test can use
    // the mount name again.
    gFileSystem.UnmountDirectory("startup zap source");
    return written;
}

// The lookup takes a path, not a bare mount name, so a file name is added below the mount. No such
// file has to exist for the question asked here.
bool IsStartupMounted(const char* mount)
{
    CIString path(std::string(mount) + "\\probe");
    return gFileSystem.FindMountPoint(path) != nullptr;
}

} // namespace startupstagestest

using namespace startupstagestest;

// A sound engine whose thread never reports that it started.
class SilentStartupSoundEngine : public CSoundEngine
{
public:
    // Holds back the start message alone. Everything else still reaches the base class, so the
    // thread can be asked to stop as usual at the shutdown.
    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        if (code != THREAD_MESSAGE_START)
            CSoundEngine::OnMessage(code, message);
    }
};

// Notes each state and then passes it to CGame, so the game really changes state and the recorded
// order can be checked afterwards.
class StartupRecordingGame : public CGame
{
public:
    void SetState(int32_t state) override
    {
        states.push_back(state);
        CGame::SetState(state);
    }
    std::vector<int32_t> states;
};

// Notes the scheme without calling the base class, so a test can see which progress was asked for
// while none is started.
class StartupRecordingProgress : public CLoadingProgress
{
public:
    void StartScheme(LoadingScheme scheme) override { schemes.push_back(scheme); }
    std::vector<LoadingScheme> schemes;
};

class StartupStagesTest : public testing::Test
{
protected:
    // Builds a fresh program folder and data folder for each test, resets what the fakes recorded
    // and hands the start-up its services. No stage runs here: each test writes its settings
    // first, since stage 0 reads them.
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("startup").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        m_program = m_root / "program";
        m_data = m_root / "data";
        fs::create_directories(m_program);
        fs::create_directories(m_data);
        // The services take a plain character pointer, so the text is kept in a member. A
        // temporary string would leave executableFolder dangling once SetUp returns.
        m_programText = m_program.string();
        gStartupSteps.clear();
        gStartupSoundPolls = 0;
        gStartupFakeSse = true;
        gStartupExitCode = -1;
        CCategoryTable::SetExitHandler(&RecordStartupExit);

        EngineStartupServices services = GetDefaultEngineStartupServices();
        services.executableFolder = m_programText.c_str();
        services.processorSupportsSse = &FakeStartupSse;
        services.getScreenSize = &FakeStartupScreen;
        services.soundEngine = &m_sound;
        services.game = &m_game;
        services.loadingProgress = &m_progress;
        services.onStep = &RecordStartupStep;
        // Kept as a member so that a test can replace a single service and hand over the set again
        // with UseServices.
        m_services = services;
        SetEngineStartupServices(m_services);
    }

    // The shutdown comes first, while the sound engine, the game and the folders it works with
    // still exist. It does no harm after a test that already shut down, because a second shutdown
    // runs no steps.
    void TearDown() override
    {
        ShutdownEngine();
        SetEngineStartupServices(GetDefaultEngineStartupServices());
        CCategoryTable::SetExitHandler(nullptr);
        EXPECT_EQ(gStartupExitCode, -1) << "no start-up step asked the program to end";
        // A start may have switched the global routines to the SSE ones. Going back to the plain
        // ones keeps the choice from reaching the next test.
        gMathRoutines = GetPlainMathRoutines();
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        fs::remove_all(m_root, ignored);
    }

    // To be called after a change to m_services and before the stage that should see it.
    void UseServices() { SetEngineStartupServices(m_services); }

    // Settings of the user place that stage 0 reads.
    void WriteStandardSettings(const std::string& text, const char* name = "standard_game")
    {
        WriteStartupFile(m_program / (std::string(name) + ".feel"), text);
    }

    // The log once the console has stopped.
    std::string StopAndReadLog()
    {
        // The console is stopped as the last step of the shutdown, so the file is read after
        // everything the shutdown itself logs.
        ShutdownEngine();
        return ReadStartupFile(m_program / "console_output.html");
    }

    // The data folders of the editor and agent modes, under the data folder.
    void MakeEditorFolders(const std::vector<std::string>& extraDirectories = {})
    {
        for (const char* folder : {"Backup", "Globals", "Scenes", "Textures", "Compressed Textures",
                                   "Animations", "Templates", "Sounds"})
            fs::create_directories(m_data / folder);
        std::vector<std::string> lines = {"Main_data_directory " + m_data.string()};
        lines.insert(lines.end(), extraDirectories.begin(), extraDirectories.end());
        // The extra lines join the main folder in the same "Directories" group. The file is
        // "standard", the name read outside game mode, and a later write under that name replaces
        // it.
        WriteStandardSettings(StartupSettingsText({{"Directories", lines}}), "standard");
    }

    // Runs the stages from 0 up to and including `last`, because each stage builds on the ones
    // before it. The value 0x77 is an arbitrary mark that can be read back as the start parameter
    // of the threads.
    void RunStages(int32_t mode, int32_t last)
    {
        for (int32_t stage = 0; stage <= last; ++stage)
            RunStartupStage(mode, 0x77, stage, nullptr);
    }

    fs::path m_root;
    fs::path m_program;
    fs::path m_data;
    std::string m_programText;
    CSoundEngine m_sound;
    StartupRecordingGame m_game;
    StartupRecordingProgress m_progress;
    EngineStartupServices m_services;
    // Declared last, so it is constructed after the other members and destroyed before them.
    StartupStateScope m_startupState;
};

TEST_F(StartupStagesTest, StageZeroRunsItsThirteenStepsInOrder)
{
    // Every stream gets a state other than 1, from 1000 upward, so finding 1 afterwards proves
    // that stage 0 set each of them.
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
        SetRandomState(stream, 1000 + stream);
    WriteStandardSettings(StartupSettingsText({{"Game", {"ScreenWidth 800"}}}));
    WriteStartupFile(m_program / "probe.txt", "here");

    RunStartupStage(ENGINE_LOCAL_GAME, 0x77, 0, nullptr);

    // Parts of this order matter. "locals" and the settings groups must exist before the settings
    // file is read from the one into the other, and the vector math comes after the file because
    // the setting Use_SSE_extension takes part in that choice.
    const std::vector<std::string> expected = {
        "TestSSESupport",       "random streams", "fixed paths",     "thread priority", "console",
        "BuildPropertySchemas", "locals",         "settings groups", "save folders",    "settings file",
        "vector math",          "console thread", "MountFileSystem",
    };
    EXPECT_EQ(gStartupSteps, expected);
    // A processor with SSE gives level 2 and one without gives 0; the fake answers yes here.
    EXPECT_EQ(gSSESupportLevel, 2);
    for (int stream = 0; stream < kRandomStreamCount; ++stream)
        EXPECT_EQ(GetRandomState(stream), 1) << "stream " << stream;
    // The program folder ends with a slash, so names can be appended directly, while the save path
    // has no slash at its end.
    EXPECT_EQ(std::string(gProgramFolder), m_programText + "/");
    EXPECT_EQ(std::string(gCurrentSavePath), m_programText + "/current-save");
    EXPECT_TRUE(gFileSystem.FileExists("probe", "txt", "locals")) << "\"locals\" is the program folder";
    ASSERT_NE(gConsole, nullptr);
    EXPECT_TRUE(gConsole->IsRunning());
    // The parameter given to the stage arrives unchanged at the console thread.
    EXPECT_EQ(gConsole->GetStartParameter(), uintptr_t(0x77));
    ASSERT_NE(gEngineGlobals.GameFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.GameFeel->ScreenWidth, 800.0f) << "the settings file of \"locals\"";

    const std::vector<std::string> groups = {"Directories", "Editor",         "Engine",
                                             "Game",        "Game debug",     "Globals",
                                             "Rendering",   "User interface", "Current scene"};
    std::vector<std::string> names;
    std::string marked;
    // The groups form a linked list, so the walk gives the order in which the feel manager holds
    // them. That order is compared as well as the names.
    for (CFeel* feel = gEngineGlobals.FeelManager->GetFirstFeel(); feel; feel = feel->GetNextFeel())
    {
        names.push_back(feel->GetName());
        if (feel->IsMarked())
            marked = feel->GetName();
    }
    EXPECT_EQ(names, groups);
    EXPECT_EQ(marked, "User interface");
    // Until a scene brings its own group, the current scene settings are the main ones, by the
    // same pointer.
    EXPECT_EQ(gCurrentSceneFeel, gSceneMainFeel);
}

TEST_F(StartupStagesTest, TheProcessorIsAskedThroughCpuid)
{
#if defined(__x86_64__)
    // SSE belongs to the base instruction set of x86-64, so the real question must be answered
    // with yes on any such processor. Elsewhere only the fake is tried.
    EXPECT_TRUE(platform::ProcessorSupportsSse());
    m_services.processorSupportsSse = &platform::ProcessorSupportsSse;
    UseServices();
    TestSSESupport();
    EXPECT_EQ(gSSESupportLevel, 2);
#endif
    // Asked again with the fake saying no, the level must fall back from 2 to 0 and not keep its
    // earlier value.
    gStartupFakeSse = false;
    m_services.processorSupportsSse = &FakeStartupSse;
    UseServices();
    TestSSESupport();
    EXPECT_EQ(gSSESupportLevel, 0);
}

TEST_F(StartupStagesTest, SseRoutinesNeedTheProcessorAndTheSetting)
{
    // The routine tables are told apart by this one function pointer. If both tables held the same
    // pointer, the comparisons below would show nothing.
    ASSERT_NE(GetSseMathRoutines().MatrixProduct, GetPlainMathRoutines().MatrixProduct);
    struct Case
    {
        bool processorSse;
        int setting;
        bool expectSse;
    };
    // Only the first case has both the processor and the setting. Each of the other two takes one
    // of them away, so neither can be enough alone.
    const Case cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
    for (const Case& c : cases)
    {
        // Starting from the plain routines keeps the SSE choice of the case before from being
        // taken for a result of this one.
        gMathRoutines = GetPlainMathRoutines();
        gStartupFakeSse = c.processorSse;
        WriteStandardSettings(
            StartupSettingsText({{"Engine", {"Use_SSE_extension " + std::to_string(c.setting)}}}));
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
        EXPECT_EQ(gMathRoutines.MatrixProduct == GetSseMathRoutines().MatrixProduct, c.expectSse)
            << "processor " << c.processorSse << ", setting " << c.setting;
        // Each case needs a complete start of its own, since the setting is read and the routines
        // are chosen in stage 0.
        ShutdownEngine();
    }
}

TEST_F(StartupStagesTest, EveryStartEmptiesTheSaveFolderAndDropsTheProgramsAutosave)
{
    // The old save lies in a subfolder, so deleting just the files at the top of the save folder
    // would not leave it empty.
    WriteStartupFile(m_program / "current-save" / "old" / "slot.sav", "old");
    WriteStartupFile(m_program / "autosave.scene" / "scene.txt", "old");
    // The working folder's own "autosave.scene" is not the program's and stays.
    const fs::path work = m_root / "work";
    WriteStartupFile(work / "autosave.scene" / "keep.txt", "keep");
    // The current folder belongs to the whole process. It is changed for the one call and restored
    // at once, also because the tree it points into is removed in TearDown.
    const fs::path saved = fs::current_path();
    fs::current_path(work);
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    fs::current_path(saved);

    // The folder itself must still be there: it is emptied, not dropped like the autosave.
    ASSERT_TRUE(fs::is_directory(m_program / "current-save"));
    EXPECT_TRUE(fs::is_empty(m_program / "current-save"));
    EXPECT_FALSE(fs::exists(m_program / "autosave.scene"));
    EXPECT_TRUE(fs::exists(work / "autosave.scene" / "keep.txt"));

    ShutdownEngine();
    // A save written between two starts in the same process must go too, so the emptying cannot
    // depend on this being the first start.
    WriteStartupFile(m_program / "current-save" / "new.sav", "new");
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    EXPECT_TRUE(fs::is_empty(m_program / "current-save")) << "also on the second start";
}

TEST_F(StartupStagesTest, SafeSettingsAreReadButTheShutdownSavesTheStandardFile)
{
    // The two files carry different widths, 800 and 1000, so the value found after the start tells
    // which of them was read.
    WriteStandardSettings(StartupSettingsText({{"Game", {"ScreenWidth 800"}}}));
    WriteStandardSettings(StartupSettingsText({{"Game", {"ScreenWidth 1000"}}}), "safe");
    // Must be set before stage 0, which picks the settings file by it.
    m_game.Display.SafeMode = true;
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    EXPECT_EQ(gEngineGlobals.GameFeel->ScreenWidth, 1000.0f);
    // The log says at once that the safe settings stay for the later starts.
    const std::string log = StopAndReadLog();
    EXPECT_NE(log.find("Started with \"safe\": the settings are reset to the safe ones of safe.feel; "
                       "the game writes them into standard_game.feel at its end, so later starts keep them."),
              std::string::npos)
        << log;
    // The 1000 read from the safe file has taken the place of the 800 the user had, because the
    // shutdown writes the standard file whatever file the start read.
    const std::string standard = ReadStartupFile(m_program / "standard_game.feel");
    EXPECT_NE(standard.find("ScreenWidth 1000"), std::string::npos) << standard.substr(0, 200);
    EXPECT_EQ(ReadStartupFile(m_program / "safe.feel"), StartupSettingsText({{"Game", {"ScreenWidth 1000"}}}))
        << "the safe file is only read";
}

// A start that could not read its settings file runs on defaults and leaves the user's
// settings file as it was: a missing safe file, a damaged standard file, no file at all.
TEST_F(StartupStagesTest, AStartWithoutItsSettingsNeverOverwritesTheUsersFile)
{
    const std::string user = StartupSettingsText({{"Game", {"ScreenWidth 800"}}});
    struct Case
    {
        const char* what;
        bool safe;
        // The word "user" stands for the valid text above; any other word makes the loop write a
        // text that is not a settings file.
        const char* standard; // nullptr: no standard file
        bool written;         // the shutdown writes the standard file
    };
    const Case cases[] = {
        {"safe word without a safe file", true, "user", false},
        {"damaged standard file", false, "garbage", false},
        {"no settings file at all", false, nullptr, false},
        {"standard file read", false, "user", true},
    };
    for (const Case& c : cases)
    {
        // Both files are removed because the case before may have left them. With no safe file
        // written in this test, the safe case has nothing to read. Removing a file that does not
        // exist is no error.
        fs::remove(m_program / "standard_game.feel");
        fs::remove(m_program / "safe.feel");
        // Stays empty when no standard file is written, which matches the empty text read back
        // after a shutdown that created none.
        std::string before;
        if (c.standard != nullptr)
        {
            before = std::string(c.standard) == "user" ? user : std::string("not a settings file\n");
            WriteStandardSettings(before);
        }
        m_game.Display.SafeMode = c.safe;
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
        // The file that could not be read is named, for the failure the shell may show.
        const std::string unread = DescribeUnreadSettings();
        if (c.written)
            EXPECT_EQ(unread, "") << c.what;
        else
            EXPECT_NE(unread.find(std::string("the settings file ") + (c.safe ? "safe" : "standard_game") +
                                  ".feel is missing or damaged"),
                      std::string::npos)
                << c.what << ": " << unread;
        // A setting is changed in every case so that the shutdown has something to save. Otherwise
        // an untouched file would prove nothing, since unchanged settings are not written anyway.
        gEngineGlobals.GameFeel->ScreenWidth = 1234.0f;
        const std::string log = StopAndReadLog();
        EXPECT_EQ(DescribeUnreadSettings(), "") << c.what << ": nothing to say once the engine is down";
        // Compares two truth values: the warning must be in the log in the cases where the file is
        // left alone and absent in the case where it is written.
        EXPECT_EQ(log.find("could not be read; the engine runs on its defaults") != std::string::npos,
                  !c.written)
            << c.what << "\n"
            << log;
        // The existence is checked apart from the text, so an empty file created by the shutdown
        // would be noticed in the case that began without one.
        const bool exists = fs::exists(m_program / "standard_game.feel");
        const std::string after = exists ? ReadStartupFile(m_program / "standard_game.feel") : std::string();
        if (c.written)
        {
            EXPECT_NE(after.find("ScreenWidth 1234"), std::string::npos) << c.what;
        }
        else
        {
            EXPECT_EQ(exists, c.standard != nullptr) << c.what;
            EXPECT_EQ(after, before) << c.what;
        }
    }
    m_game.Display.SafeMode = false;
}

// Settings that did not change since the start leave the file as the user wrote it (its
// own line ends, spacing and groups); a changed one is written.
TEST_F(StartupStagesTest, TheShutdownRewritesTheSettingsFileOnlyWhenASettingChanged)
{
    // Plain LF line ends, an indent of two spaces and a single group: a pass through the writer
    // would change these, so equal text at the end means that the file was not rewritten.
    const std::string user = "settings\n  Name Game\n  ScreenWidth 800\nend-variables\n";
    struct Case
    {
        const char* what;
        float width; // set before the shutdown
        bool written;
    };
    const Case cases[] = {
        {"nothing changed", 800.0f, false},
        {"changed", 1234.0f, true},
    };
    for (const Case& c : cases)
    {
        WriteStandardSettings(user);
        RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
        // Proves that the file was really read. The 800 of the first case then sets the width to
        // the value it already has, which must not count as a change.
        ASSERT_EQ(gEngineGlobals.GameFeel->ScreenWidth, 800.0f) << c.what;
        gEngineGlobals.GameFeel->ScreenWidth = c.width;
        ShutdownEngine();
        const std::string after = ReadStartupFile(m_program / "standard_game.feel");
        if (c.written)
        {
            EXPECT_NE(after.find("ScreenWidth 1234"), std::string::npos) << c.what;
            // The user's text holds no CR LF at all, so finding one shows that the whole file came
            // from the writer and was not patched in place.
            EXPECT_NE(after.find("\r\n"), std::string::npos) << c.what << ": the writer's line ends";
        }
        else
        {
            EXPECT_EQ(after, user) << c.what;
        }
    }
}

TEST_F(StartupStagesTest, GameModeMountsSevenArchivesAndGoesOnWithoutOne)
{
    const char* const mounts[] = {"globals",    "scenes",    "textures", "compressed textures",
                                  "animations", "templates", "sounds"};
    for (const char* mount : mounts)
    {
        const fs::path source = m_root / "sources" / mount;
        WriteStartupFile(source / "probe.txt", mount);
        // The source for "sounds" exists but no archive is made of it, so one of the seven mounts
        // must fail while the other six work.
        if (std::string(mount) != "sounds")
        {
            ASSERT_TRUE(WriteStartupZap(source, m_data / (std::string(mount) + ".zap")));
        }
    }
    // With Zip_compatible_packfiles at 0 the start looks for ".zap" files in the main data folder.
    WriteStandardSettings(StartupSettingsText({{"Directories", {"Main_data_directory " + m_data.string()}},
                                               {"Game", {"Zip_compatible_packfiles 0"}}}));
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);

    // Each source held a file "probe.txt", so a mount counts as working when that file can be
    // found through it.
    for (const char* mount : mounts)
    {
        const bool expected = std::string(mount) != "sounds";
        EXPECT_EQ(gFileSystem.FileExists("probe", "txt", mount), expected) << mount;
    }
    // The backup folder belongs to the editor's mounts, not to the game's.
    EXPECT_FALSE(IsStartupMounted("backup"));
    EXPECT_TRUE(gConsole->IsRunning()) << "a missing archive does not stop the start";

    const std::string log = StopAndReadLog();
    EXPECT_NE(log.find("Mounting file system"), std::string::npos);
    EXPECT_NE(log.find("sounds.zap"), std::string::npos) << "the missing archive is reported";
    // Checked after the log was read, which shut the engine down, so every mount must be gone by
    // now, whether or not its archive was found.
    for (const char* mount : mounts)
        EXPECT_FALSE(IsStartupMounted(mount)) << mount << " is released";
    EXPECT_FALSE(IsStartupMounted("locals"));
}

TEST_F(StartupStagesTest, ArchivesAreMountedGlobalsFirstAndSoundsLastAfterTheFirstLogLine)
{
    // With no archive at all every mount reports its file, in mounting order.
    WriteStandardSettings(StartupSettingsText({{"Directories", {"Main_data_directory " + m_data.string()}},
                                               {"Game", {"Zip_compatible_packfiles 0"}}}));
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    const std::string log = StopAndReadLog();
    size_t at = log.find("Mounting file system");
    ASSERT_NE(at, std::string::npos);
    // Each search begins at the hit before, so a name logged too early is not found. The leading
    // backslash matters: without it "textures.zap" would also match inside "compressed
    // textures.zap". After a miss the position stays, so the remaining names are still checked.
    for (const char* archive :
         {"\\globals.zap", "\\scenes.zap", "\\textures.zap", "\\compressed textures.zap", "\\animations.zap",
          "\\templates.zap", "\\sounds.zap"})
    {
        const size_t next = log.find(archive, at);
        EXPECT_NE(next, std::string::npos) << archive << " after the one before";
        at = next == std::string::npos ? at : next;
    }
}

TEST_F(StartupStagesTest, ZipCompatiblePackfilesMountZipArchives)
{
    const fs::path source = m_root / "sources" / "globals";
    WriteStartupFile(source / "probe.txt", "zip");
    ASSERT_TRUE(gFileSystem.MountDirectory("startup zip source", source.string().c_str()));
    // The last argument is true here, together with WriteZipArchive, where the helper for ZAP
    // archives passes false.
    CUsedFileSet set(CIString((m_data / "globals.zip").string()), CIString("startup zip source"), true);
    UsedFile file;
    file.key = CIString("probe.txt");
    set.files[file.key] = file;
    ASSERT_TRUE(WriteZipArchive(set));
    gFileSystem.UnmountDirectory("startup zip source");
    // A ".zap" beside it is not what this setting asks for.
    ASSERT_TRUE(WriteStartupZap(source, m_data / "scenes.zap"));

    // The same folder now holds "globals.zip" and "scenes.zap". With the setting at 1 just the
    // first is mounted, and there is no falling back to the other kind.
    WriteStandardSettings(StartupSettingsText({{"Directories", {"Main_data_directory " + m_data.string()}},
                                               {"Game", {"Zip_compatible_packfiles 1"}}}));
    RunStartupStage(ENGINE_LOCAL_GAME, 0, 0, nullptr);
    EXPECT_TRUE(gFileSystem.FileExists("probe", "txt", "globals"));
    EXPECT_FALSE(gFileSystem.FileExists("probe", "txt", "scenes"));
}

TEST_F(StartupStagesTest, EditorModeMountsEightFoldersKeepingAbsoluteOnes)
{
    // Lies outside the main data folder, and the name has a space in it, so the setting's value
    // must be taken up to the end of its line.
    const fs::path elsewhere = m_root / "elsewhere sounds";
    WriteStartupFile(elsewhere / "probe.txt", "sounds");
    struct Folder
    {
        const char* mount;
        const char* setting;
        const char* folder;
    };
    const Folder folders[] = {
        {"backup", "Backup_directory", "Backup"},
        {"globals", "Globals_directory", "Globals"},
        {"scenes", "Scenes_directory", "Scenes"},
        {"textures", "Textures_directory", "Textures"},
        {"compressed textures", "Compressed_textures_directory", "Compressed Textures"},
        {"animations", "Animations_directory", "Animations"},
        {"templates", "Templates_directory", "Templates"},
    };
    // The sounds folder is given with its full path, while the seven folders added below are names
    // relative to the main data folder. Both kinds must work in the same group.
    std::vector<std::string> lines = {"Main_data_directory " + m_data.string(),
                                      "Sounds_directory " + elsewhere.string()};
    for (const Folder& f : folders)
    {
        WriteStartupFile(m_data / f.folder / "probe.txt", f.mount);
        lines.push_back(std::string(f.setting) + " " + f.folder);
    }
    WriteStandardSettings(StartupSettingsText({{"Directories", lines}}), "standard");
    RunStartupStage(ENGINE_LOCAL_EDITOR, 0, 0, nullptr);

    for (const Folder& f : folders)
        EXPECT_TRUE(gFileSystem.FileExists("probe", "txt", f.mount)) << f.mount;
    EXPECT_TRUE(gFileSystem.FileExists("probe", "txt", "sounds")) << "an absolute folder is kept";

    // The eight mounts and "locals" are released, in editor mode as in game mode.
    ShutdownEngine();
    for (const Folder& f : folders)
        EXPECT_FALSE(IsStartupMounted(f.mount)) << f.mount;
    EXPECT_FALSE(IsStartupMounted("sounds"));
    EXPECT_FALSE(IsStartupMounted("locals"));
    EXPECT_TRUE(fs::exists(m_program / "standard.feel")) << "outside game mode the file is \"standard\"";
}

TEST_F(StartupStagesTest, ConsolePlacementFollowsTheScreenAndTheEngineSettings)
{
    struct Case
    {
        // Place and size are fractions of the screen. The first case on 1920 by 1080 gives x 0.5 *
        // 1920 = 960, y 0.25 * 1080 = 270, width 0.3 * 1920 = 576 and height 0.4 * 1080 = 432. In
        // the last case the width 0.0001 is above 0, so it comes out as 0.192 cut to 0 and not as
        // half the screen.
        float x, y, width, height;
        ConsoleRect expected;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.3f, 0.4f, {960, 270, 576, 432}},
        // Sizes of 0 or below take half the screen, by integer division.
        {0.1f, 0.1f, 0.0f, -1.0f, {192, 108, 960, 540}},
        // An unset (negative) place puts the window at the screen's edge, not off it.
        {-1.0f, -1.0f, -1.0f, -1.0f, {0, 0, 960, 540}},
        // Truncated toward zero.
        {0.33333f, 0.9999f, 0.0001f, 1.0f, {639, 1079, 0, 1080}},
    };
    for (const Case& c : cases)
    {
        const ConsoleRect rect = ComputeConsoleRect(1920, 1080, c.x, c.y, c.width, c.height);
        EXPECT_EQ(rect.x, c.expected.x);
        EXPECT_EQ(rect.y, c.expected.y);
        EXPECT_EQ(rect.width, c.expected.width);
        EXPECT_EQ(rect.height, c.expected.height);
    }
    // Odd sizes show the integer division: 1001 / 2 gives 500 and 777 / 2 gives 388.
    const ConsoleRect odd = ComputeConsoleRect(1001, 777, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(odd.width, 500);
    EXPECT_EQ(odd.height, 388);
}

TEST_F(StartupStagesTest, StageOneReadsTheProjectPlacesTheConsoleAndMakesTheManagers)
{
    const fs::path globals = m_data / "Globals";
    // The file is named after the Project_name setting below, which has a space in it, and lies in
    // the folder mounted as "globals". Nothing else sets the width, so 1234 can come from here
    // alone.
    WriteStartupFile(globals / "hill project.feel", StartupSettingsText({{"Game", {"ScreenWidth 1234"}}}));
    // The file begins with the number of names, then has one name a line and "*end" as its close.
    WriteStartupFile(globals / "Material.set", "2\r\nStone\r\nStone:Wet\r\n*end\r\n");
    MakeEditorFolders({"Project_name hill project"});
    RunStartupStage(ENGINE_LOCAL_EDITOR, 0, 0, nullptr);
    gStartupSteps.clear();
    RunStartupStage(ENGINE_LOCAL_EDITOR, 0, 1, nullptr);

    const std::vector<std::string> expected = {"project settings", "console window", "Categories.set",
                                               "managers", "Material.set"};
    EXPECT_EQ(gStartupSteps, expected);
    EXPECT_EQ(gEngineGlobals.GameFeel->ScreenWidth, 1234.0f) << "the project file of \"globals\"";
    // The console works on its own thread. Waiting until it has handled a message keeps the next
    // check from looking before the window could be placed.
    gConsole->PostCodeAndWait(CONSOLE_MESSAGE_REDRAW);
    EXPECT_TRUE(gConsole->IsPlaced());
    ASSERT_NE(gTemplateManager, nullptr);
    ASSERT_NE(gObjectManager, nullptr);
    ASSERT_NE(gObjectManager->GetScene(), nullptr);
    // The type is a set of bits, so the scene bit is tested by itself and other bits may be set
    // too.
    EXPECT_NE(gObjectManager->GetScene()->GetType() & TYPE_SCENE, 0u);
    EXPECT_EQ(gMaterialList.GetCount(), 2);
    EXPECT_TRUE(fs::exists(globals / "Categories.set")) << "the editor creates the default categories";
    // MakeEditorFolders made "Templates" but not this folder below it, so the start-up must have
    // created it.
    EXPECT_TRUE(fs::is_directory(m_data / "Templates" / "Terrain_tiles"));
}

// The environment materials come from the "Material.set" of "globals" at start-up, in
// the editor's folder as in the game's archive: scripts ask them by index, mesh material
// texts resolve their names to indices and meshes name their groups' materials.
TEST_F(StartupStagesTest, StageOneFillsTheEnvironmentMaterialsFromGlobals)
{
    const std::string materials = "3\r\nSnow\r\nIce:Hard\r\nRock\r\n*end\r\n";
    // Both modes get the same bytes, once as a loose file in the editor's folder and once inside
    // "globals.zap", so the same checks must hold for either source.
    for (const int32_t mode : {ENGINE_LOCAL_EDITOR, ENGINE_LOCAL_GAME})
    {
        SCOPED_TRACE(mode);
        if (mode == ENGINE_LOCAL_EDITOR)
        {
            WriteStartupFile(m_data / "Globals" / "Material.set", materials);
            MakeEditorFolders();
        }
        else
        {
            const fs::path source = m_root / "sources" / "globals";
            WriteStartupFile(source / "Material.set", materials);
            ASSERT_TRUE(WriteStartupZap(source, m_data / "globals.zap"));
            WriteStandardSettings(
                StartupSettingsText({{"Directories", {"Main_data_directory " + m_data.string()}},
                                     {"Game", {"Zip_compatible_packfiles 0"}}}));
        }
        RunStartupStage(mode, 0, 0, nullptr);
        RunStartupStage(mode, 0, 1, nullptr);
        // Must hold before the rest makes sense, since the lookups below rely on the indices 0 to
        // 2.
        ASSERT_EQ(gMaterialManager.GetCount(), 3);

        lua_State* L = NewStateWithEveryPackage();
        ASSERT_NE(L, nullptr);
        // The indices follow the order of the file and start at 0. One past the end and one below
        // 0 are asked too; both must give nil, which tostring turns into the text "nil" so that
        // all answers compare alike.
        const std::pair<const char*, const char*> names[] = {
            {"0", "Snow"}, {"1", "Ice:Hard"}, {"2", "Rock"}, {"3", "nil"}, {"-1", "nil"}};
        for (const auto& [index, name] : names)
        {
            const std::string chunk =
                std::string("return tostring(gMaterialManager:_GetMaterialName(") + index + "))";
            ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
            EXPECT_STREQ(lua_tostring(L, -1), name) << index;
            // Takes the result off again, so each chunk starts with an empty stack.
            lua_pop(L, 1);
        }
        lua_close(L);

        const fs::path text = m_root / "materials.txt";
        // The name is in lower case on purpose: "ice:hard" must find "Ice:Hard", which has index
        // 1.
        WriteStartupFile(text, "  environment-material ice:hard\n  two-sided 1\nend-material\n");
        CMeshMaterial read(nullptr);
        {
            CInputFile in(text.string().c_str(), false);
            read.Read(in, 1);
        }
        EXPECT_EQ(read.environmentMaterial, 1) << "found without regard to case";

        CMeshTemplate meshTemplate(7, "materials", nullptr);
        meshTemplate.SetDefaults();
        meshobjectfixture::BuildGeometry(*meshTemplate.GetMeshData(), {});
        // The index read from the text is put into the template's first material, so the name
        // below is found by going from mesh to template, material and index 1 back to "Ice:Hard".
        meshTemplate.GetMeshData()->GetMaterials()->environmentMaterial = read.environmentMaterial;
        CMeshObject mesh;
        mesh.objectTemplate = &meshTemplate;
        EXPECT_STREQ(mesh.GetEnvMaterialNameSlow(0), "Ice:Hard");
        // The pointer was set by hand to a local template, so it is taken away by hand before the
        // mesh is destroyed.
        mesh.objectTemplate = nullptr;

        // Ends the first mode before the next begins; the count of 3 in the second round must then
        // come from its own archive.
        ShutdownEngine();
        EXPECT_EQ(gMaterialManager.GetCount(), 0) << "released with the engine";
    }
}

TEST_F(StartupStagesTest, StageTwoStartsTheLoaderTexturesAndTheSoundThread)
{
    RunStages(ENGINE_LOCAL_GAME, 1);
    // Stages 0 and 1 have reported their steps as well, so the list is emptied to hold just those
    // of stage 2.
    gStartupSteps.clear();
    RunStartupStage(ENGINE_LOCAL_GAME, 0x77, 2, nullptr);

    const std::vector<std::string> expected = {"background loader", "texture manager", "sound thread",
                                               "sound wait", "InitSound"};
    EXPECT_EQ(gStartupSteps, expected);
    ASSERT_NE(gBackgroundLoadingManager, nullptr);
    EXPECT_TRUE(gBackgroundLoadingManager->IsRunning());
    EXPECT_STREQ(gBackgroundLoadingManager->GetName(), "BackgroundLoadingManager");
    EXPECT_EQ(gBackgroundLoadingManager->GetStartParameter(), uintptr_t(0x77));
    ASSERT_NE(gTextureManager, nullptr);
    // No scene is loaded yet, so the system textures are the whole list, with "dummy.tga" at index
    // 0 and "fonts.tga" at 4.
    ASSERT_EQ(gTextureManager->GetTextureCount(), CTextureManager::kSystemTextureCount);
    EXPECT_STREQ(gTextureManager->GetTexture(0)->GetName(), "dummy.tga");
    EXPECT_STREQ(gTextureManager->GetTexture(4)->GetName(), "fonts.tga");
    EXPECT_TRUE(m_sound.IsRunning());
    EXPECT_STREQ(m_sound.GetName(), "SoundEngine");
    // Written by one thread and read by another, hence the atomic load.
    EXPECT_TRUE(gSoundThreadStarted.load());
    EXPECT_TRUE(m_sound.IsSoundInitialized()) << "InitSound ran with the sound engine enabled";

    const std::string log = StopAndReadLog();
    // The counterpart of the timeout test below: a sound thread that reports in time must leave no
    // warning.
    EXPECT_EQ(log.find("Sound engine not initialized"), std::string::npos);
    EXPECT_NE(log.find("Initializing sound"), std::string::npos);
    EXPECT_FALSE(m_sound.IsRunning()) << "the shutdown stops the sound thread";
}

TEST_F(StartupStagesTest, ASilentSoundThreadIsWaitedForTenSecondsAndStartUpGoesOn)
{
    // A local of this test that the services point to. The shutdown inside StopAndReadLog must run
    // before it goes out of scope, so TearDown no longer has to deal with it.
    SilentStartupSoundEngine silent;
    m_services.soundEngine = &silent;
    m_services.waitForSoundThread = &CountStartupSoundPoll;
    UseServices();
    RunStages(ENGINE_LOCAL_GAME, 4);
    // At 100 ms a poll, the ten seconds named in the warning make 100 polls. The fake wait counts
    // them without sleeping.
    EXPECT_EQ(gStartupSoundPolls, kSoundStartPolls);
    EXPECT_EQ(gStartupSoundPollMs, 100u);
    EXPECT_NE(gFontManager, nullptr) << "the later stages still ran";

    const std::string log = StopAndReadLog();
    const ConsoleRgb yellow = GetConsoleColourRgb(COLOR_YELLOW);
    // The tag has 22 characters with two hex digits for each colour, so 32 bytes hold it with its
    // closing zero.
    char colour[32];
    std::snprintf(colour, sizeof(colour), "<font color=\"#%02X%02X%02X\">", yellow.red, yellow.green,
                  yellow.blue);
    // Looks for tag and message as one piece, so the warning must be there and in yellow too.
    EXPECT_NE(log.find(std::string(colour) + "Sound engine not initialized after 10sec"), std::string::npos)
        << log;
}

TEST_F(StartupStagesTest, StageThreeRegistersEveryTemplateDataFile)
{
    WriteStartupFile(m_data / "Templates" / "hill.tmpdata",
                     "template\n    Type 8\n    Name Hill\n    Version 1\n");
    // A subfolder and an extension in capitals: the search must go below "Templates" and compare
    // the extension without regard to case.
    WriteStartupFile(m_data / "Templates" / "Jumpers" / "Skier.TMPDATA",
                     "template\n    Type 72\n    Name Skier\n    Version 1\n");
    // Not a template header: never registered.
    WriteStartupFile(m_data / "Templates" / "broken.tmpdata", "t");
    // A different extension, so the file must be passed over.
    WriteStartupFile(m_data / "Templates" / "notes.txt", "n");
    MakeEditorFolders();
    RunStages(ENGINE_LOCAL_EDITOR, 2);
    RunStartupStage(ENGINE_LOCAL_EDITOR, 0, 3, nullptr);
    // The lookup returns an index, so 0 is already a hit and a negative number means that nothing
    // was found. "skier" is found without its folder and in another case than the file's.
    EXPECT_GE(gTemplateManager->FindTemplateByFileName("hill"), 0);
    EXPECT_GE(gTemplateManager->FindTemplateByFileName("skier"), 0);
    EXPECT_LT(gTemplateManager->FindTemplateByFileName("notes"), 0);
    EXPECT_LT(gTemplateManager->FindTemplateByFileName("broken"), 0);
    // The folder was read in stage 3, so reading it again has nothing new to register and returns
    // 0.
    EXPECT_EQ(gTemplateManager->LoadTemplateFolder("Templates", true), 0) << "registered once";
}

TEST_F(StartupStagesTest, StageFourMakesWhatEachModeNeedsAndSizesThePools)
{
    struct Case
    {
        int32_t mode;
        bool fontManager;
        bool farm;
        bool farmActive;
        // A thousand counts as 1024: 10240 is 10 * 1024 and 12288 is that plus the extra 2 * 1024.
        // The extra setting is written for the game as well, yet its main pool stays at 10240. The
        // particle pools are 40 * 1024 in the game and 30 * 1024 in the other two modes.
        int32_t mainVertices, mainObjects, particleVertices, particleObjects;
    };
    // Defaults of the Globals and Rendering settings; the editor adds 2 thousand extra.
    const Case cases[] = {
        {ENGINE_LOCAL_GAME, true, false, false, 10240, 150, 40960, 50},
        {ENGINE_LOCAL_EDITOR, true, true, false, 12288, 150, 30720, 50},
        {ENGINE_LOCAL_AGENT, false, true, true, 12288, 150, 30720, 50},
    };
    for (const Case& c : cases)
    {
        // Comes before the settings below because it writes a "standard" file of its own, which
        // would otherwise replace them in the modes that read that name.
        MakeEditorFolders();
        WriteStandardSettings(
            StartupSettingsText({{"Directories", {"Main_data_directory " + m_data.string()}},
                                 {"Rendering", {"Extra_thousands_of_vertices_for_effects 2"}}}),
            GetStandardSettingsName(c.mode));
        RunStages(c.mode, 4);
        EXPECT_EQ(gFontManager != nullptr, c.fontManager) << c.mode;
        // Stops the test on a mismatch, unlike the check before it, because the farm is used below
        // when it exists.
        ASSERT_EQ(gLightmapFarm != nullptr, c.farm) << c.mode;
        if (gLightmapFarm)
        {
            EXPECT_EQ(gLightmapFarm->IsActive(), c.farmActive);
            // Both the editor and the agent have a farm, but the agent's is active from the start,
            // and the local computer counts as working just in the editor.
            EXPECT_EQ(gLightmapFarm->IsLocalComputerWorking(), c.mode == ENGINE_LOCAL_EDITOR);
        }
        ASSERT_NE(gAnimationBuffer, nullptr);
        EXPECT_EQ(gAnimationBuffer->GetVertexSlotCount(), 65536);
        EXPECT_EQ(gAnimationBuffer->GetByteSize(), 4194304);
        EXPECT_EQ(gMeshDataPool.GetVertexCapacity(), c.mainVertices) << c.mode;
        EXPECT_EQ(gMeshDataPool.GetObjectCapacity(), c.mainObjects);
        EXPECT_EQ(gParticleDataPool.GetVertexCapacity(), c.particleVertices);
        EXPECT_EQ(gParticleDataPool.GetObjectCapacity(), c.particleObjects);
        // The pools and managers are global, so they are released before the next mode sizes them
        // anew.
        ShutdownEngine();
    }
}

TEST_F(StartupStagesTest, TheShutdownReleasesInReverseAndStopsTheConsoleLast)
{
    MakeEditorFolders();
    RunStages(ENGINE_LOCAL_EDITOR, 4);
    // Gives the library an entry, so the count of 0 after the shutdown shows that it was emptied.
    gEfx3DVisualizationLibrary.Add(std::make_unique<CEfx3DVisualization>("snow"));
    gStartupSteps.clear();
    // Emptied together with the step names, so that index i in both lists means the same step of
    // the shutdown.
    gStartupStepConsoleDetached.clear();
    ShutdownEngine();

    // The user settings are saved while their groups still exist, the console lets go of the
    // groups before they are deleted, and it is stopped last so that it can log the steps before.
    const std::vector<std::string> expected = {
        "release pools",          "save user settings",         "finish game",
        "stop sound thread",      "delete current scene group", "delete managers",
        "CloseEngineCore",        "delete lightmap farm",       "detach console from settings",
        "delete settings groups", "UnmountFileSystem",          "stop console",
    };
    EXPECT_EQ(gStartupSteps, expected);
    // The console thread no longer reads the settings when they are deleted.
    ASSERT_EQ(gStartupStepConsoleDetached.size(), expected.size());
    EXPECT_FALSE(gStartupStepConsoleDetached[0]);
    // Index 9 is "delete settings groups", right after the detaching at index 8; index 0 is the
    // first step, when the console still reads its settings.
    EXPECT_TRUE(gStartupStepConsoleDetached[9]);
    EXPECT_FALSE(gMeshDataPool.IsConfigured());
    EXPECT_FALSE(gParticleDataPool.IsConfigured());
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    ASSERT_EQ(m_progress.schemes.size(), 1u);
    EXPECT_EQ(m_progress.schemes[0], LoadingScheme::FINISH_GAME);
    ASSERT_FALSE(m_game.states.empty());
    // Just the last state matters, since the game may have been through others during the start.
    EXPECT_EQ(m_game.states.back(), GAME_STATE_CLOSING);
    EXPECT_EQ(gConsole, nullptr);
    EXPECT_EQ(gSceneMainFeel, nullptr);
    EXPECT_EQ(gCurrentSceneFeel, nullptr);
    EXPECT_EQ(gEngineGlobals.FeelManager, nullptr);
    EXPECT_EQ(gFontManager, nullptr);
    EXPECT_EQ(gObjectManager, nullptr);
    EXPECT_EQ(gTemplateManager, nullptr);
    EXPECT_EQ(gTextureManager, nullptr);
    EXPECT_EQ(gBackgroundLoadingManager, nullptr);
    EXPECT_EQ(gLightmapFarm, nullptr);
    EXPECT_EQ(gAnimationBuffer, nullptr);
    EXPECT_FALSE(m_sound.IsRunning());

    const std::string log = ReadStartupFile(m_program / "console_output.html");
    const size_t releasing = log.find("releasing sound engine");
    ASSERT_NE(releasing, std::string::npos);
    // Searched from the sound message onward, so a "done" line logged earlier cannot stand in for
    // it.
    EXPECT_NE(log.find("...done in ", releasing), std::string::npos);

    // The steps of the first shutdown are cleared away, so any step found now would belong to the
    // second. TearDown counts on this when a test has already shut the engine down.
    gStartupSteps.clear();
    ShutdownEngine();
    EXPECT_TRUE(gStartupSteps.empty()) << "a second shutdown does nothing";
}
