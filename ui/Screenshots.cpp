// Screenshots: the read-back of the render target, grey and resize, numbering and the
// JPEG and TGA writers.
#include "ui/Screenshots.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameFeel.h"
#include "platform/ImageFiles.h"
#include "platform/LocalFiles.h"
#include "platform/RenderDevice.h"
#include "platform/SafeReplace.h"
#include "render/EngineCore.h"
#include "render/TextureImage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace screenshots
{
// Turns the rendered frame into a picture file. TakeScreenshot reads the viewport back, settles
// the file name, greys and resizes the pixels when asked, and passes them to WriteImageFile, which
// picks the encoder from the name. The pixels are handled as 3-byte blue-green-red, rows
// bottom-up, from the read-back to the encoders. The request count and the next number are shared
// by all calls and last as long as the process.
int32_t gScreenshotRequests = 0;
int32_t gNextNumber = 0;
constexpr int kJpegQuality = 75;
// Numbers have five digits; past them the name would change its form.
constexpr int32_t kLastNumber = 99999;
// Uncompressed true-colour TGA: no identifier, no palette.
constexpr size_t kTgaHeaderSize = 18;

void Log(const char* format, const char* text)
{
    ConsolePrint(COLOR_RED, format, text);
}

// Without game settings the answer is JPEG. The choice only sets the extension of a generated
// name; WriteImageFile later derives the format from that extension.
bool UsesJpeg()
{
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    return feel == nullptr || feel->JPG_screenshots != 0;
}

bool FileExists(const std::string& path)
{
    platform::LocalFileAttributes attributes;
    return platform::GetLocalFileAttributes(path, attributes);
}
} // namespace screenshots

int32_t GetScreenshotRequestCount()
{
    return screenshots::gScreenshotRequests;
}

void ResetScreenshotNumbering()
{
    screenshots::gNextNumber = 0;
}

void MakeScreenshotGrey(uint8_t* bgr, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i, bgr += 3)
    {
        // The weights add up to 255, so the result stays within 0 to 255 and white stays white.
        // Blue 10, green 100, red 50 give (17400 + 3050 + 200) / 255 = 80, the fraction dropped.
        const uint32_t grey = (uint32_t(bgr[1]) * 174 + uint32_t(bgr[2]) * 61 + uint32_t(bgr[0]) * 20) / 255;
        bgr[0] = bgr[1] = bgr[2] = uint8_t(grey);
    }
}

std::string NextScreenshotName(const char* folder, bool jpeg)
{
    const std::string base = folder != nullptr ? folder : "";
    char name[64];
    for (;;)
    {
        // The number is taken before the counter moves on. With 00000 and 00001 on disk and the
        // counter at 0, the third pass returns screen_00002 and leaves the counter at 3.
        const int32_t number = screenshots::gNextNumber;
        if (number < screenshots::kLastNumber)
            ++screenshots::gNextNumber;
        std::snprintf(name, sizeof(name), "screen_%05d.%s", number, jpeg ? "jpg" : "tga");
        std::string path = base + "\\" + name;
        // The last number is returned without the existence test. That ends the loop when every
        // lower number is used up, and later shots then reuse this name.
        if (number >= screenshots::kLastNumber || !screenshots::FileExists(path))
            return path;
    }
}

std::vector<uint8_t> EncodeScreenshotTga(int32_t width, int32_t height, const uint8_t* bgrBottomUp)
{
    const size_t pixelBytes = size_t(width) * size_t(height) * 3;
    std::vector<uint8_t> out(screenshots::kTgaHeaderSize + pixelBytes, 0);
    // Type 2 is uncompressed true colour. The bytes not set here stay zero, and a zero descriptor
    // in byte 17 puts the origin at the bottom left, which is why the bottom-up rows can be copied
    // unchanged.
    out[2] = 2;
    PutLe16(out.data() + 12, uint16_t(width));
    PutLe16(out.data() + 14, uint16_t(height));
    out[16] = 24;
    // An empty picture may come with a null pointer, which memcpy must not be given.
    if (pixelBytes > 0)
        std::memcpy(out.data() + screenshots::kTgaHeaderSize, bgrBottomUp, pixelBytes);
    return out;
}

bool WriteImageFile(const char* fileName, int32_t width, int32_t height, const uint8_t* bgrBottomUp)
{
    // The TGA header stores each side in 16 bits, hence the limit of 65535; it is applied to JPEG
    // as well.
    if (fileName == nullptr || bgrBottomUp == nullptr || width <= 0 || height <= 0 || width > 65535 ||
        height > 65535)
    {
        screenshots::Log("Screenshot %s not written: no picture.", fileName ? fileName : "");
        return false;
    }
    std::string lower = fileName;
    // Only this copy is lowered; the file keeps the name it was given. The unsigned char parameter
    // matters because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::vector<uint8_t> bytes;
    if (lower.find(".jpg") != std::string::npos || lower.find(".jpeg") != std::string::npos)
    {
        std::string error;
        if (!platform::EncodeJpegBgr(bgrBottomUp, uint32_t(width), uint32_t(height), screenshots::kJpegQuality,
                                     bytes, error))
        {
            ConsolePrint(COLOR_RED, "Screenshot %s not written: %s", fileName, error.c_str());
            return false;
        }
    }
    else
    {
        bytes = EncodeScreenshotTga(width, height, bgrBottomUp);
    }
    // Written beside the target and renamed over it, so a failed write leaves no torn file.
    if (!platform::ReplaceFileContents(fileName, bytes.data(), bytes.size()))
    {
        screenshots::Log("Screenshot %s could not be written.", fileName);
        return false;
    }
    return true;
}

bool TakeScreenshot(const ScreenshotRequest& request)
{
    // Counted before the first check, so requests that fail are included.
    ++screenshots::gScreenshotRequests;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return false;
    const platform::RenderViewport& viewport = device->GetViewport();
    const int32_t width = int32_t(viewport.width);
    const int32_t height = int32_t(viewport.height);
    std::vector<uint8_t> pixels;
    if (width <= 0 || height <= 0 || !device->ReadRenderTarget(uint32_t(width), uint32_t(height), pixels))
    {
        screenshots::Log("Screenshot %s not taken: the render target cannot be read.",
                         request.path ? request.path : "");
        return false;
    }
    // The name is settled after the read-back has succeeded, so a failed capture uses up no
    // number.
    const std::string name = request.path != nullptr && request.path[0] != '\0'
                                 ? std::string(request.path)
                                 : NextScreenshotName(request.folder, screenshots::UsesJpeg());
    if (request.grey)
        MakeScreenshotGrey(pixels.data(), size_t(width) * size_t(height));
    // Both sides must be given for a resize: 640 x 0 on a 1920 x 1080 viewport still writes 1920 x
    // 1080.
    if (request.width > 0 && request.height > 0 && (request.width != width || request.height != height))
    {
        CTextureImage image;
        if (!image.CreateFromData(pixels.data(), width, height, 24) || !image.Resize(request.width, request.height))
        {
            screenshots::Log("Screenshot %s not written: the picture cannot be resized.", name.c_str());
            return false;
        }
        return WriteImageFile(name.c_str(), image.GetWidth(), image.GetHeight(), image.GetData());
    }
    return WriteImageFile(name.c_str(), width, height, pixels.data());
}
