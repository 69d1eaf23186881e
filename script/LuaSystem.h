// CLuaSystem (gLua): the script host. It owns the one Lua state in which the game's
// rules and screens run, loads script files and text chunks, reports script errors to
// the console, and lets the engine call script functions by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;
class CBaseObject;
class CLuaElement;
class CPerfCounter;
class CVector3;
class Vector;

// Engine error codes of a script run (ReportError).
constexpr int32_t LUA_RESULT_OK = 0;
constexpr int32_t LUA_RESULT_RUN_ERROR = 1;
constexpr int32_t LUA_RESULT_FILE_ERROR = 2;
constexpr int32_t LUA_RESULT_SYNTAX_ERROR = 3;
constexpr int32_t LUA_RESULT_MEMORY_ERROR = 4;
constexpr int32_t LUA_RESULT_HANDLER_ERROR = 5;

// PlayFile kinds.
constexpr int32_t LUA_FILE_SCENE = 0;
constexpr int32_t LUA_FILE_GLOBAL = 1;
constexpr int32_t LUA_FILE_PATH = 2;

// The global script, of kind LUA_FILE_GLOBAL: every begin-game runs it first, and the
// game's other scripts come from it.
constexpr const char* kGlobalScriptName = "global";

class CLuaSystem
{
public:
    // --- Lifecycle and loading -------------------------------------------------------

    // Opens the state with its libraries, the bit library and the binding packages. A
    // state still open from an earlier game is closed first.
    void Start(int32_t mode);
    // Calls GameClose on gObjectManager (while running), frees the elements the scripts
    // made and never deleted, then closes the state and the clone registry. The running
    // flag keeps its value.
    void Close();
    // Finds, loads and runs one script file: kind 0 the scene folder, 1 the global
    // scripts, 2 a path given whole (source text only).
    void PlayFile(const char* name, int32_t kind = LUA_FILE_GLOBAL);
    // Runs a text chunk (source text only); errors are reported under the text itself.
    // The run's engine error code (0 success; 0 too when scripts are not running).
    int32_t DoString(const char* text);
    // The two console lines of a script error; code 0 prints nothing. Every error it is
    // handed counts as a failure (below), also without a console.
    void ReportError(const char* name, int32_t code);
    // Makes `name` a script class derived from the registered class `base`. Equal names
    // (case-sensitive) do nothing.
    void RegisterClass(const char* name, const char* base);
    // A full collection; the kilobytes freed (0 when not running).
    int32_t CallGC();
    // Prints "kilobytes in use / collection threshold".
    void ReportGCStats();
    // Installs (with the console present) or removes the line hook.
    void EnableDebugHooks(bool on);
    // Forgets everything the scripts hold for an engine object that dies.
    void RemoveMate(void* address, const char* className);

    // --- Arguments of the argument-list calls, first argument first ------------------

    // With `clone` the script side takes the value over and destroys it when collected.
    void PushUserType(void* address, const char* className, bool clone);
    // A copy of the vector (class "CVector3" or "Vector") that the script side owns. The
    // copy lives inside its user value, so Lua's collector frees it with the value and no
    // engine memory is ever handed over; while no script state runs nothing is made and
    // nothing is pushed, as for every argument push.
    void PushVectorCopy(const CVector3& value);
    void PushVectorCopy(const Vector& value);
    void PushNumber(double value);
    // nil for null.
    void PushString(const char* text);
    // Under the object's script class; nil for null.
    void PushObject(CBaseObject* object);
    // A new table holding the texts as strings at 1, 2, ...
    void PushStringList(const std::vector<std::string>& texts);

    // --- Queries; each leaves the script stack as it found it ------------------------

    float GetGlobalNumber(const char* name);
    // The global's text (a number converted); "" when not running; null for other values.
    // The text stays valid until the next string query.
    const char* GetGlobalString(const char* name);
    void* GetGlobalUserData(const char* name);
    // A registry reference to the global's value; kNoReference when not running.
    int32_t GetGlobalRef(const char* name);
    float GetObjectMemberNumber(CBaseObject* object, const char* member);
    // True and the value when the member is a number or a text that reads as one;
    // otherwise false with `value` untouched.
    bool GetObjectNumber(CBaseObject* object, const char* member, float& value);
    const char* GetObjectMemberString(CBaseObject* object, const char* member);
    void* GetObjectMemberUserData(CBaseObject* object, const char* member);
    int32_t GetObjectMemberRef(CBaseObject* object, const char* member);
    void ReleaseRef(int32_t reference);
    // Appends the text keys of the global table `name`, in traversal order.
    void CollectGlobalTableKeys(const char* name, std::vector<std::string>& keys);

    // --- Calls by name ---------------------------------------------------------------

