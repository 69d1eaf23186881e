// The targetter in the scripts (booleans come back as 1 or nil): its read-only values, the two flags scripts
// may set, the mode calls, the aim ray's ends as new vectors, and the objects it holds pushed under their
// script class.
#include "script/BindingTestState.h"

#include "game/Targetter.h"
#include "scene/BaseObject.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <string>

class TargetterBindingsTest : public BindingStateTest
{
protected:
    void SetUp() override
    {
        BindingStateTest::SetUp();
        tolua_pushusertype(L, &targetter, "CTargetter");
        lua_setglobal(L, "t");
    }

    CTargetter targetter;
};

TEST_F(TargetterBindingsTest, ValuesAndCallsReachTheRecord)
{
    targetter.MinAccuracy = 12.5f;
    targetter.LOS_data.TriangleFlags = 6;
    const char* const cases[][2] = {
        {"t:GetMode()", "1"},
        {"t:GetObjSel()", "nil"},
        {"t.MinAccuracy", "12.5"},
        {"t.CurrentAccuracy", "0"},
        {"t.direction.y", "1"},
        {"t.first.x", "0"},
        {"t.LOS_data.Type", "0"},
        {"t:GetTargetedTriangleFlags()", "6"},
        {"t:IsHitPointSet()", "nil"},
        {"t:GetTargettedObject()", "nil"},
        {"t:GetSelectedObject()", "nil"},
        {"t.autotargetterScreenPosition.x", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c[0]), c[1]) << c[0];

    Run("t:ChangeMode(0, true) t.IntersectDead = true t:TargetRagDoll(true) t:SetTargetterLosFlags(true, "
        "false)");
    EXPECT_EQ(targetter.GetMode(), TARGETTER_MODE_AUTOMATIC);
    EXPECT_TRUE(targetter.GetObjSel());
    EXPECT_TRUE(targetter.IntersectDead);
    EXPECT_TRUE(targetter.TargetRagDoll);
    EXPECT_TRUE(targetter.IntersectAsBullet);
    EXPECT_FALSE(targetter.SecondLosFlag);
    Run("t:ChangeMode(1)");
    EXPECT_FALSE(targetter.GetObjSel()) << "the selection flag defaults to false";

    // The aim ray's ends and the hit point are new vectors owned by the script.
    targetter.ScreenAimStored = true;
    targetter.StoredAimEnd = CVector3(1.0f, 2.0f, 3.0f);
    targetter.HitPoint = CVector3(4.0f, 5.0f, 6.0f);
    Run("e = t:GetTargetterEndWorldPosition() h = t:GetHitPoint() e.x = 9");
    EXPECT_EQ(Eval("e.x + e.y + h.z"), "17");
    EXPECT_EQ(targetter.StoredAimEnd.x, 1.0f);
    EXPECT_EQ(Eval("t:GetDistanceToTargettedPoint(nil)"), "3.4028234663853e+38");
}

TEST_F(TargetterBindingsTest, ObjectsArriveUnderTheirScriptClass)
{
    auto object = std::make_unique<CBaseObject>();
    object->Rename("Aimed");
    targetter.LOS_data.Target = object.get();
    EXPECT_EQ(Eval("t:GetTargettedObject().Name"), "Aimed");
    targetter.LOS_data.Target = nullptr;
}

TEST_F(TargetterBindingsTest, WrongArgumentsAndValuesRaiseTheBindingErrors)
{
    const char* const calls[][2] = {
        {"t:ChangeMode('x')", "error in function 'ChangeMode'."},
        {"t:ChangeMode(1, true, 3)", "error in function 'ChangeMode'."},
        {"t:TargetRagDoll('x')", "error in function 'TargetRagDoll'."},
        {"t:GetTargettedObject(1)", "error in function 'GetTargettedObject'."},
        {"t.IntersectDead = 'x'", "invalid type in variable assignment."},
    };
    for (const auto& c : calls)
        EXPECT_NE(ErrorOf(c[0]).find(c[1]), std::string::npos) << c[0] << ": " << ErrorOf(c[0]);
    EXPECT_FALSE(targetter.IntersectDead);
    // Flags take the engine's 1-or-nil form too.
    Run("t.IntersectDead = 1");
    EXPECT_TRUE(targetter.IntersectDead);
}
