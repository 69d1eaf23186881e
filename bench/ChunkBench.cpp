// The chunk file at work: writing and reading back 100,000 small chunks (target: at least
// half the MB/s of fwrite/fread of the same bytes, measured in the same run and reported
// as vs_stdio), and looking up 1,000 siblings in reverse order, each lookup scanning from
// the parent's start (target: under 1 µs per sibling scanned), beside reading them in
// order.
#include "BenchSupport.h"
#include "files/ChunkSaver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace chunkbench
{

namespace fs = std::filesystem;

// Tags repeat every 1,000 chunks, so a tag does not identify a chunk here. The readers depend on
// going through the chunks in the order they were written.
constexpr int kChunks = 100000;
// Sibling tags carry three digits, so 1,000 is the most that keeps them four characters long and
// distinct (S000 to S999).
constexpr int kSiblings = 1000;

std::string MakeFolder()
{
    // mkdtemp replaces the X's in place, so after success the pattern itself is the new folder's
    // path. On failure the result is an empty string.
    std::string pattern = (fs::temp_directory_path() / "chunkbench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

struct Plan
{
    std::vector<int32_t> sizes;
    std::vector<std::string> tags;
    std::vector<char> payload;
    // Headers included, so the throughput covers everything that reaches the disk.
    int64_t fileBytes = 0;
};

// Sizes 16 to 256 from a fixed sequence, and tags that change from chunk to chunk.
Plan MakePlan()
{
    Plan plan;
    uint32_t x = 12345;
    for (int i = 0; i < kChunks; ++i)
    {
        // Unsigned overflow wraps, so every run gets the same sizes and results stay comparable.
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are shifted out first. The
        // remainder is 0 to 240, which gives 16 to 256 and never exceeds the 256-byte payload and
        // read buffers.
        plan.sizes.push_back(16 + static_cast<int32_t>((x >> 8) % 241));
        char tag[8];
        std::snprintf(tag, sizeof(tag), "C%03d", i % 1000);
        plan.tags.push_back(tag);
        // Four bytes of tag and four of size precede each payload.
        plan.fileBytes += 8 + plan.sizes.back();
    }
    plan.payload.resize(256);
    for (size_t i = 0; i < plan.payload.size(); ++i)
        plan.payload[i] = static_cast<char>(i * 7);
    return plan;
}

using benchsupport::SecondsSince;

bool ChunkWriteRead(const Plan& plan, const std::string& path)
{
    ChunkSaver saver;
    if (!saver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr))
        return false;
    for (int i = 0; i < kChunks; ++i)
        saver.Process(ChunkSaver::OP_WHOLE, plan.tags[i].c_str(), plan.sizes[i],
                      const_cast<char*>(plan.payload.data()));
    // The write side has to be closed before the same saver opens the file again for reading.
    if (!saver.Close() || !saver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr))
        return false;
    char buffer[256];
    int64_t sum = 0;
    for (int i = 0; i < kChunks; ++i)
    {
        saver.Process(ChunkSaver::OP_WHOLE, plan.tags[i].c_str(), sizeof(buffer), buffer);
        // Using the last byte of each payload makes the result depend on the read. For a size of
        // 16 that is payload[15], or 15 * 7 = 105.
        sum += buffer[plan.sizes[i] - 1];
    }
    benchmark::DoNotOptimize(sum);
    saver.Close();
    return true;
}

bool StdioWriteRead(const Plan& plan, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    for (int i = 0; i < kChunks; ++i)
    {
        const int32_t size = plan.sizes[i];
        // Exactly four characters, leaving out the terminator, to match the eight-byte header that
        // the read loop expects.
        std::fwrite(plan.tags[i].c_str(), 1, 4, out);
        std::fwrite(&size, 1, 4, out);
        std::fwrite(plan.payload.data(), 1, static_cast<size_t>(size), out);
    }
    std::fclose(out);
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[256];
    int64_t sum = 0;
    for (int i = 0; i < kChunks; ++i)
    {
        char header[8];
        int32_t size = 0;
        if (std::fread(header, 1, 8, in) != 8)
            break;
        std::memcpy(&size, header + 4, 4);
        if (std::fread(buffer, 1, static_cast<size_t>(size), in) != static_cast<size_t>(size))
            break;
        sum += buffer[size - 1];
    }
    benchmark::DoNotOptimize(sum);
    std::fclose(in);
    return true;
}

void BM_ChunkFileWriteRead(benchmark::State& state)
{
    const std::string folder = MakeFolder();
    const Plan plan = MakePlan();
    const std::string chunkPath = folder + "/chunks.bin";
    const std::string stdioPath = folder + "/stdio.bin";
    double chunkSeconds = 0;
    double stdioSeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        if (!ChunkWriteRead(plan, chunkPath))
        {
            state.SkipWithError("chunk file could not be written or read");
            break;
        }
        const double chunk = SecondsSince(start);
        // Only the chunk file's time is reported for the iteration. The stdio pass runs in the
        // same iteration but shows up solely in the ratio.
        state.SetIterationTime(chunk);
        chunkSeconds += chunk;
        start = std::chrono::steady_clock::now();
        StdioWriteRead(plan, stdioPath);
        stdioSeconds += SecondsSince(start);
    }
    // Written once and read once.
    state.SetBytesProcessed(state.iterations() * plan.fileBytes * 2);
    // Both passes move the same bytes, so the inverse ratio of times is the ratio of speeds: 20 ms
    // for stdio against 40 ms for chunks gives 0.5, exactly the target. The guard covers a run
    // that stopped before timing anything.
    state.counters["vs_stdio"] = chunkSeconds > 0 ? stdioSeconds / chunkSeconds : 0;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_ChunkFileWriteRead)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string WriteSiblings(const std::string& folder)
{
    const std::string path = folder + "/siblings.bin";
    ChunkSaver saver;
    saver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr);
    saver.BeginChunk("LIST");
    // Sizes below run from 8 to 23 bytes, so 24 is enough for the largest.
    char payload[24] = {};
    for (int i = 0; i < kSiblings; ++i)
    {
        char tag[8];
        std::snprintf(tag, sizeof(tag), "S%03d", i);
        // The index leads the payload, where the four-byte read in ReadSiblings picks it up.
        std::memcpy(payload, &i, sizeof(i));
        saver.Process(ChunkSaver::OP_WHOLE, tag, static_cast<int32_t>(8 + i % 16), payload);
    }
    saver.EndChunk("LIST");
    saver.Close();
    return path;
}

