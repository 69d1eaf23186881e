// CLightmapsPak: the lightmap pack of a scene ("lightmaps_texture.pak"): image data blocks
// back to back in one buffer, and one entry per lit object page or terrain tile telling
// where its block lies. The texture manager finds an entry by its keys and makes the
// lightmap's device texture from the block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
    CLightmapsPak() = default;
    CLightmapsPak(const CLightmapsPak&) = delete;
    CLightmapsPak& operator=(const CLightmapsPak&) = delete;

    // Removes every entry and frees the packed data.
    void Clear();
    // Appends an entry; its data is copied to the end of the packed data and its offset set.
    void AddEntry(const LightmapsPakEntry& entry, const void* data);

    // The entry of an object page or a terrain tile; null when there is none.
    const LightmapsPakEntry* FindObjectEntry(int32_t objectId, int32_t pageIndex) const;
    const LightmapsPakEntry* FindTerrainEntry(int32_t tileX, int32_t tileZ) const;
    // The entry's image data (its own copy or its block of the packed data); null when the
    // block lies outside the packed data.
    const uint8_t* GetEntryData(const LightmapsPakEntry& entry) const;

    int32_t GetPackedSize() const { return int32_t(m_packed.size()); }
    const std::vector<LightmapsPakEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<uint8_t> m_packed;
    std::vector<LightmapsPakEntry> m_entries;
};
