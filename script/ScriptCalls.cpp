// Calls from the engine into scripts by name: methods of scene objects and elements,
// global functions, their pushed arguments, and the member and global queries. Every
// lookup and call runs inside one protected call, so a script error, a missing member
// or a bad `self` leaves the state usable and the stack as it was.
#include "script/LuaElement.h"
#include "script/LuaSystem.h"
#include "script/LuaSystemDetail.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "script/Bindings.h"
#include "script/ClassChain.h"
#include "script/ScriptHooks.h"

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

struct CLuaSystem::CallRequest
{
    enum class Argument : uint8_t
    {
        None,
        Number,
        Flag,
        String,
        Object,
    };
    static constexpr int kCalled = -100;

    // The callee: a member of `self` under `selfClass`, or the global `name`.
    bool global = false;
    void* self = nullptr;
    const char* selfClass = nullptr;
    const char* name = nullptr;
    bool checkFunction = true;
    // One argument after self.
    Argument argument = Argument::None;
    double number = 0.0;
    bool flag = false;
    const char* text = nullptr;
    void* object = nullptr;
    const char* objectClass = nullptr;
    // Values pushed by the engine before the call.
    int32_t pushedCount = 0;
    // The script type of the callee when it was no function; kCalled otherwise.
    int foundType = kCalled;
    // With `wantsAnswer`, whether the callee returned a true value (not nil, not false).
    bool wantsAnswer = false;
    bool answer = false;
};

namespace luasystemdetail
{
using Request = CLuaSystem::CallRequest;

Request* gPendingRequest = nullptr;

// Pushes the member or global the request names; returns the index of self (0 without).
int PushCallee(lua_State* L, const Request& request)
{
    if (request.global)
    {
        lua_getfield(L, LUA_GLOBALSINDEX, request.name);
        return 0;
    }
    PushEngineObjectWith(L, lua_upvalueindex(1), request.self, request.selfClass);
    const int self = lua_gettop(L);
    const int type = lua_type(L, self);
    if (type == LUA_TUSERDATA || type == LUA_TTABLE)
        lua_getfield(L, self, request.name);
    else
        lua_pushnil(L);
    return self;
}

int CallTrampoline(lua_State* L)
{
    Request& request = *gPendingRequest;
    const int pushed = request.pushedCount;
    // A C function starts with LUA_MINSTACK free slots; self, callee, its copy and one
    // argument come on top of the pushed values' copies.
    if (pushed > LUA_MINSTACK - 6)
        luaL_checkstack(L, pushed + 6, "too many arguments");
    const int self = PushCallee(L, request);
    if (request.checkFunction && lua_type(L, -1) != LUA_TFUNCTION)
    {
        request.foundType = lua_type(L, -1);
        return 0;
    }
    int arguments = 0;
    if (self != 0)
    {
        lua_pushvalue(L, self);
        ++arguments;
    }
    switch (request.argument)
    {
    case Request::Argument::None:
        break;
    case Request::Argument::Number:
        lua_pushnumber(L, request.number);
        ++arguments;
        break;
    case Request::Argument::Flag:
        if (request.flag)
            lua_pushnumber(L, 1);
        else
            lua_pushnil(L);
        ++arguments;
        break;
    case Request::Argument::String:
        if (request.text)
            lua_pushstring(L, request.text);
        else
            lua_pushnil(L);
        ++arguments;
        break;
    case Request::Argument::Object:
        PushEngineObjectWith(L, lua_upvalueindex(1), request.object, request.objectClass);
        ++arguments;
        break;
    }
    for (int i = 1; i <= pushed; ++i)
        lua_pushvalue(L, i);
    lua_call(L, arguments + pushed, request.wantsAnswer ? 1 : 0);
    if (request.wantsAnswer)
        request.answer = lua_toboolean(L, -1) != 0;
    return 0;
}

int LookupTrampoline(lua_State* L)
{
    PushCallee(L, *gPendingRequest);
    return 1;
}

void PrintRed(const char* format, const char* a, const char* b, const char* c)
{
    ConsolePrint(COLOR_RED, format, a, b, c);
}
} // namespace luasystemdetail

