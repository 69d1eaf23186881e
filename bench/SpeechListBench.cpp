// Reading a speech table of 10,000 UTF-16 lines (target: at least half the line rate of the
// plain line reader over the same lines as narrow text, read in the same iteration).
#include "cutscene/SpeechList.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

constexpr int kSpeechTableLines = 10000;
constexpr const char* kSpeechBenchMount = "speechbench";

// The same lines twice: as a speech table (byte-order mark, UTF-16, CR LF) and as narrow text.
bool WriteSpeechTables(const fs::path& folder)
{
    std::string wide = "\xFF\xFE";
    std::string narrow;
    char line[160];
    for (int i = 0; i < kSpeechTableLines; ++i)
    {
        const int length = std::snprintf(line, sizeof(line),
                                         "\"Line %d of the dialog: stay close, and keep your head down.\" "
                                         "speech_%05d\r\n",
                                         i, i);
        narrow.append(line, size_t(length));
        for (int c = 0; c < length; ++c)
        {
            wide += line[c];
            wide += '\0';
        }
    }
    std::ofstream(folder / "table.txt", std::ios::binary) << wide;
    std::ofstream(folder / "plain.txt", std::ios::binary) << narrow;
    return fs::file_size(folder / "plain.txt") == narrow.size();
}

int ReadPlainSpeechLines()
{
    CInputFile file("plain.txt", true, nullptr, kSpeechBenchMount);
    char line[kMaxSpeechListLine + 2];
    int lines = 0;
    while (file.IsOpen() && !file.IsEof())
    {
        file.ReadLine(line, sizeof(line));
        lines += line[0] != '\0' ? 1 : 0;
    }
    return lines;
}

// The table is handed out to be freed outside the timed part: reading is what is measured.
int ReadBenchSpeechTable(SpeechTable& table)
{
    table.clear();
    return ReadSpeechTable("table.txt", kSpeechBenchMount, table) ? int(table.size()) : -1;
}

void BM_ReadSpeechTable(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "speechbench-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data()) ? pattern : std::string();
    if (root.empty() || !WriteSpeechTables(root) ||
        !gFileSystem.MountDirectory(kSpeechBenchMount, root.c_str()))
    {
        state.SkipWithError("cannot write and mount the tables");
        return;
    }
    SpeechTable table;
    if (ReadBenchSpeechTable(table) != kSpeechTableLines || ReadPlainSpeechLines() != kSpeechTableLines)
        state.SkipWithError("the table and the plain lines read different line counts");

    using Clock = std::chrono::steady_clock;
    double tableSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        SpeechTable read;
        benchmark::DoNotOptimize(ReadBenchSpeechTable(read));
        const auto middle = Clock::now();
        // The baseline runs in the same iteration, so both see the same machine state.
        state.PauseTiming();
        read = SpeechTable();
        benchmark::DoNotOptimize(ReadPlainSpeechLines());
        const auto end = Clock::now();
        state.ResumeTiming();
        tableSeconds += std::chrono::duration<double>(middle - start).count();
        plainSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double lines = double(kSpeechTableLines) * double(state.iterations());
    state.SetItemsProcessed(int64_t(lines));
    state.counters["plain_lines_per_s"] = lines / plainSeconds;
    // Target: at least 0.5.
    state.counters["vs_plain_lines"] = plainSeconds / tableSeconds;
    gFileSystem.UnmountDirectory(kSpeechBenchMount);
    fs::remove_all(root);
}
BENCHMARK(BM_ReadSpeechTable)->Unit(benchmark::kMillisecond);
} // namespace
