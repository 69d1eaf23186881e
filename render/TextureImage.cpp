// Texture images in memory: creation, depth conversion, pixel access, Lanczos resizing,
// reduction by whole mip levels, the cube-map cross and DXT compression. The file formats
// live in TextureImageFiles.cpp.
#include "render/TextureImage.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "platform/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <vector>

namespace textureimage
{

// Half-width of the Lanczos kernel.
constexpr double kLanczosLobes = 3.0;
// Alpha below this counts as translucent when the compression mode chooses the format.
constexpr uint8_t kTranslucentAlpha = 250;
// Smallest face edge the compressor is given.
constexpr int32_t kMinCompressedEdge = 4;

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    // In double, with the double pi: the resampled texels keep their values.
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

double Lanczos(double x)
{
    return std::fabs(x) < kLanczosLobes ? Sinc(x) * Sinc(x / kLanczosLobes) : 0.0;
}

// The source taps of each output position along one axis.
struct LanczosTaps
{
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<double> weights; // count[i] weights of output i, one after another
    std::vector<size_t> offset;
};

LanczosTaps BuildLanczosTaps(int32_t sourceSize, int32_t targetSize)
{
    LanczosTaps taps;
    const double scale = double(targetSize) / double(sourceSize);
    const double filterScale = std::min(scale, 1.0);
    const double support = kLanczosLobes / filterScale;
    for (int32_t i = 0; i < targetSize; ++i)
    {
        const double centre = (double(i) + 0.5) / scale;
        const int32_t low = std::max(0, int32_t(std::floor(centre - support)));
        const int32_t high = std::min(sourceSize - 1, int32_t(std::ceil(centre + support)));
        taps.first.push_back(low);
        taps.offset.push_back(taps.weights.size());
        double total = 0.0;
        for (int32_t j = low; j <= high; ++j)
        {
            const double weight = Lanczos((double(j) + 0.5 - centre) * filterScale);
            taps.weights.push_back(weight);
            total += weight;
        }
        // Normalised here so that each output is the weighted sum over the sum of weights.
        const size_t start = taps.offset.back();
        for (size_t k = start; k < taps.weights.size(); ++k)
            taps.weights[k] = total != 0.0 ? taps.weights[k] / total : 0.0;
        taps.count.push_back(high - low + 1);
    }
    return taps;
}

// Truncated and limited to a byte; the tiny bias keeps values that are whole numbers in
// exact arithmetic from truncating one below through rounding noise.
uint8_t ToByte(double value)
{
    const double biased = value + 1e-6;
    if (!(biased > 0.0))
        return 0;
    return biased >= 255.0 ? 255 : uint8_t(biased);
}

// Resamples one face of `channels`-byte pixels, first along x, then along y.
void ResampleFace(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* target,
                  int32_t targetWidth, int32_t targetHeight, int32_t channels)
{
    const LanczosTaps across = BuildLanczosTaps(sourceWidth, targetWidth);
    const LanczosTaps down = BuildLanczosTaps(sourceHeight, targetHeight);
    std::vector<double> buffer(size_t(targetWidth) * size_t(sourceHeight) * size_t(channels));
    for (int32_t y = 0; y < sourceHeight; ++y)
    {
        const uint8_t* row = source + size_t(y) * size_t(sourceWidth) * size_t(channels);
        double* out = buffer.data() + size_t(y) * size_t(targetWidth) * size_t(channels);
        for (int32_t x = 0; x < targetWidth; ++x)
        {
            const double* weights = across.weights.data() + across.offset[size_t(x)];
            const uint8_t* tap = row + size_t(across.first[size_t(x)]) * size_t(channels);
            for (int32_t c = 0; c < channels; ++c)
            {
                double sum = 0.0;
                for (int32_t k = 0; k < across.count[size_t(x)]; ++k)
                    sum += weights[k] * tap[size_t(k) * size_t(channels) + size_t(c)];
                out[size_t(x) * size_t(channels) + size_t(c)] = sum;
            }
        }
    }
    const size_t rowValues = size_t(targetWidth) * size_t(channels);
    for (int32_t y = 0; y < targetHeight; ++y)
    {
        const double* weights = down.weights.data() + down.offset[size_t(y)];
        const double* tap = buffer.data() + size_t(down.first[size_t(y)]) * rowValues;
        uint8_t* out = target + size_t(y) * rowValues;
        for (size_t v = 0; v < rowValues; ++v)
        {
            double sum = 0.0;
            for (int32_t k = 0; k < down.count[size_t(y)]; ++k)
                sum += weights[k] * tap[size_t(k) * rowValues + v];
            out[v] = ToByte(sum);
        }
    }
}

float Clamp01(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// Every component of the colour is clamped in place; the first `count` are stored as bytes.
void StoreColor(Vector& color, uint8_t* out, int32_t count)
{
    float* components[4] = {&color.x, &color.y, &color.z, &color.w};
    for (int32_t c = 0; c < 4; ++c)
    {
        *components[c] = Clamp01(*components[c]);
        if (c < count)
            out[c] = uint8_t(*components[c] * 255.0f);
    }
}

bool BitsAllowed(int32_t bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

} // namespace textureimage

CTextureImage::CTextureImage() = default;

CTextureImage::~CTextureImage() = default;

void CTextureImage::Clear()
{
    m_data.reset();
    m_width = m_height = 0;
    m_sourceWidth = m_sourceHeight = 0;
    m_bitsPerPixel = 0;
    m_dataSize = 0;
    m_fileOrder = 0;
    m_dxtKind = TEXTURE_DXT_NONE;
    m_cubeMap = 0;
}

void CTextureImage::FreeData()
{
    m_data.reset();
}

bool CTextureImage::Allocate(int64_t bytes)
{
    FreeData();
    if (bytes > 0 && bytes <= kMaxDataBytes)
        m_data.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    return m_data != nullptr;
}

void CTextureImage::SetPicture(std::unique_ptr<uint8_t[]> data, int32_t width, int32_t height, int32_t bits,
                               int64_t bytes)
{
    m_data = std::move(data);
    m_width = m_sourceWidth = uint32_t(width);
    m_height = m_sourceHeight = uint32_t(height);
    m_bitsPerPixel = bits;
    m_dataSize = int32_t(bytes);
    m_fileOrder = 0;
    m_dxtKind = TEXTURE_DXT_NONE;
    m_cubeMap = 0;
}

void CTextureImage::TakeOver(CTextureImage& other)
{
    if (&other == this)
        return;
    m_data = std::move(other.m_data);
    m_width = other.m_width;
    m_height = other.m_height;
    m_sourceWidth = other.m_sourceWidth;
    m_sourceHeight = other.m_sourceHeight;
    m_bitsPerPixel = other.m_bitsPerPixel;
    m_dataSize = other.m_dataSize;
    m_fileOrder = other.m_fileOrder;
    m_dxtKind = other.m_dxtKind;
    m_compressionMode = other.m_compressionMode;
    m_cubeMap = other.m_cubeMap;
    other.Clear();
}

int32_t CTextureImage::GetDxtBlockBytes(int32_t dxtKind)
{
    if (dxtKind == TEXTURE_DXT1)
        return 8;
    return dxtKind == TEXTURE_DXT3 || dxtKind == TEXTURE_DXT5 ? 16 : 0;
}

int64_t CTextureImage::GetDxtChainBytes(int32_t width, int32_t height, int32_t dxtKind)
{
    const int64_t block = GetDxtBlockBytes(dxtKind);
    if (block == 0 || width <= 0 || height <= 0)
        return 0;
    int64_t total = 0;
    int64_t w = width;
    int64_t h = height;
    for (;;)
    {
        total += block * ((w + 3) / 4) * ((h + 3) / 4);
        if (w == 1 && h == 1)
            return total;
        w = std::max<int64_t>(1, w / 2);
        h = std::max<int64_t>(1, h / 2);
    }
}

// ---------------------------------------------------------------------------------------
// Creation

bool CTextureImage::Create(int32_t width, int32_t height, int32_t bits, bool clear)
{
    using namespace textureimage;
    Clear();
    const int64_t bytes = int64_t(width) * int64_t(height) * (bits / 8);
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension || !BitsAllowed(bits) ||
        !Allocate(bytes))
        return false;
    if (clear)
        std::memset(m_data.get(), 0, size_t(bytes));
    std::unique_ptr<uint8_t[]> data = std::move(m_data);
    SetPicture(std::move(data), width, height, bits, bytes);
    return true;
}

bool CTextureImage::CreateCompressed(int32_t width, int32_t height, int32_t dxtKind, int32_t dataSize)
{
    Clear();
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        GetDxtBlockBytes(dxtKind) == 0 || !Allocate(dataSize))
        return false;
    std::unique_ptr<uint8_t[]> data = std::move(m_data);
    SetPicture(std::move(data), width, height, 32, dataSize);
    m_dxtKind = dxtKind;
    return true;
}

