// The lightmap farm on loopback: a server and two agents in one process with injected
// ports and hosts, and a fault-injecting peer that speaks the wire protocol by hand. The
// farms' clocks are frozen test clocks, so no time limit runs out unless a test moves
// the clock; every wait is for a condition, with a generous limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/Console.h"
#include "platform/Sockets.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tools/LightmapFarm.h"
#include "tools/LightmapFarmThreads.h"

namespace
{

// Runs farm servers and agents over loopback sockets and checks node states, task states, log
// lines and wire messages. Threads do the socket work and the computing, while a test handles the
// queued messages by pumping the farms itself. FarmTestRunner replaces the scene work,
// FarmTestPeer plays the other end by hand and FarmTestRecorder just notes what arrives. The log
// and the test clock are shared by the whole process, so the fixture resets both before a test.
// Waits measure real time up to this limit, as the farms' clock stands still.
constexpr int kFarmTestWaitSeconds = 60;
// In network byte order, the form in which ConnectTcp is given it and in which a received message
// names its sender.
const uint32_t kFarmTestLoopback = htonl(INADDR_LOOPBACK);

// --- Log lines -------------------------------------------------------------------------
std::mutex gFarmTestLogMutex;
// Guarded by gFarmTestLogMutex, because farm threads may log while a test searches the lines.
std::vector<std::string> gFarmTestLog;

void ObserveFarmTestLine(int32_t, const char* line)
{
    std::lock_guard<std::mutex> hold(gFarmTestLogMutex);
    // A null line is kept as an empty one, since a string cannot be built from a null pointer.
    gFarmTestLog.emplace_back(line ? line : "");
}

size_t FarmTestLogCount(const std::string& part)
{
    std::lock_guard<std::mutex> hold(gFarmTestLogMutex);
    // Counts the lines that hold the part, not how often it occurs. Tests compare the count with 1
    // to see that something was logged and was not repeated.
    return size_t(std::count_if(gFarmTestLog.begin(), gFarmTestLog.end(),
                                [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Index of the first line holding `part` at or after `from`; npos when none.
size_t FarmTestLogFind(const std::string& part, size_t from = 0)
{
    std::lock_guard<std::mutex> hold(gFarmTestLogMutex);
    // The line at `from` is searched too. With npos as `from` the loop ends at once and npos comes
    // back, so a failed search carries through a chain of searches.
    for (size_t i = from; i < gFarmTestLog.size(); ++i)
    {
        if (gFarmTestLog[i].find(part) != std::string::npos)
            return i;
    }
    return std::string::npos;
}

// --- Clock -----------------------------------------------------------------------------
std::atomic<int64_t> gFarmTestTicks{0};

CGameTime FarmTestClock()
{
    // The ticks are atomic, so a farm thread can read the time while a test moves it.
    return CGameTime::FromTicks(gFarmTestTicks.load());
}

void AdvanceFarmTestClock(double seconds)
{
    // The seconds go through CGameTime, so the tick scale is that class's own. From the start at
    // 1000 seconds, an advance of 5.5 makes 1005.5.
    gFarmTestTicks.fetch_add(CGameTime(seconds).GetTicks());
}

// --- Task runner double ----------------------------------------------------------------
class FarmTestRunner : public IFarmTaskRunner
{
public:
    std::string GetSceneName() override { return sceneName; }
    void CollectTasks(int32_t mode, std::vector<FarmTask>& out) override
    {
        // Kept so that a test can see that the number given to the server's Start arrives here.
        collectedMode = mode;
        out = tasks;
    }
    // Answers from what the Compute methods stored: objects by id, tiles by their pair of
    // coordinates. An object whose computation failed stays without an image, which is what the
    // server names at the end of its run.
    bool TaskImageExists(const FarmTask& task) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return task.kind == TASK_KIND_OBJECT ? m_objectImages.count(task.objectId) != 0
                                             : m_tileImages.count({task.tileX, task.tileZ}) != 0;
    }
    void PackLightmaps() override { packs.fetch_add(1); }

    bool LoadScene(const std::string& name) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Noted before the result is known, so LoadedScenes lists the attempts, failed ones
        // included. An empty list means that the runner was not asked at all.
        loadedScenes.push_back(name);
        return loadSucceeds;
    }
    bool ComputeObject(int32_t objectId) override
    {
        // Must come before the lock below: WaitAtGate takes the same mutex, which is not
        // recursive, and would block against its own thread.
        WaitAtGate();
        std::lock_guard<std::mutex> hold(m_mutex);
        // Noted before the failure test, so the object that fails still appears among the computed
        // ones.
        computedObjects.push_back(objectId);
        if (objectId == missingObject)
            return false;
        m_objectImages.insert(objectId);
        return true;
    }
    bool ComputeTile(int32_t x, int32_t z) override
    {
        WaitAtGate();
        std::lock_guard<std::mutex> hold(m_mutex);
        computedTiles.push_back({x, z});
        m_tileImages.insert({x, z});
        return true;
    }

    // While closed, a computation waits inside the scene lock until the gate opens.
    void CloseGate()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Holds back computations that reach the gate from now on; one that has passed it runs to
        // its end. Tests therefore close the gate before the task is sent.
        m_gateOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            // Changed under the mutex, so that a waiter cannot check the old value and then go to
            // sleep after the notification. The notification follows once the mutex is free, and
            // the woken thread can take it at once.
            m_gateOpen = true;
        }
        m_gate.notify_all();
    }
    // Tests wait until this is 1 to know that a task has reached the computing thread and is held
    // there.
    int32_t Waiting() const { return m_waiting.load(); }

    std::vector<int32_t> ComputedObjects()
    {
        // A copy is returned under the lock, so the test can look at it while the computing thread
        // goes on adding.
        std::lock_guard<std::mutex> hold(m_mutex);
        return computedObjects;
    }
    std::vector<std::pair<int32_t, int32_t>> ComputedTiles()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return computedTiles;
    }
    std::vector<std::string> LoadedScenes()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return loadedScenes;
    }

    std::string sceneName = "scenes\\farm.scene";
    // Filled by the tests before the server starts; CollectTasks copies it without taking the
    // lock.
    std::vector<FarmTask> tasks;
    int32_t collectedMode = -1;
    bool loadSucceeds = true;
    // Id of the object whose computation fails. The made-up tasks count up from 101, so -1 means
    // none.
    int32_t missingObject = -1;
    std::atomic<int32_t> packs{0};

private:
    void WaitAtGate()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_waiting.fetch_add(1);
        // The wait gives up the mutex while it sleeps, which lets OpenGate and the getters in. The
        // time limit keeps a test that fails early from blocking the computing thread for good;
        // after it the computation simply goes on.
        m_gate.wait_for(hold, std::chrono::seconds(kFarmTestWaitSeconds), [this] { return m_gateOpen; });
        m_waiting.fetch_sub(1);
    }

    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_gateOpen = true;
    // Atomic because Waiting reads it without the mutex.
    std::atomic<int32_t> m_waiting{0};
    std::vector<std::string> loadedScenes;
    std::vector<int32_t> computedObjects;
    std::vector<std::pair<int32_t, int32_t>> computedTiles;
    std::set<int32_t> m_objectImages;
    std::set<std::pair<int32_t, int32_t>> m_tileImages;
};

