// Dialogs at work:
// - BM_DialogPrune: the dialog manager's per-frame step with 50 running dialogs, each a
//   cutscene of 10 actions that all play, on a game clock moving 1/60 s a frame (target:
//   under 50 µs a frame, counter us_per_frame);
// - BM_DialogPruneBaseline: the same 50 cutscenes stepped from the same clock directly,
//   without the manager (the floor of BM_DialogPrune).
#include "StillGameClock.h"
#include "cutscene/Cutscene.h"
#include "cutscene/DialogManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dialogbench
{
constexpr int32_t kDialogs = 50;
constexpr int32_t kActionsPerDialog = 10;
constexpr double kFrame = 1.0 / 60.0;
// Longer than any run: every dialog plays, and every action stays active.
constexpr float kLength = 1.0e6f;

// An action whose steps only count.
class CountingAction : public CCutsceneAction
{
public:
    explicit CountingAction(CCutscene* cutscene) : CCutsceneAction(cutscene)
    {
        Length = kLength;
        Ready = 1;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTION | CUTSCENE_KIND_USER_INTERFACE; }
    void Begin(bool) override { ++steps; }
    void Update(float) override { ++steps; }
    void Finish() override { ++steps; }
    static inline int64_t steps = 0;
};

std::string FillCutscene(CCutscene& cutscene, const char*)
{
    cutscene.EndTime = kLength;
    for (int32_t i = 0; i < kActionsPerDialog; ++i)
        cutscene.AddAction(std::make_unique<CountingAction>(&cutscene));
    return {};
}

// A still game clock moved by hand, and the cutscene reader that fills each cutscene;
// both put back at the end.
class ClockAndReader
{
public:
    ClockAndReader() : m_savedReader(CCutscene::SetReader(&FillCutscene)) { m_clock.SetNow(0.0); }
    ~ClockAndReader() { CCutscene::SetReader(m_savedReader); }
    ClockAndReader(const ClockAndReader&) = delete;
    ClockAndReader& operator=(const ClockAndReader&) = delete;

    void Advance()
    {
        m_now += kFrame;
        m_clock.SetNow(m_now);
    }

private:
    benchsupport::StillGameClock m_clock;
    double m_now = 0.0;
    CCutscene::Reader m_savedReader;
};

void ReportFrames(benchmark::State& state)
{
    state.counters["us_per_frame"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(CountingAction::steps);
}

void BM_DialogPrune(benchmark::State& state)
{
    ClockAndReader clock;
    // User-interface dialogs: they need no actors in a scene.
    for (int32_t i = 0; i < kDialogs; ++i)
    {
        if (gDialogManager.AddDialog("talk", nullptr, nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY) < 0.0f)
        {
            state.SkipWithError("a dialog did not begin");
            gDialogManager.Clear();
            return;
        }
    }
    for (auto _ : state)
    {
        clock.Advance();
        gDialogManager.Prune();
    }
    if (gDialogManager.GetActiveDialogCount() != kDialogs)
        state.SkipWithError("a dialog ended during the run");
    gDialogManager.Clear();
    ReportFrames(state);
}
BENCHMARK(BM_DialogPrune);

void BM_DialogPruneBaseline(benchmark::State& state)
{
    ClockAndReader clock;
    std::vector<std::unique_ptr<CCutscene>> cutscenes;
    for (int32_t i = 0; i < kDialogs; ++i)
    {
        auto cutscene = std::make_unique<CCutscene>(true);
        cutscene->PlayMask = CUTSCENE_KIND_USER_INTERFACE;
        FillCutscene(*cutscene, nullptr);
        cutscene->Start(nullptr);
        cutscenes.push_back(std::move(cutscene));
    }
    for (auto _ : state)
    {
        clock.Advance();
        for (const std::unique_ptr<CCutscene>& cutscene : cutscenes)
            benchmark::DoNotOptimize(cutscene->UpdateFromClock(nullptr));
    }
    ReportFrames(state);
}
BENCHMARK(BM_DialogPruneBaseline);
} // namespace dialogbench
