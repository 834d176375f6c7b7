#include "links/DeviceLinkUart.h"

#include "links/SysfsTty.h"
#include "links/UartFrame.h"
#include "runtime/DelayMs.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kSearchPauseMs = 200; // between searches, and after a refused link
constexpr int kTries = 2;                // sends per request
constexpr int kIdlePollMs = 1000;        // a safety net: StopThreads wakes the receive wait
constexpr int kReadChunk = 512;
constexpr int kWriteTimeoutMs = 100;
constexpr int kDrainTimeoutMs = 50;

class CLockRelease {
  public:
    explicit CLockRelease(CMSemaphore& s) : m_sem(s) {}
    ~CLockRelease() { m_sem.Release(); }
    CLockRelease(const CLockRelease&) = delete;
    CLockRelease& operator=(const CLockRelease&) = delete;

  private:
    CMSemaphore& m_sem;
};
} // namespace

CDeviceLinkUart::CDeviceLinkUart(const SLinkUartOptions& options)
    : m_options(options), m_unframer(CUartFrame::kAnswerStart) {
    // Starts at zero, so a wait blocks until the receiver publishes a frame; the request lock
    // starts at one and admits one requester at a time.
    m_answerSignal.Create(0);
    m_requestLock.Create(1);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CDeviceLinkUart::~CDeviceLinkUart() {
    // The thread is joined first because it uses the port, the semaphores and the wake descriptor
    // released below.
    StopThreads();
    m_port.Close();
    m_answerSignal.Close();
    m_requestLock.Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

int CDeviceLinkUart::OnLinkChanged(int /*connected*/, int /*linkKind*/) {
    return 0;
}

void CDeviceLinkUart::StartThreads() {
    if (!m_options.enabled || !m_running)
        return;
    m_thread.Start(&CDeviceLinkUart::ThreadEntry, this, "jv-link-uart");
}

void CDeviceLinkUart::StopThreads() {
    // Cleared before the wake-up, so that the receive loop finds it false when its wait ends.
    m_running = false;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    m_thread.Stop();
}

void CDeviceLinkUart::ThreadEntry(void* self) {
    static_cast<CDeviceLinkUart*>(self)->ThreadLoop();
}

bool CDeviceLinkUart::OpenPort() {
    std::vector<std::string> ports;
    if (!m_options.portPath.empty()) {
        ports.push_back(m_options.portPath);
    } else {
        ports = CSysfsTty::FindPorts(kAdapterVendorId, kAdapterProductId);
        for (size_t i = 0; i < ports.size(); ++i)
            std::printf("[%03d] : FriendName = %s\n", static_cast<int>(i), ports[i].c_str());
    }
    std::string problem;
    for (const std::string& port : ports) {
        std::string error;
        int errorNumber = 0;
        if (m_port.Open(port, kBaud, &error, &errorNumber)) {
            m_problem.Clear();
            return true;
        }
        // Keeps the first failure when several ports are tried; with no port at all the text stays
        // empty, which replaces the previous problem.
        if (problem.empty())
            problem = errorNumber ? CLinkProblem::OpenFailure(port, errorNumber) : error;
    }
    m_problem.Set(problem);
    return false;
}

void CDeviceLinkUart::ThreadLoop() {
    while (m_running) {
        if (!OpenPort()) {
            DelayMsWhile(kSearchPauseMs, m_running);
            continue;
        }
        if (OnLinkChanged(1, kLinkKind) == 0) {
            m_port.Close();
            DelayMsWhile(kSearchPauseMs, m_running);
            continue;
        }
        // Set only after the owner accepts, so a request made from inside OnLinkChanged still
        // fails at once.
        m_portOpen = true;
        ReceiveLoop();
        // Connection ended: no request may write to the port once it is closed.
        if (m_requestLock.Wait(-1)) {
            // Cleared under the lock: a requester that was queued for it then fails its second
            // check instead of writing to a closed port.
            m_portOpen = false;
            m_port.Close();
            m_requestLock.Release();
        } else {
            m_portOpen = false;
            m_port.Close();
        }
        OnLinkChanged(0, kLinkKind);
    }
}

void CDeviceLinkUart::ReceiveLoop() {
    uint8_t bytes[kReadChunk];
    while (m_running) {
        const int n = m_port.Read(bytes, sizeof bytes, kIdlePollMs, m_wakeFd);
        if (n < 0)
            return; // the adapter is gone
        if (n > 0)
            Receive(bytes, n);
    }
}

void CDeviceLinkUart::Receive(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) {
        // The unframer belongs to this thread, so a sender only raises the flag, and the frame in
        // progress is abandoned here before the next byte is fed.
        if (m_abandonFrame.exchange(false))
            m_unframer.Abandon();
        if (!m_unframer.Feed(bytes[i]))
            continue;
        {
            // Only the latest frame is kept: a second one completed before the requester copies
            // the first replaces it.
            std::lock_guard<std::mutex> g(m_answerLock);
            m_answerLength = m_unframer.FrameLength();
            std::memcpy(m_answer, m_unframer.Frame(), m_answerLength);
        }
        m_answerSignal.Release();
    }
}

bool CDeviceLinkUart::SendFrame(const SBusRequest& request, uint8_t sequence) {
    const std::vector<uint8_t> frame = CUartFrame::BuildRequest(request, sequence);
    const std::vector<uint8_t> wire = CUartFrame::Stuff(frame.data(), frame.size());
    // Leftovers are cleared before the write, since afterwards the same steps could discard the
    // answer to this request.
    m_abandonFrame = true;
    m_answerSignal.Wait(0); // an answer left over from before
    m_port.Flush();
    if (!m_port.Write(wire.data(), wire.size(), kWriteTimeoutMs))
        return false;
    m_port.Drain(kDrainTimeoutMs);
    return true;
}

// One request: up to `tries` sends, each waiting for an answer frame and checking it.
bool CDeviceLinkUart::Exchange(const SBusRequest& request, uint8_t* destination, int tries) {
    if (!m_portOpen)
        return false;
    if (!m_requestLock.Wait(-1))
        return false;
    CLockRelease release(m_requestLock);
    if (!m_portOpen)
        return false;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Each send gets a new number, wrapping from 255 to 0, so that the answers to two tries
        // can be told apart.
        const uint8_t sequence = ++m_sequence;
        if (SendFrame(request, sequence) && AwaitAnswer(request, sequence, destination))
            return true;
    }
    return false;
}

