// The base object chunks of 10,000 objects written into and read back out of a chunk file
// on a memory-backed folder. Target: at least 200,000 objects per second each way.
#include "core/EngineMode.h"
#include "files/ChunkSaver.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace objectserializebench
{
constexpr int32_t kObjects = 10000;

class StubTemplate : public CBaseTemplate
{
public:
    StubTemplate() : CBaseTemplate(70, "serialize_stub", nullptr) { Type = 1; }
    CBaseObject* NewObject() override
    {
        CBaseObject* object = new CBaseObject();
        object->MakeDefaultName(this);
        return object;
    }
};

class Scene
{
public:
    Scene()
    {
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "object_serialize_XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        m_folder = made ? made : base.string();
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        CBaseTemplate* stub =
            m_templates->GetTemplate(m_templates->AddTemplate(std::make_unique<StubTemplate>(), 70));
        delete gObjectManager;
        gNextObjectID = 1;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        for (int32_t i = 0; i < kObjects; ++i)
        {
            CBaseObject* object = stub->NewObject();
            manager->rootObject->AddChild(object);
            object->SetPosition(static_cast<float>(i), 1.0f, 2.0f);
            object->ModifyClass("gate");
            object->MarkSavedInGame();
            manager->AddToUpdateList(object);
        }
    }
    ~Scene()
    {
        delete gObjectManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string File() const { return m_folder + "/objects.chunks"; }

    void Write()
    {
        gObjectManager->SnapshotObjectPointers(true);
        gChunkSaver.Open(ChunkSaver::MODE_WRITE, File().c_str(), nullptr, nullptr);
        for (CBaseObject* object = gObjectManager->rootObject->objfirst; object; object = object->next)
        {
            gChunkSaver.BeginChunk("elem");
            object->Serialize(0);
            gChunkSaver.EndChunk("elem");
        }
        gChunkSaver.Close();
        gObjectManager->SnapshotObjectPointers(false);
    }

    void Read()
    {
        gChunkSaver.Open(ChunkSaver::MODE_READ, File().c_str(), nullptr, nullptr);
        gChunkSaver.SetIdLimit(kObjects + 1);
        for (CBaseObject* object = gObjectManager->rootObject->objfirst; object; object = object->next)
        {
            gChunkSaver.BeginChunk("elem");
            // The references read are queued for the fix-up; these objects keep theirs.
            CBaseObject* parent = object->belongsTo;
            CBaseObject* next = object->Update_next;
            CBaseObject* previous = object->Update_prev;
            object->Serialize(1);
            object->belongsTo = parent;
            object->Update_next = next;
            object->Update_prev = previous;
            gChunkSaver.EndChunk("elem");
        }
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
    }

private:
    std::string m_folder;
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
};
} // namespace objectserializebench

// Arg 0 writes, 1 reads.
static void BM_ObjectSerialize(benchmark::State& state)
{
    objectserializebench::Scene scene;
    scene.Write();
    for (auto _ : state)
    {
        if (state.range(0) == 0)
            scene.Write();
        else
            scene.Read();
    }
    state.SetItemsProcessed(state.iterations() * objectserializebench::kObjects);
    state.SetLabel(state.range(0) == 0 ? "write" : "read");
}
BENCHMARK(BM_ObjectSerialize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
