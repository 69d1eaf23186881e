// The math package seen from scripts: its classes and global builders as they are
// registered, the argument forms and overload chains, ownership of results, the class
// constants, the corner references of boxes, the table forms of triangles and polygons,
// and the refusals that keep a script from reading or writing outside an object.
#include "script/BindingTestState.h"

#include "core/Vector.h"
#include "platform/CrtRandom.h"
#include "script/Bindings.h"
#include "script/Packages.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace math_bindings_test
{
// Script helpers: fmt rounds to 1e-5 so that float noise does not hide the value.
constexpr const char* kPrelude = R"lua(
function fmt(...)
  local out = {}
  for i = 1, select('#', ...) do
    local x = select(i, ...)
    if type(x) == 'number' then
      local r = math.floor(x * 1e5 + 0.5) / 1e5
      if r == 0 then r = 0 end
      out[i] = string.format('%.10g', r)
    else
      out[i] = tostring(x)
    end
  end
  return table.concat(out, ' ')
end
function v2(v) return fmt(v.x, v.y) end
function v3(v) return fmt(v.x, v.y, v.z) end
function v4(v) return fmt(v.x, v.y, v.z, v.w) end
function q4(q) return fmt(q.c, q.x, q.y, q.z) end
function rows(m) return v4(m[0]) .. ' / ' .. v4(m[1]) .. ' / ' .. v4(m[2]) .. ' / ' .. v4(m[3]) end
function box(b) return v3(b.min) .. ' - ' .. v3(b.max) end
function V2(...) return CVector2:instance(...) end
function V3(...) return CVector3:instance(...) end
function V4(...) return Vector:instance(...) end
function E(...) return COctElement:instance(...) end
function nearm(a, b)
  for i = 0, 3 do
    for j = 0, 3 do
      if math.abs(a[i][j] - b[i][j]) > 1e-5 then return false end
    end
  end
  return true
end
function clones()
  local n = 0
  for _ in pairs(getregistry().tolua_gc) do n = n + 1 end
  return n
end
function codes(v, fill)
  local t = {}
  for i = 1, 64 do t[i] = fill or 65 end
  v:print(t)
  return t
end
function text(t)
  local s = ''
  for i = 1, 64 do
    if t[i] == 0 then return s end
    s = s .. string.char(t[i] % 256)
  end
  return s
end
)lua";

// Pairs a piece of Lua text with the exact text it must give. The same pair serves both helpers of
// the fixture: ExpectAll reads result as the printed value of the expression, ExpectErrors reads
// it as the complete error message. Both members are plain pointers, which works because the
// tables are filled with string literals that live for the whole program.
struct Case
{
    // For Eval this must be a single Lua expression, so cases that need locals or several steps
    // wrap them in (function() ... end)(). For ErrorOf it is a chunk of statements, which is why
    // reads there begin with return and assignments such as vec3[3] = 5 can stand alone.
    const char* expression;
    // The texts use two words for truth values: the math methods answer a yes with 1 and a no with
    // nil, while rawequal and Lua comparisons answer true and false. A case has to name the right
    // one, since the comparison is by characters.
    const char* result;
};
} // namespace math_bindings_test

// Adds to the binding state fixture the script helpers of kPrelude and two table-driven checks.
// Values travel as text: the prelude rounds and joins the numbers, Eval hands the string back, and
// the table holds the string to match. A new test mostly needs new rows, not new C++.
class MathBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because Run executes script in the Lua state L that the base
        // provides. The prelude then defines its helpers as globals, so a test must not reuse
        // names such as box, rows, text or V3 for its own globals if it still needs the helpers
        // afterwards.
        BindingStateTest::SetUp();
        Run(math_bindings_test::kPrelude);
    }

    // Evaluates the rows in order in one shared Lua state, so a row may see globals set by an
    // earlier Run.
    void ExpectAll(const std::vector<math_bindings_test::Case>& cases)
    {
        // EXPECT_EQ records a mismatch and carries on, so one wrong row does not hide the rows
        // after it. The expression is streamed into the failure text because the loop gives the
        // same source line for the whole table.
        for (const auto& c : cases)
            EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    }

    // The counterpart of ExpectAll for scripts that must fail. The whole message is compared,
    // including the line break, the five-space indent and the final newline of the argument
    // messages, so a change to that wording has to be carried into the tables.
    void ExpectErrors(const std::vector<math_bindings_test::Case>& cases)
    {
        // A script that unexpectedly succeeds also shows up here, because what ErrorOf returns for
        // it cannot match the message in the row.
        for (const auto& c : cases)
            EXPECT_EQ(ErrorOf(c.expression), c.result) << c.expression;
    }

    // The names of the functions and of the fields a class table holds.
    std::set<std::string> NamesOf(const char* className, bool fields)
    {
        // Lua pushes and pops are balanced on each way out of this function, so it can be called
        // repeatedly on the same state. At the traversal exactly one table, the one being listed,
        // is on the stack above what the caller had.
        std::set<std::string> names;
        lua_getglobal(L, className);
        if (!lua_istable(L, -1))
        {
            // A class that is not registered yields an empty set after dropping the value that
            // lua_getglobal pushed. The caller's comparison then fails with a readable difference,
            // and lua_next is not run on something that is no table.
            lua_pop(L, 1);
            return names;
        }
        if (fields)
        {
            // The readable fields are kept in a subtable of the class under the key .get, one
            // getter function per field. The raw read avoids metamethods. Afterwards the class
            // table is removed from beneath the result, leaving the subtable in the place where
            // the traversal expects its table.
            lua_pushliteral(L, ".get");
            lua_rawget(L, -2);
            lua_remove(L, -2);
            if (!lua_istable(L, -1))
            {
                // A class without a .get table counts as a class without fields. That is a
                // legitimate answer and matches the empty field set expected of Matrix.
                lua_pop(L, 1);
                return names;
            }
        }
        // The nil key asks lua_next for the first pair. From then on each round starts with the
        // previous key on top and the table below it.
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            // The order of the tests matters. lua_tostring would turn a number key into a string
            // in place and so confuse lua_next, therefore the key's type is checked first. Names
            // that start with a dot or with two underscores are the binding's own entries and
            // metamethods, not names meant for scripts. Values that are not functions are skipped
            // too.
            if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && lua_tostring(L, -2)[0] != '.' &&
                std::strncmp(lua_tostring(L, -2), "__", 2) != 0)
                names.insert(lua_tostring(L, -2));
            // Removes the value and leaves the key, which lua_next needs to find the following
            // pair. Popping both would break the loop.
            lua_pop(L, 1);
        }
        // When lua_next returns 0 it has already taken the last key, so only the table is left to
        // drop.
        lua_pop(L, 1);
        return names;
    }
};

// ---------------------------------------------------------------------------------------
// Registration

TEST_F(MathBindingsTest, TypesAreDeclaredInThePackageOrderWithConstantTwins)
{
    // The sequence is significant: the tags are compared with their neighbours below, so moving a
    // name here or in the registration breaks the test.
    const char* const order[] = {"CVector3",    "COctBox",      "CVector2", "Vector",
                                 "COctElement", "CBoundingBox", "Matrix",   "Quaternion"};
    // Zero stands for no type seen yet, which switches off the neighbour check for the first
    // entry.
    int previous = 0;
    for (const char* type : order)
    {
        // A type takes two consecutive tags, the const twin first. If const CVector3 had tag 10,
        // CVector3 would be 11, const COctBox 12 and COctBox 13. Hence the twin is at tag - 1 and
        // the next plain type at previous + 2. Any other type registered in between would widen
        // that step and be noticed.
        const int tag = BindingTypeTag(L, type);
        EXPECT_EQ(BindingTypeTag(L, (std::string("const ") + type).c_str()), tag - 1) << type;
        if (previous != 0)
        {
            EXPECT_EQ(tag, previous + 2) << type << " follows the type before it";
        }
        previous = tag;
    }
    EXPECT_GT(BindingTypeTag(L, "CVector3"), BindingTypeTag(L, "CConsole"))
        << "the console package opens first";
}

