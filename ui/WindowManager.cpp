// The window manager's start, release and default camera.
#include "ui/WindowManager.h"

#include "game/Camera.h"

#include <memory>

CWindowManager gWindowManager;

void CWindowManager::CreateDefaultCamera()
{
    auto camera = std::make_unique<CCamera>();
    camera->SetViewportSize(10, 10, 0, 0);
    SetCurrentCamera(std::move(camera));
}

void CWindowManager::Start()
{
    m_started = true;
}

void CWindowManager::OnDisplayModeChanged()
{
    // No window holds display-dependent data (glyphs) of its own yet.
}

void CWindowManager::Release()
{
    m_started = false;
}
