#include "cli/UpgradeCommand.h"
#include "cli/UpgradeSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/ProgressReporter.h"
#include "ecu/DeviceECU.h"
#include "ecu/FlightLogFile.h"
#include "runtime/DelayMs.h"

namespace {
// One upgrade of a large image over a slow link takes minutes; a run with no event for this
// long has stopped.
constexpr auto kSilenceLimit = std::chrono::seconds(60);

// Hands the image to the bus once a device is present again (after a previous run the device
// leaves its loader and is identified anew).
bool Request(CCliSession& s, const std::vector<uint8_t>& image) {
    // The request is tried again until the bus accepts it or the wait gives up. The cast to int
    // fits for images from ReadImage, which are at most 65536 * 32 = 2097152 bytes.
    return s.WaitUntil([&] { return s.Bus().RequestUpgrade(image.data(), static_cast<int>(image.size())); });
}

// After a written image the device leaves its loader and is identified again: true once it
// answers as an application, false when it stays in its loader (or away) for the time-out.
bool BackAsApplication(CCliSession& s) {
    // Presence alone is not enough, since a device sitting in its loader can be present too.
    return s.WaitUntil([&] { return s.Bus().IsDevicePresent() && !s.Bus().LoaderMode(); });
}

// What one run came to: its result, the progress it reached and whether the link went away
// on the way (a drop that came back before the end still explains the failure).
struct SFollowed {
    bool ok = false;
    bool interrupted = false;
    bool silent = false;
    bool started = false; // the run's start event came
    bool linkLost = false;
    int percent = 0;
};

// One run: events 3, 5..., 4.
SFollowed Follow(CCliSession& s, uint64_t after) {
    CProgressReporter progress("upgrade");
    SFollowed f;
    auto lastEvent = std::chrono::steady_clock::now();
    uint64_t seen = after;
    bool started = false;
    while (!g_cliInterrupted) {
        for (const auto& e : s.Events().Since(seen)) {
            seen = e.serial;
            // Only the upgrade's own events count as its progress: the status loop raises its
            // events all the while, and would keep a run that never started from ever ending.
            const bool upgradeEvent = e.code == BusEvent::kUpgradeStart || e.code == BusEvent::kUpgradeProgress ||
                                      e.code == BusEvent::kUpgradeEnd;
            if (upgradeEvent)
                lastEvent = std::chrono::steady_clock::now();
            if (e.code == BusEvent::kUpgradeStart) {
                started = f.started = true;
                progress.Update(0);
            } else if (e.code == BusEvent::kUpgradeProgress && started) {
                f.percent = std::clamp(e.value, 0, 100);
                progress.Update(e.value); // clamped to 100 for display
            } else if ((e.code == BusEvent::kLink || e.code == BusEvent::kDevice) && e.value == 0 &&
                       started) {
                f.linkLost = true;
            } else if (e.code == BusEvent::kUpgradeEnd && started) {
                if (e.value == 1)
                    progress.Update(100);
                progress.Finish();
                f.ok = e.value == 1;
                return f;
            }
        }
        // A run that has not started within the time-out will not start: the bus took the
        // request but the device went away before its loader was reached.
        const auto quiet = std::chrono::steady_clock::now() - lastEvent;
        if (quiet > kSilenceLimit || (!started && quiet > s.Timeout())) {
            f.silent = true;
            return f;
        }
        DelayMs(20);
    }
    f.interrupted = true;
    return f;
}

// The cause of a failed run in the user's words.
std::string Cause(CCliSession& s, const SFollowed& f) {
    const std::string at = " at " + std::to_string(f.percent) + " %";
    if (f.interrupted)
        return "interrupted" + at;
    if (f.silent && !f.started)
        return "the upgrade did not start (the device went away before its boot loader was reached)";
    if (f.silent)
        return "the upgrade stopped answering" + at;
    const CDeviceUpgrade::EFailure why = s.Bus().UpgradeFailure();
    if (f.linkLost || why == CDeviceUpgrade::kFailLinkLost)
        return "the link was lost" + at;
    switch (why) {
    case CDeviceUpgrade::kFailNotUpgradeable:
        return "this device cannot be upgraded (device class " + std::to_string(s.Bus().DeviceClass()) + ")";
    case CDeviceUpgrade::kFailNoLoader:
        return "the device did not switch to its boot loader";
    case CDeviceUpgrade::kFailCapabilities:
        return "the boot loader's capabilities could not be read or are not supported";
    case CDeviceUpgrade::kFailEraseCode:
        return "the boot loader refused the erase code (see --erase-code)";
    case CDeviceUpgrade::kFailErase:
        return "the boot loader's erase did not finish";
    default:
        return "the boot loader did not take the image" + at;
    }
}

// After a failure: where the device was left and how to finish. The device may still be on
// its way back after a drop; a short wait tells a returning loader from one that is gone.
std::string Aftermath(CCliSession& s, bool enteredLoader) {
    constexpr auto kBackWithin = std::chrono::seconds(3);
    const auto deadline =
        std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(s.Timeout(), kBackWithin);
    while (!g_cliInterrupted && !s.Bus().IsDevicePresent() && std::chrono::steady_clock::now() < deadline)
        DelayMs(20);
    const bool present = s.Bus().IsDevicePresent();
    if (present && s.Bus().LoaderMode())
        return "the device stays in its boot loader, waiting for an image; run the same upgrade again to "
               "finish it";
    if (!present && enteredLoader)
        return "the device was left in its boot loader; once it answers again, run the same upgrade again to "
               "finish it";
    return std::string();
}

// A status pass of this connection: the engine's state. False when none arrives.
bool EngineState(CCliSession& s, int& state) {
    if (!s.WaitParameters())
        return false;
    CCliEvents::SEvent published;
    if (!s.Events().WaitFor(CDeviceECU::kEventStatus, -1, s.Events().Serial(), s.Timeout(), g_cliInterrupted,
                            &published) ||
        !s.Events().WaitFor(CDeviceECU::kEventPassEnd, -1, published.serial, s.Timeout(), g_cliInterrupted))
        return false;
    state = s.LastPass().status.engine_state;
    return true;
}
} // namespace

