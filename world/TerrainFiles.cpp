// CTerrain: the scene's tile-template list, "terrain.data" and the "terrain-object" blocks
// of the object-container export.
#include "world/Terrain.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/OutputFile.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/SceneLoader.h"
#include "scene/TemplateManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace terrainfiles
{
// Written negated as the first number of the data file, and the highest version the loader
// accepts.
constexpr int32_t kLatestVersion = 10;
// Equal to the limit on template ids, so a table of this size can be indexed directly by any id
// below that limit.
constexpr int32_t kMaxListEntries = CTemplateManager::kMaxTemplates;
constexpr const char* kDataFile = "terrain.data";
// Room for the scene folder the chunk form stores.
constexpr size_t kFolderSize = 260;
// Tile records read at once when loading (about 320 KB).
constexpr int32_t kRecordsPerRead = 64;

// One red line: the file name, what is wrong and the number concerned.
void LogError(const char* what, int32_t value)
{
    if (gConsole != nullptr)
        gConsole->print(COLOR_RED, "Error! %s: %s (%d)\n", kDataFile, what, value);
}

// Null for id 0, which stands for "no template", for ids outside the manager's range, for an empty
// slot and for a slot whose object is not a CBaseTemplate. The range test comes first so that
// GetSlot sees valid slots only.
const CBaseTemplate* HeldTemplate(int32_t id)
{
    if (gTemplateManager == nullptr || id <= 0 || id >= CTemplateManager::kMaxTemplates)
        return nullptr;
    return dynamic_cast<const CBaseTemplate*>(gTemplateManager->GetSlot(id));
}

// The folder the chunk form stores the terrain folder relative to.
const char* ScenesDirectory()
{
    return gEngineGlobals.MainFeel ? gEngineGlobals.MainFeel->GetScenesDirectory() : "";
}

// Lowest byte first, whatever the machine's own order: -10 is 0xFFFFFFF6 and is stored as F6 FF FF
// FF. Shifting the unsigned copy avoids shifting a negative number.
void PutInt32(uint8_t* out, int32_t value)
{
    const auto word = static_cast<uint32_t>(value);
    for (int32_t i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(word >> (8 * i));
}

int32_t GetInt32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

// On a failed read value keeps what it held.
bool ReadInt32(CInputFile& file, int32_t& value)
{
    uint8_t bytes[4];
    if (!file.Read(bytes, 4))
        return false;
    value = GetInt32(bytes);
    return true;
}
} // namespace terrainfiles

// Numbers the templates in the order the cells first name them: order maps position to id, index
// maps id to position. Position 0 is kept for "no template", and the result is one more than the
// number listed. Cells naming 7, 3, 7 give order[1] = 7, order[2] = 3, index[7] = 1, index[3] = 2
// and the result 3.
int32_t CTerrain::BuildTileTemplateList(std::vector<int32_t>& order, std::vector<int32_t>& index) const
{
    order.assign(terrainfiles::kMaxListEntries, 0);
    index.assign(terrainfiles::kMaxListEntries, 0);
    std::vector<int32_t> reported;
    int32_t next = 1;
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            const CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            for (const CTerrainCellRecord& cell : tile->cells)
            {
                for (const int32_t id : {int32_t(cell.layer0Template), int32_t(cell.layer1Template)})
                {
                    // The size test stands before the lookup because a cell's 16-bit id may lie
                    // beyond the table; such an id falls through to HeldTemplate, which refuses
                    // it.
                    if (id == 0 || (id < terrainfiles::kMaxListEntries && index[id] != 0))
                        continue;
                    // A template the manager no longer holds stays out of the list; its
                    // cells are written with position 0.
                    if (terrainfiles::HeldTemplate(id) == nullptr)
                    {
                        // Many cells may name the same missing template, so each id is logged once
                        // per call.
                        bool seen = false;
                        for (int32_t done : reported)
                            seen = seen || done == id;
                        if (!seen)
                        {
                            reported.push_back(id);
                            terrainfiles::LogError(
                                "terrain tile template not found, its cells are saved without it", id);
                        }
                        continue;
                    }
                    // An id gets here once at most and lies in 1..kMaxListEntries - 1, so next
                    // stays inside the table.
                    order[next] = id;
                    index[id] = next;
                    ++next;
                }
            }
        }
    }
    return next;
}

