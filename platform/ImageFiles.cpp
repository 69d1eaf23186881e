// JPEG decoding through libjpeg and DXT compression through nvtt. libjpeg reports fatal
// errors by calling back; ours jumps back to the decoding call so that a bad file fails
// instead of ending the process. Warnings (corrupt or truncated data) fail the decode too.
#include "platform/ImageFiles.h"

#include <nvtt/nvtt.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace platform
{

namespace imagefiles
{

// Turns JPEGs held in memory into pixel rows, and BGRA pixels into DXT mip chains. The three
// decoding functions read the header first to learn the size, then check or allocate their buffers
// and give DecodeScanlines a RowSink that says where each row lands. A JpegErrorManager on the
// stack carries the failure text from the libjpeg callbacks to the function that set the jump
// point. CompressDxt packs the rows if needed, supplies its own mip levels for power-of-two sizes
// and collects the library's output through two handler objects. Nothing is kept between calls.
bool IsPowerOfTwo(uint32_t value)
{
    // Clearing the lowest set bit leaves zero only for a single bit: 8 & 7 is 0, but 6 & 5 is 4.
    // Zero would pass that test too, so it is excluded first.
    return value != 0 && (value & (value - 1)) == 0;
}

// The mipmap levels below a BGRA picture whose sides are powers of two, down to 1 x 1:
// each pixel the rounded mean of the 2 x 2 (or, along a side of 1, 2 x 1) pixels above.
std::vector<std::vector<uint8_t>> BoxMipmaps(const uint8_t* bgra, uint32_t width, uint32_t height)
{
    // A 4 x 2 picture gives 2 x 1 and then 1 x 1; a 1 x 1 picture gives an empty list. The input
    // itself is not part of the result, so levels[0] is mip level 1.
    std::vector<std::vector<uint8_t>> levels;
    const uint8_t* above = bgra;
    while (width > 1 || height > 1)
    {
        const uint32_t nextWidth = std::max(1u, width / 2);
        const uint32_t nextHeight = std::max(1u, height / 2);
        // Along a side of 1 the step is 0, so the same pixel is read twice and the sum still has
        // four terms. Values 10 and 13 then give 46, and (46 + 2) / 4 = 12, the rounded mean.
        const uint32_t stepX = width > 1 ? 1 : 0;
        const uint32_t stepY = height > 1 ? 1 : 0;
        std::vector<uint8_t> level(size_t(nextWidth) * nextHeight * 4);
        for (uint32_t y = 0; y < nextHeight; ++y)
            for (uint32_t x = 0; x < nextWidth; ++x)
            {
                // Offsets are in the level above, so width must still be that level's width here;
                // it is halved only after the whole level is done.
                const size_t top = (size_t(y) * 2 * width + size_t(x) * 2) * 4;
                const size_t bottom = top + size_t(stepY) * width * 4;
                for (uint32_t c = 0; c < 4; ++c)
                {
                    const uint32_t sum = above[top + c] + above[top + stepX * 4 + c] + above[bottom + c] +
                                         above[bottom + stepX * 4 + c];
                    level[(size_t(y) * nextWidth + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
            }
        levels.push_back(std::move(level));
        // This pointer stays good when the outer vector grows, because moving the inner vectors
        // keeps their heap buffers.
        above = levels.back().data();
        width = nextWidth;
        height = nextHeight;
    }
    return levels;
}

// The libjpeg error struct extended with our own fields. `base` must stay the first member: the
// callbacks receive only a pointer to it and cast that back to the whole struct. `message` holds
// the first warning, or the fatal error, which overwrites it.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int warnings;
};

// Must not return, since libjpeg relies on error_exit leaving for good. The text is formatted
// before the jump, which makes setjmp return 1 and so enter the failure branch of the function
// that owns the manager.
extern "C" void OnJpegFatal(j_common_ptr info)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Level -1 is a warning about the data; higher levels are traces.
extern "C" void OnJpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // Only the first warning's text is kept; later ones just raise the count, which
    // DecodeScanlines tests between rows.
    if (manager->warnings++ == 0)
        (*info->err->format_message)(info, manager->message);
}

// The standard setup fills in every handler, so our two replacements have to come after it.
// format_message stays the library's and is what the callbacks use to build the text.
void InitErrorManager(JpegErrorManager& manager)
{
    jpeg_std_error(&manager.base);
    manager.base.error_exit = OnJpegFatal;
    manager.base.emit_message = OnJpegMessage;
    // An empty message means that libjpeg gave no reason; DecodeScanlines then substitutes its
    // own.
    manager.message[0] = '\0';
    manager.warnings = 0;
}

// Four-component files, such as CMYK, are refused here because libjpeg does not convert them to
// the RGB output that the decoders request.
bool ChannelsSupported(const jpeg_decompress_struct& decoder)
{
    return decoder.num_components == 1 || decoder.num_components == 3;
}

// Where each decoded row goes: `at` answers the buffer of scanline y, `done` (when set)
// takes the filled row before the next is decoded.
struct RowSink
{
    uint8_t* (*at)(void* context, uint32_t y) = nullptr;
    void (*done)(void* context, uint32_t y, const uint8_t* row) = nullptr;
    void* context = nullptr;
};

// The decoding loop of every public form: every row of the picture decoded in the colour
// space into the sink, top first. Truncated or corrupt data fails with the reason.
bool DecodeScanlines(const uint8_t* bytes, size_t size, J_COLOR_SPACE space, const RowSink& sink,
                     std::string& error)
{
    jpeg_decompress_struct decoder;
    JpegErrorManager errors;
    InitErrorManager(errors);
    decoder.err = &errors.base;
    // Set before the first libjpeg call, because any of them may end in OnJpegFatal. Destroying
    // the decoder here frees whatever it had allocated up to the error.
    if (setjmp(errors.jump))
    {
        error = errors.message;
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    // Has to sit between these two calls: reading the header chooses a default output space, and
    // starting the decompression fixes the conversion.
    decoder.out_color_space = space;
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height && errors.warnings == 0)
    {
        // Taken before the read, which advances output_scanline; `done` needs the number of the
        // row just decoded.
        const uint32_t y = decoder.output_scanline;
        JSAMPROW row = sink.at(sink.context, y);
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1)
            break;
        // A row that raised a warning is still handed over, and the loop stops at its next test. A
        // sink can therefore receive rows of a picture that ends up failing.
        if (sink.done != nullptr)
            sink.done(sink.context, y, row);
    }
    const bool complete = decoder.output_scanline == decoder.output_height && errors.warnings == 0;
    // Finishing is only allowed once all rows are read; before that libjpeg treats it as a fatal
    // error. Destroying alone is enough to drop an incomplete decode.
    if (complete)
        jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    // Warnings are tested again because finishing reads on to the end of the file and can raise
    // new ones.
    if (!complete || errors.warnings != 0)
    {
        error = errors.message[0] ? errors.message : "the picture data ends early";
        return false;
    }
    return true;
}

// Receives the compressor's output and appends it to the caller's DxtResult, which must outlive
// the handler. The size comes from what the library reports for level 0, after its rounding, not
// from the input.
class DxtOutput : public nvtt::OutputHandler
{
public:
    explicit DxtOutput(DxtResult& result) : m_result(result) {}
    void beginImage(int, int width, int height, int, int, int mipLevel) override
    {
        // A width of 0 means that no size is recorded yet, so the result must be reset before
        // compressing. CompressDxt also reads a remaining 0 as failure.
        if (mipLevel == 0 && m_result.width == 0)
        {
            m_result.width = uint32_t(width);
            m_result.height = uint32_t(height);
        }
    }
    bool writeData(const void* data, int size) override
    {
        if (size > 0)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            m_result.data.insert(m_result.data.end(), bytes, bytes + size);
        }
        return true;
    }

private:
    DxtResult& m_result;
};

// Remembers the first error the library reports, so a later one cannot replace the original cause.
class DxtErrors : public nvtt::ErrorHandler
{
public:
    void error(nvtt::Error code) override
    {
        if (!m_failed)
            m_message = nvtt::errorString(code);
        m_failed = true;
    }
    bool Failed() const { return m_failed; }
    const std::string& Message() const { return m_message; }

private:
    bool m_failed = false;
    std::string m_message;
};

} // namespace imagefiles

