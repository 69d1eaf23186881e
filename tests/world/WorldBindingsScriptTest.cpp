// Every script wrapper written by hand beside the world objects (flags, paths, test boxes,
// the object manager's flag, path and box queries, the free-space map, the line-of-sight
// record, the scene-parameter boxes' static functions and the path-finder's debugging
// search), the physics-body impulses and the scene root's fog, called through Lua: each
// answers under its script name with the value and the reports the objects package gives.
#include "script/ObjectScriptFixture.h"

#include "scene/BaseObjectBindings.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/Scene.h"
#include "script/Bindings.h"
#include "world/FlagObject.h"
#include "world/FlagTemplate.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/SceneParamsBoxObject.h"
#include "world/TestBoxObject.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdio>
#include <string>
#include <vector>

namespace worldbindingsscripttest
{
// A body that keeps the impulses handed to it.
class ImpulseRecordingDoll : public CPhysicsDoll
{
public:
    void ApplyImpulse(const CVector3& impulse) override { impulses.push_back(impulse); }
    void ApplyImpulseAtPos(const CVector3& impulse, const CVector3& position) override
    {
        impulses.push_back(impulse);
        impulses.push_back(position);
    }

    // A flat log: ApplyImpulse adds one entry and ApplyImpulseAtPos adds two, the impulse and then
    // the position, so the size is not the number of calls.
    std::vector<CVector3> impulses;
};
} // namespace worldbindingsscripttest

using worldbindingsscripttest::ImpulseRecordingDoll;

// A path with two flags, a box holding a guest, a scene-parameter box and a body with a
// recording doll, all on the manager's lists and known to the scripts by name.
class WorldBindingsScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        root.typeBits |= TYPE_SCENE;
        pathTemplate.SetDefaults();
        flagTemplate.SetDefaults();
        boxTemplate.SetDefaults();

        // The path is made before its flags because both flags are handed it as their last
        // argument; f1:GetMyPath() answers with this same object.
        path = AddScriptGlobal(new CPathObject(), "path", &pathTemplate);
        f0 = AddScriptGlobal(new CFlagObject(), "f0", &flagTemplate, path);
        f1 = AddScriptGlobal(new CFlagObject(), "f1", &flagTemplate, path);
        // f0 is left where it was created and only f1 is moved. The distance queries rest on this:
        // the point at x 2.5 lies 0.5 from f1, so GetClosestFlag answers f1, and a minimum
        // distance of 1 is still met between the two flags.
        f1->SetPosition(3.0f, 0.0f, 0.0f);
        f1->UpdateLocation(1, 1);
        box = AddScriptGlobal(new CTestBoxObject(), "box", &boxTemplate);
        box->UpdateProperties();
        guest = AddScriptGlobal(new CBaseObject(), "guest", nullptr);
        guest->SetPosition(1.0f, 2.0f, 0.0f);
        guest->UpdateLocation(1, 1);
        // The guest is put in by hand, so GetObjectInside(0) answers it and index 1, one past the
        // only member, answers nil.
        box->AddObjectInside(guest, false);
        // Pushed under its class: it has no template to name it.
        CSceneParamsBoxObject* params = AddScriptGlobal(new CSceneParamsBoxObject(), "params", nullptr);
        // The second binding of the same global replaces the first: the userdata now carries the
        // type CSceneParamsBoxObject, through which tolua++ finds the class's methods.
        tolua_pushusertype(L(), params, "CSceneParamsBoxObject");
        lua_setglobal(L(), "params");

        // The heads and tails are set directly, without the list operations. The single path and
        // the single box are both first and last of their lists, while the flags need two ends.
        manager.Paths_first = manager.Paths_last = path;
        manager.Flags_first = f0;
        manager.Flags_last = f1;
        manager.TestBoxes_first = manager.TestBoxes_last = box;

        guest->physicsDoll = doll = new ImpulseRecordingDoll();
        // tolua_pushusertype hands Lua the address without ownership, so scene remains the
        // fixture's own member.
        tolua_pushusertype(L(), &scene, "CScene");
        lua_setglobal(L(), "scene");
        // Scripts in several tests share this vector, and its distinct components let a check tell
        // them apart: y is 2 and z is 3.
        Run("v = CVector3:instance(1, 2, 3)");
    }

    void TearDown() override
    {
        // SetUp set these ends by hand, so they are cleared by hand, and before the base TearDown,
        // which then meets a manager whose path, flag and box lists no longer point at the test's
        // objects.
        manager.Paths_first = manager.Paths_last = nullptr;
        manager.Flags_first = manager.Flags_last = nullptr;
        manager.TestBoxes_first = manager.TestBoxes_last = nullptr;
        ObjectScriptFixture::TearDown();
    }

    // Templates outlive the objects made from them.
    CPathTemplate pathTemplate{6, "Path", nullptr};
    CFlagTemplate flagTemplate{7, "Flag", nullptr};
    CTestBoxTemplate boxTemplate{8, "Box", nullptr};
    CScene scene;
    CPathObject* path = nullptr;
    CFlagObject* f0 = nullptr;
    CFlagObject* f1 = nullptr;
    CTestBoxObject* box = nullptr;
    CBaseObject* guest = nullptr;
    ImpulseRecordingDoll* doll = nullptr;
};

