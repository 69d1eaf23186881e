// SaveScene and LoadScene, each timed on its own, of a generated 5,000-object scene made
// from stub templates, in a temp folder mounted as "scenes". Target: under 300 ms each on
// one core.
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace scenesaveloadbench
{
class StubTemplate : public CBaseTemplate
{
public:
    StubTemplate(int32_t id, const char* name) : CBaseTemplate(id, name, nullptr) { Type = 1; }
    CBaseObject* NewObject() override
    {
        CBaseObject* object = new CBaseObject();
        object->MakeDefaultName(this);
        return object;
    }
};

// Mounts a temp folder, builds the scene, and puts everything back when it goes.
class SceneArea
{
public:
    SceneArea()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "scene_bench_XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : base / "scene_bench";
        for (const char* mount : {"scenes", "backup"})
        {
            std::filesystem::create_directories(m_root / mount);
            gFileSystem.MountDirectory(mount, (m_root / mount).c_str());
        }
        // The editor's scene file; game mode reads the "scb" form.
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        CBaseTemplate* kinds[4] = {};
        for (int32_t i = 0; i < 4; ++i)
        {
            const std::string name = "stub_" + std::to_string(i);
            const int32_t at =
                m_templates->AddTemplate(std::make_unique<StubTemplate>(60 + i, name.c_str()), 60 + i);
            kinds[i] = m_templates->GetTemplate(at);
        }
        delete gObjectManager;
        gNextObjectID = 1;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        CBaseObject* parent = manager->rootObject;
        for (int32_t i = 0; i < 5000; ++i)
        {
            CBaseObject* object = kinds[i % 4]->NewObject();
            (i % 10 == 0 ? manager->rootObject : parent)->AddChild(object);
            object->SetPosition(static_cast<float>(i), 1.0f, 2.0f);
            if (i % 10 == 0)
                parent = object;
        }
    }
    ~SceneArea()
    {
        delete gObjectManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gEngineMode = m_savedMode;
        gFileSystem.UnmountDirectory("scenes");
        gFileSystem.UnmountDirectory("backup");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    int32_t m_savedMode = 0;
};
} // namespace scenesaveloadbench

// Argument 0 times SaveScene alone; argument 1 times LoadScene alone, of a scene saved once
// before the loop.
static void BM_SceneSaveLoad(benchmark::State& state)
{
    scenesaveloadbench::SceneArea area;
    const bool loading = state.range(0) == 1;
    if (loading && !gSceneLoader.SaveScene("scenes\\bench.scene", 0))
    {
        state.SkipWithError("the scene could not be saved");
        return;
    }
    for (auto _ : state)
    {
        const bool done = loading ? gSceneLoader.LoadScene("scenes\\bench.scene", 0)
                                  : gSceneLoader.SaveScene("scenes\\bench.scene", 0);
        if (!done)
        {
            state.SkipWithError(loading ? "the scene did not load" : "the scene was not saved");
            break;
        }
    }
    state.SetLabel(loading ? "load" : "save");
    state.counters["objects"] = static_cast<double>(gObjectManager->rootObject->CountAllDowntree() - 1);
}
BENCHMARK(BM_SceneSaveLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
