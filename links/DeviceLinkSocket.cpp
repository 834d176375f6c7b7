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

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kRetryPauseMs = 100; // between connection attempts, and after a refused link
constexpr int kConnectTimeoutMs = 1000; // for one connection attempt
constexpr int kPollSliceMs = 1000;      // a safety net: StopThreads wakes every wait at once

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
    m_thread.Start(&CDeviceLinkSocket::ThreadEntry, this);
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

// The requester's wait: on the socket alone (a request's wait is short, and stopping joins only
// the thread), ending early when the link stops.
bool CDeviceLinkSocket::WaitReadable(int fd, int timeoutMs) {
    const uint64_t start = TickMs();
    for (;;) {
        const int64_t left = timeoutMs - static_cast<int64_t>(TickMs() - start);
        if (left < 0 || !m_running)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR)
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

// Bytes that no request is waiting for. After a failed exchange its answer may still be on its
// way: it is waited for (once), so that it cannot pass for the next request's answer. After a
// good one no answer is due, and whatever is there is dropped without waiting. True when an
// answer is still due: the last exchange failed and nothing came.
bool CDeviceLinkSocket::DropStaleAnswers(int fd) {
    if (m_lastExchangeFailed)
        WaitReadable(fd, m_options.lateAnswerWaitMs);
    bool dropped = false;
    uint8_t chunk[kChunkBytes];
    while (::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0)
        dropped = true;
    return m_lastExchangeFailed && !dropped;
}

bool CDeviceLinkSocket::Exchange(const SBusRequest& request, uint8_t* destination) {
    if (!m_requestLock.Wait(-1))
        return false;
    CLockRelease release(m_requestLock);
    const bool ok = ExchangeLocked(request, destination);
    m_lastExchangeFailed = !ok;
    return ok;
}

// One request: drop stale answers, send, read the first chunk of the answer, check it.
bool CDeviceLinkSocket::ExchangeLocked(const SBusRequest& request, uint8_t* destination) {
    const int fd = m_socket.load();
    if (fd < 0)
        return false;
    // The answer to a request that failed may come later than the wait for it, and then ahead
    // of this request's: the first chunk is not taken for this answer while a second follows.
    const bool lateAnswerDue = DropStaleAnswers(fd);
    const std::vector<uint8_t> frame = CSocketFrame::BuildRequest(request);
    const ssize_t sent = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(frame.size()))
        return false;
    if (!WaitReadable(fd, m_options.answerTimeoutMs))
        return false;
    uint8_t chunk[kChunkBytes];
    ssize_t length = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (length > 0 && lateAnswerDue && WaitReadable(fd, m_options.lateAnswerWaitMs))
        length = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (length <= 0)
        return false; // the peer closed; the thread sees it and takes the link down
    return m_connected && CSocketFrame::ParseAnswer(chunk, static_cast<size_t>(length), request, destination);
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
