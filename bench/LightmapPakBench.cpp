// Loading a scene's lightmap pack in game mode: BM_LoadLightmapPak reads a pack of 1,000
// terrain-tile lightmaps (256 x 192 DXT5 with their mip chains, 64 MB in all) and uploads
// each block straight from the file into its tile's lightmap on headless Mesa (llvmpipe).
// Target: at least 0.5x the throughput of uploading the same blocks from memory with bare
// compressed-texture uploads, timed in the same run (counter vs_bare_upload; the baseline
// alone is BM_LoadLightmapPakBareUploads).
// Writing one in the editor: BM_GeneratePak (below) rebuilds a pack of 200 tile images
// against compressing the same images alone.
#include "core/EngineMode.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "files/MainFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/LightmapTexture.h"
#include "render/RenderApi.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tools/SceneLightmapBuilder.h"
#include "world/LightmapsPak.h"
#include "world/SceneWorld.h"
#include "world/TerrainTile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace lightmappakbench
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kEntries = 1000;
constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 192;
constexpr uint8_t kDxt5 = 3;
constexpr const char* kPakPath = "lightmappakbench\\lightmaps_texture.pak";

// A pack of kEntries DXT5 tile lightmaps on disk, the GL device with a texture manager and
// a scene whose terrain has the tiles, in game mode; all put back when it goes.
class PakScene
{
public:
    PakScene()
    {
        std::string pattern = (fs::temp_directory_path() / "lightmappakbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        const int32_t blockBytes = int32_t(CTextureImage::GetDxtChainBytes(kWidth, kHeight, TEXTURE_DXT5));
        CLightmapsPak pack;
        std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
        uint32_t seed = 12345;
        for (int32_t i = 0; i < kEntries; ++i)
        {
            for (uint8_t& byte : block)
            {
                seed = seed * 1103515245u + 12345u;
                byte = uint8_t(seed >> 16);
            }
            LightmapsPakEntry entry;
            entry.tileX = i % 64;
            entry.tileZ = i / 64;
            entry.width = kWidth;
            entry.height = kHeight;
            entry.dataSize = blockBytes;
            entry.compressionKind = kDxt5;
            pack.AddEntry(entry, block.data());
        }
        std::vector<uint8_t> bytes;
        if (!pack.Write(bytes, pack.GetPackedSize()))
            return;
        std::ofstream(m_root / "lightmaps_texture.pak", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The baseline uploads the same blocks from memory.
        m_blocks.assign(bytes.end() - pack.GetPackedSize(), bytes.end());
        m_blockBytes = blockBytes;
        if (!gFileSystem.MountDirectory("lightmappakbench", m_root.c_str()))
            return;
        m_mounted = true;

        if (!m_context.CreateHeadless(32, 32) ||
            InitEngineCoreWithDevice(platform::CreateGlRenderDevice(m_context)) != 0)
            return;
        m_coreStarted = true;
        m_savedTextures = gTextureManager;
        gTextureManager = &m_textures;
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &m_templates;
        m_savedManager = gObjectManager;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        for (int32_t i = 0; i < kEntries; ++i)
            SceneTerrain(*manager).CreateTile(i % 64, i / 64);
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_GAME;
        m_ok = true;
    }

    ~PakScene()
    {
        if (m_coreStarted)
        {
            gEngineMode = m_savedMode;
            // The tiles' lightmaps give their textures back while the device lives.
            delete gObjectManager;
            gObjectManager = m_savedManager;
            gTemplateManager = m_savedTemplates;
            m_bare.clear();
            m_textures.Shutdown();
            gTextureManager = m_savedTextures;
            CloseEngineCore();
        }
        if (m_mounted)
            gFileSystem.UnmountDirectory("lightmappakbench");
        std::error_code ignored;
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }

    bool Ok() const { return m_ok; }
    int64_t DataBytes() const { return int64_t(m_blocks.size()); }

    // The pack loaded as the game loads it: every block into its tile's lightmap.
    int32_t LoadPack()
    {
        CLightmapsPak pack;
        return pack.Load(kPakPath, true);
    }

    // The same blocks uploaded from memory, each into a handle of its own that drops the
    // texture of the round before, as a lightmap does.
    int64_t UploadBare()
    {
        m_bare.resize(kEntries);
        int64_t bytes = 0;
        for (int32_t i = 0; i < kEntries; ++i)
        {
            TextureHandle& handle = m_bare[size_t(i)];
            handle.texture.reset();
            bytes += rD3DCompressedTexImage(0, platform::RenderFormat::DXT5, kWidth, kHeight, m_blockBytes,
                                            m_blocks.data() + size_t(i) * size_t(m_blockBytes), 0x3, &handle);
        }
        return bytes;
    }

private:
    fs::path m_root;
    std::vector<uint8_t> m_blocks;
    int32_t m_blockBytes = 0;
    bool m_mounted = false;
    bool m_coreStarted = false;
    bool m_ok = false;
    platform::RenderContext m_context;
    CTextureManager m_textures;
    CTextureManager* m_savedTextures = nullptr;
    CTemplateManager m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
    std::vector<TextureHandle> m_bare;
};

void BM_LoadLightmapPak(benchmark::State& state)
{
    PakScene scene;
    if (!scene.Ok())
    {
        state.SkipWithError("no pack, no mount or no GL device");
        return;
    }
    double loadSeconds = 0.0;
    double bareSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(scene.LoadPack());
        const auto loaded = Clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene.UploadBare());
        bareSeconds += std::chrono::duration<double>(Clock::now() - loaded).count();
        state.ResumeTiming();
        loadSeconds += std::chrono::duration<double>(loaded - start).count();
    }
    state.SetBytesProcessed(state.iterations() * scene.DataBytes());
    if (loadSeconds > 0.0)
        state.counters["vs_bare_upload"] = bareSeconds / loadSeconds;
}
BENCHMARK(BM_LoadLightmapPak)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLightmapPakBareUploads(benchmark::State& state)
{
    PakScene scene;
    if (!scene.Ok())
    {
        state.SkipWithError("no pack, no mount or no GL device");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.UploadBare());
    state.SetBytesProcessed(state.iterations() * scene.DataBytes());
}
BENCHMARK(BM_LoadLightmapPakBareUploads)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace lightmappakbench

