// The editor's lightmap commands: the log lines of a run in order, the clean-up of the
// scene's lightmap folder (and of nothing else), the selected and missing-only runs with
// their changed-lightmaps list, the pack they write and load again, and the editor script
// commands that start them and the farm.
#include "../mesh/MeshObjectFixture.h"

#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/MainFeel.h"
#include "platform/Sockets.h"
#include "platform/Threads.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "script/BindingTestState.h"
#include "tools/LightmapFarm.h"
#include "tools/SceneLightmapBuilder.h"
#include "world/LightmapsPak.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scenelightmapbuildertest
{
// Handed to CMainFeel as a callback in SetUp. It asks the loader at each call, so a test that
// empties the folder with SetCurrentSceneFolder("") changes the answer for later callers without
// installing the query again.
const char* DriversSceneFolder()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}

// Where each line first appears in the log, in the order given; npos for a missing one.
std::vector<size_t> LinePositions(const std::string& log, const std::vector<std::string>& lines)
{
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& line : lines)
    {
        // The search starts behind the previous hit, so a text listed twice has to appear twice.
        // The second "time: " of the full run can only match after "processing Second", not the
        // one printed for First.
        const size_t found = log.find(line, from);
        at.push_back(found);
        // A missing line leaves the start where it was. The lines after it are still looked for,
        // and a failing test names just the missing ones.
        if (found != std::string::npos)
            from = found + line.size();
    }
    return at;
}
} // namespace scenelightmapbuildertest

using namespace scenelightmapbuildertest;

// Runs each test on a drivers scene in the fixture's own folder tree, in editor mode, with 4 x 4
// tile lightmaps. The engine globals it changes are saved in members and put back by TearDown,
// because later tests in the same process read them too.
class SceneLightmapBuilderTest : public MeshObjectFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: Folder() below is built from m_root.
        MeshObjectFixture::SetUp();
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(DriversSceneFolder);
        gSceneLoader.SetCurrentSceneFolder("scenes\\drivers.scene");
        // Touch opens files in this folder and a stream does not create directories, so the folder
        // has to exist before the test body runs.
        std::filesystem::create_directories(Folder());
        m_settings.Lightmap_compression = 1;
        // The engine is given the address of a member, so the override must be cleared in
        // TearDown, before the fixture object goes.
        SetTextureSettingsOverride(&m_settings);
        m_savedFeel = gSceneMainFeel;
        m_savedCurrent = gCurrentSceneFeel;
        m_feel = std::make_unique<CSceneMainFeel>("Current scene");
        // With size 4 a computed tile has 16 texels, the same shape WriteTileImage writes by hand.
        m_feel->Terrain_lightmap_size = 4;
        gSceneMainFeel = m_feel.get();
        gCurrentSceneFeel = m_feel.get();
        // The list is global. An entry left from an earlier test would otherwise be taken for a
        // change made by this one.
        gChangedLightmaps.RemoveAll();
    }

    // The globals stop pointing at m_feel and m_settings here, while both still exist, since the
    // members are destroyed only after TearDown. The base goes last, as its SetUp went first.
    void TearDown() override
    {
        gChangedLightmaps.RemoveAll();
        gSceneMainFeel = m_savedFeel;
        gCurrentSceneFeel = m_savedCurrent;
        SetTextureSettingsOverride(nullptr);
        CMainFeel::SetSceneFolderQuery(m_savedQuery);
        gEngineMode = m_savedMode;
        MeshObjectFixture::TearDown();
    }

    // The same place the engine writes as "scenes\\drivers.scene\\Lightmaps", here as a full path
    // for the file system checks.
    std::filesystem::path Folder() const { return m_root / "scenes" / "drivers.scene" / "Lightmaps"; }
    std::filesystem::path Pak() const { return Folder() / "lightmaps_texture.pak"; }

    // The default byte is no valid image. That is enough where only the presence of a file
    // matters, and an existing file is overwritten.
    static void Touch(const std::filesystem::path& path, const std::string& bytes = "x")
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    // The tile is looked up again after its creation and stays the terrain's, so the tests do not
    // delete it.
    CTerrainTile* MakeTile(int32_t x, int32_t z)
    {
        SceneTerrain().CreateTile(x, z);
        return SceneTerrain().GetTile(x, z);
    }

    // Writes a 4 x 4 image for the tile as the computation would.
    static void WriteTileImage(CTerrainTile* tile, float red)
    {
        // One colour for each texel in a single run of memory: 4 * 4 = 16. The count has to follow
        // the two sizes passed to SaveImage.
        std::vector<Vector> colours(16, Vector(red, 0.5f, 0.25f, 1.0f));
        // A failed ASSERT leaves only this helper. The test is marked as failed but its body
        // carries on after the call.
        ASSERT_TRUE(tile->GetLightmap()->SaveImage(colours.data(), 4, 4));
    }

    // The override set in SetUp points here, so changes a test makes to this member apply at once.
    CTextureSettings m_settings;
    std::unique_ptr<CSceneMainFeel> m_feel;
    CSceneMainFeel* m_savedFeel = nullptr;
    CSceneMainFeel* m_savedCurrent = nullptr;
    // Overwritten by SetUp with the mode found there; the initial value only counts if SetUp never
    // got that far.
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
};

