// Image codecs the texture code uses: JPEG decoding over libjpeg(-turbo) and DXT
// compression over the NVIDIA texture tools. Pictures go in and out as plain bytes; the
// engine side owns the pixel layout and all logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform
{

struct JpegInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    // 1 (grey) or 3 (colour); other stored layouts are refused.
    uint32_t channels = 0;
};

// Reads the parameters of a JPEG held in memory. False, with the reason in `error`,
// for data that is not a JPEG the decoder supports.
bool ReadJpegHeader(const uint8_t* bytes, size_t size, JpegInfo& info, std::string& error);

// Decodes a JPEG held in memory into `out`, rows top first with no gaps between them,
// each pixel `pixelBytes` bytes apart. Grey pictures give one grey byte, colour pictures
// red, green, blue; with forceRgb grey pictures give red, green, blue too. Bytes of a pixel
// beyond those are left as they are. `out` must hold width x height x pixelBytes bytes
// (checked against outSize). Truncated or corrupt data fails; `out` may then be partly
// written.
bool DecodeJpeg(const uint8_t* bytes, size_t size, bool forceRgb, uint32_t pixelBytes, uint8_t* out,
                size_t outSize, JpegInfo& info, std::string& error);

// As DecodeJpeg with forceRgb into 4-byte pixels, each row decoded straight into place:
// the fourth byte of every pixel is overwritten with an undefined value, for callers that
// fill it afterwards.
bool DecodeJpegRgbx(const uint8_t* bytes, size_t size, uint8_t* out, size_t outSize, JpegInfo& info,
                    std::string& error);

// Decodes a JPEG held in memory row by row, top first, handing each row to `takeRow` as
// soon as it is decoded: its y, then the width's pixels of one grey byte, or red, green,
// blue (with forceRgb grey pictures give red, green, blue too). A caller that folds the
// picture into its own layout does so while the row is in the cache, with no buffer of
// the whole picture. Fails as DecodeJpeg; rows already handed over stay taken.
bool DecodeJpegRows(const uint8_t* bytes, size_t size, bool forceRgb, JpegInfo& info, std::string& error,
                    const std::function<void(uint32_t y, const uint8_t* row)>& takeRow);

// Encodes 3-byte blue-green-red pixels, rows bottom-up with no gaps, as a baseline JPEG
// with 2 x 2 chroma subsampling at the given quality (1 to 100). False, with the reason in
// `error`, when the encoder refuses.
bool EncodeJpegBgr(const uint8_t* bgrBottomUp, uint32_t width, uint32_t height, int quality,
                   std::vector<uint8_t>& out, std::string& error);

enum class DxtFormat
{
    DXT1,
    DXT5,
};

struct DxtResult
{
    // The whole mip chain, largest level first, each level's 4 x 4 blocks row by row.
    std::vector<uint8_t> data;
    // Size of the largest level: the largest powers of two not above the input's.
    uint32_t width = 0;
    uint32_t height = 0;
};

// Compresses one face of 32-bit blue-green-red-alpha pixels, rows `pitch` bytes apart.
// False, with the reason in `error`, when the library refuses the picture.
bool CompressDxt(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch, DxtFormat format,
                 DxtResult& result, std::string& error);

} // namespace platform