// Objects come first and tiles after them, so a task's index follows from the counts: with 4
// objects and 3 tiles, index 2 is object 103 and index 4 is the first tile.
std::vector<FarmTask> FarmTestTasks(int32_t objects, int32_t tiles)
{
    std::vector<FarmTask> tasks;
    for (int32_t i = 0; i < objects; ++i)
    {
        FarmTask task;
        task.kind = TASK_KIND_OBJECT;
        // Starting at 101 keeps ids apart from task indexes, so a mix-up of the two shows in the
        // results.
        task.objectId = 101 + i;
        task.name = "object " + std::to_string(task.objectId);
        tasks.push_back(task);
    }
    for (int32_t i = 0; i < tiles; ++i)
    {
        FarmTask task;
        task.kind = TASK_KIND_TILE;
        task.tileX = i;
        // Tiles after the first get a negative z, such as (1, -1), so the sign has to survive the
        // way to the agent.
        task.tileZ = -i;
        task.name = "tile " + std::to_string(i);
        tasks.push_back(task);
    }
    return tasks;
}

// --- Farms with their seams open ---------------------------------------------------------
class FarmTestServer : public CLightmapFarmServer
{
public:
    // False keeps the own computer from taking tasks, so that they go to the agents. A test turns
    // it on later to let the run end without them.
    void SetLocalWorks(bool works) { m_localComputerWorks = works; }
    // Index 0 is the own computer and agents start at 1. This is a reference into the live list,
    // which is emptied at the end of a run, so do not keep it or use it after that.
    FarmNode& Node(size_t i) { return m_nodes[i]; }
    std::vector<FarmTask>& Tasks() { return m_tasks; }
};

// A farm that records what reaches it, for driving one thread at a time.
class FarmTestRecorder : public CLightmapFarm
{
public:
    // One message as it arrived: its code, the numbers behind it and the sender's address in
    // network byte order.
    struct Received
    {
        int32_t code;
        std::vector<int32_t> fields;
        uint32_t from;
    };

    void Activate()
    {
        // Does by hand the part of a start that these tests need, as neither a server nor an agent
        // is started here. Call it before Listen or Connection.
        StartLocalAgent();
        m_active = true;
    }
    void Listen(int32_t port) { StartListener(port); }
    // The connection gets node index 1, which comes back in its answers.
    std::unique_ptr<CNetConnectionThread> Connection(const char* host) { return MakeConnection(1, host); }
    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        Received received{code, {}, uint32_t(message.spare)};
        // The code has already been read when the message gets here, so the fields begin after it.
        // They are taken as whole numbers, which suits the messages these tests send but not one
        // with text.
        while (message.HasMore())
            received.fields.push_back(message.ReadInt());
        // Held just for the push; the message itself belongs to this call and is read without the
        // lock.
        std::lock_guard<std::mutex> hold(m_receivedMutex);
        m_received.push_back(received);
    }
    // Any address may connect, so a refusal in these tests comes from the socket limit and not
    // from the list of computers.
    bool IsPeerAllowed(uint32_t) const override { return true; }
    size_t CountOf(int32_t code)
    {
        std::lock_guard<std::mutex> hold(m_receivedMutex);
        return size_t(std::count_if(m_received.begin(), m_received.end(),
                                    [&](const Received& r) { return r.code == code; }));
    }
    std::vector<Received> All()
    {
        std::lock_guard<std::mutex> hold(m_receivedMutex);
        return m_received;
    }
    // Stops the threads while the mutex, the list and this class's OnMessage still exist. In the
    // base class's destructor they would already be gone.
    ~FarmTestRecorder() override { StopThreads(); }

private:
    std::mutex m_receivedMutex;
    std::vector<Received> m_received;
};

// --- Raw peer ----------------------------------------------------------------------------
// Speaks the wire format by hand: frames in and out of plain sockets, so that a test can
// send what no farm would.
class FarmTestPeer
{
public:
    ~FarmTestPeer()
    {
        for (platform::SocketHandle& socket : m_sockets)
            platform::CloseSocket(socket);
        platform::CloseSocket(m_listening);
    }

    int32_t Listen()
    {
        platform::ListenStep step;
        int error = 0;
        // Port 0 lets the system choose a free port, and the number chosen is returned for the
        // farm's settings.
        m_listening = platform::ListenTcp(0, 5, step, error);
        return platform::GetSocketPort(m_listening);
    }
    platform::SocketHandle Connect(int32_t port)
    {
        platform::ConnectOutcome outcome;
        int error = 0;
        platform::SocketHandle socket = platform::ConnectTcp(kFarmTestLoopback, port, 3000, 1000, outcome, error);
        // A good socket is remembered so that the destructor closes it; a failed connect is
        // returned as kNoSocket for the test to check.
        if (socket != platform::kNoSocket)
            m_sockets.push_back(socket);
        return socket;
    }
    // Waits (pumping) for a connection to the peer's listening socket.
    platform::SocketHandle Accept(const std::function<void()>& pump)
    {
        // Real time, because the farm's test clock does not move by itself and would make this
        // wait endless.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFarmTestWaitSeconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // The farm has to go on working while the peer waits, or the connection waited for
            // might not be made. The short poll below keeps the pumping frequent.
            pump();
            platform::PollEntry entry;
            entry.socket = m_listening;
            if (m_poller.Wait(&entry, 1, 5) > 0 && entry.readable)
            {
                uint32_t peer = 0;
                int error = 0;
                platform::SocketHandle socket = platform::AcceptTcp(m_listening, peer, error);
                if (socket != platform::kNoSocket)
                    m_sockets.push_back(socket);
                // A failed accept returns kNoSocket without another try, which to the caller looks
                // the same as the time running out.
                return socket;
            }
        }
        return platform::kNoSocket;
    }
    bool Send(platform::SocketHandle socket, const CThreadMessage& message)
    {
        std::vector<uint8_t> frame;
        EncodeFarmFrame(message, frame);
        return SendRaw(socket, frame);
    }
    bool SendRaw(platform::SocketHandle socket, const std::vector<uint8_t>& bytes)
    {
        // The bytes go out exactly as given, with no check of length or content, so half frames
        // and broken ones can be sent.
        int error = 0;
        return platform::SendAll(socket, bytes.data(), bytes.size(), 1000, error);
    }
    // The next message on the socket (pumping while it waits); code 0 when the peer
    // closed it or nothing came.
    CThreadMessage Receive(platform::SocketHandle socket, const std::function<void()>& pump)
    {
        // The reader belongs to the socket and outlives the call, because one receive may bring
        // several frames or a part of one. What is left over is used by the next call.
        CFarmFrameReader& reader = m_readers[socket];
        CThreadMessage message;
        message.SetCode(0);
        std::string why;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFarmTestWaitSeconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Looks into the buffer before the socket. When two frames came together, the second
            // is already here, and waiting for new bytes would miss it.
            if (reader.Next(message, why) == CFarmFrameReader::Result::Message)
                return message;
            pump();
            platform::PollEntry entry;
            entry.socket = socket;
            if (m_poller.Wait(&entry, 1, 5) <= 0)
                continue;
            uint8_t buffer[4096];
            int error = 0;
            const long got = platform::ReceiveSome(socket, buffer, sizeof(buffer), error);
            // 0 bytes mean that the other end closed the connection. EAGAIN means that nothing is
            // there yet and the loop goes on; other errors end it.
            if (got == 0 || (got < 0 && error != EAGAIN))
                break;
            if (got > 0)
                reader.Append(buffer, size_t(got));
        }
        // Code 0 tells the caller that there was no message, whatever the last call of Next left
        // in it.
        message.SetCode(0);
        return message;
    }