// ---------------------------------------------------------------------------------------
// The protected run

int32_t CLuaSystem::RunCall(CallRequest& request, int32_t argumentCount)
{
    lua_State* L = m_state;
    request.pushedCount = argumentCount;
    // Handler and trampoline go below the values pushed beforehand.
    luasystemdetail::PushMessageHandler(L);
    if (argumentCount > 0)
        lua_insert(L, -(argumentCount + 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, luasystemdetail::gCallRef);
    if (argumentCount > 0)
        lua_insert(L, -(argumentCount + 1));
    luasystemdetail::gPendingRequest = &request;
    const int status = lua_pcall(L, argumentCount, 0, -(argumentCount + 2));
    // What is left: the handler, and the error message on failure.
    lua_pop(L, status == 0 ? 1 : 2);
    return luasystemdetail::EngineErrorCode(status);
}

void CLuaSystem::Dispatch(CallRequest& request, int32_t argumentCount, NotFunctionReport report,
                          const char* who, bool reportErrors)
{
    const int32_t code = RunCall(request, argumentCount);
    if (request.foundType != CallRequest::kCalled)
    {
        const char* type = lua_typename(m_state, request.foundType);
        const char* safeWho = who ? who : "";
        switch (report)
        {
        case NotFunctionReport::Object:
            luasystemdetail::PrintRed("gLua:Play[%s]: variable \"%s\" is not function but %s.", safeWho,
                                      request.name, type);
            break;
        case NotFunctionReport::Element:
            luasystemdetail::PrintRed(
                "gLua:Play for CLuaElement[class %s]: variable \"%s\" is not function but %s.", safeWho,
                request.name, type);
            break;
        case NotFunctionReport::ObjectWithArgs:
            luasystemdetail::PrintRed("gLua:Call[%s]: variable \"%s\" is not function but %s.", safeWho,
                                      request.name, type);
            break;
        case NotFunctionReport::Global:
            ConsolePrint(COLOR_RED, "gLua:Call: variable \"%s\" is not function but %s.", request.name, type);
            break;
        case NotFunctionReport::GameClose:
            ConsolePrint(COLOR_RED, "LUA call: CObjectManager: \"GameClose\" is not function.");
            break;
        }
        return;
    }
    if (reportErrors && code != LUA_RESULT_OK)
        ReportError(request.name, code);
    else
        luasystemdetail::gLastErrorMessage.clear();
}

void CLuaSystem::CallGameClose()
{
    CallRequest request;
    request.self = scripthooks::ObjectManager();
    request.selfClass = "CObjectManager";
    request.name = "GameClose";
    Dispatch(request, 0, NotFunctionReport::GameClose, nullptr, true);
}

// ---------------------------------------------------------------------------------------
// Calls on scene objects

namespace scriptcalls
{
bool CheckTarget(const void* target, const char* name)
{
    if (target != nullptr && name != nullptr)
        return true;
    ConsolePrint(COLOR_RED, "gLua: call of \"%s\" without %s skipped.", name ? name : "(null)",
                 target ? "a name" : "an object");
    return false;
}

CLuaSystem::CallRequest ObjectRequest(CBaseObject* object, const char* name)
{
    CLuaSystem::CallRequest request;
    request.self = object;
    request.selfClass = scripthooks::ObjectScriptClass(object);
    request.name = name;
    return request;
}

// An element without a tag was never handed to scripts: no script class answers its
// events, so none is called (the engine's own pages draw without scripts).
bool HasScriptClass(const CLuaElement* element)
{
    return element != nullptr && element->GetTag() != nullptr;
}

CLuaSystem::CallRequest ElementRequest(CLuaElement* element, const char* name)
{
    CLuaSystem::CallRequest request;
    request.self = element;
    request.selfClass = element->GetTag();
    request.name = name;
    return request;
}
} // namespace scriptcalls

namespace scriptcalls
{
// A method of a script class found once and called straight on: the per-frame callbacks
// and the calls with a number reach it every frame for many objects of one class. The
// function is looked up again whenever the class tables change (the binding layer's
// version), and every call checks that the class table it came from still holds it
// (a method replaced in place) and that the object has no mate field of that name.
struct PreparedMethod
{
    std::string className;
    std::string name;
    uint32_t version = 0;
    // Registry references: the function, the class table it was found in, the method
    // name and the type's mate table.
    int function = LUA_NOREF;
    int where = LUA_NOREF;
    int key = LUA_NOREF;
    int mates = LUA_NOREF;
    const void* functionAddress = nullptr;
    const void* metatable = nullptr;
    const bool* mateFlag = nullptr;
};

std::vector<PreparedMethod> gPrepared;
size_t gLastPrepared = 0;
// A state sees at most this many prepared methods; the others take the general path.
constexpr size_t kMaxPrepared = 64;

void Unreference(lua_State* L, int& reference)
{
    if (reference != LUA_NOREF)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
}

void ReleasePrepared(lua_State* L, PreparedMethod& entry)
{
    for (int* reference : {&entry.function, &entry.where, &entry.key, &entry.mates})
        Unreference(L, *reference);
    entry.functionAddress = nullptr;
    entry.metatable = nullptr;
    entry.mateFlag = nullptr;
}

// Finds `name` on the class chain of `className` as the objects' __index does after the
// mate: the first table holding the key, unless a getter of that name comes first. False
// (nothing kept) when that is no function or the class is not a bound one.
bool Prepare(lua_State* L, PreparedMethod& entry)
{
    ReleasePrepared(L, entry);
    const int top = lua_gettop(L);
    luaL_getmetatable(L, entry.className.c_str());
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    const int metatable = lua_gettop(L);
    entry.mateFlag = BindingPushTypeMates(L, metatable);
    if (entry.mateFlag == nullptr)
    {
        lua_settop(L, top);
        return false;
    }
    entry.mates = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlstring(L, entry.name.data(), entry.name.size());
    const int key = lua_gettop(L);
    lua_pushvalue(L, metatable);
    // The first table of the chain that has the name, as a value or a getter, decides.
    bool found = false;
    auto lookIn = [&](int)
    {
        lua_pushvalue(L, key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
        {
            found = lua_type(L, -1) == LUA_TFUNCTION;
            return true;
        }
        lua_pop(L, 1);
        lua_pushliteral(L, ".get");
        lua_rawget(L, -2);
        bool getter = false;
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, key);
            lua_rawget(L, -2);
            getter = !lua_isnil(L, -1);
            lua_pop(L, 1);
        }
        if (!getter)
            lua_pop(L, 1);
        return getter;
    };
    WalkClassChain(L, lookIn);
    if (found)
    {
        // Stack: ..., key, class table, function.
        entry.functionAddress = lua_topointer(L, -1);
        entry.function = luaL_ref(L, LUA_REGISTRYINDEX);
        entry.where = luaL_ref(L, LUA_REGISTRYINDEX);
        entry.key = luaL_ref(L, LUA_REGISTRYINDEX);
        entry.metatable = lua_topointer(L, metatable);
        entry.version = BindingClassVersion();
    }
    else
    {
        ReleasePrepared(L, entry);
    }
    lua_settop(L, top);
    return found;
}

PreparedMethod* FindPrepared(lua_State* L, const char* className, const char* name)
{
    auto matches = [&](const PreparedMethod& entry)
    {
        return std::strcmp(entry.name.c_str(), name) == 0 &&
               std::strcmp(entry.className.c_str(), className) == 0;
    };
    PreparedMethod* entry = nullptr;
    if (gLastPrepared < gPrepared.size() && matches(gPrepared[gLastPrepared]))
        entry = &gPrepared[gLastPrepared];
    for (size_t i = 0; entry == nullptr && i < gPrepared.size(); ++i)
    {
        if (matches(gPrepared[i]))
        {
            entry = &gPrepared[i];
            gLastPrepared = i;
        }
    }
    if (entry == nullptr)
    {
        if (gPrepared.size() >= kMaxPrepared)
            return nullptr;
        gPrepared.emplace_back();
        entry = &gPrepared.back();
        entry->className = className;
        entry->name = name;
        gLastPrepared = gPrepared.size() - 1;
    }
    if (entry->version != BindingClassVersion() && !Prepare(L, *entry))
    {
        entry->version = BindingClassVersion(); // not callable this way until the classes change
        return nullptr;
    }
    return entry->function != LUA_NOREF ? entry : nullptr;
}

// Calls the object's method `name` with an optional number in one protected call when
// the prepared way applies: true with the engine error code in `code`. False, with the
// stack as it was, when the general path must decide (unknown class, a mate field of that
// name, the method replaced or no function).
bool CallPrepared(lua_State* L, CBaseObject* object, const char* name, const double* number, int32_t& code)
{
    const char* className = scripthooks::ObjectScriptClass(object);
    if (className == nullptr)
        return false;
    PreparedMethod* entry = FindPrepared(L, className, name);
    if (entry == nullptr)
        return false;
    const int top = lua_gettop(L);
    luasystemdetail::PushMessageHandler(L);
    luasystemdetail::PushEngineObject(L, object, className);
    // The user value must be of the class the method was found for.
    bool usable = lua_getmetatable(L, -1) != 0;
    if (usable)
    {
        usable = lua_topointer(L, -1) == entry->metatable;
        lua_pop(L, 1);
    }
    if (usable && *entry->mateFlag)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry->mates);
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, entry->key);
            lua_rawget(L, -2);
            usable = lua_isnil(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }
    if (usable)
    {
        // The class table must still hold the function (a method replaced in place).
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry->where);
        lua_rawgeti(L, LUA_REGISTRYINDEX, entry->key);
        lua_rawget(L, -2);
        usable = lua_topointer(L, -1) == entry->functionAddress;
        if (!usable)
            entry->version = 0;
        lua_replace(L, -2);
    }
    if (!usable)
    {
        lua_settop(L, top);
        return false;
    }
    lua_insert(L, -2); // handler, function, self
    int arguments = 1;
    if (number != nullptr)
    {
        lua_pushnumber(L, *number);
        ++arguments;
    }
    const int status = lua_pcall(L, arguments, 0, top + 1);
    lua_settop(L, top);
    code = luasystemdetail::EngineErrorCode(status);
    return true;
}
// The prepared method is found again at its next use (replaced in its class table).
void ForgetPrepared(const char* className, const char* name)
{
    for (PreparedMethod& entry : gPrepared)
    {
        if (entry.className == className && entry.name == name)
            entry.version = 0;
    }
}
} // namespace scriptcalls

