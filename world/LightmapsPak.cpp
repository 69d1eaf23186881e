// CLightmapsPak: reading, writing and editing the lightmap pack, and the upload of its
// blocks into the lightmaps of the scene's objects and terrain tiles.
#include "world/LightmapsPak.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/MainFeel.h"
#include "files/OutputFile.h"
#include "mesh/MeshObject.h"
#include "mesh/ObjectLightmapTexture.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "world/SceneWorld.h"
#include "world/TerrainLightmapTexture.h"
#include "world/TerrainTile.h"

#include <climits>
#include <cstring>

namespace
{
// Version and count.
constexpr size_t kPakHeaderSize = 8;

// Bytes of a record: 24 in version 0, 28 with the page index (version 1), 29 with the
// compression kind (versions 2 and 3).
size_t PakRecordSize(int32_t version)
{
    // The size must match what ReadPakRecords consumes: six int32 make 24 bytes, a seventh makes
    // 28, and the trailing byte makes 29.
    return version == 0 ? 24 : version == 1 ? 28 : CLightmapsPak::kRecordSize;
}

// The version and the record count, checked against the bytes the file holds.
bool ReadPakHeader(const uint8_t* head, int64_t fileSize, int32_t& version, int32_t& count,
                   std::string& error)
{
    // The head must hold all 8 header bytes; both callers make sure of that first, which also
    // keeps the remaining size below from going negative.
    version = GetLeI32(head);
    count = GetLeI32(head + 4);
    if (version < 0 || version > CLightmapsPak::kVersion)
    {
        error = "unknown version " + std::to_string(version);
        return false;
    }
    const int64_t left = fileSize - int64_t(kPakHeaderSize);
    // This bounds the count before anyone allocates by it. In a version 3 file of 66 bytes, 58
    // follow the header and 58 / 29 allows 2 records, so a count of 3 is refused.
    if (count < 0 || int64_t(count) > left / int64_t(PakRecordSize(version)))
    {
        error = "record count " + std::to_string(count) + " runs past the end of the file";
        return false;
    }
    return true;
}

// The records, each block's offset the sum of the sizes before it; every size checked
// against the dataLeft bytes that follow the records.
bool ReadPakRecords(const uint8_t* bytes, size_t size, int32_t version, int32_t count, int64_t dataLeft,
                    std::vector<LightmapsPakEntry>& entries, int64_t& total, std::string& error)
{
    CByteReader reader(bytes, size);
    // Default entries supply what older versions lack: a version 0 record keeps page 0, and one of
    // version 0 or 1 keeps compression kind 2.
    entries.assign(size_t(count), LightmapsPakEntry());
    total = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        LightmapsPakEntry& entry = entries[size_t(i)];
        // The fields are read in file order, which is not the order of the struct. The first
        // failed read stops the chain.
        bool read = reader.Int32(entry.objectId) && reader.Int32(entry.tileX) && reader.Int32(entry.tileZ) &&
                    reader.Int32(entry.width) && reader.Int32(entry.height) && reader.Int32(entry.dataSize);
        if (read && version >= 1)
            read = reader.Int32(entry.pageIndex);
        if (read && version >= 2)
            read = reader.Byte(entry.compressionKind);
        if (!read)
        {
            error = "record " + std::to_string(i) + " is cut short";
            return false;
        }
        // The total never exceeds dataLeft, so the difference cannot go negative. With 100 bytes
        // left, a first size of 60 passes and a second of 50 is refused because only 40 remain.
        // The INT32_MAX limit keeps offsets and the packed size within int32.
        if (entry.dataSize < 0 || entry.dataSize > dataLeft - total || total + entry.dataSize > INT32_MAX)
        {
            error = "record " + std::to_string(i) + " has " + std::to_string(entry.dataSize) +
                    " bytes of data where " + std::to_string(dataLeft - total) + " are left";
            return false;
        }
        // The offset is taken before the size is added: sizes 100, 0 and 50 give offsets 0, 100
        // and 100.
        entry.offset = int32_t(total);
        total += entry.dataSize;
    }
    return true;
}

void ReportDamagedPak(const char* name, const std::string& reason)
{
    ConsolePrint(COLOR_RED, "Lightmap pack %s not loaded: %s", name, reason.c_str());
}

