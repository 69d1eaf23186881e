// The lightmap farm's network object as the start-up and the shutdown handle it.
#include "tools/LightmapFarm.h"

CLightmapFarm* gLightmapFarm = nullptr;

void CLightmapFarmAgent::Start()
{
    m_active = true;
    m_nodes.clear();
    m_unfinishedTasks = 0;
    m_unassignedTasks = 0;
    m_ownId = 0;
    FarmNode server;
    server.name = "Remote";
    m_nodes.push_back(server);
}
