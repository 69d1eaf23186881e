// The window manager's start, release and default camera.
#include "ui/WindowManager.h"

#include "game/Camera.h"
#include "game/Game.h"

#include <memory>

CWindowManager gWindowManager;

void CWindowManager::CreateDefaultCamera()
{
    auto camera = std::make_unique<TPPGameCamera>();
    camera->SetViewportRect(10, 10, 0, 0);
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

void CWindowManager::Render()
{
    // No window draws anything yet; the pass is counted so its place in the frame shows.
    ++m_renderCount;
}

void CWindowManager::Release()
{
    m_started = false;
}

void CWindowManager::LayoutStatisticsPanels()
{
    for (int32_t panel = 0; panel < kStatisticsPanelCount; ++panel)
        m_panelEnabled[panel] = gGame.Counters[panel].Visible;
}

bool CWindowManager::IsStatisticsPanelEnabled(int32_t panel) const
{
    return panel >= 0 && panel < kStatisticsPanelCount && m_panelEnabled[panel];
}