// The lightmap a record of a pack being loaded belongs to, with the owner's render data
// released so that it is rebuilt with the new lightmap; null when the record is to be
// skipped: its object or tile is gone, the object has no lightmap of that page, or the
// scene was kept and the record is not for an object loaded into it since.
CLightmapTexture* FindLoadTarget(const LightmapsPakEntry& entry)
{
    if (gObjectManager == nullptr)
        return nullptr;
    if (entry.objectId != -1)
    {
        CBaseObject* object = gObjectManager->FindObjectByID(entry.objectId);
        if (object == nullptr)
            return nullptr;
        if (gSceneLoader.IsSceneKept() && gSceneLoader.loadedObjects.Find(entry.objectId) != object)
            return nullptr;
        // An object that is not a mesh has no lightmap here, so its record is skipped like one for
        // a missing page.
        auto* mesh = dynamic_cast<CMeshObject*>(object);
        CObjectLightmapTexture* lightmap = mesh != nullptr ? mesh->GetLightmap() : nullptr;
        // A page the object does not have must not replace the one it has.
        if (lightmap == nullptr || lightmap->GetPageIndex() != entry.pageIndex)
            return nullptr;
        // Render data is reset only after every check has passed, so a skipped record leaves its
        // object as it was.
        object->ResetRenderData(false);
        return lightmap;
    }
    if (gSceneLoader.IsSceneKept())
        return nullptr;
    CTerrainTile* tile = SceneTerrain().GetTile(entry.tileX, entry.tileZ);
    if (tile == nullptr)
        return nullptr;
    tile->ReleaseRenderData();
    return tile->GetLightmap();
}

// The DXT kind a record's compression kind uploads as: DXT1 for anything but 2 and 3.
int32_t UploadDxtKind(uint8_t compressionKind)
{
    return compressionKind == 2 ? TEXTURE_DXT3 : compressionKind == 3 ? TEXTURE_DXT5 : TEXTURE_DXT1;
}
} // namespace

void CLightmapsPak::Clear()
{
    // Clearing a vector keeps its capacity; the shrink requests are there to give the memory back.
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_packed.clear();
    m_packed.shrink_to_fit();
}

// --- Reading --------------------------------------------------------------------------------

int32_t CLightmapsPak::Load(const char* path, bool createTexturesNow)
{
    if (path == nullptr)
        return 0;
    // The use is recorded before the open, so a pack that turns out to be absent is recorded too.
    gFileSystem.RecordFileUse(path, false, nullptr, nullptr);
    CInputFile file;
    if (!file.Open(path, true))
        return 0;
    const int64_t fileSize = file.GetSize();
    uint8_t head[kPakHeaderSize];
    int32_t version = 0;
    int32_t count = 0;
    std::string error;
    std::vector<LightmapsPakEntry> entries;
    int64_t total = 0;
    if (!file.Read(head, uint32_t(kPakHeaderSize)))
    {
        ReportDamagedPak(path, "the header is cut short");
        return 0;
    }
    if (!ReadPakHeader(head, fileSize, version, count, error))
    {
        ReportDamagedPak(path, error);
        return 0;
    }
    // ReadPakHeader has already limited the count to what the file can hold, so a damaged count
    // cannot ask for a table larger than the file.
    std::vector<uint8_t> records(size_t(count) * PakRecordSize(version));
    if (!records.empty() && !file.Read(records.data(), uint32_t(records.size())))
    {
        ReportDamagedPak(path, "the records cannot be read");
        return 0;
    }
    const int64_t dataLeft = fileSize - int64_t(kPakHeaderSize) - int64_t(records.size());
    if (!ReadPakRecords(records.data(), records.size(), version, count, dataLeft, entries, total, error))
    {
        ReportDamagedPak(path, error);
        return 0;
    }

    // The old content is dropped only now that the whole table has been checked; the failures
    // above leave the store unchanged.
    Clear();
    m_entries = std::move(entries);
    int32_t result = 0;
    if (total > 0 && !createTexturesNow)
    {
        // One read is enough because the blocks lie back to back in record order, which is how
        // ReadPakRecords computed the offsets.
        m_packed.resize(size_t(total));
        if (!file.Read(m_packed.data(), uint32_t(total)))
        {
            ReportDamagedPak(path, "the data cannot be read");
            // A failed read empties the store, so that no entry points at bytes that never
            // arrived.
            Clear();
            return 0;
        }
        result = int32_t(total);
    }
    else if (total > 0)
    {
        // The file stands at the first block here, as CreateTextures needs. The packed data stays
        // empty on this path, so GetEntryData finds no bytes for the entries that are kept.
        result = CreateTextures(file, m_entries);
    }
    // The game reads the pack once; the editor keeps the entries for the texture manager.
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        // Later lookups in game mode therefore find no entry. The result was worked out before
        // this and is not affected.
        m_entries.clear();
        m_entries.shrink_to_fit();
    }
    return result;
}

