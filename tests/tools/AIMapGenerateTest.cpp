// The whole AI-map run on small scenes: a box, two stacked boxes, terrain and a "Flat
// dynamic" mesh on a path of four flags. The scene comes back with every name and matrix
// as it was, a second run replaces the first, the settings switch the run off or its mesh
// log on, and the progress and statistics lines say what was made.
#include "AIMapGenSceneFixture.h"
#include "AIMapGenTestLayers.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "scene/SceneMainFeel.h"
#include "tools/EditorModule.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <cstdio>
#include <cstring>
#include <map>

using namespace aimapgenscene;

namespace
{
// The name is copied into a string and the matrices are held by value, so a snapshot keeps the old
// state even when the objects it describes change afterwards.
struct ObjectSnapshot
{
    std::string name;
    Matrix world;
    Matrix local;
};

// Every object of the scene by address, with its name and matrices.
std::map<const CBaseObject*, ObjectSnapshot> SnapshotScene()
{
    // The key is the object's address, so an object that was deleted and made again elsewhere in
    // memory counts as a different one, even with the same name and matrices.
    std::map<const CBaseObject*, ObjectSnapshot> snapshot;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    while (CBaseObject* object = walk.Next())
        snapshot[object] = ObjectSnapshot{object->Name, object->renderMatrix, object->locationMatrix};
    return snapshot;
}

// Equal sizes plus every old address found in the new map mean that the two scenes hold exactly
// the same objects, with none lost and none added. A failed ASSERT leaves this helper only; the
// calling test runs on.
void ExpectSameScene(const std::map<const CBaseObject*, ObjectSnapshot>& before,
                     const std::map<const CBaseObject*, ObjectSnapshot>& after)
{
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [object, was] : before)
    {
        const auto now = after.find(object);
        ASSERT_NE(now, after.end()) << was.name;
        EXPECT_EQ(now->second.name, was.name);
        // The comparison is of bytes, with no tolerance. A matrix that was recomputed and differs
        // in the last bit fails, so the run has to put back the very values it found.
        EXPECT_EQ(std::memcmp(now->second.world.m, was.world.m, sizeof(Matrix::m)), 0) << was.name;
        EXPECT_EQ(std::memcmp(now->second.local.m, was.local.m, sizeof(Matrix::m)), 0) << was.name;
    }
}

// The opening of a console line in a colour, as the HTML log writes it.
std::string FontOf(int32_t colour)
{
    const ConsoleRgb rgb = GetConsoleColourRgb(colour);
    // The finished tag is 22 characters long plus the terminator, so 40 bytes leave room to spare.
    // Red 255, green 0 and blue 0 would give #FF0000.
    char open[40];
    std::snprintf(open, sizeof(open), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
    return open;
}

// Counts the tiles that exist, not the grid slots of the layers; the statistics test sets this sum
// against columns times rows.
int32_t TotalTiles(const CAIMap& map)
{
    int32_t tiles = 0;
    for (const auto& layer : map.Layers)
        tiles += layer->GetTileCount();
    return tiles;
}
} // namespace

// Runs each test on the base fixture's scene with two engine globals pointed at settings objects
// that the fixture owns. A test changes a setting by writing to m_sceneFeel or m_debugFeel, then
// calls Generate on Map() and reads the layers and the log.
class AIMapGenerateTest : public AIMapGenSceneFixture
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the scene and its map exist for as long
        // as the replaced globals are in place.
        AIMapGenSceneFixture::SetUp();
        m_savedScene = gSceneMainFeel;
        gSceneMainFeel = &m_sceneFeel;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        // With a fixed seed the debug colours come out the same on each run; the colour test sets
        // its own seeds over this one.
        Map().GenerationSeed = 7;
    }
    void TearDown() override
    {
        // The globals must get their old pointers back before the fixture is destroyed, because
        // m_sceneFeel and m_debugFeel die with it.
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gSceneMainFeel = m_savedScene;
        AIMapGenSceneFixture::TearDown();
    }

    // A walkable box mesh from lo to hi in world space (its template's box, unmoved).
    CBaseObject* Box(const char* name, const CVector3& lo, const CVector3& hi, int32_t walkable = kWalkFlat,
                     int32_t collision = kStaticBBox)
    {
        // The template's name comes from the object's, so boxes with different names get different
        // templates: "Floor" uses "Floor_box". Each can then have its own extents.
        const std::string templateName = std::string(name) + "_box";
        CMeshTemplate* made = MeshTemplate(templateName.c_str(), walkable, collision, lo, hi);
        // Placing the mesh at the origin lets lo and hi serve directly as world coordinates, which
        // the bounds checks rely on.
        return Place(made, name, 0.0f, 0.0f, 0.0f);
    }

    // Both objects are made anew with the fixture for each test, so a switch set in one test can't
    // reach the next.
    CSceneMainFeel m_sceneFeel{"Current scene"};
    CGameDebugFeel m_debugFeel;

