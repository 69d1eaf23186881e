// CTextureImage: the in-memory picture behind a texture: 8-, 24- or 32-bit pixels in
// red-green-blue(-alpha) order with the bottom row first in memory, or DXT-compressed
// mip chains; with the readers and writers of TGA, JPEG, raw and ".texture" files, depth
// conversion, resizing, reduction, the cube-map cross and DXT compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CInputFile;
class Vector;

// DXT kinds of a compressed picture.
constexpr int32_t TEXTURE_DXT_NONE = 0;
constexpr int32_t TEXTURE_DXT1 = 1;
constexpr int32_t TEXTURE_DXT3 = 2;
constexpr int32_t TEXTURE_DXT5 = 3;

// Compression modes: DXT1 always, DXT1 unless translucent alpha is present; any other
// value means DXT5.
constexpr int32_t TEXTURE_COMPRESS_DXT1 = 1;
constexpr int32_t TEXTURE_COMPRESS_AUTO = 4;

// A rectangle of a picture or of a colour grid, in cells.
struct TextureRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class CTextureImage
{
public:
    // Largest width or height, and most bytes, of a picture; bigger ones are refused
    // before anything is allocated.
    static constexpr int32_t kMaxDimension = 16384;
    static constexpr int64_t kMaxDataBytes = int64_t(1) << 30;
    // Bytes of the ".texture" file header.
    static constexpr size_t kTextureFileHeaderSize = 33;

    CTextureImage();
    virtual ~CTextureImage();
    CTextureImage(const CTextureImage&) = delete;
    CTextureImage& operator=(const CTextureImage&) = delete;

    // Frees the data; the size and format stay.
    virtual void FreeData();
    // Frees the data and, for a size above 0 (at most kMaxDataBytes), allocates a new
    // block of that many bytes. Whether a block is held afterwards.
    virtual bool Allocate(int64_t bytes);

    // TGA through the file system: true colour (2) and run-length true colour (10) of 24 or
    // 32 bits, colour-mapped (1, its index bytes as grey) and grey (3) of 8 bits, rows
    // top or bottom first. With allowConvert a 32-bit picture whose alpha is 0 everywhere
    // or 255 everywhere becomes 24-bit. False, logged, for anything unreadable.
    bool LoadTGA(const char* path, bool allowConvert);
    // The same from bytes in memory; name is used in messages.
    bool ReadTGA(const uint8_t* bytes, size_t size, const char* name, bool allowConvert);
    // Plain (8-bit pictures as grey, type 3) or run-length encoded (24 and 32 bits only).
    bool SaveTGA(const char* path, bool runLength) const;

    // Reads the ".texture" file of a source path. Outside the game mode and with checkAge,
    // a compressed file older than its source is refused. False for a missing file, one
    // that is not "S3TC", and (logged) one whose data does not match its header.
    bool LoadCompressed(const char* sourcePath, bool checkAge);
    // The ".texture" format from bytes in memory.
    bool ReadCompressed(const uint8_t* bytes, size_t size, const char* name);
    // Compresses the picture to DXT in place and writes it to the ".texture" file of the
    // source path.
    bool CompressToFile(const char* sourcePath);
    // Writes the picture as held: DXT as "S3TC", 24- and 32-bit pixels as " BGR" and "ABGR".
    bool SaveTextureFile(const char* path) const;
    // Compresses every face in place (see CompressToFile); false, picture unchanged, when
    // a face cannot be compressed.
    bool Compress();

    // JPEG from memory: one grey byte or three colour bytes a pixel, rows top first. With
    // headerOnly only the size and format are read.
    bool DecodeJPEG(const uint8_t* bytes, size_t size, bool headerOnly);
    // As DecodeJPEG with extra zeroed bytes after each pixel's colour bytes.
    bool DecodeJPEGWithExtraBytes(const uint8_t* bytes, size_t size, int32_t extraBytesPerPixel);
    // Reads the rest of an open stream and decodes it.
    bool LoadJPEG(CInputFile& stream);
    // A JPEG file as three colour bytes a pixel, grey pictures included.
    bool LoadJPEGFile(const char* path);
    // Raw picture: width, height, 4 unused bytes, then rows of 4-byte pixels top first.
    bool LoadRaw(const char* path);