TEST_F(SceneLightmapBuilderTest, DeletingSceneLightmapsEmptiesOnlyTheLoadedScenesLightmapFolder)
{
    Touch(Folder() / "a.tga");
    Touch(Folder() / "b.texture");
    Touch(Folder() / ".hidden");
    // The inner file has the same extension as a deleted one, so its survival shows that the
    // clean-up does not descend, not that it filters by name.
    std::filesystem::create_directories(Folder() / "keep");
    Touch(Folder() / "keep" / "inner.tga");
    // One level above the lightmap folder: it would go if the clean-up took the scene's folder
    // instead of its Lightmaps subfolder.
    Touch(m_root / "scenes" / "drivers.scene" / "scene.txt");
    DeleteSceneLightmaps();
    EXPECT_FALSE(std::filesystem::exists(Folder() / "a.tga"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / "b.texture"));
    EXPECT_FALSE(std::filesystem::exists(Folder() / ".hidden")) << "a dot name is a file like any other";
    EXPECT_TRUE(std::filesystem::exists(Folder() / "keep" / "inner.tga")) << "folders are not entered";
    EXPECT_TRUE(std::filesystem::exists(m_root / "scenes" / "drivers.scene" / "scene.txt"));
    EXPECT_NE(Log().find("Deleting lightmaps from scenes\\drivers.scene\\Lightmaps"), std::string::npos);

    // Without a loaded scene nothing is deleted, wherever the folder would have been.
    Touch(Folder() / "c.tga");
    gSceneLoader.SetCurrentSceneFolder("");
    DeleteSceneLightmaps();
    EXPECT_TRUE(std::filesystem::exists(Folder() / "c.tga"));
    EXPECT_NE(Log().find("no scene is loaded"), std::string::npos);
}

