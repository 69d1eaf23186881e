// The debug commands: settings variables read, changed and listed by name (nested blocks
// through "block:name"), statistics panels switched by name pattern, the render and draw
// filter words, screenshot and TGA-series requests, the music volume message, quitting,
// saving the user settings and reloading the shaders in use.
#include "app/Debug.h"

#include "TestFiles.h"
#include "app/EngineStartup.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/EngineFeel.h"
#include "files/Feel.h"
#include "files/FeelManager.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "game/Game.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/RenderQueue.h"
#include "scene/DrawFilter.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaElement.h"
#include "sound/SoundEngine.h"
#include "tests/core/ConsoleLogCapture.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/WindowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace debugtest
{
namespace fs = std::filesystem;

struct DebugInner
{
    int32_t Depth = 3;
    float Scale = 1.5f;
};

// A settings group with a nested block and a heap text, which the engine's own groups
// do not have.
class DebugBlockFeel : public CFeel
{
public:
    // The user scope makes this group part of what SaveUserSettings writes, which the saving test
    // checks by its name.
    DebugBlockFeel() : CFeel(FEEL_SCOPE_USER, "Block test") {}
    // The group owns its heap text, so it has to release it here; AssignText in the tests fills
    // the same pointer.
    ~DebugBlockFeel() override { CTextProperty::FreeText(Script); }
    const char* GetClassName() const override { return "DebugBlockFeel"; }
    const CPropertyList* GetPropertyList() const override
    {
        // Both lists are shared by all objects of the class and live until the program ends, since
        // the block property keeps the address of the inner list. The flag stops a second call
        // from appending the properties again.
        static CPropertyList inner;
        static CPropertyList list;
        static bool built = false;
        if (!built)
        {
            built = true;
            // These offsets count from the start of DebugInner, not of the group. The block
            // property supplies the place of Inner within the group, so Scale is found at the
            // offset of Inner plus 4.
            inner.Append(new CIntProperty("Depth"))->Place(static_cast<int32_t>(offsetof(DebugInner, Depth)));
            inner.Append(new CFloatProperty("Scale"))
                ->Place(static_cast<int32_t>(offsetof(DebugInner, Scale)));
            // The parent list brings in the variables of CFeel, among them the Name that listings
            // show first.
            list.SetParent(CFeel::GetPropertyList());
            // A heading holds no value, so it is given no place in the object. It lets the tests
            // check that headings are neither listed nor settable.
            list.Append(new CGroupProperty("Heading"));
            list.Append(new CIntProperty("Level"))->Place(PROPERTY_OFFSET(DebugBlockFeel, Level));
            list.Append(new CTextProperty("Script"))->Place(PROPERTY_OFFSET(DebugBlockFeel, Script));
            list.Append(new CBlockProperty("Inner", &inner))->Place(PROPERTY_OFFSET(DebugBlockFeel, Inner));
        }
        return &list;
    }

    int32_t Level = 1;
    char* Script = nullptr;
    alignas(8) DebugInner Inner;
};

// Records the order of Quit's steps.
class DebugRecordingGame : public CGame
{
public:
    // Stores the arguments along with the running flag as it is at the moment of the call, from
    // which the test reads the order of the steps. The screen is set directly, without the base
    // class.
    void AddInterfaceScreen(CLEUserInterfaceScreen* screen, bool quiet) override
    {
        calls.push_back({screen, quiet, GameRunning});
        CurrentScreen = screen;
    }
    struct Call
    {
        CLEUserInterfaceScreen* screen;
        bool quiet;
        bool runningAtCall;
    };
    std::vector<Call> calls;
};

// Keeps the music-volume messages the sound thread receives.
class DebugRecordingSound : public CSoundEngine
{
public:
    // Runs on the sound thread. Volume messages stop here and are recorded; other codes go on to
    // the engine, so waiting posts and its normal work still function.
    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        if (code == SOUND_MESSAGE_MUSIC_SET_VOLUME)
        {
            std::lock_guard<std::mutex> lock(mutex);
            volumes.push_back(message.ReadInt());
            return;
        }
        CSoundEngine::OnMessage(code, message);
    }
    // Guards volumes, which the sound thread fills and the test thread reads.
    std::mutex mutex;
    std::vector<int32_t> volumes;
};

