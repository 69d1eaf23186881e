// The input handle at work: the formatted reader over scene-like text (target: at least
// half of fscanf's speed with the same format on the same file), and opening and reading
// many small files from a folder, a ZIP and a ZAP archive (targets: under 10 µs per file
// from a folder or a ZIP, under 2 µs from a ZAP).
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/ZapDrive.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr size_t kSceneTextBytes = 10u << 20;
constexpr int kSmallFiles = 1000;
constexpr size_t kSmallFileBytes = 1024;

std::string MakeBenchFolder(const char* prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Lines as a scene file has them: a name and three coordinates, CR LF ended.
void WriteSceneText(const fs::path& file)
{
    std::string text;
    text.reserve(kSceneTextBytes + 128);
    uint32_t x = 1;
    char line[128];
    while (text.size() < kSceneTextBytes)
    {
        x = x * 1103515245u + 12345u;
        const int a = static_cast<int>(x >> 8) % 100000;
        std::snprintf(line, sizeof(line), "object_%u_tree %.6f %.4f %d.5\r\n", x % 5000, a / 1000.0,
                      -a / 77.0, a % 2000);
        text += line;
    }
    std::ofstream(file, std::ios::binary) << text;
}

// One pass of fscanf over the file; the number of lines read.
int FscanfPass(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    char name[256];
    float x, y, z;
    int lines = 0;
    while (std::fscanf(file, "%255s %f %f %f\n", name, &x, &y, &z) == 4)
        ++lines;
    std::fclose(file);
    return lines;
}

int ScanfPass(const char* mount)
{
    CInputFile file("scene", false, "txt", mount);
    char name[256];
    float x, y, z;
    int lines = 0;
    while (file.Scanf("%s %f %f %f\n", name, &x, &y, &z) == 4)
        ++lines;
    return lines;
}

void BM_ScanfSceneText(benchmark::State& state)
{
    const std::string root = MakeBenchFolder("scanfbench");
    if (root.empty() || !gFileSystem.MountDirectory("scanfbench", root.c_str()))
    {
        state.SkipWithError("cannot create and mount a temporary folder");
        return;
    }
    const std::string path = root + "/scene.txt";
    WriteSceneText(path);
    const int expectedLines = FscanfPass(path);
    if (expectedLines <= 0 || ScanfPass("scanfbench") != expectedLines)
        state.SkipWithError("Scanf and fscanf read different line counts");

    using Clock = std::chrono::steady_clock;
    double scanfSeconds = 0;
    double fscanfSeconds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(ScanfPass("scanfbench"));
        const auto middle = Clock::now();
        // The reference pass runs in the same iteration, so both see the same machine state.
        state.PauseTiming();
        benchmark::DoNotOptimize(FscanfPass(path));
        const auto end = Clock::now();
        state.ResumeTiming();
        scanfSeconds += std::chrono::duration<double>(middle - start).count();
        fscanfSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double bytes = static_cast<double>(fs::file_size(path)) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["fscanf_MBps"] = bytes / fscanfSeconds / 1e6;
    // Target: at least 0.5.
    state.counters["vs_fscanf"] = fscanfSeconds / scanfSeconds;
    gFileSystem.UnmountDirectory("scanfbench");
    fs::remove_all(root);
}
BENCHMARK(BM_ScanfSceneText)->Unit(benchmark::kMillisecond);

enum SmallFileSource
{
    kFromFolder,
    kFromZip,
    kFromZap,
};

// Arg 0: 0 folder, 1 ZIP, 2 ZAP; arg 1: deflated members (archives only).
void BM_SmallFileOpenRead(benchmark::State& state)
{
    const auto source = static_cast<SmallFileSource>(state.range(0));
    const bool deflated = state.range(1) != 0;
    const std::string root = MakeBenchFolder("smallfilebench");
    if (root.empty())
    {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const fs::path folder = fs::path(root) / "src";
    std::vector<std::string> keys;
    for (int i = 0; i < kSmallFiles; ++i)
    {
        const std::string dir = "dir" + std::to_string(i % 20);
        const std::string name = "file" + std::to_string(i) + ".txt";
        keys.push_back(dir + "\\" + name);
        fs::create_directories(folder / dir);
        std::string text;
        while (text.size() < kSmallFileBytes)
            text += "hill " + std::to_string(i) + " 0.125 -3.5 K-120\r\n";
        text.resize(kSmallFileBytes);
        std::ofstream(folder / dir / name, std::ios::binary) << text;
    }

    const char* mount = "smallfilebench";
    bool ready = gFileSystem.MountDirectory("smallfilebenchsrc", folder.string().c_str());
    if (ready && source != kFromFolder)
    {
        const fs::path archive = fs::path(root) / (source == kFromZip ? "bench.zip" : "bench.zap");
        CUsedFileSet set(CIString(archive.string()), CIString("smallfilebenchsrc"), source == kFromZip);
        for (const std::string& key : keys)
        {
            UsedFile file;
            file.key = key;
            file.compress = deflated ? 1 : 0;
            set.files[file.key] = file;
        }
        ready = source == kFromZip ? WriteZipArchive(set) : WriteZapArchive(set);
        gFileSystem.UnmountDirectory("smallfilebenchsrc");
        ready = ready && gFileSystem.MountArchive(mount, archive.string().c_str());
    }
    else
        mount = "smallfilebenchsrc";
    if (!ready)
    {
        state.SkipWithError("cannot mount the folder or write and mount the archive");
        fs::remove_all(root);
        return;
    }

    // The floor for a folder: the same files opened, measured, read and closed with bare
    // system calls (open, fstat, read, close), timed in the same iteration.
    std::vector<std::string> localPaths;
    if (source == kFromFolder)
    {
        for (const std::string& key : keys)
        {
            std::string local = (folder / key).string();
            for (char& c : local)
                c = c == '\\' ? '/' : c;
            localPaths.push_back(std::move(local));
        }
    }
    double engineSeconds = 0;
    double bareSeconds = 0;
    char buffer[kSmallFileBytes];
    for (auto _ : state)
    {
        const auto engineStart = std::chrono::steady_clock::now();
        for (const std::string& key : keys)
        {
            CInputFile input(key.c_str(), true, nullptr, mount);
            if (!input.Read(buffer, sizeof(buffer)))
                state.SkipWithError("a file did not read back");
            benchmark::DoNotOptimize(buffer);
        }
        engineSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - engineStart).count();
        if (localPaths.empty())
            continue;
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& local : localPaths)
        {
            const int fd = open(local.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info = {};
            if (fd < 0 || fstat(fd, &info) != 0 || read(fd, buffer, sizeof(buffer)) != sizeof(buffer))
                state.SkipWithError("a file did not read back bare");
            if (fd >= 0)
                close(fd);
            benchmark::DoNotOptimize(buffer);
        }
        bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    if (!localPaths.empty() && state.iterations() > 0)
    {
        const double files = static_cast<double>(state.iterations() * kSmallFiles);
        state.counters["bare_syscalls_per_file_us"] = bareSeconds * 1e6 / files;
        // The engine's time over the bare calls'.
        state.counters["vs_bare_syscalls"] = bareSeconds > 0 ? engineSeconds / bareSeconds : 0;
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
    // Seconds per file.
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kSmallFiles),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (source == kFromFolder)
        gFileSystem.UnmountDirectory(mount);
    else
        gFileSystem.UnmountArchive(mount);
    fs::remove_all(root);
}
BENCHMARK(BM_SmallFileOpenRead)
    ->ArgNames({"source", "deflated"})
    ->Args({kFromFolder, 0})
    ->Args({kFromZip, 1})
    ->Args({kFromZip, 0})
    ->Args({kFromZap, 0})
    ->Args({kFromZap, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
