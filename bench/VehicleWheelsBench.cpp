// The vehicles' procedural animation of a frame. BM_WheelSpin: 50 motorcycles in AI mode 2,
// each spinning its two wheel axes (four wheel nodes) and handing its driver's two bone
// transforms over (target: under 50 µs a frame), against the same six bone overrides set
// directly on the same objects (BM_WheelSpinBareOverrides, same run).
#include "characters/BaseCharacterObject.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/VehicleTemplate.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/MeshNode.h"
#include "movement/VehicleKinds.h"
#include "scene/FrameClock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace vehiclewheelsbench
{
constexpr int32_t kVehicles = 50;

void SetNamedNodes(CMeshGeometry& geometry, const std::vector<const char*>& names)
{
    const int32_t count = static_cast<int32_t>(names.size());
    auto nodes = std::make_unique<CMeshNode[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        nodes[i].SetName(names[size_t(i)]);
        nodes[i].nodeIndex = uint8_t(i);
        nodes[i].parentIndex = i == 0 ? CMeshNode::kNoParent : 0;
        nodes[i].childCount = i == 0 ? uint8_t(count - 1) : 0;
        nodes[i].restPose.tx = float(i);
    }
    geometry.SetNodes(count, std::move(nodes));
}

// Fifty motorcycles with two wheel axes, in AI mode 2 at a speed, each with a driver whose
// callback turns two bones; the frame lasts 1/60 s.
class WheelFleet
{
public:
    WheelFleet()
    {
        m_savedFrameSeconds = gFrameClock.CurrentFrameElapsedTime;
        gFrameClock.CurrentFrameElapsedTime = 1.0f / 60.0f;
        m_vehicleTemplate.SetDefaults();
        m_vehicleTemplate.Forward_wheel_radius = 0.4f;
        m_vehicleTemplate.Backward_wheel_radius = 0.5f;
        SetNamedNodes(*m_vehicleTemplate.GetMeshData(),
                      {"Root", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"});
        m_driverTemplate.SetDefaults();
        SetNamedNodes(*m_driverTemplate.GetMeshData(), {"Root", "Spine", "Head"});
        for (int32_t i = 0; i < kVehicles; ++i)
        {
            auto vehicle = std::make_unique<CMotorcycleObject>();
            vehicle->objectTemplate = &m_vehicleTemplate;
            vehicle->SetupTemplateAxisProceduralAnimations(0, "wheel_fl", "wheel_fr");
            vehicle->SetupTemplateAxisProceduralAnimations(1, "wheel_rl", "wheel_rr");
            CVehicleAIControl* control = vehicle->CreateAIControl();
            control->SetMode(VEHICLE_AI_MODE_PARTIAL_PHYSICS);
            control->partialSpeed = 12.0f;
            auto driver = std::make_unique<CBaseCharacterObject>();
            driver->objectTemplate = &m_driverTemplate;
            vehicle->SetDriver(driver.get());
            vehicle->SetupDriverProceduralAnimation("Spine", CVector3(10.0f, 0.0f, 0.0f));
            vehicle->SetupDriverProceduralAnimation("Head", CVector3(0.0f, 20.0f, 0.0f));
            vehicles.push_back(std::move(vehicle));
            drivers.push_back(std::move(driver));
        }
        // The mixers and their override entries exist from the first frame on.
        Frame();
    }
    ~WheelFleet()
    {
        for (auto& vehicle : vehicles)
            vehicle->objectTemplate = nullptr;
        for (auto& driver : drivers)
            driver->objectTemplate = nullptr;
        vehicles.clear();
        drivers.clear();
        gFrameClock.CurrentFrameElapsedTime = m_savedFrameSeconds;
    }
    WheelFleet(const WheelFleet&) = delete;
    WheelFleet& operator=(const WheelFleet&) = delete;

    // What a frame asks of each vehicle and its driver before their animations.
    void Frame()
    {
        for (size_t i = 0; i < vehicles.size(); ++i)
        {
            vehicles[i]->UpdateWheelSpin();
            drivers[i]->RenderHook->OnRender(drivers[i].get());
        }
    }

    // The same six overrides set directly.
    void BareOverrides(float angle)
    {
        const CVector3 t(0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < vehicles.size(); ++i)
        {
            for (int32_t node = 1; node <= 4; ++node)
                vehicles[i]->SetBoneOverride(node, t, angle, 0.0f, 0.0f);
            drivers[i]->SetBoneOverride(1, t, 10.0f, 0.0f, 0.0f);
            drivers[i]->SetBoneOverride(2, t, 0.0f, 20.0f, 0.0f);
        }
    }

    std::vector<std::unique_ptr<CMotorcycleObject>> vehicles;
    std::vector<std::unique_ptr<CBaseCharacterObject>> drivers;

private:
    CAnimationManager m_names;
    CVehicleTemplate m_vehicleTemplate{1, "wheelbench", nullptr};
    CBaseCharacterTemplate m_driverTemplate{2, "driverbench", nullptr};
    float m_savedFrameSeconds = 0.0f;
};

void BM_WheelSpin(benchmark::State& state)
{
    WheelFleet fleet;
    for (auto _ : state)
        fleet.Frame();
    benchmark::DoNotOptimize(fleet.vehicles.front()->frontWheelAngle);
    state.counters["vehicles"] = kVehicles;
}
BENCHMARK(BM_WheelSpin)->Unit(benchmark::kMicrosecond);

void BM_WheelSpinBareOverrides(benchmark::State& state)
{
    WheelFleet fleet;
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 1.0f;
        fleet.BareOverrides(angle);
    }
    state.counters["vehicles"] = kVehicles;
}
BENCHMARK(BM_WheelSpinBareOverrides)->Unit(benchmark::kMicrosecond);
} // namespace vehiclewheelsbench