namespace luasystemdetail
{
void ForgetPreparedCalls()
{
    scriptcalls::gPrepared.clear();
    scriptcalls::gLastPrepared = 0;
}
} // namespace luasystemdetail

void CLuaSystem::Play(CBaseObject* object, const char* name)
{
    if (!IsActive() || !scriptcalls::CheckTarget(object, name))
        return;
    if (std::strpbrk(name, "(=") != nullptr)
    {
        // Script text rather than a method name; built at its real length.
        std::string chunk = "do local self = gObjectManager:FindObjectByID(";
        chunk += std::to_string(scripthooks::ObjectId(object));
        chunk += "); ";
        chunk += name;
        chunk += " end";
        DoString(chunk.c_str());
        return;
    }
    luasystemdetail::CScriptSection section;
    int32_t code = LUA_RESULT_OK;
    if (scriptcalls::CallPrepared(m_state, object, name, nullptr, code))
    {
        if (code != LUA_RESULT_OK)
            ReportError(name, code);
        return;
    }
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    request.checkFunction = false;
    Dispatch(request, 0, NotFunctionReport::Object, scripthooks::ObjectName(object), true);
}

void CLuaSystem::PlayWithNumber(CBaseObject* object, const char* name, float value)
{
    if (!IsActive() || !scriptcalls::CheckTarget(object, name))
        return;
    luasystemdetail::CScriptSection section;
    const double number = value;
    int32_t code = LUA_RESULT_OK;
    if (scriptcalls::CallPrepared(m_state, object, name, &number, code))
    {
        if (code != LUA_RESULT_OK)
            ReportError(name, code);
        return;
    }
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    request.argument = CallRequest::Argument::Number;
    request.number = value;
    Dispatch(request, 0, NotFunctionReport::Object, scripthooks::ObjectName(object), true);
}

