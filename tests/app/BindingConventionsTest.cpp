// The binding conventions every package follows, seen from scripts: mates, read-only
// variables, the three kinds of ownership, the error texts, flags and numbers, the
// operators, script classes and RemoveMate. The small package "conventions" binds the
// probe classes next to the engine's packages.
#include "script/BindingTestState.h"

#include "scene/BaseObjectBindings.h"
#include "script/Bindings.h"
#include "script/ConventionsProbe.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "conventions_bind.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Runs small Lua chunks against a state with the conventions package opened, then checks both
// sides: what the script sees and what the C++ probes and the registry hold. Each test starts with
// gConventionObject reset to value 3, and many expected numbers build on that 3. The number of
// living probes is noted in SetUp and compared in TearDown, after the base fixture has finished
// with the state. A test that makes a probe with new must therefore also see it deleted, because
// the collector leaves such objects alone.
class BindingConventionsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        // The base fixture must run first because the next line already needs L.
        BindingStateTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // state without the probe classes.
        ASSERT_EQ(tolua_conventions_open(L), 1);
        // A baseline is kept instead of expecting zero, because static probes such as
        // gConventionObject are counted too.
        m_aliveBefore = CConventionProbe::Alive();
        // Assigning keeps the object's address, which is the key its mate is found by; only the
        // contents go back to the start values.
        gConventionObject = CConventionProbe(3);
        gConventionNumber = 0;
    }

    void TearDown() override
    {
        // Clones that scripts still hold count as alive until the state lets go of them, so the
        // count may only be read after the base teardown.
        BindingStateTest::TearDown();
        EXPECT_EQ(CConventionProbe::Alive(), m_aliveBefore) << "every script-owned probe is destroyed once";
    }

    // The mate table of an object under a type, as the registry keeps it; pushes nil
    // when there is none.
    void PushMate(void* object, const char* typeName)
    {
        // The mate table must already exist in the registry, since indexing a nil here would raise
        // a Lua error outside any protected call. Below it lies one table per type name, and in
        // that one mate per object address.
        lua_getfield(L, LUA_REGISTRYINDEX, kBindingMateTable);
        lua_getfield(L, -1, typeName);
        // Dropping the parent after each step leaves exactly one value on the stack, whichever way
        // the lookup ends. If the type has no table yet, that value is the nil just read.
        lua_remove(L, -2);
        if (lua_istable(L, -1))
        {
            // Mates are keyed by the bare address as a light userdata, so a lookup needs no user
            // value for the object. The raw read keeps metamethods out of the answer.
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
    }

    // Gives a mate's field as text and tells two kinds of absence apart: "<no mate>" when the
    // object has no mate under that type, "nil" when the mate exists but lacks the field.
    std::string MateField(void* object, const char* typeName, const char* field)
    {
        PushMate(object, typeName);
        std::string result = "<no mate>";
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, field);
            // The field must hold nil, a string or a number, since lua_tostring gives null for
            // anything else. The text is copied into result before the pop, because Lua's pointer
            // is only good while the value stays on the stack. A number 9 comes back as "9".
            result = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        // Removes the one value PushMate left, be it the mate or nil, so the stack is level again.
        lua_pop(L, 1);
        return result;
    }

private:
    int m_aliveBefore = 0;
};

// ---------------------------------------------------------------------------------------
// Mates and variables

TEST_F(BindingConventionsTest, FieldsWithoutSetterLandInTheMateKeptInTheRegistry)
{
    // The variable o is a global because each Run is a chunk of its own, and a local would be gone
    // by the next one.
    Run("o = gConventionObject\n"
        "o.extra = 'kept'\n"
        "o.value = 11\n");
    EXPECT_EQ(MateField(&gConventionObject, "CConventionProbe", "extra"), "kept");
    EXPECT_EQ(MateField(&gConventionObject, "CConventionProbe", "value"), "nil") << "value has a setter";
    EXPECT_EQ(gConventionObject.value, 11);
    // Comparing tables with == compares identity, so this shows that asking by name and indexing
    // the whole registry reach the same table, not a copy.
    EXPECT_EQ(Eval("getregistry('tolua_tbl_mate') == getregistry().tolua_tbl_mate"), "true");

    // A variable without a setter is read-only: the assignment lands in the mate, which
    // later reads look at first, and the object keeps its value.
    Run("o.readOnly = 9");
    EXPECT_EQ(gConventionObject.readOnly, 5) << "a read-only variable is never written";
    EXPECT_EQ(MateField(&gConventionObject, "CConventionProbe", "readOnly"), "9");
    EXPECT_EQ(Eval("gConventionObject.readOnly"), "9") << "the mate is looked at first";
    // Assigning nil takes the entry out of the mate. The read then falls through to the getter,
    // which still gives the object's own 5.
    Run("o.readOnly = nil");
    EXPECT_EQ(Eval("gConventionObject.readOnly"), "5") << "without the mate field the getter answers";

    // The user value goes, the mate stays with the engine object.
    Run("o = nil");
    // With o gone the collector may take the user value. The next read of gConventionObject still
    // finds "kept", because the mate hangs on the address and not on the user value.
    Collect();
    EXPECT_EQ(Eval("gConventionObject.extra"), "kept");
    EXPECT_EQ(Eval("gConventionObject:BaseValue()"), "7") << "members of the base class are found";
    EXPECT_EQ(Eval("gConventionObject.missing"), "nil");
}