bool CUpgradeCommand::ReadImage(const std::string& path, std::vector<uint8_t>& image, std::string& error,
                                bool force) {
    const CFirmwareImage::SCheck c =
        CFirmwareImage::Read(path, image, force, &CFlightLogFile::VersionOfFirstLine);
    if (c.Ok())
        return true;
    error = CFirmwareImage::Reason(path, c);
    if (CFirmwareImage::Overridable(c.problem))
        error += " (--force writes it anyway)";
    return false;
}

bool CUpgradeCommand::Confirm(CCliSession& s, const SRequest& r) {
    return r.yes || CCliConfirm::Ask(s, "write " + r.imagePath + " (" + std::to_string(r.image.size()) + " bytes) to",
                                     "Its firmware is replaced.");
}

// Splits at the first comma, so in "45,BA,01" the second part is "BA,01" and fails for its length.
// The first byte may already be stored when the second is refused, so code is meaningful only on
// true.
bool CUpgradeCommand::ParseEraseCode(const std::string& text, uint8_t code[2]) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        std::string p = parts[i];
        // The prefix is removed by hand because from_chars does not accept 0x in base 16. A bare
        // "0x" becomes empty and is refused below.
        if (p.rfind("0x", 0) == 0 || p.rfind("0X", 0) == 0)
            p = p.substr(2);
        unsigned v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v, 16);
        if (p.empty() || p.size() > 2 || ec != std::errc() || end != p.data() + p.size())
            return false;
        // At most two hex digits get this far, so the value is no more than 0xFF and the cast
        // loses nothing.
        code[i] = static_cast<uint8_t>(v);
    }
    return true;
}

int CUpgradeCommand::Run(CCliSession& s, CCliOutput& out, const SRequest& r) {
    const std::vector<uint8_t>& image = r.image;
    std::string error;
    if (!r.eraseCode.empty()) {
        uint8_t code[2];
        if (!ParseEraseCode(r.eraseCode, code)) {
            std::fprintf(stderr, "jetvane-cli: upgrade: --erase-code takes two hex bytes, e.g. 45,BA\n");
            return kExitUsage;
        }
        s.Bus().SetEraseCode(code[0], code[1]);
    }
    if (!s.Bus().LoaderMode() && !r.force) {
        // The loader stops the engine wherever it is: never in a start or a run.
        int state = 0;
        if (!EngineState(s, state)) {
            std::fprintf(stderr,
                         "jetvane-cli: upgrade: the engine's state could not be read; nothing was written "
                         "(--force writes anyway)\n");
            return kExitFailure;
        }
        if (state >= kFirstRunningState) {
            std::fprintf(
                stderr,
                "jetvane-cli: upgrade: the engine is starting or running (state %d): stop the engine "
                "first (--force writes anyway)\n",
                state);
            return kExitUsage;
        }
    }
    if (!Confirm(s, r)) {
        std::fprintf(stderr, "jetvane-cli: upgrade: not confirmed; the device is left as it is\n");
        return kExitFailure;
    }
    CUpgradeSettings::SKept kept;
    if (!CUpgradeSettings::Before(s, r.noSnapshot, kept))
        return kExitFailure;
    int successes = 0;
    for (;;) {
        const std::string before = CCliConfirm::VersionText(s.Bus());
        const bool inLoaderBefore = s.Bus().LoaderMode();
        const uint64_t after = s.Events().Serial();
        std::string aftermath;
        SFollowed f;
        if (!Request(s, image)) {
            error = "the bus did not take the upgrade request (no device?)";
        } else if (f = Follow(s, after), !f.ok) {
            error = Cause(s, f);
            const CDeviceUpgrade::EFailure why = s.Bus().UpgradeFailure();
            const bool entered = inLoaderBefore || (why != CDeviceUpgrade::kFailNotUpgradeable &&
                                                    why != CDeviceUpgrade::kFailNoLoader);
            aftermath = Aftermath(s, entered);
        } else if (!BackAsApplication(s)) {
            error = g_cliInterrupted ? "interrupted"
                                     : "the image was written but the device stayed in its loader (version " +
                                           CCliConfirm::VersionText(s.Bus()) + ")";
        } else {
            ++successes;
            out.Emit({{"ok", true}, {"run", successes}, {"bytes", image.size()}, {"version_before", before},
                      {"version", CCliConfirm::VersionText(s.Bus())}});
            if (r.repeat && !g_cliInterrupted)
                continue;
            return CUpgradeSettings::After(s, out, kept, r.restoreSettings);
        }
        nlohmann::ordered_json o{{"ok", false}, {"successes", successes}, {"error", error}};
        o["loader_mode"] = s.Bus().IsDevicePresent() && s.Bus().LoaderMode();
        if (!aftermath.empty())
            o["next"] = aftermath;
        out.Emit(o);
        std::fprintf(stderr, "jetvane-cli: upgrade failed: %s\n", error.c_str());
        if (!aftermath.empty())
            std::fprintf(stderr, "jetvane-cli: %s\n", aftermath.c_str());
        if (r.repeat)
            std::fprintf(stderr, "jetvane-cli: %d successful upgrade(s) before the failure\n", successes);
        return kExitFailure;
    }
}
