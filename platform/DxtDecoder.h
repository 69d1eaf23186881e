// Decoding DXT1, DXT3 and DXT5 blocks into 32-bit pixels, for a device that keeps
// compressed textures uncompressed (a software rasterizer decodes every texel of a
// compressed texture on every lookup).
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>

namespace platform
{

// Decodes a width x height level whose 4 x 4 blocks lie row by row, `pitch` bytes from one
// row of blocks to the next, into blue-green-red-alpha pixels, rows width * 4 bytes apart.
// DXT1 blocks whose first colour is not above the second have three colours and transparent
// black. False for another format.
bool DecodeDxtLevel(RenderFormat format, const uint8_t* blocks, uint32_t pitch, uint32_t width,
                    uint32_t height, uint8_t* bgra);

} // namespace platform