// Calls made while no object of the type has a mate skip the mates; the first mate must
// answer from then on, and only for its own object.
TEST_F(BindingConventionsTest, TheFirstMateOfATypeAnswersBeforeItsClassFromThenOn)
{
    // The calls up to the first assignment must stay ahead of it, since they cover the time when
    // no object of the type has a mate. Two objects are needed to show that a mate of one does not
    // answer for the other.
    Run("a = gConventionObject; b = CConventionProbe:new(6)");
    EXPECT_EQ(Eval("a:TakeInt(3)"), "3");
    EXPECT_EQ(Eval("b:TakeInt(3)"), "3");
    EXPECT_EQ(Eval("a.extra"), "nil");

    // TakeInt has no setter, so the function lands in the mate of a and hides the class method for
    // a alone: 3 + 100 gives 103, while b still gives 3.
    Run("a.TakeInt = function(self, n) return n + 100 end; a.extra = 'x'");
    EXPECT_EQ(Eval("a:TakeInt(3)"), "103") << "the mate is looked at first";
    EXPECT_EQ(Eval("a.extra"), "x");
    EXPECT_EQ(Eval("a:BaseValue()"), "7") << "names the mate lacks still reach the class chain";
    EXPECT_EQ(Eval("b:TakeInt(3)"), "3") << "another object of the type keeps the class method";
    EXPECT_EQ(Eval("b.extra"), "nil");

    // The object b came from new, so it has to be deleted by hand or the count in TearDown would
    // be one too high.
    Run("b:delete()");
    EXPECT_EQ(ErrorOf("b:TakeInt(1)"), "invalid 'self' in function 'TakeInt'");
}

// Globals and class statics differ from fields of an object here: with no setter the assignment
// raises an error, where a field of a modifiable object would quietly go to the mate.
TEST_F(BindingConventionsTest, GlobalVariablesWithoutSetterRefuseAssignment)
{
    EXPECT_EQ(ErrorOf("gConventionConstant = 1"), "value of const variable cannot be changed");
    EXPECT_EQ(Eval("gConventionConstant"), "42");
    EXPECT_EQ(ErrorOf("CGameTime.ZERO = 1"), "value of const variable cannot be changed");

    // The setter cuts the fraction off rather than rounding, so 4.9 is stored as 4.
    Run("gConventionNumber = 4.9");
    EXPECT_EQ(gConventionNumber, 4);
    EXPECT_EQ(ErrorOf("gConventionObject = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'CConventionProbe' expected.\n");
    // The value nil is refused with its own expected text, '[not nil]', and not as a wrong type
    // like the 5 above.
    EXPECT_EQ(ErrorOf("gConventionObject = nil"),
              "invalid type in variable assignment.\n     value is 'nil'; '[not nil]' expected.\n");

    // Globals of the scripts' own stay ordinary.
    Run("myGlobal = 3; myGlobal = myGlobal + 1");
    EXPECT_EQ(Eval("myGlobal"), "4");
    EXPECT_EQ(Eval("tolua"), "nil") << "tolua++'s own module is no part of the script API";
}

// Constness travels with the value, so an alias in a local or a setter fetched from the class
// table meets the same refusal as the direct path.
TEST_F(BindingConventionsTest, FieldsOfClassConstantsRefuseWrites)
{
    struct Case
    {
        const char* script;
        const char* message;
    };
    // The last case assigns a string to a number field and still gets the const error, so
    // constness is checked before the type. The same assignment on gConventionObject at the end of
    // this test gives the type error instead.
    const Case cases[] = {
        {"CConventionProbe.ORIGIN.value = 5", "value of const variable cannot be changed"},
        {"CConventionProbe.ORIGIN.flag = 1", "value of const variable cannot be changed"},
        {"local c = CConventionProbe.ORIGIN; c.value = 5", "value of const variable cannot be changed"},
        // The setter called by hand checks too.
        {"CConventionProbe['.set'].value(CConventionProbe.ORIGIN, 5)",
         "value of const variable cannot be changed"},
        {"CConventionProbe.ORIGIN = gConventionObject", "value of const variable cannot be changed"},
        {"CConventionProbe.ORIGIN.value = 'x'", "value of const variable cannot be changed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.message) << c.script;
    // The C++ side is checked as well, since an error text alone would not show that the write was
    // stopped before it happened.
    EXPECT_EQ(CConventionProbe::ORIGIN.value, 0);
    EXPECT_FALSE(CConventionProbe::ORIGIN.flag);
    EXPECT_EQ(Eval("CConventionProbe.ORIGIN.value"), "0");
    EXPECT_EQ(Eval("CConventionProbe.ORIGIN:TakeInt(2)"), "2") << "constant methods still run";

    // The modifiable kind keeps its setters: a copy of the constant, a script-made object,
    // a borrowed one; the constant's value types stay the same.
    EXPECT_EQ(
        Eval("(function() local c = CConventionProbe.ORIGIN:Copy(); c.value = 8; return c.value end)()"),
        "8");
    // The value is read into v before delete, because reading m.value afterwards would raise the
    // invalid self error.
    EXPECT_EQ(
        Eval("(function() local m = CConventionProbe:new(1); m.value = 6; local v = m.value; m:delete(); "
             "return v end)()"),
        "6");
    Run("gConventionObject.value = 4; gConventionObject.flag = 1");
    EXPECT_EQ(gConventionObject.value, 4);
    EXPECT_TRUE(gConventionObject.flag);
    EXPECT_EQ(ErrorOf("gConventionObject.value = 'x'"),
              "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
}

// A class registered from a script stands in front of a bound one: lookups try its own functions
// first, then climb to CConventionProbe and on to its base.
TEST_F(BindingConventionsTest, ScriptClassesFindTheirOwnFunctionsThenTheBoundOnes)
{
    // Registration reports whether the base is known. With an unknown base it returns false, and
    // the test goes on without that class.
    ASSERT_TRUE(BindingRegisterScriptClass(L, "CScriptProbe", "CConventionProbe"));
    EXPECT_FALSE(BindingRegisterScriptClass(L, "CNoBase", "CUnknownBase"));
    Run("function CScriptProbe:Twice() return 2 * self.value end");
    // The same C++ object is pushed under the script class's name. Nothing is copied, so
    // self.value in Twice reads the shared 3 and gives 6.
    BindingPushUserType(L, &gConventionObject, "CScriptProbe");
    lua_setglobal(L, "scripted");
    EXPECT_EQ(Eval("scripted:Twice()"), "6");
    EXPECT_EQ(Eval("scripted:TakeInt(5)"), "5");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7");
    Run("scripted.note = 'x'");
    EXPECT_EQ(MateField(&gConventionObject, "CScriptProbe", "note"), "x")
        << "keyed by the class pushed under";

    // Both failing pushes leave a nil on the stack, so a caller can rely on one value being there
    // whatever happens. The two nils are popped together at the end.
    BindingPushUserType(L, &gConventionObject, "CNoSuchClass");
    EXPECT_TRUE(lua_isnil(L, -1)) << "an unknown class pushes nil, never nothing";
    BindingPushUserType(L, nullptr, "CConventionProbe");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 2);
}

// Each step changes one level of the chain and reads BaseValue again through the same object, so a
// remembered lookup that outlived the change would show up as the old number.
TEST_F(BindingConventionsTest, MethodsFoundUpTheChainFollowLaterChangesToTheClasses)
{
    // CScriptProbe -> CConventionProbe -> CConventionBase: BaseValue lies two classes up,
    // so its lookup is remembered; every way a script changes the classes must show.
    ASSERT_TRUE(BindingRegisterScriptClass(L, "CScriptProbe", "CConventionProbe"));
    BindingPushUserType(L, &gConventionObject, "CScriptProbe");
    lua_setglobal(L, "scripted");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7") << "the remembered lookup gives the same";

    Run("function CConventionProbe:BaseValue() return 70 end");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "70") << "a new function nearer the object wins";
    Run("function CConventionProbe:BaseValue() return 71 end");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "71") << "replacing it in place is seen";
    // Setting a class function to nil puts the chain back as it was, which gives the next step a
    // clean start from the bound 7.
    Run("CConventionProbe.BaseValue = nil");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7") << "removing it uncovers the bound one";
    Run("function CScriptProbe:BaseValue() return 700 end");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "700");
    Run("CScriptProbe.BaseValue = nil");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7");
    // This assignment goes to the object and not to a class, so it lands in the mate and wins over
    // every class in the chain.
    Run("scripted.BaseValue = function() return 7000 end");
    EXPECT_EQ(Eval("scripted:BaseValue()"), "7000") << "the object's own mate comes first";
}

