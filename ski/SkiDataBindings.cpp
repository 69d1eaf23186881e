// The hand-written parts of the ski data store's bindings. A reference to a list entry is
// the entry itself, pushed under its record class; it keeps its container alive (a weak-
// keyed registry table maps the reference to the container's user value), and when the
// entry is removed or its list reloaded the container's tracker has the bindings forget
// the address, so a later use of the reference raises "invalid 'self' ..." instead of
// touching freed memory.
#include "ski/SkiDataBindings.h"

#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <string>

namespace
{
// Registry name of the table BindingTieToOwner uses to keep a container's user value alive for as
// long as a reference to one of its entries exists.
constexpr const char* kReferenceOwnersKey = "ski_reference_owners";
// Holds the main thread's pointer as light userdata, written by LastingState whenever it runs on
// the main thread.
constexpr const char* kMainStateKey = "ski_main_state";
// Names a registry table whose keys are coroutines; being ordinary strong keys, they keep those
// threads from being collected.
constexpr const char* kAnchoredThreadsKey = "ski_reference_threads";

[[noreturn]] void RaiseFunctionError(lua_State* L, const char* function, tolua_Error* error)
{
    const std::string message = std::string("#ferror in function '") + function + "'.";
    BindingRaiseError(L, message.c_str(), error);
}

// Called before the container is used, so a wrong list number raises with the player lists
// untouched.
void RequirePlayerList(lua_State* L, int32_t which, const char* function)
{
    if (SkiDataContainer::IsPlayerList(which))
        return;
    tolua_Error error{};
    // The list number is the first argument after self, hence stack position 2.
    error.index = 2;
    error.array = 0;
    error.type = "0 or 1";
    RaiseFunctionError(L, function, &error);
}

// Checks a hand-written method's arguments: self of `className` at 1, then `required`
// numbers and up to `optional` more, nothing after them. Raises as the generated glue
// does; answers self.
void* CheckCall(lua_State* L, const char* className, const char* function, int required, int optional)
{
    tolua_Error error{};
    // Once `fits` turns false the later checks are skipped, so `error` still describes the first
    // argument that failed.
    bool fits = BindingIsUserType(L, 1, className, 0, &error) != 0;
    int index = 2;
    for (int i = 0; fits && i < required; ++i, ++index)
        fits = tolua_isnumber(L, index, 0, &error) != 0;
    // The 1 lets tolua accept a missing argument here; one that is present must still be a number.
    for (int i = 0; fits && i < optional; ++i, ++index)
        fits = tolua_isnumber(L, index, 1, &error) != 0;
    // After the loops `index` is one past the last argument allowed. With one required and two
    // optional numbers they cover 2, 3 and 4, and position 5 must be empty.
    if (fits)
        fits = tolua_isnoobj(L, index, &error) != 0;
    if (!fits)
        RaiseFunctionError(L, function, &error);
    // A value can have the right class and still hold a null pointer, as a reference does once its
    // entry has been forgotten, so the pointer needs its own test after the type check.
    void* self = tolua_tousertype(L, 1, nullptr);
    if (self == nullptr)
    {
        const std::string message = std::string("invalid 'self' in function '") + function + "'";
        BindingRaiseError(L, message.c_str(), nullptr);
    }
    return self;
}

SkiDataContainer* CheckContainer(lua_State* L, const char* function, int required, int optional = 0)
{
    // The cast from void* relies on CheckCall having matched the class name of argument 1.
    return static_cast<SkiDataContainer*>(CheckCall(L, "SkiDataContainer", function, required, optional));
}

int32_t IntArgument(lua_State* L, int index)
{
    // Use it after the argument checks: lua_tonumber gives 0 for a value that is not a number,
    // which would pass for a real id or index.
    return BindingNumberToInt32(lua_tonumber(L, index));
}

// The hook the tracker calls for an entry that is gone. `context` is the state LastingState chose,
// and `className` has to be the class the entry was pushed under for the matching script value to
// be found.
void ForgetInScripts(void* context, void* entry, const char* className)
{
    BindingRemoveMate(static_cast<lua_State*>(context), entry, className);
}

// The state the tracker reaches the scripts through later: the main thread when it is
// known, else the calling thread, anchored so that it outlives the container.
lua_State* LastingState(lua_State* L)
{
    // lua_pushthread puts the running thread on the stack and answers 1 for the main thread. Each
    // way out of this function pops that thread again, so the caller's stack is left as it was.
    if (lua_pushthread(L) == 1)
    {
        lua_pop(L, 1);
        // A light userdata does not keep its target alive, and need not here: the main thread
        // lives as long as the whole Lua state.
        lua_pushlightuserdata(L, L);
        lua_setfield(L, LUA_REGISTRYINDEX, kMainStateKey);
        return L;
    }
    // The pointer is there if an earlier call ran on the main thread; otherwise the field is nil
    // and lua_touserdata gives null.
    lua_getfield(L, LUA_REGISTRYINDEX, kMainStateKey);
    lua_State* main = static_cast<lua_State*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (main != nullptr)
    {
        lua_pop(L, 1);
        return main;
    }
    // The thread itself is still on the stack.
    lua_getfield(L, LUA_REGISTRYINDEX, kAnchoredThreadsKey);
    // The first coroutine to get this far creates the table. lua_setfield pops the value it
    // stores, so a copy is stored and the original stays on the stack for the insertion below.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kAnchoredThreadsKey);
    }
    // The stack holds the thread and then the table, so -2 is the thread. It becomes the key with
    // true as its value, and adding the same thread twice changes nothing.
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    // Removes the table and the thread pushed at the start.
    lua_pop(L, 2);
    return L;
}

