// What a package declares, read two ways for the package tests: from the binding
// layer's type-tag list after opening it, and from its package files in order.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/Bindings.h"

#include <tolua++.h>

// The names a class table (or any table) on top of the stack holds, popping it: without
// the bookkeeping names that start with "__" or ".", and only those whose value is a
// function when `functionsOnly`. Nothing but the pop for a value that is not a table.
inline std::set<std::string> PopPackageKeys(lua_State* L, bool functionsOnly)
{
    std::set<std::string> keys;
    if (lua_istable(L, -1))
    {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            const bool isFunction = lua_isfunction(L, -1);
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING && (isFunction || !functionsOnly))
            {
                const std::string name = lua_tostring(L, -1);
                if (name.compare(0, 2, "__") != 0 && name[0] != '.')
                    keys.insert(name);
            }
        }
    }
    lua_pop(L, 1);
    return keys;
}

// Whether the value of the global is accepted where the binding layer asks for `type`.
inline bool IsGlobalAcceptedAs(lua_State* L, const char* global, const char* type)
{
    lua_getfield(L, LUA_GLOBALSINDEX, global);
    tolua_Error error;
    const bool accepted = tolua_isusertype(L, lua_gettop(L), type, 0, &error) != 0;
    lua_pop(L, 1);
    return accepted;
}

// The number of type tags the state holds so far.
inline int PackageTypeTagCount(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "binding_type_tags");
    const int count = lua_istable(L, -1) ? static_cast<int>(lua_objlen(L, -1)) : 0;
    lua_pop(L, 1);
    return count;
}

// The type names (without the const twins) the state declared after the first `from` tags.
inline std::vector<std::string> PackageTypesDeclaredAfter(lua_State* L, int from)
{
    std::vector<std::string> names;
    lua_getfield(L, LUA_REGISTRYINDEX, "binding_type_tags");
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int tag = from + 1; tag <= count; ++tag)
    {
        lua_rawgeti(L, -1, tag);
        const std::string name = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        if (name.compare(0, 6, "const ") != 0)
            names.push_back(name);
    }
    lua_pop(L, 1);
    return names;
}

struct OpenedPackage
{
    int (*open)(lua_State*) = nullptr;
    int opened = 0;
    std::vector<std::string> types;
};

// Opens the binding layer and then one package in a fresh state, and lists the usertypes
// the package made. Errors from the package's opening are reported by the test.
inline OpenedPackage OpenPackageAndListTypes(int (*open)(lua_State*))
{
    OpenedPackage result;
    result.open = open;
    lua_State* L = luaL_newstate();
    EXPECT_NE(L, nullptr);
    if (L == nullptr)
        return result;
    luaL_openlibs(L);
    const int status = lua_cpcall(
        L,
        [](lua_State* state)
        {
            OpenedPackage* out = static_cast<OpenedPackage*>(lua_touserdata(state, 1));
            BindingOpen(state);
            const int before = PackageTypeTagCount(state);
            out->opened = out->open(state);
            out->types = PackageTypesDeclaredAfter(state, before);
            return 0;
        },
        &result);
    EXPECT_EQ(status, 0) << lua_tostring(L, -1);
    lua_close(L);
    return result;
}

// A file of the source tree, found from the test data folder, which the build names by
// its full path; __FILE__ is relative to the build folder where sources compile one by one.
inline std::filesystem::path SourceTreeFile(const char* relative)
{
    return std::filesystem::path(ENGINE_TEST_DATA_DIR).parent_path().parent_path() / relative;
}

// The constants (#define NAME), classes (class NAME [: public BASE]) and globals
// (extern TYPE NAME;) of a package file in declaration order, following its $pfile
// lines; the generator registers them in that order.
inline void ReadPackageDeclarations(const std::filesystem::path& file, std::vector<std::string>& out)
{
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$pfile")
        {
            std::string quoted;
            words >> quoted;
            ASSERT_GE(quoted.size(), 2u) << line;
            ReadPackageDeclarations(file.parent_path() / quoted.substr(1, quoted.size() - 2), out);
        }
        else if (first == "#define")
        {
            std::string name;
            words >> name;
            out.push_back("constant " + name);
        }
        else if (first == "class")
        {
            std::string name, colon, access, base;
            words >> name >> colon >> access >> base;
            out.push_back("class " + name + " : " + (colon == ":" ? base : std::string()));
        }
        else if (first == "extern")
        {
            std::string type, name;
            words >> type >> name;
            out.push_back("global " + name.substr(0, name.find(';')));
        }
    }
}
