// Mesh template files and the slot lock. Targets: reading a template of 200 slots and 50
// materials at no less than 0.3x the line rate of reading the same file line by line
// through the text reader (BM_ReadTemplateLines, same run); an uncontended
// LockResources/UnlockResources pair in under 50 ns.
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "schemas/PropertySchemas.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace meshtemplatebench
{
constexpr int kSlots = 200;
constexpr int kMaterials = 50;

// A generated template file in its own folder, removed after the run.
class GeneratedTemplate
{
public:
    // Writes the whole file and counts its lines before any timing starts. With 200 slots of 27
    // lines and 50 materials of 6, it comes to 5,724 lines.
    GeneratedTemplate()
    {
        // The schemas are built before BM_ReadTemplate reads its first template.
        BuildPropertySchemas();
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "mesh_template_bench_XXXXXX").string();
        // mkdtemp creates the folder and writes its real name over the X's in pattern, which is
        // why the path is made from pattern after the call.
        m_root = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : base / "mesh_template_bench";
        m_path = (m_root / "big.tmpdata").string();
        // Binary mode keeps the written \r\n endings as they are on every platform.
        std::ofstream out(m_path, std::ios::binary);
        out << "template\r\n    Type 8\r\n    Name Big\r\n    Version 1\r\n    Format_version 6\r\n"
               "    Has_geometry 0\r\n    Mass 12.5\r\n  end-variables\r\nanimations\r\n";
        // Slots differ in number and name alone; each carries one sound key and empty material and
        // sound lists, so the nested sound block is parsed 200 times.
        for (int i = 0; i < kSlots; ++i)
        {
            out << "  slot\t" << i << "\r\n    Name\tSlot" << i
                << "\r\n    Time\t1.5\r\n    Interp-time\t0.2\r\n    Release-time\t0.25\r\n"
                   "    Randomizer\t0\r\n    Velocity\t1\r\n    Looped\t1\r\n    Start\t0\r\n    End\t100\r\n"
                   "    AnimSounds\r\n*version 1\r\n*soundKeys 1\r\n\t*name step\r\n\t*time 0.5\r\n"
                   "\t*firstMat 0\r\n\t*matCount 0\r\n*soundKeyEnd\r\n*endblock\r\n*materials "
                   "0\r\n*endblock\r\n"
                   "*sounds 0\r\n*endblock\r\n*end\r\n"
                   "    bbox02 -1.00000000 -1.00000000 -1.00000000 1.00000000 1.00000000 1.00000000\r\n"
                   "    relativeBB 0.00000000 0.00000000 0.00000000 1.00000000 1.00000000 1.00000000\r\n"
                   "  end-slot\r\n";
        }
        out << "end-animations\r\n\r\nmeshes\r\n  slot 0\r\n    file big.xsi\r\n    dist 0\r\n  end-slot\r\n"
               "meshes-end\r\n\r\nmaterial-params\r\nmaterial-params-version 1\r\n";
        for (int i = 0; i < kMaterials; ++i)
        {
            out << "  material\r\n    texture-file-name\tm" << i
                << ".tga\r\n    two-sided\t0\r\n    obstacle\t1\r\n    enabled\t1\r\n  end-material\r\n";
        }
        out << "end-material-params\r\n\r\nnum-of-associated-cameras 1\r\n"
               "  associated_camera cam 0 0 0 0 0 1 2 1\r\n";
        // Flushes the text to disk; without it the count below could miss the end of the file.
        out.close();
        std::ifstream in(m_path, std::ios::binary);
        std::string line;
        // Counts from the file itself, so the total follows any change to the text above.
        while (std::getline(in, line))
            ++m_lines;
    }
    ~GeneratedTemplate()
    {
        // The error_code overload reports a failed removal through its argument, so the destructor
        // does not throw for it.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::string& Path() const { return m_path; }
    int64_t Lines() const { return m_lines; }

private:
    std::filesystem::path m_root;
    std::string m_path;
    int64_t m_lines = 0;
};
} // namespace meshtemplatebench

static void BM_ReadTemplate(benchmark::State& state)
{
    meshtemplatebench::GeneratedTemplate file;
    for (auto _ : state)
    {
        // A new template for each pass, so no slots or materials are left from the one before;
        // making and destroying it is part of the time.
        CMeshTemplate big(1, "Big", file.Path().c_str());
        // Defaults go in before the file is read, so they cannot overwrite values that come from
        // it.
        big.SetDefaults();
        big.ReadTemplateSections();
        benchmark::DoNotOptimize(big.GetAnimationSlots().GetCount());
        // Clears the pending clip loads while the template still exists, and keeps them from
        // piling up over the passes.
        ClearPendingClipLoads();
    }
    // Items are lines here and in BM_ReadTemplateLines, so the ratio of the two items_per_second
    // values is the one the target speaks of.
    state.SetItemsProcessed(state.iterations() * file.Lines());
}
BENCHMARK(BM_ReadTemplate)->Unit(benchmark::kMillisecond);

// The baseline: the same file's lines through the text reader, nothing parsed.
static void BM_ReadTemplateLines(benchmark::State& state)
{
    meshtemplatebench::GeneratedTemplate file;
    char line[4096];
    for (auto _ : state)
    {
        // A fresh reader starts at the top of the file; opening it is timed with the reading.
        CInputFile in;
        in.Open(file.Path().c_str(), false);
        int64_t lines = 0;
        // Stops at the end of the file or at the first read that fails.
        while (!in.IsEof() && in.ReadLine(line, sizeof(line)))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * file.Lines());
}
BENCHMARK(BM_ReadTemplateLines)->Unit(benchmark::kMillisecond);

static void BM_SlotLock(benchmark::State& state)
{
    // One template without a file, used from a single thread, so the lock is never contended.
    CMeshTemplate crate(1, "Crate", nullptr);
    for (auto _ : state)
    {
        // The unlock follows in the same pass, so no locks add up between iterations and each pass
        // measures one full pair.
        crate.LockResources();
        crate.UnlockResources();
    }
    // Reads the flags once after the loop, so this adds nothing to the time of a pair.
    benchmark::DoNotOptimize(crate.GetFlags());
}
BENCHMARK(BM_SlotLock)->Unit(benchmark::kNanosecond);
