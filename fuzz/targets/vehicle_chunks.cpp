// The savegame chunks of the vehicle classes and their AI controls: the input is a chunk
// file whose sections (fuzz/VehicleChunksFuzz.h) each reader reads as a savegame load does.
// What was accepted is written out and read into fresh objects, which must write the same
// bytes again; then the vehicles take a few steps (the car's shadow and no-physics step, the
// wheel spin) and are saved once more.
#include "core/GlobalTimer.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/VehicleChunksFuzz.h"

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
    std::fprintf(stderr, "vehicle_chunks: %s\n", what);
    std::abort();
}

bool Load(const fuzz::VehicleChunkScene& scene, std::vector<uint8_t>& bytes)
{
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes))
        return false;
    fuzz::SerializeVehicleSections(scene);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    return true;
}

std::vector<uint8_t> Save(const fuzz::VehicleChunkScene& scene)
{
    std::vector<uint8_t> bytes;
    if (!gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
        Fail("a chunk file in memory cannot be written");
    fuzz::SerializeVehicleSections(scene);
    if (!gChunkSaver.Close())
        Fail("a chunk file in memory was not finished");
    return bytes;
}

void Exercise(const fuzz::VehicleChunkScene& scene)
{
    scene.car->PhysicsUpdateCallback();
    CVehicleAIControl* carControl = scene.car->CreateAIControl();
    carControl->destination = scene.control->destination;
    carControl->speed = scene.control->speed;
    carControl->SetMode(scene.control->GetMode());
    carControl->StepNoPhysics(0.1f);
    carControl->partialSpeed = scene.control->partialSpeed;
    scene.car->UpdateWheelSpin();
    if (scene.motorcycle->weldJoints.GetCount() != 0)
        Fail("a loaded weld-joint count filled the joint list");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    const int savedPause = gGlobalTimer.GetPauseState();
    gGlobalTimer.SetPauseState(1);
    {
        fuzz::VehicleChunkScene scene;
        if (Load(scene, input))
        {
            std::vector<uint8_t> saved = Save(scene);
            fuzz::VehicleChunkScene again;
            if (!Load(again, saved))
                Fail("a written chunk file cannot be read");
            if (Save(again) != saved)
                Fail("what a load accepted does not write the same bytes after a second load");
            Exercise(again);
            (void)Save(again);
        }
    }
    gGlobalTimer.SetPauseState(savedPause);
    return 0;
}