// Writes a group's variables as "name=value" lines, its own list first and then those of its
// bases. Two such texts taken before and after a command show whether any variable changed, not
// just the one addressed.
std::string VariablesText(const CFeel& feel)
{
    std::string text;
    std::string value;
    for (const CPropertyList* list = feel.GetPropertyList(); list; list = list->GetParent())
    {
        for (const CPropertyDescriptor* d = list->GetHead(); d; d = d->GetNext())
        {
            d->Print(&feel, value);
            text += std::string(d->GetName()) + "=" + value + "\n";
        }
    }
    return text;
}

// Returns the file's bytes without newline conversion. A file that cannot be opened gives an empty
// text, so the content checks then fail instead of the read.
std::string ReadFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace debugtest

using namespace debugtest;

// A registry in force holding Engine, Game debug and a group with a nested block, a
// console for the in-game lines and scratch "locals", "globals" and "backup" folders.
class DebugTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_root = MakeTempFolder("debug_test");
        ASSERT_FALSE(m_root.empty());
        // The folders are mounted under the names the engine writes to; "locals" is where the
        // saved settings are looked for later.
        for (const char* name : {"locals", "globals", "backup"})
        {
            fs::create_directories(m_root / name);
            ASSERT_TRUE(gFileSystem.MountDirectory(name, (m_root / name).c_str()));
        }
        // Copied before the first change, so TearDown can put back the globals as a whole,
        // including pointers a test has set to null.
        m_savedGlobals = gEngineGlobals;
        m_savedMode = gEngineMode;
        // Must come before the groups are created: their constructors add them to this registry,
        // and the commands look them up there.
        gEngineGlobals.FeelManager = &m_manager;
        engine = new CEngineFeel();
        debugFeel = new CGameDebugFeel();
        block = new DebugBlockFeel();
        gEngineGlobals.EngineFeel = engine;
        gEngineGlobals.GameDebugFeel = debugFeel;

        // The sound engine is left out; the test that needs it hands over its own set of services.
        CDebug::Services services;
        services.console = &console;
        services.game = &game;
        services.windowManager = &windows;
        services.shaderManager = &shaders;
        // Points the render commands at the fixture's word, so the engine's own flags stay as they
        // were.
        services.renderQueueFlags = &renderFlags;
        debug.SetServices(services);
    }

    void TearDown() override
    {
        // The groups are deleted while the fixture's registry is still the one in force, and
        // before the globals are restored. This also frees groups that a test added itself.
        m_manager.DeleteAll();
        gEngineGlobals = m_savedGlobals;
        gEngineMode = m_savedMode;
        for (const char* name : {"locals", "globals", "backup"})
            gFileSystem.UnmountDirectory(name);
        // Taking the error code keeps remove_all from throwing when the folder cannot be removed.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Returns a copy made at the time of the call. Code that needs two iterators must take them
    // from one stored result, not from two calls.
    std::vector<std::string> Lines() const { return console.GetGameConsoleLines(); }

    CConsole console;
    DebugRecordingGame game;
    CWindowManager windows;
    CHardwareShaderManager shaders;
    uint32_t renderFlags = kDefaultRenderQueueFlags;
    CDebug debug;
    CEngineFeel* engine = nullptr;
    CGameDebugFeel* debugFeel = nullptr;
    DebugBlockFeel* block = nullptr;
    fs::path m_root;

private:
    CFeelManager m_manager;
    CEngineGlobals m_savedGlobals;
    int32_t m_savedMode = 0;
};

