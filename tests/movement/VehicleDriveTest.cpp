// The vehicle drive: manual gear steps and symbols, the gear table from the template, the
// engine's rate-limited rpm, the automatic gearbox, the chunks with their golden bytes, and
// templates the drive refuses.
#include "VehicleTestFixture.h"

#include "files/ChunkSaver.h"
#include "movement/VehicleDrive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

class VehicleDriveTest : public VehicleTestFixture
{
protected:
    void SetUp() override
    {
        // The base must run first, because it provides the template that is changed below.
        VehicleTestFixture::SetUp();
        vehicleTemplate->Gears_number = 4;
        vehicleTemplate->Gear_1 = 3.0f;
        vehicleTemplate->Gear_2 = 2.0f;
        vehicleTemplate->Gear_3 = 1.5f;
        vehicleTemplate->Gear_4 = 1.0f;
        // Reverse has a ratio that differs from the four forward ones, so a test can tell which
        // template field ended up in which record.
        vehicleTemplate->Gear_reverse = 2.5f;
    }

    // Returns the whole stream, including whatever the saver writes ahead of the drive's chunks.
    // Callers therefore search for a tag or compare from the end.
    std::vector<uint8_t> SaveDrive(CVehicleDrive& drive)
    {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        drive.Serialize();
        EXPECT_TRUE(gChunkSaver.Close());
        return bytes;
    }

    // The same Serialize call reads or writes according to the mode in which the global saver was
    // opened. A failed ASSERT here leaves only this helper, not the calling test.
    void LoadDrive(CVehicleDrive& drive, std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        drive.Serialize();
        gChunkSaver.Close();
        // The load state outlives the closing and is dropped separately, so that one load does not
        // carry over into the next.
        gChunkSaver.ReleaseLoadState();
    }
};

TEST_F(VehicleDriveTest, GearStepsAndSymbols)
{
    CVehicleObject* vehicle = MakeVehicle();
    // Without a drive the getters answer with fixed values, a question mark, false and zero, and a
    // gear change is ignored. Callers need no check of their own.
    EXPECT_EQ(vehicle->GetGearSymbol(), '?');
    vehicle->ChangeGear(1);
    EXPECT_FALSE(vehicle->HasDrive()) << "changing gear makes no drive";
    EXPECT_FALSE(vehicle->HasAutomaticGearBox());
    EXPECT_EQ(vehicle->GetVehicleRPM(), 0);
    EXPECT_EQ(vehicle->GetMinRPM(), 0);
    EXPECT_EQ(vehicle->GetMaxRPM(), 0);

    vehicle->CreateVehicleDrive(false);
    ASSERT_TRUE(vehicle->HasDrive());
    EXPECT_FALSE(vehicle->HasAutomaticGearBox());
    EXPECT_EQ(vehicle->GetGearSymbol(), 'N');
    EXPECT_EQ(vehicle->GetVehicleRPM(), vehicle->GetMinRPM());
    EXPECT_EQ(vehicle->GetMinRPM(), 1000);
    EXPECT_EQ(vehicle->GetMaxRPM(), 6000);

    // The order is R, N, 1 to 4. A step counts only by its sign, so 5 from neutral gives first
    // gear and -7 from first gives neutral. Zero does nothing, and both ends hold. Going down from
    // neutral is not a plain decrement, because reverse is stored after the top gear.
    const struct
    {
        int32_t step;
        char symbol;
    } steps[] = {{1, '1'},  {1, '2'},  {1, '3'},  {1, '4'},  {1, '4'}, {0, '4'}, {-1, '3'}, {-1, '2'},
                 {-1, '1'}, {-1, 'N'}, {-1, 'R'}, {-1, 'R'}, {1, 'N'}, {5, '1'}, {-7, 'N'}};
    for (const auto& s : steps)
    {
        vehicle->ChangeGear(s.step);
        EXPECT_EQ(vehicle->GetGearSymbol(), s.symbol) << "after step " << s.step;
    }

    // A second call keeps the drive and its gear and only sets the flag.
    vehicle->ChangeGear(1);
    CVehicleDrive* drive = vehicle->GetDrive();
    // The default argument asks for the automatic gearbox. Making a new drive here would lose the
    // gear and leave the pointers held by callers dangling.
    vehicle->CreateVehicleDrive();
    EXPECT_EQ(vehicle->GetDrive(), drive);
    EXPECT_TRUE(vehicle->HasAutomaticGearBox());
    EXPECT_EQ(vehicle->GetGearSymbol(), '1');
    vehicle->SetAutomaticGearBox(false);
    EXPECT_FALSE(vehicle->HasAutomaticGearBox());
}

