// The script state saved beside a savegame: which globals travel, how objects, math values
// and mates come back, what a damaged ".lb" does (nothing), the mate check and the
// validation before a scene switch.
#include "files/PropertyDescriptor.h"
#include "script/ScriptHostFixture.h"

#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/OctCell.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "files/GameDebugFeel.h"
#include "script/Bindings.h"
#include "script/SavedScriptState.h"

#include "savestate_bind.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>

namespace savedscriptstatetest
{

// Body records of a hand-made ".lb".
struct Body
{
    std::string bytes;

    Body& Code(uint8_t code)
    {
        bytes.push_back(static_cast<char>(code));
        return *this;
    }
    Body& Int(int32_t value)
    {
        bytes.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    Body& Double(double value)
    {
        bytes.append(reinterpret_cast<const char*>(&value), 8);
        return *this;
    }
    // A text record with its length and terminator.
    Body& Text(uint8_t code, const std::string& text)
    {
        Code(code).Int(static_cast<int32_t>(text.size() + 1));
        bytes += text;
        bytes.push_back('\0');
        return *this;
    }
};

// A math value type: how to make a heap value of it and how to recognise its contents.
struct MathCase
{
    const char* type;
    std::function<void*()> make;
    std::function<bool(const void*)> matches;
};

template <typename T, typename Equal> MathCase MakeMathCase(const char* type, const T& value, Equal equal)
{
    return MathCase{type, [value] { return static_cast<void*>(new T(value)); },
                    [value, equal](const void* other)
                    { return equal(*static_cast<const T*>(other), value); }};
}

std::string ChunkFile(const std::string& body, const char* tag = "LuaE")
{
    std::string file(tag, 4);
    const int32_t size = static_cast<int32_t>(body.size());
    file.append(reinterpret_cast<const char*>(&size), 4);
    return file + body;
}

} // namespace savedscriptstatetest

class SavedScriptStateTest : public ::testing::Test
{
protected:
    SavedScriptStateTest() : console(ENGINE_LOCAL_AGENT) {}

    void SetUp() override
    {
        m_savedManager = gObjectManager;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        root.id = 0;
        std::snprintf(root.Name, sizeof(root.Name), "%s", "Scene");
        manager.rootObject = &root;
        gObjectManager = &manager;
        gSceneLoader.transferList.RemoveAll();
        savePath = (folder.Root() / "slot.savegame").string();
        StartHost();
    }

    void TearDown() override
    {
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        gSceneLoader.transferList.RemoveAll();
        gObjectManager = m_savedManager;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        root.objfirst = root.objlast = nullptr;
    }

    void StartHost()
    {
        gLua.Start(0);
        ASSERT_NE(gLua.GetState(), nullptr);
        tolua_savestate_open(L());
        console.TakeLines();
    }

    // A fresh state, as after the switch that runs the global scripts again.
    void RestartHost()
    {
        gLua.Close();
        StartHost();
    }

    lua_State* L() const { return gLua.GetState(); }

    void Run(const std::string& text)
    {
        const int top = lua_gettop(L());
        ASSERT_EQ(luaL_dostring(L(), text.c_str()), 0) << text << "\n" << lua_tostring(L(), -1);
        lua_settop(L(), top);
    }

    // tostring of the expression ("nil" for nil).
    std::string Value(const std::string& expression)
    {
        const int top = lua_gettop(L());
        const std::string chunk = "return tostring(" + expression + ")";
        std::string result = "<error>";
        if (luaL_dostring(L(), chunk.c_str()) == 0 && lua_isstring(L(), -1))
            result = lua_tostring(L(), -1);
        lua_settop(L(), top);
        return result;
    }

    struct ValueCase
    {
        const char* expression;
        const char* expected;
    };
    // Each expression's value as text.
    void ExpectValues(std::initializer_list<ValueCase> cases)
    {
        for (const ValueCase& c : cases)
            EXPECT_EQ(Value(c.expression), c.expected) << c.expression;
    }

    void SetGlobalObject(const char* name, CBaseObject* object)
    {
        gLua.PushObject(object);
        lua_setglobal(L(), name);
    }