// Writing a scene's lightmap pack in the editor: BM_GeneratePak rebuilds the pack of 200
// terrain-tile lightmaps (64 x 64 TGA images) as the lightmap commands do, compressing each
// image through its ".texture" file, packing and saving them and loading the pack again.
// Target: at least 0.5x the throughput of compressing the same images alone with the same
// compressor, timed in the same run (counter vs_compress_alone).
namespace generatepakbench
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kImages = 200;
constexpr int32_t kSide = 64;
constexpr const char* kMount = "generatepakbench";

const char* GeneratePakSceneFolder()
{
    return "generatepakbench\\bench.scene";
}

// 200 tile images in a scene's lightmap folder under TMPDIR, a scene whose terrain has the
// tiles, the editor mode and DXT1 lightmap compression; all put back when it goes.
class GeneratePakScene
{
public:
    GeneratePakScene()
    {
        std::string pattern = (fs::temp_directory_path() / "generatepakbench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        m_folder = m_root / "bench.scene" / "Lightmaps";
        fs::create_directories(m_folder);
        if (!gFileSystem.MountDirectory(kMount, m_root.c_str()))
            return;
        m_mounted = true;
        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(GeneratePakSceneFolder);
        m_settings.Lightmap_compression = 1;
        SetTextureSettingsOverride(&m_settings);
        m_savedMode = gEngineMode;
        gEngineMode = ENGINE_LOCAL_EDITOR;
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &m_templates;
        m_savedManager = gObjectManager;
        auto* manager = new CObjectManager();
        manager->CreateRootObject();
        std::vector<Vector> colours(size_t(kSide) * kSide);
        for (int32_t i = 0; i < kImages; ++i)
        {
            SceneTerrain(*manager).CreateTile(i % 64, i / 64);
            for (size_t t = 0; t < colours.size(); ++t)
                colours[t] = Vector(float((t + size_t(i)) % 61) / 60.0f, float(t % 37) / 36.0f,
                                    float((t / 64 + size_t(i)) % 17) / 16.0f, 1.0f);
            CTextureImage image;
            char name[32];
            std::snprintf(name, sizeof(name), "terrain.%02d.%02d.tga", i % 64, i / 64);
            m_images.push_back(std::string(GeneratePakSceneFolder()) + "\\Lightmaps\\" + name);
            if (!image.CreateFromColors(colours.data(), kSide, kSide, 24) ||
                !image.SaveTGA(m_images.back().c_str(), true))
                return;
        }
        m_ok = true;
    }

    ~GeneratePakScene()
    {
        if (m_mounted)
        {
            delete gObjectManager;
            gObjectManager = m_savedManager;
            gTemplateManager = m_savedTemplates;
            gEngineMode = m_savedMode;
            SetTextureSettingsOverride(nullptr);
            CMainFeel::SetSceneFolderQuery(m_savedQuery);
            gFileSystem.UnmountDirectory(kMount);
        }
        std::error_code ignored;
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }

    bool Ok() const { return m_ok; }

    // The compressed files the pack makes beside the images go, so that every round
    // compresses again.
    void DropCompressedFiles()
    {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_folder, ignored))
            if (entry.path().extension() == ".texture" || entry.path().extension() == ".pak")
                fs::remove(entry.path(), ignored);
    }

    // The same images read and compressed in memory by the compressor the pack uses.
    int64_t CompressAlone()
    {
        int64_t bytes = 0;
        for (const std::string& path : m_images)
        {
            CTextureImage image;
            if (!image.LoadTGA(path.c_str(), true))
                continue;
            SetLightmapImageLevel(image, TEXTURE_KIND_LIGHTMAP_TERRAIN);
            if (image.Compress())
                bytes += image.GetDataSize();
        }
        return bytes;
    }

    int64_t PackBytes() const
    {
        std::error_code ignored;
        const auto size = fs::file_size(m_folder / "lightmaps_texture.pak", ignored);
        return ignored ? 0 : int64_t(size);
    }