TEST_F(DebugTest, ListFeelAttributesPrintsEveryVariableOfTheGroupAndItsBases)
{
    // The group name is matched without regard to case: "engine" finds "Engine".
    debug.ListFeelAttributes("engine");
    // The base class's Name comes first, then the group's own variables in list order. Whole
    // numbers print plainly and floats with six decimals.
    const std::vector<std::string> expected = {
        "Name = Engine",
        "Use_SSE_extension = 1",
        "Skeletal_normals_animation = 1",
        "Save_bin_animations = 1",
        "Enable_AGP_buffer_mapping = 0",
        "LUA_gc_call_interval = 0",
        "Break_on_assert = 0",
        "Show_console_automatically = 1",
        "Save_console_to_file = 1",
        "Unsafe_but_fast_console_saving = 0",
        "Save_each_console_in_a_separate_file = 0",
        "Disable_textures = 0",
        "Textures_memory_buffer_in_MB = 128",
        "Console_X_coordinate = -1.000000",
        "Console_Y_coordinate = -1.000000",
        "Console_width = -1.000000",
        "Console_height = -1.000000",
        "Optimize_FSM = 1",
        "AI_Map_Generation = 1",
    };
    EXPECT_EQ(Lines(), expected);

    // Headings give no line; a block's variables are named the way SetFeelAttribute takes them.
    CTextProperty::AssignText(block->Script, "go()");
    debug.ListFeelAttributes("BLOCK TEST");
    const std::vector<std::string> lines = Lines();
    // The console still holds the lines of the first listing, 19 of them, so the block group's
    // lines start behind those.
    const std::vector<std::string> blockLines(lines.begin() + static_cast<long>(expected.size()),
                                              lines.end());
    EXPECT_EQ(blockLines, (std::vector<std::string>{"Name = Block test", "Level = 1", "Script = go()",
                                                    "Inner:Depth = 3", "Inner:Scale = 1.500000"}));

    // Near misses must not match: a longer name, an empty one, and one with an underscore for the
    // blank. The reading commands do accept that underscore, this one does not.
    for (const char* unknown : {"Engines", "", "Game_debug"})
        debug.ListFeelAttributes(unknown);
    debug.ListFeelAttributes(nullptr);
    EXPECT_EQ(Lines().size(), lines.size()) << "unknown groups print nothing";
}

