// Savegames at work. BM_SavegameRoundTrip saves and loads a compressed savegame of 1,000,
// 10,000 and 100,000 fake objects, each with four references to resolve; the target is a
// load at least half as fast as unpacking the same file and reading its chunks plainly,
// measured in the same run and reported as vs_plain (plain time / load time, at least 0.5),
// and a load time per object (load_us_per_object) that stays flat as the count grows: at
// 100,000 within 1.5x of that at 1,000.
// BM_LuaStateSaveLoad writes (0) and reads (1) a script state of 10,000 entries; the
// target is under 20 ms each way.
#include "BenchSupport.h"
#include "core/EngineMode.h"
#include "core/FileUtils.h"
#include "core/GameTime.h"
#include "core/TypedValue.h"
#include "core/Vector.h"
#include "files/ChunkSaver.h"
#include "files/Savegame.h"
#include "files/StreamFiles.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "script/Bindings.h"
#include "script/LuaSystem.h"
#include "script/SavedScriptState.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace savebench
{

namespace fs = std::filesystem;

using benchsupport::SecondsSince;

// A program folder of its own, with the current-save folder inside; put back when done.
class SaveFolder
{
public:
    SaveFolder()
    {
        std::memcpy(m_program, gProgramFolder, sizeof(m_program));
        std::memcpy(m_currentSave, gCurrentSavePath, sizeof(m_currentSave));
        std::string pattern = (fs::temp_directory_path() / "savebench-XXXXXX").string();
        m_root = mkdtemp(pattern.data()) ? pattern : std::string();
        std::snprintf(gProgramFolder, sizeof(gProgramFolder), "%s/", m_root.c_str());
        std::snprintf(gCurrentSavePath, sizeof(gCurrentSavePath), "%s/current-save", m_root.c_str());
        fs::create_directories(gCurrentSavePath);
    }
    ~SaveFolder()
    {
        std::memcpy(gProgramFolder, m_program, sizeof(m_program));
        std::memcpy(gCurrentSavePath, m_currentSave, sizeof(m_currentSave));
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    const std::string& Root() const { return m_root; }

private:
    std::string m_root;
    char m_program[kEnginePathSize];
    char m_currentSave[kEnginePathSize];
};

// A run-time object with a payload and one reference of each fix-up kind. It empties its
// slot in the manager's list when it goes, whoever deletes it (a load deletes the objects
// it finds marked as saved in game).
class FakeObject : public CBaseObject
{
public:
    ~FakeObject() override
    {
        if (owner != nullptr)
            (*owner)[slot] = nullptr;
    }

    void Serialize(int32_t phase) override
    {
        CBaseObject::Serialize(phase);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "pay ", sizeof(payload), payload);
        gChunkSaver.SerializeObjectRef("tgt ", &target);
        gChunkSaver.SerializeObjectHandle("hnd ", handle);
        gChunkSaver.SerializeTypedValue("typ ", typed);
        gChunkSaver.SerializeObjectValuePair("pai ", pair);
    }

    float payload[16] = {};
    CBaseObject* target = nullptr;
    CObjectHandle handle;
    CTypedValue typed;
    ChunkObjectValuePair pair{nullptr, 0};
    std::vector<FakeObject*>* owner = nullptr;
    size_t slot = 0;
};

// The scene: a root and n fake objects chained by their references; a load deletes them
// and makes them again from the savegame, as the scene's manager does with run-time ones.
class FakeManager : public CObjectManager
{
public:
    explicit FakeManager(int count)
    {
        CreateRootObject();
        for (int i = 0; i < count; ++i)
        {
            FakeObject* object = Make();
            object->id = i + 1;
            for (int k = 0; k < 16; ++k)
                object->payload[k] = static_cast<float>(i * 16 + k);
        }
        for (size_t i = 0; i < objects.size(); ++i)
        {
            FakeObject* object = objects[i];
            FakeObject* next = objects[(i + 1) % objects.size()];
            object->target = next;
            object->handle.Attach(next);
            object->typed.SetObject(next, 0);
            object->pair = ChunkObjectValuePair{next, static_cast<int32_t>(i)};
        }
    }

    // The objects still alive are freed here, each unlinking itself from the root, before
    // the base class tears the root down.
    ~FakeManager() override { DeleteObjects(); }
    FakeManager(const FakeManager&) = delete;
    FakeManager& operator=(const FakeManager&) = delete;

    void SerializeObjectManager(int32_t direction) override
    {
        ChunkSaver& file = gChunkSaver;
        int32_t count = static_cast<int32_t>(objects.size());
        if (direction == 0)
        {
            file.BeginChunkWithValue("Objs", count);
            for (const auto& object : objects)
            {
                file.BeginChunk("elem");
                object->Serialize(0);
                file.EndChunk("elem");
            }
            file.EndChunk("Objs");
            return;
        }
        DeleteObjects();
        file.AddLoadedObject(rootObject, false);
        file.BeginChunkWithValue("Objs", count);
        objects.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
        {
            file.BeginChunk("elem");
            FakeObject* object = Make();
            object->Serialize(direction);
            file.AddLoadedObject(object, true);
            file.EndChunk("elem");
        }
        file.EndChunk("Objs");
    }

    // Objects still alive.
    size_t CountObjects() const
    {
        size_t count = 0;
        for (const FakeObject* object : objects)
            count += object != nullptr ? 1 : 0;
        return count;
    }

    std::vector<FakeObject*> objects;

private:
    void DeleteObjects()
    {
        for (size_t i = objects.size(); i-- > 0;)
            delete objects[i];
        objects.clear();
    }

    FakeObject* Make()
    {
        auto* object = new FakeObject();
        object->belongsTo = rootObject;
        object->prev = rootObject->objlast;
        (rootObject->objlast ? rootObject->objlast->next : rootObject->objfirst) = object;
        rootObject->objlast = object;
        object->owner = &objects;
        object->slot = objects.size();
        objects.push_back(object);
        return object;
    }
};

// The chunks of an unpacked savegame read plainly: every object's chunks into scratch
// values, without making objects or resolving references.
void ReadPlainly(const std::string& path)
{
    ChunkSaver file;
    file.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr);
    char text[520];
    file.BeginChunk("FILE").SerializeString("fnam", text).EndChunk("FILE");
    file.BeginChunk("SAVE").BeginChunk("INFO");
    int64_t time = 0;
    int32_t limit = 0;
    file.SerializeString("SCEN", text);
    file.Process(ChunkSaver::OP_WHOLE, "TIME", 8, &time).Process(ChunkSaver::OP_WHOLE, "PFTM", 8, &time);
    file.Process(ChunkSaver::OP_WHOLE, "MXID", 4, &limit).EndChunk("INFO");
    file.BeginChunk("OBJM");
    int32_t count = 0;
    file.SerializeString("IdSt", text);
    file.BeginChunkWithValue("Objs", count);
    int32_t words[2];
    float payload[16];
    for (int32_t i = 0; i < count; ++i)
    {
        file.BeginChunk("elem");
        file.Process(ChunkSaver::OP_WHOLE, "$id$", 4, words).Process(ChunkSaver::OP_WHOLE, "$par", 4, words);
        file.Process(ChunkSaver::OP_WHOLE, "pay ", sizeof(payload), payload);
        file.Process(ChunkSaver::OP_WHOLE, "tgt ", 4, words).Process(ChunkSaver::OP_WHOLE, "hnd ", 4, words);
        file.Process(ChunkSaver::OP_WHOLE, "typ ", 8, words).Process(ChunkSaver::OP_WHOLE, "pai ", 8, words);
        file.EndChunk("elem");
    }
    file.EndChunk("Objs").EndChunk("OBJM").EndChunk("SAVE");
    file.Close();
}

} // namespace savebench

