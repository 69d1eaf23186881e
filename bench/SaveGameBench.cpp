// Saving and loading a game through the scene loader. BM_SaveGame saves a level with 2,000
// objects made at run time into the working save folder and its named copy (target: under
// 50 ms, MB/s of the main savegame reported); BM_LoadGame loads that save back through the
// request a script makes, RunPendingMode and ProcessAfterSaveLoad (target: under 150 ms).
// Sound, effects and characters are the engine's own stand-ins.
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/Savegame.h"
#include "game/Game.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "script/LuaSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace savegamebench
{

namespace fs = std::filesystem;

constexpr int32_t kObjects = 2000;

class RunTimeTemplate : public CBaseTemplate
{
public:
    RunTimeTemplate() : CBaseTemplate(70, "runner_int", nullptr)
    {
        Type = 1;
        Version = 3;
    }
    CBaseObject* NewObject() override
    {
        CBaseObject* object = new CBaseObject();
        object->MakeDefaultName(this);
        return object;
    }
};

// A program folder with its working save folder, a scenes mount holding the level
// "bench" and a template manager; everything is put back when it goes.
class GameFolder
{
public:
    GameFolder()
    {
        std::memcpy(m_program, gProgramFolder, sizeof(m_program));
        std::memcpy(m_currentSave, gCurrentSavePath, sizeof(m_currentSave));
        std::string pattern = (fs::temp_directory_path() / "savegamebench-XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? pattern : std::string();
        std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s/", m_root.c_str());
        std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s/current-save", m_root.c_str());
        fs::create_directories(gCurrentSavePath);
        fs::create_directories(m_root + "/scenes");
        fs::create_directories(m_root + "/backup");
        gFileSystem.MountDirectory("scenes", (m_root + "/scenes").c_str());
        gFileSystem.MountDirectory("backup", (m_root + "/backup").c_str());
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        const int32_t at = m_templates->AddTemplate(std::make_unique<RunTimeTemplate>(), 70);
        m_template = m_templates->GetTemplate(at);
        m_savedManager = gObjectManager;
        gObjectManager = nullptr;
        m_savedRunning = gGame.Run.GameRunning;
        gGame.Run.GameRunning = true;
    }
    ~GameFolder()
    {
        gSceneLoader.DeleteScene(false);
        gSceneLoader.SetCurrentSceneFolder("");
        gSceneLoader.loadedObjects.Clear();
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        gGame.Run.GameRunning = m_savedRunning;
        if (gLua.GetState())
            gLua.Close();
        gFileSystem.UnmountDirectory("scenes");
        gFileSystem.UnmountDirectory("backup");
        std::memcpy(gProgramFolder, m_program, sizeof(m_program));
        std::memcpy(gCurrentSavePath, m_currentSave, sizeof(m_currentSave));
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // The level on disk (as the game reads it) and in memory, with its objects made at
    // run time.
    bool EnterLevel()
    {
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        if (!gSceneLoader.SaveScene("scenes\\bench.scene", 4) ||
            !gSceneLoader.LoadScene("scenes\\bench.scene", 0))
            return false;
        for (int32_t i = 0; i < kObjects; ++i)
        {
            CBaseObject* object = m_template->NewObject();
            gObjectManager->rootObject->AddChild(object);
            object->SetID(gNextObjectID++);
            object->SetPosition(static_cast<float>(i), 1.0f, 2.0f);
            object->MarkSavedInGame();
        }
        gObjectManager->NextFreeObjectID();
        return true;
    }

    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
    char m_program[kEnginePathSize];
    char m_currentSave[kEnginePathSize];
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CBaseTemplate* m_template = nullptr;
    CObjectManager* m_savedManager = nullptr;
    bool m_savedRunning = false;
};

} // namespace savegamebench

static void BM_SaveGame(benchmark::State& state)
{
    savegamebench::GameFolder folder;
    if (!folder.EnterLevel())
    {
        state.SkipWithError("the level could not be made");
        return;
    }
    const std::string main = std::string(gCurrentSavePath) + "/-(MAIN)-.savegame";
    int64_t bytes = 0;
    for (auto _ : state)
    {
        gSceneLoader.SaveGame("bench", false);
        std::error_code error;
        bytes += static_cast<int64_t>(std::filesystem::file_size(main, error));
    }
    if (!std::filesystem::exists(folder.Root() + "/bench/saveparm.txt"))
        state.SkipWithError("the named save was not written");
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

static void BM_LoadGame(benchmark::State& state)
{
    savegamebench::GameFolder folder;
    if (!folder.EnterLevel())
    {
        state.SkipWithError("the level could not be made");
        return;
    }
    gSceneLoader.SaveGame("bench", false);
    for (auto _ : state)
    {
        gSceneLoader.LoadGame("bench");
        gSceneLoader.HandOverPendingRequest();
    }
    if (gSceneLoader.Mode != SM_NO_SWITCHING || !gObjectManager || !gObjectManager->rootObject)
        state.SkipWithError("the save did not load");
    else
        state.counters["objects"] = static_cast<double>(gObjectManager->rootObject->CountAllDowntree() - 1);
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);
