// The script host with nothing above it: no hooks set and no upper packages added. It
// opens its own packages, runs scripts and global calls, and answers object calls, scene
// scripts and saved script state as it would with an empty scene, never crashing. Also the
// registration list through which the layers above add their packages.
#include "core/ConsoleLogCapture.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "script/LuaSystem.h"
#include "script/Packages.h"
#include "script/SavedScriptState.h"
#include "script/ScriptHooks.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace scripthostwithoutscenetest
{
// Puts the hooks and the package list back as the test found them.
class DetachedHost
{
public:
    DetachedHost() : m_hooks(gScriptHooks), m_packages(GetBindingPackages())
    {
        gScriptHooks = SScriptHooks();
        ClearBindingPackages();
    }

    ~DetachedHost()
    {
        gScriptHooks = m_hooks;
        ClearBindingPackages();
        for (const SBindingPackage& package : m_packages)
            AddBindingPackage(package);
    }

    DetachedHost(const DetachedHost&) = delete;
    DetachedHost& operator=(const DetachedHost&) = delete;

private:
    SScriptHooks m_hooks;
    std::vector<SBindingPackage> m_packages;
};

class ScriptHostWithoutSceneTest : public ::testing::Test
{
protected:
    ScriptHostWithoutSceneTest() : m_console(MakeOptions()), m_root(MakeTempFolder("script-no-scene")) {}

    void SetUp() override
    {
        std::filesystem::create_directories(m_root / "globals" / "scripts");
        gFileSystem.MountDirectory("globals", (m_root / "globals").c_str());
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        NewLog();
    }

    void TearDown() override
    {
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        gFileSystem.UnmountDirectory("globals");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    lua_State* L() const { return gLua.GetState(); }

    // The value of a script expression as text ("nil" for nil).
    std::string Value(const std::string& expression)
    {
        const std::string chunk = "return tostring(" + expression + ")";
        const int top = lua_gettop(L());
        std::string text = "<error>";
        if (luaL_dostring(L(), chunk.c_str()) == 0 && lua_isstring(L(), -1))
            text = lua_tostring(L(), -1);
        lua_settop(L(), top);
        return text;
    }

    // The console log written since the previous call.
    std::string NewLog()
    {
        const std::string body = m_console.ReadLogBody();
        std::string added = body.substr(std::min(m_consumed, body.size()));
        m_consumed = body.size();
        return added;
    }

    void WriteGlobalScript(const std::string& name, const std::string& text) const
    {
        std::ofstream out(m_root / "globals" / "scripts" / (name + ".lua"), std::ios::binary);
        out << text;
    }

    const std::filesystem::path& Root() const { return m_root; }

private:
    static ConsoleLogCapture::Options MakeOptions()
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_AGENT;
        return options;
    }

    DetachedHost m_detached;
    ConsoleLogCapture m_console;
    std::filesystem::path m_root;
    size_t m_consumed = 0;
};

// An address the host only passes around: with no hooks nothing looks inside it.
CBaseObject* OpaqueObject()
{
    static char storage[64];
    return reinterpret_cast<CBaseObject*>(storage);
}
} // namespace scripthostwithoutscenetest

using scripthostwithoutscenetest::ScriptHostWithoutSceneTest;

TEST_F(ScriptHostWithoutSceneTest, OpensTheHostsOwnPackagesOnly)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"type(gConsole)", "userdata"},
        {"type(getregistry)", "function"},
        {"type(deleteclone)", "function"},
        {"type(CVector3)", "table"},
        {"band(6, 3)", "2"},
        // The scene, the game and the screens are not there.
        {"CBaseObject", "nil"},
        {"gObjectManager", "nil"},
        {"gSceneLoader", "nil"},
        {"CLuaElement", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptHostWithoutSceneTest, RunsGlobalScriptsAndCallsByName)
{
    WriteGlobalScript("setup", "gCount = 0\nfunction Bump(n) gCount = gCount + n end\n");
    gLua.PlayFile("setup", LUA_FILE_GLOBAL);
    gLua.PushNumber(5);
    gLua.Call(1, "Bump");
    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("gCount"), 5.0f);
}