TEST_F(WorldBindingsScriptTest, EveryWorldWrapperAnswersThroughLua)
{
    // Objects are compared inside Lua, so a row needs only the text true; where there is no object
    // the answer is the text nil, and numbers come back as text too, as in 1 or -1.
    struct Case
    {
        const char* expression;
        const char* answer;
    } cases[] = {
        // The manager's flag, path and box queries and list heads.
        {"gObjectManager:GetNearestPath(guest) == path", "true"},
        {"gObjectManager:GetNearestPath(nil)", "nil"},
        {"gObjectManager:FindRoomBoxAtPoint(v)", "nil"},
        {"gObjectManager:FindRoomBoxAtPoint(v, true)", "nil"},
        {"gObjectManager.Flags_first == f0 and gObjectManager.Flags_last == f1", "true"},
        {"gObjectManager.Paths_first == path and gObjectManager.Paths_last == path", "true"},
        {"gObjectManager.TestBoxes_first == box and gObjectManager.TestBoxes_last == box", "true"},
        // Flags.
        {"f0.Flags_prev", "nil"},
        {"f0.Flags_next == f1 and f1.Flags_prev == f0", "true"},
        {"f0:GetNextFlag() == f1", "true"},
        {"f0:GetNextRandomFlag() == f1", "true"},
        {"f1:GetPrevFlag() == f0", "true"},
        {"f1:GetMyPath() == path", "true"},
        {"f0:FindNextFlag() == f1", "true"},
        {"f1:FindPrevFlag() == f0", "true"},
        {"f0:GetNextFlagAtMinDistance(1) == f1", "true"},
        {"f1:GetPrevFlagAtMinDistance(1) == f0", "true"},
        // Paths.
        {"path.Paths_prev", "nil"},
        {"path.Paths_next", "nil"},
        {"path:GetClosestFlag(Vector:instance(2.5, 0, 0, 1)) == f1", "true"},
        {"path:GetFirstFlag() == f0 and path:GetLastFlag() == f1", "true"},
        {"path:GetFirstFlagFromPosAndDir(CVector3:instance(0, 0, -1), CVector3:instance(1, 0, 0), 10, 5) == "
         "f1",
         "true"},
        {"path:GetClosestFlagFromFlag(CVector3:instance(3, 0, 0), f0) == f1", "true"},
        {"path:GetClosestFlagFromFlag(CVector3:instance(3, 0, 0), f0, FLAG_SEARCH_FORWARD) == f1", "true"},
        // Boxes.
        {"box.TestBoxes_prev", "nil"},
        {"box.TestBoxes_next", "nil"},
        {"box:GetObjectInside(0) == guest", "true"},
        {"box:GetObjectInside(1)", "nil"},
        {"box:GetTopTestBox() == box", "true"},
        // The free-space map, both IsLOS forms and the box form.
        {"gObjectManager.fsmap:IsLOS(guest, box)", "1"},
        {"gObjectManager.fsmap:IsLOS(guest, box, 0)", "1"},
        {"gObjectManager.fsmap:IsLOS(CVector3:instance(0, 0, 0), v, 0)", "1"},
        {"gObjectManager.fsmap:IsLOSTestBox(CVector3:instance(0, 0, 0), v, 0, box, guest).Type", "0"},
        // The scene-parameter boxes' static functions, through the class table and an object;
        // no scene's standard set stands behind them here.
        {"CSceneParamsBoxObject:GetMainFloatParameterIndex('glow')", "-1"},
        {"params:GetMainFloatParameterIndex('glow', SMF_SHADER_MAIN)", "-1"},
        {"CSceneParamsBoxObject:GetMainVectorParameterIndex('tint')", "-1"},
        {"params:GetMainVectorParameterIndex('tint', SMF_SHADER_GLOW_BLUR)", "-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.expression), c.answer) << c.expression;

    // These calls have no result to compare. They go through the class table and through an
    // object, with and without the trailing optional arguments, as in DBGMoveToTileAt with one
    // argument and with three.
    const char* const runs[] = {
        "CSceneParamsBoxObject:SelectStandardSceneParams()",
        "params:SelectStandardSceneParams()",
        "CSceneParamsBoxObject:SetMainFloatShaderParameter(0, 1)",
        "params:SetMainFloatShaderParameterByName('glow', 1, 2, FSPARAM_LINEAR, SMF_SHADER_MAIN, true)",
        "CSceneParamsBoxObject:SetMainVectorShaderParameter(0, Vector:instance(1, 2, 3, 4))",
        "params:SetMainVectorShaderParameterByName('tint', Vector:instance(1, 2, 3, 4), 1)",
        "guest:DBGMoveToTileAt(v)",
        "guest:DBGMoveToTileAt(v, 0, 1)",
    };
    for (const char* script : runs)
        Run(script);
}

TEST_F(WorldBindingsScriptTest, WorldWrappersReportBadCalls)
{
    // Two kinds of report are expected. An argument of the wrong type or a missing one gives the
    // function's own error line, as box:GetObjectInside() does without its index. A nil object in
    // place of self, as in CPathObject.GetFirstFlag(nil), or a field read on the class table gives
    // the invalid 'self' line.
    struct Case
    {
        const char* script;
        // The whole message is compared, not searched for. Nil and a wrong type can differ:
        // GetNearestPath(nil) answers nil in the test above, while GetNearestPath(1) is an error.
        const char* report;
    } cases[] = {
        {"gObjectManager:GetNearestPath(1)", "error in function 'GetNearestPath'."},
        {"gObjectManager:FindRoomBoxAtPoint('here')", "error in function 'FindRoomBoxAtPoint'."},
        {"return CObjectManager.Flags_first", "invalid 'self' in accessing variable 'Flags_first'"},
        {"f0:GetNextFlagAtMinDistance('far')", "error in function 'GetNextFlagAtMinDistance'."},
        {"CPathObject.GetFirstFlag(nil)", "invalid 'self' in function 'GetFirstFlag'"},
        {"box:GetObjectInside()", "error in function 'GetObjectInside'."},
        {"gObjectManager.fsmap:IsLOS(nil, guest)", "error in function 'IsLOS'."},
        {"gObjectManager.fsmap:IsLOS(v, v)", "error in function 'IsLOS'."},
        {"CSceneParamsBoxObject:SetMainFloatShaderParameter('glow', 1)",
         "error in function 'SetMainFloatShaderParameter'."},
        {"CSceneParamsBoxObject:SetMainVectorShaderParameterByName('tint', 3)",
         "error in function 'SetMainVectorShaderParameterByName'."},
        {"CSceneParamsBoxObject:SelectStandardSceneParams(1)",
         "error in function 'SelectStandardSceneParams'."},
        {"guest:ApplyImpulseAtLocalPos(v)", "error in function 'ApplyImpulseAtLocalPos'."},
        {"guest:ApplyImpulse('x')", "error in function 'ApplyImpulse'."},
        {"guest:DBGMoveToTileAt(v, 'far')", "error in function 'DBGMoveToTileAt'."},
        {"CBaseObject.DBGMoveToTileAt(nil, v)", "invalid 'self' in function 'DBGMoveToTileAt'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.script), c.report) << c.script;
}

TEST_F(WorldBindingsScriptTest, LineOfSightRecordFieldsAnswerThroughLua)
{
    // The pointer is kept on the C++ side while Lua holds the record as los. Both name one object,
    // so a field set from one side is read from the other; after los:delete() the test does not
    // read record again.
    auto* record = new LOSData();
    record->Target = guest;
    record->SmokeObject = box;
    record->Point = CVector3(1.0f, 2.0f, 3.0f);
    BindingPushClone(L(), record, "LOSData");
    lua_setglobal(L(), "los");

    EXPECT_EQ(Eval("los.Target == guest"), "true");
    EXPECT_EQ(Eval("los.SmokeObject == box"), "true");
    EXPECT_EQ(Eval("los.Point.y"), "2");
    Run("los.Normal = CVector3:instance(0, 0, 1)");
    EXPECT_EQ(record->Normal.z, 1.0f);
    EXPECT_EQ(Eval("los.Normal.z"), "1");
    Run("los.Point = nil");
    EXPECT_EQ(record->Point.y, 2.0f) << "a nil assignment leaves the vector as it is";
    // kept is taken from the record before it is deleted. Reading kept.y afterwards must report an
    // invalid self instead of reading memory that went with the record.
    Run("kept = los.Point; los:delete()");
    EXPECT_EQ(ErrorOf("return kept.y"), "invalid 'self' in accessing variable 'y'");
}

TEST_F(WorldBindingsScriptTest, BodyImpulsesAndSceneFogAnswerThroughLua)
{
    // Three calls leave four entries: v, then (4, 5, 6), then v again and its position (7, 8, 9).
    Run("guest:ApplyImpulse(v)");
    Run("guest:ApplyImpulse(4, 5, 6)");
    Run("guest:ApplyImpulseAtLocalPos(v, CVector3:instance(7, 8, 9))");
    ASSERT_EQ(doll->impulses.size(), 4u);
    EXPECT_EQ(doll->impulses[0].z, 3.0f);
    EXPECT_EQ(doll->impulses[1].x, 4.0f);
    EXPECT_EQ(doll->impulses[2].y, 2.0f);
    // The guest stands at x 1, yet the position arrives with x 7 and not 8: it is handed on
    // without adding the guest's position.
    EXPECT_EQ(doll->impulses[3].x, 7.0f);
    Run("guest:ApplyImpulse(nil, 2)");
    EXPECT_EQ(doll->impulses.size(), 4u) << "the hit form leaves the body alone";

    Run("scene:SetAlternativeFogParams(1, CVector3:instance(0.5, 0.25, 0.125), 40, 80)");
    Vector colour;
    float start = 0.0f;
    float end = 0.0f;
    // ComputeFog fills its three arguments. start and end begin at 0, so 40 and 80 can come only
    // from the parameters set through Lua.
    scene.ComputeFog(colour, start, end);
    EXPECT_EQ(colour.y, 0.25f);
    EXPECT_EQ(start, 40.0f);
    EXPECT_EQ(end, 80.0f);
}
