// The binding conventions every package follows, as a run-time layer over tolua++:
// mates (script-side fields of engine objects), the three kinds of ownership, the
// class lookup through bases, the operators, the error texts, and the conversions of
// flags and numbers between the engine and the scripts.
#pragma once

#include "script/LuaElement.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

struct lua_State;
struct tolua_Error;

// --- The layer ----------------------------------------------------------------------

// Opens tolua++ and the conventions for the state. Every package's opening operation
// calls it first; the first call does the work, later ones find it done.
void BindingOpen(lua_State* L);

// Registry key of the mate table: registry["tolua_tbl_mate"][type name][light user
// value of the address] is the mate of that object under that type.
inline constexpr const char* kBindingMateTable = "tolua_tbl_mate";

// --- Engine objects in the scripts --------------------------------------------------

// Pushes exactly one value: the object as a user value of the class (its mate and the
// class chain answer lookups on it), or nil for a null address or a class the bindings
// do not know. The engine keeps owning the object (borrowed).
void BindingPushUserType(lua_State* L, void* object, const char* className);
// The same, recorded in the clone registry first: the script side owns the object and
// destroys it through the class's collector when the value is collected.
void BindingPushClone(lua_State* L, void* object, const char* className);
// Ties the value at ownerIndex to the user value on top of the stack: while a script holds
// that value (a reference into the owner), the owner is not collected. registryKey names
// the weak-keyed table in the registry that keeps the ties. Leaves the stack as it was.
void BindingTieToOwner(lua_State* L, const char* registryKey, int ownerIndex);

// Makes `name` a script class derived from the registered class `base` (a user type
// with its class table). False, with nothing registered, when `base` is unknown or a
// name is empty or longer than 120 characters. Raises only on memory errors.
bool BindingRegisterScriptClass(lua_State* L, const char* name, const char* base);

// Forgets an engine object that dies: its clone record (so the collector leaves it
// alone), its mate under `className`, tolua++'s cached user value, and every user value
// still holding the address is cleared, so a later call through one of them reports
// "invalid 'self' in function '...'" instead of touching freed memory.
void BindingRemoveMate(lua_State* L, void* object, const char* className);

// Objects the script side owns: made by `new` in the glue (script-made values and
// clones alike) or pushed through BindingPushClone. Only these may be freed by a script
// (`delete`, tolua_raw_delete); borrowed engine objects never are. The record goes when
// the object is freed through the bindings or forgotten by BindingRemoveMate, so an
// engine that frees an object the scripts made calls BindingRemoveMate first.
// `release`, when given, frees the object should the scripts never delete it: the state's
// close calls it (BindingReleaseOwnedObjects).
using BindingReleaseFunction = void (*)(void* object);
void BindingRecordOwned(lua_State* L, void* object, BindingReleaseFunction release = nullptr);
bool BindingIsOwned(lua_State* L, void* object);
// A script-visible element made for the scripts (`new` of a screen, an element, an action
// or an element kind): owned by them, and freed when the state closes unless a script
// deleted it first. Only elements get this: their base forgets the record in the host's
// state (gLua, whose close is the one that frees them) whenever they die, however they
// die, so the close never meets a record of a freed object.
template <typename T> T* BindingRecordMadeElement(lua_State* L, T* object)
{
    static_assert(std::is_base_of_v<CLuaElement, T>, "only elements forget their record when they die");
    BindingRecordOwned(L, object, [](void* made) { delete static_cast<T*>(made); });
    return object;
}
// Frees every object still recorded with a release function, each through its own, in
// the order they were made; the state's close runs it while the state is still open, so
// the destructors' script calls (a screen made before its elements deletes them through
// their "delete", as when a script deletes it) still work. Freeing one object may
// free others (their records go with them) or run scripts that make new ones, which the
// next round frees; after a bounded number of rounds the count still left is returned
// (and those objects are kept).
size_t BindingReleaseOwnedObjects(lua_State* L);
// Raises "#ferror in function '<function>'." (argument #1, '[script-owned object]'
// expected) unless the script side owns `object`. Every path that frees an object for a
// script calls it first.
void BindingRequireOwned(lua_State* L, void* object, const char* function = "delete");

// The numeric type tag of a declared type (declaration order within the state, from
// 1); 0 for an unknown name. "destroying clone of type %d" prints it.
int32_t BindingTypeTag(lua_State* L, const char* typeName);

// deleteclone's work: when the user value at `index` holds an object recorded in the
// clone registry, the record is removed (the collector leaves the object alone from now
// on) and the recorded type's tag is returned; 0 when it is not recorded, -1 when the
// state has no clone registry.
int32_t BindingReleaseClone(lua_State* L, int index);

// --- Fast paths -----------------------------------------------------------------------