// Returns 0, the "no template" id, when the name is unknown or belongs to a template without the
// terrain tile type bit. Without a manager the id is -1, which HeldTemplate turns into null, so a
// found template implies that gTemplateManager is set.
int32_t CTerrain::ResolveTileTemplate(const char* name, bool load)
{
    const int32_t id = gTemplateManager != nullptr ? gTemplateManager->FindTemplateByName(name) : -1;
    const CBaseTemplate* found = terrainfiles::HeldTemplate(id);
    if (found != nullptr && (found->GetType() & TYPE_TERRAIN_TILE) != 0)
    {
        if (load)
            gTemplateManager->GetTemplate(id);
        return id;
    }
    if (gConsole != nullptr)
        gConsole->print(COLOR_RED, "Error! Terrain tile definition not found (%s)\n", name);
    return 0;
}

// Writes the count and then one name per line. The same index then goes to SaveTerrainData, so the
// positions stored in the cells match the order of the names. With a null folder just the text
// list is written.
bool CTerrain::WriteTileTemplateList(COutputFile& file, const char* folder)
{
    std::vector<int32_t> order;
    std::vector<int32_t> index;
    const int32_t next = BuildTileTemplateList(order, index);
    file.Printf("\t%d\n", next - 1);
    // Only templates that HeldTemplate returned were listed, so the result can be used here
    // without a null test.
    for (int32_t position = 1; position < next; ++position)
        file.Printf("\t%s\n", terrainfiles::HeldTemplate(order[position])->GetName());
    if (folder == nullptr)
        return true;
    return SaveTerrainData(folder, index.data(), next);
}

bool CTerrain::SaveTerrainData(const char* folder, const int32_t* index, int32_t)
{
    // The tile count stands in the header, ahead of the records, so it has to be known before the
    // first write.
    int32_t count = 0;
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
            count += tile ? 1 : 0;
    }
    COutputFile file;
    if (!file.Open(terrainfiles::kDataFile, true, nullptr, folder))
    {
        terrainfiles::LogError("cannot create the file", 0);
        return false;
    }
    uint8_t head[8];
    // The minus sign tells the loader that a version comes first; a number that is not negative is
    // read as the tile count of a version 0 file. Each record is then x, z and the tile's own
    // bytes.
    terrainfiles::PutInt32(head, -terrainfiles::kLatestVersion);
    terrainfiles::PutInt32(head + 4, count);
    bool written = file.Write(head, 8);
    std::vector<uint8_t> record(8 + CTerrainTile::kBinarySize);
    for (int32_t z = 0; z < kTilesPerSide && written; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide && written; ++x)
        {
            const CTerrainTile* tile = m_tiles[x][z].get();
            if (tile == nullptr)
                continue;
            terrainfiles::PutInt32(record.data(), x);
            terrainfiles::PutInt32(record.data() + 4, z);
            tile->WriteBinary(record.data() + 8, index);
            written = file.Write(record.data(), static_cast<uint32_t>(record.size()));
        }
    }
    // A cut file would lose the whole terrain on load: keep the old one instead.
    if (!written)
        file.Discard();
    else
        written = file.Close();
    // Closing can fail as well, so its result decides success as much as the writes do.
    if (!written)
        terrainfiles::LogError("cannot write the file", 0);
    return written;
}

