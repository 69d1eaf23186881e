// Texture reading costs. BM_LoadTGA reads a 1024 x 1024 32-bit run-length TGA from memory
// (target: at least 0.5x the throughput of BM_LoadTGA_RleBaseline, a plain run-length
// decode loop of the same file with the same blue-red swap). BM_DecodeJPEG
// decodes a 1024 x 1024 colour JPEG through the texture image (target: at least 0.9x the
// throughput of BM_DecodeJPEG_LibjpegBaseline, libjpeg-turbo called directly on the same
// bytes).
#include "render/TextureImage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace texturebench
{

// Builds a TGA and a JPEG picture in memory and times two decoders on each: CTextureImage and a
// minimal loop beside it. The pictures are encoded before the timed loops, so only decoding is
// measured. Fixed seeds give both members of a pair identical input, and both report decoded bytes
// rather than file size, which makes their throughputs directly comparable. Picture sizes, the TGA
// header and the byte counts follow this edge length.
constexpr int kEdge = 1024;

// Pixels in file order with runs of 1 to 16 equal pixels, like painted textures.
std::vector<uint8_t> MakeBenchPixels()
{
    std::vector<uint8_t> pixels(size_t(kEdge) * kEdge * 4);
    // The fixed seed and wrapping 32-bit arithmetic give the same pixels on each run. Bits 16 to
    // 19 choose the run length: 0 there gives one pixel, 15 gives sixteen.
    uint32_t x = 12345;
    size_t i = 0;
    while (i < pixels.size() / 4)
    {
        x = x * 1103515245u + 12345u;
        const size_t run = 1 + ((x >> 16) & 15);
        // Runs ignore row ends, so one may continue into the next row; the second condition cuts
        // the last run at the end of the buffer.
        for (size_t k = 0; k < run && i < pixels.size() / 4; ++k, ++i)
        {
            pixels[i * 4 + 0] = uint8_t(x >> 8);
            pixels[i * 4 + 1] = uint8_t(x >> 13);
            pixels[i * 4 + 2] = uint8_t(x >> 21);
            pixels[i * 4 + 3] = uint8_t(x >> 27);
        }
    }
    return pixels;
}

const std::vector<uint8_t>& BenchPixels()
{
    // Built on the first call and then kept, so both TGA benchmarks encode their file from the
    // same pixels.
    static const std::vector<uint8_t> pixels = MakeBenchPixels();
    return pixels;
}

// The pixels as a run-length TGA, rows encoded one by one.
std::string MakeBenchTga()
{
    const std::vector<uint8_t>& pixels = BenchPixels();
    // The header starts zeroed, so byte 0 announces no ID field and the packets follow these 18
    // bytes directly. Type 10 is run-length true colour; sizes are little-endian, so 1024 is
    // stored as 0x00, 0x04.
    std::string bytes(18, '\0');
    bytes[2] = 10;
    bytes[12] = char(kEdge & 0xFF);
    bytes[13] = char(kEdge >> 8);
    bytes[14] = char(kEdge & 0xFF);
    bytes[15] = char(kEdge >> 8);
    bytes[16] = 32;
    bytes[17] = 8;
    for (int y = 0; y < kEdge; ++y)
    {
        const uint8_t* row = pixels.data() + size_t(y) * kEdge * 4;
        int x = 0;
        while (x < kEdge)
        {
            // Counts the equal pixels from x on, up to 128, the most that a packet's seven length
            // bits can express.
            int run = 1;
            while (x + run < kEdge && run < 128 &&
                   std::equal(row + x * 4, row + x * 4 + 4, row + (x + run) * 4))
                ++run;
            if (run > 1)
            {
                // The high bit marks a run and the low bits hold its length minus one: five equal
                // pixels give 0x84.
                bytes += char(0x80 | (run - 1));
                bytes.append(reinterpret_cast<const char*>(row + x * 4), 4);
                x += run;
                continue;
            }
            // No run starts at x, so this gathers a raw packet and stops before the next equal
            // pair. For A B C C it takes A and B (header 0x01) and leaves both C to a run packet
            // (0x81). The last pixel of a row has no successor to compare with and is taken along.
            int count = 1;
            while (x + count < kEdge && count < 128 &&
                   !(x + count + 1 < kEdge &&
                     std::equal(row + (x + count) * 4, row + (x + count) * 4 + 4, row + (x + count + 1) * 4)))
                ++count;
            bytes += char(count - 1);
            bytes.append(reinterpret_cast<const char*>(row + x * 4), size_t(count) * 4);
            x += count;
        }
    }
    return bytes;
}

void BM_LoadTGA(benchmark::State& state)
{
    const std::string file = MakeBenchTga();
    for (auto _ : state)
    {
        CTextureImage image;
        const bool loaded =
            image.ReadTGA(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "bench.tga", false);
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(image.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 4);
}
BENCHMARK(BM_LoadTGA)->Unit(benchmark::kMillisecond);

// The floor: the same file's packets decoded by a plain loop (header read, run and raw
// packets expanded with the blue-red swap into a fresh pixel buffer), with no checks.
void BM_LoadTGA_RleBaseline(benchmark::State& state)
{
    const std::string file = MakeBenchTga();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    for (auto _ : state)
    {
        const size_t width = size_t(bytes[12] | (bytes[13] << 8));
        const size_t height = size_t(bytes[14] | (bytes[15] << 8));
        const size_t pixels = width * height;
        // This form of new leaves the bytes unset, so no clearing pass is timed. The packets cover
        // exactly width times height pixels, so each byte is written below.
        std::unique_ptr<uint8_t[]> out(new uint8_t[pixels * 4]);
        const uint8_t* in = bytes + 18 + bytes[0];
        size_t at = 0;
        while (at < pixels)
        {
            const uint8_t header = *in++;
            const size_t count = size_t(header & 0x7F) + 1;
            if (header & 0x80)
            {
                for (size_t k = 0; k < count; ++k, ++at)
                {
                    out[at * 4 + 0] = in[2];
                    out[at * 4 + 1] = in[1];
                    out[at * 4 + 2] = in[0];
                    out[at * 4 + 3] = in[3];
                }
                in += 4;
                continue;
            }
            for (size_t k = 0; k < count; ++k, ++at, in += 4)
            {
                out[at * 4 + 0] = in[2];
                out[at * 4 + 1] = in[1];
                out[at * 4 + 2] = in[0];
                out[at * 4 + 3] = in[3];
            }
        }
        benchmark::DoNotOptimize(out.get());
        // Makes the compiler treat the pixel buffer as read, so it cannot drop the stores into it.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 4);
}
BENCHMARK(BM_LoadTGA_RleBaseline)->Unit(benchmark::kMillisecond);

// A photograph-like colour picture: smooth gradients with some noise.
std::vector<uint8_t> MakeBenchJpeg()
{
    std::vector<uint8_t> rgb(size_t(kEdge) * kEdge * 3);
    uint32_t x = 99;
    for (size_t i = 0; i < size_t(kEdge) * kEdge; ++i)
    {
        x = x * 1103515245u + 12345u;
        const int px = int(i % kEdge);
        const int py = int(i / kEdge);
        rgb[i * 3 + 0] = uint8_t(px / 4 + ((x >> 16) & 7));
        rgb[i * 3 + 1] = uint8_t(py / 4 + ((x >> 20) & 7));
        rgb[i * 3 + 2] = uint8_t((px + py) / 8);
    }
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    // Must be set before jpeg_create_compress, which clears the rest of the struct but keeps this
    // pointer.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = kEdge;
    encoder.image_height = kEdge;
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 85, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height)
    {
        JSAMPROW row = rgb.data() + size_t(encoder.next_scanline) * kEdge * 3;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    // The buffer pointer and size are final only after jpeg_finish_compress. Destroying the
    // encoder does not release the buffer, hence the copy and the separate free.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&encoder);
    std::free(out);
    return bytes;
}

void BM_DecodeJPEG(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = MakeBenchJpeg();
    for (auto _ : state)
    {
        CTextureImage image;
        const bool decoded = image.DecodeJPEG(jpeg.data(), jpeg.size(), false);
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(image.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 3);
}
BENCHMARK(BM_DecodeJPEG)->Unit(benchmark::kMillisecond);

void BM_DecodeJPEG_LibjpegBaseline(benchmark::State& state)
{
    const std::vector<uint8_t> jpeg = MakeBenchJpeg();
    for (auto _ : state)
    {
        jpeg_decompress_struct decoder;
        jpeg_error_mgr errors;
        decoder.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decoder);
        jpeg_mem_src(&decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&decoder, TRUE);
        // jpeg_read_header fills in a default output colour space, so this choice has to come
        // after it, and before jpeg_start_decompress, which settles the output size used below.
        decoder.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decoder);
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(decoder.output_width) * decoder.output_height * 3]);
        while (decoder.output_scanline < decoder.output_height)
        {
            JSAMPROW row = out.get() + size_t(decoder.output_scanline) * decoder.output_width * 3;
            jpeg_read_scanlines(&decoder, &row, 1);
        }
        jpeg_finish_decompress(&decoder);
        jpeg_destroy_decompress(&decoder);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kEdge * kEdge * 3);
}
BENCHMARK(BM_DecodeJPEG_LibjpegBaseline)->Unit(benchmark::kMillisecond);

} // namespace texturebench