TEST_F(DebugTest, SetFeelAttributeChangesOneVariableAndReportsIt)
{
    struct Case
    {
        const char* group;
        const char* variable;
        const char* value;
        const char* line; // null: nothing printed and nothing changed
    };
    // The group is matched in any case, the variable by its exact spelling. The report gives the
    // group's real name, then the old and new values as they print after parsing, so "0.25"
    // becomes 0.250000 and the blanks before run() disappear. An empty old text leaves two blanks
    // between "from" and "to". The refused names include a block without a member, a member
    // without a block, a prefix that is a plain number and a heading.
    const Case cases[] = {
        {"Engine", "Textures_memory_buffer_in_MB", "256",
         "Changed Engine.Textures_memory_buffer_in_MB from 128 to 256"},
        {"engine", "Console_width", "0.25", "Changed Engine.Console_width from -1.000000 to 0.250000"},
        {"Block test", "Inner:Depth", "7", "Changed Block test.Inner:Depth from 3 to 7"},
        {"Block test", "Inner:Scale", "2", "Changed Block test.Inner:Scale from 1.500000 to 2.000000"},
        {"Block test", "Script", "  run()", "Changed Block test.Script from  to run()"},
        {"Game debug", "Force_freelook", "1", "Changed Game debug.Force_freelook from 0 to 1"},
        {"Engine", "No_such_variable", "1", nullptr},
        {"Engine", "textures_memory_buffer_in_mb", "1", nullptr},
        {"No group", "Textures_memory_buffer_in_MB", "1", nullptr},
        {"Block test", "Missing:Depth", "1", nullptr},
        {"Block test", "Inner:Missing", "1", nullptr},
        {"Block test", "Level:Depth", "1", nullptr},
        {"Block test", "Inner:", "1", nullptr},
        {"Block test", ":Depth", "1", nullptr},
        {"Block test", "Inner", "1", nullptr},
        {"Block test", "Heading", "1", nullptr},
        {"Engine", "", "1", nullptr},
        {"Engine", nullptr, "1", nullptr},
        {nullptr, "Textures_memory_buffer_in_MB", "1", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.group ? c.group : "(null)") + "." + (c.variable ? c.variable : "(null)"));
        const size_t before = Lines().size();
        // All three groups are captured, so a refused change that landed in another group would
        // also be noticed.
        const std::string engineBefore = VariablesText(*engine);
        const std::string blockBefore = VariablesText(*block);
        const std::string debugBefore = VariablesText(*debugFeel);
        debug.SetFeelAttribute(c.group, c.variable, c.value);
        if (c.line == nullptr)
        {
            EXPECT_EQ(Lines().size(), before);
            EXPECT_EQ(VariablesText(*engine), engineBefore);
            EXPECT_EQ(VariablesText(*block), blockBefore);
            EXPECT_EQ(VariablesText(*debugFeel), debugBefore);
            continue;
        }
        // Stops the test if no line was added, because back() on an empty list is undefined.
        ASSERT_EQ(Lines().size(), before + 1);
        EXPECT_EQ(Lines().back(), c.line);
    }
    // The cases share one set of groups, so the fields now hold the last accepted values. Reading
    // them directly shows that the report matches what was stored.
    EXPECT_EQ(engine->Textures_memory_buffer_in_MB, 256);
    EXPECT_FLOAT_EQ(engine->Console_width, 0.25f);
    EXPECT_EQ(block->Inner.Depth, 7);
    EXPECT_FLOAT_EQ(block->Inner.Scale, 2.0f);
    EXPECT_STREQ(block->Script, "run()");
    EXPECT_EQ(debugFeel->Force_freelook, 1);

    // A null value reads as empty text, as parsing an empty line would.
    debug.SetFeelAttribute("Engine", "LUA_gc_call_interval", nullptr);
    EXPECT_EQ(engine->LUA_gc_call_interval, 0);
}

TEST_F(DebugTest, GetFeelAttributesReadByNameAndAnswerNothingWhenMissing)
{
    engine->Console_height = 0.75f;
    // Selected_events is an array inside the group and can be copied into; Script is a heap
    // pointer and has to go through AssignText.
    std::strcpy(debugFeel->Selected_events, "JUMP");
    CTextProperty::AssignText(block->Script, "hello");
    struct StringCase
    {
        const char* group;
        const char* variable;
        const char* expected; // null: none
    };
    // One character per flag, with the last place of the array left for the terminator.
    const std::string statistics(CGameDebugFeel::kVisibleStatisticsSize - 1, '0');
    // In the group name an underscore may stand for a blank and case is ignored. A variable that
    // holds no text, such as a number or a block, gives null just like a missing one, so null does
    // not tell the two apart.
    const StringCase strings[] = {
        {"Game_debug", "Visible_statistics", statistics.c_str()},
        {"game_DEBUG", "Selected_events", "JUMP"},
        {"Game debug", "Selected_events", "JUMP"},
        {"Block_test", "Script", "hello"},
        {"Engine", "Name", "Engine"},
        {"Game_debug", "Force_freelook", nullptr},
        {"Engine", "Console_height", nullptr},
        {"Game_debug", "No_such_variable", nullptr},
        {"Block_test", "Inner", nullptr},
        {"No_group", "Name", nullptr},
        {nullptr, "Name", nullptr},
        {"Engine", nullptr, nullptr},
    };
    for (const StringCase& c : strings)
    {
        SCOPED_TRACE(std::string(c.group ? c.group : "(null)") + "." + (c.variable ? c.variable : "(null)"));
        const char* value = debug.GetStringFeelAttribute(c.group, c.variable);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(value, nullptr);
        }
        else
        {
            EXPECT_STREQ(value, c.expected);
        }
    }

    struct FloatCase
    {
        const char* group;
        const char* variable;
        float expected;
    };
    // Whole numbers are converted, so 128 reads as 128.0. Texts, unknown names and nulls all give
    // 0, which a caller cannot tell from a variable that really is 0, as Force_freelook is here.
    const FloatCase floats[] = {
        {"Engine", "Textures_memory_buffer_in_MB", 128.0f},
        {"ENGINE", "Console_height", 0.75f},
        {"Block test", "Inner:Scale", 1.5f},
        {"Block test", "Inner:Depth", 3.0f},
        {"Block test", "Script", 0.0f},
        {"Engine", "No_such_variable", 0.0f},
        {"Game_debug", "Force_freelook", 0.0f},
        {"No group", "Name", 0.0f},
        {nullptr, nullptr, 0.0f},
    };
    for (const FloatCase& c : floats)
    {
        SCOPED_TRACE(std::string(c.group ? c.group : "(null)") + "." + (c.variable ? c.variable : "(null)"));
        EXPECT_FLOAT_EQ(debug.GetFloatFeelAttribute(c.group, c.variable), c.expected);
    }
    EXPECT_TRUE(Lines().empty()) << "reading prints nothing";
}

