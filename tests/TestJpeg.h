// JPEG pictures for tests, encoded with libjpeg itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

// Encodes packed rows (top first) of 1, 3 or 4 components at the given quality, baseline or
// progressive.
inline std::vector<uint8_t> EncodeTestJpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                           int components, bool progressive = false)
{
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // Null with size 0 makes jpeg_mem_dest allocate the buffer itself; jpeg_finish_compress leaves
    // the final address and length here, and freeing it falls to this function.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = components;
    encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults follow from in_color_space, so it is set before them; quality and progression
    // come after because the defaults overwrite them.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height)
    {
        // Rows are width * components bytes apart: at width 5 with 3 components, row 2 starts at
        // byte 30. jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row =
            const_cast<uint8_t*>(pixels.data()) + size_t(encoder.next_scanline) * size_t(width * components);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&encoder);
    std::free(out);
    return bytes;
}
