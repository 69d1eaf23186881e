// A free-space map that goes makes the scripts forget it: a script still holding it is
// refused instead of reaching freed memory.
#include "script/ObjectScriptFixture.h"

#include "scene/BaseObjectBindings.h"
#include "world/FreeSpaceMap.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <memory>
#include <string>

class FreeSpaceMapScriptTest : public ObjectScriptFixture
{
};

TEST_F(FreeSpaceMapScriptTest, ScriptsHoldingAMapThatWentAreRefused)
{
    auto map = std::make_unique<CFreeSpaceMap>();
    tolua_pushusertype(L(), map.get(), "CFreeSpaceMap");
    lua_setglobal(L(), "held");
    for (const char* name : {"a", "b"})
    {
        auto* object = new CBaseObject();
        owned.emplace_back(object);
        root.AddChild(object);
        PushScriptObject(L(), object);
        lua_setglobal(L(), name);
    }
    EXPECT_EQ(Eval("held:IsLOS(a, b)"), "1");

    map.reset();
    EXPECT_EQ(ErrorOf("return held:IsLOS(a, b)"), "invalid 'self' in function 'IsLOS'");
}