// ---------------------------------------------------------------------------------------
// Batches of one call

CLuaSystem::CPlayBatch::CPlayBatch(CLuaSystem& lua, const char* name) : m_lua(lua), m_name(name)
{
    if (!lua.IsActive() || name == nullptr || std::strpbrk(name, "(=") != nullptr)
        return;
    lua_State* L = lua.m_state;
    if (!lua_checkstack(L, 12))
        return;
    m_state = L;
    m_base = lua_gettop(L);
    luasystemdetail::PushMessageHandler(L);
    luasystemdetail::PushPushTable(L);
    m_section = luasystemdetail::BeginScriptSection();
}

CLuaSystem::CPlayBatch::~CPlayBatch()
{
    luasystemdetail::EndScriptSection(m_section);
    if (SameState())
        lua_settop(m_state, m_base);
}

void CLuaSystem::CPlayBatch::EndRun()
{
    m_runClass = nullptr;
    lua_settop(m_state, m_base + 2);
}

bool CLuaSystem::CPlayBatch::StartRun(const char* className)
{
    EndRun();
    lua_State* L = m_state;
    const scriptcalls::PreparedMethod* entry = scriptcalls::FindPrepared(L, className, m_name);
    if (entry == nullptr)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->where);
    lua_rawgeti(L, LUA_REGISTRYINDEX, entry->key);
    m_runClass = className;
    m_runVersion = BindingClassVersion();
    m_functionAddress = entry->functionAddress;
    m_metatable = entry->metatable;
    m_mateFlag = entry->mateFlag;
    m_mates = entry->mates;
    return true;
}

