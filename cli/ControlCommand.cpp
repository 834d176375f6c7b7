#include "cli/ControlCommand.h"

#include <algorithm>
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

constexpr auto kLossCheck = std::chrono::milliseconds(100);

// Holds the command for a few whole status passes (each sends one frame); false when the
// passes stop coming (controller gone) or a frame went unconfirmed.
bool HoldCommand(CCliSession& s, uint8_t command) {
    CDeviceECU& ecu = s.Ecu();
    ecu.SetControlCommand(command);
    uint64_t after = s.Events().Serial();
    const std::atomic<bool> never{false};
    for (int i = 0; i < kStopPasses; ++i) {
        CCliEvents::SEvent e;
        // Every pass sends its frame, whole or not.
        const auto deadline = std::chrono::steady_clock::now() + s.Timeout();
        while (!s.Events().WaitFor(CDeviceECU::kEventPassDone, -1, after, kLossCheck, never, &e))
            if (!ecu.IsReady() || std::chrono::steady_clock::now() >= deadline)
                return false;
        after = e.serial;
    }
    return ecu.GetControl().control_failed == 0;
}

// What the release came to, in frames the controller confirmed.
struct SReleaseOutcome {
    bool lost = false;     // the controller went away while under control
    bool returned = false; // ... and came back within the time-out, and the release went out
    int stopConfirmed = 0; // stop frames sent on its return
    int neutralConfirmed = 0;
};

// The ordinary release while the controller answers: the ten neutral frames of the status
// passes. A loss on the way leaves the release owed (lost is set).
void ReleaseHere(CCliSession& s, uint64_t owedBefore, SReleaseOutcome& o) {
    CDeviceECU& ecu = s.Ecu();
    ecu.DisableControl();
    const auto released = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - released < kNeutralFramesWait) {
        // Control first: a loss resets it only after owing the release, so a reset control is
        // always seen together with the owed release. A loss right after the last frame owes
        // nothing: the frames went out.
        const SECUControl c = ecu.GetControl();
        if (ecu.GetRelease().owedSerial != owedBefore) {
            o.lost = true;
            return;
        }
        if (c.control_repeat == 0) {
            o.neutralConfirmed =
                CDeviceECU::kNeutralFrames - std::min(c.control_failed, CDeviceECU::kNeutralFrames);
            return;
        }
        DelayMs(10);
    }
}

// After a loss: waits within the time-out for the controller to come back and take its owed
// release (the ECU client sends it before any other traffic).
void ReleaseOnReturn(CCliSession& s, uint64_t owedBefore, SReleaseOutcome& o) {
    CDeviceECU& ecu = s.Ecu();
    const bool settled = s.WaitUntil([&] {
        const SECURelease r = ecu.GetRelease();
        return r.owedSerial != owedBefore && r.settledSerial == r.owedSerial;
    });
    if (!settled)
        return;
    const SECURelease r = ecu.GetRelease();
    o.returned = true;
    o.stopConfirmed = r.stopConfirmed;
    o.neutralConfirmed = r.neutralConfirmed;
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

    const uint64_t owedBefore = ecu.GetRelease().owedSerial;
    const auto start = std::chrono::steady_clock::now();
    SReleaseOutcome o;
    while (!g_cliInterrupted) {
        if (r.seconds >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(r.seconds))
            break;
        if (!ecu.IsReady()) {
            o.lost = true;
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
    bool lastSent = last == 0;
    if (!o.lost && last != 0) {
        lastSent = HoldCommand(s, last);
        if (!lastSent)
            o.lost = !ecu.IsReady();
    }
    // Release as the dialog does on close: ten neutral frames follow. A controller that went
    // away gets its stop and neutral frames when it comes back.
    if (!o.lost)
        ReleaseHere(s, owedBefore, o);
    if (o.lost) {
        lastSent = false;
        ReleaseOnReturn(s, owedBefore, o);
    }
    const bool released = o.neutralConfirmed == CDeviceECU::kNeutralFrames;

    nlohmann::ordered_json j;
    j["mode"] = r.mode;
    j["control_value"] = value;
    j["command"] = r.command;
    j["interrupted"] = interrupted;
    j["then"] = interrupted ? (last == CommandCode("cool") ? "cool" : "stop") : r.then;
    j["then_sent"] = last != 0 && lastSent;
    j["released"] = released;
    j["neutral_frames_sent"] = released;
    j["neutral_frames_confirmed"] = o.neutralConfirmed;
    j["device_lost"] = o.lost;
    if (o.lost) {
        j["device_returned"] = o.returned;
        j["stop_frames_confirmed"] = o.stopConfirmed;
    }
    out.Emit(j);
    if (o.lost && !o.returned) {
        std::fprintf(
            stderr,
            "jetvane-cli: control: the controller went away while under control and did not come back "
            "within %g s: control is not released on the controller\n",
            static_cast<double>(s.Timeout().count()) / 1000);
        return kExitFailure;
    }
    if (o.lost) {
        std::fprintf(
            stderr,
            "jetvane-cli: control: the controller went away while under control; on its return %d of %d "
            "stop and %d of %d neutral frames were confirmed%s\n",
            o.stopConfirmed, CDeviceECU::kReleaseStopFrames, o.neutralConfirmed, CDeviceECU::kNeutralFrames,
            released ? " (the engine was stopped and control released)" : "");
        return kExitFailure;
    }
    if (!released || !lastSent) {
        std::fprintf(stderr, "jetvane-cli: control: %s\n",
                     !lastSent ? "the controller did not confirm every stop frame"
                               : "the controller did not confirm all ten neutral frames");
        return kExitFailure;
    }
    return kExitOk;
}