    // The address a global user value holds.
    void* GlobalAddress(const char* name)
    {
        lua_getglobal(L(), name);
        void* address =
            lua_type(L(), -1) == LUA_TUSERDATA ? *static_cast<void**>(lua_touserdata(L(), -1)) : nullptr;
        lua_pop(L(), 1);
        return address;
    }

    std::unique_ptr<CBaseObject> MakeObject(int32_t id, const char* name, CBaseObject* parent = nullptr,
                                            const char* scriptClass = "")
    {
        if (!parent)
            parent = &root;
        auto object = std::make_unique<CBaseObject>();
        object->id = id;
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
        CTextProperty::AssignText(object->LUA_class, scriptClass);
        object->belongsTo = parent;
        object->prev = parent->objlast;
        if (parent->objlast)
            parent->objlast->next = object.get();
        else
            parent->objfirst = object.get();
        parent->objlast = object.get();
        return object;
    }

    void Unlink(CBaseObject* object)
    {
        CBaseObject* parent = object->belongsTo;
        (object->prev ? object->prev->next : parent->objfirst) = object->next;
        (object->next ? object->next->prev : parent->objlast) = object->prev;
        object->prev = object->next = object->belongsTo = nullptr;
    }

    void WriteLb(const std::string& bytes)
    {
        std::ofstream out(savePath + ".lb", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string ReadLb() const
    {
        std::ifstream in(savePath + ".lb", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Saves, starts a fresh state and loads: what the next scene sees.
    void SaveAndReload()
    {
        ASSERT_TRUE(SaveLuaState(savePath.c_str()));
        RestartHost();
        ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    }

    ScriptConsole console;
    ScriptFolder folder;
    CBaseObject root;
    CObjectManager manager;
    std::string savePath;

private:
    CObjectManager* m_savedManager = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
};

TEST_F(SavedScriptStateTest, KeyFiltersDecideWhatTravels)
{
    Run(R"(
        gScore = 5; score = 6; gSCORE = 7; GSCORE = 8; g_x = 1
        gSave = 1; gKeyboard = 2; gComLink = 3; gInterfaceScreens = 4; _G[".gHidden"] = 1
        gNested = { value = 1, ALLCAPS = 2, [".hidden"] = 3, ["true"] = 4, gSave = 5,
                    gKeyboard = 6, Categ1_Weapons = 7, Categories = 8, [3] = 9, [-2.5] = 10,
                    inner = { gComLink = 1, gInterfaceScreens = 2, ok = 3 } }
        gObjects = { ALLCAPS = 1, lower = 2, gSave = 3, [".hidden"] = 4, Categ1_Weapons = 5,
                     ["true"] = 6, deeper = { CONSTANT = 7 } }
        gText = "it's \"quoted\"\0tail"
        gPi = 3.141592653589793
    )");
    SaveAndReload();

    ExpectValues({
        {"gScore", "5"},
        {"score", "nil"},
        {"gSCORE", "7"},
        {"GSCORE", "nil"},
        {"g_x", "1"},
        {"gSave", "nil"},
        {"gKeyboard", "nil"},
        {"gComLink", "nil"},
        {"gInterfaceScreens", "nil"},
        {"_G['.gHidden']", "nil"},
        {"gNested.value", "1"},
        {"gNested.ALLCAPS", "nil"},
        {"gNested['.hidden']", "nil"},
        {"gNested['true']", "nil"},
        {"gNested.gSave", "nil"},
        {"gNested.gKeyboard", "nil"},
        {"gNested.Categ1_Weapons", "nil"},
        {"gNested.Categories", "8"},
        {"gNested[3]", "9"},
        {"gNested[-2.5]", "10"},
        {"gNested.inner.gComLink", "nil"},
        {"gNested.inner.gInterfaceScreens", "nil"},
        {"gNested.inner.ok", "3"},
        {"gObjects.ALLCAPS", "1"},
        {"gObjects.lower", "2"},
        {"gObjects.gSave", "nil"},
        {"gObjects['.hidden']", "nil"},
        {"gObjects.Categ1_Weapons", "5"},
        {"gObjects['true']", "nil"},
        {"gObjects.deeper.CONSTANT", "7"},
        {"gText == \"it's \\\"quoted\\\"\\0tail\"", "true"},
        {"gPi == 3.141592653589793", "true"},
    });
}

TEST_F(SavedScriptStateTest, BooleansTravelAsTheirOwnRecord)
{
    using R = LuaStateRecord;
    Run(R"(
        gDone = (1 == 1); gFailed = (1 == 2)
        gState = { opened = true, closed = false, inner = { flag = true }, [4] = false }
        gObjects = { CONSTANT_FLAG = false }
    )");
    SaveAndReload();
    ExpectValues({
        {"type(gDone)", "boolean"},
        {"gDone", "true"},
        {"type(gFailed)", "boolean"},
        {"gFailed", "false"},
        {"gState.opened", "true"},
        {"type(gState.closed)", "boolean"},
        {"gState.closed", "false"},
        {"gState.inner.flag", "true"},
        {"type(gState[4])", "boolean"},
        {"gState[4]", "false"},
        {"type(gObjects.CONSTANT_FLAG)", "boolean"},
    });

    // The record is the code and one byte; a file written by hand reads the same.
    WriteLb(savedscriptstatetest::ChunkFile(savedscriptstatetest::Body()
                                                .Text(R::LSR_TEXT_KEY, "gOn")
                                                .Code(R::LSR_BOOLEAN)
                                                .Code(1)
                                                .Text(R::LSR_TEXT_KEY, "gOff")
                                                .Code(R::LSR_BOOLEAN)
                                                .Code(0)
                                                .Code(R::LSR_END)
                                                .bytes));
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gOn"), "true");
    EXPECT_EQ(Value("type(gOff) .. tostring(gOff)"), "booleanfalse");
}

TEST_F(SavedScriptStateTest, FunctionsAreNeverSaved)
{
    Run("gFunc = function() return 1 end; gT = { f = function() end, x = 1 }");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    RestartHost();
    // The global scripts ran again and defined the function anew.
    Run("gFunc = function() return 2 end");
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gFunc()"), "2");
    EXPECT_EQ(Value("gT.f"), "nil");
    EXPECT_EQ(Value("gT.x"), "1");
}

TEST_F(SavedScriptStateTest, MathValuesReturnAsNewClonesOwnedByTheScripts)
{
    using savedscriptstatetest::MakeMathCase;
    using savedscriptstatetest::MathCase;
    Matrix matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = static_cast<float>(i) * 0.5f - 3.0f;
    const MathCase cases[] = {
        MakeMathCase("Vector", Vector(1.5f, -2.0f, 3.25f, 4.0f),
                     [](const Vector& a, const Vector& b)
                     { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }),
        MakeMathCase("CVector3", CVector3(1.0f, 2.0f, 3.0f),
                     [](const CVector3& a, const CVector3& b)
                     { return a.x == b.x && a.y == b.y && a.z == b.z; }),
        MakeMathCase("CVector2", CVector2(-7.5f, 0.125f),
                     [](const CVector2& a, const CVector2& b) { return a.x == b.x && a.y == b.y; }),
        MakeMathCase("Matrix", matrix,
                     [](const Matrix& a, const Matrix& b)
                     { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }),
        MakeMathCase("CGameTime", CGameTime::FromTicks(-1234567890123LL),
                     [](const CGameTime& a, const CGameTime& b) { return a.GetTicks() == b.GetTicks(); }),
        MakeMathCase("CBoundingBox", CBoundingBox(CVector3(-1.0f, -2.0f, -3.0f), CVector3(4.0f, 5.0f, 6.0f)),
                     [](const CBoundingBox& a, const CBoundingBox& b)
                     {
                         return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z &&
                                a.max.x == b.max.x && a.max.y == b.max.y && a.max.z == b.max.z;
                     }),
        MakeMathCase("COctElement", COctElement(-3, 1024, 32767),
                     [](const COctElement& a, const COctElement& b) { return a == b; }),
        MakeMathCase("COctBox", COctBox(COctElement(1, 2, 3), COctElement(-4, -5, -6)),
                     [](const COctBox& a, const COctBox& b) { return a.min == b.min && a.max == b.max; }),
        MakeMathCase("Quaternion", Quaternion(0.5f, -0.5f, 0.25f, 1.0f),
                     [](const Quaternion& a, const Quaternion& b)
                     { return a.c == b.c && a.x == b.x && a.y == b.y && a.z == b.z; }),
    };
    for (const MathCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        luaL_getmetatable(L(), c.type);
        ASSERT_TRUE(lua_istable(L(), -1)) << "the math package does not bind " << c.type;
        lua_pop(L(), 1);

        void* original = c.make();
        BindingPushClone(L(), original, c.type);
        lua_setglobal(L(), "gValue");
        Run("gTable = { inner = gValue }");
        SaveAndReload();

        for (const char* global : {"gValue", "gTable.inner"})
        {
            Run(std::string("gCheck = ") + global);
            void* restored = GlobalAddress("gCheck");
            ASSERT_NE(restored, nullptr) << global;
            EXPECT_TRUE(c.matches(restored)) << global;
            // A clone: recorded as owned by the script state.
            lua_getfield(L(), LUA_REGISTRYINDEX, "tolua_gc");
            lua_pushlightuserdata(L(), restored);
            lua_rawget(L(), -2);
            EXPECT_FALSE(lua_isnil(L(), -1)) << global;
            lua_pop(L(), 2);
        }
        // Two records, two values.
        EXPECT_NE(GlobalAddress("gValue"), GlobalAddress("gCheck"));
        RestartHost();
    }
}

TEST_F(SavedScriptStateTest, ObjectsReturnAsTheObjectOfTheSameName)
{
    auto hero = MakeObject(1, "Hero");
    SetGlobalObject("gHero", hero.get());
    Run("gTable = { [gHero] = 5, list = { gHero } }");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));

    // The next scene has its own object of that name (found without regard to case).
    Unlink(hero.get());
    hero.reset();
    auto other = MakeObject(1, "HERO");
    RestartHost();
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(GlobalAddress("gHero"), other.get());
    EXPECT_EQ(Value("gTable[gHero]"), "5");
    EXPECT_EQ(Value("rawequal(gTable.list[1], gHero)"), "true");
}

TEST_F(SavedScriptStateTest, AttackManagerIsFilledInPlace)
{
    Run("gAttackManager = { a = 1, nested = { b = 2 } }");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    RestartHost();
    Run("gAttackManager = { c = 3 }; gKeep = gAttackManager");
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("rawequal(gAttackManager, gKeep)"), "true");
    EXPECT_EQ(Value("gAttackManager.a"), "1");
    EXPECT_EQ(Value("gAttackManager.c"), "3");
    EXPECT_EQ(Value("gAttackManager.nested.b"), "2");
}

TEST_F(SavedScriptStateTest, CheckMatesPrintsObjectsWithMates)
{
    auto hero = MakeObject(1, "Hero");
    auto quiet = MakeObject(2, "Quiet");
    SetGlobalObject("gHero", hero.get());
    Run("gHero.hp = 5; gHero[1] = 2");
    console.TakeLines();

    char address[16];
    std::snprintf(address, sizeof(address), "%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(hero.get())));
    CheckMates(L(), nullptr);
    std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_GREEN, "----=====Checking mates=====----"}));
    EXPECT_EQ(lines[1],
              (ConsoleLine{COLOR_YELLOW, std::string("Nontransferable Hero (") + address + ") has mate"}));
    EXPECT_EQ(lines[2], (ConsoleLine{COLOR_WHITE, std::string("------- MATE ") + address + " --------"}));
    std::vector<std::string> fields = {lines[3].text, lines[4].text};
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, (std::vector<std::string>{"    field 1", "    field hp"}));
    EXPECT_EQ(lines[5], (ConsoleLine{COLOR_WHITE, "-------END--------"}));
    EXPECT_EQ(lines[6], (ConsoleLine{COLOR_GREEN, "----=====Finished=====----"}));

    const std::vector<ConsoleLine> onlyFrame = {{COLOR_GREEN, "----=====Checking mates=====----"},
                                                {COLOR_GREEN, "----=====Finished=====----"}};
    CDynArray<CBaseObject*> leaveOut;
    leaveOut[leaveOut.Add(1, false, true)] = hero.get();
    CheckMates(L(), &leaveOut);
    EXPECT_EQ(console.TakeLines(), onlyFrame);
    CheckMates(nullptr, nullptr);
    EXPECT_EQ(console.TakeLines(), onlyFrame);

    // A mate that is no table is named by its type number.
    lua_getfield(L(), LUA_REGISTRYINDEX, kBindingMateTable);
    lua_getfield(L(), -1, "CBaseObject");
    lua_pushlightuserdata(L(), hero.get());
    lua_pushnumber(L(), 4);
    lua_rawset(L(), -3);
    lua_pop(L(), 2);
    DumpMate(L(), hero.get());
    lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "(mate type 3)");
}

