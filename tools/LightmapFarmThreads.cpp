// The farm's connection threads (a poll loop over the listening socket, the accepted
// sockets and the thread's queue), its computing thread and its local agent queue.
#include "tools/LightmapFarmThreads.h"

#include "core/Console.h"
#include "tools/LightmapFarm.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{

// Never negative, because poll-style waits commonly take a negative time-out as endless. Fractions
// are cut off, so 250.9 ms left gives 250.
int32_t MillisecondsUntil(std::chrono::steady_clock::time_point when)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : int32_t(left);
}

} // namespace

// A null host makes this the listening thread; otherwise it is the connection to that host. Both
// kinds run the same loop, and the flag matters only when the sockets are released.
CNetConnectionThread::CNetConnectionThread(CLightmapFarm& farm, int32_t node, const char* host)
    : CMessageQueueThread(kWaitTimeMs, true), m_farm(farm), m_nodeIndex(node), m_hostName(host ? host : ""),
      m_isListener(host == nullptr)
{
    char name[300];
    std::snprintf(name, sizeof(name), "NC_net %s", m_hostName.c_str());
    SetName(name);
}

// The thread must have ended before the sockets are closed from here. Release does nothing if the
// quit message has already run it, so this call covers a thread that never handled one.
CNetConnectionThread::~CNetConnectionThread()
{
    StopThread();
    Release();
}

// The wake follows the post, so that the thread finds the message in its queue when it comes out
// of the poll.
void CNetConnectionThread::Request(CThreadMessage& message)
{
    Post(message);
    m_poller.Wake();
}

// The wake cannot follow the post as in Request, because PostAndWait holds the caller until the
// message is dealt with.
void CNetConnectionThread::RequestAndWait(CThreadMessage& message)
{
    // The wake ends a poll already under way; a poll that begins before the request is
    // queued ends within one status interval.
    m_poller.Wake();
    PostAndWait(message);
}

// For requests that consist of a code alone, such as closing the client socket or quitting.
void CNetConnectionThread::RequestCode(int32_t code)
{
    CThreadMessage message;
    message.SetCode(code);
    Request(message);
}

void CNetConnectionThread::StopThread()
{
    // The quit goes in before the thread base's own, with a wake-up, so the thread leaves
    // its wait on the sockets at once instead of after its time-out.
    if (IsRunning())
        RequestCode(NC2_QUIT);
    Stop();
}

// Called from the farm's side while the connection thread may be closing the socket. The exchange
// succeeds only from kConnected, so a connection that has just been closed is not turned active
// again.
void CNetConnectionThread::MarkActive()
{
    int32_t expected = kConnected;
    m_connectionState.compare_exchange_strong(expected, kActive);
}

// One thread serves the listener, the accepted sockets and its own queue. Each pass polls, reads
// what has arrived, handles queued requests and sends a status if one is due. The first status is
// due at once, so the first pass does not wait.
void CNetConnectionThread::Run()
{
    using Clock = std::chrono::steady_clock;
    auto nextStatus = Clock::now();
    do
    {
        // Entry 0 is the listener and entry 1 + i belongs to slot i. The array is built again in
        // every pass because sockets open and close in between.
        platform::PollEntry entries[1 + kMaxSockets];
        entries[0].socket = m_listeningSocket;
        for (int32_t i = 0; i < kMaxSockets; ++i)
            entries[1 + i].socket = m_accepted[size_t(i)].socket;
        // Queued requests cut the wait to zero; otherwise the poll lasts at most until the next
        // status is due.
        const int32_t timeout = HasPending() ? 0 : MillisecondsUntil(nextStatus);
        if (m_poller.Wait(entries, 1 + kMaxSockets, timeout) > 0)
        {
            if (entries[0].readable || entries[0].closed)
            {
                // Everything waiting at once: the backlog is short.
                while (AcceptOne())
                {
                }
            }
            // A connection accepted just above is not read in this pass, since its entry was
            // filled while the slot was still empty. The next poll picks it up.
            for (int32_t i = 0; i < kMaxSockets; ++i)
            {
                if (entries[1 + i].readable || entries[1 + i].closed)
                    ReadFrom(i);
            }
        }
        Dispatch();
        // A quit handled by Dispatch has already released the sockets, so no status follows it.
        if (IsRunning() && Clock::now() >= nextStatus)
        {
            // At least every wait time, whatever else keeps the thread busy.
            nextStatus = Clock::now() + std::chrono::milliseconds(kWaitTimeMs);
            OnIdle();
        }
    } while (IsRunning());
}

