/*
 * Records status passes from a connected controller into a file until a count, a time limit, an
 * interrupt or a write error ends the loop. Each turn waits briefly for a complete pass, then
 * either appends it or, when none came, looks after gap rows and syncing. The serial of the last
 * pass handled carries over from turn to turn, so a pass is not taken twice. Once the loop ends
 * the file is closed and a summary goes out, also after a failure, before the exit code is chosen.
 */
#include "cli/RecordCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "bus/DeviceBase.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "ecu/DeviceECU.h"
#include "ecu/ECUParams.h"
#include "ecu/StatusRecorder.h"
#include "runtime/AtomicFile.h"

namespace {
using FClock = std::chrono::steady_clock;
// How long one wait for a pass lasts before the recording looks at its clock, its sync and the
// controller's presence again.
constexpr auto kWaitSlice = std::chrono::milliseconds(200);
} // namespace

// Opens the target and closes it again at once. Run opens the path anew, so success here does not
// reserve the file.
bool CRecordCommand::CheckTarget(const std::string& path) {
    // Opened without truncating, so that a refused run leaves an existing file as it was.
    std::string reason;
    const int fd = CStatusRecorder::OpenRegular(path, 0, reason);
    if (fd < 0) {
        std::fprintf(stderr, "jetvane-cli: status --record: %s\n", reason.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

int CRecordCommand::Run(CCliSession& s, CCliOutput& out, const SRequest& request) {
    if (!s.WaitParameters())
        return kExitFailure;
    CStatusRecorder recorder;
    std::string reason;
    if (!recorder.Open(request.path, s.Ecu().GetParams().paged != 0, reason)) {
        std::fprintf(stderr, "jetvane-cli: status --record: %s\n", reason.c_str());
        return kExitFailure;
    }
    std::fprintf(stderr, "jetvane-cli: recording into %s%s\n", request.path.c_str(),
                 request.count || request.seconds > 0 ? "" : " (Ctrl-C ends it)");
    const auto started = FClock::now();
    // 2.5 seconds become 2500 ms. With no time limit this equals the start time, which is why
    // timeUp tests the request first.
    const auto until = started + std::chrono::milliseconds(static_cast<long long>(request.seconds * 1000));
    auto lastRow = FClock::time_point{};
    uint64_t after = s.Events().Serial();
    int passes = 0;
    bool failed = false;
    auto timeUp = [&] { return request.seconds > 0 && FClock::now() >= until; };
    while (!g_cliInterrupted && !failed && !(request.count && passes >= request.count) && !timeUp()) {
        CCliEvents::SEvent published;
        // A pass counts once its status event is followed by a pass end. The first wait is one
        // short slice, the second may take the session's whole timeout, so the time limit can be
        // overrun by about that much.
        const bool gotPass =
            s.Events().WaitFor(CDeviceECU::kEventStatus, -1, after, kWaitSlice, g_cliInterrupted, &published) &&
            s.Events().WaitFor(CDeviceECU::kEventPassEnd, -1, published.serial, s.Timeout(), g_cliInterrupted);
        // The serial stays as it was here, so the next turn waits from the same point.
        if (!gotPass) {
            // No pass: while the controller is gone, one gap row marks the outage.
            if (!s.Bus().IsDevicePresent() && !recorder.AddGap(reason))
                failed = true;
            if (!failed && !recorder.SyncIfDue(reason))
                failed = true;
            continue;
        }
        const CCliSession::SPass pass = s.LastPass();
        after = pass.serial;
        // A pass that comes too early is dropped, and does not count towards the requested number.
        // With an interval of 500 ms and a pass every 200 ms, rows are written at 0, 600 and 1200
        // ms. The default time point means no row yet, so the first pass is taken at once.
        if (request.intervalMs > 0 && lastRow != FClock::time_point{} &&
            FClock::now() - lastRow < std::chrono::milliseconds(request.intervalMs))
            continue;
        lastRow = FClock::now();
        if (!recorder.AddPass(pass.status, pass.thrust, reason))
            failed = true;
        else
            ++passes;
    }
    // Closing gets its own reason string so that an earlier write error, the real cause, is not
    // overwritten.
    std::string closeReason;
    if (!recorder.Close(closeReason) && !failed) {
        failed = true;
        reason = closeReason;
    }
    const double seconds = std::chrono::duration<double>(FClock::now() - started).count();
    out.Emit({{"file", request.path},
              {"passes", passes},
              {"gap_rows", recorder.Rows() - passes},
              {"seconds", static_cast<long long>(seconds * 1000) / 1000.0},
              {"bytes", recorder.Bytes()},
              {"ok", !failed}});
    if (failed) {
        std::fprintf(stderr, "jetvane-cli: status --record: %s; the %d rows before it are kept\n", reason.c_str(),
                     recorder.Rows());
        return kExitFailure;
    }
    // Without a count or time limit, Ctrl-C is the normal way to end and gives success; with
    // either one, an interrupt is reported as a failure.
    const bool endless = request.count == 0 && request.seconds <= 0;
    if (g_cliInterrupted && !endless) {
        std::fprintf(stderr, "jetvane-cli: status --record: interrupted after %d passes; the file holds them\n",
                     passes);
        return kExitFailure;
    }
    std::fprintf(stderr, "jetvane-cli: recorded %d passes in %.1f s into %s\n", passes, seconds, request.path.c_str());
    return kExitOk;
}
