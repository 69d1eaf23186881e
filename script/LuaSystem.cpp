// The script host's lifecycle, file and chunk loading, error reports, collections, the
// line hook and the forgetting of dead engine objects. The calls by name live in
// ScriptCalls.cpp.
#include "script/LuaSystem.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/FileSystem.h"
#include "script/Bindings.h"
#include "script/BitLibrary.h"
#include "script/LuaSystemDetail.h"
#include "script/Packages.h"
#include "script/ScriptFileAccess.h"
#include "script/ScriptHooks.h"
#include "script/SharedRandom.h"

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <string>

// Constant-initialised: objects other files build before main (the game's global among
// them) already ask the host, which must answer as one with no state open.
constinit CLuaSystem gLua;

namespace luasystemdetail
{
int gMessageHandlerRef = LUA_NOREF;
int gCallRef = LUA_NOREF;
int gLookupRef = LUA_NOREF;
std::string gLastErrorMessage;

// The first failure's text lives beside the host, not in it: the host must stay
// constant-initialised, and not every standard library builds a string at compile time.
std::string& FirstFailure()
{
    static std::string text;
    return text;
}

std::string& LastFailure()
{
    static std::string text;
    return text;
}

std::string& GlobalScriptFailure()
{
    static std::string text;
    return text;
}

void PushMessageHandler(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, gMessageHandlerRef);
}

