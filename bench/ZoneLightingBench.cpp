// Light choice through zones. BM_SelectLightsZones: SelectLights of a mesh object with 8
// lights and 3 fading scene parameter boxes that weight them (a new frame each call, so the
// fades advance every time; target: under 5 µs per call) beside BM_SelectLightsNoZones,
// which chooses among the same lights for an object without any zone holder.
#include "effects/LightObject.h"
#include "game/Game.h"
#include "mesh/MeshObject.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "world/AmbientZoneList.h"
#include "world/LightSelection.h"
#include "world/SceneParamsBoxObject.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace zonelightingbench
{
constexpr int32_t kLights = 8;
constexpr int32_t kZones = 3;

// Swaps the global object manager, scene lighting and frame clock for its own set-up and puts them
// back in the destructor, so the benchmarks that run later in the same process start from the
// state they would have had. Copying is deleted because two copies would restore the same globals
// twice.
class ZoneScene
{
public:
    explicit ZoneScene(bool zones)
    {
        m_savedManager = gObjectManager;
        m_savedLighting = gSceneLighting;
        m_savedFrame = gFrameClock.CurrentFrame;
        m_savedTime = gFrameClock.CurrentFrameTime;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        gObjectManager = manager.get();
        object = new CMeshObject();
        manager->GetScene()->AddChild(object);
        CLightObject* lights[kLights] = {};
        for (int32_t i = 0; i < kLights; ++i)
        {
            lights[i] = new CLightObject();
            manager->GetScene()->AddChild(lights[i]);
            // The modes cycle 0, 1, 2, 0, 1, 2, 0, 1 and the strengths climb from 0.5 to 0.85, so
            // no two lights are equally strong.
            lights[i]->Dynamic_light_mode = i % 3;
            const float strength = 0.5f + 0.05f * static_cast<float>(i);
            lights[i]->GetLightSource().position[3] = 0.0f;
            lights[i]->GetLightSource().SetColor(strength, strength, strength, 1.0f);
            lights[i]->GetLightSource().flags = LIGHT_ON | LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS;
            lights[i]->Dynamic_light = 1;
            lights[i]->RegisterLight();
        }
        if (!zones)
            return;
        // Time is put at zero before any box is entered. Run's first call uses 0.002, so the clock
        // only moves forward from here.
        gFrameClock.CurrentFrameTime = CGameTime(0.0);
        CObjectSetManager& sets = *manager->objectSetManager;
        for (int32_t z = 0; z < kZones; ++z)
        {
            auto* box = new CSceneParamsBoxObject();
            manager->GetScene()->AddChild(box);
            // Far longer than a run covers: the clock gains 0.001 per call, so in the clock's own
            // units a fade would need a billion calls to finish.
            box->Dynamic_attack_time = 1.0e6f;
            float* ambient = box->SceneParams.No_lightmap_ambient_color;
            ambient[0] = 0.1f * static_cast<float>(z);
            ambient[1] = 0.2f;
            ambient[2] = 0.3f;
            // The box weights the lights of its object set.
            CObjectSet* set = sets.CreateSet("Zone");
            sets.AddObjectToSet(set, box, true);
            // Box 0 takes lights 0, 2, 4, 6, box 1 takes 1, 3, 5, 7 and box 2 takes 2, 4, 6, so
            // lights 2, 4 and 6 sit under two boxes. The set has to be filled before the box
            // collects from it.
            for (int32_t i = z; i < kLights; i += 2)
                sets.AddObjectToSet(set, lights[i], true);
            box->CollectBoxLights();
            CAmbientZoneList::EnterZoneBox(object, box);
        }
    }
    ~ZoneScene()
    {
        // The manager goes first, while gObjectManager still points at it; the saved pointer
        // returns only after the scene's teardown has finished.
        manager.reset();
        gObjectManager = m_savedManager;
        gSceneLighting = m_savedLighting;
        gFrameClock.CurrentFrame = m_savedFrame;
        gFrameClock.CurrentFrameTime = m_savedTime;
    }
    ZoneScene(const ZoneScene&) = delete;
    ZoneScene& operator=(const ZoneScene&) = delete;

    void Run(benchmark::State& state)
    {
        int32_t frame = 1;
        for (auto _ : state)
        {
            // The frame number and the time change together before each call. The first pass uses
            // frame 2.
            gFrameClock.CurrentFrame = ++frame;
            gFrameClock.CurrentFrameTime = CGameTime(0.001 * frame);
            object->SelectLights(CVector3(0.0f, 0.0f, 0.0f));
            benchmark::DoNotOptimize(gCurrentLightSet.count);
        }
        state.counters["lights"] = gCurrentLightSet.count;
    }

    std::unique_ptr<CObjectManager> manager;
    CMeshObject* object = nullptr;

private:
    CObjectManager* m_savedManager = nullptr;
    SceneLighting m_savedLighting;
    int32_t m_savedFrame = 0;
    CGameTime m_savedTime;
};

void BM_SelectLightsZones(benchmark::State& state)
{
    ZoneScene scene(true);
    scene.Run(state);
}
BENCHMARK(BM_SelectLightsZones);

void BM_SelectLightsNoZones(benchmark::State& state)
{
    ZoneScene scene(false);
    scene.Run(state);
}
BENCHMARK(BM_SelectLightsNoZones);
} // namespace zonelightingbench
