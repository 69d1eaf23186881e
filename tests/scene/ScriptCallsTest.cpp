// Calls from the engine into scripts by name: what the callee receives, the chunk form,
// the lookup through script classes and bases, the reports of missing members and
// failing callees, the element forms, the queries, and the stack discipline.
#include "files/PropertyDescriptor.h"
#include "script/ScriptHostFixture.h"

#include "script/LuaElement.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace scriptcallstest
{
// `record` becomes the description of self and every argument: "self=<id>" for a scene
// object, "obj:<id>" for further objects, "type:value" otherwise.
const char* const kRecorder = R"(
function describe(v)
    if type(v) == 'userdata' then return 'obj:' .. tostring(v.id) end
    if v == nil then return 'nil' end
    return type(v) .. ':' .. tostring(v)
end
function CBaseObject:Record(...)
    local parts = {'self=' .. tostring(self.id)}
    for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
    record = table.concat(parts, ' ')
end
function globalRecord(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
    record = table.concat(parts, ' ')
end
function CBaseObject:Fail() error('failure inside') end
function globalFail() error('failure inside') end
)";
} // namespace scriptcallstest

// Loads the recorder scripts before each test. They hang on CBaseObject, so objects of derived
// script classes find Record and Fail too. Tests read the outcome from the globals the scripts set
// and from console.TakeLines(), which hands over the lines logged since it was last called; a
// later check therefore sees new lines only.
class ScriptCallsTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base must come first, since Run needs the script host that it sets up.
        ScriptHostFixture::SetUp();
        Run(scriptcallstest::kRecorder);
    }
};

// Play and the forms with an argument treat a missing member differently. Play lets Lua run into
// the nil value and reports a failed run in three lines, while PlayWithNumber looks at the member
// first, refuses the call and logs a single line that names the object.
TEST_F(ScriptCallsTest, PlayCallsAMissingMethodAndReportsTheError)
{
    auto object = MakeObject(11, "Jumper");
    gLua.Play(object.get(), "OnInit");
    std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    // Searched for as a part, because Lua puts more text around its message.
    EXPECT_NE(lines[0].text.find("attempt to call a nil value"), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[1], (ConsoleLine{COLOR_RED, "LUA: error in 'OnInit'"}));
    EXPECT_EQ(lines[2], (ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}));

    gLua.PlayWithNumber(object.get(), "OnInit", 1.0f);
    const std::vector<ConsoleLine> expected = {
        {COLOR_RED, "gLua:Play[Jumper]: variable \"OnInit\" is not function but nil."}};
    EXPECT_EQ(console.TakeLines(), expected);
}

// Play is left out of the list below, as the test before shows that it reports in another way. All
// the forms used here share the end of the message and differ in what they name: the object, no
// target for a global function, or the tag of the element.
TEST_F(ScriptCallsTest, MembersThatAreNoFunctionAreReportedByTypeAndNotCalled)
{
    auto object = MakeObject(12, "Hill");
    CLuaElement element;
    struct Member
    {
        // Lua source text, so the string case carries its own quotes; the other field is the name
        // Lua gives to the type.
        const char* value;
        const char* type;
    };
    const Member members[] = {
        {"nil", "nil"},
        {"5", "number"},
        {"'text'", "string"},
        {"{}", "table"},
        {"gObjectManager", "userdata"},
        {"true", "boolean"},
    };
    for (const Member& m : members)
    {
        SCOPED_TRACE(m.type);
        // The same value is put on the object class, the element class and among the globals, so
        // one pass reaches the lookup of every form below.
        Run(std::string("CBaseObject.Member = ") + m.value + " CLuaElement.Member = " + m.value +
            " Member = " + m.value + " record = nil");
        const std::string tail = std::string("variable \"Member\" is not function but ") + m.type + ".";

        gLua.PlayWithNumber(object.get(), "Member", 1);
        gLua.PlayWithFlag(object.get(), "Member", true);
        gLua.PlayWithObject(object.get(), "Member", object.get());
        gLua.PlayWithString(object.get(), "Member", "x");
        // The forms that take pushed arguments must remove them even when they refuse the call;
        // the check for an empty stack at the end of the pass depends on it.
        gLua.PushNumber(1);
        gLua.CallObjectWithArgs(1, object.get(), "Member");
        gLua.PushNumber(1);
        gLua.Call(1, "Member");
        gLua.PlayElement(&element, "Member");
        gLua.PushNumber(1);
        gLua.PlayElementWithArgs(1, &element, "Member");

        const std::vector<ConsoleLine> expected = {
            {COLOR_RED, "gLua:Play[Hill]: " + tail},
            {COLOR_RED, "gLua:Play[Hill]: " + tail},
            {COLOR_RED, "gLua:Play[Hill]: " + tail},
            {COLOR_RED, "gLua:Play[Hill]: " + tail},
            {COLOR_RED, "gLua:Call[Hill]: " + tail},
            {COLOR_RED, "gLua:Call: " + tail},
            {COLOR_RED, "gLua:Play for CLuaElement[class CLuaElement]: " + tail},
            {COLOR_RED, "gLua:Play for CLuaElement[class CLuaElement]: " + tail},
        };
        EXPECT_EQ(console.TakeLines(), expected);
        EXPECT_EQ(lua_gettop(L()), 0);
    }
}