private:
    platform::SocketHandle m_listening = platform::kNoSocket;
    std::vector<platform::SocketHandle> m_sockets;
    std::map<platform::SocketHandle, CFarmFrameReader> m_readers;
    platform::SocketPoller m_poller;
};

// Binds to port 0, notes the number the system chose and closes the socket again. This gives both
// ends a port to be configured with before the server listens on it; the port is not held in
// between.
int32_t FarmTestFreePort()
{
    platform::ListenStep step;
    int error = 0;
    platform::SocketHandle socket = platform::ListenTcp(0, 1, step, error);
    const int32_t port = platform::GetSocketPort(socket);
    platform::CloseSocket(socket);
    return port;
}

} // namespace

class LightmapFarmFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleLogCapture::Options options;
        options.engineMode = ENGINE_LOCAL_EDITOR;
        options.saveToFile = false;
        // The capture is set up before the list is cleared and the observer set, so lines from the
        // setup itself do not count in a test.
        m_log = std::make_unique<ConsoleLogCapture>(options);
        {
            std::lock_guard<std::mutex> hold(gFarmTestLogMutex);
            gFarmTestLog.clear();
        }
        SetConsoleLineObserver(&ObserveFarmTestLine);
        // Puts the shared clock back to the same time for each test, whatever an earlier one added
        // to it.
        gFarmTestTicks.store(CGameTime(1000.0).GetTicks());
    }
    void TearDown() override
    {
        // Taken off first, so that the printing below and the end of the capture add no lines to
        // the list.
        SetConsoleLineObserver(nullptr);
        // The log is printed for a failed test alone, as the order of events between the threads
        // is often seen nowhere else.
        if (HasFailure())
        {
            std::lock_guard<std::mutex> hold(gFarmTestLogMutex);
            for (const std::string& line : gFarmTestLog)
                std::printf("log: %s\n", line.c_str());
        }
        m_log.reset();
    }

    // One pass of every farm's queue on this thread.
    std::function<void()> Pumper(std::vector<CLightmapFarm*> farms)
    {
        // The list of pointers is copied into the function but the farms are not, so they must
        // live as long as the function is used. They are pumped in the order given.
        return [farms]
        {
            for (CLightmapFarm* farm : farms)
                farm->PumpLocalAgent(false);
        };
    }
    bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFarmTestWaitSeconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Pumps before it asks, so a condition that needs a queued message handled can hold in
            // the first round. The short sleep gives the socket threads time to deliver.
            pump();
            if (done())
                return true;
            platform::SleepMs(1);
        }
        // Asked once more at the end, so a condition met during the last sleep still counts.
        return done();
    }
    // For conditions that the farm's threads reach by themselves, such as an open port or a count
    // of accepted sockets. What depends on the queue needs PumpUntil.
    static bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFarmTestWaitSeconds);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            platform::SleepMs(1);
        return done();
    }

    // A server whose only agent is the raw peer listening on `agentPort`.
    void SetUpServerForPeer(FarmTestServer& server, FarmTestRunner& runner, int32_t agentPort, int32_t serverPort)
    {
        FarmNetworkSettings settings;
        settings.serverPort = serverPort;
        settings.agentsGiven = true;
        settings.agents = {{"127.0.0.1", agentPort}};
        // This is the host that the activation names to the agent, and PeerTakesATask checks it.
        settings.ownHostName = "127.0.0.1";
        server.SetNetworkSettings(settings);
        server.SetTaskRunner(&runner);
        server.SetClock(&FarmTestClock);
        // With the own computer held back, the tasks are left for the peer.
        server.SetLocalWorks(false);
    }

    // Brings the peer through activation and scene load up to its first task; returns the
    // task index, or -1.
    int32_t PeerTakesATask(FarmTestServer& server, FarmTestPeer& peer, int32_t serverPort,
                           platform::SocketHandle& fromServer, platform::SocketHandle& toServer)
    {
        // Two connections are in play: the server opens one and sends its commands there, and the
        // agent opens one back for its reports. The order is activation, report, scene load,
        // report, task; the server goes a step further after the report on the step before.
        const auto pump = Pumper({&server});
        fromServer = peer.Accept(pump);
        if (fromServer == platform::kNoSocket)
            return -1;
        CThreadMessage activate = peer.Receive(fromServer, pump);
        FarmActivation activation;
        if (!ReadActivateMessage(activate, activation) || activation.node != 1 ||
            activation.serverHost != "127.0.0.1")
            return -1;
        toServer = peer.Connect(serverPort);
        CThreadMessage message;
        // A report holds the node, the command it answers and a result; 0 means that it went well,
        // and the failed load in another test reports -1.
        MakeFinishedMessage(message, 1, NC2_ACTIVATE, 0);
        peer.Send(toServer, message);
        CThreadMessage load = peer.Receive(fromServer, pump);
        if (load.ReadInt() != LOAD_SCENE || std::string(load.ReadText()) != "scenes\\farm.scene")
            return -1;
        MakeFinishedMessage(message, 1, LOAD_SCENE, 0);
        peer.Send(toServer, message);
        CThreadMessage task = peer.Receive(fromServer, pump);
        if (task.ReadInt() != NEW_TASK_OBJECT)
            return -1;
        const int32_t index = task.ReadInt();
        // The task can reach the peer before the server has marked the node as working, so the
        // server is pumped until it has. The callers rely on that state.
        return PumpUntil(pump, [&] { return server.Node(1).status == NODE_WORKING; }) ? index : -1;
    }

    // The next message on the socket that is not a status message.
    static CThreadMessage NextAnswer(FarmTestPeer& peer, platform::SocketHandle socket,
                                     const std::function<void()>& pump)
    {
        for (;;)
        {
            CThreadMessage next = peer.Receive(socket, pump);
            // Status messages come in between at their own pace and are passed over. A closed
            // connection gives code 0, which is no status either, so the loop ends there.
            if (next.ReadInt() != NC2_STATUS)
            {
                // The code was read to tell the kind; going back to the start lets the caller read
                // the message from its first field.
                next.readPosition = 0;
                return next;
            }
            // 16 bytes are the code and three fields of 4 bytes, among them the progress and the
            // priority class.
            EXPECT_EQ(next.size, 16) << "an agent's status carries progress and priority class";
        }
    }

    std::unique_ptr<ConsoleLogCapture> m_log;
};