// Reads the names into a table from file position to template id, then loads the binary tiles
// through it. Returns the loaded file version, or 0 when folder is null and just the list was
// wanted.
int32_t CTerrain::ReadTileTemplateList(CInputFile& file, const char* folder)
{
    int32_t n = 0;
    if (file.Scanf(" %d", &n) != 1 || n < 0 || n > terrainfiles::kMaxListEntries)
    {
        terrainfiles::LogError("bad terrain tile list count", n);
        // With a bad count the table keeps its single slot 0, so the tiles can still load, with
        // their template positions outside the table.
        n = 0;
    }
    // The extra slot 0 stays 0 and maps "no template" to itself; name i goes to slot i + 1. If the
    // list ends early, the remaining slots stay 0 too.
    std::vector<int32_t> remap(static_cast<size_t>(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        char name[257] = {};
        // Skips the line end left after the previous value and the tab written before each name.
        file.Scanf(" ");
        if (!file.ReadLine(name, sizeof(name)))
            break;
        remap[static_cast<size_t>(i) + 1] = ResolveTileTemplate(name, true);
    }
    if (folder == nullptr)
        return 0;
    return LoadTerrainData(folder, remap.data(), n + 1);
}

// Drops all present tiles before the file is opened, so a missing or refused file leaves the map
// without tiles. The result is the file's version, and 0 also stands for a load that stopped
// before the records.
int32_t CTerrain::LoadTerrainData(const char* folder, const int32_t* remap, int32_t size)
{
    for (auto& column : m_tiles)
    {
        for (auto& tile : column)
            tile.reset();
    }
    m_fileVersion = 0;
    CInputFile file;
    if (!file.Open(terrainfiles::kDataFile, true, nullptr, folder))
        return 0;
    int32_t head = 0;
    int32_t count = 0;
    if (!terrainfiles::ReadInt32(file, head))
    {
        terrainfiles::LogError("truncated", 0);
        return 0;
    }
    int32_t version = 0;
    if (head < 0)
    {
        // INT32_MIN has no positive counterpart, so negating it would overflow; INT32_MAX takes
        // its place and is refused below as an unknown version.
        version = head == INT32_MIN ? INT32_MAX : -head;
        if (!terrainfiles::ReadInt32(file, count))
        {
            terrainfiles::LogError("truncated", 0);
            return 0;
        }
    }
    else
    {
        count = head;
    }
    // The version is capped at 10 because this size is worked out before unknown versions are
    // turned away.
    const int64_t recordSize = 8 + int64_t(CTerrainTile::GetBinarySize(version > 10 ? 10 : version));
    // The number of whole records the file can hold after its 8 or 4 byte header. If a record took
    // 100 bytes, a 1008-byte file with a version would have room for 10, and a count of 11 would
    // be refused before anything is allocated.
    const int64_t room = (int64_t(file.GetSize()) - (head < 0 ? 8 : 4)) / recordSize;
    if (version > terrainfiles::kLatestVersion)
    {
        terrainfiles::LogError("unknown version", version);
        return 0;
    }
    if (count < 0 || count > room)
    {
        terrainfiles::LogError("bad tile count", count);
        return 0;
    }
    m_fileVersion = version;
    // Records come in blocks: one read a block rather than three a record. A block that
    // cannot be read whole is read again from its start record by record, so a short file
    // keeps every whole record before the damage.
    const int32_t blockRecords = std::min(count, terrainfiles::kRecordsPerRead);
    // At least one record long, so the buffer is not empty even with a count of 0.
    std::vector<uint8_t> block(static_cast<size_t>(recordSize * std::max(blockRecords, 1)));
    // k is the number of the record and advances in the inner loop alone. A count of 150 is read
    // as blocks of 64, 64 and 22.
    for (int32_t k = 0; k < count;)
    {
        const int32_t inBlock = std::min(blockRecords, count - k);
        const int32_t blockStart = file.Tell();
        bool whole = file.Read(block.data(), static_cast<uint32_t>(recordSize * inBlock));
        if (!whole && !file.Seek(blockStart, 0))
        {
            terrainfiles::LogError("truncated after this many tiles", k);
            break;
        }
        for (int32_t r = 0; r < inBlock; ++r, ++k)
        {
            const uint8_t* at = block.data() + recordSize * r;
            if (!whole)
            {
                if (!file.Read(block.data(), static_cast<uint32_t>(recordSize)))
                {
                    terrainfiles::LogError("truncated after this many tiles", k);
                    // The tiles read so far stay in the map, and the version is still returned.
                    return m_fileVersion;
                }
                at = block.data();
            }
            const int32_t x = terrainfiles::GetInt32(at);
            const int32_t z = terrainfiles::GetInt32(at + 4);
            // The map test must come first, since x and z come from the file and index m_tiles. Of
            // two records for one square the first wins; skipping one still moves on by a full
            // record.
            if (!IsInMap(x, z) || m_tiles[x][z])
            {
                terrainfiles::LogError("tile record off the map or repeated, skipped", k);
                continue;
            }
            m_tiles[x][z] = std::make_unique<CTerrainTile>(this, x, z);
            m_tiles[x][z]->ReadBinary(at + 8, version, remap, size);
        }
    }
    return m_fileVersion;
}

// The template list covers all tiles of the map, not just the marked ones, so a position may be
// listed that no written tile uses. The null folder keeps the binary file untouched.
void CTerrain::WriteSelectedTiles(COutputFile& file)
{
    WriteTileTemplateList(file, nullptr);
    for (int32_t z = 0; z < kTilesPerSide; ++z)
    {
        for (int32_t x = 0; x < kTilesPerSide; ++x)
        {
            const CTerrainGridCell* cell = FindGridCell(x, z);
            const CTerrainTile* tile = m_tiles[x][z].get();
            if (cell == nullptr || !cell->selected || tile == nullptr)
                continue;
            file.Printf("%s %d %d\n", "terrain-object", x, z);
            tile->WriteText(file);
        }
    }
}

// Mode 0 stores the template names and the scene folder, but not the tiles. Other modes read both
// back, and mode 1 alone goes on to load the tiles from that folder.
void CTerrain::SerializeTerrain(int32_t mode)
{
    ChunkSaver& file = gChunkSaver;
    const char* prefix = terrainfiles::ScenesDirectory();
    char folder[terrainfiles::kFolderSize] = {};
    std::vector<int32_t> remap(1, 0);
    if (mode == 0)
    {
        std::snprintf(folder, sizeof(folder), "%s", gSceneLoader.GetCurrentSceneFolder().c_str());
        std::vector<int32_t> order;
        std::vector<int32_t> index;
        // BuildTileTemplateList returns the next free position, one more than the number of names.
        int32_t count = BuildTileTemplateList(order, index) - 1;
        file.BeginChunkWithValue("Texs", count);
        for (int32_t position = 1; position <= count; ++position)
        {
            // A local copy, since SerializeString uses the same call for storing and for reading
            // back. Names longer than 255 characters are cut.
            char name[256] = {};
            std::snprintf(name, sizeof(name), "%s", terrainfiles::HeldTemplate(order[position])->GetName());
            file.SerializeString("name", name);
        }
        file.EndChunk("Texs");
    }
    else
    {
        int32_t count = 0;
        file.BeginChunkWithValue("Texs", count);
        if (count < 0 || count > terrainfiles::kMaxListEntries)
        {
            terrainfiles::LogError("bad terrain tile list count", count);
            count = 0;
        }
        for (int32_t i = 0; i < count; ++i)
        {
            char name[256] = {};
            file.SerializeString("name", name);
            // remap already holds slot 0, so name i lands in slot i + 1, matching the positions
            // stored in the cells. Unlike the text list, this passes false for load.
            remap.push_back(ResolveTileTemplate(name, false));
        }
        file.EndChunk("Texs");
    }
    // When reading, folder is empty before this call and holds the folder to load from after it.
    file.SerializeRelativePath("File", folder, prefix);
    if (mode != 1)
        return;
    // The grid lists are emptied before the tiles are replaced, which also resets the stored range
    // of each object listed in a cell.
    ClearGridLists();
    m_wholeMapCell.ClearLists(false);
    LoadTerrainData(folder, remap.data(), static_cast<int32_t>(remap.size()));
}
