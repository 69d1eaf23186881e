// The file formats of texture images: TGA, raw, JPEG and the engine's ".texture" files.
// Every reader takes the whole file into memory first and checks each size the file
// announces against the bytes that are really there before allocating anything.
#include "render/TextureImage.h"

#include "core/Console.h"
#include "core/EngineStartup.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "platform/ImageFiles.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace textureimagefiles
{

constexpr size_t kTgaHeaderSize = 18;
// SaveTGA writes types 2, 3 and 10 only; type 1 is accepted by ReadTGA but not produced here.
constexpr int32_t kTgaTypeColourMapped = 1;
constexpr int32_t kTgaTypeTrueColour = 2;
constexpr int32_t kTgaTypeGrey = 3;
constexpr int32_t kTgaTypeRunLength = 10;
// Descriptor bit of a picture stored top row first.
constexpr uint8_t kTgaTopFirst = 0x20;
// Most pixels one run-length packet gives.
constexpr int32_t kTgaMaxPacket = 128;
// LoadRaw takes the width from byte 0 and the height from byte 4; the pixels start right after
// these 12 bytes.
constexpr size_t kRawHeaderSize = 12;

// The attribute lets the compiler check the arguments from the third on against the format string.
// It sits on a separate declaration because GCC does not accept it there on a definition.
void ImageLog(int32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ImageLog(int32_t colour, const char* format, ...)
{
    // Without a console the message is dropped; callers still report the failure through their
    // return value.
    if (gConsole == nullptr)
        return;
    va_list args;
    va_start(args, format);
    gConsole->vprint(colour, format, args);
    va_end(args);
}

// Assembles the value byte by byte, so it works at any alignment and on any byte order: bytes 0x00
// 0x01 give 256. The result lies between 0 and 65535 and cannot be negative.
int32_t ReadLe16(const uint8_t* bytes)
{
    return int32_t(bytes[0]) | (int32_t(bytes[1]) << 8);
}

int32_t ReadLe32(const uint8_t* bytes)
{
    // The bytes are joined as unsigned because shifting a byte of 0x80 or more up by 24 would not
    // fit a signed int. The result can still be negative, so callers have to range-check it.
    return int32_t(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                   (uint32_t(bytes[3]) << 24));
}

void WriteLe16(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

void WriteLe32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (path == nullptr || path[0] == '\0')
        return false;
    CInputFile file;
    if (!file.Open(path, true))
        return false;
    const int32_t size = file.GetSize();
    // An empty file counts as a successful read and leaves the vector empty; it is the size checks
    // of the readers that turn it down.
    if (size < 0)
        return false;
    bytes.resize(size_t(size));
    return size == 0 || file.Read(bytes.data(), uint32_t(size));
}

// Takes 64-bit values so that unsigned 32-bit sizes from a JPEG header arrive unchanged. The limit
// also keeps later products small: 16384 x 16384 x 4 bytes is exactly 2^30, the value of
// kMaxDataBytes.
bool DimensionsAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= CTextureImage::kMaxDimension &&
           height <= CTextureImage::kMaxDimension;
}

// Returns null for a size out of range as well as for exhausted memory, so callers need a single
// test. The block is not cleared: whoever asks for it has to fill every byte before handing it on.
std::unique_ptr<uint8_t[]> AllocatePixels(int64_t bytes)
{
    if (bytes <= 0 || bytes > CTextureImage::kMaxDataBytes)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_t(bytes)]);
}

// Pixels of N bytes from file order (blue-green-red(-alpha)) into memory order
// (red-green-blue(-alpha)).
template <int N> inline void SwizzlePixels(uint8_t* out, const uint8_t* in, int32_t count)
{
    // The two buffers must not overlap. In place, out[0] would overwrite the byte that out[2]
    // still has to read.
    for (int32_t i = 0; i < count; ++i, out += N, in += N)
    {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if constexpr (N == 4)
            out[3] = in[3];
    }
}

