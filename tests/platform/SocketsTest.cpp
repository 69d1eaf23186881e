// TCP sockets on loopback: resolving, connecting and telling refused connections apart,
// whole sends and receives, closing seen by the peer, and the poller's wake-up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace
{

// Kept in network byte order, the form in which resolved, accepted and connected addresses are
// compared or passed below.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

struct SocketsTestListener
{
    // Port 0 lets the system pick a free port, which is then read back, so tests never compete for
    // a fixed one. The step and error are dropped here; a failed listen shows as `socket` being
    // kNoSocket.
    SocketsTestListener()
    {
        platform::ListenStep step = platform::ListenStep::Socket;
        int error = 0;
        socket = platform::ListenTcp(0, 5, step, error);
        port = platform::GetSocketPort(socket);
    }
    ~SocketsTestListener() { platform::CloseSocket(socket); }

    platform::SocketHandle socket = platform::kNoSocket;
    int32_t port = 0;
};

// Reads until `count` bytes arrived or the peer closed; waits on the poller, never on
// the clock alone.
std::vector<uint8_t> ReceiveExactly(platform::SocketHandle socket, size_t count)
{
    std::vector<uint8_t> bytes;
    platform::SocketPoller poller;
    // The deadline is a safety net: if data stops coming, the caller gets a short vector and its
    // comparison fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        // A fresh entry each round carries no flags over from the wait before.
        platform::PollEntry entry;
        entry.socket = socket;
        // One second at most per wait, so that the deadline is looked at again even when nothing
        // arrives.
        if (poller.Wait(&entry, 1, 1000) <= 0)
            continue;
        uint8_t buffer[4096];
        int error = 0;
        const long got = platform::ReceiveSome(socket, buffer, sizeof(buffer), error);
        // Zero bytes is the peer's orderly close. A negative result falls through and is tried
        // again until the deadline.
        if (got == 0)
            break;
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

} // namespace

TEST(SocketsTest, ResolvesLoopbackAndDottedAddresses)
{
    int error = 0;
    const std::vector<uint32_t> dotted = platform::ResolveHostAddresses("127.0.0.1", error);
    ASSERT_EQ(dotted.size(), 1u);
    EXPECT_EQ(dotted[0], kLoopback);
    EXPECT_EQ(platform::FormatAddress(dotted[0]), "127.0.0.1");
    EXPECT_TRUE(platform::IsDottedAddress("10.1.2.3"));
    EXPECT_FALSE(platform::IsDottedAddress("localhost"));
    // Some system parsers accept short forms such as three parts; here all four are required.
    EXPECT_FALSE(platform::IsDottedAddress("1.2.3"));
    EXPECT_TRUE(platform::ResolveHostAddresses("", error).empty());
    EXPECT_NE(error, 0);
    // The .invalid top-level domain is reserved and never resolves, whatever name server the
    // machine uses.
    EXPECT_TRUE(platform::ResolveHostAddresses("no-such-host.invalid", error).empty());
    EXPECT_FALSE(platform::GetLocalHostName().empty());
}

TEST(SocketsTest, ConnectsSendsWholeAndSeesTheClose)
{
    SocketsTestListener listener;
    ASSERT_NE(listener.socket, platform::kNoSocket);
    ASSERT_GT(listener.port, 0);
    // Starts as the opposite of the expected result, so the check below proves that the call wrote
    // it.
    platform::ConnectOutcome outcome = platform::ConnectOutcome::Failed;
    int error = 0;
    platform::SocketHandle client = platform::ConnectTcp(kLoopback, listener.port, 3000, 100, outcome, error);
    ASSERT_NE(client, platform::kNoSocket) << error;
    EXPECT_EQ(outcome, platform::ConnectOutcome::Connected);

    platform::SocketPoller poller;
    platform::PollEntry entry;
    entry.socket = listener.socket;
    // A listener turns readable once a connection is waiting, so the accept that follows has one
    // to take.
    ASSERT_EQ(poller.Wait(&entry, 1, 20000), 1);
    EXPECT_TRUE(entry.readable);
    uint32_t peer = 0;
    platform::SocketHandle accepted = platform::AcceptTcp(listener.socket, peer, error);
    ASSERT_NE(accepted, platform::kNoSocket);
    EXPECT_EQ(peer, kLoopback);

    // More than one socket buffer's worth, so that the send is partial at least once.
    std::vector<uint8_t> data(4 << 20);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so a shift by
    // less than that shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    std::vector<uint8_t> received;
    // The reader needs its own thread: with nobody draining the 4 MiB, the buffers would fill and
    // SendAll would wait until its time-out.
    std::thread reader([&] { received = ReceiveExactly(accepted, data.size()); });
    const bool sent = platform::SendAll(client, data.data(), data.size(), 20000, error);
    // Joined before `received` is read, as the thread writes it.
    reader.join();
    EXPECT_TRUE(sent) << error;
    EXPECT_EQ(received, data);

    platform::CloseSocket(client);
    EXPECT_EQ(client, platform::kNoSocket);
    EXPECT_TRUE(ReceiveExactly(accepted, 1).empty()) << "the peer's close reads as 0 bytes";
    platform::CloseSocket(accepted);
}

TEST(SocketsTest, RefusedConnectionsAreToldApart)
{
    // A port that was just free: nobody listens there any more.
    int32_t port = 0;
    {
        // The inner scope closes the listener before the connection attempt, which leaves its port
        // number without a listener.
        SocketsTestListener listener;
        port = listener.port;
    }
    platform::ConnectOutcome outcome = platform::ConnectOutcome::Connected;
    int error = 0;
    EXPECT_EQ(platform::ConnectTcp(kLoopback, port, 3000, 100, outcome, error), platform::kNoSocket);
    EXPECT_EQ(outcome, platform::ConnectOutcome::Refused);
    EXPECT_NE(error, 0);
}

TEST(SocketsTest, SendingToAClosedPeerFailsWithoutASignal)
{
    SocketsTestListener listener;
    platform::ConnectOutcome outcome;
    int error = 0;
    platform::SocketHandle client = platform::ConnectTcp(kLoopback, listener.port, 3000, 100, outcome, error);
    ASSERT_NE(client, platform::kNoSocket);
    uint32_t peer = 0;
    platform::SocketPoller poller;
    platform::PollEntry entry;
    entry.socket = listener.socket;
    ASSERT_EQ(poller.Wait(&entry, 1, 20000), 1);
    platform::SocketHandle accepted = platform::AcceptTcp(listener.socket, peer, error);
    platform::CloseSocket(accepted);
    // The first send may still be taken by the system; the peer's reset then fails the
    // next ones.
    const uint8_t byte = 1;
    bool failed = false;
    // Repeats because the reset arrives at a time of its own; the wait after each successful send
    // gives it a chance to come in.
    for (int i = 0; i < 100 && !failed; ++i)
    {
        // SIGPIPE would by default end the whole test process here, so the failure has to come
        // back as a return value.
        failed = !platform::SendAll(client, &byte, 1, 100, error);
        if (!failed)
        {
            platform::PollEntry own;
            own.socket = client;
            poller.Wait(&own, 1, 100);
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_NE(error, 0);
    platform::CloseSocket(client);
    // CloseSocket has set `client` to kNoSocket, which SendAll must report as a bad descriptor.
    EXPECT_FALSE(platform::SendAll(client, &byte, 1, 100, error));
    EXPECT_EQ(error, EBADF);
}

TEST(SocketsTest, AWakeEndsTheWaitEarly)
{
    platform::SocketPoller poller;
    std::atomic<bool> woken{false};
    std::thread waker(
        [&]
        {
            poller.Wake();
            woken = true;
        });
    waker.join();
    ASSERT_TRUE(woken);
    // The wake-up was sent before the wait: it is kept and ends the wait at once, even
    // with a time-out longer than any test may run.
    platform::PollEntry none;
    // A wake-up makes no entry ready, hence 0. If it were lost, this line would block for an hour.
    EXPECT_EQ(poller.Wait(&none, 1, 3600 * 1000), 0);
}

TEST(SocketsTest, ListeningOnATakenPortFailsAtBind)
{
    SocketsTestListener first;
    platform::ListenStep step = platform::ListenStep::Socket;
    int error = 0;
    // `first` stays open to the end of the test, so its port is taken. `step` starts as Socket, so
    // Bind proves that the call got past creating the socket.
    platform::SocketHandle second = platform::ListenTcp(first.port, 5, step, error);
    EXPECT_EQ(second, platform::kNoSocket);
    EXPECT_EQ(step, platform::ListenStep::Bind);
    EXPECT_EQ(error, EADDRINUSE);
}
