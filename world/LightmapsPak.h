// CLightmapsPak: the lightmap pack of a scene ("lightmaps_texture.pak" in the scene's
// lightmap folder): image data blocks back to back in one buffer, and one entry per lit
// object page or terrain tile telling where its block lies. The scene loader reads it and
// gives objects and tiles their lightmap textures; the lightmap generation adds, removes
// and saves images.
//
// File (little-endian): version, count, count records, then the data blocks in record
// order. A record holds object id, tile x, tile z, width, height and data size (int32
// each); from version 1 on the page index (int32), from version 2 on the compression kind
// (one byte). Versions 0 to 3 are read; version 3 is written.
#pragma once

#include "render/LightmapTexture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CTextureManager;

struct LightmapsPakEntry
{
    // The lit object's id and page; -1 and 0 for a terrain tile.
    int32_t objectId = -1;
    int32_t pageIndex = 0;
    // The terrain tile; -1 for an object.
    int32_t tileX = -1;
    int32_t tileZ = -1;
    // The entry's own copy of its data, or empty when the data lies in the packed data.
    std::vector<uint8_t> ownData;
    int32_t width = 0;
    int32_t height = 0;
    // Where the data lies in the packed data (without own data).
    int32_t offset = 0;
    int32_t dataSize = 0;
    // 1 DXT1, 2 DXT3, 3 DXT5.
    uint8_t compressionKind = 2;
};

class CLightmapsPak
{
public:
    static constexpr const char* kFileName = "lightmaps_texture.pak";
    // The version written; older ones are read.
    static constexpr int32_t kVersion = 3;
    // Bytes of a record in the version written.
    static constexpr size_t kRecordSize = 29;

    CLightmapsPak() = default;
    CLightmapsPak(const CLightmapsPak&) = delete;
    CLightmapsPak& operator=(const CLightmapsPak&) = delete;

    // Removes every entry and frees the packed data.
    void Clear();

    // Reads a pack file. Without createTexturesNow the data is kept as packed data and the
    // result is its size. With it, each block becomes the device texture of its object's
    // or tile's lightmap straight from the file (records whose object or tile is gone are
    // skipped) and the result is the device bytes made. In game mode no entry is kept
    // afterwards. A file that cannot be opened answers 0 and leaves the store as it was; a
    // damaged one (counts or sizes beyond the file, an unknown version) is logged once and
    // leaves the store as it was too.
    int32_t Load(const char* path, bool createTexturesNow);
    // The same reading from bytes in memory, without textures; name is used in messages.
    bool Read(const uint8_t* bytes, size_t size, const char* name);
    // Writes version 3: the records, then packedSize bytes of packed data, or with
    // packedSize 0 each entry's own data. Nothing is written for an empty store or in game
    // mode (an older file stays). True only when every byte reached the file.
    bool Save(const char* path, int32_t packedSize) const;
    // The bytes Save writes.
    bool Write(std::vector<uint8_t>& out, int32_t packedSize) const;

    // Loads the object's (page 0) or the tile's lightmap image from the scene's lightmap
    // folder, compressed through its ".texture" file when asked, and appends an entry whose
    // data goes to the end of the packed data (packed) or into the entry. False, nothing
    // added, when the image cannot be read or the object's name is not a plain file name.
    bool AddObjectImage(CBaseObject* object, bool compressed, bool packed);
    bool AddTerrainImage(int32_t tileX, int32_t tileZ, bool compressed, bool packed);
    // Removes the first entry of the object (or of the tile) and its block: the later
    // blocks move down and their offsets with them. Nothing when there is none.
    void RemoveObjectImage(const CBaseObject* object);
    void RemoveTerrainImage(int32_t tileX, int32_t tileZ);

    // Appends an entry; its data is copied to the end of the packed data and its offset set.
    void AddEntry(const LightmapsPakEntry& entry, const void* data);

    // The entry of an object page or a terrain tile; null when there is none.
    const LightmapsPakEntry* FindObjectEntry(int32_t objectId, int32_t pageIndex) const;
    const LightmapsPakEntry* FindTerrainEntry(int32_t tileX, int32_t tileZ) const;
    // The entry's image data (its own copy or its block of the packed data); null when the
    // block lies outside the packed data.
    const uint8_t* GetEntryData(const LightmapsPakEntry& entry) const;

    int32_t GetPackedSize() const { return int32_t(m_packed.size()); }
    const std::vector<uint8_t>& GetPackedData() const { return m_packed; }
    const std::vector<LightmapsPakEntry>& GetEntries() const { return m_entries; }

private:
    // Reads one image into a new entry and appends it.
    bool AddImage(LightmapsPakEntry entry, const std::string& path, int32_t kind, bool compressed,
                  bool packed, bool checkAgeAfterCompressing);
    void RemoveEntry(size_t index);
    // Uploads the blocks of the records read from the file straight into the lightmaps
    // they belong to; the device bytes made.
    int32_t CreateTextures(class CInputFile& file, const std::vector<LightmapsPakEntry>& entries);
    // The table part of Write.
    void WriteTable(std::vector<uint8_t>& out) const;
    // Whether the data Save would write for packedSize is all there.
    bool HasDataFor(int32_t packedSize) const;

    std::vector<uint8_t> m_packed;
    std::vector<LightmapsPakEntry> m_entries;
};

// The image of the lightmap's block in the pack: found by (tile x, tile z) for a terrain
// tile with byKeys, else by (object id, page) for an object page. Empty (no data) when the
// pack holds no block for it.
LightmapImage FindLightmapImage(const CLightmapsPak& pack, const CLightmapTexture& lightmap, bool byKeys);
// Makes the lightmap's own device texture from its block of the pack (FindLightmapImage;
// CTextureManager::CreateLightmapTexture says how). Without a block the lightmap keeps the
// dummy.
void CreateLightmapTexture(CTextureManager& textures, CLightmapTexture& lightmap, const CLightmapsPak& pack,
                           bool compressed, bool byKeys);
