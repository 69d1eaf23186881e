// Opens the binding packages in their order, with the functions the package frame adds
// between them: gcprint on CConsole, getregistry and deleteclone after the console
// package; the packages of the layers above follow from the list they add at start-up.
#include "script/Packages.h"

#include "core/Console.h"
#include "script/Bindings.h"

#include <lua.hpp>
#include <tolua++.h>

#include <cstring>
#include <vector>

// The host's own packages' opening operations, generated from console.pkg here and
// mathtypes.pkg in core/ (a subsystem's generated headers are not on every include path).
int tolua_console_open(lua_State* L);
int tolua_mathtypes_open(lua_State* L);

namespace packages
{
void RaiseArgumentError(lua_State* L, const char* message, tolua_Error& error)
{
    BindingRaiseError(L, message, &error);
}

// CConsole:gcprint(text [, values...]): the text alone prints literally; with values it is
// formatted by string.format's rules, which check every conversion against its value, and
// the result prints literally. Script text never reaches a C format.
int GcPrint(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "CConsole", 0, &error) || !tolua_isstring(L, 2, 0, &error))
        RaiseArgumentError(L, "#ferror in function 'gcprint'.", error);
    CConsole* self = static_cast<CConsole*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr)
        BindingRaiseError(L, "invalid 'self' in function 'gcprint'", nullptr);
    const int arguments = lua_gettop(L);
    if (arguments <= 2)
    {
        const char* text = tolua_tostring(L, 2, "");
        self->gcprintText(text ? text : "");
        return 0;
    }
    lua_getglobal(L, "string");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "format");
    else
        lua_pushnil(L);
    if (!lua_isfunction(L, -1))
        return luaL_error(L, "gcprint: string.format is not available");
    lua_replace(L, 1);
    lua_settop(L, arguments);
    lua_call(L, arguments - 1, 1);
    const char* text = lua_tostring(L, -1);
    self->gcprintText(text ? text : "");
    return 0;
}

// getregistry() is the registry; getregistry(name) its entry of that name.
int GetRegistry(lua_State* L)
{
    const int arguments = lua_gettop(L);
    if (arguments == 0)
    {
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        return 1;
    }
    if (arguments == 1 && lua_type(L, 1) == LUA_TSTRING)
    {
        lua_pushvalue(L, 1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        return 1;
    }
    return 0;
}

// deleteclone(obj): the caller takes over a value the script state owned.
int DeleteClone(lua_State* L)
{
    const int32_t tag = BindingReleaseClone(L, 1);
    if (tag < 0)
    {
        ConsolePrint(COLOR_RED, "No clone state!");
        return 0;
    }
    if (tag == 0)
        return 0;
    ConsolePrint(COLOR_WHITE, "destroying clone of type %d", tag);
    lua_pushnumber(L, 1);
    return 1;
}

// Adds a function to the class table of `className` when the class is registered.
void AddClassFunction(lua_State* L, const char* className, const char* name, lua_CFunction function)
{
    lua_getfield(L, LUA_GLOBALSINDEX, className);
    luaL_getmetatable(L, className);
    if (lua_istable(L, -1) && lua_rawequal(L, -1, -2))
    {
        lua_pushstring(L, name);
        lua_pushcfunction(L, function);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}

void AddGlobalFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// The packages of the layers above, in the order they were added.
std::vector<SBindingPackage>& AddedPackages()
{
    static std::vector<SBindingPackage> packages;
    return packages;
}

// Registry table of what each package registered: [package] = {names = {...},
// variables = {...}}.
constexpr const char* kPackageRecordsKey = "binding_packages";

// Pushes a set of the keys of `table` (a stack index), or an empty table when it is no
// table.
void PushKeySet(lua_State* L, int table)
{
    lua_newtable(L);
    if (!lua_istable(L, table))
        return;
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushboolean(L, 1);
        lua_rawset(L, -4);
    }
}

void PushGlobalGetters(lua_State* L)
{
    lua_pushliteral(L, ".get");
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// Appends to the list on top the keys of `table` missing from the set at `before`.
void AppendNewKeys(lua_State* L, int table, int before)
{
    if (!lua_istable(L, table))
        return;
    const int list = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0)
    {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawget(L, before);
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known && lua_type(L, -1) == LUA_TSTRING && lua_tostring(L, -1)[0] != '.')
        {
            lua_pushvalue(L, -1);
            lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
        }
    }
}

