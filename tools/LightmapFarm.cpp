// The farm object's common part: the node table and its lock, the threads it owns, the
// scene lock, and the handling both forms share.
#include "tools/LightmapFarm.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "tools/LightmapFarmThreads.h"

#include <cctype>

// Keeps the node table, the threads that work for it and the lock over the values they share.
// Events come in through the local agent's queue, which PumpLocalAgent empties on the farm's main
// thread; commands go out through SendToNode to a node's connection thread. The scene lock is a
// separate lock, for the loaded scene rather than the table. The threads hold a reference to the
// farm, so StopThreads has to end them before it goes away.
CLightmapFarm* gLightmapFarm = nullptr;

namespace
{

constexpr size_t kMaxHostNameLength = 260;

} // namespace

platform::CriticalSection& GetFarmSceneLock()
{
    // Built on the first call; the language guarantees a single construction even when several
    // threads arrive together.
    static platform::CriticalSection lock;
    return lock;
}

// Answers at once instead of waiting. After true the caller owes one LeaveFarmSceneLock; after
// false it must not call it.
bool TryEnterFarmSceneLock()
{
    return GetFarmSceneLock().TryEnter();
}

void EnterFarmSceneLock()
{
    GetFarmSceneLock().Enter();
}

void LeaveFarmSceneLock()
{
    GetFarmSceneLock().Leave();
}

std::vector<std::string> ParseAgentList(const std::string& text)
{
    std::vector<std::string> hosts;
    size_t at = 0;
    while (at < text.size())
    {
        // The cast matters: isspace is undefined for the negative values a plain char can hold.
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        const size_t start = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        // Only whitespace at the end of the text gives an empty word; the position is then at the
        // end and the loop stops.
        if (at == start)
            continue;
        if (at - start > kMaxHostNameLength)
        {
            ConsolePrint(COLOR_RED, "NET: Agent name of %zu characters in NetAgents.lst skipped (at most %zu).",
                         at - start, kMaxHostNameLength);
            continue;
        }
        hosts.emplace_back(text, start, at - start);
    }
    return hosts;
}