// Runs on the connection thread, so requests from other threads never touch the sockets
// themselves. Connect and send requests are answered through the farm's queue, whether they
// succeed or fail.
void CNetConnectionThread::OnMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case NC2_QUIT:
        ConsolePrint(COLOR_GREEN, "NET: Thread %s released", GetName());
        Release();
        break;
    case NC2_CONNECT:
    {
        m_port = message.ReadInt();
        const bool connected = Connect();
        CThreadMessage answer;
        // A failure is reported as well, as the server keeps the node in its connecting state
        // until this answer comes.
        MakeConnectedMessage(answer, connected ? 1 : 0, m_nodeIndex);
        PostToFarm(answer);
        break;
    }
    case NC2_SEND:
    {
        const int32_t length = message.ReadInt();
        int32_t result = 0;
        // A message holds at least its 4-byte code. The last test keeps the length within the
        // bytes that really follow: in a message of size 40 with 8 already read, at most 32 can be
        // sent.
        if (length < 4 || length > kFarmMaxSendable || length > message.size - message.readPosition)
        {
            ConsolePrint(COLOR_RED, "NET: %s: a send request of %d bytes was refused.", GetName(), length);
        }
        else if (m_clientSocket != platform::kNoSocket)
        {
            EncodeFarmFrame(message.payload + message.readPosition, length, m_frame);
            int error = 0;
            if (platform::SendAll(m_clientSocket, m_frame.data(), m_frame.size(), kSendTimeoutMs, error))
                result = 1;
            else
                ConsolePrint(COLOR_RED, "NET: %s:send() failed: error %d\n", GetName(), error);
        }
        // Also sent when the request was refused or no client socket is open; the result is then
        // 0.
        CThreadMessage answer;
        MakeSendResultMessage(answer, result, m_nodeIndex);
        PostToFarm(answer);
        break;
    }
    case NC2_LISTEN:
        Listen(message.ReadInt());
        break;
    case NC2_CLOSE_CLIENT:
        CloseClientSocket();
        break;
    default:
        break;
    }
}

// Called by Run's clock rather than by an empty queue, so a busy thread still sends its status.
void CNetConnectionThread::OnIdle()
{
    SendStatus();
}

// Resolves the name anew at each attempt and tries the first address found. On failure no client
// socket is left open, since the old one is closed before the attempt.
bool CNetConnectionThread::Connect()
{
    m_connectAttempts.fetch_add(1);
    // A connection still open from before is replaced, not leaked.
    CloseClientSocket();
    int error = 0;
    const std::vector<uint32_t> addresses = platform::ResolveHostAddresses(m_hostName.c_str(), error);
    if (addresses.empty())
    {
        if (!platform::IsDottedAddress(m_hostName.c_str()))
            ConsolePrint(COLOR_RED, "NET: Cannot resolve address [%s]: Error %d\n", m_hostName.c_str(), error);
        else
            ConsolePrint(COLOR_RED, "NET: gethostbyname error (%s)", m_hostName.c_str());
        return false;
    }
    platform::ConnectOutcome outcome = platform::ConnectOutcome::Failed;
    platform::SocketHandle socket =
        platform::ConnectTcp(addresses[0], m_port, kConnectTimeoutMs, kSendTimeoutMs, outcome, error);
    if (socket == platform::kNoSocket)
    {
        // A refusal gets its own message because it usually means that the computer answers but
        // nothing listens on the port.
        if (outcome == platform::ConnectOutcome::Refused)
            ConsolePrint(COLOR_RED, "NET: connect() failed: Computer %s is down or not responding\n",
                         m_hostName.c_str());
        else
            ConsolePrint(COLOR_RED, "NET: connect() failed (error %d): computer %s.\n", error, m_hostName.c_str());
        return false;
    }
    m_clientSocket = socket;
    m_failedStatusSends.store(0);
    // Connected is not yet active: SendStatus stays silent until MarkActive is called after the
    // acknowledgement.
    m_connectionState.store(kConnected);
    return true;
}