// Parses only the header and decodes no pixels, so corrupt picture data further on shows up only
// in DecodeScanlines. After a libjpeg error or empty input `info` is all zero; after an
// unsupported component count it still holds the size and count that were found.
bool ReadJpegHeader(const uint8_t* bytes, size_t size, JpegInfo& info, std::string& error)
{
    using namespace imagefiles;
    info = JpegInfo();
    if (bytes == nullptr || size == 0)
    {
        error = "no data";
        return false;
    }
    jpeg_decompress_struct decoder;
    JpegErrorManager errors;
    InitErrorManager(errors);
    decoder.err = &errors.base;
    if (setjmp(errors.jump))
    {
        error = errors.message;
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    // Everything needed is copied out before the decoder is destroyed.
    const bool supported = ChannelsSupported(decoder);
    info.width = decoder.image_width;
    info.height = decoder.image_height;
    info.channels = uint32_t(decoder.num_components);
    jpeg_destroy_decompress(&decoder);
    if (!supported)
    {
        error = "unsupported number of colour components";
        return false;
    }
    return true;
}

// Reads the header twice, here for the size check and again in DecodeScanlines. For a 100 x 50
// picture with forceRgb and pixelBytes 4, `needed` is 20000, a row in `out` takes 400 bytes and
// the scratch row 300.
bool DecodeJpeg(const uint8_t* bytes, size_t size, bool forceRgb, uint32_t pixelBytes, uint8_t* out,
                size_t outSize, JpegInfo& info, std::string& error)
{
    using namespace imagefiles;
    if (!ReadJpegHeader(bytes, size, info, error))
        return false;
    const uint32_t produced = forceRgb ? 3u : info.channels;
    // Computed in 64 bits: 40000 x 40000 pixels of 4 bytes are 6,400,000,000 bytes, which would
    // wrap in 32 bits and pass the test.
    const uint64_t needed = uint64_t(info.width) * info.height * pixelBytes;
    // pixelBytes below `produced` would make neighbouring pixels overlap.
    if (out == nullptr || pixelBytes < produced || needed > outSize)
    {
        error = "output buffer does not fit the picture";
        return false;
    }
    // Rows are decoded straight into place when pixels have no extra bytes, else through
    // one scratch row.
    struct Target
    {
        uint8_t* out;
        size_t rowBytes;
        uint32_t width;
        uint32_t produced;
        uint32_t pixelBytes;
        std::vector<uint8_t> scratch;
    };
    const bool direct = pixelBytes == produced;
    Target target{out,        size_t(info.width) * pixelBytes,
                  info.width, produced,
                  pixelBytes, std::vector<uint8_t>(direct ? 0 : size_t(info.width) * produced)};
    RowSink sink;
    sink.context = &target;
    if (direct)
    {
        sink.at = [](void* context, uint32_t y)
        {
            auto& t = *static_cast<Target*>(context);
            return t.out + size_t(y) * t.rowBytes;
        };
    }
    else
    {
        sink.at = [](void* context, uint32_t) { return static_cast<Target*>(context)->scratch.data(); };
        sink.done = [](void* context, uint32_t y, const uint8_t* source)
        {
            auto& t = *static_cast<Target*>(context);
            uint8_t* row = t.out + size_t(y) * t.rowBytes;
            if (t.produced == 3)
            {
                // The common case of colour with spare bytes: fixed-size copies the compiler
                // turns into plain moves.
                for (uint32_t x = 0; x < t.width; ++x, source += 3, row += t.pixelBytes)
                {
                    row[0] = source[0];
                    row[1] = source[1];
                    row[2] = source[2];
                }
                return;
            }
            // Reached only for grey output, as `produced` is 1 or 3: one byte is written per pixel
            // and the spare ones are skipped.
            for (uint32_t x = 0; x < t.width; ++x)
                std::memcpy(row + size_t(x) * t.pixelBytes, source + size_t(x) * t.produced, t.produced);
        };
    }
    // `produced` is 1 only for a grey file without forceRgb; in the other cases libjpeg converts
    // to RGB, grey files included.
    return DecodeScanlines(bytes, size, produced == 1 ? JCS_GRAYSCALE : JCS_RGB, sink, error);
}

// Needs no scratch row, since libjpeg-turbo's RGBX output already has the 4-byte layout of `out`.
bool DecodeJpegRgbx(const uint8_t* bytes, size_t size, uint8_t* out, size_t outSize, JpegInfo& info,
                    std::string& error)
{
    using namespace imagefiles;
    if (!ReadJpegHeader(bytes, size, info, error))
        return false;
    if (out == nullptr || uint64_t(info.width) * info.height * 4 > outSize)
    {
        error = "output buffer does not fit the picture";
        return false;
    }
    struct Target
    {
        uint8_t* out;
        size_t rowBytes;
    } target{out, size_t(info.width) * 4};
    RowSink sink;
    sink.context = &target;
    sink.at = [](void* context, uint32_t y)
    {
        auto& t = *static_cast<Target*>(context);
        return t.out + size_t(y) * t.rowBytes;
    };
    return DecodeScanlines(bytes, size, JCS_EXT_RGBX, sink, error);
}

// Every row passes through the same buffer, so the pointer given to takeRow is good only during
// that call; a caller that wants to keep the pixels must copy them.
bool DecodeJpegRows(const uint8_t* bytes, size_t size, bool forceRgb, JpegInfo& info, std::string& error,
                    const std::function<void(uint32_t y, const uint8_t* row)>& takeRow)
{
    using namespace imagefiles;
    if (!ReadJpegHeader(bytes, size, info, error))
        return false;
    const uint32_t produced = forceRgb ? 3u : info.channels;
    struct Target
    {
        // Points at the caller's function without copying it, which works because decoding ends
        // before this function returns.
        const std::function<void(uint32_t, const uint8_t*)>* takeRow;
        std::vector<uint8_t> row;
    } target{&takeRow, std::vector<uint8_t>(size_t(info.width) * produced)};
    RowSink sink;
    sink.context = &target;
    sink.at = [](void* context, uint32_t) { return static_cast<Target*>(context)->row.data(); };
    sink.done = [](void* context, uint32_t y, const uint8_t* row)
    { (*static_cast<Target*>(context)->takeRow)(y, row); };
    return DecodeScanlines(bytes, size, produced == 1 ? JCS_GRAYSCALE : JCS_RGB, sink, error);
}

// On failure `result` is left empty, with no partial chain in it. On success its width and height
// may be smaller than the ones passed in.
bool CompressDxt(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t pitch, DxtFormat format,
                 DxtResult& result, std::string& error)
{
    using namespace imagefiles;
    result = DxtResult();
    if (bgra == nullptr || width == 0 || height == 0 || pitch < width * 4)
    {
        error = "empty picture";
        return false;
    }
    // The library takes tightly packed rows only.
    std::vector<uint8_t> packed;
    const uint8_t* pixels = bgra;
    // With width 100 and pitch 512, 400 bytes of each row are copied and the 112 bytes of padding
    // dropped. Rows that are already tight are used in place.
    if (pitch != width * 4)
    {
        packed.resize(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * width * 4, bgra + size_t(y) * pitch, size_t(width) * 4);
        pixels = packed.data();
    }

    nvtt::InputOptions input;
    // The layout comes first because it sets up the level sizes against which setMipmapData checks
    // each picture.
    input.setTextureLayout(nvtt::TextureType_2D, int(width), int(height));
    input.setFormat(nvtt::InputFormat_BGRA_8UB);
    if (!input.setMipmapData(pixels, int(width), int(height)))
    {
        error = "the compressor refused the picture";
        return false;
    }
    // The library's own mipmap filter does not always give the same bytes for the same
    // picture; the levels made here do, so a compressed texture is reproducible. Sizes
    // that are no power of two keep the library's rounding and filter.
    std::vector<std::vector<uint8_t>> levels;
    if (imagefiles::IsPowerOfTwo(width) && imagefiles::IsPowerOfTwo(height))
    {
        levels = imagefiles::BoxMipmaps(pixels, width, height);
        for (size_t level = 0; level < levels.size(); ++level)
        {
            // levels[0] is mip level 1, hence the + 1. For 8 x 2 the sizes are 4 x 1, 2 x 1 and 1
            // x 1; the shift takes the height to 0 from the second on, and max lifts it back to 1.
            const int levelWidth = std::max(1, int(width >> (level + 1)));
            const int levelHeight = std::max(1, int(height >> (level + 1)));
            if (!input.setMipmapData(levels[level].data(), levelWidth, levelHeight, 1, 0, int(level + 1)))
            {
                error = "the compressor refused a mipmap level";
                return false;
            }
        }
    }
    // Needed for sizes that are no power of two, where only the top level was supplied and the
    // library makes the rest.
    input.setMipmapGeneration(true);
    // A 300 x 200 picture becomes 256 x 128; powers of two keep their size.
    input.setRoundMode(nvtt::RoundMode_ToPreviousPowerOfTwo);

    nvtt::CompressionOptions compression;
    compression.setFormat(format == DxtFormat::DXT1 ? nvtt::Format_DXT1 : nvtt::Format_DXT5);
    compression.setQuality(nvtt::Quality_Normal);

    DxtOutput output(result);
    DxtErrors errors;
    nvtt::OutputOptions outputOptions;
    outputOptions.setOutputHandler(&output);
    outputOptions.setErrorHandler(&errors);
    // Without the header the data holds nothing but compressed blocks, so level offsets count from
    // byte 0.
    outputOptions.setOutputHeader(false);

    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    const bool done = compressor.process(input, compression, outputOptions);
    // Data already appended before an error is thrown away below, so a caller never sees half a
    // chain.
    if (!done || errors.Failed() || result.data.empty() || result.width == 0)
    {
        error = errors.Failed() ? errors.Message() : "the compressor produced nothing";
        result = DxtResult();
        return false;
    }
    return true;
}

} // namespace platform