TEST_F(SavedScriptStateTest, MatesTravelBelowGObjects)
{
    auto hero = MakeObject(1, "Hero");
    auto villain = MakeObject(2, "Villain");
    auto guard = MakeObject(3, "Guard");
    SetGlobalObject("gHero", hero.get());
    SetGlobalObject("gVillain", villain.get());
    SetGlobalObject("gGuard", guard.get());
    Run(R"(
        gHero.hp = 7; gHero.bag = { coins = 3 }
        gVillain.mood = "grim"
        gGuard.post = "gate"
        -- A value object, a key object with a plain value, and a key object whose value
        -- names another object (its mate cannot be placed where it reads back).
        gObjects = { list = { gHero }, [gGuard] = 1, [gVillain] = gHero }
        gOutside = { gVillain }
    )");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "the mate of Villain"), 1);

    RestartHost();
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gObjects.list[1].hp"), "7");
    EXPECT_EQ(Value("gObjects.list[1].bag.coins"), "3");
    Run("for k, v in pairs(gObjects) do if type(k) == 'userdata' and v == 1 then gGuardKey = k end end");
    EXPECT_EQ(Value("gGuardKey.post"), "gate");
    Run("for k, v in pairs(gObjects) do if type(k) == 'userdata' and v ~= 1 then gVillainKey = k end end");
    EXPECT_EQ(Value("gVillainKey.mood"), "nil");
    EXPECT_EQ(GlobalAddress("gVillainKey"), villain.get());
}