TEST_F(LightmapFarmFixture, TwoAgentsTakeEveryTaskThroughTheNodeStates)
{
    // Chosen in advance because the agents are given this port before the server exists.
    const int32_t serverPort = FarmTestFreePort();
    FarmTestRunner serverRunner;
    serverRunner.tasks = FarmTestTasks(6, 2);
    FarmTestRunner agentRunners[2];
    CLightmapFarmAgent agents[2];
    // Two agents in one process: each has a scene of its own.
    platform::CriticalSection sceneLocks[2];
    for (int i = 0; i < 2; ++i)
    {
        // With one lock for both, the second agent could not compute while the first is held at
        // its gate inside the lock, and the wait for both below would not end well.
        agents[i].SetSceneLock(sceneLocks[i]);
        FarmNetworkSettings settings;
        // Each agent listens on a port of the system's choice; the server's settings below ask the
        // listeners for the numbers.
        settings.agentPort = 0;
        settings.serverPort = serverPort;
        agents[i].SetNetworkSettings(settings);
        agents[i].SetTaskRunner(&agentRunners[i]);
        agents[i].SetClock(&FarmTestClock);
        // Each agent holds its first task until both have one, so both pass every state.
        agentRunners[i].CloseGate();
        agents[i].Start();
    }
    // The threads open the ports by themselves, so nothing is pumped. The port numbers are read
    // after this, when they are known.
    ASSERT_TRUE(WaitFor([&] { return agents[0].GetListener()->IsListening() && agents[1].GetListener()->IsListening(); }));

    FarmTestServer server;
    FarmNetworkSettings settings;
    settings.serverPort = serverPort;
    settings.agentsGiven = true;
    // Both entries mean this machine, so the nodes differ by port and by the name in their log
    // lines.
    settings.agents = {{"127.0.0.1", agents[0].GetListener()->GetListenPort()},
                       {"localhost", agents[1].GetListener()->GetListenPort()}};
    settings.ownHostName = "127.0.0.1";
    server.SetNetworkSettings(settings);
    server.SetTaskRunner(&serverRunner);
    server.SetClock(&FarmTestClock);
    server.SetLocalWorks(false);
    server.Start(0);
    ASSERT_TRUE(server.IsActive());
    // The own computer as node 0 and the two agents.
    ASSERT_EQ(server.GetNodes().size(), 3u);
    // Connecting goes on in the background, so right after Start, before any pumping, the node is
    // still on its way.
    EXPECT_EQ(server.GetNodes()[1].status, NODE_CONNECTING);
    EXPECT_EQ(serverRunner.collectedMode, 0);

    const auto pump = Pumper({&server, &agents[0], &agents[1]});
    // Both gates are closed, so each agent sits on its first task. Without this a quick agent
    // might finish all eight tasks before the other had one.
    ASSERT_TRUE(PumpUntil(pump, [&] { return agentRunners[0].Waiting() == 1 && agentRunners[1].Waiting() == 1; }));
    EXPECT_EQ(server.GetNodes()[1].status, NODE_WORKING);
    EXPECT_EQ(server.GetNodes()[2].status, NODE_WORKING);
    // 1 + 2 = 3; the agents learned these indexes from their activations.
    EXPECT_EQ(agents[0].GetOwnId() + agents[1].GetOwnId(), 3) << "node indexes 1 and 2";
    agentRunners[0].OpenGate();
    agentRunners[1].OpenGate();
    ASSERT_TRUE(PumpUntil(pump, [&] { return !server.IsActive(); }));

    EXPECT_EQ(serverRunner.packs.load(), 1);
    EXPECT_TRUE(serverRunner.ComputedObjects().empty()) << "the own computer did not work";
    std::vector<int32_t> objects;
    size_t tiles = 0;
    for (FarmTestRunner& runner : agentRunners)
    {
        EXPECT_EQ(runner.LoadedScenes(), std::vector<std::string>{"scenes\\farm.scene"});
        const std::vector<int32_t> computed = runner.ComputedObjects();
        objects.insert(objects.end(), computed.begin(), computed.end());
        tiles += runner.ComputedTiles().size();
    }
    // The order depends on which agent was quicker, so the ids are sorted. Comparing the full list
    // also catches an object computed twice or left out.
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<int32_t>{101, 102, 103, 104, 105, 106})) << "each object once";
    EXPECT_EQ(tiles, 2u);
    for (const char* node : {"1", "2"})
    {
        const std::string n = node;
        // Follows one node through the log. Each search starts at the line where the one before
        // ended, so the steps must appear in this order, with the shutdown last.
        size_t at = FarmTestLogFind("NET: [" + n + "] connected=1");
        for (const std::string& next : std::vector<std::string>{"NET: SERVER. ACTIVATING " + n, "[NET] Command: " + n + " LOAD_SCENE",
                                        "[NET] Command: " + n + " NEW_TASK", "NET: Shutdown..."})
        {
            ASSERT_NE(at, std::string::npos) << next;
            at = FarmTestLogFind(next, at);
        }
        EXPECT_NE(at, std::string::npos) << "node " << n;
    }
    // No node was reset on the way, so the tasks above were not done by way of a repair.
    EXPECT_EQ(FarmTestLogCount("[NET] Disconnecting"), 0u);
    EXPECT_EQ(FarmTestLogCount("invalid status"), 0u);
}

TEST_F(LightmapFarmFixture, WithoutAgentsTheOwnComputerComputesEverything)
{
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(4, 3);
    // Object 103 is task 2, as ids start at 101 for index 0; the log lines below name both
    // numbers.
    runner.missingObject = 103;
    FarmTestServer server;
    FarmNetworkSettings settings;
    settings.serverPort = 0;
    // The list is marked as given and left empty, which leaves the own computer as the one node.
    settings.agentsGiven = true;
    server.SetNetworkSettings(settings);
    server.SetTaskRunner(&runner);
    server.SetClock(&FarmTestClock);
    server.Start(1);
    EXPECT_EQ(runner.collectedMode, 1);
    ASSERT_EQ(server.GetNodes().size(), 1u);
    EXPECT_EQ(server.GetNodes()[0].name, "Local");
    ASSERT_TRUE(PumpUntil(Pumper({&server}), [&] { return !server.IsActive(); }));
    std::vector<int32_t> objects = runner.ComputedObjects();
    std::sort(objects.begin(), objects.end());
    // 103 is listed because the runner notes an object before it fails. It appears once, so the
    // failed task was not tried again.
    EXPECT_EQ(objects, (std::vector<int32_t>{101, 102, 103, 104}));
    EXPECT_EQ(runner.ComputedTiles().size(), 3u);
    EXPECT_EQ(runner.packs.load(), 1);
    // The object that left no image is named at the end, not passed over.
    EXPECT_EQ(FarmTestLogCount("NC: Task 2: object 103 was not computed."), 1u);
    EXPECT_EQ(FarmTestLogCount("NC: The lightmap of object 103 is missing."), 1u);
    // 4 objects and 3 tiles make 7, and one image does not exist. The failure does not keep the
    // run from ending or the pack from being built.
    EXPECT_EQ(FarmTestLogCount("NC: 1 of 7 lightmaps are missing."), 1u);
    // The end of a run empties both lists, so node and task checks have to be made before it.
    EXPECT_TRUE(server.GetNodes().empty());
    EXPECT_TRUE(server.GetTasks().empty());
}