TEST_F(VehicleDriveTest, TheGearTableComesFromTheTemplate)
{
    // With fewer than four gears the record number and the template field no longer agree for
    // reverse, which is what this case brings out.
    vehicleTemplate->Gears_number = 3;
    vehicleTemplate->Forward_ratio = 0.25f;
    vehicleTemplate->Forward_wheel_radius = 0.4f;
    vehicleTemplate->Backward_wheel_radius = 0.2f;
    vehicleTemplate->Differential_ratio = 2.0f;
    vehicleTemplate->AutomaticGear_rpm_barrier = 3000;
    CVehicleDrive drive(*vehicleTemplate);

    // The table has six records: 0 is neutral, 1 to the gear count are forward, and the next one
    // is reverse. With three gears reverse is 4 and record 5 is left over.
    EXPECT_EQ(drive.gearCount, 3);
    EXPECT_EQ(drive.ReverseGear(), 4);
    EXPECT_EQ(drive.gears[0].ratio, 0.0f);
    EXPECT_EQ(drive.gears[3].ratio, 1.5f);
    EXPECT_EQ(drive.gears[4].ratio, 2.5f) << "with three gears reverse takes record 4, not Gear_4";
    EXPECT_EQ(drive.gears[5].ratio, 1.0f) << "the unused record keeps its start";
    // Reverse keeps the wide starting limits, a band that would hold nearly every speed. It must
    // therefore be chosen by the sign of the speed and never by searching the bands.
    EXPECT_EQ(drive.gears[4].speedAtMaxRpm, 12345.0f) << "reverse gets no speeds";
    EXPECT_EQ(drive.gears[4].downshiftSpeed, -12345.0f);

    // Wheel radius 0.75 x 0.2 + 0.25 x 0.4 = 0.25; 2 pi rpm / (2 x 60) / ratio.
    const float radius = 0.25f;
    // In numbers: 0.25 x 2 pi x 6000 is about 9425, divided by 120 and by ratio 2 gives about
    // 39.3. The same formula gives about 6.5 at 1000 rpm and 19.6 at the barrier of 3000.
    EXPECT_FLOAT_EQ(drive.gears[2].speedAtMaxRpm, radius * (2.0f * 6000.0f * kPi) / 120.0f / 2.0f);
    EXPECT_FLOAT_EQ(drive.gears[2].speedAtMinRpm, radius * (2.0f * 1000.0f * kPi) / 120.0f / 2.0f);
    EXPECT_FLOAT_EQ(drive.gears[2].downshiftSpeed, radius * (2.0f * 3000.0f * kPi) / (2.0f * 2.0f * 60.0f));
    EXPECT_EQ(drive.gears[1].downshiftSpeed, 0.0f) << "first gear leaves for neutral only at standstill";

    EXPECT_EQ(drive.shiftDownRpm, 1000);
    EXPECT_EQ(drive.shiftUpRpm, 5500);
    EXPECT_EQ(drive.fromNeutralRpm, 1050.0f);
    // The engine holds a pointer back to its drive, so the drive has to stay at its address for as
    // long as the engine is used.
    EXPECT_EQ(drive.engine.driveLink, &drive);
    EXPECT_EQ(drive.engine.rpmInertia, 5000);
    EXPECT_FLOAT_EQ(drive.engine.torque, 400.0f) << "at Min_RPM the curve gives Min_RPM_torque";

    // Negative speed picks reverse; otherwise the last of gears 1..N-1 whose band holds it
    // (the top gear is never picked); no band: the gear stays.
    const struct
    {
        float speed;
        int32_t gear;
    } picks[] = {{-1.0f, 4}, {0.5f, 1}, {drive.gears[2].downshiftSpeed, 2}, {1000.0f, 0}};
    for (const auto& p : picks)
    {
        // Starting from neutral shows whether a gear was really picked, since the row without a
        // band must leave 0 in place.
        if (p.speed >= 0.0f)
            drive.SetGear(0);
        drive.PickGearForSpeed(p.speed);
        EXPECT_EQ(drive.currentGear, p.gear) << "speed " << p.speed;
    }
}

