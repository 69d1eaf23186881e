// CLightmapFarm (gLightmapFarm): the network object of the lightmap farm, in its server
// form (the editor, started later by the editor's command) or its agent form (the
// lightmap agent, started by the engine start-up). Start-up stage 4 makes the one object
// outside game mode; the engine shutdown deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CLightmapFarm
{
public:
    // One computer of the farm; node 0 is the own computer on the server ("Local") and the
    // server on an agent ("Remote").
    struct FarmNode
    {
        std::string name;
        int32_t currentTask = -1;
        int32_t tasksDone = 0;
    };

    CLightmapFarm() = default;
    virtual ~CLightmapFarm() = default;
    CLightmapFarm(const CLightmapFarm&) = delete;
    CLightmapFarm& operator=(const CLightmapFarm&) = delete;

    bool IsActive() const { return m_active; }
    // Set for the server form: the own computer takes tasks too.
    bool IsLocalComputerWorking() const { return m_localComputerWorks; }
    const std::vector<FarmNode>& GetNodes() const { return m_nodes; }

protected:
    std::vector<FarmNode> m_nodes;
    int32_t m_unfinishedTasks = 0;
    int32_t m_unassignedTasks = 0;
    int32_t m_ownId = 0;
    bool m_active = false;
    bool m_localComputerWorks = false;
};

class CLightmapFarmServer : public CLightmapFarm
{
public:
    CLightmapFarmServer() { m_localComputerWorks = true; }
};

class CLightmapFarmAgent : public CLightmapFarm
{
public:
    // Joins the farm as a computing node waiting for the server; node 0 stands for the
    // server. Sockets need no start-up of their own here, so this cannot fail.
    void Start();
};

// Null while no farm object exists (always in game mode).
extern CLightmapFarm* gLightmapFarm;
