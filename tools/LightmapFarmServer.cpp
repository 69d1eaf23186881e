// The farm's server: the task list, the agents of "NetAgents.lst" brought through the
// node states, one task at a time for every ready computer including this one,
// supervision by status messages and time limits, and the pack at the end.
#include "tools/LightmapFarm.h"

#include "core/Console.h"
#include "files/InputFile.h"
#include "platform/Sockets.h"
#include "tools/LightmapFarmThreads.h"

#include <algorithm>
#include <random>

namespace
{

// Counted from the sending of the activation in OnConnected; Update resets a node whose
// acknowledgement has not come by then.
constexpr float kActivationSeconds = 2.0f;
// Applies to agents at NODE_CONNECTED or above, measured from the last status stored for the node.
constexpr float kSilenceSeconds = 5.0f;
// The pause after a reset before Update asks the connection to connect again, counted from
// lastReset.
constexpr float kReconnectSeconds = 5.0f;
// An agent list larger than this is not a list of host names.
constexpr int32_t kMaxAgentListBytes = 1 << 20;

// Returns an empty string for a missing, empty, oversized or unreadable file alike, so the farm
// then runs with the own computer alone. A missing or empty file is passed over without a message.
std::string ReadAgentListFile()
{
    CInputFile file;
    if (!file.Open("globals\\NetAgents.lst", false))
        return {};
    const int32_t size = file.GetSize();
    if (size <= 0 || size > kMaxAgentListBytes)
    {
        if (size > 0)
            ConsolePrint(COLOR_RED, "NET: NetAgents.lst of %d bytes ignored.", size);
        return {};
    }
    std::string text(size_t(size), '\0');
    if (!file.Read(text.data(), uint32_t(size)))
    {
        ConsolePrint(COLOR_RED, "NET: NetAgents.lst could not be read.");
        return {};
    }
    return text;
}

// OnConnected draws a new number for each activation that uses a secret. The expected
// acknowledgement is computed from it, so an answer belongs to one activation and not to an
// earlier one.
uint32_t MakeNonce()
{
    static std::random_device source;
    return uint32_t(source());
}

} // namespace

// The server flag selects the server's branches in the connection threads: its form of status
// message and the binding of accepted connections to nodes. The second flag lets Update give tasks
// to node 0.
CLightmapFarmServer::CLightmapFarmServer()
{
    m_isServer = true;
    m_localComputerWorks = true;
}

// The threads hold a reference to this object and call back into it, so they have to end before
// its members are destroyed.
CLightmapFarmServer::~CLightmapFarmServer()
{
    StopThreads();
}

// Sets up the run in a fixed order: tasks, node 0 for this computer, agents, listener,
// connections, computing thread. It returns without waiting for results; from then on OnMessage
// and Update move the work forward. A mode outside 0 to 2, such as 3, is treated as 0.
void CLightmapFarmServer::Start(int32_t mode)
{
    if (m_active)
    {
        ConsolePrint(COLOR_RED, "NC: The lightmap farm is already running.");
        return;
    }
    if (m_runner == nullptr)
    {
        ConsolePrint(COLOR_RED, "NC: The lightmap farm has no way to compute lightmaps here.");
        return;
    }
    if (mode < 0 || mode > 2)
    {
        ConsolePrint(COLOR_RED, "NC: Lightmap farm mode %d unknown; computing every lightmap.", mode);
        mode = 0;
    }
    // Every answer reaches OnMessage through this queue and its idle call drives Update, so
    // without it no node would ever change state.
    if (!StartLocalAgent())
    {
        ConsolePrint(COLOR_RED, "NC: The lightmap farm's queue cannot run.");
        return;
    }
    m_active = true;
    m_mode = mode;
    if (gConsole != nullptr)
        gConsole->Show(true);
    m_tasks.clear();
    m_runner->CollectTasks(mode, m_tasks);
    // The two counters move separately. With 10 tasks, 3 handed out and 1 of those finished, 9 are
    // unfinished and 7 unassigned. The first decides when the run ends, the second whether a node
    // gets work.
    m_unfinishedTasks = int32_t(m_tasks.size());
    m_unassignedTasks = m_unfinishedTasks;
    if (m_tasks.empty())
    {
        // The farm stays active: its next update shuts it down and rebuilds the pack.
        ConsolePrint("NC: No lightmaps to calculate. Exiting...");
        platform::CriticalSectionLock hold(m_lock);
        m_tasks.clear();
        m_nodes.clear();
        return;
    }
    m_sceneName = m_runner->GetSceneName();
    {
        // The listener and connection threads look into the node and peer lists through
        // MaySpeakFor and IsPeerAllowed, so both lists change size under this lock.
        platform::CriticalSectionLock hold(m_lock);
        m_nodes.clear();
        m_allowedPeers.clear();
        FarmNode local;
        local.name = "Local";
        // Node 0 starts ready for tasks: it has no connection to open, and the runner that
        // collected the tasks is already here.
        local.status = NODE_ACTIVE;
        m_nodes.push_back(std::move(local));
    }
    // The agents are known before the listener takes connections, so that it refuses
    // everybody else from the start.
    std::vector<FarmNetworkSettings::Agent> agents;
    // A given list replaces the file even when it is empty.
    if (m_settings.agentsGiven)
        agents = m_settings.agents;
    else
    {
        for (const std::string& host : ParseAgentList(ReadAgentListFile()))
            agents.push_back({host, m_settings.agentPort});
    }
    // Skipped hosts leave no gap in the numbering: if the second of three hosts does not resolve,
    // the first and third become nodes 1 and 2.
    for (const FarmNetworkSettings::Agent& agent : agents)
        AddAgentNode(agent.host, agent.port);
    StartListener(m_settings.serverPort);
    // Starts at 1 because node 0 has no connection. The list has its final length by now, so the
    // node numbers held by the connections stay valid.
    for (size_t i = 1; i < m_nodes.size(); ++i)
    {
        FarmNode& node = m_nodes[i];
        node.connection->Start(0);
        CThreadMessage connect;
        MakeConnectMessage(connect, node.agentPort);
        node.connection->Request(connect);
    }
    StartComputingThread();
}

