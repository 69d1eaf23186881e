// "freespacemap.data": the checked-in file and every shape and body kind round-trip byte for
// byte (compound children come back as box bodies in the grid, not in the body list); the
// leading "FSM" may be missing but the version must be 86; numbers of no record kind are
// passed over; loading is timed, adds the bodies not merged into a compound to physics and
// says so; a damaged file is logged and leaves an empty map; a map without bodies saves
// nothing; bodies are listed in the grid cells of their 17 sample points; wall paths become
// wall bodies; the line-of-sight forms pass their flags and objects on.
#include "world/FreeSpaceMap.h"
#include "../core/ConsoleLogCapture.h"
#include "FreeSpaceMapSamples.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/CollisionBody.h"
#include "world/CollisionFile.h"
#include "world/CollisionShape.h"
#include "world/FlagObject.h"
#include "world/ModelCollisionBody.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

std::string FsmGolden()
{
    return ReadFileBytes(std::filesystem::path(ENGINE_TEST_DATA_DIR) / "world" / "freespacemap_golden.data");
}

// A line of the HTML log in a console colour.
std::string FsmColoured(int32_t colour, const std::string& text)
{
    const ConsoleRgb rgb = GetConsoleColourRgb(colour);
    char open[40];
    std::snprintf(open, sizeof(open), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
    return open + text;
}

// Where the file's records begin: after "FSM" and the version.
constexpr size_t kFsmRecordsAt = 3 + 4;

std::vector<uint8_t> Bytes(const CFreeSpaceMap& map)
{
    std::vector<uint8_t> out;
    map.Write(out);
    return out;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace

class FreeSpaceMapTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "fsmap";

    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        m_templates = std::make_unique<CTemplateManager>();
        gTemplateManager = m_templates.get();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        m_root = MakeTempFolder("fsmap");
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_root.c_str()));
    }

    void TearDown() override
    {
        gFileSystem.UnmountDirectory(kMount);
        m_manager.reset();
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    CBaseObject* SceneObject()
    {
        auto* object = new CBaseObject();
        m_manager->GetScene()->AddChild(object);
        return object;
    }

    void Fill(CFreeSpaceMap& map)
    {
        object = SceneObject();
        freespacemapsamples::FillEveryKind(map, mesh, object->GetID());
    }

    // Templates outlive the objects made from them (the manager goes in TearDown).
    CPathTemplate wallTemplate{40, "Fence", nullptr};
    CPathTemplate aiOnlyTemplate{41, "AIWall", nullptr};
    CPathTemplate routeTemplate{42, "Route", nullptr};
    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    std::filesystem::path m_root;
    CMeshGeometry mesh;
    CBaseObject* object = nullptr;
};

TEST_F(FreeSpaceMapTest, EveryShapeAndBodyKindRoundTripsByteForByte)
{
    ConsoleLogCapture console;
    CFreeSpaceMap map;
    Fill(map);
    const std::vector<uint8_t> written = Bytes(map);
    ASSERT_GT(written.size(), kFsmRecordsAt + 8);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 3), "FSM");
    int32_t version = 0;
    std::memcpy(&version, written.data() + 3, 4);
    EXPECT_EQ(version, 86);

    ASSERT_TRUE(map.Save(kMount));
    EXPECT_EQ(ReadFileBytes(m_root / "freespacemap.data"), std::string(written.begin(), written.end()));
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Load(kMount));
    EXPECT_EQ(Bytes(loaded), written);

    ASSERT_EQ(loaded.GetShapeCount(), 5);
    ASSERT_EQ(loaded.GetBodyCount(), 6);
    const int32_t kinds[] = {BODY_BOX,   BODY_MESH,      BODY_TERRAIN_TILE,
                             BODY_MODEL, BODY_PATH_WALL, BODY_COMPOUND};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(loaded.GetBody(i)->kind, kinds[i]);
    EXPECT_EQ(loaded.GetBody(0)->GetObject(), object);
    EXPECT_TRUE(loaded.GetBody(1)->shape->IsMirrored());
    auto* model = dynamic_cast<CModelCollisionBody*>(loaded.GetBody(3));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->shape->kind, SHAPE_LIST);
    ASSERT_NE(model->triangleShape, nullptr);
    EXPECT_EQ(model->triangleShape->kind, SHAPE_TRIANGLE_MESH);

    // The compound's children are box bodies in the grid, and not in the body list; the
    // compound itself stands in no cell.
    auto* compound = dynamic_cast<CCompoundCollisionBody*>(loaded.GetBody(5));
    ASSERT_NE(compound, nullptr);
    ASSERT_EQ(compound->GetChildCount(), 2);
    auto* nearChild = dynamic_cast<CBoxCollisionBody*>(compound->GetChild(0));
    auto* farChild = dynamic_cast<CBoxCollisionBody*>(compound->GetChild(1));
    ASSERT_NE(nearChild, nullptr);
    ASSERT_NE(farChild, nullptr);
    EXPECT_EQ(nearChild->GetObject(), object);
    EXPECT_EQ(loaded.GetCell(5, 5).Find(&nearChild->proxy), 0) << "at (950, 950)";
    EXPECT_EQ(loaded.GetCell(5, 63).Find(&farChild->proxy), 0) << "at (880, 10200), past the last row";
    for (int32_t i = 0; i < loaded.GetBodyCount(); ++i)
    {
        EXPECT_NE(loaded.GetBody(i), nearChild);
        EXPECT_NE(loaded.GetBody(i), farChild);
    }
    for (int32_t column = 0; column < CFreeSpaceMap::kCellsPerSide; ++column)
        for (int32_t row = 0; row < CFreeSpaceMap::kCellsPerSide; ++row)
            ASSERT_EQ(loaded.GetCell(column, row).Find(&compound->proxy), -1) << column << ", " << row;

    // The load's lines: the two lists and the physics step timed, and the body count.
    const std::string log = console.ReadLogBody();
    for (const char* line :
         {"FSM: Templates loaded:  = ", "FSM: Object loaded: = ", "FSM: Added to Engine: = "})
    {
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        // Seconds with three decimals, then " sec.".
        const std::string rest = log.substr(at + std::strlen(line), 16);
        const size_t dot = rest.find('.');
        ASSERT_NE(dot, std::string::npos) << rest;
        EXPECT_EQ(rest.substr(dot + 4, 5), " sec.") << rest;
    }
    EXPECT_LT(log.find("FSM: Templates loaded:"), log.find("FSM: Object loaded:"));
    EXPECT_LT(log.find("FSM: 6 models added to physics"), log.find("FSM: Added to Engine:"));
    EXPECT_NE(log.find(FsmColoured(COLOR_YELLOW, "FSM: 6 models added to physics")), std::string::npos)
        << log;

    // A copy goes through the same form, without the load's lines.
    CFreeSpaceMap copy;
    copy = loaded;
    EXPECT_EQ(Bytes(copy), written);
    loaded.Clear();
    EXPECT_EQ(loaded.GetBodyCount(), 0);
    EXPECT_EQ(loaded.GetCell(5, 63).GetCount(), 0);
}

