// Screenshots of the rendered frame. A screenshot goes into `folder` under the next free
// number, or to `path` when one is given, sized and greyed as asked, and is written as
// JPEG or TGA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenshotRequest
{
    const char* folder;
    const char* path;
    // 0 keeps the viewport's size.
    int32_t width;
    int32_t height;
    bool grey;
};

// Reads the current render target's viewport back and writes it; false (logged) when
// nothing was written.
bool TakeScreenshot(const ScreenshotRequest& request);
// Requests seen so far (frame-render statistics and tests).
int32_t GetScreenshotRequestCount();

// Every pixel of 3-byte pixels becomes (green x 174 + red x 61 + blue x 20) / 255.
void MakeScreenshotGrey(uint8_t* bgr, size_t pixelCount);
// "<folder>\screen_<number>.<jpg|tga>" with the next number whose file does not exist yet,
// so shots of earlier runs are kept. The numbers count on from the last one given.
std::string NextScreenshotName(const char* folder, bool jpeg);
// Numbering starts over from 0 (each run starts there; tests call it).
void ResetScreenshotNumbering();
// Writes 3-byte blue-green-red pixels, rows bottom-up: JPEG when the name holds ".jpg" or
// ".jpeg" in any case, else TGA. False, with a log line, when the file cannot be written.
bool WriteImageFile(const char* fileName, int32_t width, int32_t height, const uint8_t* bgrBottomUp);
// The bytes WriteImageFile writes for a TGA.
std::vector<uint8_t> EncodeScreenshotTga(int32_t width, int32_t height, const uint8_t* bgrBottomUp);
