// DXT blocks to 32-bit pixels, interpolated in 256ths as the software rasterizer does when it
// samples compressed textures, so that a decoded texture draws the same pixels.
#include "platform/DxtDecoder.h"

#include <cstddef>

namespace platform
{

namespace
{

struct Color
{
    uint32_t blue, green, red;
};

// A 5-6-5 colour widened to 8 bits a channel by repeating its high bits.
Color Widen(uint32_t packed)
{
    const uint32_t red = (packed >> 11) & 31;
    const uint32_t green = (packed >> 5) & 63;
    const uint32_t blue = packed & 31;
    return {(blue << 3) | (blue >> 2), (green << 2) | (green >> 4), (red << 3) | (red >> 2)};
}

// The point `weight` 256ths of the way from a to b, rounded down, as the software
// rasterizer interpolates block colours and alphas.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t weight)
{
    return ((256 - weight) * a + weight * b) >> 8;
}

Color Lerp(const Color& a, const Color& b, uint32_t weight)
{
    return {Lerp(a.blue, b.blue, weight), Lerp(a.green, b.green, weight), Lerp(a.red, b.red, weight)};
}

// The midpoint, rounded up.
Color Midpoint(const Color& a, const Color& b)
{
    return {(a.blue + b.blue + 1) / 2, (a.green + b.green + 1) / 2, (a.red + b.red + 1) / 2};
}

uint32_t ReadLittle(const uint8_t* bytes, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        value |= uint32_t(bytes[i]) << (8 * i);
    }
    return value;
}

// The 8-byte colour part of a block: 16 colours with an alpha of 255, or 0 where a
// three-colour DXT1 block says transparent.
void DecodeColors(const uint8_t* block, bool threeColorMode, uint8_t out[16][4])
{
    const uint32_t first = ReadLittle(block, 2);
    const uint32_t second = ReadLittle(block + 2, 2);
    const uint32_t indices = ReadLittle(block + 4, 4);
    Color palette[4] = {Widen(first), Widen(second), {}, {}};
    const bool fourColors = !threeColorMode || first > second;
    if (fourColors)
    {
        palette[2] = Lerp(palette[0], palette[1], 256 / 3);
        palette[3] = Lerp(palette[0], palette[1], 2 * 256 / 3);
    }
    else
    {
        palette[2] = Midpoint(palette[0], palette[1]);
        palette[3] = {0, 0, 0};
    }
    for (uint32_t texel = 0; texel < 16; ++texel)
    {
        const uint32_t code = (indices >> (2 * texel)) & 3;
        out[texel][0] = uint8_t(palette[code].blue);
        out[texel][1] = uint8_t(palette[code].green);
        out[texel][2] = uint8_t(palette[code].red);
        out[texel][3] = !fourColors && code == 3 ? 0 : 255;
    }
}

// DXT3's 4-bit alphas.
void DecodeExplicitAlpha(const uint8_t* block, uint8_t out[16][4])
{
    for (uint32_t texel = 0; texel < 16; ++texel)
    {
        const uint32_t nibble = (block[texel / 2] >> (4 * (texel % 2))) & 15;
        out[texel][3] = uint8_t(nibble * 17);
    }
}

// DXT5's two end alphas with 3-bit codes between them.
void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t out[16][4])
{
    const uint32_t first = block[0];
    const uint32_t second = block[1];
    uint64_t codes = 0;
    for (uint32_t i = 0; i < 6; ++i)
    {
        codes |= uint64_t(block[2 + i]) << (8 * i);
    }
    for (uint32_t texel = 0; texel < 16; ++texel)
    {
        const uint32_t code = uint32_t(codes >> (3 * texel)) & 7;
        uint32_t alpha = 0;
        if (code == 0)
            alpha = first;
        else if (code == 1)
            alpha = second;
        else if (first > second)
            alpha = Lerp(first, second, (code - 1) * 256 / 7);
        else if (code < 6)
            alpha = Lerp(first, second, (code - 1) * 256 / 5);
        else
            alpha = code == 6 ? 0 : 255;
        out[texel][3] = uint8_t(alpha);
    }
}

} // namespace

bool DecodeDxtLevel(RenderFormat format, const uint8_t* blocks, uint32_t pitch, uint32_t width,
                    uint32_t height, uint8_t* bgra)
{
    if (format != RenderFormat::DXT1 && format != RenderFormat::DXT3 && format != RenderFormat::DXT5)
    {
        return false;
    }
    const uint32_t blockBytes = format == RenderFormat::DXT1 ? 8 : 16;
    const uint32_t colorOffset = format == RenderFormat::DXT1 ? 0 : 8;
    for (uint32_t blockRow = 0; blockRow * 4 < height; ++blockRow)
    {
        const uint8_t* row = blocks + size_t(blockRow) * pitch;
        for (uint32_t blockColumn = 0; blockColumn * 4 < width; ++blockColumn)
        {
            const uint8_t* block = row + size_t(blockColumn) * blockBytes;
            uint8_t texels[16][4];
            DecodeColors(block + colorOffset, format == RenderFormat::DXT1, texels);
            if (format == RenderFormat::DXT3)
                DecodeExplicitAlpha(block, texels);
            else if (format == RenderFormat::DXT5)
                DecodeInterpolatedAlpha(block, texels);
            // Blocks at the right and bottom edges of a small level reach past it.
            for (uint32_t y = 0; y < 4 && blockRow * 4 + y < height; ++y)
            {
                for (uint32_t x = 0; x < 4 && blockColumn * 4 + x < width; ++x)
                {
                    uint8_t* pixel = bgra + (size_t(blockRow * 4 + y) * width + blockColumn * 4 + x) * 4;
                    const uint8_t* texel = texels[y * 4 + x];
                    pixel[0] = texel[0];
                    pixel[1] = texel[1];
                    pixel[2] = texel[2];
                    pixel[3] = texel[3];
                }
            }
        }
    }
    return true;
}

} // namespace platform