// The checked-in file: a box, a model colliding by its faces with collision boxes (its mesh
// body and its model body), a terrain tile and a path segment, written and read back byte for
// byte; the same records without the leading "FSM" (as older files are) load alike.
TEST_F(FreeSpaceMapTest, TheStoredFileIsWrittenAndReadBackByteForByte)
{
    // The stored file names object 4000.
    object = SceneObject();
    object->SetID(4000);
    CFreeSpaceMap map;
    freespacemapsamples::FillGoldenMap(map, mesh, object->GetID());
    const std::vector<uint8_t> written = Bytes(map);
    const std::string golden = FsmGolden();
    if (std::string(written.begin(), written.end()) != golden)
    {
        // Kept beside the test's folder for a look at the difference.
        const std::filesystem::path fresh = m_root.parent_path() / "freespacemap_golden.data";
        WriteFileBytes(fresh, std::string(written.begin(), written.end()));
        ADD_FAILURE() << "the written bytes differ from the stored file; they are in " << fresh;
    }
    ASSERT_FALSE(golden.empty()) << "tests/data/world/freespacemap_golden.data is missing";

    // Fields of the stored file at their places: the text, the version, the first shape (the
    // box's bounds: kind 2, key 4, bounds), and the two end markers.
    const auto word = [&](size_t at)
    {
        int32_t value = 0;
        std::memcpy(&value, golden.data() + at, 4);
        return value;
    };
    const auto real = [&](size_t at)
    {
        float value = 0.0f;
        std::memcpy(&value, golden.data() + at, 4);
        return value;
    };
    ASSERT_GT(golden.size(), 100u);
    EXPECT_EQ(golden.substr(0, 3), "FSM");
    EXPECT_EQ(word(3), 86);
    EXPECT_EQ(word(7), SHAPE_BOUNDS);
    EXPECT_EQ(word(11), 4);
    EXPECT_EQ(real(15), -10.0f);
    EXPECT_EQ(real(31), 20.0f);
    EXPECT_EQ(word(39), SHAPE_TRIANGLE_MESH);
    EXPECT_EQ(word(golden.size() - 4), 99);
    // The last body, the path segment: kind 7, flags, material, matrix, no shape (-1, 0) and
    // its box.
    const size_t segmentAt = golden.size() - 4 - (4 + CCollisionBody::kBaseRecordSize + 24);
    EXPECT_EQ(word(segmentAt), BODY_PATH_WALL);
    EXPECT_EQ(word(segmentAt + 4), BODY_PATH_WALL_OFF_1 | BODY_SENSORS_IGNORE | BODY_BAND);
    EXPECT_EQ(real(segmentAt + 12 + 48), 700.0f) << "the matrix's fourth row is its translation";
    EXPECT_EQ(word(segmentAt + 76), -1);
    EXPECT_EQ(golden[segmentAt + 80], 0);
    EXPECT_EQ(real(segmentAt + 81 + 20), 20.0f);

    for (const bool withText : {true, false})
    {
        SCOPED_TRACE(withText ? "with FSM" : "without FSM");
        const std::string stored = withText ? golden : golden.substr(3);
        CFreeSpaceMap loaded;
        ASSERT_TRUE(loaded.Read(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
        const std::vector<uint8_t> again = Bytes(loaded);
        EXPECT_EQ(std::string(again.begin(), again.end()), golden);
        ASSERT_EQ(loaded.GetShapeCount(), 3);
        ASSERT_EQ(loaded.GetBodyCount(), 5);
        const int32_t kinds[] = {BODY_BOX, BODY_MESH, BODY_MODEL, BODY_TERRAIN_TILE, BODY_PATH_WALL};
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(loaded.GetBody(i)->kind, kinds[i]) << i;
        EXPECT_EQ(loaded.GetBody(0)->GetObject(), object);
        EXPECT_EQ(loaded.GetBody(1)->GetObject(), object);
        auto* model = dynamic_cast<CModelCollisionBody*>(loaded.GetBody(2));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->GetShapeList(), nullptr);
        EXPECT_EQ(model->GetShapeList()->entries.size(), 2u);
        EXPECT_EQ(model->triangleShape, loaded.GetBody(1)->shape);
        // The tile at (320..480, 480..640) is in cell (2, 3); the box at (100, 100) in (0, 0).
        EXPECT_EQ(loaded.GetCell(2, 3).Find(&loaded.GetBody(3)->proxy), 0);
        EXPECT_EQ(loaded.GetCell(0, 0).Find(&loaded.GetBody(0)->proxy), 0);
    }
}

// The text is matched as far as it goes (a formatted read of "FSM"); the version after it
// must be 86, else "Wrong version of freespacemap.data" is logged in red and nothing loads.
TEST_F(FreeSpaceMapTest, VersionsAndTheLeadingTextDecideWhatLoads)
{
    CFreeSpaceMap source;
    Fill(source);
    const std::vector<uint8_t> good = Bytes(source);
    const std::string records(good.begin() + kFsmRecordsAt, good.end());
    const auto version = [](int32_t value)
    {
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string head;
        bool loads;
    };
    const Case cases[] = {
        {"FSM and 86", "FSM" + version(86), true},
        {"86 alone, as older files", version(86), true},
        {"a part of the text", "FS" + version(86), true},
        {"FSM and 85", "FSM" + version(85), false},
        {"85 alone", version(85), false},
        {"FSM and 87", "FSM" + version(87), false},
        {"another text", "FSX" + version(86), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConsoleLogCapture console;
        const std::string bytes = c.head + records;
        CFreeSpaceMap map;
        Fill(map);
        EXPECT_EQ(map.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.loads);
        EXPECT_EQ(map.GetBodyCount(), c.loads ? 6 : 0);
        EXPECT_EQ(map.GetShapeCount(), c.loads ? 5 : 0);
        const std::string log = console.ReadLogBody();
        const bool wrong =
            log.find(FsmColoured(COLOR_RED, "Wrong version of freespacemap.data")) != std::string::npos;
        EXPECT_EQ(wrong, !c.loads) << log;
        EXPECT_EQ(log.find("models added to physics") != std::string::npos, c.loads) << log;
        if (c.loads)
        {
            EXPECT_EQ(Bytes(map), good);
        }
    }
}

// Numbers that name no shape or body kind are passed over one at a time; data that ends where
// a record would begin ends the list (with a warning) and keeps what was read.
TEST_F(FreeSpaceMapTest, UnknownKindNumbersArePassedOverAndAMissingEndEndsTheList)
{
    CFreeSpaceMap source;
    Fill(source);
    const std::vector<uint8_t> good = Bytes(source);
    const auto insertWords = [](std::vector<uint8_t>& bytes, size_t at, std::vector<int32_t> words)
    {
        std::vector<uint8_t> raw(words.size() * 4);
        std::memcpy(raw.data(), words.data(), raw.size());
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), raw.begin(), raw.end());
    };
    // Where the shapes' end marker stands: before the body records and their own end.
    std::vector<uint8_t> bodyRecords;
    {
        CCollisionFileWriter writer(bodyRecords);
        for (int32_t i = 0; i < source.GetBodyCount(); ++i)
            source.GetBody(i)->WriteToFile(writer);
    }
    const size_t shapesEnd = good.size() - 4 - bodyRecords.size() - 4;
    ASSERT_EQ(good[shapesEnd], 99);
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* warning;
    };
    const std::vector<Case> cases = {
        {"numbers before the first shape",
         [&](std::vector<uint8_t>& b) {
             insertWords(b, kFsmRecordsAt, {0, 4, -7, 1000});
         },
         nullptr},
        {"numbers before the first body",
         [&](std::vector<uint8_t>& b) {
             insertWords(b, shapesEnd + 4, {2, 4, 8, -1});
         },
         nullptr},
        {"numbers before both ends",
         [&](std::vector<uint8_t>& b)
         {
             insertWords(b, b.size() - 4, {42});
             insertWords(b, shapesEnd, {0});
         },
         nullptr},
        {"no end of the bodies", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); },
         "FSM: freespacemap.data ends inside its body list"},
        {"half an end of the bodies", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); },
         "FSM: freespacemap.data ends inside its body list"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConsoleLogCapture console;
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        CFreeSpaceMap map;
        ASSERT_TRUE(map.Read(bytes.data(), bytes.size()));
        EXPECT_EQ(Bytes(map), good);
        const std::string log = console.ReadLogBody();
        EXPECT_NE(log.find("FSM: 6 models added to physics"), std::string::npos) << log;
        if (c.warning != nullptr)
        {
            EXPECT_NE(log.find(FsmColoured(COLOR_YELLOW, c.warning)), std::string::npos) << log;
        }
        else
        {
            EXPECT_EQ(log.find("ends inside"), std::string::npos) << log;
        }
    }

    // Data that ends after the last shape: the shapes load, no body does, one warning.
    ConsoleLogCapture console;
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(shapesEnd));
    CFreeSpaceMap map;
    ASSERT_TRUE(map.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(map.GetShapeCount(), 5);
    EXPECT_EQ(map.GetBodyCount(), 0);
    const std::string log = console.ReadLogBody();
    EXPECT_NE(log.find("FSM: freespacemap.data ends inside its shape list"), std::string::npos) << log;
    EXPECT_EQ(log.find("ends inside its body list"), std::string::npos) << log;
    EXPECT_NE(log.find("FSM: 0 models added to physics"), std::string::npos) << log;
}

