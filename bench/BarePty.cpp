/*
 * Times request and answer frames sent through a pseudo-terminal, with the caller on the slave
 * side and a thread on the master side. The constructor prepares both frames in their stuffed
 * form, opens the pair, makes the slave raw and only then starts the thread. Both sides share
 * WriteAll and WaitAndRead and go by byte counts alone. The atomic running flag is how the
 * destructor ends the thread.
 */
#include "BarePty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "links/BusRequest.h"
#include "links/UartFrame.h"

namespace {
constexpr uint8_t kRegister = 13; // the flight-log register, read in full blocks
constexpr uint8_t kBlockBytes = 32;
constexpr int kWaitMs = 100; // also how soon the answering thread sees a stop
} // namespace

CBarePty::CBarePty() {
    const SBusRequest request = SBusRequest::ForRead(0, kRegister, kBlockBytes);
    const std::vector<uint8_t> frame = CUartFrame::BuildRequest(request, 1);
    m_request = CUartFrame::Stuff(frame.data(), frame.size());
    const uint8_t data[kBlockBytes] = {};
    const std::vector<uint8_t> answer = CUartFrame::BuildReadAnswer(1, data, kBlockBytes);
    m_answer = CUartFrame::Stuff(answer.data(), answer.size());
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // Without raw mode the line discipline would echo bytes, translate some and hold input until a
    // line end.
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return;
    m_ok = true;
    m_server = std::thread([this] {
        while (m_running.load()) {
            // An idle wait that runs out is normal here: it leads back to the check of the running
            // flag.
            if (!WaitAndRead(m_master, m_request.size()))
                continue;
            if (!WriteAll(m_master, m_answer))
                return;
        }
    });
}

CBarePty::~CBarePty() {
    m_running = false;
    // The thread may still be polling the master, so it must end before the descriptors close; an
    // idle one notices within about 100 ms.
    if (m_server.joinable())
        m_server.join();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

double CBarePty::SecondsPerExchange(int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!m_ok || !WriteAll(m_slave, m_request) || !WaitAndRead(m_slave, m_answer.size()))
            return 0;
    // For example, 1000 exchanges in 0.05 s give 0.00005.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

bool CBarePty::WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    // A short write counts as a failure; the rest is not retried.
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

// Reads `want` bytes, in as many pieces as they come; false when a wait runs out first.
bool CBarePty::WaitAndRead(int fd, size_t want) {
    uint8_t buffer[256];
    size_t have = 0;
    while (have < want) {
        pollfd p{fd, POLLIN, 0};
        // The limit applies to each piece, not to the whole frame.
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        // Never asks for more than is still missing, so bytes of a following frame stay queued; a
        // want of 300 is read as at most 256, then the rest.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, want - have));
        if (n <= 0)
            return false;
        have += size_t(n);
    }
    return true;
}
