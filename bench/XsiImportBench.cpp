// dotXSI import at work: a generated grid mesh of 25,000 quads (100,000 corners, 25,326
// positions with one UV pair each) imported by LoadMesh from its text source, cache written
// (target: under 1 s). Counters: the scene read alone (tokenising, merging, runs) and, as the
// floor of any reader, tokenising the same file without interpreting it.
#include "files/InputFile.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/xsi/XSIScene.h"
#include "mesh/xsi/XSITokenizer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace
{
namespace fs = std::filesystem;

constexpr int32_t kQuadsX = 125;
constexpr int32_t kQuadsY = 200;

std::string MakeXsiBenchFolder()
{
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "xsibench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// One model with one mesh: a grid of positions, one normal, one UV pair per position, and
// a polygon list of quads whose corners index all three.
void WriteGridScene(const std::string& path)
{
    const int32_t columns = kQuadsX + 1;
    const int32_t rows = kQuadsY + 1;
    const int32_t positions = columns * rows;
    std::ofstream out(path);
    out << "xsi 0300txt 0032\n\nSI_Scene Scene {\n \"FRAMES\",\n 1.0,\n 100.0,\n 30.0,\n}\n\n";
    out << "SI_MaterialLibrary lib {\n 1,\n SI_Material Grid {\n  1.0, 1.0, 1.0, 1.0,\n  50.0,\n"
           "  0.0, 0.0, 0.0,\n  0.0, 0.0, 0.0,\n  2,\n  0.2, 0.2, 0.2,\n"
           "  SI_Texture2D {\n   \"grid.pic\";\n   4,\n  }\n }\n}\n\n";
    out << "SI_Model MDL-grid {\n SI_Mesh MSH-grid {\n  SI_Shape SHP-grid-ORG {\n   3,\n   \"ORDERED\",\n";
    char line[96];
    out << "   " << positions << ",\n   \"POSITION\",\n";
    for (int32_t y = 0; y < rows; ++y)
    {
        for (int32_t x = 0; x < columns; ++x)
        {
            std::snprintf(line, sizeof(line), "   %.6f,%.6f,%.6f,\n", x * 0.5, y * 0.5,
                          ((x * 7 + y * 3) % 11) * 0.1);
            out << line;
        }
    }
    out << "   1,\n   \"NORMAL\",\n   0.000000,0.000000,1.000000,\n";
    out << "   " << positions << ",\n   \"TEX_COORD_UV0\",\n   \"Texture_Projection\",\n";
    for (int32_t y = 0; y < rows; ++y)
    {
        for (int32_t x = 0; x < columns; ++x)
        {
            std::snprintf(line, sizeof(line), "   %.6f,%.6f,\n", double(x) / kQuadsX, double(y) / kQuadsY);
            out << line;
        }
    }
    out << "  }\n";
    const int32_t quads = kQuadsX * kQuadsY;
    out << "  SI_PolygonList grid {\n   " << quads << ",\n   \"NORMAL|TEX_COORD_UV\",\n   \"Grid\",\n   "
        << quads * 4 << ",\n";
    for (int32_t i = 0; i < quads; ++i)
        out << "4,";
    out << "\n";
    auto corners = [&](bool normal)
    {
        for (int32_t y = 0; y < kQuadsY; ++y)
        {
            for (int32_t x = 0; x < kQuadsX; ++x)
            {
                const int32_t p = y * columns + x;
                if (normal)
                    out << "0,0,0,0,";
                else
                    out << p << ',' << p + 1 << ',' << p + 1 + columns << ',' << p + columns << ',';
            }
            out << "\n";
        }
    };
    corners(false);
    corners(true);
    corners(false);
    out << "  }\n }\n}\n";
}

double SecondsOf(const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_ImportXsi(benchmark::State& state)
{
    const std::string folder = MakeXsiBenchFolder();
    if (folder.empty())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string source = folder + "/grid.xsi";
    const std::string cache = folder + "/grid.xbn";
    WriteGridScene(source);

    int32_t vertices = 0;
    int32_t triangles = 0;
    for (auto _ : state)
    {
        fs::remove(cache);
        CMeshGeometry geometry;
        geometry.LoadMesh(source.c_str());
        vertices = geometry.GetVertexCount();
        triangles = geometry.GetTriangleCount();
        benchmark::DoNotOptimize(vertices);
    }

    // The scene read alone and the bare tokenising of the same file, once each.
    const double readSeconds = SecondsOf(
        [&]
        {
            CInputFile file;
            file.Open(source.c_str(), false);
            CXSIScene scene;
            scene.Read(file);
        });
    const double tokenSeconds = SecondsOf(
        [&]
        {
            CInputFile file;
            file.Open(source.c_str(), false);
            CXSITokenizer tokens(file);
            int64_t count = 0;
            while (tokens.ReadToken())
                ++count;
            benchmark::DoNotOptimize(count);
        });
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = triangles;
    state.counters["scene_read_ms"] = readSeconds * 1e3;
    state.counters["tokens_only_ms"] = tokenSeconds * 1e3;
    fs::remove_all(folder);
}
BENCHMARK(BM_ImportXsi)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