// The blocks are taken in one forward pass without using the offsets. Each turn that continues
// must move the file by exactly dataSize bytes, or every later lightmap would get the wrong block.
int32_t CLightmapsPak::CreateTextures(CInputFile& file, const std::vector<LightmapsPakEntry>& entries)
{
    const int32_t scale = GetTextureSettings().Lightmap_degradation_scale;
    int32_t result = 0;
    for (const LightmapsPakEntry& entry : entries)
    {
        // The size is tested first because FindLoadTarget releases the owner's render data, which
        // must not happen for a record without data.
        CLightmapTexture* lightmap = entry.dataSize > 0 ? FindLoadTarget(entry) : nullptr;
        CTextureImage image;
        const int32_t kind = UploadDxtKind(entry.compressionKind);
        if (lightmap == nullptr || gTextureManager == nullptr ||
            !image.CreateCompressed(entry.width, entry.height, kind, entry.dataSize))
        {
            // An unused block still has to be stepped over so that the next record meets its own
            // data. If that fails the position is lost and the loop ends.
            if (!file.Seek(entry.dataSize, 1))
                break;
            continue;
        }
        // A failed read also ends the pass; textures made up to then stay and are counted in the
        // result.
        if (!file.Read(image.GetData(), uint32_t(entry.dataSize)))
            break;
        // The reduction comes before the block is described, and the block takes its dimensions
        // and size from the image, not from the record, so that they agree with the reduced data.
        image.Reduce(scale);
        LightmapImage block;
        block.width = image.GetWidth();
        block.height = image.GetHeight();
        // This is the kind chosen for the upload, not the record's own value: a record with kind 7
        // has become TEXTURE_DXT1 by now.
        block.compressionKind = uint8_t(kind);
        block.dataSize = image.GetDataSize();
        // The block only borrows the image's memory, so it has to be used before the image goes
        // out of scope at the end of this turn.
        block.data = image.GetData();
        gTextureManager->CreateLightmapTexture(*lightmap, block, true);
        result += lightmap->textureBytes;
    }
    return result;
}

bool CLightmapsPak::Read(const uint8_t* bytes, size_t size, const char* name)
{
    // The name is printed as a string in the messages, so null is replaced before the first one
    // can be logged.
    if (name == nullptr)
        name = "";
    if (bytes == nullptr || size < kPakHeaderSize)
    {
        ReportDamagedPak(name, "the header is cut short");
        return false;
    }
    int32_t version = 0;
    int32_t count = 0;
    std::string error;
    if (!ReadPakHeader(bytes, int64_t(size), version, count, error))
    {
        ReportDamagedPak(name, error);
        return false;
    }
    const size_t recordBytes = size_t(count) * PakRecordSize(version);
    // The unsigned subtraction cannot wrap, since ReadPakHeader proved that the records fit: 66
    // bytes with 2 version 3 records leave 66 - 8 - 58 = 0.
    const int64_t dataLeft = int64_t(size - kPakHeaderSize - recordBytes);
    std::vector<LightmapsPakEntry> entries;
    int64_t total = 0;
    if (!ReadPakRecords(bytes + kPakHeaderSize, recordBytes, version, count, dataLeft, entries, total, error))
    {
        ReportDamagedPak(name, error);
        return false;
    }
    // Everything is checked by now, so a refused pack never reaches this point. The bytes must not
    // lie in this store's own packed data, which is freed here before the copy below.
    Clear();
    m_entries = std::move(entries);
    const uint8_t* data = bytes + kPakHeaderSize + recordBytes;
    // The total was checked against the bytes left, so the range stays inside the input. Bytes
    // after the last block are ignored.
    m_packed.assign(data, data + total);
    return true;
}

// --- Writing --------------------------------------------------------------------------------

