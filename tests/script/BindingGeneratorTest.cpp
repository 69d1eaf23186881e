// The tolua++ generator runs at build time; its output must open in a Lua state
// and let a script construct, call and read a bound class.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <tolua++.h>

#include "probe_bind.h"

TEST(BindingGenerator, GeneratedPackageOpensAndBindsClass)
{
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    ASSERT_EQ(tolua_probe_open(L), 1);

    const char* script = "local p = CBindingProbe:new()\n"
                         "local r = p:Twice(21) + p.value\n"
                         "p.value = 3\n"
                         "r = r + p.value\n"
                         "p:delete()\n"
                         "return r, CBindingProbe:Name()";
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -2), 42 + 7 + 3);
    EXPECT_STREQ(lua_tostring(L, -1), "probe");
    lua_close(L);
}
