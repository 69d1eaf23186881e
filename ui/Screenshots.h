// Screenshots of the rendered frame. A screenshot goes into `folder` under the next free
// number, or to `path` when one is given, sized and greyed as asked.
#pragma once

#include <cstdint>

struct ScreenshotRequest
{
    const char* folder;
    const char* path;
    int32_t width;
    int32_t height;
    bool grey;
};

// Takes one screenshot; answers whether a file was written. Writing the image files
// belongs to the screenshot writer; until it is present every request is counted and
// answered false.
bool TakeScreenshot(const ScreenshotRequest& request);
// Requests seen so far (frame-render statistics and tests).
int32_t GetScreenshotRequestCount();