private:
    CSceneMainFeel* m_savedScene = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
};

TEST_F(AIMapGenerateTest, AnEmptySceneGivesNoLayersNoStatisticsAndNoOctree)
{
    CAIMap& map = Map();
    map.Generate();
    EXPECT_EQ(map.GetLayerCount(), 0);
    EXPECT_TRUE(map.OctreeNodes.empty());
    EXPECT_FALSE(map.Bounds.IsValid());
    const std::string log = Log();
    EXPECT_NE(log.find("Layer count: 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("tile slack"), std::string::npos);
    EXPECT_EQ(log.find("Octree stats"), std::string::npos);
    // The removal is timed: " = ", three decimals and " sec.".
    const std::string removal = "Blocked tiles removeal  = ";
    // The number after this text changes from run to run, so the test checks only its shape: where
    // the point stands and what follows three places later.
    const size_t at = log.find(removal);
    ASSERT_NE(at, std::string::npos) << log;
    // Twelve characters hold a time of up to three digits before the point, such as "123.456
    // sec.".
    const std::string rest = log.substr(at + removal.size(), 12);
    const size_t dot = rest.find('.');
    ASSERT_NE(dot, std::string::npos);
    // Adding 4 to the point's position steps over the point and three decimals. In "0.012 sec."
    // the point is at 1, so the five characters from 5 on are " sec.".
    EXPECT_EQ(rest.substr(dot + 4, 5), " sec.") << rest;
}

TEST_F(AIMapGenerateTest, ABoxMakesOneLayerInsideBoundsWidenedByThirty)
{
    Box("Floor", CVector3(0, 0, 0), CVector3(20, 1, 20));
    CAIMap& map = Map();
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 1);
    const CAIMapLayer* layer = map.GetLayer(0);
    EXPECT_EQ(layer->Index, 0);
    EXPECT_GT(layer->GetTileCount(), 0);
    // The box's top quad, 0.1 thick and 0.01 wider, widened by 30 on every side.
    EXPECT_NEAR(map.Bounds.min.x, -30.01f, 1e-3f);
    EXPECT_NEAR(map.Bounds.max.x, 50.01f, 1e-3f);
    // Heights count from the box's top at 1, not from its base at 0: 1 - 0.1 - 30 = -29.1 below,
    // and 1 + 30 = 31 above.
    EXPECT_NEAR(map.Bounds.min.y, -29.1f, 1e-3f);
    EXPECT_NEAR(map.Bounds.max.y, 31.0f, 1e-3f);
    EXPECT_NEAR(map.Bounds.min.z, -30.01f, 1e-3f);
    // The global height range must equal the widened bounds exactly, so it is compared without a
    // tolerance.
    EXPECT_EQ(gAIMapMinHeight, map.Bounds.min.y);
    EXPECT_EQ(gAIMapMaxHeight, map.Bounds.max.y);
    ASSERT_EQ(map.OctreeNodes.size(), 1u);
    EXPECT_EQ(map.OctreeLayers, std::vector<CAIMapLayer*>({map.GetLayer(0)}));

    const std::string log = Log();
    EXPECT_NE(log.find("Layer count: 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Octree stats: 1 nodes, 1 layer pointers"), std::string::npos) << log;
    // The statistics line from the map as it stands (the stand-in world blocks nothing).
    const int32_t slots = layer->Columns * layer->Rows;
    // No tile is removed here, so the same total is expected both as the final count and as the
    // count before validation.
    const int32_t tiles = TotalTiles(map);
    char line[160];
    // The slack is worked out in whole numbers and truncated: 95 tiles in 100 slots would give
    // (10000 - 9500) / 100 = 5.
    std::snprintf(line, sizeof(line), "%d tiles (%d before validation), 0 bridges, %d%% tile slack", tiles,
                  tiles, (slots * 100 - tiles * 100) / slots);
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(AIMapGenerateTest, TwoStackedBoxesMakeTwoLayers)
{
    Box("Ground", CVector3(0, 0, 0), CVector3(20, 1, 20));
    Box("Roof", CVector3(0, 10, 0), CVector3(20, 11, 20));
    CAIMap& map = Map();
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 2);
    // The test doesn't settle which box comes first. It only asks that the two layers have
    // different tops, and that each one's index matches its place in the map.
    float tops[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(map.GetLayer(i)->Index, i);
        EXPECT_EQ(map.GetLayerIndex(map.GetLayer(i)), i);
        tops[i] = map.GetLayer(i)->Bounds.max.y;
    }
    EXPECT_NE(tops[0], tops[1]);
    EXPECT_NE(Log().find("Layer count: 2"), std::string::npos);
}

TEST_F(AIMapGenerateTest, TerrainTilesMakeTheTerrainLayer)
{
    // Four flat tiles at height 0, and a box standing on them.
    for (int32_t z = 0; z < 2; ++z)
        for (int32_t x = 0; x < 2; ++x)
        {
            ASSERT_TRUE(SceneTerrain(*m_manager).CreateTile(x, z));
            ASSERT_NE(SceneTerrain(*m_manager).GetGridCell(x, z, true), nullptr);
        }
    // The tiles and their grid cells are made before this refresh and the height bounds follow it.
    // The test later reads the lowest height from a cell's rectangle.
    SceneTerrain(*m_manager).RefreshAllCellRects();
    for (int32_t z = 0; z < 2; ++z)
        for (int32_t x = 0; x < 2; ++x)
            SceneTerrain(*m_manager).UpdateTileHeightBounds(x, z);
    Box("Crate", CVector3(40, 0, 40), CVector3(60, 10, 60));
    CAIMap& map = Map();
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 2);
    const CAIMapLayer* terrain = map.GetLayer(1);
    EXPECT_EQ(terrain->ForceId, -1) << "the terrain layer comes after the shape layers";
    EXPECT_NEAR(map.GetLayer(0)->Bounds.max.y, 10.0f, 1e-3f);
    EXPECT_GT(terrain->GetTileCount(), 0);
    // The terrain is two tiles wide, so it spans from 0 to twice the tile size along x.
    const float side = 2.0f * SceneTerrain(*m_manager).GetTileSize();
    // The terrain sets this edge without the extra 0.01 that a box quad brings: 0 - 30 = -30.
    EXPECT_NEAR(map.Bounds.min.x, -30.0f, 1e-3f);
    EXPECT_NEAR(map.Bounds.max.x, side + 30.0f, 1e-3f);
    // The terrain's cells (height 0 with their margin) hold the lowest point.
    const float ground = SceneTerrain(*m_manager).FindGridCell(0, 0)->rect.min.y;
    EXPECT_LE(ground, 0.0f);
    EXPECT_NEAR(map.Bounds.min.y, ground - 30.0f, 1e-3f);
    // The crate's top is at 10, and 10 + 30 = 40.
    EXPECT_NEAR(map.Bounds.max.y, 40.0f, 1e-3f) << "the crate's top is the highest";
    EXPECT_NE(Log().find("Layer count: 2"), std::string::npos);
}