// Compares complete sets of names, so a missing method and an additional one both fail. Whoever
// adds, renames or drops a script name has to change the matching list as well. Sets are sorted,
// so the order of the names in the lists is free.
TEST_F(MathBindingsTest, EveryClassHoldsItsScriptNames)
{
    // One row per class: its global name, the functions in its class table and the fields in its
    // .get table.
    struct ClassNames
    {
        const char* className;
        std::set<std::string> functions;
        std::set<std::string> fields;
    };
    // The three functions found in all eight class tables, kept apart so that the lists below show
    // what differs.
    const std::set<std::string> common = {"delete", "tolua_raw_delete", "instance"};
    // Takes its set by value, so a braced list can be passed directly, and returns it with the
    // common names merged in. Common is captured by reference, which is fine because the lambda is
    // used only while that local exists.
    auto with = [&common](std::set<std::string> names)
    {
        names.insert(common.begin(), common.end());
        return names;
    };
    // Constants such as ZERO and Epsilon stand among the fields, because a class constant is read
    // through a getter just like x or y. Two classes may share a name without sharing its argument
    // forms; the later tests look at those.
    const ClassNames classes[] = {
        {"CVector2",
         with({"Set", "equal", "operator_add", "operator_sub", "operator_mul", "operator_div", "length",
               "length2", "leftOfLine", "rightOfLine", "onLine", "projectOnLine", "insideTriangle",
               "insideConvexPolygon", "insideBox", "insideCircle"}),
         {"ZERO", "x", "y"}},
        {"CVector3",
         with({"operator_set",
               "operator_get",
               "Set",
               "Interpolate",
               "InterpolateFree",
               "Lerp",
               "Reflect",
               "LoadReflection",
               "equal",
               "XYZ_G",
               "XYZ_L",
               "XYZ_GE",
               "XYZ_LE",
               "operator_add",
               "operator_sub",
               "operator_mul",
               "operator_div",
               "add",
               "diff",
               "mult",
               "div",
               "MultAddInPlace",
               "cross",
               "dot",
               "normalize",
               "normalized",
               "distance",
               "distance2",
               "distanceXZ",
               "length",
               "lengthXZ",
               "manhattan_length",
               "length2",
               "max_length",
               "insideBox",
               "insideSphere",
               "IntersectTriangleXZ",
               "isInsideTriangleXZ",
               "isInsideTriangle",
               "isOnLeftSideXZ",
               "isOnLeftSideYZ",
               "isOnLeftSideXY",
               "equalXYZ",
               "equalXZ",
               "setLength",
               "setLengthXZ",
               "GetAngleXZ",
               "GetAngleXY",
               "GetAngleYZ",
               "GetNearestPointOnSegment",
               "CorrectRotation",
               "GetViewVector"}),
         {"ZERO", "x", "y", "z"}},
        {"Vector",
         with({"Set",
               "operator_set",
               "operator_get",
               "operator_mul",
               "operator_sub",
               "operator_add",
               "operator_div",
               "add",
               "diff",
               "mult",
               "div",
               "PreMul3",
               "GetT",
               "SetW1",
               "scale",
               "cross",
               "dot3",
               "dot4",
               "length2",
               "length",
               "lengthXZ",
               "max_length",
               "normalize",
               "normalized",
               "clamp",
               "equalXYZ",
               "equalXZ",
               "isBetween",
               "isOnLeftSideXZ",
               "isOnLeftSideYZ",
               "isOnLeftSideXY",
               "isInsideTriangle",
               "isInsideTriangleXZ",
               "IntersectTriangleXZ",
               "print",
               "sign3",
               "projectionAxis",
               "PlanePlaneIntersection",
               "CorrectRotation",
               "Lerp"}),
         {"x", "y", "z", "w", "Epsilon", "ZERO", "ZERO4"}},
        {"Matrix",
         with({"operator_set",
               "operator_get",
               "Set",
               "operator_add",
               "operator_sub",
               "operator_mul",
               "Mult",
               "MultFrom3To3",
               "Mult3",
               "TransMult3",
               "LoadMult",
               "LoadMult3",
               "Max",
               "AbsMax",
               "Min",
               "IsIdentity",
               "Normalize",
               "DecomposeLocationMatrix",
               "InverseMatrix",
               "LoadInverseMatrix",
               "LoadInverseTRMatrix",
               "Det",
               "Adjoint",
               "LinearEquation2",
               "LoadViewVector"}),
         {}},
        {"CBoundingBox",
         with({"Set", "Reset", "IsValid", "SizeX", "SizeY", "SizeZ", "GetCenter", "GetBoundingSphereRadius",
               "GetXZRadius", "operator_mul", "CalderinDistance", "MaxDistance", "VectorFromPoint", "Expand",
               "GetEdge", "CollidesWithAABB", "CollidesWithInfiniteColumn", "CollidesWithVector",
               "IsPointInside"}),
         {"min", "max"}},
        {"COctElement",
         with({"Set", "operator_add", "operator_sub", "manhattan_distance", "manhattan_distance_xz",
               "max_distance", "max_distance_xz", "distance", "distance_xz"}),
         {"x", "y", "z"}},
        {"COctBox",
         with({"Expand", "Intersects", "Size", "IsNear", "MaxDistance", "ConvertToTileForm"}),
         {"min", "max"}},
        {"Quaternion",
         with({"Set", "operator_mul", "operator_add", "operator_sub", "MultInPlace", "ConjugatedMultInPlace",
               "LoadMatrix", "SetAxisAlpha", "conjugate", "blend", "normalize", "slerp", "SLERP2",
               "LoadEulerAngles"}),
         {"c", "x", "y", "z"}},
    };
    for (const ClassNames& c : classes)
    {
        // The same table is read twice, first for its functions and then, with true, for the
        // getters below it.
        EXPECT_EQ(NamesOf(c.className, false), c.functions) << c.className;
        EXPECT_EQ(NamesOf(c.className, true), c.fields) << c.className;
    }
    // The global builders belong to no class table, so NamesOf cannot see them. They are checked
    // by their Lua type alone, and a missing one gives "nil" in place of "function".
    for (const char* global : {"LoadXRotation", "LoadYRotation", "LoadZRotation", "LoadTranslation",
                               "LoadLookAtMatrix", "LoadLookAtMatrix2", "LoadIdentity",
                               "LoadQuaternionRotation", "LoadComplexTransformation", "MathTest"})
        EXPECT_EQ(Eval(std::string("type(") + global + ")"), "function") << global;
    EXPECT_EQ(Eval("type(math.floor)"), "function") << "Lua's math library stays";
}

// Closing a package takes away the names through which scripts reach it, yet values made before
// stay usable, since a value finds its methods without going through the global class name.
TEST_F(MathBindingsTest, CloseRemovesTheGlobalsAndLeavesObjectsAlone)
{
    // Has to be created before the close, because V3 looks up the global CVector3 when it is
    // called. The components 3, 4, 0 give the whole length 5 that is checked later.
    Run("kept = V3(3, 4, 0)");
    // Called directly on the state, unlike the rest of the fixture's work, which goes through
    // scripts. The console package stays open, and the last check confirms that closing one
    // package leaves the other's class table alone.
    CloseBindingPackage(L, "mathtypes");
    for (const char* global :
         {"CVector2", "CVector3", "Vector", "Matrix", "CBoundingBox", "COctElement", "COctBox",
          "LoadXRotation", "LoadYRotation", "LoadZRotation", "LoadTranslation", "LoadLookAtMatrix",
          "LoadLookAtMatrix2", "LoadIdentity", "LoadQuaternionRotation", "LoadComplexTransformation",
          "MathTest", "Quaternion"})
        EXPECT_EQ(Eval(global), "nil") << global;
    EXPECT_EQ(Eval("kept:length()"), "5");
    EXPECT_EQ(Eval("type(CConsole)"), "table");
}

// ---------------------------------------------------------------------------------------
// Constants, fields and instance forms

TEST_F(MathBindingsTest, ClassConstantsAreReadOnlyAndOfTheConstantKind)
{
    // Vector.ZERO is a point with w = 1, ZERO4 has w = 0. Epsilon is stored as a float, so nine
    // digits show 9.99999997e-07 rather than 1e-06. The rawequal row shows that reading a constant
    // twice gives the very same Lua value and not a new copy per read.
    ExpectAll({
        {"v4(Vector.ZERO)", "0 0 0 1"},
        {"v4(Vector.ZERO4)", "0 0 0 0"},
        {"v3(CVector3.ZERO)", "0 0 0"},
        {"v2(CVector2.ZERO)", "0 0"},
        {"string.format('%.9g', Vector.Epsilon)", "9.99999997e-07"},
        {"CVector3.ZERO:length()", "0"},
        {"rawequal(CVector3.ZERO, CVector3.ZERO)", "true"},
    });
    // Two kinds of refusal are covered. A method that would change its object names the const type
    // it was given for argument #1. An assignment, whether to a component of a constant or to the
    // constant itself, gets the short message about const variables. Reading methods such as
    // length accept the constant, as the table above shows.
    ExpectErrors({
        {"CVector3.ZERO:normalize()",
         "error in function 'normalize'.\n     argument #1 is 'const CVector3'; 'CVector3' expected.\n"},
        {"Vector.ZERO:Set(1, 2)",
         "error in function 'Set'.\n     argument #1 is 'const Vector'; 'Vector' expected.\n"},
        {"CVector3.ZERO:delete()",
         "error in function 'delete'.\n     argument #1 is 'const CVector3'; 'CVector3' expected.\n"},
        {"CVector3.ZERO.x = 5", "value of const variable cannot be changed"},
        {"Vector.ZERO4.w = 5", "value of const variable cannot be changed"},
        {"CVector2.ZERO.y = 5", "value of const variable cannot be changed"},
        {"Vector.Epsilon = 1", "value of const variable cannot be changed"},
        {"Vector.ZERO = V4(1, 2)", "value of const variable cannot be changed"},
    });
    EXPECT_EQ(Eval("v4(Vector.ZERO)"), "0 0 0 1") << "nothing changed the constants";
    EXPECT_EQ(Eval("v3(CVector3.ZERO)"), "0 0 0");

    // Epsilon is read from the engine each time, also as a default tolerance.
    const float saved = Vector::Epsilon;
    // Epsilon is a static shared by the whole process, hence the saved copy. With 0.5 as tolerance
    // the x gap of 0.4 between 1 and 1.4 counts as equal, and with the old value it does not. A
    // tolerance cached at registration would fail the first of these checks.
    Vector::Epsilon = 0.5f;
    EXPECT_EQ(Eval("Vector.Epsilon"), "0.5");
    EXPECT_EQ(Eval("V4(1, 2, 3):equalXYZ(V4(1.4, 2, 3))"), "1");
    // Put back before the last check and before other tests run. The EXPECT lines above do not
    // leave the function on failure, so a mismatch there still reaches this line.
    Vector::Epsilon = saved;
    EXPECT_EQ(Eval("V4(1, 2, 3):equalXYZ(V4(1.4, 2, 3))"), "nil");
}

