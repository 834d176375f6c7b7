#include "cli/LogCommands.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/LogSummary.h"
#include "cli/ProgressReporter.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUTItem.h"
#include "ecu/DeviceECUTracker.h"
#include "ecu/ECUStatus.h"
#include "ecu/FlightLogEvents.h"
#include "ecu/FlightLogFile.h"
#include "ecu/LogExport.h"
#include "ecu/FlightLogStats.h"
#include "ecu/FlightLogTime.h"
#include "ecu/LangText.h"
#include "runtime/AtomicFile.h"
#include "runtime/DelayMs.h"
#include "runtime/MMutex.h"

using json = nlohmann::ordered_json;

namespace {
// A download that brings no new record and no dump reply for this long has stalled.
constexpr auto kStallLimit = std::chrono::seconds(30);
constexpr auto kEraseLimit = std::chrono::minutes(5);
// Downloads begun before a link that keeps dropping counts as failed.
constexpr int kDownloadAttempts = 4;
// Status passes in a row without stored records before the log counts as empty (one pass may
// carry a stale block when its pages were lost).
constexpr int kEmptyPasses = 3;

int Count(CDeviceECUTracker& t) {
    CMLockGuard g(t.Mutex());
    return t.Count();
}

// A file load that stops when the tool is interrupted.
SFlightLogResult LoadFile(const std::string& path, CDeviceECUTracker& tracker) {
    return CFlightLogFile::Load(path, tracker, [] { return g_cliInterrupted.load(); });
}

// Says what went wrong, once: the loader's and the writer's reasons name the file themselves.
bool Report(const SFlightLogResult& r, const std::string& path, const char* command) {
    if (r.Ok())
        return true;
    const std::string reason = r.reason.empty() ? "failed" : r.reason;
    if (r.code == SFlightLogResult::kInterrupted)
        std::fprintf(stderr, "jetvane-cli: %s: interrupted (%s)\n", command, path.c_str());
    else if (reason.find(path) != std::string::npos)
        std::fprintf(stderr, "jetvane-cli: %s: %s\n", command, reason.c_str());
    else
        std::fprintf(stderr, "jetvane-cli: %s: %s: %s\n", command, path.c_str(), reason.c_str());
    return false;
}

// The rows a load passed over, by cause.
json SkippedObject(const SFlightLogResult& r) {
    return {{"cut_off", r.cutOffRows},
            {"non_numeric", r.nonNumericRows},
            {"overlong", r.overlongRows},
            {"duplicate", r.duplicates}};
}

// Tells on standard error which rows of `path` were passed over and why; true when none were.
bool ReportSkipped(const SFlightLogResult& r, const std::string& path, const char* command) {
    const std::pair<int, const char*> kinds[] = {{r.cutOffRows, "cut off (no line feed at the end)"},
                                                 {r.nonNumericRows, "not numbers in the version's columns"},
                                                 {r.overlongRows, "over-long"},
                                                 {r.duplicates, "a counter already read"}};
    int total = 0;
    std::string parts;
    for (const auto& [n, what] : kinds) {
        if (n == 0)
            continue;
        total += n;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    }
    if (total > 0)
        std::fprintf(stderr, "jetvane-cli: %s: %s: %d row(s) skipped: %s\n", command, path.c_str(), total,
                     parts.c_str());
    return total == 0;
}

// Waits (within the session's time-out) for the controller to be ready, e.g. after its link
// dropped; false on time-out or interrupt.
bool WaitReady(CCliSession& s) {
    return s.WaitUntil([&] { return s.Ecu().IsReady(); });
}

enum class EStored { kSome, kNone, kUnknown };

// Whether the controller reports stored records, from a few status passes in a row.
EStored StoredRecords(CCliSession& s, SECUStatus* last = nullptr) {
    uint64_t after = s.Events().Serial();
    for (int pass = 0; pass < kEmptyPasses; ++pass) {
        CCliEvents::SEvent e;
        if (!s.Events().WaitFor(CDeviceECU::kEventStatus, -1, after, s.Timeout(), g_cliInterrupted, &e))
            return EStored::kUnknown;
        after = e.serial;
        const SECUStatus status = s.Ecu().GetStatus();
        if (last)
            *last = status;
        if (status.record_space != 0)
            return EStored::kSome;
    }
    return EStored::kNone;
}

// A valid flight-log file without rows: the version and header lines.
bool WriteEmptyLog(const std::string& path, int rate) {
    const std::string reason =
        CAtomicFile::WriteWhole(path, CFlightLogFile::VersionLine(rate) + CFlightLogFile::HeaderLine());
    if (!reason.empty())
        std::fprintf(stderr, "jetvane-cli: log download: %s\n", reason.c_str());
    return reason.empty();
}

int EmitEmpty(CCliOutput& out, const std::string& path, int rate) {
    if (!WriteEmptyLog(path, rate))
        return kExitFailure;
    std::fprintf(stderr, "jetvane-cli: log download: the controller holds no records; %s has no rows\n",
                 path.c_str());
    json o{{"records", 0}, {"first_counter", 0}, {"last_counter", 0}, {"rate", rate}, {"file", path}};
    out.Emit(o);
    return kExitOk;
}

// Copies the list as it stands, so that what is saved is what was checked, and summarises the
// copy: its records as the file keeps them, taken in as a load takes a file's rows, so that the
// summary gives the figures `log info` gives for the file.
int Snapshot(CDeviceECUTracker& from, CDeviceECUTracker& to, json& summary) {
    CMLockGuard g(from.Mutex());
    CMLockGuard h(to.Mutex());
    to.Clear();
    // Oldest first, each at the front: the copy stays newest first.
    for (int i = from.Count() - 1; i >= 0; --i)
        if (const CDeviceECUTItem* r = from.ItemAt(i))
            to.AddRecordCopy(CFlightLogFile::AsSaved(*r), true);
    to.record_rate = from.record_rate;
    summary = CLogSummary::SummaryLocked(to);
    return to.Count();
}

enum class EFollow { kEnded, kFailed };

// Follows one download from its start event to its end event.
EFollow FollowDownload(CCliSession& s, uint64_t started, CProgressReporter& progress, uint64_t& ended) {
    CDeviceECU& ecu = s.Ecu();
    int lastCount = -1;
    uint64_t lastReplies = ecu.DumpReplies();
    auto lastChange = std::chrono::steady_clock::now();
    CCliEvents::SEvent end;
    while (!s.Events().WaitFor(CDeviceECU::kEventDownload, 0, started, std::chrono::milliseconds(200),
                               g_cliInterrupted, &end)) {
        if (g_cliInterrupted) {
            std::fprintf(stderr, "jetvane-cli: log download: interrupted\n");
            return EFollow::kFailed;
        }
        // A lost controller ends the download once its link is back (or never).
        if (!ecu.IsReady() && !WaitReady(s)) {
            std::fprintf(stderr, "jetvane-cli: log download: the controller went away and did not come back "
                                 "within %lld s\n",
                         static_cast<long long>(s.Timeout().count() / 1000));
            return EFollow::kFailed;
        }
        const int n = Count(ecu.Tracker());
        const uint64_t replies = ecu.DumpReplies();
        progress.Count(n);
        // New records, or replies while the download looks for the end of the dump: over a lossy
        // serial line the run of empty replies that ends a dump can take longer than the limit.
        if (n != lastCount || replies != lastReplies) {
            lastCount = n;
            lastReplies = replies;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > kStallLimit) {
            std::fprintf(stderr, "jetvane-cli: log download: no progress for %lld s\n",
                         static_cast<long long>(kStallLimit.count()));
            return EFollow::kFailed;
        }
    }
    ended = end.serial;
    return EFollow::kEnded;
}

const char* EndsLostText(const SECUDownloadResult& result) {
    if (result.oldestEndLost && result.newestEndLost)
        return "oldest and the newest";
    return result.oldestEndLost ? "oldest" : "newest";
}

// The download proper; on any failure the file at `path` is left as it was.
int DownloadToFile(CCliSession& s, CCliOutput& out, const std::string& path) {
    CDeviceECU& ecu = s.Ecu();
    CCliEvents& events = s.Events();
    ecu.SetLogDownloadEnabled(true);
    CProgressReporter progress("download");
    // A download that already ran since the connect counts as well.
    uint64_t after = 0;
    for (int attempt = 1;; ++attempt) {
        if (!WaitReady(s)) {
            std::fprintf(stderr, "jetvane-cli: log download: %s\n",
                         g_cliInterrupted ? "interrupted" : "the controller did not come back");
            return kExitFailure;
        }
        // An empty log starts no download at all.
        CCliEvents::SEvent start;
        if (!events.WaitFor(CDeviceECU::kEventDownload, 1, after, std::chrono::milliseconds(0), g_cliInterrupted,
                            &start)) {
            SECUStatus status;
            const EStored stored = StoredRecords(s, &status);
            if (stored == EStored::kNone &&
                !events.WaitFor(CDeviceECU::kEventDownload, 1, after, std::chrono::milliseconds(0), g_cliInterrupted))
                return EmitEmpty(out, path, CDeviceECU::RecordRate(status.log_rate_index));
            if (!events.WaitFor(CDeviceECU::kEventDownload, 1, after, s.Timeout(), g_cliInterrupted, &start)) {
                if (!g_cliInterrupted && !ecu.IsReady() && attempt < kDownloadAttempts)
                    continue; // lost before the start: wait for it again
                std::fprintf(stderr, "jetvane-cli: log download: %s\n",
                             g_cliInterrupted ? "interrupted" : "the download did not start");
                return kExitFailure;
            }
        }
        uint64_t ended = 0;
        if (FollowDownload(s, start.serial, progress, ended) != EFollow::kEnded)
            return kExitFailure;
        after = ended;
        const SECUDownloadResult result = ecu.GetDownloadResult();
        CDeviceECUTracker copy;
        json summary;
        // The list is cleared when the link goes right after the end: then this download is lost too.
        const bool kept = result.Complete() && Snapshot(ecu.Tracker(), copy, summary) >= result.records;
        if (kept) {
            progress.Count(result.records);
            progress.Finish();
            if (result.records == 0)
                return EmitEmpty(out, path, copy.record_rate);
            const SFlightLogResult saved = CFlightLogFile::Save(path, copy);
            if (!Report(saved, path, "log download"))
                return kExitFailure;
            summary["file"] = path;
            out.Emit(summary);
            return kExitOk;
        }
        const bool lost = result.Complete() || result.end == EECUDownloadEnd::kDeviceLost;
        if (lost && attempt < kDownloadAttempts) {
            std::fprintf(stderr, "jetvane-cli: log download: interrupted (%s); downloading again\n",
                         SECUDownloadResult::EndText(EECUDownloadEnd::kDeviceLost));
            continue;
        }
        progress.Finish();
        if (result.end == EECUDownloadEnd::kIncomplete && !result.missing.empty())
            std::fprintf(stderr, "jetvane-cli: log download: incomplete: the controller did not send counters %s\n",
                         result.MissingText().c_str());
        else if (result.end == EECUDownloadEnd::kIncomplete && result.shortOf > 0)
            std::fprintf(stderr,
                         "jetvane-cli: log download: incomplete: the controller reports at least %d records more "
                         "than it sent\n",
                         result.shortOf);
        else if (result.end == EECUDownloadEnd::kIncomplete)
            std::fprintf(stderr,
                         "jetvane-cli: log download: incomplete: answers were lost next to the %s record, so "
                         "records beyond it may be missing\n",
                         EndsLostText(result));
        else
            std::fprintf(stderr, "jetvane-cli: log download: interrupted: %s\n",
                         SECUDownloadResult::EndText(lost ? EECUDownloadEnd::kDeviceLost : result.end));
        return kExitFailure;
    }
}
} // namespace

