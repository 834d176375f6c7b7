#include "cli/UpgradeCommand.h"
#include "cli/UpgradeSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bus/BusEvent.h"
#include "bus/DeviceBase.h"
#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/ProgressReporter.h"
#include "ecu/FlightLogFile.h"
#include "runtime/DelayMs.h"

namespace {
// One upgrade of a large image over a slow link takes minutes; a run with no event for this
// long has stopped.
constexpr auto kSilenceLimit = std::chrono::seconds(60);

// Hands the image to the bus once a device is present again (after a previous run the device
// leaves its loader and is identified anew).
bool Request(CCliSession& s, const std::vector<uint8_t>& image) {
    return s.WaitUntil([&] { return s.Bus().RequestUpgrade(image.data(), static_cast<int>(image.size())); });
}

// After a written image the device leaves its loader and is identified again: true once it
// answers as an application, false when it stays in its loader (or away) for the time-out.
bool BackAsApplication(CCliSession& s) {
    return s.WaitUntil([&] { return s.Bus().IsDevicePresent() && !s.Bus().LoaderMode(); });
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
    image.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct SCloser {
        int fd;
        ~SCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = path + " is a directory, not a firmware image";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    if (st.st_size == 0) {
        error = path + " is empty";
        return false;
    }
    if (st.st_size > kMaxImageBytes) {
        error = path + " holds " + std::to_string(st.st_size) + " bytes; a boot loader takes at most " +
                std::to_string(kMaxImageBytes);
        return false;
    }
    image.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot read " + path + (n < 0 ? std::string(": ") + std::strerror(errno) : ": it got shorter");
            image.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // A flight log picked by mistake: its first line names a log version.
    const size_t lineEnd = std::min<size_t>(image.size(), kFirstLineBytes);
    std::string first(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(lineEnd));
    first = first.substr(0, first.find_first_of("\r\n"));
    int version = 0, rate = 0;
    if (first.find('\0') == std::string::npos && CFlightLogFile::ParseVersionLine(first.c_str(), version, rate)) {
        error = path + " is a flight-log file (version " + std::to_string(version) + "), not a firmware image";
        image.clear();
        return false;
    }
    return true;
}

bool CUpgradeCommand::Confirm(CCliSession& s, const SRequest& r) {
    return r.yes || CCliConfirm::Ask(s, "write " + r.imagePath + " (" + std::to_string(r.image.size()) + " bytes) to",
                                     "Its firmware is replaced.");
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
        const uint64_t after = s.Events().Serial();
        if (!Request(s, image)) {
            error = "the bus did not take the upgrade request (no device?)";
        } else if (!Follow(s, after, error)) {
            // reported below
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
        out.Emit({{"ok", false}, {"successes", successes}, {"error", error}});
        std::fprintf(stderr, "jetvane-cli: upgrade failed: %s\n", error.c_str());
        if (r.repeat)
            std::fprintf(stderr, "jetvane-cli: %d successful upgrade(s) before the failure\n", successes);
        return kExitFailure;
    }
}