TEST_F(SavedScriptStateTest, LoadedMatesRespectTransfersAndReplaceStaleOnes)
{
    auto hero = MakeObject(1, "Hero");
    auto villain = MakeObject(2, "Villain");
    SetGlobalObject("gHero", hero.get());
    SetGlobalObject("gVillain", villain.get());
    Run("gHero.hp = 7; gVillain.mood = 'grim'; gObjects = { gHero, gVillain }");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));

    // The hero travels with the player; the villain already has script fields.
    gSceneLoader.transferList[gSceneLoader.transferList.Add(1, false, true)] = hero.get();
    Run("gHero.hp = 1; gVillain.mood = 'happy'; gVillain.extra = 1");
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "info: omitting mate for transferable Hero"), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "warning: found mate in non-transferable Villain"), 1);
    EXPECT_EQ(Value("gHero.hp"), "1");
    EXPECT_EQ(Value("gVillain.mood"), "grim");
    EXPECT_EQ(Value("gVillain.extra"), "nil");
}

TEST_F(SavedScriptStateTest, TablesThatContainThemselvesAreCut)
{
    Run(R"(
        gA = { x = 1 }; gA.self = gA
        gB = { a = {} }; gB.a.back = gB
        local shared = { v = 4 }
        gShared = { one = shared, two = shared }
        gG = _G
    )");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    EXPECT_GE(ScriptConsole::Count(console.TakeLines(), "warning: a table that contains itself"), 3);
    RestartHost();
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gA.x"), "1");
    EXPECT_EQ(Value("gA.self"), "nil");
    EXPECT_EQ(Value("type(gB.a)"), "table");
    EXPECT_EQ(Value("gB.a.back"), "nil");
    // A table reached twice without a cycle is saved twice.
    EXPECT_EQ(Value("gShared.one.v + gShared.two.v"), "8");
    EXPECT_EQ(Value("gG"), "nil");
}

