/*
 * Turns a status record into the text ids and lines that describe it, keeping nothing between
 * calls. State and error take two steps: one method tests the flags in a fixed priority and
 * returns an index, then another maps that index to a text id. The unit methods for starter and
 * pumps go straight from a status field to a text id. A code without a text gives -1, so callers
 * must test for it before looking a text up.
 */
#include "ecu/ECUStateText.h"

#include <cstdio>

#include "ecu/ECUStatus.h"
#include "ecu/LangText.h"

namespace {

// State-line table: index -> text id.
constexpr int kStateLineText[CECUStateText::kStateLineCount] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                                12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24};
// Bare state code -> text id, as records show it.
constexpr int kStateNameText[CECUStateText::kStateNameCount] = {1,  2,  4,  5,  6,  12, 13, 14, 15,
                                                                16, 17, 18, 19, 20, 21, 22, 24, 0};
// Error index n has text 25 + n, so overload, index 17, is text 42; the index order must follow
// the text order.
constexpr int kErrorTextBase = 25;

// State-line indices named by the rules.
constexpr int kLineStop = 0;
constexpr int kLineIgnitionStickDown = 2;
constexpr int kLineLearnStickUp = 6;
constexpr int kLineLearnStickDown = 7;
constexpr int kLineLearnIdle = 8;
constexpr int kLineRunStickDown = 9;
constexpr int kLineLockControl = 20;

// Error indices.
constexpr int kErrNone = 0;
constexpr int kErrLowBattery = 2;
constexpr int kErrGlowPlug = 3;
constexpr int kErrPump = 4;
constexpr int kErrStarter = 5;
constexpr int kErrEgtLow = 9;
constexpr int kErrEgtSensor = 10;
constexpr int kErrFuelValve = 12;
constexpr int kErrOverload = 17;
constexpr int kErrEngineOffline = 18;
constexpr int kErrPumpLimit = 19;
constexpr int kErrHighBattery = 20;

constexpr int kStateStop = 0;
constexpr int kStateIgnition = 2;
constexpr int kStateRunning = 5;

// Engine state code -> state-line index for the plain states; 0 for the rest.
int LineOfState(int state) {
    // Codes and line indices drift apart because the stick and learning lines sit between the
    // plain ones: code 5 gives index 11 and so text 12, code 16 gives index 21 and text 24.
    switch (state) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return 11;
    case 6:
        return 12;
    case 7:
        return 13;
    case 8:
        return 14;
    case 9:
        return 15;
    case 10:
        return 16;
    case 11:
        return 17;
    case 12:
        return 18;
    case 15:
        return 19;
    case 16:
        return 21;
    default:
        return kLineStop;
    }
}

constexpr int kTextUnsupported = 90;
constexpr int kTextOffline = 91;
constexpr int kTextFault = 92;
constexpr int kTextDcMotor = 100;
constexpr int kTextBldcMotor = 101;
constexpr int kTextMotorFault = 102;
constexpr int kTextMotorUnsupported = 103;
constexpr int kTextUnitStop = 104; // 104..107: stop, start, run, brake

} // namespace

// The first match wins. The lock overrides every state, while the stick and learning flags count
// only in their own state, so a leftover flag cannot mask another one.
int CECUStateText::GetStateTextIndex(const SECUStatus& s) {
    const int state = s.engine_state;
    if (s.throttle_lock)
        return kLineLockControl;
    if (s.ignition_stick_down && state == kStateIgnition)
        return kLineIgnitionStickDown;
    if (s.run_stick_down && state == kStateRunning)
        return kLineRunStickDown;
    if (s.learn_idle && state == kStateRunning)
        return kLineLearnIdle;
    if (s.learn_rc_run && state == kStateRunning)
        return s.learn_stick_up ? kLineLearnStickUp : kLineLearnStickDown;
    return LineOfState(state);
}

