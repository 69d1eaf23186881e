// Template registration and lookup. Targets: registering a folder of 10,000 template
// headers in under 0.5 s per run on one core; a lookup by file name among 10,000 keys in
// under 300 ns.
#include "files/FileSystem.h"
#include "scene/TemplateManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace templatemanagerbench
{
// Times a template manager loading a mounted folder of small generated files, and then a single
// lookup once they are loaded. Both benchmarks build a GeneratedFolder before their timed loop, so
// writing the files is not counted. Its destructor unmounts and deletes them when the benchmark
// returns, which leaves the mount name free for the next run.
constexpr int kTemplates = 10000;
constexpr char kMount[] = "template bench";

// A folder of generated template files, mounted for the run and removed after it.
class GeneratedFolder
{
public:
    GeneratedFolder()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "template_bench_XXXXXX").string();
        // mkdtemp writes the unique name into pattern itself, so pattern is a usable path only
        // after the call succeeds; on failure a fixed folder name is used.
        m_root = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : base / "template_bench";
        for (int i = 0; i < kTemplates; ++i)
        {
            // Fifty subfolders of 200 files each: i = 57 becomes group7/t57.tmpdata.
            const std::filesystem::path folder = m_root / std::string("group").append(std::to_string(i % 50));
            std::filesystem::create_directories(folder);
            std::ofstream out(folder / std::string("t").append(std::to_string(i)).append(".tmpdata"),
                              std::ios::binary);
            out << "template\r\n    Type 8\r\n    Name T" << i << "\r\n    Version 1\r\n  end-variables\r\n";
        }
        gFileSystem.MountDirectory(kMount, m_root.c_str());
    }
    ~GeneratedFolder()
    {
        gFileSystem.UnmountDirectory(kMount);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};
} // namespace templatemanagerbench

static void BM_RegisterTemplateFolder(benchmark::State& state)
{
    templatemanagerbench::GeneratedFolder folder;
    for (auto _ : state)
    {
        // A new manager for each pass, so no load meets the templates of the one before; its
        // construction and destruction fall inside the measured time.
        CTemplateManager manager;
        benchmark::DoNotOptimize(manager.LoadTemplateFolder(templatemanagerbench::kMount, false));
    }
    state.SetItemsProcessed(state.iterations() * templatemanagerbench::kTemplates);
}
BENCHMARK(BM_RegisterTemplateFolder)->Unit(benchmark::kMillisecond);

static void BM_FindTemplateByFileName(benchmark::State& state)
{
    templatemanagerbench::GeneratedFolder folder;
    CTemplateManager manager;
    manager.LoadTemplateFolder(templatemanagerbench::kMount, false);
    std::vector<std::string> names;
    // 7919 shares no factor with 10000, so the names cover each number from 0 to 9999 once in
    // scattered order: 0, 7919, 5838. The largest product, 9999 * 7919 = 79182081, fits an int.
    for (int i = 0; i < templatemanagerbench::kTemplates; ++i)
        names.push_back(
            std::string("T").append(std::to_string((i * 7919) % templatemanagerbench::kTemplates)));
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.FindTemplateByFileName(names[next].c_str()));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_FindTemplateByFileName)->Unit(benchmark::kNanosecond);
