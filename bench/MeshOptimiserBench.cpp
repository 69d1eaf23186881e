// The lightmap atlas of the static-model optimiser: PackObjectLightmaps over 500 mesh objects
// of 20 templates with lightmaps from 8 to 256 texels a side (target: under 5 ms per pack).
// The baseline (counter sizes_ms) asks the same 500 objects for their lightmap sizes only,
// the part of the pack that does not depend on the packing.
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Leaves g with one square of four vertices, two triangles and one material covering both. The
// allocation has to come first, because the copies below write straight into the arrays it
// provides.
void BuildQuad(CMeshGeometry& g, float size)
{
    g.AllocateVertices(4, true);
    // Each row is position, then a normal along +z, then texture coordinates running from 0 to 1
    // over the square.
    const CMeshGeometryVertex vertices[4] = {{0, 0, 0, 0, 0, 1, 0, 0},
                                             {size, 0, 0, 0, 0, 1, 1, 0},
                                             {size, size, 0, 0, 0, 1, 1, 1},
                                             {0, size, 0, 0, 0, 1, 0, 1}};
    std::memcpy(static_cast<void*>(g.GetVertices()), vertices, sizeof(vertices));
    // Two lightmap coordinates for each of the four vertices, so 8 floats.
    std::memset(g.GetLightmapArray(), 0, 8 * sizeof(float));
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(2, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("wall.tga");
    // endTriangle is exclusive: 2 covers triangles 0 and 1.
    material->endTriangle = 2;
    material->SetStandardShaderByName("#Texture&Lightmap");
    g.SetMaterials(material);
}

struct Scene
{
    Scene()
    {
        owner = std::make_unique<CMeshTemplate>(1, "merged", nullptr);
        owner->SetDefaults();
        for (int32_t i = 0; i < 20; ++i)
        {
            auto made = std::make_unique<CMeshTemplate>(10 + i, "part", nullptr);
            made->SetDefaults();
            made->usesLightmapCoordinates = 1;
            // Every fourth template computes its size from its area; the others are set.
            made->Lightmap_resolution_x = i % 4 == 0 ? 0 : 4 + i % 6;
            // Templates 0, 4, 8, 12 and 16 get 0 on both axes. The others get values from 4 to 9:
            // i = 5 gives 9 and 9, i = 6 gives 4 and 4.
            made->Lightmap_resolution_y = i % 4 == 0 ? 0 : 4 + (i * 7) % 6;
            // Sides run from 5 for the first template to 195 for the last, so the sizes computed
            // from area differ too.
            BuildQuad(*made->GetMeshData(), 5.0f + float(i) * 10.0f);
            templates.push_back(std::move(made));
        }
        for (int32_t i = 0; i < 500; ++i)
        {
            auto object = std::make_unique<CMeshObject>();
            // Round robin: objects 0, 20, 40 and so on share template 0, which makes 25 objects
            // per template.
            object->objectTemplate = templates[size_t(i) % templates.size()].get();
            object->locationMatrix = Matrix::IDENTITY;
            // The raw pointer is taken before the move below empties the unique_ptr; the object
            // itself stays where it is on the heap.
            objects.push_back(object.get());
            owned.push_back(std::move(object));
        }
    }
    // Runs before the members are destroyed, so the objects' destructors find no template to work
    // on.
    ~Scene()
    {
        for (auto& object : owned)
            object->objectTemplate = nullptr;
    }

    std::unique_ptr<CMeshTemplate> owner;
    std::vector<std::unique_ptr<CMeshTemplate>> templates;
    std::vector<std::unique_ptr<CMeshObject>> owned;
    std::vector<CMeshObject*> objects;
};

void BM_PackLightmaps(benchmark::State& state)
{
    Scene scene;
    // One matrix per object, in the order of scene.objects; allocated here to stay out of the
    // measured time.
    std::vector<Matrix> slots(scene.objects.size(), Matrix::IDENTITY);
    using Clock = std::chrono::steady_clock;
    double packSeconds = 0;
    double sizeSeconds = 0;
    int64_t packs = 0;
    int64_t sink = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        scene.owner->GetMeshData()->PackObjectLightmaps(scene.objects.data(), int32_t(scene.objects.size()),
                                                        slots.data());
        // Ends the pack interval and starts the size interval, so no time falls between the two.
        const auto t1 = Clock::now();
        for (CMeshObject* object : scene.objects)
        {
            int32_t w = 0, h = 0;
            object->GetMeshTemplate()->GetMeshData()->GetLightmapSize(w, h, &object->locationMatrix);
            sink += w + h;
        }
        const auto t2 = Clock::now();
        packSeconds += std::chrono::duration<double>(t1 - t0).count();
        sizeSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++packs;
    }
    // Keeps the summed sizes in use, so the compiler cannot drop the size loop.
    benchmark::DoNotOptimize(sink);
    int32_t width = 0, height = 0;
    CMeshGeometry::GetLastAtlasSize(width, height);
    state.counters["pack_ms"] = packSeconds * 1000.0 / double(packs);
    state.counters["sizes_ms"] = sizeSeconds * 1000.0 / double(packs);
    // Multiplied as doubles, so a large atlas cannot overflow int32_t.
    state.counters["atlas_texels"] = double(width) * double(height);
}
// The time reported per iteration includes the size loop as well; compare pack_ms with the target
// instead.
BENCHMARK(BM_PackLightmaps)->Unit(benchmark::kMillisecond);
} // namespace
