// The jumper simulation as the scripts reach it: making and freeing jumpers, the checked
// segment index, the two ski-jump parameters, the live velocity reference and the lines
// logged for refused values.
#include "ski/SkiDataFixture.h"

#include "script/Bindings.h"
#include "ski/SkiJumperData.h"

#include <lua.hpp>

#include <gtest/gtest.h>

using SkiJumperScriptTest = SkiDataTest;

// A jumper can be made with no container at all, and both kinds start at rest with rotation 0.
TEST_F(SkiJumperScriptTest, JumpersAreMadeWithAndWithoutAContainer)
{
    Run("c = SkiDataContainer:instance()");
    Run("a = CSkiJumperData:instance() b = CSkiJumperData:instance(c) n = CSkiJumperData:new(c)");
    for (const char* jumper : {"a", "b", "n"})
    {
        EXPECT_EQ(Eval(std::string(jumper) + ":GetVelocityValue()"), "0") << jumper;
        EXPECT_EQ(Eval(std::string(jumper) + ":GetRotation()"), "0") << jumper;
    }
    // The Lua variable n outlives the deleted object, so the next call through it has to fail on
    // its 'self' check rather than reach freed memory.
    Run("n:delete()");
    EXPECT_NE(ErrorOf("n:GetHeight()").find("invalid 'self'"), std::string::npos);
    EXPECT_NE(ErrorOf("CSkiJumperData:instance(5)").find("error in function 'instance'."), std::string::npos);
}

TEST_F(SkiJumperScriptTest, SkiJumpParametersIgnoreTheirArguments)
{
    // Only the end is set, so the second returned value keeps its starting 0.
    Run("j = CSkiJumperData:instance() j:SetSkiJumpEnd(123.5)");
    Run("e1, f1 = j:GetSkiJumpParameters() e2, f2 = j:GetSkiJumpParameters(5, 7) e3 = "
        "j:GetSkiJumpParameters(9)");
    EXPECT_EQ(Eval("e1"), "123.5");
    EXPECT_EQ(Eval("f1"), "0");
    EXPECT_EQ(Eval("e1 == e2 and f1 == f2 and e3 == e1"), "true");
    // The argument values have no effect, but their types and count are still checked. Searching
    // with rfind from position 0 can match only at the start, so this is a prefix test.
    for (const char* call : {"j:GetSkiJumpParameters('x')", "j:GetSkiJumpParameters(1, 2, 3)"})
        EXPECT_EQ(ErrorOf(call).rfind("error in function 'GetSkiJumpParameters'.", 0), 0u) << call;
}

TEST_F(SkiJumperScriptTest, RotationIndexMustBeASegmentOfTheProfile)
{
    // Without a profile every index measures 0.
    Run("j = CSkiJumperData:instance()");
    EXPECT_EQ(Eval("j:GetRotation(5, 40)"), "0");
    EXPECT_EQ(Eval("j:GetRotation(5, -1)"), "0");
    EXPECT_EQ(Eval("j:GetRotation()"), "0");

    // Four points make segments 0 to 2.
    CSkiJumperData jumper;
    CDynArray<CVector3> points;
    for (const float z : {0.0f, 10.0f, 20.0f, 30.0f})
        points.Append(CVector3(0, -z, z));
    // Each point lies 10 lower and 10 further than the one before, so each segment falls at 45
    // degrees.
    jumper.BuildProfile(points);
    BindingPushUserType(L, &jumper, "CSkiJumperData");
    lua_setfield(L, LUA_GLOBALSINDEX, "h");
    // Rounding in Lua keeps a small float error in the angle from changing the printed text. Index
    // 2 is the segment from z 20 to 30, which holds z 25.
    EXPECT_EQ(Eval("math.floor(h:GetRotation(25, 2) + 0.5)"), "45");
    EXPECT_EQ(Eval("math.floor(h:GetRotation(25.5) + 0.5)"), "45");
    EXPECT_EQ(ErrorOf("h:GetRotation(25, 3)").rfind("error in function 'GetRotation'.", 0), 0u);
    // The jumper lives on the C++ stack while the global h stays in the Lua state, so the binding
    // is dropped before the object goes out of scope.
    BindingRemoveMate(L, &jumper, "CSkiJumperData");
}

TEST_F(SkiJumperScriptTest, VelocityReferenceFollowsTheJumperAndDiesWithIt)
{
    // The reference is taken before the velocity is set; a copy made here would still read 0
    // below.
    Run("j = CSkiJumperData:new(SkiDataContainer:instance()) v = j:GetVelocity()");
    Run("j:SetVelocity(CVector3:instance(1, 2, 3))");
    EXPECT_EQ(Eval("v.z"), "3");
    Run("j:MultiplyVelocity(2)");
    EXPECT_EQ(Eval("v.y"), "4");
    Run("j:delete()");
    EXPECT_NE(ErrorOf("return v.x").find("invalid"), std::string::npos);

    // A reference keeps a script-owned jumper alive.
    Run("k = CSkiJumperData:instance() k:SetVelocity(CVector3:instance(0, 0, 7)) w = k:GetVelocity() k = "
        "nil");
    // Lua 5.1 finalizes a userdata in one collection and releases its memory in a later one, hence
    // two runs.
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(Eval("w.z"), "7");
}

TEST_F(SkiJumperScriptTest, RefusedValuesAreLogged)
{
    Run("j = CSkiJumperData:instance()");
    Run("j:SetJumperData(0, 1)");
    EXPECT_EQ(Logged("SetJumperData: mass 0 refused"), 1);
    Run("j:SetJumperData()");
    // The earlier message also held this word, so a count of 0 shows that Logged counts only lines
    // written since the last query. The default arguments pass the mass check.
    EXPECT_EQ(Logged("refused"), 0);
    // A step without a jumper object says so once and moves nothing.
    EXPECT_EQ(Eval("j:SimulationStep(0.02)"), "-300");
    EXPECT_EQ(Eval("j:SimulationStep(0.02)"), "-300");
    EXPECT_EQ(Logged("SimulationStep: the jumper has no object"), 1);
    EXPECT_EQ(ErrorOf("j:SetWind(nil)").rfind("error (nil passed as reference)", 0), 0u);
    EXPECT_EQ(ErrorOf("j:SimulationStep()").rfind("error in function 'SimulationStep'.", 0), 0u);
}