TEST_F(LightmapFarmFixture, NothingToDoExitsAndRebuildsThePack)
{
    // The runner has no tasks, and the settings are left as they are, since the server opens no
    // port without work.
    FarmTestRunner runner;
    FarmTestServer server;
    server.SetTaskRunner(&runner);
    server.SetClock(&FarmTestClock);
    server.Start(1);
    EXPECT_EQ(FarmTestLogCount("NC: No lightmaps to calculate. Exiting..."), 1u);
    EXPECT_TRUE(server.IsActive()) << "the next update ends the run";
    EXPECT_EQ(runner.packs.load(), 0);
    EXPECT_EQ(server.GetListener(), nullptr) << "nothing listens without work";
    // Start just finds out that there is nothing to do; the end of the run and the pack follow
    // when the server is pumped.
    ASSERT_TRUE(PumpUntil(Pumper({&server}), [&] { return !server.IsActive(); }));
    EXPECT_EQ(runner.packs.load(), 1);
    EXPECT_EQ(FarmTestLogCount("NET: Shutdown..."), 1u);
}

TEST_F(LightmapFarmFixture, ASilentNodeIsResetAndItsTaskGoesBack)
{
    FarmTestPeer peer;
    const int32_t agentPort = peer.Listen();
    const int32_t serverPort = FarmTestFreePort();
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(3, 0);
    FarmTestServer server;
    SetUpServerForPeer(server, runner, agentPort, serverPort);
    server.Start(0);
    // The port is open before the agent is asked to connect back.
    ASSERT_TRUE(server.GetListener()->IsListening());
    platform::SocketHandle fromServer = platform::kNoSocket;
    platform::SocketHandle toServer = platform::kNoSocket;
    const int32_t task = PeerTakesATask(server, peer, serverPort, fromServer, toServer);
    // Tasks are given out from the front of the list, so the peer gets index 0.
    ASSERT_EQ(task, 0);
    EXPECT_EQ(server.Tasks()[0].state, TASK_ASSIGNED);
    EXPECT_EQ(server.GetUnassignedTasks(), 2);

    // Five seconds without a status message: the node is dropped and its task waits again.
    AdvanceFarmTestClock(5.5);
    const auto pump = Pumper({&server});
    // The peer reported its steps but has sent no status message, so the 5.5 seconds count as
    // silence.
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("[NET] Disconnecting (no ping): 1") == 1; }));
    EXPECT_EQ(server.Node(1).status, NODE_DISCONNECTED);
    EXPECT_EQ(server.Node(1).currentTask, -1);
    EXPECT_EQ(server.Tasks()[0].state, TASK_WAITING);
    // The task counts as unassigned again, 2 + 1 = 3, and nothing has been finished, so both
    // numbers are 3.
    EXPECT_EQ(server.GetUnassignedTasks(), 3);
    EXPECT_EQ(server.GetUnfinishedTasks(), 3);
    EXPECT_EQ(peer.Receive(fromServer, pump).ReadInt(), 0) << "the server's connection to the node is closed";

    // The own computer takes the task back up with the others.
    server.SetLocalWorks(true);
    // The clock stands still from here, so the pause before a reconnect does not run out and the
    // own computer does all three tasks, the returned one included.
    ASSERT_TRUE(PumpUntil(pump, [&] { return !server.IsActive(); }));
    std::vector<int32_t> objects = runner.ComputedObjects();
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, (std::vector<int32_t>{101, 102, 103}));
}

TEST_F(LightmapFarmFixture, ATaskReportedTwiceCountsOnceAndNodesSpeakOnlyForThemselves)
{
    FarmTestPeer peer;
    const int32_t agentPort = peer.Listen();
    const int32_t serverPort = FarmTestFreePort();
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(3, 0);
    FarmTestServer server;
    SetUpServerForPeer(server, runner, agentPort, serverPort);
    server.Start(0);
    platform::SocketHandle fromServer = platform::kNoSocket;
    platform::SocketHandle toServer = platform::kNoSocket;
    const int32_t task = PeerTakesATask(server, peer, serverPort, fromServer, toServer);
    ASSERT_GE(task, 0);
    const auto pump = Pumper({&server});

    // A report in the name of the own computer is not believed.
    CThreadMessage message;
    // Node 0 is the own computer, but the message comes over the peer's connection. If it counted,
    // an agent could finish tasks in another node's name.
    MakeFinishedMessage(message, 0, NEW_TASK_OBJECT, task);
    peer.Send(toServer, message);
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("it speaks for node 1 only") == 1; }));
    EXPECT_EQ(server.GetUnfinishedTasks(), 3);

    // The same report under the peer's own index, which is accepted.
    MakeFinishedMessage(message, 1, NEW_TASK_OBJECT, task);
    peer.Send(toServer, message);
    // The node is free again and is given the next task before the second report comes:
    // waiting for that keeps the order of the two reports and the assignment fixed.
    ASSERT_TRUE(PumpUntil(
        pump, [&] { return server.Node(1).tasksDone == 1 && server.Node(1).status == NODE_WORKING; }));
    const int32_t next = server.Node(1).currentTask;
    ASSERT_NE(next, task);
    // Takes the new task off the stream, so that the next message read at the end of the test is
    // the resync.
    CThreadMessage nextTask = NextAnswer(peer, fromServer, pump);
    EXPECT_EQ(nextTask.ReadInt(), NEW_TASK_OBJECT);
    EXPECT_EQ(nextTask.ReadInt(), next);

    // The report for the first task again, word for word, while the node works on the next one.
    peer.Send(toServer, message);
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("has invalid status") == 1; }));
    // 3 tasks less the one finished; the second report takes nothing off.
    EXPECT_EQ(server.GetUnfinishedTasks(), 2) << "counted once";
    EXPECT_EQ(server.Tasks()[size_t(task)].state, TASK_FINISHED);
    EXPECT_EQ(server.Tasks()[size_t(next)].state, TASK_WAITING) << "the reset node's task waits again";
    // Both unfinished tasks are free: the one that was not given out and the one the reset node
    // held.
    EXPECT_EQ(server.GetUnassignedTasks(), 2);
    EXPECT_EQ(server.Node(1).tasksDone, 1);
    EXPECT_EQ(server.Node(1).status, NODE_DISCONNECTED);
    EXPECT_EQ(server.Node(1).resyncsSent, 1);
    // 7 is the number of "working". The two states agree, so it is not the node's state that
    // causes the reset but the task it reports, which is finished already.
    EXPECT_EQ(FarmTestLogCount(
                  "Computer 127.0.0.1/1 has invalid status [is=working/7, shall be=working/7]. Resetting..."),
              1u);
    // The resync still reaches the agent before the connection closes.
    EXPECT_EQ(peer.Receive(fromServer, pump).ReadInt(), NC2_RESYNC);
    // Code 0 from the peer's Receive, so the connection is closed behind the resync.
    EXPECT_EQ(peer.Receive(fromServer, pump).ReadInt(), 0);
}

