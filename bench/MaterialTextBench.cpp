// The material text and the package chunks. BM_MaterialText writes and reads 1,000 mesh
// materials with two shader definitions each (target: at least 20,000 materials per
// second); BM_PackageChunks writes and reads one parameter package through the chunk file
// on memory (target: at least 100,000 round trips per second); BM_PackageChunksFile does
// the same through a file in the temp folder, so its figure includes the file system.
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/MeshMaterial.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace materialtextbench
{
constexpr int kMaterials = 1000;
constexpr const char* kMount = "material bench";

std::string MakeFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "material-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

std::unique_ptr<CMeshMaterial> MakeChain()
{
    auto first = std::make_unique<CMeshMaterial>("m0");
    CMeshMaterial* last = first.get();
    for (int i = 0; i < kMaterials; ++i)
    {
        std::string name(1, 'm');
        name += std::to_string(i);
        CMeshMaterial* material = i == 0 ? last : last->FindOrAddMaterial(name.c_str());
        material->AddShaderDefinition("Advanced")->blendMode = i % 7;
        material->twoSided = uint8_t(i & 1);
        last = material;
    }
    return first;
}
} // namespace materialtextbench

static void BM_MaterialText(benchmark::State& state)
{
    using namespace materialtextbench;
    const std::string folder = MakeFolder();
    if (folder.empty() || !gFileSystem.MountDirectory(kMount, folder.c_str()))
    {
        state.SkipWithError("no temp folder");
        return;
    }
    std::unique_ptr<CMeshMaterial> written = MakeChain();
    std::unique_ptr<CMeshMaterial> read = MakeChain();
    for (auto _ : state)
    {
        {
            COutputFile out;
            out.Open("materials", false, "txt", kMount);
            CMeshMaterial::WriteMaterialParams(out, written.get());
        }
        CInputFile in;
        in.Open("materials", false, "txt", kMount);
        char word[32];
        in.Scanf(" %31s", word);
        CMeshMaterial::ReadMaterialParams(in, read.get());
        benchmark::DoNotOptimize(read->twoSided);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMaterials);
    gFileSystem.UnmountDirectory(kMount);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MaterialText)->Unit(benchmark::kMillisecond);

static void BM_PackageChunks(benchmark::State& state)
{
    CHardwareShaderParamPackage written;
    written.SetShader(gHardwareShaderManager.GetStandardShader(0, false));
    written.GetParameters().floats[3] = 0.5f;
    CHardwareShaderParamPackage read;
    std::vector<uint8_t> bytes;
    for (auto _ : state)
    {
        ChunkSaver saver;
        saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes);
        written.SerializeWith(saver);
        saver.Close();
        saver.OpenMemory(ChunkSaver::MODE_READ, bytes);
        read.SerializeWith(saver);
        saver.Close();
        // A copy: DoNotOptimize may treat a non-const value as written and clobber it.
        const float value = read.GetParameters().floats[3];
        benchmark::DoNotOptimize(value);
    }
    if (read.GetParameters().floats[3] != 0.5f)
        state.SkipWithError("the package did not read back");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PackageChunks)->Unit(benchmark::kMicrosecond);

static void BM_PackageChunksFile(benchmark::State& state)
{
    using namespace materialtextbench;
    const std::string folder = MakeFolder();
    if (folder.empty())
    {
        state.SkipWithError("no temp folder");
        return;
    }
    const std::string path = folder + "/package.chunks";
    CHardwareShaderParamPackage written;
    written.SetShader(gHardwareShaderManager.GetStandardShader(0, false));
    written.GetParameters().floats[3] = 0.5f;
    CHardwareShaderParamPackage read;
    for (auto _ : state)
    {
        ChunkSaver saver;
        saver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr);
        written.SerializeWith(saver);
        saver.Close();
        saver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr);
        read.SerializeWith(saver);
        saver.Close();
        // A copy: DoNotOptimize may treat a non-const value as written and clobber it.
        const float value = read.GetParameters().floats[3];
        benchmark::DoNotOptimize(value);
    }
    if (read.GetParameters().floats[3] != 0.5f)
        state.SkipWithError("the package did not read back");
    state.SetItemsProcessed(int64_t(state.iterations()));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PackageChunksFile)->Unit(benchmark::kMicrosecond);
