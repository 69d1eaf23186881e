// Scene objects placed from scripts: position, rotation and scale in both forms,
// references into the object that die with it, relative angles and sectors, camera
// distances, transforms between local and global space, centres and boxes, attributes by
// name, selection and the editor's display strings.
#include "script/ObjectScriptFixture.h"

#include "TestFiles.h"
#include "core/ConsoleLogCapture.h"
#include "files/FileSystem.h"
#include "game/BackgroundLoadingManager.h"
#include "game/Game.h"

#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

// Runs short Lua snippets against CBaseObject instances and compares the results, addresses or
// error texts with what the C++ side holds. Add creates an object, links it under the root and
// publishes it as a Lua global, so it must run before a script uses that name. Scripts then change
// or read the object, and Components turns a vector result into text for comparison. HasType and
// AddressOf tell references into an object from copies. Destroy ends an object in mid-test, so
// that what scripts still hold can be examined. The last two tests also swap in their own loader
// or object manager and put the old one back.
class ObjectPlacementScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the lines below work on the root it
        // provides.
        ObjectScriptFixture::SetUp();
        BuildPropertySchemas();
        root.typeBits = TYPE_SCENE;
    }

    // An object under the root at the origin, handed to the scripts as `global`.
    CBaseObject* Add(const char* global)
    {
        // The object goes into the owning list before anything else is done with it, so Destroy
        // can find it later and nothing has to delete it by hand.
        auto* object = new CBaseObject();
        owned.emplace_back(object);
        // The copy is bounded by the size of the name field, so a longer global name would be cut
        // and still end in a zero.
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        root.AddChild(object);
        object->SetPosition(0.0f, 0.0f, 0.0f);
        // The push leaves one value on the Lua stack and lua_setglobal takes it off again, so the
        // stack height is the same before and after Add.
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
        return object;
    }

    // Empties the owning entry, which deletes the object, but keeps the slot in the list. The
    // caller's pointer dangles afterwards, so tests may only go on through the Lua globals. An
    // object that is not in the list is left alone.
    void Destroy(CBaseObject* object)
    {
        for (auto& entry : owned)
            if (entry.get() == object)
                entry.reset();
    }

    // Whether the value's metatable is the one of the named type.
    bool HasType(const std::string& expression, const char* type)
    {
        // The height is saved because the chunk may leave a value, an error message or metatables
        // behind; one lua_settop at the end drops whatever is there.
        const int top = lua_gettop(L());
        bool same = false;
        // lua_getmetatable pushes nothing and returns 0 for a value without a metatable, so the
        // comparison inside runs only when both tables are on the stack. A chunk that fails gives
        // false, not a test failure of its own.
        if (luaL_dostring(L(), ("return " + expression).c_str()) == 0 && lua_getmetatable(L(), -1))
        {
            // Metatables are found by registered name, and "const CVector3" and "CVector3" are
            // different names, so this also tells a const reference from a writable value. An
            // unknown name pushes nil, which equals no metatable.
            luaL_getmetatable(L(), type);
            same = lua_rawequal(L(), -1, -2) != 0;
        }
        lua_settop(L(), top);
        return same;
    }

    // The components of a vector value, "x y z" (or "x y z w"), each rounded to 4 places
    // (a negative zero reads as 0).
    std::string Components(const std::string& expression, int count = 3)
    {
        // There are four names, so count may be at most 4.
        static const char* const names[] = {"x", "y", "z", "w"};
        // The expression is stored in a local so that it is evaluated once, however many
        // components are read. For "p" and a count of 2 the chunk becomes: local v = p; return
        // string.format('%.4f', v.x) .. ' ' .. string.format('%.4f', v.y).
        std::string parts = "local v = " + expression + "; return ";
        for (int i = 0; i < count; ++i)
            parts += std::string(i ? " .. ' ' .. " : "") + "string.format('%.4f', v." + names[i] + ")";
        const int top = lua_gettop(L());
        std::string result = "<error>";
        // The chunk returns one string on success. On failure the Lua message is reported and
        // "<error>" is returned, so the caller's comparison fails too.
        if (luaL_dostring(L(), parts.c_str()) == 0)
            result = lua_tostring(L(), -1);
        else
            ADD_FAILURE() << expression << ": " << lua_tostring(L(), -1);
        lua_settop(L(), top);
        // Erasing the sign leaves "0.0000" at the same index, so the next search from there cannot
        // match it again and the loop moves on. A value such as "-10.0000" does not contain the
        // pattern and keeps its sign.
        for (size_t at = result.find("-0.0000"); at != std::string::npos; at = result.find("-0.0000", at))
            result.erase(at, 1);
        return result;
    }

    // Compares bytes, not values: a difference in the last bit, or 0 against -0, counts as
    // different. That is stricter than a float comparison and shows that two calls led to
    // identical results.
    static bool SameMatrix(const Matrix& a, const Matrix& b)
    {
        return std::memcmp(a.m, b.m, sizeof(a.m)) == 0;
    }
};

