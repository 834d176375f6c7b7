/*
 * Turns a typed voltage into pump commands and writes the limited value back into the same text.
 * The caller's text is the only store of the set point; the object itself keeps no voltage, just
 * the running and ramp flags. Ramps go through Step, and Step sends through Apply only while
 * running.
 */
#include "ecu/PumpDrive.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"

double CPumpDrive::ParseVolts(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0;
    return v;
}

std::string CPumpDrive::FormatVolts(double volts) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", volts);
    return text;
}

double CPumpDrive::StepVolts(double volts, double step, double maximum) {
    double v = volts + step;
    if (v > maximum)
        v = maximum;
    // The minimum is applied last and wins: with maximum 0, 0.5 V drops to 0 and comes out as 0.2
    // V.
    if (v < kMinStepVolts)
        v = kMinStepVolts;
    return v;
}

int CPumpDrive::DriveMillivolts(double volts) {
    // Far beyond the limits the value only needs to stay beyond them.
    const double mv = std::clamp((volts + 0.00001) * 1000.0, -1e9, 1e9);
    // The small addition above keeps a value just under a whole millivolt from truncating one too
    // low. 0.05 V gives 50 here and is then raised to 100.
    const int m = int(mv);
    if (m == 0)
        return 0;
    return std::clamp(m, kMinMillivolts, kMaxMillivolts);
}

double CPumpDrive::MaximumVolts() const {
    return m_ecu ? m_ecu->GetParams().value[kMaxTestVoltageParam] : 0.0;
}

bool CPumpDrive::Apply(std::string& setPoint) {
    if (!m_ecu || !m_ecu->IsReady())
        return false;
    const int mv = DriveMillivolts(ParseVolts(setPoint));
    if (mv == 0)
        return false;
    setPoint = FormatVolts(mv / 1000.0);
    return m_ecu->SendOutputCommandEx(kPumpChannel, uint16_t(mv), kDriveValue2, 0, 0);
}

void CPumpDrive::Start(std::string& setPoint) {
    m_running = true;
    Apply(setPoint);
}

bool CPumpDrive::Stop() {
    // Read before the flags are cleared, since it decides both the stop command and the result.
    const bool was = m_running || m_autoUp || m_autoDown;
    m_running = m_autoUp = m_autoDown = false;
    // Nothing reaches a controller that is gone; it ends its pump test itself.
    if (was && m_ecu && m_ecu->IsOnline())
        m_ecu->SendOutputCommand(kPumpChannel, 0);
    return was;
}

void CPumpDrive::Step(std::string& setPoint, double step) {
    setPoint = FormatVolts(StepVolts(ParseVolts(setPoint), step, MaximumVolts()));
    if (m_running)
        Apply(setPoint);
}

// A ramp step of 0.01 V is the smallest that survives the two-decimal text.
void CPumpDrive::RampTick(std::string& setPoint) {
    if (m_autoUp)
        Step(setPoint, kRampStep);
    else if (m_autoDown)
        Step(setPoint, -kRampStep);
}

bool CPumpDrive::ToggleAutoUp() {
    if (!m_running || m_autoDown)
        return false;
    m_autoUp = !m_autoUp;
    return true;
}

bool CPumpDrive::ToggleAutoDown() {
    if (!m_running || m_autoUp)
        return false;
    m_autoDown = !m_autoDown;
    return true;
}
