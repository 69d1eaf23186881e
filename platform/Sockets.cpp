// TCP sockets over POSIX: getaddrinfo for IPv4 names, SO_SNDTIMEO for the send time-out,
// MSG_NOSIGNAL so that a closed peer is an error and not a signal, and poll() with a
// wake-up pipe.
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform
{

// Wraps IPv4 TCP sockets as plain descriptors that the caller owns until CloseSocket. A client
// goes from ResolveHostAddresses to ConnectTcp and SendAll; a server goes from ListenTcp to
// AcceptTcp and ReceiveSome. Addresses travel between these functions in network byte order, while
// ports are passed in host order. SocketPoller tells a thread which sockets need attention, and
// its own pipe lets another thread end that wait.
std::string GetLocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == 0)
        return "localhost";
    return name;
}

bool IsDottedAddress(const char* name)
{
    in_addr address{};
    // inet_pton returns 1 only for a complete four-part address, so "10.1" and host names give
    // false. The parsed value is dropped.
    return name != nullptr && inet_pton(AF_INET, name, &address) == 1;
}

std::vector<uint32_t> ResolveHostAddresses(const char* name, int& error)
{
    std::vector<uint32_t> addresses;
    error = 0;
    if (name == nullptr || name[0] == 0)
    {
        // Errors from this function are getaddrinfo's EAI codes, to be read with gai_strerror and
        // not strerror.
        error = EAI_NONAME;
        return addresses;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    error = getaddrinfo(name, nullptr, &hints, &found);
    if (error != 0)
        return addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        bool known = false;
        // Repeated addresses are dropped by a linear search, which keeps the resolver's order of
        // preference: A, B, A comes back as A, B.
        for (const uint32_t seen : addresses)
            known |= seen == address;
        if (!known)
            addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty())
        error = EAI_NONAME;
    return addresses;
}

std::string FormatAddress(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    value.s_addr = address;
    if (inet_ntop(AF_INET, &value, text, sizeof(text)) == nullptr)
        return "?";
    return text;
}

SocketHandle ConnectTcp(uint32_t address, int32_t port, int32_t connectTimeoutMs, int32_t sendTimeoutMs,
                        ConnectOutcome& outcome, int& error)
{
    // Set first so that the early returns below already carry the right outcome.
    outcome = ConnectOutcome::Failed;
    error = 0;
    SocketHandle handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        error = errno;
        return kNoSocket;
    }
    timeval timeout{};
    timeout.tv_sec = sendTimeoutMs / 1000;
    // The remainder in milliseconds becomes microseconds: 2500 ms is 2 s and 500000 us.
    timeout.tv_usec = (sendTimeoutMs % 1000) * 1000;
    if (setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0)
    {
        error = errno;
        close(handle);
        return kNoSocket;
    }
    // Frames are small and each is one request: waiting to batch them only adds latency.
    const int noDelay = 1;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = address;
    // Connecting without blocking bounds the wait for a computer that does not answer;
    // the socket blocks again (within its send time-out) once connected.
    const int flags = fcntl(handle, F_GETFL, 0);
    fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    int result = connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    // Both codes mean that the connection attempt goes on in the background, so its end is awaited
    // with poll instead of calling connect again.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR))
    {
        pollfd watched{handle, POLLOUT, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectTimeoutMs);
        for (;;)
        {
            // The time left is worked out anew on each pass, so signals cannot stretch the wait.
            // With a limit of 3000 ms and a signal after 1000, the next poll gets about 2000.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = poll(&watched, 1, left.count() > 0 ? int(left.count()) : 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
            {
                // poll returning 0 leaves errno unset, so the time-out is given its code here for
                // the shared failure branch below.
                errno = ready == 0 ? ETIMEDOUT : errno;
                result = -1;
                break;
            }
            int pending = 0;
            socklen_t length = sizeof(pending);
            // A writable socket only means that the attempt has ended. SO_ERROR tells how: 0 for
            // connected, otherwise the error code, such as ECONNREFUSED.
            if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
                pending = errno;
            errno = pending;
            result = pending == 0 ? 0 : -1;
            break;
        }
    }
    if (result != 0)
    {
        // errno is saved before close, which may overwrite it.
        error = errno;
        outcome = error == ECONNREFUSED ? ConnectOutcome::Refused : ConnectOutcome::Failed;
        close(handle);
        return kNoSocket;
    }
    // Restoring the saved flags makes the socket block again, and SO_SNDTIMEO limits only blocking
    // sends.
    fcntl(handle, F_SETFL, flags);
    outcome = ConnectOutcome::Connected;
    return handle;
}

SocketHandle ListenTcp(int32_t port, int32_t backlog, ListenStep& failedStep, int& error)
{
    error = 0;
    // failedStep moves on as the steps fail and has meaning only when kNoSocket is returned; after
    // success it still reads Socket.
    failedStep = ListenStep::Socket;
    SocketHandle handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        error = errno;
        return kNoSocket;
    }
    // A restarted program takes its port back at once instead of waiting out old
    // connections in TIME_WAIT.
    const int reuse = 1;
    // Must come before bind, which is where the option is consulted.
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
    {
        error = errno;
        failedStep = ListenStep::Bind;
        close(handle);
        return kNoSocket;
    }
    if (listen(handle, backlog) != 0)
    {
        error = errno;
        failedStep = ListenStep::Listen;
        close(handle);
        return kNoSocket;
    }
    return handle;
}