bool CTextureImage::CreateFromData(const uint8_t* bytes, int32_t width, int32_t height, int32_t bits)
{
    if (bytes == nullptr || !Create(width, height, bits, false))
        return false;
    std::memcpy(m_data.get(), bytes, size_t(m_dataSize));
    return true;
}

bool CTextureImage::CreateFromColors(Vector* colors, int32_t width, int32_t height, int32_t bits)
{
    using namespace textureimage;
    if (colors == nullptr || !Create(width, height, bits, false))
        return false;
    const int32_t pixelBytes = bits / 8;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        StoreColor(colors[i], m_data.get() + i * size_t(pixelBytes), pixelBytes);
    return true;
}

bool CTextureImage::CreateFromColorsRect(Vector* colors, const TextureRect& rect, int32_t width,
                                         int32_t height, int32_t stride, int32_t bits)
{
    using namespace textureimage;
    if (colors == nullptr || stride <= 0 || rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.x + rect.width > stride || !Create(width, height, bits, false))
        return false;
    const int32_t pixelBytes = bits / 8;
    for (int32_t y = 0; y < height; ++y)
    {
        const int32_t cellY = int32_t(double(y) * rect.height / height + rect.y);
        for (int32_t x = 0; x < width; ++x)
        {
            const int32_t cellX = int32_t(double(x) * rect.width / width + rect.x);
            StoreColor(colors[size_t(cellY) * size_t(stride) + size_t(cellX)],
                       m_data.get() + (size_t(y) * size_t(width) + size_t(x)) * size_t(pixelBytes),
                       pixelBytes);
        }
    }
    return true;
}