void CLuaSystem::CPlayBatch::Expect(const CBaseObject* object) const
{
    if (object != nullptr)
        luasystemdetail::PrefetchPushed(object);
}

void CLuaSystem::CPlayBatch::Play(CBaseObject* object)
{
    if (m_state != nullptr && !SameState())
        m_state = nullptr; // the state was closed or replaced meanwhile
    const char* className = object ? scripthooks::ObjectScriptClass(object) : nullptr;
    if (m_state == nullptr || className == nullptr || !m_lua.IsActive())
    {
        m_lua.Play(object, m_name);
        return;
    }
    lua_State* L = m_state;
    const bool sameRun = m_runClass != nullptr && m_runVersion == BindingClassVersion() &&
                         (m_runClass == className || std::strcmp(m_runClass, className) == 0);
    if (!sameRun && !StartRun(className))
    {
        m_lua.Play(object, m_name);
        return;
    }
    const int where = m_base + 3;
    const int key = m_base + 4;
    // The function is the one the class table holds now, checked against the prepared
    // one: a method replaced in place by an earlier callback leaves the batch.
    lua_pushvalue(L, key);
    lua_rawget(L, where);
    if (lua_topointer(L, -1) != m_functionAddress)
    {
        scriptcalls::ForgetPrepared(className, m_name);
        EndRun();
        m_lua.Play(object, m_name);
        return;
    }
    // The user value must be of the class the method was found for.
    bool usable = luasystemdetail::PushEngineObjectOfClass(L, m_base + 2, object, className, m_metatable);
    if (usable && *m_mateFlag)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_mates);
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, key);
            lua_rawget(L, -2);
            usable = lua_isnil(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 2);
    }
    if (!usable)
    {
        EndRun();
        m_lua.Play(object, m_name);
        return;
    }
    const int status = lua_pcall(L, 1, 0, m_base + 1);
    if (!SameState())
    {
        m_state = nullptr;
        return;
    }
    // A call that returned leaves the stack as the run holds it; a failed one leaves its
    // message.
    const int32_t code = luasystemdetail::EngineErrorCode(status);
    if (code != LUA_RESULT_OK)
    {
        lua_settop(L, key);
        m_lua.ReportError(m_name, code);
    }
}