void CLightmapsPak::WriteTable(std::vector<uint8_t>& out) const
{
    // The table is appended to what out already holds; two entries add 8 + 2 * 29 = 66 bytes.
    out.reserve(out.size() + kPakHeaderSize + m_entries.size() * kRecordSize);
    AppendLe32(out, uint32_t(kVersion));
    AppendLe32(out, uint32_t(m_entries.size()));
    for (const LightmapsPakEntry& entry : m_entries)
    {
        // The order must stay the one ReadPakRecords expects. Offsets are not written: a reader
        // sums the sizes again, so the blocks must follow in entry order. The cast keeps the bits
        // of -1, which reads back as -1.
        for (int32_t value : {entry.objectId, entry.tileX, entry.tileZ, entry.width, entry.height,
                              entry.dataSize, entry.pageIndex})
            AppendLe32(out, uint32_t(value));
        out.push_back(entry.compressionKind);
    }
}

bool CLightmapsPak::HasDataFor(int32_t packedSize) const
{
    // Only the length of the buffer is checked, not the entries' sizes. With 150 packed bytes, 150
    // passes while 151 and -1 fail.
    if (packedSize != 0)
        return packedSize > 0 && size_t(packedSize) <= m_packed.size();
    for (const LightmapsPakEntry& entry : m_entries)
    {
        // An entry of size 0 passes without own data, while an entry whose data lies in the packed
        // buffer fails here. An own copy longer than dataSize passes, and only its first dataSize
        // bytes are written.
        if (entry.dataSize < 0 || entry.ownData.size() < size_t(entry.dataSize))
            return false;
    }
    return true;
}

bool CLightmapsPak::Write(std::vector<uint8_t>& out, int32_t packedSize) const
{
    // Checking before the table is appended means that a refusal leaves out untouched.
    if (!HasDataFor(packedSize))
        return false;
    WriteTable(out);
    if (packedSize != 0)
    {
        out.insert(out.end(), m_packed.begin(), m_packed.begin() + packedSize);
        return true;
    }
    for (const LightmapsPakEntry& entry : m_entries)
        out.insert(out.end(), entry.ownData.begin(), entry.ownData.begin() + entry.dataSize);
    return true;
}

bool CLightmapsPak::Save(const char* path, int32_t packedSize) const
{
    // An empty store, or the game, leaves the file on disk as it is.
    if (m_entries.empty() || gEngineMode == ENGINE_LOCAL_GAME || path == nullptr)
        return false;
    // The check comes before the file is opened, so a request the store cannot meet does not touch
    // the disk.
    if (!HasDataFor(packedSize))
    {
        ConsolePrint(COLOR_RED,
                     "Lightmap pack %s not written: %d bytes of data asked for, the store holds less", path,
                     packedSize);
        return false;
    }
    COutputFile file;
    if (!file.Open(path, true))
        return false;
    std::vector<uint8_t> table;
    WriteTable(table);
    bool written = file.Write(table.data(), uint32_t(table.size()));
    if (packedSize != 0)
    {
        written = written && file.Write(m_packed.data(), uint32_t(packedSize));
    }
    else
    {
        // Once one write has failed, the remaining ones are skipped. Empty entries are passed
        // over, as their vector may have no buffer to point to.
        for (const LightmapsPakEntry& entry : m_entries)
            written = written &&
                      (entry.dataSize == 0 || file.Write(entry.ownData.data(), uint32_t(entry.dataSize)));
    }
    // The file takes the old one's place only when every byte arrived.
    written = file.Close() && written;
    if (!written)
        ConsolePrint(COLOR_RED, "Lightmap pack %s could not be written; the previous file is kept", path);
    return written;
}

// --- Editing --------------------------------------------------------------------------------

bool CLightmapsPak::AddObjectImage(CBaseObject* object, bool compressed, bool packed)
{
    std::string path;
    if (!GetObjectLightmapFileName(object, 0, path))
        return false;
    // The tile coordinates stay -1, which FindObjectEntry requires of an object's entry, and the
    // page stays 0 to match the file name asked for above.
    LightmapsPakEntry entry;
    entry.objectId = object->GetID();
    return AddImage(std::move(entry), path, TEXTURE_KIND_LIGHTMAP_OBJECT, compressed, packed, true);
}

bool CLightmapsPak::AddTerrainImage(int32_t tileX, int32_t tileZ, bool compressed, bool packed)
{
    std::string path;
    if (!GetTerrainLightmapFileName(tileX, tileZ, path))
        return false;
    // The object id stays -1, which is what marks the entry as a terrain tile in the lookups and
    // removals.
    LightmapsPakEntry entry;
    entry.tileX = tileX;
    entry.tileZ = tileZ;
    return AddImage(std::move(entry), path, TEXTURE_KIND_LIGHTMAP_TERRAIN, compressed, packed, false);
}

