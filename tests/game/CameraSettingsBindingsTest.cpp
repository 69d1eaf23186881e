// The camera settings records in the scripts: all-zero records from `instance`, the
// type rules of their variables, and the vector fields as references into the record.
#include "script/BindingTestState.h"

#include "game/CameraSettings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

class CameraSettingsBindingsTest : public BindingStateTest
{
};

TEST_F(CameraSettingsBindingsTest, NewRecordsReadAllZero)
{
    Run("s = CCameraSettings:instance() m = CCameraSettingsMod:instance()");
    const char* const cases[][2] = {
        {"s.ID", "0"},
        {"s.InterpolationType", "0"},
        {"s.Collision", "false"},
        {"s.BlockRotationLimit", "false"},
        {"s.CurrentFOV", "0"},
        {"s.AdditionalXAngle", "0"},
        {"s.LookAtPoint.x + s.LookAtPoint.y + s.LookAtPoint.z", "0"},
        {"s.XRotationTranslation.y", "0"},
        {"m.ActivateTime", "0"},
        {"m.DeactivateTime", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval("tostring(" + std::string(c[0]) + ")"), c[1]) << c[0];
}

TEST_F(CameraSettingsBindingsTest, AssignmentsFollowTheFieldTypes)
{
    Run("s = CCameraSettings:instance()");
    Run("s.ID = 7.9 s.TargetingSystem = -2.5 s.Collision = true s.MaxFOV = 80.5");
    Run("s.LookAtPoint = CVector3:instance(1, 2, 3)");
    EXPECT_EQ(Eval("tostring(s.ID)"), "7");
    EXPECT_EQ(Eval("tostring(s.TargetingSystem)"), "-2");
    EXPECT_EQ(Eval("tostring(s.Collision)"), "true");
    EXPECT_EQ(Eval("tostring(s.MaxFOV)"), "80.5");
    EXPECT_EQ(Eval("tostring(s.LookAtPoint.z)"), "3");

    const char* const bad[] = {"s.Collision = 1", "s.ID = true", "s.MaxFOV = 'x'", "s.LookAtPoint = 5"};
    for (const char* text : bad)
        EXPECT_NE(ErrorOf(text).find("invalid type in variable assignment."), std::string::npos) << text;
    EXPECT_EQ(Eval("tostring(s.Collision)"), "true");
    EXPECT_EQ(Eval("tostring(s.ID)"), "7");
}

// The vector read from a field is the record's own storage; it keeps a collected record
// alive and, after an explicit delete, refuses to be used.
TEST_F(CameraSettingsBindingsTest, VectorFieldsReferToTheRecord)
{
    Run("s = CCameraSettings:instance() v = s.LookAtPoint v.x = 4.5");
    EXPECT_EQ(Eval("tostring(s.LookAtPoint.x)"), "4.5");
    auto* record = static_cast<CCameraSettings*>(AddressOf("s"));
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->LookAtPoint.x, 4.5f);

    // Only the reference is left: the record must survive a full collection.
    Run("s = nil collectgarbage('collect') collectgarbage('collect') v.y = 2");
    EXPECT_EQ(Eval("tostring(v.x + v.y)"), "6.5");

    Run("d = CCameraSettings:instance() w = d.XRotationTranslation d:delete()");
    EXPECT_FALSE(ErrorOf("return w.x").empty());
    EXPECT_FALSE(ErrorOf("w.x = 1").empty());
    EXPECT_FALSE(ErrorOf("return d.ID").empty());
}

TEST_F(CameraSettingsBindingsTest, MissingRecordNamesTheVariable)
{
    EXPECT_NE(ErrorOf("return CCameraSettings.ID").find("'ID'"), std::string::npos);
}