int MessageHandler(lua_State* L)
{
    // No exception may cross Lua's C frames; without room the failure keeps its kind only.
    try
    {
        const char* kept = lua_tostring(L, 1);
        gLastErrorMessage = kept ? kept : "";
    }
    catch (const std::bad_alloc&)
    {
        gLastErrorMessage.clear();
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "_ERRORMESSAGE");
    if (lua_isfunction(L, -1))
    {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    else if (gConsole)
    {
        const char* message = lua_tostring(L, 1);
        ConsolePrint(COLOR_RED, "%s", message ? message : "(error object is not a string)");
    }
    lua_settop(L, 1);
    return 1;
}

int32_t EngineErrorCode(int luaStatus)
{
    switch (luaStatus)
    {
    case 0:
        return LUA_RESULT_OK;
    case LUA_ERRRUN:
        return LUA_RESULT_RUN_ERROR;
    case LUA_ERRFILE:
        return LUA_RESULT_FILE_ERROR;
    case LUA_ERRSYNTAX:
        return LUA_RESULT_SYNTAX_ERROR;
    case LUA_ERRMEM:
        return LUA_RESULT_MEMORY_ERROR;
    case LUA_ERRERR:
        return LUA_RESULT_HANDLER_ERROR;
    default:
        return 99;
    }
}

// Pushing an engine object through the binding layer interns several names and walks
// tolua++'s box tables, and a call by name pushes its self every time. The host keeps, in
// a table by address, the user value it got last with the class asked for and the
// metatable the value had. The table holds the values strongly: an object called every
// frame keeps one user value instead of a new one after each collection; RemoveMate (the
// object's death) and a slot taken by another object let it go. A hit is taken only while
// that is still exactly what the binding layer would give: the value still holds the
// address (RemoveMate and script deletes clear it) and its metatable is unchanged (another
// push may have moved it to another class).
// Trivially destructible, so that engine objects destroyed during static destruction can
// still tell the host to forget them.
struct PushedObject
{
    const void* address;
    const void* metatable;
};
// The class name each slot was pushed as, apart from the slots themselves: a caller that
// holds the class's metatable never reads it, and the slots stay small enough to cache.
struct PushedClassName
{
    char text[40];
};

// A few thousand objects calling back every frame keep their slots. An address may sit in
// any of the kPushCacheWays slots of its set (one cache line), so that two objects whose
// addresses mix to the same set do not push each other out every frame; an address holds
// at most one slot.
constexpr size_t kPushCacheSize = 8192;
constexpr size_t kPushCacheWays = 4;
constexpr size_t kPushCacheSets = kPushCacheSize / kPushCacheWays;
alignas(64) PushedObject gPushedObjects[kPushCacheSize];
PushedClassName gPushedClassNames[kPushCacheSize];
// The way of each set that the next new address takes when no way is free.
uint8_t gPushVictims[kPushCacheSets];
int gPushTableRef = LUA_NOREF;

// The first slot of the address's set. The address's bits are mixed (the finaliser of
// splitmix64): objects allocated at a regular stride (a batch of one class) spread over
// the whole table instead of piling into a few sets.
size_t PushCacheSet(const void* address)
{
    static_assert((kPushCacheSets & (kPushCacheSets - 1)) == 0, "a power of two");
    uint64_t bits = reinterpret_cast<uintptr_t>(address);
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    return static_cast<size_t>(bits & (kPushCacheSets - 1)) * kPushCacheWays;
}

// The slot remembering the address, or kPushCacheSize.
size_t FindPushedSlot(const void* address)
{
    const size_t first = PushCacheSet(address);
    for (size_t slot = first; slot < first + kPushCacheWays; ++slot)
    {
        if (gPushedObjects[slot].address == address)
            return slot;
    }
    return kPushCacheSize;
}

// The slot a newly remembered address takes: the one it holds already, else a free one,
// else the set's ways in turn.
size_t ChoosePushSlot(const void* address)
{
    const size_t first = PushCacheSet(address);
    size_t free = kPushCacheSize;
    for (size_t slot = first; slot < first + kPushCacheWays; ++slot)
    {
        if (gPushedObjects[slot].address == address)
            return slot;
        if (free == kPushCacheSize && gPushedObjects[slot].address == nullptr)
            free = slot;
    }
    if (free != kPushCacheSize)
        return free;
    uint8_t& victim = gPushVictims[first / kPushCacheWays];
    const size_t slot = first + victim;
    victim = static_cast<uint8_t>((victim + 1) % kPushCacheWays);
    return slot;
}

void ResetPushCache()
{
    std::memset(gPushedObjects, 0, sizeof(gPushedObjects));
    std::memset(gPushedClassNames, 0, sizeof(gPushedClassNames));
    std::memset(gPushVictims, 0, sizeof(gPushVictims));
    gPushTableRef = LUA_NOREF;
    ForgetPreparedCalls();
}

void MakePushTable(lua_State* L)
{
    lua_createtable(L, static_cast<int>(kPushCacheSize), 0);
    gPushTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushPushTable(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, gPushTableRef);
}

void ForgetPushed(lua_State* L, const void* address)
{
    const size_t slot = FindPushedSlot(address);
    if (slot == kPushCacheSize)
        return;
    gPushedObjects[slot].address = nullptr;
    PushPushTable(L);
    lua_pushnil(L);
    lua_rawseti(L, -2, static_cast<int>(slot) + 1);
    lua_pop(L, 1);
}

// Pushes the value remembered in `slot` when it still holds `address` under `metatable`:
// true. False with the stack as it was.
bool PushRemembered(lua_State* L, int pushTable, size_t slot, const void* address, const void* metatable)
{
    lua_rawgeti(L, pushTable, static_cast<int>(slot) + 1);
    void** box = static_cast<void**>(lua_touserdata(L, -1));
    if (box != nullptr && *box == address && lua_getmetatable(L, -1))
    {
        const bool same = lua_topointer(L, -1) == metatable;
        lua_pop(L, 1);
        if (same)
            return true;
    }
    lua_pop(L, 1);
    return false;
}

void PrefetchPushed(const void* address)
{
    __builtin_prefetch(&gPushedObjects[PushCacheSet(address)]);
}

void PushEngineObjectWith(lua_State* L, int pushTable, void* address, const char* className)
{
    if (address == nullptr || className == nullptr || gPushTableRef == LUA_NOREF)
    {
        BindingPushUserType(L, address, className);
        return;
    }
    const size_t found = FindPushedSlot(address);
    if (found != kPushCacheSize && std::strcmp(gPushedClassNames[found].text, className) == 0 &&
        PushRemembered(L, pushTable, found, address, gPushedObjects[found].metatable))
        return;
    BindingPushUserType(L, address, className);
    // Longer class names are not remembered; they only lose the shortcut.
    const size_t length = std::strlen(className);
    if (length >= sizeof(PushedClassName::text) || lua_type(L, -1) != LUA_TUSERDATA ||
        !lua_getmetatable(L, -1))
        return;
    const size_t slot = found != kPushCacheSize ? found : ChoosePushSlot(address);
    PushedObject& pushed = gPushedObjects[slot];
    pushed.address = address;
    std::memcpy(gPushedClassNames[slot].text, className, length + 1);
    pushed.metatable = lua_topointer(L, -1);
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawseti(L, pushTable, static_cast<int>(slot) + 1);
}

bool PushEngineObjectOfClass(lua_State* L, int pushTable, void* address, const char* className,
                             const void* metatable)
{
    if (gPushTableRef != LUA_NOREF && address != nullptr)
    {
        const size_t slot = FindPushedSlot(address);
        if (slot != kPushCacheSize && gPushedObjects[slot].metatable == metatable &&
            PushRemembered(L, pushTable, slot, address, metatable))
            return true;
    }
    PushEngineObjectWith(L, pushTable, address, className);
    if (!lua_getmetatable(L, -1))
        return false;
    const bool same = lua_topointer(L, -1) == metatable;
    lua_pop(L, 1);
    return same;
}

void PushEngineObject(lua_State* L, void* address, const char* className)
{
    if (gPushTableRef == LUA_NOREF)
    {
        BindingPushUserType(L, address, className);
        return;
    }
    PushPushTable(L);
    PushEngineObjectWith(L, lua_gettop(L), address, className);
    lua_remove(L, -2);
}

void PushEngineClone(lua_State* L, void* address, const char* className)
{
    BindingPushClone(L, address, className);
}

CPerfCounter* BeginScriptSection()
{
    static const int panel = FindStatisticsPanel("LUA");
    // A disabled counter is left alone; calls by name are frequent enough to notice.
    CPerfCounter* counter = scripthooks::StatisticsCounter(panel);
    if (counter == nullptr || !counter->IsEnabled())
        return nullptr;
    counter->Begin();
    return counter;
}

void EndScriptSection(CPerfCounter* counter)
{
    if (counter)
        counter->End();
}
} // namespace luasystemdetail

