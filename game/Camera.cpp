// The camera's viewport and the current camera.
#include "game/Camera.h"

CCamera* gCurrentCamera = nullptr;

namespace
{

std::unique_ptr<CCamera>& CurrentCameraOwner()
{
    static std::unique_ptr<CCamera> owner;
    return owner;
}

} // namespace

void CCamera::SetViewportSize(int32_t newWidth, int32_t newHeight, int32_t x, int32_t y)
{
    width = newWidth;
    height = newHeight;
    m_x = x;
    m_y = y;
    if (newHeight > 0)
        aspect = float(newWidth) / float(newHeight);
}

void SetCurrentCamera(std::unique_ptr<CCamera> camera)
{
    // The previous camera is destroyed here, and the global is taken from the owner only
    // afterwards, so it ends on the new camera, or on null when DeleteCurrentCamera passes a null
    // pointer.
    CurrentCameraOwner() = std::move(camera);
    gCurrentCamera = CurrentCameraOwner().get();
}

void DeleteCurrentCamera()
{
    SetCurrentCamera(nullptr);
}