TEST_F(DebugTest, EnableStatsSwitchesThePanelsTheNameMatches)
{
    // The window manager reads the engine's game object, so this runs on it.
    CDebug::Services services;
    // With no game among the services the command works on gGame, whose counters are the ones
    // checked below.
    services.console = &console;
    services.windowManager = &windows;
    debug.SetServices(services);
    struct SavedPanel
    {
        bool visible;
        bool timerEnabled;
    };
    // gGame outlives this test, so its panel states are kept and put back at the end. A slot may
    // have no timer; it is stored as disabled and skipped when restoring.
    std::vector<SavedPanel> saved;
    for (const CCounterSlot& slot : gGame.Counters)
        saved.push_back({slot.Visible, slot.Timer && slot.Timer->IsEnabled()});

    struct Case
    {
        const char* pattern;
        std::set<std::string> panels; // empty with all set: every panel
        bool all;
    };
    // Names match without regard to case, and a single star at the end matches any continuation:
    // "los*" finds six panels, while "LOS" finds just the one. Two stars match nothing. An empty
    // pattern, a lone star and null all mean the full set.
    const Case cases[] = {
        {"los*", {"LOS", "LOSCnt", "LOSTriTime", "LOSAggTime", "LOSISectTime", "LOSTri"}, false},
        {"lua", {"LUA"}, false},
        {"karma*", {"Karma", "Karma_Step", "Karma_Cnt", "Karma_UA", "Karma_FB"}, false},
        {"LOS", {"LOS"}, false},
        {"se:*", {"SE:Stubs", "SE:Sources", "SE:Playing"}, false},
        {"no_such_panel", {}, false},
        {"lua**", {}, false},
        {"", {}, true},
        {"*", {}, true},
        {nullptr, {}, true},
    };
    // Both directions run through the same patterns, so switching off is held to the same matching
    // as switching on.
    for (const bool on : {true, false})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.pattern ? c.pattern : "(null)") + (on ? " on" : " off"));
            // Every panel starts in the other state, so only the switched ones change.
            for (int i = 0; i < kStatisticsPanelCount; ++i)
            {
                gGame.Counters[i].Visible = !on;
                if (gGame.Counters[i].Timer)
                    gGame.Counters[i].Timer->SetEnabled(!on);
                debugFeel->Visible_statistics[i] = on ? '0' : '1';
            }
            // The result counts the panels that matched: 6 for "los*", 0 for an unknown name.
            const int32_t switched = debug.EnableStats(c.pattern, on);
            EXPECT_EQ(switched, c.all ? kStatisticsPanelCount : static_cast<int32_t>(c.panels.size()));
            for (int i = 0; i < kStatisticsPanelCount; ++i)
            {
                // A panel that matched must have the new state, and the others must still be in
                // the opposite one set above. The counter, its timer, the flag character and the
                // window manager have to agree on it.
                const bool hit = c.all || c.panels.count(kStatisticsPanels[i].name) > 0;
                const bool expected = hit ? on : !on;
                SCOPED_TRACE(kStatisticsPanels[i].name);
                EXPECT_EQ(gGame.Counters[i].Visible, expected);
                if (gGame.Counters[i].Timer)
                {
                    EXPECT_EQ(gGame.Counters[i].Timer->IsEnabled(), expected);
                }
                EXPECT_EQ(debugFeel->Visible_statistics[i], expected ? '1' : '0');
                EXPECT_EQ(windows.IsStatisticsPanelEnabled(i), expected)
                    << "the window manager re-read the flags";
            }
        }
    }
    EXPECT_EQ(debugFeel->Visible_statistics[kStatisticsPanelCount], '0') << "characters past the panels stay";

    for (int i = 0; i < kStatisticsPanelCount; ++i)
    {
        gGame.Counters[i].Visible = saved[size_t(i)].visible;
        if (gGame.Counters[i].Timer)
            gGame.Counters[i].Timer->SetEnabled(saved[size_t(i)].timerEnabled);
    }

    // Without a Game debug group the panels still switch.
    gEngineGlobals.GameDebugFeel = nullptr;
    EXPECT_EQ(debug.EnableStats("lua", gGame.Counters[18].Visible), 1);
}

