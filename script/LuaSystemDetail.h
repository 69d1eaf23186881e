// Pieces shared by the host's two sources (LuaSystem.cpp, ScriptCalls.cpp): the message
// handler, the error-code mapping, the script performance section and the pushing of
// engine objects through the binding layer. Not for use outside script/.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;
class CPerfCounter;

namespace luasystemdetail
{
// Registry slots of the host's own C functions, made once per state so that a call does
// not allocate a closure.
extern int gMessageHandlerRef;
extern int gCallRef;
extern int gLookupRef;

// Pushes the message handler of every protected run: it hands the message to a script
// _ERRORMESSAGE when one is a function, else logs it.
void PushMessageHandler(lua_State* L);
// The C function behind it (also called directly for syntax errors). It keeps the
// message for the failure record until the run's error is reported.
int MessageHandler(lua_State* L);
// The message of the last error the handler saw; ReportError takes it and clears it.
extern std::string gLastErrorMessage;
// The protected bodies of a call by name and of a lookup. Each takes the request that
// RunCall or PushLookup left in gPendingRequest (read at once, before any script runs, so
// nested calls cannot disturb it) and has the push table as its upvalue.
int CallTrampoline(lua_State* L);
int LookupTrampoline(lua_State* L);
// Lua's status codes to the engine's (run 1, file 2, syntax 3, memory 4, handler 5).
int32_t EngineErrorCode(int luaStatus);

// Pushes the host's push table (nil when there is none).
void PushPushTable(lua_State* L);
// Pushes exactly one value like PushEngineObject, with the host's push table at the
// absolute or pseudo index `pushTable`.
void PushEngineObjectWith(lua_State* L, int pushTable, void* address, const char* className);
// The same for a caller that holds the class's metatable (a batch calling objects of one
// class): a remembered value is recognised by that reference, with no class name compared.
// True when the value pushed has that metatable.
bool PushEngineObjectOfClass(lua_State* L, int pushTable, void* address, const char* className,
                             const void* metatable);
// Starts loading the remembered slot of `address` into the cache without waiting for it: a
// caller that knows the next object pushed overlaps that load with the current call.
void PrefetchPushed(const void* address);
// Pushes exactly one value: the engine object as a user value of the class (with its
// mate), or nil for a null address or a class the bindings do not know.
void PushEngineObject(lua_State* L, void* address, const char* className);
// The same, recorded as owned by the script side.
void PushEngineClone(lua_State* L, void* address, const char* className);

// Drops the methods prepared for calls by name (ScriptCalls.cpp); the state that held
// them is closing or gone.
void ForgetPreparedCalls();

// Begins the "LUA" statistics panel's counter when it is enabled and answers it (null
// otherwise), for EndScriptSection to end.
CPerfCounter* BeginScriptSection();
void EndScriptSection(CPerfCounter* counter);

// Brackets DoString and the call forms with the "LUA" statistics panel's counter.
class CScriptSection
{
public:
    CScriptSection() : m_counter(BeginScriptSection()) {}
    ~CScriptSection() { EndScriptSection(m_counter); }
    CScriptSection(const CScriptSection&) = delete;
    CScriptSection& operator=(const CScriptSection&) = delete;

private:
    CPerfCounter* m_counter;
};
} // namespace luasystemdetail
