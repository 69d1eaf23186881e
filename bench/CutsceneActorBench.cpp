// The actor lookup of the cutscene actions: BM_FindActionActor finds the last object of a
// 20,000-object scene (four levels, ten children each) through a teleport action, which
// walks the whole scene; BM_FindActionActorBareWalk walks the same tree depth first
// comparing names and nothing else. Target: at most 1.5x the bare walk's time in the same
// run. Each builds the same scene and frees it when it ends: a walk of 20,000 objects is
// bound by its cache misses, which depend on where the heap placed the objects, so the two
// run one after the other and the second scene takes the memory the first gave back.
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

// An object manager whose root holds kObjects mesh-typed objects named "Object00000" on,
// filled level by level; the last one made is the one looked for. It is the global object
// manager only while a benchmark uses it (Use).
class ActorScene
{
public:
    ActorScene()
    {
        // A new manager makes itself the global one; the one before is put back once the
        // scene is built.
        CObjectManager* const outer = gObjectManager;
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        Build();
        gObjectManager = outer;
    }
    ~ActorScene()
    {
        const Use use(*this);
        m_manager.reset();
    }
    ActorScene(const ActorScene&) = delete;
    ActorScene& operator=(const ActorScene&) = delete;

    // Makes the scene's manager the global one for its lifetime.
    class Use
    {
    public:
        explicit Use(ActorScene& scene) : m_saved(gObjectManager) { gObjectManager = scene.m_manager.get(); }
        ~Use() { gObjectManager = m_saved; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        CObjectManager* m_saved;
    };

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

    std::unique_ptr<CObjectManager> m_manager;
    char m_target[16] = {};
};
} // namespace cutsceneactorbench

static void BM_FindActionActor(benchmark::State& state)
{
    cutsceneactorbench::ActorScene scene;
    const cutsceneactorbench::ActorScene::Use use(scene);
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
    const cutsceneactorbench::ActorScene::Use use(scene);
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
