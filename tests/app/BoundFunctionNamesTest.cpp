// Every member a package binds names itself in its errors by the name scripts call it
// by, also when a helper of another name stands behind it: a walk over every class of
// every package calls each function on a nil self (giving each argument the probe asks
// for until the self check is reached) and each variable getter on a nil self. Every
// function of a class table, events and collectors included, also takes values no
// binding expects without crashing.
#include "script/BindingTestState.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// Walks the packages' classes; returns the number of functions that reached their self
// check and a list of "Class.name: message" lines for every text that names something
// else. A function that cannot be brought to its self check (an argument the walk cannot
// make) must still name itself in its argument error.
const char* const kWalk = R"LUA(
local operators = { operator_add = "operator+", operator_sub = "operator-", operator_mul = "operator*",
                    operator_div = "operator/", operator_lt = "operator<", operator_le = "operator<=",
                    operator_eq = "operator==", operator_get = "operator[]", operator_set = "operator&[]" }
-- The one member whose texts carry its class.
local ownNames = { ["CBaseObject.GetTemplateName"] = "CBaseObject:GetTemplateName" }
local skipped = { new = true, new_local = true, instance = true, tolua_raw_delete = true }

local function sample(expected)
    if expected == "number" then return 0 end
    if expected == "string" then return "" end
    if expected == "boolean" then return false end
    if expected == "table" then return {} end
    local className = string.gsub(expected, "^const ", "")
    local class = rawget(_G, className)
    if type(class) == "table" then
        for _, maker in ipairs({ "instance", "new" }) do
            local make = rawget(class, maker)
            if type(make) == "function" then
                local ok, made = pcall(make, class)
                if ok and made ~= nil then return made end
            end
        end
    end
    return nil
end
local references = { "CVector3", "CGameTime", "Vector", "CVector2", "Matrix", "Quaternion", "CCameraSettings" }

-- The text a nil self finally raises, or nil with the argument error that stopped the walk.
local function selfError(fn)
    local args, count = {}, 1
    for _ = 1, 24 do
        local ok, message = pcall(fn, unpack(args, 1, count))
        if ok then return "(no error)" end
        message = tostring(message)
        if string.find(message, "invalid 'self'", 1, true) then return message end
        local index, expected = string.match(message, "argument #(%d+) is '[^']*'; '([^']*)' expected")
        index = tonumber(index)
        if not index or index == 1 then return nil, message end
        local value = nil
        if expected == "[not nil]" then
            for _, name in ipairs(references) do
                local candidate = sample(name)
                if candidate ~= nil then
                    args[index] = candidate
                    local tried = { pcall(fn, unpack(args, 1, math.max(count, index))) }
                    local again = tostring(tried[2])
                    if not string.find(again, "argument #" .. index .. " is 'nil'", 1, true) and
                        not string.find(again, "argument #" .. index .. " is 'userdata'", 1, true) then
                        value = candidate
                        break
                    end
                end
            end
        else
            value = sample(expected)
        end
        if value == nil then return nil, message end
        args[index] = value
        if index > count then count = index end
    end
    return nil, "(no end)"
end

-- Values no binding expects as self: each call may raise an error, never crash.
local proxy = newproxy()
local function oddCalls(fn)
    pcall(fn)
    pcall(fn, nil, nil)
    pcall(fn, 1, 2)
    pcall(fn, {}, {})
    pcall(fn, proxy, "x")
    pcall(fn, io.stdout, "x")
end