TEST_F(LightmapFarmFixture, AFailedSceneLoadLeavesTheNodeOut)
{
    FarmTestPeer peer;
    const int32_t agentPort = peer.Listen();
    const int32_t serverPort = FarmTestFreePort();
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(2, 0);
    FarmTestServer server;
    SetUpServerForPeer(server, runner, agentPort, serverPort);
    server.Start(0);
    const auto pump = Pumper({&server});
    // The first steps are done by hand, because PeerTakesATask would report a good load and go on
    // to a task.
    platform::SocketHandle fromServer = peer.Accept(pump);
    ASSERT_EQ(peer.Receive(fromServer, pump).ReadInt(), NC2_ACTIVATE);
    platform::SocketHandle toServer = peer.Connect(serverPort);
    CThreadMessage message;
    MakeFinishedMessage(message, 1, NC2_ACTIVATE, 0);
    peer.Send(toServer, message);
    ASSERT_EQ(peer.Receive(fromServer, pump).ReadInt(), LOAD_SCENE);
    // The result -1 says that the scene could not be loaded.
    MakeFinishedMessage(message, 1, LOAD_SCENE, -1);
    peer.Send(toServer, message);
    ASSERT_TRUE(PumpUntil(pump, [&] { return server.Node(1).status == NODE_IDLE; }));
    EXPECT_EQ(FarmTestLogCount("NC: Computer 127.0.0.1/1 could not load the scene; it takes no tasks."), 1u);
    // Neither task was given to the node, which would otherwise have to compute without a scene.
    EXPECT_EQ(server.GetUnassignedTasks(), 2);
    // The own computer is let in so that the run can end, and it does both tasks.
    server.SetLocalWorks(true);
    ASSERT_TRUE(PumpUntil(pump, [&] { return !server.IsActive(); }));
    EXPECT_EQ(runner.ComputedObjects().size(), 2u);
}

TEST_F(LightmapFarmFixture, AnActivationWithoutAnswerResetsTheNode)
{
    FarmTestPeer peer;
    const int32_t agentPort = peer.Listen();
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(1, 0);
    FarmTestServer server;
    // The peer does not connect back in this test, so no port for it has to be known in advance.
    SetUpServerForPeer(server, runner, agentPort, 0);
    server.Start(0);
    const auto pump = Pumper({&server});
    platform::SocketHandle fromServer = peer.Accept(pump);
    ASSERT_EQ(peer.Receive(fromServer, pump).ReadInt(), NC2_ACTIVATE);
    // The activation has arrived, and the server now waits for the report that the peer holds
    // back.
    EXPECT_EQ(server.Node(1).status, NODE_ACTIVATING);
    // Enough for the activation to run out, yet short of the five seconds that a reset node waits,
    // so the two limits are seen apart.
    AdvanceFarmTestClock(2.5);
    ASSERT_TRUE(PumpUntil(pump, [&] { return server.Node(1).status == NODE_DISCONNECTED; }));
    // A reset node waits five seconds before it is connected again.
    EXPECT_EQ(FarmTestLogCount("[NET] Reconnecting: 1"), 0u);
    // Counted from the reset, not from the start: the clock is 8 seconds on, but 5.5 of them
    // belong to the pause.
    AdvanceFarmTestClock(5.5);
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("[NET] Reconnecting: 1") == 1; }));
    // The server comes back by itself to the same listening port of the peer.
    EXPECT_NE(peer.Accept(pump), platform::kNoSocket);
}

TEST_F(LightmapFarmFixture, OnlyListedComputersMayConnectToTheServer)
{
    FarmTestRunner runner;
    runner.tasks = FarmTestTasks(1, 0);
    FarmTestServer server;
    const int32_t serverPort = FarmTestFreePort();
    // The only listed agent is another loopback address; nobody listens there.
    SetUpServerForPeer(server, runner, FarmTestFreePort(), serverPort);
    FarmNetworkSettings settings = server.GetNetworkSettings();
    settings.agents = {{"127.0.0.2", FarmTestFreePort()}};
    server.SetNetworkSettings(settings);
    server.Start(0);
    const auto pump = Pumper({&server});
    ASSERT_TRUE(PumpUntil(pump, [&] { return server.GetListener()->IsListening(); }));
    FarmTestPeer peer;
    platform::SocketHandle intruder = peer.Connect(serverPort);
    // The connect itself succeeds; the refusal follows when the server has accepted the socket and
    // sees the address.
    ASSERT_NE(intruder, platform::kNoSocket);
    ASSERT_TRUE(PumpUntil(pump, [&] { return server.GetListener()->GetRefusedCount() == 1; }));
    EXPECT_EQ(FarmTestLogCount("NET: Connection from 127.0.0.1 refused: not a computer of this farm."), 1u);
    // The refused socket is closed without a message.
    EXPECT_EQ(peer.Receive(intruder, pump).ReadInt(), 0);
}

TEST_F(LightmapFarmFixture, The65thConnectionIsRefused)
{
    FarmTestRecorder farm;
    farm.Activate();
    farm.Listen(0);
    ASSERT_TRUE(WaitFor([&] { return farm.GetListener()->IsListening(); }));
    const int32_t port = farm.GetListener()->GetListenPort();
    FarmTestPeer peer;
    // One at a time, so that the short backlog never overflows.
    for (int32_t i = 0; i < CNetConnectionThread::kMaxSockets; ++i)
    {
        ASSERT_NE(peer.Connect(port), platform::kNoSocket);
        // Waits until the listener has taken this connection before the next one is made.
        ASSERT_TRUE(WaitFor([&] { return farm.GetListener()->GetAcceptedCount() == i + 1; }));
    }
    // The limit is reached here but not passed, so the warning must not have come yet.
    EXPECT_EQ(FarmTestLogCount("NET: Too many accepted connections. Increase MAX_SOCKETS."), 0u);
    platform::SocketHandle extra = peer.Connect(port);
    ASSERT_NE(extra, platform::kNoSocket);
    ASSERT_TRUE(WaitFor([&] { return farm.GetListener()->GetRefusedCount() == 1; }));
    EXPECT_EQ(FarmTestLogCount("NET: Too many accepted connections. Increase MAX_SOCKETS."), 1u);
    // Nothing has to be pumped, as the listener's thread closes the socket by itself.
    EXPECT_EQ(peer.Receive(extra, [] {}).ReadInt(), 0) << "taken and closed";
}