TEST_F(VehicleDriveTest, TheEngineFollowsTheWantedRpmAtItsInertia)
{
    // The inertia is the largest change in rpm per second. At a step of 0.5 s that allows 500, so
    // the engine goes from 1000 to 1500 and then to 2000 on its way to 6000.
    vehicleTemplate->Engine_rpm_inertia = 1000;
    CVehicleDrive drive(*vehicleTemplate);
    CVehicleEngine& engine = drive.engine;

    globals.Time_Step = 0.5f;
    engine.Step(6000);
    EXPECT_EQ(engine.rpm, 1500);
    EXPECT_EQ(engine.lastRpmChange, 500);
    engine.Step(6000);
    EXPECT_EQ(engine.rpm, 2000);

    // 0.01 as a float lies just below 0.01: the product truncates to 9.
    globals.Time_Step = 0.01f;
    engine.Step(6000);
    EXPECT_EQ(engine.rpm, 2009);
    engine.Step(2000);
    EXPECT_EQ(engine.rpm, 2000) << "a change within one step's limit is taken whole";
    EXPECT_EQ(engine.lastRpmChange, -9);
    // The limit works downward as well: 9 less, however far below the wanted value lies.
    engine.Step(-50000);
    EXPECT_EQ(engine.rpm, 1991);

    globals.Time_Step = 100.0f;
    // This step would allow a change of 100000, so only the upper limit of the rpm range stops the
    // engine.
    engine.Step(99999);
    EXPECT_EQ(engine.rpm, 6000) << "clamped to Max_RPM";
    EXPECT_FLOAT_EQ(engine.torque, 400.0f);
    // The torque is stored, not worked out when read, so setting the rpm directly calls for an
    // update. The curve rises from 400 at 1000 to 500 at 4500 and falls back to 400 at 6000. Half
    // way up, 2750 gives 400 + 100 x 1750 / 3500 = 450.
    engine.rpm = 4500;
    engine.UpdateTorque();
    EXPECT_FLOAT_EQ(engine.torque, 500.0f);
    engine.rpm = 2750;
    engine.UpdateTorque();
    EXPECT_FLOAT_EQ(engine.torque, 450.0f);
}

TEST_F(VehicleDriveTest, TheAutomaticGearbox)
{
    CVehicleDrive drive(*vehicleTemplate);
    CVehicleEngine& engine = drive.engine;
    // A step that sums exactly, so the reaction times are passed on known steps.
    globals.Time_Step = 0.125f;
    // A speed far from standstill, which keeps the first-to-neutral rule out of the checks that
    // follow.
    const float fast = 1000.0f;

    // First gear at standstill goes to neutral even with full throttle.
    drive.SetGear(1);
    drive.AutomaticShift(engine, 1.0f, 0.0f);
    EXPECT_EQ(drive.GetGearSymbol(), 'N');

    // Off: nothing moves.
    drive.automatic = false;
    drive.SetGear(1);
    drive.AutomaticShift(engine, 1.0f, 0.0f);
    EXPECT_EQ(drive.GetGearSymbol(), '1');
    drive.automatic = true;

    // From neutral with throttle the engine needs only a quarter of the reaction time above
    // AutomaticGear_min_RPM_from_N (1050): 0.5 x 0.25 = 0.125 s, passed on the second step.
    drive.SetGear(0);
    engine.rpm = 1100;
    drive.AutomaticShift(engine, 1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), 'N');
    // The timer now equals the limit of 0.125 without passing it. The comparison is strict, so the
    // change waits for the next step.
    EXPECT_EQ(drive.upshiftTimer, 0.125f);
    drive.AutomaticShift(engine, 1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), '1');
    EXPECT_EQ(drive.upshiftTimer, 0.0f) << "a change resets both timers";

    // Above AutomaticGear_max_RPM for longer than the reaction time: one gear up.
    engine.rpm = 5600;
    // Four steps add up to exactly 0.5 s, which is not yet enough. The fifth makes it 0.625 and
    // shifts.
    for (int32_t i = 0; i < 4; ++i)
        drive.AutomaticShift(engine, 1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), '1') << "0.5 s is not more than the reaction time";
    drive.AutomaticShift(engine, 1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), '2');

    // Released throttle at low rpm: down again after the reaction time.
    engine.rpm = 900;
    // The fifth step passes the reaction time and shifts down. The timers restart with the change,
    // so the sixth step cannot drop a second gear.
    for (int32_t i = 0; i < 6; ++i)
        drive.AutomaticShift(engine, 0.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), '1');

    // Neutral goes to reverse on its own only with the throttle backward.
    drive.SetGear(0);
    engine.rpm = 900;
    // Ten steps are 1.25 s, well past the reaction time, so staying in neutral is due to the
    // throttle and not to a short wait.
    for (int32_t i = 0; i < 10; ++i)
        drive.AutomaticShift(engine, 0.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), 'N');
    for (int32_t i = 0; i < 6; ++i)
        drive.AutomaticShift(engine, -1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), 'R');

    // In reverse, backward throttle drives on; released below backward2N (2000) it goes to N.
    engine.rpm = 1500;
    // The engine is below 2000 the whole time, so only the backward throttle holds reverse here.
    // Once it is released, the low rpm counts and the timer runs.
    for (int32_t i = 0; i < 10; ++i)
        drive.AutomaticShift(engine, -1.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), 'R');
    for (int32_t i = 0; i < 6; ++i)
        drive.AutomaticShift(engine, 0.0f, fast);
    EXPECT_EQ(drive.GetGearSymbol(), 'N');
}