TEST_F(ScriptHostWithoutSceneTest, SceneScriptsAndObjectCallsFindNothing)
{
    // A scene script with no scene folder names no file of the mounts.
    gLua.PlayFile("intro", LUA_FILE_SCENE);
    CBaseObject* object = scripthostwithoutscenetest::OpaqueObject();
    gLua.Play(object, "OnUpdate");
    gLua.PlayWithNumber(object, "OnDamage", 2.0f);
    gLua.PlayWithString(object, "OnText", "x");
    EXPECT_EQ(gLua.GetObjectMemberNumber(object, "health"), 0.0f);
    EXPECT_EQ(gLua.GetObjectMemberString(object, "name"), nullptr);
    float value = 7.0f;
    EXPECT_FALSE(gLua.GetObjectNumber(object, "health", value));
    EXPECT_EQ(value, 7.0f);
    // Script text with `self` names the object by the id of no object.
    gLua.Play(object, "gSelfRan = 1");
    // The host stays usable.
    EXPECT_EQ(Value("1 + 1"), "2");
    EXPECT_EQ(Value("gSelfRan"), "nil");
    // Each failure is reported as a script error, as with an object of no script class.
    const std::string log = NewLog();
    EXPECT_NE(log.find("gLua:Play[]: variable \"OnDamage\" is not function but nil."), std::string::npos);
    EXPECT_NE(log.find("LUA: error in 'OnUpdate'"), std::string::npos);
    EXPECT_NE(log.find("attempt to index global 'gObjectManager' (a nil value)"), std::string::npos);
}

TEST_F(ScriptHostWithoutSceneTest, SavedStateRoundTripsWithNoSceneObjects)
{
    const std::string savePath = (Root() / "save").string();
    ASSERT_EQ(luaL_dostring(L(), "gScore = 12; gTable = { name = 'x', list = { 1, 2 } }"), 0);
    ValidateScriptState();
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    ASSERT_EQ(luaL_dostring(L(), "gScore = nil; gTable = nil"), 0);
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gScore"), "12");
    EXPECT_EQ(Value("gTable.name .. gTable.list[2]"), "x2");

    NewLog();
    CheckMates(L(), nullptr);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Checking mates"), std::string::npos);
    EXPECT_NE(log.find("Finished"), std::string::npos);
    EXPECT_EQ(log.find("has mate"), std::string::npos);
}

TEST_F(ScriptHostWithoutSceneTest, ClosesWithNoObjectManager)
{
    gLua.SetRunning(true);
    gLua.Close();
    EXPECT_EQ(gLua.GetState(), nullptr);
}

namespace scripthostwithoutscenetest
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

int OpenFirst(lua_State* L)
{
    Events().push_back("open first");
    lua_pushnumber(L, 1);
    lua_setglobal(L, "gFirstPackage");
    return 0;
}

int OpenSecond(lua_State* L)
{
    Events().push_back("open second");
    lua_pushnumber(L, 2);
    lua_setglobal(L, "gSecondPackage");
    return 0;
}

int OpenReplacement(lua_State* L)
{
    Events().push_back("open replacement");
    lua_pushnumber(L, 3);
    lua_setglobal(L, "gReplacementPackage");
    return 0;
}

void Before(lua_State*)
{
    Events().push_back("before");
}

void After(lua_State* L)
{
    // The package's globals are there by now.
    lua_getglobal(L, "gSecondPackage");
    Events().push_back(lua_isnil(L, -1) ? "after, none" : "after, opened");
    lua_pop(L, 1);
}

bool Disabled()
{
    return false;
}
} // namespace scripthostwithoutscenetest

TEST_F(ScriptHostWithoutSceneTest, AddedPackagesOpenInOrderAfterTheHostsOwn)
{
    using namespace scripthostwithoutscenetest;
    AddBindingPackage({"first", OpenFirst, nullptr, nullptr, nullptr});
    AddBindingPackage({"second", OpenSecond, Before, After, nullptr});
    AddBindingPackage({"hidden", OpenReplacement, nullptr, nullptr, Disabled});
    // A package without a name or an opening operation is not added.
    AddBindingPackage({nullptr, OpenFirst, nullptr, nullptr, nullptr});
    AddBindingPackage({"empty", nullptr, nullptr, nullptr, nullptr});
    ASSERT_EQ(GetBindingPackages().size(), 3u);

    Events().clear();
    gLua.Start(0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"open first", "before", "open second", "after, opened"}));
    EXPECT_EQ(Value("gFirstPackage + gSecondPackage"), "3");
    EXPECT_EQ(Value("gReplacementPackage"), "nil");
    // The host's own packages came first and are still there.
    EXPECT_EQ(Value("type(gConsole)"), "userdata");

    // An added package closes like the host's own.
    CloseBindingPackage(L(), "second");
    EXPECT_EQ(Value("gSecondPackage"), "nil");
    EXPECT_EQ(Value("gFirstPackage"), "1");

    // The same name again replaces the package in its place.
    AddBindingPackage({"first", OpenReplacement, nullptr, nullptr, nullptr});
    const std::vector<SBindingPackage> packages = GetBindingPackages();
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0].open, OpenReplacement);
    Events().clear();
    gLua.Start(0);
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"open replacement", "before", "open second", "after, opened"}));
    EXPECT_EQ(Value("gFirstPackage"), "nil");

    ClearBindingPackages();
    gLua.Start(0);
    EXPECT_EQ(Value("gReplacementPackage"), "nil");
}
