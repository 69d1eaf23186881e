// The farm's agent: it waits for a server's activation, connects back to it, relays the
// server's commands to its computing thread and the answers back.
#include "tools/LightmapFarm.h"

#include "core/Console.h"
#include "platform/Sockets.h"
#include "tools/LightmapFarmThreads.h"

#include <algorithm>

// Takes part in a lightmap farm as a worker. Start sets up node 0 as the server's place and opens
// a listener. OnActivate checks an activation arriving there, records the server's address and
// this agent's index, and starts a connection back. Once that connection reports success,
// OnMessage acknowledges the activation. Later commands go to the computing thread if they come
// from the recorded address, and its finished messages return through node 0.
CLightmapFarmAgent::CLightmapFarmAgent()
{
    m_isServer = false;
}

CLightmapFarmAgent::~CLightmapFarmAgent()
{
    // Done while this object is still whole: once a base class's destructor runs, virtual calls no
    // longer reach the overrides here.
    StopThreads();
}

void CLightmapFarmAgent::Start()
{
    if (m_active)
        return;
    // m_active is set after this succeeds, so a failed start can be tried again.
    if (!StartLocalAgent())
    {
        ConsolePrint(COLOR_RED, "NC: The lightmap farm's queue cannot run.");
        return;
    }
    m_active = true;
    m_unfinishedTasks = 0;
    m_unassignedTasks = 0;
    m_ownId.store(0);
    // Zero stands for no server yet, and IsFromServer then refuses every message.
    m_serverAddress.store(0);
    m_dropNext = false;
    m_configuredServer.clear();
    if (!m_settings.serverHost.empty())
    {
        int error = 0;
        // Looked up once; later checks compare addresses. An empty result is kept, and since the
        // host name is set, IsPeerAllowed then turns down every address.
        m_configuredServer = platform::ResolveHostAddresses(m_settings.serverHost.c_str(), error);
        if (m_configuredServer.empty())
            ConsolePrint(COLOR_RED, "NET: The farm's server %s does not resolve (error %d); no server is honoured.",
                         m_settings.serverHost.c_str(), error);
    }
    {
        platform::CriticalSectionLock hold(m_lock);
        m_tasks.clear();
        m_nodes.clear();
        FarmNode server;
        server.name = "Remote";
        server.status = NODE_IDLE;
        m_nodes.push_back(std::move(server));
    }
    // Started after node 0 and the address list are in place, because OnActivate and IsPeerAllowed
    // read them.
    StartListener(m_settings.agentPort);
    StartComputingThread();
}

bool CLightmapFarmAgent::IsFromServer(const CThreadMessage& message) const
{
    const uint32_t server = m_serverAddress.load();
    // Zero has to be ruled out first: a local message has zero in spare and would otherwise match
    // an agent that has no server yet.
    return server != 0 && uint32_t(message.spare) == server;
}

void CLightmapFarmAgent::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case LOAD_SCENE:
    case NEW_TASK_OBJECT:
    case NEW_TASK_TILE:
        if (!IsFromServer(message))
        {
            ConsolePrint(COLOR_RED, "NET: Command %d from %s ignored: not this agent's server.", code,
                         platform::FormatAddress(uint32_t(message.spare)).c_str());
            break;
        }
        // A new command cancels a drop still pending from NC2_RESYNC, so the next answer goes out.
        m_dropNext = false;
        ConsolePrint("NET: %d PASSING NC2_COMMAND", GetOwnId());
        message.readPosition = 0;
        message.spare = 0;
        if (m_computingThread)
            m_computingThread->Post(message);
        break;
    case NC2_FINISHED:
        // Only the own computing thread reports here; its messages carry no address.
        if (message.spare != 0)
            break;
        ConsolePrint("NET: %d PASSING NC2_FINISHED", GetOwnId());
        // After a resync one answer is swallowed, and the flag is used up with it.
        if (m_dropNext)
        {
            m_dropNext = false;
            break;
        }
        message.readPosition = 0;
        SendToNode(0, message);
        break;
    case NC2_CONNECTED:
    {
        const int32_t result = message.ReadInt();
        const int32_t node = message.ReadInt();
        ConsolePrint("NET: [%d] connected to server = %d", node, result);
        if (m_nodes.empty())
            break;
        FarmNode& server = m_nodes[0];
        if (result == 0)
        {
            server.status = NODE_IDLE;
            break;
        }
        server.status = NODE_CONNECTED;
        if (server.connection)
            server.connection->MarkActive();
        // The acknowledgement is a finished message naming NC2_ACTIVATE as its command; OnActivate
        // worked out its value before it requested the connection.
        CThreadMessage acknowledge;
        MakeFinishedMessage(acknowledge, GetOwnId(), NC2_ACTIVATE, m_acknowledgement);
        SendToNode(0, acknowledge);
        break;
    }
    case NC2_ACTIVATE:
        OnActivate(message);
        break;
    case NC2_RESYNC:
        if (IsFromServer(message))
            m_dropNext = true;
        break;
    default:
        CLightmapFarm::OnMessage(code, message);
        break;
    }
}