// Lookup, assignment and operator search each climb the class chain, so each of them is driven
// into the loop once.
TEST_F(BindingConventionsTest, AClassChainLoopAScriptMadeEndsEveryLookup)
{
    // The base class's table made a subclass of its own subclass: every walk up the chain
    // gives up after a bounded climb instead of running round the loop for ever.
    Run("setmetatable(CConventionBase, CConventionProbe)");
    EXPECT_EQ(Eval("gConventionObject.noSuchField"), "nil");
    EXPECT_EQ(Eval("gConventionObject:BaseValue()"), "7") << "what lies before the loop is still found";
    Run("gConventionObject.noSuchField = 4");
    EXPECT_EQ(Eval("gConventionObject.noSuchField"), "4") << "an assignment without a setter lands in the mate";
    EXPECT_EQ(Eval("(gConventionObject + 4).value"), "7") << "the operator before the loop is found";
    // Only the fact that an error comes back matters here, so the text is not compared.
    EXPECT_NE(ErrorOf("return gConventionObject - 1"), "") << "a missing operator is an error, not a hang";
}

// ---------------------------------------------------------------------------------------
// Ownership

TEST_F(BindingConventionsTest, ScriptMadeObjectsLiveUntilDeleteAndAreThenInvalid)
{
    const int alive = CConventionProbe::Alive();
    Run("made = CConventionProbe:new(4)");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive + 1) << "the collector leaves script-made objects alone";
    EXPECT_EQ(Eval("made.value"), "4");
    // The extra field gives the object a mate first, so delete is tried on an object that the
    // registry knows about.
    Run("made.extra = 1; made:delete()");
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    EXPECT_EQ(ErrorOf("made:TakeInt(1)"), "invalid 'self' in function 'TakeInt'");
    EXPECT_EQ(ErrorOf("return made.value"), "invalid 'self' in accessing variable 'value'");
    // A second collection after delete checks that the leftover user value does not destroy the
    // object again, which would bring the count below alive.
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive);
}