TEST_F(SavedScriptStateTest, EntriesOfObjectsThatAreGoneAreDropped)
{
    auto hero = MakeObject(1, "Hero");
    auto villain = MakeObject(2, "Villain");
    SetGlobalObject("gHero", hero.get());
    SetGlobalObject("gVillain", villain.get());
    Run("gTable = { [gHero] = 1, ref = gVillain, keep = 2 }");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    Unlink(hero.get());
    Unlink(villain.get());
    RestartHost();
    ASSERT_TRUE(LoadLuaState(savePath.c_str()));
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "keyed by the object Hero is dropped"), 1);
    EXPECT_GE(ScriptConsole::Count(lines, "reference to the object Villain is dropped"), 1);
    EXPECT_EQ(Value("gTable.keep"), "2");
    EXPECT_EQ(Value("gTable.ref"), "nil");
    EXPECT_EQ(Value("gHero"), "nil");
    EXPECT_EQ(Value("next(gTable, next(gTable))"), "nil");
}

TEST_F(SavedScriptStateTest, MalformedFilesChangeNothing)
{
    using R = LuaStateRecord;
    const std::string valid =
        savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gMarker").Text(R::LSR_TEXT, "after").bytes;
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gDeep").Code(R::LSR_TABLE).bytes;
    struct Case
    {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"empty body", savedscriptstatetest::ChunkFile("")},
        {"no end record", savedscriptstatetest::ChunkFile(valid)},
        {"text of length 0",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Code(R::LSR_TEXT_KEY).Int(0).Code(R::LSR_END).bytes)},
        {"text longer than the file",
         savedscriptstatetest::ChunkFile(valid +
                                         savedscriptstatetest::Body().Code(R::LSR_TEXT_KEY).Int(100).bytes +
                                         "abc" + std::string(1, '\0'))},
        {"negative text length",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Code(R::LSR_TEXT_KEY).Int(-5).Code(R::LSR_END).bytes)},
        {"text without terminator",
         savedscriptstatetest::ChunkFile(valid +
                                         savedscriptstatetest::Body().Code(R::LSR_TEXT_KEY).Int(3).bytes +
                                         "abc" + std::string(1, char(R::LSR_END)))},
        {"unknown key code", savedscriptstatetest::ChunkFile(
                                 valid + savedscriptstatetest::Body().Code(99).Code(R::LSR_END).bytes)},
        {"unknown value code",
         savedscriptstatetest::ChunkFile(
             valid +
             savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gX").Code(99).Code(R::LSR_END).bytes)},
        {"value missing", savedscriptstatetest::ChunkFile(
                              valid + savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gX").bytes)},
        {"short number",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gX").Code(R::LSR_NUMBER).bytes +
             "abc")},
        {"boolean other than 0 or 1", savedscriptstatetest::ChunkFile(valid + savedscriptstatetest::Body()
                                                                                  .Text(R::LSR_TEXT_KEY, "gX")
                                                                                  .Code(R::LSR_BOOLEAN)
                                                                                  .Code(2)
                                                                                  .Code(R::LSR_END)
                                                                                  .bytes)},
        {"boolean without its byte",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gX").Code(R::LSR_BOOLEAN).bytes)},
        {"short math value",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gX").Code(R::LSR_MATRIX).bytes +
             std::string(10, 'x'))},
        {"key that is not a number", savedscriptstatetest::ChunkFile(valid + savedscriptstatetest::Body()
                                                                                 .Code(R::LSR_NUMBER_KEY)
                                                                                 .Double(std::nan(""))
                                                                                 .Code(R::LSR_NUMBER)
                                                                                 .Double(1)
                                                                                 .Code(R::LSR_END)
                                                                                 .bytes)},
        {"data after the end",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Code(R::LSR_END).Code(R::LSR_END).bytes)},
        {"nested too deeply", savedscriptstatetest::ChunkFile(valid + deep)},
        {"unfinished table",
         savedscriptstatetest::ChunkFile(
             valid + savedscriptstatetest::Body().Text(R::LSR_TEXT_KEY, "gT").Code(R::LSR_TABLE).bytes)},
        {"another chunk", savedscriptstatetest::ChunkFile(
                              valid + savedscriptstatetest::Body().Code(R::LSR_END).bytes, "LuaX")},
        {"chunk size beyond the file",
         savedscriptstatetest::ChunkFile(valid + savedscriptstatetest::Body().Code(R::LSR_END).bytes)
             .substr(0, 12)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Run("gMarker = 'before'");
        console.TakeLines();
        WriteLb(c.file);
        const int top = lua_gettop(L());
        EXPECT_FALSE(LoadLuaState(savePath.c_str()));
        EXPECT_EQ(lua_gettop(L()), top);
        EXPECT_EQ(Value("gMarker"), "before");
        EXPECT_EQ(Value("gDeep"), "nil");
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "the script state was not changed"), 1);
    }

    // A well-formed file with the same record goes in.
    WriteLb(savedscriptstatetest::ChunkFile(valid + savedscriptstatetest::Body().Code(R::LSR_END).bytes));
    EXPECT_TRUE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(Value("gMarker"), "after");

    std::filesystem::remove(savePath + ".lb");
    EXPECT_FALSE(LoadLuaState(savePath.c_str()));
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "the script state was not changed"), 1);
}

