// TGA reading into a texture image. The whole file is read first and every field is
// checked against the bytes that are really there.
#include "render/TextureImage.h"

#include "core/Console.h"
#include "files/InputFile.h"

#include <cstring>
#include <new>
#include <vector>

namespace textureimage
{

constexpr size_t kTgaHeaderSize = 18;
constexpr int32_t kTgaTypeColourMapped = 1;
constexpr int32_t kTgaTypeTrueColour = 2;
constexpr int32_t kTgaTypeRunLength = 10;
// Descriptor bit of a picture stored top row first.
constexpr uint8_t kTgaTopFirst = 0x20;

int32_t ReadLe16(const uint8_t* bytes)
{
    return int32_t(bytes[0]) | (int32_t(bytes[1]) << 8);
}

void Unsupported(const char* path)
{
    if (gConsole)
        gConsole->print(COLOR_RED, "Unsupported format in texture '%s'", path);
}

void CutShort(const char* path)
{
    if (gConsole)
        gConsole->print(COLOR_RED, "Texture '%s' is cut short; it is not used.", path);
}

// One stored pixel into memory order: blue-green-red(-alpha) becomes red-green-blue(-alpha).
void StorePixel(uint8_t* out, const uint8_t* in, int32_t bytesPerPixel)
{
    if (bytesPerPixel == 1)
    {
        out[0] = in[0];
        return;
    }
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (bytesPerPixel == 4)
        out[3] = in[3];
}

} // namespace textureimage

void CTextureImage::Clear()
{
    m_data.reset();
    m_width = 0;
    m_height = 0;
    m_bitsPerPixel = 0;
    m_dataSize = 0;
}

void CTextureImage::FreeData()
{
    m_data.reset();
}

bool CTextureImage::LoadTGA(const char* path, bool allowConvert)
{
    using namespace textureimage;
    Clear();
    if (path == nullptr)
        return false;
    CInputFile file;
    if (!file.Open(path, true))
        return false;
    const int32_t fileSize = file.GetSize();
    if (fileSize < int32_t(kTgaHeaderSize))
    {
        CutShort(path);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    if (!file.Read(bytes.data(), uint32_t(fileSize)))
    {
        CutShort(path);
        return false;
    }

    const uint8_t* header = bytes.data();
    const int32_t type = header[2];
    const int32_t width = ReadLe16(header + 12);
    const int32_t height = ReadLe16(header + 14);
    const int32_t bits = header[16];
    const bool topFirst = (header[17] & kTgaTopFirst) != 0;
    const bool trueColour =
        (type == kTgaTypeTrueColour || type == kTgaTypeRunLength) && (bits == 24 || bits == 32);
    const bool grey = type == kTgaTypeColourMapped && bits == 8;
    if ((!trueColour && !grey) || width <= 0 || height <= 0 || width > kMaxDimension ||
        height > kMaxDimension)
    {
        Unsupported(path);
        return false;
    }
    // Pixels follow the identification field and the colour map, when the file has them.
    size_t offset = kTgaHeaderSize + header[0];
    if (header[1] != 0)
        offset += size_t(ReadLe16(header + 5)) * size_t((header[7] + 7) / 8);

    const int32_t bytesPerPixel = bits / 8;
    const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
    const size_t total = rowBytes * size_t(height);
    if (offset > bytes.size())
    {
        CutShort(path);
        return false;
    }
    const size_t available = bytes.size() - offset;
    // A run-length packet of 1 + bytesPerPixel bytes gives at most 128 pixels, so the file
    // bounds the picture before anything is allocated.
    const size_t reachable = type == kTgaTypeRunLength
                                 ? available / size_t(1 + bytesPerPixel) * 128u * size_t(bytesPerPixel)
                                 : available;
    if (reachable < total)
    {
        CutShort(path);
        return false;
    }
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[total]);
    if (!pixels)
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "Texture '%s' (%d x %d) does not fit in memory.", path, width, height);
        return false;
    }
    // Stored rows in the order of the file; placed so that memory starts at the bottom row.
    auto rowInMemory = [&](int32_t storedRow) -> uint8_t*
    {
        const int32_t memoryRow = topFirst ? height - 1 - storedRow : storedRow;
        return pixels.get() + size_t(memoryRow) * rowBytes;
    };

    const uint8_t* cursor = bytes.data() + offset;
    const uint8_t* end = bytes.data() + bytes.size();
    if (type != kTgaTypeRunLength)
    {
        for (int32_t row = 0; row < height; ++row)
        {
            uint8_t* out = rowInMemory(row);
            for (int32_t x = 0; x < width; ++x, cursor += bytesPerPixel)
                StorePixel(out + size_t(x) * size_t(bytesPerPixel), cursor, bytesPerPixel);
        }
    }
    else
    {
        // Packets may run on from one row into the next, as many writers produce them.
        int32_t row = 0;
        int32_t x = 0;
        while (row < height)
        {
            if (cursor >= end)
            {
                CutShort(path);
                return false;
            }
            const uint8_t packet = *cursor++;
            const int32_t count = (packet & 0x7f) + 1;
            const bool run = (packet & 0x80) != 0;
            const size_t needed = size_t(run ? 1 : count) * size_t(bytesPerPixel);
            if (size_t(end - cursor) < needed)
            {
                CutShort(path);
                return false;
            }
            for (int32_t i = 0; i < count && row < height; ++i)
            {
                StorePixel(rowInMemory(row) + size_t(x) * size_t(bytesPerPixel), cursor, bytesPerPixel);
                if (!run)
                    cursor += bytesPerPixel;
                if (++x == width)
                {
                    x = 0;
                    ++row;
                }
            }
            if (run)
                cursor += bytesPerPixel;
        }
    }

    m_data = std::move(pixels);
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bits;
    m_dataSize = int32_t(total);
    if (allowConvert && bits == 32)
        ConvertUniformAlphaTo24(path);
    return true;
}

void CTextureImage::ConvertUniformAlphaTo24(const char* path)
{
    const size_t pixelCount = size_t(m_width) * size_t(m_height);
    const uint8_t alpha = m_data[3];
    if (alpha != 0 && alpha != 255)
        return;
    for (size_t i = 0; i < pixelCount; ++i)
    {
        if (m_data[i * 4 + 3] != alpha)
            return;
    }
    std::unique_ptr<uint8_t[]> converted(new uint8_t[pixelCount * 3]);
    for (size_t i = 0; i < pixelCount; ++i)
        std::memcpy(converted.get() + i * 3, m_data.get() + i * 4, 3);
    m_data = std::move(converted);
    m_bitsPerPixel = 24;
    m_dataSize = int32_t(pixelCount * 3);
    if (gConsole)
        gConsole->print(COLOR_GREEN, "Converting texture %s to 24bpp.", path);
}

uint32_t CTextureImage::GetPixelRgba(int32_t x, int32_t y) const
{
    if (!m_data || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const int32_t bytesPerPixel = m_bitsPerPixel / 8;
    const uint8_t* pixel =
        m_data.get() + (size_t(m_height - 1 - y) * size_t(m_width) + size_t(x)) * size_t(bytesPerPixel);
    if (bytesPerPixel == 1)
        return uint32_t(pixel[0]) * 0x01010101u;
    const uint32_t alpha = bytesPerPixel == 4 ? pixel[3] : 255u;
    return uint32_t(pixel[0]) | (uint32_t(pixel[1]) << 8) | (uint32_t(pixel[2]) << 16) | (alpha << 24);
}