void CTextureImage::ReadIntoColors(Vector* colors, const TextureRect& rect, int32_t targetX, int32_t targetY,
                                   int32_t stride) const
{
    if (colors == nullptr || !m_data || m_dxtKind != TEXTURE_DXT_NONE || stride <= 0)
        return;
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    const int32_t left = std::max(rect.x, 0);
    const int32_t bottom = std::max(rect.y, 0);
    const int32_t right = std::min(rect.x + rect.width, GetWidth());
    const int32_t top = std::min(rect.y + rect.height, GetHeight());
    for (int32_t y = bottom; y < top; ++y)
    {
        for (int32_t x = left; x < right; ++x)
        {
            const int32_t cellX = targetX + x - rect.x;
            const int32_t cellY = targetY + y - rect.y;
            if (cellX < 0 || cellY < 0 || cellX >= stride)
                continue;
            const uint8_t* pixel = m_data.get() + (size_t(y) * m_width + size_t(x)) * size_t(pixelBytes);
            Vector& color = colors[size_t(cellY) * size_t(stride) + size_t(cellX)];
            const bool grey = pixelBytes < 3;
            color.x = pixel[0] / 255.0f;
            color.y = (grey ? pixel[0] : pixel[1]) / 255.0f;
            color.z = (grey ? pixel[0] : pixel[2]) / 255.0f;
            color.w = pixelBytes == 4 ? pixel[3] / 255.0f : 1.0f;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Conversions

void CTextureImage::ConvertUniformAlphaTo24(const char* name)
{
    if (!m_data || m_bitsPerPixel != 32 || m_cubeMap)
        return;
    const size_t pixelCount = size_t(m_width) * size_t(m_height);
    const uint8_t alpha = m_data[3];
    if (alpha != 0 && alpha != 255)
        return;
    for (size_t i = 0; i < pixelCount; ++i)
    {
        if (m_data[i * 4 + 3] != alpha)
            return;
    }
    ConvertBitsPerPixel(24);
    ConsolePrint(COLOR_GREEN, "Converting texture %s to 24bpp.", name ? name : "");
}

bool CTextureImage::ConvertBitsPerPixel(int32_t bits)
{
    if (m_dxtKind != TEXTURE_DXT_NONE)
        return false;
    if (bits == m_bitsPerPixel)
        return true;
    const int32_t from = m_bitsPerPixel / 8;
    const bool toGrey = bits == 8 && from >= 2;
    const bool drop = bits == 24 && from == 4;
    const bool widen = bits == 32 && from == 3;
    if (!m_data || (!toGrey && !drop && !widen))
        return false;
    const int32_t to = bits / 8;
    const size_t pixelCount = size_t(m_dataSize) / size_t(from);
    std::unique_ptr<uint8_t[]> converted(new (std::nothrow) uint8_t[pixelCount * size_t(to)]);
    if (!converted)
        return false;
    const uint8_t* in = m_data.get();
    uint8_t* out = converted.get();
    for (size_t i = 0; i < pixelCount; ++i, in += from, out += to)
    {
        if (toGrey)
        {
            out[0] = in[1];
            continue;
        }
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        if (widen)
            out[3] = in[1];
    }
    m_data = std::move(converted);
    m_bitsPerPixel = bits;
    m_dataSize = int32_t(pixelCount * size_t(to));
    return true;
}

void CTextureImage::SetAlphaFromColorKey(uint8_t alpha, uint32_t color)
{
    if (!ConvertBitsPerPixel(32))
        return;
    const uint8_t red = uint8_t(color >> 16);
    const uint8_t green = uint8_t(color >> 8);
    const uint8_t blue = uint8_t(color);
    uint8_t* pixel = m_data.get();
    const size_t pixelCount = size_t(m_dataSize) / 4;
    for (size_t i = 0; i < pixelCount; ++i, pixel += 4)
        pixel[3] = (pixel[0] == red && pixel[1] == green && pixel[2] == blue) ? alpha : 255;
}

uint32_t CTextureImage::GetPixel(int32_t x, int32_t y) const
{
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return 0;
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    const uint8_t* pixel =
        m_data.get() + (size_t(m_height - 1 - uint32_t(y)) * m_width + size_t(x)) * size_t(pixelBytes);
    if (pixelBytes < 3)
        return uint32_t(pixel[0]) * 0x010101u | 0xFF000000u;
    const uint32_t alpha = pixelBytes == 4 ? pixel[3] : 255u;
    return uint32_t(pixel[0]) | (uint32_t(pixel[1]) << 8) | (uint32_t(pixel[2]) << 16) | (alpha << 24);
}

void CTextureImage::SetPixel(int32_t x, int32_t y, uint32_t color)
{
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || pixelBytes == 2 || x < 0 || y < 0 || x >= GetWidth() ||
        y >= GetHeight())
        return;
    uint8_t* pixel =
        m_data.get() + (size_t(m_height - 1 - uint32_t(y)) * m_width + size_t(x)) * size_t(pixelBytes);
    if (pixelBytes == 1)
    {
        pixel[0] = uint8_t(color >> 8);
        return;
    }
    for (int32_t c = 0; c < pixelBytes; ++c)
        pixel[c] = uint8_t(color >> (8 * c));
}

// ---------------------------------------------------------------------------------------
// Size changes

bool CTextureImage::Resize(int32_t width, int32_t height)
{
    using namespace textureimage;
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || pixelBytes < 1 || width <= 0 || height <= 0 ||
        width > kMaxDimension || height > kMaxDimension)
        return false;
    const int32_t faces = GetFaceCount();
    const size_t sourceFace = size_t(m_width) * m_height * size_t(pixelBytes);
    const size_t targetFace = size_t(width) * size_t(height) * size_t(pixelBytes);
    std::unique_ptr<uint8_t[]> resized(new (std::nothrow) uint8_t[targetFace * size_t(faces)]);
    if (!resized)
        return false;
    for (int32_t face = 0; face < faces; ++face)
        ResampleFace(m_data.get() + sourceFace * size_t(face), GetWidth(), GetHeight(),
                     resized.get() + targetFace * size_t(face), width, height, pixelBytes);
    m_sourceWidth = m_width;
    m_sourceHeight = m_height;
    m_data = std::move(resized);
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    m_dataSize = int32_t(targetFace * size_t(faces));
    return true;
}

void CTextureImage::Reduce(int32_t factor)
{
    if (factor <= 1)
        return;
    if (m_dxtKind == TEXTURE_DXT_NONE)
    {
        Resize(std::max(1, GetWidth() / factor), std::max(1, GetHeight() / factor));
        return;
    }
    if (!m_data)
        return;
    // Whole levels are dropped, never the last one.
    int32_t levels = 0;
    while ((1 << levels) < factor && ((m_width >> (levels + 1)) > 0 || (m_height >> (levels + 1)) > 0))
        ++levels;
    const int64_t block = GetDxtBlockBytes(m_dxtKind);
    int64_t skipped = 0;
    int64_t w = m_width;
    int64_t h = m_height;
    for (int32_t level = 0; level < levels; ++level)
    {
        skipped += block * ((w + 3) / 4) * ((h + 3) / 4);
        w = std::max<int64_t>(1, w / 2);
        h = std::max<int64_t>(1, h / 2);
    }
    const int32_t faces = GetFaceCount();
    const int64_t faceBytes = m_dataSize / faces;
    const int64_t kept = faceBytes - skipped;
    if (levels == 0 || kept <= 0)
        return;
    std::unique_ptr<uint8_t[]> reduced(new (std::nothrow) uint8_t[size_t(kept * faces)]);
    if (!reduced)
        return;
    for (int32_t face = 0; face < faces; ++face)
        std::memcpy(reduced.get() + size_t(kept * face), m_data.get() + size_t(faceBytes * face + skipped),
                    size_t(kept));
    m_sourceWidth = m_width;
    m_sourceHeight = m_height;
    m_data = std::move(reduced);
    m_width = uint32_t(w);
    m_height = uint32_t(h);
    m_dataSize = int32_t(kept * faces);
}

bool CTextureImage::CutCubeCross()
{
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || m_cubeMap || pixelBytes < 1 || m_width == 0 ||
        uint64_t(m_height) * 3 != uint64_t(m_width) * 4)
    {
        ConsolePrint(COLOR_RED,
                     "The texture doesn't seem to be a valid cubemap. Aspect ratio of 3:4 is required\n");
        return false;
    }
    struct Cell
    {
        uint32_t column;
        uint32_t row;
        bool rotated;
    };
    // +X, -X, +Y, -Y, +Z, -Z; rows counted from the bottom of the picture.
    const Cell cells[6] = {{2, 2, false}, {0, 2, false}, {1, 1, false},
                           {1, 3, false}, {1, 2, false}, {1, 0, true}};
    const uint32_t edge = m_width / 3;
    const size_t faceBytes = size_t(edge) * edge * size_t(pixelBytes);
    std::unique_ptr<uint8_t[]> faces(new (std::nothrow) uint8_t[faceBytes * 6]);
    if (!faces)
        return false;
    const size_t sourceRow = size_t(m_width) * size_t(pixelBytes);
    for (int face = 0; face < 6; ++face)
    {
        const Cell& cell = cells[face];
        uint8_t* out = faces.get() + faceBytes * size_t(face);
        for (uint32_t y = 0; y < edge; ++y)
        {
            for (uint32_t x = 0; x < edge; ++x)
            {
                const uint32_t sx = cell.column * edge + (cell.rotated ? edge - 1 - x : x);
                const uint32_t sy = cell.row * edge + (cell.rotated ? edge - 1 - y : y);
                std::memcpy(out + (size_t(y) * edge + x) * size_t(pixelBytes),
                            m_data.get() + size_t(sy) * sourceRow + size_t(sx) * size_t(pixelBytes),
                            size_t(pixelBytes));
            }
        }
    }
    m_data = std::move(faces);
    m_width = m_height = edge;
    m_dataSize = int32_t(faceBytes * 6);
    m_cubeMap = 1;
    return true;
}

