// CLightmapsPak: the entries of a lightmap pack and the lookup of their image data.
#include "world/LightmapsPak.h"

#include <cstring>

void CLightmapsPak::Clear()
{
    m_entries.clear();
    m_packed.clear();
    m_packed.shrink_to_fit();
}

void CLightmapsPak::AddEntry(const LightmapsPakEntry& entry, const void* data)
{
    LightmapsPakEntry added = entry;
    added.ownData.clear();
    added.offset = int32_t(m_packed.size());
    if (data != nullptr && added.dataSize > 0)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_packed.insert(m_packed.end(), bytes, bytes + added.dataSize);
    }
    else
    {
        added.dataSize = 0;
    }
    m_entries.push_back(std::move(added));
}

const LightmapsPakEntry* CLightmapsPak::FindObjectEntry(int32_t objectId, int32_t pageIndex) const
{
    for (const LightmapsPakEntry& entry : m_entries)
    {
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
    if (!entry.ownData.empty())
        return int64_t(entry.ownData.size()) >= entry.dataSize ? entry.ownData.data() : nullptr;
    if (entry.offset < 0 || entry.dataSize < 0 ||
        int64_t(entry.offset) + entry.dataSize > int64_t(m_packed.size()))
        return nullptr;
    return m_packed.data() + entry.offset;
}
