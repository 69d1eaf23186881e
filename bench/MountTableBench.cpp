// Objects following the bones of their owner:
// - BM_AlignMounts: AlignMountedObjects with 100 mounted objects spread over 10 bones (every
//   third aiming along its bone, every fifth keeping its rotation); target under 300 ns per
//   object (items_per_second above 3.3M).
// - BM_AlignMountsBaseline: the same 100 objects placed by SetGlobalLocation at matrices
//   computed beforehand, the floor any mount table pays for moving the objects.
#include "core/Matrix.h"
#include "mesh/MeshObject.h"
#include "mesh/MountTable.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace mounttablebench
{
constexpr int32_t kBones = 10;
constexpr int32_t kObjects = 100;

Matrix Placed(float x, float y, float z)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// An owner without template whose table holds the objects, each entry with a pose.
struct MountedScene
{
    MountedScene()
    {
        manager = std::make_unique<CObjectManager>();
        manager->rootObject = &root;
        root.SetID(0);
        owner = std::make_unique<CMeshObject>();
        owner->SetID(1);
        CMountTable* table = owner->EnsureMountTable();
        for (int32_t bone = 0; bone < kBones; ++bone)
        {
            auto entry = std::make_unique<CBoneMount>();
            entry->BoneIndex = bone;
            entry->TrackNode = CMountTable::kNoTrackNode;
            entry->BoneMatrix = Placed(0.0f, float(bone), 1.0f);
            table->entries.push_back(std::move(entry));
        }
        for (int32_t i = 0; i < kObjects; ++i)
        {
            auto object = std::make_unique<CBaseObject>();
            object->SetID(i + 2);
            object->mountTarget = owner.get();
            int32_t flags = 0;
            if (i % 3 == 0)
                flags = MOUNT_AIM_ALONG_BONE;
            else if (i % 5 == 0)
                flags = MOUNT_POSITION_ONLY;
            table->entries[size_t(i % kBones)]->mounted.push_back(
                CMountedObject{object.get(), Placed(0.0f, 0.0f, float(i)), flags});
            objects.push_back(std::move(object));
        }
    }
    ~MountedScene()
    {
        owner.reset();
        objects.clear();
        manager.reset();
    }

    CBaseObject root;
    std::unique_ptr<CObjectManager> manager;
    std::unique_ptr<CMeshObject> owner;
    std::vector<std::unique_ptr<CBaseObject>> objects;
};
} // namespace mounttablebench

static void BM_AlignMounts(benchmark::State& state)
{
    mounttablebench::MountedScene scene;
    CMountTable* table = scene.owner->GetMountTable();
    for (auto _ : state)
    {
        table->AlignMountedObjects();
        benchmark::DoNotOptimize(scene.objects.back()->renderMatrix.m[3][2]);
    }
    state.SetItemsProcessed(state.iterations() * mounttablebench::kObjects);
}
BENCHMARK(BM_AlignMounts);

static void BM_AlignMountsBaseline(benchmark::State& state)
{
    mounttablebench::MountedScene scene;
    std::vector<Matrix> placements;
    for (int32_t i = 0; i < mounttablebench::kObjects; ++i)
        placements.push_back(mounttablebench::Placed(float(i), 1.0f, 2.0f));
    for (auto _ : state)
    {
        for (int32_t i = 0; i < mounttablebench::kObjects; ++i)
            scene.objects[size_t(i)]->SetGlobalLocation(placements[size_t(i)]);
        benchmark::DoNotOptimize(scene.objects.back()->renderMatrix.m[3][2]);
    }
    state.SetItemsProcessed(state.iterations() * mounttablebench::kObjects);
}
BENCHMARK(BM_AlignMountsBaseline);
