/*
 * Simulates a turbine as a state machine advanced in slices of at most 10 ms. Command and
 * StartTest choose a state and SetDemand stores the set point; Step turns these into targets, lets
 * speed, temperature and pump voltage follow them, and derives the other readings from the result.
 * A start passes through states 16, 2, 3, 4 and 5, each left when its time or speed is reached,
 * except 5, which lasts until a command. Enter restarts state_ms, which the phase lengths are
 * measured against.
 */
#include "sim/EngineModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Engine state codes the model moves through.
constexpr uint8_t kStop = 0, kIgnition = 2, kPreheat = 3, kFuelRamp = 4, kRunning = 5, kCooling = 6,
                  kPreStart = 16;
constexpr uint8_t kTestGlowPlug = 8, kTestPump = 11, kTestStarter = 12;

constexpr double kAmbient = 20.0;
constexpr uint32_t kSubStepMs = 10;    // integration step
constexpr double kSpoolTauMs = 800.0;  // rpm inertia while fuelled
constexpr double kCoastTauMs = 1500.0; // rpm decay without fuel
constexpr double kEgtTauMs = 1000.0;
constexpr double kFuelRampRpmPerMs = 15.0;
constexpr double kMaxThrustKg = 14.0;
constexpr double kMaxPumpMv = 9600.0;

// First-order lag in exact form: it never overshoots, and for a fixed target the result does not
// depend on how the time is sliced. From 0 towards 1000 with ms = 10 and tau = 200, one call gives
// about 49.
double Follow(double value, double target, double ms, double tau) {
    return target + (value - target) * std::exp(-ms / tau);
}

} // namespace

void CEngineModel::Enter(uint8_t state) {
    m_v.engine_state = state;
    m_v.state_ms = 0;
}

bool CEngineModel::Command(ECommand command) {
    const uint8_t s = m_v.engine_state;
    switch (command) {
    case CommandRun:
        if (s != kStop)
            return false;
        Enter(kPreStart);
        return true;
    case CommandStop:
        if (s == kStop)
            return false;
        // Only the state drops at once; speed and temperature decay over the following steps.
        Enter(kStop);
        return true;
    case CommandStopCool:
        if (s == kStop || s == kCooling)
            return false;
        Enter(kCooling);
        return true;
    default:
        return false;
    }
}

void CEngineModel::SetDemand(bool rpmMode, uint32_t value) {
    m_rpmMode = rpmMode;
    m_demand = value;
}

bool CEngineModel::StartTest(uint8_t state, uint32_t testValue) {
    if (m_v.engine_state != kStop && (m_v.engine_state < kTestGlowPlug || m_v.engine_state > 19))
        return false;
    m_testValue = testValue;
    Enter(state);
    return true;
}

double CEngineModel::TargetRpm(const SEngineLimits& l) const {
    // The upper bound is raised to idle when max_rpm is lower, because std::clamp needs ordered
    // bounds.
    const double idle = l.idle_rpm, top = std::max<double>(l.max_rpm, l.idle_rpm);
    if (m_rpmMode)
        return std::clamp<double>(m_demand, idle, top);
    // Demand 500 is half throttle: with idle 35000 and top 120000 the target is 77500 rpm.
    const double frac = std::clamp<double>(m_demand, 0, 1000) / 1000.0;
    return idle + (top - idle) * frac;
}