// Opens the listening socket or replaces the present one. A failure leaves the thread running
// without a listener.
void CNetConnectionThread::Listen(int32_t port)
{
    ConsolePrint(COLOR_GREEN, "NET: Creating listening thread on port %d", port);
    // The old socket goes first, as it would otherwise still hold the port when the same one is
    // asked for again.
    if (m_listeningSocket != platform::kNoSocket)
    {
        platform::CloseSocket(m_listeningSocket);
        m_boundPort.store(0);
    }
    m_listenPort = port;
    platform::ListenStep step = platform::ListenStep::Socket;
    int error = 0;
    m_listeningSocket = platform::ListenTcp(port, kBacklog, step, error);
    if (m_listeningSocket == platform::kNoSocket)
    {
        const char* call = step == platform::ListenStep::Socket ? "socket" : step == platform::ListenStep::Bind ? "bind"
                                                                                                               : "listen";
        ConsolePrint(COLOR_RED, "NET: %s() failed with error %d\n", call, error);
        return;
    }
    // Asked from the socket because port 0 lets the system choose one; the requested number would
    // then say nothing about the real port.
    m_boundPort.store(platform::GetSocketPort(m_listeningSocket));
}

// Closes everything the thread owns, once: the exchange lets the first caller through and turns
// later ones back, whether they come from the quit message or the destructor.
void CNetConnectionThread::Release()
{
    if (m_released.exchange(true))
        return;
    ConsolePrint("NET: Releasing net thread %s", GetName());
    if (m_isListener)
    {
        ConsolePrint("NET: Closing listening socket on %s", GetName());
        platform::CloseSocket(m_listeningSocket);
        m_boundPort.store(0);
    }
    for (Accepted& accepted : m_accepted)
    {
        platform::CloseSocket(accepted.socket);
        accepted.reader.Clear();
        accepted.boundNode = -1;
    }
    if (m_clientSocket != platform::kNoSocket)
    {
        platform::CloseSocket(m_clientSocket);
        m_connectionState.store(kNotConnected);
    }
}

// Counts a disconnection only if a socket was open, but sets the state in either case. Connect
// calls it before every attempt, so it has to accept having nothing to close.
void CNetConnectionThread::CloseClientSocket()
{
    if (m_clientSocket != platform::kNoSocket)
    {
        platform::CloseSocket(m_clientSocket);
        m_disconnections.fetch_add(1);
    }
    m_connectionState.store(kNotConnected);
}

// Sends the sign of life that the other side's silence rule waits for. An agent adds its progress
// and process priority; the server sends only its id.
void CNetConnectionThread::SendStatus()
{
    if (m_connectionState.load() != kActive || m_clientSocket == platform::kNoSocket)
        return;
    CThreadMessage status;
    if (m_farm.IsServer())
        MakeServerStatusMessage(status, m_farm.GetOwnId());
    else
        MakeAgentStatusMessage(status, m_farm.GetOwnId(), m_farm.GetNodeProgress(0),
                               platform::GetProcessPriorityClass());
    EncodeFarmFrame(status, m_frame);
    int error = 0;
    if (platform::SendAll(m_clientSocket, m_frame.data(), m_frame.size(), kSendTimeoutMs, error))
    {
        // One success clears the count, so only failures in a row lead to closing.
        m_failedStatusSends.store(0);
        return;
    }
    ConsolePrint(COLOR_RED, "NET: %s:send() failed: error %d\n", GetName(), error);
    // fetch_add returns the value before the addition, hence the + 1: with 1 earlier failure, this
    // one counts as the second.
    if (m_failedStatusSends.fetch_add(1) + 1 >= kMaxFailedStatusSends)
    {
        ConsolePrint(COLOR_RED, "NET: %s: %d status messages in a row could not be sent; connection closed.",
                     GetName(), kMaxFailedStatusSends);
        CloseClientSocket();
    }
}