TEST_F(SceneLightmapBuilderTest, ComputingAllLogsTheRunInOrderAndPacksTheTiles)
{
    // Neither mesh brings a lightmap into the pack, though both are processed and logged. That is
    // why the pack below is expected to hold the tile alone.
    CMeshObject* first = MakeMesh(m_plain);
    first->Rename("First");
    CMeshObject* second = MakeMesh(m_plain);
    second->Rename("Second");
    MakeTile(2, 3);
    // Its name belongs to no tile or mesh of this scene, so the run cannot write it again and its
    // absence proves the clean-up.
    Touch(Folder() / "stale.tga");
    CSceneLightmapBuilder(*gObjectManager).ComputeAllLightmaps();

    const std::string log = Log();
    // The order is part of the check. LinePositions returns npos for a line that appears only
    // before its predecessor, so a swapped step fails just like a missing one.
    const std::vector<std::string> lines = {"--- lightmap generation ---",
                                            "Deleting lightmaps from",
                                            "processing First (1 of 2)",
                                            "time: ",
                                            "processing Second (2 of 2)",
                                            "time: ",
                                            "Computing terrain 2:3 lightmap",
                                            "Lightmaps computed in: ",
                                            "Cleaning up object ids",
                                            "Done",
                                            "Generating LightmapsPakFile TEXTURE"};
    const std::vector<size_t> at = LinePositions(log, lines);
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_NE(at[k], std::string::npos) << lines[k] << "\n" << log;
    // Index 7 is "Lightmaps computed in: ", so the unit has to follow the total. If that line is
    // missing, at[7] is npos and find gives npos as well, which fails the check without reading
    // out of range.
    EXPECT_NE(log.find(" sek", at[7]), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Folder() / "stale.tga")) << "the folder is emptied first";

    // The tile's image was computed and packed; the scene loaded the new pack.
    ASSERT_TRUE(std::filesystem::exists(Folder() / "terrain.02.03.tga"));
    ASSERT_TRUE(std::filesystem::exists(Pak()));
    CLightmapsPak pack;
    // Load reports a size above 0 on success. The path is in the engine's form, relative and with
    // backslashes, unlike Pak().
    EXPECT_GT(pack.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    ASSERT_NE(pack.FindTerrainEntry(2, 3), nullptr);
    EXPECT_EQ(pack.GetEntries().size(), 1u);
    // The number kept by the object manager is the packed size of the pack it loaded, so equality
    // with the pack read here shows that the scene took the new file.
    EXPECT_EQ(gObjectManager->lightmapPak, pack.GetPackedSize());
}

