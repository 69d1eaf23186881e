// The script state kept beside a savegame, and the guards that keep script references to
// scene objects sound across scene changes. The file "%s.lb" (the savegame's path and
// ".lb") is one chunk "LuaE" holding tagged key and value records written from the global
// table; scene objects travel by name, math values as their fields' bytes, and the
// script-side fields of objects (their mates) only below the global gObjects.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

struct lua_State;
class CBaseObject;

// Record codes of the "LuaE" body. Each key record (text, number or object) is followed by
// one value record; a table's records end with LSR_END.
enum LuaStateRecord : uint8_t
{
    LSR_VECTOR = 1,
    LSR_VECTOR3 = 2,
    LSR_VECTOR2 = 3,
    LSR_MATRIX = 4,
    LSR_GAME_TIME = 5,
    LSR_BOUNDING_BOX = 6,
    LSR_OCT_ELEMENT = 7,
    LSR_OCT_BOX = 8,
    LSR_QUATERNION = 9,
    LSR_OBJECT = 10,
    LSR_TEXT = 11,
    LSR_NUMBER = 12,
    LSR_TABLE = 13,
    LSR_TEXT_KEY = 14,
    LSR_NUMBER_KEY = 15,
    LSR_MATE = 16,
    LSR_NOTHING = 17,
    LSR_END = 18,
    // A boolean value: one byte, 0 for false and 1 for true.
    LSR_BOOLEAN = 19,
};

// Writes "%s.lb" from the global table, replacing an older file only once the new one is
// complete. True when written, or when there is nothing to write (no state open or the
// running flag off); false (logged) when the file could not be written.
bool SaveLuaState(const char* savegamePath);

// Checks the mates (leaving out the objects the pending scene switch carries over), then
// restores "%s.lb" into the running state. The whole file is read and checked before any
// global is touched: a missing or malformed file is reported and changes nothing. Entries
// naming objects that are gone are dropped with a warning. False when nothing was
// restored; true when not running (nothing to do).
bool LoadLuaState(const char* savegamePath);

// Runs the scripts' own preparation for a save, gSave.Save(path), with the path (every
// "\\" turned into "/") passed as a string argument. Errors are reported like any script
// error; nothing happens when no state is open or the running flag is off.
void CallSaveGameScript(const char* savegamePath);

// Prints every scene object that still has a mate, except those in leaveOut (null: none),
// between the lines "----=====Checking mates=====----" and "----=====Finished=====----".
// A null state prints only those two lines.
void CheckMates(lua_State* L, const CDynArray<CBaseObject*>* leaveOut);
// Prints the keys of the object's mate.
void DumpMate(lua_State* L, CBaseObject* object);

// Before a scene switch: removes every script reference to a scene object that the switch
// will destroy (values set to nil, entries keyed by such an object removed), walking the
// globals and the mates of the objects carried over. Runs no script text.
void ValidateScriptState();

// Called by the scene loader before a savegame load or a level switch; there is nothing to
// check at that point.
void CheckLuaStateBeforeLoad(lua_State* L);

// True when the value on top of the stack is a user object whose binding class, or one of
// its bases, has a readable field Name (the mark of a scene object). The stack is left as
// found.
bool ClassHasNameField(lua_State* L);