// Returns true when a connection was taken from the backlog, even if it was then refused, so that
// Run's loop goes on to the next. False means that nothing was waiting or the accept failed.
bool CNetConnectionThread::AcceptOne()
{
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxSockets && slot < 0; ++i)
    {
        if (m_accepted[size_t(i)].socket == platform::kNoSocket)
            slot = i;
    }
    uint32_t peer = 0;
    int error = 0;
    platform::SocketHandle socket = platform::AcceptTcp(m_listeningSocket, peer, error);
    if (socket == platform::kNoSocket)
    {
        // These two codes only say that the backlog is empty, which is how the loop in Run
        // normally ends.
        if (error != EAGAIN && error != EWOULDBLOCK)
            ConsolePrint(COLOR_RED, "NET: Socket not accepted.");
        return false;
    }
    if (slot < 0)
    {
        // Left waiting, the connection would wake every poll; it is taken and closed.
        ConsolePrint(COLOR_RED, "NET: Too many accepted connections. Increase MAX_SOCKETS.");
        platform::CloseSocket(socket);
        m_refusedCount.fetch_add(1);
        return true;
    }
    // Decided by address alone, before anything is read from the connection. Which node it speaks
    // for is settled later in HandleReceived.
    if (!m_farm.IsPeerAllowed(peer))
    {
        ConsolePrint(COLOR_RED, "NET: Connection from %s refused: not a computer of this farm.",
                     platform::FormatAddress(peer).c_str());
        platform::CloseSocket(socket);
        m_refusedCount.fetch_add(1);
        return true;
    }
    Accepted& accepted = m_accepted[size_t(slot)];
    accepted.socket = socket;
    accepted.peerAddress = peer;
    // Unbound until its acknowledgement arrives. The reader is emptied too, because bytes left
    // from the slot's previous connection would be taken for the start of a frame.
    accepted.boundNode = -1;
    accepted.reader.Clear();
    m_acceptedCount.fetch_add(1);
    ConsolePrint("NET: Connection accepted");
    return true;
}

// Receives once and then handles every complete frame. TCP keeps no message borders, so one
// receive may bring half a frame or several; the reader holds the rest until more arrives.
void CNetConnectionThread::ReadFrom(int32_t slot)
{
    Accepted& accepted = m_accepted[size_t(slot)];
    if (accepted.socket == platform::kNoSocket)
        return;
    int error = 0;
    const long received = platform::ReceiveSome(accepted.socket, m_receiveBuffer, sizeof(m_receiveBuffer), error);
    // Zero bytes mean that the peer closed the connection in order, so the farm is not told of a
    // loss.
    if (received == 0)
    {
        ConsolePrint("NET: Close socket %d", accepted.socket);
        DropAccepted(slot, false);
        return;
    }
    if (received < 0)
    {
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        ConsolePrint(COLOR_RED, "NET: recv() failed: error %d on socket %d\n", error, accepted.socket);
        DropAccepted(slot, true);
        return;
    }
    accepted.reader.Append(m_receiveBuffer, size_t(received));
    CThreadMessage message;
    std::string why;
    for (;;)
    {
        const CFarmFrameReader::Result result = accepted.reader.Next(message, why);
        if (result == CFarmFrameReader::Result::NeedMore)
            return;
        // After a bad frame the start of the next one can no longer be found in the stream, so the
        // connection is given up.
        if (result == CFarmFrameReader::Result::Bad)
        {
            ConsolePrint(COLOR_RED, "NET: Bad frame from %s (%s); connection closed.",
                         platform::FormatAddress(accepted.peerAddress).c_str(), why.c_str());
            DropAccepted(slot, true);
            return;
        }
        HandleReceived(accepted, message);
        if (accepted.socket == platform::kNoSocket)
            return;
    }
}