static void BM_SavegameRoundTrip(benchmark::State& state)
{
    using namespace savebench;
    SaveFolder folder;
    CObjectManager* savedManager = gObjectManager;
    auto* manager = new FakeManager(static_cast<int>(state.range(0)));
    gObjectManager = manager;
    gSceneLoader.SetCurrentSceneFolder("scenes\\bench.scene");
    gSceneLoader.DeleteScene(true);
    const std::string path = GetSavegamePath("bench");
    const std::string unpacked = folder.Root() + "/unpacked";

    double loadSeconds = 0;
    double plainSeconds = 0;
    bool ok = true;
    for (auto _ : state)
    {
        CGameTime time = CGameTime::FromTicks(1000);
        ok = gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "bench") && ok;
        auto start = std::chrono::steady_clock::now();
        ok = gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, time, "bench") && ok;
        loadSeconds += SecondsSince(start);

        state.PauseTiming();
        // Begin game empties this list after every load.
        gSceneLoader.loadedObjects.Clear();
        start = std::chrono::steady_clock::now();
        ok = DecompressStreamFile(path.c_str(), unpacked.c_str()) == 1 && ok;
        ReadPlainly(unpacked);
        plainSeconds += SecondsSince(start);
        state.ResumeTiming();
    }
    if (!ok || manager->CountObjects() != static_cast<size_t>(state.range(0)))
        state.SkipWithError("the savegame did not round-trip");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadSeconds / iterations * 1000.0;
    state.counters["plain_ms"] = plainSeconds / iterations * 1000.0;
    state.counters["vs_plain"] = loadSeconds > 0 ? plainSeconds / loadSeconds : 0.0;
    state.counters["load_us_per_object"] =
        loadSeconds / iterations / static_cast<double>(state.range(0)) * 1e6;

    gSceneLoader.DeleteScene(false);
    gObjectManager = savedManager;
    gSceneLoader.SetCurrentSceneFolder("");
    gSceneLoader.loadedObjects.Clear();
}
BENCHMARK(BM_SavegameRoundTrip)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_LuaStateSaveLoad(benchmark::State& state)
{
    using namespace savebench;
    SaveFolder folder;
    const std::string path = folder.Root() + "/state.savegame";
    gLua.Start(0);
    lua_State* L = gLua.GetState();
    // 10,000 entries: numbers, texts, small tables and vectors.
    luaL_dostring(L, R"(
        gEntries = {}
        for i = 1, 2500 do
            gEntries["number" .. i] = i * 0.5
            gEntries["text" .. i] = "entry number " .. i
            gEntries["table" .. i] = { i, done = true, name = "t" .. i }
        end
    )");
    lua_getglobal(L, "gEntries");
    for (int i = 1; i <= 2500; ++i)
    {
        BindingPushClone(L, new CVector3(static_cast<float>(i), 1.0f, 2.0f), "CVector3");
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 1);
    bool ok = SaveLuaState(path.c_str());
    const bool loading = state.range(0) == 1;
    for (auto _ : state)
        ok = (loading ? LoadLuaState(path.c_str()) : SaveLuaState(path.c_str())) && ok;
    if (!ok)
        state.SkipWithError("the script state did not round-trip");
    state.SetLabel(loading ? "load" : "save");
    gLua.Close();
    gLua.SetRunning(false);
}
BENCHMARK(BM_LuaStateSaveLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
