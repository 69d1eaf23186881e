// The script host: start and close, the choice and loading of script files (source and
// compiled), error reports and _ERRORMESSAGE, text chunks, script classes, collections,
// the line hook, the paused host, and the confined file access of the scripts.
#include "script/ScriptHostFixture.h"

#include "files/FileSystem.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

// Drives the global script host `gLua` through its public calls and checks what each one leaves
// behind. Scripts store their results in Lua globals, which are read back as text, while messages
// are compared with the console lines taken since the last read. Both outlive a single table row,
// so the loops reset the globals and take the lines for each case before the next one runs. Tests
// that close the host read marks kept on the C++ side instead, because the Lua globals go with the
// state. Helper elements count their own destruction to show who frees what at the close.
class LuaSystemTest : public ScriptHostFixture
{
};

namespace luasystemtest
{
// Written by the probe's destructor alone, so a test has to set it to false before raising the
// error; otherwise a value left by an earlier probe would pass the check.
bool gGuardDestroyed = false;

struct DestructorProbe
{
    ~DestructorProbe() { gGuardDestroyed = true; }
};

// `luaL_error` does not return, so the probe can be destroyed only if the error travels as a C++
// exception. A Lua library that jumps out with `longjmp` would leave the flag false.
int RaiseThroughDestructor(lua_State* L)
{
    DestructorProbe probe;
    return luaL_error(L, "raised with a C++ object alive");
}

// An element as a script's `new` makes it. Its destruction is counted; it frees the inner
// element it holds (as a screen deletes its elements; an inner one freed first leaves its
// holder, as an element leaves its screen) and, when asked, makes another script-made
// element (as a script's "delete" may).
int gMadeFreed = 0;
struct MadeElement : CLuaElement
{
    // The links are cut before anything is deleted. Clearing the holder's pointer first means a
    // holder destroyed later finds null and does not delete this element a second time. Clearing
    // the inner one's back pointer means its destructor does not write into this half-destroyed
    // holder.
    ~MadeElement() override
    {
        ++gMadeFreed;
        if (outer != nullptr)
            outer->inner = nullptr;
        if (inner != nullptr)
            inner->outer = nullptr;
        delete inner;
        // The state test ends the chain: while the host is closing there is still a state to
        // record a new element in, but once `GetState` is null a delete makes nothing more.
        if (makesAnother && gLua.GetState() != nullptr)
            Record(gLua.GetState(), true);
    }
    // Creates an element and records it with the state as script-made, so that the close will free
    // it unless it is deleted earlier. The returned pointer is for the test's use and does not
    // take it out of the record.
    static MadeElement* Record(lua_State* L, bool makesAnother)
    {
        auto* element = BindingRecordMadeElement(L, new MadeElement());
        element->makesAnother = makesAnother;
        last = element;
        return element;
    }
    // Links both directions, which the destructor relies on. It expects a holder with nothing held
    // and an element without a holder, since earlier links are overwritten without being cut.
    void Hold(MadeElement* element)
    {
        inner = element;
        element->outer = this;
    }
    MadeElement* inner = nullptr;
    MadeElement* outer = nullptr;
    bool makesAnother = false;
    // The most recently recorded element, including one made inside a destructor, which a test has
    // no other way to reach. It is not cleared when that element dies, so use it only while the
    // element is known to be alive.
    static inline MadeElement* last = nullptr;
};
} // namespace luasystemtest

// ---------------------------------------------------------------------------------------
// Start and the libraries

TEST_F(LuaSystemTest, StartClosesTheEarlierStateAndOpensLibrariesWithoutTheirDoors)
{
    // The fixture has already started a host, so this call must first close that state. That is
    // why the closing lines, with the complaint about the undefined GameClose, come before the
    // starting line.
    gLua.Start(3);
    ASSERT_NE(L(), nullptr);
    // A new Lua state has none of the functions registered in the earlier one, so the probe
    // package has to be opened in it again.
    tolua_hostprobe_open(L());
    EXPECT_EQ(gLua.Mode, 3);
    EXPECT_TRUE(gLua.IsRunning());
    const std::vector<ConsoleLine> lines = console.TakeLines();
    const std::vector<ConsoleLine> expected = {
        {COLOR_BLUE, "LUA system closing..."},
        {COLOR_RED, "LUA call: CObjectManager: \"GameClose\" is not function."},
        {COLOR_BLUE, "LUA system starting..."}};
    EXPECT_EQ(lines, expected);

    struct Case
    {
        const char* expression;
        const char* type;
    };
    // The functions typed "nil" would start programs, change files by name or load libraries.
    // `dofile` and `io.open` remain functions because they are confined to the mounted folders,
    // which the file access tests below cover.
    const Case cases[] = {
        {"print", "function"},
        {"string.format", "function"},
        {"table.insert", "function"},
        {"math.floor", "function"},
        {"io.write", "function"},
        {"os.time", "function"},
        {"debug.traceback", "function"},
        {"bnot", "function"},
        {"bchg", "function"},
        {"dofile", "function"},
        {"io.open", "function"},
        {"os.execute", "nil"},
        {"io.popen", "nil"},
        {"os.remove", "nil"},
        {"os.rename", "nil"},
        {"os.tmpname", "nil"},
        {"package", "nil"},
        {"require", "nil"},
    };
    for (const Case& c : cases)
    {
        // The `pcall` turns a missing library table into readable text: without `os`, evaluating
        // `os.time` would raise, and `t` would become 'error: ...' instead of keeping the previous
        // row's value. The `and`/`or` form works because `type` returns a string, which is never
        // false in Lua.
        Run(std::string("local ok, v = pcall(function() return type(") + c.expression +
            ") end) t = ok and v or 'error: ' .. v");
        EXPECT_EQ(GlobalText("t"), c.type) << c.expression;
    }
}

TEST_F(LuaSystemTest, ScriptErrorsUnwindThroughCppDestructors)
{
    luasystemtest::gGuardDestroyed = false;
    lua_pushcfunction(L(), luasystemtest::RaiseThroughDestructor);
    // The error message is left on the stack by the failed call, hence the pop after it.
    EXPECT_EQ(lua_pcall(L(), 0, 0, 0), LUA_ERRRUN);
    lua_pop(L(), 1);
    EXPECT_TRUE(luasystemtest::gGuardDestroyed);
}