// ---------------------------------------------------------------------------------------
// DXT compression

bool CTextureImage::Compress()
{
    using namespace textureimage;
    const int32_t pixelBytes = m_bitsPerPixel / 8;
    if (!m_data || m_dxtKind != TEXTURE_DXT_NONE || (pixelBytes != 3 && pixelBytes != 4))
        return false;
    if (!m_cubeMap && (m_width < uint32_t(kMinCompressedEdge) || m_height < uint32_t(kMinCompressedEdge)))
    {
        if (!Resize(std::max(GetWidth(), kMinCompressedEdge), std::max(GetHeight(), kMinCompressedEdge)))
            return false;
    }
    // One format for every face, so that a cube map never mixes kinds.
    bool translucent = false;
    if (pixelBytes == 4)
    {
        for (int32_t i = 3; i < m_dataSize && !translucent; i += 4)
            translucent = m_data[size_t(i)] < kTranslucentAlpha;
    }
    const bool dxt1 = m_compressionMode == TEXTURE_COMPRESS_DXT1 ||
                      (m_compressionMode == TEXTURE_COMPRESS_AUTO && !translucent);
    const int32_t kind = dxt1 ? TEXTURE_DXT1 : TEXTURE_DXT5;

    const int32_t faces = GetFaceCount();
    const size_t pixelCount = size_t(m_width) * m_height;
    std::vector<uint8_t> bgra(pixelCount * 4);
    std::vector<uint8_t> joined;
    platform::DxtResult result;
    for (int32_t face = 0; face < faces; ++face)
    {
        const uint8_t* in = m_data.get() + pixelCount * size_t(pixelBytes) * size_t(face);
        for (size_t i = 0; i < pixelCount; ++i, in += pixelBytes)
        {
            bgra[i * 4 + 0] = in[2];
            bgra[i * 4 + 1] = in[1];
            bgra[i * 4 + 2] = in[0];
            bgra[i * 4 + 3] = pixelBytes == 4 ? in[3] : 255;
        }
        std::string error;
        if (!platform::CompressDxt(bgra.data(), m_width, m_height, m_width * 4,
                                   dxt1 ? platform::DxtFormat::DXT1 : platform::DxtFormat::DXT5, result,
                                   error))
        {
            ConsolePrint(COLOR_RED, "Texture compression failed: %s", error.c_str());
            return false;
        }
        if (int64_t(result.data.size()) !=
            GetDxtChainBytes(int32_t(result.width), int32_t(result.height), kind))
        {
            ConsolePrint(COLOR_RED, "Texture compression gave %zu bytes for a %u x %u face.",
                         result.data.size(), result.width, result.height);
            return false;
        }
        joined.insert(joined.end(), result.data.begin(), result.data.end());
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[joined.size()]);
    if (!data)
        return false;
    std::memcpy(data.get(), joined.data(), joined.size());
    m_data = std::move(data);
    m_dataSize = int32_t(joined.size());
    m_width = result.width;
    m_height = result.height;
    m_dxtKind = kind;
    return true;
}