bool CLuaSystem::PlayWithFlag(CBaseObject* object, const char* name, bool flag)
{
    if (!IsActive() || !scriptcalls::CheckTarget(object, name))
        return false;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    request.argument = CallRequest::Argument::Flag;
    request.flag = flag;
    request.wantsAnswer = true;
    // The answer is read before anything else runs: the handler may have deleted the
    // object, which is not touched again.
    Dispatch(request, 0, NotFunctionReport::Object, scripthooks::ObjectName(object), true);
    return request.foundType == CallRequest::kCalled && request.answer;
}

void CLuaSystem::PlayWithObject(CBaseObject* object, const char* name, CBaseObject* argument)
{
    if (!IsActive() || !scriptcalls::CheckTarget(object, name))
        return;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    request.argument = CallRequest::Argument::Object;
    request.object = argument;
    request.objectClass = argument ? scripthooks::ObjectScriptClass(argument) : nullptr;
    Dispatch(request, 0, NotFunctionReport::Object, scripthooks::ObjectName(object), true);
}

void CLuaSystem::PlayWithString(CBaseObject* object, const char* name, const char* text)
{
    if (!IsActive() || !scriptcalls::CheckTarget(object, name))
        return;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    request.argument = CallRequest::Argument::String;
    request.text = text;
    Dispatch(request, 0, NotFunctionReport::Object, scripthooks::ObjectName(object), true);
}

// ---------------------------------------------------------------------------------------
// Calls on elements

void CLuaSystem::PlayElement(CLuaElement* element, const char* name)
{
    if (!IsActive() || !scriptcalls::CheckTarget(element, name) || !scriptcalls::HasScriptClass(element))
        return;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ElementRequest(element, name);
    Dispatch(request, 0, NotFunctionReport::Element, element->GetTag(), true);
}

void CLuaSystem::PlayElementWithElement(CLuaElement* element, const char* name, CLuaElement* argument)
{
    if (!IsActive() || !scriptcalls::CheckTarget(element, name) || !scriptcalls::HasScriptClass(element))
        return;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ElementRequest(element, name);
    request.argument = CallRequest::Argument::Object;
    request.object = argument;
    request.objectClass = argument ? argument->GetTag() : nullptr;
    Dispatch(request, 0, NotFunctionReport::Element, element->GetTag(), true);
}

void CLuaSystem::PlayElementWithObject(CLuaElement* element, const char* name, CBaseObject* argument)
{
    if (!IsActive() || !scriptcalls::CheckTarget(element, name) || !scriptcalls::HasScriptClass(element))
        return;
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ElementRequest(element, name);
    request.argument = CallRequest::Argument::Object;
    request.object = argument;
    request.objectClass = argument ? scripthooks::ObjectScriptClass(argument) : nullptr;
    Dispatch(request, 0, NotFunctionReport::Element, element->GetTag(), true);
}

// ---------------------------------------------------------------------------------------
// Calls with pushed arguments

namespace scriptcalls
{
// The pushed values must be on the stack; a count that does not fit is refused without
// touching the stack.
bool CheckCount(lua_State* L, int32_t count, const char* name)
{
    if (count >= 0 && count <= lua_gettop(L))
        return true;
    ConsolePrint(COLOR_RED, "gLua: call of \"%s\" with %d pushed values refused: %d are on the stack.",
                 name ? name : "(null)", count, lua_gettop(L));
    return false;
}
} // namespace scriptcalls

void CLuaSystem::CallObjectWithArgs(int32_t count, CBaseObject* object, const char* name)
{
    if (!IsActive() || !scriptcalls::CheckCount(m_state, count, name))
        return;
    if (!scriptcalls::CheckTarget(object, name))
    {
        lua_pop(m_state, count);
        return;
    }
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ObjectRequest(object, name);
    Dispatch(request, count, NotFunctionReport::ObjectWithArgs, scripthooks::ObjectName(object), false);
}

