/*
 * Brings up the links to the controller for one command, waits for it to answer, and says on
 * standard error why it did not. Bus and ECU client are wired in the constructor and started by
 * Connect, which must come before WaitParameters because it records the event serial that wait
 * counts from. Events arrive through Sink and are queued for the command's thread; the end of a
 * status pass also stores a copy of its values, shared under a lock. The waits here give up on a
 * time-out or on the interrupt flag that the signal handlers set.
 */
#include "cli/CliSession.h"

#include <csignal>
#include <cstdio>

#include "bus/DeviceBase.h"
#include "ecu/DeviceECU.h"
#include "runtime/DelayMs.h"

std::atomic<bool> g_cliInterrupted{false};

namespace {
// Storing an atomic flag is about all a signal handler may do; the waiting loops notice it and end
// the command in order.
void OnSignal(int) { g_cliInterrupted = true; }
} // namespace

void InstallCliSignalHandlers() {
    struct sigaction sa {};
    // With sa_flags left at zero there is no SA_RESTART, so a blocking system call can return
    // early with EINTR instead of resuming.
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a closed socket or pipe then fails with an error code instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool CliPauseMs(int ms) {
    // An object rather than a bool, so that each conversion reads the flag anew while the delay
    // runs.
    struct SNotInterrupted {
        explicit operator bool() const { return !g_cliInterrupted; }
    };
    return DelayMsWhile(static_cast<uint32_t>(ms > 0 ? ms : 0), SNotInterrupted{});
}

CCliSession::CCliSession(const SDeviceBaseOptions& links, std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_socketOnly(links.socket.enabled && !links.uart.enabled && !links.hid.enabled) {
    m_bus = std::make_unique<CDeviceBase>(links);
    m_ecu = std::make_unique<CDeviceECU>();
    m_ecu->AttachBus(m_bus.get());
    m_bus->SetMainSink(&CCliSession::Sink, this);
}

int CCliSession::Sink(int code, int value, void* context) {
    auto* self = static_cast<CCliSession*>(context);
    if (code != CDeviceECU::kEventPassEnd) {
        self->m_events.Push(code, value);
        return 0;
    }
    // On the status thread, between two passes: both copies belong to the pass that just ended.
    SPass pass{self->m_ecu->GetStatus(), self->m_ecu->GetThrust(), 0};
    // The event is pushed with the lock held: a thread it wakes that calls LastPass has to wait
    // until m_pass is stored, and so cannot get the pass before it.
    std::lock_guard<std::mutex> g(self->m_passLock);
    pass.serial = self->m_events.Push(code, value);
    self->m_pass = pass;
    return 0;
}

CCliSession::SPass CCliSession::LastPass() const {
    std::lock_guard<std::mutex> g(m_passLock);
    return m_pass;
}

bool CCliSession::WaitUntil(const std::function<bool()>& ready, int pollMs) const {
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    // The deadline is tested before ready(), so a zero time-out returns false without asking. The
    // steady clock keeps the wait independent of changes to the system time.
    while (!g_cliInterrupted && std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        DelayMs(static_cast<uint32_t>(pollMs));
    }
    return false;
}

CCliSession::~CCliSession() {
    // The ECU client's loops use the bus: stop them first, then the bus.
    m_ecu->Stop();
    // Left to the language, members die in reverse order of declaration, m_ecu before m_bus; the
    // explicit resets keep the ECU client alive until the bus is gone.
    m_bus.reset();
    m_ecu.reset();
}

bool CCliSession::Connect(bool allowLoader) {
    // Taken before the bus starts, so that a parameter read finishing while Connect still waits
    // counts for WaitParameters.
    m_connectSerial = m_events.Serial();
    m_bus->Start();
    constexpr int kConnectPollMs = 10;
    if (WaitUntil(
            [&] {
                return m_bus->IsDevicePresent() && m_bus->DeviceType() == CDeviceECU::kDeviceType &&
                       (allowLoader ? m_ecu->IsOnline() : m_ecu->IsReady());
            },
            kConnectPollMs))
        return true;
    const double seconds = static_cast<double>(m_timeout.count()) / 1000;
    // This text stands alone when the socket is the only link; with other links enabled it goes in
    // brackets, as it explains only one of them.
    const std::string refused = m_bus->CDeviceLinkSocket::ConnectProblem();
    if (g_cliInterrupted)
        std::fprintf(stderr, "jetvane-cli: interrupted\n");
    else if (!m_bus->IsLinkConnected() && !m_bus->LinkProblem().empty())
        std::fprintf(stderr, "jetvane-cli: no device: %s\n", m_bus->LinkProblem().c_str());
    else if (m_bus->IsDevicePresent() && m_bus->LoaderMode())
        std::fprintf(stderr,
                     "jetvane-cli: no device: the controller's boot loader: waiting for an image; run the "
                     "same upgrade again to finish it\n");
    else if (!m_bus->IsLinkConnected() && m_socketOnly && !refused.empty())
        std::fprintf(stderr, "jetvane-cli: no device: %s\n", refused.c_str());
    else if (!m_bus->IsLinkConnected() && !refused.empty())
        std::fprintf(stderr, "jetvane-cli: no device: no link came up within %g s (%s)\n", seconds, refused.c_str());
    else if (!m_bus->IsLinkConnected())
        std::fprintf(stderr, "jetvane-cli: no device: no link came up within %g s\n", seconds);
    else if (m_bus->LinkKind() == CDeviceBase::kLinkSocket && !m_bus->IsDevicePresent())
        // A controller serves one client at a time: a second one is let in and told nothing.
        std::fprintf(stderr,
                     "jetvane-cli: no device: %s accepted the connection but no controller answered; is another "
                     "program connected?\n",
                     m_bus->CDeviceLinkSocket::Address().c_str());
    else
        std::fprintf(stderr, "jetvane-cli: no device: no engine controller answered within %g s\n", seconds);
    return false;
}

bool CCliSession::WaitParameters() {
    if (m_events.WaitFor(CDeviceECU::kEventParameters, -1, m_connectSerial, m_timeout, g_cliInterrupted))
        return true;
    std::fprintf(stderr, "jetvane-cli: %s\n",
                 g_cliInterrupted ? "interrupted while the controller's parameters were read"
                                  : "the controller's parameters could not be read");
    return false;
}

std::string CCliSession::LinkName() const {
    switch (m_bus->LinkKind()) {
    case CDeviceBase::kLinkHID:
        return "hid";
    case CDeviceBase::kLinkSocket:
        return "tcp";
    case CDeviceBase::kLinkUart:
        return "serial";
    default:
        return "none";
    }
}
