// Writes the seed corpora of the fuzz targets.
#include "fuzz/SeedWriter.h"

#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/Feel.h"
#include "files/FeelManager.h"
#include "files/StreamFiles.h"
#include "files/FileSystem.h"
#include "files/ZapDrive.h"
#include "fuzz/FuzzSupport.h"
#include "render/TextureImage.h"

#include <jpeglib.h>

#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

namespace fuzz
{
void SeedSet::AddWithTruncations(const std::string& name, const Bytes& bytes)
{
    Add(name, bytes);
    if (bytes.size() > 1)
    {
        Add(name + ".half", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
        Add(name + ".cut", Bytes(bytes.begin(), bytes.end() - 1));
    }
}

Bytes ReadWholeFile(const std::string& path)
{
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    uint8_t block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) != 0)
        bytes.insert(bytes.end(), block, block + n);
    std::fclose(file);
    return bytes;
}

namespace
{
// A ZIP archive written with the library the engine packs its archives with.
Bytes MakeZip(const std::vector<std::pair<std::string, std::string>>& members, int level)
{
    const std::string path = TempDir() + "/seed.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, text] : members)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED, level);
        zipWriteInFileInZip(zip, text.data(), static_cast<unsigned>(text.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    Bytes bytes = ReadWholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

void ZipSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("stored.zip", MakeZip({{"a.txt", "alpha"}, {"dir/b.txt", "bravo bravo"}}, 0));
    seeds.AddWithTruncations("deflated.zip", MakeZip({{"scripts/global.lua", std::string(300, 'x')}, {"empty.txt", ""}}, 9));
}

// A chunk file written by the chunk writer, behind the reading program the chunk target runs
// (pairs of operation and tag index; the same order the file was written in).
void ChunkSeeds(SeedSet& seeds)
{
    std::vector<uint8_t> file;
    ChunkSaver saver;
    saver.OpenMemory(ChunkSaver::MODE_WRITE, file);
    saver.BeginChunk("ROOT");
    char name[32] = "hill";
    saver.SerializeString("name", name);
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ChunkFloatArray array{values, 8};
    saver.SerializeFloatArray("vals", array);
    saver.BeginChunk("list");
    saver.BeginChunk("elem");
    uint8_t raw[2] = {7, 9};
    saver.Process(ChunkSaver::OP_WHOLE, "data", 2, raw);
    saver.EndChunk("elem");
    saver.EndChunk("list");
    CBaseObject* none = nullptr;
    saver.SerializeObjectRef("objs", &none);
    char text[] = "some text";
    char* heap = text;
    saver.Process(ChunkSaver::OP_WHOLE, "text", static_cast<int32_t>(sizeof text), heap);
    char16_t wide[] = u"wide";
    saver.SerializeWideStringBuffer("wide", wide);
    saver.EndChunk("ROOT");
    saver.Close();
    const Bytes program = {0, 0, 3, 1, 7, 5, 0, 3, 0, 4, 11, 2, 1, 0, 1, 0, 8, 6, 4, 8, 5, 9, 1, 0};
    Bytes seed;
    seed.push_back(static_cast<uint8_t>(program.size() / 2));
    seed.insert(seed.end(), program.begin(), program.end());
    seed.insert(seed.end(), file.begin(), file.end());
    seeds.AddWithTruncations("nested.chunks", seed);
}

// A small picture with a gradient, so run-length rows and compression see varied pixels.
bool MakePicture(CTextureImage& image, int32_t width, int32_t height, int32_t bits)
{
    if (!image.Create(width, height, bits, true))
        return false;
    uint8_t* pixels = image.GetData();
    const int32_t bytes = width * height * bits / 8;
    for (int32_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>((i * 7) / 3);
    return true;
}

void TgaSeeds(SeedSet& seeds)
{
    const struct
    {
        const char* name;
        int32_t bits;
        bool runLength;
    } kinds[] = {{"grey8.tga", 8, false}, {"rgb24.tga", 24, false}, {"rgba32.tga", 32, false},
                 {"rle24.tga", 24, true}, {"rle32.tga", 32, true}};
    for (const auto& kind : kinds)
    {
        CTextureImage image;
        const std::string path = TempDir() + "/seed.tga";
        if (MakePicture(image, 6, 5, kind.bits) && image.SaveTGA(path.c_str(), kind.runLength))
            seeds.AddWithTruncations(kind.name, ReadWholeFile(path));
        std::remove(path.c_str());
    }
}

void CompressedTextureSeeds(SeedSet& seeds)
{
    for (int32_t bits : {24, 32})
    {
        for (bool compress : {false, true})
        {
            CTextureImage image;
            const std::string path = TempDir() + "/seed.texture";
            if (!MakePicture(image, 8, 8, bits) || (compress && !image.Compress()) ||
                !image.SaveTextureFile(path.c_str()))
                continue;
            seeds.AddWithTruncations(std::string(compress ? "dxt" : "raw") + std::to_string(bits) + ".texture",
                                     ReadWholeFile(path));
            std::remove(path.c_str());
        }
    }
}

// JPEG pictures encoded with the library the engine decodes them with.
Bytes EncodeJpeg(int components, bool progressive)
{
    const int width = 9;
    const int height = 7;
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * components));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13);
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = components;
    encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&encoder);
    if (progressive)
        jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height)
    {
        JSAMPROW row = &pixels[static_cast<size_t>(encoder.next_scanline) * width * components];
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    Bytes bytes(out, out + size);
    free(out);
    return bytes;
}

void JpegSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("grey.jpg", EncodeJpeg(1, false));
    seeds.AddWithTruncations("rgb.jpg", EncodeJpeg(3, false));
    seeds.AddWithTruncations("progressive.jpg", EncodeJpeg(3, true));
}

// A ZAP archive written by the engine's archive writer from files of a mounted folder.
Bytes MakeZap(const std::vector<std::tuple<std::string, std::string, bool>>& members)
{
    // A folder of its own: the temporary folder itself may already be mounted, and mounts
    // must not overlap.
    std::string pattern = std::filesystem::path(TempDir()).parent_path().string() + "/zapsource.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const std::filesystem::path source = pattern;
    gFileSystem.MountDirectory("zapseed", source.c_str());
    const std::string archive = TempDir() + "/seed.zap";
    CUsedFileSet set(CIString(archive.c_str()), CIString("zapseed"), false);
    for (const auto& [key, text, compress] : members)
    {
        std::string relative = key;
        for (char& c : relative)
            c = c == '\\' ? '/' : c;
        const std::filesystem::path file = source / relative;
        std::filesystem::create_directories(file.parent_path());
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out != nullptr)
        {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fclose(out);
        }
        UsedFile used;
        used.key = CIString(key.c_str());
        used.compress = compress ? 1 : 0;
        set.files[used.key] = used;
    }
    Bytes bytes;
    if (WriteZapArchive(set))
        bytes = ReadWholeFile(archive);
    gFileSystem.UnmountDirectory("zapseed");
    std::filesystem::remove_all(source);
    std::remove(archive.c_str());
    return bytes;
}

void ZapSeeds(SeedSet& seeds)
{
    seeds.AddWithTruncations("mixed.zap", MakeZap({{"Feel\\a.feel", std::string(200, 'a'), true},
                                                   {"b.txt", "bravo", false},
                                                   {"x\\y\\z.dat", "deep", true},
                                                   {"empty.txt", "", false}}));
}

// The registry's groups as the settings writer stores them.
void SettingsSeeds(SeedSet& seeds)
{
    InitSettings();
    if (gEngineGlobals.FeelManager->SaveSettings("seed", FEEL_SCOPE_USER))
        seeds.AddWithTruncations("user.feel", ReadWholeFile(TempDir() + "/seed.feel"));
    std::remove((TempDir() + "/seed.feel").c_str());
}

// Text tables have no writer: UTF-16 little-endian lines, with and without a byte-order mark,
// CR LF and LF endings.
void GameStringSeeds(SeedSet& seeds)
{
    auto utf16 = [](const std::u16string& text, bool mark)
    {
        Bytes bytes;
        if (mark)
            bytes = {0xFF, 0xFE};
        for (char16_t c : text)
        {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return bytes;
    };
    seeds.AddWithTruncations("crlf.gamestr", utf16(u"TITLE\r\nSkoki narciarskie\r\nPRESS_ENTER\r\nEnter: jump, Esc: quit\r\n", true));
    seeds.AddWithTruncations("lf.gamestr", utf16(u"K1\nv\u00f6lu\u00e9\nK2\n\nK3\n\u4e2d\u6587", false));
}

// A stream file packed by the engine's packer from a text with repeats and noise.
void StreamFileSeeds(SeedSet& seeds)
{
    const std::string source = TempDir() + "/seed.txt";
    const std::string packed = TempDir() + "/seed.cz";
    for (size_t length : {size_t(0), size_t(40), size_t(5000)})
    {
        FILE* out = std::fopen(source.c_str(), "wb");
        if (out == nullptr)
            continue;
        for (size_t i = 0; i < length; ++i)
            std::fputc(i % 7 == 0 ? static_cast<int>((i * 31) & 0xFF) : 'a' + static_cast<int>(i % 5), out);
        std::fclose(out);
        if (CompressToStreamFile(source.c_str(), packed.c_str()) == 0)
            seeds.AddWithTruncations("packed" + std::to_string(length) + ".cz", ReadWholeFile(packed));
    }
    std::remove(source.c_str());
    std::remove(packed.c_str());
}

const std::map<std::string, std::function<void(SeedSet&)>>& Writers()
{
    static const std::map<std::string, std::function<void(SeedSet&)>> writers = {
        {"chunk_file", ChunkSeeds},
        {"compressed_texture", CompressedTextureSeeds},
        {"game_strings", GameStringSeeds},
        {"jpeg_image", JpegSeeds},
        {"settings_file", SettingsSeeds},
        {"stream_file", StreamFileSeeds},
        {"tga_image", TgaSeeds},
        {"zap_archive", ZapSeeds},
        {"zip_archive", ZipSeeds},
    };
    return writers;
}
} // namespace
} // namespace fuzz

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    fuzz::InitEngine();
    int written = 0;
    for (const auto& [target, writer] : fuzz::Writers())
    {
        fuzz::SeedSet seeds;
        writer(seeds);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds.files)
        {
            FILE* file = std::fopen((folder / name).c_str(), "wb");
            if (file == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()))
            {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (folder / name).c_str());
                return 1;
            }
            std::fclose(file);
            ++written;
        }
    }
    std::printf("fuzz_seeds: %d seeds written\n", written);
    return 0;
}