TEST_F(AIMapGenerateTest, ADynamicMeshOnFourFlagsMakesALayerPerFlagAndTheSceneComesBack)
{
    CMeshTemplate* lift =
        MeshTemplate("lift", kWalkFlatDynamic, kDynamicBBoxImmovable, CVector3(-5, 0, -5), CVector3(5, 1, 5));
    CBaseObject* mesh = Place(lift, "Lift", 3.0f, 2.0f, 1.0f, 25.0f);
    CPathObject* path = MakePath("Track", {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
    ShareSet("lift set", {mesh, path});
    Box("Floor", CVector3(300, 0, 300), CVector3(320, 1, 320));
    MakePath("Fence", {{300, 0, 0}, {320, 0, 0}}, false, true);
    // Taken once the whole scene is built, since an object added later would make the sizes
    // differ.
    const auto before = SnapshotScene();

    CAIMap& map = Map();
    map.Generate();
    // The size check inside also catches helper objects that the run might have left behind in the
    // scene.
    ExpectSameScene(before, SnapshotScene());
    EXPECT_EQ(CountNullObjects(), 0);
    // The lists of objects gathered for the run must be empty again afterwards.
    EXPECT_EQ(map.DynamicObjectRecords.GetCount(), 0);
    EXPECT_EQ(map.ImmovableMeshes.GetCount(), 0);
    EXPECT_EQ(map.WallPaths.GetCount(), 0);
    // The scene holds two paths, Track and Fence, but only one state is expected.
    EXPECT_EQ(map.WallPathStates, std::vector<uint8_t>({0}));
    EXPECT_EQ(mesh->physicsDoll, nullptr);

    // One layer per flag, each with its flag's id, and the floor's own.
    std::vector<int32_t> forceIds;
    for (const auto& layer : map.Layers)
        forceIds.push_back(layer->ForceId);
    std::vector<int32_t> flagIds;
    // The limit of four ends the walk even when the chain of flags leads back to its start.
    for (CFlagObject* flag = path->GetFirstFlag(); flag != nullptr && flagIds.size() < 4;
         flag = flag->GetNextFlag())
        flagIds.push_back(flag->GetID());
    // The count must be exactly one, so a flag without a layer fails, and so does a flag whose
    // layer was made twice.
    for (int32_t id : flagIds)
        EXPECT_EQ(std::count(forceIds.begin(), forceIds.end(), id), 1) << id;
    // Four flags and the floor make five. The fence adds no layer of its own.
    EXPECT_EQ(map.GetLayerCount(), 5);
}

TEST_F(AIMapGenerateTest, ASecondRunDiscardsTheFirst)
{
    Box("Floor", CVector3(0, 0, 0), CVector3(20, 1, 20));
    CAIMap& map = Map();
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 1);
    const int32_t firstTiles = TotalTiles(map);
    const size_t firstNodes = map.OctreeNodes.size();

    // A layer left from elsewhere goes too.
    map.AddLayer(2, 2, 500.0f, 500.0f, 99);
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 1);
    EXPECT_NE(map.GetLayer(0)->ForceId, 99);
    EXPECT_EQ(TotalTiles(map), firstTiles);
    EXPECT_EQ(map.OctreeNodes.size(), firstNodes);
    // The octree holds plain pointers, so after a second run they must lead to the new layer and
    // not to one that was discarded.
    for (CAIMapLayer* layer : map.OctreeLayers)
        EXPECT_EQ(layer, map.GetLayer(0));
    // The log gathers the lines of both runs, so the text is expected twice.
    EXPECT_EQ(CountText(Log(), "Layer count: 1"), 2u);
}

