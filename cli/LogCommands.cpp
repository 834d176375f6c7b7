#include "cli/LogCommands.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "cli/CliConfirm.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/LogSummary.h"
#include "cli/ProgressReporter.h"
#include "ecu/DeviceECU.h"
#include "ecu/DeviceECUDumpCheck.h"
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

// A file loaded for a command; false with the command's exit status when it cannot be had.
bool LoadForCommand(const std::string& path, CDeviceECUTracker& tracker, const char* what, SFlightLogResult& r,
                    int& exitStatus) {
    r = LoadFile(path, tracker);
    if (Report(r, path, what))
        return true;
    exitStatus = r.code == SFlightLogResult::kInterrupted ? kExitInterrupted : kExitFailure;
    return false;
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

// Takes the records of `from` into `into`: a record both hold gets `from`'s values (a late
// record may since have filled its neighbours), one only `into` holds stays. So a download cut
// short, or a list cleared when the controller went away, loses no record that arrived.
void Merge(CDeviceECUTracker& from, CDeviceECUTracker& into) {
    CMLockGuard g(from.Mutex());
    CMLockGuard h(into.Mutex());
    if (from.Count() == 0)
        return;
    std::map<int32_t, CDeviceECUTItem> records;
    for (int i = 0; i < into.Count(); ++i)
        if (const CDeviceECUTItem* r = into.ItemAt(i))
            records[r->counter] = *r;
    for (int i = 0; i < from.Count(); ++i)
        if (const CDeviceECUTItem* r = from.ItemAt(i))
            records[r->counter] = *r;
    into.Clear();
    // Oldest first, each at the front: the copy stays newest first.
    for (const auto& [counter, record] : records)
        into.AddRecordCopy(record, true);
    into.record_rate = from.record_rate;
}

// What one download brought so far, across the runs of the command.
struct SReceived {
    CDeviceECUTracker records;
    uint32_t storageFigure = 0; // the controller's last non-zero storage figure
    int listed = -1;            // the client's record count at the last look
    uint64_t cutRevision = UINT64_MAX; // of the client's copy of a download cut short, last taken
};

void Look(CCliSession& s, SReceived& got) {
    const uint32_t figure = s.Ecu().GetStatus().record_space;
    if (figure != 0)
        got.storageFigure = figure;
    const int n = Count(s.Ecu().Tracker());
    if (n != got.listed) {
        got.listed = n;
        Merge(s.Ecu().Tracker(), got.records);
    }
    // What a loss cleared from the list before it was looked at.
    CDeviceECUTracker cut;
    const uint64_t revision = s.Ecu().CopyRecordsCutShort(cut, got.cutRevision);
    if (revision != got.cutRevision) {
        got.cutRevision = revision;
        Merge(cut, got.records);
    }
}

enum class EFollow { kEnded, kFailed };

// Follows one download from its start event to its end event. A download may run as long as
// new records come, or the replies of the run that ends the dump; with neither for the
// session's time-out it has stalled.
EFollow FollowDownload(CCliSession& s, uint64_t started, CProgressReporter& progress, uint64_t& ended,
                       SReceived& got) {
    CDeviceECU& ecu = s.Ecu();
    int lastCount = -1;
    auto lastChange = std::chrono::steady_clock::now();
    // The dump ends after a run of replies without a new record: while the controller answers
    // within that run it is ending the dump, not stalled. Counted against the run's length (with
    // room for the replies to resend requests), so a controller that only ever answers "nothing
    // new" still meets the time-out.
    constexpr uint64_t kClosingRunReplies = 2 * CDeviceECU::kDumpEndReplies;
    uint64_t lastReplies = ecu.DumpReplies();
    uint64_t closingReplies = 0;
    CCliEvents::SEvent end;
    while (!s.Events().WaitFor(CDeviceECU::kEventDownload, 0, started, std::chrono::milliseconds(200),
                               g_cliInterrupted, &end)) {
        Look(s, got);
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
        progress.Count(n);
        const uint64_t replies = ecu.DumpReplies();
        if (n != lastCount) {
            lastCount = n;
            lastChange = std::chrono::steady_clock::now();
            closingReplies = 0;
        } else if (replies != lastReplies && closingReplies < kClosingRunReplies) {
            closingReplies += replies - lastReplies;
            lastChange = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastChange > s.Timeout()) {
            std::fprintf(stderr, "jetvane-cli: log download: no new record for %.0f s (--timeout)\n",
                         std::chrono::duration<double>(s.Timeout()).count());
            return EFollow::kFailed;
        }
        lastReplies = replies;
    }
    ended = end.serial;
    return EFollow::kEnded;
}

const char* EndsLostText(const SECUDownloadResult& result) {
    if (result.oldestEndLost && result.newestEndLost)
        return "oldest and the newest";
    return result.oldestEndLost ? "oldest" : "newest";
}

// "NAME.partial.csv" beside "NAME.csv" (or beside a target of another name).
std::string PartialPath(const std::string& path) {
    const std::string ext = ".csv";
    const size_t slash = path.find_last_of('/');
    const bool csv = path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0 &&
                     (slash == std::string::npos || slash + 1 < path.size() - ext.size());
    return (csv ? path.substr(0, path.size() - ext.size()) : path) + ".partial.csv";
}

void SayStorageFigure(const SReceived& got, int records) {
    std::fprintf(stderr, "jetvane-cli: log download: storage figure %u, %d records received\n", got.storageFigure,
                 records);
}

// A download that ended without the whole log: what arrived goes to NAME.partial.csv, unless
// the caller wants nothing.
void SavePartial(CCliSession& s, SReceived& got, const std::string& path, bool keepPartial) {
    Look(s, got);
    std::vector<SECUCounterRange> gaps;
    int records;
    int32_t oldest = 0, newest = 0;
    {
        CMLockGuard g(got.records.Mutex());
        records = got.records.Count();
        gaps = CDeviceECUDumpCheck::MissingRanges(got.records);
        if (records > 0) {
            newest = got.records.ItemAt(0)->counter;
            oldest = got.records.ItemAt(records - 1)->counter;
        }
    }
    SayStorageFigure(got, records);
    if (!keepPartial || records == 0)
        return;
    const std::string partial = PartialPath(path);
    const SFlightLogResult saved = CFlightLogFile::Save(partial, got.records);
    if (!Report(saved, partial, "log download: cannot write"))
        return;
    SECUDownloadResult ranges;
    ranges.missing = gaps;
    std::fprintf(stderr,
                 "jetvane-cli: log download: the %d records received (counters %d to %d) are in %s; missing: %s%s"
                 "any records before counter %d or after counter %d\n",
                 records, oldest, newest, partial.c_str(), gaps.empty() ? "" : ranges.MissingText(50).c_str(),
                 gaps.empty() ? "" : ", and ", oldest, newest);
}

// The download proper; on any failure the file at `path` is left as it was.
int DownloadToFile(CCliSession& s, CCliOutput& out, const std::string& path, SReceived& got) {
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
        if (FollowDownload(s, start.serial, progress, ended, got) != EFollow::kEnded)
            return kExitFailure;
        after = ended;
        const SECUDownloadResult result = ecu.GetDownloadResult();
        if (result.storageFigure != 0)
            got.storageFigure = result.storageFigure;
        CDeviceECUTracker copy;
        json summary;
        // The list is cleared when the link goes right after the end: then this download is lost too.
        const bool kept = result.Complete() && Snapshot(ecu.Tracker(), copy, summary) >= result.records;
        if (!kept)
            Look(s, got);
        if (kept) {
            progress.Count(result.records);
            progress.Finish();
            SayStorageFigure(got, result.records);
            if (result.records == 0)
                return EmitEmpty(out, path, copy.record_rate);
            const SFlightLogResult saved = CFlightLogFile::Save(path, copy);
            if (!Report(saved, path, "log download"))
                return kExitFailure;
            summary["storage_figure"] = got.storageFigure;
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

int CLogCommands::Download(CCliSession& s, CCliOutput& out, const std::string& path, bool keepPartial) {
    SReceived got;
    const int rc = DownloadToFile(s, out, path, got);
    if (rc != kExitOk) {
        SavePartial(s, got, path, keepPartial);
        std::fprintf(stderr, "jetvane-cli: log download: %s was not written\n", path.c_str());
    }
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
    SFlightLogResult r;
    int exitStatus = kExitOk;
    if (!LoadForCommand(path, tracker, "log info", r, exitStatus))
        return exitStatus;
    json o;
    o["file"] = path;
    o["version"] = r.version;
    // The column figures come from the load's own pass over the file.
    json summary = CLogSummary::Summary(tracker, &r.extremes);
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
    SFlightLogResult loaded;
    int exitStatus = kExitOk;
    if (!LoadForCommand(in, tracker, what, loaded, exitStatus))
        return exitStatus;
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
    SFlightLogResult r;
    int exitStatus = kExitOk;
    if (!LoadForCommand(path, tracker, "log events", r, exitStatus))
        return exitStatus;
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
    SFlightLogResult loaded;
    int exitStatus = kExitOk;
    if (!LoadForCommand(path, tracker, "log stats", loaded, exitStatus))
        return exitStatus;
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
