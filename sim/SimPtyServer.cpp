#include "sim/SimPtyServer.h"

#include "links/UartFrame.h"
#include "runtime/DelayMs.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFaults.h"
#include "sim/SimThreadNames.h"
#include "sim/SimTrace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr auto kPacingSpin = std::chrono::microseconds(80); // more than a timed sleep overshoots
constexpr size_t kReadChunk = 512;
// A client that sends requests but never reads fills the line; give up on the answer then.
constexpr int kFullLineRetries = 200;

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    int retries = kFullLineRetries;
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && (errno == EINTR || errno == EAGAIN) && retries-- > 0) {
            DelayMs(1);
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

CSimPtyServer::CSimPtyServer(CSimBusDevice& device, CSimFaults& faults, CSimTrace& trace, uint32_t byteRate)
    : m_device(device), m_faults(faults), m_trace(trace), m_unframer(CUartFrame::kRequestStart),
      m_byteRate(byteRate) {}

CSimPtyServer::~CSimPtyServer() {
    Stop();
}

bool CSimPtyServer::Start(std::string* error, const std::string& linkPath) {
    if (m_thread.IsStarted())
        return true;
    m_linkPath = linkPath;
    if (!OpenPair(error))
        return false;
    m_running.store(true);
    if (!m_thread.Start(&CSimPtyServer::ThreadEntry, this, kSimThreadPty)) {
        m_running.store(false);
        ClosePair();
        if (error)
            *error = "cannot start the pseudo-terminal thread";
        return false;
    }
    return true;
}

void CSimPtyServer::Stop() {
    if (!m_thread.IsStarted())
        return;
    m_running.store(false);
    m_thread.Stop();
    ClosePair();
    UnlinkPath();
}

void CSimPtyServer::UnlinkPath() {
    // Only a link is ours to remove.
    struct stat st {};
    if (!m_linkPath.empty() && ::lstat(m_linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(m_linkPath.c_str());
}

std::string CSimPtyServer::SlavePath() const {
    std::lock_guard<std::mutex> guard(m_pathLock);
    return m_slavePath;
}

bool CSimPtyServer::OpenPair(std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        ClosePair();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("cannot create a pseudo-terminal");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return fail("cannot name the pseudo-terminal");
    // Our own slave descriptor keeps the line configured and stops a hang-up while no client
    // has it open; raw mode so that no byte is echoed or translated.
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeep < 0)
        return fail("cannot open the pseudo-terminal slave");
    termios tio{};
    if (::tcgetattr(m_slaveKeep, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slaveKeep, TCSANOW, &tio);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> guard(m_pathLock);
        m_slavePath = name;
    }
    if (!m_linkPath.empty()) {
        // Only a link is ours to replace: anything else at the path belongs to someone.
        struct stat st {};
        if (::lstat(m_linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            if (error)
                *error = "cannot link the pseudo-terminal at " + m_linkPath +
                         ": a file that is not a symbolic link is there (left as it is)";
            ClosePair();
            return false;
        }
        ::unlink(m_linkPath.c_str());
        if (::symlink(name, m_linkPath.c_str()) != 0)
            return fail("cannot create the link to the pseudo-terminal");
    }
    m_unframer = CUartUnframer(CUartFrame::kRequestStart);
    m_generation.fetch_add(1);
    return true;
}

void CSimPtyServer::ClosePair() {
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveKeep = m_master = -1;
}

void CSimPtyServer::ThreadEntry(void* context) {
    static_cast<CSimPtyServer*>(context)->Run();
}

void CSimPtyServer::Run() {
    // The pacing sleeps until a paced answer's last byte would have crossed the line; the
    // default timer slack would add its own tens of microseconds to every answer.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    uint8_t chunk[kReadChunk];
    while (m_running.load()) {
        if (m_master < 0) {
            if (!OpenPair(nullptr))
                DelayMsWhile(kPollMs, m_running);
            continue;
        }
        if (m_faults.TakeDisconnect()) {
            // The adapter is unplugged: the client's line hangs up; a new pair comes after the
            // down time. The link goes first: during the down time the freed terminal number
            // may be handed to another program, which a client following the link must not reach.
            UnlinkPath();
            ClosePair();
            DelayMsWhile(m_faults.Options().downTimeMs, m_running);
            continue;
        }
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (m_unframer.Feed(chunk[i]))
                HandleFrame(m_unframer.Frame(), m_unframer.FrameLength());
        }
    }
}

void CSimPtyServer::HandleFrame(const uint8_t* frame, size_t length) {
    SBusRequest request;
    uint8_t sequence = 0;
    // A malformed frame or a wrong check byte gets no answer; the client tries again.
    if (!CUartFrame::ParseRequest(frame, length, request, sequence))
        return;
    std::vector<uint8_t> answer;
    if (request.write) {
        if (m_device.Write(request.busAddress, request.reg, request.data, request.length, ESimLink::Pty))
            answer = CUartFrame::BuildWriteAnswer(sequence);
    } else {
        uint8_t data[SBusRequest::kMaxLength];
        if (m_device.Read(request.busAddress, request.reg, data, request.length, ESimLink::Pty))
            answer = CUartFrame::BuildReadAnswer(sequence, data, request.length);
    }
    if (answer.empty())
        return;
    const SSimFaultDecision fault = m_faults.NextExchange();
    if (fault.drop) {
        m_trace.MarkFault(ESimLink::Pty, ESimAnswerFault::Dropped);
        return;
    }
    if (fault.corrupt) {
        answer.back() ^= 0x5A; // the check byte (read) or the acknowledgement (write)
        m_trace.MarkFault(ESimLink::Pty, ESimAnswerFault::Corrupted);
    }
    if (fault.split)
        m_trace.MarkFault(ESimLink::Pty, ESimAnswerFault::Split);
    SendFrame(answer, fault.split);
}

void CSimPtyServer::SendFrame(const std::vector<uint8_t>& unstuffed, bool split) {
    const std::vector<uint8_t> wire = CUartFrame::Stuff(unstuffed.data(), unstuffed.size());
    if (!split) {
        WritePaced(wire.data(), wire.size());
        return;
    }
    const size_t half = wire.size() / 2;
    WritePaced(wire.data(), half);
    DelayMs(kSplitPauseMs);
    WritePaced(wire.data() + half, wire.size() - half);
}

bool CSimPtyServer::WritePaced(const uint8_t* data, size_t length) {
    if (m_byteRate != 0) {
        // The bytes arrive when the last of them would have crossed the line; a frame sent
        // while the line is still busy with the previous one queues behind it.
        using clock = std::chrono::steady_clock;
        const auto now = clock::now();
        const auto wire = std::chrono::microseconds(uint64_t(length) * 1000000u / m_byteRate);
        m_lineFreeAt = std::max(now, m_lineFreeAt) + wire;
        // A timed sleep ends tens of microseconds late, a delay no real line adds to its last
        // byte: the last stretch is waited out on the clock.
        std::this_thread::sleep_until(m_lineFreeAt - kPacingSpin);
        while (clock::now() < m_lineFreeAt) {
        }
    }
    m_bytesSent += length;
    return WriteAll(m_master, data, length);
}