// Frees the slot for the next connection. With lost set, after a receive error or a bad frame, the
// farm also gets a message naming the peer.
void CNetConnectionThread::DropAccepted(int32_t slot, bool lost)
{
    Accepted& accepted = m_accepted[size_t(slot)];
    // Copied before the slot is cleared, because the message below still needs it.
    const uint32_t peer = accepted.peerAddress;
    platform::CloseSocket(accepted.socket);
    accepted.reader.Clear();
    accepted.boundNode = -1;
    accepted.peerAddress = 0;
    if (lost)
    {
        CThreadMessage message;
        MakeConnectionLostMessage(message, peer);
        PostToFarm(message);
    }
}

// Decides what a received message may do. On the server, a finished message for node 3 with the
// activate command, from an address of node 3, binds the connection to 3; a later one for node 4
// is dropped. Status is stored at once and everything else goes to the farm's queue.
void CNetConnectionThread::HandleReceived(Accepted& accepted, CThreadMessage& message)
{
    const int32_t code = message.ReadInt();
    const bool carriesNode = code == NC2_FINISHED || code == NC2_STATUS;
    // Finished and status messages carry the node as their second value; for other codes nothing
    // more is read here.
    const int32_t claimed = carriesNode ? message.ReadInt() : 0;
    if (m_farm.IsServer())
    {
        // A connection speaks for one node, the one its first acknowledgement named and
        // the farm agreed to; what it says later about any other node is not believed.
        if (accepted.boundNode < 0)
        {
            if (code == NC2_STATUS)
                return;
            const int32_t command = code == NC2_FINISHED ? message.ReadInt() : 0;
            if (code != NC2_FINISHED || command != NC2_ACTIVATE || !m_farm.MaySpeakFor(claimed, accepted.peerAddress))
            {
                ConsolePrint(COLOR_RED, "NET: Message %d from %s before its acknowledgement ignored.", code,
                             platform::FormatAddress(accepted.peerAddress).c_str());
                return;
            }
            // The tag in the acknowledgement is not examined here; OnFinished compares it once the
            // message has passed through the queue.
            accepted.boundNode = claimed;
        }
        else if (carriesNode && claimed != accepted.boundNode)
        {
            ConsolePrint(COLOR_RED, "NET: Computer %s sent a message for node %d; it speaks for node %d only.",
                         platform::FormatAddress(accepted.peerAddress).c_str(), claimed, accepted.boundNode);
            return;
        }
    }
    if (code == NC2_STATUS)
    {
        // An agent's status is four values of 4 bytes: code, node, progress and priority class.
        // Another size is treated as a server's status, without the last two.
        const bool fromAgent = message.size == 16;
        const float progress = fromAgent ? message.ReadFloat() : 0.0f;
        const int32_t priorityClass = fromAgent ? message.ReadInt() : 0;
        // Stored directly from this thread, so a sign of life counts even while the farm's queue
        // is not being pumped. An agent files its server's status under node 0.
        m_farm.StoreNodeStatus(m_farm.IsServer() ? accepted.boundNode : 0, fromAgent, progress, priorityClass);
        return;
    }
    // The queue reads the message from its beginning again, so the values read above must be given
    // back. The sender's address travels along in the spare field.
    message.readPosition = 0;
    message.spare = int32_t(accepted.peerAddress);
    PostToFarm(message);
}

// Hands the message to the farm's queue instead of calling the farm from this thread. Without a
// local agent it is dropped.
void CNetConnectionThread::PostToFarm(CThreadMessage& message)
{
    if (CLocalAgent* agent = m_farm.GetLocalAgent())
        agent->Post(message);
}