// ---------------------------------------------------------------------------------------
// Script files

TEST_F(LuaSystemTest, PlayFileChoosesTheFileByKindModeAndStamp)
{
    enum class Ran
    {
        Source,
        Compiled,
        Nothing,
    };
    // `kind` picks the folder: 0 the scene's, 1 the global scripts, 2 a path given by the caller.
    // `ran` says which of the two files must have executed, judged by the text each one stores.
    struct Case
    {
        const char* label;
        int32_t engineMode;
        int32_t kind;
        bool source;
        bool compiled;
        // Hours before now; equal ages give equal stamps.
        int sourceAge;
        int compiledAge;
        Ran ran;
    };
    // Outside game mode the newer file wins and equal stamps go to the source: ages 3 and 1 mean
    // the compiled file is two hours newer and runs. Game mode takes only the compiled file for
    // kinds 0 and 1, even when it is older or absent, but kind 2 still compares stamps there.
    const Case cases[] = {
        {"global, source newer", ENGINE_LOCAL_AGENT, 1, true, true, 1, 3, Ran::Source},
        {"global, compiled newer", ENGINE_LOCAL_AGENT, 1, true, true, 3, 1, Ran::Compiled},
        {"global, equal stamps", ENGINE_LOCAL_AGENT, 1, true, true, 2, 2, Ran::Source},
        {"global, source only", ENGINE_LOCAL_EDITOR, 1, true, false, 1, 0, Ran::Source},
        {"global, compiled only", ENGINE_LOCAL_AGENT, 1, false, true, 0, 1, Ran::Compiled},
        {"global, neither", ENGINE_LOCAL_AGENT, 1, false, false, 0, 0, Ran::Nothing},
        {"global, game mode, source newer", ENGINE_LOCAL_GAME, 1, true, true, 1, 3, Ran::Compiled},
        {"global, game mode, source only", ENGINE_LOCAL_GAME, 1, true, false, 1, 0, Ran::Nothing},
        {"scene, source only", ENGINE_LOCAL_AGENT, 0, true, false, 1, 0, Ran::Source},
        {"scene, game mode, source newer", ENGINE_LOCAL_GAME, 0, true, true, 1, 3, Ran::Compiled},
        {"path, game mode, source newer", ENGINE_LOCAL_GAME, 2, true, true, 1, 3, Ran::Source},
        {"path, equal stamps", ENGINE_LOCAL_AGENT, 2, true, true, 2, 2, Ran::Source},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A fresh name for each row keeps the files of earlier rows out of the choice, as nothing
        // deletes them in between.
        const std::string name = "case" + std::to_string(index++);
        std::string sourceFile, compiledFile, sourcePath, compiledPath, argument = name;
        // Each file has two spellings: forward slashes for writing it to the disk, and backslashes
        // as the host prints it on the console.
        if (c.kind == 0)
        {
            sourceFile = "scenes/hill.scene/" + name + ".lua";
            compiledFile = "scenes/hill.scene/" + name + ".luc";
            sourcePath = "scenes\\hill.scene\\" + name + ".lua";
            compiledPath = "scenes\\hill.scene\\" + name + ".luc";
        }
        else if (c.kind == 1)
        {
            sourceFile = "globals/scripts/" + name + ".lua";
            compiledFile = "globals/scripts/Compiled/" + name + ".luc";
            sourcePath = "globals\\scripts\\" + name + ".lua";
            compiledPath = "globals\\scripts\\Compiled\\" + name + ".luc";
        }
        else
        {
            sourceFile = "data/" + name + ".lua";
            compiledFile = "data/" + name + ".luc";
            // For a path the argument includes the folder but no extension; `PlayFile` adds `.lua`
            // or `.luc` itself.
            argument = "data\\" + name;
            sourcePath = argument + ".lua";
            compiledPath = argument + ".luc";
        }
        if (c.source)
        {
            folder.Write(sourceFile, "ran = 'source'");
            folder.SetAge(sourceFile, c.sourceAge);
        }
        if (c.compiled)
        {
            folder.Write(compiledFile, CompileChunk("ran = 'compiled'"));
            folder.SetAge(compiledFile, c.compiledAge);
        }
        // Two separate `SetAge` calls need not produce the same stamp, so the time is copied from
        // one file to the other. Without this the tie rows could turn into "one slightly newer"
        // and test another rule.
        if (c.source && c.compiled && c.sourceAge == c.compiledAge)
            folder.CopyTime(sourceFile, compiledFile);

        gEngineMode = c.engineMode;
        // The global outlives the row, so without this reset a row where nothing runs would still
        // show the result of the one before.
        Run("ran = 'nothing'");
        gLua.PlayFile(argument.c_str(), c.kind);

        // The loading line names a file even when none exists. With nothing to run, game mode
        // names the compiled path for kinds 0 and 1, and the other modes name the source path:
        // "global, neither" prints `case5.lua` and no error after it.
        const bool chooseCompiled =
            c.ran == Ran::Compiled ||
            (c.ran == Ran::Nothing && (c.engineMode == ENGINE_LOCAL_GAME && c.kind < 2));
        std::vector<ConsoleLine> expected = {
            {COLOR_BLUE, "Loading script: " + (chooseCompiled ? compiledPath : sourcePath)}};
        // Game mode names the compiled script it could not open.
        if (c.ran == Ran::Nothing && c.engineMode == ENGINE_LOCAL_GAME)
        {
            expected.push_back({COLOR_RED, "LUA: error in '" + compiledPath + "'"});
            expected.push_back({COLOR_RED, "LUA: error opening the file."});
        }
        EXPECT_EQ(console.TakeLines(), expected);
        EXPECT_EQ(GlobalText("ran"), c.ran == Ran::Source     ? "source"
                                     : c.ran == Ran::Compiled ? "compiled"
                                                              : "nothing");
    }
}