// Objects returned by value, whether from instance, Copy or the + operator, are clones that belong
// to the script, and the collector destroys them.
TEST_F(BindingConventionsTest, ClonesAreDestroyedByTheCollector)
{
    const int alive = CConventionProbe::Alive();
    Run("a = CConventionProbe:instance(4)\n"
        "b = CConventionProbe:instance()\n"
        "c = gConventionObject:Copy()\n"
        "d = gConventionObject + 2\n"
        "a.extra = 'mate of a clone'");
    EXPECT_EQ(CConventionProbe::Alive(), alive + 4);
    // The four values are 4 from the argument, 0 from the default constructor, 3 copied from
    // gConventionObject and 3 + 2 = 5 from the operator, 12 in all.
    EXPECT_EQ(Eval("a.value + b.value + c.value + d.value"), "12");
    // The address has to be taken while the script still holds the clone. After the collection it
    // serves only as a lookup key and is not read through.
    void* a = AddressOf("a");
    Run("a = nil; b = nil; c = nil; d = nil");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    EXPECT_EQ(MateField(a, "CConventionProbe", "extra"), "<no mate>")
        << "a destroyed clone takes its mate along";

    // delete on a clone destroys it once: the collector has nothing left to do.
    Run("e = gConventionObject:Copy(); e:delete(); e = nil");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive);
}

// The function deleteclone does not destroy the object: it strikes it off the collector's list and
// returns 1. For anything that is not a clone it returns nil and writes nothing.
TEST_F(BindingConventionsTest, DeleteCloneHandsTheCloneOverToTheCaller)
{
    Run("c = gConventionObject:Copy()\n"
        "made = CConventionProbe:new(1)\n"
        "r1 = deleteclone(c)\n"
        "r2 = deleteclone(made)\n"
        "r3 = deleteclone(gConventionObject)\n"
        "r4 = deleteclone(5)");
    // Four calls produce one line, because only c was a clone. The line names the type by its
    // numeric tag, which is why the tag is asked for instead of written down.
    const std::vector<ConsoleLine> lines = console.TakeLines();
    const int tag = BindingTypeTag(L, "CConventionProbe");
    EXPECT_GT(tag, 0);
    EXPECT_NE(tag, BindingTypeTag(L, "const CConventionProbe"));
    const std::vector<ConsoleLine> expected = {
        {COLOR_WHITE, "destroying clone of type " + std::to_string(tag)}};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Eval("r1"), "1");
    EXPECT_EQ(Eval("r2"), "nil");
    EXPECT_EQ(Eval("r3"), "nil");
    EXPECT_EQ(Eval("r4"), "nil");

    // The collector leaves the released clone alone; the caller owns it now.
    auto* released = static_cast<CConventionProbe*>(AddressOf("c"));
    auto* made = static_cast<CConventionProbe*>(AddressOf("made"));
    Run("c = nil; made = nil");
    Collect();
    ASSERT_NE(released, nullptr);
    // Reading the value shows that the object is still whole after the collection. The count alone
    // would not tell which probe survived.
    EXPECT_EQ(released->value, 3);
    delete released;
    delete made;

    // tolua_raw_delete releases what the script owns: clones and script-made objects.
    const int alive = CConventionProbe::Alive();
    Run("k = gConventionObject:Copy(); CConventionProbe.tolua_raw_delete(k)\n"
        "m = CConventionProbe:new(2); CConventionProbe.tolua_raw_delete(m)");
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    EXPECT_EQ(ErrorOf("k:TakeInt(1)"), "invalid 'self' in function 'TakeInt'");
    // The object m was already released above, so the second call must stop at the self check and
    // not free it twice.
    EXPECT_EQ(ErrorOf("CConventionProbe.tolua_raw_delete(m)"),
              "invalid 'self' in function 'tolua_raw_delete'");

    // A clone handed over by deleteclone stays the script's to delete.
    Run("h = gConventionObject:Copy(); deleteclone(h); h:delete(); h = nil");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    // Takes away the line that deleteclone wrote for h, so that no output stays waiting.
    console.TakeLines();
}

