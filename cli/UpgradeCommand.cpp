#include "cli/UpgradeCommand.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "bus/MDevice.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/ProgressReporter.h"
#include "runtime/DelayMs.h"

namespace {
// One upgrade of a large image over a slow link takes minutes; a run with no event for this
// long has stopped.
constexpr auto kSilenceLimit = std::chrono::seconds(60);

std::string VersionText(CDeviceBase& bus) {
    const auto v = bus.VersionBytes();
    CMDevice d(bus.DeviceType(), bus.HardwareCode());
    d.SetState(bus.LoaderMode(), v[0], v[1], v[2]);
    return d.VersionTextAscii();
}

// Hands the image to the bus once a device is present again (after a previous run the device
// leaves its loader and is identified anew).
bool Request(CCliSession& s, const std::vector<uint8_t>& image) {
    const auto deadline = std::chrono::steady_clock::now() + s.Timeout();
    while (!g_cliInterrupted && std::chrono::steady_clock::now() < deadline) {
        if (s.Bus().RequestUpgrade(image.data(), static_cast<int>(image.size())))
            return true;
        DelayMs(20);
    }
    return false;
}

// After a written image the device leaves its loader and is identified again: true once it
// answers as an application, false when it stays in its loader (or away) for the time-out.
bool BackAsApplication(CCliSession& s) {
    const auto deadline = std::chrono::steady_clock::now() + s.Timeout();
    while (!g_cliInterrupted && std::chrono::steady_clock::now() < deadline) {
        if (s.Bus().IsDevicePresent() && !s.Bus().LoaderMode())
            return true;
        DelayMs(20);
    }
    return false;
}

// One run: events 3, 5..., 4. True when event 4 carried 1.
bool Follow(CCliSession& s, uint64_t after, std::string& failure) {
    CProgressReporter progress("upgrade");
    auto lastEvent = std::chrono::steady_clock::now();
    uint64_t seen = after;
    bool started = false;
    while (!g_cliInterrupted) {
        for (const auto& e : s.Events().Since(seen)) {
            seen = e.serial;
            lastEvent = std::chrono::steady_clock::now();
            if (e.code == BusEvent::kUpgradeStart) {
                started = true;
                progress.Update(0);
            } else if (e.code == BusEvent::kUpgradeProgress && started) {
                progress.Update(e.value); // clamped to 100 for display
            } else if (e.code == BusEvent::kUpgradeEnd && started) {
                if (e.value == 1)
                    progress.Update(100);
                progress.Finish();
                if (e.value != 1)
                    failure = "the controller's boot loader did not take the image";
                return e.value == 1;
            }
        }
        if (std::chrono::steady_clock::now() - lastEvent > kSilenceLimit) {
            failure = "the upgrade stopped answering";
            return false;
        }
        DelayMs(20);
    }
    failure = "interrupted";
    return false;
}
} // namespace

bool CUpgradeCommand::ReadImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    image.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (image.empty()) {
        error = path + " is empty";
        return false;
    }
    return true;
}

bool CUpgradeCommand::ParseEraseCode(const std::string& text, uint8_t code[2]) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        std::string p = parts[i];
        if (p.rfind("0x", 0) == 0 || p.rfind("0X", 0) == 0)
            p = p.substr(2);
        unsigned v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v, 16);
        if (p.empty() || p.size() > 2 || ec != std::errc() || end != p.data() + p.size())
            return false;
        code[i] = static_cast<uint8_t>(v);
    }
    return true;
}

int CUpgradeCommand::Run(CCliSession& s, CCliOutput& out, const SRequest& r) {
    std::vector<uint8_t> image;
    std::string error;
    if (!ReadImage(r.imagePath, image, error)) {
        std::fprintf(stderr, "jetvane-cli: upgrade: %s\n", error.c_str());
        return kExitFailure;
    }
    if (!r.eraseCode.empty()) {
        uint8_t code[2];
        if (!ParseEraseCode(r.eraseCode, code)) {
            std::fprintf(stderr, "jetvane-cli: upgrade: --erase-code takes two hex bytes, e.g. 45,BA\n");
            return kExitUsage;
        }
        s.Bus().SetEraseCode(code[0], code[1]);
    }
    int successes = 0;
    for (;;) {
        const std::string before = VersionText(s.Bus());
        const uint64_t after = s.Events().Serial();
        if (!Request(s, image)) {
            error = "the bus did not take the upgrade request (no device?)";
        } else if (!Follow(s, after, error)) {
            // reported below
        } else if (!BackAsApplication(s)) {
            error = g_cliInterrupted ? "interrupted"
                                     : "the image was written but the device stayed in its loader (version " +
                                           VersionText(s.Bus()) + ")";
        } else {
            ++successes;
            out.Emit({{"ok", true}, {"run", successes}, {"bytes", image.size()}, {"version_before", before},
                      {"version", VersionText(s.Bus())}});
            if (r.repeat && !g_cliInterrupted)
                continue;
            return kExitOk;
        }
        out.Emit({{"ok", false}, {"successes", successes}, {"error", error}});
        std::fprintf(stderr, "jetvane-cli: upgrade failed: %s\n", error.c_str());
        if (r.repeat)
            std::fprintf(stderr, "jetvane-cli: %d successful upgrade(s) before the failure\n", successes);
        return kExitFailure;
    }
}