// Waits (within the answer time-out) for the answer to the request sent with `sequence`. A
// late answer to an earlier request, which carries its own sequence number, is passed over and
// the wait goes on; any other frame that does not answer this request ends the attempt.
bool CDeviceLinkUart::AwaitAnswer(const SBusRequest& request, uint8_t sequence, uint8_t* destination) {
    // One deadline covers the whole attempt, so late answers do not extend it: if one arrives
    // after 30 of 100 ms, the next wait gets at most 70.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.answerTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_answerSignal.Wait(static_cast<int>(left.count())))
            return false;
        uint8_t answer[CUartUnframer::kBufferBytes];
        size_t length = 0;
        {
            std::lock_guard<std::mutex> g(m_answerLock);
            length = m_answerLength;
            std::memcpy(answer, m_answer, length);
        }
        if (CUartFrame::ParseAnswer(answer, length, request, sequence, destination))
            return true;
        // While waiting for 8, a rejected frame numbered 7 is skipped and the loop waits again; a
        // rejected frame numbered 8, or one too short to hold a number, ends the attempt.
        if (length < 2 || answer[1] == sequence)
            return false;
    }
}

bool CDeviceLinkUart::Read(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination) {
    if (length == 0 || length > SBusRequest::kMaxLength || !destination)
        return false;
    return Exchange(SBusRequest::ForRead(busAddress, reg, length), destination, kTries);
}

bool CDeviceLinkUart::ReadOnce(uint8_t busAddress, uint8_t reg, uint8_t length, uint8_t* destination) {
    if (length == 0 || length > SBusRequest::kMaxLength || !destination)
        return false;
    return Exchange(SBusRequest::ForRead(busAddress, reg, length), destination, 1);
}

bool CDeviceLinkUart::Write(uint8_t busAddress, uint8_t reg, uint8_t length, const uint8_t* source,
                            int /*waitMs*/) {
    if (length == 0 || length > SBusRequest::kMaxLength || !source)
        return false;
    return Exchange(SBusRequest::ForWrite(busAddress, reg, length, source), nullptr, kTries);
}