bool IsPlainSceneName(const std::string& name)
{
    // Whatever one LOAD_SCENE message can carry; the scene loader confines the path further.
    if (name.empty() || name.size() > size_t(kFarmMaxMessage - 5) || name[0] == '\\' || name[0] == '/')
        return false;
    size_t componentStart = 0;
    // Runs one step past the end, where a pretended backslash closes the last component. So
    // "maps/a" is checked as "maps" and "a", while "maps//a" and "maps/" each yield an empty
    // component and are refused.
    for (size_t i = 0; i <= name.size(); ++i)
    {
        const char c = i < name.size() ? name[i] : '\\';
        if (c == '\\' || c == '/')
        {
            const std::string component = name.substr(componentStart, i - componentStart);
            if (component.empty() || component == "." || component == "..")
                return false;
            componentStart = i + 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // Compared as an unsigned byte, a character above 0x7F is not mistaken for a control code
        // and passes.
        if (byte < 0x20 || byte == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            return false;
    }
    return true;
}

CLightmapFarm::CLightmapFarm() : m_localAgent(std::make_unique<CLocalAgent>(*this)) {}

CLightmapFarm::~CLightmapFarm()
{
    // The forms stop the threads in their own destructors, while the threads may still
    // ask them; this catches a farm made of the base alone.
    StopThreads();
    // The queue stops last, after the threads that post to it.
    m_localAgent->Stop();
}

CGameTime CLightmapFarm::Now() const
{
    return m_clock != nullptr ? m_clock() : gGlobalTimer.GetUniversalTime();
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

CGameTime CLightmapFarm::GetNodeLastStatus(int32_t index) const
{
    platform::CriticalSectionLock hold(m_lock);
    if (index < 0 || size_t(index) >= m_nodes.size())
        return CGameTime();
    return m_nodes[size_t(index)].lastStatus;
}

int32_t CLightmapFarm::GetNodePriorityClass(int32_t index) const
{
    platform::CriticalSectionLock hold(m_lock);
    if (index < 0 || size_t(index) >= m_nodes.size())
        return 0;
    return m_nodes[size_t(index)].priorityClass;
}

void CLightmapFarm::StoreNodeStatus(int32_t node, bool withProgress, float progress, int32_t priorityClass)
{
    // The time is read before the lock is taken, so an installed clock function does not run while
    // the lock is held.
    const CGameTime now = Now();
    platform::CriticalSectionLock hold(m_lock);
    if (node < 0 || size_t(node) >= m_nodes.size())
        return;
    FarmNode& entry = m_nodes[size_t(node)];
    entry.lastStatus = now;
    // On an agent only the time is stored: node 0's progress there is the agent's own, written by
    // SetLocalProgress, and a status from outside must not replace it.
    if (withProgress && m_isServer)
    {
        // NaN fails both comparisons and becomes 0, like a value outside the range.
        entry.progress = progress >= 0.0f && progress <= 1.0f ? progress : 0.0f;
        entry.priorityClass = priorityClass;
    }
}

// The base form lets no connection speak for a node; a form that accepts peers has to override
// this and IsPeerAllowed.
bool CLightmapFarm::MaySpeakFor(int32_t, uint32_t) const
{
    return false;
}

bool CLightmapFarm::IsPeerAllowed(uint32_t) const
{
    return false;
}

// Asks the connection to close but keeps its object and thread in the table. A negative or too
// large index is ignored.
void CLightmapFarm::ResetNode(int32_t node)
{
    if (node < 0 || size_t(node) >= m_nodes.size())
        return;
    FarmNode& entry = m_nodes[size_t(node)];
    entry.status = NODE_DISCONNECTED;
    entry.lastReset = Now();
    if (entry.connection)
        entry.connection->RequestCode(NC2_CLOSE_CLIENT);
}

void CLightmapFarm::OnMessage(int32_t code, CThreadMessage& message)
{
    if (code == NC2_SEND_RESULT)
    {
        // Reading advances through the message, so the result has to be taken before the node.
        const int32_t result = message.ReadInt();
        const int32_t node = message.ReadInt();
        ConsolePrint("NET: [%d] send=%d", node, result);
        // The call is virtual: on the server it reaches the server's own reset, not just the one
        // above.
        if (result == 0)
            ResetNode(node);
    }
    else if (code == NC2_CONNECTION_LOST)
    {
        ConsolePrint("NET: connection lost");
    }
}

void CLightmapFarm::Update() {}

void CLightmapFarm::PumpLocalAgent(bool wait)
{
    if (m_localAgent->IsRunning())
        m_localAgent->PumpOnce(wait);
}

// A running agent is not started twice, and the state is read after the attempt, so a failed start
// answers false.
bool CLightmapFarm::StartLocalAgent()
{
    if (!m_localAgent->IsRunning())
        m_localAgent->Start(0);
    return m_localAgent->IsRunning();
}

void CLightmapFarm::SendToNode(int32_t node, const CThreadMessage& message)
{
    // A message for a node that does not exist or has no connection is dropped without a log line.
    if (node < 0 || size_t(node) >= m_nodes.size() || !m_nodes[size_t(node)].connection)
        return;
    CThreadMessage request;
    if (!MakeSendRequest(request, message))
    {
        ConsolePrint(COLOR_RED, "NET: A message of %d bytes does not fit a send request (at most %d); not sent.",
                     message.size, kFarmMaxSendable);
        return;
    }
    m_nodes[size_t(node)].connection->Request(request);
}

// The threads are stopped without holding the farm's lock: one of them may be waiting for it in
// StoreNodeStatus or GetNodeProgress, and stopping it under the lock could then wait forever. A
// repeated call finds null pointers and passes over them.
void CLightmapFarm::StopThreads()
{
    if (m_computingThread)
    {
        m_computingThread->Stop();
        m_computingThread.reset();
    }
    if (m_listener)
    {
        m_listener->StopThread();
        m_listener.reset();
    }
    for (FarmNode& node : m_nodes)
    {
        if (node.connection)
            node.connection->StopThread();
    }
    // Connections are deleted only after each one has been stopped, so none disappears while
    // another thread is still running.
    platform::CriticalSectionLock hold(m_lock);
    for (FarmNode& node : m_nodes)
        node.connection.reset();
}

void CLightmapFarm::StartListener(int32_t port)
{
    // The listener is an ordinary connection thread, made with node 0 and no host, that turns into
    // a listener through the message below. It is started first because the request waits for the
    // thread to handle it.
    m_listener = MakeConnection(0, nullptr);
    m_listener->Start(0);
    CThreadMessage listen;
    MakeListenMessage(listen, port);
    // The port is open before the farm asks anybody to connect back to it: an agent that
    // answers its activation at once would otherwise find nothing listening and give up.
    m_listener->RequestAndWait(listen);
}

void CLightmapFarm::StartComputingThread()
{
    m_computingThread = std::make_unique<CNetComputingThread>(*this);
    m_computingThread->Start(0);
    // Computing runs at the lowest priority so that it yields the processor to the main loop and
    // the connection threads.
    m_computingThread->SetPriority(platform::kThreadPriorityLowest);
}

std::unique_ptr<CNetConnectionThread> CLightmapFarm::MakeConnection(int32_t node, const char* host)
{
    return std::make_unique<CNetConnectionThread>(*this, node, host);
}
