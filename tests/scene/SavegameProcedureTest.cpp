// The savegame container: the chunk tree it writes, compressed and plain savegames read
// back with their object references, damaged savegames that change nothing, refused
// names, and the flattened scene names of per-scene saves.
#include "script/ScriptHostFixture.h"

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/FileUtils.h"
#include "core/GlobalTimer.h"
#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/StreamFiles.h"
#include "game/Game.h"
#include "scene/BaseTemplate.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/FrameClock.h"
#include "scene/ObjectLink.h"
#include "scene/SavegameProcedure.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "tests/files/SaveFolderRedirect.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace savegametest
{

// A scene object holding one reference of each fix-up kind.
class ProbeObject : public CBaseObject
{
public:
    void Serialize(int32_t phase) override
    {
        CBaseObject::Serialize(phase);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "pay ", 4, &payload);
        gChunkSaver.SerializeTemplateRef("tpl ", &objectTemplate);
        gChunkSaver.SerializeObjectRef("tgt ", &target);
        gChunkSaver.SerializeObjectHandle("hnd ", handle);
        gChunkSaver.SerializeTypedValue("typ ", typed);
        gChunkSaver.SerializeObjectValuePair("pai ", pair);
    }
    void RestoreAfterLoad() override { ++restored; }

    bool dynamic = false;
    int32_t payload = 0;
    CBaseObject* target = nullptr;
    CObjectHandle handle;
    CTypedValue typed;
    ChunkObjectValuePair pair{nullptr, 0};
    int restored = 0;
};

// An object manager whose run-time ("dynamic") objects are saved, deleted and made again
// by a load, as the scene's own manager does.
class ProbeManager : public CObjectManager
{
public:
    ProbeManager() { CreateRootObject(); }
    // Destroying an object destroys its children: the newest objects (children come after
    // their parents) go first, each leaving its parent on the way.
    ~ProbeManager() override
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            it->reset();
    }

    ProbeObject* Add(int32_t id, const char* name, CBaseObject* parent, bool dynamic)
    {
        auto object = std::make_unique<ProbeObject>();
        object->id = id;
        object->dynamic = dynamic;
        std::snprintf(object->Name, sizeof(object->Name), "%s", name);
        LinkUnder(object.get(), parent ? parent : rootObject);
        objects.push_back(std::move(object));
        return objects.back().get();
    }

    // The dynamic object a load made with that payload.
    ProbeObject* FindLoaded(int32_t payload) const
    {
        for (const auto& object : objects)
        {
            if (object->dynamic && object->belongsTo && object->payload == payload)
                return object.get();
        }
        return nullptr;
    }

    // Takes the object (and its children) out of the tree; it stays allocated.
    void Remove(CBaseObject* object)
    {
        CBaseObject* parent = object->belongsTo;
        (object->prev ? object->prev->next : parent->objfirst) = object->next;
        (object->next ? object->next->prev : parent->objlast) = object->prev;
        object->prev = object->next = object->belongsTo = nullptr;
    }

    ProbeObject* Find(const char* name) const
    {
        for (const auto& object : objects)
        {
            if (std::strcmp(object->Name, name) == 0 && (object->belongsTo || object.get() == rootObject))
                return object.get();
        }
        return nullptr;
    }

    void SerializeObjectManager(int32_t direction) override
    {
        ChunkSaver& file = gChunkSaver;
        std::vector<ProbeObject*> dynamicObjects;
        for (const auto& object : objects)
        {
            if (object->dynamic && IsObjectPointerValid(object.get()))
                dynamicObjects.push_back(object.get());
        }
        int32_t count = static_cast<int32_t>(dynamicObjects.size());
        if (direction == 0)
        {
            file.BeginChunkWithValue("Objs", count);
            for (ProbeObject* object : dynamicObjects)
            {
                file.BeginChunk("elem");
                object->Serialize(0);
                file.EndChunk("elem");
            }
            file.EndChunk("Objs");
            return;
        }
        for (ProbeObject* object : dynamicObjects)
            Remove(object);
        CSceneIterator walk(CSceneIterator::kWalkAll);
        while (CBaseObject* object = walk.Next())
            file.AddLoadedObject(object, false);
        file.BeginChunkWithValue("Objs", count);
        for (int32_t i = 0; i < count; ++i)
        {
            file.BeginChunk("elem");
            auto object = std::make_unique<ProbeObject>();
            object->dynamic = true;
            LinkUnder(object.get(), rootObject);
            object->Serialize(direction);
            file.AddLoadedObject(object.get(), true);
            objects.push_back(std::move(object));
            file.EndChunk("elem");
        }
        file.EndChunk("Objs");
    }

    std::vector<std::unique_ptr<ProbeObject>> objects;