int32_t GetSocketPort(SocketHandle socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    // After ListenTcp with port 0, this is how the caller learns which port the system picked.
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

SocketHandle AcceptTcp(SocketHandle listening, uint32_t& peerAddress, int& error)
{
    peerAddress = 0;
    error = 0;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    SocketHandle handle = kNoSocket;
    // A signal that interrupts the wait is not a failure, so accept4 is simply called again.
    do
        handle = accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
    {
        error = errno;
        return kNoSocket;
    }
    peerAddress = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
    return handle;
}

bool SendAll(SocketHandle socket, const void* data, size_t size, int32_t timeoutMs, int& error)
{
    error = 0;
    if (socket < 0)
    {
        error = EBADF;
        return false;
    }
    // One deadline covers the whole buffer, while SO_SNDTIMEO limits each single send. With 500 ms
    // per send and timeoutMs 2000, a stalled peer gets about four tries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < size)
    {
        // Resuming at bytes + sent keeps the stream in order after a partial send: 300 of 1000
        // bytes taken leaves 700 from offset 300. A size of 0 never enters the loop and succeeds.
        const ssize_t result = send(socket, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (result > 0)
        {
            sent += size_t(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        // SO_SNDTIMEO ends a blocked send with EAGAIN; the rest of the frame may still go
        // while time remains, since a frame cut in the middle would corrupt the stream.
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && std::chrono::steady_clock::now() < deadline)
            continue;
        error = result < 0 ? errno : EPIPE;
        return false;
    }
    return true;
}

long ReceiveSome(SocketHandle socket, void* buffer, size_t capacity, int& error)
{
    error = 0;
    ssize_t result = 0;
    do
        result = recv(socket, buffer, capacity, MSG_DONTWAIT);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        error = errno;
    return long(result);
}

void CloseSocket(SocketHandle& socket)
{
    if (socket < 0)
        return;
    // shutdown ends the connection itself, even if another descriptor still refers to the socket;
    // close alone would only drop this one.
    shutdown(socket, SHUT_RDWR);
    close(socket);
    // The caller's variable is reset, so a second call does nothing and cannot close a reused
    // descriptor number.
    socket = kNoSocket;
}

SocketPoller::SocketPoller()
{
    int ends[2] = {-1, -1};
    // Both ends are non-blocking: Wake must not hang on a full pipe, and the draining read in Wait
    // must stop once the pipe is empty. If pipe2 fails, both stay -1; Wait then watches sockets
    // only and Wake does nothing.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        m_wakeRead = ends[0];
        m_wakeWrite = ends[1];
    }
}

SocketPoller::~SocketPoller()
{
    if (m_wakeRead >= 0)
        close(m_wakeRead);
    if (m_wakeWrite >= 0)
        close(m_wakeWrite);
}

void SocketPoller::Wake()
{
    if (m_wakeWrite < 0)
        return;
    // The value does not matter, only that a byte is there. It stays in the pipe until a Wait
    // drains it, so a Wake sent between two waits ends the next one.
    const uint8_t byte = 1;
    // A full pipe already holds a wake-up; the failed write loses nothing.
    [[maybe_unused]] const ssize_t ignored = write(m_wakeWrite, &byte, 1);
}

int SocketPoller::Wait(PollEntry* entries, size_t count, int32_t timeoutMs)
{
    std::vector<pollfd> watched;
    std::vector<size_t> owners;
    watched.reserve(count + 1);
    owners.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        entries[i].readable = false;
        entries[i].closed = false;
        if (entries[i].socket < 0)
            continue;
        // watched and owners grow together, so watched[i] belongs to entries[owners[i]]. Sockets
        // 5, -1, 7 give owners 0, 2. The wake pipe is added last, without an owner, and so is not
        // counted as ready.
        watched.push_back(pollfd{entries[i].socket, POLLIN, 0});
        owners.push_back(i);
    }
    if (m_wakeRead >= 0)
        watched.push_back(pollfd{m_wakeRead, POLLIN, 0});
    int result = 0;
    do
        result = poll(watched.data(), watched.size(), timeoutMs);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        return -1;
    int ready = 0;
    for (size_t i = 0; i < owners.size(); ++i)
    {
        const short events = watched[i].revents;
        if (events == 0)
            continue;
        PollEntry& entry = entries[owners[i]];
        entry.readable = (events & POLLIN) != 0;
        // poll reports these three events without being asked. An entry can be readable and closed
        // at once, when the peer hung up with data still unread.
        entry.closed = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        ++ready;
    }
    if (m_wakeRead >= 0 && watched.back().revents != 0)
    {
        uint8_t drain[64];
        // Emptying the pipe merges several wakes into one; bytes left behind would end the next
        // Wait at once.
        while (read(m_wakeRead, drain, sizeof(drain)) > 0)
        {
        }
    }
    return ready;
}

} // namespace platform