// Several conditions at once still yield one index, the first that matches. The checks ahead of
// the stop test apply in any state, except pump_limit, which needs a running engine there.
int CECUStateText::GetErrorIndex(const SECUStatus& s) {
    const int state = s.engine_state;
    if (s.overload)
        return kErrOverload;
    if (s.high_voltage)
        return kErrHighBattery;
    if (s.low_voltage)
        return kErrLowBattery;
    // The online flag counts only when the unit is present, so an absent unit raises no error; the
    // starter check below works the same way.
    if (s.tcu_present && !s.tcu_online)
        return kErrEngineOffline;
    if (s.starter_present && !s.starter_ok)
        return kErrStarter;
    if (s.pump_limit && state == kStateRunning)
        return kErrPumpLimit;
    // A controller error code is shown only while the engine is stopped.
    if (state != kStateStop || (!s.error_code && !s.pump_limit))
        return kErrNone;
    // A code of kErrorCount or more reads as no error, which keeps the result a valid index for
    // ErrorTextId.
    if (s.error_code)
        return s.error_code < kErrorCount ? int(s.error_code) : kErrNone;
    if (s.starter_fault)
        return kErrStarter;
    if (s.glowplug_fault)
        return kErrGlowPlug;
    if (s.egt_sensor_fault)
        return kErrEgtSensor;
    if (s.valve_fault)
        return kErrFuelValve;
    if (s.egt_low_fault)
        return kErrEgtLow;
    if (s.pump_fault)
        return kErrPump;
    return s.pump_limit ? kErrPumpLimit : kErrNone;
}

int CECUStateText::StateLineTextId(int index) {
    return index >= 0 && index < kStateLineCount ? kStateLineText[index] : -1;
}

int CECUStateText::ErrorTextId(int index) {
    return index >= 0 && index < kErrorCount ? kErrorTextBase + index : -1;
}

// Takes the engine's own state code, not a line index: code 5 is text 12 here, while line index 5
// is text 6.
int CECUStateText::StateNameTextId(int stateCode) {
    return stateCode >= 0 && stateCode < kStateNameCount ? kStateNameText[stateCode] : -1;
}

std::string CECUStateText::TcuVersionLine(const SECUStatus& s) {
    if (!s.tcu_present)
        return CLangText::GetText(kTextUnsupported);
    if (!s.tcu_online)
        return CLangText::GetText(kTextOffline);
    char line[32];
    std::snprintf(line, sizeof line, "TCU:%d.%d.%d", s.tcu_version[0], s.tcu_version[1], s.tcu_version[2]);
    return line;
}

int CECUStateText::StarterTextId(const SECUStatus& s) {
    if (!s.starter_present)
        return kTextUnsupported;
    if (!s.starter_ok)
        return kTextFault;
    // The four states follow the order of the texts, so state 2 gives 106, the run text.
    return s.starter_state <= 3 ? kTextUnitStop + s.starter_state : -1;
}

bool CECUStateText::StarterValuesShown(const SECUStatus& s) {
    return s.starter_present && s.starter_ok;
}

int CECUStateText::EcuPumpTextId(const SECUStatus& s) {
    // This numbering differs from the TCU pump's: type 1 is the BLDC motor here but the DC motor
    // there, so the two switches cannot be shared.
    switch (s.ecu_pump_type) {
    case 0:
    case 3:
        return kTextDcMotor;
    case 1:
        return kTextBldcMotor;
    case 2:
        return kTextMotorFault;
    default:
        return -1;
    }
}

int CECUStateText::TcuPumpTextId(const SECUStatus& s) {
    switch (s.tcu_pump_type) {
    case 0:
        return kTextMotorUnsupported;
    case 1:
        return kTextDcMotor;
    case 2:
        return kTextBldcMotor;
    case 3:
        return kTextMotorFault;
    default:
        return -1;
    }
}

bool CECUStateText::HasBrushlessPump(const SECUStatus& s) {
    return s.ecu_pump_type != 0 || s.tcu_pump_type > 1;
}

int CECUStateText::PumpStateTextId(const SECUStatus& s) {
    return s.pump_st <= 3 ? kTextUnitStop + s.pump_st : -1;
}

int CECUStateText::IgnitionPumpTextId(const SECUStatus& s) {
    switch (s.ignition_pump_state) {
    case 0:
        return kTextUnsupported;
    case 1:
        return kTextOffline;
    case 2:
    case 3:
    case 4:
    case 5:
        // Values 0 and 1 are taken by unsupported and offline, so the states start at 2: value 4
        // gives 104 + 2 = 106, run.
        return kTextUnitStop + (s.ignition_pump_state - 2);
    default:
        return -1;
    }
}

bool CECUStateText::IgnitionPumpValuesShown(const SECUStatus& s) {
    return s.ignition_pump_state >= 2;
}
