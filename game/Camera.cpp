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

void CCamera::SetViewportSize(int32_t width, int32_t height, int32_t x, int32_t y)
{
    m_width = width;
    m_height = height;
    m_x = x;
    m_y = y;
    if (height > 0)
    {
        m_aspect = float(width) / float(height);
    }
}

void SetCurrentCamera(std::unique_ptr<CCamera> camera)
{
    CurrentCameraOwner() = std::move(camera);
    gCurrentCamera = CurrentCameraOwner().get();
}

void DeleteCurrentCamera()
{
    SetCurrentCamera(nullptr);
}