// Adds one agent with a stopped connection; Start sets it going later. Every address the name
// resolves to is accepted as a peer, since the agent may call back from any of them.
void CLightmapFarmServer::AddAgentNode(const std::string& host, int32_t port)
{
    int error = 0;
    std::vector<uint32_t> addresses = platform::ResolveHostAddresses(host.c_str(), error);
    if (addresses.empty())
    {
        ConsolePrint(COLOR_RED, "NET: Agent %s does not resolve (error %d); skipped.", host.c_str(), error);
        return;
    }
    FarmNode node;
    node.name = host;
    node.agentPort = port;
    node.status = NODE_CONNECTING;
    node.addresses = addresses;
    // Taken only after the name lookup, which can block for a long time and would hold up the
    // other users of the lock.
    platform::CriticalSectionLock hold(m_lock);
    // The size before the push is the index the node is about to get, so the connection reports
    // under the right number: the first agent after the local node gets 1.
    node.connection = MakeConnection(int32_t(m_nodes.size()), host.c_str());
    m_allowedPeers.insert(m_allowedPeers.end(), addresses.begin(), addresses.end());
    m_nodes.push_back(std::move(node));
}

// Ends the run from Update once no task is unfinished. The threads stop first, so that nothing
// still computes while the runner packs, and the task list is cleared last because the search for
// missing images needs it.
void CLightmapFarmServer::Shutdown()
{
    StopThreads();
    if (m_runner != nullptr)
    {
        m_runner->PackLightmaps();
        int32_t missing = 0;
        // A task counts as finished even when its computation failed, because the computing thread
        // answers either way. Asking for the image of every task is what brings such failures to
        // light.
        for (const FarmTask& task : m_tasks)
        {
            if (m_runner->TaskImageExists(task))
                continue;
            ConsolePrint(COLOR_RED, "NC: The lightmap of %s is missing.", task.name.c_str());
            ++missing;
        }
        if (missing > 0)
            ConsolePrint(COLOR_RED, "NC: %d of %zu lightmaps are missing.", missing, m_tasks.size());
    }
    ConsolePrint("NET: Shutdown...");
    m_active = false;
    {
        platform::CriticalSectionLock hold(m_lock);
        m_tasks.clear();
        m_nodes.clear();
        m_allowedPeers.clear();
    }
    m_unfinishedTasks = 0;
    m_unassignedTasks = 0;
    m_ownId.store(0);
}