TEST_F(LuaSystemTest, PlayFileTakesARootedPathForSavegameScriptsAndLoadsNothingForOtherKinds)
{
    const std::filesystem::path file = folder.Write("data/save/-(MAIN)-.savegame.lua", "ran = 'rooted'");
    std::string argument = file.string();
    // Drops the four characters of ".lua", because `PlayFile` appends the extension again.
    argument.resize(argument.size() - 4);
    gLua.PlayFile(argument.c_str(), 2);
    EXPECT_EQ(GlobalText("ran"), "rooted");
    console.TakeLines();

    folder.Write("globals/scripts/three.lua", "ran = 'kind three'");
    // The file exists under the global scripts, so it is the unknown kind alone that stops it.
    // Neither this call nor the null name may print even the loading line.
    gLua.PlayFile("three", 3);
    gLua.PlayFile(nullptr, 1);
    EXPECT_EQ(GlobalText("ran"), "rooted");
    EXPECT_TRUE(console.TakeLines().empty());
}

TEST_F(LuaSystemTest, ErrorsInACompiledFileAreReportedUnderTheSourcePath)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    // The chunk compiles and then raises at run time, which gives four lines: the loading line,
    // Lua's own message, the script's path, and the text of the error code.
    folder.Write("globals/scripts/Compiled/broken.luc", CompileChunk("error('compiled failure')"));
    gLua.PlayFile("broken", 1);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_BLUE, "Loading script: globals\\scripts\\Compiled\\broken.luc"}));
    EXPECT_EQ(lines[1].colour, COLOR_RED);
    EXPECT_NE(lines[1].text.find("compiled failure"), std::string::npos);
    // The loading line names the `.luc` that was opened, but the error report names the `.lua`
    // beside the Compiled folder, the file a script writer would edit.
    EXPECT_EQ(lines[2], (ConsoleLine{COLOR_RED, "LUA: error in 'globals\\scripts\\broken.lua'"}));
    EXPECT_EQ(lines[3], (ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}));

    gEngineMode = ENGINE_LOCAL_AGENT;
    folder.Write("globals/scripts/syntax.lua", "x = = 1");
    gLua.PlayFile("syntax", 1);
    const std::vector<ConsoleLine> syntax = console.TakeLines();
    ASSERT_EQ(syntax.size(), 4u);
    EXPECT_NE(syntax[1].text.find("globals\\scripts\\syntax.lua:1:"), std::string::npos) << syntax[1].text;
    EXPECT_EQ(syntax[2], (ConsoleLine{COLOR_RED, "LUA: error in 'globals\\scripts\\syntax.lua'"}));
    EXPECT_EQ(syntax[3], (ConsoleLine{COLOR_RED, "LUA: syntax error during pre-compilation."}));
}

TEST_F(LuaSystemTest, CompiledFilesWithAnotherHeaderAreRefused)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    std::string lua51 = CompileChunk("ran = 'compiled'");
    struct Case
    {
        const char* label;
        std::string bytes;
    };
    // Each variant changes one header byte of a chunk that would otherwise run, so a refusal can
    // only come from that byte. The last two rows instead cover input that begins with the
    // signature byte but has no full header.
    std::string lua40 = lua51;
    lua40[4] = 0x40;
    std::string bigEndian = lua51;
    bigEndian[6] = 0;
    std::string narrowNumbers = lua51;
    narrowNumbers[10] = 4;
    const Case cases[] = {
        {"Lua 4.0 version byte", lua40},
        {"big-endian chunk", bigEndian},
        {"4-byte numbers", narrowNumbers},
        {"signature byte only", std::string("\x1b", 1)},
        {"not Lua at all", std::string("\x1bZIP-ish garbage", 16)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Run("ran = 'nothing'");
        folder.Write("globals/scripts/Compiled/other.luc", c.bytes);
        gLua.PlayFile("other", 1);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1].colour, COLOR_RED);
        // Lua's message names the compiled file that was refused and the tool that makes a fitting
        // one, while the summary line after it still names the source path.
        EXPECT_NE(lines[1].text.find("globals\\scripts\\Compiled\\other.luc"), std::string::npos);
        EXPECT_NE(lines[1].text.find("luac5.1"), std::string::npos);
        EXPECT_EQ(lines[2], (ConsoleLine{COLOR_RED, "LUA: error in 'globals\\scripts\\other.lua'"}));
        EXPECT_EQ(GlobalText("ran"), "nothing");
    }
    // Refusing five files must not damage the state: it still compiles and runs text afterwards.
    gLua.DoString("ran = 'usable'");
    EXPECT_EQ(GlobalText("ran"), "usable");
}

TEST_F(LuaSystemTest, AFileMadeByLuacRunsInGameMode)
{
    if (!std::filesystem::exists("/usr/bin/luac5.1"))
        GTEST_SKIP() << "luac5.1 is not installed";
    const std::filesystem::path source =
        folder.Write("globals/scripts/made.lua", "ran = 'by luac ' .. 6 * 7");
    // luac does not create folders for its output, so the target folder must exist before the
    // command runs.
    std::filesystem::create_directories(folder.Root() / "globals/scripts/Compiled");
    const std::string command = "/usr/bin/luac5.1 -o '" +
                                (folder.Root() / "globals/scripts/Compiled/made.luc").string() + "' '" +
                                source.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // In game mode the compiled file is taken whatever its stamp, so the result must come from
    // luac's output and not from the source beside it. Multiplication binds tighter than `..`,
    // which makes the text "by luac 42".
    gEngineMode = ENGINE_LOCAL_GAME;
    gLua.PlayFile("made", 1);
    EXPECT_EQ(GlobalText("ran"), "by luac 42");
}

