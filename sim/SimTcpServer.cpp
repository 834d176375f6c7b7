/*
 * Serves bus requests over TCP to one client at a time on its own thread. Run accepts a client,
 * Serve gathers its bytes, HandleFrames cuts requests out of them and runs them on the bus device,
 * and SendAnswer applies the fault decision before sending. Other threads steer the loop by
 * setting a flag and then writing to an eventfd, which ends the current poll early. A disconnect
 * fault closes the listener too, and Run opens it again on the same port after the down time.
 */
#include "sim/SimTcpServer.h"

#include "links/SocketFrame.h"
#include "runtime/DelayMs.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"
#include "sim/SimThreadNames.h"
#include "sim/SimTrace.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr size_t kReceiveChunk = 256;
// A client that streams garbage never grows the buffer beyond this.
constexpr size_t kMaxPending = 4096;

// Loops because send may take only part of the data. False means the connection is no longer
// usable.
bool SendAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

CSimTcpServer::CSimTcpServer(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace)
    : m_device(device), m_faults(faults), m_trace(trace) {}

CSimTcpServer::~CSimTcpServer() {
    Stop();
}

bool CSimTcpServer::Listen(uint16_t port, std::string* error) {
    // The message is built before the close, which could overwrite errno.
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return false;
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Only dotted addresses pass; a name such as "localhost" does not. A malformed address sets no
    // errno, so this case bypasses fail.
    if (::inet_pton(AF_INET, m_host.c_str(), &addr.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + m_host;
        return false;
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return fail("cannot create a socket");
    // Lets the port be bound again while connections from before a disconnect still linger in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot bind " + m_host + ":" + std::to_string(port));
    if (::listen(m_listen, 4) != 0)
        return fail("cannot listen on " + m_host + ":" + std::to_string(port));
    // With port 0 the system picks a free one. The real number is read back and kept, because Run
    // needs it to listen on the same port again.
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port.store(ntohs(addr.sin_port));
    return true;
}

bool CSimTcpServer::IsLoopback(const std::string& host) {
    in_addr a{};
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool CSimTcpServer::Start(const std::string& host, uint16_t port, std::string* error) {
    // A running server keeps its address; the new host and port are ignored.
    if (m_thread.IsStarted())
        return true;
    m_host = host;
    // Listening starts on the caller's thread, so a bind error can be reported and the port is
    // known when Start returns.
    if (!Listen(port, error))
        return false;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set before the thread starts, since Run leaves as soon as it reads false.
    m_running.store(true);
    if (m_wakeFd < 0 || !m_thread.Start(&CSimTcpServer::ThreadEntry, this, kSimThreadTcp)) {
        m_running.store(false);
        if (error)
            *error = "cannot start the server thread";
        ::close(m_listen);
        m_listen = -1;
        const int wake = m_wakeFd.exchange(-1);
        if (wake >= 0)
            ::close(wake);
        return false;
    }
    return true;
}

void CSimTcpServer::Stop() {
    if (!m_thread.IsStarted())
        return;
    // The flag must be cleared before the wake-up, or the thread could wake, still see true and
    // wait again. The descriptors are closed only after the thread has been stopped, because it
    // polls them.
    m_running.store(false);
    Wake();
    m_thread.Stop();
    // Already closed if Stop comes during a disconnect's down time.
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
    ::close(m_wakeFd.exchange(-1));
    m_port.store(0);
}

// Only the connection ends; the listener stays open, so the client can reconnect at once.
void CSimTcpServer::DropClient() {
    m_dropRequested.store(true);
    Wake();
}

void CSimTcpServer::Wake() {
    // The descriptor lives from Start to Stop, the same span as the thread it wakes.
    const int fd = m_wakeFd.load();
    if (fd < 0)
        return;
    const uint64_t one = 1;
    // Repeated wake-ups add to one counter that a single read clears. A failed write can be
    // ignored: a counter too full to add to is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// Gives 1 when fd has input or has hung up, 0 after a time-out, a wake-up or a signal, and -1 when
// poll fails. On 0 the callers go round their loop, which is where the flags are checked.
int CSimTcpServer::WaitInput(int fd, int timeoutMs) {
    const int wake = m_wakeFd.load();
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, 2, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // Must be drained, or each later poll would return at once and the loop would spin.
    if (p[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
    }
    // A hang-up or error counts as ready so that the following recv reports it.
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

void CSimTcpServer::ThreadEntry(void* context) {
    static_cast<CSimTcpServer*>(context)->Run();
}

void CSimTcpServer::Run() {
    while (m_running.load()) {
        if (m_listen < 0) {
            // Back from a disconnect: listen again on the same port.
            if (!Listen(m_port.load(), nullptr))
                DelayMsWhile(kPollMs, m_running);
            continue;
        }
        if (WaitInput(m_listen, kIdleWaitMs) <= 0)
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Sends small answers at once; otherwise the second piece of a split answer could be held
        // back until the first is acknowledged.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_connections.fetch_add(1);
        // Discards a drop requested while nobody was connected, which would otherwise hit this new
        // client.
        m_dropRequested.store(false);
        m_clientConnected.store(true);
        // Blocks until this client is done; further clients wait in the listen queue meanwhile.
        const bool disconnectFault = Serve(client);
        m_clientConnected.store(false);
        ::close(client);
        if (disconnectFault) {
            // Gone for the down time: nobody listens, so the client's reconnects are refused.
            ::close(m_listen);
            m_listen = -1;
            DelayMsWhile(m_faults.Options().downTimeMs, m_running);
        }
    }
}

// True only for a disconnect fault, which makes Run close the listener as well; every other ending
// returns false.
bool CSimTcpServer::Serve(int client) {
    std::vector<uint8_t> pending;
    uint8_t chunk[kReceiveChunk];
    while (m_running.load()) {
        if (m_dropRequested.exchange(false))
            return false;
        // Asked only while a client is connected, so a timed disconnect that fell due earlier hits
        // the next client straight away.
        if (m_faults.TakeDisconnect())
            return true;
        // A timed disconnect comes without any input to end the wait, so it needs the short poll.
        // One by count is noticed on the pass after the answer that reached it.
        const int ready = WaitInput(client, m_faults.TimedDisconnectDue() ? kPollMs : kIdleWaitMs);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false; // the client went
        pending.insert(pending.end(), chunk, chunk + n);
        if (!HandleFrames(client, pending))
            return false;
        if (pending.size() > kMaxPending)
            pending.clear();
    }
    return false;
}

// Handles every complete request in the buffer in order and leaves an unfinished one for the next
// call. False means only that sending failed.
bool CSimTcpServer::HandleFrames(int client, std::vector<uint8_t>& pending) {
    while (!pending.empty()) {
        // Resynchronise on the sync bytes: anything before them is noise.
        size_t start = 0;
        // Looks for the first sync byte alone; if none is found, the whole buffer is dropped.
        while (start < pending.size() && pending[start] != CSocketFrame::kSync[0])
            ++start;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
        if (pending.size() < 5)
            return true;
        const size_t frameLength = CSocketFrame::RequestLength(pending.data(), pending.size());
        if (frameLength == 0) {
            // Dropping one byte guarantees progress and moves the search on to the next possible
            // start.
            pending.erase(pending.begin()); // not a frame start
            continue;
        }
        if (pending.size() < frameLength)
            return true; // the rest is still on its way
        SBusRequest request;
        const bool parsed = CSocketFrame::ParseRequest(pending.data(), frameLength, request);
        if (!parsed) {
            // A bad check byte: the device stays silent, and looks for the next frame inside it.
            pending.erase(pending.begin());
            continue;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frameLength));

        std::vector<uint8_t> answer;
        if (request.write) {
            if (m_device.Write(request.busAddress, request.reg, request.data, request.length, ESimLink::Tcp))
                answer = CSocketFrame::BuildWriteAnswer();
        } else {
            uint8_t data[SBusRequest::kMaxLength];
            if (m_device.Read(request.busAddress, request.reg, data, request.length, ESimLink::Tcp))
                answer = CSocketFrame::BuildReadAnswer(data, request.length);
        }
        // A request the device refuses gets silence, and does not count as an exchange for the
        // faults.
        if (!answer.empty() && !SendAnswer(client, std::move(answer), request.write))
            return false;
    }
    return true;
}

// A dropped answer still returns true, because the connection stays up. The busy and resend parts
// of the decision are not used on this link.
bool CSimTcpServer::SendAnswer(int client, std::vector<uint8_t> answer, bool isWrite) {
    const SSimFaultDecision fault = m_faults.NextExchange();
    if (fault.drop) {
        m_trace.MarkFault(ESimLink::Tcp, ESimAnswerFault::Dropped);
        return true;
    }
    if (fault.corrupt) {
        // The answer carries no check byte: a wrong acknowledgement or a wrong sync byte is what
        // a corrupted answer looks like to the client.
        answer[isWrite ? CSocketFrame::kSyncBytes : CSocketFrame::kSyncBytes - 1] ^= 0x5A;
        m_trace.MarkFault(ESimLink::Tcp, ESimAnswerFault::Corrupted);
    }
    if (fault.split && answer.size() > 1) {
        m_trace.MarkFault(ESimLink::Tcp, ESimAnswerFault::Split);
        // Rounds down: 7 bytes go out as 3 and 4. With at least 2 bytes neither piece is empty.
        const size_t half = answer.size() / 2;
        if (!SendAll(client, answer.data(), half))
            return false;
        DelayMs(kSplitPauseMs);
        return SendAll(client, answer.data() + half, answer.size() - half);
    }
    return SendAll(client, answer.data(), answer.size());
}