private:
    static void LinkUnder(CBaseObject* object, CBaseObject* parent)
    {
        object->belongsTo = parent;
        object->prev = parent->objlast;
        object->next = nullptr;
        if (parent->objlast)
            parent->objlast->next = object;
        else
            parent->objfirst = object;
        parent->objlast = object;
    }
};

struct Chunk
{
    std::string tag;
    std::string payload;
};

// The chunks lying one after another in the bytes; stops at the first that does not fit.
std::vector<Chunk> ChunksOf(const std::string& bytes)
{
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 8 <= bytes.size())
    {
        int32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (size < 0 || static_cast<size_t>(size) > bytes.size() - at - 8)
            break;
        chunks.push_back(Chunk{bytes.substr(at, 4), bytes.substr(at + 8, static_cast<size_t>(size))});
        at += 8 + static_cast<size_t>(size);
    }
    return chunks;
}

std::vector<std::string> TagsOf(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> tags;
    for (const Chunk& chunk : chunks)
        tags.push_back(chunk.tag);
    return tags;
}

const Chunk* FindChunk(const std::vector<Chunk>& chunks, const char* tag)
{
    for (const Chunk& chunk : chunks)
    {
        if (chunk.tag == tag)
            return &chunk;
    }
    return nullptr;
}

// The engine's paths separate with "\\" as well; the standard library's only with "/".
std::string LocalPath(std::string path)
{
    for (char& c : path)
        c = c == '\\' ? '/' : c;
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(LocalPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(LocalPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace savegametest

class SavegameTest : public ::testing::Test
{
protected:
    SavegameTest() : console(ENGINE_LOCAL_AGENT) {}

    void SetUp() override
    {
        // Object and template references are resolved by the scene, as start-up installs it.
        InstallChunkObjectResolver();
        m_root = MakeTempFolder("savegame");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "program");
        m_saveFolders.Redirect(m_root);

        m_savedManager = gObjectManager;
        m_savedTemplates = gTemplateManager;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_savedGameTime = gGlobalTimer.GetGameTime();
        m_savedPrevious = gFrameClock.PreviousFrameTime;
        m_savedFrame = gFrameClock.CurrentFrameTime;
        gEngineGlobals.GameDebugFeel = &debug;
        pine = templates.AddTemplate(std::make_unique<CBaseTemplate>(0u, "Pine", "templates\\Pine.tmp"), -1);
        templates.GetTemplate(pine)->SetLoaded(true);
        gTemplateManager = &templates;

        manager = new savegametest::ProbeManager();
        gObjectManager = manager;
        gSceneLoader.SetCurrentSceneFolder("scenes\\hill.scene");
        gSceneLoader.Mode = SM_LOAD_SAVEGAME;
        gSceneLoader.DeleteScene(true);
        gSceneLoader.loadedObjects.Clear();
        BuildScene();
        console.TakeLines();
    }

    void TearDown() override
    {
        if (gLua.GetState())
            gLua.Close();
        gLua.SetRunning(false);
        // Deleting the scene also leaves the loader's keep flag cleared.
        if (gObjectManager == m_savedManager)
            gObjectManager = nullptr;
        gSceneLoader.DeleteScene(false);
        gObjectManager = m_savedManager;
        gTemplateManager = m_savedTemplates;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gGlobalTimer.SetGameTime(m_savedGameTime);
        gFrameClock.PreviousFrameTime = m_savedPrevious;
        gFrameClock.CurrentFrameTime = m_savedFrame;
        gSceneLoader.SetCurrentSceneFolder("");
        gSceneLoader.Mode = SM_NO_SWITCHING;
        gSceneLoader.loadedObjects.Clear();
        m_saveFolders.Restore();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Static: Tree and Rock (with Missing, which the load will not find). Dynamic: Runner
    // with its child Shadow, each holding one reference of every kind.
    void BuildScene()
    {
        savegametest::ProbeObject* tree = manager->Add(2, "Tree", nullptr, false);
        manager->Add(3, "Rock", nullptr, false);
        savegametest::ProbeObject* missing = manager->Add(5, "Missing", nullptr, false);
        savegametest::ProbeObject* runner = manager->Add(10, "Runner", nullptr, true);
        savegametest::ProbeObject* shadow = manager->Add(11, "Shadow", runner, true);
        runner->objectTemplate = templates.GetTemplate(pine);
        runner->objectTemplate->AddRef(); // as the object manager does for a placed object
        runner->payload = 41;
        runner->target = tree;
        runner->handle.Attach(shadow);
        runner->typed.SetObject(runner, 0);
        runner->pair = ChunkObjectValuePair{tree, 77};
        shadow->payload = 42;
        shadow->target = missing;
        shadow->handle.Attach(tree);
        shadow->typed.SetObject(missing, 0);
        shadow->pair = ChunkObjectValuePair{missing, 5};
    }

    // A new manager with the scene of BuildScene, kept as the current one.
    void ResetScene()
    {
        gSceneLoader.DeleteScene(false);
        manager = new savegametest::ProbeManager();
        gObjectManager = manager;
        gSceneLoader.DeleteScene(true);
        gSceneLoader.loadedObjects.Clear();
        BuildScene();
    }

    // The savegame of "slot", as the standard library spells it.
    std::string SavegamePath() const { return savegametest::LocalPath(GetSavegamePath("slot")); }

    bool Save()
    {
        CGameTime time = gameTime;
        return gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "slot");
    }

    bool Load() { return gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, gameTime, "slot"); }

    // The savegame's chunk file, unpacked when it is compressed.
    std::string ChunkBytes()
    {
        const std::string bytes = savegametest::ReadFile(SavegamePath());
        if (bytes.compare(0, 4, "FILE") == 0)
            return bytes;
        const std::string unpacked = (m_root / "unpacked").string();
        EXPECT_EQ(DecompressStreamFile(SavegamePath().c_str(), unpacked.c_str()), 1);
        return savegametest::ReadFile(unpacked);
    }

    std::vector<std::string> TemporaryFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root / "tmp"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ScriptConsole console;
    CGameDebugFeel debug;
    CTemplateManager templates;
    int32_t pine = -1;
    savegametest::ProbeManager* manager = nullptr;
    CGameTime gameTime = CGameTime::FromTicks(123456789);

private:
    std::filesystem::path m_root;
    SaveFolderRedirect m_saveFolders;
    CObjectManager* m_savedManager = nullptr;
    CTemplateManager* m_savedTemplates = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    CGameTime m_savedGameTime;
    CGameTime m_savedPrevious;
    CGameTime m_savedFrame;
};

TEST_F(SavegameTest, ChunksComeInTheirOrder)
{
    // A scene that was loaded afresh (not kept) writes its templates as well.
    gSceneLoader.DeleteScene(false);
    manager = new savegametest::ProbeManager();
    gObjectManager = manager;
    BuildScene();
    ASSERT_FALSE(gSceneLoader.IsSceneKept());
    debug.Use_uncompressed_savegame_format = 1;
    gFrameClock.PreviousFrameTime = CGameTime::FromTicks(99);
    ASSERT_TRUE(Save());
    const std::string bytes = savegametest::ReadFile(SavegamePath());
    ASSERT_EQ(bytes.compare(0, 4, "FILE"), 0);

    const auto top = savegametest::ChunksOf(bytes);
    EXPECT_EQ(savegametest::TagsOf(top), (std::vector<std::string>{"FILE", "SAVE"}));
    const auto file = savegametest::ChunksOf(top.at(0).payload);
    EXPECT_EQ(savegametest::TagsOf(file), (std::vector<std::string>{"fnam"}));
    EXPECT_EQ(file.at(0).payload, std::string("scenes\\hill.scene") + '\0');
    const auto save = savegametest::ChunksOf(top.at(1).payload);
    EXPECT_EQ(savegametest::TagsOf(save),
              (std::vector<std::string>{"INFO", "GAME", "SCRT", "TPLM", "OBJM", "ADDS"}));
    const auto info = savegametest::ChunksOf(save.at(0).payload);
    ASSERT_EQ(savegametest::TagsOf(info), (std::vector<std::string>{"SCEN", "TIME", "PFTM", "MXID"}));
    int64_t time = 0;
    int64_t previous = 0;
    int32_t idLimit = 0;
    ASSERT_EQ(info[1].payload.size(), 8u);
    ASSERT_EQ(info[2].payload.size(), 8u);
    ASSERT_EQ(info[3].payload.size(), 4u);
    std::memcpy(&time, info[1].payload.data(), 8);
    std::memcpy(&previous, info[2].payload.data(), 8);
    std::memcpy(&idLimit, info[3].payload.data(), 4);
    EXPECT_EQ(time, gameTime.GetTicks());
    EXPECT_EQ(previous, 99);
    EXPECT_EQ(idLimit, 12);
    EXPECT_EQ(info[0].payload, std::string("scenes\\hill.scene") + '\0');
    // "GAME": the player control's chunks (from "camS" to "$blk"), then the loading flag.
    const std::vector<std::string> gameTags =
        savegametest::TagsOf(savegametest::ChunksOf(save.at(1).payload));
    ASSERT_GE(gameTags.size(), 3u);
    EXPECT_EQ(gameTags.front(), "camS");
    EXPECT_EQ(gameTags[gameTags.size() - 2], "$blk");
    EXPECT_EQ(gameTags.back(), "lsGP");
    const auto templateUse = savegametest::ChunksOf(save.at(3).payload);
    ASSERT_EQ(savegametest::TagsOf(templateUse), (std::vector<std::string>{"TPLS"}));
    const std::string& tpls = templateUse[0].payload;
    ASSERT_GE(tpls.size(), 4u);
    EXPECT_EQ(tpls.substr(0, 4), std::string("\x01\0\0\0", 4));
    const auto references = savegametest::ChunksOf(tpls.substr(4));
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(references[0].tag, "tpl=");
    EXPECT_EQ(references[0].payload, std::string("templates\\Pine.tmp") + '\0');

    // A scene kept by the last deletion writes no template block.
    gSceneLoader.DeleteScene(true);
    ASSERT_TRUE(Save());
    const auto kept =
        savegametest::ChunksOf(savegametest::ChunksOf(savegametest::ReadFile(SavegamePath())).at(1).payload);
    EXPECT_EQ(savegametest::TagsOf(kept), (std::vector<std::string>{"INFO", "GAME", "SCRT", "OBJM", "ADDS"}));
}

TEST_F(SavegameTest, EveryStageReportsItsTime)
{
    ASSERT_TRUE(Save());
    const std::vector<ConsoleLine> lines = console.TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], (ConsoleLine{COLOR_GREEN, "Saving to '" + GetSavegamePath("slot") + "'"}));
    const char* stages[] = {"SAVE init ",    "SAVE lua environment ", "SAVE lua binary ",
                            "SAVE Game ",    "SAVE Scriptcontainer ", "SAVE templates",
                            "SAVE objects ", "SAVE camera/feel ",     "SAVE compress",
                            "SAVE finish "};
    size_t at = 0;
    for (const char* stage : stages)
    {
        const std::string prefix = std::string(stage) + " = ";
        while (at < lines.size() && lines[at].text.compare(0, prefix.size(), prefix) != 0)
            ++at;
        ASSERT_LT(at, lines.size()) << stage;
        EXPECT_EQ(lines[at].text.substr(lines[at].text.size() - 5), " sec.") << stage;
    }
    EXPECT_EQ(ScriptConsole::Count(lines, "SAVE time1 pt/gt: "), 1);
    EXPECT_EQ(ScriptConsole::Count(lines, "SAVE time2 pt/gt: "), 1);

    ASSERT_TRUE(Load());
    EXPECT_EQ(console.TakeLines().at(0),
              (ConsoleLine{COLOR_GREEN, "Loading from '" + GetSavegamePath("slot") + "'"}));
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(SavegameTest, CompressedAndPlainSavegamesLoadWithTheirReferences)
{
    for (const bool plain : {false, true})
    {
        SCOPED_TRACE(plain ? "plain" : "compressed");
        ResetScene();
        debug.Use_uncompressed_savegame_format = plain ? 1 : 0;
        gameTime = CGameTime::FromTicks(123456789);
        const CGameTime savedTime = gameTime;
        gFrameClock.PreviousFrameTime = CGameTime::FromTicks(31);
        ASSERT_TRUE(Save());
        EXPECT_EQ(savegametest::ReadFile(SavegamePath()).compare(0, 4, "FILE") == 0, plain);

        // Between save and load the world moves on, and one object leaves the scene.
        gameTime = CGameTime::FromTicks(1);
        gFrameClock.PreviousFrameTime = CGameTime::FromTicks(2);
        savegametest::ProbeObject* oldRunner = manager->Find("Runner");
        manager->Remove(manager->Find("Missing"));
        // The setting does not matter for reading: the file tells.
        debug.Use_uncompressed_savegame_format = plain ? 0 : 1;

        ASSERT_TRUE(Load());
        EXPECT_EQ(gameTime.GetTicks(), savedTime.GetTicks());
        EXPECT_EQ(gFrameClock.PreviousFrameTime.GetTicks(), 31);
        EXPECT_EQ(gFrameClock.CurrentFrameTime.GetTicks(), savedTime.GetTicks());
        EXPECT_LT(std::llabs(gGlobalTimer.GetGameTime().GetTicks() - savedTime.GetTicks()),
                  gCounterFrequencyTicks);

        savegametest::ProbeObject* tree = manager->Find("Tree");
        savegametest::ProbeObject* runner = manager->FindLoaded(41);
        savegametest::ProbeObject* shadow = manager->FindLoaded(42);
        ASSERT_NE(runner, nullptr);
        ASSERT_NE(shadow, nullptr);
        EXPECT_NE(runner, oldRunner);
        EXPECT_EQ(runner->id, 10);
        EXPECT_EQ(shadow->id, 11);
        EXPECT_EQ(runner->objectTemplate, templates.GetTemplate(pine));
        // Kind 0, a pointer; kind 1, a handle, linked into its new target's chain.
        EXPECT_EQ(runner->target, tree);
        EXPECT_EQ(runner->handle.GetTarget(), shadow);
        EXPECT_EQ(shadow->linkTail, &runner->handle);
        // Kind 2, a typed value; kind 3, an object with a number.
        EXPECT_EQ(runner->typed.kind, CTypedValue::KIND_OBJECT);
        EXPECT_EQ(runner->typed.object, runner);
        EXPECT_EQ(runner->pair.object, tree);
        EXPECT_EQ(runner->pair.value, 77);
        // Ids whose objects were not loaded restore as null or unset.
        EXPECT_EQ(shadow->target, nullptr);
        EXPECT_EQ(shadow->typed.kind, CTypedValue::KIND_UNSET);
        EXPECT_EQ(shadow->pair.object, nullptr);
        EXPECT_EQ(shadow->pair.value, 5);
        EXPECT_EQ(shadow->handle.GetTarget(), tree);
        // The made objects are back under their saved parents and finished their load.
        EXPECT_EQ(runner->belongsTo, manager->rootObject);
        EXPECT_EQ(shadow->belongsTo, runner);
        EXPECT_EQ(runner->objfirst, shadow);
        EXPECT_EQ(runner->restored, 1);
        EXPECT_EQ(shadow->restored, 1);
        EXPECT_EQ(gSceneLoader.loadedObjects.Find(10), runner);
        EXPECT_EQ(gSceneLoader.loadedObjects.Find(11), shadow);
        EXPECT_EQ(gChunkSaver.GetFixups().GetCount(), 0);
        EXPECT_EQ(gChunkSaver.GetLoadedObjects().GetCount(), 0);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

TEST_F(SavegameTest, PlainSavegamesBeginningWithSaveAreRead)
{
    debug.Use_uncompressed_savegame_format = 1;
    ASSERT_TRUE(Save());
    const auto top = savegametest::ChunksOf(savegametest::ReadFile(SavegamePath()));
    ASSERT_EQ(top.size(), 2u);
    // The same chunks with "SAVE" first.
    std::string reordered;
    for (const auto* chunk : {&top[1], &top[0]})
    {
        const int32_t size = static_cast<int32_t>(chunk->payload.size());
        reordered += chunk->tag;
        reordered.append(reinterpret_cast<const char*>(&size), 4);
        reordered += chunk->payload;
    }
    savegametest::WriteFile(SavegamePath(), reordered);
    debug.Use_uncompressed_savegame_format = 0;
    EXPECT_TRUE(Load());
}

TEST_F(SavegameTest, WithoutTheTemplateBlockTheTemplatesInMemoryServe)
{
    debug.Use_uncompressed_savegame_format = 1;
    ASSERT_TRUE(gSceneLoader.IsSceneKept());
    ASSERT_TRUE(Save());
    const auto top = savegametest::ChunksOf(savegametest::ReadFile(SavegamePath()));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(savegametest::FindChunk(savegametest::ChunksOf(top[1].payload), "TPLM"), nullptr);
    console.TakeLines();
    ASSERT_TRUE(Load());
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "cannot find template"), 0);
    EXPECT_EQ(templates.FindTemplateByFileName("Pine"), pine);
    savegametest::ProbeObject* runner = manager->FindLoaded(41);
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->objectTemplate, templates.GetTemplate(pine));
}

