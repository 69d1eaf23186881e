// Lightmap shadow rays and image filters:
// - BM_SoftShadowVisibility: the light reaching points of a 10 x 10 floor from a soft point
//   light (25 samples a point) through 50 small square occluders (about a tenth of the light
//   is blocked, so that most rays walk every gathered occluder), gathered per point;
//   counter rays_per_s (target: at least 200,000 on one core);
// - BM_GaussianBlur: GaussianBlurColors of a 512 x 512 image at radius 16 (target: under
//   100 ms), beside the same blur restricted to one id (every texel the same id, so the same
//   result by the two-dimensional window) as the baseline.
#include "effects/PointLightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/LightmapTexture.h"
#include "render/MeshMaterial.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapShadows.h"
#include "world/LightmapFilters.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace lightmapshadowbench
{
constexpr int32_t kOccluders = 50;

// The smallest concrete CLightmapTexture: one texel, no file name. The visibility query and the
// cache reset both take a texture by reference, and one instance serves every point of the floor.
class BenchTexture : public CLightmapTexture
{
public:
    bool GetFileName(std::string& path) const override
    {
        path.clear();
        return false;
    }
    int32_t GetWidth() const override { return 1; }
    int32_t GetHeight() const override { return 1; }
    void GetWorldBoundingBox(CBoundingBox& box) const override { box.Reset(); }
};

// The using-declaration makes AddOccluder callable from SoftShadowScene, which fills the light's
// occluder list by hand.
class BenchLight : public CPointLightObject
{
public:
    using CLightObject::AddOccluder;
};

Matrix Translation(const CVector3& t)
{
    // Matrix keeps the translation in its fourth row, so the inverse of such a matrix is the same
    // function applied to the negated vector; SoftShadowScene relies on that.
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// A 0.4 x 0.4 horizontal square of two solid triangles around the template's origin.
void FillSquare(CMeshGeometry& g)
{
    g.AllocateVertices(4, false);
    CMeshGeometryVertex* v = g.GetVertices();
    // Zeroing first lets the loop below set only x and z: every y stays 0, which keeps the square
    // flat, and the normals and texture coordinates are defined too.
    std::memset(static_cast<void*>(v), 0, 4 * sizeof(CMeshGeometryVertex));
    const float corners[4][2] = {{-0.2f, -0.2f}, {0.2f, -0.2f}, {0.2f, 0.2f}, {-0.2f, 0.2f}};
    for (int32_t k = 0; k < 4; ++k)
    {
        v[k].x = corners[k][0];
        v[k].z = corners[k][1];
    }
    auto triangles = std::make_unique<uint16_t[]>(6);
    // Both triangles share the diagonal from corner 0 to corner 2, so four vertices are enough and
    // the square has no gap.
    const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), order, sizeof(order));
    g.SetTriangles(2, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("square");
    // The end equals the triangle count, so this single material covers triangles 0 and 1.
    material->endTriangle = 2;
    material->obstacle = 1;
    g.SetMaterials(material);
    // The box repeats the extent of the corners and has no thickness in y. It has to follow any
    // change to the corner table.
    g.SetQueryBox(CBoundingBox(CVector3(-0.2f, 0, -0.2f), CVector3(0.2f, 0, 0.2f)));
}

// Owns everything the benchmark needs and swaps its own scene settings into gSceneMainFeel for as
// long as it lives. Objects of this type must therefore be destroyed in reverse order of creation,
// or the wrong scene pointer is put back.
class SoftShadowScene
{
public:
    SoftShadowScene()
    {
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_scene;
        // Shadowing and its soft form are on while terrain shadowing is off, so the mesh occluders
        // are what the rays are tested against.
        m_scene.Lightmap_shadowing = 1;
        m_scene.Lightmap_terrain_shadowing = 0;
        m_scene.Lightmap_soft_shadowing = 1;
        m_scene.Lightmap_soft_shadow_scale_samples_nr = 0;
        light.Soft_shadow_range = 1.0f;
        light.Soft_shadow_range_samples = 2;
        light.Soft_shadow_blur_range = 2.0f;
        // All occluders share this one template through raw pointers, so it has to outlive them.
        m_template = std::make_unique<CMeshTemplate>(0, "square", "templates\\square.tmpdata");
        FillSquare(*m_template->GetMeshData());
        // A fixed seed gives the same occluders on every run, which keeps timings comparable and
        // the mean-light check below repeatable.
        std::mt19937 random(23);
        std::uniform_real_distribution<float> across(0.0f, 10.0f);
        // Heights of 3 to 12 keep every square above the floor at y = 0 and below the lamp at y =
        // 20.
        std::uniform_real_distribution<float> height(3.0f, 12.0f);
        for (int32_t i = 0; i < kOccluders; ++i)
        {
            auto object = std::make_unique<CMeshObject>();
            object->objectTemplate = m_template.get();
            const CVector3 at(across(random), height(random), across(random));
            object->locationMatrix = object->renderMatrix = Translation(at);
            // Negating the offset gives the exact inverse, since the matrices hold no rotation or
            // scale. Forward and inverse must be changed together.
            object->inverseLocationMatrix = object->inverseRenderMatrix = Translation(at * -1.0f);
            // The light is given a plain pointer and m_objects keeps the ownership. Moving the
            // unique_ptr on the next line does not move the object, so the pointer stays valid.
            light.AddOccluder(object.get(), false);
            m_objects.push_back(std::move(object));
        }
    }
    ~SoftShadowScene()
    {
        // The order matters: the light lets go of the objects first, then the objects go, then the
        // template they point to, and last the previous global scene returns.
        light.ClearOccluders();
        m_objects.clear();
        m_template.reset();
        gSceneMainFeel = m_savedScene;
    }
    // A copy would share trouble: gSceneMainFeel points at this object's own m_scene, and the
    // light holds pointers to occluders owned here.
    SoftShadowScene(const SoftShadowScene&) = delete;
    SoftShadowScene& operator=(const SoftShadowScene&) = delete;

    BenchLight light;
    BenchTexture texture;

private:
    CSceneMainFeel m_scene{"Current scene"};
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CMeshTemplate> m_template;
    std::vector<std::unique_ptr<CMeshObject>> m_objects;
};

void BM_SoftShadowVisibility(benchmark::State& state)
{
    SoftShadowScene scene;
    // The weights are needed below to count the rays, so a light without a kernel ends the
    // benchmark before any timing.
    const CSoftShadowSampler* kernel = scene.light.GetSoftShadowSampler();
    if (kernel == nullptr || !kernel->weights)
    {
        state.SkipWithError("the light has no soft-shadow kernel");
        return;
    }
    // Counts the kernel entries whose weight exceeds 1e-6 and takes each as one ray. A kernel 5
    // wide has 25 entries, so it gives at most 25 rays a point.
    int32_t raysPerPoint = 0;
    for (int32_t i = 0; i < kernel->width * kernel->width; ++i)
        raysPerPoint += kernel->weights[size_t(i)] > 1e-6f ? 1 : 0;
    const Vector lamp(5, 20, 5, 1);
    int64_t points = 0;
    double shade = 0;
    for (auto _ : state)
    {
        // Resetting in every iteration keeps a pass from profiting from occluders cached by the
        // pass before it.
        ResetOccluderCache(scene.texture);
        for (int32_t z = 0; z < 10; ++z)
            for (int32_t x = 0; x < 10; ++x)
            {
                // The points are the centres of the 100 unit cells, from 0.5 to 9.5 on both axes.
                // Only the x component is summed as the measure of light.
                CVector3 out;
                ComputeLightVisibility(scene.texture, out, Vector(float(x) + 0.5f, 0, float(z) + 0.5f, 1),
                                       lamp, scene.light, nullptr, nullptr, 0);
                shade += out.x;
                ++points;
            }
    }
    // kIsRate divides the total by the elapsed time. With 25 rays a point one pass is 2,500 rays,
    // so 200,000 rays per second means 80 passes, or 12.5 ms each.
    state.counters["rays_per_s"] =
        benchmark::Counter(double(points) * raysPerPoint, benchmark::Counter::kIsRate);
    // The scene is meant to be mostly lit, so that most rays walk the gathered occluders.
    const double meanLight = shade / double(points);
    benchmark::DoNotOptimize(meanLight);
    // Guards the workload and not the speed: a mean of 0.9 passes, while a fully lit floor (1.0)
    // or a mostly dark one reports an error, because its timing would describe a different mix of
    // rays.
    if (meanLight < 0.5 || meanLight > 0.99)
        state.SkipWithError(("the occluders do not block about a tenth of the light: mean " +
                             std::to_string(meanLight) + " of " + std::to_string(points))
                                .c_str());
}
BENCHMARK(BM_SoftShadowVisibility)->Unit(benchmark::kMillisecond);

std::vector<Vector> NoiseImage(int32_t size)
{
    // The fixed seed hands both blur benchmarks the same picture, so their times can be compared
    // directly.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vector> image(size_t(size) * size_t(size));
    for (Vector& c : image)
        c = Vector(unit(random), unit(random), unit(random), 1.0f);
    return image;
}

void BM_GaussianBlur(benchmark::State& state)
{
    const int32_t size = 512;
    const std::vector<Vector> src = NoiseImage(size);
    std::vector<Vector> dst(src.size());
    for (auto _ : state)
    {
        // The rectangle's corners are inclusive, hence size - 1, while the argument after them is
        // the full row length. The null id array leaves the blur unrestricted.
        GaussianBlurColors(dst.data(), src.data(), 0, 0, size - 1, size - 1, size, 16, nullptr, 0);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_GaussianBlur)->Unit(benchmark::kMillisecond);

// The baseline: every texel summing its whole 33 x 33 window.
void BM_GaussianBlurWindowed(benchmark::State& state)
{
    const int32_t size = 512;
    const std::vector<Vector> src = NoiseImage(size);
    // Every texel carries id 1 and the call below asks for id 1, so no texel is left out. The
    // window is 2 x 16 + 1 = 33 wide, which means up to 1,089 texels summed for each output texel.
    const std::vector<int32_t> ids(src.size(), 1);
    std::vector<Vector> dst(src.size());
    for (auto _ : state)
    {
        GaussianBlurColors(dst.data(), src.data(), 0, 0, size - 1, size - 1, size, 16, ids.data(), 1);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_GaussianBlurWindowed)->Unit(benchmark::kMillisecond);
} // namespace lightmapshadowbench
