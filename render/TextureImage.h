// CTextureImage: the in-memory picture behind a texture, 8-, 24- or 32-bit pixels in
// red-green-blue(-alpha) order with the bottom row first in memory, and the TGA reader
// that fills it.
#pragma once

#include <cstdint>
#include <memory>

class CTextureImage
{
public:
    // Largest width or height read; bigger pictures are refused before any allocation.
    static constexpr int32_t kMaxDimension = 16384;

    CTextureImage() = default;
    CTextureImage(const CTextureImage&) = delete;
    CTextureImage& operator=(const CTextureImage&) = delete;

    // Reads a TGA picture through the file system: true colour (type 2) and run-length true
    // colour (type 10) of 24 or 32 bits, and 8-bit pictures of type 1. With allowConvert a
    // 32-bit picture whose alpha is 0 everywhere or 255 everywhere becomes 24-bit. False
    // (logged) when the file cannot be opened, is cut short or has another format; the
    // image is then empty.
    bool LoadTGA(const char* path, bool allowConvert);
    // Frees the pixels; the size and format stay.
    void FreeData();

    bool HasData() const { return m_data != nullptr; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    // width x height x bits / 8 of the picture read (kept when the pixels are freed).
    int32_t GetDataSize() const { return m_dataSize; }
    const uint8_t* GetData() const { return m_data.get(); }
    // The pixel at (x, y), y counted from the top, as red, green, blue, alpha (alpha 255
    // for 24-bit pictures, the grey value four times for 8-bit ones); 0 outside the picture.
    uint32_t GetPixelRgba(int32_t x, int32_t y) const;

private:
    void Clear();
    // 32 to 24 bits when every alpha is the same 0 or 255.
    void ConvertUniformAlphaTo24(const char* path);

    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitsPerPixel = 0;
    int32_t m_dataSize = 0;
};