    // A name holding "(" or "=" is script text run with `self` bound to the object.
    void Play(CBaseObject* object, const char* name);
    void PlayWithNumber(CBaseObject* object, const char* name, float value);
    // Plays one method on many objects in turn, each call as Play would make it. The method
    // is found once per run of objects of one class, and the class table it sits in is kept
    // on the stack with its key and the message handler; each call takes the function from
    // that table (one raw read, compared with the one found), pushes its object from the
    // push cache and runs in its own protected call. Every check of Play holds for each object (its class, a mate field of that name,
    // the method replaced in its class table, the class chain changed); an object that
    // fails one takes Play's general path. Objects go to Play() in the order wanted.
    class CPlayBatch
    {
    public:
        CPlayBatch(CLuaSystem& lua, const char* name);
        ~CPlayBatch();
        CPlayBatch(const CPlayBatch&) = delete;
        CPlayBatch& operator=(const CPlayBatch&) = delete;
        void Play(CBaseObject* object);
        // The object likely played next (may be null): what its push reads is loaded into
        // the cache while the current call runs. Only its address is used.
        void Expect(const CBaseObject* object) const;

    private:
        // Finds the method for objects of the class and pushes it; false leaves no run.
        bool StartRun(const char* className);
        void EndRun();
        // The state is still the one the batch began on.
        bool SameState() const { return m_state != nullptr && m_lua.m_state == m_state; }

        CLuaSystem& m_lua;
        const char* m_name;
        // Null when every object takes Play (script text, no state, no stack room).
        lua_State* m_state = nullptr;
        // Stack top before the batch; base + 1 holds the message handler and base + 2 the
        // push table, base + 3 and base + 4 the run's class table and key.
        int m_base = 0;
        const char* m_runClass = nullptr;
        uint32_t m_runVersion = 0;
        const void* m_functionAddress = nullptr;
        const void* m_metatable = nullptr;
        const bool* m_mateFlag = nullptr;
        int m_mates = -2; // no reference
        // The "LUA" statistics section, held over the whole batch instead of each call.
        CPerfCounter* m_section = nullptr;
    };
    // true passes 1, false passes nil. Answers whether the method returned a true value
    // (false when it was not called or raised an error).
    bool PlayWithFlag(CBaseObject* object, const char* name, bool flag);
    void PlayWithObject(CBaseObject* object, const char* name, CBaseObject* argument);
    void PlayWithString(CBaseObject* object, const char* name, const char* text);
    void PlayElement(CLuaElement* element, const char* name);
    void PlayElementWithElement(CLuaElement* element, const char* name, CLuaElement* argument);
    void PlayElementWithObject(CLuaElement* element, const char* name, CBaseObject* argument);
    // Calls with the `count` values pushed just before, which are popped in any case.
    void CallObjectWithArgs(int32_t count, CBaseObject* object, const char* name);
    void PlayElementWithArgs(int32_t count, CLuaElement* element, const char* name);
    // A global function, no self.
    void Call(int32_t count, const char* name);

    // --- Failures -------------------------------------------------------------------
    // The script errors reported since the last ClearFailures, and the first of them as
    // one line: the script's own message (file and line first) when it gave one, else
    // what went wrong where.
    int32_t GetFailureCount() const { return m_failureCount; }
    const std::string& GetFirstFailure() const;
    // Why the global script could not be read or compiled when it was last played since
    // the last ClearFailures, in the same form; empty when it ran (errors while it ran
    // included). Only that leaves a game nothing to run: the shell asks after a start.
    const std::string& GetGlobalScriptFailure() const;
    void ClearFailures();

    // --- State ----------------------------------------------------------------------

    bool IsRunning() const { return m_running; }
    // The console lines "-" and "+".
    void SetRunning(bool running) { m_running = running; }
    // Null when no state is open.
    lua_State* GetState() const { return m_state; }

    static constexpr int32_t kNoReference = -2;

    // The value given to Start; scripts read it as gLua.Mode.
    int32_t Mode = 0;

    // One call by name, as the protected trampoline carries it out.
    struct CallRequest;

private:
    bool IsActive() const { return m_state != nullptr && m_running; }
    // Loads and runs a chunk; returns an engine error code (0 success) and reports
    // nothing itself. Binary chunks are accepted only with `allowBinary`.
    int32_t RunChunk(const char* data, size_t size, const char* chunkName, bool allowBinary);
    // PlayFile's work: the file's own engine error code (a missing file is a file error
    // also where it is not reported) and the path it chose.
    int32_t LoadAndRunFile(const char* name, int32_t kind, std::string& chosen);
    // Runs the request in protected mode; the `argumentCount` values below it are
    // consumed. Returns an engine error code.
    int32_t RunCall(CallRequest& request, int32_t argumentCount);
    // Pushes the looked-up value (global or member) or nil on failure; false when the
    // lookup raised a script error (reported under the name).
    bool PushLookup(void* self, const char* className, const char* name);
    // The string query's result: anchored in the registry so it outlives the pop.
    const char* AnchorString(int index);
    // Which message a callee that is no function gets.
    enum class NotFunctionReport : uint8_t
    {
        Object,
        Element,
        ObjectWithArgs,
        Global,
        GameClose,
    };
    // Runs the request and reports what went wrong: the "is not function" message of its
    // kind, and a script error under the name unless `reportErrors` is off.
    void Dispatch(CallRequest& request, int32_t argumentCount, NotFunctionReport report, const char* who,
                  bool reportErrors);
    void CallGameClose();

    bool m_running = false;
    lua_State* m_state = nullptr;
    int32_t m_failureCount = 0;
};

extern CLuaSystem gLua;