// The same placement is given to two objects, once as vectors and once as plain numbers. All three
// matrices must then agree bit for bit, which covers the position, rotation and scale setters
// together.
TEST_F(ObjectPlacementScriptTest, VectorAndNumberFormsGiveTheSameMatrices)
{
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    Run("a:SetPosition(CVector3:instance(1, 2, 3)); a:SetRotation(CVector3:instance(10, 20, 30));"
        "a:SetScale(CVector3:instance(2, 3, 4))");
    Run("b:SetPosition(1, 2, 3); b:SetRotation(10, 20, 30); b:SetScale(2, 3, 4)");
    EXPECT_TRUE(SameMatrix(a->locationMatrix, b->locationMatrix));
    EXPECT_TRUE(SameMatrix(a->renderMatrix, b->renderMatrix));
    EXPECT_TRUE(SameMatrix(a->inverseRenderMatrix, b->inverseRenderMatrix));
    EXPECT_EQ(Components("a:GetScale()"), "2.0000 3.0000 4.0000");
    EXPECT_EQ(Components("b:GetRotation()"), "10.0000 20.0000 30.0000");

    // A constant point (a reference into another object) passes the vector form.
    Run("a:SetPosition(7, 8, 9); b:SetPosition(a:GetPosition())");
    EXPECT_EQ(b->Position.z, 9.0f);

    // A string that reads as a number passes the number form.
    Run("b:SetPosition('5', 6, 7)");
    EXPECT_EQ(b->Position.x, 5.0f);

    Run("none = nil");
    // The rows separate three reports. A wrong count or type of arguments names the function, a
    // lone nil in place of the vector is reported as a nil reference, and a nil object called
    // through the class table is an invalid self. The self report is expected from both the number
    // form and the vector form.
    struct Case
    {
        const char* script;
        const char* report;
    } cases[] = {
        {"a:SetPosition(1, 2, 3, 4)", "error in function 'SetPosition'."},
        {"a:SetPosition(1, 2)", "error in function 'SetPosition'."},
        {"a:SetRotation('x', 2, 3)", "error in function 'SetRotation'."},
        {"a:SetScale()", "error in function 'SetScale'."},
        {"a:SetPosition(nil)", "error (nil passed as reference)"},
        {"CBaseObject.SetPosition(nil, 1, 2, 3)", "invalid 'self' in function 'SetPosition'"},
        {"CBaseObject.SetPosition(nil, CVector3:instance(1, 2, 3))",
         "invalid 'self' in function 'SetPosition'"},
        {"CBaseObject.GetPosition(nil)", "invalid 'self' in function 'GetPosition'"},
        {"CBaseObject.GetRotation(nil)", "invalid 'self' in function 'GetRotation'"},
        {"a:GetPosition(1)", "error in function 'GetPosition'."},
        {"a:TeleportV(Vector:instance(1, 2, 3), 5)", "error in function 'TeleportV'."},
        {"CBaseObject.TeleportV(nil, Vector:instance(), Vector:instance())",
         "invalid 'self' in function 'TeleportV'"},
        {"a:Get2ndObjectPositionV(CVector3:instance(), 'x')", "error in function 'Get2ndObjectPositionV'."},
        {"CBaseObject.Get2ndObjectPositionV(nil, CVector3:instance(), 90)",
         "invalid 'self' in function 'Get2ndObjectPositionV'"},
    };
    // The script text is added to the message, so a failing row can be told from its neighbours.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.report) << c.script;
}

