#include "ui/DemoController.h"

#include "ecu/DeviceECU.h"
#include "ecu/ECUStatus.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"

namespace {
// Receiver pulses of the pilot's transmitter, in microseconds: throttle stick down or at mid,
// engine switch off or on.
constexpr uint16_t kStickDownUs = 1000, kStickMidUs = 1500, kSwitchOffUs = 1000, kSwitchOnUs = 1900;
constexpr uint8_t kStateRunning = 5;
// The stored flight log the demo's controller starts with: a few simulated runs.
constexpr int kDemoLogRecords = 3000;

} // namespace

SSimECUOptions CDemoController::DemoOptions() {
    SSimECUOptions o;
    o.alternator = true;
    o.preload = kDemoLogRecords;
    return o;
}

CDemoController::CDemoController() : CDemoController(DemoOptions()) {}

CDemoController::CDemoController(const SSimECUOptions& options)
    : m_sim(std::make_unique<CSimECU>(options, CSimECU::EClock::Thread)) {
    SVirtualECUOptions v;
    v.tcpHost = "127.0.0.1";
    v.tcpPort = 0;
    v.application = m_sim.get();
    m_virtual = std::make_unique<CVirtualECU>(v);
}

CDemoController::~CDemoController() {
    Stop();
}

bool CDemoController::Start(std::string* error) {
    m_sim->SetStick(kStickDownUs, kSwitchOffUs);
    m_sim->Start();
    return m_virtual->Start(error);
}

void CDemoController::Stop() {
    m_virtual->Stop();
    m_sim->Stop();
}

SDeviceBaseOptions CDemoController::BusOptions() const {
    return m_virtual->ClientBusOptions();
}

uint16_t CDemoController::Port() const {
    return m_virtual->TcpPort();
}

bool CDemoController::DownloadDone(CDeviceECU& ecu) {
    if (!m_readySeen) {
        m_readySeen = true;
        m_readyAt = std::chrono::steady_clock::now();
    }
    if (ecu.IsLogDownloadEnabled() && ecu.GetStatus().record_space != 0)
        return !ecu.IsDownloading() && ecu.GetDownloadResult().end != EECUDownloadEnd::kNone;
    return std::chrono::steady_clock::now() - m_readyAt >= std::chrono::milliseconds(m_emptyLogWaitMs);
}

bool CDemoController::DriveEngine(CDeviceECU& ecu) {
    // As a pilot does it, through the receiver: once the client is ready and has the stored log,
    // the engine switch on with the stick at mid, so the engine starts towards mid throttle and
    // the pump only speeds up. The PC never takes engine control for the demo.
    if (m_engineStarted)
        return true;
    if (!m_switchedOn) {
        if (!ecu.IsReady() || ecu.IsParameterReadPending() || !DownloadDone(ecu))
            return false;
        m_sim->SetStick(kStickMidUs, kSwitchOnUs);
        m_switchedOn = true;
        return false;
    }
    m_engineStarted = ecu.GetStatus().engine_state == kStateRunning;
    return m_engineStarted;
}