// One memory-order pixel of N bytes, count times.
template <int N> inline void RepeatPixel(uint8_t* out, const uint8_t* pixel, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, out += N)
        std::memcpy(out, pixel, N);
}

// Run-length pixel data of N-byte pixels into rows of memory. Packets may run on from one
// row into the next, as many writers produce them; one that runs past the last row is cut
// there. False when the data ends before the picture does.
template <int N>
bool DecodeTgaRunLength(const uint8_t* cursor, const uint8_t* end, int32_t width, int32_t height,
                        uint8_t* pixels, bool topFirst)
{
    const size_t rowBytes = size_t(width) * N;
    // Memory starts with the bottom row, so with height 4 the first stored row of a top-first file
    // goes to memory row 3, and that of a bottom-first file to row 0.
    auto rowInMemory = [&](int32_t storedRow)
    { return pixels + size_t(topFirst ? height - 1 - storedRow : storedRow) * rowBytes; };
    int32_t row = 0;
    int32_t x = 0;
    uint8_t* out = rowInMemory(0);
    while (row < height)
    {
        if (cursor >= end)
            return false;
        const uint8_t packet = *cursor++;
        // The low seven bits hold the count less one and the top bit marks a run: 0x82 is a run of
        // 3 pixels, 0x02 is 3 separate pixels.
        int32_t count = (packet & 0x7f) + 1;
        const bool run = (packet & 0x80) != 0;
        // A run is followed by one pixel, a raw packet by count pixels. Checking the whole packet
        // here is what allows the loop below to advance the cursor without further tests.
        if (size_t(end - cursor) < size_t(run ? 1 : count) * N)
            return false;
        uint8_t repeated[N];
        if (run)
        {
            // The run's pixel is swizzled once and then only copied, since the same run may be
            // spread over several rows.
            SwizzlePixels<N>(repeated, cursor, 1);
            cursor += N;
        }
        // The packet's pixels, a row piece at a time.
        while (count > 0 && row < height)
        {
            // Cuts the packet at the end of the row. With width 5 and x at 3, a packet of 4 pixels
            // puts 2 in this row and the other 2 at the start of the next.
            const int32_t piece = std::min(count, width - x);
            uint8_t* target = out + size_t(x) * N;
            if (run)
                RepeatPixel<N>(target, repeated, piece);
            else
            {
                SwizzlePixels<N>(target, cursor, piece);
                cursor += size_t(piece) * N;
            }
            count -= piece;
            x += piece;
            if (x == width)
            {
                x = 0;
                // The row address is worked out only while the row exists; after the last one it
                // would lie outside the picture.
                if (++row < height)
                    out = rowInMemory(row);
            }
        }
    }
    return true;
}

// One memory pixel in file order (1- and 2-byte pixels as held).
inline void FilePixel(uint8_t* out, const uint8_t* in, int32_t bytesPerPixel)
{
    // Pixels of one or two bytes have no separate red and blue bytes to exchange, so they are
    // copied unchanged.
    if (bytesPerPixel < 3)
    {
        std::memcpy(out, in, size_t(bytesPerPixel));
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytesPerPixel == 4)
        out[3] = in[3];
}

// Run-length encodes one row of file-order pixels: runs of equal pixels as run packets,
// everything else as raw packets, at most 128 pixels a packet.
void EncodeTgaRow(const uint8_t* row, int32_t width, int32_t bytesPerPixel, std::vector<uint8_t>& out)
{
    // Each call handles one row by itself, so no packet written here crosses a row end, although
    // DecodeTgaRunLength accepts packets that do. Pixels A A A B C C become 0x82 A, 0x00 B, 0x81
    // C.
    const size_t pixelBytes = size_t(bytesPerPixel);
    auto same = [&](int32_t a, int32_t b)
    { return std::memcmp(row + size_t(a) * pixelBytes, row + size_t(b) * pixelBytes, pixelBytes) == 0; };
    int32_t x = 0;
    while (x < width)
    {
        int32_t run = 1;
        // The cap of 128 keeps run - 1 within seven bits; a longer run simply continues in another
        // packet.
        while (x + run < width && run < kTgaMaxPacket && same(x, x + run))
            ++run;
        if (run > 1)
        {
            out.push_back(uint8_t((run - 1) | 0x80));
            out.insert(out.end(), row + size_t(x) * pixelBytes, row + size_t(x + 1) * pixelBytes);
            x += run;
            continue;
        }
        // A raw packet ends where two equal pixels begin a run.
        int32_t count = 1;
        // The pixel at x is already known to differ from its right neighbour, or to be the last in
        // the row, so the count can start at 1. The look-ahead needs two pixels inside the row;
        // the last pixel of a row therefore joins the raw packet.
        while (x + count < width && count < kTgaMaxPacket &&
               !(x + count + 1 < width && same(x + count, x + count + 1)))
            ++count;
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), row + size_t(x) * pixelBytes, row + size_t(x + count) * pixelBytes);
        x += count;
    }
}

