// CLightmapFarm (gLightmapFarm): the network lightmap farm. The server form (the editor,
// started by the editor's command) spreads the scene's lightmap tasks over itself and
// the agents named in "NetAgents.lst" and packs the lightmaps at the end; the agent form
// (the lightmap agent, started by the engine start-up) relays the server's commands to
// its computing thread. Start-up stage 4 makes the one object outside game mode; the
// engine shutdown deletes it. Messages and framing: tools/LightmapFarmMessages.h;
// threads: tools/LightmapFarmThreads.h.
#pragma once

#include "core/GameTime.h"
#include "platform/Threads.h"
#include "tools/LightmapFarmMessages.h"
#include "tools/LightmapFarmThreads.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One lightmap job of the server: a terrain tile (by its grid position) or an object (by
// its id), as the computing thread finds it again.
struct FarmTask
{
    int32_t kind = TASK_KIND_OBJECT;
    int32_t objectId = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t state = TASK_WAITING;
    // What the log calls it (the object's name or "tile x,z").
    std::string name;
};

// What the farm does to the scene: collecting tasks, loading, computing and packing.
// The engine's implementation works on the loaded scene; tests install doubles.
class IFarmTaskRunner
{
public:
    virtual ~IFarmTaskRunner() = default;

    // Main thread, server. The name sent to agents in LOAD_SCENE; empty without a scene.
    virtual std::string GetSceneName() = 0;
    // Mode 0 every lightmap, 1 only those whose image is missing, 2 only the selected
    // objects and tiles. Mode 0 deletes the scene's lightmap images first.
    virtual void CollectTasks(int32_t mode, std::vector<FarmTask>& tasks) = 0;
    virtual bool TaskImageExists(const FarmTask& task) = 0;
    // Rebuilds the scene's lightmap pack from the images.
    virtual void PackLightmaps() = 0;

    // Computing thread, under the scene lock. False (logged) when the scene did not load
    // or the target does not exist.
    virtual bool LoadScene(const std::string& name) = 0;
    virtual bool ComputeObject(int32_t objectId) = 0;
    virtual bool ComputeTile(int32_t tileX, int32_t tileZ) = 0;
};

// The farm's network choices; the defaults are the farm's fixed ports and files.
struct FarmNetworkSettings
{
    int32_t serverPort = kFarmServerPort;
    int32_t agentPort = kFarmAgentPort;
    // One agent the server connects to, and the port that agent listens on.
    struct Agent
    {
        std::string host;
        int32_t port = kFarmAgentPort;
    };
    // Server: when set, these agents instead of those of "NetAgents.lst".
    bool agentsGiven = false;
    std::vector<Agent> agents;
    // Server: the host name sent in activations; empty: this computer's name.
    std::string ownHostName;
    // Agent: when not empty, activations are honoured only from this host.
    std::string serverHost;
    // Both: when not empty, activations and their acknowledgements carry tags proving
    // the peer knows it; peers without it are refused.
    std::string secret;
};

// The scene lock: the computing thread holds it while it loads a scene or computes a
// lightmap; the main loop draws and updates the scene only when it can take it.
bool TryEnterFarmSceneLock();
void EnterFarmSceneLock();
void LeaveFarmSceneLock();

class CLightmapFarm
{
public:
    // One computer of the farm; node 0 is the own computer on the server ("Local") and the
    // server on an agent ("Remote").
    struct FarmNode
    {
        std::string name;
        std::unique_ptr<CNetConnectionThread> connection;
        int32_t status = NODE_DISCONNECTED;
        int32_t currentTask = -1;
        int32_t tasksDone = 0;
        CGameTime busyTime;
        CGameTime taskStart;
        CGameTime lastReset;
        CGameTime activationDeadline;
        int32_t resyncsSent = 0;
        int32_t agentPort = kFarmAgentPort;
        // The addresses the node's host resolved to; a connection from elsewhere does not
        // speak for it.
        std::vector<uint32_t> addresses;
        // The activation's nonce when a secret is set.
        uint32_t nonce = 0;
        // Read and written under the farm's lock (the listener stores them):
        // how far the node's current lightmap has got, 0 to 1; the last status message
        // (universal time); the remote process's priority class.
        float progress = 0.0f;
        CGameTime lastStatus;
        int32_t priorityClass = 0;
    };

    using Clock = CGameTime (*)();

    CLightmapFarm();
    virtual ~CLightmapFarm();
    CLightmapFarm(const CLightmapFarm&) = delete;
    CLightmapFarm& operator=(const CLightmapFarm&) = delete;

    bool IsActive() const { return m_active; }
    // Set for the server form: the own computer takes tasks too.
    bool IsLocalComputerWorking() const { return m_localComputerWorks; }
    bool IsServer() const { return m_isServer; }
    const std::vector<FarmNode>& GetNodes() const { return m_nodes; }
    const std::vector<FarmTask>& GetTasks() const { return m_tasks; }
    int32_t GetUnfinishedTasks() const { return m_unfinishedTasks; }
    int32_t GetUnassignedTasks() const { return m_unassignedTasks; }
    int32_t GetOwnId() const { return m_ownId.load(); }
    CNetConnectionThread* GetListener() const { return m_listener.get(); }

    // Test seams and settings; set before Start.
    void SetTaskRunner(IFarmTaskRunner* runner) { m_runner = runner; }
    IFarmTaskRunner* GetTaskRunner() const { return m_runner; }
    void SetNetworkSettings(const FarmNetworkSettings& settings) { m_settings = settings; }
    const FarmNetworkSettings& GetNetworkSettings() const { return m_settings; }
    // nullptr: the universal time.
    void SetClock(Clock clock) { m_clock = clock; }
    CGameTime Now() const;