void CLightmapFarmAgent::OnActivate(CThreadMessage& message)
{
    const uint32_t sender = uint32_t(message.spare);
    FarmActivation activation;
    if (sender == 0 || !ReadActivateMessage(message, activation) || m_nodes.empty())
        return;
    ConsolePrint("NET: CATCH_ID SERVER %s MY_ID %d", activation.serverHost.c_str(), activation.node);
    const std::string from = platform::FormatAddress(sender);
    int error = 0;
    const std::vector<uint32_t> named = platform::ResolveHostAddresses(activation.serverHost.c_str(), error);
    // The announced name must resolve to the address the message came from; knowing the server's
    // name is not enough.
    if (std::find(named.begin(), named.end(), sender) == named.end())
    {
        ConsolePrint(COLOR_RED, "NET: Activation from %s refused: %s does not stand for that computer.", from.c_str(),
                     activation.serverHost.c_str());
        return;
    }
    if (!m_settings.serverHost.empty() &&
        std::find(m_configuredServer.begin(), m_configuredServer.end(), sender) == m_configuredServer.end())
    {
        ConsolePrint(COLOR_RED, "NET: Activation from %s refused: this agent works for %s.", from.c_str(),
                     m_settings.serverHost.c_str());
        return;
    }
    // The tag has to match one computed over the nonce, node index and host name exactly as
    // received. Without a configured secret, a tag in the message is ignored.
    if (!m_settings.secret.empty() &&
        (!activation.hasTag || activation.tag != FarmSecretTag(m_settings.secret, "activate", activation.nonce,
                                                               activation.node, activation.serverHost.c_str())))
    {
        ConsolePrint(COLOR_RED, "NET: Activation from %s refused: it does not know the farm's secret.", from.c_str());
        return;
    }
    if (activation.node <= 0)
    {
        ConsolePrint(COLOR_RED, "NET: Activation from %s refused: node %d.", from.c_str(), activation.node);
        return;
    }
    // No member has changed up to here, so a refused activation leaves the present server and
    // connection as they were.
    m_ownId.store(activation.node);
    m_serverAddress.store(sender);
    m_acknowledgement = m_settings.secret.empty()
                            ? 0
                            : int32_t(FarmSecretTag(m_settings.secret, "ack", activation.nonce, activation.node, ""));
    FarmNode& server = m_nodes[0];
    // A second activation replaces the connection back: the old thread ends first, so
    // that only one connection speaks for this agent.
    if (server.connection)
    {
        server.connection->StopThread();
        platform::CriticalSectionLock hold(m_lock);
        server.connection.reset();
    }
    server.status = NODE_IDLE;
    // The address the activation came by, not the name again: it was checked against the
    // name, and a second look-up could answer differently.
    {
        platform::CriticalSectionLock hold(m_lock);
        server.connection = MakeConnection(0, from.c_str());
    }
    server.connection->Start(0);
    CThreadMessage connect;
    MakeConnectMessage(connect, m_settings.serverPort);
    // The outcome arrives later as NC2_CONNECTED, which OnMessage handles.
    server.connection->Request(connect);
}

bool CLightmapFarmAgent::MaySpeakFor(int32_t, uint32_t) const
{
    return false;
}

bool CLightmapFarmAgent::IsPeerAllowed(uint32_t address) const
{
    if (m_settings.serverHost.empty())
        return true;
    return std::find(m_configuredServer.begin(), m_configuredServer.end(), address) != m_configuredServer.end();
}
