// The lightmap farm's network object as the start-up and the shutdown handle it.
#include "tools/LightmapFarm.h"

CLightmapFarm* gLightmapFarm = nullptr;

void CLightmapFarmAgent::Start()
{
    platform::CriticalSectionLock hold(m_lock);
    m_active = true;
    m_nodes.clear();
    m_unfinishedTasks = 0;
    m_unassignedTasks = 0;
    m_ownId = 0;
    FarmNode server;
    server.name = "Remote";
    m_nodes.push_back(server);
}

void CLightmapFarm::SetLocalProgress(float fraction)
{
    platform::CriticalSectionLock hold(m_lock);
    if (!m_nodes.empty())
        m_nodes[0].progress = fraction;
}

float CLightmapFarm::GetNodeProgress(int32_t index) const
{
    platform::CriticalSectionLock hold(m_lock);
    if (index < 0 || size_t(index) >= m_nodes.size())
        return 0.0f;
    return m_nodes[size_t(index)].progress;
}
