// Engine start-up cost: stages 0 to 4 and the shutdown in game mode over a small data set
// of seven ZAP archives (settings, lists, system textures, templates), each stage timed on
// its own. Target: under 200 ms for all of them together. The sound thread waits its
// 3-second start delay on an injected clock that passes it at once, so the figure is the
// stages' work; the delay asked of that clock is reported as sound_delay_ms.
#include "app/EngineStartup.h"

#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/ZapDrive.h"
#include "sound/SoundEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// The injected clock of the sound thread's start delay: the time asked for passes at once.
std::atomic<uint64_t> gStartupBenchDelayMs{0};

void PassStartDelayAtOnce(uint32_t ms)
{
    // Atomic because the wait is called from the sound thread while the benchmark thread reads the
    // total. The requests add up over the iterations and are averaged at the end.
    gStartupBenchDelayMs.fetch_add(ms);
}

void WriteStartupBenchFile(const fs::path& path, const std::string& bytes)
{
    // An ofstream does not create missing folders, so the parents are made first. Binary mode
    // keeps the CR LF pairs as written, and the temporary stream is closed by the end of its
    // statement.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds an uncompressed 24-bit TGA: an 18-byte header, then three bytes for each pixel. Width and
// height are stored low byte first; for size 64 the file has 18 + 64 * 64 * 3 = 12306 bytes.
std::string StartupBenchTga(int size)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(size & 0xFF);
    bytes[13] = char(size >> 8);
    bytes[14] = char(size & 0xFF);
    bytes[15] = char(size >> 8);
    bytes[16] = 24;
    bytes += std::string(size_t(size) * size_t(size) * 3, '\x60');
    return bytes;
}

// Packs the files under source into one archive by listing them in a file set that refers to a
// temporary mount. The mount name is the same for each archive, so it is released before
// returning, also when the write fails.
bool WriteStartupBenchZap(const fs::path& source, const fs::path& archive)
{
    if (!gFileSystem.MountDirectory("startup bench source", source.string().c_str()))
        return false;
    CUsedFileSet set(CIString(archive.string()), CIString("startup bench source"), false);
    for (const auto& entry : fs::recursive_directory_iterator(source))
    {
        if (!entry.is_regular_file())
            continue;
        // Keys are relative to the source folder and use backslashes: system/dummy.tga becomes
        // system\dummy.tga.
        std::string key = fs::relative(entry.path(), source).string();
        for (char& c : key)
            c = c == '/' ? '\\' : c;
        UsedFile file;
        file.key = CIString(key);
        file.compress = 1;
        set.files[file.key] = file;
    }
    const bool written = WriteZapArchive(set);
    gFileSystem.UnmountDirectory("startup bench source");
    return written;
}

// The program folder with its settings and the data folder with the seven archives.
bool MakeStartupBenchData(const fs::path& root)
{
    const fs::path program = root / "program";
    const fs::path data = root / "data";
    const fs::path sources = root / "sources";
    fs::create_directories(program);
    fs::create_directories(data);
    // The data directory is written in at run time, since the temporary folder has a new name on
    // each run.
    WriteStartupBenchFile(program / "standard_game.feel",
                          "settings\r\n    Name Directories\r\n    Main_data_directory " + data.string() +
                              "\r\nend-variables\r\n\r\n    Name Game\r\n    Zip_compatible_packfiles 0\r\n"
                              "end-variables\r\n\r\n");
    WriteStartupBenchFile(sources / "globals" / "default.feel",
                          "settings\r\n    Name Game\r\n    ScreenWidth 800\r\nend-variables\r\n\r\n");
    WriteStartupBenchFile(sources / "globals" / "Categories.set", "W\r\n  Skis\r\n  Poles\r\n");
    // The leading 20 matches the names the loop appends, Material0 to Material19; change both
    // together.
    std::string materials = "20\r\n";
    for (int i = 0; i < 20; ++i)
        materials += "Material" + std::to_string(i) + "\r\n";
    WriteStartupBenchFile(sources / "globals" / "Material.set", materials + "*end\r\n");
    for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                             "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
        WriteStartupBenchFile(sources / "textures" / "system" / name, StartupBenchTga(64));
    // Forty templates spread over four folders, ten in each: template5 goes to group1.
    for (int i = 0; i < 40; ++i)
        WriteStartupBenchFile(sources / "templates" / ("group" + std::to_string(i % 4)) /
                                  ("template" + std::to_string(i) + ".tmpdata"),
                              "template");
    // One small file each, so that these source folders exist and their archives have an entry.
    for (const char* mount : {"scenes", "compressed textures", "animations", "sounds"})
        WriteStartupBenchFile(sources / mount / "readme.txt", mount);
    // Packing comes last, once the source trees are complete, and stops at the first archive that
    // fails.
    for (const char* mount :
         {"globals", "scenes", "textures", "compressed textures", "animations", "templates", "sounds"})
    {
        if (!WriteStartupBenchZap(sources / mount, data / (std::string(mount) + ".zap")))
            return false;
    }
    return true;
}