int CLogCommands::Download(CCliSession& s, CCliOutput& out, const std::string& path) {
    const int rc = DownloadToFile(s, out, path);
    if (rc != kExitOk)
        std::fprintf(stderr, "jetvane-cli: log download: %s was not written\n", path.c_str());
    return rc;
}

int CLogCommands::Erase(CCliSession& s, CCliOutput& out, bool yes) {
    CDeviceECU& ecu = s.Ecu();
    CCliEvents& events = s.Events();
    const EStored stored = StoredRecords(s);
    if (stored == EStored::kUnknown) {
        std::fprintf(stderr, "jetvane-cli: log erase: %s\n", g_cliInterrupted ? "interrupted" : "no status arrived");
        return kExitFailure;
    }
    if (stored == EStored::kNone) {
        // The log loop erases only a log that holds records: there is nothing to do.
        std::fprintf(stderr, "jetvane-cli: log erase: the controller holds no records; nothing to erase\n");
        out.Emit({{"erased", false}, {"records", 0}});
        return kExitOk;
    }
    if (!yes && !CCliConfirm::Ask(s, "erase the flight log of", "Its stored records are lost.")) {
        std::fprintf(stderr, "jetvane-cli: log erase: not confirmed; the log is left as it is\n");
        return kExitFailure;
    }
    const uint64_t before = events.Serial();
    ecu.SetLogDownloadEnabled(true);
    ecu.RequestErase();
    CProgressReporter progress("erase");
    CCliEvents::SEvent started;
    if (!events.WaitFor(CDeviceECU::kEventErase, 1, before, s.Timeout(), g_cliInterrupted, &started)) {
        std::fprintf(stderr, "jetvane-cli: log erase: %s\n",
                     g_cliInterrupted ? "interrupted before the controller started erasing"
                                      : "the controller did not start erasing");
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
        std::fprintf(stderr, "jetvane-cli: log erase: %s\n",
                     g_cliInterrupted ? "interrupted while the controller was erasing; its log may be partly or wholly erased"
                                      : "the erase did not finish");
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

int CLogCommands::Info(CCliOutput& out, const std::string& path, bool records, bool lenient) {
    CDeviceECUTracker tracker;
    const SFlightLogResult r = LoadFile(path, tracker);
    if (!Report(r, path, "log info"))
        return r.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    json o;
    o["file"] = path;
    o["version"] = r.version;
    json summary = CLogSummary::Summary(tracker);
    for (auto it = summary.begin(); it != summary.end(); ++it)
        o[it.key()] = *it;
    o["skipped_rows"] = r.skippedRows;
    o["duplicates"] = r.duplicates;
    o["skipped"] = SkippedObject(r);
    out.Emit(o);
    if (records) {
        CMLockGuard g(tracker.Mutex());
        for (CDeviceECUTItem* it = tracker.LastItem(); it; it = it->Newer())
            out.Emit(CLogSummary::Record(*it));
    }
    if (!ReportSkipped(r, path, "log info") && !lenient)
        return kExitFailure;
    return kExitOk;
}

namespace {
// The one path of convert and export: load IN, refuse a file with rows passed over unless
// lenient, write OUT with `write` (the target stays as it was on any failure or interrupt).
int LoadAndWrite(CCliOutput& out, const std::string& in, const std::string& outPath, bool lenient, const char* what,
                 const std::function<SFlightLogResult(CDeviceECUTracker&)>& write, json result) {
    CDeviceECUTracker tracker;
    const SFlightLogResult loaded = LoadFile(in, tracker);
    if (!Report(loaded, in, what))
        return loaded.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    // A log with rows passed over is not the whole log: written only when asked to.
    if (!ReportSkipped(loaded, in, what) && !lenient) {
        std::fprintf(stderr, "jetvane-cli: %s: %s was not written (--lenient writes the rows that read)\n", what,
                     outPath.c_str());
        return kExitFailure;
    }
    const SFlightLogResult saved = write(tracker);
    if (!Report(saved, outPath, what)) {
        if (saved.code != SFlightLogResult::kInterrupted)
            return kExitFailure;
        std::fprintf(stderr, "jetvane-cli: %s: %s is left as it was\n", what, outPath.c_str());
        return kExitInterrupted;
    }
    json o = {{"from", in}, {"from_version", loaded.version}, {"to", outPath}};
    for (auto& [key, value] : result.items())
        o[key] = value;
    o["records"] = saved.records;
    o["skipped"] = SkippedObject(loaded);
    out.Emit(o);
    return kExitOk;
}
} // namespace

int CLogCommands::Convert(CCliOutput& out, const std::string& in, const std::string& outPath, bool lenient) {
    return LoadAndWrite(
        out, in, outPath, lenient, "log convert",
        [&](CDeviceECUTracker& t) { return CFlightLogFile::SaveAll(outPath, t, [] { return g_cliInterrupted.load(); }); },
        {{"version", 4}});
}

int CLogCommands::Export(CCliOutput& out, const std::string& in, const std::string& outPath, bool lenient) {
    return LoadAndWrite(
        out, in, outPath, lenient, "log export",
        [&](CDeviceECUTracker& t) { return CLogExport::Export(outPath, t, [] { return g_cliInterrupted.load(); }); },
        json::object());
}

int CLogCommands::Events(CCliOutput& out, const std::string& path) {
    CDeviceECUTracker tracker;
    const SFlightLogResult r = LoadFile(path, tracker);
    if (!Report(r, path, "log events"))
        return r.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    CMLockGuard g(tracker.Mutex());
    const int rate = tracker.record_rate;
    for (const CFlightLogEvents::SEvent& e : CFlightLogEvents::Scan(tracker)) {
        const int64_t centis = CFlightLogTime::Centis(e.counter, rate);
        json o{{"time", CFlightLogTime::Clock(centis, 2)},
               {"seconds", double(centis) / 100.0},
               {"counter", e.counter},
               {"kind", CFlightLogEvents::KindName(e.kind)},
               {"code", e.code},
               {"event", CFlightLogEvents::Label(e, CLangText::kEnglish)}};
        out.Emit(o);
    }
    return kExitOk;
}

int CLogCommands::Stats(CCliOutput& out, const std::string& path, int64_t fromCentis, int64_t toCentis) {
    CDeviceECUTracker tracker;
    const SFlightLogResult loaded = LoadFile(path, tracker);
    if (!Report(loaded, path, "log stats"))
        return loaded.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    CMLockGuard g(tracker.Mutex());
    const int rate = tracker.record_rate;
    const int64_t from = fromCentis < 0 ? INT64_MIN : CFlightLogTime::CounterAt(fromCentis, rate);
    // The last record at or before the end time.
    const int64_t to = toCentis < 0 ? INT64_MAX : CFlightLogTime::CounterAt(toCentis + 1, rate) - 1;
    const CFlightLogStats::SResult s = CFlightLogStats::Compute(tracker, from, to);
    if (s.records == 0) {
        std::fprintf(stderr, "jetvane-cli: log stats: no record of %s lies in the span asked for\n", path.c_str());
        return kExitFailure;
    }
    json o;
    o["file"] = path;
    o["rate"] = s.rate;
    o["records"] = s.records;
    o["first_counter"] = s.firstCounter;
    o["last_counter"] = s.lastCounter;
    o["from"] = CFlightLogTime::Clock(CFlightLogTime::Centis(s.firstCounter, rate), 2);
    o["to"] = CFlightLogTime::Clock(CFlightLogTime::Centis(s.lastCounter, rate), 2);
    o["duration"] = CFlightLogTime::Clock(s.centis, 2);
    json channels = json::object();
    const auto& table = CFlightLogStats::Channels();
    for (const CFlightLogStats::SChannelStats& c : s.channels) {
        const CFlightLogStats::SChannel& t = table[size_t(c.channel)];
        // Numbers rounded to the channel's decimals, as the chart shows them.
        const double unit = std::pow(10.0, t.decimals);
        auto rounded = [&](double v) { return std::round(v * unit) / unit; };
        channels[t.column] = {{"min", rounded(c.min)}, {"max", rounded(c.max)}, {"mean", rounded(c.mean)},
                              {"unit", t.unit}};
    }
    o["channels"] = channels;
    json states = json::object();
    for (const CFlightLogStats::SStateTime& st : s.states) {
        CFlightLogEvents::SEvent e;
        e.code = st.state;
        states[CFlightLogEvents::Label(e, CLangText::kEnglish)] = {{"state", st.state}, {"records", st.records},
                                                                   {"seconds", double(st.centis) / 100.0}};
    }
    o["states"] = states;
    out.Emit(o);
    return kExitOk;
}
