// The bytes of an uncompressed 32-bit TGA of one colour, for tests that write their own
// textures. With lastAlpha set, the last pixel takes that alpha instead of a.
#pragma once

#include <cstdint>
#include <string>

inline std::string Tga32(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255,
                         int lastAlpha = -1)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width);
    bytes[14] = char(height);
    bytes[16] = 32;
    bytes[17] = 8;
    for (int i = 0; i < width * height; ++i)
    {
        const uint8_t alpha = i == width * height - 1 && lastAlpha >= 0 ? uint8_t(lastAlpha) : a;
        bytes += std::string{char(b), char(g), char(r), char(alpha)};
    }
    return bytes;
}