TEST_F(SavedScriptStateTest, FuzzedFilesNeverBreakTheState)
{
    auto hero = MakeObject(1, "Hero");
    SetGlobalObject("gHero", hero.get());
    BindingPushClone(L(), new CGameTime(CGameTime::FromTicks(42)), "CGameTime");
    lua_setglobal(L(), "gWhen");
    Run(R"(
        gHero.hp = 3
        gObjects = { gHero, [gHero] = { x = 1 } }
        gList = { 1, 2, 3, "four", { five = 5, [6.5] = "six" } }
        gName = "a longer text for the fuzzer to chew on"
        gAttackManager = { a = 1 }
    )");
    ASSERT_TRUE(SaveLuaState(savePath.c_str()));
    const std::string original = ReadLb();
    ASSERT_GT(original.size(), 16u);

    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round)
    {
        std::string mutated = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e)
        {
            const size_t at = 8 + random() % (mutated.size() - 8);
            switch (random() % 3)
            {
            case 0:
                mutated[at] = static_cast<char>(random());
                break;
            case 1:
                mutated[at] = static_cast<char>(mutated[at] ^ (1 << (random() % 8)));
                break;
            default:
                mutated.resize(at);
                break;
            }
            if (mutated.size() <= 8)
                break;
        }
        WriteLb(mutated);
        const int top = lua_gettop(L());
        LoadLuaState(savePath.c_str());
        ASSERT_EQ(lua_gettop(L()), top) << "round " << round;
        Run("gFuzzAlive = true");
    }
}

