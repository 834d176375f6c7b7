#include "cli/LogCommands.h"

#include <cstdio>

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/LogSummary.h"
#include "cli/ProgressReporter.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/FlightLogFile.h"
#include "runtime/DelayMs.h"
#include "runtime/MMutex.h"

using json = nlohmann::ordered_json;

namespace {
// A download that brings no new record for this long has stalled.
constexpr auto kStallLimit = std::chrono::seconds(30);
constexpr auto kEraseLimit = std::chrono::minutes(5);

json RecordObject(const CDeviceECUTItem& r) {
    return CLogSummary::Record(r);
}

json Summary(CDeviceECUTracker& t) {
    return CLogSummary::Summary(t);
}

int Count(CDeviceECUTracker& t) {
    CMLockGuard g(t.Mutex());
    return t.Count();
}

// A file load that stops when the tool is interrupted.
SFlightLogResult LoadFile(const std::string& path, CDeviceECUTracker& tracker) {
    return CFlightLogFile::Load(path, tracker, [] { return g_cliInterrupted.load(); });
}

bool Report(const SFlightLogResult& r, const std::string& path, const char* what) {
    if (r.Ok())
        return true;
    std::fprintf(stderr, "jetvane-cli: %s %s: %s\n", what, path.c_str(),
                 r.reason.empty() ? "failed" : r.reason.c_str());
    return false;
}
} // namespace

int CLogCommands::Download(CCliSession& s, CCliOutput& out, const std::string& path) {
    CDeviceECU& ecu = s.Ecu();
    CCliEvents& events = s.Events();
    const uint64_t before = events.Serial();
    ecu.SetLogDownloadEnabled(true);
    CProgressReporter progress("download");
    // A download that already ran since the connect counts as well.
    if (!events.WaitFor(CDeviceECU::kEventDownload, 1, 0, s.Timeout(), g_cliInterrupted)) {
        std::fprintf(stderr, "jetvane-cli: log download: the download did not start\n");
        return kExitFailure;
    }
    int lastCount = -1;
    auto lastChange = std::chrono::steady_clock::now();
    while (!events.WaitFor(CDeviceECU::kEventDownload, 0, before, std::chrono::milliseconds(200), g_cliInterrupted)) {
        if (g_cliInterrupted || !ecu.IsReady()) {
            std::fprintf(stderr, "jetvane-cli: log download: %s\n",
                         g_cliInterrupted ? "interrupted" : "the controller went away");
            return kExitFailure;
        }
        const int n = Count(ecu.Tracker());
        progress.Count(n);
        if (n != lastCount) {
            lastCount = n;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > kStallLimit) {
            std::fprintf(stderr, "jetvane-cli: log download: no progress for %lld s\n",
                         static_cast<long long>(kStallLimit.count()));
            return kExitFailure;
        }
    }
    progress.Count(Count(ecu.Tracker()));
    progress.Finish();
    const SFlightLogResult saved = CFlightLogFile::Save(path, ecu.Tracker());
    if (saved.code != SFlightLogResult::kNoRecords && !Report(saved, path, "log download: cannot write"))
        return kExitFailure;
    json o = Summary(ecu.Tracker());
    o["file"] = saved.Ok() ? path : "";
    out.Emit(o);
    return kExitOk;
}

int CLogCommands::Erase(CCliSession& s, CCliOutput& out) {
    CDeviceECU& ecu = s.Ecu();
    CCliEvents& events = s.Events();
    const uint64_t before = events.Serial();
    ecu.SetLogDownloadEnabled(true);
    ecu.RequestErase();
    CProgressReporter progress("erase");
    CCliEvents::SEvent started;
    if (!events.WaitFor(CDeviceECU::kEventErase, 1, before, s.Timeout(), g_cliInterrupted, &started)) {
        std::fprintf(stderr, "jetvane-cli: log erase: the controller did not start erasing\n");
        return kExitFailure;
    }
    uint64_t seen = started.serial;
    const auto deadline = std::chrono::steady_clock::now() + kEraseLimit;
    bool ended = false;
    while (!ended && !g_cliInterrupted && std::chrono::steady_clock::now() < deadline && ecu.IsOnline()) {
        for (const auto& e : events.Since(seen)) {
            seen = e.serial;
            if (e.code != CDeviceECU::kEventErase)
                continue;
            if (e.value == 0) {
                ended = true;
                break;
            }
            progress.Update(e.value);
        }
        if (!ended)
            DelayMs(20);
    }
    progress.Finish();
    if (!ended) {
        std::fprintf(stderr, "jetvane-cli: log erase: the erase did not finish\n");
        return kExitFailure;
    }
    // The list is cleared with the erase; give the log loop a moment to publish it.
    for (int i = 0; i < 100 && Count(ecu.Tracker()) != 0; ++i)
        DelayMs(10);
    const int left = Count(ecu.Tracker());
    out.Emit({{"erased", true}, {"records", left}});
    if (left != 0) {
        std::fprintf(stderr, "jetvane-cli: log erase: %d records are still listed\n", left);
        return kExitFailure;
    }
    return kExitOk;
}

int CLogCommands::Info(CCliOutput& out, const std::string& path, bool records) {
    CDeviceECUTracker tracker;
    const SFlightLogResult r = LoadFile(path, tracker);
    if (!Report(r, path, "log info: cannot load"))
        return r.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    json o;
    o["file"] = path;
    o["version"] = r.version;
    json summary = Summary(tracker);
    for (auto it = summary.begin(); it != summary.end(); ++it)
        o[it.key()] = *it;
    o["skipped_rows"] = r.skippedRows;
    o["duplicates"] = r.duplicates;
    out.Emit(o);
    if (records) {
        CMLockGuard g(tracker.Mutex());
        for (CDeviceECUTItem* it = tracker.LastItem(); it; it = it->Newer())
            out.Emit(RecordObject(*it));
    }
    return kExitOk;
}

int CLogCommands::Convert(CCliOutput& out, const std::string& in, const std::string& outPath) {
    CDeviceECUTracker tracker;
    const SFlightLogResult loaded = LoadFile(in, tracker);
    if (!Report(loaded, in, "log convert: cannot load"))
        return loaded.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    const SFlightLogResult saved = CFlightLogFile::Save(outPath, tracker);
    if (!Report(saved, outPath, "log convert: cannot write"))
        return kExitFailure;
    out.Emit({{"from", in}, {"from_version", loaded.version}, {"to", outPath}, {"version", 4}, {"records", saved.records}});
    return kExitOk;
}
