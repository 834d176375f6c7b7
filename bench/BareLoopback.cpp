/*
 * Passes a prebuilt request frame and a prebuilt answer frame between two TCP sockets in one
 * process, so that an exchange costs socket calls and a thread switch but no frame building. The
 * constructor listens, starts the answering thread and connects to it; Exchange then drives the
 * client end from the caller's thread. Neither end looks at the bytes received: both rely on the
 * fixed lengths of the two frames to stay in step.
 */
#include "BareLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "links/BusRequest.h"
#include "links/SocketFrame.h"

namespace {

constexpr uint8_t kRegister = 13; // the flight-log register, read in full blocks
constexpr uint8_t kBlockBytes = 32;

// Blocking send and receive of exactly n bytes.
bool SendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // A closed peer gives an error here instead of a SIGPIPE that would end the process; a
        // partial send just goes round the loop again.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}
bool ReceiveAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// Sends small frames at once instead of letting Nagle's algorithm hold them for an
// acknowledgement.
void NoDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

CBareLoopback::CBareLoopback() {
    SBusRequest request;
    request.reg = kRegister;
    request.length = kBlockBytes;
    m_request = CSocketFrame::BuildRequest(request);
    const uint8_t data[kBlockBytes] = {};
    m_answer = CSocketFrame::BuildReadAnswer(data, kBlockBytes);
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the system picks a free one; getsockname writes it back for
    // the connect below.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    m_server = std::thread([this] {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        NoDelay(fd);
        std::vector<uint8_t> in(m_request.size());
        while (ReceiveAll(fd, in.data(), in.size()) && SendAll(fd, m_answer.data(), m_answer.size())) {
        }
        ::close(fd);
    });
    m_client = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listen queue completes the connection even if the thread has not reached accept yet.
    m_ok = m_client >= 0 && ::connect(m_client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (m_ok)
        NoDelay(m_client);
    m_in.resize(m_answer.size());
}

CBareLoopback::~CBareLoopback() {
    // Shutting down wakes a thread blocked in recv; the descriptors are closed only after the
    // join, since it uses them until then.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR); // the server may still wait in accept
    if (m_server.joinable())
        m_server.join();
    if (m_client >= 0)
        ::close(m_client);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool CBareLoopback::Exchange() {
    // A failure sticks: later calls return false without touching the socket.
    m_ok = m_ok && SendAll(m_client, m_request.data(), m_request.size()) &&
           ReceiveAll(m_client, m_in.data(), m_in.size());
    return m_ok;
}