TEST_F(AIMapGenerateTest, DisableAIMapLeavesTheMapEmptyAndTheSceneUntouched)
{
    CMeshTemplate* lift = MeshTemplate("lift", kWalkFlatDynamic, kDynamicBBoxImmovable);
    CBaseObject* mesh = Place(lift, "Lift", 3.0f, 2.0f, 1.0f);
    ShareSet("lift set", {mesh, MakePath("Track", {{0, 0, 0}, {10, 0, 0}})});
    Box("Floor", CVector3(0, 0, 0), CVector3(20, 1, 20));
    CAIMap& map = Map();
    // The map is given a layer and an octree node beforehand. Finding both gone shows that a
    // disabled run still clears old results before it stops.
    map.AddLayer(2, 2, 0.0f, 0.0f);
    map.OctreeNodes.resize(1);
    const int32_t objects = CountObjects();

    m_sceneFeel.Disable_AI_Map = 1;
    map.Generate();
    EXPECT_EQ(map.GetLayerCount(), 0);
    EXPECT_TRUE(map.OctreeNodes.empty());
    EXPECT_EQ(CountObjects(), objects);
    EXPECT_STREQ(mesh->Name, "Lift");
    const std::string log = Log();
    EXPECT_EQ(CountText(log, "AI map disabled in scene settings"), 1u) << log;
    // The colour tag has to stand directly before the message, which ties the red to this line and
    // not to another one in the log.
    EXPECT_NE(log.find(FontOf(COLOR_RED) + "AI map disabled in scene settings"), std::string::npos) << log;
    EXPECT_EQ(log.find("Layer count"), std::string::npos);
}

