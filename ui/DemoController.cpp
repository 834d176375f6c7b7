#include "ui/DemoController.h"

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "sim/SimECU.h"
#include "sim/VirtualECU.h"

namespace {
// Receiver pulses of a transmitter at mid throttle with the engine switch on, in microseconds.
constexpr uint16_t kStickThrottleUs = 1500, kStickSwitchUs = 1900;
// Throttle of the PC control in 0.1 %, and the run command of the control frame.
constexpr uint16_t kDemoThrottle = 450;
constexpr uint8_t kControlRun = 3;
// The stored flight log the demo's controller starts with: a few simulated runs.
constexpr int kDemoLogRecords = 3000;

SSimECUOptions DemoOptions() {
    SSimECUOptions o;
    o.alternator = true;
    o.preload = kDemoLogRecords;
    return o;
}
} // namespace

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
    m_sim->SetStick(kStickThrottleUs, kStickSwitchUs);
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

bool CDemoController::DriveEngine(CDeviceECU& ecu) {
    if (m_engineStarted)
        return true;
    if (!ecu.IsReady() || ecu.IsParameterReadPending() || !ecu.GetParams().control_available)
        return false;
    ecu.EnableControl(0);
    ecu.SetControlValue(kDemoThrottle);
    ecu.SetControlCommand(kControlRun);
    m_engineStarted = true;
    return true;
}
