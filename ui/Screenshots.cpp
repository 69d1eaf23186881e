// Screenshot requests of the frame render.
#include "ui/Screenshots.h"

namespace
{
int32_t gScreenshotRequests = 0;
}

bool TakeScreenshot(const ScreenshotRequest&)
{
    ++gScreenshotRequests;
    return false;
}

int32_t GetScreenshotRequestCount()
{
    return gScreenshotRequests;
}
