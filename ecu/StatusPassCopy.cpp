#include "ecu/StatusPassCopy.h"

#include "ecu/DeviceECU.h"

void CStatusPassCopy::Take(const CDeviceECU& ecu) {
    // Read before the lock: the client's own locks are never taken while this one is held.
    const SECUStatus status = ecu.GetStatus();
    const SECUThrust thrust = ecu.GetThrust();
    std::lock_guard<std::mutex> g(m_lock);
    m_status = status;
    m_thrust = thrust;
    m_taken = true;
}

bool CStatusPassCopy::Get(SECUStatus& status, SECUThrust& thrust) const {
    std::lock_guard<std::mutex> g(m_lock);
    status = m_status;
    thrust = m_thrust;
    return m_taken;
}