// Bodies merged into a compound (flag 0x2000) load as the others but stay out of the physics
// engine; the count line tells how many bodies the map holds.
TEST_F(FreeSpaceMapTest, MergedBodiesLoadButStayOutOfPhysics)
{
    CFreeSpaceMap source;
    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 3;
    bounds->SetBounds(CBoundingBox(CVector3(-1, 0, -1), CVector3(1, 2, 1)));
    CCollisionShape* box = source.AddShape(std::move(bounds));
    const int32_t flags[] = {0, BODY_COMPOUND_MEMBER, BODY_WALL, BODY_COMPOUND_MEMBER | BODY_WALL};
    for (int32_t bodyFlags : flags)
    {
        auto body = std::make_unique<CBoxCollisionBody>();
        body->SetShape(box);
        body->AddFlags(bodyFlags);
        source.AddBody(std::move(body));
    }
    const std::vector<uint8_t> bytes = Bytes(source);

    ConsoleLogCapture console;
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(bytes.data(), bytes.size()));
    ASSERT_EQ(loaded.GetBodyCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(loaded.GetBody(i)->flags, flags[i]);
        EXPECT_EQ(loaded.GetBody(i)->inPhysicsWorld, (flags[i] & BODY_COMPOUND_MEMBER) == 0) << i;
        EXPECT_EQ(loaded.GetCell(0, 0).Find(&loaded.GetBody(i)->proxy) >= 0, true)
            << "in the grid all the same";
    }
    EXPECT_NE(console.ReadLogBody().find("FSM: 4 models added to physics"), std::string::npos);
}