// Ownership is decided by how the object reached the script, not by its class: delete and
// tolua_raw_delete refuse what the engine pushed, even if a script once made it.
TEST_F(BindingConventionsTest, ScriptsNeverFreeObjectsTheEngineLendsThem)
{
    // An engine object on the engine's own stack, lent to the script.
    CConventionProbe lent(6);
    BindingPushUserType(L, &lent, "CConventionProbe");
    lua_setglobal(L, "lent");
    // A script-made object the engine takes over: RemoveMate ends the script's ownership,
    // and the engine lends it back.
    Run("adopted = CConventionProbe:new(8)");
    auto* adopted = static_cast<CConventionProbe*>(AddressOf("adopted"));
    ASSERT_NE(adopted, nullptr);
    // The order matters: RemoveMate first ends the script's ownership and makes the old value
    // unusable, then the push makes a fresh value that only borrows the object.
    BindingRemoveMate(L, adopted, "CConventionProbe");
    BindingPushUserType(L, adopted, "CConventionProbe");
    lua_setglobal(L, "adopted");

    // Counted after lent and adopted exist, so any of the refused calls that freed something would
    // lower it.
    const int alive = CConventionProbe::Alive();
    const std::string notOwned = "error in function 'delete'.\n     argument #1 is 'CConventionProbe'; "
                                 "'[script-owned object]' expected.\n";
    const std::string rawNotOwned = "error in function 'tolua_raw_delete'.\n     argument #1 is "
                                    "'CConventionProbe'; '[script-owned object]' expected.\n";
    struct Case
    {
        const char* script;
        std::string message;
    };
    // For ORIGIN and for the number 5 the type check speaks before the ownership check, so the
    // text asks for 'CConventionProbe' and not for a script-owned object.
    const Case cases[] = {
        {"gConventionObject:delete()", notOwned},
        {"lent:delete()", notOwned},
        {"CConventionProbe.delete(lent)", notOwned},
        {"adopted:delete()", notOwned},
        {"deleteclone(lent); lent:delete()", notOwned},
        {"CConventionProbe.tolua_raw_delete(gConventionObject)", rawNotOwned},
        {"CConventionProbe.tolua_raw_delete(lent)", rawNotOwned},
        {"CConventionProbe.tolua_raw_delete(CConventionProbe.ORIGIN)",
         "error in function 'tolua_raw_delete'.\n     argument #1 is 'const CConventionProbe'; "
         "'CConventionProbe' expected.\n"},
        {"CConventionProbe.tolua_raw_delete(5)", "error in function 'tolua_raw_delete'.\n     argument #1 is "
                                                 "'number'; 'CConventionProbe' expected.\n"},
        {"CConventionProbe.ORIGIN:delete()",
         "error in function 'delete'.\n     argument #1 is 'const CConventionProbe'; 'CConventionProbe' "
         "expected.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.message) << c.script;
    EXPECT_EQ(console.TakeLines(), std::vector<ConsoleLine>{})
        << "deleteclone finds no clone in a borrowed object";

    // Nothing was freed, and every refused value still works.
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    // The sum is 6 + 8 + 3, so each of the three objects is read again after the refusals.
    EXPECT_EQ(Eval("lent.value + adopted.value + gConventionObject.value"), "17");
    EXPECT_EQ(Eval("lent:TakeInt(2)"), "2");
    Run("lent = nil; adopted = nil");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive) << "the collector leaves borrowed objects alone";
    // The state must forget both addresses before the objects go: lent dies with this function and
    // adopted on the last line. A later object at the same address could otherwise meet old
    // entries.
    BindingRemoveMate(L, &lent, "CConventionProbe");
    BindingRemoveMate(L, adopted, "CConventionProbe");
    delete adopted;
}

// A held value can go bad in two ways, by delete or by RemoveMate. Here removed still has living
// memory behind it, yet it is refused just like gone, since what counts is whether the value was
// invalidated.
TEST_F(BindingConventionsTest, FreedObjectsAreRefusedAsArguments)
{
    CConventionProbe lent(6);
    BindingPushUserType(L, &lent, "CConventionProbe");
    lua_setglobal(L, "removed");
    BindingRemoveMate(L, &lent, "CConventionProbe");
    Run("gone = CConventionProbe:new(1); gone:delete()");

    // The two reports name the function differently: a bad argument is reported under
    // 'operator_lt', a bad self under 'operator<'.
    const std::string ltRefused = "error in function 'operator_lt'.\n     argument #2 is 'CConventionProbe'; "
                                  "'[live object]' expected.\n";
    const std::string assignRefused =
        "invalid type in variable assignment.\n     value is 'CConventionProbe'; '[live object]' expected.\n";
    struct Case
    {
        const char* script;
        std::string message;
    };
    const Case cases[] = {
        // As an argument: refused before the call reads through it.
        {"return gConventionObject < gone", ltRefused},
        {"return gConventionObject:operator_lt(gone)", ltRefused},
        {"return gConventionObject < removed", ltRefused},
        {"gConventionObject = gone", assignRefused},
        {"gConventionObject = removed", assignRefused},
        // As self: the report stays the invalid self.
        {"return gone:TakeInt(1)", "invalid 'self' in function 'TakeInt'"},
        {"return removed:BaseValue()", "invalid 'self' in function 'BaseValue'"},
        {"return gone + 1", "invalid 'self' in function 'operator+'"},
        {"return gone < gConventionObject", "invalid 'self' in function 'operator<'"},
        {"return CConventionProbe.operator_lt(removed, gConventionObject)",
         "invalid 'self' in function 'operator<'"},
        {"gone:delete()", "invalid 'self' in function 'delete'"},
        {"CConventionProbe.tolua_raw_delete(gone)", "invalid 'self' in function 'tolua_raw_delete'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.message) << c.script;
    // The refused sources held 1 in gone and 6 in removed, so a value still at 3 shows that
    // neither was copied.
    EXPECT_EQ(gConventionObject.value, 3) << "no assignment copied from freed memory";
    EXPECT_EQ(Eval("gConventionObject < CConventionProbe:instance(4)"), "true")
        << "live arguments still pass";
}

// After RemoveMate every value a script kept is dead, but the engine object may be handed out
// again and then starts without a mate.
TEST_F(BindingConventionsTest, RemoveMateForgetsTheObjectAndInvalidatesHeldValues)
{
    Run("held = gConventionObject; held.extra = 1\n"
        "clone = gConventionObject:Copy(); clone.note = 2");
    auto* clone = static_cast<CConventionProbe*>(AddressOf("clone"));
    ASSERT_NE(clone, nullptr);

    BindingRemoveMate(L, &gConventionObject, "CConventionProbe");
    EXPECT_EQ(MateField(&gConventionObject, "CConventionProbe", "extra"), "<no mate>");
    EXPECT_EQ(ErrorOf("held:TakeInt(1)"), "invalid 'self' in function 'TakeInt'");
    EXPECT_EQ(ErrorOf("return held.value"), "invalid 'self' in accessing variable 'value'");
    // Writing to a name without a setter is refused as well. Otherwise the dead value would create
    // a new mate for an object that was just forgotten.
    EXPECT_EQ(ErrorOf("held.extra = 2"), "invalid 'self' in accessing variable 'extra'");
    EXPECT_EQ(Eval("rawequal(held, gConventionObject)"), "false")
        << "a fresh user value after the cache drop";
    EXPECT_EQ(Eval("gConventionObject.extra"), "nil");
    EXPECT_EQ(Eval("gConventionObject:TakeInt(8)"), "8");

    // A clone the engine takes over is no longer destroyed by the collector.
    const int alive = CConventionProbe::Alive();
    // Here RemoveMate passes the clone to the C++ side, so the count stays level after the
    // collection and the test has to delete the clone itself.
    BindingRemoveMate(L, clone, "CConventionProbe");
    Run("clone = nil");
    Collect();
    EXPECT_EQ(CConventionProbe::Alive(), alive);
    delete clone;

    // A null object or type name must be a call without effect. There is nothing to compare; the
    // test passes if both calls return.
    BindingRemoveMate(L, nullptr, "CConventionProbe");
    BindingRemoveMate(L, &gConventionObject, nullptr);
}

// ---------------------------------------------------------------------------------------
// Error texts

TEST_F(BindingConventionsTest, ErrorTextsAreTheConventionsOwn)
{
    struct Case
    {
        const char* script;
        const char* message;
    };
    // Arguments are counted with self as #1, so the first one written in a method call is #2.
    // TakeInt(1, 2) therefore complains about #3, the surplus one, and Add(1) about #3, the
    // missing one.
    const Case cases[] = {
        {"gConventionObject:TakeInt(1, 2)",
         "error in function 'TakeInt'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"gConventionObject:TakeInt('x')",
         "error in function 'TakeInt'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"gConventionObject:Add(1)",
         "error in function 'Add'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
        {"gConventionObject:operator_add('x')",
         "error in function 'operator_add'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"CConventionProbe:instance('x')",
         "error in function 'instance'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"CConventionProbe:new('x')",
         "error in function 'new'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"gConventionObject:operator_lt(nil)",
         "error (nil passed as reference)\n     argument #2 is 'nil'; '[not nil]' expected.\n"},
        {"CConventionProbe.TakeInt(nil, 1)", "invalid 'self' in function 'TakeInt'"},
        {"CConventionProbe.operator_add(nil, 1)", "invalid 'self' in function 'operator+'"},
        {"CConventionProbe.operator_lt(nil, gConventionObject)", "invalid 'self' in function 'operator<'"},
        {"gConventionObject:TakeFlag('yes')",
         "error in function 'TakeFlag'.\n     argument #2 is 'string'; 'boolean' expected.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.message) << c.script;

    // The state stays usable after any number of them.
    EXPECT_EQ(Eval("gConventionObject:TakeInt(2)"), "2");
}

// ---------------------------------------------------------------------------------------
// Flags and numbers

TEST_F(BindingConventionsTest, FlagsReachScriptsAsOneOrNilAndBooleansReadZeroAsFalse)
{
    struct Case
    {
        const char* expression;
        const char* result;
    };
    // The value 0.5 counts as true, so the number is compared with zero and not cut to an integer
    // first. The < operator gives true or false and not 1 or nil, because Lua turns the result of
    // a comparison metamethod into a boolean.
    const Case cases[] = {
        {"gConventionObject:IsPositive()", "1"},
        {"CConventionProbe:instance(-1):IsPositive()", "nil"},
        {"gConventionObject:TakeFlag(nil)", "nil"},
        {"gConventionObject:TakeFlag(false)", "nil"},
        {"gConventionObject:TakeFlag(0)", "nil"},
        {"gConventionObject:TakeFlag(true)", "1"},
        {"gConventionObject:TakeFlag(1)", "1"},
        {"gConventionObject:TakeFlag(0.5)", "1"},
        {"gConventionObject:TakeFlag(-2)", "1"},
        {"gConventionObject.flag", "nil"},
        {"gConventionObject < gConventionObject + 1", "true"},
        {"gConventionObject + 1 < gConventionObject", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;

    Run("gConventionObject.flag = 1");
    EXPECT_TRUE(gConventionObject.flag);
    EXPECT_EQ(Eval("gConventionObject.flag"), "1");
    // Without the conversion in the setter this 0 would switch the flag on, as it does in plain
    // Lua.
    Run("gConventionObject.flag = 0");
    EXPECT_FALSE(gConventionObject.flag);
    Run("gConventionObject.flag = true");
    EXPECT_TRUE(gConventionObject.flag);
    Run("gConventionObject.flag = nil");
    EXPECT_FALSE(gConventionObject.flag);
}

// A number is first cut to a 64-bit integer, held at the ends of that range, and then only the low
// bits that the parameter has room for are kept.
TEST_F(BindingConventionsTest, NumbersBecomeIntegersThroughInt64)
{
    struct Case
    {
        const char* expression;
        const char* result;
    };
    // 4294967298 is 2^32 + 2, so the low 32 bits give 2. 1e300 stops at the largest 64-bit value,
    // whose low 32 bits are all ones, hence -1; -1e300 stops at the smallest, whose low bits are
    // zero. 65537 keeps 1 in 16 bits. The string '12' passes because Lua reads it as a number.
    const Case cases[] = {
        {"gConventionObject:TakeInt(2.9)", "2"},
        {"gConventionObject:TakeInt(-2.9)", "-2"},
        {"gConventionObject:TakeInt(4294967295)", "-1"},
        {"gConventionObject:TakeInt(2147483648)", "-2147483648"},
        {"gConventionObject:TakeInt(4294967298)", "2"},
        {"gConventionObject:TakeInt(0/0)", "0"},
        {"gConventionObject:TakeInt(1e300)", "-1"},
        {"gConventionObject:TakeInt(-1e300)", "0"},
        {"gConventionObject:TakeInt(1/0)", "-1"},
        {"gConventionObject:TakeUnsigned(4294967295)", "4294967295"},
        {"gConventionObject:TakeUnsigned(-1)", "4294967295"},
        {"gConventionObject:TakeShort(65537)", "1"},
        {"gConventionObject:TakeInt('12')", "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
}

// Tests the two conversion functions directly, without a Lua state. In C++ a cast from a double
// outside the integer's range is undefined, so the limits, the infinities and NaN need fixed
// answers.
TEST(BindingNumbers, ConversionTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value;
        int64_t int64;
        int32_t int32;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is already 2^53 before the
    // conversion. In the same way 9223372036854775807.0 rounds up to 2^63, one past the range, and
    // is held at INT64_MAX. -4294967295 is 1 modulo 2^32, hence the 1.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.5, 0, 0},
        {4294967295.0, 4294967295LL, -1},
        {-4294967295.0, -4294967295LL, 1},
        {9007199254740993.0, 9007199254740992LL, 0},
        {9223372036854775807.0, INT64_MAX, -1},
        {-9223372036854775808.0, INT64_MIN, 0},
        {1e19, INT64_MAX, -1},
        {-1e19, INT64_MIN, 0},
        {infinity, INT64_MAX, -1},
        {-infinity, INT64_MIN, 0},
        {nan, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(BindingNumberToInt64(c.value), c.int64) << c.value;
        EXPECT_EQ(BindingNumberToInt32(c.value), c.int32) << c.value;
    }
}

// ---------------------------------------------------------------------------------------
// Operators and class tables

TEST_F(BindingConventionsTest, OperatorsNeedTheObjectOnTheLeft)
{
    EXPECT_EQ(Eval("(gConventionObject + 4).value"), "7");
    EXPECT_EQ(Eval("gConventionObject:operator_add(4).value"), "7");
    // Lua does find the operator through the right operand here, but then passes 4 as self, which
    // the binding refuses.
    EXPECT_NE(ErrorOf("return 4 + gConventionObject"), "");
    EXPECT_NE(ErrorOf("return gConventionObject < 4"), "");
    EXPECT_NE(ErrorOf("return gConventionObject - 1"), "") << "the class has no operator_sub";
    EXPECT_EQ(Eval("gConventionObject == gConventionObject"), "true");
    // Both sides hold the value 3, but + makes a new object, so == goes by identity and not by
    // contents.
    EXPECT_EQ(Eval("gConventionObject == gConventionObject + 0"), "false");
    EXPECT_EQ(Eval("CConventionProbe['.add']"), "nil") << "tolua++'s own spellings are not registered";
    EXPECT_EQ(Eval("CConventionProbe.new_local"), "nil");
    EXPECT_NE(ErrorOf("return CConventionProbe(1)"), "");

    // The class table stays open to scripts: a function added later is found by objects that
    // already exist, and 3 + 100 gives 103.
    Run("function CConventionProbe:Scripted() return self.value + 100 end");
    EXPECT_EQ(Eval("gConventionObject:Scripted()"), "103");
}

// ---------------------------------------------------------------------------------------
// Through the script host

class BindingHostTest : public ScriptHostFixture
{
};

TEST_F(BindingHostTest, ModeOfGLuaIsReadOnlyAndAnAssignmentLandsInTheMate)
{
    // A script cannot build the address key itself, so it walks all mates of the type and counts
    // those that hold the 7. Exactly one must be there.
    Run("before = gLua.Mode\n"
        "gLua.Mode = 7\n"
        "after = gLua.Mode\n"
        "mates = getregistry('tolua_tbl_mate').CLuaSystem\n"
        "count = 0\n"
        "for _, mate in pairs(mates) do if mate.Mode == 7 then count = count + 1 end end");
    EXPECT_EQ(GlobalText("before"), "0");
    EXPECT_EQ(GlobalText("after"), "7");
    EXPECT_EQ(GlobalText("count"), "1");
    EXPECT_EQ(gLua.Mode, 0) << "the host's mode is not changed";
    EXPECT_TRUE(console.TakeLines().empty()) << "no error is reported";

    // The packages are all there, in a state the host opened.
    Run("kinds = type(gConsole) .. type(gGlobalTimer) .. type(CGameTime) .. type(deleteclone) .. "
        "type(getregistry) .. type(CConsole.gcprint) .. tostring(TARGET_NONE) .. tostring(RDM_FSM)");
    // The two digits at the end are the values of TARGET_NONE and RDM_FSM, 2 and 1, run together
    // with the type names.
    EXPECT_EQ(GlobalText("kinds"), "userdatauserdatatablefunctionfunctionfunction21");
}

// Every class follows the one rule: an assignment to a variable without a setter lands
// in the object's mate, reads of that name answer from there, and the engine's value is
// not touched. The errors named for globals and constants stay.
TEST_F(BindingHostTest, ReadOnlyVariablesOfEveryClassAnswerFromTheMateAndKeepTheEngineValue)
{
    std::unique_ptr<CBaseObject> crate = MakeObject(5, "crate");
    PushScriptObject(L(), crate.get());
    lua_setglobal(L(), "crate");
    // The scene loader is a global that outlives this test, so its fields are saved here and put
    // back at the end.
    const int32_t savedMode = gSceneLoader.Mode;
    const uint8_t savedNewGame = gSceneLoader.NewGame;
    gSceneLoader.Mode = SM_SWITCH_TO_SCENE;
    gSceneLoader.NewGame = 1;
    struct Case
    {
        const char* target;
        const char* value;
        // Each check reads the C++ field directly, because a read through Lua would get the mate's
        // answer. A std::function is used since some lambdas capture crate or the fixture and
        // others capture nothing.
        std::function<bool()> engineKept;
    };
    const Case cases[] = {
        {"gLua.Mode", "7", [] { return gLua.Mode == 0; }},
        {"gSceneLoader.Mode", "0", [] { return gSceneLoader.Mode == SM_SWITCH_TO_SCENE; }},
        {"gSceneLoader.NewGame", "5", [] { return gSceneLoader.NewGame == 1; }},
        {"crate.Name", "'barrel'", [&] { return std::string(crate->Name) == "crate"; }},
        {"crate.Frozen", "3", [&] { return crate->Frozen == 0; }},
        {"crate.belongsTo", "'nowhere'", [&] { return crate->belongsTo == &root; }},
        {"crate.IsOnVisibleList", "1", [&] { return crate->IsOnVisibleList == 0; }},
        {"gObjectManager.Flags_first", "crate", [&] { return manager.Flags_first == nullptr; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        // For gLua.Mode the chunk assigns 7 inside pcall, copies the outcome to the globals ok and
        // message, and sets same to whether gLua.Mode == 7. The copies are needed because locals
        // end with the chunk.
        Run(std::string("local done, why = pcall(function() ") + c.target + " = " + c.value +
            " end)\nok, message = tostring(done), tostring(why)\nsame = tostring(" + c.target +
            " == " + c.value + ")");
        EXPECT_EQ(GlobalText("ok"), "true") << GlobalText("message");
        EXPECT_EQ(GlobalText("same"), "true") << "read back from the mate";
        EXPECT_TRUE(c.engineKept()) << "the engine's value is untouched";
    }
    EXPECT_TRUE(console.TakeLines().empty()) << "no error is reported";

    // The errors named for what scripts may never assign.
    const std::pair<const char*, const char*> refused[] = {
        {"program_dir = 'x'", "value of const variable cannot be changed"},
        {"CVector3.ZERO.x = 5", "value of const variable cannot be changed"},
        {"CGameTime.MAX_TIME = CGameTime.ZERO", "value of const variable cannot be changed"},
    };
    for (const auto& [chunk, error] : refused)
    {
        Run(std::string("local done, why = pcall(function() ") + chunk +
            " end)\nok, message = tostring(done), tostring(why)");
        EXPECT_EQ(GlobalText("ok"), "false") << chunk;
        // The text is searched for and not compared whole, so anything Lua puts in front of it
        // does not matter.
        EXPECT_NE(GlobalText("message").find(error), std::string::npos)
            << chunk << ": " << GlobalText("message");
    }
    // The checks above are of the EXPECT kind, which do not leave the function on failure, so the
    // global is restored in that case too.
    gSceneLoader.Mode = savedMode;
    gSceneLoader.NewGame = savedNewGame;
    // The crate must leave the object tree before its unique_ptr destroys it at the end of the
    // test, or the tree would keep a dangling pointer.
    Unlink(crate.get());
}

TEST_F(BindingConventionsTest, ClassTablesLinkTheirBaseAndPackagesClose)
{
    // The raw reads skip the metatable, so they show what each class table holds itself and not
    // what it inherits.
    EXPECT_EQ(Eval("rawequal(rawget(CConventionProbe, '.base'), CConventionBase)"), "true");
    EXPECT_EQ(Eval("rawget(CConventionBase, '.base')"), "nil");

    // The game-and-engine package's close operation takes back what it registered;
    // the other packages' names stay.
    CloseBindingPackage(L, "engine");
    struct Case
    {
        const char* expression;
        const char* result;
    };
    // The names that come out as nil belong to the closed package; COLOR_RED, gConsole and
    // deleteclone come from others and must remain.
    const Case cases[] = {
        {"CGameTime", "nil"}, {"CGlobalTimer", "nil"},        {"gGlobalTimer", "nil"},
        {"gLua", "nil"},      {"TARGET_NONE", "nil"},         {"RDM_FSM", "nil"},
        {"COLOR_RED", "1"},   {"type(gConsole)", "userdata"}, {"type(deleteclone)", "function"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    // If the setter had stayed behind, this assignment would be refused; now gLua is an ordinary
    // global of the script.
    Run("gLua = 5");
    EXPECT_EQ(Eval("gLua"), "5") << "no setter is left behind";
    // Closing a package twice, or one that does not exist, must do nothing. The test passes if
    // both calls return.
    CloseBindingPackage(L, "engine");
    CloseBindingPackage(L, "no such package");
}
