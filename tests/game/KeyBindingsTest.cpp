// The key-binding table: "bind" lines, presses that run their commands once, the command
// executor's rules, and "keybinds.bin" in a scratch folder mounted as "locals", written and
// read back byte for byte, with damaged files set aside.
#include "game/KeyBindings.h"

#include "script/ScriptHostFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace keybindingstest
{
// A file that cannot be opened gives an empty vector, the same as a file of zero bytes, because an
// iterator over a failed stream equals the end iterator at once.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening replaces any old contents, and the stream closes on return, so a Load that follows reads
// the finished file.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// 44 bytes: "Foo" bound to the A key.
std::vector<uint8_t> OneBindingFile()
{
    // A tag and a little-endian size open the file: 36 is the 44 bytes less these first 8. Tagged
    // fields of 4 bytes follow, with the count 1 at offset 16, the key code 0x1E at 28 and "Foo"
    // with its terminator at 40. The damaged-file test patches bytes by these offsets.
    return {'k', 'e', 'b', 'd', 36, 0, 0, 0, 'n', 'u', 'm', 'O', 4, 0, 0, 0, 1,   0,   0,   0,   'k', 'e',
            'y', 'N', 4,   0,   0, 0, 0x1E, 0, 0, 0, 'k', 'e', 'y', 'S', 4, 0, 0, 0, 'F', 'o', 'o', 0};
}
} // namespace keybindingstest

using namespace keybindingstest;

class KeyBindingsTest : public ScriptHostFixture
{
protected:
    // A failed ASSERT in here makes googletest skip the test body but still call TearDown.
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        root = MakeTempFolder("keybinds");
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory("locals", root.c_str()));
        std::memset(keys, 0, sizeof(keys));
        std::memset(previous, 0, sizeof(previous));
        Run("presses = 0; function Foo() presses = presses + 1 end");
    }

    // Unmounts before the folder is deleted. The error_code overload keeps a failed removal from
    // throwing out of the teardown.
    void TearDown() override
    {
        gFileSystem.UnmountDirectory("locals");
        std::error_code ignored;
        fs::remove_all(root, ignored);
        ScriptHostFixture::TearDown();
    }

    // One frame with the key down or up.
    void Frame(uint8_t key, bool down)
    {
        // Copied before the change, so previous holds the last frame and a fresh press shows as a
        // difference between the two arrays. Other keys keep their state: one that was pressed
        // stays down until Frame is called with false for it.
        std::memcpy(previous, keys, sizeof(keys));
        keys[key] = down ? 0x80 : 0;
        table.RunBindings(keys, previous);
    }

    // std::stoi throws if the global is missing, since its text is then "<nil>".
    int Presses() { return std::stoi(GlobalText("presses")); }

    fs::path root;
    CKeyBindings table;
    uint8_t keys[256] = {};
    uint8_t previous[256] = {};
};

TEST_F(KeyBindingsTest, BoundCallRunsOncePerPress)
{
    table.ExecuteCommand("bind A Foo");
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.GetBindings()[0].key, 0x1E);
    EXPECT_EQ(table.GetBindings()[0].command, "Foo");
    const struct
    {
        bool down;
        int presses;
    } frames[] = {{true, 1}, {true, 1}, {true, 1}, {false, 1}, {true, 2}, {false, 2}};
    // The command runs on the change from up to down, in the first and fifth frames. The held
    // frames and the releases leave the counter alone, so it reads 1, 1, 1, 1, 2, 2.
    for (const auto& frame : frames)
    {
        Frame(0x1E, frame.down);
        EXPECT_EQ(Presses(), frame.presses) << frame.down;
    }
}