// The cells of a body are those of its 17 sample points (corners, centre, halfway points),
// listed once for each run of points in a cell; positions outside the grid go to its edges.
TEST_F(FreeSpaceMapTest, BodiesAreListedInTheCellsOfTheirSamplePoints)
{
    const float tile = gTerrainTileSize;
    ASSERT_EQ(tile, 160.0f);
    struct Listed
    {
        int32_t column;
        int32_t row;
        int32_t times;
    };
    struct Case
    {
        const char* name;
        CBoundingBox box;
        Matrix placement;
        std::vector<Listed> cells;
    };
    Matrix turned = Matrix::IDENTITY;
    LoadComplexTransformation(turned, CVector3(400.0f, 0.0f, 80.0f), CVector3(0.0f, 90.0f, 0.0f));
    const auto box = [](float x0, float z0, float x1, float z1)
    { return CBoundingBox(CVector3(x0, 0.0f, z0), CVector3(x1, 5.0f, z1)); };
    const std::vector<Case> cases = {
        {"inside one cell", box(10, 10, 20, 20), Matrix::IDENTITY, {{0, 0, 1}}},
        {"inside a middle cell", box(3210, 4830, 3300, 4900), Matrix::IDENTITY, {{20, 30, 1}}},
        // The points alternate between the two cells: each run of them lists the body again.
        {"across a column border", box(150, 10, 170, 20), Matrix::IDENTITY, {{0, 0, 4}, {1, 0, 4}}},
        {"across a row border", box(10, 150, 20, 170), Matrix::IDENTITY, {{0, 0, 8}, {0, 1, 8}}},
        {"left of and below the grid", box(-500, -300, -400, -200), Matrix::IDENTITY, {{0, 0, 1}}},
        {"beyond the grid", box(20000, 20000, 20010, 20010), Matrix::IDENTITY, {{63, 63, 1}}},
        {"beyond in x, below in z", box(10500, -50, 10510, -40), Matrix::IDENTITY, {{63, 0, 1}}},
        {"at the far edge", box(10230, 10230, 10239, 10239), Matrix::IDENTITY, {{63, 63, 1}}},
        // Five columns long: the points fall in columns 0, 5, 2, 1 and 3; column 4 gets none.
        {"longer than two cells",
         box(0, 10, 800, 20),
         Matrix::IDENTITY,
         {{0, 0, 2}, {1, 0, 2}, {2, 0, 1}, {3, 0, 2}, {5, 0, 2}}},
        // Turned a quarter about y: the long side runs along z from -20 to 180, across rows
        // 0 and 1; the centre and the halfway points (z 30 and 130) are all in row 0.
        {"placed by its matrix", box(-100, -10, 100, 10), turned, {{2, 0, 2}, {2, 1, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFreeSpaceMap map;
        auto body = std::make_unique<CTerrainTileCollisionBody>();
        body->SetBox(c.box);
        body->SetTransform(c.placement);
        const CCollisionProxy* proxy = &map.AddBody(std::move(body))->proxy;
        std::vector<Listed> found;
        for (int32_t column = 0; column < CFreeSpaceMap::kCellsPerSide; ++column)
        {
            for (int32_t row = 0; row < CFreeSpaceMap::kCellsPerSide; ++row)
            {
                int32_t times = 0;
                for (const CCollisionProxy* entry : map.GetCell(column, row))
                    times += entry == proxy ? 1 : 0;
                if (times > 0)
                    found.push_back({column, row, times});
            }
        }
        ASSERT_EQ(found.size(), c.cells.size());
        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_EQ(found[i].column, c.cells[i].column) << i;
            EXPECT_EQ(found[i].row, c.cells[i].row) << i;
            EXPECT_EQ(found[i].times, c.cells[i].times) << i;
        }
        // The proxy notes the first point's cell (column x 64 + row): the top corner at the
        // least x and z.
        const CVector3 first = c.placement.Mult(CVector3(c.box.min.x, c.box.max.y, c.box.min.z));
        EXPECT_EQ(proxy->cell, CFreeSpaceMap::CellIndex(first.x) * 64 + CFreeSpaceMap::CellIndex(first.z));
    }

    // The column or row of a position, each clamped to the grid.
    const struct
    {
        float at;
        int32_t cell;
    } indexes[] = {{-1e9f, 0},     {-0.5f, 0},     {0.0f, 0},         {159.9f, 0},
                   {160.0f, 1},    {10079.0f, 62}, {10080.0f, 63},    {10239.0f, 63},
                   {10240.0f, 63}, {1e9f, 63},     {std::nanf(""), 0}};
    for (const auto& index : indexes)
        EXPECT_EQ(CFreeSpaceMap::CellIndex(index.at), index.cell) << index.at;

    // A body without a box stands in no cell.
    CFreeSpaceMap map;
    CCollisionBody* shapeless = map.AddBody(std::make_unique<CBoxCollisionBody>());
    EXPECT_EQ(shapeless->proxy.cell, -1);
    EXPECT_EQ(map.GetCell(0, 0).GetCount(), 0);
}

// Saving writes the map whole; a map without bodies writes nothing, so the stored file of a
// scene whose map was never built survives its save.
TEST_F(FreeSpaceMapTest, SavingAMapWithoutBodiesKeepsTheStoredFile)
{
    const std::filesystem::path stored = m_root / "freespacemap.data";
    WriteFileBytes(stored, "stored bytes");
    CFreeSpaceMap map;
    EXPECT_TRUE(map.Save(kMount));
    EXPECT_EQ(ReadFileBytes(stored), "stored bytes");

    // Shapes alone do not make a map worth saving either.
    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 1;
    map.AddShape(std::move(bounds));
    EXPECT_TRUE(map.Save(kMount));
    EXPECT_EQ(ReadFileBytes(stored), "stored bytes");

    Fill(map);
    ASSERT_TRUE(map.Save(kMount));
    const std::vector<uint8_t> written = Bytes(map);
    EXPECT_EQ(ReadFileBytes(stored), std::string(written.begin(), written.end()));
    map.Clear();
    EXPECT_TRUE(map.Save(kMount));
    EXPECT_EQ(ReadFileBytes(stored), std::string(written.begin(), written.end()));

    // No file at all: the load says so in red and the map stays empty.
    std::filesystem::remove(stored);
    ConsoleLogCapture console;
    Fill(map);
    EXPECT_FALSE(map.Load(kMount));
    EXPECT_EQ(map.GetBodyCount(), 0);
    EXPECT_NE(console.ReadLogBody().find(FsmColoured(COLOR_RED, "Could not load freespacemap.data")),
              std::string::npos);

    // A file that cannot take the bytes (a folder stands in its place) fails the save.
    std::filesystem::create_directories(stored / "inside");
    Fill(map);
    EXPECT_FALSE(map.Save(kMount));
    EXPECT_TRUE(std::filesystem::is_directory(stored / "inside"));
    EXPECT_NE(console.ReadLogBody().find("FSM: freespacemap.data could not be written"), std::string::npos);
}

// One template placed plainly and mirrored: each model gets back the triangle twin it was
// built with, chosen by its placement, so a ray hits the same place after a save and a load.
TEST_F(FreeSpaceMapTest, MirroredModelsKeepTheirTrianglesThroughTheFile)
{
    BuildCollisionMesh(mesh, {{100.0f, 1, 1, 1, 1, 0}, {50.0f, 1, 1, 1, 1, 0}});
    const CBoundingBox modelBox(CVector3(-50, -50, 50), CVector3(50, 50, 100));
    Matrix mirror = Matrix::IDENTITY;
    mirror.m[2][2] = -1.0f;
    CFreeSpaceMap map;
    CCollisionShape* twins[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        auto triangles = std::make_unique<CTriangleMeshShape>();
        triangles->id = 10;
        triangles->SetBounds(modelBox);
        triangles->Build(i == 0 ? Matrix::IDENTITY : mirror, mesh);
        twins[i] = map.AddShape(std::move(triangles));
    }
    auto list = std::make_unique<CShapeList>();
    list->id = 10;
    list->Build(Matrix::IDENTITY, mesh);
    CCollisionShape* primitives = map.AddShape(std::move(list));
    struct Case
    {
        const char* name;
        int32_t twin;
        Matrix placement;
    };
    const Case cases[] = {{"plain", 0, Matrix::IDENTITY}, {"mirrored", 1, mirror}};
    for (const Case& c : cases)
    {
        auto model = std::make_unique<CModelCollisionBody>();
        model->SetShape(primitives);
        model->SetTriangleShape(twins[c.twin]);
        model->SetTransform(c.placement);
        map.AddBody(std::move(model));
    }
    ASSERT_FALSE(primitives->IsMirrored());
    const std::vector<uint8_t> written = Bytes(map);

    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(written.data(), written.size()));
    EXPECT_EQ(Bytes(loaded), written);
    ASSERT_EQ(loaded.GetBodyCount(), 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* before = dynamic_cast<CModelCollisionBody*>(map.GetBody(i));
        auto* after = dynamic_cast<CModelCollisionBody*>(loaded.GetBody(i));
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        ASSERT_NE(after->triangleShape, nullptr);
        EXPECT_EQ(after->triangleShape->IsMirrored(), c.twin == 1);
        // A ray up the third axis through both quads (shape units are tenths of the world's).
        const CVector3 from(0.0f, 0.0f, -20.0f);
        const CVector3 to(0.0f, 0.0f, 20.0f);
        CCollisionHit hitBefore;
        CCollisionHit hitAfter;
        ASSERT_TRUE(before->RayTest(from, to, hitBefore, 0));
        ASSERT_TRUE(after->RayTest(from, to, hitAfter, 0));
        EXPECT_FLOAT_EQ(hitAfter.point.x, hitBefore.point.x);
        EXPECT_FLOAT_EQ(hitAfter.point.y, hitBefore.point.y);
        EXPECT_FLOAT_EQ(hitAfter.point.z, hitBefore.point.z);
        EXPECT_FLOAT_EQ(hitBefore.point.z, 50.0f) << "the nearer quad, at depth 50";
        EXPECT_FLOAT_EQ(hitAfter.point.z, 50.0f);
    }
}

TEST_F(FreeSpaceMapTest, DamagedFilesLeaveAnEmptyMap)
{
    CFreeSpaceMap source;
    Fill(source);
    const std::vector<uint8_t> good = Bytes(source);
    // Offsets: the first shape (a triangle mesh) starts after "FSM" and the version; its
    // counts follow kind, id, bounds and the mirrored byte.
    const size_t vertexCountAt = kFsmRecordsAt + 4 + 4 + 24 + 1;
    const size_t triangleCountAt = vertexCountAt + 4;
    const size_t groupCountAt = triangleCountAt + 4;
    const size_t firstGroupAt = groupCountAt + 4;
    const size_t verticesAt = firstGroupAt + 2 * 7;
    const size_t indicesAt = verticesAt + 8 * 12;

    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"cut inside the last body", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); },
         "runs past the end"},
        {"cut inside the first shape", [](std::vector<uint8_t>& b) { b.resize(kFsmRecordsAt + 20); },
         "runs past the end"},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "runs past the end"},
        {"the text alone", [](std::vector<uint8_t>& b) { b.resize(5); }, "runs past the end"},
        {"huge vertex count", [&](std::vector<uint8_t>& b) { PutInt32(b, vertexCountAt, 0x7fffffff); },
         "larger than 16-bit"},
        {"negative triangle count", [&](std::vector<uint8_t>& b) { PutInt32(b, triangleCountAt, -1); },
         "bad triangle count"},
        {"group count past the bytes", [&](std::vector<uint8_t>& b) { PutInt32(b, groupCountAt, 1 << 28); },
         "bad group count"},
        {"group past the triangles", [&](std::vector<uint8_t>& b) { b[firstGroupAt + 2] = 9; },
         "group outside its triangles"},
        {"index past the vertices", [&](std::vector<uint8_t>& b) { b[indicesAt] = 8; },
         "index past its vertices"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConsoleLogCapture console;
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        CFreeSpaceMap map;
        Fill(map);
        EXPECT_FALSE(map.Read(bytes.data(), bytes.size()));
        EXPECT_EQ(map.GetShapeCount(), 0);
        EXPECT_EQ(map.GetBodyCount(), 0);
        const std::string log = console.ReadLogBody();
        EXPECT_NE(log.find("FSM: freespacemap.data is damaged"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find("models added to physics"), std::string::npos);
    }

    // Bodies naming shapes the file does not hold load without them (a note each), and
    // stop nothing.
    CFreeSpaceMap orphan;
    auto body = std::make_unique<CMeshCollisionBody>();
    CTriangleMeshShape stray;
    stray.id = 77;
    body->SetShape(&stray);
    orphan.AddBody(std::move(body));
    auto model = std::make_unique<CModelCollisionBody>();
    model->SetTriangleShape(&stray);
    orphan.AddBody(std::move(model));
    const std::vector<uint8_t> bytes = Bytes(orphan);
    CFreeSpaceMap map;
    {
        ConsoleLogCapture console;
        EXPECT_TRUE(map.Read(bytes.data(), bytes.size()));
        const std::string log = console.ReadLogBody();
        EXPECT_NE(log.find("FSM: a body names shape 77 that the file does not hold"), std::string::npos)
            << log;
        EXPECT_NE(log.find("FSM: a model body names triangle shape 77"), std::string::npos) << log;
    }
    ASSERT_EQ(map.GetBodyCount(), 2);
    EXPECT_EQ(map.GetBody(0)->shape, nullptr);
    auto* loadedModel = dynamic_cast<CModelCollisionBody*>(map.GetBody(1));
    ASSERT_NE(loadedModel, nullptr);
    EXPECT_EQ(loadedModel->triangleShape, nullptr);
    CCollisionHit hit;
    EXPECT_FALSE(map.GetBody(0)->RayTest(CVector3(0, 0, -20), CVector3(0, 0, 20), hit, 0));
    EXPECT_FALSE(loadedModel->RayTest(CVector3(0, 0, -20), CVector3(0, 0, 20), hit, 0));
}

