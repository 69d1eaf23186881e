// Cost of a cached case-insensitive lookup, the common case when the file system opens
// data files. Target: under a microsecond for a four-component path.
#include "platform/PathResolver.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

void BM_PathResolveCached(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "pathbench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const fs::path root = pattern;
    // A few hundred neighbours per folder, like a real texture or scene folder.
    const char* levels[] = {"Textures", "Hills", "Zakopane"};
    fs::path folder = root;
    for (const char* level : levels)
    {
        for (int i = 0; i < 200; ++i)
            fs::create_directories(folder / ("Other" + std::to_string(i)));
        folder /= level;
        fs::create_directories(folder);
    }
    for (int i = 0; i < 300; ++i)
        std::ofstream(folder / ("tile" + std::to_string(i) + ".tga")) << "x";
    std::ofstream(folder / "Hill_Main.TGA") << "x";

    platform::PathResolver resolver(root.string());
    std::string resolved;
    const std::string path = "textures\\HILLS\\zakopane\\hill_main.tga";
    if (!resolver.Resolve(path, resolved))
        state.SkipWithError("the benchmark path does not resolve");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(resolver.Resolve(path, resolved));
        benchmark::DoNotOptimize(resolved.data());
    }
    fs::remove_all(root);
}
BENCHMARK(BM_PathResolveCached);

} // namespace
