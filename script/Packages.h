// The opening of every binding package into a script state, in the order scripts rely
// on: console, the console extras, math, objects, the object extras, game and engine,
// user interface, ski jumping, and the Editor module in the editor mode only.
#pragma once

struct lua_State;

// Opens the binding layer and every package, with the functions added between them
// (gcprint, getregistry, deleteclone). Call once per state, after the standard
// libraries and the bit library. Raises a script error only when Lua runs out of
// memory, so call it inside a protected call.
void OpenBindingPackages(lua_State* L);

// A package's close operation: every constant, class, module and global function name
// the package put into the global table is set to nil, and every global variable it
// registered is removed. The host does not call it (closing the state releases
// everything). Packages: "console", "mathtypes", "objects", "engine", "ui", "ski",
// "editor"; an unknown or unopened one does nothing.
void CloseBindingPackage(lua_State* L, const char* package);