TEST_F(AIMapGenerateTest, TheMeshLogNamesEveryTakenMeshInWalkOrderOnlyWhenAsked)
{
    CMeshTemplate* none = MeshTemplate("none", kWalkNone, kStaticBBox);
    CMeshTemplate* glass = MeshTemplate("glass", kWalkTransparent, kStaticBBox);
    CMeshTemplate* ghost = MeshTemplate("ghost", kWalkFlat, kCollisionNone);
    CMeshTemplate* stairs = MeshTemplate("stairs", kWalkStairs, kStaticFace);
    // Ghost is a child of Upper, so the walk reaches it after its parent and before Lower, which
    // was placed later at the top level.
    CBaseObject* holder = Place(stairs, "Upper", 0, 5, 0);
    Place(ghost, "Ghost", 10, 0, 0, 0.0f, holder);
    Place(none, "Plain", 20, 0, 0);
    Place(glass, "Glass", 30, 0, 0);
    Place(stairs, "Lower", 40, 0, 0);
    CBaseObject* merged = Place(stairs, "Merged", 50, 0, 0);
    // This mesh shares its template with Upper and Lower, so the value of Optimized alone keeps it
    // out of the log.
    merged->Optimized = 2;

    CAIMap& map = Map();
    map.Generate();
    EXPECT_EQ(Log().find("Processing mesh:"), std::string::npos);

    // The first run logged no mesh, so all lines counted from here on come from the second run,
    // although the log covers both.
    m_debugFeel.Report_AI_map_generation_stats = 1;
    map.Generate();
    const std::string log = Log();
    // Upper, Ghost and Lower are taken. Plain and Glass are left out by their walk type, and
    // Merged by its Optimized value.
    EXPECT_EQ(CountText(log, "Processing mesh:"), 3u) << log;
    const size_t upper = log.find("Processing mesh: Upper");
    const size_t ghostLine = log.find("Processing mesh: Ghost");
    const size_t lower = log.find("Processing mesh: Lower");
    ASSERT_NE(upper, std::string::npos);
    ASSERT_NE(ghostLine, std::string::npos) << "a mesh that gives no shape is still taken";
    ASSERT_NE(lower, std::string::npos);
    EXPECT_LT(upper, ghostLine);
    EXPECT_LT(ghostLine, lower);
}

TEST_F(AIMapGenerateTest, GetLayerIndexFindsOnlyTheMapsOwnLayers)
{
    CAIMap map;
    CAIMapLayer* a = map.AddLayer(1, 1, 0, 0);
    CAIMapLayer* b = map.AddLayer(1, 1, 0, 0);
    // This gives b the same Index as a, so an answer taken from the field would be 0 where 1 is
    // right.
    b->Index = 0;
    CAIMapLayer stranger;
    EXPECT_EQ(map.GetLayerIndex(a), 0);
    EXPECT_EQ(map.GetLayerIndex(b), 1) << "found by searching, not by its Index";
    EXPECT_EQ(map.GetLayerIndex(nullptr), -1);
    EXPECT_EQ(map.GetLayerIndex(&stranger), -1);
}

