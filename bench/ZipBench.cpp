// ZIP drive costs: reading a 16 MiB deflated member through the input handle in 64 KiB
// blocks (target: at least 0.8x the speed of zlib's own inflate of the same bytes, timed
// in the same run), and mounting an archive of 10,000 entries in 500 folders (target:
// under 50 ms).
#include "files/FileSystem.h"
#include "files/InputFile.h"

#include <benchmark/benchmark.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr size_t kMemberBytes = 16u << 20;
constexpr size_t kBlockBytes = 64u << 10;

std::string MakeZipBenchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "zipbench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Text-like bytes: words from a small vocabulary, so deflate does real work both ways.
std::string MakeMemberBytes()
{
    static const char* const words[] = {"hill ", "jump ", "wind ",  "snow ", "track ",  "skier ", "0.125 ",
                                        "-3.5 ", "tree ", "light ", "\r\n",  "camera ", "47 ",    "flag "};
    std::string bytes;
    bytes.reserve(kMemberBytes + 16);
    uint32_t x = 7;
    while (bytes.size() < kMemberBytes)
    {
        x = x * 1103515245u + 12345u;
        bytes += words[(x >> 16) % (sizeof(words) / sizeof(words[0]))];
    }
    bytes.resize(kMemberBytes);
    return bytes;
}

bool WriteZipBenchArchive(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& files, bool deflate)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, data] : files)
    {
        zip_fileinfo info = {};
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         deflate ? Z_DEFLATED : 0, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The member's raw deflate bytes, as they lie in the archive.
std::string ReadRawMember(const std::string& archive, const char* name)
{
    std::string raw;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return raw;
    int method = 0;
    int level = 0;
    if (unzLocateFile(zip, name, 0) == UNZ_OK && unzOpenCurrentFile2(zip, &method, &level, 1) == UNZ_OK)
    {
        std::vector<char> buffer(kBlockBytes);
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
            raw.append(buffer.data(), static_cast<size_t>(got));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return raw;
}

// zlib alone doing the same work as a read through the drive: the compressed bytes copied
// in 64 KiB chunks out of the archive's bytes (as a read from the file copies them), inflated
// into a 64 KiB buffer, the CRC-32 of what came out kept, and each block copied to the
// caller's block. Returns the bytes inflated, 0 when the stream or its checksum is wrong.
size_t InflateRaw(const std::string& raw, uint32_t expectedCrc, std::vector<unsigned char>& block)
{
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return 0;
    std::vector<unsigned char> input(kBlockBytes);
    std::vector<unsigned char> output(kBlockBytes);
    size_t consumed = 0;
    size_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    int result = Z_OK;
    while (result == Z_OK)
    {
        if (stream.avail_in == 0 && consumed < raw.size())
        {
            const size_t chunk = std::min(input.size(), raw.size() - consumed);
            std::memcpy(input.data(), raw.data() + consumed, chunk);
            consumed += chunk;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(chunk);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t got = output.size() - stream.avail_out;
        crc = crc32(crc, output.data(), static_cast<uInt>(got));
        std::memcpy(block.data(), output.data(), got);
        total += got;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && crc == expectedCrc ? total : 0;
}

void BM_ZipDeflatedRead(benchmark::State& state)
{
    const std::string folder = MakeZipBenchFolder();
    const std::string archive = folder + "/member.zip";
    if (folder.empty() || !WriteZipBenchArchive(archive, {{"big.txt", MakeMemberBytes()}}, true))
    {
        state.SkipWithError("cannot write the archive");
        return;
    }
    const std::string raw = ReadRawMember(archive, "big.txt");
    if (raw.empty() || !gFileSystem.MountArchive("zipbench_read", archive.c_str()))
    {
        state.SkipWithError("cannot mount the archive");
        fs::remove_all(folder);
        return;
    }
    std::vector<unsigned char> block(kBlockBytes);
    const std::string member = MakeMemberBytes();
    const uint32_t expectedCrc =
        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(member.data()),
                                    static_cast<uInt>(member.size())));
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double zlibOnly = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        CInputFile file("big", true, "txt", "zipbench_read");
        size_t total = 0;
        while (total < kMemberBytes && file.Read(block.data(), static_cast<uint32_t>(block.size())))
            total += block.size();
        const auto middle = Clock::now();
        const size_t inflated = InflateRaw(raw, expectedCrc, block);
        const auto end = Clock::now();
        if (total != kMemberBytes || inflated != kMemberBytes)
        {
            state.SkipWithError("the member did not read back whole");
            break;
        }
        ours += std::chrono::duration<double>(middle - start).count();
        zlibOnly += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    gFileSystem.UnmountArchive("zipbench_read");
    fs::remove_all(folder);
    const double megabytes =
        static_cast<double>(kMemberBytes) * static_cast<double>(state.iterations()) / 1e6;
    if (ours > 0 && zlibOnly > 0)
    {
        state.counters["ours_MBps"] = megabytes / ours;
        state.counters["zlib_MBps"] = megabytes / zlibOnly;
        // Target: at least 0.8.
        state.counters["ratio"] = zlibOnly / ours;
    }
    state.SetBytesProcessed(static_cast<int64_t>(kMemberBytes) * state.iterations());
}
BENCHMARK(BM_ZipDeflatedRead)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ZipMount(benchmark::State& state)
{
    const std::string folder = MakeZipBenchFolder();
    const std::string archive = folder + "/many.zip";
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(10000);
    for (int f = 0; f < 500; ++f)
    {
        for (int i = 0; i < 20; ++i)
            files.emplace_back("folder" + std::to_string(f) + "/file" + std::to_string(i) + ".txt", "x");
    }
    if (folder.empty() || !WriteZipBenchArchive(archive, files, false))
    {
        state.SkipWithError("cannot write the archive");
        return;
    }
    for (auto _ : state)
    {
        const bool mounted = gFileSystem.MountArchive("zipbench_mount", archive.c_str());
        // The mount alone is timed: taking it down again is not.
        state.PauseTiming();
        gFileSystem.UnmountArchive("zipbench_mount");
        state.ResumeTiming();
        if (!mounted)
        {
            state.SkipWithError("cannot mount the archive");
            break;
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ZipMount)->Unit(benchmark::kMillisecond);

} // namespace