TEST_F(LightmapFarmFixture, TenFailedStatusSendsCloseTheClientSocket)
{
    FarmTestRecorder farm;
    farm.Activate();
    FarmTestPeer peer;
    const int32_t port = peer.Listen();
    std::unique_ptr<CNetConnectionThread> connection = farm.Connection("127.0.0.1");
    connection->Start(0);
    CThreadMessage connect;
    MakeConnectMessage(connect, port);
    connection->Request(connect);
    // The pump is empty because the connection's thread makes the connection without the farm's
    // queue.
    platform::SocketHandle accepted = peer.Accept([] {});
    ASSERT_NE(accepted, platform::kNoSocket);
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnectionState() == CNetConnectionThread::kConnected; }));
    // The peer goes away; every status message from now on fails.
    platform::CloseSocket(accepted);
    // From here on the thread sends status messages on its own, and with the peer gone these are
    // the sends that fail.
    connection->MarkActive();
    ASSERT_TRUE(WaitFor([&] { return connection->GetDisconnections() == 1; }));
    EXPECT_EQ(connection->GetConnectionState(), CNetConnectionThread::kNotConnected);
    // The count stops exactly at the limit, as the socket is closed then and no further status is
    // tried.
    EXPECT_EQ(connection->GetFailedStatusSends(), CNetConnectionThread::kMaxFailedStatusSends);
    EXPECT_GE(FarmTestLogCount("NET: NC_net 127.0.0.1:send() failed: error"), 1u);

    // Without a socket a send request answers 0 at once.
    ASSERT_TRUE(PumpUntil(Pumper({&farm}), [&] { return farm.CountOf(NC2_CONNECTED) == 1; }));
    CThreadMessage resync;
    MakeResyncMessage(resync);
    CThreadMessage request;
    ASSERT_TRUE(MakeSendRequest(request, resync));
    connection->Request(request);
    ASSERT_TRUE(PumpUntil(Pumper({&farm}), [&] { return farm.CountOf(NC2_SEND_RESULT) == 1; }));
    const std::vector<FarmTestRecorder::Received> received = farm.All();
    // The answer 0 and then 1, the node index the connection was made with. NC2_CONNECTED was
    // waited for first, so the answer to the request is the last entry.
    EXPECT_EQ(received.back().fields, (std::vector<int32_t>{0, 1}));
    // The thread hands its messages to the farm, so it is stopped while the farm still exists.
    connection->StopThread();
}

TEST_F(LightmapFarmFixture, SplitFramesArriveWholeAndBadOnesCloseTheConnection)
{
    FarmTestRecorder farm;
    farm.Activate();
    farm.Listen(0);
    ASSERT_TRUE(WaitFor([&] { return farm.GetListener()->IsListening(); }));
    FarmTestPeer peer;
    platform::SocketHandle socket = peer.Connect(farm.GetListener()->GetListenPort());
    ASSERT_NE(socket, platform::kNoSocket);
    CThreadMessage resync, finished;
    MakeResyncMessage(resync);
    MakeFinishedMessage(finished, 7, NEW_TASK_TILE, 3);
    std::vector<uint8_t> a, b;
    EncodeFarmFrame(resync, a);
    EncodeFarmFrame(finished, b);
    // Both frames in one row of 28 bytes: the resync with 4 + 4 = 8 and the report with 4 + 16 =
    // 20. The first 10 bytes therefore hold the resync and two of the four length bytes of the
    // report.
    a.insert(a.end(), b.begin(), b.end());
    const auto pump = Pumper({&farm});
    // Cut inside the second frame's length: nothing of it may be lost.
    peer.SendRaw(socket, std::vector<uint8_t>(a.begin(), a.begin() + 10));
    ASSERT_TRUE(PumpUntil(pump, [&] { return farm.CountOf(NC2_RESYNC) == 1; }));
    // Sent after the resync has arrived, which shows that the first part was read by itself. Sent
    // together, the two parts could reach the reader in one piece.
    peer.SendRaw(socket, std::vector<uint8_t>(a.begin() + 10, a.end()));
    ASSERT_TRUE(PumpUntil(pump, [&] { return farm.CountOf(NC2_FINISHED) == 1; }));
    const std::vector<FarmTestRecorder::Received> received = farm.All();
    EXPECT_EQ(received.back().fields, (std::vector<int32_t>{7, NEW_TASK_TILE, 3}));
    EXPECT_EQ(received.back().from, kFarmTestLoopback);

    // 0x0F and 0x27, low byte first, make 0x270F = 9999, far above the limit of 512. The length
    // alone condemns the frame, whatever its body says.
    const std::vector<uint8_t> oversized = {0x0F, 0x27, 0, 0, 94, 0, 0, 0};
    peer.SendRaw(socket, oversized);
    // The farm hears of the closed connection as a message in its queue, like any other.
    ASSERT_TRUE(PumpUntil(pump, [&] { return farm.CountOf(NC2_CONNECTION_LOST) == 1; }));
    EXPECT_EQ(FarmTestLogCount("NET: Bad frame from 127.0.0.1 (frame length 9999 outside 4 to 512); connection closed."),
              1u);
    EXPECT_EQ(peer.Receive(socket, pump).ReadInt(), 0);
}

