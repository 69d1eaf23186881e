// The vehicle template list: every entry with its key, kind and default after the mesh
// template's, the golden text of a default template, a file without vehicle keys, every key
// read back into its member, vehicle types outside their names kept as numbers and keys
// matched only as spelled.
#include "TestFiles.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/VehicleTemplate.h"
#include "schemas/PropertySchemas.h"

#include "schemas/SchemaRows.h"
#include "schemas/VariablesText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vehicleschematest
{
using schemarows::SchemaRow;

// The vehicle template's own entries, after the mesh template's, in list order.
const std::vector<SchemaRow> kVehicleRows = {
    {"Vehicle_template_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Vehicle_type", PROPERTY_ENUM, PROPERTY_FLAGS_NONE, "0", -1},
    {"Vehicle_forward_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "50.000000", -1},
    {"Vehicle_backward_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "10.000000", -1},
    {"Min_audible_secondary_slip", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Max_audible_secondary_slip", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Min_audible_wheel_diff", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Max_audible_wheel_diff", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Breaking_force", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "200.000000", -1},
    {"Full_break_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Breaking_forward_ratio", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Hand_break_available", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "1", -1},
    {"Hand_break_forward_ratio", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.200000", -1},
    {"Hand_break_force", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "100.000000", -1},
    {"Full_hand_break_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Min_velocity_to_dir_breaking", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "5.000000", -1},
    {"Sterring_scale_at_max_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Sterring_speed_scale_at_max_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Sterring_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "45.000000", -1},
    {"Sterring_multiplier", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Steering_wheel_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "45.000000", -1},
    {"Differential_sterring", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Full_sterring_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Sterring_auto_center_scale", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "10.000000", -1},
    {"Camera", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Max_camera_yaw", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Max_chassis_angular_velocity", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Camera_yaw_Spring_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "7.000000", -1},
    {"Camera_yaw_Damping_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Camera_yaw_Spring_Length", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"View0_target", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "0 0 0 1", -1},
    {"View0_position", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "0 40 -100 1", -1},
    {"Camera_Tgt_Spring_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "7.000000", -1},
    {"Camera_Tgt_Damping_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Camera_Tgt_Spring_Length", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Camera_Pos_Spring_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "7.000000", -1},
    {"Camera_Pos_Damping_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Camera_Pos_Spring_Length", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"CameraSpeed_Pos_Spring_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "7.000000", -1},
    {"CameraSpeed_Pos_Damping_Const", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"CameraSpeed_Pos_Spring_Length", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"CameraSpeed_FovPosZoffset", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"CameraFov", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Camera_Fov", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "57.000000", -1},
    {"Camera_FovEffect", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Camera_FovEffect_VelFactor", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.600000", -1},
    {"Camera_FovEffect_AttackTime", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Camera_FovEffect_ReleaseTime", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.500000", -1},
    {"Camera_FovEffect_PosDelta", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "0 0 0 1", -1},
    {"Devil_forces", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Extra_gravity_0_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_gravity_max_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_dir_force_pos_offset", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "0 0 0 1", -1},
    {"Extra_dir_force_max_speed", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_engine_force", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_engine_force_slowdown_start", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_engine_force_full_slowdown", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "50.000000", -1},
    {"Extra_jump_scale", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_zdir_linvel_scale", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "1 1 1 1", -1},
    {"Handbreak_zdir_linvel_scale", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE, "1 1 1 1", -1},
    {"Handbreak_zdir_linvel_mag", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Handbreak_power_scale", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Front2back_axis_distance", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Extra_ideal_angvel_blend", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE,
     "0.2000000029802322 0.4000000059604645 0 1", -1},
    {"Extra_ideal_angvel_blend_speed", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE,
     "0.2000000029802322 0.4000000059604645 0 1", -1},
    {"Handbreak_angvel_blend", PROPERTY_VECTOR, PROPERTY_FLAGS_NONE,
     "0.2000000029802322 0.4000000059604645 0 1", -1},
    {"Wheel_friction", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "5000.000000", -1},
    {"Vehicle_forward_wheels_slip", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Normal_fwd_prim_min", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000100", -1},
    {"Normal_fwd_prim_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000500", -1},
    {"Normal_fwd_sec_min", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Normal_fwd_sec_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000500", -1},
    {"Vehicle_backward_wheels_slip", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Normal_bwd_prim_min", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000100", -1},
    {"Normal_bwd_prim_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000500", -1},
    {"Normal_bwd_sec_min", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000000", -1},
    {"Normal_bwd_sec_max", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.000500", -1},
    {"Vehicle_drive_properties", PROPERTY_GROUP, PROPERTY_FLAGS_NONE, nullptr, -1},
    {"Forward_ratio", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Forward_wheel_radius", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.295000", -1},
    {"Backward_wheel_radius", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.295000", -1},
    {"Wheels_contact_processing", PROPERTY_FLAG, PROPERTY_FLAGS_NONE, "0", -1},
    {"Engine_idle_drag", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "2000.000000", -1},
    {"Engine_rpm_acceleration", PROPERTY_INT, PROPERTY_FLAGS_NONE, "2500", -1},
    {"Engine_rpm_inertia", PROPERTY_INT, PROPERTY_FLAGS_NONE, "5000", -1},
    {"Min_RPM", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1000", -1},
    {"RPM_with_max_torque", PROPERTY_INT, PROPERTY_FLAGS_NONE, "4500", -1},
    {"Max_RPM", PROPERTY_INT, PROPERTY_FLAGS_NONE, "6000", -1},
    {"AutomaticGear_min_RPM_forward2N", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1050", -1},
    {"AutomaticGear_min_RPM_backward2N", PROPERTY_INT, PROPERTY_FLAGS_NONE, "2000", -1},
    {"AutomaticGear_min_RPM_from_N", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1050", -1},
    {"AutomaticGear_min_RPM", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1000", -1},
    {"AutomaticGear_max_RPM", PROPERTY_INT, PROPERTY_FLAGS_NONE, "5500", -1},
    {"AutomaticGear_rpm_barrier", PROPERTY_INT, PROPERTY_FLAGS_NONE, "2500", -1},
    {"AutomaticGear_reaction_time", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "0.500000", -1},
    {"Min_RPM_torque", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "400.000000", -1},
    {"Max_torque", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "500.000000", -1},
    {"Max_RPM_torque", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "400.000000", -1},
    {"Differential_ratio", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "3.400000", -1},
    {"Gears_number", PROPERTY_INT, PROPERTY_FLAGS_NONE, "1", -1},
    {"Gear_reverse", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Gear_1", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Gear_2", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Gear_3", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},
    {"Gear_4", PROPERTY_FLOAT, PROPERTY_FLAGS_NONE, "1.000000", -1},

};

// The expected text comes from a data file under ENGINE_TEST_DATA_DIR, a string literal macro that
// must be defined when this is compiled. A change to any default or to the order of entries needs
// both that file and kVehicleRows updated, since the tests compare the written text with each.
std::string VehicleGolden()
{
    return ReadFileBytes(std::string(ENGINE_TEST_DATA_DIR) + "/schemas/vehicle_template_defaults.txt");
}

// Writes out the item and keeps the part ahead of the vehicle rows, which is the mesh template's
// share. Because that share is taken from the same item, comparisons built on it put only the
// vehicle lines to the test; the inherited lines are pinned by the golden text instead.
std::string ParentLines(const CVehicleTemplate& item)
{
    return schemarows::LinesBeforeRows(schematests::VariablesText(item), kVehicleRows);
}

// Taking the array by reference keeps its length in the type, so only a float[4] is accepted. The
// checks are EXPECT, so one wrong component does not hide the others, and the label tells which
// vector failed.
void ExpectVector(const float (&v)[4], float x, float y, float z, float w, const char* what)
{
    EXPECT_FLOAT_EQ(v[0], x) << what;
    EXPECT_FLOAT_EQ(v[1], y) << what;
    EXPECT_FLOAT_EQ(v[2], z) << what;
    EXPECT_FLOAT_EQ(v[3], w) << what;
}
} // namespace vehicleschematest

// Fixture that makes sure the property lists exist before a test looks one up or constructs a
// template.
class VehicleSchemaTest : public ::testing::Test
{
protected:
    // GoogleTest calls this before each test, so in one process the build runs several times. The
    // tests therefore rely on a repeated build leaving the lists as they were.
    void SetUp() override { BuildPropertySchemas(); }
};

// Checks the table of rows against the live list, the link to the mesh template's list, and that
// an item hands out the very same list object rather than an equal one.
TEST_F(VehicleSchemaTest, EveryEntryHasItsKeyKindAndPlaceAfterTheMeshTemplates)
{
    // The 105 rows are 98 that hold a value (74 floats, 12 ints, 9 vectors, 2 flags and 1 enum)
    // and 7 group headings. The number is spelled out so that a row dropped from the table and
    // from the schema together still fails.
    EXPECT_EQ(vehicleschematest::kVehicleRows.size(), 105u);
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CVehicleTemplate);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetParent(), GetClassPropertyList(SchemaClass::CMeshTemplate));
    CVehicleTemplate car(1, "Car", nullptr);
    EXPECT_EQ(car.GetPropertyList(), list);
    schemarows::ExpectRows(*list, vehicleschematest::kVehicleRows);
    // A second build must not append its entries again; if it did, the count would go from 105 to
    // 210.
    BuildVehicleTemplateSchema();
    EXPECT_EQ(list->GetCount(), 105) << "built once";
}

// Two comparisons of the same text: the golden file fixes every byte, inherited lines included,
// while the rows show that the table's defaults give the same vehicle lines.
TEST_F(VehicleSchemaTest, ADefaultTemplateWritesTheGoldenText)
{
    CVehicleTemplate car(1, "Car", nullptr);
    car.SetDefaults();
    const std::string golden = vehicleschematest::VehicleGolden();
    // Stops here when the golden text is empty, so a missing data file shows up as that and not as
    // a long text mismatch.
    ASSERT_FALSE(golden.empty());
    const std::string text = schematests::VariablesText(car);
    EXPECT_EQ(text, golden);
    EXPECT_EQ(text, vehicleschematest::ParentLines(car) +
                        schemarows::DefaultLines(vehicleschematest::kVehicleRows));
    // Groups are headings in the list and must not appear as variable lines. The trailing space in
    // the search matters: without it "Camera" would be found at the start of the "Camera_Fov" line
    // and the check would fail wrongly.
    for (const schemarows::SchemaRow& row : vehicleschematest::kVehicleRows)
    {
        if (row.kind == PROPERTY_GROUP)
        {
            EXPECT_EQ(text.find(std::string("    ") + row.key + " "), std::string::npos) << row.key;
        }
    }
}

// Loads a file that names no vehicle key and expects the complete default text, then looks at
// members directly, since text alone cannot show which member a value sits in.
TEST_F(VehicleSchemaTest, AFileWithoutVehicleKeysGivesTheDefaults)
{
    TempFolder folder("vehicle_schema");
    ASSERT_TRUE(folder.Made());
    const std::string path = (folder.Path() / "car.txt").string();
    // Neither key is a vehicle row. As the result is compared with the whole golden text, the
    // values given here must not make the written variables differ from it.
    WriteFileBytes(path, "    Name Car\n    Mass 10\nend-variables\n");

    CVehicleTemplate car(1, "Car", nullptr);
    car.SetDefaults();
    // Every value row is first moved off its default and the change is asserted. Otherwise a
    // member that SetDefaults and the load both leave alone could pass just by still holding what
    // the constructor put there.
    const std::string distinct = schemarows::DistinctLines(vehicleschematest::kVehicleRows);
    ASSERT_TRUE(schematests::ReadVariablesText(car, distinct));
    ASSERT_EQ(schematests::VariablesText(car), vehicleschematest::ParentLines(car) + distinct);
    // Must come after the distinct values and before the load: the file has no vehicle keys, so
    // nothing in it would replace them.
    car.SetDefaults();
    ASSERT_TRUE(car.LoadFromFile(path.c_str()));
    EXPECT_EQ(schematests::VariablesText(car), vehicleschematest::VehicleGolden());

    EXPECT_EQ(car.Vehicle_type, 0);
    // The object class follows from Vehicle_type; type 0 gives the car class.
    EXPECT_STREQ(car.GetObjectClassName(), "CCarObject");
    EXPECT_FLOAT_EQ(car.Vehicle_forward_max, 50.0f);
    EXPECT_FLOAT_EQ(car.Vehicle_backward_max, 10.0f);
    EXPECT_FLOAT_EQ(car.Wheel_friction, 5000.0f);
    EXPECT_FLOAT_EQ(car.Forward_wheel_radius, 0.295f);
    EXPECT_FLOAT_EQ(car.Backward_wheel_radius, 0.295f);
    EXPECT_FLOAT_EQ(car.Differential_ratio, 3.4f);
    EXPECT_EQ(car.Gears_number, 1);
    EXPECT_FLOAT_EQ(car.Camera_Fov, 57.0f);
    EXPECT_FLOAT_EQ(car.CameraSpeed_FovPosZoffset, 0.0f);
    EXPECT_EQ(car.Max_RPM, 6000);
    EXPECT_EQ(car.AutomaticGear_rpm_barrier, 2500);
    vehicleschematest::ExpectVector(car.View0_position, 0.0f, 40.0f, -100.0f, 1.0f, "View0_position");
    // The rows spell these defaults as 0.2000000029802322 and 0.4000000059604645, which are the
    // floats 0.2f and 0.4f written out with double precision, so comparing with the short literals
    // is right.
    for (const auto* blend :
         {&car.Extra_ideal_angvel_blend, &car.Extra_ideal_angvel_blend_speed, &car.Handbreak_angvel_blend})
        vehicleschematest::ExpectVector(*blend, 0.2f, 0.4f, 0.0f, 1.0f, "angular velocity blend");
}

// Gives the rows values that differ from their defaults, reads them in and writes them out again.
// Equal text shows that reader and writer agree; the member checks at the end show that they agree
// on the right member.
TEST_F(VehicleSchemaTest, EveryKeyReadsBackAsWrittenIntoItsMember)
{
    CVehicleTemplate car(1, "Car", nullptr);
    car.SetDefaults();
    const std::string distinct = schemarows::DistinctLines(vehicleschematest::kVehicleRows);
    ASSERT_TRUE(schematests::ReadVariablesText(car, distinct));
    const std::string text = schematests::VariablesText(car);
    EXPECT_EQ(text, vehicleschematest::ParentLines(car) + distinct);
    // A second item reads the full text, inherited lines included, and must write it unchanged, so
    // writing and reading again is stable for the whole template.
    CVehicleTemplate copy(2, "Copy", nullptr);
    copy.SetDefaults();
    ASSERT_TRUE(schematests::ReadVariablesText(copy, text));
    EXPECT_EQ(schematests::VariablesText(copy), text);

    // Each key lands in the member of its name: the ints count up from 3, the floats from
    // 0.5 in steps of 1.
    EXPECT_EQ(car.Vehicle_type, 3);
    // First float row, hence 0.5. Sterring_auto_center_scale is the 21st, hence 0.5 + 20 = 20.5.
    // Inserting a float row shifts the expected value of each float after it.
    EXPECT_FLOAT_EQ(car.Vehicle_forward_max, 0.5f);
    // Flags take the opposite of their default: this one goes from 1 to 0, and
    // Wheels_contact_processing below from 0 to 1.
    EXPECT_EQ(car.Hand_break_available, 0);
    EXPECT_FLOAT_EQ(car.Sterring_auto_center_scale, 20.5f);
    // Vectors have their own run of values; this is the first vector row and gets 2 3 4 5.
    vehicleschematest::ExpectVector(car.View0_target, 2.0f, 3.0f, 4.0f, 5.0f, "View0_target");
    EXPECT_FLOAT_EQ(car.CameraSpeed_FovPosZoffset, 35.5f);
    EXPECT_FLOAT_EQ(car.Camera_Fov, 36.5f);
    EXPECT_FLOAT_EQ(car.Wheel_friction, 51.5f);
    EXPECT_EQ(car.Wheels_contact_processing, 1);
    // The enum row shares the integer count and took 3, so the first int row gets 4 and
    // Gears_number, the twelfth, gets 15.
    EXPECT_EQ(car.Engine_rpm_acceleration, 4);
    EXPECT_EQ(car.AutomaticGear_rpm_barrier, 14);
    EXPECT_EQ(car.Gears_number, 15);
    // The 74th and last float row: 0.5 + 73 = 73.5. A float row added or lost anywhere earlier
    // would show here.
    EXPECT_FLOAT_EQ(car.Gear_4, 73.5f);
}

// Checks the enum's name table, then which numbers and words a file may give for the type and
// which object class each leads to.
TEST_F(VehicleSchemaTest, VehicleTypesOutsideTheirNamesAreKeptAsNumbers)
{
    // Only the descriptor is wanted, so no item is supplied and base is not used afterwards.
    void* base = nullptr;
    const CPropertyDescriptor* found =
        GetClassPropertyList(SchemaClass::CVehicleTemplate)->FindProperty("Vehicle_type", base);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetKind(), PROPERTY_ENUM);
    // The downcast is valid only because the kind was asserted to be PROPERTY_ENUM just before.
    const char* const* names = static_cast<const CEnumProperty*>(found)->GetNames();
    ASSERT_NE(names, nullptr);
    const char* const expected[] = {"Car", "Helicopter", "Scooter", "Pontoon", "Motorcycle", "Quad"};
    // Order matters, because a name's index is the stored number: "Quad" is at index 5, and 5
    // gives CQuadVehicleObject below.
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_STREQ(names[i], expected[i]);
    // The table ends with a null pointer, here at index 6, so a seventh name would fail this
    // check.
    EXPECT_EQ(names[std::size(expected)], nullptr);

    struct Case
    {
        const char* value;
        int32_t stored;
        const char* objectClass;
    };
    // 5 is the last named type. 6 and -1 lie just outside the names and are stored unclamped, with
    // the general CVehicleObject as their class. A name in place of a number does not select that
    // type: "Helicopter" is at index 1, yet the member ends as 0 and the class is the car's.
    const Case cases[] = {{"5", 5, "CQuadVehicleObject"},
                          {"6", 6, "CVehicleObject"},
                          {"-1", -1, "CVehicleObject"},
                          {"Helicopter", 0, "CCarObject"}};
    for (const Case& c : cases)
    {
        // A new item for each case, so a type stored by one cannot carry over to the next.
        CVehicleTemplate car(1, "Car", nullptr);
        car.SetDefaults();
        ASSERT_TRUE(schematests::ReadVariablesText(car, std::string("    Vehicle_type ") + c.value + "\n"));
        EXPECT_EQ(car.Vehicle_type, c.stored) << c.value;
        EXPECT_STREQ(car.GetObjectClassName(), c.objectClass) << c.value;
        // The type is written back as a number, not as its name. The newline in the search ends
        // the value, so 5 could not match a longer number such as 50.
        EXPECT_NE(schematests::VariablesText(car).find("    Vehicle_type " + std::to_string(c.stored) + "\n"),
                  std::string::npos)
            << c.value;
    }
}

// The odd spellings are part of the file format. Since unknown keys are passed over, correcting
// one in the schema would make existing files silently lose that value.
TEST_F(VehicleSchemaTest, KeysAreMatchedOnlyAsSpelled)
{
    const CPropertyList* list = GetClassPropertyList(SchemaClass::CVehicleTemplate);
    CVehicleTemplate car(1, "Car", nullptr);
    for (const char* key : {"Breaking_force", "Hand_break_force", "Sterring_max", "Steering_wheel_max",
                            "Gear_reverse", "Gear_4"})
    {
        // Set again for each key, so nothing a lookup may leave in it reaches the next one.
        void* base = &car;
        EXPECT_NE(list->FindProperty(key, base), nullptr) << key;
    }
    // Near misses: corrected spellings, the "Sterring" and "Steering" forms swapped, gear numbers
    // on either side of 1 to 4, and a key differing only in the case of its first letter.
    for (const char* key : {"Braking_force", "Hand_brake_force", "Steering_max", "Sterring_wheel_max",
                            "Gear_5", "Gear_0", "breaking_force"})
    {
        void* base = &car;
        EXPECT_EQ(list->FindProperty(key, base), nullptr) << key;
    }

    // A misspelt key in a file changes nothing and the lines after it still read.
    car.SetDefaults();
    // The read must still succeed with three unknown keys in the text. The valid Sterring_max
    // comes last, so its 30 proves that reading went on past them.
    ASSERT_TRUE(schematests::ReadVariablesText(
        car, "    Braking_force 1\n    Steering_max 2\n    Gear_5 3\n    Sterring_max 30\n"));
    EXPECT_FLOAT_EQ(car.Breaking_force, 200.0f);
    // Still the default 45, so the 2 given for Steering_max did not land in the member with the
    // closest name.
    EXPECT_FLOAT_EQ(car.Steering_wheel_max, 45.0f);
    EXPECT_FLOAT_EQ(car.Sterring_max, 30.0f);
    EXPECT_EQ(car.Gears_number, 1);
}
