// One noise heard by 500 characters standing inside its radius, no script running.
// Target: under 20 microseconds per noise.
#include "characters/BaseCharacterObject.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace objectnoisebench
{
class Listener : public CBaseCharacterObject
{
public:
    void HearNoise(int32_t, const CVector3&, float, float weight, CBaseObject*, bool) override
    {
        total += weight;
        ++heard;
    }
    float total = 0.0f;
    int64_t heard = 0;
};

constexpr int kCharacters = 500;
constexpr float kRadius = 100.0f;

void BM_GenerateNoise(benchmark::State& state)
{
    CObjectManager* saved = gObjectManager;
    auto manager = std::make_unique<CObjectManager>();
    gObjectManager = manager.get();
    {
        CBaseObject source;
        source.SetPosition(1000.0f, 0.0f, 1000.0f);
        std::vector<std::unique_ptr<Listener>> listeners;
        uint32_t seed = 1;
        for (int i = 0; i < kCharacters; ++i)
        {
            auto listener = std::make_unique<Listener>();
            // Spread over the inner part of the radius so that every one hears it.
            seed = seed * 214013u + 2531011u;
            const float dx = static_cast<float>((seed >> 16) & 0x7F) * 0.5f - 32.0f;
            seed = seed * 214013u + 2531011u;
            const float dz = static_cast<float>((seed >> 16) & 0x7F) * 0.5f - 32.0f;
            listener->SetPosition(1000.0f + dx, 0.0f, 1000.0f + dz);
            AddToCharactersList(*manager, listener.get());
            listeners.push_back(std::move(listener));
        }
        const CVector3 point(1000.0f, 0.0f, 1000.0f);
        for (auto _ : state)
            source.GenerateNoise(0, point, kRadius, false);
        // Listeners that heard every noise: all of them, when none was missed.
        int32_t heardAll = 0;
        for (const auto& listener : listeners)
            heardAll += listener->heard == static_cast<int64_t>(state.iterations()) ? 1 : 0;
        state.counters["heard"] = static_cast<double>(heardAll);
        if (heardAll != kCharacters)
            state.SkipWithError("a listener missed a noise");
        listeners.clear();
    }
    manager.reset();
    gObjectManager = saved;
}
BENCHMARK(BM_GenerateNoise)->Unit(benchmark::kMicrosecond);
} // namespace objectnoisebench