// Builds the data once, points the engine's services at it, then times full start and shutdown
// cycles. The delay hook and the services are put back afterwards.
void BM_StartupStages(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "startupbench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data()))
    {
        state.SkipWithError("cannot make the data folder");
        return;
    }
    const fs::path root = pattern;
    if (!MakeStartupBenchData(root))
    {
        state.SkipWithError("cannot write the archives");
        return;
    }
    // Kept in a named string so that the pointer from c_str() stays valid until the default
    // services are restored.
    const std::string program = (root / "program").string();
    EngineStartupServices services = GetDefaultEngineStartupServices();
    services.executableFolder = program.c_str();
    SetEngineStartupServices(services);
    CSoundEngine* sound = services.soundEngine;
    sound->SetStartDelayWait(&PassStartDelayAtOnce);
    gStartupBenchDelayMs.store(0);

    // Seconds summed over the iterations: slots 0 to 4 are the stages, slot 5 is the shutdown.
    double stageSeconds[6] = {};
    for (auto _ : state)
    {
        // The shutdown closes the cycle inside the iteration, so the next one begins again at
        // stage 0.
        for (int32_t stage = 0; stage <= 5; ++stage)
        {
            const CGameTime start = gGlobalTimer.GetUniversalTime();
            if (stage < 5)
                RunStartupStage(ENGINE_LOCAL_GAME, 0, stage, nullptr);
            else
                ShutdownEngine();
            stageSeconds[stage] += gGlobalTimer.GetUniversalTime().TimeDifference(start);
        }
    }
    const char* const names[6] = {"stage0_ms", "stage1_ms", "stage2_ms",
                                  "stage3_ms", "stage4_ms", "shutdown_ms"};
    double total = 0.0;
    for (int i = 0; i < 6; ++i)
    {
        // kAvgIterations divides the sum by the iteration count: 0.4 s over 20 iterations is
        // reported as 20 ms.
        state.counters[names[i]] =
            benchmark::Counter(stageSeconds[i] * 1000.0, benchmark::Counter::kAvgIterations);
        total += stageSeconds[i];
    }
    state.counters["all_ms"] = benchmark::Counter(total * 1000.0, benchmark::Counter::kAvgIterations);
    // With 3000 ms asked for in each of 20 iterations the total is 60000, reported as 3000.
    state.counters["sound_delay_ms"] = benchmark::Counter(static_cast<double>(gStartupBenchDelayMs.load()),
                                                          benchmark::Counter::kAvgIterations);
    sound->SetStartDelayWait(nullptr);
    SetEngineStartupServices(GetDefaultEngineStartupServices());
    // The error_code overload does not throw, so a failed clean-up leaves the results standing.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace

// A fixed count spares the library's trial runs, each of which would build the archives again.
BENCHMARK(BM_StartupStages)->Unit(benchmark::kMillisecond)->Iterations(20);