local wrong, reached, unreached, getters, statics = {}, 0, {}, 0, 0
local records = getregistry("binding_packages")
for _, record in pairs(records) do
    for _, className in ipairs(record.names or {}) do
        local class = rawget(_G, className)
        if type(class) == "table" and getregistry(className) == class then
            for name, fn in pairs(class) do
                -- The events and collectors live in the class table too.
                if type(fn) == "function" and (type(name) ~= "string" or string.sub(name, 1, 2) == "__" or
                    skipped[name] or string.sub(name, 1, 1) == ".") then
                    oddCalls(fn)
                elseif type(name) == "string" and type(fn) == "function" then
                    oddCalls(fn)
                    local own = ownNames[className .. "." .. name] or operators[name] or name
                    local message, stopped = selfError(fn)
                    if message == "(no error)" then
                        -- A class function without self (static): nothing to name.
                        statics = statics + 1
                    elseif message then
                        reached = reached + 1
                        if message ~= "invalid 'self' in function '" .. own .. "'" then
                            wrong[#wrong + 1] = className .. "." .. name .. ": " .. message
                        end
                    else
                        unreached[#unreached + 1] = className .. "." .. name
                        local scriptOwn = ownNames[className .. "." .. name] or name
                        if not string.find(stopped, "error in function '" .. scriptOwn .. "'.", 1, true) then
                            wrong[#wrong + 1] = className .. "." .. name .. ": " .. stopped
                        end
                    end
                end
            end
            local get = rawget(class, ".get")
            if type(get) == "table" then
                for name, getter in pairs(get) do
                    if type(name) == "string" and type(getter) == "function" then
                        local ok, message = pcall(getter, nil)
                        if not ok then
                            getters = getters + 1
                            message = tostring(message)
                            if message ~= "invalid 'self' in accessing variable '" .. name .. "'" then
                                wrong[#wrong + 1] = className .. "." .. name .. " (variable): " .. message
                            end
                        end
                    end
                end
            end
        end
    end
end
table.sort(wrong)
table.sort(unreached)
return reached, table.concat(wrong, "\n"), table.concat(unreached, " "), getters, statics
)LUA";
} // namespace

class BoundFunctionNamesTest : public BindingStateTest
{
};

TEST_F(BoundFunctionNamesTest, EveryNilSelfErrorNamesTheScriptName)
{
    ASSERT_EQ(luaL_dostring(L, kWalk), 0) << lua_tostring(L, -1);
    const int reached = static_cast<int>(lua_tointeger(L, -5));
    const std::string wrong = lua_tostring(L, -4);
    const std::string unreached = lua_tostring(L, -3);
    const int getters = static_cast<int>(lua_tointeger(L, -2));
    const int statics = static_cast<int>(lua_tointeger(L, -1));
    lua_settop(L, 0);
    // Hundreds of members across the packages come to their self check; the few left
    // take an argument no script can make without a scene.
    EXPECT_GT(reached, 1000) << "unreached: " << unreached;
    EXPECT_GT(getters, 100);
    EXPECT_LT(statics, 20) << "class functions without self are few";
    EXPECT_EQ(wrong, "");
    RecordProperty("unreached", unreached);
}

// A few of the renamed members by hand, so a failure reads plainly.
TEST_F(BoundFunctionNamesTest, RenamedMembersReportTheirScriptNames)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CGame.IsGamePaused(nil)", "invalid 'self' in function 'IsGamePaused'"},
        {"CEnvironmentMaterialManager._GetMaterialName(nil, 0)",
         "invalid 'self' in function '_GetMaterialName'"},
        {"CTemplateManager.GetTemplate(nil, 0)", "invalid 'self' in function 'GetTemplate'"},
        {"CLEUserInterfaceScreen.Insert(nil, nil, 0)", "invalid 'self' in function 'Insert'"},
        {"CGameControl.UseFreeCamera(nil, CVector3:instance(), CVector3:instance(), 0)",
         "invalid 'self' in function 'UseFreeCamera'"},
        {"CGameTime.operator_add(nil, 1)", "invalid 'self' in function 'operator+'"},
        {"CGameTime.operator_div(nil, 1)", "invalid 'self' in function 'operator/'"},
        {"local v = CGame['.get'].displayWidth return v(nil)",
         "invalid 'self' in accessing variable 'displayWidth'"},
    };
    for (const auto& [script, text] : cases)
        EXPECT_EQ(ErrorOf(script), text) << script;
}

// A userdata that is no box of an engine address (a bare proxy holds no byte, a file
// handle some other pointer) is a self of the wrong type, never a freed object.
TEST_F(BoundFunctionNamesTest, AForeignUserdataAsSelfIsReportedAsTheWrongType)
{
    for (const char* self : {"newproxy()", "newproxy(true)", "io.stdout"})
    {
        const std::string script = std::string("CBillboardSystemObject.SetSizeAndAspect(") + self + ", 1, 1)";
        const std::string message = ErrorOf(script);
        EXPECT_EQ(message.rfind("error in function 'SetSizeAndAspect'.", 0), 0u) << script << ": " << message;
        EXPECT_NE(message.find("argument #1 is '"), std::string::npos) << script << ": " << message;
        EXPECT_NE(message.find("'CBillboardSystemObject' expected"), std::string::npos)
            << script << ": " << message;
    }
}
