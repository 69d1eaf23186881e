// The farm's threads: a connection thread per remote computer and one listener per farm
// (they own the TCP sockets), the computing thread (scene loads and lightmap tasks off
// the main thread) and the local agent queue, through which every event reaches the
// farm object on its main thread.
#pragma once

#include "core/GameTime.h"
#include "core/MessageQueueThread.h"
#include "platform/Sockets.h"
#include "tools/LightmapFarmMessages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class CLightmapFarm;

// Asks a connection thread to close its client socket: the main thread never touches a
// socket its connection thread may be using. Only posted inside the process.
constexpr int32_t NC2_CLOSE_CLIENT = 95;

class CNetConnectionThread : public CMessageQueueThread
{
public:
    static constexpr int32_t kWaitTimeMs = 100;
    static constexpr int32_t kMaxSockets = 64;
    static constexpr int32_t kSendTimeoutMs = 100;
    static constexpr int32_t kConnectTimeoutMs = 3000;
    static constexpr int32_t kBacklog = 5;
    static constexpr int32_t kMaxFailedStatusSends = 10;

    // Connection state.
    static constexpr int32_t kNotConnected = 0;
    static constexpr int32_t kConnected = 1;
    static constexpr int32_t kActive = 2;

    // host: the computer to connect to; null for a listener.
    CNetConnectionThread(CLightmapFarm& farm, int32_t node, const char* host);
    ~CNetConnectionThread() override;

    // Posts a request and wakes the thread out of its wait on the sockets.
    void Request(CThreadMessage& message);
    // Returns once the thread has handled the request (at once when it does not run).
    void RequestAndWait(CThreadMessage& message);
    void RequestCode(int32_t code);
    // Stops the thread (quit, then waits for it) and releases its sockets.
    void StopThread();

    // Connection state 1 becomes 2: the peer answered, status messages start.
    void MarkActive();
    int32_t GetConnectionState() const { return m_connectionState.load(); }
    int32_t GetNodeIndex() const { return m_nodeIndex; }
    const std::string& GetHostName() const { return m_hostName; }
    int32_t GetConnectAttempts() const { return m_connectAttempts.load(); }
    int32_t GetDisconnections() const { return m_disconnections.load(); }
    int32_t GetFailedStatusSends() const { return m_failedStatusSends.load(); }
    // The port the listener listens on (the system's pick when asked for port 0); 0 while
    // it does not listen.
    int32_t GetListenPort() const { return m_boundPort.load(); }
    bool IsListening() const { return m_boundPort.load() != 0; }
    int32_t GetAcceptedCount() const { return m_acceptedCount.load(); }
    int32_t GetRefusedCount() const { return m_refusedCount.load(); }

    void Run() override;
    void OnMessage(int32_t code, CThreadMessage& message) override;
    void OnIdle() override;

private:
    struct Accepted
    {
        platform::SocketHandle socket = platform::kNoSocket;
        uint32_t peerAddress = 0;
        // The node this connection speaks for, learnt from its first message; -1 until
        // then.
        int32_t boundNode = -1;
        CFarmFrameReader reader;
    };

    bool Connect();
    void Listen(int32_t port);
    void Release();
    void CloseClientSocket();
    void SendStatus();
    // False when no connection was waiting.
    bool AcceptOne();
    void ReadFrom(int32_t slot);
    void DropAccepted(int32_t slot, bool lost);
    // Checks a received message against the connection it came by and hands it on.
    void HandleReceived(Accepted& accepted, CThreadMessage& message);
    void PostToFarm(CThreadMessage& message);

    CLightmapFarm& m_farm;
    const int32_t m_nodeIndex;
    const std::string m_hostName;
    const bool m_isListener;
    std::atomic<int32_t> m_connectionState{kNotConnected};
    platform::SocketHandle m_clientSocket = platform::kNoSocket;
    int32_t m_port = 0;
    std::atomic<int32_t> m_connectAttempts{0};
    std::atomic<int32_t> m_disconnections{0};
    int32_t m_listenPort = 0;
    std::atomic<int32_t> m_boundPort{0};
    platform::SocketHandle m_listeningSocket = platform::kNoSocket;
    std::array<Accepted, kMaxSockets> m_accepted;
    std::atomic<int32_t> m_acceptedCount{0};
    std::atomic<int32_t> m_refusedCount{0};
    std::atomic<int32_t> m_failedStatusSends{0};
    std::atomic<bool> m_released{false};
    platform::SocketPoller m_poller;
    CGameTime m_nextStatus;
    std::vector<uint8_t> m_frame;
    uint8_t m_receiveBuffer[kFarmReceiveChunk];
};

class CNetComputingThread : public CMessageQueueThread
{
public:
    explicit CNetComputingThread(CLightmapFarm& farm);

    void OnMessage(int32_t code, CThreadMessage& message) override;

private:
    void Answer(int32_t command, int32_t value);

    CLightmapFarm& m_farm;
};

// Not a thread of its own: it runs on the thread that starts it (the main thread),
// which pumps it once per frame.
class CLocalAgent : public CMessageQueueThread
{
public:
    static constexpr int32_t kWaitTimeMs = 50;

    explicit CLocalAgent(CLightmapFarm& farm);

    void PumpOnce(bool wait);
    void OnMessage(int32_t code, CThreadMessage& message) override;
    void OnIdle() override;

private:
    CLightmapFarm& m_farm;
};