TEST_F(SavegameTest, DamagedSavegamesChangeNothing)
{
    debug.Use_uncompressed_savegame_format = 1;
    ASSERT_TRUE(Save());
    const std::string plain = savegametest::ReadFile(SavegamePath());
    debug.Use_uncompressed_savegame_format = 0;
    ASSERT_TRUE(Save());
    const std::string packed = savegametest::ReadFile(SavegamePath());
    const auto top = savegametest::ChunksOf(plain);
    ASSERT_EQ(top.size(), 2u);
    const std::string fileChunk = plain.substr(0, 8 + top[0].payload.size());

    // A plain file whose "INFO" lacks "MXID".
    const auto save = savegametest::ChunksOf(top[1].payload);
    const auto info = savegametest::ChunksOf(save.at(0).payload);
    auto chunkBytes = [](const std::string& tag, const std::string& payload)
    {
        const int32_t size = static_cast<int32_t>(payload.size());
        return tag + std::string(reinterpret_cast<const char*>(&size), 4) + payload;
    };
    std::string shortInfo;
    for (size_t i = 0; i + 1 < info.size(); ++i)
        shortInfo += chunkBytes(info[i].tag, info[i].payload);
    std::string badTime;
    for (const auto& chunk : info)
        badTime += chunkBytes(chunk.tag, chunk.tag == "TIME" ? std::string(4, 'x') : chunk.payload);

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"three bytes", "FIL"},
        {"truncated compressed", packed.substr(0, packed.size() / 2)},
        {"compressed with a flipped byte", packed.substr(0, packed.size() / 2) +
                                               char(packed[packed.size() / 2] ^ 0x40) +
                                               packed.substr(packed.size() / 2 + 1)},
        {"garbage", std::string(300, '\x5a')},
        {"truncated plain", plain.substr(0, plain.size() - 10)},
        {"plain without SAVE", fileChunk},
        {"SAVE without INFO", fileChunk + chunkBytes("SAVE", chunkBytes("GAME", ""))},
        {"INFO without MXID", fileChunk + chunkBytes("SAVE", chunkBytes("INFO", shortInfo))},
        {"TIME of 4 bytes", fileChunk + chunkBytes("SAVE", chunkBytes("INFO", badTime))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        savegametest::WriteFile(SavegamePath(), c.bytes);
        CObjectManager* before = gObjectManager;
        savegametest::ProbeObject* runner = manager->Find("Runner");
        const int64_t time = gameTime.GetTicks();
        const bool kept = gSceneLoader.IsSceneKept();
        console.TakeLines();
        EXPECT_FALSE(Load());
        EXPECT_EQ(gChunkSaver.GetMode(), ChunkSaver::MODE_CLOSED);
        EXPECT_EQ(gObjectManager, before);
        EXPECT_EQ(manager->Find("Runner"), runner);
        EXPECT_EQ(runner->target, manager->Find("Tree"));
        EXPECT_EQ(gameTime.GetTicks(), time);
        EXPECT_EQ(gSceneLoader.IsSceneKept(), kept);
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "is damaged"), 1);
        EXPECT_TRUE(TemporaryFiles().empty());
    }

    std::filesystem::remove(SavegamePath());
    EXPECT_FALSE(Load());
    EXPECT_EQ(gChunkSaver.GetMode(), ChunkSaver::MODE_CLOSED);
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "not found"), 1);
}

