// Loading a scene's lightmap pack in game mode: BM_LoadLightmapPak reads a pack of 1,000
// terrain-tile lightmaps (256 x 192 DXT5 with their mip chains, 64 MB in all) and uploads
// each block straight from the file into its tile's lightmap on headless Mesa (llvmpipe).
// Target: at least 0.5x the throughput of uploading the same blocks from memory with bare
// compressed-texture uploads, timed in the same run (counter vs_bare_upload; the baseline
// alone is BM_LoadLightmapPakBareUploads).
#include "core/EngineMode.h"
#include "files/FileSystem.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "world/LightmapsPak.h"
#include "world/TerrainTile.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
            manager->terrain.CreateTile(i % 64, i / 64);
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