    // The lightmap computation reports the fraction of its work done (on the computing
    // thread); node 0 takes it when the farm has nodes. The connection threads read it for
    // their status messages, so the store is made under the farm's lock.
    void SetLocalProgress(float fraction);
    // Node index's progress, read under the farm's lock; 0 for a node that does not exist.
    float GetNodeProgress(int32_t index) const;
    CGameTime GetNodeLastStatus(int32_t index) const;
    int32_t GetNodePriorityClass(int32_t index) const;

    virtual void ResetNode(int32_t node);
    virtual void OnMessage(int32_t code, CThreadMessage& message);
    virtual void Update();

    // One pass of the local agent queue on the thread that started the farm: messages
    // to OnMessage, then Update. With `wait` the pass first waits up to 50 ms for a post.
    void PumpLocalAgent(bool wait);
    // The queue through which every event reaches this farm on its main thread.
    CLocalAgent* GetLocalAgent() const { return m_localAgent.get(); }

    // For the threads: the listener stores a status message's values; the listener asks
    // whether a connection from `address` may speak for `node`, and whether an address
    // belongs to a computer of the farm at all.
    void StoreNodeStatus(int32_t node, bool withProgress, float progress, int32_t priorityClass);
    virtual bool MaySpeakFor(int32_t node, uint32_t address) const;
    virtual bool IsPeerAllowed(uint32_t address) const;

protected:
    // Sends a message to a node's connection; a message too long to send is logged and
    // refused.
    void SendToNode(int32_t node, const CThreadMessage& message);
    // Stops and deletes every thread of the farm; threads never started are just deleted.
    void StopThreads();
    bool StartLocalAgent();
    // Starts the listener on `port`; false (logged) when its thread cannot run.
    void StartListener(int32_t port);
    void StartComputingThread();
    std::unique_ptr<CNetConnectionThread> MakeConnection(int32_t node, const char* host);

    IFarmTaskRunner* m_runner = nullptr;
    FarmNetworkSettings m_settings;
    Clock m_clock = nullptr;
    // Guards the values other threads read or write: the node table's size and the
    // nodes' progress, last status, priority class and addresses.
    mutable platform::CriticalSection m_lock;
    std::vector<FarmTask> m_tasks;
    std::vector<FarmNode> m_nodes;
    int32_t m_unfinishedTasks = 0;
    int32_t m_unassignedTasks = 0;
    std::atomic<int32_t> m_ownId{0};
    std::unique_ptr<CNetConnectionThread> m_listener;
    std::unique_ptr<CNetComputingThread> m_computingThread;
    std::unique_ptr<CLocalAgent> m_localAgent;
    bool m_active = false;
    bool m_isServer = false;
    // Server: node 0 takes tasks too.
    bool m_localComputerWorks = false;
    // Agent: the next NC2_FINISHED of the computing thread is dropped.
    bool m_dropNext = false;
};

class CLightmapFarmServer : public CLightmapFarm
{
public:
    CLightmapFarmServer();
    ~CLightmapFarmServer() override;

    // Computes the scene's lightmaps on the farm. Mode 0 every lightmap, 1 only the
    // missing ones, 2 only the selected objects and tiles.
    void Start(int32_t mode);
    // Ends the farm run: threads stopped, the pack rebuilt, missing images listed.
    void Shutdown();
    void AssignNewTask(int32_t node);
    void ReportInvalidStatus(int32_t node, int32_t expected);
    int32_t GetMode() const { return m_mode; }

    void ResetNode(int32_t node) override;
    void OnMessage(int32_t code, CThreadMessage& message) override;
    void Update() override;
    bool MaySpeakFor(int32_t node, uint32_t address) const override;
    bool IsPeerAllowed(uint32_t address) const override;

private:
    void ResetNode(int32_t node, bool resync);
    void OnFinished(int32_t node, int32_t command, int32_t value);
    void OnConnected(int32_t result, int32_t node);
    void AddAgentNode(const std::string& host, int32_t port);

    int32_t m_mode = 0;
    // What LOAD_SCENE names: the scene the run started on.
    std::string m_sceneName;
    // Every address of the listed agents: the only ones allowed to connect.
    std::vector<uint32_t> m_allowedPeers;
};

class CLightmapFarmAgent : public CLightmapFarm
{
public:
    CLightmapFarmAgent();
    ~CLightmapFarmAgent() override;

    // Joins the farm as a computing node waiting for the server; node 0 stands for the
    // server.
    void Start();

    void OnMessage(int32_t code, CThreadMessage& message) override;
    bool MaySpeakFor(int32_t node, uint32_t address) const override;
    bool IsPeerAllowed(uint32_t address) const override;
    // The address the activation came from; 0 before one was honoured.
    uint32_t GetServerAddress() const { return m_serverAddress.load(); }

private:
    void OnActivate(CThreadMessage& message);
    // Whether a message came by the connection of the server this agent was activated by.
    bool IsFromServer(const CThreadMessage& message) const;

    std::atomic<uint32_t> m_serverAddress{0};
    // The configured server's addresses; empty: any server that proves its name.
    std::vector<uint32_t> m_configuredServer;
    // The value of the acknowledgement: 0, or with a secret the tag proving it.
    int32_t m_acknowledgement = 0;
};

// Reads the host names of an agent list ("NetAgents.lst": whitespace-separated words);
// a word longer than 260 characters is logged and skipped.
std::vector<std::string> ParseAgentList(const std::string& text);

// Whether a scene name from another computer may be loaded: relative, components of
// printable characters without ':' or wildcards, none of them "." or "..".
bool IsPlainSceneName(const std::string& name);

// Null while no farm object exists (always in game mode).
extern CLightmapFarm* gLightmapFarm;