TEST_F(ObjectPlacementScriptTest, ReferenceResultsFollowTheObjectAndDieWithIt)
{
    CBaseObject* a = Add("a");
    // All of these are fetched while the object stands at the origin and before it moves. The
    // first five are references into the object; the last is a copy made at this moment.
    Run("p = a:GetPosition(); r = a:GetRotation(); g = a:LocalToGlobalCoordinates();"
        "g3 = a:LocalToGlobalCoordinates3(); attr = a:GetVectorObjectAttribute('Position');"
        "copy = a:GlobalCenter()");
    // Equal addresses prove that the script value points at the field itself; equal numbers would
    // also pass for a copy.
    EXPECT_EQ(AddressOf("p"), &a->Position);
    EXPECT_EQ(AddressOf("r"), &a->Rotation);
    // Both variants point at row 3 of the render matrix, which holds the translation. They differ
    // only in type: one is seen as a four-component vector, the other as a three-component one.
    EXPECT_EQ(AddressOf("g"), a->renderMatrix.m[3]);
    EXPECT_EQ(AddressOf("g3"), a->renderMatrix.m[3]);
    EXPECT_EQ(AddressOf("attr"), &a->Position);
    EXPECT_TRUE(HasType("g", "const Vector"));
    EXPECT_TRUE(HasType("g3", "const CVector3"));
    EXPECT_TRUE(HasType("p", "const CVector3"));

    // None of the getters is called again after this move, so the new numbers can only come
    // through the old references. The values of g and g3 also show that SetPosition has already
    // refreshed the render matrix.
    Run("a:SetPosition(4, 5, 6)");
    EXPECT_EQ(Components("p"), "4.0000 5.0000 6.0000");
    EXPECT_EQ(Components("g3"), "4.0000 5.0000 6.0000");
    EXPECT_EQ(Components("g", 4), "4.0000 5.0000 6.0000 1.0000");
    // The assignment must raise an error, and the next line checks that the field still holds 4.
    EXPECT_EQ(ErrorOf("p.x = 1"), "value of const variable cannot be changed");
    EXPECT_EQ(a->Position.x, 4.0f) << "a const reference never writes into the object";

    // From here on the pointer a is dangling and must not be read; the checks below use only the
    // script globals, which still exist but point at nothing.
    Destroy(a);
    for (const char* name : {"p", "r", "g", "g3", "attr"})
        EXPECT_EQ(AddressOf(name), nullptr) << name << " is cleared with its object";
    // The copy was taken before the move to 4 5 6, so it still shows the origin, with 1 as its
    // fourth component.
    EXPECT_EQ(Components("copy", 4), "0.0000 0.0000 0.0000 1.0000") << "a copied result stays valid";
    CBaseObject* b = Add("b");
    // A cleared reference is refused as a wrong argument, unlike a literal nil, which gets the nil
    // reference report. The object keeps its old position.
    EXPECT_EQ(ErrorOf("b:SetPosition(p)"), "error in function 'SetPosition'.");
    EXPECT_EQ(b->Position.x, 0.0f);
    // The global for the object was cleared as well, so calling a method on it fails at the self
    // check.
    EXPECT_EQ(ErrorOf("return a:GetPosition()"), "invalid 'self' in function 'GetPosition'");
    EXPECT_EQ(ErrorOf("return a:LocalToGlobalCoordinates3()"),
              "invalid 'self' in function 'LocalToGlobalCoordinates3'");
}

TEST_F(ObjectPlacementScriptTest, SectorsAndRelativeAngles)
{
    Add("a");
    CBaseObject* other = Add("other");
    // The object faces +z; a point at relative angle t lies at (sin t, 0, cos t).
    struct Case
    {
        double degrees;
        int sector;
    } cases[] = {{45, IN_FRONT}, {46, ON_LEFT},    {135, ON_LEFT},
                 {136, BEHIND},  {-100, ON_RIGHT}, {0, IN_FRONT}};
    for (const Case& c : cases)
    {
        // The C++ trigonometric functions take radians, while the script interface works in
        // degrees.
        const double t = c.degrees * std::numbers::pi / 180.0;
        const float x = static_cast<float>(10.0 * std::sin(t));
        const float z = static_cast<float>(10.0 * std::cos(t));
        other->SetPosition(x, 0.0f, z);
        // The same place is tested as a bare point and as another object. std::to_string writes
        // six decimals, so at 45 degrees both coordinates come out as 7.071068 and the point stays
        // on the diagonal.
        const std::string point =
            "CVector3:instance(" + std::to_string(x) + ", 0, " + std::to_string(z) + ")";
        EXPECT_EQ(Eval("a:Get2ndObjectPositionV(" + point + ", 90)"), std::to_string(c.sector)) << c.degrees;
        // The third argument is a starting value for the angle. With a real object it must not
        // influence the sector, so an absurd 1234 is passed.
        EXPECT_EQ(Eval("a:Get2ndObjectPosition(other, 90, 1234)"), std::to_string(c.sector)) << c.degrees;
        // The second result is the angle. The expected text is cut one digit after the point:
        // "45.000000" has its point at index 2, so the first 4 characters, "45.0", remain.
        EXPECT_EQ(Eval("string.format('%.1f', select(2, a:Get2ndObjectPosition(other, 90)))"),
                  std::to_string(c.degrees).substr(0, std::to_string(c.degrees).find('.') + 2))
            << c.degrees;
    }
    // No other object: the sector is -1 and the angle comes back as given.
    EXPECT_EQ(Eval("select(2, a:Get2ndObjectPosition(nil, 90, 7))"), "7");
    // The method gives two results here, but only the first one, the sector, is compared.
    EXPECT_EQ(Eval("a:Get2ndObjectPosition(nil, 90)"), "-1");

    EXPECT_EQ(Eval("a:IsPointInFront(CVector3:instance(0, 0, 10))"), "1");
    // This point lies 60 degrees off the facing direction, outside the default range. A range of
    // 150 allows 75 degrees to each side, so the next call accepts it.
    EXPECT_EQ(Eval("a:IsPointInFront(CVector3:instance(8.660254, 0, 5))"), "nil");
    EXPECT_EQ(Eval("a:IsPointInFront(CVector3:instance(8.660254, 0, 5), 150)"), "1");
    // The angle is signed: a point straight along -x is at -90, not 270.
    EXPECT_EQ(Eval("string.format('%.2f', a:GetRelativeAngle(CVector3:instance(-10, 0, 0)))"), "-90.00");
    EXPECT_EQ(Components("a:GetGlobalDirVector()"), "0.0000 0.0000 1.0000");
    EXPECT_EQ(Components("a:GetGlobalLeftVector()"), "-1.0000 0.0000 0.0000");
}