bool CLightmapsPak::AddImage(LightmapsPakEntry entry, const std::string& path, int32_t kind, bool compressed,
                             bool packed, bool checkAgeAfterCompressing)
{
    // The image code logs its own failures.
    CTextureImage image;
    if (!compressed)
    {
        if (!image.LoadTGA(path.c_str(), true))
            return false;
    }
    else if (!image.LoadCompressed(path.c_str(), true))
    {
        // Without a usable compressed file, one is made from the TGA: load, adjust the level,
        // compress to disk, then read the result back, so that the entry holds the compressed
        // form.
        if (!image.LoadTGA(path.c_str(), true))
            return false;
        SetLightmapImageLevel(image, kind);
        if (!image.CompressToFile(path.c_str()))
            return false;
        // The uncompressed pixels are released before the same image object is filled again from
        // the compressed file.
        image.FreeData();
        if (!image.LoadCompressed(path.c_str(), checkAgeAfterCompressing))
            return false;
    }
    // This comes before the size and data are read, so that the entry describes the image as it is
    // after degrading.
    CTexture::DegradeTextureImage(image, TEXTURE_KIND_LIGHTMAP, path.c_str());
    const uint8_t* data = image.GetData();
    const int32_t dataSize = image.GetDataSize();
    if (data == nullptr || dataSize <= 0)
        return false;
    entry.width = image.GetWidth();
    entry.height = image.GetHeight();
    entry.dataSize = dataSize;
    entry.compressionKind = uint8_t(image.GetDxtKind());
    if (packed)
    {
        // The sum is formed in 64 bits because offsets are int32; in 32 bits it could overflow
        // before the comparison.
        if (int64_t(m_packed.size()) + dataSize > INT32_MAX)
        {
            ConsolePrint(COLOR_RED, "Lightmap %s not packed: the pack would pass 2 GB", path.c_str());
            return false;
        }
        // The offset is the buffer's end before the insertion: with 150 bytes packed, the new
        // block starts at 150.
        entry.offset = int32_t(m_packed.size());
        m_packed.insert(m_packed.end(), data, data + dataSize);
    }
    else
    {
        entry.ownData.assign(data, data + dataSize);
    }
    // The entry is appended last, so each failure above leaves the entries unchanged. Adding block
    // and entry together at the end also keeps the blocks in entry order, which the file format
    // relies on.
    m_entries.push_back(std::move(entry));
    return true;
}

void CLightmapsPak::RemoveObjectImage(const CBaseObject* object)
{
    if (object == nullptr)
        return;
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        // The test against -1 keeps an object whose id is -1 from matching a terrain entry. The
        // page is not compared, so the first entry of the object goes, whichever page it is for.
        if (m_entries[i].objectId != -1 && m_entries[i].objectId == object->GetID())
        {
            RemoveEntry(i);
            return;
        }
    }
}

void CLightmapsPak::RemoveTerrainImage(int32_t tileX, int32_t tileZ)
{
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        const LightmapsPakEntry& entry = m_entries[i];
        if (entry.objectId == -1 && entry.tileX == tileX && entry.tileZ == tileZ)
        {
            RemoveEntry(i);
            return;
        }
    }
}

void CLightmapsPak::RemoveEntry(size_t index)
{
    const LightmapsPakEntry& removed = m_entries[index];
    // Only a block lying wholly inside the packed data is cut out. An entry with its own copy, or
    // without data, is simply erased.
    const bool inPacked = removed.ownData.empty() && removed.dataSize > 0 && removed.offset >= 0 &&
                          int64_t(removed.offset) + removed.dataSize <= int64_t(m_packed.size());
    if (inPacked)
    {
        // Start and size are copied because the buffer and the offsets are changed below.
        const int32_t start = removed.offset;
        const int32_t size = removed.dataSize;
        // The later blocks move down over the removed one, and their offsets with them.
        std::vector<uint8_t> packed;
        packed.reserve(m_packed.size() - size_t(size));
        packed.insert(packed.end(), m_packed.begin(), m_packed.begin() + start);
        packed.insert(packed.end(), m_packed.begin() + start + size, m_packed.end());
        m_packed.swap(packed);
        for (LightmapsPakEntry& entry : m_entries)
        {
            // The next block begins exactly at start + size, hence the inclusive test. With sizes
            // 100, 50 and 30, removing the second moves the third from offset 150 to 100 and
            // leaves 130 bytes. Entries with own data do not use their offset.
            if (entry.ownData.empty() && entry.offset >= start + size)
                entry.offset -= size;
        }
    }
    // The erase comes last, since it invalidates the reference to the removed entry and shifts the
    // later indices.
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(index));
}

