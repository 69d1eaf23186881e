// Terrain files: the tile-template list, "terrain.data" written and read back byte for
// byte, older and damaged files, and the selected-tile export.
#include "TerrainTestFixture.h"

#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/ChunkSaver.h"
#include "scene/SceneLoader.h"
#include "tests/files/ChunkSaverScope.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace terrainfilestest
{
// Writes the number low byte first. The cast to unsigned comes before the shift, so a negative
// value gives its two's complement bytes: -10 becomes F6 FF FF FF, the start of a version 10 file.
std::string TileFileInt32(int32_t value)
{
    std::string bytes(4, '\0');
    for (int32_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

// Takes a copy and drops each '\r', so the text comparisons hold whether the output stream ends
// its lines with "\n" or "\r\n".
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}
} // namespace terrainfilestest

using TerrainFilesTest = TerrainTestFixture;

TEST_F(TerrainFilesTest, SaveThenLoadRestoresTilesSquaresAndTemplatesByteForByte)
{
    // The list is built in the order in which templates are met. Tile (4, 2) is visited first and
    // its cell (0, 0) uses 7, so grass_int takes position 1; its next cell brings 3, rock_int, at
    // position 2. The 3 on tile (1, 9) is already listed, which is why two names come out and not
    // three.
    CTerrainTile* first = Tile(4, 2);
    CTerrainTile* second = Tile(1, 9);
    first->GetCell(0, 0).SetTemplates(7, 0);
    first->GetCell(0, 1).SetTemplates(3, 7);
    second->GetCell(5, 5).SetTemplates(3, 0);
    // No line reads this height back by itself. It is covered by the byte comparison at the end,
    // which would differ if the height were lost on the way.
    first->vertices[33].height = 12.25f;
    second->lowDetail = true;
    {
        // The inner block ends the life of the output stream before the file is read, so the check
        // doesn't look at a file that is still open for writing.
        COutputFile out("scene", false, "txt", kMount);
        ASSERT_TRUE(terrain->WriteTileTemplateList(out, kMount));
    }
    EXPECT_EQ(terrainfilestest::WithoutCarriageReturns(ReadFileBytes(m_root / "scene.txt")),
              "\t2\n\tgrass_int\n\trock_int\n");
    const std::string data = ReadFileBytes(m_root / "terrain.data");
    // The head is 8 bytes, version and tile count. Each tile then takes 5106: 8 for its x and z
    // and the rest for its body, 10,220 bytes in all.
    ASSERT_EQ(data.size(), 8u + 2u * 5106u);
    EXPECT_EQ(data.substr(0, 8), terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(2));
    // z outer: (4, 2) comes before (1, 9); its first cell names list position 1.
    EXPECT_EQ(data.substr(8, 8), terrainfilestest::TileFileInt32(4) + terrainfilestest::TileFileInt32(2));
    // 16 skips the head and the first tile's position. The two numbers read here are list
    // positions counted from 1, with 0 for an empty layer, so templates (7, 0) are stored as (1,
    // 0).
    EXPECT_EQ(data.substr(16 + 3 + 578 + 2, 8),
              terrainfilestest::TileFileInt32(1) + terrainfilestest::TileFileInt32(0));
    // One cell record, 12 bytes, further on lies cell (0, 1): the second index runs fastest. Its
    // templates (3, 7) are stored as positions (2, 1).
    EXPECT_EQ(data.substr(16 + 3 + 578 + 12 + 2, 8),
              terrainfilestest::TileFileInt32(2) + terrainfilestest::TileFileInt32(1));

    // A new terrain has no tiles, so whatever the checks below find must have come from the files.
    terrain = std::make_unique<CTerrain>();
    {
        CInputFile in("scene", false, "txt", kMount);
        // The version is stored negative, -10, and returned positive. The same call loads the list
        // and the tiles, because the folder is passed along with the stream.
        EXPECT_EQ(terrain->ReadTileTemplateList(in, kMount), 10);
    }
    ASSERT_NE(terrain->GetTile(4, 2), nullptr);
    ASSERT_NE(terrain->GetTile(1, 9), nullptr);
    // The stored position 1 has been turned back into template 7 through the list. A loader that
    // kept the position would leave 1 here.
    EXPECT_EQ(terrain->GetTile(4, 2)->GetCell(0, 1).layer1Template, 7);
    EXPECT_EQ(terrain->GetTile(1, 9)->GetCell(5, 5).layer0Template, 3);
    EXPECT_TRUE(terrain->GetTile(1, 9)->lowDetail);
    {
        // The list goes to another name, but the tiles go to "terrain.data" again. Equal bytes
        // then show that nothing the format holds was changed by loading.
        COutputFile out("again", false, "txt", kMount);
        ASSERT_TRUE(terrain->WriteTileTemplateList(out, kMount));
    }
    EXPECT_EQ(ReadFileBytes(m_root / "terrain.data"), data);
}

TEST_F(TerrainFilesTest, OldAndDamagedFilesLoadWhatTheyCanAndLogTheRest)
{
    // One current record serves all three versions: the version 0 body is cut from byte 3, the
    // version 8 body from byte 2 and the version 10 body from the start, each with the length
    // GetBinarySize gives for it.
    uint8_t record[CTerrainTile::kBinarySize];
    Tile(0, 0)->WriteBinary(record, nullptr);
    const std::string v0Body(reinterpret_cast<const char*>(record) + 3, CTerrainTile::GetBinarySize(0));
    const std::string v8Body(reinterpret_cast<const char*>(record) + 2, CTerrainTile::GetBinarySize(8));
    const std::string v10Body(reinterpret_cast<const char*>(record), CTerrainTile::kBinarySize);
    // Writes the bytes as the folder's "terrain.data" and loads them into the same terrain. The
    // calls share that terrain on purpose, so tiles left over from an earlier load would show in
    // the counts.
    const auto load = [&](const std::string& bytes)
    {
        WriteFileBytes(m_root / "terrain.data", bytes);
        return terrain->LoadTerrainData(kMount, nullptr, 0);
    };
    // Counts over the whole 64 by 64 map, so a tile filed at a wrong position is counted too.
    const auto tiles = [&]
    {
        int32_t count = 0;
        for (int32_t x = 0; x < 64; ++x)
            for (int32_t z = 0; z < 64; ++z)
                count += terrain->GetTile(x, z) != nullptr ? 1 : 0;
        return count;
    };
    // A version 0 file has no version number: it opens with the tile count, which is positive,
    // while later versions open with a negative number. The result 0 is therefore a valid version
    // here, and the tile count has to tell it from a failed load.
    std::string v0 = terrainfilestest::TileFileInt32(3);
    for (int32_t k = 0; k < 3; ++k)
        v0 += terrainfilestest::TileFileInt32(k) + terrainfilestest::TileFileInt32(5) + v0Body;
    EXPECT_EQ(load(v0), 0);
    EXPECT_EQ(tiles(), 3);
    std::string v8 = terrainfilestest::TileFileInt32(-8) + terrainfilestest::TileFileInt32(3);
    for (int32_t k = 0; k < 3; ++k)
        v8 += terrainfilestest::TileFileInt32(k) + terrainfilestest::TileFileInt32(6) + v8Body;
    EXPECT_EQ(load(v8), 8);
    // Three and not six: the tiles of the version 0 load at z = 5 are gone, so each load replaces
    // the map instead of adding to it.
    EXPECT_EQ(tiles(), 3);
    EXPECT_NE(terrain->GetTile(2, 6), nullptr);

    const std::string one = terrainfilestest::TileFileInt32(3) + terrainfilestest::TileFileInt32(3) + v10Body;
    // Version 11 is newer than the loader knows. The record behind it is complete, yet no tile is
    // made, and the tiles of the previous load are gone as well.
    EXPECT_EQ(load(terrainfilestest::TileFileInt32(-11) + terrainfilestest::TileFileInt32(1) + one), 0);
    EXPECT_EQ(tiles(), 0);
    EXPECT_EQ(load(terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(-1) + one), 0);
    // The head promises five records and one follows. Even that complete one is not kept, as the
    // count of 0 below shows.
    EXPECT_EQ(load(terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(5) + one), 0);
    EXPECT_EQ(tiles(), 0);
    // Off the map and repeated records are skipped; a short record ends the load.
    const std::string offMap =
        terrainfilestest::TileFileInt32(64) + terrainfilestest::TileFileInt32(0) + v10Body;
    EXPECT_EQ(
        load(terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(3) + one + offMap + one),
        10);
    EXPECT_EQ(tiles(), 1);
    // The second of two promised records stops after 999 of its 5106 bytes. The load returns 0
    // although the first record is whole, unlike the case above, where skipped records still give
    // 10.
    EXPECT_EQ(load(terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(2) + one +
                   (terrainfilestest::TileFileInt32(4) + terrainfilestest::TileFileInt32(4) + v10Body)
                       .substr(0, 999) +
                   std::string(5000, '\0').substr(0, 0)),
              0);
    const std::string twoThenShort =
        terrainfilestest::TileFileInt32(-10) + terrainfilestest::TileFileInt32(2) + one +
        terrainfilestest::TileFileInt32(4) + terrainfilestest::TileFileInt32(4) + v10Body.substr(0, 100);
    load(twoThenShort);
    // The limit accepts both outcomes, the first tile kept or dropped. What it rules out is a tile
    // made from the cut record.
    EXPECT_LE(tiles(), 1);
    // The log gathers the messages of all the loads above, so each text is only looked for, not
    // tied to one load.
    const std::string log = console.ReadLog();
    EXPECT_NE(log.find("unknown version"), std::string::npos);
    EXPECT_NE(log.find("off the map or repeated"), std::string::npos);
}

TEST_F(TerrainFilesTest, UnknownNamesMapToNoTemplateAndAreLoggedOnce)
{
    // The unknown name stands between two known ones, so reading has to go on past it.
    WriteFileBytes(m_root / "list.txt", "\t3\n\trock_int\n\tmissing_int\n\tgrass_int\n");
    CInputFile in("list", false, "txt", kMount);
    // Without a folder the result is 0, where the same call with a folder gave the data version,
    // 10.
    EXPECT_EQ(terrain->ReadTileTemplateList(in, nullptr), 0);
    const std::string log = console.ReadLog();
    size_t count = 0;
    // The first search includes the name, the later ones don't. A repeat of the line and a
    // complaint about either of the other two names would both raise the count above 1.
    for (size_t at = log.find("Terrain tile definition not found (missing_int)"); at != std::string::npos;
         at = log.find("Terrain tile definition not found", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);

    // A negative count is followed by a real name, so a loader that ignored the count would find
    // something to read.
    WriteFileBytes(m_root / "bad.txt", "\t-4\n\trock_int\n");
    CInputFile bad("bad", false, "txt", kMount);
    EXPECT_EQ(terrain->ReadTileTemplateList(bad, nullptr), 0);
}

TEST_F(TerrainFilesTest, SelectedTilesExportAsTerrainObjectBlocks)
{
    CTerrainTile* tile = Tile(2, 1);
    tile->GetCell(0, 0).SetTemplates(7, 0);
    {
        COutputFile out("none", false, "txt", kMount);
        terrain->WriteSelectedTiles(out);
    }
    // The list names the templates of the whole terrain, selected or not: grass_int is there
    // although no tile is selected and no block follows.
    EXPECT_EQ(terrainfilestest::WithoutCarriageReturns(ReadFileBytes(m_root / "none.txt")),
              "\t1\n\tgrass_int\n");
    tile->SetSelected(true);
    {
        COutputFile out("some", false, "txt", kMount);
        terrain->WriteSelectedTiles(out);
    }
    const std::string text = terrainfilestest::WithoutCarriageReturns(ReadFileBytes(m_root / "some.txt"));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the list and then the block of tile (2, 1). What follows in the block is
    // left open.
    EXPECT_EQ(text.rfind("\t1\n\tgrass_int\nterrain-object 2 1\n", 0), 0u);
}

TEST_F(TerrainFilesTest, ASaveThatCannotCreateItsFileReportsFailure)
{
    Tile(0, 0);
    COutputFile out("scene", false, "txt", kMount);
    // The list stream itself is on a good mount, so the failure can come only from "terrain.data",
    // whose folder is not mounted.
    EXPECT_FALSE(terrain->WriteTileTemplateList(out, "nowhere_mounted"));
}

// A "terrain.data" that does not reach the disk whole would lose every tile on the next
// load, so the save fails with its red line and the previous file stays. Two tiles fill
// 10,220 bytes: with an 8,192-byte cap every write lands in the stream's buffer or before
// the cap, and only the final flush at close fails.
TEST_F(TerrainFilesTest, ASaveCutByAFullDiskFailsAndKeepsThePreviousFile)
{
    Tile(4, 2);
    ASSERT_TRUE(terrain->SaveTerrainData(kMount, nullptr, 0));
    const std::string previous = ReadFileBytes(m_root / "terrain.data");
    // The file to be kept holds one tile, 5114 bytes. The failing saves try to write two, so old
    // and new content cannot be mistaken for each other.
    ASSERT_EQ(previous.size(), 8u + 5106u);
    Tile(1, 9);
    struct Case
    {
        const char* what;
        rlim_t cap;
        bool saved;
    };
    // The order matters: both failing cases compare with the one-tile file, which the last case
    // replaces. A cap of 2048 is smaller than a single record, so there the failure comes before
    // the final flush.
    const Case cases[] = {
        {"cut at the final flush", 8192, false},
        {"cut in a write", 2048, false},
        {"room", 1 << 20, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The console's log file is written under the same cap: it must have room for the line.
        const std::string before = console.ReadLogBody();
        ASSERT_LT(console.ReadLog().size() + 512, c.cap);
        // Starts as the wrong answer, so the check below can pass only through the result of the
        // save.
        bool saved = !c.saved;
        {
            // The cap lasts for this block only. Reading the files and loading them again happen
            // without it.
            const FileSizeLimit limit(c.cap);
            ASSERT_TRUE(limit.Active());
            saved = terrain->SaveTerrainData(kMount, nullptr, 0);
        }
        EXPECT_EQ(saved, c.saved);
        const std::string now = ReadFileBytes(m_root / "terrain.data");
        if (!c.saved)
        {
            EXPECT_EQ(now, previous);
            // Cutting off the earlier text leaves what this case logged, so the second failure
            // cannot pass on the line of the first.
            const std::string log = console.ReadLogBody().substr(before.size());
            EXPECT_NE(log.find("Error! terrain.data: cannot write the file"), std::string::npos) << log;
            // Loading the kept file into a new terrain shows that it is still usable: it gives
            // tile (4, 2) and not (1, 9), which was never saved.
            terrain = std::make_unique<CTerrain>();
            EXPECT_EQ(terrain->LoadTerrainData(kMount, nullptr, 0), 10);
            EXPECT_NE(terrain->GetTile(4, 2), nullptr);
            EXPECT_EQ(terrain->GetTile(1, 9), nullptr);
            // The reload left one tile. The second is made again so that the next case writes the
            // full 10,220 bytes.
            Tile(1, 9);
        }
        else
        {
            EXPECT_EQ(now.size(), 8u + 2u * 5106u);
        }
    }
}

// The chunk form names the templates and the scene folder; mode 1 loads the tiles of that
// folder's "terrain.data", other reading modes only read.
TEST_F(TerrainFilesTest, TheChunkFormCarriesTheListAndReloadsTheFolder)
{
    const ChunkSaverScope chunks;
    // The folder is a global setting. Its text is copied before the change so that it can be put
    // back.
    const std::string savedFolder = gSceneLoader.GetCurrentSceneFolder();
    gSceneLoader.SetCurrentSceneFolder(kMount);
    // Here 3 is met before 7, the reverse of the first test, so rock_int must come before
    // grass_int in the chunk.
    Tile(3, 4)->GetCell(1, 1).SetTemplates(3, 7);
    Tile(3, 4)->vertices[5].height = 9.5f;
    {
        COutputFile out("scene", false, "txt", kMount);
        // This writes the "terrain.data" that mode 1 loads further down; the chunk itself only
        // names its folder.
        ASSERT_TRUE(terrain->WriteTileTemplateList(out, kMount));
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    terrain->SerializeTerrain(0);
    ASSERT_TRUE(gChunkSaver.Close());
    // The old folder is back before anything is read, so the reading below has to take the folder
    // from the chunk and not from the scene loader.
    gSceneLoader.SetCurrentSceneFolder(savedFolder.c_str());
    const std::string text(bytes.begin(), bytes.end());
    for (const char* part : {"Texs", "rock_int", "grass_int", "File", kMount})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_LT(text.find("rock_int"), text.find("grass_int"));

    // Both modes read the same bytes into a new terrain. Mode 2 comes out with no tile, which
    // shows that the tiles found by mode 1 come from loading the folder.
    for (const int32_t mode : {2, 1})
    {
        terrain = std::make_unique<CTerrain>();
        ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        terrain->SerializeTerrain(mode);
        gChunkSaver.Close();
        if (mode == 2)
        {
            EXPECT_EQ(terrain->GetTile(3, 4), nullptr);
            continue;
        }
        ASSERT_NE(terrain->GetTile(3, 4), nullptr);
        EXPECT_EQ(terrain->GetTile(3, 4)->vertices[5].height, 9.5f);
        EXPECT_EQ(terrain->GetTile(3, 4)->GetCell(1, 1).layer0Template, 3);
        EXPECT_EQ(terrain->GetTile(3, 4)->GetCell(1, 1).layer1Template, 7);
    }
}