// Each case makes one call and compares what Record or globalRecord wrote. A true flag arrives as
// 1 and a false one as nil, not 0, because 0 counts as true in a Lua condition.
TEST_F(ScriptCallsTest, EachFormPassesSelfAndItsArguments)
{
    auto object = MakeObject(11, "First");
    auto other = MakeObject(12, "Second");
    struct Case
    {
        const char* label;
        std::function<void()> call;
        const char* record;
    };
    CBaseObject* self = object.get();
    CBaseObject* second = other.get();
    const Case cases[] = {
        {"Play", [&] { gLua.Play(self, "Record"); }, "self=11"},
        {"number", [&] { gLua.PlayWithNumber(self, "Record", 2.5f); }, "self=11 number:2.5"},
        {"flag true", [&] { gLua.PlayWithFlag(self, "Record", true); }, "self=11 number:1"},
        {"flag false", [&] { gLua.PlayWithFlag(self, "Record", false); }, "self=11 nil"},
        {"object", [&] { gLua.PlayWithObject(self, "Record", second); }, "self=11 obj:12"},
        {"null object", [&] { gLua.PlayWithObject(self, "Record", nullptr); }, "self=11 nil"},
        {"text", [&] { gLua.PlayWithString(self, "Record", "hello"); }, "self=11 string:hello"},
        {"null text", [&] { gLua.PlayWithString(self, "Record", nullptr); }, "self=11 nil"},
        {"two pushed",
         [&]
         {
             // Arguments are pushed from left to right and the count says how many belong to the
             // call; self is put in front of them by the call. So 3 and "x" with count 2 give
             // "self=11 number:3 string:x".
             gLua.PushNumber(3);
             gLua.PushString("x");
             gLua.CallObjectWithArgs(2, self, "Record");
         },
         "self=11 number:3 string:x"},
        {"objects pushed",
         [&]
         {
             gLua.PushObject(second);
             gLua.PushUserType(self, "CBaseObject", false);
             // Null text and a null object push nil instead of nothing, so the count of 4 stays
             // right. The recorder goes by select('#'), which counts nils at the end too.
             gLua.PushString(nullptr);
             gLua.PushObject(nullptr);
             gLua.CallObjectWithArgs(4, self, "Record");
         },
         "self=11 obj:12 obj:11 nil nil"},
        {"none pushed", [&] { gLua.CallObjectWithArgs(0, self, "Record"); }, "self=11"},
        {"global",
         [&]
         {
             // A global function gets no self: its first parameter is the first value pushed.
             gLua.PushNumber(1);
             gLua.PushNumber(2);
             gLua.Call(2, "globalRecord");
         },
         "number:1 number:2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Cleared for each case, or a call that did nothing could pass on text left by the case
        // before.
        Run("record = nil");
        c.call();
        EXPECT_EQ(GlobalText("record"), c.record);
        EXPECT_EQ(lua_gettop(L()), 0);
        EXPECT_TRUE(console.TakeLines().empty());
    }
}

// Lookup starts at the object's own script class and climbs CLevel3, CLevel2, CLevel1, CBaseObject
// until it finds the name. Deep is found two steps up, Shadowed stops at CLevel3 although CLevel2
// has one as well, and Record comes from CBaseObject.
TEST_F(ScriptCallsTest, MethodsAreFoundOnTheScriptClassThenUpThroughItsBases)
{
    gLua.RegisterClass("CLevel1", "CBaseObject");
    gLua.RegisterClass("CLevel2", "CLevel1");
    gLua.RegisterClass("CLevel3", "CLevel2");
    // The functions are added after all three classes are registered, so a derived class has to
    // see what its bases gain later.
    Run("function CLevel1:Deep(v) record = 'level1 ' .. v .. ' ' .. self.id end "
        "function CLevel2:Shadowed() record = 'level2' end "
        "function CLevel3:Shadowed() record = 'level3' end");
    auto object = MakeObject(30, "Deep", "CLevel3");

    gLua.PlayWithNumber(object.get(), "Deep", 7);
    EXPECT_EQ(GlobalText("record"), "level1 7 30");
    gLua.Play(object.get(), "Shadowed");
    EXPECT_EQ(GlobalText("record"), "level3");
    gLua.Play(object.get(), "Record");
    EXPECT_EQ(GlobalText("record"), "self=30");
    EXPECT_TRUE(console.TakeLines().empty());
}

// Text with a call or an assignment is no member name. It is run as code inside a block that first
// sets a local self by looking up the object's ID; the expected error text below shows that
// wrapper whole.
TEST_F(ScriptCallsTest, NamesWithACallOrAnAssignmentRunAsAChunkWithSelf)
{
    auto object = MakeObject(21, "Chunky");
    struct Case
    {
        const char* label;
        std::string text;
        const char* global;
        std::string expected;
    };
    // With the assignment around it the chunk is 5009 characters long. Comparing the whole value
    // shows that nothing was cut off.
    const std::string longText(5000, 'a');
    const Case cases[] = {
        {"call", "self:Record(1)", "record", "self=21 number:1"},
        {"assignment", "found = self.id", "found", "21"},
        {"longer than 4095", "long = '" + longText + "'", "long", longText},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        gLua.Play(object.get(), c.text.c_str());
        EXPECT_EQ(GlobalText(c.global), c.expected);
        EXPECT_TRUE(console.TakeLines().empty());
    }

    // A handler that does nothing swallows Lua's own message, which leaves the two lines that the
    // engine adds.
    Run("function _ERRORMESSAGE(m) end");
    gLua.Play(object.get(), "error('in the chunk')");
    const std::vector<ConsoleLine> expected = {
        {COLOR_RED,
         "LUA: error in 'do local self = gObjectManager:FindObjectByID(21); error('in the chunk') end'"},
        {COLOR_RED, "LUA: error while running the chunk."}};
    EXPECT_EQ(console.TakeLines(), expected);

    // An object gone from the scene is not found again: self is nil.
    Unlink(object.get());
    Run("_ERRORMESSAGE = nil");
    // The object is still alive and its pointer is still passed to Play. That self is nil shows
    // that the wrapper goes by the ID lookup in the manager and not by the pointer.
    gLua.Play(object.get(), "selfIsNil = tostring(self == nil)");
    EXPECT_EQ(GlobalText("selfIsNil"), "true");
    EXPECT_TRUE(console.TakeLines().empty());
}

// A callee that fails is logged by the forms that pass their own arguments, while the forms that
// take a count of pushed arguments stay silent. The Lua error handler runs for both.
TEST_F(ScriptCallsTest, FailingCalleesAreReportedExceptByTheArgumentListForms)
{
    auto object = MakeObject(40, "Failing");
    CLuaElement element;
    // Counting in the handler proves that the silent calls really reached the callee and failed
    // there; the empty console alone could not tell.
    Run("function _ERRORMESSAGE(m) caught = (caught or 0) + 1 end "
        "function CLuaElement:Fail() error('element failure') end");

    gLua.PlayWithNumber(object.get(), "Fail", 1);
    gLua.PlayElement(&element, "Fail");
    const std::vector<ConsoleLine> expected = {{COLOR_RED, "LUA: error in 'Fail'"},
                                               {COLOR_RED, "LUA: error while running the chunk."},
                                               {COLOR_RED, "LUA: error in 'Fail'"},
                                               {COLOR_RED, "LUA: error while running the chunk."}};
    EXPECT_EQ(console.TakeLines(), expected);

    gLua.CallObjectWithArgs(0, object.get(), "Fail");
    gLua.PushNumber(1);
    gLua.Call(1, "globalFail");
    gLua.PlayElementWithArgs(0, &element, "Fail");
    EXPECT_TRUE(console.TakeLines().empty());
    // Two reported failures and three silent ones.
    EXPECT_EQ(GlobalText("caught"), "5");
}

// The tag names the script class in which an element's methods are looked up, with the bases after
// it. The functions store what they receive in globals, and comparing those as user data checks
// that scripts were given the very same C++ objects.
TEST_F(ScriptCallsTest, ElementsAreCalledUnderTheirTag)
{
    gLua.RegisterClass("CTestScreen", "CLuaElement");
    Run("function CTestScreen:OnShow(a) shownSelf = self shownArg = a end "
        "function CLuaElement:OnBase() baseCalled = 1 end "
        "function CTestScreen:delete() deleted = self end");
    CLuaElement screen;
    screen.SetTag("CTestScreen");
    CLuaElement button;
    auto object = MakeObject(50, "Target");

    gLua.PlayElement(&screen, "OnShow");
    EXPECT_EQ(gLua.GetGlobalUserData("shownSelf"), &screen);
    // No argument was passed, so the parameter is nil, which GlobalText shows as "<nil>".
    EXPECT_EQ(GlobalText("shownArg"), "<nil>");

    gLua.PlayElementWithElement(&screen, "OnShow", &button);
    EXPECT_EQ(gLua.GetGlobalUserData("shownArg"), &button);
    gLua.PlayElementWithObject(&screen, "OnShow", object.get());
    EXPECT_EQ(gLua.GetGlobalUserData("shownArg"), object.get());
    gLua.PushNumber(5);
    gLua.PlayElementWithArgs(1, &screen, "OnShow");
    EXPECT_EQ(GlobalText("shownArg"), "5");

    // OnBase exists just on CLuaElement and is reached through the base given when CTestScreen was
    // registered.
    gLua.PlayElement(&screen, "OnBase");
    EXPECT_EQ(GlobalText("baseCalled"), "1");
    screen.CallDelete();
    EXPECT_EQ(gLua.GetGlobalUserData("deleted"), &screen);
    EXPECT_TRUE(console.TakeLines().empty());

    // The report names the tag the search started from, not the base where it ended.
    gLua.PlayElement(&screen, "Missing");
    const std::vector<ConsoleLine> expected = {
        {COLOR_RED,
         "gLua:Play for CLuaElement[class CTestScreen]: variable \"Missing\" is not function but nil."}};
    EXPECT_EQ(console.TakeLines(), expected);
}

// A new element carries the tag "CLuaElement". Setting an empty text or null clears it, and both
// read back as null, so callers of GetTag must be ready for that.
TEST_F(ScriptCallsTest, ElementTagsAreCopiedAndCanBeCleared)
{
    CLuaElement element;
    EXPECT_STREQ(element.GetTag(), "CLuaElement");
    element.SetTag("CMyButton");
    CLuaElement copy(element);
    EXPECT_STREQ(copy.GetTag(), "CMyButton");
    copy.SetTag("");
    EXPECT_EQ(copy.GetTag(), nullptr);
    // Copying must cope with a cleared tag, and the copy stays without one instead of falling back
    // to the default.
    CLuaElement emptyCopy(copy);
    EXPECT_EQ(emptyCopy.GetTag(), nullptr);
    element.SetTag(nullptr);
    EXPECT_EQ(element.GetTag(), nullptr);
}

// An element without a tag is the engine's own: every element call form passes it by,
// with nothing logged and the pushed arguments gone.
TEST_F(ScriptCallsTest, ElementsWithoutATagHearNoScriptEvents)
{
    // These sit on the class of the default tag, so a form that fell back to that class for an
    // untagged element would be noticed.
    Run("function CLuaElement:OnShow() shown = (shown or 0) + 1 end "
        "function CLuaElement:delete() deleted = 1 end");
    CLuaElement element;
    element.SetTag(nullptr);
    CLuaElement other;
    auto object = MakeObject(55, "Target");
    const int top = lua_gettop(gLua.GetState());

    gLua.PlayElement(&element, "OnShow");
    gLua.PlayElementWithElement(&element, "OnShow", &other);
    gLua.PlayElementWithObject(&element, "OnShow", object.get());
    gLua.PushNumber(5);
    // The 5 was pushed for this call, so the call has to take it off the stack even though it runs
    // nothing; the comparison with top checks that.
    gLua.PlayElementWithArgs(1, &element, "OnShow");
    // The tag must be looked at before the member, otherwise this call would log a missing
    // function.
    gLua.PlayElement(&element, "Missing");
    element.CallDelete();
    EXPECT_EQ(GlobalText("shown"), "<nil>");
    EXPECT_EQ(GlobalText("deleted"), "<nil>");
    EXPECT_TRUE(console.TakeLines().empty());
    EXPECT_EQ(lua_gettop(gLua.GetState()), top);

    gLua.PlayElement(&other, "OnShow");
    EXPECT_EQ(GlobalText("shown"), "1") << "a tagged element still hears them";
}

// Every reported script error counts; the first since the last clearing is kept with the
// script's own message, or with what failed where when the script gave none.
TEST_F(ScriptCallsTest, ReportedErrorsAreCountedAndTheFirstIsKept)
{
    auto object = MakeObject(61, "Failing");
    gLua.ClearFailures();
    EXPECT_EQ(gLua.GetFailureCount(), 0);
    EXPECT_EQ(gLua.GetFirstFailure(), "");

    // Three failures of different kinds: a callee that raises an error, text that does not compile
    // and a file error reported directly. Each adds one to the count, however many lines it logs.
    gLua.Play(object.get(), "Fail");
    gLua.DoString("this is no script");
    gLua.ReportError("scripts\\missing.luc", LUA_RESULT_FILE_ERROR);
    EXPECT_EQ(gLua.GetFailureCount(), 3);
    EXPECT_NE(gLua.GetFirstFailure().find("script error: "), std::string::npos) << gLua.GetFirstFailure();
    // The text comes from the first of the three, so the later two have not replaced it.
    EXPECT_NE(gLua.GetFirstFailure().find("failure inside"), std::string::npos) << gLua.GetFirstFailure();

    // A file error carries no message of an earlier error, even one never reported.
    gLua.ClearFailures();
    // This call fails without a report and could leave its message behind. The file error that
    // follows must be described by its path alone.
    gLua.PushNumber(1);
    gLua.CallObjectWithArgs(1, object.get(), "Fail");
    EXPECT_EQ(gLua.GetFailureCount(), 0) << "the argument-list forms report nothing";
    gLua.ReportError("scripts\\missing.luc", LUA_RESULT_FILE_ERROR);
    EXPECT_EQ(gLua.GetFailureCount(), 1);
    EXPECT_EQ(gLua.GetFirstFailure(), "the script scripts\\missing.luc cannot be read");
    console.TakeLines();
}

// Runs ten kinds of failing call or lookup a hundred times each and then checks that neither the
// stack nor the memory of the Lua state has grown.
TEST_F(ScriptCallsTest, AThousandFailedCallsLeaveTheStackAsItWas)
{
    auto object = MakeObject(60, "Stack");
    CLuaElement element;
    Run("function _ERRORMESSAGE(m) end");
    // With a value already on the stack, code that empties the whole stack is caught as well as
    // code that leaves something behind.
    lua_pushliteral(L(), "sentinel");
    const int top = lua_gettop(L());
    const int memoryBefore = lua_gc(L(), LUA_GCCOUNT, 0);
    for (int i = 0; i < 1000; ++i)
    {
        // The cases cover missing members and globals, callees that fail, chunks that fail or do
        // not compile, and lookups that find nothing. Those with pushed arguments matter most for
        // the stack, as these must go although no function runs.
        switch (i % 10)
        {
        case 0:
            gLua.Play(object.get(), "Missing");
            break;
        case 1:
            gLua.PlayWithNumber(object.get(), "Missing", 1);
            break;
        case 2:
            gLua.PushNumber(1);
            gLua.PushString("two");
            gLua.CallObjectWithArgs(2, object.get(), "Missing");
            break;
        case 3:
            gLua.PushNumber(1);
            gLua.Call(1, "missingGlobal");
            break;
        case 4:
            gLua.PlayWithFlag(object.get(), "Fail", true);
            break;
        case 5:
            gLua.Play(object.get(), "error('chunk')");
            break;
        case 6:
            gLua.PlayElement(&element, "Missing");
            break;
        case 7:
            gLua.PushObject(object.get());
            gLua.PlayElementWithArgs(1, &element, "Missing");
            break;
        case 8:
            gLua.DoString("x = = 1");
            break;
        default:
            gLua.GetObjectMemberNumber(object.get(), "missing");
            gLua.GetGlobalString("missing");
            break;
        }
    }
    EXPECT_EQ(lua_gettop(L()), top);
    // Garbage is collected first, so that what is counted is still referenced. The count is in
    // kilobytes: growth has to stay under 64, about 65 bytes for each pass of the loop.
    gLua.CallGC();
    EXPECT_LT(lua_gc(L(), LUA_GCCOUNT, 0), memoryBefore + 64);
    lua_settop(L(), 0);
}

TEST_F(ScriptCallsTest, BadTargetsAndCountsAreRefusedWithoutTouchingTheStack)
{
    auto object = MakeObject(70, "Target");
    gLua.Play(nullptr, "Record");
    gLua.PlayWithNumber(object.get(), nullptr, 1);
    gLua.PushNumber(1);
    // One value is pushed but five are claimed. The call is refused and leaves the value where it
    // is, as does the negative count below.
    gLua.CallObjectWithArgs(5, object.get(), "Record");
    EXPECT_EQ(lua_gettop(L()), 1);
    gLua.CallObjectWithArgs(-1, object.get(), "Record");
    EXPECT_EQ(lua_gettop(L()), 1);
    // Here the count is valid and the target is not, so the argument is taken off although nothing
    // is called.
    gLua.CallObjectWithArgs(1, nullptr, "Record");
    EXPECT_EQ(lua_gettop(L()), 0);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // One line for each refused call: null object, null name, count too high, negative count, and
    // null object with an argument.
    EXPECT_EQ(lines.size(), 5u);
    for (const ConsoleLine& line : lines)
        EXPECT_EQ(line.colour, COLOR_RED);
}

TEST_F(ScriptCallsTest, QueriesReadGlobalsAndMembers)
{
    gLua.RegisterClass("CQuery", "CBaseObject");
    // The values are picked for their conversions: count and numeric are text that reads as a
    // number, title is text that does not, and tbl mixes text keys with the number keys 1 and 2.5.
    Run("CQuery.speed = 3.5 CQuery.count = '12' CQuery.title = 'hill' CQuery.manager = gObjectManager "
        "number = 2.5 text = 'abc' answer = 42 numeric = '7' tbl = {a = 1, b = 2, 5, [2.5] = 3} "
        "holder = gObjectManager");
    auto object = MakeObject(80, "Queried", "CQuery");

    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("number"), 2.5f);
    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("numeric"), 7.0f);
    // A table and a missing name both give 0, so a caller of this query cannot tell them from a
    // real 0.
    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("tbl"), 0.0f);
    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("missing"), 0.0f);

    // The global is removed and collected before the text is read, so the returned pointer must
    // not depend on the Lua string staying alive.
    const char* text = gLua.GetGlobalString("text");
    gLua.DoString("text = nil");
    gLua.CallGC();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abc");
    EXPECT_STREQ(gLua.GetGlobalString("answer"), "42");
    EXPECT_EQ(gLua.GetGlobalString("tbl"), nullptr);
    EXPECT_EQ(gLua.GetGlobalString("missing"), nullptr);

    EXPECT_EQ(gLua.GetGlobalUserData("holder"), &manager);
    EXPECT_EQ(gLua.GetGlobalUserData("number"), nullptr);

    // The reference keeps the table in the registry until it is released. The raw comparison shows
    // that it is the same table and not a copy.
    const int32_t reference = gLua.GetGlobalRef("tbl");
    ASSERT_GE(reference, 0);
    lua_rawgeti(L(), LUA_REGISTRYINDEX, reference);
    lua_getglobal(L(), "tbl");
    EXPECT_TRUE(lua_rawequal(L(), -1, -2));
    lua_settop(L(), 0);
    gLua.ReleaseRef(reference);
    // A missing global gives LUA_REFNIL, which takes no registry slot and needs no release.
    EXPECT_EQ(gLua.GetGlobalRef("missing"), LUA_REFNIL);

    EXPECT_FLOAT_EQ(gLua.GetObjectMemberNumber(object.get(), "speed"), 3.5f);
    EXPECT_FLOAT_EQ(gLua.GetObjectMemberNumber(object.get(), "id"), 80.0f);
    // GetObjectNumber reports success separately and leaves the output alone on failure. The -1
    // set beforehand makes that visible.
    float value = -1.0f;
    EXPECT_TRUE(gLua.GetObjectNumber(object.get(), "count", value));
    EXPECT_FLOAT_EQ(value, 12.0f);
    value = -1.0f;
    EXPECT_FALSE(gLua.GetObjectNumber(object.get(), "title", value));
    EXPECT_FALSE(gLua.GetObjectNumber(object.get(), "missing", value));
    EXPECT_FLOAT_EQ(value, -1.0f);
    EXPECT_STREQ(gLua.GetObjectMemberString(object.get(), "title"), "hill");
    EXPECT_STREQ(gLua.GetObjectMemberString(object.get(), "speed"), "3.5");
    EXPECT_EQ(gLua.GetObjectMemberString(object.get(), "missing"), nullptr);
    EXPECT_EQ(gLua.GetObjectMemberUserData(object.get(), "manager"), &manager);
    const int32_t memberReference = gLua.GetObjectMemberRef(object.get(), "title");
    lua_rawgeti(L(), LUA_REGISTRYINDEX, memberReference);
    EXPECT_STREQ(lua_tostring(L(), -1), "hill");
    lua_settop(L(), 0);
    gLua.ReleaseRef(memberReference);

    std::vector<std::string> keys = {"kept"};
    gLua.CollectGlobalTableKeys("tbl", keys);
    // Keys are appended after what the vector holds, and Lua walks a table in no fixed order, so
    // everything but the first entry is sorted. The number keys 1 and 2.5 are left out.
    std::sort(keys.begin() + 1, keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"kept", "a", "b"}));
    gLua.CollectGlobalTableKeys("missing", keys);
    gLua.CollectGlobalTableKeys("number", keys);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_TRUE(console.TakeLines().empty());
}