const char* DxtCode(int32_t dxtKind)
{
    switch (dxtKind)
    {
    case TEXTURE_DXT5:
        return "DXT5";
    case TEXTURE_DXT3:
        return "DXT3";
    // Every other value falls back to DXT1, TEXTURE_DXT_NONE included, so the caller has to know
    // that the picture is compressed. SaveTextureFile tests this before asking.
    default:
        return "DXT1";
    }
}

// Compares exactly four bytes, as the code in the file header has no terminator. TEXTURE_DXT_NONE
// tells the caller that the kind is unknown.
int32_t DxtKindFromCode(const uint8_t* code)
{
    if (std::memcmp(code, "DXT1", 4) == 0)
        return TEXTURE_DXT1;
    if (std::memcmp(code, "DXT3", 4) == 0)
        return TEXTURE_DXT3;
    if (std::memcmp(code, "DXT5", 4) == 0)
        return TEXTURE_DXT5;
    return TEXTURE_DXT_NONE;
}

// The folder part of a path, without its last separator; empty for a bare name.
std::string FolderOf(const std::string& path)
{
    // Both kinds of slash count as separators, so "a/b\c" gives "a/b". A path whose only slash is
    // its first character gives an empty string too.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace textureimagefiles

// ---------------------------------------------------------------------------------------
// TGA

bool CTextureImage::LoadTGA(const char* path, bool allowConvert)
{
    using namespace textureimagefiles;
    Clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    return ReadTGA(bytes.data(), bytes.size(), path, allowConvert);
}

bool CTextureImage::ReadTGA(const uint8_t* bytes, size_t size, const char* name, bool allowConvert)
{
    using namespace textureimagefiles;
    // The checks run from cheap to costly: header, format, size, then file length, and only then
    // the allocation. Decoding goes into a local block that reaches the picture through SetPicture
    // at the very end, so no failure leaves half-decoded pixels behind.
    Clear();
    if (name == nullptr)
        name = "";
    if (bytes == nullptr || size < kTgaHeaderSize)
    {
        ImageLog(COLOR_RED, "Texture '%s' is cut short; it is not used.", name);
        return false;
    }
    const uint8_t* header = bytes;
    const int32_t type = header[2];
    const int32_t width = ReadLe16(header + 12);
    const int32_t height = ReadLe16(header + 14);
    const int32_t bits = header[16];
    const bool topFirst = (header[17] & kTgaTopFirst) != 0;
    const bool trueColour =
        (type == kTgaTypeTrueColour || type == kTgaTypeRunLength) && (bits == 24 || bits == 32);
    const bool grey = (type == kTgaTypeColourMapped || type == kTgaTypeGrey) && bits == 8;
    if (!trueColour && !grey)
    {
        ImageLog(COLOR_RED, "Unsupported format in texture '%s'", name);
        return false;
    }
    // The size fields are 16 bits wide and can announce up to 65535, well above kMaxDimension, as
    // well as 0.
    if (!DimensionsAllowed(width, height))
    {
        ImageLog(COLOR_RED, "Texture '%s' has an unusable size (%d x %d); it is not used.", name, width,
                 height);
        return false;
    }
    // Pixels follow the identification field and the colour map, when the file has them.
    size_t offset = kTgaHeaderSize + header[0];
    // The map's entry count is at byte 5 and its bits per entry at byte 7, rounded up to whole
    // bytes. 256 entries of 24 bits take 768 bytes, so without an identification field the pixels
    // start at 786; 15-bit entries take 2 bytes each.
    if (header[1] != 0)
        offset += size_t(ReadLe16(header + 5)) * size_t((header[7] + 7) / 8);

    const int32_t bytesPerPixel = bits / 8;
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    const size_t total = rowBytes * size_t(height);
    // The sizes are unsigned, so an offset past the end must give 0 here instead of wrapping round
    // to a huge number.
    const size_t available = offset <= size ? size - offset : 0;
    // A run-length packet of 1 + bytesPerPixel bytes gives at most 128 pixels, so the file
    // bounds the picture before anything is allocated.
    const size_t reachable = type == kTgaTypeRunLength ? available / size_t(1 + bytesPerPixel) *
                                                             size_t(kTgaMaxPacket * bytesPerPixel)
                                                       : available;
    // For plain files this test is exact and the copy loop below relies on it. For run-length
    // files it is only an upper bound: 100 bytes of 24-bit data hold at most 25 packets, or 9600
    // bytes of pixels, and DecodeTgaRunLength still checks each packet.
    if (offset > size || reachable < total)
    {
        ImageLog(COLOR_RED, "Texture '%s' is cut short; it is not used.", name);
        return false;
    }
    std::unique_ptr<uint8_t[]> pixels = AllocatePixels(int64_t(total));
    if (!pixels)
    {
        ImageLog(COLOR_RED, "Texture '%s' (%d x %d) does not fit in memory.", name, width, height);
        return false;
    }
    // Stored rows in the order of the file; placed so that memory starts at the bottom row.
    auto rowInMemory = [&](int32_t storedRow) -> uint8_t*
    {
        const int32_t memoryRow = topFirst ? height - 1 - storedRow : storedRow;
        return pixels.get() + size_t(memoryRow) * rowBytes;
    };

    const uint8_t* cursor = bytes + offset;
    const uint8_t* end = bytes + size;
    if (type != kTgaTypeRunLength)
    {
        for (int32_t row = 0; row < height; ++row, cursor += rowBytes)
        {
            uint8_t* out = rowInMemory(row);
            // Grey pixels are single bytes with no colour order, so the row is copied as it is.
            if (bytesPerPixel == 1)
            {
                std::memcpy(out, cursor, rowBytes);
                continue;
            }
            if (bytesPerPixel == 4)
                SwizzlePixels<4>(out, cursor, width);
            else
                SwizzlePixels<3>(out, cursor, width);
        }
    }
    else
    {
        // The pixel size is a template argument and must be a compile-time constant, hence one
        // call for each size.
        const bool complete = bytesPerPixel == 4
                                  ? DecodeTgaRunLength<4>(cursor, end, width, height, pixels.get(), topFirst)
                                  : DecodeTgaRunLength<3>(cursor, end, width, height, pixels.get(), topFirst);
        if (!complete)
        {
            ImageLog(COLOR_RED, "Texture '%s' is cut short; it is not used.", name);
            return false;
        }
    }

    // Ownership of the block passes to the picture only now that every row has been filled. The
    // alpha conversion follows because it works on the stored picture, and only 32-bit pixels have
    // an alpha to test.
    SetPicture(std::move(pixels), width, height, bits, int64_t(total));
    if (allowConvert && bits == 32)
        ConvertUniformAlphaTo24(name);
    return true;
}

bool CTextureImage::SaveTGA(const char* path, bool runLength) const
{
    using namespace textureimagefiles;
    const int32_t bytesPerPixel = m_bitsPerPixel / 8;
    // DXT data is refused because its bytes are blocks, not pixels that could be written row by
    // row.
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || bytesPerPixel < 1 || bytesPerPixel > 4)
    {
        ImageLog(COLOR_RED, "Texture '%s' has no pixels to write.", path ? path : "");
        return false;
    }
    if (runLength && bytesPerPixel < 3)
    {
        ImageLog(COLOR_RED, "Run-length TGA needs 24 or 32 bits; '%s' is not written.", path ? path : "");
        return false;
    }
    // Every face of a cube map, one under another.
    const uint32_t rows = m_height * uint32_t(GetFaceCount());
    // Both size fields in the header have 16 bits. A cube map with faces 16384 high would need
    // 98304 rows and is refused.
    if (rows > 0xFFFF || m_width > 0xFFFF)
    {
        ImageLog(COLOR_RED, "Texture '%s' is too large for a TGA file.", path ? path : "");
        return false;
    }
    uint8_t header[kTgaHeaderSize] = {};
    header[2] =
        uint8_t(runLength ? kTgaTypeRunLength : (bytesPerPixel == 1 ? kTgaTypeGrey : kTgaTypeTrueColour));
    WriteLe16(header + 12, m_width);
    WriteLe16(header + 14, rows);
    header[16] = uint8_t(m_bitsPerPixel);
    // The low bits of this byte give the number of alpha bits. kTgaTopFirst stays clear, which
    // declares the bottom row first and lets the rows below be written in memory order.
    header[17] = bytesPerPixel == 4 ? 8 : 0;

    const size_t rowBytes = size_t(m_width) * size_t(bytesPerPixel);
    std::vector<uint8_t> body;
    // The additional room is an estimate for the packet bytes, 4 a row at width 256; the vector
    // can still grow past it.
    body.reserve(rowBytes * rows + (runLength ? rows * (m_width / kTgaMaxPacket + 2) : 0));
    std::vector<uint8_t> fileRow(rowBytes);
    for (uint32_t y = 0; y < rows; ++y)
    {
        const uint8_t* row = m_data.get() + size_t(y) * rowBytes;
        // The row is converted in a separate buffer, which leaves the picture untouched and gives
        // the encoder pixels already in file order.
        for (uint32_t x = 0; x < m_width; ++x)
            FilePixel(fileRow.data() + size_t(x) * size_t(bytesPerPixel),
                      row + size_t(x) * size_t(bytesPerPixel), bytesPerPixel);
        if (runLength)
            EncodeTgaRow(fileRow.data(), int32_t(m_width), bytesPerPixel, body);
        else
            body.insert(body.end(), fileRow.begin(), fileRow.end());
    }

    COutputFile file;
    // The file is opened only after the whole body has been built, so a refused picture does not
    // touch an existing file.
    if (path == nullptr || !file.Open(path, true))
    {
        ImageLog(COLOR_RED, "Couldn't write texture '%s'", path ? path : "");
        return false;
    }
    // Close is part of the test: a file that cannot be completed counts as not written.
    if (!file.Write(header, uint32_t(sizeof(header))) || !file.Write(body.data(), uint32_t(body.size())) ||
        !file.Close())
    {
        ImageLog(COLOR_RED, "Couldn't write texture '%s'", path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Raw pictures

bool CTextureImage::LoadRaw(const char* path)
{
    using namespace textureimagefiles;
    Clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    // This has to come before the header is read, and it also keeps the unsigned subtraction
    // further down from wrapping.
    if (bytes.size() < kRawHeaderSize)
    {
        ImageLog(COLOR_RED, "Raw picture '%s' is cut short; it is not used.", path);
        return false;
    }
    const int32_t width = ReadLe32(bytes.data());
    const int32_t height = ReadLe32(bytes.data() + 4);
    if (!DimensionsAllowed(width, height))
    {
        ImageLog(COLOR_RED, "Raw picture '%s' has an unusable size (%d x %d); it is not used.", path, width,
                 height);
        return false;
    }
    const size_t rowBytes = size_t(width) * 4;
    const size_t total = rowBytes * size_t(height);
    // A 2 x 2 picture needs 12 + 16 = 28 bytes. Bytes beyond that are ignored.
    if (bytes.size() - kRawHeaderSize < total)
    {
        ImageLog(COLOR_RED, "Raw picture '%s' is cut short; it is not used.", path);
        return false;
    }
    std::unique_ptr<uint8_t[]> pixels = AllocatePixels(int64_t(total));
    if (!pixels)
    {
        ImageLog(COLOR_RED, "Raw picture '%s' (%d x %d) does not fit in memory.", path, width, height);
        return false;
    }
    // The file's first row is the top of the picture, the last row in memory.
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(pixels.get() + size_t(height - 1 - row) * rowBytes,
                    bytes.data() + kRawHeaderSize + size_t(row) * rowBytes, rowBytes);
    SetPicture(std::move(pixels), width, height, 32, int64_t(total));
    // Raw pictures always go through this conversion, whereas ReadTGA leaves the choice to its
    // caller. No swizzling is done above: the four bytes of a pixel are copied in the order
    // stored.
    ConvertUniformAlphaTo24(path);
    return true;
}

// ---------------------------------------------------------------------------------------
// JPEG

bool CTextureImage::DecodeJpegInto(const uint8_t* bytes, size_t size, bool headerOnly, bool forceRgb,
                                   int32_t extra)
{
    using namespace textureimagefiles;
    Clear();
    platform::JpegInfo info;
    std::string error;
    // The negative count is tested first, so the header is not even looked at in that case and the
    // message below must not rely on the error text.
    if (extra < 0 || !platform::ReadJpegHeader(bytes, size, info, error))
    {
        ImageLog(COLOR_RED, "Cannot read JPEG picture: %s",
                 extra < 0 ? "negative extra bytes" : error.c_str());
        return false;
    }
    // With forceRgb a grey picture is also laid out as three bytes a pixel, which is what
    // LoadJPEGFile promises.
    const int32_t channels = forceRgb ? 3 : int32_t(info.channels);
    const int32_t pixelBytes = channels + extra;
    const int64_t total = int64_t(info.width) * int64_t(info.height) * pixelBytes;
    if (!DimensionsAllowed(info.width, info.height) || total > kMaxDataBytes)
    {
        ImageLog(COLOR_RED, "JPEG picture has an unusable size (%u x %u); it is not used.", info.width,
                 info.height);
        return false;
    }
    m_width = m_sourceWidth = info.width;
    m_height = m_sourceHeight = info.height;
    // Extra bytes count towards the data size but not towards the bits per pixel: 10 x 10 pixels
    // of three channels with one extra byte give 24 bits and 400 bytes.
    m_bitsPerPixel = 8 * channels;
    m_dataSize = int32_t(total);
    // The fields above are already set at this point, so a header-only call succeeds with a size
    // and format but no data.
    if (headerOnly)
        return true;
    std::unique_ptr<uint8_t[]> pixels = AllocatePixels(total);
    if (!pixels)
    {
        ImageLog(COLOR_RED, "JPEG picture (%u x %u) does not fit in memory.", info.width, info.height);
        Clear();
        return false;
    }
    // AllocatePixels hands out uncleared memory, and the extra bytes are promised to be zero.
    if (extra > 0)
        std::memset(pixels.get(), 0, size_t(total));
    if (!platform::DecodeJpeg(bytes, size, forceRgb, uint32_t(pixelBytes), pixels.get(), size_t(total), info,
                              error))
    {
        ImageLog(COLOR_RED, "Cannot decode JPEG picture: %s", error.c_str());
        // The size and format were set before decoding, so they have to be cleared again along
        // with the failure.
        Clear();
        return false;
    }
    m_data = std::move(pixels);
    return true;
}

bool CTextureImage::DecodeJPEG(const uint8_t* bytes, size_t size, bool headerOnly)
{
    return DecodeJpegInto(bytes, size, headerOnly, false, 0);
}

bool CTextureImage::DecodeJPEGWithExtraBytes(const uint8_t* bytes, size_t size, int32_t extraBytesPerPixel)
{
    return DecodeJpegInto(bytes, size, false, false, extraBytesPerPixel);
}

bool CTextureImage::LoadJPEG(CInputFile& stream)
{
    Clear();
    // Decoding starts at the stream's current position, so a JPEG stored behind other data can be
    // read once the caller has moved to it. Nothing left to read gives false without a message.
    const int32_t position = stream.Tell();
    const int32_t size = stream.GetSize();
    if (position < 0 || size <= position)
        return false;
    std::vector<uint8_t> bytes(size_t(size - position));
    if (!stream.Read(bytes.data(), uint32_t(bytes.size())))
        return false;
    return DecodeJPEG(bytes.data(), bytes.size(), false);
}

bool CTextureImage::LoadJPEGFile(const char* path)
{
    using namespace textureimagefiles;
    Clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    return DecodeJpegInto(bytes.data(), bytes.size(), false, true, 0);
}

// ---------------------------------------------------------------------------------------
// ".texture" files

bool CTextureImage::LoadCompressed(const char* sourcePath, bool checkAge)
{
    using namespace textureimagefiles;
    Clear();
    if (sourcePath == nullptr)
        return false;
    const std::string path = CTextureManager::GetCompressedTexturePath(sourcePath);
    // File times are asked for only when they matter, and equal times count as up to date. A stale
    // file is refused without a message, like a missing one.
    if (checkAge && gEngineMode != ENGINE_LOCAL_GAME &&
        gFileSystem.GetFileTime(path.c_str(), nullptr, nullptr) <
            gFileSystem.GetFileTime(sourcePath, nullptr, nullptr))
        return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path.c_str(), bytes))
        return false;
    return ReadCompressed(bytes.data(), bytes.size(), path.c_str());
}

bool CTextureImage::ReadCompressed(const uint8_t* bytes, size_t size, const char* name)
{
    using namespace textureimagefiles;
    Clear();
    if (name == nullptr)
        name = "";
    // Returns without a message, since this also meets the uncompressed " BGR" and "ABGR" files
    // that SaveTextureFile writes; they are not read here.
    if (bytes == nullptr || size < kTextureFileHeaderSize || std::memcmp(bytes, "S3TC", 4) != 0)
        return false;
    // Header layout shared with SaveTextureFile and CompressToFile: kind at byte 4, width at 8,
    // height at 12, data size at 16, bits at 20, cube flag at 22. A change to one of the three has
    // to be made in all of them.
    const int32_t dxtKind = DxtKindFromCode(bytes + 4);
    const int32_t width = ReadLe32(bytes + 8);
    const int32_t height = ReadLe32(bytes + 12);
    const int32_t dataSize = ReadLe32(bytes + 16);
    const int32_t bits = bytes[20];
    const bool cube = bytes[22] != 0;
    if (dxtKind == TEXTURE_DXT_NONE || !DimensionsAllowed(width, height))
    {
        ImageLog(COLOR_RED, "Compressed texture '%s' has an unknown kind or size; it is not used.", name);
        return false;
    }
    // A 4 x 4 DXT1 picture has levels of 4, 2 and 1 pixels, each taking one 8-byte block: 24
    // bytes, or 144 for a cube map.
    const int64_t expected = GetDxtChainBytes(width, height, dxtKind) * (cube ? 6 : 1);
    // Demanding the exact size also rules out a negative dataSize, which the cast to size_t below
    // depends on.
    if (int64_t(dataSize) != expected)
    {
        ImageLog(COLOR_RED,
                 "Compressed texture '%s' announces %d bytes where its size needs %lld; it is not used.",
                 name, dataSize, static_cast<long long>(expected));
        return false;
    }
    if (size - kTextureFileHeaderSize < size_t(dataSize))
    {
        ImageLog(COLOR_RED, "Compressed texture '%s' is cut short; it is not used.", name);
        return false;
    }
    std::unique_ptr<uint8_t[]> data = AllocatePixels(dataSize);
    if (!data)
    {
        ImageLog(COLOR_RED, "Compressed texture '%s' does not fit in memory.", name);
        return false;
    }
    std::memcpy(data.get(), bytes + kTextureFileHeaderSize, size_t(dataSize));
    SetPicture(std::move(data), width, height, bits, dataSize);
    // SetPicture has no parameters for the DXT kind and the cube flag, so both are set after it.
    m_dxtKind = dxtKind;
    m_cubeMap = cube ? 1 : 0;
    return true;
}

bool CTextureImage::SaveTextureFile(const char* path) const
{
    using namespace textureimagefiles;
    ImageLog(COLOR_WHITE, "Saving compressed file: %s\n", path ? path : "");
    uint8_t header[kTextureFileHeaderSize] = {};
    if (m_dxtKind != TEXTURE_DXT_NONE)
    {
        std::memcpy(header, "S3TC", 4);
        std::memcpy(header + 4, DxtCode(m_dxtKind), 4);
    }
    else if (m_bitsPerPixel == 24 || m_bitsPerPixel == 32)
    {
        std::memcpy(header, m_bitsPerPixel == 24 ? " BGR" : "ABGR", 4);
    }
    COutputFile file;
    // Open stands last so that no file is created when there is nothing to write. The first header
    // byte is still 0 for a picture that is neither DXT nor 24 or 32 bits; the blank of " BGR" is
    // not 0 and passes.
    const bool written = m_data && header[0] != 0 && path != nullptr && file.Open(path, true);
    if (!written)
    {
        ImageLog(COLOR_RED, "Unable to write TEXTURE file: %s\n", path ? path : "");
        return false;
    }
    WriteLe32(header + 8, m_width);
    WriteLe32(header + 12, m_height);
    WriteLe32(header + 16, uint32_t(m_dataSize));
    header[20] = uint8_t(m_bitsPerPixel);
    header[22] = m_cubeMap ? 1 : 0;
    if (!file.Write(header, uint32_t(sizeof(header))) || !file.Write(m_data.get(), uint32_t(m_dataSize)) ||
        !file.Close())
    {
        ImageLog(COLOR_RED, "Unable to write TEXTURE file: %s\n", path);
        return false;
    }
    return true;
}

bool CTextureImage::CompressToFile(const char* sourcePath)
{
    using namespace textureimagefiles;
    if (sourcePath == nullptr)
        return false;
    ImageLog(COLOR_YELLOW, "Compressing texture: %s", sourcePath);
    const std::string path = CTextureManager::GetCompressedTexturePath(sourcePath);
    const std::string folder = FolderOf(path);
    if (!folder.empty())
        gFileSystem.MakeDirectory(folder.c_str(), nullptr, nullptr);
    // Without a place for the file the picture stays as it is.
    COutputFile file;
    // Opening comes before Compress because compression replaces the pixels in place and could not
    // be undone if the file then turned out to be unwritable.
    if (!file.Open(path.c_str(), true))
    {
        ImageLog(COLOR_RED, "Unable to write to TEXTURE file: %s\n", path.c_str());
        return false;
    }
    if (!Compress())
    {
        // Gives up the file opened above, as there is no compressed data to put in it.
        file.Discard();
        return false;
    }

    uint8_t header[kTextureFileHeaderSize] = {};
    std::memcpy(header, "S3TC", 4);
    std::memcpy(header + 4, DxtCode(m_dxtKind), 4);
    WriteLe32(header + 8, m_width);
    WriteLe32(header + 12, m_height);
    WriteLe32(header + 16, uint32_t(m_dataSize));
    header[20] = uint8_t(m_bitsPerPixel);
    header[22] = m_cubeMap ? 1 : 0;
    // When writing fails here the picture is already compressed and stays so; false then means
    // only that the file is not complete.
    if (!file.Write(header, uint32_t(sizeof(header))) || !file.Write(m_data.get(), uint32_t(m_dataSize)) ||
        !file.Close())
    {
        ImageLog(COLOR_RED, "Unable to write to TEXTURE file: %s\n", path.c_str());
        return false;
    }
    return true;
}