TEST_F(DebugTest, FlagWordsSetAndClearBits)
{
    struct Step
    {
        uint32_t bits;
        bool on;
        uint32_t nra;    // the render-queue word after the step (starts at 0x1F)
        uint32_t filter; // the draw filter after the step (starts at 0)
    };
    // The steps build on each other. Starting from 0x1F, adding 0x20 gives 0x3F, and clearing the
    // sort and light bits, 0x09 together, gives 0x36; clearing them again changes nothing. The
    // filter starts at 0, so it shows just the bits added so far. A mask of 0 leaves both words
    // alone.
    const Step steps[] = {
        {NRA_NODRAW, true, 0x3F, 0x20},
        {NRA_SORT | NRA_LIGHTS, false, 0x36, 0x20},
        {NRA_SORT | NRA_LIGHTS, false, 0x36, 0x20},
        {0x800, true, 0x836, 0x820},
        {0xFFFFFFFFu, false, 0, 0},
        {NRA_SORT, true, 1, 1},
        {0, true, 1, 1},
    };
    EXPECT_EQ(renderFlags, 0x1Fu);
    // The draw filter is a global that no service replaces, so it is saved here and restored after
    // the steps.
    const uint32_t savedFilter = gDrawFilter;
    gDrawFilter = 0;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.bits << (s.on ? " on" : " off"));
        debug.SetNRAFlag(s.bits, s.on);
        debug.SetDrawFilter(s.bits, s.on);
        EXPECT_EQ(renderFlags, s.nra);
        EXPECT_EQ(gDrawFilter, s.filter);
    }
    gDrawFilter = savedFilter;
    EXPECT_EQ(gRenderQueueFlags, kDefaultRenderQueueFlags) << "the engine's word was not touched";
}

TEST_F(DebugTest, ScreenshotsAndTgaSeriesExcludeEachOther)
{
    game.Output.PendingScreenshots = 1;
    // The start time is taken from the running unpaused clock, so it cannot be compared exactly;
    // readings on either side of the call bound it.
    const CGameTime before = gGlobalTimer.GetUnpausedTime();
    debug.EnableTgaSeries(true);
    const CGameTime after = gGlobalTimer.GetUnpausedTime();
    EXPECT_TRUE(game.Output.TgaSeries);
    EXPECT_EQ(game.Output.PendingScreenshots, 0) << "a pending screenshot is cancelled";
    EXPECT_GE(game.Output.TgaSeriesStartTime, before);
    EXPECT_LE(game.Output.TgaSeriesStartTime, after);

    // The exclusion works both ways: starting the series dropped the request, and a new request
    // now ends the series.
    debug.MakeScreenshot();
    EXPECT_EQ(game.Output.PendingScreenshots, 1);
    EXPECT_FALSE(game.Output.TgaSeries) << "a screenshot stops the series";

    debug.EnableTgaSeries(false);
    EXPECT_FALSE(game.Output.TgaSeries);
    EXPECT_EQ(game.Output.PendingScreenshots, 1) << "switching the series off leaves the screenshot";
}