// Paths marked as walls give one wall body per pair of consecutive flags: standing on the
// segment, as wide as the path and as high as its Path_height, with the switches of the
// path as body flags; coincident flags give a wall of length 0; AI-only wall paths and paths
// of other templates give none.
TEST_F(FreeSpaceMapTest, WallPathsBecomeWallBodiesOnePerSegment)
{
    ConsoleLogCapture console;
    wallTemplate.Wall_path = 1;
    aiOnlyTemplate.Wall_path = 1;
    aiOnlyTemplate.AI_only_wall_path = 1;

    const auto makePath = [&](CPathTemplate& pathTemplate, bool looped, std::vector<CVector3> points)
    {
        auto* path = new CPathObject();
        m_manager->GetScene()->AddChild(path);
        path->MakeDefaultName(&pathTemplate);
        path->Path_looped = looped ? 1 : 0;
        path->SetPosition(0.0f, 0.0f, 0.0f);
        for (const CVector3& at : points)
        {
            auto* flag = new CFlagObject();
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
        }
        return path;
    };
    const std::vector<CVector3> corner = {CVector3(100, 0, 100), CVector3(110, 0, 100),
                                          CVector3(110, 0, 130)};
    CPathObject* fence = makePath(wallTemplate, false, corner);
    fence->Path_width = 2.0f;
    fence->Path_height = 40.0f;
    fence->Collides_With_Characters = 0;
    fence->Collides_With_Dynamic = 1;
    fence->Is_Band = 1;
    CPathObject* ring = makePath(wallTemplate, true, corner);
    ring->Collides_With_Camera = 1;
    makePath(aiOnlyTemplate, false, corner)->Wall_path = 1;
    makePath(routeTemplate, false, corner);
    makePath(wallTemplate, true, {CVector3(5, 0, 5)});

    CFreeSpaceMap& map = SceneFreeSpaceMap(*m_manager);
    EXPECT_EQ(map.Build(1, -1, 1), 6);
    EXPECT_NE(console.ReadLogBody().find("FSM: 6 models added to physics"), std::string::npos);
    ASSERT_EQ(map.GetBodyCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_EQ(map.GetBody(i)->kind, BODY_PATH_WALL);

    // Along +x from (100, 0, 100) to (110, 0, 100), 2 wide and 40 high.
    const CCollisionBody* first = map.GetBody(0);
    EXPECT_EQ(first->flags, BODY_BAND | BODY_PATH_WALL_OFF_1 | BODY_SENSORS_IGNORE);
    EXPECT_EQ(first->GetObject(), fence);
    const struct
    {
        const char* name;
        float got;
        float want;
    } bounds[] = {
        {"min x", first->worldBox.min.x, 100.0f}, {"max x", first->worldBox.max.x, 110.0f},
        {"min y", first->worldBox.min.y, 0.0f},   {"max y", first->worldBox.max.y, 40.0f},
        {"min z", first->worldBox.min.z, 99.0f},  {"max z", first->worldBox.max.z, 101.0f},
    };
    for (const auto& b : bounds)
        EXPECT_NEAR(b.got, b.want, 1e-3f) << b.name;
    // Along +z from (110, 0, 100) to (110, 0, 130).
    const CCollisionBody* second = map.GetBody(1);
    EXPECT_NEAR(second->worldBox.min.x, 109.0f, 1e-3f);
    EXPECT_NEAR(second->worldBox.max.z, 130.0f, 1e-3f);
    EXPECT_NEAR(second->worldBox.min.z, 100.0f, 1e-3f);

    // The looped path closes its ring; its switches are all but the camera's off.
    const CCollisionBody* closing = map.GetBody(4);
    EXPECT_EQ(closing->flags, BODY_UNTOUCHABLE);
    EXPECT_NEAR(closing->worldBox.min.x, 100.0f - 3.0f / std::sqrt(10.0f), 1e-3f);
    EXPECT_GT(map.GetCell(0, 0).GetCount(), 0) << "registered in the grid";

    // A looped path of one flag leads from the flag to itself: a wall of length 0 whose
    // frame looks along x (local x across it along world z, local z back along -x).
    const CCollisionBody* point = map.GetBody(5);
    EXPECT_FLOAT_EQ(point->worldBox.min.x, 5.0f);
    EXPECT_FLOAT_EQ(point->worldBox.max.x, 5.0f);
    EXPECT_NEAR(point->worldBox.min.y, 0.0f, 1e-4f);
    EXPECT_NEAR(point->worldBox.max.y, ring->Path_height, 1e-4f);
    EXPECT_NEAR(point->worldBox.max.z - point->worldBox.min.z, ring->Path_width, 1e-4f);
    const float frame[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            EXPECT_NEAR(point->locationMatrix.m[row][column], frame[row][column], 1e-6f) << row << column;
    // The other walls run their local z from the second flag back to the first.
    EXPECT_NEAR(first->locationMatrix.m[2][0], -1.0f, 1e-6f);
    EXPECT_NEAR(first->locationMatrix.m[3][0], 105.0f, 1e-3f);
    EXPECT_NEAR(first->locationMatrix.m[3][1], 20.0f, 1e-3f);

    // A segment through the wall notes it on the way; the walls round-trip.
    CCollisionHit hit;
    map.GetBody(0)->RayTest(CVector3(105, 10, 90), CVector3(105, 10, 110), hit, 0);
    EXPECT_TRUE(hit.wallPathOnTheWay);
    const std::vector<uint8_t> written = Bytes(map);
    CFreeSpaceMap loaded;
    ASSERT_TRUE(loaded.Read(written.data(), written.size()));
    EXPECT_EQ(Bytes(loaded), written);
}

// A path of four flags gives three walls, looped four (the last back to the first); each
// runs between its two flags.
TEST_F(FreeSpaceMapTest, FourFlagsGiveThreeWallsOrFourWhenLooped)
{
    wallTemplate.Wall_path = 1;
    for (const bool looped : {false, true})
    {
        SCOPED_TRACE(looped);
        auto* path = new CPathObject();
        m_manager->GetScene()->AddChild(path);
        path->MakeDefaultName(&wallTemplate);
        path->Path_looped = looped ? 1 : 0;
        path->SetPosition(0.0f, 0.0f, 0.0f);
        const CVector3 corners[] = {CVector3(200, 0, 200), CVector3(240, 0, 200), CVector3(240, 0, 260),
                                    CVector3(200, 0, 260)};
        for (const CVector3& at : corners)
        {
            auto* flag = new CFlagObject();
            path->AddChild(flag);
            flag->SetPosition(at.x, at.y, at.z);
        }
        CFreeSpaceMap map;
        EXPECT_EQ(map.AddPathWall(*path), looped ? 4 : 3);
        ASSERT_EQ(map.GetBodyCount(), looped ? 4 : 3);
        for (int32_t i = 0; i < map.GetBodyCount(); ++i)
        {
            const CVector3& a = corners[i];
            const CVector3& b = corners[(i + 1) % 4];
            const CBoundingBox& box = map.GetBody(i)->worldBox;
            EXPECT_NEAR(box.min.x, std::min(a.x, b.x) - (a.x == b.x ? 1.0f : 0.0f), 1e-3f) << i;
            EXPECT_NEAR(box.max.z, std::max(a.z, b.z) + (a.z == b.z ? 1.0f : 0.0f), 1e-3f) << i;
            EXPECT_NEAR(box.max.y, 40.0f, 1e-3f) << i;
        }
    }
}

// The script form loads the map of the current scene, only when its flag is 1.
TEST_F(FreeSpaceMapTest, LoadCurrentSceneReadsTheCurrentScenesFolderWhenAsked)
{
    CFreeSpaceMap source;
    Fill(source);
    ASSERT_TRUE(source.Save(kMount));
    const std::string savedFolder = gSceneLoader.GetCurrentSceneFolder();
    gSceneLoader.SetCurrentSceneFolder(kMount);
    CFreeSpaceMap map;
    EXPECT_FALSE(map.LoadCurrentScene(0));
    EXPECT_EQ(map.GetBodyCount(), 0);
    EXPECT_TRUE(map.LoadCurrentScene(1));
    EXPECT_EQ(Bytes(map), Bytes(source));
    gSceneLoader.SetCurrentSceneFolder(savedFolder.c_str());
}

// The line-of-sight forms hand the physics world's query their flags (the point and object
// forms with bit 1 added), their objects and no ignore list; the data form copies the answer.
TEST_F(FreeSpaceMapTest, LineOfSightFormsPassTheirFlagsAndObjects)
{
    CBaseObject* a = SceneObject();
    CBaseObject* b = SceneObject();
    struct Seen
    {
        int32_t flags;
        CBaseObject* first;
        CBaseObject* second;
        bool list;
    };
    std::vector<Seen> seen;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3& to, int32_t flags, CBaseObject* first,
            CBaseObject* second, const CDynArray<void*>* ignore)
        {
            seen.push_back({flags, first, second, ignore != nullptr});
            if (to.y > 0.0f)
            {
                result.Type = 2;
                result.Material = 5;
            }
        });
    CFreeSpaceMap& map = SceneFreeSpaceMap(*m_manager);
    const CVector3 from(0.0f, 0.0f, 0.0f);
    const CVector3 high(0.0f, 5.0f, 0.0f);
    const CVector3 low(0.0f, -5.0f, 0.0f);
    EXPECT_TRUE(map.IsLOS(from, low, 4, a, b));
    EXPECT_FALSE(map.IsLOS(from, high, 4, a, b));
    EXPECT_EQ(map.DetailedLOS(from, high, 4, a, b).Material, 5);
    LOSData copied;
    EXPECT_FALSE(map.IsLOSWithData(from, high, copied, a, 6, b));
    EXPECT_EQ(copied.Type, 2);
    EXPECT_EQ(copied.Material, 5);
    EXPECT_TRUE(map.IsLOSWithData(from, low, copied, a, 6));
    gPhysicsWorld.SetLOSProvider(nullptr);

    ASSERT_EQ(seen.size(), 5u);
    const Seen expected[] = {
        {5, a, b, false}, {5, a, b, false}, {4, a, b, false}, {6, a, b, false}, {6, a, nullptr, false}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(seen[i].flags, expected[i].flags) << i;
        EXPECT_EQ(seen[i].first, expected[i].first) << i;
        EXPECT_EQ(seen[i].second, expected[i].second) << i;
        EXPECT_EQ(seen[i].list, expected[i].list) << i;
    }
}
