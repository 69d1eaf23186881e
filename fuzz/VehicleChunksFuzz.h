// What the vehicle chunk target and its seed writer share: a car, a motorcycle (a vehicle
// with a driver) and the AI controls of a vehicle and a helicopter, and an input's sections,
// one per reader ("car_", "moto", "aict", "heli"), each a chunk holding what that reader's
// serialize routine writes.
#pragma once

#include "files/ChunkSaver.h"
#include "movement/VehicleAIControl.h"
#include "movement/VehicleKinds.h"

#include <memory>

namespace fuzz
{
struct VehicleChunkScene
{
    VehicleChunkScene()
    {
        car = std::make_unique<CCarObject>();
        motorcycle = std::make_unique<CMotorcycleObject>();
        helicopter = std::make_unique<CHelicopterObject>();
        control = std::make_unique<CVehicleAIControl>(car.get());
        helicopterControl = std::make_unique<CHelicopterAIControl>(helicopter.get());
    }

    std::unique_ptr<CCarObject> car;
    std::unique_ptr<CMotorcycleObject> motorcycle;
    std::unique_ptr<CHelicopterObject> helicopter;
    std::unique_ptr<CVehicleAIControl> control;
    std::unique_ptr<CHelicopterAIControl> helicopterControl;
};

// Writes or reads (the chunk file's mode) every section at the file's current level; a
// section missing from the input still runs its reader, as an older savegame would.
inline void SerializeVehicleSections(const VehicleChunkScene& scene)
{
    const int32_t phase = gChunkSaver.GetMode() == ChunkSaver::MODE_READ ? 1 : 0;
    gChunkSaver.BeginChunk("car_");
    scene.car->Serialize(phase);
    gChunkSaver.EndChunk("car_");
    gChunkSaver.BeginChunk("moto");
    scene.motorcycle->Serialize(phase);
    gChunkSaver.EndChunk("moto");
    gChunkSaver.BeginChunk("aict");
    scene.control->Serialize();
    gChunkSaver.EndChunk("aict");
    gChunkSaver.BeginChunk("heli");
    scene.helicopterControl->Serialize();
    gChunkSaver.EndChunk("heli");
}
} // namespace fuzz