private:
    fs::path m_root;
    fs::path m_folder;
    std::vector<std::string> m_images;
    bool m_mounted = false;
    bool m_ok = false;
    CTextureSettings m_settings;
    CTemplateManager m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedManager = nullptr;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
    int32_t m_savedMode = ENGINE_LOCAL_EDITOR;
};

void BM_GeneratePak(benchmark::State& state)
{
    GeneratePakScene scene;
    if (!scene.Ok())
    {
        state.SkipWithError("no scene folder or images");
        return;
    }
    double packSeconds = 0.0;
    double aloneSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        scene.DropCompressedFiles();
        state.ResumeTiming();
        const auto start = Clock::now();
        CSceneLightmapBuilder(*gObjectManager).GenerateLightmapsPak(nullptr);
        const auto packed = Clock::now();
        state.PauseTiming();
        benchmark::DoNotOptimize(scene.CompressAlone());
        aloneSeconds += std::chrono::duration<double>(Clock::now() - packed).count();
        state.ResumeTiming();
        packSeconds += std::chrono::duration<double>(packed - start).count();
    }
    if (scene.PackBytes() == 0)
        state.SkipWithError("no pack was written");
    state.SetItemsProcessed(state.iterations() * kImages);
    if (packSeconds > 0.0)
        state.counters["vs_compress_alone"] = aloneSeconds / packSeconds;
}
BENCHMARK(BM_GeneratePak)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace generatepakbench
