// A cutscene actor walking its path:
// - BM_PlaceOnPath: a move action's frame on a 100-key Bezier path: the distance of the
//   moment, the point there and a fifteenth of a second ahead, the limited turn and the
//   actor placed (target: under 1 µs a frame, counter ns_per_frame);
// - BM_PlaceOnPathPlain: the same two points found on the same keys by a bare walk over
//   precomputed segment lengths and written into plain floats, with no actor: the floor
//   of the path arithmetic the action does per frame.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionMove.h"
#include "mesh/MeshObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace cutscenemovebench
{
constexpr int32_t kKeys = 100;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kLength = 60.0f;

// A winding Bezier path of kKeys keys through the action's own control-point rule.
void LayPath(CCutsceneActionMove& move)
{
    move.Keys.assign(size_t(kKeys), MoveKey{});
    for (int32_t i = 0; i < kKeys; ++i)
    {
        const float along = float(i) * 10.0f;
        move.Keys[size_t(i)].KeyPosition = CVector3(along, 0.0f, 8.0f * std::sin(along * 0.05f));
        move.Keys[size_t(i)].Interpolation = MoveKey::kBezier;
    }
    move.RecomputeControlPoints(0, 0);
    move.TotalLength = move.ComputeSegmentLengths();
}

void PerFrameCounter(benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter(
        double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlaceOnPath(benchmark::State& state)
{
    CCutscene cutscene(true);
    CCutsceneActionMove move(&cutscene);
    LayPath(move);
    move.Move = CCutsceneActionMove::kCustom;
    move.Length = kLength;
    move.Velocity = move.TotalLength / kLength;
    move.Turn_Speed = 180.0f;
    CMeshObject actor;
    move.ActorCache.Attach(&actor);
    float time = 0.0f;
    cutscene.CurrentTime = 0.0f;
    for (auto _ : state)
    {
        time += kFrame;
        if (time > kLength)
            time = 0.0f;
        move.Update(time);
        cutscene.CurrentTime = time;
    }
    move.ActorCache.Detach();
    CVector3 position;
    actor.GetPositionCopy(position);
    benchmark::DoNotOptimize(position);
    PerFrameCounter(state);
}
BENCHMARK(BM_PlaceOnPath);

// The point `distance` along the keys: the segment found by a walk over the lengths, the
// parameter by the share of its length, the cubic evaluated.
CVector3 PlainPoint(const std::vector<MoveKey>& keys, float distance)
{
    float before = 0.0f;
    size_t segment = keys.size() - 1;
    for (size_t i = 1; i < keys.size(); ++i)
    {
        if (before + keys[i].SegmentLength >= distance)
        {
            segment = i;
            break;
        }
        before += keys[i].SegmentLength;
    }
    const MoveKey& a = keys[segment - 1];
    const MoveKey& b = keys[segment];
    const float t = b.SegmentLength > 0.0f ? std::fmin((distance - before) / b.SegmentLength, 1.0f) : 1.0f;
    const float s = 1.0f - t;
    return a.KeyPosition * (s * s * s) + a.ControlAfter * (3.0f * t * s * s) +
           b.ControlBefore * (3.0f * t * t * s) + b.KeyPosition * (t * t * t);
}

void BM_PlaceOnPathPlain(benchmark::State& state)
{
    CCutscene cutscene(true);
    CCutsceneActionMove move(&cutscene);
    LayPath(move);
    const float velocity = move.TotalLength / kLength;
    const float look = velocity / 15.0f;
    float time = 0.0f;
    float placed[4] = {};
    for (auto _ : state)
    {
        time += kFrame;
        if (time > kLength)
            time = 0.0f;
        const float distance = std::fmin(time * velocity, move.TotalLength);
        const CVector3 point = PlainPoint(move.Keys, distance);
        const CVector3 ahead = PlainPoint(move.Keys, std::fmin(distance + look, move.TotalLength));
        placed[0] = point.x;
        placed[1] = point.y;
        placed[2] = point.z;
        placed[3] = std::atan2(ahead.x - point.x, ahead.z - point.z);
        benchmark::DoNotOptimize(placed);
    }
    PerFrameCounter(state);
}
BENCHMARK(BM_PlaceOnPathPlain);
} // namespace cutscenemovebench