// Opens one package and records the global names it added, for its close operation.
void OpenRecorded(lua_State* L, const char* package, int (*open)(lua_State*))
{
    const int top = lua_gettop(L);
    PushKeySet(L, LUA_GLOBALSINDEX);
    PushGlobalGetters(L);
    PushKeySet(L, top + 2);
    const int namesBefore = top + 1;
    const int variablesBefore = top + 3;
    open(L);

    lua_getfield(L, LUA_REGISTRYINDEX, kPackageRecordsKey);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kPackageRecordsKey);
    }
    lua_newtable(L);
    lua_newtable(L);
    AppendNewKeys(L, LUA_GLOBALSINDEX, namesBefore);
    lua_setfield(L, -2, "names");
    PushGlobalGetters(L);
    const int getters = lua_gettop(L);
    lua_newtable(L);
    AppendNewKeys(L, getters, variablesBefore);
    lua_setfield(L, -3, "variables");
    lua_pop(L, 1);
    lua_setfield(L, -2, package);
    lua_settop(L, top);
}

// Removes `name` from the global table's getter or setter table `which`.
void RemoveGlobalAccessor(lua_State* L, const char* which, int name)
{
    lua_pushstring(L, which);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, name);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
} // namespace packages

void AddBindingPackage(const SBindingPackage& package)
{
    if (package.name == nullptr || package.open == nullptr)
        return;
    for (SBindingPackage& added : packages::AddedPackages())
    {
        if (std::strcmp(added.name, package.name) == 0)
        {
            added = package;
            return;
        }
    }
    packages::AddedPackages().push_back(package);
}

void AddBindingClassFunction(lua_State* L, const char* className, const char* name,
                             int (*function)(lua_State* L))
{
    packages::AddClassFunction(L, className, name, function);
}

void ClearBindingPackages()
{
    packages::AddedPackages().clear();
}

std::vector<SBindingPackage> GetBindingPackages()
{
    return packages::AddedPackages();
}

void OpenBindingPackages(lua_State* L)
{
    BindingOpen(L);
    packages::OpenRecorded(L, "console", tolua_console_open);
    packages::AddClassFunction(L, "CConsole", "gcprint", packages::GcPrint);
    packages::AddGlobalFunction(L, "getregistry", packages::GetRegistry);
    packages::AddGlobalFunction(L, "deleteclone", packages::DeleteClone);
    packages::OpenRecorded(L, "mathtypes", tolua_mathtypes_open);
    // A copy: an opening step may add or clear packages without disturbing this walk.
    const std::vector<SBindingPackage> added = packages::AddedPackages();
    for (const SBindingPackage& package : added)
    {
        if (package.enabled && !package.enabled())
            continue;
        if (package.before)
            package.before(L);
        packages::OpenRecorded(L, package.name, package.open);
        if (package.after)
            package.after(L);
    }
}

void CloseBindingPackage(lua_State* L, const char* package)
{
    if (L == nullptr || package == nullptr)
        return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, packages::kPackageRecordsKey);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, package);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    const int record = lua_gettop(L);
    lua_getfield(L, record, "names");
    const int names = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= names; ++i)
    {
        lua_rawgeti(L, -1, i);
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_getfield(L, record, "variables");
    const int variables = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= variables; ++i)
    {
        lua_rawgeti(L, -1, i);
        packages::RemoveGlobalAccessor(L, ".get", lua_gettop(L));
        packages::RemoveGlobalAccessor(L, ".set", lua_gettop(L));
        lua_pop(L, 1);
    }
    // Closed once: the record goes with the names.
    lua_getfield(L, LUA_REGISTRYINDEX, packages::kPackageRecordsKey);
    lua_pushnil(L);
    lua_setfield(L, -2, package);
    lua_settop(L, top);
}