// Gives the first waiting task in list order to the node, or changes nothing if none waits. The
// task's index travels in the message and comes back in the answer, where OnFinished compares it
// with currentTask.
void CLightmapFarmServer::AssignNewTask(int32_t node)
{
    if (node < 0 || size_t(node) >= m_nodes.size())
        return;
    const auto waiting =
        std::find_if(m_tasks.begin(), m_tasks.end(), [](const FarmTask& task) { return task.state == TASK_WAITING; });
    if (waiting == m_tasks.end())
        return;
    const int32_t index = int32_t(waiting - m_tasks.begin());
    waiting->state = TASK_ASSIGNED;
    CThreadMessage message;
    if (waiting->kind == TASK_KIND_TILE)
        MakeTileTaskMessage(message, index, waiting->tileX, waiting->tileZ);
    else
        MakeObjectTaskMessage(message, index, waiting->objectId);
    // Goes down together with the change to TASK_ASSIGNED; ResetNode reverses both when it takes
    // the task back.
    --m_unassignedTasks;
    FarmNode& entry = m_nodes[size_t(node)];
    entry.currentTask = index;
    entry.taskStart = Now();
    entry.status = NODE_WORKING;
    {
        // Connection threads deliver progress values to the farm while this runs, so the field is
        // reset under the lock.
        platform::CriticalSectionLock hold(m_lock);
        entry.progress = 0.0f;
    }
    // This computer gets the same message as an agent, but straight into the computing thread's
    // queue instead of over a socket.
    if (node == 0)
    {
        if (m_computingThread)
            m_computingThread->Post(message);
    }
    else
        SendToNode(node, message);
}

// Called when an answer does not fit the node's state, which means the two sides are out of step.
// A node above NODE_DISCONNECTED is reset with a resync; for one at or below it the report is all
// that happens.
void CLightmapFarmServer::ReportInvalidStatus(int32_t node, int32_t expected)
{
    if (node < 0 || size_t(node) >= m_nodes.size())
        return;
    FarmNode& entry = m_nodes[size_t(node)];
    ConsolePrint(COLOR_RED, "Computer %s/%d has invalid status [is=%s/%d, shall be=%s/%d]. Resetting...",
                 entry.name.c_str(), node, FarmNodeStatusName(entry.status), entry.status,
                 FarmNodeStatusName(expected), expected);
    if (entry.status > NODE_DISCONNECTED)
    {
        ResetNode(node, true);
        ++entry.resyncsSent;
    }
}

// The form without a resync, used after a missed activation, a wrong tag or silence.
void CLightmapFarmServer::ResetNode(int32_t node)
{
    ResetNode(node, false);
}

// Takes the node out of work, closes its connection and returns its task to the waiting ones for
// any ready computer. The closing is only queued here and carried out by the connection thread;
// Update reconnects after the pause.
void CLightmapFarmServer::ResetNode(int32_t node, bool resync)
{
    if (node < 0 || size_t(node) >= m_nodes.size())
        return;
    FarmNode& entry = m_nodes[size_t(node)];
    entry.status = NODE_DISCONNECTED;
    entry.lastReset = Now();
    // A zero time means that no deadline is running, which is how Update reads it.
    entry.activationDeadline = CGameTime();
    if (entry.connection)
    {
        // The resync goes before the close on the same queue, so that it still reaches the
        // agent: it makes the agent drop the answer of the task taken back here.
        if (resync)
        {
            CThreadMessage message;
            MakeResyncMessage(message);
            SendToNode(node, message);
        }
        entry.connection->RequestCode(NC2_CLOSE_CLIENT);
    }
    // Only an assigned task goes back. OnFinished may have marked it finished just before
    // reporting a wrong state, and such a task must neither be computed again nor raise the
    // counter.
    if (entry.currentTask >= 0 && size_t(entry.currentTask) < m_tasks.size() &&
        m_tasks[size_t(entry.currentTask)].state == TASK_ASSIGNED)
    {
        m_tasks[size_t(entry.currentTask)].state = TASK_WAITING;
        ++m_unassignedTasks;
    }
    entry.currentTask = -1;
    entry.taskStart = CGameTime();
    platform::CriticalSectionLock hold(m_lock);
    entry.progress = 0.0f;
}

// The values are read in the order they were written: a finished message starts with the node, a
// connected message with the result. The node is range-checked here because OnFinished indexes the
// list directly.
void CLightmapFarmServer::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case NC2_FINISHED:
    {
        const int32_t node = message.ReadInt();
        const int32_t command = message.ReadInt();
        const int32_t value = message.ReadInt();
        ConsolePrint("NET: [%d] finished", node);
        if (node >= 0 && size_t(node) < m_nodes.size())
            OnFinished(node, command, value);
        break;
    }
    case NC2_CONNECTED:
    {
        const int32_t result = message.ReadInt();
        const int32_t node = message.ReadInt();
        OnConnected(result, node);
        break;
    }
    default:
        CLightmapFarm::OnMessage(code, message);
        break;
    }
}