TEST_F(SavedScriptStateTest, ValidationClearsReferencesToObjectsThatDie)
{
    CGameDebugFeel debug;
    debug.Report_LUA_validation = 1;
    gEngineGlobals.GameDebugFeel = &debug;

    auto hero = MakeObject(1, "Hero");
    auto sword = MakeObject(2, "Sword", hero.get());
    auto villain = MakeObject(3, "x'); gPwned = true; --");
    gSceneLoader.transferList[gSceneLoader.transferList.Add(1, false, true)] = hero.get();
    SetGlobalObject("gHero", hero.get());
    SetGlobalObject("gSword", sword.get());
    SetGlobalObject("gVillain", villain.get());
    Run(R"(
        gTable = { gVillain, gHero, sword = gSword, [gVillain] = 1, nested = { deep = gVillain } }
        gTable.self = gTable
        gHero.enemy = gVillain
        gHero.friend = gSword
        gNamed = CSaveStateNamed:instance()
    )");
    console.TakeLines();
    ValidateScriptState();

    EXPECT_EQ(Value("gVillain"), "nil");
    EXPECT_EQ(Value("gTable[1]"), "nil");
    EXPECT_EQ(Value("rawequal(gTable[2], gHero)"), "true");
    EXPECT_EQ(Value("rawequal(gTable.sword, gSword)"), "true");
    EXPECT_EQ(Value("gTable.nested.deep"), "nil");
    Run("gKeys = 0; for k in pairs(gTable) do if type(k) == 'userdata' then gKeys = gKeys + 1 end end");
    EXPECT_EQ(Value("gKeys"), "0");
    EXPECT_EQ(Value("gHero.enemy"), "nil");
    EXPECT_EQ(Value("rawequal(gHero.friend, gSword)"), "true");
    // A named value that is no scene object and does not stay is cleared like one.
    EXPECT_EQ(Value("gNamed"), "nil");
    // The object's name never became script text.
    EXPECT_EQ(Value("gPwned"), "nil");

    const std::vector<ConsoleLine> lines = console.TakeLines();
    for (const char* path :
         {"validate: globals()['gVillain']", "validate: globals()['gTable'][1]",
          "validate: globals()['gTable']['nested']['deep']", "validate: obj('Hero')['enemy']"})
        EXPECT_EQ(ScriptConsole::Count(lines, path), 1) << path;

    // Nothing left to clear: nothing happens and nothing is printed.
    ValidateScriptState();
    EXPECT_TRUE(console.TakeLines().empty());
}

