// The lightmap farm's overhead: 200 empty tasks spread by a server over two agents on
// loopback (every task a command frame out and an answer frame back through the threads
// and queues of three farms in one process), beside the same 200 empty tasks run by the
// server's own computing thread alone. Counters: tasks per second and the median time
// from an agent's computation to its answer reaching the server.
#include "platform/Sockets.h"
#include "platform/Threads.h"
#include "tools/LightmapFarm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace farm_bench
{

// Sets the number of tasks CollectTasks makes, the length of the two timestamp vectors and the
// bounds of every index check, so these stay in step when it changes.
constexpr int32_t kTasks = 200;
using SteadyClock = std::chrono::steady_clock;

// Game time stands still at 1000 for the server and the agents. The measurements use SteadyClock
// instead.
CGameTime FrozenClock()
{
    return CGameTime(1000.0);
}

// Empty computations; each notes when it ran, by task index (object id - 1000).
class EmptyTaskRunner : public IFarmTaskRunner
{
public:
    // A null vector turns the timestamps off. Otherwise it must already hold kTasks elements and
    // outlive the runner, which keeps only the pointer.
    explicit EmptyTaskRunner(std::vector<SteadyClock::time_point>* computed = nullptr) : m_computed(computed) {}
    std::string GetSceneName() override { return "scenes\\bench.scene"; }
    void CollectTasks(int32_t, std::vector<FarmTask>& tasks) override
    {
        // Ids run from 1000 to 1199 in list order, so id minus 1000 is the task's position in this
        // list. That is the index TimedServer stores its answer times under, which lets the two
        // vectors be compared slot by slot.
        tasks.clear();
        for (int32_t i = 0; i < kTasks; ++i)
        {
            FarmTask task;
            task.objectId = 1000 + i;
            task.name = "bench";
            tasks.push_back(task);
        }
    }
    bool TaskImageExists(const FarmTask&) override { return true; }
    void PackLightmaps() override {}
    bool LoadScene(const std::string&) override { return true; }
    bool ComputeObject(int32_t objectId) override
    {
        if (m_computed != nullptr && objectId >= 1000 && objectId < 1000 + kTasks)
        {
            // Both agents are given the same runner, so calls can come from more than one thread.
            std::lock_guard<std::mutex> hold(m_mutex);
            (*m_computed)[size_t(objectId - 1000)] = SteadyClock::now();
        }
        return true;
    }
    bool ComputeTile(int32_t, int32_t) override { return true; }

private:
    std::vector<SteadyClock::time_point>* m_computed;
    std::mutex m_mutex;
};

// The server notes when each task's answer arrives.
class TimedServer : public CLightmapFarmServer
{
public:
    explicit TimedServer(bool localWorks, std::vector<SteadyClock::time_point>* answered) : m_answered(answered)
    {
        m_localComputerWorks = localWorks;
    }
    void OnMessage(int32_t code, CThreadMessage& message) override
    {
        if (code == NC2_FINISHED && m_answered != nullptr)
        {
            // The fields are read here only to peek at them. The position is put back below so
            // that the base class parses the same message from where it stood.
            const int32_t fields = message.readPosition;
            message.ReadInt();
            const int32_t command = message.ReadInt();
            const int32_t task = message.ReadInt();
            // The time is taken before the base class handles the answer, so the latency leaves
            // that handling out.
            if (command == NEW_TASK_OBJECT && task >= 0 && task < kTasks)
                (*m_answered)[size_t(task)] = SteadyClock::now();
            message.readPosition = fields;
        }
        CLightmapFarmServer::OnMessage(code, message);
    }

private:
    std::vector<SteadyClock::time_point>* m_answered;
};

// Listening on port 0 makes the system pick an unused port. Its number has to be read before the
// socket is closed, and the close leaves the port for the server to listen on.
int32_t FreePort()
{
    platform::ListenStep step;
    int error = 0;
    platform::SocketHandle socket = platform::ListenTcp(0, 1, step, error);
    const int32_t port = platform::GetSocketPort(socket);
    platform::CloseSocket(socket);
    return port;
}

// Pumps the server and the given farms in turn on the calling thread until the server goes
// inactive. The deadline of 120 seconds keeps a stalled run from hanging the benchmark.
void PumpUntilDone(CLightmapFarmServer& server, std::vector<CLightmapFarm*> others)
{
    const auto deadline = SteadyClock::now() + std::chrono::seconds(120);
    while (server.IsActive() && SteadyClock::now() < deadline)
    {
        server.PumpLocalAgent(false);
        for (CLightmapFarm* farm : others)
            farm->PumpLocalAgent(false);
    }
}

void BM_FarmLoopback(benchmark::State& state)
{
    std::vector<double> latencies;
    double tasks = 0.0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const int32_t serverPort = FreePort();
        // Slots start as the default time_point, which stands for "not recorded" when the
        // latencies are gathered.
        std::vector<SteadyClock::time_point> computed(kTasks), answered(kTasks);
        EmptyTaskRunner serverRunner;
        // The runners and locks are declared before the farms that use them, so they are destroyed
        // after them.
        EmptyTaskRunner agentRunner(&computed);
        platform::CriticalSection sceneLocks[2];
        CLightmapFarmAgent agents[2];
        for (int i = 0; i < 2; ++i)
        {
            FarmNetworkSettings settings;
            settings.agentPort = 0;
            settings.serverPort = serverPort;
            agents[i].SetNetworkSettings(settings);
            agents[i].SetTaskRunner(&agentRunner);
            agents[i].SetClock(&FrozenClock);
            agents[i].SetSceneLock(sceneLocks[i]);
            agents[i].Start();
        }
        // The agents' port numbers are read from their listeners below, so both must be listening
        // first.
        while (!agents[0].GetListener()->IsListening() || !agents[1].GetListener()->IsListening())
            platform::SleepMs(1);
        TimedServer server(false, &answered);
        FarmNetworkSettings settings;
        settings.serverPort = serverPort;
        settings.agentsGiven = true;
        settings.agents = {{"127.0.0.1", agents[0].GetListener()->GetListenPort()},
                           {"127.0.0.1", agents[1].GetListener()->GetListenPort()}};
        settings.ownHostName = "127.0.0.1";
        server.SetNetworkSettings(settings);
        server.SetTaskRunner(&serverRunner);
        server.SetClock(&FrozenClock);
        state.ResumeTiming();
        const auto start = SteadyClock::now();
        server.Start(0);
        PumpUntilDone(server, {&agents[0], &agents[1]});
        seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        tasks += kTasks;
        state.PauseTiming();
        for (int32_t i = 0; i < kTasks; ++i)
        {
            // A task enters the median only with both times recorded: an unanswered one still has
            // the default time, which is not later than its computation.
            if (answered[size_t(i)] > computed[size_t(i)] && computed[size_t(i)] != SteadyClock::time_point())
                latencies.push_back(std::chrono::duration<double, std::milli>(answered[size_t(i)] - computed[size_t(i)]).count());
        }
        state.ResumeTiming();
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["tasks_per_second"] = seconds > 0.0 ? tasks / seconds : 0.0;
    // With 200 samples this is element 100 of the sorted list, the upper of the two middle ones.
    state.counters["median_latency_ms"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
}
// Wall time is what counts, since much of the work runs on threads other than the benchmark's own.
BENCHMARK(BM_FarmLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same 200 empty tasks through the server's own computing thread.
void BM_FarmLocalOnly(benchmark::State& state)
{
    double tasks = 0.0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        EmptyTaskRunner runner;
        // Answer times are not kept here, so the null pointer skips the peek in OnMessage.
        TimedServer server(true, nullptr);
        FarmNetworkSettings settings;
        settings.serverPort = 0;
        settings.agentsGiven = true;
        server.SetNetworkSettings(settings);
        server.SetTaskRunner(&runner);
        server.SetClock(&FrozenClock);
        state.ResumeTiming();
        const auto start = SteadyClock::now();
        server.Start(0);
        PumpUntilDone(server, {});
        seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
        tasks += kTasks;
    }
    state.counters["tasks_per_second"] = seconds > 0.0 ? tasks / seconds : 0.0;
}
BENCHMARK(BM_FarmLocalOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace farm_bench