TEST_F(ObjectPlacementScriptTest, DirectionsOfADegenerateMatrixAndDistancesWithoutACamera)
{
    CBaseObject* a = Add("a");
    // Row 2 of the matrix is the facing direction. Its length is now zero, and normalising it must
    // give a zero vector, not a division by zero that spreads NaN.
    a->renderMatrix.m[2][0] = a->renderMatrix.m[2][1] = a->renderMatrix.m[2][2] = 0.0f;
    EXPECT_EQ(Components("a:GetGlobalDirVector()"), "0.0000 0.0000 0.0000");
    // Rebuilds the matrices from the object's own fields, so the zeroed row does not reach the
    // checks below.
    a->UpdateLocation(1, 1);
    for (const char* method :
         {"CalderinDistanceFromCamera", "GetDistanceFromCamera", "GetDistance2FromCamera"})
        EXPECT_EQ(Eval(std::string("a:") + method + "() == 3.4028234663852886e38"), "true") << method;
    // The line-of-sight and targeting points of a plain object are its centre.
    Run("a:SetPosition(1, 2, 3)");
    EXPECT_EQ(Components("a:GetLOSStart()"), "1.0000 2.0000 3.0000");
    EXPECT_EQ(Components("a:GetLOSEnd()"), "1.0000 2.0000 3.0000");
    EXPECT_EQ(Components("a:GetTargeterPoint()"), "1.0000 2.0000 3.0000");
    EXPECT_EQ(Components("a:GetCenterUsingMarkers()"), "1.0000 2.0000 3.0000");
    // The rectangle is written into the two vectors passed in. A low corner that lies beyond the
    // high one marks it as empty.
    Run("lo = CVector2:instance(); hi = CVector2:instance(); a:Get2DRect(lo, hi)");
    EXPECT_EQ(Eval("lo.x > hi.x"), "true") << "nothing is projected without a camera";
    EXPECT_EQ(ErrorOf("a:GetTargetPoint(nil)"), "error (nil passed as reference)");
}

TEST_F(ObjectPlacementScriptTest, TeleportsAndGlobalLocation)
{
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    // The first vector is the position and the second the rotation in degrees. The rotation is
    // compared with a small float tolerance, the position exactly.
    Run("a:TeleportV(Vector:instance(5, 6, 7, 1), Vector:instance(0, 90, 0, 1))");
    EXPECT_EQ(a->Position.x, 5.0f);
    EXPECT_EQ(a->Position.z, 7.0f);
    EXPECT_FLOAT_EQ(a->Rotation.y, 90.0f);
    // The checks that follow read a different element after each move, and one whose value must
    // have changed: y goes from 0 to 6, then x from 5 to 1, then z from 1 to 7. A call that did
    // nothing would be noticed.
    Run("b:Teleport(a)");
    EXPECT_FLOAT_EQ(b->renderMatrix.m[3][1], 6.0f);
    Run("b:Teleport3(CVector3:instance(1, 1, 1), CVector3:instance(0, 0, 0))");
    EXPECT_FLOAT_EQ(b->renderMatrix.m[3][0], 1.0f);
    Run("b:SetGlobalLocation(LoadTranslation(9, 8, 7))");
    EXPECT_FLOAT_EQ(b->renderMatrix.m[3][2], 7.0f);
    // Fields changed behind the object's back reach its matrices through UpdateLocation.
    b->Position = Vector(3.0f, 3.0f, 3.0f, 1.0f);
    // Before this call the matrix still has 9 as its x, from the global location set above. The
    // two calls after UpdateLocation must leave the refreshed place as it is.
    Run("b:UpdateLocation(); b:PlaceItem(); b:UpdateChildrenPhysicsPosition()");
    EXPECT_FLOAT_EQ(b->renderMatrix.m[3][0], 3.0f);
}

