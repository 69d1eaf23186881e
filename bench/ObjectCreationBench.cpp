// Objects created from a script-free template under the root, and deleted again; and
// obj:GetId() called from a script loop against a bare C function that returns one
// number, reached by the same `o:GetId()` lookup on a user value whose plain metatable
// indexes a table holding it. Targets: at least 100,000 creations (and deletions) per
// second; the bound call at least half the rate of the bare function.
#include "core/GameTime.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "scene/BaseObjectBindings.h"
#include "script/Packages.h"

// Mesh objects for the CMeshObject binding calls.
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace objectcreationbench
{
class PlainTemplate : public CBaseTemplate
{
public:
    PlainTemplate() : CBaseTemplate(0, "Plain", nullptr) {}
    CBaseObject* NewObject() override { return new CBaseObject(); }
};

// An object manager with a root and one template, replacing the globals for the run.
struct Scene
{
    Scene()
    {
        savedObjects = gObjectManager;
        savedTemplates = gTemplateManager;
        objects = std::make_unique<CObjectManager>();
        gObjectManager = objects.get();
        objects->CreateRootObject();
        gTemplateManager = &templates;
        auto item = std::make_unique<PlainTemplate>();
        item->SetLoaded(true);
        templates.AddTemplate(std::move(item), -1);
    }
    ~Scene()
    {
        objects.reset();
        gObjectManager = savedObjects;
        gTemplateManager = savedTemplates;
    }

    CTemplateManager templates;
    std::unique_ptr<CObjectManager> objects;
    CObjectManager* savedObjects = nullptr;
    CTemplateManager* savedTemplates = nullptr;
};

constexpr int kBatch = 1000;

void BM_CreateObject(benchmark::State& state)
{
    Scene scene;
    std::vector<CBaseObject*> made;
    made.reserve(kBatch);
    int64_t created = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            made.push_back(scene.objects->CreateObject("Plain", nullptr, CVector3(1.0f, 0.0f, 1.0f)));
        created += kBatch;
        state.PauseTiming();
        for (CBaseObject* object : made)
            scene.objects->DeleteObject(object);
        made.clear();
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(created), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CreateObject)->Unit(benchmark::kMillisecond);

void BM_DeleteObject(benchmark::State& state)
{
    Scene scene;
    std::vector<CBaseObject*> made;
    made.reserve(kBatch);
    int64_t deleted = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i)
            made.push_back(scene.objects->CreateObject("Plain", nullptr, CVector3()));
        state.ResumeTiming();
        for (CBaseObject* object : made)
            scene.objects->DeleteObject(object);
        made.clear();
        deleted += kBatch;
    }
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(deleted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeleteObject)->Unit(benchmark::kMillisecond);

int BareNumber(lua_State* L)
{
    lua_pushnumber(L, 7);
    return 1;
}

int OpenPackages(lua_State* L)
{
    OpenBindingPackages(L);
    return 0;
}

double TimeLoop(lua_State* L, const char* loop, benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    if (luaL_dostring(L, loop) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return 0;
    }
    lua_settop(L, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BindingCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(L, OpenPackages, nullptr) != 0)
        std::fprintf(stderr, "opening the packages failed: %s\n", lua_tostring(L, -1));
    CBaseObject object;
    PushScriptObject(L, &object);
    lua_setglobal(L, "obj");
    // The bare side: a user value with a plain metatable whose __index table holds the
    // function, so `o:GetId()` walks the same method lookup.
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &object;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, BareNumber);
    lua_setfield(L, -2, "GetId");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "bare");
    double bound = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        bound +=
            TimeLoop(L, "local o = obj; local s = 0; for i = 1, 1000000 do s = s + o:GetId() end", state);
        baseline +=
            TimeLoop(L, "local o = bare; local s = 0; for i = 1, 1000000 do s = s + o:GetId() end", state);
    }
    // 1 or more: at least as fast as the bare function; the target is 0.5.
    state.counters["rate_vs_bare"] = bound > 0 ? baseline / bound : 0;
    state.counters["calls/s"] =
        benchmark::Counter(1e6 * static_cast<double>(state.iterations()) / (bound > 0 ? bound : 1));
    lua_close(L);
}
BENCHMARK(BM_BindingCall)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Mesh objects: the CMeshObject half of the binding call --------------------------------
// m:GetAnimationTime('Walk') (a slot looked up by name, one number back; target 0.4x the
// bare function) and m:GetMountPosition(SFXM_HAND_L) (a copied Matrix; target 0.15x),
// against the bare function of BM_BindingCall reached by the same lookup, called with the
// same argument.
void BM_BindingCallMeshObject(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (lua_cpcall(L, OpenPackages, nullptr) != 0)
        std::fprintf(stderr, "opening the packages failed: %s\n", lua_tostring(L, -1));
    CMeshTemplate meshTemplate(1, "timed", nullptr);
    auto* slot = new CAnimationSlot(0);
    slot->SetName("Walk");
    slot->time = 1.5f;
    meshTemplate.animationSlots.Append(slot);
    CMeshObject object;
    object.objectTemplate = &meshTemplate;
    PushScriptObject(L, &object);
    lua_setglobal(L, "m");
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = &object;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, BareNumber);
    lua_setfield(L, -2, "Get");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "bare");
    const bool mount = state.range(0) == 1;
    const char* loop =
        mount ? "local o = m; local s = 0; for i = 1, 1000000 do s = o:GetMountPosition(0) end"
              : "local o = m; local s = 0; for i = 1, 1000000 do s = s + o:GetAnimationTime('Walk') end";
    // The bare loop has the same shape: the same argument passed, the result used alike.
    const char* bareLoop =
        mount ? "local o = bare; local s = 0; for i = 1, 1000000 do s = o:Get(0) end"
              : "local o = bare; local s = 0; for i = 1, 1000000 do s = s + o:Get('Walk') end";
    double bound = 0;
    double baseline = 0;
    for (auto _ : state)
    {
        bound += TimeLoop(L, loop, state);
        baseline += TimeLoop(L, bareLoop, state);
    }
    state.SetLabel(mount ? "GetMountPosition" : "GetAnimationTime");
    state.counters["rate_vs_bare"] = bound > 0 ? baseline / bound : 0;
    lua_close(L);
    object.objectTemplate = nullptr;
}
BENCHMARK(BM_BindingCallMeshObject)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
// --- End of mesh objects ---------------------------------------------------------------------
} // namespace objectcreationbench