TEST_F(DebugTest, QuitClearsTheScreenBeforeTheRunningFlag)
{
    CLEUserInterfaceScreen screen;
    game.CurrentScreen = &screen;
    game.GameRunning = true;
    debug.Quit();
    // Checked before the entry is read, since there is nothing to index if Quit made no call.
    ASSERT_EQ(game.calls.size(), 1u);
    EXPECT_EQ(game.calls[0].screen, nullptr);
    EXPECT_FALSE(game.calls[0].quiet);
    // The recorder noted the flag during the call. True here and false afterwards means the screen
    // was cleared while the game still counted as running.
    EXPECT_TRUE(game.calls[0].runningAtCall) << "the screen goes first";
    EXPECT_EQ(game.CurrentScreen, nullptr);
    EXPECT_FALSE(game.GameRunning);
}

TEST_F(DebugTest, SetMusicVolumePostsTheVolumeMessage)
{
    DebugRecordingSound sound;
    CDebug::Services services;
    services.soundEngine = &sound;
    // This replaces the fixture's whole set of services, leaving the sound engine as the one that
    // is set.
    debug.SetServices(services);
    sound.Start(0);
    debug.SetMusicVolume(40);
    debug.SetMusicVolume(0);
    // Messages are handled in the order they were posted, so once this one is done both volumes
    // have been recorded. Its code is not the volume code, so it adds no entry itself.
    sound.PostCodeAndWait(SOUND_MESSAGE_MUSIC_PUSH);
    {
        std::lock_guard<std::mutex> lock(sound.mutex);
        EXPECT_EQ(sound.volumes, (std::vector<int32_t>{40, 0}));
    }
    // The thread must end before the local recorder goes out of scope, because it calls the
    // recorder's OnMessage.
    sound.Stop();
}