TEST_F(SavedScriptStateTest, NothingHappensWhileTheHostIsPaused)
{
    Run("gScore = 1");
    gLua.SetRunning(false);
    EXPECT_TRUE(SaveLuaState(savePath.c_str()));
    EXPECT_FALSE(std::filesystem::exists(savePath + ".lb"));
    WriteLb(savedscriptstatetest::ChunkFile(savedscriptstatetest::Body()
                                                .Text(LSR_TEXT_KEY, "gScore")
                                                .Code(LSR_NUMBER)
                                                .Double(2)
                                                .Code(LSR_END)
                                                .bytes));
    EXPECT_TRUE(LoadLuaState(savePath.c_str()));
    gLua.SetRunning(true);
    EXPECT_EQ(Value("gScore"), "1");
}

TEST_F(SavedScriptStateTest, ClassHasNameFieldLooksThroughTheClassChain)
{
    auto hero = MakeObject(1, "Hero");
    auto jumper = MakeObject(2, "Jumper", nullptr, "CJumper");
    gLua.RegisterClass("CJumper", "CBaseObject");
    struct Case
    {
        const char* what;
        std::function<void()> push;
        bool expected;
    };
    const Case cases[] = {
        {"scene object", [&] { gLua.PushObject(hero.get()); }, true},
        {"script class below CBaseObject", [&] { gLua.PushObject(jumper.get()); }, true},
        {"named class", [&] { luaL_dostring(L(), "return CSaveStateNamed:instance()"); }, true},
        {"other bound class",
         [&] { BindingPushClone(L(), new CGameTime(CGameTime::FromTicks(1)), "CGameTime"); }, false},
        {"number", [&] { lua_pushnumber(L(), 1); }, false},
        {"table", [&] { lua_newtable(L()); }, false},
        {"class table", [&] { lua_getglobal(L(), "CBaseObject"); }, false},
    };
    for (const Case& c : cases)
    {
        const int top = lua_gettop(L());
        c.push();
        ASSERT_EQ(lua_gettop(L()), top + 1) << c.what;
        EXPECT_EQ(ClassHasNameField(L()), c.expected) << c.what;
        EXPECT_EQ(lua_gettop(L()), top + 1) << c.what;
        lua_settop(L(), top);
    }
}

TEST_F(SavedScriptStateTest, SaveScriptGetsThePathAsAnArgument)
{
    Run("gSave = {}; function gSave.Save(path) gSavedPath = path end");
    const char* path = "/games/it's\"); gPwned = true; --\\slot.savegame";
    CallSaveGameScript(path);
    EXPECT_EQ(Value("gSavedPath"), "/games/it's\"); gPwned = true; --/slot.savegame");
    EXPECT_EQ(Value("gPwned"), "nil");

    // Without the scripts' save table the error is reported and the host goes on.
    Run("gSave = nil");
    console.TakeLines();
    CallSaveGameScript(path);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "LUA: error in 'gSave.Save'"), 1);
    Run("gAfter = 1");
}
