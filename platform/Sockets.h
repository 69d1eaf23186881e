// TCP sockets for the engine's network tools over POSIX: IPv4 name resolution, outgoing
// connections with a send time-out, listening sockets, whole-buffer sends and a poll
// loop a worker thread can be woken from. Errors are errno values; nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// The name of this computer as other computers resolve it; "localhost" when the system
// has none.
std::string GetLocalHostName();

// Whether the text is an IPv4 address in dotted form ("10.0.0.2").
bool IsDottedAddress(const char* name);

// Every IPv4 address the name stands for, each in network byte order; empty (with the
// resolver's error in `error`) when it does not resolve.
std::vector<uint32_t> ResolveHostAddresses(const char* name, int& error);

// "a.b.c.d" of an address in network byte order.
std::string FormatAddress(uint32_t address);

enum class ConnectOutcome
{
    Connected,
    // Nobody listens there: the computer is up but the program is not running.
    Refused,
    // Any other failure: unreachable, timed out, or the socket could not be set up.
    Failed,
};

// Connects to address:port (network-order address, host-order port) within
// connectTimeoutMs and sets the send time-out. Returns the socket, or kNoSocket with the
// outcome and errno (ETIMEDOUT when the time ran out).
SocketHandle ConnectTcp(uint32_t address, int32_t port, int32_t connectTimeoutMs, int32_t sendTimeoutMs,
                        ConnectOutcome& outcome, int& error);

enum class ListenStep
{
    Socket,
    Bind,
    Listen,
};

// A socket bound to every local address at `port` (0: the system picks one) and
// listening with the given backlog; kNoSocket with the failed step and errno.
SocketHandle ListenTcp(int32_t port, int32_t backlog, ListenStep& failedStep, int& error);
// The local port a socket is bound to; 0 when unknown.
int32_t GetSocketPort(SocketHandle socket);

// Takes one waiting connection; kNoSocket (with errno) when none could be taken. The
// peer's address comes back in network byte order.
SocketHandle AcceptTcp(SocketHandle listening, uint32_t& peerAddress, int& error);

// Sends every byte, retrying partial sends until `timeoutMs` has passed in all; false
// with errno when the connection failed or the time ran out. Never raises SIGPIPE.
bool SendAll(SocketHandle socket, const void* data, size_t size, int32_t timeoutMs, int& error);

// Reads what has arrived, at most `capacity` bytes: the count, 0 when the peer closed
// the connection, -1 (with errno) on failure.
long ReceiveSome(SocketHandle socket, void* buffer, size_t capacity, int& error);

// Shuts the socket down both ways, closes it and forgets it; nothing for kNoSocket.
void CloseSocket(SocketHandle& socket);

// One socket of a poll: what to watch, and after Wait what happened.
struct PollEntry
{
    SocketHandle socket = kNoSocket;
    bool readable = false;
    bool closed = false;
};

// Waits for sockets to become readable; any thread may Wake the waiter early.
class SocketPoller
{
public:
    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Fills in each entry's flags; returns the number of entries with something to
    // handle (0 on time-out or a wake), -1 on failure. Entries with kNoSocket are skipped.
    int Wait(PollEntry* entries, size_t count, int32_t timeoutMs);
    // Ends the current (or the next) Wait at once.
    void Wake();

private:
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

} // namespace platform