TEST_F(DebugTest, SaveUserSettingsWritesTheStandardFileOfTheMode)
{
    struct Case
    {
        int32_t mode;
        const char* file;
    };
    const Case cases[] = {{ENGINE_LOCAL_GAME, "standard_game.feel"}, {ENGINE_LOCAL_EDITOR, "standard.feel"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        gEngineMode = c.mode;
        // A different number for each mode ties the saved text to its own pass of the loop.
        debug.SetFeelAttribute("Engine", "Textures_memory_buffer_in_MB",
                               std::to_string(300 + c.mode).c_str());
        ASSERT_TRUE(debug.SaveUserSettings());
        const std::string text = ReadFileText(m_root / "locals" / c.file);
        // Searching backwards from position 0 can match at the very start alone, so this tests
        // that the file begins with "settings".
        EXPECT_EQ(text.rfind("settings", 0), 0u);
        EXPECT_NE(text.find("Textures_memory_buffer_in_MB " + std::to_string(300 + c.mode)),
                  std::string::npos);
        EXPECT_NE(text.find("Name Block test"), std::string::npos) << "every user group is saved";
    }

    gEngineGlobals.FeelManager = nullptr;
    CDebug detached;
    EXPECT_FALSE(detached.SaveUserSettings()) << "no registry, nothing to save";
}

// A shader that counts its loads and unloads instead of compiling a source file.
class DebugTestShader : public CHardwareShader
{
public:
    using CHardwareShader::CHardwareShader;
    // Counts the calls even when the shader is already loaded, so a reload shows up as one more.
    bool Load() override
    {
        ++loads;
        loaded = true;
        return true;
    }
    // Leaves the count alone, so it still covers the loads from before a reload.
    void Unload() override { loaded = false; }
    bool IsLoaded() const override { return loaded; }

    int loads = 0;
    bool loaded = false;
};

TEST_F(DebugTest, ReloadUsedShadersReloadsOnlyLoadedShaders)
{
    // The manager takes over the shader and returns it as the base type. The cast back is valid
    // because the object registered here is a DebugTestShader.
    auto* used = static_cast<DebugTestShader*>(
        shaders.Register("debug_used", std::make_unique<DebugTestShader>("debug_used")));
    auto* idle = static_cast<DebugTestShader*>(
        shaders.Register("debug_idle", std::make_unique<DebugTestShader>("debug_idle")));
    ASSERT_TRUE(used->Load());
    debug.ReloadUsedShaders();
    // One load by the test and one by the reload make 2. The other shader was not loaded, so it
    // must stay at 0 and not be loaded as a side effect.
    EXPECT_EQ(used->loads, 2);
    EXPECT_TRUE(used->IsLoaded());
    EXPECT_EQ(idle->loads, 0);
    EXPECT_FALSE(idle->IsLoaded());
}

TEST_F(DebugTest, CommandsWithoutTheirServicesDoNothing)
{
    // Just the global pointers are cleared. The fixture's registry still owns the groups, so
    // engine can be read below and TearDown still deletes them.
    gEngineGlobals.FeelManager = nullptr;
    gEngineGlobals.GameDebugFeel = nullptr;
    debug.ListFeelAttributes("Engine");
    debug.SetFeelAttribute("Engine", "Textures_memory_buffer_in_MB", "1");
    EXPECT_EQ(debug.GetFloatFeelAttribute("Engine", "Textures_memory_buffer_in_MB"), 0.0f);
    EXPECT_EQ(debug.GetStringFeelAttribute("Engine", "Name"), nullptr);
    EXPECT_EQ(engine->Textures_memory_buffer_in_MB, 128);
    EXPECT_TRUE(Lines().empty());
    // These have no result to compare; the test asks that they return normally without a registry
    // or a Game debug group.
    debug.MemoryStatistics(true, true);
    debug.ReportPathfinderStats();
    debug.ReportMemoryLeaks();
    debug.PerfBegin(3);
    debug.PerfEnd(3);
}

// Scripts of the game data may not move the "Directories" folders in game mode: the write
// is refused with a red log line and the value stays; the editor may still change them.
TEST_F(DebugTest, GameModeRefusesScriptWritesToDirectories)
{
    // Joins the fixture's registry on creation and is deleted with it in TearDown, so the test
    // does not free it.
    CMainFeel* directories = new CMainFeel();
    {
        // The capture sets up game mode and its own log console for this block; the refusal is
        // written to that log, not to the in-game lines the other tests read.
        ConsoleLogCapture log; // game mode
        CDebug gameDebug;
        CDebug::Services services;
        services.console = &log.Console();
        gameDebug.SetServices(services);
        gameDebug.SetFeelAttribute("Directories", "Scenes_directory", "\\\\server\\share");
        gameDebug.SetFeelAttribute("Directories", "Main_data_directory", "c:\\");
        // Both fields must still hold their initial values, whatever kind of path the script asked
        // for.
        EXPECT_STREQ(directories->Scenes_directory, "Scenes");
        EXPECT_STREQ(directories->Main_data_directory, ".");
        const std::string body = log.ReadLogBody();
        EXPECT_NE(body.find("Directories.Scenes_directory cannot be changed by a script in game mode"),
                  std::string::npos)
            << body;
        EXPECT_NE(body.find("Directories.Main_data_directory"), std::string::npos) << body;

        // Other groups stay writable in game mode.
        gameDebug.SetFeelAttribute("Engine", "LUA_gc_call_interval", "5");
        EXPECT_EQ(engine->LUA_gc_call_interval, 5);
    }
    // The same kind of write as above, now in editor mode, shows that the refusal depends on the
    // mode and not on the variable alone.
    gEngineMode = ENGINE_LOCAL_EDITOR;
    debug.SetFeelAttribute("Directories", "Scenes_directory", "Levels");
    EXPECT_STREQ(directories->Scenes_directory, "Levels");
}