// One script name, instance, stands for many constructors, and the number and types of the
// arguments select the form. The rows build a value and print it, so they show both which form was
// chosen and how the components it was not given are filled.
TEST_F(MathBindingsTest, InstanceFormsFollowTheirArguments)
{
    // Three CVector2 express the third in the basis of the first two: 2 * (0, 2) + 3 * (1, 0) =
    // (3, 4) gives 2 3. Two Vectors give second minus first with w = 1, so (4, 5, 6) - (1, 1, 1)
    // is 3 4 5 1. A lone number sets x and returns that number, rounded to float, as a second
    // result. Cell coordinates drop the fraction and wrap at 16 bits: 40000 - 65536 = -25536. An
    // empty CBoundingBox starts inverted, min at the largest float and max at its negative, so
    // IsValid says nil.
    ExpectAll({
        {"v2(CVector2:instance(V2(0, 2), V2(1, 0), V2(3, 4)))", "2 3"},
        {"v2(CVector2:instance(V2(1, 0), V2(0, 1), V2(5, 7)))", "5 7"},
        {"v2(CVector2:instance(V3(1, 2, 3)))", "1 2"},
        {"v2(CVector2:instance(V4(4, 5, 6, 7)))", "4 5"},
        {"v2(CVector2:instance(V2(8, 9)))", "8 9"},
        {"v2(CVector2:instance())", "0 0"},
        {"v3(CVector3:instance(V2(1, 2)))", "1 2 0"},
        {"v3(CVector3:instance(V4(1, 2, 3, 4)))", "1 2 3"},
        {"v3(CVector3:instance(V3(7, 8, 9)))", "7 8 9"},
        {"v4(Vector:instance(1, 2))", "1 2 0 1"},
        {"v4(Vector:instance(1, 2, 3))", "1 2 3 1"},
        {"v4(Vector:instance(V3(1, 2, 3)))", "1 2 3 1"},
        {"v4(Vector:instance(V3(1, 2, 3), 5))", "1 2 3 5"},
        {"v4(Vector:instance(V4(1, 1, 1, 7), V4(4, 5, 6, 9)))", "3 4 5 1"},
        {"v4(Vector:instance(V4(1, 2, 3, 4)))", "1 2 3 4"},
        {"v4(Vector:instance(5))", "5 0 0 1"},
        {"select('#', Vector:instance(5))", "2"},
        {"select(2, Vector:instance(5))", "5"},
        {"string.format('%.17g', select(2, Vector:instance(0.1)))", "0.10000000149011612"},
        {"(function() local v = V4(9, 9, 9, 9); v:Set(1, 2); return v4(v) end)()", "1 2 0 1"},
        {"(function() local v = V4(9, 9, 9, 9); v:Set(V3(1, 2, 3)); return v4(v) end)()", "1 2 3 1"},
        {"(function() local v = V3(9, 9, 9); v:Set(V4(1, 2, 3, 4)); return v3(v) end)()", "1 2 3"},
        {"rows(Matrix:instance(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16))",
         "1 2 3 4 / 5 6 7 8 / 9 10 11 12 / 13 14 15 16"},
        {"rows(Matrix:instance(V4(1, 0, 0, 0), V4(0, 2, 0, 0), V4(0, 0, 3, 0), V4(4, 5, 6, 1)))",
         "1 0 0 0 / 0 2 0 0 / 0 0 3 0 / 4 5 6 1"},
        {"rows(Matrix:instance(LoadTranslation(1, 2, 3)))", "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 1 2 3 1"},
        {"box(CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)))", "1 2 3 - 4 5 6"},
        {"box(CBoundingBox:instance(CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6))))", "1 2 3 - 4 5 6"},
        {"string.format('%.8g', CBoundingBox:instance().min.x)", "3.4028235e+38"},
        {"string.format('%.8g', CBoundingBox:instance().max.y)", "-3.4028235e+38"},
        {"CBoundingBox:instance():IsValid()", "nil"},
        {"v3(COctBox:instance().min) .. ' - ' .. v3(COctBox:instance().max)", "0 0 0 - 2048 2048 2048"},
        {"v3(COctElement:instance(2.9, -2.9, 40000))", "2 -2 -25536"},
        {"v3(COctElement:instance(E(1, 2, 3)))", "1 2 3"},
        {"q4(Quaternion:instance())", "1 0 0 0"},
        {"q4(Quaternion:instance(Quaternion:instance(0.5, 1, 2, 3)))", "0.5 1 2 3"},
    });

    // The table form stores floats and writes them back; a table that is no 16 numbers
    // falls through to the other forms and fails as a whole.
    Run("t = {} for i = 1, 16 do t[i] = i / 10 end m = Matrix:instance(t)");
    // Seventeen digits expose the write-back: the script stored the double 0.1, and after the call
    // the table holds the float nearest to it. A caller that needs its original doubles must keep
    // another table.
    EXPECT_EQ(Eval("string.format('%.17g', t[1])"), "0.10000000149011612");
    EXPECT_EQ(Eval("rows(m)"), "0.1 0.2 0.3 0.4 / 0.5 0.6 0.7 0.8 / 0.9 1 1.1 1.2 / 1.3 1.4 1.5 1.6");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the message depends on which form is tried last and is left open.
    EXPECT_EQ(ErrorOf("Matrix:instance({1, 2, 3})").rfind("error in function 'instance'.", 0), 0u);
    EXPECT_EQ(ErrorOf("Vector:instance('x')"),
              "error in function 'instance'.\n     argument #2 is 'string'; '[no object]' expected.\n");
    // Scripts therefore get collected values from these classes, and none that they would have to
    // free by themselves from a new.
    EXPECT_EQ(Eval("CVector3.new"), "nil") << "the math classes are made with instance only";
}

