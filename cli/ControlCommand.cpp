#include "cli/ControlCommand.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/CliNumbers.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "runtime/DelayMs.h"

namespace {
constexpr int kThrottleMax = 1000; // tenths of a percent
constexpr double kRpmMax = 655350; // the control value carries rpm / 10 in 16 bits
constexpr double kThrottlePercentMax = 100;
constexpr auto kNeutralFramesWait = std::chrono::seconds(10);
// Status passes a stop or cool command is held before the release: the pass running when the
// command changed may have sent its frame already, the ones after it carry the new command.
constexpr int kStopPasses = 3;
constexpr int kMaxRpmParameter = 55;

// Holds the command for a few whole status passes (each sends one frame); false when the
// passes stop coming (controller gone).
bool HoldCommand(CCliSession& s, uint8_t command) {
    CDeviceECU& ecu = s.Ecu();
    ecu.SetControlCommand(command);
    uint64_t after = s.Events().Serial();
    const std::atomic<bool> never{false};
    for (int i = 0; i < kStopPasses; ++i) {
        CCliEvents::SEvent e;
        // Every pass sends its frame, whole or not.
        if (!s.Events().WaitFor(CDeviceECU::kEventPassDone, -1, after, s.Timeout(), never, &e))
            return false;
        after = e.serial;
    }
    return ecu.GetControl().control_failed == 0;
}
} // namespace

bool CControlCommand::CheckSetPoint(const std::string& mode, const std::string& text, double& setPoint,
                                    std::string& message) {
    const bool throttle = mode == "throttle";
    const double max = throttle ? kThrottlePercentMax : kRpmMax;
    if (!CCliNumbers::Real(text, setPoint) || setPoint < 0 || setPoint > max) {
        message = throttle ? "throttle must be a number from 0 to 100 (percent)"
                           : "rpm must be a number from 0 to " + std::to_string(static_cast<long>(kRpmMax));
        return false;
    }
    return true;
}

bool CControlCommand::ControlValue(const std::string& mode, double setPoint, uint16_t& value) {
    if (!std::isfinite(setPoint) || setPoint < 0)
        return false;
    if (mode == "throttle") {
        // Rounded to the dialog's one decimal, so 52.3 gives 523 despite binary fractions.
        const long tenths = std::lround(setPoint * 10);
        if (tenths > kThrottleMax)
            return false;
        value = static_cast<uint16_t>(tenths);
        return true;
    }
    if (mode == "rpm") {
        if (setPoint > kRpmMax)
            return false;
        value = static_cast<uint16_t>(static_cast<long>(setPoint) / 10);
        return true;
    }
    return false;
}

uint8_t CControlCommand::CommandCode(const std::string& command) {
    if (command == "run")
        return 3;
    if (command == "cool")
        return 2;
    if (command == "stop")
        return 1;
    return 0;
}

int CControlCommand::Run(CCliSession& s, CCliOutput& out, const SRequest& r) {
    uint16_t value = 0;
    const uint8_t command = CommandCode(r.command);
    if (!ControlValue(r.mode, r.setPoint, value) || command == 0) {
        std::fprintf(stderr, "jetvane-cli: control: bad mode, set-point or command\n");
        return kExitUsage;
    }
    if (!s.WaitParameters())
        return kExitFailure;
    CDeviceECU& ecu = s.Ecu();
    if (!ecu.GetParams().control_available) {
        std::fprintf(stderr, "jetvane-cli: control: this controller does not allow engine start control\n");
        return kExitFailure;
    }
    const double maxRpm = ecu.GetParams().value[kMaxRpmParameter];
    if (r.mode == "rpm" && maxRpm > 0 && r.setPoint > maxRpm) {
        std::fprintf(stderr, "jetvane-cli: control: rpm must be 0 to %ld (the controller's maximum rpm)\n",
                     static_cast<long>(maxRpm));
        return kExitUsage;
    }
    const int rpmMode = r.mode == "rpm" ? 1 : 0;
    ecu.EnableControl(rpmMode);
    ecu.SetControlValue(value);
    ecu.SetControlCommand(command);
    std::fprintf(stderr, "jetvane-cli: control taken (%s %g, %s)%s\n", r.mode.c_str(), r.setPoint, r.command.c_str(),
                 r.seconds < 0 ? "; Ctrl-C stops the engine and releases control" : "");

    const auto start = std::chrono::steady_clock::now();
    bool lost = false;
    while (!g_cliInterrupted) {
        if (r.seconds >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(r.seconds))
            break;
        if (!ecu.IsReady()) {
            lost = true;
            break;
        }
        DelayMs(20);
    }

    // What goes out before the release: on an interrupt a stop (a cool already is one), at the
    // end of the time what --then asks.
    const bool interrupted = g_cliInterrupted;
    uint8_t last = 0;
    if (interrupted)
        last = command == CommandCode("cool") ? command : CommandCode("stop");
    else if (r.then != "release")
        last = CommandCode(r.then);
    bool lastSent = true;
    if (!lost && last != 0) {
        lastSent = HoldCommand(s, last);
        if (!lastSent)
            lost = !ecu.IsReady();
    }

    // Release as the dialog does on close: ten neutral frames follow.
    ecu.DisableControl();
    const auto released = std::chrono::steady_clock::now();
    bool neutralSent = false;
    while (std::chrono::steady_clock::now() - released < kNeutralFramesWait) {
        const SECUControl c = ecu.GetControl();
        if (c.control_repeat == 0) {
            neutralSent = c.control_failed == 0;
            break;
        }
        if (!ecu.IsReady())
            break;
        DelayMs(10);
    }
    nlohmann::ordered_json o;
    o["mode"] = r.mode;
    o["control_value"] = value;
    o["command"] = r.command;
    o["interrupted"] = interrupted;
    o["then"] = interrupted ? (last == CommandCode("cool") ? "cool" : "stop") : r.then;
    o["then_sent"] = last != 0 && lastSent;
    o["released"] = true;
    o["neutral_frames_sent"] = neutralSent;
    o["device_lost"] = lost;
    out.Emit(o);
    if (lost || !neutralSent || !lastSent) {
        std::fprintf(stderr, "jetvane-cli: control: %s\n",
                     lost          ? "the controller went away while under control"
                     : !lastSent ? "the controller did not confirm every stop frame"
                                 : "the controller did not confirm all ten neutral frames");
        return kExitFailure;
    }
    return kExitOk;
}
