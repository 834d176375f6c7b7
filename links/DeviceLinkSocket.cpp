#include "links/DeviceLinkSocket.h"

#include "runtime/DelayMs.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kRetryPauseMs = 100; // between connection attempts, and after a refused link
constexpr int kConnectTimeoutMs = 1000; // for one connection attempt
constexpr int kPollSliceMs = 1000;      // a safety net: StopThreads wakes every wait at once
// Stale bytes dropped before one request at most: a peer that sends more floods the link.
constexpr size_t kMaxStaleBytes = 4096;
constexpr size_t kMaxAnswerBytes = CSocketFrame::kSyncBytes + SBusRequest::kMaxLength;

class CLockRelease {
  public:
    explicit CLockRelease(CMSemaphore& s) : m_sem(s) {}
    ~CLockRelease() { m_sem.Release(); }
    CLockRelease(const CLockRelease&) = delete;
    CLockRelease& operator=(const CLockRelease&) = delete;

  private:
    CMSemaphore& m_sem;
};

// A connect to a port nobody listens on can land on its own ephemeral port (a TCP
// simultaneous open); such a socket talks to itself and is no server.
bool ConnectedToItself(int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0)
        return false;
    return ll == pl && std::memcmp(&local, &peer, ll) == 0;
}
} // namespace

