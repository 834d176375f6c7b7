#include "ecu/DeviceECU.h"

struct CDeviceECU::SState {};

CDeviceECU::CDeviceECU() : m_state(std::make_unique<SState>()) { m_gate.Create(0); }

CDeviceECU::~CDeviceECU() { Stop(); }

void CDeviceECU::Stop() {
    std::lock_guard<std::mutex> guard(m_stopLock);
    if (m_stopped)
        return;
    m_stopped = true;
    m_running = false;
    m_gate.Close();
    m_statusThread.Stop();
    m_logThread.Stop();
}