// Only a global script that never ran leaves a game nothing to run; a global script that
// raises, or runs scripts that fail or are missing, is reported and its later lines run.
TEST_F(LuaSystemTest, OnlyAGlobalScriptThatCannotBeReadOrCompiledIsRecordedAsAFailedStart)
{
    gEngineMode = ENGINE_LOCAL_GAME;
    const std::string global = "globals/scripts/Compiled/global.luc";
    folder.Write("globals/scripts/Compiled/failing.luc", CompileChunk("error('failing on purpose')"));
    const std::string runs = CompileChunk("later = 'ran'");
    struct Case
    {
        const char* what;
        const char* played;  // the name played, of the global kind
        std::string bytes;   // the global script; empty: none
        bool runsItsLines;   // the line after the failures sets `later`
        const char* failure; // what the recorded failure starts with; empty: none
        // The failure count expected after the play. Errors of nested scripts count too: one
        // failing and one missing script give 2, although the global script itself reaches its
        // end.
        int32_t errors;
    };
    // The failures recorded are a file that cannot be read and one that does not compile, such as
    // a chunk cut to half its bytes. A script that raises is counted but not recorded, because its
    // earlier lines took effect. The last row plays "other", whose absence is counted without
    // being recorded as a failed start.
    const Case cases[] = {
        {"runs to its end", "global", runs, true, "", 0},
        {"raises after a line", "global", CompileChunk("later = 'ran'; error('at the start')"), true, "", 1},
        {"runs a failing and a missing script", "global",
         CompileChunk("gLua:PlayFile('failing'); gLua:PlayFile('missing'); later = 'ran'"), true, "", 2},
        {"missing", "global", "", false, "the script globals\\scripts\\Compiled\\global.luc cannot be read",
         1},
        {"not a script", "global", "later = = 'ran'", false, "script error: ", 1},
        {"cut short", "global", runs.substr(0, runs.size() / 2), false, "script error: ", 1},
        {"another script missing", "other", "", false, "", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the previous row's script, so that the "missing" row really finds none.
        std::filesystem::remove(folder.Root() / global);
        if (!c.bytes.empty())
            folder.Write(global, c.bytes);
        gLua.DoString("later = nil");
        // Each row needs a clean count and record: the last one expects no recorded failure
        // although the row before it leaves one.
        gLua.ClearFailures();
        gLua.PlayFile(c.played, LUA_FILE_GLOBAL);
        EXPECT_EQ(gLua.GetFailureCount(), c.errors);
        const std::string failure = gLua.GetGlobalScriptFailure();
        if (c.failure[0] == '\0')
            EXPECT_EQ(failure, "");
        else
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_EQ(GlobalText("later"), c.runsItsLines ? "ran" : "<nil>");
    }
    console.TakeLines();
}

TEST_F(LuaSystemTest, SavegameScriptsRunFromSourceTextOnly)
{
    struct Case
    {
        const char* label;
        bool compiledInSource;
        bool newerCompiled;
    };
    // Both rows end in bytecode. In the first the `.lua` file itself holds a compiled chunk. In
    // the second the `.luc` is one hour old against three, so the stamp rule chooses it, and the
    // host refuses it without falling back to the source.
    const Case cases[] = {
        {"compiled chunk in the .lua file", true, false},
        {"newer .luc beside the save", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        folder.Write("data/save.lua",
                     c.compiledInSource ? CompileChunk("ran = 'bytecode'") : "ran = 'source'");
        folder.SetAge("data/save.lua", 3);
        std::error_code ignored;
        // The rows share one file name, so a `.luc` from an earlier row must not decide this one.
        // The error code overload keeps a failed removal from throwing.
        std::filesystem::remove(folder.Root() / "data/save.luc", ignored);
        if (c.newerCompiled)
        {
            folder.Write("data/save.luc", CompileChunk("ran = 'bytecode'"));
            folder.SetAge("data/save.luc", 1);
        }
        Run("ran = 'nothing'");
        gLua.PlayFile("data\\save", 2);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1].colour, COLOR_RED);
        EXPECT_NE(lines[1].text.find("only from source text"), std::string::npos);
        EXPECT_EQ(lines[2], (ConsoleLine{COLOR_RED, "LUA: error in 'data\\save.lua'"}));
        EXPECT_EQ(GlobalText("ran"), "nothing");
    }
}

// ---------------------------------------------------------------------------------------
// Errors

TEST_F(LuaSystemTest, ErrorsGoToErrorMessageOrTheLogAndTheStateStaysUsable)
{
    struct Case
    {
        const char* label;
        const char* handler;
        const char* chunk;
        // Expected console lines after the chunk's own two (empty: none before them).
        const char* logged;
        const char* codeText;
        // Text that must occur in what the handler stored. An empty string is found in any text,
        // so rows with "" make no demand on it.
        const char* caught;
    };
    // A working handler receives the message in place of the console, which then shows only the
    // two summary lines. A handler that is not a function counts as none. A handler that raises
    // replaces the original error's code text with its own, for run and syntax errors alike.
    const Case cases[] = {
        {"run error, no handler", nullptr, "error('boom')", "boom", "LUA: error while running the chunk.",
         ""},
        {"run error, handler", "function _ERRORMESSAGE(m) caught = m end", "error('boom')", nullptr,
         "LUA: error while running the chunk.", "boom"},
        {"syntax error, no handler", nullptr, "x = = 1", "unexpected symbol",
         "LUA: syntax error during pre-compilation.", ""},
        {"syntax error, handler", "function _ERRORMESSAGE(m) caught = m end", "x = = 1", nullptr,
         "LUA: syntax error during pre-compilation.", "unexpected symbol"},
        {"run error, failing handler", "function _ERRORMESSAGE(m) error('again') end", "error('boom')",
         nullptr, "LUA: error while running _ERRORMESSAGE.", ""},
        {"syntax error, failing handler", "function _ERRORMESSAGE(m) error('again') end", "x = = 1", nullptr,
         "LUA: error while running _ERRORMESSAGE.", ""},
        {"handler is no function", "_ERRORMESSAGE = 5", "error('boom')", "boom",
         "LUA: error while running the chunk.", ""},
        {"calling nil", nullptr, "undefinedFunction()", "attempt to call global 'undefinedFunction'",
         "LUA: error while running the chunk.", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Run("_ERRORMESSAGE = nil caught = ''");
        if (c.handler)
            Run(c.handler);
        // `DoString` must leave the Lua stack as it found it on each error path; a leftover
        // message or handler would pile up with each failing script.
        const int top = lua_gettop(L());
        gLua.DoString(c.chunk);
        EXPECT_EQ(lua_gettop(L()), top);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        // Offset of the two summary lines. With a logged message there are three lines and the
        // summary starts at index 1; when a handler took or lost the message there are two and it
        // starts at 0.
        const size_t own = c.logged ? 1 : 0;
        ASSERT_EQ(lines.size(), own + 2);
        if (c.logged)
        {
            EXPECT_EQ(lines[0].colour, COLOR_RED);
            EXPECT_NE(lines[0].text.find(c.logged), std::string::npos) << lines[0].text;
        }
        EXPECT_EQ(lines[own], (ConsoleLine{COLOR_RED, std::string("LUA: error in '") + c.chunk + "'"}));
        EXPECT_EQ(lines[own + 1], (ConsoleLine{COLOR_RED, c.codeText}));
        EXPECT_NE(GlobalText("caught").find(c.caught), std::string::npos) << GlobalText("caught");

        // The handler is removed first, so that the check for a usable state does not depend on
        // the one under test.
        Run("_ERRORMESSAGE = nil");
        gLua.DoString("usable = 'yes'");
        EXPECT_EQ(GlobalText("usable"), "yes");
        Run("usable = nil");
    }
}

TEST_F(LuaSystemTest, ReportErrorPrintsTheCodesText)
{
    struct Case
    {
        int32_t code;
        const char* text;
    };
    // Codes 1 to 5 have their own texts, and values on either side, such as 6 and -1, fall back to
    // "unknown error". Code 0 means success and prints nothing, not even the line with the name.
    const Case cases[] = {
        {1, "LUA: error while running the chunk."},
        {2, "LUA: error opening the file."},
        {3, "LUA: syntax error during pre-compilation."},
        {4, "LUA: memory allocation error."},
        {5, "LUA: error while running _ERRORMESSAGE."},
        {6, "LUA: unknown error."},
        {-1, "LUA: unknown error."},
    };
    for (const Case& c : cases)
    {
        gLua.ReportError("where", c.code);
        const std::vector<ConsoleLine> expected = {{COLOR_RED, "LUA: error in 'where'"}, {COLOR_RED, c.text}};
        EXPECT_EQ(console.TakeLines(), expected) << c.code;
    }
    gLua.ReportError("where", 0);
    EXPECT_TRUE(console.TakeLines().empty());
}

TEST_F(LuaSystemTest, DoStringRunsSourceAndRefusesCompiledChunks)
{
    gLua.DoString("x = 40 + 2");
    EXPECT_EQ(GlobalText("x"), "42");
    EXPECT_TRUE(console.TakeLines().empty());

    const std::string compiled = CompileChunk("x = 'bytecode'");
    // `DoString` takes a C string, which ends at the first zero byte, so only the start of the
    // chunk can reach it. The cut makes that explicit. The signature byte survives it and is
    // enough for the refusal, and `x` keeps its 42.
    std::string prefix = compiled.substr(0, compiled.find('\0'));
    gLua.DoString(prefix.c_str());
    EXPECT_EQ(GlobalText("x"), "42");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].text.find("only source text"), std::string::npos);
    gLua.DoString(nullptr);
}

