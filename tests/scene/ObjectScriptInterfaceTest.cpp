// Scene objects seen from scripts: the read-only variables of CBaseObject, references
// into objects and records, the LOSData fields, the wrapper reports, and the identity,
// class, hierarchy, template and object-set methods.
#include "script/ObjectScriptFixture.h"

#include "scene/BaseObject.h"
#include "scene/BaseObjectBindings.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Checks what Lua scripts see of scene objects and line-of-sight records, and that C++ state
// changes only where it should. Add builds a small hierarchy and publishes the objects as globals;
// tests set C++ fields directly and read them through Eval, or act through Run and inspect the C++
// side. Lifetime is the shared concern: objects under the root belong to the fixture's list,
// deeper ones to their parents, and pushed records to Lua. Destroy follows the same split. Several
// tests therefore empty lists or change ownership before they end.
class ObjectScriptInterfaceTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        // The scene's own place never moves its children.
        root.typeBits = TYPE_SCENE;
    }

    // A child of `parent` (the root for null) handed to the scripts as `global`. Objects
    // under the root are owned here; the others by their parents.
    CBaseObject* Add(const char* global, CBaseObject* parent = nullptr)
    {
        auto* object = new CBaseObject();
        // An object with another parent is deleted by that parent, so listing it here as well
        // would delete it twice.
        if (parent == nullptr)
            owned.emplace_back(object);
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        (parent ? parent : &root)->AddChild(object);
        // Brings the matrices in line with the object's fields before a script can read them.
        object->UpdateLocation(1, 1);
        Expose(object, global);
        return object;
    }

    // The pushed value is consumed by lua_setglobal, so the Lua stack stays level. An existing
    // global of that name is replaced.
    void Expose(CBaseObject* object, const char* global)
    {
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
    }

    // Destroys an object made by Add with its subtree.
    void Destroy(CBaseObject* object)
    {
        for (auto& entry : owned)
        {
            if (entry.get() == object)
            {
                entry.reset();
                // The object is already gone at this point; without the return the delete below
                // would free it a second time.
                return;
            }
        }
        delete object;
    }
};