// A metatable on the globals lets a plain read run script code and fail. The query must catch
// that, return its empty value and report it in two lines, four for the two queries.
TEST_F(ScriptCallsTest, AFailingLookupIsReportedAndGivesTheEmptyResult)
{
    Run("function _ERRORMESSAGE(m) end "
        "setmetatable(_G, {__index = function(t, k) if k == 'boom' then error('lookup failed') end end})");
    EXPECT_FLOAT_EQ(gLua.GetGlobalNumber("boom"), 0.0f);
    EXPECT_EQ(gLua.GetGlobalString("boom"), nullptr);
    EXPECT_EQ(lua_gettop(L()), 0);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_RED, "LUA: error in 'boom'"}));
    EXPECT_EQ(lines[1], (ConsoleLine{COLOR_RED, "LUA: error while running the chunk."}));
    Run("setmetatable(_G, nil)");
}

TEST_F(ScriptCallsTest, SelfIsWhatTheBindingsGiveAfterOtherPushesAndDeaths)
{
    gLua.RegisterClass("CKindA", "CBaseObject");
    gLua.RegisterClass("CKindB", "CBaseObject");
    Run("function CKindA:Who() who = 'A' end function CKindB:Who() who = 'B' end "
        "function CKindA:Keep() self.extra = 5 held = self end "
        "function CKindA:Check() extraSeen = tostring(self.extra) sameValue = tostring(rawequal(self, held)) "
        "end function CKindA:OnDelete() end");
    // The buffer lets a second object be built at exactly the address of the first, which separate
    // allocations could not promise. Objects in it must be destroyed by explicit calls.
    alignas(CBaseObject) unsigned char storage[sizeof(CBaseObject)];
    CBaseObject* object = new (storage) CBaseObject;
    CTextProperty::AssignText(object->LUA_class, "CKindA");

    gLua.Play(object, "Who");
    EXPECT_EQ(GlobalText("who"), "A");
    // Pushed under another class, the value moves to that class; the next call by name
    // pushes it under its script class again.
    gLua.PushUserType(object, "CKindB", false);
    lua_pop(L(), 1);
    gLua.Play(object, "Who");
    EXPECT_EQ(GlobalText("who"), "A");

    // Keep stores a field on self and holds the value in a global, so Check can tell whether a
    // later call brings the same script value with its field.
    gLua.Play(object, "Keep");
    gLua.Play(object, "Check");
    EXPECT_EQ(GlobalText("extraSeen"), "5");
    EXPECT_EQ(GlobalText("sameValue"), "true");

    // A new object at the same address is not the dead one to the scripts.
    object->~CBaseObject();
    object = new (storage) CBaseObject;
    CTextProperty::AssignText(object->LUA_class, "CKindA");
    // held still refers to the value of the dead object. A new value without the field shows that
    // the binding was dropped with the object and is not found again by address.
    gLua.Play(object, "Check");
    EXPECT_EQ(GlobalText("extraSeen"), "nil");
    EXPECT_EQ(GlobalText("sameValue"), "false");
    object->~CBaseObject();
    EXPECT_TRUE(console.TakeLines().empty());
}