TEST_F(SavegameTest, ASavegameOfAnotherSceneNeedsThatScene)
{
    ASSERT_TRUE(Save());
    gSceneLoader.SetCurrentSceneFolder("scenes\\valley.scene");
    EXPECT_FALSE(Load());
    // The old scene went; the scene of the savegame could not be read.
    ASSERT_NE(gObjectManager, nullptr);
    EXPECT_EQ(dynamic_cast<savegametest::ProbeManager*>(gObjectManager), nullptr);
    EXPECT_FALSE(gSceneLoader.IsSceneKept());
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "could not be loaded"), 1);
    EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(SavegameTest, ScenePathsCompareWithoutCaseOrSlashKind)
{
    ASSERT_TRUE(Save());
    gSceneLoader.SetCurrentSceneFolder("SCENES/Hill.scene");
    EXPECT_TRUE(Load());
    EXPECT_TRUE(gSceneLoader.IsSceneKept());
    EXPECT_EQ(gObjectManager, static_cast<CObjectManager*>(manager));
}

TEST_F(SavegameTest, SaveNamesMustBeOneFileName)
{
    const char* refused[] = {"", ".", "..", "a/b", "a\\b", "/abs", "..\\up", "bell\x07", "del\x7f"};
    for (const char* name : refused)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsValidSaveName(name));
        CGameTime time = gameTime;
        EXPECT_FALSE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, name));
        EXPECT_FALSE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, time, name));
        EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "refused"), 2);
    }
    EXPECT_FALSE(IsValidSaveName(nullptr));
    for (const char* name : {"-(MAIN)-", "hill_a.scene", "it's mine", "...dots"})
        EXPECT_TRUE(IsValidSaveName(name)) << name;
}