// Computes on a thread of its own, so a long lightmap delays neither the sockets nor the farm's
// queue.
CNetComputingThread::CNetComputingThread(CLightmapFarm& farm) : CMessageQueueThread(-1, true), m_farm(farm)
{
    SetName("NC_computing");
}

// Carries out scene loads and tasks one after another. Each of them is answered even when it
// fails, because the server leaves the node loading or working until an answer comes.
void CNetComputingThread::OnMessage(int32_t code, CThreadMessage& message)
{
    IFarmTaskRunner* runner = m_farm.GetTaskRunner();
    switch (code)
    {
    case LOAD_SCENE:
    {
        const std::string name = message.ReadText();
        bool loaded = false;
        // The name may have come over the network, so it reaches the runner only after this test.
        if (!IsPlainSceneName(name))
            ConsolePrint(COLOR_RED, "NC: Scene name [%s] refused: not a plain scene name.", name.c_str());
        else if (runner != nullptr)
        {
            // Held for the whole load, and likewise for each computation, so that other holders of
            // the lock do not meet a half-changed scene.
            platform::CriticalSectionLock scene(m_farm.GetSceneLock());
            loaded = runner->LoadScene(name);
        }
        if (!loaded)
            ConsolePrint(COLOR_RED, "NC: Scene %s could not be loaded.", name.c_str());
        // An old server takes the answer as loaded; a new one leaves this computer out.
        Answer(LOAD_SCENE, loaded ? 0 : -1);
        break;
    }
    case NEW_TASK_OBJECT:
    case NEW_TASK_TILE:
    {
        // The task number is only handed back in the answer. The work itself is described by the
        // values after it: tile X and Z, or one object id.
        const int32_t task = message.ReadInt();
        const int32_t first = message.ReadInt();
        const int32_t second = code == NEW_TASK_TILE ? message.ReadInt() : 0;
        bool computed = false;
        if (runner != nullptr)
        {
            platform::CriticalSectionLock scene(m_farm.GetSceneLock());
            computed = code == NEW_TASK_TILE ? runner->ComputeTile(first, second) : runner->ComputeObject(first);
        }
        if (!computed && code == NEW_TASK_TILE)
            ConsolePrint(COLOR_RED, "NC: Task %d: terrain tile %d,%d was not computed.", task, first, second);
        else if (!computed)
            ConsolePrint(COLOR_RED, "NC: Task %d: object %d was not computed.", task, first);
        // A failed task is answered like a finished one, so it is not handed out again; the server
        // finds its missing image when it shuts down.
        Answer(code, task);
        break;
    }
    default:
        break;
    }
}

// Uses the local queue on every computer. On the server the answer thus reaches OnFinished in the
// same way as an agent's answer from a socket.
void CNetComputingThread::Answer(int32_t command, int32_t value)
{
    CThreadMessage answer;
    MakeFinishedMessage(answer, m_farm.GetOwnId(), command, value);
    if (CLocalAgent* agent = m_farm.GetLocalAgent())
        agent->Post(answer);
}

// The queue on which connection and computing threads leave their messages for the farm. Handling
// them and updating the farm take turns here, so OnFinished and Update do not overlap.
CLocalAgent::CLocalAgent(CLightmapFarm& farm) : CMessageQueueThread(kWaitTimeMs, false), m_farm(farm)
{
    SetName("Local_agent");
}

// Works the queue for one round; the flag is set first so that it already holds for this round.
void CLocalAgent::PumpOnce(bool wait)
{
    SetWaitFlag(wait);
    Pump();
}

// Messages still queued after the farm has become inactive are dropped, since the nodes and tasks
// they refer to may be gone.
void CLocalAgent::OnMessage(int32_t code, CThreadMessage& message)
{
    if (m_farm.IsActive())
        m_farm.OnMessage(code, message);
}

// The regular call that hands out tasks and checks the time limits while the farm is active.
void CLocalAgent::OnIdle()
{
    if (m_farm.IsActive())
        m_farm.Update();
}