// Inside a function registered through the layer (upvalue 1 is its class table): the
// object of the call when argument 1 is a user value whose metatable is that class
// exactly, else null (another type, a derived class, a freed object: the caller takes
// its full test, which reports the error).
void* BindingFastSelf(lua_State* L);
// Moves on whenever a class table or a registration changes (a method added to a class,
// a class registered); caches of looked-up methods compare it. A method replaced in
// place (the key already present) does not move it: such caches also check the value.
uint32_t BindingClassVersion();
// For the type whose metatable is at `metatable`: pushes its mate table and returns the
// address of its mate flag, which stays false until an object of the type gets a mate
// (until then an object's own fields cannot hide its class's methods); the address lives
// as long as the state. Null, with nothing pushed, for a metatable without the layer's
// events.
const bool* BindingPushTypeMates(lua_State* L, int metatable);

// --- Values the scripts own, held inside their user values --------------------------

// Pushes a new user value of the class with room for one value of `size` bytes inside it
// and returns that room (aligned to `alignment`, a power of two); the caller constructs
// the value there. The scripts own it like a clone: its memory goes with the user value,
// `delete` clears the value (later calls report an invalid self), and no registry record
// is kept, so making and collecting one costs one allocation. Only for types whose
// destructor does nothing. Pushes nil and returns null for a class the bindings do not
// know.
void* BindingNewInlineValue(lua_State* L, size_t size, size_t alignment, const char* className);
template <typename T> void BindingPushInlineValue(lua_State* L, const T& value, const char* className)
{
    static_assert(std::is_trivially_destructible_v<T>, "an inline value is never destroyed");
    if (void* room = BindingNewInlineValue(L, sizeof(T), alignof(T), className))
        new (room) T(value);
}
// When the user value at stack index 1 holds `object` inside itself: forgets its mate,
// clears it and returns true (what `delete` does to such a value). False otherwise.
bool BindingReleaseInlineValue(lua_State* L, const void* object);

// --- Conversions between the engine and the scripts ---------------------------------

// A flag reaches the scripts as 1 (true) or nil (false).
void BindingPushFlag(lua_State* L, bool flag);
// A boolean argument: absent gives `absent`; nil, false and 0 are false; any other
// value is true.
bool BindingToFlag(lua_State* L, int index, bool absent = false);

// A script number as a 32-bit integer: truncated toward zero through int64 (saturating
// beyond +-2^63) and cut to its low 32 bits, so 4294967295 stays all ones; NaN gives 0.
int32_t BindingNumberToInt32(double value);
// The int64 step of the above: truncated toward zero, saturating, NaN 0.
int64_t BindingNumberToInt64(double value);
// An optional number argument: none or nil gives `absent`; integers by the rule above.
int32_t BindingIntArgument(lua_State* L, int index, int32_t absent);
float BindingFloatArgument(lua_State* L, int index, float absent);

// --- Entries of the generated glue (script/BindingGlue.h routes tolua++'s names here) --

// Registration: types get the conventions' class events and a numeric tag; classes
// their release entry tolua_raw_delete; functions their script names (operator_add,
// instance ...); modules with variables the read-only rule.
void BindingDeclareType(lua_State* L, const char* typeName);
void BindingRegisterClass(lua_State* L, const char* scriptName, const char* typeName, const char* baseName,
                          int (*collector)(lua_State*));
void BindingRegisterFunction(lua_State* L, const char* name, int (*function)(lua_State*));
void BindingRegisterModule(lua_State* L, const char* name, int hasVariables);

// Variables: a class's setters refuse objects of the constant kind ("const X", class
// constants that may live in read-only memory) with "value of const variable cannot be
// changed", also when a script calls the setter directly. A variable registered without
// a setter is read-only: assigning to it on an object stores the value in the object's
// mate, where later reads of that name find it first, and the engine's value is never
// written (as for any name the class does not bind).
void BindingRegisterVariable(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*));

// tolua++'s type test, refusing besides a user value whose object was freed (cleared by
// `delete` or RemoveMate) with '[live object]' expected, so no operation reads through
// it; BindingRaiseError reports a refused self as "invalid 'self' in function '...'".
int BindingIsUserType(lua_State* L, int index, const char* type, int optional, tolua_Error* error);

// A boolean parameter accepts nil, booleans and numbers; absent counts when `optional`.
int BindingIsFlag(lua_State* L, int index, int optional, tolua_Error* error);
int BindingToFieldFlag(lua_State* L, int table, int index, int absent);
void BindingPushFieldFlag(lua_State* L, int table, int index, int flag);

// Before an object made or owned by the scripts is destroyed (script `delete`, or the
// collector of a clone): its clone record and mate go, and the user value at stack
// index 1, when it holds the object, is cleared so that later calls through it report
// an invalid self.
void BindingForgetObject(lua_State* L, void* object);

// --- Error reports of the generated glue --------------------------------------------

// tolua++'s error entry with this system's texts: "#f..." becomes
// "%s\n     argument #%d is '%s'; '%s' expected.\n", "#v..." becomes
// "%s\n     value is '%s'; '%s' expected.\n"; function names are the ones scripts call
// (operator_add, instance ...), and a nil where a reference is expected reads
// "#ferror (nil passed as reference)"; a "#f" report on a freed object as argument #1
// reads "invalid 'self' in function '...'". Raises a script error; never returns.
[[noreturn]] void BindingRaiseError(lua_State* L, const char* message, tolua_Error* error);