CDeviceLinkSocket::CDeviceLinkSocket(const SLinkSocketOptions& options) : m_options(options) {
    m_requestLock.Create(1);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CDeviceLinkSocket::~CDeviceLinkSocket() {
    StopThreads();
    const int fd = m_socket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_requestLock.Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

int CDeviceLinkSocket::OnLinkChanged(int /*connected*/, int /*linkKind*/) {
    return 0;
}

void CDeviceLinkSocket::StartThreads() {
    if (!m_options.enabled || !m_running)
        return;
    m_thread.Start(&CDeviceLinkSocket::ThreadEntry, this, "jv-link-tcp");
}

void CDeviceLinkSocket::StopThreads() {
    m_running = false;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    m_thread.Stop();
}

int CDeviceLinkSocket::WaitForEvents(int fd, short events, int timeoutMs) {
    pollfd p[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    const int r = ::poll(p, m_wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    return r > 0 && p[0].revents != 0 ? 1 : 0;
}

// The requester's wait, ending at once when the link stops.
bool CDeviceLinkSocket::WaitReadable(int fd, int timeoutMs) {
    const uint64_t start = TickMs();
    for (;;) {
        const int64_t left = timeoutMs - static_cast<int64_t>(TickMs() - start);
        if (left < 0 || !m_running)
            return false;
        const int r = WaitForEvents(fd, POLLIN, static_cast<int>(left));
        if (r < 0)
            return false;
        if (r > 0)
            return true;
    }
}

void CDeviceLinkSocket::ThreadEntry(void* self) {
    static_cast<CDeviceLinkSocket*>(self)->ThreadLoop();
}

std::string CDeviceLinkSocket::Address() const {
    return m_options.host + ":" + std::to_string(m_options.port);
}

void CDeviceLinkSocket::NoteFailure(int errorNumber) {
    std::string reason;
    if (errorNumber == ECONNREFUSED)
        reason = "connection refused";
    else if (errorNumber == ETIMEDOUT)
        reason = "no answer to the connection request within " + std::to_string(kConnectTimeoutMs / 1000) + " s";
    else
        reason = std::strerror(errorNumber);
    m_problem.Set(Address() + ": " + reason);
}

// One non-blocking connection attempt, bounded and watching the running flag; -1 on failure.
int CDeviceLinkSocket::Connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(m_options.port);
    const int lookup = ::getaddrinfo(m_options.host.c_str(), service.c_str(), &hints, &list);
    if (lookup != 0) {
        m_problem.Set(Address() + ": " + ::gai_strerror(lookup));
        return -1;
    }
    int result = -1;
    int failure = ECONNREFUSED;
    for (addrinfo* a = list; a && result < 0 && m_running; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        failure = ok ? 0 : errno;
        if (!ok && errno == EINPROGRESS) {
            failure = ETIMEDOUT;
            const uint64_t start = TickMs();
            while (m_running && static_cast<int64_t>(TickMs() - start) < kConnectTimeoutMs) {
                const int r = WaitForEvents(fd, POLLOUT, kPollSliceMs);
                if (r < 0)
                    break;
                if (r > 0) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                    failure = ok ? 0 : (err ? err : errno);
                    break;
                }
            }
        }
        // Talking to itself: nobody listens there, as good as refused.
        if (ok && ConnectedToItself(fd)) {
            ok = false;
            failure = ECONNREFUSED;
        }
        if (ok)
            result = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(list);
    if (result >= 0)
        m_problem.Clear();
    else if (m_running)
        NoteFailure(failure);
    return result;
}

void CDeviceLinkSocket::ThreadLoop() {
    while (m_running) {
        const int fd = Connect();
        if (fd < 0) {
            DelayMsWhile(kRetryPauseMs, m_running);
            continue;
        }
        if (OnLinkChanged(1, kLinkKind) == 0) {
            ::close(fd);
            DelayMsWhile(kRetryPauseMs, m_running);
            continue;
        }
        m_socket = fd;
        m_connected = true;
        WatchLoop(fd);
        m_connected = false;
        OnLinkChanged(0, kLinkKind);
        // No request may send on the socket once it is closed.
        const bool locked = m_requestLock.Wait(-1);
        m_socket = -1;
        ::close(fd);
        if (locked)
            m_requestLock.Release();
    }
}

// Waits until the peer closes, the connection fails or the link stops. The requests read the
// answers themselves, so this wait never wakes for data.
void CDeviceLinkSocket::WatchLoop(int fd) {
    while (m_running) {
        const int r = WaitForEvents(fd, POLLRDHUP, kPollSliceMs);
        if (r != 0)
            return;
    }
}

// Drops the bytes that no request is waiting for. After a failed exchange the rest of its
// answer may still be on its way: it is waited for (within the late-answer wait) and dropped as
// it comes, so that it cannot pass for the next request's answer. After a good exchange nothing
// is due, and whatever is there is dropped without waiting. `due` is left with the bytes of the
// late answer that have not come. False when the peer closed, or floods the link: more than
// kMaxStaleBytes are never read here, so that a flood cannot hold a request.
bool CDeviceLinkSocket::DropStaleAnswers(int fd, size_t& due) {
    due = m_bytesDue;
    const uint64_t start = TickMs();
    size_t dropped = 0;
    uint8_t chunk[kChunkBytes];
    while (dropped < kMaxStaleBytes) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            dropped += static_cast<size_t>(n);
            due -= std::min(due, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false; // the thread sees it and takes the link down
        if (due == 0)
            return true;
        const int64_t left = m_options.lateAnswerWaitMs - static_cast<int64_t>(TickMs() - start);
        if (left <= 0 || !WaitReadable(fd, static_cast<int>(left)))
            return true;
    }
    return false;
}

// Reads until `have` reaches `want` or the time is up. The answer carries no length: the request
// tells it, so no more than `want` bytes are ever taken from the socket. It waits before each
// read: called right after a send, a read first would nearly always find nothing yet.
bool CDeviceLinkSocket::Collect(int fd, uint8_t* bytes, size_t& have, size_t want, uint64_t deadlineMs) {
    while (have < want) {
        const int64_t left = static_cast<int64_t>(deadlineMs) - static_cast<int64_t>(TickMs());
        if (left <= 0 || !WaitReadable(fd, static_cast<int>(left)))
            return false;
        const ssize_t n = ::recv(fd, bytes + have, want - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return false; // closed, or failed
    }
    return true;
}

bool CDeviceLinkSocket::Exchange(const SBusRequest& request, uint8_t* destination) {
    if (!m_requestLock.Wait(-1))
        return false;
    CLockRelease release(m_requestLock);
    return ExchangeLocked(request, destination);
}

// One request: drop stale answers, send, collect the answer (in as many pieces as it comes),
// check it.
bool CDeviceLinkSocket::ExchangeLocked(const SBusRequest& request, uint8_t* destination) {
    const int fd = m_socket.load();
    if (fd < 0)
        return false;
    size_t due = 0;
    const bool dropped = DropStaleAnswers(fd, due);
    m_bytesDue = due;
    if (!dropped)
        return false;
    const std::vector<uint8_t> frame = CSocketFrame::BuildRequest(request);
    const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(frame.size()))
        return false;

    // The late answer of a failed request, when it comes after all, comes ahead of this one.
    const size_t need = CSocketFrame::AnswerLength(request);
    size_t want = due + need;
    uint8_t bytes[2 * kMaxAnswerBytes];
    size_t have = 0;
    bool whole = Collect(fd, bytes, have, need, TickMs() + static_cast<uint64_t>(m_options.answerTimeoutMs));
    if (whole && due > 0) {
        // Either this answer, the late one having been lost, or the late one (or the start of
        // it) with this one behind: the bytes that follow within the late-answer wait tell.
        if (WaitReadable(fd, m_options.lateAnswerWaitMs))
            whole =
                Collect(fd, bytes, have, want, TickMs() + static_cast<uint64_t>(m_options.answerTimeoutMs));
        else
            want = need;
    }
    if (!whole) {
        m_bytesDue = std::min(want - have, kMaxAnswerBytes);
        return false;
    }
    m_bytesDue = 0;
    // More bytes right behind than were asked for: which of them answer this request cannot be
    // told.
    uint8_t next = 0;
    if (::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
        return false;
    return m_connected && CSocketFrame::ParseAnswer(bytes + have - need, need, request, destination);
}

bool CDeviceLinkSocket::Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination) {
    if (length == 0 || length > SBusRequest::kMaxLength || !destination)
        return false;
    return Exchange(SBusRequest::ForRead(busAddress, reg, length), destination);
}

bool CDeviceLinkSocket::Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source,
                              int /*waitMs*/) {
    if (length == 0 || length > SBusRequest::kMaxLength || !source)
        return false;
    return Exchange(SBusRequest::ForWrite(busAddress, reg, length, source), nullptr);
}
