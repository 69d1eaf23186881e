// CTextureImage::CopyAsPixels: a picture as plain 24- or 32-bit pixels, decoding DXT
// blocks and widening grey, for the code that samples textures on the processor.
#include "render/TextureImage.h"

#include "platform/DxtDecoder.h"

#include <utility>
#include <vector>

namespace
{
// Kinds without a case give Unknown; CopyAsPixels has already turned away kinds whose block size
// is zero before it asks.
platform::RenderFormat DxtFormatOfKind(int32_t dxtKind)
{
    switch (dxtKind)
    {
    case TEXTURE_DXT1:
        return platform::RenderFormat::DXT1;
    case TEXTURE_DXT3:
        return platform::RenderFormat::DXT3;
    case TEXTURE_DXT5:
        return platform::RenderFormat::DXT5;
    default:
        return platform::RenderFormat::Unknown;
    }
}
} // namespace

// Returns true only when CreateFromData accepts the finished pixels. Clearing out comes first, so
// a failed size check leaves it cleared, and out must be a different object from the source.
bool CTextureImage::CopyAsPixels(CTextureImage& out) const
{
    out.Clear();
    const int64_t width = m_width;
    const int64_t height = m_height;
    if (!HasData() || width <= 0 || height <= 0)
        return false;
    const int64_t pixels = width * height;

    if (m_dxtKind != TEXTURE_DXT_NONE)
    {
        const int64_t blockBytes = GetDxtBlockBytes(m_dxtKind);
        // Partial blocks count as whole ones: a width of 10 gives (10 + 3) / 4 = 3 blocks, so 48
        // bytes a row with 16-byte blocks.
        const int64_t pitch = (width + 3) / 4 * blockBytes;
        // The source must hold every block row before the decoder reads it, and the four-byte
        // result must fit kMaxDataBytes before it is allocated.
        if (blockBytes == 0 || pitch * ((height + 3) / 4) > m_dataSize || pixels * 4 > kMaxDataBytes)
            return false;
        std::vector<uint8_t> bgra(size_t(pixels * 4));
        if (!platform::DecodeDxtLevel(DxtFormatOfKind(m_dxtKind), m_data.get(), uint32_t(pitch),
                                      uint32_t(width), uint32_t(height), bgra.data()))
            return false;
        // The decoder writes blue first; pictures hold red first.
        for (size_t i = 0; i < bgra.size(); i += 4)
            std::swap(bgra[i], bgra[i + 2]);
        return out.CreateFromData(bgra.data(), int32_t(width), int32_t(height), 32);
    }

    switch (m_bitsPerPixel)
    {
    case 24:
    case 32:
        if (pixels * (m_bitsPerPixel / 8) > m_dataSize)
            return false;
        return out.CreateFromData(m_data.get(), int32_t(width), int32_t(height), m_bitsPerPixel);
    case 8:
    {
        if (pixels > m_dataSize)
            return false;
        std::vector<uint8_t> rgb(size_t(pixels * 3));
        // One grey byte fills red, green and blue, so 200 becomes 200, 200, 200.
        for (int64_t i = 0; i < pixels; ++i)
            rgb[size_t(i * 3)] = rgb[size_t(i * 3 + 1)] = rgb[size_t(i * 3 + 2)] = m_data[size_t(i)];
        return out.CreateFromData(rgb.data(), int32_t(width), int32_t(height), 24);
    }
    default:
        return false;
    }
}