TEST_F(ObjectScriptInterfaceTest, VariablesReadTheObjectsState)
{
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    CBaseObject* child = Add("child", a);
    // The order matters: a is added before b, which the Update_next and Update_prev rows rely on.
    // Only b goes on the temporary list, so it has no predecessor there.
    manager.AddToUpdateList(a);
    manager.AddToUpdateList(b);
    manager.AddToTemporaryList(b);
    CTextProperty::AssignText(a->CurrentClass, "red green");
    // A value other than 1 shows that the variable passes on the number itself, not just a flag.
    a->Frozen = 7;
    a->flagByte2 |= OBJFLAG2_SELECTED;
    // Clears the whole flag byte, so b reports no collision while a keeps its initial state.
    b->flagByte1 = 0;

    // Flags read as 1 or nil, never as true or false, and a zero number, an unset text or a null
    // link also reads as nil. The parent of a is the root, which has no parent itself. The single
    // child is both first and last.
    struct Case
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a.Name", "a"},
        {"a.CurrentClass", "red green"},
        {"b.CurrentClass", "nil"},
        {"a.OriginalSceneName", "nil"},
        {"a.Frozen", "7"},
        {"b.Frozen", "nil"},
        {"a.Hidden", "nil"},
        {"a.isSelected", "1"},
        {"b.isSelected", "nil"},
        {"a.CollisionEnabled", "1"},
        {"b.CollisionEnabled", "nil"},
        {"a.belongsTo == nil", "false"},
        {"a.belongsTo.belongsTo", "nil"},
        {"a.next.Name", "b"},
        {"b.prev.Name", "a"},
        {"a.objfirst.Name", "child"},
        {"a.objlast.Name", "child"},
        {"child.objfirst", "nil"},
        {"a.Update_next.Name", "b"},
        {"b.Update_prev.Name", "a"},
        {"a.IsOnUpdateList", "1"},
        {"child.IsOnUpdateList", "nil"},
        {"b.IsOnTemporaryList", "1"},
        {"b.Temporary_prev", "nil"},
        {"a.IsOnVisibleList", "nil"},
        {"type(a.renderMatrix)", "userdata"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    EXPECT_EQ(AddressOf("a.locationMatrix"), &a->locationMatrix);
    EXPECT_EQ(AddressOf("a.inverseRenderMatrix"), &a->inverseRenderMatrix);
    (void)child;
    // The lists still link to a and b, so they are emptied before the objects are destroyed.
    manager.ClearUpdateList();
    manager.ClearTemporaryList();
}

TEST_F(ObjectScriptInterfaceTest, ReadOnlyVariablesTakeAssignmentsInTheMateAndKeepTheObject)
{
    CBaseObject* a = Add("a");
    // The parent and the x of the place are remembered to prove later that the assignments did not
    // reach them.
    CBaseObject* const parent = a->belongsTo;
    const float placeX = a->locationMatrix.m[3][0];
    // One variable of each kind is tried: text, number, object link, matrix and list flag.
    for (const char* variable : {"Name", "Frozen", "belongsTo", "locationMatrix", "IsOnVisibleList"})
    {
        // The assignment raises no error. The value is kept on the script side and hides the
        // getter, while the C++ field keeps its own value.
        Run(std::string("a.") + variable + " = 1");
        EXPECT_EQ(Eval(std::string("a.") + variable), "1") << variable << " reads the mate first";
    }
    EXPECT_STREQ(a->Name, "a");
    EXPECT_EQ(a->Frozen, 0);
    EXPECT_EQ(a->belongsTo, parent);
    EXPECT_EQ(a->locationMatrix.m[3][0], placeX);
    EXPECT_EQ(a->IsOnVisibleList, 0);
    Run("a.Name = nil");
    EXPECT_EQ(Eval("a.Name"), "a") << "without the mate field the getter answers";
    // Fields the class does not have still land in the script's own table.
    Run("a.extra = 5");
    EXPECT_EQ(Eval("a.extra"), "5");
}

TEST_F(ObjectScriptInterfaceTest, ReferencesFollowTheObjectAndDieWithIt)
{
    CBaseObject* a = Add("a");
    // The reference is taken before the move, so it has to show the new place without being
    // fetched again.
    Run("m = a.locationMatrix");
    a->SetPosition(3.0f, 4.0f, 5.0f);
    EXPECT_EQ(AddressOf("m"), &a->locationMatrix);
    EXPECT_EQ(a->locationMatrix.m[3][0], 3.0f);

    Destroy(a);
    EXPECT_EQ(AddressOf("m"), nullptr) << "the reference is cleared with its object";
    EXPECT_EQ(AddressOf("a"), nullptr);
    // A method call and a variable access on a dead object are both refused, but with different
    // texts.
    EXPECT_EQ(ErrorOf("return a:GetId()"), "invalid 'self' in function 'GetId'");
    EXPECT_EQ(ErrorOf("return a.Name"), "invalid 'self' in accessing variable 'Name'");
}

TEST_F(ObjectScriptInterfaceTest, LineOfSightFieldsConvertTheirValues)
{
    CBaseObject* target = Add("target");
    // The record is handed to Lua and has no delete on the C++ side. The raw pointer stays usable
    // for checks until the script deletes the record.
    auto* record = new LOSData();
    BindingPushClone(L(), record, "LOSData");
    lua_setglobal(L(), "los");

    // The field keeps only the low byte: 300 - 256 = 44.
    Run("los.TriangleFlags = 300");
    EXPECT_EQ(record->TriangleFlags, 44);
    // The fraction is cut off, not rounded, so 2.9 becomes 2.
    Run("los.Type = 2.9");
    EXPECT_EQ(record->Type, 2);
    // Text that is not a number is refused, and the earlier 2 must survive the failed assignment.
    EXPECT_EQ(ErrorOf("los.Type = 'many'"), "invalid type in variable assignment.");
    EXPECT_EQ(record->Type, 2);
    Run("los.Target = target");
    EXPECT_EQ(record->Target, target);
    EXPECT_EQ(Eval("los.Target.Name"), "target");
    Run("los.Target = nil");
    EXPECT_EQ(record->Target, nullptr);
    // In plain Lua 0 counts as true, so this shows that the field converts by number: 0 becomes
    // false and 1 becomes true.
    Run("los.GlassOnTheWay = 0; los.HitGlass = 1");
    EXPECT_FALSE(record->GlassOnTheWay);
    EXPECT_TRUE(record->HitGlass);
    EXPECT_EQ(Eval("los.HitGlass"), "1");
    EXPECT_EQ(Eval("los.GlassOnTheWay"), "nil");

    // Assigning copies the numbers into the record, whereas reading the field, as p does below,
    // gives a reference to it.
    Run("los.Point = CVector3:instance(1, 2, 3)");
    EXPECT_EQ(record->Point.y, 2.0f);
    Run("los.Point = nil");
    EXPECT_EQ(record->Point.y, 2.0f) << "nil leaves the point as it was";
    Run("p = los.Point");
    EXPECT_EQ(AddressOf("p"), &record->Point);

    // An explicit delete frees the record once: the collector finds nothing left, and
    // the reference into it is cleared.
    Run("los:delete()");
    EXPECT_EQ(AddressOf("p"), nullptr);
    EXPECT_EQ(ErrorOf("return los.Type"), "invalid 'self' in accessing variable 'Type'");
    // With both names dropped, a full collection runs over the remains. A record still marked as
    // owned would be freed again here.
    Run("los = nil; p = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
}

TEST_F(ObjectScriptInterfaceTest, ReferencesIntoARecordKeepItAlive)
{
    auto* record = new LOSData();
    record->Normal = CVector3(0.0f, 1.0f, 0.0f);
    BindingPushClone(L(), record, "LOSData");
    lua_setglobal(L(), "los");
    // Only the reference to the inner field is left. The collection must not free the record under
    // it, or the read of n.y would touch released memory.
    Run("n = los.Normal; los = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(Eval("n.y"), "1");
    // Dropping the last reference lets the second collection release the record.
    Run("n = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
}

TEST_F(ObjectScriptInterfaceTest, WrappersReportBadCalls)
{
    Add("a");
    Expose(nullptr, "none");
    // A nil where a vector is required has its own report, distinct from a missing or surplus
    // argument. In the last three rows the nil stands in the place of the object itself.
    struct Case
    {
        const char* script;
        const char* report;
    } cases[] = {
        {"a:IsMesh(1)", "error in function 'IsMesh'."},
        {"a:FindChildByID()", "error in function 'FindChildByID'."},
        {"a:FindNearestChildByClass(nil, 'x')", "error (nil passed as reference)"},
        {"CBaseObject.GetId(nil)", "invalid 'self' in function 'GetId'"},
        {"CBaseObject.ChangeParent(nil)", "invalid 'self' in function 'ChangeParent'"},
        {"CBaseObject.TestClass(nil, 'x')", "invalid 'self' in function 'TestClass'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.report) << c.script;
}

TEST_F(ObjectScriptInterfaceTest, IdentityAndClassMethods)
{
    CBaseObject* a = Add("a");
    a->SetID(41);
    // The highest bit makes the type negative when scripts see it as a signed number. It also
    // shows that IsMesh tests its bit and does not compare the whole value.
    a->typeBits = TYPE_MESH | 0x80000000u;
    CTextProperty::AssignText(a->CurrentClass, "red green");
    EXPECT_EQ(Eval("a:GetId()"), "41");
    EXPECT_EQ(Eval("a:GetType() < 0"), "true");
    EXPECT_EQ(Eval("a:IsMesh()"), "1");
    EXPECT_EQ(Eval("a:IsLight()"), "nil");
    EXPECT_EQ(Eval("a:TestClass('')"), "1");
    // A word must be present and a word with a minus must be absent; "red green" meets both
    // conditions.
    EXPECT_EQ(Eval("a:TestClass('red -blue')"), "1");
    EXPECT_EQ(Eval("a:TestClass('blue')"), "nil");
    // The same notation edits the class: red is removed and blue is added, which turns "red green"
    // into green and blue.
    Run("a:ModifyClass('-red blue')");
    EXPECT_TRUE(a->TestClass("green blue -red"));
    Run("a:ResetClass()");
    EXPECT_EQ(Eval("a.CurrentClass"), "nil");
    Run("a:Rename('renamed')");
    EXPECT_STREQ(a->Name, "renamed");
    // A nil name empties the text.
    Run("a:Rename(nil)");
    EXPECT_STREQ(a->Name, "");
    EXPECT_EQ(Eval("a:GetTemplateID()"), "-1");
    EXPECT_EQ(Eval("a:IsUnique()"), "nil");

    struct Case
    {
        uint32_t bits;
        const char* answer;
    } billboards[] = {{TYPE_BILLBOARD_CONTAINER, "1"},
                      {TYPE_BILLBOARD, "1"},
                      {TYPE_BILLBOARD_SYSTEM, "1"},
                      {TYPE_MESH, "nil"}};
    for (const Case& c : billboards)
    {
        a->typeBits = c.bits;
        EXPECT_EQ(Eval("a:IsBillboardOrBillboardGroup()"), c.answer) << c.bits;
    }
}

TEST_F(ObjectScriptInterfaceTest, OptimisationStateMethods)
{
    CBaseObject* a = Add("a");
    // States 2 and 3 count as results, 0 and 1 do not. In state 1 the source decides validity: 999
    // names no object here, while the object's own id can be found.
    struct Case
    {
        int32_t state;
        int32_t source;
        const char* isResult;
        const char* valid;
    } cases[] = {
        {0, 0, "nil", "1"},     {2, 5, "1", "1"},       {3, 5, "1", "1"},
        {1, 999, "nil", "nil"}, {1, a->id, "nil", "1"},
    };
    for (const Case& c : cases)
    {
        a->Optimized = c.state;
        a->Optimized_source = c.source;
        EXPECT_EQ(Eval("a:IsOptimizationResult()"), c.isResult) << c.state;
        EXPECT_EQ(Eval("a:ValidateOptimizedObject()"), c.valid) << c.state << " " << c.source;
        EXPECT_EQ(Eval("a:OptimizationResult()"), std::to_string(c.source));
    }
    // Returns the object to the plain state before it is destroyed.
    a->Optimized = 0;
}

TEST_F(ObjectScriptInterfaceTest, HierarchyMethods)
{
    CBaseObject* parent = Add("parent");
    // With the parent at x = 10, the children at +1 and -1 stand at 11 and 9 globally, and the
    // grandchild shares the place of the first at 11.
    parent->SetPosition(10.0f, 0.0f, 0.0f);
    CBaseObject* first = Add("first", parent);
    CBaseObject* second = Add("second", parent);
    CBaseObject* grandchild = Add("grandchild", first);
    first->SetPosition(1.0f, 0.0f, 0.0f);
    second->SetPosition(-1.0f, 0.0f, 0.0f);
    CTextProperty::AssignText(first->CurrentClass, "door");
    CTextProperty::AssignText(second->CurrentClass, "door");
    Expose(grandchild, "grandchild");

    // The search by id covers direct children only, so a grandchild is not found.
    EXPECT_EQ(Eval("parent:FindChildByID(grandchild:GetId())"), "nil");
    EXPECT_EQ(AddressOf("parent:FindChildByID(" + std::to_string(second->id) + ")"), second);
    // Both doors are 1 away from the parent's origin; the earlier one wins.
    EXPECT_EQ(AddressOf("parent:FindNearestChildByClass(CVector3:instance(10, 0, 0), 'door')"), first);
    // The point is global: from x = 8 the second door at 9 is 1 away, the first at 11 is 3 away.
    EXPECT_EQ(AddressOf("parent:FindNearestChildByClass(CVector3:instance(8, 0, 0), 'door')"), second);
    EXPECT_EQ(AddressOf("parent:FindChildByClass('door')"), first);
    // A nil class sets no condition, so the first child is returned.
    EXPECT_EQ(AddressOf("parent:FindChildByClass(nil)"), first);
    EXPECT_EQ(Eval("parent:FindChildByTemplate(nil)"), "nil");
    // The count includes the object itself: parent, two children and one grandchild.
    EXPECT_EQ(Eval("parent:CountAllDowntree()"), "4");
    EXPECT_EQ(Eval("grandchild:HasParent(parent)"), "1");
    EXPECT_EQ(Eval("parent:HasParent(grandchild)"), "nil");
    // The climb stops below the root, so the result is the parent and not the root.
    EXPECT_EQ(AddressOf("grandchild:GetTopParent()"), parent);

    // Without arguments: under the root, keeping the global place.
    manager.rootObject = &root;
    Run("grandchild:ChangeParent()");
    EXPECT_EQ(grandchild->belongsTo, &root);
    // The place is 10 + 1 + 0 = 11, as it was under the old parent.
    EXPECT_FLOAT_EQ(grandchild->renderMatrix.m[3][0], 11.0f);
    // Under the root now, so no longer deleted with its old parent.
    owned.emplace_back(grandchild);

    // Moving the first child to the end leaves second, first. Placing it after nil then puts it
    // back at the front.
    Run("parent:SetLastChild(first)");
    EXPECT_EQ(parent->objlast, first);
    Run("parent:SetChildAfter(first, nil)");
    EXPECT_EQ(parent->objfirst, first);
}

TEST_F(ObjectScriptInterfaceTest, ObjectSetMethods)
{
    manager.objectSetManager = std::make_unique<CObjectSetManager>();
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    Add("c");
    CObjectSet* set = manager.objectSetManager->CreateSet("crates");
    // The last argument forces the membership, which these objects would not get by themselves, as
    // the cloning further down shows.
    manager.objectSetManager->AddObjectToSet(set, a, true);
    manager.objectSetManager->AddObjectToSet(set, b, true);
    // Members are listed in identity order.
    const char* second = std::less<const void*>()(a->objectSets, b->objectSets) ? "b" : "a";

    // Set and element indices count from zero. One outside the range gives 0 or nil, not an error.
    struct Case
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a:GetObjectSetsCount()", "1"},        {"c:GetObjectSetsCount()", "0"},
        {"a:GetObjectSetSize(0)", "2"},         {"a:GetObjectSetSize(-1)", "0"},
        {"a:GetObjectSetSize(1)", "0"},         {"a:GetObjectSetElement(0, 1).Name", second},
        {"a:GetObjectSetElement(0, 2)", "nil"}, {"a:GetObjectSetElement(1, 0)", "nil"},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(Eval(entry.expression), entry.expected) << entry.expression;

    // A copy joins unforced: only where the template allows membership.
    Run("a:CloneObjectSetsTo(c)");
    EXPECT_EQ(Eval("c:GetObjectSetsCount()"), "0");
    // A nil target is ignored, and the set keeps its two members.
    Run("a:CloneObjectSetsTo(nil)");
    EXPECT_EQ(set->GetMemberCount(), 2);
    // The objects are destroyed while the set manager they are registered with still exists; only
    // then is the manager released.
    owned.clear();
    manager.objectSetManager.reset();
}