// Handles the answers to a scene load, a task and an activation, told apart by the command. Each
// is accepted only in the state that waits for it; otherwise the node is reported and reset.
void CLightmapFarmServer::OnFinished(int32_t node, int32_t command, int32_t value)
{
    FarmNode& entry = m_nodes[size_t(node)];
    switch (command)
    {
    case LOAD_SCENE:
        if (entry.status != NODE_LOADING)
            ReportInvalidStatus(node, NODE_LOADING);
        else if (value < 0)
        {
            // Its tasks would come back without lightmaps: the computer sits this run out.
            ConsolePrint(COLOR_RED, "NC: Computer %s/%d could not load the scene; it takes no tasks.",
                         entry.name.c_str(), node);
            // In Update's switch this state falls to the default branch, which gives it neither a
            // task nor a reconnect.
            entry.status = NODE_IDLE;
            if (entry.connection)
                entry.connection->RequestCode(NC2_CLOSE_CLIENT);
        }
        else
            entry.status = NODE_ACTIVE;
        break;
    case NEW_TASK_OBJECT:
    case NEW_TASK_TILE:
    {
        const int32_t task = entry.currentTask;
        // The answer must name the task the node holds. If it holds 7 and reports 5, nothing is
        // marked finished, the node is reset and 7 waits again.
        const bool current = task >= 0 && size_t(task) < m_tasks.size() && value == task;
        // Keeps the counter from going down twice for one task, which would end the run too early.
        if (current && m_tasks[size_t(task)].state != TASK_FINISHED)
        {
            m_tasks[size_t(task)].state = TASK_FINISHED;
            --m_unfinishedTasks;
        }
        if (current && entry.status == NODE_WORKING)
        {
            entry.currentTask = -1;
            entry.busyTime = entry.busyTime + (Now() - entry.taskStart);
            entry.taskStart = CGameTime();
            ++entry.tasksDone;
            entry.status = NODE_ACTIVE;
            platform::CriticalSectionLock hold(m_lock);
            entry.progress = 0.0f;
        }
        else
            ReportInvalidStatus(node, NODE_WORKING);
        break;
    }
    // The agent's acknowledgement arrives as a finished message whose value is its tag. The tag is
    // computed over the nonce and node of this activation, with another label than the one
    // OnConnected sends.
    case NC2_ACTIVATE:
        if (entry.status != NODE_ACTIVATING)
        {
            ReportInvalidStatus(node, NODE_ACTIVATING);
            break;
        }
        if (!m_settings.secret.empty() &&
            uint32_t(value) != FarmSecretTag(m_settings.secret, "ack", entry.nonce, node, ""))
        {
            ConsolePrint(COLOR_RED, "NET: Computer %s/%d does not know the farm's secret. Resetting...",
                         entry.name.c_str(), node);
            ResetNode(node);
            break;
        }
        ConsolePrint("NET: SERVER. ACTIVATING %d", node);
        entry.activationDeadline = CGameTime();
        entry.status = NODE_CONNECTED;
        {
            // The acknowledgement is the first sign of life the silence rule counts from.
            platform::CriticalSectionLock hold(m_lock);
            entry.lastStatus = Now();
        }
        // From here on the connection thread sends its status messages; before the acknowledgement
        // it sends none.
        if (entry.connection)
            entry.connection->MarkActive();
        break;
    default:
        break;
    }
}

// Receives the outcome of a connect request. On success the agent is sent the node number it has
// to name in its acknowledgement; on failure Update tries again. Node 0 is turned away because it
// has no connection.
void CLightmapFarmServer::OnConnected(int32_t result, int32_t node)
{
    ConsolePrint("NET: [%d] connected=%d", node, result);
    if (node <= 0 || size_t(node) >= m_nodes.size())
        return;
    FarmNode& entry = m_nodes[size_t(node)];
    if (result == 0)
    {
        entry.status = NODE_DISCONNECTED;
        return;
    }
    entry.status = NODE_ACTIVATING;
    const std::string host =
        m_settings.ownHostName.empty() ? platform::GetLocalHostName() : m_settings.ownHostName;
    CThreadMessage activate;
    if (m_settings.secret.empty())
        MakeActivateMessage(activate, host.c_str(), node);
    else
    {
        // Kept in the node because OnFinished needs the same number to compute the expected
        // acknowledgement.
        entry.nonce = MakeNonce();
        MakeActivateMessage(activate, host.c_str(), node, entry.nonce,
                            FarmSecretTag(m_settings.secret, "activate", entry.nonce, node, host.c_str()));
    }
    SendToNode(node, activate);
    entry.activationDeadline = Now() + kActivationSeconds;
}

