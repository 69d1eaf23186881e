// What the vehicle drive chunk target and its seed writer share: a drive of four gears made
// from a vehicle template, whose save ("GBno", "GBau", "ERPM") an input holds.
#pragma once

#include "files/ChunkSaver.h"
#include "mesh/VehicleTemplate.h"
#include "movement/VehicleDrive.h"

#include <memory>

namespace fuzz
{
struct VehicleDriveScene
{
    VehicleDriveScene()
    {
        vehicleTemplate = std::make_unique<CVehicleTemplate>(1, "FuzzJeep", "(null)");
        vehicleTemplate->SetDefaults();
        vehicleTemplate->Gears_number = 4;
        vehicleTemplate->Gear_1 = 3.0f;
        vehicleTemplate->Gear_2 = 2.0f;
        vehicleTemplate->Gear_3 = 1.5f;
        vehicleTemplate->Gear_4 = 1.0f;
        drive = std::make_unique<CVehicleDrive>(*vehicleTemplate);
    }

    std::unique_ptr<CVehicleTemplate> vehicleTemplate;
    std::unique_ptr<CVehicleDrive> drive;
};

// Writes or reads (the chunk file's mode) the drive's chunks at the file's current level.
inline void SerializeVehicleDrive(const VehicleDriveScene& scene)
{
    scene.drive->Serialize();
}
} // namespace fuzz