TEST_F(VehicleDriveTest, ChunksHoldTheGearTheFlagAndTheRpm)
{
    CVehicleDrive drive(*vehicleTemplate);
    drive.SetGear(3);
    drive.automatic = false;
    // The value is 4660. Its two low bytes differ, so a wrong byte order would show in the saved
    // data.
    drive.engine.rpm = 0x1234;
    std::vector<uint8_t> bytes = SaveDrive(drive);
    // Whole chunks: tag, 32-bit size, data, little-endian.
    const uint8_t golden[] = {'G', 'B', 'n', 'o', 4,   0,   0,   0,   3, 0, 0, 0, 'G',  'B',  'a', 'u', 1,
                              0,   0,   0,   0,   'E', 'R', 'P', 'M', 4, 0, 0, 0, 0x34, 0x12, 0,   0};
    // The sizes are unsigned: with a shorter stream the subtraction below would wrap around, so
    // the test has to stop here.
    ASSERT_GE(bytes.size(), sizeof(golden));
    // The three chunks take 12 + 9 + 12 = 33 bytes and must be the last ones, in this order. What
    // comes before them is not compared.
    const size_t at = bytes.size() - sizeof(golden);
    EXPECT_EQ(std::memcmp(bytes.data() + at, golden, sizeof(golden)), 0);

    CVehicleDrive loaded(*vehicleTemplate);
    LoadDrive(loaded, bytes);
    EXPECT_EQ(loaded.currentGear, 3);
    EXPECT_FALSE(loaded.automatic);
    EXPECT_EQ(loaded.engine.rpm, 0x1234) << "inside the rpm range the saved rpm is kept";
    // The torque is not in the chunks and is worked out again from the loaded rpm: 160 above the
    // peak, so 500 - 100 x 160 / 1500, about 489.3.
    EXPECT_FLOAT_EQ(loaded.engine.torque, 500.0f - 100.0f * (0x1234 - 4500) / 1500.0f);
    EXPECT_EQ(SaveDrive(loaded), bytes);

    // Above Max_RPM the rpm comes back by one step's change (5000 x 0.0625 = 312).
    globals.Time_Step = 0.0625f;
    // An rpm outside the range is neither refused nor clamped at once on loading; it moves toward
    // the range by one step's limit. 5000 x 0.0625 is 312.5, cut to 312, so 7000 becomes 6688.
    drive.engine.rpm = 7000;
    bytes = SaveDrive(drive);
    LoadDrive(loaded, bytes);
    EXPECT_EQ(loaded.engine.rpm, 6688);

    // Far below the curve: up by one step, the torque computed without overflowing.
    drive.engine.rpm = INT32_MIN + 1;
    bytes = SaveDrive(drive);
    LoadDrive(loaded, bytes);
    EXPECT_EQ(loaded.engine.rpm, INT32_MIN + 1 + 312);
    EXPECT_TRUE(std::isfinite(loaded.engine.torque));
}