void CLuaSystem::PlayElementWithArgs(int32_t count, CLuaElement* element, const char* name)
{
    if (!IsActive() || !scriptcalls::CheckCount(m_state, count, name))
        return;
    if (!scriptcalls::CheckTarget(element, name) || !scriptcalls::HasScriptClass(element))
    {
        lua_pop(m_state, count);
        return;
    }
    luasystemdetail::CScriptSection section;
    CallRequest request = scriptcalls::ElementRequest(element, name);
    Dispatch(request, count, NotFunctionReport::Element, element->GetTag(), false);
}

void CLuaSystem::Call(int32_t count, const char* name)
{
    if (!IsActive() || !scriptcalls::CheckCount(m_state, count, name))
        return;
    if (name == nullptr)
    {
        lua_pop(m_state, count);
        return;
    }
    luasystemdetail::CScriptSection section;
    CallRequest request;
    request.global = true;
    request.name = name;
    Dispatch(request, count, NotFunctionReport::Global, nullptr, false);
}

// ---------------------------------------------------------------------------------------
// Pushed arguments

void CLuaSystem::PushUserType(void* address, const char* className, bool clone)
{
    if (!IsActive() || !lua_checkstack(m_state, 1))
        return;
    if (clone)
        luasystemdetail::PushEngineClone(m_state, address, className);
    else
        luasystemdetail::PushEngineObject(m_state, address, className);
}

void CLuaSystem::PushVectorCopy(const CVector3& value)
{
    if (IsActive() && lua_checkstack(m_state, 1))
        BindingPushInlineValue(m_state, value, "CVector3");
}

void CLuaSystem::PushVectorCopy(const Vector& value)
{
    if (IsActive() && lua_checkstack(m_state, 1))
        BindingPushInlineValue(m_state, value, "Vector");
}

void CLuaSystem::PushNumber(double value)
{
    if (IsActive() && lua_checkstack(m_state, 1))
        lua_pushnumber(m_state, value);
}

void CLuaSystem::PushString(const char* text)
{
    if (!IsActive() || !lua_checkstack(m_state, 1))
        return;
    if (text)
        lua_pushstring(m_state, text);
    else
        lua_pushnil(m_state);
}

void CLuaSystem::PushStringList(const std::vector<std::string>& texts)
{
    if (!IsActive() || !lua_checkstack(m_state, 2))
        return;
    lua_createtable(m_state, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        lua_pushlstring(m_state, texts[i].data(), texts[i].size());
        lua_rawseti(m_state, -2, static_cast<int>(i + 1));
    }
}

void CLuaSystem::PushObject(CBaseObject* object)
{
    if (IsActive() && lua_checkstack(m_state, 1))
        luasystemdetail::PushEngineObject(m_state, object,
                                          object ? scripthooks::ObjectScriptClass(object) : nullptr);
}

// ---------------------------------------------------------------------------------------
// Queries

bool CLuaSystem::PushLookup(void* self, const char* className, const char* name)
{
    lua_State* L = m_state;
    CallRequest request;
    request.global = self == nullptr && className == nullptr;
    request.self = self;
    request.selfClass = className;
    request.name = name;
    const int base = lua_gettop(L);
    luasystemdetail::PushMessageHandler(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, luasystemdetail::gLookupRef);
    luasystemdetail::gPendingRequest = &request;
    const int status = lua_pcall(L, 0, 1, base + 1);
    lua_remove(L, base + 1);
    if (status == 0)
        return true;
    lua_pop(L, 1);
    lua_pushnil(L);
    ReportError(name, luasystemdetail::EngineErrorCode(status));
    return false;
}

const char* CLuaSystem::AnchorString(int index)
{
    lua_State* L = m_state;
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return nullptr;
    // A number turns into its text in place; the registry keeps that text alive until
    // the next string query replaces it.
    const char* text = lua_tostring(L, index);
    lua_pushvalue(L, index);
    lua_setfield(L, LUA_REGISTRYINDEX, "gLua.queried_string");
    return text;
}

