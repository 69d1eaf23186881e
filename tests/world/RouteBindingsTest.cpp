// The script face of flags, paths and test boxes: results under their own script class,
// the overloads, the field of a box with its conversions, and the answers for nil
// objects, missing flags and indices outside the list.
#include "script/ObjectScriptFixture.h"

#include "scene/BaseObjectBindings.h"
#include "world/FlagObject.h"
#include "world/FlagTemplate.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/TestBoxObject.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <initializer_list>
#include <string>

// Builds live flags, paths and test boxes in C++, publishes them as Lua globals and compares what
// short script expressions give back as text. Add creates an object, picks its template through
// TemplateFor and hands both to the base fixture, so the template must have its defaults from
// SetUp first. Each test then changes state from either side, C++ or script, and reads it back. In
// the expected texts a Lua comparison gives "true", while a yes or no answer from a binding is "1"
// or "nil".
class RouteBindingsTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        root.typeBits |= TYPE_SCENE;
        for (CBaseTemplate* made :
             std::initializer_list<CBaseTemplate*>{&pathTemplate, &flagTemplate, &boxTemplate})
            made->SetDefaults();
    }

    // The template an object of the class is made from, so that it reaches the scripts
    // under its own class.
    CBaseTemplate* TemplateFor(CBaseObject* object)
    {
        // The type bits decide, not the C++ type, so the object has to be constructed before this
        // is asked.
        if (object->typeBits & TYPE_PATH)
            return &pathTemplate;
        if (object->typeBits & TYPE_FLAG)
            return &flagTemplate;
        if (object->typeBits & TYPE_TEST_BOX)
            return &boxTemplate;
        // A plain CBaseObject, such as the guest of the box test, has none of the three bits and
        // goes in without a template.
        return nullptr;
    }

    template <typename T> T* Add(const char* global, CBaseObject* parent = nullptr)
    {
        auto* object = new T();
        return AddScriptGlobal(object, global, TemplateFor(object), parent);
    }

    CFlagObject* AddFlag(const char* global, CPathObject* path, float x)
    {
        // The flag becomes a child of the path. Flags count from 0 in the order they are added, so
        // the third one answers 2 to GetNumberOnPath.
        CFlagObject* flag = Add<CFlagObject>(global, path);
        flag->SetPosition(x, 0.0f, 0.0f);
        return flag;
    }

    // Templates outlive the objects made from them.
    CPathTemplate pathTemplate{6, "Path", nullptr};
    CFlagTemplate flagTemplate{7, "Flag", nullptr};
    CTestBoxTemplate boxTemplate{8, "Box", nullptr};
    // Not in SetUp's list: the box test gives it its defaults just before turning it into a battle
    // template.
    CTestBoxTemplate battleTemplate{9, "Battle", nullptr};
};

TEST_F(RouteBindingsTest, FlagsWalkTheirPathFromScripts)
{
    CPathObject* path = Add<CPathObject>("path");
    path->SetPosition(0.0f, 0.0f, 0.0f);
    AddFlag("f0", path, 0.0f);
    AddFlag("f1", path, 3.0f);
    AddFlag("f2", path, 7.0f);
    EXPECT_EQ(Eval("f0:GetNextFlag() == f1"), "true");
    EXPECT_EQ(Eval("f2:GetNextFlag()"), "nil");
    EXPECT_EQ(Eval("f1:GetPrevFlag().Name"), "f0");
    EXPECT_EQ(Eval("f1:GetMyPath() == path"), "true");
    EXPECT_EQ(Eval("f0:FindNextFlag().Name"), "f1");
    EXPECT_EQ(Eval("f0:GetDistanceToNextFlag()"), "3");
    // A distance of 0 is already met by the starting flag itself. With 4, f1 at 3 is too near and
    // f2 at 7 is the answer.
    EXPECT_EQ(Eval("f0:GetNextFlagAtMinDistance(0).Name"), "f0");
    EXPECT_EQ(Eval("f0:GetNextFlagAtMinDistance(4).Name"), "f2");
    // Going back from 7, f1 lies 4 away, which is at least 1, so the search stops there.
    EXPECT_EQ(Eval("f2:GetPrevFlagAtMinDistance(1).Name"), "f1");
    EXPECT_EQ(Eval("path:GetFlagsCount()"), "3");
    EXPECT_EQ(Eval("f2:GetNumberOnPath()"), "2");
    EXPECT_EQ(Eval("f0:IsUp()"), "nil");
    // SetLeft without an argument sets the flag, and SetUp(false) takes back what SetUp(true) set.
    Run("f0:SetLeft() f0:SetUp(true) f0:SetUp(false)");
    EXPECT_EQ(Eval("f0:IsLeft()"), "1");
    EXPECT_EQ(Eval("f0:IsUp()"), "nil");
    EXPECT_EQ(ErrorOf("return f0:GetNextFlagAtMinDistance('far')"),
              "error in function 'GetNextFlagAtMinDistance'.");
    // The method is taken from the class table, because nil:GetNextFlag() would fail inside Lua
    // before reaching the binding.
    EXPECT_EQ(ErrorOf("return CFlagObject.GetNextFlag(nil)"), "invalid 'self' in function 'GetNextFlag'");
}

