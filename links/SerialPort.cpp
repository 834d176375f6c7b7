#include "links/SerialPort.h"

#include "links/SerialLine.h"
#include "runtime/DelayMs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr uint64_t kBitsPerByte = 10;     // start bit, 8 data bits, stop bit
constexpr uint32_t kSlowestBaud = 9600;   // when the rate is unknown
constexpr uint64_t kMinDrainSleepUs = 50; // below that a sleep costs more than it waits
} // namespace

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::Open(const std::string& path, uint32_t baud, std::string* error, int* errorNumber) {
    Close();
    if (errorNumber)
        *errorNumber = 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(e);
        if (errorNumber)
            *errorNumber = e;
        return false;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        if (error)
            *error = "cannot open " + path + " exclusively: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!CSerialLine::SetRaw(fd, baud, error)) {
        ::close(fd);
        return false;
    }
    // Best effort: real adapters take both, pseudo-terminals refuse them.
    CSerialLine::RaiseModemLines(fd);
    CSerialLine::SetLowLatency(fd);
    CSerialLine::Flush(fd);
    m_fd = fd;
    m_baud = baud;
    return true;
}

void CSerialPort::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CSerialPort::Flush() {
    return m_fd >= 0 && CSerialLine::Flush(m_fd);
}

bool CSerialPort::Write(const uint8_t* bytes, size_t length, int timeoutMs) {
    if (m_fd < 0)
        return false;
    const uint64_t start = TickMs();
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        const int64_t left = timeoutMs - static_cast<int64_t>(TickMs() - start);
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
    }
    return true;
}

bool CSerialPort::Drain(int timeoutMs) {
    if (m_fd < 0)
        return false;
    const uint64_t start = TickMs();
    for (;;) {
        const int pending = CSerialLine::OutputPending(m_fd);
        if (pending <= 0) // -1: the driver cannot tell; what was written is on its way
            return true;
        if (static_cast<int64_t>(TickMs() - start) >= timeoutMs)
            return false;
        // Sleep about as long as the line needs for what is still queued, not a fixed slice:
        // a short request would otherwise wait a whole millisecond after it has left.
        const uint64_t us = uint64_t(pending) * kBitsPerByte * 1000000u / (m_baud ? m_baud : kSlowestBaud);
        std::this_thread::sleep_for(std::chrono::microseconds(us < kMinDrainSleepUs ? kMinDrainSleepUs : us));
    }
}

int CSerialPort::Read(uint8_t* buffer, size_t capacity, int timeoutMs, int wakeFd) {
    if (m_fd < 0)
        return -1;
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int r = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    const pollfd& p = fds[0];
    if (r == 0 || p.revents == 0)
        return 0;
    if (p.revents & (POLLERR | POLLNVAL))
        return -1;
    if (!(p.revents & POLLIN))
        return -1; // hung up with nothing left to read
    const ssize_t n = ::read(m_fd, buffer, capacity);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    // A raw line with nothing to read reads 0 bytes: the writer discarded the input between
    // the poll and the read. Only a hang-up ends the line.
    if (n == 0 && !(p.revents & POLLHUP))
        return 0;
    return -1; // hung up or failed: the adapter is gone
}
