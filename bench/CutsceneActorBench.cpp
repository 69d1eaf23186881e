// The actor lookup of the cutscene actions: BM_FindActionActor finds the last object of a
// 20,000-object scene (four levels, ten children each) through a teleport action, which
// walks the whole scene; BM_FindActionActorBareWalk walks the same tree depth first
// comparing names and nothing else. Target: at most 1.5x the bare walk's time in the same
// run.
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionTeleport.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/TreeWalk.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace cutsceneactorbench
{
constexpr int32_t kObjects = 20000;
constexpr int32_t kBranching = 10;

// A scene of its own: an object manager whose root holds kObjects mesh-typed objects named
// "Object00000" on, filled level by level; the last one made is the one looked for.
class ActorScene
{
public:
    ActorScene()
    {
        m_saved = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        gObjectManager = m_manager.get();
        m_manager->CreateRootObject();
        Build();
    }
    ~ActorScene()
    {
        m_manager.reset();
        gObjectManager = m_saved;
    }
    ActorScene(const ActorScene&) = delete;
    ActorScene& operator=(const ActorScene&) = delete;

    CBaseObject* Root() const { return m_manager->rootObject; }
    const char* TargetName() const { return m_target; }

private:
    void Build()
    {
        int32_t made = 0;
        CDynArray<CBaseObject*> level;
        level.Append(m_manager->rootObject);
        while (made < kObjects)
        {
            CDynArray<CBaseObject*> nextLevel;
            for (int32_t i = 0; i < level.GetCount() && made < kObjects; ++i)
                for (int32_t k = 0; k < kBranching && made < kObjects; ++k)
                {
                    auto* object = new CBaseObject();
                    object->typeBits = TYPE_MESH;
                    std::snprintf(object->Name, sizeof(object->Name), "Object%05d", made++);
                    level[i]->AddChild(object);
                    nextLevel.Append(object);
                }
            level = std::move(nextLevel);
        }
        std::snprintf(m_target, sizeof(m_target), "Object%05d", kObjects - 1);
    }

    CObjectManager* m_saved = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    char m_target[16] = {};
};
} // namespace cutsceneactorbench

static void BM_FindActionActor(benchmark::State& state)
{
    cutsceneactorbench::ActorScene scene;
    CCutscene cutscene(true);
    CCutsceneActionTeleport action(&cutscene);
    action.SetActorName(scene.TargetName());
    for (auto _ : state)
    {
        CBaseObject* found = action.FindActor();
        benchmark::DoNotOptimize(found);
        if (found == nullptr)
            state.SkipWithError("the actor was not found");
    }
}
BENCHMARK(BM_FindActionActor)->Unit(benchmark::kMicrosecond);

static void BM_FindActionActorBareWalk(benchmark::State& state)
{
    cutsceneactorbench::ActorScene scene;
    const char* name = scene.TargetName();
    CBaseObject* root = scene.Root();
    for (auto _ : state)
    {
        CBaseObject* found = nullptr;
        for (CBaseObject* object = root; object != nullptr; object = NextInTree(object, root))
            if (std::strcmp(object->Name, name) == 0)
            {
                found = object;
                break;
            }
        benchmark::DoNotOptimize(found);
        if (found == nullptr)
            state.SkipWithError("the object was not found");
    }
}
BENCHMARK(BM_FindActionActorBareWalk)->Unit(benchmark::kMicrosecond);