TEST_F(VehicleDriveTest, DamagedChunksKeepTheDrive)
{
    struct Case
    {
        const char* name;
        int32_t gear;
        uint8_t automaticByte;
        const char* logged;
    };
    const Case cases[] = {
        {"gear past reverse", 6, 1, "saved gear 6 is outside 0..5"},
        {"negative gear", -1, 0, "saved gear -1 is outside 0..5"},
        {"flag not 0 or 1", 2, 7, "saved automatic flag 7 is not 0 or 1"},
    };
    for (const Case& c : cases)
    {
        CVehicleDrive source(*vehicleTemplate);
        // A valid stream is saved first and only the values are changed, so tags and sizes stay
        // correct and the load reaches the range checks.
        std::vector<uint8_t> bytes = SaveDrive(source);
        // Patch the saved values in place.
        for (size_t i = 0; i + 8 < bytes.size(); ++i)
        {
            // The value starts 8 bytes after the tag, behind the size. The loop limit covers one
            // byte there; the four bytes of the gear fit because further chunks follow it.
            if (std::memcmp(bytes.data() + i, "GBno", 4) == 0)
                std::memcpy(bytes.data() + i + 8, &c.gear, 4);
            if (std::memcmp(bytes.data() + i, "GBau", 4) == 0)
                bytes[i + 8] = c.automaticByte;
        }
        CVehicleDrive loaded(*vehicleTemplate);
        // First gear differs from the neutral that a new drive starts in, so a refused gear is
        // seen to leave the drive's own gear alone.
        loaded.SetGear(1);
        LoadDrive(loaded, bytes);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        EXPECT_EQ(ScriptConsole::Count(lines, c.logged), 1) << c.name;
        EXPECT_GE(loaded.currentGear, 0) << c.name;
        EXPECT_LE(loaded.currentGear, loaded.ReverseGear()) << c.name;
        // The gear and the flag are judged separately: the row with the bad flag still loads its
        // gear 2, while the two bad gears leave first gear. The digit is formed as an integer and
        // compared by its character code.
        EXPECT_EQ(loaded.GetGearSymbol(), c.gear >= 0 && c.gear <= 5 ? '0' + c.gear : '1') << c.name;
    }

    // A chunk of the wrong size is skipped with a line; the rest still loads.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // Two bytes where four are expected. Reading on regardless would run into the tag of the next
    // chunk.
    uint8_t shortGear[2] = {2, 0};
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "GBno", 2, shortGear);
    uint8_t flag = 0;
    gChunkSaver.Process(ChunkSaver::OP_WHOLE, "GBau", 1, &flag);
    ASSERT_TRUE(gChunkSaver.Close());
    CVehicleDrive loaded(*vehicleTemplate);
    LoadDrive(loaded, bytes);
    EXPECT_EQ(loaded.currentGear, 0);
    // A new drive starts with the automatic on, so false proves that the chunk after the skipped
    // one was read.
    EXPECT_FALSE(loaded.automatic);
    EXPECT_EQ(loaded.engine.rpm, 1000) << "a missing ERPM leaves the engine";
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "chunk GBno holds 2 bytes"), 1);
}

TEST_F(VehicleDriveTest, TemplatesOutsideTheTableAreRefused)
{
    struct Case
    {
        const char* name;
        int32_t gears;
        // The order is lowest rpm, rpm of the highest torque, highest rpm. They must rise
        // strictly, because each part of the torque curve divides by the distance between two of
        // them.
        int32_t rpm[3];
        const char* logged;
    };
    const Case cases[] = {
        {"five gears",
         5,
         {1000, 4500, 6000},
         "Vehicle template Jeep: Gears_number 5 is outside 1..4; no drive"},
        {"no gear", 0, {1000, 4500, 6000}, "Vehicle template Jeep: Gears_number 0 is outside 1..4; no drive"},
        {"flat first segment", 4, {1000, 1000, 6000}, "Vehicle template Jeep: rpm points 1000, 1000, 6000"},
        {"falling curve", 4, {1000, 7000, 6000}, "Vehicle template Jeep: rpm points 1000, 7000, 6000"},
    };
    for (const Case& c : cases)
    {
        // Every row sets all four fields, so nothing from the row before is left in the shared
        // template.
        vehicleTemplate->Gears_number = c.gears;
        vehicleTemplate->Min_RPM = c.rpm[0];
        vehicleTemplate->RPM_with_max_torque = c.rpm[1];
        vehicleTemplate->Max_RPM = c.rpm[2];
        CVehicleObject* vehicle = MakeVehicle();
        vehicle->CreateVehicleDrive();
        EXPECT_FALSE(vehicle->HasDrive()) << c.name;
        EXPECT_EQ(vehicle->GetGearSymbol(), 63) << c.name;
        // A change of gear on the refused vehicle must stay silent, since the count below allows
        // for the one line from the refusal only.
        vehicle->ChangeGear(1);
        const std::vector<ConsoleLine> lines = console.TakeLines();
        // The test must end here if there is no line, because the next checks read the first
        // element.
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << (lines.empty() ? "" : lines.back().text);
        EXPECT_EQ(lines[0].colour, COLOR_RED) << c.name;
        // Searching backward from position 0 can match only at the start, so this is a prefix test
        // and the rest of the line may vary.
        EXPECT_EQ(lines[0].text.rfind(c.logged, 0), 0u) << lines[0].text;
    }

    // No template at all: logged, no drive.
    CVehicleObject bare;
    std::snprintf(bare.Name, sizeof(bare.Name), "%s", "Bare");
    bare.CreateVehicleDrive();
    EXPECT_FALSE(bare.HasDrive());
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "Vehicle Bare: no vehicle template; no drive"), 1);
}