// ---------------------------------------------------------------------------------------
// Classes, collections, hooks

TEST_F(LuaSystemTest, RegisterClassDerivesFromARegisteredClass)
{
    struct Case
    {
        const char* name;
        const char* base;
        const char* type;
        bool refused;
    };
    // Names are told apart by letter case, so "cbaseobject" is a new class beside its base. A
    // class named as its own base is ignored without a message, while an unknown base or an empty
    // name costs one red line.
    const Case cases[] = {
        {"CProbeThing", "CBaseObject", "table", false},
        {"cbaseobject", "CBaseObject", "table", false},
        {"CSameName", "CSameName", "nil", false},
        {"COrphan", "CNoSuchBase", "nil", true},
        {"", "CBaseObject", "nil", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gLua.RegisterClass(c.name, c.base);
        // An empty name cannot be looked up: `type()` without an argument would raise. For that
        // row only the console line is checked.
        if (c.name[0])
        {
            Run(std::string("t = type(") + c.name + ")");
            EXPECT_EQ(GlobalText("t"), c.type);
        }
        const std::vector<ConsoleLine> lines = console.TakeLines();
        EXPECT_EQ(lines.size(), c.refused ? 1u : 0u);
        if (c.refused && !lines.empty())
        {
            EXPECT_EQ(lines[0].colour, COLOR_RED);
        }
    }
    // Null arguments are dropped silently, unlike the empty name, which is reported.
    gLua.RegisterClass(nullptr, "CBaseObject");
    gLua.RegisterClass("CNull", nullptr);
    EXPECT_TRUE(console.TakeLines().empty());

    // Registering again (the global scripts run again at each scene) keeps the class.
    Run("function CProbeThing:Answer() return 42 end");
    gLua.RegisterClass("CProbeThing", "CBaseObject");
    // The method survives only if the second registration kept the existing table; a fresh table
    // would have no `Answer`, and the call would raise. Calling with a dot passes no self, which
    // the method does not use.
    Run("t = CProbeThing.Answer()");
    EXPECT_EQ(GlobalText("t"), "42");
}

TEST_F(LuaSystemTest, CallGCReturnsTheKilobytesFreed)
{
    gLua.DoString("junk = {} for i = 1, 20000 do junk[i] = {i, tostring(i)} end");
    // Collects the garbage left by building the table while the table is still reachable, so that
    // the next collection measures mainly the table itself.
    gLua.CallGC();
    gLua.DoString("junk = nil");
    const int before = lua_gc(L(), LUA_GCCOUNT, 0);
    const int32_t freed = gLua.CallGC();
    const int after = lua_gc(L(), LUA_GCCOUNT, 0);
    // 500 KB over 20000 entries is about 26 bytes each, less than a single Lua table takes, so the
    // bound holds even without counting the strings.
    EXPECT_GT(freed, 500);
    // The collection also frees what the protected call around it allocated.
    EXPECT_NEAR(freed, before - after, 1);
    EXPECT_GE(gLua.CallGC(), 0);
}

TEST_F(LuaSystemTest, ReportGCStatsPrintsInUseAndThreshold)
{
    // A full collection just before makes the threshold fresh; later allocations would raise the
    // use while the threshold stayed put, and the ratio checked below would drift.
    gLua.CallGC();
    gLua.ReportGCStats();
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].colour, COLOR_PURPLE);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0].text, match, std::regex("(\\d+) / (\\d+)"))) << lines[0].text;
    const int inUse = std::stoi(match[1]);
    const int threshold = std::stoi(match[2]);
    // Both figures are whole kilobytes and the report itself may allocate, hence the small
    // tolerance.
    EXPECT_NEAR(inUse, lua_gc(L(), LUA_GCCOUNT, 0), 2);
    // The default pause of 200 % puts the next cycle at twice the live size.
    EXPECT_NEAR(threshold, 2 * inUse, 2);
}

