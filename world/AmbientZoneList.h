// CAmbientZoneList: the scene parameter boxes a mesh object stands in, with their fading
// weights. The object creates it when it first enters such a box or when a savegame says it
// had one; the list is saved inside the object's chunks.
#pragma once

#include "core/GameTime.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMeshObject;

class CAmbientZoneList
{
public:
    // One box the object is in or fading out of.
    struct Entry
    {
        // Cleared when the box is deleted.
        CObjectHandle zone;
        uint8_t reserved = 0;
        // 1 while a fade runs.
        uint8_t fading = 0;
        CGameTime fadeStart;
        float fadeDuration = 0.0f;
        float startWeight = 0.0f;
        // 1 when fading in, 0 when fading out.
        float targetWeight = 0.0f;
        float weight = 0.0f;
    };
    // Most entries a savegame may name; a larger count is damage.
    static constexpr int32_t kMaxSavedEntries = 4096;

    explicit CAmbientZoneList(CMeshObject* listOwner) : owner(listOwner) {}
    CAmbientZoneList(const CAmbientZoneList&) = delete;
    CAmbientZoneList& operator=(const CAmbientZoneList&) = delete;

    // "ab_s" with the entry count, then per entry the box as "mbpt" and "mob1" (32 bytes:
    // fading flag at 1, fade start at 8, duration, start weight, target weight and weight
    // at 16 to 28); direction 1 reads, making the list count fresh entries. A damaged
    // count or entry is logged and leaves what the list held.
    void Serialize(int32_t direction);

    int32_t GetCount() const { return static_cast<int32_t>(entries.size()); }
    Entry& Append();

    CMeshObject* owner;
    std::vector<std::unique_ptr<Entry>> entries;
    // The game's frame number at the last refresh; 0 when created.
    int32_t frameStamp = 0;
};
