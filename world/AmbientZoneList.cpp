// CAmbientZoneList: its entries and their savegame chunks.
#include "world/AmbientZoneList.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"

#include <cstring>

namespace ambientzonelist
{
constexpr int32_t kEntrySize = 32;

void Report(const char* format, int32_t value)
{
    if (gConsole)
        gConsole->print(COLOR_RED, format, value);
}

template <typename T> void Put(uint8_t* record, int32_t at, const T& value)
{
    std::memcpy(record + at, &value, sizeof(T));
}

template <typename T> T Get(const uint8_t* record, int32_t at)
{
    T value;
    std::memcpy(&value, record + at, sizeof(T));
    return value;
}

void Encode(const CAmbientZoneList::Entry& entry, uint8_t (&record)[kEntrySize])
{
    std::memset(record, 0, sizeof(record));
    record[1] = entry.fading;
    Put(record, 8, entry.fadeStart.GetTicks());
    Put(record, 16, entry.fadeDuration);
    Put(record, 20, entry.startWeight);
    Put(record, 24, entry.targetWeight);
    Put(record, 28, entry.weight);
}

void Decode(CAmbientZoneList::Entry& entry, const uint8_t (&record)[kEntrySize])
{
    entry.fading = record[1];
    entry.fadeStart.SetTicks(Get<int64_t>(record, 8));
    entry.fadeDuration = Get<float>(record, 16);
    entry.startWeight = Get<float>(record, 20);
    entry.targetWeight = Get<float>(record, 24);
    entry.weight = Get<float>(record, 28);
}
} // namespace ambientzonelist

CAmbientZoneList::Entry& CAmbientZoneList::Append()
{
    entries.push_back(std::make_unique<Entry>());
    return *entries.back();
}

void CAmbientZoneList::Serialize(int32_t direction)
{
    using namespace ambientzonelist;
    ChunkSaver& file = gChunkSaver;
    const bool reading = direction == 1;
    int32_t count = GetCount();
    file.Process(ChunkSaver::OP_WHOLE, "ab_s", 4, &count);
    if (reading)
    {
        if (count < 0 || count > kMaxSavedEntries)
        {
            Report("Ambient zones: damaged entry count %d\n", count);
            return;
        }
        entries.clear();
        entries.reserve(static_cast<size_t>(count));
        for (int32_t index = 0; index < count; ++index)
            Append();
    }
    for (const std::unique_ptr<Entry>& entry : entries)
    {
        file.SerializeObjectHandle("mbpt", entry->zone);
        uint8_t record[kEntrySize];
        Encode(*entry, record);
        if (!reading)
        {
            file.Process(ChunkSaver::OP_WHOLE, "mob1", kEntrySize, record);
            continue;
        }
        // One byte more than the record, so a longer payload shows in the size found.
        uint8_t read[kEntrySize + 1] = {};
        std::memcpy(read, record, sizeof(record));
        file.Process(ChunkSaver::OP_WHOLE, "mob1", kEntrySize + 1, read);
        if (std::memcmp(read, record, sizeof(record)) == 0 && read[kEntrySize] == 0)
            continue;
        if (file.GetLastFoundSize() != kEntrySize)
        {
            Report("Ambient zones: damaged entry of %d bytes\n", file.GetLastFoundSize());
            continue;
        }
        std::memcpy(record, read, sizeof(record));
        Decode(*entry, record);
    }
}