// Pushes a reference to `entry` of the container at stack index 1 (nil for none).
void PushEntry(lua_State* L, SkiDataContainer* container, void* entry, const char* className)
{
    SkiPushTrackedReference(L, container->References(), entry, className);
}
} // namespace

void SkiPushTrackedReference(lua_State* L, SkiReferenceTracker& tracker, void* entry, const char* className)
{
    // A missing entry ends here, before the hook is set or anything is marked, so the tracker does
    // not hear of a null address.
    if (entry == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    // The hook is set with the first entry handed out and then kept. The state chosen at that
    // moment therefore serves later references too, whichever coroutine asks for them, which is
    // why it must outlast the current call.
    if (!tracker.HasHook())
        tracker.SetHook(&ForgetInScripts, LastingState(L));
    // Marking comes before pushing, so the tracker already knows the address when a script value
    // for it appears. Both steps take the same class name, which the hook later needs to find that
    // value.
    tracker.MarkHandedOut(entry, className);
    BindingPushUserType(L, entry, className);
    // Without a userdata on top there is no reference to tie to an owner.
    if (!lua_isuserdata(L, -1))
        return;
    // The 1 is the owner's stack position; a caller must still have the container there.
    BindingTieToOwner(L, kReferenceOwnersKey, 1);
}

namespace
{
int GetPlayerEntry(lua_State* L)
{
    // Serves both script forms and tells them apart by the argument count: self and list make 2,
    // self, list and id make 3. A fourth argument also selects the id form, where CheckContainer
    // then refuses it as one too many.
    const bool byId = lua_gettop(L) >= 3;
    SkiDataContainer* self = CheckContainer(L, "GetPlayer", byId ? 2 : 1);
    const int32_t which = IntArgument(L, 2);
    RequirePlayerList(L, which, "GetPlayer");
    // Both forms end in PushEntry, so a null answer from the container reaches the script as nil.
    PushEntry(L, self, byId ? self->GetPlayer(which, IntArgument(L, 3)) : self->GetPlayer(which),
              "PlayerInfo");
    return 1;
}

int GetHillEntry(lua_State* L)
{
    // Self alone asks for the container's no-argument GetSkocznia; a second argument is taken as
    // the id and must be a number.
    const bool byId = lua_gettop(L) >= 2;
    SkiDataContainer* self = CheckContainer(L, "GetSkocznia", byId ? 1 : 0);
    PushEntry(L, self, byId ? self->GetSkocznia(IntArgument(L, 2)) : self->GetSkocznia(), "SkoczniaInfo");
    return 1;
}

// The values of a record getter; nil for an id outside the table.
template <typename Push> int PushRecord(lua_State* L, const char* function, int results, Push push)
{
    // The number of results doubles as the number of optional arguments. A getter with three
    // results takes the id at 2, accepts unused numbers at 3 to 5 and refuses anything at 6.
    SkiDataContainer* self = CheckContainer(L, function, 1, results);
    const PlayerRecordsInfo* record = self->GetRecords(IntArgument(L, 2));
    if (record == nullptr)
    {
        // One nil is enough whatever `results` says, since Lua fills the remaining variables of an
        // assignment with nil.
        lua_pushnil(L);
        return 1;
    }
    // `push` must leave exactly `results` values on the stack, because the return value tells Lua
    // how many to take; the first pushed is the script's first result.
    push(*record);
    return results;
}

// Pushes the number `read` gives, or nil when it could not be read.
template <typename Number>
int PushReadNumber(lua_State* L, const char* function, bool (SkiDataContainer::*read)(Number&))
{
    SkiDataContainer* self = CheckContainer(L, function, 0);
    Number value{};
    // The separate success flag lets a script tell a stored 0, which arrives as the number 0, from
    // a failed read, which arrives as nil.
    if ((self->*read)(value))
        lua_pushnumber(L, value);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

// Makes CheckCall, which is local to this file, available to other binding code with the same
// checks and messages.
void* SkiCheckScriptCall(lua_State* L, const char* className, const char* function, int required,
                         int optional)
{
    return CheckCall(L, className, function, required, optional);
}

// ---------------------------------------------------------------------------------------
// Player list operations

inline namespace skidatascript
{
// As in the other list operations here, `L` serves only to raise the error for a wrong list
// number. A false result is the container's own answer for a list number that was accepted.
bool LoadPlayers(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName)
{
    RequirePlayerList(L, which, "LoadPlayers");
    return self->LoadPlayers(which, fileName);
}

bool SavePlayers(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName)
{
    RequirePlayerList(L, which, "SavePlayers");
    return self->SavePlayers(which, fileName);
}

bool AddPlayersFromFile(SkiDataContainer* self, lua_State* L, int32_t which, const char* fileName)
{
    RequirePlayerList(L, which, "AddPlayersFromFile");
    return self->AddPlayersFromFile(which, fileName);
}

bool DeleteEntryFromPlayers(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                            bool save)
{
    RequirePlayerList(L, which, "DeleteEntryFromPlayers");
    return self->DeleteEntryFromPlayers(which, player, save);
}

bool AddEntryToPlayers(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                       const char* name, const char* surname, bool save)
{
    RequirePlayerList(L, which, "AddEntryToPlayers");
    return self->AddEntryToPlayers(which, player, name, surname, save);
}

bool AddEntryToPlayersEnd(SkiDataContainer* self, lua_State* L, int32_t which, PlayerInfo& player,
                          const char* name, const char* surname, bool save)
{
    RequirePlayerList(L, which, "AddEntryToPlayersEnd");
    return self->AddEntryToPlayersEnd(which, player, name, surname, save);
}

// With no result to return, the raised error is the script's only sign of a wrong list number.
void ResetPlayersIndex(SkiDataContainer* self, lua_State* L, int32_t which)
{
    RequirePlayerList(L, which, "ResetPlayersIndex");
    self->ResetPlayersIndex(which);
}

const char* GetPlayerName(SkiDataContainer* self, lua_State* L, int32_t which)
{
    RequirePlayerList(L, which, "GetPlayerName");
    return self->GetPlayerName(which);
}

// Shares its error text with the form without an id, so the message alone does not tell which of
// the two was called.
const char* GetPlayerName(SkiDataContainer* self, lua_State* L, int32_t which, int32_t id)
{
    RequirePlayerList(L, which, "GetPlayerName");
    return self->GetPlayerName(which, id);
}

const char* GetNextPlayerSurname(SkiDataContainer* self, lua_State* L, int32_t which)
{
    RequirePlayerList(L, which, "GetNextPlayerSurname");
    return self->GetNextPlayerSurname(which);
}

const char* GetPlayerSurname(SkiDataContainer* self, lua_State* L, int32_t which, int32_t id)
{
    RequirePlayerList(L, which, "GetPlayerSurname");
    return self->GetPlayerSurname(which, id);
}

int32_t GetPlayersSize(SkiDataContainer* self, lua_State* L, int32_t which)
{
    RequirePlayerList(L, which, "GetPlayersSize");
    return self->GetPlayersSize(which);
}
} // namespace skidatascript

// ---------------------------------------------------------------------------------------
// References

int tolua_ski_SkiDataContainer_GetPlayer00(lua_State* L)
{
    return GetPlayerEntry(L);
}

// Runs the same code as GetPlayer00, so the form is chosen by the argument count and not by which
// of the two functions was registered or called.
int tolua_ski_SkiDataContainer_GetPlayer01(lua_State* L)
{
    return GetPlayerEntry(L);
}

// Has a single form: list number and index are both required, and a missing index raises an error.
int tolua_ski_SkiDataContainer_GetPlayerByListIndex00(lua_State* L)
{
    SkiDataContainer* self = CheckContainer(L, "GetPlayerByListIndex", 2);
    const int32_t which = IntArgument(L, 2);
    RequirePlayerList(L, which, "GetPlayerByListIndex");
    PushEntry(L, self, self->GetPlayerByListIndex(which, IntArgument(L, 3)), "PlayerInfo");
    return 1;
}

int tolua_ski_SkiDataContainer_GetSkocznia00(lua_State* L)
{
    return GetHillEntry(L);
}

int tolua_ski_SkiDataContainer_GetSkocznia01(lua_State* L)
{
    return GetHillEntry(L);
}

int tolua_ski_SkiDataContainer_GetSponsor00(lua_State* L)
{
    SkiDataContainer* self = CheckContainer(L, "GetSponsor", 1);
    PushEntry(L, self, self->GetSponsor(IntArgument(L, 2)), "SponsorInfo");
    return 1;
}

int tolua_ski_SkiDataContainer_GetStuff00(lua_State* L)
{
    SkiDataContainer* self = CheckContainer(L, "GetStuff", 1);
    PushEntry(L, self, self->GetStuff(IntArgument(L, 2)), "StuffInfo");
    return 1;
}

// ---------------------------------------------------------------------------------------
// Result records

int tolua_ski_SkiDataContainer_GetWinsRecord00(lua_State* L)
{
    return PushRecord(L, "GetWinsRecord", 1, [L](const PlayerRecordsInfo& r) { lua_pushnumber(L, r.wins); });
}

int tolua_ski_SkiDataContainer_GetPodiumsRecord00(lua_State* L)
{
    return PushRecord(L, "GetPodiumsRecord", 1,
                      [L](const PlayerRecordsInfo& r) { lua_pushnumber(L, r.podiums); });
}

// Gives two numbers, rowFirst and then rowSecond; scripts receive them by position, so the order
// of the pushes is part of the interface.
int tolua_ski_SkiDataContainer_GetRowRecord00(lua_State* L)
{
    return PushRecord(L, "GetRowRecord", 2,
                      [L](const PlayerRecordsInfo& r)
                      {
                          lua_pushnumber(L, r.rowFirst);
                          lua_pushnumber(L, r.rowSecond);
                      });
}

int tolua_ski_SkiDataContainer_GetSeasonRecord00(lua_State* L)
{
    return PushRecord(L, "GetSeasonRecord", 2,
                      [L](const PlayerRecordsInfo& r)
                      {
                          lua_pushnumber(L, r.seasonFirst);
                          lua_pushnumber(L, r.seasonSecond);
                      });
}

// The value comes first, followed by its two companions. For an unknown id all three script
// variables end up nil.
int tolua_ski_SkiDataContainer_GetLongestRecord00(lua_State* L)
{
    return PushRecord(L, "GetLongestRecord", 3,
                      [L](const PlayerRecordsInfo& r)
                      {
                          lua_pushnumber(L, r.longestValue);
                          lua_pushnumber(L, r.longestFirst);
                          lua_pushnumber(L, r.longestSecond);
                      });
}

int tolua_ski_SkiDataContainer_GetHighestRecord00(lua_State* L)
{
    return PushRecord(L, "GetHighestRecord", 3,
                      [L](const PlayerRecordsInfo& r)
                      {
                          lua_pushnumber(L, r.highestValue);
                          lua_pushnumber(L, r.highestFirst);
                          lua_pushnumber(L, r.highestSecond);
                      });
}

// ---------------------------------------------------------------------------------------
// Script files: nil for a value that could not be read

int tolua_ski_SkiDataContainer_ReadShort00(lua_State* L)
{
    // The value passes through an int16_t, so a script sees whole numbers from -32768 to 32767, or
    // nil.
    return PushReadNumber<int16_t>(L, "ReadShort", &SkiDataContainer::ReadShort);
}

int tolua_ski_SkiDataContainer_ReadFloat00(lua_State* L)
{
    return PushReadNumber<float>(L, "ReadFloat", &SkiDataContainer::ReadFloat);
}

int tolua_ski_SkiDataContainer_ReadString00(lua_State* L)
{
    SkiDataContainer* self = CheckContainer(L, "ReadString", 0);
    std::string text;
    // Pushing with an explicit length keeps embedded zero bytes, and Lua copies the text, so the
    // local string may end with this call. An empty string that was read stays distinct from nil.
    if (self->ReadString(text))
        lua_pushlstring(L, text.data(), text.size());
    else
        lua_pushnil(L);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Folder browser

int tolua_ski_SkiDirBrowser_GetNextFile00(lua_State* L)
{
    // Checked here directly because CheckCall handles numbers only and argument 2 is a flag. The
    // tests stop at the first failure, which leaves `error` describing that argument.
    tolua_Error error{};
    if (!BindingIsUserType(L, 1, "SkiDirBrowser", 0, &error) || !BindingIsFlag(L, 2, 1, &error) ||
        !tolua_isnoobj(L, 3, &error))
        RaiseFunctionError(L, "GetNextFile", &error);
    auto* self = static_cast<SkiDirBrowser*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'GetNextFile'", nullptr);
    // The script's own flag argument is checked but not read; the call starts from false and
    // GetNextFile sets the outcome.
    bool isDirectory = false;
    const char* name = self->GetNextFile(isDirectory);
    if (name)
        lua_pushstring(L, name);
    else
        lua_pushnil(L);
    // The flag is pushed after a nil name too, so there are two results either way and a script
    // loop has to test the name for the end.
    BindingPushFlag(L, isDirectory);
    return 2;
}