TEST_F(KeyBindingsTest, BindReplacesMovesToEndAndKeepsEmptyEntries)
{
    table.Bind("bind a Foo");
    table.Bind("bind 0 Foo");
    // Rebinding drops the old entry for the key and appends the new one, so the order goes from A,
    // 0 to 0, A. Neither the word "bind" nor the key letter depends on case.
    table.ExecuteCommand("BIND a x=1");
    ASSERT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetBindings()[0].key, 0x0B) << "digit 0";
    EXPECT_EQ(table.GetBindings()[1].key, 0x1E) << "the rebound key moved to the end";
    EXPECT_EQ(table.GetBindings()[1].command, "x=1");
    Frame(0x1E, true);
    EXPECT_EQ(GlobalText("x"), "1") << "a line with '=' runs unchanged";
    EXPECT_EQ(Presses(), 0);

    // The space after the key makes the difference: with it the line adds an entry without a
    // command, while "bind z" below is ignored.
    table.Bind("bind z ");
    ASSERT_EQ(table.GetCount(), 3);
    EXPECT_FALSE(table.GetBindings()[2].hasCommand);
    Frame(0x2C, true);
    EXPECT_EQ(Presses(), 0) << "an entry without command never runs";

    for (const char* ignored : {"bind z", "bind", "bind  ", "bind ab Foo", "bind % Foo", "bind F1 Foo"})
    {
        table.ExecuteCommand(ignored);
        EXPECT_EQ(table.GetCount(), 3) << ignored;
    }
}

TEST_F(KeyBindingsTest, ExecutorScriptSwitchAndCallSuffix)
{
    Run("called = 0");
    // "-" stops the scripts and "+" starts them again. The "Foo" in between is dropped, not
    // queued, and the globals survive the switch: the counter still reads 0 and Foo can still be
    // called.
    table.ExecuteCommand("-");
    EXPECT_FALSE(gLua.IsRunning());
    table.ExecuteCommand("Foo");
    table.ExecuteCommand("+");
    EXPECT_TRUE(gLua.IsRunning());
    EXPECT_EQ(Presses(), 0) << "nothing runs while scripts are off";
    table.ExecuteCommand("Foo");
    EXPECT_EQ(Presses(), 1) << "a bare name runs as a call";

    // Global functions with names of 1021 and 1022 characters: only the first gets "()".
    const struct
    {
        size_t length;
        bool called;
    } cases[] = {{1021, true}, {1022, false}};
    // With "()" added the names come to 1023 and 1024 characters, and the limit lies between them.
    // The longer name runs as it stands, and a bare name is no Lua statement, so called stays 0.
    for (const auto& c : cases)
    {
        const std::string name(c.length, 'n');
        Run("called = 0; _G[string.rep('n', " + std::to_string(c.length) + ")] = function() called = 1 end");
        table.ExecuteCommand(name.c_str());
        EXPECT_EQ(GlobalText("called"), c.called ? "1" : "0") << c.length;
    }
    // Empties the console, so the count and lines[0] below concern the refused command alone.
    console.TakeLines();

    // Over 1024 characters: refused whole with an error, never cut and run.
    std::string longLine = "cut=1 --";
    // The padding sits behind "--", so a version of the line cut to 1024 characters would still be
    // valid Lua and would set cut. The "<nil>" below therefore proves that nothing ran.
    longLine.resize(1025, ' ');
    table.ExecuteCommand(longLine.c_str());
    EXPECT_EQ(GlobalText("cut"), "<nil>");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(ScriptConsole::Count(lines, "Command of 1025 characters refused"), 1);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    longLine.resize(1024);
    table.ExecuteCommand(longLine.c_str());
    EXPECT_EQ(GlobalText("cut"), "1") << "1024 characters still run";
}