void ReadSiblings(benchmark::State& state, bool reverse)
{
    const std::string folder = MakeFolder();
    const std::string path = WriteSiblings(folder);
    // Formatted before the loop so that the timed part holds no string formatting.
    char tags[kSiblings][8];
    for (int i = 0; i < kSiblings; ++i)
        std::snprintf(tags[i], sizeof(tags[i]), "S%03d", i);
    int64_t scanned = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        ChunkSaver saver;
        saver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr);
        saver.BeginChunk("LIST");
        int32_t value = 0;
        for (int k = 0; k < kSiblings; ++k)
        {
            const int i = reverse ? kSiblings - 1 - k : k;
            saver.Process(ChunkSaver::OP_WHOLE, tags[i], 4, &value);
            // In reverse each lookup first tries the next header, then scans from the
            // parent's start over i siblings to the one it wants.
            scanned += reverse ? i + 1 : 1;
        }
        benchmark::DoNotOptimize(value);
        saver.EndChunk("LIST");
        saver.Close();
        seconds += SecondsSince(start);
    }
    // In reverse a pass counts 1 + 2 + ... + 1,000 = 500,500 siblings, in order just 1,000.
    state.counters["siblings_per_pass"] =
        static_cast<double>(scanned) / static_cast<double>(state.iterations());
    // The time also includes opening and closing the file, which weighs far more per sibling in
    // the in-order run.
    state.counters["ns_per_sibling"] = scanned > 0 ? seconds * 1e9 / static_cast<double>(scanned) : 0;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void BM_ChunkLookupReverse(benchmark::State& state)
{
    ReadSiblings(state, true);
}
BENCHMARK(BM_ChunkLookupReverse)->Unit(benchmark::kMillisecond);

void BM_ChunkLookupInOrder(benchmark::State& state)
{
    ReadSiblings(state, false);
}
BENCHMARK(BM_ChunkLookupInOrder)->Unit(benchmark::kMillisecond);

} // namespace chunkbench
