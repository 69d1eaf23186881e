// The raw baseline of the serialize benchmarks: the top-level chunks a routine wrote, by tag
// and size, written and read again as plain whole chunks through the same in-memory chunk
// file, so the routine's own work is what the ratio shows.
#pragma once

#include "BenchSupport.h"
#include "files/ChunkSaver.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace chunkbenchsupport
{
struct RawChunk
{
    char tag[5];
    int32_t size;
};

// The chunks side by side at the top level of the bytes.
inline std::vector<RawChunk> TopLevelChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<RawChunk> layout;
    for (size_t at = 0; at + 8 <= bytes.size();)
    {
        RawChunk chunk{};
        std::memcpy(chunk.tag, bytes.data() + at, 4);
        std::memcpy(&chunk.size, bytes.data() + at + 4, 4);
        if (chunk.size < 0)
            break;
        layout.push_back(chunk);
        at += 8 + size_t(chunk.size);
    }
    return layout;
}

// Writes the layout's chunks from `payload` (as large as the largest) into `buffer`, then
// reads them back into it.
inline void RawChunkRoundTrip(const std::vector<RawChunk>& layout, std::vector<uint8_t>& buffer,
                              uint8_t* payload)
{
    for (int32_t mode : {ChunkSaver::MODE_WRITE, ChunkSaver::MODE_READ})
    {
        gChunkSaver.OpenMemory(mode, buffer);
        for (const RawChunk& chunk : layout)
            gChunkSaver.Process(ChunkSaver::OP_WHOLE, chunk.tag, chunk.size, payload);
        gChunkSaver.Close();
    }
}

struct RoundTrips
{
    double seconds = 0;
    double rawSeconds = 0;
    int64_t count = 0;
    size_t bytes = 0;
    size_t rawBytes = 0;
};

// The benchmark's loop: serialize(0) writes into an in-memory chunk file and serialize(1)
// reads it back (timed; the fix-ups the read queued are released outside the timing), then
// the same top-level chunks go through RawChunkRoundTrip (timed apart).
template <typename Serialize> RoundTrips TimeRoundTrips(benchmark::State& state, Serialize serialize)
{
    using benchsupport::BenchClock;
    using benchsupport::SecondsSince;
    RoundTrips trips;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> raw;
    gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
    serialize(0);
    gChunkSaver.Close();
    const std::vector<RawChunk> layout = TopLevelChunks(bytes);
    std::vector<uint8_t> payload(bytes.size() + 1, 0);
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        serialize(0);
        gChunkSaver.Close();
        gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        serialize(1);
        gChunkSaver.Close();
        const double trip = SecondsSince(start);
        gChunkSaver.ReleaseLoadState();

        start = BenchClock::now();
        RawChunkRoundTrip(layout, raw, payload.data());
        trips.rawSeconds += SecondsSince(start);
        trips.seconds += trip;
        ++trips.count;
        state.SetIterationTime(trip);
    }
    trips.bytes = bytes.size();
    trips.rawBytes = raw.size();
    return trips;
}

// The counters us_per_round_trip, raw_us and ratio.
inline void ReportRoundTrips(benchmark::State& state, const RoundTrips& trips)
{
    if (trips.seconds <= 0 || trips.rawSeconds <= 0)
        return;
    state.counters["us_per_round_trip"] = trips.seconds * 1e6 / static_cast<double>(trips.count);
    state.counters["raw_us"] = trips.rawSeconds * 1e6 / static_cast<double>(trips.count);
    state.counters["ratio"] = trips.seconds / trips.rawSeconds;
}
} // namespace chunkbenchsupport