TEST_F(LuaSystemTest, TheLineHookPrintsEachLineUntilRemoved)
{
    gLua.EnableDebugHooks(true);
    gLua.DoString("a = 1\nb = 2");
    std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    // Lua names a text chunk by its first line and adds dots when more follows, so both hook lines
    // show "a = 1..." and differ only in the line number. The main chunk has no function name and
    // prints as "?".
    const std::regex pattern("LUA_LINE_HOOK: \\[string \"a = 1\\.\\.\\.\"\\]\\[(\\d)\\], func \\?");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch match;
        EXPECT_EQ(lines[i].colour, COLOR_WHITE);
        ASSERT_TRUE(std::regex_match(lines[i].text, match, pattern)) << lines[i].text;
        EXPECT_EQ(std::stoi(match[1]), static_cast<int>(i) + 1);
    }

    Run("function named()\n local x = 1\n return x\nend");
    gLua.DoString("named()");
    lines = console.TakeLines();
    // Only lines run inside the function carry its name: the assignment and the `return`. The
    // `end` line is not reached, and the lines of the defining chunk and of the caller do not
    // match the searched text.
    EXPECT_EQ(ScriptConsole::Count(lines, "func named"), 2);

    gLua.EnableDebugHooks(false);
    gLua.DoString("a = 3");
    EXPECT_TRUE(console.TakeLines().empty());
}

// ---------------------------------------------------------------------------------------
// Paused host and Close

TEST_F(LuaSystemTest, WithTheRunningFlagOffNothingRunsOrPrints)
{
    folder.Write("globals/scripts/paused.lua", "ran = 'file'");
    auto object = MakeObject(7, "Paused");
    // Each way into the host has something real to run, a method, a global function and a file, so
    // an unchanged `ran` shows that the flag stopped it and not a missing target.
    Run("ran = 'nothing' function CBaseObject:OnPaused() ran = 'method' end "
        "function globalPaused() ran = 'global' end");
    gLua.SetRunning(false);
    const int top = lua_gettop(L());

    gLua.PlayFile("paused", 1);
    gLua.DoString("ran = 'chunk'");
    EXPECT_EQ(gLua.CallGC(), 0);
    gLua.ReportGCStats();
    gLua.Play(object.get(), "OnPaused");
    gLua.Play(object.get(), "ran = 'chunk form'");
    gLua.PlayWithNumber(object.get(), "OnPaused", 1);
    // A push while paused must leave nothing on the stack, because the paused `Call` will not
    // consume it. The comparison with `top` below covers this pair.
    gLua.PushNumber(1);
    gLua.Call(1, "globalPaused");
    gLua.RegisterClass("CPaused", "CBaseObject");
    // The getters give their empty answers although `ran` holds "nothing" in the state: an empty
    // string, zero and no reference.
    EXPECT_EQ(gLua.GetGlobalString("ran"), std::string());
    EXPECT_EQ(gLua.GetGlobalNumber("ran"), 0.0f);
    EXPECT_EQ(gLua.GetGlobalRef("ran"), CLuaSystem::kNoReference);
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_TRUE(console.TakeLines().empty());
    EXPECT_EQ(GlobalText("ran"), "nothing");
    EXPECT_EQ(GlobalText("CPaused"), "<nil>");

    // Pausing keeps the state and its globals, so setting the flag again is enough to go on.
    gLua.SetRunning(true);
    gLua.DoString("ran = 'chunk'");
    EXPECT_EQ(GlobalText("ran"), "chunk");
}

TEST_F(LuaSystemTest, CloseCallsGameCloseAndClosesTheState)
{
    // The mark is kept by the host probe in C++, because a Lua global set here would be gone with
    // the state before it could be read.
    Run("function CObjectManager:GameClose() HostProbeMark('closed, self is manager: ' .. "
        "tostring(self == gObjectManager)) end");
    gLua.Close();
    EXPECT_EQ(gLua.GetState(), nullptr);
    // The running flag is separate from the state: closing leaves it on, so a true `IsRunning`
    // does not mean that there is a state.
    EXPECT_TRUE(gLua.IsRunning());
    ASSERT_EQ(HostProbeMarks().size(), 1u);
    EXPECT_EQ(HostProbeMarks()[0], "closed, self is manager: true");
    const std::vector<ConsoleLine> expected = {{COLOR_BLUE, "LUA system closing..."}};
    EXPECT_EQ(console.TakeLines(), expected);

    // Without a state every operation but Start does nothing; Close prints its first line.
    gLua.DoString("x = 1");
    // A second close has no state in which to look for GameClose, so the red complaint about a
    // missing function does not appear.
    gLua.Close();
    EXPECT_EQ(console.TakeLines(), expected);
}