TEST_F(RouteBindingsTest, PathsMeasureAndSearchFromScripts)
{
    CPathObject* path = Add<CPathObject>("path");
    path->SetPosition(0.0f, 0.0f, 0.0f);
    AddFlag("f0", path, 0.0f);
    AddFlag("f1", path, 3.0f);
    AddFlag("f2", path, 7.0f);
    EXPECT_EQ(Eval("path:GetPathLength()"), "7");
    // The third argument asks for a signed length, first position minus second: 0 - 7 = -7.
    // Without it the same pair gives 7.
    EXPECT_EQ(Eval("path:GetSegmentLength(f0, f2, true)"), "-7");
    EXPECT_EQ(Eval("path:GetSegmentLength(f0, f2)"), "7");
    EXPECT_EQ(Eval("path:GetSegmentLength(f0, nil, true)"), "0");
    // The points 1 and 5 give 1 - 5 = -4. The two nil flags are accepted here, and the sign switch
    // comes last in this overload.
    EXPECT_EQ(
        Eval("path:GetSegmentLength(CVector3:instance(1, 0, 0), CVector3:instance(5, 0, 0), nil, nil, true)"),
        "-4");
    // The result is the difference of the numbers, 2 - 0. A nil flag gives 0, the same answer as
    // two equal flags would.
    EXPECT_EQ(Eval("path:CompareFlagsNumbers(f2, f0)"), "2");
    EXPECT_EQ(Eval("path:CompareFlagsNumbers(f2, nil)"), "0");
    EXPECT_EQ(Eval("path:GetClosestFlag(Vector:instance(6, 0, 0, 1)).Name"), "f2");
    EXPECT_EQ(Eval("path:GetFirstFlag().Name .. path:GetLastFlag().Name"), "f0f2");
    // The point stands 4 units off the path, right beside f1 at x = 3.
    EXPECT_EQ(Eval("path:Distance(CVector3:instance(3, 4, 0))"), "4");
    EXPECT_EQ(Eval("path:GetPathLengthAtPos(CVector3:instance(5, 1, 0))"), "5");
    // Without a search direction the answer is f1, although f2 is nearer to x = 6 (1 unit against
    // 3). Searching forward reaches f2, and so does a nil starting flag.
    EXPECT_EQ(Eval("path:GetClosestFlagFromFlag(CVector3:instance(6, 0, 0), f0).Name"), "f1");
    EXPECT_EQ(Eval("path:GetClosestFlagFromFlag(CVector3:instance(6, 0, 0), f0, FLAG_SEARCH_FORWARD).Name"),
              "f2");
    EXPECT_EQ(Eval("path:GetClosestFlagFromFlag(CVector3:instance(6, 0, 0), nil).Name"), "f2");
    EXPECT_EQ(Eval("path:GetFirstFlagFromPosAndDir(CVector3:instance(0, 0, -1), CVector3:instance(1, 0, 0), "
                   "10, 5).Name"),
              "f2");
    EXPECT_EQ(Eval("path:GetPosNearFlag(CVector3:instance(5, 2, 0), f1).x"), "5");
    EXPECT_EQ(Eval("path:GetPosNearFlag(CVector3:instance(5, 2, 0), nil).x"), "0");
    path->Path_looped = 1;
    Run("path:TemporaryAddWallToPhysicsEngine() path:RemoveWallFromPhysicsEngine()");
    EXPECT_EQ(Eval("path.Paths_next"), "nil");
    // A nil position raises an error, unlike the nil flags above, which give a zero result.
    EXPECT_EQ(ErrorOf("return path:GetClosestFlag(nil)"), "error (nil passed as reference)");
}

