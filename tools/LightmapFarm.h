// CLightmapFarm (gLightmapFarm): the network object of the lightmap farm, in its server
// form (the editor, started later by the editor's command) or its agent form (the
// lightmap agent, started by the engine start-up). Start-up stage 4 makes the one object
// outside game mode; the engine shutdown deletes it.
#pragma once

#include "platform/Threads.h"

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
        // How far the node's current lightmap has got, 0 to 1; read and written under the
        // farm's lock.
        float progress = 0.0f;
    };

    CLightmapFarm() = default;
    virtual ~CLightmapFarm() = default;
    CLightmapFarm(const CLightmapFarm&) = delete;
    CLightmapFarm& operator=(const CLightmapFarm&) = delete;

    bool IsActive() const { return m_active; }
    // Set for the server form: the own computer takes tasks too.
    bool IsLocalComputerWorking() const { return m_localComputerWorks; }
    const std::vector<FarmNode>& GetNodes() const { return m_nodes; }

    // The lightmap computation reports the fraction of its work done (on the computing
    // thread); node 0 takes it when the farm has nodes. The connection threads read it for
    // their status messages, so the store is made under the farm's lock.
    void SetLocalProgress(float fraction);
    // Node index's progress, read under the farm's lock; 0 for a node that does not exist.
    float GetNodeProgress(int32_t index) const;

protected:
    // Guards the values other threads read or write: the nodes' progress.
    mutable platform::CriticalSection m_lock;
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