TEST_F(SavegameTest, FlattenedScenePaths)
{
    const struct
    {
        const char* path;
        const char* flat;
    } cases[] = {
        {"scenes\\hill\\a.scene", "hill_a.scene"},
        {"Scenes/x/y.scene", "x_y.scene"},
        {"other\\x.scene", "other_x.scene"},
        {"scen", "scen"},
        {"scenesX\\a", "scenesX_a"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        char flat[64];
        FlattenScenePath(c.path, flat);
        EXPECT_STREQ(flat, c.flat) << c.path;
    }
    char small[5];
    FlattenScenePath("scenes\\abcdefgh", small);
    EXPECT_STREQ(small, "abcd");
    char current[64];
    FlattenCurrentScenePath(current);
    EXPECT_STREQ(current, "hill.scene");
}

TEST_F(SavegameTest, ScriptsSaveBesideAndAFailedSaveKeepsTheOldOne)
{
    gLua.Start(0);
    ASSERT_NE(gLua.GetState(), nullptr);
    ASSERT_EQ(luaL_dostring(gLua.GetState(),
                            "gSave = {}; function gSave.Save(path) gSavedPath = path end; gScore = 12"),
              0);
    CGameTime time = gameTime;
    ASSERT_TRUE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "it's"));
    const std::string path = savegametest::LocalPath(GetSavegamePath("it's"));
    lua_getglobal(gLua.GetState(), "gSavedPath");
    std::string expected = path;
    for (char& c : expected)
        c = c == '\\' ? '/' : c;
    EXPECT_EQ(std::string(lua_tostring(gLua.GetState(), -1)), expected);
    lua_pop(gLua.GetState(), 1);
    EXPECT_TRUE(std::filesystem::exists(path + ".lb"));

    // The script state cannot be written: the savegame is not touched.
    ASSERT_TRUE(Save());
    const std::string before = savegametest::ReadFile(SavegamePath());
    std::filesystem::remove(SavegamePath() + ".lb");
    std::filesystem::create_directories(SavegamePath() + ".lb");
    manager->Find("Runner")->payload = 1000;
    EXPECT_FALSE(Save());
    EXPECT_EQ(savegametest::ReadFile(SavegamePath()), before);
    EXPECT_TRUE(TemporaryFiles().empty());

    // Nor when the savegame itself cannot be put in place.
    const std::string other = savegametest::LocalPath(GetSavegamePath("blocked"));
    std::filesystem::create_directories(other);
    time = gameTime;
    EXPECT_FALSE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "blocked"));
    EXPECT_TRUE(std::filesystem::is_directory(other));
    EXPECT_TRUE(TemporaryFiles().empty());
}