    bool Create(int32_t width, int32_t height, int32_t bits, bool clear);
    // Room for dataSize bytes of DXT data of that kind and size, to be filled through
    // GetData (a stored block read straight into the picture). False for a size outside
    // the limits or a kind that is not DXT1, 3 or 5.
    bool CreateCompressed(int32_t width, int32_t height, int32_t dxtKind, int32_t dataSize);
    // Copies width x height x bits / 8 bytes.
    bool CreateFromData(const uint8_t* bytes, int32_t width, int32_t height, int32_t bits);
    // Colours are red, green, blue, alpha in x, y, z, w from 0 to 1; each is clamped in
    // place first.
    bool CreateFromColors(Vector* colors, int32_t width, int32_t height, int32_t bits);
    // Samples the rect of a colour grid `stride` cells wide into a width x height picture.
    bool CreateFromColorsRect(Vector* colors, const TextureRect& rect, int32_t width, int32_t height,
                              int32_t stride, int32_t bits);
    // Writes the pixels of rect (memory rows) into the grid from cell (targetX, targetY)
    // on, as byte / 255; alpha 1 for pictures without alpha.
    void ReadIntoColors(Vector* colors, const TextureRect& rect, int32_t targetX, int32_t targetY,
                        int32_t stride) const;

    // To 8 bits (green), 24 bits (from 32) or 32 bits (from 24, alpha from green).
    bool ConvertBitsPerPixel(int32_t bits);
    // Lanczos-3 resampling of uncompressed pictures (each cube face by itself).
    bool Resize(int32_t width, int32_t height);
    // Divides the size by factor: uncompressed pictures are resampled, DXT pictures drop
    // whole mip levels (the smallest power of two not below factor).
    void Reduce(int32_t factor);
    // Cuts a 3:4 cross into the six faces of a cube map.
    bool CutCubeCross();
    // Converts to 32 bits; pixels of colour 0xRRGGBB get alpha, all others 255.
    void SetAlphaFromColorKey(uint8_t alpha, uint32_t color);
    // y counted from the top; red in bits 0-7 ... alpha in bits 24-31. 0 outside the
    // picture and for DXT pictures.
    uint32_t GetPixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, uint32_t color);
    // A copy of the first face as 24- or 32-bit pixels in memory order, for code that reads
    // texels on the processor: 24- and 32-bit pictures are copied, 8-bit grey becomes
    // 24-bit grey and DXT pictures are decoded (their top level) to 32 bits. False, `out`
    // emptied, for a picture without data or of another format.
    bool CopyAsPixels(CTextureImage& out) const;
    // Takes over the format fields and the data of another picture, which is left empty.
    void TakeOver(CTextureImage& other);

    bool HasData() const { return m_data != nullptr; }
    int32_t GetWidth() const { return int32_t(m_width); }
    int32_t GetHeight() const { return int32_t(m_height); }
    int32_t GetSourceWidth() const { return int32_t(m_sourceWidth); }
    int32_t GetSourceHeight() const { return int32_t(m_sourceHeight); }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
    // Bytes of pixel or compressed data (kept when the data is freed).
    int32_t GetDataSize() const { return m_dataSize; }
    const uint8_t* GetData() const { return m_data.get(); }
    uint8_t* GetData() { return m_data.get(); }
    bool IsFileOrder() const { return m_fileOrder != 0; }
    int32_t GetDxtKind() const { return m_dxtKind; }
    int32_t GetCompressionMode() const { return m_compressionMode; }
    void SetCompressionMode(int32_t mode) { m_compressionMode = mode; }
    bool IsCubeMap() const { return m_cubeMap != 0; }
    int32_t GetFaceCount() const { return m_cubeMap ? 6 : 1; }

    // Bytes of a DXT mip chain from width x height down to 1 x 1.
    static int64_t GetDxtChainBytes(int32_t width, int32_t height, int32_t dxtKind);
    // 8 for DXT1, 16 for DXT3 and DXT5, 0 otherwise.
    static int32_t GetDxtBlockBytes(int32_t dxtKind);

private:
    void Clear();
    void SetPicture(std::unique_ptr<uint8_t[]> data, int32_t width, int32_t height, int32_t bits,
                    int64_t bytes);
    // 32 to 24 bits when every alpha is the same 0 or 255.
    void ConvertUniformAlphaTo24(const char* name);
    bool DecodeJpegInto(const uint8_t* bytes, size_t size, bool headerOnly, bool forceRgb, int32_t extra);

    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_sourceWidth = 0;
    uint32_t m_sourceHeight = 0;
    int32_t m_bitsPerPixel = 0;
    int32_t m_dataSize = 0;
    uint8_t m_fileOrder = 0;
    int32_t m_dxtKind = TEXTURE_DXT_NONE;
    int32_t m_compressionMode = TEXTURE_COMPRESS_AUTO;
    int32_t m_cubeMap = 0;
};