// The executor answers the script run's code, so the console can tell a failed line.
TEST_F(KeyBindingsTest, ExecutorAnswersTheRunsCode)
{
    struct Case
    {
        const char* line;
        int32_t code;
    };
    // "NoSuchFunction" compiles once it has its "()" and fails when nil is called, hence a run
    // error and not a syntax error. Bind lines, switches and a null line run no script and answer
    // OK.
    const Case cases[] = {
        {"Foo", LUA_RESULT_OK},
        {"x = 1", LUA_RESULT_OK},
        {"error('stop')", LUA_RESULT_RUN_ERROR},
        {"NoSuchFunction", LUA_RESULT_RUN_ERROR},
        {"x = = 1", LUA_RESULT_SYNTAX_ERROR},
        {"bind q Foo", LUA_RESULT_OK},
        {"+", LUA_RESULT_OK},
        {nullptr, LUA_RESULT_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.ExecuteCommand(c.line), c.code) << (c.line ? c.line : "(null)");
    table.ExecuteCommand("-");
    EXPECT_EQ(table.ExecuteCommand("error('stop')"), LUA_RESULT_OK) << "nothing runs while scripts are off";
    table.ExecuteCommand("+");
    console.TakeLines();
}

TEST_F(KeyBindingsTest, FileRoundTripsByteForByte)
{
    table.Bind("bind A Foo");
    table.Save();
    const std::vector<uint8_t> saved = ReadBytes(root / "keybinds.bin");
    EXPECT_EQ(saved, OneBindingFile());

    // A long command and an empty entry survive the trip, in order.
    const std::string longCommand(3000, 'q');
    // Bind is called directly because the executor refuses lines over 1024 characters.
    table.Bind(("bind 7 " + longCommand).c_str());
    table.Bind("bind k ");
    table.Save();
    const std::vector<uint8_t> bytes = ReadBytes(root / "keybinds.bin");
    CKeyBindings loaded;
    loaded.Load();
    ASSERT_EQ(loaded.GetCount(), 3);
    EXPECT_EQ(loaded.GetBindings()[1].command, longCommand);
    EXPECT_EQ(loaded.GetBindings()[1].key, 0x08);
    EXPECT_FALSE(loaded.GetBindings()[2].hasCommand);
    loaded.Save();
    EXPECT_EQ(ReadBytes(root / "keybinds.bin"), bytes);

    fs::remove(root / "keybinds.bin");
    // The table still holds three entries here, so a count of 0 shows that Load clears it even
    // when there is no file.
    loaded.Load();
    EXPECT_EQ(loaded.GetCount(), 0) << "a missing file leaves the table empty";
}

TEST_F(KeyBindingsTest, DamagedFileIsSetAsideAndTableStartsEmpty)
{
    const std::vector<uint8_t> good = OneBindingFile();
    auto with = [&](size_t at, uint8_t value)
    {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Offset 19 is the top byte of the count, which becomes 0x7F000001. Offset 29 makes the key
    // code 0x011E, or 286, beyond the 256 keys. Offset 36 claims a 9-byte string where 4 bytes are
    // left. Cutting 5 bytes ends the file inside that size field.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5)},
        {"empty", {}},
        {"wrong tag", with(0, 'X')},
        {"count beyond the file", with(16, 200)},
        {"huge count", with(19, 0x7F)},
        {"key code out of range", with(29, 1)},
        {"string without terminator", with(43, 'x')},
        {"string size past the end", with(36, 9)},
        {"table size past the end", with(4, 200)},
        {"zero inside the string", with(41, 0)},
    };
    for (const auto& c : cases)
    {
        WriteBytes(root / "keybinds.bin", c.bytes);
        // Removes the copy set aside by the case before, so the comparison below can't match a
        // leftover.
        fs::remove(root / "keybinds.bin.bad");
        // Gives the table an entry to lose; otherwise the count of 0 after Load would prove
        // nothing.
        table.Bind("bind b Foo");
        console.TakeLines();
        table.Load();
        EXPECT_EQ(table.GetCount(), 0) << c.name;
        const std::vector<ConsoleLine> lines = console.TakeLines();
        ASSERT_EQ(ScriptConsole::Count(lines, "Key bindings file keybinds.bin is damaged"), 1) << c.name;
        EXPECT_EQ(lines[0].colour, COLOR_RED) << c.name;
        EXPECT_FALSE(fs::exists(root / "keybinds.bin")) << c.name;
        EXPECT_EQ(ReadBytes(root / "keybinds.bin.bad"), c.bytes) << c.name;
    }
    // Saving the empty table afterwards leaves the damaged copy alone.
    table.Save();
    EXPECT_TRUE(fs::exists(root / "keybinds.bin.bad"));
    CKeyBindings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.GetCount(), 0);
}

TEST_F(KeyBindingsTest, CompletionWithoutNamesFindsNothing)
{
    // The table was given no names to complete, so the first call and the repeat both answer null.
    table.SetCompletionPrefix("Fo");
    EXPECT_EQ(table.NextCompletion(), nullptr);
    EXPECT_EQ(table.NextCompletion(), nullptr);
}