namespace scriptcalls
{
void* ToAddress(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TLIGHTUSERDATA)
        return lua_touserdata(L, index);
    if (lua_type(L, index) != LUA_TUSERDATA)
        return nullptr;
    void** box = static_cast<void**>(lua_touserdata(L, index));
    return box ? *box : nullptr;
}
} // namespace scriptcalls

float CLuaSystem::GetGlobalNumber(const char* name)
{
    if (!IsActive() || name == nullptr)
        return 0.0f;
    PushLookup(nullptr, nullptr, name);
    const float value = static_cast<float>(lua_tonumber(m_state, -1));
    lua_pop(m_state, 1);
    return value;
}

const char* CLuaSystem::GetGlobalString(const char* name)
{
    if (!IsActive())
        return "";
    if (name == nullptr)
        return nullptr;
    PushLookup(nullptr, nullptr, name);
    const char* text = AnchorString(-1);
    lua_pop(m_state, 1);
    return text;
}

void* CLuaSystem::GetGlobalUserData(const char* name)
{
    if (!IsActive() || name == nullptr)
        return nullptr;
    PushLookup(nullptr, nullptr, name);
    void* address = scriptcalls::ToAddress(m_state, -1);
    lua_pop(m_state, 1);
    return address;
}

int32_t CLuaSystem::GetGlobalRef(const char* name)
{
    if (!IsActive() || name == nullptr)
        return kNoReference;
    PushLookup(nullptr, nullptr, name);
    return luaL_ref(m_state, LUA_REGISTRYINDEX);
}

float CLuaSystem::GetObjectMemberNumber(CBaseObject* object, const char* member)
{
    if (!IsActive() || object == nullptr || member == nullptr)
        return 0.0f;
    PushLookup(object, scripthooks::ObjectScriptClass(object), member);
    const float value = static_cast<float>(lua_tonumber(m_state, -1));
    lua_pop(m_state, 1);
    return value;
}

bool CLuaSystem::GetObjectNumber(CBaseObject* object, const char* member, float& value)
{
    if (!IsActive() || object == nullptr || member == nullptr)
        return false;
    PushLookup(object, scripthooks::ObjectScriptClass(object), member);
    const bool isNumber = lua_isnumber(m_state, -1) != 0;
    if (isNumber)
        value = static_cast<float>(lua_tonumber(m_state, -1));
    lua_pop(m_state, 1);
    return isNumber;
}

const char* CLuaSystem::GetObjectMemberString(CBaseObject* object, const char* member)
{
    if (!IsActive())
        return "";
    if (object == nullptr || member == nullptr)
        return nullptr;
    PushLookup(object, scripthooks::ObjectScriptClass(object), member);
    const char* text = AnchorString(-1);
    lua_pop(m_state, 1);
    return text;
}

void* CLuaSystem::GetObjectMemberUserData(CBaseObject* object, const char* member)
{
    if (!IsActive() || object == nullptr || member == nullptr)
        return nullptr;
    PushLookup(object, scripthooks::ObjectScriptClass(object), member);
    void* address = scriptcalls::ToAddress(m_state, -1);
    lua_pop(m_state, 1);
    return address;
}

int32_t CLuaSystem::GetObjectMemberRef(CBaseObject* object, const char* member)
{
    if (!IsActive() || object == nullptr || member == nullptr)
        return kNoReference;
    PushLookup(object, scripthooks::ObjectScriptClass(object), member);
    return luaL_ref(m_state, LUA_REGISTRYINDEX);
}

void CLuaSystem::ReleaseRef(int32_t reference)
{
    // Freeing is no script run, so it is done while paused too; a reference kept until
    // the host resumes would only leak.
    if (m_state != nullptr && reference >= 0)
        luaL_unref(m_state, LUA_REGISTRYINDEX, reference);
}

void CLuaSystem::CollectGlobalTableKeys(const char* name, std::vector<std::string>& keys)
{
    if (!IsActive() || name == nullptr)
        return;
    lua_State* L = m_state;
    PushLookup(nullptr, nullptr, name);
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            if (lua_type(L, -2) == LUA_TSTRING)
                keys.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}