TEST_F(ObjectPlacementScriptTest, TransformsBetweenLocalAndGlobalSpace)
{
    CBaseObject* a = Add("a");
    Run("a:SetPosition(1, 2, 3)");
    // The object is neither rotated nor scaled, so a point only gains or loses 1 2 3. The fourth
    // component decides whether the translation counts: (1, 0, 0, 0) is a direction and comes back
    // unchanged, while (1, 0, 0, 1) is a point and becomes 2 2 3. Index 3 of a matrix is its
    // translation row, counted from zero as in C++. The local box reaches 10 each way, so the
    // global maximum is 11 12 13.
    struct Case
    {
        const char* expression;
        int components;
        const char* expected;
    } cases[] = {
        {"a:LocalToGlobalCoordinates3(1, 0, 0)", 3, "2.0000 2.0000 3.0000"},
        {"a:LocalToGlobalCoordinates3(CVector3:instance(1, 0, 0))", 3, "2.0000 2.0000 3.0000"},
        {"a:LocalToGlobalCoordinates3()", 3, "1.0000 2.0000 3.0000"},
        {"a:GlobalToLocalCoordinates3(CVector3:instance(2, 2, 3))", 3, "1.0000 0.0000 0.0000"},
        {"a:LocalToGlobalCoordinatesV(Vector:instance(1, 0, 0, 0))", 4, "1.0000 0.0000 0.0000 0.0000"},
        {"a:LocalToGlobalCoordinatesV(Vector:instance(1, 0, 0, 1))", 4, "2.0000 2.0000 3.0000 1.0000"},
        {"a:GlobalToLocalCoordinates(Vector:instance(2, 2, 3, 1))", 4, "1.0000 0.0000 0.0000 1.0000"},
        {"a:LocalToGlobalCoordinates()", 4, "1.0000 2.0000 3.0000 1.0000"},
        {"a:GlobalCenter()", 4, "1.0000 2.0000 3.0000 1.0000"},
        {"a:LocalToGlobalMatrix()[3]", 4, "1.0000 2.0000 3.0000 1.0000"},
        {"a:LocalToGlobalMatrixM(LoadIdentity())[3]", 4, "1.0000 2.0000 3.0000 1.0000"},
        {"a:LocalToGlobalMatrixM(LoadTranslation(1, 0, 0))[3]", 4, "2.0000 2.0000 3.0000 1.0000"},
        {"a:GlobalToLocalMatrix(a:LocalToGlobalMatrix())[3]", 4, "0.0000 0.0000 0.0000 1.0000"},
        {"a:GetMyBoundingBox().max", 3, "10.0000 10.0000 10.0000"},
        {"a:GetLocalMarkersBoundingBox().min", 3, "-10.0000 -10.0000 -10.0000"},
        {"a:GetGlobalBB().max", 3, "11.0000 12.0000 13.0000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Components(c.expression, c.components), c.expected) << c.expression;

    // These forms return their result through the vector passed in, so the scripts must create it
    // first.
    Run("v = Vector:instance(); a:GetGlobalCenter(v); c3 = CVector3:instance(); a:GetGlobalCenter3(c3)");
    EXPECT_EQ(Components("v", 4), "1.0000 2.0000 3.0000 1.0000");
    EXPECT_EQ(Components("c3"), "1.0000 2.0000 3.0000");
    // The centre's fourth component is the render matrix's R[3][3].
    a->renderMatrix.m[3][3] = 2.0f;
    EXPECT_EQ(Components("a:GlobalCenter()", 4), "1.0000 2.0000 3.0000 2.0000");
    // Restores the matrix, as the altered element would otherwise enter the axis results below.
    a->UpdateLocation(1, 1);

    // The axis index is clamped into 0..2 and the axis normalised.
    Run("a:SetRotation(0, 90, 0); a:SetScale(2, 2, 2)");
    struct Axis
    {
        const char* index;
        // Index 7 ends at 2, the z axis, and -1 ends at 0, the x axis. 0/0 is NaN in Lua and has
        // to end at 0 as well, never as an index outside the matrix.
        const char* expected;
    } axes[] = {
        {"7", "1.0000 0.0000 0.0000"}, {"-1", "0.0000 0.0000 -1.0000"}, {"0/0", "0.0000 0.0000 -1.0000"}};
    for (const Axis& axis : axes)
    {
        EXPECT_EQ(Components(std::string("a:GetLocalAxisInGlobalCoords(") + axis.index + ")"), axis.expected)
            << axis.index;
        // The output vector is created anew for each row, so a call that wrote nothing could not
        // pass on the previous row's result.
        Run(std::string("out = CVector3:instance(); a:LoadLocalAxisInGlobalCoords(out, ") + axis.index + ")");
        EXPECT_EQ(Components("out"), axis.expected) << axis.index;
    }

    Run("none = nil");
    // Two numbers fit neither the vector form nor the three-number form. A three-component vector
    // is not accepted where a four-component one is required, and a number is not accepted as a
    // matrix.
    struct Report
    {
        const char* script;
        const char* report;
    } reports[] = {
        {"a:GetGlobalCenter3(nil)", "error (nil passed as reference)"},
        {"a:LocalToGlobalCoordinates3('x')", "error in function 'LocalToGlobalCoordinates3'."},
        {"a:LocalToGlobalCoordinates3(1, 2)", "error in function 'LocalToGlobalCoordinates3'."},
        {"CBaseObject.LocalToGlobalCoordinates3(nil, 1, 2, 3)",
         "invalid 'self' in function 'LocalToGlobalCoordinates3'"},
        {"CBaseObject.LocalToGlobalCoordinates3(nil, CVector3:instance())",
         "invalid 'self' in function 'LocalToGlobalCoordinates3'"},
        {"CBaseObject.LocalToGlobalCoordinates3(nil)",
         "invalid 'self' in function 'LocalToGlobalCoordinates3'"},
        {"a:LocalToGlobalCoordinatesV(CVector3:instance())",
         "error in function 'LocalToGlobalCoordinatesV'."},
        {"CBaseObject.LocalToGlobalCoordinatesV(nil, Vector:instance())",
         "invalid 'self' in function 'LocalToGlobalCoordinatesV'"},
        {"CBaseObject.LocalToGlobalCoordinates(nil)",
         "invalid 'self' in function 'LocalToGlobalCoordinates'"},
        {"a:LocalToGlobalMatrixM(5)", "error in function 'LocalToGlobalMatrixM'."},
        {"CBaseObject.LocalToGlobalMatrixM(nil, LoadIdentity())",
         "invalid 'self' in function 'LocalToGlobalMatrixM'"},
        {"CBaseObject.GetGlobalCenter3(nil, CVector3:instance())",
         "invalid 'self' in function 'GetGlobalCenter3'"},
        {"a:GetGlobalCenter3(CVector3:instance(), 1)", "error in function 'GetGlobalCenter3'."},
    };
    for (const Report& r : reports)
        EXPECT_EQ(ErrorOf(r.script), r.report) << r.script;
}

TEST_F(ObjectPlacementScriptTest, AttributesByName)
{
    CBaseObject* a = Add("a");
    Run("a:SetPosition(1, 2, 3)");
    EXPECT_EQ(Components("a:GetVectorObjectAttribute('Position')", 4), "1.0000 2.0000 3.0000 1.0000");
    // An unknown name, an attribute that holds text and a nil name all lead to the same shared
    // zero vector, whose fourth component is 1. Callers thus get a readable vector, not nil.
    for (const char* name : {"'nothing'", "'Name'", "nil"})
    {
        const std::string call = std::string("a:GetVectorObjectAttribute(") + name + ")";
        EXPECT_EQ(Components(call, 4), "0.0000 0.0000 0.0000 1.0000") << name;
        EXPECT_EQ(AddressOf(call), &Vector::ZERO) << name;
    }
    // The zero vector is shared by all failed lookups, so a script able to write into it would
    // change later answers everywhere. The write must raise an error and leave the value at 0.
    EXPECT_NE(ErrorOf("a:GetVectorObjectAttribute('nothing').x = 5"), "");
    EXPECT_EQ(Vector::ZERO.x, 0.0f);

    Run("a:SetObjectAttribute('LUA_params', '12monkeys')");
    EXPECT_STREQ(a->LUA_params, "12monkeys");
    // A text attribute read as a number gives its leading digits, here 12, while a position read
    // as text gives nil. Unknown and nil names give 0 for numbers.
    struct Case
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a:GetFloatObjectAttribute('LUA_params')", "12"},
        {"a:GetFloatObjectAttribute('nothing')", "0"},
        {"a:GetFloatObjectAttribute(nil)", "0"},
        {"a:GetStringObjectAttribute('LUA_params')", "12monkeys"},
        {"a:GetStringObjectAttribute('Name')", "a"},
        {"a:GetStringObjectAttribute('Position')", "nil"},
        {"a:GetFloatObjectAttribute('Hidden')", "0"},
        // Without a template there is nothing to read or write.
        {"a:GetStringTemplateAttribute('Name')", "nil"},
        {"a:GetFloatTemplateAttribute('Name')", "0"},
        {"a:GetMaxSelectionDistance()", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // Writes that have no target, by missing template, unknown name or nil name, are ignored
    // without raising an error.
    Run("a:SetTemplateAttribute('Name', 'x'); a:SetObjectAttribute('nothing', '1'); "
        "a:SetObjectAttribute(nil, nil)");
    Run("a:SetObjectAttribute('LUA_params', nil)");
    // The null test comes first, so the character is read only when there is a text.
    EXPECT_TRUE(a->LUA_params == nullptr || a->LUA_params[0] == '\0') << "nil reads as the empty text";
    // The value arrives as text and is converted to the type of the field.
    Run("a:SetObjectAttribute('Hidden', '1')");
    EXPECT_EQ(a->Hidden, 1);
    // Leaving the argument out is an error, although an explicit nil is accepted as a name that
    // matches nothing.
    EXPECT_EQ(ErrorOf("a:GetFloatObjectAttribute()"), "error in function 'GetFloatObjectAttribute'.");
    EXPECT_EQ(ErrorOf("CBaseObject.SetObjectAttribute(nil, 'a', 'b')"),
              "invalid 'self' in function 'SetObjectAttribute'");
}

TEST_F(ObjectPlacementScriptTest, SelectionColourIconsAndDebugString)
{
    CBaseObject* a = Add("a");
    Run("a:Select(SELMODE_SELECT)");
    EXPECT_TRUE(a->IsSelected());
    EXPECT_EQ(a->displayColor.x, 1.0f);
    Run("a:Select(SELMODE_TOGGLE)");
    EXPECT_FALSE(a->IsSelected());
    // Four different values reveal swapped channels, and all are exact in binary, so plain
    // equality is enough.
    Run("a:SetDrawColor(Vector:instance(0.25, 0.5, 0.75, 0.125))");
    EXPECT_EQ(a->displayColor.x, 0.25f);
    EXPECT_EQ(a->displayColor.y, 0.5f);
    EXPECT_EQ(a->displayColor.z, 0.75f);
    EXPECT_EQ(a->displayColor.w, 0.125f);
    EXPECT_EQ(ErrorOf("a:SetDrawColor(nil)"), "error (nil passed as reference)");

    Run("a:AddIconTexture('lamp'); a:AddIconTexture('door')");
    EXPECT_STREQ(a->Icon_string, "lamp,door");
    // A nil name adds neither text nor a trailing comma.
    Run("a:AddIconTexture(nil)");
    EXPECT_STREQ(a->Icon_string, "lamp,door");
    // Clearing leaves a null pointer, not an empty string.
    Run("a:ClearIconTextureString()");
    EXPECT_EQ(a->Icon_string, nullptr);

    Run("a:SetDebugString('hello')");
    EXPECT_STREQ(a->debugString, "hello");
    Run("a:SetDebugString('')");
    EXPECT_EQ(a->debugString, nullptr);
    // A text is set first so that the nil has something to remove. Both nil and the empty text end
    // in a null pointer.
    Run("a:SetDebugString('again'); a:SetDebugString(nil)");
    EXPECT_EQ(a->debugString, nullptr);

    Run("a:UpdateProperties()");
    EXPECT_EQ(ErrorOf("a:DBGMoveToTileAt(nil)"), "error (nil passed as reference)");
    EXPECT_EQ(ErrorOf("a:Select()"), "error in function 'Select'.");
}

// The script names the file, so a loading job reads only inside the mounts: a rooted name
// or a ".." that climbs above them is refused with a log line and posts nothing.
TEST_F(ObjectPlacementScriptTest, DBGLoadingJobReadsOnlyInsideTheMounts)
{
    ConsoleLogCapture log;
    TempFolder folder("dbgjob");
    ASSERT_TRUE(folder.Made());
    // The file holds three bytes, the count expected later in the log.
    WriteFileBytes(folder.Path() / "b.dat", "abc");
    ASSERT_TRUE(gFileSystem.MountDirectory("dbgjobtest", folder.Path().c_str()));
    CBackgroundLoadingManager loader(0);
    // The game's loader and result list for this test; the list goes while its loader
    // still runs.
    struct LoaderSwap
    {
        // The old list is moved out while the members are initialised, before the body replaces
        // it, so it survives the swap untouched.
        explicit LoaderSwap(CBackgroundLoadingManager* loader)
            : savedLoader(gBackgroundLoadingManager), savedList(std::move(gGame.LoaderClient))
        {
            gBackgroundLoadingManager = loader;
            gGame.LoaderClient = std::make_unique<CLoadingJobList>();
        }
        // Undoing the swap in a destructor also covers a test that leaves early. The struct is
        // created after the loader and the folder, so it is destroyed before them: the globals
        // stop pointing at the loader, and the mount is removed while the folder object still
        // exists.
        ~LoaderSwap()
        {
            // This assignment destroys the test's own list, and the global still points at the
            // test's loader while that happens. Exchanging the two lines would change that.
            gGame.LoaderClient = std::move(savedList);
            gBackgroundLoadingManager = savedLoader;
            gFileSystem.UnmountDirectory("dbgjobtest");
        }
        CBackgroundLoadingManager* savedLoader;
        std::unique_ptr<CLoadingJobList> savedList;
    } swap(&loader);
    Add("a");

    struct Case
    {
        // A doubled backslash in the source is a single one in the name. "dbgjobtest/sub/../b.dat"
        // goes one level down and back, so it stays inside, whereas "dbgjobtest\..\..\b.dat"
        // climbs two levels from a depth of one. A missing file is still posted, because only the
        // shape of the name decides.
        const char* name;
        bool posted;
    };
    const Case cases[] = {
        {"dbgjobtest\\b.dat", true},
        {"dbgjobtest/sub/../b.dat", true},
        {".\\dbgjobtest\\.\\b.dat", true},
        {"missing.dat", true},
        {"/etc/hostname", false},
        {"\\dbgjobtest\\b.dat", false},
        {"..\\b.dat", false},
        {"dbgjobtest\\..\\..\\b.dat", false},
        {"dbgjobtest/../../etc/hostname", false},
    };
    for (const Case& c : cases)
    {
        // The log keeps growing across the rows, so its length is remembered and only the text
        // added by this row is examined.
        const std::string before = log.ReadLogBody();
        // The name travels as a Lua value and not inside the script text, where its backslashes
        // would be read as escapes.
        lua_pushstring(L(), c.name);
        lua_setglobal(L(), "jobName");
        Run("a:DBGLoadingJob(jobName)");
        // Waits for the loader, so a job that was posted has finished before its result and log
        // lines are checked.
        loader.Flush();
        const std::string added = log.ReadLogBody().substr(before.size());
        EXPECT_EQ(gGame.LoaderClient->ProcessFinished(true, false), c.posted ? 1 : 0) << c.name;
        EXPECT_EQ(added.find("New job!") != std::string::npos, c.posted) << c.name << ": " << added;
        EXPECT_EQ(added.find("refused: names stay inside the mounts") != std::string::npos, !c.posted)
            << c.name << ": " << added;
        // The missing file is posted like the others but has no bytes to report.
        if (c.posted && std::string(c.name) != "missing.dat")
        {
            EXPECT_NE(added.find("Reading 3 bytes"), std::string::npos) << c.name << ": " << added;
        }
    }
    EXPECT_EQ(ErrorOf("a:DBGLoadingJob()"), "error in function 'DBGLoadingJob'.");
}

TEST_F(ObjectPlacementScriptTest, DBGMoveToTileAtSearchesFromTheObjectIntoTheDebugPath)
{
    CBaseObject* a = Add("a");
    // Without an object manager the call only checks its arguments.
    Run("a:DBGMoveToTileAt(CVector3:instance(1, 2, 3))");

    // The previous manager is remembered because the global is put back by hand at the end.
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    CAIMapLayer* layer = ScenePathfinder(*manager)->AddLayer(10, 10, 0.0f, 0.0f);
    // All 100 tiles are filled in, so no gap can block the route.
    for (int32_t r = 0; r < 10; ++r)
        for (int32_t c = 0; c < 10; ++c)
            layer->AddTile(c, r);
    layer->Bounds.Set(CVector3(0.0f, 0.0f, 0.0f), CVector3(50.0f, 0.0f, 50.0f));
    ScenePathfinder(*manager)->Bounds = layer->Bounds;
    // The height range a loaded map takes from its bounds; a scene loaded earlier leaves its own.
    gAIMapMinHeight = layer->Bounds.min.y;
    gAIMapMaxHeight = layer->Bounds.max.y;
    // A minimal octree is put together by hand: one layer in the list and one node that counts it.
    ScenePathfinder(*manager)->OctreeLayers.push_back(layer);
    ScenePathfinder(*manager)->OctreeNodes.assign(1, CAIMapOctreeNode());
    ScenePathfinder(*manager)->OctreeNodes[0].Count = 1;
    const CVector3 from = layer->GetTilePosition(1, 1);
    // Only the render matrix is moved to tile 1, 1; the object's Position stays at the origin.
    a->renderMatrix.m[3][0] = from.x;
    a->renderMatrix.m[3][1] = from.y;
    a->renderMatrix.m[3][2] = from.z;
    Run("a:DBGMoveToTileAt(CVector3:instance(40.5, 0, 41))");
    const std::vector<PathPoint>& path = ScenePathfinder(*manager)->GetDebugPath();
    // An assertion, since reading the last element of an empty path below would be undefined.
    ASSERT_GE(path.size(), 2u);
    // The path ends at the requested point itself, not at the position of a tile near it.
    EXPECT_EQ(path.back().x, 40.5f);
    EXPECT_EQ(path.back().z, 41.0f);
    EXPECT_TRUE(ScenePathfinder(*manager)->GetSearch().IsOpenEmpty());
    // The pathfinder belongs to this manager, so the path must not be read after this line.
    manager.reset();
    gObjectManager = saved;
}