TEST_F(AIMapGenerateTest, TheEditorCommandGeneratesOutsideGameModeOnly)
{
    Box("Floor", CVector3(0, 0, 0), CVector3(20, 1, 20));
    // The mode is a global and has to be put back at the end. The checks in between are EXPECTs,
    // which don't leave the test early, so a failure still reaches the restoring line.
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_GAME;
    EditorGenerateAIMap();
    EXPECT_EQ(Map().GetLayerCount(), 0);
    gEngineMode = ENGINE_LOCAL_EDITOR;
    EditorGenerateAIMap();
    EXPECT_EQ(Map().GetLayerCount(), 1);
    gEngineMode = savedMode;
}

TEST_F(AIMapGenerateTest, SplitLayersReplacesEachDividedLayerByItsPartsAtTheEnd)
{
    aimapgentest::HeightRangeScope heights;
    CAIMap map;
    // Three blocks of 2 x 2 tiles, a whole block, then two blocks.
    CAIMapLayer* three = map.AddLayer(1, 1, 0.0f, 0.0f, 11);
    aimapgentest::DrawTiles(*three, {"##..##..##", "##..##..##"});
    CAIMapLayer* whole = map.AddLayer(1, 1, 0.0f, 100.0f, 12);
    aimapgentest::DrawTiles(*whole, {"###", "###"}, 0.0f, 100.0f);
    CAIMapLayer* two = map.AddLayer(1, 1, 0.0f, 200.0f, 13);
    aimapgentest::DrawTiles(*two, {"##...##", "##...##"}, 0.0f, 200.0f);

    map.SplitLayers();
    // One whole layer, three parts of the first and two parts of the last make six.
    ASSERT_EQ(map.GetLayerCount(), 6);
    EXPECT_EQ(map.GetLayer(0), whole) << "the divided layers go, the whole one moves down";
    // Each part carries the id of the layer it came from, and the parts follow the order of the
    // divided layers: 11 before 13.
    const int32_t forceIds[] = {12, 11, 11, 11, 13, 13};
    for (int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(map.GetLayer(i)->ForceId, forceIds[i]) << i;
        // The whole layer has 3 x 2 = 6 tiles, and each part is a block of 2 x 2 = 4.
        EXPECT_EQ(map.GetLayer(i)->GetTileCount(), i == 0 ? 6 : 4) << i;
    }
    // The parts of one layer keep the order of their first tiles: left to right.
    EXPECT_LT(map.GetLayer(1)->Bounds.min.x, map.GetLayer(2)->Bounds.min.x);
    EXPECT_LT(map.GetLayer(2)->Bounds.min.x, map.GetLayer(3)->Bounds.min.x);
    EXPECT_EQ(map.GetLayerIndex(three), -1);

    // Nothing left to divide: a second pass changes nothing.
    std::vector<CAIMapLayer*> before;
    for (const auto& layer : map.Layers)
        before.push_back(layer.get());
    map.SplitLayers();
    ASSERT_EQ(map.GetLayerCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(map.GetLayer(i), before[static_cast<size_t>(i)]);
}

TEST_F(AIMapGenerateTest, AGivenSeedGivesTheSameDebugColoursEveryRun)
{
    // Two floors 4 units apart in height: two layers, linked into one group.
    Box("Low", CVector3(0, 0, 0), CVector3(20, 1, 20));
    Box("High", CVector3(10, 4, 0), CVector3(30, 5, 20));
    CAIMap& map = Map();
    // Lists four colour values per layer, followed by four for each of its links. A change in the
    // number of links shows up as a different length as well.
    auto colours = [&map]()
    {
        std::vector<float> all;
        for (const auto& layer : map.Layers)
        {
            all.insert(all.end(), layer->Color, layer->Color + 4);
            for (const CAIMapLayerLink& link : layer->LayerLinks)
                all.insert(all.end(), link.Color, link.Color + 4);
        }
        return all;
    };
    map.GenerationSeed = 1234;
    map.Generate();
    ASSERT_EQ(map.GetLayerCount(), 2);
    // The values are copied out because the next run discards the layers they came from.
    const std::vector<float> first = colours();
    // The seed isn't set again here, so equal colours show that the generator starts from it on
    // each run instead of carrying on from the last one.
    map.Generate();
    EXPECT_EQ(colours(), first);
    map.GenerationSeed = 99;
    map.Generate();
    EXPECT_NE(colours(), first);
}

TEST_F(AIMapGenerateTest, TileSlackIsTheShareOfEmptySlotsTruncated)
{
    struct Case
    {
        int64_t slots;
        int64_t tiles;
        int32_t percent;
    };
    // One empty slot of 3 is 33.3, cut to 33, and two are 66.6, cut to 66 and not rounded to 67.
    // No slots must give 0 without dividing by zero. Three thousand million slots don't fit in 32
    // bits, and with one tile the 99.99 is cut to 99.
    const Case cases[] = {{3, 2, 33}, {3, 1, 66}, {4, 4, 0}, {7, 0, 100}, {0, 0, 0}, {3000000000LL, 1, 99}};
    for (const Case& c : cases)
        EXPECT_EQ(CAIMap::GetTileSlackPercent(c.slots, c.tiles), c.percent) << c.slots << " " << c.tiles;
}

// A flat floor (no height at all) gives tiles and a path across it whatever its collision:
// the box collision makes a quad, the face collision a mesh shape, and both must hold the
// heights of their probes.
TEST_F(AIMapGenerateTest, AFlatFloorGivesTilesAndAPathWithBoxOrFaceCollision)
{
    struct Case
    {
        const char* name;
        int32_t collision;
    };
    const Case cases[] = {{"BoxFloor", kStaticBBox}, {"FaceFloor", kStaticFace}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both corners have height 0, so the box has no thickness at all.
        CBaseObject* floor = Box(c.name, CVector3(0, 0, 0), CVector3(40, 0, 40), kWalkFlat, c.collision);
        ASSERT_NE(floor, nullptr);
        CAIMap& map = Map();
        map.Generate();
        ASSERT_EQ(map.GetLayerCount(), 1);
        const CAIMapLayer* layer = map.GetLayer(0);
        ASSERT_GT(layer->GetTileCount(), 20);
        EXPECT_NEAR(layer->Bounds.max.y, 0.0f, 0.1f) << "the tiles lie on the floor";

        // The first and the last tile in row-major order lie on opposite sides of the floor.
        int32_t first[2] = {-1, -1};
        int32_t last[2] = {-1, -1};
        for (int32_t r = 0; r < layer->Rows; ++r)
            for (int32_t col = 0; col < layer->Columns; ++col)
                if (layer->GetTile(col, r) != nullptr)
                {
                    if (first[0] < 0)
                    {
                        first[0] = col;
                        first[1] = r;
                    }
                    last[0] = col;
                    last[1] = r;
                }
        const CVector3 from = layer->GetTilePosition(first[0], first[1]);
        const CVector3 to = layer->GetTilePosition(last[0], last[1]);
        // The floor is 40 by 40, so opposite corners are about 56 apart. More than 30 between the
        // two tiles means that the path really has to cross it.
        EXPECT_GT((to - from).length(), 30.0f);
        CBaseObject requester;
        // The search finishes within this call, so its points can be read from the debug path on
        // the next line.
        Map().FindPathNow(from, to, 0, 0, &requester);
        const auto& path = Map().GetDebugPath();
        ASSERT_GE(path.size(), 2u) << "a path across the floor";
        // Only x and z of the path's end are compared with the target; its height is left
        // unchecked.
        EXPECT_NEAR(path.back().x, to.x, 1e-3f);
        EXPECT_NEAR(path.back().z, to.z, 1e-3f);
        // Both cases share one scene, so the floor has to go before the next one is placed.
        // Otherwise the second run would find two floors in the same place.
        m_manager->DeleteObject(floor);
    }
}