TEST_F(LightmapFarmFixture, AnAgentFollowsOnlyTheServerThatActivatedIt)
{
    // The peer plays the server here: the agent connects back to its listening port, and the
    // commands go to the agent's own port.
    FarmTestPeer server;
    const int32_t serverPort = server.Listen();
    FarmTestRunner runner;
    CLightmapFarmAgent agent;
    FarmNetworkSettings settings;
    settings.agentPort = 0;
    settings.serverPort = serverPort;
    agent.SetNetworkSettings(settings);
    agent.SetTaskRunner(&runner);
    agent.SetClock(&FarmTestClock);
    agent.Start();
    // An agent has one node, which stands for its server.
    ASSERT_EQ(agent.GetNodes().size(), 1u);
    EXPECT_EQ(agent.GetNodes()[0].name, "Remote");
    EXPECT_EQ(agent.GetNodes()[0].status, NODE_IDLE);
    const auto pump = Pumper({&agent});
    ASSERT_TRUE(PumpUntil(pump, [&] { return agent.GetListener()->IsListening(); }));
    platform::SocketHandle toAgent = server.Connect(agent.GetListener()->GetListenPort());

    // Commands before an activation, and an activation naming another computer, are
    // refused.
    CThreadMessage message;
    MakeLoadSceneMessage(message, "scenes\\farm.scene");
    server.Send(toAgent, message);
    // The address named is not the one the message comes from. An agent that accepted it could be
    // sent to another machine by anyone.
    MakeActivateMessage(message, "10.255.255.1", 3);
    server.Send(toAgent, message);
    // Both messages use one connection and are handled in order, so once the second refusal is
    // logged the first has been as well.
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("does not stand for that computer") == 1; }));
    EXPECT_EQ(FarmTestLogCount("NET: Command 82 from 127.0.0.1 ignored: not this agent's server."), 1u);
    // The id stays 0 until an activation is accepted.
    EXPECT_EQ(agent.GetOwnId(), 0);

    MakeActivateMessage(message, "127.0.0.1", 3);
    server.Send(toAgent, message);
    platform::SocketHandle first = server.Accept(pump);
    CThreadMessage answer = NextAnswer(server, first, pump);
    EXPECT_EQ(answer.ReadInt(), NC2_FINISHED);
    // The agent reports under the index that the activation gave it.
    EXPECT_EQ(answer.ReadInt(), 3);
    EXPECT_EQ(answer.ReadInt(), NC2_ACTIVATE);
    EXPECT_EQ(agent.GetOwnId(), 3);
    EXPECT_EQ(agent.GetNodes()[0].status, NODE_CONNECTED);

    // A second activation ends the first connection back before it makes the next.
    MakeActivateMessage(message, "127.0.0.1", 4);
    server.Send(toAgent, message);
    platform::SocketHandle second = server.Accept(pump);
    // Code 0 on the first connection shows that it was closed, so the agent has one connection
    // back at a time.
    EXPECT_EQ(server.Receive(first, pump).ReadInt(), 0) << "the old connection is closed";
    answer = NextAnswer(server, second, pump);
    EXPECT_EQ(answer.ReadInt(), NC2_FINISHED);
    EXPECT_EQ(answer.ReadInt(), 4);
    EXPECT_EQ(agent.GetOwnId(), 4);

    // From here the answers are read from the second connection, where the agent now reports.
    const auto nextFinished = [&] { return NextAnswer(server, second, pump); };
    // A scene path out of the scene area is refused without a look at the disk.
    MakeLoadSceneMessage(message, "..\\..\\etc");
    server.Send(toAgent, message);
    answer = nextFinished();
    EXPECT_EQ(answer.ReadInt(), NC2_FINISHED);
    EXPECT_EQ(answer.ReadInt(), 4);
    EXPECT_EQ(answer.ReadInt(), LOAD_SCENE);
    EXPECT_EQ(answer.ReadInt(), -1);
    // The runner was not asked, so the name was refused before any loading began.
    EXPECT_TRUE(runner.LoadedScenes().empty());
    runner.loadSucceeds = false;
    MakeLoadSceneMessage(message, "scenes\\missing.scene");
    server.Send(toAgent, message);
    answer = nextFinished();
    // Skips the report's code and the node index to get to the command and its result.
    answer.ReadInt();
    answer.ReadInt();
    EXPECT_EQ(answer.ReadInt(), LOAD_SCENE);
    EXPECT_EQ(answer.ReadInt(), -1) << "a failed load is not reported as loaded";

    // While the computing thread computes, the main loop cannot take the scene.
    runner.CloseGate();
    MakeObjectTaskMessage(message, 5, 77);
    server.Send(toAgent, message);
    ASSERT_TRUE(PumpUntil(pump, [&] { return runner.Waiting() == 1; }));
    // The gate holds the computation inside the scene lock, and this thread stands for the main
    // loop. The agent was given no lock of its own here, so it uses the farm-wide one that is
    // tried.
    EXPECT_FALSE(TryEnterFarmSceneLock());
    // After a resync the answer of the running task is dropped.
    MakeResyncMessage(message);
    server.Send(toAgent, message);
    // Earlier answers have left such lines too, so the count is taken now and the test looks for
    // one more.
    const size_t passed = FarmTestLogCount("PASSING NC2_FINISHED");
    // The resync must be handled while the task is still held at the gate. If the gate opened
    // first, the answer could be sent before there was anything to drop it.
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("NET: 4 RESYNC") == 1; }));
    runner.OpenGate();
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("PASSING NC2_FINISHED") == passed + 1; }));
    // With the task done the lock is free again; what is entered here has to be left, or the next
    // load would wait for it.
    ASSERT_TRUE(TryEnterFarmSceneLock());
    LeaveFarmSceneLock();
    runner.loadSucceeds = true;
    MakeLoadSceneMessage(message, "scenes\\farm.scene");
    server.Send(toAgent, message);
    answer = nextFinished();
    answer.ReadInt();
    answer.ReadInt();
    EXPECT_EQ(answer.ReadInt(), LOAD_SCENE) << "the dropped task answer never arrived";
    EXPECT_EQ(answer.ReadInt(), 0);
    // The object was computed; it is just the report of it that was dropped.
    EXPECT_EQ(runner.ComputedObjects(), std::vector<int32_t>{77});
}

TEST_F(LightmapFarmFixture, WithASecretOnlyPeersThatKnowItTakePart)
{
    FarmTestPeer server;
    const int32_t serverPort = server.Listen();
    FarmTestRunner runner;
    CLightmapFarmAgent agent;
    FarmNetworkSettings settings;
    settings.agentPort = 0;
    settings.serverPort = serverPort;
    settings.secret = "farm secret";
    agent.SetNetworkSettings(settings);
    agent.SetTaskRunner(&runner);
    agent.Start();
    const auto pump = Pumper({&agent});
    ASSERT_TRUE(PumpUntil(pump, [&] { return agent.GetListener()->IsListening(); }));
    platform::SocketHandle toAgent = server.Connect(agent.GetListener()->GetListenPort());
    CThreadMessage message;
    // With a secret set, an activation without a tag is refused like one with a wrong tag, so
    // leaving the tag out is no way round.
    MakeActivateMessage(message, "127.0.0.1", 2);
    server.Send(toAgent, message);
    // 99 is the nonce. All else is right in this tag, so the wrong secret alone makes it fail.
    MakeActivateMessage(message, "127.0.0.1", 2, 99, FarmSecretTag("wrong", "activate", 99, 2, "127.0.0.1"));
    server.Send(toAgent, message);
    ASSERT_TRUE(PumpUntil(pump, [&] { return FarmTestLogCount("does not know the farm's secret") == 2; }));
    EXPECT_EQ(agent.GetOwnId(), 0);

    // The tag covers the purpose, the nonce, the node index and the host, so it fits this one
    // activation and cannot be moved to another node or host.
    MakeActivateMessage(message, "127.0.0.1", 2, 99, FarmSecretTag("farm secret", "activate", 99, 2, "127.0.0.1"));
    server.Send(toAgent, message);
    platform::SocketHandle back = server.Accept(pump);
    CThreadMessage answer = NextAnswer(server, back, pump);
    EXPECT_EQ(answer.ReadInt(), NC2_FINISHED);
    EXPECT_EQ(answer.ReadInt(), 2);
    EXPECT_EQ(answer.ReadInt(), NC2_ACTIVATE);
    // Where an agent without a secret reports 0, this one returns a tag over the same nonce and
    // node. It is made for "ack", so the server's own tag sent back would not do. The cast undoes
    // the signed read.
    EXPECT_EQ(uint32_t(answer.ReadInt()), FarmSecretTag("farm secret", "ack", 99, 2, ""));
}
