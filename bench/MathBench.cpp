// Cost of the math module's hot paths. Targets: a matrix product under 20 ns in both
// forms, the SSE form at least as fast as the plain one; IsInViewFrustum under 30 ns per
// box; IntersectRay and IntersectRayFast under 20 ns per ray, the fast form at least as
// fast; SweepAgainstTriangle under 1 us per box and triangle.
#include "core/BoundingBox.h"
#include "core/MathRoutines.h"
#include "core/Matrix.h"
#include "render/ViewCamera.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

// The box and ray benchmarks cycle through this many inputs, so the pattern of hits and misses is
// long before it repeats.
constexpr int kMathBenchCount = 100000;

// Arg 0: the plain routines; 1: the SSE routines. Both multiply the same operands.
void BM_MatrixProduct(benchmark::State& state)
{
    // The routine table is global. The copy is put back at the end, or every later benchmark would
    // run with the routines chosen here.
    const MathRoutineTable saved = gMathRoutines;
    gMathRoutines = state.range(0) != 0 ? GetSseMathRoutines() : GetPlainMathRoutines();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<Matrix> operands(64);
    for (Matrix& m : operands)
        LoadComplexTransformation(m, CVector3(angle(random), angle(random), angle(random)),
                                  CVector3(angle(random), angle(random), angle(random)));
    size_t i = 0;
    for (auto _ : state)
    {
        // The mask wraps the index and works only because the operand count, 64, is a power of
        // two. Neighbours are multiplied: at i = 63 the pair is operand 63 and operand 0.
        const Matrix product = operands[i & 63] * operands[(i + 1) & 63];
        benchmark::DoNotOptimize(product);
        ++i;
    }
    state.SetLabel(state.range(0) != 0 ? "sse" : "plain");
    gMathRoutines = saved;
}
BENCHMARK(BM_MatrixProduct)->Arg(0)->Arg(1);

void BM_FrustumBox(benchmark::State& state)
{
    // IsInViewFrustum takes no arguments, so the camera and planes it is tested with are global
    // state. Both are copied here and restored after the loop.
    const Matrix savedView = GetViewMatrix();
    Vector savedPlanes[kFrustumPlaneCount];
    for (int i = 0; i < kFrustumPlaneCount; ++i)
        savedPlanes[i] = GetFrustumPlanes()[i];

    // A 90-degree frustum looking along +z from (0, 0, -100).
    const float r = 0.70710678f;
    // The planes are in view space with their positive side inside. World point (50, 0, 0) becomes
    // (50, 0, 100) and gives about 106 and 35 on the first two planes, so it is inside; (150, 0,
    // 0) gives -35 on the second and is outside. The last two planes bound z to 1 through 1000.
    const Vector planes[kFrustumPlaneCount] = {{r, 0, r, 0},  {-r, 0, r, 0}, {0, r, r, 0},
                                               {0, -r, r, 0}, {0, 0, 1, -1}, {0, 0, -1, 1000}};
    SetFrustumPlanes(planes);
    // Shifting the world by +100 puts a camera at z = -100 at the view-space origin, where the
    // four side planes meet.
    const Matrix view = LoadTranslation(0, 0, 100);
    SetViewCamera(gViewCamera, &view);

    std::mt19937 random(2);
    // View-space z runs from -400 to 620, so boxes fall behind the camera, beside the frustum and
    // inside it, but none reaches the far plane.
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::uniform_real_distribution<float> size(0.5f, 20.0f);
    std::vector<CBoundingBox> boxes(kMathBenchCount);
    for (CBoundingBox& box : boxes)
    {
        const CVector3 corner(coordinate(random), coordinate(random), coordinate(random));
        box.Set(corner, corner + CVector3(size(random), size(random), size(random)));
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(boxes[i].IsInViewFrustum());
        // Wrapping by comparison keeps a division out of the timed loop.
        if (++i == boxes.size())
            i = 0;
    }
    SetFrustumPlanes(savedPlanes);
    SetViewCamera(gViewCamera, &savedView);
}
BENCHMARK(BM_FrustumBox);

// One ray in the forms both tests need: IntersectRay takes the direction, IntersectRayFast its
// reciprocal. The direction is not normalised.
struct MathBenchRay
{
    CVector3 origin;
    CVector3 direction;
    CVector3 inverse;
};

std::vector<MathBenchRay> MathBenchRays()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::vector<MathBenchRay> rays(kMathBenchCount);
    for (MathBenchRay& ray : rays)
    {
        // Origins fill a cube from -20 to 20. The target scaled by 0.2 lies within -4 to 4 on each
        // axis, and the ray reaches it at parameter 1.
        ray.origin = CVector3(coordinate(random), coordinate(random), coordinate(random));
        // Aimed roughly at the box, so that hits and misses mix.
        ray.direction =
            CVector3(coordinate(random), coordinate(random), coordinate(random)) * 0.2f - ray.origin;
        // Computed during setup, so the fast form is timed without the three divisions.
        ray.inverse = CVector3(1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z);
    }
    return rays;
}

// Arg 0: IntersectRay; 1: IntersectRayFast. Both test the same rays.
void BM_RayBox(benchmark::State& state)
{
    const std::vector<MathBenchRay> rays = MathBenchRays();
    const CBoundingBox box(CVector3(-3, -2, -4), CVector3(4, 3, 2));
    const bool fast = state.range(0) != 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const MathBenchRay& ray = rays[i];
        float tNear;
        float tFar;
        const bool hit = fast ? box.IntersectRayFast(ray.origin, ray.inverse, tNear, tFar)
                              : box.IntersectRay(ray.origin, ray.direction, tNear, tFar);
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(tNear);
        if (++i == rays.size())
            i = 0;
    }
    state.SetLabel(fast ? "IntersectRayFast" : "IntersectRay");
}
BENCHMARK(BM_RayBox)->Arg(0)->Arg(1);

void BM_SweepAgainstTriangle(benchmark::State& state)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<float> coordinate(-3.0f, 4.0f);
    const int count = 4096;
    // Stored flat: triangle t takes elements 3t to 3t + 2, and planes[t] must come from those same
    // three corners.
    std::vector<CVector3> triangles(3 * count);
    std::vector<Vector> planes(count);
    for (int t = 0; t < count; ++t)
    {
        for (int k = 0; k < 3; ++k)
            triangles[3 * t + k] = CVector3(coordinate(random), coordinate(random), coordinate(random));
        // Planes are prepared ahead, so the loop times the sweep alone.
        PlaneFromTriangle(planes[t], &triangles[3 * t]);
    }
    const CBoundingBox box(CVector3(0, 0, 0), CVector3(1, 1.8f, 1));
    // The move is about 1.16 long and carries the far corner of the box from (1, 1.8, 1) to (1.7,
    // 2, 1.9). Triangle corners range from -3 to 4 around that path, so contacts and misses mix.
    const CVector3 start(0, 0, 0);
    const CVector3 end(0.7f, 0.2f, 0.9f);
    int t = 0;
    for (auto _ : state)
    {
        Vector plane;
        float time;
        CVector3 point;
        benchmark::DoNotOptimize(
            box.SweepAgainstTriangle(&triangles[3 * t], planes[t], start, end, plane, time, point));
        benchmark::DoNotOptimize(time);
        if (++t == count)
            t = 0;
    }
}
BENCHMARK(BM_SweepAgainstTriangle);

} // namespace
