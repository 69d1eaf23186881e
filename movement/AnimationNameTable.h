// CAnimationNameTable: the animations a controller plays by name (the fall, the pipes, the
// silent kill) resolved once into slots of the owner's mesh, kept sorted by name, and
// started on the character's two animation channels without restarting one that already
// plays there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CBaseCharacterObject;

class CAnimationNameTable
{
public:
    CAnimationNameTable() = default;
    CAnimationNameTable(const CAnimationNameTable&) = delete;
    CAnimationNameTable& operator=(const CAnimationNameTable&) = delete;

    // Resolves the name through the owner's mesh (-1 when the mesh lacks it) and keeps it;
    // -1 without a change when the name is already registered in any letter case.
    int32_t RegisterName(const char* name);
    // The slot registered for the name (any letter case); 0 when the name is unknown.
    int32_t FindId(const char* name) const;
    // Starts the slot on each channel of the mask (1 upper, 2 lower body) that does not
    // already play it. A negative slot (a name the mesh lacks) starts nothing and answers 0.
    // The length of the animation started last, 0 when nothing started.
    float PlayOnChannels(CBaseCharacterObject* character, int32_t channelMask, int32_t id, uint32_t playFlags);
    // Both current ids 0 and the owner's channel bookkeeping forgotten, so that the next
    // start is never skipped.
    void ResetChannels();
    // Every entry goes, then as ResetChannels.
    void Clear();
    // The two current ids as two 4-byte chunks "bpnm", channel 0 first, in the chunk file's
    // direction.
    void Serialize();

    int32_t EntryCount() const { return static_cast<int32_t>(m_entries.size()); }

    // The slot last started on channel 0 and on channel 1 (0 after a reset).
    int32_t currentId[2] = {0, 0};
    // Whose mesh resolves the names and whose channels play them.
    CBaseCharacterObject* owner = nullptr;

private:
    struct Entry
    {
        int32_t id = -1;
        std::unique_ptr<char[]> name;
    };
    // Sorted by name, case-insensitively, ascending; equal names never occur.
    std::vector<Entry> m_entries;
};
