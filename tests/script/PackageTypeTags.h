// What a package declared, read from the binding layer's type-tag list: the package
// tests compare it with the design's usertype order.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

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
