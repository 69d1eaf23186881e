// Dressing a jumper: BM_ShowJumperTexture decodes a 1024 x 1024 skin (colour, mask and
// alpha) and composes the suit on headless Mesa, a different skin each call so every call
// decodes (target: the whole call under 100 ms, and the skin decode at least 0.8x the rate
// of libjpeg-turbo decoding the same three files alone, counter vs_libjpeg). thread_cpu_ms
// is the processor time of the composing thread, beside the wall time.
#include "BenchSupport.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "ski/SkiTexture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace texturebench
{
// The 1024 x 1024 colour JPEG of the texture benchmarks.
std::vector<uint8_t> MakeBenchJpeg();
} // namespace texturebench

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An output stream does not create missing folders, so the parent path is made first; a folder
// that already exists is accepted, which lets several files go into the same one.
void WriteBytes(const fs::path& path, const void* data, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

// A 4 x 4 24-bit TGA: the layer files only need to exist.
std::string SmallTga()
{
    // The 18-byte header starts zeroed, so only the fields that differ are set: type 2
    // (uncompressed true colour), the low bytes of width and height, and 24 bits a pixel. With 4 *
    // 4 * 3 = 48 bytes of grey pixels the file is 66 bytes long.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 24;
    bytes += std::string(4 * 4 * 3, char(0x80));
    return bytes;
}

// libjpeg-turbo alone: the JPEG decoded into packed pixels of its own components.
void DecodeWithLibjpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& out)
{
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    // The error handler must be in place before the decoder is created, because creation itself
    // can report errors. The standard handler exits the process on a fatal error, so the input has
    // to be a valid JPEG.
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    // The output size and component count are settled once decompression has started; 1024 pixels
    // of three components give a pitch of 3072 bytes.
    const size_t pitch = size_t(decoder.output_width) * decoder.output_components;
    out.resize(pitch * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height)
    {
        // The library advances output_scanline as it delivers rows, so the target row is worked
        // out afresh from it each time.
        JSAMPROW row = out.data() + size_t(decoder.output_scanline) * pitch;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    // Finishing is an error while scanlines remain unread, so the loop above must reach the last
    // one.
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
}

// Installed as the device-reset sleep function, so that a wait requested through it returns at
// once.
void NoSleep(uint32_t) {}

void BM_ShowJumperTexture(benchmark::State& state)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string; the result is
    // the folder's real name.
    std::string pattern = (fs::temp_directory_path() / "skitexturebench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
    {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const fs::path root = pattern;
    const std::vector<uint8_t> jpeg = texturebench::MakeBenchJpeg();
    // Both skins hold the same bytes in all their files, so alternating between them changes the
    // names but not the amount of decoding.
    for (const char* name : {"a", "a_mask", "a_alfa", "b", "b_mask", "b_alfa"})
        WriteBytes(root / "skins" / (std::string(name) + ".jpg"), jpeg.data(), jpeg.size());
    const std::string small = SmallTga();
    for (const char* name : {"system/dummy.tga", "system/ShadowGradient_NoCompressionClamp.tga",
                             "system/ShadowMask_NoCompressionClamp.tga", "system/ShadowCircle_Clamp.tga",
                             "system/fonts.tga", "Jumper/Body/Body1.tga", "Jumper/Body/Body1_Mask.tga",
                             "Jumper/TShirt/Koszulka2.tga", "Jumper/Numerki512.tga", "suit.tga"})
        WriteBytes(root / "textures" / name, small.data(), small.size());
    gFileSystem.MountDirectory("skins", (root / "skins").c_str());
    gFileSystem.MountDirectory("textures", (root / "textures").c_str());

    CGameFeel gameFeel;
    gEngineGlobals.GameFeel = &gameFeel;
    SetDeviceResetSleepFunction(&NoSleep);
    platform::RenderContext context;
    CTextureManager textures;
    CTextureManager* savedTextures = gTextureManager;
    // The engine core is started only if the context was created, and 0 is its success value.
    bool ready = context.CreateHeadless(32, 32) &&
                 InitEngineCoreWithDevice(platform::CreateGlRenderDevice(context)) == 0;
    if (ready)
    {
        gTextureManager = &textures;
        textures.RegisterSystemTextures();
        const int32_t suit = textures.RegisterTexture("suit.tga", TEXTURE_KIND_OBJECT);
        textures.LoadTextureIndex(suit, TEXTURE_LOAD_NORMAL);
        textures.GetTexture(suit)->Bind(true);
        auto skins = std::make_unique<SkiTexture>();
        // The returned indices are checked because the loop passes 0 and 1 as skin numbers. Skin 0
        // is shown here, untimed.
        ready = skins->AddTextureToBuffer("a", "skins") == 0 &&
                skins->AddTextureToBuffer("b", "skins") == 1 &&
                skins->ShowEquip(SkiTexture::EQUIP_BODY, suit, 0, 30.0f, 1, 27);
        if (!ready)
            state.SkipWithError("the skin could not be shown");
        std::vector<uint32_t> pixel;
        std::vector<uint8_t> plain;
        double decodeSeconds = 0;
        double libjpegSeconds = 0;
        double composeCpuSeconds = 0;
        int32_t skin = 0;
        for (auto _ : state)
        {
            if (!ready)
                break;
            // The first timed pass takes skin 1, the next skin 0, so no pass repeats the skin
            // shown just before it.
            skin = 1 - skin;
            const double cpuStart = benchsupport::ThreadCpuSeconds();
            benchmark::DoNotOptimize(
                skins->ShowEquip(SkiTexture::EQUIP_BODY, suit, skin, 30.0f, 1 - skin, 27));
            // The device has finished the drawing once a pixel can be read.
            context.ReadPixels(0, 0, 1, 1, pixel);
            composeCpuSeconds += benchsupport::ThreadCpuSeconds() - cpuStart;
            // The decode comparison runs with the benchmark clock stopped and keeps its own time,
            // so it does not add to the reported time of the call.
            state.PauseTiming();
            const auto start = Clock::now();
            CTextureImage colour;
            CTextureImage mask;
            benchmark::DoNotOptimize(skins->DecodeSkin(skin, skin, colour, &mask));
            const auto middle = Clock::now();
            // Three decodes of the one JPEG stand for the colour, mask and alpha files, which are
            // identical.
            for (int i = 0; i < 3; ++i)
                DecodeWithLibjpeg(jpeg, plain);
            benchmark::DoNotOptimize(plain.data());
            const auto end = Clock::now();
            decodeSeconds += std::chrono::duration<double>(middle - start).count();
            libjpegSeconds += std::chrono::duration<double>(end - middle).count();
            state.ResumeTiming();
        }
        // The skins go while the texture manager and the device still exist.
        skins.reset();
        // Guards the divisions when no pass ran. Both sums cover the same passes, so their ratio
        // needs no count: 24 ms for libjpeg against 30 ms for the skin decode gives 0.8.
        if (state.iterations() > 0 && decodeSeconds > 0)
        {
            state.counters["decode_ms"] = decodeSeconds / double(state.iterations()) * 1e3;
            state.counters["thread_cpu_ms"] = composeCpuSeconds / double(state.iterations()) * 1e3;
            // Target: at least 0.8.
            state.counters["vs_libjpeg"] = libjpegSeconds / decodeSeconds;
        }
        // The global stops pointing at the local manager before that is shut down, and the engine
        // core closes last.
        gTextureManager = savedTextures;
        textures.Shutdown();
        CloseEngineCore();
    }
    else
    {
        state.SkipWithError("no headless device");
    }
    // Reached with or without a device: the globals must not keep pointing at locals of this
    // function, and the folders are unmounted before they are deleted.
    SetDeviceResetSleepFunction(nullptr);
    gEngineGlobals.GameFeel = nullptr;
    gFileSystem.UnmountDirectory("skins");
    gFileSystem.UnmountDirectory("textures");
    fs::remove_all(root);
}
// Wall time, not the thread's processor time, decides how many passes make up the two seconds, so
// waiting for work done on other threads counts.
BENCHMARK(BM_ShowJumperTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
} // namespace