// Assigning a field converts the Lua number to the type of the C++ member, so what is read back
// can differ from what was written. The integer cells lose the most, the float vectors only
// precision.
TEST_F(MathBindingsTest, FieldsConvertTheirNumbers)
{
    // The 16-bit fields keep the low bits: 65537 becomes 1, and 1e10 has the low word 58368, read
    // as 58368 - 65536 = -7168. Not-a-number becomes 0. Set converts in the same way as the
    // assignment. A numeric string such as '2' is accepted, by Lua's usual string-to-number rule.
    ExpectAll({
        {"(function() local e = E(0, 0, 0); e.x = 40000; e.y = -2.9; e.z = 2.9; return v3(e) end)()",
         "-25536 -2 2"},
        {"(function() local e = E(0, 0, 0); e.x = 0/0; e.y = 65537; e.z = 1e10; return v3(e) end)()",
         "0 1 -7168"},
        {"(function() local e = E(0, 0, 0); e:Set(40000, -2.9, 0/0); return v3(e) end)()", "-25536 -2 0"},
        {"(function() local v = V3(0, 0, 0); v.y = 0.1; return string.format('%.17g', v.y) end)()",
         "0.10000000149011612"},
        {"(function() local q = Quaternion:instance(); q.c = 0.5; q.z = '2'; return q4(q) end)()",
         "0.5 0 0 2"},
        {"(function() local v = V4(1, 2, 3, 4); v.w = -1; return v4(v) end)()", "1 2 3 -1"},
    });
    // A refused assignment names the Lua type of the value. Nil is refused as well, so a field
    // cannot be cleared in the manner of a table entry.
    ExpectErrors({
        {"V3(1, 2, 3).x = 'a'",
         "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
        {"E(1, 2, 3).y = {}",
         "invalid type in variable assignment.\n     value is 'table'; 'number' expected.\n"},
        {"Quaternion:instance().c = nil",
         "invalid type in variable assignment.\n     value is 'nil'; 'number' expected.\n"},
    });
}

// ---------------------------------------------------------------------------------------
// Operators, indexing and results

TEST_F(MathBindingsTest, OperatorsTakeTheObjectOnTheLeft)
{
    // A minus without an operand is spelled operator_sub(), the same name as the difference.
    // Vector times Matrix and Matrix times Vector differ: the first dots the vector with the
    // stored rows, so its last part is 1 * 10 + 2 * 20 + 3 * 30 + 1 = 141, and the second moves
    // the point to 11 22 33. Cell sums wrap too, 1 + 32767 giving -32768.
    ExpectAll({
        {"v3(V3(1, 2, 3) * 2)", "2 4 6"},
        {"v3(V3(1, 2, 3) * V3(2, 3, 4))", "2 6 12"},
        {"v3(V3(1, 2, 3) + V3(1, 1, 1))", "2 3 4"},
        {"v3(V3(1, 2, 3) - V3(1, 1, 1))", "0 1 2"},
        {"v3(V3(1, 2, 3):operator_sub())", "-1 -2 -3"},
        {"v3(V3(2, 4, 8) / 2)", "1 2 4"},
        {"v2(V2(1, 2):operator_sub())", "-1 -2"},
        {"v4(V4(1, 2, 3, 4):operator_sub())", "-1 -2 -3 -4"},
        {"v4(V4(1, 2, 3, 4) * 2)", "2 4 6 8"},
        {"v4(V4(1, 2, 3, 4) * V4(2, 2, 2, 2))", "2 4 6 8"},
        {"v4(V4(1, 2, 3, 1) * LoadTranslation(10, 20, 30))", "1 2 3 141"},
        {"v4(LoadTranslation(10, 20, 30) * V4(1, 2, 3, 1))", "11 22 33 1"},
        {"q4(Quaternion:instance(1, 2, 3, 4):operator_sub())", "-1 -2 -3 -4"},
        {"q4(Quaternion:instance(1, 0, 0, 0) * Quaternion:instance(0, 1, 0, 0))", "0 1 0 0"},
        {"q4(Quaternion:instance(1, 2, 3, 4) * 2)", "2 4 6 8"},
        {"v3(E(1, 2, 3) + E(32767, 0, -1))", "-32768 2 2"},
        {"v3(E(1, 2, 3) - E(1, 1, 1))", "0 1 2"},
        // A translation times a rotation rotates first, then translates.
        {"v3((LoadTranslation(10, 0, 0) * LoadZRotation(90)):Mult(V3(1, 0, 0)))", "10 1 0"},
        {"rows(LoadTranslation(1, 2, 3) + LoadTranslation(1, 2, 3))",
         "2 0 0 0 / 0 2 0 0 / 0 0 2 0 / 2 4 6 2"},
        {"rows(LoadTranslation(1, 2, 3) * 2)", "2 0 0 0 / 0 2 0 0 / 0 0 2 0 / 2 4 6 2"},
    });
    // With a number on the left, Lua still finds the operator through the right operand but passes
    // the number as the first argument, where the method needs its object. Only the presence of an
    // error is checked for these two, not its text.
    EXPECT_NE(ErrorOf("return 2 * V3(1, 2, 3)"), "");
    EXPECT_NE(ErrorOf("return 2 + V4(1, 2, 3, 4)"), "");
    EXPECT_EQ(
        ErrorOf("return V3(1, 2, 3) * 'x'"),
        "error in function 'operator_mul'.\n     argument #2 is 'string'; 'const CVector3' expected.\n");
}

// The classes differ in what a changing method hands back, and a script that chains calls depends
// on it. CVector3 returns the object itself, so a chain keeps working on the original. Several
// Vector, CBoundingBox and Quaternion methods change the object and return a separate copy of it,
// so later calls in the chain no longer reach the original.
TEST_F(MathBindingsTest, ResultsAreSelfNewCopiesOrChangedSelves)
{
    // In rows that return two values the expected text covers the first. Vector's normalize
    // divides all four parts by the length of x, y, z: (3, 0, 0, 6) becomes 1 0 0 2. Multiplying a
    // box with * changes the left box as well as giving a result. The equal rows probe the default
    // tolerance with neighbouring floats: a gap of 2^-23 is refused and 2^-24 accepted. Starting
    // from 1 and 0.5 makes these gaps exactly representable, so rounding cannot swallow them.
    // equalXYZ takes one tolerance per axis.
    ExpectAll({
        {"(function() local v = V3(3, 0, 4); return rawequal(v:normalize(), v), v3(v) end)()", "true"},
        {"(function() local v = V3(3, 0, 4); v:normalize(); return v3(v) end)()", "0.6 0 0.8"},
        {"(function() local v = V3(3, 0, 4); return rawequal(v:setLength(10), v) and v3(v) end)()", "6 0 8"},
        {"(function() local v = V4(3, 0, 0, 6); local n = v:normalize(); return rawequal(n, v) end)()",
         "false"},
        {"(function() local v = V4(3, 0, 0, 6); local n = v:normalize(); return v4(v) .. ' | ' .. v4(n) "
         "end)()",
         "1 0 0 2 | 1 0 0 2"},
        {"(function() local v = V4(1, 2, 3, 4); local s = v:scale(V4(2, 2, 2, 2)); return rawequal(s, v), "
         "v4(v) end)()",
         "false"},
        {"(function() local v = V4(1, 2, 3, 4); v:scale(V4(2, 2, 2, 2)); return v4(v) end)()", "2 4 6 8"},
        {"(function() local v = V4(1, 2, 3, 4); return rawequal(v:SetW1(), v) and v4(v) end)()", "1 2 3 1"},
        {"(function() local b = CBoundingBox:instance(V3(1, 1, 1), V3(2, 2, 2)); local c = b * 2; "
         "return rawequal(b, c), box(b) end)()",
         "false"},
        {"(function() local b = CBoundingBox:instance(V3(1, 1, 1), V3(2, 2, 2)); local c = b * 2; "
         "return box(b) .. ' | ' .. box(c) end)()",
         "2 2 2 - 4 4 4 | 2 2 2 - 4 4 4"},
        {"(function() local q = Quaternion:instance(2, 0, 0, 0); local n = q:normalize(); "
         "return q4(q) .. ' | ' .. q4(n) .. ' ' .. tostring(rawequal(q, n)) end)()",
         "1 0 0 0 | 1 0 0 0 false"},
        {"V3(1, 2, 1):equal(V3(1, 2, 1 + 2^-23))", "nil"},
        {"V3(1, 2, 0.5):equal(V3(1, 2, 0.5 + 2^-24))", "1"},
        {"V3(1, 2, 1):equal(V3(1, 2, 1 + 2^-23), 2^-22)", "1"},
        {"V2(1, 2):equal(V2(1, 2))", "1"},
        {"V3(1, 2, 3):equalXZ(V3(1, 2, 9))", "1"},
        {"V3(1, 2, 3):equalXYZ(V3(1, 2, 3.5), 0.1, 0.1, 1)", "1"},
        {"V3(0, 0, 0):equalXYZ(V3(0, 0, 1e-6))", "nil"},
        {"V3(0, 0, 0):equalXYZ(V3(0, 0, 9e-7))", "1"},
    });
}

// An index arrives as a Lua number, is cut towards zero and then checked against the size of the
// object. The first table shows the accepted values, the second the refused ones, and the lines
// after it prove that no refused write went through.
TEST_F(MathBindingsTest, IndexingReadsAndWritesInsideTheObjectOnly)
{
    // Cutting before checking explains the odd indexes: 1.9 reads element 1, -0.5 becomes 0 and is
    // valid, and not-a-number also reads element 0. A matrix index selects a stored row, so m[3]
    // of a translation holds the offsets 1 2 3 1.
    ExpectAll({
        {"(function() local v = V3(1, 2, 3); return fmt(v[0], v[1.9], v[2], v[-0.5]) end)()", "1 2 3 1"},
        {"(function() local v = V4(1, 2, 3, 4); return fmt(v[0], v[3], v[0/0]) end)()", "1 4 1"},
        {"(function() local v = V4(1, 2, 3, 4); v[3] = 9; v[1.5] = 7; return v4(v) end)()", "1 7 3 9"},
        {"fmt(Vector.ZERO[3])", "1"},
        {"(function() local m = LoadTranslation(1, 2, 3); return v4(m[3]) end)()", "1 2 3 1"},
        {"(function() local m = LoadIdentity(); m[2] = V4(5, 6, 7, 8); return rows(m) end)()",
         "1 0 0 0 / 0 1 0 0 / 5 6 7 8 / 0 0 0 1"},
        {"(function() local m = LoadIdentity(); m:Set(3, V3(5, 6, 7)); m:Set(0, V4(2, 0, 0, 0)); return "
         "rows(m) end)()",
         "2 0 0 0 / 0 1 0 0 / 0 0 1 0 / 5 6 7 1"},
    });
    // Globals are used here because the refused writes in the following table run as separate
    // chunks, and the checks after the table must look at the same three objects.
    Run("vec3 = V3(1, 2, 3); v4v = V4(1, 2, 3, 4); m = LoadIdentity()");
    // The index 2^32 would be 0 if it were cut to 32 bits first, so its refusal shows that the
    // range is tested on the full number. A matrix row comes back as a const Vector, which is why
    // SetW1 on it is refused: a change would be lost in the copy. To alter a row, assign a whole
    // Vector to m[i] or use Set. With nil as the object, the message uses the C++ operator
    // spelling instead of the script name.
    ExpectErrors({
        {"return vec3[3]",
         "error in function 'operator_get'.\n     argument #2 is 'number'; 'number in 0..2' expected.\n"},
        {"return vec3[-1]",
         "error in function 'operator_get'.\n     argument #2 is 'number'; 'number in 0..2' expected.\n"},
        {"return vec3[2^32]",
         "error in function 'operator_get'.\n     argument #2 is 'number'; 'number in 0..2' expected.\n"},
        {"vec3[3] = 5",
         "error in function 'operator_set'.\n     argument #2 is 'number'; 'number in 0..2' expected.\n"},
        {"return v4v[4]",
         "error in function 'operator_get'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"v4v[-1] = 5",
         "error in function 'operator_set'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"return m[4]",
         "error in function 'operator_get'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"m[-1] = V4(1, 2, 3, 4)",
         "error in function 'operator_set'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"m:Set(4, V4(1, 2, 3, 4))",
         "error in function 'Set'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"m:Set(-1, V3(1, 2, 3))",
         "error in function 'Set'.\n     argument #2 is 'number'; 'number in 0..3' expected.\n"},
        {"m[1] = nil", "error (nil passed as reference)\n     argument #3 is 'nil'; '[not nil]' expected.\n"},
        {"m[1] = Vector.ZERO",
         "error in function 'operator_set'.\n     argument #3 is 'const Vector'; 'Vector' expected.\n"},
        {"Vector.ZERO[1] = 5",
         "error in function 'operator_set'.\n     argument #1 is 'const Vector'; 'Vector' expected.\n"},
        {"return LoadIdentity()[0]:SetW1()",
         "error in function 'SetW1'.\n     argument #1 is 'const Vector'; 'Vector' expected.\n"},
        {"return CVector3.operator_get(nil, 1)", "invalid 'self' in function 'operator[]'"},
        {"CVector3.operator_set(nil, 1, 2)", "invalid 'self' in function 'operator&[]'"},
    });
    EXPECT_EQ(Eval("v3(vec3)"), "1 2 3") << "refused writes touch nothing";
    EXPECT_EQ(Eval("v4(v4v)"), "1 2 3 4");
    EXPECT_EQ(Eval("rows(m)"), "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 0 0 0 1") << "a row read is a copy";
}

// ---------------------------------------------------------------------------------------
// Errors

TEST_F(MathBindingsTest, RefusalsUseTheBindingTexts)
{
    // The dot form, as in CVector3.normalize(nil), lets a script pass nil as the object, which the
    // colon form cannot do. In methods the object counts as argument #1, so the first written
    // argument is #2, whereas for a global such as MathTest the first one is #1. '[no object]'
    // marks the place where the argument list ends: as the found type it means an argument is
    // missing, as the expected type it means there is one too many.
    ExpectErrors({
        {"CVector3.normalize(nil)", "invalid 'self' in function 'normalize'"},
        {"CVector3.operator_mul(nil, 2)", "invalid 'self' in function 'operator*'"},
        {"Vector.operator_add(nil, V4(1, 2))", "invalid 'self' in function 'operator+'"},
        {"CVector2.insideConvexPolygon(nil, {}, 1)", "invalid 'self' in function 'insideConvexPolygon'"},
        {"COctBox.Intersects(nil, COctBox:instance(), COctBox:instance(), 0, V4(1, 2))",
         "invalid 'self' in function 'Intersects'"},
        {"V3(1, 2, 3):dot(nil)",
         "error (nil passed as reference)\n     argument #2 is 'nil'; '[not nil]' expected.\n"},
        {"LoadLookAtMatrix(1)",
         "error in function 'LoadLookAtMatrix'.\n     argument #1 is 'number'; 'const CVector3' expected.\n"},
        {"MathTest()",
         "error in function 'MathTest'.\n     argument #1 is '[no object]'; 'number' expected.\n"},
        {"V3(1, 2, 3):cross(V3(1, 2, 3), 1)",
         "error in function 'cross'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"CBoundingBox:instance().min = nil",
         "invalid type in variable assignment.\n     value is 'nil'; '[not nil]' expected.\n"},
        {"CBoundingBox:instance().max = CVector3.ZERO",
         "invalid type in variable assignment.\n     value is 'const CVector3'; 'CVector3' expected.\n"},
        {"COctBox:instance().min = nil",
         "invalid type in variable assignment.\n     value is 'nil'; '[not nil]' expected.\n"},
        {"COctBox:instance().min = V3(1, 2, 3)",
         "invalid type in variable assignment.\n     value is 'CVector3'; 'COctElement' expected.\n"},
    });

    // Arithmetic never raises: degenerate input gives the float results.
    ExpectAll({
        {"V3(1, 0, 0):operator_div(0).x", "inf"},
        {"tostring(LoadIdentity():Det())", "1"},
        {"V3(1e-7, 0, 0):normalize().x > 0", "true"},
    });
}

// After delete the Lua variable still holds its value, but the C++ object behind it is gone. The
// binding has to notice this in every place an object can arrive: as the object of a method or
// operator, as an argument, as an assigned corner and as an entry of a vertex table.
TEST_F(MathBindingsTest, FreedObjectsAreInvalidAsSelfAndAsArgument)
{
    // One freed object each of three classes, and one live vector to combine them with. They are
    // globals so that the separate chunks below find them again.
    Run("gone = V3(1, 2, 3); gone:delete()\n"
        "box = CBoundingBox:instance(V3(0, 0, 0), V3(1, 1, 1)); box:delete()\n"
        "m = LoadIdentity(); m:delete()\n"
        "live = V3(1, 1, 1)");
    // The position decides the wording. A freed object in first place gives "invalid 'self'", even
    // for the global LoadLookAtMatrix2, while a later place asks for a '[live object]'.
    // Vector:instance is an overload chain, so the freed vector fits none of the forms and the
    // message comes from the one tried last. One freed vertex makes the whole table unacceptable.
    ExpectErrors({
        {"return gone.x", "invalid 'self' in accessing variable 'x'"},
        {"gone.x = 1", "invalid 'self' in accessing variable 'x'"},
        {"return gone:length()", "invalid 'self' in function 'length'"},
        {"return gone + live", "invalid 'self' in function 'operator+'"},
        {"return gone[1]", "invalid 'self' in function 'operator[]'"},
        {"gone:delete()", "invalid 'self' in function 'delete'"},
        {"return box.min", "invalid 'self' in accessing variable 'min'"},
        {"live:add(gone)",
         "error in function 'add'.\n     argument #2 is 'CVector3'; '[live object]' expected.\n"},
        {"return live + gone",
         "error in function 'operator_add'.\n     argument #2 is 'CVector3'; '[live object]' expected.\n"},
        {"return Vector:instance(gone)",
         "error in function 'instance'.\n     argument #2 is 'CVector3'; '[no object]' expected.\n"},
        {"LoadLookAtMatrix2(m, live, live)", "invalid 'self' in function 'LoadLookAtMatrix2'"},
        {"CBoundingBox:instance().min = gone",
         "invalid type in variable assignment.\n     value is 'CVector3'; '[live object]' expected.\n"},
        {"return live:isInsideTriangleXZ({live, gone, live})",
         "error in function 'isInsideTriangleXZ'.\n     argument #2 is 'table'; 'table of 3 CVector3' "
         "expected.\n"},
    });
    // The refused add must not have touched its live operand, which still holds the values it was
    // made with.
    EXPECT_EQ(Eval("v3(live)"), "1 1 1");
}

// ---------------------------------------------------------------------------------------
// Ownership

TEST_F(MathBindingsTest, ClonesAreFreedOnceByDeleteOrTheCollector)
{
    // A full collection first, so that garbage left from the set-up is not counted in the base
    // value and does not make the later comparison fail.
    Collect();
    const std::string before = Eval("clones()");
    // A round creates three values, the two operands and their sum, and drops them at once. After
    // the collection the 150 of them must have left the table that clones() counts.
    Run("for i = 1, 50 do local v = V3(i, 0, 0) + V3(1, 1, 1) end");
    Collect();
    EXPECT_EQ(Eval("clones()"), before) << "collected clones leave the registry";

    // delete frees at once and takes the value out of the collector's registry.
    Run("d = V4(1, 2, 3, 4); n = clones(); d:delete(); after = clones()");
    // The count falls without any collection in between, so delete itself removed the entry.
    EXPECT_EQ(Eval("n - after"), "1");
    // Now the collector meets a value whose object has already been freed. It must leave it alone,
    // since freeing it again would corrupt the heap.
    Run("d = nil");
    Collect();
    // The second vector may be given the memory the first has just released. It must still be a
    // proper live object until its own delete, and invalid after that.
    EXPECT_EQ(ErrorOf("V4(1, 2, 3, 4):delete(); local x = V4(1, 2, 3, 4); x:delete(); return x.w"),
              "invalid 'self' in accessing variable 'w'");

    // deleteclone hands the value to the script, which frees it with delete.
    Run("h = Quaternion:instance(); r = deleteclone(h); h:delete(); h = nil");
    EXPECT_EQ(Eval("r"), "1");
    Collect();
    EXPECT_EQ(Eval("clones()"), before);
}

// Reading min or max of a box gives a reference into the box, not a copy as with a matrix row.
// That creates two duties, both covered here: writes through the reference must reach the box, and
// the box must stay allocated while a reference to it exists.
TEST_F(MathBindingsTest, CornerReferencesShareTheBoxAndKeepItAlive)
{
    // Writing 0 to b.min.x changes the box from 1..4 to 0..4, so SizeX is 4 where a write to a
    // copy would leave 3. Reading the same corner twice gives the same Lua value. Assigning a
    // whole corner works too, and a cell corner wraps 40000 to -25536 as any other cell does.
    ExpectAll({
        {"(function() local b = CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)); b.min.x = 0; return "
         "b:SizeX() end)()",
         "4"},
        {"(function() local b = CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)); return rawequal(b.min, "
         "b.min) end)()",
         "true"},
        {"(function() local b = CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)); b.max = V3(9, 9, 9); "
         "return box(b) end)()",
         "1 2 3 - 9 9 9"},
        {"(function() local b = COctBox:instance(); b.max.y = 40000; return v3(b.max) end)()",
         "2048 -25536 2048"},
        {"(function() local b = COctBox:instance(); b.min = E(1, 2, 3); return v3(b.min) end)()", "1 2 3"},
    });

    // A reference outlives every other hold on its box.
    Collect();
    const std::string before = Eval("clones()");
    // The boxes themselves are never stored in a variable. After this line only the corner values
    // r and o lead to them, so a binding that did not tie the box to its corner would let the
    // collections below free it.
    Run("r = CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)).max; o = COctBox:instance().min");
    Collect();
    Collect();
    EXPECT_EQ(Eval("v3(r) .. ' / ' .. v3(o)"), "4 5 6 / 0 0 0");
    Run("r.z = 7");
    // The corner can still be written as well as read after two collections.
    EXPECT_EQ(Eval("r.z"), "7");
    Run("r = nil; o = nil");
    Collect();
    // A second pass gives a box that became free through the first one, when its corner value
    // went, the chance to be collected as well.
    Collect();
    EXPECT_EQ(Eval("clones()"), before) << "the boxes go with their last reference";

    // Freeing the box invalidates its references; deleting a reference leaves the box.
    Run("b = CBoundingBox:instance(V3(1, 2, 3), V3(4, 5, 6)); lo = b.min; hi = b.max; hi:delete()");
    EXPECT_EQ(ErrorOf("return hi.x"), "invalid 'self' in accessing variable 'x'");
    EXPECT_EQ(Eval("box(b)"), "1 2 3 - 4 5 6") << "the corner itself stays";
    Run("b:delete()");
    // lo was never deleted itself. It becomes invalid because its box is gone, both for reading
    // and for writing, since either would touch freed memory.
    EXPECT_EQ(ErrorOf("return lo.x"), "invalid 'self' in accessing variable 'x'");
    EXPECT_EQ(ErrorOf("lo.x = 1"), "invalid 'self' in accessing variable 'x'");
    EXPECT_EQ(ErrorOf("return b.min"), "invalid 'self' in accessing variable 'min'");
    // The same rule for the integer box, whose corners are of the cell type.
    Run("ob = COctBox:instance(); oe = ob.max; ob:delete()");
    EXPECT_EQ(ErrorOf("return oe.x"), "invalid 'self' in accessing variable 'x'");
    Run("lo = nil; hi = nil; b = nil; oe = nil; ob = nil");
    // Returning to the count taken before the boxes were made shows that neither the deleted boxes
    // nor the deleted or orphaned corners leave an entry behind.
    Collect();
    EXPECT_EQ(Eval("clones()"), before);
}

// ---------------------------------------------------------------------------------------
// Vertex tables and the text form

TEST_F(MathBindingsTest, TrianglesAndPolygonsTakeTablesOfVertices)
{
    // The triangle is flat at height y = 2 with its right angle at the origin and legs of 4 along
    // x and z. A point is inside when x and z are not negative and x + z does not exceed 4. The
    // flat4 table holds the same triangle as Vector values, for the one method that wants them.
    Run("flat = {V3(0, 2, 0), V3(4, 2, 0), V3(0, 2, 4)}\n"
        "flat4 = {V4(0, 2, 0, 1), V4(4, 2, 0, 1), V4(0, 2, 4, 1)}\n"
        "square = {V2(0, 0), V2(2, 0), V2(2, 2), V2(0, 2)}");
    // The XZ forms ignore the height, so (1, 9, 1) is inside, and (3, 9, 3) is not because 3 + 3
    // is more than 4. IntersectTriangleXZ returns the triangle's height under the point, here 2. A
    // fourth entry in a triangle table is ignored. The vertex count of a polygon is cut to a whole
    // number: 3.9 uses three corners, leaving the half of the square below its diagonal, which
    // contains (1.5, 1.4) but not (0.5, 1.5).
    ExpectAll({
        {"V3(1, 9, 1):isInsideTriangleXZ(flat)", "1"},
        {"V3(3, 9, 3):isInsideTriangleXZ(flat)", "nil"},
        {"V3(1, 9, 1):IntersectTriangleXZ(flat)", "2"},
        {"V3(1, 2, 1):isInsideTriangle(flat, V3(0, 1, 0))", "1"},
        {"V3(5, 2, 1):isInsideTriangle(flat, V3(0, 1, 0))", "nil"},
        {"V4(1, 9, 1):isInsideTriangleXZ(flat)", "1"},
        {"V4(1, 9, 1):IntersectTriangleXZ(flat)", "2"},
        {"V4(1, 2, 1):isInsideTriangle(flat4, V4(0, 1, 0, 0))", "1"},
        {"V4(3, 2, 3):isInsideTriangle(flat4, V4(0, 1, 0, 0))", "nil"},
        {"V3(1, 9, 1):isInsideTriangleXZ({flat[1], flat[2], flat[3], V3(100, 0, 100)})", "1"},
        {"V2(1, 1):insideConvexPolygon(square, 4)", "1"},
        {"V2(3, 1):insideConvexPolygon(square, 4)", "nil"},
        {"V2(1.5, 1.4):insideConvexPolygon(square, 3.9)", "1"},
        {"V2(0.5, 1.5):insideConvexPolygon(square, 3)", "nil"},
        {"V2(1, 1):insideTriangle(V2(0, 0), V2(4, 0), V2(0, 4))", "1"},
    });
    // The required vertex type belongs to the method, not to the class of the point: Vector's
    // isInsideTriangle wants Vectors, but its two XZ forms want CVector3. For polygons the count
    // is checked first, and 0.9 fails because it is cut to 0. A count larger than the table, 5 or
    // even 2^40, is reported as a fault of the table, since the fifth entry is no CVector2.
    ExpectErrors({
        {"return V3(1, 9, 1):isInsideTriangleXZ(flat[1])",
         "error in function 'isInsideTriangleXZ'.\n     argument #2 is 'CVector3'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V3(1, 9, 1):isInsideTriangleXZ(nil)",
         "error in function 'isInsideTriangleXZ'.\n     argument #2 is 'nil'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V3(1, 9, 1):IntersectTriangleXZ({flat[1], flat[2]})",
         "error in function 'IntersectTriangleXZ'.\n     argument #2 is 'table'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V3(1, 9, 1):isInsideTriangle({flat[1], 5, flat[3]}, V3(0, 1, 0))",
         "error in function 'isInsideTriangle'.\n     argument #2 is 'table'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V4(1, 9, 1):isInsideTriangle(flat, V4(0, 1, 0))",
         "error in function 'isInsideTriangle'.\n     argument #2 is 'table'; 'table of 3 Vector' "
         "expected.\n"},
        {"return V4(1, 9, 1):isInsideTriangleXZ(flat4)",
         "error in function 'isInsideTriangleXZ'.\n     argument #2 is 'table'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V4(1, 9, 1):IntersectTriangleXZ()",
         "error in function 'IntersectTriangleXZ'.\n     argument #2 is '[no object]'; 'table of 3 CVector3' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square[1], 1)",
         "error in function 'insideConvexPolygon'.\n     argument #2 is 'CVector2'; 'table of CVector2' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(nil, 1)",
         "error in function 'insideConvexPolygon'.\n     argument #2 is 'nil'; 'table of CVector2' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square, 0.9)",
         "error in function 'insideConvexPolygon'.\n     argument #3 is 'number'; 'number >= 1' expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square, -3)",
         "error in function 'insideConvexPolygon'.\n     argument #3 is 'number'; 'number >= 1' expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square, 5)",
         "error in function 'insideConvexPolygon'.\n     argument #2 is 'table'; 'table of CVector2' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square, 2^40)",
         "error in function 'insideConvexPolygon'.\n     argument #2 is 'table'; 'table of CVector2' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon({V2(0, 0), V3(1, 1, 1)}, 2)",
         "error in function 'insideConvexPolygon'.\n     argument #2 is 'table'; 'table of CVector2' "
         "expected.\n"},
        {"return V2(1, 1):insideConvexPolygon(square)",
         "error in function 'insideConvexPolygon'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
    });
}

// The print method works on a table of 64 numbers that stands for a character buffer. It reads the
// 64 entries, writes the text with its terminator over the start, and stores the numbers back. The
// helper codes prepares such a table with a fill value and returns it, and text reads it up to the
// first zero.
TEST_F(MathBindingsTest, PrintWritesTheTextIntoTheTableAndNeverPastIt)
{
    // "1 2 3 4" with its newline takes 8 entries, the zero is entry 9, and from entry 10 on the
    // fill value survives. Because entries pass through a signed 8-bit character, 200 comes back
    // as 200 - 256 = -56 and 321 as 65. The long case fills the table: 18, 18 and 21 characters
    // with three blanks make 60, and "-0." brings the text to 63.
    ExpectAll({
        {"text(codes(V4(1, 2, 3, 4)))", "1 2 3 4\n"},
        {"codes(V4(1, 2, 3, 4))[9]", "0"},
        {"codes(V4(1, 2, 3, 4))[10]", "65"},
        {"codes(V4(1, 2, 3, 4))[64]", "65"},
        // Each number is read as a signed 8-bit character and written back as one.
        {"codes(V4(1, 2, 3, 4), 200)[64]", "-56"},
        {"codes(V4(1, 2, 3, 4), 321)[20]", "65"},
        {"codes(V4(1, 2, 3, 4), -1)[12]", "-1"},
        // Four long numbers are cut at 63 characters and the terminator.
        {"#text(codes(V4(1/3, 2/3, 1e-30, -1/7)))", "63"},
        {"codes(V4(1/3, 2/3, 1e-30, -1/7))[64]", "0"},
        {"text(codes(V4(1/3, 2/3, 1e-30, -1/7)))",
         "0.3333333432674408 0.6666666865348816 1.000000003171077e-30 -0."},
    });
    // The table must have a number in each of its 64 places. With 63 entries the last one reads as
    // nil and is refused, so a script cannot pass a short buffer. A constant vector is refused as
    // well, because print is bound as a method of the changeable type.
    ExpectErrors({
        {"local t = {} for i = 1, 63 do t[i] = 0 end V4(1, 2):print(t)",
         "error in function 'print'.\n     argument #2 is 'table'; 'number' expected.\n"},
        {"local t = {} for i = 1, 64 do t[i] = 'a' end V4(1, 2):print(t)",
         "error in function 'print'.\n     argument #2 is 'table'; 'number' expected.\n"},
        {"V4(1, 2):print('text')",
         "error in function 'print'.\n     argument #2 is 'string'; 'table' expected.\n"},
        {"local t = {} for i = 1, 64 do t[i] = 0 end Vector.ZERO:print(t)",
         "error in function 'print'.\n     argument #1 is 'const Vector'; 'Vector' expected.\n"},
    });
}

// ---------------------------------------------------------------------------------------
// The operations behind the names

TEST_F(MathBindingsTest, MatrixNamesReachTheirOperations)
{
    // A short name for the long builder, which fills its first argument from a position and three
    // angles in degrees.
    Run("rot = LoadComplexTransformation");
    // Mult and MultFrom3To3 apply rotation and translation, Mult3 leaves the translation out, and
    // TransMult3 applies the transposed rotation, so it undoes a turn. The decompose row feeds in
    // position and angles and must get them back; the angles are rounded to hundredths since
    // trigonometry adds noise. Doubling a 4x4 identity gives the determinant 2^4 = 16 and an
    // adjoint with 2^3 = 8 on the diagonal. LinearEquation2 solves 2x = 6 and 4y = 8. Normalize
    // scales the three axis rows to length 1 and keeps the 3 in the corner.
    ExpectAll({
        {"v3(LoadXRotation(90):Mult3(V3(0, 1, 0)))", "0 0 1"},
        {"v3(LoadZRotation(90):Mult3(V3(1, 0, 0)))", "0 1 0"},
        {"v3(LoadYRotation(90):Mult3(V3(0, 0, 1)))", "1 0 0"},
        {"v3(LoadTranslation(1, 2, 3):Mult(V3(1, 1, 1)))", "2 3 4"},
        {"v3(LoadTranslation(1, 2, 3):MultFrom3To3(V3(1, 1, 1)))", "2 3 4"},
        {"v3(LoadTranslation(1, 2, 3):Mult3(V3(1, 1, 1)))", "1 1 1"},
        {"v3(LoadZRotation(90):TransMult3(V3(0, 1, 0)))", "1 0 0"},
        {"(function() local o = V3(0, 0, 0); LoadTranslation(1, 2, 3):LoadMult(o, V3(1, 1, 1)); return v3(o) "
         "end)()",
         "2 3 4"},
        {"(function() local o = V3(0, 0, 0); LoadTranslation(1, 2, 3):LoadMult3(o, V3(1, 1, 1)); return "
         "v3(o) end)()",
         "1 1 1"},
        {"rows(LoadLookAtMatrix(V3(0, 0, 0), V3(0, 0, 1)))", "-1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 0 0 0 1"},
        {"(function() local m = LoadIdentity(); LoadLookAtMatrix2(m, V3(1, 2, 3), V3(1, 2, 4)); return "
         "rows(m) end)()",
         "-1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 1 2 3 1"},
        {"(function() local m = LoadIdentity(); rot(m, V3(1, 2, 3), V3(30, 40, 50)); local p, r, s = V4(0, "
         "0), "
         "V4(0, 0), V4(0, 0); m:DecomposeLocationMatrix(p, r, s); return v4(p) .. ' / ' .. "
         "fmt(math.floor(r.x * 100 + 0.5) / 100, math.floor(r.y * 100 + 0.5) / 100, math.floor(r.z * 100 + "
         "0.5) / "
         "100, r.w) .. ' / ' .. v4(s) end)()",
         "1 2 3 1 / 30 40 50 1 / 1 1 1 1"},
        // The rotation from angles is the storage product Rx . Ry . Rz, and A * B is B . A.
        {"(function() local a, b = LoadIdentity(), LoadIdentity(); rot(a, V3(0, 0, 0), V3(10, 20, 30)); "
         "b:Mult(LoadYRotation(20), LoadXRotation(10)); return nearm(a, LoadZRotation(30) * b) end)()",
         "true"},
        // Mult into one of its own operands is the product all the same.
        {"(function() local m = LoadTranslation(1, 0, 0); m:Mult(m, LoadZRotation(90)); "
         "return nearm(m, LoadTranslation(1, 0, 0) * LoadZRotation(90)) end)()",
         "true"},
        {"(function() local m = LoadZRotation(90); m:Mult(LoadTranslation(1, 0, 0), m); "
         "return nearm(m, LoadTranslation(1, 0, 0) * LoadZRotation(90)) end)()",
         "true"},
        {"nearm(LoadTranslation(1, 0, 0) * LoadZRotation(90), LoadZRotation(90) * LoadTranslation(1, 0, 0))",
         "false"},
        {"rows(LoadTranslation(1, 2, 3):InverseMatrix())", "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / -1 -2 -3 1"},
        {"(function() local o = LoadIdentity(); LoadTranslation(1, 2, 3):LoadInverseMatrix(o); return "
         "v4(o[3]) end)()",
         "-1 -2 -3 1"},
        {"(function() local o = LoadIdentity(); LoadTranslation(1, 2, 3):LoadInverseTRMatrix(o); return "
         "v4(o[3]) end)()",
         "-1 -2 -3 1"},
        {"(LoadTranslation(0, 0, 0) * 2):Det()", "16"},
        {"rows((LoadIdentity() * 2):Adjoint())", "8 0 0 0 / 0 8 0 0 / 0 0 8 0 / 0 0 0 8"},
        {"LoadIdentity():IsIdentity()", "1"},
        {"(function() local m = LoadIdentity(); m[1] = V4(0, 1 + 2e-6, 0, 0); return m:IsIdentity() end)()",
         "nil"},
        {"fmt(LoadTranslation(-5, 2, 3):Max(), LoadTranslation(-5, 2, 3):Min(), LoadTranslation(-5, 2, "
         "3):AbsMax())",
         "3 -5 5"},
        {"(function() local m = LoadIdentity() * 3; m:Normalize(); return rows(m) end)()",
         "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 0 0 0 3"},
        {"v2(Matrix:instance(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1):LinearEquation2(V4(6, 8)))",
         "3 2"},
        {"(function() local m = LoadIdentity() * 2; m:LoadViewVector(V3(0, 0, 0), V3(0, 0, 5)); return "
         "rows(m) end)()",
         "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 0 0 0 1"},
        {"rows(LoadQuaternionRotation(Quaternion:instance()))", "1 0 0 0 / 0 1 0 0 / 0 0 1 0 / 0 0 0 1"},
        {"(function() local q = Quaternion:instance(); q:LoadEulerAngles(10, 20, 30); local m = "
         "LoadIdentity(); "
         "rot(m, V3(0, 0, 0), V3(10, 20, 30)); return nearm(LoadQuaternionRotation(q), m) end)()",
         "true"},
    });
}

// One small computation per name, with numbers chosen so that a binding wired to the wrong method
// or with swapped arguments gives another result.
TEST_F(MathBindingsTest, VectorNamesReachTheirOperations)
{
    // The weight of Interpolate belongs to the first vector and is limited to 1, so 2 gives 10 0
    // 0. InterpolateFree does not limit it: 2 * 10 and -1 * 10 give 20 -10 0. Lerp counts towards
    // the second vector, so 0.25 gives 7.5 2.5 0. The radii 1.8 and 1.7 lie on either side of the
    // distance 1.732 of (1, 1, 1). sign3 sets a bit per negative axis, so x and z give 1 + 4 = 5.
    // projectionAxis returns the index of the largest magnitude, 1 for y = -9.
    ExpectAll({
        {"(function() local v = V3(0, 0, 0); v:Interpolate(V3(10, 0, 0), V3(0, 10, 0), 2); return v3(v) "
         "end)()",
         "10 0 0"},
        {"(function() local v = V3(0, 0, 0); v:InterpolateFree(V3(10, 0, 0), V3(0, 10, 0), 2); return v3(v) "
         "end)()",
         "20 -10 0"},
        {"(function() local v = V3(0, 0, 0); v:Lerp(V3(10, 0, 0), V3(0, 10, 0), 0.25); return v3(v) end)()",
         "7.5 2.5 0"},
        {"(function() local v = V3(1, 1, 0); v:Reflect(V3(0, 1, 0)); return v3(v) end)()", "-1 1 0"},
        {"v3(CVector3:LoadReflection(V3(1, 1, 0), V3(0, 1, 0)))", "-1 1 0"},
        {"fmt(V3(1, 1, 1):XYZ_G(V3(0, 0, 0)), V3(1, 1, 1):XYZ_L(V3(0, 0, 0)), V3(1, 1, 1):XYZ_GE(V3(1, 1, "
         "1)), "
         "V3(1, 1, 1):XYZ_LE(V3(1, 1, 0)))",
         "1 nil 1 nil"},
        {"(function() local v = V3(1, 1, 1); v:add(V3(1, 2, 3)); v:diff(V3(1, 1, 1)); v:mult(4); v:div(2); "
         "v:MultAddInPlace(V3(1, 0, 0), 3); return v3(v) end)()",
         "5 4 6"},
        {"v3(V3(1, 0, 0):cross(V3(0, 1, 0)))", "0 0 1"},
        {"V3(1, 2, 3):dot(V3(4, 5, 6))", "32"},
        {"v3(V3(0, 0, 2e-6):normalized())", "0 0 1"},
        {"fmt(V3(0, 0, 0):distance(V3(3, 4, 12)), V3(0, 0, 0):distance2(V3(3, 4, 12)), "
         "V3(0, 0, 0):distanceXZ(V3(3, 4, 4)))",
         "13 169 5"},
        {"fmt(V3(3, 4, 12):length(), V3(3, 7, 4):lengthXZ(), V3(-1, 2, -3):manhattan_length(), "
         "V3(1, 2, 3):length2(), V3(1, -7, 3):max_length())",
         "13 5 6 14 7"},
        {"fmt(V3(1, 1, 1):insideBox(V3(0, 0, 0), V3(2, 2, 2)), V3(1, 1, 1):insideSphere(V3(0, 0, 0), 1.8), "
         "V3(1, 1, 1):insideSphere(V3(0, 0, 0), 1.7))",
         "1 1 nil"},
        {"fmt(V3(0, 1, 0):isOnLeftSideXZ(V3(0, 0, 0), V3(1, 0, 0)), V3(0, 1, 0):isOnLeftSideXY(V3(0, 0, 0), "
         "V3(1, 0, 0)), V3(0, 0, 1):isOnLeftSideYZ(V3(0, 0, 0), V3(0, 1, 0)))",
         "nil 1 1"},
        {"v3(V3(3, 1, 4):setLengthXZ(10))", "6 1 8"},
        {"fmt(V3(1, 0, 0):GetAngleXZ(), V3(0, 0, 1):GetAngleXZ(), V3(1, 1, 0):GetAngleXY(), V3(0, 1, "
         "1):GetAngleYZ())",
         "90 0 -45 -45"},
        {"v3(V3(5, 5, 0):GetNearestPointOnSegment(V3(0, 0, 0), V3(10, 0, 0)))", "5 0 0"},
        {"(function() local v = V3(10, 20, 180); v:CorrectRotation(); return v3(v) end)()", "190 160 0"},
        {"(function() local v = V4(-30, 400, 0, 7); v:CorrectRotation(); return v4(v) end)()", "330 40 0 7"},
        {"(function() local v = V3(0, 0, 0); v:GetViewVector(LoadXRotation(90)); return v3(v) end)()",
         "0 1 0"},
        {"(function() local p = V2(2, 1); p:projectOnLine(V2(0, 0), V2(4, 0)); return v2(p) end)()", "2 0"},
        {"fmt(V2(1, 1):leftOfLine(V2(0, 0), V2(1, 0)), V2(1, 1):rightOfLine(V2(0, 0), V2(1, 0)), "
         "V2(2, 0):onLine(V2(0, 0), V2(1, 0)))",
         "nil 1 1"},
        {"fmt(V2(3, 4):length(), V2(3, 4):length2(), V2(1, 1):insideBox(V2(0, 0), V2(2, 2)), "
         "V2(1, 1):insideCircle(V2(0, 0), 1.5))",
         "5 25 1 1"},
        {"v2(V2(2, 4) / 2 + V2(1, 1) - V2(0, 1) * 2)", "2 1"},
        {"(function() local v = V4(1, 2, 3, 4); v:add(V4(1, 1, 1, 1)); v:diff(V4(0, 0, 0, 1)); v:mult(2); "
         "v:div(4); return v4(v) end)()",
         "1 1.5 2 2"},
        {"(function() local v = V4(1, 0, 0, 5); v:PreMul3(LoadZRotation(90)); return v4(v) end)()",
         "0 1 0 1"},
        {"V4(3, 5, 7):GetT(V4(1, 1, 1), V4(0, 2, 0))", "2"},
        {"v4(V4(1, 0, 0, 9):cross(V4(0, 1, 0, 9)))", "0 0 1 1"},
        {"fmt(V4(1, 2, 3, 4):dot3(V4(1, 1, 1, 1)), V4(1, 2, 3, 4):dot3(V3(1, 1, 1)), V4(1, 2, 3, "
         "4):dot4(V4(1, 1, 1, 1)))",
         "6 6 10"},
        {"fmt(V4(3, 4, 12, 9):length(), V4(1, 2, 3, 9):length2(), V4(3, 9, 4, 9):lengthXZ(), "
         "V4(1, -7, 3, 99):max_length())",
         "13 14 5 7"},
        {"v4(V4(0, 0, 0, 5):normalized())", "1 0 0 5"},
        {"(function() local v = V4(-1, 0.5, 2, 1); v:clamp(); return v4(v) end)()", "0 0.5 1 1"},
        {"V4(1, 2, 3):equalXZ(V4(1, 2, 9))", "1"},
        {"fmt(V4(1, 2, 3):isBetween(V4(1, 2, 3), V4(5, 6, 7)), V4(1, 2, 4):isBetween(V4(1, 2, 3), V4(5, 6, "
         "7)))",
         "1 nil"},
        {"fmt(V4(0, 1, 0):isOnLeftSideXZ(V4(0, 0, 0), V4(1, 0, 0)), V4(0, 1, 0):isOnLeftSideXY(V4(0, 0, 0), "
         "V4(1, 0, 0)), V4(0, 0, 1):isOnLeftSideYZ(V4(0, 0, 0), V4(0, 1, 0)))",
         "nil 1 1"},
        {"fmt(V4(-1, 1, -1):sign3(), V4(1, -9, 2):projectionAxis())", "5 1"},
        {"(function() local p, d = V3(9, 9, 9), V3(9, 9, 9); local hit = V4(1, 0, 0, "
         "-1):PlanePlaneIntersection("
         "V4(0, 1, 0, -2), p, d); return fmt(hit) .. ' ' .. v3(p) .. ' ' .. v3(d) end)()",
         "1 1 2 0 0 0 1"},
        {"V4(1, 0, 0, 0):PlanePlaneIntersection(V4(1, 0, 0, 5), V3(0, 0, 0), V3(0, 0, 0))", "nil"},
        {"(function() local v = V4(0, 0, 0, 0); v:Lerp(V4(0, 0, 0, 0), V4(4, 8, 12, 16), 0.25); return v4(v) "
         "end)()",
         "1 2 3 4"},
    });
}

// Covers the remaining classes in one table: the float boxes, the integer cells and their boxes,
// and the quaternions. Overloads of one name, such as Expand or IsNear, are called in several
// forms so that each branch of the chain is reached by its own argument types.
TEST_F(MathBindingsTest, BoxCellAndQuaternionNamesReachTheirOperations)
{
    // The boxes overlap in x and are apart by 3 - 1 = 2 in y and 4 - 1 = 3 in z. The summed
    // distance is therefore 5 and the largest single one 3. The point (0.5, 3, 4) has the same
    // gaps, so the vector forms must give the same figures.
    Run("a = CBoundingBox:instance(V3(0, 0, 0), V3(1, 1, 1))\n"
        "gap = CBoundingBox:instance(V3(0.5, 3, 4), V3(2, 5, 6))");
    // Radii are squared and scaled so that roots become whole numbers. CollidesWithAABB and
    // CollidesWithVector say nil for a mere touch, while IsPointInside accepts the corner. Cell
    // distances are whole: the root of 3 is cut to 1. Intersects returns one value with one box
    // and two in the moving form, where a miss gives nil and the passed 0.25. Turning by 180
    // degrees compares the absolute value of y because q and -q are the same rotation, which is
    // also why slerp from q to -q stays at q.
    ExpectAll({
        {"fmt(a:CalderinDistance(gap), a:MaxDistance(gap))", "5 3"},
        {"fmt(a:CalderinDistance(V3(0.5, 3, 4)), a:MaxDistance(V3(0.5, 3, 4)))", "5 3"},
        {"a:CollidesWithAABB(CBoundingBox:instance(V3(1, 0, 0), V3(2, 1, 1)))", "nil"},
        {"a:CollidesWithAABB(CBoundingBox:instance(V3(0.5, 0.5, 0.5), V3(2, 2, 2)))", "1"},
        {"fmt(a:IsPointInside(V3(1, 1, 1)), a:IsPointInside(V4(1, 1, 1)), a:CollidesWithVector(V3(1, 1, 1)))",
         "1 1 nil"},
        {"a:CollidesWithInfiniteColumn(0.5, 0.6, 0.5, 0.6)", "1"},
        {"CBoundingBox:instance(V3(0, 100, 0), V3(1, 101, 1)):CollidesWithInfiniteColumn(0.5, 0.6, 0.5, 0.6)",
         "1"},
        {"fmt(gap:SizeX(), gap:SizeY(), gap:SizeZ(), a:GetXZRadius() ^ 2 * 2, a:GetBoundingSphereRadius() ^ "
         "2 * 4)",
         "1.5 2 2 1 3"},
        {"v3(gap:GetCenter())", "1.25 4 5"},
        {"(function() local b = CBoundingBox:instance(); b:Expand(V3(1, 2, 3)); return fmt(b:IsValid()) .. ' "
         "' .. "
         "box(b) end)()",
         "1 1 2 3 - 1 2 3"},
        {"(function() local b = CBoundingBox:instance(); b:Expand(1, 2, 3); b:Expand(gap); return box(b) "
         "end)()",
         "0.5 2 3 - 2 5 6"},
        {"(function() local b = CBoundingBox:instance(); b:Expand(a, LoadTranslation(10, 0, 0)); return "
         "box(b) end)()",
         "10 0 0 - 11 1 1"},
        {"(function() local b = CBoundingBox:instance(V3(5, 5, 5), V3(6, 6, 6)); b:Set(V3(1, 1, 1), V3(2, 2, "
         "2)); "
         "b:Reset(); return b:IsValid() end)()",
         "nil"},
        {"(function() local s, v = V3(9, 9, 9), V3(9, 9, 9); a:GetEdge(0, s, v); return v3(s) .. ' ' .. "
         "v3(v) end)()",
         "0 0 0 0 0 1"},
        {"(function() local s, v = V3(9, 9, 9), V3(9, 9, 9); a:GetEdge(12, s, v); return v3(s) .. ' ' .. "
         "v3(v) end)()",
         "0 0 0 0 0 0"},
        {"v3(a:VectorFromPoint(V3(3, 0.5, 0.5), LoadIdentity()))", "2 0 0"},
        {"fmt(E(3, -4, 0):manhattan_distance(), E(3, -4, 0):max_distance(), E(3, -4, 0):distance(), "
         "E(3, -4, 0):distance_xz(), E(3, -4, 5):manhattan_distance_xz(), E(3, -9, 5):max_distance_xz(), "
         "E(1, 1, 1):distance())",
         "7 4 5 3 8 5 1"},
        {"(function() local b = COctBox:instance(); b:Expand(E(-1, 3000, 5)); return v3(b.min) .. ' ' .. "
         "v3(b.max) "
         "end)()",
         "-1 0 0 2048 3000 2048"},
        {"(function() local b = COctBox:instance(E(0, 0, 0), E(1, 1, 1)); b:Expand(COctBox:instance(E(5, 7, "
         "-2), "
         "E(5, 7, -2))); return v3(b.min) .. ' ' .. v3(b.max) end)()",
         "0 0 -2 5 7 1"},
        {"box(COctBox:instance():ConvertToTileForm())", "0 -5120 0 - 10245 5125 10245"},
        {"v3(COctBox:instance(E(1, 2, 3), E(4, 6, 8)):Size())", "3 4 5"},
        {"COctBox:instance(E(0, 0, 0), E(1, 1, 1)):MaxDistance(COctBox:instance(E(3, 0, 0), E(4, 1, 1)))",
         "1"},
        {"fmt(COctBox:instance(E(0, 0, 0), E(1, 1, 1)):IsNear(COctBox:instance(E(3, 0, 0), E(4, 1, 1)), 1, "
         "0, 0), "
         "COctBox:instance(E(0, 0, 0), E(1, 1, 1)):IsNear(COctBox:instance(E(3, 0, 0), E(4, 1, 1)), 2, 0, "
         "0), "
         "COctBox:instance(E(0, 0, 0), E(1, 1, 1)):IsNear(E(3, 0, 0), 2, 0, 0))",
         "nil 1 1"},
        {"select('#', COctBox:instance():Intersects(COctBox:instance()))", "1"},
        {"COctBox:instance():Intersects(COctBox:instance(E(3000, 0, 0), E(3001, 1, 1)))", "nil"},
        {"select('#', COctBox:instance():Intersects(COctBox:instance(), COctBox:instance(), 0.5, V4(0, 0)))",
         "2"},
        // The moving box from (-10, 0, 0) towards (0, 0, 0) meets the obstacle on its last step.
        {"(function() local v = V4(9, 9, 9, 9); local hit, t = COctBox:instance(E(0, 0, 0), E(1, 1, "
         "1)):Intersects("
         "COctBox:instance(E(-10, 0, 0), E(-9, 0, 0)), COctBox:instance(E(0, 0, 0), E(0, 0, 0)), 0.25, v); "
         "return fmt(hit, t, v.x, v.y, v.z) end)()",
         "1 0.9 1 0 0"},
        {"fmt(COctBox:instance():Intersects(COctBox:instance(), COctBox:instance(), 0.25, V4(0, 0)))",
         "nil 0.25"},
        {"(function() local q = Quaternion:instance(5, 5, 5, 5); q:LoadMatrix(LoadIdentity()); return q4(q) "
         "end)()",
         "1 0 0 0"},
        {"(function() local q = Quaternion:instance(); q:LoadMatrix(LoadYRotation(180)); "
         "return fmt(math.abs(q.y)) end)()",
         "1"},
        {"(function() local q = Quaternion:instance(0.6, 0.8, 0, 0); local r = Quaternion:instance(); "
         "r:slerp(q, q:operator_sub(), 0.5); return q4(r) end)()",
         "0.6 0.8 0 0"},
        {"(function() local r = Quaternion:instance(); r:SLERP2(Quaternion:instance(), "
         "Quaternion:instance(0, 1, 0, 0), "
         "0.5); return q4(r) end)()",
         "0.70711 0.70711 0 0"},
        {"q4(Quaternion:instance(0, 1, 0, 0):blend(0))", "1 0 0 0"},
        {"q4(Quaternion:instance(1, 2, 3, 4):conjugate())", "1 -2 -3 -4"},
        {"q4(Quaternion:instance(1, 2, 3, 4) + Quaternion:instance(1, 1, 1, 1) - Quaternion:instance(0, 0, "
         "0, 1))",
         "2 3 4 4"},
        {"(function() local q = Quaternion:instance(1, 2, 3, 4); "
         "q:ConjugatedMultInPlace(Quaternion:instance(0, 1, 0, "
         "0)); return q4(q) end)()",
         "1 2 3 4"},
        {"(function() local q = Quaternion:instance(1, 0, 0, 0); q:MultInPlace(Quaternion:instance(0, 0, 1, "
         "0)); "
         "q:Set(q.c, q.x, q.y, 7); return q4(q) end)()",
         "0 0 1 7"},
        {"(function() local q = Quaternion:instance(); q:SetAxisAlpha(V3(0, 0, 2), math.pi); return q4(q) "
         "end)()",
         "0 0 0 1"},
        {"(function() local a, b = Quaternion:instance(), Quaternion:instance(); a:LoadEulerAngles(V3(10, "
         "20, 30)); "
         "b:LoadEulerAngles(10, 20, 30); return q4(a) == q4(b) end)()",
         "true"},
    });
}

// The benchmark returns a number and reports to the console. Time is part of the report and
// differs from run to run, so the text is checked only at its stable places, and the default count
// is inferred from the computed value.
TEST_F(MathBindingsTest, MathTestRunsTheEngineBenchmarkWithTheDefaultCount)
{
    // The two calls differ in form, one with an explicit count and one without. The kind 16.9 is
    // cut to 16, as the second console line shows.
    EXPECT_EQ(Eval("type(MathTest(3, 1000))"), "number");
    EXPECT_EQ(Eval("type(MathTest(16.9))"), "number");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // An ASSERT, unlike the other checks, because the lines below index the vector and would read
    // past its end if fewer lines had been written.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.rfind("Math test: 3 = ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text.rfind("Math test: 16 = ", 0), 0u) << lines[1].text;
    EXPECT_NE(lines[0].text.find(" sec."), std::string::npos) << lines[0].text;

    // The quaternion product kind turns its value once per iteration, so equal results
    // from equal seeds mean equal counts.
    auto run = [this](const char* call)
    {
        // Seeding before each call gives the runs the same random start values, so that the count
        // is the only thing that can make their results differ. Nine digits are enough to tell any
        // two floats apart.
        platform::CrtSrand(7);
        return Eval(std::string("string.format('%.9g', ") + call + ")");
    };
    const std::string byDefault = run("MathTest(12)");
    // Equality with an explicit ten million identifies the default. The next check, one iteration
    // fewer, guards the method itself: if the value no longer depended on the count, the equality
    // would prove nothing.
    EXPECT_EQ(byDefault, run("MathTest(12, 10000000)"));
    EXPECT_NE(byDefault, run("MathTest(12, 9999999)"));
    console.TakeLines();
}

// ---------------------------------------------------------------------------------------
// Through the script host

class MathBindingsHostTest : public ScriptHostFixture
{
};

// The earlier tests work on the bare binding state. Here the script runs in the state that the
// script host sets up, and the test opens no package by itself, so the names must already be
// there.
TEST_F(MathBindingsHostTest, TheHostOpensThePackage)
{
    // Written without the helpers of kPrelude, which this fixture does not load. The moved point
    // is (2, 3, 4), and the weights 1, 10 and 100 put its parts in separate digits: 2 + 30 + 400 =
    // 432. A swapped or missing component would change the number.
    Run("local m = LoadTranslation(1, 2, 3)\n"
        "local p = m:Mult(CVector3:instance(1, 1, 1))\n"
        "result = p.x + p.y * 10 + p.z * 100");
    EXPECT_EQ(GlobalText("result"), "432");
}