namespace luasystem
{
using namespace luasystemdetail;

// One line for the failure record: the script's own message, else what failed where.
std::string DescribeFailure(const std::string& name, int32_t code, const std::string& message)
{
    if (!message.empty())
        return "script error: " + message;
    switch (code)
    {
    case LUA_RESULT_FILE_ERROR:
        return "the script " + name + " cannot be read";
    case LUA_RESULT_SYNTAX_ERROR:
        return "the script " + name + " is not a script this game can run";
    case LUA_RESULT_MEMORY_ERROR:
        return "the script " + name + " ran out of memory";
    case LUA_RESULT_HANDLER_ERROR:
        return "the script " + name + " failed, and so did its error handler";
    default:
        return "the script " + name + " failed";
    }
}

void Print(int32_t colour, const char* format, const char* text)
{
    ConsolePrint(colour, format, text);
}

// The header luac5.1 writes on this platform: signature, version 5.1, official format,
// little endian, then the sizes of int, size_t, an instruction and a number, and 0 for
// floating-point numbers. A compiled file with any other header (an older Lua, another
// word size) is refused before Lua sees it.
bool HasLua51Header(const std::string& data)
{
    static const char kFormat[7] = {'\x1b', 'L', 'u', 'a', '\x51', 0, 1};
    const char sizes[5] = {sizeof(int), sizeof(size_t), sizeof(uint32_t), sizeof(lua_Number), 0};
    return data.size() >= sizeof(kFormat) + sizeof(sizes) &&
           std::memcmp(data.data(), kFormat, sizeof(kFormat)) == 0 &&
           std::memcmp(data.data() + sizeof(kFormat), sizes, sizeof(sizes)) == 0;
}

int PanicHandler(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    Print(COLOR_RED, "LUA: unprotected script error: %s", message ? message : "(no message)");
    return 0;
}

int OpenEverything(lua_State* L)
{
    const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : libraries)
    {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
    OpenSharedRandom(L);
    OpenConfinedFileAccess(L);
    OpenBitLibrary(L);
    OpenBindingPackages(L);
    return 0;
}

int MakeFunctionRef(lua_State* L, lua_CFunction function)
{
    lua_pushcfunction(L, function);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The trampolines find the push table as their upvalue.
int MakeTrampolineRef(lua_State* L, lua_CFunction function)
{
    PushPushTable(L);
    lua_pushcclosure(L, function, 1);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

struct ClassRegistration
{
    const char* name;
    const char* base;
    bool registered;
};

int RegisterClassProtected(lua_State* L)
{
    ClassRegistration& registration = *static_cast<ClassRegistration*>(lua_touserdata(L, 1));
    registration.registered = BindingRegisterScriptClass(L, registration.name, registration.base);
    return 0;
}

struct Collection
{
    int before = 0;
    int after = 0;
};

int CollectProtected(lua_State* L)
{
    Collection& collection = *static_cast<Collection*>(lua_touserdata(L, 1));
    collection.before = lua_gc(L, LUA_GCCOUNT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    collection.after = lua_gc(L, LUA_GCCOUNT, 0);
    return 0;
}

void LineHook(lua_State* L, lua_Debug* record)
{
    if (gConsole == nullptr || !lua_getinfo(L, "nSl", record))
        return;
    ConsolePrint(COLOR_WHITE, "LUA_LINE_HOOK: %s[%d], func %s", record->short_src, record->currentline,
                 record->name ? record->name : "?");
}
} // namespace luasystem

// ---------------------------------------------------------------------------------------
// Lifecycle

void CLuaSystem::Start(int32_t mode)
{
    using namespace luasystem;
    if (m_state)
        Close();
    Mode = mode;
    m_running = true;
    ConsolePrint(COLOR_BLUE, "LUA system starting...");

    lua_State* L = luaL_newstate();
    if (L == nullptr)
    {
        Print(COLOR_RED, "%s", "LUA: cannot create the script state.");
        return;
    }
    lua_atpanic(L, PanicHandler);
    lua_checkstack(L, 4096);
    m_state = L;
    ResetPushCache();
    MakePushTable(L);
    gMessageHandlerRef = MakeFunctionRef(L, MessageHandler);
    gCallRef = MakeTrampolineRef(L, CallTrampoline);
    gLookupRef = MakeTrampolineRef(L, LookupTrampoline);
    if (lua_cpcall(L, OpenEverything, nullptr) != 0)
    {
        const char* message = lua_tostring(L, -1);
        Print(COLOR_RED, "LUA: opening the script libraries failed: %s", message ? message : "(no message)");
        lua_settop(L, 0);
    }
}

void CLuaSystem::Close()
{
    using namespace luasystemdetail;
    ConsolePrint(COLOR_BLUE, "LUA system closing...");
    if (m_state == nullptr)
        return;

    // No script runs while the host is paused, GameClose included.
    if (m_running)
        CallGameClose();
    // What the scripts made and never deleted (screens with their elements, elements on
    // no screen) goes with them, while the state can still run the elements' "delete".
    if (const size_t left = BindingReleaseOwnedObjects(m_state); left != 0)
        ConsolePrint(COLOR_RED, "LUA: %zu script-made elements left at the close: freeing kept making more.",
                     left);

    lua_close(m_state);
    m_state = nullptr;
    ResetPushCache();
    gMessageHandlerRef = gCallRef = gLookupRef = LUA_NOREF;
}

// ---------------------------------------------------------------------------------------
// Loading

int32_t CLuaSystem::RunChunk(const char* data, size_t size, const char* chunkName, bool allowBinary)
{
    using namespace luasystemdetail;
    lua_State* L = m_state;
    if (!allowBinary && IsBinaryChunk(data, size))
    {
        luasystem::Print(COLOR_RED, "%s", "LUA: compiled chunks are refused here; only source text runs.");
        return LUA_RESULT_SYNTAX_ERROR;
    }
    const int base = lua_gettop(L);
    PushMessageHandler(L);
    int status = luaL_loadbuffer(L, data, size, chunkName);
    int32_t code;
    if (status != 0)
    {
        code = EngineErrorCode(status);
        if (status == LUA_ERRSYNTAX)
        {
            // Stack: handler, message. The handler runs the script's _ERRORMESSAGE.
            lua_pushvalue(L, base + 1);
            lua_insert(L, -2);
            if (lua_pcall(L, 1, 0, 0) != 0)
                code = LUA_RESULT_HANDLER_ERROR;
        }
    }
    else
    {
        code = EngineErrorCode(lua_pcall(L, 0, 0, base + 1));
    }
    lua_settop(L, base);
    return code;
}

void CLuaSystem::PlayFile(const char* name, int32_t kind)
{
    if (!IsActive() || name == nullptr)
        return;
    std::string chosen;
    const int32_t code = LoadAndRunFile(name, kind, chosen);
    if (kind != LUA_FILE_GLOBAL || std::strcmp(name, kGlobalScriptName) != 0)
        return;
    // A run that raised still ran: only a file that never ran leaves the game nothing.
    std::string& failure = luasystemdetail::GlobalScriptFailure();
    if (code == LUA_RESULT_FILE_ERROR)
        failure = luasystem::DescribeFailure(chosen, code, "");
    else if (code == LUA_RESULT_SYNTAX_ERROR)
        failure = luasystemdetail::LastFailure();
    else
        failure.clear();
}

int32_t CLuaSystem::LoadAndRunFile(const char* name, int32_t kind, std::string& chosenPath)
{
    using namespace luasystem;
    std::string source;
    std::string compiled;
    switch (kind)
    {
    case LUA_FILE_SCENE:
    {
        const std::string folder = scripthooks::CurrentSceneFolder();
        source = folder + "\\" + name + ".lua";
        compiled = folder + "\\" + name + ".luc";
        break;
    }
    case LUA_FILE_GLOBAL:
        source = std::string("globals\\scripts\\") + name + ".lua";
        compiled = std::string("globals\\scripts\\Compiled\\") + name + ".luc";
        break;
    case LUA_FILE_PATH:
        source = std::string(name) + ".lua";
        compiled = std::string(name) + ".luc";
        break;
    default:
        return LUA_RESULT_FILE_ERROR;
    }

    // Scene and global scripts come from the mounts; a rooted path (a scene folder not
    // set yet) names nothing there.
    const bool fromMounts = kind != LUA_FILE_PATH;
    const bool reachable = !fromMounts || CFileSystem::GetPathRoot(source.c_str()) == nullptr;
    bool useCompiled;
    if (gEngineMode == ENGINE_LOCAL_GAME && fromMounts)
    {
        useCompiled = true;
    }
    else
    {
        const uint32_t sourceTime = reachable ? gFileSystem.GetFileTime(source.c_str(), nullptr, nullptr) : 0;
        const uint32_t compiledTime =
            reachable ? gFileSystem.GetFileTime(compiled.c_str(), nullptr, nullptr) : 0;
        useCompiled = compiledTime > sourceTime;
    }
    chosenPath = useCompiled ? compiled : source;
    const std::string& chosen = chosenPath;
    ConsolePrint(COLOR_BLUE, "Loading script: %s\n", chosen.c_str());
    if (!reachable)
        return LUA_RESULT_FILE_ERROR;

    std::unique_ptr<CFileStream> stream(
        gFileSystem.OpenRead(gFileSystem.ResolvePath(chosen.c_str(), nullptr, nullptr), true));
    if (!stream)
    {
        // Game mode has no sources to fall back on: a missing compiled script is a broken
        // data folder, and the game goes on without it only after saying so.
        if (gEngineMode == ENGINE_LOCAL_GAME && fromMounts)
            ReportError(chosen.c_str(), LUA_RESULT_FILE_ERROR);
        return LUA_RESULT_FILE_ERROR;
    }
    std::string buffer(stream->size, '\0');
    if (stream->size > 0 && !stream->Read(buffer.data(), stream->size))
    {
        ReportError(source.c_str(), LUA_RESULT_FILE_ERROR);
        return LUA_RESULT_FILE_ERROR;
    }
    stream.reset();

    if (IsBinaryChunk(buffer.data(), buffer.size()))
    {
        if (kind == LUA_FILE_PATH)
        {
            Print(COLOR_RED, "LUA: '%s' is compiled; a savegame's script runs only from source text.",
                  chosen.c_str());
            ReportError(source.c_str(), LUA_RESULT_SYNTAX_ERROR);
            return LUA_RESULT_SYNTAX_ERROR;
        }
        if (!HasLua51Header(buffer))
        {
            Print(COLOR_RED, "LUA: '%s' is not Lua 5.1 bytecode made by luac5.1 (wrong header); rebuild it.",
                  chosen.c_str());
            ReportError(source.c_str(), LUA_RESULT_SYNTAX_ERROR);
            return LUA_RESULT_SYNTAX_ERROR;
        }
    }
    const std::string chunkName = "@" + source;
    const int32_t code = RunChunk(buffer.data(), buffer.size(), chunkName.c_str(), true);
    ReportError(source.c_str(), code);
    return code;
}

int32_t CLuaSystem::DoString(const char* text)
{
    if (!IsActive() || text == nullptr)
        return LUA_RESULT_OK;
    luasystemdetail::CScriptSection section;
    const int32_t code = RunChunk(text, std::strlen(text), text, false);
    ReportError(text, code);
    return code;
}

const std::string& CLuaSystem::GetFirstFailure() const
{
    return luasystemdetail::FirstFailure();
}

const std::string& CLuaSystem::GetGlobalScriptFailure() const
{
    return luasystemdetail::GlobalScriptFailure();
}

void CLuaSystem::ClearFailures()
{
    m_failureCount = 0;
    luasystemdetail::FirstFailure().clear();
    luasystemdetail::LastFailure().clear();
    luasystemdetail::GlobalScriptFailure().clear();
    luasystemdetail::gLastErrorMessage.clear();
}

void CLuaSystem::ReportError(const char* name, int32_t code)
{
    if (code == LUA_RESULT_OK)
        return;
    // Only a run or a syntax error went through the handler; any other code must not take
    // the message of an earlier, unreported error.
    std::string message;
    message.swap(luasystemdetail::gLastErrorMessage);
    if (code != LUA_RESULT_RUN_ERROR && code != LUA_RESULT_SYNTAX_ERROR)
        message.clear();
    luasystemdetail::LastFailure() = luasystem::DescribeFailure(name ? name : "", code, message);
    if (m_failureCount++ == 0)
        luasystemdetail::FirstFailure() = luasystemdetail::LastFailure();
    if (gConsole == nullptr)
        return;
    const char* text;
    switch (code)
    {
    case LUA_RESULT_RUN_ERROR:
        text = "LUA: error while running the chunk.";
        break;
    case LUA_RESULT_FILE_ERROR:
        text = "LUA: error opening the file.";
        break;
    case LUA_RESULT_SYNTAX_ERROR:
        text = "LUA: syntax error during pre-compilation.";
        break;
    case LUA_RESULT_MEMORY_ERROR:
        text = "LUA: memory allocation error.";
        break;
    case LUA_RESULT_HANDLER_ERROR:
        text = "LUA: error while running _ERRORMESSAGE.";
        break;
    default:
        text = "LUA: unknown error.";
        break;
    }
    ConsolePrint(COLOR_RED, "LUA: error in '%s'", name ? name : "");
    ConsolePrint(COLOR_RED, "%s", text);
}

// ---------------------------------------------------------------------------------------
// Classes, collections, hooks, dead objects

void CLuaSystem::RegisterClass(const char* name, const char* base)
{
    if (!IsActive() || name == nullptr || base == nullptr || std::strcmp(name, base) == 0)
        return;
    luasystem::ClassRegistration registration{name, base, false};
    if (lua_cpcall(m_state, luasystem::RegisterClassProtected, &registration) != 0)
    {
        const char* message = lua_tostring(m_state, -1);
        luasystem::Print(COLOR_RED, "LUA: RegisterClass failed: %s", message ? message : "(no message)");
        lua_pop(m_state, 1);
        return;
    }
    if (!registration.registered)
        ConsolePrint(COLOR_RED,
                     "LUA: RegisterClass('%s', '%s') refused: the base class is not registered, or a name is "
                     "empty or longer than 120 characters.",
                     name, base);
}

int32_t CLuaSystem::CallGC()
{
    if (!IsActive())
        return 0;
    luasystem::Collection collection;
    if (lua_cpcall(m_state, luasystem::CollectProtected, &collection) != 0)
    {
        const char* message = lua_tostring(m_state, -1);
        luasystem::Print(COLOR_RED, "LUA: error during a collection: %s", message ? message : "(no message)");
        lua_pop(m_state, 1);
        return 0;
    }
    return collection.before - collection.after;
}

void CLuaSystem::ReportGCStats()
{
    if (!IsActive() || gConsole == nullptr)
        return;
    const int inUse = lua_gc(m_state, LUA_GCCOUNT, 0);
    // 5.1 keeps no readable threshold: after a cycle it is the live size times the
    // pause (a percentage), which setting and restoring the pause reveals.
    const int pause = lua_gc(m_state, LUA_GCSETPAUSE, 200);
    lua_gc(m_state, LUA_GCSETPAUSE, pause);
    const int threshold = static_cast<int>(static_cast<int64_t>(inUse) * pause / 100);
    ConsolePrint(COLOR_PURPLE, "%d / %d", inUse, threshold);
}

void CLuaSystem::EnableDebugHooks(bool on)
{
    if (m_state == nullptr)
        return;
    if (on && gConsole)
        lua_sethook(m_state, luasystem::LineHook, LUA_MASKLINE, 0);
    else
        lua_sethook(m_state, nullptr, 0, 0);
}

void CLuaSystem::RemoveMate(void* address, const char* className)
{
    // Not gated by the running flag: a paused host must still forget dead objects.
    if (m_state == nullptr || address == nullptr)
        return;
    luasystemdetail::ForgetPushed(m_state, address);
    BindingRemoveMate(m_state, address, className);
}
