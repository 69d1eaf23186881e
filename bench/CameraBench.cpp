// Cost of a game camera's per-frame maths. BM_GameCameraFrameMaths: UpdateMatrices,
// SetProjection and one UnprojectScreenPoint, at most the time of 20 Matrix products
// through the routine table, which BM_GameCameraFrameMathsBaseline measures in the same
// run. Both run with the SSE routines the game installs at start-up, whatever table an
// earlier benchmark left behind.
#include "core/MathRoutines.h"
#include "core/Matrix.h"
#include "game/CameraSettings.h"
#include "game/GameCamera.h"
#include "render/RenderApi.h"
#include "render/ViewCamera.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

void BM_GameCameraFrameMaths(benchmark::State& state)
{
    const MathRoutineTable savedRoutines = gMathRoutines;
    gMathRoutines = GetSseMathRoutines();
    rCreateMatrixStacks();
    CCameraSettings* savedTarget = gTargetCameraSettings;
    CCameraSettings settings;
    settings.NearClipPlane = 0.5f;
    gTargetCameraSettings = &settings;
    {
        GameCamera camera(1280, 720);
        camera.camPosition = Vector(100.0f, 20.0f, -40.0f, 1.0f);
        camera.camRotation = Vector(15.0f, 120.0f, 5.0f, 1.0f);
        camera.camZoom = 12.0f;
        camera.useRoll = 1;
        camera.lastProjection = MakePerspectiveOffCenterRH(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 10000.0f);
        float yaw = 0.0f;
        for (auto _ : state)
        {
            camera.camRotation.y = yaw;
            yaw += 0.25f;
            camera.UpdateMatrices();
            camera.SetProjection(0.0f, 0.0f, 1.0f, 1.0f);
            CVector3 point;
            camera.UnprojectScreenPoint(point, 0.25f, -0.5f, 0.5f);
            benchmark::DoNotOptimize(point);
        }
    }
    gTargetCameraSettings = savedTarget;
    rReleaseMatrixStacks();
    gMathRoutines = savedRoutines;
}
BENCHMARK(BM_GameCameraFrameMaths);

// 20 Matrix products through the routine table.
void BM_GameCameraFrameMathsBaseline(benchmark::State& state)
{
    const MathRoutineTable savedRoutines = gMathRoutines;
    gMathRoutines = GetSseMathRoutines();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    std::vector<Matrix> operands(32);
    for (Matrix& m : operands)
        LoadComplexTransformation(m, CVector3(angle(random), angle(random), angle(random)),
                                  CVector3(angle(random), angle(random), angle(random)));
    size_t i = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 20; ++k)
        {
            const Matrix product = operands[(i + k) & 31] * operands[(i + k + 1) & 31];
            benchmark::DoNotOptimize(product);
        }
        ++i;
    }
    gMathRoutines = savedRoutines;
}
BENCHMARK(BM_GameCameraFrameMathsBaseline);

} // namespace
