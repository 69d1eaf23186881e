// Cutscenes at work:
// - BM_CutsceneUpdate: a 2,000-action cutscene stepped at 60 frames per second with about
//   20 actions active (target: under 10 µs a frame, counter us_per_frame, and no heap
//   allocation a frame, counter allocs_per_frame);
// - BM_EvaluateBezierKeys: the camera between two Bezier keys with speed control (target:
//   under 2 µs a call, and at most 20x BM_EvaluateBezierKeysPlain, the same keys without
//   speed control, in the same run);
// - BM_ReadCutscene: a 2,000-action file read from memory (target: at least half the
//   bytes per second of BM_ReadCutsceneChunkWalk, every chunk of the same tree read in
//   file order by the bare chunk reader, with no action made);
// - BM_GlobalsRoundTrip: every variable of the "Globals" group written and read back
//   (target: under 1 ms).
#include "AllocationCounter.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionCameraCtrl.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "files/InputFile.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace cutscenebench
{
constexpr int32_t kActions = 2000;
// One action begins every 50 ms and lasts a second: about 20 are active at any time.
constexpr float kActionSpacing = 0.05f;
constexpr float kActionLength = 1.0f;
constexpr float kFrame = 1.0f / 60.0f;

// An action whose steps only count.
class CountingAction : public CCutsceneAction
{
public:
    CountingAction(CCutscene* cutscene, float start) : CCutsceneAction(cutscene)
    {
        StartTime = start;
        Length = kActionLength;
        Ready = 1;
    }
    const char* GetTypeName() const override { return "Lua script"; }
    void Begin(bool) override { ++steps; }
    void Update(float) override { ++steps; }
    void Finish() override { ++steps; }
    static inline int64_t steps = 0;
};

void BM_CutsceneUpdate(benchmark::State& state)
{
    CCutscene cutscene(true);
    for (int32_t i = 0; i < kActions; ++i)
        cutscene.AddAction(std::make_unique<CountingAction>(&cutscene, float(i) * kActionSpacing));
    const float end = float(kActions) * kActionSpacing;
    float time = 0.0f;
    cutscene.Update(time, nullptr, false, false);
    const uint64_t allocationsBefore = benchsupport::AllocationCount();
    for (auto _ : state)
    {
        time += kFrame;
        if (time > end)
            time = 0.0f;
        cutscene.Update(time, nullptr, time > 0.0f, false);
    }
    const double frames = double(state.iterations());
    state.counters["allocs_per_frame"] = double(benchsupport::AllocationCount() - allocationsBefore) / frames;
    state.counters["us_per_frame"] =
        benchmark::Counter(frames * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(CountingAction::steps);
}
BENCHMARK(BM_CutsceneUpdate);

void EvaluateKeys(benchmark::State& state, bool speedControl)
{
    CCutscene cutscene(true);
    for (int32_t i = 0; i < 2; ++i)
    {
        auto key = std::make_unique<CCutsceneActionCameraCtrl>(&cutscene);
        key->StartTime = float(i) * 2.0f;
        key->Interpolation = CCutsceneActionCameraCtrl::kBezier;
        key->Speed_control = speedControl ? 1 : 0;
        key->Frame.eye = CVector3(float(i) * 100.0f, 20.0f, 0.0f);
        key->Frame.target = CVector3(0.0f, 0.0f, 100.0f + float(i) * 50.0f);
        key->PositionHandleBefore = key->Frame.eye + CVector3(-30.0f, 15.0f, 0.0f);
        key->PositionHandleAfter = key->Frame.eye + CVector3(30.0f, -15.0f, 10.0f);
        key->TargetHandleBefore = key->Frame.target + CVector3(-20.0f, 0.0f, 5.0f);
        key->TargetHandleAfter = key->Frame.target + CVector3(20.0f, 0.0f, -5.0f);
        const float speeds[4] = {10.0f, 40.0f, 60.0f, 20.0f};
        for (int32_t k = 0; k < 4; ++k)
            key->PositionSpeedCurve[k].Value = key->TargetSpeedCurve[k].Value = speeds[k];
        key->UpdateSpeedIntegrals();
        cutscene.AddAction(std::move(key));
    }
    const auto& a = static_cast<const CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[0]);
    const auto& b = static_cast<const CCutsceneActionCameraCtrl&>(*cutscene.GetActions()[1]);
    CameraFrame frame;
    int64_t call = 0;
    for (auto _ : state)
    {
        const float time = float(call++ % 199) * 0.01f;
        CCutsceneActionCameraCtrl::EvaluateCameraKeys(&a, time, &b, frame);
        benchmark::DoNotOptimize(frame);
    }
    state.counters["ns_per_call"] = benchmark::Counter(
        double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EvaluateBezierKeys(benchmark::State& state)
{
    EvaluateKeys(state, true);
}
BENCHMARK(BM_EvaluateBezierKeys);

void BM_EvaluateBezierKeysPlain(benchmark::State& state)
{
    EvaluateKeys(state, false);
}
BENCHMARK(BM_EvaluateBezierKeysPlain);

// A file of 2,000 camera keys and track switches, as the writer makes it.
std::vector<uint8_t> CutsceneFile()
{
    CCutscene cutscene(true);
    cutscene.SetCameraTrackCount(2);
    for (int32_t i = 0; i < kActions; ++i)
    {
        std::unique_ptr<CCutsceneAction> action(
            CreateCutsceneAction(i % 10 == 9 ? "CameraFrame" : "CameraCtrl", &cutscene));
        action->StartTime = float(i) * kActionSpacing;
        action->Track = i % 2;
        cutscene.AddAction(std::move(action));
    }
    std::vector<uint8_t> bytes;
    ChunkSaver saver;
    if (saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes))
    {
        cutscene.SerializeFile(saver, false);
        saver.Close();
    }
    return bytes;
}

void BM_ReadCutscene(benchmark::State& state)
{
    std::vector<uint8_t> bytes = CutsceneFile();
    for (auto _ : state)
    {
        CCutscene cutscene(true);
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        benchmark::DoNotOptimize(cutscene.SerializeFile(saver, false));
        saver.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadCutscene);

bool IsNested(const uint8_t* tag)
{
    return std::memcmp(tag, "main", 4) == 0 || std::memcmp(tag, "AcDt", 4) == 0 ||
           (tag[0] == 'E' && tag[1] == 'P' && tag[2] >= '0' && tag[2] <= '9');
}

// Reads every chunk of a tree with the bare chunk reader, in file order: the nested ones
// entered and left, the others read whole into a scratch buffer. The tags come from the
// headers, so nothing but the chunk reader's own work is done per chunk.
int64_t ReadTree(ChunkSaver& saver, const uint8_t* data, size_t size, std::vector<uint8_t>& scratch)
{
    int64_t chunks = 0;
    size_t at = 0;
    while (at + 8 <= size)
    {
        int32_t length = 0;
        std::memcpy(&length, data + at + 4, 4);
        if (length < 0 || size_t(length) > size - at - 8)
            break;
        char tag[5] = {};
        std::memcpy(tag, data + at, 4);
        ++chunks;
        if (IsNested(data + at))
        {
            saver.BeginChunk(tag);
            chunks += ReadTree(saver, data + at + 8, size_t(length), scratch);
            saver.EndChunk(tag);
        }
        else
        {
            if (scratch.size() < size_t(length))
                scratch.resize(size_t(length));
            saver.Process(ChunkSaver::OP_WHOLE, tag, length, scratch.data());
        }
        at += 8 + size_t(length);
    }
    return chunks;
}

void BM_ReadCutsceneChunkWalk(benchmark::State& state)
{
    std::vector<uint8_t> bytes = CutsceneFile();
    const std::vector<uint8_t> tree = bytes;
    std::vector<uint8_t> scratch(64);
    for (auto _ : state)
    {
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        benchmark::DoNotOptimize(ReadTree(saver, tree.data(), tree.size(), scratch));
        saver.Close();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadCutsceneChunkWalk);

void BM_GlobalsRoundTrip(benchmark::State& state)
{
    BuildPropertySchemas();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("globals-bench-" + std::to_string(::getpid()) + ".txt");
    CGlobalFeel written;
    CGlobalFeel read;
    for (auto _ : state)
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr)
        {
            state.SkipWithError("the temporary file cannot be written");
            break;
        }
        written.GetPropertyList()->WriteVariablesToStream(&written, out);
        std::fputs("end-variables\n", out);
        std::fclose(out);
        CInputFile in;
        if (!in.Open(path.c_str(), false))
        {
            state.SkipWithError("the temporary file cannot be read");
            break;
        }
        benchmark::DoNotOptimize(read.GetPropertyList()->ReadVariables(&read, in));
    }
    std::filesystem::remove(path);
    state.counters["us_per_round_trip"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GlobalsRoundTrip);
} // namespace cutscenebench