void CEngineModel::Step(uint32_t ms, const SEngineLimits& l) {
    while (ms > 0) {
        // A call for 25 ms runs as 10, 10 and 5, so a phase change is noticed within one slice.
        const uint32_t dt = std::min(ms, kSubStepMs);
        ms -= dt;
        m_v.state_ms += dt;
        // At least 1, because speeds are divided by it below.
        const double top = std::max<double>(l.max_rpm, 1);
        double rpmTarget = 0, egtTarget = kAmbient, pumpTarget = 0;
        double starter = 0;
        bool glow = false;
        m_v.starter_state = 0;
        const uint8_t state = m_v.engine_state; // the dynamics below follow the state the step began in

        switch (m_v.engine_state) {
        case kPreStart:
            glow = true;
            if (m_v.state_ms >= kPreStartMs)
                Enter(kIgnition);
            break;
        case kIgnition:
            glow = true;
            starter = l.ignition_rpm;
            m_v.starter_state = 1;
            rpmTarget = l.ignition_rpm;
            // Flame once the fuel lights halfway through the phase.
            egtTarget = m_v.state_ms > kIgnitionMs / 2 ? 250 : kAmbient;
            pumpTarget = m_v.state_ms > kIgnitionMs / 2 ? 300 : 0;
            if (m_v.state_ms >= kIgnitionMs)
                Enter(kPreheat);
            break;
        case kPreheat:
            starter = l.preheat_rpm;
            m_v.starter_state = 2;
            rpmTarget = l.preheat_rpm;
            egtTarget = 450;
            pumpTarget = 500;
            if (m_v.state_ms >= kPreheatMs)
                Enter(kFuelRamp);
            break;
        case kFuelRamp: {
            // The ramp sets the speed directly: 10 ms adds 150 rpm, so 20000 to 35000 takes about
            // one second. Preheat only approaches its set point, and the max closes the gap that
            // is left.
            const double next = std::max<double>(m_v.engine_rpm, l.preheat_rpm) + kFuelRampRpmPerMs * dt;
            // Capped at idle, so the ramp ends exactly on the speed that the test for kRunning
            // looks for.
            m_v.engine_rpm = std::min<double>(next, l.idle_rpm);
            // The starter assists up to fuel_ramp_rpm; beyond it, its reported speed and its share
            // of the current fall to zero.
            if (m_v.engine_rpm < l.fuel_ramp_rpm) {
                starter = m_v.engine_rpm;
                m_v.starter_state = 2;
            }
            egtTarget = 620;
            // Voltage grows with the square of speed: at half of top it is 600 + 2400 = 3000 mV.
            pumpTarget = 600 + kMaxPumpMv * std::pow(m_v.engine_rpm / top, 2);
            if (m_v.engine_rpm >= l.idle_rpm)
                Enter(kRunning);
            break;
        }
        case kRunning: {
            rpmTarget = TargetRpm(l);
            const double load =
                std::clamp((m_v.engine_rpm - l.idle_rpm) / std::max(1.0, top - l.idle_rpm), 0.0, 1.0);
            // Load is 0 at idle and 1 at top, so the exhaust target runs from 480 to 700.
            egtTarget = 480 + 220 * load;
            pumpTarget = 600 + kMaxPumpMv * std::pow(m_v.engine_rpm / top, 2);
            break;
        }
        case kCooling:
            starter = l.cooling_rpm;
            m_v.starter_state = 2;
            rpmTarget = l.cooling_rpm;
            // Cooling lasts at least 500 ms even when the engine is cold, and ends by
            // kCoolingMaxMs even when it is still hot.
            if (m_v.state_ms >= 500 &&
                (m_v.temperature < kCooledTemperature || m_v.state_ms >= kCoolingMaxMs))
                Enter(kStop);
            break;
        case kStop:
            break;
        // A code without an effect of its own just waits out kTestMs and returns to stop.
        default: // output test states
            if (m_v.engine_state == kTestPump)
                pumpTarget = m_testValue ? m_testValue : 2000;
            if (m_v.engine_state == kTestStarter) {
                starter = 3000;
                m_v.starter_state = 2;
            }
            glow = m_v.engine_state == kTestGlowPlug;
            if (m_v.state_ms >= kTestMs)
                Enter(kStop);
            break;
        }

        // The ramp has already set its speed. Otherwise the speed lags: 800 ms when running, 400
        // ms when the starter turns the engine, 1500 ms when coasting.
        if (state != kFuelRamp) {
            if (state == kRunning)
                m_v.engine_rpm = Follow(m_v.engine_rpm, rpmTarget, dt, kSpoolTauMs);
            else if (starter > 0)
                m_v.engine_rpm = Follow(m_v.engine_rpm, std::max(rpmTarget, starter), dt, 400.0);
            else
                m_v.engine_rpm = Follow(m_v.engine_rpm, rpmTarget, dt, kCoastTauMs);
        }
        // Decay alone would never reach zero. The limit also holds on the way up, so from rest one
        // slice must add 50 rpm; 10 ms towards 3000 adds about 74.
        if (m_v.engine_rpm < 50)
            m_v.engine_rpm = 0;
        // Cooling blows air through the engine: the exhaust cools much faster than at rest.
        const double egtTau =
            m_v.engine_state == kCooling ? 400.0 : (m_v.engine_state == kStop ? 4000.0 : kEgtTauMs);
        m_v.temperature = Follow(m_v.temperature, egtTarget, dt, egtTau);
        // Without a target the pump stops at once instead of fading out.
        m_v.pump_vol = pumpTarget > 0 ? Follow(m_v.pump_vol, pumpTarget, dt, 200.0) : 0;
        m_v.starter_rpm = starter > 0 ? m_v.engine_rpm : 0;

        const double frac = m_v.engine_rpm / top;
        // Uses the state after any transition, so thrust and pressures already appear in the slice
        // that enters the ramp.
        const bool burning = m_v.engine_state == kFuelRamp || m_v.engine_state == kRunning;
        m_v.thrust = burning ? kMaxThrustKg * frac * frac : 0;
        m_v.pump_rpm = m_v.pump_vol * 0.9;
        m_v.pump_st = m_v.pump_vol > 0 ? 2 : 0;
        m_v.ignition_pump_rpm = (m_v.engine_state == kIgnition || m_v.engine_state == kPreheat) ? 3000 : 0;
        // With starter and glow plug on and the pump still off, this gives 0.3 + 6 + 3 = 9.3 A.
        m_v.current = 0.3 + m_v.pump_vol / 1000.0 * 0.8 + (starter > 0 ? 6.0 : 0) + (glow ? 3.0 : 0);
        m_v.fuel_temp = kAmbient + 8 * frac;
        m_v.fuel_press = burning ? 0.1 + 0.6 * frac * frac : 0;
        m_v.combustion_press = burning ? 1.8 * frac * frac : 0;
        // Demand comes in tenths of a percent, so 755 reports 75; rpm mode reports 0.
        m_v.throttle =
            m_v.engine_state == kRunning && !m_rpmMode ? std::min<uint32_t>(m_demand, 1000) / 10 : 0;
    }
}
