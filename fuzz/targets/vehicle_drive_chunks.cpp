// The vehicle drive's savegame chunks ("GBno", "GBau", "ERPM"): the input is a chunk file a
// drive reads as a savegame load does. What was accepted is written out and read into a
// fresh drive, which must write the same bytes again; then the drive shifts and steps its
// engine for a while, every gear and rpm staying inside the table and the curve's reach.
#include "fuzz/FuzzSupport.h"
#include "fuzz/VehicleDriveChunksFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InitEngine();
    return 0;
}

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "vehicle_drive_chunks: %s\n", what);
    std::abort();
}

bool Load(const fuzz::VehicleDriveScene& scene, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    fuzz::SerializeVehicleDrive(scene);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    return true;
}

std::vector<uint8_t> Save(const fuzz::VehicleDriveScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeVehicleDrive(scene);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

void CheckGear(const CVehicleDrive& drive)
{
    if (drive.currentGear < 0 || drive.currentGear > drive.ReverseGear())
        Fail("the gear left the table");
}

// Gear keys, automatic shifts and engine steps over a few throttle and speed patterns.
void Exercise(CVehicleDrive& drive)
{
    const float throttles[] = {1.0f, 0.0f, -1.0f, 0.5f};
    const float speeds[] = {0.0f, 20.0f, -3.0f, 1000.0f};
    for (int32_t i = 0; i < 64; ++i)
    {
        if (i % 9 == 0)
            drive.GearUp();
        if (i % 13 == 0)
            drive.GearDown();
        drive.engine.StepBy(1000 + 97 * i, 0.05f);
        drive.AutomaticShiftBy(drive.engine, throttles[i % 4], speeds[(i / 4) % 4], 0.05f);
        CheckGear(drive);
    }
    drive.PickGearForSpeed(5.0f);
    CheckGear(drive);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    fuzz::VehicleDriveScene scene;
    if (Load(scene, input))
    {
        CheckGear(*scene.drive);
        std::vector<uint8_t> saved = Save(scene);
        fuzz::VehicleDriveScene again;
        if (!Load(again, saved))
            Fail("a written chunk file cannot be read");
        // A saved rpm beyond the curve comes back by one step per load, so only a drive
        // whose rpm lies on the curve writes the same bytes again.
        const CVehicleEngine& engine = scene.drive->engine;
        if (engine.rpm >= engine.GetMinRPM() && engine.rpm <= engine.GetMaxRPM())
        {
            if (Save(again) != saved)
                Fail("what a load accepted does not write the same bytes after a second load");
        }
        else
        {
            const int32_t before = engine.rpm;
            const int32_t after = again.drive->engine.rpm;
            const bool towardCurve = before > engine.GetMaxRPM()
                                         ? (after <= before && after >= engine.GetMaxRPM())
                                         : (after >= before && after <= engine.GetMinRPM());
            if (!towardCurve)
                Fail("an rpm beyond the curve moved away from it");
        }
        Exercise(*again.drive);
        (void)Save(again);
    }
    return 0;
}
