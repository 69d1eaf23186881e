// What the effect-drawing benchmarks stand on: a folder under the temporary directory with
// square 32-bit pictures (and the system dummy) mounted as "textures", a texture manager of
// its own with the system textures, and the effects pool sized for a frame with a sink that
// discards what it is shown. All undone at the end, in reverse.
#pragma once

#include "files/FileSystem.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace effectspoolscene
{
class DiscardingSink : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override { benchmark::DoNotOptimize(object.vertexCount); }
};

class EffectsPoolScene
{
public:
    // Texel (x, y) as blue, green, red, alpha.
    using Texel = std::string (*)(int x, int y);

    // Pictures of `side` by `side` texels at their paths below the folder; the system dummy
    // is 4 by 4 of the same texels.
    struct Pictures
    {
        std::vector<std::string> paths;
        int side = 4;
        Texel texel = nullptr;
    };
    // What the effects pool holds in one frame.
    struct PoolSize
    {
        int32_t vertices = 0;
        int32_t objects = 0;
    };

    // One picture as Sfx/<picture>; the pool holds `objects` objects of 8 vertices a frame.
    EffectsPoolScene(const char* folder, const char* picture, int side, Texel texel, int32_t objects)
        : EffectsPoolScene(folder, Pictures{{std::string("Sfx/") + picture}, side, texel},
                           PoolSize{objects * 8, objects})
    {
    }

    EffectsPoolScene(const char* folder, const Pictures& pictures, PoolSize pool)
    {
        m_root =
            std::filesystem::temp_directory_path() / (std::string(folder) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root / "system");
        WriteTga(m_root / "system" / "dummy.tga", 4, pictures.texel);
        for (const std::string& path : pictures.paths)
        {
            std::filesystem::create_directories((m_root / path).parent_path());
            WriteTga(m_root / path, pictures.side, pictures.texel);
        }
        gFileSystem.MountDirectory("textures", m_root.string().c_str());
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        gMeshDataPool.Configure(pool.vertices, pool.objects);
        gMeshDataPool.SetSink(&m_sink);
    }
    ~EffectsPoolScene()
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        m_textures->Shutdown();
        m_textures.reset();
        gTextureManager = m_savedTextures;
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    EffectsPoolScene(const EffectsPoolScene&) = delete;
    EffectsPoolScene& operator=(const EffectsPoolScene&) = delete;

    static void NewFrame()
    {
        ClearRenderQueue();
        gMeshDataPool.ResetFrame();
    }

private:
    static void WriteTga(const std::filesystem::path& path, int side, Texel texel)
    {
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = char(side & 0xff);
        bytes[13] = char(side >> 8);
        bytes[14] = char(side & 0xff);
        bytes[15] = char(side >> 8);
        bytes[16] = 32;
        bytes[17] = 8;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                bytes += texel(x, y);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::filesystem::path m_root;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    DiscardingSink m_sink;
};
} // namespace effectspoolscene