TEST_F(SceneLightmapBuilderTest, AFullRebuildWithoutLightmapsKeepsTheOlderPack)
{
    MakeMesh(m_plain)->Rename("Unlit");
    Touch(Pak(), "older pack bytes");
    // A null list asks for a full rebuild from the images present. The mesh has none and there is
    // no tile, so there is nothing to pack and the file must not be replaced by an empty one.
    CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
    // Read in binary mode, since text mode may translate line ends and hide or invent a
    // difference.
    std::ifstream in(Pak(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "older pack bytes");
}

TEST_F(SceneLightmapBuilderTest, MissingOnlyWithEveryImagePresentRewritesThePackUnchanged)
{
    CTerrainTile* a = MakeTile(1, 1);
    CTerrainTile* b = MakeTile(2, 1);
    // The images are saved directly, without a computation, so any "Computing terrain" line later
    // in the log can only come from the missing-only run.
    WriteTileImage(a, 0.25f);
    WriteTileImage(b, 0.75f);
    CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
    ASSERT_TRUE(std::filesystem::exists(Pak()));
    std::ifstream before(Pak(), std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    // Closed before the run below writes the same path; an open reader can block the rewrite on
    // Windows.
    before.close();
    const int32_t loaded = gObjectManager->lightmapPak;
    EXPECT_GT(loaded, 0);

    // Set to 0 so that finding the earlier value again at the end can only mean a fresh load, not
    // a number left over from the first pack.
    gObjectManager->lightmapPak = 0;
    CSceneLightmapBuilder(*gObjectManager).ComputeSelectedLightmaps(true);
    const std::string log = Log();
    EXPECT_EQ(log.find("Computing terrain"), std::string::npos) << "nothing is missing";
    EXPECT_NE(log.find("--- selected objects's lightmap generation ---"), std::string::npos);
    std::ifstream after(Pak(), std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
    // Byte equality covers the entry order and the headers too, which a comparison of the entries
    // alone would miss.
    EXPECT_EQ(now, old);
    EXPECT_EQ(gObjectManager->lightmapPak, loaded) << "the pack is loaded again";
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0);
}

TEST_F(SceneLightmapBuilderTest, MissingOnlyComputesTheMissingTileAndReplacesItsEntryAlone)
{
    CTerrainTile* present = MakeTile(1, 1);
    CTerrainTile* missing = MakeTile(5, 5);
    // Both tiles get an image first, so the old pack has two entries and the later run has one to
    // keep and one to replace.
    WriteTileImage(present, 0.25f);
    WriteTileImage(missing, 0.75f);
    CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
    CLightmapsPak old;
    ASSERT_GT(old.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    ASSERT_NE(old.FindTerrainEntry(1, 1), nullptr);
    // Copies the half-open range from the entry's first byte to first + dataSize into a vector of
    // its own, to be compared with the same tile's entry in the new pack.
    const std::vector<uint8_t> presentBytes(old.GetEntryData(*old.FindTerrainEntry(1, 1)),
                                            old.GetEntryData(*old.FindTerrainEntry(1, 1)) +
                                                old.FindTerrainEntry(1, 1)->dataSize);
    // Both image forms have to go, or the tile could still count as present. Removing a file that
    // does not exist is no error, so it does not matter which of them the packing wrote.
    std::filesystem::remove(Folder() / "terrain.05.05.tga");
    std::filesystem::remove(Folder() / "terrain.05.05.texture");

    CSceneLightmapBuilder(*gObjectManager).ComputeSelectedLightmaps(true);
    const std::string log = Log();
    EXPECT_NE(log.find("Computing terrain 5:5 lightmap"), std::string::npos);
    EXPECT_EQ(log.find("Computing terrain 1:1 lightmap"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Folder() / "terrain.05.05.tga"));
    // The missing-only run leaves its choice behind as the selection: the tile it computed is
    // selected, the one it passed over is not.
    EXPECT_TRUE(missing->IsSelected());
    EXPECT_FALSE(present->IsSelected());
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0) << "the list is emptied after the pack";

    CLightmapsPak now;
    ASSERT_GT(now.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    // Still two entries: the new 5:5 image took the place of the old one and was not added beside
    // it.
    ASSERT_EQ(now.GetEntries().size(), 2u);
    const LightmapsPakEntry* kept = now.FindTerrainEntry(1, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(now.GetEntryData(*kept), now.GetEntryData(*kept) + kept->dataSize),
              presentBytes);
    EXPECT_NE(now.FindTerrainEntry(5, 5), nullptr);
}

TEST_F(SceneLightmapBuilderTest, ThePackSkipsAListedObjectThatNoLongerExists)
{
    CTerrainTile* tile = MakeTile(3, 3);
    WriteTileImage(tile, 0.5f);
    CMeshObject* gone = MakeMesh(m_plain);
    CDynArray<LightmapChange> changes;
    LightmapChange objectChange;
    // The flag tells the two kinds of change apart. The tile's change further down leaves it at
    // its default and fills tileX and tileZ instead.
    objectChange.isObject = 1;
    objectChange.object = gone;
    changes.Append(objectChange);
    LightmapChange tileChange;
    tileChange.tileX = 3;
    tileChange.tileZ = 3;
    changes.Append(tileChange);
    // Deleted after the list is built, so the list holds the address of an object that is gone.
    // The builder has to find that out without reading through the pointer, by asking which
    // objects still exist.
    delete gone;
    CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(&changes);
    EXPECT_NE(Log().find("a listed object no longer exists"), std::string::npos);
    CLightmapsPak pack;
    ASSERT_GT(pack.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    // The stale entry costs only itself; the tile listed behind it is still packed.
    EXPECT_EQ(pack.GetEntries().size(), 1u);
    EXPECT_NE(pack.FindTerrainEntry(3, 3), nullptr);
}

TEST_F(SceneLightmapBuilderTest, TheCommandsDoNothingInGameModeOrWithoutAScene)
{
    // Gives the commands real work to refuse. In an empty scene a computed size of 0 would prove
    // nothing.
    CTerrainTile* tile = MakeTile(1, 1);
    gEngineMode = ENGINE_LOCAL_GAME;
    CSceneLightmapBuilder(*gObjectManager).ComputeAllLightmaps();
    CSceneLightmapBuilder(*gObjectManager).ComputeSelectedLightmaps(true);
    CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
    EXPECT_EQ(Log().find("--- lightmap generation ---"), std::string::npos);
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 0);
    // Back in editor mode, so that the missing scene is the only reason left for the next refusal.
    gEngineMode = ENGINE_LOCAL_EDITOR;
    gSceneLoader.SetCurrentSceneFolder("");
    CSceneLightmapBuilder(*gObjectManager).ComputeAllLightmaps();
    EXPECT_EQ(tile->GetLightmap()->GetComputedSize(), 0);
    EXPECT_NE(Log().find("Lightmap generation: no scene is loaded"), std::string::npos);
}

TEST_F(SceneLightmapBuilderTest, TheSelectedRunComputesOnlyTheSelectedMeshesAndTiles)
{
    CMeshObject* first = MakeMesh(m_plain);
    first->Rename("First");
    CMeshObject* second = MakeMesh(m_plain);
    second->Rename("Second");
    CTerrainTile* marked = MakeTile(1, 1);
    CTerrainTile* unmarked = MakeTile(2, 1);
    second->Select(1);
    marked->SetSelected(true);
    CSceneLightmapBuilder(*gObjectManager).ComputeSelectedLightmaps(false);
    const std::string log = Log();
    // The total counts the selected meshes, not the scene's: two exist, one is selected, hence 1
    // of 1.
    EXPECT_NE(log.find("processing Second (1 of 1)"), std::string::npos) << log;
    EXPECT_EQ(log.find("processing First"), std::string::npos);
    EXPECT_GT(marked->GetLightmap()->GetComputedSize(), 0);
    EXPECT_EQ(unmarked->GetLightmap()->GetComputedSize(), 0);
    EXPECT_TRUE(second->IsSelected()) << "a plain selected run keeps the selection";
    EXPECT_EQ(gChangedLightmaps.GetCount(), 0);
    CLightmapsPak pack;
    ASSERT_GT(pack.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    EXPECT_NE(pack.FindTerrainEntry(1, 1), nullptr);
    // The tile was never computed and so has no image to pack.
    EXPECT_EQ(pack.FindTerrainEntry(2, 1), nullptr);
}

namespace scenelightmapbuildertest
{
// The scene runner of the farm for a server and an agent sharing one process and one scene:
// the agent's scene load finds the scene already in memory; everything else is the
// engine's.
class SharedSceneFarmRunner : public IFarmTaskRunner
{
public:
    // LoadScene compares with this name, so the agent's load succeeds only when the server sent
    // exactly this string over the wire.
    std::string GetSceneName() override { return "scenes\\drivers.scene"; }
    void CollectTasks(int32_t mode, std::vector<FarmTask>& tasks) override
    {
        m_scene.CollectTasks(mode, tasks);
    }
    bool TaskImageExists(const FarmTask& task) override { return m_scene.TaskImageExists(task); }
    void PackLightmaps() override { m_scene.PackLightmaps(); }
    // Nothing is loaded: a real load would replace the scene the server is working on in the same
    // process. The count shows how often the agent asked.
    bool LoadScene(const std::string& name) override
    {
        loads.fetch_add(1);
        return name == GetSceneName();
    }
    bool ComputeObject(int32_t objectId) override { return m_scene.ComputeObject(objectId); }
    bool ComputeTile(int32_t tileX, int32_t tileZ) override
    {
        // Counted before the work is passed on, so a failed computation counts as well.
        tiles.fetch_add(1);
        return m_scene.ComputeTile(tileX, tileZ);
    }

    // Each runner has its own counters, which is how the test tells the agent's work from the
    // server's. They are atomic so that the counts hold whichever thread the farm calls from.
    std::atomic<int32_t> loads{0};
    std::atomic<int32_t> tiles{0};

private:
    IFarmTaskRunner& m_scene = GetSceneFarmTaskRunner();
};

// A server whose own computer stays out of the work, so that every task crosses the wire.
class AgentsOnlyFarmServer : public CLightmapFarmServer
{
public:
    AgentsOnlyFarmServer() { m_localComputerWorks = false; }
};

// Farm time stands still at 1000, so any span measured with this clock is 0 and no wait of the
// farm can run out on a slow machine. The limit of the test is PumpUntil's own, taken from the
// steady clock.
CGameTime FrozenFarmClock()
{
    return CGameTime(1000.0);
}

bool PumpUntil(const std::vector<CLightmapFarm*>& farms, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        // Server and agent are driven in turn on the calling thread, so neither can wait for the
        // other inside one pump.
        for (CLightmapFarm* farm : farms)
            farm->PumpLocalAgent(false);
        platform::SleepMs(1);
    }
    // Asked once more after the loop, so a condition met in the last round counts even when the
    // deadline has passed. A hang ends as false after 60 seconds.
    return done();
}
} // namespace scenelightmapbuildertest

TEST_F(SceneLightmapBuilderTest, TheEditorScriptCommandsComputeTheScenesLightmaps)
{
    lua_State* L = NewStateWithEveryPackage();
    ASSERT_NE(L, nullptr);
    // EXPECT instead of ASSERT, so a failing script is reported with its text and the later
    // commands still run.
    const auto run = [&](const char* text) { EXPECT_EQ(luaL_dostring(L, text), 0) << text; };
    CTerrainTile* first = MakeTile(2, 3);
    run("Editor.ComputeAllLightmaps()");
    EXPECT_NE(Log().find("--- lightmap generation ---"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Folder() / "terrain.02.03.tga"));
    EXPECT_TRUE(std::filesystem::exists(Pak()));

    // Missing only: the new tile is computed, the one with an image is not.
    CTerrainTile* second = MakeTile(4, 4);
    // The log only grows, so the text behind this length is what the next command wrote. Without
    // the cut, the 2:3 line of the first run would be found again.
    const size_t before = Log().size();
    run("Editor.ComputeSelectedLightmaps(true)");
    const std::string missing = Log().substr(before);
    EXPECT_NE(missing.find("Computing terrain 4:4 lightmap"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("Computing terrain 2:3 lightmap"), std::string::npos) << missing;
    EXPECT_TRUE(second->IsSelected());
    EXPECT_FALSE(first->IsSelected());

    // Without the argument only the selection counts: the selected tile is computed again.
    const size_t again = Log().size();
    // Tile 4:4 is still selected from the missing-only run, which is what gives this call
    // something to compute.
    run("Editor.ComputeSelectedLightmaps()");
    EXPECT_NE(Log().substr(again).find("Computing terrain 4:4 lightmap"), std::string::npos);
    CLightmapsPak pack;
    ASSERT_GT(pack.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    EXPECT_EQ(pack.GetEntries().size(), 2u);

    // Game mode refuses each command with its line and computes nothing.
    gEngineMode = ENGINE_LOCAL_GAME;
    // The image is removed so that a refused command that computed all the same would give itself
    // away by writing it again.
    std::filesystem::remove(Folder() / "terrain.02.03.tga");
    struct Case
    {
        const char* call;
        const char* line;
    };
    const Case cases[] = {
        {"Editor.ComputeAllLightmaps()", "Editor.ComputeAllLightmaps: not available in game mode"},
        {"Editor.ComputeSelectedLightmaps(true)",
         "Editor.ComputeSelectedLightmaps: not available in game mode"},
        {"Editor.StartLightmapFarm(1)", "Editor.StartLightmapFarm: not available in game mode"},
        {"Editor.GenerateAIMap()", "Editor.GenerateAIMap: not available in game mode"},
    };
    for (const Case& c : cases)
    {
        run(c.call);
        // The whole log can be searched here: the earlier calls ran in editor mode and could not
        // have written these lines.
        EXPECT_NE(Log().find(c.line), std::string::npos) << c.call;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "terrain.02.03.tga"));
    lua_close(L);
}

TEST_F(SceneLightmapBuilderTest, TheFarmCommandComputesOverLoopbackAndPacks)
{
    MakeTile(1, 1);
    MakeTile(2, 1);
    MakeTile(3, 2);
    // A free port for the server, which the agent connects back to.
    platform::ListenStep step;
    int error = 0;
    // Port 0 lets the system choose. The number is read back before the socket is closed, and
    // closing it frees the port for the server.
    platform::SocketHandle probe = platform::ListenTcp(0, 1, step, error);
    const int32_t serverPort = platform::GetSocketPort(probe);
    platform::CloseSocket(probe);
    ASSERT_GT(serverPort, 0);

    SharedSceneFarmRunner agentRunner;
    SharedSceneFarmRunner serverRunner;
    CLightmapFarmAgent agent;
    FarmNetworkSettings agentSettings;
    // The agent takes any port as well; the server's settings below read the chosen one from the
    // listener.
    agentSettings.agentPort = 0;
    agentSettings.serverPort = serverPort;
    agent.SetNetworkSettings(agentSettings);
    agent.SetTaskRunner(&agentRunner);
    agent.SetClock(&FrozenFarmClock);
    agent.Start();
    // The agent's port is known only once it listens, so this wait has to come before the server's
    // agent list is filled.
    ASSERT_TRUE(PumpUntil({&agent}, [&] { return agent.GetListener()->IsListening(); }));

    AgentsOnlyFarmServer server;
    FarmNetworkSettings settings;
    settings.serverPort = serverPort;
    settings.agentsGiven = true;
    settings.agents = {{"127.0.0.1", agent.GetListener()->GetListenPort()}};
    settings.ownHostName = "127.0.0.1";
    server.SetNetworkSettings(settings);
    server.SetTaskRunner(&serverRunner);
    server.SetClock(&FrozenFarmClock);
    // The script command finds its farm through this global, so the server is put there and never
    // started by the test itself.
    CLightmapFarm* const savedFarm = gLightmapFarm;
    gLightmapFarm = &server;

    lua_State* L = NewStateWithEveryPackage();
    ASSERT_NE(L, nullptr);
    // A mode the farm does not know starts nothing (mode 0 would delete every image).
    for (const char* call : {"Editor.StartLightmapFarm(3)", "Editor.StartLightmapFarm(1.5)",
                             "Editor.StartLightmapFarm(0/0)", "Editor.StartLightmapFarm(-1e300)"})
    {
        const size_t before = Log().size();
        EXPECT_EQ(luaL_dostring(L, call), 0) << call;
        EXPECT_FALSE(server.IsActive()) << call;
        EXPECT_NE(Log().substr(before).find("Editor.StartLightmapFarm: mode "), std::string::npos) << call;
    }

    EXPECT_EQ(luaL_dostring(L, "Editor.StartLightmapFarm(0)"), 0);
    EXPECT_TRUE(server.IsActive());
    EXPECT_EQ(server.GetMode(), 0);
    // The server turns inactive once the run has ended, packing included, so the files can be
    // checked straight afterwards.
    const bool ended = PumpUntil({&server, &agent}, [&] { return !server.IsActive(); });
    // Put back before the assertion, so that a run that timed out does not leave the global
    // pointing at a local server.
    gLightmapFarm = savedFarm;
    lua_close(L);
    ASSERT_TRUE(ended) << Log();

    // One load serves all three tiles; the scene is not asked for again with each task.
    EXPECT_EQ(agentRunner.loads.load(), 1);
    EXPECT_EQ(agentRunner.tiles.load(), 3) << "every tile crossed the wire";
    EXPECT_EQ(serverRunner.tiles.load(), 0);
    for (const char* image : {"terrain.01.01.tga", "terrain.02.01.tga", "terrain.03.02.tga"})
        EXPECT_TRUE(std::filesystem::exists(Folder() / image)) << image;
    CLightmapsPak pack;
    ASSERT_GT(pack.Load("scenes\\drivers.scene\\Lightmaps\\lightmaps_texture.pak", false), 0);
    EXPECT_EQ(pack.GetEntries().size(), 3u);
    EXPECT_NE(Log().find("NET: Shutdown..."), std::string::npos);

    // Without a farm server (the agent mode's farm is an agent) the command says so.
    gLightmapFarm = &agent;
    L = NewStateWithEveryPackage();
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(luaL_dostring(L, "Editor.StartLightmapFarm(1)"), 0);
    lua_close(L);
    gLightmapFarm = savedFarm;
    EXPECT_NE(Log().find("Editor.StartLightmapFarm: no lightmap farm server in this mode"),
              std::string::npos);
}