TEST_F(LuaSystemTest, CloseReportsAMissingOrFailingGameClose)
{
    struct Case
    {
        const char* label;
        const char* script;
        std::vector<ConsoleLine> lines;
    };
    // In the failing row the empty `_ERRORMESSAGE` swallows Lua's own message, which leaves the
    // two summary lines. In all three rows the state must still be closed.
    const Case cases[] = {
        {"missing",
         "",
         {{COLOR_BLUE, "LUA system closing..."},
          {COLOR_RED, "LUA call: CObjectManager: \"GameClose\" is not function."}}},
        {"not a function",
         "CObjectManager.GameClose = 12",
         {{COLOR_BLUE, "LUA system closing..."},
          {COLOR_RED, "LUA call: CObjectManager: \"GameClose\" is not function."}}},
        {"failing",
         "function _ERRORMESSAGE(m) end function CObjectManager:GameClose() error('late') end",
         {{COLOR_BLUE, "LUA system closing..."},
          {COLOR_RED, "LUA: error in 'GameClose'"},
          {COLOR_RED, "LUA: error while running the chunk."}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The first row uses the state the fixture started; each later one needs a new host, since
        // the row before it closed its own.
        if (!gLua.GetState())
            StartHost();
        Run(c.script);
        gLua.Close();
        EXPECT_EQ(gLua.GetState(), nullptr);
        EXPECT_EQ(console.TakeLines(), c.lines);
    }

    // A null object manager is a missing GameClose too.
    StartHost();
    gObjectManager = nullptr;
    gLua.Close();
    EXPECT_EQ(console.TakeLines(), cases[0].lines);
}

TEST_F(LuaSystemTest, ClosingAPausedHostRunsNoScript)
{
    Run("function CObjectManager:GameClose() HostProbeMark('closed') end");
    // The flag stops the GameClose call but not the close: the state still goes, and the missing
    // mark shows that no script ran.
    gLua.SetRunning(false);
    gLua.Close();
    EXPECT_EQ(gLua.GetState(), nullptr);
    EXPECT_TRUE(HostProbeMarks().empty());
}

TEST_F(LuaSystemTest, CloseFreesTheElementsTheScriptsStillOwnOnceEach)
{
    using luasystemtest::MadeElement;
    luasystemtest::gMadeFreed = 0;
    MadeElement::Record(L(), false);
    MadeElement* holder = MadeElement::Record(L(), false);
    // The inner element is recorded like its holder, so the close has two ways to reach it.
    // Whichever of the two is freed first, the links cut in the destructor must leave exactly one
    // delete for each.
    holder->Hold(MadeElement::Record(L(), false));
    // Deleted before the close: its record went with it.
    delete MadeElement::Record(L(), false);
    // Owned without a release function (as a clone is): the close leaves it alone.
    auto* clone = new MadeElement();
    BindingRecordOwned(L(), clone);
    // Only the element deleted by hand has been counted so far. The close then adds three, giving
    // 4, and deleting the clone gives 5.
    ASSERT_EQ(luasystemtest::gMadeFreed, 1);

    gLua.Close();
    // The two made ones and the inner one, which its holder freed: none twice.
    EXPECT_EQ(luasystemtest::gMadeFreed, 4);
    delete clone;
    EXPECT_EQ(luasystemtest::gMadeFreed, 5);
    EXPECT_EQ(console.Count(console.TakeLines(), "left at the close"), 0);
}

TEST_F(LuaSystemTest, CloseStopsFreeingWhenEachFreeMakesAnotherElement)
{
    using luasystemtest::MadeElement;
    luasystemtest::gMadeFreed = 0;
    // Each freed element records a new one, so freeing until none were left would not end. The
    // close must give up by itself.
    MadeElement::Record(L(), true);
    gLua.Close();
    // Here the close stops after eight deletes. The eighth made one more element, which is the
    // single one reported as left.
    EXPECT_EQ(luasystemtest::gMadeFreed, 8);
    EXPECT_EQ(console.Count(console.TakeLines(),
                            "LUA: 1 script-made elements left at the close: freeing kept making more."),
              1);
    // The one left is the caller's now; without a state its destruction makes no other.
    delete MadeElement::last;
    EXPECT_EQ(luasystemtest::gMadeFreed, 9);
}

// ---------------------------------------------------------------------------------------
// Confined file access

TEST_F(LuaSystemTest, ScriptsLoadFilesOnlyThroughTheMounts)
{
    // This file lies in a mounted folder, while `outside.lua` sits one level above, where no mount
    // reaches. Its only statement sets `escaped`, so a leak would show in that global.
    folder.Write("data/lib.lua", "function libTwice(x) return 2 * x end return 'lib result'");
    folder.Write("data/compiled.lua", CompileChunk("x = 1"));
    const std::filesystem::path outside = folder.Write("outside.lua", "escaped = true");

    struct Case
    {
        const char* script;
        const char* expected;
    };
    const std::string outsidePath = outside.string();
    // Backslashes are halved twice, by C++ and then by Lua, so four of them here mean one in the
    // path. The rows show that names ignore letter case, that `..` cannot leave the mount, and
    // that compiled chunks are refused by each loader, including `load`, whose reader hands over
    // the chunk once and then nil.
    const Case cases[] = {
        {"t = dofile('data\\\\lib.lua') .. ' ' .. libTwice(21)", "lib result 42"},
        {"local f = loadfile('DATA/LIB.LUA') t = f()", "lib result"},
        {"local f = loadfile('Data\\\\lib.lua') t = f()", "lib result"},
        {"local f, e = loadfile('data\\\\missing.lua') t = tostring(f) .. ' ' .. e", "nil cannot open"},
        {"local f, e = loadfile('data\\\\..\\\\outside.lua') t = tostring(f)", "nil"},
        {"local f, e = loadfile('data\\\\compiled.lua') t = tostring(f) .. ' ' .. e", "nil"},
        {"local ok, e = pcall(dofile, 'data\\\\compiled.lua') t = tostring(ok)", "false"},
        {"local f, e = loadstring(string.dump(function() end)) t = tostring(f) .. ' ' .. e", "nil compiled"},
        {"local d = string.dump(function() end) local f, e = load(function() local p = d d = nil return p "
         "end) "
         "t = tostring(f) .. ' ' .. e",
         "nil compiled"},
        {"local f = loadstring('return 6 * 7') t = f()", "42"},
        {"local parts = {'return ', '5'} local f = load(function() return table.remove(parts, 1) end) t = "
         "f()",
         "5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        Run("t = nil");
        Run(c.script);
        // Compares only the beginning, as the messages go on after the expected words. A script
        // that left `t` unset does not pass for "nil", because a missing global reads as "<nil>".
        EXPECT_EQ(GlobalText("t").rfind(c.expected, 0), 0u) << GlobalText("t");
    }

    // An absolute host path needs its own check, since the message must say that only mounted
    // folders are open to scripts. The last check confirms that neither attempt ran the file.
    Run("local f, e = loadfile('" + outsidePath + "') t = tostring(f) .. ' ' .. e");
    EXPECT_NE(GlobalText("t").find("only the mounted folders"), std::string::npos) << GlobalText("t");
    Run("ok, e = pcall(dofile, '" + outsidePath + "') t = tostring(ok)");
    EXPECT_EQ(GlobalText("t"), "false");
    EXPECT_EQ(GlobalText("escaped"), "<nil>");
}

TEST_F(LuaSystemTest, IoOpensMountedFilesAndWritesIntoMountedFolders)
{
    folder.Write("data/text.txt", "first\nsecond\nthird");
    const std::string outside = (folder.Root() / "outside.txt").string();
    struct Case
    {
        const char* script;
        const char* expected;
    };
    // Reading, seeking, line iteration and the default input and output all work on mounted files:
    // `seek` to 6 skips "first" and its newline, so the next line read is "second". Append mode is
    // refused with a message naming the file, and `io.lines` raises for a missing file instead of
    // returning nil.
    const Case cases[] = {
        {"local f = io.open('data\\\\text.txt') t = f:read('*a') f:close()", "first\nsecond\nthird"},
        {"local f = io.open('data\\\\text.txt', 'rb') f:seek('set', 6) t = f:read('*l') f:close()", "second"},
        {"local n = {} for l in io.lines('data\\\\text.txt') do n[#n + 1] = l end t = table.concat(n, ',')",
         "first,second,third"},
        {"io.input('data\\\\text.txt') t = io.read('*l') .. '/' .. io.read('*l') io.input():close()",
         "first/second"},
        {"local f = io.open('data\\\\out.txt', 'w') f:write('written ', 42) f:close() t = 'ok'", "ok"},
        {"io.output('data\\\\out2.txt') io.write('default out') io.output():close() t = 'ok'", "ok"},
        {"local f, e = io.open('data\\\\missing.txt') t = tostring(f) .. ' ' .. e", "nil cannot open"},
        {"local f, e = io.open('data\\\\text.txt', 'a') t = tostring(f) .. ' ' .. e",
         "nil data\\text.txt: mode"},
        {"local f, e = io.open('data\\\\..\\\\..\\\\etc\\\\passwd') t = tostring(f)", "nil"},
        {"local ok = pcall(io.lines, 'data\\\\missing.txt') t = tostring(ok)", "false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        Run("t = nil");
        Run(c.script);
        EXPECT_EQ(GlobalText("t").rfind(c.expected, 0), 0u) << GlobalText("t");
    }
    // Read from the disk after the scripts closed their files, so buffered text must have been
    // written out. The number 42 is written as its text.
    EXPECT_EQ(folder.Read("data/out.txt"), "written 42");
    EXPECT_EQ(folder.Read("data/out2.txt"), "default out");

    Run("local f, e = io.open('" + outside + "', 'w') t = tostring(f) .. ' ' .. e");
    EXPECT_NE(GlobalText("t").find("only the mounted folders"), std::string::npos) << GlobalText("t");
    Run("local f = io.open('" + outside + "') t = tostring(f)");
    EXPECT_EQ(GlobalText("t"), "nil");
    // Opening for writing would normally create the file, so its absence shows that the refusal
    // came before the disk was touched.
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(LuaSystemTest, EmptyScriptsAndFilesInAnArchiveLoadAndReadAsNothing)
{
    // The archives are written by the engine's own recorder from files in the mounted
    // folders; the files then go, so that every read reaches the archive.
    struct Pack
    {
        const char* mount;
        const char* archive;
        std::vector<std::string> keys;
    };
    const Pack packs[] = {{"data", "data.zip", {"empty.lua", "empty.txt", "one.txt"}},
                          {"globals", "globals.zip", {"scripts\\blank.lua"}}};
    // The file system is a global, so an archive left mounted would be seen by later tests. A
    // destructor does the unmounting because a failed ASSERT returns from the test at once; it is
    // set up before the first mount for the same reason.
    struct Unmount
    {
        const Pack* first;
        const Pack* last;
        ~Unmount()
        {
            for (const Pack* pack = first; pack != last; ++pack)
                gFileSystem.UnmountArchive(pack->mount);
        }
    } unmount{std::begin(packs), std::end(packs)};
    for (const Pack& pack : packs)
    {
        CUsedFileSet set(CIString((folder.Root() / pack.archive).string()), CIString(pack.mount), true);
        for (const std::string& key : pack.keys)
        {
            // Keys in the archive use backslashes, as in `scripts\blank.lua`; the copy is turned
            // to forward slashes to name the same file on the disk.
            std::string relative = key;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            folder.Write(std::string(pack.mount) + "/" + relative, key == "one.txt" ? "1" : "");
            UsedFile file;
            file.key = CIString(key);
            set.files[file.key] = file;
        }
        ASSERT_TRUE(WriteZipArchive(set));
        for (const std::string& key : pack.keys)
        {
            std::string relative = key;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            std::filesystem::remove(folder.Root() / pack.mount / relative);
        }
        ASSERT_TRUE(gFileSystem.MountArchive(pack.mount, (folder.Root() / pack.archive).c_str()));
    }
    console.TakeLines();

    // The second round repeats each read, so an empty file must neither be taken for a failed load
    // nor leave something behind that changes the next read.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Run("ran = 'before'");
        gLua.PlayFile("blank", LUA_FILE_GLOBAL);
        gLua.PlayFile("data\\empty", LUA_FILE_PATH);
        // Only the loading lines may appear. An empty script is a valid one that does nothing, so
        // an "error opening the file" line here would mean that zero bytes were taken for a
        // missing file.
        EXPECT_EQ(console.TakeLines(),
                  (std::vector<ConsoleLine>{{COLOR_BLUE, "Loading script: globals\\scripts\\blank.lua"},
                                            {COLOR_BLUE, "Loading script: data\\empty.lua"}}));
        EXPECT_EQ(GlobalText("ran"), "before");

        struct Case
        {
            const char* script;
            const char* expected;
        };
        // `select('#', ...)` counts results, which tells "returned nothing" (0) from "returned
        // nil" (1). The one-byte file shows that the archive really delivers content, so the empty
        // results are not just failed reads.
        const Case cases[] = {
            {"t = tostring(select('#', dofile('data\\\\empty.lua')))", "0"},
            {"local f = loadfile('data\\\\empty.lua') t = type(f) .. ' ' .. select('#', f())", "function 0"},
            {"local f = io.open('data\\\\empty.txt') t = '[' .. f:read('*a') .. ']' f:close()", "[]"},
            {"local n = 0 for l in io.lines('data\\\\empty.txt') do n = n + 1 end t = tostring(n)", "0"},
            {"local f = io.open('data\\\\one.txt') t = f:read('*a') f:close()", "1"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.script);
            Run("t = nil");
            Run(c.script);
            EXPECT_EQ(GlobalText("t"), c.expected);
        }
    }
}