TEST_F(RouteBindingsTest, BoxesAnswerScriptsAndArriveUnderTheirOwnClass)
{
    CTestBoxObject* outer = Add<CTestBoxObject>("outer");
    outer->SetPosition(0.0f, 0.0f, 0.0f);
    CTestBoxObject* inner = Add<CTestBoxObject>("inner", outer);
    inner->SetPosition(20.0f, 0.0f, 0.0f);
    inner->UpdateProperties();
    outer->UpdateProperties();
    CBaseObject* guest = Add<CBaseObject>("guest");
    guest->SetPosition(20.0f, 0.0f, 0.0f);

    // The point is 20 units from the inner box's centre and counts as inside through the outer box
    // it belongs to. Passing false limits the question to the inner box itself.
    EXPECT_EQ(Eval("inner:IsInside(CVector3:instance(0, 0, 0))"), "1");
    EXPECT_EQ(Eval("inner:IsInside(CVector3:instance(0, 0, 0), false)"), "nil");
    // The reverse case: the guest at x = 20 stands in the inner box, and the outer box answers for
    // it.
    EXPECT_EQ(Eval("outer:IsInside(guest)"), "1");
    EXPECT_EQ(Eval("outer:IsInside(nil)"), "nil");
    EXPECT_EQ(Eval("outer:GetRelativeVector(CVector3:instance(50, -20, 0)).y"), "-1");
    EXPECT_EQ(Eval("outer:GetRelativeVector(nil).x"), "0");
    EXPECT_EQ(Eval("inner:GetTopTestBox() == outer"), "true");

    outer->AddObjectInside(guest, false);
    EXPECT_EQ(Eval("outer:GetObjectInsideCount()"), "1");
    EXPECT_EQ(Eval("outer:GetObjectInside(0) == guest"), "true");
    EXPECT_EQ(Eval("outer:GetObjectInside(1)"), "nil");
    EXPECT_EQ(Eval("outer:GetObjectInside(-1)"), "nil");

    // Deactivations are counted: two of them and one Activate leave the box off, and the second
    // Activate turns it on again.
    Run("outer:Deactivate() outer:Deactivate() outer:Activate()");
    EXPECT_EQ(Eval("outer:IsActive()"), "nil");
    Run("outer:Activate()");
    EXPECT_EQ(Eval("outer:IsActive()"), "1");
    Run("outer:SetSmokeVisibilityMult(0.5)");
    EXPECT_EQ(Eval("outer:GetSmokeVisibilityMult()"), "0.5");
    EXPECT_EQ(Eval("outer:IsSectorBox()"), "nil");

    Run("outer.Check_for_player_only = 1");
    EXPECT_EQ(outer->Check_for_player_only, 1);
    // Assigning nil stores 0, and a stored 0 reads back as nil. True is stored as 1, and a string
    // is refused.
    Run("outer.Check_for_player_only = nil");
    EXPECT_EQ(outer->Check_for_player_only, 0);
    EXPECT_EQ(Eval("outer.Check_for_player_only"), "nil");
    Run("outer.Check_for_player_only = true");
    EXPECT_EQ(Eval("outer.Check_for_player_only"), "1");
    EXPECT_EQ(ErrorOf("outer.Check_for_player_only = 'yes'"), "invalid type in variable assignment.");
    EXPECT_EQ(ErrorOf("return CTestBoxObject.IsActive(nil)"), "invalid 'self' in function 'IsActive'");

    // A battle box arrives as CBattleTestBoxObject.
    battleTemplate.SetDefaults();
    battleTemplate.MakeBattleBoxTemplate();
    CTestBoxObject* battle = Add<CTestBoxObject>("battle", outer);
    // Add put the box on the ordinary box template, so that reference is given up before
    // MakeDefaultName moves it to the battle template.
    battle->objectTemplate->Release();
    battle->MakeDefaultName(&battleTemplate);
    // Without this the outer box would be the top box, and the call below would return that
    // instead of the battle box.
    battle->Integrate_with_parent = 0;
    battle->UpdateProperties();
    Run("found = battle:GetTopTestBox()");
    lua_getglobal(L(), "found");
    ASSERT_TRUE(lua_getmetatable(L(), -1));
    luaL_getmetatable(L(), "CBattleTestBoxObject");
    // Compares identity, so the box must carry the very metatable registered under that class
    // name. The stack holds the object and two metatables, hence the pop of three.
    EXPECT_TRUE(lua_rawequal(L(), -1, -2));
    lua_pop(L(), 3);
    EXPECT_EQ(Eval("found:IsBattleBox()"), "1");
}
