// The opening of every binding package into a script state, in the order scripts rely
// on: the script layer's own (console, the console extras, math), then the packages of
// the layers above in the order they were added at start-up (objects, game and engine,
// user interface, ski jumping, the Editor module).
#pragma once

#include <vector>

struct lua_State;

// A binding package of a layer above the script host. The host cannot name those
// layers, so they add their packages once at start-up; a package never added is simply
// not opened.
struct SBindingPackage
{
    // The name CloseBindingPackage knows it by.
    const char* name = nullptr;
    // The generated opening operation (tolua_<name>_open).
    int (*open)(lua_State* L) = nullptr;
    // Optional steps just before and just after the package opens.
    void (*before)(lua_State* L) = nullptr;
    void (*after)(lua_State* L) = nullptr;
    // Optional: the package opens only while this answers true.
    bool (*enabled)() = nullptr;
};

// Appends a package to the list opened after the host's own; a package of a name already
// added replaces that one in its place, so installing twice changes nothing.
void AddBindingPackage(const SBindingPackage& package);
// Forgets every added package (states opened later get the host's packages only).
void ClearBindingPackages();
// The added packages, in their order.
std::vector<SBindingPackage> GetBindingPackages();

// Adds a function to the class table of `className` when that class is registered; for
// the functions a package adds beside its generated glue.
void AddBindingClassFunction(lua_State* L, const char* className, const char* name,
                             int (*function)(lua_State* L));

// Opens the binding layer, the host's packages with the functions added between them
// (gcprint, getregistry, deleteclone), then every added package in its order. Call once
// per state, after the standard libraries and the bit library. Raises a script error only
// when Lua runs out of memory, so call it inside a protected call.
void OpenBindingPackages(lua_State* L);

// A package's close operation: every constant, class, module and global function name
// the package put into the global table is set to nil, and every global variable it
// registered is removed. The host does not call it (closing the state releases
// everything). Packages: "console", "mathtypes", "objects", "engine", "ui", "ski",
// "editor"; an unknown or unopened one does nothing.
void CloseBindingPackage(lua_State* L, const char* package);