// Runs from the queue's idle call and takes each node at most one step in the switch. An agent
// goes from connecting through activating, connected and loading to active, then between active
// and working; the steps in between are made by OnConnected and OnFinished.
void CLightmapFarmServer::Update()
{
    if (!m_active)
        return;
    // Tests the unfinished tasks, not the unassigned ones, so tasks still being computed keep the
    // farm running. The return is needed because Shutdown empties the node list.
    if (m_unfinishedTasks <= 0)
    {
        Shutdown();
        return;
    }
    const CGameTime now = Now();
    for (size_t i = 0; i < m_nodes.size(); ++i)
    {
        FarmNode& entry = m_nodes[i];
        const int32_t node = int32_t(i);
        switch (entry.status)
        {
        case NODE_ACTIVATING:
            if (entry.activationDeadline.GetTicks() != 0 && now > entry.activationDeadline)
            {
                ConsolePrint(COLOR_RED, "[NET] No answer to the activation: %d", node);
                ResetNode(node);
            }
            break;
        case NODE_CONNECTED:
            // A connected computer waits while no task is waiting; one given back makes it
            // load the scene then.
            if (m_unassignedTasks > 0)
            {
                ConsolePrint("[NET] Command: %d LOAD_SCENE", node);
                CThreadMessage load;
                MakeLoadSceneMessage(load, m_sceneName.c_str());
                SendToNode(node, load);
                entry.status = NODE_LOADING;
            }
            break;
        case NODE_DISCONNECTED:
            if (!entry.connection)
            {
                // The own computer has no connection to rebuild.
                entry.status = NODE_ACTIVE;
            }
            else if (now - entry.lastReset > CGameTime(double(kReconnectSeconds)))
            {
                ConsolePrint("[NET] Reconnecting: %d", node);
                // This state has no time limit here; the connection thread answers each connect
                // request it handles with success or failure, and that moves the node on.
                entry.status = NODE_CONNECTING;
                CThreadMessage connect;
                MakeConnectMessage(connect, entry.agentPort);
                entry.connection->Request(connect);
            }
            break;
        case NODE_ACTIVE:
            // The counter is read anew for each node, since AssignNewTask lowers it: with 2 tasks
            // waiting and 3 active nodes, the first two get one each and the third stays active.
            if (m_unassignedTasks > 0 && (node != 0 || m_localComputerWorks))
            {
                ConsolePrint("[NET] Command: %d NEW_TASK", node);
                AssignNewTask(node);
            }
            break;
        default:
            break;
        }
    }
    for (size_t i = 1; i < m_nodes.size(); ++i)
    {
        FarmNode& entry = m_nodes[i];
        // Agents that have not acknowledged yet are left to the activation deadline, as they have
        // no status to count from.
        if (!entry.connection || entry.status < NODE_CONNECTED)
            continue;
        if (now - GetNodeLastStatus(int32_t(i)) > CGameTime(double(kSilenceSeconds)))
        {
            ConsolePrint("[NET] Disconnecting (no ping): %d", int32_t(i));
            ResetNode(int32_t(i));
        }
    }
}

// Called on a connection thread before an accepted connection is bound to a node. The address must
// be one of that node's own, not just of some agent, and nobody may speak for node 0 over a
// socket.
bool CLightmapFarmServer::MaySpeakFor(int32_t node, uint32_t address) const
{
    platform::CriticalSectionLock hold(m_lock);
    if (node <= 0 || size_t(node) >= m_nodes.size())
        return false;
    const std::vector<uint32_t>& addresses = m_nodes[size_t(node)].addresses;
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// The coarser test, made when a connection is accepted and the node behind it is still unknown: an
// address of any agent will do.
bool CLightmapFarmServer::IsPeerAllowed(uint32_t address) const
{
    platform::CriticalSectionLock hold(m_lock);
    return std::find(m_allowedPeers.begin(), m_allowedPeers.end(), address) != m_allowedPeers.end();
}