// --- Lookup ---------------------------------------------------------------------------------

void CLightmapsPak::AddEntry(const LightmapsPakEntry& entry, const void* data)
{
    LightmapsPakEntry added = entry;
    // Own data would take precedence in GetEntryData, so a copy carried in by the caller is
    // dropped in favour of the packed block.
    added.ownData.clear();
    added.offset = int32_t(m_packed.size());
    if (data != nullptr && added.dataSize > 0)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The source must not lie in this store's packed data, because growing the vector may move
        // the bytes being copied.
        m_packed.insert(m_packed.end(), bytes, bytes + added.dataSize);
    }
    else
    {
        // Without bytes the size must be 0; otherwise the table would promise data the buffer
        // lacks, and the offsets of later blocks would be wrong when read back.
        added.dataSize = 0;
    }
    m_entries.push_back(std::move(added));
}

const LightmapsPakEntry* CLightmapsPak::FindObjectEntry(int32_t objectId, int32_t pageIndex) const
{
    for (const LightmapsPakEntry& entry : m_entries)
    {
        // Both the tile coordinates and the id are tested, so an id of -1 cannot pick up a terrain
        // entry. The pointer returned holds only until the entries are next changed.
        if (entry.tileX == -1 && entry.tileZ == -1 && entry.objectId == objectId &&
            entry.pageIndex == pageIndex)
            return &entry;
    }
    return nullptr;
}

const LightmapsPakEntry* CLightmapsPak::FindTerrainEntry(int32_t tileX, int32_t tileZ) const
{
    for (const LightmapsPakEntry& entry : m_entries)
    {
        if (entry.objectId == -1 && entry.tileX == tileX && entry.tileZ == tileZ)
            return &entry;
    }
    return nullptr;
}

const uint8_t* CLightmapsPak::GetEntryData(const LightmapsPakEntry& entry) const
{
    // An own copy takes precedence over the packed data, and one shorter than dataSize yields null
    // rather than a pointer to too few bytes.
    if (!entry.ownData.empty())
        return int64_t(entry.ownData.size()) >= entry.dataSize ? entry.ownData.data() : nullptr;
    // The sum is formed in 64 bits so that it cannot overflow. Offset 100 with size 50 fits a
    // buffer of 150 bytes, but not one of 149.
    if (entry.offset < 0 || entry.dataSize < 0 ||
        int64_t(entry.offset) + entry.dataSize > int64_t(m_packed.size()))
        return nullptr;
    return m_packed.data() + entry.offset;
}

// --- Device textures ------------------------------------------------------------------------

LightmapImage FindLightmapImage(const CLightmapsPak& pack, const CLightmapTexture& lightmap, bool byKeys)
{
    const LightmapsPakEntry* entry = nullptr;
    if (byKeys)
    {
        // The flag must suit the kind of lightmap: an object page with byKeys, or a terrain tile
        // without it, fails the cast and gets the empty image.
        if (const auto* tile = dynamic_cast<const CTerrainLightmapTexture*>(&lightmap))
            entry = pack.FindTerrainEntry(tile->GetTileX(), tile->GetTileZ());
    }
    else if (const auto* page = dynamic_cast<const CObjectLightmapTexture*>(&lightmap))
    {
        // A page without an object has no id to search by and also gets the empty image.
        if (page->GetObject() != nullptr)
            entry = pack.FindObjectEntry(page->GetObject()->GetID(), page->GetPageIndex());
    }
    LightmapImage image;
    if (entry != nullptr)
    {
        image.width = entry->width;
        image.height = entry->height;
        image.compressionKind = entry->compressionKind;
        image.dataSize = entry->dataSize;
        // The image borrows the pack's memory, so it must be used before the pack is changed. It
        // stays null when the entry's block lies outside the packed data, even though the
        // dimensions are filled in.
        image.data = pack.GetEntryData(*entry);
    }
    return image;
}

void CreateLightmapTexture(CTextureManager& textures, CLightmapTexture& lightmap, const CLightmapsPak& pack,
                           bool compressed, bool byKeys)
{
    // The image passed on points into the pack, which therefore has to stay unchanged for the
    // length of this call.
    textures.CreateLightmapTexture(lightmap, FindLightmapImage(pack, lightmap, byKeys), compressed);
}
