// The per-controller table of animations played by name.

#include "movement/AnimationNameTable.h"

#include "characters/BaseCharacterObject.h"
#include "core/AsciiCase.h"
#include "core/ByteOrder.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "scene/FrameClock.h"

#include <algorithm>
#include <cstring>

namespace
{
// The channel's bit in a channel mask: channel 0 the upper body, channel 1 the lower.
constexpr int32_t kChannelBit[2] = {1, 2};

// Both binary searches and the insertion depend on this one order. It uses the same comparison as
// the equality tests, so names differing only in case sit at one position.
bool NameLess(const char* a, const char* b)
{
    return AsciiCompareNoCase(a, b) < 0;
}
} // namespace

int32_t CAnimationNameTable::RegisterName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    // The first entry not less than the name is the only place a duplicate can be, and also the
    // spot where a new entry keeps the table sorted.
    const auto lower = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                        [](const Entry& e, const char* n) { return NameLess(e.name.get(), n); });
    if (lower != m_entries.end() && AsciiCompareNoCase(lower->name.get(), name) == 0)
        return -1;

    Entry entry;
    // A -1 is stored like any other id. Registering the name again is refused, so it is not
    // resolved anew until Clear() empties the table.
    entry.id = owner != nullptr ? owner->FindAnimationByName(name, false) : -1;
    const size_t length = std::strlen(name);
    // The entry owns a copy with its terminator, so "Fall" takes 5 bytes and the caller's string
    // need not outlive the call.
    entry.name = std::make_unique<char[]>(length + 1);
    std::memcpy(entry.name.get(), name, length + 1);
    const int32_t id = entry.id;
    m_entries.insert(lower, std::move(entry));
    return id;
}

int32_t CAnimationNameTable::FindId(const char* name) const
{
    if (name == nullptr)
        return 0;
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                        [](const Entry& e, const char* n) { return NameLess(e.name.get(), n); });
    // The search may stop at the next greater name, so equality is checked separately.
    if (found == m_entries.end() || AsciiCompareNoCase(found->name.get(), name) != 0)
        return 0;
    return found->id;
}

float CAnimationNameTable::PlayOnChannels(CBaseCharacterObject* character, int32_t channelMask, int32_t id,
                                          uint32_t playFlags)
{
    // A name the mesh lacks resolves to -1: there is nothing to start.
    if (character == nullptr || id < 0)
        return 0.0f;
    float length = 0.0f;
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        // Mask 2 passes over channel 0 (2 & 1 = 0) and tests channel 1 alone. When the id already
        // plays there, the result stays 0, which callers must not read as a length.
        if ((channelMask & kChannelBit[channel]) == 0 || currentId[channel] == id)
            continue;
        length = character->StartAnimationBySlot(id, gFrameClock.CurrentFrameTime, playFlags, gNoneNameId,
                                                 channelMask, 0, 1.0f, 0.0f, -1.0f, -1.0f);
        currentId[channel] = id;
    }
    return length;
}

void CAnimationNameTable::ResetChannels()
{
    // The ids are cleared even without an owner.
    currentId[0] = 0;
    currentId[1] = 0;
    if (owner == nullptr)
        return;
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        owner->ChannelAnimSlot[channel] = -1;
        owner->ChannelAnimKind[channel] = -1;
        owner->ChannelWords[channel] = 0;
    }
}

void CAnimationNameTable::Clear()
{
    // The owner stays set, so names can be registered again straight away.
    m_entries.clear();
    ResetChannels();
}

void CAnimationNameTable::Serialize()
{
    for (int32_t channel = 0; channel < 2; ++channel)
    {
        uint8_t bytes[4];
        // Filled in both directions: should Process leave the bytes untouched when reading, the
        // current id is decoded back unchanged.
        PutLeI32(bytes, currentId[channel]);
        gChunkSaver.Process(ChunkSaver::OP_WHOLE, "bpnm", 4, bytes);
        if (gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
            currentId[channel] = GetLeI32(bytes);
    }
}
